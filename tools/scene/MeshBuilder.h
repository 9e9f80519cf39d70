// Geometry for the scenes the scene tool and the tests build in code: a triangle list of
// positions, normals and texture coordinates that becomes a static sub-mesh (one key at 0.0)
// with 16-bit indices. Each Add... call appends a closed or open shape whose triangles face
// outwards: the device culls counter-clockwise triangles, so a triangle is stored so that
// cross(B - A, C - A) points along its outward normal, which is clockwise seen from outside.
// The shapes share no vertex with each other; within a shape, a vertex shared by faces that
// meet at an angle is repeated per face (flat normals), and a smooth shape shares its vertices.
// Header-only: the tool and the tests include it. MakeSubMesh hands the caller a sub-mesh the
// mesh then owns; more than 65536 vertices (the index type's limit) or a list that is no
// whole number of triangles throws CMVException.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/scene/Mesh.h"
#include "engine/scene/SubMesh.h"
#include "framework/common/MVException.h"

namespace meshbuilder {

const float kPi = 3.14159265358979f;

struct V3 {
  float x, y, z;
  V3 operator+(const V3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  V3 operator*(float f) const { return {x * f, y * f, z * f}; }
};

inline V3 Cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

inline V3 Normalized(const V3& a) {
  const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  return l > 0.0f ? a * (1.0f / l) : a;
}

struct Vertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};

struct MeshData {
  std::vector<Vertex> m_Vertices;
  std::vector<uint16_t> m_Indices;

  uint16_t Add(const Vertex& V) {
    m_Vertices.push_back(V);
    return static_cast<uint16_t>(m_Vertices.size() - 1);
  }

  // One triangle, turned so that it faces along (nx, ny, nz).
  void Triangle(uint16_t a, uint16_t b, uint16_t c, float nx, float ny, float nz) {
    const Vertex &A = m_Vertices[a], &B = m_Vertices[b], &C = m_Vertices[c];
    const float ux = B.x - A.x, uy = B.y - A.y, uz = B.z - A.z;
    const float vx = C.x - A.x, vy = C.y - A.y, vz = C.z - A.z;
    const float cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    if (cx * nx + cy * ny + cz * nz < 0.0f) std::swap(b, c);
    m_Indices.push_back(a);
    m_Indices.push_back(b);
    m_Indices.push_back(c);
  }

  // A triangle that faces along the mean of its vertices' normals (smooth shapes).
  void SmoothTriangle(uint16_t a, uint16_t b, uint16_t c) {
    const Vertex &A = m_Vertices[a], &B = m_Vertices[b], &C = m_Vertices[c];
    Triangle(a, b, c, A.nx + B.nx + C.nx, A.ny + B.ny + C.ny, A.nz + B.nz + C.nz);
  }

  // A flat rectangle: the corner O and the edge vectors E1, E2 (normal E1 x E2, or its
  // opposite with bFlip), cut into n1 x n2 cells; the texture repeats uRepeat x vRepeat times.
  void AddGrid(const V3& O, const V3& E1, const V3& E2, int n1, int n2, float uRepeat = 1.0f, float vRepeat = 1.0f,
               bool bFlip = false) {
    V3 N = Normalized(Cross(E1, E2));
    if (bFlip) N = N * -1.0f;
    const uint16_t uFirst = static_cast<uint16_t>(m_Vertices.size());
    for (int j = 0; j <= n2; ++j)
      for (int i = 0; i <= n1; ++i) {
        const float s = static_cast<float>(i) / static_cast<float>(n1), t = static_cast<float>(j) / static_cast<float>(n2);
        Add({O.x + E1.x * s + E2.x * t, O.y + E1.y * s + E2.y * t, O.z + E1.z * s + E2.z * t, N.x, N.y, N.z,
             s * uRepeat, t * vRepeat});
      }
    for (int j = 0; j < n2; ++j)
      for (int i = 0; i < n1; ++i) {
        const uint16_t a = static_cast<uint16_t>(uFirst + j * (n1 + 1) + i), b = static_cast<uint16_t>(a + 1),
                       c = static_cast<uint16_t>(a + n1 + 1), d = static_cast<uint16_t>(c + 1);
        Triangle(a, b, d, N.x, N.y, N.z);
        Triangle(a, d, c, N.x, N.y, N.z);
      }
  }

  // A box around the centre with the half sizes, one texture repeat per face.
  void AddBox(const V3& C, float hx, float hy, float hz) {
    const V3 X{2 * hx, 0, 0}, Y{0, 2 * hy, 0}, Z{0, 0, 2 * hz};
    const V3 L{C.x - hx, C.y - hy, C.z - hz};  // the lowest corner
    AddGrid(L, Z, Y, 1, 1);      // -x: Z x Y = -X
    AddGrid(L + X, Y, Z, 1, 1);  // +x: Y x Z = +X
    AddGrid(L, X, Z, 1, 1);      // -y: X x Z = -Y
    AddGrid(L + Y, Z, X, 1, 1);  // +y: Z x X = +Y
    AddGrid(L, Y, X, 1, 1);      // -z: Y x X = -Z
    AddGrid(L + Z, X, Y, 1, 1);  // +z: X x Y = +Z
  }

  // A sphere of radius r around C with iSlices x iStacks cells, smooth. The seam's vertices
  // are repeated with the same positions (copied, not recomputed) so that edges match exactly.
  void AddSphere(const V3& C, float r, int iSlices, int iStacks) {
    const uint16_t uFirst = static_cast<uint16_t>(m_Vertices.size());
    for (int j = 0; j <= iStacks; ++j) {
      const float fLat = kPi * static_cast<float>(j) / static_cast<float>(iStacks);
      for (int i = 0; i <= iSlices; ++i) {
        if (i == iSlices) {
          Vertex V = m_Vertices[uFirst + j * (iSlices + 1)];
          V.u = 1.0f;
          Add(V);
          continue;
        }
        const float fLon = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(iSlices);
        const float nx = std::sin(fLat) * std::cos(fLon), ny = std::cos(fLat), nz = std::sin(fLat) * std::sin(fLon);
        Add({C.x + r * nx, C.y + r * ny, C.z + r * nz, nx, ny, nz, static_cast<float>(i) / static_cast<float>(iSlices),
             static_cast<float>(j) / static_cast<float>(iStacks)});
      }
    }
    for (int j = 0; j < iStacks; ++j)
      for (int i = 0; i < iSlices; ++i) {
        const uint16_t a = static_cast<uint16_t>(uFirst + j * (iSlices + 1) + i), b = static_cast<uint16_t>(a + 1),
                       c = static_cast<uint16_t>(a + iSlices + 1), d = static_cast<uint16_t>(c + 1);
        if (j > 0) SmoothTriangle(a, b, d);
        if (j < iStacks - 1) SmoothTriangle(a, d, c);
      }
  }

  // A torus around the y axis through C: ring radius R, tube radius r, smooth.
  void AddTorus(const V3& C, float R, float r, int iRing, int iTube) {
    const uint16_t uFirst = static_cast<uint16_t>(m_Vertices.size());
    for (int j = 0; j <= iTube; ++j)
      for (int i = 0; i <= iRing; ++i) {
        if (i == iRing || j == iTube) {
          Vertex V = m_Vertices[uFirst + (j % iTube) * (iRing + 1) + (i % iRing)];
          V.u = static_cast<float>(i) / static_cast<float>(iRing);
          V.v = static_cast<float>(j) / static_cast<float>(iTube);
          Add(V);
          continue;
        }
        const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(iRing);
        const float b = 2.0f * kPi * static_cast<float>(j) / static_cast<float>(iTube);
        const float nx = std::cos(b) * std::cos(a), ny = std::sin(b), nz = std::cos(b) * std::sin(a);
        Add({C.x + (R + r * std::cos(b)) * std::cos(a), C.y + r * ny, C.z + (R + r * std::cos(b)) * std::sin(a), nx, ny,
             nz, static_cast<float>(i) / static_cast<float>(iRing), static_cast<float>(j) / static_cast<float>(iTube)});
      }
    for (int j = 0; j < iTube; ++j)
      for (int i = 0; i < iRing; ++i) {
        const uint16_t a = static_cast<uint16_t>(uFirst + j * (iRing + 1) + i), b = static_cast<uint16_t>(a + 1),
                       c = static_cast<uint16_t>(a + iRing + 1), d = static_cast<uint16_t>(c + 1);
        SmoothTriangle(a, b, d);
        SmoothTriangle(a, d, c);
      }
  }
};

// The data as a static sub-mesh of the mesh with the material's name (XYZ | NORMAL | TEX1).
inline vantor::SubMesh* MakeSubMesh(vantor::Mesh* pMesh, const char* pszMaterial, const MeshData& CData) {
  const size_t V = CData.m_Vertices.size(), I = CData.m_Indices.size();
  if (V == 0 || V > 65536 || I == 0 || I % 3 != 0)
    throw Morvek::Data::Exceptions::CMVException("[meshbuilder]: not a mesh of 16-bit indexed triangles.");
  vantor::SubMesh* pSubMesh = new vantor::SubMesh(pMesh);
  pSubMesh->m_CName = pszMaterial;
  pSubMesh->m_uiFaceCount = static_cast<unsigned int>(I / 3);
  pSubMesh->m_uiVertexCount = static_cast<unsigned int>(V);
  pSubMesh->m_uiFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
  vantor::Geometry* pKey = new vantor::Geometry();
  pKey->m_pPositions = new float[3 * V];
  pKey->m_pNormals = new float[3 * V];
  pKey->m_pTexCoords = new float[2 * V];
  pKey->m_pTangents = new float[3 * V]();
  pKey->m_pBinormals = new float[3 * V]();
  pKey->m_pIndices = new unsigned short[I];
  for (size_t k = 0; k < V; ++k) {
    const Vertex& Q = CData.m_Vertices[k];
    pKey->m_pPositions[3 * k] = Q.x;
    pKey->m_pPositions[3 * k + 1] = Q.y;
    pKey->m_pPositions[3 * k + 2] = Q.z;
    pKey->m_pNormals[3 * k] = Q.nx;
    pKey->m_pNormals[3 * k + 1] = Q.ny;
    pKey->m_pNormals[3 * k + 2] = Q.nz;
    pKey->m_pTexCoords[2 * k] = Q.u;
    pKey->m_pTexCoords[2 * k + 1] = Q.v;
  }
  for (size_t k = 0; k < I; ++k) pKey->m_pIndices[k] = CData.m_Indices[k];
  pSubMesh->AddGeometry(0.0f, pKey);
  pSubMesh->m_uiGeometryCount = 1;
  return pSubMesh;
}

// A mesh of one sub-mesh; its track is left for the caller to fill.
inline vantor::Mesh* MakeMesh(const char* pszName, const char* pszMaterial, const MeshData& CData) {
  vantor::Mesh* pMesh = new vantor::Mesh(Morvek::Data::CMVString(pszName));
  pMesh->m_SubMeshes.push_back(MakeSubMesh(pMesh, pszMaterial, CData));
  pMesh->m_uiSubMeshCount = 1;
  pMesh->m_uiTotalFaceCount = static_cast<unsigned int>(CData.m_Indices.size() / 3);
  return pMesh;
}

}  // namespace meshbuilder
