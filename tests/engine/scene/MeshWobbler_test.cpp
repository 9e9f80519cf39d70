// The mesh wobbler: its refusals, the vertices it takes from the instance, the cosine
// displacement along the normals, the normals recomputed per face, and the deformed vertices
// drawn by the deformed instance alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/scene/Mesh.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshWobbler.h"
#include "engine/scene/SubMeshInstance.h"
#include "framework/common/MVException.h"
#include "tests/engine/scene/MeshTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

using meshtest::KeySpec;
using Morvek::Data::Exceptions::CMVException;
using vantor::IMeshDeformer;

namespace pt = platform::testing;

// Two faces over four vertices sharing the edge v1-v2: (0,1,2) in z = 0 and (2,1,3) bent up;
// every normal (0, 0, 1).
const KeySpec kTwoFaces = {
    0.0f, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1}, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, {}, {0, 1, 2, 2, 1, 3}};

float FloatAt(const std::vector<BYTE>& CBytes, size_t uIndex) {
  float f;
  std::memcpy(&f, CBytes.data() + 4 * uIndex, 4);
  return f;
}

class MeshWobblerTest : public meshtest::MeshFixture {
 protected:
  void SetUp() override {
    meshtest::MeshFixture::SetUp();
    m_pMesh = meshtest::MakeMesh("M", {meshtest::MakeSubMesh(nullptr, {kTwoFaces}, false)}, meshtest::Identity());
    m_pInstance = new vantor::MeshInstance("I", m_pMesh, false);
  }
  void TearDown() override {
    delete m_pInstance;
    delete m_pMesh;
    meshtest::MeshFixture::TearDown();
  }
  vantor::Mesh* m_pMesh = nullptr;
  vantor::MeshInstance* m_pInstance = nullptr;
};

TEST_F(MeshWobblerTest, RefusesAMissingInputAndMultiMaterialMeshes) {
  vantor::MeshWobbler C;
  EXPECT_EQ("Set an input first! (MeshDeformer)", testsupport::ThrownText([&] { C.Deform(0.0f); }));
  vantor::Mesh* pTwo = meshtest::MakeMesh("Two",
                                          {meshtest::MakeSubMesh(nullptr, {kTwoFaces}, false),
                                           meshtest::MakeSubMesh(nullptr, {kTwoFaces}, false)},
                                          meshtest::Identity());
  {
    vantor::MeshInstance CTwo("T", pTwo, false);
    EXPECT_EQ("Can only work on meshes with one submesh (multimaterial not supported)",
              testsupport::ThrownText([&] { C.SetMesh(&CTwo); }));
    EXPECT_EQ(&CTwo, C.m_pMeshInstance);
    C.SetMesh(nullptr);
    EXPECT_EQ(nullptr, C.m_pMeshInstance);
  }
  delete pTwo;
  EXPECT_EQ(0u, C.m_uiVertexCount);
}

// Attaching takes the vertices of the sub-mesh's key at 0.0, in index order.
TEST_F(MeshWobblerTest, AttachingTakesTheInstancesVertices) {
  vantor::MeshWobbler C;
  C.SetMesh(m_pInstance);
  ASSERT_EQ(4u, C.m_uiVertexCount);
  for (unsigned int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kTwoFaces.positions[3 * i], C.m_pSourceVertices[i].x);
    EXPECT_EQ(kTwoFaces.positions[3 * i + 1], C.m_pSourceVertices[i].y);
    EXPECT_EQ(1.0f, C.m_pSourceVertices[i].nz);
    EXPECT_EQ(C.m_pSourceVertices[i].z, C.m_pOutVertices[i].z);
  }
}

TEST_F(MeshWobblerTest, MovesEachVertexAlongItsNormalByTheCosineWave) {
  const float kHalfPi = 1.5707963705062866f;
  struct Row {
    const char* name;
    float amplitude, frequency, phase, ix, time;
    float expected[4];  // displacement of each vertex
  } Rows[] = {
      {"amplitude 0", 0.0f, 3.0f, 1.0f, 1.0f, 2.0f, {0, 0, 0, 0}},
      {"no influence: cos 0", 0.5f, 0.0f, 0.0f, 0.0f, 3.0f, {0.5f, 0.5f, 0.5f, 0.5f}},
      {"influence along x", 2.0f, 0.0f, 0.0f, kHalfPi, 0.0f, {2.0f, 0.0f, 2.0f, 0.0f}},
      {"frequency and phase", 1.0f, kHalfPi, kHalfPi, 0.0f, 2.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
  };
  for (const Row& r : Rows) {
    SCOPED_TRACE(r.name);
    vantor::MeshWobbler C;
    C.SetMesh(m_pInstance);
    C.m_fStartTime = 1.0f;
    C.m_fAmplitude.SetValue(r.amplitude);
    C.m_fFrequency.SetValue(r.frequency);
    C.m_fPhase.SetValue(r.phase);
    C.m_Influence[0].SetValue(r.ix);
    C.Deform(r.time + 1.0f);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(C.m_pSourceVertices[i].x, C.m_pOutVertices[i].x);
      EXPECT_NEAR(C.m_pSourceVertices[i].z + r.expected[i], C.m_pOutVertices[i].z, 1e-6 * (1 + r.amplitude));
    }
  }
}

// The wave at x = pi/2 is the cosine of the float nearest pi/2: below 1e-7 of the amplitude.
TEST_F(MeshWobblerTest, VertexAtAQuarterWaveBarelyMoves) {
  vantor::MeshWobbler C;
  C.SetMesh(m_pInstance);
  C.m_pSourceVertices[1].x = 1.5707963705062866f;
  C.m_fAmplitude.SetValue(1000.0f);
  C.m_Influence[0].SetValue(1.0f);
  C.Deform(0.0f);
  EXPECT_LT(std::fabs(C.m_pOutVertices[1].z), 1000.0f * 1e-7f);
  EXPECT_GT(std::fabs(C.m_pOutVertices[1].z), 0.0f);
}

// Normals come from the faces; a vertex of both faces keeps the second face's.
TEST_F(MeshWobblerTest, NormalsAreRecomputedPerFaceTheLastFaceWinning) {
  vantor::MeshWobbler C;
  C.SetMesh(m_pInstance);
  C.Deform(0.0f);
  // Face 0 lies in z = 0: (a - c) x (b - c) for a = v0, b = v1, c = v2 is (0, 0, 1) scaled.
  EXPECT_FLOAT_EQ(1.0f, C.m_pOutVertices[0].nz);
  // Face 1 (v2, v1, v3): a - c = (-1, 0, -1), b - c = (0, -1, -1); cross (-1, -1, 1) / sqrt 3.
  const float s = 1.0f / std::sqrt(3.0f);
  for (int i : {1, 2, 3}) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(-s, C.m_pOutVertices[i].nx, 1e-6);
    EXPECT_NEAR(-s, C.m_pOutVertices[i].ny, 1e-6);
    EXPECT_NEAR(s, C.m_pOutVertices[i].nz, 1e-6);
  }
}

// The deformed vertices reach the draw of the deformed instance, from vertices of its own; a
// clone that shares the same static range keeps drawing it undeformed, and released, the
// instance draws the shared range again.
TEST_F(MeshWobblerTest, DeformedVerticesAreDrawnByTheDeformedInstanceAlone) {
  vantor::MeshInstance* pClone = m_pInstance->Clone();
  vantor::SubMeshInstance* pShared = m_pInstance->m_SubMeshInstances[0];
  vantor::SubMeshInstance* pDeformed = pClone->m_SubMeshInstances[0];
  ASSERT_EQ(pShared->m_uiBaseVertex, pDeformed->m_uiBaseVertex);
  const unsigned int uShared = pShared->m_uiBaseVertex;
  ASSERT_EQ(D3D_OK, Device()->BeginScene());
  // The z of vertex 2 in the draw of a sub-mesh instance, and the set it came from.
  auto DrawnZ = [&](vantor::SubMeshInstance* p, bool* pDynamic) {
    pt::ClearD3D9Records(Device());
    p->Render(0.0f);
    auto CDraws = pt::Draws(Device());
    EXPECT_EQ(1u, CDraws.size());
    if (CDraws.empty()) return -100.0f;
    *pDynamic = pt::BoundStream(Device(), 0) == Core()->GetVertexBufferCore().m_pDynamic[0];
    for (const auto& S : CDraws[0].streams)
      if (S.stream == 0) return FloatAt(S.bytes, 3 * 2 + 2);
    return -100.0f;
  };

  vantor::MeshWobbler C;
  C.m_fAmplitude.SetValue(0.5f);
  C.SetMesh(pClone);
  C.Deform(0.0f);
  bool bDynamic = false;
  EXPECT_FLOAT_EQ(0.5f, DrawnZ(pDeformed, &bDynamic));
  EXPECT_TRUE(bDynamic);
  EXPECT_FLOAT_EQ(0.0f, DrawnZ(pShared, &bDynamic));
  EXPECT_FALSE(bDynamic);
  EXPECT_EQ(uShared, pShared->m_uiBaseVertex);

  C.ReleaseMesh();
  EXPECT_EQ(nullptr, C.m_pMeshInstance);
  EXPECT_FLOAT_EQ(0.0f, DrawnZ(pDeformed, &bDynamic));
  EXPECT_FALSE(bDynamic);
  EXPECT_EQ(uShared, pDeformed->m_uiBaseVertex);
  Device()->EndScene();
  delete pClone;
}

}  // namespace
