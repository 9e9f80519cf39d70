#include "plugins/particles/ParticleSystemManagerModifier.h"

#include "engine/core/mvcore.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/scene/Camera.h"
#include "framework/common/MVMethodPtr.h"
#include "framework/time/MVTimer.h"
#include "plugins/particles/AttatchableModifier.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVModifierDataType;
using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::IModifierData;

namespace {

// The type names under which connected data is registered, in the order they are tried.
const char* const kSystemTypeNames[] = {"class vantor::IParticleSystem", "Particle System (Basic)",
                                        "Particle System (Rain)", "Particle System (Sparks)"};

vantor::IParticleSystem* AsSystem(IModifierData* pData) { return dynamic_cast<vantor::IParticleSystem*>(pData); }

}  // namespace

CParticleSystemManagerModifier::CParticleSystemManagerModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : Morvek::DemoSys::CMVModifier<CParticleSystemManagerModifier>(pFactory),
      m_pDummyCamera(nullptr),
      m_EnableDummyCamera(true),
      m_PosX(0.0f),
      m_PosY(0.0f),
      m_PosZ(0.0f) {
  for (int i = 0; i < INPUTS; ++i) {
    m_CInputs.push_back(nullptr);
    m_CInputTypes.push_back(new CMVModifierDataType<vantor::IParticleSystem>());
  }

  m_pDummyCamera = new vantor::Camera("ParticleSystemManager cam");
  m_pDummyCamera->m_Eye = vantor::Vector(0.0f, 3.0f, -20.0f);
  m_pDummyCamera->m_Target = vantor::Vector(0.0f, 0.0f, 0.0f);
  m_pDummyCamera->m_bStatic = true;
  m_Manager.SetCamera(m_pDummyCamera);

  CMVGizmo* pGroup = new CMVGizmo("Parameters");
  m_CParamBlock.Append(pGroup);
  pGroup->Append(new CMVParam(&m_CName, "Name"));
  pGroup->Append(new CMVParam(&m_EnableDummyCamera, "Enable dummy camera",
                              new CMVMethodPtr<CParticleSystemManagerModifier>(
                                  this, &CParticleSystemManagerModifier::UpdateCamera)));
  const char* const kPositions[3] = {"pos x", "pos y", "pos z"};
  Morvek::Data::CMVObject<float, float>* apValues[3] = {&m_PosX, &m_PosY, &m_PosZ};
  for (int i = 0; i < 3; ++i) {
    pGroup->Append(new CMVParam(apValues[i], kPositions[i],
                                new CMVMethodPtr<CParticleSystemManagerModifier>(
                                    this, &CParticleSystemManagerModifier::UpdatePosition)));
  }

  m_pDummyCamera->SetProducer(this);
  m_COutputs.push_back(m_pDummyCamera);
}

CParticleSystemManagerModifier::~CParticleSystemManagerModifier() {
  m_Manager.Clear();
  m_Manager.SetCamera(nullptr);
  delete m_pDummyCamera;
  m_pDummyCamera = nullptr;
}

bool CParticleSystemManagerModifier::Execute(const int* piTimeMs) {
  const int iStart = GetInterval() ? GetInterval()->GetStart() : 0;
  const int iTime = piTimeMs ? *piTimeMs : 0;
  const float fTime = static_cast<float>(static_cast<double>(iTime - iStart) / 1000.0);
  // A camera made in code has no shape (aspect 0, an infinite projection); the dummy takes the
  // back buffer's, as cameras read from a scene do, unless a camera modifier gave it one.
  const D3DPRESENT_PARAMETERS& CBack = vantor::Core::GetInstance()->GetPresentParameters();
  if (m_pDummyCamera->m_fAspect == 0.0f && CBack.BackBufferHeight != 0) {
    m_pDummyCamera->m_fAspect = static_cast<float>(CBack.BackBufferWidth) / static_cast<float>(CBack.BackBufferHeight);
    m_pDummyCamera->m_bProjectionDirty = true;
  }
  m_Manager.Update(fTime);
  m_Manager.Render();
  return true;
}

const CMVString* CParticleSystemManagerModifier::GetTypeName() {
  static const CMVString s_CTypeName("PSys\\Particle System Manager");
  return &s_CTypeName;
}

void CParticleSystemManagerModifier::SetInput(unsigned int uIndex, IModifierData* pData) {
  // The system in the slot leaves the manager on a disconnection, and also when another one
  // takes the slot (it would otherwise stay registered with nobody to remove it).
  IModifierData* pOld = uIndex < m_CInputs.Size() ? m_CInputs[uIndex] : nullptr;
  if (pOld && pOld != pData) m_Manager.Remove(AsSystem(pOld));
  if (!pData) {
    Morvek::DemoSys::CMVModifier<CParticleSystemManagerModifier>::SetInput(uIndex, nullptr);
    return;
  }
  const bool bAlreadyHere = pOld == pData;
  Morvek::DemoSys::CMVModifier<CParticleSystemManagerModifier>::SetInput(uIndex, pData);
  if (bAlreadyHere) return;
  vantor::IParticleSystem* pSystem = AsSystem(pData);
  if (!pSystem) return;
  const CMVString* pTypeName = pData->GetDataType()->GetName();
  for (const char* pszName : kSystemTypeNames) {
    if (pTypeName->Compare(CMVString(pszName)) == 0) {
      m_Manager.Add(pSystem);
      return;
    }
  }
}

void CParticleSystemManagerModifier::UpdateCamera() {
  m_Manager.SetCamera(m_EnableDummyCamera.GetValue() ? m_pDummyCamera : nullptr);
}

void CParticleSystemManagerModifier::UpdatePosition() {
  m_Manager.SetPosition(vantor::Vector(m_PosX.GetValue(), m_PosY.GetValue(), m_PosZ.GetValue()));
}
