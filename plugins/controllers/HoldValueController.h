// CHoldValueController ("Hold Controller"): a keyed controller that keeps its target at the
// value of the key in effect at the timeline time (ms), stepping from key to key.
// Drives int, unsigned int, float, bool and enumeration values (listed to the editor as bool,
// int, unsigned int, float, enum; matched in the order int, unsigned int, float, bool, enum).
// Key values are parsed by the key maker of the target's class; enumerations get string keys,
// which the enumeration reads by name.
// "params" > "Strict Updating" (bool, true): on, the key's value is assigned and the target's
//   callback fires every frame; off, only when the target differs from the key's value.
// Refuses: keys before Attach to a supported type ("Couldn't create keyframe!", the key list).
//   Without keys, target or supported type, Execute writes nothing.
// Refuses: an enumeration key whose text the target does not name: the key command throws the
//   enumeration's "Couldn't create enum from string ..." and no key is made. A name the
//   enumeration drops later leaves the target unchanged in those frames (no callback).
// Failures: a callback's exception passes through Execute.
// Threads: Execute on the frame thread, Attach and keys on the command thread.
#pragma once

#include "demosys/MVAnimatable.h"
#include "demosys/MVController.h"
#include "demosys/MVKeyFrameable.h"
#include "plugins/controllers/ControllerFramework.h"

class CHoldValueController : public Morvek::DemoSys::CMVController<CHoldValueController>,
                             public Morvek::DemoSys::CMVKeyFrameable,
                             public Morvek::DemoSys::CMVAnimatable {
 public:
  explicit CHoldValueController(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CHoldValueController() override;

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;
  Morvek::DemoSys::IAnimatable* GetAnimatable() override { return this; }
  void Attach(Morvek::DemoSys::CMVParam* pParam) override;
  Morvek::DemoSys::CMVKeyFrameable* GetKeyFrameable() override { return this; }

  // True when the last Attach matched a supported value type.
  bool HasTypedRoutine() const { return m_bTyped; }


 private:
  MVControllers::BoolValue m_CStrictUpdating;

  // False when an enumeration target refused the key's name (the value stays).
  bool AssignKey(const KeyFrame* pKey);

  bool m_bTyped;
  bool m_bEnumTarget;
};

MV_TYPE_NAME(CHoldValueController, "class CHoldValueController")
