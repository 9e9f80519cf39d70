// Target-point files (".VPOS") from arbitrary bytes, as the smoke system reads them from the
// data pack: every set read must be made of points that were really in the file.
#include <cstddef>
#include <cstdint>

#include "engine/particles/PSysSmoke.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize) {
  if (uSize > (1u << 20)) return 0;
  fuzzsupport::QuietLog();
  fuzzsupport::UsePack({{"fuzz.vpos", std::string(reinterpret_cast<const char*>(pData), uSize)}});
  vantor::VPosSets CSets;
  vantor::ReadVPos(CSets, Morvek::Data::CMVString("FUZZ.VPOS"));
  // Each set takes its count's 4 bytes and 12 per point.
  size_t uBytes = 0;
  for (const vantor::VPosSet& CSet : CSets) uBytes += 4 + 12 * static_cast<size_t>(CSet.Size());
  if (uBytes > uSize) __builtin_trap();
  return 0;
}
