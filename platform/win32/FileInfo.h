// Internal to platform/win32: Win32 views of POSIX file facts, shared by the file calls and
// the file search.
#pragma once

#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <string>

namespace platform {
namespace win32 {

// Windows keeps no owner permissions in attributes: a file without any write bit is the
// read-only one, whoever asks (root included).
inline bool IsReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

inline DWORD AttributesOf(const struct stat& st) {
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (IsReadOnlyMode(st.st_mode)) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// 100 ns steps since 1601-01-01 (UTC), the Win32 file time.
inline FILETIME FileTimeOf(const struct timespec& t) {
  const unsigned long long kEpochDifference = 11644473600ull;  // seconds from 1601 to 1970
  const unsigned long long ticks =
      (static_cast<unsigned long long>(t.tv_sec) + kEpochDifference) * 10000000ull + t.tv_nsec / 100;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

// ENOENT means "file not found" when the directory exists and "path not found" when it does
// not; Windows tells them apart.
inline DWORD MissingFileError(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  struct stat st;
  const std::string dir = path.substr(0, slash);
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

}  // namespace win32
}  // namespace platform
