// The engine's matrix, quaternion and plane maths and its tangent frames. Expected values come
// from double-precision references written here (axis rotations, quaternion conjugation,
// plain products) or, where the result is exact in single precision, from the stated values.
#include "engine/core/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>

#include "framework/common/MVException.h"

using vantor::Matrix;
using vantor::Vector;

namespace {

const double kPi = 3.14159265358979323846;

// Double-precision 4x4 with the same row and column indexing as D3DMATRIX, so reference results
// carry far less rounding than the float results they are compared with.
struct M4 {
  double m[4][4];
};

M4 FromMatrix(const D3DMATRIX& a) {
  M4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = a.m[i][j];
  return r;
}

// The result is built in a local, so a and b may be the same object. With row vectors, Mul(a, b)
// applies a first and b second.
M4 Mul(const M4& a, const M4& b) {
  M4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      r.m[i][j] = 0;
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    }
  return r;
}

M4 Identity4() {
  // The empty braces zero all sixteen elements, which leaves just the diagonal to fill in.
  M4 r{};
  for (int i = 0; i < 4; ++i) r.m[i][i] = 1;
  return r;
}

// The Direct3D axis rotations (row vectors).
M4 RotX(double t) {
  // Row 1 becomes (0, cos, sin), so a quarter turn takes the row vector +y to +z.
  M4 r = Identity4();
  r.m[1][1] = std::cos(t), r.m[1][2] = std::sin(t), r.m[2][1] = -std::sin(t), r.m[2][2] = std::cos(t);
  return r;
}
M4 RotY(double t) {
  M4 r = Identity4();
  // Here the sine signs sit the other way round from RotX and RotZ: a quarter turn takes +z to +x
  // and +x to -z.
  r.m[0][0] = std::cos(t), r.m[0][2] = -std::sin(t), r.m[2][0] = std::sin(t), r.m[2][2] = std::cos(t);
  return r;
}
M4 RotZ(double t) {
  M4 r = Identity4();
  // Row 0 becomes (cos, sin, 0), so a quarter turn takes +x to +y.
  r.m[0][0] = std::cos(t), r.m[0][1] = std::sin(t), r.m[1][0] = -std::sin(t), r.m[1][1] = std::cos(t);
  return r;
}

// The tolerance is absolute, so it has to suit the size of the elements compared. The checks are
// non-fatal, and a failing matrix reports each wrong element by row and column.
void ExpectNear(const M4& expected, const D3DMATRIX& actual, double dTolerance) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      SCOPED_TRACE(::testing::Message() << "element " << i << j);
      EXPECT_NEAR(expected.m[i][j], actual.m[i][j], dTolerance);
    }
}

// The expected values are in row-major order: entry 14 is row 3, column 2. Float equality treats 0
// and -0 as equal, so a negated zero sine passes.
void ExpectExact(const float (&expected)[16], const D3DMATRIX& actual) {
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(::testing::Message() << "element " << i / 4 << i % 4);
    EXPECT_EQ(expected[i], actual.m[i / 4][i % 4]);
  }
}

// A rotation times its transpose is the identity, which checks unit row lengths and right angles
// together. The whole 4x4 takes part, so callers must first clear any translation and any foreign
// values in column three. A mirrored basis would pass too, as the determinant is not looked at.
void ExpectOrthonormal(const D3DMATRIX& a) {
  M4 t = FromMatrix(a);
  M4 tt;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) tt.m[i][j] = t.m[j][i];
  // ExpectNear takes a float matrix as its actual side, so the double product is narrowed first.
  // For values near 1 that costs less than 1e-7, well inside the tolerance.
  ExpectNear(Identity4(), [&] {
    M4 p = Mul(t, tt);
    Matrix r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) r.m[i][j] = static_cast<float>(p.m[i][j]);
    return r;
  }(), 1e-6);
}

// Used as a marker: an element the tested function does not write still holds f afterwards and
// shows up in the comparison.
Matrix Filled(float f) {
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = f;
  return r;
}

// Element [i][j] is fStart + 4i + j, so no two elements are equal and a swapped row and column
// cannot go unnoticed. Counting(1) has 13 at [3][0].
Matrix Counting(float fStart) {
  Matrix r;
  for (int i = 0; i < 16; ++i) r.m[i / 4][i % 4] = fStart + static_cast<float>(i);
  return r;
}

Matrix Euler(float a, float b, float c) {
  Matrix m;
  vantor::MatrixRotationEuler(m, a, b, c);
  return m;
}

// q p q* in double: the rotation of p by a unit quaternion.
void Rotate(const D3DXQUATERNION& q, const double p[3], double out[3]) {
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  // t = 2 (v x p); p' = p + w t + v x t
  const double t[3] = {2 * (y * p[2] - z * p[1]), 2 * (z * p[0] - x * p[2]), 2 * (x * p[1] - y * p[0])};
  // Example: a quarter turn about z has z = w = 0.7071. For p = (1, 0, 0), t is (0, 1.4142, 0), so
  // out[0] = 1 - 0.7071 * 1.4142 = 0 and out[1] = 0.7071 * 1.4142 = 1.
  out[0] = p[0] + w * t[0] + (y * t[2] - z * t[1]);
  out[1] = p[1] + w * t[1] + (z * t[0] - x * t[2]);
  out[2] = p[2] + w * t[2] + (x * t[1] - y * t[0]);
}

// The axis may have any length but zero, because the half-angle sine is divided by that length.
// The work is done in double and rounded to float once at the end, giving a unit quaternion to
// float precision.
D3DXQUATERNION AxisAngle(double ax, double ay, double az, double angle) {
  const double l = std::sqrt(ax * ax + ay * ay + az * az);
  const double s = std::sin(angle / 2) / l;
  return D3DXQUATERNION{float(ax * s), float(ay * s), float(az * s), float(std::cos(angle / 2))};
}

}  // namespace

// The identity is a writable global, and this test overwrites it with 1 to 16. The checks are
// non-fatal, so even after a failure control reaches the call that puts the identity back.
TEST(Matrix, IdentityMatrixIsTheIdentityAndInitStoresIt) {
  const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ExpectExact(kIdentity, vantor::IdentityMatrix);
  // Comparing addresses proves that the returned reference is the global itself and not a copy.
  Matrix& r = vantor::InitIdentityMatrix(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  EXPECT_EQ(&vantor::IdentityMatrix, &r);
  const float kStored[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ExpectExact(kStored, vantor::IdentityMatrix);
  // Other tests here copy IdentityMatrix as their starting value, so it must hold the identity
  // again before this test ends.
  vantor::InitIdentityMatrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  ExpectExact(kIdentity, vantor::IdentityMatrix);
}

TEST(Matrix, MultiplyIsTheRowByColumnProductAndMayAlias) {
  struct Case { Matrix a, b; };
  const Case kCases[] = {
      {Counting(1), Counting(-3)},
      {Counting(0.5f), vantor::IdentityMatrix},
      {Euler(0.3f, 1.1f, -0.4f), Counting(2)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(&c - kCases);
    // A result element left unwritten would keep 99 and fail the comparison with the reference.
    Matrix out = Filled(99);
    vantor::MatrixMultiply(c.a, c.b, out);
    ExpectNear(Mul(FromMatrix(c.a), FromMatrix(c.b)), out, 1e-4);
    Matrix a = c.a, b = c.b;
    // Writing results straight into the operand would spoil the rest of a row that is still to be
    // read. The in-place result must match the separate one bit for bit, hence memcmp and no
    // tolerance.
    vantor::MatrixMultiply(a, b, a);  // out is the left operand
    EXPECT_EQ(0, std::memcmp(&out, &a, sizeof out));
    // The call before has overwritten a with the product, so the left operand is restored. b still
    // holds its original value until the next call replaces it.
    a = c.a;
    vantor::MatrixMultiply(a, b, b);  // out is the right operand
    EXPECT_EQ(0, std::memcmp(&out, &b, sizeof out));
  }
  // Small integers multiply exactly.
  Matrix out;
  vantor::MatrixMultiply(Counting(1), Counting(-3), out);
  // Products and sums stay whole numbers far below 2^24, so float loses nothing. Element [0][0] is
  // 1*(-3) + 2*1 + 3*5 + 4*9 = 50.
  const M4 ref = Mul(FromMatrix(Counting(1)), FromMatrix(Counting(-3)));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(float(ref.m[i / 4][i % 4]), out.m[i / 4][i % 4]);
}

TEST(Matrix, TransposeSwapsInPlace) {
  // Before the call element [i][j] is 4i + j, afterwards it must be 4j + i: [0][1] changes from 1
  // to 4 and [1][0] from 4 to 1.
  Matrix m = Counting(0);
  vantor::MatrixTranspose(m);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(float(j * 4 + i), m.m[i][j]);
}

TEST(Matrix, TransformPointUsesRowsAndTranslationAndIgnoresColumnThree) {
  Matrix m = Counting(1);
  // With this value the fourth component for (1, 0, 0) would be 5 + 16 = 21. The expected result
  // is still the plain sum, (1 + 13, 2 + 14, 3 + 15) = (14, 16, 18), so no division by it may take
  // place.
  m.m[0][3] = 5;
  const Vector p = vantor::MatrixTransformPoint(m, Vector(1, 0, 0));
  EXPECT_EQ(m.m[0][0] + m.m[3][0], p.x);
  EXPECT_EQ(m.m[0][1] + m.m[3][1], p.y);
  EXPECT_EQ(m.m[0][2] + m.m[3][2], p.z);
  // A general point, against p x M in double without the division by w.
  const Vector q = vantor::MatrixTransformPoint(m, Vector(0.5f, -2, 3));
  // The fourth input is 1, which adds the translation row once. For x the sum is 0.5*1 - 2*5 + 3*9
  // + 13 = 30.5.
  const double in[4] = {0.5, -2, 3, 1};
  for (int c = 0; c < 3; ++c) {
    double d = 0;
    for (int k = 0; k < 4; ++k) d += in[k] * m.m[k][c];
    EXPECT_NEAR(d, (c == 0 ? q.x : c == 1 ? q.y : q.z), 1e-5);
  }
}

TEST(Matrix, PerspectiveFovWritesSixElements) {
  // The function leaves ten elements alone, so the matrix has to start as the identity for the
  // zeros in the expected table to be there.
  Matrix m = vantor::IdentityMatrix;
  vantor::MatrixPerspectiveFov(m, static_cast<float>(kPi / 2), 1.0f, 1.0f, 101.0f);
  // A 90 degree field of view gives 1 / tan(45 degrees) = 1, and aspect 1 keeps it for x. The
  // depth scale is zf / (zf - zn) = 101 / 100, and the offset is that value times -zn.
  const float kExpected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 101.0f / 100.0f, 1, 0, 0, -(101.0f / 100.0f), 0};
  ExpectExact(kExpected, m);

  // The other ten elements stay as they were; the six against the left-handed formula.
  Matrix f = Filled(7);
  const double fovy = 1.0, aspect = 16.0 / 9.0, zn = 0.1, zf = 1000.0;
  vantor::MatrixPerspectiveFov(f, float(fovy), float(aspect), float(zn), float(zf));
  const double h = 1 / std::tan(fovy / 2);
  M4 ref;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) ref.m[i][j] = 7;
  ref.m[0][0] = h / aspect, ref.m[1][1] = h, ref.m[2][2] = zf / (zf - zn), ref.m[2][3] = 1;
  // This offset puts the near plane at depth 0: zn * zf / (zf - zn) cancels against it. At zf the
  // sum is zf, and dividing by w = zf gives 1.
  ref.m[3][2] = -zn * zf / (zf - zn), ref.m[3][3] = 0;
  ExpectNear(ref, f, 1e-5);
  // The tolerance above would forgive a tiny change, so one untouched element is also compared
  // exactly.
  EXPECT_EQ(7.0f, f.m[0][1]);
}

TEST(Matrix, LookAtBuildsTheLeftHandedViewAndKeepsColumnThree) {
  Matrix m = vantor::IdentityMatrix;
  // The eye looks along +z with +y up, so the view axes are the world axes and just the
  // translation remains: minus the eye along each axis, which gives 10 in z.
  vantor::MatrixLookAt(Vector(0, 0, -10), Vector(0, 0, 0), Vector(0, 1, 0), m);
  const float kExpected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1};
  ExpectExact(kExpected, m);

  struct Case { float ex, ey, ez, tx, ty, tz, ux, uy, uz; };
  // The second case has an up vector that is not of unit length. The third looks almost straight
  // down, nearly parallel to up, so the side axis comes from a cross product of length about 0.01
  // and has to be normalised to pass.
  const Case kCases[] = {{3, 4, 5, 0, 0, 0, 0, 1, 0}, {-1, 2, 0.5f, 4, -2, 7, 0.2f, 1, 0.1f}, {0, 10, 0, 0, 0, 0.01f, 0, 1, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(&c - kCases);
    // The sevens show what is written: the upper three elements of column three must keep them,
    // while [3][3] must become 1.
    Matrix v = Filled(7);
    vantor::MatrixLookAt(Vector(c.ex, c.ey, c.ez), Vector(c.tx, c.ty, c.tz), Vector(c.ux, c.uy, c.uz), v);
    EXPECT_EQ(7.0f, v.m[0][3]);
    EXPECT_EQ(7.0f, v.m[1][3]);
    EXPECT_EQ(7.0f, v.m[2][3]);
    EXPECT_EQ(1.0f, v.m[3][3]);
    // The sevens would spoil the orthonormality check, so they are cleared once they have been
    // verified. MatrixTransformPoint ignores this column, so the point checks below are not
    // affected.
    v.m[0][3] = v.m[1][3] = v.m[2][3] = 0;
    ExpectOrthonormal([&] {
      Matrix r = v;
      // The translation goes as well, because ExpectOrthonormal multiplies the full 4x4 and would
      // count it as part of row 3.
      r.m[3][0] = r.m[3][1] = r.m[3][2] = 0;
      return r;
    }());
    // The eye goes to the origin, the target onto +z at its distance, up stays in the y-z plane.
    const Vector e = vantor::MatrixTransformPoint(v, Vector(c.ex, c.ey, c.ez));
    EXPECT_NEAR(0, e.x, 1e-4); EXPECT_NEAR(0, e.y, 1e-4); EXPECT_NEAR(0, e.z, 1e-4);
    const Vector t = vantor::MatrixTransformPoint(v, Vector(c.tx, c.ty, c.tz));
    const double dist = std::sqrt(double(c.tx - c.ex) * (c.tx - c.ex) + double(c.ty - c.ey) * (c.ty - c.ey) +
                                  double(c.tz - c.ez) * (c.tz - c.ez));
    EXPECT_NEAR(0, t.x, 1e-4); EXPECT_NEAR(0, t.y, 1e-4); EXPECT_NEAR(dist, t.z, 1e-4);
    // The eye maps to the origin, so transforming eye + up yields the up direction in view space.
    // Its z may be non-zero, since up need not be perpendicular to the line of sight.
    const Vector u = vantor::MatrixTransformPoint(v, Vector(c.ex + c.ux, c.ey + c.uy, c.ez + c.uz));
    EXPECT_NEAR(0, u.x, 1e-4);
    EXPECT_GT(u.y, 0);
  }
}

TEST(Matrix, RotationEulerIsTheProductOfTheOppositeAxisRotations) {
  Matrix m = Filled(7);
  // The function hands back its own output argument, which lets calls be chained, so the address
  // must be that of m.
  EXPECT_EQ(&m, &static_cast<Matrix&>(vantor::MatrixRotationEuler(m, 0, 0, 0)));
  const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ExpectExact(kIdentity, m);

  // The first angle turns about y with the sign reversed: RotY(-90 degrees) has -sin(-90 degrees)
  // = 1 at [0][2] and -1 at [2][0].
  vantor::MatrixRotationEuler(m, static_cast<float>(kPi / 2), 0, 0);
  EXPECT_EQ(1.0f, m.m[0][2]);
  EXPECT_EQ(-1.0f, m.m[2][0]);

  struct Case { float a, b, c; };
  // The single-angle cases tie each argument to its axis and sign. The cases with three angles pin
  // the order, as rotations about different axes do not commute.
  const Case kCases[] = {{static_cast<float>(kPi / 2), 0, 0}, {0, 0.7f, 0}, {0, 0, -1.3f},
                         {0.3f, -1.2f, 2.5f}, {1, 2, 3}, {-0.7f, 0.4f, -2.9f}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << " " << c.c);
    Matrix r = Filled(7);
    vantor::MatrixRotationEuler(r, c.a, c.b, c.c);
    // A row vector meets the x rotation by -b first, then y by -a, then z by -c. The argument
    // order is therefore not the order of application.
    ExpectNear(Mul(Mul(RotX(-double(c.b)), RotY(-double(c.a))), RotZ(-double(c.c))), r, 1e-6);
    ExpectOrthonormal(r);
  }
}

TEST(Matrix, OrthoOffCenterMapsTheBoxToClipSpace) {
  const float W = 640, H = 480;
  Matrix m = Filled(7);
  // Bottom is passed as H/2 and top as -H/2, so the height is negative and y is flipped: the y
  // scale is 2 / (-480) = -2 / H.
  vantor::MatrixOrthoOffCenter(m, -W / 2, W / 2, H / 2, -H / 2, 0, 1);
  const float kFonts[16] = {2 / W, 0, 0, 0, 0, -2 / H, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ExpectExact(kFonts, m);

  // Corners of a general box go to (-1, -1, 0) and (1, 1, 1).
  const float l = -3, r = 5, b = -1, t = 7, n = 0.5f, f = 20;
  vantor::MatrixOrthoOffCenter(m, l, r, b, t, n, f);
  // For x the scale is 2 / (5 + 3) = 0.25 and the offset -(5 - 3) / 8 = -0.25, so -3 gives -0.75 -
  // 0.25 = -1 and 5 gives 1.25 - 0.25 = 1. Depth runs from 0 to 1, not from -1.
  const Vector lo = vantor::MatrixTransformPoint(m, Vector(l, b, n));
  const Vector hi = vantor::MatrixTransformPoint(m, Vector(r, t, f));
  EXPECT_NEAR(-1, lo.x, 1e-6); EXPECT_NEAR(-1, lo.y, 1e-6); EXPECT_NEAR(0, lo.z, 1e-6);
  EXPECT_NEAR(1, hi.x, 1e-6); EXPECT_NEAR(1, hi.y, 1e-6); EXPECT_NEAR(1, hi.z, 1e-6);
  EXPECT_EQ(0.0f, m.m[0][3]);
  EXPECT_EQ(1.0f, m.m[3][3]);
}

TEST(Quaternion, MultiplyIsTheHamiltonProduct) {
  struct Case { D3DXQUATERNION a, b, expected; };
  // The scalar part comes last. Multiplying by (0, 0, 0, 1) adds nothing but zeros to each
  // component, so exact equality holds even for values such as 0.1.
  const D3DXQUATERNION q{0.1f, -0.5f, 0.7f, 0.5f};
  const Case kCases[] = {
      {{0, 0, 0, 1}, q, q},
      {q, {0, 0, 0, 1}, q},
      {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
      {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, -1, 0}},
      {{1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, -1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(&c - kCases);
    D3DXQUATERNION out{9, 9, 9, 9};
    vantor::QuaternionMultiply(c.a, c.b, out);
    EXPECT_EQ(c.expected.x, out.x);
    EXPECT_EQ(c.expected.y, out.y);
    EXPECT_EQ(c.expected.z, out.z);
    EXPECT_EQ(c.expected.w, out.w);
  }
  // For row vectors the product a (x) b turns by a first, then by b.
  const D3DXQUATERNION a = AxisAngle(1, 2, 3, 0.8), b = AxisAngle(-2, 0.5, 1, 2.1);
  D3DXQUATERNION ab;
  vantor::QuaternionMultiply(a, b, ab);
  Matrix mab, ma, mb;
  vantor::QuaternionToMatrix(ab, mab);
  vantor::QuaternionToMatrix(a, ma);
  vantor::QuaternionToMatrix(b, mb);
  // mb stands on the left, so a row vector meets b's rotation before a's. That agrees with
  // conjugating by the product: (ab) p (ab)* = a (b p b*) a*.
  ExpectNear(Mul(FromMatrix(mb), FromMatrix(ma)), mab, 1e-6);
}

TEST(Quaternion, ToMatrixRotatesLikeConjugationAndWritesEveryElement) {
  const D3DXQUATERNION kCases[] = {AxisAngle(0, 0, 1, kPi / 2), AxisAngle(1, 0, 0, 0.3), AxisAngle(1, 2, 3, -2.5),
                                   AxisAngle(-0.3, 0.9, 0.1, 3.0), D3DXQUATERNION{0, 0, 0, 1}};
  for (const D3DXQUATERNION& q : kCases) {
    SCOPED_TRACE(::testing::Message() << q.x << " " << q.y << " " << q.z << " " << q.w);
    Matrix m = Filled(7);
    vantor::QuaternionToMatrix(q, m);
    // The unit points pick out rows 0 and 1 one at a time. The third point mixes in row 2 with a
    // weight of 5, so an error there shows clearly.
    const double kPoints[3][3] = {{1, 0, 0}, {0, 1, 0}, {0.3, -2, 5}};
    for (const double* p : kPoints) {
      double expected[3];
      Rotate(q, p, expected);
      for (int c = 0; c < 3; ++c) {
        // The translation row is included in the sum, so a 7 left behind in it would shift each
        // point.
        const double d = p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + m.m[3][c];
        EXPECT_NEAR(expected[c], d, 1e-5);
      }
    }
    EXPECT_EQ(0.0f, m.m[0][3]); EXPECT_EQ(0.0f, m.m[1][3]); EXPECT_EQ(0.0f, m.m[2][3]);
    EXPECT_EQ(0.0f, m.m[3][0]); EXPECT_EQ(0.0f, m.m[3][1]); EXPECT_EQ(0.0f, m.m[3][2]);
    EXPECT_EQ(1.0f, m.m[3][3]);
  }
}

TEST(Quaternion, FromAxisAngleNormalisesTheCallersAxis) {
  // The axis is passed by reference and rewritten to unit length, so a caller finds (0, 1, 0)
  // afterwards. The quaternion uses half the angle: a turn of 1 gives sin(0.5) and cos(0.5).
  Vector axis(0, 2, 0);
  D3DXQUATERNION q;
  vantor::QuaternionFromAxisAngle(axis, 1.0f, q);
  EXPECT_EQ(0.0f, axis.x); EXPECT_EQ(1.0f, axis.y); EXPECT_EQ(0.0f, axis.z);
  EXPECT_EQ(0.0f, q.x); EXPECT_EQ(static_cast<float>(std::sin(0.5)), q.y); EXPECT_EQ(0.0f, q.z);
  EXPECT_EQ(static_cast<float>(std::cos(0.5)), q.w);

  // A zero axis has no direction to normalise. The vector part stays zero while w is still cos(1),
  // about 0.54, so the result is not a unit quaternion.
  Vector zero(0, 0, 0);
  vantor::QuaternionFromAxisAngle(zero, 2.0f, q);
  EXPECT_EQ(0.0f, q.x); EXPECT_EQ(0.0f, q.y); EXPECT_EQ(0.0f, q.z);
  EXPECT_EQ(static_cast<float>(std::cos(1.0)), q.w);

  Vector general(1, 2, 3);
  vantor::QuaternionFromAxisAngle(general, -2.5f, q);
  const D3DXQUATERNION ref = AxisAngle(1, 2, 3, -2.5);
  EXPECT_NEAR(ref.x, q.x, 1e-6); EXPECT_NEAR(ref.y, q.y, 1e-6); EXPECT_NEAR(ref.z, q.z, 1e-6);
  EXPECT_NEAR(ref.w, q.w, 1e-6);
}

TEST(Quaternion, ToAxisAngleInvertsFromAxisAngle) {
  // The nines make sure that both outputs are written even when there is no turn, where the axis
  // is arbitrary and (1, 0, 0) is the agreed answer.
  Vector axis(9, 9, 9);
  float fAngle = 9;
  vantor::QuaternionToAxisAngle(D3DXQUATERNION{0, 0, 0, 1}, axis, fAngle);
  EXPECT_EQ(0.0f, fAngle);
  EXPECT_EQ(1.0f, axis.x); EXPECT_EQ(0.0f, axis.y); EXPECT_EQ(0.0f, axis.z);

  // A product of unit quaternions whose w rounds past 1 still means no turn.
  vantor::QuaternionToAxisAngle(D3DXQUATERNION{0, 0, 0, 1.0000001f}, axis, fAngle);
  // The arc cosine of a w above 1 is NaN, and NaN equals nothing, so this check would catch an
  // angle computed from the unclamped value.
  EXPECT_EQ(0.0f, fAngle);
  EXPECT_EQ(1.0f, axis.x);

  struct Case { double ax, ay, az, angle; };
  // The angles lie between 0 and pi so that the same pair can come back. A negative angle about an
  // axis gives the same quaternion as the positive angle about the reversed axis, and the two
  // could not be told apart.
  const Case kCases[] = {{0, 1, 0, 1.0}, {1, 2, 3, 2.0}, {-0.3, 0.9, 0.1, 3.0}, {0, 0, -1, 0.25}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(&c - kCases);
    vantor::QuaternionToAxisAngle(AxisAngle(c.ax, c.ay, c.az, c.angle), axis, fAngle);
    const double l = std::sqrt(c.ax * c.ax + c.ay * c.ay + c.az * c.az);
    EXPECT_NEAR(c.angle, fAngle, 1e-5);
    EXPECT_NEAR(c.ax / l, axis.x, 1e-5); EXPECT_NEAR(c.ay / l, axis.y, 1e-5); EXPECT_NEAR(c.az / l, axis.z, 1e-5);
  }
}

TEST(Matrix, FromPositionRotationRotatesThenScalesThenMoves) {
  const D3DXQUATERNION q = AxisAngle(1, -2, 0.5, 1.3);
  const Vector position(4, -5, 6), scale(2, 0.5f, -3);
  Matrix m = Filled(7);
  vantor::MatrixFromPositionRotation(q, m, position, scale);
  const double kPoints[2][3] = {{1, 0, 0}, {0.3, -2, 5}};
  for (const double* p : kPoints) {
    double r[3];
    Rotate(q, p, r);
    // Scale acts along the world axes after the rotation, so it multiplies the columns of the
    // rotation and not its rows. The position is added last and is not scaled. A negative factor
    // mirrors that axis.
    const double expected[3] = {r[0] * 2 + 4, r[1] * 0.5 - 5, r[2] * -3 + 6};
    for (int c = 0; c < 3; ++c) {
      const double d = p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + m.m[3][c];
      EXPECT_NEAR(expected[c], d, 1e-5);
    }
  }
  EXPECT_EQ(4.0f, m.m[3][0]); EXPECT_EQ(-5.0f, m.m[3][1]); EXPECT_EQ(6.0f, m.m[3][2]);
  EXPECT_EQ(0.0f, m.m[0][3]); EXPECT_EQ(0.0f, m.m[1][3]); EXPECT_EQ(0.0f, m.m[2][3]);
  EXPECT_EQ(1.0f, m.m[3][3]);
}

TEST(Plane, ConstructionAndNormalisation) {
  const vantor::VectorPair empty;
  EXPECT_EQ(0.0f, empty.first.x); EXPECT_EQ(0.0f, empty.second.y); EXPECT_EQ(0.0f, empty.length);

  // length is taken from first alone. In the third pair (3, 0, 4) gives 5 whatever second holds.
  const vantor::VectorPair pair(Vector(0, -1, 0), Vector(0, 1, 0));
  EXPECT_EQ(1.0f, pair.length);
  EXPECT_EQ(-1.0f, pair.first.y); EXPECT_EQ(1.0f, pair.second.y);
  EXPECT_EQ(5.0f, vantor::VectorPair(Vector(3, 0, 4), Vector(9, 9, 9)).length);

  // A plane built from a height has the point (0, 10, 0) and the normal +y, and it sets the height
  // flag. Its length is 0, although a pair built with the same first would have 10.
  const vantor::Plane atHeight(10);
  EXPECT_EQ(0.0f, atHeight.first.x); EXPECT_EQ(10.0f, atHeight.first.y); EXPECT_EQ(0.0f, atHeight.first.z);
  EXPECT_EQ(0.0f, atHeight.second.x); EXPECT_EQ(1.0f, atHeight.second.y); EXPECT_EQ(0.0f, atHeight.second.z);
  EXPECT_EQ(0.0f, atHeight.length);
  EXPECT_EQ(1, atHeight.heightFlag);
  EXPECT_EQ(10.0f, atHeight.height);
  const vantor::Plane plain;
  EXPECT_EQ(0, plain.heightFlag);
  EXPECT_EQ(0.0f, plain.height);

  vantor::Plane p;
  p.first = Vector(1, 2, 3);
  p.second = Vector(0, 2, 0);
  p.length = 4;
  // The normal (0, 2, 0) has length 2, so both the normal and length are divided by 2 and 4
  // becomes 2. The point in first is left as it was.
  vantor::PlaneNormalize(p);
  EXPECT_EQ(0.0f, p.second.x); EXPECT_EQ(1.0f, p.second.y); EXPECT_EQ(0.0f, p.second.z);
  EXPECT_EQ(2.0f, p.length);
  EXPECT_EQ(1.0f, p.first.x); EXPECT_EQ(2.0f, p.first.y); EXPECT_EQ(3.0f, p.first.z);

  vantor::VectorPair zero(Vector(1, 1, 1), Vector(0, 0, 0));
  // The constructor derives length from first, so a distinct value is set here. With a zero normal
  // it must end as 0 rather than be divided by zero.
  zero.length = 3;
  vantor::PlaneNormalize(zero);
  EXPECT_EQ(0.0f, zero.second.x); EXPECT_EQ(0.0f, zero.second.y); EXPECT_EQ(0.0f, zero.length);
}

namespace {
// Room for four vertices: three floats each for position and normal, two for the texture
// coordinates.
struct TangentMesh {
  float positions[12], uvs[8], normals[12];
};
// A right triangle in the z = 0 plane with u growing along x and v along y. The fourth vertex lies
// apart and is there to stay unused. Normals are zero until a test fills them in.
const TangentMesh kTriangle = {{0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5}, {0, 0, 1, 0, 0, 1, 0, 0}, {}};
}  // namespace

TEST(TangentFrames, OneTriangleInAnyIndexOrderAndEitherNormal) {
  struct Case { unsigned short i0, i1, i2; float nz; };
  // Rotating or reversing the indices changes the position edges and the texture edges together,
  // so the tangent directions stay the same. Flipping the normal must not change them either.
  const Case kCases[] = {{0, 1, 2, 1}, {1, 2, 0, 1}, {0, 2, 1, 1}, {0, 1, 2, -1}, {1, 2, 0, -1}, {0, 2, 1, -1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.i0 << c.i1 << c.i2 << " normal z " << c.nz);
    TangentMesh mesh = kTriangle;
    for (int v = 0; v < 4; ++v) mesh.normals[3 * v + 2] = c.nz;
    const unsigned short indices[3] = {c.i0, c.i1, c.i2};
    float tangents[12], binormals[12];
    // The outputs start with nines because the function sums over triangles: unless it cleared
    // them first, the old values would leak into the result.
    std::fill(tangents, tangents + 12, 9.0f);
    std::fill(binormals, binormals + 12, 9.0f);
    vantor::ComputeTangentFrames(mesh.positions, mesh.uvs, mesh.normals, indices, 4, 3, tangents, binormals);
    for (int v = 0; v < 3; ++v) {
      SCOPED_TRACE(v);
      EXPECT_EQ(1.0f, tangents[3 * v]); EXPECT_EQ(0.0f, tangents[3 * v + 1]); EXPECT_EQ(0.0f, tangents[3 * v + 2]);
      EXPECT_EQ(0.0f, binormals[3 * v]); EXPECT_EQ(-1.0f, binormals[3 * v + 1]); EXPECT_EQ(0.0f, binormals[3 * v + 2]);
    }
    // The fourth vertex is in no triangle.
    for (int k = 9; k < 12; ++k) { EXPECT_EQ(0.0f, tangents[k]); EXPECT_EQ(0.0f, binormals[k]); }
  }
}

TEST(TangentFrames, SumsOverTrianglesAndOrthogonalisesOnlyTheTangent) {
  // A quad of two triangles sharing an edge, the second one's mapping stretched; the normals lean.
  const float positions[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  const float uvs[8] = {0, 0, 2, 0, 2, 1, 0, 1};
  float normals[12];
  // (0.6, 0, 0.8) is already of unit length and leans towards x, so the raw tangent +x is not
  // perpendicular to it.
  for (int v = 0; v < 4; ++v) normals[3 * v] = 0.6f, normals[3 * v + 1] = 0, normals[3 * v + 2] = 0.8f;
  const unsigned short indices[6] = {0, 1, 2, 0, 2, 3};
  float tangents[12], binormals[12];
  vantor::ComputeTangentFrames(positions, uvs, normals, indices, 4, 6, tangents, binormals);
  // Worked through: +x minus 0.6 times the normal is (0.64, 0, -0.48), whose length is 0.8, giving
  // (0.8, 0, -0.6). Vertices 0 and 2 belong to both triangles, yet end with the same unit tangent
  // as the others.
  for (int v = 0; v < 4; ++v) {
    SCOPED_TRACE(v);
    const float* t = tangents + 3 * v;
    const float* b = binormals + 3 * v;
    EXPECT_NEAR(1.0, std::sqrt(double(t[0]) * t[0] + double(t[1]) * t[1] + double(t[2]) * t[2]), 1e-6);
    EXPECT_NEAR(0.0, t[0] * 0.6 + t[2] * 0.8, 1e-6);  // orthogonal to the normal
    // Every triangle's tangent is +x (u grows along x) and binormal -y; the binormal keeps it.
    EXPECT_NEAR(0.8, t[0], 1e-6); EXPECT_NEAR(0.0, t[1], 1e-6); EXPECT_NEAR(-0.6, t[2], 1e-6);
    EXPECT_EQ(0.0f, b[0]); EXPECT_EQ(-1.0f, b[1]); EXPECT_EQ(0.0f, b[2]);
  }

  // Equal texture coordinates give zero edges in u and v: the triangle adds nothing.
  const float flat[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  // An index count of 3 uses the first triangle alone. The arrays still hold the previous frames,
  // so the zeros checked next also prove that old results are cleared.
  vantor::ComputeTangentFrames(positions, flat, normals, indices, 4, 3, tangents, binormals);
  for (int k = 0; k < 12; ++k) { EXPECT_EQ(0.0f, tangents[k]); EXPECT_EQ(0.0f, binormals[k]); }
}

TEST(TangentFrames, RefusesBrokenIndexListsBeforeWriting) {
  TangentMesh mesh = kTriangle;
  // With four vertices, 4 is the smallest index out of range. The two before it are valid, so the
  // whole list has to be examined before any output is touched.
  const unsigned short kOutOfRange[3] = {0, 1, 4};
  // Each index is in range here, but four indices do not make whole triangles, so the count alone
  // must cause the throw.
  const unsigned short kPartial[4] = {0, 1, 2, 3};
  float tangents[12], binormals[12];
  std::fill(tangents, tangents + 12, 9.0f);
  std::fill(binormals, binormals + 12, 9.0f);
  EXPECT_THROW(vantor::ComputeTangentFrames(mesh.positions, mesh.uvs, mesh.normals, kOutOfRange, 4, 3, tangents,
                                            binormals),
               Morvek::Data::Exceptions::CMVException);
  EXPECT_THROW(
      vantor::ComputeTangentFrames(mesh.positions, mesh.uvs, mesh.normals, kPartial, 4, 4, tangents, binormals),
      Morvek::Data::Exceptions::CMVException);
  // Both failed calls were given the same arrays. The nines must have survived, which means that
  // the checks come before the clearing of the outputs.
  for (int k = 0; k < 12; ++k) { EXPECT_EQ(9.0f, tangents[k]); EXPECT_EQ(9.0f, binormals[k]); }
  // No triangles: every vertex ends with zeros.
  vantor::ComputeTangentFrames(mesh.positions, mesh.uvs, mesh.normals, kPartial, 4, 0, tangents, binormals);
  for (int k = 0; k < 12; ++k) { EXPECT_EQ(0.0f, tangents[k]); EXPECT_EQ(0.0f, binormals[k]); }
}
