// Message boxes never block: one line on standard error, a record, and the
// default button unless a test scripted another.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/testing/Testing.h"
#include "platform/testing/UiTesting.h"
#include "platform/win32/DialogTemplates.h"
#include "platform/win32/GdiObjects.h"

namespace {

using platform::testing::Records;

// A null caption and an empty one are different cases: null gets the default title, while an empty
// one stays empty.
struct LineCase {
  const char* caption;
  const char* text;
  // The expected output without its final newline, which the test adds.
  const char* line;
};
// In the second case CR LF and a lone LF both become a newline plus two spaces, so the CR of a
// pair disappears while a lone one is written out as an escape.
const LineCase kLineCases[] = {
    {"Error", "Could not open file", "msgbox: Error: Could not open file"},
    // Line breaks stay, the further lines indented; a tab and a lone CR are escaped.
    {"Multi", "one\r\ntwo\tthree\nfour\rfive", "msgbox: Multi: one\n  two\\tthree\n  four\\rfive"},
    {"", "", "msgbox: : "},
    {nullptr, "no caption", "msgbox: Error: no caption"},  // Windows' own title
    {"Path", "c:\\demo\\x.rar", "msgbox: Path: c:\\demo\\x.rar"},  // backslashes stay as they are
};

TEST(MessageBoxA, WritesItsLinesEscapedAndRecordsThem) {
  platform::testing::Scope scope;
  platform::testing::UiScope ui;
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.line);
    // Empties the text records so that each pass finds exactly one. The structured list read after
    // the loop must survive this, since it is expected to hold a box for every case.
    platform::testing::ClearRecords();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(IDOK, MessageBoxA(nullptr, c.text, c.caption, MB_OK));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(c.line) + "\n", err);
    ASSERT_EQ(1u, Records("msgbox").size());
    // The record lacks the prefix of the printed line: "msgbox: " is 8 characters.
    EXPECT_EQ(std::string(c.line).substr(8), Records("msgbox")[0]);
  }
  const auto boxes = platform::testing::MessageBoxes();
  ASSERT_EQ(sizeof(kLineCases) / sizeof(kLineCases[0]), boxes.size());
  // Boxes are listed in the order shown, so index 1 is the "Multi" case.
  EXPECT_EQ("one\r\ntwo\tthree\nfour\rfive", boxes[1].text);  // the structured record keeps the text as given
}

TEST(MessageBoxA, ReturnsTheDefaultOrTheScriptedButton) {
  platform::testing::Scope scope;
  platform::testing::UiScope ui;
  struct Case {
    UINT type;
    const char* answer;  // nullptr: none queued
    int expected;
  };
  // An answer may be the constant's name, a short name in small letters, or the number as text,
  // such as "2" for IDCANCEL. The accepted answers differ from their box's default button, so a
  // pass shows that the answer was used.
  const Case cases[] = {
      {MB_OK, nullptr, IDOK},
      {MB_OKCANCEL, nullptr, IDOK},
      {MB_YESNO | MB_DEFBUTTON2, nullptr, IDNO},
      {MB_OKCANCEL, "IDCANCEL", IDCANCEL},
      {MB_YESNOCANCEL, "no", IDNO},
      {MB_RETRYCANCEL, "2", IDCANCEL},
      {MB_OK, "cancel", IDOK},  // a button the box does not have
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, nullptr, IDIGNORE},
  };
  ::testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " answer " << (c.answer ? c.answer : "-"));
    // The answer must be queued before the call, because the box returns at once and does not wait
    // for one.
    if (c.answer) platform::testing::QueueAnswer("msgbox", c.answer);
    EXPECT_EQ(c.expected, MessageBoxA(GetForegroundWindow(), "text", "caption", c.type));
  }
  ::testing::internal::GetCapturedStderr();
}

TEST(MessageBoxA, InjectedFailureShowsNothing) {
  platform::testing::Scope scope;
  platform::testing::UiScope ui;
  platform::testing::FailNext("MessageBoxA", 1, ERROR_NOT_ENOUGH_MEMORY);
  ::testing::internal::CaptureStderr();
  // No button has the value 0, so a caller can tell this failure from an answer.
  EXPECT_EQ(0, MessageBoxA(nullptr, "t", "c", MB_OK));
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  EXPECT_TRUE(Records("msgbox").empty());
}

// A dialog of the message-box form, shaped like the program's own box: the title, a text,
// a footer that keeps its default text unless set, and a picture.
struct Box {
  // Strings must not be null, as the procedure reads their first character. An empty string means
  // that the template's own text stays.
  const char* caption;
  const char* text;
  const char* footer;
  // Borrowed: the dialog only shows it, and the test deletes it after the last dialog has closed.
  // It may be null for no picture.
  HBITMAP bitmap;
};

INT_PTR CALLBACK BoxProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      // This is the last argument of DialogBoxParamA, passed on unchanged. The Box needs to live
      // only until that call returns, since the dialog is modal.
      const Box* b = reinterpret_cast<const Box*>(lParam);
      SendDlgItemMessageA(dlg, 1009, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(b->bitmap));
      if (*b->caption) SetWindowTextA(dlg, b->caption);
      if (*b->text) SetDlgItemTextA(dlg, 1008, b->text);
      if (*b->footer) SetDlgItemTextA(dlg, 1007, b->footer);
      return TRUE;
    }
    case WM_COMMAND:
      // Both buttons end the dialog with 0, so the result does not tell them apart.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dlg, 0);
      return TRUE;
    case WM_CTLCOLORSTATIC:
      // For this message lParam is the window of the control about to be drawn. Returning FALSE
      // for the others leaves them their default brush.
      return GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == 1007
                 ? reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH))
                 : FALSE;
  }
  return FALSE;
}

void RegisterBoxTemplate() {
  platform::win32::DialogTemplate t;
  t.id = 9101;
  t.title = "Morvek";
  t.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.cx = 280;
  t.cy = 182;
  t.items = {
      {IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 103, 161, 80, 14},
      {IDCANCEL, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 0, 191, 161, 80, 14},
      {1007, "STATIC", "Default footer", SS_LEFT | WS_GROUP, 0, 91, 7, 184, 45},
      {1009, "STATIC", "", SS_BITMAP, 0, 4, 6, 0, 0},
      {1008, "STATIC", "", SS_LEFT | WS_GROUP, 0, 13, 69, 255, 81},
  };
  // These three tell the report where to look: the text comes from 1008, the footer from 1007 and
  // the picture from 1009. They must match the item ids above and those used in BoxProc.
  t.boxTextId = 1008;
  t.boxFooterId = 1007;
  t.boxImageId = 1009;
  platform::win32::RegisterDialogTemplate(t);
}

TEST(MessageBoxDialog, ReportsTitleTextFooterAndPicture) {
  platform::testing::Scope scope;
  platform::testing::UiScope ui;
  RegisterBoxTemplate();
  BITMAPINFO bmi{};
  // The negative height makes the rows top-down.
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 64, -64, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(nullptr, bitmap);
  // The bitmap is created here rather than loaded from a resource, so it gets its tag by hand. The
  // report identifies a picture by this tag.
  platform::win32::SetBitmapTag(bitmap, "104");

  struct Case {
    Box box;
    const char* line;
  };
  // An unset footer still holds "Default footer" in the control, yet the second line must not show
  // it: a footer left at the template's text counts as none. A newline in the footer is escaped,
  // unlike one in a message box's text, which starts an indented line.
  const Case cases[] = {
      {{"Error", "Unrecognized command 'x'", "line 3", bitmap}, "msgbox: Error: Unrecognized command 'x' | line 3"},
      {{"", "only a text", "", bitmap}, "msgbox: Morvek: only a text"},  // default title, no footer
      {{"Tab", "a\tb", "x\ny", nullptr}, "msgbox: Tab: a\\tb | x\\ny"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ::testing::internal::CaptureStderr();
    // No answer is queued, so the dialog has to close by itself through its default button, which
    // reaches EndDialog in BoxProc.
    EXPECT_EQ(0, DialogBoxParamA(nullptr, MAKEINTRESOURCEA(9101), nullptr, BoxProc, reinterpret_cast<LPARAM>(&c.box)));
    EXPECT_EQ(std::string(c.line) + "\n", ::testing::internal::GetCapturedStderr());
  }
  const auto boxes = platform::testing::MessageBoxes();
  ASSERT_EQ(3u, boxes.size());
  EXPECT_EQ("104", boxes[0].image);
  EXPECT_EQ("line 3", boxes[0].footer);
  EXPECT_EQ("", boxes[1].footer);
  EXPECT_EQ("", boxes[2].image);
  // The footer sits on the white band: the procedure answers the white brush for 1007 only.
  const auto dialogs = platform::testing::Dialogs();
  ASSERT_EQ(3u, dialogs.size());
  EXPECT_EQ(GetStockObject(WHITE_BRUSH), dialogs[0].Control(1007)->brush);
  EXPECT_NE(GetStockObject(WHITE_BRUSH), dialogs[0].Control(1008)->brush);
  // Cancel closes the box with 0 as well.
  platform::testing::QueueAnswer("dialog:9101", "cancel");
  const Box box{"c", "t", "", bitmap};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(0, DialogBoxParamA(nullptr, MAKEINTRESOURCEA(9101), nullptr, BoxProc, reinterpret_cast<LPARAM>(&box)));
  ::testing::internal::GetCapturedStderr();
  // Three dialogs from the loop and the cancelled one, each recorded as template number and
  // result.
  EXPECT_EQ((std::vector<std::string>{"9101: 0", "9101: 0", "9101: 0", "9101: 0"}), Records("dialog"));
  EXPECT_TRUE(DeleteObject(bitmap));
  platform::win32::UnregisterDialogTemplate(9101);
}

}  // namespace
