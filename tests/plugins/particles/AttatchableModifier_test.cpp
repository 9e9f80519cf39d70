// The attachable modifier base, through the basic particle modifier: connecting below a
// mesh-instance modifier and the skip flags, the execution order, the refusals with their
// boxes, the vertex index, and letting go when the scene or a modifier above goes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "plugins/particles/ParticleSystemManagerModifier.h"
#include "engine/core/MaterialManager.h"
#include "engine/scene/Attatchable.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/SubMeshInstance.h"
#include "tests/plugins/particles/ParticleModifierTestSupport.h"
#include "tests/support/TestEntities.h"
// After the headers above: the Windows headers under the player's rename GetObject.
#include "demosys/MVComplex.h"
#include "player/Zirbel.h"
#include "tests/support/ZirbelTestAccess.h"

namespace {

using Morvek::DemoSys::IEntity;
using namespace particlemodtest;

class AttatchableModifierTest : public ParticleModifierFixture {
 protected:
  CParticleSystemModifier* Basic() { return MakeModifier("PSys\\Particle System (Basic)"); }
};

TEST_F(AttatchableModifierTest, ConnectingSkipsTheModifiersAboveAndExecuteRunsThem) {
  CParticleSystemModifier* P = Basic();
  ASSERT_EQ(1u, P->GetNumInputs());
  EXPECT_STREQ("class vantor::SubMeshInstance", P->GetInputType(0)->GetName()->c_str());
  EXPECT_EQ("0", GetParam(Entity(P), "Input Vertex Index"));
  // Unconnected, the base runs nothing and reports it.
  const int iTime = 0;
  EXPECT_FALSE(P->IAttatchableModifier::Execute(&iTime));

  P->SetInput(0, m_pMesh->GetOutput(0));
  EXPECT_EQ(m_pMesh->GetOutput(0), P->GetInput(0));
  EXPECT_EQ(BoxPart(), P->m_pAttatchable->GetAttachment());
  EXPECT_TRUE(AsEntity(m_pMesh)->IsSkipped());
  EXPECT_FALSE(AsEntity(m_pScene)->IsSkipped());  // until the first execution

  const size_t uSceneDraws = Frame({AsEntity(m_pScene)}, 500).size();
  ASSERT_GT(uSceneDraws, 0u);
  Frame({AsEntity(m_pScene), AsEntity(m_pMesh), Entity(P)}, 500);
  EXPECT_TRUE(AsEntity(m_pScene)->IsSkipped());
  // From now on the scene is drawn once per frame, by the particle modifier, before its points.
  const std::vector<platform::d3d9::DrawRecord> CDraws = Frame({AsEntity(m_pScene), AsEntity(m_pMesh), Entity(P)}, 1000);
  const std::vector<platform::d3d9::DrawRecord> CPoints = PointDraws(CDraws);
  ASSERT_EQ(1u, CPoints.size());
  EXPECT_EQ(uSceneDraws + 1, CDraws.size());
  EXPECT_EQ(D3DPT_POINTLIST, CDraws.back().type);
  // The points start at vertex 0 of "Box" ((-1, -1, 0) moved to z 2) and rise from there.
  const auto CVertices = particletest::StreamVertices<particletest::PointVertex>(CPoints[0]);
  ASSERT_FALSE(CVertices.empty());
  for (const particletest::PointVertex& V : CVertices) {
    EXPECT_NEAR(-1.0f, V.x, 0.5f);
    EXPECT_NEAR(2.0f, V.z, 0.2f);
    EXPECT_GE(V.y, -1.0f);
  }

  // Disconnecting lets both run by themselves again and detaches; an empty slot changes nothing.
  for (int i = 0; i < 2; ++i) {
    P->SetInput(0, nullptr);
    EXPECT_EQ(nullptr, P->GetInput(0));
    EXPECT_EQ(nullptr, P->m_pAttatchable->GetAttachment());
    EXPECT_FALSE(AsEntity(m_pMesh)->IsSkipped());
    EXPECT_FALSE(AsEntity(m_pScene)->IsSkipped());
  }
}

// Two particle modifiers below one scene: the scene draws once a frame (a second run would
// clear the first one's points), the first of them runs it, also in a frame of the same time.
TEST_F(AttatchableModifierTest, ParticleModifiersBelowOneSceneShareItsDrawing) {
  EntityPtr CPane;
  CMeshInstanceModifier* pPane = Make<CMeshInstanceModifier>("Scene Part\\Mesh Instance", &CPane);
  pPane->SetInput(0, m_pScene->GetOutput(2));
  CParticleSystemModifier* P1 = Basic();
  CParticleSystemModifier* P2 = Basic();
  P1->SetInput(0, m_pMesh->GetOutput(0));
  P2->SetInput(0, pPane->GetOutput(0));
  const size_t uSceneDraws = Frame({AsEntity(m_pScene)}, 500).size();
  Frame({AsEntity(m_pScene), AsEntity(m_pMesh), AsEntity(pPane), Entity(P1), Entity(P2)}, 500);
  for (int iTime : {1000, 1000}) {
    SCOPED_TRACE(iTime);
    const auto CDraws = Frame({AsEntity(m_pScene), AsEntity(m_pMesh), AsEntity(pPane), Entity(P1), Entity(P2)}, iTime);
    ASSERT_EQ(uSceneDraws + 2, CDraws.size());
    EXPECT_EQ(2u, PointDraws(std::vector<platform::d3d9::DrawRecord>(CDraws.end() - 2, CDraws.end())).size());
  }
  P1->SetInput(0, nullptr);
  P2->SetInput(0, nullptr);
  m_CEntities.clear();
}

// A particle modifier that moves to another part leaves its last run of the scene behind: in
// the next frame of the same time (a pause) the one that comes first runs the scene, before
// either draws its points, whichever ran it before.
TEST_F(AttatchableModifierTest, AModifierThatMovesOnNoLongerCountsAsHavingRunTheScene) {
  EntityPtr CPane;
  CMeshInstanceModifier* pPane = Make<CMeshInstanceModifier>("Scene Part\\Mesh Instance", &CPane);
  pPane->SetInput(0, m_pScene->GetOutput(2));
  ASSERT_EQ(2u, pPane->GetNumOutputs());
  CParticleSystemModifier* P1 = Basic();
  CParticleSystemModifier* P2 = Basic();
  P1->SetInput(0, m_pMesh->GetOutput(0));
  P2->SetInput(0, pPane->GetOutput(0));
  const size_t uSceneDraws = Frame({AsEntity(m_pScene)}, 500).size();
  for (int iTime : {500, 1000})
    Frame({AsEntity(m_pScene), AsEntity(m_pMesh), AsEntity(pPane), Entity(P1), Entity(P2)}, iTime);
  P1->SetInput(0, pPane->GetOutput(1));
  const auto CDraws = Frame({Entity(P2), Entity(P1), AsEntity(m_pScene), AsEntity(m_pMesh), AsEntity(pPane)}, 1000);
  ASSERT_EQ(uSceneDraws + 2, CDraws.size());
  EXPECT_EQ(2u, PointDraws(std::vector<platform::d3d9::DrawRecord>(CDraws.end() - 2, CDraws.end())).size());
  // The scene modifier keeps the record of the run; the runner's disconnection clears it.
  ASSERT_EQ(static_cast<const void*>(P2), m_pScene->m_CParticleRun.m_pRunner);
  P1->SetInput(0, nullptr);
  P2->SetInput(0, nullptr);
  EXPECT_EQ(nullptr, m_pScene->m_CParticleRun.m_pRunner);
  m_CEntities.clear();
}

// The owner of the instance, the owner of its scene, the owner again; each given the
// particle modifier's entry.
TEST_F(AttatchableModifierTest, ExecutesTheOwnerTheSceneAndTheOwnerAgain) {
  testsupport::CTestModifier CMesh(nullptr), CSceneOwner(nullptr);
  CMesh.SetName("mesh");
  CSceneOwner.SetName("scene");
  vantor::MeshInstance* pBox = m_pScene->GetScene()->GetMeshInstance(0);
  CMesh.SetInput(0, pBox);
  BoxPart()->SetProducer(&CMesh);
  pBox->SetProducer(&CMesh);
  m_pScene->GetScene()->SetProducer(&CSceneOwner);

  CParticleSystemModifier* P = Basic();
  P->SetInput(0, BoxPart());
  EXPECT_TRUE(CMesh.IsSkipped());
  EXPECT_FALSE(CSceneOwner.IsSkipped());
  testsupport::g_CTrace.clear();
  P->SetInterval(&m_CEntry);
  const int iTime = 700;
  EXPECT_TRUE(P->IAttatchableModifier::Execute(&iTime));
  EXPECT_EQ("mesh scene mesh ", testsupport::g_CTrace);
  EXPECT_EQ(700, CMesh.m_iLastTime);
  EXPECT_EQ(&m_CEntry, CMesh.GetInterval());
  EXPECT_EQ(&m_CEntry, CSceneOwner.GetInterval());
  EXPECT_TRUE(CSceneOwner.IsSkipped());

  P->SetInput(0, nullptr);
  EXPECT_FALSE(CMesh.IsSkipped());
  EXPECT_FALSE(CSceneOwner.IsSkipped());
  P->SetInterval(nullptr);
}

// A sub-mesh instance whose owner has no input, or whose owner's input has no owner, is
// refused with a box and not stored; one without an owner is taken as it is.
TEST_F(AttatchableModifierTest, InstancesWithoutTheirSceneAreRefused) {
  vantor::MeshInstance* pBox = m_pScene->GetScene()->GetMeshInstance(0);
  testsupport::CTestModifier COwner(nullptr);
  struct _sCase {
    const char* pszName;
    std::function<void()> Prepare;
    bool bStored;
  };
  const _sCase kCases[] = {
      {"owner without input", [&] { BoxPart()->SetProducer(&COwner); }, false},
      {"mesh instance without owner",
       [&] {
         COwner.SetInput(0, pBox);
         pBox->SetProducer(nullptr);
       },
       false},
      {"no owner", [&] { BoxPart()->SetProducer(nullptr); }, true},
  };
  for (const _sCase& c : kCases) {
    SCOPED_TRACE(c.pszName);
    c.Prepare();
    CParticleSystemModifier* P = Basic();
    const size_t uBoxes = Boxes();
    P->SetInput(0, BoxPart());
    EXPECT_FALSE(COwner.IsSkipped());
    if (c.bStored) {
      EXPECT_EQ(uBoxes, Boxes());
      EXPECT_EQ(BoxPart(), P->GetInput(0));
      EXPECT_EQ(BoxPart(), P->m_pAttatchable->GetAttachment());
    } else {
      ASSERT_EQ(uBoxes + 1, Boxes());
      EXPECT_EQ("Error", platform::testing::MessageBoxes().back().caption);
      EXPECT_EQ("Please connect scene first!!!", platform::testing::MessageBoxes().back().text);
      EXPECT_EQ(nullptr, P->GetInput(0));
      EXPECT_EQ(nullptr, P->m_pAttatchable->GetAttachment());
    }
    P->SetInput(0, nullptr);
  }
}

TEST_F(AttatchableModifierTest, VertexIndexOutsideTheSubMeshShowsABox) {
  CParticleSystemModifier* P = Basic();
  // No instance yet: refused, the value kept, and used once an instance comes.
  size_t uBoxes = Boxes();
  SetParam(Entity(P), "Input Vertex Index", "2");
  ASSERT_EQ(uBoxes + 1, Boxes());
  EXPECT_EQ("Error", platform::testing::MessageBoxes().back().caption);
  EXPECT_EQ("Input index out of bounds...", platform::testing::MessageBoxes().back().text);
  EXPECT_EQ("2", GetParam(Entity(P), "Input Vertex Index"));
  P->SetInput(0, m_pMesh->GetOutput(0));
  EXPECT_EQ(2, P->m_pAttatchable->GetVertexIndex());
  ASSERT_EQ(1u, P->m_pAttatchable->m_PositionTrack.GetKeyCount());
  EXPECT_FLOAT_EQ(1.0f, P->m_pAttatchable->m_PositionTrack.m_Keys[0].value.x);  // vertex 2 is (1, 1, 0)

  // The quad has 4 vertices: 4 and -1 are refused, the track keeps vertex 2.
  for (const char* pszIndex : {"4", "-1"}) {
    SCOPED_TRACE(pszIndex);
    uBoxes = Boxes();
    SetParam(Entity(P), "Input Vertex Index", pszIndex);
    EXPECT_EQ(uBoxes + 1, Boxes());
    EXPECT_EQ(pszIndex, GetParam(Entity(P), "Input Vertex Index"));
    EXPECT_FLOAT_EQ(1.0f, P->m_pAttatchable->m_PositionTrack.m_Keys[0].value.y);
  }
  uBoxes = Boxes();
  SetParam(Entity(P), "Input Vertex Index", "0");
  EXPECT_EQ(uBoxes, Boxes());
  EXPECT_FLOAT_EQ(-1.0f, P->m_pAttatchable->m_PositionTrack.m_Keys[0].value.x);
}

// The scene reloaded under a connected particle modifier, by a file without its mesh: the
// reload disconnects it before the old scene goes and says so, the scene modifier draws by
// itself again, and nothing that touches the modifier afterwards (its own frame, the vertex
// index, a manager's frame) finds the freed instance.
TEST_F(AttatchableModifierTest, LetsGoWhenTheSceneIsReloaded) {
  std::unique_ptr<vantor::Scene> COther(new vantor::Scene(Morvek::Data::CMVString("other.vtr")));
  COther->SetLength(10.0f);
  COther->AddCamera(scenetest::MakeCamera("b", vantor::Vector(0, 0, -10)));
  vantor::MaterialManager* pMaterials = new vantor::MaterialManager();
  pMaterials->Register(scenetest::MakeMaterial("b"), false);
  COther->SetMaterialManager(pMaterials);
  COther->AddMesh(scenetest::MakeMesh("Plate", {"b"}));
  AddToPack("other.vtr", scenetest::SceneFileBytes(COther.get()));
  struct CInPlayer {
    ~CInPlayer() { CZirbelTestAccess::RemoveComplex(CPlayer, &CComplex); }
    CZirbel CPlayer;
    Morvek::DemoSys::CMVComplex CComplex;
  } C;
  CZirbelTestAccess::AddComplex(C.CPlayer, &C.CComplex);
  for (IEntity* pEntity : {AsEntity(m_pScene), AsEntity(m_pMesh)}) {
    pEntity->SetOwner(&C.CPlayer);
    C.CComplex.AddEntity(pEntity);
  }
  struct _sCase {
    const char* pszName;
    std::function<void(CParticleSystemModifier*, IEntity*)> Touch;
  };
  const _sCase kCases[] = {
      {"frame", [&](CParticleSystemModifier* P, IEntity*) { Frame({AsEntity(m_pScene), AsEntity(m_pMesh), Entity(P)}, 900); }},
      {"vertex index", [&](CParticleSystemModifier* P, IEntity*) { SetParam(Entity(P), "Input Vertex Index", "1"); }},
      {"manager", [&](CParticleSystemModifier*, IEntity* pManager) { Frame({pManager}, 900); }},
  };
  for (const _sCase& c : kCases) {
    SCOPED_TRACE(c.pszName);
    SetParam(AsEntity(m_pScene), "FileName", "scene.vtr");
    CParticleSystemModifier* P = Basic();
    IEntity* pManager = MakeModifier<IEntity>("PSys\\Particle System Manager");
    for (IEntity* pEntity : {Entity(P), pManager}) {
      pEntity->SetOwner(&C.CPlayer);
      C.CComplex.AddEntity(pEntity);
    }
    static_cast<CParticleSystemManagerModifier*>(pManager)->SetInput(0, P->GetOutput(0));
    m_pMesh->SetInput(0, m_pScene->GetOutput(1));
    P->SetInput(0, m_pMesh->GetOutput(0));
    Frame({AsEntity(m_pScene), AsEntity(m_pMesh), Entity(P)}, 500);
    ASSERT_TRUE(AsEntity(m_pScene)->IsSkipped());

    scenetest::InfoLog().clear();
    SetParam(AsEntity(m_pScene), "FileName", "other.vtr");
    EXPECT_EQ(nullptr, P->GetInput(0));
    EXPECT_EQ(nullptr, P->m_pAttatchable->GetAttachment());
    EXPECT_FALSE(AsEntity(m_pScene)->IsSkipped());
    EXPECT_NE(std::string::npos, scenetest::InfoLog().find("stays disconnected: the reloaded scene 'other.vtr' does "
                                                           "not offer its part again."));
    c.Touch(P, pManager);
    EXPECT_EQ(nullptr, P->GetInput(0));
    EXPECT_EQ(nullptr, P->m_pAttatchable->GetAttachment());
    EXPECT_FALSE(AsEntity(m_pScene)->IsSkipped());
  }
}

// A player's reload disconnects the particle modifier before the old scene goes and connects it
// to the same sub-mesh instance of the new one, which it then follows.
TEST_F(AttatchableModifierTest, PlayersReloadMovesTheAttachmentToTheNewScene) {
  struct CInPlayer {
    ~CInPlayer() { CZirbelTestAccess::RemoveComplex(CPlayer, &CComplex); }
    CZirbel CPlayer;
    Morvek::DemoSys::CMVComplex CComplex;
  } C;
  CParticleSystemModifier* P = Basic();
  for (IEntity* pEntity : {AsEntity(m_pScene), AsEntity(m_pMesh), Entity(P)}) {
    pEntity->SetOwner(&C.CPlayer);
    C.CComplex.AddEntity(pEntity);
  }
  CZirbelTestAccess::AddComplex(C.CPlayer, &C.CComplex);
  P->SetInput(0, m_pMesh->GetOutput(0));
  Frame({AsEntity(m_pScene), AsEntity(m_pMesh), Entity(P)}, 500);
  vantor::SubMeshInstance* pOld = BoxPart();

  SetParam(AsEntity(m_pScene), "FileName", "scene.vtr");
  ASSERT_NE(pOld, BoxPart());
  EXPECT_EQ(static_cast<Morvek::DemoSys::IModifierData*>(BoxPart()), P->GetInput(0));
  EXPECT_EQ(BoxPart(), P->m_pAttatchable->GetAttachment());
  EXPECT_TRUE(AsEntity(m_pMesh)->IsSkipped());
  const auto CDraws = Frame({AsEntity(m_pScene), AsEntity(m_pMesh), Entity(P)}, 1000);
  EXPECT_EQ(1u, PointDraws(CDraws).size());
  EXPECT_TRUE(AsEntity(m_pScene)->IsSkipped());
  P->SetInput(0, nullptr);
}

// Destroying a modifier above: the scene modifier (its scene goes with it), or the
// mesh-instance modifier (the instance goes back to the scene modifier).
TEST_F(AttatchableModifierTest, SurvivesTheModifiersAboveBeingDestroyed) {
  CParticleSystemModifier* P = Basic();
  P->SetInput(0, m_pMesh->GetOutput(0));
  Frame({AsEntity(m_pScene), AsEntity(m_pMesh), Entity(P)}, 500);
  m_CMesh.reset();
  Frame({AsEntity(m_pScene), Entity(P)}, 600);
  EXPECT_EQ(BoxPart(), P->m_pAttatchable->GetAttachment());
  P->SetInput(0, nullptr);
  EXPECT_FALSE(AsEntity(m_pScene)->IsSkipped());

  m_pMesh = Make<CMeshInstanceModifier>("Scene Part\\Mesh Instance", &m_CMesh);
  m_pMesh->SetInput(0, m_pScene->GetOutput(1));
  P->SetInput(0, m_pMesh->GetOutput(0));
  Frame({AsEntity(m_pScene), AsEntity(m_pMesh), Entity(P)}, 500);
  // Released as its complex releases it.
  Morvek::DemoSys::CMVComplex CComplex;
  Morvek::DemoSys::CMVComplex::CVertex* pSceneVertex = CComplex.AddEntity(m_CScene.release());
  CComplex.AddEntity(AsEntity(m_pMesh));
  CComplex.AddEntity(Entity(P));
  CComplex.ReleaseEntity(pSceneVertex);
  m_pScene = nullptr;
  Frame({AsEntity(m_pMesh), Entity(P)}, 600);
  EXPECT_EQ(nullptr, P->GetInput(0));
  EXPECT_EQ(nullptr, P->m_pAttatchable->GetAttachment());
}

// A particle modifier that goes lets the modifiers above it run by themselves again.
TEST_F(AttatchableModifierTest, DestructionReleasesTheModifiersAbove) {
  CParticleSystemModifier* P = Basic();
  P->SetInput(0, m_pMesh->GetOutput(0));
  Frame({AsEntity(m_pScene), AsEntity(m_pMesh), Entity(P)}, 500);
  ASSERT_TRUE(AsEntity(m_pScene)->IsSkipped());
  m_CEntities.clear();
  EXPECT_FALSE(AsEntity(m_pMesh)->IsSkipped());
  EXPECT_FALSE(AsEntity(m_pScene)->IsSkipped());
}

}  // namespace
