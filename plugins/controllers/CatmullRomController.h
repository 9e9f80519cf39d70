// CCatmullRomController ("Catmull-Rom"): a keyed controller whose target follows a cardinal
// spline through the keys, at the timeline time (ms). "params" > "Tension" (float, 0): 0 is
// the Catmull-Rom spline, 1 an ease-in-ease-out curve between neighbouring keys. A missing
// outer key takes its neighbour's value. Before the first key the target holds the first
// key's value, from the last key on (or with one key) the last key's.
// Drives int, unsigned int and float values. Its factory is CCatmullRomFactory.
// Refuses: keys before Attach to a supported type ("Couldn't create keyframe!"). Without
//   keys, target or supported type, Execute writes nothing.
// Threads: Execute on the frame thread, Attach and keys on the command thread.
#pragma once

#include "demosys/MVAnimatable.h"
#include "plugins/BuiltInEntityFactory.h"
#include "plugins/controllers/InterpolatorController.h"

class CCatmullRomController : public MVControllers::CInterpolatorController<CCatmullRomController>,
                              public Morvek::DemoSys::CMVAnimatable {
 public:
  // f in [0,1) between k1 and k2; k0 and k3 may be null (the neighbour's value is used).
  typedef void (CCatmullRomController::*Interpolator)(float fF, const KeyFrame* pK0, const KeyFrame& rK1,
                                                       const KeyFrame& rK2, const KeyFrame* pK3);

  explicit CCatmullRomController(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CCatmullRomController() override;

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;
  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return this; }
  void Attach(Morvek::DemoSys::CMVParam* pParam) override;

  bool HasTypedRoutine() const { return m_pfnInterpolate != nullptr; }

  template <class V>
  void Interpolate(float fF, const KeyFrame* pK0, const KeyFrame& rK1, const KeyFrame& rK2, const KeyFrame* pK3);


 private:
  MVControllers::FloatValue m_CTension;
  Interpolator m_pfnInterpolate;
};

class CCatmullRomFactory : public CBuiltInEntityFactory<CCatmullRomController> {};

MV_TYPE_NAME(CCatmullRomController, "class CCatmullRomController")
