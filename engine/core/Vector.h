// The engine's value types (namespace vantor): vantor::Color and vantor::Vector, Vector2,
// Vector4 as typed values of the framework, so that they travel in parameters, keyframes and
// effect parameters, and as plain component structs for the renderer.
// Color: the packed value 0xAARRGGBB (the typed value) plus the components r, g, b, a of its
//   D3DCOLORVALUE base, nominally 0..1 and never clamped. The packed value is a cache set by
//   the constructors, FromString and Assign; Lerp and writes to the components leave it, and
//   GetARGB gives the packed form of the current components.
//   Text: the unsigned decimal of the packing, scaled down so that the largest component is at
//   most 1 (shares the unsigned-int values' per-thread buffer); read back as a signed 64-bit
//   decimal of which the low 32 bits count ("-1" is opaque white); no number reads as 0.
// Vectors: the D3DX vector is the typed value; x, y (z, w) are references bound to it.
//   Text: the components in the 12-digit float form joined by single blanks ("1. 2.5 -3."),
//   one per-thread buffer per class; reading takes a component after each blank, and one
//   without text (too few blanks) or without a number reads as 0. Never reads past the text.
// Clone and CreateInstance give the bare CMVObject values: a Color's clone is a
// CMVObject<unsigned int,vantor::Color>, a Vector's a CMVObject<D3DXVECTOR3,vantor::Vector>,
// whose text is the value's address and whose FromString throws "MVFromString failed. Type
// is not supported!". Nothing else reports an error. (The vector and matrix maths join these
// classes separately.)
// Threads: one thread at a time per object; texts are per thread.
#pragma once

#include "framework/Data/MVObject.h"
#include "framework/Data/MVType.h"
#include "framework/Data/MVTypeNames.h"

#include <d3d9types.h>
#include <d3dx9math.h>

namespace vantor {
class Color;
class Vector;
class Vector2;
class Vector4;
}  // namespace vantor

MV_TYPE_NAME(D3DXVECTOR2, "struct D3DXVECTOR2")
MV_TYPE_NAME(D3DXVECTOR3, "struct D3DXVECTOR3")
MV_TYPE_NAME(D3DXVECTOR4, "struct D3DXVECTOR4")
MV_TYPE_NAME(vantor::Color, "class vantor::Color")
MV_TYPE_NAME(vantor::Vector, "class vantor::Vector")
MV_TYPE_NAME(vantor::Vector2, "class vantor::Vector2")
MV_TYPE_NAME(vantor::Vector4, "class vantor::Vector4")

namespace Morvek {
namespace Data {

// The bare vector values (clones, CreateInstance): text is the value's address, no reading.
#define MV_VECTOR_TRAITS(TYPE)                                                  \
  template <>                                                                   \
  struct CMVValueTraits<TYPE> {                                                 \
    static const bool kNumeric = false;                                         \
    static const char* ToText(const TYPE& value);                               \
    static void FromText(TYPE&, const char*) { MVThrowUnsupportedFromString(); } \
    static const char* DefaultRange() { return "<N/A>"; }                       \
    static bool Equal(const TYPE& a, const TYPE& b);                            \
  };
MV_VECTOR_TRAITS(D3DXVECTOR2)
MV_VECTOR_TRAITS(D3DXVECTOR3)
MV_VECTOR_TRAITS(D3DXVECTOR4)
#undef MV_VECTOR_TRAITS

// A colour's type object creates the bare packed value, not a colour.
template <>
IObject* CMVType<vantor::Color>::CreateInstance() const;

}  // namespace Data
}  // namespace Morvek

namespace vantor {

class Color : public Morvek::Data::CMVObject<unsigned int, Color>, public D3DCOLORVALUE {
 public:
  typedef Morvek::Data::CMVObject<unsigned int, Color> ValueBase;

  // Transparent black: the value a new key starts from.
  Color() : Color(0.0f, 0.0f, 0.0f, 0.0f) {}
  Color(float fR, float fG, float fB, float fA);
  // Components and packed value; no name, no range.
  Color(const Color& other);
  Color& operator=(const Color& other);

  // (A << 24) | (R << 16) | (G << 8) | B, each the component times 255 truncated toward zero.
  unsigned int GetARGB() const;
  // The same packing with each component divided by fScale first.
  unsigned int GetARGBScaled(float fScale) const;
  // The components only; the packed value stays.
  void SetARGB(unsigned int uARGB);
  void Lerp(const Color& from, const Color& to, float fT);

  Color operator*(float fScale) const;
  Color operator*(const Color& other) const;
  Color operator+(const Color& other) const;

  // IObject
  const Morvek::Data::IType* GetType() const override;
  const char* ToString() const override;
  void FromString(const char* pszText) override;
  void Assign(const Morvek::Data::IObject* pOther) override;
  bool Equals(const Morvek::Data::IObject* pOther) const override;
};

class Vector : public Morvek::Data::CMVObject<D3DXVECTOR3, Vector> {
 public:
  typedef Morvek::Data::CMVObject<D3DXVECTOR3, Vector> ValueBase;

  Vector();
  Vector(float fX, float fY, float fZ);
  Vector(const D3DXVECTOR3& value);
  Vector(const Vector& other);
  Vector& operator=(const Vector& other);

  const char* ToString() const override;
  void FromString(const char* pszText) override;
  bool Equals(const Morvek::Data::IObject* pOther) const override;

  // The vector maths, defined in VectorMath.cpp (operators and the rest in VectorMath.h).
  void Normalize();
  static Vector Cross(const Vector& a, const Vector& b);

  float& x;
  float& y;
  float& z;
};

class Vector2 : public Morvek::Data::CMVObject<D3DXVECTOR2, Vector2> {
 public:
  typedef Morvek::Data::CMVObject<D3DXVECTOR2, Vector2> ValueBase;

  // Components 0 (every user sets them before reading).
  Vector2();
  Vector2(const D3DXVECTOR2& value);
  Vector2(const Vector2& other);
  Vector2& operator=(const Vector2& other);

  const char* ToString() const override;
  void FromString(const char* pszText) override;
  bool Equals(const Morvek::Data::IObject* pOther) const override;

  float& x;
  float& y;
};

class Vector4 : public Morvek::Data::CMVObject<D3DXVECTOR4, Vector4> {
 public:
  typedef Morvek::Data::CMVObject<D3DXVECTOR4, Vector4> ValueBase;

  // Components 0 (every user sets them before reading).
  Vector4();
  Vector4(const D3DXVECTOR4& value);
  Vector4(const Vector4& other);
  Vector4& operator=(const Vector4& other);

  const char* ToString() const override;
  void FromString(const char* pszText) override;
  bool Equals(const Morvek::Data::IObject* pOther) const override;

  float& x;
  float& y;
  float& z;
  float& w;
};

}  // namespace vantor

namespace Morvek {
namespace Data {
extern template class CMVObject<unsigned int, vantor::Color>;
extern template class CMVObject<D3DXVECTOR2, vantor::Vector2>;
extern template class CMVObject<D3DXVECTOR3, vantor::Vector>;
extern template class CMVObject<D3DXVECTOR4, vantor::Vector4>;
}  // namespace Data
}  // namespace Morvek
