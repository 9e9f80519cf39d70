// vantor::PSysSmoke: smoke streaming from an attached mesh vertex towards a cloud of target
// points, wobbling with a turbulence, then turning upwards after age 6 and dying above age 8
// (or above y 500). Its particles are records of its own (SmokeParticle, held in emission
// order by the SmokeEmitter, without a fixed limit); of the common system it uses the material,
// the point vertex buffer, the point-sprite states and the maximum count (only the first
// vertex-capacity particles are drawn). All randomness comes from the 15-bit Rand15.
// Target files (".VPOS", ReadVPos): repeated sets of an int32 count n and n x (x, y, z) float32,
// little-endian, read until the stream ends; set 0 first. A count at or below 0 gives an empty
// set; a count larger than the bytes left holds the whole points that are there, and bytes
// after the last whole point or count are ignored.
// Failures: a plain file that cannot be opened throws the dispatcher's
//   CMVFileNotFoundException and the sets stay; a missing pack member reads as an empty file
//   and leaves no sets (the emitter keeps its targets). Without sets Update does nothing;
//   without attachment or camera Render draws nothing. A failed SetFVF is logged.
// Limits: the target-point drawing goes through one shared array of 20000 points, in chunks.
// Ownership: sets, emitter and particles are the system's; the attachment is borrowed.
// Threads: main thread only (the target-point array is shared by all smoke systems).
#pragma once

#include "engine/core/Matrix.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/scene/Attatchable.h"
#include "framework/common/MVArray.h"

namespace vantor {

struct Float3 {
  float x, y, z;
};

typedef Morvek::Data::CMVArray<Float3> VPosSet;
typedef Morvek::Data::CMVArray<VPosSet> VPosSets;

// Reads the named target file through the data-file dispatcher into `sets` (emptied first,
// once the file is open).
void ReadVPos(VPosSets& CSets, const Morvek::Data::CMVString& CName);

struct SmokeParticle {
  Float3 m_Position;
  Float3 m_Velocity;
  float m_fAge;
  float m_fPhase;
  float m_fBrightness;
  Float3 m_Target;  // world space
};
static_assert(sizeof(SmokeParticle) == 48, "the smoke particle record is 48 bytes");

struct SmokeEmitter {
  // A clock step can emit at most this many particles at once (a jump of the clock would
  // otherwise ask for more than memory holds).
  enum { MAX_EMISSION = 1000000 };

  SmokeEmitter();

  // Emits a thousand particles per time unit of T - previous T (first step 0.01), moves the
  // others and drops those above age 8 or below 0.
  void Update(float fT);
  void UpdateParticle(SmokeParticle& CP, float fDt, float fTurbulence);
  void SetTargets(const VPosSet& CTargets) { m_Targets = CTargets; }

  Float3 m_Position;
  float m_fLastTime;
  float m_fDeltaTime;
  float m_fTurbulence;
  Matrix m_Transform;
  Morvek::Data::CMVArray<SmokeParticle> m_Particles;
  VPosSet m_Targets;
};

class PSysSmoke : public ParticleSystem, public IAttatchable {
 public:
  enum { TARGET_POINTS = 20000 };

  PSysSmoke();
  ~PSysSmoke() override;

  void Update(float fTime) override;
  void Render(float fTime) override;

  // Reads the sets, makes the vertex buffer again and re-selects the current index; true.
  bool LoadVPos(const Morvek::Data::CMVString& CName);
  // The index clamped to the sets, whose points become the emitter's targets.
  void SelectTarget(int iIndex);
  void SetTransform(const D3DMATRIX& CMatrix);
  void SetTurbulence(float fTurbulence) { m_Emitter.m_fTurbulence = fTurbulence; }
  void SetRenderTargets(bool bOn) { m_bRenderTargets = bOn; }

  // The selected set as opaque blue points of size 10 with the transform as world matrix.
  void DrawTargetPoints(const VPosSets& CSets, int iIndex, const D3DMATRIX& CTransform);

  SmokeEmitter m_Emitter;
  VPosSets m_TargetSets;
  int m_iTargetIndex;
  Matrix m_TargetTransform;
  bool m_bRenderTargets;
};

}  // namespace vantor
