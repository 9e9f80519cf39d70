// The renderable base: construction defaults, the default indexed draw and its failures,
// and the ownership of the index buffer.
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/RenderTarget.h"
#include "engine/scene/Renderable.h"
#include "framework/common/MVException.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

namespace pt = platform::testing;
using Morvek::Data::Exceptions::CMVException;

// The smallest concrete renderable: it supplies the pure accessors and leaves Render to the base
// class. It has no material, so the draws below show that the default Render works without one.
class CTestRenderable : public vantor::Renderable {
 public:
  D3DMATRIX* GetWorldMatrix(float) override { return &m_World; }
  vantor::Material* GetMaterial() override { return nullptr; }
  void SetMaterial(vantor::Material*) override {}
  D3DMATRIX m_World = {};
};

class RenderableTest : public enginetest::EngineFixture {
 protected:
  // The default Render draws whatever the Core's stream cache holds: the static pool here.
  void SetUp() override {
    // The base fixture has to run first, because the Core used on the next lines comes from it.
    enginetest::EngineFixture::SetUp();
    Core()->GetVertexBufferCore().Bind(vantor::VertexBufferCore::Static);
    Core()->MVSetFVF(D3DFVF_XYZ);
  }
  // One triangle: three 16-bit indices fill the 6 bytes. The caller gets the single reference, and
  // a renderable that receives the buffer in m_pIndexBuffer releases it on destruction.
  IDirect3DIndexBuffer9* MakeIndices() {
    IDirect3DIndexBuffer9* pBuffer = nullptr;
    EXPECT_EQ(D3D_OK, Device()->CreateIndexBuffer(6, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &pBuffer,
                                                  nullptr));
    WORD* pIndices = nullptr;
    EXPECT_EQ(D3D_OK, pBuffer->Lock(0, 0, reinterpret_cast<void**>(&pIndices), 0));
    pIndices[0] = 0;
    pIndices[1] = 1;
    pIndices[2] = 2;
    pBuffer->Unlock();
    return pBuffer;
  }
  // A single three-float position at offset 0 of stream 0. Unlike the index buffer, the
  // declaration stays the test's to release.
  IDirect3DVertexDeclaration9* MakeDeclaration() {
    const D3DVERTEXELEMENT9 Elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* pDeclaration = nullptr;
    EXPECT_EQ(D3D_OK, Device()->CreateVertexDeclaration(Elements, &pDeclaration));
    return pDeclaration;
  }
};

TEST_F(RenderableTest, StartsVisibleSolidWithNothingBound) {
  CTestRenderable C;
  EXPECT_EQ(nullptr, C.m_pRenderTarget);
  EXPECT_EQ(nullptr, C.m_pInterval);
  EXPECT_FALSE(C.m_bIsInput);
  EXPECT_EQ(100, C.GetRenderGroup());
  EXPECT_EQ(D3DFILL_SOLID, C.GetFillMode());
  EXPECT_EQ(0u, C.m_uiPrimitiveCount);
  EXPECT_EQ(0u, C.m_uiVertexCount);
  EXPECT_EQ(24u, C.m_uiStride);
  EXPECT_EQ(nullptr, C.m_pVertexDeclaration);
  EXPECT_EQ(0u, C.m_uiBaseVertex);
  EXPECT_EQ(nullptr, C.m_pIndexBuffer);
  EXPECT_TRUE(C.m_bInView);
  EXPECT_TRUE(C.m_bVisible);
  EXPECT_EQ(0, C.m_iAlphaId);
  C.SetIsInput(true);
  EXPECT_TRUE(C.m_bIsInput);
}

TEST_F(RenderableTest, DefaultRenderDrawsIndexedTrianglesIntoTheBackBuffer) {
  CTestRenderable C;
  C.m_pIndexBuffer = MakeIndices();
  C.m_pVertexDeclaration = MakeDeclaration();
  C.m_iFillMode = D3DFILL_WIREFRAME;
  C.m_uiBaseVertex = 7;  // drawn from 7 / 3
  C.m_uiVertexCount = 3;
  C.m_uiPrimitiveCount = 1;
  Core()->MVBeginRender(false);
  // Cleared after the frame has begun, so the records checked below hold only what Render itself
  // does.
  pt::ClearD3D9Records(Device());

  C.Render(0.5f);

  std::vector<platform::d3d9::DrawRecord> CDraws = pt::Draws(Device());
  ASSERT_EQ(1u, CDraws.size());
  const platform::d3d9::DrawRecord& CDraw = CDraws[0];
  EXPECT_EQ(platform::d3d9::DrawKind::kIndexedPrimitive, CDraw.kind);
  EXPECT_EQ(D3DPT_TRIANGLELIST, CDraw.type);
  // Integer division: 7 / 3 gives 2 and the remainder 1 is dropped. A base that is not a multiple
  // of 3 covers the rounding as well.
  EXPECT_EQ(2, CDraw.baseVertexIndex);
  EXPECT_EQ(0u, CDraw.minVertexIndex);
  EXPECT_EQ(3u, CDraw.numVertices);
  EXPECT_EQ(0u, CDraw.startIndex);
  EXPECT_EQ(1u, CDraw.primitiveCount);
  EXPECT_EQ(static_cast<DWORD>(D3DFILL_WIREFRAME), CDraw.state->renderStates[D3DRS_FILLMODE]);
  EXPECT_EQ(C.m_pVertexDeclaration, pt::BoundDeclaration(Device()));
  EXPECT_EQ(C.m_pIndexBuffer, pt::BoundIndices(Device()));
  // With no render target set, Render leaves clearing to others and draws into the Core's target
  // 0, so earlier draws of the frame are kept.
  EXPECT_TRUE(coretest::Calls(Device(), "Clear").empty());
  EXPECT_EQ(Core()->GetTarget(0), Core()->GetCurrentTarget());
  Core()->MVEndRender(false);
  // The test drops its own reference and nulls the field, so the renderable holds no stale pointer
  // when it is destroyed.
  C.m_pVertexDeclaration->Release();
  C.m_pVertexDeclaration = nullptr;
}

TEST_F(RenderableTest, DefaultRenderIntoATargetClearsIt) {
  // Declared before the renderable, so it is destroyed after it and the pointer set below stays
  // valid for the renderable's whole life.
  vantor::RenderTarget CTarget("<renderable target>", 4, 4, true);
  CTestRenderable C;
  C.m_pIndexBuffer = MakeIndices();
  C.m_uiVertexCount = 3;
  C.m_uiPrimitiveCount = 1;
  C.SetRenderTarget(&CTarget);
  Core()->MVBeginRender(false);
  pt::ClearD3D9Records(Device());

  C.Render(0.0f);

  EXPECT_EQ(Core()->GetTarget(CTarget.GetSlot()), Core()->GetCurrentTarget());
  EXPECT_EQ(1u, coretest::Calls(Device(), "Clear").size());
  EXPECT_EQ(1u, pt::Draws(Device()).size());
  // Puts the back buffer in place again before the frame ends, as CTarget is destroyed on leaving
  // the test and must not remain the current target.
  vantor::RenderTarget::BindBackBuffer(false);
  Core()->MVEndRender(false);
}

TEST_F(RenderableTest, DefaultRenderWithoutIndexBufferThrowsBeforeDrawing) {
  CTestRenderable C;
  // A primitive is asked for, so the missing index buffer is the reason nothing is drawn, not an
  // empty count.
  C.m_uiPrimitiveCount = 1;
  ASSERT_EQ("No index buffer! Only indexed primitives please (graphic cards are optimized for that)",
            testsupport::ThrownText([&] { C.Render(0.0f); }));
  EXPECT_TRUE(pt::Draws(Device()).empty());
}

TEST_F(RenderableTest, FailedDeclarationIsLoggedAndTheDrawGoesOn) {
  CTestRenderable C;
  C.m_pIndexBuffer = MakeIndices();
  C.m_pVertexDeclaration = MakeDeclaration();
  C.m_uiVertexCount = 3;
  C.m_uiPrimitiveCount = 1;
  Core()->MVBeginRender(false);
  // Armed after MVBeginRender, so that the one failure is kept for the declaration set by Render.
  pt::FailNext("IDirect3DDevice9::SetVertexDeclaration", 1, D3DERR_INVALIDCALL);

  C.Render(0.0f);
  Core()->MVEndRender(false);

  // The whole error log is compared: the failure leaves exactly this line and is not thrown.
  EXPECT_EQ("[vantor][core]: Could not set vertex declaration.\r\n", coretest::ErrorLog());
  EXPECT_EQ(1u, pt::Draws(Device()).size());
  C.m_pVertexDeclaration->Release();
  C.m_pVertexDeclaration = nullptr;
}

TEST_F(RenderableTest, DestructionReleasesTheIndexBufferOnce) {
  IDirect3DIndexBuffer9* pBuffer = MakeIndices();
  // A second reference keeps the buffer alive past the renderable, so its count can still be read.
  // Creation gives 1 and this makes 2; assigning the field adds none, and the destructor takes one
  // away, leaving 1.
  pBuffer->AddRef();
  {
    CTestRenderable C;
    C.m_pIndexBuffer = pBuffer;
    EXPECT_EQ(2u, pt::RefCount(pBuffer));
  }
  EXPECT_EQ(1u, pt::RefCount(pBuffer));
  pBuffer->Release();
}

}  // namespace
