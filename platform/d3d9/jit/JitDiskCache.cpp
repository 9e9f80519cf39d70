#include "platform/d3d9/jit/JitDiskCache.h"

#include <llvm/Support/xxhash.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/common/Hooks.h"

namespace platform {
namespace d3d9 {

namespace {

const char kMagic[8] = {'Z', 'R', 'B', 'L', 'J', 'I', 'T', '\n'};

struct Header {
  char magic[8];
  uint32_t format;
  uint32_t fingerprintBytes;
  uint64_t objectBytes;
  uint64_t checksum;  // of the fingerprint and the object, as they follow the header
};
static_assert(sizeof(Header) == 32, "the header is stored as it lies in memory");

// An entry larger than this is no entry of ours (a routine's object is tens of KB).
constexpr uint64_t kLargestEntry = uint64_t(16) << 20;

// A temporary file younger than this may be another player's store under way.
constexpr time_t kTemporaryAge = 60;

uint64_t Checksum(const std::string& fingerprint, const char* object, size_t bytes) {
  const uint64_t a = llvm::xxHash64(llvm::StringRef(fingerprint));
  const uint64_t b = llvm::xxHash64(llvm::StringRef(object, bytes));
  return a ^ (b * 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
}

bool ReadAll(int fd, char* at, size_t bytes) {
  while (bytes) {
    const ssize_t n = ::read(fd, at, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n, bytes -= size_t(n);
  }
  return true;
}

bool WriteAll(int fd, const char* at, size_t bytes) {
  while (bytes) {
    const ssize_t n = ::write(fd, at, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    at += n, bytes -= size_t(n);
  }
  return true;
}

// Makes `folder` and its parents.
bool MakeFolders(const std::string& folder) {
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

bool IsTemporary(const char* name) { return std::strstr(name, ".tmp") != nullptr; }

std::atomic<bool> g_reported{false};

}  // namespace

JitDiskCache::JitDiskCache(std::string folder, uint64_t bound) : m_strFolder(std::move(folder)), m_uBound(bound) {}

bool JitDiskCache::Load(const std::string& name, const std::string& fingerprint, std::string* object) {
  const std::string path = Path(name);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  Header h;
  bool good = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) >= sizeof h &&
              uint64_t(st.st_size) <= kLargestEntry && ReadAll(fd, reinterpret_cast<char*>(&h), sizeof h) &&
              std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.format == kJitDiskFormat &&
              h.fingerprintBytes == fingerprint.size() &&
              uint64_t(st.st_size) == sizeof h + uint64_t(h.fingerprintBytes) + h.objectBytes;
  std::string stored;
  if (good) {
    stored.resize(h.fingerprintBytes);
    object->resize(size_t(h.objectBytes));
    good = ReadAll(fd, &stored[0], stored.size()) && ReadAll(fd, &(*object)[0], object->size()) &&
           stored == fingerprint && Checksum(stored, object->data(), object->size()) == h.checksum;
  }
  if (good) ::futimens(fd, nullptr);  // used now: the trim takes the least recently used
  ::close(fd);
  if (!good) {
    object->clear();
    // A damaged entry, or another fingerprint's under this name: compiled and stored anew.
    ::unlink(path.c_str());
  }
  return good;
}

bool JitDiskCache::Store(const std::string& name, const std::string& fingerprint, const std::string& object,
                         std::string* why) {
  static std::atomic<unsigned> s_temporaries{0};
  if (!MakeFolders(m_strFolder)) {
    *why = m_strFolder + ": " + std::strerror(errno);
    return false;
  }
  Header h;
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.format = kJitDiskFormat;
  h.fingerprintBytes = uint32_t(fingerprint.size());
  h.objectBytes = object.size();
  h.checksum = Checksum(fingerprint, object.data(), object.size());
  const std::string temporary =
      Path(name) + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(s_temporaries.fetch_add(1));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    *why = temporary + ": " + std::strerror(errno);
    return false;
  }
  bool written = WriteAll(fd, reinterpret_cast<const char*>(&h), sizeof h) &&
                 WriteAll(fd, fingerprint.data(), fingerprint.size()) && WriteAll(fd, object.data(), object.size());
  int error = errno;
  if (::close(fd) != 0 && written) written = false, error = errno;
  if (written && ::rename(temporary.c_str(), Path(name).c_str()) != 0) written = false, error = errno;
  if (!written) {
    ::unlink(temporary.c_str());
    *why = Path(name) + ": " + std::strerror(error);
    return false;
  }
  bool trim;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_uBytes += sizeof h + fingerprint.size() + object.size();
    trim = !m_bCounted || m_uBytes > m_uBound;
  }
  if (trim) Trim();
  return true;
}

void JitDiskCache::Trim() {
  std::lock_guard<std::mutex> lock(m_mutex);
  struct File {
    std::string path;
    uint64_t bytes;
    timespec used;
    bool removable;
  };
  std::vector<File> files;
  uint64_t total = 0;
  if (DIR* dir = ::opendir(m_strFolder.c_str())) {
    const time_t now = std::time(nullptr);
    while (dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      File f;
      f.path = Path(e->d_name);
      struct stat st;
      if (::stat(f.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      f.bytes = uint64_t(st.st_size);
      f.used = st.st_mtim;
      f.removable = !IsTemporary(e->d_name) || now - st.st_mtim.tv_sec > kTemporaryAge;
      total += f.bytes;
      files.push_back(std::move(f));
    }
    ::closedir(dir);
  }
  if (total > m_uBound) {
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) {
      return a.used.tv_sec != b.used.tv_sec ? a.used.tv_sec < b.used.tv_sec : a.used.tv_nsec < b.used.tv_nsec;
    });
    for (const File& f : files) {
      if (total <= m_uBound) break;
      if (!f.removable) continue;
      // Another player may have removed it first; either way it is gone.
      if (::unlink(f.path.c_str()) == 0 || errno == ENOENT) total -= f.bytes;
    }
  }
  m_uBytes = total;
  m_bCounted = true;
}

std::string JitDiskFolder() {
  std::string injected;
  if (detail::Lookup("d3d9:jit-disk", &injected)) return injected == "off" ? std::string() : injected;
  static const std::string environment = [] {
    const char* chosen = std::getenv("MV_D3D9_JIT_CACHE");
    if (chosen && *chosen) return std::strcmp(chosen, "off") == 0 ? std::string() : std::string(chosen);
    // The base directory must be absolute; a relative one is ignored.
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/zirbel/routines";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.cache/zirbel/routines";
    return std::string();
  }();
  return environment;
}

uint64_t JitDiskBound() {
  std::string injected;
  if (detail::Lookup("d3d9:jit-disk-bound", &injected)) return std::strtoull(injected.c_str(), nullptr, 10);
  return kJitDiskBound;
}

void ReportJitDiskFailure(const std::string& what) {
  if (g_reported.exchange(true)) return;
  std::fprintf(stderr, "MV_D3D9_JIT_CACHE: %s; routines are compiled without the disk cache\n", what.c_str());
}

}  // namespace d3d9
}  // namespace platform
