/*
 * Takes over a mesh instance while it is connected, so that edits to the parameters go straight
 * into it, and gives it back afterwards. SetInput does the main work: it hands back the earlier
 * instance, finds out who the new one must return to, becomes its producer, copies name and
 * transform into the parameters, and pushes shadows, alpha ID and visibility the other way. The
 * callbacks then write to m_pMeshInstance, which is null while nothing is being edited. HandBack
 * needs both m_pMeshInstance and m_pSceneOwner, so it has to run before either is overwritten.
 */
#include "plugins/meshes/MeshInstanceModifier.h"

#include "demosys/MVParam.h"
#include "engine/core/Matrix.h"
#include "engine/scene/MeshInstance.h"
#include "engine/scene/SubMeshInstance.h"
#include "framework/common/MVMethodPtr.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;
using Morvek::DemoSys::IModifierData;

CMeshInstanceModifier::CMeshInstanceModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : Morvek::DemoSys::CMVModifier<CMeshInstanceModifier>(pFactory),
      m_pMeshInstance(nullptr),
      m_CXPos(0.0f),
      m_CYPos(0.0f),
      m_CZPos(0.0f),
      m_CXScale(1.0f),
      m_CYScale(1.0f),
      m_CZScale(1.0f),
      m_CXRotationAxis(0.0f),
      m_CYRotationAxis(0.0f),
      m_CZRotationAxis(0.0f),
      m_CRotationAngle(0.0f),
      m_CDoNotRender(false),
      m_CCastShadows(false),
      m_CAlphaId(0),
      m_pSceneOwner(nullptr) {
  // Inputs and input types are parallel lists: slot 0 takes its accepted type from entry 0.
  m_CInputs.push_back(nullptr);
  m_CInputTypes.push_back(new Morvek::DemoSys::CMVModifierDataType<vantor::MeshInstance>());

  typedef CMVMethodPtr<CMeshInstanceModifier> Callback;
  CMVGizmo* pParameters = new CMVGizmo("Parameters");
  // Has no callback: editing the name changes the parameter alone, and the next connected instance
  // overwrites it.
  pParameters->Append(new CMVParam(&m_CName, "Name"));
  pParameters->Append(
      new CMVParam(&m_CDoNotRender, "Do not render", new Callback(this, &CMeshInstanceModifier::OnVisibilityChanged)));
  m_CParamBlock.Append(pParameters);

  CMVGizmo* pTransform = new CMVGizmo("Transform");
  pTransform->Append(new CMVParam(&m_CXPos, "X-Pos", new Callback(this, &CMeshInstanceModifier::OnPositionChanged)));
  pTransform->Append(new CMVParam(&m_CYPos, "Y-Pos", new Callback(this, &CMeshInstanceModifier::OnPositionChanged)));
  pTransform->Append(new CMVParam(&m_CZPos, "Z-Pos", new Callback(this, &CMeshInstanceModifier::OnPositionChanged)));
  pTransform->Append(new CMVParam(&m_CXScale, "X-Scale", new Callback(this, &CMeshInstanceModifier::OnScaleChanged),
                                  "[0.0,10.0]"));
  pTransform->Append(new CMVParam(&m_CYScale, "Y-Scale", new Callback(this, &CMeshInstanceModifier::OnScaleChanged),
                                  "[0.0,10.0]"));
  pTransform->Append(new CMVParam(&m_CZScale, "Z-Scale", new Callback(this, &CMeshInstanceModifier::OnScaleChanged),
                                  "[0.0,10.0]"));
  pTransform->Append(new CMVParam(&m_CXRotationAxis, "X-Rotation-Axis",
                                  new Callback(this, &CMeshInstanceModifier::OnRotationChanged), "[0.0,1.0]"));
  pTransform->Append(new CMVParam(&m_CYRotationAxis, "Y-Rotation-Axis",
                                  new Callback(this, &CMeshInstanceModifier::OnRotationChanged), "[0.0,1.0]"));
  pTransform->Append(new CMVParam(&m_CZRotationAxis, "Z-Rotation-Axis",
                                  new Callback(this, &CMeshInstanceModifier::OnRotationChanged), "[0.0,1.0]"));
  pTransform->Append(new CMVParam(&m_CRotationAngle, "Rotation angle",
                                  new Callback(this, &CMeshInstanceModifier::OnRotationChanged), "[-20.0,20.0]"));
  m_CParamBlock.Append(pTransform);

  CMVGizmo* pEffects = new CMVGizmo("Effects");
  pEffects->Append(
      new CMVParam(&m_CCastShadows, "Cast shadows", new Callback(this, &CMeshInstanceModifier::OnShadowChanged)));
  pEffects->Append(new CMVParam(&m_CAlphaId, "Alpha ID", new Callback(this, &CMeshInstanceModifier::OnShadowChanged)));
  m_CParamBlock.Append(pEffects);
}

// HandBack dereferences m_pMeshInstance, so the instance must still be alive here unless the input
// was emptied before.
CMeshInstanceModifier::~CMeshInstanceModifier() { HandBack(); }

const Morvek::Data::CMVString* CMeshInstanceModifier::GetTypeName() {
  static const Morvek::Data::CMVString s_CTypeName("Scene Part\\Mesh Instance");
  return &s_CTypeName;
}

namespace {

// The modifier a mesh instance goes back to: its producer where the instance is that
// producer's own data (the scene modifier of its scene), or the one another mesh-instance
// modifier that edits it would give it back to; null for other producers.
Morvek::DemoSys::IEntity* SceneOwnerOf(IModifierData* pData) {
  Morvek::DemoSys::IEntity* pProducer = pData->GetProducer();
  // A null producer makes both casts yield null, so an instance without a producer has no owner to
  // return to.
  const Morvek::DemoSys::IDataHolder* pHolder = dynamic_cast<const Morvek::DemoSys::IDataHolder*>(pProducer);
  if (pHolder && pHolder->OwnsData(pData)) return pProducer;
  CMeshInstanceModifier* pOther = dynamic_cast<CMeshInstanceModifier*>(pProducer);
  // One step is enough for a chain of any length, because the other modifier resolved its own
  // owner when it connected. If scene modifier S made the instance and modifier A edits it, a
  // second modifier B finds A as producer and takes S from it. B therefore never depends on A
  // staying alive.
  return pOther ? pOther->m_pSceneOwner : nullptr;
}

}  // namespace

void CMeshInstanceModifier::LetGoOf(const std::function<bool(IModifierData*)>& Goes) {
  for (IModifierData* pOutput : m_COutputs) {
    if (pOutput && Goes(pOutput)) {
      m_COutputs.clear();
      // Leaves at once, because clear() has invalidated the iterators of the running loop.
      return;
    }
  }
}

// Needs a connected instance: m_pMeshInstance is used without a check, so SetInput assigns it
// before calling.
void CMeshInstanceModifier::SetOwners(Morvek::DemoSys::IEntity* pOwner) {
  m_pMeshInstance->SetProducer(pOwner);
  for (vantor::SubMeshInstance* pSub : m_pMeshInstance->m_SubMeshInstances)
    if (pSub) pSub->SetProducer(pOwner);
}

void CMeshInstanceModifier::HandBack() {
  // A consumer may later execute the instance's owner: it must not find a modifier there
  // that no longer edits it (or no longer lives).
  if (!m_pMeshInstance) return;
  // Converted through the same base as the pointer SetInput passes to SetOwners, so the
  // comparisons below test the same IEntity address.
  Morvek::DemoSys::IEntity* pSelf = static_cast<Morvek::DemoSys::CMVModifier<CMeshInstanceModifier>*>(this);
  // If A edited the instance and B took it over later, the producer is B, so A's hand-back leaves
  // it alone; B's own hand-back then returns it to the scene modifier. Sub-mesh instances are
  // tested one by one for the same reason.
  if (m_pMeshInstance->GetProducer() == pSelf) m_pMeshInstance->SetProducer(m_pSceneOwner);
  for (vantor::SubMeshInstance* pSub : m_pMeshInstance->m_SubMeshInstances)
    if (pSub && pSub->GetProducer() == pSelf) pSub->SetProducer(m_pSceneOwner);
}

void CMeshInstanceModifier::SetInput(unsigned int uIndex, IModifierData* pData) {
  // Read before the base call, which puts the new data into the slot. An index past the inputs
  // counts as having no previous data.
  IModifierData* pPrevious = uIndex < m_CInputs.Size() ? m_CInputs[uIndex] : nullptr;
  Morvek::DemoSys::CMVModifier<CMeshInstanceModifier>::SetInput(uIndex, pData);

  if (!pData) {
    // The sub-mesh instances stay published while their scene lives: consumers of them keep
    // what they were given.
    if (pPrevious && pPrevious->GetProducer()) pPrevious->GetProducer()->SetSkip(false);
    SetSkip(false);
    HandBack();
    m_pMeshInstance = nullptr;
    m_pSceneOwner = nullptr;
    return;
  }
  // Must come before the members change, since it still works on the earlier instance and its
  // owner.
  HandBack();

  vantor::MeshInstance* pInstance = dynamic_cast<vantor::MeshInstance*>(pData);
  if (!pInstance) {
    m_pMeshInstance = nullptr;
    m_pSceneOwner = nullptr;
    // Data that is not a mesh instance ends the edit without an exception and, unlike a
    // disconnect, empties the outputs.
    m_COutputs.clear();
    return;
  }
  // Has to read the producer before SetOwners replaces it with this modifier.
  m_pSceneOwner = SceneOwnerOf(pData);
  m_pMeshInstance = pInstance;
  SetOwners(static_cast<Morvek::DemoSys::CMVModifier<CMeshInstanceModifier>*>(this));

  // The callbacks write a whole vector at a time, so the parameters must first match the instance.
  // With a position of (1, 2, 3), setting "X-Pos" to 5 then gives (5, 2, 3); without this load the
  // other two would come from stale parameters.
  m_CName = pInstance->m_Name;
  m_CXPos.SetValue(pInstance->m_Position.x);
  m_CYPos.SetValue(pInstance->m_Position.y);
  m_CZPos.SetValue(pInstance->m_Position.z);
  m_CXScale.SetValue(pInstance->m_Scale.x);
  m_CYScale.SetValue(pInstance->m_Scale.y);
  m_CZScale.SetValue(pInstance->m_Scale.z);
  vantor::Vector CAxis;
  float fAngle = 0.0f;
  vantor::QuaternionToAxisAngle(pInstance->m_Rotation, CAxis, fAngle);
  m_CXRotationAxis.SetValue(CAxis.x);
  m_CYRotationAxis.SetValue(CAxis.y);
  m_CZRotationAxis.SetValue(CAxis.z);
  m_CRotationAngle.SetValue(fAngle);

  // From here on the direction turns: shadow casting, alpha ID and visibility are not read from
  // the instance but imposed on it from the parameters.
  ApplyShadows();
  pInstance->SetVisible(!m_CDoNotRender.GetValue());
  UpdateOutputs();
}

void CMeshInstanceModifier::UpdateOutputs() {
  m_COutputs.clear();
  if (!m_pMeshInstance) return;
  // Keeping null entries makes the output index equal the sub-mesh index: for {A, null, C}, C
  // stays at output 2.
  for (vantor::SubMeshInstance* pSub : m_pMeshInstance->m_SubMeshInstances)
    m_COutputs.push_back(pSub ? static_cast<IModifierData*>(pSub) : nullptr);
}

void CMeshInstanceModifier::ApplyShadows() {
  m_pMeshInstance->m_bCastShadows = m_CCastShadows.GetValue();
  // Built even while shadow casting is off, and skipped once the instance has its volume. If the
  // build throws, the alpha ID is not applied, and during SetInput the visibility and outputs are
  // not updated either.
  if (!m_pMeshInstance->m_bShadowBuilt) m_pMeshInstance->BuildShadowVolume();
  m_pMeshInstance->SetAlphaId(m_CAlphaId.GetValue());
}

void CMeshInstanceModifier::OnVisibilityChanged() {
  if (!m_pMeshInstance) return;
  m_pMeshInstance->SetVisible(!m_CDoNotRender.GetValue());
}

void CMeshInstanceModifier::OnPositionChanged() {
  if (!m_pMeshInstance) return;
  m_pMeshInstance->m_Position = vantor::Vector(m_CXPos.GetValue(), m_CYPos.GetValue(), m_CZPos.GetValue());
  m_pMeshInstance->m_bUserTransform = true;
}

void CMeshInstanceModifier::OnScaleChanged() {
  if (!m_pMeshInstance) return;
  m_pMeshInstance->m_Scale = vantor::Vector(m_CXScale.GetValue(), m_CYScale.GetValue(), m_CZScale.GetValue());
  m_pMeshInstance->m_bUserTransform = true;
}

void CMeshInstanceModifier::OnRotationChanged() {
  if (!m_pMeshInstance) return;
  // Any of the four parameters resends the full axis and angle; the axis is passed as entered,
  // without being normalised here.
  m_pMeshInstance->SetRotation(
      vantor::Vector(m_CXRotationAxis.GetValue(), m_CYRotationAxis.GetValue(), m_CZRotationAxis.GetValue()),
      m_CRotationAngle.GetValue());
}

// Serves both "Cast shadows" and "Alpha ID", so changing one also writes the other again.
void CMeshInstanceModifier::OnShadowChanged() {
  if (!m_pMeshInstance) return;
  ApplyShadows();
}
