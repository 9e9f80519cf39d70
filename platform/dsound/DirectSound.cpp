// DirectSound 8 subset over SDL2 audio or the layer's clock (see DirectSoundInternal.h).
//
// Test seams (platform/common/Hooks.h): the faults "DirectSoundCreate8",
// "IDirectSound8::SetCooperativeLevel", "IDirectSound8::CreateSoundBuffer",
// "IDirectSoundBuffer::QueryInterface", "IDirectSoundBuffer8::GetCurrentPosition" and
// "IDirectSoundBuffer8::Lock" fail their call with the injected code (their usual failure
// for code 0). The injected value "dsound.backend" ("clock", "device" or "pull") overrides
// the choice of backend for buffers created afterwards; "dsound.root" puts the device files
// and sockets looked for before SDL is asked under another root directory.
#include "platform/dsound/DirectSoundInternal.h"

#include <SDL.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/common/Hooks.h"

extern "C" const IID IID_IDirectSoundBuffer = {0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
extern "C" const IID IID_IDirectSoundBuffer8 = {0x6825A449, 0x7524, 0x4D82, {0x92, 0x0F, 0x50, 0xE3, 0x6A, 0xB3, 0xAB, 0x1E}};
extern "C" const IID IID_IDirectSound8 = {0xC50A7E93, 0xF395, 0x4834, {0x9E, 0xF6, 0x7F, 0xA9, 0x9D, 0xE5, 0x09, 0x66}};

namespace platform {
namespace dsound {

namespace {

const IID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kIidDirectSound = {0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX must keep its 18 bytes");

// The published 32-bit size of DSBUFFERDESC, and the older one without the 3D algorithm.
const DWORD kDescSize32 = 36;
const DWORD kDescSizeNo3D = 20;

// S_OK when no fault is due; otherwise the injected code, or `usual` for code 0.
HRESULT InjectedFailure(const char* function, HRESULT usual) {
  uint32_t code = 0;
  if (!platform::detail::TakeFault(function, &code)) return S_OK;
  return code ? static_cast<HRESULT>(code) : usual;
}

bool SdlDummyDriver() {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  return driver && strcasecmp(driver, "dummy") == 0;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Whether any sound output can be there at all. SDL, asked without one, tries its drivers in
// turn, and ALSA writes every failure of its probe to standard error; so without an ALSA
// playback device, an OSS one or a sound server's socket SDL is not asked, and the buffers
// play on the clock. A driver named in SDL_AUDIODRIVER, or a server named in the
// environment, is always tried.
bool SoundOutputMayExist() {
  for (const char* name : {"SDL_AUDIODRIVER", "PULSE_SERVER", "PIPEWIRE_REMOTE"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  std::string root;
  platform::detail::Lookup("dsound.root", &root);
  glob_t found;
  const bool playback = ::glob((root + "/dev/snd/pcmC*D*p").c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0;
  globfree(&found);
  if (playback || PathExists(root + "/dev/dsp")) return true;
  std::vector<std::string> runtime = {root + "/run/user/" + std::to_string(::getuid())};
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR")) runtime.push_back(root + xdg);
  for (const std::string& dir : runtime)
    if (PathExists(dir + "/pulse/native") || PathExists(dir + "/pipewire-0")) return true;
  return PathExists(root + "/var/run/pulse/native");
}

// 10 ms of sound, whole blocks, at least one block, and short of the whole buffer.
DWORD WriteLeadFor(const WAVEFORMATEX& f, DWORD bytes) {
  DWORD lead = (f.nSamplesPerSec / 100) * f.nBlockAlign;
  if (lead < f.nBlockAlign) lead = f.nBlockAlign;
  while (lead >= bytes && lead >= f.nBlockAlign) lead -= f.nBlockAlign;
  return lead;
}

void SDLCALL DeviceCallback(void* user, Uint8* stream, int len) {
  static_cast<CDirectSoundBuffer8*>(user)->Pull(stream, static_cast<size_t>(len));
}

}  // namespace

// ---- device ----

CDirectSound8::CDirectSound8() : m_bSdlAudio(false) {
  if (ChooseBackend() == Backend::Device && SoundOutputMayExist())
    m_bSdlAudio = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

CDirectSound8::~CDirectSound8() {
  if (m_bSdlAudio) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Backend CDirectSound8::ChooseBackend() const {
  std::string forced;
  if (platform::detail::Lookup("dsound.backend", &forced)) {
    if (forced == "clock") return Backend::Clock;
    if (forced == "pull") return Backend::Pull;
    if (forced == "device") return Backend::Device;
  }
  // The dummy driver runs fast by up to 2 %, and tests need exact cursors on the manual clock.
  if (platform::detail::ManualClockOn() || SdlDummyDriver()) return Backend::Clock;
  return Backend::Device;
}

HRESULT CDirectSound8::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == kIidUnknown || riid == kIidDirectSound || riid == IID_IDirectSound8) {
    AddRef();
    *ppv = static_cast<IDirectSound8*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG CDirectSound8::AddRef() { return ++m_uRefs; }

ULONG CDirectSound8::Release() {
  const ULONG left = --m_uRefs;
  if (left == 0) delete this;
  return left;
}

HRESULT CDirectSound8::SetCooperativeLevel(HWND hwnd, DWORD level) {
  HRESULT hr = InjectedFailure("IDirectSound8::SetCooperativeLevel", DSERR_GENERIC);
  if (hr != S_OK) return hr;
  if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
  // No window is needed: there is no focus to follow.
  m_dwLevel = level;
  return DS_OK;
}

HRESULT CDirectSound8::GetCaps(LPDSCAPS caps) {
  if (!caps || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
  std::memset(caps, 0, sizeof(DSCAPS));
  caps->dwSize = sizeof(DSCAPS);
  caps->dwFlags = DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT |
                  DSCAPS_SECONDARY16BIT;
  const Backend backend = ChooseBackend();
  if (backend == Backend::Clock || (backend == Backend::Device && !m_bSdlAudio) || m_bFellBack)
    caps->dwFlags |= DSCAPS_EMULDRIVER;
  caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
  caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
  caps->dwPrimaryBuffers = 1;
  return DS_OK;
}

HRESULT CDirectSound8::CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** out, LPUNKNOWN outer) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (outer) return DSERR_NOAGGREGATION;
  if (!desc) return DSERR_INVALIDPARAM;
  HRESULT hr = InjectedFailure("IDirectSound8::CreateSoundBuffer", DSERR_OUTOFMEMORY);
  if (hr != S_OK) return hr;
  if (desc->dwSize != kDescSize32 && desc->dwSize != kDescSizeNo3D && desc->dwSize != sizeof(DSBUFFERDESC))
    return DSERR_INVALIDPARAM;
  if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) return DSERR_UNSUPPORTED;
  if (desc->dwFlags & (DSBCAPS_CTRL3D | DSBCAPS_CTRLFX)) return DSERR_CONTROLUNAVAIL;
  if (!desc->lpwfxFormat || desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX)
    return DSERR_INVALIDPARAM;
  const WAVEFORMATEX& f = *desc->lpwfxFormat;
  if (f.wFormatTag != WAVE_FORMAT_PCM || f.nChannels < 1 || f.nChannels > 2 ||
      (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) || f.nSamplesPerSec < DSBFREQUENCY_MIN ||
      f.nSamplesPerSec > DSBFREQUENCY_MAX || f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8 ||
      f.nAvgBytesPerSec != f.nSamplesPerSec * f.nBlockAlign)
    return DSERR_BADFORMAT;
  // Whole blocks only, so that the cursor never splits a sample frame.
  const DWORD bytes = desc->dwBufferBytes - desc->dwBufferBytes % f.nBlockAlign;
  if (bytes < DSBSIZE_MIN) return DSERR_INVALIDPARAM;

  Backend backend = ChooseBackend();
  if (backend == Backend::Device && !m_bSdlAudio) backend = Backend::Clock;
  CDirectSoundBuffer8* buffer = new CDirectSoundBuffer8(this, desc->dwFlags, bytes, f);
  buffer->Start(backend);
  if (backend == Backend::Device && buffer->GetBackend() == Backend::Clock) FellBackToClock();
  *out = buffer;
  return DS_OK;
}

// ---- buffer ----

std::atomic<int> CDirectSoundBuffer8::s_iLive{0};

CDirectSoundBuffer8::CDirectSoundBuffer8(CDirectSound8* device, DWORD flags, DWORD bytes, const WAVEFORMATEX& format)
    : m_pDevice(device),
      m_dwFlags(flags),
      m_Format(format),
      m_dwLead(WriteLeadFor(format, bytes)),
      m_Backend(Backend::Clock),
      m_uSdlDevice(0),
      m_Ring(bytes, format.wBitsPerSample == 8 ? 0x80 : 0),
      m_bPlaying(false),
      m_bLooping(false),
      m_uPos(0),
      m_uAnchorNanos(0),
      m_uChunkStart(0),
      m_uChunkBytes(0),
      m_lVolume(DSBVOLUME_MAX),
      m_iSdlLocks(0) {
  m_pDevice->AddRef();
  ++s_iLive;
}

void CDirectSoundBuffer8::Start(Backend wanted) {
  m_Backend = wanted;
  if (wanted != Backend::Device) return;
  SDL_AudioSpec want, have;
  SDL_zero(want);
  want.freq = static_cast<int>(m_Format.nSamplesPerSec);
  want.format = m_Format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(m_Format.nChannels);
  want.samples = 1024;
  want.callback = DeviceCallback;
  want.userdata = this;
  // SDL converts to what the hardware takes; the callback always sees the buffer's format.
  m_uSdlDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  // Opening can fail after the driver started (ALSA without a card); play on the clock then.
  if (m_uSdlDevice == 0) m_Backend = Backend::Clock;
}

CDirectSoundBuffer8::~CDirectSoundBuffer8() {
  if (m_uSdlDevice) {
    // A Lock never unlocked would leave the callback blocked while the device closes.
    for (; m_iSdlLocks > 0; --m_iSdlLocks) SDL_UnlockAudioDevice(m_uSdlDevice);
    SDL_CloseAudioDevice(m_uSdlDevice);
  }
  --s_iLive;
  m_pDevice->Release();
}

HRESULT CDirectSoundBuffer8::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  HRESULT hr = InjectedFailure("IDirectSoundBuffer::QueryInterface", E_NOINTERFACE);
  if (hr != S_OK) return hr;
  if (riid == kIidUnknown || riid == IID_IDirectSoundBuffer || riid == IID_IDirectSoundBuffer8) {
    AddRef();
    *ppv = static_cast<IDirectSoundBuffer8*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG CDirectSoundBuffer8::AddRef() { return ++m_uRefs; }

ULONG CDirectSoundBuffer8::Release() {
  const ULONG left = --m_uRefs;
  if (left == 0) delete this;
  return left;
}

DWORD CDirectSoundBuffer8::SettleLocked(uint64_t now) {
  if (!m_bPlaying) return static_cast<DWORD>(m_uPos);
  const uint64_t size = m_Ring.size();
  const uint64_t elapsed = now > m_uAnchorNanos ? now - m_uAnchorNanos : 0;
  // Whole sample frames since the anchor: exact on the manual clock, no drift from rounding.
  const unsigned __int128 frames = static_cast<unsigned __int128>(elapsed) * m_Format.nSamplesPerSec / 1000000000u;
  unsigned __int128 played = frames * m_Format.nBlockAlign;
  if (m_Backend != Backend::Clock) {
    // The device plays the block it took last in real time; the cursor moves through it
    // smoothly instead of jumping a whole block per callback.
    if (played > m_uChunkBytes) played = m_uChunkBytes;
    return static_cast<DWORD>((m_uChunkStart + played) % size);
  }
  const unsigned __int128 end = m_uPos + played;
  if (!m_bLooping && end >= size) {
    // A one-shot play stops at the end of the buffer, its cursor back at the start.
    m_bPlaying = false;
    m_uPos = 0;
    return 0;
  }
  return static_cast<DWORD>(end % size);
}

DWORD CDirectSoundBuffer8::WriteLocked(DWORD play) const {
  const uint64_t size = m_Ring.size();
  uint64_t lead = m_dwLead;
  if (m_Backend != Backend::Clock) {
    // Never let a writer start inside what the device has already taken.
    const uint64_t taken = (m_uPos + size - play) % size;
    if (taken > lead) lead = taken;
  }
  return static_cast<DWORD>((play + lead) % size);
}

HRESULT CDirectSoundBuffer8::GetCurrentPosition(LPDWORD play, LPDWORD write) {
  HRESULT hr = InjectedFailure("IDirectSoundBuffer8::GetCurrentPosition", DSERR_GENERIC);
  if (hr != S_OK) return hr;
  std::lock_guard<std::mutex> lock(m_Mutex);
  const DWORD pos = SettleLocked(platform::detail::ClockNanos());
  if (play) *play = pos;
  if (write) *write = WriteLocked(pos);
  return DS_OK;
}

HRESULT CDirectSoundBuffer8::Lock(DWORD offset, DWORD bytes, LPVOID* p1, LPDWORD n1, LPVOID* p2, LPDWORD n2,
                                  DWORD flags) {
  if (!p1 || !n1) return DSERR_INVALIDPARAM;
  *p1 = nullptr;
  *n1 = 0;
  if (p2) *p2 = nullptr;
  if (n2) *n2 = 0;
  HRESULT hr = InjectedFailure("IDirectSoundBuffer8::Lock", DSERR_INVALIDCALL);
  if (hr != S_OK) return hr;
  const DWORD size = static_cast<DWORD>(m_Ring.size());
  if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
  if (flags & DSBLOCK_FROMWRITECURSOR) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    offset = WriteLocked(SettleLocked(platform::detail::ClockNanos()));
  }
  if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
  // The device's callback waits until Unlock, so it never reads half-written sound.
  if (m_uSdlDevice) {
    SDL_LockAudioDevice(m_uSdlDevice);
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_iSdlLocks;
  }
  const DWORD first = bytes < size - offset ? bytes : size - offset;
  *p1 = m_Ring.data() + offset;
  *n1 = first;
  if (bytes > first && p2 && n2) {
    *p2 = m_Ring.data();
    *n2 = bytes - first;
  }
  return DS_OK;
}

HRESULT CDirectSoundBuffer8::Unlock(LPVOID p1, DWORD n1, LPVOID p2, DWORD n2) {
  uint8_t* const begin = m_Ring.data();
  const size_t size = m_Ring.size();
  const uint8_t* a = static_cast<const uint8_t*>(p1);
  const bool firstOk = a >= begin && a < begin + size && n1 <= size - static_cast<size_t>(a - begin);
  const bool secondOk = (!p2 && n2 == 0) || (p2 == begin && n2 <= size);
  if (!firstOk || !secondOk) return DSERR_INVALIDPARAM;
  if (m_uSdlDevice) {
    bool held = false;
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      if (m_iSdlLocks > 0) {
        --m_iSdlLocks;
        held = true;
      }
    }
    if (held) SDL_UnlockAudioDevice(m_uSdlDevice);
  }
  return DS_OK;
}

HRESULT CDirectSoundBuffer8::Play(DWORD reserved1, DWORD priority, DWORD flags) {
  if (reserved1 != 0 || (priority != 0 && !(m_dwFlags & DSBCAPS_LOCDEFER))) return DSERR_INVALIDPARAM;
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const uint64_t now = platform::detail::ClockNanos();
    if (m_Backend == Backend::Clock) {
      m_uPos = SettleLocked(now);
      m_uAnchorNanos = now;
    } else if (!m_bPlaying) {
      m_uChunkStart = m_uPos;
      m_uChunkBytes = 0;
      m_uAnchorNanos = now;
    }
    m_bPlaying = true;
    m_bLooping = (flags & DSBPLAY_LOOPING) != 0;
  }
  if (m_uSdlDevice) SDL_PauseAudioDevice(m_uSdlDevice, 0);
  return DS_OK;
}

HRESULT CDirectSoundBuffer8::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The device's unplayed rest of its block is played again after the next Play.
    m_uPos = SettleLocked(platform::detail::ClockNanos());
    m_uChunkStart = m_uPos;
    m_uChunkBytes = 0;
    m_bPlaying = false;
  }
  if (m_uSdlDevice) SDL_PauseAudioDevice(m_uSdlDevice, 1);
  return DS_OK;
}

HRESULT CDirectSoundBuffer8::SetCurrentPosition(DWORD position) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  if (position >= m_Ring.size()) return DSERR_INVALIDPARAM;
  m_uPos = position - position % m_Format.nBlockAlign;
  m_uChunkStart = m_uPos;
  m_uChunkBytes = 0;
  m_uAnchorNanos = platform::detail::ClockNanos();
  return DS_OK;
}

HRESULT CDirectSoundBuffer8::SetVolume(LONG volume) {
  if (!(m_dwFlags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(m_Mutex);
  m_lVolume = volume;
  return DS_OK;
}

void CDirectSoundBuffer8::ApplyVolume(uint8_t* data, size_t bytes) const {
  if (m_lVolume == DSBVOLUME_MAX) return;
  // Hundredths of a decibel; -10000 is silence.
  const float gain = m_lVolume <= DSBVOLUME_MIN ? 0.0f : std::pow(10.0f, static_cast<float>(m_lVolume) / 2000.0f);
  if (m_Format.wBitsPerSample == 8) {
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(128 + static_cast<int>((data[i] - 128) * gain));
    return;
  }
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    int16_t s;
    std::memcpy(&s, data + i, 2);
    s = static_cast<int16_t>(static_cast<int>(s * gain));
    std::memcpy(data + i, &s, 2);
  }
}

void CDirectSoundBuffer8::Pull(uint8_t* out, size_t bytes) {
  const uint8_t silence = m_Format.wBitsPerSample == 8 ? 0x80 : 0;
  std::lock_guard<std::mutex> lock(m_Mutex);
  size_t done = 0;
  if (m_Backend != Backend::Clock && m_bPlaying) {
    const size_t size = m_Ring.size();
    m_uChunkStart = m_uPos;
    m_uAnchorNanos = platform::detail::ClockNanos();
    while (done < bytes && m_bPlaying) {
      const size_t run = std::min(bytes - done, size - static_cast<size_t>(m_uPos));
      std::memcpy(out + done, m_Ring.data() + m_uPos, run);
      done += run;
      m_uPos += run;
      if (m_uPos >= size) {
        m_uPos = 0;
        if (!m_bLooping) m_bPlaying = false;
      }
    }
    m_uChunkBytes = done;
    ApplyVolume(out, done);
  }
  std::memset(out + done, silence, bytes - done);
}

std::vector<uint8_t> CDirectSoundBuffer8::Ring() const {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_Ring;
}

bool CDirectSoundBuffer8::Playing() {
  std::lock_guard<std::mutex> lock(m_Mutex);
  SettleLocked(platform::detail::ClockNanos());
  return m_bPlaying;
}

bool CDirectSoundBuffer8::Looping() const {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_bLooping;
}

LONG CDirectSoundBuffer8::Volume() const {
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_lVolume;
}

}  // namespace dsound
}  // namespace platform

extern "C" HRESULT WINAPI DirectSoundCreate8(LPCGUID pcGuidDevice, LPDIRECTSOUND8* ppDS8, LPUNKNOWN pUnkOuter) {
  if (!ppDS8) return DSERR_INVALIDPARAM;
  *ppDS8 = nullptr;
  if (pUnkOuter) return DSERR_NOAGGREGATION;
  HRESULT hr = platform::dsound::InjectedFailure("DirectSoundCreate8", DSERR_NODRIVER);
  if (hr != S_OK) return hr;
  // Only the default device exists.
  if (pcGuidDevice && *pcGuidDevice != GUID_NULL) return DSERR_NODRIVER;
  *ppDS8 = new platform::dsound::CDirectSound8;
  return DS_OK;
}
