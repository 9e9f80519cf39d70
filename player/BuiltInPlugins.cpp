#include "demosys/MVPluginFactory.h"
#include "player/GlobalModifier.h"
#include "plugins/BuiltInEntityFactory.h"
#include "plugins/PluginFactory.h"

namespace {

// The factory form of the global-settings entity, row M 1 of the built-in plug-in.
class CGlobalModifierFactory : public CBuiltInEntityFactory<CGlobalModifier> {};

// The plug-in library cannot link the player, so the player hands it the row's maker: at
// load time, so that whoever builds the plug-in factory first finds it.
struct CGlobalRowRegistration {
  CGlobalRowRegistration() { CPluginFactory::SetGlobalModifierMaker(&MVMakeFactory<CGlobalModifierFactory>); }
} s_CGlobalRowRegistration;

}  // namespace

Morvek::DemoSys::CMVPluginFactory* MVGetBuiltInPluginFactory() {
  CPluginFactory::SetGlobalModifierMaker(&MVMakeFactory<CGlobalModifierFactory>);
  return &CPluginFactory::GetInstance();
}
