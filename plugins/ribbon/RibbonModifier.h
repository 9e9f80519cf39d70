// CRibbonModifier, the entity "Effects\Ribbon": one ribbon animator, a ribbon path file
// loaded when "Filename" changes, the other parameters forwarded to the animator, and the
// ribbon drawn at the entry's local time on every Execute. No inputs, no outputs.
// Parameters: "General" > "Filename"; "Behaviour & Look" (a parameter container) > "Ribbon
//   Type", "Ribbon Shape", "Animation Speed", "Ribbon Length", "Start Scale", "End Scale";
//   "DependENCY Settings" > "Owns Lights", "Owns Cameras". Initial values are not sent.
// Failures: the animator's (message boxes for a wrong file, the file stream's exception for
//   a missing one, which fails the command that set "Filename").
// Ownership: owns the animator and the parameters of its two containers.
// Threads: Execute on the frame thread, callbacks on the thread of the parameter command.
#pragma once

#include "demosys/MVAnimatable.h"
#include "demosys/MVModifier.h"
#include "engine/ribbon/RibbonAnimator.h"
#include "framework/Data/MVEnum.h"
#include "framework/Data/MVObject.h"
#include "framework/Data/MVParamContainer.h"
#include "framework/common/MVString.h"
#include "plugins/BuiltInEntityFactory.h"

class CRibbonModifier : public Morvek::DemoSys::CMVModifier<CRibbonModifier>, public Morvek::DemoSys::CMVAnimatable {
 public:
  explicit CRibbonModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CRibbonModifier() override;

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;

  void OnFilenameChanged();
  void OnRibbonTypeChanged();
  void OnRibbonShapeChanged();
  void OnAnimationSpeedChanged();
  void OnRibbonLengthChanged();
  void OnStartScaleChanged();
  void OnEndScaleChanged();
  void OnOwnsLightsChanged();
  void OnOwnsCamerasChanged();

  vantor::RibbonAnimator m_Animator;

 private:
  Morvek::Data::CMVFileName m_CFileName;
  Morvek::Data::CMVObject<float, float> m_CAnimationSpeed;
  Morvek::Data::CMVObject<float, float> m_CRibbonLength;
  Morvek::Data::CMVObject<float, float> m_CStartScale;
  Morvek::Data::CMVObject<float, float> m_CEndScale;
  Morvek::Data::CMVObject<bool, bool> m_COwnsLights;
  Morvek::Data::CMVObject<bool, bool> m_COwnsCameras;
  Morvek::Data::CMVEnum m_CRibbonType;
  Morvek::Data::CMVEnum m_CRibbonShape;
  Morvek::Data::CMVParamContainer m_CBehaviour;
  Morvek::Data::CMVParamContainer m_CDependency;
};

MV_TYPE_NAME(CRibbonModifier, "class CRibbonModifier")
