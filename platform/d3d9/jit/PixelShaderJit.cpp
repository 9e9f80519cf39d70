// The pixel shader code generator (PixelJit.h): the program's ops lowered by ShaderLowering
// over four lanes, a pixel of the quad per lane (a span routine: over 4 to 32 lanes, one to
// eight quads, in a loop over the run), in one straight block, so LLVM keeps the
// registers in vector registers and drops what the outputs never read; texture ops, the
// fixed-function stages, the alpha test, blending and the target write are lowered here.
#include "platform/d3d9/PixelJit.h"

#include <llvm/IR/IntrinsicsX86.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/Host.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/Hooks.h"
#include "platform/d3d9/PixelProcessor.h"
#include "platform/d3d9/Sampler.h"
#include "platform/d3d9/ShaderInterpreter.h"
#include "platform/d3d9/ShaderInterpreterInternal.h"
#include "platform/d3d9/jit/DepthStencilJit.h"
#include "platform/d3d9/jit/JitEngine.h"
#include "platform/d3d9/jit/ShaderLowering.h"
#include "platform/d3d9/jit/VectorLevel.h"

namespace platform {
namespace d3d9 {

namespace {

// Lanes of a routine's vectors at most (a span routine's eight quads).
constexpr unsigned kMaxLanes = 32;

// The host's vectors, read once: the lanes of one register of 32-bit values (16 with AVX-512,
// whose 32 registers of 512 bits LLVM then works in; 8 with AVX2; else 4) and the 16-bit
// lanes of its widest rounding high multiply (pmulhrsw; 0 without SSSE3).
struct HostVectors {
  unsigned registerLanes = 4, highRoundingWords = 0;
};
const HostVectors& Host() {
  // The level MV_D3D9_VECTORS may lower (VectorLevel.h).
  static const HostVectors host = {ChosenVectors().registerLanes, ChosenVectors().highRoundingWords};
  return host;
}

// Whether bilinear filters lerp by plain multiplies even where the host has the rounding
// high multiply: tests inject "d3d9:lerp" = "plain" for the form of hosts without SSSE3.
bool PlainLerp() {
  std::string lerp;
  return detail::Lookup("d3d9:lerp", &lerp) && lerp == "plain";
}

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
int ReadWeight(const StageKey& stage) { return stage.mip == kMipPoint || stage.mip == kMipLinear ? 3 : 1; }

// The draw's state a routine is compiled for, beside the program.
struct DrawKey {
  unsigned constantCount = 0;  // caller constants c0.. read; the rest read 0
  unsigned projected = 0;      // ShaderPixelParams::projectedStages
  StageKey stages[kPixelSamplers];
  JitOutput output;
  unsigned lanes = 4;  // a span routine's: 4, 8, 16 or 32 (one to eight quads a step)
  bool split = false;      // a span routine of whole steps and a narrow one for the rest
  bool plainLerp = false;  // bilinear filters without the rounding high multiply (PlainLerp)
  // Without a shader: the fixed-function stages.
  int fixedStages = 0;
  JitStage fixed[kMaxTextureStages] = {};
  bool specularAdd = false;
};

// A span routine's lanes. A step is one long chain of dependent work (coordinates, reads,
// filter, output), longer than the processor's window of instructions in flight: vectors
// wider than a register are chains side by side that it overlaps, as long as their values
// fit the registers. As measured, side by side: four registers a step for a routine of one
// texture read (at most eight quads), two for two; one for more reads, whose wider steps
// move hundreds of values through the stack and ran 5-15% slower on AVX2 (at 16 lanes) and
// up to 37% slower on AVX-512 (at 32), and for a depth or stencil test. A read whose level is
// chosen per quad counts as three (ReadWeight). One quad a step without AVX2. A routine of
// more than one register a step leaves the quads after a run's whole steps to a narrow one
// (BuildSplitSpan); one of a register handles its last step's empty lanes itself, which
// costs less than a second routine's compile. Tests inject "d3d9:lanes" = "4" for the narrow
// form and "8" for an AVX2 host's widths.
void SpanLanes(int reads, const JitOutput& output, DrawKey* draw) {
  std::string injected;
  unsigned reg = Host().registerLanes;
  if (reg > 4 && detail::Lookup("d3d9:lanes", &injected) && (injected == "4" || injected == "8"))
    reg = unsigned(std::stoi(injected));
  draw->lanes = reg == 4 || output.depth.format != kJitNoDepth || reads > 2
                    ? reg
                    : std::min(kMaxLanes, reads <= 1 ? 4 * reg : 2 * reg);
  draw->split = draw->lanes > reg;
}

static_assert(kJitMipLevels == kMaxMipLevels, "a routine's texture holds every level a sampler does");

StageKey KeyOf(const TextureSampler& s, JitTexture* data) {
  StageKey k;
  if (!s.Direct2D32()) return k;
  DirectTexture d;
  s.Describe(&d);
  k.kind = kSampleInline;
  k.opaque = d.opaque;
  if (d.lodFree) {
    k.mip = kMipBase;
    k.magLinear = k.minLinear = d.flatLinear;
  } else {
    k.magLinear = d.magLinear;
    k.minLinear = d.minLinear;
    k.mip = d.mip == D3DTEXF_NONE || d.base == d.levels - 1 ? kMipSingle
            : d.mip == D3DTEXF_LINEAR                       ? kMipLinear
                                                            : kMipPoint;
  }
  // Unknown modes wrap, as the sampler's addressing does.
  auto mode = [](DWORD m) {
    return m == D3DTADDRESS_MIRROR || m == D3DTADDRESS_CLAMP || m == D3DTADDRESS_BORDER ||
                   m == D3DTADDRESS_MIRRORONCE
               ? m
               : DWORD(D3DTADDRESS_WRAP);
  };
  k.addressU = mode(d.addressU);
  k.addressV = mode(d.addressV);
  k.pow2U = k.pow2V = true;
  k.pairU = k.addressU == D3DTADDRESS_CLAMP;
  for (int l = d.base; l < d.levels; ++l) {
    const DirectTexture::Level& lv = d.level[l];
    k.pairU = k.pairU && lv.width >= 2;
    k.pow2U = k.pow2U && lv.maskX >= 0;
    k.pow2V = k.pow2V && lv.maskY >= 0;
    JitTexture::Level& to = data->level[l];
    to.bits = lv.bits;
    to.pitch = lv.pitch;
    to.width = float(lv.width);
    to.height = float(lv.height);
    to.widthMinus1 = lv.width - 1;
    to.heightMinus1 = lv.height - 1;
  }
  std::memcpy(data->border, s.Border(), sizeof data->border);
  data->borderWord = s.BorderWord();
  data->lodBias = d.lodBias;
  data->base = d.base;
  data->last = d.levels - 1;
  return k;
}

// Called by routines for the stages they do not sample inline.
void SampleReference(SamplerSet* samplers, int stage, const float (*coords)[4], const float* bias,
                     float (*rgba)[4]) {
  samplers->Stage(stage).Sample4(4, true, coords, bias, rgba);
}

// Everything that changes a routine's code.
std::string RoutineKey(const CompiledShader& shader, const DrawKey& draw) {
  std::string key;
  PutKey(&key, shader.Profile());
  PutKey(&key, shader.WritesDepth());
  PutKey(&key, draw.constantCount);
  PutKey(&key, draw.projected);
  for (const StageKey& s : draw.stages) {
    key += char(s.kind);
    key += char(s.mip);
    key += char(s.opaque | s.magLinear << 1 | s.minLinear << 2 | s.pow2U << 3 | s.pow2V << 4 | s.pairU << 5);
    key += char(s.addressU);
    key += char(s.addressV);
  }
  PutKey(&key, draw.fixedStages), PutKey(&key, draw.specularAdd);
  for (int i = 0; i < draw.fixedStages; ++i) {
    const JitStage& g = draw.fixed[i];
    PutKey(&key, g.colorOp), PutKey(&key, g.colorArg), PutKey(&key, g.alphaOp), PutKey(&key, g.alphaArg);
    PutKey(&key, g.result), PutKey(&key, g.sample), PutKey(&key, g.projectDivide);
  }
  const JitOutput& o = draw.output;
  PutKey(&key, o.write), PutKey(&key, o.opaque), PutKey(&key, o.blend), PutKey(&key, o.srcBlend);
  PutKey(&key, o.dstBlend), PutKey(&key, o.blendOp), PutKey(&key, o.srcBlendAlpha), PutKey(&key, o.dstBlendAlpha);
  PutKey(&key, o.blendOpAlpha), PutKey(&key, o.writeMask), PutKey(&key, o.alphaFunc), PutKey(&key, o.span);
  PutKey(&key, draw.lanes), PutKey(&key, draw.split), PutKey(&key, draw.plainLerp);
  const JitDepthState& d = o.depth;
  PutKey(&key, d.format), PutKey(&key, d.early), PutKey(&key, d.zTest), PutKey(&key, d.zWrite);
  PutKey(&key, d.stencil), PutKey(&key, d.twoSided), PutKey(&key, d.zFunc);
  for (const JitDepthState::Side& side : d.side)
    PutKey(&key, side.func), PutKey(&key, side.fail), PutKey(&key, side.zfail), PutKey(&key, side.pass);
  PutProgramKey(&key, shader);
  return key;
}

class Generator : ShaderLowering {
 public:
  // `wholeSteps`: a span routine called only on runs of whole steps (BuildSplitSpan's wide one).
  Generator(llvm::LLVMContext& ctx, llvm::Module& module, const CompiledShader& shader, const DrawKey& draw,
            bool wholeSteps = false)
      : ShaderLowering(ctx, draw.output.span ? draw.lanes : 4),
        m_wholeSteps(wholeSteps),
        m_module(module),
        m_shader(shader),
        m_draw(draw),
        m_stages(draw.stages),
        m_output(draw.output),
        m_constantCount(draw.constantCount),
        m_projected(draw.projected) {}

  // Builds the routine `name`; false when the program holds something not compiled.
  bool Build(const std::string& name) {
    const WORD profile = m_shader.Profile();
    m_ps13 = (profile & (kProfilePS11 | kProfilePS12 | kProfilePS13)) != 0;
    m_ps20 = profile == kProfilePS20;
    if (m_shader.IsValid())
      for (const ShaderInterpreterOp& op : m_shader.Ops())
        if (!Supported(op)) return false;

    if (m_output.span) {
      BuildSpan(name);
    } else {
      m_fn = BeginRoutine(m_module, name, m_i32, {m_i8p, m_i8p, m_i8p, m_i8p, m_i8p, m_i32, m_i8p, m_i8p});
      auto arg = m_fn->arg_begin();
      m_quad = &*arg++;
      m_params = &*arg++;
      m_samplers = &*arg++;
      m_textures = &*arg++;
      m_target = &*arg++;
      llvm::Value* maskIn = &*arg++;
      llvm::Value* colorOut = &*arg++;
      llvm::Value* zOut = &*arg++;
      m_laneX = m_b.CreateAdd(SplatValue(LoadAs(m_i32, m_quad, offsetof(PixelQuad, x))), LaneInts(LaneDx));
      m_laneY = m_b.CreateAdd(SplatValue(LoadAs(m_i32, m_quad, offsetof(PixelQuad, y))), LaneInts(LaneDy));
      // Lanes of the mask, as a vector of flags.
      llvm::Value* lanes = m_b.CreateICmpNE(m_b.CreateAnd(SplatValue(maskIn), Lanes()), SplatI(0));
      m_z = zOut;
      if (m_output.depth.format != kJitNoDepth && m_output.depth.early) {
        lanes = DepthStencil(lanes, LoadZ());
        // A quad the test rejects whole is not shaded.
        llvm::BasicBlock* shade = llvm::BasicBlock::Create(m_ctx, "shade", m_fn);
        llvm::BasicBlock* none = llvm::BasicBlock::Create(m_ctx, "none", m_fn);
        m_b.CreateCondBr(m_b.CreateOrReduce(lanes), shade, none);
        m_b.SetInsertPoint(none);
        m_b.CreateRet(m_b.getInt32(0));
        m_b.SetInsertPoint(shade);
      }
      const Vec4 color = Colours();
      // A writing routine's caller reads no colours.
      for (int c = 0; c < 4 && !m_output.write; ++c)
        for (int l = 0; l < 4; ++l)
          m_b.CreateStore(m_b.CreateExtractElement(color.c[c], uint64_t(l)), FloatPtr(colorOut, (l * 4 + c) * 4));
      if (m_shader.IsValid() && m_shader.WritesDepth()) {
        llvm::Value* z = Reg(kSlotODepth, 0);
        for (int l = 0; l < 4; ++l) m_b.CreateStore(m_b.CreateExtractElement(z, uint64_t(l)), FloatPtr(zOut, l * 4));
      }
      llvm::Value* bits = m_b.CreateBitCast(Keep(lanes, color), m_b.getIntNTy(4));
      m_b.CreateRet(m_b.CreateZExt(bits, m_i32));
    }
    return !llvm::verifyFunction(*m_fn, &llvm::errs());
  }

 private:
  // The shader or the stages: the saturated colour (m_killed: the lanes texkill drops).
  Vec4 Colours() {
    m_killed = llvm::Constant::getNullValue(Flags());
    const Vec4 color = m_draw.fixedStages || !m_shader.IsValid() ? FixedStages() : Program();
    ReadPending();
    return color;
  }
  // The lanes of `lanes` kept: not killed, and (a writing routine) through the alpha test,
  // blended and written.
  llvm::Value* Keep(llvm::Value* lanes, const Vec4& color) {
    llvm::Value* keep = m_b.CreateAnd(lanes, m_b.CreateNot(m_killed));
    return m_output.write ? Write(keep, color) : keep;
  }

  // The span form (JitSpan): a loop over the run's quads, each interpolated from the planes
  // on the way, clipped to the target, shaded and written.
  void BuildSpan(const std::string& name) {
    m_fn = BeginRoutine(m_module, name, m_b.getVoidTy(), {m_i8p, m_i8p, m_i8p, m_i8p, m_i8p});
    auto arg = m_fn->arg_begin();
    llvm::Value* span = &*arg++;
    m_params = &*arg++;
    m_samplers = &*arg++;
    m_textures = &*arg++;
    m_target = &*arg++;
    m_planes = LoadAs(m_i8p, span, offsetof(JitSpan, planes));
    m_slots = LoadAs(m_i8p, span, offsetof(JitSpan, slots));
    llvm::Value* masks = LoadAs(m_i8p, span, offsetof(JitSpan, masks));
    llvm::Value* x0 = LoadFloat(span, offsetof(JitSpan, x0));
    llvm::Value* y0 = LoadFloat(span, offsetof(JitSpan, y0));
    llvm::Value* xStart = LoadAs(m_i32, span, offsetof(JitSpan, x));
    llvm::Value* count = LoadAs(m_i32, span, offsetof(JitSpan, count));
    llvm::Value* width = SplatValue(LoadAs(m_i32, span, offsetof(JitSpan, width)));
    llvm::Value* height = SplatValue(LoadAs(m_i32, span, offsetof(JitSpan, height)));
    m_unitW = m_b.CreateICmpNE(LoadAs(m_i32, span, offsetof(JitSpan, unitW)), m_b.getInt32(0));
    const int quads = int(m_lanes / 4);  // quads a step shades
    m_laneY = m_b.CreateAdd(SplatValue(LoadAs(m_i32, span, offsetof(JitSpan, y))), LaneInts(LaneDy));
    m_ly = Add(SplatValue(m_b.CreateFSub(m_b.CreateSIToFP(m_b.CreateExtractElement(m_laneY, uint64_t(0)), m_f32), y0)),
               LaneFloats(LaneDy));
    llvm::Value* rows = m_b.CreateAnd(m_b.CreateICmpSGE(m_laneY, SplatI(0)), m_b.CreateICmpSLT(m_laneY, height));
    const Plane3 rhw = PlaneAt(1);
    const bool depth = m_output.depth.format != kJitNoDepth;
    Plane3 zPlane{};
    if (depth) {
      zPlane = PlaneAt(0);
      m_spanQuad = m_b.CreateBitCast(Alloca(llvm::ArrayType::get(m_b.getInt8Ty(), sizeof(PixelQuad))), m_i8p);
      m_b.CreateStore(m_b.CreateICmpNE(LoadAs(m_i32, span, offsetof(JitSpan, ccw)), m_b.getInt32(0)),
                      m_b.CreateBitCast(BytePtr(m_spanQuad, offsetof(PixelQuad, ccw)), m_b.getInt1Ty()->getPointerTo()));
    }

    llvm::BasicBlock* entry = m_b.GetInsertBlock();
    llvm::BasicBlock* loop = llvm::BasicBlock::Create(m_ctx, "quad", m_fn);
    llvm::BasicBlock* body = llvm::BasicBlock::Create(m_ctx, "shade", m_fn);
    llvm::BasicBlock* next = llvm::BasicBlock::Create(m_ctx, "next", m_fn);
    llvm::BasicBlock* done = llvm::BasicBlock::Create(m_ctx, "done", m_fn);
    m_entryEnd = m_b.CreateCondBr(m_b.CreateICmpSGT(count, m_b.getInt32(0)), loop, done);

    m_b.SetInsertPoint(loop);
    llvm::PHINode* i = m_b.CreatePHI(m_i32, 2);
    i->addIncoming(m_b.getInt32(0), entry);
    // Lanes 4q..4q+3 hold quad i + q; a quad past the run's end is masked off (a routine of
    // whole steps has none: its quads' masks are read in one load).
    llvm::Value* maskLanes;
    llvm::Value* quadX = llvm::UndefValue::get(m_vi);
    for (int q = 0; q < quads; ++q) {
      llvm::Value* x = m_b.CreateAdd(xStart, m_b.CreateShl(m_b.CreateAdd(i, m_b.getInt32(uint32_t(q))), 1));
      for (int l = 0; l < 4; ++l) quadX = m_b.CreateInsertElement(quadX, x, uint64_t(4 * q + l));
    }
    if (m_wholeSteps) {
      auto* bytes = llvm::FixedVectorType::get(m_b.getInt8Ty(), unsigned(quads));
      llvm::Value* at = m_b.CreateGEP(m_b.getInt8Ty(), masks, m_b.CreateSExt(i, m_i64));
      llvm::LoadInst* m = m_b.CreateLoad(bytes, m_b.CreateBitCast(at, bytes->getPointerTo()));
      m->setAlignment(llvm::Align(1));
      std::vector<int> perLane;
      for (unsigned l = 0; l < m_lanes; ++l) perLane.push_back(int(l / 4));
      llvm::Value* byLane = m_b.CreateZExt(m_b.CreateShuffleVector(m, perLane), m_vi);
      maskLanes = m_b.CreateICmpNE(m_b.CreateAnd(byLane, LaneInts([](int l) { return 1 << (l & 3); })), SplatI(0));
    } else {
      llvm::Value* mask = m_b.getInt32(0);
      for (int q = 0; q < quads; ++q) {
        llvm::Value* at = m_b.CreateAdd(i, m_b.getInt32(uint32_t(q)));
        llvm::Value* inside = m_b.CreateICmpSLT(at, count);
        llvm::Value* m = m_b.CreateZExt(
            m_b.CreateLoad(m_b.getInt8Ty(),
                           m_b.CreateGEP(m_b.getInt8Ty(), masks, m_b.CreateSExt(Sel(inside, at, i), m_i64))),
            m_i32);
        mask = m_b.CreateOr(mask, m_b.CreateShl(Sel(inside, m, m_b.getInt32(0)), uint64_t(4 * q)));
      }
      maskLanes = m_b.CreateICmpNE(m_b.CreateAnd(SplatValue(mask), Lanes()), SplatI(0));
    }
    m_laneX = m_b.CreateAdd(quadX, LaneInts([](int l) { return l & 1; }));
    llvm::Value* cols = m_b.CreateAnd(m_b.CreateICmpSGE(m_laneX, SplatI(0)), m_b.CreateICmpSLT(m_laneX, width));
    llvm::Value* lanes = m_b.CreateAnd(maskLanes, m_b.CreateAnd(rows, cols));
    llvm::Value* any = m_b.CreateICmpNE(m_b.CreateBitCast(lanes, m_b.getIntNTy(m_lanes)), m_b.getIntN(m_lanes, 0));
    m_b.CreateCondBr(any, body, next);

    m_b.SetInsertPoint(body);
    ResetRegisters();
    PrefetchTarget();
    // Each quad's offset from the origin, then the lane's within the quad (as ShadeQuad).
    m_lx = Add(Sub(m_b.CreateSIToFP(quadX, m_vf), SplatValue(x0)), LaneFloats([](int l) { return l & 1; }));
    llvm::Value* r = Interpolate(rhw);
    m_w = Sel(m_b.CreateFCmpUNE(r, m_zero), Div(Splat(1.0f), r), m_zero);
    if (depth) {
      m_spanZ = Interpolate(zPlane);
      if (m_output.depth.early) {
        lanes = DepthStencil(lanes, m_spanZ);
        llvm::BasicBlock* shade = llvm::BasicBlock::Create(m_ctx, "shade", m_fn);
        m_b.CreateCondBr(m_b.CreateOrReduce(lanes), shade, next);
        m_b.SetInsertPoint(shade);
      }
    }
    Keep(lanes, Colours());
    m_b.CreateBr(next);

    m_b.SetInsertPoint(next);
    llvm::Value* after = m_b.CreateAdd(i, m_b.getInt32(uint32_t(quads)));
    i->addIncoming(after, next);
    m_b.CreateCondBr(m_b.CreateICmpSLT(after, count), loop, done);

    m_b.SetInsertPoint(done);
    m_b.CreateRetVoid();
  }

  // The target's byte at lane 0's pixel, and the target's pitch.
  llvm::Value* TargetRow(llvm::Value** pitch) {
    llvm::Value* bits = LoadAs(m_i8p, m_target, offsetof(JitDrawData, bits));
    *pitch = LoadAs(m_i64, m_target, offsetof(JitDrawData, pitch));
    llvm::Value* x = m_b.CreateSExt(m_b.CreateExtractElement(m_laneX, uint64_t(0)), m_i64);
    llvm::Value* y = m_b.CreateSExt(m_b.CreateExtractElement(m_laneY, uint64_t(0)), m_i64);
    return m_b.CreateGEP(m_b.getInt8Ty(), bits, m_b.CreateAdd(m_b.CreateMul(y, *pitch), m_b.CreateShl(x, 2)));
  }
  // The step's pixels of a target it reads (blending, a write mask) are asked for at the
  // step's start: the read comes after the step's shading, in time for a line from further
  // out than the first-level cache (sprites scattered over a large target).
  void PrefetchTarget() {
    const JitOutput& o = m_output;
    if (!o.write || !ReadsTarget()) return;
    llvm::Value* pitch;
    llvm::Value* row = TargetRow(&pitch);
    // A row of a step is at most 64 bytes (16 pixels): its first and last byte's lines.
    const uint64_t last = m_lanes / 2 * 4 - 1;
    llvm::Function* prefetch = llvm::Intrinsic::getDeclaration(&m_module, llvm::Intrinsic::prefetch, {m_i8p});
    for (llvm::Value* r : {row, m_b.CreateGEP(m_b.getInt8Ty(), row, pitch)})
      for (uint64_t at : {uint64_t(0), last}) {
        // A write is to come: the line is asked for as one to write.
        m_b.CreateCall(prefetch, {m_b.CreateGEP(m_b.getInt8Ty(), r, m_b.getInt64(at)), m_b.getInt32(1), m_b.getInt32(3),
                                  m_b.getInt32(1)});
      }
  }
  // Whether the output reads the target's pixels (blending, a write mask).
  bool ReadsTarget() const { return m_output.blend || m_output.writeMask != 0xF; }

  // Where lane l sits in its quad's (and, for 8 lanes, its pair of quads') pixels.
  static int LaneDx(int l) { return (l & 1) + 2 * (l >> 2); }
  static int LaneDy(int l) { return (l >> 1) & 1; }
  llvm::Constant* LaneInts(int (*f)(int)) {
    std::vector<llvm::Constant*> v;
    for (unsigned l = 0; l < m_lanes; ++l) v.push_back(m_b.getInt32(uint32_t(f(int(l)))));
    return llvm::ConstantVector::get(v);
  }
  llvm::Constant* LaneFloats(int (*f)(int)) {
    std::vector<llvm::Constant*> v;
    for (unsigned l = 0; l < m_lanes; ++l) v.push_back(F(float(f(int(l)))));
    return llvm::ConstantVector::get(v);
  }
  llvm::FixedVectorType* Flags() { return llvm::FixedVectorType::get(m_b.getInt1Ty(), m_lanes); }

  // Plane `index` of the span's triangle, each value splat across the lanes.
  struct Plane3 {
    llvm::Value *base, *gx, *gy;
  };
  Plane3 PlaneAt(llvm::Value* index) {
    llvm::Value* at = m_b.CreateMul(m_b.CreateSExt(index, m_i64), m_b.getInt64(sizeof(float) * 3));
    llvm::Value* p = m_b.CreateGEP(m_b.getInt8Ty(), m_planes, at);
    return {SplatValue(LoadFloat(p, 0)), SplatValue(LoadFloat(p, 4)), SplatValue(LoadFloat(p, 8))};
  }
  Plane3 PlaneAt(int index) { return PlaneAt(m_b.getInt32(uint32_t(index))); }
  // (base + gx * fx) + gy * fy at the quad's lanes.
  llvm::Value* Interpolate(const Plane3& p) { return Add(Add(p.base, Mul(p.gx, m_lx)), Mul(p.gy, m_ly)); }
  // A varying at the span's current quad, perspective-corrected; its plane is loaded once, in
  // the routine's entry.
  llvm::Value* SpanVarying(int varying) {
    Plane3 p;
    llvm::Value* live;
    {
      llvm::IRBuilderBase::InsertPointGuard keep(m_b);
      m_b.SetInsertPoint(m_entryEnd);
      llvm::Value* slot = LoadAs(m_i32, m_slots, varying * 4);
      live = m_b.CreateICmpSGE(slot, m_b.getInt32(0));
      p = PlaneAt(Sel(live, slot, m_b.getInt32(0)));
      live = SplatValue(live);
    }
    llvm::Value* value = Interpolate(p);
    return Sel(live, Sel(m_unitW, value, Mul(value, m_w)), m_zero);
  }

  // The shader's ops in order; the saturated output colour.
  Vec4 Program() {
    Run(m_shader.Ops());
    const int out = m_ps20 ? kSlotOC : kSlotR;
    Vec4 color;
    for (int c = 0; c < 4; ++c) color.c[c] = Sat(Reg(out, c));
    return color;
  }

  // The fixed-function texture stages, as PixelProcessor's general path runs them.
  struct StageIn {
    Vec4 diffuse, specular, current, temp, texture, tfactor, constant;
  };
  Vec4 StageArg(DWORD arg, const StageIn& in, bool alpha) {
    const Vec4* src;
    switch (arg & D3DTA_SELECTMASK) {
      case D3DTA_DIFFUSE: src = &in.diffuse; break;
      case D3DTA_CURRENT: src = &in.current; break;
      case D3DTA_TEXTURE: src = &in.texture; break;
      case D3DTA_TFACTOR: src = &in.tfactor; break;
      case D3DTA_SPECULAR: src = &in.specular; break;
      case D3DTA_TEMP: src = &in.temp; break;
      case D3DTA_CONSTANT: src = &in.constant; break;
      default: src = &in.current; break;
    }
    Vec4 o = *src;
    if ((arg & D3DTA_ALPHAREPLICATE) && !alpha) o.c[0] = o.c[1] = o.c[2] = src->c[3];
    if (arg & D3DTA_COMPLEMENT)
      for (auto& c : o.c) c = Sub(Splat(1.0f), c);
    return o;
  }
  // Channel c of one stage operation, saturated.
  llvm::Value* StageOp(DWORD op, const Vec4& a0, const Vec4& a1, const Vec4& a2, const StageIn& in, int c) {
    llvm::Value* one = Splat(1.0f);
    llvm::Value* half = Splat(0.5f);
    auto blend = [&](llvm::Value* alpha) { return Add(Mul(a1.c[c], alpha), Mul(a2.c[c], Sub(one, alpha))); };
    llvm::Value* v;
    switch (op) {
      case D3DTOP_SELECTARG1: v = a1.c[c]; break;
      case D3DTOP_SELECTARG2: v = a2.c[c]; break;
      case D3DTOP_MODULATE: v = Mul(a1.c[c], a2.c[c]); break;
      case D3DTOP_MODULATE2X: v = Mul(Mul(Splat(2.0f), a1.c[c]), a2.c[c]); break;
      case D3DTOP_MODULATE4X: v = Mul(Mul(Splat(4.0f), a1.c[c]), a2.c[c]); break;
      case D3DTOP_ADD: v = Add(a1.c[c], a2.c[c]); break;
      case D3DTOP_ADDSIGNED: v = Sub(Add(a1.c[c], a2.c[c]), half); break;
      case D3DTOP_ADDSIGNED2X: v = Mul(Splat(2.0f), Sub(Add(a1.c[c], a2.c[c]), half)); break;
      case D3DTOP_SUBTRACT: v = Sub(a1.c[c], a2.c[c]); break;
      case D3DTOP_ADDSMOOTH: v = Sub(Add(a1.c[c], a2.c[c]), Mul(a1.c[c], a2.c[c])); break;
      case D3DTOP_BLENDDIFFUSEALPHA: v = blend(in.diffuse.c[3]); break;
      case D3DTOP_BLENDTEXTUREALPHA: v = blend(in.texture.c[3]); break;
      case D3DTOP_BLENDFACTORALPHA: v = blend(in.tfactor.c[3]); break;
      case D3DTOP_BLENDTEXTUREALPHAPM: v = Add(a1.c[c], Mul(a2.c[c], Sub(one, in.texture.c[3]))); break;
      case D3DTOP_BLENDCURRENTALPHA: v = blend(in.current.c[3]); break;
      case D3DTOP_MODULATEALPHA_ADDCOLOR:
        v = c == 3 ? Mul(a1.c[3], a2.c[3]) : Add(a1.c[c], Mul(a1.c[3], a2.c[c]));
        break;
      case D3DTOP_MODULATECOLOR_ADDALPHA:
        v = c == 3 ? Mul(a1.c[3], a2.c[3]) : Add(Mul(a1.c[c], a2.c[c]), a1.c[3]);
        break;
      case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
        v = c == 3 ? Mul(a1.c[3], a2.c[3]) : Add(Mul(Sub(one, a1.c[3]), a2.c[c]), a1.c[c]);
        break;
      case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
        v = c == 3 ? Mul(a1.c[3], a2.c[3]) : Add(Mul(Sub(one, a1.c[c]), a2.c[c]), a1.c[3]);
        break;
      case D3DTOP_MULTIPLYADD: v = Add(a0.c[c], Mul(a1.c[c], a2.c[c])); break;
      case D3DTOP_LERP: v = Add(Mul(a0.c[c], a1.c[c]), Mul(Sub(one, a0.c[c]), a2.c[c])); break;
      case D3DTOP_DOTPRODUCT3: {
        llvm::Value* d = Mul(Sub(a1.c[0], half), Sub(a2.c[0], half));
        d = Add(d, Mul(Sub(a1.c[1], half), Sub(a2.c[1], half)));
        d = Add(d, Mul(Sub(a1.c[2], half), Sub(a2.c[2], half)));
        v = Mul(Splat(4.0f), d);
        break;
      }
      default: v = a1.c[c]; break;  // PREMODULATE and the bump ops pass the first argument
    }
    return Sat(v);
  }
  Vec4 Lanes4(int varying) {
    return {{LoadLanes(varying), LoadLanes(varying + 1), LoadLanes(varying + 2), LoadLanes(varying + 3)}};
  }
  Vec4 DataColor(long long offset) {
    Vec4 r;
    for (int c = 0; c < 4; ++c) r.c[c] = SplatValue(LoadFloat(m_target, offset + c * 4));
    return r;
  }
  Vec4 FixedStages() {
    StageIn in;
    in.diffuse = Lanes4(kVaryColor0);
    in.specular = Lanes4(kVaryColor1);
    in.current = in.diffuse;
    in.temp = {{m_zero, m_zero, m_zero, m_zero}};
    in.tfactor = DataColor(offsetof(JitDrawData, tfactor));
    for (int i = 0; i < m_draw.fixedStages; ++i) {
      const JitStage& g = m_draw.fixed[i];
      in.constant = DataColor(offsetof(JitDrawData, stageConstant) + i * 16);
      if (g.sample) {
        Vec4 coords = Lanes4(kVaryTex0 + 4 * i);
        if (g.projectDivide) {
          llvm::Value* w = coords.c[g.projectDivide - 1];
          llvm::Value* r = Sel(m_b.CreateFCmpUNE(w, m_zero), Div(Splat(1.0f), w), m_zero);
          for (int c = 0; c < 3; ++c) coords.c[c] = Mul(coords.c[c], r);
        }
        in.texture = Sample(i, coords, nullptr);
      } else {
        in.texture = {{Splat(1.0f), Splat(1.0f), Splat(1.0f), Splat(1.0f)}};
      }
      Vec4 r;
      const Vec4 c0 = StageArg(g.colorArg[0], in, false), c1 = StageArg(g.colorArg[1], in, false);
      const Vec4 c2 = StageArg(g.colorArg[2], in, false);
      for (int c = 0; c < 3; ++c) r.c[c] = StageOp(g.colorOp, c0, c1, c2, in, c);
      if (g.colorOp == D3DTOP_DOTPRODUCT3) {
        r.c[3] = r.c[0];
      } else if (g.alphaOp == D3DTOP_DISABLE) {
        r.c[3] = in.current.c[3];
      } else {
        const Vec4 x0 = StageArg(g.alphaArg[0], in, true), x1 = StageArg(g.alphaArg[1], in, true);
        const Vec4 x2 = StageArg(g.alphaArg[2], in, true);
        r.c[3] = StageOp(g.alphaOp, x0, x1, x2, in, 3);
      }
      if (g.colorOp == D3DTOP_DOTPRODUCT3) r.c[1] = r.c[2] = r.c[0];
      (g.result == D3DTA_TEMP ? in.temp : in.current) = r;
    }
    Vec4 color = in.current;
    if (m_draw.specularAdd)
      for (int c = 0; c < 3; ++c) color.c[c] = Sat(Add(color.c[c], in.specular.c[c]));
    return color;
  }

  bool Supported(const ShaderInterpreterOp& op) const {
    for (int s = 0; s < op.srcCount; ++s)
      if (op.src[s].relative) return false;
    if (op.dst == kSlotA0) return false;
    switch (op.opcode) {
      case kOpLit: case kOpLogP: case kOpExpP: case kOpDst: return false;  // vertex-only instructions
      default: return true;
    }
  }

  // v0/v1 (saturated) and t# load from the quad on first read; the rest start at 0.
  llvm::Value* Input(int slot, int comp) override {
    if (slot == kSlotV || slot == kSlotV + 1) return Sat(LoadLanes(kVaryColor0 + 4 * (slot - kSlotV) + comp));
    if (slot >= kSlotTc && slot < kSlotTc + 8) return LoadLanes(kVaryTex0 + 4 * (slot - kSlotTc) + comp);
    return m_zero;
  }
  llvm::Value* LoadLanes(int varying) {
    if (m_output.span) return SpanVarying(varying);
    llvm::Value* r = llvm::UndefValue::get(m_vf);
    for (int l = 0; l < 4; ++l) {
      const long long at = offsetof(PixelQuad, v) + (l * kMaxVaryings + varying) * 4;
      r = m_b.CreateInsertElement(r, LoadFloat(m_quad, at), uint64_t(l));
    }
    return r;
  }
  Vec4 Constant(long index) override {
    if (index < 0 || index >= 256) return Zero4();
    if (const float* d = m_shader.DefValue(unsigned(index))) return {{Splat(d[0]), Splat(d[1]), Splat(d[2]), Splat(d[3])}};
    if (unsigned(index) >= m_constantCount) return Zero4();
    if (!m_constants) {
      llvm::IRBuilderBase::InsertPointGuard keep(m_b);
      m_b.SetInsertPoint(&m_fn->getEntryBlock(), m_fn->getEntryBlock().begin());
      m_constants = LoadAs(m_i8p, m_params, offsetof(ShaderPixelParams, constants));
    }
    // Read once, in a span routine's entry: LLVM cannot move the reads out of the loop past
    // the target's stores, which may alias them for all it knows.
    auto read = [&] {
      Vec4 r;
      for (int k = 0; k < 4; ++k) r.c[k] = SplatValue(LoadFloat(m_constants, (index * 4 + k) * 4));
      return r;
    };
    if (!m_output.span) return read();
    Vec4& r = m_constantValues[index];
    if (!r.c[0]) {
      llvm::IRBuilderBase::InsertPointGuard keep(m_b);
      m_b.SetInsertPoint(m_entryEnd);
      r = read();
    }
    return r;
  }

  llvm::Constant* Lanes() {
    return LaneInts([](int l) { return 1 << l; });
  }

  // The four interpolated depths the caller passed (the shader's depth output, if any, is
  // stored over them before the late depth test).
  // The depth and stencil step on `lanes` at depths `z`: a quad's, or each of a span's quads
  // in turn (through a quad of the routine's own holding the quad's x, y and facing).
  llvm::Value* DepthStencil(llvm::Value* lanes, llvm::Value* z) {
    if (!m_output.span) return LowerDepthStencil(m_b, m_output.depth, m_quad, m_target, lanes, Sat(z));
    std::vector<llvm::Value*> results;
    for (unsigned q = 0; q < m_lanes / 4; ++q) {
      m_b.CreateStore(m_b.CreateExtractElement(m_laneX, uint64_t(4 * q)), BytePtrAs(m_spanQuad, offsetof(PixelQuad, x)));
      m_b.CreateStore(m_b.CreateExtractElement(m_laneY, uint64_t(4 * q)), BytePtrAs(m_spanQuad, offsetof(PixelQuad, y)));
      const int part[4] = {int(4 * q), int(4 * q + 1), int(4 * q + 2), int(4 * q + 3)};
      llvm::Value* r = LowerDepthStencil(m_b, m_output.depth, m_spanQuad, m_target, m_b.CreateShuffleVector(lanes, part),
                                         Sat4(m_b.CreateShuffleVector(z, part)));
      results.push_back(r);
    }
    return Concat(results);
  }
  llvm::Value* BytePtrAs(llvm::Value* base, long long offset) {
    return m_b.CreateBitCast(BytePtr(base, offset), m_i32->getPointerTo());
  }
  // Sat on four lanes whatever the routine's count.
  llvm::Value* Sat4(llvm::Value* v) {
    llvm::Value* zero = llvm::Constant::getNullValue(v->getType());
    llvm::Value* one = llvm::ConstantFP::get(v->getType(), 1.0);
    return Sel(m_b.CreateFCmpULE(v, zero), zero, Sel(m_b.CreateFCmpOGT(v, one), one, v));
  }
  // A span quad's depths for the late test: the shader's, or the interpolated ones.
  llvm::Value* SpanDepth() {
    return m_shader.IsValid() && m_shader.WritesDepth() ? Reg(kSlotODepth, 0) : m_spanZ;
  }
  llvm::Value* LoadZ() {
    llvm::Value* r = llvm::UndefValue::get(m_vf);
    for (int l = 0; l < 4; ++l) r = m_b.CreateInsertElement(r, LoadFloat(m_z, l * 4), uint64_t(l));
    return r;
  }

  // A colour channel in 0..1 to its byte, rounded.
  llvm::Value* ToByte(llvm::Value* x) { return m_b.CreateFPToSI(Add(Mul(Sat(x), Splat(255.0f)), Splat(0.5f)), m_vi); }

  // One blend factor for a colour channel (c < 3) or alpha (c == 3).
  llvm::Value* Factor(DWORD f, int c, const Vec4& s, const Vec4& d, const Vec4& k) {
    llvm::Value* one = Splat(1.0f);
    switch (f) {
      case D3DBLEND_ZERO: return m_zero;
      case D3DBLEND_ONE: return one;
      case D3DBLEND_SRCCOLOR: return s.c[c];
      case D3DBLEND_INVSRCCOLOR: return Sub(one, s.c[c]);
      case D3DBLEND_SRCALPHA: return s.c[3];
      case D3DBLEND_INVSRCALPHA: return Sub(one, s.c[3]);
      case D3DBLEND_DESTALPHA: return d.c[3];
      case D3DBLEND_INVDESTALPHA: return Sub(one, d.c[3]);
      case D3DBLEND_DESTCOLOR: return d.c[c];
      case D3DBLEND_INVDESTCOLOR: return Sub(one, d.c[c]);
      case D3DBLEND_SRCALPHASAT:
        return c == 3 ? one : m_b.CreateBinaryIntrinsic(llvm::Intrinsic::minnum, s.c[3], Sub(one, d.c[3]));
      case D3DBLEND_BOTHSRCALPHA: return s.c[3];
      case D3DBLEND_BOTHINVSRCALPHA: return Sub(one, s.c[3]);
      case D3DBLEND_BLENDFACTOR: return k.c[c];
      case D3DBLEND_INVBLENDFACTOR: return Sub(one, k.c[c]);
      default: return one;
    }
  }
  llvm::Value* BlendOp(DWORD op, llvm::Value* s, llvm::Value* d) {
    switch (op) {
      case D3DBLENDOP_SUBTRACT: return Sub(s, d);
      case D3DBLENDOP_REVSUBTRACT: return Sub(d, s);
      case D3DBLENDOP_MIN: return m_b.CreateBinaryIntrinsic(llvm::Intrinsic::minnum, s, d);
      case D3DBLENDOP_MAX: return m_b.CreateBinaryIntrinsic(llvm::Intrinsic::maxnum, s, d);
      default: return Add(s, d);
    }
  }

  // The alpha test, blending, the write mask and the write of the lanes in `keep`; returns
  // the lanes written.
  llvm::Value* Write(llvm::Value* keep, const Vec4& color) {
    const JitOutput& o = m_output;
    if (o.alphaFunc != D3DCMP_ALWAYS) {
      llvm::Value* ref = SplatValue(LoadAs(m_i32, m_target, offsetof(JitDrawData, alphaRef)));
      keep = m_b.CreateAnd(keep, LowerCompare(m_b, o.alphaFunc, ToByte(color.c[3]), ref));
    }
    if (o.depth.format != kJitNoDepth && !o.depth.early)
      keep = DepthStencil(keep, m_output.span ? SpanDepth() : LoadZ());
    // The lanes as two masked rows from lane 0's pixel: a quad's, or two quads' side by side.
    llvm::Value* pitch;
    llvm::Value* row = TargetRow(&pitch);
    Vec4 s{{Sat(color.c[0]), Sat(color.c[1]), Sat(color.c[2]), Sat(color.c[3])}};
    Vec4 d{{m_zero, m_zero, m_zero, Splat(1.0f)}};
    if (ReadsTarget()) {
      llvm::Value* old = LoadQuadLanes(m_b, m_i32, row, pitch, keep);
      auto channel = [&](int shift) {
        llvm::Value* byte = m_b.CreateAnd(m_b.CreateLShr(old, SplatI(shift)), SplatI(0xFF));
        return Div(m_b.CreateSIToFP(byte, m_vf), Splat(255.0f));
      };
      d = {{channel(16), channel(8), channel(0), o.opaque ? Splat(1.0f) : channel(24)}};
    }
    Vec4 r = s;
    if (o.blend) {
      Vec4 k;
      for (int c = 0; c < 4; ++c) k.c[c] = SplatValue(LoadFloat(m_target, offsetof(JitDrawData, blendFactor) + c * 4));
      // MIN and MAX ignore the blend factors.
      for (int c = 0; c < 4; ++c) {
        const DWORD op = c == 3 ? o.blendOpAlpha : o.blendOp;
        const DWORD src = c == 3 ? o.srcBlendAlpha : o.srcBlend, dst = c == 3 ? o.dstBlendAlpha : o.dstBlend;
        if (op == D3DBLENDOP_MIN || op == D3DBLENDOP_MAX) r.c[c] = BlendOp(op, s.c[c], d.c[c]);
        else r.c[c] = BlendOp(op, Mul(s.c[c], Factor(src, c, s, d, k)), Mul(d.c[c], Factor(dst, c, s, d, k)));
      }
    }
    for (int c = 0; c < 4; ++c)
      if (!(o.writeMask & (c == 3 ? 8u : 1u << c))) r.c[c] = d.c[c];
    llvm::Value* packed = m_b.CreateOr(
        m_b.CreateOr(m_b.CreateShl(ToByte(r.c[3]), SplatI(24)), m_b.CreateShl(ToByte(r.c[0]), SplatI(16))),
        m_b.CreateOr(m_b.CreateShl(ToByte(r.c[1]), SplatI(8)), ToByte(r.c[2])));
    StoreQuadLanes(m_b, packed, row, pitch, keep);
    return keep;
  }

  // D3DTSS_BUMPENVMAT00..LOFFSET of `stage`, as data.
  llvm::Value* Bump(int stage, int k) override {
    return SplatValue(LoadFloat(m_params, offsetof(ShaderPixelParams, bumpEnv) + (stage * 6 + k) * 4));
  }

  void Texture(const ShaderInterpreterOp& op) override {
    const int reg = op.regIndex & 7;
    const WORD opcode = op.opcode;
    Vec4 coords{{m_zero, m_zero, m_zero, m_zero}};
    if (opcode == kOpTexKill) {
      const BYTE mask = m_ps20 ? op.mask : 7;
      const Vec4 v = m_ps13 ? Slot(kSlotTc + reg) : Fetch(op.src[0], 0);
      for (int k = 0; k < 4; ++k)
        if (mask & (1 << k)) m_killed = m_b.CreateOr(m_killed, m_b.CreateFCmpOLT(v.c[k], m_zero));
      return;
    }
    if (opcode == kOpTexDepth) {
      llvm::Value* x = Reg(op.dst, 0);
      llvm::Value* y = Reg(op.dst, 1);
      m_reg[kSlotODepth][0] = Sel(m_b.CreateFCmpOEQ(y, m_zero), Splat(1.0f), Sat(Div(x, y)));
      return;
    }
    if (!m_ps13) {
      coords = Fetch(op.src[0], 0);
      if (opcode == kOpTexCoord) {
        if (op.src[0].modifier == kSrcModNone) coords.c[3] = Splat(1.0f);
        Store(op, coords);
        return;
      }
      if (op.control == 1)
        for (int k = 0; k < 3; ++k) coords.c[k] = Div(coords.c[k], coords.c[3]);
      Store(op, Sample(op.stage, coords, op.control == 2 ? coords.c[3] : nullptr));
      return;
    }

    const Vec4 tc = Slot(kSlotTc + reg);
    Vec4 m{{m_zero, m_zero, m_zero, m_zero}};
    if (op.srcCount > 0) m = Fetch(op.src[0], 0);
    llvm::Value* one = Splat(1.0f);
    bool sample = true, write = true;
    switch (opcode) {
      case kOpTex:
        coords = tc;
        if ((m_projected >> reg) & 1)
          for (int k = 0; k < 3; ++k) coords.c[k] = Div(coords.c[k], coords.c[3]);
        break;
      case kOpTexCoord:
        coords = {{Sat(tc.c[0]), Sat(tc.c[1]), Sat(tc.c[2]), one}};
        sample = false;
        break;
      case kOpTexBem:
      case kOpTexBemL:
        coords.c[0] = Add(Add(tc.c[0], Mul(Bump(reg, 0), m.c[0])), Mul(Bump(reg, 2), m.c[1]));
        coords.c[1] = Add(Add(tc.c[1], Mul(Bump(reg, 1), m.c[0])), Mul(Bump(reg, 3), m.c[1]));
        coords.c[3] = one;
        break;
      case kOpTexReg2AR: coords.c[0] = m.c[3], coords.c[1] = m.c[0], coords.c[3] = one; break;
      case kOpTexReg2GB: coords.c[0] = m.c[1], coords.c[1] = m.c[2], coords.c[3] = one; break;
      case kOpTexReg2RGB: coords = {{m.c[0], m.c[1], m.c[2], one}}; break;
      case kOpTexM3x2Pad:
      case kOpTexM3x3Pad:
        m_reg[kSlotPad][op.pad & 1] = Dot3(tc, m);
        sample = write = false;
        break;
      case kOpTexM3x2Tex: coords.c[0] = Reg(kSlotPad, 0), coords.c[1] = Dot3(tc, m), coords.c[3] = one; break;
      case kOpTexM3x2Depth: {
        llvm::Value* z = Reg(kSlotPad, 0);
        llvm::Value* w = Dot3(tc, m);
        m_reg[kSlotODepth][0] = Sel(m_b.CreateFCmpOEQ(w, m_zero), one, Div(z, w));
        sample = write = false;
        break;
      }
      case kOpTexM3x3Tex:
      case kOpTexM3x3:
        coords = {{Reg(kSlotPad, 0), Reg(kSlotPad, 1), Dot3(tc, m), one}};
        if (opcode == kOpTexM3x3) sample = false;
        break;
      case kOpTexM3x3Spec:
      case kOpTexM3x3VSpec: {
        const Vec4 normal{{Reg(kSlotPad, 0), Reg(kSlotPad, 1), Dot3(tc, m), m_zero}};
        Vec4 eye;
        if (opcode == kOpTexM3x3Spec) eye = Fetch(op.src[1], 0);
        else eye = {{Reg(kSlotTc + reg - 2, 3), Reg(kSlotTc + reg - 1, 3), tc.c[3], m_zero}};
        // The reflection of the eye vector about the normal.
        llvm::Value* nn = Dot3(normal, normal);
        llvm::Value* f = Sel(m_b.CreateFCmpUNE(nn, m_zero), Div(Mul(Splat(2.0f), Dot3(normal, eye)), nn), m_zero);
        for (int k = 0; k < 3; ++k) coords.c[k] = Sub(Mul(f, normal.c[k]), eye.c[k]);
        coords.c[3] = one;
        break;
      }
      case kOpTexDp3Tex: coords.c[0] = Dot3(tc, m), coords.c[3] = one; break;
      case kOpTexDp3: {
        llvm::Value* d = Dot3(tc, m);
        coords = {{d, d, d, d}};
        sample = false;
        break;
      }
      default: sample = write = false; break;
    }
    if (!write) return;
    if (!sample) {
      Store(op, coords);
      return;
    }
    Vec4 rgba = Sample(op.stage, coords, nullptr);
    if (opcode == kOpTexBemL) {
      llvm::Value* lum = Add(Mul(m.c[2], Bump(reg, 4)), Bump(reg, 5));
      for (int k = 0; k < 3; ++k) rgba.c[k] = Mul(rgba.c[k], lum);
    }
    Store(op, rgba);
  }

  Vec4 Sample(int stage, const Vec4& coords, llvm::Value* bias) {
    if (Deferred(stage)) {
      const std::unordered_set<llvm::Value*> uses = UsesOfPending();
      if (uses.count(coords.c[0]) || uses.count(coords.c[1])) ReadPending();
      return Defer(stage, coords);
    }
    ReadPending();
    if (stage >= 0 && stage < int(kPixelSamplers) && m_stages[stage].kind == kSampleInline)
      return SampleInline(stage, coords, bias);
    return SampleCall(stage, coords, bias);
  }

  // Reads of the base level by one filter (BaseRead) wait, standing for their colours
  // meanwhile, until a read needs one of the colours or the routine needs the program's: then
  // all of them are read together (LevelReads), their work side by side.
  bool Deferred(int stage) const {
    if (stage < 0 || stage >= int(kPixelSamplers)) return false;
    const StageKey& key = m_stages[stage];
    return key.kind == kSampleInline &&
           (key.mip == kMipBase || (key.mip == kMipSingle && key.magLinear == key.minLinear));
  }
  // A colour stands for a read in values of its own: `freeze` of nothing until the read is
  // made, then of the read's colour (the uses move to the colour itself; the routine's
  // registers may still hold the stand-ins).
  Vec4 Defer(int stage, const Vec4& coords) {
    Vec4 stand;
    for (llvm::Value*& c : stand.c) c = m_b.CreateFreeze(llvm::PoisonValue::get(m_vf));
    m_pending.push_back({stage, coords, stand});
    return Unit(stand);
  }
  // The pending reads' stand-ins and the instructions after the first that use them, directly
  // or through others: all in the current block (nothing branches while reads wait).
  std::unordered_set<llvm::Value*> UsesOfPending() {
    std::unordered_set<llvm::Value*> uses;
    if (m_pending.empty()) return uses;
    for (const PendingRead& r : m_pending) uses.insert(r.stand.c, r.stand.c + 4);
    auto* first = llvm::cast<llvm::Instruction>(m_pending[0].stand.c[0]);
    for (llvm::Instruction& i : llvm::make_range(first->getIterator(), first->getParent()->end()))
      for (llvm::Value* op : i.operands())
        if (uses.count(op)) {
          uses.insert(&i);
          break;
        }
    return uses;
  }
  // Makes the pending reads: the instructions that use their colours move to a block after
  // the reads, the others stay before them.
  void ReadPending() {
    if (m_pending.empty()) return;
    const std::unordered_set<llvm::Value*> uses = UsesOfPending();
    std::vector<PendingRead> pending;
    pending.swap(m_pending);
    llvm::BasicBlock* block = m_b.GetInsertBlock();
    llvm::BasicBlock* after = llvm::BasicBlock::Create(m_ctx, "read", m_fn);
    auto* first = llvm::cast<llvm::Instruction>(pending[0].stand.c[0]);
    std::vector<llvm::Instruction*> moved;
    for (llvm::Instruction& i : llvm::make_range(first->getIterator(), block->end()))
      if (uses.count(&i)) moved.push_back(&i);
    for (llvm::Instruction* i : moved) i->moveBefore(*after, after->end());
    m_b.SetInsertPoint(block);
    std::vector<LevelRead> reads;
    for (const PendingRead& r : pending) reads.push_back(BaseRead(r.stage, r.coords));
    const std::vector<Vec4> colours = LevelReads(reads);
    m_b.CreateBr(after);
    for (size_t k = 0; k < pending.size(); ++k)
      for (int c = 0; c < 4; ++c) {
        auto* stand = llvm::cast<llvm::Instruction>(pending[k].stand.c[c]);
        stand->replaceAllUsesWith(colours[k].c[c]);
        stand->setOperand(0, colours[k].c[c]);
      }
    m_b.SetInsertPoint(after);
  }

  llvm::Value* Alloca(llvm::Type* type) {
    llvm::IRBuilderBase::InsertPointGuard keep(m_b);
    m_b.SetInsertPoint(&m_fn->getEntryBlock(), m_fn->getEntryBlock().begin());
    return m_b.CreateAlloca(type);
  }

  Vec4 SampleCall(int stage, const Vec4& coords, llvm::Value* bias) {
    if (stage < 0 || stage >= int(kPixelSamplers)) return {{m_zero, m_zero, m_zero, Splat(1.0f)}};
    auto* block = llvm::ArrayType::get(m_f32, 16);
    if (!m_callCoords) {
      m_callCoords = m_b.CreateBitCast(Alloca(block), m_i8p);
      m_callBias = m_b.CreateBitCast(Alloca(llvm::ArrayType::get(m_f32, 4)), m_i8p);
      m_callRgba = m_b.CreateBitCast(Alloca(block), m_i8p);
    }
    llvm::Type* args[] = {m_i8p, m_i32, m_i8p, m_i8p, m_i8p};
    auto* type = llvm::FunctionType::get(m_b.getVoidTy(), args, false);
    llvm::Value* callee = Address(reinterpret_cast<const void*>(&SampleReference), type);
    llvm::Value* biasArg = bias ? m_callBias : llvm::ConstantPointerNull::get(llvm::Type::getInt8PtrTy(m_ctx));
    Vec4 r;
    for (int k = 0; k < 4; ++k) r.c[k] = llvm::UndefValue::get(m_vf);
    // A call per quad: the sampler takes each quad's differences.
    for (unsigned q = 0; q < m_lanes / 4; ++q) {
      for (unsigned l = 0; l < 4; ++l) {
        for (int k = 0; k < 4; ++k)
          m_b.CreateStore(m_b.CreateExtractElement(coords.c[k], uint64_t(4 * q + l)),
                          FloatPtr(m_callCoords, (l * 4 + k) * 4));
        if (bias) m_b.CreateStore(m_b.CreateExtractElement(bias, uint64_t(4 * q + l)), FloatPtr(m_callBias, l * 4));
      }
      m_b.CreateCall(type, callee, {m_samplers, m_b.getInt32(uint32_t(stage)), m_callCoords, biasArg, m_callRgba});
      for (int k = 0; k < 4; ++k)
        for (unsigned l = 0; l < 4; ++l)
          r.c[k] = m_b.CreateInsertElement(r.c[k], LoadFloat(m_callRgba, (l * 4 + k) * 4), uint64_t(4 * q + l));
    }
    return r;
  }

  // Sampling::Tame: NaN reads 0, the rest stays where floor() and the int conversion are defined.
  llvm::Value* Tame(llvm::Value* x) {
    const float big = 16777216.0f;
    x = Sel(m_b.CreateFCmpUNO(x, x), m_zero, x);
    x = Sel(m_b.CreateFCmpOGT(x, Splat(big)), Splat(big), x);
    return Sel(m_b.CreateFCmpOLT(x, Splat(-big)), Splat(-big), x);
  }
  // Sampling::Floor: truncation, one down where it rounded up.
  llvm::Value* FloorTamed(llvm::Value* x, llvm::Value** asInt = nullptr) {
    llvm::Value* i = m_b.CreateFPToSI(x, m_vi);
    llvm::Value* t = m_b.CreateSIToFP(i, m_vf);
    llvm::Value* down = m_b.CreateFCmpOGT(t, x);
    // The floor as an integer too: exact, the tamed values lie within 2^24.
    if (asInt) *asInt = m_b.CreateAdd(i, m_b.CreateSExt(down, m_vi));
    return Sel(down, Sub(t, Splat(1.0f)), t);
  }
  // TextureSampler::Address for a lane's coordinate and level size: the coordinate in
  // 0..last; BORDER clears `valid` where the texel is the border colour (and reads texel 0).
  llvm::Value* TexelAddress(llvm::Value* x, llvm::Value* last, DWORD mode, bool pow2, llvm::Value** valid) {
    llvm::Value* zero = SplatI(0);
    llvm::Value* size = m_b.CreateAdd(last, SplatI(1));
    // x mod period in 0..period-1, by a float quotient (vectors have no integer division):
    // for |x| <= 2^24 + 1 the rounded quotient is off by at most one, which the two
    // corrections take back.
    auto rem = [&](llvm::Value* period) {
      llvm::Value* p = m_b.CreateSIToFP(period, m_vf);
      llvm::Value* q = m_b.CreateFPToSI(Floor(Mul(m_b.CreateSIToFP(x, m_vf), Div(Splat(1.0f), p))), m_vi);
      llvm::Value* r = m_b.CreateSub(x, m_b.CreateMul(q, period));
      r = Sel(m_b.CreateICmpSLT(r, zero), m_b.CreateAdd(r, period), r);
      return Sel(m_b.CreateICmpSGE(r, period), m_b.CreateSub(r, period), r);
    };
    switch (mode) {
      case D3DTADDRESS_MIRROR: {
        llvm::Value* period = m_b.CreateShl(size, SplatI(1));
        llvm::Value* r = rem(period);
        return Sel(m_b.CreateICmpSGE(r, size), m_b.CreateSub(m_b.CreateSub(period, SplatI(1)), r), r);
      }
      case D3DTADDRESS_CLAMP:
        return Sel(m_b.CreateICmpSLT(x, zero), zero, Sel(m_b.CreateICmpSGT(x, last), last, x));
      case D3DTADDRESS_BORDER: {
        llvm::Value* inside = m_b.CreateAnd(m_b.CreateICmpSGE(x, zero), m_b.CreateICmpSLE(x, last));
        *valid = *valid ? m_b.CreateAnd(*valid, inside) : inside;
        return Sel(inside, x, zero);
      }
      case D3DTADDRESS_MIRRORONCE: {
        llvm::Value* r = Sel(m_b.CreateICmpSLT(x, zero), m_b.CreateSub(SplatI(-1), x), x);
        return Sel(m_b.CreateICmpSGE(r, size), last, r);
      }
      default:  // WRAP
        return pow2 ? m_b.CreateAnd(x, last) : rem(size);
    }
  }

  // One level of a texture per lane, as the routine reads it.
  struct LaneLevels {
    llvm::Value* bits[kMaxLanes];
    llvm::Value *width, *height, *lastX, *lastY, *pitch;  // vectors
    llvm::Value* rowPitch = nullptr;  // one level for every lane: its pitch (i64)

  };
  // `index`: a vector of level numbers, or (a scalar) one level for every lane.
  LaneLevels Levels(int stage, llvm::Value* index) {
    const bool uniform = !index->getType()->isVectorTy();
    const long long base = static_cast<long long>(stage) * static_cast<long long>(sizeof(JitTexture));
    auto* levelType = llvm::ArrayType::get(m_b.getInt8Ty(), sizeof(JitTexture::Level));
    LaneLevels r;
    llvm::Value* vectors[5] = {llvm::UndefValue::get(m_vf), llvm::UndefValue::get(m_vf), llvm::UndefValue::get(m_vi),
                               llvm::UndefValue::get(m_vi), llvm::UndefValue::get(m_vi)};
    for (uint64_t l = 0; l < m_lanes; ++l) {
      if (uniform && l > 0) {
        r.bits[l] = r.bits[0];
        continue;
      }
      llvm::Value* i = m_b.CreateSExt(uniform ? index : m_b.CreateExtractElement(index, l), m_i64);
      llvm::Value* at = m_b.CreateGEP(levelType, m_b.CreateBitCast(BytePtr(m_textures, base), levelType->getPointerTo()), i);
      at = m_b.CreateBitCast(at, m_i8p);
      r.bits[l] = LoadAs(m_i8p, at, offsetof(JitTexture::Level, bits));
      // Pitches fit 32 bits: a level holds at most kMaxTextureSize rows of as many texels.
      llvm::Value* pitch = m_b.CreateTrunc(LoadAs(m_i64, at, offsetof(JitTexture::Level, pitch)), m_i32);
      vectors[4] = m_b.CreateInsertElement(vectors[4], pitch, l);
      vectors[0] = m_b.CreateInsertElement(vectors[0], LoadFloat(at, offsetof(JitTexture::Level, width)), l);
      vectors[1] = m_b.CreateInsertElement(vectors[1], LoadFloat(at, offsetof(JitTexture::Level, height)), l);
      vectors[2] = m_b.CreateInsertElement(vectors[2], LoadAs(m_i32, at, offsetof(JitTexture::Level, widthMinus1)), l);
      vectors[3] = m_b.CreateInsertElement(vectors[3], LoadAs(m_i32, at, offsetof(JitTexture::Level, heightMinus1)), l);
    }
    if (uniform) {
      r.rowPitch = m_b.CreateSExt(m_b.CreateExtractElement(vectors[4], uint64_t(0)), m_i64);
      for (llvm::Value*& v : vectors) v = SplatValue(m_b.CreateExtractElement(v, uint64_t(0)));
    }
    r.width = vectors[0], r.height = vectors[1], r.lastX = vectors[2], r.lastY = vectors[3], r.pitch = vectors[4];
    return r;
  }

  // The lanes' texels as read from their levels (`valid` clear where BORDER leaves them).
  llvm::Value* RawTexels(int stage, const LaneLevels& lv, llvm::Value* x, llvm::Value* y, llvm::Value** valid) {
    const StageKey& key = m_stages[stage];
    x = TexelAddress(x, lv.lastX, key.addressU, key.pow2U, valid);
    y = TexelAddress(y, lv.lastY, key.addressV, key.pow2V, valid);
    // The texels' offsets in their levels, all lanes at once: they fit 32 bits and, the
    // addresses lying inside the level, are never negative.
    llvm::Value* offset = m_b.CreateAdd(m_b.CreateMul(y, lv.pitch), m_b.CreateShl(x, SplatI(2)));
    llvm::Value* packed = llvm::UndefValue::get(m_vi);
    for (uint64_t l = 0; l < m_lanes; ++l) {
      llvm::Value* at =
          m_b.CreateGEP(m_b.getInt8Ty(), lv.bits[l], m_b.CreateZExt(m_b.CreateExtractElement(offset, l), m_i64));
      llvm::LoadInst* texel = m_b.CreateLoad(m_i32, m_b.CreateBitCast(at, m_i32->getPointerTo()));
      texel->setAlignment(llvm::Align(1));
      packed = m_b.CreateInsertElement(packed, texel, l);
    }
    return packed;
  }

  // TextureSampler::PackedTexel of texels read: alpha 255 on an opaque format, the border
  // colour's word where `valid` is clear. Without a border an opaque stage's alpha is set
  // to 1 after the filter instead (the filter of 255s is 255).
  llvm::Value* Words(int stage, llvm::Value* packed, llvm::Value* valid) {
    if (!valid) return packed;
    if (m_stages[stage].opaque) packed = m_b.CreateOr(packed, SplatI(int(0xFF000000u)));
    const long long word = static_cast<long long>(stage) * static_cast<long long>(sizeof(JitTexture)) +
                           static_cast<long long>(offsetof(JitTexture, borderWord));
    return Sel(valid, packed, SplatValue(LoadAs(m_i32, m_textures, word)));
  }

  // Texels (x0, y) and (x0 + 1, y) as words: from a pairU stage one 8-byte read per lane
  // from clamp(x0, 0, last - 1), each texel the half its clamped column falls on.
  void TexelPair(int stage, const LaneLevels& lv, llvm::Value* x0, llvm::Value* y, llvm::Value** left,
                 llvm::Value** right) {
    const StageKey& key = m_stages[stage];
    if (!key.pairU) {
      llvm::Value *validLeft = nullptr, *validRight = nullptr;
      llvm::Value* l = RawTexels(stage, lv, x0, y, &validLeft);
      llvm::Value* r = RawTexels(stage, lv, m_b.CreateAdd(x0, SplatI(1)), y, &validRight);
      *left = Words(stage, l, validLeft);
      *right = Words(stage, r, validRight);
      return;
    }
    llvm::Value* valid = nullptr;
    y = TexelAddress(y, lv.lastY, key.addressV, key.pow2V, &valid);
    llvm::Value* end = m_b.CreateSub(lv.lastX, SplatI(1));
    llvm::Value* start = Sel(m_b.CreateICmpSLT(x0, SplatI(0)), SplatI(0), Sel(m_b.CreateICmpSGT(x0, end), end, x0));
    llvm::Value* offset = m_b.CreateAdd(m_b.CreateMul(y, lv.pitch), m_b.CreateShl(start, SplatI(2)));
    llvm::Value *low, *high;
    ReadPairs(lv, offset, nullptr, &low, &high);
    // x0 past the pair's start clamps to last (the high half); x0 below 0 clamps x0 + 1 to 0.
    *left = Words(stage, Sel(m_b.CreateICmpSGT(x0, end), high, low), valid);
    *right = Words(stage, Sel(m_b.CreateICmpSLT(x0, SplatI(0)), low, high), valid);
  }

  // One 8-byte read per lane at `offset` in its level (`pitch` on: a further pitch on),
  // split into the first and the second word of each.
  void ReadPairs(const LaneLevels& lv, llvm::Value* offset, llvm::Value* pitch, llvm::Value** low, llvm::Value** high) {
    auto* f64 = m_b.getDoubleTy();
    auto* two = llvm::FixedVectorType::get(f64, 2);
    auto* words = llvm::FixedVectorType::get(m_i32, 4);
    // Lanes 2k and 2k + 1 in one 16-byte register: the second read goes to its high half.
    std::vector<llvm::Value*> parts;
    for (uint64_t l = 0; l < m_lanes; l += 2) {
      llvm::Value* v = llvm::UndefValue::get(two);
      for (uint64_t k = 0; k < 2; ++k) {
        llvm::Value* base = pitch ? m_b.CreateGEP(m_b.getInt8Ty(), lv.bits[l + k], pitch) : lv.bits[l + k];
        llvm::Value* at =
            m_b.CreateGEP(m_b.getInt8Ty(), base, m_b.CreateZExt(m_b.CreateExtractElement(offset, l + k), m_i64));
        llvm::LoadInst* texels = m_b.CreateLoad(f64, m_b.CreateBitCast(at, f64->getPointerTo()));
        texels->setAlignment(llvm::Align(1));
        v = m_b.CreateInsertElement(v, texels, k);
      }
      parts.push_back(m_b.CreateBitCast(v, words));
    }
    if (m_lanes == 4) {
      *low = m_b.CreateShuffleVector(parts[0], parts[1], llvm::ArrayRef<int>{0, 2, 4, 6});
      *high = m_b.CreateShuffleVector(parts[0], parts[1], llvm::ArrayRef<int>{1, 3, 5, 7});
      return;
    }
    // Each eight lanes from lanes 0, 1, 4, 5 and 2, 3, 6, 7: the words then part within each
    // 16-byte half, in lane order, with no crossing of halves.
    std::vector<llvm::Value*> lows, highs;
    for (size_t k = 0; k < parts.size(); k += 4) {
      const std::vector<int> join{0, 1, 2, 3, 4, 5, 6, 7};
      llvm::Value* a = m_b.CreateShuffleVector(parts[k], parts[k + 2], join);
      llvm::Value* b = m_b.CreateShuffleVector(parts[k + 1], parts[k + 3], join);
      lows.push_back(m_b.CreateShuffleVector(a, b, llvm::ArrayRef<int>{0, 2, 8, 10, 4, 6, 12, 14}));
      highs.push_back(m_b.CreateShuffleVector(a, b, llvm::ArrayRef<int>{1, 3, 9, 11, 5, 7, 13, 15}));
    }
    *low = Concat(lows);
    *high = Concat(highs);
  }
  // The vectors end to end.
  llvm::Value* Concat(std::vector<llvm::Value*> parts) {
    while (parts.size() > 1) {
      std::vector<llvm::Value*> joined;
      const int n = int(llvm::cast<llvm::FixedVectorType>(parts[0]->getType())->getNumElements());
      std::vector<int> both;
      for (int k = 0; k < 2 * n; ++k) both.push_back(k);
      for (size_t k = 0; k < parts.size(); k += 2) joined.push_back(m_b.CreateShuffleVector(parts[k], parts[k + 1], both));
      parts.swap(joined);
    }
    return parts[0];
  }

  // Texels read from bytes (and border colours) lie in 0..1: clamps to that range or a
  // wider one pass them by.
  Vec4 Unit(const Vec4& v) {
    for (llvm::Value* c : v.c) m_saturated.insert(c);
    return v;
  }

  // Packed A8R8G8B8 texels to channels (the border colour where `valid` is clear).
  Vec4 Unpack(int stage, llvm::Value* packed, llvm::Value* valid) {
    const StageKey& key = m_stages[stage];
    auto channel = [&](int shift) {
      llvm::Value* byte = m_b.CreateAnd(m_b.CreateLShr(packed, SplatI(shift)), SplatI(0xFF));
      return Mul(m_b.CreateSIToFP(byte, m_vf), Splat(sampling::kInv255));
    };
    Vec4 r{{channel(16), channel(8), channel(0), key.opaque ? Splat(1.0f) : channel(24)}};
    if (valid) {
      const long long border = static_cast<long long>(stage) * static_cast<long long>(sizeof(JitTexture)) +
                               static_cast<long long>(offsetof(JitTexture, border));
      for (int c = 0; c < 4; ++c) r.c[c] = Sel(valid, r.c[c], SplatValue(LoadFloat(m_textures, border + c * 4)));
    }
    return Unit(r);
  }

  // sampling::FixedPosition(Tame(c * size)) of the lanes: the whole texel and the weight of
  // the next. Tame's clamp is left to FixedPosition's: any product past 2^24 ends past 2^30
  // either way; and c * (size * 256) is (c * size) * 256 exactly, both scalings by 256
  // being exact wherever the result is not far below 128 (where it adds nothing to -128).
  void FixedPosition(llvm::Value* c, llvm::Value* size, llvm::Value** whole, llvm::Value** weight) {
    const float limit = 1073741824.0f;
    // c + 0 positions as c does (only a zero's sign differs, and -0 and +0 position alike),
    // so the taps of a one-dimensional blur (an offset of 0 on the other axis) share that
    // axis's position, addresses and weight.
    if (auto* add = llvm::dyn_cast<llvm::BinaryOperator>(c))
      if (add->getOpcode() == llvm::Instruction::FAdd)
        if (auto* k = llvm::dyn_cast<llvm::Constant>(add->getOperand(1)))
          if (k->isNullValue()) c = add->getOperand(0);
    llvm::Value* p = Mul(c, Mul(size, Splat(256.0f)));
    p = Sel(m_b.CreateFCmpUNO(p, p), m_zero, p);
    llvm::Value* s = Sub(p, Splat(128.0f));
    s = Sel(m_b.CreateFCmpOGT(s, Splat(limit)), Splat(limit), s);
    s = Sel(m_b.CreateFCmpOLT(s, Splat(-limit)), Splat(-limit), s);
    llvm::Value* i = m_b.CreateFPToSI(Floor(s), m_vi);
    *whole = m_b.CreateAShr(i, SplatI(8));
    *weight = m_b.CreateAnd(i, SplatI(0xFF));
  }
  // sampling::LerpPairs on 16-bit lanes, `w` as LerpWeight makes it. a * (256 - w) + b * w
  // + 128 in 1/256ths is 256 a + ((b - a) w + 128), whose floor is a + floor(((b - a) w + 128)
  // / 256): that is the rounding high multiply of b - a by 128 w, (x y + 2^14) >> 15, three
  // operations (LLVM finds no such multiply in plain IR). Without it, 256 a + 128 + (b - a) w,
  // exact in 16-bit wrapping arithmetic (the sum lies in 0..65535), shifted down.
  llvm::Value* LerpPairs(llvm::Value* a, llvm::Value* b, llvm::Value* w) {
    llvm::Value* d = m_b.CreateSub(Halves(b), Halves(a));
    if (const unsigned chunk = HighRoundingChunk()) {
      const llvm::Intrinsic::ID id = chunk == 32   ? llvm::Intrinsic::x86_avx512_pmul_hr_sw_512
                                     : chunk == 16 ? llvm::Intrinsic::x86_avx2_pmul_hr_sw
                                                   : llvm::Intrinsic::x86_ssse3_pmul_hr_sw_128;
      llvm::Function* mul = llvm::Intrinsic::getDeclaration(&m_module, id);
      // The multiply piece by piece (the optimiser drops the shuffles of a single piece).
      std::vector<llvm::Value*> parts;
      for (unsigned at = 0; at < 2 * m_lanes; at += chunk) {
        std::vector<int> pick;
        for (unsigned k = 0; k < chunk; ++k) pick.push_back(int(at + k));
        parts.push_back(
            m_b.CreateCall(mul, {m_b.CreateShuffleVector(d, pick), m_b.CreateShuffleVector(Halves(w), pick)}));
      }
      return m_b.CreateBitCast(m_b.CreateAdd(Halves(a), Concat(parts)), m_vi);
    }
    llvm::Value* sum = m_b.CreateAdd(m_b.CreateShl(Halves(a), Halves(SplatI(0x00080008))), Halves(SplatI(0x00800080)));
    sum = m_b.CreateAdd(sum, m_b.CreateMul(d, Halves(w)));
    return m_b.CreateBitCast(m_b.CreateLShr(sum, Halves(SplatI(0x00080008))), m_vi);
  }
  // The weight (0..255 in the low bits of each lane) as LerpPairs takes it, in both halves of
  // its word: 128 w for the rounding high multiply, else w (LLVM makes w | w << 16 a
  // multiply, so the halves are filled by a shuffle).
  llvm::Value* LerpWeight(llvm::Value* w) {
    if (HighRoundingChunk()) w = m_b.CreateShl(w, SplatI(7));
    std::vector<int> low;
    for (int k = 0; k < int(m_lanes); ++k) low.push_back(2 * k), low.push_back(2 * k);
    return m_b.CreateBitCast(m_b.CreateShuffleVector(Halves(w), low), m_vi);
  }
  // The 16-bit lanes of the rounding high multiply LerpPairs makes at a time (the routine's
  // when it has fewer), 0 for the plain form.
  unsigned HighRoundingChunk() const {
    const unsigned widest = Host().highRoundingWords;
    return widest && !m_draw.plainLerp ? std::min(widest, 2 * m_lanes) : 0;
  }
  // The lanes' words as 16-bit halves.
  llvm::Value* Halves(llvm::Value* words) {
    return m_b.CreateBitCast(words, llvm::FixedVectorType::get(m_b.getInt16Ty(), 2 * m_lanes));
  }
  // The values `whenTrue` or `whenFalse` make (as many of each, of the same types), as `cond`
  // picks: each side in a block of its own, the values merged after them (a value clamped to
  // 0..1 on both sides is on the merge too).
  template <class True, class False>
  std::vector<llvm::Value*> Either(llvm::Value* cond, const char* trueName, True whenTrue, const char* falseName,
                                   False whenFalse) {
    llvm::BasicBlock* yes = llvm::BasicBlock::Create(m_ctx, trueName, m_fn);
    llvm::BasicBlock* no = llvm::BasicBlock::Create(m_ctx, falseName, m_fn);
    llvm::BasicBlock* join = llvm::BasicBlock::Create(m_ctx, "either", m_fn);
    m_b.CreateCondBr(cond, yes, no);
    m_b.SetInsertPoint(yes);
    const std::vector<llvm::Value*> a = whenTrue();
    llvm::BasicBlock* yesEnd = m_b.GetInsertBlock();
    m_b.CreateBr(join);
    m_b.SetInsertPoint(no);
    const std::vector<llvm::Value*> b = whenFalse();
    llvm::BasicBlock* noEnd = m_b.GetInsertBlock();
    m_b.CreateBr(join);
    m_b.SetInsertPoint(join);
    std::vector<llvm::Value*> r;
    for (size_t k = 0; k < a.size(); ++k) {
      llvm::PHINode* phi = m_b.CreatePHI(a[k]->getType(), 2);
      phi->addIncoming(a[k], yesEnd);
      phi->addIncoming(b[k], noEnd);
      if (m_saturated.count(a[k]) && m_saturated.count(b[k])) m_saturated.insert(phi);
      r.push_back(phi);
    }
    return r;
  }

  // A read of one level (SampleLevel's), its work in phases (LevelReads): the lanes filtered
  // by point (`pointLanes`) and linearly (`linearLanes`; both: `linear` flags the second).
  struct LevelRead {
    int stage;
    LaneLevels lv;
    Vec4 coords;
    bool pointLanes, linearLanes;
    llvm::Value* linear;
    llvm::Value *pu = nullptr, *pv = nullptr, *packed = nullptr, *valid = nullptr;  // the point texel
    // The first of the four linear texels, the next's weights (in both halves of a word), the four.
    llvm::Value *x0 = nullptr, *y0 = nullptr, *wx = nullptr, *wy = nullptr, *t[4] = {};
  };

  // The four texels of each WRAP or CLAMP read on its level, for every lane: where no lane of
  // any read has its second column or row wrap or clamp away from its first (at a level's
  // edge), two 8-byte reads per lane from one offset, the second row a pitch on; else texel by
  // texel (TexelPair). One branch for all the reads keeps their work in one block.
  void TexelQuadsOrPairs(const std::vector<LevelRead*>& reads) {
    if (reads.empty()) return;
    llvm::Value* unused = nullptr;
    llvm::Value* one = SplatI(1);
    // Whether the next texel along an axis is not the one after (x, the first one's address):
    // a clamped one only from before 0 or from the last on; a power-of-two wrap only from the last.
    auto apartOn = [&](llvm::Value* first, llvm::Value* x, llvm::Value* last, DWORD mode, bool pow2) {
      if (mode == D3DTADDRESS_CLAMP) return m_b.CreateICmpUGE(first, last);
      if (pow2) return m_b.CreateICmpEQ(x, last);
      llvm::Value* next = TexelAddress(m_b.CreateAdd(first, one), last, mode, pow2, &unused);
      return m_b.CreateICmpNE(next, m_b.CreateAdd(x, one));
    };
    llvm::Value* apart = nullptr;
    std::vector<llvm::Value*> offsets;
    for (LevelRead* r : reads) {
      const StageKey& key = m_stages[r->stage];
      llvm::Value* x = TexelAddress(r->x0, r->lv.lastX, key.addressU, key.pow2U, &unused);
      llvm::Value* y = TexelAddress(r->y0, r->lv.lastY, key.addressV, key.pow2V, &unused);
      llvm::Value* a = m_b.CreateOr(apartOn(r->x0, x, r->lv.lastX, key.addressU, key.pow2U),
                                    apartOn(r->y0, y, r->lv.lastY, key.addressV, key.pow2V));
      apart = apart ? m_b.CreateOr(apart, a) : a;
      offsets.push_back(m_b.CreateAdd(m_b.CreateMul(y, r->lv.pitch), m_b.CreateShl(x, SplatI(2))));
    }
    const std::vector<llvm::Value*> texels = Either(
        m_b.CreateNot(m_b.CreateOrReduce(apart)), "quad reads",
        [&] {
          std::vector<llvm::Value*> t(4 * reads.size());
          for (size_t k = 0; k < reads.size(); ++k) {
            ReadPairs(reads[k]->lv, offsets[k], nullptr, &t[4 * k], &t[4 * k + 1]);
            ReadPairs(reads[k]->lv, offsets[k], reads[k]->lv.rowPitch, &t[4 * k + 2], &t[4 * k + 3]);
          }
          return t;
        },
        "texel reads",
        [&] {
          std::vector<llvm::Value*> t(4 * reads.size());
          for (size_t k = 0; k < reads.size(); ++k) {
            const LevelRead& r = *reads[k];
            TexelPair(r.stage, r.lv, r.x0, r.y0, &t[4 * k], &t[4 * k + 1]);
            TexelPair(r.stage, r.lv, r.x0, m_b.CreateAdd(r.y0, one), &t[4 * k + 2], &t[4 * k + 3]);
          }
          return t;
        });
    for (size_t k = 0; k < reads.size(); ++k)
      for (int i = 0; i < 4; ++i) reads[k]->t[i] = texels[4 * k + i];
  }

  // TextureSampler::SampleLinear32's filter of a read's four texels.
  Vec4 Bilinear(const LevelRead& r) {
    const StageKey& key = m_stages[r.stage];
    llvm::Value* m = SplatI(0x00FF00FF);
    auto rb = [&](llvm::Value* t) { return m_b.CreateAnd(t, m); };
    // Bits 8-15 and 24-31 to 0-7 and 16-23: a 16-bit shift clears what crosses the halves.
    auto ag = [&](llvm::Value* t) { return m_b.CreateBitCast(m_b.CreateLShr(Halves(t), 8), m_vi); };
    llvm::Value* const* t = r.t;
    llvm::Value* redBlue = LerpPairs(LerpPairs(rb(t[0]), rb(t[1]), r.wx), LerpPairs(rb(t[2]), rb(t[3]), r.wx), r.wy);
    llvm::Value* alphaGreen =
        LerpPairs(LerpPairs(ag(t[0]), ag(t[1]), r.wx), LerpPairs(ag(t[2]), ag(t[3]), r.wx), r.wy);
    auto unit = [&](llvm::Value* byte) { return Mul(m_b.CreateSIToFP(byte, m_vf), Splat(sampling::kInv255)); };
    const bool border = key.addressU == D3DTADDRESS_BORDER || key.addressV == D3DTADDRESS_BORDER;
    return {{unit(m_b.CreateLShr(redBlue, SplatI(16))), unit(m_b.CreateAnd(alphaGreen, SplatI(0xFF))),
             unit(m_b.CreateAnd(redBlue, SplatI(0xFF))),
             key.opaque && !border ? Splat(1.0f) : unit(m_b.CreateLShr(alphaGreen, SplatI(16)))}};
  }

  // TextureSampler::SampleLevel for each of `reads`, their work in phases: every read's
  // positions, then every read's texels, then every filter. A read is one long chain of
  // dependent steps; side by side (a blur's taps, a trilinear read's two levels) the
  // processor overlaps the chains.
  std::vector<Vec4> LevelReads(std::vector<LevelRead>& reads) {
    for (LevelRead& r : reads) {
      if (r.pointLanes) {
        FloorTamed(Tame(Mul(r.coords.c[0], r.lv.width)), &r.pu);
        FloorTamed(Tame(Mul(r.coords.c[1], r.lv.height)), &r.pv);
      }
      if (!r.linearLanes) continue;
      FixedPosition(r.coords.c[0], r.lv.width, &r.x0, &r.wx);
      FixedPosition(r.coords.c[1], r.lv.height, &r.y0, &r.wy);
      r.wx = LerpWeight(r.wx), r.wy = LerpWeight(r.wy);
    }
    auto served = [](DWORD mode) { return mode == D3DTADDRESS_WRAP || mode == D3DTADDRESS_CLAMP; };
    std::vector<LevelRead*> quads;
    for (LevelRead& r : reads) {
      if (r.pointLanes) r.packed = RawTexels(r.stage, r.lv, r.pu, r.pv, &r.valid);
      if (!r.linearLanes) continue;
      const StageKey& key = m_stages[r.stage];
      if (r.lv.rowPitch && served(key.addressU) && served(key.addressV)) {
        quads.push_back(&r);
      } else {
        TexelPair(r.stage, r.lv, r.x0, r.y0, &r.t[0], &r.t[1]);
        TexelPair(r.stage, r.lv, r.x0, m_b.CreateAdd(r.y0, SplatI(1)), &r.t[2], &r.t[3]);
      }
    }
    TexelQuadsOrPairs(quads);
    std::vector<Vec4> colours;
    for (LevelRead& r : reads) {
      const Vec4 point = r.pointLanes ? Unpack(r.stage, r.packed, r.valid) : Vec4{};
      if (!r.linearLanes) {
        colours.push_back(point);
        continue;
      }
      Vec4 blended = Bilinear(r);
      if (r.pointLanes)
        for (int i = 0; i < 4; ++i) blended.c[i] = Sel(r.linear, blended.c[i], point.c[i]);
      colours.push_back(Unit(blended));
    }
    return colours;
  }
  // A read of `stage` on `level` (as Levels takes it) for LevelReads.
  LevelRead ReadOf(int stage, llvm::Value* level, const Vec4& coords, bool pointLanes, bool linearLanes,
                   llvm::Value* linear) {
    return {stage, level == m_baseIndex[stage] ? BaseLevels(stage) : Levels(stage, level), coords, pointLanes,
            linearLanes, linear};
  }
  // The read of a Deferred stage: its base level, by its one filter.
  LevelRead BaseRead(int stage, const Vec4& coords) {
    const StageKey& key = m_stages[stage];
    BaseLevels(stage);
    return ReadOf(stage, m_baseIndex[stage], coords, !key.magLinear, key.magLinear, nullptr);
  }
  Vec4 SampleLevel(int stage, llvm::Value* level, const Vec4& coords, bool pointLanes, bool linearLanes,
                   llvm::Value* linear) {
    std::vector<LevelRead> read{ReadOf(stage, level, coords, pointLanes, linearLanes, linear)};
    return LevelReads(read)[0];
  }

  // The base level of `stage` (its number in m_baseIndex), read once: a span routine's in
  // its entry, outside the loop (the target's stores may alias the data for all LLVM knows).
  const LaneLevels& BaseLevels(int stage) {
    if (!m_baseIndex[stage]) {
      llvm::IRBuilderBase::InsertPointGuard keep(m_b);
      if (m_output.span) m_b.SetInsertPoint(m_entryEnd);
      const long long data = static_cast<long long>(stage) * static_cast<long long>(sizeof(JitTexture));
      m_baseIndex[stage] = LoadAs(m_i32, m_textures, data + offsetof(JitTexture, base));
      m_baseLevels[stage] = Levels(stage, m_baseIndex[stage]);
    }
    return m_baseLevels[stage];
  }

  // sampling::Log2 of each lane.
  llvm::Value* Log2(llvm::Value* x) {
    llvm::Value* bits = m_b.CreateBitCast(x, m_vi);
    llvm::Value* e = m_b.CreateSIToFP(m_b.CreateSub(m_b.CreateLShr(bits, SplatI(23)), SplatI(127)), m_vf);
    llvm::Value* mantissa = m_b.CreateOr(m_b.CreateAnd(bits, SplatI(0x007FFFFF)), SplatI(0x3F800000));
    llvm::Value* t = Sub(m_b.CreateBitCast(mantissa, m_vf), Splat(1.0f));
    llvm::Value* p = Splat(sampling::kLog2Poly[7]);
    for (int i = 6; i >= 0; --i) p = Add(Mul(p, t), Splat(sampling::kLog2Poly[i]));
    llvm::Value* r = Add(e, Mul(p, t));
    return Sel(m_b.CreateAnd(m_b.CreateFCmpOLT(e, m_zero), m_b.CreateFCmpOGT(r, m_zero)), m_zero, r);
  }

  // `sample` of each lane's levels (vectors of level numbers). Where every lane reads the
  // same ones (a sprite, most steps across a surface) they are passed as one level each (a
  // scalar), whose rows' pitch lets a lane's four texels come in two reads.
  template <class Sample>
  std::vector<Vec4> ByLevels(const std::vector<llvm::Value*>& levels, Sample sample) {
    std::vector<llvm::Value*> one;
    llvm::Value* same = nullptr;
    for (llvm::Value* v : levels) {
      one.push_back(m_b.CreateExtractElement(v, uint64_t(0)));
      llvm::Value* agree = m_b.CreateAndReduce(m_b.CreateICmpEQ(v, SplatValue(one.back())));
      same = same ? m_b.CreateAnd(same, agree) : agree;
    }
    auto flat = [&](const std::vector<llvm::Value*>& at) {
      std::vector<llvm::Value*> values;
      for (const Vec4& v : sample(at)) values.insert(values.end(), v.c, v.c + 4);
      return values;
    };
    const std::vector<llvm::Value*> values =
        Either(same, "shared levels", [&] { return flat(one); }, "levels by lane", [&] { return flat(levels); });
    std::vector<Vec4> r(values.size() / 4);
    for (size_t k = 0; k < values.size(); ++k) r[k / 4].c[k % 4] = values[k];
    return r;
  }

  // TextureSampler::Sample4 of a quad: the level of detail from the lanes' differences at
  // the base level, then per lane the level(s) and the filter it picks. Reads of the base
  // level by one filter are not made here but by ReadPending (Deferred, BaseRead).
  Vec4 SampleInline(int stage, const Vec4& coords, llvm::Value* bias) {
    const StageKey& key = m_stages[stage];
    const long long data = static_cast<long long>(stage) * static_cast<long long>(sizeof(JitTexture));
    BaseLevels(stage);
    llvm::Value* baseLevel = m_baseIndex[stage];
    llvm::Value* base = SplatValue(baseLevel);
    const LaneLevels top = BaseLevels(stage);
    llvm::Value* u = Tame(coords.c[0]);
    llvm::Value* v = Tame(coords.c[1]);
    // Each quad's level of detail, on its four lanes: the quad's first, second and third
    // lanes' coordinates on all four, so every lane works out its quad's level.
    auto quadLane = [&](llvm::Value* x, int k) {
      std::vector<int> pick;
      for (int l = 0; l < int(m_lanes); ++l) pick.push_back(l / 4 * 4 + k);
      return m_b.CreateShuffleVector(x, pick);
    };
    llvm::Value* w = SplatValue(m_b.CreateExtractElement(top.width, uint64_t(0)));
    llvm::Value* h = SplatValue(m_b.CreateExtractElement(top.height, uint64_t(0)));
    llvm::Value *u0 = quadLane(u, 0), *v0 = quadLane(v, 0);
    llvm::Value* dux = Mul(Sub(quadLane(u, 1), u0), w);
    llvm::Value* dvx = Mul(Sub(quadLane(v, 1), v0), h);
    llvm::Value* duy = Mul(Sub(quadLane(u, 2), u0), w);
    llvm::Value* dvy = Mul(Sub(quadLane(v, 2), v0), h);
    llvm::Value* rho = m_b.CreateBinaryIntrinsic(llvm::Intrinsic::maxnum, Add(Mul(dux, dux), Mul(dvx, dvx)),
                                                 Add(Mul(duy, duy), Mul(dvy, dvy)));
    llvm::Value* lods = Sel(m_b.CreateFCmpOGT(rho, m_zero), Mul(Splat(0.5f), Log2(rho)), Splat(-100.0f));
    llvm::Value* lodBias = SplatValue(LoadFloat(m_textures, data + offsetof(JitTexture, lodBias)));
    llvm::Value* l = Add(Add(lods, lodBias), bias ? bias : m_zero);
    l = Sel(m_b.CreateFCmpUNO(l, l), m_zero, l);
    llvm::Value* minified = m_b.CreateFCmpOGT(l, m_zero);
    const bool mixed = key.magLinear != key.minLinear;
    const bool point = !key.magLinear || !key.minLinear, linear = key.magLinear || key.minLinear;
    llvm::Value* linearLanes = mixed ? (key.minLinear ? minified : m_b.CreateNot(minified)) : nullptr;
    if (key.mip == kMipSingle) return SampleLevel(stage, baseLevel, coords, point, linear, linearLanes);
    // Magnified lanes read the base level; the others clamp the level of detail at 30.
    llvm::Value* last = SplatValue(LoadAs(m_i32, m_textures, data + offsetof(JitTexture, last)));
    llvm::Value* lc = Sel(minified, Sel(m_b.CreateFCmpOGT(l, Splat(30.0f)), Splat(30.0f), l), m_zero);
    if (key.mip == kMipPoint) {
      llvm::Value* i = m_b.CreateAdd(base, m_b.CreateFPToSI(Floor(Add(lc, Splat(0.5f))), m_vi));
      i = Sel(m_b.CreateICmpSGT(i, last), last, i);
      return ByLevels({Sel(minified, i, base)}, [&](const std::vector<llvm::Value*>& levels) {
        return std::vector<Vec4>{SampleLevel(stage, levels[0], coords, point, linear, linearLanes)};
      })[0];
    }
    llvm::Value* lf = Floor(lc);
    llvm::Value* l0 = m_b.CreateAdd(base, m_b.CreateFPToSI(lf, m_vi));
    llvm::Value* single = m_b.CreateOr(m_b.CreateNot(minified), m_b.CreateICmpSGE(l0, last));
    llvm::Value* first = Sel(minified, Sel(single, last, l0), base);
    llvm::Value* second = Sel(single, first, m_b.CreateAdd(l0, SplatI(1)));
    const std::vector<Vec4> ab = ByLevels({first, second}, [&](const std::vector<llvm::Value*>& levels) {
      std::vector<LevelRead> reads{ReadOf(stage, levels[0], coords, point, linear, linearLanes),
                                   ReadOf(stage, levels[1], coords, point, linear, linearLanes)};
      return LevelReads(reads);
    });
    const Vec4 &a = ab[0], &b = ab[1];
    llvm::Value* t = Sub(lc, lf);
    Vec4 r;
    for (int i = 0; i < 4; ++i) r.c[i] = Sel(single, a.c[i], Add(a.c[i], Mul(Sub(b.c[i], a.c[i]), t)));
    return r;
  }

  bool m_wholeSteps;
  llvm::Module& m_module;
  const CompiledShader& m_shader;
  const DrawKey& m_draw;
  const StageKey* m_stages;
  const JitOutput& m_output;
  unsigned m_constantCount = 0, m_projected = 0;
  bool m_ps13 = false, m_ps20 = false;
  llvm::Function* m_fn = nullptr;
  llvm::Value *m_quad = nullptr, *m_params = nullptr, *m_samplers = nullptr, *m_textures = nullptr;
  llvm::Value* m_target = nullptr;
  llvm::Value* m_constants = nullptr;
  Vec4 m_constantValues[256] = {};  // a span routine's caller constants, read in its entry
  llvm::Value *m_callCoords = nullptr, *m_callBias = nullptr, *m_callRgba = nullptr;
  llvm::Value* m_killed = nullptr;
  llvm::Value *m_laneX = nullptr, *m_laneY = nullptr;  // the lanes' pixels
  // The span form: the planes and slots, the lanes' offsets from the planes' origin, w.
  llvm::Value *m_planes = nullptr, *m_slots = nullptr, *m_lx = nullptr, *m_ly = nullptr;
  llvm::Value *m_w = nullptr, *m_unitW = nullptr;
  llvm::Instruction* m_entryEnd = nullptr;
  llvm::Value *m_spanQuad = nullptr, *m_spanZ = nullptr;  // the depth step's quad; the lanes' depths
  llvm::Value* m_z = nullptr;
  llvm::Value* m_baseIndex[kPixelSamplers] = {};
  LaneLevels m_baseLevels[kPixelSamplers];
  // Reads put off (Deferred): the stage, the coordinates, the colour's stand-ins.
  struct PendingRead {
    int stage;
    Vec4 coords;
    Vec4 stand;
  };
  std::vector<PendingRead> m_pending;
};

// Pixel routines in the engine's cache.
constexpr char kPixelGroup = 'p';

// A wide span routine `name`: the run's whole steps by `wide`, the quads after them by
// `narrow` (one quad a step after four, two after eight: less code to compile, for at most
// three or seven quads), so short runs do not pay for a wide step's empty lanes.
bool BuildSplitSpan(llvm::LLVMContext& ctx, llvm::Module& module, const std::string& name, llvm::Function* wide,
                    llvm::Function* narrow, int quadsPerStep) {
  wide->setLinkage(llvm::Function::InternalLinkage);
  narrow->setLinkage(llvm::Function::InternalLinkage);
  llvm::Function* fn =
      llvm::Function::Create(wide->getFunctionType(), llvm::Function::ExternalLinkage, name, module);
  fn->addFnAttr(llvm::Attribute::NoUnwind);
  llvm::IRBuilder<> b(llvm::BasicBlock::Create(ctx, "entry", fn));
  std::vector<llvm::Value*> args;
  for (llvm::Argument& a : fn->args()) args.push_back(&a);
  llvm::Value* span = args[0];
  auto field = [&](llvm::Value* base, size_t offset, llvm::Type* type) {
    return b.CreateBitCast(b.CreateConstGEP1_64(b.getInt8Ty(), base, offset), type->getPointerTo());
  };
  llvm::Value* copy = b.CreateAlloca(llvm::ArrayType::get(b.getInt8Ty(), sizeof(JitSpan)));
  copy = b.CreateBitCast(copy, b.getInt8PtrTy());
  b.CreateMemCpy(copy, llvm::MaybeAlign(8), span, llvm::MaybeAlign(8), sizeof(JitSpan));
  llvm::Value* count = b.CreateLoad(b.getInt32Ty(), field(span, offsetof(JitSpan, count), b.getInt32Ty()));
  llvm::Value* whole = b.CreateAnd(count, b.getInt32(~uint32_t(quadsPerStep - 1)));
  llvm::Value* rest = b.CreateSub(count, whole);
  llvm::BasicBlock* callWide = llvm::BasicBlock::Create(ctx, "wide", fn);
  llvm::BasicBlock* tail = llvm::BasicBlock::Create(ctx, "tail", fn);
  llvm::BasicBlock* callNarrow = llvm::BasicBlock::Create(ctx, "narrow", fn);
  llvm::BasicBlock* done = llvm::BasicBlock::Create(ctx, "done", fn);
  b.CreateCondBr(b.CreateICmpSGT(whole, b.getInt32(0)), callWide, tail);
  b.SetInsertPoint(callWide);
  b.CreateStore(whole, field(copy, offsetof(JitSpan, count), b.getInt32Ty()));
  args[0] = copy;
  b.CreateCall(wide, args);
  b.CreateBr(tail);
  b.SetInsertPoint(tail);
  b.CreateCondBr(b.CreateICmpSGT(rest, b.getInt32(0)), callNarrow, done);
  b.SetInsertPoint(callNarrow);
  llvm::Value* x = b.CreateLoad(b.getInt32Ty(), field(span, offsetof(JitSpan, x), b.getInt32Ty()));
  b.CreateStore(b.CreateAdd(x, b.CreateShl(whole, 1)), field(copy, offsetof(JitSpan, x), b.getInt32Ty()));
  llvm::Value* masks = b.CreateLoad(b.getInt8PtrTy(), field(span, offsetof(JitSpan, masks), b.getInt8PtrTy()));
  b.CreateStore(b.CreateGEP(b.getInt8Ty(), masks, b.CreateSExt(whole, b.getInt64Ty())),
                field(copy, offsetof(JitSpan, masks), b.getInt8PtrTy()));
  b.CreateStore(rest, field(copy, offsetof(JitSpan, count), b.getInt32Ty()));
  b.CreateCall(narrow, args);
  b.CreateBr(done);
  b.SetInsertPoint(done);
  b.CreateRetVoid();
  return !llvm::verifyFunction(*fn, &llvm::errs());
}

void* FindRoutine(const CompiledShader& shader, const DrawKey& draw, bool wait) {
  // The build owns copies: the device may release its shader before the compile.
  JitEngine::Build build = [shader, draw](llvm::LLVMContext& ctx, llvm::Module& module, const std::string& name) {
    if (!draw.split) return Generator(ctx, module, shader, draw).Build(name);
    DrawKey narrow = draw;
    narrow.lanes = draw.lanes == 16 ? 4 : 8;
    narrow.split = false;
    if (!Generator(ctx, module, shader, draw, true).Build(name + "w") ||
        !Generator(ctx, module, shader, narrow).Build(name + "n"))
      return false;
    return BuildSplitSpan(ctx, module, name, module.getFunction(name + "w"), module.getFunction(name + "n"),
                          int(draw.lanes / 4));
  };
  // A span routine is found only once its quad routine draws.
  return JitEngine::Instance().Find(kPixelGroup, RoutineKey(shader, draw), std::move(build), wait, draw.output.span);
}

std::atomic<unsigned long long> g_calledStages{0}, g_spanDraws{0};

// Counts the draws a span routine was found for.
JitSpanRoutine CountSpan(void* routine) {
  if (routine) g_spanDraws.fetch_add(1, std::memory_order_relaxed);
  return reinterpret_cast<JitSpanRoutine>(routine);
}

// The sampler and output parts of a key, shaders and fixed stages alike.
void FillDrawKey(const SamplerSet& samplers, const JitOutput& output, JitTexture* textures, DrawKey* draw) {
  draw->plainLerp = PlainLerp();
  draw->output = output;
  if (!output.blend) draw->output.srcBlend = draw->output.dstBlend = draw->output.blendOp = 0;
  if (!output.blend) draw->output.srcBlendAlpha = draw->output.dstBlendAlpha = draw->output.blendOpAlpha = 0;
  // Depth and stencil states that change no code.
  JitDepthState& depth = draw->output.depth;
  if (depth.format == kJitNoDepth || !output.write) depth = JitDepthState();
  if (!depth.zTest) depth.zFunc = 0, depth.zWrite = false;
  if (!depth.stencil) depth.twoSided = false, depth.side[0] = JitDepthState::Side();
  if (!depth.twoSided) depth.side[1] = JitDepthState::Side();
  for (unsigned i = 0; i < kPixelSamplers; ++i) {
    textures[i] = JitTexture();
    draw->stages[i] = KeyOf(samplers.Stage(int(i)), &textures[i]);
    if (!output.span && draw->stages[i].kind == kSampleReference && samplers.Stage(int(i)).IsBound())
      g_calledStages.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

bool PixelJitEnabled() { return CurrentJitMode() != kJitOff; }

namespace {

void* FindShaderRoutine(const CompiledShader& shader, const SamplerSet& samplers, const ShaderPixelParams& params,
                        const JitOutput& output, JitTexture* textures) {
  const JitMode mode = CurrentJitMode();
  if (mode == kJitOff || !shader.IsValid() || shader.IsVertexShader()) return nullptr;
  DrawKey draw;
  FillDrawKey(samplers, output, textures, &draw);
  int reads = 0;
  for (const ShaderInterpreterOp& op : shader.Ops())
    if (op.texture && op.opcode != kOpTexKill)
      reads += op.stage < kPixelSamplers ? ReadWeight(draw.stages[op.stage]) : 1;
  if (output.span) SpanLanes(reads, output, &draw);
  draw.constantCount = params.constants ? (params.constantCount > 256 ? 256u : params.constantCount) : 0u;
  draw.projected = params.projectedStages;
  return FindRoutine(shader, draw, mode == kJitWaiting);
}

void* FindStagesRoutine(const JitStage* stages, int count, bool specularAdd, const SamplerSet& samplers,
                        const JitOutput& output, JitTexture* textures) {
  const JitMode mode = CurrentJitMode();
  if (mode == kJitOff || count < 1 || count > int(kMaxTextureStages)) return nullptr;
  DrawKey draw;
  FillDrawKey(samplers, output, textures, &draw);
  int reads = 0;
  for (int i = 0; i < count; ++i) reads += stages[i].sample ? ReadWeight(draw.stages[i]) : 0;
  if (output.span) SpanLanes(reads, output, &draw);
  draw.fixedStages = count;
  for (int i = 0; i < count; ++i) draw.fixed[i] = stages[i];
  draw.specularAdd = specularAdd;
  return FindRoutine(CompiledShader(), draw, mode == kJitWaiting);
}

}  // namespace

JitPixelRoutine FindPixelRoutine(const CompiledShader& shader, const SamplerSet& samplers,
                                 const ShaderPixelParams& params, const JitOutput& output, JitTexture* textures) {
  JitOutput quad = output;
  quad.span = false;
  return reinterpret_cast<JitPixelRoutine>(FindShaderRoutine(shader, samplers, params, quad, textures));
}

JitPixelRoutine FindFixedRoutine(const JitStage* stages, int count, bool specularAdd, const SamplerSet& samplers,
                                 const JitOutput& output, JitTexture* textures) {
  JitOutput quad = output;
  quad.span = false;
  return reinterpret_cast<JitPixelRoutine>(FindStagesRoutine(stages, count, specularAdd, samplers, quad, textures));
}

JitSpanRoutine FindPixelSpanRoutine(const CompiledShader& shader, const SamplerSet& samplers,
                                    const ShaderPixelParams& params, JitOutput output, JitTexture* textures) {
  if (!output.write) return nullptr;
  output.span = true;
  return CountSpan(FindShaderRoutine(shader, samplers, params, output, textures));
}

JitSpanRoutine FindFixedSpanRoutine(const JitStage* stages, int count, bool specularAdd, const SamplerSet& samplers,
                                    JitOutput output, JitTexture* textures) {
  if (!output.write) return nullptr;
  output.span = true;
  return CountSpan(FindStagesRoutine(stages, count, specularAdd, samplers, output, textures));
}

void PixelJitWait() { JitEngine::Instance().Wait(); }

PixelJitStats PixelJitStatistics() {
  const JitGroupStats s = JitEngine::Instance().Stats(kPixelGroup);
  PixelJitStats stats;
  stats.routines = s.routines, stats.refused = s.refused, stats.compileSeconds = s.compileSeconds;
  stats.calledStages = g_calledStages.load(std::memory_order_relaxed);
  stats.spanDraws = g_spanDraws.load(std::memory_order_relaxed);
  return stats;
}

}  // namespace d3d9
}  // namespace platform
