// Modules: the program's file name, the built-in kernel32, plug-ins through dlopen with any
// symbol name, and the injected failures.
#include <gtest/gtest.h>
#include <resourcetable.h>
#include <unistd.h>
#include <windows.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/testing/Testing.h"
#include "platform/testing/Win32Testing.h"
#include "tests/platform/win32/TempDir.h"

namespace {

// Takes its argument by value, so the caller's path is left unchanged.
std::string Backslashed(std::string s) {
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

TEST(GetModuleFileNameA, ReportsTheProgramNativelyAndAlwaysTerminates) {
  platform::testing::Scope scope;
  char expected[PATH_MAX];
  // readlink writes no terminator. One byte is held back so that the zero added below fits even
  // when the path fills the buffer.
  const ssize_t n = ::readlink("/proc/self/exe", expected, sizeof expected - 1);
  ASSERT_GT(n, 0);
  expected[n] = '\0';
  char buffer[MAX_PATH];
  EXPECT_EQ(static_cast<DWORD>(n), GetModuleFileNameA(NULL, buffer, MAX_PATH));
  EXPECT_STREQ(expected, buffer);

  char small[6];
  // The fill makes sure that a terminator found later was written by the call and was not there by
  // chance.
  std::memset(small, 'z', sizeof small);
  // A return value equal to the buffer size signals truncation: 5 characters and the terminator
  // fill the 6 bytes. On success the count leaves the terminator out.
  EXPECT_EQ(6u, GetModuleFileNameA(NULL, small, sizeof small));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  EXPECT_EQ(std::string(expected, 5), std::string(small));  // cut short, still terminated

  platform::testing::InjectModuleFileName("/opt/demo/player");
  EXPECT_EQ(16u, GetModuleFileNameA(GetModuleHandleA(NULL), buffer, MAX_PATH));
  EXPECT_STREQ("/opt/demo/player", buffer);

  platform::testing::FailNext("GetModuleFileNameA", 1, 0);
  EXPECT_EQ(0u, GetModuleFileNameA(NULL, buffer, MAX_PATH));
}

TEST(LoadLibraryA, Kernel32OffersTheMemoryCallUnlessInjectedAway) {
  platform::testing::Scope scope;
  // The built-in module is found whatever the case and with or without the extension, and both
  // spellings must give the same handle.
  HMODULE k = LoadLibraryA("KERNEL32.DLL");
  ASSERT_NE(nullptr, k);
  EXPECT_EQ(k, LoadLibraryA("kernel32"));
  typedef BOOL(WINAPI * MemoryStatusEx)(LPMEMORYSTATUSEX);
  MemoryStatusEx call = reinterpret_cast<MemoryStatusEx>(GetProcAddress(k, "GlobalMemoryStatusEx"));
  ASSERT_NE(nullptr, call);
  MEMORYSTATUSEX m;
  // The caller must fill in the structure's size before the call.
  m.dwLength = sizeof m;
  EXPECT_TRUE(call(&m));
  EXPECT_EQ(nullptr, GetProcAddress(k, "NoSuchCall"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
  platform::testing::FailNext("GetProcAddress", 1, 0);
  EXPECT_EQ(nullptr, GetProcAddress(k, "GlobalMemoryStatusEx"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
  EXPECT_TRUE(FreeLibrary(k));
}

TEST(LoadLibraryA, LoadsASharedLibraryAndFindsMangledNames) {
  platform::testing::Scope scope;
  const std::string path = std::string(MV_BUILD_DIR) + "/lib/libplatform.so";
  // The path goes in with backslashes, so the loader has to convert it before it can open the
  // file.
  HMODULE h = LoadLibraryA(Backslashed(path).c_str());
  ASSERT_NE(nullptr, h);
  // C++ entry points are looked up by their mangled names.
  FARPROC symbol = GetProcAddress(h, "_ZN8platform16RegisterResourceEiPKcPKvm");
  // RegisterResource also has a form that takes a name, so the typed pointer selects the one with
  // an int. The mangled string above encodes the same parameter list, and the two must change
  // together.
  bool (*expected)(int, const char*, const void*, size_t) = &platform::RegisterResource;
  EXPECT_EQ(reinterpret_cast<void*>(expected), reinterpret_cast<void*>(symbol));
  EXPECT_EQ(h, GetModuleHandleA("LIBPLATFORM.SO"));
  char name[MAX_PATH];
  ASSERT_NE(0u, GetModuleFileNameA(h, name, MAX_PATH));
  // "libplatform.so" is 14 characters, so this compares only the end of the path.
  EXPECT_EQ(std::string("libplatform.so"), std::string(name).substr(std::strlen(name) - 14));
  EXPECT_TRUE(FreeLibrary(h));
  // The library was loaded once, so the first free used up the handle. GetModuleHandleA above
  // added no reference that would let a second one succeed.
  EXPECT_FALSE(FreeLibrary(h));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

TEST(LoadLibraryA, FailuresTellMissingFromNotALibrary) {
  platform::testing::Scope scope;
  TempDir dir;
  EXPECT_EQ(nullptr, LoadLibraryA((dir / "none.so").c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
  const std::string text = dir.Write("plugin.dll", "not a library");
  EXPECT_EQ(nullptr, LoadLibraryA(text.c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_BAD_EXE_FORMAT), GetLastError());
  // Only the two real failures are recorded so far; the injected one comes after this count.
  EXPECT_EQ(2u, platform::testing::Records("LoadLibraryA").size());  // with dlopen's reasons
  // The code passed is 0, yet the call must still report its usual ERROR_MOD_NOT_FOUND. The error
  // left from before is a different one, so it has to be set anew.
  platform::testing::FailNext("LoadLibraryA", 1, 0);
  EXPECT_EQ(nullptr, LoadLibraryA("kernel32"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
}

}  // namespace
