// The vectors the generated code uses (the host's, or fewer by MV_D3D9_VECTORS), read once:
// how many 32-bit lanes one register holds (the width a routine's step is built around)
// and how many 16-bit lanes its widest rounding high multiply takes (the bilinear filter's
// lerp). Any thread may call Host(); the first call reads the processor's features.
#pragma once

namespace platform {
namespace d3d9 {

// `registerLanes`: 16 with AVX-512 (whose 32 registers of 512 bits LLVM then works in),
// 8 with AVX2, else 4. `highRoundingWords`: the lanes of pmulhrsw at its widest (32, 16
// or 8), 0 without SSSE3.
struct HostVectors {
  unsigned registerLanes = 4, highRoundingWords = 0;
};
const HostVectors& Host();

}  // namespace d3d9
}  // namespace platform
