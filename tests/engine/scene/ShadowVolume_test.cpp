// Shadow volumes: the face and edge tables of closed and open meshes, the buffers built from
// them, and the two stencil passes as draw records and as stencil values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/scene/Light.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshInstance.h"
#include "tests/engine/scene/MeshTestSupport.h"

namespace {

namespace pt = platform::testing;
using meshtest::KeySpec;

// A cube of edge 2 around the origin, 8 shared corners, 12 outward (clockwise seen from
// outside, the front-face order of Direct3D) triangles.
KeySpec Cube() {
  KeySpec k;
  k.time = 0.0f;
  k.positions = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1, -1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1};
  k.indices = {0, 3, 2, 0, 2, 1,   // z = -1
               4, 5, 6, 4, 6, 7,   // z = +1
               0, 1, 5, 0, 5, 4,   // y = -1
               3, 7, 6, 3, 6, 2,   // y = +1
               0, 4, 7, 0, 7, 3,   // x = -1
               1, 2, 6, 1, 6, 5};  // x = +1
  return k;
}

struct ShadowCase {
  const char* name;
  KeySpec key;
  unsigned int triangles;
  unsigned int indices;
};

std::vector<uint16_t> Indices(IDirect3DIndexBuffer9* p) {
  std::vector<BYTE> CBytes = pt::BufferBytes(p);
  std::vector<uint16_t> C(CBytes.size() / 2);
  std::memcpy(C.data(), CBytes.data(), C.size() * 2);
  return C;
}

class ShadowVolumeTest : public meshtest::MeshFixture {
 protected:
  std::unique_ptr<vantor::MeshInstance> Instance(const KeySpec& k) {
    m_pMesh.reset(meshtest::MakeMesh("M", {meshtest::MakeSubMesh(nullptr, {k}, false)}, meshtest::Identity()));
    return std::unique_ptr<vantor::MeshInstance>(new vantor::MeshInstance("I", m_pMesh.get(), false));
  }
  void TearDown() override {
    m_pMesh.reset();
    meshtest::MeshFixture::TearDown();
  }
  std::unique_ptr<vantor::Mesh> m_pMesh;
};

TEST_F(ShadowVolumeTest, EdgeTablesOfClosedAndOpenMeshes) {
  const float fNext = std::nextafter(1.0f, 2.0f);
  ShadowCase Cases[] = {
      {"closed cube: 18 shared edges", Cube(), 12 + 36, 36 + 108},
      {"tetrahedron: 6 shared edges",
       {0.0f, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {}, {}, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}},
       16,
       48},
      {"single triangle", {0.0f, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {}, {0, 1, 2}}, 1, 3},
      {"two triangles, one shared edge", {0.0f, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {}, {}, {0, 1, 2, 2, 1, 3}}, 4, 12},
      {"inconsistent winding is not paired",
       {0.0f, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {}, {}, {0, 1, 2, 1, 2, 3}},
       2,
       6},
      {"positions a bit apart are not one corner",
       {0.0f, {0, 0, 0, 1, 0, 0, 0, 1, 0, fNext, 0, 0, 0, 1, 0, 1, 1, 0}, {}, {}, {0, 1, 2, 2, 3, 5}},
       2,
       6},
  };
  for (const ShadowCase& c : Cases) {
    SCOPED_TRACE(c.name);
    auto p = Instance(c.key);
    p->BuildShadowVolume();
    ASSERT_TRUE(p->m_bShadowBuilt);
    EXPECT_EQ(c.triangles, p->m_uiShadowTriangles);
    std::vector<uint16_t> CIndices = Indices(p->m_pShadowIB);
    ASSERT_EQ(c.indices, CIndices.size());
    const unsigned int F = static_cast<unsigned int>(c.key.indices.size() / 3);
    EXPECT_EQ(F * 3 * 24, pt::BufferBytes(p->m_pShadowVB).size());
    for (unsigned int i = 0; i < 3 * F; ++i) EXPECT_EQ(i, CIndices[i]);
  }
}

// Each entry of two faces (a, b from face i, c, d from face j) gives b a c, d b c: degenerate
// until extruded, with the face normals stored per face vertex.
TEST_F(ShadowVolumeTest, SharedEdgeGivesTwoDegenerateTriangles) {
  auto p = Instance({0.0f, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {}, {}, {0, 1, 2, 2, 1, 3}});
  p->BuildShadowVolume();
  ASSERT_TRUE(p->m_bShadowBuilt);
  // Face 0's edge 1 (v1 -> v2) meets face 1's edge 0 (v2 -> v1): a = 1, b = 2, c = 4, d = 3.
  std::vector<uint16_t> CIndices = Indices(p->m_pShadowIB);
  std::vector<uint16_t> CExpected = {0, 1, 2, 3, 4, 5, 2, 1, 4, 3, 2, 4};
  EXPECT_EQ(CExpected, CIndices);
  EXPECT_EQ(p->m_pFaces + 1, p->m_pFaces[0].m_pNeighbours[1]);
  EXPECT_EQ(p->m_pFaces + 0, p->m_pFaces[1].m_pNeighbours[0]);
  std::vector<BYTE> CVertices = pt::BufferBytes(p->m_pShadowVB);
  float V[6];
  std::memcpy(V, CVertices.data() + 24 * 4, 24);  // vertex 4 = face 1, corner 1 = (1, 0, 0)
  EXPECT_EQ(1.0f, V[0]);
  EXPECT_EQ(0.0f, V[1]);
  EXPECT_EQ(0.0f, V[3]);
  EXPECT_EQ(0.0f, V[4]);
  EXPECT_EQ(1.0f, std::fabs(V[5]));
}

TEST_F(ShadowVolumeTest, NoVolumeWithoutCastShadowsOrBuffers) {
  auto p = Instance(Cube());
  p->m_bCastShadows = false;
  p->BuildShadowVolume();
  EXPECT_FALSE(p->m_bShadowBuilt);
  EXPECT_EQ(nullptr, p->m_pShadowVB);
  vantor::Light CLight("L");
  p->RenderShadowVolume(0.0f, &CLight);
  EXPECT_TRUE(pt::Draws(Device()).empty());

  p->m_bCastShadows = true;
  pt::FailNext("IDirect3DDevice9::CreateIndexBuffer", 1, static_cast<uint32_t>(D3DERR_OUTOFVIDEOMEMORY));
  p->BuildShadowVolume();
  EXPECT_FALSE(p->m_bShadowBuilt);
  EXPECT_EQ(nullptr, p->m_pShadowVB);
  EXPECT_EQ(nullptr, p->m_pShadowIB);
  p->BuildShadowVolume();
  EXPECT_TRUE(p->m_bShadowBuilt);
}

// Light and eye at the origin, the cube 5 units ahead; depth cleared to a plane behind the
// cube. The back faces fail the depth test inside the cube's silhouette only, so the stencil
// counts 1 there and 0 around it.
TEST_F(ShadowVolumeTest, TwoStencilPassesMarkTheShadowedPixels) {
  auto p = Instance(Cube());
  p->m_Track.Clear();
  p->m_Track.AddKey(vantor::Matrix(meshtest::Translation(0, 0, 5)), 0.0f);
  p->BuildShadowVolume();
  ASSERT_TRUE(p->m_bShadowBuilt);

  vantor::Matrix CView(meshtest::Identity()), CProjection(meshtest::Identity());
  vantor::MatrixPerspectiveFov(CProjection, 1.5707963f, 4.0f / 3.0f, 1.0f, 2000.0f);
  Core()->MVSetViewTransform(CView);
  Core()->MVSetProjectionTransform(CProjection);
  vantor::Light CLight("L");
  CLight.Position = {0, 0, 0};
  CLight.Range = 300.0f;

  ASSERT_EQ(D3D_OK, Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.99f, 0));
  ASSERT_EQ(D3D_OK, Device()->BeginScene());
  pt::ClearD3D9Records(Device());
  p->RenderShadowVolume(0.0f, &CLight);
  Device()->EndScene();

  auto CDraws = pt::Draws(Device());
  ASSERT_EQ(2u, CDraws.size());
  const DWORD Cull[2] = {D3DCULL_CW, D3DCULL_CCW};
  const DWORD ZFail[2] = {D3DSTENCILOP_INCRSAT, D3DSTENCILOP_DECRSAT};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(48u, CDraws[i].primitiveCount);
    EXPECT_EQ(36u, CDraws[i].numVertices);
    EXPECT_EQ(0, CDraws[i].baseVertexIndex);
    ASSERT_EQ(1u, CDraws[i].streams.size());
    EXPECT_EQ(24u, CDraws[i].streams[0].stride);
    EXPECT_EQ(Cull[i], CDraws[i].state->renderStates[D3DRS_CULLMODE]);
    EXPECT_EQ(ZFail[i], CDraws[i].state->renderStates[D3DRS_STENCILZFAIL]);
    EXPECT_EQ(0u, CDraws[i].state->renderStates[D3DRS_COLORWRITEENABLE]);
    EXPECT_EQ(TRUE, CDraws[i].state->renderStates[D3DRS_STENCILENABLE]);
    EXPECT_EQ(FALSE, CDraws[i].state->renderStates[D3DRS_ZWRITEENABLE]);
  }
  EXPECT_EQ(D3DFVF_XYZ | D3DFVF_NORMAL, pt::BoundFVF(Device()));
  // The light in object space: the origin seen from the cube's centre.
  auto c21 = pt::VertexShaderConstantF(Device(), 21);
  EXPECT_FLOAT_EQ(-5.0f, c21[2]);
  EXPECT_EQ(1.0f, c21[3]);
  EXPECT_EQ(1000.0f, pt::VertexShaderConstantF(Device(), 44)[0]);
  EXPECT_EQ(300.0f, pt::VertexShaderConstantF(Device(), 43)[1]);

  IDirect3DSurface9* pDepth = pt::BoundDepthStencil(Device());
  ASSERT_NE(nullptr, pDepth);
  DWORD uCentre = 9, uCorner = 9;
  pt::ReadDepth(pDepth, 8, 6, &uCentre);
  pt::ReadDepth(pDepth, 0, 0, &uCorner);
  EXPECT_EQ(1u, uCentre);
  EXPECT_EQ(0u, uCorner);
}

}  // namespace
