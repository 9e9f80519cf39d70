// Pixel processing of the software device, one 2x2 quad at a time: the fixed-function
// texture stages (every D3DTOP but the bump-mapping ones, D3DTA_* arguments with
// COMPLEMENT and ALPHAREPLICATE, TFACTOR, per-stage CONSTANT, CURRENT or TEMP results,
// projected coordinates, specular add) or a ps_1_x / ps_2_0 shader through the interpreter;
// alpha test; stencil (every op, two-sided) and depth test and write on D16, D24S8, D24X8
// (and the other depth formats through Formats); blending with every D3DBLEND and
// D3DBLENDOP, separate alpha blending, the colour write mask; colour targets of any format
// Formats encodes (A8R8G8B8 and X8R8G8B8 written directly).
//
// The usual state combinations (PixelDirect.h: one fixed-function stage selecting or
// modulating texture, diffuse and texture factor; a 2D A8R8G8B8 or X8R8G8B8 texture with any
// filters and mip levels; a 32-bit target; no blending, SRCALPHA / INVSRCALPHA or ONE / ONE;
// depth on D24 or D16 without stencil) take a direct path chosen once per draw that computes
// the same values as the general one; its routines walk whole triangles (DirectTriangle).
// Where the code generator is on (PixelJit.h), its routines take every state they compile
// instead, those included, once compiled (ChoosePath: the one place a draw's path is chosen).
//
// Depth and stencil run before shading when nothing can discard a pixel afterwards (no
// alpha test, no texkill, no shader depth). Pixels outside a target or a depth surface of
// another size are left alone (the depth test passes there). Never fails; non-finite
// colours write 0. Ownership: raw pointers into the device's state and surfaces for the
// duration of a draw. Threads: one thread at a time per object; the rasteriser's
// worker threads each shade with a copy made for the draw (the copies write other pixels).
#pragma once

#include "platform/d3d9/Blend.h"
#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/PixelDirect.h"
#include "platform/d3d9/PixelJit.h"
#include "platform/d3d9/Sampler.h"
#include "platform/d3d9/ShaderInterpreter.h"
#include "platform/d3d9/VertexProcessor.h"

namespace platform {
namespace d3d9 {

class CDirect3DSurface9;

struct PixelQuad {
  int x, y;                    // pixel of lane 0; lanes (x, y), (x+1, y), (x, y+1), (x+1, y+1)
  unsigned mask;               // covered lanes
  bool ccw;                    // counter-clockwise on screen (two-sided stencil)
  float z[4];
  float v[4][kMaxVaryings];    // perspective-corrected varyings
  // The direct path's copy: varying k of the four lanes (only the ones it reads).
  alignas(16) float lanes[kMaxVaryings][4];
};

class PixelProcessor {
 public:
  // Becomes a copy of `other` with samplers of its own: the direct path reads its texture
  // through this processor's sampler (and its block cache), not the other's, so copies can
  // draw on other threads while the original is set up for the next draw.
  void CopyFrom(const PixelProcessor& other) {
    *this = other;
    m_draw.texture.sampler = &m_samplers.Stage(0);
  }
  // Once per draw. `varyings` tells how many floats of PixelQuad::v are live.
  void Setup(const DeviceState& state, const CompiledShader* shader, const VertexProcessor& vertices);
  // Prepare mode's setups: a state's run routine is asked for together with its quad
  // routine, not only once that one is compiled, so one pass over a demo asks for both.
  void AskForEveryRoutine(bool on) { m_askEvery = on; }
  // False when there is nothing to draw into (no target).
  bool Ready() const { return m_target != nullptr; }
  int TargetWidth() const { return m_width; }
  int TargetHeight() const { return m_height; }
  const void* TargetBits() const { return m_draw.bits; }
  const void* DepthBits() const { return m_draw.depthBits; }
  // Shader constants from `constants` (kPixelShaderConstantsF of them) in place of the
  // device state's, which the device may set anew before a pending flush is drawn.
  void UseConstants(const float (*constants)[4]) { m_params.constants = constants; }
  void Shade(PixelQuad& q);
  // Groups of four varyings (bit 0 diffuse, bit 1 specular, bit 2 + n coordinate set n) the
  // draw reads in PixelQuad::v, and whether lanes outside the coverage mask are read at all
  // (derivatives). The direct path (Direct()) reads PixelQuad::lanes instead: the varyings in
  // LaneVaryings(), and z only when ReadsDepth().
  unsigned LiveGroups() const { return m_liveGroups; }
  int LaneVaryings(const int** list) const {
    *list = m_laneVaryings;
    return m_laneVaryingCount;
  }
  // Leading varyings (PixelQuad::v indices) any pixel reads.
  int ReadVaryings() const { return m_directPath ? (m_directSample ? kVaryTex0 + 2 : kVaryColor0 + 4) : kMaxVaryings; }
  bool ReadsDepth() const { return !m_directPath || m_directDepth != 0; }
  // A bound texture is the colour target or the depth surface of the draw.
  bool SamplesItsTargets() const;
  // Asks the cache for the colour and depth bytes of pixels x0..x1 on row y (clipped): small
  // triangles scattered over the target otherwise wait on memory for every pixel.
  void Prefetch(int x0, int x1, int y) const {
    if (y < 0 || y >= m_height || x1 < 0 || x0 >= m_width) return;
    x0 = x0 < 0 ? 0 : x0;
    x1 = x1 >= m_width ? m_width - 1 : x1;
    const BYTE* row = m_draw.bits + size_t(y) * size_t(m_draw.pitch);
    __builtin_prefetch(row + size_t(x0) * 4, 1);
    __builtin_prefetch(row + size_t(x1) * 4, 1);
    if (m_draw.depthBits && y < m_draw.depthHeight && x1 < m_draw.depthWidth) {
      const BYTE* depth = m_draw.depthBits + size_t(y) * size_t(m_draw.depthPitch);
      __builtin_prefetch(depth + size_t(x0) * 4, 1);
      __builtin_prefetch(depth + size_t(x1) * 4, 1);
    }
  }
  // Derivatives read lanes outside the coverage mask: the general path and a mip-mapped sample.
  bool ReadsUncoveredLanes() const { return !m_directPath || (m_directSample && !m_directFlat); }
  // The draw takes the direct path: DirectTriangle() draws its triangles (z, rhw and the
  // LaneVaryings() planes), Shade() its other quads.
  bool Direct() const { return m_directPath; }
  void DirectTriangle(const TriangleSetup& t, const Plane* planes) const { m_directKernels.triangle(m_draw, t, planes); }
  // The draw has a span routine (PixelJit.h): ShadeSpan() shades, clips and writes a run of
  // quads as Shade() would each of them; null while it compiles, or where the routine cannot
  // run the whole pixel path (other targets, depth formats the routines do not take).
  bool ShadesSpans() const { return m_jit.span != nullptr; }
  void ShadeSpan(const JitSpan& span) {
    m_jit.span(&span, m_shader ? &m_params : nullptr, &m_samplers, m_jitTextures, &m_draw);
  }

 private:
  unsigned DepthStencil(const PixelQuad& q, unsigned mask, const float* z);
  void FixedStages(const PixelQuad& q, float (*color)[4]);
  void ShaderStages(PixelQuad& q, float (*color)[4], unsigned* mask, float* z);
  void Write(const PixelQuad& q, unsigned mask, float (*color)[4]);
  void ChoosePath();
  void ChooseDirectPath();
  void ChooseRoutine();

  const DeviceState* m_state = nullptr;
  const CompiledShader* m_shader = nullptr;
  SamplerSet m_samplers;
  JitStage m_stages[kMaxTextureStages];  // their constants: m_draw.stageConstant
  int m_stageCount = 0;
  bool m_specularAdd = false;
  ShaderPixelParams m_params;
  // The draw's values every path reads (the target's bits and pitch, the depth surface, the
  // texture factor, the stages' constants, the blend factor, the alpha and stencil
  // references and masks), held once: the general path reads them here, the direct kernels
  // and the compiled routines are handed this.
  DrawState m_draw;

  CDirect3DSurface9* m_target = nullptr;
  D3DFORMAT m_targetFormat = D3DFMT_UNKNOWN;
  bool m_target32 = false;
  int m_width = 0, m_height = 0;

  D3DFORMAT m_depthFormat = D3DFMT_UNKNOWN;
  unsigned m_depthBitsCount = 0;
  bool m_zTest = false, m_zWrite = false, m_stencil = false, m_twoSided = false, m_early = true;
  DWORD m_zFunc = D3DCMP_LESSEQUAL;
  struct StencilSide {
    DWORD func, fail, zfail, pass;
  } m_side[2];

  bool m_alphaTest = false;
  DWORD m_alphaFunc = D3DCMP_ALWAYS;
  bool m_blend = false;
  BlendForm m_blendColor, m_blendAlpha;  // BlendFormOf the render states
  DWORD m_writeMask = 0xF;

  unsigned m_liveGroups = 0;
  int m_laneVaryings[6] = {};
  int m_laneVaryingCount = 0;
  bool m_directPath = false;
  DirectDepth m_directDepth = kDirectNoDepth;
  bool m_directSample = false;
  bool m_directFlat = false;  // the sample ignores the level of detail
  DirectRoutines m_directKernels = {};
  // The shader compiled for this draw's sampler states (PixelJit.h), its quad form null: the
  // interpreter. The copies of a queued draw hold the routines as long as they do.
  JitPixelEntry m_jit;
  bool m_askEvery = false;
  bool m_jitWrites = false;  // the routine also tests alpha, blends and writes
  bool m_jitDepth = false;   // and tests depth and stencil
  JitTexture m_jitTextures[kPixelSamplers];
};

}  // namespace d3d9
}  // namespace platform
