// The rain and splash modifiers: no attachment, no motion of their own, their quads drawn
// through a particle-system manager with its camera, and the rain's splash settings.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/particles/PSysRain.h"
#include "engine/scene/Camera.h"
#include "plugins/particles/PSysRainModifier.h"
#include "plugins/particles/ParticleSystemManagerModifier.h"
#include "tests/plugins/particles/ParticleModifierTestSupport.h"

namespace {

using Morvek::DemoSys::IEntity;
using namespace particlemodtest;

class PSysRainModifierTest : public ParticleModifierFixture {
 protected:
  CPSysRainModifier* Rain() { return MakeModifier<CPSysRainModifier>("PSys\\Particle System (Rain)"); }
  CPSysSplashModifier* Splash() { return MakeModifier<CPSysSplashModifier>("PSys\\Particle System (Splash)"); }
};

// Neither follows a mesh: a sub-mesh instance is neither stored nor refused, and nothing above
// it is skipped.
TEST_F(PSysRainModifierTest, SubMeshInstancesAreIgnored) {
  for (CParticleSystemModifier* P : {static_cast<CParticleSystemModifier*>(Rain()), static_cast<CParticleSystemModifier*>(Splash())}) {
    SCOPED_TRACE(Entity(P)->GetTypeName()->c_str());
    const size_t uBoxes = Boxes();
    P->SetInput(0, m_pMesh->GetOutput(0));
    EXPECT_EQ(nullptr, P->GetInput(0));
    EXPECT_EQ(uBoxes, Boxes());
    EXPECT_FALSE(AsEntity(m_pMesh)->IsSkipped());
  }
}

// Alone they stand still; a manager runs them on its entry's clock and draws their quads with
// its dummy camera.
TEST_F(PSysRainModifierTest, ManagerMovesAndDrawsThem) {
  CPSysRainModifier* pRain = Rain();
  CPSysSplashModifier* pSplash = Splash();
  EXPECT_TRUE(Frame({Entity(pRain), Entity(pSplash)}, 1000).empty());
  EXPECT_EQ(0.0f, pRain->m_pParticleSystem->m_fLastTime);
  EXPECT_EQ(0.0f, pSplash->m_pParticleSystem->m_fLastTime);

  IEntity* pManagerEntity = MakeModifier<IEntity>("PSys\\Particle System Manager");
  CParticleSystemManagerModifier* pManager = static_cast<CParticleSystemManagerModifier*>(pManagerEntity);
  pManager->SetInput(0, pRain->GetOutput(0));
  pManager->SetInput(1, pSplash->GetOutput(0));
  m_CEntry = Morvek::Time::CMVGenInterval<int>(2000, 12000);
  const auto CDraws = Frame({Entity(pRain), Entity(pSplash), pManagerEntity}, 3000);
  EXPECT_EQ(1.0f, pRain->m_pParticleSystem->m_fLastTime);
  EXPECT_EQ(1.0f, pSplash->m_pParticleSystem->m_fLastTime);
  // The rain's drops in one batch; the splash's in batches of its 60 quads (20 per hundred).
  ASSERT_EQ(4u, CDraws.size());
  const vantor::Camera* pCamera = pManager->m_pDummyCamera;
  for (const platform::d3d9::DrawRecord& CDraw : CDraws) {
    EXPECT_EQ(platform::d3d9::DrawKind::kIndexedPrimitive, CDraw.kind);
    EXPECT_EQ(D3DPT_TRIANGLELIST, CDraw.type);
    EXPECT_EQ(0, std::memcmp(&pCamera->m_View, &CDraw.state->transforms[platform::d3d9::TransformSlot(D3DTS_VIEW)],
                             sizeof(D3DMATRIX)));
    // The dummy camera took the back buffer's shape (64 x 48) for its projection.
    const D3DMATRIX& CProjection = CDraw.state->transforms[platform::d3d9::TransformSlot(D3DTS_PROJECTION)];
    EXPECT_FLOAT_EQ(CProjection._22 * 48.0f / 64.0f, CProjection._11);
  }
  // 8 drops a second, 124 splashes a second, two triangles each.
  EXPECT_EQ(2u * 8u, CDraws[0].primitiveCount);
  EXPECT_EQ(2u * 60u, CDraws[1].primitiveCount);
  EXPECT_EQ(2u * 60u, CDraws[2].primitiveCount);
  EXPECT_EQ(2u * 4u, CDraws[3].primitiveCount);
  pManager->SetInput(0, nullptr);
  pManager->SetInput(1, nullptr);
}

// The rain group reaches the rain at its first change; splash maps and sizes set while the
// splash is off wait for the splash system the switch makes.
TEST_F(PSysRainModifierTest, RainSettingsAndItsSplash) {
  CPSysRainModifier* P = Rain();
  vantor::PSysRain* pRain = static_cast<vantor::PSysRain*>(P->m_pParticleSystem);
  EXPECT_EQ(-4.0f, pRain->m_GroundPlane.first.y);  // the engine's own until then
  SetParam(Entity(P), "Splash map", kTexture);
  SetParam(Entity(P), "Starting splash size", "0.25");
  EXPECT_EQ(nullptr, pRain->m_pSplash);
  EXPECT_STREQ(kTexture, pRain->m_CSplashMapName.c_str());
  SetParam(Entity(P), "Emission speed", "9");
  EXPECT_EQ(9.0f, pRain->m_fEmissionSpeed);
  EXPECT_EQ(-1.0f, pRain->m_GroundPlane.first.y);
  EXPECT_EQ(3.0f, pRain->m_EmissionPlane.first.y);
  EXPECT_EQ(nullptr, pRain->m_pSplash);

  SetParam(Entity(P), "Enable Splash", "true");
  ASSERT_NE(nullptr, pRain->m_pSplash);
  EXPECT_STREQ(kTexture, pRain->m_pSplash->m_CTextureName.c_str());
  EXPECT_EQ(0.25f, pRain->m_pSplash->m_fSize);
  SetParam(Entity(P), "Ending splash size", "3");
  EXPECT_EQ(3.0f, pRain->m_pSplash->m_fEndScale);
}

// The splash group places the emission on a plane at its height; the common size reaches the
// splash at once too.
TEST_F(PSysRainModifierTest, SplashSettings) {
  CPSysSplashModifier* P = Splash();
  vantor::PSysSplash* pSplash = static_cast<vantor::PSysSplash*>(P->m_pParticleSystem);
  EXPECT_TRUE(pSplash->m_bEmit);
  EXPECT_EQ(6.0f, pSplash->m_fEndScale);
  EXPECT_EQ(10.0f, pSplash->m_PositionSpread.x);
  SetParam(Entity(P), "Particles size", "2");
  EXPECT_EQ(2.0f, pSplash->m_fSize);
  SetParam(Entity(P), "Height of emission plane", "-1");
  SetParam(Entity(P), "Enable fading/scaling out", "false");
  EXPECT_EQ(-1.0f, pSplash->m_EmissionPlane.first.y);
  EXPECT_EQ(-1.0f, pSplash->m_PositionSpread.y);
  EXPECT_FALSE(pSplash->m_bFadeOut);
  EXPECT_FALSE(pSplash->m_bScaleOut);
}

}  // namespace
