/*
 * Keeps and hands out factories as raw pointers that stay owned by the lists, so a caller must not
 * delete them.
 */
#include "demosys/MVPluginFactory.h"

namespace Morvek {
namespace DemoSys {

IEntityFactory* CMVPluginFactory::GetModifierFactory(unsigned int uIndex) {
  return m_CModifierFactories[uIndex].Get();
}

IEntityFactory* CMVPluginFactory::GetControllerFactory(unsigned int uIndex) {
  return m_CControllerFactories[uIndex].Get();
}

void CMVPluginFactory::AddModifierFactory(IEntityFactory* pFactory) {
  // The order of adding fixes the index used by GetModifierFactory.
  m_CModifierFactories.emplace_back(pFactory);
}

void CMVPluginFactory::AddControllerFactory(IEntityFactory* pFactory) {
  m_CControllerFactories.emplace_back(pFactory);
}

}  // namespace DemoSys
}  // namespace Morvek
