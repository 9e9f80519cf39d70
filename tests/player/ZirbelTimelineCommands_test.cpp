// Timeline, keyframe and player-control commands through the interpreter, with the test plug-in.
#include <gtest/gtest.h>

#include "demosys/MVKeyFrameable.h"
#include "demosys/MVTimeLine.h"
#include "tests/player/editor_harness.h"
#include "tests/support/ZirbelTestAccess.h"

using editortest::CEditorHarness;
using editortest::Reply;
using Morvek::DemoSys::CMVTimeLine;

namespace {

using editortest::Replies;

class EditorTimeline : public ::testing::Test {
 protected:
  void SetUp() override { h.LoadTestPlugin(); }
  CMVTimeLine* TimeLine() { return CZirbelTestAccess::CurrentTimeLine(h.m_CPlayer); }
  // A controller "k" driving the Speed of a modifier "m", both in "Complex 1".
  void MakeDrivenModifier() {
    ASSERT_EQ((Replies{{2, "OK;Complex 0"}}), h.Do("createcontroller", {"Test Controller", "k"}));
    ASSERT_EQ((Replies{{2, "OK;Complex 1"}}), h.Do("createmodifier", {"Test Modifier", "m"}));
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("attachcontroller", {"k", "Complex 0", "m", "Speed", "Complex 1"}));
  }
  Morvek::DemoSys::CMVKeyFrameable* Keys() {
    Morvek::Data::CMVString CError;
    return h.m_CPlayer.GetKeyFrameable("Complex 1", "k", CError);
  }
  CEditorHarness h;
};

TEST_F(EditorTimeline, EntriesAreAddedMovedAndErased) {
  h.Do("createmodifier", {"Test Modifier", "m"});
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("ssc", {"2"}));
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("nsi", {"0", "Complex 0", "1000", "5000"}));
  CMVTimeLine::Slot::_sEntry* pEntry = TimeLine()->GetSlot(0)->GetEntry(0);
  EXPECT_EQ(1000, pEntry->m_CInterval.GetStart());
  EXPECT_EQ(5000, pEntry->m_CInterval.GetEnd());
  EXPECT_EQ(h.Complex("Complex 0"), pEntry->m_pComplex);

  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("usi", {"0", "0", "0", "x", "2000", "3000"}));
  EXPECT_EQ(2000, TimeLine()->GetSlot(0)->GetEntry(0)->m_CInterval.GetStart());
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("usi", {"0", "0", "1", "x", "0", "500"}));
  EXPECT_EQ(0u, TimeLine()->GetSlot(0)->GetEntryCount());
  ASSERT_EQ(1u, TimeLine()->GetSlot(1)->GetEntryCount());
  EXPECT_EQ(500, TimeLine()->GetSlot(1)->GetEntry(0)->m_CInterval.GetEnd());
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("esi", {"1", "0"}));
  EXPECT_EQ(0u, TimeLine()->GetSlot(1)->GetEntryCount());
}

TEST_F(EditorTimeline, RefusedTimelineRequests) {
  h.Do("createmodifier", {"Test Modifier", "m"});
  const struct {
    const char* pszCommand;
    std::vector<std::string> CArgs;
    Reply CReply;
  } kCases[] = {
      {"nsi", {"0", "Nowhere", "0", "10"}, {2, "FAILED: Couldn't find complex 'Nowhere'"}},
      {"nsi", {"5", "Complex 0", "0", "10"}, {1, "FAILED: Index out of bounds"}},
      {"nsi", {"0", "Complex 0", "-2147483648", "2147483647"},
       {1, "FAILED: Interval from -2147483648 to 2147483647 is too long!"}},
      {"usi", {"0", "0", "0", "x", "-1", "2147483647"}, {1, "FAILED: Interval from -1 to 2147483647 is too long!"}},
      {"esi", {"0", "0"}, {1, "FAILED: Index out of bounds"}},
      {"setdemolength", {"0"}, {1, "FAILED: Interval's length has been set negative!"}},
      {"st", {}, {1, "FAILED: FATAL: A stack underflow occurred!"}},
      {"ssc", {"-1"}, {2, "Error setting slot count: -1 is not a valid count (0 to 65536)."}},
      {"ssc", {}, {2, "Error setting slot count: not enough params."}},
      {"usi", {"0"}, {2, "Error updating sequencer-item info: not enough arguments!"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszCommand);
    std::string CBytes;
    for (size_t i = c.CArgs.size(); i-- > 0;) CBytes += editortest::Arg(c.CArgs[i]);
    EXPECT_EQ(c.CReply, h.Run(CBytes + editortest::Cmd(c.pszCommand)).back());
    CZirbelTestAccess::DropArguments(h.m_CPlayer);
  }
  EXPECT_EQ(10000, TimeLine()->GetInterval().GetLength());
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("setdemolength", {"70000"}));
  EXPECT_EQ(70000, TimeLine()->GetInterval().GetEnd());
}

TEST_F(EditorTimeline, KeyFramesAreAddedListedUpdatedAndDeletedByIndex) {
  MakeDrivenModifier();
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("ackf", {"k", "Complex 1", "2000", "3"}));
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("ackf", {"k", "Complex 1", "0", "1"}));
  EXPECT_EQ((Replies{{1, "0;1.;2000;3.;"}}), h.Do("gckf", {"k", "Complex 1"}));

  EXPECT_EQ((Replies{{2, "Index out of bounds"}}), h.Do("uckf", {"k", "Complex 1", "2", "500", "9"}));
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("uckf", {"k", "Complex 1", "1", "500", "2"}));
  EXPECT_EQ((Replies{{1, "0;1.;500;2.;"}}), h.Do("gckf", {"k", "Complex 1"}));

  // Keys of one time: the one at the index goes, with its value.
  h.Do("ackf", {"k", "Complex 1", "500", "7"});
  EXPECT_EQ((Replies{{1, "0;1.;500;7.;500;2.;"}}), h.Do("gckf", {"k", "Complex 1"}));
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("dckf", {"k", "Complex 1", "2"}));
  EXPECT_EQ((Replies{{1, "0;1.;500;7.;"}}), h.Do("gckf", {"k", "Complex 1"}));
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("uckf", {"k", "Complex 1", "1", "500", "8"}));
  EXPECT_EQ((Replies{{1, "0;1.;500;8.;"}}), h.Do("gckf", {"k", "Complex 1"}));
  EXPECT_EQ((Replies{{2, "Index out of bounds"}}), h.Do("dckf", {"k", "Complex 1", "-1"}));
}

TEST_F(EditorTimeline, KeyFrameListsAreFoundOrRefusedWithTheirTexts) {
  MakeDrivenModifier();
  const struct {
    std::vector<std::string> CArgs;
    const char* pszError;
  } kCases[] = {
      {{"k", "Nowhere"}, "FAILED. Couldn't find complex 'Nowhere'"},
      {{"q", "Complex 1"}, "FAILED. Couldnt find entity 'q' in complex 'Complex 1'"},
      {{"m", "Complex 1"}, "FAILED. entity 'm' is not a controller!"},
      {{"k"}, "Error getting controller key frames: not enough arguments!"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszError);
    std::string CBytes;
    for (size_t i = c.CArgs.size(); i-- > 0;) CBytes += editortest::Arg(c.CArgs[i]);
    EXPECT_EQ((Reply{2, c.pszError}), h.Run(CBytes + editortest::Cmd("gckf")).back());
    CZirbelTestAccess::DropArguments(h.m_CPlayer);
  }
  // A controller that drives nothing cannot make keys.
  ASSERT_EQ((Replies{{2, "OK;Complex 0"}}), h.Do("createcontroller", {"Test Controller", "free"}));
  EXPECT_EQ((Replies{{2, "Couldn't create keyframe!"}}), h.Do("ackf", {"free", "Complex 0", "0", "1"}));
}

// A number argument with no leading number is refused before the command takes anything:
// "FAILED" with the text, the command named in the error log, the stack and the timeline and
// keys as they were. One with a leading number is read as it ("12abc" is 12).
TEST_F(EditorTimeline, NumberArgumentsWithoutALeadingNumberAreRefused) {
  MakeDrivenModifier();
  h.Do("ackf", {"k", "Complex 1", "0", "1"});
  h.Do("ssc", {"1"});
  const struct {
    const char* pszCommand;
    std::vector<std::string> CArgs;
    const char* pszRefused;
  } kCases[] = {
      {"ackf", {"k", "Complex 1", "x", "5"}, "x"},
      {"uckf", {"k", "Complex 1", "abc", "0", "1"}, "abc"},
      {"uckf", {"k", "Complex 1", "0", "", "1"}, ""},
      {"st", {"abc"}, "abc"},
      {"nsi", {"0", "Complex 1", "start", "10"}, "start"},
      {"usi", {"0", "0", "0", "x", "0", "-"}, "-"},
      {"esi", {"zero", "0"}, "zero"},
      {"gcv", {"k", "Complex 1", "0", "end", "10"}, "end"},
      // Read as 0, these would delete the first key, empty the timeline or connect slot 0.
      {"dckf", {"k", "Complex 1", "first"}, "first"},
      {"ssc", {"many"}, "many"},
      {"setdemolength", {"long"}, "long"},
      {"conmods", {"k", "Complex 1", "out", "o", "Complex 1", "0"}, "out"},
      {"osi", {"o", "next"}, "next"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszCommand);
    editortest::ErrorLogText().clear();
    std::string CBytes;
    for (size_t i = c.CArgs.size(); i-- > 0;) CBytes += editortest::Arg(c.CArgs[i]);
    const std::string CText = std::string("Conversion fault converting '") + c.pszRefused + "' to a number!";
    EXPECT_EQ((Reply{1, "FAILED: " + CText}), h.Run(CBytes + editortest::Cmd(c.pszCommand)).back());
    EXPECT_NE(std::string::npos,
              editortest::ErrorLogText().find(std::string(c.pszCommand) + " failed: '" + CText + "' (message "));
    EXPECT_EQ(c.CArgs.size(), h.ArgumentCount());
    EXPECT_EQ(c.CArgs.front(), CZirbelTestAccess::TopArgument(h.m_CPlayer));
    CZirbelTestAccess::DropArguments(h.m_CPlayer);
  }
  EXPECT_EQ((Replies{{1, "0;1.;"}}), h.Do("gckf", {"k", "Complex 1"}));
  EXPECT_EQ(0u, TimeLine()->GetSlot(0)->GetEntryCount());
  EXPECT_EQ(1u, TimeLine()->GetSlotCount());

  editortest::ErrorLogText().clear();
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("ackf", {"k", "Complex 1", "12abc", "5"}));
  EXPECT_EQ((Replies{{1, "0;1.;12;5.;"}}), h.Do("gckf", {"k", "Complex 1"}));
  EXPECT_NE(std::string::npos, editortest::ErrorLogText().find("ackf: argument 3 '12abc' is read as 12 ('abc' is dropped)"));
}

// The replies keep their texts; the error line after them says what they leave out: the slot
// and the slots there are, why a controller makes no keys.
TEST_F(EditorTimeline, ErrorLinesSayWhatTheRepliesLeaveOut) {
  MakeDrivenModifier();
  h.Do("ssc", {"2"});
  ASSERT_EQ((Replies{{2, "OK;Complex 0"}}), h.Do("createcontroller", {"Test Controller", "k"}));
  ASSERT_EQ((Replies{{2, "OK;Complex 2"}}), h.Do("createcontroller", {"Test Controller", "c"}));
  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("attachcontroller", {"c", "Complex 2", "m", "Count", "Complex 1"}));
  const struct {
    const char* pszCommand;
    std::vector<std::string> CArgs;
    Reply CReply;
    const char* pszLine;
  } kCases[] = {
      {"nsi", {"5", "Complex 1", "0", "10"}, {1, "FAILED: Index out of bounds"},
       "nsi failed: 'Index out of bounds': slot 5, the timeline has 2 slots (ssc sets them) (message "},
      {"ackf", {"k", "Complex 0", "0", "1"}, {2, "Couldn't create keyframe!"},
       "Couldn't create keyframe!: 'k' of 'Complex 0' drives no parameter; the 'k' of 'Complex 1' does: "
       "'Complex 0' is not that controller's complex (message "},
      {"ackf", {"c", "Complex 1", "0", "1"}, {2, "Couldn't create keyframe!"},
       "Couldn't create keyframe!: 'c' drives 'Count' (class Morvek::Data::CMVObject<int,int>), a parameter that "
       "takes no keys (message "},
      {"uckf", {"k", "Complex 1", "0", "0", "1"}, {2, "Index out of bounds"}, "Index out of bounds (message "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszLine);
    editortest::ErrorLogText().clear();
    std::string CBytes;
    for (size_t i = c.CArgs.size(); i-- > 0;) CBytes += editortest::Arg(c.CArgs[i]);
    EXPECT_EQ(c.CReply, h.Run(CBytes + editortest::Cmd(c.pszCommand)).back());
    EXPECT_NE(std::string::npos, editortest::ErrorLogText().find(c.pszLine)) << editortest::ErrorLogText();
    CZirbelTestAccess::DropArguments(h.m_CPlayer);
  }
  ASSERT_EQ((Replies{{2, "OK;Complex 2"}}), h.Do("createcontroller", {"Test Controller", "free"}));
  editortest::ErrorLogText().clear();
  EXPECT_EQ((Replies{{2, "Couldn't create keyframe!"}}), h.Do("ackf", {"free", "Complex 2", "0", "1"}));
  EXPECT_NE(std::string::npos,
            editortest::ErrorLogText().find("Couldn't create keyframe!: 'free' of 'Complex 2' drives no parameter "
                                            "(attachcontroller attaches it to one) (message "));
}

TEST_F(EditorTimeline, ControllerValuesAreSampledFromToByStep) {
  MakeDrivenModifier();
  h.Do("ackf", {"k", "Complex 1", "0", "1"});
  h.Do("ackf", {"k", "Complex 1", "1000", "3"});
  const struct {
    const char* pszFrom;
    const char* pszTo;
    const char* pszStep;
    Reply CReply;
  } kCases[] = {
      {"0", "1000", "250", {1, "1.;1.5;2.;2.5;"}},
      {"500", "500", "250", {1, ""}},
      {"0", "1000", "0", {2, "Error getting controller values: a step of 0 gives no more than 100000 values from 0 to 1000!"}},
      {"0", "2000000", "1", {2, "Error getting controller values: a step of 1 gives no more than 100000 values from 0 to 2000000!"}},
      // Times past 2^31 read as negative ones, before the first key.
      {"4294967290", "4294967295", "4", {1, "1.;1.;"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.pszFrom) + ".." + c.pszTo + " by " + c.pszStep);
    EXPECT_EQ((Replies{c.CReply}), h.Do("gcv", {"m", "Complex 1", c.pszFrom, c.pszTo, c.pszStep}));
  }
  EXPECT_EQ((Replies{{1, ""}}), h.Do("gcv", {"ghost", "Complex 1", "0", "1000", "250"}));
}

TEST_F(EditorTimeline, ResetKeepsOnlyTheGlobalComplex) {
  MakeDrivenModifier();
  h.Do("ssc", {"1"});
  h.Do("nsi", {"0", "Complex 1", "0", "1000"});
  h.m_CGlobal.m_CCurrentTimeLine.SetValue(3);
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("reset"));
  ASSERT_EQ(1u, h.m_CPlayer.GetComplexCount());
  EXPECT_EQ(&h.m_CGlobalComplex, h.m_CPlayer.GetComplex(0));
  EXPECT_EQ(0, h.m_CGlobal.m_CCurrentTimeLine.GetValue());
  EXPECT_EQ(CZirbelTestAccess::TimeLineAt(h.m_CPlayer, 0), TimeLine());
  EXPECT_EQ(0u, TimeLine()->GetSlot(0)->GetEntryCount());
  EXPECT_TRUE(TimeLine()->IsPaused());
  EXPECT_EQ(nullptr, CZirbelTestAccess::SelectedEntity(h.m_CPlayer));
  EXPECT_EQ(nullptr, CZirbelTestAccess::SelectedAnimatable(h.m_CPlayer));

  // Without "$global" there is no "curtl" to reset, and nothing fails.
  h.Do("delen", {"$global", "__global__"});
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("reset"));
}

TEST_F(EditorTimeline, PushAndMsgServeConnectionTests) {
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("PUSH"));
  EXPECT_EQ("PUSH", CZirbelTestAccess::TopArgument(h.m_CPlayer));
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("msg"));
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("msg"));
  EXPECT_EQ(0u, h.ArgumentCount());
}

}  // namespace
