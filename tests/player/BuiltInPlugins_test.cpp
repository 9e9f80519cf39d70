// The "$GLOBAL" row of the built-in plug-in: the player supplies its maker, so the type is
// created through the factory in its table position like every other type.
#include <gtest/gtest.h>

#include "player/GlobalModifier.h"
#include "plugins/PluginFactory.h"
#include "tests/plugins/base/ModifierTestSupport.h"

namespace {

TEST(BuiltInPlugin, GlobalRowIsMadeByThePlayersFactoryAtPositionOne) {
  Morvek::DemoSys::CMVPluginFactory* pPlugin = MVGetBuiltInPluginFactory();
  ASSERT_EQ(static_cast<Morvek::DemoSys::CMVPluginFactory*>(&CPluginFactory::GetInstance()), pPlugin);
  unsigned int uCount = 0;
  EXPECT_NE(nullptr, CPluginFactory::GetTypeTable(&uCount)[1].pfnMake);
  // Position 1 once "OGG Tune" has its maker; the rows before it that have one, until then.
  const CPluginFactory::_sTypeRow* pRows = CPluginFactory::GetTypeTable(&uCount);
  const int iExpected = pRows[0].pfnMake ? 1 : 0;
  const int iPosition = CPluginFactory::FindListPosition(pRows, uCount, "$global", false);
  EXPECT_EQ(iExpected, iPosition);

  Morvek::DemoSys::IEntityFactory* pFactory = pPlugin->GetModifierFactory(static_cast<unsigned int>(iPosition));
  EXPECT_EQ(pFactory, CPluginFactory::GetInstance().FindFactory("$GLOBAL", false));
  modtest::EntityPtr CEntity(pFactory->Create());
  ASSERT_NE(nullptr, dynamic_cast<CGlobalModifier*>(CEntity.get()));
  EXPECT_STREQ("$GLOBAL", CEntity->GetTypeName()->c_str());
  // The factory form: no player, "dumpfiles" true until set.
  EXPECT_EQ("true", modtest::GetParam(CEntity.get(), "dumpfiles"));
  const int iTime = 0;
  EXPECT_TRUE(CEntity->Execute(&iTime));

  // Once the lists are built a later maker would shift the positions: refused.
  EXPECT_FALSE(CPluginFactory::SetGlobalModifierMaker(nullptr));
  EXPECT_NE(nullptr, CPluginFactory::GetTypeTable(&uCount)[1].pfnMake);
}

}  // namespace
