// vantor::Scene: the scene body written and read back, the active camera rule, the loading
// step that resolves materials and queues the instances, and the frame's drawing steps.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/RenderQueue.h"
#include "engine/core/RenderTarget.h"
#include "engine/scene/MeshManager.h"
#include "framework/common/MVException.h"
#include "tests/engine/scene/SceneFileTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

namespace pt = platform::testing;
using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using scenetest::MakeScene;

bool Contains(const std::string& CText, const std::string& CPart) { return CText.find(CPart) != std::string::npos; }

class SceneTest : public scenetest::SceneFixture {
 protected:
  // The body of a scene, written under the context of that name.
  static std::string Body(vantor::Scene* pScene, const char* pszContext = "binary") {
    scenetest::CStringOStream COut;
    Morvek::Data::Serialization::CMVSerializationContext CContext{CMVString(pszContext)};
    pScene->Serialize(&COut, &CContext);
    return COut.m_CBytes;
  }
  static std::unique_ptr<vantor::Scene> ReadBody(const std::string& CBytes, const char* pszContext = "binary") {
    std::unique_ptr<vantor::Scene> CScene(new vantor::Scene(CMVString("read.vtr")));
    auto CIn = scenetest::MemoryIn(CBytes);
    Morvek::Data::Serialization::CMVSerializationContext CContext{CMVString(pszContext)};
    CScene->Deserialize(CIn.get(), &CContext);
    return CScene;
  }
  static unsigned int SolidCount(vantor::Scene* pScene, vantor::RenderQueue::RenderQueueGroupKey eGroup) {
    unsigned int uCount = 0;
    vantor::RenderQueue::MaterialMap* pMap = pScene->GetRenderQueue()->GetGroup(eGroup);
    for (auto it = pMap->Begin(); it != pMap->End(); ++it) uCount += it->value->Size();
    return uCount;
  }
};

// Writing and reading the body again gives the same ambient colour, length, cameras (in name
// order), lights and meshes, plain and packed; "A" is active whatever the file order.
TEST_F(SceneTest, BodyRoundTripKeepsEverythingAndPicksTheSmallestCameraName) {
  std::unique_ptr<vantor::Scene> CScene(MakeScene());
  for (const char* pszContext : {"binary", "compression"}) {
    SCOPED_TRACE(pszContext);
    std::unique_ptr<vantor::Scene> CRead = ReadBody(Body(CScene.get(), pszContext), pszContext);
    EXPECT_EQ(0xFF102030u, CRead->GetAmbientColor());
    EXPECT_FLOAT_EQ(10.0f, CRead->GetLength());
    ASSERT_EQ(2u, CRead->GetCameraCount());
    EXPECT_STREQ("A", CRead->GetCamera(0)->m_Name.c_str());
    EXPECT_STREQ("b", CRead->GetCamera(1)->m_Name.c_str());
    EXPECT_EQ(CRead->GetCamera(0), CRead->GetActiveCamera());
    EXPECT_FLOAT_EQ(5.0f, CRead->GetCamera(0)->m_PositionTrack.m_Keys[0].value.y);
    ASSERT_EQ(1u, CRead->GetLightCount());
    EXPECT_STREQ("Lamp", CRead->GetLight(0)->m_Name.c_str());
    EXPECT_FLOAT_EQ(-5.0f, CRead->GetLight(0)->Position.z);
    ASSERT_EQ(2u, CRead->GetMeshInstanceCount());
    EXPECT_STREQ("Box", CRead->GetMeshInstance(0)->m_Name.c_str());
    EXPECT_STREQ("Pane", CRead->GetMeshInstance(1)->m_Name.c_str());
    EXPECT_EQ(CRead.get(), CRead->GetMeshInstance(1)->GetScene());
    ASSERT_EQ(2u, CRead->GetMeshInstance(1)->m_SubMeshInstances.Size());
    vantor::Matrix CWorld;
    CRead->GetMeshInstance(1)->GetWorldMatrix(CWorld, 0.0f);
    EXPECT_NEAR(3.0f, CWorld._41, 0.01f);
    // The reader clears the light's ambient colour; apart from that a plain body comes back
    // byte for byte.
    if (std::string(pszContext) == "binary") {
      CScene->GetLight(0)->Ambient = CRead->GetLight(0)->Ambient;
      EXPECT_EQ(Body(CScene.get(), pszContext), Body(CRead.get(), pszContext));
    }
  }
}

TEST_F(SceneTest, BodyWithoutCamerasOrCutShortIsRefused) {
  std::string CBytes;
  scenetest::Put<unsigned int>(CBytes, 0xFF000000u);
  scenetest::Put<float>(CBytes, 1.0f);
  scenetest::Put<unsigned short>(CBytes, 0);
  ASSERT_EQ("Number of cameras in scene is 0! Aborting.", testsupport::ThrownText([&] { ReadBody(CBytes); }));
  std::unique_ptr<vantor::Scene> CScene(MakeScene());
  const std::string CFull = Body(CScene.get());
  for (size_t uCut : {size_t(3), size_t(9), CFull.size() - 1}) {
    SCOPED_TRACE(uCut);
    EXPECT_THROW(ReadBody(CFull.substr(0, uCut)), CMVException);
  }
}

TEST_F(SceneTest, ActiveCameraChangesOnlyToAKnownName) {
  std::unique_ptr<vantor::Scene> CScene(MakeScene());
  vantor::Camera* pA = CScene->GetActiveCamera();
  ASSERT_STREQ("A", pA->m_Name.c_str());
  CScene->SetActiveCamera(CMVString("nobody"));
  EXPECT_EQ(pA, CScene->GetActiveCamera());
  CScene->SetActiveCamera(CMVString("B"));  // names ignore case
  EXPECT_STREQ("b", CScene->GetActiveCamera()->m_Name.c_str());
}

// LoadAll gives every sub-mesh its material by name and queues each instance once: "A" and
// "b" solid, "Glass" alpha, an effect-file material in the FX group; an instance whose
// material the scene lacks gets "dummy", one error line, and stays out of the queue.
TEST_F(SceneTest, LoadAllQueuesByMaterialAndFallsBackToDummy) {
  std::unique_ptr<vantor::Scene> CScene(MakeScene());
  CScene->AddMesh(scenetest::MakeMesh("Orphan", {"Missing"}));
  vantor::Material* pFx = new vantor::Material(CMVString("Fx"));
  pFx->m_iKind = 1;
  CScene->GetMaterialManager()->Register(pFx, false);
  CScene->AddMesh(scenetest::MakeMesh("Shiny", {"Fx"}));
  coretest::DebugLog().clear();
  coretest::ErrorLog().clear();

  CScene->LoadAll();
  EXPECT_EQ(2u, SolidCount(CScene.get(), vantor::RenderQueue::SOLID));
  EXPECT_EQ(1u, SolidCount(CScene.get(), vantor::RenderQueue::ALPHA));
  EXPECT_EQ(1u, SolidCount(CScene.get(), vantor::RenderQueue::FX));
  EXPECT_EQ(4u, CScene->GetRenderQueue()->GetAddedCount());
  const std::string& CDebug = coretest::DebugLog();
  EXPECT_TRUE(Contains(CDebug, "[vantor][scene]: Adding item A to renderqueue (Group SOLID). \r\n")) << CDebug;
  EXPECT_TRUE(Contains(CDebug, "[vantor][scene]: Adding item Glass to renderqueue (Group ALPHA). \r\n")) << CDebug;
  EXPECT_TRUE(Contains(CDebug, "[vantor][scene]: Adding item Fx to renderqueue (Group FX). \r\n")) << CDebug;
  EXPECT_TRUE(Contains(coretest::ErrorLog(),
                       "[vantor][scene](LoadAll): Encountered NULL-Material for a submeshinstance of meshinstanceOrphan "
                       ", replacing with dummy.This will most likeley lead to trouble.\r\n"))
      << coretest::ErrorLog();
  vantor::SubMeshInstance* pOrphan = CScene->FindMeshInstance(CMVString("orphan"))->m_SubMeshInstances[0];
  ASSERT_NE(nullptr, pOrphan->GetMaterial());
  EXPECT_STREQ("dummy", pOrphan->GetMaterial()->GetName()->c_str());
  EXPECT_EQ(pOrphan->GetMaterial(), pOrphan->GetSubMesh()->m_pMaterial);
  EXPECT_STREQ("A", CScene->GetMeshInstance(0)->m_SubMeshInstances[0]->GetMaterial()->GetName()->c_str());
}

// A clone joins the scene with the scene as its own, and LoadAll queues it once.
TEST_F(SceneTest, ClonesAreQueuedOnceByLoadAll) {
  std::unique_ptr<vantor::Scene> CScene(MakeScene());
  vantor::MeshInstance* pClone = CScene->GetMeshInstance(0)->Clone();
  CScene->AddClonedMeshInstance(pClone);
  EXPECT_EQ(CScene.get(), pClone->GetScene());
  EXPECT_EQ(0u, CScene->GetRenderQueue()->GetAddedCount());
  coretest::ErrorLog().clear();
  CScene->LoadAll();
  EXPECT_EQ(4u, CScene->GetRenderQueue()->GetAddedCount());
  EXPECT_EQ(3u, SolidCount(CScene.get(), vantor::RenderQueue::SOLID));
  EXPECT_FALSE(CScene->GetMaterialManager()->IsRegistered(CMVString("dummy")));
  EXPECT_EQ("", coretest::ErrorLog());
}

TEST_F(SceneTest, SettingsReachTheQueueAndTheInstances) {
  std::unique_ptr<vantor::Scene> CScene(MakeScene());
  CScene->LoadAll();
  CScene->GetRenderQueue()->m_bRebuild = false;
  CScene->SetAlphaSortingStrategy(vantor::Scene::SORT_WORLD_Z);
  EXPECT_TRUE(CScene->GetRenderQueue()->m_bRebuild);
  EXPECT_EQ(5, CScene->GetAlphaSortingStrategy());
  vantor::SubMeshInstance* pSub = CScene->GetMeshInstance(0)->m_SubMeshInstances[0];
  pSub->m_bInView = false;
  CScene->SetCulling(false);
  EXPECT_TRUE(pSub->m_bInView);
  EXPECT_FALSE(CScene->GetCulling());
}

// One frame: camera update, view and projection, c16 = eye, the back buffer cleared, lights
// 0-7 off, then the queue's draws; the scene's time is kept.
TEST_F(SceneTest, RenderSetsTheCameraClearsAndDraws) {
  std::unique_ptr<vantor::Scene> CScene(MakeScene());
  CScene->LoadAll();
  Core()->SetClearColor(0xFF0000FFu);
  pt::ClearD3D9Records(Device());
  Core()->MVBeginRender(false);
  CScene->Render(2.5f);
  Core()->MVEndRender(false);
  EXPECT_FLOAT_EQ(2.5f, CScene->GetCurrentTime());
  EXPECT_EQ(4, CScene->GetRenderQueue()->m_iSortMode);

  vantor::Camera* pCamera = CScene->GetActiveCamera();
  const D3DMATRIX View = pt::Transform(Device(), D3DTS_VIEW);
  const D3DMATRIX Projection = pt::Transform(Device(), D3DTS_PROJECTION);
  EXPECT_EQ(0, std::memcmp(&View, &pCamera->m_View, sizeof(D3DMATRIX)));
  EXPECT_EQ(0, std::memcmp(&Projection, &pCamera->m_Projection, sizeof(D3DMATRIX)));
  const std::array<float, 4> C16 = pt::VertexShaderConstantF(Device(), 16);
  EXPECT_FLOAT_EQ(0.0f, C16[0]);
  EXPECT_FLOAT_EQ(5.0f, C16[1]);
  EXPECT_FLOAT_EQ(-10.0f, C16[2]);
  EXPECT_FLOAT_EQ(0.0f, C16[3]);

  std::vector<std::string> CClears = coretest::Calls(Device(), "Clear");
  ASSERT_EQ(1u, CClears.size());
  EXPECT_TRUE(Contains(CClears[0], std::to_string(0xFF0000FFu))) << CClears[0];
  std::vector<std::string> CLights = coretest::Calls(Device(), "LightEnable");
  EXPECT_EQ(8u, CLights.size());
  std::vector<std::string> CCalls = pt::CallLog(Device());
  size_t uClear = 0, uFirstDraw = 0;
  for (size_t i = 0; i < CCalls.size(); ++i) {
    if (!uClear && CCalls[i].compare(0, 5, "Clear") == 0) uClear = i + 1;
    if (!uFirstDraw && CCalls[i].compare(0, 4, "Draw") == 0) uFirstDraw = i + 1;
  }
  EXPECT_LT(uClear, uFirstDraw);
  EXPECT_FALSE(pt::Draws(Device()).empty());
}

TEST_F(SceneTest, RenderWithoutCamerasLogsAndThrows) {
  vantor::Scene CScene{CMVString("empty.vtr")};
  ASSERT_EQ("[vantor][Scene]: No Cameras specified in scene...", testsupport::ThrownText([&] { CScene.Render(1.0f); }));
  EXPECT_TRUE(Contains(coretest::ErrorLog(), "[vantor][Scene]: No Cameras specified in scene...\n"));
}

// Into a render target: the target is cleared with its own colour and the Core's stays.
TEST_F(SceneTest, RenderIntoATargetClearsWithTheTargetsColour) {
  std::unique_ptr<vantor::Scene> CScene(MakeScene());
  CScene->LoadAll();
  vantor::RenderTarget CTarget(CMVString("SceneTarget"), 16, 16, true);
  CTarget.SetClearColor(0xFF00FF00u);
  Core()->SetClearColor(0xFF0000FFu);
  CScene->SetRenderTarget(&CTarget);
  EXPECT_EQ(&CTarget, CScene->GetMeshInstance(0)->m_pRenderTarget);
  pt::ClearD3D9Records(Device());
  Core()->MVBeginRender(false);
  CScene->Render(0.0f);
  Core()->MVEndRender(false);
  std::vector<std::string> CClears = coretest::Calls(Device(), "Clear");
  ASSERT_FALSE(CClears.empty());
  EXPECT_TRUE(Contains(CClears.back(), std::to_string(0xFF00FF00u))) << CClears.back();
  EXPECT_EQ(0xFF0000FFu, Core()->GetClearColor());
  vantor::RenderTarget::BindBackBuffer(false);
  CScene->SetRenderTarget(nullptr);
}

// With culling off, Render leaves the in-view flags alone; with it on, an instance behind the
// camera leaves the view.
TEST_F(SceneTest, CullingDecidesTheInViewFlags) {
  std::unique_ptr<vantor::Scene> CScene(MakeScene());
  CScene->AddMesh(scenetest::MakeMesh("Behind", {"A"}, scenetest::Translation(0, 0, -50)));
  CScene->LoadAll();
  vantor::SubMeshInstance* pBehind = CScene->FindMeshInstance(CMVString("Behind"))->m_SubMeshInstances[0];
  vantor::SubMeshInstance* pFront = CScene->GetMeshInstance(0)->m_SubMeshInstances[0];
  Core()->MVBeginRender(false);
  CScene->Render(0.0f);
  EXPECT_FALSE(pBehind->m_bInView);
  EXPECT_TRUE(pFront->m_bInView);
  CScene->SetCulling(false);
  pFront->m_bInView = false;
  pBehind->m_bInView = true;
  CScene->Render(0.0f);
  Core()->MVEndRender(false);
  EXPECT_FALSE(pFront->m_bInView);
  EXPECT_TRUE(pBehind->m_bInView);
}

TEST_F(SceneTest, ADisabledLightFailureIsLoggedAndDrawingGoesOn) {
  std::unique_ptr<vantor::Scene> CScene(MakeScene());
  CScene->LoadAll();
  pt::FailNext("IDirect3DDevice9::LightEnable", 1, static_cast<uint32_t>(E_FAIL), 3);
  Core()->MVBeginRender(false);
  CScene->Render(0.0f);
  Core()->MVEndRender(false);
  EXPECT_TRUE(Contains(coretest::ErrorLog(), "[vantor][core]: Could not disable light at index 3\r\n"))
      << coretest::ErrorLog();
  EXPECT_FALSE(pt::Draws(Device()).empty());
}

}  // namespace

namespace {

// A white quad lit from the camera's side, before a blue back buffer.
void MakeLitQuad(vantor::Scene& CScene) {
  CScene.AddCamera(scenetest::MakeCamera("Cam", vantor::Vector(0, 0, -10)));
  CScene.AddLight(scenetest::MakeLight("Lamp", 0, 0, -20));
  vantor::MaterialManager* pMaterials = new vantor::MaterialManager();
  vantor::Material* pWhite = scenetest::MakeMaterial("White");
  pWhite->SetDiffuse(vantor::Color(1, 1, 1, 1));
  pWhite->SetAmbient(vantor::Color(0, 0, 0, 1));
  pMaterials->Register(pWhite, false);
  CScene.SetMaterialManager(pMaterials);
  CScene.AddMesh(scenetest::MakeMesh("Quad", {"White"}, scenetest::Translation(0, 0, 0)));
  CScene.LoadAll();
}

// The quad in the middle of the drawn frame: lit (red comes from the light), the corner blue.
void ExpectLitQuad() {
  pt::Image CImage = pt::ReadSurface(vantor::Core::GetInstance()->GetBackBufferTarget()->m_pColorSurface);
  ASSERT_EQ(64u, CImage.width);
  const D3DCOLOR Centre = CImage.At(32, 24) & 0xFFFFFF;
  EXPECT_EQ(0x0000FFu, CImage.At(1, 1) & 0xFFFFFF);
  EXPECT_NE(0x0000FFu, Centre) << std::hex << Centre;
  EXPECT_GT((Centre >> 16) & 0xFF, 0x80u) << std::hex << Centre;
}

TEST_F(SceneTest, DrawsALitQuadIntoTheBackBuffer) {
  vantor::Scene CScene{CMVString("picture.vtr")};
  MakeLitQuad(CScene);
  Core()->SetClearColor(0xFF0000FFu);
  Core()->MVBeginRender(false);
  CScene.Render(0.0f);
  Core()->MVEndRender(false);
  ExpectLitQuad();
}

// The shadow pass ends with the stencil test off and colour writes on: the next frame (its
// stencil cleared to 0, which the darkening test rejects) is drawn again, not left blank.
TEST_F(SceneTest, TheFrameAfterAShadowPassIsDrawn) {
  vantor::Scene CScene{CMVString("picture.vtr")};
  MakeLitQuad(CScene);
  CScene.SetShadows(true);
  Core()->SetClearColor(0xFF0000FFu);
  for (int iFrame = 0; iFrame < 2; ++iFrame) {
    SCOPED_TRACE(iFrame);
    Core()->MVBeginRender(false);
    CScene.Render(0.0f);
    Core()->MVEndRender(false);
    ExpectLitQuad();
  }
}

}  // namespace

namespace {

// Shadows switched on: after the passes a two-triangle strip of XYZ | DIFFUSE vertices over
// the back buffer darkens where the stencil is not 0; without them no such draw.
TEST_F(SceneTest, ShadowPassDrawsTheDarkeningQuadOnlyWhenSwitchedOn) {
  std::unique_ptr<vantor::Scene> CScene(MakeScene());
  CScene->LoadAll();
  auto QuadDraws = [&] {
    std::vector<platform::d3d9::DrawRecord> CQuads;
    for (const platform::d3d9::DrawRecord& CDraw : pt::Draws(Device()))
      if (CDraw.type == D3DPT_TRIANGLESTRIP && CDraw.primitiveCount == 2) CQuads.push_back(CDraw);
    return CQuads;
  };
  Core()->MVBeginRender(false);
  CScene->Render(0.0f);
  EXPECT_TRUE(QuadDraws().empty());
  pt::ClearD3D9Records(Device());
  CScene->SetShadows(true);
  CScene->Render(0.0f);
  Core()->MVEndRender(false);
  std::vector<platform::d3d9::DrawRecord> CQuads = QuadDraws();
  ASSERT_EQ(1u, CQuads.size());
  ASSERT_FALSE(CQuads[0].streams.empty());
  EXPECT_EQ(16u, CQuads[0].streams[0].stride);
  const std::vector<BYTE>& CBytes = CQuads[0].streams[0].bytes;
  ASSERT_GE(CBytes.size(), 16u);
  float P[3];
  D3DCOLOR Color;
  std::memcpy(P, CBytes.data(), 12);
  std::memcpy(&Color, CBytes.data() + 12, 4);
  EXPECT_FLOAT_EQ(-32.0f, P[0]);  // -w/2 of the 64 x 48 back buffer
  EXPECT_FLOAT_EQ(24.0f, P[1]);
  EXPECT_EQ(0x7F000000u, Color);
  EXPECT_EQ(static_cast<DWORD>(D3DCMP_NOTEQUAL), pt::RenderState(Device(), D3DRS_STENCILFUNC));
  EXPECT_EQ(TRUE, pt::RenderState(Device(), D3DRS_STENCILENABLE));
  EXPECT_EQ((102u << 24) | 0xFFFFFFu, pt::RenderState(Device(), D3DRS_TEXTUREFACTOR));
}

// An instance whose shadow is on and built asks for the pass by itself; switched off, the
// pass is gone again.
TEST_F(SceneTest, AnInstanceThatCastsAShadowRunsTheShadowPass) {
  std::unique_ptr<vantor::Scene> CScene(MakeScene());
  CScene->LoadAll();
  vantor::MeshInstance* pBox = CScene->GetMeshInstance(0);
  pBox->m_bCastShadows = true;
  pBox->BuildShadowVolume();
  ASSERT_TRUE(pBox->m_bShadowBuilt);
  auto QuadDraws = [&] {
    pt::ClearD3D9Records(Device());
    Core()->MVBeginRender(false);
    CScene->Render(0.0f);
    Core()->MVEndRender(false);
    size_t uQuads = 0;
    for (const platform::d3d9::DrawRecord& CDraw : pt::Draws(Device()))
      uQuads += CDraw.type == D3DPT_TRIANGLESTRIP && CDraw.primitiveCount == 2 && !CDraw.streams.empty() &&
                CDraw.streams[0].stride == 16;
    return uQuads;
  };
  EXPECT_EQ(1u, QuadDraws());
  pBox->m_bCastShadows = false;
  EXPECT_EQ(0u, QuadDraws());
}

// The time display draws "time: <ms>" after the passes.
TEST_F(SceneTest, TimeDisplayAddsATextDraw) {
  std::unique_ptr<vantor::Scene> CScene(MakeScene());
  CScene->LoadAll();
  Core()->MVBeginRender(false);
  CScene->Render(1.0f);
  const size_t uPlain = pt::Draws(Device()).size();
  pt::ClearD3D9Records(Device());
  CScene->EnableTimeDisplay();
  ASSERT_NE(nullptr, CScene->m_pTimeDisplayFont);
  CScene->EnableTimeDisplay();  // once per scene
  CScene->Render(1.0f);
  Core()->MVEndRender(false);
  EXPECT_EQ(uPlain + 1, pt::Draws(Device()).size());
}

}  // namespace
