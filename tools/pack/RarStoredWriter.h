// RarStoredWriter (namespace mvpack): writes RAR 2.0 archives whose members are stored
// (METHOD 0x30), with correct header CRCs and FILE_CRCs, and data packs (a program file
// followed by an archive and its 32-bit little-endian length). The build packs the bundled
// demo with it and the tests write their archives with it; its CRC is its own, so it checks
// the reader independently. No shared state; failures are reported by results only.
//
//   mvpack::RarStoredWriter w;
//   w.Add("script.txt", "...").Add("data\\Tex.bin", bytes);
//   std::vector<uint8_t> rar = w.Build();
//   std::vector<uint8_t> exe = mvpack::RarStoredWriter::MakeDataPack(player, rar);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mvpack {

class RarStoredWriter {
 public:
  // Adds a member; the name is stored as given (bytes, no terminator).
  RarStoredWriter& Add(const std::string& name, const std::string& bytes);
  RarStoredWriter& Add(const std::string& name, const std::vector<uint8_t>& bytes);

  // Header fields written for every member: HOST_OS (0 = MS-DOS by default) and FTIME
  // (MS-DOS date and time, 2024-01-01 12:00:00 by default).
  RarStoredWriter& SetHostOs(uint8_t hostOs);
  RarStoredWriter& SetTime(uint32_t dosTime);
  // Whether the archive ends with an end-of-archive block (default yes; real RAR 2.0
  // archives often have none).
  RarStoredWriter& SetEndBlock(bool endBlock);

  // The archive: marker, main header, one file header + data per member, end block.
  std::vector<uint8_t> Build() const;

  // Offset in Build()'s output of member i's file header (for tests that patch headers).
  size_t HeaderOffset(size_t index) const;

  // Recomputes HEAD_CRC of the block at `offset` over its HEAD_SIZE - 2 bytes from offset 2,
  // after a test changed a field.
  static void FixHeaderCrc(std::vector<uint8_t>& archive, size_t offset);

  // CRC-32 (zip/gzip) of a byte range.
  static uint32_t Crc32(const uint8_t* data, size_t size);

  // A program file with a data pack: `program` as it is (the player's file already ends with
  // 4 zero bytes), then `archive`, then its length as int32 little-endian.
  static std::vector<uint8_t> MakeDataPack(const std::vector<uint8_t>& program,
                                           const std::vector<uint8_t>& archive);
  // Appends `archive` and its length to the file at `path`; false when it cannot be written.
  static bool AppendDataPack(const std::string& path, const std::vector<uint8_t>& archive);

 private:
  struct Entry {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Entry> m_entries;
  uint8_t m_hostOs = 0;
  uint32_t m_time = 0x58216000;
  bool m_endBlock = true;
};

}  // namespace mvpack
