/*
 * Keeps particles in a fixed pool, turns elapsed time into whole emission counts and prepares the
 * Direct3D buffers, material and states that draw them. A new maximum count sizes the pool first
 * and the vertex buffer second; CapacityFor and SlotCount then derive the drawing and walking
 * limits from it. Around a draw, SetRenderStates comes before DrawPoints, which flushes the cached
 * states, and EndPointSprites after it. Buffers are known to the Core's state cache, so they are
 * given up through ReleaseParticleBuffer and not by a bare Release.
 */
#include "engine/particles/ParticleSystem.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/core/Material.h"
#include "engine/core/Texture.h"
#include "engine/core/VectorMath.h"
#include "engine/core/mvcore.h"
#include "framework/common/MVException.h"

namespace vantor {

namespace {

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;

// Direct3D takes float render states as the raw bits in a DWORD: 1.0f goes in as 0x3F800000, where
// a cast would pass 1. Copying the bytes avoids reading a float through a DWORD pointer.
DWORD FloatBits(float f) {
  DWORD dw;
  std::memcpy(&dw, &f, sizeof(dw));
  return dw;
}

// Three floats of position and a 32-bit colour make the 16 bytes per vertex that the buffer sizes
// below are computed with.
const DWORD kPointFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;
const DWORD kPointUsage = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC | D3DUSAGE_POINTS;

// True when the buffer exists, was made by that device and is the point buffer of that size.
bool IsPointBuffer(IDirect3DVertexBuffer9* pBuffer, IDirect3DDevice9* pDevice, UINT uBytes) {
  if (!pBuffer || !pDevice) return false;
  IDirect3DDevice9* pOwner = nullptr;
  if (FAILED(pBuffer->GetDevice(&pOwner)) || !pOwner) return false;
  // GetDevice added a reference, which is given back at once; from here on the pointer is only
  // compared, not used.
  pOwner->Release();
  D3DVERTEXBUFFER_DESC CDesc;
  if (pOwner != pDevice || FAILED(pBuffer->GetDesc(&CDesc))) return false;
  return CDesc.Size == uBytes && CDesc.FVF == kPointFVF && CDesc.Usage == kPointUsage && CDesc.Pool == D3DPOOL_DEFAULT;
}

}  // namespace

// ---------------------------------------------------------------- Particle

Particle::Particle()
    : m_fLife(0.0f),
      m_fAge(0.0f),
      m_Position(0.0f, 0.0f, 0.0f),
      m_Velocity(0.0f, 0.0f, 0.0f),
      m_Color(1.0f, 1.0f, 1.0f, 1.0f),
      m_fSize(1.0f),
      m_fInvMass(1.0f) {}

Particle::Particle(const Particle& other)
    : m_fLife(other.m_fLife),
      m_fAge(other.m_fAge),
      m_Position(other.m_Position),
      m_Velocity(other.m_Velocity),
      m_Color(other.m_Color),
      m_fSize(other.m_fSize),
      m_fInvMass(other.m_fInvMass) {}

Particle& Particle::operator=(const Particle& other) {
  m_fLife = other.m_fLife;
  m_fAge = other.m_fAge;
  m_Position = other.m_Position;
  m_Velocity = other.m_Velocity;
  m_Color = other.m_Color;
  m_fSize = other.m_fSize;
  m_fInvMass = other.m_fInvMass;
  return *this;
}

bool Particle::Update(float fDt) {
  // Written as a negated comparison so that a NaN life also ends the particle.
  if (!(m_fLife >= 0.0f)) return false;
  m_fAge += fDt;
  // An age equal to the life still counts as alive. The age has already been raised when this
  // returns false, but the position stays.
  if (m_fAge > m_fLife || m_fAge < 0.0f) return false;
  m_Position.x += (m_Velocity.x * m_fInvMass) * fDt;
  m_Position.y += (m_Velocity.y * m_fInvMass) * fDt;
  m_Position.z += (m_Velocity.z * m_fInvMass) * fDt;
  return true;
}

// ---------------------------------------------------------------- OverArray

OverArray::OverArray() : m_iCapacity(0), m_iUsed(0), m_iLast(0), m_pUsed(nullptr), m_pElements(nullptr) {}

OverArray::~OverArray() {
  delete[] m_pElements;
  delete[] m_pUsed;
}

// Searches in a ring from the slot taken last. With 4 slots, slot 2 taken last and 2 and 3 in use,
// the probe goes 2, 3, 0 and takes slot 0 if it is free. Starting there usually finds a slot
// quickly while older ones are still alive.
Particle* OverArray::New() {
  if (m_iCapacity - m_iUsed < 1) return nullptr;
  int i = m_iLast;
  if (i < 0 || i >= m_iCapacity) i = 0;
  for (int iProbe = 0; iProbe < m_iCapacity && m_pUsed[i]; ++iProbe) i = (i + 1 == m_iCapacity) ? 0 : i + 1;
  // The loop also ends after a full round, so the slot it stopped at has to be tested again.
  if (m_pUsed[i]) return nullptr;
  // Overwrites the whole element, so nothing of the slot's earlier particle carries over.
  m_pElements[i] = m_Default;
  m_pUsed[i] = 1;
  ++m_iUsed;
  m_iLast = i;
  return &m_pElements[i];
}

// A negative index is refused like one past the end: both would touch memory outside the pool.
void OverArray::Delete(int i) {
  if (i < 0 || i >= m_iCapacity) throw CMVException("OverArray::Delete: Value out of range!");
  if (m_pUsed[i]) {
    m_pUsed[i] = 0;
    --m_iUsed;
  }
}

// Only the flags and the count are reset. The elements keep their old values until New overwrites
// them, and m_iLast stays, so the next search continues from there.
void OverArray::Clear() {
  for (int i = 0; i < m_iCapacity; ++i) Delete(i);
  m_iUsed = 0;
}

void OverArray::Resize(int n) {
  if (n < 0) n = 0;
  // The same count keeps the arrays: every setparam on a modifier resizes to the count it
  // already has, and a pool of thousands is costly to make. The pool is left as a new one.
  if (m_pElements && n == m_iCapacity) {
    const Particle CFresh;
    // The arrays hold n + 1 elements, so index n is valid here, although New hands out only slots
    // 0 to n - 1.
    for (int i = 0; i <= n; ++i) m_pElements[i] = CFresh;
    m_Default = CFresh;
    std::memset(m_pUsed, 0, static_cast<size_t>(n) + 1);
    m_iUsed = 0;
    m_iLast = 0;
    return;
  }
  // The new arrays first: a refused allocation leaves the pool as it was.
  unsigned char* pUsed = new unsigned char[static_cast<size_t>(n) + 1];
  Particle* pElements = nullptr;
  try {
    pElements = new Particle[static_cast<size_t>(n) + 1];
  } catch (...) {
    // The flags are not owned by the pool yet, so they must be freed here if the elements cannot
    // be allocated.
    delete[] pUsed;
    throw;
  }
  delete[] m_pElements;
  delete[] m_pUsed;
  m_pElements = pElements;
  m_pUsed = pUsed;
  m_iCapacity = n;
  // The default particle is reset too, so a caller that changes m_Default has to do so after the
  // resize.
  m_Default = Particle();
  std::memset(m_pUsed, 0, static_cast<size_t>(n) + 1);
  m_iUsed = 0;
  m_iLast = 0;
}

namespace {

template <class T>
void ForgetAndRelease(T*& pBuffer) {
  // The pointer is taken by reference and set to null at the end, so a repeated call does nothing;
  // ReleaseResources and the base destructor both rely on this.
  if (!pBuffer) return;
  Core::GetInstance()->MVForgetBuffer(pBuffer);
  pBuffer->Release();
  pBuffer = nullptr;
}

}  // namespace

void ReleaseParticleBuffer(IDirect3DVertexBuffer9*& pBuffer) { ForgetAndRelease(pBuffer); }
void ReleaseParticleBuffer(IDirect3DIndexBuffer9*& pBuffer) { ForgetAndRelease(pBuffer); }

// ---------------------------------------------------------------- IParticleSystem

IParticleSystem::~IParticleSystem() {
  ReleaseParticleBuffer(m_pVertexBuffer);
}

// ---------------------------------------------------------------- ParticleSystem

ParticleSystem::ParticleSystem()
    : m_iMaxParticles(100),
      m_PositionRange(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f)),
      m_Position(0.0f, 0.0f, 0.0f),
      m_PositionSpread(0.0f, 0.0f, 0.0f),
      m_DirectionRange(Vector(0.0f, 0.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f)),
      m_Direction(0.0f, 0.0f, 0.0f),
      m_DirectionSpread(0.0f, 0.0f, 0.0f),
      m_ColorRange(Color(1.0f, 1.0f, 1.0f, 1.0f), Color(1.0f, 1.0f, 1.0f, 1.0f)),
      m_DeathColor(1.0f, 1.0f, 1.0f, 0.0f),
      m_fFadeStart(0.5f),
      m_fSize(4.0f),
      m_LifeRange(10.0f, 10.0f),
      m_MassRange(1.0f, 1.0f),
      m_iVertexCapacity(0),
      // Every creator sets the rate before emitting; until then a system emits nothing.
      m_fEmissionRate(0.0f),
      m_fEmissionRemainder(0.0f),
      m_pMaterial(nullptr),
      m_bZTest(false) {
  m_Particles.Resize(100);
  // During construction no override of a derived class is reached. A derived class that wants its
  // own material calls CreateMaterial again, which deletes this one first.
  ParticleSystem::CreateVertexBuffer();
  ParticleSystem::CreateMaterial();
}

ParticleSystem::~ParticleSystem() { ReleaseResources(); }

void ParticleSystem::ReleaseResources() {
  m_Particles.Clear();
  ReleaseParticleBuffer(m_pVertexBuffer);
  ReleaseParticleBuffer(m_pIndexBuffer);
  delete m_pMaterial;
  m_pMaterial = nullptr;
}

void ParticleSystem::SetPosition(const Vector& CPosition) {
  m_Position = CPosition;
  // The spread is a half width: position 10 with spread 2 draws between 8 and 12. The new range
  // starts from the fixed seed, so calling this before every emission would repeat the same first
  // offset from the position.
  m_PositionRange = RandomRange<Vector>(m_Position - m_PositionSpread, m_Position + m_PositionSpread);
}

void ParticleSystem::SetPositionSpread(const Vector& CSpread) {
  m_PositionSpread = CSpread;
  m_PositionRange = RandomRange<Vector>(m_Position - m_PositionSpread, m_Position + m_PositionSpread);
}

void ParticleSystem::SetDirection(const Vector& CDirection) {
  m_Direction = CDirection;
  m_DirectionRange = RandomRange<Vector>(m_Direction - m_DirectionSpread, m_Direction + m_DirectionSpread);
}

void ParticleSystem::SetDirectionSpread(const Vector& CSpread) {
  m_DirectionSpread = CSpread;
  m_DirectionRange = RandomRange<Vector>(m_Direction - m_DirectionSpread, m_Direction + m_DirectionSpread);
}

void ParticleSystem::SetMaxParticles(unsigned int uCount) {
  // The pool is indexed by int; larger counts cannot be walked.
  if (uCount > 0x7FFFFFFFu) uCount = 0x7FFFFFFFu;
  // The pool comes first: if its allocation throws, the count and the buffer still match the old
  // pool. The count must then be set before CreateVertexBuffer, which reads it.
  m_Particles.Resize(static_cast<int>(uCount));
  m_iMaxParticles = uCount;
  CreateVertexBuffer();
}

// Rounds down to whole hundreds but never below one: with 100 units per hundred, 50 particles give
// 100 and 250 give 200. The capacity can therefore be smaller than the pool, and a draw must stop
// at the capacity.
uint32_t ParticleSystem::CapacityFor(uint32_t uPerHundred) const {
  if (m_iMaxParticles == 0) return 0;
  const uint32_t uHundreds = m_iMaxParticles < 100 ? 1 : m_iMaxParticles / 100;
  return uHundreds * uPerHundred;
}

int ParticleSystem::SlotCount() const {
  // Compared in 64 bits, so a count above the int range does not turn negative.
  const int64_t iMax = static_cast<int64_t>(m_iMaxParticles);
  return iMax < m_Particles.m_iCapacity ? static_cast<int>(iMax) : m_Particles.m_iCapacity;
}

void ParticleSystem::CreateVertexBuffer() {
  // No particles, no points: a buffer kept from an earlier count would let the smoke (whose
  // particles are not the pool's) go on drawing that many.
  if (m_iMaxParticles == 0) {
    ReleaseParticleBuffer(m_pVertexBuffer);
    m_iVertexCapacity = 0;
    return;
  }
  // Whole hundreds of particles; fewer than 100 get the buffer of 100, since a buffer of
  // 0 points cannot be made and the draws need one.
  const uint32_t uCapacity = CapacityFor(100);
  Core* pCore = Core::GetInstance();
  // A buffer of that size on the current device stays: every draw locks it with DISCARD and
  // writes what it draws, so a new one would hold nothing different. The Core's cache still
  // lets it go, so the device calls that follow are those a new buffer would get.
  if (IsPointBuffer(m_pVertexBuffer, pCore->GetDevice(), uCapacity * 16)) {
    pCore->MVForgetBuffer(m_pVertexBuffer);
    m_iVertexCapacity = uCapacity;
    return;
  }
  ReleaseParticleBuffer(m_pVertexBuffer);
  // The capacity is recorded before the device is asked, so it can be nonzero without a buffer;
  // whether there is one shows only in m_pVertexBuffer.
  m_iVertexCapacity = uCapacity;
  if (!pCore->GetDevice()) return;
  pCore->SetLastResult(pCore->GetDevice()->CreateVertexBuffer(m_iVertexCapacity * 16, kPointUsage, kPointFVF,
                                                              D3DPOOL_DEFAULT, &m_pVertexBuffer, nullptr));
  if (FAILED(pCore->GetLastResult())) m_pVertexBuffer = nullptr;
}

void ParticleSystem::CreateIndexBuffer() {
  if (m_iMaxParticles == 0) return;
  ReleaseParticleBuffer(m_pIndexBuffer);
  Core* pCore = Core::GetInstance();
  // Taken from the vertex capacity, so the vertex buffer must be made first. A capacity of 400
  // vertices gives 100 quads and 600 indices.
  const uint32_t uQuads = m_iVertexCapacity / 4;
  if (!pCore->GetDevice() || uQuads == 0) return;
  pCore->SetLastResult(pCore->GetDevice()->CreateIndexBuffer(
      uQuads * 6 * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &m_pIndexBuffer, nullptr));
  if (FAILED(pCore->GetLastResult())) {
    m_pIndexBuffer = nullptr;
    return;
  }
  void* pData = nullptr;
  if (FAILED(m_pIndexBuffer->Lock(0, 0, &pData, 0)) || !pData) return;
  WriteQuadIndices(static_cast<WORD*>(pData), uQuads);
  m_pIndexBuffer->Unlock();
}

// Quad 1 starts at vertex 4 and gets 4, 6, 5 and 5, 6, 7; both triangles share the edge 5-6.
// Indices of 16 bits reach vertex 65535, the last of 16384 quads.
void ParticleSystem::WriteQuadIndices(WORD* pIndices, uint32_t uQuads) {
  for (uint32_t i = 0; i < uQuads; ++i) {
    const WORD w = static_cast<WORD>(4 * i);
    const WORD kQuad[6] = {w, static_cast<WORD>(w + 2), static_cast<WORD>(w + 1),
                           static_cast<WORD>(w + 1), static_cast<WORD>(w + 2), static_cast<WORD>(w + 3)};
    std::memcpy(pIndices + 6 * i, kQuad, sizeof(kQuad));
  }
}

void ParticleSystem::DrawPoints(UINT uCount) {
  if (uCount == 0) return;
  Core* pCore = Core::GetInstance();
  // Render states and buffers are cached in the Core, so they must be flushed before the device
  // draws. The device is used untested; the caller must have one.
  pCore->MVFlushStates();
  pCore->SetLastResult(pCore->GetDevice()->DrawPrimitive(D3DPT_POINTLIST, 0, uCount));
}

// Undoes just two of the states from SetRenderStates. Depth writes, blending, culling and lighting
// stay as they were set, so the next drawable has to set what it needs.
void ParticleSystem::EndPointSprites() {
  Core* pCore = Core::GetInstance();
  pCore->MVSetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_POINTSCALEENABLE, FALSE);
}

void ParticleSystem::CreateMaterial() {
  delete m_pMaterial;
  // Cleared before the allocations below, so an exception there leaves no pointer to the deleted
  // material.
  m_pMaterial = nullptr;
  ShaderStage* pStage = new ShaderStage();
  // Colour and alpha are both texture times vertex colour, which lets the alpha written per vertex
  // fade a particle.
  pStage->m_ColorStages[0] = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE};
  pStage->m_AlphaStages[0] = {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE};
  m_pMaterial = new Material("PARTICLE_SYSTEM_DEFAULT_MATERIAL");
  m_pMaterial->m_bAlphaBlending = true;
  // Ordinary transparency: at alpha 0.25 a particle adds a quarter of its colour and keeps three
  // quarters of what is behind it.
  m_pMaterial->SetBlendMode(D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  m_pMaterial->SetStage(PARTICLE_PASS, pStage);
}

void ParticleSystem::SetRenderStates() {
  Core* pCore = Core::GetInstance();
  // Without depth writes, overlapping transparent particles do not cut each other out.
  pCore->MVSetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  pCore->MVSetRenderState(D3DRS_ZENABLE, m_bZTest ? TRUE : FALSE);
  pCore->MVSetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  pCore->MVSetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  pCore->MVSetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  pCore->MVSetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
  pCore->MVSetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
  pCore->MVSetRenderState(D3DRS_POINTSIZE_MIN, FloatBits(0.0f));
  pCore->MVSetRenderState(D3DRS_POINTSIZE_MAX, FloatBits(64.0f));
  pCore->MVSetRenderState(D3DRS_POINTSIZE, FloatBits(m_fSize));
  // Direct3D scales a point to viewport height x size / sqrt(A + B x d + C x d x d), so these
  // factors make it shrink with the distance d. At height 600 and size 0.5, a point at distance 10
  // is 30 pixels wide; at distance 4 it would be 75 and is held to the maximum of 64.
  pCore->MVSetRenderState(D3DRS_POINTSCALE_A, FloatBits(0.0f));
  pCore->MVSetRenderState(D3DRS_POINTSCALE_B, FloatBits(0.0f));
  pCore->MVSetRenderState(D3DRS_POINTSCALE_C, FloatBits(1.0f));
  pCore->MVSetRenderState(D3DRS_LIGHTING, FALSE);
}

ShaderStage* ParticleSystem::GetParticleStage() const {
  return m_pMaterial ? m_pMaterial->GetStage(PARTICLE_PASS) : nullptr;
}

void ParticleSystem::ApplyMaterial() {
  if (!m_pMaterial) return;
  m_pMaterial->Apply();
  if (ShaderStage* pStage = GetParticleStage()) {
    pStage->ApplyStageStates();
    pStage->ApplyShaders();
    pStage->ApplyTextures();
  }
}

void ParticleSystem::SetTexture(const CMVString& CName) {
  if (CName.Compare(m_CTextureName) == 0) return;
  TextureManager* pManager = TextureManager::GetInstance();
  pManager->Create(CName);
  // The cast gives null when the registered object is not a texture, hence the test before
  // loading.
  ITexture* pTexture = dynamic_cast<ITexture*>(pManager->Get(CName));
  if (pTexture) pTexture->Load();
  if (ShaderStage* pStage = GetParticleStage()) {
    pStage->SetTexture(0, CName);
    // If setting by name left the layer empty, the texture found above is put in directly.
    if (!pStage->m_pTextures[0]) pStage->m_pTextures[0] = pTexture;
  }
  // The name has to be stored before SetAlphaMap runs, because that looks up the colour texture by
  // it.
  m_CTextureName = CName;
  SetAlphaMap(m_CAlphaMapName);
}

void ParticleSystem::SetAlphaMap(const CMVString& CName) {
  // An empty name leaves the present merge and the stored name alone, so it cannot be used to take
  // an alpha map off.
  if (CName.IsEmpty()) return;
  TextureManager* pManager = TextureManager::GetInstance();
  pManager->Create(CName);
  ITexture* pAlpha = dynamic_cast<ITexture*>(pManager->Get(CName));
  // Without a texture the colour (white) stands in; an empty name is not looked up, so no
  // miss is logged for it.
  ITexture* pDiffuse = nullptr;
  if (!m_CTextureName.IsEmpty() && pManager->IsRegistered(m_CTextureName))
    pDiffuse = dynamic_cast<ITexture*>(pManager->Get(m_CTextureName));
  ITexture* pMerged = pAlpha ? Texture::CreateAlphaMap(pDiffuse, pAlpha, Color(1.0f, 1.0f, 1.0f, 1.0f)) : nullptr;
  if (pMerged) {
    if (ShaderStage* pStage = GetParticleStage()) {
      // The merged texture replaces the plain one in layer 0, while m_CTextureName keeps the plain
      // name. A later alpha map is thus merged into the original colours and not into an earlier
      // merge.
      pStage->SetTexture(0, pMerged->GetName());
      if (!pStage->m_pTextures[0]) pStage->m_pTextures[0] = pMerged;
    }
  }
  // Stored even when nothing could be merged, so the next change of texture tries this alpha map
  // again.
  m_CAlphaMapName = CName;
}

// Splits rate x dt into whole particles and a fraction carried to the next step, so slow rates
// still emit on average. At rate 10 and dt 0.25 each step owes 2.5: the first returns 2 and
// carries 0.5, the second reaches 1.0 in the remainder, returns 3 and carries 0.
int ParticleSystem::EmissionCount(float fDt) {
  const float n = m_fEmissionRate * fDt;
  const float fK = std::trunc(n);
  float r = (n - fK) + m_fEmissionRemainder;
  m_fEmissionRemainder = r;
  float fCount = fK;
  if (r >= 1.0f) {
    const float fWhole = std::trunc(r);
    fCount = fK + fWhole;
    m_fEmissionRemainder = r - fWhole;
  }
  // Counts beyond an int (or NaN) cannot be walked; no pool holds that many anyway.
  if (!(fCount > 0.0f)) return 0;
  // 2147483520 is the largest float below 2 to the power 31; stopping there keeps the cast below
  // within an int.
  if (fCount >= 2147483520.0f) return 0x7FFFFF80;
  return static_cast<int>(fCount);
}

}  // namespace vantor
