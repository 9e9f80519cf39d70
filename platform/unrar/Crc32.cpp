// Slicing-by-8: eight bytes per step through eight derived tables, built at compile time.
#include "platform/unrar/Crc32.h"

#include <cstring>

namespace platform {
namespace unrar {
namespace {

struct Tables {
  uint32_t t[8][256];
};

constexpr Tables MakeTables() {
  Tables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    tables.t[0][i] = c;
  }
  for (int s = 1; s < 8; ++s)
    for (uint32_t i = 0; i < 256; ++i)
      tables.t[s][i] = (tables.t[s - 1][i] >> 8) ^ tables.t[0][tables.t[s - 1][i] & 0xFF];
  return tables;
}

constexpr Tables kTables = MakeTables();

inline uint32_t Load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

inline uint32_t Step8(uint32_t c, const unsigned char* p) {
  const auto& t = kTables.t;
  uint32_t lo = Load32(p) ^ c;
  uint32_t hi = Load32(p + 4);
  return t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
         t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
}

}  // namespace

uint32_t Crc32(const void* data, size_t size, uint32_t crc) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t c = ~crc;
  for (; size >= 8; size -= 8, p += 8) c = Step8(c, p);
  for (; size > 0; --size, ++p) c = (c >> 8) ^ kTables.t[0][(c ^ *p) & 0xFF];
  return ~c;
}

uint32_t Crc32Copy(void* dst, const void* src, size_t size, uint32_t crc) {
  // Blocks small enough to stay in the first-level cache between the copy and the CRC, so
  // the source is fetched from memory once.
  constexpr size_t kBlock = 16 * 1024;
  unsigned char* d = static_cast<unsigned char*>(dst);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  while (size > 0) {
    size_t n = size < kBlock ? size : kBlock;
    std::memcpy(d, s, n);
    crc = Crc32(d, n, crc);
    d += n;
    s += n;
    size -= n;
  }
  return crc;
}

}  // namespace unrar
}  // namespace platform
