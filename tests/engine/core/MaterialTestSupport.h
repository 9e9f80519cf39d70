// Shared by the material tests: the process Core on the software device (materials and stages
// use it), the log's info channel captured beside the error and debug ones, record bytes
// built by hand, and input streams over them (seekable or not).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/core/D3DEnumeration.h"
#include "engine/core/Material.h"
#include "engine/core/MaterialManager.h"
#include "engine/core/ShaderManager.h"
#include "engine/core/Texture.h"
#include "engine/core/mvcore.h"
#include "framework/io/MVMemoryStreams.h"
#include "tests/engine/core/CoreTestSupport.h"

namespace materialtest {

inline std::string& InfoLog() {
  static std::string* s_pCText = new std::string();
  return *s_pCText;
}

inline void CaptureAllLogs() {
  coretest::CaptureLog();
  Morvek::IO::CMVLog& CLog = Morvek::IO::CMVLog::GetInstance();
  CLog.SetInfoFactory(&coretest::CaptureFactory<InfoLog>, true);
  CLog.GetInfoStream();
  InfoLog().clear();
}

// Little-endian record bytes.
class CBytes {
 public:
  CBytes& U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) m_C.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
  }
  CBytes& F32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return U32(v);
  }
  CBytes& U8(uint8_t v) {
    m_C.push_back(static_cast<char>(v));
    return *this;
  }
  CBytes& Text(const std::string& s) {
    m_C += s;
    return *this;
  }
  CBytes& Name(const std::string& s) { return U32(static_cast<uint32_t>(s.size())).Text(s); }
  CBytes& Raw(const std::string& s) {
    m_C += s;
    return *this;
  }
  // The fixed part of a material record (name to destination blend).
  CBytes& MaterialHead(const std::string& name, uint32_t diffuse = 0) {
    Name(name).U32(diffuse).U32(0).U32(0).U32(0).F32(0).F32(1);
    return U8(0).U8(0).U8(0).U8(0).U32(1).U32(5).U32(6);
  }
  // A stage record with the given layer names (modulate entries), shader flag and name.
  CBytes& Stage(std::initializer_list<std::string> names, float mix = 1.0f, bool set = false,
                const std::string& shader = "") {
    U32(static_cast<uint32_t>(names.size())).F32(mix);
    for (const std::string& n : names) Name(n);
    for (size_t i = 0; i < names.size(); ++i) U32(D3DTOP_MODULATE).U32(D3DTA_TEXTURE).U32(D3DTA_DIFFUSE);
    for (size_t i = 0; i < names.size(); ++i) U32(D3DTOP_MODULATE).U32(D3DTA_CURRENT).U32(D3DTA_TEXTURE);
    return U8(set ? 1 : 0).Name(shader).U32(3).U32(3).U32(3);
  }
  const std::string& Str() const { return m_C; }

 private:
  std::string m_C;
};

// A seekable input stream over a copy of the bytes (the stream frees its copy).
inline std::unique_ptr<Morvek::IO::CMVIMStream<char>> InputOf(const std::string& CBytes) {
  char* pCopy = static_cast<char*>(std::malloc(CBytes.size() ? CBytes.size() : 1));
  if (!CBytes.empty()) std::memcpy(pCopy, CBytes.data(), CBytes.size());
  return std::unique_ptr<Morvek::IO::CMVIMStream<char>>(
      new Morvek::IO::CMVIMStream<char>(pCopy, static_cast<int>(CBytes.size())));
}

// An input stream that cannot tell its size (as a socket or a decoder would).
class CForwardStream : public Morvek::IO::CMVIStream<char> {
 public:
  explicit CForwardStream(const std::string& CBytes) : m_CBytes(CBytes) { m_bOpen = true; }
  void Open(const Morvek::Data::CMVString&) override {}
  void Close() override { m_bOpen = false; }
  int Read(char* pBuffer, int iCount) override {
    size_t uLeft = m_CBytes.size() - m_uAt;
    size_t uTake = iCount < 0 ? 0 : (static_cast<size_t>(iCount) < uLeft ? static_cast<size_t>(iCount) : uLeft);
    std::memcpy(pBuffer, m_CBytes.data() + m_uAt, uTake);
    m_uAt += uTake;
    m_iBytesRead += static_cast<int>(uTake);
    return static_cast<int>(uTake);
  }

 private:
  std::string m_CBytes;
  size_t m_uAt = 0;
};

// The process Core with a device (materials, stages and textures use it), an empty texture
// registry and an empty shader map at the start and end of each test.
class MaterialFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    CaptureAllLogs();
    // Each test starts from "nothing known" although the process Core outlives the devices.
    vantor::Core* pCore = coretest::ResetProcessCore();
    ASSERT_EQ(S_OK, pCore->MVPREINIT(nullptr));
    vantor::D3DDisplaySettings CSettings = coretest::WindowedSettings(m_Combo, 8, 8);
    ASSERT_EQ(S_OK, pCore->MVCreateDevice(nullptr, CSettings));
    platform::testing::ClearD3D9Records(pCore->GetDevice());
    coretest::ErrorLog().clear();
    coretest::DebugLog().clear();
    InfoLog().clear();
  }
  void TearDown() override {
    vantor::ShaderManager::Shutdown(vantor::ShaderManager::GetShaderMap());
    delete vantor::TextureManager::GetInstance();
    vantor::Core::GetInstance()->MVRelease();
  }

  static vantor::Core* CoreOf() { return vantor::Core::GetInstance(); }
  static IDirect3DDevice9* Device() { return vantor::Core::GetInstance()->GetDevice(); }

  // An empty 2D texture registered under the name (loaded, so the registry's Create and the
  // stages' Load leave it as it is).
  static vantor::Texture* AddTexture(const char* pszName, UINT uSize = 4, D3DFORMAT Format = D3DFMT_A8R8G8B8) {
    vantor::Texture* pTexture = new vantor::Texture(pszName, uSize, uSize, 1, Format, 0);
    vantor::TextureManager::GetInstance()->Register(pTexture, false);
    return pTexture;
  }

  platform::testing::Scope m_CScope;
  platform::testing::D3D9Scope m_CD3D9Scope;
  vantor::D3DDeviceCombo m_Combo;
};

}  // namespace materialtest
