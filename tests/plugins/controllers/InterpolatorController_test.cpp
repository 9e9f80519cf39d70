// The keyed controllers: "Hold Controller", "Lin Interpol" and "Catmull-Rom" on keys added as
// the key commands add them, played forward and seeked, with the values the formulas give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/common/MVException.h"
#include "tests/plugins/controllers/ControllerTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

using controllertest::AddKeys;
using controllertest::ControllerPtr;
using controllertest::CProbeModifier;
using controllertest::GetParam;
using controllertest::GetParamAs;
using controllertest::MakeController;
using controllertest::ParamObject;
using controllertest::RunAt;
using controllertest::SetParam;
using Morvek::Data::Exceptions::CMVException;

// One row type serves all three parameters because a double holds each 32-bit signed or unsigned
// value exactly, 4294967245 as well as -5; ExpectSequence casts it back to the type of the
// parameter.
struct TimeValue {
  int iTimeMs;
  double dValue;
};

// Plays the times in order on the named parameter and checks each value (exact for the
// integer parameters, to float precision for "Float").
void ExpectSequence(Morvek::DemoSys::IController* pController, CProbeModifier& rProbe, const char* pszParam,
                    const std::vector<TimeValue>& CRows) {
  // The rows are not independent: they run on one controller and one probe, so a time below the
  // one before it is a seek back. Reordering or dropping a row can change what the rows after it
  // must give.
  for (const TimeValue& r : CRows) {
    SCOPED_TRACE("t = " + std::to_string(r.iTimeMs));
    RunAt(pController, r.iTimeMs);
    const std::string CParam(pszParam);
    // Only these three names are compared. Another name would still run the frames but check
    // nothing, so a new parameter type needs its own branch here.
    if (CParam == "Int") {
      EXPECT_EQ(static_cast<int>(r.dValue), GetParamAs<int>(&rProbe, "Int"));
    }
    if (CParam == "UInt") {
      EXPECT_EQ(static_cast<unsigned int>(r.dValue), GetParamAs<unsigned int>(&rProbe, "UInt"));
    }
    if (CParam == "Float") {
      EXPECT_FLOAT_EQ(static_cast<float>(r.dValue), GetParamAs<float>(&rProbe, "Float"));
    }
  }
}

// ---- Hold

// A key at t takes effect from t + 1 going forward, at t going back.
TEST(HoldController, StepsFromKeyToKey) {
  // Each pass makes a fresh probe and controller, so the call count at the end belongs to one
  // parameter type alone.
  for (const char* pszParam : {"Int", "UInt", "Float"}) {
    SCOPED_TRACE(pszParam);
    CProbeModifier CProbe;
    ControllerPtr CHold = MakeController("Hold Controller");
    CHold->Attach(CProbe.Param(pszParam));
    // The later key is added first on purpose: 5 at time 500 comes out only if the keys are
    // ordered by time and not by insertion.
    AddKeys(CHold.get(), {{2000, "7"}, {1000, "5"}});
    // Time 2000 appears twice with different results. Coming from 1999 it still gives 5, and 2001
    // gives 7; coming back from 3000 it gives 7, and 1500 gives 5 again. Times before the first
    // key, 500 and -10, take the first key's value.
    ExpectSequence(CHold.get(), CProbe, pszParam,
                   {{500, 5}, {1000, 5}, {1999, 5}, {2000, 5}, {2001, 7}, {3000, 7}, {2000, 7}, {1500, 5}, {-10, 5}});
    // Strict updating (the default) writes and calls back every frame.
    EXPECT_EQ(9, CProbe.Calls(pszParam));
  }
}

TEST(HoldController, WithoutStrictUpdatingWritesOnlyChanges) {
  CProbeModifier CProbe;
  ControllerPtr CHold = MakeController("Hold Controller");
  SetParam(CHold.get(), "Strict Updating", "false");
  CHold->Attach(CProbe.Param("Int"));
  AddKeys(CHold.get(), {{0, "5"}, {1000, "7"}});
  // The value is put in place beforehand so that the first two frames have nothing to change.
  // Setting it this way must not count as a call either, or the zero below would fail.
  ParamObject<Morvek::Data::CMVObject<int, int>>(&CProbe, "Int").SetValue(5);
  RunAt(CHold.get(), -100);  // before the first key, already equal
  RunAt(CHold.get(), 500);   // inside the first key, already equal
  EXPECT_EQ(0, CProbe.Calls("Int"));
  // Of these two frames only the first changes the value, from 5 to 7; the second finds 7 already
  // there, so the count stops at 1.
  RunAt(CHold.get(), 1500);
  RunAt(CHold.get(), 1600);
  EXPECT_EQ(7, GetParamAs<int>(&CProbe, "Int"));
  EXPECT_EQ(1, CProbe.Calls("Int"));
  // The seek back to the first key changes 7 to 5, which makes the second call.
  RunAt(CHold.get(), 0);
  EXPECT_EQ(5, GetParamAs<int>(&CProbe, "Int"));
  EXPECT_EQ(2, CProbe.Calls("Int"));
}

// Enumeration keys are names; bool keys are "true"/"false".
TEST(HoldController, EnumAndBoolTargets) {
  CProbeModifier CProbe;
  ControllerPtr CEnum = MakeController("Hold Controller");
  CEnum->Attach(CProbe.Param("Enum"));
  AddKeys(CEnum.get(), {{0, "One"}, {1000, "two"}, {2000, "Zero"}});
  // The second row uses 1001 since a key passed going forward takes effect one millisecond late.
  // The last row seeks back from 2500 to 1500. The key text "two" reads back as "Two", so the case
  // of a key name does not matter.
  const struct {
    int iTime;
    const char* pszName;
  } kRows[] = {{0, "One"}, {1001, "Two"}, {2500, "Zero"}, {1500, "Two"}};
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.iTime);
    RunAt(CEnum.get(), r.iTime);
    EXPECT_EQ(r.pszName, GetParam(&CProbe, "Enum"));
  }
  EXPECT_EQ(4, CProbe.Calls("Enum"));

  // A name the enumeration does not have is refused by the key command, not by every frame.
  EXPECT_EQ("Couldn't create enum from string 'Three': unkown specifier",
            testsupport::ThrownText([&] { controllertest::AddKey(CEnum.get(), 3000, "Three"); }));
  // The refused key must leave nothing behind: the three keys from the start are still the only
  // ones.
  EXPECT_EQ(3u, CEnum->GetKeyFrameable()->GetCount());
  // A name dropped after its key was made leaves the value alone in those frames.
  ParamObject<Morvek::Data::CMVEnum>(&CProbe, "Enum").RemoveName(2);
  // Time 1500 falls under the key "two", whose name is now gone. The value 2 left by the last row
  // stays, and the count stays at 4 although strict updating is on.
  RunAt(CEnum.get(), 1500);
  EXPECT_EQ(2, ParamObject<Morvek::Data::CMVEnum>(&CProbe, "Enum").GetValue());
  EXPECT_EQ(4, CProbe.Calls("Enum"));

  ControllerPtr CBool = MakeController("Hold Controller");
  CBool->Attach(CProbe.Param("Bool"));
  AddKeys(CBool.get(), {{0, "true"}, {100, "FALSE"}});
  RunAt(CBool.get(), 50);
  EXPECT_TRUE(GetParamAs<bool>(&CProbe, "Bool"));
  RunAt(CBool.get(), 150);
  EXPECT_FALSE(GetParamAs<bool>(&CProbe, "Bool"));
  EXPECT_EQ("Conversion fault converting to bool!",
            testsupport::ThrownText([&] { controllertest::AddKey(CBool.get(), 200, "yes"); }));
  EXPECT_EQ(2u, CBool->GetKeyFrameable()->GetCount());
}

// ---- Linear

TEST(LinearController, InterpolatesBetweenKeys) {
  struct Case {
    const char* pszParam;
    std::vector<std::pair<int, const char*>> CKeys;
    std::vector<TimeValue> CRows;
  };
  // The value is a + (b - a) * (t - ta) / (tb - ta), held at the end keys outside their range.
  // Integers drop the fraction: 999 of 1000 towards 100 is 99.9 and gives 99. The falling UInt
  // rows need a signed difference, since 0 - 100 would wrap. The pair near 4294967295 needs more
  // than float precision, as floats of that size lie 256 apart.
  const Case kCases[] = {
      {"Int", {{0, "0"}, {1000, "100"}}, {{-5, 0}, {250, 25}, {999, 99}, {1000, 100}, {5000, 100}, {500, 50}}},
      {"Int", {{0, "100"}, {1000, "0"}}, {{250, 75}, {750, 25}}},
      {"UInt", {{0, "100"}, {1000, "0"}}, {{250, 75}, {1000, 0}}},
      {"UInt", {{0, "4294967295"}, {1000, "4294967195"}}, {{500, 4294967245.0}}},
      {"Float", {{0, "0.0"}, {1000, "1.0"}}, {{500, 0.5}, {100, 0.1}}},
      {"Int", {{0, "0"}, {1000, "100"}, {2000, "0"}}, {{1500, 50}, {500, 50}, {2500, 0}}},
      {"Int", {{700, "42"}}, {{0, 42}, {700, 42}, {9000, 42}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.pszParam) + " keys from " + c.CKeys[0].second);
    CProbeModifier CProbe;
    ControllerPtr CLinear = MakeController("Lin Interpol");
    CLinear->Attach(CProbe.Param(c.pszParam));
    AddKeys(CLinear.get(), c.CKeys);
    ExpectSequence(CLinear.get(), CProbe, c.pszParam, c.CRows);
    // One call per row also covers the times outside the keys, where the value is merely held.
    EXPECT_EQ(static_cast<int>(c.CRows.size()), CProbe.Calls(c.pszParam));
  }
}

TEST(LinearController, InterpolatesColoursPerComponent) {
  CProbeModifier CProbe;
  ControllerPtr CLinear = MakeController("Lin Interpol");
  CLinear->Attach(CProbe.Param("Colour"));
  // (1,0,0,1) and (0,0,1,1) as packed ARGB texts.
  AddKeys(CLinear.get(), {{0, "4294901760"}, {1000, "4278190335"}});
  RunAt(CLinear.get(), 500);
  // The reference is taken once and read again after the next frame, so the controller has to
  // write into this same colour object. At halfway red falls from 1 to 0.5, blue rises from 0 to
  // 0.5, and alpha is 1 in both keys.
  const vantor::Color& rColour = ParamObject<vantor::Color>(&CProbe, "Colour");
  EXPECT_FLOAT_EQ(0.5f, rColour.r);
  EXPECT_FLOAT_EQ(0.0f, rColour.g);
  EXPECT_FLOAT_EQ(0.5f, rColour.b);
  EXPECT_FLOAT_EQ(1.0f, rColour.a);
  EXPECT_EQ(1, CProbe.Calls("Colour"));
  RunAt(CLinear.get(), 2000);
  EXPECT_FLOAT_EQ(0.0f, rColour.r);
  EXPECT_FLOAT_EQ(1.0f, rColour.b);
}

// Keys moved or removed between frames take effect at the next frame.
TEST(LinearController, FollowsEditedKeys) {
  CProbeModifier CProbe;
  ControllerPtr CLinear = MakeController("Lin Interpol");
  CLinear->Attach(CProbe.Param("Int"));
  AddKeys(CLinear.get(), {{0, "0"}, {1000, "100"}, {2000, "300"}});
  RunAt(CLinear.get(), 1500);
  EXPECT_EQ(200, GetParamAs<int>(&CProbe, "Int"));
  CLinear->GetKeyFrameable()->MoveKeyFrameAt(1, 3000);  // keys now 0:0, 2000:300, 3000:100
  // The move reorders the keys, so time 1000 now lies halfway between 0:0 and 2000:300 and gives
  // 150; with the old keys it would give 100.
  RunAt(CLinear.get(), 1000);
  EXPECT_EQ(150, GetParamAs<int>(&CProbe, "Int"));
  // Index 2 is the moved key, now last in time. Without it 2500 lies past the final key and holds
  // 300; with it the value would be 200.
  CLinear->GetKeyFrameable()->RemoveKeyFrameAt(2);
  RunAt(CLinear.get(), 2500);
  EXPECT_EQ(300, GetParamAs<int>(&CProbe, "Int"));
}

// ---- Catmull-Rom

TEST(CatmullRomController, FollowsTheSpline) {
  struct Case {
    const char* pszParam;
    const char* pszTension;
    std::vector<std::pair<int, const char*>> CKeys;
    std::vector<TimeValue> CRows;
  };
  // Each segment is a cubic with tangents (1 - tension) * (next - previous) / 2, where a missing
  // neighbour at either end is replaced by the end key itself. For keys 0, 100, 100 at a quarter
  // of the way both tangents are 50: 15.625 + 0.140625 * 50 - 0.046875 * 50 = 20.3125. Tension 1
  // removes the tangents and leaves 15.625. With 0, 100, 0 the middle tangent is 0, which gives
  // 22.65625.
  const Case kCases[] = {
      {"Float", "0", {{0, "0"}, {1000, "100"}, {2000, "100"}}, {{250, 20.3125}, {500, 50}, {1000, 100}, {-1, 0}}},
      {"Int", "0", {{0, "0"}, {1000, "100"}, {2000, "100"}}, {{250, 20}, {500, 50}}},
      {"UInt", "0", {{0, "0"}, {1000, "100"}, {2000, "100"}}, {{250, 20}}},
      {"Float", "1", {{0, "0"}, {1000, "100"}, {2000, "100"}}, {{250, 15.625}}},
      {"Float", "0", {{0, "0"}, {1000, "100"}, {2000, "0"}}, {{250, 22.65625}, {1500, 56.25}, {2000, 0}, {3000, 0}}},
      {"Float", "0", {{0, "10"}, {1000, "30"}}, {{500, 20}, {0, 10}, {1000, 30}}},
      {"Float", "0", {{400, "8"}}, {{0, 8}, {400, 8}, {900, 8}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.pszParam) + " tension " + c.pszTension + " " + std::to_string(c.CKeys.size()) +
                 " keys, last " + c.CKeys.back().second);
    CProbeModifier CProbe;
    ControllerPtr CSpline = MakeController("Catmull-Rom");
    SetParam(CSpline.get(), "Tension", c.pszTension);
    CSpline->Attach(CProbe.Param(c.pszParam));
    AddKeys(CSpline.get(), c.CKeys);
    ExpectSequence(CSpline.get(), CProbe, c.pszParam, c.CRows);
    EXPECT_EQ(static_cast<int>(c.CRows.size()), CProbe.Calls(c.pszParam));
  }
}

// Tension changes reach the next interpolated frame.
TEST(CatmullRomController, TensionTakesEffectAtTheNextFrame) {
  CProbeModifier CProbe;
  ControllerPtr CSpline = MakeController("Catmull-Rom");
  CSpline->Attach(CProbe.Param("Float"));
  AddKeys(CSpline.get(), {{0, "0"}, {1000, "100"}, {2000, "100"}});
  RunAt(CSpline.get(), 250);
  EXPECT_FLOAT_EQ(20.3125f, GetParamAs<float>(&CProbe, "Float"));
  SetParam(CSpline.get(), "Tension", "1");
  // The time is the same as in the frame before, so this also requires that a repeated time is
  // calculated again and not skipped.
  RunAt(CSpline.get(), 250);
  EXPECT_FLOAT_EQ(15.625f, GetParamAs<float>(&CProbe, "Float"));
}

}  // namespace
