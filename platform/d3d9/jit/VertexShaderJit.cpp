// The vertex shader code generator (VertexJit.h): the program's ops lowered by
// ShaderLowering over eight lanes, a vertex per lane, in one straight block; the inputs
// load from the batch on first read and every output is stored at the end.
#include "platform/d3d9/VertexJit.h"

#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>

#include <cstddef>
#include <string>

#include "platform/d3d9/jit/JitEngine.h"
#include "platform/d3d9/jit/ShaderLowering.h"

namespace platform {
namespace d3d9 {

namespace {

constexpr char kVertexGroup = 'v';
constexpr unsigned kLanes = kJitVertexLanes;

// Everything that changes a routine's code.
std::string RoutineKey(const CompiledShader& shader, unsigned constantCount) {
  std::string key;
  PutKey(&key, shader.Profile());
  PutKey(&key, shader.InputsRead());
  PutKey(&key, constantCount);
  PutProgramKey(&key, shader);
  return key;
}

class Generator : ShaderLowering {
 public:
  Generator(llvm::LLVMContext& ctx, llvm::Module& module, const CompiledShader& shader, unsigned constantCount)
      : ShaderLowering(ctx, kLanes), m_module(module), m_shader(shader), m_constantCount(constantCount) {}

  // Builds the routine `name`; false when the program holds something not compiled.
  bool Build(const std::string& name) {
    if (!m_shader.IsVertexShader()) return false;
    for (const ShaderInterpreterOp& op : m_shader.Ops())
      if (!Supported(op)) return false;
    m_fn = BeginRoutine(m_module, name, m_b.getVoidTy(), {m_i8p, m_i8p, m_i8p});
    auto arg = m_fn->arg_begin();
    m_in = &*arg++;
    m_constants = &*arg++;
    llvm::Value* out = &*arg++;
    Run(m_shader.Ops());

    auto write = [&](int slot, int comps, size_t offset) {
      for (int c = 0; c < comps; ++c) {
        llvm::Value* v = Reg(slot, c);
        for (unsigned l = 0; l < kLanes; ++l)
          m_b.CreateStore(m_b.CreateExtractElement(v, uint64_t(l)),
                          FloatPtr(out, (long long)(l * sizeof(ShaderVertexOutput) + offset) + c * 4));
      }
    };
    write(kSlotOPos, 4, offsetof(ShaderVertexOutput, position));
    for (int i = 0; i < 2; ++i) write(kSlotOD + i, 4, offsetof(ShaderVertexOutput, color) + i * 16);
    for (int i = 0; i < 8; ++i) write(kSlotOT + i, 4, offsetof(ShaderVertexOutput, texCoord) + i * 16);
    write(kSlotOFog, 1, offsetof(ShaderVertexOutput, fog));
    write(kSlotOPts, 1, offsetof(ShaderVertexOutput, pointSize));
    m_b.CreateRetVoid();
    return !m_refused && !llvm::verifyFunction(*m_fn, &llvm::errs());
  }

 private:
  // What the opcode table marks compiled in vs_1_1 (no texture ops there).
  static bool Supported(const ShaderInterpreterOp& op) { return !op.texture && Lowered(op, kProfileVS11); }

  // v# load from the batch on first read; the rest start at 0.
  llvm::Value* Input(int slot, int comp) override {
    if (slot < kSlotV || slot >= kSlotV + 16 || !((m_shader.InputsRead() >> (slot - kSlotV)) & 1)) return m_zero;
    llvm::IRBuilderBase::InsertPointGuard keep(m_b);
    m_b.SetInsertPoint(&m_fn->getEntryBlock(), m_fn->getEntryBlock().begin());
    llvm::Value* r = llvm::UndefValue::get(m_vf);
    for (unsigned l = 0; l < kLanes; ++l) {
      const size_t at = l * sizeof(ShaderVertexInput) + size_t(((slot - kSlotV) * 4 + comp) * 4);
      r = m_b.CreateInsertElement(r, LoadFloat(m_in, (long long)at), uint64_t(l));
    }
    return r;
  }

  Vec4 Constant(long index) override {
    if (index < 0 || index >= 256) return Zero4();
    if (const float* d = m_shader.DefValue(unsigned(index))) return {{Splat(d[0]), Splat(d[1]), Splat(d[2]), Splat(d[3])}};
    if (unsigned(index) >= m_constantCount) return Zero4();
    Vec4 r;
    for (int k = 0; k < 4; ++k) r.c[k] = SplatValue(LoadFloat(m_constants, (index * 4 + k) * 4));
    return r;
  }

  // c[a0.x + index], lane by lane: a def value, else the caller's constant, else 0 (also
  // for addresses outside the file and non-finite ones).
  Vec4 Relative(long index) override {
    llvm::Value* at = Add(Reg(kSlotA0, 0), Splat(float(index)));
    llvm::Value* inside = m_b.CreateAnd(m_b.CreateFCmpOGE(at, m_zero), m_b.CreateFCmpOLT(at, Splat(256.0f)));
    llvm::Value* reg = m_b.CreateFPToSI(Sel(inside, at, m_zero), m_vi);
    llvm::Value* read = m_b.CreateAnd(inside, m_b.CreateICmpULT(reg, SplatI(int(m_constantCount))));
    // Lanes outside read register 0 (always there when any is) and are zeroed below.
    llvm::Value* safe = Sel(read, reg, SplatI(0));
    Vec4 r;
    for (int k = 0; k < 4; ++k) {
      llvm::Value* v = m_zero;
      if (m_constantCount) {
        v = llvm::UndefValue::get(m_vf);
        for (unsigned l = 0; l < kLanes; ++l) {
          llvm::Value* i = m_b.CreateExtractElement(safe, uint64_t(l));
          llvm::Value* offset = m_b.CreateAdd(m_b.CreateMul(i, m_b.getInt32(16)), m_b.getInt32(k * 4));
          llvm::Value* p = m_b.CreateInBoundsGEP(m_b.getInt8Ty(), m_constants, m_b.CreateZExt(offset, m_b.getInt64Ty()));
          v = m_b.CreateInsertElement(v, m_b.CreateLoad(m_f32, m_b.CreateBitCast(p, m_f32->getPointerTo())), uint64_t(l));
        }
        v = Sel(read, v, m_zero);
      }
      for (unsigned d = 0; d < 256; ++d)
        if (const float* def = m_shader.DefValue(d)) v = Sel(m_b.CreateICmpEQ(reg, SplatI(int(d))), Splat(def[k]), v);
      r.c[k] = Sel(inside, v, m_zero);
    }
    return r;
  }

  llvm::Module& m_module;
  const CompiledShader& m_shader;
  unsigned m_constantCount;
  llvm::Function* m_fn = nullptr;
  llvm::Value *m_in = nullptr, *m_constants = nullptr;
};

}  // namespace

bool VertexJitEnabled() { return CurrentJitMode() != kJitOff; }

JitRoutine<JitVertexRoutine> FindVertexRoutine(const CompiledShader& shader, unsigned constantCount) {
  const JitMode mode = CurrentJitMode();
  if (mode == kJitOff || !shader.IsVertexShader()) return {};
  if (constantCount > 256) constantCount = 256;
  // The build owns a copy: the device may release its shader before the compile.
  JitEngine::Build build = [shader, constantCount](llvm::LLVMContext& ctx, llvm::Module& module,
                                                   const std::string& name) {
    return Generator(ctx, module, shader, constantCount).Build(name);
  };
  return JitEngine::Instance().Find<JitVertexRoutine>(kVertexGroup, RoutineKey(shader, constantCount),
                                                     std::move(build), mode == kJitWaiting);
}

VertexJitStats VertexJitStatistics() {
  const JitGroupStats s = JitEngine::Instance().Stats(kVertexGroup);
  VertexJitStats stats;
  stats.routines = s.routines, stats.refused = s.refused, stats.compileSeconds = s.compileSeconds;
  return stats;
}

}  // namespace d3d9
}  // namespace platform
