#include "engine/scene/Camera.h"

namespace vantor {

namespace {
const Matrix kIdentity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}  // namespace

Camera::Camera(const Morvek::Data::CMVString& CName)
    : m_fFov(0.8f), m_fNear(2.0f), m_fFar(5000.0f), m_fAspect(0.0f), m_uiFixedTarget(0), m_bProjectionDirty(true),
      m_bStatic(false), m_bUseOffsets(false), m_Name(CName), m_View(kIdentity), m_Projection(kIdentity),
      m_pExtraTransform(nullptr) {}
Camera::Camera(const Camera& other) = default;
Camera& Camera::operator=(const Camera& other) = default;
Camera::~Camera() {}
void Camera::Update(float) {}
void Camera::UpdateFrustum() {}
void Camera::Serialize(Morvek::IO::IMVOStream<char>*, Morvek::Data::Serialization::CMVSerializationContext*) {}
void Camera::Deserialize(Morvek::IO::IMVIStream<char>*, Morvek::Data::Serialization::CMVSerializationContext*) {}

}  // namespace vantor
