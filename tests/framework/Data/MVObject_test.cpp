// Typed values: CMVObject<T,U>, CMVType, CMVAny, MVToString/MVFromString, the type names.
#include "framework/Data/MVObject.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>

#include "framework/common/MVString.h"
#include "tests/support/ThrownText.h"

using namespace Morvek::Data;
using Morvek::Data::Exceptions::CMVException;

using testsupport::ThrownText;

TEST(CMVObject, NewIntValue) {
  CMVObject<int, int> v;
  EXPECT_EQ(0, v.GetValue());
  EXPECT_TRUE(v.IsFixedSet());
  EXPECT_EQ(nullptr, v.GetName());
  const char* pszRange = v.GetRange();
  EXPECT_STREQ("[-2147483648,2147483647]", pszRange);
  EXPECT_EQ(pszRange, v.GetRange());  // stored once
  v.SetRange("[0,10]");
  EXPECT_STREQ("[0,10]", v.GetRange());
  char name[] = "count";
  v.SetName(name);
  name[0] = 'X';  // the value keeps its own copy
  EXPECT_STREQ("count", v.GetName());
}

struct TypeCase {
  IObject* object;
  const char* typeName;
  const char* range;
  bool numeric;
};
TEST(CMVObject, TypeNamesRangesAndNumericFlag) {
  CMVObject<int, int> i;
  CMVObject<unsigned int, unsigned int> u;
  CMVObject<bool, bool> b;
  CMVObject<float, float> f;
  CMVObject<unsigned short, unsigned short> us;
  CMVObject<unsigned char, unsigned char> uc;
  CMVObject<__int64, __int64> i64;
  CMVObject<_, _> none;
  const TypeCase kCases[] = {
      {&i, "class Morvek::Data::CMVObject<int,int>", "[-2147483648,2147483647]", true},
      {&u, "class Morvek::Data::CMVObject<unsigned int,unsigned int>", "[0,4294967295]", true},
      {&b, "class Morvek::Data::CMVObject<bool,bool>", "true,false", false},
      {&f, "class Morvek::Data::CMVObject<float,float>", "[-3.402823e+38,3.402823e+38]", true},
      {&us, "class Morvek::Data::CMVObject<unsigned short,unsigned short>", "[0,65535]", true},
      {&uc, "class Morvek::Data::CMVObject<unsigned char,unsigned char>", "[0,255]", true},
      {&i64, "class Morvek::Data::CMVObject<__int64,__int64>", "[-9223372036854775808,9223372036854775807]", true},
      {&none, "class Morvek::Data::CMVObject<struct Morvek::Data::_,struct Morvek::Data::_>", "<N/A>", false},
  };
  for (const TypeCase& c : kCases) {
    SCOPED_TRACE(c.typeName);
    EXPECT_STREQ(c.typeName, c.object->GetType()->GetName());
    EXPECT_STREQ(c.typeName, c.object->GetType()->GetTypeName());
    EXPECT_STREQ(c.range, c.object->GetRange());
    EXPECT_EQ(c.numeric, c.object->IsNumeric());
    IObject* pNew = c.object->GetType()->CreateInstance();
    EXPECT_TRUE(pNew->Equals(c.object));
    delete pNew;
    IType* pTypeCopy = c.object->GetType()->Clone();
    EXPECT_TRUE(pTypeCopy->IsSameType(c.object->GetType()));
    EXPECT_NE(pTypeCopy, c.object->GetType());
    delete pTypeCopy;
  }
  EXPECT_EQ((CMVObject<int, int>().GetType()), i.GetType());
  EXPECT_FALSE(i.GetType()->IsSameType(u.GetType()));
}

TEST(MVTypeName, ComposesPointersConstAndObjects) {
  EXPECT_STREQ("int const *", MVTypeName<const int*>::Get());
  EXPECT_STREQ("float const *", MVTypeName<const float*>::Get());
  EXPECT_STREQ("class Morvek::Data::CMVString * const *", MVTypeName<CMVString* const*>::Get());
  EXPECT_STREQ("class Morvek::Data::CMVObject<unsigned int,class Morvek::Data::CMVString>",
               (MVTypeName<CMVObject<unsigned int, CMVString>>::Get()));
}

struct ReadCase { const char* text; long long expected; };
TEST(CMVObject, IntegerReadingsSaturateOrKeepLowBits) {
  const ReadCase kInt[] = {{"  -12abc", -12}, {"abc", 0}, {"99999999999", 2147483647},
                           {"-99999999999", -2147483648LL}, {"+7", 7}, {"\t42", 42}, {"", 0}};
  for (const ReadCase& c : kInt) {
    SCOPED_TRACE(c.text);
    CMVObject<int, int> v(5);
    v.FromString(c.text);
    EXPECT_EQ(c.expected, v.GetValue());
  }
  const ReadCase kUInt[] = {{"-1", 4294967295LL}, {"4294967296", 0}, {"4294967295", 4294967295LL},
                            {"99999999999999999999", 4294967295LL}};
  for (const ReadCase& c : kUInt) {
    SCOPED_TRACE(c.text);
    CMVObject<unsigned int, unsigned int> v;
    v.FromString(c.text);
    EXPECT_EQ(c.expected, v.GetValue());
  }
  CMVObject<unsigned int, unsigned int> u;
  u.FromString("-1");
  EXPECT_STREQ("4294967295", u.ToString());
  CMVObject<unsigned short, unsigned short> us;
  us.FromString("70000");
  EXPECT_EQ(4464, us.GetValue());
  us.FromString("-1");
  EXPECT_STREQ("65535", us.ToString());
  CMVObject<unsigned char, unsigned char> uc;
  uc.FromString("-1");
  EXPECT_STREQ("255", uc.ToString());
  CMVObject<__int64, __int64> i64;
  i64.FromString("-99999999999999999999");
  EXPECT_STREQ("-9223372036854775808", i64.ToString());
}

TEST(CMVObject, FloatReadingAndText) {
  struct FloatRead { const char* text; float expected; };
  const FloatRead kReads[] = {{" 1.5e3x", 1500.0f}, {"-0.25", -0.25f}, {".5", 0.5f}, {"2.e", 2.0f},
                              {"inf", 0.0f}, {"nan", 0.0f}, {"0x10", 0.0f}, {"3,5", 3.0f},
                              {"1e-50", 0.0f}, {"0.1", 0.1f}};
  for (const FloatRead& c : kReads) {
    SCOPED_TRACE(c.text);
    CMVObject<float, float> v(9.0f);
    v.FromString(c.text);
    EXPECT_EQ(c.expected, v.GetValue());
  }
  struct FloatText { float value; const char* text; };
  const FloatText kTexts[] = {{0.1f, "0.10000000149"}, {1.0f, "1."}, {-0.25f, "-0.25"},
                              {0.001f, "1.0000000475e-003"}, {1e12f, "999999995904"}};
  for (const FloatText& c : kTexts) {
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(c.text, (CMVObject<float, float>(c.value).ToString()));
  }
  CMVObject<float, float> huge;
  huge.FromString("1e39");
  EXPECT_STREQ("<ERROR>", huge.ToString());
  EXPECT_STREQ("5.e-002", MVToString(0.05));
  EXPECT_STREQ("5.00000007451e-002", MVToString(0.05f));
}

// The number a reading takes from the front of a text and what it drops; a text with no
// leading number is refused, since the readings would take it for 0.
TEST(MVSplitNumberText, TakesTheLeadingNumberAndRefusesATextWithout) {
  struct SplitCase {
    MVNumberKind kind;
    const char* text;
    const char* number;  // null: refused
    const char* dropped;
  };
  const SplitCase kCases[] = {
      {MV_NUMBER_WHOLE, "  -12abc", "-12", "abc"}, {MV_NUMBER_WHOLE, "3.0", "3", ""},
      {MV_NUMBER_WHOLE, "5.", "5", ""},            {MV_NUMBER_WHOLE, "2.5", "2", ".5"},
      {MV_NUMBER_WHOLE, "1e3", "1", "e3"},         {MV_NUMBER_WHOLE, "3.0e2", "3", ".0e2"},
      {MV_NUMBER_WHOLE, " +7 ", "+7", ""},         {MV_NUMBER_WHOLE, "fast", nullptr, ""},
      {MV_NUMBER_WHOLE, "", nullptr, ""},          {MV_NUMBER_WHOLE, "-", nullptr, ""},
      {MV_NUMBER_WHOLE, ".5", nullptr, ""},        {MV_NUMBER_REAL, "1.5f", "1.5", "f"},
      {MV_NUMBER_REAL, " -1.5e1 ", "-1.5e1", ""},  {MV_NUMBER_REAL, ".5", ".5", ""},
      {MV_NUMBER_REAL, "1e", "1", "e"},            {MV_NUMBER_REAL, "2.5.1", "2.5", ".1"},
      {MV_NUMBER_REAL, ".", nullptr, ""},          {MV_NUMBER_REAL, "inf", nullptr, ""},
      {MV_NUMBER_NONE, "fast", "fast", ""},
  };
  for (const SplitCase& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.kind << " '" << c.text << "'");
    if (!c.number) {
      EXPECT_EQ(std::string("Conversion fault converting '") + c.text + "' to a number!",
                ThrownText([&] { MVSplitNumberText(c.kind, c.text); }));
      continue;
    }
    const _sNumberText split = MVSplitNumberText(c.kind, c.text);
    EXPECT_EQ(c.number, split.m_CNumber);
    EXPECT_EQ(c.dropped, split.m_CDropped);
  }
  // The kinds: the integer scalars read whole numbers, a float reals, the rest none.
  CMVObject<int, int> i;
  CMVObject<unsigned int, unsigned int> u;
  CMVObject<unsigned short, unsigned short> us;
  CMVObject<unsigned char, unsigned char> uc;
  CMVObject<__int64, __int64> i64;
  for (const IObject* pWhole : std::initializer_list<const IObject*>{&i, &u, &us, &uc, &i64})
    EXPECT_EQ(MV_NUMBER_WHOLE, MVNumberKindOf(pWhole));
  CMVObject<float, float> f;
  EXPECT_EQ(MV_NUMBER_REAL, MVNumberKindOf(&f));
  CMVObject<bool, bool> b;
  CMVString s;
  for (const IObject* pNone : std::initializer_list<const IObject*>{&b, &s, nullptr})
    EXPECT_EQ(MV_NUMBER_NONE, MVNumberKindOf(pNone));
}

TEST(CMVObject, BoolTexts) {
  CMVObject<bool, bool> b;
  b.FromString("TRUE");
  EXPECT_TRUE(b.GetValue());
  EXPECT_STREQ("true", b.ToString());
  b.FromString("fAlSe");
  EXPECT_STREQ("false", b.ToString());
  b.SetValue(true);
  EXPECT_EQ("Conversion fault converting to bool!", testsupport::ThrownText([&] { b.FromString("yes"); }));
  EXPECT_TRUE(b.GetValue());  // unchanged
}

TEST(CMVObject, ValuelessObjectsRefuseText) {
  EXPECT_EQ("MVFromString failed. Type is not supported!",
            ThrownText([] { CMVObject<_, _>().FromString("x"); }));
  EXPECT_STREQ("<N/A>", (CMVObject<_, _>().ToString()));
  EXPECT_STREQ("<N/A>", MVToString(3u));
  CMVObject<_, _> a, b;
  EXPECT_TRUE(a.Equals(&b));
}

TEST(CMVObject, IntTextsShareOneBufferPerThread) {
  CMVObject<int, int> a(1), b(22);
  const char* pszFirst = a.ToString();
  const char* pszSecond = b.ToString();
  EXPECT_EQ(pszFirst, pszSecond);
  EXPECT_STREQ("22", pszFirst);
  // Another thread has its own buffer: its texts do not overwrite ours.
  std::thread other([] { CMVObject<int, int>(333).ToString(); });
  other.join();
  EXPECT_STREQ("22", pszSecond);
}

TEST(CMVObject, EqualsAssignClone) {
  CMVObject<int, int> i5(5), i5b(5), i6(6);
  CMVObject<unsigned int, unsigned int> u5(5);
  EXPECT_TRUE(i5.Equals(&i5b));
  EXPECT_FALSE(i5.Equals(&i6));
  EXPECT_FALSE(i5.Equals(&u5));
  EXPECT_FALSE(i5.Equals(nullptr));
  CMVObject<float, float> nan1(std::numeric_limits<float>::quiet_NaN());
  EXPECT_FALSE(nan1.Equals(&nan1));
  i6.Assign(&i5);
  EXPECT_EQ(5, i6.GetValue());
  i6.Assign(&u5);  // another class: left alone
  EXPECT_EQ(5, i6.GetValue());

  i5.SetName("n");
  i5.SetRange("[0,9]");
  i5.SetFixedSet(false);
  IObject* pClone = i5.Clone();
  EXPECT_TRUE(pClone->Equals(&i5));
  EXPECT_EQ(nullptr, pClone->GetName());
  EXPECT_STREQ("[-2147483648,2147483647]", pClone->GetRange());
  EXPECT_TRUE(pClone->IsFixedSet());
  EXPECT_EQ(pClone, pClone->GetObject());
  delete pClone;
}

TEST(CMVAny, CastsOnlyToTheHeldType) {
  CMVAny anyInt = CMVObject<int, int>(7).ToAny();
  EXPECT_EQ(7, *any_cast<int>(&anyInt));
  CMVAny copy(anyInt);
  *any_cast<int>(&copy) = 8;
  EXPECT_EQ(7, *any_cast<int>(&anyInt));
  CMVAny anyUInt = CMVObject<unsigned int, unsigned int>(7).ToAny();
  for (CMVAny* pAny : {&anyUInt, static_cast<CMVAny*>(nullptr)}) {
    try {
      any_cast<int>(pAny);
      ADD_FAILURE() << "no exception";
    } catch (const CMVBad_Any_Cast& e) {
      EXPECT_STREQ("Morvek::Data::CMVBad_Any_Cast: failed conversion using Morvek::Data::any_cast", e.GetText());
      EXPECT_STREQ("An exception of type 'Generic MV-Exception' has been thrown!", e.What());
    }
  }
  CMVAny empty;
  EXPECT_THROW(any_cast<int>(&empty), CMVBad_Any_Cast);
  CMVAny none = CMVString("x").ToAny();
  EXPECT_NO_THROW(any_cast<_>(&none));
}
