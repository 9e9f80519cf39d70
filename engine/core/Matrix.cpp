/*
 * Builds and combines rotations, transforms and projections, and derives per-vertex tangent frames
 * from indexed triangles. Quaternions become matrices through QuaternionToMatrix, which
 * MatrixFromPositionRotation extends with scale and translation. Results that may alias an input
 * are gathered in locals first. The tangent code works on raw float arrays in stages: check the
 * indices, clear the outputs, sum over triangles, then orthogonalise and normalise.
 */
#include "engine/core/Matrix.h"

#include <cmath>

#include "framework/common/MVException.h"
#include "framework/common/MVString.h"

namespace vantor {

// Constant-initialised, so that static initialisers elsewhere already see the identity.
Matrix IdentityMatrix(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);

// Overwrites the shared global, so code that reads IdentityMatrix afterwards, such as the inverse
// fallback in RenderQueue, gets these values.
Matrix& InitIdentityMatrix(float f00, float f01, float f02, float f03, float f10, float f11, float f12, float f13,
                           float f20, float f21, float f22, float f23, float f30, float f31, float f32, float f33) {
  IdentityMatrix = Matrix(f00, f01, f02, f03, f10, f11, f12, f13, f20, f21, f22, f23, f30, f31, f32, f33);
  return IdentityMatrix;
}

// ---- Quaternions

void QuaternionFromAxisAngle(Vector& axis, float fAngle, D3DXQUATERNION& out) {
  // A zero axis stays zero and yields (0, 0, 0, cos). For a unit axis and an angle of pi, the half
  // angle has sine 1 and cosine 0, so the result is the axis itself with w near 0.
  axis.Normalize();
  const float fHalf = fAngle * 0.5f;
  const float fSin = MathSin(fHalf);
  const float fCos = MathCos(fHalf);
  out.x = axis.x * fSin;
  out.y = axis.y * fSin;
  out.z = axis.z * fSin;
  out.w = fCos;
}

// The four locals hold the product until the last read of a and b; writing out.x directly would
// spoil the later terms when out is one of the inputs.
void QuaternionMultiply(const D3DXQUATERNION& a, const D3DXQUATERNION& b, D3DXQUATERNION& out) {
  const float fX = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
  const float fY = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x;
  const float fZ = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w;
  const float fW = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
  out.x = fX;
  out.y = fY;
  out.z = fZ;
  out.w = fW;
}

void QuaternionToAxisAngle(const D3DXQUATERNION& q, Vector& axis, float& fAngle) {
  // A product of unit quaternions can carry w a rounding step beyond 1, where acos has no
  // value; the nearest angle is meant.
  float fW = q.w;
  if (fW > 1.0f) fW = 1.0f;
  if (fW < -1.0f) fW = -1.0f;
  fAngle = 2.0f * static_cast<float>(std::acos(static_cast<double>(fW)));
  const float fSin = MathSin(fAngle * 0.5f);
  // With w = 1 the angle is 0 and so is the sine, and the divisions below would have no value. No
  // axis is defined there, so x stands in for it.
  if (fSin == 0.0f) {
    axis.x = 1.0f;
    axis.y = 0.0f;
    axis.z = 0.0f;
    return;
  }
  axis.x = q.x / fSin;
  axis.y = q.y / fSin;
  axis.z = q.z / fSin;
  // Takes out the rounding left by the division, and the error of a q that is not quite of unit
  // length.
  axis.Normalize();
}

// Laid out for row vectors. A quarter turn about z is q = (0, 0, 0.7071, 0.7071): m00 = 1 - 2 *
// 0.5 = 0 and m01 = 2 * 0.5 = 1, so (1, 0, 0) goes to (0, 1, 0).
void QuaternionToMatrix(const D3DXQUATERNION& q, D3DMATRIX& out) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  out.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
  out.m[0][1] = 2.0f * (x * y + z * w);
  out.m[0][2] = 2.0f * (x * z - y * w);
  out.m[0][3] = 0.0f;
  out.m[1][0] = 2.0f * (x * y - z * w);
  out.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
  out.m[1][2] = 2.0f * (y * z + x * w);
  out.m[1][3] = 0.0f;
  out.m[2][0] = 2.0f * (x * z + y * w);
  out.m[2][1] = 2.0f * (y * z - x * w);
  out.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
  out.m[2][3] = 0.0f;
  out.m[3][0] = 0.0f;
  out.m[3][1] = 0.0f;
  out.m[3][2] = 0.0f;
  out.m[3][3] = 1.0f;
}

// ---- Matrices

void MatrixMultiply(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& out) {
  // The full product is formed here before out is touched. RenderQueue relies on this when it
  // multiplies a matrix into itself.
  float afResult[4][4];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      afResult[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    }
  }
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) out.m[r][c] = afResult[r][c];
  }
}

void MatrixTranspose(D3DMATRIX& m) {
  for (int r = 0; r < 4; ++r) {
    // Starting right of the diagonal swaps each pair once; starting at 0 would swap it back again.
    for (int c = r + 1; c < 4; ++c) {
      const float fSwap = m.m[r][c];
      m.m[r][c] = m.m[c][r];
      m.m[c][r] = fSwap;
    }
  }
}

Vector MatrixTransformPoint(const D3DMATRIX& m, const Vector& p) {
  return Vector(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}

void MatrixPerspectiveFov(D3DMATRIX& m, float fFovY, float fAspect, float fNear, float fFar) {
  const float h = 1.0f / MathTan(fFovY * 0.5f);
  m.m[0][0] = h / fAspect;
  m.m[1][1] = h;
  // Depth maps near to 0 and far to 1 after the division by w. For near 1 and far 101, q = 1.01: z
  // = 1 gives 1.01 - 1.01 = 0, and z = 101 gives 101 over w = 101.
  const float q = fFar / (fFar - fNear);
  m.m[2][2] = q;
  m.m[2][3] = 1.0f;
  m.m[3][2] = -fNear * q;
  // A matrix that starts as the identity holds 1 here, which would add 1 to w; w has to equal the
  // view depth.
  m.m[3][3] = 0.0f;
}

void MatrixLookAt(const Vector& eye, const Vector& target, const Vector& up, D3DMATRIX& out) {
  Vector z = target - eye;
  z.Normalize();
  // The order matters: x needs the finished z, and y needs both. y is not normalised because x and
  // z are already perpendicular unit vectors. An up vector parallel to the view direction makes
  // this cross product vanish, leaving x and y without a direction.
  Vector x = Vector::Cross(up, z);
  x.Normalize();
  const Vector y = Vector::Cross(z, x);
  out.m[0][0] = x.x;
  out.m[0][1] = y.x;
  out.m[0][2] = z.x;
  out.m[1][0] = x.y;
  out.m[1][1] = y.y;
  out.m[1][2] = z.y;
  out.m[2][0] = x.z;
  out.m[2][1] = y.z;
  out.m[2][2] = z.z;
  // The eye projected on each axis, negated, so that the eye itself lands on the origin of view
  // space.
  out.m[3][0] = -(x.x * eye.x + x.y * eye.y + x.z * eye.z);
  out.m[3][1] = -(y.x * eye.x + y.y * eye.y + y.z * eye.z);
  out.m[3][2] = -(z.x * eye.x + z.y * eye.y + z.z * eye.z);
  out.m[3][3] = 1.0f;
}

// The product of the three rotations written out, so no intermediate matrices are formed. With a =
// b = 0 and c a quarter turn, row 0 is (0, -1, 0): the x axis goes to negative y.
D3DMATRIX& MatrixRotationEuler(D3DMATRIX& out, float a, float b, float c) {
  const float ca = MathCos(a), sa = MathSin(a);
  const float cb = MathCos(b), sb = MathSin(b);
  const float cc = MathCos(c), sc = MathSin(c);
  out.m[0][0] = ca * cc;
  out.m[0][1] = -ca * sc;
  out.m[0][2] = sa;
  out.m[0][3] = 0.0f;
  out.m[1][0] = cb * sc + sb * sa * cc;
  out.m[1][1] = cb * cc - sb * sa * sc;
  out.m[1][2] = -sb * ca;
  out.m[1][3] = 0.0f;
  out.m[2][0] = sb * sc - cb * sa * cc;
  out.m[2][1] = sb * cc + cb * sa * sc;
  out.m[2][2] = cb * ca;
  out.m[2][3] = 0.0f;
  out.m[3][0] = 0.0f;
  out.m[3][1] = 0.0f;
  out.m[3][2] = 0.0f;
  out.m[3][3] = 1.0f;
  return out;
}

void MatrixFromPositionRotation(const D3DXQUATERNION& q, D3DMATRIX& out, const Vector& position, const Vector& scale) {
  QuaternionToMatrix(q, out);
  const float afScale[3] = {scale.x, scale.y, scale.z};
  for (int r = 0; r < 3; ++r) {
    // Scaling by column stretches along the axes reached after the rotation. With a quarter turn
    // about z and scale (2, 1, 1), (1, 0, 0) turns to (0, 1, 0) and keeps its length. The
    // translation is written afterwards and so is not scaled.
    for (int c = 0; c < 3; ++c) out.m[r][c] = out.m[r][c] * afScale[c];
  }
  out.m[3][0] = position.x;
  out.m[3][1] = position.y;
  out.m[3][2] = position.z;
}

D3DMATRIX& MatrixOrthoOffCenter(D3DMATRIX& out, float l, float r, float b, float t, float n, float f) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) out.m[i][j] = 0.0f;
  }
  out.m[0][0] = 2.0f / (r - l);
  out.m[1][1] = 2.0f / (t - b);
  out.m[2][2] = 1.0f / (f - n);
  // Shifts the box centre to 0. For l = 0 and r = 800 the factor is 0.0025 and this term -1, so x
  // = 0 gives -1 and x = 800 gives 1. Depth runs from 0 at n to 1 at f.
  out.m[3][0] = (l + r) / (l - r);
  out.m[3][1] = (t + b) / (b - t);
  out.m[3][2] = n / (n - f);
  out.m[3][3] = 1.0f;
  return out;
}

// ---- Planes

VectorPair::VectorPair() : first(0.0f, 0.0f, 0.0f), second(0.0f, 0.0f, 0.0f), length(0.0f) {}

VectorPair::VectorPair(const Vector& CFirst, const Vector& CSecond)
    : first(CFirst), second(CSecond),
      length(MathSqrt(CFirst.x * CFirst.x + CFirst.y * CFirst.y + CFirst.z * CFirst.z)) {}

Plane::Plane() : heightFlag(0), height(0.0f) {}

Plane::Plane(float fHeight) : heightFlag(1), height(fHeight) {
  first.x = 0.0f;
  first.y = fHeight;
  first.z = 0.0f;
  second.x = 0.0f;
  second.y = 1.0f;
  second.z = 0.0f;
}

void PlaneNormalize(VectorPair& plane) {
  Vector& n = plane.second;
  const float fLength = MathSqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  const float fScale = fLength != 0.0f ? 1.0f / fLength : 0.0f;
  n.x = n.x * fScale;
  n.y = n.y * fScale;
  n.z = n.z * fScale;
  // The distance term is scaled with the normal so that the two keep describing the same plane.
  plane.length = plane.length * fScale;
}

// ---- Tangent frames

namespace {

struct _sV3 {
  float x, y, z;
};

_sV3 Load3(const float* pArray, unsigned int uIndex) {
  const float* p = pArray + 3 * static_cast<size_t>(uIndex);
  return _sV3{p[0], p[1], p[2]};
}

_sV3 Sub(const _sV3& a, const _sV3& b) { return _sV3{a.x - b.x, a.y - b.y, a.z - b.z}; }

_sV3 Cross(const _sV3& a, const _sV3& b) {
  return _sV3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const _sV3& a, const _sV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

_sV3 Normalized(_sV3 v) {
  NormalizeComponents(v.x, v.y, v.z);
  return v;
}

// a s - b t, the edge combinations of the tangent and binormal.
_sV3 Combine(const _sV3& a, float s, const _sV3& b, float t) {
  return _sV3{a.x * s - b.x * t, a.y * s - b.y * t, a.z * s - b.z * t};
}

// Adds to what is there, so the caller must clear the array before the first triangle.
void Add3(float* pArray, unsigned int uIndex, const _sV3& v) {
  float* p = pArray + 3 * static_cast<size_t>(uIndex);
  p[0] = p[0] + v.x;
  p[1] = p[1] + v.y;
  p[2] = p[2] + v.z;
}

}  // namespace

// Each triangle adds a normalised tangent and binormal to its three corners, so a large triangle
// weighs no more than a small one. The output arrays hold the running sums until the last loop
// turns them into the final vectors in place.
void ComputeTangentFrames(const float* pPositions, const float* pTexCoords, const float* pNormals,
                          const unsigned short* pIndices, unsigned int uVertexCount, unsigned int uIndexCount,
                          float* pTangents, float* pBinormals) {
  // Indices come from scene files: refuse what would read or write beyond the arrays before
  // anything is written.
  if (uIndexCount % 3 != 0) {
    throw Morvek::Data::Exceptions::CMVException(
        Morvek::Data::MVFormat("[vantor]: Tangent frames need whole triangles, got %d indices.", uIndexCount));
  }
  for (unsigned int i = 0; i < uIndexCount; ++i) {
    if (pIndices[i] >= uVertexCount) {
      throw Morvek::Data::Exceptions::CMVException(Morvek::Data::MVFormat(
          "[vantor]: Tangent frames: index %d names vertex %d of %d.", i, pIndices[i], uVertexCount));
    }
  }

  for (size_t i = 0; i < 3 * static_cast<size_t>(uVertexCount); ++i) {
    pTangents[i] = 0.0f;
    pBinormals[i] = 0.0f;
  }

  for (unsigned int k = 0; k + 2 < uIndexCount; k += 3) {
    const unsigned int i0 = pIndices[k], i1 = pIndices[k + 1], i2 = pIndices[k + 2];
    // The second vertex is the reference of both edges.
    const _sV3 p1 = Load3(pPositions, i1);
    const _sV3 e1 = Sub(Load3(pPositions, i0), p1);
    const _sV3 e2 = Sub(Load3(pPositions, i2), p1);
    const float u1 = pTexCoords[2 * static_cast<size_t>(i1)], v1 = pTexCoords[2 * static_cast<size_t>(i1) + 1];
    const float du1 = pTexCoords[2 * static_cast<size_t>(i0)] - u1;
    const float dv1 = pTexCoords[2 * static_cast<size_t>(i0) + 1] - v1;
    const float du2 = pTexCoords[2 * static_cast<size_t>(i2)] - u1;
    const float dv2 = pTexCoords[2 * static_cast<size_t>(i2) + 1] - v1;

    const _sV3 f = Normalized(Cross(e2, e1));
    // With e1 = (1, 0, 0), e2 = (0, 1, 0), du1 = dv2 = 1 and du2 = dv1 = 0, t is (1, 0, 0) and b
    // is (0, -1, 0): the tangent follows rising u, the binormal falling v.
    _sV3 t = Normalized(Combine(e1, dv2, e2, dv1));
    _sV3 b = Normalized(Combine(e1, du2, e2, du1));
    // A mirrored mapping turns the frame; keep it on the face's side.
    if (Dot(Normalized(Cross(t, b)), f) < 0.0f) {
      // Both combinations carry the sign of du1 * dv2 - dv1 * du2. Negating the two together when
      // it is negative makes the tangent follow rising u again and the binormal falling v.
      t = _sV3{-t.x, -t.y, -t.z};
      b = _sV3{-b.x, -b.y, -b.z};
    }
    for (unsigned int uVertex : {i0, i1, i2}) {
      Add3(pTangents, uVertex, t);
      Add3(pBinormals, uVertex, b);
    }
  }

  for (unsigned int i = 0; i < uVertexCount; ++i) {
    const _sV3 n = Load3(pNormals, i);
    const _sV3 tSum = Load3(pTangents, i);
    const float d = Dot(n, tSum);
    // Subtracts the part of the sum that lies along n. This leaves a perpendicular vector when n
    // has unit length, since the normals are not normalised here.
    const _sV3 t = Normalized(_sV3{tSum.x - n.x * d, tSum.y - n.y * d, tSum.z - n.z * d});
    const _sV3 b = Normalized(Load3(pBinormals, i));
    float* pT = pTangents + 3 * static_cast<size_t>(i);
    float* pB = pBinormals + 3 * static_cast<size_t>(i);
    pT[0] = t.x;
    pT[1] = t.y;
    pT[2] = t.z;
    pB[0] = b.x;
    pB[1] = b.y;
    pB[2] = b.z;
  }
}

}  // namespace vantor
