// The program's resources: what the message box, the picture, the window and the settings
// dialog expect of them (numbers, kinds, sizes, control ids), and that the dialogs run.
#include <gtest/gtest.h>
#include <olectl.h>
#include <resourcetable.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/testing/Testing.h"
#include "platform/testing/UiTesting.h"
#include "platform/win32/DialogTemplates.h"
#include "resources/Resources.h"

namespace {

struct Bytes {
  const unsigned char* data = nullptr;
  DWORD size = 0;
};

Bytes Find(int id, LPCSTR type) {
  Bytes b;
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC r = FindResourceA(module, MAKEINTRESOURCEA(id), type);
  if (!r) return b;
  b.data = static_cast<const unsigned char*>(LockResource(LoadResource(module, r)));
  b.size = SizeofResource(module, r);
  return b;
}

class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(MVRegisterProgramResources()); }
  platform::testing::Scope scope_;
  platform::testing::UiScope ui_;
};

// The message-box bitmaps as the box's table gives them: number, size, depth.
TEST_F(ProgramResources, BitmapsHaveTheirSizesAndDepths) {
  struct Case {
    int id, width, height, bits;
  };
  const Case kCases[] = {{104, 64, 64, 8}, {107, 120, 70, 24}, {108, 70, 68, 24}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    const Bytes b = Find(c.id, RT_BITMAP);
    ASSERT_GE(b.size, sizeof(BITMAPINFOHEADER));
    BITMAPINFOHEADER h;
    memcpy(&h, b.data, sizeof h);
    EXPECT_EQ(c.width, h.biWidth);
    EXPECT_EQ(c.height, h.biHeight);
    EXPECT_EQ(c.bits, h.biBitCount);
    EXPECT_NE(nullptr, LoadImageA(nullptr, MAKEINTRESOURCEA(c.id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
  }
  EXPECT_NE(nullptr, LoadImageA(nullptr, MAKEINTRESOURCEA(115), IMAGE_ICON, 0, 0, LR_SHARED));
}

// Both "IMAGE" pictures are JPEGs that decode to their sizes.
TEST_F(ProgramResources, PicturesAreJpegs) {
  struct Case {
    int id, width, height;
  };
  const Case kCases[] = {{107, 410, 148}, {109, 256, 128}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    const Bytes b = Find(c.id, "IMAGE");
    ASSERT_GT(b.size, 4u);
    EXPECT_EQ(0xFF, b.data[0]);
    EXPECT_EQ(0xD8, b.data[1]);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, b.size);
    memcpy(GlobalLock(block), b.data, b.size);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(block, TRUE, &stream));
    IPicture* picture = nullptr;
    ASSERT_EQ(S_OK, OleLoadPicture(stream, static_cast<LONG>(b.size), FALSE, IID_IPicture,
                                   reinterpret_cast<LPVOID*>(&picture)));
    OLE_XSIZE_HIMETRIC w = 0;
    OLE_YSIZE_HIMETRIC h = 0;
    picture->get_Width(&w);
    picture->get_Height(&h);
    EXPECT_NEAR(c.width * 2540 / 96, w, 2);
    EXPECT_NEAR(c.height * 2540 / 96, h, 2);
    picture->Release();
    stream->Release();
  }
}

// Dialog 101 in template order: the message box's controls, and the ids it fills.
TEST_F(ProgramResources, MessageBoxDialogHasItsControls) {
  auto t = platform::win32::FindDialogTemplate(101);
  ASSERT_NE(nullptr, t);
  EXPECT_EQ("Morvek", t->title);
  EXPECT_EQ(280, t->cx);
  EXPECT_EQ(182, t->cy);
  EXPECT_EQ("MS Shell Dlg", t->fontFace);
  EXPECT_EQ(8, t->fontPoints);
  const DWORD kStyle =
      WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS | DS_SYSMODAL | DS_CENTER;
  EXPECT_EQ(kStyle, t->style);
  struct Control {
    int id;
    const char* cls;
    DWORD kind;  // the style's low bits: button or static type
    short x, y, cx, cy;
  };
  const Control kControls[] = {
      {1, "BUTTON", BS_DEFPUSHBUTTON, 103, 161, 80, 14}, {2, "BUTTON", BS_PUSHBUTTON, 191, 161, 80, 14},
      {-1, "STATIC", SS_WHITERECT, 0, 1, 280, 57},       {1007, "STATIC", SS_LEFT, 91, 7, 184, 45},
      {1009, "STATIC", SS_BITMAP, 4, 6, 0, 0},           {-1, "STATIC", SS_ETCHEDHORZ, 0, 58, 280, 1},
      {1008, "STATIC", SS_LEFT, 13, 69, 255, 81},        {-1, "STATIC", SS_ETCHEDHORZ, 1, 151, 279, 1},
  };
  ASSERT_EQ(sizeof kControls / sizeof kControls[0], t->items.size());
  for (size_t i = 0; i < t->items.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& item = t->items[i];
    const Control& c = kControls[i];
    EXPECT_EQ(c.id, item.id);
    EXPECT_EQ(c.cls, item.className);
    EXPECT_EQ(c.kind, item.style & 0x1F);
    EXPECT_EQ(c.x, item.x);
    EXPECT_EQ(c.y, item.y);
    EXPECT_EQ(c.cx, item.cx);
    EXPECT_EQ(c.cy, item.cy);
  }
  EXPECT_EQ(kMVMessageBoxDefaultFooter, t->items[3].text);
  EXPECT_EQ(1008, t->boxTextId);
  EXPECT_EQ(1007, t->boxFooterId);
  EXPECT_EQ(1009, t->boxImageId);
}

// Dialog 144 runs with a procedure of the test's: "Start" is the default button, the two
// display modes form one radio group, the lists are drop-down lists.
INT_PTR CALLBACK SettingsProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    CheckDlgButton(dlg, MV_IDC_WINDOWED, BST_CHECKED);
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dlg, LOWORD(wParam) == IDOK ? 0 : 1);
    return TRUE;
  }
  return msg == WM_COMMAND;
}

TEST_F(ProgramResources, SettingsDialogRuns) {
  auto t = platform::win32::FindDialogTemplate(144);
  ASSERT_NE(nullptr, t);
  EXPECT_EQ("Demo settings", t->title);
  EXPECT_EQ(289, t->cx);
  EXPECT_EQ(368, t->cy);
  EXPECT_EQ(24u, t->items.size());
  struct Control {
    int id;
    const char* cls;
    const char* text;
  };
  const Control kControls[] = {
      {1002, "COMBOBOX", ""},        {1016, "BUTTON", "&Windowed"},   {1018, "BUTTON", "&Fullscreen"},
      {1004, "COMBOBOX", ""},        {1006, "COMBOBOX", ""},          {1014, "COMBOBOX", ""},
      {1005, "COMBOBOX", ""},        {1011, "COMBOBOX", ""},          {1010, "COMBOBOX", ""},
      {1009, "BUTTON", "More Morvek"}, {1013, "BUTTON", "Loop Demo"}, {2, "BUTTON", "Cancel"},
      {1, "BUTTON", "Start"},
  };
  for (const Control& c : kControls) {
    SCOPED_TRACE(c.id);
    const platform::win32::DialogItemTemplate* found = nullptr;
    for (const auto& item : t->items)
      if (item.id == c.id) found = &item;
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(c.cls, found->className);
    EXPECT_EQ(c.text, found->text);
    if (found->className == "COMBOBOX") {
      EXPECT_EQ(static_cast<DWORD>(CBS_DROPDOWNLIST), found->style & 3);
    }
  }

  EXPECT_EQ(0, DialogBoxParamA(nullptr, MAKEINTRESOURCEA(144), nullptr, SettingsProc, 0));
  platform::testing::QueueAnswer("dialog:144", "click:1018;click:1013;cancel");
  EXPECT_EQ(1, DialogBoxParamA(nullptr, MAKEINTRESOURCEA(144), nullptr, SettingsProc, 0));
  const auto dialogs = platform::testing::Dialogs();
  ASSERT_EQ(2u, dialogs.size());
  EXPECT_EQ(BST_CHECKED, dialogs[0].Control(MV_IDC_WINDOWED)->check);
  EXPECT_EQ(BST_UNCHECKED, dialogs[1].Control(MV_IDC_WINDOWED)->check);
  EXPECT_EQ(BST_CHECKED, dialogs[1].Control(MV_IDC_FULLSCREEN)->check);
  EXPECT_EQ(BST_CHECKED, dialogs[1].Control(MV_IDC_LOOP_DEMO)->check);
}

}  // namespace
