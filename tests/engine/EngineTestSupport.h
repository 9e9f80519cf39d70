// The one set-up of the engine tests: the process Core (which engine objects reach through
// GetInstance) reset and on a new software device, windowed A8R8G8B8 with a D24S8 depth
// buffer (16x12 unless a fixture asks for another size), recording on, the log captured;
// on request the built-in shaders and a data pack in memory. Afterwards the texture registry,
// the shaders, the pack and the device go.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/D3DEnumeration.h"
#include "engine/core/ShaderManager.h"
#include "engine/core/Texture.h"
#include "engine/core/mvcore.h"
#include "framework/io/MVStreamDispatcher.h"
#include "tests/engine/core/CoreTestSupport.h"
#include "tests/support/RarStoredWriter.h"

namespace enginetest {

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    coretest::CaptureLog();
    // The device's creation leaves every cached state unknown: nothing an earlier device was
    // given counts as applied.
    vantor::Core* pCore = coretest::ResetProcessCore();
    ASSERT_EQ(S_OK, pCore->MVPREINIT(nullptr));
    pCore->SetAspect(m_fAspect);
    vantor::D3DDisplaySettings CSettings = coretest::WindowedSettings(m_Combo, m_uWidth, m_uHeight);
    ASSERT_EQ(S_OK, pCore->MVCreateDevice(nullptr, CSettings));
    if (m_bShaders) vantor::ShaderManager::Init(vantor::ShaderManager::GetShaderMap(), pCore);
    ASSERT_NO_FATAL_FAILURE(AfterDevice());
    // What the set-up sent and logged is no test's business.
    platform::testing::ClearD3D9Records(Device());
    coretest::ErrorLog().clear();
    coretest::DebugLog().clear();
  }
  void TearDown() override {
    BeforeRelease();
    if (!m_CPack.empty()) Morvek::DemoSys::CMVStreamDispatcher::GetInstance().Init(nullptr, 1, 0);
    delete vantor::TextureManager::GetInstance();
    if (m_bShaders) vantor::ShaderManager::Shutdown(vantor::ShaderManager::GetShaderMap());
    vantor::Core::GetInstance()->MVRelease();
  }

  // Set-up of a fixture that needs the device (and the shaders, when asked for), before the
  // records and the log are emptied.
  virtual void AfterDevice() {}
  // The first step of the tear-down, while everything is still there.
  virtual void BeforeRelease() {}

  // The members written serve as the data pack, read through the dispatcher as in the player.
  void MountPack(const testsupport::RarStoredWriter& CWriter) {
    m_CPack = CWriter.Build();
    Morvek::DemoSys::CMVStreamDispatcher::GetInstance().Init(reinterpret_cast<const char*>(m_CPack.data()), 2,
                                                             static_cast<int>(m_CPack.size()));
  }

  static vantor::Core* Core() { return vantor::Core::GetInstance(); }
  static IDirect3DDevice9* Device() { return vantor::Core::GetInstance()->GetDevice(); }

  // Chosen by a fixture's constructor. The display's shape: 4:3 fills the 16x12 back buffer.
  UINT m_uWidth = 16;
  UINT m_uHeight = 12;
  float m_fAspect = 4.0f / 3.0f;
  bool m_bShaders = false;

  platform::testing::Scope m_CScope;
  platform::testing::D3D9Scope m_CD3D9Scope;
  vantor::D3DDeviceCombo m_Combo;
  std::vector<uint8_t> m_CPack;
};

}  // namespace enginetest
