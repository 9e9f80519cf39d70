// CRC-32 of zip/gzip/PNG (reflected polynomial 0xEDB88320), used for RAR member data and,
// in its low 16 bits, for RAR block headers. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {
namespace unrar {

// Continues a CRC: pass the result of an earlier call as `crc` (0 to start).
uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);

// Copies `size` bytes from `src` to `dst` (not overlapping) and returns the CRC of them,
// continued from `crc`, in one pass over the data.
uint32_t Crc32Copy(void* dst, const void* src, size_t size, uint32_t crc = 0);

}  // namespace unrar
}  // namespace platform
