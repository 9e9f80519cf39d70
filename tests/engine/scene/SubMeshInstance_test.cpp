// Sub-mesh instances as the render queue draws them: static and animated streams, the draw
// (base vertex, counts, streams, declaration), clones sharing buffers, the index buffer's
// lifetime, a refused index buffer, a refused unlock, and the frustum test.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/Material.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/SubMeshInstance.h"
#include "tests/engine/scene/MeshTestSupport.h"

namespace {

namespace pt = platform::testing;
using meshtest::KeySpec;

const KeySpec kTriangle = {0.0f, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}, {}, {0, 1, 2}};

float FloatAt(const std::vector<BYTE>& CBytes, size_t uIndex) {
  float f;
  std::memcpy(&f, CBytes.data() + 4 * uIndex, 4);
  return f;
}

const platform::d3d9::DrawRecord::Stream* StreamOf(const platform::d3d9::DrawRecord& CDraw, UINT uStream) {
  for (const auto& s : CDraw.streams)
    if (s.stream == uStream) return &s;
  return nullptr;
}

class SubMeshInstanceTest : public meshtest::MeshFixture {
 protected:
  void SetUp() override {
    meshtest::MeshFixture::SetUp();
    ASSERT_EQ(D3D_OK, Device()->BeginScene());
  }
  void TearDown() override {
    Device()->EndScene();
    meshtest::MeshFixture::TearDown();
  }
};

TEST_F(SubMeshInstanceTest, StaticInstanceDrawsItsRangeOfTheStaticStreams) {
  // Something in the pool first, so the base vertex is not 0.
  float Filler[6] = {};
  Core()->GetVertexBufferCore().AddStatic(2, Filler, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  vantor::Mesh* pMesh = meshtest::MakeMesh("M", {meshtest::MakeSubMesh(nullptr, {kTriangle}, false)},
                                           meshtest::Translation(1, 2, 3));
  {
    vantor::MeshInstance CInstance("I", pMesh, false);
    vantor::SubMeshInstance* p = CInstance.m_SubMeshInstances[0];
    EXPECT_EQ(2u, p->m_uiBaseVertex);
    EXPECT_EQ(1u, p->m_uiPrimitiveCount);
    EXPECT_EQ(3u, p->m_uiVertexCount);
    EXPECT_EQ(12u + 12u, p->m_uiStride);
    EXPECT_EQ(3.0f, p->GetWorldMatrix(0.0f)->_43);
    pt::ClearD3D9Records(Device());
    p->Render(0.0f);
    auto CDraws = pt::Draws(Device());
    ASSERT_EQ(1u, CDraws.size());
    const platform::d3d9::DrawRecord& D = CDraws[0];
    EXPECT_EQ(D3DPT_TRIANGLELIST, D.type);
    EXPECT_EQ(2, D.baseVertexIndex);
    EXPECT_EQ(3u, D.numVertices);
    EXPECT_EQ(1u, D.primitiveCount);
    ASSERT_EQ(2u, D.elements.size());  // position, normal
    EXPECT_EQ(D3DDECLUSAGE_NORMAL, D.elements[1].Usage);
    const platform::d3d9::DrawRecord::Stream* pPositions = StreamOf(D, 0);
    ASSERT_NE(nullptr, pPositions);
    EXPECT_EQ(2u, pPositions->firstVertex);
    EXPECT_EQ(1.0f, FloatAt(pPositions->bytes, 3));
    EXPECT_EQ(Core()->GetVertexBufferCore().m_pStatic[0], pt::BoundStream(Device(), 0));
  }
  delete pMesh;
}

// The dynamic range is rewritten before each draw with the positions at the draw's time.
TEST_F(SubMeshInstanceTest, AnimatedInstanceDrawsPositionsSampledAtTheTime) {
  KeySpec CLater = kTriangle;
  CLater.time = 2.0f;
  CLater.positions = {4, 0, 0, 5, 0, 0, 4, 1, 0};
  CLater.indices.clear();
  vantor::Mesh* pMesh =
      meshtest::MakeMesh("M", {meshtest::MakeSubMesh(nullptr, {kTriangle, CLater}, true)}, meshtest::Identity());
  {
    vantor::MeshInstance CInstance("I", pMesh, false);
    vantor::SubMeshInstance* p = CInstance.m_SubMeshInstances[0];
    for (float fTime : {1.0f, 2.0f}) {
      SCOPED_TRACE(fTime);
      pt::ClearD3D9Records(Device());
      p->Render(fTime);
      auto CDraws = pt::Draws(Device());
      ASSERT_EQ(1u, CDraws.size());
      EXPECT_EQ(static_cast<INT>(p->m_uiBaseVertex), CDraws[0].baseVertexIndex);
      const platform::d3d9::DrawRecord::Stream* pPositions = StreamOf(CDraws[0], 0);
      ASSERT_NE(nullptr, pPositions);
      EXPECT_EQ(2.0f * fTime, FloatAt(pPositions->bytes, 0));
      EXPECT_EQ(Core()->GetVertexBufferCore().m_pDynamic[0], pt::BoundStream(Device(), 0));
    }
  }
  delete pMesh;
}

// A clone draws from the source's vertices and index buffer and never writes the streams;
// the shared buffer lives until the last holder goes.
TEST_F(SubMeshInstanceTest, ClonesShareTheBuffersOfTheirSource) {
  vantor::Mesh* pMesh = meshtest::MakeMesh("M", {meshtest::MakeSubMesh(nullptr, {kTriangle}, true)},
                                           meshtest::Identity());
  vantor::Material CMaterial("mat");
  pMesh->m_SubMeshes[0]->m_pMaterial = &CMaterial;
  vantor::MeshInstance* pSource = new vantor::MeshInstance("I", pMesh, false);
  vantor::MeshInstance* pClone = pSource->Clone();
  vantor::SubMeshInstance* s = pSource->m_SubMeshInstances[0];
  vantor::SubMeshInstance* c = pClone->m_SubMeshInstances[0];
  EXPECT_TRUE(c->m_bSharesBuffers);
  EXPECT_EQ(s->m_uiBaseVertex, c->m_uiBaseVertex);
  EXPECT_EQ(s->m_pIndexBuffer, c->m_pIndexBuffer);
  EXPECT_EQ(&CMaterial, c->GetMaterial());
  EXPECT_EQ(nullptr, s->GetMaterial());
  ASSERT_NE(nullptr, c->m_pVertexDeclaration);

  // Any lock of the dynamic position stream now fails: a clone must not try one.
  pt::FailNext(pt::ObjectFaultName(Core()->GetVertexBufferCore().m_pDynamic[0], "IDirect3DVertexBuffer9::Lock"), 0,
               static_cast<uint32_t>(D3DERR_INVALIDCALL));
  c->Render(1.0f);
  EXPECT_EQ("", coretest::ErrorLog());
  ASSERT_EQ(1u, pt::Draws(Device()).size());
  EXPECT_EQ(c->m_pIndexBuffer, pt::BoundIndices(Device()));
  pt::ClearFaults();

  IDirect3DIndexBuffer9* pShared = s->m_pIndexBuffer;
  pShared->AddRef();
  ULONG uBefore = pt::RefCount(pShared);
  delete pSource;
  EXPECT_EQ(uBefore - 1, pt::RefCount(pShared));
  delete pClone;
  EXPECT_EQ(uBefore - 2, pt::RefCount(pShared));
  pShared->Release();
  EXPECT_EQ(0, pMesh->m_iInstanceCount);
  delete pMesh;
}

TEST_F(SubMeshInstanceTest, RefusedIndexBufferIsLoggedAndNothingIsDrawn) {
  vantor::Mesh* pMesh = meshtest::MakeMesh("M", {meshtest::MakeSubMesh(nullptr, {kTriangle}, false)},
                                           meshtest::Identity());
  pt::FailNext("IDirect3DDevice9::CreateIndexBuffer", 1, static_cast<uint32_t>(D3DERR_OUTOFVIDEOMEMORY));
  {
    vantor::MeshInstance CInstance("I", pMesh, false);
    vantor::SubMeshInstance* p = CInstance.m_SubMeshInstances[0];
    EXPECT_EQ(nullptr, p->m_pIndexBuffer);
    EXPECT_EQ("[vantor][submeshinstance]: Could not create index buffer.\r\n", coretest::ErrorLog());
    p->Render(0.0f);
    EXPECT_TRUE(pt::Draws(Device()).empty());
    std::unique_ptr<vantor::MeshInstance> pClone(CInstance.Clone());
    pClone->m_SubMeshInstances[0]->Render(0.0f);
    EXPECT_TRUE(pt::Draws(Device()).empty());
  }
  delete pMesh;
}

// A refused unlock of a sampled stream is one error line naming the stream; the draw goes on.
TEST_F(SubMeshInstanceTest, RefusedUnlockOfASampledStreamIsLogged) {
  vantor::Mesh* pMesh =
      meshtest::MakeMesh("M", {meshtest::MakeSubMesh(nullptr, {kTriangle}, true)}, meshtest::Identity());
  {
    vantor::MeshInstance CInstance("I", pMesh, false);
    pt::FailNext(pt::ObjectFaultName(Core()->GetVertexBufferCore().m_pDynamic[0], "IDirect3DVertexBuffer9::Unlock"), 1,
                 static_cast<uint32_t>(D3DERR_INVALIDCALL));
    CInstance.m_SubMeshInstances[0]->Render(1.0f);
    pt::ClearFaults();
    EXPECT_EQ("[vantor][vertexbuffer]: Unlocking stream 0 failed.\r\n", coretest::ErrorLog());
    EXPECT_EQ(1u, pt::Draws(Device()).size());
  }
  delete pMesh;
}

// A camera at the origin looking down +z; the sphere of the triangle (centre (1/3, 1/3, 0),
// radius about 0.745) is placed by the mesh track.
TEST_F(SubMeshInstanceTest, CullTestsTheBoundingSphereAgainstTheFrustum) {
  vantor::Mesh* pMesh = meshtest::MakeMesh("M", {meshtest::MakeSubMesh(nullptr, {kTriangle}, false)},
                                           meshtest::Identity());
  vantor::SubMesh* pSubMesh = pMesh->m_SubMeshes[0];
  vantor::Camera CCamera("cam");
  for (vantor::Plane& P : CCamera.m_Frustum) P = vantor::Plane();
  // Only the near plane z >= 1 counts here; the others accept everything.
  for (int i = 0; i < 6; ++i) {
    CCamera.m_Frustum[i].second = vantor::Vector(0, 0, i == 4 ? 1.0f : 0.0f);
    CCamera.m_Frustum[i].length = i == 4 ? -1.0f : 1.0f;
  }
  const float r = pSubMesh->m_fBoundingRadius;
  struct Row {
    const char* name;
    float z;
    bool visible;
    bool animated;
    bool inView;
  } Rows[] = {
      {"in front", 5.0f, true, false, true},
      {"behind", -5.0f, true, false, false},
      {"touching the plane", 1.0f - r, true, false, true},
      {"just beyond", 1.0f - r - 0.01f, true, false, false},
      {"behind but invisible", -5.0f, false, false, true},
      {"behind but animated", -5.0f, true, true, true},
  };
  std::unique_ptr<vantor::MeshInstance> pInstance(new vantor::MeshInstance("I", pMesh, false));
  vantor::MeshInstance& CInstance = *pInstance;
  vantor::SubMeshInstance* p = CInstance.m_SubMeshInstances[0];
  float fTime = 0.0f;
  for (const Row& row : Rows) {
    SCOPED_TRACE(row.name);
    CInstance.m_Track.Clear();
    CInstance.m_Track.AddKey(vantor::Matrix(meshtest::Translation(-1.0f / 3.0f, -1.0f / 3.0f, row.z)), 0.0f);
    p->m_bVisible = row.visible;
    pSubMesh->m_bVertexAnimated = row.animated;
    p->m_bInView = true;
    fTime += 1.0f;  // a new time, so the world matrix is taken again
    vantor::SubMeshInstance::Cull(p, &CCamera, fTime);
    EXPECT_EQ(row.inView, p->m_bInView);
  }
  pSubMesh->m_bVertexAnimated = false;
  p->m_bVisible = true;
  // The same time reuses the cached matrix: a moved track is not seen until the time moves.
  CInstance.m_Track.Clear();
  CInstance.m_Track.AddKey(vantor::Matrix(meshtest::Translation(0, 0, 5)), 0.0f);
  vantor::SubMeshInstance::Cull(p, &CCamera, 100.0f);
  EXPECT_TRUE(p->m_bInView);
  CInstance.m_Track.Clear();
  CInstance.m_Track.AddKey(vantor::Matrix(meshtest::Translation(0, 0, -50)), 0.0f);
  vantor::SubMeshInstance::Cull(p, &CCamera, 100.0f);
  EXPECT_TRUE(p->m_bInView);
  vantor::SubMeshInstance::Cull(p, &CCamera, 101.0f);
  EXPECT_FALSE(p->m_bInView);
  pInstance.reset();
  delete pMesh;
}

}  // namespace
