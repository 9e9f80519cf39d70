#include "framework/sound/MVMusicPlayer.h"

#include <dsound.h>
#include <vorbis/vorbisfile.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "framework/common/MVString.h"
#include "framework/io/MVStreamDispatcher.h"
#include "framework/sound/MVMusicPlayerInternal.h"

namespace {

const char kMutexName[] = "WIBEX_Mutex";
const char kEventName[] = "WIBEX_player_event";
// The published 32-bit size of DSBUFFERDESC; GETCURRENTPOSITION2 | GLOBALFOCUS | CTRLVOLUME |
// CTRLPAN | CTRLFREQUENCY.
const DWORD kDescSize = 36;
const DWORD kBufferFlags = 0x180E0;
const int kBufferMs = 1000;
const int kDecodeBytes = 4096;
// How many decode errors in a row end a damaged tune (the count is ours to choose): enough
// to step over holes, few enough that the refill never spins under the lock.
const int kMaxDecodeErrors = 16;

struct SMemorySource {
  const char* pData;
  int iSize;
  int iPosition;
};

enum class EFill { Silence, Music };

struct SPlayer {
  IDirectSound8* pDevice = nullptr;
  IDirectSoundBuffer8* pBuffer = nullptr;
  WAVEFORMATEX Format = {};
  DSBUFFERDESC Desc = {};
  OggVorbis_File Decoder = {};
  bool bTuneOpen = false;
  std::atomic<bool> bInitialised{false};
  std::atomic<bool> bPlaying{false};
  std::atomic<bool> bStopRequested{false};
  HANDLE hThread = nullptr;
  HANDLE hMutex = nullptr;
  HANDLE hEvent = nullptr;
  // Wakes the streaming thread before its period is over: for the stop request (it would
  // otherwise wait out its period, which on a stopped manual clock never ends) and for tests.
  HANDLE hWake = nullptr;
  int iValueCounter = 0;
  DWORD dwRefillPoint = 0;
  EFill eFill = EFill::Silence;
  char DecodeBuffer[kDecodeBytes] = {};
  uint16_t wPendingOffset = 0;
  uint16_t wPendingLength = 0;
  SMemorySource Source = {nullptr, 0, 0};
  std::vector<char> Scratch;
  std::atomic<int> iLastGoodPosition{0};
  std::atomic<long> lPasses{0};
  // A position set while the buffer stands: nobody hears the buffer until it plays, so the
  // seek and the fill of DeferredFill wait for the next Play (or anything that reads the
  // decoder or the buffer). A capture sets the position every frame and reads its sound
  // through MVMusicFillPCMAt: decoding a second of sound per frame would be wasted.
  bool bFillPending = false;
  int iPendingMs = 0;
  DWORD dwPendingBytes = 0;  // the fill's length from the refill point
};

SPlayer g_Player;
// ov_read unless a test put another decoder read in its place.
MVMusicDecodeRead g_pfnDecodeRead = nullptr;
MVMusicTuneChange g_pfnTuneChange = nullptr;
void* g_pTuneChangeContext = nullptr;

void TuneChanges() {
  if (g_pfnTuneChange) g_pfnTuneChange(g_pTuneChangeContext);
}

// Holds "WIBEX_Mutex" for a scope. An abandoned mutex is held all the same.
class CLock {
 public:
  CLock() : m_hMutex(g_Player.hMutex), m_dwResult(m_hMutex ? WaitForSingleObject(m_hMutex, INFINITE) : WAIT_FAILED) {}
  ~CLock() {
    if (Held()) ReleaseMutex(m_hMutex);
  }
  bool Held() const { return m_dwResult == WAIT_OBJECT_0 || m_dwResult == WAIT_ABANDONED; }
  bool Abandoned() const { return m_dwResult == WAIT_ABANDONED; }

 private:
  CLock(const CLock&) = delete;
  CLock& operator=(const CLock&) = delete;
  HANDLE m_hMutex;
  DWORD m_dwResult;
};

int BytesPerValue() { return g_Player.Format.wBitsPerSample / 8; }

// Bytes played since the last refill.
DWORD PlayedSince(DWORD dwPlay) {
  DWORD dwPlayed = dwPlay - g_Player.dwRefillPoint;
  if (dwPlay < g_Player.dwRefillPoint) dwPlayed += g_Player.Desc.dwBufferBytes;
  return dwPlayed;
}

// ---- the decoder's memory source ----

size_t ReadSource(void* pDestination, size_t uSize, size_t uCount, void* pSource) {
  SMemorySource& s = *static_cast<SMemorySource*>(pSource);
  const size_t uLeft = static_cast<size_t>(s.iSize - s.iPosition);
  size_t uBytes = uSize * uCount;
  if (uBytes > uLeft) uBytes = uLeft;
  if (uBytes) std::memcpy(pDestination, s.pData + s.iPosition, uBytes);
  s.iPosition += static_cast<int>(uBytes);
  return uBytes;
}

int SeekSource(void* pSource, ogg_int64_t llOffset, int iOrigin) {
  SMemorySource& s = *static_cast<SMemorySource*>(pSource);
  const int32_t iOffset = static_cast<int32_t>(llOffset);
  long long llPosition = 0;
  if (iOrigin == SEEK_SET) llPosition = iOffset;
  if (iOrigin == SEEK_CUR) llPosition = static_cast<long long>(s.iPosition) + iOffset;
  // From the last byte, not from the size as stdio counts; vorbisfile still finds the last
  // page (the tests decode whole tunes against a reference), so the system's rule stays.
  if (iOrigin == SEEK_END) llPosition = static_cast<long long>(s.iSize) - 1 + iOffset;
  if (llPosition < 0 || llPosition >= s.iSize) return -1;
  s.iPosition = static_cast<int>(llPosition);
  return 0;
}

int CloseSource(void*) { return 0; }

long TellSource(void* pSource) { return static_cast<SMemorySource*>(pSource)->iPosition; }

// ---- fill functions ----

void FillSilence(char* pDestination, int iValues) {
  std::memset(pDestination, 0, static_cast<size_t>(iValues) * BytesPerValue());
}

void EndOfTune(char* pRest, int iBytes) {
  std::memset(pRest, 0, static_cast<size_t>(iBytes));
  g_Player.eFill = EFill::Silence;
  g_Player.wPendingLength = 0;
}

void FillDecoded(char* pDestination, int iValues) {
  SPlayer& p = g_Player;
  const int iWanted = iValues * BytesPerValue();
  int iDone = 0;
  if (p.wPendingLength) {
    const int iTake = p.wPendingLength < iWanted ? p.wPendingLength : iWanted;
    std::memcpy(pDestination, p.DecodeBuffer + p.wPendingOffset, static_cast<size_t>(iTake));
    p.wPendingOffset = static_cast<uint16_t>(p.wPendingOffset + iTake);
    p.wPendingLength = static_cast<uint16_t>(p.wPendingLength - iTake);
    iDone = iTake;
  }
  int iErrors = 0;
  while (iDone < iWanted) {
    int iBitstream = 0;
    const long lRead = g_pfnDecodeRead ? g_pfnDecodeRead(&p.Decoder, p.DecodeBuffer, kDecodeBytes, &iBitstream)
                                       : ov_read(&p.Decoder, p.DecodeBuffer, kDecodeBytes, 0, 2, 1, &iBitstream);
    if (lRead == 0) {
      EndOfTune(pDestination + iDone, iWanted - iDone);
      return;
    }
    if (lRead < 0) {
      std::fprintf(stderr, "Error in the stream: ret=0x%x", static_cast<unsigned int>(lRead));
      if (++iErrors >= kMaxDecodeErrors) {
        EndOfTune(pDestination + iDone, iWanted - iDone);
        return;
      }
      continue;
    }
    iErrors = 0;
    const int iRead = static_cast<int>(lRead);
    const int iTake = iRead < iWanted - iDone ? iRead : iWanted - iDone;
    std::memcpy(pDestination + iDone, p.DecodeBuffer, static_cast<size_t>(iTake));
    iDone += iTake;
    if (iRead > iTake) {
      p.wPendingOffset = static_cast<uint16_t>(iTake);
      p.wPendingLength = static_cast<uint16_t>(iRead - iTake);
    }
  }
}

void Fill(void* pDestination, int iValues) {
  if (g_Player.eFill == EFill::Music && g_Player.bTuneOpen)
    FillDecoded(static_cast<char*>(pDestination), iValues);
  else
    FillSilence(static_cast<char*>(pDestination), iValues);
}

// Under the lock: drops the pending remainder, seeks to iMs and fills dwBytes of the buffer
// from dwOffset (the Lock flags say from where) with what follows there.
void SeekAndFill(int iMs, DWORD dwOffset, DWORD dwBytes, DWORD dwFlags) {
  SPlayer& p = g_Player;
  p.wPendingLength = 0;
  if (p.bTuneOpen) {
    // Seconds as a fraction: whole seconds would put sound and clock up to 999 ms apart.
    // A seek that fails lies outside the tune (at or past its end): silence, as after the
    // end; one that succeeds plays music again, also after the tune had ended.
    p.eFill = ov_time_seek(&p.Decoder, iMs / 1000.0) == 0 ? EFill::Music : EFill::Silence;
  }
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  if (SUCCEEDED(p.pBuffer->Lock(dwOffset, dwBytes, &p1, &n1, &p2, &n2, dwFlags))) {
    Fill(p1, static_cast<int>(n1) / BytesPerValue());
    if (p2) Fill(p2, static_cast<int>(n2) / BytesPerValue());
    p.pBuffer->Unlock(p1, n1, p2, n2);
  }
}

// The seek and fill of the last position set while the buffer stood; under the lock.
void DeferredFill() {
  SPlayer& p = g_Player;
  if (!p.bFillPending) return;
  p.bFillPending = false;
  if (!p.pBuffer) return;
  SeekAndFill(p.iPendingMs, p.dwRefillPoint, p.dwPendingBytes, 0);
}

// DeferredFill taking the lock.
void DeferredFillLocked() {
  if (!g_Player.hMutex) return;
  CLock lock;
  if (lock.Held()) DeferredFill();
}

void CloseTune() {
  if (g_Player.bTuneOpen) ov_clear(&g_Player.Decoder);
  g_Player.bTuneOpen = false;
  g_Player.eFill = EFill::Silence;
  g_Player.wPendingLength = 0;
}

// ---- the buffer ----

int MakeBuffer(int iRate, int iBits, int iChannels, int iMs) {
  if (!g_Player.hMutex) return 1;
  CLock lock;
  if (!lock.Held()) return -1;
  SPlayer& p = g_Player;
  WAVEFORMATEX Format = {};
  Format.wFormatTag = WAVE_FORMAT_PCM;
  Format.nChannels = static_cast<WORD>(iChannels);
  // The whole rate: carried in 16 bits it would wrap above 65535 Hz.
  Format.nSamplesPerSec = static_cast<DWORD>(iRate);
  Format.nBlockAlign = static_cast<WORD>(iChannels * iBits / 8);
  Format.nAvgBytesPerSec = Format.nSamplesPerSec * Format.nBlockAlign;
  Format.wBitsPerSample = static_cast<WORD>(iBits);
  Format.cbSize = 0;
  DSBUFFERDESC Desc = {};
  Desc.dwSize = kDescSize;
  Desc.dwFlags = kBufferFlags;
  Desc.dwBufferBytes = static_cast<DWORD>(static_cast<uint64_t>(iMs) * Format.nAvgBytesPerSec / 1000);
  Desc.lpwfxFormat = &Format;
  Desc.guid3DAlgorithm = GUID_NULL;
  if (!p.pDevice) return -1;
  IDirectSoundBuffer* pFirst = nullptr;
  if (FAILED(p.pDevice->CreateSoundBuffer(&Desc, &pFirst, nullptr))) return -1;
  IDirectSoundBuffer8* pBuffer = nullptr;
  const HRESULT hr = pFirst->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&pBuffer));
  pFirst->Release();
  if (FAILED(hr)) return -1;
  // The old buffer goes only now, so a format that cannot be made leaves a working one.
  DeferredFill();
  if (p.pBuffer) {
    p.pBuffer->Stop();
    p.pBuffer->Release();
  }
  p.pBuffer = pBuffer;
  p.Format = Format;
  p.Desc = Desc;
  p.Desc.lpwfxFormat = &p.Format;
  p.iValueCounter = -static_cast<int>(Desc.dwBufferBytes / (Format.wBitsPerSample / 8));
  p.iLastGoodPosition = p.iValueCounter;
  // A new buffer's cursors start at 0. While the stream runs it goes on at once (the player
  // loads its one tune before playback, so this is a choice for odd callers only).
  p.dwRefillPoint = 0;
  if (p.bPlaying && p.hThread) p.pBuffer->Play(0, 0, DSBPLAY_LOOPING);
  return 0;
}

void ReleaseAll() {
  SPlayer& p = g_Player;
  p.bFillPending = false;
  CloseTune();
  if (p.pBuffer) p.pBuffer->Release();
  p.pBuffer = nullptr;
  if (p.pDevice) p.pDevice->Release();
  p.pDevice = nullptr;
  for (HANDLE* ph : {&p.hMutex, &p.hEvent, &p.hWake}) {
    if (*ph) CloseHandle(*ph);
    *ph = nullptr;
  }
}

DWORD WINAPI MVMusicThread(LPVOID) {
  SPlayer& p = g_Player;
  DWORD dwPeriod = p.Format.nAvgBytesPerSec ? p.Desc.dwBufferBytes / p.Format.nAvgBytesPerSec * 1000 / 4 : 0;
  if (dwPeriod == 0) dwPeriod = 250;
  {
    // Read and set under one hold of the lock: a position the caller sets after play, before
    // this thread gets here, is kept, not put back to what was read before it.
    CLock lock;
    const int iMs = MVMusicValuesToMs(MVMusicGetPosition());
    MVMusicSetPosition(iMs < 0 ? 0 : iMs);
  }
  {
    // A stop that came before the thread got here holds: a capture stops the tune at once
    // and moves its clock by seeking, and a buffer playing behind it would move it too.
    CLock lock;
    if (lock.Held() && p.bPlaying && p.pBuffer) {
      DeferredFill();
      p.pBuffer->Play(0, 0, DSBPLAY_LOOPING);
    }
  }
  // Periods are counted from the start, not from each wake-up, so they do not drift.
  DWORD dwNext = GetTickCount() + dwPeriod;
  ++p.lPasses;
  while (!p.bStopRequested) {
    const DWORD dwNow = GetTickCount();
    const int iLeft = static_cast<int>(dwNext - dwNow);
    if (iLeft > 0) {
      // A wake-up only makes the thread look at the clock again; the stop request is the
      // flag, read after the reset.
      WaitForSingleObject(p.hWake, static_cast<DWORD>(iLeft));
      ResetEvent(p.hWake);
      continue;
    }
    dwNext += dwPeriod;
    if (static_cast<int>(dwNext - dwNow) <= 0) dwNext = dwNow + dwPeriod;
    if (p.bPlaying) MVMusicRefill();
    ++p.lPasses;
  }
  MVMusicStop();
  std::vector<char>().swap(p.Scratch);
  return 0;
}

}  // namespace

// ---- module functions ----

int MVMusicInit(HWND hWnd) {
  SPlayer& p = g_Player;
  if (p.bInitialised) return 4;
  if (FAILED(DirectSoundCreate8(nullptr, &p.pDevice, nullptr))) {
    p.pDevice = nullptr;
    return -1;
  }
  if (FAILED(p.pDevice->SetCooperativeLevel(hWnd ? hWnd : GetForegroundWindow(), DSSCL_EXCLUSIVE))) {
    ReleaseAll();
    return -1;
  }
  p.hMutex = CreateMutexA(nullptr, FALSE, kMutexName);
  p.hEvent = CreateEventA(nullptr, TRUE, TRUE, kEventName);
  p.hWake = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!p.hMutex || !p.hEvent || !p.hWake) {
    ReleaseAll();
    return -1;
  }
  const int iResult = MakeBuffer(44100, 16, 2, kBufferMs);
  if (iResult != 0) {
    ReleaseAll();
    return iResult;
  }
  p.bStopRequested = false;
  p.bPlaying = false;
  p.bInitialised = true;
  return 0;
}

int MVMusicOpen(const char*, const char* pData, int iSize) {
  SPlayer& p = g_Player;
  if (!p.bInitialised) return 1;
  TuneChanges();
  CLock lock;
  if (!lock.Held()) return -1;
  // The fill of a position still pending reads the old tune, from the old tune's bytes.
  DeferredFill();
  // The old tune's remainder must not play at the start of the new one.
  CloseTune();
  p.Source.pData = pData;
  p.Source.iSize = pData && iSize > 0 ? iSize : 0;
  p.Source.iPosition = 0;
  const ov_callbacks Callbacks = {ReadSource, SeekSource, CloseSource, TellSource};
  if (ov_open_callbacks(&p.Source, &p.Decoder, nullptr, 0, Callbacks) < 0) {
    std::fputs("Input does not appear to be an Ogg bitstream.\n", stderr);
    return -1;
  }
  p.bTuneOpen = true;
  const vorbis_comment* pComment = ov_comment(&p.Decoder, -1);
  const vorbis_info* pInfo = ov_info(&p.Decoder, -1);
  // The tune's details are diagnostics: a terminal that started the player stays quiet, and
  // "-dbg" finds them in Debug.log.
  Morvek::IO::CMVLog& CLog = Morvek::IO::CMVLog::GetInstance();
  if (!CLog.DebugDiscards()) {
    Morvek::IO::IMVOStream<char>& CDebug = *CLog.GetDebugStream();
    if (pComment)
      for (int i = 0; i < pComment->comments; ++i) CDebug << pComment->user_comments[i] << "\r\n";
    // The framework's formatter has no long conversion: the C library writes the numbers.
    char szLine[96];
    std::snprintf(szLine, sizeof szLine, "Bitstream is %d channel, %ldHz\r\n", pInfo->channels, pInfo->rate);
    CDebug << szLine;
    std::snprintf(szLine, sizeof szLine, "Decoded length: %lld samples\r\n",
                  static_cast<long long>(ov_pcm_total(&p.Decoder, -1)));
    CDebug << szLine;
    CDebug << "Encoded by: " << (pComment && pComment->vendor ? pComment->vendor : "") << "\r\n";
  }
  if (pInfo->rate != static_cast<long>(p.Format.nSamplesPerSec) || pInfo->channels != p.Format.nChannels) {
    const int iResult = MakeBuffer(static_cast<int>(pInfo->rate), 16, pInfo->channels, kBufferMs);
    if (iResult != 0) {
      // A tune the buffer cannot play is not left open.
      CloseTune();
      return iResult;
    }
  }
  p.eFill = EFill::Music;
  return 0;
}

int MVMusicClose() {
  if (!g_Player.bInitialised) return 1;
  TuneChanges();
  CLock lock;
  if (!lock.Held()) return -1;
  DeferredFill();
  CloseTune();
  return 0;
}

int MVMusicPlay() {
  SPlayer& p = g_Player;
  if (!p.bInitialised) return 1;
  if (p.bPlaying) return 2;
  p.bPlaying = true;
  if (p.hThread) {
    DeferredFillLocked();
    if (p.pBuffer) p.pBuffer->Play(0, 0, DSBPLAY_LOOPING);
    return 0;
  }
  p.bStopRequested = false;
  ResetEvent(p.hWake);
  p.hThread = CreateThread(nullptr, 0, MVMusicThread, nullptr, 0, nullptr);
  if (!p.hThread) {
    p.bPlaying = false;
    return -1;
  }
  SetThreadPriority(p.hThread, THREAD_PRIORITY_ABOVE_NORMAL);
  return 0;
}

int MVMusicStop() {
  SPlayer& p = g_Player;
  if (!p.bInitialised) return 1;
  if (!p.bPlaying) return 5;
  CLock lock;
  if (!lock.Held()) return -1;
  p.bPlaying = false;
  if (p.pBuffer) p.pBuffer->Stop();
  return 0;
}

int MVMusicShutDown() {
  SPlayer& p = g_Player;
  if (!p.bInitialised) return 1;
  TuneChanges();
  p.bStopRequested = true;
  if (p.hWake) SetEvent(p.hWake);
  if (p.hThread) {
    WaitForSingleObject(p.hThread, INFINITE);
    CloseHandle(p.hThread);
    p.hThread = nullptr;
  }
  const DWORD dwLock = WaitForSingleObject(p.hMutex, INFINITE);
  HANDLE hMutex = p.hMutex;
  p.hMutex = nullptr;
  CloseTune();
  if (dwLock == WAIT_OBJECT_0 || dwLock == WAIT_ABANDONED) ReleaseMutex(hMutex);
  CloseHandle(hMutex);
  ReleaseAll();
  p.bPlaying = false;
  p.bInitialised = false;
  return 0;
}

bool MVMusicReadPosition(int* piValues) {
  SPlayer& p = g_Player;
  if (!p.bInitialised || !piValues) return false;
  CLock lock;
  // What an abandoned lock guarded may be half-written.
  if (!lock.Held() || lock.Abandoned() || !p.pBuffer) return false;
  DWORD dwPlay = 0;
  if (FAILED(p.pBuffer->GetCurrentPosition(&dwPlay, nullptr))) return false;
  const int iPosition = p.iValueCounter + static_cast<int>(PlayedSince(dwPlay) / BytesPerValue());
  p.iLastGoodPosition = iPosition;
  *piValues = iPosition;
  return true;
}

int MVMusicGetPosition() {
  int iValues = 0;
  if (MVMusicReadPosition(&iValues)) return iValues;
  // A failed read is no position: the clock stands at the last good one.
  return g_Player.iLastGoodPosition;
}

int MVMusicValuesToMs(int iValues) {
  return MulDiv(iValues, 1000, g_Player.Format.nChannels * static_cast<int>(g_Player.Format.nSamplesPerSec));
}

int MVMusicSetPosition(int iMs) {
  SPlayer& p = g_Player;
  if (!p.bInitialised || !p.pBuffer) return 1;
  const int iTarget = MulDiv(iMs, p.Format.nChannels * static_cast<int>(p.Format.nSamplesPerSec), 1000);
  DWORD dwPlay = 0, dwWrite = 0;
  if (FAILED(p.pBuffer->GetCurrentPosition(&dwPlay, &dwWrite))) return 3;
  DWORD dwCommitted = dwWrite - dwPlay;
  if (dwWrite < dwPlay) dwCommitted += p.Desc.dwBufferBytes;
  CLock lock;
  if (!lock.Held()) return -1;
  p.dwRefillPoint = dwWrite;
  p.iValueCounter = iTarget;
  p.bFillPending = !p.bPlaying;
  if (p.bFillPending) {
    p.iPendingMs = iMs;
    p.dwPendingBytes = p.Desc.dwBufferBytes - dwCommitted;
  } else {
    SeekAndFill(iMs, 0, p.Desc.dwBufferBytes - dwCommitted, DSBLOCK_FROMWRITECURSOR);
  }
  p.pBuffer->SetCurrentPosition(dwWrite);
  p.iLastGoodPosition = iTarget;
  return 0;
}

void MVMusicSetVolume(long lVolume) {
  if (g_Player.pBuffer) g_Player.pBuffer->SetVolume(lVolume);
}

void MVMusicFillPCM(void* pDestination, int iValues) {
  DeferredFillLocked();
  if (pDestination && iValues > 0) Fill(pDestination, iValues);
}

void MVMusicFillPCMAt(unsigned int uFrame, void* pDestination, int iValues) {
  if (!pDestination || iValues <= 0) return;
  SPlayer& p = g_Player;
  CLock lock;
  if (!p.bInitialised || !lock.Held() || !p.bTuneOpen || p.Format.nBlockAlign == 0) {
    // Values are 16 bits until a buffer says otherwise.
    const size_t uBytes = p.Format.wBitsPerSample ? p.Format.wBitsPerSample / 8u : 2u;
    std::memset(pDestination, 0, static_cast<size_t>(iValues) * uBytes);
    return;
  }
  // The next value handed out lies before the decoder's position by what is still pending.
  const ogg_int64_t llNext = ov_pcm_tell(&p.Decoder) - p.wPendingLength / p.Format.nBlockAlign;
  if (p.eFill != EFill::Music || llNext != static_cast<ogg_int64_t>(uFrame)) {
    p.wPendingLength = 0;
    // A frame at or past the end cannot be sought: silence, as after the end.
    p.eFill = ov_pcm_seek(&p.Decoder, static_cast<ogg_int64_t>(uFrame)) == 0 ? EFill::Music : EFill::Silence;
  }
  Fill(pDestination, iValues);
}

void MVMusicSetTuneChangeHook(MVMusicTuneChange pfnHook, void* pContext) {
  g_pfnTuneChange = pfnHook;
  g_pTuneChangeContext = pContext;
}

WAVEFORMATEX MVMusicGetFormat() { return g_Player.Format; }

bool MVMusicPlaysOnClock() {
  if (!g_Player.pDevice) return false;
  DSCAPS Caps;
  std::memset(&Caps, 0, sizeof(Caps));
  Caps.dwSize = sizeof(Caps);
  return SUCCEEDED(g_Player.pDevice->GetCaps(&Caps)) && (Caps.dwFlags & DSCAPS_EMULDRIVER) != 0;
}

// ---- seams for tests ----

IDirectSoundBuffer8* MVMusicGetBuffer() {
  // What the buffer holds is looked at: it holds the last position's sound.
  DeferredFillLocked();
  return g_Player.pBuffer;
}

long MVMusicThreadPasses() { return g_Player.lPasses; }

MVMusicDecodeRead MVMusicSetDecodeRead(MVMusicDecodeRead pfnRead) {
  const MVMusicDecodeRead pfnOld = g_pfnDecodeRead;
  g_pfnDecodeRead = pfnRead;
  return pfnOld;
}

void MVMusicWakeThread() {
  if (g_Player.hWake) SetEvent(g_Player.hWake);
}

void MVMusicRefill() {
  SPlayer& p = g_Player;
  CLock lock;
  if (!lock.Held() || !p.pBuffer) return;
  DeferredFill();
  DWORD dwPlay = 0;
  if (FAILED(p.pBuffer->GetCurrentPosition(&dwPlay, nullptr))) return;
  const DWORD dwPlayed = PlayedSince(dwPlay);
  if (dwPlayed == 0) return;
  if (p.Scratch.size() < p.Desc.dwBufferBytes) p.Scratch.assign(p.Desc.dwBufferBytes, 0);
  const int iValues = static_cast<int>(dwPlayed) / BytesPerValue();
  Fill(p.Scratch.data(), iValues);
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  if (SUCCEEDED(p.pBuffer->Lock(p.dwRefillPoint, dwPlayed, &p1, &n1, &p2, &n2, 0))) {
    std::memcpy(p1, p.Scratch.data(), n1);
    if (p2) std::memcpy(p2, p.Scratch.data() + n1, n2);
    p.pBuffer->Unlock(p1, n1, p2, n2);
  }
  p.iValueCounter += iValues;
  p.dwRefillPoint = dwPlay;
}

// ---- front end ----

namespace Morvek {
namespace Common {
template class CMVSingleton<Sound::CMVMusicPlayer>;
}

namespace Sound {

using Data::MVFormat;
using Data::Exceptions::CMVException;
using DemoSys::CMVStreamDispatcher;

CMVMusicPlayer::CMVMusicPlayer() : m_iLastResult(0), m_bInitialised(false) {}

CMVMusicPlayer::~CMVMusicPlayer() {
  try {
    if (m_bInitialised) ShutDown();
  } catch (...) {
  }
  m_CStream.Reset();
}

void CMVMusicPlayer::Init(HWND hWnd) {
  if (m_bInitialised) return;
  m_iLastResult = MVMusicInit(hWnd);
  if (m_iLastResult != 0) throw CMVException(MVFormat("Init failed: Error 0x%x", m_iLastResult));
  m_bInitialised = true;
}

void CMVMusicPlayer::Load(const char* pszName) {
  if (!m_bInitialised) Init(GetForegroundWindow());
  CMVStreamDispatcher& CDispatcher = CMVStreamDispatcher::GetInstance();
  CDispatcher.Open(pszName);
  m_iLastResult = MVMusicOpen(pszName, CDispatcher.GetData(), CDispatcher.GetSize());
  if (m_iLastResult != 0)
    throw CMVException(MVFormat("Init failed: Error 0x%x file: '%s'", m_iLastResult, pszName ? pszName : ""));
  // The decoder reads the new bytes now; the previous tune's may go.
  m_CStream = CDispatcher.GetStream();
}

void CMVMusicPlayer::Unload() {
  MVMusicClose();
  m_CStream.Reset();
}

void CMVMusicPlayer::SetPos(int iMs) {
  OutputDebugStringA(MVFormat("SetPos: %d\r\n", iMs).c_str());
  m_iLastResult = MVMusicSetPosition(iMs);
  if (m_iLastResult != 0) throw CMVException(MVFormat("SetPos failed: Error 0x%x", m_iLastResult));
}

void CMVMusicPlayer::ShutDown() {
  MVMusicStop();
  m_iLastResult = MVMusicShutDown();
  if (m_iLastResult != 0) throw CMVException(MVFormat("ShutDown failed: Error 0x%x", m_iLastResult));
  m_bInitialised = false;
}

}  // namespace Sound
}  // namespace Morvek
