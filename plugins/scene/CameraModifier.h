// CCameraModifier ("Scene Part\Camera"): drives one camera (input 0, "class vantor::Camera"),
// from a scene modifier or a particle-system manager. It draws nothing and has no outputs.
// Connecting loads "Name", the eye ("X-Pos".."Z-Pos"), the target, "FOV" (degrees), the clip
//   planes and the aspect from the camera without running the callbacks, and makes the
//   camera static when "Static" is set. Execute writes the positions to the camera: as eye
//   and target while "Static" is set, else as the offsets added in track mode (which take
//   effect once "Static" has been changed, the only thing that switches the offsets on).
// Callbacks (nothing happens without a camera): "Static"; "FOV", "Near Clip", "Far Clip",
//   "Aspect Ratio" (lens; the projection is rebuilt at the next frame); the three rotations
//   (degrees) build the custom rotation matrix and hang it on the camera as its extra view
//   transform.
// The extra transform points into this modifier: it is taken off the camera whenever the
//   input changes (another camera or none) and when the modifier is destroyed, so no camera
//   keeps it. Disconnecting returns the camera to track mode.
// The complex empties the slot, and so lets the camera go, before its producer (a scene
//   modifier or a particle-system manager) is released or replaces its outputs.
// No errors are reported. Threads: main thread; callbacks on the command thread under the
//   editor lock.
#pragma once

#include "demosys/MVAnimatable.h"
#include "demosys/MVModifier.h"
#include "engine/core/Matrix.h"
#include "framework/Data/MVObject.h"
#include "framework/common/MVString.h"
#include "plugins/BuiltInEntityFactory.h"

namespace vantor {
class Camera;
}  // namespace vantor

class CCameraModifier;
MV_TYPE_NAME(CCameraModifier, "class CCameraModifier")

class CCameraModifier : public Morvek::DemoSys::CMVModifier<CCameraModifier>, public Morvek::DemoSys::CMVAnimatable {
 public:
  explicit CCameraModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CCameraModifier() override;

  const Morvek::Data::CMVString* GetTypeName() override;
  bool Execute(const int* piTimeMs) override;
  void SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) override;

  void ApplyPositions();
  void OnStaticChanged();
  void OnFovChanged();
  void OnClipChanged();
  void OnAspectChanged();
  void OnRotationChanged();

  vantor::Camera* m_pCamera;

 private:
  // Parameters (reached by name).
  Morvek::Data::CMVObject<float, float> m_CXPos;
  Morvek::Data::CMVObject<float, float> m_CYPos;
  Morvek::Data::CMVObject<float, float> m_CZPos;
  Morvek::Data::CMVObject<float, float> m_CXRotation;
  Morvek::Data::CMVObject<float, float> m_CYRotation;
  Morvek::Data::CMVObject<float, float> m_CZRotation;
  Morvek::Data::CMVObject<float, float> m_CTargetXPos;
  Morvek::Data::CMVObject<float, float> m_CTargetYPos;
  Morvek::Data::CMVObject<float, float> m_CTargetZPos;
  Morvek::Data::CMVObject<float, float> m_CFov;
  Morvek::Data::CMVObject<float, float> m_CNearClip;
  Morvek::Data::CMVObject<float, float> m_CFarClip;
  Morvek::Data::CMVObject<float, float> m_CAspectRatio;
  Morvek::Data::CMVObject<bool, bool> m_CStatic;

 public:
  // The custom rotation the camera holds as its extra view transform.
  vantor::Matrix m_CRotation;

 private:
  Morvek::Data::CMVString m_CName;
  // Takes this modifier's rotation off the camera when the camera still points at it.
  void DetachRotation();
  // The connected camera, or null.
  vantor::Camera* Camera();
};

// The type table's factory of the type: creates a CCameraModifier with itself.
class CCameraModifierFactory : public CBuiltInEntityFactory<CCameraModifier> {};
