#include "tools/scene/DemoScenes.h"

#include <cmath>

#include "engine/core/Material.h"
#include "engine/core/MaterialManager.h"
#include "engine/core/Matrix.h"
#include "engine/fx/FXMaterial.h"
#include "engine/ribbon/RibbonAnimator.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Light.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/Scene.h"
#include "framework/Data/Serialization/MVSerializationContext.h"
#include "framework/io/MVFileStreams.h"
#include "tools/scene/MeshBuilder.h"

namespace demoscenes {

namespace {

using meshbuilder::kPi;
using meshbuilder::MeshData;
using meshbuilder::V3;
using Morvek::Data::CMVString;

// Turned by fYaw about y, then by fTilt about x, scaled by s, then moved to P (row vectors:
// v' = v S Ry Rx + P).
vantor::Matrix Transform(float fYaw, float fTilt, float s, const V3& P) {
  const float cy = std::cos(fYaw), sy = std::sin(fYaw), cx = std::cos(fTilt), sx = std::sin(fTilt);
  vantor::Matrix M = vantor::IdentityMatrix;
  // Ry rows: (cy 0 -sy), (0 1 0), (sy 0 cy); Rx rows: (1 0 0), (0 cx sx), (0 -sx cx).
  M._11 = s * cy;
  M._12 = s * sy * sx;
  M._13 = s * -sy * cx;
  M._21 = 0.0f;
  M._22 = s * cx;
  M._23 = s * sx;
  M._31 = s * sy;
  M._32 = s * -cy * sx;
  M._33 = s * cy * cx;
  M._41 = P.x;
  M._42 = P.y;
  M._43 = P.z;
  return M;
}

// A track of iKeys + 1 keys over fLength seconds: fTurns turns about y, a constant tilt, at P.
void Spin(vantor::Mesh* pMesh, float fLength, float fTurns, float fTilt, const V3& P, int iKeys = 32) {
  for (int k = 0; k <= iKeys; ++k) {
    const float f = static_cast<float>(k) / static_cast<float>(iKeys);
    pMesh->m_Track.AddKey(Transform(2.0f * kPi * fTurns * f, fTilt, 1.0f, P), fLength * f);
  }
}

vantor::Material* PlainMaterial(const char* pszName, const char* pszTexture, const vantor::Color& CDiffuse,
                                const vantor::Color& CAmbient) {
  vantor::Material* pMaterial = new vantor::Material(CMVString(pszName));
  pMaterial->SetDiffuse(CDiffuse);
  pMaterial->SetAmbient(CAmbient);
  vantor::ShaderStage* pStage = new vantor::ShaderStage();
  pStage->SetTexture(0, CMVString(pszTexture));
  pMaterial->SetStage(1, pStage);
  return pMaterial;
}

vantor::Light* PointLight(const char* pszName, const V3& P, float r, float g, float b) {
  vantor::Light* pLight = new vantor::Light(CMVString(pszName));
  pLight->Position.x = P.x;
  pLight->Position.y = P.y;
  pLight->Position.z = P.z;
  pLight->Diffuse.r = r;
  pLight->Diffuse.g = g;
  pLight->Diffuse.b = b;
  pLight->Diffuse.a = 1.0f;
  return pLight;
}

// A camera on a circle of radius fRadius at height fHeight around the target point, fTurns
// turns over fLength seconds starting at angle fStart.
vantor::Camera* OrbitCamera(const char* pszName, float fLength, float fRadius, float fHeight, float fStart,
                            float fTurns, const V3& Target) {
  vantor::Camera* pCamera = new vantor::Camera(CMVString(pszName));
  pCamera->m_uiFixedTarget = 0;
  const int iKeys = 32;
  for (int k = 0; k <= iKeys; ++k) {
    const float f = static_cast<float>(k) / static_cast<float>(iKeys);
    const float a = fStart + 2.0f * kPi * fTurns * f;
    pCamera->m_PositionTrack.AddKey(vantor::Vector(fRadius * std::cos(a), fHeight, fRadius * std::sin(a)), fLength * f);
  }
  pCamera->m_TargetTrack.AddKey(vantor::Vector(Target.x, Target.y, Target.z), 0.0f);
  pCamera->m_TargetTrack.AddKey(vantor::Vector(Target.x, Target.y, Target.z), fLength);
  return pCamera;
}

}  // namespace

vantor::Scene* BuildStageScene(const std::string& CHaloEffect) {
  const float kLength = 8.0f;
  vantor::Scene* pScene = new vantor::Scene(CMVString("stage.vtr"));
  pScene->SetLength(kLength);
  pScene->SetAmbientColor(0xFF161A3Cu);

  pScene->AddCamera(OrbitCamera("CamA", kLength, 9.0f, 4.5f, -1.9f, 0.25f, {0.0f, 1.2f, 0.0f}));
  pScene->AddCamera(OrbitCamera("CamB", kLength, 5.0f, 0.9f, 0.6f, -0.3f, {0.0f, 1.8f, 0.0f}));
  pScene->AddLight(PointLight("Key", {-5.0f, 7.0f, -4.0f}, 1.0f, 0.75f, 0.5f));
  // A cool lavender light on the side the close camera looks from, pale enough that the orb's
  // colour (its material's, which the demo tints) shows there.
  pScene->AddLight(PointLight("Rim", {7.0f, 4.0f, -3.0f}, 0.78f, 0.74f, 1.0f));

  vantor::MaterialManager* pMaterials = new vantor::MaterialManager();
  pMaterials->Register(PlainMaterial("Floor", "tiles.png", vantor::Color(0.9f, 0.9f, 0.95f, 1.0f),
                                     vantor::Color(0.35f, 0.35f, 0.4f, 1.0f)),
                       false);
  pMaterials->Register(PlainMaterial("Orb", "orb.png", vantor::Color(1.0f, 1.0f, 1.0f, 1.0f),
                                     vantor::Color(0.4f, 0.3f, 0.3f, 1.0f)),
                       false);
  pMaterials->Register(PlainMaterial("Pillar", "pillar.png", vantor::Color(1.0f, 1.0f, 1.0f, 1.0f),
                                     vantor::Color(0.3f, 0.3f, 0.35f, 1.0f)),
                       false);
  vantor::fx::FXMaterial* pHalo = new vantor::fx::FXMaterial(CMVString("Halo"));
  pHalo->Load(CMVString(CHaloEffect.c_str()));
  pMaterials->Register(pHalo, false);
  pScene->SetMaterialManager(pMaterials);

  MeshData CFloor;
  CFloor.AddGrid({-10.0f, 0.0f, -10.0f}, {0.0f, 0.0f, 20.0f}, {20.0f, 0.0f, 0.0f}, 12, 12, 5.0f, 5.0f);
  vantor::Mesh* pFloor = meshbuilder::MakeMesh("Floor", "Floor", CFloor);
  Spin(pFloor, kLength, 0.0f, 0.0f, {0.0f, 0.0f, 0.0f}, 1);
  pScene->AddMesh(pFloor);

  MeshData COrb;
  COrb.AddSphere({0.0f, 0.0f, 0.0f}, 1.3f, 40, 24);
  vantor::Mesh* pOrb = meshbuilder::MakeMesh("Orb", "Orb", COrb);
  Spin(pOrb, kLength, 0.5f, 0.0f, {0.0f, 1.9f, 0.0f});
  pScene->AddMesh(pOrb);

  MeshData CRing;
  CRing.AddTorus({0.0f, 0.0f, 0.0f}, 2.2f, 0.12f, 96, 8);
  vantor::Mesh* pRing = meshbuilder::MakeMesh("Ring", "Halo", CRing);
  Spin(pRing, kLength, -1.0f, 0.35f, {0.0f, 1.9f, 0.0f});
  pScene->AddMesh(pRing);

  const char* const kPillars[4] = {"PillarA", "PillarB", "PillarC", "PillarD"};
  for (int i = 0; i < 4; ++i) {
    MeshData CBox;
    CBox.AddBox({0.0f, 0.0f, 0.0f}, 0.35f, 1.1f, 0.35f);
    vantor::Mesh* pPillar = meshbuilder::MakeMesh(kPillars[i], "Pillar", CBox);
    pPillar->m_bCastShadows = true;
    const float a = kPi * (0.25f + 0.5f * static_cast<float>(i));
    Spin(pPillar, kLength, (i % 2) ? 0.25f : -0.25f, 0.0f, {3.4f * std::cos(a), 1.1f, 3.4f * std::sin(a)});
    pScene->AddMesh(pPillar);
  }
  return pScene;
}

vantor::Scene* BuildSpinnerScene() {
  const float kLength = 4.0f;
  vantor::Scene* pScene = new vantor::Scene(CMVString("spinner.vtr"));
  pScene->SetLength(kLength);
  pScene->SetAmbientColor(0xFF1A1E44u);

  vantor::Camera* pCamera = OrbitCamera("Cam", kLength, 10.0f, 3.5f, -1.7f, 0.1f, {0.0f, 1.5f, 0.0f});
  pScene->AddCamera(pCamera);
  pScene->AddLight(PointLight("Lamp", {-3.0f, 6.0f, -5.0f}, 0.95f, 0.85f, 1.0f));

  vantor::MaterialManager* pMaterials = new vantor::MaterialManager();
  pMaterials->Register(PlainMaterial("Floor", "tiles.png", vantor::Color(0.5f, 0.5f, 0.6f, 1.0f),
                                     vantor::Color(0.2f, 0.2f, 0.25f, 1.0f)),
                       false);
  pMaterials->Register(PlainMaterial("Pillar", "pillar.png", vantor::Color(1.0f, 1.0f, 1.0f, 1.0f),
                                     vantor::Color(0.3f, 0.3f, 0.35f, 1.0f)),
                       false);
  pScene->SetMaterialManager(pMaterials);

  MeshData CFloor;
  CFloor.AddGrid({-12.0f, -1.0f, -12.0f}, {0.0f, 0.0f, 24.0f}, {24.0f, 0.0f, 0.0f}, 8, 8, 6.0f, 6.0f);
  vantor::Mesh* pFloor = meshbuilder::MakeMesh("Floor", "Floor", CFloor);
  Spin(pFloor, kLength, 0.0f, 0.0f, {0.0f, 0.0f, 0.0f}, 1);
  pScene->AddMesh(pFloor);

  // Four arms; the first vertex of each arm's outer end face is its tip (vertex 4 x 6 x arm +
  // 4 for the +x face of the first arm: the arms are boxes of 24 vertices each).
  MeshData CCross;
  CCross.AddBox({1.6f, 0.0f, 0.0f}, 1.3f, 0.18f, 0.18f);
  CCross.AddBox({-1.6f, 0.0f, 0.0f}, 1.3f, 0.18f, 0.18f);
  CCross.AddBox({0.0f, 0.0f, 1.6f}, 0.18f, 0.18f, 1.3f);
  CCross.AddBox({0.0f, 0.0f, -1.6f}, 0.18f, 0.18f, 1.3f);
  CCross.AddBox({0.0f, 0.0f, 0.0f}, 0.4f, 0.4f, 0.4f);
  vantor::Mesh* pCross = meshbuilder::MakeMesh("Spinner", "Pillar", CCross);
  Spin(pCross, kLength, 1.0f, 0.0f, {0.0f, 1.5f, 0.0f});
  pScene->AddMesh(pCross);
  return pScene;
}

vantor::Scene* BuildGyroScene() {
  const float kLength = 8.0f;
  vantor::Scene* pScene = new vantor::Scene(CMVString("gyro.vtr"));
  pScene->SetLength(kLength);
  pScene->SetAmbientColor(0xFF141836u);

  pScene->AddCamera(OrbitCamera("Cam", kLength, 8.5f, 2.2f, -1.2f, 0.25f, {0.0f, 0.0f, 0.0f}));
  pScene->AddLight(PointLight("Warm", {-6.0f, 5.0f, -5.0f}, 1.0f, 0.72f, 0.35f));
  pScene->AddLight(PointLight("Cool", {6.0f, -3.0f, -4.0f}, 0.6f, 0.45f, 1.0f));

  vantor::MaterialManager* pMaterials = new vantor::MaterialManager();
  pMaterials->Register(PlainMaterial("Steel", "pillar.png", vantor::Color(1.0f, 1.0f, 1.0f, 1.0f),
                                     vantor::Color(0.3f, 0.28f, 0.4f, 1.0f)),
                       false);
  pMaterials->Register(PlainMaterial("Core", "orb.png", vantor::Color(1.0f, 0.75f, 0.4f, 1.0f),
                                     vantor::Color(0.4f, 0.25f, 0.15f, 1.0f)),
                       false);
  pScene->SetMaterialManager(pMaterials);

  // Three rings nested in one another, each turning about its own tilted axis, round a warm core.
  const char* const kRings[3] = {"Outer", "Middle", "Inner"};
  for (int i = 0; i < 3; ++i) {
    MeshData CRing;
    CRing.AddTorus({0.0f, 0.0f, 0.0f}, 2.6f - 0.75f * static_cast<float>(i), 0.16f, 96, 12);
    vantor::Mesh* pRing = meshbuilder::MakeMesh(kRings[i], "Steel", CRing);
    Spin(pRing, kLength, i % 2 ? -1.0f : 0.5f * static_cast<float>(i + 1), 0.5f + 0.45f * static_cast<float>(i),
         {0.0f, 0.0f, 0.0f});
    pScene->AddMesh(pRing);
  }
  MeshData CCore;
  CCore.AddSphere({0.0f, 0.0f, 0.0f}, 0.55f, 32, 16);
  vantor::Mesh* pCore = meshbuilder::MakeMesh("Core", "Core", CCore);
  Spin(pCore, kLength, 1.0f, 0.0f, {0.0f, 0.0f, 0.0f});
  pScene->AddMesh(pCore);
  return pScene;
}

void WriteKnotRibbon(const std::string& CPath) {
  const float kLength = 8.0f;
  vantor::RibbonAnimator CAnimator;
  CAnimator.SetRibbonType(0);
  CAnimator.SetAnimationSpeed(1.0f);
  CAnimator.SetStartScale(0.08f);
  CAnimator.SetEndScale(0.55f);
  CAnimator.SetOwnsCameras(true);
  CAnimator.SetOwnsLights(true);
  const int iKeys = 160;
  for (int k = 0; k <= iKeys; ++k) {
    const float t = 2.0f * kPi * static_cast<float>(k) / static_cast<float>(iKeys);
    const float x = std::sin(t) + 2.0f * std::sin(2.0f * t), y = std::cos(t) - 2.0f * std::cos(2.0f * t);
    // Lying flat, so that the path seldom runs along the rings' up direction.
    CAnimator.m_Path.AddKey(vantor::Vector(1.6f * x, -1.2f * std::sin(3.0f * t), 1.6f * y), kLength * k / iKeys);
  }
  // Close enough that the knot fills the middle of the frame through its phrase.
  vantor::Camera* pCamera = OrbitCamera("KnotCam", kLength, 10.5f, 5.5f, -1.6f, 0.25f, {0.0f, -0.5f, -0.6f});
  CAnimator.m_Cameras.push_back(*pCamera);
  delete pCamera;
  vantor::Light* pWarm = PointLight("Warm", {-8.0f, 6.0f, -8.0f}, 1.0f, 0.55f, 0.2f);
  vantor::Light* pCool = PointLight("Cool", {8.0f, -4.0f, -6.0f}, 0.55f, 0.4f, 1.0f);
  CAnimator.m_Lights.push_back(*pWarm);
  CAnimator.m_Lights.push_back(*pCool);
  delete pWarm;
  delete pCool;
  CAnimator.m_pMaterial = PlainMaterial("Ribbon", "ribbon.png", vantor::Color(1.0f, 1.0f, 1.0f, 1.0f),
                                        vantor::Color(0.25f, 0.2f, 0.3f, 1.0f));

  Morvek::IO::CMVOFStream<char> COut(CPath.c_str(), Morvek::IO::MV_MODE_OUTPUT | Morvek::IO::MV_MODE_CREATE_ALWAYS);
  const uint32_t uMagic = vantor::RibbonAnimator::MAGIC;
  const char Header[6] = {static_cast<char>(uMagic & 0xFF), static_cast<char>((uMagic >> 8) & 0xFF),
                          static_cast<char>((uMagic >> 16) & 0xFF), static_cast<char>(uMagic >> 24),
                          static_cast<char>(vantor::RibbonAnimator::VERSION), 0};
  COut.Write(Header, 6);
  Morvek::Data::Serialization::CMVSerializationContext CContext(CMVString("dummy"));
  CAnimator.Serialize(&COut, &CContext);
  COut.Close();
}

}  // namespace demoscenes
