// Strings and text formatting: CMVString, its variants, MVFormat/MVSPrintf, the number texts.
#include "framework/common/MVString.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <limits>
#include <string>

using Morvek::Data::CMVFileName;
using Morvek::Data::CMVString;
using Morvek::Data::IObject;
using Morvek::Data::MVFormat;
using Morvek::Data::MVSPrintf;

TEST(CMVString, DefaultIsEmptyText) {
  CMVString s;
  EXPECT_EQ(0u, s.Length());
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_STREQ("", s.c_str());
  EXPECT_STREQ("", CMVString(static_cast<const char*>(nullptr)).c_str());
  EXPECT_STREQ("x", CMVString('x').c_str());
}

struct CompareCase { const char* a; const char* b; int sign; };
const CompareCase kCompareCases[] = {
    {"abc", "ABC", 0}, {"ab", "abc", -1}, {"abc", "ab", 1}, {"a_", "ab", -1},
    {"Zeta", "alpha", 1}, {"_x", "A", -1}, {"", "", 0}, {"\xe9", "a", 1},
};
TEST(CMVString, CompareIgnoresCaseOfLettersOnly) {
  for (const CompareCase& c : kCompareCases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.a << "\" / \"" << c.b << '"');
    const int r = CMVString(c.a).Compare(CMVString(c.b));
    EXPECT_EQ(c.sign, (r > 0) - (r < 0));
    EXPECT_EQ(c.sign == 0, c.a == CMVString(c.b));
    EXPECT_EQ(c.sign == 0, Morvek::Data::Compare(CMVString(c.a), CMVString(c.b)) == 0);
  }
}

struct FindCase { const char* text; const char* needle; int expected; };
const FindCase kFindCases[] = {
    {"demo.rar", "rar", 5}, {"abc", "abd", -1}, {"aaab", "aab", 1}, {"abc", "", 0},
    {"", "a", -1}, {"ABC", "b", -1},
};
TEST(CMVString, FindReturnsFirstIndex) {
  for (const FindCase& c : kFindCases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.text << "\" / \"" << c.needle << '"');
    EXPECT_EQ(c.expected, CMVString(c.text).Find(c.needle));
  }
}

TEST(CMVString, SubStringClampsToTheText) {
  const CMVString s("demo.rar");
  EXPECT_STREQ("", s.SubString(0, 0).c_str());
  EXPECT_STREQ("rar", s.SubString(5, 3).c_str());
  // Outside the text: clamped, never read past the NUL.
  EXPECT_STREQ("ar", s.SubString(6, 10).c_str());
  EXPECT_STREQ("", s.SubString(20, 3).c_str());
  EXPECT_STREQ("de", s.SubString(-3, 2).c_str());
}

TEST(CMVString, AssignAppendAndConcatenate) {
  CMVString s("abc");
  s = s.c_str() + 1;  // the source lies inside the string itself
  EXPECT_STREQ("bc", s.c_str());
  s += CMVString("de");
  EXPECT_STREQ("bcde", s.c_str());
  EXPECT_EQ(4u, s.Length());
  EXPECT_STREQ("bcdef", (s + CMVString("f")).c_str());
  s += s;
  EXPECT_STREQ("bcdebcde", s.c_str());
  s = "";
  EXPECT_TRUE(s.IsEmpty());
}

TEST(CMVString, CopyCarriesTheTextOnly) {
  CMVFileName f("shader.fx");
  f.SetName("file");
  f.SetRange("Effect File (*.fx)|*.fx|All Files (*.*)|*.*");
  CMVString copy(f);
  EXPECT_STREQ("shader.fx", copy.c_str());
  EXPECT_EQ(nullptr, copy.GetName());
  EXPECT_STREQ("<N/A>", copy.GetRange());
  EXPECT_TRUE(copy.IsFixedSet());
  CMVString assigned("x");
  assigned.SetName("keep");
  assigned = f;
  EXPECT_STREQ("shader.fx", assigned.c_str());
  EXPECT_STREQ("keep", assigned.GetName());
}

TEST(CMVString, TypedValueOperations) {
  struct TypeCase { const IObject* object; const char* name; };
  CMVString s("a");
  CMVFileName f("b");
  Morvek::Data::CMVEditableString e("c");
  Morvek::Data::CMVNumericString n("d");
  const TypeCase kTypes[] = {{&s, "class Morvek::Data::CMVString"}, {&f, "class Morvek::Data::CMVFileName"},
                             {&e, "class Morvek::Data::CMVEditableString"},
                             {&n, "class Morvek::Data::CMVNumericString"}};
  for (const TypeCase& c : kTypes) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.name, c.object->GetType()->GetName());
    EXPECT_FALSE(c.object->IsNumeric());
    IObject* pClone = c.object->Clone();
    EXPECT_TRUE(pClone->GetType()->IsSameType(c.object->GetType()));
    EXPECT_STREQ(c.object->ToString(), pClone->ToString());
    EXPECT_TRUE(pClone->Equals(c.object));
    delete pClone;
    IObject* pNew = c.object->GetType()->CreateInstance();
    EXPECT_TRUE(pNew->GetType()->IsSameType(c.object->GetType()));
    EXPECT_STREQ("", pNew->ToString());
    delete pNew;
  }
  EXPECT_FALSE(s.Equals(&f));  // another class
  CMVString t("A");
  EXPECT_FALSE(s.Equals(&t));  // the text compares exactly
  t.FromString("  quoted; text ");
  EXPECT_STREQ("  quoted; text ", t.ToString());
  s.Assign(&t);
  EXPECT_STREQ("  quoted; text ", s.c_str());
  EXPECT_EQ(&CMVString::Empty(), &CMVString::Empty());
  EXPECT_TRUE(CMVString::Empty().IsEmpty());
}

TEST(MVToLower, ChangesAsciiLettersOnly) {
  char text[] = "AbZ-09_\xc4\xe4@[`{";
  EXPECT_EQ(text, Morvek::Data::MVToLower(text));
  EXPECT_STREQ("abz-09_\xc4\xe4@[`{", text);
  EXPECT_STREQ("ABZ-09_\xc4\xe4@[`{", Morvek::Data::MVToUpper(text));
}

TEST(MVFormat, Conversions) {
  CMVString obj("value");
  EXPECT_STREQ("-12/ff/101", MVFormat("%d/%x/%b", -12, 255, 5).c_str());
  EXPECT_STREQ("-2147483648 -10000000000000000000000000000000",
               MVFormat("%d %b", std::numeric_limits<int>::min(), std::numeric_limits<int>::min()).c_str());
  EXPECT_STREQ("0 0 0 ffffffff", MVFormat("%d %b %x %x", 0, 0, 0u, 0xFFFFFFFFu).c_str());
  EXPECT_STREQ("<NULL>", MVFormat("%s", static_cast<const char*>(nullptr)).c_str());
  EXPECT_STREQ("[]", MVFormat("[%s]", "").c_str());
  EXPECT_STREQ("<NULLOBJ>", MVFormat("%o", static_cast<const IObject*>(nullptr)).c_str());
  EXPECT_STREQ("is value", MVFormat("is %o", static_cast<const IObject*>(&obj)).c_str());
  EXPECT_STREQ("100%%", MVFormat("100%%").c_str());
  EXPECT_STREQ("abc", MVFormat("abc%").c_str());
  // Unknown conversions are written unchanged and take no argument: 7 goes to the %d.
  EXPECT_STREQ("%5d %l %u %c %X 7", MVFormat("%5d %l %u %c %X %d", 7).c_str());
}

TEST(MVFormat, LongTextsGrowTheBuffer) {
  const std::string big(5000, 'x');
  CMVString s = MVFormat("<%s>", big.c_str());
  EXPECT_EQ(5002u, s.Length());
  CMVString t;
  EXPECT_EQ(5003, t.Format("[%s]", big.c_str()));
  EXPECT_EQ(5002u, t.Length());
  EXPECT_EQ(']', t.c_str()[5001]);
}

TEST(MVSPrintf, WritesNoMoreThanItsBuffer) {
  char buffer[16];
  EXPECT_EQ(6, MVSPrintf(buffer, sizeof(buffer), "%d Hz", 60));
  EXPECT_STREQ("60 Hz", buffer);
  // A longer text is cut at the buffer, which stays terminated; the guard bytes stay.
  char guarded[12];
  std::memset(guarded, '#', sizeof(guarded));
  EXPECT_EQ(20, MVSPrintf(guarded, 8, "%s", "0123456789abcdefghi"));
  EXPECT_STREQ("0123456", guarded);
  EXPECT_EQ('#', guarded[8]);
}

struct FloatCase { double value; const char* text; };
// %f narrows to float first.
const FloatCase kPercentFCases[] = {
    {2.0, "2."}, {1.0, "1."}, {0.0, "0."}, {0.1, "0.10000000149"}, {1e20, "1.00000002004e+020"},
    {0.5, "0.5"}, {-2.25, "-2.25"}, {1234.5, "1234.5"}, {0.05, "5.00000007451e-002"},
    {1e12, "999999995904"}, {0.001, "1.0000000475e-003"},
};
TEST(MVFormat, PercentFWritesTheTwelveDigitFormOfTheFloat) {
  for (const FloatCase& c : kPercentFCases) {
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(c.text, MVFormat("%f", c.value).c_str());
  }
  EXPECT_STREQ("<ERROR>", MVFormat("%f", std::numeric_limits<double>::infinity()).c_str());
}

// The form itself, on doubles (not narrowed).
const FloatCase kTwelveDigitCases[] = {
    {1, "1."}, {0, "0."}, {0.5, "0.5"}, {0.05, "5.e-002"}, {1234.5, "1234.5"},
    {123456789012.0, "123456789012"}, {1e12, "1.e+012"}, {-2.25, "-2.25"}, {0.1, "0.1"},
    {9.9999999999999, "10."}, {999999999999.6, "1000000000000"}, {1e-300, "1.e-300"},
    {DBL_MAX, "1.79769313486e+308"}, {-0.0, "0."}, {5e-324, "4.94065645841e-324"},
};
TEST(MVFloatToText, TwelveDigitForm) {
  for (const FloatCase& c : kTwelveDigitCases) {
    SCOPED_TRACE(c.text);
    char text[32];
    ASSERT_TRUE(Morvek::Data::MVFloatToText(c.value, text));
    EXPECT_STREQ(c.text, text);
  }
  char untouched[32] = "keep";
  EXPECT_FALSE(Morvek::Data::MVFloatToText(std::numeric_limits<double>::quiet_NaN(), untouched));
  EXPECT_STREQ("keep", untouched);
}

TEST(MVFormat, PercentEWritesTheBitFields) {
  const FloatCase kCases[] = {
      {1.0, "+0.8388608E0"}, {0.5, "+0.8388608E-1"}, {-3.0, "-0.12582912E1"}, {0.0, "+0"},
      {-0.0, "-0"}, {1e-40, "+DENORMAL"}, {std::numeric_limits<double>::infinity(), "+INF"},
      {-std::numeric_limits<double>::quiet_NaN(), "-NAN"},
  };
  for (const FloatCase& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(c.text, MVFormat("%e", c.value).c_str());
  }
}
