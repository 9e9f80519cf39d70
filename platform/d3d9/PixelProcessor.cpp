/*
 * Resolves the device's states once per draw, then turns 2x2 quads of interpolated varyings into
 * pixels of the target. Setup has to run before Shade: it fills the members and m_draw, which the
 * paths share, and ends by choosing a compiled routine, the direct kernels or the general path.
 * Shade clips the quad's lane mask and hands the quad on. On the general path that mask shrinks
 * through the depth and stencil test, the shader and the alpha test, in an order m_early decides,
 * and Write stores the lanes left.
 */
#include "platform/d3d9/PixelProcessor.h"

#include <cmath>
#include <cstring>
#include <string>

#include "platform/common/Hooks.h"
#include "platform/d3d9/Comparison.h"
#include "platform/d3d9/Simd.h"
#include "platform/d3d9/Surface.h"

namespace platform {
namespace d3d9 {

namespace {

inline float Sat(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }  // NaN -> 0

// `max` is all ones over the stencil's bits, so masking with it wraps: INCR of 0xFF gives 0x100 &
// 0xFF = 0, and DECR of 0 gives 0xFF. The caller applies the write mask.
inline uint32_t StencilOp(DWORD op, uint32_t s, uint32_t ref, uint32_t max) {
  switch (op) {
    case D3DSTENCILOP_ZERO: return 0;
    case D3DSTENCILOP_REPLACE: return ref & max;
    case D3DSTENCILOP_INCRSAT: return s < max ? s + 1 : max;
    case D3DSTENCILOP_DECRSAT: return s > 0 ? s - 1 : 0;
    case D3DSTENCILOP_INVERT: return ~s & max;
    case D3DSTENCILOP_INCR: return (s + 1) & max;
    case D3DSTENCILOP_DECR: return (s - 1) & max;
    default: return s;  // KEEP
  }
}

// memcpy lets the word be read from a byte pointer without breaking the aliasing or alignment
// rules.
inline uint32_t Load32(const BYTE* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(BYTE* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The product is taken in double because a float's 24-bit significand cannot hold 2^24 - 1 plus a
// half. With 16 bits, z = 0.5 gives 32767.5 + 0.5 = 32768; z = 1 stays at 65535, as the cast
// truncates.
inline uint32_t Quantize(float z, unsigned bits) {
  z = Sat(z);
  const double max = double((uint64_t(1) << bits) - 1);
  return static_cast<uint32_t>(double(z) * max + 0.5);
}

// The word holds ARGB from the top byte down, the output is in RGBA order: 0x80FF0000 becomes {1,
// 0, 0, 128/255}.
void Unpack(D3DCOLOR c, float* o) {
  o[0] = float((c >> 16) & 0xFF) / 255.0f;
  o[1] = float((c >> 8) & 0xFF) / 255.0f;
  o[2] = float(c & 0xFF) / 255.0f;
  o[3] = float(c >> 24) / 255.0f;
}

// Bytes to 0..1 as Unpack divides them.
struct ByteScale {
  float value[256];
  ByteScale() {
    for (int i = 0; i < 256; ++i) value[i] = float(i) / 255.0f;
  }
};
const ByteScale kByteScale;

// Rounds to nearest by adding a half and truncating: 0.5 gives 127.5 + 0.5 = 128, and 1 gives
// 255.5, cut to 255.
inline uint32_t ToByte(float x) { return static_cast<uint32_t>(Sat(x) * 255.0f + 0.5f); }

// The sources of one stage for one lane, each pointing at four floats in RGBA order. They are
// borrowed, and current and temp point at the live registers, so a stage must finish reading
// before it stores its result.
struct StageInputs {
  const float* diffuse;
  const float* specular;
  const float* current;
  const float* temp;
  const float* texture;
  const float* tfactor;
  const float* constant;
};

inline void Arg(DWORD arg, const StageInputs& in, bool alpha, float* o) {
  const float* src;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: src = in.diffuse; break;
    case D3DTA_CURRENT: src = in.current; break;
    case D3DTA_TEXTURE: src = in.texture; break;
    case D3DTA_TFACTOR: src = in.tfactor; break;
    case D3DTA_SPECULAR: src = in.specular; break;
    case D3DTA_TEMP: src = in.temp; break;
    case D3DTA_CONSTANT: src = in.constant; break;
    default: src = in.current; break;
  }
  // Replication comes before the complement, so an alpha of 0.25 with both modifiers gives 0.75 in
  // the colour channels. Alpha arguments skip it because only o[3] is read from them.
  if ((arg & D3DTA_ALPHAREPLICATE) && !alpha) o[0] = o[1] = o[2] = src[3];
  else o[0] = src[0], o[1] = src[1], o[2] = src[2];
  o[3] = src[3];
  if (arg & D3DTA_COMPLEMENT)
    for (int c = 0; c < 4; ++c) o[c] = 1.0f - o[c];
}

// Channels [from, to) of one stage operation.
void Operate(DWORD op, const float* a0, const float* a1, const float* a2, const StageInputs& in, int from, int to,
             float* r) {
  // Colour runs as channels 0 to 3 and alpha as 3 to 4, so the two can use different operations.
  // The operations that mix alpha into colour fall back to the product of the alphas on channel 3.
  for (int c = from; c < to; ++c) {
    float v;
    switch (op) {
      case D3DTOP_SELECTARG1: v = a1[c]; break;
      case D3DTOP_SELECTARG2: v = a2[c]; break;
      case D3DTOP_MODULATE: v = a1[c] * a2[c]; break;
      case D3DTOP_MODULATE2X: v = 2.0f * a1[c] * a2[c]; break;
      case D3DTOP_MODULATE4X: v = 4.0f * a1[c] * a2[c]; break;
      case D3DTOP_ADD: v = a1[c] + a2[c]; break;
      case D3DTOP_ADDSIGNED: v = a1[c] + a2[c] - 0.5f; break;
      case D3DTOP_ADDSIGNED2X: v = 2.0f * (a1[c] + a2[c] - 0.5f); break;
      case D3DTOP_SUBTRACT: v = a1[c] - a2[c]; break;
      case D3DTOP_ADDSMOOTH: v = a1[c] + a2[c] - a1[c] * a2[c]; break;
      case D3DTOP_BLENDDIFFUSEALPHA: v = a1[c] * in.diffuse[3] + a2[c] * (1.0f - in.diffuse[3]); break;
      case D3DTOP_BLENDTEXTUREALPHA: v = a1[c] * in.texture[3] + a2[c] * (1.0f - in.texture[3]); break;
      case D3DTOP_BLENDFACTORALPHA: v = a1[c] * in.tfactor[3] + a2[c] * (1.0f - in.tfactor[3]); break;
      case D3DTOP_BLENDTEXTUREALPHAPM: v = a1[c] + a2[c] * (1.0f - in.texture[3]); break;
      case D3DTOP_BLENDCURRENTALPHA: v = a1[c] * in.current[3] + a2[c] * (1.0f - in.current[3]); break;
      case D3DTOP_MODULATEALPHA_ADDCOLOR: v = c == 3 ? a1[3] * a2[3] : a1[c] + a1[3] * a2[c]; break;
      case D3DTOP_MODULATECOLOR_ADDALPHA: v = c == 3 ? a1[3] * a2[3] : a1[c] * a2[c] + a1[3]; break;
      case D3DTOP_MODULATEINVALPHA_ADDCOLOR: v = c == 3 ? a1[3] * a2[3] : (1.0f - a1[3]) * a2[c] + a1[c]; break;
      case D3DTOP_MODULATEINVCOLOR_ADDALPHA: v = c == 3 ? a1[3] * a2[3] : (1.0f - a1[c]) * a2[c] + a1[3]; break;
      case D3DTOP_MULTIPLYADD: v = a0[c] + a1[c] * a2[c]; break;
      case D3DTOP_LERP: v = a0[c] * a1[c] + (1.0f - a0[c]) * a2[c]; break;
      case D3DTOP_DOTPRODUCT3: {
        // The sum does not depend on c, so each channel gets the same value: both arguments at (1,
        // 0.5, 0.5) give 4 * 0.25 = 1.
        v = 4.0f * ((a1[0] - 0.5f) * (a2[0] - 0.5f) + (a1[1] - 0.5f) * (a2[1] - 0.5f) +
                    (a1[2] - 0.5f) * (a2[2] - 0.5f));
        break;
      }
      default: v = a1[c]; break;  // PREMODULATE and the bump ops pass the first argument
    }
    // Saturating here bounds what the next stage reads: MODULATE2X of 0.75 and 0.75 is 1.125 and
    // is passed on as 1.
    r[c] = Sat(v);
  }
}

}  // namespace

// Keeps pointers to `s` and the shader, so both must outlive the draw's shading. The order
// matters: samplers are bound before the stages ask IsBound, the stages are decoded before the
// live groups are derived from them, and ChoosePath comes last because it reads all of these.
void PixelProcessor::Setup(const DeviceState& s, const CompiledShader* shader, const VertexProcessor& vp) {
  m_state = &s;
  // A shader that is not valid counts as none, and the fixed-function stages then run.
  m_shader = shader && shader->IsValid() ? shader : nullptr;
  const DWORD* rs = s.renderStates;
  m_target = s.renderTargets[0];
  // With no render target the size stays zero, and Shade then clears every lane.
  m_width = m_height = 0;
  if (m_target) {
    m_draw.bits = m_target->RasterBits();
    m_draw.pitch = m_target->Pitch();
    m_targetFormat = m_target->Format();
    m_target32 = m_targetFormat == D3DFMT_A8R8G8B8 || m_targetFormat == D3DFMT_X8R8G8B8;
    m_width = int(m_target->Width());
    m_height = int(m_target->Height());
    const FormatInfo* info = FindFormat(m_targetFormat);
    if (!info || info->depth || info->compressed) m_target = nullptr;
  }
  CDirect3DSurface9* depth = s.depthStencil;
  // m_draw lives on between draws; a null pointer here is how DepthStencil and the path choice
  // know that there is no depth surface.
  m_draw.depthBits = nullptr;
  m_zTest = m_zWrite = m_stencil = false;
  if (depth && depth->Info().depth) {
    m_draw.depthBits = depth->RasterBits();
    m_draw.depthPitch = depth->Pitch();
    m_depthFormat = depth->Format();
    m_draw.depthWidth = int(depth->Width());
    m_draw.depthHeight = int(depth->Height());
    m_depthBitsCount = depth->Info().depthBits;
    m_zTest = rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    // Depth is written only while the depth test is enabled, whatever ZWRITEENABLE says.
    m_zWrite = m_zTest && rs[D3DRS_ZWRITEENABLE] != 0;
    m_stencil = rs[D3DRS_STENCILENABLE] != 0 && depth->Info().stencilBits > 0;
  }
  m_zFunc = rs[D3DRS_ZFUNC];
  m_twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
  m_side[0] = {rs[D3DRS_STENCILFUNC], rs[D3DRS_STENCILFAIL], rs[D3DRS_STENCILZFAIL], rs[D3DRS_STENCILPASS]};
  m_side[1] = {rs[D3DRS_CCW_STENCILFUNC], rs[D3DRS_CCW_STENCILFAIL], rs[D3DRS_CCW_STENCILZFAIL],
               rs[D3DRS_CCW_STENCILPASS]};
  m_draw.stencilRef = rs[D3DRS_STENCILREF];
  m_draw.stencilMask = rs[D3DRS_STENCILMASK];
  m_draw.stencilWriteMask = rs[D3DRS_STENCILWRITEMASK];
  m_alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
  m_alphaFunc = rs[D3DRS_ALPHAFUNC];
  // The reference is a byte because it is compared with the alpha after ToByte.
  m_draw.alphaRef = rs[D3DRS_ALPHAREF] & 0xFF;
  m_blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
  // Without separate alpha blending, alpha is blended by the colour's states.
  const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
  m_blendColor = BlendFormOf(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], rs[D3DRS_BLENDOP], false);
  m_blendAlpha = separate ? BlendFormOf(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA], rs[D3DRS_BLENDOPALPHA], true)
                          : BlendFormOf(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], rs[D3DRS_BLENDOP], true);
  Unpack(rs[D3DRS_BLENDFACTOR], m_draw.blendFactor);
  m_writeMask = rs[D3DRS_COLORWRITEENABLE] & 0xF;
  Unpack(rs[D3DRS_TEXTUREFACTOR], m_draw.tfactor);
  // Depth and stencil may be tested before shading only when nothing later can drop a pixel or
  // change its depth; otherwise a discarded pixel would already have left its depth and stencil
  // behind.
  m_early = !m_alphaTest && !(m_shader && (m_shader->UsesTexKill() || m_shader->WritesDepth()));

  for (unsigned i = 0; i < kPixelSamplers; ++i) {
    // A shader names its samplers by bit; the fixed-function path may use one per stage. The
    // others are given null in place of the texture the device has set there.
    const bool used = m_shader ? (m_shader->SamplersUsed() >> i) & 1 : i < kMaxTextureStages;
    if (used) m_samplers.Stage(int(i)).Bind(s.textures[i], s.samplerStates[i]);
    else m_samplers.Stage(int(i)).Bind(nullptr, s.samplerStates[i]);
  }
  m_params.constants = s.psConstantsF;
  m_params.constantCount = kPixelShaderConstantsF;
  m_params.projectedStages = 0;
  for (unsigned i = 0; i < kMaxTextureStages; ++i) {
    const DWORD* st = s.stageStates[i];
    const DWORD keys[6] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10,
                           D3DTSS_BUMPENVMAT11, D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET};
    // The states hold the bits of a float in a DWORD, so they are copied and not converted:
    // 0x3F800000 is 1.0.
    for (int k = 0; k < 6; ++k) std::memcpy(&m_params.bumpEnv[i][k], &st[keys[k]], 4);
    if (st[D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED) m_params.projectedStages |= 1u << i;
  }

  m_stageCount = 0;
  m_specularAdd = rs[D3DRS_SPECULARENABLE] != 0;
  if (!m_shader) {
    for (unsigned i = 0; i < kMaxTextureStages; ++i) {
      const DWORD* st = s.stageStates[i];
      // The first stage with a disabled colour operation ends the chain, and later stages are
      // ignored even if enabled. If it is stage 0, the count stays 0 and FixedStages passes the
      // diffuse colour through.
      if (st[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
      JitStage& g = m_stages[m_stageCount++];
      g.colorOp = st[D3DTSS_COLOROP];
      g.colorArg[0] = st[D3DTSS_COLORARG0];
      g.colorArg[1] = st[D3DTSS_COLORARG1];
      g.colorArg[2] = st[D3DTSS_COLORARG2];
      g.alphaOp = st[D3DTSS_ALPHAOP];
      g.alphaArg[0] = st[D3DTSS_ALPHAARG0];
      g.alphaArg[1] = st[D3DTSS_ALPHAARG1];
      g.alphaArg[2] = st[D3DTSS_ALPHAARG2];
      g.result = st[D3DTSS_RESULTARG];
      Unpack(st[D3DTSS_CONSTANT], m_draw.stageConstant[i]);
      g.sample = false;
      // An argument naming the texture marks the stage even when its operation does not read that
      // argument; the alpha arguments count only while the alpha operation is enabled.
      for (int k = 0; k < 3; ++k) {
        if ((g.colorArg[k] & D3DTA_SELECTMASK) == D3DTA_TEXTURE) g.sample = true;
        if (g.alphaOp != D3DTOP_DISABLE && (g.alphaArg[k] & D3DTA_SELECTMASK) == D3DTA_TEXTURE) g.sample = true;
      }
      // An unbound texture is not sampled; FixedStages reads it as 1 in each channel.
      g.sample = g.sample && m_samplers.Stage(int(i)).IsBound();
      const DWORD count = st[D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF;
      // Holds a component index plus one, so that 0 can mean no division: a count of 3 divides by
      // the third coordinate, and a count outside 1 to 4 falls back to the fourth.
      g.projectDivide = (vp.ProjectedSets() >> i) & 1 ? (count >= 1 && count <= 4 ? count : 4) : 0;
    }
  }
  // Bit 0 is the diffuse colour, bit 1 the specular one and bit 2 + i texture set i: two sets give
  // (1 << 4) - 1 = 0xF.
  m_liveGroups = (1u << (2 + vp.TexSets())) - 1;
  if (!m_shader) {
    // The stages read the diffuse colour, the specular one where the specular add or an
    // argument names it, and the coordinates of the stages that sample: the quad walk
    // interpolates no other set.
    unsigned read = 1;
    if (m_specularAdd) read |= 2;
    for (int i = 0; i < m_stageCount; ++i) {
      const JitStage& g = m_stages[i];
      for (int k = 0; k < 3; ++k)
        if ((g.colorArg[k] & D3DTA_SELECTMASK) == D3DTA_SPECULAR || (g.alphaArg[k] & D3DTA_SELECTMASK) == D3DTA_SPECULAR)
          read |= 2;
      if (g.sample) read |= 4u << i;
    }
    // An intersection, because a stage may ask for a set that the vertices do not supply.
    m_liveGroups &= read;
  }
  ChoosePath();
}

// A compiled routine, where there is one, draws: on the direct kernels' own states its span
// routines draw 2.1-2.7x as fast (bench/passes, one thread). The direct kernels serve the
// draws of their states given none: builds without LLVM, MV_D3D9_JIT=0, and a state whose
// routine is still being compiled (the same bytes as the general path, sooner). The general
// path draws the rest.
void PixelProcessor::ChoosePath() {
  // The routine is looked for first because ChooseDirectPath clears m_liveGroups, which describes
  // the varyings for the other paths.
  m_directPath = false;
  ChooseRoutine();
  if (m_jit.quad) return;
  ChooseDirectPath();
  // Tests read back which path drew a state while the code generator was on.
  if (m_directPath && PixelJitEnabled()) detail::Record("d3d9:path", "direct, no routine yet");
}

// True when a bound texture reads the very memory that is the colour target or the depth surface
// of the draw.
bool PixelProcessor::SamplesItsTargets() const {
  for (unsigned i = 0; i < kPixelSamplers; ++i) {
    const TextureSampler& t = m_samplers.Stage(int(i));
    if (t.IsBound() && ((m_target && t.Reads(m_draw.bits)) || (m_draw.depthBits && t.Reads(m_draw.depthBits))))
      return true;
  }
  return false;
}

void PixelProcessor::ChooseRoutine() {
  // Replacing the whole entry drops the pointers together with the hold that kept them valid.
  m_jit = JitPixelEntry();
  m_jitWrites = m_jitDepth = false;
  if (!m_target || !PixelJitEnabled()) return;
  JitOutput out;
  // The routine tests depth and stencil itself on the formats it takes; on the others the
  // general path does, before the routine (which then writes) or after it (and writes).
  const bool depthWork = m_draw.depthBits && (m_zTest || m_stencil);
  const JitDepthFormat depthFormat = depthWork ? JitDepthFormatOf(m_depthFormat) : kJitNoDepth;
  // On a depth format the routine does not take, it may write only if DepthStencil can run before
  // it. D24X4S4 with an alpha test is such a refusal: the test has to follow the shader, so the
  // routine returns colours and Shade finishes the pixels.
  out.write = m_target32 && (!depthWork || depthFormat != kJitNoDepth || m_early);
  if (out.write && depthFormat != kJitNoDepth) {
    JitDepthState& d = out.depth;
    d.format = depthFormat;
    d.early = m_early;
    d.zTest = m_zTest, d.zWrite = m_zWrite, d.zFunc = m_zFunc;
    d.stencil = m_stencil, d.twoSided = m_twoSided;
    for (int i = 0; i < 2; ++i) d.side[i] = {m_side[i].func, m_side[i].fail, m_side[i].zfail, m_side[i].pass};
  }
  if (out.write) {
    out.opaque = m_targetFormat == D3DFMT_X8R8G8B8;
    out.blend = m_blend;
    // The forms are left at their defaults while blending is off, so draws that differ only in
    // unused blend states describe the same output. The alpha function below is treated alike.
    if (m_blend) out.color = m_blendColor, out.alpha = m_blendAlpha;
    out.writeMask = m_writeMask;
    out.alphaFunc = m_alphaTest ? m_alphaFunc : DWORD(D3DCMP_ALWAYS);
  }
  // The span form runs the whole pixel path, depth and stencil included.
  const JitSpans spans = !out.write || (depthWork && depthFormat == kJitNoDepth) ? kJitNoSpans
                         : m_askEvery                                        ? kJitSpansAlways
                                                                             : kJitSpansOnceDrawn;
  if (m_shader)
    m_jit = FindPixelRoutines(*m_shader, m_samplers, m_params, out, spans, m_jitTextures);
  else
    m_jit = FindFixedRoutines(m_stages, m_stageCount, m_specularAdd, m_samplers, out, spans, m_jitTextures);
  // Shade relies on these two: m_jitWrites ends its work after the call, and m_jitDepth keeps it
  // from testing depth a second time. Both are false without a quad routine.
  m_jitWrites = m_jit.quad && out.write;
  m_jitDepth = m_jitWrites && depthFormat != kJitNoDepth;
}

// Each early return leaves the draw to the general path. m_liveGroups and m_draw are changed only
// after the last refusal, so a refused draw keeps the values Setup gave them.
void PixelProcessor::ChooseDirectPath() {
  m_directPath = false;
  std::string mode;
  if (detail::Lookup("d3d9:pixels", &mode) && mode == "generic") return;  // tests compare both paths
#if !MV_D3D9_SSE2
  return;
#endif
  if (m_shader || !m_target || !m_target32 || m_stageCount != 1 || m_specularAdd || m_writeMask != 0xF) return;
  const JitStage& g = m_stages[0];
  auto simpleOp = [](DWORD op) {
    return op == D3DTOP_SELECTARG1 || op == D3DTOP_SELECTARG2 || op == D3DTOP_MODULATE;
  };
  // The whole word is compared, so an argument carrying the complement or alpha-replicate modifier
  // is refused.
  auto simpleArg = [](DWORD a) {
    return a == D3DTA_DIFFUSE || a == D3DTA_CURRENT || a == D3DTA_TEXTURE || a == D3DTA_TFACTOR;
  };
  // Only the arguments that the operation reads are checked: SELECTARG1 passes whatever args[2]
  // holds.
  auto argsOk = [&](DWORD op, const DWORD* args) {
    if (!simpleOp(op)) return false;
    if (op != D3DTOP_SELECTARG2 && !simpleArg(args[1])) return false;
    if (op != D3DTOP_SELECTARG1 && !simpleArg(args[2])) return false;
    return true;
  };
  if (!argsOk(g.colorOp, g.colorArg)) return;
  if (g.alphaOp != D3DTOP_DISABLE && !argsOk(g.alphaOp, g.alphaArg)) return;
  // A result sent to the temporary register would leave the current colour as it was, and
  // projected coordinates need a division per pixel; the general path handles both.
  if (g.result == D3DTA_TEMP || g.projectDivide) return;
  if (g.sample && !m_samplers.Stage(0).Direct2D32()) return;
  m_directSample = g.sample;
  m_directFlat = g.sample && m_samplers.Stage(0).LodFree();
  const DirectBlend blend = DirectBlendOf(m_blend, m_blendColor, m_blendAlpha);
  // This value means that no kernel fits, and it lies one past the end of the routine table, so it
  // must not reach ChooseDirectRoutines.
  if (blend == kDirectBlendKinds) return;
  m_directDepth = kDirectNoDepth;
  if (m_draw.depthBits && (m_zTest || m_stencil)) {
    // The routines test every lane inside the target against the depth surface.
    if (m_stencil || m_draw.depthWidth < m_width || m_draw.depthHeight < m_height) return;
    if (m_depthFormat == D3DFMT_D24S8 || m_depthFormat == D3DFMT_D24X8) m_directDepth = kDirectD24;
    else if (m_depthFormat == D3DFMT_D16 || m_depthFormat == D3DFMT_D16_LOCKABLE) m_directDepth = kDirectD16;
    else return;
  }
  // The kernels take their varyings as lanes, so no group is marked live. The list follows the
  // order of the planes after z and rhw: four diffuse components, then u and v when sampling.
  m_liveGroups = 0;
  m_laneVaryingCount = 0;
  for (int c = 0; c < 4; ++c) m_laneVaryings[m_laneVaryingCount++] = kVaryColor0 + c;
  if (m_directSample) {
    m_laneVaryings[m_laneVaryingCount++] = kVaryTex0;
    m_laneVaryings[m_laneVaryingCount++] = kVaryTex0 + 1;
  }
  DrawState& d = m_draw;
  d.opaqueTarget = m_targetFormat == D3DFMT_X8R8G8B8;
  // The shift is done in 64 bits so that a 32-bit depth would not overflow it; 24 bits give
  // 16777215.
  d.depthMax = double((uint64_t(1) << m_depthBitsCount) - 1);
  d.zWrite = m_zWrite;
  d.zFunc = m_zFunc;
  d.colorOp = g.colorOp, d.colorArg1 = g.colorArg[1], d.colorArg2 = g.colorArg[2];
  d.alphaOp = g.alphaOp, d.alphaArg1 = g.alphaArg[1], d.alphaArg2 = g.alphaArg[2];
  d.alphaTest = m_alphaTest;
  d.alphaFunc = m_alphaFunc;
  if (m_directSample) m_samplers.Stage(0).Describe(&d.texture);
  const DirectSampling sampling = !m_directSample ? kDirectNoTexture : m_directFlat ? kDirectFlat : kDirectMipMapped;
  m_directKernels = ChooseDirectRoutines(m_directDepth, blend, sampling, DirectWideLanes());
  m_directPath = true;
}

// Returns the lanes that pass and updates the surface on the way, so it must run at most once per
// quad: a second run would apply the stencil operation again.
unsigned PixelProcessor::DepthStencil(const PixelQuad& q, unsigned mask, const float* z) {
  if (!m_draw.depthBits || (!m_zTest && !m_stencil)) return mask;
  const StencilSide& side = m_side[m_twoSided && q.ccw ? 1 : 0];
  const bool d24 = m_depthFormat == D3DFMT_D24S8 || m_depthFormat == D3DFMT_D24X8;
  const bool d16 = m_depthFormat == D3DFMT_D16 || m_depthFormat == D3DFMT_D16_LOCKABLE;
  // The largest stencil value of the format. The final 1 suits the single bit of D15S1; on formats
  // without stencil m_stencil is off and the value has no effect.
  const uint32_t smax = m_depthFormat == D3DFMT_D24S8 ? 0xFF : m_depthFormat == D3DFMT_D24X4S4 ? 0xF : 1;
  for (int l = 0; l < 4; ++l) {
    if (!(mask & (1u << l))) continue;
    // Bit 0 of the lane number steps right and bit 1 steps down, so lane 3 is (x + 1, y + 1).
    const int x = q.x + (l & 1), y = q.y + (l >> 1);
    // A lane beyond the depth surface keeps its mask bit: it passes untested. Negative positions
    // cannot occur here, as Shade has cleared those lanes.
    if (x >= m_draw.depthWidth || y >= m_draw.depthHeight) continue;
    BYTE* p = m_draw.depthBits + size_t(y) * size_t(m_draw.depthPitch) + size_t(x) * (d16 ? 2 : 4);
    uint32_t stored, stencil = 0;
    if (d24) {
      const uint32_t v = Load32(p);
      // Depth fills the upper 24 bits and stencil the low byte: 0xFFFFFF80 is depth 0xFFFFFF with
      // stencil 0x80.
      stored = v >> 8;
      stencil = v & 0xFF;
    } else if (d16) {
      uint16_t v;
      std::memcpy(&v, p, 2);
      stored = v;
    } else {
      float dz;
      DWORD ds;
      DecodeDepthStencil(m_depthFormat, p, &dz, &ds);
      // Other formats are decoded to a float and brought to 24 bits, the same scale zq gets below,
      // so both sides compare as integers.
      stored = Quantize(dz, 24);
      stencil = ds;
    }
    const uint32_t zq = Quantize(z[l], d24 || d16 ? m_depthBitsCount : 24);
    bool pass = true;
    DWORD op = D3DSTENCILOP_KEEP;
    const uint32_t compareMask = m_draw.stencilMask & smax;
    // The stencil test goes first, and its failure skips the depth test. The reference is the left
    // operand, as the new depth is in the test below: LESS passes when the reference is less than
    // the stored stencil.
    if (m_stencil && !Compare(side.func, m_draw.stencilRef & compareMask, stencil & compareMask)) {
      pass = false;
      op = side.fail;
    } else if (m_zTest && !Compare(m_zFunc, zq, stored)) {
      pass = false;
      op = side.zfail;
    } else {
      op = side.pass;
    }
    bool writeStencil = false;
    uint32_t newStencil = stencil;
    if (m_stencil) {
      const uint32_t wm = m_draw.stencilWriteMask & smax;
      // Bits outside the write mask keep their old value: INCR on 0x1F gives 0x20, and a write
      // mask of 0x0F then leaves 0x10.
      newStencil = (stencil & ~wm) | (StencilOp(op, stencil, m_draw.stencilRef, smax) & wm);
      writeStencil = newStencil != stencil;
    }
    // A failing lane can still have to store a stencil value, so the lane is skipped only when
    // neither part changes.
    const bool writeDepth = pass && m_zWrite;
    if (!pass) mask &= ~(1u << l);
    if (!writeDepth && !writeStencil) continue;
    if (d24) {
      const uint32_t v = Load32(p);
      // Depth and stencil share the word, so the part that is not written is taken from memory; on
      // D24X8 the unused byte is preserved.
      Store32(p, ((writeDepth ? zq : v >> 8) << 8) | (m_depthFormat == D3DFMT_D24S8 ? newStencil : (v & 0xFF)));
    } else if (d16) {
      const uint16_t v = static_cast<uint16_t>(zq);
      std::memcpy(p, &v, 2);
    } else {
      EncodeDepthStencil(m_depthFormat, Sat(z[l]), newStencil, writeDepth, writeStencil, p);
    }
  }
  return mask;
}

// Runs the stages on the four lanes whatever the mask says. The current register starts as the
// diffuse colour and the temporary one as zero.
void PixelProcessor::FixedStages(const PixelQuad& q, float (*color)[4]) {
  float current[4][4], temp[4][4] = {}, tex[4][4];
  for (int l = 0; l < 4; ++l) std::memcpy(current[l], q.v[l] + kVaryColor0, 16);
  for (int i = 0; i < m_stageCount; ++i) {
    const JitStage& g = m_stages[i];
    if (g.sample) {
      float coords[4][4];
      for (int l = 0; l < 4; ++l) {
        const float* t = q.v[l] + kVaryTex0 + 4 * i;
        std::memcpy(coords[l], t, 16);
        if (g.projectDivide) {
          const float w = t[g.projectDivide - 1];
          // A zero divisor gives zero coordinates instead of infinities. Dividing (2, 4, 0, 4) by
          // its fourth component gives u = 0.5 and v = 1.
          const float r = w != 0.0f ? 1.0f / w : 0.0f;
          for (int c = 0; c < 3; ++c) coords[l][c] *= r;
        }
      }
      // The lanes are sampled together because the level of detail comes from the differences
      // between neighbours in the quad.
      m_samplers.Stage(i).Sample4(4, true, coords, nullptr, tex);
    } else {
      for (int l = 0; l < 4; ++l) tex[l][0] = tex[l][1] = tex[l][2] = tex[l][3] = 1.0f;
    }
    for (int l = 0; l < 4; ++l) {
      const StageInputs in{q.v[l] + kVaryColor0, q.v[l] + kVaryColor1, current[l], temp[l], tex[l], m_draw.tfactor,
                           m_draw.stageConstant[i]};
      float a0[4], a1[4], a2[4], r[4];
      Arg(g.colorArg[0], in, false, a0);
      Arg(g.colorArg[1], in, false, a1);
      Arg(g.colorArg[2], in, false, a2);
      Operate(g.colorOp, a0, a1, a2, in, 0, 3, r);
      // The dot product also fills alpha, and the stage's alpha operation is then not evaluated.
      // With a disabled alpha operation the current alpha is carried over.
      if (g.colorOp == D3DTOP_DOTPRODUCT3) {
        r[3] = r[0];
      } else if (g.alphaOp == D3DTOP_DISABLE) {
        r[3] = current[l][3];
      } else {
        Arg(g.alphaArg[0], in, true, a0);
        Arg(g.alphaArg[1], in, true, a1);
        Arg(g.alphaArg[2], in, true, a2);
        Operate(g.alphaOp, a0, a1, a2, in, 3, 4, r);
      }
      if (g.colorOp == D3DTOP_DOTPRODUCT3) r[1] = r[2] = r[0];
      // Stored only now because `in` points into these registers, and the alpha half above still
      // had to read the values from before the stage.
      std::memcpy(g.result == D3DTA_TEMP ? temp[l] : current[l], r, 16);
    }
  }
  for (int l = 0; l < 4; ++l) {
    std::memcpy(color[l], current[l], 16);
    // Specular is added after the last stage and to the colour channels only; alpha stays as the
    // stages left it.
    if (m_specularAdd)
      for (int c = 0; c < 3; ++c) color[l][c] = Sat(color[l][c] + q.v[l][kVaryColor1 + c]);
  }
}

// Runs the shader on whole quads, masked lanes included. Colours are clamped on the way in and
// out, while texture coordinates pass unclamped. A killed pixel only loses its bit in `mask`.
void PixelProcessor::ShaderStages(PixelQuad& q, float (*color)[4], unsigned* mask, float* z) {
  ShaderPixelInput in[4];
  ShaderPixelOutput out[4];
  for (int l = 0; l < 4; ++l) {
    for (int c = 0; c < 4; ++c) {
      in[l].color[0][c] = Sat(q.v[l][kVaryColor0 + c]);
      in[l].color[1][c] = Sat(q.v[l][kVaryColor1 + c]);
    }
    std::memcpy(in[l].texCoord, q.v[l] + kVaryTex0, sizeof in[l].texCoord);
    in[l].depth = z[l];
  }
  m_shader->RunPixels(in, 4, true, m_params, &m_samplers, out);
  for (int l = 0; l < 4; ++l) {
    for (int c = 0; c < 4; ++c) color[l][c] = Sat(out[l].color[0][c]);
    if (out[l].killed) *mask &= ~(1u << l);
    // Replaces the interpolated depth for the test in Shade; m_early is false for such shaders, so
    // that test comes after this.
    if (m_shader->WritesDepth()) z[l] = out[l].depth;
  }
}

void PixelProcessor::Write(const PixelQuad& q, unsigned mask, float (*color)[4]) {
  for (int l = 0; l < 4; ++l) {
    if (!(mask & (1u << l))) continue;
    const int x = q.x + (l & 1), y = q.y + (l >> 1);
    BYTE* p = m_draw.bits + size_t(y) * size_t(m_draw.pitch);
    float s[4] = {Sat(color[l][0]), Sat(color[l][1]), Sat(color[l][2]), Sat(color[l][3])};
    float d[4] = {0, 0, 0, 1};
    uint32_t old = 0;
    // The old pixel is fetched only when blending or a masked channel needs it.
    const bool needDest = m_blend || m_writeMask != 0xF;
    if (needDest) {
      if (m_target32) {
        old = Load32(p + size_t(x) * 4);
        Unpack(old, d);
        // This format stores no alpha, so destination-alpha factors must see 1 and not the unused
        // byte.
        if (m_targetFormat == D3DFMT_X8R8G8B8) d[3] = 1.0f;
      } else {
        Color4 c{0, 0, 0, 1};
        DecodePixel(m_targetFormat, p + size_t(x) * m_target->Info().bytes, &c);
        d[0] = c.r, d[1] = c.g, d[2] = c.b, d[3] = c.a;
      }
    }
    float r[4];
    if (m_blend) {
      for (int c = 0; c < 3; ++c) r[c] = BlendChannel(m_blendColor, c, s, d, m_draw.blendFactor);
      r[3] = BlendChannel(m_blendAlpha, 3, s, d, m_draw.blendFactor);
    } else {
      std::memcpy(r, s, 16);
    }
    // A masked channel takes the destination's value and is written back with the rest. On 32-bit
    // targets the byte survives the trip, since b / 255 * 255 + 0.5 truncates to b again.
    for (int c = 0; c < 4; ++c)
      if (!(m_writeMask & (c == 3 ? 8u : 1u << c))) r[c] = d[c];
    if (m_target32) {
      uint32_t v = (ToByte(r[3]) << 24) | (ToByte(r[0]) << 16) | (ToByte(r[1]) << 8) | ToByte(r[2]);
      Store32(p + size_t(x) * 4, v);
    } else {
      EncodePixel(m_targetFormat, Color4{Sat(r[0]), Sat(r[1]), Sat(r[2]), Sat(r[3])},
                  p + size_t(x) * m_target->Info().bytes);
    }
  }
}

void PixelProcessor::Shade(PixelQuad& q) {
  unsigned mask = q.mask;
  // The quick test spares quads wholly inside the target the lane loop. On a target 5 wide, a quad
  // at x = 4 loses lanes 1 and 3, which lie at x = 5.
  if (q.x < 0 || q.y < 0 || q.x + 1 >= m_width || q.y + 1 >= m_height) {
    for (int l = 0; l < 4; ++l)
      if (q.x + (l & 1) >= m_width || q.y + (l >> 1) >= m_height || q.x + (l & 1) < 0 || q.y + (l >> 1) < 0)
        mask &= ~(1u << l);
    if (!mask) return;
  }
  // The kernel does the remaining work itself, depth and alpha tests included, so nothing below
  // may run after it.
  if (m_directPath) {
    m_directKernels.quad(m_draw, q, mask);
    return;
  }
  float z[4];
  std::memcpy(z, q.z, sizeof z);
  // Skipped when the routine tests depth itself. A quad that fails altogether returns before any
  // shading is paid for.
  if (m_early && !m_jitDepth && m_draw.depthBits && (m_zTest || m_stencil)) {
    mask = DepthStencil(q, mask, z);
    if (!mask) return;
  }
  float color[4][4];
  if (m_jit.quad) {
    // A routine that does not write leaves its colours and depths in `color` and `z` for the steps
    // below, and its returned mask already excludes the lanes that texkill dropped.
    mask = m_jit.quad(&q, m_shader ? &m_params : nullptr, &m_samplers, m_jitTextures, &m_draw, mask, color, z);
    if (m_jitWrites) return;
  } else if (m_shader) ShaderStages(q, color, &mask, z);
  else FixedStages(q, color);
  if (m_alphaTest) {
    // The comparison is between bytes: an alpha of 0.5 becomes 128 and passes GREATEREQUAL with a
    // reference of 128.
    for (int l = 0; l < 4; ++l)
      if ((mask & (1u << l)) && !Compare(m_alphaFunc, ToByte(color[l][3]), m_draw.alphaRef)) mask &= ~(1u << l);
  }
  // Runs after the alpha test so that dropped lanes touch neither depth nor stencil; an early draw
  // has already been through it.
  if (!m_early) mask = DepthStencil(q, mask, z);
  if (!mask) return;
  Write(q, mask, color);
}

}  // namespace d3d9
}  // namespace platform
