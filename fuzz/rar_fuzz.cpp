// Member extraction from arbitrary bytes: the walk, the header checks and, through every
// listed member, the decoder. Mutated headers mostly fail their CRCs, so the decoder is
// also fed the packed data of each member directly, with the header CRC left aside.
#include <rarreader.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/unrar/RarReader.h"
#include "platform/unrar/Unpack20.h"

namespace {

// Larger members decode for longer without reaching new code.
constexpr uint64_t kMaxMember = 4u << 20;

bool DecodeRaw(const platform::unrar::Member& m, void*) {
  if (m.unpackedSize > kMaxMember || m.unpackedSize > 2080 * m.packedSize) return true;
  std::vector<uint8_t> out(static_cast<size_t>(m.unpackedSize));
  platform::unrar::Unpack20(m.data, static_cast<size_t>(m.packedSize), out.data(), out.size());
  return true;
}

struct Input {
  const uint8_t* data;
  size_t size;
};

void ExtractListed(const MVRarMemberInfo* info, void* user) {
  const Input& input = *static_cast<const Input*>(user);
  void* block = nullptr;
  size_t size = 0;
  if (MVRarExtractLimited(input.data, input.size, info->name, kMaxMember, &block, &size)) {
    if (size > 0) static_cast<volatile uint8_t*>(block)[size - 1];
    std::free(block);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input{data, size};
  MVRarListMembers(data, size, ExtractListed, &input);
  platform::unrar::WalkArchive(data, size, DecodeRaw, nullptr);
  return 0;
}
