// The texture reads of the pixel generator (PixelGenerator.h), lowered to LLVM IR inline for
// 2D A8R8G8B8 / X8R8G8B8 textures: texel addressing under every D3DTADDRESS mode, the level
// of detail from a quad's coordinate differences, the levels a lane reads (point or linear
// mip filter), pairs of texels read as one 8-byte load, and the bilinear filter in 8.8
// fixed point (by the host's rounding high multiply where it has one), each as
// TextureSampler computes it, byte for byte. Other formats and cube textures are read by
// calling TextureSampler::Sample4 from the routine.
//
// A stage's state is split in two: what changes the code (StageKey, part of a routine's
// cache key, filled by KeyOf) and what stays data (PixelJit.h's JitTexture: the levels'
// addresses and sizes, the level range, the bias, the border colour), so a new texture of
// the same state never recompiles. Shader and fixed-function routines both key their stages
// here.
#pragma once

#include <string>

#include "platform/d3d9/PixelJit.h"

namespace platform {
namespace d3d9 {

class TextureSampler;

// How a routine reads one sampler stage.
enum SamplerKind : char {
  kSampleReference = 'r',  // TextureSampler::Sample4, called from the routine
  kSampleInline = 'i',     // generated: a 32-bit 2D texture
};

// How the level of an inline-sampled stage is chosen.
enum MipKind : char {
  kMipBase = 'b',    // the level of detail decides nothing: every lane reads the base level
  kMipSingle = 's',  // the level of detail picks the filter only (no mip filter, or one level)
  kMipPoint = 'p',   // the nearest level
  kMipLinear = 'l',  // the two nearest levels, blended
};

struct StageKey {
  SamplerKind kind = kSampleReference;
  MipKind mip = kMipBase;
  bool opaque = false, magLinear = false, minLinear = false;
  DWORD addressU = 0, addressV = 0;  // WRAP, MIRROR, CLAMP, BORDER or MIRRORONCE
  bool pow2U = false, pow2V = false;  // every level used is a power of two wide / high
  // CLAMP across, every level used at least two wide: a bilinear row's two texels come from
  // one 8-byte read inside the row.
  bool pairU = false;
};

// A read's weight in SpanLanes. A stage whose level is chosen per quad works out each quad's
// level of detail and reads every lane's level rows (a mip-linear one two levels): as
// measured, it draws 1.3-1.5x as fast two quads a step as four or eight.
inline int ReadWeight(const StageKey& stage) { return stage.mip == kMipPoint || stage.mip == kMipLinear ? 3 : 1; }

// The key of sampler `s` as bound for a draw; fills `data` with what an inline-sampled stage
// reads as data (left as it is for a stage read through the sampler).
StageKey KeyOf(const TextureSampler& s, JitTexture* data);

// Appends `stage`'s key to a routine key.
void PutStageKey(std::string* key, const StageKey& stage);

// Whether bilinear filters lerp by plain multiplies even where the host has the rounding
// high multiply: tests inject "d3d9:lerp" = "plain" for the form of hosts without SSSE3.
bool PlainLerp();

}  // namespace d3d9
}  // namespace platform
