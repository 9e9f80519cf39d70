// Effect runtime: parameters, semantics, annotations, values, techniques and passes whose
// states arrive at a state manager in order, constants committed, includes, errors; pass
// states of every kind (lights, material, transforms, shader constants, samplers bound by
// number, float states) reaching the state manager with literal and parameter values; asm
// shader blocks; ps_1_x and asm shaders drawing through the software device; arrays,
// transposed matrices and IsParameterUsed.
#include <d3dx9effect.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/DeviceFixture.h"

namespace {

// Records every call as a line of text; constants with their values.
class RecordingManager : public ID3DXEffectStateManager {
 public:
  // Calls in the order they arrived. Tests clear this between steps, so each comparison sees just
  // the calls of one step.
  std::vector<std::string> calls;
  // Starts at 1 for the owner, which is a fixture member or a local variable. An effect that holds
  // the manager adds one, so a test can read back whether that reference was dropped.
  ULONG refs = 1;
  // Result of SetRenderState alone. Setting it to an error lets a test see how BeginPass handles a
  // state that cannot be set.
  HRESULT failRenderStates = S_OK;

  // Refuses whatever interface is asked for. The out pointer is cleared and the count is left
  // alone, as COM requires of a failed query.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Reaching zero does not delete the object, because it was not allocated on the heap. The count
  // is bookkeeping for the tests.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  // For transforms, materials and lights just the kind of call is logged. DetailManager below
  // records their values.
  HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return Log("transform"); }
  HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9*) override { return Log("material"); }
  HRESULT STDMETHODCALLTYPE SetLight(DWORD, const D3DLIGHT9*) override { return Log("light"); }
  HRESULT STDMETHODCALLTYPE LightEnable(DWORD, BOOL) override { return Log("lightenable"); }
  // The call is logged before the configured result is returned, so a refused state still shows up
  // in the list.
  HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
    Log("rs " + std::to_string(s) + "=" + std::to_string(v));
    return failRenderStates;
  }
  // The pointer is reduced to set or null, so that the expected text does not depend on an
  // address.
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
  // The count n is in registers of four floats, which is why Floats reads n * 4 numbers.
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
  // Formats a constant upload as its first register and the numbers. For r = 1, n = 1 and the data
  // 0.5, 0, 0, 0 the result is "c1: 0.5 0 0 0". The space comes before each number, so none trails
  // at the end, and %g drops needless zeros so whole values compare as plain "1" or "5".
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

// Serves includes from memory and keeps track of how they are used: which names were opened, and
// how many opens still wait for their Close.
class TableInclude : public ID3DXInclude {
 public:
  // File contents by the exact name written in the include directive. Open hands out pointers into
  // these strings, so an entry must not change while it is open.
  std::map<std::string, std::string> files;
  std::vector<std::string> opened;
  // Opens minus closes. It must be back at zero once an effect has been created. A failed Open is
  // not counted, so it needs no Close.
  int open = 0;
  // No copy is made: the data pointer refers to the string in the map, so Close has nothing to
  // free.
  HRESULT STDMETHODCALLTYPE Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override {
    auto it = files.find(name);
    if (it == files.end()) {
      *data = nullptr;
      *bytes = 0;
      // SUCCEEDED(1) is true, so a caller that tests just for failure codes would go on with null
      // data. The missing.fxh row further down expects error X1507 for this result.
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

// Creates effects on the fixture's device with an in-memory include, and checks after each test
// that the effect and the manager were given back without stray references.
class EffectRuntime : public mvtest::DeviceFixture {
 protected:
  // Supplies the one include that kEffect needs. Without it Scale would be undeclared in the pixel
  // shader.
  void SetUp() override {
    DeviceFixture::SetUp();
    include.files["common.fxh"] = "float Scale : TIME = 2;\n";
  }
  // The effect is released before the base class tears down, since it was created on that class's
  // device. A count of zero shows that the test left no extra reference. A test that releases the
  // effect itself must set the pointer to null, or it would be released twice.
  void TearDown() override {
    if (effect) {
      EXPECT_EQ(0u, effect->Release());
    }
    // This has to follow the effect's release, because an effect with a state manager holds a
    // reference to it until then.
    EXPECT_EQ(1u, manager.refs);
    DeviceFixture::TearDown();
  }
  // Compiles the source into the member effect and copies out the messages, which are left empty
  // when no error buffer comes back. The member is overwritten without a release, so a caller that
  // creates a second effect must release the first one before calling.
  HRESULT Create(const char* source, std::string* messages) {
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXCreateEffect(device, source, UINT(std::strlen(source)), nullptr, &include,
                                  D3DXSHADER_OPTIMIZATION_LEVEL3, nullptr, &effect, &errors);
    messages->clear();
    if (errors) {
      *messages = static_cast<const char*>(errors->GetBufferPointer());
      // The buffer's size includes the terminating zero, hence one more than the string's length.
      EXPECT_EQ(messages->size() + 1, errors->GetBufferSize());
      errors->Release();
    }
    return hr;
  }
  TableInclude include;
  RecordingManager manager;
  // Holds the reference obtained by Create, or null when there is no effect to release.
  ID3DXEffect* effect = nullptr;
};

TEST_F(EffectRuntime, ParametersSemanticsAnnotationsAndValues) {
  std::string messages;
  ASSERT_EQ(D3D_OK, Create(kEffect, &messages)) << messages;
  EXPECT_EQ("", messages);
  // Each include that was opened during creation has been closed again.
  EXPECT_EQ(0, include.open);
  EXPECT_THAT(include.opened, ::testing::ElementsAre("common.fxh"));
  D3DXEFFECT_DESC desc;
  ASSERT_EQ(D3D_OK, effect->GetDesc(&desc));
  // Seven parameters are declared in kEffect itself and the eighth, Scale, comes from the include.
  // Functions and the struct do not count.
  EXPECT_EQ(8u, desc.Parameters);
  EXPECT_EQ(2u, desc.Techniques);
  struct Row {
    const char* name;
    const char* semantic;
    D3DXPARAMETER_CLASS cls;
    D3DXPARAMETER_TYPE type;
    UINT rows, columns, annotations, bytes;
  };
  // Rows follow declaration order, which the loop relies on for its index. Bytes is the size of
  // the stored value: a float4x4 takes 16 * 4 = 64, a float3 takes 3 * 4 = 12 without padding, and
  // textures and samplers take one pointer.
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
    // Looking up by index and by name must give the same handle, since the tests use the two
    // interchangeably.
    EXPECT_EQ(h, effect->GetParameterByName(nullptr, rows[k].name));
  }
  // One past the last index gives a null handle and not an error code.
  EXPECT_EQ(nullptr, effect->GetParameter(nullptr, 8));
  // The source spells the semantic WorldViewProjection, so a match with the upper-case text shows
  // that semantics are compared without regard to case.
  EXPECT_EQ(effect->GetParameter(nullptr, 1), effect->GetParameterBySemantic(nullptr, "WORLDVIEWPROJECTION"));

  // Annotations: by index with their descriptions, by name, with their values.
  D3DXHANDLE strength = effect->GetParameter(nullptr, 2);
  // Annotations are numbered in written order: minVal is 0, maxVal is 1 and UIName is 2.
  D3DXHANDLE a = effect->GetAnnotation(strength, 1);
  D3DXPARAMETER_DESC ad;
  ASSERT_EQ(D3D_OK, effect->GetParameterDesc(a, &ad));
  EXPECT_STREQ("maxVal", ad.Name);
  EXPECT_EQ(DWORD(D3DX_PARAMETER_ANNOTATION), ad.Flags);
  float f = 0;
  // An annotation handle works with the same getters as a parameter handle.
  EXPECT_EQ(D3D_OK, effect->GetFloat(effect->GetAnnotation(strength, 0), &f));
  EXPECT_EQ(-1.0f, f);
  D3DXHANDLE pattern = effect->GetParameterByName(nullptr, "Pattern");
  LPCSTR text = nullptr;
  EXPECT_EQ(D3D_OK, effect->GetString(effect->GetAnnotationByName(pattern, "function"), &text));
  EXPECT_STREQ("Stripes", text);
  D3DXVECTOR4 dims = {};
  // Dimensions is a float2, so it fills the x and y of the four-number vector.
  EXPECT_EQ(D3D_OK, effect->GetVector(effect->GetAnnotationByName(pattern, "Dimensions"), &dims));
  EXPECT_EQ(16.0f, dims.x);
  EXPECT_EQ(8.0f, dims.y);
  EXPECT_EQ(nullptr, effect->GetAnnotationByName(pattern, "missing"));

  // Defaults, and values set by handle and by name reach the same parameter.
  float colour[3] = {};
  EXPECT_EQ(D3D_OK, effect->GetValue("Colour", colour, 12));
  EXPECT_EQ(0.5f, colour[1]);
  const float set[3] = {0.25f, 0.75f, 1};
  // Set through a handle here and read through the name on the next line, so both routes must
  // reach the same storage.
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
  // Strength is a float, and asking for it as a string is refused, not converted.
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
  // The search begins after the technique passed in, so starting from Main it finds Other.
  EXPECT_EQ(D3D_OK, effect->FindNextValidTechnique(main, &next));
  EXPECT_EQ(effect->GetTechnique(1), next);
  EXPECT_EQ(D3D_OK, effect->ValidateTechnique(main));
  D3DXPASS_DESC pd;
  ASSERT_EQ(D3D_OK, effect->GetPassDesc(effect->GetPass(main, 0), &pd));
  EXPECT_STREQ("P0", pd.Name);
  ASSERT_NE(nullptr, pd.pVertexShaderFunction);
  ASSERT_NE(nullptr, pd.pPixelShaderFunction);
  // D3DXGetShaderInputSemantics is not told the size of the array, so it must have room for the
  // largest possible declaration.
  D3DXSEMANTIC semantics[MAXD3DDECLLENGTH] = {};
  UINT count = 0;
  // The semantics are read from the compiled code. Two are expected because the function vs takes
  // a position and a texture coordinate.
  ASSERT_EQ(D3D_OK, D3DXGetShaderInputSemantics(pd.pVertexShaderFunction, semantics, &count));
  ASSERT_EQ(2u, count);
  EXPECT_EQ(UINT(D3DDECLUSAGE_POSITION), semantics[0].Usage);
  EXPECT_EQ(UINT(D3DDECLUSAGE_TEXCOORD), semantics[1].Usage);
  EXPECT_EQ(0u, semantics[1].UsageIndex);
}

// Follows the calls of a whole Begin, BeginPass, CommitChanges, EndPass, End sequence, and then
// repeats the start with a manager that refuses render states.
TEST_F(EffectRuntime, PassStatesGoThroughTheManagerInOrderAndCommitUploadsChanges) {
  std::string messages;
  ASSERT_EQ(D3D_OK, Create(kEffect, &messages)) << messages;
  ASSERT_EQ(D3D_OK, effect->SetStateManager(&manager));
  // One reference belongs to the fixture and one to the effect.
  EXPECT_EQ(2u, manager.refs);
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
  ASSERT_EQ(D3D_OK, effect->SetTexture("Pattern", texture));
  D3DXMATRIX m = {};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
  // Registers are filled by columns, so this 5 becomes the fourth number of the first register:
  // "c0: 1 0 0 5".
  m.m[3][0] = 5;  // a translation in x: row 3 of a row-major matrix
  ASSERT_EQ(D3D_OK, effect->SetMatrix("WVP", &m));
  ASSERT_EQ(D3D_OK, effect->SetTechnique(effect->GetTechniqueByName("Main")));
  UINT passes = 0;
  // The flags ask Begin not to save device, shader and sampler states, so End has none to put
  // back.
  ASSERT_EQ(D3D_OK, effect->Begin(&passes, D3DXFX_DONOTSAVESTATE | D3DXFX_DONOTSAVESHADERSTATE | D3DXFX_DONOTSAVESAMPLERSTATE));
  EXPECT_EQ(2u, passes);
  // The calls below name states by their Direct3D numbers: rs 7 is ZENABLE, rs 22=1 is CULLMODE
  // none, rs 27 is ALPHABLENDENABLE, rs 19=5 and rs 20=6 are the source and inverse source alpha
  // blends, samp 0 6=2 is a linear MINFILTER and samp 0 1=3 is a clamped ADDRESSU. A shader is set
  // before its constants, and the texture and sampler states follow the pixel shader's constants.
  ASSERT_EQ(D3D_OK, effect->BeginPass(0));
  // Registers hold the matrix's columns; parameters in declaration order: Scale 2 (from
  // the include), Strength 0.5, Colour (1, 0.5, 0). Sampler states in their written order.
  EXPECT_THAT(manager.calls,
              ::testing::ElementsAre("rs 7=1", "rs 22=1", "rs 27=1", "rs 19=5", "rs 20=6", "tss 1 1=1", "vs",
                                     "vsc c0: 1 0 0 5 0 1 0 0 0 0 1 0 0 0 0 1", "ps",
                                     "psc c0: 2 0 0 0", "psc c1: 0.5 0 0 0", "psc c2: 1 0.5 0 0",
                                     "texture 0 set", "samp 0 6=2", "samp 0 1=3"));
  // From here the list holds just what CommitChanges sends.
  manager.calls.clear();
  ASSERT_EQ(D3D_OK, effect->SetFloat("Strength", 0.25f));
  ASSERT_EQ(D3D_OK, effect->CommitChanges());
  // Strength sits alone in c1, so one register is sent and the unchanged c0 and c2 are not
  // repeated.
  EXPECT_THAT(manager.calls, ::testing::ElementsAre("psc c1: 0.25 0 0 0"));
  manager.calls.clear();
  // The previous commit already sent the change, so a second one in a row has nothing to do.
  ASSERT_EQ(D3D_OK, effect->CommitChanges());
  EXPECT_TRUE(manager.calls.empty());
  ASSERT_EQ(D3D_OK, effect->SetTexture("Pattern", nullptr));
  ASSERT_EQ(D3D_OK, effect->CommitChanges());
  // Changing the texture resends the binding but not the sampler's filter and address states.
  EXPECT_THAT(manager.calls, ::testing::ElementsAre("texture 0 null"));
  ASSERT_EQ(D3D_OK, effect->EndPass());
  manager.calls.clear();
  ASSERT_EQ(D3D_OK, effect->BeginPass(1));
  // A shader state of NULL is passed on as a call with a null shader, not skipped. State 14 is
  // ZWRITEENABLE.
  EXPECT_THAT(manager.calls, ::testing::ElementsAre("rs 14=0", "vs null", "ps null"));
  ASSERT_EQ(D3D_OK, effect->EndPass());
  ASSERT_EQ(D3D_OK, effect->End());
  EXPECT_EQ(D3DERR_INVALIDCALL, effect->BeginPass(0));  // outside Begin/End
  texture->Release();

  // A failing state fails the pass.
  manager.failRenderStates = E_FAIL;
  // Begin still succeeds, because the pass states are not applied until BeginPass.
  ASSERT_EQ(D3D_OK, effect->Begin(&passes, 0));
  // The manager's own error code comes back unchanged from BeginPass.
  EXPECT_EQ(E_FAIL, effect->BeginPass(0));
  // The pass did not start, so End is called without an EndPass and still succeeds.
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
    // The expected message may be any part of the output, so a row can leave out the position or
    // the end of the text.
    EXPECT_NE(std::string::npos, messages.find(row.message)) << messages;
    if (effect) effect->Release();
    // Create overwrites the pointer, and TearDown releases whatever is left in it, so it must be
    // null after each row.
    effect = nullptr;
  }
}

TEST_F(EffectRuntime, StateManagerIsReleasedWithTheEffect) {
  std::string messages;
  ASSERT_EQ(D3D_OK, Create(kEffect, &messages)) << messages;
  // This manager is a local variable, so the effect has to be released before the test ends.
  // Otherwise the effect would later call Release on a destroyed object.
  RecordingManager other;
  ASSERT_EQ(D3D_OK, effect->SetStateManager(&manager));
  ASSERT_EQ(D3D_OK, effect->SetStateManager(&other));
  // Setting a second manager drops the reference to the first at once, without waiting for the
  // effect to be released.
  EXPECT_EQ(1u, manager.refs);
  EXPECT_EQ(2u, other.refs);
  // Released here and not in TearDown, so that the count of the second manager can be read while
  // it still exists.
  effect->Release();
  effect = nullptr;
  EXPECT_EQ(1u, other.refs);
}

// Compiles one function out of the effect as a texture shader, fills a 2D and a cube texture with
// it, and checks that other functions and other shader code are refused.
TEST_F(EffectRuntime, TextureFunctionFillsATexture) {
  ID3DXEffectCompiler* compiler = nullptr;
  ASSERT_EQ(D3D_OK, D3DXCreateEffectCompiler(kEffect, UINT(std::strlen(kEffect)), nullptr, &include, 0, &compiler, nullptr));
  D3DXHANDLE f = compiler->GetFunctionByName("Stripes");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(nullptr, compiler->GetFunctionByName("Nothing"));
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  // The target tx_1_0 produces code for D3DXCreateTextureShader, not for a vertex or pixel shader.
  // A clean compile leaves the error buffer null.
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
      // Rows are Pitch bytes apart, which may be more than four texels' worth, so the step to row
      // y is made in bytes before the pointer is treated as DWORDs.
      DWORD texel = reinterpret_cast<const DWORD*>(static_cast<const char*>(lock.pBits) + lock.Pitch * y)[x];
      // The function receives the texel's centre scaled to 0..1. For x = 1, y = 0 that is 0.375
      // and 0.25, which give 96 (0x60) and 64 (0x40), so the expected texel is 0xFF604000.
      DWORD r = DWORD(std::lround((x + 0.5) / 4 * 255)), g = DWORD(std::lround((y + 0.5) / 2 * 255));
      EXPECT_EQ(0xFF000000u | (r << 16) | (g << 8), texel) << x << "," << y;
    }
  texture->UnlockRect(0);

  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(D3D_OK, device->CreateCubeTexture(2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr));
  EXPECT_EQ(D3D_OK, D3DXFillCubeTextureTX(cube, shader));
  // On a face two texels wide the centre of texel 0 lies at -0.5 in the range -1..1, which on +X
  // gives the direction below. Its x of 1 becomes 0xFF, and its y of 0.5 is 127.5 in 8 bits,
  // rounded up to 0x80.
  ASSERT_EQ(D3D_OK, cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0, &lock, nullptr, D3DLOCK_READONLY));
  // +X face, texel (0, 0): direction (1, 0.5, 0.5); the function writes (x, y, 0, 1).
  EXPECT_EQ(0xFFFF8000u, *static_cast<const DWORD*>(lock.pBits));
  cube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0);
  cube->Release();

  // A function the target cannot take: an error with its line, no code.
  code->Release();
  // Cleared so that the null check after the failed compile does not see the released buffer's old
  // pointer.
  code = nullptr;
  EXPECT_NE(D3D_OK, compiler->CompileShader(compiler->GetFunctionByName("ps"), "tx_1_0", 0, &code, &errors, nullptr));
  EXPECT_EQ(nullptr, code);
  ASSERT_NE(nullptr, errors);
  EXPECT_THAT(static_cast<const char*>(errors->GetBufferPointer()), ::testing::HasSubstr("(18,10): error X3001"));
  errors->Release();
  // The first token marks a vs_1_1 shader and the second ends it, so this is well-formed shader
  // code of the wrong kind.
  const DWORD notTx[2] = {0xFFFE0101u, 0x0000FFFFu};
  ID3DXTextureShader* refused = nullptr;
  EXPECT_EQ(D3DERR_INVALIDCALL, D3DXCreateTextureShader(notTx, &refused));
  EXPECT_EQ(nullptr, refused);
  shader->Release();
  texture->Release();
  compiler->Release();
}

// Declared apart from its definition because GCC does not accept the attribute after the parameter
// list of a definition. With it the compiler checks the arguments against the format.
std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer. Longer results are cut at 511 characters, and vsnprintf still ends
// them with a zero.
std::string Text(const char* format, ...) {
  char b[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(b, sizeof b, format, args);
  va_end(args);
  return b;
}

// Joins n numbers with single spaces and none in front; n = 0 gives an empty string. Here n counts
// floats, not registers as in RecordingManager.
std::string Floats(const float* f, size_t n) {
  std::string s;
  // The conditional picks a plain C string, and adding it to the std::string from Text is what
  // makes the sum a string.
  for (size_t i = 0; i < n; ++i) s += (i ? " " : "") + Text("%g", f[i]);
  return s;
}

// Records every call with the values that matter as one line.
class DetailManager : public ID3DXEffectStateManager {
 public:
  std::vector<std::string> calls;
  // Same bookkeeping as in RecordingManager: 1 for the owner, and Release does not delete.
  ULONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  // Reads the matrix as 16 floats in a row, so the text lists it row by row.
  HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE t, const D3DMATRIX* m) override {
    return Log(Text("transform %d: ", int(t)) + Floats(&m->m[0][0], 16));
  }
  // Logs diffuse, emissive and power. A change to ambient or specular alone would give the same
  // text as before.
  HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* m) override {
    return Log("material d(" + Floats(&m->Diffuse.r, 4) + ") e(" + Floats(&m->Emissive.r, 4) + Text(") p%g", m->Power));
  }
  // Each colour or vector is read as consecutive floats from its first member. Attenuation,
  // falloff, cone angles, ambient and specular are left out, so a test cannot see them here.
  HRESULT STDMETHODCALLTYPE SetLight(DWORD i, const D3DLIGHT9* l) override {
    return Log(Text("light %u t%d d(", i, int(l->Type)) + Floats(&l->Diffuse.r, 4) + ") p(" +
               Floats(&l->Position.x, 3) + ") dir(" + Floats(&l->Direction.x, 3) + Text(") r%g", l->Range));
  }
  HRESULT STDMETHODCALLTYPE LightEnable(DWORD i, BOOL on) override { return Log(Text("lightenable %u %d", i, on)); }
  // States that hold a float arrive as the float's bit pattern in the DWORD, so tests compare them
  // with Bits().
  HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
    return Log(Text("rs %d=%u", int(s), v));
  }
  HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture9* t) override {
    return Log(Text("texture %u %s", stage, t ? "set" : "null"));
  }
  HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE s, DWORD v) override {
    return Log(Text("tss %u %d=%u", stage, int(s), v));
  }
  HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE s, DWORD v) override {
    return Log(Text("samp %u %d=%u", sampler, int(s), v));
  }
  HRESULT STDMETHODCALLTYPE SetNPatchMode(FLOAT n) override { return Log(Text("npatch %g", n)); }
  HRESULT STDMETHODCALLTYPE SetFVF(DWORD f) override { return Log(Text("fvf %u", f)); }
  HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* s) override { return Log(s ? "vs" : "vs null"); }
  // Each register holds four floats, and Floats is given the number of floats.
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT r, const FLOAT* d, UINT n) override {
    return Log(Text("vsc c%u: ", r) + Floats(d, n * 4));
  }
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT, const INT*, UINT) override { return Log("vsci"); }
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT, const BOOL*, UINT) override { return Log("vscb"); }
  HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* s) override { return Log(s ? "ps" : "ps null"); }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT r, const FLOAT* d, UINT n) override {
    return Log(Text("psc c%u: ", r) + Floats(d, n * 4));
  }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT, const INT*, UINT) override { return Log("psci"); }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT, const BOOL*, UINT) override { return Log("pscb"); }

 private:
  HRESULT Log(const std::string& s) {
    calls.push_back(s);
    return S_OK;
  }
};

// Like EffectRuntime, but with the manager that records values, without an include handler, and
// with helpers that run the first pass.
class EffectPassStates : public mvtest::DeviceFixture {
 protected:
  // Releases the effect first, since it may hold the second reference to the manager that is
  // checked next.
  void TearDown() override {
    if (effect) {
      EXPECT_EQ(0u, effect->Release());
    }
    EXPECT_EQ(1u, manager.refs);
    DeviceFixture::TearDown();
  }
  // The length is passed along, so the source is taken by size. As in the other fixture, an effect
  // already in the member must be released before the call.
  HRESULT Create(const std::string& source, std::string* messages) {
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXCreateEffect(device, source.data(), UINT(source.size()), nullptr, nullptr,
                                  D3DXSHADER_OPTIMIZATION_LEVEL3, nullptr, &effect, &errors);
    messages->clear();
    if (errors) {
      *messages = static_cast<const char*>(errors->GetBufferPointer());
      errors->Release();
    }
    return hr;
  }
  // Begins the current technique and its first pass and returns a copy of the calls made. The pass
  // stays open so that a test can go on with CommitChanges, and the caller must then close it with
  // EndPass(). The list stays empty unless the test has set the manager on the effect.
  std::vector<std::string> RunPass() {
    manager.calls.clear();
    UINT passes = 0;
    EXPECT_EQ(D3D_OK, effect->Begin(&passes, D3DXFX_DONOTSAVESTATE));
    EXPECT_EQ(D3D_OK, effect->BeginPass(0));
    return manager.calls;
  }
  // Closes what RunPass opened, the pass first and then the technique.
  void EndPass() {
    EXPECT_EQ(D3D_OK, effect->EndPass());
    EXPECT_EQ(D3D_OK, effect->End());
  }
  DetailManager manager;
  ID3DXEffect* effect = nullptr;
};

// Mixes the ways of writing a value: literals, constructors, brace lists, and a parameter in angle
// brackets or parentheses. World has a different number in each scaled axis and in each
// translation, so swapped rows and columns would show in the recorded text.
const char* const kStates = R"(
float4 LightColour = {1, 0.5, 0.25, 1};
float4x4 World = {1, 0, 0, 0,  0, 2, 0, 0,  0, 0, 3, 0,  4, 5, 6, 1};
float Fog = 0.25;
int Ref = 7;
texture Tex;
sampler Samp = sampler_state { Texture = <Tex>; MagFilter = Point; AddressU = Mirror; };
technique T {
  pass P {
    LightEnable[1] = true;
    LightType[1] = Point;
    LightDiffuse[1] = <LightColour>;
    LightPosition[1] = float3(1, 2, 3);
    LightRange[1] = 10;
    MaterialDiffuse = float4(0.5, 0.5, 0.5, 1);
    MaterialPower = 8;
    WorldTransform[1] = <World>;
    ViewTransform = (World);
    TextureTransform[2] = float4x4(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    VertexShaderConstant[4] = <LightColour>;
    VertexShaderConstant4[8] = <World>;
    PixelShaderConstant1[2] = {1, 2, 3, 4};
    FogStart = <Fog>;
    FogTableMode = Linear;
    AlphaRef = <Ref>;
    PointSize_Min = 2.5;
    TexCoordIndex[3] = CameraSpaceNormal;
    BumpEnvMat00[1] = 0.5;
    Sampler[2] = <Samp>;
    NPatchMode = 4;
  }
}
)";

// Gives the bits of a float as an unsigned number, the way a float render state travels in a
// DWORD. Bits(0.5f) is 0x3F000000. The copy through memcpy avoids reading a float through a
// pointer of another type.
unsigned Bits(float f) {
  unsigned u;
  std::memcpy(&u, &f, 4);
  return u;
}

// The manager takes a light or a material as one whole structure. So each single light state sends
// the complete light again, with the earlier states kept and defaults for the rest: four light
// states give four "light 1" lines, the last of them with type, colour, position and range
// together.
TEST_F(EffectPassStates, EveryKindOfStateReachesTheManagerInOrder) {
  std::string messages;
  ASSERT_EQ(D3D_OK, Create(kStates, &messages)) << messages;
  EXPECT_EQ("", messages);
  ASSERT_EQ(D3D_OK, effect->SetStateManager(&manager));
  // The matrix row by row, expected for both transforms and for the constants at c8. A matrix
  // state sends its rows in order, unlike a matrix used by a compiled shader, which is uploaded by
  // columns.
  const std::string world = "1 0 0 0 0 2 0 0 0 0 3 0 4 5 6 1";
  // Indexed states turn into Direct3D numbers: WorldTransform[1] is 256 + 1 = 257,
  // TextureTransform[2] is 16 + 2 = 18, and the view transform is 2. The value 65536 is the flag
  // for camera space normals as texture coordinates. Sampler[2] expands into the texture and then
  // the sampler's own states on stage 2; the texture is null because Tex was not given one.
  EXPECT_THAT(RunPass(),
              ::testing::ElementsAre(
                  "lightenable 1 1",
                  "light 1 t1 d(1 1 1 0) p(0 0 0) dir(0 0 1) r0",
                  "light 1 t1 d(1 0.5 0.25 1) p(0 0 0) dir(0 0 1) r0",
                  "light 1 t1 d(1 0.5 0.25 1) p(1 2 3) dir(0 0 1) r0",
                  "light 1 t1 d(1 0.5 0.25 1) p(1 2 3) dir(0 0 1) r10",
                  "material d(0.5 0.5 0.5 1) e(0 0 0 0) p0", "material d(0.5 0.5 0.5 1) e(0 0 0 0) p8",
                  "transform 257: " + world, "transform 2: " + world,
                  "transform 18: 2 0 0 0 0 2 0 0 0 0 1 0 0 0 0 1", "vsc c4: 1 0.5 0.25 1",
                  "vsc c8: " + world, "psc c2: 1 2 3 4", Text("rs 36=%u", Bits(0.25f)), "rs 35=3", "rs 24=7",
                  Text("rs 155=%u", Bits(2.5f)), "tss 3 11=65536", Text("tss 1 7=%u", Bits(0.5f)),
                  "texture 2 null", "samp 2 5=1", "samp 2 1=2", "npatch 4"));
  // Parameter-bound states follow their parameters on CommitChanges; the others stay.
  manager.calls.clear();
  const float colour[4] = {0, 1, 0, 1};
  ASSERT_EQ(D3D_OK, effect->SetVector("LightColour", reinterpret_cast<const D3DXVECTOR4*>(colour)));
  ASSERT_EQ(D3D_OK, effect->SetFloat("Fog", 0.5f));
  ASSERT_EQ(D3D_OK, effect->CommitChanges());
  // Only the diffuse colour changed, yet the light is sent whole, with its position and range
  // kept. World and Ref were not touched, so the states bound to them are not repeated.
  EXPECT_THAT(manager.calls, ::testing::ElementsAre("light 1 t1 d(0 1 0 1) p(1 2 3) dir(0 0 1) r10",
                                                    "vsc c4: 0 1 0 1", Text("rs 36=%u", Bits(0.5f))));
  EndPass();
}

TEST_F(EffectPassStates, BadStateValuesAreErrorsWithTheirLine) {
  struct Case {
    const char* state;
    const char* message;
  };
  const Case cases[] = {
      {"LightType[0] = Sideways;", "memory(4,20): error X3004: unknown value 'Sideways'"},
      {"VertexShaderConstant[300] = 1;", "memory(4,5): error X3001: state indices must be constants from 0 to 255"},
      {"LightDiffuse[16] = 1;", "memory(4,5): error X3001: state indices must be constants from 0 to 15"},
      {"Sampler[0] = <Tex>;", "memory(4,18): error X3017: Sampler needs <a sampler parameter>"},
      {"WorldTransform[0] = <Name>;", "memory(4,25): error X3004: undeclared identifier 'Name'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    std::string src = std::string("texture Tex;\nfloat4 V;\ntechnique T { pass P {\n    ") + c.state + "\n} }\n";
    std::string messages;
    EXPECT_NE(D3D_OK, Create(src, &messages));
    // After a failed creation the pointer is null, so the next row and TearDown have nothing to
    // release.
    EXPECT_EQ(nullptr, effect);
    EXPECT_NE(std::string::npos, messages.find(c.message)) << messages;
  }
}

TEST_F(EffectPassStates, AsmBlocksAssembleAndReportLinesInsideTheEffect) {
  // Covers the version written with dots and with underscores, a comment that runs from a
  // semicolon to the end of its line, and a closing brace on the same line as the last
  // instruction.
  const char* good = R"(
float4 Colour = {1, 0, 0, 1};
technique T { pass P {
  VertexShaderConstant[0] = <Colour>;
  VertexShader = asm {
    vs.1.1
    dcl_position v0
    mov oPos, v0   ; straight through
    mov oD0, c0
  };
  PixelShader = asm { ps_1_1
    mov r0, v0 };
} }
)";
  std::string messages;
  ASSERT_EQ(D3D_OK, Create(good, &messages)) << messages;
  D3DXPASS_DESC desc;
  ASSERT_EQ(D3D_OK, effect->GetPassDesc(effect->GetPass(effect->GetTechnique(0), 0), &desc));
  ASSERT_NE(nullptr, desc.pVertexShaderFunction);
  // The first token of the code carries the kind in its high half, 0xFFFE for vertex and 0xFFFF
  // for pixel shaders, and the version in its low half, here 1.1.
  EXPECT_EQ(0xFFFE0101u, desc.pVertexShaderFunction[0]);
  ASSERT_NE(nullptr, desc.pPixelShaderFunction);
  EXPECT_EQ(0xFFFF0101u, desc.pPixelShaderFunction[0]);
  D3DXSEMANTIC semantics[4];
  UINT count = 0;
  ASSERT_EQ(D3D_OK, D3DXGetShaderInputSemantics(desc.pVertexShaderFunction, semantics, &count));
  // The block has one dcl_position, so one input is found. Four entries are room enough for it.
  EXPECT_EQ(1u, count);
  effect->Release();
  effect = nullptr;

  struct Case {
    const char* block;
    const char* message;
  };
  const Case cases[] = {
      {"VertexShader = asm {\n    vs_1_1\n    mov oPos, v9x\n  };", "memory(5,1): error X4600: asm: bad register 'v9x'"},
      {"VertexShader = asm { vs_1_1 mov oPos };", "memory(3,22): error X4600: asm:"},
      {"VertexShader = asm {\n    ps_1_1\n    mov r0, v0\n  };", "error X4600: asm: a vertex shader is needed here"},
      {"PixelShader = asm {\n    ps_1_1\n    rcp r0, v0\n  };", "memory(5,1): error X4600: asm: 'rcp' is not available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    std::string src = std::string("\ntechnique T { pass P {\n  ") + c.block + "\n} }\n";
    EXPECT_NE(D3D_OK, Create(src, &messages));
    EXPECT_NE(std::string::npos, messages.find(c.message)) << messages;
  }
}

// The layout must match D3DFVF_XYZ | D3DFVF_DIFFUSE as used in DrawQuad: three floats and then the
// colour, 16 bytes in all.
struct ScreenVertex {
  float x, y, z;
  DWORD colour;
};

// Draws a full-screen quad with the effect's technique; the pixel at (4, 4).
D3DCOLOR DrawQuad(IDirect3DDevice9* device, ID3DXEffect* effect, IDirect3DSurface9* backBuffer) {
  // Strip order: bottom left, top left, bottom right, top right. The vertex shaders pass positions
  // through unchanged, so corners at -1 and 1 cover the whole target.
  const ScreenVertex quad[4] = {{-1, -1, 0.5f, 0xFF202020}, {-1, 1, 0.5f, 0xFF202020},
                                {1, -1, 0.5f, 0xFF202020}, {1, 1, 0.5f, 0xFF202020}};
  // Depth is cleared to 1, so the quad at 0.5 passes the usual depth test on each call.
  EXPECT_EQ(D3D_OK, device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0));
  EXPECT_EQ(D3D_OK, device->BeginScene());
  EXPECT_EQ(D3D_OK, device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE));
  UINT passes = 0;
  // Begins the technique the caller has chosen with SetTechnique. With flags of 0 the effect saves
  // the device state and End restores it, so one draw does not affect the next.
  EXPECT_EQ(D3D_OK, effect->Begin(&passes, 0));
  for (UINT p = 0; p < passes; ++p) {
    EXPECT_EQ(D3D_OK, effect->BeginPass(p));
    EXPECT_EQ(D3D_OK, device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)));
    EXPECT_EQ(D3D_OK, effect->EndPass());
  }
  EXPECT_EQ(D3D_OK, effect->End());
  EXPECT_EQ(D3D_OK, device->EndScene());
  return platform::testing::ReadPixel(backBuffer, 4, 4);
}

// Compares the four channels one by one and allows a difference of 2 in each for rounding. A
// wanted 0x80 accepts anything from 0x7E to 0x82.
void ExpectColourNear(D3DCOLOR want, D3DCOLOR got) {
  for (int shift : {0, 8, 16, 24}) {
    const int w = int((want >> shift) & 0xFF), g = int((got >> shift) & 0xFF);
    EXPECT_NEAR(w, g, 2) << std::hex << "want " << want << " got " << got;
  }
}

TEST_F(EffectPassStates, ShadersOfEveryProfileDrawThroughTheDevice) {
  const char* src = R"(
float4 Colour = {0.25, 0.5, 1, 1};
float4 Tint = {1, 0.5, 0.5, 1};
struct VOut { float4 pos : POSITION; float4 colour : COLOR0; };
VOut vs(float4 p : POSITION, float4 c : COLOR0) {
  VOut o;
  o.pos = p;
  o.colour = c * 4;
  return o;
}
float4 ps11(float4 c : COLOR0) : COLOR { return c * Tint * 2; }
float4 ps14(float4 c : COLOR0) : COLOR { return c.b < 0.5 ? 1 - c : c; }
technique Asm { pass {
  VertexShaderConstant[0] = <Colour>;
  VertexShader = asm { vs_1_1
    dcl_position v0
    mov oPos, v0
    mov oD0, c0 };
  PixelShader = asm { ps_1_1
    mov r0, v0 };
} }
technique Ps11 { pass { VertexShader = compile vs_1_1 vs(); PixelShader = compile ps_1_1 ps11(); } }
technique Ps14 { pass { VertexShader = compile vs_1_1 vs(); PixelShader = compile ps_1_4 ps14(); } }
float4 scaled(float4 c : COLOR0, uniform float k, uniform bool invert) : COLOR { return invert ? 1 - c * k : c * k; }
technique Arg { pass { VertexShader = compile vs_1_1 vs(); PixelShader = compile ps_2_0 scaled(0.5, false); } }
technique Arg2 { pass { VertexShader = compile vs_2_0 vs(); PixelShader = compile ps_2_0 scaled(0.5, true); } }
)";
  std::string messages;
  // No state manager is set in this test, so the effect sets its states on the device itself and
  // the drawn pixel shows the result.
  ASSERT_EQ(D3D_OK, Create(src, &messages)) << messages;
  struct Row {
    const char* technique;
    D3DCOLOR want;
  };
  // The vertex colour is 0x20/255 per channel; times 4 gives 0x80.
  const Row rows[] = {
      {"Asm", 0xFF4080FF},
      {"Ps11", 0xFFFF8080},  // 0.5 * (1, 0.5, 0.5) * 2, alpha saturates
      {"Ps14", 0xFF808080},  // blue 0.5 is not below 0.5: the colour itself
      {"Arg", 0x80404040},   // compile arguments bind to the uniform parameters
      {"Arg2", 0x7FBFBFBF},
  };
  // The vertex shader's output is clamped to 1 before the pixel shader reads it, so alpha is 1 and
  // each colour channel about 0.502. Arg halves these to 0.251 (0x40) and alpha 0.5 (0x80). Arg2
  // subtracts the same values from 1, which gives 0.749 (0xBF) and alpha 0.5, written here as 0x7F
  // and within the tolerance.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.technique);
    ASSERT_EQ(D3D_OK, effect->SetTechnique(effect->GetTechniqueByName(row.technique)));
    ExpectColourNear(row.want, DrawQuad(device, effect, backBuffer));
  }
  effect->Release();
  effect = nullptr;
  const char* missing = "float4 f(uniform float k) : COLOR { return k; }\n"
                        "technique T { pass { PixelShader = compile ps_2_0 f(); } }\n";
  EXPECT_NE(D3D_OK, Create(missing, &messages));
  EXPECT_NE(std::string::npos, messages.find("memory(1,24): error X3013: uniform parameter 'k' needs an argument"))
      << messages;
}

TEST_F(EffectPassStates, ArraysTransposeAndUse) {
  // The shader reads just Bones[1] and Offsets[2], but the uploads checked below cover both arrays
  // from their first elements.
  const char* src = R"(
float4x4 Bones[2];
float3 Offsets[3];
float Unused;
float4 vs(float4 p : POSITION) : POSITION { return mul(p, Bones[1]) + float4(Offsets[2], 0); }
technique T { pass { VertexShader = compile vs_1_1 vs(); } }
)";
  std::string messages;
  ASSERT_EQ(D3D_OK, Create(src, &messages)) << messages;
  ASSERT_EQ(D3D_OK, effect->SetStateManager(&manager));
  D3DXMATRIX bones[2];
  // Each number spells out its place: element 1, row 2, column 3 holds 123. This makes the order
  // of the uploaded registers readable in the text.
  for (int e = 0; e < 2; ++e)
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) bones[e].m[r][c] = float(e * 100 + r * 10 + c);
  ASSERT_EQ(D3D_OK, effect->SetMatrixArray("Bones", bones, 2));
  D3DXMATRIX back[3];
  // Asks for three matrices although the array has two. The call succeeds and the extra one is
  // filled with zeros.
  ASSERT_EQ(D3D_OK, effect->GetMatrixArray("Bones", back, 3));
  EXPECT_EQ(0, std::memcmp(bones, back, sizeof bones));
  EXPECT_EQ(0.0f, back[2].m[3][3]);
  // The 9 in each fourth place does not fit a float3, so it must show up neither in the values
  // read back nor in the upload.
  const D3DXVECTOR4 offsets[3] = {{1, 2, 3, 9}, {4, 5, 6, 9}, {7, 8, 9, 9}};
  ASSERT_EQ(D3D_OK, effect->SetVectorArray("Offsets", offsets, 3));
  D3DXVECTOR4 got[3];
  ASSERT_EQ(D3D_OK, effect->GetVectorArray("Offsets", got, 3));
  EXPECT_EQ(7.0f, got[2].x);
  EXPECT_EQ(0.0f, got[2].w);  // a float3 keeps three numbers
  std::vector<std::string> calls = RunPass();
  // Column registers of both matrices, then the three vectors.
  ASSERT_EQ(3u, calls.size());
  // Bones[0] fills c0 to c3 and Bones[1] c4 to c7, sent in one call. The first register is column
  // 0 of the first matrix: 0 10 20 30.
  EXPECT_EQ("vsc c0: 0 10 20 30 1 11 21 31 2 12 22 32 3 13 23 33 100 110 120 130 101 111 121 131 102 112 122 "
            "132 103 113 123 133",
            calls[1]);
  // Two matrices take eight registers, so the vectors begin at c8. Each float3 fills a register of
  // its own, with 0 in the fourth place.
  EXPECT_EQ("vsc c8: 1 2 3 0 4 5 6 0 7 8 9 0", calls[2]);
  EndPass();

  D3DXMATRIX m, t;
  for (int i = 0; i < 16; ++i) (&m.m[0][0])[i] = float(i);
  ASSERT_EQ(D3D_OK, effect->SetMatrixTranspose("Bones", &m));
  ASSERT_EQ(D3D_OK, effect->GetMatrix("Bones", &t));
  // Element (row, column) of m is row * 4 + column, so after the transposed store t.m[0][1] is the
  // former m.m[1][0], which is 4.
  EXPECT_EQ(4.0f, t.m[0][1]);
  ASSERT_EQ(D3D_OK, effect->GetMatrixTranspose("Bones", &t));
  // Reading with a transpose undoes the one made when storing, so the original matrix comes back.
  EXPECT_EQ(0, std::memcmp(&m, &t, sizeof m));

  D3DXHANDLE tech = effect->GetTechnique(0);
  EXPECT_TRUE(effect->IsParameterUsed("Bones", tech));
  EXPECT_TRUE(effect->IsParameterUsed("Offsets", tech));
  EXPECT_FALSE(effect->IsParameterUsed("Unused", tech));
  // An unknown name gives FALSE, just like a parameter that exists but is not used.
  EXPECT_FALSE(effect->IsParameterUsed("Nothing", tech));
  // Parameter values must outlast a lost and reset device, which the last comparison checks. No
  // pass is open at this point, since EndPass() has closed it.
  EXPECT_EQ(D3D_OK, effect->OnLostDevice());
  EXPECT_EQ(D3D_OK, effect->OnResetDevice());
  ASSERT_EQ(D3D_OK, effect->GetMatrixTranspose("Bones", &t));
  EXPECT_EQ(0, std::memcmp(&m, &t, sizeof m));
}

}  // namespace
