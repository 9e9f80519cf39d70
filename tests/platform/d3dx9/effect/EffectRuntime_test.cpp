// Effect runtime: parameters, semantics, annotations, values, techniques and passes whose
// states arrive at a state manager in order, constants committed, includes, errors.
#include <d3dx9effect.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/DeviceFixture.h"

namespace {

// Records every call as a line of text; constants with their values.
class RecordingManager : public ID3DXEffectStateManager {
 public:
  std::vector<std::string> calls;
  ULONG refs = 1;
  HRESULT failRenderStates = S_OK;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return Log("transform"); }
  HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9*) override { return Log("material"); }
  HRESULT STDMETHODCALLTYPE SetLight(DWORD, const D3DLIGHT9*) override { return Log("light"); }
  HRESULT STDMETHODCALLTYPE LightEnable(DWORD, BOOL) override { return Log("lightenable"); }
  HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
    Log("rs " + std::to_string(s) + "=" + std::to_string(v));
    return failRenderStates;
  }
  HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture9* t) override {
    return Log("texture " + std::to_string(stage) + (t ? " set" : " null"));
  }
  HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE s, DWORD v) override {
    return Log("tss " + std::to_string(stage) + " " + std::to_string(s) + "=" + std::to_string(v));
  }
  HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE s, DWORD v) override {
    return Log("samp " + std::to_string(sampler) + " " + std::to_string(s) + "=" + std::to_string(v));
  }
  HRESULT STDMETHODCALLTYPE SetNPatchMode(FLOAT) override { return Log("npatch"); }
  HRESULT STDMETHODCALLTYPE SetFVF(DWORD f) override { return Log("fvf " + std::to_string(f)); }
  HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* s) override { return Log(s ? "vs" : "vs null"); }
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT r, const FLOAT* d, UINT n) override {
    return Log("vsc " + Floats(r, d, n));
  }
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT, const INT*, UINT) override { return Log("vsci"); }
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT, const BOOL*, UINT) override { return Log("vscb"); }
  HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* s) override { return Log(s ? "ps" : "ps null"); }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT r, const FLOAT* d, UINT n) override {
    return Log("psc " + Floats(r, d, n));
  }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT, const INT*, UINT) override { return Log("psci"); }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT, const BOOL*, UINT) override { return Log("pscb"); }

 private:
  HRESULT Log(const std::string& s) {
    calls.push_back(s);
    return S_OK;
  }
  static std::string Floats(UINT r, const FLOAT* d, UINT n) {
    std::string s = "c" + std::to_string(r) + ":";
    for (UINT i = 0; i < n * 4; ++i) {
      char b[32];
      std::snprintf(b, sizeof b, " %g", d[i]);
      s += b;
    }
    return s;
  }
};

class TableInclude : public ID3DXInclude {
 public:
  std::map<std::string, std::string> files;
  std::vector<std::string> opened;
  int open = 0;
  HRESULT STDMETHODCALLTYPE Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override {
    auto it = files.find(name);
    if (it == files.end()) {
      *data = nullptr;
      *bytes = 0;
      return 1;  // S_FALSE: a failure reported as a success code
    }
    opened.push_back(name);
    ++open;
    *data = it->second.data();
    *bytes = UINT(it->second.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close(LPCVOID) override {
    --open;
    return S_OK;
  }
};

const char* const kEffect = R"(
#include "common.fxh"
float4x4 WVP : WorldViewProjection;
float Strength < float minVal = -1; float maxVal = 1; string UIName = "Strength"; > = 0.5;
float3 Colour = {1, 0.5, 0};
bool Enabled = true;
int Count = 3;
texture Pattern < string function = "Stripes"; string ResourceType = "2D"; float2 Dimensions = {16, 8}; >;
sampler2D PatternSampler = sampler_state { Texture = <Pattern>; MinFilter = Linear; AddressU = Clamp; };
struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VOut vs(float4 p : POSITION, float2 uv : TEXCOORD0) {
  VOut o;
  o.pos = mul(p, WVP);
  o.uv = uv;
  return o;
}
float4 ps(float2 uv : TEXCOORD0) : COLOR {
  return tex2D(PatternSampler, uv) * float4(Colour * Strength, 1) * Scale;
}
float4 Stripes(float2 pos : POSITION, float2 size : PSIZE) : COLOR {
  return float4(pos.x, pos.y, 0, 1);
}
technique Main < string Mode = "full"; > {
  pass P0 {
    ZEnable = true;
    CullMode = None;
    AlphaBlendEnable = TRUE;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    ColorOp[1] = Disable;
    VertexShader = compile vs_1_1 vs();
    PixelShader = compile ps_2_0 ps();
  }
  pass P1 { ZWriteEnable = false; VertexShader = NULL; PixelShader = NULL; }
}
technique Other { pass { Lighting = false; } }
)";

class EffectRuntime : public mvtest::DeviceFixture {
 protected:
  void SetUp() override {
    DeviceFixture::SetUp();
    include.files["common.fxh"] = "float Scale : TIME = 2;\n";
  }
  void TearDown() override {
    if (effect) {
      EXPECT_EQ(0u, effect->Release());
    }
    EXPECT_EQ(1u, manager.refs);
    DeviceFixture::TearDown();
  }
  HRESULT Create(const char* source, std::string* messages) {
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXCreateEffect(device, source, UINT(std::strlen(source)), nullptr, &include,
                                  D3DXSHADER_OPTIMIZATION_LEVEL3, nullptr, &effect, &errors);
    messages->clear();
    if (errors) {
      *messages = static_cast<const char*>(errors->GetBufferPointer());
      EXPECT_EQ(messages->size() + 1, errors->GetBufferSize());
      errors->Release();
    }
    return hr;
  }
  TableInclude include;
  RecordingManager manager;
  ID3DXEffect* effect = nullptr;
};

TEST_F(EffectRuntime, ParametersSemanticsAnnotationsAndValues) {
  std::string messages;
  ASSERT_EQ(D3D_OK, Create(kEffect, &messages)) << messages;
  EXPECT_EQ("", messages);
  EXPECT_EQ(0, include.open);
  EXPECT_THAT(include.opened, ::testing::ElementsAre("common.fxh"));
  D3DXEFFECT_DESC desc;
  ASSERT_EQ(D3D_OK, effect->GetDesc(&desc));
  EXPECT_EQ(8u, desc.Parameters);
  EXPECT_EQ(2u, desc.Techniques);
  struct Row {
    const char* name;
    const char* semantic;
    D3DXPARAMETER_CLASS cls;
    D3DXPARAMETER_TYPE type;
    UINT rows, columns, annotations, bytes;
  };
  const Row rows[] = {
      {"Scale", "TIME", D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1, 0, 4},
      {"WVP", "WorldViewProjection", D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT, 4, 4, 0, 64},
      {"Strength", nullptr, D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1, 3, 4},
      {"Colour", nullptr, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 3, 0, 12},
      {"Enabled", nullptr, D3DXPC_SCALAR, D3DXPT_BOOL, 1, 1, 0, 4},
      {"Count", nullptr, D3DXPC_SCALAR, D3DXPT_INT, 1, 1, 0, 4},
      {"Pattern", nullptr, D3DXPC_OBJECT, D3DXPT_TEXTURE, 1, 1, 3, sizeof(void*)},
      {"PatternSampler", nullptr, D3DXPC_OBJECT, D3DXPT_SAMPLER2D, 1, 1, 0, sizeof(void*)},
  };
  for (UINT k = 0; k < 8; ++k) {
    SCOPED_TRACE(rows[k].name);
    D3DXHANDLE h = effect->GetParameter(nullptr, k);
    ASSERT_NE(nullptr, h);
    D3DXPARAMETER_DESC d;
    ASSERT_EQ(D3D_OK, effect->GetParameterDesc(h, &d));
    EXPECT_STREQ(rows[k].name, d.Name);
    if (rows[k].semantic) {
      EXPECT_STREQ(rows[k].semantic, d.Semantic);
    } else {
      EXPECT_EQ(nullptr, d.Semantic);
    }
    EXPECT_EQ(rows[k].cls, d.Class);
    EXPECT_EQ(rows[k].type, d.Type);
    EXPECT_EQ(rows[k].rows, d.Rows);
    EXPECT_EQ(rows[k].columns, d.Columns);
    EXPECT_EQ(rows[k].annotations, d.Annotations);
    EXPECT_EQ(rows[k].bytes, d.Bytes);
    EXPECT_EQ(h, effect->GetParameterByName(nullptr, rows[k].name));
  }
  EXPECT_EQ(nullptr, effect->GetParameter(nullptr, 8));
  EXPECT_EQ(effect->GetParameter(nullptr, 1), effect->GetParameterBySemantic(nullptr, "WORLDVIEWPROJECTION"));

  // Annotations: by index with their descriptions, by name, with their values.
  D3DXHANDLE strength = effect->GetParameter(nullptr, 2);
  D3DXHANDLE a = effect->GetAnnotation(strength, 1);
  D3DXPARAMETER_DESC ad;
  ASSERT_EQ(D3D_OK, effect->GetParameterDesc(a, &ad));
  EXPECT_STREQ("maxVal", ad.Name);
  EXPECT_EQ(DWORD(D3DX_PARAMETER_ANNOTATION), ad.Flags);
  float f = 0;
  EXPECT_EQ(D3D_OK, effect->GetFloat(effect->GetAnnotation(strength, 0), &f));
  EXPECT_EQ(-1.0f, f);
  D3DXHANDLE pattern = effect->GetParameterByName(nullptr, "Pattern");
  LPCSTR text = nullptr;
  EXPECT_EQ(D3D_OK, effect->GetString(effect->GetAnnotationByName(pattern, "function"), &text));
  EXPECT_STREQ("Stripes", text);
  D3DXVECTOR4 dims = {};
  EXPECT_EQ(D3D_OK, effect->GetVector(effect->GetAnnotationByName(pattern, "Dimensions"), &dims));
  EXPECT_EQ(16.0f, dims.x);
  EXPECT_EQ(8.0f, dims.y);
  EXPECT_EQ(nullptr, effect->GetAnnotationByName(pattern, "missing"));

  // Defaults, and values set by handle and by name reach the same parameter.
  float colour[3] = {};
  EXPECT_EQ(D3D_OK, effect->GetValue("Colour", colour, 12));
  EXPECT_EQ(0.5f, colour[1]);
  const float set[3] = {0.25f, 0.75f, 1};
  EXPECT_EQ(D3D_OK, effect->SetValue(effect->GetParameterByName(nullptr, "Colour"), set, 12));
  EXPECT_EQ(D3D_OK, effect->GetValue("Colour", colour, 12));
  EXPECT_EQ(0.75f, colour[1]);
  EXPECT_EQ(D3DERR_INVALIDCALL, effect->SetValue("Colour", set, 16));  // larger than the value
  BOOL b = FALSE;
  EXPECT_EQ(D3D_OK, effect->GetBool("Enabled", &b));
  EXPECT_TRUE(b);
  INT n = 0;
  EXPECT_EQ(D3D_OK, effect->SetInt("Count", 7));
  EXPECT_EQ(D3D_OK, effect->GetInt("Count", &n));
  EXPECT_EQ(7, n);
  EXPECT_EQ(D3D_OK, effect->SetFloat("Strength", 250));
  EXPECT_EQ(D3D_OK, effect->GetFloat("Strength", &f));
  EXPECT_EQ(250.0f, f);
  EXPECT_EQ(D3DERR_INVALIDCALL, effect->SetFloat("NoSuchParameter", 1));
  EXPECT_EQ(D3DERR_INVALIDCALL, effect->GetString(strength, &text));

  // Techniques and passes.
  D3DXHANDLE main = effect->GetTechnique(0);
  D3DXTECHNIQUE_DESC td;
  ASSERT_EQ(D3D_OK, effect->GetTechniqueDesc(main, &td));
  EXPECT_STREQ("Main", td.Name);
  EXPECT_EQ(2u, td.Passes);
  EXPECT_EQ(1u, td.Annotations);
  EXPECT_EQ(main, effect->GetTechniqueByName("Main"));
  D3DXHANDLE next = nullptr;
  EXPECT_EQ(D3D_OK, effect->FindNextValidTechnique(main, &next));
  EXPECT_EQ(effect->GetTechnique(1), next);
  EXPECT_EQ(D3D_OK, effect->ValidateTechnique(main));
  D3DXPASS_DESC pd;
  ASSERT_EQ(D3D_OK, effect->GetPassDesc(effect->GetPass(main, 0), &pd));
  EXPECT_STREQ("P0", pd.Name);
  ASSERT_NE(nullptr, pd.pVertexShaderFunction);
  ASSERT_NE(nullptr, pd.pPixelShaderFunction);
  D3DXSEMANTIC semantics[MAXD3DDECLLENGTH] = {};
  UINT count = 0;
  ASSERT_EQ(D3D_OK, D3DXGetShaderInputSemantics(pd.pVertexShaderFunction, semantics, &count));
  ASSERT_EQ(2u, count);
  EXPECT_EQ(UINT(D3DDECLUSAGE_POSITION), semantics[0].Usage);
  EXPECT_EQ(UINT(D3DDECLUSAGE_TEXCOORD), semantics[1].Usage);
  EXPECT_EQ(0u, semantics[1].UsageIndex);
}

TEST_F(EffectRuntime, PassStatesGoThroughTheManagerInOrderAndCommitUploadsChanges) {
  std::string messages;
  ASSERT_EQ(D3D_OK, Create(kEffect, &messages)) << messages;
  ASSERT_EQ(D3D_OK, effect->SetStateManager(&manager));
  EXPECT_EQ(2u, manager.refs);
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
  ASSERT_EQ(D3D_OK, effect->SetTexture("Pattern", texture));
  D3DXMATRIX m = {};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
  m.m[3][0] = 5;  // a translation in x: row 3 of a row-major matrix
  ASSERT_EQ(D3D_OK, effect->SetMatrix("WVP", &m));
  ASSERT_EQ(D3D_OK, effect->SetTechnique(effect->GetTechniqueByName("Main")));
  UINT passes = 0;
  ASSERT_EQ(D3D_OK, effect->Begin(&passes, D3DXFX_DONOTSAVESTATE | D3DXFX_DONOTSAVESHADERSTATE | D3DXFX_DONOTSAVESAMPLERSTATE));
  EXPECT_EQ(2u, passes);
  ASSERT_EQ(D3D_OK, effect->BeginPass(0));
  // Registers hold the matrix's columns; parameters in declaration order: Scale 2 (from
  // the include), Strength 0.5, Colour (1, 0.5, 0). Sampler states in their written order.
  EXPECT_THAT(manager.calls,
              ::testing::ElementsAre("rs 7=1", "rs 22=1", "rs 27=1", "rs 19=5", "rs 20=6", "tss 1 1=1", "vs",
                                     "vsc c0: 1 0 0 5 0 1 0 0 0 0 1 0 0 0 0 1", "ps",
                                     "psc c0: 2 0 0 0", "psc c1: 0.5 0 0 0", "psc c2: 1 0.5 0 0",
                                     "texture 0 set", "samp 0 6=2", "samp 0 1=3"));
  manager.calls.clear();
  ASSERT_EQ(D3D_OK, effect->SetFloat("Strength", 0.25f));
  ASSERT_EQ(D3D_OK, effect->CommitChanges());
  EXPECT_THAT(manager.calls, ::testing::ElementsAre("psc c1: 0.25 0 0 0"));
  manager.calls.clear();
  ASSERT_EQ(D3D_OK, effect->CommitChanges());
  EXPECT_TRUE(manager.calls.empty());
  ASSERT_EQ(D3D_OK, effect->SetTexture("Pattern", nullptr));
  ASSERT_EQ(D3D_OK, effect->CommitChanges());
  EXPECT_THAT(manager.calls, ::testing::ElementsAre("texture 0 null"));
  ASSERT_EQ(D3D_OK, effect->EndPass());
  manager.calls.clear();
  ASSERT_EQ(D3D_OK, effect->BeginPass(1));
  EXPECT_THAT(manager.calls, ::testing::ElementsAre("rs 14=0", "vs null", "ps null"));
  ASSERT_EQ(D3D_OK, effect->EndPass());
  ASSERT_EQ(D3D_OK, effect->End());
  EXPECT_EQ(D3DERR_INVALIDCALL, effect->BeginPass(0));  // outside Begin/End
  texture->Release();

  // A failing state fails the pass.
  manager.failRenderStates = E_FAIL;
  ASSERT_EQ(D3D_OK, effect->Begin(&passes, 0));
  EXPECT_EQ(E_FAIL, effect->BeginPass(0));
  EXPECT_EQ(D3D_OK, effect->End());
}

TEST_F(EffectRuntime, MessagesComeBackWithLinesAndWarningsDoNotFail) {
  struct Row {
    const char* source;
    bool created;
    const char* message;
  };
  const Row rows[] = {
      {"float4 vs(float4 p : POSITION) : POSITION { float3 q = p; return float4(q, 1); }\n"
       "technique T { pass { VertexShader = compile vs_1_1 vs(); } }\n",
       true, "memory(1,52): warning X3206: implicit truncation of vector type"},
      {"float4 vs(float4 p : POSITION) : POSITION {\n  return p * Missing;\n}\n"
       "technique T { pass { VertexShader = compile vs_1_1 vs(); } }\n",
       false, "memory(2,14): error X3004: undeclared identifier 'Missing'"},
      {"technique T {\n pass { NoSuchState = 1; } }\n", false, "memory(2,9): error X3001: unknown state 'NoSuchState'"},
      {"technique T { pass { CullMode = Sideways; } }\n", false, "unknown value 'Sideways'"},
      {"#include \"missing.fxh\"\n", false, "error X1507"},
      {"float4 f(float4 p : POSITION) : POSITION { return p; }\n"
       "technique T { pass { VertexShader = compile vs_3_0 f(); } }\n",
       false, "unsupported shader profile 'vs_3_0'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    std::string messages;
    HRESULT hr = Create(row.source, &messages);
    EXPECT_EQ(row.created, SUCCEEDED(hr));
    EXPECT_EQ(row.created, effect != nullptr);
    EXPECT_NE(std::string::npos, messages.find(row.message)) << messages;
    if (effect) effect->Release();
    effect = nullptr;
  }
}

TEST_F(EffectRuntime, StateManagerIsReleasedWithTheEffect) {
  std::string messages;
  ASSERT_EQ(D3D_OK, Create(kEffect, &messages)) << messages;
  RecordingManager other;
  ASSERT_EQ(D3D_OK, effect->SetStateManager(&manager));
  ASSERT_EQ(D3D_OK, effect->SetStateManager(&other));
  EXPECT_EQ(1u, manager.refs);
  EXPECT_EQ(2u, other.refs);
  effect->Release();
  effect = nullptr;
  EXPECT_EQ(1u, other.refs);
}

TEST_F(EffectRuntime, TextureFunctionFillsATexture) {
  ID3DXEffectCompiler* compiler = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCreateEffectCompiler(kEffect, UINT(std::strlen(kEffect)), nullptr, &include, 0, &compiler, nullptr));
  D3DXHANDLE f = compiler->GetFunctionByName("Stripes");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(nullptr, compiler->GetFunctionByName("Nothing"));
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  ASSERT_EQ(D3D_OK, compiler->CompileShader(f, "tx_1_0", 0, &code, &errors, nullptr));
  EXPECT_EQ(nullptr, errors);
  ID3DXTextureShader* shader = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCreateTextureShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader));
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(4, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
  ASSERT_EQ(D3D_OK, D3DXFillTextureTX(texture, shader));
  D3DLOCKED_RECT lock;
  ASSERT_EQ(D3D_OK, texture->LockRect(0, &lock, nullptr, D3DLOCK_READONLY));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      DWORD texel = reinterpret_cast<const DWORD*>(static_cast<const char*>(lock.pBits) + lock.Pitch * y)[x];
      DWORD r = DWORD(std::lround((x + 0.5) / 4 * 255)), g = DWORD(std::lround((y + 0.5) / 2 * 255));
      EXPECT_EQ(0xFF000000u | (r << 16) | (g << 8), texel) << x << "," << y;
    }
  texture->UnlockRect(0);

  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateCubeTexture(2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr));
  EXPECT_EQ(D3D_OK, D3DXFillCubeTextureTX(cube, shader));
  ASSERT_EQ(D3D_OK, cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0, &lock, nullptr, D3DLOCK_READONLY));
  // +X face, texel (0, 0): direction (1, 0.5, 0.5); the function writes (x, y, 0, 1).
  EXPECT_EQ(0xFFFF8000u, *static_cast<const DWORD*>(lock.pBits));
  cube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0);
  cube->Release();

  // A function the target cannot take: an error with its line, no code.
  code->Release();
  code = nullptr;
  EXPECT_NE(D3D_OK, compiler->CompileShader(compiler->GetFunctionByName("ps"), "tx_1_0", 0, &code, &errors, nullptr));
  EXPECT_EQ(nullptr, code);
  ASSERT_NE(nullptr, errors);
  EXPECT_THAT(static_cast<const char*>(errors->GetBufferPointer()), ::testing::HasSubstr("(18,10): error X3001"));
  errors->Release();
  const DWORD notTx[2] = {0xFFFE0101u, 0x0000FFFFu};
  ID3DXTextureShader* refused = nullptr;
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXCreateTextureShader(notTx, &refused));
  EXPECT_EQ(nullptr, refused);
  shader->Release();
  texture->Release();
  compiler->Release();
}

}  // namespace
