// Typed values (namespace Morvek::Data): the interface IObject, the template base
// CMVObject<T,U> and its scalar instantiations (int, unsigned int, bool, float,
// unsigned short, unsigned char, __int64) and value-less form CMVObject<_,_>; the free
// conversions MVToString and MVFromString.
// A typed value converts itself to and from text, copies and compares itself through the
// interface, hands its value out in a CMVAny, and carries an owned name (null until set),
// an owned range text (the class default stored on the first GetRange) and the fixed-set flag.
// Texts: ToString returns a per-thread buffer shared by the values of one kind (int, unsigned,
//   float, ...): valid until the next conversion of that kind on the same thread.
// Failures: FromString of a bool other than "true"/"false" (any case) throws
//   "Conversion fault converting to bool!" and keeps the value; value-less objects throw
//   "MVFromString failed. Type is not supported!"; numeric readings never fail (saturating;
//   malformed text reads as its leading number or 0; MVSplitNumberText tells the two apart).
//   A float without a text gives "<ERROR>".
// Assign with an object of another class does nothing (it cannot read that value).
// Threads: one thread at a time per object.
#pragma once

#include <cstring>
#include <string>
#include <type_traits>

#include "framework/Data/MVAny.h"
#include "framework/Data/MVType.h"
#include "framework/Data/MVTypeNames.h"

// IObject::GetObject is a slot of the interface, not the GDI function of the same name.
#ifdef GetObject
#undef GetObject
#endif

namespace Morvek {
namespace Data {

// The empty placeholder of value-less objects.
struct _ {};
inline bool operator==(const _&, const _&) { return true; }

class IObject {
 public:
  virtual ~IObject() {}
  virtual const IType* GetType() const = 0;
  virtual const char* ToString() const = 0;
  virtual void FromString(const char* pszText) = 0;
  virtual void Assign(const IObject* pOther) = 0;
  virtual bool Equals(const IObject* pOther) const = 0;
  virtual bool IsNumeric() const = 0;
  virtual CMVAny ToAny() const = 0;
  virtual IObject* GetObject() = 0;
  virtual const char* GetName() const = 0;
  virtual void SetName(const char* pszName) = 0;
  virtual IObject* Clone() const = 0;
  virtual const char* GetRange() const = 0;
  virtual void SetRange(const char* pszRange) = 0;
  virtual bool IsFixedSet() const = 0;
  // A name or range of static storage (a literal): a value may keep the pointer instead of
  // a copy of its own (every modifier made names some thirty parameters). By default the
  // text is copied as SetName/SetRange copy it.
  virtual void SetStaticName(const char* pszName) { SetName(pszName); }
  virtual void SetStaticRange(const char* pszRange) { SetRange(pszRange); }
};

// Free conversions. MVToString of int, float and double; any other type gives "<N/A>".
const char* MVToString(int iValue);
const char* MVToString(float fValue);
const char* MVToString(double dValue);
template <class T>
const char* MVToString(const T&) {
  return "<N/A>";
}
// The number a text starts with, as the typed values read a real: blanks skipped, then a
// sign, digits with an optional point and an optional exponent; nothing else ("inf", "nan",
// hex forms and locale decimal commas end the number). Returned as "-" (when negative), the
// digits, the point and "e[sign]digits" (when the exponent has digits); "" when the text
// holds no digit (or is null).
std::string MVRealNumberText(const char* pszText);

// Which number a value reads from a text: none for a value that reads no number (a bool, a
// text, a colour, an enumeration), a whole number for the integer scalars, a real for a float.
enum MVNumberKind { MV_NUMBER_NONE, MV_NUMBER_WHOLE, MV_NUMBER_REAL };
MVNumberKind MVNumberKindOf(const IObject* pValue);

// A text as a numeric reading takes it: its leading number (without the blanks before it)
// and what the reading drops after it; m_CDropped is "" when the dropped part cannot change
// the value (blanks, or a whole number's point and zeros, as in "3.0").
struct _sNumberText {
  std::string m_CNumber;
  std::string m_CDropped;
};
// The readings take a text without a leading number ("fast", "", "-", ".") for 0; this
// refuses it instead: throws CMVException "Conversion fault converting '%s' to a number!".
// MV_NUMBER_NONE takes any text whole.
_sNumberText MVSplitNumberText(MVNumberKind eKind, const char* pszText);

// MVFromString of a bool: "true" or "false" ignoring case, else throws; other types throw.
void MVFromString(bool& bValue, const char* pszText);
[[noreturn]] void MVThrowUnsupportedFromString();
template <class T>
void MVFromString(T&, const char*) {
  MVThrowUnsupportedFromString();
}

// The text rules of one value type. The framework gives the scalars and `_`; other value
// types (the engine's vectors) specialise it or override the operations in their class.
template <class T>
struct CMVValueTraits {
  static const bool kNumeric = false;
  static const char* ToText(const T& value) { return MVToString(value); }
  static void FromText(T& value, const char* pszText) { MVFromString(value, pszText); }
  // Of static storage: the value keeps the pointer.
  static const char* DefaultRange() { return "<N/A>"; }
  static bool Equal(const T& a, const T& b) { return a == b; }
};

#define MV_SCALAR_TRAITS(TYPE)                              \
  template <>                                               \
  struct CMVValueTraits<TYPE> {                             \
    static const bool kNumeric = true;                      \
    static const char* ToText(const TYPE& value);           \
    static void FromText(TYPE& value, const char* pszText); \
    static const char* DefaultRange();                      \
    static bool Equal(const TYPE& a, const TYPE& b) { return a == b; } \
  };
MV_SCALAR_TRAITS(int)
MV_SCALAR_TRAITS(unsigned int)
MV_SCALAR_TRAITS(float)
MV_SCALAR_TRAITS(unsigned short)
MV_SCALAR_TRAITS(unsigned char)
MV_SCALAR_TRAITS(__int64)
#undef MV_SCALAR_TRAITS

template <>
struct CMVValueTraits<bool> {
  static const bool kNumeric = false;
  static const char* ToText(const bool& bValue) { return bValue ? "true" : "false"; }
  static void FromText(bool& bValue, const char* pszText) { MVFromString(bValue, pszText); }
  static const char* DefaultRange() { return "true,false"; }
  static bool Equal(const bool& a, const bool& b) { return a == b; }
};

namespace Detail {
char* MVCopyText(const char* pszText);  // new[] copy, null for null
}  // namespace Detail

template <class T, class U>
class CMVObject : public IObject {
 public:
  typedef T ValueType;

  CMVObject() : m_Value(), m_bFixedSet(1), m_byOwnedTexts(0), m_pszName(nullptr), m_pszRange(nullptr) {}
  explicit CMVObject(const T& value)
      : m_Value(value), m_bFixedSet(1), m_byOwnedTexts(0), m_pszName(nullptr), m_pszRange(nullptr) {}
  // Copies carry the value only: no name, no range, the flag 1.
  CMVObject(const CMVObject& other)
      : m_Value(other.m_Value), m_bFixedSet(1), m_byOwnedTexts(0), m_pszName(nullptr), m_pszRange(nullptr) {}
  CMVObject& operator=(const CMVObject& other) {
    m_Value = other.m_Value;
    return *this;
  }
  ~CMVObject() override {
    if (m_byOwnedTexts & kOwnsName) delete[] m_pszName;
    if (m_byOwnedTexts & kOwnsRange) delete[] m_pszRange;
  }

  const IType* GetType() const override { return CMVType<CMVObject<T, U>>::Get(); }
  const char* ToString() const override { return CMVValueTraits<T>::ToText(m_Value); }
  void FromString(const char* pszText) override { CMVValueTraits<T>::FromText(m_Value, pszText); }
  void Assign(const IObject* pOther) override {
    const CMVObject<T, U>* pSame = dynamic_cast<const CMVObject<T, U>*>(pOther);
    if (pSame) m_Value = pSame->m_Value;
  }
  bool Equals(const IObject* pOther) const override {
    if (!pOther || !GetType()->IsSameType(pOther->GetType())) return false;
    CMVAny CValue = pOther->ToAny();
    return CMVValueTraits<T>::Equal(m_Value, *any_cast<T>(&CValue));
  }
  bool IsNumeric() const override {
    return std::is_same<T, U>::value && CMVValueTraits<T>::kNumeric;
  }
  CMVAny ToAny() const override { return CMVAny(m_Value); }
  IObject* GetObject() override { return this; }
  const char* GetName() const override { return m_pszName; }
  void SetName(const char* pszName) override { Keep(&m_pszName, kOwnsName, Detail::MVCopyText(pszName), true); }
  void SetStaticName(const char* pszName) override { Keep(&m_pszName, kOwnsName, pszName, false); }
  IObject* Clone() const override { return new CMVObject<T, U>(m_Value); }
  const char* GetRange() const override {
    if (!m_pszRange) m_pszRange = CMVValueTraits<T>::DefaultRange();
    return m_pszRange;
  }
  void SetRange(const char* pszRange) override { Keep(&m_pszRange, kOwnsRange, Detail::MVCopyText(pszRange), true); }
  void SetStaticRange(const char* pszRange) override { Keep(&m_pszRange, kOwnsRange, pszRange, false); }
  bool IsFixedSet() const override { return m_bFixedSet != 0; }
  // Modifiers that fill a range at run time clear the flag.
  void SetFixedSet(bool bFixedSet) { m_bFixedSet = bFixedSet ? 1 : 0; }

  const T& GetValue() const { return m_Value; }
  void SetValue(const T& value) { m_Value = value; }

 protected:
  T m_Value;
  unsigned char m_bFixedSet;
  // Which of the two texts are copies of this value's own (the others are static).
  enum { kOwnsName = 1, kOwnsRange = 2 };
  unsigned char m_byOwnedTexts;
  const char* m_pszName;
  mutable const char* m_pszRange;

 private:
  // The new text in place of the old one, which goes if it was a copy of its own.
  void Keep(const char** ppszText, unsigned char byOwned, const char* pszNew, bool bOwned) {
    if (m_byOwnedTexts & byOwned) delete[] *ppszText;
    *ppszText = pszNew;
    m_byOwnedTexts = static_cast<unsigned char>(bOwned ? (m_byOwnedTexts | byOwned) : (m_byOwnedTexts & ~byOwned));
  }
};

// The scalar instantiations live once, in the framework library.
extern template class CMVObject<int, int>;
extern template class CMVObject<unsigned int, unsigned int>;
extern template class CMVObject<bool, bool>;
extern template class CMVObject<float, float>;
extern template class CMVObject<unsigned short, unsigned short>;
extern template class CMVObject<unsigned char, unsigned char>;
extern template class CMVObject<__int64, __int64>;
extern template class CMVObject<_, _>;

}  // namespace Data
}  // namespace Morvek
