#include "plugins/particles/AttatchableModifier.h"

// Before the engine headers: the Windows headers under those rename GetObject.
#include "plugins/meshes/MeshInstanceModifier.h"
#include "plugins/scene/SceneModifier.h"

#include <map>
#include <mutex>

#include "demosys/MVParam.h"
#include "engine/scene/Attatchable.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SubMeshInstance.h"
#include "framework/common/MVLog.h"
#include "framework/common/MVMethodPtr.h"
#include "framework/gui/MVMessageBox.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::IEntity;
using Morvek::DemoSys::IModifier;
using Morvek::DemoSys::IModifierData;

namespace {

void ShowError(const char* pszText) {
  Morvek::GUI::CMVMessageBox CBox;
  CBox.Show(CMVString("Error"), CMVString(pszText));
}

IEntity* AsEntity(CSceneModifier* pModifier) {
  return static_cast<Morvek::DemoSys::CMVModifier<CSceneModifier>*>(pModifier);
}

// The last run of each scene modifier that a particle modifier took over: its time, its
// entry, and the particle modifier that ran it.
struct _sSceneRun {
  int iTime;
  const Morvek::Time::CMVGenInterval<int>* pInterval;
  const IAttatchableModifier* pRunner;
};
std::map<const IEntity*, _sSceneRun>& SceneRuns() {
  static std::map<const IEntity*, _sSceneRun>* s_pRuns = new std::map<const IEntity*, _sSceneRun>();
  return *s_pRuns;
}
std::mutex& SceneRunsLock() {
  static std::mutex* s_pLock = new std::mutex();
  return *s_pLock;
}

}  // namespace

IAttatchableModifier::IAttatchableModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : Morvek::DemoSys::CMVModifier<IAttatchableModifier>(pFactory), m_VertexIndex(0), m_pAttatchable(nullptr) {
  ForgetLink();
  m_CInputs.push_back(nullptr);
  m_CInputTypes.push_back(new Morvek::DemoSys::CMVModifierDataType<vantor::SubMeshInstance>());

  CMVGizmo* pGroup = new CMVGizmo("Attatchable Parameters");
  m_CParamBlock.Append(pGroup);
  pGroup->Append(new CMVParam(&m_VertexIndex, "Input Vertex Index",
                              new CMVMethodPtr<IAttatchableModifier>(this, &IAttatchableModifier::OnVertexIndexChanged)));
}

IAttatchableModifier::~IAttatchableModifier() {
  // The modifiers above a connection that still holds are drawn by their complex again.
  IModifierData* pData = m_CInputs.Size() ? m_CInputs[0] : nullptr;
  if (pData && !m_Link.m_CScene.IsEmpty() && LinkHolds(pData)) ReleaseProducers(pData);
  ForgetLink();
  delete m_pAttatchable;
  m_pAttatchable = nullptr;
}

void IAttatchableModifier::ForgetLink() {
  m_Link = _sLink{nullptr, CSceneModifier::_sLoadRef(), nullptr, nullptr};
  std::lock_guard<std::mutex> CGuard(SceneRunsLock());
  std::map<const IEntity*, _sSceneRun>& CRuns = SceneRuns();
  for (auto it = CRuns.begin(); it != CRuns.end();)
    it = it->second.pRunner == this ? CRuns.erase(it) : std::next(it);
}

bool IAttatchableModifier::RunsScene(IEntity* pScene, int iTime) {
  // A scene clears its target when it draws: run once more in the same frame for the next
  // particle modifier below it, it would wipe out the particles drawn before. So the first of
  // them in a frame runs it; the others find its run of the same time and entry and share it.
  // The same modifier running it again means a new frame, even at the same time (a pause).
  std::lock_guard<std::mutex> CGuard(SceneRunsLock());
  _sSceneRun& CRun = SceneRuns()[pScene];
  if (CRun.pRunner && CRun.pRunner != this && CRun.iTime == iTime && CRun.pInterval == GetInterval()) return false;
  CRun = _sSceneRun{iTime, GetInterval(), this};
  return true;
}

IAttatchableModifier::_sLink IAttatchableModifier::LinkOf(IModifierData* pData) {
  _sLink CLink = {pData, CSceneModifier::_sLoadRef(), nullptr, nullptr};
  vantor::SubMeshInstance* pInstance = dynamic_cast<vantor::SubMeshInstance*>(pData);
  if (!pInstance || !pInstance->m_pMeshInstance) return CLink;
  CLink.m_CScene = CMeshInstanceModifier::SceneOf(pData);
  if (CLink.m_CScene.IsEmpty()) return CLink;
  CLink.m_pSceneModifierData = static_cast<const vantor::IAbstractRenderableModifier*>(CLink.m_CScene.m_pModifier);
  CLink.m_pMeshInstanceData = pInstance->m_pMeshInstance;
  return CLink;
}

bool IAttatchableModifier::LinkHolds(IModifierData* pData, const _sLink& CLink) {
  if (!pData) return false;
  // Data connected otherwise, or a connection without a scene modifier (an empty load counts
  // as live), is taken as given: there is nothing to check it against.
  if (pData != CLink.m_pInstance) return true;
  return CLink.m_CScene.IsLive();
}

bool IAttatchableModifier::LinkHolds(IModifierData* pData) const { return LinkHolds(pData, m_Link); }

IAttatchableModifier::_sChain IAttatchableModifier::ChainOf(IModifierData* pData, const _sLink& CLink) {
  _sChain CChain = {nullptr, nullptr, nullptr};
  CChain.m_pMesh = pData ? pData->GetProducer() : nullptr;
  if (!CChain.m_pMesh || !CChain.m_pMesh->IsModifier()) return CChain;
  IModifier* pMesh = static_cast<IModifier*>(CChain.m_pMesh);
  if (pMesh->GetNumInputs() == 0) return CChain;
  CChain.m_pInstance = pMesh->GetInput(0);
  // Of a checked connection only the mesh instance seen on connecting is known to live.
  if (!CLink.m_CScene.IsEmpty() && CChain.m_pInstance != CLink.m_pMeshInstanceData) {
    CChain.m_pInstance = nullptr;
    return CChain;
  }
  vantor::MeshInstance* pMeshInstance = dynamic_cast<vantor::MeshInstance*>(CChain.m_pInstance);
  vantor::Scene* pScene = pMeshInstance ? pMeshInstance->GetScene() : nullptr;
  CChain.m_pScene = pScene ? pScene->GetProducer() : nullptr;
  return CChain;
}

void IAttatchableModifier::ReleaseProducers(IModifierData* pData) {
  if (!pData) return;
  if (LinkHolds(pData)) {
    const _sChain CChain = ChainOf(pData, m_Link);
    if (CChain.m_pMesh) CChain.m_pMesh->SetSkip(false);
    if (CChain.m_pScene) CChain.m_pScene->SetSkip(false);
    return;
  }
  // The instance went with its scene; a scene modifier that reloaded lives on and must draw.
  const CSceneModifier* pScene = m_Link.m_CScene.m_pModifier;
  if (pData == m_Link.m_pInstance && pScene && CSceneModifier::StillPublishes(pScene, m_Link.m_pSceneModifierData))
    AsEntity(const_cast<CSceneModifier*>(pScene))->SetSkip(false);
}

bool IAttatchableModifier::CheckAttachment() {
  IModifierData* pData = m_CInputs.Size() ? m_CInputs[0] : nullptr;
  if (!pData) return false;
  if (LinkHolds(pData)) return true;
  ReleaseProducers(pData);
  if (m_pAttatchable) m_pAttatchable->AttachTo(nullptr);
  Morvek::DemoSys::CMVModifier<IAttatchableModifier>::SetInput(0, nullptr);
  ForgetLink();
  Morvek::IO::MVLogLine(Morvek::IO::MV_LOG_INFO, "[ParticleSystemModifier]: The sub-mesh instance of '" + *GetName() +
                                                     "' went with its scene; the particles no longer follow it.");
  return false;
}

bool IAttatchableModifier::Execute(const int* piTimeMs) {
  if (!m_pAttatchable) return false;
  IModifierData* pData = m_CInputs.Size() ? m_CInputs[0] : nullptr;
  if (!pData || !CheckAttachment()) return false;
  const _sChain CChain = ChainOf(pData, m_Link);
  IEntity* pMesh = CChain.m_pMesh;
  if (!pMesh) return false;
  if (!pMesh->IsSkipped()) pMesh->SetSkip(true);
  pMesh->SetInterval(GetInterval());
  pMesh->Execute(piTimeMs);
  if (IEntity* pScene = CChain.m_pScene) {
    if (RunsScene(pScene, *piTimeMs)) {
      pScene->SetInterval(GetInterval());
      pScene->Execute(piTimeMs);
    }
    pScene->SetSkip(true);
  }
  pMesh->Execute(piTimeMs);
  return true;
}

void IAttatchableModifier::SetInput(unsigned int uIndex, IModifierData* pData) {
  if (!m_pAttatchable) return;
  IModifierData* pOld = uIndex < m_CInputs.Size() ? m_CInputs[uIndex] : nullptr;
  if (!pData) {
    ReleaseProducers(pOld);
    m_pAttatchable->AttachTo(nullptr);
    Morvek::DemoSys::CMVModifier<IAttatchableModifier>::SetInput(uIndex, nullptr);
    if (pOld && pOld == m_Link.m_pInstance) ForgetLink();
    return;
  }

  const _sLink CLink = LinkOf(pData);
  const _sChain CChain = ChainOf(pData, CLink);
  if (CChain.m_pMesh && (!CChain.m_pInstance || !CChain.m_pInstance->GetProducer())) {
    ShowError("Please connect scene first!!!");
    return;
  }
  // The modifiers above an instance this one replaces are drawn by their complex again.
  if (pOld && pOld != pData) ReleaseProducers(pOld);
  if (CChain.m_pMesh) {
    CChain.m_pMesh->SetSkip(true);
    CChain.m_pInstance->GetProducer()->SetSkip(true);
  }
  m_pAttatchable->AttachTo(dynamic_cast<vantor::SubMeshInstance*>(pData));
  Morvek::DemoSys::CMVModifier<IAttatchableModifier>::SetInput(uIndex, pData);
  m_Link = CLink;
}

void IAttatchableModifier::OnVertexIndexChanged() {
  if (!m_pAttatchable) return;
  // A sub-mesh instance that went with its scene must not be read for its vertices.
  CheckAttachment();
  if (!m_pAttatchable->SetVertexIndex(m_VertexIndex.GetValue())) ShowError("Input index out of bounds...");
}
