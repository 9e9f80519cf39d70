// A scratch home directory holding "tmp", where the capture writes its files: HOME points at it
// while the object lives and is restored (or unset again) afterwards.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "tests/support/ScratchDir.h"

namespace testsupport {

class CCaptureHome {
 public:
  CCaptureHome() {
    const char* pszHome = std::getenv("HOME");
    m_bHadHome = pszHome != nullptr;
    if (pszHome) m_COldHome = pszHome;
    ::setenv("HOME", m_CHome.Path().c_str(), 1);
    ::mkdir((m_CHome / "tmp").c_str(), 0700);
  }
  ~CCaptureHome() {
    if (m_bHadHome)
      ::setenv("HOME", m_COldHome.c_str(), 1);
    else
      ::unsetenv("HOME");
  }
  CCaptureHome(const CCaptureHome&) = delete;
  CCaptureHome& operator=(const CCaptureHome&) = delete;

  // The path of the capture's iIndex-th file.
  std::string File(int iIndex) const {
    char szName[32];
    std::snprintf(szName, sizeof(szName), "tmp/bla.%02d.avi", iIndex);
    return m_CHome / szName;
  }
  static bool Exists(const std::string& CPath) {
    struct stat Info;
    return ::stat(CPath.c_str(), &Info) == 0;
  }

 private:
  CScratchDir m_CHome;
  std::string m_COldHome;
  bool m_bHadHome = false;
};

}  // namespace testsupport
