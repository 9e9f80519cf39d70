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
#include "plugins/scene/CameraModifier.h"
#include "plugins/scene/LightModifier.h"
#include "plugins/scene/MaterialManagerModifier.h"
#include "plugins/scene/SceneModifier.h"
#include "engine/scene/MeshManager.h"
#include "tests/engine/scenefile/SceneFileTestSupport.h"
// After the entity headers: the player's header brings the Windows names along.
#include "platform/testing/UiTesting.h"
#include "player/Zirbel.h"

namespace {

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::DemoSys::IEntity;

// An entity made by the built-in factory, given back to it at the end.
template <class T>
struct CEntity {
  explicit CEntity(const char* pszType) {
    Morvek::DemoSys::IEntityFactory* pFactory = CPluginFactory::GetInstance().FindFactory(CMVString(pszType), false);
    EXPECT_NE(nullptr, pFactory) << pszType;
    p = pFactory ? dynamic_cast<T*>(pFactory->Create()) : nullptr;
  }
  ~CEntity() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  T* p;
};

// A parameter set as "setparam" does: the text, then the change callback.
void SetParam(Morvek::DemoSys::IAnimatable* pAnimatable, const char* pszName, const char* pszValue) {
  Morvek::DemoSys::CMVParam* pParam = pAnimatable->GetParamByName(CMVString(pszName));
  pParam->m_pValue->FromString(pszValue);
  pParam->NotifyChanged();
}
std::string GetParam(Morvek::DemoSys::IAnimatable* pAnimatable, const char* pszName) {
  return pAnimatable->GetParamByName(CMVString(pszName))->m_pValue->ToString();
}

class SceneModifiersTest : public scenetest::SceneFixture {
 protected:
  void SetUp() override {
    scenetest::SceneFixture::SetUp();
    std::unique_ptr<vantor::Scene> CScene(scenetest::MakeScene());
    CScene->GetMaterialManager()->Register(scenetest::MakeMaterial("dummy"), false);
    UsePack({{"scene.vtr", scenetest::SceneFileBytes(CScene.get())}});
  }
};

TEST_F(SceneModifiersTest, SceneModifierOffersItsParameters) {
  CEntity<CSceneModifier> C("Scene");
  EXPECT_STREQ("Scene", C->GetTypeName()->c_str());
  EXPECT_EQ("Alpha test (ugly but fast)", GetParam(C.p, "Alpha Sorting Strategy"));
  EXPECT_STREQ("Furthest Point,Nearest Point,Center of bounding sphere,Assigned id,Alpha test (ugly but fast),World "
               "Transform Z Coordinate",
               C->GetParamByName(CMVString("Alpha Sorting Strategy"))->m_pValue->GetRange());
  EXPECT_STREQ("Vantor Scene Files (*.vtr)|*.vtr", C->GetParamByName(CMVString("FileName"))->m_pValue->GetRange());
  EXPECT_STREQ("[0,1000]", C->GetParamByName(CMVString("Camera"))->m_pValue->GetRange());
  EXPECT_STREQ("[-5000,5000]", C->GetParamByName(CMVString("Playback Speed"))->m_pValue->GetRange());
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
  // A missing plain file shows a box instead.
  UsePlainFiles();
  const size_t uBoxes = platform::testing::MessageBoxes().size();
  SetParam(C.p, "FileName", (m_CDir / "absent.vtr").c_str());
  ASSERT_EQ(uBoxes + 1, platform::testing::MessageBoxes().size());
  EXPECT_NE(std::string::npos, platform::testing::MessageBoxes().back().text.find("absent.vtr"));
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
  try {
    C->SetInput(0, &CWrong);
    FAIL() << "accepted";
  } catch (const CMVException& e) {
    EXPECT_STREQ("Connection refused: the resource manager is not managing materials.", e.What());
  }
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
  EXPECT_STREQ("[0.0,]", C->GetParamByName(CMVString("Aspect Ratio"))->m_pValue->GetRange());
  EXPECT_STREQ("[-3600.0,3600.0]", C->GetParamByName(CMVString("Y-Asis-Rotation"))->m_pValue->GetRange());
  SetParam(C.p, "FOV", "10");  // no camera yet: nothing happens
  pCamera->Update(0.0f);        // the eye from its track
  C->SetInput(0, pCamera);
  EXPECT_EQ("A", GetParam(C.p, "Name"));
  EXPECT_FLOAT_EQ(45.836624f, C->m_CFov.GetValue());
  EXPECT_FLOAT_EQ(5.0f, C->m_CYPos.GetValue());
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
  EXPECT_STREQ("[-100.000,100.000]", C->GetParamByName(CMVString("Multiplier"))->m_pValue->GetRange());
  // A position set before connecting stays pending; connecting loads the light's own.
  SetParam(C.p, "X-Pos", "8");
  C->SetInput(0, pLight);
  EXPECT_EQ("Lamp", GetParam(C.p, "Name"));
  EXPECT_FLOAT_EQ(0.0f, C->m_CAmbient.a);  // the reader clears the ambient colour
  EXPECT_FLOAT_EQ(1.0f, C->m_CDiffuse.r);
  EXPECT_FLOAT_EQ(-5.0f, C->m_CZPos.GetValue());
  EXPECT_FLOAT_EQ(0.0f, C->m_CXPos.GetValue());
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

// Reloading the scene or destroying its modifier disconnects the consumers of the old parts;
// a render texture drawing the scene is given the new drawable.
TEST_F(SceneModifiersTest, ReloadDisconnectsTheConsumersOfTheOldParts) {
  CZirbel CPlayer;
  CEntity<CSceneModifier> CScene("Scene");
  CEntity<CCameraModifier> CCamera("Scene Part\\Camera");
  CEntity<CLightModifier> CLight("Scene Part\\Light");
  CScene->SetOwner(&CPlayer);
  Morvek::DemoSys::CMVComplex CComplex;
  CComplex.AddEntity(CScene.p);
  CComplex.AddEntity(CCamera.p);
  CComplex.AddEntity(CLight.p);
  CPlayer.m_CComplexes.push_back(&CComplex);
  SetParam(CScene.p, "FileName", "scene.vtr");
  CCamera->SetInput(0, CScene->GetOutput(3));
  CLight->SetInput(0, CScene->GetOutput(5));
  SetParam(CCamera.p, "X-Asis-Rotation", "10");

  vantor::RenderTarget CTarget(CMVString("ReloadTarget"), 8, 8, false);
  CScene->GetScene()->SetRenderTarget(&CTarget);
  SetParam(CScene.p, "FileName", "scene.vtr");
  EXPECT_EQ(nullptr, CCamera->GetInput(0));
  EXPECT_EQ(nullptr, CCamera->m_pCamera);
  EXPECT_EQ(nullptr, CLight->m_pLight);
  EXPECT_EQ(&CTarget, CScene->GetScene()->m_pRenderTarget);

  // Destroyed: the consumers let go of its parts at their next use, without touching them.
  CCamera->SetInput(0, CScene->GetOutput(3));
  CLight->SetInput(0, CScene->GetOutput(5));
  SetParam(CCamera.p, "Y-Asis-Rotation", "10");
  CPlayer.m_CComplexes.clear();
  CScene->Release();
  CScene.p = nullptr;
  const int iTime = 0;
  SetParam(CCamera.p, "FOV", "30");
  EXPECT_TRUE(CCamera->Execute(&iTime));
  EXPECT_EQ(nullptr, CCamera->m_pCamera);
  SetParam(CLight.p, "X-Pos", "1");
  EXPECT_TRUE(CLight->Execute(&iTime));
  EXPECT_EQ(nullptr, CLight->m_pLight);
}

// A render texture drawing the scene keeps doing so over a reload: the new scene draws into
// its target and is executed by it.
TEST_F(SceneModifiersTest, RenderTextureTakesEachLoadedScene) {
  CZirbel CPlayer;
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
