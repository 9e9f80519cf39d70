#include "plugins/scene/SceneModifier.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "demosys/MVComplex.h"
#include "demosys/MVController.h"
#include "demosys/MVEntityDirectory.h"
#include "demosys/MVParam.h"
#include "engine/core/Material.h"
#include "engine/core/MaterialManager.h"
#include "engine/core/RenderTarget.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Light.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/SubMeshInstance.h"
#include "engine/scene/Scene.h"
#include "framework/common/MVException.h"
#include "framework/common/MVLog.h"
#include "framework/common/MVMethodPtr.h"
#include "framework/gui/MVMessageBox.h"
#include "plugins/scene/MaterialManagerModifier.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::IModifier;
using Morvek::DemoSys::IModifierData;
using Morvek::IO::MV_LOG_DEBUG;
using Morvek::IO::MV_LOG_ERROR;
using Morvek::IO::MVLogText;

namespace {

// What a held part is, so the same part of the next scene can be found.
enum { PART_SELF, PART_RESOURCES, PART_INSTANCE, PART_SUBINSTANCE, PART_CAMERA, PART_LIGHT, PART_MATERIAL };

}  // namespace

CSceneModifier::CSceneModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : vantor::AbstractRenderableModifier<CSceneModifier>(pFactory),
      m_pScene(nullptr),
      m_CCamera(0),
      m_CCulling(true),
      m_bCurrentTimeEdited(false),
      m_CCurrentTime(-1),
      m_CPlaybackSpeed(100.0f),
      m_CLoopPlayback(false),
      m_iAccumulatedTime(0),
      m_iSteppedTime(0),
      m_iLastTime(0),
      m_CSpeedStep(static_cast<unsigned short>(SPEED_STEP_MS)),
      m_pSpeedParam(nullptr),
      m_CRememberedInterval(-1, 0) {
  m_CRememberedInterval.m_Length = 1;
  // Key 4 is named twice: the second name replaces "Default", so six choices remain.
  m_CAlphaSortingStrategy.AddName(4, CMVString("Default"));
  m_CAlphaSortingStrategy.AddName(1, CMVString("Nearest Point"));
  m_CAlphaSortingStrategy.AddName(0, CMVString("Furthest Point"));
  m_CAlphaSortingStrategy.AddName(2, CMVString("Center of bounding sphere"));
  m_CAlphaSortingStrategy.AddName(3, CMVString("Assigned id"));
  m_CAlphaSortingStrategy.AddName(4, CMVString("Alpha test (ugly but fast)"));
  m_CAlphaSortingStrategy.AddName(5, CMVString("World Transform Z Coordinate"));
  m_CAlphaSortingStrategy.SetValue(4);

  CMVGizmo* pParameters = new CMVGizmo("Parameters");
  pParameters->Append(new CMVParam(&m_CFileName, "FileName",
                                   new CMVMethodPtr<CSceneModifier>(this, &CSceneModifier::LoadScene),
                                   "Vantor Scene Files (*.vtr)|*.vtr"));
  pParameters->Append(new CMVParam(&m_CCamera, "Camera",
                                   new CMVMethodPtr<CSceneModifier>(this, &CSceneModifier::OnCameraChanged), "[0,1000]"));
  pParameters->Append(new CMVParam(&m_CAlphaSortingStrategy, "Alpha Sorting Strategy",
                                   new CMVMethodPtr<CSceneModifier>(this, &CSceneModifier::OnAlphaSortingStrategyChanged)));
  pParameters->Append(new CMVParam(&m_CCulling, "Culling",
                                   new CMVMethodPtr<CSceneModifier>(this, &CSceneModifier::OnCullingChanged)));
  m_CParamBlock.Append(pParameters);

  CMVGizmo* pTiming = new CMVGizmo("Timing");
  m_pSpeedParam = new CMVParam(&m_CPlaybackSpeed, "Playback Speed", "[-5000,5000]");
  pTiming->Append(m_pSpeedParam);
  pTiming->Append(new CMVParam(&m_CCurrentTime, "Current Time",
                               new CMVMethodPtr<CSceneModifier>(this, &CSceneModifier::OnCurrentTimeChanged)));
  pTiming->Append(new CMVParam(&m_CLoopPlayback, "Loop Playback"));
  m_CParamBlock.Append(pTiming);
}

CSceneModifier::~CSceneModifier() {
  MVLogText(MV_LOG_DEBUG, CMVString("destroying scene") + "\r\n");
  m_COutputs.clear();
  m_pRenderable = nullptr;
  delete m_pScene;
  m_pScene = nullptr;
  m_CResourceManagerData.Reset();
}

const CMVString* CSceneModifier::GetTypeName() {
  static const CMVString s_CTypeName("Scene");
  return &s_CTypeName;
}

// ---------------------------------------------------------------------------------------
// Parameters.

void CSceneModifier::OnCameraChanged() {
  if (m_pScene) ApplyCamera();
}

void CSceneModifier::ApplyCamera() {
  const int iIndex = m_CCamera.GetValue();
  if (iIndex < 0 || static_cast<unsigned int>(iIndex) >= m_pScene->GetCameraCount()) return;
  vantor::Camera* pCamera = m_pScene->GetCamera(static_cast<unsigned short>(iIndex));
  if (pCamera) m_pScene->SetActiveCamera(pCamera->m_Name);
}

void CSceneModifier::OnAlphaSortingStrategyChanged() {
  if (m_pScene) m_pScene->SetAlphaSortingStrategy(m_CAlphaSortingStrategy.GetValue());
}

void CSceneModifier::OnCullingChanged() {
  if (m_pScene) m_pScene->SetCulling(m_CCulling.GetValue());
}

void CSceneModifier::OnCurrentTimeChanged() { m_bCurrentTimeEdited = true; }

// ---------------------------------------------------------------------------------------
// Loading.

void CSceneModifier::LoadScene() {
  const CMVString CFileName(m_CFileName.c_str());
  MVLogText(MV_LOG_DEBUG, "[ScenePlugin]: Loading scene '" + CFileName + "'" + "\r\n");
  // A file that is missing (the scene's or one it needs) passes to the command that set the
  // name like every other failure: it shows the box and answers the editor with it, where a
  // box of its own here would let the command answer "OK". The old scene stays.
  vantor::Scene* pScene = m_CImporter.Load(CFileName);
  try {
    pScene->SetCulling(m_CCulling.GetValue());
    if (m_pOwner && m_pOwner->IsEditorMode()) pScene->EnableTimeDisplay();
    pScene->LoadAll();
  } catch (...) {
    delete pScene;
    throw;
  }
  pScene->SetProducer(static_cast<Morvek::DemoSys::CMVModifier<CSceneModifier>*>(this));

  // The old parts die below: nobody may keep them. Their consumers let them go now and take
  // the same parts of the new scene once it is in place.
  vantor::RenderTarget* pTarget = m_pScene ? m_pScene->m_pRenderTarget : nullptr;
  const bool bIsInput = m_pScene ? m_pScene->m_bIsInput : false;
  std::vector<Morvek::DemoSys::_sHeldInput> CHeld = DisconnectConsumers();

  m_pRenderable = pScene;
  if (pTarget) pScene->SetRenderTarget(pTarget);
  if (bIsInput) pScene->SetIsInput(true);

  m_COutputs.clear();
  m_COutputs.push_back(static_cast<vantor::IAbstractRenderableModifier*>(this));
  for (unsigned int i = 0; i < pScene->GetMeshInstanceCount(); ++i)
    m_COutputs.push_back(pScene->GetMeshInstance(static_cast<unsigned short>(i)));
  for (unsigned int i = 0; i < pScene->GetCameraCount(); ++i)
    m_COutputs.push_back(pScene->GetCamera(static_cast<unsigned short>(i)));
  for (unsigned int i = 0; i < pScene->GetLightCount(); ++i)
    m_COutputs.push_back(pScene->GetLight(static_cast<unsigned short>(i)));
  for (unsigned int i = 1; i < m_COutputs.Size(); ++i)
    m_COutputs[i]->SetProducer(static_cast<Morvek::DemoSys::CMVModifier<CSceneModifier>*>(this));
  CResourceManagerModifierData* pData = new CResourceManagerModifierData(pScene->GetMaterialManager());
  pData->SetProducer(static_cast<Morvek::DemoSys::CMVModifier<CSceneModifier>*>(this));
  m_COutputs.push_back(pData);
  m_CResourceManagerData.Reset(pData);

  vantor::Scene* pOld = m_pScene;
  m_pScene = pScene;
  delete pOld;

  ReconnectConsumers(CHeld);
  ApplyCamera();
}

std::vector<CSceneModifier::_sPart> CSceneModifier::Parts() const {
  std::vector<_sPart> CParts;
  if (!m_pScene) return CParts;
  CParts.push_back({static_cast<vantor::IAbstractRenderableModifier*>(const_cast<CSceneModifier*>(this)), PART_SELF,
                    CMVString(), 0});
  if (m_CResourceManagerData.Get()) CParts.push_back({m_CResourceManagerData.Get(), PART_RESOURCES, CMVString(), 0});
  for (unsigned int i = 0; i < m_pScene->GetMeshInstanceCount(); ++i) {
    vantor::MeshInstance* pInstance = m_pScene->GetMeshInstance(static_cast<unsigned short>(i));
    CParts.push_back({pInstance, PART_INSTANCE, pInstance->m_Name, 0});
    for (unsigned int j = 0; j < pInstance->m_SubMeshInstances.Size(); ++j)
      if (vantor::SubMeshInstance* pSub = pInstance->m_SubMeshInstances[j])
        CParts.push_back({pSub, PART_SUBINSTANCE, pInstance->m_Name, j});
  }
  for (unsigned int i = 0; i < m_pScene->GetCameraCount(); ++i) {
    vantor::Camera* pCamera = m_pScene->GetCamera(static_cast<unsigned short>(i));
    CParts.push_back({pCamera, PART_CAMERA, pCamera->m_Name, 0});
  }
  for (unsigned int i = 0; i < m_pScene->GetLightCount(); ++i) {
    vantor::Light* pLight = m_pScene->GetLight(static_cast<unsigned short>(i));
    CParts.push_back({pLight, PART_LIGHT, pLight->m_Name, 0});
  }
  if (vantor::MaterialManager* pMaterials = m_pScene->GetMaterialManager())
    for (const auto& CEntry : pMaterials->GetRessources())
      if (vantor::Material* pMaterial = dynamic_cast<vantor::Material*>(CEntry.value))
        CParts.push_back({static_cast<Morvek::DemoSys::CMVModifierData<vantor::Material>*>(pMaterial), PART_MATERIAL,
                          *pMaterial->GetName(), 0});
  return CParts;
}

std::vector<const IModifierData*> CSceneModifier::OwnedData() const {
  std::vector<const IModifierData*> COwned(1, static_cast<const vantor::IAbstractRenderableModifier*>(this));
  for (const _sPart& P : Parts()) COwned.push_back(P.m_pData);
  return COwned;
}

std::vector<Morvek::DemoSys::_sHeldInput> CSceneModifier::DisconnectConsumers() {
  std::vector<Morvek::DemoSys::_sHeldInput> CHeld;
  if (!m_pOwner || !m_pScene || m_COutputs.empty()) return CHeld;
  const std::vector<_sPart> CParts = Parts();
  std::unordered_map<const IModifierData*, const _sPart*> CByData;
  for (const _sPart& P : CParts) CByData.emplace(P.m_pData, &P);
  const std::unordered_set<const IModifierData*> COwnOutputs(m_COutputs.begin(), m_COutputs.end());

  std::vector<IModifier*> CModifiers;
  for (unsigned int c = 0; c < m_pOwner->GetComplexCount(); ++c)
    if (Morvek::DemoSys::CMVComplex* pComplex = m_pOwner->GetComplex(c)) pComplex->AppendModifiers(CModifiers);
  return Morvek::DemoSys::DisconnectInputs(CModifiers, [&](IModifierData* pInput, Morvek::DemoSys::_sHeldInput& CSlot) {
    const auto itPart = CByData.find(pInput);
    if (itPart == CByData.end()) return false;
    // The part this modifier publishes itself needs no other publisher to find it again.
    if (COwnOutputs.count(pInput)) CSlot.m_pPublisher = nullptr;
    CSlot.m_iKind = itPart->second->m_iKind;
    CSlot.m_CName = itPart->second->m_CName;
    CSlot.m_uIndex = itPart->second->m_uIndex;
    return true;
  });
}

void CSceneModifier::ReconnectConsumers(std::vector<Morvek::DemoSys::_sHeldInput>& CHeld) {
  auto Find = [this](const Morvek::DemoSys::_sHeldInput& H) -> IModifierData* {
    switch (H.m_iKind) {
      case PART_SELF:
        return static_cast<vantor::IAbstractRenderableModifier*>(this);
      case PART_RESOURCES:
        return m_CResourceManagerData.Get();
      case PART_INSTANCE:
        return m_pScene->FindMeshInstance(H.m_CName);
      case PART_SUBINSTANCE:
        if (vantor::MeshInstance* pInstance = m_pScene->FindMeshInstance(H.m_CName))
          if (H.m_uIndex < pInstance->m_SubMeshInstances.Size()) return pInstance->m_SubMeshInstances[H.m_uIndex];
        return nullptr;
      case PART_CAMERA:
        for (unsigned int i = 0; i < m_pScene->GetCameraCount(); ++i)
          if (m_pScene->GetCamera(static_cast<unsigned short>(i))->m_Name == H.m_CName)
            return m_pScene->GetCamera(static_cast<unsigned short>(i));
        return nullptr;
      case PART_LIGHT:
        for (unsigned int i = 0; i < m_pScene->GetLightCount(); ++i)
          if (m_pScene->GetLight(static_cast<unsigned short>(i))->m_Name == H.m_CName)
            return m_pScene->GetLight(static_cast<unsigned short>(i));
        return nullptr;
      case PART_MATERIAL: {
        vantor::MaterialManager* pMaterials = m_pScene->GetMaterialManager();
        vantor::Material* pMaterial =
            pMaterials && pMaterials->IsRegistered(H.m_CName) ? dynamic_cast<vantor::Material*>(pMaterials->Get(H.m_CName))
                                                              : nullptr;
        return pMaterial ? static_cast<Morvek::DemoSys::CMVModifierData<vantor::Material>*>(pMaterial) : nullptr;
      }
      default:
        return nullptr;
    }
  };
  Morvek::DemoSys::ReconnectInputs(CHeld, Find, [this](const Morvek::DemoSys::_sHeldInput& H, const CMVString& CError) {
    MVLogText(MV_LOG_ERROR, "[ScenePlugin]: '" + *H.m_pConsumer->GetName() + "' refused the reloaded scene '" +
                                m_CFileName + "': " + CError + "\r\n");
  });
  // Whoever lost its part says so: the attachment or edit it made is gone.
  for (const Morvek::DemoSys::_sHeldInput& H : CHeld)
    if (!H.m_pData)
      Morvek::IO::MVLogLine(Morvek::IO::MV_LOG_INFO, "[ScenePlugin]: '" + *H.m_pConsumer->GetName() +
                                                         "' stays disconnected: the reloaded scene '" + m_CFileName +
                                                         "' does not offer its part again.");
}

// ---------------------------------------------------------------------------------------
// Drawing.

bool CSceneModifier::Update(const int* piTimeMs) {
  if (!m_pScene) return false;
  if (!m_bDrawsItself) return true;
  Morvek::Time::CMVGenInterval<int>* pInterval = GetInterval();
  if (!pInterval) return false;
  const int iSceneMs = MapSceneTime(*piTimeMs - pInterval->GetStart());
  m_pScene->m_pInterval = pInterval;
  m_pScene->Render(static_cast<float>(iSceneMs / 1000.0));
  return true;
}

int CSceneModifier::MapSceneTime(int iLocalMs) {
  int s = 0;
  Morvek::Time::CMVGenInterval<int>* pInterval = GetInterval();
  if (m_bCurrentTimeEdited) {
    s = m_CCurrentTime.GetValue();
    m_bCurrentTimeEdited = false;
  } else {
    if (pInterval && *pInterval != m_CRememberedInterval) {
      m_CRememberedInterval = *pInterval;
      m_iAccumulatedTime = 0;
      m_iSteppedTime = 0;
      m_iLastTime = 0;
    }
    if (!m_pSpeedParam || !m_pSpeedParam->m_pController) {
      s = static_cast<int>(m_CPlaybackSpeed.GetValue() / 100.0 * iLocalMs);
      m_iAccumulatedTime = s;
      // A controller attached later steps on from here.
      m_iSteppedTime = iLocalMs;
      m_iLastTime = iLocalMs;
    } else {
      s = StepControlledSpeed(iLocalMs);
    }
  }
  const int L = m_pScene ? static_cast<int>(m_pScene->GetLength() * 1000.0f) : 0;
  if (L < 1) return 0;  // nothing to loop through or clamp into
  if (s >= L) s = m_CLoopPlayback.GetValue() ? s % L : L - 1;
  if (s < 0) s = m_CLoopPlayback.GetValue() ? (s % L + L) % L : 0;
  return s;
}

int CSceneModifier::StepControlledSpeed(int iLocalMs) {
  Morvek::DemoSys::IController* pController = m_pSpeedParam->m_pController;
  Morvek::Time::CMVGenInterval<int>* pInterval = GetInterval();
  const int iStart = pInterval ? pInterval->GetStart() : 0;
  const int iStep = m_CSpeedStep.GetValue() > 0 ? static_cast<int>(m_CSpeedStep.GetValue()) : static_cast<int>(SPEED_STEP_MS);
  auto UpdateSpeed = [&](int iLocal) {
    const int iDemoMs = iStart + iLocal;
    pController->Execute(&iDemoMs);
  };
  // Whole steps are kept in the accumulated time; the remainder of a frame is added to the
  // result only, so a later frame that completes the step counts it once (as a whole step).
  while (m_iSteppedTime + iStep <= iLocalMs) {
    UpdateSpeed(m_iSteppedTime);
    m_iAccumulatedTime += static_cast<int>(m_CPlaybackSpeed.GetValue() * iStep / 100.0);
    m_iSteppedTime += iStep;
  }
  while (m_iSteppedTime > iLocalMs) {
    m_iSteppedTime -= iStep;
    UpdateSpeed(m_iSteppedTime);
    m_iAccumulatedTime -= static_cast<int>(m_CPlaybackSpeed.GetValue() * iStep / 100.0);
  }
  UpdateSpeed(iLocalMs);
  const int iRemainder = iLocalMs - m_iSteppedTime;
  m_iLastTime = iLocalMs;
  return m_iAccumulatedTime + static_cast<int>(iRemainder * static_cast<double>(m_CPlaybackSpeed.GetValue()) / 100.0);
}
