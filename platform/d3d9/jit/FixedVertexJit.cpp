// The fixed-function vertex generator (VertexJit.h): VertexProcessor::FixedFunction over
// eight lanes, a vertex per lane, in one straight block. Its branches on the vertex (a
// light out of range or outside the cone, a normal facing away, a zero length) become
// selects; its branches on the state are the routine's key.
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>

#include <cmath>
#include <cstddef>
#include <string>

#include "platform/d3d9/VertexJit.h"
#include "platform/d3d9/VertexProcessor.h"
#include "platform/d3d9/jit/JitEngine.h"
#include "platform/d3d9/jit/ShaderLowering.h"

namespace platform {
namespace d3d9 {

namespace {

constexpr char kFixedVertexGroup = 'f';
constexpr unsigned kLanes = kJitVertexLanes;

class FixedGenerator : ShaderLowering {
 public:
  FixedGenerator(llvm::LLVMContext& ctx, llvm::Module& module, const FixedVertexState& state)
      : ShaderLowering(ctx, kLanes), m_module(module), m_s(state) {}

  bool Build(const std::string& name) {
    m_fn = BeginRoutine(m_module, name, m_b.getVoidTy(), {m_i8p, m_i8p, m_i8p});
    auto arg = m_fn->arg_begin();
    m_in = &*arg++;
    m_data = &*arg++;
    m_out = &*arg++;
    Body();
    m_b.CreateRetVoid();
    return !llvm::verifyFunction(*m_fn, &llvm::errs());
  }

 private:
  llvm::Value* Input(int, int) override { return m_zero; }
  Vec4 Constant(long) override { return Zero4(); }

  // A float of every lane's input, and a float of the data for all lanes.
  llvm::Value* In(size_t offset) {
    llvm::Value* r = llvm::UndefValue::get(m_vf);
    for (unsigned l = 0; l < kLanes; ++l)
      r = m_b.CreateInsertElement(r, LoadFloat(m_in, (long long)(l * sizeof(FixedVertexInput) + offset)), uint64_t(l));
    return r;
  }
  Vec4 In4(size_t offset) { return {{In(offset), In(offset + 4), In(offset + 8), In(offset + 12)}}; }
  llvm::Value* Data(size_t offset) { return SplatValue(LoadFloat(m_data, (long long)offset)); }
  Vec4 Data4(size_t offset) { return {{Data(offset), Data(offset + 4), Data(offset + 8), Data(offset + 12)}}; }
  void Out(llvm::Value* v, size_t offset) {
    for (unsigned l = 0; l < kLanes; ++l)
      m_b.CreateStore(m_b.CreateExtractElement(v, uint64_t(l)),
                      FloatPtr(m_out, (long long)(l * sizeof(RasterVertex) + offset)));
  }
  void Out4(const Vec4& v, size_t offset) {
    for (int c = 0; c < 4; ++c) Out(v.c[c], offset + 4 * c);
  }

  // The reference's std::fmin / std::fmax clamps as they come out of its build: a NaN
  // operand gives the other, equal operands (zeros of either sign) the bound.
  llvm::Value* Fmin(llvm::Value* x, llvm::Value* y) {
    return Sel(m_b.CreateFCmpUNO(y, y), x, Sel(m_b.CreateFCmpOLT(x, y), x, y));
  }
  llvm::Value* Fmax(llvm::Value* x, llvm::Value* y) {
    return Sel(m_b.CreateFCmpUNO(y, y), x, Sel(m_b.CreateFCmpOGT(x, y), x, y));
  }
  llvm::Value* Sqrt(llvm::Value* v) { return Unary(llvm::Intrinsic::sqrt, v); }
  llvm::Value* Neg(llvm::Value* v) { return m_b.CreateFNeg(v); }

  // Row vector times a 4x4 matrix of the data.
  Vec4 Transform4(const Vec4& v, size_t matrix) {
    Vec4 r;
    for (int j = 0; j < 4; ++j) {
      llvm::Value* s = Mul(v.c[0], Data(matrix + 4 * j));
      s = Add(s, Mul(v.c[1], Data(matrix + 4 * (4 + j))));
      s = Add(s, Mul(v.c[2], Data(matrix + 4 * (8 + j))));
      r.c[j] = Add(s, Mul(v.c[3], Data(matrix + 4 * (12 + j))));
    }
    return r;
  }
  // Divides by the length where it is above 0.
  Vec4 Normalize3(const Vec4& v) {
    llvm::Value* l = Sqrt(Dot3(v, v));
    llvm::Value* positive = m_b.CreateFCmpOGT(l, m_zero);
    Vec4 r = v;
    for (int c = 0; c < 3; ++c) r.c[c] = Sel(positive, Div(v.c[c], l), v.c[c]);
    return r;
  }

  void Body() {
    const Vec4 position = In4(offsetof(FixedVertexInput, position));
    Out4(Transform4(position, offsetof(FixedVertexData, wvp)), offsetof(RasterVertex, pos));
    Vec4 cam = {{m_zero, m_zero, m_zero, Splat(1.0f)}}, normal = Zero4();
    if (m_s.camera) {
      cam = Transform4(position, offsetof(FixedVertexData, wv));
      const Vec4 n = In4(offsetof(FixedVertexInput, normal));
      const size_t nm = offsetof(FixedVertexData, normalMatrix);
      for (int j = 0; j < 3; ++j)
        normal.c[j] = Add(Add(Mul(n.c[0], Data(nm + 4 * j)), Mul(n.c[1], Data(nm + 4 * (3 + j)))),
                          Mul(n.c[2], Data(nm + 4 * (6 + j))));
      if (m_s.normalize) normal = Normalize3(normal);
    }
    const size_t color0 = offsetof(RasterVertex, v) + 4 * kVaryColor0, color1 = offsetof(RasterVertex, v) + 4 * kVaryColor1;
    if (m_s.lighting) {
      Light(cam, normal, color0, color1);
    } else {
      Out4(In4(offsetof(FixedVertexInput, color)), color0);
      Out4(In4(offsetof(FixedVertexInput, color) + 16), color1);
    }
    for (int i = 0; i < m_s.texSets; ++i) {
      Vec4 in;
      switch (m_s.texGen[i]) {
        case 1:
          in = Normalize3(normal);
          in.c[3] = Splat(1.0f);
          break;
        case 2:
          in = cam;
          in.c[3] = Splat(1.0f);
          break;
        case 3: {
          Vec4 e = Normalize3(cam);
          if (!m_s.localViewer) e = {{m_zero, m_zero, Splat(1.0f), m_zero}};
          const Vec4 n = Normalize3(normal);
          llvm::Value* k = Mul(Splat(2.0f), Dot3(e, n));
          for (int c = 0; c < 3; ++c) in.c[c] = Sub(e.c[c], Mul(k, n.c[c]));
          in.c[3] = Splat(1.0f);
          break;
        }
        default:
          in = In4(offsetof(FixedVertexInput, tex) + 16 * m_s.texIndex[i]);
          break;
      }
      if (m_s.texTransform[i]) in = Transform4(in, offsetof(FixedVertexData, texMatrix) + 64 * size_t(i));
      Out4(in, offsetof(RasterVertex, v) + 4 * size_t(kVaryTex0 + 4 * i));
    }
    llvm::Value* size = In(offsetof(FixedVertexInput, psize));
    llvm::Value* pointMax = Data(offsetof(FixedVertexData, pointMax));
    if (m_s.pointScale) {
      llvm::Value* dist = Sqrt(Dot3(cam, cam));
      llvm::Value* q = Add(Add(Data(offsetof(FixedVertexData, pointA)), Mul(Data(offsetof(FixedVertexData, pointB)), dist)),
                           Mul(Mul(Data(offsetof(FixedVertexData, pointC)), dist), dist));
      llvm::Value* scaled =
          Mul(Mul(Data(offsetof(FixedVertexData, viewportHeight)), size), Sqrt(Div(Splat(1.0f), q)));
      size = Sel(m_b.CreateFCmpOGT(q, m_zero), scaled, pointMax);
    }
    Out(Fmin(Fmax(size, Data(offsetof(FixedVertexData, pointMin))), pointMax), offsetof(RasterVertex, pointSize));
  }

  // The colour a source picks: the material's from the data or a vertex colour.
  Vec4 Source(int which) {
    const uint8_t s = m_s.source[which];
    if (s == 1 || s == 2) return In4(offsetof(FixedVertexInput, color) + 16 * size_t(s - 1));
    return Data4(offsetof(FixedVertexData, material) + 16 * size_t(which));
  }

  void Light(const Vec4& P, const Vec4& N, size_t diffuseOut, size_t specularOut) {
    const Vec4 md = Source(0), ma = Source(1), ms = Source(2), me = Source(3);
    const Vec4 ambient = Data4(offsetof(FixedVertexData, ambient));
    Vec4 d, sp = Zero4();
    for (int c = 0; c < 3; ++c) d.c[c] = Add(me.c[c], Mul(ma.c[c], ambient.c[c]));
    llvm::Value* yes = llvm::ConstantInt::getTrue(llvm::FixedVectorType::get(m_b.getInt1Ty(), kLanes));
    for (int i = 0; i < m_s.lightCount; ++i) {
      const size_t at = offsetof(FixedVertexData, lights) + sizeof(FixedVertexLight) * size_t(i);
      auto field = [&](size_t offset) { return Data(at + offset); };
      const Vec4 dir = {{field(offsetof(FixedVertexLight, dir)), field(offsetof(FixedVertexLight, dir) + 4),
                         field(offsetof(FixedVertexLight, dir) + 8), m_zero}};
      Vec4 L = Zero4();
      llvm::Value* atten = Splat(1.0f);
      llvm::Value* active = yes;
      if (m_s.lightType[i] == D3DLIGHT_DIRECTIONAL) {
        for (int c = 0; c < 3; ++c) L.c[c] = Neg(dir.c[c]);
      } else {
        for (int c = 0; c < 3; ++c) L.c[c] = Sub(field(offsetof(FixedVertexLight, pos) + 4 * c), P.c[c]);
        llvm::Value* dist = Sqrt(Dot3(L, L));
        active = m_b.CreateNot(m_b.CreateFCmpOGT(dist, field(offsetof(FixedVertexLight, range))));
        const size_t a = offsetof(FixedVertexLight, attenuation);
        llvm::Value* q = Add(Add(field(a), Mul(field(a + 4), dist)), Mul(Mul(field(a + 8), dist), dist));
        atten = Sel(m_b.CreateFCmpOGT(q, m_zero), Div(Splat(1.0f), q), Splat(1.0f));
        llvm::Value* positive = m_b.CreateFCmpOGT(dist, m_zero);
        for (int c = 0; c < 3; ++c) L.c[c] = Sel(positive, Div(L.c[c], dist), L.c[c]);
        if (m_s.lightType[i] == D3DLIGHT_SPOT) {
          llvm::Value* rho = Neg(Dot3(L, dir));
          llvm::Value* ct = field(offsetof(FixedVertexLight, cosTheta));
          llvm::Value* cp = field(offsetof(FixedVertexLight, cosPhi));
          active = m_b.CreateAnd(active, m_b.CreateNot(m_b.CreateFCmpOLE(rho, cp)));
          llvm::Value* t = Sel(m_b.CreateFCmpOGT(ct, cp), Div(Sub(rho, cp), Sub(ct, cp)), Splat(1.0f));
          if (m_s.lightPow[i]) t = Call(::powf, t, field(offsetof(FixedVertexLight, falloff)));
          atten = Sel(m_b.CreateFCmpOLT(rho, ct), Mul(atten, t), atten);
        }
      }
      llvm::Value* ndl = Dot3(N, L);
      for (int c = 0; c < 3; ++c)
        d.c[c] = Sel(active, Add(d.c[c], Mul(Mul(atten, field(offsetof(FixedVertexLight, ambient) + 4 * c)), ma.c[c])),
                     d.c[c]);
      llvm::Value* lit = m_b.CreateAnd(active, m_b.CreateNot(m_b.CreateFCmpOLE(ndl, m_zero)));
      for (int c = 0; c < 3; ++c)
        d.c[c] = Sel(lit,
                     Add(d.c[c], Mul(Mul(Mul(atten, ndl), field(offsetof(FixedVertexLight, diffuse) + 4 * c)), md.c[c])),
                     d.c[c]);
      if (m_s.specular) {
        Vec4 V = {{m_zero, m_zero, Splat(-1.0f), m_zero}};
        if (m_s.localViewer) V = Normalize3({{Neg(P.c[0]), Neg(P.c[1]), Neg(P.c[2]), m_zero}});
        const Vec4 H = Normalize3({{Add(L.c[0], V.c[0]), Add(L.c[1], V.c[1]), Add(L.c[2], V.c[2]), m_zero}});
        llvm::Value* ndh = Dot3(N, H);
        llvm::Value* s = Mul(atten, Call(::powf, ndh, Data(offsetof(FixedVertexData, power))));
        llvm::Value* shine = m_b.CreateAnd(lit, m_b.CreateFCmpOGT(ndh, m_zero));
        for (int c = 0; c < 3; ++c)
          sp.c[c] = Sel(shine, Add(sp.c[c], Mul(Mul(s, field(offsetof(FixedVertexLight, specular) + 4 * c)), ms.c[c])),
                        sp.c[c]);
      }
    }
    for (int c = 0; c < 3; ++c) {
      Out(Fmin(Fmax(d.c[c], m_zero), Splat(1.0f)), diffuseOut + 4 * c);
      Out(Fmin(Fmax(sp.c[c], m_zero), Splat(1.0f)), specularOut + 4 * c);
    }
    Out(md.c[3], diffuseOut + 12);
    Out(ms.c[3], specularOut + 12);
  }

  llvm::Module& m_module;
  const FixedVertexState m_s;
  llvm::Function* m_fn = nullptr;
  llvm::Value *m_in = nullptr, *m_data = nullptr, *m_out = nullptr;
};

}  // namespace

JitRoutine<JitFixedVertexRoutine> FindFixedVertexRoutine(const FixedVertexState& state) {
  const JitMode mode = CurrentJitMode();
  if (mode == kJitOff) return {};
  std::string key(reinterpret_cast<const char*>(&state), sizeof state);
  JitEngine::Build build = [state](llvm::LLVMContext& ctx, llvm::Module& module, const std::string& name) {
    return FixedGenerator(ctx, module, state).Build(name);
  };
  return JitEngine::Instance().Find<JitFixedVertexRoutine>(kFixedVertexGroup, key, std::move(build),
                                                          mode == kJitWaiting);
}

}  // namespace d3d9
}  // namespace platform
