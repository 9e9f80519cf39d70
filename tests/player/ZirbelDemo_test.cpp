// The built programs: zirbel-demo plays its bundled demo to the end of its timeline and exits
// with status 0 without a display, and with "-video" writes the demo's pictures and sound; the
// plain player says what it lacks; the programs run alone, wherever they are copied.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/io/MVStreamDispatcher.h"
#include "tests/player/editor_harness.h"
#include "tests/support/ScratchDir.h"

namespace {

struct Outcome {
  int iStatus;
  std::string CErrors;   // standard error
  std::string CErrorLog; // the error log's lines between its start and end lines
};

// One read for the whole file: the programs carry every library, and a byte-wise read of them
// takes a minute under the sanitizers.
std::string ReadAll(const std::string& CPath) {
  std::ifstream in(CPath, std::ios::binary | std::ios::ate);
  if (!in) return "";
  std::string CBytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(&CBytes[0], static_cast<std::streamsize>(CBytes.size()));
  return CBytes;
}

// Runs a copy of the program in the scratch folder, which is also its home (where "-video"
// writes); the copy keeps runs of other tests from holding the same program file open.
Outcome RunProgram(const std::string& CProgram, const std::string& CArguments, const CScratchDir& CDir) {
  const std::string CStderr = CDir / "stderr.txt";
  const std::string CCopy = CDir / std::filesystem::path(CProgram).filename().string();
  // Copied beside and renamed over: a program that has just ended can still hold its file
  // busy for writing for a moment, while a rename only replaces the name.
  std::filesystem::copy_file(CProgram, CCopy + ".new", std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(CCopy + ".new", std::filesystem::perms::owner_all);
  std::filesystem::rename(CCopy + ".new", CCopy);
  const std::string CCommand = "cd '" + CDir.Path() + "' && HOME='" + CDir.Path() +
                               "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 900 '" + CCopy + "' " +
                               CArguments + " 2>'" + CStderr + "' >/dev/null";
  const int iRaw = std::system(CCommand.c_str());
  Outcome COutcome{WIFEXITED(iRaw) ? WEXITSTATUS(iRaw) : -1, ReadAll(CStderr), ""};
  std::istringstream CLog(ReadAll(CDir / "Error.log"));
  for (std::string CLine; std::getline(CLog, CLine);)
    if (!CLine.empty() && CLine != "\r" && CLine.rfind("*** ", 0) != 0) COutcome.CErrorLog += CLine + "\n";
  return COutcome;
}

Outcome RunProgram(const std::string& CProgram, const std::string& CArguments) {
  CScratchDir CDir;
  return RunProgram(CProgram, CArguments, CDir);
}

const std::string& DemoProgram() {
  static const std::string s_CPath = std::string(MV_BUILD_DIR) + "/bin/zirbel-demo";
  return s_CPath;
}

// Its script runs without an error and its tune is loaded (the music player describes the
// tune on standard error). Without a sound device Info.log says once that the demo runs on
// the clock.
TEST(ZirbelDemo, PlaysToItsEndWithStatusZero) {
  CScratchDir CDir;
  const Outcome COutcome = RunProgram(DemoProgram(), "-w", CDir);
  EXPECT_EQ(0, COutcome.iStatus);
  EXPECT_EQ("", COutcome.CErrorLog);
  EXPECT_NE(std::string::npos, COutcome.CErrors.find("Bitstream is 2 channel, 44100Hz"));
  EXPECT_EQ(std::string::npos, COutcome.CErrors.find("msgbox"));
  const std::string CInfo = ReadAll(CDir / "Info.log");
  const std::string CLine = "No sound device: the music is not heard, and the demo runs on the system clock.\r\n";
  const size_t uAt = CInfo.find(CLine);
  EXPECT_NE(std::string::npos, uAt) << CInfo;
  EXPECT_EQ(std::string::npos, CInfo.find(CLine, uAt + 1)) << CInfo;
}

// "-video" without the folder the capture goes to: the start stops with the engine's status,
// and the box and Error.log name the file.
TEST(ZirbelDemo, VideoWithoutItsFolderStopsTheStart) {
  CScratchDir CDir;  // the home, without "tmp"
  const Outcome COutcome = RunProgram(DemoProgram(), "-w -video", CDir);
  EXPECT_EQ(3, COutcome.iStatus);
  const std::string CText = "Could not create the capture file '" + (CDir / "tmp/bla.01.avi") + "'";
  EXPECT_NE(std::string::npos, COutcome.CErrors.find("msgbox: Error at init: " + CText)) << COutcome.CErrors;
  EXPECT_NE(std::string::npos, COutcome.CErrorLog.find(CText)) << COutcome.CErrorLog;
}

// One 640x480 frame of an AVI file decoded by ffmpeg, as RGB bytes; empty when it fails.
std::string DecodeFrame(const std::string& CAvi, double dSeconds, const CScratchDir& CDir) {
  const std::string CRaw = CDir / "frame.rgb";
  const std::string CCommand = "ffmpeg -v error -y -ss " + std::to_string(dSeconds) + " -i '" + CAvi +
                               "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + CRaw + "'";
  if (std::system(CCommand.c_str()) != 0) return "";
  return ReadAll(CRaw);
}

struct Census {
  double dOrange, dGreen, dPink, dBlack;  // shares of the frame's pixels
  // The particles' colours: yellow sparks, a magenta fountain, cyan rain and splashes.
  double dSparks, dFountain, dRain;
};

Census Count(const std::string& CFrame) {
  Census C = {0, 0, 0, 0, 0, 0, 0};
  const size_t uPixels = CFrame.size() / 3;
  for (size_t i = 0; i < uPixels; ++i) {
    const int r = static_cast<unsigned char>(CFrame[3 * i]), g = static_cast<unsigned char>(CFrame[3 * i + 1]),
              b = static_cast<unsigned char>(CFrame[3 * i + 2]);
    C.dOrange += r > 90 && r > g + 20 && g > b + 20;
    C.dGreen += g > r + 40 && g > b + 40;
    C.dPink += r > 180 && b > 180 && g < 160;
    C.dBlack += r < 16 && g < 16 && b < 16;
    // The cubes' orange has g below 0.7 r and little blue: none of these.
    C.dSparks += r > 150 && 5 * g > 4 * r && 2 * b < g;
    C.dFountain += r > 120 && b > 100 && g + 60 < r && g + 40 < b;
    C.dRain += b > 150 && g > r + 50 && b > r + 80;
  }
  for (double* p : {&C.dOrange, &C.dGreen, &C.dPink, &C.dBlack, &C.dSparks, &C.dFountain, &C.dRain})
    *p /= static_cast<double>(uPixels ? uPixels : 1);
  return C;
}

// "-video": every frame of the 24-second demo at 60 frames per second with its sound: the
// textured cubes on black, the fractal, then particles over the cubes (sparks, a fountain and
// rain, then green smoke).
TEST(ZirbelDemo, VideoFramesShowTheDemo) {
#ifdef __SANITIZE_ADDRESS__
  // 720 frames of the software device take minutes under the sanitizers; the normal build
  // runs this.
  GTEST_SKIP() << "too slow under AddressSanitizer";
#endif
  CScratchDir CDir;
  std::filesystem::create_directories(CDir / "tmp");
  const Outcome COutcome = RunProgram(DemoProgram(), "-w -video", CDir);
  ASSERT_EQ(0, COutcome.iStatus);
  EXPECT_EQ("", COutcome.CErrorLog);
  const std::string CAvi = CDir / "tmp/bla.01.avi";
  ASSERT_TRUE(std::filesystem::exists(CAvi));

  const std::string CProbe = CDir / "probe.txt";
  ASSERT_EQ(0, std::system(("ffprobe -v error -show_entries stream=codec_type,width,height,nb_frames -of csv=p=0 '" +
                            CAvi + "' > '" + CProbe + "'").c_str()));
  const std::string CStreams = ReadAll(CProbe);
  // 24 s at 60 frames per second; the capture clock adds 1000/60 ms in float steps, whose
  // rounding may leave it a little short of the end after 1440 of them: one frame more then.
  const bool bFrames = CStreams.find("video,640,480,1440\n") != std::string::npos ||
                       CStreams.find("video,640,480,1441\n") != std::string::npos;
  EXPECT_TRUE(bFrames) << CStreams;
  EXPECT_NE(std::string::npos, CStreams.find("audio")) << CStreams;

  const Census CCubes = Count(DecodeFrame(CAvi, 1.0, CDir));
  EXPECT_GT(CCubes.dOrange, 0.05);
  EXPECT_GT(CCubes.dBlack, 0.4);
  EXPECT_LT(CCubes.dPink, 0.01);
  const Census CFractal = Count(DecodeFrame(CAvi, 9.0, CDir));
  EXPECT_GT(CFractal.dGreen, 0.1);
  EXPECT_GT(CFractal.dPink, 0.2);
  EXPECT_LT(CFractal.dBlack, 0.05);

  // Without particles the cubes show none of their colours.
  EXPECT_LT(CCubes.dSparks + CCubes.dFountain + CCubes.dRain + CCubes.dGreen, 0.0001);
  // The frames of the particle section (away from 16 s, where the looping scene starts again
  // and its attached systems with it).
  for (double dSeconds : {15.0, 17.0}) {
    SCOPED_TRACE(dSeconds);
    const Census CParticles = Count(DecodeFrame(CAvi, dSeconds, CDir));
    EXPECT_GT(CParticles.dOrange, 0.05);
    EXPECT_GT(CParticles.dSparks, 0.0004);
    EXPECT_GT(CParticles.dFountain, 0.0003);
    EXPECT_GT(CParticles.dRain, 0.002);
  }
  const Census CSmoke = Count(DecodeFrame(CAvi, 23.0, CDir));
  EXPECT_GT(CSmoke.dGreen, 0.004);
  EXPECT_LT(CSmoke.dRain, 0.0001);
}

// The demo carries a pack the dispatcher accepts; the plain player carries none.
TEST(ZirbelDemo, ProgramFilesCarryTheirPacks) {
  for (const char* pszName : {"zirbel", "zirbel-demo"}) {
    SCOPED_TRACE(pszName);
    const std::string CFile = ReadAll(std::string(MV_BUILD_DIR) + "/bin/" + pszName);
    int iSize = 0;
    const char* pPack = Morvek::DemoSys::CMVStreamDispatcher::FindDataPack(CFile.data(), static_cast<int>(CFile.size()), &iSize);
    EXPECT_EQ(std::string(pszName) == "zirbel-demo", pPack != nullptr);
  }
}

// Without a pack and without "-i" the plain player says what is missing and how to give a
// demo (the usage box), and ends with status 2; an unknown option ends with the usage and 1.
TEST(ZirbelDemo, PlainPlayerSaysWhatIsMissing) {
  const std::string CPlayer = std::string(MV_BUILD_DIR) + "/bin/zirbel";
  const Outcome COutcome = RunProgram(CPlayer, "");
  EXPECT_EQ(2, COutcome.iStatus);
  EXPECT_NE(std::string::npos, COutcome.CErrors.find(": There is no demo to play")) << COutcome.CErrors;
  EXPECT_NE(std::string::npos, COutcome.CErrors.find("msgbox: Demosystem options: Usage: ")) << COutcome.CErrors;
  EXPECT_NE(std::string::npos, COutcome.CErrorLog.find("There is no demo to play")) << COutcome.CErrorLog;
  EXPECT_EQ(1, RunProgram(CPlayer, "-h").iStatus);
  const Outcome CUnknown = RunProgram(DemoProgram(), "-w --window");
  EXPECT_EQ(1, CUnknown.iStatus);
  EXPECT_NE(std::string::npos, CUnknown.CErrors.find("Unknown option '--window'.")) << CUnknown.CErrors;
}

// The shipped programs are single files: no project library is needed at run time and no run
// path leads back into the build folder. A copy alone in a scratch folder runs a script that
// makes an entity of a plug-in from that folder's Plugins, so the plug-in shares the
// program's factories and type registry.
TEST(ZirbelDemo, ProgramRunsAloneAndLoadsAPlugin) {
  for (const char* pszName : {"zirbel", "zirbel-demo"}) {
    SCOPED_TRACE(pszName);
    CScratchDir CDir;
    const std::string CDynamic = CDir / "dynamic.txt";
    ASSERT_EQ(0, std::system(("readelf -d '" + std::string(MV_BUILD_DIR) + "/bin/" + pszName + "' > '" + CDynamic +
                              "'").c_str()));
    const std::string CEntries = ReadAll(CDynamic);
    EXPECT_EQ(std::string::npos, CEntries.find("PATH")) << CEntries;  // neither RPATH nor RUNPATH
    for (const char* pszLibrary : {"libplatform", "libframework", "libdemosys", "libengine", "libplugins", "libplayer"})
      EXPECT_EQ(std::string::npos, CEntries.find(std::string("[") + pszLibrary + ".so")) << pszLibrary;
  }
  CScratchDir CDir;
  std::filesystem::create_directories(CDir / "Plugins");
  std::filesystem::copy_file(std::string(MV_TEST_PLUGIN_ROOT) + "/good/editor_test_plugin.so",
                             CDir / "Plugins/editor_test_plugin.so");
  CDir.Write("script.txt", editortest::Command("createmodifier", {"Test Modifier", "m"}) + editortest::Command("quit"));
  const Outcome COutcome = RunProgram(DemoProgram(), "-w -i FILE script.txt", CDir);
  EXPECT_EQ(0, COutcome.iStatus);
  EXPECT_EQ("", COutcome.CErrorLog);
  EXPECT_EQ(std::string::npos, COutcome.CErrors.find("msgbox")) << COutcome.CErrors;
  // Without the plug-in the same script reports the missing factory: the check above means it.
  std::filesystem::remove(CDir / "Plugins/editor_test_plugin.so");
  const Outcome CWithout = RunProgram(DemoProgram(), "-w -i FILE script.txt", CDir);
  EXPECT_NE(std::string::npos, CWithout.CErrorLog.find("Error finding factory for modifier 'm'")) << CWithout.CErrorLog;
}

// Two runs of one program file at once: the program only reads its own file, so the second
// run plays as the first does.
TEST(ZirbelDemo, TwoRunsOfOneProgramFilePlayAtOnce) {
#ifdef __SANITIZE_ADDRESS__
  // Two whole runs of the demo side by side take minutes under the sanitizers, and what this
  // checks is the sharing of the program file; the normal build runs it.
  GTEST_SKIP() << "too slow under AddressSanitizer";
#endif
  CScratchDir CDir;
  const std::string CCopy = CDir / "zirbel-demo";
  std::filesystem::copy_file(DemoProgram(), CCopy);
  std::string CCommand;
  for (const char* pszRun : {"a", "b"}) {
    std::filesystem::create_directories(CDir / pszRun);
    const std::string CRun = CDir / pszRun;
    CCommand += "(cd '" + CRun + "' && HOME='" + CRun + "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 900 '" +
                CCopy + "' -w >/dev/null 2>&1; echo $? > status.txt) & ";
  }
  ASSERT_EQ(0, std::system((CCommand + "wait").c_str()));
  for (const char* pszRun : {"a", "b"}) {
    SCOPED_TRACE(pszRun);
    EXPECT_EQ("0\n", CDir.Read(std::string(pszRun) + "/status.txt"));
    const std::string CLog = CDir.Read(std::string(pszRun) + "/Error.log");
    std::istringstream CLines(CLog);
    for (std::string CLine; std::getline(CLines, CLine);)
      EXPECT_TRUE(CLine.empty() || CLine == "\r" || CLine.rfind("*** ", 0) == 0) << CLine;
  }
}

}  // namespace
