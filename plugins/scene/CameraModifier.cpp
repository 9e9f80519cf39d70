/*
 * Lets timeline parameters steer a connected camera. Connecting copies the camera's present state
 * into the parameters, so editing starts from what the camera already shows. After that, positions
 * are polled and written on every Execute, while lens, mode and rotation changes are pushed by
 * their callbacks. The camera may hold a pointer to this modifier's rotation matrix, so that
 * pointer has to be withdrawn before the camera is exchanged or the modifier dies.
 */
#include "plugins/scene/CameraModifier.h"

#include "demosys/MVParam.h"
#include "engine/scene/Camera.h"
#include "framework/common/MVMethodPtr.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;

namespace {

// pi as the single-precision value, used in double precision.
const double kPi = 3.1415927410125732;
// pi/180 as the single-precision value, used in double precision.
const double kDegreesToRadians = 0.01745329238474369;

}  // namespace

CCameraModifier::CCameraModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : Morvek::DemoSys::CMVModifier<CCameraModifier>(pFactory),
      m_pCamera(nullptr),
      m_CXPos(0.0f),
      m_CYPos(0.0f),
      m_CZPos(0.0f),
      m_CXRotation(0.0f),
      m_CYRotation(0.0f),
      m_CZRotation(0.0f),
      m_CTargetXPos(0.0f),
      m_CTargetYPos(0.0f),
      m_CTargetZPos(0.0f),
      m_CFov(0.8f),
      m_CNearClip(0.0f),
      m_CFarClip(1000.0f),
      m_CAspectRatio(1.3f),
      m_CStatic(false),
      m_CRotation(vantor::IdentityMatrix) {
  // One empty slot and its matching type entry, both at index 0.
  m_CInputs.push_back(nullptr);
  m_CInputTypes.push_back(new Morvek::DemoSys::CMVModifierDataType<vantor::Camera>());

  CMVGizmo* pParameters = new CMVGizmo("Parameters");
  pParameters->Append(new CMVParam(&m_CName, "Name"));
  pParameters->Append(
      new CMVParam(&m_CStatic, "Static", new CMVMethodPtr<CCameraModifier>(this, &CCameraModifier::OnStaticChanged)));
  m_CParamBlock.Append(pParameters);

  CMVGizmo* pPositions = new CMVGizmo("Positions");
  // The positions need no callbacks, because Execute reads all six values each time it runs.
  pPositions->Append(new CMVParam(&m_CXPos, "X-Pos"));
  pPositions->Append(new CMVParam(&m_CYPos, "Y-Pos"));
  pPositions->Append(new CMVParam(&m_CZPos, "Z-Pos"));
  pPositions->Append(new CMVParam(&m_CTargetXPos, "Target-XPos"));
  pPositions->Append(new CMVParam(&m_CTargetYPos, "Target-YPos"));
  pPositions->Append(new CMVParam(&m_CTargetZPos, "Target-ZPos"));
  m_CParamBlock.Append(pPositions);

  // "Asis" as the system spells it; keep.
  CMVGizmo* pRotation = new CMVGizmo("Custom Rotation");
  // The three angles share one callback, since the matrix is always built from all of them. The
  // range allows ten full turns either way.
  pRotation->Append(new CMVParam(&m_CXRotation, "X-Asis-Rotation",
                                 new CMVMethodPtr<CCameraModifier>(this, &CCameraModifier::OnRotationChanged),
                                 "[-3600.0,3600.0]"));
  pRotation->Append(new CMVParam(&m_CYRotation, "Y-Asis-Rotation",
                                 new CMVMethodPtr<CCameraModifier>(this, &CCameraModifier::OnRotationChanged),
                                 "[-3600.0,3600.0]"));
  pRotation->Append(new CMVParam(&m_CZRotation, "Z-Asis-Rotation",
                                 new CMVMethodPtr<CCameraModifier>(this, &CCameraModifier::OnRotationChanged),
                                 "[-3600.0,3600.0]"));
  m_CParamBlock.Append(pRotation);

  CMVGizmo* pLook = new CMVGizmo("Look");
  pLook->Append(new CMVParam(&m_CFov, "FOV", new CMVMethodPtr<CCameraModifier>(this, &CCameraModifier::OnFovChanged)));
  pLook->Append(
      new CMVParam(&m_CNearClip, "Near Clip", new CMVMethodPtr<CCameraModifier>(this, &CCameraModifier::OnClipChanged)));
  pLook->Append(
      new CMVParam(&m_CFarClip, "Far Clip", new CMVMethodPtr<CCameraModifier>(this, &CCameraModifier::OnClipChanged)));
  pLook->Append(new CMVParam(&m_CAspectRatio, "Aspect Ratio",
                             new CMVMethodPtr<CCameraModifier>(this, &CCameraModifier::OnAspectChanged), "[0.0,]"));
  m_CParamBlock.Append(pLook);
}

CCameraModifier::~CCameraModifier() {
  // Must happen while the matrix still exists; otherwise the camera would go on pointing into
  // freed memory.
  DetachRotation();
  m_CRotation = vantor::IdentityMatrix;
}

const Morvek::Data::CMVString* CCameraModifier::GetTypeName() {
  static const Morvek::Data::CMVString s_CTypeName("Scene Part\\Camera");
  return &s_CTypeName;
}

vantor::Camera* CCameraModifier::Camera() {
  return m_pCamera;
}

void CCameraModifier::DetachRotation() {
  // The address is compared first, so an extra transform that something else has set on the camera
  // stays in place.
  if (Camera() && m_pCamera->m_pExtraTransform == &m_CRotation) m_pCamera->m_pExtraTransform = nullptr;
}

void CCameraModifier::SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) {
  Morvek::DemoSys::CMVModifier<CCameraModifier>::SetInput(uIndex, pData);
  // Data that is not a camera gives null here, which leaves the modifier without a camera further
  // down.
  vantor::Camera* pCamera = pData ? dynamic_cast<vantor::Camera*>(pData) : nullptr;
  // Whatever camera comes next, the previous one must not keep a pointer into this modifier.
  if (m_pCamera != pCamera) DetachRotation();
  if (!pData) {
    if (Camera()) m_pCamera->m_bStatic = false;
    m_pCamera = nullptr;
    return;
  }
  m_pCamera = pCamera;
  if (!pCamera) return;
  // The one value that goes from the modifier to the camera at connection; those below go the
  // other way.
  pCamera->m_bStatic = m_CStatic.GetValue();
  m_CName = pCamera->m_Name;
  m_CXPos.SetValue(pCamera->m_Eye.x);
  m_CYPos.SetValue(pCamera->m_Eye.y);
  m_CZPos.SetValue(pCamera->m_Eye.z);
  m_CTargetXPos.SetValue(pCamera->m_Target.x);
  m_CTargetYPos.SetValue(pCamera->m_Target.y);
  m_CTargetZPos.SetValue(pCamera->m_Target.z);
  // The camera keeps the angle in radians and the parameter shows degrees: 0.7853982 becomes about
  // 45.
  m_CFov.SetValue(static_cast<float>(pCamera->m_fFov * 180.0 / kPi));
  m_CNearClip.SetValue(pCamera->m_fNear);
  m_CFarClip.SetValue(pCamera->m_fFar);
  m_CAspectRatio.SetValue(pCamera->m_fAspect);
}

bool CCameraModifier::Execute(const int*) {
  ApplyPositions();
  return true;
}

void CCameraModifier::ApplyPositions() {
  if (!Camera()) return;
  const vantor::Vector CEye(m_CXPos.GetValue(), m_CYPos.GetValue(), m_CZPos.GetValue());
  const vantor::Vector CTarget(m_CTargetXPos.GetValue(), m_CTargetYPos.GetValue(), m_CTargetZPos.GetValue());
  // The same six values mean different things by mode: absolute points when static, otherwise
  // offsets in separate fields that leave the camera's own eye and target untouched.
  if (m_CStatic.GetValue()) {
    m_pCamera->m_Eye = CEye;
    m_pCamera->m_Target = CTarget;
  } else {
    m_pCamera->m_EyeOffset = CEye;
    m_pCamera->m_TargetOffset = CTarget;
  }
}

void CCameraModifier::OnStaticChanged() {
  if (!Camera()) return;
  m_pCamera->m_bStatic = m_CStatic.GetValue();
  // The two flags are set as opposites: static on means offsets off, and the reverse.
  m_pCamera->m_bUseOffsets = !m_CStatic.GetValue();
}

void CCameraModifier::OnFovChanged() {
  if (!Camera()) return;
  // The inverse of the conversion in SetInput: 90 degrees become about 1.5708 radians.
  m_pCamera->m_fFov = static_cast<float>(m_CFov.GetValue() / 180.0 * kPi);
  // The lens value alone is not enough; this flag is what requests a new projection.
  m_pCamera->m_bProjectionDirty = true;
}

void CCameraModifier::OnClipChanged() {
  if (!Camera()) return;
  // Near and far share this callback, so both are written whichever of them changed.
  m_pCamera->m_fNear = m_CNearClip.GetValue();
  m_pCamera->m_fFar = m_CFarClip.GetValue();
  m_pCamera->m_bProjectionDirty = true;
}

void CCameraModifier::OnAspectChanged() {
  if (!Camera()) return;
  m_pCamera->m_fAspect = m_CAspectRatio.GetValue();
  m_pCamera->m_bProjectionDirty = true;
}

void CCameraModifier::OnRotationChanged() {
  // Without a camera the matrix is not rebuilt, but the angles stay in the parameters and are used
  // at the next rotation change made with a camera connected.
  if (!Camera()) return;
  const float x = static_cast<float>(m_CXRotation.GetValue() * kDegreesToRadians);
  const float y = static_cast<float>(m_CYRotation.GetValue() * kDegreesToRadians);
  const float z = static_cast<float>(m_CZRotation.GetValue() * kDegreesToRadians);
  // Built afresh from the absolute angles, so nothing accumulates: setting X to 30 and then to 45
  // gives 45 degrees, not 75.
  vantor::MatrixRotationEuler(m_CRotation, x, y, z);
  // The camera receives the address, not a copy, so this modifier has to outlive the link or cut
  // it with DetachRotation.
  m_pCamera->m_pExtraTransform = &m_CRotation;
}
