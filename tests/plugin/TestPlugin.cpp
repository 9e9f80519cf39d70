/*
 * Implements the modifier and the keyed controller of the test plug-in and hands both out through
 * one factory object that GetPluginFactory() returns. Each constructor publishes inputs, outputs,
 * value types and parameters in lists of its base classes, where a host can find them without
 * knowing the concrete class. The controller needs Attach before keys can be made, because Attach
 * picks the key maker for the target's value class; Execute then reads those keys and writes the
 * result into the target.
 */
#include "tests/plugin/TestPlugin.h"

namespace editortest {

using Morvek::Data::CMVObject;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;

CEditorTestModifier::CEditorTestModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : CMVModifier<CEditorTestModifier>(pFactory), m_Speed(1.0f), m_Count(3), m_Enabled(true) {
  // The empty slot and the type pushed next belong together by position: input 0 starts
  // unconnected and takes CEditorTestData.
  m_CInputs.push_back(nullptr);
  m_CInputTypes.push_back(new Morvek::DemoSys::CMVModifierDataType<CEditorTestData>());
  m_COutput.SetProducer(this);
  m_COutputs.push_back(&m_COutput);
  m_CParamBlock.Append(new CMVParam(&m_Speed, "Speed", "[0.0,100.0]"));
  CMVGizmo* pGeneral = new CMVGizmo("General");
  pGeneral->Append(new CMVParam(&m_Count, "Count"));
  pGeneral->Append(new CMVParam(&m_Enabled, "Enabled"));
  m_CParamBlock.Append(pGeneral);
}

bool CEditorTestModifier::Execute(const int* piTimeMs) {
  ++m_iExecutions;
  m_iLastTime = *piTimeMs;
  return true;
}

CEditorTestController::CEditorTestController(Morvek::DemoSys::IEntityFactory* pFactory)
    : CMVController<CEditorTestController>(pFactory), m_Offset(0.0f) {
  m_CValueTypes.push_back(const_cast<Morvek::Data::CMVType<CMVObject<float, float>>*>(
      Morvek::Data::CMVType<CMVObject<float, float>>::Get()));
  m_CParamBlock.Append(new CMVParam(&m_Offset, "Offset"));
}

void CEditorTestController::Attach(CMVParam* pParam) {
  CMVController<CEditorTestController>::Attach(pParam);
  // Keys are made in the class of the value they drive; other values get no key maker, so
  // their keys are refused with the key list's own text.
  if (pParam && dynamic_cast<CMVObject<float, float>*>(pParam->m_pValue))
    SetKeyFrameMaker(&Morvek::DemoSys::MakeKeyFrame<CMVObject<float, float>>);
  else
    SetKeyFrameMaker(nullptr);
}

bool CEditorTestController::Execute(const int* piTimeMs) {
  CMVObject<float, float>* pTarget =
      m_pTarget ? dynamic_cast<CMVObject<float, float>*>(m_pTarget->m_pValue) : nullptr;
  // A missing or non-float target, or an empty key list, counts as success with nothing written.
  // The count has to be checked here because the key found next is dereferenced without a test.
  if (!pTarget || GetCount() == 0) return true;
  KeyFrame* pKey = FindKeyFrame(piTimeMs);
  // The subtraction gives an index only because the keys lie side by side in one array.
  const unsigned int uIndex = static_cast<unsigned int>(pKey - GetFirstKeyFrame());
  auto value = [](KeyFrame* p) { return static_cast<CMVObject<float, float>*>(p->value)->GetValue(); };
  float fValue = value(pKey);
  const int t0 = pKey->key.GetValue();
  if (uIndex + 1 < GetCount() && *piTimeMs > t0) {
    KeyFrame* pNext = GetKeyFrame(uIndex + 1);
    const int t1 = pNext->key.GetValue();
    // Keys 2.0 at 1000 and 4.0 at 2000 give f = 0.5 and the value 3.0 at 1500. Two keys at the
    // same time skip this, which avoids a division by zero.
    if (t1 > t0) {
      double f = static_cast<double>(*piTimeMs - t0) / (t1 - t0);
      if (f > 1.0) f = 1.0;
      fValue = static_cast<float>(fValue + f * (value(pNext) - fValue));
    }
  }
  pTarget->SetValue(fValue + m_Offset.GetValue());
  // Notifying after SetValue lets the callback read the new value.
  m_pTarget->NotifyChanged();
  return true;
}

namespace {

class CTestPluginFactory : public Morvek::DemoSys::CMVPluginFactory {
 public:
  CTestPluginFactory() {
    AddModifierFactory(new Morvek::DemoSys::CMVEntitityFactory<CEditorTestModifier>());
    AddControllerFactory(new Morvek::DemoSys::CMVEntitityFactory<CEditorTestController>());
  }
};

}  // namespace

}  // namespace editortest

Morvek::DemoSys::CMVPluginFactory* GetPluginFactory() {
  static editortest::CTestPluginFactory s_CFactory;
  return &s_CFactory;
}
