// Lights: construction, the record (colour order, ambient forced to zero, the debug line),
// damaged records, copies and the modifier-data side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>

#include "engine/scene/Light.h"
#include "framework/common/MVException.h"
#include "framework/io/MVMemoryStreams.h"
#include "tests/engine/core/CoreTestSupport.h"
#include "tests/support/CaptureStream.h"

namespace {

using Morvek::Data::Exceptions::CMVException;
using vantor::Light;

// An input stream over a copy of the bytes (the stream frees its block).
Morvek::IO::CMVIMStream<char>* StreamOf(const std::string& CBytes) {
  // The extra byte keeps the size asked of malloc above zero when the string is empty, as in the
  // "empty" record further down. The stream is given the size without it, so reading ends at the
  // last byte of the string.
  char* pBlock = static_cast<char*>(std::malloc(CBytes.size() + 1));
  std::memcpy(pBlock, CBytes.data(), CBytes.size());
  return new Morvek::IO::CMVIMStream<char>(pBlock, static_cast<int>(CBytes.size()));
}

// The lowest byte goes out first: 0x01020304 becomes 04 03 02 01. The cast to char keeps the low
// eight bits of each shifted value.
void PutU32(std::string& CBytes, uint32_t u) {
  for (int i = 0; i < 4; ++i) CBytes.push_back(static_cast<char>(u >> (8 * i)));
}
void PutF32(std::string& CBytes, float f) {
  // The float's bit pattern is copied, not its value converted, so 1.0f goes out as 0x3F800000 and
  // not as the integer 1.
  uint32_t u;
  std::memcpy(&u, &f, 4);
  PutU32(CBytes, u);
}
// Nothing here checks the range, so the caller must know that uOffset + 4 lies within the bytes;
// WritesTheRecordItReads asserts the full size first for this reason.
float F32At(const std::string& CBytes, size_t uOffset) {
  float f;
  std::memcpy(&f, CBytes.data() + uOffset, 4);
  return f;
}

// A record written by hand: floats 1, 2, 3, ... in file order after the type.
std::string Record(const std::string& CName, uint32_t uType = D3DLIGHT_SPOT) {
  // The size is 4 for the length, L for the name, 4 for the type and 25 * 4 for the floats, so L +
  // 108. As float k has the value k, a value found in a light field tells which place in the file
  // it came from.
  std::string CBytes;
  PutU32(CBytes, static_cast<uint32_t>(CName.size()));
  CBytes += CName;
  PutU32(CBytes, uType);
  for (int i = 1; i <= 25; ++i) PutF32(CBytes, static_cast<float>(i));
  return CBytes;
}

class LightTest : public ::testing::Test {
 protected:
  // Two tests compare the whole debug text, one with a single line and one with nothing, so the
  // capture must be in place before a light is read.
  void SetUp() override { coretest::CaptureLog(); }
};

TEST_F(LightTest, NewLightIsAnEnabledBlackPointLight) {
  Light C("Omni01");
  EXPECT_STREQ("Omni01", C.GetName()->c_str());
  EXPECT_TRUE(C.m_bEnabled);
  EXPECT_EQ(D3DLIGHT_POINT, C.Type);
  for (const D3DCOLORVALUE* p : {&C.Diffuse, &C.Specular, &C.Ambient}) {
    EXPECT_EQ(0.0f, p->r);
    EXPECT_EQ(0.0f, p->g);
    EXPECT_EQ(0.0f, p->b);
    EXPECT_EQ(1.0f, p->a);
  }
  EXPECT_EQ(0.0f, C.Position.x + C.Position.y + C.Position.z);
  EXPECT_EQ(1.0f, C.Direction.x);
  EXPECT_EQ(1.0f, C.Direction.y);
  EXPECT_EQ(1.0f, C.Direction.z);
  EXPECT_EQ(1000000.0f, C.Range);
  EXPECT_EQ(1.0f, C.Falloff);
  EXPECT_EQ(1.0f, C.Attenuation0);
  EXPECT_EQ(0.0f, C.Attenuation1 + C.Attenuation2 + C.Theta + C.Phi);
  EXPECT_STREQ("class vantor::Light", C.GetDataType()->GetName()->c_str());
  EXPECT_EQ(nullptr, C.GetAnimatable());
  EXPECT_FALSE(C.IsAnimatable());
}

TEST_F(LightTest, ReadsTheRecordAlphaFirstWithoutAmbient) {
  Light C("old");
  // The record holds no enabled flag. False differs from the constructor's true, so it shows that
  // reading leaves the member alone.
  C.m_bEnabled = false;
  // The bytes after the record show where reading stops: 6 + 108 = 114 bytes belong to the light
  // and the next four must still be there.
  std::unique_ptr<Morvek::IO::CMVIMStream<char>> pStream(StreamOf(Record("Spot01") + "tail"));
  C.Deserialize(pStream.get(), nullptr);

  EXPECT_STREQ("Spot01", C.m_Name.c_str());
  EXPECT_FALSE(C.m_bEnabled);
  EXPECT_EQ(D3DLIGHT_SPOT, C.Type);
  // Diffuse 1..4 and specular 5..8 as a, r, g, b.
  EXPECT_EQ(1.0f, C.Diffuse.a);
  EXPECT_EQ(2.0f, C.Diffuse.r);
  EXPECT_EQ(3.0f, C.Diffuse.g);
  EXPECT_EQ(4.0f, C.Diffuse.b);
  EXPECT_EQ(5.0f, C.Specular.a);
  EXPECT_EQ(8.0f, C.Specular.b);
  // Floats 9 to 12 are the ambient colour in the file. They are read past and replaced by zeros,
  // which is why the position starts at 13; alpha is cleared too, although a new light has it at
  // 1.
  EXPECT_EQ(0.0f, C.Ambient.r + C.Ambient.g + C.Ambient.b + C.Ambient.a);
  EXPECT_EQ(13.0f, C.Position.x);
  EXPECT_EQ(15.0f, C.Position.z);
  EXPECT_EQ(16.0f, C.Direction.x);
  EXPECT_EQ(19.0f, C.Range);
  EXPECT_EQ(20.0f, C.Falloff);
  EXPECT_EQ(21.0f, C.Attenuation0);
  EXPECT_EQ(23.0f, C.Attenuation2);
  EXPECT_EQ(24.0f, C.Theta);
  EXPECT_EQ(25.0f, C.Phi);
  EXPECT_EQ("[vantor][light]: Read Light Spot01 with Position: XYZ(13., 14., 15.).\r\n", coretest::DebugLog());

  // Five zeroed bytes leave a terminator behind the four that are read, as the string comparison
  // needs one.
  char Tail[5] = {};
  EXPECT_EQ(4, pStream->Read(Tail, 4));
  EXPECT_STREQ("tail", Tail);
}

TEST_F(LightTest, WritesTheRecordItReads) {
  Light C("Omni01");
  C.Diffuse = {0.25f, 0.5f, 0.75f, 1.0f};
  C.Ambient = {0.1f, 0.2f, 0.3f, 0.4f};
  C.Position = {1.0f, -2.0f, 3.0f};
  C.Phi = 0.5f;
  CCaptureStream COut;
  C.Serialize(&COut, nullptr);

  ASSERT_EQ(6u + 108u, COut.m_CBytes.size());
  // The length 14 is given because the literal contains zero bytes and would otherwise end after
  // the first byte. It covers the name length, six letters and the type, which is 1 for a point
  // light.
  EXPECT_EQ(std::string("\x06\0\0\0Omni01\x01\0\0\0", 14), COut.m_CBytes.substr(0, 14));
  EXPECT_EQ(1.0f, F32At(COut.m_CBytes, 14));   // diffuse a
  EXPECT_EQ(0.25f, F32At(COut.m_CBytes, 18));  // diffuse r
  // The floats start at 14, so the ninth is at 14 + 8 * 4 = 46. The writer stores the real ambient
  // colour; it is the reader that drops it.
  EXPECT_EQ(0.4f, F32At(COut.m_CBytes, 46));   // ambient a
  EXPECT_EQ(0.5f, F32At(COut.m_CBytes, 110));  // phi

  Light CBack("x");
  std::unique_ptr<Morvek::IO::CMVIMStream<char>> pStream(StreamOf(COut.m_CBytes));
  CBack.Deserialize(pStream.get(), nullptr);
  EXPECT_STREQ("Omni01", CBack.GetName()->c_str());
  EXPECT_EQ(0.75f, CBack.Diffuse.b);
  EXPECT_EQ(-2.0f, CBack.Position.y);
  EXPECT_EQ(0.5f, CBack.Phi);
  EXPECT_EQ(0.0f, CBack.Ambient.a);

  CCaptureStream CAgain;
  CBack.Serialize(&CAgain, nullptr);
  // The light read back has a zero ambient colour, so its four floats at bytes 46 to 61 are now
  // zero. A record therefore does not survive a read and a second write byte for byte.
  EXPECT_EQ(std::string(16, '\0'), CAgain.m_CBytes.substr(46, 16));
}

TEST_F(LightTest, NamesEndAtTheirFirstZeroByte) {
  struct Case { std::string CName; const char* pszExpected; };
  // The explicit sizes 9 and 2 keep the zero bytes inside the names. The length word still counts
  // them all, so reading must consume the full name even though the stored text stops earlier.
  const Case kCases[] = {{"", ""}, {std::string("Lamp\0junk", 9), "Lamp"}, {std::string("\0x", 2), ""}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszExpected);
    Light C("before");
    std::unique_ptr<Morvek::IO::CMVIMStream<char>> pStream(StreamOf(Record(c.CName) + "!"));
    C.Deserialize(pStream.get(), nullptr);
    EXPECT_STREQ(c.pszExpected, C.m_Name.c_str());
    char Next = 0;
    EXPECT_EQ(1, pStream->Read(&Next, 1));  // the record used exactly L + 108 bytes
    EXPECT_EQ('!', Next);
  }
}

TEST_F(LightTest, DamagedRecordsAreRefusedAndChangeNothing) {
  const std::string CFull = Record("Spot01");
  std::string CHugeName;
  // As a length this is 4294967280 while 16 bytes follow; read as a signed number it would be -16.
  PutU32(CHugeName, 0xFFFFFFF0u);
  CHugeName += "only a few bytes";
  struct Case { const char* pszWhat; std::string CBytes; };
  // The cuts leave three of the four length bytes, three of the six letters, and 113 of the 114
  // bytes. The last case is complete in size, so the type word alone has to cause the refusal.
  const Case kCases[] = {
      {"empty", ""},
      {"inside the length", CFull.substr(0, 3)},
      {"inside the name", CFull.substr(0, 7)},
      {"before the phi", CFull.substr(0, CFull.size() - 1)},
      {"a length past the end", CHugeName},
      {"a type word past every light type", Record("Spot01", 2183515341u)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pszWhat);
    Light C("kept");
    C.Diffuse.r = 0.5f;
    std::unique_ptr<Morvek::IO::CMVIMStream<char>> pStream(StreamOf(c.CBytes));
    EXPECT_THROW(C.Deserialize(pStream.get(), nullptr), CMVException);
    EXPECT_STREQ("kept", C.m_Name.c_str());
    EXPECT_EQ(0.5f, C.Diffuse.r);
    // A new light has an ambient alpha of 1 and a successful read makes it 0, so this shows that
    // the refusal comes before any of the light is touched.
    EXPECT_EQ(1.0f, C.Ambient.a);
  }
  EXPECT_TRUE(coretest::DebugLog().empty());
}

TEST_F(LightTest, CopiesCarryEveryMember) {
  Light C("Omni01");
  // The values set here differ from the constructor's true, 0 and 1000000, so a member left out of
  // a copy would show its default.
  C.m_bEnabled = false;
  C.Specular.g = 0.5f;
  C.Range = 7.0f;
  Light CCopy(C);
  Light CAssigned("other");
  CAssigned = C;
  for (Light* p : {&CCopy, &CAssigned}) {
    EXPECT_STREQ("Omni01", p->GetName()->c_str());
    EXPECT_FALSE(p->m_bEnabled);
    EXPECT_EQ(0.5f, p->Specular.g);
    EXPECT_EQ(7.0f, p->Range);
  }
}

}  // namespace
