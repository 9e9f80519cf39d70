// CEntitySelectorModifier ("Entity Selector"): executes, every frame, one other entity of the
// player, picked by "Parameters" > "Modifiers" (an enumeration that is not a fixed set, whose
// names are the player's entities: key = running index over all complexes + 1, name = the
// entity's name; value -1 at first). The picked entity runs with the selector's interval and
// time, whatever its skip flag; it may be a modifier or a controller.
// Outside editor mode the pick made by the parameter stays; in editor mode the entity at the
// picked index is looked up again every frame. A value with no entity (0, past the end)
// picks nothing, and Execute then only returns true.
// Handles: the pick is a pointer to the entity; an entity that goes is taken through the
//   graph's rule for what goes (DisconnectFrom), which has the selector let go of it first, so
//   the pick is never run from freed memory, whatever takes its address later. A chain of
//   selectors that leads back to a selector already running is cut there. No inputs, no
//   outputs; nothing is owned.
// Threads: the callback on the command thread, Execute on the frame thread.
#pragma once

#include "demosys/MVComplex.h"
#include "demosys/MVModifier.h"
#include "framework/Data/MVEnum.h"
#include "plugins/BuiltInEntityFactory.h"

class CEntitySelectorModifier : public Morvek::DemoSys::CMVModifier<CEntitySelectorModifier>,
                                public Morvek::DemoSys::CMVAnimatable,
                                public Morvek::DemoSys::IDataHolder {
 public:
  explicit CEntitySelectorModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CEntitySelectorModifier() override;

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;

  // The enumeration's fill routine; the user data is the selector.
  static void FillEntityNames(void* pUserData, Morvek::Data::CMVEnum::NameMap* pNames);
  void OnModifiersChanged();
  void LetGoOfEntities(const std::function<bool(const Morvek::DemoSys::IEntity*)>& Goes) override;

  // The picked entity, null for none.
  Morvek::DemoSys::IEntity* m_pSelected;

 private:
  // The "Modifiers" parameter (reached by name).
  Morvek::Data::CMVEnum m_CModifiers;
  // The owner's entity with that running index, null for none (or no owner).
  Morvek::DemoSys::IEntity* EntityAt(int iIndex) const;

  bool m_bRunning;
};

MV_TYPE_NAME(CEntitySelectorModifier, "class CEntitySelectorModifier")

class CEntitySelectorModifierFactory : public CBuiltInEntityFactory<CEntitySelectorModifier> {};
