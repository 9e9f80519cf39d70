// The engine's vector arithmetic: normalisation, operators, subtraction and cross products
// into existing vectors, and the float wrappers of the standard functions.
#include "engine/core/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>

using vantor::Vector;

namespace {
void ExpectVector(float x, float y, float z, const Vector& v) {
  EXPECT_EQ(x, v.x);
  EXPECT_EQ(y, v.y);
  EXPECT_EQ(z, v.z);
}
}  // namespace

// The factor is 1/length applied to each component, so results are those of x * (1/l).
TEST(VectorMath, NormalizeScalesByTheReciprocalAndKeepsZero) {
  struct Case { float x, y, z; };
  const Case kCases[] = {{0, 3, 4}, {1, 1, 1}, {-2, 7, 0.25f}, {0.1f, 0.2f, 0.3f}, {5, 0, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.x << " " << c.y << " " << c.z);
    Vector v(c.x, c.y, c.z);
    v.Normalize();
    const float fLength = static_cast<float>(std::sqrt(double(c.x * c.x + c.y * c.y + c.z * c.z)));
    const float fScale = 1.0f / fLength;
    ExpectVector(c.x * fScale, c.y * fScale, c.z * fScale, v);
    EXPECT_NEAR(1.0, std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z), 1e-6);
  }
  Vector v(0, 3, 4);
  v.Normalize();
  ExpectVector(0.0f, 0.6f, 0.8f, v);
  Vector zero(0, 0, 0);
  zero.Normalize();
  ExpectVector(0, 0, 0, zero);
}

TEST(VectorMath, OperatorsMakeNewVectors) {
  const Vector a(1, 2, 3), b(0.5f, -4, 10);
  ExpectVector(1.5f, -2, 13, a + b);
  ExpectVector(0.5f, 6, -7, a - b);
  ExpectVector(-1, -2, -3, -a);
  ExpectVector(2, 4, 6, a * 2.0f);
  ExpectVector(1, 2, 3, a);  // operands unchanged
  // Cross: x cross y = z, y cross x = -z, and a general pair against the determinant form.
  ExpectVector(0, 0, 1, Vector::Cross(Vector(1, 0, 0), Vector(0, 1, 0)));
  ExpectVector(0, 0, -1, Vector::Cross(Vector(0, 1, 0), Vector(1, 0, 0)));
  ExpectVector(2 * 10 - 3 * -4, 3 * 0.5f - 1 * 10, 1 * -4 - 2 * 0.5f, Vector::Cross(a, b));
}

TEST(VectorMath, SubtractAndCrossWriteIntoTheOutVector) {
  Vector from(1, 2, 3), to(4, 4, 4);
  Vector out(9, 9, 9);
  out.SetName("kept");
  vantor::VectorSubtract(from, to, out);
  ExpectVector(3, 2, 1, out);
  EXPECT_STREQ("kept", out.GetName());  // components only

  Vector a(1, 0, 0), b(0, 1, 0);
  vantor::VectorCross(a, b, out);
  ExpectVector(0, 0, 1, out);
  vantor::VectorCross(a, b, a);  // out may be an operand
  ExpectVector(0, 0, 1, a);
}

TEST(VectorMath, FloatWrappersRoundTheDoubleResult) {
  const float kArgs[] = {0.0f, 0.5f, 1.0f, 1.5707964f, 3.1415927f, -2.25f, 100.0f};
  for (float f : kArgs) {
    SCOPED_TRACE(f);
    EXPECT_EQ(static_cast<float>(std::sin(double(f))), vantor::MathSin(f));
    EXPECT_EQ(static_cast<float>(std::cos(double(f))), vantor::MathCos(f));
    EXPECT_EQ(static_cast<float>(std::tan(double(f))), vantor::MathTan(f));
    if (f >= 0) {
      EXPECT_EQ(static_cast<float>(std::sqrt(double(f))), vantor::MathSqrt(f));
    }
  }
}
