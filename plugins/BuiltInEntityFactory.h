// CBuiltInEntityFactory<T>: the factory class of a built-in entity type whose factory has a
// class of its own (CXxxFactory derives from it), as opposed to CMVEntitityFactory<T>. Both
// create a T with the factory, which the entity keeps so that its Release comes back here.
// Entity headers include this and not the type table (plugins/PluginFactory.h), so that
// adding a row to the table rebuilds only the table.
// Threads: one at a time, as every entity factory.
#pragma once

#include "demosys/MVEntitityFactory.h"

template <class T>
class CBuiltInEntityFactory : public Morvek::DemoSys::IEntityFactory {
 public:
  Morvek::DemoSys::IEntity* Create() override { return new T(this); }
};
