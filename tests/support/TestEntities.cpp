/*
 * Wires the test modifier's input and output by hand and has both entities append their name and a
 * space to g_CTrace when executed. Nothing here empties the trace, so names pile up until a caller
 * clears it.
 */
#include "tests/support/TestEntities.h"

namespace testsupport {

std::string g_CTrace;

CTestModifier::CTestModifier(Morvek::DemoSys::IEntityFactory* pFactory) : CMVModifier<CTestModifier>(pFactory) {
  m_CInputs.push_back(nullptr);
  m_CInputTypes.push_back(new Morvek::DemoSys::CMVModifierDataType<CPicture>());
  m_COutput.SetProducer(this);
  m_COutputs.push_back(&m_COutput);
  m_CParamBlock.Append(new Morvek::DemoSys::CMVParam(&m_Value, "Value"));
}

bool CTestModifier::Execute(const int* piTimeMs) {
  m_iLastTime = *piTimeMs;
  g_CTrace += GetName()->c_str();
  g_CTrace += ' ';
  return true;
}

bool CTestController::Execute(const int*) {
  g_CTrace += GetName()->c_str();
  g_CTrace += ' ';
  return true;
}

}  // namespace testsupport
