// What the built-in controllers share: the value classes they drive, the match of a target's
// value type against a controller's check order (the scalar order int, unsigned int, float
// that most of them use), the attach step (with the key maker of the keyed ones), the
// conversions of computed values into int, unsigned int and float targets, and the
// scaled-value store of the function controllers (amplitude x n + min value).
// Conversions: "extended precision" is IEEE double; single precision is float. A double that
//   an int or a 64-bit integer cannot hold converts to the integer indefinite value (the
//   smallest integer, as the processor's truncating conversion gives), never to undefined
//   behaviour; unsigned targets keep the low 32 bits of the 64-bit truncation.
// Attach (MVAttachTarget): the target becomes the parameter, the parameter records the
//   controller, and a parameter the controller drove before forgets it. A null parameter
//   detaches. The result is the position of the target's value type in the check order, -1
//   when no type matches (the controller then stays attached and writes nothing).
// Writing: every write is followed by the parameter's change callback (MVNotify); a callback
//   that throws passes its exception to the caller of Execute.
// Nothing here allocates. Threads: the command and frame threads, one at a time.
#pragma once

#include <cstdint>

#include "demosys/MVController.h"
#include "demosys/MVKeyFrameable.h"
#include "demosys/MVParam.h"
#include "framework/Data/MVEnum.h"
#include "framework/Data/MVObject.h"
#include "framework/Data/MVType.h"
#include "framework/common/MVString.h"

namespace vantor {
class Color;
}  // namespace vantor

namespace MVControllers {

typedef Morvek::Data::CMVObject<int, int> IntValue;
typedef Morvek::Data::CMVObject<unsigned int, unsigned int> UIntValue;
typedef Morvek::Data::CMVObject<float, float> FloatValue;
typedef Morvek::Data::CMVObject<bool, bool> BoolValue;
typedef Morvek::Data::CMVObject<unsigned short, unsigned short> UShortValue;
typedef Morvek::Data::CMVObject<unsigned char, unsigned char> UCharValue;

// The static type object of a value class, as the value-type lists hold it.
template <class V>
Morvek::Data::IType* MVValueType() {
  return const_cast<Morvek::Data::CMVType<V>*>(Morvek::Data::CMVType<V>::Get());
}

// The position in ppTypes of the first type the value's type is, -1 for none (or no value).
int MVMatchValueType(const Morvek::Data::IObject* pValue, Morvek::Data::IType* const* ppTypes, unsigned int uCount);

// The attach step every built-in controller shares (see the contract above).
int MVAttachTarget(Morvek::DemoSys::IController* pController, Morvek::DemoSys::CMVParam*& rpTarget,
                   Morvek::DemoSys::CMVParam* pParam, Morvek::Data::IType* const* ppTypes, unsigned int uCount);

// The check order int, unsigned int, float (kScalarTypeCount entries), which is also the
// order of the value-type list these controllers give the editor.
enum { kScalarTypeCount = 3 };
Morvek::Data::IType* const* MVScalarCheckOrder();

// The attach step of the keyed controllers: MVAttachTarget, then the key maker of the matched
// type (ppMakers in check order), none without a match. The result is MVAttachTarget's.
int MVAttachKeyed(Morvek::DemoSys::IController* pController, Morvek::DemoSys::CMVParam*& rpTarget,
                  Morvek::DemoSys::CMVParam* pParam, Morvek::DemoSys::CMVKeyFrameable& rKeys,
                  Morvek::Data::IType* const* ppTypes,
                  const Morvek::DemoSys::CMVKeyFrameable::KeyFrameMaker* ppMakers, unsigned int uCount);

// Fires the parameter's change callback, when it has one.
inline void MVNotify(Morvek::DemoSys::CMVParam* pParam) { pParam->NotifyChanged(); }

// Truncation toward zero as the processor does it: out of range (and NaN) gives the smallest
// integer of the width.
int MVTruncToInt(double dValue);
int64_t MVTruncToInt64(double dValue);
// Truncated to a 64-bit integer, of which the low 32 bits are kept.
unsigned int MVTruncToUInt(double dValue);

// A value computed at extended precision, stored by the target's value type: int truncated,
// unsigned int through the 64-bit truncation, float rounded to single precision.
template <class V>
V MVConvertComputed(double dValue);
template <>
inline int MVConvertComputed<int>(double dValue) {
  return MVTruncToInt(dValue);
}
template <>
inline unsigned int MVConvertComputed<unsigned int>(double dValue) {
  return MVTruncToUInt(dValue);
}
template <>
inline float MVConvertComputed<float>(double dValue) {
  return static_cast<float>(dValue);
}

// Stores the value into the parameter's value object, whose class the attach step matched.
template <class V>
void MVStoreValue(Morvek::DemoSys::CMVParam* pParam, const V& value) {
  static_cast<Morvek::Data::CMVObject<V, V>*>(pParam->m_pValue)->SetValue(value);
}

// The scaled value of the function controllers: A x n + M at extended precision from the
// single-precision amplitude, input and min value, stored by the target's type; then the
// callback fires.
template <class V>
void MVApplyScaledValue(Morvek::DemoSys::CMVParam* pParam, float fAmplitude, float fMinValue, float fN) {
  const double dValue = static_cast<double>(fAmplitude) * static_cast<double>(fN) + static_cast<double>(fMinValue);
  MVStoreValue<V>(pParam, MVConvertComputed<V>(dValue));
  MVNotify(pParam);
}

}  // namespace MVControllers
