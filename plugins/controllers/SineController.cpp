#include "plugins/controllers/SineController.h"

#include <cmath>

using Morvek::Data::CMVString;
using Morvek::Data::IType;
using Morvek::DemoSys::CMVParam;
using namespace MVControllers;

namespace {

IType* const* CheckOrder() {
  static IType* const s_apTypes[] = {MVValueType<IntValue>(), MVValueType<UIntValue>(), MVValueType<FloatValue>()};
  return s_apTypes;
}

// Single-precision pi widened, as the wave's argument uses it.
const double kPi = static_cast<double>(3.14159265358979323846f);

}  // namespace

CSineController::CSineController(Morvek::DemoSys::IEntityFactory* pFactory)
    : Morvek::DemoSys::CMVController<CSineController>(pFactory),
      m_CFrequency(1.0f),
      m_CAmplitude(1.0f),
      m_CMinValue(0.0f),
      m_CPhase(0),
      m_pfnApply(nullptr) {
  for (unsigned int i = 0; i < 3; ++i) m_CValueTypes.push_back(CheckOrder()[i]);
  m_CParamBlock.Append(new CMVParam(&m_CFrequency, "Frequency", "[0.01,1000.0]"));
  m_CParamBlock.Append(new CMVParam(&m_CAmplitude, "Amplitude", "[0.0,100000.0]"));
  m_CParamBlock.Append(new CMVParam(&m_CMinValue, "Min Value"));
  m_CParamBlock.Append(new CMVParam(&m_CPhase, "Phase", "[0,360]"));
}

CSineController::~CSineController() {}

const CMVString* CSineController::GetTypeName() {
  static const CMVString s_CTypeName("Sine");
  return &s_CTypeName;
}

void CSineController::Attach(CMVParam* pParam) {
  static const Applier s_apfnAppliers[] = {&CSineController::ApplyScaledValue<int>,
                                           &CSineController::ApplyScaledValue<unsigned int>,
                                           &CSineController::ApplyScaledValue<float>};
  const int iMatch = MVAttachTarget(this, m_pTarget, pParam, CheckOrder(), 3);
  m_pfnApply = iMatch >= 0 ? s_apfnAppliers[iMatch] : nullptr;
}

bool CSineController::Execute(const int* piTimeMs) {
  if (!m_pTarget || !m_pfnApply) return true;
  const double dArgument = 2.0 * m_CFrequency.GetValue() * *piTimeMs * kPi / 1000.0 + m_CPhase.GetValue() * kPi / 180.0;
  (this->*m_pfnApply)(static_cast<float>(std::sin(dArgument)));
  return true;
}
