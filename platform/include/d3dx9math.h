// D3DX 9 maths: the value structs the engine stores and passes to effects and devices, and the
// matrix inverse. Declarations only; platform/d3dx9/Math.cpp implements the functions.
// - D3DXVECTOR2/3/4 and D3DXQUATERNION are plain structs of floats (x, y, z, w in this order),
//   aggregates without constructors, so `D3DXVECTOR3{1, 2, 3}` and zeroing by `{}` work.
// - D3DXMATRIX is a D3DMATRIX (row vectors: p x M, translation in _41.._43) with constructors
//   and element access; it converts to and from D3DMATRIX freely.
// - D3DXMatrixInverse: the general 4x4 inverse in single precision. A singular matrix (a
//   determinant that is 0 or not finite) returns NULL and leaves *pOut untouched; the
//   determinant is stored through pDeterminant (when not NULL) in every case. pOut may be pM.
// Threads: the functions keep no state.
#pragma once

#include "d3d9types.h"

struct D3DXVECTOR2 {
  FLOAT x, y;
};

struct D3DXVECTOR3 {
  FLOAT x, y, z;
};

struct D3DXVECTOR4 {
  FLOAT x, y, z, w;
};

struct D3DXQUATERNION {
  FLOAT x, y, z, w;
};

struct D3DXMATRIX : public D3DMATRIX {
  // Elements unset, like D3DMATRIX; `D3DXMATRIX m{}` gives zeros.
  D3DXMATRIX() = default;
  D3DXMATRIX(const D3DMATRIX& other) : D3DMATRIX(other) {}
  constexpr D3DXMATRIX(FLOAT f11, FLOAT f12, FLOAT f13, FLOAT f14, FLOAT f21, FLOAT f22, FLOAT f23, FLOAT f24,
                       FLOAT f31, FLOAT f32, FLOAT f33, FLOAT f34, FLOAT f41, FLOAT f42, FLOAT f43, FLOAT f44)
      : D3DMATRIX{{{f11, f12, f13, f14, f21, f22, f23, f24, f31, f32, f33, f34, f41, f42, f43, f44}}} {}

  FLOAT& operator()(UINT uRow, UINT uColumn) { return m[uRow][uColumn]; }
  FLOAT operator()(UINT uRow, UINT uColumn) const { return m[uRow][uColumn]; }
};

D3DXMATRIX* WINAPI D3DXMatrixInverse(D3DXMATRIX* pOut, FLOAT* pDeterminant, const D3DXMATRIX* pM);
