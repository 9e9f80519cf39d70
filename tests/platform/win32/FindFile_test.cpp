// File search: Windows wildcards without case, the walk to ERROR_NO_MORE_FILES, find data,
// and the injected failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/testing/Testing.h"
#include "tests/platform/win32/TempDir.h"

namespace {

// Runs searches over a small fixed tree of mixed-case names and checks which entries come back, in
// which order and with what data. SetUp fills a new directory for each test, and Names takes a
// pattern through the whole cycle of first match, following matches and close. It also checks on
// the way that a search ends with ERROR_NO_MORE_FILES. Tests that need the find data or a failure
// in the middle of a search make the calls themselves.
class FindFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"Alpha.DLL", "beta.dll", "gamma.txt", "README", "a1.x", "a22.x"})
      m_dir.Write(name, "12345");
    ::mkdir((m_dir / "sub").c_str(), 0755);
    m_dir.Write("sub/Inner.TXT", "");
  }

  // Every name the search finds, in order; empty with *error set when the start fails.
  std::vector<std::string> Names(const std::string& pattern, DWORD* error = nullptr) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) {
      if (error) *error = GetLastError();
      return names;
    }
    // FindFirstFileA has already filled data with the first match, so the name is stored before
    // the next one is asked for.
    do names.push_back(data.cFileName);
    while (FindNextFileA(h, &data));
    // Has to come before FindClose, which could replace the last error left by the final
    // FindNextFileA.
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
    EXPECT_TRUE(FindClose(h));
    return names;
  }

  platform::testing::Scope m_scope;
  TempDir m_dir;
};

struct PatternCase {
  const char* pattern;
  std::vector<std::string> names;
};

TEST_F(FindFileTest, MatchesWildcardsIgnoringCase) {
  // The comparison is of whole vectors, so the order counts too. It ignores case: "a22.x" comes
  // before "Alpha.DLL", and "README" stands between "gamma.txt" and "sub".
  const std::vector<std::string> all = {".", "..", "a1.x", "a22.x", "Alpha.DLL", "beta.dll", "gamma.txt", "README", "sub"};
  // A question mark stands for one character here: "a?.x" finds "a1.x" but not "a22.x", which
  // takes two. A final ".*" also accepts a name without an extension, as "readme.*" shows.
  const PatternCase cases[] = {
      {"*.dll", {"Alpha.DLL", "beta.dll"}},
      {"*.DLL", {"Alpha.DLL", "beta.dll"}},
      {"A*", {"a1.x", "a22.x", "Alpha.DLL"}},
      {"a?.x", {"a1.x"}},
      {"a??.X", {"a22.x"}},
      {"?E*", {"beta.dll", "README"}},
      {"*", all},
      {"*.*", all},  // as on Windows, also names without a dot
      {"readme.*", {"README"}},
      {"GAMMA.TXT", {"gamma.txt"}},
      {"sub", {"sub"}},
      {"SUB\\*.txt", {"Inner.TXT"}},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(c.names, Names(m_dir / c.pattern));
  }
}

TEST_F(FindFileTest, AcceptsBackslashesAndADirectoryInAnotherCase) {
  std::string pattern = m_dir.Path() + "\\Sub\\inner.*";
  EXPECT_EQ(std::vector<std::string>{"Inner.TXT"}, Names(pattern));
}

TEST_F(FindFileTest, FailedStartsTellNoMatchFromNoDirectory) {
  DWORD error = 0;
  // Both searches return nothing. Only the error tells an existing directory without a match from
  // a directory that is not there.
  EXPECT_TRUE(Names(m_dir / "*.none", &error).empty());
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), error);
  EXPECT_TRUE(Names(m_dir / "missing/*", &error).empty());
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), error);
}

TEST_F(FindFileTest, ReportsAttributesAndSizes) {
  WIN32_FIND_DATAA data;
  // A name without wildcards matches one entry, so the first FindNextFileA already reaches the
  // end.
  HANDLE h = FindFirstFileA((m_dir / "gamma.txt").c_str(), &data);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL), data.dwFileAttributes);
  // SetUp wrote the five characters "12345" into this file.
  EXPECT_EQ(5u, data.nFileSizeLow);
  EXPECT_EQ(0u, data.nFileSizeHigh);
  // File times count 100-nanosecond steps from 1601, so the high half is nonzero for a present-day
  // date.
  EXPECT_NE(0u, data.ftLastWriteTime.dwHighDateTime);
  // The end stays the end.
  EXPECT_FALSE(FindNextFileA(h, &data));
  EXPECT_FALSE(FindNextFileA(h, &data));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
  EXPECT_FALSE(CloseHandle(h));  // find handles close with FindClose only
  EXPECT_TRUE(FindClose(h));
  // The handle was closed on the line above and must not be accepted twice.
  EXPECT_FALSE(FindClose(h));

  h = FindFirstFileA((m_dir / "sub").c_str(), &data);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);
}

TEST_F(FindFileTest, InjectedFailures) {
  WIN32_FIND_DATAA data;
  platform::testing::FailNext("FindFirstFileA", 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA((m_dir / "*").c_str(), &data));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  HANDLE h = FindFirstFileA((m_dir / "*").c_str(), &data);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  // Another error than the end, as a caller must tell them apart.
  platform::testing::FailNext("FindNextFileA", 1, ERROR_NOT_READY);
  EXPECT_FALSE(FindNextFileA(h, &data));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_READY), GetLastError());
  // The injected error does not finish the search. The same handle goes on to the next entry.
  EXPECT_TRUE(FindNextFileA(h, &data));
  FindClose(h);
}

}  // namespace
