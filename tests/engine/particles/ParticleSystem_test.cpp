// Particle system base: the range generator, particles, the pool, and the common system's
// buffers, material and point-sprite states (with one picture of a point sprite).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "engine/core/Material.h"
#include "engine/core/VectorMath.h"
#include "engine/particles/ParticleSystem.h"
#include "framework/common/MVException.h"
#include "tests/engine/particles/ParticleTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

namespace pt = platform::testing;
using Morvek::Data::Exceptions::CMVException;
using particletest::Bits;
using vantor::Color;
using vantor::OverArray;
using vantor::Particle;
using vantor::RandomRange;
using vantor::Vector;

// The first three values of a fresh generator, as uniform draws between 0 and 1.
const float kFirst = 0.09763933f, kSecond = 0.6913774f, kThird = 0.9868461f;

// Three separate ranges see the same numbers because a newly built range starts from the fixed
// seed. The draw order of the components is therefore part of the contract: swapping two draws
// would give the same set of values in other fields.
TEST(RandomRange, FreshRangesReplayTheSeedSequenceInComponentOrder) {
  RandomRange<float> CFloat(0.0f, 1.0f);
  EXPECT_FLOAT_EQ(kFirst, CFloat.Get());
  EXPECT_FLOAT_EQ(kSecond, CFloat.Get());
  EXPECT_FLOAT_EQ(kThird, CFloat.Get());

  // Vectors draw z, y, x.
  RandomRange<Vector> CVector(Vector(0, 0, 0), Vector(1, 1, 1));
  const Vector CV = CVector.Get();
  EXPECT_FLOAT_EQ(kThird, CV.x);
  EXPECT_FLOAT_EQ(kSecond, CV.y);
  EXPECT_FLOAT_EQ(kFirst, CV.z);

  // Colours draw a, b, g, r (the fourth value of the sequence goes to r).
  RandomRange<float> CFourth(0.0f, 1.0f);
  // Throws away the first three values so that the next Get returns the fourth, the one the
  // colour's r must equal. This takes the expectation from the float generator itself, so no
  // fourth constant is needed.
  for (int i = 0; i < 3; ++i) CFourth.Get();
  RandomRange<Color> CColor(Color(0, 0, 0, 0), Color(1, 1, 1, 1));
  const Color CC = CColor.Get();
  EXPECT_FLOAT_EQ(kFirst, CC.a);
  EXPECT_FLOAT_EQ(kSecond, CC.b);
  EXPECT_FLOAT_EQ(kThird, CC.g);
  EXPECT_FLOAT_EQ(CFourth.Get(), CC.r);

  // The float rule: a + float(float(b - a) x u).
  RandomRange<float> CScaled(-4.0f, 4.0f);
  const float fU = kFirst;
  // With the first draw this is -4 + 8 x 0.09763933, about -3.2189.
  EXPECT_FLOAT_EQ(-4.0f + 8.0f * fU, CScaled.Get());
}

// A range whose bounds are equal returns the bound without advancing its seed, so fixed components
// do not shift the numbers that varying ones receive.
TEST(RandomRange, EqualBoundsNeverStepAndCopiesKeepTheState) {
  RandomRange<float> CSame(2.5f, 2.5f);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(2.5f, CSame.Get());
  EXPECT_EQ(vantor::ParticleRandom::kSeed, CSame.m_iSeed);

  RandomRange<Color> CSameColor(Color(0.1f, 0.2f, 0.3f, 0.4f), Color(0.1f, 0.2f, 0.3f, 0.4f));
  EXPECT_FLOAT_EQ(0.3f, CSameColor.Get().b);
  EXPECT_EQ(vantor::ParticleRandom::kSeed, CSameColor.m_iSeed);

  // Only x differs: one step per draw, and the bounds of y and z come back unchanged.
  RandomRange<Vector> CX(Vector(0, 5, 6), Vector(1, 5, 6));
  // The draw order is z, y, x, yet x gets the first value of the sequence. That can happen only if
  // the equal bounds of z and y used up no step.
  const Vector CV = CX.Get();
  EXPECT_FLOAT_EQ(kFirst, CV.x);
  EXPECT_EQ(5.0f, CV.y);
  EXPECT_EQ(6.0f, CV.z);
  // The expected state is worked out by hand: one Step from the seed, which changes the variable
  // in place.
  uint32_t uOneStep = vantor::ParticleRandom::kSeed;
  vantor::ParticleRandom::Step(uOneStep);
  EXPECT_EQ(uOneStep, CX.m_iSeed);

  RandomRange<float> COriginal(0.0f, 1.0f);
  COriginal.Get();
  // The copy is taken after one draw, so both ranges must return the second value next. A copy
  // that started again from the seed would return the first.
  RandomRange<float> CCopy = COriginal;
  EXPECT_EQ(COriginal.Get(), CCopy.Get());
}

TEST(Particle, UpdateAgesMovesAndDies) {
  struct Case {
    const char* pszName;
    float fLife, fAge, fDt;
    bool bAlive;
    float fY;  // y after the step (velocity 2, inverse mass 0.5)
  };
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  // Update decides on death before it moves the particle. A step of 0.75 would move y by 2 x 0.5 x
  // 0.75 = 0.75, but the row that outlives its life expects y to stay 0. An age equal to the life
  // still counts as alive, while a NaN life or a negative age counts as dead.
  const Case kCases[] = {
      {"life 0, no time passes", 0.0f, 0.0f, 0.0f, true, 0.0f},
      {"life 0, first positive step", 0.0f, 0.0f, 0.1f, false, 0.0f},
      {"age reaches the life exactly", 1.0f, 0.5f, 0.5f, true, 0.5f},
      {"age passes the life", 1.0f, 0.5f, 0.75f, false, 0.0f},
      {"negative life", -1.0f, 0.0f, 0.1f, false, 0.0f},
      {"NaN life", kNaN, 0.0f, 0.1f, false, 0.0f},
      {"age driven below 0", 1.0f, 0.0f, -0.5f, false, 0.0f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszName);
    Particle CP;
    CP.m_fLife = c.fLife;
    CP.m_fAge = c.fAge;
    CP.m_Velocity = Vector(0.0f, 2.0f, 0.0f);
    CP.m_fInvMass = 0.5f;
    // The surviving step of 0.5 moves y by velocity 2 x inverse mass 0.5 x 0.5 = 0.5.
    EXPECT_EQ(c.bAlive, CP.Update(c.fDt));
    EXPECT_FLOAT_EQ(c.fY, CP.m_Position.y);
  }
}

// New searches for a free slot starting at m_iLast, wraps at the end, and returns null when the
// pool is full. The test fills four slots, frees one in the middle and checks where the search
// finds it.
TEST(OverArray, TakesFreeSlotsFromTheLastAndReusesThem) {
  OverArray CPool;
  EXPECT_EQ(nullptr, CPool.New());  // no slots before the first resize
  CPool.Resize(4);
  Particle* apSlots[4];
  for (int i = 0; i < 4; ++i) {
    apSlots[i] = CPool.New();
    ASSERT_NE(nullptr, apSlots[i]);
    EXPECT_EQ(&CPool.m_pElements[i], apSlots[i]);
  }
  // A full pool refuses without changing its count, so callers must be ready for null.
  EXPECT_EQ(nullptr, CPool.New());
  EXPECT_EQ(4, CPool.m_iUsed);

  // A freed slot comes back reset from the default particle; the scan wraps from slot 3.
  apSlots[1]->m_fAge = 7.0f;
  apSlots[1]->m_Color = Color(0, 0, 0, 0);
  // m_iLast is 3 after the fourth New, so the search has to pass the end of the array to reach
  // slot 1. The age of 7 and the alpha of 0 written just before would show up if New handed the
  // slot back as it was.
  CPool.Delete(1);
  CPool.Delete(1);  // already free: nothing changes
  EXPECT_EQ(3, CPool.m_iUsed);
  Particle* pAgain = CPool.New();
  EXPECT_EQ(apSlots[1], pAgain);
  EXPECT_EQ(0.0f, pAgain->m_fAge);
  EXPECT_EQ(1.0f, pAgain->m_Color.a);
  EXPECT_EQ(1, CPool.m_iLast);

  // Index 4 equals the capacity and is the first one refused, even though the array keeps a spare
  // element behind the last slot.
  ASSERT_EQ("OverArray::Delete: Value out of range!", testsupport::ThrownText([&] { CPool.Delete(4); }));
  EXPECT_THROW(CPool.Delete(-1), CMVException);

  CPool.Clear();
  EXPECT_EQ(0, CPool.m_iUsed);
  // m_iLast was 1 before this call. Resize sets it back to 0, so the next New starts at the first
  // slot again.
  CPool.Resize(3);
  EXPECT_EQ(0, CPool.m_iLast);
  EXPECT_EQ(&CPool.m_pElements[0], CPool.New());
}

// Compares field by field, so padding bytes play no part. Both arrays must list the same fields in
// the same order, and a field missing from them would go unnoticed in the resize test. A NaN in
// any listed field makes the result false.
bool SameParticle(const Particle& a, const Particle& b) {
  const float kA[] = {a.m_fLife, a.m_fAge, a.m_Position.x, a.m_Position.y, a.m_Position.z, a.m_Velocity.x,
                      a.m_Velocity.y, a.m_Velocity.z, a.m_Color.r, a.m_Color.g, a.m_Color.b, a.m_Color.a,
                      a.m_fSize, a.m_fInvMass};
  const float kB[] = {b.m_fLife, b.m_fAge, b.m_Position.x, b.m_Position.y, b.m_Position.z, b.m_Velocity.x,
                      b.m_Velocity.y, b.m_Velocity.z, b.m_Color.r, b.m_Color.g, b.m_Color.b, b.m_Color.a,
                      b.m_fSize, b.m_fInvMass};
  return std::equal(std::begin(kA), std::end(kA), std::begin(kB));
}

// Resizing to the count the pool has leaves it as a new pool of that count would be.
TEST(OverArray, ResizeToTheSameCountEmptiesThePoolAndResetsItsElements) {
  OverArray CPool;
  CPool.Resize(3);
  for (int i = 0; i < 3; ++i) {
    Particle* pParticle = CPool.New();
    ASSERT_NE(nullptr, pParticle);
    pParticle->m_fAge = 2.0f;
    pParticle->m_Position = Vector(1.0f, 2.0f, 3.0f);
    pParticle->m_Color = Color(0.0f, 0.0f, 0.0f, 0.0f);
  }
  CPool.m_pElements[3].m_fLife = 5.0f;  // the spare element past the end
  // The default particle is changed too, because New resets slots from it. If Resize left it
  // alone, later particles would come back with size 9.
  CPool.m_Default.m_fSize = 9.0f;
  // Leaves two of the three slots in use, so the pool is neither full nor empty when it is
  // resized.
  CPool.Delete(0);

  CPool.Resize(3);
  EXPECT_EQ(3, CPool.m_iCapacity);
  EXPECT_EQ(0, CPool.m_iUsed);
  EXPECT_EQ(0, CPool.m_iLast);
  const Particle CFresh;
  // Runs one past the capacity to include the spare element. IsUsed is asked just for the real
  // slots 0 to 2.
  for (int i = 0; i <= 3; ++i) {
    SCOPED_TRACE(i);
    if (i < 3) {
      EXPECT_FALSE(CPool.IsUsed(i));
    }
    EXPECT_TRUE(SameParticle(CFresh, CPool.m_pElements[i]));
  }
  EXPECT_TRUE(SameParticle(CFresh, CPool.m_Default));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(&CPool.m_pElements[i], CPool.New());
  EXPECT_EQ(nullptr, CPool.New());
}

// A system the test drives directly: the base's buffer, material and states, drawn as points.
class PointSystem : public vantor::ParticleSystem {
 public:
  void Update(float) override {}
  // Copies the used slots into the vertex buffer without gaps and draws that many points. Material
  // and states go through the Core first, and the draw itself goes straight to the device.
  void Render(float) override {
    vantor::Core* pCore = vantor::Core::GetInstance();
    ApplyMaterial();
    SetRenderStates();
    pCore->MVSetWorldMatrix(vantor::IdentityMatrix);
    // The stride of 16 is the size of PointVertex: three floats and a packed colour, matching the
    // vertex format set next.
    pCore->MVSetStreamSource(0, m_pVertexBuffer, 16);
    pCore->MVSetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    void* pData = nullptr;
    // A failed ASSERT returns from Render, not from the calling test, which then carries on with
    // nothing drawn.
    ASSERT_EQ(D3D_OK, m_pVertexBuffer->Lock(0, 0, &pData, D3DLOCK_DISCARD));
    particletest::PointVertex* pPoints = static_cast<particletest::PointVertex*>(pData);
    UINT c = 0;
    for (int i = 0; i < SlotCount(); ++i) {
      // c advances just for used slots, so a freed slot leaves no stale point between live ones
      // and c ends as the primitive count.
      if (!m_Particles.IsUsed(i)) continue;
      const Particle& CP = m_Particles[i];
      pPoints[c++] = {CP.m_Position.x, CP.m_Position.y, CP.m_Position.z, CP.m_Color.GetARGB()};
    }
    m_pVertexBuffer->Unlock();
    // States set through the Core must be flushed before this draw, because DrawPrimitive is
    // called on the device directly and would otherwise run with whatever states the device
    // already had.
    pCore->MVFlushStates();
    pCore->GetDevice()->DrawPrimitive(D3DPT_POINTLIST, 0, c);
  }
  using ParticleSystem::EmissionCount;
};

class ParticleSystemTest : public particletest::ParticleFixture {};

TEST_F(ParticleSystemTest, DefaultsBufferAndMaterial) {
  PointSystem C;
  EXPECT_EQ(100u, C.m_iMaxParticles);
  EXPECT_EQ(100, C.m_Particles.m_iCapacity);
  EXPECT_EQ(4.0f, C.m_fSize);
  EXPECT_EQ(0.5f, C.m_fFadeStart);
  EXPECT_EQ(0.0f, C.m_DeathColor.a);
  EXPECT_EQ(nullptr, C.GetWorldMatrix(0.0f));
  // A new system has no index buffer; CreateIndexBuffer has to be called for one, as the quad
  // pattern test does.
  EXPECT_EQ(nullptr, C.m_pIndexBuffer);

  ASSERT_NE(nullptr, C.m_pVertexBuffer);
  D3DVERTEXBUFFER_DESC CDesc;
  ASSERT_EQ(D3D_OK, C.m_pVertexBuffer->GetDesc(&CDesc));
  // 100 particles x 16 bytes per vertex.
  EXPECT_EQ(1600u, CDesc.Size);
  EXPECT_EQ(0x248u, CDesc.Usage);
  // The same value as D3DFVF_XYZ | D3DFVF_DIFFUSE, the format Render sets. The two must agree or
  // the vertices would be read wrongly.
  EXPECT_EQ(0x42u, CDesc.FVF);
  EXPECT_EQ(D3DPOOL_DEFAULT, CDesc.Pool);

  vantor::Material* pMaterial = C.GetMaterial();
  ASSERT_NE(nullptr, pMaterial);
  EXPECT_STREQ("PARTICLE_SYSTEM_DEFAULT_MATERIAL", pMaterial->GetName()->c_str());
  EXPECT_TRUE(pMaterial->m_bAlphaBlending);
  EXPECT_EQ(D3DBLENDOP_ADD, pMaterial->m_BlendOp);
  EXPECT_EQ(D3DBLEND_SRCALPHA, pMaterial->m_SrcBlend);
  EXPECT_EQ(D3DBLEND_INVSRCALPHA, pMaterial->m_DestBlend);
  vantor::ShaderStage* pStage = pMaterial->GetStage(5);
  ASSERT_NE(nullptr, pStage);
  EXPECT_EQ(pStage, C.GetParticleStage());
  // Colour and alpha both multiply the texture by the vertex colour, so a particle's colour tints
  // its sprite and its alpha scales the blending.
  for (const auto& COp : {pStage->m_ColorStages[0], pStage->m_AlphaStages[0]}) {
    EXPECT_EQ(static_cast<DWORD>(D3DTOP_MODULATE), COp.m_dwOperation);
    EXPECT_EQ(static_cast<DWORD>(D3DTA_TEXTURE), COp.m_dwArg1);
    EXPECT_EQ(static_cast<DWORD>(D3DTA_DIFFUSE), COp.m_dwArg2);
  }
}

// Whole hundreds of points; fewer than 100 particles still get a buffer of 100.
TEST_F(ParticleSystemTest, MaxParticlesSetTheVertexCapacityAndEmptyThePool) {
  struct Case { unsigned uMax; uint32_t uCapacity; };
  // The buffer is rounded down to whole hundreds while the pool keeps the exact number: 250 gives
  // 200 vertices but 250 slots, and 50 gives 100 vertices but 50 slots.
  const Case kCases[] = {{250, 200}, {100, 100}, {1000, 1000}, {50, 100}, {1, 100}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "max " << c.uMax);
    PointSystem C;
    // Puts one particle in the pool first, so the later check for 0 used slots shows that the call
    // emptied it.
    C.m_Particles.New();
    C.SetMaxParticles(c.uMax);
    EXPECT_EQ(c.uCapacity, C.m_iVertexCapacity);
    EXPECT_EQ(0, C.m_Particles.m_iUsed);
    EXPECT_EQ(static_cast<int>(c.uMax), C.m_Particles.m_iCapacity);
    ASSERT_NE(nullptr, C.m_pVertexBuffer);
    D3DVERTEXBUFFER_DESC CDesc;
    C.m_pVertexBuffer->GetDesc(&CDesc);
    EXPECT_EQ(c.uCapacity * 16, CDesc.Size);
  }
  // No particles: no buffer and nothing to draw.
  PointSystem CNone;
  CNone.SetMaxParticles(0);
  EXPECT_EQ(nullptr, CNone.m_pVertexBuffer);
  EXPECT_EQ(0u, CNone.m_iVertexCapacity);
  // A failed creation leaves no buffer, and the HRESULT in the Core.
  PointSystem C;
  // Set after the system is built, so the constructor's own buffer succeeds. The failure hits the
  // creation for 300, by which time the old buffer of 100 must not remain.
  pt::FailNext("IDirect3DDevice9::CreateVertexBuffer", 1, D3DERR_OUTOFVIDEOMEMORY);
  C.SetMaxParticles(300);
  EXPECT_EQ(nullptr, C.m_pVertexBuffer);
  EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, Core()->GetLastResult());
  // The same count tries again; then a count of the same buffer size keeps the buffer.
  C.SetMaxParticles(300);
  ASSERT_NE(nullptr, C.m_pVertexBuffer);
  IDirect3DVertexBuffer9* pBuffer = C.m_pVertexBuffer;
  C.m_Particles.New();
  // 399 rounds down to 300, the size the buffer already has, so the pointer stays the same. The
  // pool is still rebuilt and loses its particle.
  C.SetMaxParticles(399);
  EXPECT_EQ(pBuffer, C.m_pVertexBuffer);
  EXPECT_EQ(300u, C.m_iVertexCapacity);
  EXPECT_EQ(0, C.m_Particles.m_iUsed);
}

TEST_F(ParticleSystemTest, SettersRebuildRangesFromCentreAndSpread) {
  PointSystem C;
  C.SetPositionSpread(Vector(1.0f, 2.0f, 3.0f));
  C.SetPosition(Vector(10.0f, 20.0f, 30.0f));
  // Each range runs from centre minus spread to centre plus spread: 10 - 1 = 9 for the lowest x
  // and 30 + 3 = 33 for the highest z. The spread is set before the centre here, and the result
  // must use both.
  EXPECT_EQ(9.0f, C.m_PositionRange.m_Min.x);
  EXPECT_EQ(33.0f, C.m_PositionRange.m_Max.z);
  const Vector CFirst = C.m_PositionRange.Get();
  C.SetPosition(Vector(10.0f, 20.0f, 30.0f));  // the same value replays the same points
  const Vector CAgain = C.m_PositionRange.Get();
  EXPECT_EQ(CFirst.x, CAgain.x);
  EXPECT_EQ(CFirst.z, CAgain.z);
  // z is drawn first, so it takes the first value: 27 + 6 x 0.09763933, about 27.586.
  EXPECT_FLOAT_EQ(30.0f - 3.0f + 6.0f * kFirst, CFirst.z);

  C.SetDirection(Vector(0.0f, 1.0f, 0.0f));
  C.SetDirectionSpread(Vector(0.5f, 0.0f, 0.0f));
  EXPECT_EQ(-0.5f, C.m_DirectionRange.m_Min.x);
  EXPECT_EQ(1.0f, C.m_DirectionRange.m_Max.y);
  // Moves the seed on, so that the next check can tell a rebuilt range from one left alone.
  // Setting an unchanged spread still restarts the sequence.
  C.m_DirectionRange.Get();
  C.SetDirectionSpread(Vector(0.5f, 0.0f, 0.0f));
  EXPECT_EQ(vantor::ParticleRandom::kSeed, C.m_DirectionRange.m_iSeed);

  C.m_LifeRange.Get();
  C.SetLifeRange(1.0f, 2.0f);
  C.SetMassRange(3.0f, 4.0f);
  EXPECT_EQ(vantor::ParticleRandom::kSeed, C.m_LifeRange.m_iSeed);
  EXPECT_EQ(4.0f, C.m_MassRange.m_Max);
}

// The carried remainder: rate 10 with steps of 0.25 emits 2, 3, 2.
TEST_F(ParticleSystemTest, EmissionCarriesTheRemainder) {
  PointSystem C;
  C.SetEmissionRate(10.0f);
  // 10 x 0.25 = 2.5, so 2 are emitted and 0.5 is kept. The next step reaches 3.0 and emits 3,
  // leaving 0.
  EXPECT_EQ(2, C.EmissionCount(0.25f));
  EXPECT_FLOAT_EQ(0.5f, C.m_fEmissionRemainder);
  EXPECT_EQ(3, C.EmissionCount(0.25f));
  EXPECT_FLOAT_EQ(0.0f, C.m_fEmissionRemainder);
  EXPECT_EQ(2, C.EmissionCount(0.25f));
  // The third step left 0.5, and adding -2.5 gives -2. The count must be 0 and the remainder 0,
  // not a debt that later steps would have to pay back.
  EXPECT_EQ(0, C.EmissionCount(-0.25f));  // a negative step emits nothing and carries on
  EXPECT_FLOAT_EQ(0.0f, C.m_fEmissionRemainder);
  C.SetEmissionRate(std::numeric_limits<float>::infinity());
  // Converting an infinite float to int is undefined in C++, so the count has to be limited before
  // the conversion.
  EXPECT_GT(C.EmissionCount(1.0f), 0);  // no overflow
}

// Direct3D takes render states as DWORDs, and the float ones expect the bits of the float. Size
// 2.5 must arrive as 0x40200000; an ordinary conversion would send 2.
TEST_F(ParticleSystemTest, PointSpriteStatesAreFloatBitPatterns) {
  PointSystem C;
  C.SetSize(2.5f);
  for (bool bZTest : {false, true}) {
    SCOPED_TRACE(bZTest ? "z test" : "no z test");
    C.SetZTest(bZTest);
    C.SetRenderStates();
    // The values are read back from the device, so the Core's pending states have to be flushed
    // first.
    Core()->MVFlushStates();
    struct Row { DWORD dwState; DWORD dwValue; };
    // 0x42800000 is 64.0 and 0x3F800000 is 1.0. With scale factors A = 0, B = 0 and C = 1, the
    // size on screen is viewport height x size / distance, the rule the picture test below relies
    // on. Depth writes stay off whether or not the z test is on.
    const Row kRows[] = {
        {D3DRS_ZWRITEENABLE, FALSE},          {D3DRS_ZENABLE, DWORD(bZTest)},
        {D3DRS_ALPHABLENDENABLE, TRUE},       {D3DRS_ALPHATESTENABLE, TRUE},
        {D3DRS_CULLMODE, D3DCULL_NONE},       {D3DRS_POINTSPRITEENABLE, TRUE},
        {D3DRS_POINTSCALEENABLE, TRUE},       {D3DRS_POINTSIZE_MIN, 0x00000000},
        {D3DRS_POINTSIZE_MAX, 0x42800000},    {D3DRS_POINTSIZE, 0x40200000},
        {D3DRS_POINTSCALE_A, 0x00000000},     {D3DRS_POINTSCALE_B, 0x00000000},
        {D3DRS_POINTSCALE_C, 0x3F800000},     {D3DRS_LIGHTING, FALSE},
    };
    for (const Row& r : kRows) {
      SCOPED_TRACE(::testing::Message() << "state " << r.dwState);
      EXPECT_EQ(r.dwValue, pt::RenderState(Device(), r.dwState));
    }
  }
}

TEST_F(ParticleSystemTest, IndexBufferHoldsTheQuadPattern) {
  PointSystem C;
  C.CreateIndexBuffer();
  ASSERT_NE(nullptr, C.m_pIndexBuffer);
  std::vector<BYTE> CBytes = pt::BufferBytes(C.m_pIndexBuffer);
  // The default 100 vertices make 25 quads of four corners, each with 6 indices of 2 bytes: 300
  // bytes.
  ASSERT_EQ(25u * 6 * 2, CBytes.size());
  const WORD* pIndices = reinterpret_cast<const WORD*>(CBytes.data());
  const WORD kFirstQuads[12] = {0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(kFirstQuads[i], pIndices[i]) << "index " << i;
  // The last of 150 indices belongs to quad 24, whose corners start at 96, so it is 96 + 3 = 99.
  EXPECT_EQ(99, pIndices[149]);
}

// A red sprite of size 0.25 half a unit from the eye covers 12 x 0.25 / 0.5 = 6 pixels of the
// 12-pixel-high viewport, centred on the screen; the rest stays the clear colour.
TEST_F(ParticleSystemTest, PointSpriteScalesWithTheDistance) {
  PointSystem C;
  C.SetSize(0.25f);
  Particle* pP = C.m_Particles.New();
  pP->m_Position = Vector(0.0f, 0.0f, 0.5f);
  pP->m_Color = Color(1.0f, 0.0f, 0.0f, 1.0f);
  Core()->MVClear(D3DCLEAR_TARGET, 0xFF000000, 1.0f);
  C.Render(0.0f);
  // Ends the scene before the back buffer is read. TearDown checks IsInScene, so it does not end
  // it a second time.
  Core()->MVEndRender(false);

  IDirect3DSurface9* pBack = nullptr;
  ASSERT_EQ(D3D_OK, Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack));
  pt::Image CImage = pt::ReadSurface(pBack);
  // GetBackBuffer adds a reference that the caller has to give back.
  pBack->Release();
  for (UINT y = 0; y < CImage.height; ++y) {
    for (UINT x = 0; x < CImage.width; ++x) {
      // The middle of the 16 x 12 target is (8, 6). Three pixels to each side give columns 5 to 10
      // and rows 3 to 8.
      const bool bInside = x >= 5 && x <= 10 && y >= 3 && y <= 8;
      SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
      // Alpha is forced to full on the pixel read, so just red, green and blue are compared.
      EXPECT_EQ(bInside ? 0xFFFF0000u : 0xFF000000u, CImage.At(x, y) | 0xFF000000u);
    }
  }
}

}  // namespace
