// RAR 2.0 archive reader. Extracts one member, by name, from an
// archive held in memory, into a block the caller frees with free().
// Handles: stored members; RAR 2.0 LZ and audio modes, dictionary up to 1 MB; archives
//   with or without an end-of-archive block.
// Refuses: solid, encrypted, multi-volume members, other compression versions;
//   each is reported as a member that cannot be extracted (no block, size 0).
// Checks every size, offset, code and CRC; never reads or writes outside its buffers.
//   A damaged archive reads as if the damaged members were missing; the members before
//   the damage stay readable. Memory use is the member's size plus a fixed amount.
// Names match when they are equal after both are upper-cased (ASCII) and every '\' and
//   '/' in both is replaced by '_': case is ignored and both separators are alike. The
//   requested name is in the code page the archive stores (OEM for archives made on DOS
//   and Windows). The first extractable member that matches is taken.
// No shared state: calls on different threads do not interfere.
#pragma once

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The largest member extracted: member sizes are signed 32-bit values in the framework.
#define MV_RAR_MAX_MEMBER_SIZE ((size_t)0x7FFFFFFF)

// Extracts `member` from the `archiveSize` bytes at `archive` (which start with the RAR
// marker). On success returns true, *block is a malloc'd block of *blockSize bytes owned by
// the caller (a non-null block of size 0 for an empty member). When the member is missing
// or cannot be extracted returns false with *block = NULL and *blockSize = 0. A null
// archive or member name reads as missing; null `block` or `blockSize` returns false.
bool MVRarExtract(const void* archive, size_t archiveSize, const char* member, void** block,
                  size_t* blockSize);

// As MVRarExtract, refusing members larger than `maxSize` bytes (capped at
// MV_RAR_MAX_MEMBER_SIZE) before anything is allocated.
bool MVRarExtractLimited(const void* archive, size_t archiveSize, const char* member,
                         size_t maxSize, void** block, size_t* blockSize);

// One member as its file header describes it.
typedef struct MVRarMemberInfo {
  const char* name;       // stored name up to its first zero byte; NUL-terminated, valid
                          // only during the callback
  uint64_t packedSize;
  uint64_t unpackedSize;
  uint32_t fileCrc;
  uint16_t flags;         // HEAD_FLAGS of the file header
  uint8_t unpackVersion;  // 20 for RAR 2.0
  uint8_t method;         // 0x30 stored, 0x31..0x35 compressed
  bool extractable;       // the headers allow extraction; the data's CRC is checked only
                          // when extracting
} MVRarMemberInfo;
typedef void (*MVRarMemberCallback)(const MVRarMemberInfo* info, void* user);

// Calls `callback` (when not null) on the calling thread for every file header whose header
// CRC is valid, in archive order, and returns how many there were (0 for data that is not a
// RAR 1.5-2.0 archive). Directory entries are listed too (not extractable).
size_t MVRarListMembers(const void* archive, size_t archiveSize, MVRarMemberCallback callback,
                        void* user);

#ifdef __cplusplus
}
#endif
