// Windows-style names to native paths: separators, the drive mapping and the case-insensitive
// lookup component by component.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "platform/common/Paths.h"
#include "tests/platform/win32/TempDir.h"

namespace {

using platform::detail::NativePath;
using platform::detail::NativeSpelling;

class HomeScope {
 public:
  explicit HomeScope(const std::string& home) {
    const char* old = ::getenv("HOME");
    m_had = old != nullptr;
    if (old) m_old = old;
    ::setenv("HOME", home.c_str(), 1);
  }
  ~HomeScope() {
    if (m_had)
      ::setenv("HOME", m_old.c_str(), 1);
    else
      ::unsetenv("HOME");
  }

 private:
  bool m_had = false;
  std::string m_old;
};

TEST(NativeSpelling, ConvertsSeparatorsAndMapsTheDrive) {
  HomeScope home("/home/demo");
  struct Case {
    const char* name;
    const char* native;
  };
  const Case cases[] = {
      {"data\\script.txt", "data/script.txt"},
      {"c:\\demo\\a.txt", "/home/demo/demo/a.txt"},
      {"D:/x", "/home/demo/x"},
      {"c:", "/home/demo"},
      {"c:rel.txt", "/home/demo/rel.txt"},
      {"\\abs\\file", "/abs/file"},
      {"plain", "plain"},
      {"1:x", "1:x"},  // not a drive letter
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.native, NativeSpelling(c.name));
  }
  EXPECT_EQ("", NativeSpelling(nullptr));
}

TEST(NativePath, FindsEachComponentIgnoringCase) {
  TempDir dir;
  ::mkdir((dir / "Data").c_str(), 0755);
  ::mkdir((dir / "Data/Sub").c_str(), 0755);
  dir.Write("Data/Sub/File.Txt", "x");
  dir.Write("Data/exact.txt", "x");
  dir.Write("Data/EXACT.TXT", "x");
  const std::string root = dir.Path();
  struct Case {
    std::string name;
    std::string native;
  };
  const Case cases[] = {
      {root + "\\DATA\\sub\\FILE.TXT", root + "/Data/Sub/File.Txt"},
      {root + "/data/SUB/file.txt", root + "/Data/Sub/File.Txt"},
      // Exact spellings win where names differ only in case.
      {root + "/Data/EXACT.TXT", root + "/Data/EXACT.TXT"},
      {root + "/Data/exact.txt", root + "/Data/exact.txt"},
      // A new file beside existing directories keeps its own spelling.
      {root + "\\DATA\\New.txt", root + "/Data/New.txt"},
      {root + "/DATA/sub/../SUB/file.TXT", root + "/Data/Sub/../Sub/File.Txt"},
      {root + "/data/", root + "/Data/"},
      {root + "/none/FILE.TXT", root + "/none/FILE.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.native, NativePath(c.name.c_str()));
  }
}

TEST(NativePath, MapsTheDriveBeforeLookingUp) {
  TempDir dir;
  HomeScope home(dir.Path());
  ::mkdir((dir / "Demo").c_str(), 0755);
  dir.Write("Demo/Script.txt", "x");
  EXPECT_EQ(dir / "Demo/Script.txt", NativePath("C:\\demo\\script.TXT"));
}

}  // namespace
