#include "plugins/controllers/HoldValueController.h"

#include "framework/Data/MVEnum.h"
#include "framework/common/MVException.h"
#include "framework/common/MVSmartPtr.h"

using Morvek::Data::CMVEnum;
using Morvek::Data::CMVString;
using Morvek::Data::IType;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::MakeKeyFrame;
using namespace MVControllers;

namespace {

// The check order of Attach; the editor is told the registration order instead.
IType* const* CheckOrder() {
  static IType* const s_apTypes[] = {MVValueType<IntValue>(), MVValueType<UIntValue>(), MVValueType<FloatValue>(),
                                     MVValueType<BoolValue>(), MVValueType<CMVEnum>()};
  return s_apTypes;
}

const int kEnumMatch = 4;

// Enumeration keys are strings; one the target does not name would throw from every frame
// (and end the demo), so the key command refuses it with the enumeration's own text.
Morvek::DemoSys::CMVKeyFrameable::KeyFrame& MakeEnumKeyFrame(Morvek::DemoSys::CMVKeyFrameable::KeyFrame& rKey,
                                                             int iTimeMs, const CMVString& CText,
                                                             Morvek::DemoSys::CMVKeyFrameable* pOwner) {
  // Installed only on a hold controller's own key list.
  CHoldValueController* pHold = static_cast<CHoldValueController*>(pOwner);
  Morvek::Data::IObject* pTarget = pHold ? pHold->GetTarget() : nullptr;
  if (pTarget) {
    pTarget->GetRange();  // a set that is not fixed fills its names
    Morvek::Common::CMVSmartPtr<Morvek::Data::IObject> CProbe(pTarget->Clone());
    CProbe->FromString(CText.c_str());
  }
  return MakeKeyFrame<CMVString>(rKey, iTimeMs, CText, pOwner);
}

const Morvek::DemoSys::CMVKeyFrameable::KeyFrameMaker kMakers[] = {
    &MakeKeyFrame<IntValue>, &MakeKeyFrame<UIntValue>, &MakeKeyFrame<FloatValue>, &MakeKeyFrame<BoolValue>,
    &MakeEnumKeyFrame};

}  // namespace

CHoldValueController::CHoldValueController(Morvek::DemoSys::IEntityFactory* pFactory)
    : Morvek::DemoSys::CMVController<CHoldValueController>(pFactory), m_CStrictUpdating(true), m_bTyped(false), m_bEnumTarget(false) {
  m_CValueTypes.push_back(MVValueType<BoolValue>());
  m_CValueTypes.push_back(MVValueType<IntValue>());
  m_CValueTypes.push_back(MVValueType<UIntValue>());
  m_CValueTypes.push_back(MVValueType<FloatValue>());
  m_CValueTypes.push_back(MVValueType<CMVEnum>());
  CMVGizmo* pParams = new CMVGizmo("params");
  m_CParamBlock.Append(pParams);
  pParams->Append(new CMVParam(&m_CStrictUpdating, "Strict Updating"));
}

CHoldValueController::~CHoldValueController() {}

const CMVString* CHoldValueController::GetTypeName() {
  static const CMVString s_CTypeName("Hold Controller");
  return &s_CTypeName;
}

void CHoldValueController::Attach(CMVParam* pParam) {
  const int iMatch = MVAttachKeyed(this, m_pTarget, pParam, *this, CheckOrder(), kMakers, 5);
  m_bTyped = iMatch >= 0;
  m_bEnumTarget = iMatch == kEnumMatch;
}

bool CHoldValueController::Execute(const int* piTimeMs) {
  if (!m_pTarget || !m_bTyped || GetCount() == 0) return true;
  Morvek::Data::IObject* pTarget = m_pTarget->m_pValue;
  const bool bStrict = m_CStrictUpdating.GetValue();
  KeyFrame* pFirst = GetFirstKeyFrame();
  if (*piTimeMs > pFirst->key.GetValue()) {
    KeyFrame* pKey = FindKeyFrame(piTimeMs);
    if (!bStrict && pTarget->Equals(pKey->value)) return true;
    if (AssignKey(pKey)) MVNotify(m_pTarget);
    return true;
  }
  // Cached before the write: a callback that throws must not leave a stale index behind.
  m_uCachedIndex = 0;
  if ((bStrict || !pTarget->Equals(pFirst->value)) && AssignKey(pFirst)) MVNotify(m_pTarget);
  return true;
}

bool CHoldValueController::AssignKey(const KeyFrame* pKey) {
  if (!m_bEnumTarget) {
    m_pTarget->m_pValue->Assign(pKey->value);
    return true;
  }
  // A name the enumeration lost since the key was made leaves the value as it is.
  try {
    m_pTarget->m_pValue->Assign(pKey->value);
  } catch (const Morvek::Data::Exceptions::CMVException&) {
    return false;
  }
  return true;
}
