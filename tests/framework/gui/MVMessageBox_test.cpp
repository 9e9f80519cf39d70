// Message box: the dialog 101 with the picture of its type, its texts and what the layer
// records and prints of it; the fallback to MessageBoxA; its failure texts.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "framework/common/MVException.h"
#include "framework/gui/MVMessageBox.h"
#include "tests/framework/gui/GuiTesting.h"

namespace {

using Morvek::Data::CMVString;
using Morvek::Data::Exceptions::CMVException;
using Morvek::GUI::CMVMessageBox;

class CMVMessageBoxTest : public guitest::GuiTest {};

const char kFallbackLine[] = "No Bitmap Resource found for Message Box. Displaying fallback - resources linked?\r\n";

// The picture of each type, its size, and what the box shows and records.
TEST_F(CMVMessageBoxTest, ShowsTheDialogWithThePictureOfItsType) {
  struct Case {
    int type;
    const char* image;
    int width, height;
  };
  const Case kCases[] = {{0, "104", 64, 64}, {1, "107", 120, 70}, {2, "108", 70, 68}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.type);
    const size_t uBefore = NewBoxes().size();
    CMVMessageBox CBox;
    EXPECT_EQ(0, CBox.Show("Init failed", "Could not initialise DirectX", "Engine", c.type));
    const auto CBoxes = NewBoxes();
    ASSERT_EQ(uBefore + 1, CBoxes.size());
    EXPECT_EQ("Init failed", CBoxes.back().caption);
    EXPECT_EQ("Could not initialise DirectX", CBoxes.back().text);
    EXPECT_EQ("Engine", CBoxes.back().footer);
    EXPECT_EQ(c.image, CBoxes.back().image);
    BITMAP CInfo = {};
    ASSERT_NE(0, GetObjectA(CBox.GetBitmap(), sizeof CInfo, &CInfo));
    EXPECT_EQ(c.width, CInfo.bmWidth);
    EXPECT_EQ(c.height, CInfo.bmHeight);
  }
  EXPECT_EQ("", guitest::DebugLog());
}

// Only a text: the template's title and footer stay, the picture is type 0's; on stderr the
// text's second line is indented, a TAB escaped, and there is no footer part.
TEST_F(CMVMessageBoxTest, TextOnlyKeepsTheTemplatesTitleAndFooter) {
  CMVMessageBox CBox;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(0, CBox.Show("first line\r\nsecond\tline"));
  const std::string CStderr = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, CStderr.find("msgbox: Morvek: first line\n  second\\tline\n")) << CStderr;

  const auto CBoxes = NewBoxes();
  ASSERT_EQ(1u, CBoxes.size());
  EXPECT_EQ("Morvek", CBoxes[0].caption);
  EXPECT_EQ("", CBoxes[0].footer);
  EXPECT_EQ("104", CBoxes[0].image);
  const auto CDialogs = NewDialogs();
  ASSERT_EQ(1u, CDialogs.size());
  EXPECT_EQ(101, CDialogs[0].templateId);
  EXPECT_EQ("Morvek", CDialogs[0].title);
  ASSERT_NE(nullptr, CDialogs[0].Control(1007));
  EXPECT_EQ(kMVMessageBoxDefaultFooter, CDialogs[0].Control(1007)->text);
  EXPECT_EQ("first line\r\nsecond\tline", CDialogs[0].Control(1008)->text);

  ::testing::internal::CaptureStderr();
  CBox.Show("Demosystem", "text", "the footer");
  EXPECT_NE(std::string::npos,
            ::testing::internal::GetCapturedStderr().find("msgbox: Demosystem: text | the footer\n"));
}

// The footer is drawn on the white band; the other statics keep the dialog's colours.
TEST_F(CMVMessageBoxTest, FooterGetsTheWhiteBrush) {
  CMVMessageBox CBox;
  CBox.Show("caption", "text", "footer", 0);
  const auto CDialogs = NewDialogs();
  ASSERT_EQ(1u, CDialogs.size());
  EXPECT_EQ(GetStockObject(WHITE_BRUSH), CDialogs[0].Control(1007)->brush);
  EXPECT_NE(GetStockObject(WHITE_BRUSH), CDialogs[0].Control(1008)->brush);
  EXPECT_NE(GetStockObject(WHITE_BRUSH), CDialogs[0].Control(1009)->brush);
}

TEST_F(CMVMessageBoxTest, TheFirstPictureStaysForLaterTypes) {
  CMVMessageBox CBox;
  CBox.Show("a", "first", "", 2);
  CBox.Show("b", "second", "", 0);
  const auto CBoxes = NewBoxes();
  ASSERT_EQ(2u, CBoxes.size());
  EXPECT_EQ("108", CBoxes[0].image);
  EXPECT_EQ("108", CBoxes[1].image);
  EXPECT_EQ(0, CBox.GetType());
}

// Both buttons close the box with 0.
TEST_F(CMVMessageBoxTest, EitherButtonClosesWithZero) {
  for (const char* pszAnswer : {"ok", "cancel"}) {
    SCOPED_TRACE(pszAnswer);
    platform::testing::QueueAnswer("dialog:101", pszAnswer);
    CMVMessageBox CBox;
    EXPECT_EQ(0, CBox.Show("caption", "text"));
    const auto CDialogs = NewDialogs();
    ASSERT_FALSE(CDialogs.empty());
    EXPECT_EQ(0, CDialogs.back().result);
  }
}

// Without a picture: a type outside 0 to 2, or a bitmap that cannot be loaded, falls back to
// the system's box with the debug line.
TEST_F(CMVMessageBoxTest, NoPictureFallsBackToTheSystemBox) {
  struct Case {
    const char* name;
    int type;
    bool failLoad;
  };
  const Case kCases[] = {{"type 3", 3, false}, {"type -1", -1, false}, {"bitmap missing", 1, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    guitest::DebugLog().clear();
    if (c.failLoad) platform::testing::FailNext("LoadImageA", 1, ERROR_RESOURCE_NAME_NOT_FOUND);
    const size_t uBoxes = NewBoxes().size();
    const size_t uDialogs = NewDialogs().size();
    CMVMessageBox CBox;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(0, CBox.Show("Caption", "Text", "Footer", c.type));
    const std::string CStderr = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, CStderr.find("msgbox: Caption: Text\n")) << CStderr;  // no footer
    // The channel's start line may come first, when this box opened it.
    EXPECT_TRUE(guitest::EndsWith(guitest::DebugLog(), kFallbackLine)) << guitest::DebugLog();
    const auto CBoxes = NewBoxes();
    ASSERT_EQ(uBoxes + 1, CBoxes.size());
    EXPECT_EQ("", CBoxes.back().image);
    EXPECT_EQ(uDialogs, NewDialogs().size());
    EXPECT_EQ(nullptr, CBox.GetBitmap());
  }
}

TEST_F(CMVMessageBoxTest, DialogThatCannotBeShownThrowsTheSystemText) {
  platform::testing::FailNext("DialogBoxParamA", 1, ERROR_NOT_ENOUGH_MEMORY);
  CMVMessageBox CBox;
  try {
    CBox.Show("caption", "text");
    FAIL() << "no exception";
  } catch (const CMVException& e) {
    EXPECT_EQ("An exception occurred in CMVMessageBox::Show. GetLastError returned: '" +
                  guitest::SystemText(ERROR_NOT_ENOUGH_MEMORY) + "'",
              std::string(e.What()));
  }
}

TEST_F(CMVMessageBoxTest, BitmapThatCannotBeDeletedIsLoggedNotThrown) {
  {
    CMVMessageBox CBox;
    CBox.Show("caption", "text");
    ASSERT_NE(nullptr, CBox.GetBitmap());
    guitest::ErrorLog().clear();
    platform::testing::FailNext("DeleteObject", 1, ERROR_INVALID_HANDLE);
  }
  EXPECT_TRUE(guitest::EndsWith(guitest::ErrorLog(),
                                "An exception occurred in CMVMessageBox::~CMVMessageBox. GetLastError returned: '" +
                                    guitest::SystemText(ERROR_INVALID_HANDLE) + "'\r\n"))
      << guitest::ErrorLog();
}

}  // namespace
