#include "plugins/particles/AttatchableModifier.h"

#include <map>
#include <mutex>

#include "demosys/MVParam.h"
#include "engine/scene/Attatchable.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SubMeshInstance.h"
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
    : Morvek::DemoSys::CMVModifier<IAttatchableModifier>(pFactory), m_pAttatchable(nullptr), m_VertexIndex(0) {
  m_CInputs.push_back(nullptr);
  m_CInputTypes.push_back(new Morvek::DemoSys::CMVModifierDataType<vantor::SubMeshInstance>());

  CMVGizmo* pGroup = new CMVGizmo("Attatchable Parameters");
  m_CParamBlock.Append(pGroup);
  pGroup->Append(new CMVParam(&m_VertexIndex, "Input Vertex Index",
                              new CMVMethodPtr<IAttatchableModifier>(this, &IAttatchableModifier::OnVertexIndexChanged)));
}

IAttatchableModifier::~IAttatchableModifier() {
  // The modifiers above a connection are drawn by their complex again.
  ReleaseProducers(m_CInputs.Size() ? m_CInputs[0] : nullptr);
  ForgetRuns();
  delete m_pAttatchable;
  m_pAttatchable = nullptr;
}

void IAttatchableModifier::ForgetRuns() {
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

IAttatchableModifier::_sChain IAttatchableModifier::ChainOf(IModifierData* pData) {
  _sChain CChain = {nullptr, nullptr, nullptr};
  CChain.m_pMesh = pData ? pData->GetProducer() : nullptr;
  if (!CChain.m_pMesh || !CChain.m_pMesh->IsModifier()) return CChain;
  IModifier* pMesh = static_cast<IModifier*>(CChain.m_pMesh);
  if (pMesh->GetNumInputs() == 0) return CChain;
  CChain.m_pInstance = pMesh->GetInput(0);
  vantor::MeshInstance* pMeshInstance = dynamic_cast<vantor::MeshInstance*>(CChain.m_pInstance);
  vantor::Scene* pScene = pMeshInstance ? pMeshInstance->GetScene() : nullptr;
  CChain.m_pScene = pScene ? pScene->GetProducer() : nullptr;
  return CChain;
}

void IAttatchableModifier::ReleaseProducers(IModifierData* pData) {
  if (!pData) return;
  const _sChain CChain = ChainOf(pData);
  if (CChain.m_pMesh) CChain.m_pMesh->SetSkip(false);
  if (CChain.m_pScene) CChain.m_pScene->SetSkip(false);
}

bool IAttatchableModifier::Execute(const int* piTimeMs) {
  if (!m_pAttatchable) return false;
  IModifierData* pData = m_CInputs.Size() ? m_CInputs[0] : nullptr;
  if (!pData) return false;
  const _sChain CChain = ChainOf(pData);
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
    if (pOld) ForgetRuns();
    return;
  }

  const _sChain CChain = ChainOf(pData);
  if (CChain.m_pMesh && (!CChain.m_pInstance || !CChain.m_pInstance->GetProducer())) {
    ShowError("Please connect scene first!!!");
    return;
  }
  // The modifiers above an instance this one replaces are drawn by their complex again, and
  // its last scene run no longer stands for the frame: the modifiers that stay below that
  // scene must not skip it on this one's account (nor a scene that later takes its address).
  if (pOld && pOld != pData) {
    ReleaseProducers(pOld);
    ForgetRuns();
  }
  if (CChain.m_pMesh) {
    CChain.m_pMesh->SetSkip(true);
    CChain.m_pInstance->GetProducer()->SetSkip(true);
  }
  m_pAttatchable->AttachTo(dynamic_cast<vantor::SubMeshInstance*>(pData));
  Morvek::DemoSys::CMVModifier<IAttatchableModifier>::SetInput(uIndex, pData);
}

void IAttatchableModifier::OnVertexIndexChanged() {
  if (!m_pAttatchable) return;
  if (!m_pAttatchable->SetVertexIndex(m_VertexIndex.GetValue())) ShowError("Input index out of bounds...");
}
