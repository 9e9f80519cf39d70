#include "platform/common/Paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {
namespace detail {

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  return (home && *home) ? std::string(home) : std::string("/root");
}

// The entry of `dir` whose name equals `component` ignoring case, or the component itself.
std::string MatchInDirectory(const std::string& dir, const std::string& component) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return component;
  std::string found = component;
  while (struct dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, component.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

std::string NativeSpelling(const char* name) {
  std::string s = name ? name : "";
  for (char& c : s)
    if (c == '\\') c = '/';
  // "c:/..." or "c:" alone: the drive is the home directory.
  if (s.size() >= 2 && s[1] == ':' &&
      ((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) {
    std::string rest = s.substr(2);
    if (!rest.empty() && rest[0] != '/') rest = "/" + rest;
    s = HomeDirectory() + rest;
  }
  return s;
}

std::string NativePath(const char* name) {
  std::string s = NativeSpelling(name);
  if (s.empty() || Exists(s)) return s;

  std::string out;
  size_t pos = 0;
  if (s[0] == '/') {
    out = "/";
    pos = 1;
  }
  while (pos <= s.size()) {
    size_t next = s.find('/', pos);
    if (next == std::string::npos) next = s.size();
    std::string component = s.substr(pos, next - pos);
    if (!component.empty()) {
      std::string dir = out;
      std::string candidate = (out.empty() || out.back() == '/') ? out + component : out + "/" + component;
      if (!Exists(candidate) && component != "." && component != "..") {
        std::string dirPath = dir.empty() ? "." : dir;
        std::string matched = MatchInDirectory(dirPath, component);
        candidate = (out.empty() || out.back() == '/') ? out + matched : out + "/" + matched;
      }
      out = candidate;
    } else if (next < s.size() && !out.empty() && out.back() != '/') {
      out += "/";  // keep doubled separators harmless
    }
    if (next == s.size()) break;
    pos = next + 1;
  }
  if (!s.empty() && s.back() == '/' && (out.empty() || out.back() != '/')) out += "/";
  return out;
}

}  // namespace detail
}  // namespace platform
