// The FX material modifier: hosting a connected material and letting it go.
#include <gtest/gtest.h>

#include "engine/core/Material.h"
#include "engine/fx/FXMaterial.h"
#include "plugins/postfx/FXMatHostingModifier.h"
#include "tests/plugins/postfx/PostFxModifierTestSupport.h"

namespace {

using postfxmodtest::PostFxModifierTest;

TEST_F(PostFxModifierTest, TheFXMaterialModifierHostsAConnectedMaterial) {
  CFXMaterialModifier* p = Make<CFXMaterialModifier>("Scene Part\\FX Material");
  ASSERT_NE(nullptr, p);
  EXPECT_TRUE(p->IsSkipped());
  EXPECT_STREQ("General", p->GetAnimatable()->GetParam(0)->m_pValue->GetName());
  vantor::fx::FXMaterial CMaterial("m");
  CMaterial.Load("mix.fx");
  p->SetInput(0, static_cast<vantor::Material*>(&CMaterial));
  EXPECT_EQ(&CMaterial, p->GetHostedMaterial());
  EXPECT_EQ(5u, FXParameters(p).GetParameters().size());
  modtest::SetParam(p, "techniques", "Other");
  EXPECT_EQ(1, CMaterial.GetSelectedTechnique());
  p->SetInput(0, nullptr);
  EXPECT_TRUE(FXParameters(p).GetParameters().empty());
  EXPECT_EQ(nullptr, p->GetHostedMaterial());
}

}  // namespace
