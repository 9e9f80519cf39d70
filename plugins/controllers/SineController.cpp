/*
 * Computes one sine sample per frame from the time, frequency and phase, and leaves scaling and
 * storing to the inherited Dispatch.
 */
#include "plugins/controllers/SineController.h"

#include <cmath>

using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVParam;

namespace {

// Single-precision pi widened, as the wave's argument uses it.
const double kPi = static_cast<double>(3.14159265358979323846f);

}  // namespace

CSineController::CSineController(Morvek::DemoSys::IEntityFactory* pFactory)
    : MVControllers::CScaledFunctionController<CSineController>(pFactory), m_CPhase(0) {
  m_CParamBlock.Append(new CMVParam(&m_CPhase, "Phase", "[0,360]"));
}

CSineController::~CSineController() {}

const CMVString* CSineController::GetTypeName() {
  static const CMVString s_CTypeName("Sine");
  return &s_CTypeName;
}

bool CSineController::Execute(const int* piTimeMs) {
  if (!CanWrite()) return true;
  // Starting with 2.0 keeps the whole product in double, so a large time cannot overflow an int.
  // Frequency 1 at 250 ms with phase 0 gives pi / 2, the crest of the wave; phase 90 puts that
  // crest at 0 ms.
  const double dArgument = 2.0 * m_CFrequency.GetValue() * *piTimeMs * kPi / 1000.0 + m_CPhase.GetValue() * kPi / 180.0;
  Dispatch(static_cast<float>(std::sin(dArgument)));
  return true;
}
