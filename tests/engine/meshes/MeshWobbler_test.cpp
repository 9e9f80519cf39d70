// The mesh wobbler: its refusals, the cosine displacement along the normals, and the normals
// recomputed per face.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/Mesh.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshWobbler.h"
#include "framework/common/MVException.h"
#include "tests/engine/meshes/MeshTestSupport.h"

namespace {

using meshtest::KeySpec;
using Morvek::Data::Exceptions::CMVException;
using vantor::IMeshDeformer;

// Two faces over four vertices sharing the edge v1-v2: (0,1,2) in z = 0 and (2,1,3) bent up.
const KeySpec kTwoFaces = {0.0f, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1}, {}, {}, {0, 1, 2, 2, 1, 3}};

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
  // The deformer's arrays, filled as its owner would: positions and normals (0, 0, 1).
  void Fill(vantor::MeshWobbler& C) {
    const float* p = kTwoFaces.positions.data();
    C.m_uiVertexCount = 4;
    C.m_pSourceVertices = new IMeshDeformer::_sVertex[4];
    C.m_pOutVertices = new IMeshDeformer::_sVertex[4];
    for (int i = 0; i < 4; ++i) C.m_pSourceVertices[i] = {p[3 * i], p[3 * i + 1], p[3 * i + 2], 0, 0, 1};
  }
  vantor::Mesh* m_pMesh = nullptr;
  vantor::MeshInstance* m_pInstance = nullptr;
};

TEST_F(MeshWobblerTest, RefusesAMissingInputAndMultiMaterialMeshes) {
  vantor::MeshWobbler C;
  try {
    C.Deform(0.0f);
    ADD_FAILURE() << "no exception";
  } catch (const CMVException& e) {
    EXPECT_STREQ("Set an input first! (MeshDeformer)", e.What());
  }
  vantor::Mesh* pTwo = meshtest::MakeMesh("Two",
                                          {meshtest::MakeSubMesh(nullptr, {kTwoFaces}, false),
                                           meshtest::MakeSubMesh(nullptr, {kTwoFaces}, false)},
                                          meshtest::Identity());
  {
    vantor::MeshInstance CTwo("T", pTwo, false);
    try {
      C.SetMesh(&CTwo);
      ADD_FAILURE() << "no exception";
    } catch (const CMVException& e) {
      EXPECT_STREQ("Can only work on meshes with one submesh (multimaterial not supported)", e.What());
    }
    EXPECT_EQ(&CTwo, C.m_pMeshInstance);
    C.SetMesh(nullptr);
    EXPECT_EQ(nullptr, C.m_pMeshInstance);
  }
  delete pTwo;
  // Attached, a deformer without vertex data only checks its input.
  C.SetMesh(m_pInstance);
  EXPECT_NO_THROW(C.Deform(1.0f));
  EXPECT_EQ(0u, C.m_uiVertexCount);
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
    Fill(C);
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
  Fill(C);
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
  Fill(C);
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

}  // namespace
