// Pixel shaders compiled to native code (jit/PixelShaderJit.cpp, through LLVM's JIT): a
// ps_1_1..ps_1_4 or ps_2_0 program (or the fixed-function texture stages, as
// PixelProcessor's general path runs them), with the sampler states of the draw, becomes one
// routine that shades a 2x2 quad in vector registers (one register per component, a lane
// per pixel) and computes exactly what the interpreter and SamplerSet compute, byte for
// byte: the same float operations in the same order, no contraction into fused multiply-add.
// A draw whose routine runs the whole pixel path (it writes the target, with any depth and
// stencil work) also gets a span routine: one call shades a row pair's run of quads,
// interpolating their varyings from the triangle's planes itself, one to eight quads a step
// by the host's registers (jit/HostVectors.h: a register holds one quad without AVX2, two
// with it, four with AVX-512) and the number of texture reads.
//
// Sampling of 2D A8R8G8B8 / X8R8G8B8 textures is generated inline (jit/PixelSampleJit.h) for
// every filter, mip filter and addressing mode (the level of detail taken from the quad's
// derivatives as TextureSampler computes it); other formats and cube textures call
// TextureSampler::Sample4 from the routine. Routines are cached for the process by
// everything that changes their code (the program, its def constants, the sampler keys,
// the projected stages); constants, bump matrices, texture addresses stay
// data, so new values never recompile. A state's first draw queues its compile on one of
// the generator's compiling threads and is drawn meanwhile by the direct kernels where they
// serve the state, else by the interpreter (same bytes), so nothing waits on LLVM; routines
// may run on any thread, and stay as long as something holds them (JitKeep.h: the cache
// gives back its least recently used ones past its bound).
//
// Switch: MV_D3D9_JIT=0 in the environment (or a build without LLVM) leaves every draw to
// the direct kernels and the interpreter, which stays the reference; MV_D3D9_JIT=wait has
// every draw wait for its routine (test runs of the compiled code). Tests inject "d3d9:jit"
// with the same words ("off" for 0).
#pragma once

#include <d3d9types.h>
#include <windef.h>

#include "platform/d3d9/Blend.h"
#include "platform/d3d9/JitKeep.h"
#include "platform/d3d9/Limits.h"

namespace platform {
namespace d3d9 {

struct PixelQuad;
struct ShaderPixelParams;
class CompiledShader;
class SamplerSet;

constexpr unsigned kJitMipLevels = 16;

// An inline-sampled texture as the routine reads it: its levels, and the sampler states
// that stay data (the level range, the bias, the border colour).
struct JitTexture {
  struct Level {
    const BYTE* bits = nullptr;
    long long pitch = 0;
    float width = 0, height = 0;
    int widthMinus1 = 0, heightMinus1 = 0;  // the clamp bounds and the wrap masks
  };
  Level level[kJitMipLevels];
  float border[4] = {};
  uint32_t borderWord = 0;  // the border colour as the linear filter reads it
  float lodBias = 0;
  int base = 0, last = 0;  // D3DSAMP_MAXMIPLEVEL's level and the smallest one
};

// The depth formats a routine tests and writes itself (jit/DepthStencilJit.h); the others
// stay with PixelProcessor::DepthStencil.
enum JitDepthFormat : unsigned char { kJitNoDepth, kJitD24S8, kJitD24X8, kJitD16, kJitD32 };
inline JitDepthFormat JitDepthFormatOf(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_D24S8: return kJitD24S8;
    case D3DFMT_D24X8: return kJitD24X8;
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE: return kJitD16;
    case D3DFMT_D32: return kJitD32;
    default: return kJitNoDepth;
  }
}

// The depth and stencil work of a writing routine, as it changes code: `format` kJitNoDepth
// when the draw has none (or the caller does it). `early`: before the shader (nothing can
// discard a pixel afterwards), else after the alpha test. Functions and ops are D3DCMP_* and
// D3DSTENCILOP_*; side 1 is the counter-clockwise side of two-sided stencil. The surface,
// the reference value and the masks are data (JitDrawData).
struct JitDepthState {
  JitDepthFormat format = kJitNoDepth;
  bool early = false, zTest = false, zWrite = false, stencil = false, twoSided = false;
  DWORD zFunc = 0;
  struct Side {
    DWORD func = 0, fail = 0, zfail = 0, pass = 0;
  } side[2];
};

// What follows the shader in a routine: with `write`, the alpha test, the depth and stencil
// work `depth` holds (the caller does it otherwise), blending, the colour write mask and the
// write of an A8R8G8B8 / X8R8G8B8 target; otherwise nothing (the caller goes on with the
// colours). Blending as Blend.h decodes the render states.
struct JitOutput {
  bool write = false;
  bool opaque = false;  // X8R8G8B8: the destination's alpha reads 1
  bool blend = false;
  BlendForm color, alpha;  // the colour channels' blend and alpha's
  DWORD writeMask = 0xF;
  DWORD alphaFunc = 8;  // D3DCMP_ALWAYS: no alpha test
  JitDepthState depth;
  // The span form (JitSpanRoutine): the routine walks a run of quads itself, interpolating
  // their varyings; only with `write` (and any depth or stencil work in `depth`).
  bool span = false;
};

// The draw's values a routine reads as data: the target of a writing routine, and the
// colours of the fixed-function stages.
struct JitDrawData {
  BYTE* bits = nullptr;
  long long pitch = 0;
  float blendFactor[4] = {};
  unsigned alphaRef = 0;
  float tfactor[4] = {};
  float stageConstant[kMaxTextureStages][4] = {};
  // The depth surface of a routine with depth work; lanes outside its size pass untouched.
  BYTE* depthBits = nullptr;
  long long depthPitch = 0;
  int depthWidth = 0, depthHeight = 0;
  unsigned stencilRef = 0, stencilMask = 0, stencilWriteMask = 0;
};

// A fixed-function texture stage as it changes a routine's code (PixelProcessor's form).
struct JitStage {
  DWORD colorOp, colorArg[3], alphaOp, alphaArg[3], result;
  bool sample;             // the stage samples a bound texture
  unsigned projectDivide;  // component index + 1 to divide the coordinates by, or 0
};

// Shades the quad's lanes in `mask` (`z`: the interpolated depths on entry): a routine
// without `write` writes the four colours (saturated, as the reference's ShaderStages gives
// them); for shaders writing depth, the four depths; returns the lanes of `mask` that
// texkill, the alpha test and the routine's depth and stencil test kept (a writing routine
// has written them).
// Fixed-function routines take no ShaderPixelParams (null) and write no depth.
typedef unsigned (*JitPixelRoutine)(const PixelQuad* quad, const ShaderPixelParams* params, SamplerSet* samplers,
                                    const JitTexture* textures, const JitDrawData* target, unsigned mask,
                                    float (*color)[4], float* z);

// A run of quads on one row pair for a span routine: quad i has lane 0 at (x + 2 i, y) and
// covers masks[i]. Each quad is interpolated as the quad walk does it (lane l at
// fx = (float(x) - x0) + (l & 1), fy likewise; a plane reads (base + gx * fx) + gy * fy,
// times w = rhw != 0 ? 1 / rhw : 0 unless unitW), clipped to the target as
// PixelProcessor::Shade clips, shaded and written.
struct JitSpan {
  const float* planes = nullptr;  // the triangle's planes (base, gx, gy): z, rhw, the live varyings
  const int* slots = nullptr;     // per varying: its plane, or -1 (it reads 0)
  const unsigned char* masks = nullptr;
  float x0 = 0, y0 = 0;  // the planes' origin
  int x = 0, y = 0, count = 0;
  int width = 0, height = 0;  // the target
  int unitW = 0;              // rhw is 1 everywhere: no perspective division
  int ccw = 0;                // counter-clockwise on screen (two-sided stencil)
};

typedef void (*JitSpanRoutine)(const JitSpan* span, const ShaderPixelParams* params, SamplerSet* samplers,
                               const JitTexture* textures, const JitDrawData* target);

// True when this build has the code generator and the environment has not switched it off.
bool PixelJitEnabled();

// A draw state's routines under one hold: the quad form and the span form (either null
// while it is being compiled, or when the state uses something the generator does not
// compile: the interpreter then draws it). `keep` holds both as long as it lives.
struct JitPixelEntry {
  JitPixelRoutine quad = nullptr;
  JitSpanRoutine span = nullptr;
  JitKeep keep;
};

// Which span form a find looks for (only with `output.write`): none, the span form once the
// quad form draws (so a new state's quad form compiles first), or both at once (tests that
// ask for every routine).
enum JitSpans { kJitNoSpans, kJitSpansOnceDrawn, kJitSpansAlways };

// The routines for `shader` with the samplers as bound for the draw. Fills
// textures[0..kPixelSamplers) with the data of the inline-sampled stages.
JitPixelEntry FindPixelRoutines(const CompiledShader& shader, const SamplerSet& samplers,
                                const ShaderPixelParams& params, const JitOutput& output, JitSpans spans,
                                JitTexture* textures);

// The same for the fixed-function stages of a draw without a pixel shader (`specularAdd`:
// D3DRS_SPECULARENABLE).
JitPixelEntry FindFixedRoutines(const JitStage* stages, int count, bool specularAdd, const SamplerSet& samplers,
                                const JitOutput& output, JitSpans spans, JitTexture* textures);

// Returns once every queued compile has finished.
void PixelJitWait();

// Routines compiled so far in this process, and the processor seconds their compiles took.
// `calledStages`: bound texture stages of the draws given a routine that the routine samples
// through TextureSampler::Sample4 rather than inline. `spanDraws`: draws given a span routine.
struct PixelJitStats {
  unsigned routines = 0, refused = 0;
  double compileSeconds = 0;
  unsigned long long calledStages = 0, spanDraws = 0;
};
PixelJitStats PixelJitStatistics();

}  // namespace d3d9
}  // namespace platform
