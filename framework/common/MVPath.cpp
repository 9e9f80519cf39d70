/*
 * Walks directories through the Win32 find calls and works out path texts. FindNext keeps the
 * search handle, the last entry and the pattern between calls, so repeating a pattern moves the
 * same search on. The static operations keep no state: MakeAbsolute with one argument asks
 * GetCurrentDirectory first, then joins texts without checking that the result exists.
 */
#include "framework/common/MVPath.h"

#include <cstring>
#include <vector>

#include "framework/common/MVException.h"
#include "framework/common/MVSystemInfo.h"

namespace Morvek {
namespace Common {

using Data::CMVString;
using Data::Exceptions::CMVException;

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasSeparator(const CMVString& CText) {
  for (const char* p = CText.c_str(); *p; ++p)
    if (IsSeparator(*p)) return true;
  return false;
}

}  // namespace

CMVPath::CMVPath() : m_hSearch(nullptr) { std::memset(&m_FindData, 0, sizeof(m_FindData)); }

CMVPath::~CMVPath() {
  // Callers stop at the first false and never close the search themselves.
  if (m_hSearch && m_hSearch != INVALID_HANDLE_VALUE) FindClose(m_hSearch);
}

bool CMVPath::FindNext(const CMVString& CPattern) {
  if (m_hSearch == nullptr || CPattern.Compare(m_CPattern) != 0) {
    if (m_hSearch && m_hSearch != INVALID_HANDLE_VALUE) FindClose(m_hSearch);
    m_hSearch = FindFirstFileA(CPattern.c_str(), &m_FindData);
    m_CPattern = CPattern;
    return m_hSearch != INVALID_HANDLE_VALUE;
  }
  if (FindNextFileA(m_hSearch, &m_FindData)) return true;
  if (GetLastError() == ERROR_NO_MORE_FILES) return false;
  throw CMVException(MVGetLastErrorString());
}

CMVString CMVPath::GetCurrentDirectory() {
  std::vector<char> CBuffer(MAX_PATH);
  for (;;) {
    // On success the result excludes the NUL, so a result equal to the buffer size already means
    // the buffer was too small. The loop also covers a directory that grows longer between two
    // calls.
    const DWORD dwLength = GetCurrentDirectoryA(static_cast<DWORD>(CBuffer.size()), CBuffer.data());
    if (dwLength == 0) throw CMVException(MVGetLastErrorString());
    // Longer than the buffer: the result is the size needed; grow and ask again.
    if (dwLength < CBuffer.size()) return CMVString(CBuffer.data());
    CBuffer.resize(dwLength + 1);
  }
}

CMVString CMVPath::MakeAbsolute(const CMVString& CName) { return MakeAbsolute(CName, GetCurrentDirectory()); }

CMVString CMVPath::MakeAbsolute(const CMVString& CName, const CMVString& CCurrentDirectory) {
  const char* pszName = CName.c_str();
  const bool bBackslashDirectory = CCurrentDirectory.Find("\\") >= 0 && CCurrentDirectory.Find("/") < 0;
  const char* pszSeparator = bBackslashDirectory ? "\\" : "/";
  if (!HasSeparator(CName)) return CCurrentDirectory + pszSeparator + CName;
  if (CName.Length() >= 2 && pszName[1] == ':') return CName;
  if (pszName[0] == '/') return CName;
  // The name brings its own separator, so none is added: "\maps\a.txt" under "/game" gives
  // "/game\maps\a.txt".
  if (pszName[0] == '\\') return CCurrentDirectory + CName;
  return CCurrentDirectory + pszSeparator + CName;
}

CMVString CMVPath::GetFileName(const CMVString& CPath) {
  if (!HasSeparator(CPath)) return CPath;
  const char* pszPath = CPath.c_str();
  // Starting at the second-last character skips a closing separator: for "a\b\" the scan starts at
  // index 2, finds the separator at 1 and takes two characters from 2.
  for (int i = static_cast<int>(CPath.Length()) - 2; i >= 0; --i)
    if (IsSeparator(pszPath[i])) return CPath.SubString(i + 1, static_cast<int>(CPath.Length()) - i - 1);
  return CPath;
}

}  // namespace Common
}  // namespace Morvek
