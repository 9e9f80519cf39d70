// Engine start-up and the frame loop on the manual clock, the settings dialog, the
// global-settings entity, the entity walk, and the end of the listener at shutdown.
#include <gtest/gtest.h>

#include <windows.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include "demosys/MVComplex.h"
#include "demosys/MVEntity.h"
#include "demosys/MVTimeLine.h"
#include "engine/core/Engine.h"
#include "engine/core/mvcore.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiTesting.h"
#include "player/GlobalModifier.h"
#include "player/SettingsDialog.h"
#include "player/Zirbel.h"
#include "resources/Resources.h"
#include "tests/player/PlayerTesting.h"
#include "tests/player/editor_harness.h"
#include "tests/support/AviReader.h"
#include "tests/support/CaptureStream.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/Shell.h"
#include "tests/support/ZirbelTestAccess.h"

namespace {

using editortest::Arg;
using editortest::CEditorHarness;
using editortest::Cmd;
using editortest::Command;
using Morvek::Data::CMVString;
using editortest::Replies;

// HOME is a scratch folder while the object lives (with its "tmp", where capture writes, when
// asked for); the old HOME comes back afterwards.
class CScratchHome {
 public:
  explicit CScratchHome(bool bWithTmp) {
    if (bWithTmp) std::filesystem::create_directory(m_CDir / "tmp");
    const char* pszHome = std::getenv("HOME");
    m_bHadHome = pszHome != nullptr;
    if (pszHome) m_COldHome = pszHome;
    ::setenv("HOME", m_CDir.Path().c_str(), 1);
  }
  ~CScratchHome() {
    if (m_bHadHome)
      ::setenv("HOME", m_COldHome.c_str(), 1);
    else
      ::unsetenv("HOME");
  }
  std::string operator/(const std::string& CName) const { return m_CDir / CName; }

 private:
  CScratchDir m_CDir;
  bool m_bHadHome = false;
  std::string m_COldHome;
};

class PlayerLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    MVRegisterProgramResources();
    platform::testing::ForceHeadlessWindows(true);
    g_byFullscreen = 1;
    g_usRenderWidth = 640;
    g_usRenderHeight = 480;
  }
  void TearDown() override { playertest::ShutDownMusic(); }
  void WriteScript(const std::string& CBytes) {
    std::ofstream out(m_CDir / "script.txt", std::ios::binary);
    out.write(CBytes.data(), static_cast<std::streamsize>(CBytes.size()));
  }
  std::string SourceLine() { return "-w -i FILE " + (m_CDir / "script.txt"); }
  // The frames with the entity alone on the whole timeline (in a complex of its name), as a
  // script that plays it leaves them; MainLoop's result. The player forgets the complex after.
  static int PlayAlone(CZirbel& CPlayer, Morvek::DemoSys::IEntity& CEntity) {
    const std::string CName = CEntity.GetName()->c_str();
    Morvek::DemoSys::CMVComplex CComplex;
    CComplex.SetName(CName.c_str());
    CComplex.AddEntity(&CEntity);
    CComplex.UpdateEvaluationOrder();
    CZirbelTestAccess::AddComplex(CPlayer, &CComplex);
    editortest::CFeedStream CCommands(Command("ssc", {"1"}) + Command("setdemolength", {"2000000000"}) +
                                      Command("nsi", {"0", CName, "0", "2000000000"}) + Cmd("play"));
    CZirbelTestAccess::UseCommandStream(CPlayer, &CCommands);
    CZirbel::Listen(&CPlayer);
    const int iResult = CPlayer.MainLoop();
    CZirbelTestAccess::RemoveComplex(CPlayer, &CComplex);
    CZirbelTestAccess::UseCommandStream(CPlayer, nullptr);
    return iResult;
  }

  platform::testing::Scope m_CScope;
  playertest::CUiMark m_CUi;
  CScratchDir m_CDir{true};
};

const std::string kPlayFor200 = Command("selectentity", {"$global", "__global__"}) + Command("setparam", {"curtl", "0"}) +
                                Command("setdemolength", {"200"}) + Cmd("play");

// The demo ends on its own when the music clock leaves the timeline; frames are paced by
// sleeps on the manual clock.
TEST_F(PlayerLoop, RunEndsAtTheEndOfTheTimeline) {
  platform::testing::UseManualClock(true, true);
  WriteScript(kPlayFor200);
  CZirbel CPlayer;
  ASSERT_EQ(0, CPlayer.ParseCommandLine(SourceLine().c_str()));
  EXPECT_EQ(0, CPlayer.Run());
  EXPECT_FALSE(CZirbelTestAccess::IsRunning(CPlayer));
  ASSERT_NE(nullptr, CZirbelTestAccess::Engine(CPlayer));
  EXPECT_GE(*CZirbelTestAccess::CurrentTimeLine(CPlayer)->GetTime(), 200);
  EXPECT_EQ(0u, CPlayer.GetComplexCount());
  for (const platform::testing::MessageBoxShown& CBox : m_CUi.Boxes()) ADD_FAILURE() << CBox.caption << ": " << CBox.text;
}

TEST_F(PlayerLoop, EscapeEndsTheDemo) {
  platform::testing::UseManualClock(true, true);
  // Every sleep of any thread moves the manual clock, so the demo is long enough that only
  // the key can end it.
  WriteScript(Command("setdemolength", {"2000000000"}) + Cmd("play"));
  CZirbel CPlayer;
  ASSERT_EQ(0, CPlayer.ParseCommandLine(SourceLine().c_str()));
  platform::testing::PressKey(VK_ESCAPE);
  EXPECT_EQ(0, CPlayer.Run());
  EXPECT_FALSE(CZirbelTestAccess::IsRunning(CPlayer));
  EXPECT_LT(*CZirbelTestAccess::CurrentTimeLine(CPlayer)->GetTime(), 2000000000);
}

// A script is the only thing that can start the timeline when no editor is linked: one that
// ends with the timeline standing says so and ends with "nothing to play"; a "quit" in the
// script ends it as asked. A capture draws a paused timeline on its own clock (see below).
TEST_F(PlayerLoop, AScriptThatNeverStartsTheTimelineEndsWithNothingToPlay) {
  platform::testing::UseManualClock(true, true);
  CScratchHome CHome(true);
  const std::string kText = "The script ended without starting the timeline (\"play\"); there is nothing to play.";
  const std::string kLength = Command("setdemolength", {"1000000"});
  struct Case {
    const char* pszName;
    std::string CScript;
    int iStatus;
  };
  const std::vector<Case> kCases = {
      {"cut before its play", kLength, MV_EXIT_NO_DEMO},
      {"a damaged play", kLength + Cmd("plya"), MV_EXIT_NO_DEMO},
      {"ends paused", kLength + Cmd("play") + Cmd("pause"), MV_EXIT_NO_DEMO},
      {"quit", kLength + Cmd("quit"), MV_EXIT_OK},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    m_CUi.Restart();
    editortest::ErrorLogText().clear();
    WriteScript(c.CScript);
    // Should the frames start all the same, ESC ends them (a wrong result, not a hang).
    platform::testing::PressKey(VK_ESCAPE);
    CZirbel CPlayer;
    ASSERT_EQ(0, CPlayer.ParseCommandLine(SourceLine().c_str()));
    EXPECT_EQ(c.iStatus, CPlayer.Run());
    GetAsyncKeyState(VK_ESCAPE);  // the press no frame took is not left to the next case
    if (c.iStatus == MV_EXIT_OK) {
      EXPECT_TRUE(m_CUi.BoxTexts().empty());
      continue;
    }
    EXPECT_EQ(std::vector<std::string>{kText}, m_CUi.BoxTexts());
    EXPECT_NE(std::string::npos, editortest::ErrorLogText().find(kText + "\r\n")) << editortest::ErrorLogText();
  }
}

// "-video" captures on a clock of its own that "play" does not start: a script with or without
// its "play", or one that ends paused, captures every frame of the demo and ends well.
TEST_F(PlayerLoop, ACaptureDrawsThePausedTimelineToTheEnd) {
  platform::testing::UseManualClock(true, true);
  const std::string kLength = Command("setdemolength", {"200"});
  struct Case {
    const char* pszName;
    std::string CScript;
  };
  for (const Case& c : {Case{"with play", kLength + Cmd("play")}, Case{"without play", kLength},
                        Case{"ends paused", kLength + Cmd("play") + Cmd("pause")}}) {
    SCOPED_TRACE(c.pszName);
    CScratchHome CHome(true);
    m_CUi.Restart();
    WriteScript(c.CScript);
    {
      CZirbel CPlayer;
      ASSERT_EQ(0, CPlayer.ParseCommandLine((SourceLine() + " -video").c_str()));
      // A capture that waited on the paused timeline would wait for ever (every sleep moves
      // the manual clock, never the capture's): the run has a thread of its own, watched on
      // the manual clock, which a capture of 200 ms moves by its frames' pacing alone; past
      // an hour of it (or ten minutes of the real one) ESC ends the run and the case fails.
      std::future<int> CRun = std::async(std::launch::async, [&CPlayer] { return CPlayer.Run(); });
      const uint64_t uBound = platform::testing::ClockNanos() + 3600ull * 1000000000ull;
      const auto CRealBound = std::chrono::steady_clock::now() + std::chrono::minutes(10);
      while (CRun.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready &&
             platform::testing::ClockNanos() < uBound && std::chrono::steady_clock::now() < CRealBound) {
      }
      if (CRun.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        platform::testing::SetKeyDown(VK_ESCAPE, true);
        CRun.wait();
        platform::testing::SetKeyDown(VK_ESCAPE, false);
        FAIL() << "the capture waited on the paused timeline instead of drawing it to the end";
      }
      EXPECT_EQ(MV_EXIT_OK, CRun.get());
      EXPECT_GE(*CZirbelTestAccess::CurrentTimeLine(CPlayer)->GetTime(), 200);
    }
    EXPECT_TRUE(m_CUi.BoxTexts().empty());
    const testsupport::AviContents CAvi = testsupport::ReadAvi(CHome / "tmp/bla.01.avi");
    ASSERT_TRUE(CAvi.bValid);
    // 200 ms at 60 frames a second, and the frame that finds the clock past the end.
    EXPECT_EQ(12, CAvi.Count("00db"));
  }
}

// A frame that throws cuts the demo short, and a capture that cannot be written on is reported
// and the demo plays on: either way the run did not do what it was asked, and says so in its
// status.
class CThrowingEntity : public Morvek::DemoSys::CMVEntity {
 public:
  CThrowingEntity() : CMVEntity(nullptr) { SetName("thrower"); }
  bool Execute(const int*) override { throw Morvek::Data::Exceptions::CMVException("The frame failed"); }
  const CMVString* GetTypeName() override {
    static const CMVString s_CName("Thrower");
    return &s_CName;
  }
  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return nullptr; }
};

TEST_F(PlayerLoop, FailuresDuringTheDemoEndWithAFailureStatus) {
  platform::testing::UseManualClock(true, true);
  {
    CZirbel CPlayer;
    ASSERT_EQ(0, CPlayer.ParseCommandLine("-w"));
    CPlayer.InitEngine(false);
    ASSERT_NE(nullptr, CZirbelTestAccess::Engine(CPlayer));
    CThrowingEntity CThrower;
    EXPECT_EQ(0, PlayAlone(CPlayer, CThrower));
    EXPECT_EQ(MV_EXIT_FAILURE, CPlayer.GetExitStatus());
    ASSERT_FALSE(m_CUi.Boxes().empty());
    EXPECT_EQ("The frame failed", m_CUi.Boxes().back().text);
  }

  CScratchHome CHome(true);
  WriteScript(kPlayFor200);
  for (bool bWriteFails : {false, true}) {
    SCOPED_TRACE(bWriteFails ? "capture write fails" : "capture");
    m_CUi.Restart();
    CZirbel CPlayer;
    ASSERT_EQ(0, CPlayer.ParseCommandLine((SourceLine() + " -video").c_str()));
    if (bWriteFails) platform::testing::FailNext("AVIStreamWrite", 0, 0);
    EXPECT_EQ(bWriteFails ? MV_EXIT_FAILURE : MV_EXIT_OK, CPlayer.Run());
    platform::testing::ClearFaults();
    EXPECT_GE(*CZirbelTestAccess::CurrentTimeLine(CPlayer)->GetTime(), 200) << "the demo plays on";
    EXPECT_EQ(bWriteFails ? 1u : 0u, m_CUi.BoxTexts().size());
  }
}

// A capture says how far it is on standard error once a second of the wall clock (here the
// manual clock, moved on by the frames' sleeps); a run without "-video" says nothing.
TEST_F(PlayerLoop, CaptureShowsItsProgressOnceASecond) {
  platform::testing::UseManualClock(true, true);
  CScratchHome CHome(true);
  WriteScript(Command("selectentity", {"$global", "__global__"}) + Command("setparam", {"curtl", "0"}) +
              Command("setdemolength", {"5000"}) + Cmd("play"));
  enum Mode { kVideo, kVideoStopped, kPlain };
  for (Mode eMode : {kVideo, kVideoStopped, kPlain}) {
    SCOPED_TRACE(eMode == kVideo ? "-video" : eMode == kVideoStopped ? "-video, its first write failing" : "plain");
    m_CUi.Restart();
    CZirbel CPlayer;
    ASSERT_EQ(0, CPlayer.ParseCommandLine((SourceLine() + (eMode == kPlain ? "" : " -video")).c_str()));
    if (eMode == kVideoStopped) platform::testing::FailNext("AVIStreamWrite", 0, 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(eMode == kVideoStopped ? MV_EXIT_FAILURE : MV_EXIT_OK, CPlayer.Run());
    const std::string CErrors = ::testing::internal::GetCapturedStderr();
    platform::testing::ClearFaults();
    const std::regex CLine(R"(capture: (\d+)\.\d s of 5\.0 s, (\d+) frames, (\d+\.\d) MB written\n)");
    std::vector<int> CFrames;
    double dLastMegabytes = 0.0;
    for (auto it = std::sregex_iterator(CErrors.begin(), CErrors.end(), CLine); it != std::sregex_iterator(); ++it) {
      CFrames.push_back(std::stoi((*it)[2].str()));
      dLastMegabytes = std::stod((*it)[3].str());
    }
    if (eMode != kVideo) {
      // Nothing to tell without a capture, nor once it has stopped (its box said why).
      EXPECT_TRUE(CFrames.empty()) << CErrors;
      EXPECT_EQ(eMode == kVideoStopped ? 1u : 0u, m_CUi.BoxTexts().size());
      continue;
    }
    // 5 s of demo at the capture's rate, each frame sleeping its period: two to four seconds.
    ASSERT_GE(CFrames.size(), 2u) << CErrors;
    EXPECT_LE(CFrames.size(), 4u) << CErrors;
    for (size_t i = 1; i < CFrames.size(); ++i) EXPECT_GT(CFrames[i], CFrames[i - 1]);
    // The writer keeps up within a few frames: a second's frames are on disk by the last line.
    EXPECT_GT(dLastMegabytes, 0.0) << CErrors;
  }
}

// A picture of the demo's, pulsing, for 300 ms.
std::string GlowScript() {
  const std::string CGlow = std::string(MV_PROJECT_FIXTURES) + "/../../demo/mandel.png";
  return Command("selectentity", {"$global", "__global__"}) + Command("setparam", {"curtl", "0"}) +
         Command("setdemolength", {"300"}) + Command("ssc", {"1"}) + Command("createmodifier", {"Overlay", "glow"}) +
         Command("renamecplx", {"glow", "shine"}) + Command("selectentity", {"glow", "shine"}) +
         Command("setparam", {"Filename", CGlow}) + Command("createcontroller", {"Sine", "pulse"}) +
         Command("selectentity", {"pulse", "Complex 0"}) + Command("setparam", {"Frequency", "4"}) +
         Command("attachcontroller", {"pulse", "Complex 0", "glow", "Alpha", "shine"}) +
         Command("nsi", {"0", "shine", "0", "300"}) + Cmd("play");
}

// The same short script captured with each codec: ffmpeg reads every file, the frame count
// and FOURCC are the codec's; the lossless codec gives the uncompressed capture back byte for
// byte, the lossy ones come within a PSNR of it. PSNR is taken on the Y'CbCr 4:2:0 planes
// both captures are converted to alike, as codecs are measured: 4:2:0 chroma alone bounds
// an RGB comparison of rendered pictures near 40 dB.
TEST_F(PlayerLoop, CaptureWithEachCodecReadsBack) {
  if (std::system("command -v ffprobe >/dev/null 2>&1 && command -v ffmpeg >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ffprobe/ffmpeg not installed";
  platform::testing::UseManualClock(true, true);
  g_usRenderWidth = 160;
  g_usRenderHeight = 120;
  WriteScript(GlowScript());
  struct Case {
    const char* pszCodec;
    const char* pszTag;  // ffprobe's codec_tag_string
    double dMinPsnr;     // 0: the reference itself; 99: byte for byte
  };
  const Case kCases[] = {{"dib", "", 0}, {"ffv1", "FFV1", 99}, {"h264", "H264", 40}, {"mjpeg", "MJPG", 36}};
  std::string CReference, CReferenceYuv;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszCodec);
    CScratchHome CHome(true);
    m_CUi.Restart();
    {
      CZirbel CPlayer;
      ASSERT_EQ(0, CPlayer.ParseCommandLine((SourceLine() + " -video -codec " + c.pszCodec).c_str()));
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(MV_EXIT_OK, CPlayer.Run());
      const std::string CErrors = ::testing::internal::GetCapturedStderr();
      EXPECT_NE(std::string::npos, CErrors.find("capture: wrote " + (CHome / "tmp/bla.01.avi") + " (")) << CErrors;
    }
    EXPECT_TRUE(m_CUi.BoxTexts().empty());
    const std::string CFile = testsupport::ShellQuoted(CHome / "tmp/bla.01.avi");
    const std::string CProbe = testsupport::RunText(
        "ffprobe -v error -select_streams v -count_frames -show_entries stream=codec_tag_string,nb_read_frames "
        "-of csv=p=0 " + CFile);
    // 300 ms at 60 frames a second.
    if (*c.pszTag) {
      EXPECT_EQ(std::string(c.pszTag) + ",18\n", CProbe);
    }
    const std::string CRgb = testsupport::RunText("ffmpeg -v error -i " + CFile + " -map 0:v -f rawvideo -pix_fmt bgr24 -");
    const std::string CYuv = testsupport::RunText("ffmpeg -v error -i " + CFile +
                                     " -map 0:v -sws_flags bicubic+accurate_rnd -f rawvideo -pix_fmt yuv420p -");
    ASSERT_EQ(size_t(18 * 160 * 120 * 3), CRgb.size());
    if (c.dMinPsnr == 0) {
      CReference = CRgb;
      CReferenceYuv = CYuv;
      // Something is drawn: the frames are not all one value.
      EXPECT_NE(std::string::npos, CRgb.find_first_not_of(CRgb[0]));
    } else if (c.dMinPsnr >= 99) {
      EXPECT_TRUE(CRgb == CReference) << "the lossless capture differs from the uncompressed one";
    } else {
      ASSERT_EQ(CReferenceYuv.size(), CYuv.size());
      double dSum = 0;
      for (size_t i = 0; i < CYuv.size(); ++i) {
        const double d = static_cast<unsigned char>(CYuv[i]) - static_cast<unsigned char>(CReferenceYuv[i]);
        dSum += d * d;
      }
      const double dMse = dSum / static_cast<double>(CYuv.size());
      EXPECT_GE(dMse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / dMse), c.dMinPsnr);
    }
  }
}

// A split (here every few frames, by the writer's reported byte count) starts each file with
// a key frame and its own codec set-up: every file decodes alone, and together they hold
// every frame.
TEST_F(PlayerLoop, EachSplitFileOfACodecDecodesAlone) {
  if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe not installed";
  platform::testing::UseManualClock(true, true);
  g_usRenderWidth = 160;
  g_usRenderHeight = 120;
  WriteScript(GlowScript());
  for (const char* pszCodec : {"h264", "ffv1"}) {
    SCOPED_TRACE(pszCodec);
    CScratchHome CHome(true);
    // Each write reports a fifth of the split size: a new file after every five writes.
    platform::testing::Inject("AVIStreamWrite.bytesWritten", std::to_string(0x70800000 / 5));
    {
      CZirbel CPlayer;
      ASSERT_EQ(0, CPlayer.ParseCommandLine((SourceLine() + " -video -codec " + pszCodec).c_str()));
      EXPECT_EQ(MV_EXIT_OK, CPlayer.Run());
    }
    int iFrames = 0, iFiles = 0;
    for (int i = 1; i < 20; ++i) {
      char szName[32];
      std::snprintf(szName, sizeof(szName), "tmp/bla.%02d.avi", i);
      if (!std::filesystem::exists(CHome / szName)) break;
      ++iFiles;
      SCOPED_TRACE(szName);
      const std::string CFile = testsupport::ShellQuoted(CHome / szName);
      const std::string CCount = testsupport::RunText(
          "ffprobe -v error -select_streams v -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " + CFile);
      const std::string CFlags =
          testsupport::RunText("ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 " + CFile);
      EXPECT_EQ('K', CFlags.empty() ? '?' : CFlags[0]) << "a file starts with a key frame";
      iFrames += std::atoi(CCount.c_str());
      EXPECT_GT(std::atoi(CCount.c_str()), 0);
    }
    EXPECT_GE(iFiles, 3);
    EXPECT_EQ(18, iFrames);
  }
}

TEST_F(PlayerLoop, EngineFailuresShowTheirBoxes) {
  struct Case {
    const char* pszFault;
    const char* pszText;
  };
  for (const Case& c : {Case{"Direct3DCreate9", "Could not initialise DirectX"},
                        Case{"IDirect3D9::CreateDevice", "Engine initialization failed. Try to update DirectX and your display drivers."}}) {
    SCOPED_TRACE(c.pszFault);
    m_CUi.Restart();
    platform::testing::FailNext(c.pszFault, 3, 0x80004005u);
    CZirbel CPlayer;
    g_byFullscreen = 0;
    CPlayer.InitEngine(false);
    EXPECT_EQ(nullptr, CZirbelTestAccess::Engine(CPlayer));
    ASSERT_FALSE(m_CUi.Boxes().empty());
    EXPECT_EQ("Error at init", m_CUi.Boxes().back().caption);
    EXPECT_EQ(c.pszText, m_CUi.Boxes().back().text);
    platform::testing::Reset();
  }
}

// The full-screen device takes the window over and shows it (the player itself shows only a
// windowed one); a windowed run shows its window as it is.
TEST_F(PlayerLoop, StartShowsTheWindowFullScreenOrWindowed) {
  for (BYTE byFullscreen : {BYTE(1), BYTE(0)}) {
    SCOPED_TRACE(int(byFullscreen));
    g_byFullscreen = byFullscreen;
    CZirbel CPlayer;
    CPlayer.InitEngine(false);
    ASSERT_NE(nullptr, CZirbelTestAccess::Engine(CPlayer));
    const HWND hWindow = CZirbelTestAccess::WindowHandle(CPlayer);
    EXPECT_TRUE(IsWindowVisible(hWindow));
    EXPECT_EQ(byFullscreen == 1, platform::testing::WindowFullScreen(hWindow));
    EXPECT_EQ(byFullscreen == 0, bool(vantor::Core::GetInstance()->GetPresentParameters().Windowed));
  }
}

// "-video" from a fresh home makes the folder for the capture, said once on standard error;
// where it cannot be made (a file of that name is there) the start stops like an engine that
// cannot start: the box and Error.log name the file, and no engine is left to play the demo
// for nothing.
TEST_F(PlayerLoop, CaptureMakesItsFolderOrStopsTheStart) {
  {
    CScratchHome CHome(false);
    ::testing::internal::CaptureStderr();
    {
      CZirbel CPlayer;
      CZirbelTestAccess::SetCaptureVideo(CPlayer, true);
      g_byFullscreen = 0;
      CPlayer.InitEngine(false);
      EXPECT_NE(nullptr, CZirbelTestAccess::Engine(CPlayer));
    }
    const std::string CErrors = ::testing::internal::GetCapturedStderr();
    const std::string CLine = "-video: made the folder " + (CHome / "tmp") + " for the capture.\n";
    EXPECT_NE(std::string::npos, CErrors.find(CLine)) << CErrors;
    EXPECT_EQ(CErrors.find("-video: made"), CErrors.rfind("-video: made")) << "said once";
    EXPECT_TRUE(std::filesystem::is_regular_file(CHome / "tmp/bla.01.avi"));
    EXPECT_TRUE(m_CUi.Boxes().empty());
  }
  CScratchHome CHome(false);
  { std::ofstream(CHome / "tmp") << "not a folder"; }
  editortest::ErrorLogText().clear();
  {
    CZirbel CPlayer;
    CZirbelTestAccess::SetCaptureVideo(CPlayer, true);
    g_byFullscreen = 0;
    CPlayer.InitEngine(false);
    EXPECT_EQ(nullptr, CZirbelTestAccess::Engine(CPlayer));
  }
  const std::string CFile = CHome / "tmp/bla.01.avi";
  ASSERT_EQ(1u, m_CUi.Boxes().size());
  EXPECT_EQ("Error at init", m_CUi.Boxes()[0].caption);
  EXPECT_EQ("Could not create the capture file '" + CFile + "'.", m_CUi.Boxes()[0].text);
  EXPECT_NE(std::string::npos, editortest::ErrorLogText().find("Could not create the capture file '" + CFile + "'"))
      << editortest::ErrorLogText();
}

// Full screen, "-video" captures at a display mode's size: a -dim size that no mode has is
// said once on standard error with the size taken; a size a mode has, or a window, says nothing.
TEST_F(PlayerLoop, CaptureAtASizeNoModeHasSaysTheSizeTaken) {
  CScratchHome CHome(true);
  struct Case {
    unsigned short usWidth, usHeight;
    BYTE byFullscreen;
    const char* pszSaid;
  };
  const Case kCases[] = {
      {320, 240, 1, "-video captures 640x480, not 320x240: full screen takes a display mode's size, and no mode is "
                    "320x240 (with -w the capture is 320x240).\n"},
      {640, 360, 1, "-video captures 640x480, not 640x360"},
      {700, 400, 1, "-video captures 640x480, not 700x400"},
      {800, 600, 1, ""},
      {320, 240, 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.usWidth << "x" << c.usHeight << " full screen " << int(c.byFullscreen));
    g_usRenderWidth = c.usWidth;
    g_usRenderHeight = c.usHeight;
    g_byFullscreen = c.byFullscreen;
    testing::internal::CaptureStderr();
    {
      CZirbel CPlayer;
      CZirbelTestAccess::SetCaptureVideo(CPlayer, true);
      CPlayer.InitEngine(false);
      EXPECT_NE(nullptr, CZirbelTestAccess::Engine(CPlayer));
    }
    const std::string CSaid = testing::internal::GetCapturedStderr();
    if (*c.pszSaid) {
      EXPECT_EQ(0u, CSaid.find(c.pszSaid)) << CSaid;
      EXPECT_EQ(std::string::npos, CSaid.find("-video", 1)) << CSaid;  // once
    } else {
      EXPECT_EQ(std::string::npos, CSaid.find("-video")) << CSaid;
    }
  }
  g_usRenderWidth = 640;
  g_usRenderHeight = 480;
}

// The settings dialog: "Cancel" stops the player before any window exists; "Start" takes
// the dialog's settings, and "Loop Demo" sets the loop flag.
TEST_F(PlayerLoop, SettingsDialogCancelAndStart) {
  {
    platform::testing::QueueAnswer("dialog:144", "cancel");
    CZirbel CPlayer;
    CZirbelTestAccess::SetShowSettingsDialog(CPlayer, true);
    CPlayer.InitEngine(false);
    EXPECT_FALSE(CZirbelTestAccess::IsRunning(CPlayer));
    EXPECT_EQ(nullptr, CZirbelTestAccess::Engine(CPlayer));
    EXPECT_EQ(nullptr, CZirbelTestAccess::WindowHandle(CPlayer));
  }
  {
    platform::testing::QueueAnswer("dialog:144", "select:1014:16:9;click:1016;click:1013;ok");
    CZirbel CPlayer;
    CZirbelTestAccess::SetShowSettingsDialog(CPlayer, true);
    CPlayer.InitEngine(false);
    EXPECT_TRUE(CZirbelTestAccess::IsRunning(CPlayer));
    EXPECT_NE(nullptr, CZirbelTestAccess::Engine(CPlayer));
    EXPECT_TRUE(CZirbelTestAccess::LoopsDemo(CPlayer));
    EXPECT_EQ(0, g_byFullscreen);
    EXPECT_FLOAT_EQ(16.0f / 9.0f, vantor::Core::GetInstance()->GetAspect());
  }
  std::vector<platform::testing::DialogShown> CDialogs = m_CUi.Dialogs();
  ASSERT_EQ(2u, CDialogs.size());
  EXPECT_EQ(1, CDialogs[0].result);
  EXPECT_EQ(0, CDialogs[1].result);
  const platform::testing::DialogControlState* pAspects = CDialogs[1].Control(1014);
  ASSERT_NE(nullptr, pAspects);
  EXPECT_EQ(12u, pAspects->items.size());
  EXPECT_EQ("16:9", pAspects->items[static_cast<size_t>(pAspects->curSel)]);
  // Windowed use shows the desktop's rate as the single, disabled refresh item.
  const platform::testing::DialogControlState* pRates = CDialogs[1].Control(1006);
  ASSERT_NE(nullptr, pRates);
  EXPECT_EQ(1u, pRates->items.size());
  EXPECT_FALSE(pRates->enabled);
}

TEST(SettingsDialogTexts, NamesOfTheLists) {
  char szBuffer[32];
  EXPECT_STREQ("None", CSettingsDialog::MultiSampleTypeName(D3DMULTISAMPLE_NONE, szBuffer, sizeof(szBuffer)));
  EXPECT_STREQ("Nonmaskable", CSettingsDialog::MultiSampleTypeName(D3DMULTISAMPLE_NONMASKABLE, szBuffer, sizeof(szBuffer)));
  EXPECT_STREQ("16 samples", CSettingsDialog::MultiSampleTypeName(D3DMULTISAMPLE_16_SAMPLES, szBuffer, sizeof(szBuffer)));
  EXPECT_STREQ("Unknown Multisample Type",
               CSettingsDialog::MultiSampleTypeName(static_cast<D3DMULTISAMPLE_TYPE>(17), szBuffer, sizeof(szBuffer)));
  EXPECT_STREQ("Immediate", CSettingsDialog::PresentIntervalName(D3DPRESENT_INTERVAL_IMMEDIATE));
  EXPECT_STREQ("Every 3 VRetraces", CSettingsDialog::PresentIntervalName(D3DPRESENT_INTERVAL_THREE));
  EXPECT_STREQ("Unknown PresentInterval", CSettingsDialog::PresentIntervalName(3));
  EXPECT_FLOAT_EQ(1.6f, CSettingsDialog::AspectValue(3));
  EXPECT_STREQ("2:3", CSettingsDialog::AspectName(11));
}

// "$global": "curtl" outside the timeline list fails and keeps the current timeline;
// "dumpfiles" switches the file list and editor mode together.
TEST_F(PlayerLoop, GlobalEntityCallbacks) {
  CEditorHarness h;
  Morvek::DemoSys::CMVTimeLine* pDefault = CZirbelTestAccess::CurrentTimeLine(h.m_CPlayer);
  EXPECT_EQ(h.m_CPlayer.GetEntity(0), &h.m_CGlobal);
  EXPECT_EQ(nullptr, h.m_CPlayer.GetEntity(1));
  EXPECT_EQ(&h.m_CGlobal, h.m_CPlayer.GetEntity(0, "$global"));
  EXPECT_EQ(nullptr, h.m_CPlayer.GetEntity(0, "Scene"));
  h.Do("selectentity", {"$global", "__global__"});
  for (const char* pszIndex : {"1", "-1"}) {
    SCOPED_TRACE(pszIndex);
    EXPECT_EQ((Replies{{1, "FAILED: Index out of bounds"}}), h.Do("setparam", {"curtl", pszIndex}));
    EXPECT_EQ(pDefault, CZirbelTestAccess::CurrentTimeLine(h.m_CPlayer));
  }
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("setparam", {"curtl", "0"}));
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("setparam", {"dumpfiles", "true"}));
  EXPECT_TRUE(h.m_CPlayer.IsEditorMode());
  EXPECT_TRUE(std::ifstream(m_CDir / "filelist.txt").good());
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("setparam", {"dumpfiles", "false"}));
  EXPECT_FALSE(h.m_CPlayer.IsEditorMode());
  CGlobalModifier CFactoryForm(nullptr);
  EXPECT_TRUE(CFactoryForm.m_CDumpFiles.GetValue());
  EXPECT_STREQ("$GLOBAL", CFactoryForm.GetTypeName()->c_str());
  EXPECT_TRUE(CFactoryForm.Execute(nullptr));
}

// A script that reads in full once (the interpreter counts its messages first) and fails at a
// byte on the second pass, like a medium that goes bad while the demo loads.
class CFailingScript : public Morvek::IO::CMVIStream<char>, public Morvek::IO::CMVSeekableStream {
 public:
  CFailingScript(std::string CBytes, int iFailAt) : m_CBytes(std::move(CBytes)), m_iFailAt(iFailAt) {
    m_iPosition = 0;
    m_iSize = static_cast<int>(m_CBytes.size());
  }
  void Open(const Morvek::Data::CMVString&) override {}
  void Close() override {}
  int Seek(int iOffset, int) override {
    ++m_iSeeks;
    m_bEOS = false;
    return m_iPosition = iOffset;
  }
  int Read(char* pBuffer, int iCount) override {
    if (m_iSeeks > 0 && m_iPosition >= m_iFailAt) throw Morvek::Data::Exceptions::CMVException("Read error");
    const int iLeft = m_iSize - m_iPosition;
    const int iRead = iCount < iLeft ? iCount : iLeft;
    std::memcpy(pBuffer, m_CBytes.data() + m_iPosition, static_cast<size_t>(iRead));
    m_iPosition += iRead;
    m_bEOS = m_iPosition >= m_iSize;
    return iRead;
  }

 private:
  std::string m_CBytes;
  int m_iFailAt;
  int m_iSeeks = 0;
};

// When the interpreter gives up on a script, the player says why and where, and Run ends with
// a failure instead of waiting, paused, for a "play" that never comes.
TEST_F(PlayerLoop, AScriptTheInterpreterGivesUpOnEndsRunWithAFailure) {
  platform::testing::UseManualClock(true, true);
  // Should the frames start all the same, ESC ends them (a wrong result, not a hang).
  platform::testing::PressKey(VK_ESCAPE);
  const std::string CNul(1, '\0');
  const std::string CFirst = Arg("a") + CNul;
  CFailingScript CScript(CFirst + Arg("b") + CNul + Cmd("msg") + CNul, static_cast<int>(CFirst.size()));
  CZirbel CPlayer;
  ASSERT_EQ(0, CPlayer.ParseCommandLine("-w"));
  CZirbelTestAccess::UseCommandStream(CPlayer, &CScript);
  EXPECT_EQ(MV_EXIT_FAILURE, CPlayer.Run());
  GetAsyncKeyState(VK_ESCAPE);  // the press no frame took is not left to the next test
  ASSERT_FALSE(m_CUi.Boxes().empty());
  EXPECT_EQ("Zirbel.W32", m_CUi.Boxes().back().caption);
  EXPECT_EQ("Read error (message 2 at byte 6)", m_CUi.Boxes().back().text);
  EXPECT_EQ(1u, CZirbelTestAccess::ArgumentCount(CPlayer));
  CZirbelTestAccess::UseCommandStream(CPlayer, nullptr);
}

// An entity that notes, in every frame, whether the editor-mode section is held (by asking
// from another thread, which cannot enter it then).
class CLockProbe : public Morvek::DemoSys::CMVEntity {
 public:
  CLockProbe() : CMVEntity(nullptr) { SetName("probe"); }
  bool Execute(const int*) override {
    ++m_iFrames;
    bool bFree = false;
    std::thread CAsk([&] {
      bFree = TryEnterCriticalSection(&g_CEditorModeSection) != FALSE;
      if (bFree) LeaveCriticalSection(&g_CEditorModeSection);
    });
    CAsk.join();
    if (bFree) ++m_iUnlocked;
    if (m_iFrames == 3) CZirbelTestAccess::SetRunning(*m_pPlayer, false);
    return true;
  }
  const CMVString* GetTypeName() override {
    static const CMVString s_CName("Lock Probe");
    return &s_CName;
  }
  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return nullptr; }

  CZirbel* m_pPlayer = nullptr;
  int m_iFrames = 0;
  int m_iUnlocked = 0;
};

// Beside the editor link every frame runs inside the editor-mode section, editor mode on or
// off, so that a command ("delen", "reset") never frees what a frame draws.
TEST_F(PlayerLoop, FramesBesideTheLinkTakeTheEditorLock) {
  platform::testing::UseManualClock(true, true);
  CZirbel CPlayer;
  ASSERT_EQ(0, CPlayer.ParseCommandLine("-w"));
  CPlayer.InitEngine(true);
  ASSERT_NE(nullptr, CZirbelTestAccess::Engine(CPlayer));
  CCaptureStream CReplies;
  CZirbelTestAccess::UseReplyStream(CPlayer, &CReplies);
  CLockProbe CProbe;
  // The probe ends the frames after a few.
  CProbe.m_pPlayer = &CPlayer;
  EXPECT_EQ(0, PlayAlone(CPlayer, CProbe));
  EXPECT_FALSE(CPlayer.IsEditorMode());
  EXPECT_EQ(3, CProbe.m_iFrames);
  EXPECT_EQ(0, CProbe.m_iUnlocked);
  CZirbelTestAccess::UseReplyStream(CPlayer, nullptr);
}

// The editor's messages from memory, one command with its arguments at a time: each command
// waits until the frame loop has moved the manual clock (one pass, sleeping) since the one
// before, so that commands and frames take turns as with an editor, or until the loop has
// ended. The wait is bounded: where the time-stamp counter is not the test clock's (clang),
// a pass that took longer than a frame does not sleep.
class CPacedFeed : public Morvek::IO::CMVIStream<char> {
 public:
  CPacedFeed(std::vector<std::string> CCommands, const std::atomic<bool>& bLoopEnded)
      : m_CCommands(std::move(CCommands)), m_bLoopEnded(bLoopEnded) {
    m_bEOS = m_CCommands.empty();
  }
  void Open(const Morvek::Data::CMVString&) override {}
  void Close() override {}
  int Read(char* pBuffer, int iCount) override {
    if (m_uCommand >= m_CCommands.size()) return 0;
    if (m_uOffset == 0) {
      for (int i = 0; i < 1000000 && platform::testing::ClockNanos() == m_uClockSeen && !m_bLoopEnded; ++i)
        std::this_thread::yield();
      m_uClockSeen = platform::testing::ClockNanos();
    }
    const std::string& CBytes = m_CCommands[m_uCommand];
    const size_t uCount = std::min(static_cast<size_t>(iCount), CBytes.size() - m_uOffset);
    std::memcpy(pBuffer, CBytes.data() + m_uOffset, uCount);
    m_uOffset += uCount;
    m_iBytesRead += static_cast<int>(uCount);
    if (m_uOffset == CBytes.size()) {
      m_uOffset = 0;
      ++m_uCommand;
    }
    m_bEOS = m_uCommand >= m_CCommands.size();
    return static_cast<int>(uCount);
  }

 private:
  std::vector<std::string> m_CCommands;
  const std::atomic<bool>& m_bLoopEnded;
  size_t m_uCommand = 0;
  size_t m_uOffset = 0;
  uint64_t m_uClockSeen = ~0ull;
};

// A seeded session of an editor's timeline commands, "quit" last: the messages in order (a
// command after its arguments) and how many there are.
std::vector<std::string> TimelineSession(unsigned int uSeed, int iCommands, size_t* puMessages) {
  std::mt19937 CRandom(uSeed);
  auto Pick = [&](int iFrom, int iTo) { return std::uniform_int_distribution<int>(iFrom, iTo)(CRandom); };
  auto Number = [&](int iFrom, int iTo) { return std::to_string(Pick(iFrom, iTo)); };
  auto Complex = [&] { return "Complex " + Number(0, 2); };
  std::vector<std::pair<std::string, std::vector<std::string>>> CSession;
  for (int i = 0; i < iCommands; ++i) {
    switch (Pick(0, 12)) {
      case 0: CSession.push_back({"setdemolength", {Number(1000, 40000)}}); break;
      case 1: CSession.push_back({"ssc", {Number(0, 3)}}); break;
      case 2: CSession.push_back({"createmodifier", {"Overlay", "o" + std::to_string(i)}}); break;
      case 3: {
        const int iStart = Pick(0, 30000);
        CSession.push_back({"nsi", {Number(0, 3), Complex(), std::to_string(iStart), Number(iStart + 1, 40000)}});
        break;
      }
      case 4: {
        const int iStart = Pick(0, 30000);
        CSession.push_back({"usi", {Number(0, 3), Number(0, 1), Number(0, 3), "0", std::to_string(iStart),
                                    Number(iStart + 1, 40000)}});
        break;
      }
      case 5: CSession.push_back({"esi", {Number(0, 3), Number(0, 1)}}); break;
      case 6: CSession.push_back({"play", {}}); break;
      case 7: CSession.push_back({"pause", {}}); break;
      case 8: CSession.push_back({"st", {Number(0, 40000)}}); break;
      case 9: CSession.push_back({"df", {Pick(0, 1) ? "true" : "false"}}); break;
      case 10: CSession.push_back({"reset", {}}); break;
      default:
        // The current timeline chosen again while the clock runs.
        CSession.push_back({"play", {}});
        CSession.push_back({"selectentity", {"$global", "__global__"}});
        CSession.push_back({"setparam", {"curtl", "0"}});
        break;
    }
  }
  CSession.push_back({"quit", {}});
  std::vector<std::string> CCommands;
  *puMessages = 0;
  for (const auto& CCommand : CSession) {
    std::string CBytes;
    for (size_t i = CCommand.second.size(); i-- > 0;) CBytes += Arg(CCommand.second[i]);
    CCommands.push_back(CBytes + Cmd(CCommand.first));
    *puMessages += CCommand.second.size() + 1;
  }
  return CCommands;
}

// Over the link the frames run beside an editor's timeline commands: whatever they do to the
// timeline and the clock ("reset" back to the default length, "st" past the end, a shorter
// length), the preview lives on until the session's "quit", and every message is answered;
// the frames read the timeline only under the lock the commands take (ThreadSanitizer sees it
// in the thread stage).
TEST_F(PlayerLoop, ASeededEditorSessionEndsOnlyWithItsQuit) {
  platform::testing::UseManualClock(true, true);
  g_usRenderWidth = 160;
  g_usRenderHeight = 120;
  for (unsigned int uSeed : {54u, 57u, 2027u}) {
    SCOPED_TRACE("seed " + std::to_string(uSeed));
    m_CUi.Restart();
    CEditorHarness h;
    ASSERT_EQ(0, h.m_CPlayer.ParseCommandLine("-w"));
    h.m_CPlayer.InitEngine(true);
    ASSERT_NE(nullptr, CZirbelTestAccess::Engine(h.m_CPlayer));
    // Each session starts with the clock at 0, whatever the one before left.
    MVMusicStop();
    Morvek::Sound::CMVMusicPlayer::GetInstance().SetPos(0);
    CZirbelTestAccess::AddPlugin(h.m_CPlayer, MVGetBuiltInPluginFactory(), "<internal>");
    h.LoadTestPlugin();
    size_t uMessages = 0;
    std::atomic<bool> bLoopEnded(false);
    CPacedFeed CFeed(TimelineSession(uSeed, 60, &uMessages), bLoopEnded);
    CZirbelTestAccess::UseCommandStream(h.m_CPlayer, &CFeed);
    HANDLE hListener = CreateThread(NULL, 0, &CZirbel::Listen, &h.m_CPlayer, 0, NULL);
    ASSERT_NE(nullptr, hListener);
    h.m_CPlayer.MainLoop();
    bLoopEnded = true;
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(hListener, INFINITE));
    CloseHandle(hListener);
    CZirbelTestAccess::UseCommandStream(h.m_CPlayer, nullptr);
    // Only the "quit" ended the loop, so the listener read and answered every message.
    const Replies CReplies = editortest::ParseReplies(h.m_CReplies.m_CBytes);
    EXPECT_EQ(uMessages, CReplies.size());
    ASSERT_FALSE(CReplies.empty());
    EXPECT_EQ((editortest::Reply{1, "OK"}), CReplies.back());
    for (const platform::testing::MessageBoxShown& CBox : m_CUi.Boxes())
      EXPECT_NE("Zirbel.W32", CBox.caption) << CBox.text;
    CZirbelTestAccess::DropArguments(h.m_CPlayer);
  }
}

// With an editor source the listener runs beside the frames; when the frames end (ESC here),
// Run ends the listener before its "__global__" and "$global" go away.
TEST_F(PlayerLoop, RunEndsItsListenerBeforeReturning) {
  platform::testing::UseManualClock(true, true);
  const int iPort = 44000 + static_cast<int>(::getpid() % 2000);
  CZirbel CPlayer;
  ASSERT_EQ(0, CPlayer.ParseCommandLine(("-w -i NET " + std::to_string(iPort)).c_str()));
  platform::testing::PressKey(VK_ESCAPE);
  EXPECT_EQ(0, CPlayer.Run());
  EXPECT_EQ(0u, CZirbelTestAccess::ThreadCount(CPlayer));
  EXPECT_EQ(0u, CPlayer.GetComplexCount());
  EXPECT_TRUE(m_CUi.Boxes().empty());
}

// The listener blocked in a socket read (no editor ever connects) is released by Shutdown.
TEST_F(PlayerLoop, ShutdownReleasesABlockedListener) {
  const int iPort = 42000 + static_cast<int>(::getpid() % 2000);
  auto pPlayer = std::make_unique<CZirbel>();
  ASSERT_EQ(0, pPlayer->ParseCommandLine(("-i NET " + std::to_string(iPort)).c_str()));
  ASSERT_NE(nullptr, CZirbelTestAccess::ReplyStream(*pPlayer));
  HANDLE hThread = CreateThread(NULL, 0, &CZirbel::Listen, pPlayer.get(), 0, NULL);
  ASSERT_NE(nullptr, hThread);
  CZirbelTestAccess::AddThread(*pPlayer, hThread);
  pPlayer.reset();
  // No box for the socket closed on purpose.
  EXPECT_TRUE(m_CUi.Boxes().empty());
}

}  // namespace
