// Mesh instances: the world matrix with and without the user transform, clone names and
// counts, the rotation of a zero axis, visibility and the mirrored sub-mesh settings.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/Material.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/SubMeshInstance.h"
#include "tests/engine/scene/MeshTestSupport.h"

namespace {

using meshtest::KeySpec;

// One key at time 0 with the corners (0,0,0), (1,0,0) and (0,1,0). The empty lists mean no normals
// and no texture coordinates, so MakeSubMesh gives it 3 vertices, 1 face and a position-only
// vertex format.
const KeySpec kTriangle = {0.0f, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {}, {0, 1, 2}};

class MeshInstanceTest : public meshtest::MeshFixture {
 protected:
  void SetUp() override {
    meshtest::MeshFixture::SetUp();
    // The sub-meshes are made without an owner because MakeMesh sets it. The track gets a single
    // key, the translation (1,2,3) at time 0, which the world matrix test expects back.
    m_pMesh = meshtest::MakeMesh("Box", {meshtest::MakeSubMesh(nullptr, {kTriangle}, false, "a"),
                                         meshtest::MakeSubMesh(nullptr, {kTriangle}, false, "b")},
                                 meshtest::Translation(1, 2, 3));
  }
  void TearDown() override {
    // The mesh goes before the base class shuts down the shaders and the engine. Instances are
    // locals of the test bodies, so they are already gone by now and do not outlive their mesh.
    delete m_pMesh;
    meshtest::MeshFixture::TearDown();
  }
  vantor::Mesh* m_pMesh = nullptr;
};

void ExpectMatrix(const D3DMATRIX& a, const D3DMATRIX& b) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-6) << r << "," << c;
}

TEST_F(MeshInstanceTest, WorldMatrixIsTheTrackThenTheUserTransform) {
  vantor::MeshInstance C("A", m_pMesh, false);
  vantor::Matrix W(meshtest::Identity());
  C.GetWorldMatrix(W, 0.5f);
  ExpectMatrix(meshtest::Translation(1, 2, 3), W);

  // Defaults with the flag set give the same matrix.
  C.m_bUserTransform = true;
  // The matrix equals the track's again, so the untouched rotation, scale and position together
  // act as the identity.
  C.GetWorldMatrix(W, 0.5f);
  ExpectMatrix(meshtest::Translation(1, 2, 3), W);

  // A point is moved by the track, then rotated (90 degrees about z), scaled, translated.
  C.SetRotation(vantor::Vector(0, 0, 2), 1.5707963f);
  // The axis given to SetRotation above has length 2, yet the expected point shows a plain 90
  // degree turn, so the axis length does not scale the result. The factor 2 comes from this member
  // alone.
  C.m_Scale = vantor::Vector(2, 2, 2);
  C.m_Position = vantor::Vector(10, 0, 0);
  C.GetWorldMatrix(W, 0.5f);
  vantor::Vector P = vantor::MatrixTransformPoint(W, vantor::Vector(1, 0, 0));
  // (1,0,0) + (1,2,3) = (2,2,3) -> rotated (-2,2,3) -> scaled (-4,4,6) -> (6,4,6)
  EXPECT_NEAR(6.0f, P.x, 1e-5);
  EXPECT_NEAR(4.0f, P.y, 1e-5);
  EXPECT_NEAR(6.0f, P.z, 1e-5);

  // Without keys the caller's matrix stays.
  C.m_Track.Clear();
  C.m_bUserTransform = false;
  // A translation that neither the track nor the user transform could produce, so finding it
  // afterwards proves that nothing was written.
  vantor::Matrix CKept(meshtest::Translation(7, 7, 7));
  C.GetWorldMatrix(CKept, 0.0f);
  ExpectMatrix(meshtest::Translation(7, 7, 7), CKept);
}

TEST_F(MeshInstanceTest, SetRotationWithAZeroAxisKeepsTheAxisZero) {
  vantor::MeshInstance C("A", m_pMesh, false);
  C.SetRotation(vantor::Vector(0, 0, 0), 1.0f);
  EXPECT_TRUE(C.m_bUserTransform);
  EXPECT_EQ(0.0f, C.m_Rotation.x);
  EXPECT_EQ(0.0f, C.m_Rotation.y);
  EXPECT_EQ(0.0f, C.m_Rotation.z);
  // A zero vector cannot be normalised, so x, y and z must stay 0 and not turn into NaN. The w
  // part is still the cosine of half the angle, cos(0.5) or about 0.878, and the user transform is
  // switched on all the same.
  EXPECT_NEAR(std::cos(0.5), C.m_Rotation.w, 1e-6);
}

TEST_F(MeshInstanceTest, ClonesAreNumberedByTheInstanceCountAndStartFromTheMesh) {
  vantor::Material CMaterial("a");
  m_pMesh->m_SubMeshes[0]->m_pMaterial = &CMaterial;
  vantor::MeshInstance C("A", m_pMesh, false);
  // The source is made to differ from its mesh in flag, position and track, so the checks can tell
  // whether a clone starts from the mesh or from the source.
  C.m_bUserTransform = true;
  C.m_Position = vantor::Vector(5, 5, 5);
  C.m_Track.Clear();
  // The number in the name is the instance count before the clone joins: C alone gives 1, C and
  // the first clone give 2. The caller owns each clone.
  std::unique_ptr<vantor::MeshInstance> pFirst(C.Clone());
  std::unique_ptr<vantor::MeshInstance> pSecond(C.Clone());
  EXPECT_STREQ("A_Instance1", pFirst->GetName()->c_str());
  EXPECT_STREQ("A_Instance2", pSecond->GetName()->c_str());
  EXPECT_EQ(3, m_pMesh->m_iInstanceCount);
  EXPECT_FALSE(pFirst->m_bUserTransform);
  EXPECT_EQ(1u, pFirst->m_Track.GetKeyCount());  // the mesh's track, not the source's
  ASSERT_EQ(2u, pFirst->m_SubMeshInstances.Size());
  EXPECT_EQ(pFirst.get(), pFirst->m_SubMeshInstances[1]->m_pMeshInstance);
  EXPECT_EQ(&CMaterial, pFirst->m_SubMeshInstances[0]->GetMaterial());
  EXPECT_EQ(m_pMesh->m_SubMeshes[1], pFirst->m_SubMeshInstances[1]->m_pSubMesh);
  EXPECT_TRUE(pFirst->m_bCastShadows);

  // Visibility is passed on to the sub-mesh instances of this instance; a clone of the same mesh
  // has its own and keeps them visible.
  C.SetVisible(false);
  EXPECT_FALSE(C.m_SubMeshInstances[0]->m_bVisible);
  EXPECT_FALSE(C.m_SubMeshInstances[1]->m_bVisible);
  EXPECT_TRUE(pFirst->m_SubMeshInstances[0]->m_bVisible);
  pSecond.reset();
  pFirst.reset();
  // Each destroyed clone takes itself off the mesh's count, 3 to 1, with C remaining.
  EXPECT_EQ(1, m_pMesh->m_iInstanceCount);
}

TEST_F(MeshInstanceTest, SettingsReachEverySubMeshInstance) {
  // Two different materials, so that one applied to the wrong sub-mesh index would be noticed.
  vantor::Material CA("a"), CB("b");
  m_pMesh->m_SubMeshes[0]->m_pMaterial = &CA;
  m_pMesh->m_SubMeshes[1]->m_pMaterial = &CB;
  vantor::MeshInstance C("A", m_pMesh, false);
  C.ApplySubMeshMaterials();
  C.SetAlphaId(7);
  C.SetIsInput(true);
  for (unsigned int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(i == 0 ? &CA : &CB, C.m_SubMeshInstances[i]->GetMaterial());
    EXPECT_EQ(7, C.m_SubMeshInstances[i]->m_iAlphaId);
    EXPECT_TRUE(C.m_SubMeshInstances[i]->m_bIsInput);
  }
  EXPECT_EQ(nullptr, C.GetScene());
  EXPECT_STREQ("class vantor::MeshInstance", C.GetDataType()->GetName()->c_str());
}

}  // namespace
