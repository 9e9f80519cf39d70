// The mesh-instance and mesh-wobbler modifiers on a scene loaded by a scene modifier, created
// through the built-in factory and driven as a script does: parameters set as text with their
// callbacks, connections through SetInput, Execute with timeline times.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "demosys/MVComplex.h"
#include "framework/common/MVException.h"
#include "framework/time/MVTimer.h"
#include "plugins/PluginFactory.h"
#include "plugins/meshes/MeshInstanceModifier.h"
#include "plugins/meshes/MeshWobblerModifier.h"
#include "plugins/scene/SceneModifier.h"
#include "tests/engine/scene/SceneFileTestSupport.h"
#include "platform/testing/D3D9Testing.h"
#include "tests/support/BuiltInEntity.h"
#include "tests/support/ThrownText.h"

namespace {

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::DemoSys::IEntity;
using Morvek::DemoSys::IModifierData;
namespace pt = platform::testing;

template <class T>
using CEntity = testsupport::CBuiltInEntity<T>;

using testsupport::SetParam;
using testsupport::GetParam;
using testsupport::ParamObject;
using testsupport::ThrownText;

IEntity* AsEntity(CMeshInstanceModifier* p) {
  return static_cast<Morvek::DemoSys::CMVModifier<CMeshInstanceModifier>*>(p);
}

class MeshModifiersTest : public scenetest::SceneFixture {
 protected:
  void SetUp() override {
    scenetest::SceneFixture::SetUp();
    std::unique_ptr<vantor::Scene> CScene(scenetest::MakeScene());
    UsePack({{"scene.vtr", scenetest::SceneFileBytes(CScene.get())}});
    m_pScene.reset(new CEntity<CSceneModifier>("Scene"));
    SetParam(m_pScene->p, "FileName", "scene.vtr");
    ASSERT_NE(nullptr, Scene());
  }
  void TearDown() override {
    m_pScene.reset();
    scenetest::SceneFixture::TearDown();
  }
  vantor::Scene* Scene() { return (*m_pScene)->GetScene(); }
  // Releases the scene modifier as its complex does, with these consumers in the complex.
  void ReleaseScene(std::initializer_list<IEntity*> CConsumers) {
    Morvek::DemoSys::CMVComplex CComplex;
    Morvek::DemoSys::CMVComplex::CVertex* pScene =
        CComplex.AddEntity(static_cast<Morvek::DemoSys::CMVModifier<CSceneModifier>*>(m_pScene->p));
    for (IEntity* pConsumer : CConsumers) CComplex.AddEntity(pConsumer);
    CComplex.ReleaseEntity(pScene);
    m_pScene->p = nullptr;
    m_pScene.reset();
  }
  // Outputs of the scene modifier: itself, then "Box" (one sub-mesh), "Pane" (two).
  vantor::MeshInstance* Box() { return Scene()->GetMeshInstance(0); }
  vantor::MeshInstance* Pane() { return Scene()->GetMeshInstance(1); }
  // Draws of one frame of the scene modifier at 0 ms on an entry starting at 0.
  size_t FrameDraws() {
    Morvek::Time::CMVGenInterval<int> CEntry(0, 10000);
    (*m_pScene)->SetInterval(&CEntry);
    pt::ClearD3D9Records(Core()->GetDevice());
    Core()->MVBeginRender(false);
    const int iTime = 0;
    (*m_pScene)->Execute(&iTime);
    Core()->MVEndRender(false);
    (*m_pScene)->SetInterval(nullptr);
    return pt::Draws(Core()->GetDevice()).size();
  }

  std::unique_ptr<CEntity<CSceneModifier>> m_pScene;
};

TEST_F(MeshModifiersTest, MeshInstanceConnectsLoadsAndPublishesSubMeshInstances) {
  CEntity<CMeshInstanceModifier> C("Scene Part\\Mesh Instance");
  EXPECT_STREQ("Scene Part\\Mesh Instance", C->GetTypeName()->c_str());
  EXPECT_STREQ("class vantor::MeshInstance", C->GetInputType(0)->GetName()->c_str());
  EXPECT_STREQ("[-20.0,20.0]", ParamObject<Morvek::Data::IObject>(C.p, "Rotation angle").GetRange());
  EXPECT_STREQ("[0.0,10.0]", ParamObject<Morvek::Data::IObject>(C.p, "Y-Scale").GetRange());
  EXPECT_EQ(0u, C->GetNumOutputs());
  // Unconnected, the callbacks touch nothing.
  SetParam(C.p, "X-Pos", "5");
  SetParam(C.p, "Cast shadows", "true");
  SetParam(C.p, "Cast shadows", "false");

  vantor::MeshInstance* pPane = Pane();
  ASSERT_EQ(2u, pPane->m_SubMeshInstances.Size());
  ASSERT_EQ(static_cast<IModifierData*>(pPane), (*m_pScene)->GetOutput(2));
  pPane->m_bCastShadows = true;  // as a mesh that casts shadows gives it
  C->SetInput(0, (*m_pScene)->GetOutput(2));
  EXPECT_EQ("Pane", GetParam(C.p, "Name"));
  // Without a user transform: origin, unit scale, axis (1, 0, 0), angle 0 (the "X-Pos" set
  // before connecting is overwritten); the transform stays unmarked.
  const struct {
    const char* pszName;
    float fValue;
  } kLoaded[] = {{"X-Pos", 0}, {"Y-Pos", 0}, {"Z-Pos", 0}, {"X-Scale", 1}, {"Y-Scale", 1}, {"Z-Scale", 1},
                 {"X-Rotation-Axis", 1}, {"Y-Rotation-Axis", 0}, {"Z-Rotation-Axis", 0}, {"Rotation angle", 0}};
  for (const auto& K : kLoaded) {
    SCOPED_TRACE(K.pszName);
    EXPECT_FLOAT_EQ(K.fValue, std::stof(GetParam(C.p, K.pszName)));
  }
  EXPECT_FALSE(pPane->m_bUserTransform);
  // "Cast shadows" false wins over the mesh's flag; nothing is built.
  EXPECT_FALSE(pPane->m_bCastShadows);
  EXPECT_FALSE(pPane->m_bShadowBuilt);
  // It owns the instance and its parts; the outputs are the sub-mesh instances in order.
  EXPECT_EQ(AsEntity(C.p), pPane->GetProducer());
  ASSERT_EQ(2u, C->GetNumOutputs());
  for (unsigned int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<IModifierData*>(pPane->m_SubMeshInstances[i]), C->GetOutput(i));
    EXPECT_EQ(AsEntity(C.p), pPane->m_SubMeshInstances[i]->GetProducer());
  }
  // Reconnecting to another instance rebuilds the list.
  C->SetInput(0, (*m_pScene)->GetOutput(1));
  ASSERT_EQ(1u, C->GetNumOutputs());
  EXPECT_EQ(static_cast<IModifierData*>(Box()->m_SubMeshInstances[0]), C->GetOutput(0));
  EXPECT_EQ("Box", GetParam(C.p, "Name"));

  // A user transform already set is what connecting loads.
  Box()->SetRotation(vantor::Vector(0, 0, 2), 1.5f);
  Box()->m_Position = vantor::Vector(1, 2, 3);
  Box()->m_Scale = vantor::Vector(2, 2, 0.5f);
  C->SetInput(0, Box());
  EXPECT_FLOAT_EQ(3.0f, std::stof(GetParam(C.p, "Z-Pos")));
  EXPECT_FLOAT_EQ(0.5f, std::stof(GetParam(C.p, "Z-Scale")));
  EXPECT_NEAR(1.0f, std::stof(GetParam(C.p, "Z-Rotation-Axis")), 1e-5f);
  EXPECT_NEAR(1.5f, std::stof(GetParam(C.p, "Rotation angle")), 1e-5f);
}

TEST_F(MeshModifiersTest, MeshInstanceParametersPlaceHideAndSortTheInstance) {
  CEntity<CMeshInstanceModifier> C("Scene Part\\Mesh Instance");
  vantor::MeshInstance* pBox = Box();
  C->SetInput(0, pBox);
  const size_t uiShown = FrameDraws();
  ASSERT_GT(uiShown, 0u);

  SetParam(C.p, "Do not render", "true");
  EXPECT_FALSE(pBox->m_bVisible);
  EXPECT_FALSE(pBox->m_SubMeshInstances[0]->m_bVisible);
  EXPECT_LT(FrameDraws(), uiShown);
  SetParam(C.p, "Do not render", "false");
  EXPECT_EQ(uiShown, FrameDraws());

  // An identity rotation still marks the user transform.
  SetParam(C.p, "X-Rotation-Axis", "1");
  EXPECT_TRUE(pBox->m_bUserTransform);
  EXPECT_FLOAT_EQ(1.0f, pBox->m_Rotation.w);
  SetParam(C.p, "Y-Pos", "4");
  SetParam(C.p, "X-Scale", "2");
  EXPECT_FLOAT_EQ(4.0f, pBox->m_Position.y);
  EXPECT_FLOAT_EQ(2.0f, pBox->m_Scale.x);
  EXPECT_FLOAT_EQ(1.0f, pBox->m_Scale.y);
  // The world matrix is the track (a translation by (0, 0, 2)) after the user transform.
  vantor::Matrix CWorld;
  pBox->GetWorldMatrix(CWorld, 0.0f);
  EXPECT_FLOAT_EQ(2.0f, CWorld._11);
  EXPECT_FLOAT_EQ(4.0f, CWorld._42);
  SetParam(C.p, "Rotation angle", "3.14159265");
  EXPECT_NEAR(0.0f, pBox->m_Rotation.w, 1e-6f);
  EXPECT_NEAR(1.0f, pBox->m_Rotation.x, 1e-6f);

  // "Alpha ID" re-sorts every sub-mesh instance and re-applies "Cast shadows": the first
  // change with shadows on builds the volume; switching them off keeps it, on again does not
  // rebuild.
  SetParam(C.p, "Alpha ID", "7");
  EXPECT_EQ(7, pBox->m_SubMeshInstances[0]->m_iAlphaId);
  EXPECT_FALSE(pBox->m_bShadowBuilt);
  ParamObject<Morvek::Data::IObject>(C.p, "Cast shadows").FromString("true");  // the value alone, no callback
  SetParam(C.p, "Alpha ID", "3");
  EXPECT_EQ(3, pBox->m_SubMeshInstances[0]->m_iAlphaId);
  EXPECT_TRUE(pBox->m_bCastShadows);
  ASSERT_TRUE(pBox->m_bShadowBuilt);
  IDirect3DVertexBuffer9* pVolume = pBox->m_pShadowVB;
  ASSERT_NE(nullptr, pVolume);
  SetParam(C.p, "Cast shadows", "false");
  EXPECT_FALSE(pBox->m_bCastShadows);
  EXPECT_EQ(pVolume, pBox->m_pShadowVB);
  SetParam(C.p, "Cast shadows", "true");
  EXPECT_EQ(pVolume, pBox->m_pShadowVB);
}

TEST_F(MeshModifiersTest, MeshInstanceDisconnectAndTeardownLeaveNothingBehind) {
  vantor::MeshInstance* pBox = Box();
  IEntity* pSceneEntity = static_cast<Morvek::DemoSys::CMVModifier<CSceneModifier>*>(m_pScene->p);
  {
    CEntity<CMeshInstanceModifier> C("Scene Part\\Mesh Instance");
    C->SetInput(0, pBox);
    // A consumer (the attachable modifier) skips the owner; disconnecting undoes it.
    C->SetSkip(true);
    C->SetInput(0, nullptr);
    EXPECT_FALSE(C->IsSkipped());
    EXPECT_EQ(nullptr, C->GetInput(0));
    // The sub-mesh instances stay published while their scene lives.
    ASSERT_EQ(1u, C->GetNumOutputs());
    EXPECT_EQ(static_cast<IModifierData*>(pBox->m_SubMeshInstances[0]), C->GetOutput(0));
    EXPECT_EQ(pSceneEntity, pBox->GetProducer());  // handed back
    // Parameters no longer reach the instance.
    SetParam(C.p, "X-Pos", "9");
    EXPECT_FALSE(pBox->m_bUserTransform);
    // Taken over by another modifier, then destroyed: the parts name the scene modifier
    // again, never a dead entity.
    C->SetInput(0, pBox);
    CEntity<CMeshInstanceModifier> COther("Scene Part\\Mesh Instance");
    COther->SetInput(0, pBox);
    EXPECT_EQ(AsEntity(COther.p), pBox->GetProducer());
    C->SetInput(0, Pane());
    EXPECT_EQ(AsEntity(COther.p), pBox->GetProducer());  // not C's to give back any more
  }
  EXPECT_EQ(pSceneEntity, pBox->GetProducer());
  EXPECT_EQ(pSceneEntity, pBox->m_SubMeshInstances[0]->GetProducer());

  // A scene that goes first takes its instances along; its complex makes the modifier let
  // go of them first, and of the outputs of an instance it was disconnected from.
  CEntity<CMeshInstanceModifier> C("Scene Part\\Mesh Instance");
  CEntity<CMeshInstanceModifier> CLeft("Scene Part\\Mesh Instance");
  C->SetInput(0, pBox);
  CLeft->SetInput(0, Pane());
  CLeft->SetInput(0, nullptr);
  ReleaseScene({AsEntity(C.p), AsEntity(CLeft.p)});
  EXPECT_EQ(nullptr, C->GetInput(0));
  EXPECT_EQ(0u, CLeft->GetNumOutputs());
  SetParam(C.p, "Do not render", "true");
  C->SetInput(0, nullptr);
  EXPECT_EQ(0u, C->GetNumOutputs());
}

TEST_F(MeshModifiersTest, WobblerParametersReachTheDeformer) {
  CEntity<CMeshWobblerModifier> C("Effects\\Mesh-Wobbel");
  EXPECT_STREQ("Effects\\Mesh-Wobbel", C->GetTypeName()->c_str());
  EXPECT_STREQ("class vantor::MeshInstance", C->GetInputType(0)->GetName()->c_str());
  EXPECT_EQ(0u, C->GetNumOutputs());
  EXPECT_STREQ("[-20.0,20.0]", ParamObject<Morvek::Data::IObject>(C.p, "Z Influence").GetRange());
  const int iLate = 3500;
  EXPECT_EQ("Set an input first! (MeshDeformer)", ThrownText([&] { C->Execute(&iLate); }));

  C->SetInput(0, Box());
  EXPECT_EQ("Box", GetParam(C.p, "Name"));
  EXPECT_EQ(Box(), C->m_pMeshInstance);
  const struct {
    const char* pszName;
    Morvek::Data::CMVObject<float, float>* pField;
  } kParams[] = {{"Amplitude", &C->m_fAmplitude}, {"Frequency", &C->m_fFrequency}, {"Phase", &C->m_fPhase},
                 {"X Influence", &C->m_Influence[0]}, {"Y Influence", &C->m_Influence[1]},
                 {"Z Influence", &C->m_Influence[2]}};
  for (const auto& K : kParams) {
    SCOPED_TRACE(K.pszName);
    SetParam(C.p, K.pszName, "0.25");
    EXPECT_FLOAT_EQ(0.25f, K.pField->GetValue());
  }
  SetParam(C.p, "Amplitude", "2");
  SetParam(C.p, "Frequency", "1");
  for (const char* pszName : {"Phase", "X Influence", "Y Influence", "Z Influence"}) SetParam(C.p, pszName, "0");

  // One vertex at the origin with normal +y: it moves by amplitude x cos(seconds since the
  // entry started). The entry starts at 2000 ms, the frame is at 3500 ms: 1.5 s.
  C->m_uiVertexCount = 1;
  delete[] C->m_pSourceVertices;
  delete[] C->m_pOutVertices;
  C->m_pSourceVertices = new vantor::IMeshDeformer::_sVertex[1]{{0, 0, 0, 0, 1, 0}};
  C->m_pOutVertices = new vantor::IMeshDeformer::_sVertex[1]{};
  Morvek::Time::CMVGenInterval<int> CEntry(2000, 8000);
  C->SetInterval(&CEntry);
  EXPECT_TRUE(C->Execute(&iLate));
  EXPECT_FLOAT_EQ(2.0f, C->m_fStartTime);
  EXPECT_NEAR(2.0 * std::cos(1.5), C->m_pOutVertices[0].y, 1e-5);
  // Moving the entry moves the wave's origin.
  CEntry.SetStart(3500);
  C->Execute(&iLate);
  EXPECT_NEAR(2.0f, C->m_pOutVertices[0].y, 1e-5);
  // Without an entry the origin is 0.
  C->SetInterval(nullptr);
  const int iPi = 3142;
  C->Execute(&iPi);
  EXPECT_NEAR(-2.0f, C->m_pOutVertices[0].y, 1e-4);

  C->SetInput(0, nullptr);
  EXPECT_EQ("", GetParam(C.p, "Name"));
  EXPECT_EQ("Set an input first! (MeshDeformer)", ThrownText([&] { C->Execute(&iLate); }));
}

// Connected to "Box", the wobbler moves what the scene draws of it; disconnected, the box is
// drawn as it was.
TEST_F(MeshModifiersTest, WobblerVisiblyDeformsTheConnectedInstance) {
  auto Frame = [&](CMeshWobblerModifier* pWobbler) {
    Morvek::Time::CMVGenInterval<int> CEntry(0, 10000);
    (*m_pScene)->SetInterval(&CEntry);
    Core()->MVBeginRender(false);
    const int iTime = 0;
    if (pWobbler) {
      pWobbler->SetInterval(&CEntry);
      pWobbler->Execute(&iTime);
    }
    (*m_pScene)->Execute(&iTime);
    Core()->MVEndRender(false);
    (*m_pScene)->SetInterval(nullptr);
    return pt::ReadSurface(Core()->GetBackBufferTarget()->m_pColorSurface);
  };
  auto Differing = [](const pt::Image& a, const pt::Image& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
    return n;
  };
  Core()->SetClearColor(0xFF000000u);
  const pt::Image CPlain = Frame(nullptr);
  CEntity<CMeshWobblerModifier> C("Effects\\Mesh-Wobbel");
  C->SetInput(0, Box());
  // The left edge comes towards the camera by 3, the right edge goes away by 3.
  SetParam(C.p, "Amplitude", "3");
  SetParam(C.p, "X Influence", "1.5707963");
  SetParam(C.p, "Phase", "1.5707963");
  const pt::Image CWobbled = Frame(C.p);
  EXPECT_GT(Differing(CPlain, CWobbled), CPlain.pixels.size() / 50) << Differing(CPlain, CWobbled);
  C->SetInput(0, nullptr);
  EXPECT_EQ(0u, Differing(CPlain, Frame(nullptr)));
}

TEST_F(MeshModifiersTest, WobblerRefusesMultiMaterialInstancesAndDeadScenes) {
  CEntity<CMeshWobblerModifier> C("Effects\\Mesh-Wobbel");
  // Two sub-meshes: refused after the slot and the deformer took the instance.
  EXPECT_EQ("Can only work on meshes with one submesh (multimaterial not supported)",
            ThrownText([&] { C->SetInput(0, Pane()); }));
  EXPECT_EQ(static_cast<IModifierData*>(Pane()), C->GetInput(0));
  EXPECT_EQ(Pane(), C->m_pMeshInstance);

  // An instance taken over by a mesh-instance modifier still belongs to its scene: once the
  // scene is gone the wobbler has let go instead of deforming freed memory.
  CEntity<CMeshInstanceModifier> CInstance("Scene Part\\Mesh Instance");
  CInstance->SetInput(0, Box());
  C->SetInput(0, Box());
  const int iTime = 100;
  EXPECT_TRUE(C->Execute(&iTime));
  ReleaseScene({AsEntity(CInstance.p), static_cast<Morvek::DemoSys::CMVModifier<CMeshWobblerModifier>*>(C.p)});
  EXPECT_EQ(nullptr, C->GetInput(0));
  EXPECT_EQ("Set an input first! (MeshDeformer)", ThrownText([&] { C->Execute(&iTime); }));
}

}  // namespace
