// The engine's colour and vector values: packing, text forms, equality, clones, type names.
#include "engine/core/Vector.h"
#include "tests/support/ThrownText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

using Morvek::Data::CMVAny;
using Morvek::Data::CMVObject;
using Morvek::Data::IObject;
using Morvek::Data::any_cast;
using Morvek::Data::Exceptions::CMVException;
using vantor::Color;
using vantor::Vector;
using vantor::Vector2;
using vantor::Vector4;

namespace {
// Compares within the four-ULP tolerance of EXPECT_FLOAT_EQ, because components may come from a
// packed byte divided by 255 and need not match bit for bit.
void ExpectComponents(const Color& c, float r, float g, float b, float a) {
  EXPECT_FLOAT_EQ(r, c.r);
  EXPECT_FLOAT_EQ(g, c.g);
  EXPECT_FLOAT_EQ(b, c.b);
  EXPECT_FLOAT_EQ(a, c.a);
}
}  // namespace

// Each component is multiplied by 255 and cut, not rounded: 0.5 gives 127.5, which becomes 127 or
// 0x7F. Alpha sits in the top byte, then red, green and blue.
TEST(Color, PackingTruncates) {
  EXPECT_EQ(0xFF7F7F7Fu, Color(0.5f, 0.5f, 0.5f, 1.0f).GetARGB());
  EXPECT_EQ(0xFF7F7F7Fu, Color(0.5f, 0.5f, 0.5f, 1.0f).GetValue());
  EXPECT_EQ(0xFFFF0000u, Color(1, 0, 0, 1).GetARGB());
  EXPECT_EQ(0u, Color().GetARGB());
  // Outside 0..1 nothing is clamped: -2.55 truncates to -2 and wraps, 510 carries into green.
  EXPECT_EQ(0xFFFFFFFEu, Color(0, 0, -0.01f, 0).GetARGB());
  // Blue 2 gives 510 = 0x1FE; its low byte stays in blue and the extra bit lands in the green
  // byte.
  EXPECT_EQ(0x000001FEu, Color(0, 0, 2, 0).GetARGB());
  EXPECT_EQ(0u, Color(std::numeric_limits<float>::quiet_NaN(), 0, 0, 0).GetARGB());
  Color c(0, 0, 0, 0);
  // A colour keeps both float components and a stored packed word. GetARGB computes from the
  // components while GetValue returns the stored word, so the two can differ after this call.
  c.SetARGB(0x80FF4000u);
  ExpectComponents(c, 1.0f, 64 / 255.0f, 0.0f, 128 / 255.0f);
  EXPECT_EQ(0u, c.GetValue());  // SetARGB leaves the packed value
}

// When a component exceeds 1, all four, alpha included, are divided by the largest before packing,
// so the text keeps their proportions. For (3, 0, 0, 1) alpha becomes 1/3, or 85 = 0x55. The
// result is printed as an unsigned decimal.
TEST(Color, TextIsScaledDownPackingAndLeavesThePackedValue) {
  struct Case {
    float r, g, b, a;
    const char* text;
  };
  const Case kCases[] = {
      {1, 1, 1, 1, "4294967295"},
      {0.5f, 0.5f, 0.5f, 1, "4286545791"},  // 0xFF7F7F7F
      {2, 1, 0, 1, "2147450624"},           // 0x7FFF7F00: every component halved
      {3, 0, 0, 1, "1442775040"},           // 0x55FF0000: the largest at exactly 255
      {0, 0, 0, 0, "0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Color color(c.r, c.g, c.b, c.a);
    // Read before ToString so that the later comparison shows the scaled word is not stored back.
    const unsigned int uPacked = color.GetValue();
    EXPECT_STREQ(c.text, color.ToString());
    EXPECT_EQ(uPacked, color.GetValue());
  }
}

// The number is read as a 64-bit value and its low 32 bits are kept: -1 becomes 0xFFFFFFFF and
// 4294967296, which is 2^32, becomes 0. Leading spaces and trailing letters are tolerated, and
// text without a number reads as 0.
TEST(Color, FromStringReadsSigned64BitText) {
  struct Case {
    const char* text;
    unsigned int packed;
  };
  const Case kCases[] = {
      {"4294967295", 0xFFFFFFFFu}, {"-1", 0xFFFFFFFFu}, {"  255", 0xFFu},
      {"16711680xyz", 0xFF0000u},  {"green", 0u},       {"4294967296", 0u},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // Starts from a nonzero colour, so the rows expecting 0 show that unreadable text overwrites
    // the old value instead of leaving it.
    Color color(0.25f, 0.25f, 0.25f, 0.25f);
    color.FromString(c.text);
    EXPECT_EQ(c.packed, color.GetValue());
    EXPECT_EQ(c.packed, color.GetARGB());
  }
  Color white(0, 0, 0, 0);
  white.FromString("-1");
  ExpectComponents(white, 1, 1, 1, 1);
}

// Unlike SetARGB, Assign updates the stored word and the components together. It accepts another
// Color or the bare value that Clone returns, and ignores an object holding a different value
// type.
TEST(Color, AssignTakesThePackedWord) {
  Color from(0, 1, 0, 1);
  Color to(0, 0, 0, 0);
  to.Assign(&from);
  EXPECT_EQ(0xFF00FF00u, to.GetValue());
  ExpectComponents(to, 0, 1, 0, 1);

  IObject* pClone = from.Clone();  // a bare packed value
  Color other(0, 0, 0, 0);
  other.Assign(pClone);
  EXPECT_EQ(0xFF00FF00u, other.GetValue());
  delete pClone;

  Morvek::Data::CMVObject<float, float> f(1.0f);
  other.Assign(&f);  // not a packed value: unchanged
  EXPECT_EQ(0xFF00FF00u, other.GetValue());
}

// GetARGB follows the interpolated components, but the stored word still describes the colour from
// before the first Lerp. Code that needs the interpolated colour has to read GetARGB.
TEST(Color, LerpMovesComponentsNotThePackedValue) {
  const Color from(0, 0.5f, 1, 0);
  const Color to(1, 0.5f, 0, 1);
  Color c(0.2f, 0.2f, 0.2f, 0.2f);
  const unsigned int uPacked = c.GetValue();
  c.Lerp(from, to, 0);
  ExpectComponents(c, 0, 0.5f, 1, 0);
  EXPECT_EQ(from.GetARGB(), c.GetARGB());
  c.Lerp(from, to, 1);
  ExpectComponents(c, 1, 0.5f, 0, 1);
  EXPECT_EQ(to.GetARGB(), c.GetARGB());
  EXPECT_EQ(uPacked, c.GetValue());
}

TEST(Color, OperatorsMakeFreshColors) {
  const Color c(0.5f, 0.25f, 1.0f, 1.0f);
  // Operators treat alpha like the other components and do not clamp, so alpha 1 times 2 is 2.
  const Color scaled = c * 2.0f;
  ExpectComponents(scaled, 1.0f, 0.5f, 2.0f, 2.0f);
  const Color product = c * Color(0.5f, 1, 0, 1);
  ExpectComponents(product, 0.25f, 0.25f, 0, 1);
  // The result is built as a new Color, so its stored word matches its components, unlike after
  // Lerp or SetARGB.
  EXPECT_EQ(product.GetARGB(), product.GetValue());
  ExpectComponents(c + Color(0.75f, 0, 0, 1), 1.25f, 0.25f, 1.0f, 2.0f);
}

TEST(Color, EqualityAndTypedValueSlots) {
  // The cast to a const reference gives an lvalue whose address can be taken; the temporary lives
  // until the end of the full expression.
  EXPECT_TRUE(Color(0.1f, 0.2f, 0.3f, 1).Equals(&static_cast<const IObject&>(Color(0.1f, 0.2f, 0.3f, 1))));
  const Color c(0.1f, 0.2f, 0.3f, 1);
  const Color d(0.1f, 0.25f, 0.3f, 1);
  EXPECT_FALSE(c.Equals(&d));
  // Holds the same packed number as c but is not a Color, so an equal word alone does not make the
  // objects equal.
  Morvek::Data::CMVObject<unsigned int, unsigned int> u(c.GetValue());
  EXPECT_FALSE(c.Equals(&u));
  EXPECT_FALSE(c.Equals(nullptr));

  EXPECT_STREQ("class vantor::Color", c.GetType()->GetName());
  EXPECT_STREQ("[0,4294967295]", c.GetRange());
  EXPECT_FALSE(c.IsNumeric());
  CMVAny CAny = c.ToAny();
  EXPECT_EQ(c.GetValue(), *any_cast<unsigned int>(&CAny));

  // Clone and CreateInstance return objects the caller must delete. Both hold a packed value
  // without being a Color, so casting the result to Color* yields null.
  IObject* pClone = c.Clone();
  EXPECT_STREQ("class Morvek::Data::CMVObject<unsigned int,class vantor::Color>",
               pClone->GetType()->GetName());
  EXPECT_EQ(nullptr, dynamic_cast<Color*>(pClone));
  delete pClone;

  IObject* pNew = c.GetType()->CreateInstance();
  EXPECT_STREQ("0", pNew->ToString());
  EXPECT_EQ(nullptr, dynamic_cast<Color*>(pNew));
  delete pNew;

  // Copies take value and components, not the name.
  Color named(1, 0, 0, 1);
  named.SetName("Diffuse");
  Color copy(named);
  EXPECT_EQ(nullptr, copy.GetName());
  EXPECT_EQ(named.GetValue(), copy.GetValue());
  ExpectComponents(copy, 1, 0, 0, 1);
}

// Whole numbers keep a trailing point without zeros, as in "1.", and FromString accepts that form.
// A NaN component prints as <ERROR> while its neighbours are still written.
TEST(Vector, TextRoundTrip) {
  Vector v(1.0f, 2.5f, -3.0f);
  EXPECT_STREQ("1. 2.5 -3.", v.ToString());
  Vector w;
  w.FromString(v.ToString());
  EXPECT_TRUE(w.Equals(&v));

  Vector2 v2(D3DXVECTOR2{0.5f, 100.0f});
  EXPECT_STREQ("0.5 100.", v2.ToString());
  Vector4 v4(D3DXVECTOR4{0.0f, -1.0f, 1e12f, 0.25f});
  Vector4 r4;
  r4.FromString(v4.ToString());
  EXPECT_TRUE(r4.Equals(&v4));

  Vector bad(std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f);
  EXPECT_STREQ("<ERROR> 1. 0.", bad.ToString());
}

// Components are separated by single spaces. In "1  2 3" the second component starts at the extra
// space and still reads 2, then the third starts just after that space and reads 2 again. A
// component that is missing or not a number becomes 0 and does not stop the ones after it.
TEST(Vector, ReadingShortOrBadTexts) {
  struct Case {
    const char* text;
    float x, y, z;
  };
  const Case kCases[] = {
      {"1 2 3", 1, 2, 3},  {"4", 4, 0, 0},       {"", 0, 0, 0},
      {"a b c", 0, 0, 0},  {"1  2 3", 1, 2, 2},  {"-1.5e1 x 7", -15, 0, 7},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // The nines would show through if a missing component were left untouched.
    Vector v(9, 9, 9);
    v.FromString(c.text);
    EXPECT_EQ(c.x, v.x);
    EXPECT_EQ(c.y, v.y);
    EXPECT_EQ(c.z, v.z);
  }
  Vector v(9, 9, 9);
  v.FromString(nullptr);
  EXPECT_EQ(0.0f, v.x);
}

TEST(Vector, NamedComponentsAliasTheValue) {
  Vector v(1, 2, 3);
  v.y = 7;
  EXPECT_EQ(7.0f, v.GetValue().y);
  // A copy's x, y and z must refer to its own value; if they still referred to the source, writing
  // copy.x would change v.
  Vector copy(v);
  copy.x = 5;
  EXPECT_EQ(1.0f, v.x);
  EXPECT_EQ(5.0f, copy.GetValue().x);
  v = copy;
  EXPECT_EQ(5.0f, v.x);
  // Assignment copies the numbers and leaves v.z naming v's own storage.
  EXPECT_EQ(&v.GetValue().z, &v.z);
  Vector4 v4(D3DXVECTOR4{1, 2, 3, 4});
  v4.w = 8;
  EXPECT_EQ(8.0f, v4.GetValue().w);
}

// The pairs differ only in their last component, which catches a comparison that stops early.
TEST(Vector, EqualityComparesEveryComponent) {
  Vector4 a(D3DXVECTOR4{1, 2, 3, 4}), b(D3DXVECTOR4{1, 2, 3, 5});
  EXPECT_FALSE(a.Equals(&b));
  b.w = 4;
  EXPECT_TRUE(a.Equals(&b));
  Vector2 c(D3DXVECTOR2{1, 2}), d(D3DXVECTOR2{1, 3});
  EXPECT_FALSE(c.Equals(&d));
  // Shares x and y with c and has z = 0, yet a Vector never equals a Vector2 here because the
  // value types differ.
  Vector e(1, 2, 0);
  EXPECT_FALSE(e.Equals(&c));
  EXPECT_FALSE(e.Equals(nullptr));
}

// The clone compares equal to its source in both directions but lacks the text handling of Vector:
// it prints a form starting with 0x and throws when asked to parse.
TEST(Vector, CloneIsABareValue) {
  Vector v(1, 2.5f, -3);
  IObject* pClone = v.Clone();
  EXPECT_EQ(nullptr, dynamic_cast<Vector*>(pClone));
  EXPECT_TRUE(pClone->Equals(&v));
  EXPECT_TRUE(v.Equals(pClone));
  EXPECT_EQ(0, std::strncmp("0x", pClone->ToString(), 2));
  EXPECT_EQ("MVFromString failed. Type is not supported!",
            testsupport::ThrownText([&] { pClone->FromString("1 2 3"); }));
  CMVAny CAny = pClone->ToAny();
  EXPECT_EQ(2.5f, any_cast<D3DXVECTOR3>(&CAny)->y);
  // The pointer form throws on a type mismatch, where std::any_cast would return null.
  EXPECT_THROW(any_cast<D3DXVECTOR4>(&CAny), Morvek::Data::CMVBad_Any_Cast);
  delete pClone;
}

// The reported name is that of the CMVObject base with its value type, whereas Color reports its
// own class name. An instance created through the type reports the same type again.
TEST(Vector, TypeNames) {
  EXPECT_STREQ("class Morvek::Data::CMVObject<struct D3DXVECTOR3,class vantor::Vector>",
               Vector().GetType()->GetName());
  EXPECT_STREQ("class Morvek::Data::CMVObject<struct D3DXVECTOR2,class vantor::Vector2>",
               Vector2().GetType()->GetName());
  EXPECT_STREQ("class Morvek::Data::CMVObject<struct D3DXVECTOR4,class vantor::Vector4>",
               Vector4().GetType()->GetName());
  Vector v;
  EXPECT_STREQ("<N/A>", v.GetRange());
  EXPECT_TRUE(v.IsFixedSet());
  EXPECT_FALSE(v.IsNumeric());
  IObject* pNew = v.GetType()->CreateInstance();
  EXPECT_TRUE(v.GetType()->IsSameType(pNew->GetType()));
  delete pNew;
}

// The structs must hold nothing but their floats, so that a pointer to the first component can be
// indexed: r, g, b, a puts blue at index 2.
TEST(Vector, LayoutMatchesTheDirect3DStructs) {
  static_assert(sizeof(D3DXVECTOR3) == 3 * sizeof(float), "x, y, z only");
  static_assert(sizeof(D3DXVECTOR4) == 4 * sizeof(float), "x, y, z, w only");
  static_assert(sizeof(D3DCOLORVALUE) == 4 * sizeof(float), "r, g, b, a only");
  Color c(0.1f, 0.2f, 0.3f, 0.4f);
  const D3DCOLORVALUE& value = c;
  EXPECT_EQ(0.3f, (&value.r)[2]);
}
