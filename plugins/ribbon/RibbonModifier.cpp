/*
 * Plays one ribbon path through an animator that is a member of the modifier, so both live equally
 * long. Values travel in two directions: loading a file copies the animator's settings into the
 * parameters, and editing a parameter sends its value back through its callback. Execute only
 * converts the timeline time to local seconds and renders.
 */
#include "plugins/ribbon/RibbonModifier.h"

#include "framework/common/MVMethodPtr.h"
#include "framework/time/MVTimer.h"

using Morvek::Common::CMVMethodPtr;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;

namespace {
typedef CMVMethodPtr<CRibbonModifier> Callback;
}  // namespace

CRibbonModifier::CRibbonModifier(Morvek::DemoSys::IEntityFactory* pFactory)
    : Morvek::DemoSys::CMVModifier<CRibbonModifier>(pFactory),
      m_CAnimationSpeed(0.0f),
      m_CRibbonLength(0.0f),
      m_CStartScale(0.0f),
      m_CEndScale(0.0f),
      m_COwnsLights(false),
      m_COwnsCameras(false) {
  // These numbers are handed to the animator unchanged, and the type it reports after a load is
  // stored here as is, so they must agree with the animator's own numbering.
  m_CRibbonType.AddName(0, "Grow");
  m_CRibbonType.AddName(1, "Fixed Length");
  m_CRibbonType.SetValue(0);
  // The shape number is likewise passed on without translation, so reordering these entries would
  // change which shape gets drawn.
  m_CRibbonShape.AddName(0, "Line");
  m_CRibbonShape.AddName(1, "Quad");
  m_CRibbonShape.AddName(2, "Star5");
  m_CRibbonShape.SetValue(0);
  m_CFileName.SetFixedSet(false);

  CMVGizmo* pGeneral = new CMVGizmo("General");
  m_CParamBlock.Append(pGeneral);
  pGeneral->Append(new CMVParam(&m_CFileName, "Filename", new Callback(this, &CRibbonModifier::OnFilenameChanged),
                                "Ribbon Files (*.rbp)|*.rbp"));

  // A reference to the container's own list: what is pushed here becomes part of the container,
  // which is then added to the parameter block as a single parameter.
  Morvek::Data::CMVArray<CMVParam*>& CBehaviour = m_CBehaviour.GetParameters();
  CBehaviour.push_back(
      new CMVParam(&m_CRibbonType, "Ribbon Type", new Callback(this, &CRibbonModifier::OnRibbonTypeChanged)));
  CBehaviour.push_back(
      new CMVParam(&m_CRibbonShape, "Ribbon Shape", new Callback(this, &CRibbonModifier::OnRibbonShapeChanged)));
  CBehaviour.push_back(
      new CMVParam(&m_CAnimationSpeed, "Animation Speed", new Callback(this, &CRibbonModifier::OnAnimationSpeedChanged)));
  CBehaviour.push_back(
      new CMVParam(&m_CRibbonLength, "Ribbon Length", new Callback(this, &CRibbonModifier::OnRibbonLengthChanged)));
  CBehaviour.push_back(new CMVParam(&m_CStartScale, "Start Scale", new Callback(this, &CRibbonModifier::OnStartScaleChanged)));
  CBehaviour.push_back(new CMVParam(&m_CEndScale, "End Scale", new Callback(this, &CRibbonModifier::OnEndScaleChanged)));
  m_CParamBlock.Append(new CMVParam(&m_CBehaviour, "Behaviour & Look"));

  Morvek::Data::CMVArray<CMVParam*>& CDependency = m_CDependency.GetParameters();
  CDependency.push_back(new CMVParam(&m_COwnsLights, "Owns Lights", new Callback(this, &CRibbonModifier::OnOwnsLightsChanged),
                                     "true,false"));
  CDependency.push_back(new CMVParam(&m_COwnsCameras, "Owns Cameras",
                                     new Callback(this, &CRibbonModifier::OnOwnsCamerasChanged), "true,false"));
  m_CParamBlock.Append(new CMVParam(&m_CDependency, "DependENCY Settings"));
}

CRibbonModifier::~CRibbonModifier() {
  // The containers hold raw pointers created in the constructor, so they are deleted here.
  // Clearing the lists afterwards leaves no dangling pointers for the containers' own destructors,
  // which run after this body.
  for (CMVParam* pParam : m_CBehaviour.GetParameters()) delete pParam;
  m_CBehaviour.GetParameters().clear();
  for (CMVParam* pParam : m_CDependency.GetParameters()) delete pParam;
  m_CDependency.GetParameters().clear();
}

bool CRibbonModifier::Execute(const int* piTimeMs) {
  Morvek::Time::CMVGenInterval<int>* pInterval = GetInterval();
  // Without an interval the start counts as 0, and the ribbon then runs on plain timeline time.
  const int iStart = pInterval != nullptr ? pInterval->GetStart() : 0;
  // Dividing by 1000.0 keeps the fraction: at 7500 ms with a start of 5000 the result is 2.5,
  // where integer division would give 2. A time before the start gives a negative value.
  m_Animator.Render(static_cast<float>((*piTimeMs - iStart) / 1000.0));
  return true;
}

const CMVString* CRibbonModifier::GetTypeName() {
  static const CMVString s_CTypeName("Effects\\Ribbon");
  return &s_CTypeName;
}

// Load has to come first, since the getters below report what the file brought in. If it throws,
// none of the parameters is touched and they keep their earlier values.
void CRibbonModifier::OnFilenameChanged() {
  m_Animator.Load(CMVString(m_CFileName.c_str()));
  m_CRibbonType.SetValue(m_Animator.GetRibbonType());
  m_CAnimationSpeed.SetValue(m_Animator.GetAnimationSpeed());
  m_CRibbonLength.SetValue(m_Animator.GetRibbonLength());
  m_CStartScale.SetValue(m_Animator.GetStartScale());
  m_CEndScale.SetValue(m_Animator.GetEndScale());
  m_COwnsLights.SetValue(m_Animator.GetOwnsLights());
  m_COwnsCameras.SetValue(m_Animator.GetOwnsCameras());
}

// Each callback below forwards just its own value, so editing one parameter does not resend the
// others.
void CRibbonModifier::OnRibbonTypeChanged() { m_Animator.SetRibbonType(m_CRibbonType.GetValue()); }
void CRibbonModifier::OnRibbonShapeChanged() { m_Animator.SetShape(m_CRibbonShape.GetValue()); }
void CRibbonModifier::OnAnimationSpeedChanged() { m_Animator.SetAnimationSpeed(m_CAnimationSpeed.GetValue()); }
void CRibbonModifier::OnRibbonLengthChanged() { m_Animator.SetRibbonLength(m_CRibbonLength.GetValue()); }
void CRibbonModifier::OnStartScaleChanged() { m_Animator.SetStartScale(m_CStartScale.GetValue()); }
void CRibbonModifier::OnEndScaleChanged() { m_Animator.SetEndScale(m_CEndScale.GetValue()); }
void CRibbonModifier::OnOwnsLightsChanged() { m_Animator.SetOwnsLights(m_COwnsLights.GetValue()); }
void CRibbonModifier::OnOwnsCamerasChanged() { m_Animator.SetOwnsCameras(m_COwnsCameras.GetValue()); }
