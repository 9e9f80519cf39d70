// Files and read-only mappings over POSIX descriptors and mmap, with the Windows share modes
// emulated: an in-process table of open handles per file, and flock between processes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/common/Paths.h"
#include "platform/win32/FileInfo.h"
#include "platform/win32/Kernel.h"

namespace platform {
namespace win32 {

namespace {

const DWORD kReadAccess = GENERIC_READ | GENERIC_ALL;
const DWORD kWriteAccess = GENERIC_WRITE | GENERIC_ALL;

struct OpenEntry {
  DWORD access;
  DWORD share;
};

using FileId = std::pair<dev_t, ino_t>;

// Every open file handle of the process, by file, with the access and share mode it was
// opened with. A handle stays here while a mapping made from it is open, as on Windows.
struct ShareTable {
  std::mutex mutex;
  std::map<FileId, std::list<OpenEntry>> files;
};

ShareTable& Shares() {
  static ShareTable* table = new ShareTable;
  return *table;
}

bool Compatible(const OpenEntry& held, DWORD access, DWORD share) {
  const bool wantsRead = (access & kReadAccess) != 0;
  const bool wantsWrite = (access & kWriteAccess) != 0;
  const bool heldRead = (held.access & kReadAccess) != 0;
  const bool heldWrite = (held.access & kWriteAccess) != 0;
  if (wantsRead && !(held.share & FILE_SHARE_READ)) return false;
  if (wantsWrite && !(held.share & FILE_SHARE_WRITE)) return false;
  if (heldRead && !(share & FILE_SHARE_READ)) return false;
  if (heldWrite && !(share & FILE_SHARE_WRITE)) return false;
  return true;
}

class CFileObject : public CKernelObject {
 public:
  CFileObject(int fd, std::string path, FileId id, std::list<OpenEntry>::iterator entry, DWORD access)
      : m_fd(fd), m_path(std::move(path)), m_id(id), m_entry(entry), m_access(access) {}
  ~CFileObject() override {
    {
      ShareTable& t = Shares();
      std::lock_guard<std::mutex> lock(t.mutex);
      auto it = t.files.find(m_id);
      if (it != t.files.end()) {
        it->second.erase(m_entry);
        if (it->second.empty()) t.files.erase(it);
      }
    }
    ::close(m_fd);  // also drops the flock
  }
  const char* KindName() const override { return "file"; }

  int Fd() const { return m_fd; }
  bool CanRead() const { return (m_access & kReadAccess) != 0; }
  bool CanWrite() const { return (m_access & kWriteAccess) != 0; }

 private:
  int m_fd;
  std::string m_path;
  FileId m_id;
  std::list<OpenEntry>::iterator m_entry;
  DWORD m_access;
};

class CMappingObject : public CKernelObject {
 public:
  CMappingObject(std::shared_ptr<CFileObject> file, unsigned long long size)
      : m_file(std::move(file)), m_size(size) {}
  const char* KindName() const override { return "mapping"; }
  int Fd() const { return m_file->Fd(); }
  unsigned long long Size() const { return m_size; }

 private:
  std::shared_ptr<CFileObject> m_file;
  unsigned long long m_size;
};

// Views by base address, so that UnmapViewOfFile knows the length.
struct ViewTable {
  std::mutex mutex;
  std::map<const void*, size_t> views;
};

ViewTable& Views() {
  static ViewTable* table = new ViewTable;
  return *table;
}

void FailWithErrno(int err, const std::string& path) {
  SetLastError(err == ENOENT ? MissingFileError(path) : Win32ErrorFromErrno(err));
}

// A directory handle serves only to name the directory (GetFinalPathNameByHandleA): it
// takes no share entry and no lock.
HANDLE OpenDirectory(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    FailWithErrno(errno, path);
    return INVALID_HANDLE_VALUE;
  }
  struct stat opened;
  if (::fstat(fd, &opened) != 0) {
    SetLastErrorFromErrno(errno);
    ::close(fd);
    return INVALID_HANDLE_VALUE;
  }
  const FileId id(opened.st_dev, opened.st_ino);
  std::shared_ptr<CFileObject> file;
  {
    ShareTable& t = Shares();
    std::lock_guard<std::mutex> lock(t.mutex);
    std::list<OpenEntry>& entries = t.files[id];
    entries.push_back(OpenEntry{0, FILE_SHARE_READ | FILE_SHARE_WRITE});
    file = std::make_shared<CFileObject>(fd, path, id, std::prev(entries.end()), 0);
  }
  HANDLE handle = AddHandle(file);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

int OpenFlags(DWORD access) {
  const bool read = (access & kReadAccess) != 0;
  const bool write = (access & kWriteAccess) != 0;
  int flags = O_CLOEXEC;
  if (read && write)
    flags |= O_RDWR;
  else if (write)
    flags |= O_WRONLY;
  else
    flags |= O_RDONLY;
  return flags;
}

}  // namespace

}  // namespace win32
}  // namespace platform

using namespace platform::win32;

extern "C" {

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  (void)lpSecurityAttributes;
  (void)hTemplateFile;
  if (InjectedFailure("CreateFileA", ERROR_ACCESS_DENIED)) return INVALID_HANDLE_VALUE;
  if (!lpFileName || !*lpFileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING ||
      (dwCreationDisposition == TRUNCATE_EXISTING && !(dwDesiredAccess & kWriteAccess))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string path = platform::detail::NativePath(lpFileName);

  const bool noLink = (dwFlagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
  struct stat st;
  const bool existed = (noLink ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st)) == 0;
  const bool truncates =
      existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == TRUNCATE_EXISTING);
  if (existed) {
    if (S_ISLNK(st.st_mode)) {
      SetLastError(ERROR_CANT_ACCESS_FILE);
      return INVALID_HANDLE_VALUE;
    }
    if (S_ISDIR(st.st_mode)) {
      if ((dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) && dwCreationDisposition == OPEN_EXISTING &&
          !(dwDesiredAccess & kWriteAccess))
        return OpenDirectory(path);
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    if (dwCreationDisposition == CREATE_NEW) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
    // open() as root ignores the mode bits; Windows refuses to write a read-only file.
    if (IsReadOnlyMode(st.st_mode) && ((dwDesiredAccess & kWriteAccess) || truncates)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  } else if (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == TRUNCATE_EXISTING) {
    SetLastError(MissingFileError(path));
    return INVALID_HANDLE_VALUE;
  }

  int flags = OpenFlags(dwDesiredAccess);
  if (!existed) flags |= O_CREAT | O_EXCL;
  // A link planted between the look above and the open is refused all the same.
  if (noLink) flags |= O_NOFOLLOW;
  const mode_t mode = (dwFlagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (noLink && errno == ELOOP)
      SetLastError(ERROR_CANT_ACCESS_FILE);
    else
      FailWithErrno(errno, path);
    return INVALID_HANDLE_VALUE;
  }
  auto discard = [&](DWORD error) {
    ::close(fd);
    if (!existed) ::unlink(path.c_str());
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  };
  struct stat opened;
  if (::fstat(fd, &opened) != 0) return discard(Win32ErrorFromErrno(errno));
  const FileId id(opened.st_dev, opened.st_ino);

  std::shared_ptr<CFileObject> file;
  {
    ShareTable& t = Shares();
    std::lock_guard<std::mutex> lock(t.mutex);
    std::list<OpenEntry>& entries = t.files[id];
    for (const OpenEntry& held : entries) {
      if (!Compatible(held, dwDesiredAccess, dwShareMode)) {
        if (entries.empty()) t.files.erase(id);
        return discard(ERROR_SHARING_VIOLATION);
      }
    }
    // Other processes of the project take the same locks.
    if (::flock(fd, (dwShareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      const int err = errno;
      if (entries.empty()) t.files.erase(id);
      return discard(err == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : Win32ErrorFromErrno(err));
    }
    entries.push_back(OpenEntry{dwDesiredAccess, dwShareMode});
    file = std::make_shared<CFileObject>(fd, path, id, std::prev(entries.end()), dwDesiredAccess);
  }
  if (truncates) {
    int rc = (dwDesiredAccess & kWriteAccess) ? ::ftruncate(fd, 0) : ::truncate(path.c_str(), 0);
    if (rc != 0) {
      SetLastErrorFromErrno(errno);
      return INVALID_HANDLE_VALUE;  // `file` closes the descriptor
    }
  }
  HANDLE handle = AddHandle(file);
  const bool reportsExisting =
      existed && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS);
  SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

DWORD WINAPI GetFileType(HANDLE hFile) {
  std::shared_ptr<CFileObject> file = LookupHandleAs<CFileObject>(hFile);
  struct stat st;
  if (!file || ::fstat(file->Fd(), &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FILE_TYPE_UNKNOWN;
  }
  SetLastError(ERROR_SUCCESS);
  if (S_ISREG(st.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

// Standard handles are their stream's number plus one, below every table handle (those start
// at 0x1000), so they need no table entry and are never closed.
HANDLE WINAPI GetStdHandle(DWORD nStdHandle) {
  if (nStdHandle < STD_ERROR_HANDLE || nStdHandle > STD_INPUT_HANDLE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(STD_INPUT_HANDLE - nStdHandle + 1));
}

BOOL WINAPI GetConsoleMode(HANDLE hConsoleHandle, LPDWORD lpMode) {
  const uintptr_t uStream = reinterpret_cast<uintptr_t>(hConsoleHandle);
  if (uStream < 1 || uStream > 3 || !::isatty(static_cast<int>(uStream - 1))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpMode) *lpMode = 0;
  return TRUE;
}

DWORD WINAPI GetFinalPathNameByHandleA(HANDLE hFile, LPSTR lpszFilePath, DWORD cchFilePath, DWORD dwFlags) {
  std::shared_ptr<CFileObject> file = LookupHandleAs<CFileObject>(hFile);
  if (!file || dwFlags != 0) {
    SetLastError(file ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  char resolved[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(file->Fd());
  const ssize_t n = ::readlink(link.c_str(), resolved, sizeof(resolved) - 1);
  if (n <= 0) {
    SetLastErrorFromErrno(errno);
    return 0;
  }
  const std::string path(resolved, static_cast<size_t>(n));
  if (path.size() + 1 > cchFilePath || !lpszFilePath) return static_cast<DWORD>(path.size() + 1);
  std::memcpy(lpszFilePath, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  std::shared_ptr<CFileObject> file = LookupHandleAs<CFileObject>(hFile);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpOverlapped || (!lpBuffer && nNumberOfBytesToRead)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!file->CanRead()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (InjectedFailure("ReadFile", ERROR_GEN_FAILURE)) return FALSE;
  DWORD done = 0;
  char* out = static_cast<char*>(lpBuffer);
  while (done < nNumberOfBytesToRead) {
    const ssize_t n = ::read(file->Fd(), out + done, nNumberOfBytesToRead - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
      SetLastErrorFromErrno(errno);
      return FALSE;
    }
    if (n == 0) break;  // the end: success with fewer bytes
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = done;
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  std::shared_ptr<CFileObject> file = LookupHandleAs<CFileObject>(hFile);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpOverlapped || (!lpBuffer && nNumberOfBytesToWrite)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!file->CanWrite()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (InjectedFailure("WriteFile", ERROR_DISK_FULL)) return FALSE;
  DWORD done = 0;
  const char* in = static_cast<const char*>(lpBuffer);
  while (done < nNumberOfBytesToWrite) {
    const ssize_t n = ::write(file->Fd(), in + done, nNumberOfBytesToWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
      SetLastErrorFromErrno(n < 0 ? errno : ENOSPC);
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, LPLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  std::shared_ptr<CFileObject> file = LookupHandleAs<CFileObject>(hFile);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  if (InjectedFailure("SetFilePointer", ERROR_NEGATIVE_SEEK)) return INVALID_SET_FILE_POINTER;
  long long distance = lDistanceToMove;
  if (lpDistanceToMoveHigh)
    distance = static_cast<long long>((static_cast<unsigned long long>(static_cast<uint32_t>(*lpDistanceToMoveHigh))
                                       << 32) |
                                      static_cast<uint32_t>(lDistanceToMove));
  long long base = 0;
  if (dwMoveMethod == FILE_CURRENT) {
    base = ::lseek(file->Fd(), 0, SEEK_CUR);
  } else if (dwMoveMethod == FILE_END) {
    struct stat st;
    base = ::fstat(file->Fd(), &st) == 0 ? st.st_size : -1;
  } else if (dwMoveMethod != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (base < 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  const long long target = base + distance;
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  if (!lpDistanceToMoveHigh && target > 0xFFFFFFFELL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (::lseek(file->Fd(), target, SEEK_SET) < 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(target >> 32);
  const DWORD low = static_cast<DWORD>(target);
  if (low == INVALID_SET_FILE_POINTER) SetLastError(NO_ERROR);
  return low;
}

DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  std::shared_ptr<CFileObject> file = LookupHandleAs<CFileObject>(hFile);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  if (InjectedFailure("GetFileSize", ERROR_GEN_FAILURE)) return INVALID_FILE_SIZE;
  struct stat st;
  if (::fstat(file->Fd(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_FILE_SIZE;
  }
  const unsigned long long size = static_cast<unsigned long long>(st.st_size);
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  const DWORD low = static_cast<DWORD>(size);
  if (low == INVALID_FILE_SIZE) SetLastError(NO_ERROR);
  return low;
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
  if (InjectedFailure("DeleteFileA", ERROR_ACCESS_DENIED)) return FALSE;
  if (!lpFileName || !*lpFileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const std::string path = platform::detail::NativePath(lpFileName);
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    FailWithErrno(errno, path);
    return FALSE;
  }
  if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && IsReadOnlyMode(st.st_mode))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  {
    ShareTable& t = Shares();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.files.find(FileId(st.st_dev, st.st_ino));
    if (it != t.files.end()) {
      for (const OpenEntry& held : it->second) {
        if (!(held.share & FILE_SHARE_DELETE)) {
          SetLastError(ERROR_SHARING_VIOLATION);
          return FALSE;
        }
      }
    }
  }
  if (::unlink(path.c_str()) != 0) {
    FailWithErrno(errno, path);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  (void)lpSecurityAttributes;
  if (InjectedFailure("CreateDirectoryA", ERROR_ACCESS_DENIED)) return FALSE;
  if (!lpPathName || !*lpPathName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const std::string path = platform::detail::NativePath(lpPathName);
  if (::mkdir(path.c_str(), 0777) != 0) {
    const int err = errno;
    SetLastError(err == EEXIST ? ERROR_ALREADY_EXISTS : err == ENOENT ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(err));
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
  if (!lpFileName || !*lpFileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  const std::string path = platform::detail::NativePath(lpFileName);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    FailWithErrno(errno, path);
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(st);
}

HANDLE WINAPI CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES lpAttributes, DWORD flProtect,
                                 DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow, LPCSTR lpName) {
  (void)lpAttributes;
  if (InjectedFailure("CreateFileMappingA", ERROR_NOT_ENOUGH_MEMORY)) return NULL;
  std::shared_ptr<CFileObject> file = LookupHandleAs<CFileObject>(hFile);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return NULL;
  }
  if ((flProtect & 0xFF) != PAGE_READONLY || lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NULL;
  }
  if (!file->CanRead()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return NULL;
  }
  struct stat st;
  if (::fstat(file->Fd(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return NULL;
  }
  const unsigned long long fileSize = static_cast<unsigned long long>(st.st_size);
  unsigned long long size = (static_cast<unsigned long long>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
  if (size == 0) {
    // Windows refuses to map zero bytes.
    if (fileSize == 0) {
      SetLastError(ERROR_FILE_INVALID);
      return NULL;
    }
    size = fileSize;
  } else if (size > fileSize) {
    // A read-only mapping cannot grow the file.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return NULL;
  }
  HANDLE handle = AddHandle(std::make_shared<CMappingObject>(file, size));
  SetLastError(ERROR_SUCCESS);
  return handle;
}

LPVOID WINAPI MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                            DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap) {
  std::shared_ptr<CMappingObject> mapping = LookupHandleAs<CMappingObject>(hFileMappingObject);
  if (!mapping) {
    SetLastError(ERROR_INVALID_HANDLE);
    return NULL;
  }
  if (InjectedFailure("MapViewOfFile", ERROR_NOT_ENOUGH_MEMORY)) return NULL;
  if (dwDesiredAccess & FILE_MAP_WRITE) {
    SetLastError(ERROR_ACCESS_DENIED);
    return NULL;
  }
  if (!(dwDesiredAccess & (FILE_MAP_READ | FILE_MAP_COPY))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NULL;
  }
  const unsigned long long offset = (static_cast<unsigned long long>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
  // Windows maps at its allocation granularity of 64 KB.
  if (offset % 65536 != 0) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return NULL;
  }
  if (offset >= mapping->Size() || dwNumberOfBytesToMap > mapping->Size() - offset) {
    SetLastError(ERROR_ACCESS_DENIED);
    return NULL;
  }
  const size_t length = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : static_cast<size_t>(mapping->Size() - offset);
  void* view = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, mapping->Fd(), static_cast<off_t>(offset));
  if (view == MAP_FAILED) {
    SetLastErrorFromErrno(errno);
    return NULL;
  }
  ViewTable& v = Views();
  std::lock_guard<std::mutex> lock(v.mutex);
  v.views[view] = length;
  return view;
}

BOOL WINAPI UnmapViewOfFile(LPCVOID lpBaseAddress) {
  ViewTable& v = Views();
  std::lock_guard<std::mutex> lock(v.mutex);
  auto it = v.views.find(lpBaseAddress);
  if (it == v.views.end()) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  if (InjectedFailure("UnmapViewOfFile", ERROR_INVALID_ADDRESS)) return FALSE;
  if (::munmap(const_cast<void*>(it->first), it->second) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  v.views.erase(it);
  return TRUE;
}

}  // extern "C"
