// CMVPath (namespace Morvek::Common): directory walks by wildcard pattern and three static
// operations on path texts (the current directory, the absolute form of a name, the file-name
// part of a path).
// Separators: '\' and '/' both end a directory (names from scripts use '\', the platform
//   reports native '/'). A name that starts with '/' is a native absolute path and stays as
//   it is, like a name with a drive letter ("C:..."); one that starts with '\' goes under the
//   current directory.
// FindNext(pattern): a pattern other than the last one (compared ignoring case) starts a new
//   search and returns whether anything matched; the same pattern continues it and returns
//   false at its end. Other search failures, and a current directory that cannot be read,
//   throw CMVException with the system's text. The destructor closes an open search.
// Threads: an object is used by one thread; the static operations run on any thread (they
//   read the process's current directory).
#pragma once

#include <windows.h>

#include "framework/common/MVString.h"

namespace Morvek {
namespace Common {

class CMVPath {
 public:
  CMVPath();
  virtual ~CMVPath();

  bool FindNext(const Data::CMVString& CPattern);
  // The entry found last (cFileName, dwFileAttributes); all zero before the first match.
  const WIN32_FIND_DATAA& GetFindData() const { return m_FindData; }

  static Data::CMVString GetCurrentDirectory();
  static Data::CMVString MakeAbsolute(const Data::CMVString& CName);
  // The same with a given current directory; joins with the separator that directory uses.
  static Data::CMVString MakeAbsolute(const Data::CMVString& CName, const Data::CMVString& CCurrentDirectory);
  // Everything after the last separator before the final character; the whole path when there
  // is none ("a\b\" gives "b\", "a\" gives "a\").
  static Data::CMVString GetFileName(const Data::CMVString& CPath);

 private:
  CMVPath(const CMVPath&) = delete;
  CMVPath& operator=(const CMVPath&) = delete;

  HANDLE m_hSearch;
  WIN32_FIND_DATAA m_FindData;
  Data::CMVString m_CPattern;
};

}  // namespace Common
}  // namespace Morvek
