// Paths: directory walks by pattern, the current directory, absolute names and file names,
// with '\' and '/' both taken as separators.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "framework/common/MVException.h"
#include "framework/common/MVPath.h"
#include "framework/common/MVSystemInfo.h"
#include "platform/testing/Testing.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ThrownText.h"

namespace {

using Morvek::Common::CMVPath;
using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;

TEST(CMVPath, MakeAbsoluteJoinsWithTheCurrentDirectory) {
  struct Case {
    const char* pszCwd;
    const char* pszName;
    const char* pszAbsolute;
  };
  const Case kCases[] = {
      {"C:\\demo", "script.txt", "C:\\demo\\script.txt"},
      {"C:\\demo", "C:\\x\\y", "C:\\x\\y"},
      {"C:\\demo", "\\y", "C:\\demo\\y"},  // under the current directory, not the drive's root
      {"C:\\demo", "data\\tex.jpg", "C:\\demo\\data\\tex.jpg"},
      {"C:\\demo", "data/tex.jpg", "C:\\demo\\data/tex.jpg"},
      {"/home/u/demo", "script.txt", "/home/u/demo/script.txt"},
      {"/home/u/demo", "data\\tex.jpg", "/home/u/demo/data\\tex.jpg"},
      {"/home/u/demo", "\\y", "/home/u/demo\\y"},
      {"/home/u/demo", "/opt/demo.rar", "/opt/demo.rar"},  // native absolute
      {"/home/u/demo", "c:\\x", "c:\\x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.pszCwd) + " + " + c.pszName);
    EXPECT_STREQ(c.pszAbsolute, CMVPath::MakeAbsolute(c.pszName, c.pszCwd).c_str());
  }
  CScratchDir CDir(true);
  EXPECT_STREQ((CDir / "script.txt").c_str(), CMVPath::MakeAbsolute("script.txt").c_str());
}

TEST(CMVPath, GetFileNameTakesWhatFollowsTheLastSeparator) {
  struct Case {
    const char* pszPath;
    const char* pszName;
  };
  const Case kCases[] = {
      {"b.fx", "b.fx"},       {"c:\\a\\b.fx", "b.fx"}, {"c:\\a\\b\\", "b\\"}, {"/a/b.fx", "b.fx"},
      {"/a/b/", "b/"},        {"a\\b/c.fx", "c.fx"},   {"a\\", "a\\"},        {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszPath);
    EXPECT_STREQ(c.pszName, CMVPath::GetFileName(c.pszPath).c_str());
  }
}

TEST(CMVPath, GetCurrentDirectoryIsNativeAndFailsWithTheSystemText) {
  platform::testing::Scope CScope;
  CScratchDir CDir(true);
  EXPECT_STREQ(CDir.Path().c_str(), CMVPath::GetCurrentDirectory().c_str());
  platform::testing::FailNext("GetCurrentDirectoryA", 1, ERROR_GEN_FAILURE);
  SetLastError(ERROR_GEN_FAILURE);
  const std::string CSystem = Morvek::Common::MVGetLastErrorString();
  EXPECT_EQ(CSystem, testsupport::ThrownText([&] { CMVPath::GetCurrentDirectory(); }));
}

TEST(CMVPath, ALongCurrentDirectoryIsReadWhole) {
  CScratchDir CDir;
  std::string CDeep = CDir.Path();
  while (CDeep.size() < 400) {
    CDeep += "/" + std::string(60, 'd');
    ASSERT_EQ(0, ::mkdir(CDeep.c_str(), 0700));
  }
  char szOld[4096];
  ASSERT_NE(nullptr, ::getcwd(szOld, sizeof(szOld)));
  ASSERT_EQ(0, ::chdir(CDeep.c_str()));
  const CMVString CCwd = CMVPath::GetCurrentDirectory();
  ASSERT_EQ(0, ::chdir(szOld));
  EXPECT_STREQ(CDeep.c_str(), CCwd.c_str());
}

TEST(CMVPath, FindNextWalksOnePatternAndRestartsOnAnother) {
  platform::testing::Scope CScope;
  CScratchDir CDir;
  for (const char* pszName : {"a1.dll", "a2.dll", "b1.so"}) CDir.Write(pszName, "x");
  const CMVString CA = (CDir / "a*.dll").c_str(), CB = (CDir / "*.so").c_str();
  CMVPath CPath;
  std::vector<std::string> CFound;
  // A, A, B, A: three searches; a pattern differing only in case continues the running one.
  const CMVString kPatterns[] = {CA, CA, CB, CA, (CDir / "A*.DLL").c_str(), CA};
  for (const CMVString& CPattern : kPatterns)
    CFound.push_back(CPath.FindNext(CPattern) ? CPath.GetFindData().cFileName : "<end>");
  const std::vector<std::string> kExpected = {"a1.dll", "a2.dll", "b1.so", "a1.dll", "a2.dll", "<end>"};
  EXPECT_EQ(kExpected, CFound);
  EXPECT_FALSE(CPath.FindNext(CA));  // stays at its end

  EXPECT_FALSE(CPath.FindNext((CDir / "*.none").c_str()));
  EXPECT_THROW(CPath.FindNext((CDir / "*.none").c_str()), CMVException);  // continues on the failed start

  CMVPath CFailing;
  ASSERT_TRUE(CFailing.FindNext(CA));
  platform::testing::FailNext("FindNextFileA", 1, ERROR_GEN_FAILURE);
  EXPECT_THROW(CFailing.FindNext(CA), CMVException);
}

}  // namespace
