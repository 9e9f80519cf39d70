// The engine object: start-up and its failure, the frame end with the frame-rate text, and the
// capture of every frame and its sound on the fixed clock (AVI files read back with ffmpeg).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vfw.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/core/Font2D.h"
#include "engine/core/ShaderManager.h"
#include "engine/core/Texture.h"
#include "engine/core/VideoEncoder.h"
#include "framework/sound/MVMusicPlayer.h"
#include "framework/sound/MVMusicPlayerInternal.h"
#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"
#include "platform/testing/VfwTesting.h"
#include "tests/engine/core/CoreTestSupport.h"
#include "tests/support/AviReader.h"
#include "tests/support/OggTone.h"
#include "tests/support/CaptureHome.h"

namespace {

namespace pt = platform::testing;
using vantor::Core;
using vantor::Engine;

const UINT kWidth = 64, kHeight = 48;

bool HaveFfmpeg() { return std::system("ffprobe -version > /dev/null 2>&1 && ffmpeg -version > /dev/null 2>&1") == 0; }

std::string Output(const std::string& CCommand) {
  std::string COut;
  if (FILE* pPipe = popen(CCommand.c_str(), "r")) {
    char szBuffer[4096];
    size_t n;
    while ((n = std::fread(szBuffer, 1, sizeof(szBuffer), pPipe)) > 0) COut.append(szBuffer, n);
    pclose(pPipe);
  }
  return COut;
}

// The program's Core, a music player playing against the manual clock, and a scratch home
// whose "tmp" receives the captures.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    coretest::CaptureLog();
    pt::UseManualClock(true);
    pt::Inject("dsound.backend", "clock");
    Core* pCore = Core::GetInstance();
    // The program's Core outlives devices; each new device starts its cache unknown.
    ASSERT_EQ(0, MVMusicInit(nullptr));
    ASSERT_EQ(S_OK, pCore->MVPREINIT(nullptr));
  }
  void TearDown() override {
    m_pEngine.reset();
    Core::GetInstance()->MVRelease();
    MVMusicShutDown();
  }

  vantor::D3DDisplaySettings Settings(D3DFORMAT BackBuffer = D3DFMT_A8R8G8B8) {
    m_Combo.m_BackBufferFormat = BackBuffer;
    m_Combo.m_AdapterFormat = D3DFMT_X8R8G8B8;
    m_Combo.m_bWindowed = true;
    vantor::D3DDisplaySettings CSettings;
    CSettings.m_bWindowed = true;
    CSettings.m_pWindowedCombo = &m_Combo;
    CSettings.m_WindowedMode = {1280, 720, 60, D3DFMT_X8R8G8B8};  // the desktop: fonts of 12 points
    CSettings.m_uWindowWidth = kWidth;
    CSettings.m_uWindowHeight = kHeight;
    CSettings.m_WindowedDepthStencilFormat = D3DFMT_D24S8;
    CSettings.m_uWindowedPresentInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return CSettings;
  }

  HRESULT Init(bool bCapture, D3DFORMAT BackBuffer = D3DFMT_A8R8G8B8) {
    m_pEngine.reset(new Engine());
    const HRESULT hr = m_pEngine->Init(nullptr, Settings(BackBuffer), bCapture);
    if (Device()) pt::ClearD3D9Records(Device());
    return hr;
  }
  IDirect3DDevice9* Device() const { return Core::GetInstance()->GetDevice(); }

  // One frame as the player draws it: the scene begun, the picture cleared to `Bottom` with a
  // band of `Top` over the upper quarter, then the engine's frame end.
  void Frame(D3DCOLOR Bottom = 0xFF102030, D3DCOLOR Top = 0xFF405060) {
    Core* pCore = Core::GetInstance();
    pCore->MVBeginRender(false);
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, Bottom, 1.0f, 0);
    const D3DRECT Band = {0, 0, static_cast<LONG>(kWidth), static_cast<LONG>(kHeight / 4)};
    Device()->Clear(1, &Band, D3DCLEAR_TARGET, Top, 1.0f, 0);
    m_pEngine->EndFrame();
  }

  // The captured picture of Frame(Bottom, Top): rows bottom-up, the lower three quarters in
  // the bottom colour, the band on top.
  static std::vector<uint8_t> Picture(D3DCOLOR Bottom, D3DCOLOR Top) {
    std::vector<uint8_t> CPicture;
    for (UINT row = 0; row < kHeight; ++row) {
      const D3DCOLOR c = row < kHeight - kHeight / 4 ? Bottom : Top;
      for (UINT x = 0; x < kWidth; ++x) {
        CPicture.push_back(static_cast<uint8_t>(c));
        CPicture.push_back(static_cast<uint8_t>(c >> 8));
        CPicture.push_back(static_cast<uint8_t>(c >> 16));
      }
    }
    return CPicture;
  }
  // The pictures of the first capture file, in order.
  std::vector<std::vector<uint8_t>> Pictures() const {
    const testsupport::AviContents CAvi = testsupport::ReadAvi(File(1));
    std::vector<std::vector<uint8_t>> CPictures;
    if (!CAvi.bValid) return CPictures;
    for (const testsupport::AviChunk& c : CAvi.CMovi)
      if (c.CId == "00db") CPictures.push_back(c.CData);
    return CPictures;
  }

  // Ends the engine and the injected faults; the text of the one box the run showed.
  std::string EndWithOneBox() {
    m_pEngine.reset();
    pt::ClearFaults();
    const std::vector<std::string> CBoxes = pt::Records("msgbox");
    EXPECT_EQ(1u, CBoxes.size());
    return CBoxes.size() == 1 ? CBoxes[0] : "";
  }

  std::string File(int iIndex) const { return m_CHome.File(iIndex); }
  static bool Exists(const std::string& CPath) { return testsupport::CCaptureHome::Exists(CPath); }

  pt::Scope m_CScope;
  pt::D3D9Scope m_CD3D9Scope;
  testsupport::CCaptureHome m_CHome;
  vantor::D3DDeviceCombo m_Combo;
  std::unique_ptr<Engine> m_pEngine;
};

TEST_F(EngineTest, InitMakesDeviceFontAndShadersAndShutdownTakesThemAway) {
  ASSERT_EQ(S_OK, Init(false));
  ASSERT_NE(nullptr, Device());
  ASSERT_NE(nullptr, m_pEngine->m_pFont);
  EXPECT_EQ(12, m_pEngine->m_pFont->m_iSize);  // 720 / 60
  EXPECT_STREQ("Arial", m_pEngine->m_pFont->m_CFaceName.c_str());
  EXPECT_EQ(nullptr, m_pEngine->m_pEncoder);
  EXPECT_TRUE(pt::Records("compressor").empty());  // no capture, no question
  EXPECT_EQ(60u, m_pEngine->m_uCaptureFrameRate);
  vantor::ShaderManager::ShaderMap* pShaders = vantor::ShaderManager::GetShaderMap();
  EXPECT_NE(nullptr, vantor::ShaderManager::GetShader(pShaders, "diffuse.vsh"));
  EXPECT_TRUE(vantor::TextureManager::GetInstance()->IsRegistered("Vantor_Font_Texture"));

  m_pEngine.reset();
  EXPECT_EQ(nullptr, Device());
  EXPECT_FALSE(vantor::TextureManager::GetInstance()->IsRegistered("Vantor_Font_Texture"));
  EXPECT_EQ(0, vantor::Font::LivingFonts());
}

TEST_F(EngineTest, DeviceThatCannotBeMadeFailsInitWithNothingElseMade) {
  for (DWORD dwKind : {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DCREATE_MIXED_VERTEXPROCESSING,
                       D3DCREATE_SOFTWARE_VERTEXPROCESSING})
    pt::RefuseVertexProcessing(dwKind);
  EXPECT_EQ(E_FAIL, Init(true));
  EXPECT_EQ(nullptr, Device());
  EXPECT_EQ(nullptr, Core::GetInstance()->GetD3D());
  EXPECT_EQ(nullptr, m_pEngine->m_pFont);
  EXPECT_EQ(nullptr, m_pEngine->m_pEncoder);
  EXPECT_TRUE(pt::Records("compressor").empty());
}

TEST_F(EngineTest, FrameEndDrawsTheRateOnlyWhenShownAndTicksOnlyThen) {
  ASSERT_EQ(S_OK, Init(false));
  // Hidden: presented, nothing drawn, the timer not ticked.
  pt::AdvanceClockMs(16);
  Frame();
  EXPECT_EQ(1u, pt::FrameCount(Device()));
  EXPECT_TRUE(pt::Draws(Device()).empty());
  EXPECT_EQ(0, m_pEngine->m_CTimer.m_iFrameCount);

  // Shown: "Fps:  0.000" (9 drawn characters) at (5, 5) until the first period of 13 frames in
  // 208 ms ends; the next frame shows "Fps:  62.500".
  m_pEngine->m_bShowFrameRate = true;
  m_pEngine->m_CTimer.m_uStartTime = timeGetTime();
  for (int i = 0; i < 13; ++i) {
    pt::AdvanceClockMs(16);
    Frame();
  }
  std::vector<platform::d3d9::DrawRecord> CDraws = pt::Draws(Device());
  ASSERT_EQ(13u, CDraws.size());
  EXPECT_EQ(18u, CDraws[0].primitiveCount);
  EXPECT_EQ(m_pEngine->m_pFont->m_uiBaseVertex, CDraws[0].startVertex);
  EXPECT_EQ(std::string("Fps:  62.500"), m_pEngine->m_CTimer.GetFpsText());
  pt::ClearD3D9Records(Device());
  Frame();
  CDraws = pt::Draws(Device());
  ASSERT_EQ(1u, CDraws.size());
  EXPECT_EQ(20u, CDraws[0].primitiveCount);  // "Fps:62.500"
  // Linear glyph filtering (flags 9).
  EXPECT_EQ(DWORD(D3DTEXF_LINEAR), pt::SamplerState(Device(), 0, D3DSAMP_MAGFILTER));
  EXPECT_EQ(15u, pt::FrameCount(Device()));

  // Hidden again: the rate keeps its value.
  m_pEngine->m_bShowFrameRate = false;
  pt::AdvanceClockMs(5000);
  Frame();
  EXPECT_EQ(std::string("Fps:  62.500"), m_pEngine->m_CTimer.GetFpsText());
}

TEST_F(EngineTest, CancelledCompressorChoiceRendersWithoutCapture) {
  pt::QueueAnswer("compressor", "cancel");
  ASSERT_EQ(S_OK, Init(true));
  EXPECT_EQ(1u, pt::Records("compressor").size());
  EXPECT_EQ(nullptr, m_pEngine->m_pEncoder);
  EXPECT_EQ(nullptr, m_pEngine->m_pCaptureSurfaces[0]);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(3u, pt::FrameCount(Device()));
  EXPECT_EQ(0.0f, m_pEngine->m_fCaptureClock);
  m_pEngine.reset();
  EXPECT_FALSE(Exists(File(1)));
}

TEST_F(EngineTest, BackBufferWithoutFourBytesPerPixelIsNotCaptured) {
  // A 16-bit desktop, so that a windowed 16-bit back buffer can be made.
  platform::d3d9::RuntimeDescription CRuntime = pt::DefaultD3D9Runtime();
  CRuntime.adapters[0].desktop.Format = D3DFMT_R5G6B5;
  pt::SetD3D9Runtime(CRuntime);
  Core::GetInstance()->MVRelease();
  ASSERT_EQ(S_OK, Core::GetInstance()->MVPREINIT(nullptr));
  ASSERT_EQ(S_OK, Init(true, D3DFMT_R5G6B5)) << coretest::ErrorLog();
  EXPECT_EQ(nullptr, m_pEngine->m_pEncoder);
  EXPECT_NE(std::string::npos, coretest::ErrorLog().find("[vantor][engine]: Capture needs a 32-bit back buffer"));
  Frame();
  EXPECT_EQ(1u, pt::FrameCount(Device()));
}

// Each frame's sound is its own 1/60 s of the tune: 735 sample frames at 44100 Hz, the first
// frame's too, with no silence in front.
TEST_F(EngineTest, CaptureWritesEveryFrameAndItsSoundOnTheFixedClock) {
  ASSERT_EQ(S_OK, Init(true));
  ASSERT_NE(nullptr, m_pEngine->m_pEncoder);
  AVIVideoEncoderVFW* pEncoder = dynamic_cast<AVIVideoEncoderVFW*>(m_pEngine->m_pEncoder);
  ASSERT_NE(nullptr, pEncoder);
  EXPECT_EQ(kWidth, m_pEngine->m_wCaptureWidth);
  EXPECT_EQ(kHeight, m_pEngine->m_wCaptureHeight);
  const int kFrames = 12;
  std::vector<int> CAudio;
  for (int i = 0; i < kFrames; ++i) {
    Frame();
    m_pEngine->FinishCapture();  // the frame's writes are made on the capture thread
    CAudio.push_back(pEncoder->m_iAudioFrames);
  }
  EXPECT_EQ(kFrames, pEncoder->m_iVideoFrames);
  for (int i = 0; i < kFrames; ++i) EXPECT_EQ(735 * (i + 1), CAudio[i]) << i;
  EXPECT_FLOAT_EQ(kFrames * 1000.0f / 60.0f, m_pEngine->m_fCaptureClock);
  EXPECT_EQ(static_cast<int>(m_pEngine->m_fCaptureClock), MVMusicValuesToMs(MVMusicGetPosition()));
  const int iSampleFrames = CAudio.back();
  m_pEngine.reset();
  EXPECT_EQ(0, pt::LiveAviFiles());
  ASSERT_TRUE(Exists(File(1)));
  EXPECT_FALSE(Exists(File(2)));

  if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg are not installed";
  EXPECT_EQ("rawvideo,video,64,48,60/1,12\npcm_s16le,audio,44100,2,0/0," + std::to_string(iSampleFrames) + "\n",
            Output("ffprobe -v error -show_entries "
                "stream=codec_type,codec_name,width,height,sample_rate,channels,r_frame_rate,nb_frames "
                "-of csv=p=0 '" + File(1) + "'"));
  // The picture the right way up: the band at the top, the rest below (B, G, R bytes).
  const std::string CPixels =
      Output("ffmpeg -v error -i '" + File(1) + "' -frames:v 1 -f rawvideo -pix_fmt bgr24 -");
  ASSERT_EQ(size_t(kWidth * kHeight * 3), CPixels.size());
  EXPECT_EQ(std::string("\x60\x50\x40", 3), CPixels.substr(0, 3));
  EXPECT_EQ(std::string("\x30\x20\x10", 3), CPixels.substr(CPixels.size() - 3));
}

// The captured sound at every frame is the tune at that frame's time. A slice of the AVI's
// sound is looked up in the tune's own decode (normalised correlation of the left channel
// over lags of +-1.1 s): the lag stays within 1 ms at the start, the middle and the end, so
// neither an offset (the stream's one second ahead) nor a drift of whole or cut ms per frame
// gets through.
TEST_F(EngineTest, CapturedSoundIsTheTuneAtEachFramesTime) {
  const int kRate = 44100, kFrames = 180;  // 3 s of capture, the whole tune
  const std::string CTune = testsupport::MakeOggNoise(kRate, 2, 3.0);
  const std::string CDecoded = testsupport::DecodeOgg(CTune);
  ASSERT_EQ(size_t(kRate * 3 * 4), CDecoded.size());
  ASSERT_EQ(0, MVMusicOpen("noise.ogg", CTune.data(), static_cast<int>(CTune.size())));
  ASSERT_EQ(S_OK, Init(true));
  for (int i = 0; i < kFrames; ++i) Frame();
  m_pEngine.reset();

  const testsupport::AviContents CAvi = testsupport::ReadAvi(File(1));
  ASSERT_TRUE(CAvi.bValid);
  EXPECT_EQ(kFrames, CAvi.Count("00db"));
  const std::vector<uint8_t> CBytes = CAvi.Joined("01wb");
  EXPECT_EQ(size_t(kFrames * 735 * 4), CBytes.size());
  auto Left = [](const void* pBytes, size_t uCount) {
    std::vector<double> CLeft(uCount);
    const int16_t* p = static_cast<const int16_t*>(pBytes);
    for (size_t i = 0; i < uCount; ++i) CLeft[i] = p[i * 2];
    return CLeft;
  };
  const std::vector<double> CAvi16 = Left(CBytes.data(), CBytes.size() / 4);
  const std::vector<double> CRef = Left(CDecoded.data(), CDecoded.size() / 4);

  const int kWindow = 735, kMaxLag = kRate * 11 / 10;
  for (int iFrame : {0, 1, kFrames / 2, kFrames - 1}) {
    SCOPED_TRACE(iFrame);
    const int iAt = iFrame * kWindow;
    ASSERT_LE(size_t(iAt + kWindow), CAvi16.size());
    double dWindowEnergy = 0;
    for (int i = 0; i < kWindow; ++i) dWindowEnergy += CAvi16[iAt + i] * CAvi16[iAt + i];
    if (dWindowEnergy == 0.0) {
      ADD_FAILURE() << "silence where the tune plays";
      continue;
    }
    int iBestLag = 0;
    double dBest = -2.0;
    for (int iLag = -kMaxLag; iLag <= kMaxLag; ++iLag) {
      const int iRef = iAt + iLag;
      if (iRef < 0 || iRef + kWindow > static_cast<int>(CRef.size())) continue;
      double dDot = 0, dEnergy = 0;
      for (int i = 0; i < kWindow; ++i) {
        dDot += CAvi16[iAt + i] * CRef[iRef + i];
        dEnergy += CRef[iRef + i] * CRef[iRef + i];
      }
      const double dScore = dEnergy > 0 ? dDot / std::sqrt(dEnergy * dWindowEnergy) : 0.0;
      if (dScore > dBest) {
        dBest = dScore;
        iBestLag = iLag;
      }
    }
    EXPECT_GT(dBest, 0.99);
    EXPECT_LE(std::abs(iBestLag), kRate / 1000) << "the sound is the tune at " << iBestLag << " samples off";
  }
}

// The main thread's frame end decodes no sound: every read of the decoder during a capture is
// made on the capture thread, and the sound is still the tune's from its start on.
std::vector<std::thread::id> g_CDecodeThreads;
long RecordingRead(void* pDecoder, char* pBuffer, int iLength, int* piBitstream) {
  g_CDecodeThreads.push_back(std::this_thread::get_id());  // one reader at a time: the player's lock
  return ov_read(static_cast<OggVorbis_File*>(pDecoder), pBuffer, iLength, 0, 2, 1, piBitstream);
}

TEST_F(EngineTest, CapturedSoundIsDecodedOffTheMainThread) {
  const std::string CTune = testsupport::MakeOggNoise(44100, 2, 1.0);
  const std::string CDecoded = testsupport::DecodeOgg(CTune);
  ASSERT_EQ(0, MVMusicOpen("noise.ogg", CTune.data(), static_cast<int>(CTune.size())));
  ASSERT_EQ(S_OK, Init(true));
  g_CDecodeThreads.clear();
  MVMusicSetDecodeRead(RecordingRead);
  const int kFrames = 20;
  for (int i = 0; i < kFrames; ++i) Frame();
  m_pEngine->FinishCapture();
  MVMusicSetDecodeRead(nullptr);
  EXPECT_FALSE(g_CDecodeThreads.empty());
  for (const std::thread::id& CThread : g_CDecodeThreads) EXPECT_NE(std::this_thread::get_id(), CThread);
  m_pEngine.reset();
  const testsupport::AviContents CAvi = testsupport::ReadAvi(File(1));
  ASSERT_TRUE(CAvi.bValid);
  const std::vector<uint8_t> CSound = CAvi.Joined("01wb");
  ASSERT_EQ(size_t(kFrames * 735 * 4), CSound.size());
  EXPECT_TRUE(std::memcmp(CDecoded.data(), CSound.data(), CSound.size()) == 0);
}

// A tune opened or closed in the middle of a capture: the frames before keep the sound of the
// tune they were drawn with, though the capture thread had not yet decoded it, and the frames
// after have the new tune's at their own time (or silence), byte for byte.
TEST_F(EngineTest, TuneChangeInTheMiddleOfACaptureKeepsEachFramesSound) {
  const std::string CFirst = testsupport::MakeOggNoise(44100, 2, 1.0);
  const std::string CSecond = testsupport::MakeOggTone(44100, 2, 1.0, 660.0);
  const std::string CFirstPcm = testsupport::DecodeOgg(CFirst);
  const std::string CSecondPcm = testsupport::DecodeOgg(CSecond);
  const size_t kSlice = 735 * 4;
  const int kFrames = 30, kChange = 12;
  for (bool bReopen : {true, false}) {
    SCOPED_TRACE(bReopen ? "another tune" : "tune closed");
    pt::ClearRecords();
    if (!bReopen) {
      ASSERT_EQ(S_OK, Core::GetInstance()->MVPREINIT(nullptr));  // the first engine released the Core
      std::remove(File(1).c_str());
    }
    ASSERT_EQ(0, MVMusicOpen("first.ogg", CFirst.data(), static_cast<int>(CFirst.size())));
    ASSERT_EQ(S_OK, Init(true));
    for (int i = 0; i < kChange; ++i) Frame();
    if (bReopen)
      ASSERT_EQ(0, MVMusicOpen("second.ogg", CSecond.data(), static_cast<int>(CSecond.size())));
    else
      ASSERT_EQ(0, MVMusicClose());
    for (int i = kChange; i < kFrames; ++i) Frame();
    m_pEngine.reset();

    const testsupport::AviContents CAvi = testsupport::ReadAvi(File(1));
    ASSERT_TRUE(CAvi.bValid);
    const std::vector<uint8_t> CBytes = CAvi.Joined("01wb");
    ASSERT_EQ(kFrames * kSlice, CBytes.size());
    const std::string CSound(CBytes.begin(), CBytes.end());
    for (int i = 0; i < kFrames; ++i) {
      const std::string CWanted = i < kChange ? CFirstPcm.substr(i * kSlice, kSlice)
                                  : bReopen   ? CSecondPcm.substr(i * kSlice, kSlice)
                                              : std::string(kSlice, '\0');
      EXPECT_TRUE(CWanted == CSound.substr(i * kSlice, kSlice)) << "frame " << i;
    }
  }
}

// A full disk: the first write that fails closes the file with what it holds (readable, no
// file left open), says so once in a box and in Error.log, and the demo plays on at the
// capture clock.
TEST_F(EngineTest, WriteFailureClosesTheFileReportsOnceAndPlaysOn) {
  ASSERT_EQ(S_OK, Init(true));
  for (int i = 0; i < 3; ++i) Frame();
  m_pEngine->FinishCapture();  // the third frame's writes are made before the disk fills
  pt::FailNext("AVIStreamWrite", 0, 0);  // every write from now on
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(0, pt::LiveAviFiles());
  pt::ClearFaults();
  for (int i = 0; i < 2; ++i) Frame();
  EXPECT_EQ(10u, pt::FrameCount(Device()));
  EXPECT_FLOAT_EQ(10 * 1000.0f / 60.0f, m_pEngine->m_fCaptureClock);
  const std::vector<std::string> CBoxes = pt::Records("msgbox");
  ASSERT_EQ(1u, CBoxes.size());
  const std::string CName = File(1);
  EXPECT_NE(std::string::npos, CBoxes[0].find("Writing the capture file '" + CName + "' failed")) << CBoxes[0];
  const std::string CLog = coretest::ErrorLog();
  const std::string CLine = "[vantor][engine]: Writing the capture file '" + CName + "' failed";
  const size_t uAt = CLog.find(CLine);
  EXPECT_NE(std::string::npos, uAt) << CLog;
  EXPECT_EQ(std::string::npos, CLog.find("Writing the capture file", uAt + CLine.size())) << CLog;
  m_pEngine.reset();
  const testsupport::AviContents CAvi = testsupport::ReadAvi(CName);
  ASSERT_TRUE(CAvi.bValid);
  EXPECT_EQ(3, CAvi.Count("00db"));
  EXPECT_EQ(size_t(3 * 735 * 4), CAvi.Joined("01wb").size());
  EXPECT_FALSE(Exists(File(2)));
}

// The failure of the last frames' writes is seen when the capture is finished (the end of
// the demo) or the engine goes: reported once all the same, the file keeping the frames before.
TEST_F(EngineTest, WriteFailureOfTheLastFrameIsReportedWhenTheCaptureEnds) {
  for (bool bFinish : {true, false}) {
    SCOPED_TRACE(bFinish ? "FinishCapture" : "engine destroyed");
    pt::ClearRecords();
    if (!bFinish) {
      ASSERT_EQ(S_OK, Core::GetInstance()->MVPREINIT(nullptr));  // the first engine released the Core
    }
    ASSERT_EQ(S_OK, Init(true));
    for (int i = 0; i < 2; ++i) Frame();
    m_pEngine->FinishCapture();
    pt::FailNext("AVIStreamWrite", 0, 0);
    Frame();
    if (bFinish) {
      m_pEngine->FinishCapture();
      EXPECT_TRUE(m_pEngine->m_bCaptureFailureReported);
    }
    const std::string CBox = EndWithOneBox();
    EXPECT_NE(std::string::npos, CBox.find("Writing the capture file '" + File(1) + "' failed")) << CBox;
    const testsupport::AviContents CAvi = testsupport::ReadAvi(File(1));
    ASSERT_TRUE(CAvi.bValid);
    EXPECT_EQ(2, CAvi.Count("00db"));
    EXPECT_EQ(0, pt::LiveAviFiles());
  }
}

// A capture that stops says what stopped it: its folder removed or moved while it runs (found
// at the next chunk), the codec refusing a frame, or a failed write, the only one that asks
// after the disk. A moved file keeps the frames before, where it went.
TEST_F(EngineTest, CaptureFailureSaysWhatHappened) {
  const std::string CFolder = File(1).substr(0, File(1).rfind('/'));
  enum Action { kRemove, kMove, kCodecFails, kWriteFails };
  struct Case {
    Action eAction;
    DWORD dwCodec;
    const char* pszText;
  };
  const Case kCases[] = {
      {kRemove, 0, "' was deleted (or its folder removed) while the capture ran"},
      {kMove, 0, "' is no longer there: it (or its folder) was moved or renamed while the capture ran"},
      {kCodecFails, mmioFOURCC('F', 'F', 'V', '1'), "The codec FFV1 refused the frames of the capture file '"},
      {kWriteFails, 0, "' failed (is the disk full?)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszText);
    pt::ClearRecords();
    ::mkdir(CFolder.c_str(), 0700);
    if (!Core::GetInstance()->GetD3D()) {
      ASSERT_EQ(S_OK, Core::GetInstance()->MVPREINIT(nullptr));  // the engine before released the Core
    }
    m_pEngine.reset(new Engine());
    m_pEngine->SetCaptureCompressor(c.dwCodec, ICQUALITY_DEFAULT);
    ASSERT_EQ(S_OK, m_pEngine->Init(nullptr, Settings(), true));
    for (int i = 0; i < 3; ++i) Frame();
    m_pEngine->FinishCapture();  // the three frames are in the file
    switch (c.eAction) {
      case kRemove:
        ASSERT_EQ(0, std::system(("rm -rf '" + CFolder + "'").c_str()));
        break;
      case kMove:
        ASSERT_EQ(0, std::rename(CFolder.c_str(), (CFolder + ".moved").c_str()));
        break;
      case kCodecFails:
        pt::FailNext("ICCompress", 1, 0);
        break;
      case kWriteFails:
        pt::FailNext("AVIStreamWrite", 0, 0);
        break;
    }
    for (int i = 0; i < 3; ++i) Frame();
    m_pEngine->FinishCapture();
    EXPECT_TRUE(m_pEngine->m_bCaptureFailureReported);
    const std::string CBox = EndWithOneBox();
    EXPECT_NE(std::string::npos, CBox.find(c.pszText)) << CBox;
    EXPECT_NE(std::string::npos, CBox.find(File(1))) << CBox;
    EXPECT_EQ(c.eAction == kWriteFails, CBox.find("disk full") != std::string::npos) << CBox;
    if (c.eAction == kMove) {
      const testsupport::AviContents CAvi = testsupport::ReadAvi(CFolder + ".moved/bla.01.avi");
      EXPECT_TRUE(CAvi.bValid);
      EXPECT_EQ(3, CAvi.Count("00db"));
      std::system(("rm -rf '" + CFolder + ".moved'").c_str());
    }
    EXPECT_EQ(0, pt::LiveAviFiles());
  }
}

// An encoder whose picture writes wait at a gate the test opens, passing everything on to
// the real one; it notes the thread of each write and how many frame ends had returned by then.
class CGatedEncoder : public VideoEncoder {
 public:
  explicit CGatedEncoder(VideoEncoder* pInner) : m_pInner(pInner) {}
  ~CGatedEncoder() override { delete m_pInner; }
  void SetSize(int iWidth, int iHeight) override { m_pInner->SetSize(iWidth, iHeight); }
  void AddVideoFrame(const void* pFrame) override {
    std::unique_lock<std::mutex> CLock(m_CMutex);
    m_CThreads.push_back(std::this_thread::get_id());
    m_CReturnedAtWrite.push_back(m_iReturned);
    m_CChanged.notify_all();
    // Bounded, so that an engine writing on the main thread fails the test instead of hanging.
    m_CChanged.wait_for(CLock, std::chrono::seconds(5), [this] { return m_bOpen; });
    CLock.unlock();
    m_pInner->AddVideoFrame(pFrame);
  }
  bool SetAudioFormat(const WAVEFORMATEX& Format) override { return m_pInner->SetAudioFormat(Format); }
  void GetAudioFormat(WAVEFORMATEX& Format) override { m_pInner->GetAudioFormat(Format); }
  void AddAudioSamples(const void* pSamples, int iFrames) override { m_pInner->AddAudioSamples(pSamples, iFrames); }
  bool IsWriting() const override { return m_pInner->IsWriting(); }
  const char* GetOutputName() const override { return m_pInner->GetOutputName(); }

  void Returned() {
    std::lock_guard<std::mutex> CLock(m_CMutex);
    ++m_iReturned;
  }
  void WaitForWrites(size_t uCount) {
    std::unique_lock<std::mutex> CLock(m_CMutex);
    m_CChanged.wait(CLock, [&] { return m_CThreads.size() >= uCount; });
  }
  void Open() {
    std::lock_guard<std::mutex> CLock(m_CMutex);
    m_bOpen = true;
    m_CChanged.notify_all();
  }

  VideoEncoder* m_pInner;
  std::mutex m_CMutex;
  std::condition_variable m_CChanged;
  bool m_bOpen = false;
  int m_iReturned = 0;
  std::vector<std::thread::id> m_CThreads;
  std::vector<int> m_CReturnedAtWrite;
};

// A frame's picture is read and handed over at the next frame's end, which returns while the
// write is still held up; the frames then reach the file whole and in their order, with
// their sound, and no frame end runs more than two frames ahead of the writer.
TEST_F(EngineTest, FramesAreWrittenOffTheMainThreadWholeAndInOrder) {
  ASSERT_EQ(S_OK, Init(true));
  CGatedEncoder* pGate = new CGatedEncoder(m_pEngine->m_pEncoder);
  m_pEngine->m_pEncoder = pGate;
  const int kFrames = 6;
  auto Bottom = [](int i) { return D3DCOLOR(0xFF000000u | (0x10u + i) << 16 | (0x20u + i) << 8 | (0x30u + i)); };
  auto Top = [](int i) { return D3DCOLOR(0xFF000000u | (0x80u + i) << 16 | (0x90u + i) << 8 | (0xA0u + i)); };
  for (int i = 0; i < 2; ++i) {
    Frame(Bottom(i), Top(i));
    pGate->Returned();
  }
  pGate->WaitForWrites(1);
  {
    std::lock_guard<std::mutex> CLock(pGate->m_CMutex);
    EXPECT_FALSE(pGate->m_bOpen);  // the first write is still held up
  }
  pGate->Open();
  for (int i = 2; i < kFrames; ++i) {
    Frame(Bottom(i), Top(i));
    pGate->Returned();
  }
  m_pEngine->FinishCapture();
  ASSERT_EQ(size_t(kFrames), pGate->m_CThreads.size());
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_NE(std::this_thread::get_id(), pGate->m_CThreads[i]) << i;
    EXPECT_LE(pGate->m_CReturnedAtWrite[i], i + 2) << i;
  }
  m_pEngine.reset();

  const testsupport::AviContents CAvi = testsupport::ReadAvi(File(1));
  ASSERT_TRUE(CAvi.bValid);
  EXPECT_EQ(size_t(kFrames * 735 * 4), CAvi.Joined("01wb").size());
  const std::vector<std::vector<uint8_t>> CPictures = Pictures();
  ASSERT_EQ(size_t(kFrames), CPictures.size());
  for (int i = 0; i < kFrames; ++i) EXPECT_TRUE(Picture(Bottom(i), Top(i)) == CPictures[i]) << i;
}

// The capture thread converts each picture in its locked capture surface: the surfaces take
// turns, and with fewer of them (the others could not be made) the main thread waits for the
// writer before it copies into one again. Every picture arrives whole and in order, and no
// surface is left locked once the capture is written.
TEST_F(EngineTest, CaptureSurfacesAreReusedOnlyOnceTheirPictureIsWritten) {
  for (int iSurfaces : {3, 2, 1}) {
    SCOPED_TRACE(iSurfaces);
    pt::FailNext("IDirect3DDevice9::CreateTexture", Engine::kCaptureSurfaces - iSurfaces, D3DERR_OUTOFVIDEOMEMORY,
                 iSurfaces);
    ASSERT_EQ(S_OK, Init(true));
    pt::ClearFaults();
    int iMade = 0;
    for (IDirect3DSurface9* pSurface : m_pEngine->m_pCaptureSurfaces) iMade += pSurface != nullptr;
    ASSERT_EQ(iSurfaces, iMade);
    const int kFrames = 7;
    auto Bottom = [](int i) { return D3DCOLOR(0xFF000000u | (0x11u * i) << 16 | 0x20u << 8 | (0xF0u - i)); };
    auto Top = [](int i) { return D3DCOLOR(0xFF000000u | 0x80u << 16 | (0x13u * i) << 8 | 0xA0u); };
    for (int i = 0; i < kFrames; ++i) Frame(Bottom(i), Top(i));
    m_pEngine->FinishCapture();
    for (IDirect3DSurface9* pSurface : m_pEngine->m_pCaptureSurfaces) {
      D3DLOCKED_RECT Locked;
      if (!pSurface) continue;
      EXPECT_EQ(D3D_OK, pSurface->LockRect(&Locked, nullptr, D3DLOCK_READONLY));
      pSurface->UnlockRect();
    }
    m_pEngine.reset();
    Core::GetInstance()->MVRelease();
    ASSERT_EQ(S_OK, Core::GetInstance()->MVPREINIT(nullptr));
    const std::vector<std::vector<uint8_t>> CPictures = Pictures();
    ASSERT_EQ(size_t(kFrames), CPictures.size());
    for (int i = 0; i < kFrames; ++i) EXPECT_TRUE(Picture(Bottom(i), Top(i)) == CPictures[i]) << i;
    std::remove(File(1).c_str());
  }
}

TEST_F(EngineTest, FrameThatCannotBeGrabbedIsSkippedAndTheClockStillAdvances) {
  ASSERT_EQ(S_OK, Init(true));
  AVIVideoEncoderVFW* pEncoder = dynamic_cast<AVIVideoEncoderVFW*>(m_pEngine->m_pEncoder);
  ASSERT_NE(nullptr, pEncoder);
  // The capture surface is locked when the picture is read (FinishCapture here): the grab
  // itself has nothing to report then.
  const struct {
    std::string CFunction;
    bool bGrabbed;
  } kFailing[] = {{"IDirect3DDevice9::GetBackBuffer", false},
                  {"IDirect3DDevice9::GetRenderTargetData", false},
                  {pt::ObjectFaultName(m_pEngine->m_pCaptureSurfaces[0], "IDirect3DSurface9::LockRect"), true}};
  int iFrames = 0;
  for (const auto& c : kFailing) {
    SCOPED_TRACE(c.CFunction);
    pt::FailNext(c.CFunction, 1, 0);
    const float fClock = m_pEngine->m_fCaptureClock;
    EXPECT_EQ(c.bGrabbed, m_pEngine->CaptureFrame(Device()));
    m_pEngine->FinishCapture();
    EXPECT_EQ(iFrames, pEncoder->m_iVideoFrames);
    pt::ClearFaults();
    Frame();
    ++iFrames;
    m_pEngine->FinishCapture();
    EXPECT_EQ(iFrames, pEncoder->m_iVideoFrames);
    EXPECT_GT(m_pEngine->m_fCaptureClock, fClock);
  }
}

// Rows of B, G, R, X pixels in a surface with a wider pitch become packed B, G, R rows, the
// last row first; widths that are not a multiple of eight take the pixel-by-pixel remainder.
TEST(MVConvertCaptureFrame, PacksRowsBottomUpWithoutTheFourthByte) {
  for (UINT uWidth : {1u, 8u, 11u, 16u, 19u}) {
    SCOPED_TRACE(uWidth);
    const UINT uHeight = 3;
    const int iPitch = static_cast<int>(uWidth * 4 + 12);
    std::vector<BYTE> CSource(static_cast<size_t>(iPitch) * uHeight, 0xEE);
    for (UINT y = 0; y < uHeight; ++y)
      for (UINT x = 0; x < uWidth; ++x) {
        BYTE* p = CSource.data() + y * iPitch + x * 4;
        p[0] = static_cast<BYTE>(x);
        p[1] = static_cast<BYTE>(y);
        p[2] = static_cast<BYTE>(x + y * 16 + 100);
        p[3] = 0x77;
      }
    std::vector<BYTE> COut(uWidth * uHeight * 3 + 8, 0xAB);
    vantor::MVConvertCaptureFrame(CSource.data(), iPitch, uWidth, uHeight, COut.data());
    for (UINT row = 0; row < uHeight; ++row)
      for (UINT x = 0; x < uWidth; ++x) {
        const UINT y = uHeight - 1 - row;
        const BYTE* p = COut.data() + (row * uWidth + x) * 3;
        ASSERT_EQ(x, p[0]) << row << "," << x;
        ASSERT_EQ(y, p[1]) << row << "," << x;
        ASSERT_EQ(x + y * 16 + 100, p[2]) << row << "," << x;
      }
    EXPECT_EQ(0xAB, COut[uWidth * uHeight * 3]);  // nothing written past the frame
  }
}

}  // namespace
