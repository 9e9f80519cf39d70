// The direct pixel path: routines specialised for the usual states, chosen once per draw by
// the pixel processor where the draw has no compiled routine (a build without LLVM, the code
// generator switched off, or the state's routine still being compiled: compiled routines
// draw these states faster), that walk a set-up triangle (or shade one quad of a line) and
// interpolate, sample, test, blend and write its pixels in one pass, four lanes at a time
// with SSE2 or eight (two quads) with AVX2 where the processor has it.
//
// Serves: one fixed-function stage selecting or modulating diffuse, texture and texture
// factor; no texture, or a 2D A8R8G8B8 / X8R8G8B8 one with any filters, mip levels and
// addressing (WRAP and CLAMP many lanes at once, the mirror and border modes one
// lane at a time through the sampler); the alpha test; depth on D24 (S8 or X8) or D16
// without stencil, on a depth surface at least the size of the target; no blending,
// SRCALPHA / INVSRCALPHA or ONE / ONE; a 32-bit target, every channel written.
// Every lane takes the general path's operations in its order, so the bytes written are the
// same as the general path's (the pixel tests compare both, and both widths).
//
// The draw's description is read only: a thread may run the routines on its own tiles with
// the description of the draw shared. Ownership: raw pointers to the draw's surfaces.
#pragma once

#include <d3d9.h>

#include <cstddef>

#include "platform/d3d9/Blend.h"
#include "platform/d3d9/PixelJit.h"
#include "platform/d3d9/RasterSetup.h"
#include "platform/d3d9/Sampler.h"

namespace platform {
namespace d3d9 {

struct PixelQuad;

// The draw's state, resolved once per draw, that every pixel path reads. The target, its
// pitch, the depth surface, the texture factor and the alpha reference (JitDrawData) are
// read by the general path, the compiled routines and the direct kernels alike; the rest
// by the direct kernels; the depth surface only by routines that test depth.
struct DrawState : JitDrawData {
  bool opaqueTarget = false;  // X8R8G8B8: the destination's alpha reads 1
  double depthMax = 0;        // 2^bits - 1
  bool zWrite = false;
  DWORD zFunc = D3DCMP_LESSEQUAL;
  DWORD colorOp = D3DTOP_MODULATE, colorArg1 = D3DTA_TEXTURE, colorArg2 = D3DTA_CURRENT;
  DWORD alphaOp = D3DTOP_SELECTARG1, alphaArg1 = D3DTA_TEXTURE, alphaArg2 = D3DTA_CURRENT;
  bool alphaTest = false;
  DWORD alphaFunc = D3DCMP_ALWAYS;
  DirectTexture texture;
};

// The kinds a routine is specialised for.
enum DirectDepth { kDirectNoDepth, kDirectD24, kDirectD16, kDirectDepthKinds };
enum DirectBlend { kDirectNoBlend, kDirectSrcAlpha, kDirectAdd, kDirectBlendKinds };

// The kernel for a draw's blending (`blend`: D3DRS_ALPHABLENDENABLE), kDirectBlendKinds when
// none has it: the kernels blend every channel alike, s * sa + d * (1 - sa) or s + d, which
// is BlendChannel of those forms (a factor of one multiplies exactly).
inline DirectBlend DirectBlendOf(bool blend, const BlendForm& color, const BlendForm& alpha) {
  if (!blend) return kDirectNoBlend;
  if (color != alpha) return kDirectBlendKinds;
  if (color == BlendFormOf(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, false)) return kDirectSrcAlpha;
  if (color == BlendFormOf(D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, false)) return kDirectAdd;
  return kDirectBlendKinds;
}
enum DirectSampling { kDirectNoTexture, kDirectFlat, kDirectMipMapped, kDirectSamplingKinds };

struct DirectRoutines {
  // The triangle's pixels within its box (clipped to the target, the tile); `planes` are z,
  // rhw, the four diffuse components and, when sampling, texture coordinates u and v.
  void (*triangle)(const DrawState& draw, const TriangleSetup& t, const Plane* planes);
  // One quad with PixelQuad::lanes and z filled; `mask` the lanes to write (inside the target).
  void (*quad)(const DrawState& draw, const PixelQuad& q, unsigned mask);
};

// True when the eight-lane routines run here: the processor has AVX2 and the "d3d9:simd"
// injection does not ask for "sse2" (tests compare both widths).
bool DirectWideLanes();
// The routines for the kinds; `wide` for eight lanes (only where DirectWideLanes()).
DirectRoutines ChooseDirectRoutines(DirectDepth depth, DirectBlend blend, DirectSampling sampling, bool wide);
// The direct path's texture reads on their own, for tests: one quad (u[0..3], v[0..3]) or,
// `wide`, two (u[0..7]); rgba[channel][lane].
void DirectSampleQuads(const DirectTexture& texture, bool wide, const float* u, const float* v, float (*rgba)[8]);

}  // namespace d3d9
}  // namespace platform
