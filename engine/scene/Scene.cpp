/*
 * Keeps a scene's objects together, turns them into queued drawables and draws a frame from them.
 * Objects arrive through Deserialize or the Add methods, which fill the same lists; LoadAll then
 * resolves materials by name and fills the render queue. Render works from that queue and the
 * active camera, so it belongs after LoadAll. Meshes are reached through their names and the mesh
 * manager, while instances are held directly. The material manager stays null until it is handed
 * over or LoadAll creates one.
 */
#include "engine/scene/Scene.h"

#include <algorithm>
#include <vector>

#include "engine/core/Font2D.h"
#include "engine/core/MaterialManager.h"
#include "engine/core/RenderQueue.h"
#include "engine/core/RenderTarget.h"
#include "engine/core/mvcore.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Light.h"
#include "engine/scene/Mesh.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/MeshManager.h"
#include "engine/scene/SceneStreams.h"
#include "engine/scene/SubMesh.h"
#include "engine/scene/SubMeshInstance.h"
#include "framework/common/MVLog.h"

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::IO::MV_LOG_DEBUG;
using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogText;

namespace vantor {

namespace {

const char kBodyEnds[] = "[vantor][scene]: The scene body ends early.";
const char kNoCameras[] = "[vantor][Scene]: No Cameras specified in scene...";
const char kDummy[] = "dummy";

// The cameras in the order of their names (ignoring case); equal names keep file order, so
// every camera is written even when two share a name.
std::vector<Camera*> CamerasByName(const Morvek::Data::CMVArray<Camera*>& CCameras) {
  // Sorts a copy, so the scene's own list keeps its order and the indices given to GetCamera still
  // fit.
  std::vector<Camera*> CSorted(CCameras.begin(), CCameras.end());
  std::stable_sort(CSorted.begin(), CSorted.end(),
                   [](Camera* a, Camera* b) { return a->m_Name.Compare(b->m_Name) < 0; });
  return CSorted;
}

}  // namespace

Scene::Scene(const CMVString& CName)
    : m_pTimeDisplayFont(nullptr),
      m_CName(CName),
      m_CLength(0.0f),
      m_CCurrentTime(0.0f),
      m_pMaterialManager(nullptr),
      m_pMeshManager(new MeshManager()),
      m_pActiveCamera(nullptr),
      m_CAmbientColor(0u),
      m_usCameraCount(0),
      m_usLightCount(0),
      m_pRenderQueue(new RenderQueue()),
      m_bCulling(true),
      m_bShadows(false),
      m_iAlphaSortingStrategy(SORT_ALPHA_TEST) {
  m_pRenderQueue->m_bRebuild = true;
  // The destructor releases this pointer whenever it is not null, so it needs a defined value
  // before BuildShadowQuad runs.
  m_ShadowQuad.m_pVertexBuffer = nullptr;
  m_ShadowQuad.m_fAlpha = 0.4f;
  m_ShadowQuad.m_CColor = Color(0.0f, 0.0f, 0.0f, 0.5f);
  BuildShadowQuad();
}

Scene::~Scene() {
  delete m_pTimeDisplayFont;
  m_pTimeDisplayFont = nullptr;
  // Instances before meshes: a mesh must not outlive its count of instances.
  for (MeshInstance* pInstance : m_CMeshInstances) {
    pInstance->SetRenderTarget(nullptr);
    delete pInstance;
  }
  m_CMeshInstances.clear();
  for (const CMVString& CMeshName : m_CMeshNames) {
    // The name list is separate from the manager's entries, so a name is looked up only while it
    // is still registered.
    if (!m_pMeshManager->IsRegistered(CMeshName)) continue;
    Ressource* pMesh = m_pMeshManager->Get(CMeshName);
    if (pMesh) pMesh->Unload();
  }
  if (m_pMaterialManager) m_pMaterialManager->UnloadAll();
  // Deletion goes through the list, not the map: cameras read from a file may share a name, and
  // the map has one entry per name.
  for (Camera* pCamera : m_CCameraList) delete pCamera;
  m_CCameraList.clear();
  m_CCameras.Clear();
  for (Light* pLight : m_CLights) delete pLight;
  m_CLights.clear();
  delete m_pMaterialManager;
  delete m_pMeshManager;
  delete m_pRenderQueue;
  if (m_ShadowQuad.m_pVertexBuffer) m_ShadowQuad.m_pVertexBuffer->Release();
}

void Scene::SetMaterialManager(MaterialManager* pManager) {
  // Handing over the current manager again must not delete it. Null is accepted: the old manager
  // goes, and LoadAll creates an empty one. Call this before LoadAll, which takes the sub-mesh
  // materials from the manager.
  if (pManager == m_pMaterialManager) return;
  delete m_pMaterialManager;
  m_pMaterialManager = pManager;
}

// ---------------------------------------------------------------------------------------
// Scene body.

void Scene::Deserialize(Morvek::IO::IMVIStream<char>* pStream,
                        Morvek::Data::Serialization::CMVSerializationContext* pContext) {
  using namespace scenestreams;
  // The reads follow the exact order of the writes in Serialize; a change to one needs the same
  // change in the other.
  m_CAmbientColor.SetValue(ReadValue<unsigned int>(pStream, kBodyEnds));
  m_CLength.SetValue(ReadValue<float>(pStream, kBodyEnds));
  m_usCameraCount = ReadValue<unsigned short>(pStream, kBodyEnds);
  if (m_usCameraCount == 0) throw CMVException("Number of cameras in scene is 0! Aborting.");
  for (unsigned int i = 0; i < m_usCameraCount; ++i) {
    Camera* pCamera = new Camera(CMVString(""));
    // Until push_back the camera belongs to this loop alone, so a failed read deletes it here.
    // Cameras from earlier rounds are already in the list and go with the scene.
    try {
      pCamera->Deserialize(pStream, pContext);
    } catch (...) {
      delete pCamera;
      throw;
    }
    m_CCameraList.push_back(pCamera);
    // A repeated name is not refused here, unlike in AddCamera: both cameras stay in the list, and
    // the map entry points to the one read last.
    m_CCameras[pCamera->m_Name] = pCamera;
  }
  // The smallest name, not the first in the file.
  m_pActiveCamera = m_CCameras.Begin()->value;

  m_usLightCount = ReadValue<unsigned short>(pStream, kBodyEnds);
  for (unsigned int i = 0; i < m_usLightCount; ++i) {
    Light* pLight = new Light(CMVString(""));
    try {
      pLight->Deserialize(pStream, pContext);
    } catch (...) {
      delete pLight;
      throw;
    }
    m_CLights.push_back(pLight);
  }

  // Unlike the cameras, meshes may be missing altogether; a count of 0 simply skips the loop.
  const int iMeshes = ReadValue<int>(pStream, kBodyEnds);
  for (int i = 0; i < iMeshes; ++i) {
    Mesh* pMesh = new Mesh(CMVString(""));
    // Who deletes the mesh depends on how far AddMesh got. If a second mesh "Box" is refused, the
    // manager returns the first "Box", the pointers differ and the new one is deleted here. If the
    // failure comes after Register, the manager returns this very mesh and keeps it.
    try {
      pMesh->Deserialize(pStream, pContext);
      AddMesh(pMesh);
    } catch (...) {
      // AddMesh refuses before it takes the mesh over.
      if (!m_pMeshManager->IsRegistered(pMesh->GetMeshName()) ||
          m_pMeshManager->Get(pMesh->GetMeshName()) != pMesh)
        delete pMesh;
      throw;
    }
  }
}

void Scene::Serialize(Morvek::IO::IMVOStream<char>* pStream,
                      Morvek::Data::Serialization::CMVSerializationContext* pContext) {
  using namespace scenestreams;
  WriteValue<unsigned int>(pStream, m_CAmbientColor.GetValue());
  WriteValue<float>(pStream, m_CLength.GetValue());
  // The counts come from the lists, not from the count members, so they match the records that
  // follow.
  WriteValue<unsigned short>(pStream, static_cast<unsigned short>(m_CCameraList.Size()));
  // Cameras are written by name, so a list of "Side", "front" is stored as "front", "Side" and
  // read back in that order. Lights keep their list order.
  for (Camera* pCamera : CamerasByName(m_CCameraList)) pCamera->Serialize(pStream, pContext);
  WriteValue<unsigned short>(pStream, static_cast<unsigned short>(m_CLights.Size()));
  for (Light* pLight : m_CLights) pLight->Serialize(pStream, pContext);
  // The count precedes the records, so the meshes are gathered first; names without a registered
  // mesh must not be counted. Instances are not written here, since reading makes one for each
  // mesh.
  std::vector<Mesh*> CMeshes;
  for (const CMVString& CMeshName : m_CMeshNames) {
    if (!m_pMeshManager->IsRegistered(CMeshName)) continue;
    Mesh* pMesh = dynamic_cast<Mesh*>(m_pMeshManager->Get(CMeshName));
    if (pMesh) CMeshes.push_back(pMesh);
  }
  WriteValue<unsigned int>(pStream, static_cast<unsigned int>(CMeshes.size()));
  for (Mesh* pMesh : CMeshes) pMesh->Serialize(pStream, pContext);
}

// ---------------------------------------------------------------------------------------
// Building.

void Scene::AddCamera(Camera* pCamera) {
  if (!pCamera) return;
  // Both checks come before the first change, so a refused camera leaves the scene as it was.
  if (m_CCameras.Contains(pCamera->m_Name))
    throw CMVException("[vantor][scene]: A camera named '" + pCamera->m_Name + "' is already in the scene.");
  // The file stores the count in 16 bits, so 65535 cameras are the limit. AddLight keeps the same
  // bound.
  if (m_CCameraList.Size() >= 0xFFFF) throw CMVException("[vantor][scene]: Too many cameras for one scene.");
  m_CCameraList.push_back(pCamera);
  m_CCameras[pCamera->m_Name] = pCamera;
  m_usCameraCount = static_cast<unsigned short>(m_CCameraList.Size());
  // The choice is made anew with each added camera and replaces an earlier SetActiveCamera. With
  // "aux" and "main" present and "main" chosen, adding "zoom" makes "aux" active again. Choose the
  // camera after the last one is added.
  m_pActiveCamera = m_CCameras.Begin()->value;
}

void Scene::AddLight(Light* pLight) {
  if (!pLight) return;
  if (m_CLights.Size() >= 0xFFFF) throw CMVException("[vantor][scene]: Too many lights for one scene.");
  m_CLights.push_back(pLight);
  m_usLightCount = static_cast<unsigned short>(m_CLights.Size());
}

MeshInstance* Scene::AddMesh(Mesh* pMesh) {
  if (!pMesh) return nullptr;
  const CMVString CMeshName = pMesh->GetMeshName();
  if (m_pMeshManager->IsRegistered(CMeshName))
    throw CMVException("[vantor][scene]: A mesh named '" + CMeshName + "' is already in the scene.");
  m_pMeshManager->Register(pMesh, false);
  // This list fixes the order in which meshes are written and given their materials.
  m_CMeshNames.push_back(CMeshName);
  MeshInstance* pInstance = new MeshInstance(CMeshName, pMesh, false);
  pInstance->m_pScene = this;
  m_CMeshInstances.push_back(pInstance);
  return pInstance;
}

void Scene::AddClonedMeshInstance(MeshInstance* pClone) {
  if (!pClone) return;
  // The clone is given its scene so that attachments to it find the scene's time. Its
  // materials and its place in the queue come from LoadAll, once, like every instance.
  pClone->m_pScene = this;
  // The mesh name list stays unchanged, because a clone brings no new mesh to write or to resolve
  // materials for.
  m_CMeshInstances.push_back(pClone);
}

// ---------------------------------------------------------------------------------------
// Loading.

void Scene::LoadAll() {
  // With no manager handed over, an empty one is made so that QueueInstance has somewhere to
  // create the dummy material.
  if (!m_pMaterialManager) m_pMaterialManager = new MaterialManager();
  m_pMaterialManager->LoadAll();
  for (const CMVString& CMeshName : m_CMeshNames) {
    if (!m_pMeshManager->IsRegistered(CMeshName)) continue;
    Mesh* pMesh = dynamic_cast<Mesh*>(m_pMeshManager->Get(CMeshName));
    if (!pMesh) continue;
    // The sub-meshes of all meshes get their materials before the first instance is queued,
    // because QueueInstance passes them on from sub-mesh to instance.
    for (SubMesh* pSubMesh : pMesh->m_SubMeshes)
      pSubMesh->m_pMaterial = static_cast<Material*>(m_pMaterialManager->Get(pSubMesh->m_CName));
  }
  for (MeshInstance* pInstance : m_CMeshInstances) QueueInstance(pInstance);
}

void Scene::QueueInstance(MeshInstance* pInstance) {
  using namespace scenestreams;
  pInstance->ApplySubMeshMaterials();
  for (SubMeshInstance* pSubInstance : pInstance->m_SubMeshInstances) {
    if (!pSubInstance) continue;
    Material* pMaterial = pSubInstance->GetMaterial();
    if (!pMaterial) {
      // Create is tried for each sub-mesh instance without a material; the name is taken from the
      // second time on, and the exception then only means that Get will find it.
      try {
        m_pMaterialManager->Create(CMVString(kDummy));
      } catch (const CMVException&) {
        // Already there from an earlier instance.
      }
      Material* pDummy = static_cast<Material*>(m_pMaterialManager->Get(CMVString(kDummy)));
      if (pSubInstance->m_pSubMesh) pSubInstance->m_pSubMesh->m_pMaterial = pDummy;
      pSubInstance->SetMaterial(pDummy);
      // "likeley" and the missing blanks are the system's own text; keep.
      MVLogText(MV_LOG_ERROR,
                "[vantor][scene](LoadAll): Encountered NULL-Material for a submeshinstance of meshinstance" +
                    pInstance->m_Name + " , replacing with dummy.This will most likeley lead to trouble.\r\n");
      continue;
    }
    // Kind 0 is split by its blending flag and kind 1 goes to the effects group; a material of
    // another kind is not queued.
    if (pMaterial->m_iKind == 0) {
      const bool bAlpha = pMaterial->m_bAlphaBlending;
      m_pRenderQueue->Add(pSubInstance, bAlpha ? RenderQueue::ALPHA : RenderQueue::SOLID);
      MVLogText(MV_LOG_DEBUG, "[vantor][scene]: Adding item " + *pMaterial->GetName() +
                                  (bAlpha ? " to renderqueue (Group ALPHA). " : " to renderqueue (Group SOLID). ") +
                                  "\r\n");
    } else if (pMaterial->m_iKind == 1) {
      m_pRenderQueue->Add(pSubInstance, RenderQueue::FX);
      MVLogText(MV_LOG_DEBUG,
                "[vantor][scene]: Adding item " + *pMaterial->GetName() + " to renderqueue (Group FX). " + "\r\n");
    }
  }
}

// ---------------------------------------------------------------------------------------
// Settings.

void Scene::SetRenderTarget(RenderTarget* pRenderTarget) {
  // Reaches the instances present now; AddMesh and AddClonedMeshInstance don't pass the target on,
  // so set it once the scene is filled. Null sends drawing back to the back buffer.
  for (MeshInstance* pInstance : m_CMeshInstances) pInstance->SetRenderTarget(pRenderTarget);
  m_pRenderTarget = pRenderTarget;
}

void Scene::SetIsInput(bool bIsInput) {
  m_bIsInput = bIsInput;
  for (MeshInstance* pInstance : m_CMeshInstances) pInstance->SetIsInput(bIsInput);
}

void Scene::SetActiveCamera(const CMVString& CName) {
  CameraMap::Iterator it = m_CCameras.Find(CName);
  if (it != m_CCameras.End() && it->value) m_pActiveCamera = it->value;
}

MeshInstance* Scene::FindMeshInstance(const CMVString& CName) {
  for (MeshInstance* pInstance : m_CMeshInstances)
    if (pInstance->m_Name == CName) return pInstance;
  return nullptr;
}

void Scene::ReplaceMaterial(Material* pOld, Material* pNew) { m_pRenderQueue->ReplaceMaterial(pOld, pNew); }

void Scene::SetCulling(bool bCulling) {
  m_bCulling = bCulling;
  // Render rewrites these flags only while culling is on. Without this reset, a sub-mesh instance
  // culled in the last frame would stay hidden after culling is switched off.
  for (MeshInstance* pInstance : m_CMeshInstances)
    for (SubMeshInstance* pSubInstance : pInstance->m_SubMeshInstances)
      if (pSubInstance) pSubInstance->m_bInView = true;
}

void Scene::SetAlphaSortingStrategy(int iStrategy) {
  m_iAlphaSortingStrategy = iStrategy;
  // An order built under the previous strategy no longer fits. The new value itself reaches the
  // queue in the next Render.
  m_pRenderQueue->m_bRebuild = true;
}

void Scene::EnableTimeDisplay() {
  if (m_pTimeDisplayFont) return;
  Font2D* pFont = new Font2D();
  try {
    // The text is a thirtieth of the back buffer's height, rounded down: 600 lines give 20, 768
    // give 25.
    const int iHeight = static_cast<int>(Core::GetInstance()->GetPresentParameters().BackBufferHeight) / 30;
    pFont->Init(CMVString("Arial"), iHeight, 0, 1.0f);
  } catch (...) {
    delete pFont;
    throw;
  }
  // Stored only after Init has succeeded, so Render never meets a half-made font and a failed call
  // can be repeated.
  m_pTimeDisplayFont = pFont;
}

// ---------------------------------------------------------------------------------------
// Drawing.

void Scene::Render(float fTime) {
  using namespace scenestreams;
  // Set before anything is drawn, since attachments read the scene's time while the frame is in
  // progress.
  m_CCurrentTime.SetValue(fTime);
  if (m_CCameraList.Size() == 0 || !m_pActiveCamera) {
    MVLogText(MV_LOG_ERROR, CMVString(kNoCameras) + "\n");
    throw CMVException(kNoCameras);
  }
  Core* pCore = Core::GetInstance();
  m_pRenderQueue->m_iSortMode = m_iAlphaSortingStrategy;

  Camera* pCamera = m_pActiveCamera;
  // The camera moves to this time first; the frustum, the culling and both transforms below depend
  // on it.
  pCamera->Update(fTime);
  if (m_bCulling) {
    pCamera->UpdateFrustum();
    for (MeshInstance* pInstance : m_CMeshInstances)
      for (SubMeshInstance* pSubInstance : pInstance->m_SubMeshInstances) {
        if (!pSubInstance) continue;
        // Each flag starts as visible in every frame, so an instance rejected last time is tested
        // afresh.
        pSubInstance->m_bInView = true;
        SubMeshInstance::Cull(pSubInstance, pCamera, fTime);
      }
  }

  pCore->MVSetViewTransform(pCamera->m_View);
  pCore->MVSetProjectionTransform(pCamera->m_Projection);
  const float Eye[4] = {pCore->GetEyePosition().x, pCore->GetEyePosition().y, pCore->GetEyePosition().z, 0.0f};
  // The eye position goes to the vertex shader as one four-float vector at register 16, with w
  // left at 0.
  pCore->MVSetVSConstantFloat(16, Eye, 1);

  ClearTarget();

  // Lights 0 to 7 start switched off, so none left on by earlier drawing shines into this scene.
  // The scene's own lights go to the queue with each pass.
  for (DWORD i = 0; i < 8; ++i) pCore->MVDisableLight(i);

  for (int iPass = 0; iPass <= 5; ++iPass) m_pRenderQueue->Render(iPass, fTime, &m_CLights);
  m_pRenderQueue->RenderEffects(fTime, &m_CLights);
  // Pass 6 is kept out of the loop because it has to follow the effects.
  m_pRenderQueue->Render(6, fTime, &m_CLights);

  // The shadow quad darkens what is already in the target, so it has to wait for the passes.
  if (m_bShadows || InstanceCastsShadow()) RenderShadows(fTime);

  // Drawn last so that the shadow quad doesn't darken it. The value is in milliseconds: 2.5 s
  // shows as "time: 2500.000000".
  if (m_pTimeDisplayFont) {
    m_pTimeDisplayFont->DrawText(5.0f, 560.0f, Color(1.0f, 1.0f, 1.0f, 1.0f),
                                 Morvek::Data::MVFormat("time: %f", static_cast<double>(fTime * 1000.0f)).c_str(), 9);
  }
}

bool Scene::InstanceCastsShadow() const {
  for (const MeshInstance* pInstance : m_CMeshInstances)
    if (pInstance && pInstance->m_bCastShadows && pInstance->m_bShadowBuilt) return true;
  return false;
}

void Scene::ClearTarget() {
  Core* pCore = Core::GetInstance();
  D3DCOLOR ClearColor = pCore->GetClearColor();
  if (m_pRenderTarget) {
    // Bind throws for a target without a slot; the clear below uses the target's own colour
    // and leaves the Core's as it was.
    m_pRenderTarget->Bind(false);
    ClearColor = m_pRenderTarget->GetClearColor();
  } else {
    RenderTarget::BindBackBuffer(false);
  }
  // Binding clears only when the target changes inside a scene; the passes need a cleared
  // target every frame, so the clear is explicit.
  DWORD dwFlags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
  // Direct3D rejects a stencil clear on a target without a stencil buffer, so the flag is added
  // only when the bound target reports one. This check has to follow the binding above.
  if (pCore->GetCurrentTarget() && pCore->GetCurrentTarget()->m_bHasStencil) dwFlags |= D3DCLEAR_STENCIL;
  pCore->MVClear(dwFlags, ClearColor, 1.0f);
}

}  // namespace vantor
