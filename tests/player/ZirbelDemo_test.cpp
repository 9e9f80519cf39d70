// The built programs: zirbel-demo plays its bundled demo to the end of its timeline and exits
// with status 0 without a display; the plain player ends without a box when it has no pack.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "framework/io/MVStreamDispatcher.h"
#include "tests/support/ScratchDir.h"

namespace {

struct Outcome {
  int iStatus;
  std::string CErrors;
};

Outcome RunProgram(const std::string& CProgram, const std::string& CArguments) {
  CScratchDir CDir;
  const std::string CStderr = CDir / "stderr.txt";
  const std::string CCommand = "cd '" + CDir.Path() + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 '" +
                               CProgram + "' " + CArguments + " 2>'" + CStderr + "' >/dev/null";
  const int iRaw = std::system(CCommand.c_str());
  std::ifstream in(CStderr);
  Outcome COutcome{WIFEXITED(iRaw) ? WEXITSTATUS(iRaw) : -1,
                   std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
  return COutcome;
}

TEST(ZirbelDemo, PlaysToItsEndWithStatusZero) {
  const Outcome COutcome = RunProgram(std::string(MV_BUILD_DIR) + "/bin/zirbel-demo", "-w");
  EXPECT_EQ(0, COutcome.iStatus);
  EXPECT_EQ("", COutcome.CErrors);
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
