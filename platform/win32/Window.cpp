// Window classes and windows. A top-level window is a real SDL2 window when a display is
// present and a headless one otherwise (tests, machines without a display); both behave the same
// towards the program: the same messages, in the same order, through the same queue
// (MessageQueue.cpp). Frames reach a real window through PresentToWindow.
#include <SDL.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/common/Hooks.h"
#include "platform/win32/UiInternal.h"
#include "platform/win32/WindowPresent.h"

namespace platform {
namespace win32 {
namespace {

// Keeps the table of windows and classes and carries out the Win32 window calls on it. Creation,
// destruction and state changes follow one pattern: look up or change the WindowObject under
// UiMutex, release the lock, then send the resulting message through CallWindow, whose procedure
// may call straight back in. The mutex is not recursive, so sending a message with it held would
// deadlock on the first such call. Messages a procedure leaves alone end in DefWindowProcA, which
// holds the default text, icon, paint and close behaviour. A top-level window may also own an SDL
// window, which PresentToWindow draws frames into.
UiState& State() { return Ui(); }

std::string Lower(const char* s) {
  std::string r = s ? s : "";
  for (char& c : r) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return r;
}

// Makes the key of the class table. A text name is lowered, so "MyGame" and "MYGAME" meet in one
// entry; an integer passed as a name, say 5, becomes "#5" and is not read as a pointer.
// Registration, removal and creation must all go through here or their keys will not match.
std::string ClassKey(LPCSTR name) {
  if (!name) return std::string();
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
  return Lower(name);
}

// The frame the layer reports around a client area: a caption and thin borders for
// captioned windows, a thick frame for sizable ones. Creation removes the same amount,
// so the client area always equals the size the program asked for.
void FrameFor(DWORD style, RECT* frame) {
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together, so it is compared whole: one bit
  // alone gives borders without a caption. The parts add up: a captioned, sizable window gets 23 +
  // 3 + 4 = 30 at the top and 3 + 4 = 7 on each other side.
  frame->left = frame->top = frame->right = frame->bottom = 0;
  if ((style & WS_CAPTION) == WS_CAPTION) frame->top += 23;
  if (style & (WS_BORDER | WS_DLGFRAME)) {
    frame->left += 3;
    frame->right += 3;
    frame->bottom += 3;
    frame->top += 3;
  }
  if (style & WS_THICKFRAME) {
    frame->left += 4;
    frame->right += 4;
    frame->bottom += 4;
    frame->top += 4;
  }
}

bool EnvIsHeadlessDriver() {
  const char* driver = getenv("SDL_VIDEODRIVER");
  if (!driver) return false;
  return strcasecmp(driver, "dummy") == 0 || strcasecmp(driver, "offscreen") == 0;
}

// Frees in the order texture, renderer, window, since destroying a renderer also frees its
// textures and would leave sdlTexture dangling. The SDL_QuitSubSystem gives back the one
// InitVideoLocked count that CreateWindowExA kept for this window. Clearing the pointers makes a
// second call harmless, and a headless window passes through untouched.
void DestroySdlLocked(WindowObject& w) {
  if (w.sdlTexture) SDL_DestroyTexture(w.sdlTexture);
  if (w.sdlRenderer) SDL_DestroyRenderer(w.sdlRenderer);
  if (w.sdlWindow) {
    SDL_DestroyWindow(w.sdlWindow);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  w.sdlTexture = nullptr;
  w.sdlRenderer = nullptr;
  w.sdlWindow = nullptr;
}

// SDL probes Wayland before X11, and the Wayland library writes an error of its own to
// standard error when it has no runtime folder to look in: where Wayland cannot be there (no
// WAYLAND_DISPLAY or no XDG_RUNTIME_DIR) and X11 can, X11 is asked alone. A driver the user
// named is left to SDL.
const char* X11OnlyDriver() {
  if (getenv("SDL_VIDEODRIVER") || !getenv("DISPLAY")) return nullptr;
  const bool wayland = getenv("WAYLAND_DISPLAY") && getenv("XDG_RUNTIME_DIR");
  return wayland ? nullptr : "x11";
}

// SDL counts its subsystem starts, so each true result here must be matched by one
// SDL_QuitSubSystem: at once after a probe, or in DestroySdlLocked for a window. The hints are set
// first because SDL reads the driver hint while it opens video.
bool InitVideoLocked() {
  // Frames are finished software images: the window's own framebuffer shows them without
  // a GL renderer behind it (whose driver libraries hold memory until exit).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // A test's driver is set at override priority, which beats an SDL_VIDEODRIVER in the
  // environment. The X11 choice needs no such force, as it is made just when that variable is
  // absent.
  if (!State().sdlDriverForTests.empty())
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, State().sdlDriverForTests.c_str(), SDL_HINT_OVERRIDE);
  else if (const char* driver = X11OnlyDriver()) SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

void FailWith(DWORD code) { SetLastError(code); }
const DWORD kInvalidWindow = 1400;  // ERROR_INVALID_WINDOW_HANDLE
const DWORD kClassExists = 1410;    // ERROR_CLASS_ALREADY_EXISTS
const DWORD kNoClass = 1411;        // ERROR_CANNOT_FIND_WND_CLASS

}  // namespace

UiState& Ui() {
  // Never destroyed: other threads and exit-time destructors may still reach windows.
  static UiState* s = new UiState;
  return *s;
}

// Left undestroyed for the same reason as the tables it guards. It is a plain mutex: a function
// that takes it must not be called by code already holding it, which is why the lookups come in a
// Locked form and one that locks for itself.
std::mutex& UiMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

// Gives null for an unknown handle. A window in the middle of DestroyWindow is still found, so its
// procedure can use it during WM_DESTROY and WM_NCDESTROY; callers that care must look at
// `destroying`. The returned pointer keeps the object alive after the table drops it.
WindowPtr FindWindowLocked(HWND hwnd) {
  auto it = State().windows.find(reinterpret_cast<uintptr_t>(hwnd));
  if (it == State().windows.end()) return nullptr;
  return it->second;
}

WindowPtr FindWindowObject(HWND hwnd) {
  std::lock_guard<std::mutex> lock(UiMutex());
  return FindWindowLocked(hwnd);
}

std::vector<DialogSnapshot>& DialogSnapshotsLocked() { return State().dialogs; }
std::vector<MessageBoxRecord>& MessageBoxRecordsLocked() { return State().boxes; }

// Picks the receiver: a dialog procedure first, then the built-in control code, then the class's
// procedure, and DefWindowProcA when there is none. The caller must not hold UiMutex. Holding the
// WindowPtr keeps the object valid if the procedure destroys its own window.
LRESULT CallWindow(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!w) return 0;
  const HWND hwnd = ToHwnd(w);
  if (w->isDialog && w->dlgProc) {
    const INT_PTR r = w->dlgProc(hwnd, msg, wParam, lParam);
    // For a dialog procedure zero means "not handled", so the default dialog code answers instead.
    if (!r) return DefDlgProcA(hwnd, msg, wParam, lParam);
    // These messages return the procedure's own value; all others DWL_MSGRESULT.
    switch (msg) {
      case WM_INITDIALOG:
      case WM_CTLCOLORBTN:
      case WM_CTLCOLORDLG:
      case WM_CTLCOLORSTATIC:
      case 0x0133:  // WM_CTLCOLOREDIT
      case 0x0134:  // WM_CTLCOLORLISTBOX
        return r;
      // Here a nonzero return just says the message was handled. The answer itself was stored by
      // the procedure through SetWindowLongPtrA with DWLP_MSGRESULT, which writes under the lock,
      // so it is read under the lock too.
      default: {
        std::lock_guard<std::mutex> lock(UiMutex());
        return w->msgResult;
      }
    }
  }
  if (w->kind != ControlKind::None) return ControlProc(w, msg, wParam, lParam);
  if (w->proc) return w->proc(hwnd, msg, wParam, lParam);
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void SetForceHeadless(bool on) {
  std::lock_guard<std::mutex> lock(UiMutex());
  State().forceHeadless = on ? 1 : 0;
}

// A display is there when SDL opens a video driver other than dummy or offscreen. Without
// DISPLAY or WAYLAND_DISPLAY SDL is not even asked, so headless runs never touch it.
bool DisplayAvailable() {
  // The order of the tests sets who wins: forced headless beats a test's driver, and that beats
  // the cached answer. A test's driver counts as a display even when it is "offscreen", which the
  // environment check further down would turn away.
  UiState& s = State();
  if (s.forceHeadless == 1) return false;
  if (!s.sdlDriverForTests.empty()) return true;
  if (s.display >= 0) return s.display == 1;
  // The negative answer is cached before anything is tried, so each early return below leaves "no
  // display" behind and the probe, with its message, is not repeated.
  s.display = 0;
  if (EnvIsHeadlessDriver()) return false;
  if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) return false;
  if (!InitVideoLocked()) {
    // A display named but not there is a wrong value, not a machine without a display: said
    // once, and the program plays headless.
    const char* named = getenv("DISPLAY") ? getenv("DISPLAY") : getenv("WAYLAND_DISPLAY");
    fprintf(stderr, "no display: '%s' cannot be opened (%s); playing headless\n", named, SDL_GetError());
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool real = driver && strcasecmp(driver, "dummy") != 0 && strcasecmp(driver, "offscreen") != 0;
  // The probe gives its count back; CreateWindowExA starts video again for each real window it
  // makes.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  s.display = real ? 1 : 0;
  return real;
}

// Tries the driver at once, so a test learns of a failure here and not at its first window. The
// name must be stored before InitVideoLocked, which reads it to set the hint. On either failure
// both the name and the hint are undone, so later windows follow the normal choice again.
bool SetSdlDriverForTests(const std::string& driver) {
  std::lock_guard<std::mutex> lock(UiMutex());
  UiState& s = State();
  s.sdlDriverForTests = driver;
  if (driver.empty()) {
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    return true;
  }
  if (!InitVideoLocked()) {
    s.sdlDriverForTests.clear();
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    return false;
  }
  // A successful start is not proof enough: if video was already running, SDL just raises its
  // count and keeps the old driver. Comparing the names catches that.
  const char* current = SDL_GetCurrentVideoDriver();
  const bool ok = current && strcasecmp(current, driver.c_str()) == 0;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (!ok) {
    s.sdlDriverForTests.clear();
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  }
  return ok;
}

// Posts to the queue of the thread that owns the window, so WM_CLOSE is handled there in turn with
// its other messages, not on the caller's thread. A handle no longer in the table is ignored.
void PostWindowClose(HWND hwnd) {
  std::lock_guard<std::mutex> lock(UiMutex());
  WindowPtr w = FindWindowLocked(hwnd);
  if (!w) return;
  PostToQueueLocked(w->thread, MakeMsg(hwnd, WM_CLOSE, 0, 0));
}

// Works in two passes. Handles are gathered under the lock, then destroyed without it, because
// DestroyWindow locks, runs procedures and changes the very map being walked. Child windows are
// skipped, as they go with their parents, and the desktop is kept because DestroyWindow refuses
// it.
void ResetUiForTests() {
  std::vector<HWND> alive;
  {
    std::lock_guard<std::mutex> lock(UiMutex());
    for (auto& kv : State().windows)
      if (!kv.second->parent && !kv.second->isDesktop) alive.push_back(ToHwnd(kv.first));
  }
  for (HWND h : alive) DestroyWindow(h);
  // The queues are emptied after the windows are gone, since a procedure answering WM_DESTROY may
  // well post a quit. The queue objects stay in place, and the handle and atom counters run on, so
  // a handle kept from before the reset does not name a new window.
  std::lock_guard<std::mutex> lock(UiMutex());
  UiState& s = State();
  s.classes.clear();
  for (auto& kv : s.queues) {
    kv.second->posted.clear();
    kv.second->quit = false;
  }
  s.dialogs.clear();
  s.boxes.clear();
  s.forceHeadless = -1;
  if (!s.sdlDriverForTests.empty()) {
    s.sdlDriverForTests.clear();
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  }
  s.foreground = 0;
  s.cursorCount = 0;
  s.cursor = nullptr;
  ClearKeys();
}

// Handles start at 0x10010 and go up by 4 (0x10010, 0x10014, ...) without reuse, so a stale handle
// finds nothing. The entry is in the table before it is filled in, so the caller must keep the
// lock until it has set the fields others read.
WindowPtr NewWindowLocked() {
  UiState& s = State();
  auto w = std::make_shared<WindowObject>();
  w->handle = s.nextHandle;
  s.nextHandle += 4;
  w->thread = std::this_thread::get_id();
  s.windows[w->handle] = w;
  return w;
}

// Drops the table's reference, and the object lives on while a caller holds a WindowPtr.
// Foreground and focus are cleared so neither names a missing window. Every queue is searched, not
// just the owner's, and messages posted with no window stay.
void RemoveWindowLocked(uintptr_t handle) {
  UiState& s = State();
  s.windows.erase(handle);
  if (s.foreground == handle) s.foreground = 0;
  if (s.focus == handle) s.focus = 0;
  // Windows discards what was queued for a window that is gone.
  for (auto& kv : s.queues) {
    auto& d = kv.second->posted;
    for (auto it = d.begin(); it != d.end();)
      it = reinterpret_cast<uintptr_t>(it->hwnd) == handle ? d.erase(it) : it + 1;
  }
}

}  // namespace win32
}  // namespace platform

using namespace platform::win32;

extern "C" {

// Arguments are checked before a test's fault is asked for, so a bad call reports
// ERROR_INVALID_PARAMETER whatever fault is set. Built-in control names count as taken, in any
// letter case. The entry keeps the name as the caller spelled it, while its key is lowered.
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXA) || !wc->lpszClassName || !wc->lpfnWndProc) {
    FailWith(ERROR_INVALID_PARAMETER);
    return 0;
  }
  uint32_t code = 0;
  if (platform::detail::TakeFault("RegisterClassExA", &code)) {
    FailWith(code);
    return 0;
  }
  std::lock_guard<std::mutex> lock(UiMutex());
  UiState& s = State();
  const std::string key = ClassKey(wc->lpszClassName);
  if (s.classes.count(key) || ControlKindForClass(key) != ControlKind::None) {
    FailWith(kClassExists);
    return 0;
  }
  ClassEntry& e = s.classes[key];
  e.wc = *wc;
  e.name = IS_INTRESOURCE(wc->lpszClassName) ? key : std::string(wc->lpszClassName);
  e.wc.lpszClassName = nullptr;  // the caller's text need not outlive the call
  e.wc.lpszMenuName = nullptr;
  e.atom = s.nextAtom++;
  return e.atom;
}

// Windows of the class may still exist and go on working, because creation copied the procedure,
// name and icons into each of them.
BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE) {
  std::lock_guard<std::mutex> lock(UiMutex());
  if (!State().classes.erase(ClassKey(lpClassName))) {
    FailWith(kNoClass);
    return FALSE;
  }
  return TRUE;
}

// Grows a client rectangle to the window rectangle; the menu flag and extended style have no
// effect. For a captioned, sizable style, (0, 0, 640, 480) becomes (-7, -30, 647, 487).
// CreateWindowExA takes the same 14 and 37 off again and arrives back at 640 x 480.
BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL, DWORD) {
  if (!rect) {
    FailWith(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RECT f;
  FrameFor(style, &f);
  rect->left -= f.left;
  rect->top -= f.top;
  rect->right += f.right;
  rect->bottom += f.bottom;
  return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

// Fills in the whole entry, and the SDL window if there is one, in one locked block, then sends
// WM_NCCREATE and WM_CREATE unlocked. The procedure can therefore already look up its own window,
// set its user data or create children during those messages.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  uint32_t code = 0;
  if (platform::detail::TakeFault("CreateWindowExA", &code)) {
    FailWith(code);
    return nullptr;
  }
  const std::string key = ClassKey(className);
  const ControlKind kind = ControlKindForClass(key);
  WindowPtr w;
  {
    std::lock_guard<std::mutex> lock(UiMutex());
    UiState& s = State();
    WNDPROC proc = nullptr;
    std::string name;
    if (kind == ControlKind::None) {
      auto it = s.classes.find(key);
      if (it == s.classes.end()) {
        FailWith(kNoClass);
        return nullptr;
      }
      proc = it->second.wc.lpfnWndProc;
      name = it->second.name;
    } else {
      name = className;
    }
    // The parent is checked before the new entry is made, so a failure leaves nothing in the table
    // to clean up.
    if (parent && !FindWindowLocked(parent)) {
      FailWith(kInvalidWindow);
      return nullptr;
    }
    w = NewWindowLocked();
    w->className = name;
    w->proc = proc;
    w->kind = kind;
    w->text = windowName ? windowName : "";
    w->style = style;
    w->exStyle = exStyle;
    w->parent = parent;
    w->instance = instance;
    // For a child window the menu argument carries its control id instead of a menu.
    if (style & WS_CHILD) w->id = static_cast<int>(reinterpret_cast<intptr_t>(menu));
    if (kind == ControlKind::None) {
      if (auto it = s.classes.find(key); it != s.classes.end()) {
        w->iconBig = it->second.wc.hIcon;
        w->iconSmall = it->second.wc.hIconSm;
      }
    }
    RECT f;
    // A child has no frame, so its client area is the full size asked for. For a top-level window
    // the frame comes off: 654 x 517 with a caption and thick frame leaves 640 x 480.
    FrameFor((style & WS_CHILD) ? 0 : style, &f);
    // A default width makes the height default too, as documented.
    if (width == CW_USEDEFAULT) {
      width = 640 + f.left + f.right;
      height = 480 + f.top + f.bottom;
    }
    if (height == CW_USEDEFAULT) height = 480 + f.top + f.bottom;
    w->clientWidth = width - f.left - f.right;
    w->clientHeight = height - f.top - f.bottom;
    // A size smaller than the frame would go negative; the client area stops at zero.
    if (w->clientWidth < 0) w->clientWidth = 0;
    if (w->clientHeight < 0) w->clientHeight = 0;
    w->x = x == CW_USEDEFAULT ? 0 : x;
    w->y = y == CW_USEDEFAULT ? 0 : y;
    w->enabled = !(style & WS_DISABLED);
    if (parent) {
      if (WindowPtr p = FindWindowLocked(parent)) p->children.push_back(w->handle);
    }
    // Real windows only for top-level windows of registered classes with a display.
    if (!parent && kind == ControlKind::None && DisplayAvailable() && InitVideoLocked()) {
      // Made hidden, since the program has yet to see its creation messages; ShowWindow reveals it
      // later.
      Uint32 flags = SDL_WINDOW_HIDDEN;
      if (!(style & (WS_CAPTION | WS_SYSMENU | WS_BORDER))) flags |= SDL_WINDOW_BORDERLESS;
      w->sdlWindow = SDL_CreateWindow(w->text.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                      w->clientWidth > 0 ? w->clientWidth : 1,
                                      w->clientHeight > 0 ? w->clientHeight : 1, flags);
      // With no SDL window to own it, the count from InitVideoLocked is given back at once.
      // Creation goes on and the window is headless.
      if (!w->sdlWindow) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
  }
  if (!parent && kind == ControlKind::None) WatchInterrupts();
  const HWND hwnd = ToHwnd(w);
  // Width and height go out with the defaults filled in, as the code above has replaced
  // CW_USEDEFAULT. The structure lives on this stack frame, so a procedure must copy what it wants
  // to keep, such as lpCreateParams.
  CREATESTRUCTA cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  // Zero from WM_NCCREATE refuses the window, while WM_CREATE refuses with -1 and lets zero pass.
  // The error is set after DestroyWindow in both cases, because the procedure runs again there and
  // could overwrite it.
  if (!CallWindow(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(hwnd);
    FailWith(ERROR_INVALID_FUNCTION);
    return nullptr;
  }
  if (CallWindow(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    FailWith(ERROR_INVALID_FUNCTION);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;  // the procedure destroyed it
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

// False as soon as destruction begins, though lookups still find the entry until WM_NCDESTROY has
// been handled.
BOOL WINAPI IsWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(UiMutex());
  WindowPtr w = FindWindowLocked(hwnd);
  return w && !w->destroying;
}

// Marks the window, sends WM_DESTROY, destroys the children, sends WM_NCDESTROY, and then removes
// the entry. The entry has to stay until the end because DefWindowProcA finds windows by handle,
// and each child looks its parent up to leave its list.
BOOL WINAPI DestroyWindow(HWND hwnd) {
  WindowPtr w;
  std::vector<uintptr_t> children;
  {
    std::lock_guard<std::mutex> lock(UiMutex());
    w = FindWindowLocked(hwnd);
    // The `destroying` mark makes a second call from inside WM_DESTROY fail here, where it would
    // otherwise recurse.
    if (!w || w->destroying || w->isDesktop) {
      FailWith(kInvalidWindow);
      return FALSE;
    }
    w->destroying = true;
    w->visible = false;
    if (w->isDialog) w->ended = true;
    // A copy, because each child erases itself from the parent's list as it goes. A child that a
    // procedure has already destroyed is simply not found in the loop below.
    children = w->children;
    if (State().foreground == w->handle) State().foreground = 0;
  }
  // The parent hears WM_DESTROY first, then its children; WM_NCDESTROY comes last.
  CallWindow(w, WM_DESTROY, 0, 0);
  for (uintptr_t c : children) {
    WindowPtr child = FindWindowObject(ToHwnd(c));
    if (!child) continue;
    DestroyWindow(ToHwnd(c));
  }
  CallWindow(w, WM_NCDESTROY, 0, 0);
  std::lock_guard<std::mutex> lock(UiMutex());
  DestroySdlLocked(*w);
  if (WindowPtr p = FindWindowLocked(w->parent)) {
    auto& v = p->children;
    for (auto it = v.begin(); it != v.end(); ++it)
      if (*it == w->handle) {
        v.erase(it);
        break;
      }
  }
  RemoveWindowLocked(w->handle);
  return TRUE;
}

// Returns whether the window was visible before, not whether the call worked. Any command but
// SW_HIDE shows it. A top-level window that is not a dialog becomes the foreground window on each
// show, even when it was already visible.
BOOL WINAPI ShowWindow(HWND hwnd, int cmd) {
  WindowPtr w;
  bool was = false;
  {
    std::lock_guard<std::mutex> lock(UiMutex());
    w = FindWindowLocked(hwnd);
    if (!w) {
      FailWith(kInvalidWindow);
      return FALSE;
    }
    was = w->visible;
    w->visible = cmd != SW_HIDE;
    if (w->visible && !was) w->needsPaint = true;
    if (w->visible && !w->parent && !w->isDialog) State().foreground = w->handle;
    if (w->sdlWindow) {
      if (w->visible) SDL_ShowWindow(w->sdlWindow);
      else SDL_HideWindow(w->sdlWindow);
    }
  }
  // Sent on a real change only: a hidden window given SW_SHOW compares false with true and hears
  // it, while a second SW_SHOW compares true with true and does not.
  if (was != (cmd != SW_HIDE)) CallWindow(w, WM_SHOWWINDOW, cmd != SW_HIDE, 0);
  return was;
}

// Sends WM_PAINT directly, past the queue, when the window is both visible and marked. The mark is
// not cleared here; the default WM_PAINT handling does that. The lookup locks for itself, so the
// flags are read under a second lock after it.
BOOL WINAPI UpdateWindow(HWND hwnd) {
  WindowPtr w = FindWindowObject(hwnd);
  if (!w) {
    FailWith(kInvalidWindow);
    return FALSE;
  }
  bool paint;
  {
    std::lock_guard<std::mutex> lock(UiMutex());
    paint = w->needsPaint && w->visible;
  }
  if (paint) CallWindow(w, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL WINAPI IsWindowVisible(HWND hwnd) {
  std::lock_guard<std::mutex> lock(UiMutex());
  WindowPtr w = FindWindowLocked(hwnd);
  return w && w->visible;
}

// Returns whether the window was disabled before. The flag and the WS_DISABLED style bit are
// changed together, so GetWindowLongPtrA and IsWindowEnabled agree.
BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
  WindowPtr w;
  bool wasDisabled;
  {
    std::lock_guard<std::mutex> lock(UiMutex());
    w = FindWindowLocked(hwnd);
    if (!w) {
      FailWith(kInvalidWindow);
      return FALSE;
    }
    wasDisabled = !w->enabled;
    w->enabled = enable != FALSE;
    if (enable) w->style &= ~static_cast<DWORD>(WS_DISABLED);
    else w->style |= WS_DISABLED;
  }
  // One value is "disabled" and the other "enable", so equal means a change: disabling an enabled
  // window compares false with false and sends WM_ENABLE.
  if (wasDisabled == (enable != FALSE)) CallWindow(w, WM_ENABLE, enable, 0);
  return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND hwnd) {
  std::lock_guard<std::mutex> lock(UiMutex());
  WindowPtr w = FindWindowLocked(hwnd);
  return w && w->enabled;
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
  std::lock_guard<std::mutex> lock(UiMutex());
  WindowPtr w = FindWindowLocked(hwnd);
  if (!w || !rect) {
    FailWith(w ? ERROR_INVALID_PARAMETER : kInvalidWindow);
    return FALSE;
  }
  rect->left = rect->top = 0;
  rect->right = w->clientWidth;
  rect->bottom = w->clientHeight;
  return TRUE;
}

// Just the client size is stored; the outer size is worked out from the current style. A 640 x 480
// client with a caption and thick frame at (10, 20) gives (10, 20, 664, 537).
BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
  std::lock_guard<std::mutex> lock(UiMutex());
  WindowPtr w = FindWindowLocked(hwnd);
  if (!w || !rect) {
    FailWith(w ? ERROR_INVALID_PARAMETER : kInvalidWindow);
    return FALSE;
  }
  RECT f;
  FrameFor(w->parent ? 0 : w->style, &f);
  rect->left = w->x;
  rect->top = w->y;
  rect->right = w->x + w->clientWidth + f.left + f.right;
  rect->bottom = w->y + w->clientHeight + f.top + f.bottom;
  return TRUE;
}

// The size given is the outer one, so the frame is taken off before it is compared and stored.
// Changes are noted under the lock and the messages sent after it, WM_MOVE before WM_SIZE; a call
// that changes nothing sends neither.
BOOL WINAPI SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  const UINT kNoSize = 0x0001, kNoMove = 0x0002;
  WindowPtr w;
  bool moved = false, sized = false;
  {
    std::lock_guard<std::mutex> lock(UiMutex());
    w = FindWindowLocked(hwnd);
    if (!w) {
      FailWith(kInvalidWindow);
      return FALSE;
    }
    RECT f;
    FrameFor(w->parent ? 0 : w->style, &f);
    if (!(flags & kNoMove) && (x != w->x || y != w->y)) {
      w->x = x;
      w->y = y;
      moved = true;
      if (w->sdlWindow) SDL_SetWindowPosition(w->sdlWindow, x, y);
    }
    if (!(flags & kNoSize)) {
      const int cw = cx - f.left - f.right, ch = cy - f.top - f.bottom;
      if (cw != w->clientWidth || ch != w->clientHeight) {
        w->clientWidth = cw > 0 ? cw : 0;
        w->clientHeight = ch > 0 ? ch : 0;
        sized = true;
        if (w->sdlWindow) SDL_SetWindowSize(w->sdlWindow, w->clientWidth, w->clientHeight);
      }
    }
  }
  // The casts keep the low 16 bits of each coordinate, so a negative one survives: -8 travels as
  // 0xFFF8 and reads as -8 again when taken as a signed short.
  if (moved) CallWindow(w, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  if (sized) CallWindow(w, WM_SIZE, 0, MAKELPARAM(w->clientWidth, w->clientHeight));
  return TRUE;
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard<std::mutex> lock(UiMutex());
  WindowPtr w = FindWindowLocked(hwnd);
  if (!w) {
    FailWith(kInvalidWindow);
    return 0;
  }
  // Zero can be a true old value, so the last error is cleared first: a caller that gets 0 can
  // tell success from failure by it.
  SetLastError(0);
  LONG_PTR old = 0;
  // The dialog slots are tested before the general ones and for dialogs alone; on another window
  // the same index falls through to the invalid-index error.
  if (w->isDialog && index == DWLP_MSGRESULT) {
    old = w->msgResult;
    w->msgResult = value;
    return old;
  }
  if (w->isDialog && index == DWLP_USER) {
    old = w->dlgUser;
    w->dlgUser = value;
    return old;
  }
  switch (index) {
    case GWL_USERDATA: old = w->userData; w->userData = value; break;
    case GWL_STYLE: old = static_cast<LONG_PTR>(w->style); w->style = static_cast<DWORD>(value); break;
    case GWL_EXSTYLE: old = static_cast<LONG_PTR>(w->exStyle); w->exStyle = static_cast<DWORD>(value); break;
    case GWL_ID: old = w->id; w->id = static_cast<int>(value); break;
    case GWL_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      break;
    default: FailWith(1413); return 0;  // ERROR_INVALID_INDEX
  }
  return old;
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index) {
  std::lock_guard<std::mutex> lock(UiMutex());
  WindowPtr w = FindWindowLocked(hwnd);
  if (!w) {
    FailWith(kInvalidWindow);
    return 0;
  }
  if (w->isDialog && index == DWLP_MSGRESULT) return w->msgResult;
  if (w->isDialog && index == DWLP_USER) return w->dlgUser;
  switch (index) {
    case GWL_USERDATA: return w->userData;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWL_ID: return w->id;
    case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    default: FailWith(1413); return 0;
  }
}

LONG_PTR WINAPI SetWindowLongA(HWND hwnd, int index, LONG_PTR value) { return SetWindowLongPtrA(hwnd, index, value); }
LONG_PTR WINAPI GetWindowLongA(HWND hwnd, int index) { return GetWindowLongPtrA(hwnd, index); }

// Goes through WM_SETTEXT, so a control or the program's own procedure can act on the change. Null
// text is stored as empty by the default handling.
BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
  WindowPtr w = FindWindowObject(hwnd);
  if (!w) {
    FailWith(kInvalidWindow);
    return FALSE;
  }
  return CallWindow(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR buffer, int max) {
  WindowPtr w = FindWindowObject(hwnd);
  if (!w) {
    FailWith(kInvalidWindow);
    return 0;
  }
  if (!buffer || max <= 0) return 0;
  return static_cast<int>(CallWindow(w, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buffer)));
}

int WINAPI GetWindowTextLengthA(HWND hwnd) {
  WindowPtr w = FindWindowObject(hwnd);
  if (!w) {
    FailWith(kInvalidWindow);
    return 0;
  }
  return static_cast<int>(CallWindow(w, WM_GETTEXTLENGTH, 0, 0));
}

HWND WINAPI GetParent(HWND hwnd) {
  std::lock_guard<std::mutex> lock(UiMutex());
  WindowPtr w = FindWindowLocked(hwnd);
  if (!w) {
    FailWith(kInvalidWindow);
    return nullptr;
  }
  return w->parent;
}

// The stored handle is looked up again before it is returned, so a window that has gone reads as
// null.
HWND WINAPI GetForegroundWindow(void) {
  std::lock_guard<std::mutex> lock(UiMutex());
  return FindWindowLocked(ToHwnd(State().foreground)) ? ToHwnd(State().foreground) : nullptr;
}

BOOL WINAPI SetForegroundWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(UiMutex());
  WindowPtr w = FindWindowLocked(hwnd);
  if (!w) return FALSE;
  State().foreground = w->handle;
  if (w->sdlWindow) SDL_RaiseWindow(w->sdlWindow);
  return TRUE;
}

HWND WINAPI GetActiveWindow(void) { return GetForegroundWindow(); }

// A null window clears the focus. Null comes back both on failure and when nothing had the focus
// before; the last error is set just for the failure.
HWND WINAPI SetFocus(HWND hwnd) {
  std::lock_guard<std::mutex> lock(UiMutex());
  const HWND old = FindWindowLocked(ToHwnd(State().focus)) ? ToHwnd(State().focus) : nullptr;
  if (hwnd && !FindWindowLocked(hwnd)) {
    FailWith(kInvalidWindow);
    return nullptr;
  }
  State().focus = reinterpret_cast<uintptr_t>(hwnd);
  return old;
}

HWND WINAPI GetFocus(void) {
  std::lock_guard<std::mutex> lock(UiMutex());
  return FindWindowLocked(ToHwnd(State().focus)) ? ToHwnd(State().focus) : nullptr;
}

// The desktop is a window of its own so that it can own boxes and report a size.
HWND WINAPI GetDesktopWindow(void) {
  std::lock_guard<std::mutex> lock(UiMutex());
  UiState& s = State();
  // Made on first use and kept: DestroyWindow refuses it and the test reset passes it by, so the
  // handle stays the same for the whole run.
  if (!s.desktop) {
    WindowPtr d = NewWindowLocked();
    d->className = "#32769";
    d->isDesktop = true;
    d->visible = true;
    d->clientWidth = 1024;
    d->clientHeight = 768;
    s.desktop = d->handle;
  }
  return ToHwnd(s.desktop);
}

// Each case takes the lock for itself. One lock around the switch would deadlock on WM_CLOSE,
// which calls DestroyWindow. Unhandled messages answer 0, whereas WM_NCCREATE must answer TRUE or
// CreateWindowExA would give the window up.
LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = FindWindowObject(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SETTEXT: {
      std::lock_guard<std::mutex> lock(UiMutex());
      w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      w->textSet = true;
      if (w->sdlWindow) SDL_SetWindowTitle(w->sdlWindow, w->text.c_str());
      return TRUE;
    }
    case WM_GETTEXT: {
      std::lock_guard<std::mutex> lock(UiMutex());
      // A zero size is turned away before 1 is subtracted, as the unsigned result would wrap to a
      // huge length. One place is kept for the terminator: "Hello" into 4 bytes gives "Hel" and
      // returns 3.
      if (!lParam || wParam == 0) return 0;
      const size_t n = std::min(w->text.size(), static_cast<size_t>(wParam) - 1);
      memcpy(reinterpret_cast<char*>(lParam), w->text.data(), n);
      reinterpret_cast<char*>(lParam)[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::mutex> lock(UiMutex());
      return static_cast<LRESULT>(w->text.size());
    }
    case WM_SETICON: {
      std::lock_guard<std::mutex> lock(UiMutex());
      HICON& slot = wParam == ICON_BIG ? w->iconBig : w->iconSmall;
      HICON old = slot;
      slot = reinterpret_cast<HICON>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
      std::lock_guard<std::mutex> lock(UiMutex());
      return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? w->iconBig : w->iconSmall);
    }
    case WM_PAINT: {
      std::lock_guard<std::mutex> lock(UiMutex());
      w->needsPaint = false;
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(GetStockObject(LTGRAY_BRUSH));
    default:
      return 0;
  }
}

LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// The rectangle is ignored and the whole window marked, since a window has one paint flag. A null
// handle marks every window in the table.
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT*, BOOL) {
  std::lock_guard<std::mutex> lock(UiMutex());
  if (!hwnd) {
    for (auto& kv : State().windows) kv.second->needsPaint = true;
    return TRUE;
  }
  WindowPtr w = FindWindowLocked(hwnd);
  if (!w) {
    FailWith(kInvalidWindow);
    return FALSE;
  }
  w->needsPaint = true;
  return TRUE;
}


// Showing needs both a cursor and a count of zero or more. SDL is called only when its video is
// running, so headless runs just keep the handle.
HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  std::lock_guard<std::mutex> lock(UiMutex());
  HCURSOR old = State().cursor;
  State().cursor = cursor;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(cursor && State().cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return old;
}

// A counter, not a switch: from 0, two hides reach -2 and take two shows to bring the cursor back.
int WINAPI ShowCursor(BOOL show) {
  std::lock_guard<std::mutex> lock(UiMutex());
  int& n = State().cursorCount;
  n += show ? 1 : -1;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(n >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return n;
}

// The system's icons and cursors are fixed tokens: nothing draws them headless, and SDL
// shows its own cursor.
HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
  if (instance || !IS_INTRESOURCE(name)) {
    SetLastError(1813);  // ERROR_RESOURCE_TYPE_NOT_FOUND: the program's icons come from LoadImageA
    return nullptr;
  }
  // The high byte keeps icons and cursors apart for the same number: IDI_APPLICATION and IDC_ARROW
  // are both 0x7F00 and become 0x7F007F00 here and 0x7E007F00 in LoadCursorA. These are not
  // addresses and must not be dereferenced.
  return reinterpret_cast<HICON>(0x7F000000u | reinterpret_cast<uintptr_t>(name));
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (instance || !IS_INTRESOURCE(name)) {
    SetLastError(1813);
    return nullptr;
  }
  return reinterpret_cast<HCURSOR>(0x7E000000u | reinterpret_cast<uintptr_t>(name));
}

BOOL WINAPI DestroyIcon(HICON icon) { return icon ? TRUE : FALSE; }

}  // extern "C"

namespace platform {
namespace win32 {

// Shows one frame, with `pitch` as the bytes from one row to the next. The lock is held
// throughout, so DestroyWindow on another thread cannot free the renderer or texture midway.
void PresentToWindow(HWND hwnd, const void* pixels, int width, int height, int pitch) {
  if (!pixels || width <= 0 || height <= 0) return;
  std::lock_guard<std::mutex> lock(UiMutex());
  WindowPtr w = FindWindowLocked(hwnd);
  if (!w) return;
  // Counted before the check for an SDL window, so headless windows record their frames too.
  ++w->presentedFrames;
  w->presentedWidth = width;
  w->presentedHeight = height;
  if (!w->sdlWindow) return;
  if (!w->sdlRenderer) {
    // The frame is already a finished image: SDL's software renderer only scales and copies it.
    w->sdlRenderer = SDL_CreateRenderer(w->sdlWindow, -1, SDL_RENDERER_SOFTWARE);
    if (!w->sdlRenderer) return;
  }
  // The texture is reused while the frame size holds. After a failed creation the pointer is null,
  // so the next frame tries again.
  if (!w->sdlTexture || w->textureWidth != width || w->textureHeight != height) {
    if (w->sdlTexture) SDL_DestroyTexture(w->sdlTexture);
    // A8R8G8B8 in memory is B, G, R, A bytes: SDL's ARGB8888 on a little-endian machine.
    w->sdlTexture = SDL_CreateTexture(w->sdlRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                      width, height);
    w->textureWidth = width;
    w->textureHeight = height;
    if (!w->sdlTexture) return;
    // Full screen the frame keeps its shape, centred between black bars.
    if (w->fullScreen) SDL_RenderSetLogicalSize(w->sdlRenderer, width, height);
  }
  SDL_UpdateTexture(w->sdlTexture, nullptr, pixels, pitch);
  SDL_RenderClear(w->sdlRenderer);
  // With no rectangles given, the full frame is stretched over the window, or over the logical
  // area when one is set.
  SDL_RenderCopy(w->sdlRenderer, w->sdlTexture, nullptr, nullptr);
  SDL_RenderPresent(w->sdlRenderer);
}

void ShowFullScreen(HWND hwnd) {
  {
    std::lock_guard<std::mutex> lock(UiMutex());
    WindowPtr w = FindWindowLocked(hwnd);
    if (!w || w->parent || w->isDialog || w->destroying) return;
    // Set before any drawing, because PresentToWindow reads it when it makes a texture; a window
    // with no renderer yet gets its logical size there.
    w->fullScreen = true;
  }
  // Called between two locks, since it locks for itself and runs the window's procedure. That
  // procedure may destroy the window, hence the second lookup below.
  ShowWindow(hwnd, SW_SHOW);
  std::lock_guard<std::mutex> lock(UiMutex());
  WindowPtr w = FindWindowLocked(hwnd);
  if (!w || !w->sdlWindow) return;
  // The desktop's own mode: no mode switch that a crash could leave behind. The window is
  // also placed over the display by hand, since without a window manager nobody else does.
  SDL_Rect bounds;
  const int display = SDL_GetWindowDisplayIndex(w->sdlWindow);
  if (display >= 0 && SDL_GetDisplayBounds(display, &bounds) == 0) {
    SDL_SetWindowPosition(w->sdlWindow, bounds.x, bounds.y);
    SDL_SetWindowSize(w->sdlWindow, bounds.w, bounds.h);
  }
  SDL_SetWindowFullscreen(w->sdlWindow, SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_RaiseWindow(w->sdlWindow);
  // Frames already drawn into the window were scaled for its old size.
  if (w->sdlRenderer) SDL_RenderSetLogicalSize(w->sdlRenderer, w->textureWidth, w->textureHeight);
}

bool WindowHasDisplay(HWND hwnd) {
  std::lock_guard<std::mutex> lock(UiMutex());
  WindowPtr w = FindWindowLocked(hwnd);
  return w && w->sdlWindow;
}

}  // namespace win32
}  // namespace platform
