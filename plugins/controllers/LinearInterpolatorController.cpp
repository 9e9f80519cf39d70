/*
 * Moves the target along straight lines between neighbouring keys. Attach matches the target's
 * value type against an ordered type list and selects the routine at the same index; Execute then
 * leaves times outside the key range to the inherited KeyBefore and calls that routine only
 * between two keys. Each routine works out its share of the way, writes the blended value and
 * fires the target's callback. The type list, the key makers and the routine table are tied
 * together by position alone, so they must change together.
 */
#include "plugins/controllers/LinearInterpolatorController.h"

#include "engine/core/Vector.h"

using Morvek::Data::CMVString;
using Morvek::Data::IType;
using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::MakeKeyFrame;
using namespace MVControllers;

namespace {

IType* const* CheckOrder() {
  static IType* const s_apTypes[] = {MVValueType<IntValue>(), MVValueType<UIntValue>(), MVValueType<FloatValue>(),
                                     MVValueType<vantor::Color>()};
  return s_apTypes;
}

// Entry i has to make keys of the value class at CheckOrder()[i]: the Interpolate routines
// static_cast key values without checking them.
const Morvek::DemoSys::CMVKeyFrameable::KeyFrameMaker kMakers[] = {
    &MakeKeyFrame<IntValue>, &MakeKeyFrame<UIntValue>, &MakeKeyFrame<FloatValue>, &MakeKeyFrame<vantor::Color>};

// The share of the way from t0 to t1 at t, divided at extended precision.
float Fraction(int iTimeMs, int iT0, int iT1) {
  // Both subtractions run in 64 bits, since two int times can lie further apart than an int can
  // hold. Keys at 1000 and 3000 ms give 500 / 2000 = 0.25 at 1500 ms. The two key times must
  // differ, or the divisor is zero.
  return static_cast<float>(static_cast<double>(static_cast<int64_t>(iTimeMs) - iT0) /
                            static_cast<double>(static_cast<int64_t>(iT1) - iT0));
}

}  // namespace

CLinearInterpolatorController::CLinearInterpolatorController(Morvek::DemoSys::IEntityFactory* pFactory)
    : CInterpolatorController<CLinearInterpolatorController>(pFactory),
      m_pfnInterpolate(&CLinearInterpolatorController::InterpolateNothing) {
  for (unsigned int i = 0; i < 4; ++i) m_CValueTypes.push_back(CheckOrder()[i]);
}

CLinearInterpolatorController::~CLinearInterpolatorController() {}

const CMVString* CLinearInterpolatorController::GetTypeName() {
  static const CMVString s_CTypeName("Lin Interpol");
  return &s_CTypeName;
}

bool CLinearInterpolatorController::Execute(const int* piTimeMs) {
  // KeyBefore needs a target and at least one key, as it reads the key at count - 1 straight away.
  if (!m_pTarget || !HasTypedRoutine() || GetCount() == 0) return true;
  // On null, KeyBefore has already assigned an end key and fired the callback, so nothing is left
  // to do here.
  if (KeyFrame* pKey = KeyBefore(piTimeMs)) (this->*m_pfnInterpolate)(*piTimeMs, *pKey, m_CKeys[m_uCachedIndex + 1]);
  return true;
}

template <>
void CLinearInterpolatorController::Interpolate<int>(int iTimeMs, const KeyFrame& rFrom, const KeyFrame& rTo) {
  const float f = Fraction(iTimeMs, rFrom.key.GetValue(), rTo.key.GetValue());
  const int a = static_cast<const IntValue*>(rFrom.value)->GetValue();
  const int b = static_cast<const IntValue*>(rTo.value)->GetValue();
  // The step is truncated, not the sum: from 10 to 20 at a quarter of the way 2.5 becomes 2 and 12
  // is stored, from 20 to 10 the step is -2 and 18 is stored.
  const int iStep = MVTruncToInt(static_cast<double>(f) * static_cast<double>(static_cast<int64_t>(b) - a));
  // Added as unsigned because signed overflow would be undefined.
  MVStoreValue<int>(m_pTarget, static_cast<int>(static_cast<unsigned int>(a) + static_cast<unsigned int>(iStep)));
  MVNotify(m_pTarget);
}

template <>
void CLinearInterpolatorController::Interpolate<unsigned int>(int iTimeMs, const KeyFrame& rFrom, const KeyFrame& rTo) {
  const float f = Fraction(iTimeMs, rFrom.key.GetValue(), rTo.key.GetValue());
  const unsigned int a = static_cast<const UIntValue*>(rFrom.value)->GetValue();
  const unsigned int b = static_cast<const UIntValue*>(rTo.value)->GetValue();
  // Signed 64-bit, so that falling keys give a negative difference instead of a huge unsigned one.
  // The negative step then wraps back correctly in the 32-bit sum: 20 plus a step of -2 gives 18.
  const int64_t iDifference = static_cast<int64_t>(b) - static_cast<int64_t>(a);
  const int64_t iStep = MVTruncToInt64(static_cast<double>(f) * static_cast<double>(iDifference));
  MVStoreValue<unsigned int>(m_pTarget, a + static_cast<unsigned int>(static_cast<uint64_t>(iStep)));
  MVNotify(m_pTarget);
}

template <>
void CLinearInterpolatorController::Interpolate<float>(int iTimeMs, const KeyFrame& rFrom, const KeyFrame& rTo) {
  const float f = Fraction(iTimeMs, rFrom.key.GetValue(), rTo.key.GetValue());
  const float a = static_cast<const FloatValue*>(rFrom.value)->GetValue();
  const float b = static_cast<const FloatValue*>(rTo.value)->GetValue();
  const float fStep = f * (b - a);
  MVStoreValue<float>(m_pTarget, a + fStep);
  MVNotify(m_pTarget);
}

template <>
void CLinearInterpolatorController::Interpolate<vantor::Color>(int iTimeMs, const KeyFrame& rFrom, const KeyFrame& rTo) {
  const float f = Fraction(iTimeMs, rFrom.key.GetValue(), rTo.key.GetValue());
  // This cast holds only because Attach selects this routine for a target matched as
  // vantor::Color.
  vantor::Color* pTarget = static_cast<vantor::Color*>(m_pTarget->m_pValue);
  pTarget->Lerp(*static_cast<const vantor::Color*>(rFrom.value), *static_cast<const vantor::Color*>(rTo.value), f);
  // The packed word follows the components, so that copies and texts of the colour agree.
  pTarget->SetValue(pTarget->GetARGB());
  MVNotify(m_pTarget);
}

void CLinearInterpolatorController::Attach(CMVParam* pParam) {
  static const Interpolator s_apfnInterpolators[] = {
      &CLinearInterpolatorController::Interpolate<int>, &CLinearInterpolatorController::Interpolate<unsigned int>,
      &CLinearInterpolatorController::Interpolate<float>, &CLinearInterpolatorController::Interpolate<vantor::Color>};
  const int iMatch = MVAttachKeyed(this, m_pTarget, pParam, *this, CheckOrder(), kMakers, 4);
  // Without a match the routine is reset, so one chosen for an earlier target cannot run on the
  // new one.
  m_pfnInterpolate = iMatch >= 0 ? s_apfnInterpolators[iMatch] : &CLinearInterpolatorController::InterpolateNothing;
}
