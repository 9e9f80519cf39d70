// Plug-ins the loader must refuse or report, one per compile definition:
//   MV_PLUGIN_PLAIN_ENTRY  the entry point only under an undecorated (C) name: not accepted;
//   MV_PLUGIN_NULL_FACTORY the entry point answers null: not accepted;
//   MV_PLUGIN_ODD          three modifier factories (one without entity, one making a
//                          controller, then a good one) and one controller factory, so that
//                          the names after the faulty ones must stay at their positions.
#include "demosys/MVController.h"
#include "demosys/MVEntitityFactory.h"
#include "demosys/MVModifier.h"
#include "demosys/MVPluginFactory.h"

#if defined(MV_PLUGIN_PLAIN_ENTRY)

extern "C" Morvek::DemoSys::CMVPluginFactory* GetPluginFactory() {
  return nullptr;
}

#elif defined(MV_PLUGIN_NULL_FACTORY)

Morvek::DemoSys::CMVPluginFactory* GetPluginFactory() {
  return nullptr;
}

#elif defined(MV_PLUGIN_ODD)

namespace oddtest {

class COddModifier : public Morvek::DemoSys::CMVModifier<COddModifier> {
 public:
  explicit COddModifier(Morvek::DemoSys::IEntityFactory* pFactory) : CMVModifier<COddModifier>(pFactory) {}
  bool Execute(const int*) override { return true; }
};

class COddController : public Morvek::DemoSys::CMVController<COddController> {
 public:
  explicit COddController(Morvek::DemoSys::IEntityFactory* pFactory) : CMVController<COddController>(pFactory) {}
  bool Execute(const int*) override { return true; }
};

}  // namespace oddtest

MV_TYPE_NAME(oddtest::COddModifier, "Odd Modifier")
MV_TYPE_NAME(oddtest::COddController, "Odd Controller")

namespace {

class CNoEntityFactory : public Morvek::DemoSys::IEntityFactory {
 public:
  Morvek::DemoSys::IEntity* Create() override { return nullptr; }
};

class COddPluginFactory : public Morvek::DemoSys::CMVPluginFactory {
 public:
  COddPluginFactory() {
    AddModifierFactory(new CNoEntityFactory());
    AddModifierFactory(new Morvek::DemoSys::CMVEntitityFactory<oddtest::COddController>());
    AddModifierFactory(new Morvek::DemoSys::CMVEntitityFactory<oddtest::COddModifier>());
    AddControllerFactory(new Morvek::DemoSys::CMVEntitityFactory<oddtest::COddController>());
  }
};

}  // namespace

Morvek::DemoSys::CMVPluginFactory* GetPluginFactory() {
  static COddPluginFactory s_CFactory;
  return &s_CFactory;
}

#endif
