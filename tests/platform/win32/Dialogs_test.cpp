// Headless dialogs: the procedure really runs (WM_INITDIALOG, posted notifications, the
// first paint, WM_DESTROY), scripted answers press its buttons, and the standard controls
// answer the messages a settings dialog sends.
#include <gtest/gtest.h>
#include <shellapi.h>
#include <windows.h>

#include <string>

#include "platform/testing/Testing.h"
#include "platform/testing/UiTesting.h"
#include "platform/win32/DialogTemplates.h"

namespace {

using platform::win32::DialogItemTemplate;
using platform::win32::DialogTemplate;

// The scripted answers ("dialog:9144") and the expected record ("9144: 0") spell this number out,
// so a new value must be changed there too.
const int kDialog = 9144;
// The test scripts name these ids as plain digits. CheckRadioButton treats kWindowed to
// kFullscreen as a range, so no unrelated radio button may take 1017.
enum { kAdapters = 1002, kModes = 1004, kLoop = 1013, kWindowed = 1016, kFullscreen = 1018, kMore = 1009 };

// A small settings dialog: choosing an adapter refills the mode list through a posted
// notification, as the program's own settings dialog cascades.
struct Settings {
  // Starts at -1, which is neither adapter's item data (100 or 101), so a test can tell that no
  // adapter notification was handled.
  int adapter = -1;
  // Item data of the chosen mode: height times 65536 plus width, so 640 x 480 is 480 * 65536 +
  // 640.
  LONG_PTR mode = 0;
  bool loop = false;
  bool windowed = true;
  int paints = 0;
  int destroys = 0;
  int more = 0;
  bool disableWindowed = false;
};
// SettingsProc reaches its state through this pointer, as the dialogs are created with a zero init
// parameter. It must be set before any dialog using that procedure runs.
Settings* g_settings = nullptr;

// CB_SETCURSEL sends no CBN_SELCHANGE, so the notification is made by hand. Posting it delays the
// handler until the current message has been dealt with.
void SelectFirst(HWND dlg, int id) {
  SendDlgItemMessageA(dlg, id, CB_SETCURSEL, 0, 0);
  PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
}

// WM_INITDIALOG fills only the adapters. The posted adapter notification then fills the modes and
// posts a second one, which stores the mode. The buttons update the state directly, and IDOK and
// IDCANCEL end the dialog with 0 and 1.
INT_PTR CALLBACK SettingsProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  Settings& s = *g_settings;
  switch (msg) {
    case WM_INITDIALOG: {
      const char* adapters[] = {"Software Adapter", "Second Adapter"};
      for (int i = 0; i < 2; ++i) {
        const LRESULT at = SendDlgItemMessageA(dlg, kAdapters, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(adapters[i]));
        // Item data is attached at the index the combo box returned, which stays right even if the
        // list were sorted. The two adapters get 100 and 101.
        SendDlgItemMessageA(dlg, kAdapters, CB_SETITEMDATA, static_cast<WPARAM>(at), 100 + i);
      }
      CheckRadioButton(dlg, kWindowed, kFullscreen, kWindowed);
      // Disabling comes after the check is set, so the button stays checked while it can't be
      // pressed.
      if (s.disableWindowed) EnableWindow(GetDlgItem(dlg, kWindowed), FALSE);
      SelectFirst(dlg, kAdapters);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kAdapters:
          // A combo box also sends WM_COMMAND for other events, such as gaining focus, and those
          // must not rebuild the mode list.
          if (HIWORD(wParam) == CBN_SELCHANGE) {
            const LRESULT sel = SendDlgItemMessageA(dlg, kAdapters, CB_GETCURSEL, 0, 0);
            s.adapter = static_cast<int>(SendDlgItemMessageA(dlg, kAdapters, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0));
            // Without the reset, choosing another adapter would append its modes to those of the
            // previous one.
            SendDlgItemMessageA(dlg, kModes, CB_RESETCONTENT, 0, 0);
            const int widths[] = {640, 800, 1024};
            // Adapter 100 offers all three widths and any other value only 640, so a test can see
            // from the list length which adapter filled it.
            for (int i = 0; i < (s.adapter == 100 ? 3 : 1); ++i) {
              char text[32];
              snprintf(text, sizeof text, "%d x %d", widths[i], widths[i] * 3 / 4);
              const LRESULT at = SendDlgItemMessageA(dlg, kModes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
              SendDlgItemMessageA(dlg, kModes, CB_SETITEMDATA, static_cast<WPARAM>(at),
                                  (widths[i] * 3 / 4) * 65536 + widths[i]);
            }
            SelectFirst(dlg, kModes);
          }
          break;
        case kModes:
          if (HIWORD(wParam) == CBN_SELCHANGE) {
            const LRESULT sel = SendDlgItemMessageA(dlg, kModes, CB_GETCURSEL, 0, 0);
            s.mode = SendDlgItemMessageA(dlg, kModes, CB_GETITEMDATA, static_cast<WPARAM>(sel), 0);
          }
          break;
        case kLoop:
          // An automatic check box has already toggled when its notification arrives, so this
          // reads the new state.
          s.loop = IsDlgButtonChecked(dlg, kLoop) == BST_CHECKED;
          break;
        // Either radio button leads to the same read. Pressing kFullscreen clears kWindowed
        // through the group, which makes windowed false.
        case kWindowed:
        case kFullscreen:
          s.windowed = IsDlgButtonChecked(dlg, kWindowed) == BST_CHECKED;
          break;
        case kMore:
          ++s.more;
          break;
        case IDOK:
          EndDialog(dlg, 0);
          break;
        case IDCANCEL:
          EndDialog(dlg, 1);
          break;
      }
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint validates the update region, so the same paint request isn't raised again and
      // the count can stay at one.
      if (BeginPaint(dlg, &ps)) ++s.paints;
      EndPaint(dlg, &ps);
      return 0;
    }
    case WM_DESTROY:
      ++s.destroys;
      return 0;
  }
  return 0;
}

// Registers one dialog template per test and points the procedure at the fixture's own Settings,
// so each test starts from fresh state.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DialogTemplate t;
    t.id = kDialog;
    t.title = "Demo settings";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER;
    t.cx = 289;
    t.cy = 368;
    // Order matters here: WS_GROUP on kWindowed opens the radio group and WS_GROUP on kModes
    // closes it, leaving just the two radio buttons inside. BS_DEFPUSHBUTTON makes IDOK the
    // default button that unanswered dialogs fall back on.
    t.items = {
        {kAdapters, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_TABSTOP, 0, 126, 121, 149, 100},
        {kWindowed, "BUTTON", "&Windowed", BS_AUTORADIOBUTTON | WS_GROUP, 0, 18, 135, 98, 15},
        {kFullscreen, "BUTTON", "&Fullscreen", BS_AUTORADIOBUTTON, 0, 18, 148, 98, 15},
        {kModes, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_TABSTOP | WS_GROUP, 0, 126, 163, 149, 100},
        {kMore, "BUTTON", "More Morvek", BS_PUSHBUTTON, 0, 20, 312, 77, 14},
        {kLoop, "BUTTON", "Loop Demo", BS_AUTOCHECKBOX, 0, 125, 311, 51, 10},
        {IDCANCEL, "BUTTON", "Cancel", BS_PUSHBUTTON, 0, 161, 345, 50, 14},
        {IDOK, "BUTTON", "Start", BS_DEFPUSHBUTTON, 0, 223, 345, 50, 14},
    };
    platform::win32::RegisterDialogTemplate(t);
    g_settings = &settings_;
  }
  void TearDown() override {
    platform::win32::UnregisterDialogTemplate(kDialog);
    // settings_ dies with the fixture, so the global must not keep pointing at it.
    g_settings = nullptr;
  }
  // Blocks until the dialog ends and returns the value given to EndDialog, or -1 if the dialog
  // couldn't be created.
  INT_PTR Run() { return DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kDialog), nullptr, SettingsProc, 0); }

  // Members are built in this order before SetUp and destroyed in reverse after TearDown, so both
  // scopes surround the template's registration and removal.
  platform::testing::Scope scope_;
  platform::testing::UiScope ui_;
  Settings settings_;
};

TEST_F(DialogTest, WithoutAnAnswerTheProcedureRunsAndStartIsPressed) {
  EXPECT_EQ(0, Run());
  EXPECT_EQ(100, settings_.adapter);            // the posted notification of WM_INITDIALOG ran
  EXPECT_EQ(480 * 65536 + 640, settings_.mode);  // and the one it posted in turn
  EXPECT_EQ(1, settings_.paints);
  EXPECT_EQ(1, settings_.destroys);
  EXPECT_FALSE(settings_.loop);
  // The snapshot is still readable after the dialog has closed, including the contents of its
  // controls.
  const auto dialogs = platform::testing::Dialogs();
  ASSERT_EQ(1u, dialogs.size());
  EXPECT_EQ("Demo settings", dialogs[0].title);
  const auto* modes = dialogs[0].Control(kModes);
  ASSERT_NE(nullptr, modes);
  EXPECT_EQ((std::vector<std::string>{"640 x 480", "800 x 600", "1024 x 768"}), modes->items);
  EXPECT_EQ(0, modes->curSel);
  EXPECT_EQ((std::vector<std::string>{"9144: 0"}), platform::testing::Records("dialog"));
}

// Steps are separated by semicolons or commas. A bare number presses that control, so "2" is
// IDCANCEL and gives 1, and an item can be selected by index or by text. A script that doesn't
// close the dialog, such as "click:1013", finishes with Start and gives 0, while "end:7" sets the
// result itself.
TEST_F(DialogTest, ScriptedAnswersDriveTheControls) {
  struct Case {
    const char* answer;
    INT_PTR result;
    int adapter;
    bool loop;
    bool windowed;
    int more;
  };
  const Case cases[] = {
      {"cancel", 1, 100, false, true, 0},
      {"click:1013", 0, 100, true, true, 0},
      {"check:1013; select:1002:1; 2", 1, 101, true, true, 0},
      {"select:1002:Second Adapter, click:1018, 1009, ok", 0, 101, false, false, 1},
      {"uncheck:1013;end:7", 7, 100, false, true, 0},
      {"bogus;select:1002:99", 0, 100, false, true, 0},  // unknown action and item: ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // The fixture isn't rebuilt between cases, so the state is reset here. Assigning in place
    // keeps the address that g_settings holds.
    settings_ = Settings();
    platform::testing::QueueAnswer("dialog:9144", c.answer);
    EXPECT_EQ(c.result, Run());
    EXPECT_EQ(c.adapter, settings_.adapter);
    EXPECT_EQ(c.loop, settings_.loop);
    EXPECT_EQ(c.windowed, settings_.windowed);
    EXPECT_EQ(c.more, settings_.more);
    EXPECT_EQ(1, settings_.destroys);
  }
  const auto last = platform::testing::Dialogs();
  // Snapshots pile up over the six runs, so index 3 is the fourth case, which chose the second
  // adapter and fullscreen.
  ASSERT_EQ(6u, last.size());
  EXPECT_EQ(BST_CHECKED, last[3].Control(kFullscreen)->check);
  EXPECT_EQ(BST_UNCHECKED, last[3].Control(kWindowed)->check);  // the radio group moved the check
  EXPECT_EQ(1u, last[3].Control(kModes)->items.size());
}

TEST_F(DialogTest, PressOnADisabledControlIsIgnored) {
  settings_.disableWindowed = true;
  // The first press turns windowed off. If the press on the disabled 1016 got through, it would
  // turn it on again and the check below would fail.
  platform::testing::QueueAnswer("dialog:9144", "click:1018;click:1016");
  EXPECT_EQ(0, Run());
  EXPECT_FALSE(settings_.windowed);
  const auto d = platform::testing::Dialogs();
  ASSERT_EQ(1u, d.size());
  EXPECT_FALSE(d[0].Control(kWindowed)->enabled);
  EXPECT_EQ(1u, platform::testing::Records("dialog-ignored").size());
}

TEST_F(DialogTest, MissingTemplateAndInjectedFailureReturnMinusOne) {
  EXPECT_EQ(-1, DialogBoxParamA(nullptr, MAKEINTRESOURCEA(4242), nullptr, SettingsProc, 0));
  EXPECT_EQ(1814u, GetLastError());
  // The failure is armed for one call only, which is why the last Run succeeds.
  platform::testing::FailNext("DialogBoxParamA", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(-1, Run());
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
  EXPECT_EQ(-1, settings_.adapter);  // the procedure never ran
  EXPECT_EQ(0, Run());               // the next call works
}

// Accepts WM_INITDIALOG and ignores everything else. It never calls EndDialog and never touches
// g_settings.
INT_PTR CALLBACK Stubborn(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

TEST_F(DialogTest, AProcedureThatNeverEndsIsEndedWithItsDefaultButton) {
  // The result is the button's id, IDOK, and not the 0 that SettingsProc would pass to EndDialog,
  // because this procedure ignores the press.
  EXPECT_EQ(IDOK, DialogBoxParamA(nullptr, MAKEINTRESOURCEA(kDialog), nullptr, Stubborn, 0));
  EXPECT_EQ(1u, platform::testing::Records("dialog-ignored").size());
}

// The combo box messages, on a modeless dialog built from the same template.
TEST_F(DialogTest, ComboBoxMessages) {
  // Stubborn adds no items, so the combo box starts empty and the indexes below count from zero. A
  // modeless dialog returns at once and must be destroyed by the test.
  HWND dlg = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(kDialog), nullptr, Stubborn, 0);
  ASSERT_NE(nullptr, dlg);
  HWND combo = GetDlgItem(dlg, kModes);
  ASSERT_NE(nullptr, combo);
  EXPECT_EQ(kModes, GetDlgCtrlID(combo));
  EXPECT_EQ(nullptr, GetDlgItem(dlg, 4711));
  auto add = [&](const char* s) { return SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s)); };
  EXPECT_EQ(0, add("60 Hz"));
  // Without CBS_SORT items keep the order they were added in; a sorted list would put this one
  // after "75 Hz".
  EXPECT_EQ(1, add("Default Rate"));
  EXPECT_EQ(2, add("75 Hz"));
  EXPECT_EQ(3, SendMessageA(combo, CB_GETCOUNT, 0, 0));
  EXPECT_EQ(CB_ERR, SendMessageA(combo, CB_GETCURSEL, 0, 0));
  EXPECT_EQ(TRUE, SendMessageA(combo, CB_SETITEMDATA, 2, 75));
  EXPECT_EQ(CB_ERR, SendMessageA(combo, CB_SETITEMDATA, 3, 1));
  EXPECT_EQ(75, SendMessageA(combo, CB_GETITEMDATA, 2, 0));
  // An index of -1 is what CB_GETCURSEL gives when nothing is selected, so passing it straight on
  // yields CB_ERR.
  EXPECT_EQ(CB_ERR, SendMessageA(combo, CB_GETITEMDATA, static_cast<WPARAM>(-1), 0));
  // Starting at -1 searches from the top. The exact search ignores case but needs the whole text,
  // so "75" fails here and matches "75 Hz" only as a prefix with CB_FINDSTRING.
  EXPECT_EQ(1, SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("default rate")));
  EXPECT_EQ(CB_ERR, SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("75")));
  EXPECT_EQ(2, SendMessageA(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("75")));
  char text[200];
  EXPECT_EQ(5, SendMessageA(combo, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text)));
  EXPECT_STREQ("75 Hz", text);
  EXPECT_EQ(CB_ERR, SendMessageA(combo, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(text)));
  EXPECT_EQ(1, SendMessageA(combo, CB_SETCURSEL, 1, 0));
  EXPECT_EQ(CB_ERR, SendMessageA(combo, CB_SETCURSEL, 9, 0));
  EXPECT_EQ(CB_ERR, SendMessageA(combo, CB_GETCURSEL, 0, 0));  // an invalid index clears the selection
  SendMessageA(combo, CB_SETCURSEL, 2, 0);
  // The return value is the number of items left, and the selected item moves from index 2 to 1.
  EXPECT_EQ(2, SendMessageA(combo, CB_DELETESTRING, 0, 0));
  EXPECT_EQ(1, SendMessageA(combo, CB_GETCURSEL, 0, 0));  // the selection follows its item
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(0, SendMessageA(combo, CB_GETCOUNT, 0, 0));
  EXPECT_EQ(CB_ERR, SendMessageA(combo, CB_GETCURSEL, 0, 0));

  EXPECT_TRUE(SetDlgItemTextA(dlg, kMore, "Visit"));
  EXPECT_EQ(5u, GetDlgItemTextA(dlg, kMore, text, sizeof text));
  EXPECT_STREQ("Visit", text);
  // The size counts the terminator, so a buffer of 3 holds two characters.
  EXPECT_EQ(2u, GetDlgItemTextA(dlg, kMore, text, 3));  // cut to the buffer
  EXPECT_STREQ("Vi", text);
  EXPECT_TRUE(CheckDlgButton(dlg, kLoop, BST_CHECKED));
  EXPECT_EQ(static_cast<UINT>(BST_CHECKED), IsDlgButtonChecked(dlg, kLoop));
  EXPECT_EQ(0u, IsDlgButtonChecked(dlg, 4711));
  EXPECT_TRUE(DestroyWindow(dlg));
  // Destroying the dialog destroys its child controls too.
  EXPECT_FALSE(IsWindow(combo));
}

// "More Morvek" opens a web page; the layer records the call and starts nothing.
TEST(ShellExecuteA, RecordsAndStartsNothing) {
  platform::testing::Scope scope;
  HINSTANCE r = ShellExecuteA(GetDesktopWindow(), "open", "http://example.invalid/", nullptr, "/tmp", SW_SHOW);
  // ShellExecuteA reports success as a value above 32 and failure as a small error code in the
  // same handle type.
  EXPECT_GT(reinterpret_cast<uintptr_t>(r), 32u);
  // Null parameters are recorded as an empty field, and the final 5 is SW_SHOW.
  EXPECT_EQ((std::vector<std::string>{"open|http://example.invalid/||/tmp|5"}),
            platform::testing::Records("ShellExecuteA"));
  platform::testing::FailNext("ShellExecuteA", 1, SE_ERR_NOASSOC);
  EXPECT_EQ(static_cast<uintptr_t>(SE_ERR_NOASSOC),
            reinterpret_cast<uintptr_t>(ShellExecuteA(nullptr, "open", "x", nullptr, nullptr, SW_SHOW)));
  // Still one record: the call that was made to fail adds none.
  EXPECT_EQ(1u, platform::testing::Records("ShellExecuteA").size());
}

}  // namespace
