/*
 * Sorts the host's CPU features into one of three ordered levels and edits LLVM feature strings to
 * fit a level. ChosenVectors settles the process's level once, from the host and the environment,
 * and derives the register widths from it. LimitFeatures keeps no state and works from the level
 * it is given, so widths and instruction set agree only if callers pass it the chosen level.
 */
#include "platform/d3d9/jit/VectorLevel.h"

#include <llvm/ADT/StringMap.h>
#include <llvm/Support/Host.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace platform {
namespace d3d9 {

namespace {

// Indexed by VectorLevel, so the order must follow the enum; the assertion below checks only the
// count.
const char* const kNames[] = {"sse", "avx2", "avx512"};
static_assert(sizeof kNames / sizeof *kNames == kVectorsAvx512 + 1, "a name per level");

VectorLevel HostLevel(const llvm::StringMap<bool>& f) {
  // All four are required: a host with avx512f but no avx512bw drops to AVX2.
  if (f.lookup("avx512f") && f.lookup("avx512bw") && f.lookup("avx512vl") && f.lookup("avx512dq"))
    return kVectorsAvx512;
  return f.lookup("avx2") ? kVectorsAvx2 : kVectorsSse;
}

// Whether `feature` (a name without its sign) belongs to a level above `level`. Every
// AVX-512 feature implies avx512f and every AVX one avx; those two are turned off last as
// well, which takes whatever implies them along in LLVM's feature order.
bool Above(const std::string& feature, VectorLevel level) {
  if (level == kVectorsAvx512) return false;
  const bool avx512 = feature.compare(0, 6, "avx512") == 0 || feature == "amx-tile" || feature == "amx-int8" ||
                      feature == "amx-bf16";
  if (level == kVectorsAvx2) return avx512;
  return avx512 || feature.compare(0, 3, "avx") == 0 || feature == "fma" || feature == "f16c" ||
         feature == "vaes" || feature == "vpclmulqdq" || feature == "gfni" || feature == "xop" ||
         feature == "fma4";
}

}  // namespace

std::string LimitFeatures(const std::string& features, VectorLevel level) {
  std::ostringstream out;
  std::istringstream in(features);
  std::string item;
  const char* sep = "";
  while (std::getline(in, item, ',')) {
    if (item.empty()) continue;
    // Dropped whatever its sign, since the tail below decides. At the SSE level "+sse2,+avx,+avx2"
    // becomes "+sse2,-avx512f,-avx".
    if ((item[0] == '+' || item[0] == '-') && Above(item.substr(1), level)) continue;
    out << sep << item;
    sep = ",";
  }
  if (level == kVectorsAvx2) out << sep << "-avx512f";
  if (level == kVectorsSse) out << sep << "-avx512f,-avx";
  return out.str();
}

VectorLevel HostVectorLevel() {
  llvm::StringMap<bool> f;
  return llvm::sys::getHostCPUFeatures(f) ? HostLevel(f) : kVectorsSse;
}

const char* VectorLevelName(VectorLevel level) { return kNames[level]; }

const VectorChoice& ChosenVectors() {
  // Initialized on the first call; later changes to the environment have no effect.
  static const VectorChoice choice = [] {
    llvm::StringMap<bool> f;
    const bool known = llvm::sys::getHostCPUFeatures(f);
    VectorChoice c;
    VectorLevel level = known ? HostLevel(f) : kVectorsSse;
    if (const char* asked = std::getenv("MV_D3D9_VECTORS")) {
      int named = -1;
      for (int i = 0; i <= kVectorsAvx512; ++i)
        if (std::strcmp(asked, kNames[i]) == 0) named = i;
      if (named < 0)
        std::fprintf(stderr, "MV_D3D9_VECTORS=%s names no level (sse, avx2, avx512): the host's, %s, is used\n",
                     asked, kNames[level]);
      else if (named > level)
        std::fprintf(stderr, "MV_D3D9_VECTORS=%s: this processor lacks %s, so its own level, %s, is used\n", asked,
                     asked, kNames[level]);
      else
        level = VectorLevel(named);
    }
    c.level = level;
    c.name = kNames[level];
    c.registerLanes = level == kVectorsAvx512 ? 16 : level == kVectorsAvx2 ? 8 : 4;
    // SSSE3 is looked up in the host's features, so a host lowered to sse still gets 8 if it has
    // it.
    c.highRoundingWords = level == kVectorsAvx512 ? 32 : level == kVectorsAvx2 ? 16 : f.lookup("ssse3") ? 8 : 0;
    return c;
  }();
  return choice;
}

}  // namespace d3d9
}  // namespace platform
