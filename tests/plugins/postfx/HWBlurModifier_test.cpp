// The convolution blur modifier: the defaults that reach the blur.
#include <gtest/gtest.h>

#include "engine/core/Material.h"
#include "engine/effects/HWBlur.h"
#include "plugins/postfx/HWBlurModifier.h"
#include "tests/plugins/postfx/PostFxModifierTestSupport.h"

namespace {

using postfxmodtest::PostFxModifierTest;

// The reference taken from the modifier stays live, so the checks after each SetParam read what
// its change callback wrote into the blur.
TEST_F(PostFxModifierTest, ANewConvolutionBlurAppliesItsDefaults) {
  CHWBlurModifier* p = Make<CHWBlurModifier>("Effects\\Convolution Blur");
  ASSERT_NE(nullptr, p);
  vantor::HWBlur& C = p->m_HWBlur;
  EXPECT_EQ(5, C.m_nPasses);
  // Indexes 0 to 3 hold 0.25 and 4 to 7 hold 0.125. Both are powers of two, so exact float
  // comparison works.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(i < 4 ? 0.25f : 0.125f, C.m_fWeights[i]) << i;
  EXPECT_EQ(0, C.m_iShaderKind);
  EXPECT_STREQ("blur.vsh", C.GetMaterial()->GetStage(5)->GetVertexShaderName()->c_str());
  EXPECT_TRUE(C.m_bAlphaBlend);
  EXPECT_EQ(D3DBLENDOP_ADD, C.GetMaterial()->m_BlendOp);
  EXPECT_EQ(D3DBLEND_SRCALPHA, C.GetMaterial()->m_SrcBlend);
  EXPECT_EQ(D3DBLEND_INVSRCALPHA, C.GetMaterial()->m_DestBlend);
  EXPECT_EQ("Src Alpha", modtest::GetParam(p, "Source blend mode"));
  EXPECT_EQ(1u, p->GetNumOutputs());

  modtest::SetParam(p, "Num Passes", "3");
  modtest::SetParam(p, "Shader", "Pixel shader 2.0");
  // H is the eighth letter, so this weight lands at index 7, where the default was 0.125.
  modtest::SetParam(p, "Kernel Weight H", "0.5");
  EXPECT_EQ(3, C.m_nPasses);
  EXPECT_EQ(0.5f, C.m_fWeights[7]);
  EXPECT_STREQ("blur20.vsh", C.GetMaterial()->GetStage(5)->GetVertexShaderName()->c_str());
}

}  // namespace
