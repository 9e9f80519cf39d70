// The fixed-function texture stages of a draw without a pixel shader, lowered as
// PixelProcessor's general path runs them: each stage's arguments (with complement and alpha
// replicate), its colour and alpha operations saturated, the result to current or temp, and
// the specular colour added at the end. A stage that samples reads its texture through the
// sampler lowering, coordinates divided first where the stage is projected.
#include <cstddef>

#include "platform/d3d9/VertexProcessor.h"
#include "platform/d3d9/jit/PixelGenerator.h"

namespace platform {
namespace d3d9 {

Vec4 PixelGenerator::StageArg(DWORD arg, const StageIn& in, bool alpha) {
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
llvm::Value* PixelGenerator::StageOp(DWORD op, const Vec4& a0, const Vec4& a1, const Vec4& a2, const StageIn& in,
                                     int c) {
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

Vec4 PixelGenerator::Lanes4(int varying) {
  return {{LoadLanes(varying), LoadLanes(varying + 1), LoadLanes(varying + 2), LoadLanes(varying + 3)}};
}

Vec4 PixelGenerator::DataColor(long long offset) {
  Vec4 r;
  for (int c = 0; c < 4; ++c) r.c[c] = SplatValue(LoadFloat(m_target, offset + c * 4));
  return r;
}

Vec4 PixelGenerator::FixedStages() {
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
}  // namespace d3d9
}  // namespace platform
