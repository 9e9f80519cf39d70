// CLinearInterpolatorController ("Lin Interpol"): a keyed controller that moves its target
// along straight lines between neighbouring keys, at the timeline time (ms). Before the first
// key it holds the first key's value, from the last key on (or with one key) the last key's.
// Drives int, unsigned int, float and colour values (vantor::Color, per component).
// No parameters (GetAnimatable gives none).
// Refuses: keys before Attach to a supported type ("Couldn't create keyframe!"). Without
//   keys, target or supported type, Execute writes nothing.
// Threads: Execute on the frame thread, Attach and keys on the command thread.
#pragma once

#include "plugins/controllers/InterpolatorController.h"

class CLinearInterpolatorController : public MVControllers::CInterpolatorController<CLinearInterpolatorController> {
 public:
  typedef void (CLinearInterpolatorController::*Interpolator)(int iTimeMs, const KeyFrame& rFrom, const KeyFrame& rTo);

  explicit CLinearInterpolatorController(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CLinearInterpolatorController() override;

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;
  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return nullptr; }
  void Attach(Morvek::DemoSys::CMVParam* pParam) override;

  bool HasTypedRoutine() const { return m_pfnInterpolate != &CLinearInterpolatorController::InterpolateNothing; }

  template <class V>
  void Interpolate(int iTimeMs, const KeyFrame& rFrom, const KeyFrame& rTo);
  void InterpolateNothing(int, const KeyFrame&, const KeyFrame&) {}

 private:
  Interpolator m_pfnInterpolate;
};

MV_TYPE_NAME(CLinearInterpolatorController, "class CLinearInterpolatorController")
