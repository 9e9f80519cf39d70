// What the nine controllers share: which value classes each drives (attach by the target's
// type, the key makers it installs), their shape as the editor sees it, one callback per
// written frame, and the guarded cases (no target, an unsupported target, re-attaching).
#include <gtest/gtest.h>

#include <string>

#include "framework/common/MVException.h"
#include "plugins/controllers/ControllerFramework.h"
#include "tests/plugins/controllers/ControllerTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

using controllertest::AddKey;
using controllertest::CProbeModifier;
using controllertest::GetParam;
using controllertest::GetParamAs;
using controllertest::MakeController;
using controllertest::ParamObject;
using controllertest::RunAt;
using Morvek::Data::Exceptions::CMVException;

const char* const kParams[] = {"Int", "UInt", "Float", "Bool", "Enum", "Colour", "Text"};

// Per controller: the value types in the editor's order, keyed or not, animatable or not, and
// for each probe parameter in kParams order whether attaching selects a routine.
struct Shape {
  const char* pszType;
  const char* pszValueTypes;
  bool bKeyed;
  bool bAnimatable;
  const char* pszDrives;  // one letter per kParams entry: y drives, n does not
};

const Shape kShapes[] = {
    {"Hold Controller",
     "class Morvek::Data::CMVObject<bool,bool>;class Morvek::Data::CMVObject<int,int>;"
     "class Morvek::Data::CMVObject<unsigned int,unsigned int>;class Morvek::Data::CMVObject<float,float>;"
     "class Morvek::Data::CMVEnum;",
     true, true, "yyyyynn"},
    {"Lin Interpol",
     "class Morvek::Data::CMVObject<int,int>;class Morvek::Data::CMVObject<unsigned int,unsigned int>;"
     "class Morvek::Data::CMVObject<float,float>;class vantor::Color;",
     true, false, "yyynnyn"},
    {"Catmull-Rom",
     "class Morvek::Data::CMVObject<int,int>;class Morvek::Data::CMVObject<unsigned int,unsigned int>;"
     "class Morvek::Data::CMVObject<float,float>;",
     true, true, "yyynnnn"},
    {"Perlin Noise",
     "class Morvek::Data::CMVObject<int,int>;class Morvek::Data::CMVObject<unsigned int,unsigned int>;"
     "class Morvek::Data::CMVObject<float,float>;",
     false, true, "yyynnnn"},
    {"Incoherent Noise",
     "class Morvek::Data::CMVObject<int,int>;class Morvek::Data::CMVObject<unsigned int,unsigned int>;"
     "class Morvek::Data::CMVObject<float,float>;",
     false, true, "yyynnnn"},
    {"Sine",
     "class Morvek::Data::CMVObject<int,int>;class Morvek::Data::CMVObject<unsigned int,unsigned int>;"
     "class Morvek::Data::CMVObject<float,float>;",
     false, true, "yyynnnn"},
    {"Mixer (int)", "class Morvek::Data::CMVObject<int,int>;", false, true, "ynnnnnn"},
    {"Mixer (float)", "class Morvek::Data::CMVObject<float,float>;", false, true, "nnynnnn"},
    {"Syncher",
     "class Morvek::Data::CMVObject<int,int>;class Morvek::Data::CMVObject<unsigned int,unsigned int>;"
     "class Morvek::Data::CMVObject<float,float>;",
     false, true, "yyynnnn"},
};

// A key text every driven class reads.
const char* KeyTextFor(const char* pszParam) {
  const std::string CName(pszParam);
  if (CName == "Bool") return "true";
  if (CName == "Enum") return "Two";
  return "3";
}

TEST(ControllerFramework, EachControllerShowsItsShape) {
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(s.pszType);
    controllertest::ControllerPtr CController = MakeController(s.pszType);
    ASSERT_TRUE(CController);
    EXPECT_STREQ(s.pszType, CController->GetTypeName()->c_str());
    std::string CTypes;
    for (Morvek::Data::IType* pType : *CController->GetValueTypes()) CTypes += std::string(pType->GetName()) + ";";
    EXPECT_EQ(s.pszValueTypes, CTypes);
    EXPECT_EQ(s.bKeyed, CController->IsKeyFrameable());
    EXPECT_EQ(s.bKeyed, CController->GetKeyFrameable() != nullptr);
    EXPECT_EQ(s.bAnimatable, CController->GetAnimatable() != nullptr);
    EXPECT_EQ(nullptr, CController->GetTarget());
  }
}

// Attaching to each parameter: the target and the parameter's controller are recorded either
// way; a supported type is written (one callback per frame), an unsupported one never is,
// and a keyed controller then refuses keys.
TEST(ControllerFramework, AttachSelectsByTheTargetsValueType) {
  for (const Shape& s : kShapes) {
    for (unsigned int i = 0; i < sizeof(kParams) / sizeof(kParams[0]); ++i) {
      SCOPED_TRACE(std::string(s.pszType) + " on " + kParams[i]);
      CProbeModifier CProbe;
      controllertest::ControllerPtr CController = MakeController(s.pszType);
      Morvek::DemoSys::CMVParam* pParam = CProbe.Param(kParams[i]);
      CController->Attach(pParam);
      EXPECT_EQ(pParam->m_pValue, CController->GetTarget());
      EXPECT_EQ(CController.get(), pParam->m_pController);
      const bool bDrives = s.pszDrives[i] == 'y';
      if (s.bKeyed) {
        if (bDrives) {
          AddKey(CController.get(), 0, KeyTextFor(kParams[i]));
        } else {
          EXPECT_EQ("Couldn't create keyframe!", testsupport::ThrownText([&] { AddKey(CController.get(), 0, "1"); }));
        }
      }
      const std::string CBefore = GetParam(&CProbe, kParams[i]);
      RunAt(CController.get(), 100);
      RunAt(CController.get(), 200);
      EXPECT_EQ(bDrives ? 2 : 0, CProbe.Calls(kParams[i]));
      EXPECT_EQ(bDrives ? 2 : 0, CProbe.TotalCalls());
      if (!bDrives) {
        EXPECT_EQ(CBefore, GetParam(&CProbe, kParams[i]));
      }
    }
  }
}

// Never attached, or keyed without keys: Execute returns true and touches nothing.
TEST(ControllerFramework, UnattachedOrKeylessControllersDoNothing) {
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(s.pszType);
    controllertest::ControllerPtr CController = MakeController(s.pszType);
    RunAt(CController.get(), 500);
    if (s.bKeyed) {
      CProbeModifier CProbe;
      CController->Attach(CProbe.Param("Int"));
      RunAt(CController.get(), 500);
      EXPECT_EQ(0, CProbe.TotalCalls());
    }
  }
}

// A controller moved to a second parameter drives only that one; the first forgets it.
TEST(ControllerFramework, ReattachingMovesTheController) {
  CProbeModifier CProbe;
  controllertest::ControllerPtr CSine = MakeController("Sine");
  CSine->Attach(CProbe.Param("Int"));
  CSine->Attach(CProbe.Param("Float"));
  EXPECT_EQ(nullptr, CProbe.Param("Int")->m_pController);
  EXPECT_EQ(CSine.get(), CProbe.Param("Float")->m_pController);
  RunAt(CSine.get(), 250);
  EXPECT_EQ(0, CProbe.Calls("Int"));
  EXPECT_EQ(1, CProbe.Calls("Float"));
  EXPECT_FLOAT_EQ(1.0f, GetParamAs<float>(&CProbe, "Float"));
  // Detached: nothing more is written.
  CSine->Attach(nullptr);
  EXPECT_EQ(nullptr, CProbe.Param("Float")->m_pController);
  RunAt(CSine.get(), 750);
  EXPECT_EQ(1, CProbe.Calls("Float"));
}

// Key values live in the pool of their class: removing the key leaves the value intact.
TEST(ControllerFramework, KeyValuesOutliveTheirKeys) {
  CProbeModifier CProbe;
  controllertest::ControllerPtr CHold = MakeController("Hold Controller");
  CHold->Attach(CProbe.Param("Int"));
  Morvek::DemoSys::CMVKeyFrameable* pKeys = CHold->GetKeyFrameable();
  pKeys->InsertKeyFrame(pKeys->CreateKeyFrame(0, "12"));
  Morvek::Data::IObject* pValue = pKeys->GetKeyFrame(0)->value;
  ASSERT_NE(nullptr, pValue);
  EXPECT_TRUE(pValue->GetType()->IsSameType(ParamObject<Morvek::Data::IObject>(&CProbe, "Int").GetType()));
  pKeys->RemoveKeyFrameAt(0);
  EXPECT_STREQ("12", pValue->ToString());
  // A text the value class refuses makes no key.
  CHold->Attach(CProbe.Param("Bool"));
  EXPECT_THROW(pKeys->CreateKeyFrame(0, "maybe"), CMVException);
  EXPECT_EQ(0u, pKeys->GetCount());
}

TEST(ControllerFramework, ConversionsOfComputedValues) {
  struct Row {
    double dIn;
    int iInt;
    unsigned int uUInt;
  };
  const Row kRows[] = {
      {2.9, 2, 2u},
      {-2.9, -2, 4294967294u},
      {4294967296.0 + 5.0, -2147483647 - 1, 5u},
      {1e300, -2147483647 - 1, 0u},
      {-1e300, -2147483647 - 1, 0u},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.dIn);
    EXPECT_EQ(r.iInt, MVControllers::MVTruncToInt(r.dIn));
    EXPECT_EQ(r.uUInt, MVControllers::MVTruncToUInt(r.dIn));
  }
}

}  // namespace
