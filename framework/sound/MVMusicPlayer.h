// The music player: one Ogg Vorbis tune, decoded from memory while it plays and streamed
// into one looping DirectSound buffer (1000 ms) by a thread of its own that refills what was
// played every 250 ms. The buffer's position is the demo's clock.
// Two layers: the module functions MVMusic* over one process-wide player state, and the
// singleton front end Morvek::Sound::CMVMusicPlayer, which loads a tune through the stream
// dispatcher and turns the module's result codes into CMVException.
// Result codes: 0 success, 1 not initialised, 2 already playing, 3 the buffer's cursors
//   could not be read, 4 already initialised, 5 not playing, -1 failure (device, buffer,
//   lock, event, thread or tune).
// Clock: before the first Play the position is minus one buffer length (-1000 ms); after
//   SetPosition it reads the target exactly and then grows with playback; after the end of
//   the tune the buffer plays silence and the clock keeps running.
// Seeking while stopped: the position moves at once; the seek and the buffer's fill wait
//   for the next Play (or an Open, Close, FillPCM or a look at the buffer), so a capture,
//   which sets the position every frame, decodes no sound it does not use.
// Position reads: MVMusicReadPosition reports a failed read (an abandoned lock, cursors that
//   cannot be read) apart from the position; MVMusicGetPosition then returns the last good
//   position, never a failure code, so the timeline does not jump to 0.
// Decoding: decode errors are reported on stderr ("Error in the stream: ret=0x%x") and
//   skipped; 16 in a row end the tune (silence), so a damaged tune cannot spin the thread
//   under the lock. The tune's bytes must stay valid until MVMusicClose, the next
//   MVMusicOpen or MVMusicShutDown; the front end keeps them and closes the decoder before
//   it lets them go.
// Threads: the named recursive mutex "WIBEX_Mutex" guards buffer, decoder, counters and the
//   refill point (the streaming thread, position reads, SetPosition, Stop, Open and
//   ShutDown take it); the manual-reset event "WIBEX_player_event" is created here for the
//   main loop. Play, SetVolume and the flags take no lock; MVMusicFillPCM takes none either
//   and is for use while the streaming thread does not run. MVMusicFillPCMAt takes the lock.
//   The tune-change hook is set and called on the thread that opens and closes tunes.
#pragma once

#include <windows.h>

#include <mmsystem.h>

#include "framework/common/MVSingleton.h"
#include "framework/common/MVSmartPtr.h"
#include "framework/io/MVIStream.h"

int MVMusicInit(HWND hWnd);
// Opens the tune in the iSize bytes at pData (the name is not used).
int MVMusicOpen(const char* pszName, const char* pData, int iSize);
// Closes the open tune's decoder; the fill turns to silence. 1 when not initialised.
int MVMusicClose();
int MVMusicPlay();
int MVMusicStop();
int MVMusicShutDown();
// The play position as a count of sample values (16-bit values of all channels).
int MVMusicGetPosition();
// The same; false (and *piValues untouched) when the position could not be read.
bool MVMusicReadPosition(int* piValues);
int MVMusicValuesToMs(int iValues);
int MVMusicSetPosition(int iMs);
void MVMusicSetVolume(long lVolume);
void MVMusicFillPCM(void* pDestination, int iValues);
// The tune's values from sample frame uFrame on, whatever the stream did before (the decoder
// seeks there unless it stands there already); silence where the tune has none (no tune, past
// its end). Capture reads the sound of each frame through it: the buffer's refills run one
// second ahead of the clock, so the "next values" of MVMusicFillPCM are not the clock's.
void MVMusicFillPCMAt(unsigned int uFrame, void* pDestination, int iValues);
// Called by MVMusicOpen, MVMusicClose and MVMusicShutDown on their caller's thread before they
// take the lock and change the tune the decoder reads: a capture decodes each frame's sound on
// a thread of its own after the frame, and reads what it still owes from the tune before here.
// One hook at a time (setting another replaces it); null removes it.
typedef void (*MVMusicTuneChange)(void* pContext);
void MVMusicSetTuneChangeHook(MVMusicTuneChange pfnHook, void* pContext);
WAVEFORMATEX MVMusicGetFormat();
// True when no sound device plays the music (none exists, or none could be opened): the
// buffer then plays against the system clock, silently, and the clock still runs.
bool MVMusicPlaysOnClock();

namespace Morvek {
namespace Sound {

class CMVMusicPlayer : public Common::CMVSingleton<CMVMusicPlayer> {
 public:
  ~CMVMusicPlayer() override;

  // Throws "Init failed: Error 0x%x".
  void Init(HWND hWnd);
  // Opens the file through the stream dispatcher and keeps its bytes; throws
  // "Init failed: Error 0x%x file: '%s'".
  void Load(const char* pszName);
  // Closes the decoder, then releases the kept bytes.
  void Unload();
  // Throws "SetPos failed: Error 0x%x".
  void SetPos(int iMs);
  // Throws "ShutDown failed: Error 0x%x".
  void ShutDown();

  int m_iLastResult;
  bool m_bInitialised;

 private:
  friend class Common::CMVSingleton<CMVMusicPlayer>;
  CMVMusicPlayer();

  Common::CMVSmartPtr<IO::IMVIStream<char>> m_CStream;
};

}  // namespace Sound

namespace Common {
extern template class CMVSingleton<Sound::CMVMusicPlayer>;
}

}  // namespace Morvek
