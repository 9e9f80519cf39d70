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

// Makes `folder` and its missing parents, each the user's alone.
bool MakeFolders(const std::string& folder) {
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

// The user's own, and no one else may write it: what code may be taken from.
bool Private(const struct stat& st) { return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

// A descriptor of `folder` when it may be used, else -1, the reason and errno's value
// (ENOENT: there is none yet). The entries are opened through it, so a folder put in
// its place after the check is never read.
int OpenFolder(const std::string& folder, std::string* why, int* error) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    *error = errno;
    *why = folder + ": " + std::strerror(*error);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  if (Private(st)) return fd;
  ::close(fd);
  *error = EPERM;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
  *why = folder + (st.st_uid != ::geteuid() ? ": the folder is not the user's own (owner " +
                                                 std::to_string(st.st_uid) + ")"
                                           : std::string(": group or others may write the folder (mode ") + mode + ")");
  return -1;
}

// Opens an entry without following a link or waiting on a FIFO; -1 when there is none.
int OpenEntry(int folder, const char* name) {
  return ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

bool IsHex(const char* from, const char* to) {
  if (from == to || to - from > 64) return false;
  for (const char* c = from; c != to; ++c)
    if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) return false;
  return true;
}

bool IsDigits(const char* from, const char* to) {
  if (from == to) return false;
  for (const char* c = from; c != to; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

// Whether `name` has the form of an entry ("<hex>") or of a store's temporary file
// ("<hex>.tmp<pid>-<n>"), and which.
bool IsEntryName(const char* name, bool* temporary) {
  const char* end = name + std::strlen(name);
  const char* dot = std::strchr(name, '.');
  *temporary = dot != nullptr;
  if (!dot) return IsHex(name, end);
  if (!IsHex(name, dot) || std::strncmp(dot, ".tmp", 4) != 0) return false;
  const char* dash = std::strchr(dot, '-');
  return dash && IsDigits(dot + 4, dash) && IsDigits(dash + 1, end);
}

// Whether the regular file `name` begins with an entry's magic word.
bool HasMagic(int folder, const char* name) {
  const int fd = OpenEntry(folder, name);
  if (fd < 0) return false;
  struct stat st;
  char magic[sizeof kMagic];
  const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAll(fd, magic, sizeof magic) &&
                    std::memcmp(magic, kMagic, sizeof kMagic) == 0;
  ::close(fd);
  return ours;
}

std::atomic<bool> g_reported{false};

}  // namespace

JitDiskCache::JitDiskCache(std::string folder, uint64_t bound) : m_strFolder(std::move(folder)), m_uBound(bound) {}

bool JitDiskCache::Load(const std::string& name, const std::string& fingerprint, std::string* object) {
  object->clear();
  std::string why;
  int error = 0;
  const int dir = OpenFolder(m_strFolder, &why, &error);
  if (dir < 0) {
    if (error != ENOENT) ReportJitDiskFailure(why);  // none yet: nothing stored so far
    return false;
  }
  const int fd = OpenEntry(dir, name.c_str());
  if (fd < 0) {
    if (errno == ELOOP) ::unlinkat(dir, name.c_str(), 0);  // a link is no entry
    ::close(dir);
    return false;
  }
  struct stat st = {};
  Header h;
  // Each size is checked against what is left of the file, so that no sum can wrap.
  bool good = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && Private(st) && uint64_t(st.st_size) >= sizeof h &&
              uint64_t(st.st_size) <= kLargestEntry && ReadAll(fd, reinterpret_cast<char*>(&h), sizeof h) &&
              std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.format == kJitDiskFormat &&
              h.fingerprintBytes == fingerprint.size() &&
              h.fingerprintBytes <= uint64_t(st.st_size) - sizeof h &&
              h.objectBytes == uint64_t(st.st_size) - sizeof h - h.fingerprintBytes;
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
    // A damaged entry, another fingerprint's under this name, or a file that is not a
    // private regular one: compiled and stored anew (a folder stays).
    if (!S_ISDIR(st.st_mode)) ::unlinkat(dir, name.c_str(), 0);
  }
  ::close(dir);
  return good;
}

bool JitDiskCache::Store(const std::string& name, const std::string& fingerprint, const std::string& object,
                         std::string* why) {
  static std::atomic<unsigned> s_temporaries{0};
  if (!MakeFolders(m_strFolder)) {
    *why = m_strFolder + ": " + std::strerror(errno);
    return false;
  }
  int error = 0;
  const int dir = OpenFolder(m_strFolder, why, &error);
  if (dir < 0) return false;
  Header h;
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.format = kJitDiskFormat;
  h.fingerprintBytes = uint32_t(fingerprint.size());
  h.objectBytes = object.size();
  h.checksum = Checksum(fingerprint, object.data(), object.size());
  const std::string temporary =
      name + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(s_temporaries.fetch_add(1));
  const int fd = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = Path(temporary) + ": " + std::strerror(errno);
    ::close(dir);
    return false;
  }
  bool written = WriteAll(fd, reinterpret_cast<const char*>(&h), sizeof h) &&
                 WriteAll(fd, fingerprint.data(), fingerprint.size()) && WriteAll(fd, object.data(), object.size());
  error = errno;
  if (::close(fd) != 0 && written) written = false, error = errno;
  if (written && ::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) written = false, error = errno;
  if (!written) ::unlinkat(dir, temporary.c_str(), 0);
  ::close(dir);
  if (!written) {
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
    std::string name;
    uint64_t bytes;
    timespec used;
    bool removable;
  };
  std::string why;
  int error = 0;
  const int folder = OpenFolder(m_strFolder, &why, &error);
  if (folder < 0) return;
  std::vector<File> files;
  uint64_t total = 0;
  // Only files named as entries count; each is read for the magic word before it goes.
  const int listed = ::dup(folder);
  if (DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr) {
    const time_t now = std::time(nullptr);
    while (dirent* e = ::readdir(dir)) {
      bool temporary = false;
      if (!IsEntryName(e->d_name, &temporary)) continue;
      struct stat st;
      if (::fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
      File f;
      f.name = e->d_name;
      f.bytes = uint64_t(st.st_size);
      f.used = st.st_mtim;
      f.removable = !temporary || now - st.st_mtim.tv_sec > kTemporaryAge;
      total += f.bytes;
      files.push_back(std::move(f));
    }
    ::closedir(dir);
  } else if (listed >= 0) {
    ::close(listed);
  }
  if (total > m_uBound) {
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) {
      return a.used.tv_sec != b.used.tv_sec ? a.used.tv_sec < b.used.tv_sec : a.used.tv_nsec < b.used.tv_nsec;
    });
    for (const File& f : files) {
      if (total <= m_uBound) break;
      if (!f.removable) continue;
      if (!HasMagic(folder, f.name.c_str())) {
        total -= f.bytes;  // another program's file of the same name form: not ours to count
        continue;
      }
      // Another player may have removed it first; either way it is gone.
      if (::unlinkat(folder, f.name.c_str(), 0) == 0 || errno == ENOENT) total -= f.bytes;
    }
  }
  ::close(folder);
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

bool JitDiskFolderIsSafe(const std::string& folder, std::string* why) {
  int error = 0;
  const int fd = OpenFolder(folder, why, &error);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::string SafeJitDiskFolder() {
  const std::string folder = JitDiskFolder();
  if (folder.empty()) return folder;
  std::string why;
  if (!MakeFolders(folder)) {
    ReportJitDiskFailure(folder + ": " + std::strerror(errno));
    return std::string();
  }
  if (!JitDiskFolderIsSafe(folder, &why)) {
    ReportJitDiskFailure(why);
    return std::string();
  }
  return folder;
}

void ReportJitDiskFailure(const std::string& what) {
  if (g_reported.exchange(true)) return;
  std::fprintf(stderr, "MV_D3D9_JIT_CACHE: %s; routines are compiled without the disk cache\n", what.c_str());
}

}  // namespace d3d9
}  // namespace platform
