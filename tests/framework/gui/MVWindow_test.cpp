// Window: class registration, creation and its client size, the message map and its default
// handlers, the pump with closing, ESC and moves, the icon, adopted windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "framework/common/MVException.h"
#include "framework/gui/MVWindow.h"
#include "tests/framework/gui/GuiTesting.h"
#include "tests/support/ThrownText.h"

namespace {

using Morvek::Data::Exceptions::CMVException;
using Morvek::GUI::CMVWindow;

using testsupport::ThrownText;

// Destroys the window a test left alive before its CMVWindow goes.
struct CWindowGuard {
  CMVWindow m_CWindow;
  CWindowGuard() : m_CWindow(GetModuleHandleA(nullptr)) {}
  ~CWindowGuard() {
    if (m_CWindow.GetHandle() && IsWindow(m_CWindow.GetHandle())) DestroyWindow(m_CWindow.GetHandle());
  }
};

class CMVWindowTest : public guitest::GuiTest {};

// The class is registered once per process, and a failed registration is tried again. A
// process of its own (the death-test child runs this test alone) starts unregistered.
TEST(CMVWindowClass, RegistersOnceAndRetriesAfterAFailure) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::testing::Reset();
        platform::testing::ForceHeadlessWindows(true);
        platform::testing::FailNext("RegisterClassExA", 1, ERROR_NOT_ENOUGH_MEMORY);
        try {
          CMVWindow CFirst(GetModuleHandleA(nullptr));
          std::_Exit(1);
        } catch (const CMVException& e) {
          if (std::string(e.What()) != "Could not register window class") std::_Exit(2);
        }
        CMVWindow CSecond(GetModuleHandleA(nullptr));
        platform::testing::FailNext("RegisterClassExA", 1, ERROR_NOT_ENOUGH_MEMORY);
        CMVWindow CThird(GetModuleHandleA(nullptr));  // does not register again
        CThird.Create(32, 32, 0);
        std::_Exit(CThird.GetHandle() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

// The client area has exactly the size asked for, whatever frame the style adds.
TEST_F(CMVWindowTest, CreateGivesTheRequestedClientSize) {
  struct Case {
    int width, height;
    DWORD style;
  };
  const Case kCases[] = {{640, 480, WS_SYSMENU}, {800, 600, 0}, {1, 1, WS_SYSMENU | WS_CAPTION}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " style " << c.style);
    CWindowGuard CGuard;
    EXPECT_EQ(0, CGuard.m_CWindow.Create(c.width, c.height, c.style));
    HWND hWnd = CGuard.m_CWindow.GetHandle();
    ASSERT_NE(nullptr, hWnd);
    RECT CClient = {};
    ASSERT_TRUE(GetClientRect(hWnd, &CClient));
    EXPECT_EQ(c.width, CClient.right - CClient.left);
    EXPECT_EQ(c.height, CClient.bottom - CClient.top);
    char szTitle[64] = {};
    GetWindowTextA(hWnd, szTitle, sizeof szTitle);
    EXPECT_STREQ("Tannhorn Solvane", szTitle);
    EXPECT_EQ(c.style, CGuard.m_CWindow.GetStyle());
    EXPECT_FALSE(IsWindowVisible(hWnd));  // the player shows it
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(&CGuard.m_CWindow), GetWindowLongA(hWnd, GWL_USERDATA));
  }
}

TEST_F(CMVWindowTest, FailuresThrowTheirTexts) {
  CWindowGuard CGuard;
  EXPECT_EQ("Window not yet created", ThrownText([](CMVWindow& w) { w.ProcessMessages(); }, CGuard.m_CWindow));
  platform::testing::FailNext("CreateWindowExA", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ("Window creation failed in CMVWindow::Create!",
            ThrownText([](CMVWindow& w) { w.Create(640, 480, WS_SYSMENU); }, CGuard.m_CWindow));
  EXPECT_EQ(nullptr, CGuard.m_CWindow.GetHandle());
}

// Closing (the close button, or WM_CLOSE from anywhere) and destroying from elsewhere end
// the window; the step that sees it returns 1, and every later one too.
TEST_F(CMVWindowTest, PumpReportsTheDestroyedWindow) {
  struct Case {
    const char* name;
    void (*end)(HWND);
  };
  const Case kCases[] = {
      {"close button", [](HWND h) { platform::testing::CloseWindow(h); }},
      {"posted WM_CLOSE", [](HWND h) { PostMessageA(h, WM_CLOSE, 0, 0); }},
      {"DestroyWindow", [](HWND h) { DestroyWindow(h); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CWindowGuard CGuard;
    CMVWindow& CWindow = CGuard.m_CWindow;
    CWindow.Create(320, 200, WS_SYSMENU);
    EXPECT_EQ(0, CWindow.ProcessMessages());  // nothing waiting: returns at once
    c.end(CWindow.GetHandle());
    EXPECT_EQ(1, CWindow.ProcessMessages());
    EXPECT_FALSE(IsWindow(CWindow.GetHandle()));
    EXPECT_TRUE(CWindow.IsQuitting());
    EXPECT_EQ(0, CWindow.GetExitCode());
    EXPECT_EQ(1, CWindow.ProcessMessages());
  }
}

// A message whose handling ends the window with a non-zero wParam makes that the exit code;
// the window is then forgotten.
TEST_F(CMVWindowTest, NonZeroExitCodeForgetsTheWindow) {
  CWindowGuard CGuard;
  CMVWindow& CWindow = CGuard.m_CWindow;
  CWindow.AddHandler(WM_USER, [](CMVWindow& w, long, long) -> long {
    DestroyWindow(w.GetHandle());
    return 0;
  });
  CWindow.Create(320, 200, WS_SYSMENU);
  PostMessageA(CWindow.GetHandle(), WM_USER, 7, 0);
  EXPECT_EQ(1, CWindow.ProcessMessages());
  EXPECT_EQ(7, CWindow.GetExitCode());
  EXPECT_EQ(nullptr, CWindow.GetHandle());
  EXPECT_EQ("Window not yet created", ThrownText([](CMVWindow& w) { w.ProcessMessages(); }, CWindow));
}

// The first handler entered for a message stays; handlers get wParam and lParam and give
// the message's result; once the window is ending, none runs.
TEST_F(CMVWindowTest, HandlersByMessageNumber) {
  static int s_iCalls;
  s_iCalls = 0;
  CWindowGuard CGuard;
  CMVWindow& CWindow = CGuard.m_CWindow;
  CWindow.Create(320, 200, WS_SYSMENU);
  CWindow.AddHandler(WM_MOVE, [](CMVWindow&, long, long) -> long {
    ++s_iCalls;
    return 0;
  });
  CWindow.AddHandler(WM_USER + 1, [](CMVWindow&, long wParam, long lParam) -> long {
    ++s_iCalls;
    return wParam * 100 + lParam;
  });
  EXPECT_EQ(1203, SendMessageA(CWindow.GetHandle(), WM_USER + 1, 12, 3));

  // WM_MOVE carries signed 16-bit coordinates: a window off the left or top edge.
  PostMessageA(CWindow.GetHandle(), WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(-20), static_cast<WORD>(-5)));
  EXPECT_EQ(0, CWindow.ProcessMessages());
  EXPECT_EQ(-20, CWindow.GetPositionX());
  EXPECT_EQ(-5, CWindow.GetPositionY());
  PostMessageA(CWindow.GetHandle(), WM_MOVE, 0, MAKELPARAM(300, 200));
  EXPECT_EQ(0, CWindow.ProcessMessages());
  EXPECT_EQ(300, CWindow.GetPositionX());
  EXPECT_EQ(200, CWindow.GetPositionY());
  EXPECT_EQ(1, s_iCalls);  // only the WM_USER + 1 handler of ours ran

  // WM_NCDESTROY follows WM_DESTROY, which set the quit flag: its handler does not run.
  CWindow.AddHandler(WM_NCDESTROY, [](CMVWindow&, long, long) -> long {
    ++s_iCalls;
    return 0;
  });
  s_iCalls = 0;
  PostMessageA(CWindow.GetHandle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(1, CWindow.ProcessMessages());
  EXPECT_EQ(0, s_iCalls);
}

// ESC is seen by the key query the player makes after each pump step; posted key messages
// reach the handlers.
TEST_F(CMVWindowTest, PumpDeliversKeys) {
  static long s_lKey;
  s_lKey = 0;
  CWindowGuard CGuard;
  CMVWindow& CWindow = CGuard.m_CWindow;
  CWindow.Create(320, 200, WS_SYSMENU);
  CWindow.AddHandler(WM_KEYDOWN, [](CMVWindow&, long wParam, long) -> long {
    s_lKey = wParam;
    return 0;
  });
  platform::testing::PressKey(VK_ESCAPE);
  EXPECT_EQ(0, CWindow.ProcessMessages());
  EXPECT_TRUE(GetAsyncKeyState(VK_ESCAPE) & 1);
  PostMessageA(CWindow.GetHandle(), WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(0, CWindow.ProcessMessages());
  EXPECT_EQ(VK_ESCAPE, s_lKey);
}

// A blocking pump waits in GetMessageA and a waiting one in WaitMessage; neither stalls
// headless when something is queued.
TEST_F(CMVWindowTest, BlockingAndWaitingPumps) {
  CWindowGuard CGuard;
  CMVWindow& CWindow = CGuard.m_CWindow;
  CWindow.Create(320, 200, WS_SYSMENU);
  CWindow.SetWaitForMessages(true);
  EXPECT_EQ(0, CWindow.ProcessMessages());
  CWindow.SetNonBlocking(false);
  PostMessageA(CWindow.GetHandle(), WM_MOVE, 0, MAKELPARAM(4, 5));
  EXPECT_EQ(0, CWindow.ProcessMessages());
  EXPECT_EQ(4, CWindow.GetPositionX());
  PostMessageA(CWindow.GetHandle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(1, CWindow.ProcessMessages());
}

// The desktop path on SDL's offscreen driver: ESC and the close button of a real window.
TEST_F(CMVWindowTest, RealWindowTakesEscAndTheCloseButton) {
  platform::testing::ForceHeadlessWindows(false);
  if (!platform::testing::UseSdlWindows("offscreen")) {
    platform::testing::ForceHeadlessWindows(true);
    GTEST_SKIP() << "SDL has no offscreen video driver here";
  }
  static long s_lKey;
  s_lKey = 0;
  {
    CWindowGuard CGuard;
    CMVWindow& CWindow = CGuard.m_CWindow;
    CWindow.AddHandler(WM_KEYDOWN, [](CMVWindow&, long wParam, long) -> long {
      s_lKey = wParam;
      return 0;
    });
    CWindow.Create(64, 48, WS_SYSMENU);
    ShowWindow(CWindow.GetHandle(), SW_SHOW);
    ASSERT_TRUE(platform::testing::PushSdlKey(CWindow.GetHandle(), VK_ESCAPE, true));
    for (int i = 0; i < 10 && !s_lKey; ++i) EXPECT_EQ(0, CWindow.ProcessMessages());
    EXPECT_EQ(VK_ESCAPE, s_lKey);
    EXPECT_TRUE(GetAsyncKeyState(VK_ESCAPE) & 0x8000);
    ASSERT_TRUE(platform::testing::PushSdlClose(CWindow.GetHandle()));
    int iResult = 0;
    for (int i = 0; i < 10 && !iResult; ++i) iResult = CWindow.ProcessMessages();
    EXPECT_EQ(1, iResult);
  }
  platform::testing::UseSdlWindows("");
  platform::testing::ForceHeadlessWindows(true);
}

TEST_F(CMVWindowTest, IconFromTheProgramsResources) {
  CWindowGuard CGuard;
  CMVWindow& CWindow = CGuard.m_CWindow;
  CWindow.Create(320, 200, WS_SYSMENU);
  CWindow.SetIcon(true);
  ASSERT_NE(nullptr, CWindow.GetIcon());
  EXPECT_EQ(reinterpret_cast<LRESULT>(CWindow.GetIcon()),
            SendMessageA(CWindow.GetHandle(), WM_GETICON, ICON_BIG, 0));
  CWindow.SetIcon(false);
  EXPECT_EQ(reinterpret_cast<LRESULT>(CWindow.GetIcon()),
            SendMessageA(CWindow.GetHandle(), WM_GETICON, ICON_SMALL, 0));
  EXPECT_TRUE(NewBoxes().empty());
}

TEST_F(CMVWindowTest, MissingIconShowsABoxAndThrowsNothing) {
  CWindowGuard CGuard;
  CMVWindow& CWindow = CGuard.m_CWindow;
  CWindow.Create(320, 200, WS_SYSMENU);
  platform::testing::FailNext("LoadImageA", 1, ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_NO_THROW(CWindow.SetIcon(true));
  EXPECT_EQ(nullptr, CWindow.GetIcon());
  const auto CBoxes = NewBoxes();
  ASSERT_EQ(1u, CBoxes.size());
  EXPECT_EQ("Error loading icon", CBoxes[0].caption);
  EXPECT_EQ(guitest::SystemText(ERROR_RESOURCE_NAME_NOT_FOUND), CBoxes[0].text);
  EXPECT_EQ("", CBoxes[0].footer);
  EXPECT_EQ("104", CBoxes[0].image);
}

// An adopted window keeps its own procedure: the pump polls it, the map's handlers do not
// run for it.
TEST_F(CMVWindowTest, AttachedWindowIsPolledNotHooked) {
  static int s_iOwnCalls;
  s_iOwnCalls = 0;
  WNDCLASSEXA CClass = {};
  CClass.cbSize = sizeof CClass;
  CClass.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_CLOSE) ++s_iOwnCalls;
    return DefWindowProcA(h, m, w, l);
  };
  CClass.lpszClassName = "EditorPreview";
  RegisterClassExA(&CClass);  // may exist from an earlier run of this test
  HWND hPreview = CreateWindowExA(0, "EditorPreview", "preview", 0, 0, 0, 100, 100, nullptr, nullptr,
                                  nullptr, nullptr);
  ASSERT_NE(nullptr, hPreview);
  CWindowGuard CGuard;
  CMVWindow& CWindow = CGuard.m_CWindow;
  EXPECT_EQ(0, CWindow.Attach(hPreview));
  EXPECT_EQ(hPreview, CWindow.GetHandle());
  EXPECT_EQ(0, CWindow.ProcessMessages());
  PostMessageA(hPreview, WM_CLOSE, 0, 0);
  EXPECT_EQ(0, CWindow.ProcessMessages());
  EXPECT_EQ(1, s_iOwnCalls);
  EXPECT_FALSE(IsWindow(hPreview));
  EXPECT_FALSE(CWindow.IsQuitting());
  EXPECT_EQ(0, GetWindowLongA(hPreview, GWL_USERDATA));
}

// The object unhooks itself: a window that outlives it goes to the default procedure.
TEST_F(CMVWindowTest, WindowOutlivingItsObjectIsUnhooked) {
  HWND hWnd;
  {
    CMVWindow CWindow(GetModuleHandleA(nullptr));
    CWindow.Create(320, 200, WS_SYSMENU);
    hWnd = CWindow.GetHandle();
  }
  ASSERT_TRUE(IsWindow(hWnd));
  EXPECT_EQ(0, GetWindowLongA(hWnd, GWL_USERDATA));
  SendMessageA(hWnd, WM_MOVE, 0, MAKELPARAM(1, 1));  // no object to write to
  SendMessageA(hWnd, WM_CLOSE, 0, 0);                // the default procedure destroys it
  EXPECT_FALSE(IsWindow(hWnd));
}

}  // namespace
