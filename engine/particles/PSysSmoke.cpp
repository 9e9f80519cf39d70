/*
 * Steers smoke particles towards points loaded from a file, then lets them rise and vanish.
 * LoadVPos reads sets of points, SelectTarget hands one set to the emitter, and each update passes
 * the emitter its position and clock; the emitter then moves, adds and removes particles in an
 * array of its own. Render copies that array into the vertex buffer and fades the points by age
 * and by distance from z = 0. With no sets loaded the emitter is not updated.
 */
#include "engine/particles/PSysSmoke.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/Material.h"
#include "engine/core/VectorMath.h"
#include "engine/core/mvcore.h"
#include "engine/particles/Rand15.h"
#include "framework/io/MVStreamDispatcher.h"

namespace vantor {

namespace {

using Morvek::Data::CMVString;

const DWORD kPointFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;

struct PointVertex {
  float x, y, z;
  D3DCOLOR color;
};
static_assert(sizeof(PointVertex) == 16, "the point vertex is 16 bytes");

// Shared by every smoke system, used only inside one draw call.
PointVertex s_TargetPoints[PSysSmoke::TARGET_POINTS];

// The single-precision constants of the emitter update, widened where the arithmetic is double.
const double kPhaseRange = static_cast<double>(3.1415f);
const double kBrightnessRange = static_cast<double>(0.2f);
const double kBrightnessBase = static_cast<double>(0.8f);

int32_t ReadInt32(const unsigned char* p) {
  int32_t i;
  std::memcpy(&i, p, sizeof(i));
  return i;
}

float ReadFloat(const unsigned char* p) {
  float f;
  std::memcpy(&f, p, sizeof(f));
  return f;
}

}  // namespace

// ---------------------------------------------------------------- ReadVPos

void ReadVPos(VPosSets& CSets, const CMVString& CName) {
  Morvek::DemoSys::CMVStreamDispatcher& CDispatcher = Morvek::DemoSys::CMVStreamDispatcher::GetInstance();
  CDispatcher.Open(CName.c_str());
  Morvek::Common::CMVSmartPtr<Morvek::IO::IMVIStream<char>> pStream = CDispatcher.GetStream();
  // The whole file first: counts are then checked against the bytes that are really there,
  // so a damaged count cannot loop or fill points from stale bytes.
  std::vector<unsigned char> CBytes;
  if (pStream.Get()) {
    char acChunk[4096];
    for (;;) {
      const int iRead = pStream->Read(acChunk, static_cast<int>(sizeof(acChunk)));
      if (iRead <= 0) break;
      CBytes.insert(CBytes.end(), acChunk, acChunk + iRead);
    }
    pStream->Close();
  }
  // Cleared even if no stream came back, so a failed load leaves no old sets.
  CSets.clear();
  size_t uAt = 0;
  const size_t uSize = CBytes.size();
  // The data is a run of sets, each a 32-bit count followed by that many points of three floats,
  // 12 bytes each. A count of 0 or less still adds an empty set, which keeps the later sets'
  // indices in place.
  while (uSize - uAt >= 4) {
    int64_t iCount = ReadInt32(&CBytes[uAt]);
    uAt += 4;
    const int64_t iRoom = static_cast<int64_t>((uSize - uAt) / 12);
    if (iCount > iRoom) iCount = iRoom;
    VPosSet CSet;
    if (iCount > 0) CSet.reserve(static_cast<size_t>(iCount));
    for (int64_t i = 0; i < iCount; ++i) {
      CSet.push_back({ReadFloat(&CBytes[uAt]), ReadFloat(&CBytes[uAt + 4]), ReadFloat(&CBytes[uAt + 8])});
      uAt += 12;
    }
    CSets.push_back(CSet);
  }
}

// ---------------------------------------------------------------- SmokeEmitter

SmokeEmitter::SmokeEmitter()
    : m_Position{0.0f, 0.0f, 0.0f},
      m_fLastTime(-1.0f),
      m_fDeltaTime(0.0f),
      m_fTurbulence(15.0f),
      m_Transform(IdentityMatrix) {}

void SmokeEmitter::UpdateParticle(SmokeParticle& CP, float fDt, float fTurbulence) {
  Float3 v;
  // Below age 6 the particle heads for its target at speed 100; after that it rises at 100 while
  // its z velocity pulls it towards z = 0.
  if (CP.m_fAge < 6.0f) {
    float dx = CP.m_Target.x - CP.m_Position.x;
    float dy = CP.m_Target.y - CP.m_Position.y;
    float dz = CP.m_Target.z - CP.m_Position.z;
    NormalizeComponents(dx, dy, dz);
    v = {100.0f * dx, 100.0f * dy, 100.0f * dz};
  } else {
    v = {0.0f, 100.0f, -CP.m_Position.z};
  }
  const float fPhase = CP.m_fPhase;
  const float fHalf = fTurbulence * 0.5f;
  // The sway is at most half the turbulence per axis, 7.5 at the default 15. The slightly
  // different factors keep the axes from swinging in step.
  CP.m_Velocity.x = v.x + MathSin(fPhase) * fHalf;
  CP.m_Velocity.y = v.y + MathCos(fPhase * 1.07f) * fHalf;
  CP.m_Velocity.z = v.z + MathSin(fPhase * 1.03f) * fHalf;
  // Up to 0.17853 is added per update, whatever the time step, so the pace of the sway follows the
  // update rate.
  CP.m_fPhase = static_cast<float>(CP.m_fPhase + Rand15() * 0.17853 / 32767.0);
  CP.m_fBrightness += MathSin(CP.m_fPhase * 0.1f) * 0.1f;
  CP.m_Position.x += CP.m_Velocity.x * fDt;
  CP.m_Position.y += CP.m_Velocity.y * fDt;
  CP.m_Position.z += CP.m_Velocity.z * fDt;
  CP.m_fAge += fDt;
  // Any age above 8 gets the particle removed at the end of the emitter's Update.
  if (CP.m_Position.y > 500.0f) CP.m_fAge = 16.0f;
}

void SmokeEmitter::Update(float fT) {
  if (m_Targets.empty()) return;
  // A negative last time means no update has run yet; a step of 0.01 is assumed, which gives about
  // ten particles.
  if (m_fLastTime < 0.0f) m_fLastTime = fT - 0.01f;
  const float fDt = fT - m_fLastTime;
  m_fDeltaTime = fDt;
  const float fNew = fDt * 1000.0f;
  int iNew = 0;
  // The rate is 1000 particles per time unit, so a step of 0.016 gives about 16; the fraction is
  // dropped. The limit is compared as a float, before the cast, because a huge value would not fit
  // an int.
  if (fDt > 0.0f) iNew = fNew >= static_cast<float>(MAX_EMISSION) ? static_cast<int>(MAX_EMISSION) : static_cast<int>(fNew);

  for (SmokeParticle& CP : m_Particles) UpdateParticle(CP, fDt, m_fTurbulence);

  const int64_t n = static_cast<int64_t>(m_Targets.size());
  for (int k = 0; k < iNew; ++k) {
    SmokeParticle CP;
    // The product in 64 bits: sets of more than 65538 points would overflow 32.
    const float fQuotient = static_cast<float>(static_cast<double>(n * Rand15()) / 32767.0);
    int64_t i = static_cast<int64_t>(std::floor(fQuotient));
    // The largest random value gives the quotient n itself: with 4 points, 16384 picks index 2,
    // while 32767 gives 4 and is moved back to 3.
    if (i >= n) i = n - 1;
    if (i < 0) i = 0;
    const float ox = static_cast<float>(Rand15() * 15.0 / 32767.0 - 7.5);
    const float oy = static_cast<float>(Rand15() * 15.0 / 32767.0 - 7.5);
    const float oz = static_cast<float>(Rand15() * 15.0 / 32767.0 - 7.5);
    const Float3& CTarget = m_Targets[static_cast<unsigned int>(i)];
    // The target is fixed in world space at birth; a later transform steers only particles born
    // after it. The offset of up to 7.5 per axis is added first, so the transform scales it too.
    const Vector CWorld = MatrixTransformPoint(m_Transform, Vector(CTarget.x + ox, CTarget.y + oy, CTarget.z + oz));
    CP.m_Target = {CWorld.x, CWorld.y, CWorld.z};
    CP.m_fPhase = static_cast<float>(Rand15() * kPhaseRange / 32767.0);
    CP.m_fBrightness = static_cast<float>(Rand15() * kBrightnessRange / 32767.0 + kBrightnessBase);
    CP.m_Position = m_Position;
    CP.m_Velocity = {0.0f, 0.0f, 0.0f};
    CP.m_fAge = 0.0f;
    m_Particles.push_back(CP);
  }

  // Moves the survivors down in place, which keeps them in order of birth. Ages below 0 can arise
  // when the clock runs backwards.
  size_t uKept = 0;
  for (size_t i = 0; i < m_Particles.size(); ++i) {
    const float fAge = m_Particles[static_cast<unsigned int>(i)].m_fAge;
    if (fAge > 8.0f || fAge < 0.0f) continue;
    if (uKept != i) m_Particles[static_cast<unsigned int>(uKept)] = m_Particles[static_cast<unsigned int>(i)];
    ++uKept;
  }
  m_Particles.resize(uKept);
  m_fLastTime = fT;
}

// ---------------------------------------------------------------- PSysSmoke

PSysSmoke::PSysSmoke() : m_iTargetIndex(0), m_TargetTransform(IdentityMatrix), m_bRenderTargets(false) {
  CreateVertexBuffer();
  m_Particles.Clear();
}

PSysSmoke::~PSysSmoke() { ReleaseResources(); }

bool PSysSmoke::LoadVPos(const CMVString& CName) {
  ReadVPos(m_TargetSets, CName);
  CreateVertexBuffer();
  SelectTarget(m_iTargetIndex);
  return true;
}

void PSysSmoke::SelectTarget(int iIndex) {
  // The upper limit comes first, so that with no sets the resulting -1 is then raised to 0; with 3
  // sets, 5 becomes 2.
  const int iSets = static_cast<int>(m_TargetSets.size());
  if (iIndex > iSets - 1) iIndex = iSets - 1;
  if (iIndex < 0) iIndex = 0;
  m_iTargetIndex = iIndex;
  if (iSets > 0) m_Emitter.SetTargets(m_TargetSets[static_cast<unsigned int>(iIndex)]);
}

void PSysSmoke::SetTransform(const D3DMATRIX& CMatrix) {
  m_TargetTransform = CMatrix;
  m_Emitter.m_Transform = CMatrix;
}

void PSysSmoke::Update(float fTime) {
  const float t0 = fTime;
  Vector CPoint(0.0f, 0.0f, 0.0f);
  if (!GetWorldPosition(&CPoint, &fTime)) CPoint = Vector(0.0f, 0.0f, 0.0f);
  if (m_TargetSets.empty()) return;
  m_Emitter.m_Position = {CPoint.x, CPoint.y, CPoint.z};
  // The caller's time plus the (possibly replaced) time, as the emitter clock.
  float fT = t0 + fTime;
  // The emitter reads a negative last time as not yet started, so its clock must not go below 0.
  if (fT < 0.0f) fT = 0.0f;
  m_Emitter.Update(fT);
  m_fLastTime = fT;
}

void PSysSmoke::DrawTargetPoints(const VPosSets& CSets, int iIndex, const D3DMATRIX& CTransform) {
  if (iIndex < 0 || static_cast<size_t>(iIndex) >= CSets.size()) return;
  Core* pCore = Core::GetInstance();
  if (!pCore->GetDevice()) return;
  const VPosSet& CSet = CSets[static_cast<unsigned int>(iIndex)];
  pCore->MVSetFVF(kPointFVF);
  pCore->MVSetWorldMatrix(CTransform);
  pCore->MVSetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
  pCore->MVSetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
  const float fPointSize = 10.0f;
  DWORD dwSize;
  std::memcpy(&dwSize, &fPointSize, sizeof(dwSize));
  pCore->MVSetRenderState(D3DRS_POINTSIZE, dwSize);
  pCore->MVFlushStates();
  // Sets larger than the shared array are drawn in chunks of it.
  for (size_t uStart = 0; uStart < CSet.size(); uStart += TARGET_POINTS) {
    size_t uCount = CSet.size() - uStart;
    if (uCount > TARGET_POINTS) uCount = TARGET_POINTS;
    std::memset(s_TargetPoints, 0, sizeof(s_TargetPoints));
    for (size_t i = 0; i < uCount; ++i) {
      const Float3& P = CSet[static_cast<unsigned int>(uStart + i)];
      s_TargetPoints[i] = {P.x, P.y, P.z, 0xFF0000FFu};
    }
    pCore->SetLastResult(
        pCore->MVDrawPrimitiveUP(D3DPT_POINTLIST, static_cast<UINT>(uCount), s_TargetPoints, sizeof(PointVertex)));
  }
}

void PSysSmoke::Render(float) {
  Core* pCore = Core::GetInstance();
  Matrix CView, CProjection;
  if (m_iVertexIndex < 0 || !m_pSubMeshInstance || !GetCameraMatrices(&CView, &CProjection)) return;
  pCore->MVSetViewTransform(CView);
  pCore->MVSetProjectionTransform(CProjection);
  if (m_bRenderTargets && !m_TargetSets.empty()) {
    // Comes before the smoke's own material, since the points need default states and no shaders,
    // which ApplyMaterial then replaces.
    pCore->MVSetDefaultRenderStates();
    pCore->MVSetVertexShader(nullptr);
    pCore->MVSetPixelShader(nullptr);
    SetRenderStates();
    DrawTargetPoints(m_TargetSets, m_iTargetIndex, m_TargetTransform);
  }
  if (!m_pMaterial) return;
  ApplyMaterial();
  pCore->MVSetWorldMatrix(IdentityMatrix);
  SetRenderStates();
  if (pCore->GetDevice() && m_pVertexBuffer && m_iVertexCapacity > 0) {
    pCore->MVSetStreamSource(0, m_pVertexBuffer, sizeof(PointVertex));
    pCore->MVSetFVF(kPointFVF);
    const size_t uParticles = m_Emitter.m_Particles.size();
    // One batch only: beyond the capacity, the particles at the end of the array, the youngest,
    // are not drawn.
    const UINT c = uParticles < m_iVertexCapacity ? static_cast<UINT>(uParticles) : m_iVertexCapacity;
    void* pData = nullptr;
    if (SUCCEEDED(m_pVertexBuffer->Lock(0, m_iVertexCapacity * sizeof(PointVertex), &pData, D3DLOCK_DISCARD)) &&
        pData) {
      PointVertex* pPoints = static_cast<PointVertex*>(pData);
      for (UINT i = 0; i < c; ++i) {
        const SmokeParticle& CP = m_Emitter.m_Particles[i];
        const float b = CP.m_fBrightness;
        // At z = 0 alpha falls from 1.1 * 0.3 = 0.33 at birth to 0.1 * 0.3 = 0.03 at age 8; a
        // distance of 30 from z = 0 halves it.
        const float a = ((8.0f - CP.m_fAge) * 0.125f + 0.1f) * 30.0f / (std::fabs(CP.m_Position.z) + 30.0f) * 0.3f;
        pPoints[i] = {CP.m_Position.x, CP.m_Position.y, CP.m_Position.z, Color(b, b, b, a).GetARGB()};
      }
      m_pVertexBuffer->Unlock();
      DrawPoints(c);  // no particles yet: no draw
    }
  }
  EndPointSprites();
}

}  // namespace vantor
