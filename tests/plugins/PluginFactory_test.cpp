// The built-in plug-in factory: the type table, registration order, lookup by type name and
// creation through the registered factories.
#include <gtest/gtest.h>

#include <string>

#include "framework/common/MVException.h"
#include "player/GlobalModifier.h"
#include "player/Zirbel.h"
#include "plugins/BuiltInEntityFactory.h"
#include "plugins/PluginFactory.h"
#include "tests/support/CaptureStream.h"
#include "tests/support/TestEntities.h"
#include "tests/support/ThrownText.h"
#include "tests/support/ZirbelTestAccess.h"

namespace {

using Morvek::Data::Exceptions::CMVException;
using Morvek::DemoSys::IEntity;
using Morvek::DemoSys::IEntityFactory;
using Morvek::DemoSys::CMVEntitityFactory;

// The lists as the editor enumerates them: "M <index>" then "C <index>" rows in table order.
TEST(CPluginFactory, TypeTableHoldsFortyTypesInRegistrationOrder) {
  unsigned int uCount = 0;
  const CPluginFactory::_sTypeRow* pRows = CPluginFactory::GetTypeTable(&uCount);
  ASSERT_EQ(40u, uCount);
  unsigned int uModifiers = 0, uControllers = 0;
  std::string COrder;
  for (unsigned int i = 0; i < uCount; ++i) {
    SCOPED_TRACE(pRows[i].pszTypeName);
    // The reference picks the counter of the row's kind, so uIndex has to count modifiers and
    // controllers separately. Row 12 is the first modifier after the controllers and must carry
    // uIndex 3, because only rows 0 to 2 were modifiers before it.
    unsigned int& uNext = pRows[i].bController ? uControllers : uModifiers;
    EXPECT_EQ(uNext, pRows[i].uIndex);
    ++uNext;
    COrder += pRows[i].bController ? 'C' : 'M';
  }
  EXPECT_EQ(31u, uModifiers);
  EXPECT_EQ(9u, uControllers);
  EXPECT_EQ(uModifiers, CPluginFactory::GetTypeCount(false));
  EXPECT_EQ(uControllers, CPluginFactory::GetTypeCount(true));
  // Three modifiers, nine controllers and 28 more modifiers make the 40 rows, and 3 + 28 gives the
  // 31 modifiers counted above.
  EXPECT_EQ("MMMCCCCCCCCC" + std::string(28, 'M'), COrder);

  // Samples that tie names to absolute rows, among them both sides of the change of kind: row 11
  // is the last controller and row 12 the modifier that follows it.
  struct Expected { unsigned int uRow; const char* pszName; };
  const Expected kNames[] = {
      {0, "OGG Tune"},       {1, "$GLOBAL"},      {3, "Hold Controller"},   {9, "Mixer (int)"},
      {11, "Syncher"},       {12, "Overlay"},     {13, "Scene"},            {14, "Scene Part\\Camera"},
      {16, "Effects\\Mesh-Wobbel"},              {33, "Misc\\Material Manager"},
      {39, "Effects\\Convolution Blur (ps 2.0)"},
  };
  for (const Expected& e : kNames) {
    SCOPED_TRACE(e.pszName);
    EXPECT_STREQ(e.pszName, pRows[e.uRow].pszTypeName);
  }
}

// Every registered factory makes an entity that reports its row's type name, of the row's kind.
TEST(CPluginFactory, RegisteredFactoriesMakeTheirRowsType) {
  CPluginFactory& CFactory = CPluginFactory::GetInstance();
  // Both calls must return the same object, since the lookups below compare factory pointers taken
  // from this instance.
  EXPECT_EQ(&CFactory, &CPluginFactory::GetInstance());
  unsigned int uCount = 0;
  const CPluginFactory::_sTypeRow* pRows = CPluginFactory::GetTypeTable(&uCount);
  unsigned int uModifiers = 0, uControllers = 0;
  for (unsigned int i = 0; i < uCount; ++i) {
    // A row without a maker has no factory in the lists, so it must not advance either counter.
    // The counters therefore follow list positions, which can be lower than the row's uIndex.
    if (!pRows[i].pfnMake) continue;
    SCOPED_TRACE(pRows[i].pszTypeName);
    IEntityFactory* pFactory = pRows[i].bController ? CFactory.GetControllerFactory(uControllers++)
                                                    : CFactory.GetModifierFactory(uModifiers++);
    // Comparing pointers shows that lookup by name and lookup by position lead to the same factory
    // object, not merely to one of the same type.
    EXPECT_EQ(pFactory, CFactory.FindFactory(pRows[i].pszTypeName, pRows[i].bController));
    IEntity* pEntity = pFactory->Create();
    ASSERT_NE(nullptr, pEntity);
    EXPECT_STREQ(pRows[i].pszTypeName, pEntity->GetTypeName()->c_str());
    EXPECT_EQ(pRows[i].bController, pEntity->IsController());
    // The caller owns what Create returns and has to give it back through Release.
    pEntity->Release();
  }
  EXPECT_EQ(uModifiers, CFactory.GetModifierFactoryCount());
  EXPECT_EQ(uControllers, CFactory.GetControllerFactoryCount());
  // After the loop each counter equals the length of its list, so it is the first index out of
  // range.
  EXPECT_THROW(CFactory.GetModifierFactory(uModifiers), CMVException);
  EXPECT_THROW(CFactory.GetControllerFactory(uControllers), CMVException);
  EXPECT_EQ(nullptr, CFactory.FindFactory("No Such Type", false));
}

// In the program every row has its maker ("$GLOBAL"'s comes from the player): each type sits
// at the position the table gives it, and the lists hold as many as the table has rows.
TEST(CPluginFactory, ProgramRegistersEveryRowAtItsTablePosition) {
  Morvek::DemoSys::CMVPluginFactory* pPlugin = MVGetBuiltInPluginFactory();
  ASSERT_NE(nullptr, pPlugin);
  unsigned int uCount = 0;
  const CPluginFactory::_sTypeRow* pRows = CPluginFactory::GetTypeTable(&uCount);
  for (unsigned int i = 0; i < uCount; ++i) {
    SCOPED_TRACE(pRows[i].pszTypeName);
    EXPECT_NE(nullptr, pRows[i].pfnMake);
    // FindListPosition returns an int because -1 stands for "not found", hence the cast. Position
    // and uIndex agree only while no earlier row of the same kind lacks its maker.
    EXPECT_EQ(static_cast<int>(pRows[i].uIndex),
              CPluginFactory::FindListPosition(pRows, uCount, pRows[i].pszTypeName, pRows[i].bController));
  }
  const unsigned int uModifiers = CPluginFactory::GetTypeCount(false), uControllers = CPluginFactory::GetTypeCount(true);
  EXPECT_EQ(uModifiers, pPlugin->GetModifierFactoryCount());
  EXPECT_EQ(uControllers, pPlugin->GetControllerFactoryCount());
  EXPECT_THROW(pPlugin->GetModifierFactory(uModifiers), CMVException);
  EXPECT_THROW(pPlugin->GetControllerFactory(uControllers), CMVException);
}

// The editor's report of the built-in plug-in names every modifier in the table's order.
TEST(CPluginFactory, PlayerReportListsTheModifiersInTableOrder) {
  CZirbel CPlayer;
  // This has to be a fatal check, because element 0 is read on the next line.
  ASSERT_FALSE(CZirbelTestAccess::Plugins(CPlayer).IsEmpty());
  CZirbel::_sPluginInfo CInternal = CZirbelTestAccess::Plugins(CPlayer)[0];
  ASSERT_STREQ("<internal>", CInternal.m_CFileName.c_str());
  CCaptureStream CReport;
  CPlayer.DescribePlugin(&CReport, CInternal, true);
  const std::string& CText = CReport.m_CBytes;
  EXPECT_NE(std::string::npos, CText.find("Loading plugin from '<internal>'.\r\nFound " +
                                          std::to_string(CPluginFactory::GetTypeCount(false)) + " modifiers:"));
  unsigned int uCount = 0;
  const CPluginFactory::_sTypeRow* pRows = CPluginFactory::GetTypeTable(&uCount);
  // Each search starts behind the entry found before it, so a modifier reported out of table order
  // is not found and fails the test.
  size_t uAt = 0;
  for (unsigned int i = 0; i < uCount; ++i) {
    if (pRows[i].bController) continue;
    SCOPED_TRACE(pRows[i].pszTypeName);
    // Each entry's head is its type name and whether it has parameters.
    const std::string CHead = std::string(";") + pRows[i].pszTypeName + ";";
    // A hit counts only if the parameter word follows the name directly; 10 and 13 are the lengths
    // of the two words compared. Any other place where the name stands between semicolons is
    // passed over by searching again from one character further on.
    size_t uFound = CText.find(CHead, uAt);
    while (uFound != std::string::npos && CText.compare(uFound + CHead.size(), 10, "ANIMATABLE") != 0 &&
           CText.compare(uFound + CHead.size(), 13, "NONANIMATABLE") != 0)
      uFound = CText.find(CHead, uFound + 1);
    ASSERT_NE(std::string::npos, uFound);
    uAt = uFound + CHead.size();
  }
}

// The registration mechanism on a table of stand-in types.
class CStandInPluginFactory : public CPluginFactory {
 public:
  // Hands the caller's table to the base, so a test can register its own rows without touching the
  // shared instance.
  CStandInPluginFactory(const _sTypeRow* pRows, unsigned int uCount) : CPluginFactory(pRows, uCount) {}
};

// "Not Built" keeps uIndex 1 but has no maker, so the modifiers after it sit one place lower in
// the list than their uIndex: "Scene" has uIndex 2 and position 1. "Driver" stands between
// modifiers to show that the other kind does not shift them.
const CPluginFactory::_sTypeRow kStandIns[] = {
    {false, 0, "First", &MVMakeFactory<CMVEntitityFactory<testsupport::CTestModifier>>},
    {false, 1, "Not Built", nullptr},
    {true, 0, "Driver", &MVMakeFactory<CBuiltInEntityFactory<testsupport::CTestController>>},
    {false, 2, "Scene", &MVMakeFactory<CBuiltInEntityFactory<testsupport::CTestModifier>>},
    {false, 3, "Scene Part\\Camera", &MVMakeFactory<CMVEntitityFactory<testsupport::CTestModifier>>},
};
const unsigned int kStandInCount = sizeof(kStandIns) / sizeof(kStandIns[0]);

// Four modifier rows minus the one without a maker leave three factories, so 3 is the first index
// refused; with one controller row it is 1.
TEST(CPluginFactory, RowsWithoutEntityClassGetNoFactory) {
  CStandInPluginFactory CFactory(kStandIns, kStandInCount);
  EXPECT_EQ(3u, CFactory.GetModifierFactoryCount());
  EXPECT_EQ(1u, CFactory.GetControllerFactoryCount());
  EXPECT_EQ("Index out of bounds", testsupport::ThrownText([&] { CFactory.GetModifierFactory(3); }));
  EXPECT_THROW(CFactory.GetControllerFactory(1), CMVException);
}

// The cases cover what must not match: a mere beginning of a name, a trailing blank, the right
// name under the wrong kind, a row without a maker and an empty name. All of them give -1, while a
// difference in case is accepted.
TEST(CPluginFactory, FindsWholeTypeNamesIgnoringCase) {
  struct Case { const char* pszName; bool bController; int iPosition; };
  const Case kCases[] = {
      {"First", false, 0},  {"FIRST", false, 0},  {"Scene", false, 1},  {"scene part\\camera", false, 2},
      {"Scene Part", false, -1}, {"Scene Part\\Camera ", false, -1}, {"Not Built", false, -1},
      {"Driver", true, 0},  {"Driver", false, -1}, {"First", true, -1},  {"", false, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.pszName << "\" controller " << c.bController);
    EXPECT_EQ(c.iPosition, CPluginFactory::FindListPosition(kStandIns, kStandInCount, c.pszName, c.bController));
  }
}

TEST(CPluginFactory, EntitiesFromOneFactoryAreIndependent) {
  CStandInPluginFactory CFactory(kStandIns, kStandInCount);
  // The cast is valid only because "scene" is found, at position 1. A -1 would turn into a huge
  // index, and GetModifierFactory would throw.
  IEntityFactory* pFactory = CFactory.GetModifierFactory(
      static_cast<unsigned int>(CPluginFactory::FindListPosition(kStandIns, kStandInCount, "scene", false)));
  IEntity* pA = pFactory->Create();
  IEntity* pB = pFactory->Create();
  ASSERT_NE(pA, pB);
  pA->SetName("a");
  pB->SetName("b");
  // This compares the pointers, not the text: both entities must return the very same name object.
  EXPECT_EQ(pA->GetTypeName(), pB->GetTypeName());
  pA->Release();
  // Clearing the trace after the first entity is released leaves only what the second one writes,
  // so "b " shows that it still works and kept its own name.
  testsupport::g_CTrace.clear();
  int iTime = 5;
  EXPECT_TRUE(pB->Execute(&iTime));
  EXPECT_EQ("b ", testsupport::g_CTrace);
  pB->Release();
}

}  // namespace
