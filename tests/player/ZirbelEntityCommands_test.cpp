// Entity, connection and parameter commands through the interpreter, with the test plug-in;
// on a small engine, the paused preview of "df" and the release order of a graph whose
// controller drives an effect's parameter.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "demosys/MVController.h"
#include "demosys/MVModifier.h"
#include "demosys/MVParam.h"
#include "framework/Data/MVParamContainer.h"
#include "framework/common/MVException.h"
#include "demosys/MVTimeLine.h"
#include "demosys/MVEntitityFactory.h"
#include "demosys/MVPluginFactory.h"
#include "engine/core/mvcore.h"
#include "framework/io/MVStreamDispatcher.h"
#include "platform/testing/D3D9Testing.h"
#include "platform/testing/Testing.h"
#include "platform/testing/UiTesting.h"
#include "resources/Resources.h"
#include "tests/player/PlayerTesting.h"
#include "tests/player/editor_harness.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestEntities.h"
#include "tests/support/ZirbelTestAccess.h"

using editortest::CEditorHarness;
using editortest::Reply;
using Morvek::Data::CMVString;
using Morvek::DemoSys::CMVComplex;
using Morvek::DemoSys::IModifier;

namespace {

using editortest::Replies;

class EditorEntities : public ::testing::Test {
 protected:
  void SetUp() override { h.LoadTestPlugin(); }
  void Create(const char* pszName, const char* pszComplex) {
    EXPECT_EQ((Replies{{2, std::string("OK;") + pszComplex}}), h.Do("createmodifier", {"Test Modifier", pszName}));
  }
  IModifier* Modifier(const char* pszComplex, const char* pszName) {
    CMVComplex* pComplex = h.Complex(pszComplex);
    CMVComplex::CVertex* pVertex = pComplex ? pComplex->GetVertexByName(pszName) : nullptr;
    return pVertex ? static_cast<IModifier*>(pVertex->m_Data) : nullptr;
  }
  CEditorHarness h;
};

TEST_F(EditorEntities, CreatedEntitiesGetTheFirstFreeComplexName) {
  Create("a", "Complex 0");
  Create("b", "Complex 1");
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("renamecplx", {"a", "Scene"}));
  Create("c", "Complex 0");
  EXPECT_EQ((Replies{{2, "OK;Complex 2"}}), h.Do("CreateController", {"Test Controller", "k"}));
  // Names are found as they are now, in any letter case: the renamed one under its new name.
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("selectentity", {"a", "sCENE"}));
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("selectentity", {"c", "Complex 0"}));
  EXPECT_EQ((Replies{{2, "Error selecting entity: could not find complex 'Complex 3'"}}),
            h.Do("selectentity", {"a", "Complex 3"}));
  // A number a rename frees is the next one given.
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("renamecplx", {"b", "Other"}));
  Create("d", "Complex 1");
  Create("e", "Complex 3");
}

// The bundled demo's way: each entity renamed at once out of "Complex 0", found by its new
// name, and "Complex 0" given again. The name index follows each rename (and the complexes an
// attachment empties) without being made again from the whole list; after "reset" the first
// new entity gets "Complex 0" again.
TEST_F(EditorEntities, RenamesKeepTheNameIndexInStep) {
  Create("first", "Complex 0");
  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("renamecplx", {"first", "part 0"}));
  const unsigned int uBuilds = CZirbelTestAccess::ComplexIndexBuilds(h.m_CPlayer);
  for (int i = 1; i < 50; ++i) {
    const std::string CName = "e" + std::to_string(i), CPart = "part " + std::to_string(i);
    Create(CName.c_str(), "Complex 0");
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("renamecplx", {CName, CPart}));
    ASSERT_EQ((Replies{{2, "OK;Complex 0"}}), h.Do("createcontroller", {"Test Controller", "k" + CName}));
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("attachcontroller", {"k" + CName, "Complex 0", CName, "Speed", CPart}));
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("selectentity", {CName, CPart}));
  }
  EXPECT_EQ(uBuilds, CZirbelTestAccess::ComplexIndexBuilds(h.m_CPlayer));
  EXPECT_NE(nullptr, h.Complex("PART 7")->GetVertexByName("ke7"));
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("reset", {}));
  Create("again", "Complex 0");
  Create("more", "Complex 1");
}

// A complex whose last entity is deleted goes, and its number is free again, unless a timeline
// entry runs it: then it stays, empty, as "__unused__". Deleting and creating for long keeps
// the list as long as it was.
TEST_F(EditorEntities, DeletingTheLastEntityOfAComplexRemovesItUnlessATimelineRunsIt) {
  Create("a", "Complex 0");
  Create("b", "Complex 1");
  const unsigned int uComplexes = h.m_CPlayer.GetComplexCount();
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ((Replies{{1, "OK"}}), h.Do("delen", {"b", "Complex 1"}));
    Create("b", "Complex 1");
  }
  EXPECT_EQ(uComplexes, h.m_CPlayer.GetComplexCount());
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("delen", {"a", "Complex 0"}));
  EXPECT_EQ(uComplexes - 1, h.m_CPlayer.GetComplexCount());
  Create("c", "Complex 0");

  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("ssc", {"1"}));
  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("nsi", {"0", "Complex 1", "0", "1000"}));
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("delen", {"b", "Complex 1"}));
  EXPECT_EQ(uComplexes, h.m_CPlayer.GetComplexCount());
  ASSERT_NE(nullptr, h.Complex("__unused__"));
  EXPECT_TRUE(h.Complex("__unused__")->GetVertices().empty());
}

TEST_F(EditorEntities, CreateErrorsAreReportedWithTheirTexts) {
  const struct {
    const char* pszCommand;
    std::vector<std::string> CArgs;
    Reply CReply;
  } kCases[] = {
      {"createmodifier", {"No Such Type", "mine"}, {2, "Error finding factory for modifier 'mine'"}},
      {"createcontroller", {"Test Modifier", "x"}, {2, "Error creating entity! The created entity is no controller! (Typename 'Test Modifier')."}},
      {"createmodifier", {"Test Modifier"}, {2, "Error creating modifier: not enough arguments!"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszCommand + (" " + c.CArgs[0]));
    std::string CBytes;
    for (size_t i = c.CArgs.size(); i-- > 0;) CBytes += editortest::Arg(c.CArgs[i]);
    Replies CReplies = h.Run(CBytes + editortest::Cmd(c.pszCommand));
    ASSERT_EQ(c.CArgs.size() + 1, CReplies.size());
    EXPECT_EQ(c.CReply, CReplies.back());
  }
  // Nothing was created; the one argument of the short command stays.
  EXPECT_EQ(1u, h.m_CPlayer.GetComplexCount());
  EXPECT_EQ(1u, h.ArgumentCount());
}

TEST_F(EditorEntities, ParametersAreSetReadAndDescribedOnTheSelection) {
  Create("a", "Complex 0");
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("setparam", {"speed", "2.5"}));
  EXPECT_EQ((Replies{{1, "2.5"}}), h.Do("getparam", {"Speed"}));
  EXPECT_EQ((Replies{{1, "[0.0,100.0]"}}), h.Do("gvs", {"Speed"}));
  // Parameters inside a group are found by their own name.
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("setparam", {"Count", "7"}));
  EXPECT_EQ((Replies{{1, "7"}}), h.Do("getparam", {"Count"}));
  EXPECT_EQ((Replies{{1, "true,false"}}), h.Do("gvs", {"Enabled"}));

  // A value the parameter cannot read fails and stays on the stack.
  EXPECT_EQ((Replies{{1, "FAILED: Conversion fault converting to bool!"}}), h.Do("setparam", {"Enabled", "maybe"}));
  EXPECT_EQ(1u, h.ArgumentCount());
  EXPECT_EQ("maybe", CZirbelTestAccess::TopArgument(h.m_CPlayer));
  CZirbelTestAccess::PopArgument(h.m_CPlayer);

  EXPECT_EQ((Replies{{2, "CMVParamBlock::GetByName failed: Could not find object with name 'Nope'!"}}),
            h.Do("getparam", {"Nope"}));
  EXPECT_EQ(0u, h.ArgumentCount());
}

// A numeric parameter refuses a text with no leading number at all like a bool refuses a
// word (the value stays on the stack, the parameter as it was). A number with more after it
// is read as its leading number, and the error log says what was dropped unless it changes
// nothing ("3.0" for a whole number).
TEST_F(EditorEntities, NumericParametersTakeALeadingNumberAndRefuseATextWithout) {
  Create("a", "Complex 0");
  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("setparam", {"Speed", "2.5"}));
  struct {
    const char* pszParam;
    const char* pszValue;
    const char* pszRead;     // null: refused
    const char* pszDropped;  // what the error log names as dropped; null: no line
  } const kCases[] = {
      {"Speed", "fast", nullptr, nullptr}, {"Speed", ".", nullptr, nullptr},
      {"Speed", "", nullptr, nullptr},     {"Count", "-", nullptr, nullptr},
      {"Speed", "4s", "4.", "s"},          {"Speed", "1e", "1.", "e"},
      {"Speed", "1.5f", "1.5", "f"},       {"Speed", " -1.5e1 ", "-15.", nullptr},
      {"Speed", ".5", "0.5", nullptr},     {"Count", "7.5", "7", ".5"},
      {"Count", "3.0", "3", nullptr},      {"Count", "5.", "5", nullptr},
      {"Count", "1e3", "1", "e3"},         {"Count", "  -12abc", "-12", "abc"},
      {"Count", "+12", "12", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.pszParam) + " '" + c.pszValue + "'");
    const std::string CBefore = h.Do("getparam", {c.pszParam}).at(0).m_CText;
    editortest::ErrorLogText().clear();
    if (!c.pszRead) {
      EXPECT_EQ((Replies{{1, std::string("FAILED: Conversion fault converting '") + c.pszValue + "' to a number!"}}),
                h.Do("setparam", {c.pszParam, c.pszValue}));
      EXPECT_EQ(1u, h.ArgumentCount());
      CZirbelTestAccess::PopArgument(h.m_CPlayer);
      EXPECT_EQ((Replies{{1, CBefore}}), h.Do("getparam", {c.pszParam}));
      continue;
    }
    EXPECT_EQ((Replies{{1, "OK"}}), h.Do("setparam", {c.pszParam, c.pszValue}));
    EXPECT_EQ((Replies{{1, c.pszRead}}), h.Do("getparam", {c.pszParam}));
    if (c.pszDropped)
      EXPECT_NE(std::string::npos, editortest::ErrorLogText().find(std::string("('") + c.pszDropped +
                                                                   "' is dropped) (message "));
    else
      EXPECT_EQ("", editortest::ErrorLogText());
  }
}

// A type's typo fails the create; the commands that name the entity afterwards fail too, and
// their error lines say they follow from the first. attachcontroller's line names the
// complexes not found.
TEST_F(EditorEntities, ErrorLinesTraceFailuresBackToAFailedCreation) {
  Create("a", "Complex 0");
  EXPECT_EQ((Replies{{2, "Error finding factory for modifier 'glow'"}}), h.Do("createmodifier", {"Tset Modifier", "glow"}));
  const std::string CFollows = ": 'glow' does not exist: follows from message 3, where its creation failed (message ";
  const struct {
    const char* pszCommand;
    std::vector<std::string> CArgs;
    const char* pszReply;
    std::string CLine;
  } kCases[] = {
      {"setparam", {"Speed", "2"}, "FAILED. Cannot set parameter", "FAILED. Cannot set parameter: nothing is selected" + CFollows},
      {"slots", {"glow"}, "FAILED: Modifier not found", "FAILED: Modifier not found" + CFollows},
      {"conmods", {"a", "Complex 0", "0", "glow", "Complex 0", "0"}, "Error: Couldn't find both modifiers",
       "Error: Couldn't find both modifiers" + CFollows},
      {"delen", {"glow", "Complex 0"}, "OnDeleteEntity Couldn't find vertex named glow!",
       "OnDeleteEntity Couldn't find vertex named glow!" + CFollows},
      {"attachcontroller", {"k", "Nowhere", "a", "Speed", "Elsewhere"},
       "FAILED. Could not attach controller: one or both complecis have not been found.",
       "found.: the controller's complex 'Nowhere' does not exist; the target's complex 'Elsewhere' does not exist (message "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszCommand);
    editortest::ErrorLogText().clear();
    std::string CBytes;
    for (size_t i = c.CArgs.size(); i-- > 0;) CBytes += editortest::Arg(c.CArgs[i]);
    EXPECT_EQ((Reply{2, c.pszReply}), h.Run(CBytes + editortest::Cmd(c.pszCommand)).back());
    EXPECT_NE(std::string::npos, editortest::ErrorLogText().find(c.CLine)) << editortest::ErrorLogText();
    CZirbelTestAccess::DropArguments(h.m_CPlayer);
  }
  // Made after all, the entity is no longer said to be missing.
  Create("glow", "Complex 1");
  editortest::ErrorLogText().clear();
  EXPECT_EQ((Replies{{2, "OnDeleteEntity Couldn't find vertex named glow!"}}), h.Do("delen", {"glow", "Complex 0"}));
  EXPECT_EQ(std::string::npos, editortest::ErrorLogText().find("its creation failed"));
}

TEST_F(EditorEntities, SelectingAMissingEntityKeepsTheParameterOwner) {
  Create("a", "Complex 0");
  Create("b", "Complex 1");
  h.Do("setparam", {"Speed", "9"});  // b
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("selectentity", {"a", "Complex 0"}));
  EXPECT_EQ((Replies{{1, "1."}}), h.Do("getparam", {"Speed"}));
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("selectentity", {"ghost", "Complex 1"}));
  EXPECT_EQ(nullptr, CZirbelTestAccess::SelectedEntity(h.m_CPlayer));
  EXPECT_EQ((Replies{{1, "1."}}), h.Do("getparam", {"Speed"}));
  EXPECT_EQ((Replies{{2, "Error selecting entity: could not find complex 'Nowhere'"}}),
            h.Do("selectentity", {"a", "Nowhere"}));
  // Too few arguments: the error pops one, and on an empty stack that pop fails as well.
  EXPECT_EQ((Replies{{3, "OK"}, {2, "Error selecting entity: not enough arguments!"}}),
            h.Run(editortest::Command("selectentity", {"a"})));
  EXPECT_EQ(0u, h.ArgumentCount());
  EXPECT_EQ((Replies{{2, "Error selecting entity: not enough arguments!"},
                     {1, "FAILED: FATAL: A stack underflow occurred!"}}),
            h.Do("selectentity"));
}

TEST_F(EditorEntities, SlotsAndOutputSlotInfo) {
  Create("a", "Complex 0");
  h.Do("createcontroller", {"Test Controller", "k"});
  EXPECT_EQ((Replies{{2, "1;1"}, {1, "OK"}}), h.Do("slots", {"a"}));
  EXPECT_EQ((Replies{{2, "FAILED: entity is no modifier!"}}), h.Do("slots", {"k"}));
  EXPECT_EQ((Replies{{2, "FAILED: Modifier not found"}}), h.Do("slots", {"zz"}));
  EXPECT_EQ((Replies{{1, "class CEditorTestData;class CEditorTestData;Test Output"}}), h.Do("osi", {"a", "0"}));
  EXPECT_EQ((Replies{{2, "FAILED: Error: output slot 1 does not exist!"}}), h.Do("osi", {"a", "1"}));
  EXPECT_EQ((Replies{{2, "FAILED: Error: output slot -1 does not exist!"}}), h.Do("osi", {"a", "-1"}));
  EXPECT_EQ((Replies{{2, "FAILED: Error: entity is no modifier!"}}), h.Do("osi", {"k", "0"}));
}

TEST_F(EditorEntities, ConnectingMergesIntoTheSourceComplexAndMovesItsTimelineEntries) {
  Create("a", "Complex 0");
  Create("b", "Complex 1");
  h.Do("ssc", {"1"});
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("nsi", {"0", "Complex 1", "1000", "5000"}));
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("conmods", {"a", "Complex 0", "0", "b", "Complex 1", "0"}));
  EXPECT_EQ(Modifier("Complex 0", "a")->GetOutput(0), Modifier("Complex 0", "b")->GetInput(0));
  EXPECT_NE(nullptr, h.Complex("__unused__"));
  EXPECT_EQ(h.Complex("Complex 0"), CZirbelTestAccess::CurrentTimeLine(h.m_CPlayer)->GetSlot(0)->GetEntry(0)->m_pComplex);

  const struct {
    std::vector<std::string> CArgs;
    const char* pszError;
  } kErrors[] = {
      {{"a", "Complex 0", "0", "b", "Nowhere", "0"}, "Error connecting modifiers: Couldn't find complecis for both modifiers."},
      {{"a", "Complex 0", "0", "zz", "Complex 0", "0"}, "Error: Couldn't find both modifiers"},
      {{"a", "Complex 0", "3", "b", "Complex 0", "0"}, "Output slot 3 does not exist!"},
  };
  for (const auto& c : kErrors) {
    SCOPED_TRACE(c.pszError);
    std::string CBytes;
    for (size_t i = c.CArgs.size(); i-- > 0;) CBytes += editortest::Arg(c.CArgs[i]);
    EXPECT_EQ((Reply{2, c.pszError}), h.Run(CBytes + editortest::Cmd("conmods")).back());
  }
  EXPECT_EQ((Replies{{3, "OK"}, {2, "Error connecting modifier: not enough arguments!"}}),
            h.Run(editortest::Command("conmods", {"a"})));
  EXPECT_EQ(1u, h.ArgumentCount());
}

TEST_F(EditorEntities, DeletingTheOnlyConnectionSplitsTheComplexAndEmptiesTheInput) {
  Create("a", "Complex 0");
  Create("b", "Complex 1");
  h.Do("conmods", {"a", "Complex 0", "0", "b", "Complex 1", "0"});
  EXPECT_EQ((Replies{{1, "OK;Complex 1"}}), h.Do("delcon", {"a", "b", "Complex 0"}));
  EXPECT_EQ(nullptr, Modifier("Complex 1", "b")->GetInput(0));
  // b went into the new complex with its half of the graph.
  EXPECT_EQ((Replies{{2, "Couldn't find entity 'b'"}}), h.Do("delcon", {"a", "b", "Complex 0"}));
  EXPECT_EQ((Replies{{2, "Couldn't find entity 'q'"}}), h.Do("delcon", {"q", "b", "Complex 1"}));

  // Two consumers of one producer; one of them leaves with its connection.
  Create("c", "Complex 2");
  h.Do("conmods", {"b", "Complex 1", "0", "a", "Complex 0", "0"});
  h.Do("conmods", {"b", "Complex 1", "0", "c", "Complex 2", "0"});
  EXPECT_EQ((Replies{{2, "Couldn't delete connection: 'a' and 'c' are not connected!"}}), h.Do("delcon", {"a", "c", "Complex 1"}));
  EXPECT_EQ((Replies{{1, "OK;Complex 0"}}), h.Do("delcon", {"b", "a", "Complex 1"}));
}

TEST_F(EditorEntities, AttachedControllersFollowTheirTargetIntoRenamedComplexes) {
  EXPECT_EQ((Replies{{2, "OK;Complex 0"}}), h.Do("createcontroller", {"Test Controller", "1"}));
  Create("m", "Complex 1");
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("attachcontroller", {"1", "Complex 0", "m", "Speed", "Complex 1"}));
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("renamecplx", {"m", "Scene"}));
  EXPECT_NE(nullptr, h.Complex("Scene")->GetVertexByName("1"));
  EXPECT_EQ(h.Complex("__unused__"), h.m_CPlayer.GetComplex(1));
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("ackf", {"1", "Scene", "0", "4"}));
  EXPECT_EQ((Replies{{1, "0;4.;"}}), h.Do("gckf", {"1", "Scene"}));

  // Every path pops all five arguments.
  EXPECT_EQ((Replies{{2, "FAILED. At least one complex vertex couldn't be found."}}),
            h.Do("attachcontroller", {"1", "Scene", "ghost", "Speed", "Scene"}));
  EXPECT_EQ((Replies{{2, "FAILED. CMVParamBlock::GetByName failed: Could not find object with name 'Nope'!"}}),
            h.Do("attachcontroller", {"1", "Scene", "m", "Nope", "Scene"}));
  EXPECT_EQ(0u, h.ArgumentCount());
}

TEST_F(EditorEntities, DeletingEntitiesLeavesNothingPointingAtThem) {
  h.Do("createcontroller", {"Test Controller", "k"});
  Create("a", "Complex 1");
  Create("b", "Complex 2");
  h.Do("conmods", {"a", "Complex 1", "0", "b", "Complex 2", "0"});
  h.Do("attachcontroller", {"k", "Complex 0", "a", "Speed", "Complex 1"});
  // A controller still drives one of its parameters: the modifier stays.
  EXPECT_EQ((Replies{{2, "OnDeleteEntity: entity 'a' is still driven by controller 'k'!"}}), h.Do("delen", {"a", "Complex 1"}));
  CMVComplex* pWork = h.Complex("Complex 1");
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("delen", {"k", "Complex 1"}));
  EXPECT_EQ("__unused__", std::string(pWork->GetName().c_str()));
  EXPECT_EQ(nullptr, pWork->GetVertexByName("k"));
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("renamecplx", {"a", "Work"}));
  // The consumer loses its input with the producer.
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("delen", {"a", "Work"}));
  EXPECT_EQ(nullptr, static_cast<IModifier*>(pWork->GetVertexByName("b")->m_Data)->GetInput(0));
  EXPECT_EQ((Replies{{2, "OnDeleteEntity Couldn't find vertex named a!"}}), h.Do("delen", {"a", "Work"}));
}

// "delcon" of an attachment detaches the controller (its target and the parameter's controller
// become null), so the editor's order, "delcon" then "delen", deletes the driven entity, and
// the controller placed on the timeline in its new complex writes nothing.
TEST_F(EditorEntities, DeletingAnAttachmentDetachesTheController) {
  Create("o", "Complex 0");
  ASSERT_EQ((Replies{{2, "OK;Complex 1"}}), h.Do("createcontroller", {"Test Controller", "k"}));
  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("attachcontroller", {"k", "Complex 1", "o", "Speed", "Complex 0"}));
  IModifier* pDriven = Modifier("Complex 0", "o");
  Morvek::DemoSys::CMVParam* pSpeed = pDriven->GetAnimatable()->GetParamByName("Speed");
  auto* pController = static_cast<Morvek::DemoSys::IController*>(h.Complex("Complex 0")->GetVertexByName("k")->m_Data);
  ASSERT_EQ(pController, pSpeed->m_pController);

  EXPECT_EQ((Replies{{1, "OK;Complex 1"}}), h.Do("delcon", {"k", "o", "Complex 0"}));
  EXPECT_EQ(nullptr, pSpeed->m_pController);
  EXPECT_EQ(nullptr, pController->GetTarget());
  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("ssc", {"1"}));
  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("nsi", {"0", "Complex 1", "-100000", "100000"}));
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("df", {"false"}));
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("delen", {"o", "Complex 0"}));
}

// "__global__" is Run's local under any name: emptied after a "renamecplx", it stays listed
// instead of being deleted as the player's own.
TEST_F(EditorEntities, TheRenamedGlobalComplexEmptiedByDelenStays) {
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("renamecplx", {"$global", "Mine"}));
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("delen", {"$global", "Mine"}));
  EXPECT_TRUE(h.m_CGlobalComplex.GetVertices().empty());
  EXPECT_EQ(&h.m_CGlobalComplex, h.m_CPlayer.GetComplex(0));
}

// An effect's parameters sit in a parameter container of its modifier ("FX Parameters"): a
// controller deleted while it drives one of them must be forgotten there too, or the next
// effect load calls the freed controller.
TEST_F(EditorEntities, DeletingAControllerForgetsItInsideParameterContainers) {
  Morvek::Data::CMVObject<float, float> CGain(0.5f);
  Morvek::DemoSys::CMVParam CInner(&CGain, "Gain");
  Morvek::Data::CMVParamContainer CEffectParams;
  CEffectParams.GetParameters().push_back(&CInner);
  Create("fx", "Complex 0");
  h.Do("createcontroller", {"Test Controller", "k"});
  Morvek::DemoSys::CMVParamBlock* pBlock = Modifier("Complex 0", "fx")->GetAnimatable()->GetParamBlock();
  pBlock->Append(new Morvek::DemoSys::CMVParam(&CEffectParams, "FX Parameters"));
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("attachcontroller", {"k", "Complex 1", "fx", "Gain", "Complex 0"}));
  ASSERT_NE(nullptr, CInner.m_pController);
  // While it drives the inner parameter, the modifier stays.
  EXPECT_EQ((Replies{{2, "OnDeleteEntity: entity 'fx' is still driven by controller 'k'!"}}), h.Do("delen", {"fx", "Complex 0"}));
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("delen", {"k", "Complex 0"}));
  EXPECT_EQ(nullptr, CInner.m_pController);
  CEffectParams.GetParameters().clear();
}

// An entity of the other kind than asked for is released before it is reported: a report that
// fails (the editor has gone, and the reply cannot be written) must not leak it.
class CCountedModifier : public testsupport::CTestModifier {
 public:
  explicit CCountedModifier(Morvek::DemoSys::IEntityFactory* pFactory) : CTestModifier(pFactory) { ++s_iAlive; }
  ~CCountedModifier() override { --s_iAlive; }
  static int s_iAlive;
};
int CCountedModifier::s_iAlive = 0;

class CBrokenReplies : public Morvek::IO::CMVOStream<char> {
 public:
  void Close() override {}
  int Write(const char*, int) override { throw Morvek::Data::Exceptions::CMVException("Error writing to socket"); }
};

TEST_F(EditorEntities, AnEntityOfTheWrongKindIsReleasedWhateverItsReportDoes) {
  class CMixedUpFactory : public Morvek::DemoSys::CMVPluginFactory {
   public:
    CMixedUpFactory() { AddControllerFactory(new Morvek::DemoSys::CMVEntitityFactory<CCountedModifier>()); }
  } CFactory;
  CZirbelTestAccess::AddPlugin(h.m_CPlayer, &CFactory, "<mixed up>", {"Counted"});
  h.Run(editortest::Arg("x") + editortest::Arg("Counted"));
  CBrokenReplies CReplies;
  CZirbelTestAccess::UseReplyStream(h.m_CPlayer, &CReplies);
  h.Run(editortest::Cmd("createcontroller"));
  CZirbelTestAccess::UseReplyStream(h.m_CPlayer, &h.m_CReplies);
  EXPECT_EQ(0, CCountedModifier::s_iAlive);
  EXPECT_EQ(1u, h.m_CPlayer.GetComplexCount());
  EXPECT_NE(std::string::npos, editortest::ErrorLogText().find("The created entity is no controller! (Typename 'Counted')"));
  CZirbelTestAccess::RemoveLastPlugin(h.m_CPlayer);
}

// "renamecplx" names the complex that holds the entity now: the first listed of two with
// equal names, and after renames, an attachment's merge, its split and a delete.
TEST_F(EditorEntities, RenamecplxFollowsTheEntityThroughRenamesMergesAndSplits) {
  Create("x", "Complex 0");
  Create("a", "Complex 1");
  // The later "a" is in the first complex.
  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("renameentity", {"x", "Complex 0", "a"}));
  CMVComplex* pZero = h.Complex("Complex 0");
  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("renamecplx", {"a", "First"}));
  ASSERT_EQ(pZero, h.Complex("First"));
  ASSERT_NE(nullptr, h.Complex("Complex 1"));
  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("renameentity", {"a", "First", "b"}));
  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("renamecplx", {"a", "Second"}));
  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("renamecplx", {"B", "Third"}));
  EXPECT_NE(nullptr, Modifier("Second", "a"));
  EXPECT_NE(nullptr, Modifier("Third", "b"));
  ASSERT_EQ((Replies{{2, "OK;Complex 0"}}), h.Do("createcontroller", {"Test Controller", "k"}));
  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("attachcontroller", {"k", "Complex 0", "a", "Speed", "Second"}));
  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("renamecplx", {"k", "Fourth"}));
  EXPECT_NE(nullptr, h.Complex("Fourth")->GetVertexByName("a"));
  ASSERT_EQ((Replies{{1, "OK;Complex 0"}}), h.Do("delcon", {"k", "a", "Fourth"}));
  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("renamecplx", {"k", "Fifth"}));
  EXPECT_NE(nullptr, h.Complex("Fifth")->GetVertexByName("k"));
  EXPECT_EQ(nullptr, h.Complex("Fifth")->GetVertexByName("a"));
  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("delen", {"k", "Fifth"}));
  EXPECT_EQ((Replies{{2, "FAILED. Couldn't find complex holding entity 'k'"}}), h.Do("renamecplx", {"k", "Sixth"}));
}

TEST_F(EditorEntities, RenamingEntities) {
  Create("a", "Complex 0");
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("renameentity", {"a", "Complex 0", "z"}));
  EXPECT_NE(nullptr, Modifier("Complex 0", "z"));
  EXPECT_EQ((Replies{{2, "Error reniming entity 'a': couldn't find entity."}}), h.Do("renameentity", {"a", "Complex 0", "y"}));
  EXPECT_EQ((Replies{{2, "FAILED. Couldn't find complex holding entity 'a'"}}), h.Do("renamecplx", {"a", "New"}));
}

TEST(EditorWithoutReplies, HandlerErrorsStillReachTheErrorLog) {
  CEditorHarness h(false);
  h.LoadTestPlugin();
  EXPECT_TRUE(h.Run(editortest::Command("createmodifier", {"No Such Type", "x"}) +
                    editortest::Command("createmodifier", {"Test Modifier", "m"}) +
                    editortest::Command("setparam", {"Speed", "4"}))
                  .empty());
  EXPECT_NE(std::string::npos, editortest::ErrorLogText().find("Error finding factory for modifier 'x': there is no modifier type 'No Such Type' (message "));
  EXPECT_EQ(2u, h.m_CPlayer.GetComplexCount());
  EXPECT_STREQ("4.", CZirbelTestAccess::SelectedAnimatable(h.m_CPlayer)->GetParamByName("Speed")->m_pValue->ToString());
}

// A number with more after it is logged as the command's own reader takes it: past 32 bits
// the commands that read 64-bit numbers keep the low 32 bits, the others saturate.
TEST(EditorNumberCheck, TheLogLineSaysTheValueTheCommandTakes) {
  CEditorHarness h;
  const struct {
    const char* pszCommand;
    std::vector<std::string> CArgs;
    const char* pszLine;
  } kCases[] = {
      {"ssc", {"4294967298x"}, "ssc: argument 1 '4294967298x' is read as 2 ('x' is dropped)"},
      {"setdemolength", {"4294967496ms"}, "setdemolength: argument 1 '4294967496ms' is read as 200 ('ms' is dropped)"},
      {"esi", {"4294967296a", "0"}, "esi: argument 1 '4294967296a' is read as 0 ('a' is dropped)"},
      {"nsi", {"4294967298x", "Complex 0", "0", "10"},
       "nsi: argument 1 '4294967298x' is read as 2147483647 ('x' is dropped)"},
      {"dckf", {"k", "nowhere", "-4294967298x"},
       "dckf: argument 3 '-4294967298x' is read as -2147483648 ('x' is dropped)"},
      {"ssc", {"3 slots"}, "ssc: argument 1 '3 slots' is read as 3 ('slots' is dropped)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pszCommand);
    editortest::ErrorLogText().clear();
    std::string CBytes;
    for (size_t i = c.CArgs.size(); i-- > 0;) CBytes += editortest::Arg(c.CArgs[i]);
    h.Run(CBytes + editortest::Cmd(c.pszCommand));
    EXPECT_NE(std::string::npos, editortest::ErrorLogText().find(c.pszLine)) << editortest::ErrorLogText();
    CZirbelTestAccess::DropArguments(h.m_CPlayer);
  }
  // What the line says is what the command did.
  h.Run(editortest::Command("ssc", {"4294967298x"}));
  EXPECT_EQ(2u, CZirbelTestAccess::CurrentTimeLine(h.m_CPlayer)->GetSlotCount());
}

// A log that cannot be written (a read-only folder, a folder named like the file) stops no
// command: each is answered, and the ones after it still run.
Morvek::Common::CMVSmartPtr<Morvek::IO::IMVOStream<char>> UnwritableFactory() {
  throw Morvek::Data::Exceptions::CMVFileNotFoundException(CMVString("Error.log"), CMVString("Access is denied."));
}

TEST(EditorUnwritableLog, CommandsGoOnWhenTheErrorLogCannotBeWritten) {
  CEditorHarness h;
  h.LoadTestPlugin();
  Morvek::IO::CMVLog::GetInstance().SetErrorFactory(&UnwritableFactory, true);
  ::testing::internal::CaptureStderr();
  const Replies CReplies = h.Run(editortest::Command("createmodifier", {"No Such Type", "x"}) +
                                 editortest::Command("createmodifier", {"Test Modifier", "m"}));
  const std::string CWarning = ::testing::internal::GetCapturedStderr();
  Morvek::IO::CMVLog::GetInstance().SetErrorFactory(&editortest::ErrorSinkFactory, true);
  EXPECT_EQ((Replies{{3, "OK"}, {3, "OK"}, {2, "Error finding factory for modifier 'x'"}, {3, "OK"}, {3, "OK"},
                     {2, "OK;Complex 0"}}),
            CReplies);
  EXPECT_NE(std::string::npos, CWarning.find("Cannot write the log: Access is denied. Filename: 'Error.log'")) << CWarning;
}

const D3DCOLOR kGreen = 0xFF00FF01;  // green_16x8.jpg as the device samples it
const D3DCOLOR kRed = 0xFFFF0000, kBlue = 0xFF0000FF;  // the halves of halves_300x200.png

// An editor's session on a small windowed engine, in editor mode ("dumpfiles" lists the files
// it opens in the scratch directory), with the built-in entity types.
class EditorPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    MVRegisterProgramResources();
    platform::testing::ForceHeadlessWindows(true);
    platform::testing::Inject("dsound.backend", "clock");
    platform::testing::UseManualClock(true);
    g_byFullscreen = 0;
    g_usRenderWidth = 64;
    g_usRenderHeight = 48;
    // Media from disk, as for an editor's player.
    Morvek::DemoSys::CMVStreamDispatcher::GetInstance().Init(nullptr, 1, 0);
    CZirbelTestAccess::AddPlugin(h.m_CPlayer, MVGetBuiltInPluginFactory(), "<internal>");
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("initengine"));
    h.LoadTestPlugin();  // names the entity types
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("selectentity", {"$global", "__global__"}));
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("setparam", {"dumpfiles", "true"}));
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("ssc", {"1"}));
  }
  void TearDown() override { playertest::ShutDownMusic(); }

  std::string Image(const char* pszName) const { return std::string(MV_PROJECT_FIXTURES) + "/images/" + pszName; }
  void SetPicture(const char* pszName) {
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("setparam", {"Filename", Image(pszName)}));
  }
  // The picture one "df" presents: its left and right quarter at mid-height.
  std::vector<D3DCOLOR> Preview() {
    EXPECT_EQ((Replies{{1, "OK"}}), h.Do("df", {"false"}));
    const platform::testing::Image CImage = platform::testing::LastPresented(vantor::Core::GetInstance()->GetDevice());
    if (CImage.width == 0) return {};
    return {CImage.At(CImage.width / 4, CImage.height / 2), CImage.At(3 * CImage.width / 4, CImage.height / 2)};
  }

  platform::testing::Scope m_CScope;
  platform::testing::D3D9Scope m_CD3D9Scope;
  playertest::CUiMark m_CUi;
  CScratchDir m_CDir{true};
  CEditorHarness h;
};

// An overlay over the whole timeline, previewed while paused: its picture before any "st" or
// "play"; another picture at once after "setparam Filename", also after "st", and the first
// one again when it is set again.
TEST_F(EditorPreview, PausedPreviewShowsThePictureAfterEveryChange) {
  ASSERT_EQ((Replies{{2, "OK;Complex 0"}}), h.Do("createmodifier", {"Overlay", "pic"}));
  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("selectentity", {"pic", "Complex 0"}));
  SetPicture("green_16x8.jpg");
  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("nsi", {"0", "Complex 0", "0", "10000"}));
  EXPECT_EQ((std::vector<D3DCOLOR>{kGreen, kGreen}), Preview()) << "before the first play";

  SetPicture("halves_300x200.png");
  EXPECT_EQ((std::vector<D3DCOLOR>{kRed, kBlue}), Preview()) << "after a new picture";
  ASSERT_EQ((Replies{{1, "OK"}}), h.Do("st", {"1000"}));
  EXPECT_EQ((std::vector<D3DCOLOR>{kRed, kBlue}), Preview()) << "after st";
  SetPicture("green_16x8.jpg");
  EXPECT_EQ((std::vector<D3DCOLOR>{kGreen, kGreen}), Preview()) << "with the first picture again";
}

// A file that cannot be loaded answers the command that named it with "FAILED:" and the file,
// the scene's as the overlay's; the box shows the same text once.
TEST_F(EditorPreview, AFileThatCannotBeLoadedFailsTheCommandThatNamedIt) {
  struct Case {
    const char* pszType;
    const char* pszParam;
  };
  int iComplex = 0;
  for (const Case& c : {Case{"Overlay", "Filename"}, Case{"Scene", "FileName"}}) {
    SCOPED_TRACE(c.pszType);
    m_CUi.Restart();
    const std::string CComplex = "Complex " + std::to_string(iComplex++);
    ASSERT_EQ((Replies{{2, "OK;" + CComplex}}), h.Do("createmodifier", {c.pszType, "it"}));
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("selectentity", {"it", CComplex}));
    const Replies CReply = h.Do("setparam", {c.pszParam, m_CDir / "absent.file"});
    ASSERT_EQ(1u, CReply.size());
    EXPECT_EQ(0u, CReply[0].m_CText.find("FAILED: ")) << CReply[0].m_CText;
    EXPECT_NE(std::string::npos, CReply[0].m_CText.find("absent.file")) << CReply[0].m_CText;
    EXPECT_EQ(std::vector<std::string>{CReply[0].m_CText.substr(8)}, m_CUi.BoxTexts());
  }
}

// "reset" and the player's end release a complex's entities in the order they were made. A
// controller that drove a render texture before it drove the mixer's "Weight" stands before
// the mixer in their complex: the mixer's end must not call it once it is gone.
TEST_F(EditorPreview, AMixerEndsAfterTheControllerOfItsEffectParameter) {
  {
    std::ofstream CEffect(m_CDir / "mix.fx");
    CEffect << "texture INPUT_TEXTURE1;\ntexture INPUT_TEXTURE2;\n"
               "float Weight < float minVal = 0; float maxVal = 1; > = 0.5;\n"
               "sampler First = sampler_state { Texture = <INPUT_TEXTURE1>; };\n"
               "sampler Second = sampler_state { Texture = <INPUT_TEXTURE2>; };\n"
               "float4 MixPS(float2 uv : TEXCOORD0) : COLOR0 {\n"
               "  return tex2D(First, uv) * (1 - Weight) + tex2D(Second, uv) * Weight; }\n"
               "technique Mix { pass P0 { PixelShader = compile ps_2_0 MixPS(); } }\n";
  }
  auto Build = [&] {
    ASSERT_EQ((Replies{{2, "OK;Complex 0"}}), h.Do("createmodifier", {"RenderTexture", "rt"}));
    ASSERT_EQ((Replies{{2, "OK;Complex 1"}}), h.Do("createcontroller", {"Sine", "k"}));
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("attachcontroller", {"k", "Complex 1", "rt", "Width", "Complex 0"}));
    ASSERT_EQ((Replies{{2, "OK;Complex 1"}}), h.Do("createmodifier", {"Effects\\Mixer", "mix"}));
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("selectentity", {"mix", "Complex 1"}));
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("setparam", {"Filename", "mix.fx"}));
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("conmods", {"rt", "Complex 0", "0", "mix", "Complex 1", "0"}));
    ASSERT_EQ((Replies{{1, "OK"}}), h.Do("attachcontroller", {"k", "Complex 0", "mix", "Weight", "Complex 0"}));
  };
  Build();
  EXPECT_EQ((Replies{{1, "OK"}}), h.Do("reset"));
  EXPECT_EQ(1u, h.m_CPlayer.GetComplexCount());
  Build();
  // As Run does before the end: "__global__" is not the player's to release.
  CZirbelTestAccess::RemoveComplex(h.m_CPlayer, &h.m_CGlobalComplex);
  h.m_CPlayer.Shutdown();
  EXPECT_EQ(0u, h.m_CPlayer.GetComplexCount());
}

}  // namespace
