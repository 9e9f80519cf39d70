// FX parameters: the factory's classes, ranges and effect defaults, pushing, the record
// visitors and procedural textures filled by their texture functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/fx/FXMaterial.h"
#include "engine/fx/FXParameter.h"
#include "framework/common/MVException.h"
#include "platform/testing/UiTesting.h"
#include "tests/engine/fx/FxTestSupport.h"
#include "tests/support/CaptureStream.h"
#include "tests/support/ThrownText.h"

namespace {

using Morvek::Data::CMVString;
using vantor::fx::FXBoolValue;
using vantor::fx::FXFloatValue;
using vantor::fx::FXIntValue;
using vantor::fx::FXMaterial;
using vantor::fx::FXParameter;
using vantor::fx::ScalarFXParameter;
using vantor::fx::TextureFXParameter;

// Tests load an effect into an FXMaterial, look a parameter up by its name in the effect and then
// check its class, its value text or what the ID3DXEffect received. The lookups return plain
// pointers into the material's own parameter list, so they are used only while that material is
// alive.
class FXParameterTest : public fxtest::FxFixture {
 protected:
  // AfterDevice calls this just before it mounts the pack, so the image is there before a test
  // body runs. It is stored without a directory because the texture entry test expects
  // "maps/wood.jpg" to end up as "wood.jpg".
  void AddMembers(testsupport::RarStoredWriter& CWriter) override {
    CWriter.Add("wood.jpg", fxtest::ReadFixture("../win32/quadrants-16x8.jpg"));
  }

  // Walks the list and returns the first parameter of that name, or null. The factory test needs
  // the null for kinds that get no parameter; tests that dereference the result directly depend on
  // the name being in the effect.
  static FXParameter* Find(FXMaterial& CMaterial, const char* pszName) {
    for (auto& CParameter : CMaterial.GetParameters())
      if (std::strcmp(CParameter->GetName(), pszName) == 0) return CParameter.Get();
    return nullptr;
  }
  // The result is null both for an unknown name and for a parameter of another class, so a single
  // ASSERT_NE in the caller covers both cases.
  template <class T>
  static T* FindAs(FXMaterial& CMaterial, const char* pszName) {
    return dynamic_cast<T*>(Find(CMaterial, pszName));
  }
};

enum Kind { NONE, BOOL, INT, FLOAT, VEC2, VEC3, VEC4, TEX };

// Tries one cast after another and returns the first kind that fits. NONE means either no
// parameter or a class not listed here; the order check in the factory test tells the two apart.
Kind KindOf(FXParameter* p) {
  if (!p) return NONE;
  if (dynamic_cast<ScalarFXParameter<FXBoolValue>*>(p)) return BOOL;
  if (dynamic_cast<ScalarFXParameter<FXIntValue>*>(p)) return INT;
  if (dynamic_cast<ScalarFXParameter<FXFloatValue>*>(p)) return FLOAT;
  if (dynamic_cast<ScalarFXParameter<vantor::Vector2>*>(p)) return VEC2;
  if (dynamic_cast<ScalarFXParameter<vantor::Vector>*>(p)) return VEC3;
  if (dynamic_cast<ScalarFXParameter<vantor::Vector4>*>(p)) return VEC4;
  if (dynamic_cast<TextureFXParameter*>(p)) return TEX;
  return NONE;
}

// Engine semantics are bound and get no parameter; matrices, int4, float1 and strings are
// not handled; every other kind gets its class, in effect order.
TEST_F(FXParameterTest, FactoryGivesOneClassPerHandledKindInEffectOrder) {
  FXMaterial CMaterial("m");
  CMaterial.Load("engine_params.fx");
  struct Row { const char* name; Kind kind; };
  // The rows follow the order of the declarations in the effect, since the expected order is built
  // from them. Moving a row breaks the comparison at the end even if its kind is right.
  const Row kRows[] = {
      {"Wvp", NONE},    {"WvpInverse", NONE}, {"ViewInverse", NONE}, {"Eye", NONE},     {"Clock", NONE},
      {"Enabled", BOOL}, {"Count", INT},      {"Plain", FLOAT},      {"Ranged", FLOAT}, {"Offset", VEC2},
      {"Tint", VEC3},    {"Ambient", VEC4},   {"Free", NONE},        {"Flags", NONE},   {"One", NONE},
      {"Note", NONE},    {"Diffuse", TEX},    {"Detail", TEX},       {"Env", TEX},
  };
  std::string CExpectedOrder;
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.kind, KindOf(Find(CMaterial, r.name)));
    if (r.kind != NONE) CExpectedOrder += std::string(r.name) + " ";
  }
  // This takes in every parameter of the material, so one of an unlisted class, or one missing
  // from the table, shows up here although KindOf reported NONE. The expected text starts "Enabled
  // Count Plain" and ends "Diffuse Detail Env ".
  std::string COrder;
  for (auto& CParameter : CMaterial.GetParameters()) COrder += std::string(CParameter->GetName()) + " ";
  EXPECT_EQ(CExpectedOrder, COrder);
}

TEST_F(FXParameterTest, BindShowsTheEffectDefaultsAndFloatsCarryTheirRange) {
  FXMaterial CMaterial("m");
  CMaterial.Load("engine_params.fx");
  auto* pTint = FindAs<ScalarFXParameter<vantor::Vector>>(CMaterial, "Tint");
  ASSERT_NE(nullptr, pTint);
  // Whole floats are written with a trailing dot and no zero, so 1, 0.5, 0 reads "1. 0.5 0."; int
  // and bool values below have no dot.
  EXPECT_STREQ("1. 0.5 0.", pTint->m_pValue->ToString());
  EXPECT_STREQ("Tint", pTint->m_pValue->GetName());
  EXPECT_STREQ("0.5 -0.25", Find(CMaterial, "Offset")->m_pValue->ToString());
  EXPECT_STREQ("3", Find(CMaterial, "Count")->m_pValue->ToString());
  EXPECT_STREQ("1", Find(CMaterial, "Enabled")->m_pValue->ToString());

  // Without annotations [0,100]; a repeated annotation name keeps its first value.
  FXParameter* pPlain = Find(CMaterial, "Plain");
  EXPECT_STREQ("[0.,100.]", pPlain->m_pValue->GetRange());
  EXPECT_STREQ("[-1.,1.]", Find(CMaterial, "Ranged")->m_pValue->GetRange());
  // The range is the editor's: 250 is kept and pushed as it is.
  EXPECT_STREQ("250.", pPlain->m_pValue->ToString());
  // False selects the push by handle. Reading the value back from the effect, not from the
  // parameter, shows that it got there unclamped.
  pPlain->Push(false);
  float fValue = 0.0f;
  CMaterial.GetEffect()->GetFloat("Plain", &fValue);
  EXPECT_EQ(250.0f, fValue);
}

TEST_F(FXParameterTest, PushByNameAndByHandleReachTheSameParameter) {
  FXMaterial CMaterial("m");
  CMaterial.Load("engine_params.fx");
  FXParameter* pAmbient = Find(CMaterial, "Ambient");
  FXParameter* pEnabled = Find(CMaterial, "Enabled");
  ID3DXEffect* pEffect = CMaterial.GetEffect();
  // Each pass writes different values, x = 2 and Enabled = 0 by name, then x = 3 and Enabled = 1
  // by handle. With equal values the second pass would succeed on what the first one left in the
  // effect.
  for (bool bByName : {true, false}) {
    SCOPED_TRACE(bByName ? "by name" : "by handle");
    float fX = bByName ? 2.0f : 3.0f;
    pAmbient->m_pValue->FromString(bByName ? "2 0 0 1" : "3 0 0 1");
    pEnabled->m_pValue->FromString(bByName ? "0" : "1");
    EXPECT_EQ(D3D_OK, pAmbient->Push(bByName));
    EXPECT_EQ(D3D_OK, pEnabled->Push(bByName));
    D3DXVECTOR4 V = {};
    pEffect->GetVector("Ambient", &V);
    EXPECT_EQ(fX, V.x);
    // Starting at 7, which neither pass expects, keeps an unsuccessful read from looking like a
    // pushed 0 or 1. All four bytes are compared because a BOOL in the effect is 32 bits wide.
    unsigned int uBool = 7;
    pEffect->GetValue("Enabled", &uBool, 4);
    EXPECT_EQ(bByName ? 0u : 1u, uBool);
  }
  // SetValue copies a value of its own class and ignores any other.
  vantor::Vector4 CSource(D3DXVECTOR4{5, 6, 7, 8});
  pAmbient->SetValue(&CSource);
  EXPECT_STREQ("5. 6. 7. 8.", pAmbient->m_pValue->ToString());
  Morvek::Data::CMVObject<int, int> COther(9);
  pAmbient->SetValue(&COther);
  EXPECT_STREQ("5. 6. 7. 8.", pAmbient->m_pValue->ToString());
}

TEST_F(FXParameterTest, TextureEntriesWriteTheirNameAndReadBackItsFileName) {
  FXMaterial CMaterial("m");
  CMaterial.Load("engine_params.fx");
  auto* pDiffuse = FindAs<TextureFXParameter>(CMaterial, "Diffuse");
  ASSERT_NE(nullptr, pDiffuse);

  *pDiffuse->m_pCTextureName = "abc";
  CCaptureStream CStream;
  vantor::fx::SerializingParamVisitor CWriter(&CStream, nullptr);
  static_cast<FXParameter*>(pDiffuse)->Accept(CWriter);
  // An entry is a four-byte little-endian length followed by the name with its NUL: "abc" gives
  // length 4 and 8 bytes in total. The explicit 8 is needed because the text contains NULs and
  // would otherwise be cut after the first byte.
  EXPECT_EQ(std::string("\x04\0\0\0abc\0", 8), CStream.m_CBytes);

  struct Row { std::string bytes; const char* name; bool loaded; };
  // The reader gets the name bytes without the length the writer puts in front. Entries of zero or
  // one byte change nothing. "maps/wood.jpg" is 13 characters plus NUL, hence 14, and loses its
  // directory when read.
  const Row kRows[] = {
      {std::string(), "abc", false},
      {std::string("x", 1), "abc", false},
      {std::string("maps/wood.jpg\0", 14), "wood.jpg", true},
      // No NUL inside the entry: the name ends with the entry.
      {std::string("wood.jpg"), "wood.jpg", true},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.bytes);
    *pDiffuse->m_pCTextureName = "abc";
    // Name and texture are both reset for each row, otherwise the texture loaded by the third row
    // would satisfy the fourth.
    pDiffuse->m_pTexture = nullptr;
    vantor::fx::SetParamVisitor CReader(reinterpret_cast<const BYTE*>(r.bytes.data()),
                                        static_cast<unsigned int>(r.bytes.size()));
    static_cast<FXParameter*>(pDiffuse)->Accept(CReader);
    EXPECT_STREQ(r.name, pDiffuse->m_pCTextureName->c_str());
    EXPECT_EQ(r.loaded, pDiffuse->m_pTexture != nullptr);
  }
  // A registered name is not created again.
  EXPECT_FALSE(pDiffuse->LoadTexture());
}

TEST_F(FXParameterTest, ShortScalarEntriesKeepTheValue) {
  FXMaterial CMaterial("m");
  CMaterial.Load("engine_params.fx");
  FXParameter* pTint = Find(CMaterial, "Tint");
  const float Stored[3] = {4, 5, 6};
  BYTE Bytes[12];
  std::memcpy(Bytes, Stored, sizeof(Bytes));
  // Tint needs three floats, 12 bytes. With 8 bytes the first two would fit, but the entry is
  // dropped as a whole, so x and y must not become 4 and 5.
  vantor::fx::SetParamVisitor CShort(Bytes, 8);
  pTint->Accept(CShort);
  EXPECT_STREQ("1. 0.5 0.", pTint->m_pValue->ToString());
  // The dropped entry is reported in the error log under the parameter's name.
  EXPECT_NE(std::string::npos, coretest::ErrorLog().find("parameter 'Tint'"));
  vantor::fx::SetParamVisitor CFull(Bytes, 12);
  pTint->Accept(CFull);
  EXPECT_STREQ("4. 5. 6.", pTint->m_pValue->ToString());
}

// Reads one texel of level 0 and works only for 32-bit formats. Rows are stepped in bytes by the
// pitch, which can exceed width * 4, and only then is x counted in DWORDs. A failed lock gives 0,
// which the alpha check on t31 would catch.
DWORD Texel2D(IDirect3DTexture9* pTexture, UINT x, UINT y) {
  D3DLOCKED_RECT Rect;
  if (FAILED(pTexture->LockRect(0, &Rect, nullptr, D3DLOCK_READONLY))) return 0;
  DWORD v = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(Rect.pBits) + y * Rect.Pitch)[x];
  pTexture->UnlockRect(0);
  return v;
}

TEST_F(FXParameterTest, ProceduralTexturesAreFilledByTheirFunctions) {
  FXMaterial CMaterial("m");
  CMaterial.Load("engine_procedural.fx");
  auto* pRamp = FindAs<TextureFXParameter>(CMaterial, "Ramp");
  auto* pSky = FindAs<TextureFXParameter>(CMaterial, "Sky");
  ASSERT_NE(nullptr, pRamp);
  ASSERT_NE(nullptr, pSky);
  ASSERT_TRUE(pRamp->m_bProcedural);
  ASSERT_TRUE(pSky->m_bProcedural);
  // Each generated texture has an entry of its own.
  EXPECT_STREQ("<engine_procedural.fx:Ramp>", pRamp->m_pCTextureName->c_str());
  EXPECT_NE(pRamp->m_pTexture, pSky->m_pTexture);

  // The casts to the 2D and cube interfaces are unchecked, so Ramp must stay a 2D texture and Sky
  // a cube texture in the effect.
  IDirect3DTexture9* pRampTexture = static_cast<IDirect3DTexture9*>(pRamp->m_pTexture);
  D3DSURFACE_DESC Desc;
  pRampTexture->GetLevelDesc(0, &Desc);
  EXPECT_EQ(4u, Desc.Width);
  EXPECT_EQ(2u, Desc.Height);
  // Red follows x, green follows y, blue 0, alpha 1.
  DWORD t00 = Texel2D(pRampTexture, 0, 0), t31 = Texel2D(pRampTexture, 3, 1);
  // Texels are 0xAARRGGBB. The samples are the opposite corners of the 4x2 texture, so both
  // coordinates grow from t00 to t31 and red and green must each rise.
  EXPECT_LT((t00 >> 16) & 0xFF, (t31 >> 16) & 0xFF);
  EXPECT_LT((t00 >> 8) & 0xFF, (t31 >> 8) & 0xFF);
  EXPECT_EQ(0u, t31 & 0xFF);
  EXPECT_EQ(0xFFu, t31 >> 24);

  // The cube's +X face points along x: red near 1.
  IDirect3DCubeTexture9* pCube = static_cast<IDirect3DCubeTexture9*>(pSky->m_pTexture);
  D3DLOCKED_RECT Rect;
  ASSERT_EQ(D3D_OK, pCube->LockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0, &Rect, nullptr, D3DLOCK_READONLY));
  // Index 1 is the second texel of the first row, so the pitch is not needed.
  DWORD tCube = reinterpret_cast<const DWORD*>(Rect.pBits)[1];
  pCube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0);
  // The bound 0xE0 is 224 of 255: a texel away from the face's centre does not point exactly along
  // x and cannot be expected to reach full red.
  EXPECT_GT((tCube >> 16) & 0xFF, 0xE0u);

  // Unknown resource types generate nothing and raise nothing.
  for (const char* pszName : {"Lower", "Cube", "Plain"}) {
    SCOPED_TRACE(pszName);
    // The parameter itself must still exist with the texture class; only its texture is missing.
    auto* p = FindAs<TextureFXParameter>(CMaterial, pszName);
    ASSERT_NE(nullptr, p);
    EXPECT_FALSE(p->m_bProcedural);
    EXPECT_EQ(nullptr, p->m_pTexture);
  }
  // The generated texture stays whatever the name says.
  EXPECT_FALSE(pRamp->LoadTexture());
  EXPECT_EQ(pRampTexture, pRamp->m_pTexture);

  // A second material of the same effect shares the generated textures.
  FXMaterial CSecond("n");
  CSecond.Load("engine_procedural.fx");
  // Equal pointers show that the second load found the existing texture and did not fill another
  // one.
  EXPECT_EQ(pRampTexture, FindAs<TextureFXParameter>(CSecond, "Ramp")->m_pTexture);
}

TEST_F(FXParameterTest, ProceduralTextureFailures) {
  FXMaterial CMaterial("m");
  // Missing dimensions make Load itself throw, unlike the function that does not compile below,
  // where Load returns normally.
  EXPECT_EQ("[vantor][fx][textureparameter]: No dimensions specified for scratch texture",
            testsupport::ThrownText([&] { CMaterial.Load("engine_nodims.fx"); }));

  // A texture function that does not compile is shown and leaves the texture ungenerated.
  FXMaterial CBad("b");
  CBad.Load("engine_badfunction.fx");
  auto* pRamp = FindAs<TextureFXParameter>(CBad, "Ramp");
  ASSERT_NE(nullptr, pRamp);
  EXPECT_FALSE(pRamp->m_bProcedural);
  std::vector<platform::testing::MessageBoxShown> CBoxes = platform::testing::MessageBoxes();
  // This has to be an ASSERT, because calling back() on an empty vector is undefined.
  ASSERT_FALSE(CBoxes.empty());
  EXPECT_NE(std::string::npos, CBoxes.back().text.find("undefinedThing"));
}

}  // namespace
