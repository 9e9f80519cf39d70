/*
 * Weights two operands and combines them into the target each frame, with one template serving int
 * and float. MixerMath holds the arithmetic in which the two types differ, Operand turns an
 * operand key into a value, and Execute weights both operands, applies the mixing operation,
 * stores the result and fires the callback. The parameters built in the constructor point at the
 * mixer's own members, which Execute reads afresh each time. Attach has to match the value type
 * first, or Execute does nothing.
 */
#include "plugins/controllers/MixerController.h"

#include <limits>

using Morvek::Data::CMVEnum;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;
using namespace MVControllers;

namespace {

// The arithmetic of one mixer's value type.
template <class T>
struct MixerMath;

template <>
struct MixerMath<int> {
  static const char* TypeName() { return "Mixer (int)"; }
  // As an int operand the weight loses its fraction: 0.75 reads as 0, and 1.0 as 1.
  static int FromWeight(float fWeight) { return MVTruncToInt(fWeight); }
  static int Weighted(double dValue) { return MVTruncToInt(dValue); }
  // Add, Sub and Mul go through unsigned because signed overflow is undefined, while unsigned
  // arithmetic wraps.
  static int Add(int a, int b) { return static_cast<int>(static_cast<unsigned int>(a) + static_cast<unsigned int>(b)); }
  static int Sub(int a, int b) { return static_cast<int>(static_cast<unsigned int>(a) - static_cast<unsigned int>(b)); }
  static int Mul(int a, int b) { return static_cast<int>(static_cast<unsigned int>(a) * static_cast<unsigned int>(b)); }
  static int Div(int a, int b) {
    // The divisor arrives weighted and truncated, so even a nonzero operand can be 0 here: 3 at
    // weight 0.25 is 0.75, which becomes 0.
    if (b == 0) return 0;
    // The one quotient that does not fit wraps to itself.
    if (a == std::numeric_limits<int>::min() && b == -1) return a;
    return a / b;
  }
};

template <>
struct MixerMath<float> {
  static const char* TypeName() { return "Mixer (float)"; }
  static float FromWeight(float fWeight) { return fWeight; }
  static float Weighted(double dValue) { return static_cast<float>(dValue); }
  static float Add(float a, float b) { return a + b; }
  static float Sub(float a, float b) { return a - b; }
  static float Mul(float a, float b) { return a * b; }
  // Negative zero compares equal to 0.0f as well, so it also gives 0 rather than an infinity.
  static float Div(float a, float b) { return b == 0.0f ? 0.0f : a / b; }
};

}  // namespace

template <class V>
CMixerController<V>::CMixerController(Morvek::DemoSys::IEntityFactory* pFactory)
    : Morvek::DemoSys::CMVController<CMixerController<V>>(pFactory),
      m_CSrc1(Value()),
      m_CSrc2(Value()),
      m_CWeight(0.0f),
      m_CSrc1Op(true),
      m_CSrc2Op(true),
      m_CMixingOp(true),
      m_bTyped(false) {
  this->m_CValueTypes.push_back(MVValueType<V>());
  m_CSrc1Op.AddName(kSourceVal, "SourceVal");
  m_CSrc1Op.AddName(kDstVal, "DstVal");
  m_CSrc1Op.AddName(kZero, "Zero");
  m_CSrc1Op.AddName(kOne, "One");
  m_CSrc1Op.AddName(kWeight, "Weight");
  // No AddName follows for the second operand, so it relies on this assignment for its names; the
  // copy must stay after the last name added above and before SetValue.
  m_CSrc2Op = m_CSrc1Op;
  m_CSrc2Op.SetValue(kDstVal);
  m_CMixingOp.AddName(kAdd, "Add");
  m_CMixingOp.AddName(kSub, "Sub");
  m_CMixingOp.AddName(kMul, "Mul");
  m_CMixingOp.AddName(kDiv, "Div");
  m_CMixingOp.AddName(kMin, "Min");
  m_CMixingOp.AddName(kMax, "Max");

  CMVGizmo* pBasic = new CMVGizmo("Basic Parameters");
  m_CParamBlock.Append(pBasic);
  pBasic->Append(new CMVParam(&m_CSrc1, "Src1"));
  pBasic->Append(new CMVParam(&m_CSrc2, "Src2"));
  pBasic->Append(new CMVParam(&m_CWeight, "Weight", "[0.0,1.0]"));
  CMVGizmo* pModi = new CMVGizmo("Modi");
  m_CParamBlock.Append(pModi);
  pModi->Append(new CMVParam(&m_CSrc1Op, "Src1 Op"));
  pModi->Append(new CMVParam(&m_CSrc2Op, "Src2 Op"));
  pModi->Append(new CMVParam(&m_CMixingOp, "Mixing Op"));
}

template <class V>
const CMVString* CMixerController<V>::GetTypeName() {
  // Each instantiation has its own static, so the int and float mixers keep separate names.
  static const CMVString s_CTypeName(MixerMath<Value>::TypeName());
  return &s_CTypeName;
}

template <class V>
void CMixerController<V>::Attach(CMVParam* pParam) {
  Morvek::Data::IType* apTypes[] = {MVValueType<V>()};
  m_bTyped = MVAttachTarget(this, this->m_pTarget, pParam, apTypes, 1) >= 0;
}

template <class V>
typename CMixerController<V>::Value CMixerController<V>::Operand(int iKey) const {
  switch (iKey) {
    case kDstVal:
      return m_CSrc2.GetValue();
    case kZero:
      return Value(0);
    case kOne:
      return Value(1);
    case kWeight:
      return MixerMath<Value>::FromWeight(m_CWeight.GetValue());
    default:
      return m_CSrc1.GetValue();
  }
}

template <class V>
bool CMixerController<V>::Execute(const int*) {
  CMVParam* pTarget = this->m_pTarget;
  if (!pTarget || !m_bTyped) return true;
  typedef MixerMath<Value> Math;
  const double dWeight = m_CWeight.GetValue();
  const Value x = Operand(m_CSrc1Op.GetValue());
  const Value y = Operand(m_CSrc2Op.GetValue());
  // Each side is converted to the value type before they are combined. With x = 10, y = 20 and
  // weight 0.25, the int mixer gets 7 and 5 and adds them to 12, while the float mixer gets 7.5
  // and 5 and adds them to 12.5.
  const Value a = Math::Weighted((1.0 - dWeight) * static_cast<double>(x));
  const Value b = Math::Weighted(static_cast<double>(y) * dWeight);
  // Cleared for an unknown mixing key, because storing the initial result would overwrite the
  // target with zero.
  bool bStore = true;
  Value result = Value();
  switch (m_CMixingOp.GetValue()) {
    case kAdd:
      result = Math::Add(a, b);
      break;
    case kSub:
      result = Math::Sub(a, b);
      break;
    case kMul:
      result = Math::Mul(a, b);
      break;
    case kDiv:
      result = Math::Div(a, b);
      break;
    case kMin:
      // Equal values give a, and so does a float comparison with a NaN on either side, since it is
      // false; Max behaves the same way.
      result = b < a ? b : a;
      break;
    case kMax:
      result = a < b ? b : a;
      break;
    default:
      bStore = false;
      break;
  }
  if (bStore) MVStoreValue<Value>(pTarget, result);
  MVNotify(pTarget);
  return true;
}

// The member definitions are visible only in this file, so a further value type needs its own
// instantiation here, a MixerMath specialisation, and the matching extern and type name lines in
// the header.
template class CMixerController<IntValue>;
template class CMixerController<FloatValue>;
