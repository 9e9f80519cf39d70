// Picture: the program's banner ("IMAGE" 107) through OLE, drawn the right way up at its
// fixed place; the empty picture; the failure texts.
#include <gtest/gtest.h>
#include <olectl.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "framework/common/MVException.h"
#include "framework/gui/MVPicture.h"
#include "tests/framework/gui/GuiTesting.h"

namespace {

using Morvek::Data::Exceptions::CMVException;
using Morvek::GUI::CMVPicture;

// A memory context on a 32-bit top-down bitmap of 430 x 168 pixels, cleared to 0: the
// picture's place (10, 10, 410 x 148) with a margin of 10 all round.
class CCanvas {
 public:
  CCanvas() {
    BITMAPINFO CInfo = {};
    CInfo.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    CInfo.bmiHeader.biWidth = kWidth;
    CInfo.bmiHeader.biHeight = -kHeight;
    CInfo.bmiHeader.biPlanes = 1;
    CInfo.bmiHeader.biBitCount = 32;
    CInfo.bmiHeader.biCompression = BI_RGB;
    m_hDC = CreateCompatibleDC(nullptr);
    m_hBitmap = CreateDIBSection(m_hDC, &CInfo, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_pBits), nullptr, 0);
    m_hOld = SelectObject(m_hDC, m_hBitmap);
  }
  ~CCanvas() {
    SelectObject(m_hDC, m_hOld);
    DeleteObject(m_hBitmap);
    DeleteDC(m_hDC);
  }
  HDC DC() const { return m_hDC; }
  uint32_t At(int x, int y) const { return m_pBits[y * kWidth + x]; }
  static int Red(uint32_t c) { return (c >> 16) & 0xFF; }
  static int Blue(uint32_t c) { return c & 0xFF; }
  bool Blank() const {
    for (int i = 0; i < kWidth * kHeight; ++i)
      if (m_pBits[i]) return false;
    return true;
  }

  static const int kWidth = 430;
  static const int kHeight = 168;

 private:
  HDC m_hDC;
  HBITMAP m_hBitmap;
  HGDIOBJ m_hOld;
  uint32_t* m_pBits = nullptr;
};

class CMVPictureTest : public guitest::GuiTest {};

TEST_F(CMVPictureTest, ResourcePictureIsDrawnRightWayUpAtItsPlace) {
  CMVPicture CPicture;
  CPicture.LoadFromResource();
  ASSERT_NE(nullptr, CPicture.GetPicture());
  OLE_XSIZE_HIMETRIC iWidth = 0;
  OLE_YSIZE_HIMETRIC iHeight = 0;
  CPicture.GetPicture()->get_Width(&iWidth);
  CPicture.GetPicture()->get_Height(&iHeight);
  EXPECT_NEAR(410 * 2540 / 96, iWidth, 2);  // the banner is drawn at its own size
  EXPECT_NEAR(148 * 2540 / 96, iHeight, 2);

  CCanvas CTarget;
  CPicture.Render(CTarget.DC());
  EXPECT_EQ(std::vector<std::string>{"Render 10,10 410x148 from 0," + std::to_string(iHeight) + " " +
                                     std::to_string(iWidth) + "x" + std::to_string(-iHeight)},
            platform::testing::Records("picture"));
  // Outside the picture's place nothing is drawn; inside everything is.
  EXPECT_EQ(0u, CTarget.At(9, 9));
  EXPECT_EQ(0u, CTarget.At(420, 158));
  EXPECT_EQ(0u, CTarget.At(5, 80));
  EXPECT_NE(0u, CTarget.At(10, 10) & 0xFFFFFF);
  EXPECT_NE(0u, CTarget.At(419, 157) & 0xFFFFFF);
  // The banner is a dark blue sky at the top turning orange towards the horizon.
  const uint32_t uTop = CTarget.At(20, 14);
  const uint32_t uLow = CTarget.At(20, 10 + 95);
  EXPECT_GT(CCanvas::Blue(uTop), CCanvas::Red(uTop) + 20);
  EXPECT_GT(CCanvas::Red(uLow), CCanvas::Blue(uLow) + 20);
}

TEST_F(CMVPictureTest, EmptyPictureDrawsNothing) {
  CCanvas CTarget;
  CMVPicture CPicture;
  CPicture.Render(CTarget.DC());
  CPicture.LoadFromResource();
  CPicture.Release();
  EXPECT_EQ(nullptr, CPicture.GetPicture());
  CPicture.Render(CTarget.DC());
  EXPECT_TRUE(CTarget.Blank());
  EXPECT_TRUE(platform::testing::Records("picture").empty());
}

// Bytes that OLE cannot decode leave no picture and report nothing; the previous picture is
// gone all the same.
TEST_F(CMVPictureTest, UndecodableBytesLeaveNoPicture) {
  CMVPicture CPicture;
  CPicture.LoadFromResource();
  ASSERT_NE(nullptr, CPicture.GetPicture());
  const char kJunk[] = "this is no picture";
  EXPECT_NO_THROW(CPicture.LoadFromMemory(kJunk, sizeof kJunk));
  EXPECT_EQ(nullptr, CPicture.GetPicture());
}

TEST_F(CMVPictureTest, FailuresThrowTheirTexts) {
  struct Case {
    const char* function;
    uint32_t code;
    std::string text;
    bool keepsPicture;  // the failure comes before the old picture is released
  };
  const Case kCases[] = {
      {"OleLoadPicture", static_cast<uint32_t>(E_NOINTERFACE),
       "Error trying to load '107': IID_IPicture interface not supported!", false},
      {"GlobalAlloc", ERROR_NOT_ENOUGH_MEMORY, guitest::SystemText(ERROR_NOT_ENOUGH_MEMORY), true},
      {"FindResourceA", ERROR_RESOURCE_NAME_NOT_FOUND,
       "Finding resource of type 'IMAGE' failed: " + guitest::SystemText(ERROR_RESOURCE_NAME_NOT_FOUND) + ".", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.function);
    CMVPicture CPicture;
    CPicture.LoadFromResource();
    platform::testing::FailNext(c.function, 1, c.code);
    try {
      CPicture.LoadFromResource();
      ADD_FAILURE() << "no exception";
    } catch (const CMVException& e) {
      EXPECT_EQ(c.text, std::string(e.What()));
    }
    EXPECT_EQ(c.keepsPicture, CPicture.GetPicture() != nullptr);
  }
}

}  // namespace
