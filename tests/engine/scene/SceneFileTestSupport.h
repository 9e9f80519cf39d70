// Shared by the scene-file and scene-plugin tests: scenes built in code (cameras, lights,
// meshes of quads, materials), scene files written into memory or onto disk, and a fixture
// with the process Core on the software device, the built-in shaders and a data pack.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "engine/core/Material.h"
#include "engine/core/MaterialManager.h"
#include "engine/core/Matrix.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Light.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneFile.h"
#include "engine/scene/SubMesh.h"
#include "engine/scene/SubMeshInstance.h"
#include "framework/Data/Serialization/MVSerializationContext.h"
#include "framework/io/MVMemoryStreams.h"
#include "framework/io/MVOStream.h"
#include "framework/io/MVStreamDispatcher.h"
#include "engine/core/ShaderManager.h"
#include "engine/core/Texture.h"
#include "engine/core/mvcore.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/core/CoreTestSupport.h"
#include "tests/support/RarStoredWriter.h"
#include "tests/support/ScratchDir.h"

namespace scenetest {

// Collects what is written.
using CStringOStream = Morvek::IO::CMVOStringStream;

// Little-endian pieces for hand-made files.
template <class T>
void Put(std::string& CBytes, const T& value) {
  CBytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
}
inline void PutString(std::string& CBytes, const std::string& CText) {
  Put<unsigned int>(CBytes, static_cast<unsigned int>(CText.size()));
  CBytes += CText;
}

// An input stream over a copy of the bytes.
inline std::unique_ptr<Morvek::IO::CMVIMStream<char>> MemoryIn(const std::string& CBytes) {
  char* pCopy = static_cast<char*>(std::malloc(CBytes.size() ? CBytes.size() : 1));
  if (!CBytes.empty()) std::memcpy(pCopy, CBytes.data(), CBytes.size());
  return std::unique_ptr<Morvek::IO::CMVIMStream<char>>(
      new Morvek::IO::CMVIMStream<char>(pCopy, static_cast<int>(CBytes.size())));
}

// The record of an effect-file material of the pack's "engine_lights.fx" (no parameter values).
inline std::string FXMaterialRecord(const std::string& CName) {
  std::string CBytes;
  PutString(CBytes, CName);
  PutString(CBytes, "engine_lights.fx");
  Put<unsigned short>(CBytes, 0);
  return CBytes;
}

inline vantor::Matrix Translation(float x, float y, float z) {
  vantor::Matrix M = vantor::IdentityMatrix;
  M._41 = x;
  M._42 = y;
  M._43 = z;
  return M;
}

// A plain material with a pass-1 stage (the lit diffuse pass draws it).
inline vantor::Material* MakeMaterial(const char* pszName, bool bAlpha = false) {
  vantor::Material* pMaterial = new vantor::Material(Morvek::Data::CMVString(pszName));
  pMaterial->m_bAlphaBlending = bAlpha;
  pMaterial->SetStage(1, new vantor::ShaderStage());
  if (bAlpha) pMaterial->SetStage(6, new vantor::ShaderStage());
  return pMaterial;
}

// A camera at eye looking at target (fixed target), with one eye key at 0 and, when given,
// a second at t1.
inline vantor::Camera* MakeCamera(const char* pszName, const vantor::Vector& CEye,
                                  const vantor::Vector& CTarget = vantor::Vector(0, 0, 0), float t1 = -1.0f,
                                  const vantor::Vector& CEye1 = vantor::Vector(0, 0, 0)) {
  vantor::Camera* pCamera = new vantor::Camera(Morvek::Data::CMVString(pszName));
  pCamera->m_uiFixedTarget = 1;
  pCamera->m_Target = CTarget;
  pCamera->m_Eye = CEye;
  pCamera->m_PositionTrack.AddKey(CEye, 0.0f);
  if (t1 > 0.0f) pCamera->m_PositionTrack.AddKey(CEye1, t1);
  pCamera->m_fAspect = 4.0f / 3.0f;
  return pCamera;
}

inline vantor::Light* MakeLight(const char* pszName, float x, float y, float z) {
  vantor::Light* pLight = new vantor::Light(Morvek::Data::CMVString(pszName));
  pLight->Position.x = x;
  pLight->Position.y = y;
  pLight->Position.z = z;
  pLight->Diffuse.r = pLight->Diffuse.g = pLight->Diffuse.b = 1.0f;
  pLight->Diffuse.a = 1.0f;
  return pLight;
}

// A square of side 2 in the z = 0 plane facing -z (position, normal, texture coordinates:
// FVF 0x112), 4 vertices and 2 faces; the positions of extra keys move it by (0, dy k, 0).
inline vantor::Geometry* MakeQuadKey(bool bIndices, float fShiftY = 0.0f) {
  vantor::Geometry* pKey = new vantor::Geometry();
  const float P[12] = {-1, -1, 0, -1, 1, 0, 1, 1, 0, 1, -1, 0};
  pKey->m_pPositions = new float[12];
  for (int i = 0; i < 12; ++i) pKey->m_pPositions[i] = P[i] + (i % 3 == 1 ? fShiftY : 0.0f);
  pKey->m_pNormals = new float[12];
  for (int v = 0; v < 4; ++v) {
    pKey->m_pNormals[3 * v] = 0;
    pKey->m_pNormals[3 * v + 1] = 0;
    pKey->m_pNormals[3 * v + 2] = -1;
  }
  const float T[8] = {0, 1, 0, 0, 1, 0, 1, 1};
  pKey->m_pTexCoords = new float[8];
  std::memcpy(pKey->m_pTexCoords, T, sizeof(T));
  pKey->m_pTangents = new float[12]();
  pKey->m_pBinormals = new float[12]();
  if (bIndices) {
    pKey->m_pIndices = new unsigned short[6]{0, 1, 2, 0, 2, 3};
  }
  return pKey;
}

// A sub-mesh of the quad; vertex-animated with keys at 0, 1, 2 s (the quad raised by 1 per
// second) when asked.
inline vantor::SubMesh* MakeQuadSubMesh(vantor::Mesh* pMesh, const char* pszName, bool bAnimated = false) {
  vantor::SubMesh* pSubMesh = new vantor::SubMesh(pMesh);
  pSubMesh->m_CName = pszName;
  pSubMesh->m_uiFaceCount = 2;
  pSubMesh->m_uiVertexCount = 4;
  pSubMesh->m_uiFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
  pSubMesh->m_bVertexAnimated = bAnimated;
  pSubMesh->AddGeometry(0.0f, MakeQuadKey(true));
  if (bAnimated) {
    pSubMesh->AddGeometry(1.0f, MakeQuadKey(false, 1.0f));
    pSubMesh->AddGeometry(2.0f, MakeQuadKey(false, 2.0f));
    pSubMesh->BuildTracks();
  }
  pSubMesh->m_uiGeometryCount = pSubMesh->m_CGeometry.Size();
  return pSubMesh;
}

// A mesh whose sub-meshes carry the given names (each the name of its material), placed by
// a transform track with one key (a translation) or, with t1 > 0, two keys.
inline vantor::Mesh* MakeMesh(const char* pszName, const std::vector<const char*>& CSubMeshes,
                              const vantor::Matrix& CPlace = vantor::IdentityMatrix, bool bAnimated = false,
                              float t1 = -1.0f, const vantor::Matrix& CPlace1 = vantor::IdentityMatrix) {
  vantor::Mesh* pMesh = new vantor::Mesh(Morvek::Data::CMVString(pszName));
  for (const char* pszSub : CSubMeshes) pMesh->m_SubMeshes.push_back(MakeQuadSubMesh(pMesh, pszSub, bAnimated));
  pMesh->m_uiSubMeshCount = pMesh->m_SubMeshes.Size();
  pMesh->m_uiTotalFaceCount = 2 * pMesh->m_uiSubMeshCount;
  pMesh->m_Track.AddKey(CPlace, 0.0f);
  if (t1 > 0.0f) pMesh->m_Track.AddKey(CPlace1, t1);
  return pMesh;
}

// The scene the tests start from: cameras "b" and "A" (in that order), one light, meshes
// "Box" (material "A") and "Pane" (materials "b" and the alpha-blended "Glass"), length 10 s,
// ambient 0xFF102030.
inline vantor::Scene* MakeScene(const char* pszName = "test.vtr") {
  vantor::Scene* pScene = new vantor::Scene(Morvek::Data::CMVString(pszName));
  pScene->SetAmbientColor(0xFF102030u);
  pScene->SetLength(10.0f);
  pScene->AddCamera(MakeCamera("b", vantor::Vector(0, 0, -10)));
  pScene->AddCamera(MakeCamera("A", vantor::Vector(0, 5, -10)));
  pScene->AddLight(MakeLight("Lamp", 0, 0, -5));
  vantor::MaterialManager* pMaterials = new vantor::MaterialManager();
  pMaterials->Register(MakeMaterial("A"), false);
  pMaterials->Register(MakeMaterial("b"), false);
  pMaterials->Register(MakeMaterial("Glass", true), false);
  pScene->SetMaterialManager(pMaterials);
  pScene->AddMesh(MakeMesh("Box", {"A"}, Translation(0, 0, 2)));
  pScene->AddMesh(MakeMesh("Pane", {"b", "Glass"}, Translation(3, 0, 2)));
  return pScene;
}

inline std::string SceneFileBytes(vantor::Scene* pScene, int iVersion = 29, bool bCompressed = false) {
  CStringOStream CStream;
  vantor::WriteSceneFile(pScene, &CStream, iVersion, bCompressed);
  return CStream.m_CBytes;
}

// The bytes of the file header up to (not including) the material section.
inline std::string Header(int iVersion, const std::string& CMagic = "VANTOR_MODEL_EXPORTER") {
  std::string CBytes;
  PutString(CBytes, CMagic);
  Put<signed char>(CBytes, static_cast<signed char>(iVersion));
  return CBytes;
}

inline void WriteFile(const std::string& CPath, const std::string& CBytes) {
  std::ofstream COut(CPath, std::ios::binary);
  COut.write(CBytes.data(), static_cast<std::streamsize>(CBytes.size()));
}

inline std::string& InfoLog() {
  static std::string* s_pCText = new std::string();
  return *s_pCText;
}

inline std::string ReadProjectFixture(const std::string& CName) {
  std::ifstream CIn(std::string(MV_PROJECT_FIXTURES) + "/" + CName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(CIn), std::istreambuf_iterator<char>());
}

// The engine fixture on a 64x48 back buffer with the built-in shaders, the log's info channel
// captured too, and the stream dispatcher on a data pack in memory holding "engine_lights.fx"
// and what UsePack adds (UsePlainFiles switches to the disk, where Save writes into a scratch
// folder).
class SceneFixture : public enginetest::EngineFixture {
 protected:
  SceneFixture() {
    m_uWidth = 64;
    m_uHeight = 48;
    m_bShaders = true;
  }
  void SetUp() override {
    Morvek::IO::CMVLog& CLog = Morvek::IO::CMVLog::GetInstance();
    CLog.SetInfoFactory(&coretest::CaptureFactory<InfoLog>, true);
    CLog.GetInfoStream();
    EngineFixture::SetUp();
    InfoLog().clear();
  }
  void AfterDevice() override { UsePack({}); }

  void UsePack(const std::vector<std::pair<std::string, std::string>>& CMembers) {
    testsupport::RarStoredWriter CWriter;
    CWriter.Add("engine_lights.fx", ReadProjectFixture("fx/engine_lights.fx"));
    for (const auto& CMember : CMembers) CWriter.Add(CMember.first, CMember.second);
    MountPack(CWriter);
  }
  void UsePlainFiles() { Morvek::DemoSys::CMVStreamDispatcher::GetInstance().Init(nullptr, 1, 0); }
  std::string Save(const std::string& CName, const std::string& CBytes) const {
    WriteFile(m_CDir / CName, CBytes);
    return m_CDir / CName;
  }

  CScratchDir m_CDir;
};

}  // namespace scenetest
