// Smoke: target files from the data pack, target selection, the emitter clock and the
// trajectories of its particles, and the drawing of the target points.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/particles/PSysSmoke.h"
#include "engine/particles/Rand15.h"
#include "framework/common/MVException.h"
#include "framework/io/MVStreamDispatcher.h"
#include "tests/engine/particles/ParticleTestSupport.h"
#include "tests/support/RarStoredWriter.h"

namespace {

namespace pt = platform::testing;
using Morvek::DemoSys::CMVStreamDispatcher;
using vantor::Float3;
using vantor::PSysSmoke;
using vantor::SmokeEmitter;
using vantor::SmokeParticle;
using vantor::VPosSets;

std::string Int32(int32_t i) { return std::string(reinterpret_cast<const char*>(&i), 4); }
std::string Floats(std::initializer_list<float> CValues) {
  std::string CBytes;
  for (float f : CValues) CBytes.append(reinterpret_cast<const char*>(&f), 4);
  return CBytes;
}

vantor::VPosSet Points(size_t uCount, Float3 CPoint) {
  vantor::VPosSet CSet;
  CSet.assign(uCount, CPoint);
  return CSet;
}

TEST(Rand15, FollowsTheFifteenBitGenerator) {
  vantor::SeedRand15(1);
  EXPECT_EQ(41, vantor::Rand15());
  EXPECT_EQ(18467, vantor::Rand15());
  EXPECT_EQ(6334, vantor::Rand15());
  for (int i = 0; i < 1000; ++i) {
    const int v = vantor::Rand15();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, vantor::RAND15_MAX);
  }
}

class SmokeTest : public particletest::ParticleFixture {
 protected:
  void SetUp() override {
    ParticleFixture::SetUp();
    vantor::SeedRand15(1);
  }
  void TearDown() override {
    CMVStreamDispatcher::GetInstance().Init(nullptr, CMVStreamDispatcher::MV_SOURCE_FILES, 0);
    ParticleFixture::TearDown();
  }
  void UsePack(const std::vector<std::pair<std::string, std::string>>& CMembers) {
    testsupport::RarStoredWriter CWriter;
    for (const auto& CMember : CMembers) CWriter.Add(CMember.first, CMember.second);
    m_CArchive = CWriter.Build();
    CMVStreamDispatcher::GetInstance().Init(reinterpret_cast<const char*>(m_CArchive.data()),
                                            CMVStreamDispatcher::MV_SOURCE_RAR_MEMORY,
                                            static_cast<int>(m_CArchive.size()));
  }
  std::vector<uint8_t> m_CArchive;
};

TEST_F(SmokeTest, TargetFilesReadSetsUntilTheEnd) {
  struct Case {
    const char* pszName;
    std::string CBytes;
    std::vector<size_t> CSizes;
  };
  const Case kCases[] = {
      {"two points, then an empty set", Int32(2) + Floats({1, 2, 3, 4, 5, 6}) + Int32(0), {2, 0}},
      {"a negative count is an empty set", Int32(-5) + Int32(1) + Floats({7, 8, 9}), {0, 1}},
      {"a count beyond the file keeps the whole points", Int32(1000000) + Floats({1, 2, 3}) + "xy", {1}},
      {"a tail shorter than a count is ignored", Int32(1) + Floats({1, 2, 3}) + "ab", {1}},
      {"an empty file holds no set", "", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    UsePack({{"smoke\\Targets.VPOS", c.CBytes}});
    VPosSets CSets;
    CSets.push_back(Points(1, Float3{9, 9, 9}));
    vantor::ReadVPos(CSets, "smoke/targets.vpos");
    ASSERT_EQ(c.CSizes.size(), CSets.size());
    for (size_t i = 0; i < CSets.size(); ++i) EXPECT_EQ(c.CSizes[i], CSets[i].size()) << "set " << i;
  }
  UsePack({{"t.VPOS", Int32(2) + Floats({1, 2, 3, 4, 5, 6})}});
  VPosSets CSets;
  vantor::ReadVPos(CSets, "t.VPOS");
  ASSERT_EQ(1u, CSets.size());
  EXPECT_EQ(4.0f, CSets[0][1].x);
  EXPECT_EQ(6.0f, CSets[0][1].z);
}

TEST_F(SmokeTest, LoadingSelectsTheClampedSet) {
  UsePack({{"a.VPOS", Int32(1) + Floats({1, 1, 1}) + Int32(2) + Floats({2, 2, 2, 3, 3, 3})}});
  PSysSmoke C;
  EXPECT_TRUE(C.LoadVPos("a.VPOS"));
  ASSERT_EQ(2u, C.m_TargetSets.size());
  EXPECT_EQ(0, C.m_iTargetIndex);
  EXPECT_EQ(1u, C.m_Emitter.m_Targets.size());
  struct Row { int iAsked, iSelected; size_t uTargets; };
  const Row kRows[] = {{1, 1, 2}, {5, 1, 2}, {-3, 0, 1}};
  for (const Row& r : kRows) {
    SCOPED_TRACE(::testing::Message() << "index " << r.iAsked);
    C.SelectTarget(r.iAsked);
    EXPECT_EQ(r.iSelected, C.m_iTargetIndex);
    EXPECT_EQ(r.uTargets, C.m_Emitter.m_Targets.size());
  }
  // A missing member reads as an empty file: no sets, the emitter keeps its targets.
  C.SelectTarget(1);
  EXPECT_TRUE(C.LoadVPos("missing.VPOS"));
  EXPECT_TRUE(C.m_TargetSets.empty());
  EXPECT_EQ(0, C.m_iTargetIndex);
  EXPECT_EQ(2u, C.m_Emitter.m_Targets.size());
}

TEST_F(SmokeTest, MissingPlainFileThrowsAndKeepsTheSets) {
  UsePack({{"a.VPOS", Int32(1) + Floats({1, 1, 1})}});
  PSysSmoke C;
  C.LoadVPos("a.VPOS");
  CMVStreamDispatcher::GetInstance().Init(nullptr, CMVStreamDispatcher::MV_SOURCE_FILES, 0);
  EXPECT_THROW(C.LoadVPos("/nonexistent/dir/b.VPOS"), Morvek::Data::Exceptions::CMVFileNotFoundException);
  EXPECT_EQ(1u, C.m_TargetSets.size());
}

// A thousand particles per time unit, the fraction lost; the first step is 0.01.
TEST_F(SmokeTest, EmitterClockEmitsAThousandPerUnit) {
  SmokeEmitter CEmitter;
  CEmitter.Update(1.0f);  // no targets: nothing, not even the clock starts
  EXPECT_EQ(-1.0f, CEmitter.m_fLastTime);
  CEmitter.SetTargets(Points(1, Float3{0, 0, 0}));
  CEmitter.m_fTurbulence = 0.0f;
  CEmitter.Update(0.0f);
  EXPECT_EQ(10u, CEmitter.m_Particles.size());
  EXPECT_FLOAT_EQ(0.01f, CEmitter.m_fDeltaTime);
  CEmitter.m_Particles.clear();
  CEmitter.m_fLastTime = 0.0f;
  CEmitter.Update(0.0335f);
  EXPECT_EQ(33u, CEmitter.m_Particles.size());
  CEmitter.m_Particles.clear();
  CEmitter.Update(0.0344f);  // a step of 0.0009
  EXPECT_EQ(0u, CEmitter.m_Particles.size());
}

// New particles start at the emitter towards a jittered, transformed target; without
// turbulence they fly straight at 100 units per time unit, and from age 6 they rise while
// their z decays; above age 8 (or above y 500) they go.
TEST_F(SmokeTest, TrajectoriesHeadForTheTargetThenRise) {
  SmokeEmitter CEmitter;
  CEmitter.m_fTurbulence = 0.0f;
  CEmitter.m_Position = {1.0f, 2.0f, 3.0f};
  vantor::Matrix CShift(vantor::IdentityMatrix);
  CShift._41 = 100.0f;
  CEmitter.m_Transform = CShift;
  CEmitter.SetTargets(Points(1, Float3{0, 0, 50}));
  CEmitter.m_fLastTime = 0.0f;
  CEmitter.Update(0.001f);
  ASSERT_EQ(1u, CEmitter.m_Particles.size());
  SmokeParticle CP = CEmitter.m_Particles[0];
  EXPECT_EQ(1.0f, CP.m_Position.x);
  EXPECT_EQ(0.0f, CP.m_fAge);
  EXPECT_GE(CP.m_Target.x, 92.5f);
  EXPECT_LE(CP.m_Target.x, 107.5f);
  EXPECT_GE(CP.m_Target.z, 42.5f);
  EXPECT_LE(CP.m_Target.z, 57.5f);
  EXPECT_GE(CP.m_fBrightness, 0.8f);
  EXPECT_LE(CP.m_fBrightness, 1.0f);

  SmokeParticle CMove = CP;
  CEmitter.UpdateParticle(CMove, 0.5f, 0.0f);
  vantor::Vector CDir(CP.m_Target.x - 1.0f, CP.m_Target.y - 2.0f, CP.m_Target.z - 3.0f);
  CDir.Normalize();
  EXPECT_NEAR(1.0f + 50.0f * CDir.x, CMove.m_Position.x, 1e-3);
  EXPECT_NEAR(3.0f + 50.0f * CDir.z, CMove.m_Position.z, 1e-3);
  EXPECT_EQ(0.5f, CMove.m_fAge);

  SmokeParticle CRise = CP;
  CRise.m_fAge = 6.0f;
  CRise.m_Position = {5.0f, 10.0f, 4.0f};
  CEmitter.UpdateParticle(CRise, 0.5f, 0.0f);
  EXPECT_EQ(5.0f, CRise.m_Position.x);
  EXPECT_EQ(60.0f, CRise.m_Position.y);
  EXPECT_EQ(2.0f, CRise.m_Position.z);

  SmokeParticle CHigh = CRise;
  CHigh.m_Position.y = 499.0f;
  CEmitter.UpdateParticle(CHigh, 0.5f, 0.0f);
  EXPECT_EQ(16.0f, CHigh.m_fAge);

  // Ages 8.0 exactly and above: the first stays, the second goes.
  CEmitter.m_Particles.clear();
  SmokeParticle CEight = CP, CAbove = CP;
  CEight.m_fAge = 7.5f;
  CAbove.m_fAge = 7.75f;
  CEmitter.m_Particles.push_back(CEight);
  CEmitter.m_Particles.push_back(CAbove);
  CEmitter.m_fLastTime = 10.0f;
  CEmitter.Update(10.5f);
  ASSERT_EQ(500u + 1u, CEmitter.m_Particles.size());
  EXPECT_EQ(8.0f, CEmitter.m_Particles[0].m_fAge);
}

TEST_F(SmokeTest, UnattachedSmokeEmitsOnTheDoubledClockButDrawsNothing) {
  PSysSmoke C;
  C.Update(0.5f);  // no sets: nothing
  EXPECT_TRUE(C.m_Emitter.m_Particles.empty());
  EXPECT_EQ(0.0f, C.m_fLastTime);
  UsePack({{"a.VPOS", Int32(1) + Floats({0, 0, 0})}});
  C.LoadVPos("a.VPOS");
  C.Update(0.5f);  // T = 0.5 + 0.5
  EXPECT_EQ(1.0f, C.m_fLastTime);
  // The first step, 1 - (1 - 0.01) in float, falls just short of 0.01: 9 particles.
  EXPECT_EQ(9u, C.m_Emitter.m_Particles.size());
  C.Render(0.0f);
  EXPECT_TRUE(pt::Draws(Device()).empty());
}

// The selected set as blue points of size 10, in chunks of the shared 20000-point array;
// afterwards a buffer draw binds its stream 0 again.
TEST_F(SmokeTest, TargetPointsAreDrawnInChunks) {
  PSysSmoke C;
  vantor::Core* pCore = Core();
  pCore->MVSetStreamSource(0, C.m_pVertexBuffer, 16);
  pCore->MVFlushStates();
  ASSERT_EQ(C.m_pVertexBuffer, pt::BoundStream(Device(), 0));
  VPosSets CSets;
  CSets.resize(2);
  CSets[1].assign(20001, Float3{0.0f, 0.0f, 0.5f});
  vantor::Matrix CTransform(vantor::IdentityMatrix);
  CTransform._42 = 1.0f;
  C.DrawTargetPoints(CSets, 1, CTransform);
  std::vector<platform::d3d9::DrawRecord> CDraws = pt::Draws(Device());
  ASSERT_EQ(2u, CDraws.size());
  EXPECT_EQ(platform::d3d9::DrawKind::kPrimitiveUP, CDraws[0].kind);
  EXPECT_EQ(20000u, CDraws[0].primitiveCount);
  EXPECT_EQ(1u, CDraws[1].primitiveCount);
  EXPECT_EQ(particletest::Bits(10.0f), particletest::RecordedState(CDraws[0], D3DRS_POINTSIZE));
  EXPECT_EQ(DWORD(TRUE), particletest::RecordedState(CDraws[0], D3DRS_POINTSPRITEENABLE));
  EXPECT_EQ(1.0f, CDraws[0].state->transforms[2 + 8]._42);  // world 0 after view, projection, textures
  std::vector<particletest::PointVertex> CPoints = particletest::StreamVertices<particletest::PointVertex>(CDraws[1]);
  ASSERT_EQ(1u, CPoints.size());
  EXPECT_EQ(0xFF0000FFu, CPoints[0].color);

  // The user-pointer draws left stream 0 unset while the Core still wants (and holds) the
  // buffer it had bound before: the next flush binds it again.
  EXPECT_EQ(nullptr, pt::BoundStream(Device(), 0));
  pCore->MVFlushStates();
  EXPECT_EQ(C.m_pVertexBuffer, pt::BoundStream(Device(), 0));
}

// A draw that is skipped (no particles yet) leaves the smoke's buffer asked for but not yet
// sent: released afterwards, made anew or with the smoke, it must not reach the device freed
// at the next flush.
TEST_F(SmokeTest, ABufferAskedForButNotSentIsForgottenWhenReleased) {
  UsePack({{"a.VPOS", Int32(1) + Floats({0, 0, 0})}});
  for (bool bEnded : {false, true}) {
    SCOPED_TRACE(bEnded ? "with the smoke" : "made anew");
    std::unique_ptr<PSysSmoke> pSmoke(new PSysSmoke());
    ASSERT_NE(nullptr, pSmoke->m_pVertexBuffer);
    Core()->MVSetStreamSource(0, pSmoke->m_pVertexBuffer, 16);
    if (bEnded)
      pSmoke.reset();
    else
      pSmoke->LoadVPos("a.VPOS");
    EXPECT_EQ(nullptr, Core()->GetWantedStream(0));
    Core()->MVFlushStates();
    EXPECT_EQ(nullptr, pt::BoundStream(Device(), 0));
  }
}

}  // namespace
