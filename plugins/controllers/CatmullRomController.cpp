/*
 * Plays a keyed curve into the attached parameter. Attach picks the Interpolate instantiation for
 * the target's value type, and until it has found one Execute returns without writing. Execute
 * then locates the segment around the time, gathers up to four neighbouring keys and hands them
 * with a fraction to that routine, which stores the weighted sum and fires the change callback.
 * The tension is read at every interpolation, so a change acts from the next one on.
 */
#include "plugins/controllers/CatmullRomController.h"

using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::MakeKeyFrame;
using namespace MVControllers;

namespace {

// In the scalar check order.
const Morvek::DemoSys::CMVKeyFrameable::KeyFrameMaker kMakers[kScalarTypeCount] = {
    &MakeKeyFrame<IntValue>, &MakeKeyFrame<UIntValue>, &MakeKeyFrame<FloatValue>};

// A key's value as the spline sums it (unsigned values as unsigned).
template <class V>
double SplineValue(const Morvek::Data::IObject* pValue) {
  return static_cast<double>(static_cast<const Morvek::Data::CMVObject<V, V>*>(pValue)->GetValue());
}

}  // namespace

CCatmullRomController::CCatmullRomController(Morvek::DemoSys::IEntityFactory* pFactory)
    : CInterpolatorController<CCatmullRomController>(pFactory), m_CTension(0.0f), m_pfnInterpolate(nullptr) {
  for (unsigned int i = 0; i < kScalarTypeCount; ++i) m_CValueTypes.push_back(MVScalarCheckOrder()[i]);
  CMVGizmo* pParams = new CMVGizmo("params");
  m_CParamBlock.Append(pParams);
  pParams->Append(new CMVParam(&m_CTension, "Tension"));
}

CCatmullRomController::~CCatmullRomController() {}

const CMVString* CCatmullRomController::GetTypeName() {
  static const CMVString s_CTypeName("Catmull-Rom");
  return &s_CTypeName;
}

bool CCatmullRomController::Execute(const int* piTimeMs) {
  if (!m_pTarget || !m_pfnInterpolate || GetCount() == 0) return true;
  KeyFrame* pK1 = KeyBefore(piTimeMs);
  if (!pK1) return true;
  const int t = *piTimeMs;
  const unsigned int uCount = GetCount();
  // Read after KeyBefore, so that the index belongs to the key just returned; the neighbours below
  // are taken relative to it.
  const unsigned int i = m_uCachedIndex;
  // The last key has no successor to blend with, so its value is assigned as it stands.
  if (i + 1 >= uCount) {
    AssignKey(*pK1);
    return true;
  }
  const KeyFrame& rK2 = m_CKeys[i + 1];
  const KeyFrame* pK0 = i >= 1 ? &m_CKeys[i - 1] : nullptr;
  const KeyFrame* pK3 = i + 2 < uCount ? &m_CKeys[i + 2] : nullptr;
  const int iT1 = pK1->key.GetValue();
  // The differences are taken in 64 bits because two int times can lie further apart than an int
  // holds. With keys at 1000 and 2000, time 1250 gives 0.25.
  const float f = static_cast<float>(static_cast<double>(static_cast<int64_t>(t) - iT1) /
                                     static_cast<double>(static_cast<int64_t>(rK2.key.GetValue()) - iT1));
  (this->*m_pfnInterpolate)(f, pK0, *pK1, rK2, pK3);
  return true;
}

template <class V>
void CCatmullRomController::Interpolate(float fF, const KeyFrame* pK0, const KeyFrame& rK1, const KeyFrame& rK2,
                                        const KeyFrame* pK3) {
  // A missing outer key stands one millisecond beyond its neighbour with the neighbour's
  // value; only the value enters the weights.
  const double p1 = SplineValue<V>(rK1.value);
  const double p2 = SplineValue<V>(rK2.value);
  const double p0 = pK0 ? SplineValue<V>(pK0->value) : p1;
  const double p3 = pK3 ? SplineValue<V>(pK3->value) : p2;
  // Half the complement of the tension scales the slopes at both keys: tension 0 gives 0.5,
  // tension 1 gives 0 and with it zero weights for the outer keys.
  const float c = static_cast<float>((1.0 - static_cast<double>(m_CTension.GetValue())) * 0.5);
  const float f2 = static_cast<float>(static_cast<double>(fF) * fF);
  const float f3 = static_cast<float>(static_cast<double>(fF) * f2);
  const double dC = c, dF2 = f2, dF3 = f3;
  const double g = static_cast<double>(fF) * dC;
  // The four weights add up to 1 for every tension, so equal keys give a constant curve. At
  // fraction 0.5 and tension 0 they are -0.0625, 0.5625, 0.5625 and -0.0625.
  const double w0 = 2.0 * dC * dF2 - dC * dF3 - g;
  const double w1 = (2.0 - dC) * dF3 + (dC - 3.0) * dF2 + 1.0;
  const double w2 = g + (dC - 2.0) * dF3 + (3.0 - 2.0 * dC) * dF2;
  const double w3 = dC * dF3 - dC * dF2;
  // Negative outer weights let the curve leave the range of its keys: 16, 0, 0, 16 at the middle
  // with tension 0 gives -2.
  const double dSum = w1 * p1 + w0 * p0 + w2 * p2 + w3 * p3;
  MVStoreValue<V>(m_pTarget, MVConvertComputed<V>(dSum));
  MVNotify(m_pTarget);
}

void CCatmullRomController::Attach(CMVParam* pParam) {
  // Indexed by the match position, so its order must stay that of MVScalarCheckOrder and kMakers;
  // otherwise a value would be accessed through the wrong class.
  static const Interpolator s_apfnInterpolators[] = {&CCatmullRomController::Interpolate<int>,
                                                      &CCatmullRomController::Interpolate<unsigned int>,
                                                      &CCatmullRomController::Interpolate<float>};
  const int iMatch = MVAttachKeyed(this, m_pTarget, pParam, *this, MVScalarCheckOrder(), kMakers, kScalarTypeCount);
  m_pfnInterpolate = iMatch >= 0 ? s_apfnInterpolators[iMatch] : nullptr;
}

template void CCatmullRomController::Interpolate<int>(float, const KeyFrame*, const KeyFrame&, const KeyFrame&,
                                                      const KeyFrame*);
template void CCatmullRomController::Interpolate<unsigned int>(float, const KeyFrame*, const KeyFrame&, const KeyFrame&,
                                                               const KeyFrame*);
template void CCatmullRomController::Interpolate<float>(float, const KeyFrame*, const KeyFrame&, const KeyFrame&,
                                                        const KeyFrame*);
