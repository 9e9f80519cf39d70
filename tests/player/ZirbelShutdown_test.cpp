// The end of a run after what a script did to "__global__" and "$global": each script runs
// the whole player (Run and its end) in a child process, which must end cleanly; every
// entity the script made is then in a complex of the player's list, and none lives after the
// player's end (under the sanitizer build the child's leak check sees the rest).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "demosys/MVComplex.h"
#include "demosys/MVTimeLine.h"
#include "framework/common/MVLog.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiTesting.h"
#include "player/Zirbel.h"
#include "resources/Resources.h"
#include "tests/player/PlayerTesting.h"
#include "tests/player/editor_harness.h"
#include "tests/support/ZirbelTestAccess.h"
#include "tests/support/ScratchDir.h"

namespace {

using editortest::Cmd;
using editortest::Command;

const std::string kPlay = Command("selectentity", {"$global", "__global__"}) + Command("setparam", {"curtl", "0"}) +
                          Command("setdemolength", {"200"}) + Cmd("play");

// The names of the entities in the player's listed complexes, or a text saying why they
// cannot be read; vertices are counted before any entity is looked at, so that an entity of
// Run's that is gone is never read.
std::string ListedEntities(CZirbel& CPlayer, size_t uExpected, std::multiset<std::string>* pNames) {
  size_t uVertices = 0;
  for (unsigned int i = 0; i < CPlayer.GetComplexCount(); ++i)
    uVertices += CPlayer.GetComplex(i)->GetVertices().Size();
  if (uVertices != uExpected)
    return std::to_string(uVertices) + " entities listed, " + std::to_string(uExpected) + " made";
  for (unsigned int i = 0; i < CPlayer.GetComplexCount(); ++i)
    for (Morvek::DemoSys::CMVComplex::CVertex* pVertex : CPlayer.GetComplex(i)->GetVertices())
      pNames->insert(pVertex->m_Data ? pVertex->m_Data->GetName()->c_str() : "(none)");
  return "";
}

// The timeline entries that run a complex the player no longer lists (pointers compared
// only: such a complex may be gone).
size_t EntriesOfUnlistedComplexes(CZirbel& CPlayer) {
  std::set<const Morvek::DemoSys::CMVComplex*> CListed;
  for (unsigned int i = 0; i < CPlayer.GetComplexCount(); ++i) CListed.insert(CPlayer.GetComplex(i));
  Morvek::DemoSys::CMVTimeLine* pTimeLine = CZirbelTestAccess::CurrentTimeLine(CPlayer);
  size_t uStray = 0;
  for (unsigned int uSlot = 0; pTimeLine && uSlot < pTimeLine->GetSlotCount(); ++uSlot) {
    Morvek::DemoSys::CMVTimeLine::Slot* pSlot = pTimeLine->GetSlot(uSlot);
    for (unsigned int i = 0; i < pSlot->GetEntryCount(); ++i)
      if (!CListed.count(pSlot->GetEntry(i)->m_pComplex)) ++uStray;
  }
  return uStray;
}

class PlayerEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MVRegisterProgramResources();
    platform::testing::ForceHeadlessWindows(true);
    g_byFullscreen = 1;
    g_usRenderWidth = 160;
    g_usRenderHeight = 120;
  }
  void TearDown() override { playertest::ShutDownMusic(); }

  // What Info.log holds from byte uFrom on.
  static std::string InfoWritten(std::streamoff uFrom) {
    std::ifstream in(Morvek::IO::MVLogFolderFile("Info.log").c_str(), std::ios::binary);
    const std::string CAll((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return uFrom < static_cast<std::streamoff>(CAll.size()) ? CAll.substr(static_cast<size_t>(uFrom)) : "";
  }

  // Runs the script to its end in this process; exits 0 when the run succeeded, every entity
  // it made (the names given) is listed at Run's end, no timeline entry runs a complex the
  // player no longer lists, Info.log says CInfo (when given) and no entity lives after the
  // player's end, 1 otherwise (said on standard error).
  [[noreturn]] void RunAndExit(const std::string& CScript, const std::multiset<std::string>& CMade,
                               const std::string& CInfo) {
    alarm(120);  // a teardown that loops must fail the test, not hang it
    platform::testing::UseManualClock(true, true);
    {
      std::ofstream out(m_CDir / "script.txt", std::ios::binary);
      out << CScript;
    }
    int iStatus = 0;
    const std::streamoff uInfoAt = static_cast<std::streamoff>(InfoWritten(0).size());
    const long iEntitiesBefore = Morvek::DemoSys::CMVEntity::LiveCount();
    {
      CZirbel CPlayer;
      if (CPlayer.ParseCommandLine(("-w -i FILE " + (m_CDir / "script.txt")).c_str()) != 0 || CPlayer.Run() != 0) {
        fprintf(stderr, "the run failed\n");
        iStatus = 1;
      }
      std::multiset<std::string> CListed;
      const std::string CWhy = ListedEntities(CPlayer, CMade.size(), &CListed);
      if (!CWhy.empty() || CListed != CMade) {
        fprintf(stderr, "not every entity made is the player's: %s\n", CWhy.c_str());
        iStatus = 1;
      }
      if (const size_t uStray = EntriesOfUnlistedComplexes(CPlayer)) {
        fprintf(stderr, "%zu timeline entries run a complex that is gone\n", uStray);
        iStatus = 1;
      }
      if (!CInfo.empty() && InfoWritten(uInfoAt).find(CInfo) == std::string::npos) {
        fprintf(stderr, "Info.log does not say \"%s\"\n", CInfo.c_str());
        iStatus = 1;
      }
    }
    if (Morvek::DemoSys::CMVEntity::LiveCount() != iEntitiesBefore) {
      fprintf(stderr, "%ld entities were not released\n", Morvek::DemoSys::CMVEntity::LiveCount() - iEntitiesBefore);
      iStatus = 1;
    }
    playertest::ShutDownMusic();
    std::exit(iStatus);
  }

  platform::testing::Scope m_CScope;
  CScratchDir m_CDir{true};
};

// A connection refused at "$global" (it has neither inputs nor outputs) leaves both
// complexes as they were: "$global" never joins a complex the player deletes at its end, and
// no entity of the script joins Run's "__global__", which is never released. A controller
// attached to "$global" (which moves it there) is the player's at the end.
TEST_F(PlayerEnd, ScriptsThatConnectToTheGlobalEntityEndCleanly) {
  const std::string kOffTheTimeLine = "The run's end takes the global complex '__global__' off the timeline ";
  const struct {
    const char* pszName;
    std::string CScript;
    std::multiset<std::string> CMade;
    std::string CInfo;  // what Info.log must say, if anything
  } kCases[] = {
      {"an overlay into $global",
       Command("createmodifier", {"Overlay", "a"}) + Command("conmods", {"a", "Complex 0", "0", "$global", "__global__", "0"}),
       {"a"}},
      {"a tune into $global",
       Command("createmodifier", {"OGG Tune", "t"}) + Command("conmods", {"t", "Complex 0", "0", "$global", "__global__", "0"}),
       {"t"}},
      {"a blur into $global's slot -1",
       Command("createmodifier", {"Effects\\Directional Blur", "b"}) +
           Command("conmods", {"b", "Complex 0", "0", "$global", "__global__", "-1"}),
       {"b"}},
      {"$global into an overlay",
       Command("createmodifier", {"Overlay", "a"}) + Command("conmods", {"$global", "__global__", "0", "a", "Complex 0", "0"}),
       {"a"}},
      {"a tune into $global, then a controller",
       Command("createmodifier", {"OGG Tune", "t"}) +
           Command("conmods", {"t", "Complex 0", "0", "$global", "__global__", "0"}) +
           Command("createcontroller", {"Sine", "e1"}),
       {"t", "e1"}},
      {"a controller attached to $global",
       Command("createcontroller", {"Sine", "e1"}) +
           Command("attachcontroller", {"e1", "Complex 0", "$global", "curtl", "__global__"}),
       {"e1"}},
      {"an overlay into a renamed __global__",
       Command("renamecplx", {"$global", "g"}) + Command("createmodifier", {"Overlay", "a"}) +
           Command("conmods", {"a", "Complex 0", "0", "$global", "g", "0"}) +
           Command("selectentity", {"$global", "g"}) + Command("setparam", {"curtl", "0"}) +
           Command("setdemolength", {"200"}) + Cmd("play"),
       {"a"}},
      // Run's complex on the timeline: its entries go with it at Run's end, however the
      // script placed, moved, erased or renamed them.
      {"__global__ on the timeline",
       Command("ssc", {"1"}) + Command("nsi", {"0", "__global__", "0", "4000"}),
       {},
       kOffTheTimeLine + "(entries removed: 1)."},
      {"__global__ on the timeline, moved and erased",
       Command("ssc", {"2"}) + Command("selectentity", {"$global", "__global__"}) +
           Command("nsi", {"0", "__global__", "0", "4000"}) + Command("nsi", {"0", "__global__", "100", "150"}) +
           Command("usi", {"0", "0", "1", "0", "0", "3000"}) + Command("esi", {"0", "0"}) +
           Command("usi", {"1", "0", "1", "0", "50", "4000"}),
       {},
       kOffTheTimeLine + "(entries removed: 1)."},
      {"a renamed __global__ on the timeline",
       Command("renamecplx", {"$global", "g"}) + Command("ssc", {"1"}) + Command("nsi", {"0", "g", "0", "4000"}) +
           Command("selectentity", {"$global", "g"}) + Command("setparam", {"curtl", "0"}) +
           Command("setdemolength", {"200"}) + Cmd("play"),
       {},
       "The run's end takes the global complex 'g' off the timeline (entries removed: 1)."},
      {"__global__ with a controller on the timeline",
       Command("ssc", {"1"}) + Command("createcontroller", {"Sine", "e1"}) +
           Command("attachcontroller", {"e1", "Complex 0", "$global", "curtl", "__global__"}) +
           Command("nsi", {"0", "__global__", "0", "4000"}),
       {"e1"},
       kOffTheTimeLine + "(entries removed: 1)."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszName);
    const std::string CScript = c.CScript.find(Cmd("play")) == std::string::npos ? c.CScript + kPlay : c.CScript;
    EXPECT_EXIT(RunAndExit(CScript, c.CMade, c.CInfo), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
