// The interpreter's register model and arithmetic lowered to LLVM IR, shared by the
// shader code generators: every register component is one vector of `lanes` floats (a lane
// per vertex or pixel) held here while a generator walks the interpreter's ops in order.
// Each instruction is lowered with the interpreter's float operations in its order (no
// contraction: the engine compiles strictly); library functions (exp2f, log2f, powf, sinf,
// cosf) are the ones it calls, called per lane. A generator supplies where registers and
// constants come from, and the ops the arithmetic here does not cover (texture ops). An op
// with no lowering sets m_refused, and the generator refuses the routine.
#pragma once

#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Intrinsics.h>
#include <llvm/IR/LLVMContext.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/d3d9/ShaderBytecode.h"
#include "platform/d3d9/ShaderInterpreterInternal.h"
#include "platform/d3d9/jit/JitEngine.h"

namespace platform {
namespace d3d9 {

// Appends `v`'s bytes to a routine key.
template <typename T>
void PutKey(std::string* key, const T& v) {
  key->append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Appends what of `shader` changes a routine's code: its def values and its ops, field by
// field (their padding is not part of the program).
inline void PutProgramKey(std::string* key, const CompiledShader& shader) {
  for (unsigned i = 0; i < 256; ++i)
    if (const float* d = shader.DefValue(i)) {
      PutKey(key, i);
      key->append(reinterpret_cast<const char*>(d), 16);
    }
  *key += '|';
  for (const ShaderInterpreterOp& op : shader.Ops()) {
    PutKey(key, op.opcode), PutKey(key, op.control), PutKey(key, op.pairNext), PutKey(key, op.texture);
    PutKey(key, op.mask), PutKey(key, op.saturate), PutKey(key, op.scale), PutKey(key, op.range);
    PutKey(key, op.dst), PutKey(key, op.regIndex), PutKey(key, op.stage), PutKey(key, op.kind);
    PutKey(key, op.pad), PutKey(key, op.srcCount);
    for (int s = 0; s < op.srcCount; ++s) {
      const ShaderOperand& o = op.src[s];
      PutKey(key, o.file), PutKey(key, o.modifier), PutKey(key, o.relative), PutKey(key, o.clampConst);
      PutKey(key, o.identity), PutKey(key, o.index);
      key->append(reinterpret_cast<const char*>(o.swizzle), 4);
    }
  }
}

// One vector per component.
struct Vec4 {
  llvm::Value* c[4];
};

class ShaderLowering {
 public:
  ShaderLowering(llvm::LLVMContext& ctx, unsigned lanes) : m_ctx(ctx), m_b(ctx), m_lanes(lanes) {
    m_f32 = llvm::Type::getFloatTy(ctx);
    m_i32 = llvm::Type::getInt32Ty(ctx);
    m_i64 = llvm::Type::getInt64Ty(ctx);
    m_i8p = llvm::Type::getInt8PtrTy(ctx);
    m_vf = llvm::FixedVectorType::get(m_f32, lanes);
    m_vi = llvm::FixedVectorType::get(m_i32, lanes);
  }
  virtual ~ShaderLowering() = default;

 protected:
  // The value of a register component read before any op wrote it (inputs; else 0).
  virtual llvm::Value* Input(int slot, int comp) = 0;
  // c<index> read without relative addressing, and c[a0.x + index].
  virtual Vec4 Constant(long index) = 0;
  virtual Vec4 Relative(long) { return Zero4(); }
  // Component k of stage's bump matrix (bem).
  virtual llvm::Value* Bump(int, int) { return m_zero; }
  // An op with `texture` set.
  virtual void Texture(const ShaderInterpreterOp&) {}

  // Starts routine `name` of `type` in `module`: it never unwinds, the builder stands in its
  // entry block and the registers are unread.
  llvm::Function* BeginRoutine(llvm::Module& module, const std::string& name, llvm::Type* result,
                               llvm::ArrayRef<llvm::Type*> args) {
    llvm::Function* fn = llvm::Function::Create(llvm::FunctionType::get(result, args, false),
                                                llvm::Function::ExternalLinkage, name, module);
    fn->addFnAttr(llvm::Attribute::NoUnwind);
    m_b.SetInsertPoint(llvm::BasicBlock::Create(m_ctx, "entry", fn));
    ResetRegisters();
    return fn;
  }

  // Starts a routine: registers unread, at the builder's insertion point.
  void ResetRegisters() {
    m_zero = Splat(0.0f);
    for (auto& slot : m_reg)
      for (auto& comp : slot) comp = nullptr;
  }

  // The ops in order, co-issued pairs reading the registers as they were before the pair.
  void Run(const std::vector<ShaderInterpreterOp>& ops) {
    for (size_t i = 0; i < ops.size(); ++i) {
      const ShaderInterpreterOp& op = ops[i];
      if (op.texture) {
        Texture(op);
        continue;
      }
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
  }

  // Addresses and constants.
  llvm::Value* BytePtr(llvm::Value* base, long long offset) {
    return m_b.CreateConstInBoundsGEP1_64(m_b.getInt8Ty(), base, uint64_t(offset));
  }
  llvm::Value* FloatPtr(llvm::Value* base, long long offset) {
    return m_b.CreateBitCast(BytePtr(base, offset), m_f32->getPointerTo());
  }
  llvm::Value* LoadFloat(llvm::Value* base, long long offset) { return m_b.CreateLoad(m_f32, FloatPtr(base, offset)); }
  llvm::Value* LoadAs(llvm::Type* t, llvm::Value* base, long long offset) {
    return m_b.CreateLoad(t, m_b.CreateBitCast(BytePtr(base, offset), t->getPointerTo()));
  }
  llvm::Constant* F(float v) { return llvm::ConstantFP::get(m_f32, double(v)); }
  llvm::Constant* Splat(float v) { return llvm::ConstantVector::getSplat(llvm::ElementCount::getFixed(m_lanes), F(v)); }
  llvm::Constant* SplatI(int v) {
    return llvm::ConstantVector::getSplat(llvm::ElementCount::getFixed(m_lanes), llvm::ConstantInt::get(m_i32, v));
  }
  llvm::Value* SplatValue(llvm::Value* scalar) { return m_b.CreateVectorSplat(m_lanes, scalar); }
  Vec4 Zero4() { return {{m_zero, m_zero, m_zero, m_zero}}; }

  // Float rules, each as the interpreter writes it.
  llvm::Value* Sel(llvm::Value* cond, llvm::Value* a, llvm::Value* b) { return m_b.CreateSelect(cond, a, b); }
  llvm::Value* Sat(llvm::Value* v) {  // NaN saturates to 0; a saturated value stays as it is
    if (m_saturated.count(v)) return v;
    llvm::Value* r = Sel(m_b.CreateFCmpULE(v, m_zero), m_zero, Sel(m_b.CreateFCmpOGT(v, Splat(1.0f)), Splat(1.0f), v));
    m_saturated.insert(r);
    return r;
  }
  llvm::Value* Clamp(llvm::Value* v, float r) {
    if (r >= 1.0f && m_saturated.count(v)) return v;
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
    for (uint64_t l = 0; l < m_lanes; ++l)
      r = m_b.CreateInsertElement(r, m_b.CreateCall(type, callee, {m_b.CreateExtractElement(v, l)}), l);
    return r;
  }
  llvm::Value* Call(float (*fn)(float, float), llvm::Value* a, llvm::Value* b) {
    auto* type = llvm::FunctionType::get(m_f32, {m_f32, m_f32}, false);
    llvm::Value* callee = Address(reinterpret_cast<const void*>(fn), type);
    llvm::Value* r = llvm::UndefValue::get(m_vf);
    for (uint64_t l = 0; l < m_lanes; ++l)
      r = m_b.CreateInsertElement(
          r, m_b.CreateCall(type, callee, {m_b.CreateExtractElement(a, l), m_b.CreateExtractElement(b, l)}), l);
    return r;
  }
  // By its import's name where it has one, so the routine can be kept on disk.
  llvm::Value* Address(const void* p, llvm::FunctionType* type) {
    return JitCallee(*m_b.GetInsertBlock()->getModule(), p, type);
  }

  // Registers.
  llvm::Value* Reg(int slot, int comp) {
    llvm::Value*& v = m_reg[slot][comp];
    if (!v) v = Input(slot, comp);
    return v;
  }
  Vec4 Slot(int slot) { return {{Reg(slot, 0), Reg(slot, 1), Reg(slot, 2), Reg(slot, 3)}}; }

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
        if (op.scale != 1.0f) v = Mul(v, Splat(op.scale));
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
      case kOpBem: {
        llvm::Value* m[4];
        for (int k = 0; k < 4; ++k) m[k] = Bump(op.regIndex & 7, k);
        r.c[0] = Add(Add(a.c[0], Mul(m[0], b.c[0])), Mul(m[2], b.c[1]));
        r.c[1] = Add(Add(a.c[1], Mul(m[1], b.c[0])), Mul(m[3], b.c[1]));
        break;
      }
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
      default:  // an op the opcode table marks compiled but this switch lacks
        m_refused = true;
        break;
    }
    return r;
  }

  // Whether the opcode table marks `op` (in `profile`) as one the generators lower.
  static bool Lowered(const ShaderInterpreterOp& op, WORD profile) {
    const ShaderOpcodeInfo* row = FindShaderOpcode(op.opcode, op.control, profile);
    return row && row->codegen == kShaderCompiled;
  }

  llvm::LLVMContext& m_ctx;
  llvm::IRBuilder<> m_b;
  unsigned m_lanes;
  llvm::Type *m_f32, *m_i32, *m_i64, *m_i8p;
  llvm::FixedVectorType *m_vf, *m_vi;
  llvm::Value* m_zero = nullptr;
  llvm::Value* m_reg[kSlotCount][4];
  // Values known to lie in 0..1, not NaN: results of Sat, texels read from bytes.
  std::unordered_set<llvm::Value*> m_saturated;
  // Set where an op has no lowering: the generator then refuses the routine, so the
  // interpreter draws the shader rather than a routine drawing zeros.
  bool m_refused = false;
};

}  // namespace d3d9
}  // namespace platform
