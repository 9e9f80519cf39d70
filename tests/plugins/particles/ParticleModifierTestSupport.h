// Shared by the particle-modifier tests: the scene fixture with a scene modifier that loaded
// the test scene ("Box" with one quad sub-mesh at z 2, "Pane" with two, cameras "b" and "A")
// from the pack, a mesh-instance modifier on "Box", entities made by the built-in factory,
// frames run as the complex runs them, and the draw records of a frame.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugins/meshes/MeshInstanceModifier.h"
#include "plugins/scene/SceneModifier.h"
#include "plugins/particles/ParticleSystemModifier.h"
#include "engine/particles/ParticleSystem.h"
#include "framework/time/MVTimer.h"
#include "tests/engine/particles/ParticleTestSupport.h"
#include "tests/engine/scene/SceneFileTestSupport.h"
#include "tests/plugins/base/ModifierTestSupport.h"
#include "tools/scene/CubeScene.h"
#include "platform/testing/D3D9Testing.h"
#include "platform/testing/UiTesting.h"

namespace particlemodtest {

using modtest::EntityPtr;
using modtest::GetParam;
using modtest::Make;
using modtest::ParamObject;
using modtest::SetParam;

inline Morvek::DemoSys::IEntity* AsEntity(CSceneModifier* p) {
  return static_cast<Morvek::DemoSys::CMVModifier<CSceneModifier>*>(p);
}
inline Morvek::DemoSys::IEntity* AsEntity(CMeshInstanceModifier* p) {
  return static_cast<Morvek::DemoSys::CMVModifier<CMeshInstanceModifier>*>(p);
}

// A texture of the pack: the scene tool's checker board (a TGA).
const char kTexture[] = "dot.tga";

class ParticleModifierFixture : public scenetest::SceneFixture {
 protected:
  void SetUp() override {
    scenetest::SceneFixture::SetUp();
    std::unique_ptr<vantor::Scene> CScene(scenetest::MakeScene());
    m_CMembers.push_back({"scene.vtr", scenetest::SceneFileBytes(CScene.get())});
    m_CMembers.push_back({kTexture, cubescene::CubeTexture()});
    UsePack(m_CMembers);
    m_pScene = Make<CSceneModifier>("Scene", &m_CScene);
    SetParam(AsEntity(m_pScene), "FileName", "scene.vtr");
    ASSERT_NE(nullptr, m_pScene->GetScene());
    m_pMesh = Make<CMeshInstanceModifier>("Scene Part\\Mesh Instance", &m_CMesh);
    m_pMesh->SetInput(0, m_pScene->GetOutput(1));  // "Box"
    ASSERT_EQ(1u, m_pMesh->GetNumOutputs());
  }
  void TearDown() override {
    m_CEntities.clear();
    m_CMesh.reset();
    m_CScene.reset();
    scenetest::SceneFixture::TearDown();
  }

  // Adds members to the pack (the scene and the texture stay).
  void AddToPack(const std::string& CName, const std::string& CBytes) {
    m_CMembers.push_back({CName, CBytes});
    UsePack(m_CMembers);
  }
  // A particle modifier of the built-in plug-in, released with the fixture.
  template <class T = CParticleSystemModifier>
  T* MakeModifier(const char* pszType) {
    m_CEntities.emplace_back();
    return Make<T>(pszType, &m_CEntities.back());
  }
  static Morvek::DemoSys::IEntity* Entity(IAttatchableModifier* p) {
    return static_cast<Morvek::DemoSys::CMVModifier<IAttatchableModifier>*>(p);
  }
  vantor::SubMeshInstance* BoxPart() { return m_pScene->GetScene()->GetMeshInstance(0)->m_SubMeshInstances[0]; }

  // One frame of the given entities, in order, inside a begun scene: each is given the entry
  // and executed unless skipped, as the complex does. The draws it made.
  std::vector<platform::d3d9::DrawRecord> Frame(std::initializer_list<Morvek::DemoSys::IEntity*> CEntities, int iTime) {
    platform::testing::ClearD3D9Records(Device());
    Core()->MVBeginRender(true);
    for (Morvek::DemoSys::IEntity* pEntity : CEntities) {
      pEntity->SetInterval(&m_CEntry);
      if (!pEntity->IsSkipped()) pEntity->Execute(&iTime);
    }
    Core()->MVEndRender(false);
    for (Morvek::DemoSys::IEntity* pEntity : CEntities) pEntity->SetInterval(nullptr);
    return platform::testing::Draws(Device());
  }
  static std::vector<platform::d3d9::DrawRecord> PointDraws(const std::vector<platform::d3d9::DrawRecord>& CDraws) {
    std::vector<platform::d3d9::DrawRecord> CPoints;
    for (const platform::d3d9::DrawRecord& CDraw : CDraws)
      if (CDraw.type == D3DPT_POINTLIST) CPoints.push_back(CDraw);
    return CPoints;
  }
  static size_t Boxes() { return platform::testing::MessageBoxes().size(); }

  std::vector<std::pair<std::string, std::string>> m_CMembers;
  EntityPtr m_CScene;
  EntityPtr m_CMesh;
  std::vector<EntityPtr> m_CEntities;
  CSceneModifier* m_pScene = nullptr;
  CMeshInstanceModifier* m_pMesh = nullptr;
  Morvek::Time::CMVGenInterval<int> m_CEntry{0, 10000};
};

}  // namespace particlemodtest
