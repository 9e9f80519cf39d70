// The RAR 2.0 archive reader: real archives against their expected files, refusals, damage,
// the member lookup rule, and stored members from the test writer.
#include <gtest/gtest.h>
#include <rarreader.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/unrar/Crc32.h"
#include "tests/support/RarStoredWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::RarStoredWriter;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
Bytes Fixture(const std::string& name) {
  Bytes b = ReadFile(std::string(MV_PROJECT_FIXTURES) + "/rar/" + name);
  EXPECT_FALSE(b.empty()) << name;
  return b;
}

// The extracted member, or nothing; checks the failure contract on the way.
struct Extracted {
  bool ok = false;
  Bytes bytes;
};
Extracted Extract(const Bytes& archive, const char* name) {
  void* block = reinterpret_cast<void*>(1);
  size_t size = 12345;
  Extracted r;
  r.ok = MVRarExtract(archive.data(), archive.size(), name, &block, &size);
  if (r.ok) {
    EXPECT_NE(nullptr, block);
    r.bytes.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
    std::free(block);
  } else {
    EXPECT_EQ(nullptr, block);
    EXPECT_EQ(0u, size);
  }
  return r;
}

std::vector<std::string> List(const Bytes& archive) {
  std::vector<std::string> names;
  MVRarListMembers(
      archive.data(), archive.size(),
      [](const MVRarMemberInfo* info, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(info->name);
      },
      &names);
  return names;
}

struct FixtureCase {
  const char* archive;
  const char* member;
  const char* expected;
};
const FixtureCase kFixtureCases[] = {
    {"libarchive-rar2-v20.rar", "clam.exe", "clam.exe"},
    {"libarchive-rar2-v20-multimember.rar", "a.txt", "a.txt"},
    {"libarchive-rar2-v20-multimember.rar", "b.txt", "b.txt"},
    {"junrar-regular-unpack20.rar", "BoatModernEnglish.wav", "BoatModernEnglish.wav"},
    {"junrar-regular-unpack20.rar", "LICENSE.txt", "LICENSE.txt"},
    {"junrar-audio-text-unpack20.rar", "BoatModernEnglish.wav", "BoatModernEnglish.wav"},
    {"junrar-audio-text-unpack20.rar", "LICENSE.txt", "LICENSE.txt"},
};

TEST(RarReader, ExtractsEveryMemberOfTheRealArchivesExactly) {
  for (const FixtureCase& c : kFixtureCases) {
    SCOPED_TRACE(std::string(c.archive) + " / " + c.member);
    const Extracted got = Extract(Fixture(c.archive), c.member);
    ASSERT_TRUE(got.ok);
    EXPECT_TRUE(got.bytes == ReadFile(std::string(MV_PROJECT_FIXTURES) + "/rar/expected/" +
                                      c.expected));
  }
}

TEST(RarReader, ListsMembersInArchiveOrder) {
  EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt"}),
            List(Fixture("libarchive-rar2-v20-multimember.rar")));
  EXPECT_EQ((std::vector<std::string>{"BoatModernEnglish.wav", "LICENSE.txt"}),
            List(Fixture("junrar-audio-text-unpack20.rar")));
  EXPECT_EQ(0u, MVRarListMembers("not an archive", 14, nullptr, nullptr));
}

TEST(RarReader, RefusesSolidAndDamagedArchivesAsMissing) {
  const Bytes solid = Fixture("junrar-solid-v20.rar");
  EXPECT_EQ((std::vector<std::string>{"f0", "f1"}), List(solid));
  EXPECT_FALSE(Extract(solid, "f0").ok);
  EXPECT_FALSE(Extract(solid, "f1").ok);
  EXPECT_FALSE(Extract(Fixture("junrar-malformed-void-dist-v20.rar"), "void20").ok);
}

TEST(RarReader, MissingMembersAndBadArgumentsReadAsMissing) {
  const Bytes rar = Fixture("libarchive-rar2-v20-multimember.rar");
  EXPECT_FALSE(Extract(rar, "c.txt").ok);
  EXPECT_FALSE(Extract(rar, "a.tx").ok);
  EXPECT_FALSE(Extract(rar, "").ok);
  void* block = nullptr;
  size_t size = 1;
  EXPECT_FALSE(MVRarExtract(rar.data(), rar.size(), nullptr, &block, &size));
  EXPECT_FALSE(MVRarExtract(nullptr, 0, "a.txt", &block, &size));
  EXPECT_EQ(0u, size);
}

// Every prefix of an archive: the member reads whole or as missing, never anything else,
// and stored members before the cut stay readable.
TEST(RarReader, TruncatedArchivesNeverYieldWrongBytes) {
  for (const char* name : {"libarchive-rar2-v20.rar", "junrar-audio-text-unpack20.rar"}) {
    SCOPED_TRACE(name);
    const Bytes full = Fixture(name);
    const char* member = full.size() < 1000 ? "clam.exe" : "BoatModernEnglish.wav";
    const Bytes expected = Extract(full, member).bytes;
    ASSERT_FALSE(expected.empty());
    const size_t step = full.size() < 1000 ? 1 : 97;
    for (size_t cut = 0; cut < full.size(); cut += step) {
      const Bytes prefix(full.begin(), full.begin() + cut);
      const Extracted got = Extract(prefix, member);
      if (got.ok) {
        ASSERT_EQ(expected, got.bytes) << "cut at " << cut;
      }
    }
  }
}

// A changed byte anywhere in a compressed member's data or header makes it unreadable (or,
// should it still decode, the FILE_CRC refuses it); nothing crashes.
TEST(RarReader, CorruptedBytesAreRefused) {
  const Bytes full = Fixture("junrar-regular-unpack20.rar");
  const Bytes expected = Extract(full, "BoatModernEnglish.wav").bytes;
  for (size_t at = 0; at < full.size(); at += 61) {
    Bytes bad = full;
    bad[at] ^= 0x5A;
    const Extracted got = Extract(bad, "BoatModernEnglish.wav");
    if (got.ok) {
      EXPECT_EQ(expected, got.bytes) << "byte " << at;
    }
  }
}

// The lookup rule: upper-case both names, '\' and '/' alike.
TEST(RarReader, NamesMatchIgnoringCaseAndSeparator) {
  const Bytes rar = RarStoredWriter()
                        .Add("Data\\Tex\\Wood.JPG", "wood")
                        .Add("script.txt", "script")
                        .Add("a_b", "underscore")
                        .Build();
  struct Case {
    const char* name;
    const char* expected;  // nullptr: missing
  };
  const Case cases[] = {
      {"Data\\Tex\\Wood.JPG", "wood"}, {"data/tex/wood.jpg", "wood"},
      {"DATA\\TEX/WOOD.jpg", "wood"},  {"data_tex_wood.jpg", "wood"},
      {"SCRIPT.TXT", "script"},        {"a/b", "underscore"},
      {"a\\b", "underscore"},          {"data\\tex\\wood.jp", nullptr},
      {"script.txt ", nullptr},        {"\\script.txt", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Extracted got = Extract(rar, c.name);
    ASSERT_EQ(c.expected != nullptr, got.ok);
    if (got.ok) {
      EXPECT_EQ(std::string(c.expected), std::string(got.bytes.begin(), got.bytes.end()));
    }
  }
}

// The minimal archive of the format description, byte for byte.
TEST(RarStoredWriter, WritesTheReferenceArchive) {
  const Bytes reference = {
      0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00, 0xCF, 0x90, 0x73, 0x00, 0x00, 0x0D, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC6, 0xF8, 0x74, 0x00, 0x80, 0x25, 0x00, 0x06,
      0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x02, 0x20, 0x30, 0x3A, 0x36, 0x00, 0x60,
      0x21, 0x58, 0x14, 0x30, 0x05, 0x00, 0x20, 0x00, 0x00, 0x00, 0x61, 0x2E, 0x74, 0x78,
      0x74, 0x68, 0x65, 0x6C, 0x6C, 0x6F, 0x0A, 0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};
  EXPECT_EQ(reference, RarStoredWriter().SetHostOs(2).Add("a.txt", "hello\n").Build());
  EXPECT_EQ(0xCBF43926u, RarStoredWriter::Crc32(reinterpret_cast<const uint8_t*>("123456789"), 9));
  EXPECT_EQ(0xCBF43926u, platform::unrar::Crc32("123456789", 9));
}

// The reader's fast CRC (table steps, block folding) against the writer's bitwise one, over
// lengths and alignments on both sides of every block size, in one call and continued.
TEST(RarReader, Crc32AgreesWithTheBitwiseCrc) {
  Bytes data(700);
  uint32_t s = 7;
  for (uint8_t& b : data) b = static_cast<uint8_t>((s = s * 1103515245u + 12345u) >> 23);
  for (size_t offset = 0; offset < 16; offset += 5)
    for (size_t size = 0; size + offset <= data.size(); size += (size < 200 ? 1 : 37)) {
      const uint8_t* p = data.data() + offset;
      const uint32_t expected = RarStoredWriter::Crc32(p, size);
      ASSERT_EQ(expected, platform::unrar::Crc32(p, size)) << offset << "+" << size;
      ASSERT_EQ(expected, platform::unrar::Crc32(p + size / 3, size - size / 3,
                                                 platform::unrar::Crc32(p, size / 3)));
      Bytes copy(size);
      ASSERT_EQ(expected, platform::unrar::Crc32Copy(copy.data(), p, size));
      ASSERT_TRUE(std::equal(copy.begin(), copy.end(), p));
    }
}

TEST(RarReader, ReadsStoredMembersWithAndWithoutEndBlock) {
  Bytes big(300000);
  uint32_t s = 1;
  for (uint8_t& b : big) b = static_cast<uint8_t>((s = s * 1103515245u + 12345u) >> 24);
  for (bool end : {true, false}) {
    SCOPED_TRACE(end ? "end block" : "no end block");
    const Bytes rar = RarStoredWriter()
                          .SetEndBlock(end)
                          .Add("empty", "")
                          .Add("big.bin", big)
                          .Add("last", "x")
                          .Build();
    const Extracted empty = Extract(rar, "EMPTY");
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.bytes.empty());
    EXPECT_EQ(big, Extract(rar, "big.bin").bytes);
    EXPECT_EQ(Bytes{'x'}, Extract(rar, "last").bytes);
    EXPECT_EQ((std::vector<std::string>{"empty", "big.bin", "last"}), List(rar));
  }
}

TEST(RarReader, RefusesMembersOverTheCallersLimit) {
  const Bytes rar = RarStoredWriter().Add("m", std::string(1000, 'm')).Build();
  void* block = nullptr;
  size_t size = 0;
  EXPECT_FALSE(MVRarExtractLimited(rar.data(), rar.size(), "m", 999, &block, &size));
  EXPECT_EQ(nullptr, block);
  ASSERT_TRUE(MVRarExtractLimited(rar.data(), rar.size(), "m", 1000, &block, &size));
  EXPECT_EQ(1000u, size);
  std::free(block);
}

// Header fields that make a member unextractable, patched into a valid stored archive with
// its header CRC recomputed (except where the CRC is what is broken).
TEST(RarReader, RefusesMembersTheHeadersRuleOut) {
  RarStoredWriter writer;
  writer.Add("a.txt", "hello\n").Add("b.txt", "world\n");
  const Bytes good = writer.Build();
  const size_t h = writer.HeaderOffset(0);
  struct Case {
    const char* what;
    size_t offset;  // from the first file header; SIZE_MAX: the main header's flags
    uint8_t flip;   // xor-ed into the byte
    bool fixCrc;
  };
  const Case cases[] = {
      {"split before", 3, 0x01, true},     {"split after", 3, 0x02, true},
      {"encrypted", 3, 0x04, true},        {"solid member", 3, 0x10, true},
      {"directory", 3, 0xE0, true},        {"method 0x36", 25, 0x06, true},
      {"pack size 5", 7, 0x03, true},      {"unpack size 7", 11, 0x01, true},
      {"file CRC", 16, 0xFF, true},        {"header CRC", 0, 0xFF, false},
      {"data byte", 37, 0x20, false},      {"solid archive", SIZE_MAX, 0x08, true},
      {"encrypted headers", SIZE_MAX, 0x80, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    if (c.offset == SIZE_MAX) {
      bad[7 + 3] ^= c.flip;
      RarStoredWriter::FixHeaderCrc(bad, 7);
    } else {
      bad[h + c.offset] ^= c.flip;
      if (c.fixCrc) RarStoredWriter::FixHeaderCrc(bad, h);
    }
    EXPECT_FALSE(Extract(bad, "a.txt").ok);
    // The walk goes on past a refused member unless the archive as a whole is refused or
    // the sizes it walks by changed.
    const bool archiveWide = c.offset == SIZE_MAX || c.offset == 7;
    EXPECT_EQ(!archiveWide, Extract(bad, "b.txt").ok);
  }
  EXPECT_EQ(Bytes({'h', 'e', 'l', 'l', 'o', '\n'}), Extract(good, "a.txt").bytes);
}

// Compressed methods need unpack version 20 (or 26); stored members read whatever it says.
TEST(RarReader, UnpackVersionDecidesForCompressedMembersOnly) {
  const Bytes clam = Fixture("libarchive-rar2-v20.rar");
  const size_t h = 20;  // first file header after marker and main header
  ASSERT_EQ(0x74, clam[h + 2]);
  for (uint8_t version : {13, 15, 16, 29, 36}) {
    SCOPED_TRACE(static_cast<int>(version));
    Bytes bad = clam;
    bad[h + 24] = version;
    RarStoredWriter::FixHeaderCrc(bad, h);
    EXPECT_FALSE(Extract(bad, "clam.exe").ok);

    RarStoredWriter writer;
    Bytes stored = writer.Add("s", "stored").Build();
    stored[writer.HeaderOffset(0) + 24] = version;
    RarStoredWriter::FixHeaderCrc(stored, writer.HeaderOffset(0));
    EXPECT_TRUE(Extract(stored, "s").ok);
  }
}

TEST(RarReader, ReadsTheArchiveOfADataPack) {
  const Bytes program = {'E', 'L', 'F', 0, 0, 0, 0};
  const Bytes rar = RarStoredWriter().Add("script.txt", "play\n").Build();
  const Bytes pack = RarStoredWriter::MakeDataPack(program, rar);
  ASSERT_EQ(program.size() + rar.size() + 4, pack.size());
  const size_t n = pack[pack.size() - 4] | pack[pack.size() - 3] << 8 |
                   pack[pack.size() - 2] << 16 | static_cast<size_t>(pack[pack.size() - 1]) << 24;
  ASSERT_EQ(rar.size(), n);
  // The reader is given the N bytes before the length; the bytes after them are not its own.
  void* block = nullptr;
  size_t size = 0;
  ASSERT_TRUE(MVRarExtract(pack.data() + pack.size() - 4 - n, n, "SCRIPT.TXT", &block, &size));
  EXPECT_EQ("play\n", std::string(static_cast<char*>(block), size));
  std::free(block);
}

}  // namespace

namespace {

// Inserts `extra` into the file header at `header`, `at` bytes from its start, adds `flags`
// and grows HEAD_SIZE (and NAME_SIZE when the bytes belong to the name); the header CRC is
// then computed over all but the last `outsideCrc` bytes of the header.
Bytes PatchHeader(const Bytes& archive, size_t header, size_t at, const Bytes& extra,
                  uint16_t flags, size_t outsideCrc = 0, bool inName = false) {
  Bytes out = archive;
  if (inName) out[header + 26] = static_cast<uint8_t>(out[header + 26] + extra.size());
  out.insert(out.begin() + static_cast<long>(header + at), extra.begin(), extra.end());
  out[header + 3] |= static_cast<uint8_t>(flags);
  out[header + 4] |= static_cast<uint8_t>(flags >> 8);
  const size_t headSize = (out[header + 5] | out[header + 6] << 8) + extra.size();
  out[header + 5] = static_cast<uint8_t>(headSize);
  out[header + 6] = static_cast<uint8_t>(headSize >> 8);
  const uint32_t crc = RarStoredWriter::Crc32(out.data() + header + 2, headSize - 2 - outsideCrc);
  out[header] = static_cast<uint8_t>(crc);
  out[header + 1] = static_cast<uint8_t>(crc >> 8);
  return out;
}

// Optional header fields move the name and the data; the reader follows them.
TEST(RarReader, ReadsOptionalFileHeaderFields) {
  RarStoredWriter writer;
  writer.Add("a.txt", "hello\n").Add("b.txt", "world\n");
  const Bytes good = writer.Build();
  const size_t h = writer.HeaderOffset(0);
  const Bytes zeros(8, 0);
  const Bytes high = {0, 0, 0, 0, 1, 0, 0, 0};  // HIGH_UNP_SIZE 1: a member of 4 GB and more
  const Bytes comment = {0x00, 0x00, 0x75, 0x00, 0x00, 0x0D, 0x00, 0, 0, 20, 0x30, 0, 0};
  struct Case {
    const char* what;
    Bytes archive;
    bool readable;
  };
  const Case cases[] = {
      {"high sizes of zero", PatchHeader(good, h, 32, zeros, 0x0100), true},
      {"high unpacked size", PatchHeader(good, h, 32, high, 0x0100), false},
      {"unicode name after a zero", PatchHeader(good, h, 37, {0, 'x', 'y'}, 0x0200, 0, true),
       true},
      {"longer name", PatchHeader(good, h, 37, {'x'}, 0, 0, true), false},
      {"embedded comment outside the CRC", PatchHeader(good, h, 37, comment, 0x0008, 13), true},
      {"salt", PatchHeader(good, h, 37, zeros, 0x0400), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.readable, Extract(c.archive, "a.txt").ok);
    EXPECT_EQ(Bytes({'w', 'o', 'r', 'l', 'd', '\n'}), Extract(c.archive, "b.txt").bytes);
  }
}

TEST(RarStoredWriter, AppendsADataPackToAProgramFile) {
  const std::string path = std::string(MV_BUILD_DIR) + "/rar_datapack_test.bin";
  const Bytes program = {'p', 'r', 'o', 'g', 0, 0, 0, 0};
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(program.data()), static_cast<long>(program.size()));
  }
  const Bytes rar = RarStoredWriter().Add("script.txt", "x").Build();
  ASSERT_TRUE(RarStoredWriter::AppendDataPack(path, rar));
  EXPECT_EQ(RarStoredWriter::MakeDataPack(program, rar), ReadFile(path));
  std::remove(path.c_str());
}

}  // namespace
