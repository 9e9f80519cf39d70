// FX materials: loading through the data pack with nested includes, engine semantics and
// their matrices, lights passed to effects, compiler messages, and the material record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Matrix.h"
#include "engine/fx/FXMaterial.h"
#include "engine/fx/VantorEffectStateManager.h"
#include "engine/scene/Light.h"
#include "framework/common/MVException.h"
#include "framework/io/MVMemoryStreams.h"
#include "tests/engine/fx/FxTestSupport.h"
#include "tests/support/CaptureStream.h"
#include "tests/support/ThrownText.h"

namespace {

using Morvek::Data::CMVArray;
using Morvek::Data::CMVString;
using vantor::Light;
using vantor::fx::FXMaterial;

std::string LoadFailure(FXMaterial& CMaterial, const char* pszFile) {
  return testsupport::ThrownText([&] { CMaterial.Load(pszFile); });
}

D3DXVECTOR4 VectorOf(ID3DXEffect* pEffect, const char* pszName) {
  D3DXVECTOR4 V = {-1, -1, -1, -1};
  pEffect->GetVector(pszName, &V);
  return V;
}

void ExpectVector(const D3DXVECTOR4& V, float x, float y, float z, float w) {
  EXPECT_EQ(x, V.x);
  EXPECT_EQ(y, V.y);
  EXPECT_EQ(z, V.z);
  EXPECT_EQ(w, V.w);
}

class FXMaterialTest : public fxtest::FxFixture {
 protected:
  void AddMembers(testsupport::RarStoredWriter& CWriter) override {
    CWriter.Add("fx\\engine_params.fx", fxtest::ReadFixture("engine_params.fx"));
    CWriter.Add("engine_broken.fx",
                "float Level = 1;\n"
                "float4 MainPS() : COLOR0\n"
                "{\n"
                "    float4 c = float4(1, 1, 1, 1);\n"
                "    float2 rg = c;\n"
                "    return float4(rg, 0, 1) * Levl;\n"
                "}\n"
                "technique T { pass P { PixelShader = compile ps_2_0 MainPS(); } }\n");
  }
};

TEST_F(FXMaterialTest, LoadCompilesWithIncludesAndBindsTheEngineSemantics) {
  FXMaterial CMaterial("m");
  EXPECT_EQ(1, CMaterial.m_iKind);
  CMaterial.Load("fx\\engine_params.fx");
  ASSERT_TRUE(CMaterial.IsLoaded());
  EXPECT_STREQ("engine_params.fx", CMaterial.GetFileName().c_str());
  ASSERT_EQ(2u, CMaterial.GetTechniques().Size());
  EXPECT_STREQ("Main", CMaterial.GetTechniques()[0].m_Desc.Name);
  EXPECT_EQ(1u, CMaterial.GetTechniques()[0].GetAnnotationCount());
  // The first pass's vertex shader reads positions and texture coordinates.
  EXPECT_NE(nullptr, CMaterial.m_pVertexDeclaration);
  EXPECT_FALSE(CMaterial.m_bNeedsTangents);
  // "worldViewProjection" in any case is bit 12; the ...Inverse spelling is not a semantic.
  EXPECT_EQ((1u << FXMaterial::WORLDVIEWPROJ) | (1u << FXMaterial::VIEW_I), CMaterial.m_dwBoundMatrices);
  EXPECT_NE(nullptr, CMaterial.m_hCameraPosition);
  EXPECT_NE(nullptr, CMaterial.m_hTime);
  EXPECT_EQ(vantor::GetEffectStateManager(), vantor::fx::FXMaterial::GetStateManager());
  // Both modifier-data parts answer with the FX material's tag.
  EXPECT_STREQ("class vantor::fx::FXMaterial",
               static_cast<vantor::Material&>(CMaterial).GetDataType()->GetName()->c_str());
  EXPECT_STREQ("class vantor::fx::FXMaterial",
               static_cast<Morvek::DemoSys::CMVModifierData<FXMaterial>&>(CMaterial).GetDataType()->GetName()->c_str());
  CMaterial.Unload();
  EXPECT_FALSE(CMaterial.IsLoaded());
  EXPECT_EQ(nullptr, CMaterial.GetEffect());
  EXPECT_EQ(0u, CMaterial.GetParameters().Size());
  EXPECT_EQ(0u, CMaterial.m_dwBoundMatrices);
}

// A broken effect's messages name the file as the load was given it (not "memory"), with the
// lines and columns of the file itself, all on one line of text: "; " between messages.
TEST_F(FXMaterialTest, CompilerMessagesNameTheFileOnOneLine) {
  FXMaterial CBroken("b");
  EXPECT_EQ("engine_broken.fx(5,12): warning X3206: implicit truncation of vector type; "
            "engine_broken.fx(6,31): error X3004: undeclared identifier 'Levl'",
            LoadFailure(CBroken, "engine_broken.fx"));
  EXPECT_FALSE(CBroken.IsLoaded());
}

TEST_F(FXMaterialTest, CompilerMessagesAndDirectionalLightsFailTheLoad) {
  FXMaterial CWarning("w");
  std::string CText = LoadFailure(CWarning, "engine_warning.fx");
  EXPECT_NE(std::string::npos, CText.find("warning X3206")) << CText;
  EXPECT_FALSE(CWarning.IsLoaded());
  EXPECT_EQ(nullptr, CWarning.GetEffect());

  FXMaterial CDirection("d");
  EXPECT_EQ("[vantor][fxmaterial](CheckSemantic()): Directional light not supported yet!",
            LoadFailure(CDirection, "engine_direction.fx"));
  // Thrown after the effect was made: what came before stays.
  EXPECT_TRUE(CDirection.IsLoaded());
  ASSERT_EQ(1u, CDirection.GetParameters().Size());
  EXPECT_STREQ("Before", CDirection.GetParameters()[0]->GetName());

  // An include the pack does not hold is the compiler's error.
  FXMaterial CNoInclude("i");
  CText = LoadFailure(CNoInclude, "engine_missing_include.fx");
  EXPECT_NE(std::string::npos, CText.find("absent.fxh")) << CText;
  EXPECT_FALSE(CNoInclude.IsLoaded());

  FXMaterial CMissing("x");
  EXPECT_EQ("[vantor][fxmaterial]: Could not create effect from file 'absent.fx'.", LoadFailure(CMissing, "absent.fx"));
}

// Positions by light index, the last light filling the remaining handles; colours only as far
// as there are lights; disabled lights are passed like any other.
TEST_F(FXMaterialTest, SetLightsPassesPositionsColoursEyeAndTime) {
  Light CL0("l0"), CL1("l1"), CL2("l2");
  Light* pLights[3] = {&CL0, &CL1, &CL2};
  for (int i = 0; i < 3; ++i) {
    pLights[i]->Position = D3DVECTOR{float(i + 1), float(10 * (i + 1)), 0.5f};
    pLights[i]->Diffuse = D3DCOLORVALUE{0.1f * (i + 1), 0.2f, 0.3f, 1.0f};
  }
  CL1.m_bEnabled = false;

  struct Row { int lights; float p0, p1, p2; float c0, c1; };
  // Handles no light reaches keep the effect defaults (position 2: 7, colours: 9).
  const Row kRows[] = {
      {0, 0, 0, 7, 9, 9},
      {1, 1, 1, 1, 0.1f, 9},
      {2, 1, 2, 2, 0.1f, 0.2f},
      {3, 1, 2, 3, 0.1f, 0.2f},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.lights);
    FXMaterial CMaterial("m");
    CMaterial.Load("engine_lights.fx");
    ASSERT_EQ(3u, CMaterial.m_CPositionHandles.Size());
    ASSERT_EQ(2u, CMaterial.m_CLightColorHandles.Size());
    CMVArray<Light*> CLights;
    for (int i = 0; i < r.lights; ++i) CLights.push_back(pLights[i]);
    vantor::Vector CEye(4, 5, 6);
    CMaterial.SetLights(&CLights, &CEye, 2.5f);
    ID3DXEffect* pEffect = CMaterial.GetEffect();
    EXPECT_EQ(r.p0, VectorOf(pEffect, "LightPos0").x);
    EXPECT_EQ(r.p1, VectorOf(pEffect, "LightPos1").x);
    EXPECT_EQ(r.p2, VectorOf(pEffect, "LightPos2").x);
    if (r.lights) ExpectVector(VectorOf(pEffect, "LightPos0"), 1, 10, 0.5f, 1);
    EXPECT_FLOAT_EQ(r.c0, VectorOf(pEffect, "LightColor0").x);
    EXPECT_FLOAT_EQ(r.c1, VectorOf(pEffect, "LightColor1").x);
  }

  FXMaterial CParams("p");
  CParams.Load("engine_params.fx");
  vantor::Vector CEye(4, 5, 6);
  CParams.SetLights(nullptr, &CEye, 2.5f);
  ExpectVector(VectorOf(CParams.GetEffect(), "Eye"), 4, 5, 6, 1);
  float fTime = 0;
  CParams.GetEffect()->GetFloat("Clock", &fTime);
  EXPECT_EQ(2.5f, fTime);
}

TEST_F(FXMaterialTest, SetMatricesWritesEveryBoundSemantic) {
  FXMaterial CMaterial("m");
  CMaterial.Load("engine_lights.fx");
  EXPECT_EQ(0x7FFFu, CMaterial.m_dwBoundMatrices);
  D3DXMATRIX W(vantor::IdentityMatrix), V(vantor::IdentityMatrix), P(vantor::IdentityMatrix);
  W._41 = 1;  // translation x
  W._11 = 2;  // scale x
  V._42 = 3;
  P._33 = 0.5f;
  CMaterial.SetMatrices(&W, &V, &P);

  D3DXMATRIX WV, WVP;
  vantor::MatrixMultiply(W, V, WV);
  vantor::MatrixMultiply(WV, P, WVP);
  auto Inverse = [](const D3DXMATRIX& M) {
    D3DXMATRIX Out;
    D3DXMatrixInverse(&Out, nullptr, &M);
    return Out;
  };
  auto Transposed = [](D3DXMATRIX M) {
    vantor::MatrixTranspose(M);
    return M;
  };
  const D3DXMATRIX kExpected[FXMaterial::MATRIX_SEMANTICS] = {
      W, Inverse(W), Transposed(Inverse(W)), V, Inverse(V), Transposed(Inverse(V)), P, Inverse(P),
      Transposed(Inverse(P)), WV, Inverse(WV), Transposed(Inverse(WV)), WVP, Inverse(WVP), Transposed(Inverse(WVP)),
  };
  for (int i = 0; i < FXMaterial::MATRIX_SEMANTICS; ++i) {
    SCOPED_TRACE(i);
    D3DXMATRIX M;
    ASSERT_EQ(D3D_OK, CMaterial.GetEffect()->GetMatrix(("M" + std::to_string(i)).c_str(), &M));
    EXPECT_EQ(0, std::memcmp(&kExpected[i], &M, sizeof(D3DMATRIX)));
  }
}

TEST_F(FXMaterialTest, RecordRoundTripsValuesByPosition) {
  FXMaterial CSource("wood");
  CSource.Load("fx\\engine_params.fx");
  for (auto& CParameter : CSource.GetParameters()) {
    std::string CName = CParameter->GetName();
    if (CName == "Count") CParameter->m_pValue->FromString("42");
    if (CName == "Tint") CParameter->m_pValue->FromString("0.25 0.5 0.75");
  }
  CCaptureStream CStream;
  CSource.Serialize(&CStream, nullptr);
  const std::string& CBytes = CStream.m_CBytes;
  // Name, bare file name, the count, then Enabled's entry: size 4 and the value 1.
  std::string CHead = std::string("\x04\0\0\0wood\x10\0\0\0engine_params.fx\x0a\0\x04\0\0\0\x01\0\0\0", 38);
  EXPECT_EQ(CHead, CBytes.substr(0, CHead.size()));

  auto Read = [](const std::string& CData) {
    char* pCopy = static_cast<char*>(std::malloc(CData.size()));
    std::memcpy(pCopy, CData.data(), CData.size());
    return new Morvek::IO::CMVIMStream<char>(pCopy, static_cast<int>(CData.size()));
  };
  FXMaterial CRead("");
  std::unique_ptr<Morvek::IO::CMVIMStream<char>> CIn(Read(CBytes));
  CRead.Deserialize(CIn.get(), nullptr);
  EXPECT_STREQ("wood", CRead.GetName()->c_str());
  EXPECT_STREQ("engine_params.fx", CRead.GetFileName().c_str());
  ASSERT_EQ(CSource.GetParameters().Size(), CRead.GetParameters().Size());
  for (unsigned int i = 0; i < CRead.GetParameters().Size(); ++i) {
    SCOPED_TRACE(CRead.GetParameters()[i]->GetName());
    EXPECT_STREQ(CSource.GetParameters()[i]->m_pValue->ToString(), CRead.GetParameters()[i]->m_pValue->ToString());
  }

  // A loaded material refuses a record before reading anything.
  std::unique_ptr<Morvek::IO::CMVIMStream<char>> CAgain(Read(CBytes));
  EXPECT_THROW(CRead.Deserialize(CAgain.get(), nullptr), Morvek::Data::Exceptions::CMVException);
  EXPECT_EQ(0, CAgain->GetPosition());

  // A record cut after the third entry leaves the rest at the effect defaults.
  FXMaterial CShort("");
  std::unique_ptr<Morvek::IO::CMVIMStream<char>> CCut(Read(CBytes.substr(0, CHead.size() + 16)));
  CShort.Deserialize(CCut.get(), nullptr);
  for (auto& CParameter : CShort.GetParameters()) {
    std::string CName = CParameter->GetName();
    if (CName == "Count") {
      EXPECT_STREQ("42", CParameter->m_pValue->ToString());
    }
    if (CName == "Tint") {
      EXPECT_STREQ("1. 0.5 0.", CParameter->m_pValue->ToString());
    }
  }

  // Oversized strings and entries are refused.
  FXMaterial CBig("");
  std::unique_ptr<Morvek::IO::CMVIMStream<char>> CLong(Read(std::string("\x00\x04\0\0", 4) + std::string(1024, 'a')));
  EXPECT_EQ("Encountered too long string during read of fxfile material",
            testsupport::ThrownText([&] { CBig.Deserialize(CLong.get(), nullptr); }));
  std::string CHuge = CHead.substr(0, CHead.size() - 8) + std::string("\x01\x04\0\0", 4) + std::string(1025, 0);
  FXMaterial CEntry("");
  std::unique_ptr<Morvek::IO::CMVIMStream<char>> CHugeIn(Read(CHuge));
  EXPECT_EQ("Error while deserializing fx material 'wood', parameter 'Enabled': parameter size is too big!",
            testsupport::ThrownText([&] { CEntry.Deserialize(CHugeIn.get(), nullptr); }));
}

// Entries are read by the stored count: a record written when the effect had fewer or more
// parameters than it has now leaves the stream just after its last entry, so what follows in
// the file is read as it should be, and one line tells of the difference.
TEST_F(FXMaterialTest, RecordEntriesFollowTheStoredCount) {
  FXMaterial CSource("wood");
  CSource.Load("fx\\engine_params.fx");
  for (auto& CParameter : CSource.GetParameters()) {
    if (std::string(CParameter->GetName()) == "Enabled") CParameter->m_pValue->FromString("false");
    if (std::string(CParameter->GetName()) == "Count") CParameter->m_pValue->FromString("42");
  }
  CCaptureStream CStream;
  CSource.Serialize(&CStream, nullptr);
  const std::string& CBytes = CStream.m_CBytes;
  const size_t uCountAt = 4 + 4 + 4 + 16;  // after "wood" and "engine_params.fx"
  std::vector<std::string> CEntries;       // each with its size word
  for (size_t uPos = uCountAt + 2; uPos + 4 <= CBytes.size();) {
    const size_t uSize = static_cast<unsigned char>(CBytes[uPos]) | (static_cast<unsigned char>(CBytes[uPos + 1]) << 8);
    CEntries.push_back(CBytes.substr(uPos, 4 + uSize));
    uPos += 4 + uSize;
  }
  const unsigned int uPresent = CSource.GetParameters().Size();
  ASSERT_EQ(uPresent, CEntries.size());
  const std::string CEntry(std::string("\x04\0\0\0\x07\0\0\0", 8));  // an entry the effect no longer has
  const std::string CTail = "next record";

  struct Case {
    unsigned int uStored;
    bool bLogged;
  };
  for (const Case& c : {Case{2, true}, Case{uPresent, false}, Case{uPresent + 2, true}}) {
    SCOPED_TRACE(c.uStored);
    std::string CRecord = CBytes.substr(0, uCountAt) + std::string(1, static_cast<char>(c.uStored)) + std::string(1, '\0');
    for (unsigned int i = 0; i < c.uStored; ++i) CRecord += i < uPresent ? CEntries[i] : CEntry;
    CRecord += CTail;
    char* pCopy = static_cast<char*>(std::malloc(CRecord.size()));
    std::memcpy(pCopy, CRecord.data(), CRecord.size());
    Morvek::IO::CMVIMStream<char> CIn(pCopy, static_cast<int>(CRecord.size()));
    coretest::ErrorLog().clear();
    FXMaterial CRead("");
    CRead.Deserialize(&CIn, nullptr);
    EXPECT_EQ(static_cast<int>(CRecord.size() - CTail.size()), CIn.GetPosition());
    // Enabled and Count are the first two entries: read in every case.
    for (auto& CParameter : CRead.GetParameters()) {
      const std::string CName = CParameter->GetName();
      if (CName == "Enabled") {
        EXPECT_STREQ("0", CParameter->m_pValue->ToString());
      }
      if (CName == "Count") {
        EXPECT_STREQ("42", CParameter->m_pValue->ToString());
      }
    }
    const std::string CLine = "[vantor][fxmaterial]: Material 'wood' was stored with " + std::to_string(c.uStored) +
                              " parameters, its effect 'engine_params.fx' has " + std::to_string(uPresent) +
                              "; the first " + std::to_string(std::min(c.uStored, uPresent)) + " are used.\r\n";
    EXPECT_EQ(c.bLogged ? CLine : std::string(), coretest::ErrorLog());
  }
}

}  // namespace
