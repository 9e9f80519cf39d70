/*
 * Collects members in memory and lays them out as one archive in a single pass. The Add and Set
 * calls only record what Build reads later, so the settings apply to all members, including those
 * added before them. Build writes each header with a zero checksum and patches it once the header
 * is complete. HeaderOffset repeats Build's size arithmetic, so the two must change together.
 */
#include "tools/pack/RarStoredWriter.h"

#include <cstdio>

namespace mvpack {
namespace {

// Low byte first, whatever the machine's own order: 0x8000 becomes 00 80. Higher bits are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// The 7 marker bytes and the 13-byte main header that Build writes before the first member.
constexpr size_t kArchiveStart = 7 + 13;
// The fixed fields of a file header, without the name that follows them.
constexpr size_t kFileHeader = 32;

}  // namespace

RarStoredWriter& RarStoredWriter::Add(const std::string& name, const std::string& bytes) {
  m_entries.push_back({name, std::vector<uint8_t>(bytes.begin(), bytes.end())});
  return *this;
}

RarStoredWriter& RarStoredWriter::Add(const std::string& name, const std::vector<uint8_t>& bytes) {
  m_entries.push_back({name, bytes});
  return *this;
}

RarStoredWriter& RarStoredWriter::SetHostOs(uint8_t hostOs) {
  m_hostOs = hostOs;
  return *this;
}

RarStoredWriter& RarStoredWriter::SetTime(uint32_t dosTime) {
  m_time = dosTime;
  return *this;
}

RarStoredWriter& RarStoredWriter::SetEndBlock(bool endBlock) {
  m_endBlock = endBlock;
  return *this;
}

// Works bit by bit without a table. An empty range gives 0, as the final inversion undoes the
// start value.
uint32_t RarStoredWriter::Crc32(const uint8_t* data, size_t size) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

// Takes the size from bytes 5 and 6 of the block, so that field must be set first. Only the low 16
// bits of the CRC are kept; for the 13-byte main header it covers 11 bytes.
void RarStoredWriter::FixHeaderCrc(std::vector<uint8_t>& archive, size_t offset) {
  const size_t headSize = archive[offset + 5] | archive[offset + 6] << 8;
  const uint32_t crc = Crc32(archive.data() + offset + 2, headSize - 2);
  archive[offset] = static_cast<uint8_t>(crc);
  archive[offset + 1] = static_cast<uint8_t>(crc >> 8);
}

// With a first member "a.txt" of 3 bytes, the second header is at 20 + 32 + 5 + 3 = 60. An index
// past the end gives the offset just after the last member's data.
size_t RarStoredWriter::HeaderOffset(size_t index) const {
  size_t offset = kArchiveStart;
  for (size_t i = 0; i < index && i < m_entries.size(); ++i)
    offset += kFileHeader + m_entries[i].name.size() + m_entries[i].bytes.size();
  return offset;
}

std::vector<uint8_t> RarStoredWriter::Build() const {
  std::vector<uint8_t> out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  const size_t main = out.size();
  Put16(out, 0);
  out.push_back(0x73);
  Put16(out, 0);   // flags
  Put16(out, 13);  // HEAD_SIZE
  Put16(out, 0);
  Put32(out, 0);
  FixHeaderCrc(out, main);

  for (const Entry& e : m_entries) {
    const size_t header = out.size();
    Put16(out, 0);
    out.push_back(0x74);
    Put16(out, 0x8000);
    Put16(out, static_cast<uint32_t>(kFileHeader + e.name.size()));
    Put32(out, static_cast<uint32_t>(e.bytes.size()));  // PACK_SIZE
    Put32(out, static_cast<uint32_t>(e.bytes.size()));  // UNP_SIZE
    out.push_back(m_hostOs);
    Put32(out, Crc32(e.bytes.data(), e.bytes.size()));
    Put32(out, m_time);
    out.push_back(20);    // UNP_VER
    out.push_back(0x30);  // stored
    Put16(out, static_cast<uint32_t>(e.name.size()));
    Put32(out, 0x20);  // archive attribute
    out.insert(out.end(), e.name.begin(), e.name.end());
    // Runs after the name is in, because the header size counts it, while the data has its own CRC
    // above.
    FixHeaderCrc(out, header);
    out.insert(out.end(), e.bytes.begin(), e.bytes.end());
  }
  if (m_endBlock) out.insert(out.end(), {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00});
  return out;
}

std::vector<uint8_t> RarStoredWriter::MakeDataPack(const std::vector<uint8_t>& program,
                                                   const std::vector<uint8_t>& archive) {
  std::vector<uint8_t> out = program;
  out.insert(out.end(), archive.begin(), archive.end());
  // Counts the archive alone, not the program: 300 bytes end the file with 2C 01 00 00.
  Put32(out, static_cast<uint32_t>(archive.size()));
  return out;
}

bool RarStoredWriter::AppendDataPack(const std::string& path, const std::vector<uint8_t>& archive) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return false;
  // An empty program leaves just the archive and its length to append.
  std::vector<uint8_t> tail = MakeDataPack({}, archive);
  const bool ok = std::fwrite(tail.data(), 1, tail.size(), f) == tail.size();
  // Closes the file even after a short write, and a failed close also counts as failure because
  // buffered bytes may be lost there.
  return std::fclose(f) == 0 && ok;
}

}  // namespace mvpack
