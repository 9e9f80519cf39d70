/*
 * Feeds a vertex deformer from the timeline and swaps the mesh it works on. The parameters are
 * bound to the deformer's inherited members, so an edited value lands there without a callback.
 * SetInput detaches the old instance before attaching the new one, and Execute passes on the start
 * time and the current time for each frame.
 */
#include "plugins/meshes/MeshWobblerModifier.h"

#include "demosys/MVParam.h"
#include "engine/scene/MeshInstance.h"
#include "framework/time/MVTimer.h"

using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;

CMeshWobblerModifier::CMeshWobblerModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : vantor::MeshWobbler(), Morvek::DemoSys::CMVModifier<CMeshWobblerModifier>(pFactory) {
  m_CInputs.push_back(nullptr);
  m_CInputTypes.push_back(new Morvek::DemoSys::CMVModifierDataType<vantor::MeshInstance>());

  CMVGizmo* pGeneral = new CMVGizmo("General");
  pGeneral->Append(new CMVParam(&m_CName, "Name"));
  m_CParamBlock.Append(pGeneral);

  CMVGizmo* pFunction = new CMVGizmo("Function");
  pFunction->Append(new CMVParam(&m_fAmplitude, "Amplitude", "[-20.0,20.0]"));
  pFunction->Append(new CMVParam(&m_fFrequency, "Frequency", "[-20.0,20.0]"));
  pFunction->Append(new CMVParam(&m_fPhase, "Phase", "[-20.0,20.0]"));
  m_CParamBlock.Append(pFunction);

  CMVGizmo* pInfluence = new CMVGizmo("Influence");
  pInfluence->Append(new CMVParam(&m_Influence[0], "X Influence", "[-20.0,20.0]"));
  pInfluence->Append(new CMVParam(&m_Influence[1], "Y Influence", "[-20.0,20.0]"));
  pInfluence->Append(new CMVParam(&m_Influence[2], "Z Influence", "[-20.0,20.0]"));
  m_CParamBlock.Append(pInfluence);
}

// Detaching here is early enough, as the MeshWobbler base is destroyed only after this body; an
// attached instance must still exist.
CMeshWobblerModifier::~CMeshWobblerModifier() { Detach(); }

void CMeshWobblerModifier::Detach() {
  if (m_pMeshInstance)
    ReleaseMesh();
  else
    SetMesh(nullptr);
}

const Morvek::Data::CMVString* CMeshWobblerModifier::GetTypeName() {
  static const Morvek::Data::CMVString s_CTypeName("Effects\\Mesh-Wobbel");
  return &s_CTypeName;
}

void CMeshWobblerModifier::SetInput(unsigned int uIndex, Morvek::DemoSys::IModifierData* pData) {
  Morvek::DemoSys::CMVModifier<CMeshWobblerModifier>::SetInput(uIndex, pData);
  vantor::MeshInstance* pInstance = pData ? dynamic_cast<vantor::MeshInstance*>(pData) : nullptr;
  Detach();
  // Null and data of another type end alike: nothing attached, an empty name and no exception.
  if (!pInstance) {
    m_CName = Morvek::Data::CMVString();
    return;
  }
  SetMesh(pInstance);
  m_CName = pInstance->m_Name;
}

bool CMeshWobblerModifier::Execute(const int* piTimeMs) {
  Morvek::Time::CMVGenInterval<int>* pEntry = GetInterval();
  // Dividing by 1000.0 keeps fractions of a second: an entry starting at 2500 ms gives 2.5, where
  // integer division would give 2. Deform gets the absolute time, so a frame at 4000 ms passes
  // 4.0, not 1.5.
  m_fStartTime = pEntry ? static_cast<float>(pEntry->GetStart() / 1000.0) : 0.0f;
  Deform(static_cast<float>(*piTimeMs / 1000.0));
  return true;
}
