// Shared by the FX and render-queue tests: the engine fixture on an 8x8 back buffer with the
// built-in shaders and a data pack in memory holding the project's test effects (so effects
// and their includes load through the dispatcher as in the player).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/engine/EngineTestSupport.h"
#include "tests/support/RarStoredWriter.h"

namespace fxtest {

inline std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(MV_PROJECT_FIXTURES) + "/fx/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FxFixture : public enginetest::EngineFixture {
 protected:
  FxFixture() {
    m_uWidth = m_uHeight = 8;
    m_bShaders = true;
  }

  // Every test effect and include at the root of the pack, plus extra members of the test.
  virtual void AddMembers(testsupport::RarStoredWriter& CWriter) { (void)CWriter; }

  void AfterDevice() override {
    testsupport::RarStoredWriter CWriter;
    for (const char* pszName :
         {"engine_params.fx", "engine_shared.fxh", "engine_inner.fxh", "engine_lights.fx", "engine_direction.fx",
          "engine_warning.fx", "engine_procedural.fx", "engine_nodims.fx", "engine_badfunction.fx", "engine_missing_include.fx"})
      CWriter.Add(pszName, ReadFixture(pszName));
    AddMembers(CWriter);
    MountPack(CWriter);
  }
};

}  // namespace fxtest
