// The bundled demo's scene (tools/scene/CubeScene.h): written with the scene's own writer,
// read back through the importer from a data pack with its texture, and drawn.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/scene/Importer.h"
#include "tests/engine/scene/SceneFileTestSupport.h"
#include "tools/scene/CubeScene.h"

namespace {

namespace pt = platform::testing;
using Morvek::Data::CMVString;

// Takes a scene from bytes to pixels. Load builds the pack and imports from it, then Draw renders
// the result at a chosen time, so a test can compare pictures of one scene.
class CubeSceneTest : public scenetest::SceneFixture {
 protected:
  // The scene and its texture go into one pack, and the import uses the name the pack gives the
  // scene. The caller owns the result.
  std::unique_ptr<vantor::Scene> Load(const std::string& CBytes) {
    UsePack({{"cubes.vtr", CBytes}, {cubescene::kTexture, cubescene::CubeTexture()}});
    std::unique_ptr<vantor::Scene> CScene(vantor::Importer().Load(CMVString("cubes.vtr")));
    CScene->LoadAll();
    return CScene;
  }
  // Reads the back buffer after the frame has ended and returns the picture by value, so an
  // earlier picture can still be compared after a later draw.
  pt::Image Draw(vantor::Scene* pScene, float fTime) {
    Core()->MVBeginRender(false);
    pScene->Render(fTime);
    Core()->MVEndRender(false);
    return pt::ReadSurface(Core()->GetBackBufferTarget()->m_pColorSurface);
  }
};

TEST_F(CubeSceneTest, ReadsBackAndMovesOverItsLength) {
  std::string CBytes;
  {
    // The inner scope destroys the built scene once its bytes are taken, so the loaded scene
    // cannot lean on it.
    std::unique_ptr<vantor::Scene> CBuilt(cubescene::BuildCubeScene());
    CBytes = scenetest::SceneFileBytes(CBuilt.get(), 29, true);
  }
  std::unique_ptr<vantor::Scene> CScene = Load(CBytes);
  EXPECT_FLOAT_EQ(4.0f, CScene->GetLength());
  ASSERT_EQ(2u, CScene->GetMeshInstanceCount());
  EXPECT_STREQ("CubeA", CScene->GetMeshInstance(0)->m_Name.c_str());
  EXPECT_EQ(1u, CScene->GetLightCount());
  EXPECT_EQ(2u, CScene->GetActiveCamera()->m_PositionTrack.GetKeyCount());
  vantor::Material* pCrate = static_cast<vantor::Material*>(CScene->GetMaterialManager()->Get(CMVString("Crate")));
  ASSERT_NE(nullptr, pCrate);
  EXPECT_STREQ("cube.tga", pCrate->GetStage(1)->GetTextureName(0).c_str());
  // Compares pointers, so an equal copy of the material would fail: the second cube has to use the
  // manager's own object.
  EXPECT_EQ(pCrate, CScene->GetMeshInstance(1)->m_SubMeshInstances[0]->GetMaterial());

  Core()->SetClearColor(0xFF000000u);
  const pt::Image CStart = Draw(CScene.get(), 0.0f);
  // A copy, because the next Draw moves this same camera. Time 2 is halfway through the length of
  // 4 checked above.
  const vantor::Vector CEye0 = CScene->GetActiveCamera()->m_Eye;
  const pt::Image CLater = Draw(CScene.get(), 2.0f);
  EXPECT_NE(CEye0.x, CScene->GetActiveCamera()->m_Eye.x);
  unsigned int uLit = 0, uChanged = 0;
  for (size_t i = 0; i < CStart.pixels.size(); ++i) {
    // The mask drops the top byte, so a pixel still at the clear colour 0xFF000000 counts as
    // unlit.
    if (CStart.pixels[i] & 0xFFFFFF) ++uLit;
    if (CStart.pixels[i] != CLater.pixels[i]) ++uChanged;
  }
  // More than a twentieth has to be lit: for 307200 pixels, at least 15361.
  EXPECT_GT(uLit, CStart.pixels.size() / 20) << "the cubes cover part of the picture";
  EXPECT_GT(uChanged, 0u) << "they move";
}

// The file the tool wrote at build time, when the build made it.
TEST_F(CubeSceneTest, TheToolsFileLoads) {
  std::ifstream CIn(std::string(MV_BUILD_DIR) + "/demo/cubes.vtr", std::ios::binary);
  if (!CIn) GTEST_SKIP() << "the scene-file tool is not part of this build";
  const std::string CBytes((std::istreambuf_iterator<char>(CIn)), std::istreambuf_iterator<char>());
  std::unique_ptr<vantor::Scene> CScene = Load(CBytes);
  EXPECT_EQ(2u, CScene->GetMeshInstanceCount());
  EXPECT_STREQ("Cam", CScene->GetActiveCamera()->m_Name.c_str());
}

}  // namespace
