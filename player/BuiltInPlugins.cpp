#include "demosys/MVPluginFactory.h"
#include "player/GlobalModifier.h"
#include "plugins/PluginFactory.h"

Morvek::DemoSys::CMVPluginFactory* MVGetBuiltInPluginFactory() { return &CPluginFactory::GetInstance(); }
