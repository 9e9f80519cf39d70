/*
 * Converts colours and vectors to packed words and text and back, and copies and compares them
 * through the framework's generic objects. A colour keeps float components and a packed word: its
 * constructor, FromString and Assign set both, while SetARGB and Lerp touch the components alone.
 * Packing runs through Channel and Pack; the vector classes share ComponentsText, ReadComponents
 * and SameValues, which work on plain float arrays. Text comes back in per-thread buffers, so
 * callers must copy it before the next conversion of that kind on the same thread.
 */
#include "engine/core/Vector.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "framework/common/MVString.h"

namespace Morvek {
namespace Data {

namespace {
// Holds "0x", two hex digits per pointer byte and the terminator: 2 + 16 + 1 = 19 characters with
// 8-byte pointers. The three bare vector types share it.
thread_local char t_szAddressText[2 + 2 * sizeof(void*) + 1];

const char* AddressText(const void* pValue) {
  std::snprintf(t_szAddressText, sizeof(t_szAddressText), "0x%llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pValue)));
  return t_szAddressText;
}
}  // namespace

const char* CMVValueTraits<D3DXVECTOR2>::ToText(const D3DXVECTOR2& value) { return AddressText(&value); }
const char* CMVValueTraits<D3DXVECTOR3>::ToText(const D3DXVECTOR3& value) { return AddressText(&value); }
const char* CMVValueTraits<D3DXVECTOR4>::ToText(const D3DXVECTOR4& value) { return AddressText(&value); }
bool CMVValueTraits<D3DXVECTOR2>::Equal(const D3DXVECTOR2& a, const D3DXVECTOR2& b) {
  return a.x == b.x && a.y == b.y;
}
bool CMVValueTraits<D3DXVECTOR3>::Equal(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}
bool CMVValueTraits<D3DXVECTOR4>::Equal(const D3DXVECTOR4& a, const D3DXVECTOR4& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

template <>
IObject* CMVType<vantor::Color>::CreateInstance() const {
  return new CMVObject<unsigned int, vantor::Color>(0u);
}

template class CMVObject<unsigned int, vantor::Color>;
template class CMVObject<D3DXVECTOR2, vantor::Vector2>;
template class CMVObject<D3DXVECTOR3, vantor::Vector>;
template class CMVObject<D3DXVECTOR4, vantor::Vector4>;

}  // namespace Data
}  // namespace Morvek

namespace vantor {

using Morvek::Data::CMVAny;
using Morvek::Data::CMVType;
using Morvek::Data::CMVValueTraits;
using Morvek::Data::IObject;
using Morvek::Data::IType;

namespace {

// Truncated toward zero, then wrapped into 32 bits: neither clamped nor masked, and defined
// for components outside 0..1 (a negative product would be undefined as a direct cast).
// Products beyond any integer (NaN, infinities from direct writes) pack as 0.
unsigned int Channel(double dProduct) {
  // A negated range test, because NaN fails both comparisons and so lands here too. The bounds lie
  // just inside the signed 64-bit range, beyond which the cast below would be undefined.
  if (!(dProduct > -9.2e18 && dProduct < 9.2e18)) return 0;
  return static_cast<unsigned int>(static_cast<uint64_t>(static_cast<int64_t>(dProduct)));
}

// Channels above 255 spill into their neighbours: a green of 2.0 gives 510 = 0x1FE, which shifted
// by 8 is 0x1FE00 and sets the lowest red bit.
unsigned int Pack(unsigned int uA, unsigned int uR, unsigned int uG, unsigned int uB) {
  return (uA << 24) | (uR << 16) | (uG << 8) | uB;
}

// One component in the 12-digit form, or "<ERROR>" (NaN, infinities).
void AppendComponent(char* pszOut, size_t uSize, float fValue, bool bBlank) {
  // Appends at the terminator already in pszOut, so the buffer must hold a valid string before the
  // first call; snprintf cuts off what does not fit.
  char szNumber[40];
  if (!Morvek::Data::MVFloatToText(static_cast<double>(fValue), szNumber)) std::strcpy(szNumber, "<ERROR>");
  const size_t uUsed = std::strlen(pszOut);
  std::snprintf(pszOut + uUsed, uSize - uUsed, "%s%s", bBlank ? " " : "", szNumber);
}

template <size_t N>
const char* ComponentsText(char (&szOut)[N], const float* pfComponents, unsigned int uCount) {
  szOut[0] = '\0';
  for (unsigned int i = 0; i < uCount; ++i) AppendComponent(szOut, N, pfComponents[i], i > 0);
  return szOut;
}

// The first component from the start, each further one from after the next blank; missing
// components read as 0 (a reading of "" is 0), and the scan stops at the end of the text.
void ReadComponents(const char* pszText, float* pfComponents, unsigned int uCount) {
  const char* p = pszText ? pszText : "";
  for (unsigned int i = 0; i < uCount; ++i) {
    // Passes one blank per component, so in "1.  2. 3." the third component is read from "2. 3.".
    if (i > 0) {
      while (*p && *p != ' ') ++p;
      if (*p == ' ') ++p;
    }
    CMVValueTraits<float>::FromText(pfComponents[i], p);
  }
}

bool SameValues(const IObject* pThis, const IObject* pOther, const float* pfThis, unsigned int uCount) {
  // Must come before the casts below, which pick the vector type from uCount alone. uCount has to
  // be 2, 3 or 4, since pfOther stays null otherwise.
  if (!pOther || !pThis->GetType()->IsSameType(pOther->GetType())) return false;
  // Must outlive the loop, because pfOther points into it; stepping on from x relies on the D3DX
  // vectors keeping their floats side by side.
  CMVAny CValue = pOther->ToAny();
  const float* pfOther = nullptr;
  if (uCount == 2) pfOther = &Morvek::Data::any_cast<D3DXVECTOR2>(&CValue)->x;
  if (uCount == 3) pfOther = &Morvek::Data::any_cast<D3DXVECTOR3>(&CValue)->x;
  if (uCount == 4) pfOther = &Morvek::Data::any_cast<D3DXVECTOR4>(&CValue)->x;
  for (unsigned int i = 0; i < uCount; ++i) {
    if (pfThis[i] != pfOther[i]) return false;
  }
  return true;
}

thread_local char t_szVectorText[3 * 40];
thread_local char t_szVector2Text[2 * 40];
thread_local char t_szVector4Text[4 * 40];

}  // namespace

// ---- Color

Color::Color(float fR, float fG, float fB, float fA) {
  r = fR;
  g = fG;
  b = fB;
  a = fA;
  // Needs the components in place. Color(1, 0.5, 0, 1) packs 255, 255, 127 and 0 for a, r, g and
  // b, giving 0xFFFF7F00.
  m_Value = GetARGB();
}

// Copies the cached word as it stands instead of repacking, so a copy of a colour changed by Lerp
// carries the same older word.
Color::Color(const Color& other) : ValueBase(other), D3DCOLORVALUE(other) {}

Color& Color::operator=(const Color& other) {
  ValueBase::operator=(other);
  D3DCOLORVALUE::operator=(other);
  return *this;
}

unsigned int Color::GetARGB() const {
  return Pack(Channel(a * 255.0), Channel(r * 255.0), Channel(g * 255.0), Channel(b * 255.0));
}

// Divided rather than multiplied by a rounded 1/s, so that the largest component of a colour
// scaled by it comes out at exactly 255.
unsigned int Color::GetARGBScaled(float fScale) const {
  // A float times 255 is exact in double, so dividing by that same float gives 255 and not a value
  // just below it. A scale of 0 yields infinities or NaN, which Channel packs as 0.
  const double dScale = fScale;
  return Pack(Channel(a * 255.0 / dScale), Channel(r * 255.0 / dScale), Channel(g * 255.0 / dScale),
              Channel(b * 255.0 / dScale));
}

// GetARGB gives the same word afterwards: the bits of k/255 repeat every 8 places, so rounding to
// a float's 24 bits goes up for k from 1 to 254, and truncation finds k again.
void Color::SetARGB(unsigned int uARGB) {
  b = static_cast<float>((uARGB & 0xFF) / 255.0);
  g = static_cast<float>(((uARGB >> 8) & 0xFF) / 255.0);
  r = static_cast<float>(((uARGB >> 16) & 0xFF) / 255.0);
  a = static_cast<float>((uARGB >> 24) / 255.0);
}

// fT is not clamped, so values outside 0..1 extrapolate. Either argument may be this colour, since
// each line reads just the component it writes.
void Color::Lerp(const Color& from, const Color& to, float fT) {
  r = from.r + (to.r - from.r) * fT;
  g = from.g + (to.g - from.g) * fT;
  b = from.b + (to.b - from.b) * fT;
  a = from.a + (to.a - from.a) * fT;
}

Color Color::operator*(float fScale) const { return Color(r * fScale, g * fScale, b * fScale, a * fScale); }

Color Color::operator*(const Color& other) const {
  return Color(r * other.r, g * other.g, b * other.b, a * other.a);
}

Color Color::operator+(const Color& other) const {
  return Color(r + other.r, g + other.g, b + other.b, a + other.a);
}

const IType* Color::GetType() const { return CMVType<Color>::Get(); }

const char* Color::ToString() const {
  // Starting at 1 leaves colours within range unscaled. Color(2, 1, 0, 1) has a maximum of 2 and
  // packs as 0x7FFF7F00, so its text is "2147450624" and reads back with red 1 and alpha about
  // 0.5.
  float fMax = 1.0f;
  for (float fComponent : {a, b, g, r}) {
    if (fComponent > fMax) fMax = fComponent;
  }
  return CMVValueTraits<unsigned int>::ToText(GetARGBScaled(fMax));
}

void Color::FromString(const char* pszText) {
  unsigned int uARGB = 0;
  CMVValueTraits<unsigned int>::FromText(uARGB, pszText);
  m_Value = uARGB;
  SetARGB(uARGB);
}

// Takes the packed word of a colour or of a bare packed value (a clone, a key's value);
// another value leaves the colour as it was.
void Color::Assign(const IObject* pOther) {
  if (!pOther) return;
  CMVAny CValue = pOther->ToAny();
  if (CValue.GetTypeInfo() != typeid(unsigned int)) return;
  m_Value = *Morvek::Data::any_cast<unsigned int>(&CValue);
  // Rebuilds the components from 8-bit channels, so unlike operator= this keeps neither values
  // above 1 nor steps finer than 1/255.
  SetARGB(m_Value);
}

// Compares components, not packed words. A null pointer or a bare packed value fails the cast and
// counts as unequal, although Assign accepts the latter.
bool Color::Equals(const IObject* pOther) const {
  const Color* pColor = dynamic_cast<const Color*>(pOther);
  return pColor && pColor->r == r && pColor->g == g && pColor->b == b && pColor->a == a;
}

// ---- Vector

Vector::Vector() : ValueBase(D3DXVECTOR3{0.0f, 0.0f, 0.0f}), x(m_Value.x), y(m_Value.y), z(m_Value.z) {}

Vector::Vector(float fX, float fY, float fZ)
    : ValueBase(D3DXVECTOR3{fX, fY, fZ}), x(m_Value.x), y(m_Value.y), z(m_Value.z) {}

Vector::Vector(const D3DXVECTOR3& value) : ValueBase(value), x(m_Value.x), y(m_Value.y), z(m_Value.z) {}

// Written out because a generated copy would bind x, y and z to the other vector's m_Value instead
// of this one's.
Vector::Vector(const Vector& other) : ValueBase(other), x(m_Value.x), y(m_Value.y), z(m_Value.z) {}

// The reference members rule out a generated assignment; copying the base is enough, as x, y and z
// already refer to m_Value.
Vector& Vector::operator=(const Vector& other) {
  ValueBase::operator=(other);
  return *this;
}

const char* Vector::ToString() const {
  const float afComponents[3] = {m_Value.x, m_Value.y, m_Value.z};
  return ComponentsText(t_szVectorText, afComponents, 3);
}

// Replaces the whole vector, so "5" gives (5, 0, 0).
void Vector::FromString(const char* pszText) {
  float afComponents[3];
  ReadComponents(pszText, afComponents, 3);
  m_Value.x = afComponents[0];
  m_Value.y = afComponents[1];
  m_Value.z = afComponents[2];
}

bool Vector::Equals(const IObject* pOther) const {
  const float afComponents[3] = {m_Value.x, m_Value.y, m_Value.z};
  return SameValues(this, pOther, afComponents, 3);
}

// ---- Vector2

Vector2::Vector2() : ValueBase(D3DXVECTOR2{0.0f, 0.0f}), x(m_Value.x), y(m_Value.y) {}

Vector2::Vector2(const D3DXVECTOR2& value) : ValueBase(value), x(m_Value.x), y(m_Value.y) {}

Vector2::Vector2(const Vector2& other) : ValueBase(other), x(m_Value.x), y(m_Value.y) {}

Vector2& Vector2::operator=(const Vector2& other) {
  ValueBase::operator=(other);
  return *this;
}

const char* Vector2::ToString() const {
  const float afComponents[2] = {m_Value.x, m_Value.y};
  return ComponentsText(t_szVector2Text, afComponents, 2);
}

void Vector2::FromString(const char* pszText) {
  float afComponents[2];
  ReadComponents(pszText, afComponents, 2);
  m_Value.x = afComponents[0];
  m_Value.y = afComponents[1];
}

bool Vector2::Equals(const IObject* pOther) const {
  const float afComponents[2] = {m_Value.x, m_Value.y};
  return SameValues(this, pOther, afComponents, 2);
}

// ---- Vector4

Vector4::Vector4()
    : ValueBase(D3DXVECTOR4{0.0f, 0.0f, 0.0f, 0.0f}), x(m_Value.x), y(m_Value.y), z(m_Value.z), w(m_Value.w) {}

Vector4::Vector4(const D3DXVECTOR4& value)
    : ValueBase(value), x(m_Value.x), y(m_Value.y), z(m_Value.z), w(m_Value.w) {}

Vector4::Vector4(const Vector4& other)
    : ValueBase(other), x(m_Value.x), y(m_Value.y), z(m_Value.z), w(m_Value.w) {}

Vector4& Vector4::operator=(const Vector4& other) {
  ValueBase::operator=(other);
  return *this;
}

const char* Vector4::ToString() const {
  const float afComponents[4] = {m_Value.x, m_Value.y, m_Value.z, m_Value.w};
  return ComponentsText(t_szVector4Text, afComponents, 4);
}

// A missing w reads as 0, not 1: "1. 2." gives (1, 2, 0, 0).
void Vector4::FromString(const char* pszText) {
  float afComponents[4];
  ReadComponents(pszText, afComponents, 4);
  m_Value.x = afComponents[0];
  m_Value.y = afComponents[1];
  m_Value.z = afComponents[2];
  m_Value.w = afComponents[3];
}

bool Vector4::Equals(const IObject* pOther) const {
  const float afComponents[4] = {m_Value.x, m_Value.y, m_Value.z, m_Value.w};
  return SameValues(this, pOther, afComponents, 4);
}

}  // namespace vantor
