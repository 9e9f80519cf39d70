// RAR 2.0 decompressor (unpack version 20): LZ mode with canonical Huffman codes and the
// multimedia (audio) mode, for one non-solid member. Internal to the archive reader.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {
namespace unrar {

// Decodes `packed` (the member's whole packed data) into exactly `unpackedSize` bytes at
// `out`, which the caller allocated. Returns false on any corrupt stream: an invalid or
// unassigned code, a repeat without a previous length, a match before the start of the
// output or past its end, or more bits consumed than `packed` holds. The output buffer is
// the window, so nothing outside `out[0, unpackedSize)` and `packed[0, packedSize)` is
// touched; on failure `out` holds garbage. The file CRC is the caller's to check.
// State is fixed-size and local to the call: any thread.
bool Unpack20(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t unpackedSize);

}  // namespace unrar
}  // namespace platform
