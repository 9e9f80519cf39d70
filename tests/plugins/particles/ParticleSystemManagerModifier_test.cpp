// The particle-system manager modifier: its inputs and output, registration on connect and
// disconnect, the local clock in seconds, the dummy camera switch and the position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demosys/MVComplex.h"
#include "demosys/MVModifier.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/scene/Camera.h"
#include "framework/time/MVTimer.h"
#include "plugins/PluginFactory.h"
#include "plugins/particles/ParticleSystemManagerModifier.h"
#include "plugins/scene/CameraModifier.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ParamByName.h"

namespace {

using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::IEntity;

class ClockSystem : public vantor::ParticleSystem {
 public:
  void Update(float fTime) override { m_CUpdates.push_back(fTime); }
  void Render(float) override { ++m_iRenders; }
  std::vector<float> m_CUpdates;
  int m_iRenders = 0;
};

using testsupport::SetParam;

class ManagerModifierTest : public enginetest::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    Morvek::DemoSys::IEntityFactory* pFactory =
        CPluginFactory::GetInstance().FindFactory("PSys\\Particle System Manager", false);
    ASSERT_NE(nullptr, pFactory);
    m_pEntity = pFactory->Create();
    m_pModifier = static_cast<CParticleSystemManagerModifier*>(m_pEntity);
  }
  void TearDown() override {
    if (m_pEntity) m_pEntity->Release();
    EngineFixture::TearDown();
  }
  IEntity* m_pEntity = nullptr;
  CParticleSystemManagerModifier* m_pModifier = nullptr;
};

TEST_F(ManagerModifierTest, FortyParticleInputsAndTheDummyCamera) {
  EXPECT_STREQ("PSys\\Particle System Manager", m_pEntity->GetTypeName()->c_str());
  ASSERT_EQ(40u, m_pModifier->GetNumInputs());
  for (unsigned int i = 0; i < 40; ++i) {
    EXPECT_EQ(nullptr, m_pModifier->GetInput(i));
    EXPECT_STREQ("class vantor::IParticleSystem", m_pModifier->GetInputType(i)->GetName()->c_str());
  }
  ASSERT_EQ(1u, m_pModifier->GetNumOutputs());
  vantor::Camera* pCamera = dynamic_cast<vantor::Camera*>(m_pModifier->GetOutput(0));
  ASSERT_NE(nullptr, pCamera);
  EXPECT_STREQ("ParticleSystemManager cam", pCamera->GetName()->c_str());
  EXPECT_EQ(-20.0f, pCamera->m_Eye.z);
  EXPECT_EQ(3.0f, pCamera->m_Eye.y);
  EXPECT_TRUE(pCamera->m_bStatic);
  EXPECT_EQ(m_pEntity, pCamera->GetProducer());
  EXPECT_EQ(pCamera, m_pModifier->m_Manager.GetCamera());

  SetParam(m_pEntity, "Enable dummy camera", "false");
  EXPECT_EQ(nullptr, m_pModifier->m_Manager.GetCamera());
  SetParam(m_pEntity, "Enable dummy camera", "true");
  EXPECT_EQ(pCamera, m_pModifier->m_Manager.GetCamera());
}

// Seconds since the start of the timeline entry: 0 at its first millisecond, 1.5 after 1500 ms.
TEST_F(ManagerModifierTest, RunsConnectedSystemsOnTheEntryClock) {
  ClockSystem CSystem;
  m_pModifier->SetInput(3, &CSystem);
  Morvek::Time::CMVGenInterval<int> CEntry(2000, 10000);
  m_pEntity->SetInterval(&CEntry);
  for (int iTime : {2000, 3500}) {
    m_pEntity->Execute(&iTime);
  }
  EXPECT_EQ((std::vector<float>{0.0f, 1.5f}), CSystem.m_CUpdates);
  EXPECT_EQ(2, CSystem.m_iRenders);
  m_pEntity->SetInterval(nullptr);
}

TEST_F(ManagerModifierTest, ConnectionsRegisterAndDisconnectionsRemove) {
  ClockSystem CA, CB;
  m_pModifier->SetInput(0, nullptr);  // an empty slot: nothing, no exception
  m_pModifier->SetInput(0, &CA);
  m_pModifier->SetInput(1, &CA);  // twice: drawn twice
  EXPECT_EQ(2u, m_pModifier->m_Manager.m_Systems.size());
  m_pModifier->SetInput(1, nullptr);
  ASSERT_EQ(1u, m_pModifier->m_Manager.m_Systems.size());
  EXPECT_EQ(nullptr, m_pModifier->GetInput(1));

  // A system taking an occupied slot replaces the earlier one in the manager too.
  m_pModifier->SetInput(0, &CB);
  ASSERT_EQ(1u, m_pModifier->m_Manager.m_Systems.size());
  EXPECT_EQ(&CB, m_pModifier->m_Manager.m_Systems[0]);
  m_pModifier->SetInput(0, nullptr);
  EXPECT_TRUE(m_pModifier->m_Manager.m_Systems.empty());
}

TEST_F(ManagerModifierTest, PositionMovesTheRegisteredSystems) {
  ClockSystem CSystem;
  CSystem.SetPosition(vantor::Vector(1.0f, 1.0f, 1.0f));
  m_pModifier->SetInput(0, &CSystem);
  SetParam(m_pEntity, "pos x", "2");
  EXPECT_EQ(3.0f, CSystem.GetPosition().x);
  SetParam(m_pEntity, "pos x", "-1");
  EXPECT_EQ(0.0f, CSystem.GetPosition().x);
  EXPECT_EQ(1.0f, CSystem.GetPosition().y);
  m_pModifier->SetInput(0, nullptr);
}

// A camera modifier on the manager's camera outlives the manager (the player's end and a reset
// destroy entities in no fixed order): it lets the camera go and never reads it again, neither
// in its callbacks and Execute nor when it takes its rotation off at its own end.
TEST_F(ManagerModifierTest, CameraModifierLetsTheCameraGoWithTheManager) {
  IEntity* pCameraEntity = CPluginFactory::GetInstance().FindFactory("Scene Part\\Camera", false)->Create();
  CCameraModifier* pCameraModifier = static_cast<CCameraModifier*>(pCameraEntity);
  vantor::Camera* pCamera = static_cast<vantor::Camera*>(m_pModifier->GetOutput(0));
  pCameraModifier->SetInput(0, pCamera);
  SetParam(pCameraEntity, "X-Asis-Rotation", "90");
  EXPECT_EQ(&pCameraModifier->m_CRotation, pCamera->m_pExtraTransform);

  Morvek::DemoSys::CMVComplex CComplex;
  Morvek::DemoSys::CMVComplex::CVertex* pManagerVertex = CComplex.AddEntity(m_pEntity);
  CComplex.AddEntity(pCameraEntity);
  CComplex.ReleaseEntity(pManagerVertex);
  m_pEntity = nullptr;
  EXPECT_EQ(nullptr, pCameraModifier->GetInput(0));
  SetParam(pCameraEntity, "FOV", "40");
  SetParam(pCameraEntity, "Y-Asis-Rotation", "10");
  EXPECT_TRUE(pCameraModifier->Execute(nullptr));
  EXPECT_EQ(nullptr, pCameraModifier->m_pCamera);
  CComplex.DestroyEntities();
}

}  // namespace
