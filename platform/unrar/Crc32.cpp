// Slicing-by-8 (eight bytes per step through eight tables built at compile time) and, on
// x86-64 processors with carry-less multiplication, folding of 64-byte blocks: the folded
// 16 bytes then go through the tables like data, so no final reduction step is needed.
#include "platform/unrar/Crc32.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MV_CRC_CLMUL 1
#endif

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

// Runs the CRC register (no inversions) over the bytes.
uint32_t Update(uint32_t c, const unsigned char* p, size_t size) {
  for (; size >= 8; size -= 8, p += 8) c = Step8(c, p);
  for (; size > 0; --size, ++p) c = (c >> 8) ^ kTables.t[0][(c ^ *p) & 0xFF];
  return c;
}

#ifdef MV_CRC_CLMUL
// Folding constants for the reflected polynomial: x^(4*128+32), x^(4*128-32), x^(128+32)
// and x^(128-32) modulo P, bit-reflected and shifted left by one.
__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// Needs size >= 64. Consumes whole 16-byte blocks and returns the register.
__attribute__((target("pclmul,sse2"))) uint32_t UpdateClmul(uint32_t c, const unsigned char*& p,
                                                             size_t& size) {
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596ll, 0x154442bd4ll);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009ell, 0x1751997d0ll);
  auto load = [](const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  size -= 64;
  for (; size >= 64; size -= 64, p += 64) {
    x0 = Fold(x0, k1k2, load(p));
    x1 = Fold(x1, k1k2, load(p + 16));
    x2 = Fold(x2, k1k2, load(p + 32));
    x3 = Fold(x3, k1k2, load(p + 48));
  }
  x0 = Fold(x0, k3k4, x1);
  x0 = Fold(x0, k3k4, x2);
  x0 = Fold(x0, k3k4, x3);
  for (; size >= 16; size -= 16, p += 16) x0 = Fold(x0, k3k4, load(p));
  unsigned char folded[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x0);
  return Update(0, folded, 16);
}

bool HaveClmul() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  }();
  return have;
}
#endif

}  // namespace

uint32_t Crc32(const void* data, size_t size, uint32_t crc) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t c = ~crc;
#ifdef MV_CRC_CLMUL
  if (size >= 64 && HaveClmul()) c = UpdateClmul(c, p, size);
#endif
  return ~Update(c, p, size);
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
