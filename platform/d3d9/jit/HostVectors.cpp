// The host's vector features, as LLVM reads them for the processor it compiles for.
#include "platform/d3d9/jit/HostVectors.h"

#include <llvm/ADT/StringMap.h>
#include <llvm/Support/Host.h>

namespace platform {
namespace d3d9 {

const HostVectors& Host() {
  static const HostVectors host = [] {
    HostVectors h;
    llvm::StringMap<bool> f;
    if (!llvm::sys::getHostCPUFeatures(f)) return h;
    const bool avx512 = f.lookup("avx512f") && f.lookup("avx512bw") && f.lookup("avx512vl") && f.lookup("avx512dq");
    h.registerLanes = avx512 ? 16 : f.lookup("avx2") ? 8 : 4;
    h.highRoundingWords = f.lookup("avx512bw") ? 32 : f.lookup("avx2") ? 16 : f.lookup("ssse3") ? 8 : 0;
    return h;
  }();
  return host;
}

}  // namespace d3d9
}  // namespace platform
