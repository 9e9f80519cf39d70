// The command interpreter: argument order, the command table, the reply rules, scripts and
// their trailing NUL, the loading bar, and the editor-mode lock.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "demosys/MVTimeLine.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiTesting.h"
#include "player/GlobalModifier.h"
#include "player/LoadingBar.h"
#include "player/Zirbel.h"
#include "resources/Resources.h"
#include "tests/player/PlayerTesting.h"
#include "tests/player/editor_harness.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ZirbelTestAccess.h"

namespace {

using editortest::Arg;
using editortest::CEditorHarness;
using editortest::Cmd;
using editortest::Command;
using editortest::Replies;

class Interpreter : public ::testing::Test {
 protected:
  void SetUp() override { MVRegisterProgramResources(); }
  platform::testing::Scope m_CScope;
  playertest::CUiMark m_CUi;
};

TEST_F(Interpreter, CommandTableHasItsIndicesAndIgnoresCase) {
  CZirbel CPlayer;
  ASSERT_EQ(37u, CZirbelTestAccess::HandlerCount(CPlayer));
  ASSERT_EQ(37u, CZirbelTestAccess::CommandCount(CPlayer));
  struct Case {
    const char* pszName;
    int iIndex;
  };
  for (const Case& c : {Case{"quit", 0}, Case{"MSG", 1}, Case{"push", 2}, Case{"SetParam", 16}, Case{"gvs", 34},
                        Case{"expsc", 36}}) {
    SCOPED_TRACE(c.pszName);
    EXPECT_EQ(c.iIndex, CZirbelTestAccess::CommandIndex(CPlayer, c.pszName));
  }
  EXPECT_TRUE(CZirbelTestAccess::HandlerAt(CPlayer, 16) == &CZirbel::OnSetParam);
  // Every row is found at its own index: no name is given twice.
  for (unsigned int i = 0; i < zirbel::kCommandCount; ++i) {
    SCOPED_TRACE(CZirbelTestAccess::SyntaxAt(i).m_pszName);
    EXPECT_EQ(static_cast<int>(i), CZirbelTestAccess::CommandIndex(CPlayer, CZirbelTestAccess::SyntaxAt(i).m_pszName));
  }
}

// The last argument pushed is the first popped; "push" stacks its own word.
TEST_F(Interpreter, ArgumentsArePoppedLastPushedFirst) {
  CEditorHarness h;
  EXPECT_EQ((Replies{{3, "OK"}, {3, "OK"}, {1, "OK"}, {1, "OK"}}),
            h.Run(Arg("first") + Arg("second") + Cmd("MsG") + Cmd("Push")));
  ASSERT_EQ(1u, m_CUi.Boxes().size());
  EXPECT_EQ("The message just sent was: 'second'", m_CUi.Boxes()[0].text);
  ASSERT_EQ(2u, h.ArgumentCount());
  EXPECT_STREQ("Push", CZirbelTestAccess::TopArgument(h.m_CPlayer).c_str());
}

TEST_F(Interpreter, UnknownCommandsAreAnsweredAndNotExecuted) {
  CEditorHarness h;
  EXPECT_EQ((Replies{{3, "OK"}, {1, "Unrecognized command 'frobnicate'"}}), h.Run(Arg("x") + Cmd("frobnicate")));
  EXPECT_EQ(1u, h.ArgumentCount());
  EXPECT_TRUE(m_CUi.Boxes().empty());
  EXPECT_EQ("", editortest::ErrorLogText());
}

// A text message is shown and answered; types 4 and 5 and others come back as they were
// read, logged unless empty.
TEST_F(Interpreter, MessageTypesAreDispatched) {
  CEditorHarness h;
  EXPECT_EQ((Replies{{2, "OK"}, {4, "(EnumStart)"}, {9, "odd"}}),
            h.Run(editortest::Encode(2, "hello") + editortest::Encode(4, "(EnumStart)") + editortest::Encode(9, "odd")));
  ASSERT_EQ(1u, m_CUi.Boxes().size());
  EXPECT_EQ("Message", m_CUi.Boxes()[0].caption);
  EXPECT_EQ("hello", m_CUi.Boxes()[0].text);
  EXPECT_NE(std::string::npos, editortest::ErrorLogText().find("Unknown message type '9' msg: odd (message 3 at byte 27)\r\n"));
}

// A handler that reports an error itself (type 2, no "OK") and then throws sends its report
// and then "FAILED: %s", since the exception turns the automatic reply back on.
TEST_F(Interpreter, HandlerAnsweringItselfThenThrowing) {
  CEditorHarness h;
  EXPECT_EQ((Replies{{2, "Error selecting entity: not enough arguments!"},
                     {1, "FAILED: FATAL: A stack underflow occurred!"}}),
            h.Run(Cmd("selectentity")));
  ASSERT_EQ(1u, m_CUi.Boxes().size());
  EXPECT_EQ("FATAL: A stack underflow occurred!", m_CUi.Boxes()[0].text);
  EXPECT_NE(std::string::npos, editortest::ErrorLogText().find("selectentity failed: 'FATAL: A stack underflow occurred!'" + std::string(" (message ")));
  // The next command is answered normally again.
  EXPECT_EQ((Replies{{1, "OK"}}), h.Run(Cmd("push")));
}

TEST_F(Interpreter, WithoutReplyStreamNothingIsSentButErrorsAreLogged) {
  CEditorHarness h(false);
  EXPECT_TRUE(h.Run(Cmd("selectentity") + Cmd("nothing") + Arg("a")).empty());
  EXPECT_EQ("", h.m_CReplies.m_CBytes);
  EXPECT_NE(std::string::npos, editortest::ErrorLogText().find("Error selecting entity: not enough arguments! (message 1 at byte 0)\r\n"));
  EXPECT_EQ(1u, h.ArgumentCount());
}

TEST_F(Interpreter, QuitEndsTheLoopBeforeTheNextMessage) {
  CEditorHarness h;
  EXPECT_EQ((Replies{{1, "OK"}}), h.Run(Cmd("quit") + Arg("never")));
  EXPECT_FALSE(CZirbelTestAccess::IsRunning(h.m_CPlayer));
  EXPECT_EQ(0u, h.ArgumentCount());
}

// A script: every message followed by NUL; the empty message after the last NUL is neither
// executed nor logged; nothing is answered; the script flag is set only while it runs.
TEST_F(Interpreter, ScriptWithTrailingNulRunsCleanly) {
  CScratchDir CDir(true);
  {
    std::ofstream out(CDir / "script.txt", std::ios::binary);
    const std::string CScript = Arg("a") + std::string(1, '\0') + Arg("b") + std::string(1, '\0') + Cmd("msg") +
                                std::string(1, '\0');
    out.write(CScript.data(), static_cast<std::streamsize>(CScript.size()));
  }
  CEditorHarness h(false);
  ASSERT_EQ(0, h.m_CPlayer.ParseCommandLine(("-i FILE " + (CDir / "script.txt")).c_str()));
  CZirbel::Listen(&h.m_CPlayer);
  EXPECT_FALSE(CZirbelTestAccess::IsScriptRunning(h.m_CPlayer));
  ASSERT_EQ(1u, m_CUi.Boxes().size());
  EXPECT_EQ("The message just sent was: 'b'", m_CUi.Boxes()[0].text);
  EXPECT_EQ(1u, h.ArgumentCount());
  EXPECT_EQ("", editortest::ErrorLogText());
}

// 300 messages move the bar from 0 towards 0.588 in steps of 0.588 / 300; it is redrawn only
// when more than 10 ms have passed since the last redraw.
TEST(LoadingBar, StepsAndRedrawPacing) {
  platform::testing::Scope CScope;
  EXPECT_FLOAT_EQ(0.0f, CLoadingBar::ScaleFor(0, 300));
  EXPECT_NEAR(0.00196f, CLoadingBar::ScaleFor(1, 300), 1e-6f);
  EXPECT_NEAR(0.00196f * 150, CLoadingBar::ScaleFor(150, 300), 1e-5f);
  EXPECT_FLOAT_EQ(0.588f, CLoadingBar::ScaleFor(300, 300));
  // Fewer than three ';' give n = 0, which counts as one message.
  EXPECT_FLOAT_EQ(0.588f, CLoadingBar::ScaleFor(1, 0));

  platform::testing::UseManualClock(true);
  CLoadingBar CBar;
  CBar.Begin(300);
  CBar.Step();
  EXPECT_EQ(1u, CBar.GetRedraws());
  platform::testing::AdvanceClockMs(10);
  CBar.Step();
  EXPECT_EQ(1u, CBar.GetRedraws());
  platform::testing::AdvanceClockMs(1);
  CBar.Step();
  EXPECT_EQ(2u, CBar.GetRedraws());
  EXPECT_EQ(3u, CBar.GetIndex());
  EXPECT_NEAR(0.588f * 3 / 300, CBar.GetScale(), 1e-6f);
  for (int i = 0; i < 5; ++i) CBar.Step();
  EXPECT_EQ(2u, CBar.GetRedraws());
}

// Messages from the editor link run inside the editor-mode section whether editor mode is on
// or not: a frame holding it keeps the next command waiting. A command switching editor mode
// off still gives the section back.
TEST_F(Interpreter, LinkMessagesTakeTheLockWhateverTheEditorMode) {
  for (bool bEditorMode : {true, false}) {
    SCOPED_TRACE(bEditorMode ? "editor mode" : "editor mode off");
    CEditorHarness h;
    h.m_CPlayer.SetEditorMode(bEditorMode);
    EnterCriticalSection(&g_CEditorModeSection);
    std::atomic<bool> bDone(false);
    std::thread CListener([&] {
      h.Run(Cmd("push"));
      bDone = true;
    });
    for (int i = 0; i < 200 && !bDone; ++i) std::this_thread::yield();
    EXPECT_FALSE(bDone);
    LeaveCriticalSection(&g_CEditorModeSection);
    CListener.join();
    EXPECT_TRUE(bDone);
    h.Run(Command("selectentity", {"$global", "__global__"}) + Command("setparam", {"dumpfiles", "false"}));
    EXPECT_FALSE(h.m_CPlayer.IsEditorMode());
    bool bFree = false;
    std::thread CProbe([&] {
      bFree = TryEnterCriticalSection(&g_CEditorModeSection) != FALSE;
      if (bFree) LeaveCriticalSection(&g_CEditorModeSection);
    });
    CProbe.join();
    EXPECT_TRUE(bFree);
  }
}

// A field over the reader's limit is refused with its overflow text as an error (type 2,
// whatever type was sent: an argument's refusal must not read as its "OK"), the rest of its
// message is skipped, and the messages after it run: over the link and in a script alike.
// Every reply leaves in one write.
TEST_F(Interpreter, OverlongFieldIsRefusedAndReadingGoesOn) {
  const std::string COverflow =
      "Buffer overflow at GetValue (.\\Data\\Serialization\\MVContextHandlers:90)! val: " + std::string(255, 'x');
  {
    CEditorHarness h;
    EXPECT_EQ((Replies{{3, "OK"}, {2, "FAILED: " + COverflow}, {1, "OK"}}),
              h.Run(Arg(std::string(255, 'y')) + Arg(std::string(300, 'x')) + Cmd("msg")));
    EXPECT_EQ(3, h.m_CReplies.m_iWrites);
    ASSERT_FALSE(m_CUi.Boxes().empty());
    EXPECT_EQ("The message just sent was: '" + std::string(255, 'y') + "'", m_CUi.Boxes().back().text);
    EXPECT_NE(std::string::npos, editortest::ErrorLogText().find("Message refused: " + COverflow + " (message 2 at byte 262)\r\n"));
    // An overlong command runs nothing and is refused the same way.
    EXPECT_EQ((Replies{{2, "FAILED: " + COverflow}, {1, "OK"}}), h.Run(Cmd(std::string(256, 'x')) + Cmd("push")));
    EXPECT_EQ(1u, h.ArgumentCount());
    CZirbelTestAccess::DropArguments(h.m_CPlayer);
  }
  m_CUi.Restart();
  CScratchDir CDir(true);
  {
    std::ofstream out(CDir / "script.txt", std::ios::binary);
    const std::string CNul(1, '\0');
    const std::string CScript = Arg("a") + CNul + Arg(std::string(300, 'x')) + CNul + Cmd("msg") + CNul;
    out.write(CScript.data(), static_cast<std::streamsize>(CScript.size()));
  }
  CEditorHarness h(false);
  ASSERT_EQ(0, h.m_CPlayer.ParseCommandLine(("-i FILE " + (CDir / "script.txt")).c_str()));
  EXPECT_EQ(0u, CZirbel::Listen(&h.m_CPlayer));
  std::vector<std::string> CTexts = m_CUi.BoxTexts();
  ASSERT_EQ(2u, CTexts.size());
  EXPECT_EQ(COverflow, CTexts[0]);
  EXPECT_EQ("The message just sent was: 'a'", CTexts[1]);
  EXPECT_EQ(0u, h.ArgumentCount());
}

// Over the link a modifier failing in a frame (a wobbler without its mesh) is left out of the
// frames, logged once, and reported in the reply to the "df" that drew the frame (or, for a
// frame of the main loop, to the next command that names it); the player goes on.
TEST_F(Interpreter, FrameFailureOverTheLinkIsReportedOnce) {
  const std::string CReport = "Effects\\Mesh-Wobbel 'w' is left out of the frames: Set an input first! (MeshDeformer)";
  for (bool bByDf : {true, false}) {
    SCOPED_TRACE(bByDf ? "a df draws the frame" : "the main loop draws the frame");
    m_CUi.Restart();
    editortest::ErrorLogText().clear();
    CEditorHarness h;
    CZirbelTestAccess::AddPlugin(h.m_CPlayer, MVGetBuiltInPluginFactory(), "<internal>");
    h.LoadTestPlugin();
    ASSERT_EQ((Replies{{2, "OK;Complex 0"}}), h.Do("createmodifier", {"Effects\\Mesh-Wobbel", "w"}));
    // On the timeline around any time the clock may read.
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("ssc", {"1"}));
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("nsi", {"0", "Complex 0", "-100000", "100000"}));
    // The failure is told by the frame it happened in when a command drew it, else by the
    // first command naming it, which lets it run again.
    if (bByDf) {
      EXPECT_EQ((Replies{{1, "FAILED: " + CReport}}), h.Do("df", {"false"}));
    } else {
      CZirbelTestAccess::CurrentTimeLine(h.m_CPlayer)->Update(false);
      EXPECT_EQ((Replies{{1, "FAILED: " + CReport}}), h.Do("selectentity", {"w", "Complex 0"}));
    }
    // Each later frame it fails in or is left out of says so when a "df" drew it; a command
    // that names nothing answers as ever.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ((Replies{{1, "FAILED: " + CReport}}), h.Do("df", {"false"})) << "df " << i;
      EXPECT_EQ((Replies{{1, "OK"}}), h.Do("ssc", {"1"}));
    }
    const std::string CLog = editortest::ErrorLogText();
    EXPECT_EQ(CLog.find(CReport), CLog.rfind(CReport));
    // A line written while a command ran names its message.
    EXPECT_NE(std::string::npos, CLog.find(CReport + (bByDf ? " (message " : "\r\n")));
    EXPECT_TRUE(m_CUi.Boxes().empty());
    // Told already: commands naming it answer as ever; a frame it fails in again (it runs
    // again once named) answers with the failure, every time.
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ((Replies{{1, "OK"}}), h.Do("selectentity", {"w", "Complex 0"}));
      EXPECT_EQ((Replies{{1, "FAILED: " + CReport}}), h.Do("df", {"false"}));
    }
    EXPECT_EQ((Replies{{1, "OK"}}), h.Do("setparam", {"Amplitude", "1.5"}));
    // A deleted entity takes its record with it.
    EXPECT_EQ((Replies{{1, "OK"}}), h.Do("delen", {"w", "Complex 0"}));
    EXPECT_TRUE(CZirbelTestAccess::FrameFaults(h.m_CPlayer).IsEmpty());
  }
}

}  // namespace

namespace {

// A script's message bytes as mvscript writes them: every message followed by a NUL.
std::string ScriptOf(std::initializer_list<std::string> CMessages) {
  std::string CScript;
  for (const std::string& CMessage : CMessages) CScript += CMessage + std::string(1, '\0');
  return CScript;
}

size_t Occurrences(const std::string& CText, const std::string& CPart) {
  size_t uCount = 0;
  for (size_t u = CText.find(CPart); u != std::string::npos; u = CText.find(CPart, u + 1)) ++uCount;
  return uCount;
}

}  // namespace

// A maker's mistakes in a script: each is one error line naming its message and byte, none
// spreads to the commands after it, and a message of no known type is said with a box.
TEST_F(Interpreter, ScriptMistakesAreOneTaggedErrorEachAndSpreadNoFurther) {
  CScratchDir CDir(true);
  const std::string CScript = ScriptOf({
      Command("createmodifier", {"Test Modifier", "a"}),        // messages 1-3: "Complex 0"
      Command("renamecplx", {"a", "stage"}),                    // 4-6
      Command("createmodifier", {"Test Modifier", "b"}),        // 7-9: "Complex 0" again
      Command("conmods", {"a", "stage", "7", "b", "Complex 0", "0"}),  // 10-16: no output 7
      Command("createmodifier", {"Overlai", "c"}),              // 17-19: no such type
      Command("setparam", {"Speed", "9"}),                      // 20-22: nothing selected
      editortest::Encode(9, "odd"),                             // 23: no such message type
      Command("createmodifier", {"Test Modifier", "d"}),        // 24-26
      Command("selectentity", {"b", "stage"}),                  // 27-29
      Command("setparam", {"Speed", "4"}),                      // 30-32
  });
  {
    std::ofstream out(CDir / "script.txt", std::ios::binary);
    out.write(CScript.data(), static_cast<std::streamsize>(CScript.size()));
  }
  CEditorHarness h(false);
  h.LoadTestPlugin();
  ASSERT_EQ(0, h.m_CPlayer.ParseCommandLine(("-i FILE " + (CDir / "script.txt")).c_str()));
  const unsigned int uBefore = Morvek::IO::MVTaggedErrorLines();
  EXPECT_EQ(0u, CZirbel::Listen(&h.m_CPlayer));
  const std::string CLog = editortest::ErrorLogText();
  EXPECT_EQ(4u, Morvek::IO::MVTaggedErrorLines() - uBefore) << CLog;
  // Where each one was: the message's number and the byte it starts at.
  const size_t uMessage16 = CScript.find(editortest::Cmd("conmods"));
  EXPECT_EQ(1u, Occurrences(CLog, "Output slot 7 does not exist!")) << CLog;
  EXPECT_NE(std::string::npos,
            CLog.find("Output slot 7 does not exist! (message 16 at byte " + std::to_string(uMessage16) + ")\r\n"));
  // The type is named in the log; the text the editor knows names the entity.
  EXPECT_NE(std::string::npos,
            CLog.find("Error finding factory for modifier 'c': there is no modifier type 'Overlai' (message 19 "));
  EXPECT_NE(std::string::npos, CLog.find("FAILED. Cannot set parameter: nothing is selected: 'c' does not exist: "
                                         "follows from message 19, where its creation failed (message 22 "));
  EXPECT_NE(std::string::npos, CLog.find("Unknown message type '9' msg: odd (message 23 "));
  ASSERT_EQ(1u, m_CUi.Boxes().size());
  EXPECT_EQ(0u, m_CUi.Boxes()[0].text.find("Unknown message type '9' msg: odd (message 23 at byte "));
  // The refused connection still moved "b" where the script looks for it, so "Complex 0" was
  // free for "d"; the failed create left nothing selected for the "setparam" after it.
  Morvek::DemoSys::CMVComplex* pStage = h.Complex("stage");
  ASSERT_NE(nullptr, pStage);
  ASSERT_NE(nullptr, pStage->GetVertexByName("b"));
  EXPECT_STREQ("4.", pStage->GetVertexByName("b")->m_Data->GetAnimatable()->GetParamByName("Speed")->m_pValue->ToString());
  EXPECT_STRNE("9.", pStage->GetVertexByName("a")->m_Data->GetAnimatable()->GetParamByName("Speed")->m_pValue->ToString());
  ASSERT_NE(nullptr, h.Complex("Complex 0"));
  EXPECT_NE(nullptr, h.Complex("Complex 0")->GetVertexByName("d"));
  EXPECT_EQ(2u, h.ArgumentCount());  // the "setparam" without a selection leaves its two
}

// Over the link a refused connection changes nothing: the editor keeps the graph it knows.
TEST_F(Interpreter, RefusedConnectionOverTheLinkLeavesBothComplexes) {
  CEditorHarness h;
  h.LoadTestPlugin();
  ASSERT_EQ((Replies{{2, "OK;Complex 0"}}), h.Do("createmodifier", {"Test Modifier", "a"}));
  ASSERT_EQ((Replies{{2, "OK;Complex 1"}}), h.Do("createmodifier", {"Test Modifier", "b"}));
  EXPECT_EQ((Replies{{2, "Output slot 7 does not exist!"}}),
            h.Do("conmods", {"a", "Complex 0", "7", "b", "Complex 1", "0"}));
  ASSERT_NE(nullptr, h.Complex("Complex 1"));
  EXPECT_NE(nullptr, h.Complex("Complex 1")->GetVertexByName("b"));
  EXPECT_EQ(nullptr, h.Complex("Complex 0")->GetVertexByName("b"));
}

// Error lines the log could not take (another player in the folder holds Error.log) are
// still counted, and the count says where they are not.
Morvek::Common::CMVSmartPtr<Morvek::IO::IMVOStream<char>> HeldErrorLog() {
  SetLastError(ERROR_SHARING_VIOLATION);
  throw Morvek::Data::Exceptions::CMVException("held");
}
TEST_F(Interpreter, ErrorsTheLogCouldNotTakeAreCounted) {
  CEditorHarness h(false);
  Morvek::IO::CMVLog::GetInstance().SetErrorFactory(&HeldErrorLog, true);
  const unsigned int uBefore = Morvek::IO::MVTaggedErrorLines(), uDroppedBefore = Morvek::IO::MVDroppedErrorLines();
  testing::internal::CaptureStderr();
  h.Run(Command("selectentity", {"x", "nowhere"}) + Command("selectentity", {"y", "nowhere"}));
  h.m_CPlayer.SayErrorCount();
  const std::string CSaid = testing::internal::GetCapturedStderr();
  Morvek::IO::CMVLog::GetInstance().SetErrorFactory(&editortest::ErrorSinkFactory, true);
  EXPECT_EQ(2u, Morvek::IO::MVTaggedErrorLines() - uBefore);
  EXPECT_EQ(2u, Morvek::IO::MVDroppedErrorLines() - uDroppedBefore);
  EXPECT_NE(std::string::npos, CSaid.find("\n2 errors while loading; Error.log could not be opened, so they are not in it\n"))
      << CSaid;
}

// With the map mvscript writes beside a script, every error line of a message and the run's
// count name the source line; without it, or with a map that is not the script's, the lines
// are as before and nothing else changes.
TEST_F(Interpreter, TheScriptsMapNamesTheSourceLineOfEachError) {
  CScratchDir CDir;
  // Source lines 2 and 4 fail; line 3 runs.
  const struct {
    int iLine;
    std::vector<std::string> CWords;
  } kLines[] = {{2, {"selectentity", "x", "nowhere"}}, {3, {"push"}}, {4, {"selectentity", "y", "nowhere"}}};
  std::string CScript;
  std::vector<size_t> CStarts;
  for (const auto& CLine : kLines) {
    CStarts.push_back(CScript.size());
    for (size_t k = CLine.CWords.size(); k-- > 1;) CScript += Arg(CLine.CWords[k]) + std::string(1, '\0');
    CScript += Cmd(CLine.CWords[0]) + std::string(1, '\0');
  }
  // The map as mvscript writes it, with its lines starting at the given bytes.
  auto Map = [&](const std::vector<size_t>& CBytes) {
    std::string CMap = "source: hello.src\n";
    size_t uMessages = 0;
    for (size_t i = 0; i < CBytes.size(); ++i) {
      CMap += "line " + std::to_string(kLines[i].iLine) + ": messages " + std::to_string(uMessages + 1) + "-" +
              std::to_string(uMessages + kLines[i].CWords.size()) + " from byte " + std::to_string(CBytes[i]) + "\n";
      uMessages += kLines[i].CWords.size();
    }
    return CMap;
  };
  const std::string CMap = Map(CStarts);
  struct Case {
    const char* pszMap;
    std::string CText;  // none: no map file
    bool bNamed;
  };
  const Case kCases[] = {
      {"mvscript's", CMap, true},
      {"none", "", false},
      {"a foreign file", "hello\n", false},
      {"another script's", Map({0, 10, CStarts[2]}), false},
      {"a cut one", CMap.substr(0, CMap.size() - 1), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszMap);
    std::remove((CDir / "script.txt.map").c_str());
    std::ofstream(CDir / "script.txt", std::ios::binary) << CScript;
    if (!c.CText.empty()) std::ofstream(CDir / "script.txt.map", std::ios::binary) << c.CText;
    CEditorHarness h(false);
    ASSERT_EQ(0, h.m_CPlayer.ParseCommandLine(("-i FILE " + (CDir / "script.txt")).c_str()));
    CZirbelTestAccess::SetRunning(h.m_CPlayer, true);
    CZirbel::Listen(&h.m_CPlayer);
    const std::string CLog = editortest::ErrorLogText();
    const size_t uFirst = CLog.find("'nowhere'");
    ASSERT_NE(std::string::npos, uFirst) << CLog;
    const size_t uStart = CLog.rfind('\n', uFirst) == std::string::npos ? 0 : CLog.rfind('\n', uFirst) + 1;
    EXPECT_EQ(c.bNamed, CLog.compare(uStart, 13, "hello.src:2: ") == 0) << CLog;
    EXPECT_EQ(c.bNamed, CLog.find("\nhello.src:4: ") != std::string::npos) << CLog;
    EXPECT_EQ(std::string::npos, CLog.find("hello.src:3: ")) << CLog;
    testing::internal::CaptureStderr();
    h.m_CPlayer.SayErrorCount();
    const std::string CCount = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.bNamed, CCount.find(" while loading (hello.src: lines 2, 4), see Error.log\n") != std::string::npos)
        << CCount;
    EXPECT_NE(std::string::npos, CCount.find("see Error.log")) << CCount;
  }
}

// A mistake counts once, however many commands it makes fail after it: a type's typo fails
// its create, and every later command naming the entity says on its error line which source
// line it follows from, without adding to the count or to the list of lines.
TEST_F(Interpreter, AMistakeCountsOnceAndItsFollowOnsNameItsLine) {
  struct Line {
    int iLine;
    std::vector<std::string> CWords;  // the command, then its arguments in order
  };
  struct Case {
    const char* pszWhat;
    std::vector<Line> CLines;
    const char* pszCount;  // what standard error says, "" for nothing
    size_t uFollowOns;     // error lines saying "follows from line 2"
  };
  const std::vector<std::string> kTypo = {"createmodifier", "Tset Modifier", "glow"};
  const Case kCases[] = {
      {"a typo and three commands naming its entity",
       {{2, kTypo},
        {3, {"selectentity", "glow", "Complex 0"}},
        {4, {"setparam", "Speed", "2"}},
        {6, {"renamecplx", "glow", "stage"}}},
       "1 error while loading (hello.src: line 2), see Error.log\n", 3},
      {"a typo's follow-on between two mistakes of their own",
       {{2, kTypo}, {3, {"setparam", "Speed", "2"}}, {4, {"selectentity", "x", "nowhere"}}},
       "2 errors while loading (hello.src: lines 2, 4), see Error.log\n", 1},
      {"the entity made after all: nothing follows",
       {{2, kTypo}, {3, {"createmodifier", "Test Modifier", "glow"}}, {4, {"setparam", "Speed", "2"}}},
       "1 error while loading (hello.src: line 2), see Error.log\n", 0},
      {"no mistake", {{2, {"createmodifier", "Test Modifier", "glow"}}, {3, {"setparam", "Speed", "2"}}}, "", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszWhat);
    // The script and the map mvscript would write beside it.
    std::string CScript, CMap = "source: hello.src\n";
    size_t uMessages = 0;
    for (const Line& L : c.CLines) {
      CMap += "line " + std::to_string(L.iLine) + ": messages " + std::to_string(uMessages + 1) + "-" +
              std::to_string(uMessages + L.CWords.size()) + " from byte " + std::to_string(CScript.size()) + "\n";
      uMessages += L.CWords.size();
      for (size_t k = L.CWords.size(); k-- > 1;) CScript += Arg(L.CWords[k]) + std::string(1, '\0');
      CScript += Cmd(L.CWords[0]) + std::string(1, '\0');
    }
    CScratchDir CDir;
    std::ofstream(CDir / "script.txt", std::ios::binary) << CScript;
    std::ofstream(CDir / "script.txt.map", std::ios::binary) << CMap;
    CEditorHarness h(false);
    h.LoadTestPlugin();
    editortest::ErrorLogText().clear();
    ASSERT_EQ(0, h.m_CPlayer.ParseCommandLine(("-i FILE " + (CDir / "script.txt")).c_str()));
    CZirbelTestAccess::SetRunning(h.m_CPlayer, true);
    CZirbel::Listen(&h.m_CPlayer);
    testing::internal::CaptureStderr();
    h.m_CPlayer.SayErrorCount();
    EXPECT_EQ(c.pszCount, testing::internal::GetCapturedStderr());
    const std::string CLog = editortest::ErrorLogText();
    EXPECT_EQ(c.uFollowOns, Occurrences(CLog, "'glow' does not exist: follows from line 2, where its creation failed"))
        << CLog;
    EXPECT_EQ(0u, Occurrences(CLog, "follows from message")) << CLog;
  }
}

// The run's last word on standard error: how many error lines the commands wrote, and where.
TEST_F(Interpreter, ARunThatWroteErrorsSaysHowManyOnStandardError) {
  CEditorHarness h(false);
  h.Run(Command("selectentity", {"x", "nowhere"}));
  testing::internal::CaptureStderr();
  h.m_CPlayer.SayErrorCount();
  // Only this player's lines: those of players before it in the process are theirs.
  EXPECT_EQ("1 error while loading, see Error.log\n", testing::internal::GetCapturedStderr());
  h.Run(Command("selectentity", {"y", "nowhere"}));
  testing::internal::CaptureStderr();
  h.m_CPlayer.SayErrorCount();
  EXPECT_EQ("2 errors while loading, see Error.log\n", testing::internal::GetCapturedStderr());
}
