// vantor::RibbonAnimator: a ribbon that grows along an animated path, with the path, the
// ribbon, optional own cameras and lights, its material and a render queue of its own.
// Ribbon path file (".rbp", little-endian): u32 magic 0xF0118450,
//   u16 version 5, then the animator's record: i32 type (0 grow, 1 fixed length), f32 speed,
//   length, start scale, end scale, u8 owns cameras, u8 owns lights, the path (vector track
//   record), [u32 count + camera records], [u32 count + light records], a material record.
//   Sub-records are read under the context "dummy".
// Load (name): with an archive as the dispatcher's source (the data pack), the member of that
//   name; otherwise, or when the archive has none, the disk file of that name. A wrong magic
//   or version shows a message box and changes nothing; a disk file that cannot be opened
//   throws the file stream's exception. Deserialize reads the whole record before
//   anything changes, then replaces path, cameras, lights, material and the ribbon's elements
//   (a damaged record throws CMVException and leaves the animator as it was).
// Render(seconds): path time = seconds x speed; passed path keys become rings, the head follows
//   the path; the first own camera (when owned) sets VIEW and PROJECTION, own lights light
//   it; the ribbon is drawn directly, then the queue's passes 0 to 6.
// Ownership: owns everything it holds. Threads: the frame thread, no locks.
#pragma once

#include <cstdint>

#include "engine/core/RenderQueue.h"
#include "engine/ribbon/Ribbon.h"
#include "engine/scene/AnimationController.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Light.h"
#include "framework/Data/Serialization/MVSerializable.h"
#include "framework/common/MVArray.h"
#include "framework/common/MVString.h"

namespace vantor {

class Material;

class RibbonAnimator : public Morvek::Data::Serialization::CMVSerializable {
 public:
  enum : uint32_t { MAGIC = 0xF0118450u };
  enum { VERSION = 5 };

  RibbonAnimator();
  ~RibbonAnimator() override;

  void Load(const Morvek::Data::CMVString& CFileName);
  // The magic, the version and the record from the stream (Load's checks and failures).
  void ReadPathFile(Morvek::IO::IMVIStream<char>* pStream);
  void Serialize(Morvek::IO::IMVOStream<char>* pStream,
                 Morvek::Data::Serialization::CMVSerializationContext* pContext) override;
  void Deserialize(Morvek::IO::IMVIStream<char>* pStream,
                   Morvek::Data::Serialization::CMVSerializationContext* pContext) override;
  void Render(float fSeconds);
  void GrowRibbon(int k, const Vector& P);
  void SetShape(int iKind);

  float GetAnimationSpeed() const { return m_fAnimationSpeed; }
  void SetAnimationSpeed(float f) { m_fAnimationSpeed = f; }
  float GetRibbonLength() const { return m_fRibbonLength; }
  void SetRibbonLength(float f) {
    m_fRibbonLength = f;
    m_bDirty = true;
  }
  float GetStartScale() const { return m_fStartScale; }
  void SetStartScale(float f) {
    m_fStartScale = f;
    m_bDirty = true;
  }
  float GetEndScale() const { return m_fEndScale; }
  void SetEndScale(float f) {
    m_fEndScale = f;
    m_bDirty = true;
  }
  int GetRibbonType() const { return m_iRibbonType; }
  void SetRibbonType(int i) {
    m_iRibbonType = i;
    m_bDirty = true;
  }
  bool GetOwnsCameras() const { return m_bOwnsCameras; }
  void SetOwnsCameras(bool b) { m_bOwnsCameras = b; }
  bool GetOwnsLights() const { return m_bOwnsLights; }
  void SetOwnsLights(bool b) { m_bOwnsLights = b; }

  int32_t m_iRibbonType;
  float m_fAnimationSpeed;
  float m_fRibbonLength;
  float m_fStartScale;
  float m_fEndScale;
  bool m_bOwnsCameras;
  bool m_bOwnsLights;
  uint32_t m_uiSelectedCamera;
  int32_t m_iKeysAdded;
  bool m_bDirty;
  Morvek::Data::CMVArray<Camera> m_Cameras;
  Morvek::Data::CMVArray<Light> m_Lights;
  Ribbon m_Ribbon;
  AnimationControllerVec m_Path;
  Material* m_pMaterial;
  RenderQueue m_Queue;

 private:
  RibbonAnimator(const RibbonAnimator&) = delete;
  RibbonAnimator& operator=(const RibbonAnimator&) = delete;
};

}  // namespace vantor
