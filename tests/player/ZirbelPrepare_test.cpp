// The replay that makes the entities anew after the prepare steps: the commands whose work
// lies outside the entities (a box, a scene written to a file) are passed over with their
// arguments, a text message shows no box, and the entity commands act as in a first run.
#include <gtest/gtest.h>

#include <string>

#include "platform/testing/UiTesting.h"
#include "tests/player/editor_harness.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ZirbelTestAccess.h"

namespace {

using editortest::Replies;

TEST(ZirbelReplay, PassesOverWhatLiesOutsideTheEntities) {
  CScratchDir CDir(true);
  editortest::CEditorHarness h;
  h.LoadTestPlugin();
  const size_t uBoxes = platform::testing::MessageBoxes().size();
  CZirbelTestAccess::SetReplaying(h.m_CPlayer, true);
  struct Case {
    const char* pszWhat;
    std::string CBytes;
    editortest::Reply CLast;  // the reply to the last message
  };
  const Case kCases[] = {
      {"msg", editortest::Arg("hello") + editortest::Cmd("msg"), {1, "OK"}},
      {"a text message", editortest::Encode(2, "hello"), {2, "OK"}},
      // Three arguments of its four: run, it would answer that it lacks one and keep them.
      {"expsc", editortest::Arg("out.vtr") + editortest::Arg("Work") + editortest::Arg("S") +
                    editortest::Cmd("expsc"),
       {1, "OK"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszWhat);
    const Replies CReplies = h.Run(c.CBytes);
    ASSERT_FALSE(CReplies.empty());
    EXPECT_EQ(c.CLast, CReplies.back());
    EXPECT_EQ(uBoxes, platform::testing::MessageBoxes().size());
    EXPECT_EQ(0u, h.ArgumentCount());
  }
  // An entity is made as in the first run.
  EXPECT_EQ((Replies{{2, "OK;Complex 0"}}), h.Do("createmodifier", {"Test Modifier", "m"}));
  // Outside the replay the box is shown.
  CZirbelTestAccess::SetReplaying(h.m_CPlayer, false);
  h.Run(editortest::Arg("hello") + editortest::Cmd("msg"));
  EXPECT_EQ(uBoxes + 1, platform::testing::MessageBoxes().size());
}

}  // namespace
