// Block walk and member checks of the archive reader (platform/include/rarreader.h).
// Internal to the reader and its tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {
namespace unrar {

// A file header as found in the archive. Pointers point into the archive.
struct Member {
  const uint8_t* name;  // stored name, cut at its first zero byte
  size_t nameLength;
  const uint8_t* data;  // packed data, packedSize bytes, inside the archive
  uint64_t packedSize;
  uint64_t unpackedSize;
  uint32_t fileCrc;
  uint16_t flags;
  uint8_t hostOs;
  uint8_t unpackVersion;
  uint8_t method;
  bool headerCrcOk;
  bool solidArchive;  // the main header has the solid flag
};

// Calls visit(member, user) for every file header of the archive until it returns false.
// Stops at the end block, at fewer than 7 bytes left, or at the first block whose sizes
// do not fit (truncated or damaged: the members before it were visited). Returns false
// when the data is not a RAR 1.5-2.0 archive or its headers are encrypted.
using MemberVisitor = bool (*)(const Member& member, void* user);
bool WalkArchive(const uint8_t* archive, size_t size, MemberVisitor visit, void* user);

// The member lookup rule: equal after upper-casing (ASCII) both and mapping '\' and '/'
// to '_'.
bool NamesMatch(const uint8_t* stored, size_t storedLength, const char* wanted);

// The header checks before extraction: archive not solid, header CRC good, not encrypted,
// split or solid, not a directory, a supported method and version, and sizes that are
// possible and within maxSize.
bool CanExtract(const Member& member, uint64_t maxSize);

// Extracts a member that passed CanExtract into a new malloc'd block; checks FILE_CRC.
bool ExtractMember(const Member& member, void** block, size_t* blockSize);

}  // namespace unrar
}  // namespace platform
