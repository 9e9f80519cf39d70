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

extern "C" {

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  if (InjectedFailure("GetCurrentDirectoryA", ERROR_FILE_NOT_FOUND)) return 0;
  std::vector<char> cwd(4096);
  while (!::getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE) {
      SetLastErrorFromErrno(errno);  // e.g. the directory was removed: ENOENT
      return 0;
    }
    cwd.resize(cwd.size() * 2);
  }
  const size_t length = std::strlen(cwd.data());
  if (!lpBuffer || nBufferLength < length + 1) return static_cast<DWORD>(length + 1);
  std::memcpy(lpBuffer, cwd.data(), length + 1);
  return static_cast<DWORD>(length);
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

}  // extern "C"
