// vantor::Engine: the object through which the player owns the engine. Init creates the
// device through the Core, with capture asked for also the AVI encoder and its capture
// surfaces (after the compressor choice), the screen font ("Arial", display height / 60) and
// the built-in shaders. EndFrame ends every frame: the frame-rate text when shown, the end of
// the scene with present, the timer tick, and when capturing the grab of the back buffer and
// of the frame's own sound (the tune from this frame's time to the next one's, in whole
// sample frames counted from the frame number, so sound and picture never drift apart),
// after which the demo clock moves by exactly one capture frame (1000 / 60 ms) through the
// music position. The back buffer's copy into a capture surface is queued behind the frame's
// draws, and the next frame's end (or FinishCapture) reads it, so the device draws the end
// of one frame while the engine goes on with the next; three capture surfaces take turns, each
// locked from its read until the capture thread has converted it. The main thread only locks
// the capture surface and notes which sound the frame has; a capture thread decodes that
// sound, converts the locked rows and makes the encoder's writes, in capture order, with at
// most one frame waiting for it (EndFrame waits for the writer when it falls behind, or when
// fewer surfaces could be made). The decoder is the music player's: before a tune is opened
// or closed the player calls the engine back, which waits for the capture thread and decodes
// the sound of the frames not yet handed over, so every frame keeps the tune it was drawn with.
// Failures: Init returns E_FAIL when the device cannot be created (the Core is released and
//   nothing else is made), and AVIERR_FILEOPEN when capture was asked for and its first file
//   cannot be created (an Error.log line names the file; GetCaptureFileName too). A
//   cancelled compressor choice or a back buffer that is not 32 bits per pixel leave the
//   engine without an encoder (frames are drawn and presented, nothing is written). A frame
//   whose back buffer cannot be fetched, copied or locked (or without capture surfaces) is
//   skipped; the clock still advances and its sound is written. A capture file that cannot
//   be written on (a full disk, the file deleted or moved, the codec refusing the frames) is
//   closed readable with what it holds and reported once (a box and an Error.log line naming
//   it and what happened) at the end of the next frame, or by FinishCapture
//   for the last one; the demo plays on without capture. Font
//   initialisation and CMVMusicPlayer::SetPos throw CMVException out of Init and EndFrame.
// Ownership: the engine owns its font, encoder, capture thread, textures, surfaces and buffers;
//   its destructor writes what the capture thread still holds and ends it before the encoder
//   closes, deletes the program's texture manager, material manager and shader map and
//   releases the Core.
// Threads: main thread only (the music player's tune-change call comes from the thread that
//   opens tunes, the main thread or the editor link's under the frame's lock); the capture
//   thread touches only the encoder, the music player's decoder (through MVMusicFillPCMAt,
//   under the player's lock), its own slots and the rows of the capture surfaces they were
//   read from (locked until it is done with them).
#pragma once

#include <d3d9.h>
#include <mmsystem.h>

#include <cstdint>

#include "framework/time/MVTimer.h"

class VideoEncoder;

namespace vantor {

class Font2D;
struct D3DDisplaySettings;
class CaptureWriter;
struct CaptureSlot;

class Engine {
 public:
  Engine();
  ~Engine();

  HRESULT Init(HWND hWindow, const D3DDisplaySettings& CSettings, bool bCapture);
  // The compressor the choice starts with (FOURCC, 0 for none, and quality, ICQUALITY_DEFAULT
  // for the codec's own); before Init. Without it the choice starts at uncompressed frames.
  void SetCaptureCompressor(DWORD dwCodec, LONG lQuality) {
    m_dwCaptureCodec = dwCodec;
    m_lCaptureQuality = lQuality;
  }
  // The compressor the capture writes with, once Init chose one ("DIB " for none).
  DWORD GetCaptureCodec() const { return m_dwCaptureCodec; }
  void EndFrame();

  // Copies the back buffer into a capture surface (the device makes the copy once the
  // frame's draws are written); the next frame's end or FinishCapture copies that into this
  // frame's slot, which the capture thread writes as one bottom-up 24-bit frame. False when
  // the frame has no picture (no back buffer or copy; a surface that will not lock then
  // leaves it without one too).
  bool CaptureFrame(IDirect3DDevice9* pDevice);
  // Gives the frame just grabbed its sound, decoded when its slot is written: sample frames
  // n x rate / fps up to (n + 1) x rate / fps of the tune, n the frames captured before it.
  void CaptureAudio();
  // Waits until everything captured so far is in the file and ends the capture thread (the
  // next frame starts a new one), then reports a failed write not reported yet. The end of
  // the demo calls it before the run's status is decided.
  void FinishCapture();
  // One more capture frame: clock := frames x 1000 / frame rate (counted, not summed, so
  // it does not drift), then the music position := the clock in whole ms.
  void AdvanceCaptureClock();
  // The first capture file, as the system names it (the one Init could not create when it
  // failed); empty without capture.
  const char* GetCaptureFileName() const { return m_szCaptureFile; }
  void CreateCaptureSurfaces(IDirect3DDevice9* pDevice, D3DFORMAT Format);
  void ReleaseCaptureSurfaces();

  bool m_bShowFrameRate;
  Morvek::Time::CMVTimer m_CTimer;
  Font2D* m_pFont;
  VideoEncoder* m_pEncoder;
  static constexpr int kCaptureSurfaces = 3;
  IDirect3DTexture9* m_pCaptureTextures[kCaptureSurfaces];
  IDirect3DSurface9* m_pCaptureSurfaces[kCaptureSurfaces];
  // The number of the handed-over slot whose picture lies in the locked surface; 0: unlocked.
  uint64_t m_uCaptureLockedAs[kCaptureSurfaces];
  WORD m_wCaptureWidth;
  WORD m_wCaptureHeight;
  CaptureWriter* m_pWriter;    // made with the first frame captured
  CaptureSlot* m_pSlot;        // this frame's picture and sound, until EndFrame is done with it
  CaptureSlot* m_pGrabbed;     // the frame before, its picture still to be read
  UINT m_uCaptureFrameRate;
  float m_fCaptureClock;
  UINT m_uCaptureFrames;       // frames the clock has advanced by
  UINT m_uAudioBufferBytes;    // the sound a slot holds: one second in Init's format
  WAVEFORMATEX m_AudioFormat;  // the music's format the encoder was last given
  bool m_bCaptureFailureReported;
  char m_szCaptureFile[MAX_PATH + 16];
  DWORD m_dwCaptureCodec;
  LONG m_lCaptureQuality;

 private:
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  CaptureSlot* Slot();
  // Locks the slot's capture surface for its picture (a failed lock leaves it without one) and
  // hands the slot to the capture thread.
  void HandOver(CaptureSlot* pSlot);
  // A capture surface the next copy may go into, unlocked; waits for the writer when every
  // surface holds a picture not yet written. Null without surfaces.
  IDirect3DSurface9* FreeCaptureSurface();
  void UnlockCaptureSurface(int iIndex);
  // The writes stopped for good; the capture thread says so once it has seen it.
  bool CaptureFailed() const;
  void ReportCaptureFailure();
  // Before the tune changes: the sound of every frame captured so far is decoded from the
  // tune it was captured with (the capture thread done with what it was handed, the slots
  // not yet handed over decoded here).
  void DecodeOwedSound();
  static void OnTuneChange(void* pEngine);

  bool m_bTuneHookSet;  // the music player calls OnTuneChange
};

// The conversion of one locked 32-bit (B, G, R, X) surface into packed 24-bit rows, last
// row first: the frame layout of the encoder.
void MVConvertCaptureFrame(const BYTE* pSource, int iPitch, UINT uWidth, UINT uHeight, BYTE* pDestination);

}  // namespace vantor
