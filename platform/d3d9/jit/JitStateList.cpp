#include "platform/d3d9/jit/JitStateList.h"

#include <llvm/Support/SHA1.h>
#include <llvm/Support/xxhash.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {
namespace d3d9 {

namespace {

const char kMagic[8] = {'Z', 'R', 'B', 'L', 'S', 'T', 'S', '\n'};
constexpr uint32_t kFormat = 1;
// Magic, format, count; a checksum at the end.
constexpr size_t kHead = 16, kTail = 8;

void Put32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(char((v >> (8 * i)) & 0xFF));
}

uint32_t Get32(const char* at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(at[i]);
  return v;
}

uint64_t Get64(const char* at) { return uint64_t(Get32(at)) | uint64_t(Get32(at + 4)) << 32; }

// The bytes of the list's file, checksum included.
std::string Encode(const std::vector<std::string>& keys) {
  std::string out(kMagic, sizeof kMagic);
  Put32(&out, kFormat);
  const size_t countAt = out.size();
  Put32(&out, 0);
  uint32_t count = 0;
  for (const std::string& key : keys) {
    if (count == kStateListKeys) break;
    if (key.empty() || key.size() > kStateKeyBound) continue;
    if (out.size() + 4 + key.size() + kTail > kStateListBound) break;
    Put32(&out, uint32_t(key.size()));
    out += key;
    ++count;
  }
  std::string counted;
  Put32(&counted, count);
  out.replace(countAt, 4, counted);
  const uint64_t sum = llvm::xxHash64(llvm::StringRef(out));
  Put32(&out, uint32_t(sum));
  Put32(&out, uint32_t(sum >> 32));
  return out;
}

bool Decode(const std::string& bytes, std::vector<std::string>* keys) {
  if (bytes.size() < kHead + kTail || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 ||
      Get32(&bytes[8]) != kFormat)
    return false;
  const size_t end = bytes.size() - kTail;
  if (Get64(&bytes[end]) != llvm::xxHash64(llvm::StringRef(bytes.data(), end))) return false;
  const uint32_t count = Get32(&bytes[12]);
  if (count > kStateListKeys) return false;
  keys->clear();
  size_t at = kHead;
  for (uint32_t i = 0; i < count; ++i) {
    if (end - at < 4) return false;
    const uint32_t length = Get32(&bytes[at]);
    at += 4;
    if (length == 0 || length > kStateKeyBound || end - at < length) return false;
    keys->emplace_back(bytes, at, length);
    at += length;
  }
  return at == end;
}

std::string Reason(const std::string& path, int error) { return path + ": " + std::strerror(error); }

}  // namespace

std::string JitStateListPath(const std::string& folder, const std::string& demo, const std::string& code) {
  // Each part behind its length: no two different pairs give the same text.
  const std::string both = std::to_string(demo.size()) + ":" + demo + code;
  const std::array<uint8_t, 20> hash =
      llvm::SHA1::hash(llvm::ArrayRef<uint8_t>(reinterpret_cast<const uint8_t*>(both.data()), both.size()));
  static const char digits[] = "0123456789abcdef";
  std::string name = "states-";
  for (int i = 0; i < 16; ++i) name += digits[hash[i] >> 4], name += digits[hash[i] & 15];
  return folder + "/" + name;
}

bool LoadJitStateList(const std::string& path, std::vector<std::string>* keys, std::string* why) {
  keys->clear();
  // No link followed, no wait on a FIFO put in its place.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    *why = Reason(path, errno);
    return false;
  }
  struct stat st;
  std::string bytes;
  bool whole = false;
  if (::fstat(fd, &st) != 0) {
    *why = Reason(path, errno);
  } else if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    // Not ours to read as a list, nor to remove.
    *why = path + ": not a file of this user";
    ::close(fd);
    return false;
  } else if (uint64_t(st.st_size) > kStateListBound) {
    *why = path + ": larger than a list";
  } else {
    bytes.resize(size_t(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, &bytes[done], bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
    whole = done == bytes.size();
    if (!whole) *why = path + ": shorter than it was";
  }
  if (whole && Decode(bytes, keys)) {
    ::futimens(fd, nullptr);  // used now: the disk cache's trim removes the least recently used
    ::close(fd);
    return true;
  }
  ::close(fd);
  keys->clear();
  if (whole) *why = path + ": damaged";
  // A damaged list is made anew by the next start that finds its states.
  ::unlink(path.c_str());
  return false;
}

bool StoreJitStateList(const std::string& path, const std::vector<std::string>& keys, std::string* why) {
  static std::atomic<unsigned> s_temporaries{0};
  const std::string bytes = Encode(keys);
  const std::string temporary =
      path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(s_temporaries.fetch_add(1));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *why = Reason(temporary, errno);
    return false;
  }
  size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n == 0 ? ENOSPC : errno;
      break;
    }
    done += size_t(n);
  }
  if (::close(fd) != 0 && !error) error = errno;
  if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temporary.c_str());
    *why = Reason(path, error);
    return false;
  }
  return true;
}

}  // namespace d3d9
}  // namespace platform
