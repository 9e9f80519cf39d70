// The program's resource table behind FindResourceA.
#include <gtest/gtest.h>
#include <resourcetable.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/testing/Testing.h"

namespace {

// Each check registers bytes in the resource table and reads them back through the Win32 calls.
// This helper runs the chain of find, load, lock and size, and returns the bytes as a string, or a
// marker naming the step that failed, so one comparison covers both content and failure. The other
// checks pin the error codes, the lifetime of handed-out pointers and injected failures.
std::string Load(LPCSTR name, LPCSTR type) {
  HMODULE module = GetModuleHandleA(NULL);
  HRSRC found = FindResourceA(module, name, type);
  if (!found) return "<missing>";
  HGLOBAL loaded = LoadResource(module, found);
  if (!loaded) return "<not loaded>";
  const char* bytes = static_cast<const char*>(LockResource(loaded));
  // The length comes from SizeofResource because resource bytes need not end in a NUL.
  return std::string(bytes, SizeofResource(module, found));
}

TEST(Resources, RegisteredBytesAreFoundByIdAndType) {
  platform::testing::Scope scope;
  ASSERT_TRUE(platform::RegisterResource(107, "IMAGE", "jpeg-107", 8));
  ASSERT_TRUE(platform::RegisterResource(104, RT_BITMAP, "bmp", 3));
  ASSERT_TRUE(platform::RegisterResource("Settings", RT_DIALOG, "dlg", 3));
  struct Case {
    LPCSTR name;
    LPCSTR type;
    const char* bytes;
  };
  const Case cases[] = {
      {MAKEINTRESOURCEA(107), "IMAGE", "jpeg-107"},
      {MAKEINTRESOURCEA(107), "image", "jpeg-107"},  // type names ignore case
      {"#107", "IMAGE", "jpeg-107"},                 // "#n" is the integer n
      {MAKEINTRESOURCEA(104), RT_BITMAP, "bmp"},
      {"SETTINGS", RT_DIALOG, "dlg"},
      {MAKEINTRESOURCEA(109), "IMAGE", "<missing>"},
      {MAKEINTRESOURCEA(104), "IMAGE", "<missing>"},
  };
  for (const Case& c : cases) {
    // An integer name is a small number in a pointer's place, so it is printed as a number;
    // reading it as a string would dereference address 107.
    SCOPED_TRACE(IS_INTRESOURCE(c.name) ? std::to_string(reinterpret_cast<uintptr_t>(c.name)) : c.name);
    EXPECT_EQ(c.bytes, Load(c.name, c.type));
  }
  // The error tells which half failed: "IMAGE" exists without 109, whereas "NOTYPE" matches no
  // type at all.
  EXPECT_EQ(nullptr, FindResourceA(NULL, MAKEINTRESOURCEA(109), "IMAGE"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND), GetLastError());
  EXPECT_EQ(nullptr, FindResourceA(NULL, MAKEINTRESOURCEA(107), "NOTYPE"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND), GetLastError());
  EXPECT_FALSE(platform::RegisterResource(1, nullptr, "x", 1));
  EXPECT_FALSE(platform::RegisterResource(1, "IMAGE", nullptr, 1));
}

TEST(Resources, ReRegistrationLeavesEarlierPointersValid) {
  ASSERT_TRUE(platform::RegisterResource(200, "IMAGE", "first", 5));
  HRSRC first = FindResourceA(NULL, MAKEINTRESOURCEA(200), "IMAGE");
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(NULL, first)));
  ASSERT_TRUE(platform::RegisterResource(200, "IMAGE", "second", 6));
  // Read only after the second registration, so the old bytes must have outlived their
  // replacement.
  EXPECT_EQ("first", std::string(bytes, 5));
  EXPECT_EQ(5u, SizeofResource(NULL, first));
  EXPECT_EQ("second", Load(MAKEINTRESOURCEA(200), "IMAGE"));
  EXPECT_FALSE(FreeResource(LoadResource(NULL, first)));  // nothing to release, as on Windows
}

TEST(Resources, InjectedFailures) {
  platform::testing::Scope scope;
  ASSERT_TRUE(platform::RegisterResource(107, "IMAGE", "jpeg", 4));
  platform::testing::FailNext("FindResourceA", 1, 0);
  EXPECT_EQ("<missing>", Load(MAKEINTRESOURCEA(107), "IMAGE"));
  // With error code 0, the failed LoadResource still leaves ERROR_RESOURCE_DATA_NOT_FOUND, and the
  // count of 1 lets the next Load succeed.
  platform::testing::FailNext("LoadResource", 1, 0);
  EXPECT_EQ("<not loaded>", Load(MAKEINTRESOURCEA(107), "IMAGE"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND), GetLastError());
  EXPECT_EQ("jpeg", Load(MAKEINTRESOURCEA(107), "IMAGE"));
}

}  // namespace
