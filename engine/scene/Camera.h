// vantor::Camera: eye and target, still (static mode, or no position keys) or following two
// vector tracks, a perspective lens, and the view, projection and frustum made from them.
// Also modifier data ("class vantor::Camera") named by m_Name.
// Update(t): view := LookAtLH(eye, target, up (0,1,0)); in track mode eye and target are
//   sampled first (a negative time keeps them), the offsets are added when m_bUseOffsets, and
//   the view is multiplied by *m_pExtraTransform when set. The eye becomes the core's camera
//   position. A dirty projection is rebuilt with fovy = m_fFov / 1.333333.
// UpdateFrustum: the six planes (left, right, top, bottom, near, far) of view x projection,
//   normalised; a point is inside when a x + b y + c z + d >= 0.
// Record (little-endian): u32 L + L name bytes, f32 fov, near, far, aspect, u32 fixed target,
//   the position track, the target track only when fixed target is 0. Reading takes the name
//   up to its first zero byte, replaces the aspect by the core's back-buffer width / height
//   (kept when there is no core size) and marks the projection dirty. A record that ends
//   early throws CMVException and leaves the camera as it was.
// Copies copy every field (m_pExtraTransform keeps pointing at the same matrix, not owned).
// Threads: main thread, or the editor's command thread under the editor lock.
#pragma once

#include <cstdint>

#include "engine/core/Matrix.h"
#include "engine/core/Vector.h"
#include "engine/scene/AnimationController.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/NamedRecord.h"
#include "framework/common/MVString.h"

namespace vantor {
class Camera;
}  // namespace vantor
MV_TYPE_NAME(vantor::Camera, "class vantor::Camera")

namespace vantor {

class Camera : public SceneObject,
               public NamedRecord<Camera> {
 public:
  explicit Camera(const Morvek::Data::CMVString& CName);
  Camera(const Camera& other);
  Camera& operator=(const Camera& other);
  ~Camera() override;

  void Update(float fTime) override;
  void UpdateFrustum();

  void Serialize(Morvek::IO::IMVOStream<char>* pStream,
                 Morvek::Data::Serialization::CMVSerializationContext* pContext) override;
  void Deserialize(Morvek::IO::IMVIStream<char>* pStream,
                   Morvek::Data::Serialization::CMVSerializationContext* pContext) override;

  float m_fFov;
  float m_fNear;
  float m_fFar;
  float m_fAspect;
  uint32_t m_uiFixedTarget;
  bool m_bProjectionDirty;
  bool m_bStatic;
  bool m_bUseOffsets;
  Vector m_Target;
  Vector m_Eye;
  Vector m_TargetOffset;
  Vector m_EyeOffset;
  AnimationControllerVec m_PositionTrack;
  AnimationControllerVec m_TargetTrack;
  Matrix m_View;
  Matrix m_Projection;
  Plane m_Frustum[6];
  Matrix* m_pExtraTransform;
};

}  // namespace vantor
