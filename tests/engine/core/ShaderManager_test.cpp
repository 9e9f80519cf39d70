// The shader manager: all built-ins created and registered at start, lookups by name and by
// light count, and the blur shader's constants.
#include <gtest/gtest.h>

#include "engine/core/ShaderManager.h"
#include "framework/common/MVException.h"
#include "tests/engine/core/CoreTestSupport.h"

namespace {

using vantor::ShaderManager;
namespace pt = platform::testing;

// Starts a core with a device, lets ShaderManager fill a map with its built-in shaders, and checks
// that map and the constants that reach the device. SetUp must create the device before Init,
// which takes the core; TearDown hands the map to Shutdown before the base fixture is torn down.
// Lookups go through the map, while constants are read back from the device, so the tests see what
// was really sent.
class ShaderManagerTest : public coretest::CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    // Width and height differ so that the blur test notices if the two are swapped.
    ASSERT_EQ(S_OK, Create(512, 256));
    m_pMap = new ShaderManager::ShaderMap();
    ShaderManager::Init(m_pMap, m_pCore.get());
  }
  void TearDown() override {
    ShaderManager::Shutdown(m_pMap);
    CoreFixture::TearDown();
  }
  ShaderManager::ShaderMap* m_pMap = nullptr;
};

TEST_F(ShaderManagerTest, InitCreatesEveryBuiltInAndTheConstantRegisters) {
  EXPECT_EQ(28u, m_pMap->Size());
  int iPixel = 0, iBlur = 0;
  for (auto it = m_pMap->Begin(); it != m_pMap->End(); ++it) {
    SCOPED_TRACE(it->key.c_str());
    EXPECT_NE(nullptr, it->value->m_pVertexShader);
    if (it->value->m_bHasPixelShader) {
      ++iPixel;
      EXPECT_NE(nullptr, it->value->m_pPixelShader);
    }
    if (dynamic_cast<vantor::BlurShader*>(it->value)) ++iBlur;
  }
  EXPECT_EQ(14, iPixel);
  EXPECT_EQ(1, iBlur);
  // Init itself sets these two registers; no shader has been bound yet.
  EXPECT_EQ((std::array<float, 4>{1, 1, 1, 1}), pt::VertexShaderConstantF(Device(), 12));
  EXPECT_EQ((std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f}), pt::VertexShaderConstantF(Device(), 13));
  EXPECT_TRUE(coretest::ErrorLog().empty()) << coretest::ErrorLog();
}

TEST_F(ShaderManagerTest, LooksUpByNameIgnoringCaseAndByLightCount) {
  vantor::Shader* pBump = ShaderManager::GetShader(m_pMap, "BUMP.VSH");
  ASSERT_NE(nullptr, pBump);
  EXPECT_STREQ("bump.vsh", pBump->m_CVertexShaderName.c_str());
  EXPECT_EQ(nullptr, ShaderManager::GetShader(m_pMap, "nope.vsh"));
  // A miss returns null and logs a line, whereas the light-count lookup below answers 0 with null
  // and throws for 6.
  EXPECT_NE(std::string::npos, coretest::ErrorLog().find("[vantor][shadermanager]: Couldn't find requested shader nope.vsh\r\n"));

  EXPECT_EQ(nullptr, ShaderManager::GetDiffuseShader(0, m_pMap, true));
  // The last argument picks the textured variant: false gives the name with no_tex.
  EXPECT_STREQ("amb_diffuse_3_lights_no_tex.vsh", ShaderManager::GetDiffuseShader(3, m_pMap, false)->m_CVertexShaderName.c_str());
  EXPECT_STREQ("amb_diffuse_1_light.vsh", ShaderManager::GetDiffuseShader(1, m_pMap, true)->m_CVertexShaderName.c_str());
  EXPECT_THROW(ShaderManager::GetDiffuseShader(6, m_pMap, true), Morvek::Data::Exceptions::CMVException);
}

TEST_F(ShaderManagerTest, BlurBindSendsTapsProjectionWeightsAndColour) {
  auto* pBlur = dynamic_cast<vantor::BlurShader*>(ShaderManager::GetShader(m_pMap, "blur.vsh"));
  ASSERT_NE(nullptr, pBlur);
  EXPECT_EQ(512.0f, pBlur->m_fWidth);
  EXPECT_EQ(256.0f, pBlur->m_fHeight);
  pBlur->m_fW2 = 0.75f;
  pBlur->Bind();
  // Taps are offset in texels from a half-texel centre and divided by the size along the blur:
  // -1.5 / 512 is about -0.0029 for register 0, and 3.5 / 512 about 0.0068 for register 3.
  EXPECT_FLOAT_EQ((0.5f - 2.0f) / 512.0f, pt::VertexShaderConstantF(Device(), 0)[0]);
  EXPECT_FLOAT_EQ((0.5f + 3.0f) / 512.0f, pt::VertexShaderConstantF(Device(), 3)[0]);
  EXPECT_FLOAT_EQ(0.5f / 256.0f, pt::VertexShaderConstantF(Device(), 0)[1]);
  // This element lies on the matrix diagonal, so the check holds whether or not the matrix is
  // transposed on its way to the device.
  EXPECT_EQ(m_pCore->GetProjectionTransform().m[1][1], pt::VertexShaderConstantF(Device(), 5)[1]);
  EXPECT_EQ((std::array<float, 4>{0.75f, 0.75f, 0.75f, 0.75f}), pt::PixelShaderConstantF(Device(), 2));
  pBlur->m_bVertical = true;
  // Changing the direction takes effect only with another Bind. The offset then moves to y: -2.5 /
  // 256 is about -0.0098, while x keeps just the half texel.
  pBlur->Bind();
  EXPECT_FLOAT_EQ(0.5f / 512.0f, pt::VertexShaderConstantF(Device(), 1)[0]);
  EXPECT_FLOAT_EQ((0.5f - 3.0f) / 256.0f, pt::VertexShaderConstantF(Device(), 1)[1]);
}

}  // namespace
