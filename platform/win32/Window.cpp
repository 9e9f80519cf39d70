// Window classes, windows and the per-thread message queue. A top-level window is a real
// SDL2 window when a display is present (decision 4) and a headless one otherwise; both
// behave the same towards the program: the same messages, in the same order, through the
// same queue. SDL events become queued messages in the pump of the window's thread.
#include <SDL.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/common/Hooks.h"
#include "platform/win32/UiInternal.h"
#include "platform/win32/WindowPresent.h"

namespace platform {
namespace win32 {
namespace {

struct ClassEntry {
  WNDCLASSEXA wc{};
  std::string name;
  ATOM atom = 0;
};

struct UiState {
  std::map<std::string, ClassEntry> classes;  // by lower-case name: class names ignore case
  ATOM nextAtom = 0xC000;
  std::map<uintptr_t, WindowPtr> windows;
  uintptr_t nextHandle = 0x10010;
  std::map<std::thread::id, std::shared_ptr<ThreadQueue>> queues;
  uintptr_t foreground = 0;
  uintptr_t desktop = 0;
  uintptr_t focus = 0;
  HCURSOR cursor = nullptr;
  int cursorCount = 0;
  std::vector<DialogSnapshot> dialogs;
  std::vector<MessageBoxRecord> boxes;
  int forceHeadless = -1;  // -1: ask the environment, 0/1: set by a test
  int display = -1;        // cached answer of the environment
};

UiState& State() {
  // Never destroyed: other threads and exit-time destructors may still reach windows.
  static UiState* s = new UiState;
  return *s;
}

// Key table fed by the pump and by tests: bit 0 down, bit 1 pressed since the last query.
std::atomic<uint8_t> g_keys[256];

std::string Lower(const char* s) {
  std::string r = s ? s : "";
  for (char& c : r) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string ClassKey(LPCSTR name) {
  if (!name) return std::string();
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
  return Lower(name);
}

// The frame the layer reports around a client area: a caption and thin borders for
// captioned windows, a thick frame for sizable ones. Creation removes the same amount,
// so the client area always equals the size the program asked for.
void FrameFor(DWORD style, RECT* frame) {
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

std::shared_ptr<ThreadQueue> QueueLocked(std::thread::id thread) {
  auto& q = State().queues[thread];
  if (!q) q = std::make_shared<ThreadQueue>();
  return q;
}

bool IsChildOfLocked(uintptr_t child, uintptr_t parent) {
  for (int depth = 0; child && depth < 64; ++depth) {
    if (child == parent) return true;
    auto it = State().windows.find(child);
    if (it == State().windows.end()) return false;
    child = reinterpret_cast<uintptr_t>(it->second->parent);
  }
  return false;
}

bool MatchesFilter(const MSG& m, HWND hwnd, UINT minMsg, UINT maxMsg) {
  if (hwnd == reinterpret_cast<HWND>(-1)) {
    if (m.hwnd) return false;
  } else if (hwnd) {
    if (!IsChildOfLocked(reinterpret_cast<uintptr_t>(m.hwnd), reinterpret_cast<uintptr_t>(hwnd))) return false;
  }
  if (minMsg == 0 && maxMsg == 0) return true;
  return m.message >= minMsg && m.message <= maxMsg;
}

bool EnvIsHeadlessDriver() {
  const char* driver = getenv("SDL_VIDEODRIVER");
  if (!driver) return false;
  return strcasecmp(driver, "dummy") == 0 || strcasecmp(driver, "offscreen") == 0;
}

int VirtualKeyForSdl(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
  switch (key) {
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_RETURN: case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_TAB: return VK_TAB;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT: case SDLK_RALT: return VK_MENU;
    default: return 0;
  }
}

WindowPtr WindowForSdlLocked(uint32_t windowId) {
  for (auto& kv : State().windows)
    if (kv.second->sdlWindow && SDL_GetWindowID(kv.second->sdlWindow) == windowId) return kv.second;
  return nullptr;
}

MSG MakeMsg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = GetTickCount();
  return m;
}

// Moves the SDL events of this thread's windows into the queue. Only the thread that
// made the SDL windows may pump them (SDL's rule), so other threads skip this.
void PumpSdlEvents() {
  std::vector<std::pair<WindowPtr, LPARAM>> cursorChecks;
  {
    std::lock_guard<std::mutex> lock(UiMutex());
    bool any = false;
    for (auto& kv : State().windows)
      if (kv.second->sdlWindow && kv.second->thread == std::this_thread::get_id()) any = true;
    if (!any) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT:
          for (auto& kv : State().windows) {
            WindowPtr w = kv.second;
            if (w->sdlWindow && !w->closePosted) {
              w->closePosted = true;
              PostToQueueLocked(w->thread, MakeMsg(ToHwnd(w), WM_CLOSE, 0, 0));
            }
          }
          break;
        case SDL_WINDOWEVENT: {
          WindowPtr w = WindowForSdlLocked(e.window.windowID);
          if (!w) break;
          if (e.window.event == SDL_WINDOWEVENT_CLOSE && !w->closePosted) {
            w->closePosted = true;
            PostToQueueLocked(w->thread, MakeMsg(ToHwnd(w), WM_CLOSE, 0, 0));
          } else if (e.window.event == SDL_WINDOWEVENT_MOVED) {
            w->x = e.window.data1;
            w->y = e.window.data2;
            PostToQueueLocked(w->thread, MakeMsg(ToHwnd(w), WM_MOVE, 0,
                                                 MAKELPARAM(static_cast<WORD>(w->x), static_cast<WORD>(w->y))));
          } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
            w->needsPaint = true;
          }
          break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
          const int vk = VirtualKeyForSdl(e.key.keysym.sym);
          if (!vk) break;
          const bool down = e.type == SDL_KEYDOWN;
          if (down) g_keys[vk].fetch_or(3);
          else g_keys[vk].fetch_and(static_cast<uint8_t>(~1));
          WindowPtr w = WindowForSdlLocked(e.key.windowID);
          if (!w) break;
          LPARAM lp = 1 | (static_cast<LPARAM>(e.key.keysym.scancode & 0xFF) << 16);
          if (!down) lp |= static_cast<LPARAM>(0xC0000000u);
          else if (e.key.repeat) lp |= static_cast<LPARAM>(0x40000000u);
          PostToQueueLocked(w->thread, MakeMsg(ToHwnd(w), down ? WM_KEYDOWN : WM_KEYUP, vk, lp));
          break;
        }
        case SDL_MOUSEMOTION: {
          WindowPtr w = WindowForSdlLocked(e.motion.windowID);
          if (!w) break;
          cursorChecks.push_back({w, MAKELPARAM(e.motion.x, e.motion.y)});
          break;
        }
        default:
          break;
      }
    }
  }
  // WM_SETCURSOR is sent, not posted, as the mouse moves over a window.
  for (auto& c : cursorChecks) {
    CallWindow(c.first, WM_SETCURSOR, static_cast<WPARAM>(c.first->handle), MAKELPARAM(1, WM_MOUSEMOVE));
    PostMessageA(ToHwnd(c.first), WM_MOUSEMOVE, 0, c.second);
  }
}

bool TakePaintLocked(HWND filter, UINT minMsg, UINT maxMsg, MSG* out) {
  if (minMsg || maxMsg) {
    if (WM_PAINT < minMsg || WM_PAINT > maxMsg) return false;
  }
  for (auto& kv : State().windows) {
    WindowObject& w = *kv.second;
    if (!w.needsPaint || !w.visible || w.destroying || w.thread != std::this_thread::get_id()) continue;
    if (filter == reinterpret_cast<HWND>(-1)) continue;
    if (filter && !IsChildOfLocked(w.handle, reinterpret_cast<uintptr_t>(filter))) continue;
    *out = MakeMsg(ToHwnd(w.handle), WM_PAINT, 0, 0);
    return true;
  }
  return false;
}

// One look into the calling thread's queue, in the order Windows uses: posted messages,
// then the quit request, then paints.
bool PeekLocked(LPMSG msg, HWND hwnd, UINT minMsg, UINT maxMsg, UINT remove) {
  auto q = QueueLocked(std::this_thread::get_id());
  for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
    if (!MatchesFilter(*it, hwnd, minMsg, maxMsg)) continue;
    *msg = *it;
    if (remove & PM_REMOVE) q->posted.erase(it);
    return true;
  }
  if (q->quit) {
    *msg = MakeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0);
    if (remove & PM_REMOVE) q->quit = false;
    return true;
  }
  return TakePaintLocked(hwnd, minMsg, maxMsg, msg);
}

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

void FailWith(DWORD code) { SetLastError(code); }
const DWORD kInvalidWindow = 1400;  // ERROR_INVALID_WINDOW_HANDLE
const DWORD kClassExists = 1410;    // ERROR_CLASS_ALREADY_EXISTS
const DWORD kNoClass = 1411;        // ERROR_CANNOT_FIND_WND_CLASS

}  // namespace

std::mutex& UiMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

WindowPtr FindWindowLocked(HWND hwnd) {
  auto it = State().windows.find(reinterpret_cast<uintptr_t>(hwnd));
  if (it == State().windows.end()) return nullptr;
  return it->second;
}

WindowPtr FindWindowObject(HWND hwnd) {
  std::lock_guard<std::mutex> lock(UiMutex());
  return FindWindowLocked(hwnd);
}

void PostToQueueLocked(std::thread::id thread, const MSG& msg) {
  auto q = QueueLocked(thread);
  q->posted.push_back(msg);
  q->wake.notify_all();
}

std::vector<DialogSnapshot>& DialogSnapshotsLocked() { return State().dialogs; }
std::vector<MessageBoxRecord>& MessageBoxRecordsLocked() { return State().boxes; }

LRESULT CallWindow(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!w) return 0;
  const HWND hwnd = ToHwnd(w);
  if (w->isDialog && w->dlgProc) {
    const INT_PTR r = w->dlgProc(hwnd, msg, wParam, lParam);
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
  UiState& s = State();
  if (s.forceHeadless == 1) return false;
  if (s.display >= 0) return s.display == 1;
  s.display = 0;
  if (EnvIsHeadlessDriver()) return false;
  if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) return false;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool real = driver && strcasecmp(driver, "dummy") != 0 && strcasecmp(driver, "offscreen") != 0;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  s.display = real ? 1 : 0;
  return real;
}

void SetKeyState(int vk, bool down) {
  if (vk < 0 || vk > 255) return;
  if (down) g_keys[vk].fetch_or(3);
  else g_keys[vk].fetch_and(static_cast<uint8_t>(~1));
}

void PostWindowClose(HWND hwnd) {
  std::lock_guard<std::mutex> lock(UiMutex());
  WindowPtr w = FindWindowLocked(hwnd);
  if (!w) return;
  PostToQueueLocked(w->thread, MakeMsg(hwnd, WM_CLOSE, 0, 0));
}

void ResetUiForTests() {
  std::vector<HWND> alive;
  {
    std::lock_guard<std::mutex> lock(UiMutex());
    for (auto& kv : State().windows)
      if (!kv.second->parent && !kv.second->isDesktop) alive.push_back(ToHwnd(kv.first));
  }
  for (HWND h : alive) DestroyWindow(h);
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
  s.foreground = 0;
  s.cursorCount = 0;
  s.cursor = nullptr;
  for (auto& k : g_keys) k.store(0);
}

WindowPtr NewWindowLocked() {
  UiState& s = State();
  auto w = std::make_shared<WindowObject>();
  w->handle = s.nextHandle;
  s.nextHandle += 4;
  w->thread = std::this_thread::get_id();
  s.windows[w->handle] = w;
  return w;
}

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

BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE) {
  std::lock_guard<std::mutex> lock(UiMutex());
  if (!State().classes.erase(ClassKey(lpClassName))) {
    FailWith(kNoClass);
    return FALSE;
  }
  return TRUE;
}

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
    if (style & WS_CHILD) w->id = static_cast<int>(reinterpret_cast<intptr_t>(menu));
    if (kind == ControlKind::None) {
      if (auto it = s.classes.find(key); it != s.classes.end()) {
        w->iconBig = it->second.wc.hIcon;
        w->iconSmall = it->second.wc.hIconSm;
      }
    }
    RECT f;
    FrameFor((style & WS_CHILD) ? 0 : style, &f);
    if (width == CW_USEDEFAULT) width = 640 + f.left + f.right;
    if (height == CW_USEDEFAULT || (width && height == 0 && x == CW_USEDEFAULT)) height = 480 + f.top + f.bottom;
    w->clientWidth = width - f.left - f.right;
    w->clientHeight = height - f.top - f.bottom;
    if (w->clientWidth < 0) w->clientWidth = 0;
    if (w->clientHeight < 0) w->clientHeight = 0;
    w->x = x == CW_USEDEFAULT ? 0 : x;
    w->y = y == CW_USEDEFAULT ? 0 : y;
    w->enabled = !(style & WS_DISABLED);
    if (parent) {
      if (WindowPtr p = FindWindowLocked(parent)) p->children.push_back(w->handle);
    }
    // Real windows only for top-level windows of registered classes with a display.
    if (!parent && kind == ControlKind::None && DisplayAvailable() && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      Uint32 flags = SDL_WINDOW_HIDDEN;
      if (!(style & (WS_CAPTION | WS_SYSMENU | WS_BORDER))) flags |= SDL_WINDOW_BORDERLESS;
      w->sdlWindow = SDL_CreateWindow(w->text.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                      w->clientWidth > 0 ? w->clientWidth : 1,
                                      w->clientHeight > 0 ? w->clientHeight : 1, flags);
      if (!w->sdlWindow) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
  }
  const HWND hwnd = ToHwnd(w);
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

BOOL WINAPI IsWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(UiMutex());
  WindowPtr w = FindWindowLocked(hwnd);
  return w && !w->destroying;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
  WindowPtr w;
  std::vector<uintptr_t> children;
  {
    std::lock_guard<std::mutex> lock(UiMutex());
    w = FindWindowLocked(hwnd);
    if (!w || w->destroying || w->isDesktop) {
      FailWith(kInvalidWindow);
      return FALSE;
    }
    w->destroying = true;
    w->visible = false;
    if (w->isDialog) w->ended = true;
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
  if (was != (cmd != SW_HIDE)) CallWindow(w, WM_SHOWWINDOW, cmd != SW_HIDE, 0);
  return was;
}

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
  SetLastError(0);
  LONG_PTR old = 0;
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

BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT minMsg, UINT maxMsg, UINT remove) {
  if (!msg) {
    FailWith(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  PumpSdlEvents();
  std::lock_guard<std::mutex> lock(UiMutex());
  if (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !FindWindowLocked(hwnd)) {
    FailWith(kInvalidWindow);
    return FALSE;
  }
  return PeekLocked(msg, hwnd, minMsg, maxMsg, remove) ? TRUE : FALSE;
}

// Blocks as on Windows: with a display the SDL events are polled while waiting; without
// one only another thread's post (or quit) can end the wait.
BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT minMsg, UINT maxMsg) {
  if (!msg) {
    FailWith(ERROR_INVALID_PARAMETER);
    return -1;
  }
  for (;;) {
    PumpSdlEvents();
    std::unique_lock<std::mutex> lock(UiMutex());
    if (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !FindWindowLocked(hwnd)) {
      FailWith(kInvalidWindow);
      return -1;
    }
    if (PeekLocked(msg, hwnd, minMsg, maxMsg, PM_REMOVE)) return msg->message == WM_QUIT ? FALSE : TRUE;
    bool sdl = false;
    for (auto& kv : State().windows)
      if (kv.second->sdlWindow && kv.second->thread == std::this_thread::get_id()) sdl = true;
    auto q = QueueLocked(std::this_thread::get_id());
    if (sdl) {
      lock.unlock();
      SDL_WaitEventTimeout(nullptr, 10);
    } else {
      q->wake.wait(lock);
    }
  }
}

// Headless there is nothing to wait for but another thread's post; it returns at once
// so that a loop that waits between frames never stalls without a display.
BOOL WINAPI WaitMessage(void) {
  bool sdl = false;
  {
    std::lock_guard<std::mutex> lock(UiMutex());
    for (auto& kv : State().windows)
      if (kv.second->sdlWindow && kv.second->thread == std::this_thread::get_id()) sdl = true;
  }
  if (sdl) SDL_WaitEventTimeout(nullptr, 50);
  return TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  const WPARAM vk = msg->wParam;
  WPARAM ch = 0;
  if (vk >= 'A' && vk <= 'Z') ch = (GetKeyState(VK_SHIFT) < 0) ? vk : vk + 32;
  else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK ||
           vk == VK_TAB)
    ch = vk;
  if (!ch) return FALSE;
  PostMessageA(msg->hwnd, WM_CHAR, ch, msg->lParam);
  return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  WindowPtr w = FindWindowObject(msg->hwnd);
  if (!w) {
    FailWith(kInvalidWindow);
    return 0;
  }
  return CallWindow(w, msg->message, msg->wParam, msg->lParam);
}

void WINAPI PostQuitMessage(int code) {
  std::lock_guard<std::mutex> lock(UiMutex());
  auto q = QueueLocked(std::this_thread::get_id());
  q->quit = true;
  q->quitCode = code;
  q->wake.notify_all();
}

BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> lock(UiMutex());
  if (!hwnd) {
    PostToQueueLocked(std::this_thread::get_id(), MakeMsg(nullptr, message, wParam, lParam));
    return TRUE;
  }
  WindowPtr w = FindWindowLocked(hwnd);
  if (!w || w->destroying) {
    FailWith(kInvalidWindow);
    return FALSE;
  }
  PostToQueueLocked(w->thread, MakeMsg(hwnd, message, wParam, lParam));
  return TRUE;
}

LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowPtr w = FindWindowObject(hwnd);
  if (!w) {
    FailWith(kInvalidWindow);
    return 0;
  }
  return CallWindow(w, message, wParam, lParam);
}

SHORT WINAPI GetAsyncKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  const uint8_t v = g_keys[vk].fetch_and(static_cast<uint8_t>(~2));
  return static_cast<SHORT>(((v & 1) ? 0x8000 : 0) | ((v & 2) ? 1 : 0));
}

SHORT WINAPI GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  return static_cast<SHORT>((g_keys[vk].load() & 1) ? 0x8000 : 0);
}

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  std::lock_guard<std::mutex> lock(UiMutex());
  HCURSOR old = State().cursor;
  State().cursor = cursor;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(cursor && State().cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return old;
}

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

void PresentToWindow(HWND hwnd, const void* pixels, int width, int height, int pitch) {
  if (!pixels || width <= 0 || height <= 0) return;
  std::lock_guard<std::mutex> lock(UiMutex());
  WindowPtr w = FindWindowLocked(hwnd);
  if (!w) return;
  ++w->presentedFrames;
  w->presentedWidth = width;
  w->presentedHeight = height;
  if (!w->sdlWindow) return;
  if (!w->sdlRenderer) {
    w->sdlRenderer = SDL_CreateRenderer(w->sdlWindow, -1, 0);
    if (!w->sdlRenderer) return;
  }
  if (!w->sdlTexture || w->textureWidth != width || w->textureHeight != height) {
    if (w->sdlTexture) SDL_DestroyTexture(w->sdlTexture);
    // A8R8G8B8 in memory is B, G, R, A bytes: SDL's ARGB8888 on a little-endian machine.
    w->sdlTexture = SDL_CreateTexture(w->sdlRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                      width, height);
    w->textureWidth = width;
    w->textureHeight = height;
    if (!w->sdlTexture) return;
  }
  SDL_UpdateTexture(w->sdlTexture, nullptr, pixels, pitch);
  SDL_RenderClear(w->sdlRenderer);
  SDL_RenderCopy(w->sdlRenderer, w->sdlTexture, nullptr, nullptr);
  SDL_RenderPresent(w->sdlRenderer);
}

bool WindowHasDisplay(HWND hwnd) {
  std::lock_guard<std::mutex> lock(UiMutex());
  WindowPtr w = FindWindowLocked(hwnd);
  return w && w->sdlWindow;
}

}  // namespace win32
}  // namespace platform
