// The small scene of the bundled demo and of the scene-file tests, built in code: a camera
// "Cam" whose eye moves along a position track (4 s), a white point light "Lamp", and two
// textured cubes "CubeA" and "CubeB" (material "Crate", the texture "cube.tga") whose
// transform tracks turn and move them over the scene's 4 seconds. CubeTexture gives the
// texture's bytes (a 16 x 16 checker board as an uncompressed 32-bit TGA).
// Building places mesh instances, so the process Core must have a device (the sub-mesh
// instances put their vertices into its shared streams). Header-only: the tool and the
// tests include it. The caller owns the returned scene.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "engine/core/Material.h"
#include "engine/core/MaterialManager.h"
#include "engine/core/Matrix.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Light.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SubMesh.h"

namespace cubescene {

const char kTexture[] = "cube.tga";
const float kLength = 4.0f;

inline std::string CubeTexture() {
  std::string CBytes(18, '\0');
  CBytes[2] = 2;                       // uncompressed true colour
  CBytes[12] = 16;                     // width
  CBytes[14] = 16;                     // height
  CBytes[16] = 32;                     // bits per pixel
  CBytes[17] = static_cast<char>(0x28);  // 8 alpha bits, top-left origin
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool bLight = ((x / 4) + (y / 4)) % 2 == 0;
      const unsigned char B = bLight ? 0xF0 : 0x96, G = bLight ? 0x70 : 0x34, R = bLight ? 0x9C : 0x48;
      CBytes += static_cast<char>(B);
      CBytes += static_cast<char>(G);
      CBytes += static_cast<char>(R);
      CBytes += static_cast<char>(0xFF);
    }
  return CBytes;
}

// A cube of side 2 around the origin: 4 vertices per face (position, normal, texture
// coordinates), 12 triangles.
inline vantor::SubMesh* MakeCubeSubMesh(vantor::Mesh* pMesh, const char* pszMaterial) {
  vantor::SubMesh* pSubMesh = new vantor::SubMesh(pMesh);
  pSubMesh->m_CName = pszMaterial;
  pSubMesh->m_uiFaceCount = 12;
  pSubMesh->m_uiVertexCount = 24;
  pSubMesh->m_uiFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
  vantor::Geometry* pKey = new vantor::Geometry();
  pKey->m_pPositions = new float[72];
  pKey->m_pNormals = new float[72];
  pKey->m_pTexCoords = new float[48];
  pKey->m_pTangents = new float[72]();
  pKey->m_pBinormals = new float[72]();
  pKey->m_pIndices = new unsigned short[36];
  // Per face the normal axis n and its sign s; the corners run -U-V, -U+V, U+V, U-V with
  // U x V = -normal, which is clockwise seen from outside (the device culls the other way).
  const float kCorners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
  const float kUV[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
  for (int f = 0; f < 6; ++f) {
    const int n = f / 2;
    const float s = (f % 2) ? 1.0f : -1.0f;
    int u = (n + 1) % 3, v = (n + 2) % 3;
    if (s > 0.0f) std::swap(u, v);
    for (int c = 0; c < 4; ++c) {
      const int i = 4 * f + c;
      float* P = &pKey->m_pPositions[3 * i];
      float* N = &pKey->m_pNormals[3 * i];
      P[n] = s;
      P[u] = kCorners[c][0];
      P[v] = kCorners[c][1];
      N[0] = N[1] = N[2] = 0.0f;
      N[n] = s;
      pKey->m_pTexCoords[2 * i] = kUV[c][0];
      pKey->m_pTexCoords[2 * i + 1] = kUV[c][1];
    }
    const unsigned short b = static_cast<unsigned short>(4 * f);
    const unsigned short I[6] = {b, static_cast<unsigned short>(b + 1), static_cast<unsigned short>(b + 2),
                                 b, static_cast<unsigned short>(b + 2), static_cast<unsigned short>(b + 3)};
    std::memcpy(&pKey->m_pIndices[6 * f], I, sizeof(I));
  }
  pSubMesh->AddGeometry(0.0f, pKey);
  pSubMesh->m_uiGeometryCount = 1;
  return pSubMesh;
}

// Rotation about y by the angle, then the translation.
inline vantor::Matrix Place(float fAngle, float x, float y, float z) {
  vantor::Matrix M = vantor::IdentityMatrix;
  M._11 = std::cos(fAngle);
  M._13 = -std::sin(fAngle);
  M._31 = std::sin(fAngle);
  M._33 = std::cos(fAngle);
  M._41 = x;
  M._42 = y;
  M._43 = z;
  return M;
}

inline vantor::Mesh* MakeCube(const char* pszName, float x, float fTurns, float fRise) {
  vantor::Mesh* pMesh = new vantor::Mesh(Morvek::Data::CMVString(pszName));
  pMesh->m_SubMeshes.push_back(MakeCubeSubMesh(pMesh, "Crate"));
  pMesh->m_uiSubMeshCount = 1;
  pMesh->m_uiTotalFaceCount = 12;
  for (int k = 0; k <= 8; ++k) {
    const float t = kLength * static_cast<float>(k) / 8.0f;
    pMesh->m_Track.AddKey(Place(fTurns * 6.2831853f * t / kLength, x, fRise * t / kLength, 0.0f), t);
  }
  return pMesh;
}

inline vantor::Scene* BuildCubeScene(const char* pszName = "cubes.vtr") {
  vantor::Scene* pScene = new vantor::Scene(Morvek::Data::CMVString(pszName));
  pScene->SetLength(kLength);
  pScene->SetAmbientColor(0xFF202020u);

  vantor::Camera* pCamera = new vantor::Camera(Morvek::Data::CMVString("Cam"));
  pCamera->m_uiFixedTarget = 1;
  pCamera->m_PositionTrack.AddKey(vantor::Vector(-2.0f, 3.0f, -9.0f), 0.0f);
  pCamera->m_PositionTrack.AddKey(vantor::Vector(2.0f, 2.0f, -8.0f), kLength);
  pScene->AddCamera(pCamera);

  vantor::Light* pLight = new vantor::Light(Morvek::Data::CMVString("Lamp"));
  pLight->Position.x = -3.0f;
  pLight->Position.y = 4.0f;
  pLight->Position.z = -6.0f;
  pLight->Diffuse.r = pLight->Diffuse.g = pLight->Diffuse.b = pLight->Diffuse.a = 1.0f;
  pScene->AddLight(pLight);

  vantor::MaterialManager* pMaterials = new vantor::MaterialManager();
  vantor::Material* pCrate = new vantor::Material(Morvek::Data::CMVString("Crate"));
  pCrate->SetDiffuse(vantor::Color(1.0f, 1.0f, 1.0f, 1.0f));
  pCrate->SetAmbient(vantor::Color(0.3f, 0.3f, 0.3f, 1.0f));
  // Scene lights carry no ambient part, so the faces turned from the lamp would be black on the
  // black around the cubes (a cube then reads as an open box): the crate glows a little itself.
  pCrate->SetEmissive(vantor::Color(0.3f, 0.3f, 0.3f, 1.0f));
  vantor::ShaderStage* pStage = new vantor::ShaderStage();
  pStage->SetTexture(0, Morvek::Data::CMVString(kTexture));
  pCrate->SetStage(1, pStage);
  pMaterials->Register(pCrate, false);
  pScene->SetMaterialManager(pMaterials);

  pScene->AddMesh(MakeCube("CubeA", -1.6f, 1.0f, 0.0f));
  pScene->AddMesh(MakeCube("CubeB", 1.6f, -0.5f, 1.0f));
  return pScene;
}

}  // namespace cubescene
