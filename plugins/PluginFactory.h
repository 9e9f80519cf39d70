// CPluginFactory: the built-in plug-in, the CMVPluginFactory the player registers as
// "<internal>" ahead of any plug-in library. Its two lists hold one entity factory per
// built-in entity type, registered in the order of the type table (GetTypeTable): the first
// three modifier rows, then every controller row, then the remaining modifier rows; each
// row's index is its position within its own list.
// The table names every built-in type (GetTypeCount counts them); a row without a maker gets
// no factory, so the lists hold the types that have one, in table order. "$GLOBAL" is the
// player's own entity, in a library this one cannot link: its row gets the maker the player
// hands to SetGlobalModifierMaker before the factory is built.
// Refuses: list indices not below the counts throw "Index out of bounds" (the base);
//   FindFactory gives null for a type name no registered row carries.
// Failures: a constructor that throws inside a factory's Create reaches the caller and no
//   entity is made.
// Ownership: the lists own the factories (deleted with the plug-in factory); entities are
//   owned by their complexes and handed back to their factory through Release.
// Threads: built on first use (thread-safe static); then one thread at a time.
#pragma once

#include "demosys/MVEntitityFactory.h"
#include "demosys/MVPluginFactory.h"
#include "framework/common/MVString.h"

class CPluginFactory : public Morvek::DemoSys::CMVPluginFactory {
 public:
  typedef Morvek::DemoSys::IEntityFactory* (*MakeFactory)();

  // One row of the type table.
  struct _sTypeRow {
    bool bController;        // the controller list (else the modifier list)
    unsigned int uIndex;     // the position the table gives the type within its list
    const char* pszTypeName; // the name scripts and the editor use; a backslash is one character
    MakeFactory pfnMake;     // null: no factory is registered for the row
  };

  // The program's one built-in plug-in, built on first use and destroyed at exit.
  static CPluginFactory& GetInstance();

  // The rows in registration order.
  static const _sTypeRow* GetTypeTable(unsigned int* puCount);
  // The number of the table's controller rows, or of its modifier rows.
  static unsigned int GetTypeCount(bool bController);

  // The maker of the "$GLOBAL" row (CGlobalModifier lives in the player). Takes effect only
  // while the plug-in factory has not been built yet; returns whether it did.
  static bool SetGlobalModifierMaker(MakeFactory pfnMake);

  // The position in its list of the factory registered for the first row of that list
  // whose type name equals the given one (whole names, ignoring case); -1 when no row with
  // a maker carries it.
  static int FindListPosition(const _sTypeRow* pRows, unsigned int uCount,
                              const Morvek::Data::CMVString& CTypeName, bool bController);
  // The registered factory of the program's table for the type name in that list, or null.
  Morvek::DemoSys::IEntityFactory* FindFactory(const Morvek::Data::CMVString& CTypeName, bool bController);

  ~CPluginFactory();

 protected:
  // Registers the rows that have a maker, in the given order (the program uses the table).
  CPluginFactory(const _sTypeRow* pRows, unsigned int uCount);

 private:
  CPluginFactory();
};

// The maker of a row: the table names CMVEntitityFactory<T> where the type's factory is the
// template, the type's own factory class (plugins/BuiltInEntityFactory.h) otherwise.
template <class F>
Morvek::DemoSys::IEntityFactory* MVMakeFactory() {
  return new F();
}
