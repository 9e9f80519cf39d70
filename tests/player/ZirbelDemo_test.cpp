// The built programs: zirbel-demo plays its bundled demo to the end of its timeline and exits
// with status 0 without a display, and with "-video" writes the demo's pictures and sound; the
// plain player ends without a box when it has no pack.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "framework/io/MVStreamDispatcher.h"
#include "tests/support/ScratchDir.h"

namespace {

struct Outcome {
  int iStatus;
  std::string CErrors;   // standard error
  std::string CErrorLog; // the error log's lines between its start and end lines
};

std::string ReadAll(const std::string& CPath) {
  std::ifstream in(CPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a copy of the program in the scratch folder, which is also its home (where "-video"
// writes); the copy keeps runs of other tests from holding the same program file open.
Outcome RunProgram(const std::string& CProgram, const std::string& CArguments, const CScratchDir& CDir) {
  const std::string CStderr = CDir / "stderr.txt";
  const std::string CCopy = CDir / std::filesystem::path(CProgram).filename().string();
  std::filesystem::copy_file(CProgram, CCopy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(CCopy, std::filesystem::perms::owner_all);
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
// tune on standard error).
TEST(ZirbelDemo, PlaysToItsEndWithStatusZero) {
  const Outcome COutcome = RunProgram(DemoProgram(), "-w");
  EXPECT_EQ(0, COutcome.iStatus);
  EXPECT_EQ("", COutcome.CErrorLog);
  EXPECT_NE(std::string::npos, COutcome.CErrors.find("Bitstream is 2 channel, 44100Hz"));
  EXPECT_EQ(std::string::npos, COutcome.CErrors.find("msgbox"));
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
};

Census Count(const std::string& CFrame) {
  Census C = {0, 0, 0, 0};
  const size_t uPixels = CFrame.size() / 3;
  for (size_t i = 0; i < uPixels; ++i) {
    const int r = static_cast<unsigned char>(CFrame[3 * i]), g = static_cast<unsigned char>(CFrame[3 * i + 1]),
              b = static_cast<unsigned char>(CFrame[3 * i + 2]);
    C.dOrange += r > 90 && r > g + 20 && g > b + 20;
    C.dGreen += g > r + 40 && g > b + 40;
    C.dPink += r > 180 && b > 180 && g < 160;
    C.dBlack += r < 16 && g < 16 && b < 16;
  }
  for (double* p : {&C.dOrange, &C.dGreen, &C.dPink, &C.dBlack}) *p /= static_cast<double>(uPixels ? uPixels : 1);
  return C;
}

// "-video": every frame of the 12-second demo at 60 frames per second with its sound; the
// first half shows the textured cubes on black, the second the fractal.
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
  EXPECT_NE(std::string::npos, CStreams.find("video,640,480,720")) << CStreams;
  EXPECT_NE(std::string::npos, CStreams.find("audio")) << CStreams;

  const Census CCubes = Count(DecodeFrame(CAvi, 1.0, CDir));
  EXPECT_GT(CCubes.dOrange, 0.05);
  EXPECT_GT(CCubes.dBlack, 0.4);
  EXPECT_LT(CCubes.dPink, 0.01);
  const Census CFractal = Count(DecodeFrame(CAvi, 9.0, CDir));
  EXPECT_GT(CFractal.dGreen, 0.1);
  EXPECT_GT(CFractal.dPink, 0.2);
  EXPECT_LT(CFractal.dBlack, 0.05);
}

// The demo carries a pack the dispatcher accepts; the plain player carries none.
TEST(ZirbelDemo, ProgramFilesCarryTheirPacks) {
  for (const char* pszName : {"zirbel", "zirbel-demo"}) {
    SCOPED_TRACE(pszName);
    std::ifstream in(std::string(MV_BUILD_DIR) + "/bin/" + pszName, std::ios::binary);
    const std::string CFile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int iSize = 0;
    const char* pPack = Morvek::DemoSys::CMVStreamDispatcher::FindDataPack(CFile.data(), static_cast<int>(CFile.size()), &iSize);
    EXPECT_EQ(std::string(pszName) == "zirbel-demo", pPack != nullptr);
  }
}

TEST(ZirbelDemo, PlainPlayerEndsWithoutABox) {
  const Outcome COutcome = RunProgram(std::string(MV_BUILD_DIR) + "/bin/zirbel", "");
  EXPECT_EQ(0, COutcome.iStatus);
  EXPECT_EQ("", COutcome.CErrors);
  EXPECT_EQ(1, RunProgram(std::string(MV_BUILD_DIR) + "/bin/zirbel", "-h").iStatus);
}

}  // namespace
