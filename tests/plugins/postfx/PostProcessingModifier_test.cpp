// The convolution blur, glare, post-processing, ps 2.0 blur and mixer modifiers, made through
// the built-in factory and driven through their parameters as a script would: defaults
// reaching the engine, the "FX Parameters" built from an effect file, texture parameters,
// load failures, the glare's refused input and the mixer's producers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demosys/MVComplex.h"
#include "demosys/MVParam.h"
#include "engine/core/Material.h"
#include "engine/effects/HWBlur.h"
#include "engine/effects/Mixer.h"
#include "engine/fx/FXMaterial.h"
#include "plugins/PluginFactory.h"
#include "plugins/base/RenderTextureModifier.h"
#include "plugins/postfx/FXMatHostingModifier.h"
#include "plugins/postfx/HWBlurModifier.h"
#include "plugins/postfx/PostProcessingModifier.h"
#include "tests/engine/effects/PostFxTestSupport.h"

namespace {

namespace pt = platform::testing;
using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::IEntity;

// Owns the entities a test makes. Make records each one in m_CEntities and TearDown releases them,
// so a test must not release such an entity itself without first taking it off the list.
class PostFxModifierTest : public postfxtest::PostFxFixture {
 protected:
  void TearDown() override {
    // Entities are released in the order they were made, and before the base fixture's TearDown,
    // so they end while what that fixture set up still stands.
    for (IEntity* pEntity : m_CEntities) pEntity->Release();
    m_CEntities.clear();
    PostFxFixture::TearDown();
  }
  template <class T>
  T* Make(const char* pszType) {
    Morvek::DemoSys::IEntityFactory* pFactory = CPluginFactory::GetInstance().FindFactory(pszType, false);
    EXPECT_NE(nullptr, pFactory) << pszType;
    IEntity* pEntity = pFactory ? pFactory->Create() : nullptr;
    // Recorded before the cast, so an entity of an unexpected type is still released by TearDown.
    if (pEntity) m_CEntities.push_back(pEntity);
    T* p = dynamic_cast<T*>(pEntity);
    EXPECT_NE(nullptr, p) << pszType;
    return p;
  }
  // Sets a parameter as a script would: the text is parsed into the value first, then
  // NotifyChanged reports the change, so the callback sees the new value. The name must belong to
  // an existing parameter, since the result of the lookup is used directly.
  static void Set(IEntity* pEntity, const char* pszName, const char* pszValue) {
    CMVParam* pParam = pEntity->GetAnimatable()->GetParamByName(pszName);
    pParam->m_pValue->FromString(pszValue);
    pParam->NotifyChanged();
  }
  // Keeps the container's order, which lets tests compare whole lists and rely on positions such
  // as [1].
  static std::vector<std::string> FXNames(Morvek::Data::CMVParamContainer& C) {
    std::vector<std::string> CNames;
    for (CMVParam* pParam : C.GetParameters()) CNames.push_back(pParam->m_pValue->GetName());
    return CNames;
  }
  std::vector<IEntity*> m_CEntities;
};

TEST_F(PostFxModifierTest, ANewConvolutionBlurAppliesItsDefaults) {
  CHWBlurModifier* p = Make<CHWBlurModifier>("Effects\\Convolution Blur");
  ASSERT_NE(nullptr, p);
  vantor::HWBlur& C = p->m_HWBlur;
  EXPECT_EQ(5, C.m_nPasses);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(i < 4 ? 0.25f : 0.125f, C.m_fWeights[i]) << i;
  EXPECT_EQ(0, C.m_iShaderKind);
  EXPECT_STREQ("blur.vsh", C.GetMaterial()->GetStage(5)->GetVertexShaderName()->c_str());
  EXPECT_TRUE(C.m_bAlphaBlend);
  EXPECT_EQ(D3DBLENDOP_ADD, C.GetMaterial()->m_BlendOp);
  EXPECT_EQ(D3DBLEND_SRCALPHA, C.GetMaterial()->m_SrcBlend);
  EXPECT_EQ(D3DBLEND_INVSRCALPHA, C.GetMaterial()->m_DestBlend);
  EXPECT_STREQ("Src Alpha", p->GetAnimatable()->GetParamByName("Source blend mode")->m_pValue->ToString());
  EXPECT_EQ(1u, p->GetNumOutputs());

  // Three different kinds of value are changed: a count, a choice given by its text, and a float.
  // Each must reach the engine object through its callback, the choice by replacing the vertex
  // shader name on stage 5.
  Set(p, "Num Passes", "3");
  Set(p, "Shader", "Pixel shader 2.0");
  Set(p, "Kernel Weight H", "0.5");
  EXPECT_EQ(3, C.m_nPasses);
  EXPECT_EQ(0.5f, C.m_fWeights[7]);
  EXPECT_STREQ("blur20.vsh", C.GetMaterial()->GetStage(5)->GetVertexShaderName()->c_str());
}

TEST_F(PostFxModifierTest, GlareColoursByIntensityKeepsItsShaderAndRefusesInputs) {
  CGlareModifier* p = Make<CGlareModifier>("Effects\\Glare");
  ASSERT_NE(nullptr, p);
  EXPECT_TRUE(p->m_HWBlur.m_bGlare);
  EXPECT_STREQ("[0.0, 1.0]", p->GetAnimatable()->GetParamByName("Glare Intensity")->m_pValue->GetRange());
  // The same choice gives the plain blur blur20.vsh, but the glare has to keep its own shader.
  Set(p, "Shader", "Pixel shader 2.0");
  EXPECT_STREQ("glare.vsh", p->m_HWBlur.GetMaterial()->GetStage(5)->GetVertexShaderName()->c_str());

  Set(p, "Subtract Col", "4286611584");  // 0xFF808080
  // Copied once before the loop, so every case is measured against the same base colour and not
  // against a result already scaled.
  const vantor::Color CSub = p->m_CSubtractColor;
  // The factor is one minus the intensity: 1.0 leaves a black colour with zero alpha, 0.0 leaves
  // the subtract colour whole, and 0.5 halves it. Alpha is scaled like red.
  const struct { const char* pszIntensity; float fFactor; } kCases[] = {{"1.0", 0.0f}, {"0.0", 1.0f}, {"0.5", 0.5f}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszIntensity);
    Set(p, "Glare Intensity", c.pszIntensity);
    EXPECT_FLOAT_EQ(CSub.r * c.fFactor, p->m_HWBlur.m_Color.r);
    EXPECT_FLOAT_EQ(CSub.a * c.fFactor, p->m_HWBlur.m_Color.a);
  }
  Set(p, "Left/Right sampling modifier", "2.5");
  EXPECT_EQ(2.5f, p->m_HWBlur.m_fSampleOffsetX);

  CRenderTextureModifier* pTexture = Make<CRenderTextureModifier>("RenderTexture");
  // Clears earlier records so that the single message box counted below can only come from the
  // SetInput call.
  pt::ClearRecords();
  p->SetInput(0, pTexture->GetOutput(0));
  EXPECT_EQ(nullptr, p->GetInput(0));
  // A refused connection must leave the producer untouched. Were it marked as skipped, it would
  // stop running under its complex although nobody consumes it.
  EXPECT_FALSE(pTexture->IsSkipped());
  std::vector<std::string> CBoxes = pt::Records("msgbox");
  ASSERT_EQ(1u, CBoxes.size());
  EXPECT_NE(std::string::npos, CBoxes[0].find("The Glare modifier does not work on rendertextures but the backbuffer."));
}

TEST_F(PostFxModifierTest, AnEffectFilePublishesItsTechniquesAndParameters) {
  CEffectPostProcessingModifier* p = Make<CEffectPostProcessingModifier>("Effects\\Post Processing");
  ASSERT_NE(nullptr, p);
  EXPECT_TRUE(p->m_FXParameters.GetParameters().empty());
  // The second round loads the same file again. The list must be replaced, not extended: appending
  // would give twenty names instead of ten.
  for (int iLoad = 0; iLoad < 2; ++iLoad) {
    SCOPED_TRACE(iLoad);
    Set(p, "Filename", "post.fx");
    const std::vector<std::string> kNames = {"techniques", "INPUT_TEXTURE", "INPUT_TEXTURE_SIZE_X",
                                             "INPUT_TEXTURE_SIZE_Y", "INPUT_TEXTURE_TEXEL_OFFSET_X",
                                             "INPUT_TEXTURE_TEXEL_OFFSET_Y", "VIEWPORT_OFFSET_X", "VIEWPORT_OFFSET_Y",
                                             "Amount", "Noise"};
    EXPECT_EQ(kNames, FXNames(p->m_FXParameters));
  }
  EXPECT_STREQ("Invert,Second", p->m_Techniques.GetRange());
  vantor::fx::FXMaterial* pMaterial = p->GetPostProcessor()->GetFXMaterial();
  // Entry 0 is the technique choice, so the material's parameter i sits at i + 1 here:
  // INPUT_TEXTURE is 0 there and 1 here, Noise is 8 there and 9 here.
  std::vector<CMVParam*>& CParams = p->m_FXParameters.GetParameters();
  // Compares pointers: the list holds the effect's own parameter object, so setting it acts on the
  // effect without a copy in between.
  EXPECT_EQ(static_cast<CMVParam*>(pMaterial->GetParameters()[0].Get()), CParams[1]);  // INPUT_TEXTURE itself
  EXPECT_STREQ("[0.5,2.]", CParams[8]->m_pValue->GetRange());
  // "Noise" is a new, empty image file name; setting it loads the image into the effect.
  EXPECT_EQ(nullptr, dynamic_cast<vantor::fx::FXParameter*>(CParams[9]));
  EXPECT_STREQ("", CParams[9]->m_pValue->ToString());
  Set(p, "Noise", "red.bmp");
  // Looks at the effect's side of Noise. The published entry is a separate file name value, so
  // only its change callback can have brought the name and the loaded texture here.
  vantor::fx::TextureFXParameter* pNoise =
      dynamic_cast<vantor::fx::TextureFXParameter*>(pMaterial->GetParameters()[8].Get());
  ASSERT_NE(nullptr, pNoise);
  EXPECT_STREQ("red.bmp", pNoise->m_pCTextureName->c_str());
  EXPECT_NE(nullptr, pNoise->m_pTexture);

  Set(p, "techniques", "Second");
  // Techniques are numbered in the order of the range text "Invert,Second", so Second is 1.
  EXPECT_EQ(1, p->GetPostProcessor()->GetTechnique());

  // Not matched to the back buffer: the scratch target takes the "General" size.
  Set(p, "Scratch Texture Width", "256");
  // Width and height differ so that swapped values would show. Matching is switched off last, when
  // both sizes are already in place.
  Set(p, "Scratch Texture Height", "128");
  Set(p, "Match Scratch Texture to BB Size", "false");
  EXPECT_EQ(256, p->GetPostProcessor()->GetScratchTarget()->GetWidth());
  EXPECT_EQ(128, p->GetPostProcessor()->GetScratchTarget()->GetHeight());
}

TEST_F(PostFxModifierTest, ALoadFailureShowsItsTextAndLeavesNoParameters) {
  CEffectPostProcessingModifier* p = Make<CEffectPostProcessingModifier>("Effects\\Post Processing");
  ASSERT_NE(nullptr, p);
  Set(p, "Filename", "post.fx");
  ASSERT_FALSE(p->m_FXParameters.GetParameters().empty());
  // Covers a file that does not load as an effect and one that is absent. Set must return normally
  // in both cases, as an exception would fail the test; the failure shows as one message box per
  // file.
  for (const char* pszFile : {"broken.fx", "missing.fx"}) {
    SCOPED_TRACE(pszFile);
    pt::ClearRecords();
    Set(p, "Filename", pszFile);
    EXPECT_TRUE(p->m_FXParameters.GetParameters().empty());
    EXPECT_EQ(1u, pt::Records("msgbox").size());
    pt::ClearD3D9Records(Device());
    BeginFrame();
    // The temporary vector lives until the end of the full expression, so the time pointer stays
    // valid throughout Execute.
    p->Execute(std::vector<int>{1000}.data());
    EndFrame();
    EXPECT_TRUE(Draws().empty());
  }
}

TEST_F(PostFxModifierTest, ANewPs20BlurBlendsOneOneAndWaitsForItsEffect) {
  CHWBlur20Modifier* p = Make<CHWBlur20Modifier>("Effects\\Convolution Blur (ps 2.0)");
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(5, p->m_pHWBlur20->m_nPasses);
  EXPECT_FALSE(p->m_pHWBlur20->m_bBlendLastPass);
  EXPECT_EQ(D3DBLEND_ONE, p->m_pHWBlur20->m_iSrcBlend);
  EXPECT_EQ(D3DBLEND_ONE, p->m_pHWBlur20->m_iDestBlend);
  EXPECT_EQ(D3DBLENDOP_ADD, p->m_pHWBlur20->m_iBlendOp);
  EXPECT_STREQ("One", p->GetAnimatable()->GetParamByName("Source Blend")->m_pValue->ToString());
  // Without an effect file, Execute has to be harmless and record no draw.
  const int iTime = 500;
  BeginFrame();
  p->Execute(&iTime);
  EndFrame();
  EXPECT_TRUE(Draws().empty());
  Set(p, "Filename", "blur20.fx");
  // Reduces the passes from the default five to one before the counted frame. The expected three
  // draws hold for this setting only.
  Set(p, "Num Passes", "1");
  pt::ClearD3D9Records(Device());
  BeginFrame();
  p->Execute(&iTime);
  EndFrame();
  EXPECT_EQ(3u, Draws().size());
}

TEST_F(PostFxModifierTest, TheMixerHostsItsEffectAndRunsItsProducers) {
  MixerModifier* p = Make<MixerModifier>("Effects\\Mixer");
  ASSERT_NE(nullptr, p);
  Set(p, "Filename", "mix.fx");
  const std::vector<std::string> kNames = {"techniques", "INPUT_TEXTURE1", "INPUT_TEXTURE2", "Noise", "Weight"};
  EXPECT_EQ(kNames, FXNames(p->m_FXParameters));
  Set(p, "techniques", "Other");
  EXPECT_EQ(1, p->GetMixer()->GetFXMaterial()->GetSelectedTechnique());

  CRenderTextureModifier* pFirst = Make<CRenderTextureModifier>("RenderTexture");
  CRenderTextureModifier* pSecond = Make<CRenderTextureModifier>("RenderTexture");
  p->SetInput(0, pFirst->GetOutput(0));
  p->SetInput(1, pSecond->GetOutput(0));
  // Connecting a render texture marks it as skipped, because from then on the mixer runs it as
  // part of its own Execute.
  EXPECT_TRUE(pFirst->IsSkipped());
  EXPECT_TRUE(pSecond->IsSkipped());
  EXPECT_EQ(pSecond->GetTarget(), p->GetMixer()->m_pInput2);
  pt::ClearD3D9Records(Device());
  const int iTime = 1000;
  BeginFrame();
  p->Execute(&iTime);
  EndFrame();
  EXPECT_EQ(1u, Draws().size());

  p->SetInput(1, nullptr);
  // Disconnecting gives back only the producer of that slot: the second runs by itself again while
  // the first stays with the mixer.
  EXPECT_FALSE(pSecond->IsSkipped());
  EXPECT_TRUE(pFirst->IsSkipped());
  EXPECT_EQ(nullptr, p->GetMixer()->m_pInput2);

  // A second effect file rebuilds the parameters; one that fails leaves none.
  Set(p, "Filename", "post.fx");
  EXPECT_EQ("INPUT_TEXTURE", FXNames(p->m_FXParameters)[1]);
  // Unlike the post-processing modifier, the mixer lets the load error reach the caller, and the
  // old parameters are already gone by then.
  EXPECT_ANY_THROW(Set(p, "Filename", "broken.fx"));
  EXPECT_TRUE(p->m_FXParameters.GetParameters().empty());
}

// "reset" and the player's end release a complex's entities in the order they were made, so
// render textures made before their mixer go first: the mixer lets them go before that and
// its own end reaches into no freed target.
TEST_F(PostFxModifierTest, TheMixerOutlivesTheRenderTexturesItMixes) {
  Morvek::DemoSys::IEntityFactory* pFactory = CPluginFactory::GetInstance().FindFactory("RenderTexture", false);
  ASSERT_NE(nullptr, pFactory);
  // Created straight from the factory, not through Make, so that TearDown does not release them a
  // second time after the complex has.
  IEntity* pFirst = pFactory->Create();
  IEntity* pSecond = pFactory->Create();
  MixerModifier* p = Make<MixerModifier>("Effects\\Mixer");
  ASSERT_NE(nullptr, p);
  m_CEntities.pop_back();  // the complex releases it
  Morvek::DemoSys::CMVComplex CComplex;
  // The order matters: both render textures go in ahead of the mixer, so they are released first.
  // The cast gives the braced list a single element type.
  for (IEntity* pEntity : {pFirst, pSecond, static_cast<IEntity*>(p)}) CComplex.AddEntity(pEntity);
  Set(p, "Filename", "mix.fx");
  p->SetInput(0, static_cast<CRenderTextureModifier*>(pFirst)->GetOutput(0));
  p->SetInput(1, static_cast<CRenderTextureModifier*>(pSecond)->GetOutput(0));
  const int iTime = 1000;
  BeginFrame();
  p->Execute(&iTime);
  EndFrame();
  // Nothing is asserted afterwards. The test passes if the mixer's end gets through without
  // touching the targets freed just before it.
  CComplex.DestroyEntities();
}

TEST_F(PostFxModifierTest, TheFXMaterialModifierHostsAConnectedMaterial) {
  CFXMaterialModifier* p = Make<CFXMaterialModifier>("Scene Part\\FX Material");
  ASSERT_NE(nullptr, p);
  EXPECT_TRUE(p->IsSkipped());
  EXPECT_STREQ("General", p->GetAnimatable()->GetParam(0)->m_pValue->GetName());
  // A local that dies at the end of the test, while the modifier lives until TearDown. The input
  // is therefore disconnected below before the material goes.
  vantor::fx::FXMaterial CMaterial("m");
  CMaterial.Load("mix.fx");
  p->SetInput(0, static_cast<vantor::Material*>(&CMaterial));
  EXPECT_EQ(&CMaterial, p->GetHostedMaterial());
  // The technique choice plus the four parameters of mix.fx, the same five the mixer publishes for
  // this file.
  EXPECT_EQ(5u, p->m_FXParameters.GetParameters().size());
  Set(p, "techniques", "Other");
  EXPECT_EQ(1, CMaterial.GetSelectedTechnique());
  p->SetInput(0, nullptr);
  EXPECT_TRUE(p->m_FXParameters.GetParameters().empty());
  EXPECT_EQ(nullptr, p->GetHostedMaterial());
}

}  // namespace
