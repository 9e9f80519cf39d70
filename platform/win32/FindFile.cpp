// File search: FindFirstFileA / FindNextFileA / FindClose over readdir, with Windows'
// case-insensitive wildcards.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/Paths.h"
#include "platform/win32/FileInfo.h"
#include "platform/win32/FindFile.h"
#include "platform/win32/Kernel.h"

namespace platform {
namespace win32 {

namespace {

// The cast through unsigned char matters for bytes above 127: a negative char passed to tolower is
// undefined behaviour.
char Fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Matching "*.txt" against "a.b.txt": the star first takes nothing and 'a' fails against '.', so
// it takes "a". Then '.' fits but 'b' fails against 't', so it takes "a." and, after one more
// failure at 'b', "a.b", from where ".txt" fits to the end.
bool Match(const char* pattern, const char* name) {
  // Iterative glob with one backtrack point for the last '*'.
  const char* starPattern = nullptr;
  const char* starName = nullptr;
  while (*name) {
    if (*pattern == '*') {
      starPattern = ++pattern;
      starName = name;
    } else if (*pattern == '?' || (*pattern && Fold(*pattern) == Fold(*name))) {
      ++pattern;
      ++name;
    } else if (starPattern) {
      // On a mismatch the latest star swallows one more character and matching resumes behind it.
      // Earlier stars need no retry, since their shortest fit leaves the most text for the rest.
      pattern = starPattern;
      name = ++starName;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

// Holds a complete, sorted result list and a cursor into it, so later changes in the directory
// don't disturb a running search.
class CFindObject : public CKernelObject {
 public:
  explicit CFindObject(std::vector<WIN32_FIND_DATAA> entries) : m_entries(std::move(entries)) {}
  const char* KindName() const override { return "find"; }
  bool ClosedByCloseHandle() const override { return false; }
  bool Next(WIN32_FIND_DATAA* data) {
    // At the end the cursor stays put and *data is left untouched, so further calls keep returning
    // false.
    if (m_next >= m_entries.size()) return false;
    *data = m_entries[m_next++];
    return true;
  }

 private:
  std::vector<WIN32_FIND_DATAA> m_entries;
  size_t m_next = 0;
};

}  // namespace

bool MatchesWildcard(const char* pattern, const char* name) {
  if (std::strcmp(pattern, "*.*") == 0) return true;
  if (Match(pattern, name)) return true;
  // "name.*" also finds "name" without an extension, as on Windows.
  const size_t n = std::strlen(pattern);
  // For "readme.*" the stem is "readme", which matches "README". Names that contain a dot had
  // their chance in Match above.
  if (n >= 2 && pattern[n - 2] == '.' && pattern[n - 1] == '*' && !std::strchr(name, '.')) {
    const std::string stem(pattern, n - 2);
    return Match(stem.c_str(), name);
  }
  return false;
}

}  // namespace win32
}  // namespace platform

using namespace platform::win32;

extern "C" {

HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  if (InjectedFailure("FindFirstFileA", ERROR_ACCESS_DENIED)) return INVALID_HANDLE_VALUE;
  if (!lpFileName || !lpFindFileData || !*lpFileName) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const std::string spelled = platform::detail::NativeSpelling(lpFileName);
  const size_t slash = spelled.find_last_of('/');
  const std::string pattern = slash == std::string::npos ? spelled : spelled.substr(slash + 1);
  std::string dir = slash == std::string::npos ? std::string(".") : spelled.substr(0, slash);
  if (slash == 0) dir = "/";
  dir = platform::detail::NativePath(dir.c_str());
  struct stat dirStat;
  if (::stat(dir.c_str(), &dirStat) != 0 || !S_ISDIR(dirStat.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // A trailing slash, as in "data/", leaves no pattern. This comes after the directory check so
  // that a missing directory reports ERROR_PATH_NOT_FOUND.
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    SetLastErrorFromErrno(errno);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<WIN32_FIND_DATAA> entries;
  const std::string prefix = dir.back() == '/' ? dir : dir + "/";
  while (struct dirent* e = ::readdir(d)) {
    const size_t length = std::strlen(e->d_name);
    // The name and its terminator must fit the MAX_PATH bytes of cFileName; longer names are left
    // out.
    if (length >= MAX_PATH || !MatchesWildcard(pattern.c_str(), e->d_name)) continue;
    struct stat st;
    const std::string full = prefix + e->d_name;
    // stat follows links; lstat keeps a dangling link in the list with its own attributes. An
    // entry that vanished since readdir fails both and is skipped.
    if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) continue;
    WIN32_FIND_DATAA data;
    std::memset(&data, 0, sizeof data);
    data.dwFileAttributes = AttributesOf(st);
    data.ftCreationTime = FileTimeOf(st.st_ctim);
    data.ftLastAccessTime = FileTimeOf(st.st_atim);
    data.ftLastWriteTime = FileTimeOf(st.st_mtim);
    if (!S_ISDIR(st.st_mode)) {
      const unsigned long long size = static_cast<unsigned long long>(st.st_size);
      // A 5368709120-byte file gives high 1 and low 1073741824. Directories keep the zeros from
      // memset.
      data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
      data.nFileSizeLow = static_cast<DWORD>(size);
    }
    std::memcpy(data.cFileName, e->d_name, length + 1);
    entries.push_back(data);
  }
  ::closedir(d);
  if (entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // readdir's order is the file system's; sort as NTFS lists names, ignoring case.
  std::sort(entries.begin(), entries.end(), [](const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
    const int folded = ::strcasecmp(a.cFileName, b.cFileName);
    // The case-sensitive tie-break gives names such as "a" and "A" a fixed order.
    return folded != 0 ? folded < 0 : std::strcmp(a.cFileName, b.cFileName) < 0;
  });
  auto search = std::make_shared<CFindObject>(std::move(entries));
  // The list is not empty here, so this first Next succeeds.
  search->Next(lpFindFileData);
  return AddHandle(search);
}

BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  std::shared_ptr<CFindObject> search = LookupHandleAs<CFindObject>(hFindFile);
  if (!search || !lpFindFileData) {
    SetLastError(search ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (InjectedFailure("FindNextFileA", ERROR_GEN_FAILURE)) return FALSE;
  if (!search->Next(lpFindFileData)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile) {
  // The kind is checked first so that a handle to another kind of object is not removed.
  if (!LookupHandleAs<CFindObject>(hFindFile) || !RemoveHandle(hFindFile)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
