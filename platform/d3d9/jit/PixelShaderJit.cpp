// The pixel shader code generator (PixelJit.h): a routine's key and its cache, and the
// routine's assembly. The program's ops are lowered by ShaderLowering over four lanes, a
// pixel of the quad per lane (a span routine: over 4 to 32 lanes, one to eight quads, in a
// loop over the run), in one straight block, so LLVM keeps the registers in vector registers
// and drops what the outputs never read. The shader's texture instructions are lowered here;
// the reads they make, the fixed-function stages, and the alpha test, blending and write
// each have a file of their own (PixelGenerator.h).
#include "platform/d3d9/PixelJit.h"

#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/common/Hooks.h"
#include "platform/d3d9/PixelProcessor.h"
#include "platform/d3d9/Sampler.h"
#include "platform/d3d9/ShaderInterpreter.h"
#include "platform/d3d9/ShaderInterpreterInternal.h"
#include "platform/d3d9/jit/DepthStencilJit.h"
#include "platform/d3d9/jit/HostVectors.h"
#include "platform/d3d9/jit/JitEngine.h"
#include "platform/d3d9/jit/PixelGenerator.h"

namespace platform {
namespace d3d9 {

namespace {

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

}  // namespace

// Everything that changes a routine's code.
std::string RoutineKey(const CompiledShader& shader, const DrawKey& draw) {
  std::string key;
  PutKey(&key, shader.Profile());
  PutKey(&key, shader.WritesDepth());
  PutKey(&key, draw.constantCount);
  PutKey(&key, draw.projected);
  for (const StageKey& s : draw.stages) PutStageKey(&key, s);
  PutKey(&key, draw.fixedStages), PutKey(&key, draw.specularAdd);
  for (int i = 0; i < draw.fixedStages; ++i) {
    const JitStage& g = draw.fixed[i];
    PutKey(&key, g.colorOp), PutKey(&key, g.colorArg), PutKey(&key, g.alphaOp), PutKey(&key, g.alphaArg);
    PutKey(&key, g.result), PutKey(&key, g.sample), PutKey(&key, g.projectDivide);
  }
  const JitOutput& o = draw.output;
  PutKey(&key, o.write), PutKey(&key, o.opaque), PutKey(&key, o.blend), PutKey(&key, o.color);
  PutKey(&key, o.alpha), PutKey(&key, o.writeMask), PutKey(&key, o.alphaFunc), PutKey(&key, o.span);
  PutKey(&key, draw.lanes), PutKey(&key, draw.split), PutKey(&key, draw.plainLerp);
  const JitDepthState& d = o.depth;
  PutKey(&key, d.format), PutKey(&key, d.early), PutKey(&key, d.zTest), PutKey(&key, d.zWrite);
  PutKey(&key, d.stencil), PutKey(&key, d.twoSided), PutKey(&key, d.zFunc);
  for (const JitDepthState::Side& side : d.side)
    PutKey(&key, side.func), PutKey(&key, side.fail), PutKey(&key, side.zfail), PutKey(&key, side.pass);
  PutProgramKey(&key, shader);
  return key;
}

// Builds the routine `name`; false when the program holds something not compiled.
bool PixelGenerator::Build(const std::string& name) {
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
  return !m_refused && !llvm::verifyFunction(*m_fn, &llvm::errs());
}

// The shader or the stages: the saturated colour (m_killed: the lanes texkill drops).
Vec4 PixelGenerator::Colours() {
  m_killed = llvm::Constant::getNullValue(Flags());
  const Vec4 color = m_draw.fixedStages || !m_shader.IsValid() ? FixedStages() : Program();
  ReadPending();
  return color;
}

// The lanes of `lanes` kept: not killed, and (a writing routine) through the alpha test,
// blended and written.
llvm::Value* PixelGenerator::Keep(llvm::Value* lanes, const Vec4& color) {
  llvm::Value* keep = m_b.CreateAnd(lanes, m_b.CreateNot(m_killed));
  return m_output.write ? Write(keep, color) : keep;
}

// The span form (JitSpan): a loop over the run's quads, each interpolated from the planes
// on the way, clipped to the target, shaded and written.
void PixelGenerator::BuildSpan(const std::string& name) {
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

llvm::Constant* PixelGenerator::LaneInts(int (*f)(int)) {
  std::vector<llvm::Constant*> v;
  for (unsigned l = 0; l < m_lanes; ++l) v.push_back(m_b.getInt32(uint32_t(f(int(l)))));
  return llvm::ConstantVector::get(v);
}

llvm::Constant* PixelGenerator::LaneFloats(int (*f)(int)) {
  std::vector<llvm::Constant*> v;
  for (unsigned l = 0; l < m_lanes; ++l) v.push_back(F(float(f(int(l)))));
  return llvm::ConstantVector::get(v);
}

PixelGenerator::Plane3 PixelGenerator::PlaneAt(llvm::Value* index) {
  llvm::Value* at = m_b.CreateMul(m_b.CreateSExt(index, m_i64), m_b.getInt64(sizeof(float) * 3));
  llvm::Value* p = m_b.CreateGEP(m_b.getInt8Ty(), m_planes, at);
  return {SplatValue(LoadFloat(p, 0)), SplatValue(LoadFloat(p, 4)), SplatValue(LoadFloat(p, 8))};
}

// A varying at the span's current quad, perspective-corrected; its plane is loaded once, in
// the routine's entry.
llvm::Value* PixelGenerator::SpanVarying(int varying) {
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
Vec4 PixelGenerator::Program() {
  Run(m_shader.Ops());
  const int out = m_ps20 ? kSlotOC : kSlotR;
  Vec4 color;
  for (int c = 0; c < 4; ++c) color.c[c] = Sat(Reg(out, c));
  return color;
}

// What the opcode table marks compiled in the program's profile; pixel shaders have no a0,
// so relative reads and a0 writes are not lowered.
bool PixelGenerator::Supported(const ShaderInterpreterOp& op) const {
  for (int s = 0; s < op.srcCount; ++s)
    if (op.src[s].relative) return false;
  return op.dst != kSlotA0 && Lowered(op, m_shader.Profile());
}

// v0/v1 (saturated) and t# load from the quad on first read; the rest start at 0.
llvm::Value* PixelGenerator::Input(int slot, int comp) {
  if (slot == kSlotV || slot == kSlotV + 1) return Sat(LoadLanes(kVaryColor0 + 4 * (slot - kSlotV) + comp));
  if (slot >= kSlotTc && slot < kSlotTc + 8) return LoadLanes(kVaryTex0 + 4 * (slot - kSlotTc) + comp);
  return m_zero;
}

llvm::Value* PixelGenerator::LoadLanes(int varying) {
  if (m_output.span) return SpanVarying(varying);
  llvm::Value* r = llvm::UndefValue::get(m_vf);
  for (int l = 0; l < 4; ++l) {
    const long long at = offsetof(PixelQuad, v) + (l * kMaxVaryings + varying) * 4;
    r = m_b.CreateInsertElement(r, LoadFloat(m_quad, at), uint64_t(l));
  }
  return r;
}

Vec4 PixelGenerator::Constant(long index) {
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

llvm::Constant* PixelGenerator::Lanes() {
  return LaneInts([](int l) { return 1 << l; });
}

// The four interpolated depths the caller passed (the shader's depth output, if any, is
// stored over them before the late depth test).
// The depth and stencil step on `lanes` at depths `z`: a quad's, or each of a span's quads
// in turn (through a quad of the routine's own holding the quad's x, y and facing).
llvm::Value* PixelGenerator::DepthStencil(llvm::Value* lanes, llvm::Value* z) {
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

llvm::Value* PixelGenerator::BytePtrAs(llvm::Value* base, long long offset) {
  return m_b.CreateBitCast(BytePtr(base, offset), m_i32->getPointerTo());
}

// Sat on four lanes whatever the routine's count.
llvm::Value* PixelGenerator::Sat4(llvm::Value* v) {
  llvm::Value* zero = llvm::Constant::getNullValue(v->getType());
  llvm::Value* one = llvm::ConstantFP::get(v->getType(), 1.0);
  return Sel(m_b.CreateFCmpULE(v, zero), zero, Sel(m_b.CreateFCmpOGT(v, one), one, v));
}

// A span quad's depths for the late test: the shader's, or the interpolated ones.
llvm::Value* PixelGenerator::SpanDepth() {
  return m_shader.IsValid() && m_shader.WritesDepth() ? Reg(kSlotODepth, 0) : m_spanZ;
}

llvm::Value* PixelGenerator::LoadZ() {
  llvm::Value* r = llvm::UndefValue::get(m_vf);
  for (int l = 0; l < 4; ++l) r = m_b.CreateInsertElement(r, LoadFloat(m_z, l * 4), uint64_t(l));
  return r;
}

// D3DTSS_BUMPENVMAT00..LOFFSET of `stage`, as data.
llvm::Value* PixelGenerator::Bump(int stage, int k) {
  return SplatValue(LoadFloat(m_params, offsetof(ShaderPixelParams, bumpEnv) + (stage * 6 + k) * 4));
}

void PixelGenerator::Texture(const ShaderInterpreterOp& op) {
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
    if (opcode != kOpTex) {
      m_refused = true;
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
    default:  // an op the opcode table marks compiled but this switch lacks
      m_refused = true;
      sample = write = false;
      break;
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

llvm::Value* PixelGenerator::Alloca(llvm::Type* type) {
  llvm::IRBuilderBase::InsertPointGuard keep(m_b);
  m_b.SetInsertPoint(&m_fn->getEntryBlock(), m_fn->getEntryBlock().begin());
  return m_b.CreateAlloca(type);
}

// The vectors end to end.
llvm::Value* PixelGenerator::Concat(std::vector<llvm::Value*> parts) {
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

namespace {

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

template <typename Fn>
JitRoutine<Fn> FindRoutine(const CompiledShader& shader, const DrawKey& draw, bool wait) {
  // The build owns copies: the device may release its shader before the compile.
  JitEngine::Build build = [shader, draw](llvm::LLVMContext& ctx, llvm::Module& module, const std::string& name) {
    if (!draw.split) return PixelGenerator(ctx, module, shader, draw).Build(name);
    DrawKey narrow = draw;
    narrow.lanes = draw.lanes == 16 ? 4 : 8;
    narrow.split = false;
    if (!PixelGenerator(ctx, module, shader, draw, true).Build(name + "w") ||
        !PixelGenerator(ctx, module, shader, narrow).Build(name + "n"))
      return false;
    return BuildSplitSpan(ctx, module, name, module.getFunction(name + "w"), module.getFunction(name + "n"),
                          int(draw.lanes / 4));
  };
  // A span routine is found only once its quad routine draws.
  return JitEngine::Instance().Find<Fn>(kPixelGroup, RoutineKey(shader, draw), std::move(build), wait,
                                        draw.output.span);
}

std::atomic<unsigned long long> g_calledStages{0}, g_spanDraws{0};

// The sampler and output parts of a key, shaders and fixed stages alike.
void FillDrawKey(const SamplerSet& samplers, const JitOutput& output, JitTexture* textures, DrawKey* draw) {
  draw->plainLerp = PlainLerp();
  draw->output = output;
  if (!output.blend) draw->output.color = draw->output.alpha = BlendForm();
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

// The quad form of a state, then its span form as `spans` asks, under one hold; `key` fills
// the key of either form of the state from its output.
template <typename Key>
JitPixelEntry FindEntry(const CompiledShader& shader, JitOutput output, JitSpans spans, Key key) {
  JitPixelEntry entry;
  const JitMode mode = CurrentJitMode();
  if (mode == kJitOff) return entry;
  const bool wait = mode == kJitWaiting;
  DrawKey draw;
  output.span = false;
  key(output, &draw);
  JitRoutine<JitPixelRoutine> quad = FindRoutine<JitPixelRoutine>(shader, draw, wait);
  entry.quad = quad.code;
  entry.keep = std::move(quad.keep);
  if (!output.write || spans == kJitNoSpans || (!entry.quad && spans != kJitSpansAlways)) return entry;
  output.span = true;
  DrawKey spanDraw;
  key(output, &spanDraw);
  JitRoutine<JitSpanRoutine> span = FindRoutine<JitSpanRoutine>(shader, spanDraw, wait);
  if (!span) return entry;
  g_spanDraws.fetch_add(1, std::memory_order_relaxed);
  entry.span = span.code;
  if (!entry.keep) {
    entry.keep = std::move(span.keep);
  } else {
    const void* code = entry.keep.get();
    entry.keep = JitKeep(std::make_shared<std::pair<JitKeep, JitKeep>>(std::move(entry.keep), std::move(span.keep)),
                         code);
  }
  return entry;
}

void ShaderKey(const CompiledShader& shader, const SamplerSet& samplers, const ShaderPixelParams& params,
               const JitOutput& output, JitTexture* textures, DrawKey* key) {
  DrawKey& draw = *key;
  FillDrawKey(samplers, output, textures, &draw);
  int reads = 0;
  for (const ShaderInterpreterOp& op : shader.Ops())
    if (op.texture && op.opcode != kOpTexKill)
      reads += op.stage < kPixelSamplers ? ReadWeight(draw.stages[op.stage]) : 1;
  if (output.span) SpanLanes(reads, output, &draw);
  draw.constantCount = params.constants ? (params.constantCount > 256 ? 256u : params.constantCount) : 0u;
  draw.projected = params.projectedStages;
}

void StagesKey(const JitStage* stages, int count, bool specularAdd, const SamplerSet& samplers,
               const JitOutput& output, JitTexture* textures, DrawKey* key) {
  DrawKey& draw = *key;
  FillDrawKey(samplers, output, textures, &draw);
  int reads = 0;
  for (int i = 0; i < count; ++i) reads += stages[i].sample ? ReadWeight(draw.stages[i]) : 0;
  if (output.span) SpanLanes(reads, output, &draw);
  draw.fixedStages = count;
  for (int i = 0; i < count; ++i) draw.fixed[i] = stages[i];
  draw.specularAdd = specularAdd;
}

}  // namespace

JitPixelEntry FindPixelRoutines(const CompiledShader& shader, const SamplerSet& samplers,
                                const ShaderPixelParams& params, const JitOutput& output, JitSpans spans,
                                JitTexture* textures) {
  if (!shader.IsValid() || shader.IsVertexShader()) return {};
  return FindEntry(shader, output, spans, [&](const JitOutput& form, DrawKey* key) {
    ShaderKey(shader, samplers, params, form, textures, key);
  });
}

JitPixelEntry FindFixedRoutines(const JitStage* stages, int count, bool specularAdd, const SamplerSet& samplers,
                                const JitOutput& output, JitSpans spans, JitTexture* textures) {
  if (count < 1 || count > int(kMaxTextureStages)) return {};
  return FindEntry(CompiledShader(), output, spans, [&](const JitOutput& form, DrawKey* key) {
    StagesKey(stages, count, specularAdd, samplers, form, textures, key);
  });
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
