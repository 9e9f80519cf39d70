// Window classes, headless windows, the message queue and the key table of the layer.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <windows.h>

#include <deque>
#include <thread>
#include <vector>

#include "platform/testing/Testing.h"
#include "platform/testing/UiTesting.h"
#include "platform/win32/WindowPresent.h"

namespace {

// A window object in the way the framework keeps one: found through GWL_USERDATA, which the
// procedure stores on WM_NCCREATE.
struct Owner {
  // Set during WM_NCCREATE, so it stays null when creation fails before the procedure runs.
  HWND hwnd = nullptr;
  // Once true, OwnerProc leaves each later message to DefWindowProcA, so a second WM_CLOSE cannot
  // reach its DestroyWindow call.
  bool quit = false;
  // Message numbers in arrival order, including those that come after quit is set.
  std::vector<UINT> seen;
  int x = 0, y = 0;
};

// WM_NCCREATE brings the Owner pointer in through the create parameters and parks it in the
// window's user data; later messages fetch it from there. A window without an Owner gets default
// handling.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Owner* o = nullptr;
  if (msg == WM_NCCREATE) {
    o = static_cast<Owner*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    SetWindowLongA(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(o));
    o->hwnd = hwnd;
  } else {
    o = reinterpret_cast<Owner*>(GetWindowLongA(hwnd, GWL_USERDATA));
  }
  // Recorded ahead of the quit test on purpose: WM_DESTROY sets quit, and the WM_NCDESTROY that
  // follows must still show up in the list.
  if (o) o->seen.push_back(msg);
  if (o && !o->quit) {
    switch (msg) {
      case WM_DESTROY:
        PostQuitMessage(0);
        o->quit = true;
        return 0;
      case WM_CLOSE:
        // DestroyWindow calls back into this procedure with WM_DESTROY before it returns, so quit
        // is already true when this case ends.
        DestroyWindow(hwnd);
        return 0;
      case WM_MOVE:
        // The cast to short restores the sign. An x of -20 travels as 0xFFEC, which LOWORD yields
        // as 65516; as a short it is -20 again.
        o->x = static_cast<short>(LOWORD(lParam));
        o->y = static_cast<short>(HIWORD(lParam));
        return 0;
    }
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Registration and creation are left to each test, since several of them check how those two steps
// fail. A test must call Register before Create, which uses the class name "Window".
class WindowTest : public ::testing::Test {
 protected:
  // Runs before each test body; the tests that need a display switch this off again themselves.
  void SetUp() override { platform::testing::ForceHeadlessWindows(true); }

  // Returns 0 on failure and leaves the error code in GetLastError for the caller to check.
  ATOM Register(const char* name = "Window") {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = OwnerProc;
    wc.hIcon = wc.hIconSm = LoadIcon(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = name;
    return RegisterClassExA(&wc);
  }

  // Width and height describe the client area. AdjustWindowRect widens the rectangle around it for
  // the style, possibly to a negative left and top, so the outer size is taken as right minus left
  // and bottom minus top. The owner pointer becomes lpCreateParams, which OwnerProc reads on
  // WM_NCCREATE.
  HWND Create(Owner* owner, int width = 640, int height = 480, DWORD style = WS_SYSMENU) {
    RECT rc{0, 0, width, height};
    AdjustWindowRect(&rc, style, FALSE);
    return CreateWindowExA(0, "Window", "Tannhorn Solvane", style, CW_USEDEFAULT, CW_USEDEFAULT, rc.right - rc.left,
                           rc.bottom - rc.top, nullptr, nullptr, nullptr, owner);
  }

  // Owners outlive the windows: UiScope, declared after them, destroys every window first.
  Owner& NewOwner() { return owners_.emplace_back(); }

  // Members are destroyed in reverse order: ui_, then owners_, then scope_. Moving ui_ above
  // owners_ would let the windows' last messages reach destroyed Owners.
  platform::testing::Scope scope_;
  // A deque because windows hold raw pointers to its elements: emplace_back at the end leaves
  // existing elements where they are, while a vector could move them when it grows.
  std::deque<Owner> owners_;
  platform::testing::UiScope ui_;
};

TEST_F(WindowTest, ClassRegistersOnceAndCreationSendsTheCreateParameter) {
  ASSERT_NE(0, Register());
  EXPECT_EQ(0, Register("WINDOW"));  // class names ignore case
  EXPECT_EQ(1410u, GetLastError());

  Owner& owner = NewOwner();
  HWND hwnd = Create(&owner);
  ASSERT_NE(nullptr, hwnd);
  EXPECT_EQ(hwnd, owner.hwnd);  // WM_NCCREATE reached the object before CreateWindowExA returned
  // Fatal, because the two indexed reads that follow need at least two entries.
  ASSERT_GE(owner.seen.size(), 2u);
  EXPECT_EQ(static_cast<UINT>(WM_NCCREATE), owner.seen[0]);
  EXPECT_EQ(static_cast<UINT>(WM_CREATE), owner.seen[1]);
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(&owner), GetWindowLongA(hwnd, GWL_USERDATA));
  char title[64];
  // The result counts characters without the terminator: 8 + 1 + 7 = 16.
  EXPECT_EQ(16, GetWindowTextA(hwnd, title, sizeof title));
  EXPECT_STREQ("Tannhorn Solvane", title);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  // ShowWindow returns the earlier visibility, not success, so the first show of a hidden window
  // yields FALSE.
  EXPECT_FALSE(ShowWindow(hwnd, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(hwnd, GetForegroundWindow());
}

TEST_F(WindowTest, ClientAreaEqualsTheRequestedSize) {
  ASSERT_NE(0, Register());
  struct Case {
    int width, height;
    DWORD style;
  };
  // The styles range from no frame to a full one. The client size must come out the same in each
  // case, which holds only if AdjustWindowRect and GetClientRect agree on the frame's size.
  const Case cases[] = {{640, 480, WS_SYSMENU}, {800, 600, 0}, {1024, 768, WS_OVERLAPPEDWINDOW}, {320, 200, WS_POPUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " style " << std::hex << c.style);
    Owner& owner = NewOwner();
    HWND hwnd = Create(&owner, c.width, c.height, c.style);
    ASSERT_NE(nullptr, hwnd);
    RECT client;
    ASSERT_TRUE(GetClientRect(hwnd, &client));
    EXPECT_EQ(0, client.left);
    EXPECT_EQ(0, client.top);
    EXPECT_EQ(c.width, client.right);
    EXPECT_EQ(c.height, client.bottom);
    DestroyWindow(hwnd);
  }
}

TEST_F(WindowTest, InjectedFailuresAreReportedAndTheNextCallSucceeds) {
  // A count of 1 makes just the next call fail, so the same call can be repeated afterwards to
  // show that nothing was left half done.
  platform::testing::FailNext("RegisterClassExA", 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(0, Register());
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
  ASSERT_NE(0, Register());  // the class stayed unregistered, so this registers it

  platform::testing::FailNext("CreateWindowExA", 1, ERROR_NOT_ENOUGH_MEMORY);
  Owner& owner = NewOwner();
  EXPECT_EQ(nullptr, Create(&owner));
  // An empty list shows that the injected failure struck before any message was sent, so the same
  // Owner can be used for the retry.
  EXPECT_TRUE(owner.seen.empty());
  EXPECT_NE(nullptr, Create(&owner));
  EXPECT_EQ(nullptr, CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
}

// The close button of the test-control API becomes WM_CLOSE in the pump; DestroyWindow
// sends WM_DESTROY at once, so the step that dispatched WM_CLOSE already sees the quit.
TEST_F(WindowTest, CloseDestroysTheWindowWithinOnePumpStep) {
  ASSERT_NE(0, Register());
  Owner& owner = NewOwner();
  HWND hwnd = Create(&owner);
  ASSERT_NE(nullptr, hwnd);
  ShowWindow(hwnd, SW_SHOW);
  MSG msg;
  while (PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);  // the first paint
  EXPECT_FALSE(PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE));  // nothing waiting: returns at once

  // Only queues the request: the window stays alive until the WM_CLOSE below is dispatched.
  platform::testing::CloseWindow(hwnd);
  ASSERT_TRUE(PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_CLOSE), msg.message);
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
  EXPECT_TRUE(owner.quit);
  EXPECT_FALSE(IsWindow(hwnd));
  // The handle is stale now: refused, never followed.
  EXPECT_EQ(0, GetWindowLongA(hwnd, GWL_USERDATA));
  EXPECT_EQ(1400u, GetLastError());
  EXPECT_EQ(0, SetWindowLongA(hwnd, GWL_USERDATA, 0));
  EXPECT_FALSE(PostMessageA(hwnd, WM_CLOSE, 0, 0));
  // The quit request is still queued for the thread.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_QUIT), msg.message);
  // WM_QUIT is delivered once; taking it out clears the request.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, PostedMessagesArriveInOrderForTheirWindowOnly) {
  ASSERT_NE(0, Register());
  Owner& a = NewOwner();
  Owner& b = NewOwner();
  HWND ha = Create(&a), hb = Create(&b);
  ASSERT_TRUE(ha && hb);
  // Posted first, so that reading with the filter ha has to pass over an older message for the
  // other window without losing it.
  ASSERT_TRUE(PostMessageA(hb, WM_USER, 1, 0));
  ASSERT_TRUE(PostMessageA(ha, WM_MOVE, 0, MAKELPARAM(-20, -5)));
  ASSERT_TRUE(PostMessageA(ha, WM_USER, 2, 0));
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, ha, 0, 0, PM_REMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_MOVE), msg.message);
  DispatchMessageA(&msg);
  EXPECT_EQ(-20, a.x);  // WM_MOVE positions are signed 16-bit
  EXPECT_EQ(-5, a.y);
  // PM_NOREMOVE leaves the message in the queue, so the PM_REMOVE call after it gets the same one
  // and the queue for ha is then empty.
  ASSERT_TRUE(PeekMessageA(&msg, ha, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(2u, msg.wParam);
  ASSERT_TRUE(PeekMessageA(&msg, ha, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PeekMessageA(&msg, ha, 0, 0, PM_REMOVE));
  // A null window lifts the filter, and the message for hb that was passed over earlier comes out.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(hb, msg.hwnd);
  EXPECT_EQ(1u, msg.wParam);
}

TEST_F(WindowTest, GetMessageWakesOnAnotherThreadsPost) {
  ASSERT_NE(0, Register());
  Owner& owner = NewOwner();
  HWND hwnd = Create(&owner);
  ASSERT_NE(nullptr, hwnd);
  // The post may land before or after GetMessageA starts to wait; the test holds either way. The
  // message goes to the queue of the thread that created the window, not to the poster's.
  std::thread poster([hwnd] { PostMessageA(hwnd, WM_CLOSE, 0, 0); });
  MSG msg;
  EXPECT_EQ(TRUE, GetMessageA(&msg, hwnd, 0, 0));
  poster.join();
  EXPECT_EQ(static_cast<UINT>(WM_CLOSE), msg.message);
  DispatchMessageA(&msg);
  // Dispatching WM_CLOSE destroyed the window. GetMessageA reports a bad handle as -1, which a
  // plain truth test would mistake for a message.
  EXPECT_EQ(-1, GetMessageA(&msg, hwnd, 0, 0));  // the window is gone
  EXPECT_EQ(FALSE, GetMessageA(&msg, nullptr, 0, 0));  // WM_QUIT
  // The exit code that OwnerProc gave to PostQuitMessage.
  EXPECT_EQ(0u, msg.wParam);
}

// Two kinds of state are checked: a press that is remembered until one query reads it, and a held
// key that keeps the 0x8000 bit set over repeated queries.
TEST_F(WindowTest, KeyTableReportsPressesAndHeldKeys) {
  EXPECT_EQ(0, GetAsyncKeyState(VK_ESCAPE));
  platform::testing::PressKey(VK_ESCAPE);
  EXPECT_NE(0, GetAsyncKeyState(VK_ESCAPE));  // pressed since the last query
  EXPECT_EQ(0, GetAsyncKeyState(VK_ESCAPE));
  platform::testing::SetKeyDown(VK_ESCAPE, true);
  EXPECT_TRUE(GetAsyncKeyState(VK_ESCAPE) & 0x8000);
  EXPECT_TRUE(GetAsyncKeyState(VK_ESCAPE) & 0x8000);  // held
  platform::testing::SetKeyDown(VK_ESCAPE, false);
  // Masked because only the held bit matters here; the remembered press is not part of this check.
  EXPECT_EQ(0, GetAsyncKeyState(VK_ESCAPE) & 0x8000);
  // -1 and 256 lie just outside the key codes 0 to 255 and must read as not pressed.
  EXPECT_EQ(0, GetAsyncKeyState(-1));
  EXPECT_EQ(0, GetAsyncKeyState(256));
}

TEST_F(WindowTest, DestroyWindowSendsDestroyToTheWindowThenItsChildren) {
  ASSERT_NE(0, Register());
  Owner& parent = NewOwner();
  Owner& child = NewOwner();
  HWND hp = Create(&parent);
  // For a WS_CHILD window the menu argument carries the control id, so the 7 passed here is what
  // GetDlgCtrlID returns.
  HWND hc = CreateWindowExA(0, "Window", "", WS_CHILD, 0, 0, 10, 10, hp, reinterpret_cast<HMENU>(7), nullptr, &child);
  ASSERT_TRUE(hp && hc);
  EXPECT_EQ(hp, GetParent(hc));
  EXPECT_EQ(7, GetDlgCtrlID(hc));
  // Drops the creation messages, so that front() is the first message of the destruction.
  parent.seen.clear();
  child.seen.clear();
  ASSERT_TRUE(DestroyWindow(hp));
  EXPECT_FALSE(IsWindow(hc));
  ASSERT_FALSE(parent.seen.empty());
  EXPECT_EQ(static_cast<UINT>(WM_DESTROY), parent.seen.front());
  // The parent receives this although its WM_DESTROY has already set quit, because OwnerProc
  // records before it tests that flag.
  EXPECT_EQ(static_cast<UINT>(WM_NCDESTROY), parent.seen.back());
  ASSERT_FALSE(child.seen.empty());
  EXPECT_EQ(static_cast<UINT>(WM_DESTROY), child.seen.front());
  EXPECT_FALSE(DestroyWindow(hp));
}

TEST_F(WindowTest, HeadlessPresentCountsFrames) {
  ASSERT_NE(0, Register());
  Owner& owner = NewOwner();
  HWND hwnd = Create(&owner);
  // Four by two pixels of 4 bytes each, hence the row stride of 16 bytes in the calls below.
  uint32_t pixels[4 * 2] = {};
  platform::win32::PresentToWindow(hwnd, pixels, 4, 2, 16);
  platform::win32::PresentToWindow(hwnd, pixels, 4, 2, 16);
  platform::win32::PresentToWindow(hwnd, nullptr, 4, 2, 16);  // ignored
  int w = 0, h = 0;
  // Two of the three calls count, and the size is that of the frame presented.
  EXPECT_EQ(2u, platform::testing::PresentedFrames(hwnd, &w, &h));
  EXPECT_EQ(4, w);
  EXPECT_EQ(2, h);
  EXPECT_FALSE(platform::win32::WindowHasDisplay(hwnd));
  DestroyWindow(hwnd);
  platform::win32::PresentToWindow(hwnd, pixels, 4, 2, 16);  // a stale window is ignored
}

// A DISPLAY that cannot be opened is named once on standard error, and windows stay headless.
TEST_F(WindowTest, DisplayThatCannotBeOpenedIsNamedOnce) {
  // Takes the listed variables out of the environment and puts them back in its destructor, so an
  // ASSERT that leaves the test early still restores the saved values.
  struct SavedEnv {
    std::vector<std::pair<std::string, std::string>> saved;
    explicit SavedEnv(std::initializer_list<const char*> names) {
      for (const char* name : names) {
        const char* value = getenv(name);
        // The leading '=' tells a variable that was set but empty, stored as "=", from one that
        // was not set, stored as "". The destructor skips the latter and drops the first character
        // of the former.
        saved.emplace_back(name, value ? std::string(1, '=') + value : "");
        unsetenv(name);
      }
    }
    ~SavedEnv() {
      for (const auto& e : saved)
        if (!e.second.empty()) setenv(e.first.c_str(), e.second.c_str() + 1, 1);
    }
  } env({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
  // Must follow the construction of env, which would otherwise save this value as the user's own
  // and unset it.
  setenv("DISPLAY", ":9876", 1);
  platform::testing::ResetUi();
  platform::testing::ForceHeadlessWindows(false);
  ASSERT_NE(0, Register());
  ::testing::internal::CaptureStderr();
  // Two windows are created so that a message printed per window, not once per run, would show up
  // twice.
  HWND first = Create(&NewOwner(), 64, 48);
  HWND second = Create(&NewOwner(), 64, 48);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_FALSE(platform::win32::WindowHasDisplay(first));
  EXPECT_FALSE(platform::win32::WindowHasDisplay(second));
  const std::string line = "no display: ':9876' cannot be opened (";
  // Position 0 means the output begins with the line; the search from position 1 then proves that
  // it does not occur again. The reason inside the parentheses is left open, as it may vary.
  EXPECT_EQ(0u, err.find(line)) << err;
  EXPECT_EQ(std::string::npos, err.find(line, 1)) << err;
  EXPECT_NE(std::string::npos, err.find("); playing headless\n")) << err;
  unsetenv("DISPLAY");
  platform::testing::ResetUi();
}

// The desktop path on SDL's offscreen driver: SDL events become the same messages and key
// states as the test controls give headless, and frames reach the real window.
TEST_F(WindowTest, RealWindowsTurnSdlEventsIntoMessages) {
  platform::testing::ForceHeadlessWindows(false);
  if (!platform::testing::UseSdlWindows("offscreen")) GTEST_SKIP() << "SDL has no offscreen video driver here";
  ASSERT_NE(0, Register());
  Owner& owner = NewOwner();
  HWND hwnd = Create(&owner, 64, 48);
  ASSERT_NE(nullptr, hwnd);
  ASSERT_TRUE(platform::win32::WindowHasDisplay(hwnd));
  RECT client;
  ASSERT_TRUE(GetClientRect(hwnd, &client));
  EXPECT_EQ(64, client.right);
  EXPECT_EQ(48, client.bottom);
  ShowWindow(hwnd, SW_SHOW);
  // One 32-bit value per pixel, so a row of 64 takes 64 * 4 = 256 bytes, the stride passed below.
  std::vector<uint32_t> frame(64 * 48, 0xFF336699u);
  platform::win32::PresentToWindow(hwnd, frame.data(), 64, 48, 64 * 4);
  EXPECT_EQ(1u, platform::testing::PresentedFrames(hwnd));

  // Empties the window's queue and returns what it took out. TranslateMessage runs before the
  // dispatch and may queue a WM_CHAR, which the same loop then collects. It also ends when a
  // dispatched WM_CLOSE destroys the window, since PeekMessageA refuses the stale handle.
  auto pump = [&] {
    std::vector<MSG> got;
    MSG msg;
    while (PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE)) {
      got.push_back(msg);
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    return got;
  };
  auto has = [](const std::vector<MSG>& got, UINT message, WPARAM wParam) {
    for (const MSG& m : got)
      if (m.message == message && m.wParam == wParam) return true;
    return false;
  };
  // Throws away what creating and showing the window queued, so the later checks look at the
  // pushed events.
  pump();
  ASSERT_TRUE(platform::testing::PushSdlKey(hwnd, VK_ESCAPE, true));
  EXPECT_TRUE(has(pump(), WM_KEYDOWN, VK_ESCAPE));
  EXPECT_TRUE(GetAsyncKeyState(VK_ESCAPE) & 0x8000);
  ASSERT_TRUE(platform::testing::PushSdlKey(hwnd, 'Q', true));
  // Kept in a variable because pumping empties the queue: both checks below need the same batch.
  const std::vector<MSG> typed = pump();
  EXPECT_TRUE(has(typed, WM_KEYDOWN, 'Q'));
  EXPECT_TRUE(has(typed, WM_CHAR, 'q'));  // TranslateMessage made the character
  ASSERT_TRUE(platform::testing::PushSdlKey(hwnd, VK_ESCAPE, false));
  EXPECT_TRUE(has(pump(), WM_KEYUP, VK_ESCAPE));
  EXPECT_FALSE(GetAsyncKeyState(VK_ESCAPE) & 0x8000);

  ASSERT_TRUE(platform::testing::PushSdlClose(hwnd));
  EXPECT_TRUE(has(pump(), WM_CLOSE, 0));
  EXPECT_TRUE(owner.quit);
  EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
