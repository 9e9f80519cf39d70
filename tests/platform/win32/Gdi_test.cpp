// The GDI subset the font rasteriser uses: fonts resolved to installed files, measured and
// drawn with stb_truetype into DIB sections.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/testing/Testing.h"
#include "platform/testing/UiTesting.h"

namespace {

// Covers font lookup, text measuring, drawing into DIB sections, context settings and object
// lifetimes, mostly by reading the resulting pixels and metrics directly. The GdiDraw fixture
// gives each test a fresh memory context and collects the bitmaps and fonts it creates. Tests
// select these into the context, set colours and alignment, draw, and inspect the bytes of the
// section. An object cannot be deleted while it is selected, so the fixture puts the original
// objects back before it deletes its own.
HFONT Font(const char* face, int height, int weight = FW_NORMAL, bool italic = false) {
  return CreateFontA(height, 0, 0, 0, weight, italic, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, face);
}

// Drops the directory, since only the file name is compared. Without a slash, rfind gives npos,
// and adding 1 wraps to 0, so the whole string is returned.
std::string FileName(HFONT f) {
  const std::string path = platform::testing::FontFile(f);
  return path.substr(path.rfind('/') + 1);
}

TEST(Gdi, FacesResolveToInstalledFiles) {
  struct Case {
    const char* face;
    int weight;
    bool italic;
    const char* file;
  };
  const Case cases[] = {
      {"Arial", FW_NORMAL, false, "LiberationSans-Regular.ttf"},
      {"arial", FW_BOLD, false, "LiberationSans-Bold.ttf"},
      {"Arial", FW_NORMAL, true, "LiberationSans-Italic.ttf"},
      {"Arial", FW_BOLD, true, "LiberationSans-BoldItalic.ttf"},
      {"Tahoma", FW_NORMAL, false, "DejaVuSans.ttf"},
      {"Comic Sans MS", FW_BOLD, false, "DejaVuSans-Bold.ttf"},
      {"", FW_NORMAL, false, "DejaVuSans.ttf"},
      {"DejaVu Serif", FW_NORMAL, false, "DejaVuSerif.ttf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    HFONT f = Font(c.face, -16, c.weight, c.italic);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(c.file, FileName(f));
    EXPECT_TRUE(DeleteObject(f));
  }
}

// owned_ holds each bitmap and font made through Dib and UseFont, in creation order, and tests
// pick bitmaps out of it by position. TearDown deletes them all, so a test must not delete one
// successfully itself.
class GdiDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    dc_ = CreateCompatibleDC(nullptr);
    ASSERT_NE(nullptr, dc_);
    EXPECT_EQ(MM_TEXT, SetMapMode(dc_, MM_TEXT));
  }
  void TearDown() override {
    // The order matters: the original objects go back first, as the deletions below fail for
    // anything still selected. The context goes last because it is needed for the swap.
    if (oldBitmap_) SelectObject(dc_, oldBitmap_);
    if (oldFont_) SelectObject(dc_, oldFont_);
    for (HGDIOBJ o : owned_) EXPECT_TRUE(DeleteObject(o));
    EXPECT_TRUE(DeleteDC(dc_));
  }

  // A 32-bit DIB section, top-down for a negative height, filled with `fill` bytes.
  uint8_t* Dib(int width, int height, uint8_t fill) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = height;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP b = CreateDIBSection(dc_, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_NE(nullptr, b);
    // The failure is already recorded, and the null result lets the test stop before it writes
    // through the pointer.
    if (!b) return nullptr;
    owned_.push_back(b);
    // A 32-bit row is width * 4 bytes with no padding, so a 32 by 32 section has 4096 bytes. The
    // height may be negative for a top-down image, so its sign is removed for the size.
    memset(bits, fill, static_cast<size_t>(width) * 4 * static_cast<size_t>(height < 0 ? -height : height));
    // The memory belongs to the bitmap and stays valid until TearDown deletes it.
    return static_cast<uint8_t*>(bits);
  }
  void Select(HGDIOBJ bitmap) {
    HGDIOBJ old = SelectObject(dc_, bitmap);
    // Only the first object displaced is kept. Later ones are bitmaps from owned_, and putting one
    // of those back would block its deletion.
    if (!oldBitmap_) oldBitmap_ = old;
  }
  // Takes over the font: it joins owned_ and is deleted in TearDown, so callers can pass a newly
  // created one straight in.
  HFONT UseFont(HFONT f) {
    owned_.push_back(f);
    HGDIOBJ old = SelectObject(dc_, f);
    if (!oldFont_) oldFont_ = old;
    return f;
  }
  SIZE Extent(const char* s) {
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32A(dc_, s, static_cast<int>(strlen(s)), &size));
    return size;
  }

  platform::testing::Scope scope_;
  HDC dc_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr, oldFont_ = nullptr;
  std::vector<HGDIOBJ> owned_;
};

TEST_F(GdiDraw, MetricsFollowTheFontHeight) {
  EXPECT_EQ(96, GetDeviceCaps(dc_, LOGPIXELSY));
  EXPECT_EQ(96, GetDeviceCaps(dc_, LOGPIXELSX));
  // A negative height is the em height: Liberation Sans's "x" advances half an em.
  UseFont(Font("Arial", -20));
  EXPECT_EQ(10, Extent("x").cx);
  TEXTMETRICA tm;
  ASSERT_TRUE(GetTextMetricsA(dc_, &tm));
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  EXPECT_GE(tm.tmHeight, 21);
  EXPECT_LE(tm.tmHeight, 24);
  EXPECT_EQ(tm.tmHeight, Extent("x").cy);
  // Internal leading is the part of the cell above the em height, and the em is 20 here.
  EXPECT_EQ(tm.tmHeight - 20, tm.tmInternalLeading);
  // Widths simply add up, with no kerning or rounding difference between a pair and two single
  // letters.
  EXPECT_EQ(2 * Extent("i").cx, Extent("ii").cx);
  EXPECT_GT(Extent("W").cx, Extent("i").cx);
  SIZE empty{};
  EXPECT_TRUE(GetTextExtentPoint32A(dc_, "", 0, &empty));
  EXPECT_EQ(0, empty.cx);
  // An empty string is a valid request with width 0, but a negative length is refused.
  EXPECT_FALSE(GetTextExtentPoint32A(dc_, "x", -1, &empty));

  // A positive height is the cell height.
  UseFont(Font("Arial", 30));
  ASSERT_TRUE(GetTextMetricsA(dc_, &tm));
  EXPECT_EQ(30, tm.tmHeight);
  EXPECT_EQ(30, Extent("A").cy);
}

TEST_F(GdiDraw, GlyphsLightPixelsInsideTheirCellOnly) {
  const int w = 32, h = 32;
  // The filler 0x55 is neither the black background nor full white, so a pixel still holding it
  // was not drawn on.
  uint8_t* bits = Dib(w, -h, 0x55);
  ASSERT_NE(nullptr, bits);
  // Must come before UseFont, which appends the font to owned_ and would make back() return that
  // instead of the bitmap.
  Select(owned_.back());
  UseFont(Font("Arial", -20));
  SetTextColor(dc_, RGB(255, 255, 255));
  SetBkColor(dc_, RGB(0, 0, 0));
  SetTextAlign(dc_, TA_LEFT | TA_TOP);
  const SIZE cell = Extent("A");
  // With a null rectangle, the opaque option still fills the text cell with the background colour.
  // That is why pixels inside the cell are expected to be grey levels and not the filler.
  ASSERT_TRUE(ExtTextOutA(dc_, 3, 2, ETO_OPAQUE, nullptr, "A", 1, nullptr));
  // Drawing may be batched, so it is flushed before the section's memory is read directly.
  ASSERT_TRUE(GdiFlush());
  int lit = 0, full = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = bits + (y * w + x) * 4;
      // The cell is the measured extent moved to the drawing position 3,2, so this also checks
      // that measuring and drawing agree.
      const bool inside = x >= 3 && x < 3 + cell.cx && y >= 2 && y < 2 + cell.cy;
      SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
      // As in GDI, a glyph may overhang its advance by a pixel; nothing else is touched.
      const bool overhang = (x == 2 || x == 3 + cell.cx) && y >= 2 && y < 2 + cell.cy;
      if (!inside) {
        if (!overhang) {
          ASSERT_EQ(0x55, p[0]);
        }
        continue;
      }
      ASSERT_EQ(p[0], p[1]);  // white on black: grey levels
      ASSERT_EQ(p[0], p[2]);
      if (p[0] >> 4) ++lit;  // what the font texture keeps: the blue byte's high nibble
      if (p[0] == 255) ++full;
    }
  }
  EXPECT_GT(lit, 20);
  EXPECT_GT(full, 5);
  EXPECT_LT(lit, cell.cx * cell.cy);  // the opaque background stays black around the glyph
}

TEST_F(GdiDraw, BottomUpSectionsHoldTheSameImageFlipped) {
  const int w = 24, h = 20;
  uint8_t* down = Dib(w, -h, 0);
  uint8_t* up = Dib(w, h, 0);
  ASSERT_TRUE(down && up);
  // Fetched by creation order: the top-down section came first, the bottom-up one second.
  HGDIOBJ downBitmap = owned_[0], upBitmap = owned_[1];
  UseFont(Font("Arial", -14, FW_BOLD));
  // Pixels are stored as blue, green, red and a fourth byte. This colour gives blue 0 and red 255,
  // so red is at offset 2 and offset 0 must stay 0.
  SetTextColor(dc_, RGB(255, 128, 0));
  SetBkMode(dc_, TRANSPARENT);
  Select(downBitmap);
  ASSERT_TRUE(TextOutA(dc_, 1, 1, "g%", 2));
  Select(upBitmap);
  ASSERT_TRUE(TextOutA(dc_, 1, 1, "g%", 2));
  int lit = 0;
  for (int y = 0; y < h; ++y) {
    // With 20 rows, row 0 of the top-down section equals row 19 in the memory of the bottom-up
    // one.
    ASSERT_EQ(0, memcmp(down + y * w * 4, up + (h - 1 - y) * w * 4, w * 4)) << "row " << y;
    for (int x = 0; x < w; ++x) lit += down[(y * w + x) * 4 + 2] != 0;
  }
  EXPECT_GT(lit, 10);
  // Orange text: the blue byte stays 0 wherever the red one is lit, and no background was drawn.
  for (int i = 0; i < w * h; ++i) ASSERT_EQ(0, down[i * 4]);
}

// Each setting answers the value before; a value the context cannot take and a handle that
// is no memory context are refused with the setting's failure value and the reason.
TEST_F(GdiDraw, ContextSettingsReturnTheOldValueAndRefuseBadOnes) {
  // These first answers are the defaults of a new context: opaque, white background, black text,
  // and left and top alignment. The fixture creates a context for each test, so earlier tests
  // cannot affect them.
  EXPECT_EQ(OPAQUE, SetBkMode(dc_, TRANSPARENT));
  EXPECT_EQ(TRANSPARENT, GetBkMode(dc_));
  EXPECT_EQ(static_cast<COLORREF>(0xFFFFFF), SetBkColor(dc_, RGB(1, 2, 3)));
  EXPECT_EQ(RGB(1, 2, 3), GetBkColor(dc_));
  EXPECT_EQ(static_cast<COLORREF>(0), SetTextColor(dc_, RGB(4, 5, 6)));
  EXPECT_EQ(RGB(4, 5, 6), GetTextColor(dc_));
  EXPECT_EQ(static_cast<UINT>(TA_LEFT | TA_TOP), SetTextAlign(dc_, TA_CENTER | TA_BASELINE));
  EXPECT_EQ(static_cast<UINT>(TA_CENTER | TA_BASELINE), GetTextAlign(dc_));

  SetLastError(0);
  EXPECT_EQ(0, SetBkMode(dc_, 7));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  // The refused call must leave the previous mode in place.
  EXPECT_EQ(TRANSPARENT, GetBkMode(dc_));
  EXPECT_EQ(0, SetMapMode(dc_, MM_TEXT + 1));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
  EXPECT_EQ(MM_TEXT, GetMapMode(dc_));

  // A value that no create call returned. The functions signal failure differently: 0 for the
  // modes, CLR_INVALID for the colours, GDI_ERROR for the alignment.
  HDC bad = reinterpret_cast<HDC>(static_cast<uintptr_t>(0x7ff0));
  SetLastError(0);
  EXPECT_EQ(0, SetBkMode(bad, OPAQUE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_EQ(CLR_INVALID, SetTextColor(bad, 0));
  EXPECT_EQ(static_cast<UINT>(GDI_ERROR), SetTextAlign(bad, TA_LEFT));
  EXPECT_EQ(0, GetMapMode(bad));
  EXPECT_EQ(CLR_INVALID, GetBkColor(bad));
}

TEST_F(GdiDraw, SelectedObjectsCannotBeDeleted) {
  Dib(4, -4, 0);
  HGDIOBJ bitmap = owned_.back();
  Select(bitmap);
  // The refusal leaves the bitmap alive, so it can still be queried below, and TearDown deletes it
  // after deselecting it.
  EXPECT_FALSE(DeleteObject(bitmap));
  HDC other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(nullptr, SelectObject(other, bitmap));  // one context at a time
  EXPECT_TRUE(DeleteDC(other));
  // Deleting a stock object reports success but does nothing, so the brush can be fetched again on
  // the next line.
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));  // stock objects stay
  EXPECT_NE(nullptr, GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(static_cast<DWORD>(OBJ_BRUSH), GetObjectType(GetStockObject(WHITE_BRUSH)));
  BITMAP bm{};
  // GetObjectA returns the number of bytes it stored, here the whole structure.
  ASSERT_EQ(static_cast<int>(sizeof bm), GetObjectA(bitmap, sizeof bm, &bm));
  EXPECT_EQ(4, bm.bmWidth);
  EXPECT_EQ(32, bm.bmBitsPixel);
  EXPECT_FALSE(DeleteDC(nullptr));
  EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(0x1234)));
}

TEST_F(GdiDraw, InjectedFailuresAndBadSections) {
  // The measuring and drawing calls in the loop need a font in the context. It is created before
  // any injection, so CreateFontA cannot fail here.
  UseFont(Font("Arial", -12));
  // Each pass arms a failure for one function and then calls just that one, so no injection is
  // left over for the next pass.
  for (const char* function : {"CreateFontA", "GetTextExtentPoint32A", "ExtTextOutA", "CreateDIBSection", "DeleteObject"}) {
    SCOPED_TRACE(function);
    platform::testing::FailNext(function, 1, ERROR_NOT_ENOUGH_MEMORY);
    SetLastError(0);
    bool failed = false;
    SIZE size;
    BITMAPINFO bmi{};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 8, -8, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    // Starts as a non-null address, so the check on CreateDIBSection also proves that a failed
    // call sets the pointer to null.
    void* bits = &size;
    const std::string f = function;
    if (f == "CreateFontA") failed = Font("Arial", -12) == nullptr;
    if (f == "GetTextExtentPoint32A") failed = !GetTextExtentPoint32A(dc_, "x", 1, &size);
    if (f == "ExtTextOutA") failed = !ExtTextOutA(dc_, 0, 0, ETO_OPAQUE, nullptr, "x", 1, nullptr);
    if (f == "CreateDIBSection") failed = !CreateDIBSection(dc_, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0) && !bits;
    // Deleting a stock object normally succeeds, so a failure here comes from the injection and
    // nothing is lost.
    if (f == "DeleteObject") failed = !DeleteObject(GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(failed);
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
  }
  struct Bad {
    LONG width, height;
    WORD bits;
  };
  // Zero width, zero height and the depths 16 and 8 are refused. The last entry would need 100000
  // * 100000 * 4 = 40,000,000,000 bytes, more than a 32-bit size can express.
  const Bad bad[] = {{0, -8, 32}, {8, 0, 32}, {8, -8, 16}, {8, -8, 8}, {100000, -100000, 32}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(::testing::Message() << b.width << "x" << b.height << "x" << b.bits);
    BITMAPINFO bmi{};
    bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), b.width, b.height, 1, b.bits, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = &bmi;
    EXPECT_EQ(nullptr, CreateDIBSection(dc_, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0));
    EXPECT_EQ(nullptr, bits);
  }
}

}  // namespace
