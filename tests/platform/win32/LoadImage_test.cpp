// LoadImageA over the resource table: device-independent bitmaps of every depth the program
// uses, their tags, scaling, icons, and what is refused.
#include <gtest/gtest.h>
#include <resourcetable.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/testing/Testing.h"
#include "platform/win32/GdiObjects.h"

namespace {

// A DIB as a bitmap resource holds it: header, colour table, rows padded to 4 bytes.
std::vector<unsigned char> Dib(int width, int height, int bits, const std::vector<uint32_t>& palette,
                               const std::vector<std::vector<unsigned char>>& rows) {
  BITMAPINFOHEADER h = {};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  h.biCompression = BI_RGB;
  // A depth without a palette passes an empty one and so stores 0. A short palette stores its real
  // count: the 4-bit case has 4 entries, not 16, so a reader must use this field to find where the
  // rows begin.
  h.biClrUsed = static_cast<DWORD>(palette.size());
  std::vector<unsigned char> out(sizeof h);
  memcpy(out.data(), &h, sizeof h);
  // Low byte first turns 0x00RRGGBB into the blue, green, red, zero order of a colour table: kRed
  // becomes 00 00 FF 00.
  for (uint32_t c : palette)
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(c >> (8 * k)));
  // Rounds the row's bits up to whole 32-bit words. Two pixels of 24 bits are 48 bits: (48 + 31) /
  // 32 = 2 words, so 8 bytes, of which 6 are pixels.
  const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  for (const auto& row : rows) {
    std::vector<unsigned char> line = row;
    // Callers give just the pixel bytes. The resize adds the zero padding, but it would also cut a
    // row longer than the stride.
    line.resize(stride, 0);
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

// The 32-bit pixel (B, G, R as 0x00RRGGBB) of a loaded bitmap, x and y from the top left.
uint32_t Pixel(HBITMAP bitmap, int x, int y) {
  BITMAP b = {};
  // The marker has its top byte set, so it can never equal a pixel value, which uses 24 bits at
  // most.
  if (!GetObjectA(bitmap, sizeof b, &b) || !b.bmBits) return 0xDEADBEEF;
  // There is no flip here: row 0 in memory must be the top row, so the tests also demand that a
  // loaded bitmap is stored top-down, whatever the order in its resource.
  const unsigned char* row = static_cast<const unsigned char*>(b.bmBits) + static_cast<size_t>(b.bmWidthBytes) * y;
  // Three bytes are read per pixel, so this works for loaded bitmaps of 24 or 32 bits only.
  const unsigned char* p = row + static_cast<size_t>(x) * (b.bmBitsPixel / 8);
  return p[0] | p[1] << 8 | p[2] << 16;
}

const uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// Every depth reads back as the same 2 x 2 picture: red, green on top; blue, white below.
TEST(LoadImageA, BitmapsOfEveryDepth) {
  platform::testing::Scope scope;
  const std::vector<uint32_t> pal = {kRed, kGreen, kBlue, kWhite};
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
  };
  std::vector<unsigned char> file = Dib(2, 2, 24, {}, {{0xFF, 0, 0, 0xFF, 0xFF, 0xFF}, {0, 0, 0xFF, 0, 0xFF, 0}});
  BITMAPFILEHEADER fh = {};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof(BITMAPINFOHEADER);
  // The size must be taken before the header is inserted below, while the vector still holds the
  // DIB alone: 14 + 56 = 70 bytes.
  fh.bfSize = static_cast<DWORD>(sizeof fh + file.size());
  file.insert(file.begin(), reinterpret_cast<unsigned char*>(&fh), reinterpret_cast<unsigned char*>(&fh) + sizeof fh);
  // The same rows in the opposite order. The negative height set next declares them top-down, so
  // the two changes cancel out and the picture stays the same.
  std::vector<unsigned char> topDown = Dib(2, 2, 24, {}, {{0, 0, 0xFF, 0, 0xFF, 0}, {0xFF, 0, 0, 0xFF, 0xFF, 0xFF}});
  reinterpret_cast<BITMAPINFOHEADER*>(topDown.data())->biHeight = -2;
  // Within a byte the leftmost pixel has the highest bits. At 1 bit, 0x40 is 01 followed by unused
  // bits, giving blue then white; at 4 bits, 0x23 is entry 2 then entry 3, blue then white.
  const Case cases[] = {
      // Rows are stored bottom-up: the first row in the data is the picture's lowest.
      {"1 bit", Dib(2, 2, 1, {kBlue, kWhite}, {{0x00}, {0x40}})},
      {"4 bits", Dib(2, 2, 4, pal, {{0x23}, {0x01}})},
      {"8 bits", Dib(2, 2, 8, pal, {{2, 3}, {0, 1}})},
      {"24 bits", Dib(2, 2, 24, {}, {{0xFF, 0, 0, 0xFF, 0xFF, 0xFF}, {0, 0, 0xFF, 0, 0xFF, 0}})},
      {"24 bits top-down", topDown},
      {"32 bits", Dib(2, 2, 32, {}, {{0xFF, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}, {0, 0, 0xFF, 0, 0, 0xFF, 0, 0}})},
      {"bmp file", file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass registers the same number again, so the newest data must replace the older. The
    // 1-bit picture comes first and differs from the rest, so a stale entry would fail the second
    // pass.
    ASSERT_TRUE(platform::RegisterResource(4000, RT_BITMAP, c.bytes.data(), c.bytes.size()));
    HBITMAP b = static_cast<HBITMAP>(LoadImageA(nullptr, MAKEINTRESOURCEA(4000), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    ASSERT_NE(nullptr, b);
    if (std::string(c.name) == "1 bit") {
      // Two colours only: blue, white on top; blue, blue below.
      EXPECT_EQ(kBlue, Pixel(b, 0, 0));
      EXPECT_EQ(kWhite, Pixel(b, 1, 0));
      EXPECT_EQ(kBlue, Pixel(b, 1, 1));
    } else {
      EXPECT_EQ(kRed, Pixel(b, 0, 0));
      EXPECT_EQ(kGreen, Pixel(b, 1, 0));
      EXPECT_EQ(kBlue, Pixel(b, 0, 1));
      EXPECT_EQ(kWhite, Pixel(b, 1, 1));
    }
    // A bitmap loaded by number carries that number as decimal text in its tag.
    EXPECT_EQ("4000", platform::win32::BitmapTag(b));
    EXPECT_TRUE(DeleteObject(b));
  }
}

TEST(LoadImageA, SizeScalesToTheNearestPixel) {
  platform::testing::Scope scope;
  // Two pixels, red then blue, stretched to 4 x 2: target column 1 comes from source column 1 * 2
  // / 4 = 0 and column 2 from 2 * 2 / 4 = 1. The checks below take these two neighbours because
  // blending would show there first.
  const std::vector<unsigned char> dib = Dib(2, 1, 8, {kRed, kBlue}, {{0, 1}});
  ASSERT_TRUE(platform::RegisterResource("SCALED", RT_BITMAP, dib.data(), dib.size()));
  // Registered in capitals and asked for in small letters: names match without regard to case, and
  // the tag checked below keeps the caller's spelling.
  HBITMAP b = static_cast<HBITMAP>(LoadImageA(nullptr, "scaled", IMAGE_BITMAP, 4, 2, 0));
  ASSERT_NE(nullptr, b);
  BITMAP info = {};
  ASSERT_NE(0, GetObjectA(b, sizeof info, &info));
  EXPECT_EQ(4, info.bmWidth);
  EXPECT_EQ(2, info.bmHeight);
  EXPECT_EQ(kRed, Pixel(b, 1, 1));
  EXPECT_EQ(kBlue, Pixel(b, 2, 0));
  EXPECT_EQ("scaled", platform::win32::BitmapTag(b));
  DeleteObject(b);
}

// Data that is no bitmap of the supported forms is refused, never read past its end.
TEST(LoadImageA, RefusesMalformedBitmaps) {
  platform::testing::Scope scope;
  // The valid base is 40 header bytes, 8 of palette and two rows of 4, 56 in all. The cases are
  // cuts or single-field edits of it, so a refusal points to that one change.
  std::vector<unsigned char> good = Dib(2, 2, 8, {kRed, kGreen}, {{0, 1}, {1, 0}});
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
  };
  std::vector<Case> cases;
  // The byte dropped is only padding of the last row, so the padding counts as required data too.
  cases.push_back({"truncated rows", std::vector<unsigned char>(good.begin(), good.end() - 1)});
  cases.push_back({"header only", std::vector<unsigned char>(good.begin(), good.begin() + 20)});
  // Works on a copy, so the edits don't add up. The change is a plain function pointer, which
  // means the lambdas passed in cannot capture anything.
  auto edit = [&](const char* name, void (*change)(BITMAPINFOHEADER*)) {
    std::vector<unsigned char> b = good;
    change(reinterpret_cast<BITMAPINFOHEADER*>(b.data()));
    cases.push_back({name, b});
  };
  edit("16 bits", [](BITMAPINFOHEADER* h) { h->biBitCount = 16; });
  edit("RLE", [](BITMAPINFOHEADER* h) { h->biCompression = BI_RLE8; });
  edit("zero width", [](BITMAPINFOHEADER* h) { h->biWidth = 0; });
  edit("huge", [](BITMAPINFOHEADER* h) { h->biWidth = 100000; });
  // An 8-bit pixel can address 256 entries, so 257 is one too many for the depth.
  edit("palette too large", [](BITMAPINFOHEADER* h) { h->biClrUsed = 257; });
  // 200 entries are allowed at 8 bits but need 800 bytes, and only 16 follow the header. This
  // tests the data's length rather than the depth's limit.
  edit("palette past the end", [](BITMAPINFOHEADER* h) { h->biClrUsed = 200; });
  edit("header size past the end", [](BITMAPINFOHEADER* h) { h->biSize = 4000; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(platform::RegisterResource(4001, RT_BITMAP, c.bytes.data(), c.bytes.size()));
    // Clears the error left by the previous pass, so the value checked below must come from this
    // call.
    SetLastError(0);
    EXPECT_EQ(nullptr, LoadImageA(nullptr, MAKEINTRESOURCEA(4001), IMAGE_BITMAP, 0, 0, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_DATA), GetLastError());
  }
}

TEST(LoadImageA, IconsAreTokensOfTheirResource) {
  platform::testing::Scope scope;
  // An icon file's directory: reserved 0, type 1, one entry of 16 bytes.
  std::vector<unsigned char> ico = {0, 0, 1, 0, 1, 0};
  // The single directory entry is all zeros and no image follows it, so loading an icon must not
  // depend on image data.
  ico.resize(6 + 16, 0);
  ASSERT_TRUE(platform::RegisterResource(4002, RT_GROUP_ICON, ico.data(), ico.size()));
  HANDLE a = LoadImageA(nullptr, MAKEINTRESOURCEA(4002), IMAGE_ICON, 0, 0, LR_SHARED);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, LoadImageA(nullptr, MAKEINTRESOURCEA(4002), IMAGE_ICON, 0, 0, LR_SHARED));
  EXPECT_TRUE(DestroyIcon(static_cast<HICON>(a)));

  // Byte 2 is the low byte of the type word, so this one change turns type 1 into type 2.
  ico[2] = 2;  // a cursor file is no icon
  ASSERT_TRUE(platform::RegisterResource(4003, RT_GROUP_ICON, ico.data(), ico.size()));
  EXPECT_EQ(nullptr, LoadImageA(nullptr, MAKEINTRESOURCEA(4003), IMAGE_ICON, 0, 0, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_DATA), GetLastError());
}

TEST(LoadImageA, FailuresSetTheLastError) {
  platform::testing::Scope scope;
  // The bitmap itself is valid, so the failures below come from how it is asked for.
  const std::vector<unsigned char> dib = Dib(1, 1, 24, {}, {{1, 2, 3}});
  ASSERT_TRUE(platform::RegisterResource(4004, RT_BITMAP, dib.data(), dib.size()));
  struct Case {
    const char* name;
    LPCSTR id;
    UINT type;
    UINT flags;
    DWORD error;
  };
  // An error of 0 in the table means that any non-zero code will do. The icon case names an
  // existing number under another type, so the lookup has to match type and name together.
  const Case cases[] = {
      {"unknown name", MAKEINTRESOURCEA(4999), IMAGE_BITMAP, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"bitmap asked as an icon", MAKEINTRESOURCEA(4004), IMAGE_ICON, 0, 0},
      {"from a file", "picture.bmp", IMAGE_BITMAP, LR_LOADFROMFILE, ERROR_INVALID_PARAMETER},
      {"unknown image type", MAKEINTRESOURCEA(4004), 7, 0, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(nullptr, LoadImageA(nullptr, c.id, c.type, 0, 0, c.flags));
    if (c.error) {
      EXPECT_EQ(c.error, GetLastError());
    } else {
      EXPECT_NE(0u, GetLastError());
    }
  }
  // The injected failure is used up by one call: the first load fails with the given code, and the
  // same load right after it succeeds.
  platform::testing::FailNext("LoadImageA", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(nullptr, LoadImageA(nullptr, MAKEINTRESOURCEA(4004), IMAGE_BITMAP, 0, 0, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
  EXPECT_NE(nullptr, LoadImageA(nullptr, MAKEINTRESOURCEA(4004), IMAGE_BITMAP, 0, 0, 0));
}

}  // namespace
