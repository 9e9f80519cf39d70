// The DirectSound objects behind platform/include/dsound.h, shared with the read-back API
// (platform/testing/DSoundTesting.h).
//
// A buffer runs one of three backends, chosen when it is created:
//   Clock   the play cursor follows the layer's clock (platform::detail::ClockNanos): no
//           thread, no device; exact on the manual clock.
//   Device  an SDL2 audio device of its own; its callback takes blocks from the ring, and
//           the play cursor moves through the last block taken at the clock's pace.
//   Pull    as Device, but nothing pulls except a test (PullAsDevice), so the device's copy,
//           wrap and volume are testable without a sound card.
// Lock order: the SDL device lock (callback, Lock..Unlock) before the buffer's mutex; SDL
// calls that take the device lock are never made while the mutex is held.
#pragma once

#include <dsound.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace platform {
namespace dsound {

enum class Backend { Clock, Device, Pull };

class CDirectSound8 : public IDirectSound8 {
 public:
  CDirectSound8();
  ~CDirectSound8() override;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** out,
                                              LPUNKNOWN outer) override;
  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND hwnd, DWORD level) override;
  HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) override;

  DWORD CooperativeLevel() const { return m_dwLevel.load(); }
  // A buffer that wanted a sound device and got none plays on the clock: so does the device.
  void FellBackToClock() { m_bFellBack = true; }

 private:
  Backend ChooseBackend() const;

  std::atomic<ULONG> m_uRefs{1};
  std::atomic<DWORD> m_dwLevel{0};
  bool m_bSdlAudio;  // the SDL audio subsystem was started for this device
  std::atomic<bool> m_bFellBack{false};
};

class CDirectSoundBuffer8 : public IDirectSoundBuffer8 {
 public:
  CDirectSoundBuffer8(CDirectSound8* device, DWORD flags, DWORD bytes, const WAVEFORMATEX& format);
  ~CDirectSoundBuffer8() override;
  // Opens the SDL device for Backend::Device; falls back to Backend::Clock when none opens.
  void Start(Backend wanted);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) override;
  HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* p1, LPDWORD n1, LPVOID* p2, LPDWORD n2,
                                 DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Play(DWORD reserved1, DWORD priority, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD position) override;
  HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Unlock(LPVOID p1, DWORD n1, LPVOID p2, DWORD n2) override;

  // What the device reads next: `bytes` from the ring at the play cursor with the volume
  // applied, the cursor advanced; silence while stopped. Clock buffers only give silence.
  void Pull(uint8_t* out, size_t bytes);

  Backend GetBackend() const { return m_Backend; }
  std::vector<uint8_t> Ring() const;
  bool Playing();  // a one-shot play that reached the end reads as stopped
  bool Looping() const;
  LONG Volume() const;
  DWORD WriteLead() const { return m_dwLead; }

  static int Live() { return s_iLive.load(); }

 private:
  // The play cursor now; on the clock it also ends a one-shot play that reached the end.
  DWORD SettleLocked(uint64_t now);
  // The write cursor for the play cursor `play`.
  DWORD WriteLocked(DWORD play) const;
  void ApplyVolume(uint8_t* data, size_t bytes) const;

  static std::atomic<int> s_iLive;

  std::atomic<ULONG> m_uRefs{1};
  CDirectSound8* m_pDevice;
  const DWORD m_dwFlags;
  const WAVEFORMATEX m_Format;
  const DWORD m_dwLead;  // write cursor ahead of the play cursor, block-aligned
  Backend m_Backend;
  uint32_t m_uSdlDevice;  // SDL_AudioDeviceID, 0 when none

  mutable std::mutex m_Mutex;
  std::vector<uint8_t> m_Ring;
  bool m_bPlaying;
  bool m_bLooping;
  uint64_t m_uPos;          // Clock: play cursor at m_uAnchorNanos; Device, Pull: where the device reads next
  uint64_t m_uAnchorNanos;  // clock reading when the cursor was placed or the device took its last block
  uint64_t m_uChunkStart;   // Device, Pull: where the last block taken started
  uint64_t m_uChunkBytes;   //   and its length
  LONG m_lVolume;
  int m_iSdlLocks;  // Lock calls holding the SDL device lock, not yet unlocked
};

}  // namespace dsound
}  // namespace platform
