// The instruction set the generated code may use, and the widths that follow from it:
// the host's best of SSE (no AVX instruction: SSE2 and whatever the host has of SSSE3 and
// SSE4.1 and 4.2, and of the integer extensions BMI, BMI2, POPCNT and LZCNT, whose BMI forms
// are VEX-encoded), AVX2 (with FMA's and F16C's siblings, no EVEX-encoded instruction) and
// AVX-512 (F, BW, VL and DQ), or a lower one that MV_D3D9_VECTORS (`sse`, `avx2`, `avx512`)
// names, for running and testing another host's code on this one. Read once, on the first compile. A level the host lacks, or a word that
// names none, is refused with a line on standard error and the host's level is used: the
// device's other settings (MV_D3D9_THREADS, MV_D3D9_JIT) likewise fall back to their
// defaults rather than stop the program.
// The level reaches the code twice: the target machine's features (LimitFeatures turns off
// those above it) and the lanes of one register the generators work in (ChosenVectors).
#pragma once

#include <string>

namespace platform {
namespace d3d9 {

enum VectorLevel { kVectorsSse, kVectorsAvx2, kVectorsAvx512 };

struct VectorChoice {
  VectorLevel level = kVectorsSse;
  const char* name = "sse";
  // 32-bit lanes of one register: 4, 8 or 16.
  unsigned registerLanes = 4;
  // 16-bit lanes of the widest rounding high multiply (pmulhrsw), 0 without SSSE3.
  unsigned highRoundingWords = 0;
};

// The level this process's code is made for.
const VectorChoice& ChosenVectors();

// The host processor's best level, and a level's name as MV_D3D9_VECTORS spells it.
VectorLevel HostVectorLevel();
const char* VectorLevelName(VectorLevel level);

// `features` (LLVM's comma-separated "+name" / "-name" list of the host's) with every
// feature above `level` turned off.
std::string LimitFeatures(const std::string& features, VectorLevel level);

}  // namespace d3d9
}  // namespace platform
