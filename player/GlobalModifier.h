// CGlobalModifier: the global-settings entity (type name "$GLOBAL"). The player builds one
// without a factory, names it "$global", gives it the player and puts it into "__global__";
// the built-in plug-in lists the type as well (factory form, no player).
// Parameters: "curtl" (int, 0): the player's current timeline becomes its timeline at that
//   index; an index outside the list throws "Index out of bounds" and the current timeline
//   stays. "dumpfiles" (bool, false; true in the factory form): the stream dispatcher's file
//   list and the player's editor mode follow the value.
// Without a player (the factory form) "curtl" changes nothing and "dumpfiles" only switches
//   the file list, since there is no editor mode to switch.
// No inputs, no outputs; Execute does nothing. Constructing it calls neither callback.
// Threads: the callbacks run on the thread that executes the command.
#pragma once

#include "demosys/MVModifier.h"
#include "framework/Data/MVObject.h"

class CZirbel;

namespace Morvek {
namespace DemoSys {
class CMVPluginFactory;
}  // namespace DemoSys
}  // namespace Morvek

class CGlobalModifier : public Morvek::DemoSys::CMVModifier<CGlobalModifier>, public Morvek::DemoSys::CMVAnimatable {
 public:
  CGlobalModifier();
  explicit CGlobalModifier(Morvek::DemoSys::IEntityFactory* pFactory);
  ~CGlobalModifier() override;

  bool Execute(const int* piTimeMs) override;
  const Morvek::Data::CMVString* GetTypeName() override;

  void OnCurrentTimeLineChanged();
  void OnDumpFilesChanged();

  Morvek::Data::CMVObject<int, int> m_CCurrentTimeLine;
  CZirbel* m_pPlayer;
  Morvek::Data::CMVObject<bool, bool> m_CDumpFiles;

 private:
  void BuildParams();
};

MV_TYPE_NAME(CGlobalModifier, "class CGlobalModifier")

// The built-in plug-in factory of the program ("<internal>"), or null while the program
// carries none.
Morvek::DemoSys::CMVPluginFactory* MVGetBuiltInPluginFactory();
