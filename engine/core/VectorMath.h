// Vector arithmetic of the engine (namespace vantor) on vantor::Vector, and the float forms of
// the standard functions that every engine maths operation uses.
// - Every operation reads and writes only the components x, y, z, never a vector's name or
//   range; results are new vectors or are written into an existing out vector.
// - Vector::Normalize (declared with the class): s = 1/length, or 0 for a zero vector, then
//   x, y, z := x s, y s, z s; a zero vector stays zero. Vector::Cross(a, b) gives a x b.
// - MathSin, MathCos, MathTan, MathSqrt: the argument converted to double, the standard
//   double-precision function, the result rounded to float. The engine's float results are
//   defined through them (and the build's -ffp-contract=off), so they come out the same on
//   every machine.
// Nothing here fails or throws. No state; any thread.
#pragma once

#include "engine/core/Vector.h"

namespace vantor {

float MathSin(float fValue);
float MathCos(float fValue);
float MathTan(float fValue);
float MathSqrt(float fValue);

// The arithmetic of Vector::Normalize on three loose components.
void NormalizeComponents(float& fX, float& fY, float& fZ);

Vector operator+(const Vector& a, const Vector& b);
Vector operator-(const Vector& a, const Vector& b);
Vector operator-(const Vector& a);
Vector operator*(const Vector& v, float fScale);

// out := to - from.
void VectorSubtract(const Vector& from, const Vector& to, Vector& out);
// out := a x b; out may be a or b.
void VectorCross(const Vector& a, const Vector& b, Vector& out);

}  // namespace vantor
