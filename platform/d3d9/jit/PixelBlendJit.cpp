// The end of a writing pixel routine (JitOutput with `write`): the alpha test on the colour's
// byte against the reference, the late depth and stencil step, blending by the factors and
// operation of the draw, the colour write mask and the A8R8G8B8 / X8R8G8B8 write of the
// lanes kept, in two masked row accesses, as PixelProcessor's general path does them.
#include <cstddef>

#include "platform/d3d9/jit/DepthStencilJit.h"
#include "platform/d3d9/jit/PixelGenerator.h"

namespace platform {
namespace d3d9 {

// The target's byte at lane 0's pixel, and the target's pitch.
llvm::Value* PixelGenerator::TargetRow(llvm::Value** pitch) {
  llvm::Value* bits = LoadAs(m_i8p, m_target, offsetof(JitDrawData, bits));
  *pitch = LoadAs(m_i64, m_target, offsetof(JitDrawData, pitch));
  llvm::Value* x = m_b.CreateSExt(m_b.CreateExtractElement(m_laneX, uint64_t(0)), m_i64);
  llvm::Value* y = m_b.CreateSExt(m_b.CreateExtractElement(m_laneY, uint64_t(0)), m_i64);
  return m_b.CreateGEP(m_b.getInt8Ty(), bits, m_b.CreateAdd(m_b.CreateMul(y, *pitch), m_b.CreateShl(x, 2)));
}

// The step's pixels of a target it reads (blending, a write mask) are asked for at the
// step's start: the read comes after the step's shading, in time for a line from further
// out than the first-level cache (sprites scattered over a large target).
void PixelGenerator::PrefetchTarget() {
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

// BlendFactor of Blend.h for channel c.
llvm::Value* PixelGenerator::Factor(const BlendFactorForm& f, int c, const Vec4& s, const Vec4& d, const Vec4& k) {
  const int at = f.alpha ? 3 : c;
  llvm::Value* v;
  switch (f.term) {
    case BlendFactorForm::kZero: return m_zero;
    case BlendFactorForm::kOne: return Splat(1.0f);
    case BlendFactorForm::kSource: v = s.c[at]; break;
    case BlendFactorForm::kDest: v = d.c[at]; break;
    case BlendFactorForm::kConstant: v = k.c[at]; break;
    default: return m_b.CreateBinaryIntrinsic(llvm::Intrinsic::minnum, s.c[3], Sub(Splat(1.0f), d.c[3]));
  }
  return f.invert ? Sub(Splat(1.0f), v) : v;
}

// BlendChannel of Blend.h for channel c.
llvm::Value* PixelGenerator::BlendChannel(const BlendForm& f, int c, const Vec4& s, const Vec4& d, const Vec4& k) {
  switch (f.op) {
    case BlendForm::kMin: return m_b.CreateBinaryIntrinsic(llvm::Intrinsic::minnum, s.c[c], d.c[c]);
    case BlendForm::kMax: return m_b.CreateBinaryIntrinsic(llvm::Intrinsic::maxnum, s.c[c], d.c[c]);
    default: break;
  }
  llvm::Value* a = Mul(s.c[c], Factor(f.src, c, s, d, k));
  llvm::Value* b = Mul(d.c[c], Factor(f.dst, c, s, d, k));
  return f.op == BlendForm::kSubtract ? Sub(a, b) : f.op == BlendForm::kRevSubtract ? Sub(b, a) : Add(a, b);
}

// The alpha test, blending, the write mask and the write of the lanes in `keep`; returns
// the lanes written.
llvm::Value* PixelGenerator::Write(llvm::Value* keep, const Vec4& color) {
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
    for (int c = 0; c < 4; ++c) r.c[c] = BlendChannel(c == 3 ? o.alpha : o.color, c, s, d, k);
  }
  for (int c = 0; c < 4; ++c)
    if (!(o.writeMask & (c == 3 ? 8u : 1u << c))) r.c[c] = d.c[c];
  llvm::Value* packed = m_b.CreateOr(
      m_b.CreateOr(m_b.CreateShl(ToByte(r.c[3]), SplatI(24)), m_b.CreateShl(ToByte(r.c[0]), SplatI(16))),
      m_b.CreateOr(m_b.CreateShl(ToByte(r.c[1]), SplatI(8)), ToByte(r.c[2])));
  StoreQuadLanes(m_b, packed, row, pitch, keep);
  return keep;
}
}  // namespace d3d9
}  // namespace platform
