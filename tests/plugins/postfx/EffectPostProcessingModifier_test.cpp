// The effect-file post-processing modifier: techniques and "FX Parameters" from an effect
// file, texture parameters, and load failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/effects/PostProcessing.h"
#include "engine/fx/FXMaterial.h"
#include "plugins/postfx/EffectPostProcessingModifier.h"
#include "tests/plugins/postfx/PostFxModifierTestSupport.h"

namespace {

namespace pt = platform::testing;
using Morvek::DemoSys::CMVParam;
using postfxmodtest::PostFxModifierTest;

TEST_F(PostFxModifierTest, AnEffectFilePublishesItsTechniquesAndParameters) {
  CEffectPostProcessingModifier* p = Make<CEffectPostProcessingModifier>("Effects\\Post Processing");
  ASSERT_NE(nullptr, p);
  EXPECT_TRUE(FXParameters(p).GetParameters().empty());
  for (int iLoad = 0; iLoad < 2; ++iLoad) {
    SCOPED_TRACE(iLoad);
    modtest::SetParam(p, "Filename", "post.fx");
    const std::vector<std::string> kNames = {"techniques", "INPUT_TEXTURE", "INPUT_TEXTURE_SIZE_X",
                                             "INPUT_TEXTURE_SIZE_Y", "INPUT_TEXTURE_TEXEL_OFFSET_X",
                                             "INPUT_TEXTURE_TEXEL_OFFSET_Y", "VIEWPORT_OFFSET_X", "VIEWPORT_OFFSET_Y",
                                             "Amount", "Noise"};
    EXPECT_EQ(kNames, FXNames(p));
  }
  EXPECT_STREQ("Invert,Second", modtest::ParamObject<Morvek::Data::IObject>(p, "techniques").GetRange());
  vantor::fx::FXMaterial* pMaterial = p->GetPostProcessor()->GetFXMaterial();
  std::vector<CMVParam*>& CParams = FXParameters(p).GetParameters();
  EXPECT_EQ(static_cast<CMVParam*>(pMaterial->GetParameters()[0].Get()), CParams[1]);  // INPUT_TEXTURE itself
  EXPECT_STREQ("[0.5,2.]", modtest::ParamObject<Morvek::Data::IObject>(p, "Amount").GetRange());
  // "Noise" is a new, empty image file name; setting it loads the image into the effect.
  EXPECT_EQ(nullptr, dynamic_cast<vantor::fx::FXParameter*>(CParams[9]));
  EXPECT_EQ("", modtest::GetParam(p, "Noise"));
  modtest::SetParam(p, "Noise", "red.bmp");
  vantor::fx::TextureFXParameter* pNoise =
      dynamic_cast<vantor::fx::TextureFXParameter*>(pMaterial->GetParameters()[8].Get());
  ASSERT_NE(nullptr, pNoise);
  EXPECT_STREQ("red.bmp", pNoise->m_pCTextureName->c_str());
  EXPECT_NE(nullptr, pNoise->m_pTexture);

  modtest::SetParam(p, "techniques", "Second");
  EXPECT_EQ(1, p->GetPostProcessor()->GetTechnique());

  // Not matched to the back buffer: the scratch target takes the "General" size.
  modtest::SetParam(p, "Scratch Texture Width", "256");
  modtest::SetParam(p, "Scratch Texture Height", "128");
  modtest::SetParam(p, "Match Scratch Texture to BB Size", "false");
  EXPECT_EQ(256, p->GetPostProcessor()->GetScratchTarget()->GetWidth());
  EXPECT_EQ(128, p->GetPostProcessor()->GetScratchTarget()->GetHeight());
}

// A file that does not compile, or is missing, fails the "Filename" command with the
// compiler's or the file's message (the editor's answer is FAILED with it); the old effect
// draws on with its parameters.
TEST_F(PostFxModifierTest, ALoadFailureFailsTheCommandAndKeepsTheOldEffect) {
  CEffectPostProcessingModifier* p = Make<CEffectPostProcessingModifier>("Effects\\Post Processing");
  ASSERT_NE(nullptr, p);
  modtest::SetParam(p, "Filename", "post.fx");
  modtest::SetParam(p, "techniques", "Second");
  const std::vector<std::string> kNames = FXNames(p);
  ASSERT_FALSE(kNames.empty());
  vantor::fx::FXMaterial* pMaterial = p->GetPostProcessor()->GetFXMaterial();
  const struct {
    const char* pszFile;
    const char* pszText;  // in the message
  } kCases[] = {{"broken.fx", "error"}, {"missing.fx", "missing.fx"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszFile);
    pt::ClearRecords();
    std::string CText = "<no exception>";
    try {
      modtest::SetParam(p, "Filename", c.pszFile);
    } catch (const Morvek::Data::Exceptions::CMVException& e) {
      CText = e.What();
    }
    EXPECT_NE(std::string::npos, CText.find(c.pszText)) << CText;
    EXPECT_TRUE(pt::Records("msgbox").empty()) << "the command's failure is the answer, not a box of its own";
    EXPECT_EQ(kNames, FXNames(p));
    EXPECT_EQ(pMaterial, p->GetPostProcessor()->GetFXMaterial());
    EXPECT_TRUE(pMaterial->IsLoaded());
    EXPECT_EQ(1, p->GetPostProcessor()->GetTechnique());
    pt::ClearD3D9Records(Device());
    BeginFrame();
    p->Execute(std::vector<int>{1000}.data());
    EndFrame();
    EXPECT_FALSE(Draws().empty());
  }
  // A good file after them replaces the effect.
  modtest::SetParam(p, "Filename", "post.fx");
  EXPECT_EQ(kNames, FXNames(p));
  EXPECT_EQ(0, p->GetPostProcessor()->GetTechnique());
}

}  // namespace
