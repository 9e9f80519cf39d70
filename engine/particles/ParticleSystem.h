// The particle-system base of the engine (namespace vantor).
// - RandomRange<T> (T = float, Vector or Color): a minimum, a maximum and a private 32-bit
//   generator state (seed 0x58DEAC0), so each range replays its own sequence. A range whose
//   bounds are equal returns them without stepping; vectors draw z, y, x and colours a, b, g, r.
// - Particle: life, age, position, velocity, colour, size, inverse mass; Update ages and moves.
// - OverArray: a fixed pool of particles with a used flag per slot; New scans for a free slot
//   from the slot taken last and resets it from the default particle.
// - IParticleSystem: modifier data ("class vantor::IParticleSystem") that is also a drawable.
// - ParticleSystem: the common implementation: random ranges, emission bookkeeping, the pool,
//   one dynamic point vertex buffer (16-byte XYZ|DIFFUSE vertices), the default material
//   "PARTICLE_SYSTEM_DEFAULT_MATERIAL" (its particle stage in pass 5) and the point-sprite
//   render states. Update and Render are the concrete systems'.
// Refuses: OverArray::Delete with an index outside the pool throws CMVException
//   "OverArray::Delete: Value out of range!".
// Failures: a failed buffer creation leaves the pointer null (HRESULT in the Core's last
//   result); every draw then skips. Texture-manager errors of SetTexture and SetAlphaMap pass
//   to the caller with the earlier names kept.
// Ownership: the pool, the buffers and the material (also one given to SetMaterial) belong to
//   the system and go with it.
// Threads: main thread, or the command thread under the editor lock; no locks of its own.
#pragma once

#include <d3d9.h>

#include <cstdint>

#include "demosys/MVModifierData.h"
#include "engine/core/Vector.h"
#include "engine/scene/Renderable.h"
#include "framework/common/MVString.h"

namespace vantor {
class IParticleSystem;
}  // namespace vantor
MV_TYPE_NAME(vantor::IParticleSystem, "class vantor::IParticleSystem")

namespace vantor {

class Material;
class ShaderStage;

// The generator every range and the spark directions share.
struct ParticleRandom {
  static constexpr uint32_t kSeed = 0x58DEAC0u;
  // s := (s AND 1) x 1588635695 - (s >> 1) x 1117695901, wrapping; returns the new state.
  static uint32_t Step(uint32_t& s) {
    s = (s & 1u) * 1588635695u - (s >> 1) * 1117695901u;
    return s;
  }
  // s / 2^32 in double, rounded to float (states within 128 of 2^32 round up to 1).
  static float Uniform(uint32_t s) { return static_cast<float>(static_cast<double>(s) * 2.3283064365386963e-10); }
  // a + (b - a) x u with float rounding after each operation.
  static float Between(float a, float b, float u) {
    const float d = b - a;
    const float p = d * u;
    return a + p;
  }
  // One draw between a and b on state s; equal bounds return a without stepping.
  static float Draw(float a, float b, uint32_t& s) {
    if (a == b) return a;
    return Between(a, b, Uniform(Step(s)));
  }
};

template <class T>
class RandomRange;

template <>
class RandomRange<float> {
 public:
  RandomRange(float fMin, float fMax) : m_Min(fMin), m_Max(fMax), m_iSeed(ParticleRandom::kSeed) {}
  float Get() { return ParticleRandom::Draw(m_Min, m_Max, m_iSeed); }

  float m_Min;
  float m_Max;
  uint32_t m_iSeed;
};

template <>
class RandomRange<Vector> {
 public:
  RandomRange(const Vector& CMin, const Vector& CMax) : m_Min(CMin), m_Max(CMax), m_iSeed(ParticleRandom::kSeed) {}
  Vector Get() {
    if (m_Min.x == m_Max.x && m_Min.y == m_Max.y && m_Min.z == m_Max.z) return m_Min;
    const float z = ParticleRandom::Draw(m_Min.z, m_Max.z, m_iSeed);
    const float y = ParticleRandom::Draw(m_Min.y, m_Max.y, m_iSeed);
    const float x = ParticleRandom::Draw(m_Min.x, m_Max.x, m_iSeed);
    return Vector(x, y, z);
  }

  Vector m_Min;
  Vector m_Max;
  uint32_t m_iSeed;
};

template <>
class RandomRange<Color> {
 public:
  RandomRange(const Color& CMin, const Color& CMax) : m_Min(CMin), m_Max(CMax), m_iSeed(ParticleRandom::kSeed) {}
  Color Get() {
    if (m_Min.r == m_Max.r && m_Min.g == m_Max.g && m_Min.b == m_Max.b && m_Min.a == m_Max.a) return m_Min;
    const float a = ParticleRandom::Draw(m_Min.a, m_Max.a, m_iSeed);
    const float b = ParticleRandom::Draw(m_Min.b, m_Max.b, m_iSeed);
    const float g = ParticleRandom::Draw(m_Min.g, m_Max.g, m_iSeed);
    const float r = ParticleRandom::Draw(m_Min.r, m_Max.r, m_iSeed);
    return Color(r, g, b, a);
  }

  Color m_Min;
  Color m_Max;
  uint32_t m_iSeed;
};

class Particle {
 public:
  Particle();
  Particle(const Particle& other);
  virtual ~Particle() {}
  Particle& operator=(const Particle& other);

  // Ages by dt and moves by velocity x inverse mass x dt; false (nothing moved) once the
  // life is negative or NaN, the age passed the life or the age went below 0.
  virtual bool Update(float fDt);

  float m_fLife;
  float m_fAge;
  Vector m_Position;
  Vector m_Velocity;
  Color m_Color;
  float m_fSize;
  float m_fInvMass;
};

class OverArray {
 public:
  OverArray();
  ~OverArray();

  // A free slot reset from the default particle, or null when every slot is used.
  Particle* New();
  void Delete(int i);
  void Clear();
  // Every particle goes; n free slots (a negative n gives none), every element and the
  // default a default particle. The same count keeps the arrays.
  void Resize(int n);

  bool IsUsed(int i) const { return i >= 0 && i < m_iCapacity && m_pUsed[i] != 0; }
  Particle& operator[](int i) { return m_pElements[i]; }
  const Particle& operator[](int i) const { return m_pElements[i]; }

  int m_iCapacity;
  int m_iUsed;
  int m_iLast;
  unsigned char* m_pUsed;
  Particle* m_pElements;
  Particle m_Default;

 private:
  OverArray(const OverArray&) = delete;
  OverArray& operator=(const OverArray&) = delete;
};

// Release a particle system's buffer (nothing when null) and let the Core's state cache forget
// it first: a draw that was skipped (no particles yet) leaves the buffer asked for but not
// yet sent, and the next flush would send it freed.
void ReleaseParticleBuffer(IDirect3DVertexBuffer9*& pBuffer);
void ReleaseParticleBuffer(IDirect3DIndexBuffer9*& pBuffer);

class IParticleSystem : public Morvek::DemoSys::CMVModifierData<IParticleSystem>, public Renderable {
 public:
  IParticleSystem() : m_fLastTime(0.0f), m_pVertexBuffer(nullptr) {}
  // Releases a vertex buffer a subclass left.
  ~IParticleSystem() override;

  virtual void SetZTest(bool bOn) = 0;
  virtual void SetPosition(const Vector& CPosition) = 0;
  virtual const Vector& GetPosition() = 0;

  void Render(float fTime) override = 0;
  D3DMATRIX* GetWorldMatrix(float fTime) override = 0;
  Material* GetMaterial() override = 0;
  void SetMaterial(Material* pMaterial) override = 0;
  void Update(float fTime) override = 0;

  float m_fLastTime;
  IDirect3DVertexBuffer9* m_pVertexBuffer;
};

class ParticleSystem : public IParticleSystem {
 public:
  // The particle stage's pass in the material.
  enum { PARTICLE_PASS = 5 };

  ParticleSystem();
  ~ParticleSystem() override;

  void SetZTest(bool bOn) override { m_bZTest = bOn; }
  // Rebuilds the spawn range as position +- spread (its sequence restarts).
  void SetPosition(const Vector& CPosition) override;
  const Vector& GetPosition() override { return m_Position; }

  virtual void CreateVertexBuffer();
  virtual void CreateIndexBuffer();
  // Fills uQuads quads' worth of indices (six a quad, two triangles over its four vertices
  // 0-2-1 and 1-2-3), the pattern every quad-drawing system shares.
  static void WriteQuadIndices(WORD* pIndices, uint32_t uQuads);
  // Draws the first uCount points of the bound stream; none is no draw, since the device
  // would only refuse it.
  static void DrawPoints(UINT uCount);
  // Point sprites and their scaling off again, after a Render that drew points.
  static void EndPointSprites();
  virtual void CreateMaterial();
  virtual void SetRenderStates();

  // Particle positions are world positions: no world matrix.
  D3DMATRIX* GetWorldMatrix(float) override { return nullptr; }
  Material* GetMaterial() override { return m_pMaterial; }
  // Keeps the pointer; the earlier material is neither released nor deleted.
  void SetMaterial(Material* pMaterial) override { m_pMaterial = pMaterial; }

  void SetPositionSpread(const Vector& CSpread);
  void SetDirection(const Vector& CDirection);
  void SetDirectionSpread(const Vector& CSpread);
  void SetColorRange(const RandomRange<Color>& CRange) { m_ColorRange = CRange; }
  void SetDeathColor(const Color& CColor) { m_DeathColor = CColor; }
  void SetLifeRange(float fMin, float fMax) { m_LifeRange = RandomRange<float>(fMin, fMax); }
  void SetMassRange(float fMin, float fMax) { m_MassRange = RandomRange<float>(fMin, fMax); }
  void SetEmissionRate(float fRate) { m_fEmissionRate = fRate; }
  void SetSize(float fSize) { m_fSize = fSize; }
  void SetFadeStart(float fFadeStart) { m_fFadeStart = fFadeStart; }
  // Resizes the pool (every particle goes) and makes the vertex buffer again, unless the
  // one it has is of the size needed.
  void SetMaxParticles(unsigned int uCount);
  // Loads the named texture into the particle stage's layer 0 and merges the current alpha
  // map into it; the name already held does nothing.
  void SetTexture(const Morvek::Data::CMVString& CName);
  // Merges the named alpha map into the current texture; an empty name does nothing.
  void SetAlphaMap(const Morvek::Data::CMVString& CName);

  // The particle stage (pass 5 of the material), or null.
  ShaderStage* GetParticleStage() const;

  uint32_t m_iMaxParticles;
  RandomRange<Vector> m_PositionRange;
  Vector m_Position;
  Vector m_PositionSpread;
  RandomRange<Vector> m_DirectionRange;
  Vector m_Direction;
  Vector m_DirectionSpread;
  RandomRange<Color> m_ColorRange;
  Color m_DeathColor;
  float m_fFadeStart;
  float m_fSize;
  RandomRange<float> m_LifeRange;
  RandomRange<float> m_MassRange;
  uint32_t m_iVertexCapacity;
  float m_fEmissionRate;
  float m_fEmissionRemainder;
  Material* m_pMaterial;
  OverArray m_Particles;
  bool m_bZTest;
  Morvek::Data::CMVString m_CTextureName;
  Morvek::Data::CMVString m_CAlphaMapName;

 protected:
  // The pool cleared, both buffers released, the material deleted; safe to repeat (each
  // derived destructor calls it first).
  void ReleaseResources();
  // Particles to emit for a step of dt at the emission rate, carrying the fraction in
  // m_fEmissionRemainder; zero or negative means none.
  int EmissionCount(float fDt);
  // The slots the update and draw loops walk: the maximum count, never beyond the pool.
  int SlotCount() const;
  // How many drawing units (points or quads) the buffers hold for the maximum count, with
  // units per hundred particles; counts below 100 get the buffers of 100, so every system
  // can draw (a capacity of 0 would leave no buffer to lock).
  uint32_t CapacityFor(uint32_t uPerHundred) const;
  // Material::Apply and the particle stage's states, textures and shaders.
  void ApplyMaterial();
};

}  // namespace vantor
