// CSineController ("Sine"): drives an int, unsigned int or float value with
// "Amplitude" x sin(2 pi "Frequency" t / 1000 + "Phase" degrees) + "Min Value", t the timeline
// time in ms. No keys, no state between frames. Without target or supported type, Execute
// writes nothing. Threads: Execute on the frame thread, Attach on the command thread.
#pragma once

#include "plugins/controllers/FunctionController.h"

class CSineController : public MVControllers::CScaledFunctionController<CSineController> {
 public:
  explicit CSineController(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CSineController() override;

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;

 private:
  MVControllers::UShortValue m_CPhase;
};

MV_TYPE_NAME(CSineController, "class CSineController")
