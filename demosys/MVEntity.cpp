#include "demosys/MVEntity.h"

#include <atomic>

#include "demosys/MVEntitityFactory.h"

namespace Morvek {
namespace DemoSys {

namespace {
std::atomic<long> g_iLiveEntities(0);
}  // namespace

CMVEntity::CMVEntity(IEntityFactory* pFactory) : m_pFactory(pFactory), m_CName("<Unnamed>") { ++g_iLiveEntities; }

CMVEntity::~CMVEntity() { --g_iLiveEntities; }

long CMVEntity::LiveCount() { return g_iLiveEntities.load(); }

void CMVEntity::Release() {
  // Without a factory the entity was not made on the heap by one (the player's global entity
  // is a local); freeing it here would delete what the player still owns.
  if (m_pFactory) m_pFactory->Destroy(this);
}

}  // namespace DemoSys
}  // namespace Morvek
