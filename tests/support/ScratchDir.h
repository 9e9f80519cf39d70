// A scratch directory for one test, removed with its contents afterwards; optionally the
// process's current directory while the object lives (restored afterwards).
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class CScratchDir {
 public:
  explicit CScratchDir(bool bEnter = false) {
    char szPattern[] = "/tmp/mv-test-XXXXXX";
    const char* pszMade = ::mkdtemp(szPattern);
    m_CPath = pszMade ? pszMade : "";
    if (bEnter) {
      char szOld[4096];
      if (::getcwd(szOld, sizeof(szOld))) m_COldCwd = szOld;
      if (::chdir(m_CPath.c_str()) != 0) m_COldCwd.clear();
    }
  }
  ~CScratchDir() {
    if (!m_COldCwd.empty() && ::chdir(m_COldCwd.c_str()) != 0) {
    }
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(m_CPath, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      ::chmod(it->path().c_str(), 0700);
    std::filesystem::remove_all(m_CPath, ec);
  }
  CScratchDir(const CScratchDir&) = delete;
  CScratchDir& operator=(const CScratchDir&) = delete;

  const std::string& Path() const { return m_CPath; }
  std::string operator/(const std::string& CName) const { return m_CPath + "/" + CName; }

  std::string Write(const std::string& CName, const std::string& CBytes) const {
    const std::string CFull = *this / CName;
    std::ofstream(CFull, std::ios::binary) << CBytes;
    return CFull;
  }
  std::string Read(const std::string& CName) const {
    std::ifstream CIn(*this / CName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(CIn), std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& CName) const { return std::filesystem::exists(*this / CName); }

 private:
  std::string m_CPath;
  std::string m_COldCwd;
};
