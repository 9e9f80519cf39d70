// RAR 2.0 decompressor: the LZ and audio modes.
//
// The whole member is decoded into its final buffer, which doubles as the window: with every
// distance checked against the bytes produced so far, no wrap-around is needed. Codes decode
// through a 2^10-entry table with a canonical walk for longer codes.
#include "platform/unrar/Unpack20.h"

#include <cstring>
#include <memory>

namespace platform {
namespace unrar {
namespace {

constexpr int kMainSymbols = 298;
constexpr int kDistSymbols = 48;
constexpr int kLenSymbols = 28;
constexpr int kAudioSymbols = 257;
constexpr int kPreSymbols = 19;
constexpr int kLzTableSize = kMainSymbols + kDistSymbols + kLenSymbols;  // 374
constexpr int kMaxTableSize = 4 * kAudioSymbols;                         // 1028
constexpr int kMaxChannels = 4;

constexpr int kQuickBits = 10;
constexpr uint32_t kBadSymbol = 0xFFFF;

// Length bases and extra bits (section 2.5): k < 8 direct, then (4 + k%4) << (k/4 - 1).
constexpr uint8_t kLenBase[kLenSymbols] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,
                                           12, 14, 16, 20, 24, 28, 32,  40,  48,  56,
                                           64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t kLenBits[kLenSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                           2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
static_assert(sizeof(kLenBase) == kLenSymbols && sizeof(kLenBits) == kLenSymbols, "28 lengths");

struct DistTables {
  uint32_t base[kDistSymbols];
  uint8_t bits[kDistSymbols];
};

constexpr DistTables MakeDistTables() {
  DistTables t{};
  for (int j = 0; j < kDistSymbols; ++j) {
    if (j < 4) {
      t.base[j] = static_cast<uint32_t>(j);
      t.bits[j] = 0;
    } else if (j < 36) {
      t.bits[j] = static_cast<uint8_t>(j / 2 - 1);
      t.base[j] = static_cast<uint32_t>(2 + j % 2) << t.bits[j];
    } else {
      t.bits[j] = 16;
      t.base[j] = 262144u + static_cast<uint32_t>(j - 36) * 65536u;
    }
  }
  return t;
}
constexpr DistTables kDist = MakeDistTables();
static_assert(kDist.base[47] + (1u << kDist.bits[47]) == 0x100000, "distances reach 1 MB");
static_assert(kDist.base[35] == 196608 && kDist.bits[35] == 16, "table of section 2.5");

constexpr uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// MSB-first bit input. The buffer holds `count` valid bits at its top; bytes past the end
// read as zeros, and `loaded` keeps counting them so overruns can be detected afterwards.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  // Leaves 56 to 63 valid bits (never 64: the shifts below need a count under 64).
  inline void Refill() {
    if (m_loaded + 8 <= m_size) {
      uint64_t w;
      std::memcpy(&w, m_data + m_loaded, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      w = __builtin_bswap64(w);
#endif
      // Bits below the whole bytes taken belong to the next byte and are or-ed in again,
      // unchanged, by the next refill.
      m_buffer |= w >> m_count;
      const unsigned take = (63 - m_count) >> 3;
      m_loaded += take;
      m_count += take * 8;
    } else {
      while (m_count < 56) {
        const uint64_t b = m_loaded < m_size ? m_data[m_loaded] : 0;
        m_buffer |= b << (56 - m_count);
        ++m_loaded;
        m_count += 8;
      }
    }
  }
  inline uint32_t Peek16() const { return static_cast<uint32_t>(m_buffer >> 48); }
  inline void Skip(unsigned n) {
    m_buffer <<= n;
    m_count -= n;
  }
  // n = 0..16.
  inline uint32_t Read(unsigned n) {
    const uint32_t v = Peek16() >> (16 - n);
    Skip(n);
    return v;
  }
  bool Overrun() const { return m_loaded * 8 - m_count > m_size * 8; }
  // Cheap test first: bits can only run out within the last 8 bytes.
  bool RanOut() const { return m_loaded + 8 > m_size && Overrun(); }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_loaded = 0;  // bytes moved into the buffer, including zeros past the end
  uint64_t m_buffer = 0;
  unsigned m_count = 0;
};

// A canonical prefix code. quick[] maps the next kQuickBits bits to (length << 9 | symbol),
// 0 when the code is longer or unassigned; limit[] and base[] serve the walk beyond.
struct Code {
  uint16_t quick[1 << kQuickBits];
  uint32_t limit[16];  // (first code + count) of length L, left-aligned to 16 bits
  int32_t base[16];    // index in sorted[] of code value 0 of length L
  uint16_t sorted[kMainSymbols];  // the largest code
};

bool BuildCode(Code& code, const uint8_t* lengths, int symbols) {
  int count[16] = {};
  for (int i = 0; i < symbols; ++i) ++count[lengths[i]];
  count[0] = 0;
  uint32_t kraft = 0;
  for (int len = 1; len <= 15; ++len) kraft += static_cast<uint32_t>(count[len]) << (15 - len);
  if (kraft > (1u << 15)) return false;  // over-subscribed: no encoder writes it

  int offset[16] = {};
  uint32_t first[16] = {};
  uint32_t next = 0;
  int index = 0;
  for (int len = 1; len <= 15; ++len) {
    first[len] = next;
    offset[len] = index;
    code.limit[len] = (next + count[len]) << (16 - len);
    code.base[len] = index - static_cast<int32_t>(next);
    next = (next + count[len]) << 1;
    index += count[len];
  }
  int fill[16];
  std::memcpy(fill, offset, sizeof fill);
  for (int i = 0; i < symbols; ++i)
    if (lengths[i]) code.sorted[fill[lengths[i]]++] = static_cast<uint16_t>(i);

  std::memset(code.quick, 0, sizeof code.quick);
  for (int len = 1; len <= kQuickBits; ++len) {
    const int span = 1 << (kQuickBits - len);
    for (int k = 0; k < count[len]; ++k) {
      const uint16_t entry = static_cast<uint16_t>(len << 9 | code.sorted[offset[len] + k]);
      uint16_t* at = code.quick + ((first[len] + k) << (kQuickBits - len));
      for (int e = 0; e < span; ++e) at[e] = entry;
    }
  }
  return true;
}

// Needs 15 valid bits. kBadSymbol for an unassigned pattern or an empty code.
inline uint32_t DecodeSymbol(const Code& code, BitReader& in) {
  const uint32_t bits = in.Peek16();
  const uint32_t entry = code.quick[bits >> (16 - kQuickBits)];
  if (entry) {
    in.Skip(entry >> 9);
    return entry & 0x1FF;
  }
  // No code of kQuickBits bits or fewer is a prefix of `bits`, so the first length whose
  // limit lies above them holds the code.
  for (unsigned len = kQuickBits + 1; len <= 15; ++len) {
    if (bits < code.limit[len]) {
      in.Skip(len);
      return code.sorted[code.base[len] + static_cast<int32_t>(bits >> (16 - len))];
    }
  }
  return kBadSymbol;
}

// Four lanes, for the error sums of D1..D4; GCC and Clang lower them to SSE2 on x86-64.
typedef int32_t Lanes __attribute__((vector_size(16)));

struct AudioChannel {
  Lanes minus;  // E[1], E[3], E[5], E[7]: |e - Dk|
  Lanes plus;   // E[2], E[4], E[6], E[8]: |e + Dk|
  Lanes rest;   // E[0], E[9], E[10]: |e|, |e - channel_delta|, |e + channel_delta|
  int k[5];
  int d[4];
  int lastDelta;
  int lastByte;
  uint32_t count;
};

inline Lanes AbsLanes(Lanes x) {
  const Lanes sign = x >> 31;
  return (x ^ sign) - sign;
}

struct Decoder {
  Code main, dist, len, pre;
  Code audio[kMaxChannels];
  uint8_t old[kMaxTableSize];
  bool audioMode = false;
  int channels = 1;
  int channel = 0;  // the current channel, reset when a table set has fewer

  bool ReadTables(BitReader& in);
};


bool Decoder::ReadTables(BitReader& in) {
  in.Refill();
  const bool audio = in.Read(1) != 0;
  if (!in.Read(1)) std::memset(old, 0, sizeof old);
  int size = kLzTableSize;
  if (audio) {
    channels = static_cast<int>(in.Read(2)) + 1;
    if (channel >= channels) channel = 0;
    size = kAudioSymbols * channels;
  }
  uint8_t preLengths[kPreSymbols];
  for (int i = 0; i < kPreSymbols; ++i) {
    in.Refill();
    preLengths[i] = static_cast<uint8_t>(in.Read(4));
  }
  if (!BuildCode(pre, preLengths, kPreSymbols)) return false;

  // Entries past `size` stay zero (section 2.4, note on entries from N on).
  uint8_t lengths[kMaxTableSize] = {};
  for (int i = 0; i < size;) {
    in.Refill();
    const uint32_t s = DecodeSymbol(pre, in);
    if (s < 16) {
      lengths[i] = static_cast<uint8_t>((old[i] + s) & 15);
      ++i;
    } else if (s == 16) {
      if (i == 0) return false;
      int run = static_cast<int>(in.Read(2)) + 3;
      const uint8_t value = lengths[i - 1];
      for (; run > 0 && i < size; --run) lengths[i++] = value;
    } else if (s == 17 || s == 18) {
      int run = s == 17 ? static_cast<int>(in.Read(3)) + 3 : static_cast<int>(in.Read(7)) + 11;
      for (; run > 0 && i < size; --run) lengths[i++] = 0;
    } else {
      return false;
    }
  }
  if (in.Overrun()) return false;
  if (audio) {
    for (int c = 0; c < channels; ++c)
      if (!BuildCode(this->audio[c], lengths + c * kAudioSymbols, kAudioSymbols)) return false;
  } else {
    if (!BuildCode(main, lengths, kMainSymbols) ||
        !BuildCode(dist, lengths + kMainSymbols, kDistSymbols) ||
        !BuildCode(len, lengths + kMainSymbols + kDistSymbols, kLenSymbols))
      return false;
  }
  std::memcpy(old, lengths, sizeof old);
  audioMode = audio;
  return true;
}

inline uint8_t AudioByte(AudioChannel& st, int& channelDelta, int delta) {
  // All fields are read first and written last, so they stay in registers in between.
  const int lastByte = st.lastByte;
  const int lastDelta = st.lastDelta;
  const int d0 = lastDelta;
  const int d1 = lastDelta - st.d[0];
  const int d2 = st.d[1];
  const int d3 = st.d[2];
  const int cd = channelDelta;
  const int p = 8 * lastByte + st.k[0] * d0 + st.k[1] * d1 + st.k[2] * d2 + st.k[3] * d3 +
                st.k[4] * cd;
  const uint32_t predicted = (static_cast<uint32_t>(p) >> 3) & 0xFF;
  const uint8_t b = static_cast<uint8_t>(predicted - static_cast<uint32_t>(delta));
  const int newDelta = static_cast<int8_t>(static_cast<uint8_t>(b - lastByte));
  channelDelta = newDelta;
  st.lastByte = b;
  st.lastDelta = newDelta;
  st.d[0] = d0;
  st.d[1] = d1;
  st.d[2] = d2;
  st.d[3] = d3;

  // E[0] += |e|; E[2i-1] += |e - v|, E[2i] += |e + v| for v = D1..D4 and channel_delta,
  // with the values the prediction used.
  const int e = 8 * static_cast<int>(static_cast<int8_t>(static_cast<uint8_t>(delta)));
  const Lanes el = {e, e, e, e};
  const Lanes dl = {d0, d1, d2, d3};
  st.minus += AbsLanes(el - dl);
  st.plus += AbsLanes(el + dl);
  const Lanes cl = {0, cd, -cd, 0};
  st.rest += AbsLanes(el - cl);
  if ((++st.count & 31) == 0) {
    int32_t minus[4], plus[4], rest[4];
    std::memcpy(minus, &st.minus, sizeof minus);
    std::memcpy(plus, &st.plus, sizeof plus);
    std::memcpy(rest, &st.rest, sizeof rest);
    const int32_t errors[11] = {rest[0], minus[0], plus[0], minus[1], plus[1], minus[2],
                                plus[2], minus[3], plus[3], rest[1],  rest[2]};
    int best = 0;
    for (int i = 1; i < 11; ++i)
      if (errors[i] < errors[best]) best = i;
    st.minus = Lanes{0, 0, 0, 0};
    st.plus = Lanes{0, 0, 0, 0};
    st.rest = Lanes{0, 0, 0, 0};
    if (best > 0) {
      int& weight = st.k[(best - 1) / 2];
      if (best & 1) {
        if (weight >= -16) --weight;
      } else {
        if (weight < 16) ++weight;
      }
    }
  }
  return b;
}

// Copies a match inside the output. Distances shorter than the length repeat a pattern, so
// the copy must see its own output; 8-byte steps are safe once the distance is at least 8.
inline void CopyMatch(uint8_t* op, uint32_t distance, uint32_t length, const uint8_t* end) {
  const uint8_t* from = op - distance;
  if (distance >= 8 && static_cast<size_t>(end - op) >= length + 8) {
    for (uint32_t i = 0; i < length; i += 8) {
      uint64_t w;
      std::memcpy(&w, from + i, 8);
      std::memcpy(op + i, &w, 8);
    }
  } else {
    for (uint32_t i = 0; i < length; ++i) op[i] = from[i];
  }
}

// The hot loop keeps the bit reader, the predictor and the match history in locals whose
// address never escapes: otherwise every byte stored through `out` (which may alias
// anything) would force them back to memory. The rare table reads work on a copy.
__attribute__((always_inline)) inline bool ReadTablesAt(Decoder& d, BitReader& in, int& channel) {
  BitReader copy = in;
  d.channel = channel;
  const bool ok = d.ReadTables(copy);
  in = copy;
  channel = d.channel;
  return ok;
}

}  // namespace

bool Unpack20(const uint8_t* packed, size_t packedSize, uint8_t* out, size_t unpackedSize) {
  if (unpackedSize == 0) return true;
  // Default-initialised: every code is built before it is used.
  std::unique_ptr<Decoder> decoder(new Decoder);
  Decoder& d = *decoder;
  std::memset(d.old, 0, sizeof d.old);
  AudioChannel audio[kMaxChannels];
  std::memset(audio, 0, sizeof audio);
  int channelDelta = 0;
  int channel = 0;
  uint32_t history[4] = {};
  uint32_t historyCount = 0;
  uint32_t lastLength = 0;
  uint32_t lastDistance = 0;
  BitReader in(packed, packedSize);
  if (!ReadTablesAt(d, in, channel)) return false;

  uint8_t* op = out;
  const uint8_t* const end = out + unpackedSize;
  while (op < end) {
    // Stopping at once keeps damaged members from decoding zeros up to their full size.
    if (in.RanOut()) return false;
    in.Refill();
    // A refill holds 56 bits: room for three symbols of up to 15 bits, or for one whole
    // match (51 bits at most).
    if (d.audioMode) {
      uint32_t s = 0;
      for (int n = 0; n < 3 && op < end; ++n) {
        s = DecodeSymbol(d.audio[channel], in);
        if (s >= 256) break;
        *op++ = AudioByte(audio[channel], channelDelta, static_cast<int>(s));
        if (++channel == d.channels) channel = 0;
      }
      if (s < 256) continue;
      if (s != 256 || !ReadTablesAt(d, in, channel)) return false;
      continue;
    }

    uint32_t s;
    for (int n = 0;;) {
      s = DecodeSymbol(d.main, in);
      if (s >= 256) break;
      *op++ = static_cast<uint8_t>(s);
      if (++n == 3 || op == end) break;
    }
    if (s < 256) continue;
    in.Refill();
    uint32_t length, distance;
    if (s >= 270) {
      if (s >= kMainSymbols) return false;
      const uint32_t k = s - 270;
      length = kLenBase[k] + 3 + in.Read(kLenBits[k]);
      const uint32_t j = DecodeSymbol(d.dist, in);
      if (j >= kDistSymbols) return false;
      distance = kDist.base[j] + 1 + in.Read(kDist.bits[j]);
      if (distance >= 0x2000) {
        ++length;
        if (distance >= 0x40000) ++length;
      }
    } else if (s == 256) {
      if (lastLength == 0) return false;
      length = lastLength;
      distance = lastDistance;
    } else if (s < 261) {
      distance = history[(historyCount - (s - 256)) & 3];
      const uint32_t k = DecodeSymbol(d.len, in);
      if (k >= kLenSymbols) return false;
      length = kLenBase[k] + 2 + in.Read(kLenBits[k]);
      if (distance >= 0x101) {
        ++length;
        if (distance >= 0x2000) {
          ++length;
          if (distance >= 0x40000) ++length;
        }
      }
    } else if (s < 269) {
      const uint32_t k = s - 261;
      distance = kShortBase[k] + 1 + in.Read(kShortBits[k]);
      length = 2;
    } else {  // 269
      if (!ReadTablesAt(d, in, channel)) return false;
      continue;
    }
    history[historyCount++ & 3] = distance;
    lastDistance = distance;
    lastLength = length;
    if (distance == 0 || distance > static_cast<size_t>(op - out) ||
        length > static_cast<size_t>(end - op))
      return false;
    CopyMatch(op, distance, length, end);
    op += length;
  }
  return !in.Overrun();
}

}  // namespace unrar
}  // namespace platform
