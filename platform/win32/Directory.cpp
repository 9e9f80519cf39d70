// The process's current directory, reported natively ('/').
#include <unistd.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/common/Paths.h"
#include "platform/win32/FileInfo.h"
#include "platform/win32/Kernel.h"

using namespace platform::win32;

namespace {

// The current directory; false with the last error set when it cannot be read.
bool CurrentDirectory(std::string* out) {
  std::vector<char> cwd(4096);
  while (!::getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE) {
      SetLastErrorFromErrno(errno);  // e.g. the directory was removed: ENOENT
      return false;
    }
    cwd.resize(cwd.size() * 2);
  }
  *out = cwd.data();
  return true;
}

// Copies `text` with its NUL when it fits: its length, else the size it needs.
DWORD CopyOut(const std::string& text, DWORD nBufferLength, LPSTR lpBuffer) {
  if (!lpBuffer || nBufferLength < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(lpBuffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

}  // namespace

extern "C" {

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  if (InjectedFailure("GetCurrentDirectoryA", ERROR_FILE_NOT_FOUND)) return 0;
  std::string cwd;
  if (!CurrentDirectory(&cwd)) return 0;
  return CopyOut(cwd, nBufferLength, lpBuffer);
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName) {
  if (InjectedFailure("SetCurrentDirectoryA", ERROR_FILE_NOT_FOUND)) return FALSE;
  if (!lpPathName || !*lpPathName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string path = platform::detail::NativePath(lpPathName);
  if (::chdir(path.c_str()) != 0) {
    const int err = errno;
    SetLastError(err == ENOENT ? MissingFileError(path) : err == ENOTDIR ? ERROR_DIRECTORY : Win32ErrorFromErrno(err));
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart) {
  if (!lpFileName || !*lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string path = platform::detail::NativePath(lpFileName);
  if (path[0] != '/') {
    std::string cwd;
    if (!CurrentDirectory(&cwd)) return 0;
    if (cwd.empty() || cwd.back() != '/') cwd += '/';
    path = cwd + (path.compare(0, 2, "./") == 0 ? path.substr(2) : path);
  }
  const DWORD result = CopyOut(path, nBufferLength, lpBuffer);
  if (lpFilePart && result == path.size()) {
    const size_t slash = path.find_last_of('/');
    *lpFilePart = slash + 1 < path.size() ? lpBuffer + slash + 1 : nullptr;
  }
  return result;
}

}  // extern "C"
