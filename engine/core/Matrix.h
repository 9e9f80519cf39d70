// The engine's matrix, quaternion and plane maths (namespace vantor), single precision, no state.
// Conventions: a point is a row vector transformed as p x M; the translation lies in row 3
// (m[3][0], m[3][1], m[3][2]); products compose left to right (world x view x projection);
// coordinates are left-handed. Element m[R][C] (also _RC one-based) is row R, column C.
// - Matrix is a D3DXMATRIX (so a D3DMATRIX): every operation takes D3DMATRIX, so engine,
//   D3DX and Direct3D matrices all pass. Out arguments are references to existing objects.
// - Quaternions are D3DXQUATERNION (x, y, z, w); rotations expect unit quaternions.
// - Partial writes are part of the contract: MatrixPerspectiveFov writes six elements,
//   MatrixLookAt thirteen; callers start from the identity (IdentityMatrix).
// - Sines, cosines, tangents and square roots go through the double-precision wrappers of
//   VectorMath.h; every normalisation is Vector::Normalize (a zero vector stays zero).
// - Nothing reports an error except ComputeTangentFrames, which refuses an index list that is
//   not whole triangles or names a vertex beyond the count (CMVException, outputs untouched).
//   Degenerate projections (aspect 0, near == far, left == right) divide as stated and give
//   infinite or undefined elements.
// Threads: IdentityMatrix is written only before main runs; everything else is pure.
#pragma once

#include <d3dx9math.h>

#include "engine/core/Vector.h"
#include "engine/core/VectorMath.h"

namespace vantor {

class Matrix : public D3DXMATRIX {
 public:
  Matrix() = default;
  Matrix(const D3DMATRIX& other) : D3DXMATRIX(other) {}
  constexpr Matrix(float f00, float f01, float f02, float f03, float f10, float f11, float f12, float f13,
                   float f20, float f21, float f22, float f23, float f30, float f31, float f32, float f33)
      : D3DXMATRIX(f00, f01, f02, f03, f10, f11, f12, f13, f20, f21, f22, f23, f30, f31, f32, f33) {}
};

// The engine's identity, passed wherever a world or view matrix is to be the identity.
extern Matrix IdentityMatrix;
// Stores the 16 values, row by row, into IdentityMatrix and returns it.
Matrix& InitIdentityMatrix(float f00, float f01, float f02, float f03, float f10, float f11, float f12, float f13,
                           float f20, float f21, float f22, float f23, float f30, float f31, float f32, float f33);

// Quaternions.
// Normalises the caller's axis in place, then out := (axis sin(angle/2), cos(angle/2)).
void QuaternionFromAxisAngle(Vector& axis, float fAngle, D3DXQUATERNION& out);
// out := a (x) b, the Hamilton product; out may be a or b.
void QuaternionMultiply(const D3DXQUATERNION& a, const D3DXQUATERNION& b, D3DXQUATERNION& out);
// angle := 2 acos(w) (w taken within [-1, 1]); axis := (x, y, z) / sin(angle/2) normalised,
// or (1, 0, 0) when that sine is 0.
void QuaternionToAxisAngle(const D3DXQUATERNION& q, Vector& axis, float& fAngle);
// The rotation matrix of a unit quaternion; all 16 elements.
void QuaternionToMatrix(const D3DXQUATERNION& q, D3DMATRIX& out);

// Matrices.
// out := a x b; out may be a or b.
void MatrixMultiply(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& out);
void MatrixTranspose(D3DMATRIX& m);
// p x m with the rotation part and the translation; column 3 ignored, no division by w.
Vector MatrixTransformPoint(const D3DMATRIX& m, const Vector& p);
// Left-handed perspective: writes m00, m11, m22, m23, m32, m33 only.
void MatrixPerspectiveFov(D3DMATRIX& m, float fFovY, float fAspect, float fNear, float fFar);
// Left-handed view matrix: writes all but m03, m13, m23.
void MatrixLookAt(const Vector& eye, const Vector& target, const Vector& up, D3DMATRIX& out);
// RotationX(-b) x RotationY(-a) x RotationZ(-c): a turns about y, b about x, c about z, each
// the opposite way to the Direct3D rotation of that axis. All 16 elements; returns out.
D3DMATRIX& MatrixRotationEuler(D3DMATRIX& out, float a, float b, float c);
// out := QuaternionToMatrix(q) x diag(scale, 1) with row 3 := (position, 1).
void MatrixFromPositionRotation(const D3DXQUATERNION& q, D3DMATRIX& out, const Vector& position, const Vector& scale);
// Left-handed orthographic projection of the box; all 16 elements; returns out.
D3DMATRIX& MatrixOrthoOffCenter(D3DMATRIX& out, float l, float r, float b, float t, float n, float f);

// A plane in point and normal form: first is a point of the plane, second its normal, length
// the distance term. Also used as a plain pair of vectors.
class VectorPair {
 public:
  // Both vectors (0, 0, 0), length 0.
  VectorPair();
  // Copies both; length := the length of first.
  VectorPair(const Vector& CFirst, const Vector& CSecond);

  Vector first;
  Vector second;
  float length;
};

// A plane that may have been built at a height (the particle systems' emission and ground).
class Plane : public VectorPair {
 public:
  // Point, normal 0, distance 0, height flag 0, height 0.
  Plane();
  // Point (0, h, 0), normal (0, 1, 0), distance 0, height flag 1, height h.
  explicit Plane(float fHeight);

  int heightFlag;
  float height;
};

// normal and distance := both divided by the normal's length (times 1/length; a zero normal
// leaves both zero); the point stays.
void PlaneNormalize(VectorPair& plane);

// Per-vertex tangents and binormals for bump mapping. Inputs: positions and normals (3 floats a
// vertex), texture coordinates (u, v a vertex), uIndexCount 16-bit indices, whole triangles
// of vertices below uVertexCount. Outputs: 3 floats a vertex each, every vertex written; a
// vertex that no triangle uses gets zeros. The tangent is made orthogonal to the normal as
// given; the binormal is not. Bad index lists throw before anything is written.
void ComputeTangentFrames(const float* pPositions, const float* pTexCoords, const float* pNormals,
                          const unsigned short* pIndices, unsigned int uVertexCount, unsigned int uIndexCount,
                          float* pTangents, float* pBinormals);

}  // namespace vantor
