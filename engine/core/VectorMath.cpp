/*
 * Plain component arithmetic on vectors: the operators and Cross build new vectors, while
 * VectorSubtract and VectorCross write into one the caller owns. Vector::Normalize hands its own
 * components by reference to NormalizeComponents, so vectors and loose floats go through the same
 * steps.
 */
#include "engine/core/VectorMath.h"

#include <cmath>

namespace vantor {

float MathSin(float fValue) { return static_cast<float>(std::sin(static_cast<double>(fValue))); }
float MathCos(float fValue) { return static_cast<float>(std::cos(static_cast<double>(fValue))); }
float MathTan(float fValue) { return static_cast<float>(std::tan(static_cast<double>(fValue))); }
float MathSqrt(float fValue) { return static_cast<float>(std::sqrt(static_cast<double>(fValue))); }

// The factor is the reciprocal times each component, not a division per component: the
// results are defined that way to the last bit.
void NormalizeComponents(float& fX, float& fY, float& fZ) {
  const float fLength = MathSqrt(fX * fX + fY * fY + fZ * fZ);
  // Without the zero case, 1/0 would be infinite and 0 times infinity would turn a zero vector
  // into NaN. (3, 0, 4) has length 5 and is scaled by 0.2.
  const float fScale = fLength != 0.0f ? 1.0f / fLength : 0.0f;
  fX = fX * fScale;
  fY = fY * fScale;
  fZ = fZ * fScale;
}

void Vector::Normalize() { NormalizeComponents(x, y, z); }

Vector Vector::Cross(const Vector& a, const Vector& b) {
  return Vector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

Vector operator+(const Vector& a, const Vector& b) { return Vector(a.x + b.x, a.y + b.y, a.z + b.z); }

Vector operator-(const Vector& a, const Vector& b) { return Vector(a.x - b.x, a.y - b.y, a.z - b.z); }

Vector operator-(const Vector& a) { return Vector(-a.x, -a.y, -a.z); }

Vector operator*(const Vector& v, float fScale) { return Vector(v.x * fScale, v.y * fScale, v.z * fScale); }

void VectorSubtract(const Vector& from, const Vector& to, Vector& out) {
  out.x = to.x - from.x;
  out.y = to.y - from.y;
  out.z = to.z - from.z;
}

void VectorCross(const Vector& a, const Vector& b, Vector& out) {
  // Held in locals because out may be a or b: writing out.x first would change the a.x or b.x that
  // fY and fZ still read.
  const float fX = a.y * b.z - a.z * b.y;
  const float fY = a.z * b.x - a.x * b.z;
  const float fZ = a.x * b.y - a.y * b.x;
  out.x = fX;
  out.y = fY;
  out.z = fZ;
}

}  // namespace vantor
