// Entity factories (namespace Morvek::DemoSys): IEntityFactory creates an entity and destroys
// it again; CMVEntitityFactory<T> (spelled so) creates a T from the factory itself, which the
// entity keeps so that its Release comes back here. Destroy deletes through the entity's
// virtual destructor; a null entity is ignored. A plug-in's own factory classes behave the same.
// Factories live as long as the plug-in factory that owns them. Threads: one at a time.
#pragma once

#include "demosys/MVEntity.h"

namespace Morvek {
namespace DemoSys {

class IEntityFactory {
 public:
  virtual ~IEntityFactory() {}
  virtual IEntity* Create() = 0;
  virtual void Destroy(IEntity* pEntity) { delete pEntity; }
};

template <class T>
class CMVEntitityFactory : public IEntityFactory {
 public:
  IEntity* Create() override { return new T(this); }
};

}  // namespace DemoSys
}  // namespace Morvek
