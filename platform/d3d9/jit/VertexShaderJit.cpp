// The vertex shader code generator (VertexJit.h). Every register component of the program
// is one <8 x float> value (a lane per vertex) held in the generator while it walks the
// interpreter's ops in order, so the routine is one straight block. Each instruction is
// lowered with the interpreter's float operations in its order; library functions
// (exp2f, log2f, powf, sinf, cosf) are the ones it calls, called per lane.
#include "platform/d3d9/VertexJit.h"

#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/d3d9/ShaderInterpreterInternal.h"
#include "platform/d3d9/jit/JitEngine.h"

namespace platform {
namespace d3d9 {

namespace {

constexpr char kVertexGroup = 'v';
constexpr unsigned kLanes = kJitVertexLanes;

template <typename T>
void Put(std::string* key, const T& v) {
  key->append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Everything that changes a routine's code, the ops field by field (their padding is not
// part of the program).
std::string RoutineKey(const CompiledShader& shader, unsigned constantCount) {
  std::string key;
  Put(&key, shader.Profile());
  Put(&key, shader.InputsRead());
  Put(&key, constantCount);
  for (unsigned i = 0; i < 256; ++i)
    if (const float* d = shader.DefValue(i)) {
      Put(&key, i);
      key.append(reinterpret_cast<const char*>(d), 16);
    }
  key += '|';
  for (const ShaderInterpreterOp& op : shader.Ops()) {
    Put(&key, op.opcode), Put(&key, op.pairNext), Put(&key, op.texture), Put(&key, op.mask);
    Put(&key, op.saturate), Put(&key, op.scale), Put(&key, op.range), Put(&key, op.dst), Put(&key, op.srcCount);
    for (int s = 0; s < op.srcCount; ++s) {
      const ShaderOperand& o = op.src[s];
      Put(&key, o.file), Put(&key, o.modifier), Put(&key, o.relative), Put(&key, o.clampConst);
      Put(&key, o.index);
      key.append(reinterpret_cast<const char*>(o.swizzle), 4);
    }
  }
  return key;
}

struct Vec4 {
  llvm::Value* c[4];
};

class Generator {
 public:
  Generator(llvm::LLVMContext& ctx, llvm::Module& module, const CompiledShader& shader, unsigned constantCount)
      : m_ctx(ctx), m_module(module), m_b(ctx), m_shader(shader), m_constantCount(constantCount) {
    m_f32 = llvm::Type::getFloatTy(ctx);
    m_i32 = llvm::Type::getInt32Ty(ctx);
    m_i8p = llvm::Type::getInt8PtrTy(ctx);
    m_vf = llvm::FixedVectorType::get(m_f32, kLanes);
  }

  // Builds the routine `name`; false when the program holds something not compiled.
  bool Build(const std::string& name) {
    if (!m_shader.IsVertexShader()) return false;
    for (const ShaderInterpreterOp& op : m_shader.Ops())
      if (!Supported(op)) return false;
    llvm::Type* args[] = {m_i8p, m_i8p, m_i8p};
    auto* type = llvm::FunctionType::get(m_b.getVoidTy(), args, false);
    m_fn = llvm::Function::Create(type, llvm::Function::ExternalLinkage, name, m_module);
    m_fn->addFnAttr(llvm::Attribute::NoUnwind);
    auto arg = m_fn->arg_begin();
    m_in = &*arg++;
    m_constants = &*arg++;
    llvm::Value* out = &*arg++;
    m_b.SetInsertPoint(llvm::BasicBlock::Create(m_ctx, "entry", m_fn));
    m_zero = Splat(0.0f);
    for (auto& slot : m_reg)
      for (auto& comp : slot) comp = nullptr;  // inputs load on first read, the rest start at 0

    const std::vector<ShaderInterpreterOp>& ops = m_shader.Ops();
    for (size_t i = 0; i < ops.size(); ++i) {
      const ShaderInterpreterOp& op = ops[i];
      Vec4 r1 = Arith(op);
      if (op.pairNext && i + 1 < ops.size()) {
        const ShaderInterpreterOp& next = ops[++i];
        Vec4 r2 = Arith(next);
        Store(op, r1);
        Store(next, r2);
        continue;
      }
      Store(op, r1);
    }

    auto write = [&](int slot, int comps, size_t offset) {
      for (int c = 0; c < comps; ++c) {
        llvm::Value* v = Reg(slot, c);
        for (unsigned l = 0; l < kLanes; ++l)
          m_b.CreateStore(m_b.CreateExtractElement(v, uint64_t(l)),
                          FloatPtr(out, l * sizeof(ShaderVertexOutput) + offset + c * 4));
      }
    };
    write(kSlotOPos, 4, offsetof(ShaderVertexOutput, position));
    for (int i = 0; i < 2; ++i) write(kSlotOD + i, 4, offsetof(ShaderVertexOutput, color) + i * 16);
    for (int i = 0; i < 8; ++i) write(kSlotOT + i, 4, offsetof(ShaderVertexOutput, texCoord) + i * 16);
    write(kSlotOFog, 1, offsetof(ShaderVertexOutput, fog));
    write(kSlotOPts, 1, offsetof(ShaderVertexOutput, pointSize));
    m_b.CreateRetVoid();
    return !llvm::verifyFunction(*m_fn, &llvm::errs());
  }

 private:
  static bool Supported(const ShaderInterpreterOp& op) {
    if (op.texture) return false;
    switch (op.opcode) {
      case kOpMov: case kOpAdd: case kOpSub: case kOpMul: case kOpMad: case kOpMin: case kOpMax: case kOpSlt:
      case kOpSge: case kOpDp3: case kOpDp4: case kOpRcp: case kOpRsq: case kOpExp: case kOpLog: case kOpExpP:
      case kOpLogP: case kOpLit: case kOpDst: case kOpFrc: case kOpM4x4: case kOpM4x3: case kOpM3x4:
      case kOpM3x3: case kOpM3x2: case kOpLrp: case kOpCnd: case kOpCmp: case kOpDp2Add: case kOpNrm:
      case kOpPow: case kOpCrs: case kOpAbs: case kOpSinCos:
        return true;
      default:
        return false;
    }
  }

  // Addresses and constants.
  llvm::Value* FloatPtr(llvm::Value* base, size_t offset) {
    llvm::Value* p = m_b.CreateConstInBoundsGEP1_64(m_b.getInt8Ty(), base, uint64_t(offset));
    return m_b.CreateBitCast(p, m_f32->getPointerTo());
  }
  llvm::Value* LoadFloat(llvm::Value* base, size_t offset) { return m_b.CreateLoad(m_f32, FloatPtr(base, offset)); }
  llvm::Constant* F(float v) { return llvm::ConstantFP::get(m_f32, double(v)); }
  llvm::Constant* Splat(float v) { return llvm::ConstantVector::getSplat(llvm::ElementCount::getFixed(kLanes), F(v)); }
  llvm::Value* SplatValue(llvm::Value* scalar) { return m_b.CreateVectorSplat(kLanes, scalar); }

  // Float rules, each as the interpreter writes it.
  llvm::Value* Sel(llvm::Value* cond, llvm::Value* a, llvm::Value* b) { return m_b.CreateSelect(cond, a, b); }
  llvm::Value* Sat(llvm::Value* v) {  // NaN saturates to 0
    return Sel(m_b.CreateFCmpULE(v, m_zero), m_zero, Sel(m_b.CreateFCmpOGT(v, Splat(1.0f)), Splat(1.0f), v));
  }
  llvm::Value* Clamp(llvm::Value* v, float r) {
    return Sel(m_b.CreateFCmpOLT(v, Splat(-r)), Splat(-r), Sel(m_b.CreateFCmpOGT(v, Splat(r)), Splat(r), v));
  }
  llvm::Value* Add(llvm::Value* a, llvm::Value* b) { return m_b.CreateFAdd(a, b); }
  llvm::Value* Sub(llvm::Value* a, llvm::Value* b) { return m_b.CreateFSub(a, b); }
  llvm::Value* Mul(llvm::Value* a, llvm::Value* b) { return m_b.CreateFMul(a, b); }
  llvm::Value* Div(llvm::Value* a, llvm::Value* b) { return m_b.CreateFDiv(a, b); }
  llvm::Value* Unary(llvm::Intrinsic::ID id, llvm::Value* v) { return m_b.CreateUnaryIntrinsic(id, v); }
  llvm::Value* Fabs(llvm::Value* v) { return Unary(llvm::Intrinsic::fabs, v); }
  llvm::Value* Floor(llvm::Value* v) { return Unary(llvm::Intrinsic::floor, v); }
  llvm::Value* Dot3(const Vec4& a, const Vec4& b) {
    return Add(Add(Mul(a.c[0], b.c[0]), Mul(a.c[1], b.c[1])), Mul(a.c[2], b.c[2]));
  }
  llvm::Value* Dot4(const Vec4& a, const Vec4& b) { return Add(Dot3(a, b), Mul(a.c[3], b.c[3])); }
  llvm::Value* Rcp(llvm::Value* f) {
    const float inf = std::numeric_limits<float>::infinity();
    return Sel(m_b.CreateFCmpOEQ(f, Splat(1.0f)), Splat(1.0f),
               Sel(m_b.CreateFCmpOEQ(f, m_zero), Splat(inf), Div(Splat(1.0f), f)));
  }
  llvm::Value* Rsq(llvm::Value* f) {
    const float inf = std::numeric_limits<float>::infinity();
    llvm::Value* v = Fabs(f);
    return Sel(m_b.CreateFCmpOEQ(v, Splat(1.0f)), Splat(1.0f),
               Sel(m_b.CreateFCmpOEQ(v, m_zero), Splat(inf), Div(Splat(1.0f), Unary(llvm::Intrinsic::sqrt, v))));
  }
  // A float function of the C library, lane by lane.
  llvm::Value* Call(float (*fn)(float), llvm::Value* v) {
    auto* type = llvm::FunctionType::get(m_f32, {m_f32}, false);
    llvm::Value* callee = Address(reinterpret_cast<const void*>(fn), type);
    llvm::Value* r = llvm::UndefValue::get(m_vf);
    for (uint64_t l = 0; l < kLanes; ++l)
      r = m_b.CreateInsertElement(r, m_b.CreateCall(type, callee, {m_b.CreateExtractElement(v, l)}), l);
    return r;
  }
  llvm::Value* Call(float (*fn)(float, float), llvm::Value* a, llvm::Value* b) {
    auto* type = llvm::FunctionType::get(m_f32, {m_f32, m_f32}, false);
    llvm::Value* callee = Address(reinterpret_cast<const void*>(fn), type);
    llvm::Value* r = llvm::UndefValue::get(m_vf);
    for (uint64_t l = 0; l < kLanes; ++l)
      r = m_b.CreateInsertElement(
          r, m_b.CreateCall(type, callee, {m_b.CreateExtractElement(a, l), m_b.CreateExtractElement(b, l)}), l);
    return r;
  }
  llvm::Value* Address(const void* p, llvm::FunctionType* type) {
    return m_b.CreateIntToPtr(m_b.getInt64(uint64_t(reinterpret_cast<uintptr_t>(p))), type->getPointerTo());
  }

  // Registers: v# load from the batch's inputs on first read; the rest start at 0.
  llvm::Value* Reg(int slot, int comp) {
    llvm::Value*& v = m_reg[slot][comp];
    if (v) return v;
    if (slot >= kSlotV && slot < kSlotV + 16 && ((m_shader.InputsRead() >> (slot - kSlotV)) & 1)) {
      llvm::IRBuilderBase::InsertPointGuard keep(m_b);
      m_b.SetInsertPoint(&m_fn->getEntryBlock(), m_fn->getEntryBlock().begin());
      llvm::Value* r = llvm::UndefValue::get(m_vf);
      for (unsigned l = 0; l < kLanes; ++l) {
        const size_t at = l * sizeof(ShaderVertexInput) + size_t(((slot - kSlotV) * 4 + comp) * 4);
        r = m_b.CreateInsertElement(r, LoadFloat(m_in, at), uint64_t(l));
      }
      v = r;
    } else {
      v = m_zero;
    }
    return v;
  }
  Vec4 Slot(int slot) { return {{Reg(slot, 0), Reg(slot, 1), Reg(slot, 2), Reg(slot, 3)}}; }

  Vec4 Constant(long index) {
    if (index < 0 || index >= 256) return {{m_zero, m_zero, m_zero, m_zero}};
    if (const float* d = m_shader.DefValue(unsigned(index))) return {{Splat(d[0]), Splat(d[1]), Splat(d[2]), Splat(d[3])}};
    if (unsigned(index) >= m_constantCount) return {{m_zero, m_zero, m_zero, m_zero}};
    Vec4 r;
    for (int k = 0; k < 4; ++k) r.c[k] = SplatValue(LoadFloat(m_constants, size_t(index * 4 + k) * 4));
    return r;
  }

  // c[a0.x + index], lane by lane: a def value, else the caller's constant, else 0 (also
  // for addresses outside the file and non-finite ones).
  Vec4 Relative(long index) {
    llvm::Value* at = Add(Reg(kSlotA0, 0), Splat(float(index)));
    llvm::Value* inside = m_b.CreateAnd(m_b.CreateFCmpOGE(at, m_zero), m_b.CreateFCmpOLT(at, Splat(256.0f)));
    llvm::Value* reg = m_b.CreateFPToSI(Sel(inside, at, m_zero), llvm::FixedVectorType::get(m_i32, kLanes));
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
  llvm::Constant* SplatI(int v) {
    return llvm::ConstantVector::getSplat(llvm::ElementCount::getFixed(kLanes), llvm::ConstantInt::get(m_i32, v));
  }

  Vec4 Fetch(const ShaderOperand& o, int row) {
    const Vec4 p = o.file == kFileSlot ? Slot(o.index + row)
                   : o.relative        ? Relative(long(o.index) + row)
                                       : Constant(long(o.index) + row);
    Vec4 v = p;
    if (!o.identity)
      for (int k = 0; k < 4; ++k) v.c[k] = p.c[o.swizzle[k]];
    if (o.clampConst)
      for (auto& c : v.c) c = Clamp(c, 1.0f);
    switch (o.modifier) {
      case kSrcModNeg: for (auto& c : v.c) c = m_b.CreateFNeg(c); break;
      case kSrcModBias: for (auto& c : v.c) c = Sub(c, Splat(0.5f)); break;
      case kSrcModBiasNeg: for (auto& c : v.c) c = m_b.CreateFNeg(Sub(c, Splat(0.5f))); break;
      case kSrcModSign: for (auto& c : v.c) c = Mul(Splat(2.0f), Sub(c, Splat(0.5f))); break;
      case kSrcModSignNeg: for (auto& c : v.c) c = Mul(Splat(-2.0f), Sub(c, Splat(0.5f))); break;
      case kSrcModComp: for (auto& c : v.c) c = Sub(Splat(1.0f), c); break;
      case kSrcModX2: for (auto& c : v.c) c = Mul(Splat(2.0f), c); break;
      case kSrcModX2Neg: for (auto& c : v.c) c = Mul(Splat(-2.0f), c); break;
      case kSrcModDz:
      case kSrcModDw: {
        llvm::Value* q = v.c[o.modifier == kSrcModDz ? 2 : 3];
        v.c[0] = Div(v.c[0], q);
        v.c[1] = Div(v.c[1], q);
        v.c[2] = v.c[3] = Splat(1.0f);
        break;
      }
      case kSrcModAbs: for (auto& c : v.c) c = Fabs(c); break;
      case kSrcModAbsNeg: for (auto& c : v.c) c = m_b.CreateFNeg(Fabs(c)); break;
      default: break;
    }
    return v;
  }

  void Store(const ShaderInterpreterOp& op, const Vec4& r) {
    const bool plain = op.scale == 1.0f && !op.saturate && op.range == 0.0f;
    for (int k = 0; k < 4; ++k) {
      if (!(op.mask & (1 << k))) continue;
      llvm::Value* v = r.c[k];
      if (!plain) {
        v = Mul(v, Splat(op.scale));
        if (op.saturate) v = Sat(v);
        if (op.range != 0.0f) v = Clamp(v, op.range);
      }
      m_reg[op.dst][k] = v;
    }
    if (op.dst == kSlotA0) m_reg[kSlotA0][0] = Floor(Reg(kSlotA0, 0));
  }

  Vec4 Arith(const ShaderInterpreterOp& op) {
    const WORD opcode = op.opcode;
    const bool matrix = opcode >= kOpM4x4 && opcode <= kOpM3x2;
    Vec4 z{{m_zero, m_zero, m_zero, m_zero}};
    Vec4 a = z, b = z, s = z, r = z;
    if (op.srcCount > 0) a = Fetch(op.src[0], 0);
    if (op.srcCount > 1 && !matrix) b = Fetch(op.src[1], 0);
    if (op.srcCount > 2) s = Fetch(op.src[2], 0);
    auto each = [&](auto f) {
      for (int k = 0; k < 4; ++k) r.c[k] = f(a.c[k], b.c[k], s.c[k]);
    };
    auto splat = [&](llvm::Value* v) { r.c[0] = r.c[1] = r.c[2] = r.c[3] = v; };
    llvm::Value* one = Splat(1.0f);
    switch (opcode) {
      case kOpMov: r = a; break;
      case kOpAdd: each([&](auto x, auto y, auto) { return Add(x, y); }); break;
      case kOpSub: each([&](auto x, auto y, auto) { return Sub(x, y); }); break;
      case kOpMul: each([&](auto x, auto y, auto) { return Mul(x, y); }); break;
      case kOpMad: each([&](auto x, auto y, auto w) { return Add(Mul(x, y), w); }); break;
      case kOpMin: each([&](auto x, auto y, auto) { return Sel(m_b.CreateFCmpOLT(x, y), x, y); }); break;
      case kOpMax: each([&](auto x, auto y, auto) { return Sel(m_b.CreateFCmpOGE(x, y), x, y); }); break;
      case kOpSlt: each([&](auto x, auto y, auto) { return Sel(m_b.CreateFCmpOLT(x, y), one, m_zero); }); break;
      case kOpSge: each([&](auto x, auto y, auto) { return Sel(m_b.CreateFCmpOGE(x, y), one, m_zero); }); break;
      case kOpDp3: splat(Dot3(a, b)); break;
      case kOpDp4: splat(Dot4(a, b)); break;
      case kOpRcp: splat(Rcp(a.c[3])); break;
      case kOpRsq: splat(Rsq(a.c[3])); break;
      case kOpExp: splat(Call(::exp2f, a.c[3])); break;
      case kOpLog: {
        llvm::Value* v = Fabs(a.c[3]);
        splat(Sel(m_b.CreateFCmpOEQ(v, m_zero), Splat(-FLT_MAX), Call(::log2f, v)));
        break;
      }
      case kOpExpP: {
        llvm::Value* w = a.c[3];
        llvm::Value* f = Floor(w);
        r.c[0] = Call(::exp2f, f);
        r.c[1] = Sub(w, f);
        r.c[2] = Call(::exp2f, w);
        r.c[3] = one;
        break;
      }
      case kOpLogP: {
        llvm::Value* v = Fabs(a.c[3]);
        llvm::Value* zero = m_b.CreateFCmpOEQ(v, m_zero);
        llvm::Value* lg = Call(::log2f, v);
        llvm::Value* e = Floor(lg);
        r.c[0] = Sel(zero, Splat(-FLT_MAX), e);
        r.c[1] = Sel(zero, Splat(-FLT_MAX), Div(v, Call(::exp2f, e)));
        r.c[2] = Sel(zero, Splat(-FLT_MAX), lg);
        r.c[3] = one;
        break;
      }
      case kOpLit: {
        llvm::Value* power = Clamp(a.c[3], 127.9961f);
        llvm::Value* lit = m_b.CreateFCmpOGT(a.c[0], m_zero);
        r.c[0] = r.c[3] = one;
        r.c[1] = Sel(lit, a.c[0], m_zero);
        r.c[2] = Sel(m_b.CreateAnd(lit, m_b.CreateFCmpOGT(a.c[1], m_zero)), Call(::powf, a.c[1], power), m_zero);
        break;
      }
      case kOpDst:
        r.c[0] = one;
        r.c[1] = Mul(a.c[1], b.c[1]);
        r.c[2] = a.c[2];
        r.c[3] = b.c[3];
        break;
      case kOpFrc: each([&](auto x, auto, auto) { return Sub(x, Floor(x)); }); break;
      case kOpM4x4: case kOpM4x3: case kOpM3x4: case kOpM3x3: case kOpM3x2: {
        const bool four = opcode == kOpM4x4 || opcode == kOpM4x3;
        const int rows = opcode == kOpM3x2 ? 2 : (opcode == kOpM4x4 || opcode == kOpM3x4) ? 4 : 3;
        for (int k = 0; k < rows; ++k) {
          if (!(op.mask & (1 << k))) continue;
          const Vec4 row = Fetch(op.src[1], k);
          r.c[k] = four ? Dot4(a, row) : Dot3(a, row);
        }
        break;
      }
      case kOpLrp: each([&](auto x, auto y, auto w) { return Add(Mul(x, Sub(y, w)), w); }); break;
      case kOpCnd: each([&](auto x, auto y, auto w) { return Sel(m_b.CreateFCmpOGT(x, Splat(0.5f)), y, w); }); break;
      case kOpCmp: each([&](auto x, auto y, auto w) { return Sel(m_b.CreateFCmpOGE(x, m_zero), y, w); }); break;
      case kOpDp2Add: splat(Add(Add(Mul(a.c[0], b.c[0]), Mul(a.c[1], b.c[1])), s.c[0])); break;
      case kOpNrm: {
        llvm::Value* inv = Rsq(Dot3(a, a));
        for (int k = 0; k < 4; ++k) r.c[k] = Mul(a.c[k], inv);
        break;
      }
      case kOpPow: splat(Call(::powf, Fabs(a.c[3]), b.c[3])); break;
      case kOpCrs:
        r.c[0] = Sub(Mul(a.c[1], b.c[2]), Mul(a.c[2], b.c[1]));
        r.c[1] = Sub(Mul(a.c[2], b.c[0]), Mul(a.c[0], b.c[2]));
        r.c[2] = Sub(Mul(a.c[0], b.c[1]), Mul(a.c[1], b.c[0]));
        break;
      case kOpAbs: each([&](auto x, auto, auto) { return Fabs(x); }); break;
      case kOpSinCos:
        r.c[0] = Call(::cosf, a.c[3]);
        r.c[1] = Call(::sinf, a.c[3]);
        break;
      default: break;
    }
    return r;
  }

  llvm::LLVMContext& m_ctx;
  llvm::Module& m_module;
  llvm::IRBuilder<> m_b;
  const CompiledShader& m_shader;
  unsigned m_constantCount;
  llvm::Type *m_f32, *m_i32, *m_i8p;
  llvm::FixedVectorType* m_vf;
  llvm::Function* m_fn = nullptr;
  llvm::Value *m_in = nullptr, *m_constants = nullptr, *m_zero = nullptr;
  llvm::Value* m_reg[kSlotCount][4];
};

}  // namespace

bool VertexJitEnabled() { return CurrentJitMode() != kJitOff; }

JitVertexRoutine FindVertexRoutine(const CompiledShader& shader, unsigned constantCount) {
  const JitMode mode = CurrentJitMode();
  if (mode == kJitOff || !shader.IsVertexShader()) return nullptr;
  if (constantCount > 256) constantCount = 256;
  // The build owns a copy: the device may release its shader before the compile.
  JitEngine::Build build = [shader, constantCount](llvm::LLVMContext& ctx, llvm::Module& module,
                                                   const std::string& name) {
    return Generator(ctx, module, shader, constantCount).Build(name);
  };
  return reinterpret_cast<JitVertexRoutine>(JitEngine::Instance().Find(
      kVertexGroup, RoutineKey(shader, constantCount), std::move(build), mode == kJitWaiting));
}

VertexJitStats VertexJitStatistics() {
  const JitGroupStats s = JitEngine::Instance().Stats(kVertexGroup);
  VertexJitStats stats;
  stats.routines = s.routines, stats.refused = s.refused, stats.compileSeconds = s.compileSeconds;
  return stats;
}

}  // namespace d3d9
}  // namespace platform
