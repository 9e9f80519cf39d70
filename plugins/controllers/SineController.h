// CSineController ("Sine"): drives an int, unsigned int or float value with
// "Amplitude" x sin(2 pi "Frequency" t / 1000 + "Phase" degrees) + "Min Value", t the timeline
// time in ms. No keys, no state between frames. Without target or supported type, Execute
// writes nothing. Threads: Execute on the frame thread, Attach on the command thread.
#pragma once

#include "demosys/MVAnimatable.h"
#include "demosys/MVController.h"
#include "plugins/controllers/ControllerFramework.h"

class CSineController : public Morvek::DemoSys::CMVController<CSineController>,
                        public Morvek::DemoSys::CMVAnimatable {
 public:
  typedef void (CSineController::*Applier)(float fN);

  explicit CSineController(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CSineController() override;

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;
  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return this; }
  void Attach(Morvek::DemoSys::CMVParam* pParam) override;
  Morvek::DemoSys::CMVKeyFrameable* GetKeyFrameable() override { return nullptr; }

  bool HasTypedRoutine() const { return m_pfnApply != nullptr; }

  template <class V>
  void ApplyScaledValue(float fN) {
    MVControllers::MVApplyScaledValue<V>(m_pTarget, m_CAmplitude.GetValue(), m_CMinValue.GetValue(), fN);
  }

  MVControllers::FloatValue m_CFrequency;
  MVControllers::FloatValue m_CAmplitude;
  MVControllers::FloatValue m_CMinValue;
  MVControllers::UShortValue m_CPhase;

 private:
  Applier m_pfnApply;
};

MV_TYPE_NAME(CSineController, "class CSineController")
