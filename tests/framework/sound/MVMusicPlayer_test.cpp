// The music player: result codes, the clock before and after play, seek and stop on the
// manual clock, the decoded PCM in the buffer, the end of the tune, other formats, failures
// and the mended faults (failed position reads, unloading, rates above 65535 Hz).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "framework/io/MVStreamDispatcher.h"
#include "framework/sound/MVMusicPlayer.h"
#include "framework/sound/MVMusicPlayerInternal.h"
#include <vorbis/vorbisfile.h>
#include "platform/testing/DSoundTesting.h"
#include "platform/testing/Testing.h"
#include "tests/support/OggTone.h"
#include "tests/support/RarStoredWriter.h"
#include "tests/support/ThrownText.h"

namespace {

using Morvek::Data::Exceptions::CMVException;
using Morvek::DemoSys::CMVStreamDispatcher;
using Morvek::Sound::CMVMusicPlayer;

const std::string& StereoTone() {
  static const std::string tone = testsupport::MakeOggTone(44100, 2, 2.0);
  return tone;
}

class MusicPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::UseManualClock(true);
    platform::testing::Inject("dsound.backend", "clock");
  }
  void TearDown() override {
    CMVMusicPlayer& player = CMVMusicPlayer::GetInstance();
    if (player.m_bInitialised) {
      player.ShutDown();
    } else {
      MVMusicShutDown();
    }
    CMVStreamDispatcher::GetInstance().Init(nullptr, 1, 0);
  }

  static int Ms() { return MVMusicValuesToMs(MVMusicGetPosition()); }

  // Waits (on the real clock, without sleeping) until the streaming thread has done `passes`.
  static void WaitForPasses(long passes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (MVMusicThreadPasses() < passes && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_GE(MVMusicThreadPasses(), passes) << "the streaming thread did not get on";
  }
  // Play, then wait until the thread has seeked and started the buffer.
  static void PlayAndWait() {
    const long passes = MVMusicThreadPasses();
    ASSERT_EQ(0, MVMusicPlay());
    WaitForPasses(passes + 1);
  }
  // One period of the streaming thread on the manual clock.
  static void Period() {
    const long passes = MVMusicThreadPasses();
    platform::testing::AdvanceClockMs(250);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (MVMusicThreadPasses() <= passes && std::chrono::steady_clock::now() < deadline) {
      MVMusicWakeThread();
      std::this_thread::yield();
    }
    ASSERT_GT(MVMusicThreadPasses(), passes) << "the streaming thread did not get on";
  }

  static std::vector<uint8_t> Ring() { return platform::testing::RingContent(MVMusicGetBuffer()); }
  static size_t Lead() { return platform::testing::WriteCursorLead(MVMusicGetBuffer()); }

  // The ring's bytes from `offset` on (wrapping) equal `expected`.
  static void ExpectRing(size_t offset, const std::string& expected) {
    const std::vector<uint8_t> ring = Ring();
    ASSERT_FALSE(ring.empty());
    size_t mismatches = 0, first = 0;
    for (size_t i = 0; i < expected.size(); ++i)
      if (ring[(offset + i) % ring.size()] != static_cast<uint8_t>(expected[i]) && mismatches++ == 0) first = i;
    EXPECT_EQ(0u, mismatches) << "first at " << first << " of " << expected.size();
  }

  platform::testing::Scope m_Scope;
};

TEST_F(MusicPlayer, ResultCodes) {
  EXPECT_EQ(1, MVMusicPlay());
  EXPECT_EQ(1, MVMusicStop());
  EXPECT_EQ(1, MVMusicShutDown());
  ASSERT_EQ(0, MVMusicInit(nullptr));
  EXPECT_EQ(4, MVMusicInit(nullptr));
  EXPECT_EQ(5, MVMusicStop());
  PlayAndWait();
  EXPECT_EQ(2, MVMusicPlay());
  EXPECT_EQ(0, MVMusicStop());
  EXPECT_EQ(5, MVMusicStop());
  EXPECT_EQ(0, MVMusicShutDown());
  EXPECT_EQ(1, MVMusicShutDown());
  EXPECT_EQ(nullptr, MVMusicGetBuffer());
}

TEST_F(MusicPlayer, InitMakesTheStandardBufferAndNamedObjects) {
  ASSERT_EQ(0, MVMusicInit(nullptr));
  const WAVEFORMATEX f = MVMusicGetFormat();
  EXPECT_EQ(WAVE_FORMAT_PCM, f.wFormatTag);
  EXPECT_EQ(44100u, f.nSamplesPerSec);
  EXPECT_EQ(2, f.nChannels);
  EXPECT_EQ(16, f.wBitsPerSample);
  EXPECT_EQ(4, f.nBlockAlign);
  EXPECT_EQ(176400u, f.nAvgBytesPerSec);
  EXPECT_EQ(176400u, Ring().size());
  // Before the first Play the clock reads minus the buffer's duration.
  EXPECT_EQ(-88200, MVMusicGetPosition());
  EXPECT_EQ(-1000, Ms());

  HANDLE hEvent = OpenEventA(0x1F0003, FALSE, "WIBEX_player_event");
  ASSERT_NE(nullptr, hEvent);
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(hEvent, 0));  // created signalled
  CloseHandle(hEvent);
  HANDLE hMutex = OpenMutexA(0x1F0001, FALSE, "WIBEX_Mutex");
  ASSERT_NE(nullptr, hMutex);
  CloseHandle(hMutex);
}

TEST_F(MusicPlayer, InitFailuresAreCodesAndFrontEndTexts) {
  const char* kFaults[] = {"DirectSoundCreate8", "IDirectSound8::SetCooperativeLevel", "CreateMutexA", "CreateEventA",
                           "IDirectSound8::CreateSoundBuffer", "IDirectSoundBuffer::QueryInterface"};
  for (const char* fault : kFaults) {
    SCOPED_TRACE(fault);
    platform::testing::FailNext(fault, 1, 0);
    EXPECT_EQ(-1, MVMusicInit(nullptr));
    platform::testing::ClearFaults();
    // Nothing is left half made: the next Init succeeds.
    EXPECT_EQ(0, MVMusicInit(nullptr));
    EXPECT_EQ(0, MVMusicShutDown());
  }
  platform::testing::FailNext("DirectSoundCreate8", 1, 0);
  CMVMusicPlayer& player = CMVMusicPlayer::GetInstance();
  EXPECT_EQ("Init failed: Error 0xffffffff", testsupport::ThrownText([&] { player.Init(nullptr); }));
  EXPECT_EQ(-1, player.m_iLastResult);
  EXPECT_FALSE(player.m_bInitialised);
}

namespace {
// The debug channel's text while a test has it.
std::string g_CDebugText;
class CDebugSink : public Morvek::IO::CMVOStream<char> {
 public:
  void Close() override {}
  int Write(const char* pData, int iCount) override {
    g_CDebugText.append(pData, static_cast<size_t>(iCount));
    return iCount;
  }
};
Morvek::Common::CMVSmartPtr<Morvek::IO::IMVOStream<char>> DebugSink() {
  return Morvek::Common::CMVSmartPtr<Morvek::IO::IMVOStream<char>>(new CDebugSink());
}
}  // namespace

// "-dbg" finds the tune's rate and length in the debug channel, numbers and all.
TEST_F(MusicPlayer, OpeningATuneWritesItsRateAndLengthToTheDebugChannel) {
  Morvek::IO::CMVLog& CLog = Morvek::IO::CMVLog::GetInstance();
  g_CDebugText.clear();
  const Morvek::IO::MVLogStreamFactory pfnPrevious = CLog.SetDebugFactory(&DebugSink, true);
  ASSERT_EQ(0, MVMusicInit(nullptr));
  const int iOpened = MVMusicOpen("tune.ogg", StereoTone().data(), static_cast<int>(StereoTone().size()));
  CLog.SetDebugFactory(pfnPrevious, true);
  ASSERT_EQ(0, iOpened);
  EXPECT_NE(std::string::npos, g_CDebugText.find("Bitstream is 2 channel, 44100Hz\r\n")) << g_CDebugText;
  EXPECT_NE(std::string::npos, g_CDebugText.find("Decoded length: 88200 samples\r\n")) << g_CDebugText;
}

TEST_F(MusicPlayer, StreamsTheDecodedTuneAndRefillsEachPeriod) {
  const std::string pcm = testsupport::DecodeOgg(StereoTone());
  ASSERT_EQ(2u * 44100 * 4, pcm.size());
  ASSERT_EQ(0, MVMusicInit(nullptr));
  ASSERT_EQ(0, MVMusicOpen("tune.ogg", StereoTone().data(), static_cast<int>(StereoTone().size())));
  PlayAndWait();
  EXPECT_TRUE(platform::testing::IsPlaying(MVMusicGetBuffer()));
  EXPECT_TRUE(platform::testing::IsLooping(MVMusicGetBuffer()));
  EXPECT_EQ(0, Ms());
  // The first fill starts at the write cursor and runs round to the play cursor.
  const size_t size = 176400, lead = Lead();
  ExpectRing(lead, pcm.substr(0, size - lead));
  size_t streamed = size - lead;
  for (int period = 1; period <= 4; ++period) {
    SCOPED_TRACE(period);
    Period();
    EXPECT_EQ(250 * period, Ms());
    // What was played is refilled with what follows in the tune.
    ExpectRing(lead + (period - 1) * 44100u, pcm.substr(streamed, 44100));
    streamed += 44100;
  }
}

TEST_F(MusicPlayer, EndOfTuneIsSilenceAndTheClockRuns) {
  const std::string tone = testsupport::MakeOggTone(44100, 2, 0.5);
  const std::string pcm = testsupport::DecodeOgg(tone);
  ASSERT_EQ(88200u, pcm.size());
  ASSERT_EQ(0, MVMusicInit(nullptr));
  ASSERT_EQ(0, MVMusicOpen("short.ogg", tone.data(), static_cast<int>(tone.size())));
  PlayAndWait();
  const size_t lead = Lead();
  ExpectRing(lead, pcm);
  ExpectRing(lead + pcm.size(), std::string(176400 - lead - pcm.size(), '\0'));
  for (int period = 1; period <= 6; ++period) Period();
  EXPECT_EQ(1500, Ms());
  ExpectRing(0, std::string(176400, '\0'));
}

TEST_F(MusicPlayer, SetPosReadsExactlyAndPlaysFromThere) {
  const std::string pcm = testsupport::DecodeOgg(StereoTone());
  const std::vector<uint8_t> rar = testsupport::RarStoredWriter().Add("music\\Tune.ogg", StereoTone()).Build();
  CMVStreamDispatcher::GetInstance().Init(reinterpret_cast<const char*>(rar.data()), 2, static_cast<int>(rar.size()));
  CMVMusicPlayer& player = CMVMusicPlayer::GetInstance();
  player.Load("MUSIC/tune.ogg");
  EXPECT_TRUE(player.m_bInitialised);
  EXPECT_EQ(0, player.m_iLastResult);
  EXPECT_EQ(-1000, Ms());
  PlayAndWait();
  Period();
  EXPECT_EQ(250, Ms());

  const DWORD lead = static_cast<DWORD>(Lead());
  DWORD play = 0;
  ASSERT_EQ(S_OK, MVMusicGetBuffer()->GetCurrentPosition(&play, nullptr));
  player.SetPos(1500);
  EXPECT_EQ(1500, Ms());
  EXPECT_EQ(MulDiv(1500, 88200, 1000), MVMusicGetPosition());
  // The new data starts at the old write cursor, where playback now continues.
  const size_t from = 1500u * 176400 / 1000;
  ExpectRing(play + lead, pcm.substr(from, 176400 - lead));
  Period();
  EXPECT_EQ(1750, Ms());
  const std::vector<std::string> debug = platform::testing::Records("OutputDebugString");
  ASSERT_FALSE(debug.empty());
  EXPECT_EQ("SetPos: 1500\r\n", debug.back());
}

TEST_F(MusicPlayer, StopHoldsTheClockAndPlayResumes) {
  ASSERT_EQ(0, MVMusicInit(nullptr));
  ASSERT_EQ(0, MVMusicOpen("tune.ogg", StereoTone().data(), static_cast<int>(StereoTone().size())));
  PlayAndWait();
  Period();
  ASSERT_EQ(0, MVMusicStop());
  EXPECT_FALSE(platform::testing::IsPlaying(MVMusicGetBuffer()));
  Period();
  Period();
  EXPECT_EQ(250, Ms());
  ASSERT_EQ(0, MVMusicPlay());
  Period();
  EXPECT_EQ(500, Ms());
}

// A stop right after the first play, before the streaming thread has started, is not undone
// by the thread's start: the clock stands where it was set.
TEST_F(MusicPlayer, StopBeforeTheThreadStartsHolds) {
  ASSERT_EQ(0, MVMusicInit(nullptr));
  ASSERT_EQ(0, MVMusicOpen("tune.ogg", StereoTone().data(), static_cast<int>(StereoTone().size())));
  const long passes = MVMusicThreadPasses();
  ASSERT_EQ(0, MVMusicPlay());
  ASSERT_EQ(0, MVMusicStop());
  WaitForPasses(passes + 1);
  ASSERT_EQ(0, MVMusicSetPosition(1000));
  EXPECT_FALSE(platform::testing::IsPlaying(MVMusicGetBuffer()));
  Period();
  EXPECT_EQ(1000, Ms());
}

// The decoder's reads and the bytes they gave, for the tests that count decoding.
long g_lDecoded = 0;
int g_iCountedReads = 0;
long CountingRead(void* pDecoder, char* pBuffer, int iLength, int* piBitstream) {
  const long lRead = ov_read(static_cast<OggVorbis_File*>(pDecoder), pBuffer, iLength, 0, 2, 1, piBitstream);
  ++g_iCountedReads;
  if (lRead > 0) g_lDecoded += lRead;
  return lRead;
}

// A capture stops the tune and sets the position every frame, reading each frame's sound
// through MVMusicFillPCMAt: the positions decode nothing while the buffer stands, the frames'
// sound is read straight on, and the next Play still starts from the last position.
TEST_F(MusicPlayer, PositionsSetWhileStoppedDecodeOnlyWhatIsPlayed) {
  const std::string pcm = testsupport::DecodeOgg(StereoTone());
  ASSERT_EQ(0, MVMusicInit(nullptr));
  ASSERT_EQ(0, MVMusicOpen("tune.ogg", StereoTone().data(), static_cast<int>(StereoTone().size())));
  PlayAndWait();
  ASSERT_EQ(0, MVMusicStop());
  g_lDecoded = 0;
  g_iCountedReads = 0;
  MVMusicSetDecodeRead(CountingRead);
  std::string captured;
  for (unsigned frame = 0; frame < 60; ++frame) {
    ASSERT_EQ(0, MVMusicSetPosition(static_cast<int>(frame * 1000 / 60)));
    EXPECT_EQ(static_cast<int>(frame * 1000 / 60), Ms());
    const unsigned first = frame * 44100 / 60, end = (frame + 1) * 44100 / 60;
    std::string part((end - first) * 4, '\x55');
    MVMusicFillPCMAt(first, &part[0], static_cast<int>((end - first) * 2));
    captured += part;
  }
  EXPECT_EQ(pcm.substr(0, captured.size()), captured);
  // One second of sound, decoded once (a chunk of 4096 bytes at most beyond it).
  EXPECT_LE(g_lDecoded, static_cast<long>(captured.size()) + 4096);
  ASSERT_EQ(0, MVMusicSetPosition(500));
  EXPECT_LE(g_lDecoded, static_cast<long>(captured.size()) + 4096);
  DWORD play = 0;
  ASSERT_EQ(S_OK, MVMusicGetBuffer()->GetCurrentPosition(&play, nullptr));
  const size_t from = 500u * 176400 / 1000, lead = Lead();
  ASSERT_EQ(0, MVMusicPlay());
  EXPECT_TRUE(platform::testing::IsPlaying(MVMusicGetBuffer()));
  EXPECT_EQ(500, Ms());
  ExpectRing(play, pcm.substr(from, 176400 - lead));
  Period();
  EXPECT_EQ(750, Ms());
  // The refill goes on from where the fill ended.
  ExpectRing(play, pcm.substr(from + 176400 - lead, 44100));
  MVMusicSetDecodeRead(nullptr);
}

// A tune change tells the hook first, while the old tune is still open (a capture reads the
// sound it still owes then); the fill of a position set while stopped reads the old tune from
// the old tune's bytes, so the new one opens from its own first byte.
struct TuneChanges {
  int calls = 0;
  std::string sound;  // 100 sample frames from frame 1000, read by the hook
};
void ReadOwedSound(void* context) {
  TuneChanges& changes = *static_cast<TuneChanges*>(context);
  ++changes.calls;
  changes.sound.assign(400, '\x55');
  MVMusicFillPCMAt(1000, &changes.sound[0], 200);
}

TEST_F(MusicPlayer, TuneChangesCallTheHookWhileTheOldTuneIsOpen) {
  const std::string noise = testsupport::MakeOggNoise(44100, 2, 1.0);
  const std::string pcm = testsupport::DecodeOgg(StereoTone()), noisePcm = testsupport::DecodeOgg(noise);
  ASSERT_EQ(0, MVMusicInit(nullptr));
  ASSERT_EQ(0, MVMusicOpen("tune.ogg", StereoTone().data(), static_cast<int>(StereoTone().size())));
  TuneChanges changes;
  MVMusicSetTuneChangeHook(ReadOwedSound, &changes);
  ASSERT_EQ(0, MVMusicSetPosition(500));  // stopped: its fill waits
  ASSERT_EQ(0, MVMusicOpen("noise.ogg", noise.data(), static_cast<int>(noise.size())));
  EXPECT_EQ(1, changes.calls);
  EXPECT_EQ(pcm.substr(4000, 400), changes.sound);
  std::string start(400, '\x55');
  MVMusicFillPCMAt(0, &start[0], 200);
  EXPECT_EQ(noisePcm.substr(0, 400), start);
  ASSERT_EQ(0, MVMusicClose());
  EXPECT_EQ(2, changes.calls);
  EXPECT_EQ(noisePcm.substr(4000, 400), changes.sound);
  ASSERT_EQ(0, MVMusicShutDown());
  EXPECT_EQ(3, changes.calls);
  MVMusicSetTuneChangeHook(nullptr, nullptr);
}

TEST_F(MusicPlayer, OtherFormatsRemakeTheBuffer) {
  struct Case {
    int rate, channels;
    size_t bytes;
  };
  // 96 kHz would wrap to 30464 Hz if the rate were carried in 16 bits.
  const Case kCases[] = {{22050, 1, 44100}, {96000, 2, 384000}, {48000, 1, 96000}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rate);
    const std::string tone = testsupport::MakeOggTone(c.rate, c.channels, 1.5);
    ASSERT_FALSE(tone.empty());
    ASSERT_EQ(0, MVMusicInit(nullptr));
    ASSERT_EQ(0, MVMusicOpen("tune.ogg", tone.data(), static_cast<int>(tone.size())));
    const WAVEFORMATEX f = MVMusicGetFormat();
    EXPECT_EQ(static_cast<DWORD>(c.rate), f.nSamplesPerSec);
    EXPECT_EQ(c.channels, f.nChannels);
    EXPECT_EQ(c.bytes, Ring().size());
    EXPECT_EQ(-1000, Ms());
    EXPECT_EQ(1000, MVMusicValuesToMs(c.rate * c.channels));
    PlayAndWait();
    ExpectRing(Lead(), testsupport::DecodeOgg(tone).substr(0, c.bytes - Lead()));
    Period();
    Period();
    EXPECT_EQ(500, Ms());
    EXPECT_EQ(0, MVMusicShutDown());
  }
}

TEST_F(MusicPlayer, DataThatIsNotOggIsRefused) {
  const std::string tone = StereoTone();
  const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {{"text", "this is not an Ogg Vorbis file at all"}, {"empty", ""}, {"headers cut", tone.substr(0, 40)}};
  ASSERT_EQ(0, MVMusicInit(nullptr));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(-1, MVMusicOpen("x.ogg", c.bytes.data(), static_cast<int>(c.bytes.size())));
  }
  // Nothing is left open: the buffer keeps playing silence.
  PlayAndWait();
  Period();
  EXPECT_EQ(250, Ms());
  ExpectRing(0, std::string(176400, '\0'));
  EXPECT_EQ(0, MVMusicShutDown());

  const std::vector<uint8_t> rar = testsupport::RarStoredWriter().Add("bad.ogg", kCases[0].bytes).Build();
  CMVStreamDispatcher::GetInstance().Init(reinterpret_cast<const char*>(rar.data()), 2, static_cast<int>(rar.size()));
  CMVMusicPlayer& player = CMVMusicPlayer::GetInstance();
  for (const char* name : {"bad.ogg", "missing.ogg"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ("Init failed: Error 0xffffffff file: '" + std::string(name) + "'",
              testsupport::ThrownText([&] { player.Load(name); }));
  }
}

TEST_F(MusicPlayer, TruncatedTunePlaysWhatItHasThenSilence) {
  // Cut inside the last page: the pages before it still decode.
  const std::string tone = StereoTone().substr(0, StereoTone().size() * 7 / 8);
  const std::string pcm = testsupport::DecodeOgg(tone);
  ASSERT_GT(pcm.size(), 176400u);
  ASSERT_LT(pcm.size(), testsupport::DecodeOgg(StereoTone()).size());
  ASSERT_EQ(0, MVMusicInit(nullptr));
  ASSERT_EQ(0, MVMusicOpen("cut.ogg", tone.data(), static_cast<int>(tone.size())));
  PlayAndWait();
  const size_t lead = Lead();
  const std::string stream = pcm + std::string(176400 * 2, '\0');
  ExpectRing(lead, stream.substr(0, 176400 - lead));
  for (size_t period = 1; period <= 4; ++period) {
    SCOPED_TRACE(period);
    Period();
    ExpectRing(lead + (period - 1) * 44100, stream.substr(176400 - lead + (period - 1) * 44100, 44100));
  }
  EXPECT_EQ(1000, Ms());
}

TEST_F(MusicPlayer, FillPcmHandsOutThePendingRemainderFirst) {
  const std::string pcm = testsupport::DecodeOgg(StereoTone());
  ASSERT_EQ(0, MVMusicInit(nullptr));
  ASSERT_EQ(0, MVMusicOpen("tune.ogg", StereoTone().data(), static_cast<int>(StereoTone().size())));
  // Requests smaller than one decoded chunk, and one across many chunks.
  const int kCounts[] = {10, 1, 300, 7, 20000, 3};
  std::string got;
  for (int count : kCounts) {
    std::string part(static_cast<size_t>(count) * 2, '\x55');
    MVMusicFillPCM(&part[0], count);
    got += part;
  }
  EXPECT_EQ(pcm.substr(0, got.size()), got);
}

TEST_F(MusicPlayer, DecodeErrorsAreReportedAndSkipped) {
  // A page in the middle of the tune whose checksum fails leaves a hole in the stream.
  std::string tone = testsupport::MakeOggTone(44100, 2, 6.0);
  std::vector<size_t> pages;
  for (size_t at = tone.find("OggS"); at != std::string::npos; at = tone.find("OggS", at + 1)) pages.push_back(at);
  ASSERT_GE(pages.size(), 6u);
  tone[pages[4] + 100] ^= 0x5A;
  const std::string pcm = testsupport::DecodeOgg(tone);
  ASSERT_GT(pcm.size(), 0u);
  ASSERT_LT(pcm.size(), 6u * 176400);
  ASSERT_EQ(0, MVMusicInit(nullptr));
  ASSERT_EQ(0, MVMusicOpen("hole.ogg", tone.data(), static_cast<int>(tone.size())));
  ::testing::internal::CaptureStderr();
  std::string got(pcm.size() + 4000, '\x55');
  MVMusicFillPCM(&got[0], static_cast<int>(got.size() / 2));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("Error in the stream: ret=0x")) << err;
  // Everything after the hole plays; then silence.
  EXPECT_EQ(pcm, got.substr(0, pcm.size()));
  EXPECT_EQ(std::string(4000, '\0'), got.substr(pcm.size()));
}

// libvorbisfile gives one error per hole and then decodes again, so no file makes errors
// persist; a decoder read that fails every time stands in for one.
int g_iReads = 0;
long FailingRead(void*, char*, int, int*) {
  ++g_iReads;
  return -3;  // OV_HOLE
}
long FlakyRead(void*, char* pBuffer, int iLength, int*) {
  // Fifteen errors, then one byte pair of sound, over and over.
  if (++g_iReads % 16) return -3;
  pBuffer[0] = 1;
  pBuffer[1] = 0;
  return iLength < 2 ? iLength : 2;
}

TEST_F(MusicPlayer, PersistentDecodeErrorsEndTheTune) {
  ASSERT_EQ(0, MVMusicInit(nullptr));
  ASSERT_EQ(0, MVMusicOpen("tune.ogg", StereoTone().data(), static_cast<int>(StereoTone().size())));
  g_iReads = 0;
  MVMusicSetDecodeRead(FlakyRead);
  short flaky[8] = {};
  ::testing::internal::CaptureStderr();
  MVMusicFillPCM(flaky, 8);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(8 * 16, g_iReads);
  EXPECT_EQ(1, flaky[7]);

  g_iReads = 0;
  MVMusicSetDecodeRead(FailingRead);
  ::testing::internal::CaptureStderr();
  short pcm[100];
  for (short& v : pcm) v = 7;
  MVMusicFillPCM(pcm, 100);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(16, g_iReads);
  size_t reports = 0;
  for (size_t at = err.find("Error in the stream: ret=0xfffffffd"); at != std::string::npos;
       at = err.find("Error in the stream: ret=0xfffffffd", at + 1))
    ++reports;
  EXPECT_EQ(16u, reports);
  for (short v : pcm) ASSERT_EQ(0, v);
  // The tune has ended: later fills are silence without another read.
  MVMusicFillPCM(pcm, 100);
  EXPECT_EQ(16, g_iReads);
  // The first Play seeks to 0, which tries the tune once more; the streaming thread, which
  // refills under the lock, gets on and the clock runs.
  PlayAndWait();
  EXPECT_EQ(32, g_iReads);
  Period();
  EXPECT_EQ(250, Ms());
  EXPECT_EQ(32, g_iReads);
  MVMusicSetDecodeRead(nullptr);
}

TEST_F(MusicPlayer, ShutDownAndVolume) {
  CMVMusicPlayer& player = CMVMusicPlayer::GetInstance();
  player.Init(nullptr);
  MVMusicSetVolume(-1500);
  EXPECT_EQ(-1500, platform::testing::VolumeOf(MVMusicGetBuffer()));
  ASSERT_EQ(0, MVMusicShutDown());
  EXPECT_EQ("ShutDown failed: Error 0x1", testsupport::ThrownText([&] { player.ShutDown(); }));
  EXPECT_EQ(1, player.m_iLastResult);
  player.m_bInitialised = false;
  player.Init(nullptr);
  player.ShutDown();
  EXPECT_FALSE(player.m_bInitialised);
  EXPECT_EQ(nullptr, MVMusicGetBuffer());
}

TEST_F(MusicPlayer, FailedPositionReadKeepsTheLastPosition) {
  ASSERT_EQ(0, MVMusicInit(nullptr));
  ASSERT_EQ(0, MVMusicOpen("tune.ogg", StereoTone().data(), static_cast<int>(StereoTone().size())));
  PlayAndWait();
  Period();
  ASSERT_EQ(250, Ms());
  platform::testing::AdvanceClockMs(100);  // the thread sleeps on; only the reads below run
  platform::testing::FailNext("IDirectSoundBuffer8::GetCurrentPosition", 1, 0);
  int values = 12345;
  EXPECT_FALSE(MVMusicReadPosition(&values));
  EXPECT_EQ(12345, values);
  platform::testing::FailNext("IDirectSoundBuffer8::GetCurrentPosition", 1, 0);
  EXPECT_EQ(250, Ms());
  EXPECT_EQ(350, Ms());

  // A lock abandoned by a thread that ended holding it: one failed read, not left held.
  HANDLE hThread = CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        HANDLE hMutex = OpenMutexA(0x1F0001, FALSE, "WIBEX_Mutex");
        WaitForSingleObject(hMutex, INFINITE);
        return 0;
      },
      nullptr, 0, nullptr);
  ASSERT_NE(nullptr, hThread);
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(hThread, INFINITE));
  CloseHandle(hThread);
  EXPECT_FALSE(MVMusicReadPosition(&values));
  EXPECT_EQ(350, Ms());

  platform::testing::FailNext("IDirectSoundBuffer8::GetCurrentPosition", 1, 0);
  EXPECT_EQ(3, MVMusicSetPosition(1000));
  platform::testing::FailNext("IDirectSoundBuffer8::GetCurrentPosition", 1, 0);
  EXPECT_EQ("SetPos failed: Error 0x3", testsupport::ThrownText([&] { CMVMusicPlayer::GetInstance().SetPos(1000); }));
  EXPECT_EQ(350, Ms());
}

TEST_F(MusicPlayer, UnloadClosesTheDecoderBeforeTheBytesGo) {
  const std::vector<uint8_t> rar = testsupport::RarStoredWriter().Add("tune.ogg", StereoTone()).Build();
  CMVStreamDispatcher::GetInstance().Init(reinterpret_cast<const char*>(rar.data()), 2, static_cast<int>(rar.size()));
  CMVMusicPlayer& player = CMVMusicPlayer::GetInstance();
  player.Load("tune.ogg");
  PlayAndWait();
  player.Unload();
  // Refills, seeks and capture fills after the unload read no freed bytes: they are silent.
  Period();
  ExpectRing(Lead(), std::string(44100, '\0'));
  DWORD play = 0;
  ASSERT_EQ(S_OK, MVMusicGetBuffer()->GetCurrentPosition(&play, nullptr));
  player.SetPos(500);
  EXPECT_EQ(500, Ms());
  Period();
  ExpectRing(play + Lead(), std::string(176400 - Lead(), '\0'));
  short capture[64] = {1};
  MVMusicFillPCM(capture, 64);
  EXPECT_EQ(0, capture[0]);
  // Loading again plays again.
  player.Load("tune.ogg");
  player.SetPos(0);
  Period();
  EXPECT_EQ(250, Ms());
  const std::vector<uint8_t> ring = Ring();
  EXPECT_NE(std::vector<uint8_t>(ring.size(), 0), ring);
}

TEST_F(MusicPlayer, SeekPastTheEndIsSilenceAndBackPlaysAgain) {
  const std::string pcm = testsupport::DecodeOgg(StereoTone());
  ASSERT_EQ(0, MVMusicInit(nullptr));
  ASSERT_EQ(0, MVMusicOpen("tune.ogg", StereoTone().data(), static_cast<int>(StereoTone().size())));
  PlayAndWait();
  DWORD play = 0;
  ASSERT_EQ(S_OK, MVMusicGetBuffer()->GetCurrentPosition(&play, nullptr));
  ASSERT_EQ(0, MVMusicSetPosition(2000));  // exactly the end of the tune
  EXPECT_EQ(2000, Ms());
  ExpectRing(play + Lead(), std::string(176400 - Lead(), '\0'));
  ASSERT_EQ(S_OK, MVMusicGetBuffer()->GetCurrentPosition(&play, nullptr));
  ASSERT_EQ(0, MVMusicSetPosition(1000));
  EXPECT_EQ(1000, Ms());
  ExpectRing(play + Lead(), pcm.substr(176400, 176400 - Lead()));
}

}  // namespace
