// The basic and sparks modifiers: the clocks they hand their systems, what their own callbacks
// change, and their point draws with the camera of the scene they are attached to.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/particles/PSysSpark.h"
#include "engine/scene/Camera.h"
#include "plugins/particles/PSysBasicModifier.h"
#include "tests/plugins/particles/ParticleModifierTestSupport.h"

namespace {

using namespace particlemodtest;

class PSysBasicModifierTest : public ParticleModifierFixture {};

bool SameMatrix(const D3DMATRIX& a, const D3DMATRIX& b) { return std::memcmp(&a, &b, sizeof(D3DMATRIX)) == 0; }

// Unattached, the basic system runs on the demo time in milliseconds (and draws nothing); the
// sparks stand still.
TEST_F(PSysBasicModifierTest, UnattachedClocks) {
  CParticleSystemModifier* pBasic = MakeModifier("PSys\\Particle System (Basic)");
  CParticleSystemModifier* pSparks = MakeModifier("PSys\\Particle System (Sparks)");
  const auto CDraws = Frame({Entity(pBasic), Entity(pSparks)}, 1500);
  EXPECT_TRUE(CDraws.empty());
  EXPECT_EQ(1500.0f, pBasic->m_pParticleSystem->m_fLastTime);
  EXPECT_EQ(1000, pBasic->m_pParticleSystem->m_Particles.m_iUsed);  // 30 per ms fill the pool at once
  EXPECT_EQ(0.0f, pSparks->m_pParticleSystem->m_fLastTime);
  EXPECT_EQ(0, pSparks->m_pParticleSystem->m_Particles.m_iUsed);
}

// Attached, both draw points after the scene with its active camera, world identity, as point
// sprites (switched off again afterwards), on the scene's clock.
TEST_F(PSysBasicModifierTest, AttachedSystemsDrawWithTheSceneCamera) {
  for (const char* pszType : {"PSys\\Particle System (Basic)", "PSys\\Particle System (Sparks)"}) {
    SCOPED_TRACE(pszType);
    CParticleSystemModifier* P = MakeModifier(pszType);
    P->SetInput(0, m_pMesh->GetOutput(0));
    Frame({AsEntity(m_pScene), AsEntity(m_pMesh), Entity(P)}, 500);
    const auto CPoints = PointDraws(Frame({AsEntity(m_pScene), AsEntity(m_pMesh), Entity(P)}, 1000));
    EXPECT_EQ(1.0f, P->m_pParticleSystem->m_fLastTime);  // the scene's seconds
    ASSERT_EQ(1u, CPoints.size());
    const platform::d3d9::DeviceState& CState = *CPoints[0].state;
    vantor::Camera* pCamera = m_pScene->GetScene()->GetActiveCamera();
    ASSERT_NE(nullptr, pCamera);
    EXPECT_TRUE(SameMatrix(pCamera->m_View, CState.transforms[platform::d3d9::TransformSlot(D3DTS_VIEW)]));
    EXPECT_TRUE(SameMatrix(pCamera->m_Projection, CState.transforms[platform::d3d9::TransformSlot(D3DTS_PROJECTION)]));
    EXPECT_TRUE(SameMatrix(vantor::IdentityMatrix, CState.transforms[platform::d3d9::TransformSlot(D3DTS_WORLD)]));
    EXPECT_EQ(static_cast<DWORD>(TRUE), particletest::RecordedState(CPoints[0], D3DRS_POINTSPRITEENABLE));
    EXPECT_EQ(static_cast<DWORD>(TRUE), particletest::RecordedState(CPoints[0], D3DRS_ALPHABLENDENABLE));
    EXPECT_EQ(static_cast<DWORD>(FALSE), Core()->GetWantedRenderState(D3DRS_POINTSPRITEENABLE));
    EXPECT_EQ(P->m_pParticleSystem->m_Particles.m_iUsed, static_cast<int>(CPoints[0].primitiveCount));
    P->SetInput(0, nullptr);
  }
}

// Gravity changes the gravity only, and switches it on (particles fly straight until it is
// set); the spawn direction restarts the start-velocity sequence only; the sparks take their
// burst size.
TEST_F(PSysBasicModifierTest, OwnParametersTouchOnlyTheirValues) {
  CParticleSystemModifier* P = MakeModifier("PSys\\Particle System (Basic)");
  vantor::PSysBasic* pSystem = static_cast<vantor::PSysBasic*>(P->m_pParticleSystem);
  EXPECT_FLOAT_EQ(-0.2f, pSystem->m_DirectionRange.m_Min.x);
  EXPECT_EQ(1.5f, pSystem->m_DirectionRange.m_Max.y);
  pSystem->m_Particles.New();
  pSystem->m_PositionRange.Get();
  pSystem->m_DirectionRange.Get();
  const uint32_t uPositionState = pSystem->m_PositionRange.m_iSeed;
  EXPECT_FALSE(pSystem->m_bGravity);
  SetParam(Entity(P), "Gravity", "0.5");
  EXPECT_EQ(0.5f, pSystem->m_fGravity);
  EXPECT_TRUE(pSystem->m_bGravity);
  EXPECT_EQ(1, pSystem->m_Particles.m_iUsed);
  SetParam(Entity(P), "Spawn Dir y", "2");
  EXPECT_EQ(2.5f, pSystem->m_DirectionRange.m_Max.y);
  EXPECT_EQ(vantor::ParticleRandom::kSeed, pSystem->m_DirectionRange.m_iSeed);
  EXPECT_EQ(uPositionState, pSystem->m_PositionRange.m_iSeed);
  EXPECT_EQ(1, pSystem->m_Particles.m_iUsed);

  CParticleSystemModifier* pSparks = MakeModifier("PSys\\Particle System (Sparks)");
  vantor::PSysSpark* pSpark = static_cast<vantor::PSysSpark*>(pSparks->m_pParticleSystem);
  EXPECT_TRUE(pSpark->m_bEmit);
  EXPECT_EQ(10, pSpark->m_iParticlesPerSpark);
  SetParam(Entity(pSparks), "Number of Particles per spark", "3");
  EXPECT_EQ(3, pSpark->m_iParticlesPerSpark);
}

}  // namespace
