// AVI capture: the numbered files, video and sound in step (silence first), the split past the
// size limit, failures that leave no output, and the sound converter.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vfw.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VideoEncoder.h"
#include "platform/testing/Testing.h"
#include "platform/testing/VfwTesting.h"
#include "tests/support/AviReader.h"
#include "tests/support/CaptureHome.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace pt = platform::testing;

const int kWidth = 16, kHeight = 8;
const int kFrameBytes = kWidth * kHeight * 3;

WAVEFORMATEX Pcm(DWORD dwRate, WORD wChannels, WORD wBits) {
  WAVEFORMATEX Format = {};
  Format.wFormatTag = WAVE_FORMAT_PCM;
  Format.nChannels = wChannels;
  Format.nSamplesPerSec = dwRate;
  Format.wBitsPerSample = wBits;
  Format.nBlockAlign = static_cast<WORD>(wChannels * wBits / 8);
  Format.nAvgBytesPerSec = dwRate * Format.nBlockAlign;
  return Format;
}

std::vector<uint8_t> Frame(int iSeed) {
  std::vector<uint8_t> CFrame(kFrameBytes);
  for (int i = 0; i < kFrameBytes; ++i) CFrame[i] = static_cast<uint8_t>(i * 7 + iSeed * 13);
  return CFrame;
}

// 16-bit stereo sound whose values count up from iStart.
std::vector<short> Sound(int iFrames, int iStart) {
  std::vector<short> CSound(static_cast<size_t>(iFrames) * 2);
  for (size_t i = 0; i < CSound.size(); ++i) CSound[i] = static_cast<short>(iStart + static_cast<int>(i));
  return CSound;
}

using testsupport::AviChunk;
using testsupport::AviContents;
using testsupport::ReadAvi;
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return testsupport::AviU32(b, at); }

bool HaveFfprobe() { return std::system("ffprobe -version > /dev/null 2>&1") == 0; }

std::string Run(const std::string& CCommand) {
  std::string COut;
  if (FILE* pPipe = popen(CCommand.c_str(), "r")) {
    char szBuffer[512];
    while (std::fgets(szBuffer, sizeof(szBuffer), pPipe)) COut += szBuffer;
    pclose(pPipe);
  }
  return COut;
}

// One line per stream as ffprobe reads it: codec, type, size or sample rate and channels,
// frame rate, frames (video) or sample frames (audio).
std::string Probe(const std::string& CPath) {
  return Run("ffprobe -v error -show_entries "
             "stream=codec_type,codec_name,width,height,sample_rate,channels,r_frame_rate,nb_frames "
             "-of csv=p=0 '" +
             CPath + "'");
}

// The home directory is where "c:\" leads: each test gets a scratch home holding "tmp".
class VideoEncoderTest : public ::testing::Test {
 protected:
  std::string File(int iIndex) const { return m_CHome.File(iIndex); }
  static bool Exists(const std::string& CPath) { return testsupport::CCaptureHome::Exists(CPath); }

  pt::Scope m_CScope;
  testsupport::CCaptureHome m_CHome;
};

TEST_F(VideoEncoderTest, WritesNumberedFileWithVideoAndSoundInStep) {
  const int kFrames = 10, kPerFrame = 735;  // 44100 / 60
  {
    AVIVideoEncoderVFW CEncoder(60.0f, 0, ICQUALITY_DEFAULT);
    EXPECT_TRUE(CEncoder.IsWriting());
    EXPECT_EQ(File(1), CEncoder.GetOutputName());
    CEncoder.SetSize(kWidth, kHeight);
    WAVEFORMATEX Zero = Pcm(44100, 2, 16), Got;
    std::memset(&Zero, 0, sizeof(Zero));
    CEncoder.GetAudioFormat(Got);
    EXPECT_EQ(0, std::memcmp(&Zero, &Got, sizeof(Got)));  // no audio stream yet
    EXPECT_TRUE(CEncoder.SetAudioFormat(Pcm(44100, 2, 16)));
    for (int i = 0; i < kFrames; ++i) {
      CEncoder.AddVideoFrame(Frame(i).data());
      if (i >= 1) CEncoder.AddAudioSamples(Sound(kPerFrame, i).data(), kPerFrame);
    }
    CEncoder.GetAudioFormat(Got);
    const WAVEFORMATEX Expected = Pcm(44100, 2, 16);
    EXPECT_EQ(0, std::memcmp(&Expected, &Got, sizeof(Got)));
    EXPECT_EQ(kFrames, CEncoder.m_iVideoFrames);
  }
  EXPECT_EQ(0, pt::LiveAviFiles());
  EXPECT_EQ(0, pt::AviInitDepth());
  ASSERT_TRUE(Exists(File(1)));
  EXPECT_FALSE(Exists(File(2)));

  const AviContents C = ReadAvi(File(1));
  ASSERT_TRUE(C.bValid);
  ASSERT_EQ(2u, C.CStreamHeaders.size());
  // Video: "vids", scale 10000, rate 600000; audio: "auds", scale 1, rate 44100, sample size 4.
  EXPECT_EQ(mmioFOURCC('v', 'i', 'd', 's'), U32(C.CStreamHeaders[0], 0));
  EXPECT_EQ(10000u, U32(C.CStreamHeaders[0], 20));
  EXPECT_EQ(600000u, U32(C.CStreamHeaders[0], 24));
  EXPECT_EQ(mmioFOURCC('a', 'u', 'd', 's'), U32(C.CStreamHeaders[1], 0));
  EXPECT_EQ(1u, U32(C.CStreamHeaders[1], 20));
  EXPECT_EQ(44100u, U32(C.CStreamHeaders[1], 24));
  EXPECT_EQ(4u, U32(C.CStreamHeaders[1], 44));

  ASSERT_EQ(kFrames, C.Count("00db"));
  const std::vector<uint8_t> CVideo = C.Joined("00db");
  ASSERT_EQ(size_t(kFrames * kFrameBytes), CVideo.size());
  EXPECT_TRUE(std::vector<uint8_t>(CVideo.begin() + 3 * kFrameBytes, CVideo.begin() + 4 * kFrameBytes) == Frame(3));
  // The sound arrived after the second frame: two frames' worth of silence comes first
  // (trunc(2 x 44100 / 60) = 1470 sample frames), then the sound exactly as given.
  const std::vector<uint8_t> CAudio = C.Joined("01wb");
  std::vector<uint8_t> CExpected(1470 * 4, 0);
  for (int i = 1; i < kFrames; ++i) {
    const std::vector<short> CSound = Sound(kPerFrame, i);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(CSound.data());
    CExpected.insert(CExpected.end(), p, p + CSound.size() * 2);
  }
  EXPECT_TRUE(CAudio == CExpected) << CAudio.size() << " bytes of sound, expected " << CExpected.size();

  if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed";
  EXPECT_EQ("rawvideo,video,16,8,60/1,10\npcm_s16le,audio,44100,2,0/0,8085\n", Probe(File(1)));
}

TEST_F(VideoEncoderTest, FirstSoundAfterTwoSecondsIsPrecededBySilenceInBlocks) {
  {
    AVIVideoEncoderVFW CEncoder(60.0f, mmioFOURCC('D', 'I', 'B', ' '), 5000);
    CEncoder.SetSize(kWidth, kHeight);
    CEncoder.SetAudioFormat(Pcm(44100, 2, 16));
    const std::vector<uint8_t> CFrame = Frame(0);
    for (int i = 0; i < 120; ++i) CEncoder.AddVideoFrame(CFrame.data());
    CEncoder.AddAudioSamples(Sound(10, 1).data(), 10);
  }
  const AviContents C = ReadAvi(File(1));
  std::vector<size_t> CSizes;
  for (const AviChunk& c : C.CMovi)
    if (c.CId == "01wb") CSizes.push_back(c.CData.size());
  // 88,200 sample frames of silence: 86 blocks of 1024 and one of 136, then the sound.
  ASSERT_EQ(88u, CSizes.size());
  for (int i = 0; i < 86; ++i) EXPECT_EQ(4096u, CSizes[i]) << i;
  EXPECT_EQ(136u * 4, CSizes[86]);
  EXPECT_EQ(40u, CSizes[87]);
}

TEST_F(VideoEncoderTest, CaptureContinuesInNextFileOnceTheLimitIsReached) {
  const int kPerFrame = 735;
  {
    AVIVideoEncoderVFW CEncoder(60.0f, 0, ICQUALITY_DEFAULT);
    CEncoder.SetSize(kWidth, kHeight);
    CEncoder.SetAudioFormat(Pcm(44100, 2, 16));
    // The writer reports the first frame and its sound as 1,887,436,800 bytes each: the
    // limit is reached, and the next frame opens file 2.
    pt::Inject("AVIStreamWrite.bytesWritten", std::to_string(0x70800000));
    CEncoder.AddVideoFrame(Frame(0).data());
    CEncoder.AddAudioSamples(Sound(kPerFrame, 0).data(), kPerFrame);  // after one frame of silence
    pt::ClearInjected();
    for (int i = 1; i < 6; ++i) {
      CEncoder.AddVideoFrame(Frame(i).data());
      CEncoder.AddAudioSamples(Sound(kPerFrame, i).data(), kPerFrame);
    }
    EXPECT_EQ(5, CEncoder.m_iVideoFrames);  // the frames of file 2
    EXPECT_EQ(5 * kPerFrame, CEncoder.m_iAudioFrames);
  }
  EXPECT_EQ(0, pt::LiveAviFiles());
  EXPECT_EQ(0, pt::AviInitDepth());
  const AviContents C1 = ReadAvi(File(1)), C2 = ReadAvi(File(2));
  ASSERT_TRUE(C1.bValid);
  ASSERT_TRUE(C2.bValid);
  EXPECT_FALSE(Exists(File(3)));
  EXPECT_EQ(1, C1.Count("00db"));
  EXPECT_EQ(size_t(2 * kPerFrame * 4), C1.Joined("01wb").size());
  // File 2 starts with frame 1 and has both streams again; its sound starts without silence.
  ASSERT_EQ(5, C2.Count("00db"));
  ASSERT_EQ(2u, C2.CStreamHeaders.size());
  EXPECT_EQ(mmioFOURCC('a', 'u', 'd', 's'), U32(C2.CStreamHeaders[1], 0));
  const std::vector<uint8_t> CVideo = C2.Joined("00db");
  EXPECT_TRUE(std::vector<uint8_t>(CVideo.begin(), CVideo.begin() + kFrameBytes) == Frame(1));
  const std::vector<short> CFirst = Sound(kPerFrame, 1);
  const std::vector<uint8_t> CAudio = C2.Joined("01wb");
  ASSERT_EQ(size_t(5 * kPerFrame * 4), CAudio.size());
  EXPECT_EQ(0, std::memcmp(CAudio.data(), CFirst.data(), CFirst.size() * 2));

  if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed";
  EXPECT_EQ("rawvideo,video,16,8,60/1,5\npcm_s16le,audio,44100,2,0/0,3675\n", Probe(File(2)));
}

// A file or stream that cannot be made closes the file: nothing stays open, later frames and
// sound are dropped without a message.
TEST_F(VideoEncoderTest, FailureClosesTheFileAndDropsLaterData) {
  const char* const kFailing[] = {"AVIFileOpenA", "AVIFileCreateStreamA", "AVIMakeCompressedStream",
                                  "AVIStreamSetFormat"};
  for (const char* pszFunction : kFailing) {
    SCOPED_TRACE(pszFunction);
    pt::ClearFaults();
    pt::FailNext(pszFunction, 1, 0);
    {
      AVIVideoEncoderVFW CEncoder(60.0f, 0, ICQUALITY_DEFAULT);
      CEncoder.SetSize(kWidth, kHeight);
      CEncoder.SetAudioFormat(Pcm(44100, 2, 16));
      for (int i = 0; i < 3; ++i) {
        CEncoder.AddVideoFrame(Frame(i).data());
        CEncoder.AddAudioSamples(Sound(100, i).data(), 100);
      }
      EXPECT_EQ(0, pt::LiveAviStreams());
      EXPECT_EQ(0, pt::LiveAviFiles());
      EXPECT_EQ(0, pt::AviInitDepth());
    }
    if (Exists(File(1))) {
      EXPECT_EQ(0, ReadAvi(File(1)).Count("00db"));
    }
  }
}

// The encoder says it cannot write, and names the file where the system would have made it.
TEST_F(VideoEncoderTest, MissingDirectoryGivesNoOutput) {
  CScratchDir CEmptyHome;
  ::setenv("HOME", CEmptyHome.Path().c_str(), 1);  // no "tmp" inside
  {
    AVIVideoEncoderVFW CEncoder(60.0f, 0, ICQUALITY_DEFAULT);
    EXPECT_FALSE(CEncoder.IsWriting());
    EXPECT_EQ(CEmptyHome / "tmp/bla.01.avi", CEncoder.GetOutputName());
    CEncoder.SetSize(kWidth, kHeight);
    CEncoder.SetAudioFormat(Pcm(44100, 2, 16));
    CEncoder.AddVideoFrame(Frame(0).data());
    CEncoder.AddAudioSamples(Sound(100, 0).data(), 100);
    EXPECT_EQ(0, pt::AviInitDepth());
  }
  EXPECT_FALSE(Exists(CEmptyHome / "tmp"));
}

// The formats the converter takes: PCM of 8 or 16 bits, 1 or 2 channels, 4000..48000 Hz, into
// 16-bit stereo.
TEST(AVIVideoEncoderVFWResampler, AcceptsOnlyFormatsItCanConvert) {
  struct Case {
    const char* pszName;
    WAVEFORMATEX In;
    bool bAccepted, bPassThrough;
  };
  WAVEFORMATEX Float = Pcm(44100, 2, 16);
  Float.wFormatTag = 3;
  WAVEFORMATEX BadAlign = Pcm(44100, 2, 16);
  BadAlign.nBlockAlign = 8;
  WAVEFORMATEX Extra = Pcm(44100, 2, 16);
  Extra.cbSize = 2;
  const Case kCases[] = {
      {"16-bit stereo at the output rate", Pcm(44100, 2, 16), true, true},
      {"16-bit mono", Pcm(44100, 1, 16), true, false},
      {"8-bit stereo", Pcm(44100, 2, 8), true, false},
      {"another rate", Pcm(22050, 2, 16), true, false},
      {"lowest rate", Pcm(4000, 1, 8), true, false},
      {"highest rate", Pcm(48000, 2, 16), true, false},
      {"below 4000 Hz", Pcm(3999, 2, 16), false, false},
      {"above 48000 Hz", Pcm(48001, 2, 16), false, false},
      {"24 bits", Pcm(44100, 2, 24), false, false},
      {"three channels", Pcm(44100, 3, 16), false, false},
      {"not PCM", Float, false, false},
      {"block align not bits x channels / 8", BadAlign, false, false},
      {"extra format bytes", Extra, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    AVIVideoEncoderVFW::_sResampler CState;
    EXPECT_EQ(c.bAccepted, AVIVideoEncoderVFW::PrepareResampler(CState, c.In, Pcm(44100, 2, 16)));
    EXPECT_EQ(c.bAccepted, CState.m_bValid);
    EXPECT_EQ(c.bPassThrough, CState.m_bPassThrough);
  }
  AVIVideoEncoderVFW::_sResampler CState;
  EXPECT_FALSE(AVIVideoEncoderVFW::PrepareResampler(CState, Pcm(44100, 2, 16), Pcm(44100, 1, 16)));
}

TEST(AVIVideoEncoderVFWResampler, DoublesMonoAtHalfTheRateIntoEqualChannels) {
  AVIVideoEncoderVFW::_sResampler CState;
  ASSERT_TRUE(AVIVideoEncoderVFW::PrepareResampler(CState, Pcm(22050, 1, 16), Pcm(44100, 2, 16)));
  // A ramp: the cubic through evenly spaced points lies on the line.
  std::vector<short> CIn(1000);
  for (size_t i = 0; i < CIn.size(); ++i) CIn[i] = static_cast<short>(i * 10);
  std::vector<short> COut(2 * 2 * 1010);
  int iTotal = 0;
  for (int iAt = 0; iAt < 1000; iAt += 100)  // in slices, as a capture hands them over
    iTotal += AVIVideoEncoderVFW::Resample(CState, CIn.data() + iAt, 100, COut.data() + iTotal * 2);
  // The three priming samples give no output; each later one gives two.
  EXPECT_EQ(2 * 997, iTotal);
  for (int i = 0; i < iTotal; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(COut[i * 2], COut[i * 2 + 1]);
    // Output i lies half an input step after output i - 1, starting at the first sample.
    EXPECT_NEAR(5.0 * i, COut[i * 2], 1.0);
  }
}

TEST(AVIVideoEncoderVFWResampler, ConvertsEightBitSamplesAndClampsOvershoot) {
  AVIVideoEncoderVFW::_sResampler CState;
  ASSERT_TRUE(AVIVideoEncoderVFW::PrepareResampler(CState, Pcm(8000, 2, 8), Pcm(16000, 2, 16)));
  // Left: 255, 255, 0, 0, ... (32512 and -32768 as 16-bit values), whose cubic rings beyond
  // the 16-bit range between equal neighbours; right: 128, silence.
  std::vector<uint8_t> CIn;
  for (int i = 0; i < 16; ++i) CIn.insert(CIn.end(), {static_cast<uint8_t>(i % 4 < 2 ? 255 : 0), 128});
  std::vector<short> COut(2 * 40);
  const int n = AVIVideoEncoderVFW::Resample(CState, CIn.data(), 16, COut.data());
  ASSERT_EQ(26, n);  // two per frame after the three priming frames
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(0, COut[i * 2 + 1]);
    const int iSample = i / 2;
    if (i % 2 == 0) {
      EXPECT_EQ(iSample % 4 < 2 ? 32512 : -32768, COut[i * 2]);
    } else if (iSample % 4 == 0) {
      EXPECT_EQ(32767, COut[i * 2]);
    } else if (iSample % 4 == 2) {
      EXPECT_EQ(-32768, COut[i * 2]);
    }
  }
}

TEST_F(VideoEncoderTest, SoundInAnotherFormatIsConvertedIntoTheStream) {
  {
    AVIVideoEncoderVFW CEncoder(60.0f, 0, ICQUALITY_DEFAULT);
    CEncoder.SetSize(kWidth, kHeight);
    ASSERT_TRUE(CEncoder.SetAudioFormat(Pcm(44100, 2, 16)));
    CEncoder.AddAudioSamples(Sound(4, 0).data(), 4);  // makes the stream 16-bit stereo 44100
    EXPECT_TRUE(CEncoder.SetAudioFormat(Pcm(22050, 1, 16)));
    std::vector<short> CMono(103, 1000);
    CEncoder.AddAudioSamples(CMono.data(), 103);
    EXPECT_EQ(4 + 200, CEncoder.m_iAudioFrames);
    // A format the converter refuses: its sound is not written.
    EXPECT_FALSE(CEncoder.SetAudioFormat(Pcm(44100, 2, 24)));
    CEncoder.AddAudioSamples(CMono.data(), 10);
    EXPECT_EQ(4 + 200, CEncoder.m_iAudioFrames);
  }
  const std::vector<uint8_t> CAudio = ReadAvi(File(1)).Joined("01wb");
  ASSERT_EQ(size_t(204 * 4), CAudio.size());
  for (size_t i = 16; i < CAudio.size(); i += 2) {
    short s;
    std::memcpy(&s, CAudio.data() + i, 2);
    ASSERT_EQ(1000, s) << i;
  }
}

}  // namespace
