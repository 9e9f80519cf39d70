#include "plugins/particles/AttatchableModifier.h"

#include "demosys/MVParam.h"
#include "engine/scene/Attatchable.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SubMeshInstance.h"
#include "plugins/scene/SceneModifier.h"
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
  IModifierData* pInput = m_CInputs.Size() ? m_CInputs[0] : nullptr;
  ReleaseProducers(pInput);
  ForgetRun(pInput);
  delete m_pAttatchable;
  m_pAttatchable = nullptr;
}

void IAttatchableModifier::ForgetRun(IModifierData* pData) {
  // The input's chain still lives: the graph empties the slot before any of it goes.
  CSceneModifier* pScene = pData ? dynamic_cast<CSceneModifier*>(ChainOf(pData).m_pScene) : nullptr;
  if (pScene && pScene->m_CParticleRun.m_pRunner == this) pScene->m_CParticleRun = CSceneModifier::_sParticleRun();
}

bool IAttatchableModifier::RunsScene(IEntity* pScene, int iTime) {
  // A scene clears its target when it draws: run once more in the same frame for the next
  // particle modifier below it, it would wipe out the particles drawn before. So the first of
  // them in a frame runs it; the others find its run of the same time and entry and share it.
  // The same modifier running it again means a new frame, even at the same time (a pause).
  // A scene of another producer keeps no record: it runs for each.
  CSceneModifier* pSceneModifier = dynamic_cast<CSceneModifier*>(pScene);
  if (!pSceneModifier) return true;
  CSceneModifier::_sParticleRun& CRun = pSceneModifier->m_CParticleRun;
  if (CRun.m_pRunner && CRun.m_pRunner != this && CRun.m_iTime == iTime && CRun.m_pInterval == GetInterval()) return false;
  CRun.m_iTime = iTime;
  CRun.m_pInterval = GetInterval();
  CRun.m_pRunner = this;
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
    ForgetRun(pOld);
    m_pAttatchable->AttachTo(nullptr);
    Morvek::DemoSys::CMVModifier<IAttatchableModifier>::SetInput(uIndex, nullptr);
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
    ForgetRun(pOld);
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
