// The scene, material-manager, camera and light modifiers, created through the built-in
// factory and driven as a script does: parameters set as text with their callbacks,
// connections through SetInput (and a complex of the player), Execute with timeline times.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "demosys/MVComplex.h"
#include "demosys/MVController.h"
#include "engine/core/RenderTarget.h"
#include "framework/common/MVException.h"
#include "plugins/PluginFactory.h"
#include "plugins/base/RenderTextureModifier.h"
#include "plugins/material/MaterialModifier.h"
#include "plugins/material/TextureModifier.h"
#include "plugins/meshes/MeshInstanceModifier.h"
#include "plugins/meshes/MeshWobblerModifier.h"
#include "plugins/scene/CameraModifier.h"
#include "plugins/scene/LightModifier.h"
#include "plugins/scene/MaterialManagerModifier.h"
#include "plugins/scene/SceneModifier.h"
#include "engine/scene/MeshManager.h"
#include "tests/engine/effects/EffectsTestSupport.h"
#include "tests/engine/scene/SceneFileTestSupport.h"
// After the entity headers: the testing header brings the Windows names along.
#include "platform/testing/UiTesting.h"
#include "tests/support/FakeEntityDirectory.h"
#include "tests/support/BuiltInEntity.h"
#include "tests/support/ThrownText.h"

namespace {

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::DemoSys::IEntity;
using Morvek::DemoSys::IModifierData;

template <class T>
using CEntity = testsupport::CBuiltInEntity<T>;

using testsupport::SetParam;
using testsupport::GetParam;
using testsupport::ParamObject;

class SceneModifiersTest : public scenetest::SceneFixture {
 protected:
  void SetUp() override {
    scenetest::SceneFixture::SetUp();
    std::unique_ptr<vantor::Scene> CScene(scenetest::MakeScene());
    CScene->GetMaterialManager()->Register(scenetest::MakeMaterial("dummy"), false);
    // "A" draws a map, so a material modifier reads its mode back from the stage.
    static_cast<vantor::Material*>(CScene->GetMaterialManager()->Get(CMVString("A")))
        ->GetStage(1)
        ->SetTexture(0, CMVString("d.bmp"));
    // Another file: only camera "b", no light, material "b" and the mesh "Box" (drawn with it).
    std::unique_ptr<vantor::Scene> COther(new vantor::Scene(CMVString("other.vtr")));
    COther->SetLength(10.0f);
    COther->AddCamera(scenetest::MakeCamera("b", vantor::Vector(0, 0, -10)));
    vantor::MaterialManager* pMaterials = new vantor::MaterialManager();
    pMaterials->Register(scenetest::MakeMaterial("b"), false);
    COther->SetMaterialManager(pMaterials);
    COther->AddMesh(scenetest::MakeMesh("Box", {"b"}));
    UsePack({{"scene.vtr", scenetest::SceneFileBytes(CScene.get())},
             {"other.vtr", scenetest::SceneFileBytes(COther.get())},
             {"d.bmp", enginetest::Bmp24(2, 2, 0xFF0000)}});
  }
};

TEST_F(SceneModifiersTest, SceneModifierOffersItsParameters) {
  CEntity<CSceneModifier> C("Scene");
  EXPECT_STREQ("Scene", C->GetTypeName()->c_str());
  EXPECT_EQ("Alpha test (ugly but fast)", GetParam(C.p, "Alpha Sorting Strategy"));
  EXPECT_STREQ("Furthest Point,Nearest Point,Center of bounding sphere,Assigned id,Alpha test (ugly but fast),World "
               "Transform Z Coordinate",
               ParamObject<Morvek::Data::IObject>(C.p, "Alpha Sorting Strategy").GetRange());
  EXPECT_STREQ("Vantor Scene Files (*.vtr)|*.vtr", ParamObject<Morvek::Data::IObject>(C.p, "FileName").GetRange());
  EXPECT_STREQ("[0,1000]", ParamObject<Morvek::Data::IObject>(C.p, "Camera").GetRange());
  EXPECT_STREQ("[-5000,5000]", ParamObject<Morvek::Data::IObject>(C.p, "Playback Speed").GetRange());
  EXPECT_EQ("-1", GetParam(C.p, "Current Time"));
  EXPECT_EQ(0u, C->GetNumInputs());
  EXPECT_EQ(0u, C->GetNumOutputs());
  const int iTime = 1000;
  EXPECT_FALSE(C->Execute(&iTime));  // no scene
}

TEST_F(SceneModifiersTest, LoadingPublishesTheScenesParts) {
  CEntity<CSceneModifier> C("Scene");
  SetParam(C.p, "Camera", "1");
  SetParam(C.p, "FileName", "scene.vtr");
  vantor::Scene* pScene = C->GetScene();
  ASSERT_NE(nullptr, pScene);
  EXPECT_EQ(pScene, C->m_pRenderable);
  EXPECT_EQ(static_cast<IEntity*>(C.p), pScene->GetProducer());
  // Camera 1 of the list ("b") is active.
  EXPECT_STREQ("b", pScene->GetActiveCamera()->m_Name.c_str());
  const char* const kTypes[] = {"class vantor::IAbstractRenderableModifier", "class vantor::MeshInstance",
                                "class vantor::MeshInstance", "class vantor::Camera", "class vantor::Camera",
                                "class vantor::Light", "class CResourceManagerModifierData"};
  ASSERT_EQ(7u, C->GetNumOutputs());
  for (unsigned int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(kTypes[i], C->GetOutput(i)->GetDataType()->GetName()->c_str());
  }
  EXPECT_EQ(pScene->GetCamera(0), C->GetOutput(3));
  SetParam(C.p, "Alpha Sorting Strategy", "Assigned id");
  EXPECT_EQ(3, pScene->GetAlphaSortingStrategy());
  SetParam(C.p, "Culling", "false");
  EXPECT_FALSE(pScene->GetCulling());
  SetParam(C.p, "Camera", "7");  // no such camera: nothing changes
  EXPECT_STREQ("b", pScene->GetActiveCamera()->m_Name.c_str());
}

TEST_F(SceneModifiersTest, FailedLoadsKeepTheOldScene) {
  CEntity<CSceneModifier> C("Scene");
  SetParam(C.p, "FileName", "scene.vtr");
  vantor::Scene* pScene = C->GetScene();
  // A member missing from the pack is an empty file: the importer's error reaches the caller.
  EXPECT_THROW(SetParam(C.p, "FileName", "absent.vtr"), CMVException);
  EXPECT_EQ(pScene, C->GetScene());
  // A missing plain file reaches the caller too, named, and shows no box of its own (the
  // command that set it shows one and answers with it).
  UsePlainFiles();
  const size_t uBoxes = platform::testing::MessageBoxes().size();
  try {
    SetParam(C.p, "FileName", (m_CDir / "absent.vtr").c_str());
    ADD_FAILURE() << "a missing file loads";
  } catch (const CMVException& e) {
    EXPECT_NE(std::string::npos, std::string(e.What()).find("absent.vtr")) << e.What();
  }
  EXPECT_EQ(uBoxes, platform::testing::MessageBoxes().size());
  EXPECT_EQ(pScene, C->GetScene());
  EXPECT_EQ(7u, C->GetNumOutputs());
}

// The scene time of a local time: speed, clamping and looping against the 10 s length.
TEST_F(SceneModifiersTest, SceneTimeFollowsSpeedLoopAndCurrentTime) {
  CEntity<CSceneModifier> C("Scene");
  SetParam(C.p, "FileName", "scene.vtr");
  Morvek::Time::CMVGenInterval<int> CEntry(1000, 30000);
  C->SetInterval(&CEntry);
  struct _sCase {
    const char* pszSpeed;
    const char* pszLoop;
    int iLocal;
    int iScene;
  };
  const _sCase kCases[] = {
      {"100", "false", 2500, 2500}, {"100", "false", 12000, 9999}, {"100", "false", -300, 0},
      {"100", "true", 12000, 2000}, {"100", "true", -2500, 7500},  {"50", "false", 3000, 1500},
      {"-100", "false", 3000, 0},
  };
  for (const _sCase& K : kCases) {
    SCOPED_TRACE(::testing::Message() << K.pszSpeed << "% loop " << K.pszLoop << " at " << K.iLocal);
    SetParam(C.p, "Playback Speed", K.pszSpeed);
    SetParam(C.p, "Loop Playback", K.pszLoop);
    EXPECT_EQ(K.iScene, C->MapSceneTime(K.iLocal));
  }
  SetParam(C.p, "Playback Speed", "100");
  SetParam(C.p, "Loop Playback", "false");
  SetParam(C.p, "Current Time", "4000");
  EXPECT_EQ(4000, C->MapSceneTime(100));
  EXPECT_EQ(100, C->MapSceneTime(100));

  // Execute draws at the entry's local time.
  Core()->MVBeginRender(false);
  const int iDemoMs = 3500;
  EXPECT_TRUE(C->Execute(&iDemoMs));
  Core()->MVEndRender(false);
  EXPECT_FLOAT_EQ(2.5f, C->GetScene()->GetCurrentTime());
  EXPECT_EQ(&CEntry, C->GetScene()->m_pInterval);
  // Drawn by a consumer, it draws nothing itself.
  C->m_bDrawsItself = false;
  const int iLater = 5000;
  EXPECT_TRUE(C->Execute(&iLater));
  EXPECT_FLOAT_EQ(2.5f, C->GetScene()->GetCurrentTime());
  C->m_bDrawsItself = true;
  C->SetInterval(nullptr);
  EXPECT_FALSE(C->Execute(&iLater));
}

}  // namespace

namespace scenemodtest {
class CHalfSpeed;
}  // namespace scenemodtest
MV_TYPE_NAME(scenemodtest::CHalfSpeed, "class CHalfSpeed")

namespace scenemodtest {
// A controller holds the speed at 50 %: 10 ms steps give the constant-speed result, and a
// new timeline entry starts the accumulation again.
class CHalfSpeed : public Morvek::DemoSys::CMVController<CHalfSpeed> {
 public:
  explicit CHalfSpeed(Morvek::DemoSys::IEntityFactory* pFactory) : CMVController<CHalfSpeed>(pFactory) {}
  bool Execute(const int* piTimeMs) override {
    ++m_iUpdates;
    m_iLast = *piTimeMs;
    if (m_pTarget) m_pTarget->m_pValue->FromString("50");
    return true;
  }
  int m_iUpdates = 0;
  int m_iLast = 0;
};
}  // namespace scenemodtest

namespace {
using scenemodtest::CHalfSpeed;

TEST_F(SceneModifiersTest, ControlledSpeedStepsWithTheController) {
  CEntity<CSceneModifier> C("Scene");
  SetParam(C.p, "FileName", "scene.vtr");
  Morvek::Time::CMVGenInterval<int> CEntry(1000, 30000);
  C->SetInterval(&CEntry);
  CHalfSpeed CController(nullptr);
  Morvek::DemoSys::CMVParam* pSpeed = C->GetParamByName(CMVString("Playback Speed"));
  CController.Attach(pSpeed);
  ASSERT_EQ(&CController, pSpeed->m_pController);
  EXPECT_EQ(0, C->MapSceneTime(0));
  EXPECT_EQ(1500, C->MapSceneTime(3000));
  EXPECT_EQ(4000, CController.m_iLast);  // the last update at the entry's start + local time
  EXPECT_EQ(1502, C->MapSceneTime(3005));
  EXPECT_EQ(1000, C->MapSceneTime(2000));  // backwards
  Morvek::Time::CMVGenInterval<int> CNext(5000, 9000);
  C->SetInterval(&CNext);
  EXPECT_EQ(500, C->MapSceneTime(1000));
  pSpeed->m_pController = nullptr;
}

TEST_F(SceneModifiersTest, MaterialManagerPublishesTheScenesMaterialsInNameOrder) {
  CEntity<CSceneModifier> CScene("Scene");
  SetParam(CScene.p, "FileName", "scene.vtr");
  CEntity<CMaterialManagerModifier> C("Misc\\Material Manager");
  EXPECT_TRUE(C->IsSkipped());
  const int iTime = 0;
  EXPECT_FALSE(C->Execute(&iTime));
  ASSERT_EQ(1u, C->GetNumInputs());
  EXPECT_STREQ("class CResourceManagerModifierData", C->GetInputType(0)->GetName()->c_str());
  for (int iRound = 0; iRound < 2; ++iRound) {
    SCOPED_TRACE(iRound);
    C->SetInput(0, CScene->GetOutput(6));
    ASSERT_EQ(4u, C->GetNumOutputs());
    const char* const kNames[] = {"A", "b", "dummy", "Glass"};
    for (unsigned int i = 0; i < 4; ++i) EXPECT_STREQ(kNames[i], C->GetOutput(i)->GetName()->c_str());
    EXPECT_STREQ("class vantor::Material", C->GetOutput(0)->GetDataType()->GetName()->c_str());
  }
  C->SetInput(0, nullptr);
  EXPECT_EQ(0u, C->GetNumOutputs());
  vantor::MeshManager COther;
  CResourceManagerModifierData CWrong(&COther);
  EXPECT_EQ("Connection refused: the resource manager is not managing materials.",
            testsupport::ThrownText([&] { C->SetInput(0, &CWrong); }));
  EXPECT_EQ(0u, C->GetNumOutputs());
  EXPECT_EQ(nullptr, C->m_pMaterialManager);
}

TEST_F(SceneModifiersTest, CameraModifierDrivesItsCamera) {
  CEntity<CSceneModifier> CScene("Scene");
  SetParam(CScene.p, "FileName", "scene.vtr");
  vantor::Camera* pCamera = CScene->GetScene()->GetCamera(0);
  pCamera->m_fFov = 0.8f;
  CEntity<CCameraModifier> C("Scene Part\\Camera");
  EXPECT_STREQ("Scene Part\\Camera", C->GetTypeName()->c_str());
  EXPECT_STREQ("class vantor::Camera", C->GetInputType(0)->GetName()->c_str());
  EXPECT_STREQ("[0.0,]", ParamObject<Morvek::Data::IObject>(C.p, "Aspect Ratio").GetRange());
  EXPECT_STREQ("[-3600.0,3600.0]", ParamObject<Morvek::Data::IObject>(C.p, "Y-Asis-Rotation").GetRange());
  SetParam(C.p, "FOV", "10");  // no camera yet: nothing happens
  pCamera->Update(0.0f);        // the eye from its track
  C->SetInput(0, pCamera);
  EXPECT_EQ("A", GetParam(C.p, "Name"));
  EXPECT_FLOAT_EQ(45.836624f, std::stof(GetParam(C.p, "FOV")));
  EXPECT_FLOAT_EQ(5.0f, std::stof(GetParam(C.p, "Y-Pos")));
  SetParam(C.p, "FOV", "45.836624");
  EXPECT_NEAR(0.8f, pCamera->m_fFov, 1e-6f);
  pCamera->m_bProjectionDirty = false;
  SetParam(C.p, "Far Clip", "123");
  EXPECT_FLOAT_EQ(123.0f, pCamera->m_fFar);
  EXPECT_TRUE(pCamera->m_bProjectionDirty);

  // Static: the parameter positions are eye and target.
  SetParam(C.p, "Static", "true");
  EXPECT_TRUE(pCamera->m_bStatic);
  SetParam(C.p, "X-Pos", "4");
  SetParam(C.p, "Target-ZPos", "9");
  const int iTime = 0;
  EXPECT_TRUE(C->Execute(&iTime));
  EXPECT_FLOAT_EQ(4.0f, pCamera->m_Eye.x);
  EXPECT_FLOAT_EQ(9.0f, pCamera->m_Target.z);
  // Tracked: they become offsets.
  SetParam(C.p, "Static", "false");
  EXPECT_TRUE(pCamera->m_bUseOffsets);
  C->Execute(&iTime);
  EXPECT_FLOAT_EQ(4.0f, pCamera->m_EyeOffset.x);
  // Any rotation change installs the matrix, identity included.
  SetParam(C.p, "X-Asis-Rotation", "0");
  EXPECT_EQ(&C->m_CRotation, pCamera->m_pExtraTransform);
  EXPECT_FLOAT_EQ(1.0f, C->m_CRotation._11);
  SetParam(C.p, "X-Asis-Rotation", "90");
  EXPECT_NEAR(0.0f, C->m_CRotation._11, 1e-6f);
  // Disconnecting: track mode again, and the camera lets go of the matrix.
  SetParam(C.p, "Static", "true");
  C->SetInput(0, nullptr);
  EXPECT_FALSE(pCamera->m_bStatic);
  EXPECT_EQ(nullptr, pCamera->m_pExtraTransform);
  // A camera connected last is released by the destructor.
  C->SetInput(0, pCamera);
  SetParam(C.p, "Z-Asis-Rotation", "30");
  ASSERT_EQ(&C->m_CRotation, pCamera->m_pExtraTransform);
  C->Release();
  C.p = nullptr;
  EXPECT_EQ(nullptr, pCamera->m_pExtraTransform);
}

TEST_F(SceneModifiersTest, LightModifierDrivesItsLight) {
  CEntity<CSceneModifier> CScene("Scene");
  SetParam(CScene.p, "FileName", "scene.vtr");
  vantor::Light* pLight = CScene->GetScene()->GetLight(0);
  CEntity<CLightModifier> C("Scene Part\\Light");
  EXPECT_STREQ("[-100.000,100.000]", ParamObject<Morvek::Data::IObject>(C.p, "Multiplier").GetRange());
  // A position set before connecting stays pending; connecting loads the light's own.
  SetParam(C.p, "X-Pos", "8");
  C->SetInput(0, pLight);
  EXPECT_EQ("Lamp", GetParam(C.p, "Name"));
  // Colours as text are packed ARGB: the reader clears the ambient colour's alpha, the
  // diffuse red is full.
  EXPECT_EQ(0u, std::stoul(GetParam(C.p, "Ambient")) >> 24);
  EXPECT_EQ(0xFFu, (std::stoul(GetParam(C.p, "Diffuse")) >> 16) & 0xFFu);
  EXPECT_FLOAT_EQ(-5.0f, std::stof(GetParam(C.p, "Z-Pos")));
  EXPECT_FLOAT_EQ(0.0f, std::stof(GetParam(C.p, "X-Pos")));
  SetParam(C.p, "Y-Pos", "3");
  EXPECT_FLOAT_EQ(0.0f, pLight->Position.y);
  const int iTime = 0;
  C->Execute(&iTime);
  EXPECT_FLOAT_EQ(3.0f, pLight->Position.y);
  EXPECT_FLOAT_EQ(-5.0f, pLight->Position.z);
  // Colour times multiplier, alpha included.
  SetParam(C.p, "Diffuse", std::to_string(0x80FF0000u).c_str());
  SetParam(C.p, "Multiplier", "2");
  EXPECT_NEAR(2.0f, pLight->Diffuse.r, 1e-6f);
  EXPECT_NEAR(2.0f * 128.0f / 255.0f, pLight->Diffuse.a, 1e-6f);
  SetParam(C.p, "Enabled", "false");
  EXPECT_FALSE(pLight->m_bEnabled);
}

}  // namespace

namespace scenemodtest {
class CSubMeshSink;
}  // namespace scenemodtest
MV_TYPE_NAME(scenemodtest::CSubMeshSink, "class CSubMeshSink")

namespace scenemodtest {
// A consumer of sub-mesh instances (as the particle attachments are).
class CSubMeshSink : public Morvek::DemoSys::CMVModifier<CSubMeshSink> {
 public:
  explicit CSubMeshSink(Morvek::DemoSys::IEntityFactory* pFactory) : CMVModifier<CSubMeshSink>(pFactory) {
    m_CInputs.push_back(nullptr);
    m_CInputTypes.push_back(new Morvek::DemoSys::CMVModifierDataType<vantor::SubMeshInstance>());
  }
  bool Execute(const int*) override { return true; }
};
}  // namespace scenemodtest

namespace {
using scenemodtest::CSubMeshSink;

vantor::Camera* CameraNamed(vantor::Scene* pScene, const char* pszName) {
  for (unsigned short i = 0; i < pScene->GetCameraCount(); ++i)
    if (pScene->GetCamera(i)->m_Name == pszName) return pScene->GetCamera(i);
  return nullptr;
}

// The scene modifier and the consumers of its parts in one complex of a player (a stand-in
// directory): camera, light, material manager, a material modifier on the manager's "A" with
// a texture modifier on its diffuse data, mesh-instance modifiers on "Box" and "Pane", a sink
// on the first sub-mesh instance of "Box" and a wobbler on the instance "Box".
struct CConsumers {
  explicit CConsumers(testsupport::CFakeEntityDirectory* pPlayer) {
    for (IEntity* p : std::initializer_list<IEntity*>{S.p, Cam.p, Lamp.p, MM.p, Mat.p, Tex.p, Box.p, Pane.p, &Sink,
                                                      Wob.p}) {
      p->SetOwner(pPlayer);
      CComplex.AddEntity(p);
    }
    pPlayer->m_CComplexes.push_back(&CComplex);
    m_pPlayer = pPlayer;
  }
  ~CConsumers() { m_pPlayer->m_CComplexes.clear(); }
  void Connect() {
    vantor::Scene* pScene = S->GetScene();
    Cam->SetInput(0, CameraNamed(pScene, "A"));
    Lamp->SetInput(0, S->GetOutput(5));
    MM->SetInput(0, S->GetOutput(6));
    Mat->SetInput(0, MM->GetOutput(0));  // "A"
    Tex->SetInput(0, Mat->GetOutput(0));
    Box->SetInput(0, pScene->GetMeshInstance(0));
    Pane->SetInput(0, pScene->GetMeshInstance(1));
    Sink.SetInput(0, Box->GetOutput(0));
    Wob->SetInput(0, pScene->GetMeshInstance(0));
  }

  testsupport::CFakeEntityDirectory* m_pPlayer;
  CEntity<CSceneModifier> S{"Scene"};
  CEntity<CCameraModifier> Cam{"Scene Part\\Camera"};
  CEntity<CLightModifier> Lamp{"Scene Part\\Light"};
  CEntity<CMaterialManagerModifier> MM{"Misc\\Material Manager"};
  CEntity<CMaterialModifier> Mat{"Scene Part\\Material"};
  CEntity<CTextureModifier> Tex{"Texture"};
  CEntity<CMeshInstanceModifier> Box{"Scene Part\\Mesh Instance"};
  CEntity<CMeshInstanceModifier> Pane{"Scene Part\\Mesh Instance"};
  CSubMeshSink Sink{nullptr};
  CEntity<CMeshWobblerModifier> Wob{"Effects\\Mesh-Wobbel"};
  Morvek::DemoSys::CMVComplex CComplex;
};

vantor::Material* MaterialOf(vantor::Scene* pScene, const char* pszName) {
  return static_cast<vantor::Material*>(pScene->GetMaterialManager()->Get(CMVString(pszName)));
}
IModifierData* AsData(vantor::Material* pMaterial) {
  return static_cast<Morvek::DemoSys::CMVModifierData<vantor::Material>*>(pMaterial);
}

// A reload connects every consumer to the same part of the new scene (by kind and name), the
// ones that passed parts on first; a consumer whose part the new scene lacks is left
// disconnected, and nothing names the old parts any more.
TEST_F(SceneModifiersTest, ReloadReconnectsTheConsumersWhosePartsRemain) {
  testsupport::CFakeEntityDirectory CPlayer;
  CConsumers C(&CPlayer);
  SetParam(C.S.p, "FileName", "scene.vtr");
  C.Connect();
  SetParam(C.Cam.p, "X-Asis-Rotation", "10");
  SetParam(C.Wob.p, "Amplitude", "0.5");
  vantor::RenderTarget CTarget(CMVString("ReloadTarget"), 8, 8, false);
  C.S->GetScene()->SetRenderTarget(&CTarget);

  // The same file again: every part is there.
  SetParam(C.S.p, "FileName", "scene.vtr");
  vantor::Scene* pScene = C.S->GetScene();
  EXPECT_EQ(&CTarget, pScene->m_pRenderTarget);
  EXPECT_EQ(static_cast<IModifierData*>(CameraNamed(pScene, "A")), C.Cam->GetInput(0));
  EXPECT_EQ(CameraNamed(pScene, "A"), C.Cam->m_pCamera);
  EXPECT_EQ(static_cast<IModifierData*>(pScene->GetLight(0)), C.Lamp->GetInput(0));
  EXPECT_EQ(C.S->GetOutput(6), C.MM->GetInput(0));
  ASSERT_EQ(4u, C.MM->GetNumOutputs());
  EXPECT_EQ(AsData(MaterialOf(pScene, "A")), C.MM->GetOutput(0));
  EXPECT_EQ(AsData(MaterialOf(pScene, "A")), C.Mat->GetInput(0));
  ASSERT_EQ(5u, C.Mat->GetNumOutputs());  // the texture data and the new "A" only
  EXPECT_EQ(AsData(MaterialOf(pScene, "A")), C.Mat->GetOutput(4));
  EXPECT_EQ(C.Mat->GetOutput(0), C.Tex->GetInput(0));
  vantor::MeshInstance* pBox = pScene->GetMeshInstance(0);
  EXPECT_EQ(static_cast<IModifierData*>(pBox), C.Box->GetInput(0));
  ASSERT_EQ(1u, C.Box->GetNumOutputs());
  EXPECT_EQ(static_cast<IModifierData*>(pBox->m_SubMeshInstances[0]), C.Box->GetOutput(0));
  EXPECT_EQ(C.Box->GetOutput(0), C.Sink.GetInput(0));
  EXPECT_EQ(static_cast<IModifierData*>(pScene->GetMeshInstance(1)), C.Pane->GetInput(0));
  EXPECT_EQ(pBox, C.Wob->m_pMeshInstance);
  const int iTime = 100;
  EXPECT_TRUE(C.Wob->Execute(&iTime));
  EXPECT_TRUE(pBox->m_SubMeshInstances[0]->DrawsOwnVertices());
  // The editors act on the new parts.
  SetParam(C.Mat.p, "Diffuse Color", "4278255360");  // 0xFF00FF00
  EXPECT_EQ(0xFF00FF00u, MaterialOf(pScene, "A")->m_CDiffuse.GetARGB());
  SetParam(C.Box.p, "Y-Pos", "3");
  EXPECT_FLOAT_EQ(3.0f, pBox->m_Position.y);

  // A file without camera "A", the light, material "A" and the mesh "Pane".
  SetParam(C.S.p, "FileName", "other.vtr");
  pScene = C.S->GetScene();
  EXPECT_EQ(nullptr, C.Cam->GetInput(0));
  EXPECT_EQ(nullptr, C.Cam->m_pCamera);
  EXPECT_EQ(nullptr, C.Lamp->GetInput(0));
  EXPECT_EQ(nullptr, C.Lamp->m_pLight);
  EXPECT_EQ(C.S->GetOutput(3), C.MM->GetInput(0));  // itself, "Box", camera "b", the manager
  EXPECT_EQ(1u, C.MM->GetNumOutputs());
  EXPECT_EQ(nullptr, C.Mat->GetInput(0));
  EXPECT_EQ(4u, C.Mat->GetNumOutputs());
  SetParam(C.Mat.p, "Diffuse Color", "4294901760");  // reaches no material
  EXPECT_EQ(nullptr, C.Mat->m_pMaterial);
  EXPECT_EQ(static_cast<IModifierData*>(pScene->GetMeshInstance(0)), C.Box->GetInput(0));
  EXPECT_EQ(C.Box->GetOutput(0), C.Sink.GetInput(0));
  EXPECT_EQ(nullptr, C.Pane->GetInput(0));
  EXPECT_EQ(0u, C.Pane->GetNumOutputs());
  EXPECT_EQ(pScene->GetMeshInstance(0), C.Wob->m_pMeshInstance);
  EXPECT_TRUE(C.Wob->Execute(&iTime));
}

// Released by its complex, the scene modifier's consumers have let go of every part before
// it goes, those passed on by others and those kept after a disconnection included, and
// publish none of them any more; the complex alone does it, without the player's list.
TEST_F(SceneModifiersTest, ConsumersLetGoOfTheirPartsWhenTheSceneModifierGoes) {
  testsupport::CFakeEntityDirectory CPlayer;
  CConsumers C(&CPlayer);
  SetParam(C.S.p, "FileName", "scene.vtr");
  C.Connect();
  SetParam(C.Cam.p, "Y-Asis-Rotation", "10");
  C.Box->SetInput(0, nullptr);  // its outputs stay while the scene lives
  EXPECT_EQ(1u, C.Box->GetNumOutputs());
  CPlayer.m_CComplexes.clear();
  ASSERT_EQ(static_cast<IEntity*>(C.S.p), C.CComplex.GetVertices()[0]->m_Data);
  C.CComplex.ReleaseEntity(C.CComplex.GetVertices()[0]);
  C.S.p = nullptr;
  for (IEntity* pConsumer : std::initializer_list<IEntity*>{C.Cam.p, C.Lamp.p, C.MM.p, C.Mat.p, C.Box.p, C.Pane.p,
                                                            &C.Sink, C.Wob.p}) {
    Morvek::DemoSys::IModifier* pModifier = static_cast<Morvek::DemoSys::IModifier*>(pConsumer);
    for (unsigned int i = 0; i < pModifier->GetNumInputs(); ++i) EXPECT_EQ(nullptr, pModifier->GetInput(i));
  }

  const int iTime = 0;
  SetParam(C.Cam.p, "FOV", "30");
  EXPECT_TRUE(C.Cam->Execute(&iTime));
  EXPECT_EQ(nullptr, C.Cam->m_pCamera);
  SetParam(C.Lamp.p, "X-Pos", "1");
  EXPECT_TRUE(C.Lamp->Execute(&iTime));
  EXPECT_EQ(nullptr, C.Lamp->m_pLight);
  EXPECT_EQ(0u, C.MM->GetNumOutputs());
  EXPECT_EQ(nullptr, C.MM->m_pMaterialManager);
  SetParam(C.Mat.p, "Specular Enable", "true");
  SetParam(C.Tex.p, "Name", "d.bmp");
  EXPECT_EQ(nullptr, C.Mat->m_pMaterial);
  EXPECT_EQ(4u, C.Mat->GetNumOutputs());
  EXPECT_EQ(0u, C.Box->GetNumOutputs());
  EXPECT_EQ(0u, C.Pane->GetNumOutputs());
  EXPECT_THROW(C.Wob->Execute(&iTime), CMVException);  // "Set an input first!"
}

// A render texture drawing the scene keeps doing so over a reload: the new scene draws into
// its target and is executed by it.
TEST_F(SceneModifiersTest, RenderTextureTakesEachLoadedScene) {
  testsupport::CFakeEntityDirectory CPlayer;
  CEntity<CSceneModifier> CScene("Scene");
  CEntity<CRenderTextureModifier> CTexture("RenderTexture");
  CScene->SetOwner(&CPlayer);
  Morvek::DemoSys::CMVComplex CComplex;
  CComplex.AddEntity(CScene.p);
  CComplex.AddEntity(CTexture.p);
  CPlayer.m_CComplexes.push_back(&CComplex);
  SetParam(CScene.p, "FileName", "scene.vtr");
  CTexture->SetInput(0, CScene->GetOutput(0));
  ASSERT_EQ(CTexture->GetTarget(), CScene->GetScene()->m_pRenderTarget);
  SetParam(CScene.p, "FileName", "scene.vtr");
  EXPECT_EQ(CTexture->GetTarget(), CScene->GetScene()->m_pRenderTarget);
  EXPECT_EQ(CScene->GetScene(), CTexture->m_pInputRenderable);
  EXPECT_TRUE(CScene->IsSkipped());
  EXPECT_EQ(static_cast<Morvek::DemoSys::IModifierData*>(static_cast<vantor::IAbstractRenderableModifier*>(CScene.p)),
            CTexture->GetInput(0));
  CPlayer.m_CComplexes.clear();
}

}  // namespace
