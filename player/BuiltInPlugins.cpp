#include "demosys/MVPluginFactory.h"
#include "player/GlobalModifier.h"

// The program carries no built-in plug-in of its own yet.
Morvek::DemoSys::CMVPluginFactory* MVGetBuiltInPluginFactory() { return nullptr; }
