// The particle system manager: registration, the one clock and camera, and moving the
// registered systems together.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/particles/ParticleSystemManager.h"
#include "engine/scene/Camera.h"
#include "framework/common/MVException.h"
#include "tests/engine/particles/ParticleTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

using Morvek::Data::Exceptions::CMVException;
using vantor::ParticleSystemManager;
using vantor::Vector;

// Records what the manager asks of it, into a log shared by all.
class LoggingSystem : public vantor::ParticleSystem {
 public:
  // Keeps both pointers without copying, so the name and the log must outlive the system.
  LoggingSystem(const char* pszName, std::vector<std::string>* pLog) : m_pszName(pszName), m_pLog(pLog) {}
  void Update(float fTime) override {
    // Logs the step since this system's own last update, not the time, so a second update at the
    // same time shows as zero.
    m_pLog->push_back(std::string("update ") + m_pszName + " " + std::to_string(fTime - m_fLastTime));
    m_fLastTime = fTime;
  }
  // Logs the absolute time instead: the manager's Render takes no argument, so this shows which
  // time it passes on.
  void Render(float fTime) override { m_pLog->push_back(std::string("render ") + m_pszName + " " + std::to_string(fTime)); }

  const char* m_pszName;
  std::vector<std::string>* m_pLog;
};

class ManagerTest : public particletest::ParticleFixture {};

TEST_F(ManagerTest, UpdatesThenDrawsEveryEntryInOrder) {
  std::vector<std::string> CLog;
  LoggingSystem CA("a", &CLog), CB("b", &CLog);
  ParticleSystemManager CManager;
  CManager.Add(&CA);
  CManager.Add(&CB);
  CManager.Add(&CA);  // twice: updated twice, the second time with dt 0
  CManager.Update(1.5f);
  CManager.Render();
  const std::vector<std::string> kExpected = {"update a 1.500000", "update b 1.500000", "update a 0.000000",
                                              "render a 1.500000", "render b 1.500000", "render a 1.500000"};
  EXPECT_EQ(kExpected, CLog);

  CLog.clear();
  // The list a, b, a becomes b, a, so b now logs first; both step 2.0 - 1.5 = 0.5.
  CManager.Remove(&CA);  // the first entry only
  CManager.Update(2.0f);
  EXPECT_EQ((std::vector<std::string>{"update b 0.500000", "update a 0.500000"}), CLog);
  // Null is accepted without a throw and removes nothing; the next call takes out the remaining a.
  CManager.Remove(nullptr);
  CManager.Remove(&CA);
  // Only b is left, so removing a once more throws, and the list must come through unchanged.
  ASSERT_EQ("Particlesystem to remove wasn't registered with Particle system manager.",
            testsupport::ThrownText([&] { CManager.Remove(&CA); }));
  ASSERT_EQ(1u, CManager.m_Systems.size());
  EXPECT_EQ(&CB, CManager.m_Systems[0]);
}

TEST_F(ManagerTest, CameraGivesViewAndProjection) {
  vantor::Camera CCamera("cam");
  CCamera.m_Eye = Vector(0.0f, 3.0f, -20.0f);
  CCamera.m_Target = Vector(0.0f, 0.0f, 0.0f);
  CCamera.m_bStatic = true;
  ParticleSystemManager CManager;
  // Without a camera the current matrices stay.
  vantor::Matrix CMarked(vantor::IdentityMatrix);
  // Identity has 0 here, so the 7 marks this view and reveals whether the manager replaced it.
  CMarked._43 = 7.0f;
  Core()->MVSetViewTransform(CMarked);
  CManager.Update(1.0f);
  CManager.Render();
  EXPECT_EQ(7.0f, Core()->GetViewTransform()._43);

  CManager.SetCamera(&CCamera);
  CManager.Update(1.0f);
  CManager.Render();
  EXPECT_EQ(0, std::memcmp(&CCamera.m_View, &Core()->GetViewTransform(), sizeof(D3DMATRIX)));
  EXPECT_EQ(0, std::memcmp(&CCamera.m_Projection, &Core()->GetProjectionTransform(), sizeof(D3DMATRIX)));
  // Read back from the device as well, since a match in the Core alone would not show that the
  // matrix was sent.
  const D3DMATRIX CDeviceView = platform::testing::Transform(Device(), D3DTS_VIEW);
  EXPECT_EQ(0, std::memcmp(&CCamera.m_View, &CDeviceView, sizeof(D3DMATRIX)));
  // Rules out that the comparisons above passed with the marked view still in place.
  EXPECT_NE(7.0f, CCamera.m_View._43);
}

// Every system moves by the difference to the manager's position, and its spawn sequence
// restarts even when nothing moves.
TEST_F(ManagerTest, SetPositionMovesEverySystemByTheDifference) {
  std::vector<std::string> CLog;
  LoggingSystem CA("a", &CLog), CB("b", &CLog);
  // An offset of its own, which would be lost if the manager assigned its position instead of
  // adding the difference.
  CA.SetPosition(Vector(1.0f, 0.0f, 0.0f));
  CA.SetPositionSpread(Vector(1.0f, 1.0f, 1.0f));
  ParticleSystemManager CManager;
  CManager.Add(&CA);
  CManager.Add(&CB);
  CManager.SetPosition(Vector(0.0f, 2.0f, 0.0f));
  EXPECT_EQ(1.0f, CA.GetPosition().x);
  EXPECT_EQ(2.0f, CA.GetPosition().y);
  EXPECT_EQ(2.0f, CB.GetPosition().y);
  // The difference is 5 - 2 = 3, which takes a from y 2 to 5.
  CManager.SetPosition(Vector(0.0f, 5.0f, 0.0f));
  EXPECT_EQ(5.0f, CA.GetPosition().y);
  // Advances the seed, so that the restart in the next call can be seen although the difference is
  // zero.
  CA.m_PositionRange.Get();
  CManager.SetPosition(Vector(0.0f, 5.0f, 0.0f));
  EXPECT_EQ(5.0f, CA.GetPosition().y);
  EXPECT_EQ(vantor::ParticleRandom::kSeed, CA.m_PositionRange.m_iSeed);
  // The range moved along with the system: centre 5 less spread 1.
  EXPECT_EQ(4.0f, CA.m_PositionRange.m_Min.y);
}

}  // namespace
