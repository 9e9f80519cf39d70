// The player as the directory its entities see: its complexes as the commands change them,
// and its editor mode as "dumpfiles" switches it.
#include <gtest/gtest.h>

#include "demosys/MVEntityDirectory.h"
#include "tests/player/editor_harness.h"

namespace {

using editortest::CEditorHarness;

TEST(ZirbelEntityDirectory, ShowsThePlayersComplexesAndEditorMode) {
  CEditorHarness h;
  const Morvek::DemoSys::IEntityDirectory& rDirectory = h.m_CPlayer;
  ASSERT_EQ(1u, rDirectory.GetComplexCount());
  EXPECT_EQ(nullptr, rDirectory.GetComplex(1));
  EXPECT_EQ(&h.m_CGlobal, rDirectory.GetEntityAt(0));
  EXPECT_FALSE(rDirectory.IsEditorMode());
  h.Do("selectentity", {"$global", "__global__"});
  h.Do("setparam", {"dumpfiles", "true"});
  EXPECT_TRUE(rDirectory.IsEditorMode());
  h.Do("setparam", {"dumpfiles", "false"});
  EXPECT_FALSE(rDirectory.IsEditorMode());
}

}  // namespace
