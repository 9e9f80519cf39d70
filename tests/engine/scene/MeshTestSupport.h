// Shared by the mesh tests: the process Core on the software device (16x12, D24S8) with the
// built-in shaders, the log captured; an independent little-endian writer for sub-mesh and
// mesh records; builders of small sub-meshes and meshes in code.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ShaderManager.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/SubMesh.h"
#include "framework/Data/Serialization/MVSerializationContext.h"
#include "framework/io/MVMemoryStreams.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/CaptureStream.h"

namespace meshtest {

// Little-endian bytes, written independently of the code under test.
struct Bytes {
  std::string s;
  Bytes& U32(uint32_t u) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
    return *this;
  }
  Bytes& F32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return U32(u);
  }
  Bytes& U16(uint16_t u) {
    s.push_back(static_cast<char>(u & 0xFF));
    s.push_back(static_cast<char>(u >> 8));
    return *this;
  }
  Bytes& U8(uint8_t u) {
    s.push_back(static_cast<char>(u));
    return *this;
  }
  Bytes& Str(const std::string& t) {
    U32(static_cast<uint32_t>(t.size()));
    s += t;
    return *this;
  }
  Bytes& Raw(const std::string& t) {
    s += t;
    return *this;
  }
  Bytes& Floats(std::initializer_list<float> fs) {
    for (float f : fs) F32(f);
    return *this;
  }
};

// An input stream over a copy of the bytes (the stream frees it).
inline std::unique_ptr<Morvek::IO::CMVIMStream<char>> StreamOf(const std::string& CBytes) {
  char* pBlock = static_cast<char*>(std::malloc(CBytes.size() ? CBytes.size() : 1));
  if (!CBytes.empty()) std::memcpy(pBlock, CBytes.data(), CBytes.size());
  return std::unique_ptr<Morvek::IO::CMVIMStream<char>>(
      new Morvek::IO::CMVIMStream<char>(pBlock, static_cast<int>(CBytes.size())));
}

// One geometry key in code: positions (3 a vertex), optional normals, texcoords, colours;
// indices for the key at 0.0.
struct KeySpec {
  float time;
  std::vector<float> positions;
  std::vector<float> normals;
  std::vector<float> texcoords;
  std::vector<uint16_t> indices;
};

inline vantor::Geometry* MakeKey(const KeySpec& k) {
  vantor::Geometry* p = new vantor::Geometry();
  auto Copy = [](const std::vector<float>& v) {
    float* a = new float[v.size()];
    std::copy(v.begin(), v.end(), a);
    return a;
  };
  p->m_pPositions = Copy(k.positions);
  if (!k.normals.empty()) p->m_pNormals = Copy(k.normals);
  if (!k.texcoords.empty()) p->m_pTexCoords = Copy(k.texcoords);
  if (!k.indices.empty()) {
    p->m_pIndices = new unsigned short[k.indices.size()];
    std::copy(k.indices.begin(), k.indices.end(), p->m_pIndices);
  }
  return p;
}

// A sub-mesh from keys (FVF from the first key's arrays: XYZ, NORMAL, TEX1).
inline vantor::SubMesh* MakeSubMesh(vantor::Mesh* pOwner, const std::vector<KeySpec>& CKeys, bool bAnimated,
                                    const char* pszName = "mat") {
  vantor::SubMesh* p = new vantor::SubMesh(pOwner);
  p->m_CName = pszName;
  p->m_uiVertexCount = static_cast<unsigned int>(CKeys[0].positions.size() / 3);
  p->m_uiFaceCount = static_cast<unsigned int>(CKeys[0].indices.size() / 3);
  p->m_uiFVF = D3DFVF_XYZ | (CKeys[0].normals.empty() ? 0 : D3DFVF_NORMAL) |
               (CKeys[0].texcoords.empty() ? 0 : D3DFVF_TEX1);
  p->m_bVertexAnimated = bAnimated;
  for (const KeySpec& k : CKeys) p->AddGeometry(k.time, MakeKey(k));
  return p;
}

// A mesh with one key at 0 of the given matrix in its track.
inline vantor::Mesh* MakeMesh(const char* pszName, const std::vector<vantor::SubMesh*>& CSubMeshes,
                              const D3DMATRIX& CTrack) {
  vantor::Mesh* p = new vantor::Mesh(pszName);
  for (vantor::SubMesh* s : CSubMeshes) {
    s->m_pOwner = p;
    p->m_SubMeshes.push_back(s);
    p->m_uiTotalFaceCount += s->m_uiFaceCount;
  }
  p->m_uiSubMeshCount = p->m_SubMeshes.Size();
  p->m_Track.AddKey(vantor::Matrix(CTrack), 0.0f);
  return p;
}

inline D3DMATRIX Translation(float x, float y, float z) {
  D3DMATRIX m = {};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  m._41 = x;
  m._42 = y;
  m._43 = z;
  return m;
}

inline D3DMATRIX Identity() { return Translation(0, 0, 0); }

class MeshFixture : public enginetest::EngineFixture {
 protected:
  void SetUp() override {
    enginetest::EngineFixture::SetUp();
    vantor::ShaderManager::Init(vantor::ShaderManager::GetShaderMap(), Core());
    platform::testing::ClearD3D9Records(Device());
    coretest::ErrorLog().clear();
    coretest::DebugLog().clear();
  }
  void TearDown() override {
    vantor::ShaderManager::Shutdown(vantor::ShaderManager::GetShaderMap());
    enginetest::EngineFixture::TearDown();
  }
};

}  // namespace meshtest
