// The glare modifier: colouring by intensity, its shader, and the input it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Material.h"
#include "engine/effects/HWBlur.h"
#include "plugins/base/RenderTextureModifier.h"
#include "plugins/postfx/GlareModifier.h"
#include "tests/plugins/postfx/PostFxModifierTestSupport.h"

namespace {

namespace pt = platform::testing;
using postfxmodtest::PostFxModifierTest;

TEST_F(PostFxModifierTest, GlareColoursByIntensityKeepsItsShaderAndRefusesInputs) {
  CGlareModifier* p = Make<CGlareModifier>("Effects\\Glare");
  ASSERT_NE(nullptr, p);
  EXPECT_TRUE(p->m_HWBlur.m_bGlare);
  EXPECT_STREQ("[0.0, 1.0]", modtest::ParamObject<Morvek::Data::IObject>(p, "Glare Intensity").GetRange());
  modtest::SetParam(p, "Shader", "Pixel shader 2.0");
  EXPECT_STREQ("glare.vsh", p->m_HWBlur.GetMaterial()->GetStage(5)->GetVertexShaderName()->c_str());

  modtest::SetParam(p, "Subtract Col", "4286611584");  // 0xFF808080
  const vantor::Color CSub = modtest::ParamObject<vantor::Color>(p, "Subtract Col");
  const struct { const char* pszIntensity; float fFactor; } kCases[] = {{"1.0", 0.0f}, {"0.0", 1.0f}, {"0.5", 0.5f}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszIntensity);
    modtest::SetParam(p, "Glare Intensity", c.pszIntensity);
    EXPECT_FLOAT_EQ(CSub.r * c.fFactor, p->m_HWBlur.m_Color.r);
    EXPECT_FLOAT_EQ(CSub.a * c.fFactor, p->m_HWBlur.m_Color.a);
  }
  modtest::SetParam(p, "Left/Right sampling modifier", "2.5");
  EXPECT_EQ(2.5f, p->m_HWBlur.m_fSampleOffsetX);

  CRenderTextureModifier* pTexture = Make<CRenderTextureModifier>("RenderTexture");
  pt::ClearRecords();
  p->SetInput(0, pTexture->GetOutput(0));
  EXPECT_EQ(nullptr, p->GetInput(0));
  EXPECT_FALSE(pTexture->IsSkipped());
  std::vector<std::string> CBoxes = pt::Records("msgbox");
  ASSERT_EQ(1u, CBoxes.size());
  EXPECT_NE(std::string::npos, CBoxes[0].find("The Glare modifier does not work on rendertextures but the backbuffer."));
}

}  // namespace
