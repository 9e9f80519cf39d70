// The RAR 2.0 decompressor on hand-made bit streams (each rule of a corrupt stream) and on
// cut-down packed data of the real archives.
#include "platform/unrar/Unpack20.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/unrar/Crc32.h"
#include "platform/unrar/RarReader.h"

namespace {

using Bytes = std::vector<uint8_t>;
using platform::unrar::Unpack20;

class BitWriter {
 public:
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (m_bit % 8 == 0) m_bytes.push_back(0);
      if (value >> i & 1) m_bytes.back() |= static_cast<uint8_t>(0x80 >> m_bit % 8);
      ++m_bit;
    }
  }
  const Bytes& bytes() const { return m_bytes; }

 private:
  Bytes m_bytes;
  size_t m_bit = 0;
};

// The canonical code of each symbol, from the bit lengths.
struct Canon {
  explicit Canon(const std::vector<int>& lengths) : code(lengths.size()), length(lengths) {
    uint32_t next = 0;
    for (int len = 1; len <= 15; ++len) {
      for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] == len) code[s] = next++;
      next <<= 1;
    }
  }
  void Put(BitWriter& w, int symbol) const { w.Put(code[symbol], length[symbol]); }
  std::vector<uint32_t> code;
  std::vector<int> length;
};

// Main code: 'A', 'B', 256, 257, 261, 269 and 270 with 3 bits each; the eighth pattern,
// 111, is unassigned. Distance code: symbols 0 (distance 1) and 3 (distance 4). Length
// code: symbol 0 alone (incomplete).
struct LzCodes {
  LzCodes() : main(Lengths(298, {'A', 'B', 256, 257, 261, 269, 270}, 3)),
              dist(Lengths(48, {0, 3}, 1)), len(Lengths(28, {0}, 1)) {}
  static std::vector<int> Lengths(int n, std::initializer_list<int> used, int bits) {
    std::vector<int> l(n, 0);
    for (int s : used) l[s] = bits;
    return l;
  }
  Canon main, dist, len;
};

// A table set whose pre-code gives all 19 symbols 5 bits (code = symbol), so lengths are
// written as plain 5-bit numbers and zero runs as symbol 18.
void PutTables(BitWriter& w, bool audio, int channels, const std::vector<int>& lengths) {
  w.Put(audio, 1);
  w.Put(0, 1);  // no keep: changes apply to zeros
  if (audio) w.Put(channels - 1, 2);
  for (int i = 0; i < 19; ++i) w.Put(5, 4);
  for (size_t i = 0; i < lengths.size();) {
    size_t run = 0;
    while (i + run < lengths.size() && lengths[i + run] == 0 && run < 138) ++run;
    if (run >= 11) {
      w.Put(18, 5);
      w.Put(static_cast<uint32_t>(run - 11), 7);
      i += run;
    } else {
      w.Put(static_cast<uint32_t>(lengths[i]), 5);
      ++i;
    }
  }
}
void PutLzTables(BitWriter& w, const LzCodes& c) {
  std::vector<int> all = c.main.length;
  all.insert(all.end(), c.dist.length.begin(), c.dist.length.end());
  all.insert(all.end(), c.len.length.begin(), c.len.length.end());
  PutTables(w, false, 1, all);
}

// Decodes into an output of exactly `size` bytes (heap, so overruns are caught by ASan).
bool Decode(const Bytes& packed, size_t size, std::string* out) {
  Bytes in(packed);
  Bytes buffer(size);
  const bool ok = Unpack20(in.data(), in.size(), buffer.data(), buffer.size());
  if (ok) out->assign(buffer.begin(), buffer.end());
  return ok;
}

TEST(Unpack20, DecodesEveryKindOfMatch) {
  const LzCodes c;
  BitWriter w;
  PutLzTables(w, c);
  c.main.Put(w, 'A');
  c.main.Put(w, 'B');
  c.main.Put(w, 261);  // short match, distance 1 + 01 = 2, length 2
  w.Put(1, 2);
  c.main.Put(w, 256);  // repeat: distance 2, length 2
  c.main.Put(w, 257);  // newest distance (2), length symbol 0: 2
  c.len.Put(w, 0);
  c.main.Put(w, 270);  // new match, length 3, distance symbol 0: 1
  c.dist.Put(w, 0);
  c.main.Put(w, 269);  // a new table set in the middle
  PutLzTables(w, c);
  c.main.Put(w, 'A');
  c.main.Put(w, 'B');
  c.main.Put(w, 270);  // distance symbol 3: 4
  c.dist.Put(w, 3);
  std::string out;
  ASSERT_TRUE(Decode(w.bytes(), 16, &out));
  EXPECT_EQ("ABABABABBBBABBBA", out);
}

// Each stream is corrupt at its last symbol; the size asked for is what a decoder without
// the check would produce (or more).
TEST(Unpack20, RejectsCorruptStreams) {
  const LzCodes c;
  struct Case {
    const char* what;
    void (*write)(BitWriter&, const LzCodes&);
    size_t size;
  };
  const Case cases[] = {
      {"repeat before any match", [](BitWriter& w, const LzCodes& c) { c.main.Put(w, 256); }, 8},
      {"old distance 0 from the empty history",
       [](BitWriter& w, const LzCodes& c) {
         c.main.Put(w, 'A');
         c.main.Put(w, 257);
         c.len.Put(w, 0);
       },
       3},
      {"distance 4 at position 3",
       [](BitWriter& w, const LzCodes& c) {
         for (int s : {'A', 'B', 'A'}) c.main.Put(w, s);
         c.main.Put(w, 270);
         c.dist.Put(w, 3);
       },
       6},
      {"match past the unpacked size",
       [](BitWriter& w, const LzCodes& c) {
         c.main.Put(w, 'A');
         c.main.Put(w, 270);
         c.dist.Put(w, 0);
       },
       3},
      {"unassigned main code", [](BitWriter& w, const LzCodes&) { w.Put(7, 3); }, 8},
      {"unassigned length code",
       [](BitWriter& w, const LzCodes& c) {
         c.main.Put(w, 'A');
         c.main.Put(w, 261);
         w.Put(0, 2);
         c.main.Put(w, 257);
         w.Put(1, 1);
       },
       5},
      {"bits run out", [](BitWriter& w, const LzCodes& c) { c.main.Put(w, 'A'); }, 1000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    BitWriter w;
    PutLzTables(w, c);
    k.write(w, c);
    std::string out;
    EXPECT_FALSE(Decode(w.bytes(), k.size, &out));
  }
}

TEST(Unpack20, RejectsCorruptTables) {
  {
    SCOPED_TRACE("over-subscribed pre-code");
    BitWriter w;
    w.Put(0, 2);
    for (int i = 0; i < 19; ++i) w.Put(1, 4);
    w.Put(0, 32);
    std::string out;
    EXPECT_FALSE(Decode(w.bytes(), 4, &out));
  }
  {
    SCOPED_TRACE("repeat of the previous length at position 0");
    BitWriter w;
    w.Put(0, 2);
    for (int i = 0; i < 19; ++i) w.Put(5, 4);
    w.Put(16, 5);
    w.Put(0, 2);
    w.Put(0, 32);
    std::string out;
    EXPECT_FALSE(Decode(w.bytes(), 4, &out));
  }
  {
    SCOPED_TRACE("over-subscribed main code");
    BitWriter w;
    PutTables(w, false, 1, std::vector<int>(374, 1));
    std::string out;
    EXPECT_FALSE(Decode(w.bytes(), 4, &out));
  }
}

// Runs of zeros longer than the table are cut at its end, not refused.
TEST(Unpack20, CutsLengthRunsAtTheTableEnd) {
  BitWriter w;
  w.Put(0, 2);
  for (int i = 0; i < 19; ++i) w.Put(5, 4);
  w.Put(18, 5);  // 'A' - 11 zeros... as 65 zeros: 11 + 54
  w.Put(54, 7);
  w.Put(1, 5);  // 'A' length 1
  w.Put(1, 5);  // 'B' length 1
  for (int i = 0; i < 3; ++i) {  // 414 zeros for the 307 entries left
    w.Put(18, 5);
    w.Put(127, 7);
  }
  w.Put(0b0110, 4);  // A B B A
  std::string out;
  ASSERT_TRUE(Decode(w.bytes(), 4, &out));
  EXPECT_EQ("ABBA", out);
}

// An audio table set with one channel: deltas 0 predict 0; back in LZ mode, matches copy
// the audio output.
TEST(Unpack20, SwitchesBetweenLzAndAudioMode) {
  const LzCodes c;
  BitWriter w;
  PutLzTables(w, c);
  c.main.Put(w, 'A');
  c.main.Put(w, 269);
  std::vector<int> audio(257, 0);
  audio[0] = 1;
  audio[256] = 1;
  PutTables(w, true, 1, audio);
  w.Put(0, 1);  // delta 0
  w.Put(0, 1);
  w.Put(1, 1);  // 256: new tables
  PutLzTables(w, c);
  c.main.Put(w, 270);  // distance 1, length 3
  c.dist.Put(w, 0);
  c.main.Put(w, 'B');
  std::string out;
  ASSERT_TRUE(Decode(w.bytes(), 7, &out));
  EXPECT_EQ(std::string("A\0\0\0\0\0B", 7), out);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every cut of a real member's packed data is refused or decodes to bytes whose CRC fails;
// the decoder reads nothing past the cut (the cut data lives in its own heap block).
TEST(Unpack20, CutPackedDataNeverPassesTheCrc) {
  for (const char* name :
       {"junrar-regular-unpack20.rar", "junrar-audio-text-unpack20.rar", "libarchive-rar2-v20.rar"}) {
    SCOPED_TRACE(name);
    const Bytes archive = ReadFile(std::string(MV_PROJECT_FIXTURES) + "/rar/" + name);
    platform::unrar::Member first{};
    ASSERT_TRUE(platform::unrar::WalkArchive(
        archive.data(), archive.size(),
        [](const platform::unrar::Member& m, void* user) {
          *static_cast<platform::unrar::Member*>(user) = m;
          return false;
        },
        &first));
    ASSERT_NE(0x30, first.method);
    const size_t packed = static_cast<size_t>(first.packedSize);
    Bytes out(static_cast<size_t>(first.unpackedSize));
    ASSERT_TRUE(Unpack20(first.data, packed, out.data(), out.size()));
    ASSERT_EQ(first.fileCrc, platform::unrar::Crc32(out.data(), out.size()));
    const size_t step = packed > 4000 ? 251 : 1;
    for (size_t cut = 0; cut < packed; cut += step) {
      const Bytes prefix(first.data, first.data + cut);
      if (Unpack20(prefix.data(), prefix.size(), out.data(), out.size())) {
        EXPECT_NE(first.fileCrc, platform::unrar::Crc32(out.data(), out.size())) << cut;
      }
    }
  }
}

}  // namespace
