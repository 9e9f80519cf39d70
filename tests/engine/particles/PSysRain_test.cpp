// Rain and splash systems: drops falling to the ground and splashing, the streak and splash
// quads with their indices, batches, buffers and the switch of the splash system.
#include <gtest/gtest.h>

#include <string>

#include "engine/particles/PSysRain.h"
#include "tests/engine/particles/ParticleTestSupport.h"

namespace {

namespace pt = platform::testing;
using particletest::QuadVertex;
using vantor::Particle;
using vantor::PSysRain;
using vantor::PSysSplash;
using vantor::RandomRange;
using vantor::Vector;

class RainTest : public particletest::ParticleFixture {
 protected:
  static int Live(const vantor::ParticleSystem& C) { return C.m_Particles.m_iUsed; }
  static const Particle* Only(const vantor::ParticleSystem& C) {
    for (int i = 0; i < C.m_Particles.m_iCapacity; ++i)
      if (C.m_Particles.IsUsed(i)) return &C.m_Particles[i];
    return nullptr;
  }
};

TEST_F(RainTest, DropStartsOnTheEmissionSquareAndDiesAtTheGround) {
  PSysRain C;
  EXPECT_EQ(20u, C.m_iVertexCapacity);  // 20 quads per hundred particles
  C.SetEmissionRate(1.0f);
  C.Update(1.0f);
  ASSERT_EQ(1, Live(C));
  const Particle* pDrop = Only(C);
  RandomRange<float> CRadius(-4.0f, 4.0f);
  const float r1 = CRadius.Get(), r2 = CRadius.Get();
  EXPECT_EQ(r2, pDrop->m_Position.x);
  EXPECT_EQ(3.0f, pDrop->m_Position.y);
  EXPECT_EQ(r1, pDrop->m_Position.z);
  EXPECT_EQ(-6.0f, pDrop->m_Velocity.y);
  EXPECT_EQ(0x3F59D9DBu, particletest::Bits(pDrop->m_Color.r));
  EXPECT_EQ(0x3F7BFBFDu, particletest::Bits(pDrop->m_Color.b));

  C.SetEmissionRate(0.0f);
  C.Update(2.0f);  // y 3 - 6 = -3, above the ground at -4
  ASSERT_EQ(1, Live(C));
  EXPECT_EQ(-3.0f, Only(C)->m_Position.y);
  C.Update(2.25f);  // y -4.5: at or below the ground
  EXPECT_EQ(0, Live(C));

  // A drop whose y equals the ground is removed in that update.
  C.SetGroundHeight(0.0f);
  C.SetEmissionRate(1.0f);
  C.Update(3.25f);
  C.SetEmissionRate(0.0f);
  ASSERT_EQ(1, Live(C));
  C.Update(3.75f);  // 3 - 6 x 0.5 = 0
  EXPECT_EQ(0, Live(C));
}

TEST_F(RainTest, LandingDropsSplashAtTheGroundWhileSplashesAreOn) {
  PSysRain C;
  C.SetGroundHeight(0.0f);
  C.SetSize(2.0f);
  C.EnableSplash(true);
  PSysSplash* pSplash = C.m_pSplash;
  ASSERT_NE(nullptr, pSplash);
  EXPECT_EQ(1, pSplash->m_EmissionPlane.heightFlag);
  EXPECT_EQ(0.0f, pSplash->m_EmissionPlane.first.y);
  EXPECT_TRUE(pSplash->m_bScaleOut);
  EXPECT_FALSE(pSplash->m_bEmit);
  EXPECT_EQ(6.0f, pSplash->m_fEndScale);
  EXPECT_EQ(0.5f, pSplash->m_fSize);
  EXPECT_EQ(0.3f, pSplash->m_LifeRange.m_Min);
  EXPECT_EQ(1.0f, pSplash->m_LifeRange.m_Max);
  // Splashes age in the update that makes them: a long life keeps this one.
  pSplash->SetLifeRange(10.0f, 10.0f);

  C.SetEmissionRate(1.0f);
  C.Update(1.0f);
  C.SetEmissionRate(0.0f);
  const Vector CAt = Only(C)->m_Position;
  C.Update(1.5f);
  EXPECT_EQ(0, Live(C));
  ASSERT_EQ(1, Live(*pSplash));
  const Particle* pHit = Only(*pSplash);
  EXPECT_EQ(CAt.x, pHit->m_Position.x);
  EXPECT_EQ(0.0f, pHit->m_Position.y);
  EXPECT_EQ(CAt.z, pHit->m_Position.z);
  RandomRange<float> CSize(0.1f, 2.0f);
  EXPECT_EQ(CSize.Get(), pHit->m_fSize);
  EXPECT_EQ(CSize.m_iSeed, pSplash->m_iSizeSeed);
  EXPECT_EQ(0.0f, pHit->m_Velocity.y);

  // Off keeps the system and its splashes; on again takes the same one.
  C.EnableSplash(false);
  C.SetEmissionRate(1.0f);
  C.Update(2.0f);
  C.SetEmissionRate(0.0f);
  C.Update(2.5f);
  EXPECT_EQ(1, Live(*pSplash));  // no new splash, not updated either
  C.EnableSplash(true);
  EXPECT_EQ(pSplash, C.m_pSplash);
  EXPECT_EQ(1, Live(*pSplash));
}

// The streak: head -+ start width along the camera's right and up, tail back along the
// velocity by the trail length, with the end width. Identity view: right x, up y.
TEST_F(RainTest, DrawsCameraFacingStreaksWithTheQuadIndexPattern) {
  PSysRain C;
  C.SetMaxParticles(100);
  Particle* pDrop = C.m_Particles.New();
  pDrop->m_Position = Vector(1.0f, 2.0f, 0.5f);
  pDrop->m_Velocity = Vector(0.0f, -2.0f, 0.0f);
  pDrop->m_Color = vantor::Color(1.0f, 0.0f, 0.0f, 1.0f);
  C.SetDropWidths(0.25f, 0.125f);
  C.SetTrailLength(0.5f);
  C.Render(0.0f);

  std::vector<platform::d3d9::DrawRecord> CDraws = pt::Draws(Device());
  ASSERT_EQ(1u, CDraws.size());
  const platform::d3d9::DrawRecord& CDraw = CDraws[0];
  EXPECT_EQ(platform::d3d9::DrawKind::kIndexedPrimitive, CDraw.kind);
  EXPECT_EQ(2u, CDraw.primitiveCount);
  EXPECT_EQ(4u, CDraw.numVertices);
  EXPECT_EQ(0x142u, CDraw.state->fvf);
  EXPECT_EQ(DWORD(TRUE), particletest::RecordedState(CDraw, D3DRS_ZENABLE));
  EXPECT_EQ(DWORD(FALSE), particletest::RecordedState(CDraw, D3DRS_POINTSPRITEENABLE));
  EXPECT_EQ((std::vector<WORD>{0, 2, 1, 1, 2, 3}), particletest::Indices(CDraw));

  std::vector<QuadVertex> CQuad = particletest::StreamVertices<QuadVertex>(CDraw);
  ASSERT_EQ(4u, CQuad.size());
  struct Expected { float x, y, u, v; };
  // Head (1, 2), tail (1, 3).
  const Expected kCorners[4] = {{0.75f, 1.75f, 0, 0}, {1.25f, 1.75f, 1, 0}, {0.875f, 3.125f, 0, 1}, {1.125f, 3.125f, 1, 1}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(::testing::Message() << "vertex " << i);
    EXPECT_FLOAT_EQ(kCorners[i].x, CQuad[i].x);
    EXPECT_FLOAT_EQ(kCorners[i].y, CQuad[i].y);
    EXPECT_FLOAT_EQ(0.5f, CQuad[i].z);
    EXPECT_EQ(0xFFFF0000u, CQuad[i].color);
    EXPECT_EQ(kCorners[i].u, CQuad[i].u);
    EXPECT_EQ(kCorners[i].v, CQuad[i].v);
  }
}

TEST_F(RainTest, LiveDropsAreDrawnInBatchesOfTheQuadCapacity) {
  struct Case { unsigned uMax; int iLive; std::vector<UINT> CBatches; };
  const Case kCases[] = {
      {1000, 250, {200, 50}},
      {50, 20, {20}},   // fewer than 100 particles still draw (20 quads)
      {100, 20, {20}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "max " << c.uMax << " live " << c.iLive);
    PSysRain C;
    C.SetMaxParticles(c.uMax);
    C.SetEmissionRate(static_cast<float>(c.iLive));
    C.SetGroundHeight(-1000.0f);
    C.Update(1.0f);
    ASSERT_EQ(c.iLive, C.m_Particles.m_iUsed);
    pt::ClearD3D9Records(Device());
    C.Render(1.0f);
    std::vector<platform::d3d9::DrawRecord> CDraws = pt::Draws(Device());
    ASSERT_EQ(c.CBatches.size(), CDraws.size());
    for (size_t i = 0; i < CDraws.size(); ++i) {
      EXPECT_EQ(2 * c.CBatches[i], CDraws[i].primitiveCount);
      EXPECT_EQ(4 * c.CBatches[i], CDraws[i].numVertices);
    }
  }
}

TEST_F(RainTest, QuadBuffersFollowTheMaximumCount) {
  PSysRain C;
  C.SetMaxParticles(1000);
  EXPECT_EQ(200u, C.m_iVertexCapacity);
  D3DVERTEXBUFFER_DESC CVB;
  D3DINDEXBUFFER_DESC CIB;
  ASSERT_NE(nullptr, C.m_pVertexBuffer);
  ASSERT_NE(nullptr, C.m_pIndexBuffer);
  C.m_pVertexBuffer->GetDesc(&CVB);
  C.m_pIndexBuffer->GetDesc(&CIB);
  EXPECT_EQ(200u * 96, CVB.Size);
  EXPECT_EQ(0x208u, CVB.Usage);
  EXPECT_EQ(0x142u, CVB.FVF);
  EXPECT_EQ(200u * 12, CIB.Size);
  EXPECT_EQ(D3DFMT_INDEX16, CIB.Format);
  std::vector<BYTE> CBytes = pt::BufferBytes(C.m_pIndexBuffer);
  const WORD* pLast = reinterpret_cast<const WORD*>(CBytes.data()) + 199 * 6;
  EXPECT_EQ(796, pLast[0]);
  EXPECT_EQ(799, pLast[5]);

  // Beyond 16384 quads 16-bit indices cannot reach the vertices.
  C.SetMaxParticles(100000);
  EXPECT_EQ(16384u, C.m_iVertexCapacity);
}

TEST_F(RainTest, FailedFvfIsLoggedAndTheDrawGoesOn) {
  PSysRain C;
  C.SetEmissionRate(1.0f);
  C.Update(1.0f);
  pt::ClearD3D9Records(Device());
  pt::FailNext("IDirect3DDevice9::SetFVF", 1, D3DERR_INVALIDCALL);
  C.Render(1.0f);
  EXPECT_NE(std::string::npos, coretest::ErrorLog().find("[vantor][core]: Could not set fvf.\r\n"));
  // The device refuses a draw without a vertex format, but the call is made.
  EXPECT_EQ(1u, coretest::Calls(Device(), "DrawIndexedPrimitive").size());
}

// Splash quads lie in the plane's axes, fade to alpha trunc(t x 255) with t at least 0.1,
// and grow from 1 to the end scale; indices 4q, 4q+3, 4q+1, 4q+1, 4q+3, 4q+2.
TEST_F(RainTest, SplashQuadsFadeAndGrowOverTheirLife) {
  struct Case {
    float fAge;
    bool bFade, bScale;
    DWORD dwAlpha;
    float fHalf;  // half-extent along each axis
  };
  const Case kCases[] = {
      {0.0f, true, true, 255, 0.5f},   {1.0f, true, true, 25, 3.0f}, {0.95f, true, false, 25, 0.5f},
      {0.5f, true, true, 127, 1.75f},  {0.5f, false, false, 127, 0.5f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "age " << c.fAge << " fade " << c.bFade << " scale " << c.bScale);
    PSysSplash C;
    C.SetEndScale(6.0f);
    C.SetFadeOut(c.bFade);
    C.SetScaleOut(c.bScale);
    C.SetEmissionPlane(vantor::Plane(0.0f));  // kind 1: axes x and z
    C.m_ColorRange = RandomRange<vantor::Color>(vantor::Color(1, 1, 1, 0.5f), vantor::Color(1, 1, 1, 0.5f));
    C.SetLifeRange(1.0f, 1.0f);
    Particle* pFirst = C.m_Particles.New();  // an older splash in slot 0
    pFirst->m_fLife = 1.0f;
    C.EmitSplash(Vector(2.0f, 1.0f, -1.0f), 0.5f);
    C.m_Particles[1].m_fAge = c.fAge;
    pt::ClearD3D9Records(Device());
    C.Render(0.0f);

    std::vector<platform::d3d9::DrawRecord> CDraws = pt::Draws(Device());
    ASSERT_EQ(1u, CDraws.size());
    EXPECT_EQ(4u, CDraws[0].primitiveCount);
    EXPECT_EQ(DWORD(TRUE), particletest::RecordedState(CDraws[0], D3DRS_ZENABLE));
    EXPECT_EQ((std::vector<WORD>{0, 3, 1, 1, 3, 2, 4, 7, 5, 5, 7, 6}), particletest::Indices(CDraws[0]));
    std::vector<QuadVertex> CV = particletest::StreamVertices<QuadVertex>(CDraws[0]);
    ASSERT_EQ(8u, CV.size());
    const float h = c.fHalf;
    const float kCorner[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    const float kUV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(::testing::Message() << "vertex " << i);
      const QuadVertex& V = CV[4 + i];
      EXPECT_FLOAT_EQ(2.0f + kCorner[i][0], V.x);
      EXPECT_FLOAT_EQ(1.0f, V.y);
      EXPECT_FLOAT_EQ(-1.0f + kCorner[i][1], V.z);
      EXPECT_EQ(c.dwAlpha, V.color >> 24);
      EXPECT_EQ(0x00FFFFFFu, V.color & 0x00FFFFFFu);
      EXPECT_EQ(kUV[i][0], V.u);
      EXPECT_EQ(kUV[i][1], V.v);
    }
  }
}

TEST_F(RainTest, SplashAxesFollowThePlaneKind) {
  struct Case { int iKind; Vector CU, CV; };
  const Case kCases[] = {{0, Vector(0, 1, 0), Vector(0, 0, 1)}, {1, Vector(1, 0, 0), Vector(0, 0, 1)},
                         {2, Vector(1, 0, 0), Vector(0, 1, 0)}, {7, Vector(0, 0, 0), Vector(0, 0, 0)}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.iKind);
    vantor::Plane CPlane;
    CPlane.heightFlag = c.iKind;
    Vector CU, CV;
    PSysSplash::GetPlaneAxes(CPlane, CU, CV);
    EXPECT_EQ(c.CU.x, CU.x);
    EXPECT_EQ(c.CU.y, CU.y);
    EXPECT_EQ(c.CV.y, CV.y);
    EXPECT_EQ(c.CV.z, CV.z);
  }
}

TEST_F(RainTest, EmittingSplashDrawsItsPointsFromThePositionRange) {
  PSysSplash C;
  EXPECT_EQ(20u, C.m_iVertexCapacity);
  C.SetEmit(true);
  C.SetPositionSpread(Vector(10.0f, 0.0f, 10.0f));
  C.SetEmissionRate(4.0f);
  C.SetMaxParticles(2);  // room for two of the four
  RandomRange<Vector> CPoints(Vector(-10, 0, -10), Vector(10, 0, 10));
  C.Update(1.0f);
  EXPECT_EQ(2, C.m_Particles.m_iUsed);
  EXPECT_EQ(CPoints.Get().x, C.m_Particles[0].m_Position.x);
  CPoints.Get();
  CPoints.Get();
  CPoints.Get();
  EXPECT_EQ(CPoints.m_iSeed, C.m_PositionRange.m_iSeed);  // all four points were drawn
  EXPECT_EQ(4.0f, C.m_fSize);
  EXPECT_EQ(4.0f, C.m_Particles[0].m_fSize);
}

}  // namespace
