// The smoke modifier: target files from the pack, the target set, the placement matrix, the
// clock it hands the system, and its point draw.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Matrix.h"
#include "engine/particles/PSysSmoke.h"
#include "plugins/particles/PSysSmokeModifier.h"
#include "tests/plugins/particles/ParticleModifierTestSupport.h"

namespace {

using namespace particlemodtest;

// A target file: per set its count, then x, y, z per point.
std::string VPos(const std::vector<std::vector<vantor::Float3>>& CSets) {
  std::string CBytes;
  for (const auto& CSet : CSets) {
    scenetest::Put<int32_t>(CBytes, static_cast<int32_t>(CSet.size()));
    for (const vantor::Float3& P : CSet) {
      scenetest::Put<float>(CBytes, P.x);
      scenetest::Put<float>(CBytes, P.y);
      scenetest::Put<float>(CBytes, P.z);
    }
  }
  return CBytes;
}

class PSysSmokeModifierTest : public ParticleModifierFixture {
 protected:
  void SetUp() override {
    ParticleModifierFixture::SetUp();
    AddToPack("shape.VPOS", VPos({{{1, 2, 3}}, {{4, 5, 6}, {7, 8, 9}}}));
    m_pSmoke = MakeModifier<CPSysSmokeModifier>("PSys\\Particle System (Smoke)");
    m_pSystem = static_cast<vantor::PSysSmoke*>(m_pSmoke->m_pParticleSystem);
  }
  CPSysSmokeModifier* m_pSmoke = nullptr;
  vantor::PSysSmoke* m_pSystem = nullptr;
};

// Every load is logged first; a member the pack lacks leaves no sets and says so.
TEST_F(PSysSmokeModifierTest, TargetFilesComeFromThePack) {
  EXPECT_STREQ("Vpos Files (*.VPOS)|*.VPOS", ParamObject<Morvek::Data::IObject>(m_pSmoke, "VPos Filename").GetRange());
  SetParam(Entity(m_pSmoke), "VPos Filename", "shape.VPOS");
  EXPECT_NE(std::string::npos, coretest::DebugLog().find("[PSysSmokeModifier]: Loading particle smoke desc file 'shape.VPOS'\r\n"));
  ASSERT_EQ(2u, m_pSystem->m_TargetSets.size());
  SetParam(Entity(m_pSmoke), "VPos Target Index", "5");
  EXPECT_EQ(1, m_pSystem->m_iTargetIndex);
  ASSERT_EQ(2u, m_pSystem->m_Emitter.m_Targets.size());
  EXPECT_EQ(7.0f, m_pSystem->m_Emitter.m_Targets[1].x);

  coretest::DebugLog().clear();
  coretest::ErrorLog().clear();
  SetParam(Entity(m_pSmoke), "VPos Filename", "absent.VPOS");
  EXPECT_NE(std::string::npos, coretest::DebugLog().find("desc file 'absent.VPOS'\r\n"));
  EXPECT_NE(std::string::npos,
            coretest::ErrorLog().find("[PSysSmokeModifier]: 'absent.VPOS' holds no target points; the smoke shows nothing.\r\n"));
  EXPECT_TRUE(m_pSystem->m_TargetSets.empty());
  EXPECT_EQ("absent.VPOS", GetParam(Entity(m_pSmoke), "VPos Filename"));
}

// Rotation in degrees, then the scale along the world axes, the position as the translation;
// the rotation centres change nothing.
TEST_F(PSysSmokeModifierTest, PlacementMatrix) {
  SetParam(Entity(m_pSmoke), "X-Rot", "90");
  vantor::Matrix CRotation;
  vantor::MatrixRotationEuler(CRotation, 90.0f * 0.017453292f, 0.0f, 0.0f);
  EXPECT_EQ(0, std::memcmp(&CRotation, &m_pSystem->m_TargetTransform, sizeof(D3DMATRIX)));
  EXPECT_EQ(0, std::memcmp(&CRotation, &m_pSystem->m_Emitter.m_Transform, sizeof(D3DMATRIX)));

  SetParam(Entity(m_pSmoke), "X-Scale", "2");
  SetParam(Entity(m_pSmoke), "Z-Pos", "5");
  SetParam(Entity(m_pSmoke), "Y-Rot-Center", "3");
  const D3DMATRIX& M = m_pSystem->m_TargetTransform;
  EXPECT_EQ(2.0f * CRotation._11, M._11);
  EXPECT_EQ(2.0f * CRotation._21, M._21);
  EXPECT_EQ(2.0f * CRotation._31, M._31);
  EXPECT_EQ(CRotation._12, M._12);
  EXPECT_EQ(0.0f, M._41);
  EXPECT_EQ(5.0f, M._43);
  EXPECT_EQ(1.0f, M._44);
}

// The system gets "Delta" x "Speed" and adds its scene's time: its clock after a frame at
// scene time 1 s.
TEST_F(PSysSmokeModifierTest, ClockIsDeltaTimesSpeedPlusTheSceneTime) {
  SetParam(Entity(m_pSmoke), "VPos Filename", "shape.VPOS");
  m_pSmoke->SetInput(0, m_pMesh->GetOutput(0));
  struct _sCase {
    const char* pszDelta;
    const char* pszSpeed;
    float fClock;
  };
  const _sCase kCases[] = {{"0", "7", 1.0f}, {"3", "0.5", 2.5f}};
  for (const _sCase& c : kCases) {
    SCOPED_TRACE(c.pszDelta);
    SetParam(Entity(m_pSmoke), "Delta", c.pszDelta);
    SetParam(Entity(m_pSmoke), "Speed", c.pszSpeed);
    Frame({AsEntity(m_pScene), AsEntity(m_pMesh), Entity(m_pSmoke)}, 1000);
    EXPECT_EQ(c.fClock, m_pSystem->m_fLastTime);
  }
  m_pSmoke->SetInput(0, nullptr);
}

// Attached with targets, the smoke draws its points with the scene's camera; with no particles
// allowed it draws none, though its own records go on.
TEST_F(PSysSmokeModifierTest, DrawsPointsUnlessItHoldsNone) {
  SetParam(Entity(m_pSmoke), "VPos Filename", "shape.VPOS");
  m_pSmoke->SetInput(0, m_pMesh->GetOutput(0));
  Frame({AsEntity(m_pScene), AsEntity(m_pMesh), Entity(m_pSmoke)}, 500);
  const auto CPoints = PointDraws(Frame({AsEntity(m_pScene), AsEntity(m_pMesh), Entity(m_pSmoke)}, 600));
  ASSERT_EQ(1u, CPoints.size());
  EXPECT_EQ(m_pSystem->m_Emitter.m_Particles.size(), CPoints[0].primitiveCount);

  SetParam(Entity(m_pSmoke), "Number Of Particles", "0");
  EXPECT_TRUE(PointDraws(Frame({AsEntity(m_pScene), AsEntity(m_pMesh), Entity(m_pSmoke)}, 700)).empty());
  EXPECT_FALSE(m_pSystem->m_Emitter.m_Particles.empty());
  m_pSmoke->SetInput(0, nullptr);
}

}  // namespace
