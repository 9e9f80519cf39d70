#include "platform/d3d9/jit/DepthStencilJit.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3d9/Comparison.h"
#include "platform/d3d9/PixelProcessor.h"

namespace platform {
namespace d3d9 {

namespace {

constexpr unsigned kLanes = 4;  // a 2x2 quad: lane l at (x + (l & 1), y + (l >> 1))

class Lowering {
 public:
  Lowering(llvm::IRBuilder<>& b, const JitDepthState& s, llvm::Value* quad, llvm::Value* data)
      : m_b(b), m_s(s), m_quad(quad), m_data(data) {
    m_i32 = m_b.getInt32Ty();
    m_vi = llvm::FixedVectorType::get(m_i32, kLanes);
  }

  llvm::Value* Run(llvm::Value* lanes, llvm::Value* z) {
    const bool d16 = m_s.format == kJitD16;
    llvm::Type* element = d16 ? m_b.getInt16Ty() : m_i32;
    const unsigned size = d16 ? 2 : 4;
    llvm::Value* x = Load(m_i32, m_quad, offsetof(PixelQuad, x));
    llvm::Value* y = Load(m_i32, m_quad, offsetof(PixelQuad, y));
    llvm::Value* inside = m_b.CreateAnd(
        m_b.CreateICmpSLT(m_b.CreateAdd(Splat(x), Lanes(1, 0)), Splat(Load(m_i32, m_data, offsetof(JitDrawData, depthWidth)))),
        m_b.CreateICmpSLT(m_b.CreateAdd(Splat(y), Lanes(0, 1)),
                          Splat(Load(m_i32, m_data, offsetof(JitDrawData, depthHeight)))));
    llvm::Value* active = m_b.CreateAnd(lanes, inside);

    // The lanes' addresses on the surface.
    llvm::Type* i64 = m_b.getInt64Ty();
    llvm::Value* bits = Load(m_b.getInt8PtrTy(), m_data, offsetof(JitDrawData, depthBits));
    llvm::Value* pitch = Load(i64, m_data, offsetof(JitDrawData, depthPitch));
    llvm::Value* first = m_b.CreateAdd(m_b.CreateMul(m_b.CreateSExt(y, i64), pitch),
                                       m_b.CreateMul(m_b.CreateSExt(x, i64), m_b.getInt64(size)));
    llvm::Value* row = m_b.CreateGEP(m_b.getInt8Ty(), bits, first);
    llvm::Value* raw = LoadQuadLanes(m_b, element, row, pitch, active);

    // The stored depth and stencil, and the lanes' depth, as integers of the format's precision.
    llvm::Value *stored, *stencil = SplatI(0);
    if (d16) {
      stored = m_b.CreateZExt(raw, m_vi);
    } else if (m_s.format == kJitD32) {
      llvm::Type* vd = llvm::FixedVectorType::get(m_b.getDoubleTy(), kLanes);
      llvm::Value* unit = m_b.CreateFDiv(m_b.CreateUIToFP(raw, vd), SplatD(4294967295.0));
      stored = Quantize(m_b.CreateFPTrunc(unit, llvm::FixedVectorType::get(m_b.getFloatTy(), kLanes)), 24);
    } else {
      stored = m_b.CreateLShr(raw, SplatI(8));
      stencil = m_b.CreateAnd(raw, SplatI(0xFF));
    }
    llvm::Value* zq = Quantize(z, d16 ? 16 : 24);

    llvm::Value* depthPass = m_s.zTest ? LowerCompare(m_b, m_s.zFunc, zq, stored) : True();
    llvm::Value* pass = depthPass;
    llvm::Value* writeStencil = nullptr;
    llvm::Value* newStencil = stencil;
    if (m_s.stencil) {
      // Only D24S8 holds a stencil among the formats taken here.
      const uint32_t max = 0xFF;
      llvm::Value* ref = Splat(Load(m_i32, m_data, offsetof(JitDrawData, stencilRef)));
      llvm::Value* readMask = m_b.CreateAnd(Splat(Load(m_i32, m_data, offsetof(JitDrawData, stencilMask))), SplatI(max));
      llvm::Value* writeMask =
          m_b.CreateAnd(Splat(Load(m_i32, m_data, offsetof(JitDrawData, stencilWriteMask))), SplatI(max));
      llvm::Value* maskedRef = m_b.CreateAnd(ref, readMask);
      llvm::Value* maskedStencil = m_b.CreateAnd(stencil, readMask);
      auto side = [&](const JitDepthState::Side& s, llvm::Value** op) {
        llvm::Value* stencilPass = LowerCompare(m_b, s.func, maskedRef, maskedStencil);
        *op = m_b.CreateSelect(stencilPass,
                               m_b.CreateSelect(depthPass, StencilOp(s.pass, stencil, ref, max),
                                                StencilOp(s.zfail, stencil, ref, max)),
                               StencilOp(s.fail, stencil, ref, max));
        return stencilPass;
      };
      llvm::Value* op = nullptr;
      llvm::Value* stencilPass = side(m_s.side[0], &op);
      if (m_s.twoSided) {
        llvm::Value* ccw = m_b.CreateICmpNE(Load(m_b.getInt8Ty(), m_quad, offsetof(PixelQuad, ccw)), m_b.getInt8(0));
        llvm::Value* ccwOp = nullptr;
        llvm::Value* ccwPass = side(m_s.side[1], &ccwOp);
        stencilPass = m_b.CreateSelect(ccw, ccwPass, stencilPass);
        op = m_b.CreateSelect(ccw, ccwOp, op);
      }
      pass = m_b.CreateAnd(stencilPass, depthPass);
      newStencil = m_b.CreateOr(m_b.CreateAnd(stencil, m_b.CreateNot(writeMask)), m_b.CreateAnd(op, writeMask));
      writeStencil = m_b.CreateICmpNE(newStencil, stencil);
    }
    llvm::Value* writeDepth = m_s.zWrite ? pass : False();
    llvm::Value* write = writeStencil ? m_b.CreateOr(writeDepth, writeStencil) : writeDepth;
    write = m_b.CreateAnd(active, write);

    llvm::Value* value;
    if (d16) {
      value = m_b.CreateTrunc(zq, llvm::FixedVectorType::get(element, kLanes));
    } else if (m_s.format == kJitD32) {
      llvm::Type* vd = llvm::FixedVectorType::get(m_b.getDoubleTy(), kLanes);
      llvm::Value* scaled = m_b.CreateFMul(m_b.CreateFPExt(z, vd), SplatD(4294967295.0));
      llvm::Value* rounded = m_b.CreateUnaryIntrinsic(llvm::Intrinsic::round, scaled);  // llround's halves
      value = m_b.CreateTrunc(m_b.CreateFPToUI(rounded, llvm::FixedVectorType::get(i64, kLanes)), m_vi);
    } else {
      llvm::Value* depth = m_b.CreateSelect(writeDepth, zq, stored);
      value = m_b.CreateOr(m_b.CreateShl(depth, SplatI(8)), m_s.format == kJitD24S8 ? newStencil : stencil);
    }
    StoreQuadLanes(m_b, value, row, pitch, write);
    return m_b.CreateAnd(lanes, m_b.CreateNot(m_b.CreateAnd(active, m_b.CreateNot(pass))));
  }

 private:
  llvm::Value* Load(llvm::Type* t, llvm::Value* base, size_t offset) {
    llvm::Value* at = m_b.CreateConstInBoundsGEP1_64(m_b.getInt8Ty(), base, offset);
    return m_b.CreateLoad(t, m_b.CreateBitCast(at, t->getPointerTo()));
  }
  llvm::Value* Splat(llvm::Value* scalar) { return m_b.CreateVectorSplat(kLanes, scalar); }
  llvm::Value* SplatI(uint32_t v) { return Splat(m_b.getInt32(v)); }
  llvm::Value* SplatD(double v) { return Splat(llvm::ConstantFP::get(m_b.getDoubleTy(), v)); }
  llvm::Value* True() { return llvm::ConstantInt::getTrue(llvm::FixedVectorType::get(m_b.getInt1Ty(), kLanes)); }
  llvm::Value* False() { return llvm::ConstantInt::getFalse(llvm::FixedVectorType::get(m_b.getInt1Ty(), kLanes)); }
  // <dx, dx, dx, dx> * lane's column + <dy...> * lane's row offsets.
  llvm::Value* Lanes(int dx, int dy) {
    llvm::Constant* v[kLanes];
    for (unsigned l = 0; l < kLanes; ++l) v[l] = m_b.getInt32(uint32_t(dx * int(l & 1) + dy * int(l >> 1)));
    return llvm::ConstantVector::get(v);
  }
  // A saturated depth to the unsigned integer of `bits` bits, rounded: double(z) * max + 0.5.
  llvm::Value* Quantize(llvm::Value* z, unsigned bits) {
    llvm::Type* vd = llvm::FixedVectorType::get(m_b.getDoubleTy(), kLanes);
    const double max = double((uint64_t(1) << bits) - 1);
    llvm::Value* v = m_b.CreateFAdd(m_b.CreateFMul(m_b.CreateFPExt(z, vd), SplatD(max)), SplatD(0.5));
    return m_b.CreateFPToUI(v, m_vi);
  }
  llvm::Value* StencilOp(DWORD op, llvm::Value* s, llvm::Value* ref, uint32_t max) {
    llvm::Value* m = SplatI(max);
    switch (op) {
      case D3DSTENCILOP_ZERO: return SplatI(0);
      case D3DSTENCILOP_REPLACE: return m_b.CreateAnd(ref, m);
      case D3DSTENCILOP_INCRSAT: return m_b.CreateSelect(m_b.CreateICmpULT(s, m), m_b.CreateAdd(s, SplatI(1)), m);
      case D3DSTENCILOP_DECRSAT:
        return m_b.CreateSelect(m_b.CreateICmpUGT(s, SplatI(0)), m_b.CreateSub(s, SplatI(1)), SplatI(0));
      case D3DSTENCILOP_INVERT: return m_b.CreateAnd(m_b.CreateNot(s), m);
      case D3DSTENCILOP_INCR: return m_b.CreateAnd(m_b.CreateAdd(s, SplatI(1)), m);
      case D3DSTENCILOP_DECR: return m_b.CreateAnd(m_b.CreateSub(s, SplatI(1)), m);
      default: return s;  // KEEP
    }
  }

  llvm::IRBuilder<>& m_b;
  const JitDepthState& m_s;
  llvm::Value *m_quad, *m_data;
  llvm::Type* m_i32;
  llvm::FixedVectorType* m_vi;
};

}  // namespace

namespace {

unsigned LaneCount(llvm::Value* v) { return llvm::cast<llvm::FixedVectorType>(v->getType())->getNumElements(); }

// The lanes of `v` on row `half`, left to right: lanes 2h, 2h+1 of each quad. Flags are
// shuffled as words: a shuffle of flags compiles to a chain of mask-register shifts.
llvm::Value* Half(llvm::IRBuilder<>& b, llvm::Value* v, int half) {
  auto* type = llvm::cast<llvm::FixedVectorType>(v->getType());
  const bool flags = type->getElementType()->isIntegerTy(1);
  llvm::Value* x = flags ? b.CreateSExt(v, llvm::FixedVectorType::get(b.getInt32Ty(), type->getNumElements())) : v;
  std::vector<int> row;
  for (int q = 0; q < int(LaneCount(v)) / 4; ++q) row.push_back(4 * q + 2 * half), row.push_back(4 * q + 2 * half + 1);
  x = b.CreateShuffleVector(x, row);
  return flags ? b.CreateICmpSLT(x, llvm::Constant::getNullValue(x->getType())) : x;
}

// The two rows' first elements.
void Rows(llvm::IRBuilder<>& b, llvm::Type* type, unsigned width, llvm::Value* at, llvm::Value* pitch,
          llvm::Value** rows) {
  llvm::Type* rowType = llvm::FixedVectorType::get(type, width)->getPointerTo();
  rows[0] = b.CreateBitCast(at, rowType);
  rows[1] = b.CreateBitCast(b.CreateGEP(b.getInt8Ty(), at, pitch), rowType);
}

llvm::Align ElementAlign(llvm::Type* type) { return llvm::Align(type->getPrimitiveSizeInBits() / 8); }

}  // namespace

llvm::Value* LoadQuadLanes(llvm::IRBuilder<>& b, llvm::Type* type, llvm::Value* at, llvm::Value* pitch,
                           llvm::Value* mask) {
  const unsigned width = LaneCount(mask) / 2;
  llvm::Value* rows[2];
  Rows(b, type, width, at, pitch, rows);
  auto* rowType = llvm::FixedVectorType::get(type, width);
  llvm::Value* half[2];
  for (int h = 0; h < 2; ++h)
    half[h] = b.CreateMaskedLoad(rowType, rows[h], ElementAlign(type), Half(b, mask, h),
                                 llvm::Constant::getNullValue(rowType));
  std::vector<int> quads;
  for (int q = 0; q < int(width) / 2; ++q)
    for (int k : {2 * q, 2 * q + 1, int(width) + 2 * q, int(width) + 2 * q + 1}) quads.push_back(k);
  return b.CreateShuffleVector(half[0], half[1], quads);
}

void StoreQuadLanes(llvm::IRBuilder<>& b, llvm::Value* value, llvm::Value* at, llvm::Value* pitch, llvm::Value* mask) {
  llvm::Type* type = llvm::cast<llvm::FixedVectorType>(value->getType())->getElementType();
  llvm::Value* rows[2];
  Rows(b, type, LaneCount(value) / 2, at, pitch, rows);
  // Masked stores are slow on some processors (microcoded); most groups write every lane.
  llvm::Function* fn = b.GetInsertBlock()->getParent();
  llvm::BasicBlock* whole = llvm::BasicBlock::Create(b.getContext(), "whole", fn);
  llvm::BasicBlock* part = llvm::BasicBlock::Create(b.getContext(), "part", fn);
  llvm::BasicBlock* stored = llvm::BasicBlock::Create(b.getContext(), "stored", fn);
  b.CreateCondBr(b.CreateAndReduce(mask), whole, part);
  b.SetInsertPoint(whole);
  for (int h = 0; h < 2; ++h) b.CreateAlignedStore(Half(b, value, h), rows[h], ElementAlign(type));
  b.CreateBr(stored);
  b.SetInsertPoint(part);
  for (int h = 0; h < 2; ++h) b.CreateMaskedStore(Half(b, value, h), rows[h], ElementAlign(type), Half(b, mask, h));
  b.CreateBr(stored);
  b.SetInsertPoint(stored);
}

llvm::Value* LowerCompare(llvm::IRBuilder<>& b, DWORD func, llvm::Value* x, llvm::Value* y) {
  const ComparisonForm f = ComparisonFormOf(func);
  llvm::Value* r;
  switch (f.test) {
    case ComparisonForm::kLess: r = b.CreateICmpULT(x, y); break;
    case ComparisonForm::kEqual: r = b.CreateICmpEQ(x, y); break;
    case ComparisonForm::kGreater: r = b.CreateICmpUGT(x, y); break;
    default: {
      const unsigned lanes = llvm::cast<llvm::FixedVectorType>(x->getType())->getNumElements();
      r = llvm::ConstantInt::getFalse(llvm::FixedVectorType::get(b.getInt1Ty(), lanes));
    }
  }
  return f.negate ? b.CreateNot(r) : r;
}

llvm::Value* LowerDepthStencil(llvm::IRBuilder<>& b, const JitDepthState& state, llvm::Value* quad,
                               llvm::Value* data, llvm::Value* lanes, llvm::Value* z) {
  return Lowering(b, state, quad, data).Run(lanes, z);
}

}  // namespace d3d9
}  // namespace platform
