// Billboards: the own material and the static quad, the draw through the state cache, the
// input target's texture, and the texture and alpha-map setters with their refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/Material.h"
#include "engine/core/RenderTarget.h"
#include "engine/effects/BillBoard.h"
#include "framework/common/MVException.h"
#include "framework/io/MVStreamDispatcher.h"
#include "tests/engine/effects/EffectsTestSupport.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ThrownText.h"

namespace {

namespace pt = platform::testing;
using Morvek::Data::Exceptions::CMVException;
using vantor::BillBoard;

class BillBoardTest : public enginetest::EngineFixture {};

TEST_F(BillBoardTest, OwnMaterialModulatesCurrentByTexture) {
  BillBoard C;
  ASSERT_NE(nullptr, C.GetMaterial());
  EXPECT_STREQ("BILLBOARD_OWN_MATERIAL", C.GetMaterial()->GetName()->c_str());
  vantor::ShaderStage* pStage = C.GetMaterial()->GetStage(1);
  ASSERT_NE(nullptr, pStage);
  EXPECT_EQ(static_cast<DWORD>(D3DTOP_MODULATE), pStage->m_ColorStages[0].m_dwOperation);
  EXPECT_EQ(static_cast<DWORD>(D3DTA_CURRENT), pStage->m_ColorStages[0].m_dwArg1);
  EXPECT_EQ(static_cast<DWORD>(D3DTA_TEXTURE), pStage->m_ColorStages[0].m_dwArg2);
  // The pass at index 1 is the sole one the constructor fills; a stage at another index would add
  // a pass to the material.
  for (int i = 0; i < vantor::Material::STAGES; ++i) {
    if (i == 1) continue;
    EXPECT_EQ(nullptr, C.GetMaterial()->GetStage(i)) << "pass " << i;
  }

  vantor::Material* pOther = new vantor::Material("other");
  C.SetMaterial(pOther);
  EXPECT_EQ(pOther, C.GetMaterial());
}

// Each billboard takes four more static vertices, for good.
TEST_F(BillBoardTest, QuadGoesIntoTheStaticStreams) {
  vantor::VertexBufferCore& CPool = Core()->GetVertexBufferCore();
  BillBoard CFirst;
  BillBoard CSecond;
  // Bases are compared relative to each other, so the test does not depend on what already sits in
  // the pool. If the first quad starts at vertex 0, the second starts at 4 and the static count
  // ends at 8.
  EXPECT_EQ(CFirst.m_uiBaseVertex + 4, CSecond.m_uiBaseVertex);
  EXPECT_EQ(CSecond.m_uiBaseVertex + 4, CPool.m_uStaticCount);

  // Positions and texture coordinates live in separate streams that share one vertex index but
  // differ in stride: three floats make 12 bytes, two make 8. For base vertex 4 the quad therefore
  // begins at byte 48 of stream 0 and byte 32 of stream 2. The order is top left, top right,
  // bottom left, bottom right, as a two-triangle strip needs it, with v growing downwards while y
  // grows upwards.
  std::vector<BYTE> CPositions = pt::BufferBytes(CPool.m_pStatic[0]);
  std::vector<BYTE> CTexCoords = pt::BufferBytes(CPool.m_pStatic[2]);
  const float kPositions[4][3] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
  const float kTexCoords[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  EXPECT_EQ(0, std::memcmp(kPositions, &CPositions[CSecond.m_uiBaseVertex * 12], sizeof(kPositions)));
  EXPECT_EQ(0, std::memcmp(kTexCoords, &CTexCoords[CSecond.m_uiBaseVertex * 8], sizeof(kTexCoords)));
}

TEST_F(BillBoardTest, DrawsAStripFromItsBaseVertexWithItsStates) {
  struct Case { bool bCull; bool bBlend; DWORD dwCull; };
  const Case kCases[] = {{false, false, D3DCULL_NONE}, {true, true, D3DCULL_CCW}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "cull " << c.bCull << " blend " << c.bBlend);
    BillBoard C;
    C.m_bCullBackFaces = c.bCull;
    C.GetMaterial()->m_bAlphaBlending = c.bBlend;
    C.m_Position = vantor::Vector(1.0f, 2.0f, 3.0f);
    C.m_Scale = vantor::Vector(2.0f, 2.0f, 2.0f);
    // Position and scale are written straight into the fields, so the flag is raised by hand to
    // mark them as changed. Render is expected to bring the world matrix up to date and clear it.
    C.m_bDirty = true;
    // Clockwise culling is neither of the expected values, so a Render that left the cull mode
    // alone would fail in both cases.
    Core()->MVSetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    Core()->MVBeginRender(false);
    // Clearing after MVBeginRender leaves just what Render itself issues, which lets the test
    // demand exactly one draw.
    pt::ClearD3D9Records(Device());

    C.Render(0.0f);
    Core()->MVEndRender(false);

    std::vector<platform::d3d9::DrawRecord> CDraws = pt::Draws(Device());
    ASSERT_EQ(1u, CDraws.size());
    const platform::d3d9::DrawRecord& CDraw = CDraws[0];
    EXPECT_EQ(platform::d3d9::DrawKind::kPrimitive, CDraw.kind);
    EXPECT_EQ(D3DPT_TRIANGLESTRIP, CDraw.type);
    EXPECT_EQ(C.m_uiBaseVertex, CDraw.startVertex);
    EXPECT_EQ(2u, CDraw.primitiveCount);
    // These are the states captured with the draw record, not the current ones: the billboard may
    // change them again once it has drawn, as the final cull mode check shows.
    const DWORD* pRS = CDraw.state->renderStates;
    EXPECT_EQ(c.bBlend ? 1u : 0u, pRS[D3DRS_ALPHABLENDENABLE]);
    EXPECT_EQ(0u, pRS[D3DRS_LIGHTING]);
    EXPECT_EQ(c.dwCull, pRS[D3DRS_CULLMODE]);
    EXPECT_EQ(1u, pRS[D3DRS_ZWRITEENABLE]);
    EXPECT_EQ(1u, pRS[D3DRS_ZENABLE]);
    ASSERT_EQ(3u, CDraw.elements.size());
    EXPECT_EQ(3u, CDraw.elements[1].Stream);
    EXPECT_EQ(D3DDECLUSAGE_COLOR, CDraw.elements[1].Usage);
    EXPECT_EQ(2u, CDraw.elements[2].Stream);
    // The scale sits on the diagonal and the translation in the fourth row. With scale 2 and
    // position (1, 2, 3), _41 must be 1 and _43 must be 3; moving before scaling would give 2 and
    // 6.
    const D3DMATRIX World = pt::Transform(Device(), D3DTS_WORLDMATRIX(0));
    EXPECT_EQ(2.0f, World._11);
    EXPECT_EQ(2.0f, World._33);
    EXPECT_EQ(1.0f, World._41);
    EXPECT_EQ(3.0f, World._43);
    EXPECT_FALSE(C.m_bDirty);
    // After drawing, counter-clockwise culling is wanted again, even in the first case, which drew
    // with D3DCULL_NONE. Later draws thus do not inherit the billboard's setting.
    EXPECT_EQ(static_cast<DWORD>(D3DCULL_CCW), Core()->GetWantedRenderState(D3DRS_CULLMODE));
  }
}

TEST_F(BillBoardTest, InputTargetTextureGoesToStageZero) {
  vantor::RenderTarget CInput("<billboard input>", 4, 4, false);
  // The injected failure hits the next CreateTexture call, so it has to come after CInput is built
  // and before CNoSlot. The second target then exists without a texture, which its slot of -1
  // confirms.
  pt::FailNext("IDirect3DDevice9::CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
  vantor::RenderTarget CNoSlot("<no slot>", 4, 4, false);
  ASSERT_EQ(-1, CNoSlot.GetSlot());
  struct Case { vantor::RenderTarget* pInput; bool bBound; };
  // A target without a slot and no target at all are both valid inputs: the billboard still issues
  // its one draw, with stage 0 left empty.
  const Case kCases[] = {{&CInput, true}, {&CNoSlot, false}, {nullptr, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pInput ? c.pInput->GetTargetName().c_str() : "none");
    BillBoard C;
    C.SetInput(c.pInput);
    Core()->MVBeginRender(false);
    pt::ClearD3D9Records(Device());
    C.Draw(0.0f);
    Core()->MVEndRender(false);
    std::vector<platform::d3d9::DrawRecord> CDraws = pt::Draws(Device());
    ASSERT_EQ(1u, CDraws.size());
    IDirect3DBaseTexture9* pExpected = c.bBound ? CInput.GetTexture()->GetTexture() : nullptr;
    EXPECT_EQ(pExpected, CDraws[0].state->textures[0]);
  }
}

TEST_F(BillBoardTest, CubeTexturesAreRefused) {
  BillBoard C;
  vantor::CubeTexture CCube("sky.dds", 4);
  ASSERT_EQ("Can't set a cube texture as billboard texture...", testsupport::ThrownText([&] { C.SetTexture(&CCube); }));
  // The refusal must come before the stage is touched, so the layer count is still 0 and a flat
  // texture can be set afterwards.
  EXPECT_EQ(0, C.GetMaterial()->GetStage(1)->m_iLayerCount);

  vantor::Texture CFlat("flat", 4, 4, 1, D3DFMT_A8R8G8B8, 0);
  C.SetTexture(&CFlat);
  vantor::ShaderStage* pStage = C.GetMaterial()->GetStage(1);
  EXPECT_STREQ("flat", pStage->GetTextureName(0).c_str());
  EXPECT_EQ(&CFlat, pStage->m_pTextures[0]);
  // A texture passed as an object gives the stage its name but leaves m_CTextureName empty; that
  // field follows textures set by file name.
  EXPECT_TRUE(C.m_CTextureName.IsEmpty());
}

class BillBoardFileTest : public BillBoardTest {
 protected:
  void SetUp() override {
    BillBoardTest::SetUp();
    // The base SetUp runs first, then the dispatcher is initialised without a memory block, since
    // these tests load pictures they write into the scratch directory.
    Morvek::DemoSys::CMVStreamDispatcher::GetInstance().Init(nullptr, 1, 0);
  }
  CScratchDir m_CDir;
};

TEST_F(BillBoardFileTest, TextureNamesLoadOnce) {
  const std::string CPath = m_CDir.Write("picture.bmp", enginetest::Bmp24(2, 2, 0x00FF00));
  BillBoard C;
  C.SetTexture(CPath.c_str());
  EXPECT_STREQ(CPath.c_str(), C.m_CTextureName.c_str());
  vantor::ShaderStage* pStage = C.GetMaterial()->GetStage(1);
  EXPECT_STREQ(CPath.c_str(), pStage->GetTextureName(0).c_str());
  ASSERT_NE(nullptr, pStage->m_pTextures[0]);
  EXPECT_TRUE(pStage->m_pTextures[0]->IsLoaded());

  // The file is gone: a second load would throw.
  std::remove(CPath.c_str());
  // The first load has already created a texture, so its record is dropped here. An empty list
  // afterwards shows that repeating the name creates nothing.
  pt::ClearD3D9Records(Device());
  EXPECT_NO_THROW(C.SetTexture(CPath.c_str()));
  EXPECT_TRUE(coretest::Calls(Device(), "CreateTexture").empty());

  // A file that cannot be read keeps the texture and its name, and may be tried again.
  const std::string CMissing = m_CDir / "missing.bmp";
  // The name is held in two places, the billboard and its stage, and a failed load must change
  // neither. The retry uses the same path once the file exists, so remembering the failed name as
  // current would make it skip the load.
  EXPECT_THROW(C.SetTexture(CMissing.c_str()), CMVException);
  EXPECT_STREQ(CPath.c_str(), C.m_CTextureName.c_str());
  EXPECT_STREQ(CPath.c_str(), pStage->GetTextureName(0).c_str());
  m_CDir.Write("missing.bmp", enginetest::Bmp24(2, 2, 0xFF0000));
  C.SetTexture(CMissing.c_str());
  EXPECT_STREQ(CMissing.c_str(), pStage->GetTextureName(0).c_str());
}

TEST_F(BillBoardFileTest, AlphaMapMergesIntoTheTextureAndBlends) {
  const std::string CColour = m_CDir.Write("colour.bmp", enginetest::Bmp24(2, 2, 0x0000FF));
  const std::string CAlpha = m_CDir.Write("alpha.bmp", enginetest::Bmp24(2, 2, 0x808080));
  BillBoard C;
  C.SetTexture(CColour.c_str());

  C.SetAlphaMap((m_CDir / "none.bmp").c_str());  // swallowed: nothing changes
  vantor::ShaderStage* pStage = C.GetMaterial()->GetStage(1);
  EXPECT_FALSE(C.GetMaterial()->m_bAlphaBlending);
  EXPECT_STREQ(CColour.c_str(), pStage->GetTextureName(0).c_str());

  C.SetAlphaMap(CAlpha.c_str());
  EXPECT_TRUE(C.GetMaterial()->m_bAlphaBlending);
  // The merged texture is named by joining alpha path, colour path and suffix, in that order, so
  // each pair of files gets a name built from both. Blending is switched on only with a successful
  // merge; the failed attempt above left it off.
  EXPECT_EQ(CAlpha + CColour + "_AUTOGENALPHA", pStage->GetTextureName(0).c_str());
  EXPECT_NE(nullptr, pStage->m_pTextures[0]);
  EXPECT_EQ(static_cast<DWORD>(D3DTOP_MODULATE), pStage->m_AlphaStages[0].m_dwOperation);
  EXPECT_EQ(static_cast<DWORD>(D3DTA_CURRENT), pStage->m_AlphaStages[0].m_dwArg1);
  EXPECT_EQ(static_cast<DWORD>(D3DTA_TEXTURE), pStage->m_AlphaStages[0].m_dwArg2);
  // The billboard keeps the colour file's name although the stage now carries the merged one, so
  // the two names differ from here on.
  EXPECT_STREQ(CColour.c_str(), C.m_CTextureName.c_str());
}

}  // namespace
