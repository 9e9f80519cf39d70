// Basic and spark systems: emission on a manual time step with the carried remainder, the
// ranges each particle draws from, sparks in bursts, and the unattached draw.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/VectorMath.h"
#include "engine/particles/Force.h"
#include "engine/particles/PSysSpark.h"
#include "tests/engine/particles/ParticleTestSupport.h"

namespace {

namespace pt = platform::testing;
using vantor::Color;
using vantor::Particle;
using vantor::PSysBasic;
using vantor::PSysSpark;
using vantor::RandomRange;
using vantor::Vector;

class BasicTest : public particletest::ParticleFixture {};

int Live(const vantor::ParticleSystem& C) { return C.m_Particles.m_iUsed; }

// Rate 10, steps of 0.25: 2, 3, 2 new particles; a first update at 30 fills the 100 slots.
TEST_F(BasicTest, EmitsAtTheRateWithTheCarriedRemainder) {
  PSysBasic C;
  C.SetEmissionRate(10.0f);
  C.SetLifeRange(100.0f, 100.0f);
  const int kLive[3] = {2, 5, 7};
  for (int i = 0; i < 3; ++i) {
    C.Update(0.25f * static_cast<float>(i + 1));
    EXPECT_EQ(kLive[i], Live(C)) << "step " << i;
  }
  EXPECT_FLOAT_EQ(0.5f, C.m_fEmissionRemainder);

  PSysBasic CFull;
  CFull.SetEmissionRate(10.0f);
  CFull.SetLifeRange(100.0f, 100.0f);
  CFull.Update(30.0f);
  EXPECT_EQ(100, Live(CFull));
  EXPECT_EQ(0.0f, CFull.m_fEmissionRemainder);
  EXPECT_EQ(30.0f, CFull.m_fLastTime);
}

// Each new particle draws position (z, y, x), velocity, mass, colour and life in that order,
// each range on its own state; it first moves in the next update.
TEST_F(BasicTest, NewParticlesDrawFromTheirRanges) {
  RandomRange<Vector> CPositions(Vector(0, 0, 0), Vector(1, 2, 3));
  RandomRange<Vector> CDirections(Vector(-1, 1, 0), Vector(1, 1, 0));
  RandomRange<Color> CColours(Color(0, 0, 0, 0), Color(1, 1, 1, 1));
  RandomRange<float> CLives(5.0f, 10.0f), CMasses(1.0f, 3.0f);
  PSysBasic C(100, CPositions, CDirections, 4.0f, CColours, Color(0, 0, 0, 0), 0.5f, 2.0f, CLives, CMasses);
  EXPECT_EQ(4.0f, C.m_fEmissionRate);
  EXPECT_EQ(2.0f, C.m_fSize);
  C.Update(0.25f);
  ASSERT_EQ(1, Live(C));
  const Particle& CP = C.m_Particles[0];
  const Vector CPos = CPositions.Get();
  EXPECT_EQ(CPos.x, CP.m_Position.x);
  EXPECT_EQ(CPos.z, CP.m_Position.z);
  EXPECT_EQ(CDirections.Get().x, CP.m_Velocity.x);
  EXPECT_EQ(1.0f / CMasses.Get(), CP.m_fInvMass);
  EXPECT_EQ(CColours.Get().r, CP.m_Color.r);
  EXPECT_EQ(CLives.Get(), CP.m_fLife);
  EXPECT_EQ(0.0f, CP.m_fAge);

  const Vector CStart = CP.m_Position;
  const Vector CVelocity = CP.m_Velocity;
  const float fInvMass = CP.m_fInvMass;
  C.SetEmissionRate(0.0f);
  C.Update(0.75f);
  EXPECT_FLOAT_EQ(CStart.x + CVelocity.x * fInvMass * 0.5f, C.m_Particles[0].m_Position.x);
  EXPECT_EQ(0.5f, C.m_Particles[0].m_fAge);
}

// Gravity stays off until switched on (the basic modifier does): velocities keep their values.
TEST_F(BasicTest, GravityIsKeptButNotApplied) {
  PSysBasic C;
  C.SetGravity(3.0f);
  EXPECT_FALSE(C.m_bGravity);
  Particle* pP = C.m_Particles.New();
  pP->m_fLife = 10.0f;
  pP->m_Velocity = Vector(0.0f, 1.0f, 0.0f);
  C.Update(1.0f);
  EXPECT_EQ(1.0f, pP->m_Velocity.y);
  C.m_bGravity = true;
  C.Update(2.0f);
  EXPECT_FLOAT_EQ(1.0f - 3.0f, pP->m_Velocity.y);
  vantor::Force CForce;
  EXPECT_EQ(1.0f, CForce.m_fStrength);
  EXPECT_STREQ("class vantor::Force", CForce.GetDataType()->GetName()->c_str());
}

TEST_F(BasicTest, UnattachedSystemDrawsNothing) {
  PSysBasic C;
  C.SetEmissionRate(10.0f);
  C.Update(1.0f);
  EXPECT_EQ(10, Live(C));
  C.Render(1.0f);
  EXPECT_TRUE(coretest::Calls(Device(), "DrawPrimitive").empty());
  EXPECT_STREQ("class vantor::IParticleSystem", C.GetDataType()->GetName()->c_str());
}

// 10 per spark with 25 free slots: three sparks give 10, 10 and 5; every spark of the count
// still draws its point.
TEST_F(BasicTest, SparksComeInBurstsFromOnePoint) {
  PSysSpark C;
  EXPECT_EQ(0.5f, C.m_fSize);
  C.SetEmissionRate(3.0f);
  C.SetPositionSpread(Vector(1.0f, 1.0f, 1.0f));
  C.Update(1.0f);
  EXPECT_EQ(0, Live(C));  // not emitting yet, and the remainder stays
  EXPECT_EQ(0.0f, C.m_fEmissionRemainder);

  C.SetEmit(true);
  C.SetMaxParticles(25);
  C.Update(2.0f);
  EXPECT_EQ(25, Live(C));
  RandomRange<Vector> CPoints(Vector(-1, -1, -1), Vector(1, 1, 1));
  const Vector CFirst = CPoints.Get();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(CFirst.x, C.m_Particles[i].m_Position.x) << "particle " << i;
  CPoints.Get();
  CPoints.Get();
  EXPECT_EQ(CPoints.m_iSeed, C.m_PositionRange.m_iSeed);
  EXPECT_EQ(0.5f, C.m_Particles[0].m_fSize);
  EXPECT_EQ(1.0f, C.m_Particles[0].m_fInvMass);

  // The first spark particle's direction from the first three draws of the spark seed.
  const float u1 = 0.09763933f, u2 = 0.6913774f, u3 = 0.9868461f;
  const float fAlpha = 2.0f * 3.1415927f * u1, fBeta = 3.1415927f * u2 * 0.25f;
  const Vector& CV = C.m_Particles[0].m_Velocity;
  EXPECT_FLOAT_EQ(std::sin(fBeta) * std::cos(fAlpha), CV.x);
  EXPECT_FLOAT_EQ(1.5f * u3 * std::cos(fBeta), CV.y);
  EXPECT_FLOAT_EQ(std::sin(fAlpha) * std::sin(fBeta), CV.z);

  PSysSpark CNone;
  CNone.SetEmit(true);
  CNone.SetParticlesPerSpark(0);
  CNone.SetEmissionRate(2.0f);
  CNone.Update(1.0f);
  EXPECT_EQ(0, Live(CNone));
}

}  // namespace
