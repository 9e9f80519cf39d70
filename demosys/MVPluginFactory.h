// CMVPluginFactory (namespace Morvek::DemoSys): the list of entity factories a plug-in offers,
// modifier factories first, then controller factories, each owned by a CMVSmartPtr and so
// deleted with the plug-in factory. A plug-in library exports GetPluginFactory; the built-in
// plug-in is one static object of the program. Derived classes fill the two lists.
// Refuses: an index not below the count throws CMVException "Index out of bounds".
// No virtual destructor: plug-in factories are static objects of their library, never
// deleted through this class. Threads: one thread at a time.
#pragma once

#include "demosys/MVEntitityFactory.h"
#include "framework/common/MVArray.h"
#include "framework/common/MVSmartPtr.h"

namespace Morvek {
namespace DemoSys {

class CMVPluginFactory {
 public:
  CMVPluginFactory() {}
  CMVPluginFactory(const CMVPluginFactory&) = delete;
  CMVPluginFactory& operator=(const CMVPluginFactory&) = delete;

  virtual IEntityFactory* GetModifierFactory(unsigned int uIndex);
  virtual IEntityFactory* GetControllerFactory(unsigned int uIndex);
  unsigned int GetModifierFactoryCount() const { return m_CModifierFactories.Size(); }
  unsigned int GetControllerFactoryCount() const { return m_CControllerFactories.Size(); }

 protected:
  ~CMVPluginFactory() {}
  // Each takes ownership of the factory.
  void AddModifierFactory(IEntityFactory* pFactory);
  void AddControllerFactory(IEntityFactory* pFactory);

  Data::CMVArray<Common::CMVSmartPtr<IEntityFactory>> m_CModifierFactories;
  Data::CMVArray<Common::CMVSmartPtr<IEntityFactory>> m_CControllerFactories;
};

}  // namespace DemoSys
}  // namespace Morvek
