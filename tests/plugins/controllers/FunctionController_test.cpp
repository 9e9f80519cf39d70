// The keyless controllers: noise, sine, synch and the two mixers, with the values their
// formulas give at given times, their determinism, and the guarded cases.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/common/MVException.h"
#include "plugins/controllers/MixerController.h"
#include "plugins/controllers/NoiseControllers.h"
#include "tests/plugins/controllers/ControllerTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

using controllertest::ControllerPtr;
using controllertest::CProbeModifier;
using controllertest::GetParam;
using controllertest::GetParamAs;
using controllertest::MakeController;
using controllertest::ParamObject;
using controllertest::RunAt;
using controllertest::SetParam;
using Morvek::Data::Exceptions::CMVException;

// Checks the keyless controllers against values that can be worked out by hand. The formula tests
// pass tables of rows to ExpectRows, which turns each row into settings, an attachment, a single
// frame and a comparison. Tests that need several frames, or a setting changed between frames,
// drive a probe and a controller directly with the shared helpers. Times are in milliseconds: with
// default settings a noise step and a sine period last 1000 ms, and a synch beat lasts 250 ms.
struct Setting {
  const char* pszName;
  const char* pszText;
};

// An empty CSettings leaves the controller at its defaults. The expected value is a double so that
// it can hold large unsigned results such as 4294967256 exactly, which a float could not.
struct Row {
  const char* pszType;
  std::vector<Setting> CSettings;
  const char* pszParam;
  int iTimeMs;
  double dExpected;
};

// Each row on a fresh probe and controller: the settings by "setparam", one frame, the value.
void ExpectRows(const std::vector<Row>& CRows) {
  for (const Row& r : CRows) {
    std::string CTrace = std::string(r.pszType) + " " + r.pszParam + " t=" + std::to_string(r.iTimeMs);
    for (const Setting& s : r.CSettings) CTrace += std::string(" ") + s.pszName + "=" + s.pszText;
    SCOPED_TRACE(CTrace);
    CProbeModifier CProbe;
    ControllerPtr CController = MakeController(r.pszType);
    for (const Setting& s : r.CSettings) SetParam(CController.get(), s.pszName, s.pszText);
    CController->Attach(CProbe.Param(r.pszParam));
    RunAt(CController.get(), r.iTimeMs);
    // The total is checked, not just the count of the named parameter, so a stray callback from
    // another parameter fails the row.
    EXPECT_EQ(1, CProbe.TotalCalls());
    const std::string CParam(r.pszParam);
    if (CParam == "Int") {
      // Integers are compared exactly, so a row has to state the result after truncation: 59.2 is
      // written as 59. Any name other than Int or UInt ends up in the last branch and is read as a
      // float, so rows can only use those two and Float.
      EXPECT_EQ(static_cast<int>(r.dExpected), GetParamAs<int>(&CProbe, "Int"));
    } else if (CParam == "UInt") {
      EXPECT_EQ(static_cast<unsigned int>(r.dExpected), GetParamAs<unsigned int>(&CProbe, "UInt"));
    } else {
      EXPECT_FLOAT_EQ(static_cast<float>(r.dExpected), GetParamAs<float>(&CProbe, "Float"));
    }
  }
}

// ---- Noise

TEST(NoiseControllers, TableIsAPermutation) {
  // A set drops duplicates, so 256 entries mean that no value occurs twice. The two checks below
  // pin the first and last entry, since the set says nothing about order.
  std::set<int> CSeen(MVControllers::g_abyNoiseTable, MVControllers::g_abyNoiseTable + 256);
  EXPECT_EQ(256u, CSeen.size());
  EXPECT_EQ(151, MVControllers::g_abyNoiseTable[0]);
  EXPECT_EQ(180, MVControllers::g_abyNoiseTable[255]);
}

// The value is Min Value + Amplitude x entry / 255. At 0 ms that is 151 / 255 = 0.5921569, and at
// 1000 ms it is 160 / 255 = 0.6274510. Perlin eases between neighbouring entries: at 250 ms the
// weight is 3 x 0.25² - 2 x 0.25³ = 0.15625, so 151 + 9 x 0.15625 = 152.40625, and divided by 255
// that is 0.5976716. Incoherent keeps the entry until the next step.
TEST(NoiseControllers, ValuesFromTheTable) {
  // Integer targets lose the fraction toward zero. With Amplitude 100 and Min Value -100 the first
  // entry gives 59.2 - 100 = -40.8, which becomes -40 and wraps to 4294967256 as an unsigned int.
  // Amplitude 0 leaves just Min Value.
  ExpectRows({
      {"Perlin Noise", {}, "Float", 0, 0.5921569},
      {"Perlin Noise", {}, "Float", 250, 0.5976716},
      {"Perlin Noise", {}, "Float", 500, 0.6098040},
      {"Perlin Noise", {}, "Float", 1000, 0.6274510},
      {"Perlin Noise", {}, "Float", 1500, 0.5823530},
      {"Perlin Noise", {{"Amplitude", "100"}}, "Int", 250, 59},
      {"Perlin Noise", {{"Amplitude", "100"}, {"Min Value", "-100"}}, "UInt", 0, 4294967256.0},
      {"Perlin Noise", {{"Frequency", "2"}}, "Float", 500, 0.6274510},
      {"Incoherent Noise", {}, "Float", 0, 0.5921569},
      {"Incoherent Noise", {}, "Float", 250, 0.5921569},
      {"Incoherent Noise", {}, "Float", 500, 0.5921569},
      {"Incoherent Noise", {}, "Float", 1000, 0.6274510},
      {"Incoherent Noise", {}, "Float", 1500, 0.6274510},
      {"Incoherent Noise", {{"Amplitude", "100"}}, "Int", 0, 59},
      {"Incoherent Noise", {{"Amplitude", "100"}}, "UInt", 2000, 53},
      {"Perlin Noise", {{"Min Value", "10"}, {"Amplitude", "0"}}, "Float", 777, 10},
      {"Incoherent Noise", {{"Min Value", "10"}, {"Amplitude", "0"}}, "Float", 777, 10},
  });
}

// No state between frames: the pattern repeats after 256 steps, and any order of times gives
// the values of playing forward.
TEST(NoiseControllers, DeterministicAndPeriodic) {
  for (const char* pszType : {"Perlin Noise", "Incoherent Noise"}) {
    SCOPED_TRACE(pszType);
    CProbeModifier CProbe;
    ControllerPtr CNoise = MakeController(pszType);
    SetParam(CNoise.get(), "Frequency", "3.5");
    CNoise->Attach(CProbe.Param("Float"));
    // Times 120 and 0 come back after later ones, so indices 1 and 4, and 0 and 5, have to match
    // exactly. A controller that carried anything over from the previous frame would break this.
    const int kTimes[] = {0, 120, 4000, 33333, 120, 0, 99999};
    std::vector<float> CForward;
    for (int t : kTimes) {
      RunAt(CNoise.get(), t);
      CForward.push_back(GetParamAs<float>(&CProbe, "Float"));
    }
    EXPECT_EQ(CForward[0], CForward[5]);
    EXPECT_EQ(CForward[1], CForward[4]);
    // At frequency 1 a step lasts 1000 ms, so 256 steps end at 256000 ms, where the table starts
    // over.
    SetParam(CNoise.get(), "Frequency", "1");
    RunAt(CNoise.get(), 0);
    const float fAtZero = GetParamAs<float>(&CProbe, "Float");
    RunAt(CNoise.get(), 256000);
    EXPECT_EQ(fAtZero, GetParamAs<float>(&CProbe, "Float"));
    // A stride of 997 ms moves 3 ms back within the 1000 ms step on every frame, so the samples
    // fall between table entries as well as on them. The bounds 0 and 1 hold for the default
    // Amplitude and Min Value; ASSERT stops at the first value outside them.
    for (int t = 0; t < 256000; t += 997) {
      RunAt(CNoise.get(), t);
      ASSERT_GE(GetParamAs<float>(&CProbe, "Float"), 0.0f);
      ASSERT_LE(GetParamAs<float>(&CProbe, "Float"), 1.0f);
    }
  }
}

// ---- Sine

TEST(SineController, Wave) {
  // The value is Min Value + Amplitude x sin(360° x Frequency x seconds + Phase), with Phase in
  // degrees. At 125 ms the default angle is 45°, giving 0.7071; at frequency 2 it is 90°, and with
  // Min Value 0.5 the result is 1.5. At 500 ms the computed sine is a tiny fraction rather than an
  // exact zero, and truncation to Int makes it 0.
  ExpectRows({
      {"Sine", {}, "Float", 0, 0.0},
      {"Sine", {}, "Float", 125, 0.70710677},
      {"Sine", {}, "Float", 250, 1.0},
      {"Sine", {}, "Float", 750, -1.0},
      {"Sine", {{"Phase", "90"}}, "Float", 0, 1.0},
      {"Sine", {{"Amplitude", "100"}}, "Int", 250, 100},
      {"Sine", {{"Amplitude", "100"}}, "Int", 500, 0},
      {"Sine", {{"Amplitude", "100"}}, "Int", 750, -100},
      {"Sine", {{"Amplitude", "10"}, {"Min Value", "20"}}, "UInt", 250, 30},
      {"Sine", {{"Frequency", "2"}, {"Min Value", "0.5"}}, "Float", 125, 1.5},
  });
}

// ---- Synch

TEST(SynchController, Shapes) {
  // A ramp is the elapsed part of the beat, scaled by Amplify and added to Min Value: 125 of 250
  // ms with Amplify 4 and Min Value 1 gives 1 + 4 x 0.5 = 3. The beat is Metrum Length / Beat, so
  // 3000 / 3 = 1000 ms puts 1500 halfway through the second one. Before Metrum Offset the ramp
  // adds nothing. In the Int row with Min Value 0.5, 0.5 + 0.6 = 1.1 yields 0 and not 1, so a
  // fraction is dropped before the addition.
  ExpectRows({
      {"Syncher", {}, "Float", 0, 1.0},
      {"Syncher", {}, "Float", 137, 1.0},
      {"Syncher", {}, "Float", 99999, 1.0},
      {"Syncher", {{"Type", "Ramp Up"}}, "Float", 125, 0.5},
      {"Syncher", {{"Type", "Ramp Up"}}, "Float", 249, 0.996},
      {"Syncher", {{"Type", "Ramp Up"}}, "Float", 250, 0.0},
      {"Syncher", {{"Type", "Ramp Up"}}, "Float", 375, 0.5},
      {"Syncher", {{"Type", "Ramp Down"}}, "Float", 125, -0.5},
      {"Syncher", {{"Type", "Ramp Up Reverse"}}, "Float", 50, 0.8},
      {"Syncher", {{"Type", "Ramp Down Reverse"}}, "Float", 50, -0.8},
      {"Syncher", {{"Type", "Ramp Up"}, {"Metrum Offset", "1000"}}, "Float", 900, 0.0},
      {"Syncher", {{"Type", "Ramp Up"}, {"Metrum Offset", "1000"}}, "Float", 1000, 0.0},
      {"Syncher", {{"Type", "Ramp Up"}, {"Metrum Offset", "1000"}}, "Float", 1125, 0.5},
      {"Syncher", {{"Type", "Ramp Up"}, {"Amplify", "4"}, {"Min Value", "1"}}, "Float", 125, 3.0},
      {"Syncher", {{"Type", "Ramp Up"}, {"Min Value", "0.5"}}, "Int", 150, 0},
      {"Syncher", {{"Type", "Ramp Up"}, {"Amplify", "10"}, {"Min Value", "2.9"}}, "Int", 150, 8},
      {"Syncher", {{"Type", "Ramp Down"}, {"Amplify", "10"}, {"Min Value", "10"}}, "UInt", 125, 5},
      {"Syncher", {{"Metrum Length", "3000"}, {"Beat", "3"}, {"Type", "Ramp Up"}}, "Float", 1500, 0.5},
      {"Syncher", {{"Metrum Count", "7"}, {"Type", "Ramp Up"}}, "Float", 125, 0.5},
  });
}

// Each digit of the pattern weights one beat, but only while Advanced Synching is on. The same
// times are therefore run twice, first expecting the plain 1 and then the digit.
TEST(SynchController, BeatPattern) {
  CProbeModifier CProbe;
  ControllerPtr CSynch = MakeController("Syncher");
  SetParam(CSynch.get(), "Beat Pattern (130024..)", "1302");
  CSynch->Attach(CProbe.Param("Float"));
  // The beat index is the time divided by 250, rounded down: 760 is beat 3 and takes the digit 2.
  // Time 1010 is beat 4, which starts again at the first of the four digits.
  const struct {
    int iTime;
    float fOff;
    float fOn;
  } kBeats[] = {{10, 1, 1}, {260, 1, 3}, {510, 1, 0}, {760, 1, 2}, {1010, 1, 1}, {1260, 1, 3}};
  for (const auto& b : kBeats) {
    SCOPED_TRACE(b.iTime);
    RunAt(CSynch.get(), b.iTime);
    EXPECT_FLOAT_EQ(b.fOff, GetParamAs<float>(&CProbe, "Float"));
  }
  // Switched on while attached: the next frame uses the pattern that was stored earlier, with no
  // need to attach again.
  SetParam(CSynch.get(), "Advanced Synching", "true");
  for (const auto& b : kBeats) {
    SCOPED_TRACE(b.iTime);
    RunAt(CSynch.get(), b.iTime);
    EXPECT_FLOAT_EQ(b.fOn, GetParamAs<float>(&CProbe, "Float"));
  }
  // An empty pattern weights nothing.
  SetParam(CSynch.get(), "Beat Pattern (130024..)", "");
  // Time 510 lies in the beat whose digit was 0, so a result of 1 shows that the earlier pattern
  // no longer counts.
  RunAt(CSynch.get(), 510);
  EXPECT_FLOAT_EQ(1.0f, GetParamAs<float>(&CProbe, "Float"));
}

// A letter fails the command and keeps the digits before it.
TEST(SynchController, PatternRefusesNonDigits) {
  CProbeModifier CProbe;
  ControllerPtr CSynch = MakeController("Syncher");
  CSynch->Attach(CProbe.Param("Float"));
  SetParam(CSynch.get(), "Advanced Synching", "true");
  EXPECT_EQ("Only numbers are allowed!",
            testsupport::ThrownText([&] { SetParam(CSynch.get(), "Beat Pattern (130024..)", "12a"); }));
  // The parameter keeps the whole refused text, although only the digits 1 and 2 take effect as
  // weights.
  EXPECT_EQ("12a", GetParam(CSynch.get(), "Beat Pattern (130024..)"));
  // The third beat has no digit of its own and stays at weight 1. The frames run 1 ms into each
  // beat, clear of the boundary.
  const float kExpected[] = {1, 2, 1};
  for (int iBeat = 0; iBeat < 3; ++iBeat) {
    RunAt(CSynch.get(), iBeat * 250 + 1);
    EXPECT_FLOAT_EQ(kExpected[iBeat], GetParamAs<float>(&CProbe, "Float")) << "beat " << iBeat;
  }
}

// A beat below 1 ms has no length: nothing is written (and nothing divides by zero).
TEST(SynchController, BeatWithoutLengthWritesNothing) {
  for (const Setting& s : {Setting{"Beat", "0"}, Setting{"Metrum Length", "3"}}) {
    SCOPED_TRACE(s.pszName);
    CProbeModifier CProbe;
    ControllerPtr CSynch = MakeController("Syncher");
    SetParam(CSynch.get(), s.pszName, s.pszText);
    CSynch->Attach(CProbe.Param("Int"));
    // Set directly on the value object, which does not go through the parameter's callback, so the
    // count stays 0. The number 77 would not survive if the controller wrote even a plain 0 or 1.
    ParamObject<Morvek::Data::CMVObject<int, int>>(&CProbe, "Int").SetValue(77);
    RunAt(CSynch.get(), 1234);
    EXPECT_EQ(77, GetParamAs<int>(&CProbe, "Int"));
    EXPECT_EQ(0, CProbe.TotalCalls());
  }
}

// ---- Mixers

TEST(MixerControllers, BlendTheirSources) {
  // The operands are a = (1 - Weight) x Src1 and b = Weight x Src2, joined by Mixing Op; the
  // default Weight of 0 yields Src1 alone. The int mixer truncates each operand first: 3 x 0.75 =
  // 2.25 and 5 x 0.25 = 1.25 become 2 + 1 = 3, where the float mixer gives 3.5. A zero divisor
  // gives 0. The last row multiplies 1073741823 by itself, and the product wraps to -2147483647.
  ExpectRows({
      {"Mixer (int)", {{"Src1", "7"}, {"Src2", "9"}}, "Int", 0, 7},
      {"Mixer (float)", {{"Src1", "7"}, {"Src2", "9"}}, "Float", 0, 7},
      {"Mixer (int)", {{"Src1", "7"}, {"Src2", "9"}, {"Weight", "1"}}, "Int", 0, 9},
      {"Mixer (float)", {{"Src1", "7"}, {"Src2", "9"}, {"Weight", "1"}}, "Float", 0, 9},
      {"Mixer (int)", {{"Src1", "10"}, {"Src2", "20"}, {"Weight", "0.5"}}, "Int", 0, 15},
      {"Mixer (float)", {{"Src1", "10"}, {"Src2", "20"}, {"Weight", "0.5"}}, "Float", 0, 15},
      {"Mixer (int)", {{"Src1", "3"}, {"Src2", "5"}, {"Weight", "0.25"}}, "Int", 0, 3},
      {"Mixer (float)", {{"Src1", "3"}, {"Src2", "5"}, {"Weight", "0.25"}}, "Float", 0, 3.5},
      {"Mixer (int)", {{"Src1", "3"}, {"Mixing Op", "Div"}}, "Int", 0, 0},
      {"Mixer (float)", {{"Src1", "3"}, {"Mixing Op", "Div"}}, "Float", 0, 0},
      {"Mixer (float)", {{"Src1", "8"}, {"Src2", "2"}, {"Weight", "0.5"}, {"Mixing Op", "Div"}}, "Float", 0, 4},
      {"Mixer (int)", {{"Src1", "-7"}, {"Src2", "4"}, {"Weight", "0.5"}, {"Mixing Op", "Div"}}, "Int", 0, -1},
      {"Mixer (int)", {{"Src1", "6"}, {"Src2", "6"}, {"Weight", "0.5"}, {"Mixing Op", "Min"}}, "Int", 0, 3},
      {"Mixer (int)", {{"Src1", "6"}, {"Src2", "6"}, {"Weight", "0.5"}, {"Mixing Op", "Max"}}, "Int", 0, 3},
      {"Mixer (float)", {{"Src1", "2"}, {"Src2", "8"}, {"Weight", "0.5"}, {"Mixing Op", "Min"}}, "Float", 0, 1},
      {"Mixer (float)", {{"Src1", "2"}, {"Src2", "8"}, {"Weight", "0.5"}, {"Mixing Op", "Max"}}, "Float", 0, 4},
      {"Mixer (float)", {{"Src1", "2"}, {"Src2", "8"}, {"Weight", "0.5"}, {"Mixing Op", "Mul"}}, "Float", 0, 4},
      {"Mixer (int)", {{"Src1", "2"}, {"Src2", "8"}, {"Weight", "0.5"}, {"Mixing Op", "Sub"}}, "Int", 0, -3},
      {"Mixer (int)", {{"Src1 Op", "Weight"}, {"Weight", "0.7"}}, "Int", 0, 0},
      {"Mixer (float)", {{"Src1 Op", "Weight"}, {"Src2 Op", "Zero"}, {"Weight", "0.5"}}, "Float", 0, 0.25},
      {"Mixer (float)", {{"Src1 Op", "One"}, {"Src2 Op", "Zero"}, {"Weight", "0.5"}, {"Mixing Op", "Sub"}}, "Float",
       0, 0.5},
      {"Mixer (int)", {{"Src1 Op", "One"}, {"Src2 Op", "Zero"}, {"Weight", "0.5"}, {"Mixing Op", "Sub"}}, "Int", 0, 0},
      {"Mixer (int)", {{"Src1", "2147483647"}, {"Src2", "2147483647"}, {"Weight", "0.5"}, {"Mixing Op", "Mul"}},
       "Int", 0, -2147483647},
  });
}

// The sources may themselves be driven: a sine on Src2 runs first and the mixer follows it.
TEST(MixerControllers, SourcesCanBeDriven) {
  // Weight 1 removes Src1 from the blend, so the result is exactly what the sine wrote to Src2.
  CProbeModifier CProbe;
  ControllerPtr CMixer = MakeController("Mixer (float)");
  // Declared after the mixer and so released before it, while the parameter it is attached to
  // still exists.
  ControllerPtr CSine = MakeController("Sine");
  SetParam(CMixer.get(), "Weight", "1");
  CSine->Attach(CMixer->GetAnimatable()->GetParamByName("Src2"));
  CMixer->Attach(CProbe.Param("Float"));
  // The mixer reads Src2 during its own frame. Run the other way round, it would blend the value
  // Src2 held before the sine's frame.
  RunAt(CSine.get(), 250);
  RunAt(CMixer.get(), 250);
  EXPECT_FLOAT_EQ(1.0f, GetParamAs<float>(&CProbe, "Float"));
}

// The smallest int divided by -1 wraps to itself instead of trapping (reachable with a
// weight outside its published range: weight -1 gives a = 2 x Src1 and b = -Src2); an
// unknown mixing key stores nothing but still calls back.
TEST(MixerControllers, EdgeArithmetic) {
  CProbeModifier CProbe;
  ControllerPtr CController = MakeController("Mixer (int)");
  CController->Attach(CProbe.Param("Int"));
  SetParam(CController.get(), "Src1", "-1073741824");
  SetParam(CController.get(), "Src2", "1");
  SetParam(CController.get(), "Weight", "-1");
  SetParam(CController.get(), "Mixing Op", "Div");
  // Here a = 2 x -1073741824 = -2147483648 and b = -1. The true quotient 2147483648 does not fit
  // an int, and a plain signed division of these two is undefined in C++.
  RunAt(CController.get(), 0);
  EXPECT_EQ(-2147483647 - 1, GetParamAs<int>(&CProbe, "Int"));
  EXPECT_EQ(1, CProbe.Calls("Int"));

  // A 5 differs from the earlier result, so it shows whether the next frame stores anything.
  ParamObject<Morvek::Data::CMVObject<int, int>>(&CProbe, "Int").SetValue(5);
  // The number is put straight into the enum object, because setting by text would need one of the
  // operation names.
  ParamObject<Morvek::Data::CMVEnum>(CController.get(), "Mixing Op").SetValue(9);
  RunAt(CController.get(), 0);
  EXPECT_EQ(5, GetParamAs<int>(&CProbe, "Int"));
  // The count runs on from the first frame: one callback from the division and one from the frame
  // that stored nothing.
  EXPECT_EQ(2, CProbe.Calls("Int"));
}

// Attached to a value of another class, a mixer writes nothing (it would overwrite a foreign
// object).
TEST(MixerControllers, RefuseForeignTargets) {
  // With Weight at its default the result would be Src1, here 3, so a write that slipped through
  // would change the target's text. UInt is in the list because matching size is not enough: the
  // value class itself has to match.
  for (const char* pszType : {"Mixer (int)", "Mixer (float)"}) {
    for (const char* pszParam : {"UInt", "Bool", "Enum", "Colour", "Text"}) {
      SCOPED_TRACE(std::string(pszType) + " on " + pszParam);
      CProbeModifier CProbe;
      ControllerPtr CMixer = MakeController(pszType);
      SetParam(CMixer.get(), "Src1", "3");
      CMixer->Attach(CProbe.Param(pszParam));
      const std::string CBefore = GetParam(&CProbe, pszParam);
      RunAt(CMixer.get(), 0);
      EXPECT_EQ(CBefore, GetParam(&CProbe, pszParam));
      EXPECT_EQ(0, CProbe.TotalCalls());
    }
  }
}

// These texts are what settings are written in, so changing one breaks the rows above that use it,
// such as "Div" or "Weight". The defaults are also why rows without an operand setting read Src1
// first and Src2 second.
TEST(MixerControllers, OperandNamesAndDefaults) {
  ControllerPtr CMixer = MakeController("Mixer (float)");
  EXPECT_STREQ("SourceVal,DstVal,Zero,One,Weight", ParamObject<Morvek::Data::IObject>(CMixer.get(), "Src1 Op").GetRange());
  EXPECT_STREQ("SourceVal,DstVal,Zero,One,Weight", ParamObject<Morvek::Data::IObject>(CMixer.get(), "Src2 Op").GetRange());
  EXPECT_EQ("SourceVal", GetParam(CMixer.get(), "Src1 Op"));
  EXPECT_EQ("DstVal", GetParam(CMixer.get(), "Src2 Op"));
  EXPECT_EQ("Add", GetParam(CMixer.get(), "Mixing Op"));
  EXPECT_STREQ("Add,Sub,Mul,Div,Min,Max", ParamObject<Morvek::Data::IObject>(CMixer.get(), "Mixing Op").GetRange());
  // The range is published but not enforced by setting the parameter: EdgeArithmetic runs with a
  // weight of -1.
  EXPECT_STREQ("[0.0,1.0]", ParamObject<Morvek::Data::IObject>(CMixer.get(), "Weight").GetRange());
  EXPECT_STREQ("Src2 Op", ParamObject<Morvek::Data::IObject>(CMixer.get(), "Src2 Op").GetName());
}

}  // namespace
