/*
 * Binds controllers to parameters and turns computed doubles into integers with a defined result
 * for every input. Attaching moves the controller's mark to the new parameter and yields a type
 * index, which callers use to choose their typed routines and key makers. The unsigned conversion
 * builds on the 64-bit one.
 */
#include "plugins/controllers/ControllerFramework.h"

#include <cmath>
#include <limits>

namespace MVControllers {

using Morvek::Data::IObject;
using Morvek::Data::IType;
using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::IController;

int MVMatchValueType(const IObject* pValue, IType* const* ppTypes, unsigned int uCount) {
  if (!pValue) return -1;
  const IType* pType = pValue->GetType();
  for (unsigned int i = 0; i < uCount; ++i) {
    if (ppTypes[i] && ppTypes[i]->IsSameType(pType)) return static_cast<int>(i);
  }
  return -1;
}

// The old parameter's mark is cleared only while it still names this controller, so one that
// another controller has since taken over keeps its new owner.
int MVAttachTarget(IController* pController, CMVParam*& rpTarget, CMVParam* pParam, IType* const* ppTypes,
                   unsigned int uCount) {
  // A parameter left naming this controller would keep a second writer's mark after the
  // controller moved on.
  if (rpTarget && rpTarget != pParam && rpTarget->m_pController == pController) rpTarget->m_pController = nullptr;
  rpTarget = pParam;
  if (!pParam) return -1;
  pParam->m_pController = pController;
  return MVMatchValueType(pParam->m_pValue, ppTypes, uCount);
}

IType* const* MVScalarCheckOrder() {
  static IType* const s_apTypes[kScalarTypeCount] = {MVValueType<IntValue>(), MVValueType<UIntValue>(),
                                                     MVValueType<FloatValue>()};
  return s_apTypes;
}

int MVAttachKeyed(IController* pController, CMVParam*& rpTarget, CMVParam* pParam,
                  Morvek::DemoSys::CMVKeyFrameable& rKeys, IType* const* ppTypes,
                  const Morvek::DemoSys::CMVKeyFrameable::KeyFrameMaker* ppMakers, unsigned int uCount) {
  const int iMatch = MVAttachTarget(pController, rpTarget, pParam, ppTypes, uCount);
  // Without a match the maker is reset to null, so that the one for a previous target's type does
  // not remain.
  rKeys.SetKeyFrameMaker(iMatch >= 0 ? ppMakers[iMatch] : nullptr);
  return iMatch;
}

// The lower bound is open and one below the smallest int, since -2147483648.5 still truncates to a
// value that fits.
int MVTruncToInt(double dValue) {
  // The range test is written so that NaN fails it.
  if (!(dValue > -2147483649.0 && dValue < 2147483648.0)) return std::numeric_limits<int>::min();
  return static_cast<int>(dValue);
}

int64_t MVTruncToInt64(double dValue) {
  if (!(dValue >= -9223372036854775808.0 && dValue < 9223372036854775808.0))
    return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(dValue);
}

unsigned int MVTruncToUInt(double dValue) {
  // -1.5 becomes -1 and then 4294967295; 4294967297.0 becomes 1; NaN ends as 0, the low half of
  // the smallest 64-bit integer.
  return static_cast<unsigned int>(static_cast<uint64_t>(MVTruncToInt64(dValue)) & 0xFFFFFFFFu);
}

}  // namespace MVControllers
