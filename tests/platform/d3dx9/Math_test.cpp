// D3DX maths: the value structs and the matrix inverse (products with the input against the
// identity, exact cases, the singular case, aliasing, the determinant).
#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

// Checks the matrix inverse by multiplying it back with its input on both sides, and by exact
// comparison where every value is a power of two or a small integer. Products are summed in double
// and narrowed once, so the rounding measured is mostly that of the inverse itself. Singular input
// must give a null return and leave the output alone. The layout test comes first because the
// others index the matrices as sixteen floats in row order.
D3DXMATRIX Product(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  D3DXMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double d = 0;
      for (int k = 0; k < 4; ++k) d += double(a.m[i][k]) * b.m[k][j];
      r.m[i][j] = static_cast<float>(d);
    }
  return r;
}

D3DXMATRIX Identity() { return D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1); }

}  // namespace

TEST(D3DXMath, StructsArePlainFloatsInOrder) {
  static_assert(sizeof(D3DXVECTOR2) == 8 && sizeof(D3DXVECTOR3) == 12 && sizeof(D3DXVECTOR4) == 16, "");
  static_assert(sizeof(D3DXQUATERNION) == 16 && sizeof(D3DXMATRIX) == 64, "");
  static_assert(std::is_trivially_copyable<D3DXMATRIX>::value, "");
  static_assert(std::is_aggregate<D3DXVECTOR3>::value, "");
  const D3DXVECTOR3 v{1, 2, 3};
  EXPECT_EQ(2.0f, v.y);
  D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  EXPECT_EQ(8.0f, m._24);
  // Call indices count from zero while the named members count from one, so (1, 3) and _24 are the
  // same element.
  EXPECT_EQ(8.0f, m(1, 3));
  EXPECT_EQ(13.0f, m.m[3][0]);
  const D3DMATRIX& base = m;
  const D3DXMATRIX copy(base);
  // Building from the base struct must carry over all 64 bytes, which the byte comparison shows.
  EXPECT_EQ(0, std::memcmp(&copy, &m, sizeof m));
  const D3DXMATRIX zero{};
  EXPECT_EQ(0.0f, zero._11);
  EXPECT_EQ(0.0f, zero._44);
}

TEST(D3DXMatrixInverse, ProductWithTheInputIsTheIdentity) {
  const D3DXMATRIX kCases[] = {
      Identity(),
      // rotation about z by 0.6 with a translation
      D3DXMATRIX(0.825335615f, 0.564642473f, 0, 0, -0.564642473f, 0.825335615f, 0, 0, 0, 0, 1, 0, 3, -4, 5, 1),
      // a general matrix with a projective column
      D3DXMATRIX(2, -1, 0.5f, 0.1f, 0.3f, 4, -2, 0, 1, 1, 3, 0.2f, -7, 2, 9, 1),
      // a perspective projection
      D3DXMATRIX(1.5f, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1.001f, 1, 0, 0, -0.1001f, 0),
  };
  // The projection has 0 in its last diagonal element yet a determinant of about 0.3, so an
  // inverse that divides by that element or assumes an affine last column would fail here.
  for (const D3DXMATRIX& m : kCases) {
    SCOPED_TRACE(&m - kCases);
    D3DXMATRIX inv;
    float fDet = 0;
    ASSERT_EQ(&inv, D3DXMatrixInverse(&inv, &fDet, &m));
    // Both orders are checked, since rounding errors can differ between the left and the right
    // product.
    const D3DXMATRIX left = Product(m, inv), right = Product(inv, m);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        EXPECT_NEAR(i == j ? 1.0 : 0.0, left.m[i][j], 1e-5);
        EXPECT_NEAR(i == j ? 1.0 : 0.0, right.m[i][j], 1e-5);
      }
    EXPECT_NE(0.0f, fDet);
  }
}

TEST(D3DXMatrixInverse, ScaleAndTranslationInvertExactly) {
  const D3DXMATRIX m(2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 6, -8, 16, 1);
  D3DXMATRIX inv;
  float fDet = 0;
  ASSERT_EQ(&inv, D3DXMatrixInverse(&inv, &fDet, &m));
  // The determinant is the product of the diagonal, 2 * 4 * 8.
  EXPECT_EQ(64.0f, fDet);
  // The translation row is the negated input translation times the inverse scale: -6 / 2 = -3, 8 /
  // 4 = 2, -16 / 8 = -2. None of these need rounding, so equality is exact.
  const float kExpected[16] = {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -3, 2, -2, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(kExpected[i], inv.m[i / 4][i % 4]) << i;
  // The determinant is optional, and the output may be the input.
  D3DXMATRIX same = m;
  // With input and output in one matrix, an element written before the last read of the input
  // would spoil the result.
  EXPECT_EQ(&same, D3DXMatrixInverse(&same, nullptr, &same));
  EXPECT_EQ(0, std::memcmp(&same, &inv, sizeof inv));
}

TEST(D3DXMatrixInverse, SingularInputReturnsNullAndLeavesTheOutput) {
  const float fNaN = std::numeric_limits<float>::quiet_NaN();
  const D3DXMATRIX kCases[] = {
      D3DXMATRIX(1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1),  // two proportional rows
      D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1),  // a flattening scale
      D3DXMATRIX{},
      D3DXMATRIX(fNaN, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
  };
  for (const D3DXMATRIX& m : kCases) {
    SCOPED_TRACE(&m - kCases);
    D3DXMATRIX out(7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7);
    const D3DXMATRIX before = out;
    // Starting at 5 shows that the determinant is stored even when the inverse fails.
    float fDet = 5;
    EXPECT_EQ(nullptr, D3DXMatrixInverse(&out, &fDet, &m));
    EXPECT_EQ(0, std::memcmp(&out, &before, sizeof out));
    // A NaN determinant compares unequal to zero, so a plain test against zero would let the last
    // case through.
    EXPECT_TRUE(fDet == 0.0f || std::isnan(fDet));
  }
}
