// CInterpolatorController<T>: the base of the keyed controllers that interpolate between
// neighbouring keys at the timeline time (ms). It holds T's key list and the step before the
// interpolation that they share: at or after the last key (or with one key) the target takes
// the last key's value, at or before the first key the first key's, each assigned whole and
// followed by the target's callback; between the keys T interpolates from the key in effect
// at t to its successor.
// Refuses nothing itself; the key list refuses keys before Attach set a key maker.
// Threads: Execute on the frame thread, Attach and keys on the command thread.
#pragma once

#include "demosys/MVController.h"
#include "demosys/MVKeyFrameable.h"
#include "plugins/controllers/ControllerFramework.h"

namespace MVControllers {

template <class T>
class CInterpolatorController : public Morvek::DemoSys::CMVController<T>, public Morvek::DemoSys::CMVKeyFrameable {
 public:
  explicit CInterpolatorController(Morvek::DemoSys::IEntityFactory* pFactory)
      : Morvek::DemoSys::CMVController<T>(pFactory) {}

  Morvek::DemoSys::CMVKeyFrameable* GetKeyFrameable() override { return this; }

 protected:
  // The key in effect at t when t lies strictly between the first and the last key (it has
  // a successor, at m_uCachedIndex + 1); otherwise the end key is assigned and null returned.
  // Needs a target and at least one key.
  KeyFrame* KeyBefore(const int* piTimeMs) {
    const int t = *piTimeMs;
    const unsigned int uCount = GetCount();
    KeyFrame& rLast = m_CKeys[uCount - 1];
    if (t >= rLast.key.GetValue() || uCount == 1) {
      m_uCachedIndex = uCount - 1;
      AssignKey(rLast);
      return nullptr;
    }
    KeyFrame& rFirst = m_CKeys[0];
    if (t <= rFirst.key.GetValue()) {
      m_uCachedIndex = 0;
      AssignKey(rFirst);
      return nullptr;
    }
    return FindKeyFrame(piTimeMs);
  }

  void AssignKey(const KeyFrame& rKey) {
    this->m_pTarget->m_pValue->Assign(rKey.value);
    MVNotify(this->m_pTarget);
  }
};

}  // namespace MVControllers
