// Parameter containers: the editor's parameter description, equality, and refused operations.
#include "framework/Data/MVParamContainer.h"

#include <gtest/gtest.h>

#include <string>

#include "demosys/MVParam.h"
#include "framework/Data/MVEnum.h"
#include "tests/support/ThrownText.h"

using namespace Morvek::Data;
using Morvek::Data::Exceptions::CMVException;
using Morvek::DemoSys::CMVGizmo;
using Morvek::DemoSys::CMVParam;

using testsupport::ThrownText;

TEST(CMVParamContainer, EmptyContainer) {
  CMVParamContainer c;
  EXPECT_STREQ("", c.GetRange());
  EXPECT_STREQ("<N/A>", c.ToString());
  EXPECT_STREQ("", c.GetName());
  EXPECT_FALSE(c.IsFixedSet());
  EXPECT_FALSE(c.IsNumeric());
  EXPECT_STREQ("class Morvek::Data::CMVParamContainer", c.GetType()->GetName());
}

TEST(CMVParamContainer, DescribesEachParameter) {
  CMVObject<int, int> count(3);
  CMVParam pCount(&count, "Count", "[0,255]");
  CMVObject<float, float> speed(1.0f);
  CMVParam pSpeed(&speed, "Speed");
  CMVEnum mode(false);
  mode.AddName(0, "Add");
  mode.AddName(1, "Mul");
  CMVParam pMode(&mode, "Mode");

  CMVParamContainer c;
  c.GetParameters().push_back(&pCount);
  EXPECT_STREQ("Count;class Morvek::Data::CMVObject<int,int>;3;FIXEDSET;[0,255];", c.GetRange());

  c.GetParameters().push_back(&pSpeed);
  c.GetParameters().push_back(&pMode);
  EXPECT_EQ(std::string("Count;class Morvek::Data::CMVObject<int,int>;3;FIXEDSET;[0,255];"
                        "Speed;class Morvek::Data::CMVObject<float,float>;1.;FIXEDSET;"
                        "[-3.402823e+38,3.402823e+38];"
                        "Mode;class Morvek::Data::CMVEnum;Add;NONFIXEDSET;Add,Mul;"),
            c.GetRange());
}

TEST(CMVParamContainer, GizmoAddsItsDirectChildrenOnly) {
  CMVObject<int, int> a(1), b(2), inner(3);
  CMVGizmo* pGroup = new CMVGizmo("General");
  pGroup->Append(new CMVParam(&a, "A"));
  CMVGizmo* pNested = new CMVGizmo("Nested");
  pNested->Append(new CMVParam(&inner, "Inner"));
  pGroup->Append(pNested);
  CMVParam pB(&b, "B");

  CMVParamContainer c;
  c.GetParameters().push_back(pGroup);
  c.GetParameters().push_back(&pB);
  const std::string CGizmoType =
      "class Morvek::Data::CMVObject<struct Morvek::Data::_,class Morvek::DemoSys::CMVGizmo>";
  EXPECT_EQ("General;" + CGizmoType + ";<N/A>;FIXEDSET;<N/A>;" +
                "A;class Morvek::Data::CMVObject<int,int>;1;FIXEDSET;[-2147483648,2147483647];" +
                "Nested;" + CGizmoType + ";<N/A>;FIXEDSET;<N/A>;" +
                "B;class Morvek::Data::CMVObject<int,int>;2;FIXEDSET;[-2147483648,2147483647];",
            c.GetRange());
  delete pGroup;
}

TEST(CMVParamContainer, NestedContainerDescribesItselfInItsRange) {
  CMVObject<int, int> v(5);
  CMVParam pV(&v, "V", "[0,9]");
  CMVParamContainer inner;
  inner.GetParameters().push_back(&pV);
  CMVParam pInner(&inner, "FX Parameters");
  CMVParamContainer outer;
  outer.GetParameters().push_back(&pInner);
  EXPECT_EQ(std::string("FX Parameters;class Morvek::Data::CMVParamContainer;<N/A>;NONFIXEDSET;"
                        "V;class Morvek::Data::CMVObject<int,int>;5;FIXEDSET;[0,9];;"),
            outer.GetRange());
}

TEST(CMVParamContainer, EqualityCloneAndAssign) {
  CMVObject<int, int> v(1), w(2);
  CMVParam pV(&v, "V"), pW(&w, "W");
  CMVParamContainer a, b;
  a.GetParameters().push_back(&pV);
  a.GetParameters().push_back(&pW);
  b.GetParameters().push_back(&pV);
  EXPECT_FALSE(a.Equals(&b));
  b.GetParameters().push_back(&pW);
  EXPECT_TRUE(a.Equals(&b));
  EXPECT_FALSE(a.Equals(&v));

  a.SetName("FX");
  IObject* pClone = a.Clone();
  EXPECT_TRUE(a.Equals(pClone));
  EXPECT_STREQ("FX", pClone->GetName());
  delete pClone;

  CMVParamContainer c;
  c.Assign(&a);
  EXPECT_TRUE(c.Equals(&a));
  EXPECT_STREQ("FX", c.GetName());
  CMVAny CAny = c.ToAny();
  EXPECT_EQ(2u, any_cast<CMVArray<CMVParam*>>(&CAny)->Size());
}

TEST(CMVParamContainer, RefusedOperationsLeaveItUnchanged) {
  CMVObject<int, int> v(1);
  CMVParam pV(&v, "V");
  CMVParamContainer c;
  c.GetParameters().push_back(&pV);
  c.SetName("Box");
  EXPECT_EQ("Not supported!", ThrownText([](CMVParamContainer& x) { x.FromString("1"); }, c));
  EXPECT_EQ("Not supported!", ThrownText([](CMVParamContainer& x) { x.SetRange("[0,1]"); }, c));
  EXPECT_EQ("Assign failed!", ThrownText([](CMVParamContainer& x) {
              CMVObject<int, int> i(4);
              x.Assign(&i);
            }, c));
  EXPECT_EQ(1u, c.GetParameters().Size());
  EXPECT_STREQ("Box", c.GetName());
}
