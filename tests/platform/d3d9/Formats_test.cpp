// Texel encode and decode: exact round trips per format and DXT block decoding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/d3d9/Formats.h"

namespace {

using namespace platform::d3d9;

struct RoundTrip {
  D3DFORMAT format;
  D3DCOLOR in;
  D3DCOLOR out;  // what decoding the encoded pixel gives
};
const RoundTrip kRoundTrips[] = {
    {D3DFMT_A8R8G8B8, 0x80402010, 0x80402010}, {D3DFMT_X8R8G8B8, 0x80402010, 0xFF402010},
    {D3DFMT_R5G6B5, 0xFFFF0000, 0xFFFF0000},   {D3DFMT_R5G6B5, 0x0000FF00, 0xFF00FF00},
    {D3DFMT_A1R5G5B5, 0x80FFFFFF, 0xFFFFFFFF}, {D3DFMT_A1R5G5B5, 0x7F0000FF, 0x000000FF},
    {D3DFMT_A4R4G4B4, 0x88FF0011, 0x88FF0011}, {D3DFMT_L8, 0xFF7F0000, 0xFF7F7F7F},
    {D3DFMT_A8, 0x40FFFFFF, 0x40000000},       {D3DFMT_A8L8, 0x40200000, 0x40202020},
    {D3DFMT_R8G8B8, 0x00123456, 0xFF123456},   {D3DFMT_A8B8G8R8, 0x11223344, 0x11223344},
};

TEST(Formats, EncodeThenDecodeKeepsWhatTheFormatHolds) {
  for (const RoundTrip& c : kRoundTrips) {
    SCOPED_TRACE(::testing::Message() << FormatName(c.format) << " " << std::hex << c.in);
    BYTE px[16] = {};
    ASSERT_TRUE(EncodePixel(c.format, ColorFromD3DCOLOR(c.in), px));
    Color4 back;
    ASSERT_TRUE(DecodePixel(c.format, px, &back));
    EXPECT_EQ(c.out, D3DCOLORFromColor(back));
  }
  BYTE px[4];
  EXPECT_FALSE(EncodePixel(D3DFMT_DXT1, Color4{0, 0, 0, 0}, px));
  EXPECT_FALSE(DecodePixel(D3DFMT_D16, px, nullptr));
}

// Channels round v x 255 half away from zero. Checked near every halfway point (k + 0.5) / 255,
// where a rounding that is off by one would show, at every exact byte and at the ends.
TEST(Formats, ChannelsRoundHalfAwayFromZero) {
  auto Expected = [](float v) -> DWORD {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<DWORD>(std::lround(v * 255.0f));
  };
  auto Red = [](float v) { return (D3DCOLORFromColor(Color4{v, 0.0f, 0.0f, 0.0f}) >> 16) & 0xFF; };
  std::vector<float> CInputs = {0.0f, -0.0f, -1.0f, 1.0f, 2.0f, std::numeric_limits<float>::denorm_min(),
                                std::numeric_limits<float>::min(), std::nextafter(1.0f, 0.0f),
                                std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  int iHalfway = 0;
  for (int k = 0; k < 256; ++k) {
    CInputs.push_back(static_cast<float>(k) / 255.0f);
    float v = (static_cast<float>(k) + 0.5f) / 255.0f;
    for (int i = 0; i < 16; ++i) v = std::nextafter(v, 0.0f);
    for (int i = 0; i < 33; ++i, v = std::nextafter(v, 1.0f)) {
      CInputs.push_back(v);
      if (v * 255.0f == static_cast<float>(k) + 0.5f) ++iHalfway;
    }
  }
  EXPECT_GT(iHalfway, 0);  // the halfway products themselves are among the inputs
  for (float v : CInputs) {
    SCOPED_TRACE(::testing::Message() << std::hexfloat << v);
    EXPECT_EQ(Expected(v), Red(v));
  }
  // Every byte survives decoding and encoding again, which lets 32-bit texels be copied.
  for (DWORD b = 0; b < 256; ++b) EXPECT_EQ(b * 0x01010101u, D3DCOLORFromColor(ColorFromD3DCOLOR(b * 0x01010101u)));
}

TEST(Formats, Dxt1BlockHasFourColoursOrThreeAndTransparent) {
  // c0 = white, c1 = black; indices 0,1,2,3 in the first row.
  const BYTE opaque[8] = {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0x00, 0x00, 0x00};
  D3DCOLOR out[16];
  ASSERT_TRUE(DecodeBlock(D3DFMT_DXT1, opaque, out));
  EXPECT_EQ(0xFFFFFFFFu, out[0]);
  EXPECT_EQ(0xFF000000u, out[1]);
  EXPECT_EQ(0xFFAAAAAAu, out[2]);
  EXPECT_EQ(0xFF555555u, out[3]);
  EXPECT_EQ(0xFFFFFFFFu, out[4]);
  // c0 <= c1: index 3 is transparent black.
  const BYTE punch[8] = {0x00, 0x00, 0xFF, 0xFF, 0xE4, 0x00, 0x00, 0x00};
  ASSERT_TRUE(DecodeBlock(D3DFMT_DXT1, punch, out));
  EXPECT_EQ(0xFF7F7F7Fu, out[2]);
  EXPECT_EQ(0x00000000u, out[3]);
}

TEST(Formats, Dxt3AndDxt5CarryAlpha) {
  BYTE dxt3[16] = {0x10, 0xF0};  // texel 0: 0, texel 1: 1 (x17), texel 2: 0, texel 3: 15
  std::memset(dxt3 + 8, 0, 8);
  dxt3[8] = 0xFF;  // c0 = blue-ish white bits
  D3DCOLOR out[16];
  ASSERT_TRUE(DecodeBlock(D3DFMT_DXT3, dxt3, out));
  EXPECT_EQ(0x00u, out[0] >> 24);
  EXPECT_EQ(0x11u, out[1] >> 24);
  EXPECT_EQ(0xFFu, out[3] >> 24);
  // DXT5: a0 = 255, a1 = 0, eight-value ramp; texel 0 takes index 1 (a1), texel 1 index 2.
  BYTE dxt5[16] = {255, 0, 0x11, 0, 0, 0, 0, 0};
  ASSERT_TRUE(DecodeBlock(D3DFMT_DXT5, dxt5, out));
  EXPECT_EQ(0u, out[0] >> 24);
  EXPECT_EQ((6u * 255 + 0) / 7, out[1] >> 24);
  EXPECT_EQ(255u, out[2] >> 24);
}

TEST(Formats, DepthStencilKeepsTheOtherPartWhenWritingOne) {
  BYTE px[4] = {};
  ASSERT_TRUE(EncodeDepthStencil(D3DFMT_D24S8, 1.0f, 0x5A, true, true, px));
  ASSERT_TRUE(EncodeDepthStencil(D3DFMT_D24S8, 0.0f, 0, true, false, px));
  float z = 1;
  DWORD s = 0;
  ASSERT_TRUE(DecodeDepthStencil(D3DFMT_D24S8, px, &z, &s));
  EXPECT_EQ(0.0f, z);
  EXPECT_EQ(0x5Au, s);
  ASSERT_TRUE(EncodeDepthStencil(D3DFMT_D16, 2.0f, 0, true, false, px));  // clamped
  ASSERT_TRUE(DecodeDepthStencil(D3DFMT_D16, px, &z, nullptr));
  EXPECT_EQ(1.0f, z);
}

TEST(Formats, PitchPadsUncompressedRows) {
  const FormatInfo* argb = FindFormat(D3DFMT_A8R8G8B8);
  ASSERT_NE(nullptr, argb);
  EXPECT_EQ(4u * 5 + 16, RowPitch(*argb, 5));
  const FormatInfo* dxt1 = FindFormat(D3DFMT_DXT1);
  EXPECT_EQ(16u, RowPitch(*dxt1, 8));  // two blocks of 8 bytes
  EXPECT_EQ(2u, RowCount(*dxt1, 8));
  EXPECT_EQ(nullptr, FindFormat(D3DFMT_V8U8));
}

}  // namespace
