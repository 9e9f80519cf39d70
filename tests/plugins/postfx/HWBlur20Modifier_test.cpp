// The ps 2.0 convolution blur modifier: its blend defaults and the wait for its effect.
#include <gtest/gtest.h>

#include "engine/core/Material.h"
#include "engine/effects/HWBlur.h"
#include "plugins/postfx/HWBlur20Modifier.h"
#include "tests/plugins/postfx/PostFxModifierTestSupport.h"

namespace {

namespace pt = platform::testing;
using postfxmodtest::PostFxModifierTest;

TEST_F(PostFxModifierTest, ANewPs20BlurBlendsOneOneAndWaitsForItsEffect) {
  CHWBlur20Modifier* p = Make<CHWBlur20Modifier>("Effects\\Convolution Blur (ps 2.0)");
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(5, p->m_pHWBlur20->m_nPasses);
  EXPECT_FALSE(p->m_pHWBlur20->m_bBlendLastPass);
  EXPECT_EQ(D3DBLEND_ONE, p->m_pHWBlur20->m_iSrcBlend);
  EXPECT_EQ(D3DBLEND_ONE, p->m_pHWBlur20->m_iDestBlend);
  EXPECT_EQ(D3DBLENDOP_ADD, p->m_pHWBlur20->m_iBlendOp);
  EXPECT_EQ("One", modtest::GetParam(p, "Source Blend"));
  const int iTime = 500;
  BeginFrame();
  p->Execute(&iTime);
  EndFrame();
  EXPECT_TRUE(Draws().empty());
  modtest::SetParam(p, "Filename", "blur20.fx");
  modtest::SetParam(p, "Num Passes", "1");
  pt::ClearD3D9Records(Device());
  BeginFrame();
  p->Execute(&iTime);
  EndFrame();
  EXPECT_EQ(3u, Draws().size());
}

}  // namespace
