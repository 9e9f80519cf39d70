// D3DX maths: the matrix inverse.
#include <d3dx9math.h>

#include <cmath>

// Laplace expansion over the 2x2 minors of rows 0-1 and rows 2-3: 12 minors serve the
// determinant and all 16 cofactors, in single precision like the rest of the engine's maths.
D3DXMATRIX* WINAPI D3DXMatrixInverse(D3DXMATRIX* pOut, FLOAT* pDeterminant, const D3DXMATRIX* pM) {
  if (!pOut || !pM) return nullptr;
  const float(&a)[4][4] = pM->m;

  const float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
  const float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
  const float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
  const float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
  const float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
  const float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];

  const float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
  const float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
  const float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
  const float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
  const float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
  const float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];

  const float fDet = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
  if (pDeterminant) *pDeterminant = fDet;
  // The published function refuses singular input by returning NULL; a determinant that
  // overflowed or came from NaN elements is refused the same way rather than spreading NaN.
  if (fDet == 0.0f || !std::isfinite(fDet)) return nullptr;
  const float fInv = 1.0f / fDet;

  float b[4][4];
  b[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * fInv;
  b[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * fInv;
  b[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * fInv;
  b[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * fInv;

  b[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * fInv;
  b[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * fInv;
  b[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * fInv;
  b[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * fInv;

  b[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * fInv;
  b[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * fInv;
  b[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * fInv;
  b[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * fInv;

  b[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * fInv;
  b[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * fInv;
  b[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * fInv;
  b[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * fInv;

  // Written only now, so that pOut may be pM.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) pOut->m[r][c] = b[r][c];
  }
  return pOut;
}
