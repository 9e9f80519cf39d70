// Files and read-only mappings: dispositions, the emulated share modes and read-only refusal,
// file pointer and size, mappings of empty files, and the injected failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/testing/Testing.h"
#include "tests/platform/win32/TempDir.h"

namespace {

// Drives the file, directory and mapping calls against real files in temporary directories and
// checks results, last errors and what is left on disk. Tables cover dispositions, share modes,
// read-only files and injected failures, while the other tests follow one handle or mapping
// through its life. Open supplies the arguments that rarely vary, and Exists and ReadAll look at
// the outcome afterwards. Last errors are read directly after the failing call, before another
// call can replace them. Open handles decide whether later opens and deletes succeed, so the order
// in which the tests close them matters.
const DWORD kRW = GENERIC_READ | GENERIC_WRITE;

// Passes no security attributes, the normal attribute and no template. The caller owns the
// returned handle and must close it, because an open handle can block later opens of the same
// file. Failure is INVALID_HANDLE_VALUE, not NULL.
HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  return CreateFileA(path.c_str(), access, share, NULL, disposition, FILE_ATTRIBUTE_NORMAL, NULL);
}

// Asks the native stat, so the answer does not depend on the emulated calls under test. It is true
// for directories too, and false whenever stat fails for whatever reason.
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// One open of a file that is either missing or holds "old". The content afterwards tells the
// outcomes apart: "old" means untouched, "" means newly created or truncated.
struct DispositionCase {
  const char* label;
  bool existsBefore;
  DWORD disposition;
  bool opens;
  DWORD error;             // last error after the call
  const char* contentAfter;  // nullptr: the file does not exist afterwards
};
// CREATE_ALWAYS and OPEN_ALWAYS report ERROR_ALREADY_EXISTS together with a valid handle when the
// file was there. The last error alone therefore does not mean failure, and the table keeps the
// two in separate columns.
const DispositionCase kDispositionCases[] = {
    {"create new, missing", false, CREATE_NEW, true, ERROR_SUCCESS, ""},
    {"create new, existing", true, CREATE_NEW, false, ERROR_FILE_EXISTS, "old"},
    {"create always, missing", false, CREATE_ALWAYS, true, ERROR_SUCCESS, ""},
    {"create always, existing", true, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
    {"open existing, missing", false, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
    {"open existing, existing", true, OPEN_EXISTING, true, ERROR_SUCCESS, "old"},
    {"open always, missing", false, OPEN_ALWAYS, true, ERROR_SUCCESS, ""},
    {"open always, existing", true, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old"},
    {"truncate existing, missing", false, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
    {"truncate existing, existing", true, TRUNCATE_EXISTING, true, ERROR_SUCCESS, ""},
    // A stream mode without any disposition bit gives 0: it must not open.
    {"no disposition, existing", true, 0, false, ERROR_INVALID_PARAMETER, "old"},
    {"no disposition, missing", false, 0, false, ERROR_INVALID_PARAMETER, nullptr},
    {"unknown disposition", true, 6, false, ERROR_INVALID_PARAMETER, "old"},
};

TEST(CreateFileA, FollowsEachDisposition) {
  platform::testing::Scope scope;
  for (const DispositionCase& c : kDispositionCases) {
    SCOPED_TRACE(c.label);
    // A new directory for each row, so a file created by one row cannot turn the next row's
    // missing file into an existing one.
    TempDir dir;
    const std::string path = dir / "data.bin";
    if (c.existsBefore) dir.Write("data.bin", "old");
    // No row expects this value. The rows with ERROR_SUCCESS therefore prove that a successful
    // open resets the last error itself instead of leaving it alone.
    SetLastError(12345);
    HANDLE h = Open(path, kRW, 0, c.disposition);
    EXPECT_EQ(c.opens, h != INVALID_HANDLE_VALUE);
    EXPECT_EQ(c.error, GetLastError());
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    }
    if (c.contentAfter) {
      EXPECT_TRUE(Exists(path));
      // Read only after the handle was closed. For the refused rows this shows that the call
      // failed before it changed the file.
      EXPECT_EQ(c.contentAfter, ReadAll(path));
    } else {
      EXPECT_FALSE(Exists(path));
    }
  }
}

TEST(CreateFileA, TellsAMissingDirectoryFromAMissingFile) {
  TempDir dir;
  // The parent directory "none" does not exist, so even a disposition that creates files fails,
  // and with the path error rather than the file error.
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(dir / "none/data.bin", kRW, 0, CREATE_ALWAYS));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(dir / "data.bin", kRW, 0, OPEN_EXISTING));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  // Windows opens a directory only with a special flag, which Open does not pass. A native
  // read-only open would succeed here, so the layer has to refuse it.
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(dir.Path(), GENERIC_READ, 0, OPEN_EXISTING));  // a directory
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
}

// Two opens of the same file, the second made while the first is still held. It succeeds only if
// each side's share mode permits the access the other side asks for.
struct ShareCase {
  DWORD firstAccess, firstShare, secondAccess, secondShare;
  bool secondOpens;
};
// The check runs both ways. With a first open for reading and writing that shares both, a reader
// sharing both gets in. The same reader sharing only reads is refused, because the first handle
// already has write access.
const ShareCase kShareCases[] = {
    {kRW, 0, GENERIC_READ, 0, false},
    {GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ, false},  // share 0 is exclusive even for readers
    {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
    {GENERIC_READ, FILE_SHARE_READ, kRW, FILE_SHARE_READ, false},
    {kRW, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
    {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ, true},
    {kRW, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ, false},
    {GENERIC_WRITE, FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_WRITE, true},
};

TEST(CreateFileA, EnforcesShareModesInProcess) {
  platform::testing::Scope scope;
  TempDir dir;
  // The file serves every row, which works because each row closes its handles and none of them
  // changes the content.
  const std::string path = dir.Write("data.bin", "abc");
  for (const ShareCase& c : kShareCases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.firstAccess << "/" << c.firstShare << " then "
                                      << c.secondAccess << "/" << c.secondShare);
    HANDLE first = Open(path, c.firstAccess, c.firstShare, OPEN_EXISTING);
    // Ends the test at once, since without the first handle the second open would meet no conflict
    // and the row would prove nothing.
    ASSERT_NE(INVALID_HANDLE_VALUE, first);
    HANDLE second = Open(path, c.secondAccess, c.secondShare, OPEN_EXISTING);
    EXPECT_EQ(c.secondOpens, second != INVALID_HANDLE_VALUE);
    if (second == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    } else {
      EXPECT_TRUE(CloseHandle(second));
    }
    EXPECT_TRUE(CloseHandle(first));
    // Closing the first handle frees the file again.
    HANDLE again = Open(path, c.secondAccess, c.secondShare, OPEN_EXISTING);
    // Uses the second open's access and share mode again, so a row that was refused above shows
    // that only the first handle stood in the way.
    EXPECT_NE(INVALID_HANDLE_VALUE, again);
    CloseHandle(again);
  }
}

TEST(CreateFileA, ExclusiveOpenSeesTheFileUnderAnotherSpelling) {
  TempDir dir;
  const std::string path = dir.Write("Data.Bin", "abc");
  HANDLE first = Open(path, kRW, 0, OPEN_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, first);
  // The same file by another name: a backslash and capitals instead of "/Data.Bin". The share
  // check must identify the file itself, as a comparison of the given names would miss the
  // conflict.
  std::string other = dir.Path() + "\\DATA.BIN";
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(other, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
  // Neither may the exclusive holder's file be truncated by a second CREATE_ALWAYS.
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(other, kRW, 0, CREATE_ALWAYS));
  // Opening with CREATE_ALWAYS empties a file, so the share check has to come before the
  // truncation. Otherwise a refused call would still destroy the content.
  EXPECT_EQ("abc", ReadAll(path));
  CloseHandle(first);
}

TEST(CreateFileA, ExclusiveOpenExcludesOtherProcessesThroughFlock) {
  TempDir dir;
  const std::string path = dir.Write("data.bin", "abc");
  // Another process's exclusive holder: a descriptor of its own with the lock the layer takes.
  const int foreign = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(foreign, 0);
  // An flock lock belongs to the open file description, not to the process. A separate open in
  // this same process therefore conflicts just as one from another process would.
  ASSERT_EQ(0, ::flock(foreign, LOCK_EX | LOCK_NB));
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(path, kRW, 0, OPEN_EXISTING));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
  ::close(foreign);

  // Closing the foreign descriptor released its lock, so the open that was refused above now
  // succeeds.
  HANDLE h = Open(path, kRW, 0, OPEN_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  const int probe = ::open(path.c_str(), O_RDONLY);
  // A shared lock is refused only while someone else holds the exclusive one. This shows that a
  // handle opened with share mode 0 really takes the lock other processes can see.
  EXPECT_NE(0, ::flock(probe, LOCK_SH | LOCK_NB));
  ::close(probe);
  CloseHandle(h);
}

TEST(CreateFileA, RefusesToWriteAReadOnlyFileEvenAsRoot) {
  TempDir dir;
  const std::string path = dir.Write("data.bin", "keep");
  // Root passes native permission checks for writing whatever the mode bits say. The refusals
  // below must then come from the layer's own look at the mode.
  ASSERT_EQ(0, ::chmod(path.c_str(), 0444));
  struct Row {
    DWORD access, disposition;
    bool opens;
  };
  // The GENERIC_READ row with CREATE_ALWAYS asks for no write access but would empty the file, so
  // the disposition counts as writing as well. Only a plain read of the existing file opens.
  const Row rows[] = {
      {kRW, OPEN_EXISTING, false},       {GENERIC_WRITE, OPEN_ALWAYS, false},
      {GENERIC_READ, CREATE_ALWAYS, false}, {kRW, TRUNCATE_EXISTING, false},
      {GENERIC_READ, OPEN_EXISTING, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << r.access << " disposition " << r.disposition);
    HANDLE h = Open(path, r.access, 0, r.disposition);
    EXPECT_EQ(r.opens, h != INVALID_HANDLE_VALUE);
    if (h == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    } else {
      CloseHandle(h);
    }
  }
  // None of the refused calls may have truncated the file on its way to failing.
  EXPECT_EQ("keep", ReadAll(path));
  // Native removal depends on the directory's permissions, not the file's, and would succeed. The
  // read-only refusal is Windows behaviour that has to be added.
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  // The comparison is exact: the read-only attribute stands alone, without FILE_ATTRIBUTE_NORMAL
  // beside it.
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY), GetFileAttributesA(path.c_str()));
}

TEST(CreateFileA, NewFileWithReadOnlyAttributeIsWritableThroughItsHandle) {
  TempDir dir;
  const std::string path = dir / "made.bin";
  // Calls CreateFileA directly because Open has no parameter for attributes. The attribute
  // restricts later opens, while the handle that creates the file keeps the access it asked for.
  HANDLE h = CreateFileA(path.c_str(), kRW, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_READONLY, NULL);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h, "x", 1, &written, NULL));
  CloseHandle(h);
  // The first handle is closed, so a sharing conflict cannot be the cause. The open fails because
  // the file is now read-only.
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(path, kRW, 0, OPEN_EXISTING));
}

TEST(Files, ReadWriteSeekAndSize) {
  TempDir dir;
  const std::string path = dir / "data.bin";
  HANDLE h = Open(path, kRW, 0, CREATE_ALWAYS);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, NULL));
  EXPECT_EQ(11u, n);
  // Starts at a value other than 0, so the check below proves that the call writes the high half
  // of the size.
  DWORD high = 7;
  EXPECT_EQ(11u, GetFileSize(h, &high));
  EXPECT_EQ(0u, high);
  EXPECT_EQ(11u, SetFilePointer(h, 0, NULL, FILE_END));
  // The end is at 11, so -5 from there gives 6, the start of "world". The read below asks for 16
  // bytes and gets the 5 that remain.
  EXPECT_EQ(6u, SetFilePointer(h, -5, NULL, FILE_END));
  char buffer[16] = {};
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, NULL));
  EXPECT_EQ(5u, n);
  EXPECT_EQ("world", std::string(buffer, n));
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, NULL));  // at the end: success, nothing read
  EXPECT_EQ(0u, n);
  // From position 11 the target would be -9. The call must fail and leave the pointer where it
  // was.
  EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(h, -20, NULL, FILE_CURRENT));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NEGATIVE_SEEK), GetLastError());
  EXPECT_EQ(11u, SetFilePointer(h, 0, NULL, FILE_CURRENT));  // unchanged by the failed seek
  EXPECT_EQ(2u, SetFilePointer(h, 2, NULL, FILE_BEGIN));
  // 7 is none of the three move methods, so the call fails although the distance is valid.
  EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(h, 0, NULL, 7));
  EXPECT_TRUE(CloseHandle(h));
  // The value of h has not changed, but it no longer names an open handle. A second close has to
  // be refused rather than passed on.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());

  h = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  // This handle was opened for reading only, and the file itself is writable, so the refusal comes
  // from the access asked for at the open.
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, NULL));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  CloseHandle(h);
  EXPECT_EQ("hello world", ReadAll(path));
}

TEST(Files, WriteToAFullDeviceReportsDiskFull) {
  // /dev/full is a Linux device on which each write fails for lack of space, which gives a full
  // disk without filling one.
  HANDLE h = Open("/dev/full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  // The call must set the count to 0 even when it fails, so it starts at a value that would show
  // up if left alone.
  DWORD n = 99;
  EXPECT_FALSE(WriteFile(h, "abc", 3, &n, NULL));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), GetLastError());
  CloseHandle(h);
}

TEST(DeleteFileA, RefusesFilesOpenWithoutDeleteSharing) {
  TempDir dir;
  const std::string path = dir.Write("data.bin", "abc");
  HANDLE h = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  // The handle shares reading but not deletion. Native unlink would remove the name even while the
  // file is open, so the layer must know about its own open handles.
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
  CloseHandle(h);
  // With the handle closed the same call succeeds, and a repeat then reports a missing file
  // instead of a sharing conflict.
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

TEST(CreateDirectoryA, CreatesOnceThenReportsItExists) {
  TempDir dir;
  const std::string path = dir / "sub";
  EXPECT_TRUE(CreateDirectoryA(path.c_str(), NULL));
  EXPECT_FALSE(CreateDirectoryA(path.c_str(), NULL));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  // The parent "a" is missing, and only the last part of a path is created. That is a path error,
  // unlike the existing directory above.
  EXPECT_FALSE(CreateDirectoryA((dir / "a/b").c_str(), NULL));
  EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), GetLastError());
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesA(path.c_str()));
}

TEST(CreateFileMappingA, RefusesAnEmptyFile) {
  TempDir dir;
  const std::string path = dir.Write("empty.bin", "");
  HANDLE h = Open(path, kRW, 0, OPEN_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  // A maximum size of 0 means the size of the file, which leaves nothing to map here. This call
  // reports failure with NULL, not with INVALID_HANDLE_VALUE as CreateFileA does.
  EXPECT_EQ(NULL, CreateFileMappingA(h, NULL, PAGE_READONLY, 0, 0, NULL));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_INVALID), GetLastError());
  CloseHandle(h);
}

TEST(MapViewOfFile, ViewStaysValidAfterTheHandlesClose) {
  TempDir dir;
  const std::string path = dir.Write("data.bin", "mapped bytes");
  HANDLE h = Open(path, kRW, 0, OPEN_EXISTING);
  HANDLE m = CreateFileMappingA(h, NULL, PAGE_READONLY, 0, 0, NULL);
  ASSERT_NE(nullptr, m);
  // A length of 0 maps everything from the offset to the end of the mapping.
  const char* view = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(nullptr, view);
  EXPECT_TRUE(CloseHandle(m));
  EXPECT_TRUE(CloseHandle(h));
  // The view must hold on to the mapped bytes itself, as both handles are gone. The file has 12
  // bytes and no NUL, so the length is given.
  EXPECT_EQ("mapped bytes", std::string(view, 12));
  EXPECT_TRUE(UnmapViewOfFile(view));
  // The address was a valid view a moment ago. The second call is refused because it no longer
  // belongs to a mapped view.
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_ADDRESS), GetLastError());
}

TEST(MapViewOfFile, MappingKeepsTheFileExclusive) {
  TempDir dir;
  const std::string path = dir.Write("data.bin", "abc");
  HANDLE h = Open(path, kRW, 0, OPEN_EXISTING);
  HANDLE m = CreateFileMappingA(h, NULL, PAGE_READONLY, 0, 0, NULL);
  // The mapping made from h outlives it and keeps the exclusive open in force, so closing this
  // handle does not yet free the file.
  CloseHandle(h);
  // The mapping still refers to the exclusive open, as on Windows.
  EXPECT_EQ(INVALID_HANDLE_VALUE, Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
  CloseHandle(m);
  // Closing the mapping dropped the last reference to the exclusive open, so the open refused
  // above now works.
  HANDLE again = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_NE(INVALID_HANDLE_VALUE, again);
  CloseHandle(again);
}

TEST(MapViewOfFile, RefusesWhatAReadOnlyMappingCannotGive) {
  TempDir dir;
  const std::string path = dir.Write("data.bin", "abc");
  HANDLE writeOnly = Open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  // Even a read-only mapping needs read access on the file handle, which a write-only handle does
  // not have.
  EXPECT_EQ(NULL, CreateFileMappingA(writeOnly, NULL, PAGE_READONLY, 0, 0, NULL));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  CloseHandle(writeOnly);
  HANDLE h = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_EQ(NULL, CreateFileMappingA(h, NULL, PAGE_READWRITE, 0, 0, NULL));
  // The file has 3 bytes. A read-only mapping cannot extend it, so a maximum size of 4 is refused.
  EXPECT_EQ(NULL, CreateFileMappingA(h, NULL, PAGE_READONLY, 0, 4, NULL));  // larger than the file
  HANDLE m = CreateFileMappingA(h, NULL, PAGE_READONLY, 0, 0, NULL);
  EXPECT_EQ(NULL, MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  // The offset 1 is inside the file, but views must start at a multiple of the allocation
  // granularity, hence the alignment error.
  EXPECT_EQ(NULL, MapViewOfFile(m, FILE_MAP_READ, 0, 1, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MAPPED_ALIGNMENT), GetLastError());
  CloseHandle(m);
  CloseHandle(h);
}

// Every injectable failure of the file calls: the failure value and the injected code (or the
// usual one for code 0), and the call works again afterwards.
TEST(Files, InjectedFailures) {
  platform::testing::Scope scope;
  TempDir dir;
  const std::string path = dir.Write("data.bin", "0123456789");
  // This handle, the mapping and the view are used by the rows and by the checks after the loop,
  // so they must stay open until the end.
  HANDLE h = Open(path, kRW, 0, OPEN_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  HANDLE m = CreateFileMappingA(h, NULL, PAGE_READONLY, 0, 0, NULL);
  void* view = MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0);
  ASSERT_NE(nullptr, view);
  DWORD n = 0;
  char buffer[4];
  struct Row {
    const char* function;
    uint32_t code;
    DWORD expectedError;
    std::function<bool()> fails;  // calls the function once; true when it reported failure
  };
  // The rows depend on their order. The working ReadFile moves the pointer to 4, so the working
  // WriteFile puts its "x" at byte 4, and the '0' at the start of the view is still there for the
  // check after the loop.
  const Row rows[] = {
      {"CreateFileA", 0, ERROR_ACCESS_DENIED,
       [&] { return Open(dir / "other.bin", kRW, 0, CREATE_ALWAYS) == INVALID_HANDLE_VALUE; }},
      {"ReadFile", 0, ERROR_GEN_FAILURE, [&] { return !ReadFile(h, buffer, 4, &n, NULL); }},
      {"WriteFile", ERROR_DISK_FULL, ERROR_DISK_FULL, [&] { return !WriteFile(h, "x", 1, &n, NULL); }},
      {"SetFilePointer", 0, ERROR_NEGATIVE_SEEK,
       [&] { return SetFilePointer(h, 0, NULL, FILE_BEGIN) == INVALID_SET_FILE_POINTER; }},
      {"GetFileSize", 5, 5, [&] { return GetFileSize(h, NULL) == INVALID_FILE_SIZE; }},
      {"CreateFileMappingA", 0, ERROR_NOT_ENOUGH_MEMORY,
       [&] {
         HANDLE other = CreateFileMappingA(h, NULL, PAGE_READONLY, 0, 0, NULL);
         // The second run of this row really creates a mapping, which has to be closed here
         // because only the result of the comparison leaves the lambda.
         if (other) CloseHandle(other);
         return other == NULL;
       }},
      {"MapViewOfFile", 0, ERROR_NOT_ENOUGH_MEMORY,
       [&] {
         void* other = MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0);
         if (other) UnmapViewOfFile(other);
         return other == nullptr;
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.function);
    platform::testing::FailNext(r.function, 1, r.code);
    // Clears the last error so that the expected code can only come from the injected failure.
    SetLastError(0);
    EXPECT_TRUE(r.fails());
    EXPECT_EQ(r.expectedError, GetLastError());
    // The same call again, now without injection. It must work, which shows that the failure
    // lasted for one call and did no harm to the handles.
    EXPECT_FALSE(r.fails());
  }
  // A failed unmap leaves the view mapped.
  platform::testing::FailNext("UnmapViewOfFile", 1, 0);
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_ADDRESS), GetLastError());
  // Reading through the view proves that it is still mapped, and the real unmap then succeeds.
  EXPECT_EQ('0', static_cast<const char*>(view)[0]);
  EXPECT_TRUE(UnmapViewOfFile(view));
  // A failed close leaves the handle open: a second close succeeds.
  platform::testing::FailNext("CloseHandle", 1, 0);
  EXPECT_FALSE(CloseHandle(m));
  EXPECT_TRUE(CloseHandle(m));
  EXPECT_TRUE(CloseHandle(h));
}

}  // namespace
