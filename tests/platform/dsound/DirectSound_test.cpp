// The DirectSound subset: cursors on the manual clock, locks with two parts, the device's
// pull (copy, wrap, volume), refused descriptions and injected faults.
#include <gtest/gtest.h>
#include <dsound.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/testing/DSoundTesting.h"
#include "platform/testing/Testing.h"

namespace {

using platform::testing::SoundBackend;

// Checks the sound layer through its COM interfaces, mostly on a clock the test moves by hand, so
// cursor positions can be compared to the byte. A clock or scope object comes first in a test,
// then any injected backend or fault, and then the Sound that creates the device and buffer,
// because a setting must be in place before the call it affects. Locations are bytes in a ring:
// the tests write through Lock and Unlock, advance time or pull data as the device would, and
// compare cursors, ring content and error codes.
WAVEFORMATEX Pcm(DWORD rate, WORD channels, WORD bits) {
  WAVEFORMATEX f = {};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// The description keeps the pointer to f, so the format must outlive it, and a later change to f
// shows through it. The product is formed before the division in 32 bits: 1000 ms at 176,400 bytes
// per second gives 176,400,000 and then 176,400 bytes, while at that rate anything above about 24
// seconds would overflow. The flags include volume control, which one test clears to see SetVolume
// refused.
DSBUFFERDESC Desc(WAVEFORMATEX* f, DWORD ms) {
  DSBUFFERDESC d = {};
  d.dwSize = 36;  // the size the music player passes
  d.dwFlags = 0x180E0;
  d.dwBufferBytes = ms * f->nAvgBytesPerSec / 1000;
  d.lpwfxFormat = f;
  d.guid3DAlgorithm = GUID_NULL;
  return d;
}

// The music player's sequence: device, cooperative level, buffer, the version 8 interface.
struct Sound {
  // A constructor cannot use the ASSERT macros, since they return a value, so a failed step
  // records a failure and leaves buffer null. Tests therefore assert s.buffer before using it.
  explicit Sound(WAVEFORMATEX f = Pcm(44100, 2, 16), DWORD ms = 1000) : format(f) {
    EXPECT_EQ(DS_OK, DirectSoundCreate8(NULL, &device, NULL));
    if (!device) return;
    EXPECT_EQ(DS_OK, device->SetCooperativeLevel(NULL, DSSCL_EXCLUSIVE));
    // Points at the member format, not at the parameter, so the description stays valid for as
    // long as this object.
    DSBUFFERDESC d = Desc(&format, ms);
    size = d.dwBufferBytes;
    IDirectSoundBuffer* first = nullptr;
    EXPECT_EQ(DS_OK, device->CreateSoundBuffer(&d, &first, NULL));
    if (!first) return;
    EXPECT_EQ(DS_OK, first->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&buffer)));
    // QueryInterface added its own reference, so dropping the first one leaves buffer as the only
    // reference held here.
    first->Release();
  }
  ~Sound() {
    if (buffer) buffer->Release();
    if (device) device->Release();
  }
  // The play cursor; the write cursor must be `lead` ahead of it (the fixed lead when 0).
  DWORD Play(DWORD lead = 0) const {
    // Starting values that no cursor in these rings can have, so a call that reports success
    // without filling them in is noticed.
    DWORD p = 0xFFFFFFFF, w = 0xFFFFFFFF;
    EXPECT_EQ(DS_OK, buffer->GetCurrentPosition(&p, &w));
    // The write cursor wraps with the ring: with play at 176396 and a lead of 1764 the sum is
    // 178160, so write must be 1760 in a 176,400-byte buffer.
    EXPECT_EQ((p + (lead ? lead : platform::testing::WriteCursorLead(buffer))) % size, w);
    return p;
  }
  WAVEFORMATEX format;
  IDirectSound8* device = nullptr;
  IDirectSoundBuffer8* buffer = nullptr;
  DWORD size = 0;
};

// Must be declared before the Sound, so that the buffer is created under the manual clock and
// released before this scope ends. The clock starts at 7 seconds, not zero, so a cursor worked out
// from absolute time rather than time since Play would come out wrong.
struct ManualClock : platform::testing::Scope {
  ManualClock() {
    platform::testing::UseManualClock(true);
    platform::testing::SetClockNanos(7000000000ull);
  }
};

// 1000 ms of 44.1 kHz 16-bit stereo: 176,400 bytes, 176.4 bytes per ms, 4-byte blocks.
TEST(DirectSoundBuffer, PlayCursorFollowsTheManualClock) {
  ManualClock clock;
  Sound s;
  ASSERT_TRUE(s.buffer);
  ASSERT_EQ(SoundBackend::Clock, platform::testing::BackendOf(s.buffer));
  EXPECT_EQ(1764u, platform::testing::WriteCursorLead(s.buffer));  // 10 ms ahead
  enum Op { kAdvance, kPlay, kStop, kSetPos };
  struct Step { const char* what; Op op; uint32_t arg; DWORD play; };
  // The steps run on one buffer and build on each other, so their order matters. Time below a
  // whole block must not be lost: 250, 1 and 749 ms add up to exactly 1000 ms and land on 0, while
  // rounding down at each step would give 176396. The last step goes from 176396 by 176
  // whole-block bytes to 176572, which wraps to 172.
  const Step steps[] = {
      {"stands still before Play", kAdvance, 500, 0},
      {"Play", kPlay, 0, 0},
      {"250 ms", kAdvance, 250, 44100},
      {"1 ms more: whole blocks only", kAdvance, 1, 44276},  // 11069.1 frames
      {"to 1000 ms: wraps to the start", kAdvance, 749, 0},
      {"2250 ms in all", kAdvance, 1250, 44100},
      {"Stop", kStop, 0, 44100},
      {"stands still while stopped", kAdvance, 300, 44100},
      {"Play resumes where it stopped", kPlay, 0, 44100},
      {"100 ms", kAdvance, 100, 61740},
      {"SetCurrentPosition moves it exactly", kSetPos, 1000, 1000},
      {"10 ms from there", kAdvance, 10, 2764},
      {"a position inside a block goes to its start", kSetPos, 176399, 176396},
      {"the write cursor wraps before the play cursor", kAdvance, 0, 176396},
      {"and the play cursor follows", kAdvance, 1, 172},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    switch (st.op) {
      case kAdvance: platform::testing::AdvanceClockMs(st.arg); break;
      case kPlay: EXPECT_EQ(DS_OK, s.buffer->Play(0, 0, DSBPLAY_LOOPING)); break;
      case kStop: EXPECT_EQ(DS_OK, s.buffer->Stop()); break;
      case kSetPos: EXPECT_EQ(DS_OK, s.buffer->SetCurrentPosition(st.arg)); break;
    }
    // Play also checks the write cursor, so each step covers both cursors, including the one where
    // only the write cursor has wrapped.
    EXPECT_EQ(st.play, s.Play());
  }
  // The size itself is one past the last valid position. The refused call must leave the cursor
  // where it was.
  EXPECT_EQ(DSERR_INVALIDPARAM, s.buffer->SetCurrentPosition(s.size));
  EXPECT_EQ(172u, s.Play());
}

TEST(DirectSoundBuffer, AdvancesAtTheByteRateOfItsFormat) {
  struct FormatCase { DWORD rate; WORD channels, bits; DWORD ms, advanceMs, play, lead; };
  // The lead is 10 ms rounded down to whole blocks: 22050 Hz mono 16-bit gives 441 bytes, hence
  // 440 with 2-byte blocks. The 8-bit case passes the end twice: 10000 modulo 4000 leaves 2000.
  const FormatCase cases[] = {
      {44100, 2, 16, 1000, 100, 17640, 1764},
      {22050, 1, 16, 1000, 100, 4410, 440},  // a mono tune makes a 44,100-byte buffer
      {8000, 1, 8, 500, 1250, 2000, 80},     // 10000 bytes played in a 4000-byte ring
      {48000, 2, 16, 250, 3, 576, 1920},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.channels << " ch, " << c.bits << " bits");
    // A fresh clock and buffer for each format, so no time or position carries over from the case
    // before.
    ManualClock clock;
    Sound s(Pcm(c.rate, c.channels, c.bits), c.ms);
    ASSERT_TRUE(s.buffer);
    EXPECT_EQ(c.lead, platform::testing::WriteCursorLead(s.buffer));
    ASSERT_EQ(DS_OK, s.buffer->Play(0, 0, DSBPLAY_LOOPING));
    platform::testing::AdvanceClockMs(c.advanceMs);
    EXPECT_EQ(c.play, s.Play());
  }
}

// Without the looping flag the buffer stops by itself. At 999 ms it has played 44055.9 frames, so
// the cursor is at 44055 * 4 = 176220; one more millisecond reaches the end, which resets the
// cursor to 0 and clears the playing state. The last 100 ms tell this from a loop, which would
// have moved on to 17640.
TEST(DirectSoundBuffer, OneShotPlayStopsAtTheEnd) {
  ManualClock clock;
  Sound s;
  ASSERT_TRUE(s.buffer);
  ASSERT_EQ(DS_OK, s.buffer->Play(0, 0, 0));
  platform::testing::AdvanceClockMs(999);
  EXPECT_EQ(176220u, s.Play());
  EXPECT_TRUE(platform::testing::IsPlaying(s.buffer));
  platform::testing::AdvanceClockMs(1);
  EXPECT_EQ(0u, s.Play());
  EXPECT_FALSE(platform::testing::IsPlaying(s.buffer));
  platform::testing::AdvanceClockMs(100);
  EXPECT_EQ(0u, s.Play());
}

TEST(DirectSoundBuffer, LockReturnsTwoPartsWhenTheRegionWraps) {
  ManualClock clock;
  Sound s;
  ASSERT_TRUE(s.buffer);
  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  // Starts 100 bytes before the end, so 100 bytes fit in the first part and the other 200 continue
  // from the start of the ring.
  ASSERT_EQ(DS_OK, s.buffer->Lock(s.size - 100, 300, &p1, &n1, &p2, &n2, 0));
  ASSERT_EQ(100u, n1);
  ASSERT_EQ(200u, n2);
  ASSERT_TRUE(p1 && p2);
  std::memset(p1, 0xAB, n1);
  std::memset(p2, 0xCD, n2);
  ASSERT_EQ(DS_OK, s.buffer->Unlock(p1, n1, p2, n2));
  const std::vector<uint8_t> ring = platform::testing::RingContent(s.buffer);
  ASSERT_EQ(s.size, ring.size());
  // Everything outside the two parts must still be zero, which also checks that a new buffer
  // starts out silent.
  std::vector<uint8_t> expected(s.size, 0);
  std::memset(expected.data(), 0xCD, 200);
  std::memset(expected.data() + s.size - 100, 0xAB, 100);
  EXPECT_TRUE(ring == expected);

  // From the write cursor: 10 ms ahead of a play cursor near the end lands after the wrap.
  ASSERT_EQ(DS_OK, s.buffer->SetCurrentPosition(s.size - 4));
  // Play is at 176396, so the write cursor is at 1760 and the 1000 bytes fit in one piece: the
  // second pointer must be null and its length 0. The bytes at 1760 and 1759 then show exactly
  // where the region began.
  ASSERT_EQ(DS_OK, s.buffer->Lock(0, 1000, &p1, &n1, &p2, &n2, DSBLOCK_FROMWRITECURSOR));
  EXPECT_EQ(1000u, n1);
  EXPECT_EQ(nullptr, p2);
  EXPECT_EQ(0u, n2);
  std::memset(p1, 0x11, n1);
  ASSERT_EQ(DS_OK, s.buffer->Unlock(p1, n1, p2, n2));
  EXPECT_EQ(0x11, platform::testing::RingContent(s.buffer)[1760]);
  EXPECT_EQ(0x00, platform::testing::RingContent(s.buffer)[1759]);

  // The entire-buffer flag overrides the byte count of 0, which is refused without it below. The
  // offset still decides the split: 175,900 bytes up to the end and 500 from the start.
  ASSERT_EQ(DS_OK, s.buffer->Lock(500, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER));
  EXPECT_EQ(s.size - 500, n1);
  EXPECT_EQ(500u, n2);
  ASSERT_EQ(DS_OK, s.buffer->Unlock(p1, n1, p2, n2));

  struct BadLock { const char* what; DWORD offset, bytes; };
  const BadLock bad[] = {
      {"offset at the end", s.size, 4}, {"more than the buffer", 0, s.size + 4}, {"nothing", 0, 0}};
  for (const BadLock& c : bad) {
    SCOPED_TRACE(c.what);
    // Non-null markers, so the checks below prove that a refused Lock clears both pointers.
    p1 = p2 = reinterpret_cast<void*>(1);
    EXPECT_EQ(DSERR_INVALIDPARAM, s.buffer->Lock(c.offset, c.bytes, &p1, &n1, &p2, &n2, 0));
    EXPECT_EQ(nullptr, p1);
    EXPECT_EQ(nullptr, p2);
  }
  // Memory that did not come from Lock must be refused by Unlock.
  uint8_t foreign[16];
  EXPECT_EQ(DSERR_INVALIDPARAM, s.buffer->Unlock(foreign, sizeof(foreign), nullptr, 0));
}

// What the SDL callback does, driven by hand: copy from the cursor, wrap, apply the volume;
// the play cursor then moves through the block taken at the clock's pace.
TEST(DirectSoundBuffer, DevicePullCopiesWrapsAndAppliesVolume) {
  ManualClock clock;
  // Set before the Sound exists, because the buffer gets its backend when it is created.
  platform::testing::Inject("dsound.backend", "pull");
  Sound s(Pcm(44100, 2, 16), 100);  // 17,640 bytes
  ASSERT_TRUE(s.buffer);
  ASSERT_EQ(SoundBackend::Pull, platform::testing::BackendOf(s.buffer));
  void *p1, *p2;
  DWORD n1, n2;
  ASSERT_EQ(DS_OK, s.buffer->Lock(0, s.size, &p1, &n1, &p2, &n2, 0));
  std::vector<int16_t> ramp(s.size / 2);
  // The 8820 samples run from -20000 to 6457, so they fit 16 bits and no two are equal; a copy
  // from the wrong offset cannot match by chance.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i * 3 - 20000);
  std::memcpy(p1, ramp.data(), n1);
  ASSERT_EQ(DS_OK, s.buffer->Unlock(p1, n1, p2, n2));
  const std::vector<uint8_t> ring = platform::testing::RingContent(s.buffer);

  EXPECT_EQ(std::vector<uint8_t>(64, 0), platform::testing::PullAsDevice(s.buffer, 64));  // stopped: silence
  EXPECT_EQ(0u, s.Play());
  ASSERT_EQ(DS_OK, s.buffer->Play(0, 0, DSBPLAY_LOOPING));
  std::vector<uint8_t> got = platform::testing::PullAsDevice(s.buffer, 17000);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), ring.begin()));
  // The pull takes data but no time passes, so play stays at 0. The write cursor stands at 17000,
  // the end of the block taken, instead of the usual 1764 ahead.
  EXPECT_EQ(0u, s.Play(17000));  // the write cursor stays beyond what the device took
  platform::testing::AdvanceClockMs(50);
  EXPECT_EQ(8820u, s.Play(17000 - 8820));
  platform::testing::AdvanceClockMs(100);
  // 150 ms would be 26460 bytes, but play stops at the 17000 the device has taken, and the write
  // cursor falls back to the fixed lead.
  EXPECT_EQ(17000u, s.Play());  // not past the block taken
  got = platform::testing::PullAsDevice(s.buffer, 1000);
  // From 17000 only 640 bytes remain before the end at 17640, so the other 360 come from the start
  // of the ring.
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 640, ring.begin() + 17000));
  EXPECT_TRUE(std::equal(got.begin() + 640, got.end(), ring.begin()));
  platform::testing::AdvanceClockMs(10);
  // 10 ms is worth 1764 bytes but only 1000 were taken, so play halts at 360 and further time does
  // not move it.
  EXPECT_EQ(360u, s.Play());
  platform::testing::AdvanceClockMs(50);
  EXPECT_EQ(360u, s.Play());

  struct VolumeCase { LONG volume; HRESULT hr; int16_t from, to; };
  // Volumes are in hundredths of a decibel: -2000 is a factor of 0.1, turning 1000 into 100, and
  // -10000 is silence. The order matters, since the refused -10001 must leave the silence of the
  // case before in force.
  const VolumeCase volumes[] = {
      {-2000, DS_OK, 1000, 100},  // -20 dB
      {-10000, DS_OK, 1000, 0},
      {-10001, DSERR_INVALIDPARAM, 1000, 0},
      {0, DS_OK, 1000, 1000},
  };
  for (const VolumeCase& v : volumes) {
    SCOPED_TRACE(v.volume);
    EXPECT_EQ(v.hr, s.buffer->SetVolume(v.volume));
    // Rewinds so that the next pull reads the sample written at byte 0.
    ASSERT_EQ(DS_OK, s.buffer->SetCurrentPosition(0));
    ASSERT_EQ(DS_OK, s.buffer->Lock(0, 2, &p1, &n1, &p2, &n2, 0));
    std::memcpy(p1, &v.from, 2);
    ASSERT_EQ(DS_OK, s.buffer->Unlock(p1, n1, p2, n2));
    got = platform::testing::PullAsDevice(s.buffer, 2);
    int16_t out;
    std::memcpy(&out, got.data(), 2);
    EXPECT_EQ(v.to, out);
  }
}

TEST(DirectSound, RefusesWhatItCannotPlay) {
  ManualClock clock;
  IDirectSound8* ds = nullptr;
  ASSERT_EQ(DS_OK, DirectSoundCreate8(NULL, &ds, NULL));
  EXPECT_EQ(DSERR_INVALIDPARAM, ds->SetCooperativeLevel(NULL, 9));
  // Each change spoils one aspect of a description that is otherwise accepted, so the error code
  // can be tied to that aspect. The lambdas capture nothing and so convert to plain function
  // pointers.
  struct DescCase { const char* what; HRESULT expected; void (*change)(DSBUFFERDESC*, WAVEFORMATEX*); };
  const DescCase cases[] = {
      {"the music player's description", DS_OK, [](DSBUFFERDESC*, WAVEFORMATEX*) {}},
      {"native size", DS_OK, [](DSBUFFERDESC* d, WAVEFORMATEX*) { d->dwSize = sizeof(DSBUFFERDESC); }},
      {"unknown size", DSERR_INVALIDPARAM, [](DSBUFFERDESC* d, WAVEFORMATEX*) { d->dwSize = 12; }},
      {"primary buffer", DSERR_UNSUPPORTED, [](DSBUFFERDESC* d, WAVEFORMATEX*) { d->dwFlags |= DSBCAPS_PRIMARYBUFFER; }},
      {"3D control", DSERR_CONTROLUNAVAIL, [](DSBUFFERDESC* d, WAVEFORMATEX*) { d->dwFlags |= DSBCAPS_CTRL3D; }},
      {"no bytes", DSERR_INVALIDPARAM, [](DSBUFFERDESC* d, WAVEFORMATEX*) { d->dwBufferBytes = 0; }},
      {"too many bytes", DSERR_INVALIDPARAM, [](DSBUFFERDESC* d, WAVEFORMATEX*) { d->dwBufferBytes = DSBSIZE_MAX + 1; }},
      {"no format", DSERR_INVALIDPARAM, [](DSBUFFERDESC* d, WAVEFORMATEX*) { d->lpwfxFormat = nullptr; }},
      {"float samples", DSERR_BADFORMAT, [](DSBUFFERDESC*, WAVEFORMATEX* f) { f->wFormatTag = 3; }},
      {"24 bits", DSERR_BADFORMAT, [](DSBUFFERDESC*, WAVEFORMATEX* f) { *f = Pcm(44100, 2, 24); }},
      {"six channels", DSERR_BADFORMAT, [](DSBUFFERDESC*, WAVEFORMATEX* f) { *f = Pcm(44100, 6, 16); }},
      {"wrong block align", DSERR_BADFORMAT, [](DSBUFFERDESC*, WAVEFORMATEX* f) { f->nBlockAlign = 2; }},
      {"rate below 100 Hz", DSERR_BADFORMAT, [](DSBUFFERDESC*, WAVEFORMATEX* f) { *f = Pcm(50, 2, 16); }},
  };
  for (const DescCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilt for each case, so one change cannot leak into the next. Since d points at f, a
    // change to f reaches CreateSoundBuffer too, while the byte count stays the one computed from
    // the valid format.
    WAVEFORMATEX f = Pcm(44100, 2, 16);
    DSBUFFERDESC d = Desc(&f, 1000);
    c.change(&d, &f);
    // A non-null marker: a refused call must reset it to null, which the comparison below checks
    // in both directions.
    IDirectSoundBuffer* b = reinterpret_cast<IDirectSoundBuffer*>(1);
    EXPECT_EQ(c.expected, ds->CreateSoundBuffer(&d, &b, NULL));
    EXPECT_EQ(c.expected == DS_OK, b != nullptr);
    if (b) b->Release();
  }
  WAVEFORMATEX f = Pcm(44100, 2, 16);
  DSBUFFERDESC d = Desc(&f, 1000);
  IDirectSoundBuffer* b = nullptr;
  // A non-null outer object asks for COM aggregation, which is refused even though the description
  // is valid.
  EXPECT_EQ(DSERR_NOAGGREGATION, ds->CreateSoundBuffer(&d, &b, reinterpret_cast<LPUNKNOWN>(ds)));
  d.dwFlags &= ~DSBCAPS_CTRLVOLUME;
  ASSERT_EQ(DS_OK, ds->CreateSoundBuffer(&d, &b, NULL));
  // -100 is within the volume range, so the refusal comes from the missing control flag alone.
  EXPECT_EQ(DSERR_CONTROLUNAVAIL, b->SetVolume(-100));
  EXPECT_EQ(DSERR_INVALIDPARAM, b->Play(1, 0, DSBPLAY_LOOPING));
  b->Release();
  ds->Release();
  // Also shows that none of the refused creations left a buffer alive.
  EXPECT_EQ(0, platform::testing::LiveSoundBuffers());
}

// FailNext arms a fault for one call by name. A nonzero last argument is the code returned; with 0
// the call gives a failure of its own, such as DSERR_GENERIC or DSERR_OUTOFMEMORY. Output pointers
// start as non-null markers where the failed call must clear them.
TEST(DirectSound, InjectedFaultsFailTheirCall) {
  ManualClock clock;
  {
    platform::testing::FailNext("DirectSoundCreate8", 1, static_cast<uint32_t>(DSERR_NODRIVER));
    IDirectSound8* ds = reinterpret_cast<IDirectSound8*>(1);
    EXPECT_EQ(DSERR_NODRIVER, DirectSoundCreate8(NULL, &ds, NULL));
    EXPECT_EQ(nullptr, ds);
  }
  Sound s;  // each fault was used up by its one call
  ASSERT_TRUE(s.buffer);
  platform::testing::FailNext("IDirectSound8::SetCooperativeLevel", 1, 0);
  EXPECT_EQ(DSERR_GENERIC, s.device->SetCooperativeLevel(NULL, DSSCL_EXCLUSIVE));

  WAVEFORMATEX f = Pcm(44100, 2, 16);
  DSBUFFERDESC d = Desc(&f, 1000);
  IDirectSoundBuffer* b = reinterpret_cast<IDirectSoundBuffer*>(1);
  platform::testing::FailNext("IDirectSound8::CreateSoundBuffer", 1, 0);
  EXPECT_EQ(DSERR_OUTOFMEMORY, s.device->CreateSoundBuffer(&d, &b, NULL));
  EXPECT_EQ(nullptr, b);

  IDirectSoundBuffer8* b8 = reinterpret_cast<IDirectSoundBuffer8*>(1);
  platform::testing::FailNext("IDirectSoundBuffer::QueryInterface", 1, 0);
  EXPECT_EQ(E_NOINTERFACE, s.buffer->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&b8)));
  EXPECT_EQ(nullptr, b8);

  platform::testing::FailNext("IDirectSoundBuffer8::GetCurrentPosition", 1, static_cast<uint32_t>(DSERR_BUFFERLOST));
  // Unlike the creating calls, a failed GetCurrentPosition must leave its outputs untouched; the
  // same call then succeeds because the fault is spent.
  DWORD play = 123, write = 456;
  EXPECT_EQ(DSERR_BUFFERLOST, s.buffer->GetCurrentPosition(&play, &write));
  EXPECT_EQ(123u, play);
  EXPECT_EQ(456u, write);
  EXPECT_EQ(DS_OK, s.buffer->GetCurrentPosition(&play, &write));

  platform::testing::FailNext("IDirectSoundBuffer8::Lock", 1, 0);
  void *p1, *p2;
  DWORD n1, n2;
  EXPECT_EQ(DSERR_INVALIDCALL, s.buffer->Lock(0, 4, &p1, &n1, &p2, &n2, 0));
  EXPECT_EQ(DS_OK, s.buffer->Lock(0, 4, &p1, &n1, &p2, &n2, 0));
  EXPECT_EQ(DS_OK, s.buffer->Unlock(p1, n1, p2, n2));
}

// Opens and closes a real SDL device (the dummy driver) without waiting for it: the lock
// between Lock and Unlock and the close with the callback running must not hang or crash.
TEST(DirectSound, DeviceBackendOpensAndCloses) {
  platform::testing::Scope scope;
  // The last argument 0 keeps a driver that the environment already names.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  platform::testing::Inject("dsound.backend", "device");
  {
    Sound s;
    ASSERT_TRUE(s.buffer);
    const SoundBackend backend = platform::testing::BackendOf(s.buffer);
    // The clock is accepted as well, so the test passes where no device can be opened.
    EXPECT_TRUE(backend == SoundBackend::Device || backend == SoundBackend::Clock);
    ASSERT_EQ(DS_OK, s.buffer->Play(0, 0, DSBPLAY_LOOPING));
    void *p1, *p2;
    DWORD n1, n2;
    ASSERT_EQ(DS_OK, s.buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_FROMWRITECURSOR | DSBLOCK_ENTIREBUFFER));
    std::memset(p1, 0, n1);
    // Starting at the write cursor, the full ring normally wraps into two parts; a start at 0
    // would leave p2 null.
    if (p2) std::memset(p2, 0, n2);
    ASSERT_EQ(DS_OK, s.buffer->Unlock(p1, n1, p2, n2));
    DWORD play = 0, write = 0;
    EXPECT_EQ(DS_OK, s.buffer->GetCurrentPosition(&play, &write));
    // The clock is not manual here, so only the range of the cursor can be checked, not an exact
    // position.
    EXPECT_LT(play, s.size);
    EXPECT_EQ(DS_OK, s.buffer->Stop());
  }
  EXPECT_EQ(0, platform::testing::LiveSoundBuffers());
}

}  // namespace

namespace {

// Restores an environment variable when it goes.
struct SavedEnv {
  // The members are initialised in declaration order, so had is known before value reads the
  // variable, and the copy is taken before unsetenv. The name pointer is kept as it is and must
  // outlive the object.
  explicit SavedEnv(const char* n) : name(n), had(std::getenv(n) != nullptr), value(had ? std::getenv(n) : "") {
    unsetenv(n);
  }
  ~SavedEnv() {
    // An unset variable differs from an empty one, so it is removed again rather than set to an
    // empty string.
    if (had)
      setenv(name, value.c_str(), 1);
    else
      unsetenv(name);
  }
  const char* name;
  bool had;
  std::string value;
};

// The size must be filled in before the call; a wrong one is refused, as the last test shows.
DWORD CapsFlags(IDirectSound8* device) {
  DSCAPS caps = {};
  caps.dwSize = sizeof(caps);
  EXPECT_EQ(DS_OK, device->GetCaps(&caps));
  return caps.dwFlags;
}

}  // namespace

// Where no sound output can exist, no driver is asked (their probing would print), the
// buffers play on the clock, and the device says it is emulated.
TEST(DirectSound, WithoutSoundOutputNothingIsProbedAndBuffersPlayOnTheClock) {
  platform::testing::Scope scope;
  SavedEnv driver("SDL_AUDIODRIVER"), pulse("PULSE_SERVER"), pipewire("PIPEWIRE_REMOTE"),
      runtime("XDG_RUNTIME_DIR");
  // A writable array, because mkdtemp replaces the X characters in place; only then is the name
  // final and ready to inject.
  char root[] = "/tmp/mv-sound-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(root));
  platform::testing::Inject("dsound.root", root);
  char log[] = "/tmp/mv-sound-err-XXXXXX";
  const int logFd = mkstemp(log);
  ASSERT_GE(logFd, 0);
  // Flushed before the switch, so text buffered earlier does not end up in the log. Replacing
  // descriptor 2 itself also catches libraries that write to it without going through stderr.
  std::fflush(stderr);
  const int savedErr = dup(2);
  dup2(logFd, 2);
  {
    // The inner block releases the buffer and device while output is still captured, so messages
    // printed on closing count too.
    Sound s;
    ASSERT_TRUE(s.buffer);
    EXPECT_EQ(SoundBackend::Clock, platform::testing::BackendOf(s.buffer));
    EXPECT_TRUE(CapsFlags(s.device) & DSCAPS_EMULDRIVER);
    EXPECT_EQ(DS_OK, s.buffer->Play(0, 0, DSBPLAY_LOOPING));
  }
  // Pushes buffered text into the log before the real standard error comes back; otherwise it
  // would escape the check.
  std::fflush(stderr);
  dup2(savedErr, 2);
  close(savedErr);
  // Seeking to the end returns the size of the log, so 0 means nothing was written.
  EXPECT_EQ(0, lseek(logFd, 0, SEEK_END)) << "the sound layer wrote to standard error";
  close(logFd);
  unlink(log);
  rmdir(root);
}

// Buffers on a device (here the tests' stand-in) are not emulated; on the clock they are.
TEST(DirectSound, CapsSayWhetherASoundDevicePlays) {
  platform::testing::Scope scope;
  for (const char* backend : {"pull", "clock"}) {
    SCOPED_TRACE(backend);
    platform::testing::Inject("dsound.backend", backend);
    Sound s;
    ASSERT_TRUE(s.device);
    // Both sides are reduced to bool, so the flag must be set for the clock and clear for the pull
    // backend.
    EXPECT_EQ(std::string(backend) == "clock", (CapsFlags(s.device) & DSCAPS_EMULDRIVER) != 0);
    DSCAPS wrong = {};
    wrong.dwSize = 20;
    EXPECT_EQ(DSERR_INVALIDPARAM, s.device->GetCaps(&wrong));
  }
}
