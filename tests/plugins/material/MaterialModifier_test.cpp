// The "Scene Part\Material" and "Texture" modifiers, created through the built-in factory and
// driven as a script does (parameters set as text with their callbacks, connections through
// SetInput) against materials of a scene loaded from an in-memory data pack.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/Material.h"
#include "engine/core/MaterialManager.h"
#include "engine/core/Texture.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/SubMeshInstance.h"
#include "framework/common/MVException.h"
#include "plugins/PluginFactory.h"
#include "plugins/material/MaterialModifier.h"
#include "plugins/material/TextureModifier.h"
#include "plugins/scene/SceneModifier.h"
#include "tests/engine/effects/EffectsTestSupport.h"
#include "tests/engine/scene/SceneFileTestSupport.h"
#include "tests/support/BuiltInEntity.h"
#include "tests/support/ThrownText.h"

namespace {

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;

const char kN[] = "VanTorNormalizationCuBemap";

template <class T>
using CEntity = testsupport::CBuiltInEntity<T>;

using testsupport::SetParam;
using testsupport::GetParam;
using testsupport::ParamObject;

vantor::ShaderStage* Stage(const char* pszShader, std::initializer_list<const char*> CLayers) {
  vantor::ShaderStage* pStage = new vantor::ShaderStage();
  if (pszShader) pStage->SetVertexShader(pszShader);
  int i = 0;
  for (const char* pszLayer : CLayers) pStage->SetTexture(i++, pszLayer);
  return pStage;
}

std::string Shader(vantor::Material* pMaterial, int iSlot) {
  return pMaterial->GetStage(iSlot)->GetVertexShaderName()->c_str();
}
std::string Layer(vantor::Material* pMaterial, int iSlot, int iLayer) {
  return pMaterial->GetStage(iSlot)->GetTextureName(iLayer).c_str();
}
// Which of the slots 0..6 hold a stage, as "0123456" with '-' for empty ones.
std::string Slots(vantor::Material* pMaterial) {
  std::string C;
  for (int i = 0; i < 7; ++i) C += pMaterial->GetStage(i) ? static_cast<char>('0' + i) : '-';
  return C;
}

class MaterialModifierTest : public scenetest::SceneFixture {
 protected:
  void SetUp() override {
    scenetest::SceneFixture::SetUp();
    std::unique_ptr<vantor::Scene> CScene(scenetest::MakeScene());
    UsePack({{"scene.vtr", scenetest::SceneFileBytes(CScene.get())},
             {"d.bmp", enginetest::Bmp24(2, 2, 0xFF0000)},
             {"e.bmp", enginetest::Bmp24(2, 2, 0x00FF00)},
             {"b.bmp", enginetest::Bmp24(2, 2, 0x8080FF)}});
  }
  std::unique_ptr<vantor::Material> Loose(const char* pszName) {
    return std::unique_ptr<vantor::Material>(new vantor::Material(CMVString(pszName)));
  }
};

TEST_F(MaterialModifierTest, OffersItsInputsOutputsAndParameters) {
  CEntity<CMaterialModifier> C("Scene Part\\Material");
  ASSERT_NE(nullptr, C.p);
  EXPECT_STREQ("Scene Part\\Material", C->GetTypeName()->c_str());
  ASSERT_EQ(2u, C->GetNumInputs());
  ASSERT_EQ(4u, C->GetNumOutputs());
  const int kKinds[] = {1, 2, 3, 6};
  for (unsigned int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    TextureModifierData* pData = dynamic_cast<TextureModifierData*>(C->GetOutput(i));
    ASSERT_NE(nullptr, pData);
    EXPECT_EQ(kKinds[i], pData->GetKind());
    EXPECT_EQ(static_cast<Morvek::DemoSys::IEntity*>(C.p), pData->GetProducer());
    EXPECT_STREQ("class TextureModifierData", pData->GetDataType()->GetName()->c_str());
  }
  EXPECT_STREQ("Cubemap files (*.dds)|*.dds", ParamObject<Morvek::Data::IObject>(C.p, "Reflectionmap").GetRange());
  EXPECT_EQ("Src Alpha", GetParam(C.p, "Source blend mode"));
  // Nothing to edit yet: every callback is a no-op.
  for (const char* pszName : {"Diffuse Enabled", "Bump Enabled", "Reflection Enabled", "Specular Enable"}) {
    SCOPED_TRACE(pszName);
    SetParam(C.p, pszName, "true");
  }
  SetParam(C.p, "Bump Scale", "2.0");
  SetParam(C.p, "Diffusemap", "d.bmp");
  EXPECT_FALSE(vantor::TextureManager::GetInstance()->IsRegistered(CMVString("d.bmp")));
  const int iTime = 500;
  EXPECT_TRUE(C->Execute(&iTime));
}

// The mode read back from the stages of a connected material, and what the rebuild makes of it.
TEST_F(MaterialModifierTest, ConnectingReadsTheModeBackFromTheStages) {
  struct Row {
    const char* pszCase;
    int iSlot;
    const char* pszShader;
    std::initializer_list<const char*> CLayers;
    const char* pszEnabled;  // D, B, R as "DBR" with '-'
    const char* pszDm;
    const char* pszBm;
    const char* pszRm;
    const char* pszSlots;
    const char* pszMainShader;
  };
  const Row kRows[] = {
      {"diffuse only: no ambient stage", 1, nullptr, {"d.bmp"}, "D--", "d.bmp", "", "", "-1-----", ""},
      {"fake bump env diffuse", 2, "fake_bump_env_diffuse.vsh", {"r.dds", "b.bmp", kN, "d.bmp"}, "DBR", "d.bmp",
       "b.bmp", "r.dds", "0-2----", "fake_bump_env_diffuse.vsh"},
      {"bump diffuse", 2, "bump_diffuse.vsh", {"d.bmp", "b.bmp", kN, ""}, "DB-", "d.bmp", "b.bmp", "", "0-2----",
       "bump_diffuse.vsh"},
      {"bump env", 2, "bump_env.vsh", {"b.bmp", kN, kN, "r.dds"}, "-BR", "", "b.bmp", "r.dds", "0-2----",
       "bump_env.vsh"},
      // The diffuse reflection pass has no s1: its shader alone marks the mode as D + R, and
      // the maps read back from its layers (Dm 0, Rm 1).
      {"envmap diffuse without s1", 3, "envmap_diffuse.vsh", {"d.bmp", "r.dds"}, "D-R", "d.bmp", "", "r.dds",
       "0--3---", "envmap_diffuse.vsh"},
      {"plain envmap", 3, "envmap.vsh", {"r.dds"}, "--R", "", "", "r.dds", "0--3---", "envmap.vsh"},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.pszCase);
    std::unique_ptr<vantor::Material> CMaterial = Loose("m");
    CMaterial->SetStage(r.iSlot, Stage(r.pszShader, r.CLayers));
    CEntity<CMaterialModifier> C("Scene Part\\Material");
    C->SetInput(0, CMaterial.get());
    const std::string CEnabled = std::string(GetParam(C.p, "Diffuse Enabled") == "true" ? "D" : "-") +
                                 (GetParam(C.p, "Bump Enabled") == "true" ? "B" : "-") +
                                 (GetParam(C.p, "Reflection Enabled") == "true" ? "R" : "-");
    EXPECT_EQ(r.pszEnabled, CEnabled);
    EXPECT_EQ(r.pszDm, GetParam(C.p, "Diffusemap"));
    EXPECT_EQ(r.pszBm, GetParam(C.p, "Bumpmap"));
    EXPECT_EQ(r.pszRm, GetParam(C.p, "Reflectionmap"));
    EXPECT_EQ(r.pszSlots, Slots(CMaterial.get()));
    if (*r.pszSlots == '0') {
      EXPECT_EQ("ambient.vsh", Shader(CMaterial.get(), 0));
    }
    if (*r.pszMainShader) {
      EXPECT_EQ(r.pszMainShader, Shader(CMaterial.get(), r.iSlot));
    }
    EXPECT_STREQ("m", GetParam(C.p, "Name").c_str());
    // The texture data carry the map names.
    EXPECT_STREQ(r.pszDm, static_cast<TextureModifierData*>(C->GetOutput(0))->GetTextureName().c_str());
    EXPECT_STREQ(r.pszRm, static_cast<TextureModifierData*>(C->GetOutput(2))->GetTextureName().c_str());
    ASSERT_EQ(5u, C->GetNumOutputs());
    EXPECT_EQ(static_cast<Morvek::DemoSys::IModifierData*>(CMaterial.get()), C->GetOutput(4));
    C->SetInput(0, CMaterial.get());
    EXPECT_EQ(6u, C->GetNumOutputs());
  }
}

TEST_F(MaterialModifierTest, EnabledParametersSwitchTheLightingMode) {
  std::unique_ptr<vantor::Material> CMaterial = Loose("m");
  CMaterial->SetStage(2, Stage("fake_bump_env_diffuse.vsh", {"r.dds", "b.bmp", kN, "d.bmp"}));
  CMaterial->SetStage(3, Stage("envmap.vsh", {"r.dds"}));
  CEntity<CMaterialModifier> C("Scene Part\\Material");
  C->SetInput(0, CMaterial.get());
  vantor::Material* m = CMaterial.get();
  EXPECT_EQ("0-23---", Slots(m));

  // D + B: the reflection stage goes, the bump stage turns into the diffuse bump pass.
  SetParam(C.p, "Reflection Enabled", "false");
  EXPECT_EQ("0-2----", Slots(m));
  EXPECT_EQ("bump_diffuse.vsh", Shader(m, 2));
  EXPECT_EQ("", Layer(m, 2, 3));
  SetParam(C.p, "Specular Enable", "true");
  EXPECT_EQ("bump_diffuse_specular.vsh", Shader(m, 2));
  EXPECT_EQ(kN, Layer(m, 2, 3));
  EXPECT_EQ("0-2----", Slots(m));  // D + B leaves the specular stage alone

  // D + B + R with specular: a new specular stage with the bump layers.
  SetParam(C.p, "Reflection Enabled", "true");
  EXPECT_EQ("0-2-4--", Slots(m));
  EXPECT_EQ("bump_specular.vsh", Shader(m, 4));
  EXPECT_EQ("b.bmp", Layer(m, 4, 0));
  EXPECT_EQ(kN, Layer(m, 4, 2));
  SetParam(C.p, "Specular Enable", "false");
  EXPECT_EQ("0-2----", Slots(m));

  // D: the bump stage goes, a new diffuse stage with Dm, and no ambient stage, every time.
  SetParam(C.p, "Bump Enabled", "false");
  SetParam(C.p, "Reflection Enabled", "false");
  EXPECT_EQ("-1-----", Slots(m));
  EXPECT_EQ(GetParam(C.p, "Diffusemap"), Layer(m, 1, 0));
  m->SetStage(0, Stage("ambient.vsh", {}));
  SetParam(C.p, "Specular Enable", "true");
  EXPECT_EQ("-1--4--", Slots(m));
  EXPECT_EQ("specular.vsh", Shader(m, 4));

  // R: the diffuse stage goes, a reflection stage with Rm and the ambient stage come.
  SetParam(C.p, "Diffuse Enabled", "false");
  SetParam(C.p, "Reflection Enabled", "true");
  EXPECT_EQ("0--34--", Slots(m));
  EXPECT_EQ("envmap.vsh", Shader(m, 3));
  EXPECT_EQ("r.dds", Layer(m, 3, 0));

  // None: only a diffuse stage would go; the reflection stage stays.
  SetParam(C.p, "Reflection Enabled", "false");
  EXPECT_EQ("0--34--", Slots(m));
}

// A main stage the mode builds afresh: its slot, shader and layers per mode, without and
// with specular. The flags go on in the order D, R, B, so that the last one makes the stage.
TEST_F(MaterialModifierTest, EachModeBuildsItsMainStage) {
  struct Row {
    const char* pszEnabled;  // D, B, R as "DBR" with '-'
    int iSlot;
    const char* pszShader;
    const char* pszSpecularShader;
    const char* pszLayers;          // the layer names joined by '|', N the normalization cube
    const char* pszSpecularLayers;  // the same with specular on
  };
  const Row kRows[] = {
      {"D--", 1, "", "", "d.bmp", "d.bmp"},
      {"DB-", 2, "bump_diffuse.vsh", "bump_diffuse_specular.vsh", "d.bmp|b.bmp|N|", "d.bmp|b.bmp|N|N"},
      {"D-R", 3, "envmap_diffuse.vsh", "envmap_diffuse.vsh", "d.bmp|r.dds", "d.bmp|r.dds"},
      {"DBR", 2, "fake_bump_env_diffuse.vsh", "fake_bump_env_diffuse.vsh", "r.dds|b.bmp|N|d.bmp", "r.dds|b.bmp|N|d.bmp"},
      {"-B-", 2, "bump.vsh", "bump_specular.vsh", "b.bmp|N", "b.bmp|N"},
      {"--R", 3, "envmap.vsh", "envmap.vsh", "r.dds", "r.dds"},
      {"-BR", 2, "bump_env.vsh", "bump_env.vsh", "b.bmp|N|N|r.dds", "b.bmp|N|N|r.dds"},
  };
  for (const Row& r : kRows)
    for (bool bSpecular : {false, true}) {
      SCOPED_TRACE(std::string(r.pszEnabled) + (bSpecular ? " specular" : ""));
      std::unique_ptr<vantor::Material> CMaterial = Loose("m");
      CEntity<CMaterialModifier> C("Scene Part\\Material");
      C->SetInput(0, CMaterial.get());
      // Disabled maps are not loaded, so the reflection map need not exist.
      SetParam(C.p, "Diffusemap", "d.bmp");
      SetParam(C.p, "Bumpmap", "b.bmp");
      SetParam(C.p, "Reflectionmap", "r.dds");
      SetParam(C.p, "Specular Enable", bSpecular ? "true" : "false");
      if (r.pszEnabled[0] == 'D') SetParam(C.p, "Diffuse Enabled", "true");
      if (r.pszEnabled[2] == 'R') SetParam(C.p, "Reflection Enabled", "true");
      if (r.pszEnabled[1] == 'B') SetParam(C.p, "Bump Enabled", "true");
      vantor::ShaderStage* pMain = CMaterial->GetStage(r.iSlot);
      ASSERT_NE(nullptr, pMain);
      EXPECT_EQ(bSpecular ? r.pszSpecularShader : r.pszShader, Shader(CMaterial.get(), r.iSlot));
      std::string CLayers;
      for (int i = 0; i < pMain->m_iLayerCount; ++i) {
        const std::string CName = pMain->GetTextureName(i).c_str();
        CLayers += (i ? "|" : "") + (CName == kN ? std::string("N") : CName);
      }
      EXPECT_EQ(bSpecular ? r.pszSpecularLayers : r.pszLayers, CLayers);
    }
}

TEST_F(MaterialModifierTest, ColoursBlendingAndSpecialValuesReachTheMaterial) {
  std::unique_ptr<vantor::Material> CMaterial = Loose("m");
  CMaterial->SetStage(3, Stage("envmap.vsh", {"r.dds"}));
  CMaterial->GetStage(3)->SetMixAmount(0.25f);
  CMaterial->SetBumpScale(1.5f);
  CEntity<CMaterialModifier> C("Scene Part\\Material");
  C->SetInput(0, CMaterial.get());
  EXPECT_EQ("1.5", GetParam(C.p, "Bump Scale").substr(0, 3));
  EXPECT_FLOAT_EQ(0.25f, std::stof(GetParam(C.p, "Reflection-Diffuse-Mix-Amount")));

  SetParam(C.p, "Diffuse Color", "4278190335");  // 0xFF0000FF
  EXPECT_FLOAT_EQ(1.0f, CMaterial->m_CDiffuse.b);
  EXPECT_FLOAT_EQ(0.0f, CMaterial->m_CDiffuse.r);
  EXPECT_FLOAT_EQ(1.0f, CMaterial->m_D3DMaterial.Diffuse.b);
  SetParam(C.p, "Emissive Color", "4294901760");  // 0xFFFF0000
  EXPECT_FLOAT_EQ(1.0f, CMaterial->m_D3DMaterial.Emissive.r);

  SetParam(C.p, "Source blend mode", "One");
  SetParam(C.p, "Dest blend mode", "Zero");
  SetParam(C.p, "Blend operation", "Maximum");
  EXPECT_EQ(D3DBLEND_ONE, CMaterial->m_SrcBlend);
  EXPECT_EQ(D3DBLEND_ZERO, CMaterial->m_DestBlend);
  EXPECT_EQ(D3DBLENDOP_MAX, CMaterial->m_BlendOp);

  SetParam(C.p, "Reflection-Diffuse-Mix-Amount", "0.75");
  SetParam(C.p, "Bump Scale", "3.0");
  EXPECT_FLOAT_EQ(0.75f, CMaterial->GetStage(3)->GetMixAmount());
  EXPECT_FLOAT_EQ(3.0f, CMaterial->GetBumpScale());
}

TEST_F(MaterialModifierTest, TextureModifierRenamesARoleOfTheMaterial) {
  std::unique_ptr<vantor::Material> CMaterial = Loose("m");
  CMaterial->SetStage(2, Stage("bump_diffuse.vsh", {"d.bmp", "b.bmp", kN, ""}));
  CEntity<CMaterialModifier> C("Scene Part\\Material");
  C->SetInput(0, CMaterial.get());
  CEntity<CTextureModifier> T("Texture");
  ASSERT_NE(nullptr, T.p);
  EXPECT_STREQ("Texture", T->GetTypeName()->c_str());
  EXPECT_EQ(0u, T->GetNumOutputs());
  EXPECT_EQ("None", GetParam(T.p, "Type"));
  EXPECT_EQ("<none>", GetParam(T.p, "Currently loaded"));
  EXPECT_EQ("Anisotropic", GetParam(T.p, "Minifying Filter"));

  T->SetInput(0, C->GetOutput(1));
  EXPECT_EQ("Bump Texture", GetParam(T.p, "Type"));
  EXPECT_EQ("b.bmp", GetParam(T.p, "Currently loaded"));
  // No texture of that name is registered yet: the filters have nothing to set.
  SetParam(T.p, "Minifying Filter", "Point");

  SetParam(T.p, "Name", "e.bmp");
  EXPECT_EQ("e.bmp", GetParam(C.p, "Bumpmap"));
  EXPECT_EQ("e.bmp", Layer(CMaterial.get(), 2, 1));
  EXPECT_EQ("bump_diffuse.vsh", Shader(CMaterial.get(), 2));
  EXPECT_EQ("e.bmp", GetParam(T.p, "Currently loaded"));
  vantor::TextureManager* pTextures = vantor::TextureManager::GetInstance();
  ASSERT_TRUE(pTextures->IsRegistered(CMVString("e.bmp")));
  vantor::ITexture* pTexture = dynamic_cast<vantor::ITexture*>(pTextures->Get(CMVString("e.bmp")));
  ASSERT_NE(nullptr, pTexture);
  EXPECT_NE(nullptr, pTexture->GetTexture());
  EXPECT_EQ(pTexture, CMaterial->GetStage(2)->m_pTextures[1]);
  // The diffuse map was loaded along with it (the maps of the mode).
  EXPECT_TRUE(pTextures->IsRegistered(CMVString("d.bmp")));

  SetParam(T.p, "Magnifying Filter", "Point");
  SetParam(T.p, "Mipmap Filter", "Disable");
  EXPECT_EQ(D3DTEXF_POINT, pTexture->m_MinFilter);
  EXPECT_EQ(D3DTEXF_POINT, pTexture->m_MagFilter);
  EXPECT_EQ(D3DTEXF_NONE, pTexture->m_MipFilter);

  SetParam(T.p, "HACK HACK", "d.bmp");
  EXPECT_EQ("d.bmp", GetParam(C.p, "Bumpmap"));

  // A picture that is not in the pack fails the command.
  EXPECT_ANY_THROW(SetParam(T.p, "Name", "absent.bmp"));

  T->SetInput(0, nullptr);
  EXPECT_EQ("None", GetParam(T.p, "Type"));
  EXPECT_EQ("<none>", GetParam(T.p, "Currently loaded"));
  SetParam(T.p, "Name", "e.bmp");
  EXPECT_EQ("d.bmp", GetParam(C.p, "Bumpmap"));
}

// A map that cannot be loaded fails the command; the map parameter, its texture data and the
// stage keep naming the texture in use.
TEST_F(MaterialModifierTest, AMapThatCannotBeLoadedLeavesTheMapInUse) {
  struct Row {
    const char* pszCase;
    int iSlot;
    const char* pszShader;
    std::initializer_list<const char*> CLayers;
    const char* pszMap;
    int iLayer;
    unsigned int uData;  // output index of the role's texture data
    const char* pszInUse;
  };
  const Row kRows[] = {
      {"diffuse", 1, nullptr, {"d.bmp"}, "Diffusemap", 0, 0, "d.bmp"},
      {"bump of diffuse + bump", 2, "bump_diffuse.vsh", {"d.bmp", "b.bmp", kN, ""}, "Bumpmap", 1, 1, "b.bmp"},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.pszCase);
    std::unique_ptr<vantor::Material> CMaterial = Loose("m");
    CMaterial->SetStage(r.iSlot, Stage(r.pszShader, r.CLayers));
    CEntity<CMaterialModifier> C("Scene Part\\Material");
    C->SetInput(0, CMaterial.get());
    EXPECT_THROW(SetParam(C.p, r.pszMap, "absent.bmp"), CMVException);
    EXPECT_EQ(r.pszInUse, GetParam(C.p, r.pszMap));
    EXPECT_EQ(r.pszInUse, Layer(CMaterial.get(), r.iSlot, r.iLayer));
    EXPECT_STREQ(r.pszInUse, static_cast<TextureModifierData*>(C->GetOutput(r.uData))->GetTextureName().c_str());
  }
}

TEST_F(MaterialModifierTest, ReplacementMaterialSwapsInTheScene) {
  CEntity<CSceneModifier> S("Scene");
  SetParam(S.p, "FileName", "scene.vtr");
  vantor::Scene* pScene = S->GetScene();
  ASSERT_NE(nullptr, pScene);
  vantor::Material* pA = static_cast<vantor::Material*>(pScene->GetMaterialManager()->Get(CMVString("A")));
  vantor::Material* pB = static_cast<vantor::Material*>(pScene->GetMaterialManager()->Get(CMVString("b")));
  ASSERT_NE(nullptr, pA);
  ASSERT_NE(nullptr, pB);

  CEntity<CMaterialModifier> C("Scene Part\\Material");
  EXPECT_EQ("Cannot override material on slot 0 as there is no connection on slot 0",
            testsupport::ThrownText([&] { C->SetInput(1, pB); }));
  std::unique_ptr<vantor::Material> CLoose = Loose("loose");
  CLoose->SetStage(1, Stage(nullptr, {"d.bmp"}));
  C->SetInput(0, CLoose.get());
  EXPECT_EQ("The material to be replaced does not seem to belong to any scene.",
            testsupport::ThrownText([&] { C->SetInput(1, pB); }));

  CEntity<CMaterialModifier> M("Scene Part\\Material");
  pA->GetStage(1)->SetTexture(0, CMVString("d.bmp"));
  M->SetInput(0, pA);
  vantor::SubMeshInstance* pBox = pScene->GetMeshInstance(0)->m_SubMeshInstances[0];
  ASSERT_EQ(pA, pBox->GetMaterial());
  M->SetInput(1, pB);
  EXPECT_EQ(pB, pBox->GetMaterial());
}

TEST_F(MaterialModifierTest, RefusesMissingLayersAndUnknownTextureKinds) {
  // A diffuse stage without layers has no map to read back.
  std::unique_ptr<vantor::Material> CMaterial = Loose("m");
  CMaterial->SetStage(1, new vantor::ShaderStage());
  CEntity<CMaterialModifier> C("Scene Part\\Material");
  EXPECT_EQ("[vantor][ShaderStage]: Layer to high or to low!",
            testsupport::ThrownText([&] { C->SetInput(0, CMaterial.get()); }));

  TextureModifierData CData(nullptr);
  CData.SetKind(5);
  CData.SetTextureName(CMVString("x.bmp"));
  CEntity<CTextureModifier> T("Texture");
  EXPECT_EQ("Unknown texture type in texture modifier.", testsupport::ThrownText([&] { T->SetInput(0, &CData); }));
  EXPECT_EQ("x.bmp", GetParam(T.p, "Currently loaded"));
}

}  // namespace
