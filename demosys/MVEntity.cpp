#include "demosys/MVEntity.h"

#include "demosys/MVEntitityFactory.h"

namespace Morvek {
namespace DemoSys {

CMVEntity::CMVEntity(IEntityFactory* pFactory) : m_pFactory(pFactory), m_CName("<Unnamed>") {}

CMVEntity::~CMVEntity() {}

void CMVEntity::Release() {
  // Without a factory the entity was not made on the heap by one (the player's global entity
  // is a local); freeing it here would delete what the player still owns.
  if (m_pFactory) m_pFactory->Destroy(this);
}

}  // namespace DemoSys
}  // namespace Morvek
