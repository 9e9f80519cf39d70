// Mesh packer: the bit stream, float streams (exact bytes, symbol-size choice, error bound),
// packed normals and matrices (exact bytes of hand-computed cases, round-trip bounds) and
// the refusal of damaged packed data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/scene/MeshPacker.h"
#include "framework/common/MVException.h"
#include "tests/engine/core/CoreTestSupport.h"
#include "tests/engine/scene/TrackTestSupport.h"
#include "tests/support/ThrownText.h"

namespace {

using Morvek::Data::Exceptions::CMVException;
using vantor::MeshPacker;

// The bytes are copied out, so they stay valid after the packer is changed or destroyed. The
// packed size counts bytes, with a partly filled last byte included.
std::vector<unsigned char> PackedBytes(const MeshPacker& CPacker) {
  return std::vector<unsigned char>(CPacker.GetPackedData(), CPacker.GetPackedData() + CPacker.GetPackedSize());
}

// The string is made on the first call and never deleted, so a log stream that writes during
// process exit still finds it. The function itself serves as the template argument that tells the
// capture stream where to write.
std::string& PackerInfoLog() {
  static std::string* s_pCText = new std::string();
  return *s_pCText;
}

// The packer writes info lines: they go to a string, not to an Info.log file that tests run in
// parallel from one folder would share.
class MeshPackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    coretest::CaptureLog();
    // The factory must be set before the info stream is asked for, which the next line does.
    Morvek::IO::CMVLog::GetInstance().SetInfoFactory(&coretest::CaptureFactory<PackerInfoLog>, true);
    Morvek::IO::CMVLog::GetInstance().GetInfoStream();
  }
};

TEST_F(MeshPackerTest, BitStreamIsLeastSignificantBitFirstAndGrowsKeepingItsBytes) {
  MeshPacker::_sBitStream CStream;
  EXPECT_EQ(1024u, CStream.m_uiCapacityBits);
  // 0x16 is 10110 in binary and fills bits 0 to 4 of byte 0. The next three ones land in bits 5 to
  // 7 and add 0xE0, which makes 0xF6.
  CStream.WriteBits(0x16, 5);
  EXPECT_EQ(0x16, CStream.m_pData[0]);
  EXPECT_EQ(5u, CStream.m_uiBitPos);
  CStream.WriteBits(0x7, 3);  // completes byte 0 from bit 5
  EXPECT_EQ(0xF6, CStream.m_pData[0]);
  // One byte is already full, so 130 more make 131 bytes or 1048 bits. That passes the first 1024
  // and doubles the capacity once; byte 0 lies in the old part and byte 130 beyond it.
  for (int i = 0; i < 130; ++i) CStream.WriteBits(0xA5, 8);
  EXPECT_EQ(2048u, CStream.m_uiCapacityBits);
  EXPECT_EQ(0xF6, CStream.m_pData[0]);
  EXPECT_EQ(0xA5, CStream.m_pData[130]);

  // Reading and writing share one bit position, so it has to go back to 0 before the written bits
  // can be read.
  CStream.m_uiBitPos = 0;
  EXPECT_EQ(0x16, CStream.ReadBits(5));
  EXPECT_EQ(0x7, CStream.ReadBits(3));
  EXPECT_EQ(0xA5A5, CStream.ReadBits(16));
}

TEST_F(MeshPackerTest, FloatStreamOfZeroAndOneTakesFourBits) {
  MeshPacker CPacker;
  // Both values are ends of the range, which even a narrower code would hit exactly. Getting 4
  // bits therefore shows that the packer does not go below that width.
  const float Values[2] = {0.0f, 1.0f};
  CPacker.PackFloatStream(Values, 2, 0.0005f);
  // min 0, max 1.0f, N = 4, codes 0 and 15.
  const std::vector<unsigned char> Expected = {0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F, 0x04, 0xF0};
  // Two 32-bit floats, one width byte and two 4-bit codes make 80 bits, so 10 bytes. The first
  // code fills the low half of the last byte and the second the high half: 0 and 15 give 0xF0.
  EXPECT_EQ(Expected, PackedBytes(CPacker));
  EXPECT_NE(std::string::npos,
            coretest::DebugLog().find("[vantor][packer]: Stream has 2 elements quantized to 4 bits.\r\n"));

  MeshPacker CReader;
  CReader.SetPackedData(Expected.data(), static_cast<unsigned int>(Expected.size()));
  // The start values lie outside the packed range, so an element that was not written would be
  // seen.
  float Out[2] = {-1, -1};
  CReader.UnpackFloatStream(Out, 2);
  EXPECT_EQ(0.0f, Out[0]);
  EXPECT_NEAR(1.0f, Out[1], 1e-6f);
  EXPECT_NE(std::string::npos,
            coretest::DebugLog().find("[vantor][packer]: Stream to decode has a Symbolsize of 4 Bits.\r\n"));
}

TEST_F(MeshPackerTest, ConstantStreamPacksWithFourBitsAndDecodesToItsValue) {
  MeshPacker CPacker;
  // Minimum and maximum are equal, so the range is 0 and dividing by it must be avoided. Every
  // code is 0, and decoding gives back the minimum itself, which is why the values are compared
  // exactly.
  const float Values[4] = {2.5f, 2.5f, 2.5f, 2.5f};
  CPacker.PackFloatStream(Values, 4, 0.0005f);
  ASSERT_EQ(11u, CPacker.GetPackedSize());  // 72 + 16 bits
  std::vector<unsigned char> CBytes = PackedBytes(CPacker);
  EXPECT_EQ(4, CBytes[8]);
  EXPECT_EQ(0, CBytes[9]);
  EXPECT_EQ(0, CBytes[10]);
  MeshPacker CReader;
  CReader.SetPackedData(CBytes.data(), 11);
  float Out[4];
  CReader.UnpackFloatStream(Out, 4);
  for (float f : Out) EXPECT_EQ(2.5f, f);
}

TEST_F(MeshPackerTest, FloatStreamMeetsTheAllowedErrorWithTheSmallestWidth) {
  // A fixed seed makes each run repeat the same values, so a failure can be reproduced.
  std::mt19937 CRandom(7);
  std::uniform_real_distribution<float> CDist(-50.0f, 50.0f);
  std::vector<float> CValues(500);
  for (float& f : CValues) f = CDist(CRandom);
  for (float fError : {0.0005f, 0.01f, 0.5f}) {
    SCOPED_TRACE(fError);
    MeshPacker CPacker;
    CPacker.PackFloatStream(CValues.data(), static_cast<int>(CValues.size()), fError);
    std::vector<unsigned char> CBytes = PackedBytes(CPacker);
    // The width N follows the two floats, at byte 8. For an error of 0.5 the check below accepts N
    // = 8, as 100 / 127 / 2 is about 0.39 and above 0.25, and rejects N = 9, as 100 / 255 / 2 is
    // about 0.196.
    const unsigned int uBits = CBytes[8];
    // Adding 7 before dividing rounds up to whole bytes. With N = 8 the 500 values need 72 + 4000
    // = 4072 bits, which is 509 bytes.
    EXPECT_EQ((72u + uBits * CValues.size() + 7) / 8, CBytes.size());
    // A width one smaller could not hold 100 / 2^(N-1) steps within the error.
    EXPECT_GT(100.0 / ((1u << (uBits - 1)) - 1) / 2.0, fError * 0.5);
    MeshPacker CReader;
    CReader.SetPackedData(CBytes.data(), static_cast<unsigned int>(CBytes.size()));
    std::vector<float> COut(CValues.size());
    CReader.UnpackFloatStream(COut.data(), static_cast<int>(COut.size()));
    for (size_t i = 0; i < CValues.size(); ++i) ASSERT_LT(std::fabs(COut[i] - CValues[i]), fError) << i;
  }
}

TEST_F(MeshPackerTest, UnreachableErrorStopsAtThirtyOneBitsAndKeepsTheMaximum) {
  // An error of 0 can never be beaten: the widest width the reader accepts is used, and the
  // largest value must not wrap to the smallest code.
  MeshPacker CPacker;
  const float Values[3] = {-3.0f, 0.25f, 1000.0f};
  CPacker.PackFloatStream(Values, 3, 0.0f);
  std::vector<unsigned char> CBytes = PackedBytes(CPacker);
  // The largest 31-bit code, 2147483647, has no exact float and rounds up to 2147483648. The low
  // 31 bits of that are 0, so a code computed in float and not limited would turn 1000 into the
  // minimum, -3.
  EXPECT_EQ(31, CBytes[8]);
  MeshPacker CReader;
  CReader.SetPackedData(CBytes.data(), static_cast<unsigned int>(CBytes.size()));
  float Out[3];
  CReader.UnpackFloatStream(Out, 3);
  EXPECT_EQ(-3.0f, Out[0]);
  EXPECT_NEAR(0.25f, Out[1], 1e-3f);
  EXPECT_NEAR(1000.0f, Out[2], 1e-3f);
}

TEST_F(MeshPackerTest, DamagedPackedDataIsRefused) {
  // The text, where given, must name the number it is about.
  struct Row {
    const char* pszName;
    std::vector<unsigned char> CBytes;
    const char* pszText;
  };
  // A header takes 9 bytes, so the first row is two short. The second promises two 8-bit codes but
  // holds one. The rows with a bad width carry enough bytes for their codes, so the width and not
  // the length has to be refused.
  const Row Rows[] = {
      {"shorter than the header", {0, 0, 0, 0, 0, 0, 0x80}, nullptr},
      {"codes missing", {0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0x08, 0xFF}, nullptr},
      {"symbol size 0", {0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0x00, 0, 0, 0, 0},
       "[vantor][packer]: Symbol size of 0 bits is out of range."},
      {"symbol size 40", {0, 0, 0, 0, 0, 0, 0x80, 0x3F, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "[vantor][packer]: Symbol size of 40 bits is out of range."},
      {"nothing", {}, nullptr},
  };
  for (const Row& CRow : Rows) {
    SCOPED_TRACE(CRow.pszName);
    MeshPacker CReader;
    CReader.SetPackedData(CRow.CBytes.data(), static_cast<unsigned int>(CRow.CBytes.size()));
    float Out[2];
    const std::string CText = testsupport::ThrownText([&] { CReader.UnpackFloatStream(Out, 2); });
    if (CRow.pszText) {
      EXPECT_EQ(CRow.pszText, CText);
    }
  }
  MeshPacker CNormals;
  // A normal takes two bytes, so this is half of one.
  const unsigned char One = 0x80;
  CNormals.SetPackedData(&One, 1);
  float Normal[3];
  EXPECT_THROW(CNormals.UnpackNormals(1, Normal), CMVException);
}

TEST_F(MeshPackerTest, NormalCodesOfThePoles) {
  MeshPacker CPacker;
  // The first code of each normal is the elevation, 255 for straight up z and 0 for straight down.
  // The second is the azimuth: an angle of 0 lies in the middle of the full turn, at 127.5, and is
  // rounded to 128.
  const float Normals[6] = {0, 0, 1, 0, 0, -1};
  CPacker.PackNormals(2, Normals);
  const std::vector<unsigned char> Expected = {255, 128, 0, 128};
  ASSERT_EQ(Expected, PackedBytes(CPacker));
  MeshPacker CReader;
  CReader.SetPackedData(Expected.data(), 4);
  float Out[6];
  CReader.UnpackNormals(2, Out);
  EXPECT_FLOAT_EQ(1.0f, Out[2]);
  EXPECT_FLOAT_EQ(-1.0f, Out[5]);
  // Code 128 decodes to an azimuth of about 0.7 degrees, not exactly 0. At a pole this hardly
  // matters, because x and y are scaled by a sine that is almost 0.
  EXPECT_NEAR(0.0f, Out[3], 1e-6f);
}

TEST_F(MeshPackerTest, NormalsRoundTripWithinTheAngleResolution) {
  std::mt19937 CRandom(3);
  std::normal_distribution<float> CDist;
  std::vector<float> CNormals;
  for (int i = 0; i < 300; ++i) {
    float x = CDist(CRandom), y = CDist(CRandom), z = CDist(CRandom);
    float l = std::sqrt(x * x + y * y + z * z);
    CNormals.insert(CNormals.end(), {x / l, y / l, z / l});
  }
  // Its z is above 1, where an inverse sine or cosine returns NaN unless the input is limited
  // first. The NaN check at the end is there for this entry.
  CNormals.insert(CNormals.end(), {1.0f, 0.0f, 1.0000001f});  // just past the unit length
  const int iCount = static_cast<int>(CNormals.size() / 3);
  MeshPacker CPacker;
  CPacker.PackNormals(iCount, CNormals.data());
  ASSERT_EQ(2u * iCount, CPacker.GetPackedSize());
  MeshPacker CReader;
  CReader.SetPackedData(CPacker.GetPackedData(), CPacker.GetPackedSize());
  std::vector<float> COut(CNormals.size());
  CReader.UnpackNormals(iCount, COut.data());
  // The last normal is left out: (1, 0, 1.0000001) is not of unit length, so its dot product would
  // not be the cosine of an angle.
  for (int i = 0; i < iCount - 1; ++i) {
    // For unit vectors the dot product is the cosine of the angle between them. The limit of 0.02
    // radians is about 1.15 degrees, while half steps of 0.35 and 0.71 degrees combine to about
    // 0.79.
    double dDot = 0;
    for (int c = 0; c < 3; ++c) dDot += double(COut[3 * i + c]) * CNormals[3 * i + c];
    // Half a step of 180/255 degrees in elevation and 360/255 in azimuth.
    ASSERT_GT(dDot, std::cos(0.02)) << i;
  }
  for (float f : COut) ASSERT_FALSE(std::isnan(f));
}

TEST_F(MeshPackerTest, IdentityMatrixPacksToItsKnownBytes) {
  MeshPacker CPacker;
  const float Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  unsigned char Out[30];
  CPacker.PackMatrix(Identity, Out);
  const unsigned char Expected[30] = {0x00, 0x00, 0x80, 0x80, 0x00, 0x80, 0x3F, 0x00, 0xFF, 0x80,
                                      0xBF, 0x00, 0x80, 0x3F, 0xFF, 0x00, 0xFF, 0x80, 0x00, 0x80,
                                      0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(Expected, Out, 30));
  float Back[16];
  CPacker.UnpackMatrix(Out, Back);
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(Identity[4 * r + c], Back[4 * r + c], 1e-4f);
    // The fourth column is compared exactly because it is set on unpacking and not decoded, unlike
    // the directions, which come back rounded.
    EXPECT_EQ(0.0f, Back[4 * r + 3]);
  }
  EXPECT_EQ(1.0f, Back[15]);
}

TEST_F(MeshPackerTest, MatrixKeepsTheUpperTwentyFourBitsOfLengthsAndTranslation) {
  MeshPacker CPacker;
  const float c = std::cos(0.7f), s = std::sin(0.7f);
  // The first three rows are at right angles with lengths 2, 3 and 0.25. The 0.5 entries and the
  // final 9 sit in the fourth column, which is not kept: they must come back as 0, 0, 0 and 1.
  const float M[16] = {2 * c, 2 * s, 0, 0.5f, -3 * s, 3 * c, 0, 0.5f, 0, 0, 0.25f, 0.5f, 1.1f, -7.3f, 1234.5f, 9};
  unsigned char Out[30];
  CPacker.PackMatrix(M, Out);
  float Back[16];
  CPacker.UnpackMatrix(Out, Back);
  // 1.1f is 0x3F8CCCCD; without its lowest byte it is 0x3F8CCC00, which is this value. 1234.5 has
  // zeros in that byte already and returns unchanged.
  EXPECT_EQ(1.0999755859375f, Back[12]);
  EXPECT_EQ(tracktest::Bits(-7.3f) & 0xFFFFFF00u, tracktest::Bits(Back[13]));
  EXPECT_EQ(1234.5f, Back[14]);
  EXPECT_EQ(0.0f, Back[3]);
  EXPECT_EQ(0.0f, Back[7]);
  EXPECT_EQ(0.0f, Back[11]);
  EXPECT_EQ(1.0f, Back[15]);
  // Each row is stored as a direction and a length, so the rounding error of the direction grows
  // with the length and the tolerance has to follow it.
  const float Lengths[3] = {2, 3, 0.25f};
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(M[4 * r + k], Back[4 * r + k], Lengths[r] * 2e-4f);
  }
  // A zero row stays zero.
  const float Zero[16] = {};
  // A row of length 0 has no direction, and dividing by that length would give NaN. NaN is not
  // equal to 0, so the comparison would catch it.
  CPacker.PackMatrix(Zero, Out);
  CPacker.UnpackMatrix(Out, Back);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(0.0f, std::fabs(Back[k]));
}

}  // namespace
