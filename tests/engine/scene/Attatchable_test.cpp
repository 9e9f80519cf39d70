// vantor::IAttatchable: the vertex track of a static and of a vertex-animated sub-mesh, the
// index rules, attaching and detaching, and the world position at the scene's time.
#include <gtest/gtest.h>

#include <memory>

#include "engine/scene/Attatchable.h"
#include "tests/engine/scene/SceneFileTestSupport.h"

namespace {

using Morvek::Data::CMVString;

class AttatchableTest : public scenetest::SceneFixture {
 protected:
  void SetUp() override {
    scenetest::SceneFixture::SetUp();
    m_CScene.reset(scenetest::MakeScene());
    // Raised by 1 per second between its keys at 0, 1 and 2 s, placed at x = 10.
    m_CScene->AddMesh(scenetest::MakeMesh("Wave", {"A"}, scenetest::Translation(10, 0, 0), true));
    m_CScene->LoadAll();
  }
  vantor::SubMeshInstance* Static() { return m_CScene->GetMeshInstance(0)->m_SubMeshInstances[0]; }
  vantor::SubMeshInstance* Animated() {
    return m_CScene->FindMeshInstance(CMVString("Wave"))->m_SubMeshInstances[0];
  }
  std::unique_ptr<vantor::Scene> m_CScene;
};

// Vertex 2 of the quad is (1, 1, 0); "Box" stands at z = 2.
TEST_F(AttatchableTest, StaticSubMeshGivesOneKeyMovedByTheInstance) {
  vantor::IAttatchable C;
  EXPECT_FALSE(C.SetVertexIndex(2));
  EXPECT_TRUE(C.AttachTo(Static()));
  ASSERT_EQ(1u, C.m_PositionTrack.GetKeyCount());
  EXPECT_FLOAT_EQ(0.0f, C.m_PositionTrack.m_Keys[0].time);
  m_CScene->m_CCurrentTime.SetValue(3.0f);
  Static()->m_bInView = false;  // asks the instance for its matrix
  vantor::Vector CPosition;
  float fTime = -1.0f;
  ASSERT_TRUE(C.GetWorldPosition(&CPosition, &fTime));
  EXPECT_FLOAT_EQ(3.0f, fTime);
  EXPECT_FLOAT_EQ(1.0f, CPosition.x);
  EXPECT_FLOAT_EQ(1.0f, CPosition.y);
  EXPECT_FLOAT_EQ(2.0f, CPosition.z);
  // Visible and in view, the matrix of the last frustum test counts.
  Static()->m_bInView = true;
  Static()->m_WorldMatrix = scenetest::Translation(0, 100, 0);
  ASSERT_TRUE(C.GetWorldPosition(&CPosition, &fTime));
  EXPECT_FLOAT_EQ(101.0f, CPosition.y);
}

TEST_F(AttatchableTest, AnimatedSubMeshGivesAKeyPerSampledTime) {
  vantor::IAttatchable C;
  C.AttachTo(Animated());
  ASSERT_EQ(3u, C.m_PositionTrack.GetKeyCount());
  for (unsigned int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FLOAT_EQ(static_cast<float>(k), C.m_PositionTrack.m_Keys[k].time);
    EXPECT_FLOAT_EQ(-1.0f + static_cast<float>(k), C.m_PositionTrack.m_Keys[k].value.y);  // vertex 0
  }
  m_CScene->m_CCurrentTime.SetValue(1.5f);
  Animated()->m_bInView = false;
  vantor::Vector CPosition;
  float fTime = 0.0f;
  ASSERT_TRUE(C.GetWorldPosition(&CPosition, &fTime));
  EXPECT_FLOAT_EQ(1.5f, fTime);
  EXPECT_FLOAT_EQ(9.0f, CPosition.x);
  EXPECT_FLOAT_EQ(0.5f, CPosition.y);
}

TEST_F(AttatchableTest, IndicesOutsideTheVerticesAreRefusedAndClamped) {
  vantor::IAttatchable C;
  C.AttachTo(Static());
  ASSERT_TRUE(C.SetVertexIndex(1));
  const float fY = C.m_PositionTrack.m_Keys[0].value.y;
  struct _sCase {
    int iIndex;
    int iStored;
  };
  for (const _sCase& K : {_sCase{4, 3}, _sCase{-2, 0}, _sCase{1000, 3}}) {
    SCOPED_TRACE(K.iIndex);
    EXPECT_FALSE(C.SetVertexIndex(K.iIndex));
    EXPECT_EQ(K.iStored, C.GetVertexIndex());
    ASSERT_EQ(1u, C.m_PositionTrack.GetKeyCount());
    EXPECT_FLOAT_EQ(fY, C.m_PositionTrack.m_Keys[0].value.y);  // the keys of vertex 1 stay
  }
}

TEST_F(AttatchableTest, AttachingTheSameInstanceKeepsTheTrackAndNullEmptiesIt) {
  vantor::IAttatchable C;
  EXPECT_FALSE(C.SetVertexIndex(5));
  EXPECT_EQ(5, C.GetVertexIndex());
  C.AttachTo(Static());
  EXPECT_EQ(3, C.GetVertexIndex());  // five does not exist on four vertices
  C.SetVertexIndex(2);
  C.m_PositionTrack.Clear();
  EXPECT_TRUE(C.AttachTo(Static()));
  EXPECT_EQ(0u, C.m_PositionTrack.GetKeyCount());
  // The empty track fails after the time became the scene's.
  m_CScene->m_CCurrentTime.SetValue(4.0f);
  vantor::Vector CPosition(7, 7, 7);
  float fTime = 0.0f;
  EXPECT_FALSE(C.GetWorldPosition(&CPosition, &fTime));
  EXPECT_FLOAT_EQ(4.0f, fTime);
  EXPECT_FLOAT_EQ(7.0f, CPosition.x);
  C.AttachTo(Animated());
  EXPECT_EQ(3u, C.m_PositionTrack.GetKeyCount());
  EXPECT_TRUE(C.AttachTo(nullptr));
  EXPECT_EQ(0u, C.m_PositionTrack.GetKeyCount());
  EXPECT_FALSE(C.GetWorldPosition(&CPosition, &fTime));
}

TEST_F(AttatchableTest, CameraMatricesComeFromTheScenesActiveCamera) {
  vantor::IAttatchable C;
  D3DMATRIX View, Projection;
  EXPECT_FALSE(C.GetCameraMatrices(&View, &Projection));
  C.AttachTo(Static());
  EXPECT_FALSE(C.GetCameraMatrices(nullptr, &Projection));
  vantor::Camera* pCamera = m_CScene->GetActiveCamera();
  pCamera->m_View = scenetest::Translation(1, 2, 3);
  pCamera->m_Projection = scenetest::Translation(4, 5, 6);
  ASSERT_TRUE(C.GetCameraMatrices(&View, &Projection));
  EXPECT_FLOAT_EQ(2.0f, View._42);
  EXPECT_FLOAT_EQ(6.0f, Projection._43);
  // A clone belongs to its scene too.
  vantor::MeshInstance* pClone = m_CScene->GetMeshInstance(0)->Clone();
  m_CScene->AddClonedMeshInstance(pClone);
  C.AttachTo(pClone->m_SubMeshInstances[0]);
  EXPECT_TRUE(C.GetCameraMatrices(&View, &Projection));
}

}  // namespace
