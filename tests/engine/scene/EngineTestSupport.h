// Shared by the scene and effect tests: the process Core (which drawables use) on the
// software device with a 16x12 back buffer, recording on, the log captured, the texture
// registry emptied afterwards.
#pragma once

#include <gtest/gtest.h>

#include "engine/core/D3DEnumeration.h"
#include "engine/core/Texture.h"
#include "engine/core/mvcore.h"
#include "tests/engine/core/CoreTestSupport.h"

namespace enginetest {

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    coretest::CaptureLog();
    vantor::Core* pCore = coretest::ResetProcessCore();
    ASSERT_EQ(S_OK, pCore->MVPREINIT(nullptr));
    pCore->m_fAspect = m_fAspect;
    vantor::D3DDisplaySettings CSettings = coretest::WindowedSettings(m_Combo, 16, 12);
    ASSERT_EQ(S_OK, pCore->MVCreateDevice(nullptr, CSettings));
    platform::testing::ClearD3D9Records(Device());
    coretest::ErrorLog().clear();
    coretest::DebugLog().clear();
  }
  void TearDown() override {
    delete vantor::TextureManager::GetInstance();
    vantor::Core::GetInstance()->MVRelease();
  }

  static vantor::Core* Core() { return vantor::Core::GetInstance(); }
  static IDirect3DDevice9* Device() { return vantor::Core::GetInstance()->m_pDevice; }

  // The display's shape; 4:3 fills the 16x12 back buffer.
  float m_fAspect = 4.0f / 3.0f;
  platform::testing::Scope m_CScope;
  platform::testing::D3D9Scope m_CD3D9Scope;
  vantor::D3DDeviceCombo m_Combo;
};

}  // namespace enginetest
