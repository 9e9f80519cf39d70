// Enumerations: names, text forms, range lists, the fill function and bad names.
#include "framework/Data/MVEnum.h"

#include <gtest/gtest.h>

using namespace Morvek::Data;
using Morvek::Data::Exceptions::CMVException;

namespace {

CMVEnum BlendModes() {
  CMVEnum e;
  e.AddName(3, "Add");
  e.AddName(1, "Multiply");
  return e;
}

struct FillCount {
  int iCalls = 0;
  bool bAddNames = true;
};

void FillAB(void* pUserData, CMVEnum::NameMap* pNames) {
  FillCount* pCount = static_cast<FillCount*>(pUserData);
  ++pCount->iCalls;
  if (!pCount->bAddNames) return;
  (*pNames)[0] = "A";
  (*pNames)[1] = "B";
}

}  // namespace

TEST(CMVEnum, NewEnumerationHasNoValue) {
  CMVEnum e;
  EXPECT_STREQ("<N/A>", e.ToString());
  EXPECT_STREQ("", e.GetRange());
  EXPECT_EQ(-1, e.GetValue());
  EXPECT_TRUE(e.IsFixedSet());
  EXPECT_FALSE(CMVEnum(false).IsFixedSet());
  EXPECT_EQ(nullptr, e.GetName());
  EXPECT_STREQ("class Morvek::Data::CMVEnum", e.GetType()->GetName());
  EXPECT_FALSE(e.IsNumeric());
}

TEST(CMVEnum, FirstNameAddedIsTheValueAndRangeFollowsKeys) {
  CMVEnum e = BlendModes();
  EXPECT_EQ(3, e.GetValue());
  EXPECT_STREQ("Multiply,Add", e.GetRange());
  EXPECT_STREQ("Add", e.ToString());
  CMVAny CAny = e.ToAny();
  EXPECT_EQ(3, *any_cast<int>(&CAny));

  e.AddName(1, "Screen");  // replaces the name, keeps the value
  EXPECT_EQ(3, e.GetValue());
  EXPECT_STREQ("Screen,Add", e.GetRange());

  e.RemoveName(3);
  EXPECT_EQ(3, e.GetValue());
  EXPECT_STREQ("<N/A>", e.ToString());
}

TEST(CMVEnum, FromStringMatchesIgnoringCase) {
  CMVEnum e = BlendModes();
  e.FromString("multiply");
  EXPECT_EQ(1, e.GetValue());
  e.FromString("<n/a>");
  EXPECT_EQ(1, e.GetValue());
}

TEST(CMVEnum, UnknownNameThrowsAndKeepsTheValue) {
  CMVEnum e = BlendModes();
  try {
    e.FromString("Screen");
    FAIL() << "nothing thrown";
  } catch (const CMVException& x) {
    EXPECT_STREQ("Couldn't create enum from string 'Screen': unkown specifier", x.What());
  }
  EXPECT_EQ(3, e.GetValue());

  CMVString CText("Overlay");
  EXPECT_THROW(e.Assign(&CText), CMVException);
  EXPECT_EQ(3, e.GetValue());
  CText = "MULTIPLY";
  e.Assign(&CText);
  EXPECT_EQ(1, e.GetValue());
}

TEST(CMVEnum, FillFunctionRefreshesANonFixedSet) {
  FillCount count;
  CMVEnum e(false);
  e.SetFillFunction(&FillAB, &count);
  EXPECT_STREQ("A,B", e.GetRange());
  EXPECT_EQ(1, count.iCalls);  // the map was filled, so ToString does not ask again
  EXPECT_STREQ("<N/A>", e.ToString());
  EXPECT_EQ(1, count.iCalls);
  e.FromString("b");
  EXPECT_EQ(1, e.GetValue());

  FillCount fresh;
  CMVEnum f(false);
  f.SetFillFunction(&FillAB, &fresh);
  f.ToString();
  EXPECT_EQ(1, fresh.iCalls);

  // An empty refresh: GetRange asks once, ToString once more.
  FillCount empty;
  empty.bAddNames = false;
  CMVEnum g(false);
  g.SetFillFunction(&FillAB, &empty);
  EXPECT_STREQ("", g.GetRange());
  EXPECT_EQ(2, empty.iCalls);

  // A name the list did not hold when it was filled is looked up in a fresh list: entities
  // made after an earlier read can still be named.
  FillCount late;
  late.bAddNames = false;
  CMVEnum k(false);
  k.SetFillFunction(&FillAB, &late);
  k.GetRange();
  late.bAddNames = true;
  k.FromString("B");
  EXPECT_EQ(1, k.GetValue());
  EXPECT_THROW(k.FromString("C"), CMVException);
  EXPECT_EQ(1, k.GetValue());

  // A fixed set never asks.
  FillCount fixed;
  CMVEnum h;
  h.SetFillFunction(&FillAB, &fixed);
  h.GetRange();
  h.ToString();
  EXPECT_EQ(0, fixed.iCalls);
}

TEST(CMVEnum, EqualsComparesTypeAndValue) {
  CMVEnum a = BlendModes();
  CMVEnum b;
  b.AddName(3, "Other");
  EXPECT_TRUE(a.Equals(&b));
  b.AddName(1, "x");
  b.SetValue(1);
  EXPECT_FALSE(a.Equals(&b));
  CMVObject<int, int> three(3);
  EXPECT_FALSE(a.Equals(&three));
  EXPECT_FALSE(a.Equals(nullptr));
}

TEST(CMVEnum, CloneCarriesNamesOnlyAndCopiesCarryEverything) {
  FillCount count;
  CMVEnum e(false);
  e.SetFillFunction(&FillAB, &count);
  e.AddName(7, "Seven");
  e.AddName(8, "Eight");
  e.SetValue(8);
  e.SetName("mode");

  IObject* pClone = e.Clone();
  CMVEnum* pEnum = dynamic_cast<CMVEnum*>(pClone);
  ASSERT_NE(nullptr, pEnum);
  EXPECT_EQ(-1, pEnum->GetValue());
  EXPECT_TRUE(pEnum->IsFixedSet());
  EXPECT_EQ(nullptr, pEnum->GetName());
  EXPECT_STREQ("Seven,Eight", pClone->GetRange());
  EXPECT_EQ(0, count.iCalls);
  delete pClone;

  CMVEnum copy(e);
  EXPECT_EQ(8, copy.GetValue());
  EXPECT_FALSE(copy.IsFixedSet());
  EXPECT_EQ(&count, copy.GetUserData());
  EXPECT_STREQ("Eight", copy.ToString());
  copy.GetRange();
  EXPECT_EQ(1, count.iCalls);
}

// A static name is kept as it is; a copied one over it (and a static one over a copy) replaces it.
TEST(CMVEnum, StaticNameIsKeptAndReplacedLikeACopy) {
  static const char kName[] = "Blend operation";
  CMVEnum e;
  e.SetStaticName(kName);
  EXPECT_EQ(kName, e.GetName());
  char szName[8] = "mode";
  e.SetName(szName);
  szName[0] = 'X';
  EXPECT_STREQ("mode", e.GetName());
  e.SetStaticName(kName);
  EXPECT_EQ(kName, e.GetName());
  CMVEnum copy(e);
  EXPECT_EQ(nullptr, copy.GetName());
}

// Copies share their names until one changes them: a change reaches that copy alone, in
// every direction (source, copy, clone) and by each way of changing names.
TEST(CMVEnum, CopiesKeepTheirNamesApartWhenEitherChanges) {
  struct Change {
    const char* pszWhat;
    void (*Apply)(CMVEnum&);
    const char* pszChangedRange;
  };
  const Change kChanges[] = {
      {"AddName", [](CMVEnum& e) { e.AddName(2, "Screen"); }, "Multiply,Screen,Add"},
      {"RemoveName", [](CMVEnum& e) { e.RemoveName(3); }, "Multiply"},
      {"GetNames", [](CMVEnum& e) { e.GetNames()[1] = "Darken"; }, "Darken,Add"},
  };
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.pszWhat);
    const CMVEnum source = BlendModes();
    CMVEnum copy(source), assigned, changedSource(source);
    assigned = source;
    IObject* pClone = source.Clone();
    c.Apply(copy);
    EXPECT_STREQ(c.pszChangedRange, copy.GetRange());
    EXPECT_STREQ("Multiply,Add", source.GetRange());
    EXPECT_STREQ("Multiply,Add", assigned.GetRange());
    EXPECT_STREQ("Multiply,Add", pClone->GetRange());
    CMVEnum fromSource(changedSource);
    c.Apply(changedSource);
    EXPECT_STREQ(c.pszChangedRange, changedSource.GetRange());
    EXPECT_STREQ("Multiply,Add", fromSource.GetRange());
    fromSource.FromString("add");
    EXPECT_EQ(3, fromSource.GetValue());
    delete pClone;
  }
  // A non-fixed copy's fill function fills its own names only.
  FillCount count;
  CMVEnum open(false);
  open.SetFillFunction(&FillAB, &count);
  CMVEnum openCopy(open);
  EXPECT_STREQ("A,B", openCopy.GetRange());
  open.SetFillFunction(nullptr, nullptr);
  EXPECT_STREQ("", open.GetRange());
  EXPECT_STREQ("<N/A>", open.ToString());
}

TEST(CMVEnum, SetRangeIsRebuiltFromTheNames) {
  CMVEnum e = BlendModes();
  e.SetRange("anything");
  EXPECT_STREQ("Multiply,Add", e.GetRange());
}

TEST(CMVEnum, TypeObjectCreatesDefaultEnumeration) {
  IObject* pNew = CMVEnum().GetType()->CreateInstance();
  ASSERT_NE(nullptr, dynamic_cast<CMVEnum*>(pNew));
  EXPECT_STREQ("<N/A>", pNew->ToString());
  delete pNew;
}
