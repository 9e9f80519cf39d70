/*
 * Turns a camera's tracks and lens values into view and projection matrices and into six frustum
 * planes. Update samples eye and target, builds the view and rebuilds the projection only when
 * m_bProjectionDirty is set; UpdateFrustum works from those two matrices, so it has to run after
 * Update. Code that changes the field of view, the clip distances or the aspect directly must set
 * the flag as well, as Deserialize does.
 */
#include "engine/scene/Camera.h"

#include "engine/core/mvcore.h"
#include "engine/scene/AnimationControllerIO.h"

namespace vantor {

namespace {

using Morvek::Data::CMVString;
using Morvek::Data::Serialization::CMVSerializationContext;
using Morvek::IO::IMVIStream;
using Morvek::IO::IMVOStream;

const Matrix kIdentity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
const Matrix kZero(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);

// The plane (a, b, c, d) = column 3 + sign x column j of M (j = -1 for column 3 alone).
void SetPlane(Plane& CPlane, const Matrix& M, int iColumn, float fSign) {
  // Points are row vectors, so a point's dot product with column j of M is its clip coordinate j,
  // and column 3 gives w. The left plane, w + x, is therefore positive for points inside, and the
  // other planes face inward in the same way.
  float a = M.m[0][3], b = M.m[1][3], c = M.m[2][3], d = M.m[3][3];
  // A negative column selects column 2 alone: Direct3D's clip depth starts at 0, so the near test
  // is z >= 0 with no w term.
  if (iColumn < 0) {
    a = 0.0f;
    b = 0.0f;
    c = 0.0f;
    d = 0.0f;
    iColumn = 2;
    fSign = 1.0f;
  }
  CPlane.second.x = a + fSign * M.m[0][iColumn];
  CPlane.second.y = b + fSign * M.m[1][iColumn];
  CPlane.second.z = c + fSign * M.m[2][iColumn];
  CPlane.length = d + fSign * M.m[3][iColumn];
  PlaneNormalize(CPlane);
}

}  // namespace

Camera::Camera(const CMVString& CName)
    : NamedRecord<Camera>(CName),
      m_fFov(0.8f),
      m_fNear(2.0f),
      m_fFar(5000.0f),
      m_fAspect(0.0f),
      m_uiFixedTarget(0),
      m_bProjectionDirty(true),
      m_bStatic(false),
      m_bUseOffsets(false),
      m_View(kIdentity),
      m_Projection(kIdentity),
      m_pExtraTransform(nullptr) {}

Camera::Camera(const Camera& other) = default;
Camera& Camera::operator=(const Camera& other) = default;
Camera::~Camera() {}

void Camera::Update(float fTime) {
  const Vector CUp(0.0f, 1.0f, 0.0f);
  // Here m_Eye and m_Target are used as they were set; the offsets and the extra transform apply
  // only to the animated branch.
  if (m_bStatic || m_PositionTrack.GetKeyCount() == 0) {
    m_View = kIdentity;
    MatrixLookAt(m_Eye, m_Target, CUp, m_View);
  } else {
    // For a negative time Sample returns false and leaves m_Eye at its previous value; the target
    // behaves alike, also when its track is empty.
    m_PositionTrack.Sample(m_Eye, fTime);
    if (m_uiFixedTarget == 0) m_TargetTrack.Sample(m_Target, fTime);
    Matrix L(kIdentity);
    if (m_bUseOffsets)
      MatrixLookAt(m_Eye + m_EyeOffset, m_Target + m_TargetOffset, CUp, L);
    else
      MatrixLookAt(m_Eye, m_Target, CUp, L);
    if (m_pExtraTransform != nullptr)
      MatrixMultiply(L, *m_pExtraTransform, m_View);
    else
      m_View = L;
  }
  // The core receives the eye without m_EyeOffset and without the extra transform, even when the
  // view uses them.
  if (Core* pCore = Core::GetInstance()) pCore->SetEyePosition(m_Eye);
  if (m_bProjectionDirty) {
    // The vertical angle is m_fFov over about 4/3 whatever m_fAspect is: the default 0.8 gives
    // 0.6. A wider aspect therefore shows more at the sides and keeps the height.
    const float fFovY = static_cast<float>(m_fFov / 1.3333330154418945);
    m_Projection = kZero;
    MatrixPerspectiveFov(m_Projection, fFovY, m_fAspect, m_fNear, m_fFar);
    m_bProjectionDirty = false;
  }
}

void Camera::UpdateFrustum() {
  Matrix M;
  MatrixMultiply(m_View, m_Projection, M);
  SetPlane(m_Frustum[0], M, 0, 1.0f);   // left
  SetPlane(m_Frustum[1], M, 0, -1.0f);  // right
  SetPlane(m_Frustum[2], M, 1, -1.0f);  // top
  SetPlane(m_Frustum[3], M, 1, 1.0f);   // bottom
  SetPlane(m_Frustum[4], M, -1, 1.0f);  // near: column 2 alone
  SetPlane(m_Frustum[5], M, 2, -1.0f);  // far
}

void Camera::Serialize(IMVOStream<char>* pStream, CMVSerializationContext* pContext) {
  RecordWriter CWriter;
  CWriter.String(m_Name);
  CWriter.F32(m_fFov);
  CWriter.F32(m_fNear);
  CWriter.F32(m_fFar);
  CWriter.F32(m_fAspect);
  CWriter.U32(m_uiFixedTarget);
  // The tracks write straight to the stream, so the collected fields must go out first to keep the
  // record's order.
  CWriter.Flush(pStream);
  m_PositionTrack.Serialize(pStream, pContext);
  // Deserialize tests the same field before reading a target track; both conditions must stay
  // alike or the following data is read from the wrong place.
  if (m_uiFixedTarget == 0) m_TargetTrack.Serialize(pStream, pContext);
}

void Camera::Deserialize(IMVIStream<char>* pStream, CMVSerializationContext* pContext) {
  RecordReader CReader(pStream, "[vantor][camera]: Camera record ends before its last field.");
  CMVString CName = CReader.String();
  const float fFov = CReader.F32();
  const float fNear = CReader.F32();
  const float fFar = CReader.F32();
  const float fAspect = CReader.F32();
  const uint32_t uFixedTarget = CReader.U32();
  // The tracks read into copies so that a record ending early leaves the camera as it was.
  AnimationControllerVec CPosition(m_PositionTrack);
  AnimationControllerVec CTarget(m_TargetTrack);
  // The copies already hold the camera's present keys and reading appends, so loading into a
  // camera with keys keeps the old ones in front.
  CPosition.Deserialize(pStream, pContext);
  if (uFixedTarget == 0) CTarget.Deserialize(pStream, pContext);

  m_Name = CName;
  m_fFov = fFov;
  m_fNear = fNear;
  m_fFar = fFar;
  m_fAspect = fAspect;
  m_uiFixedTarget = uFixedTarget;
  m_PositionTrack = CPosition;
  m_TargetTrack = CTarget;
  // The record's aspect is the exporter's; the camera takes the back buffer's shape.
  Core* pCore = Core::GetInstance();
  // A height of 0 would divide by zero; in that case, or without a core, the record's aspect
  // stays. A 1280 x 720 back buffer gives about 1.78.
  if (pCore != nullptr && pCore->GetPresentParameters().BackBufferHeight != 0)
    m_fAspect = static_cast<float>(pCore->GetPresentParameters().BackBufferWidth) /
                static_cast<float>(pCore->GetPresentParameters().BackBufferHeight);
  m_bProjectionDirty = true;
}

}  // namespace vantor
