// Archive structure of RAR 1.5-2.0: the block walk, the
// file header and its CRC range, the rules for what may be extracted, and the public entry
// points of rarreader.h.
#include "platform/unrar/RarReader.h"

#include <rarreader.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/unrar/Crc32.h"
#include "platform/unrar/Unpack20.h"

namespace platform {
namespace unrar {
namespace {

// WalkArchive parses one block after another and passes each file header to a visitor as a Member
// that points into the caller's archive buffer. Two visitors use it: VisitLookup filters by name,
// then by CanExtract, then decodes with ExtractMember, while VisitListing reports headers without
// decoding anything. Both keep their state in a struct handed through the `user` pointer.
// CanExtract has to pass before ExtractMember runs, because the latter allocates and copies by the
// header's sizes without checking them again.
constexpr uint8_t kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
// CRC (2 bytes), type (1), flags (2) and header size (2). The marker has the same length, so this
// is also the offset of the main header.
constexpr size_t kBaseHeader = 7;
constexpr size_t kMainHeader = 13;
constexpr size_t kFileHeader = 32;

constexpr uint8_t kTypeMain = 0x73;
constexpr uint8_t kTypeFile = 0x74;
constexpr uint8_t kTypeFirst = 0x72;
constexpr uint8_t kTypeEnd = 0x7B;

constexpr uint16_t kMainSolid = 0x0008;
constexpr uint16_t kMainEncryptedHeaders = 0x0080;

constexpr uint16_t kLongBlock = 0x8000;
constexpr uint16_t kFileSplitBefore = 0x0001;
constexpr uint16_t kFileSplitAfter = 0x0002;
constexpr uint16_t kFileEncrypted = 0x0004;
constexpr uint16_t kFileComment = 0x0008;
constexpr uint16_t kFileSolid = 0x0010;
constexpr uint16_t kFileDictionaryMask = 0x00E0;
constexpr uint16_t kFileDirectory = 0x00E0;
constexpr uint16_t kFileLarge = 0x0100;
constexpr uint16_t kFileSalt = 0x0400;
constexpr uint16_t kFileExtTime = 0x1000;

constexpr uint8_t kMethodStored = 0x30;

// Every symbol costs at least one bit and yields at most 260 bytes (section 4).
constexpr uint64_t kMaxExpansion = 2080;

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t HeaderCrc(const uint8_t* from, size_t size) {
  return static_cast<uint16_t>(Crc32(from, size) & 0xFFFF);
}

// Size of EXT_TIME at `p`, or 0 when it does not fit in `room` bytes.
size_t ExtTimeSize(const uint8_t* p, size_t room) {
  if (room < 2) return 0;
  const uint16_t flags = Get16(p);
  size_t size = 2;
  for (int group = 0; group < 4; ++group) {
    // Group 0 sits in the top four bits. For flags 0xB800, group 0 is 0xB and adds 3 bytes, group
    // 1 is 8 and adds 4 + 0, so with the flags word the size is 2 + 3 + 4 = 9.
    const unsigned bits = flags >> (12 - 4 * group) & 0xF;
    if (!(bits & 8)) continue;
    if (group > 0) size += 4;  // the modification time is FTIME itself
    size += bits & 3;
  }
  return size <= room ? size : 0;
}

// Parses the file header at `p` (headSize bytes, all inside the archive). False when the
// header is too short for what its flags say: the walk cannot go on from it.
bool ParseFileHeader(const uint8_t* p, size_t headSize, Member& m) {
  m.flags = Get16(p + 3);
  const bool large = (m.flags & kFileLarge) != 0;
  const size_t fixed = kFileHeader + (large ? 8 : 0);
  // The caller guarantees only 7 bytes, enough for the flags above; the fixed fields may be read
  // only after this check.
  if (headSize < fixed) return false;
  m.packedSize = Get32(p + 7);
  m.unpackedSize = Get32(p + 11);
  m.hostOs = p[15];
  m.fileCrc = Get32(p + 16);
  m.unpackVersion = p[24];
  m.method = p[25];
  if (large) {
    // The high halves follow the 32 fixed bytes, which moves the name to offset 40.
    m.packedSize |= static_cast<uint64_t>(Get32(p + 32)) << 32;
    m.unpackedSize |= static_cast<uint64_t>(Get32(p + 36)) << 32;
  }
  const size_t nameSize = Get16(p + 26);
  size_t end = fixed + nameSize;
  if (m.flags & kFileSalt) end += 8;
  if (end > headSize) return false;
  m.name = p + fixed;
  const void* zero = std::memchr(m.name, 0, nameSize);
  m.nameLength = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - m.name) : nameSize;

  // The CRC runs to the last field the header has; an embedded comment (format 2.x) lies
  // outside it. Without one, that is the whole header.
  size_t crcEnd = headSize;
  if (m.flags & kFileComment) {
    if (m.flags & kFileExtTime) end += ExtTimeSize(p + end, headSize - end);
    crcEnd = end;
  }
  // The sum starts after the two CRC bytes themselves. A mismatch is only recorded, so the walk
  // can continue; the visitors decide what to do with such a member.
  m.headerCrcOk = HeaderCrc(p + 2, crcEnd - 2) == Get16(p);
  return true;
}

}  // namespace

bool WalkArchive(const uint8_t* a, size_t n, MemberVisitor visit, void* user) {
  if (!a || n < kBaseHeader + kMainHeader || std::memcmp(a, kMarker, sizeof kMarker) != 0)
    return false;
  const uint8_t* mainHeader = a + kBaseHeader;
  const size_t mainSize = Get16(mainHeader + 5);
  // The main header may be longer than 13 bytes, but its CRC is taken over the first 13 only.
  if (mainHeader[2] != kTypeMain || mainSize < kMainHeader || mainSize > n - kBaseHeader ||
      HeaderCrc(mainHeader + 2, kMainHeader - 2) != Get16(mainHeader))
    return false;
  const uint16_t mainFlags = Get16(mainHeader + 3);
  if (mainFlags & kMainEncryptedHeaders) return false;  // what follows is ciphertext

  // 64-bit offsets: a sum of sizes never wraps.
  uint64_t pos = kBaseHeader + mainSize;
  while (pos + kBaseHeader <= n) {
    const uint8_t* p = a + pos;
    const uint8_t type = p[2];
    const uint16_t flags = Get16(p + 3);
    const uint64_t headSize = Get16(p + 5);
    if (headSize < kBaseHeader || type < kTypeFirst || type > kTypeEnd || type == kTypeEnd ||
        pos + headSize > n)
      break;
    uint64_t dataSize = 0;
    if (type == kTypeFile) {
      Member m{};
      if (!ParseFileHeader(p, static_cast<size_t>(headSize), m)) break;
      // PACK_SIZE counts whether or not the long-block flag is set.
      if (m.packedSize > n - pos - headSize) break;
      // The size check above subtracts from `n` instead of adding to `pos`, since a 64-bit
      // packedSize could wrap a sum. The subtraction cannot go below zero: pos + headSize <= n was
      // tested first.
      m.data = p + headSize;
      m.solidArchive = (mainFlags & kMainSolid) != 0;
      // True means that the archive was recognised, not that the visitor found something.
      if (!visit(m, user)) return true;
      dataSize = m.packedSize;
    } else if (flags & kLongBlock) {
      // The data size takes the 4 bytes after the 7 common ones.
      if (headSize < 11) break;
      dataSize = Get32(p + 7);
      if (dataSize > n - pos - headSize) break;
    }
    // headSize is at least 7, so each round advances and the loop ends.
    pos += headSize + dataSize;
  }
  return true;
}

bool NamesMatch(const uint8_t* stored, size_t storedLength, const char* wanted) {
  // Only ASCII letters fold; bytes from 0x80 up must be identical. "data\a.txt" matches
  // "DATA_A.TXT".
  auto fold = [](unsigned c) -> unsigned {
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if (c == '\\' || c == '/') return '_';
    return c;
  };
  const size_t wantedLength = std::strlen(wanted);
  if (wantedLength != storedLength) return false;
  // The cast to unsigned char matters where char is signed: 0xE9 would otherwise widen to
  // 0xFFFFFFE9 and never equal the stored byte.
  for (size_t i = 0; i < storedLength; ++i)
    if (fold(stored[i]) != fold(static_cast<unsigned char>(wanted[i]))) return false;
  return true;
}

bool CanExtract(const Member& m, uint64_t maxSize) {
  if (m.solidArchive || !m.headerCrcOk) return false;
  if (m.flags & (kFileSplitBefore | kFileSplitAfter | kFileEncrypted | kFileSolid)) return false;
  if ((m.flags & kFileDictionaryMask) == kFileDirectory) return false;
  if (m.unpackedSize > maxSize || m.unpackedSize > MV_RAR_MAX_MEMBER_SIZE) return false;
  // Equality keeps the copy in ExtractMember, which reads unpackedSize bytes, inside the packed
  // data.
  if (m.method == kMethodStored) return m.packedSize == m.unpackedSize;
  // RAR 2.0 only; 26 is 2.0 written for large members. RAR 1.5 (13-15), 2.9+ (29, 36) and
  // the unproven 16-19 are refused.
  if (m.method < 0x31 || m.method > 0x35) return false;
  if (m.unpackVersion != 20 && m.unpackVersion != 26) return false;
  if (m.unpackedSize > 0 && m.packedSize == 0) return false;
  // Eight symbols per byte at 260 bytes each give 2080, so 10 packed bytes admit at most 20800. A
  // larger claim is refused before memory is allocated for it.
  return m.unpackedSize <= kMaxExpansion * m.packedSize;
}

bool ExtractMember(const Member& m, void** block, size_t* blockSize) {
  const size_t size = static_cast<size_t>(m.unpackedSize);
  // malloc(0) may return null, which would make an empty member look like a failed allocation.
  uint8_t* out = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (!out) return false;
  uint32_t crc;
  if (m.method == kMethodStored) {
    crc = Crc32Copy(out, m.data, size);
  } else {
    if (!Unpack20(m.data, static_cast<size_t>(m.packedSize), out, size)) {
      std::free(out);
      return false;
    }
    crc = Crc32(out, size);
  }
  // Both methods end here, so a block is handed out only if its contents match the header's CRC.
  if (crc != m.fileCrc) {
    std::free(out);
    return false;
  }
  *block = out;
  *blockSize = size;
  // The block now belongs to the caller, to be released with free; the failure paths leave both
  // outputs untouched.
  return true;
}

}  // namespace unrar
}  // namespace platform

namespace {

// Carries the request into VisitLookup and the result back out.
struct Lookup {
  const char* name;
  uint64_t maxSize;
  void* block;
  size_t blockSize;
  bool found;
};

bool VisitLookup(const platform::unrar::Member& m, void* user) {
  Lookup& lookup = *static_cast<Lookup*>(user);
  if (!platform::unrar::NamesMatch(m.name, m.nameLength, lookup.name)) return true;
  // A refused match does not end the search either.
  if (!platform::unrar::CanExtract(m, lookup.maxSize)) return true;
  lookup.found = platform::unrar::ExtractMember(m, &lookup.block, &lookup.blockSize);
  return !lookup.found;  // a damaged match lets a later member of the same name serve
}

struct Listing {
  MVRarMemberCallback callback;
  void* user;
  size_t count;
  std::string name;
};

bool VisitListing(const platform::unrar::Member& m, void* user) {
  Listing& listing = *static_cast<Listing*>(user);
  // Members with a bad header CRC are neither counted nor reported.
  if (!m.headerCrcOk) return true;
  ++listing.count;
  if (!listing.callback) return true;
  // The stored name has no guaranteed terminator, so it is copied. The string is reused for the
  // next member, which limits info.name to the duration of the callback.
  listing.name.assign(reinterpret_cast<const char*>(m.name), m.nameLength);
  MVRarMemberInfo info{};
  info.name = listing.name.c_str();
  info.packedSize = m.packedSize;
  info.unpackedSize = m.unpackedSize;
  info.fileCrc = m.fileCrc;
  info.flags = m.flags;
  info.unpackVersion = m.unpackVersion;
  info.method = m.method;
  // Judged from the header against the general limit: extraction can still fail on damaged data or
  // a smaller maxSize.
  info.extractable = platform::unrar::CanExtract(m, MV_RAR_MAX_MEMBER_SIZE);
  listing.callback(&info, listing.user);
  return true;
}

}  // namespace

bool MVRarExtractLimited(const void* archive, size_t archiveSize, const char* member,
                         size_t maxSize, void** block, size_t* blockSize) {
  // Once both pointers are known to be valid the outputs are cleared, so every later failure
  // leaves null and 0.
  if (!block || !blockSize) return false;
  *block = nullptr;
  *blockSize = 0;
  if (!archive || !member) return false;
  Lookup lookup{member, maxSize, nullptr, 0, false};
  // The result can be ignored, because `found` stays false for data that is not an archive.
  platform::unrar::WalkArchive(static_cast<const uint8_t*>(archive), archiveSize,
                               VisitLookup, &lookup);
  if (!lookup.found) return false;
  *block = lookup.block;
  *blockSize = lookup.blockSize;
  return true;
}

bool MVRarExtract(const void* archive, size_t archiveSize, const char* member, void** block,
                  size_t* blockSize) {
  return MVRarExtractLimited(archive, archiveSize, member, MV_RAR_MAX_MEMBER_SIZE, block,
                             blockSize);
}

size_t MVRarListMembers(const void* archive, size_t archiveSize, MVRarMemberCallback callback,
                        void* user) {
  Listing listing{callback, user, 0, std::string()};
  platform::unrar::WalkArchive(static_cast<const uint8_t*>(archive), archiveSize, VisitListing,
                               &listing);
  // Zero stands for an unrecognised archive as well as for one without listable members; a damaged
  // tail still leaves the earlier members counted.
  return listing.count;
}
