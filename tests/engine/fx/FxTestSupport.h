// Shared by the FX and render-queue tests: the process's Core on the software device with the
// built-in shaders, a data pack in memory holding the project's test effects (so effects and
// their includes load through the dispatcher as in the player), and the log captured.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/ShaderManager.h"
#include "engine/core/Texture.h"
#include "engine/core/mvcore.h"
#include "framework/io/MVStreamDispatcher.h"
#include "tests/engine/core/CoreTestSupport.h"
#include "tests/support/RarStoredWriter.h"

namespace fxtest {

inline std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(MV_PROJECT_FIXTURES) + "/fx/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FxFixture : public ::testing::Test {
 protected:
  // Every test effect and include at the root of the pack, plus extra members of the test.
  virtual void AddMembers(testsupport::RarStoredWriter& CWriter) { (void)CWriter; }

  void SetUp() override {
    coretest::CaptureLog();
    vantor::Core* pCore = coretest::ResetProcessCore();
    ASSERT_EQ(S_OK, pCore->MVPREINIT(nullptr));
    vantor::D3DDisplaySettings CSettings = coretest::WindowedSettings(m_Combo, 8, 8);
    ASSERT_EQ(S_OK, pCore->MVCreateDevice(nullptr, CSettings));
    vantor::ShaderManager::Init(vantor::ShaderManager::GetShaderMap(), pCore);

    testsupport::RarStoredWriter CWriter;
    for (const char* pszName :
         {"engine_params.fx", "engine_shared.fxh", "engine_inner.fxh", "engine_lights.fx", "engine_direction.fx",
          "engine_warning.fx", "engine_procedural.fx", "engine_nodims.fx", "engine_badfunction.fx", "engine_missing_include.fx"})
      CWriter.Add(pszName, ReadFixture(pszName));
    AddMembers(CWriter);
    m_CPack = CWriter.Build();
    Morvek::DemoSys::CMVStreamDispatcher::GetInstance().Init(reinterpret_cast<const char*>(m_CPack.data()), 2,
                                                             static_cast<int>(m_CPack.size()));
    platform::testing::ClearD3D9Records(pCore->m_pDevice);
    coretest::ErrorLog().clear();
    coretest::DebugLog().clear();
  }

  void TearDown() override {
    Morvek::DemoSys::CMVStreamDispatcher::GetInstance().Init(nullptr, 1, 0);
    delete vantor::TextureManager::GetInstance();
    vantor::ShaderManager::Shutdown(vantor::ShaderManager::GetShaderMap());
    vantor::Core::GetInstance()->MVRelease();
  }

  IDirect3DDevice9* Device() const { return vantor::Core::GetInstance()->m_pDevice; }

  platform::testing::Scope m_CScope;
  platform::testing::D3D9Scope m_CD3D9Scope;
  vantor::D3DDeviceCombo m_Combo;
  std::vector<uint8_t> m_CPack;
};

}  // namespace fxtest
