// The last error and the system's message texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/testing/Testing.h"

namespace {

// Checks the texts FormatMessageA gives for system error codes, and that the last error belongs to
// one thread. Message wraps the call and turns a result of 0 into an empty string, so the tests
// compare against "" for failure and then read GetLastError for the reason. Its size argument is
// what the call is told, not the real buffer size, so it must stay at or below 1024.
std::string Message(DWORD code, DWORD size = 1024, DWORD* length = nullptr) {
  char buffer[1024];
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code,
                                 LANG_USER_DEFAULT, buffer, size, NULL);
  if (length) *length = n;
  return n ? std::string(buffer) : std::string();
}

// The codes the layer reports.
const DWORD kReported[] = {ERROR_SUCCESS, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE,
                           ERROR_NO_MORE_FILES, ERROR_SHARING_VIOLATION, ERROR_FILE_EXISTS, ERROR_INVALID_PARAMETER,
                           ERROR_DISK_FULL, ERROR_INSUFFICIENT_BUFFER, ERROR_MOD_NOT_FOUND, ERROR_PROC_NOT_FOUND,
                           ERROR_NEGATIVE_SEEK, ERROR_ALREADY_EXISTS, ERROR_BAD_EXE_FORMAT, ERROR_DIRECTORY,
                           ERROR_NOT_OWNER, ERROR_INVALID_ADDRESS, ERROR_FILE_INVALID, ERROR_MAPPED_ALIGNMENT,
                           ERROR_RESOURCE_TYPE_NOT_FOUND, ERROR_RESOURCE_NAME_NOT_FOUND, ERROR_GEN_FAILURE,
                           ERROR_NOT_ENOUGH_MEMORY, ERROR_LOCK_VIOLATION, ERROR_WRITE_PROTECT, WAIT_TIMEOUT,
                           ERROR_TOO_MANY_OPEN_FILES, ERROR_SEEK, ERROR_INVALID_NAME, ERROR_OUTOFMEMORY,
                           ERROR_RESOURCE_DATA_NOT_FOUND};

TEST(FormatMessageA, SystemTextsEndInCrLf) {
  platform::testing::Scope scope;
  DWORD length = 0;
  EXPECT_EQ("The system cannot find the file specified.\r\n", Message(ERROR_FILE_NOT_FOUND, 1024, &length));
  // The sentence has 42 characters and the line end adds 2. The length leaves out the NUL.
  EXPECT_EQ(44u, length);
  // Every code the layer reports has a text, in words a Linux user knows.
  const char* const kWindowsWords[] = {"Win32", "volume", "module", "storage", "drive", "another process",
                                       "image file"};
  for (DWORD code : kReported) {
    SCOPED_TRACE(code);
    const std::string text = Message(code);
    // Stops the test before the substr below, where a text shorter than 2 would make size() - 2
    // wrap around. Three characters also mean there is something before the line end.
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ("\r\n", text.substr(text.size() - 2));
    for (const char* word : kWindowsWords) EXPECT_EQ(std::string::npos, text.find(word)) << text;
  }
}

TEST(FormatMessageA, FailsForUnknownCodesSmallBuffersAndOnInjection) {
  platform::testing::Scope scope;
  EXPECT_EQ("", Message(99999));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND), GetLastError());
  EXPECT_EQ("", Message(ERROR_FILE_NOT_FOUND, 44));  // no room for the NUL
  EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  // The text takes 44 characters plus the NUL, so 45 is the smallest size that works.
  EXPECT_NE("", Message(ERROR_FILE_NOT_FOUND, 45));
  platform::testing::FailNext("FormatMessageA", 1, 0);
  // The injected failure is used up by this call, and the same request succeeds on the next line.
  EXPECT_EQ("", Message(ERROR_FILE_NOT_FOUND));
  EXPECT_NE("", Message(ERROR_FILE_NOT_FOUND));
  char buffer[64];
  // Inserts need arguments the layer does not take.
  EXPECT_EQ(0u, FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, NULL, ERROR_BAD_EXE_FORMAT, 0, buffer, 64, NULL));
}

TEST(GetLastError, IsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts at 1 so that the 0 expected below must have been read by the new thread. The join makes
  // that read finish before the comparison.
  DWORD other = 1;
  std::thread([&] { other = GetLastError(); }).join();
  EXPECT_EQ(0u, other);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
}

}  // namespace
