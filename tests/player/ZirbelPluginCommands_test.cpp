// Plug-in loading and the plug-in reports, with the test plug-ins of testplugins/.
#include <gtest/gtest.h>

#include <windows.h>

#include "demosys/MVPluginFactory.h"
#include "framework/common/MVException.h"
#include "tests/player/editor_harness.h"
#include "tests/support/TestEntities.h"
#include "tests/support/ZirbelTestAccess.h"

using editortest::CEditorHarness;
using editortest::PluginDir;
using editortest::Reply;

namespace {

using editortest::Replies;

// Type text that the reports print for a float parameter. The modifier's Speed, the controller's
// Offset and the controller's own type line share it, so a changed spelling shows up in all three.
const char* const kFloat = "class Morvek::Data::CMVObject<float,float>";

// Full expected answer to loadplugins for one plug-in with one modifier and one controller. The
// lists are nested: an outer "(EnumStart)" holds one inner list for the modifiers and one for the
// controllers, so three starts are matched by three ends before the "OK". Each entity takes three
// replies: name with flags, parameters, then types.
Replies TestPluginReport() {
  // Each parameter is five fields, every one closed by a semicolon: name, type, value, FIXEDSET
  // and range. Whole floats keep a bare point, so one is written "1." and not "1.0".
  const std::string CSpeed = std::string("Speed;") + kFloat + ";1.;FIXEDSET;[0.0,100.0];";
  const std::string CGeneral =
      "General;class Morvek::Data::CMVObject<struct Morvek::Data::_,class Morvek::DemoSys::CMVGizmo>;<N/A>;FIXEDSET;<N/A>;"
      "Count;class Morvek::Data::CMVObject<int,int>;3;FIXEDSET;[-2147483648,2147483647];"
      "Enabled;class Morvek::Data::CMVObject<bool,bool>;true;FIXEDSET;true,false;";
  return Replies{
      {4, "(EnumStart)"},
      {4, "(EnumStart)"},
      {4, "Loading plugin from 'editor_test_plugin.so'.\r\nFound 1 modifiers:"},
      {4, "Test Modifier;ANIMATABLE"},
      {4, CSpeed + CGeneral},
      {4, "class CEditorTestData;class CEditorTestData;"},
      {5, "(EnumEnd)"},
      {4, "(EnumStart)"},
      {4, "Loading plugin from 'editor_test_plugin.so'.\r\nFound 1 controllers:"},
      {4, "Test Controller;ANIMATABLE;KEYFRAMEABLE"},
      {4, std::string("Offset;") + kFloat + ";0.;FIXEDSET;[-3.402823e+38,3.402823e+38];"},
      {4, std::string(kFloat) + ";"},
      {5, "(EnumEnd)"},
      {5, "(EnumEnd)"},
      {1, "OK"},
  };
}

TEST(EditorPlugins, LoadPluginsReportsEveryEntityWithItsParametersAndTypes) {
  CEditorHarness h;
  EXPECT_EQ(TestPluginReport(), h.Do("loadplugins"));
  ASSERT_EQ(1u, CZirbelTestAccess::Plugins(h.m_CPlayer).Size());
  EXPECT_EQ(1u, CZirbelTestAccess::PluginModuleCount(h.m_CPlayer));
  // A reference into the player's own entry, not a copy, so the size check at the end of the test
  // sees what getplugins did to the same array. Modifier names come first, controller names after
  // them.
  const Morvek::Data::CMVArray<Morvek::Data::CMVString>& CNames = CZirbelTestAccess::Plugins(h.m_CPlayer)[0].m_CTypeNames;
  ASSERT_EQ(2u, CNames.Size());
  EXPECT_STREQ("Test Modifier", CNames[0].c_str());
  EXPECT_STREQ("Test Controller", CNames[1].c_str());

  // getplugins lists the modifiers only, and its final "OK" keeps the list end's type.
  Replies CModifiers = h.Do("getplugins");
  // Two starts, the heading, three replies for the modifier, two ends and the "OK" make nine. That
  // puts the name at index 3 and the outer end at index 7.
  ASSERT_EQ(9u, CModifiers.size());
  EXPECT_EQ((Reply{4, "(EnumStart)"}), CModifiers[0]);
  EXPECT_EQ((Reply{4, "Test Modifier;ANIMATABLE"}), CModifiers[3]);
  EXPECT_EQ((Reply{5, "(EnumEnd)"}), CModifiers[7]);
  EXPECT_EQ((Reply{5, "OK"}), CModifiers[8]);
  // A second report must neither append the names again nor drop the controller's, although
  // getplugins doesn't list controllers.
  EXPECT_EQ(2u, CNames.Size());
}

TEST(EditorPlugins, EmptyListsAreReportedAsSuch) {
  CEditorHarness h;
  EXPECT_EQ((Replies{{4, "(EnumStart)"}, {2, "No plugins loaded.\r\n"}, {5, "(EnumEnd)"}, {5, "OK"}}), h.Do("getplugins"));
  CZirbelTestAccess::SetPluginDirectory(h.m_CPlayer, PluginDir("missing"));
  // With nothing to load, loadplugins opens no list at all, whereas getplugins still wraps its
  // message in a start and an end.
  EXPECT_EQ((Replies{{2, "No plugins found in " + PluginDir("missing") + "\r\n"}, {1, "OK"}}), h.Do("loadplugins"));
  EXPECT_EQ((Replies{{2, "Error finding factory for modifier 'm'"}}), h.Do("createmodifier", {"Test Modifier", "m"}));
}

TEST(EditorPlugins, FaultyPluginsAreRefusedOrKeepTheirFactoryPositions) {
  CEditorHarness h;
  CZirbelTestAccess::SetPluginDirectory(h.m_CPlayer, PluginDir("broken"));
  Replies CReport = h.Do("loadplugins");
  // Only the odd plug-in is accepted: no entry point, a null factory and a text file are not.
  ASSERT_EQ(1u, CZirbelTestAccess::Plugins(h.m_CPlayer).Size());
  EXPECT_STREQ("odd_plugin.so", CZirbelTestAccess::Plugins(h.m_CPlayer)[0].m_CFileName.c_str());
  const std::string& CLog = editortest::ErrorLogText();
  for (const char* pszFile : {"plain_entry_plugin.so", "null_factory_plugin.so"}) {
    SCOPED_TRACE(pszFile);
    // The search text stops at "(message " so that the test doesn't depend on the message number
    // that follows.
    EXPECT_NE(std::string::npos, CLog.find("Error loading plugins from file '" + PluginDir("broken") + "\\" + pszFile + "'. (message "));
  }
  EXPECT_EQ(std::string::npos, CLog.find("not_a_plugin"));
  EXPECT_NE(std::string::npos, CLog.find("Error: EntityFactory #0could not create an entity! (message "));
  EXPECT_NE(std::string::npos, CLog.find("Error: Entity of type 'Odd Controller' is not a modifier! (message "));
  // The heading counts factories, not usable modifiers: 3 includes the one that creates nothing
  // and the one whose entity is a controller. Only "Odd Modifier" gets a line of its own.
  EXPECT_EQ((Reply{4, "Loading plugin from 'odd_plugin.so'.\r\nFound 3 modifiers:"}), CReport[2]);
  EXPECT_EQ((Reply{4, "Odd Modifier;NONANIMATABLE"}), CReport[3]);
  EXPECT_EQ((Reply{4, ""}), CReport[4]);

  // The names keep their factories' places; the empty place matches nothing.
  EXPECT_EQ((Replies{{2, "OK;Complex 0"}}), h.Do("createmodifier", {"Odd Modifier", "a"}));
  // This name is found among the modifier factories, so the failure comes after creation, when the
  // entity's kind is checked. An unknown name fails earlier, with "Error finding factory".
  EXPECT_EQ((Replies{{2, "Error creating entity! The created entity is no modifier! (Typename 'Odd Controller')."}}),
            h.Do("createmodifier", {"Odd Controller", "b"}));
  EXPECT_EQ((Replies{{2, "Error finding factory for modifier 'c'"}}), h.Do("createmodifier", {"", "c"}));
  // The two failed calls used up no number: "a" got Complex 0 and "d" gets Complex 1.
  EXPECT_EQ((Replies{{2, "OK;Complex 1"}}), h.Do("createcontroller", {"Odd Controller", "d"}));
}

TEST(EditorPlugins, ControllersAreFoundAfterGetPluginsCameFirst) {
  CEditorHarness h;
  // A plug-in known before any report, as the built-in one is.
  HMODULE hModule = LoadLibraryA((PluginDir("good") + "/editor_test_plugin.so").c_str());
  ASSERT_NE(nullptr, hModule);
  // The entry point is exported under its mangled C++ name: 16 is the length of GetPluginFactory
  // and the final v means no parameters. A change to its name or parameters needs a new string
  // here, and the cast has to match the real signature.
  auto pfnEntry = reinterpret_cast<Morvek::DemoSys::CMVPluginFactory* (*)()>(GetProcAddress(hModule, "_Z16GetPluginFactoryv"));
  ASSERT_NE(nullptr, pfnEntry);
  // The name list is passed in empty, so the reports below have to fill it.
  CZirbelTestAccess::AddPlugin(h.m_CPlayer, pfnEntry(), "<first>", {}, hModule);

  // The order matters: getplugins runs first on the empty list and reports modifiers alone, yet
  // the controller must still be found by name afterwards.
  h.Do("getplugins");
  h.Do("loadplugins");
  EXPECT_EQ((Replies{{2, "OK;Complex 0"}}), h.Do("createcontroller", {"Test Controller", "k"}));
  EXPECT_EQ(2u, CZirbelTestAccess::Plugins(h.m_CPlayer)[0].m_CTypeNames.Size());
}

TEST(EditorPlugins, WithoutAnEditorThePluginsAreProbedSilently) {
  CEditorHarness h(false);
  h.LoadTestPlugin();
  ASSERT_EQ(1u, CZirbelTestAccess::Plugins(h.m_CPlayer).Size());
  // Both names are known although no report was sent, so creation by name doesn't depend on an
  // editor being connected.
  EXPECT_EQ(2u, CZirbelTestAccess::Plugins(h.m_CPlayer)[0].m_CTypeNames.Size());
  EXPECT_TRUE(h.m_CReplies.m_CBytes.empty());
}

// A factory that refuses to make a second entity while its first lives, as the music's does.
bool g_bRefuse = false;
// Refusal follows the global flag, not a count of living entities, so a test can switch it between
// two probes of the same plug-in.
class CRefusingFactory : public Morvek::DemoSys::IEntityFactory {
 public:
  Morvek::DemoSys::IEntity* Create() override {
    if (g_bRefuse) throw Morvek::Data::Exceptions::CMVException("One instance of the OGG player is enough!");
    return m_CMake.Create();
  }
  Morvek::DemoSys::CMVEntitityFactory<testsupport::CTestModifier> m_CMake;
};
class CRefusingPlugin : public Morvek::DemoSys::CMVPluginFactory {
 public:
  CRefusingPlugin() {
    // Added first, so this is the "#0" of the log. The next factory makes the same type, which
    // gives two equal names in the list.
    AddModifierFactory(new CRefusingFactory());
    AddModifierFactory(new Morvek::DemoSys::CMVEntitityFactory<testsupport::CTestModifier>());
    AddControllerFactory(new Morvek::DemoSys::CMVEntitityFactory<testsupport::CTestController>());
  }
};

// A factory that refuses is logged and left out; the report goes on to its end, and the
// names already known keep their places.
TEST(EditorPlugins, AFactoryThatRefusesIsLoggedAndTheReportGoesOn) {
  CEditorHarness h;
  CRefusingPlugin CPlugin;
  CZirbelTestAccess::AddPlugin(h.m_CPlayer, &CPlugin, "<refusing>");
  // An empty-handed directory keeps the refusing plug-in the only entry, so the indices into the
  // reports hold for both commands.
  CZirbelTestAccess::SetPluginDirectory(h.m_CPlayer, PluginDir("missing"));
  g_bRefuse = false;
  h.LoadTestPlugin();  // probed silently while the factory still makes its entity
  const Morvek::Data::CMVArray<Morvek::Data::CMVString>& CNames = CZirbelTestAccess::Plugins(h.m_CPlayer)[0].m_CTypeNames;
  ASSERT_EQ(3u, CNames.Size());
  EXPECT_STREQ("class CTestModifier", CNames[0].c_str());

  g_bRefuse = true;
  editortest::ErrorLogText().clear();
  h.LoadTestPlugin();  // and silently again once it refuses
  // Loaded before any message: the line names none; those of the commands below do.
  EXPECT_NE(std::string::npos, editortest::ErrorLogText().find("One instance of the OGG player is enough!\r\n"));
  const std::string CRefused = "One instance of the OGG player is enough! (message ";
  for (const char* pszCommand : {"getplugins", "loadplugins"}) {
    SCOPED_TRACE(pszCommand);
    editortest::ErrorLogText().clear();
    Replies CReport = h.Do(pszCommand);
    // Guards the fixed indices below and the size minus two, which would wrap around on a shorter
    // report.
    ASSERT_LE(5u, CReport.size());
    EXPECT_EQ((Reply{4, "Loading plugin from '<refusing>'.\r\nFound 2 modifiers:"}), CReport[2]);
    EXPECT_EQ((Reply{4, "class CTestModifier;ANIMATABLE"}), CReport[3]);  // the second factory's
    // Counted from the end because loadplugins also lists controllers, which makes its report
    // longer than that of getplugins.
    EXPECT_EQ((Reply{5, "(EnumEnd)"}), CReport[CReport.size() - 2]);
    // Only the text is compared, since the type differs: 5 after getplugins, 1 after loadplugins.
    EXPECT_EQ("OK", CReport.back().m_CText);
    const std::string& CLog = editortest::ErrorLogText();
    EXPECT_NE(std::string::npos, CLog.find("Error: EntityFactory #0could not create an entity! (message ")) << CLog;
    EXPECT_NE(std::string::npos, CLog.find(CRefused)) << CLog;
    // The name learned in the first probe must survive the refusal. A blank here would leave the
    // first factory impossible to find by name.
    EXPECT_STREQ("class CTestModifier", CNames[0].c_str());
  }
  // The flag is global and outlives the test, so it is put back for whatever runs next in this
  // process.
  g_bRefuse = false;
}

}  // namespace
