// The current directory: native reporting, buffer-too-small, names in Windows spelling, and
// a removed current directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/testing/Testing.h"
#include "tests/platform/win32/TempDir.h"

namespace {

// Exercises the calls that report, change and build on the current directory, comparing the
// returned length, the text and the last error with the native path. The current directory belongs
// to the whole process, so the fixture records it before each test and changes back to it
// afterwards. That lets a test move into a temporary directory, or remove the one it stands in. A
// TempDir local to a test is destroyed before TearDown runs, so the way back rests on the saved
// path alone.
class DirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(nullptr, ::getcwd(m_saved, sizeof m_saved)); }
  void TearDown() override { ASSERT_EQ(0, ::chdir(m_saved)); }
  char m_saved[PATH_MAX];
  platform::testing::Scope m_scope;
};

TEST_F(DirectoryTest, ReportsTheDirectoryAndTheSizeItNeeds) {
  TempDir dir;
  ASSERT_TRUE(SetCurrentDirectoryA(dir.Path().c_str()));
  const DWORD length = static_cast<DWORD>(dir.Path().size());
  char buffer[MAX_PATH];
  std::memset(buffer, 'z', sizeof buffer);
  // The two results count differently. For a path of 20 characters, a buffer of 20 fails and
  // answers 21, while a buffer of 21 succeeds and answers 20, without the NUL.
  EXPECT_EQ(length + 1, GetCurrentDirectoryA(length, buffer));  // too small: the size with the NUL
  EXPECT_EQ('z', buffer[0]);                                     // and the buffer is untouched
  EXPECT_EQ(length + 1, GetCurrentDirectoryA(0, NULL));
  EXPECT_EQ(length, GetCurrentDirectoryA(length + 1, buffer));
  EXPECT_EQ(dir.Path(), std::string(buffer));
}

TEST_F(DirectoryTest, SetAcceptsWindowsSpelling) {
  TempDir dir;
  ::mkdir((dir / "Data").c_str(), 0755);
  // Case and separators both differ from the directory created as "Data". The report must show the
  // name as it is on disk, without the trailing backslash.
  std::string name = dir.Path() + "\\DATA\\";
  ASSERT_TRUE(SetCurrentDirectoryA(name.c_str()));
  char buffer[MAX_PATH];
  ASSERT_NE(0u, GetCurrentDirectoryA(MAX_PATH, buffer));
  EXPECT_EQ(dir / "Data", std::string(buffer));

  EXPECT_FALSE(SetCurrentDirectoryA((dir / "none").c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  dir.Write("file.txt", "x");
  EXPECT_FALSE(SetCurrentDirectoryA((dir / "file.txt").c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_DIRECTORY), GetLastError());
}

TEST_F(DirectoryTest, RemovedDirectoryFailsToReport) {
  TempDir dir;
  const std::string gone = dir / "gone";
  ::mkdir(gone.c_str(), 0755);
  ASSERT_TRUE(SetCurrentDirectoryA(gone.c_str()));
  // Linux lets a process remove the directory it stands in. The process then has a current
  // directory without a name.
  ASSERT_EQ(0, ::rmdir(gone.c_str()));
  char buffer[MAX_PATH];
  EXPECT_EQ(0u, GetCurrentDirectoryA(MAX_PATH, buffer));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST_F(DirectoryTest, InjectedFailure) {
  platform::testing::FailNext("GetCurrentDirectoryA", 1, 0);
  char buffer[MAX_PATH];
  EXPECT_EQ(0u, GetCurrentDirectoryA(MAX_PATH, buffer));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  // The injection covered one call, so the directory is reported again.
  EXPECT_NE(0u, GetCurrentDirectoryA(MAX_PATH, buffer));
}

}  // namespace

// Full names as the file calls use them: relative to the current directory, "c:\" in the home
// directory, Windows spelling matched without case; the file part; the size a buffer needs.
TEST_F(DirectoryTest, FullPathNameIsTheNativeAbsoluteName) {
  TempDir dir;
  ::mkdir((dir / "Data").c_str(), 0755);
  ASSERT_TRUE(SetCurrentDirectoryA(dir.Path().c_str()));
  const char* home = std::getenv("HOME");
  ASSERT_NE(nullptr, home);
  struct Case {
    const char* name;
    std::string full;
  };
  // "Data" exists, so "data" takes its spelling from the disk. No clip.avi is created, so a
  // missing last part must still give a full name.
  const Case cases[] = {
      {"data\\clip.avi", dir / "Data/clip.avi"},
      {".\\clip.avi", dir / "clip.avi"},
      {"c:\\tmp\\bla.01.avi", std::string(home) + "/tmp/bla.01.avi"},
      {"/abs/x.avi", "/abs/x.avi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[MAX_PATH];
    char* part = nullptr;
    EXPECT_EQ(c.full.size(), GetFullPathNameA(c.name, MAX_PATH, buffer, &part));
    EXPECT_EQ(c.full, std::string(buffer));
    ASSERT_NE(nullptr, part);
    EXPECT_EQ(c.full.substr(c.full.find_last_of('/') + 1), std::string(part));
    // A buffer of 3 is too small for each case, so the answer includes the NUL: "/abs/x.avi" has
    // 10 characters and needs 11.
    EXPECT_EQ(c.full.size() + 1, GetFullPathNameA(c.name, 3, buffer, nullptr));
  }
  EXPECT_EQ(0u, GetFullPathNameA("", MAX_PATH, nullptr, nullptr));
}
