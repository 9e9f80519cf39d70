// The per-thread message queues and the pump: posted messages, the quit request and paints
// in the order Windows hands them out; SDL events of a thread's real windows become queued
// messages (and key-table entries) when that thread pumps.
#include <SDL.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/win32/UiInternal.h"

namespace platform {
namespace win32 {
namespace {

UiState& State() { return Ui(); }
const DWORD kInvalidWindow = 1400;  // ERROR_INVALID_WINDOW_HANDLE
void FailWith(DWORD code) { SetLastError(code); }

// Key table fed by the pump and by tests: bit 0 down, bit 1 pressed since the last query.
std::atomic<uint8_t> g_keys[256];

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

bool ThreadOwnsSdlWindowLocked() {
  for (auto& kv : State().windows)
    if (kv.second->sdlWindow && kv.second->thread == std::this_thread::get_id()) return true;
  return false;
}

// Moves the SDL events of this thread's windows into the queue. Only the thread that
// made the SDL windows may pump them (SDL's rule), so other threads skip this.
void PumpSdlEvents() {
  std::vector<std::pair<WindowPtr, LPARAM>> cursorChecks;
  {
    std::lock_guard<std::mutex> lock(UiMutex());
    if (!ThreadOwnsSdlWindowLocked()) return;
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

// Ctrl-C and TERM end a run as closing its window does (SDL does the same for real
// windows), so a capture closes its files with their index. The handler only writes a
// byte to a pipe, which is all a handler may safely do; a thread of its own posts the
// WM_CLOSE under the lock. The handler then gives the signal back its default action: a
// second one stops a run that no longer pumps.
int g_interruptPipe[2] = {-1, -1};

void OnInterrupt(int sig) {
  const int saved = errno;
  signal(sig, SIG_DFL);
  const char byte = static_cast<char>(sig);
  const ssize_t written = write(g_interruptPipe[1], &byte, 1);
  (void)written;
  errno = saved;
}

void CloseWindowsOnInterrupt() {
  char byte;
  for (;;) {
    const ssize_t n = read(g_interruptPipe[0], &byte, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    return;
  }
  std::fprintf(stderr, "%s: ending the run as closing its window does (a second one stops it at once)\n",
               byte == SIGTERM ? "terminated" : "interrupted");
  std::lock_guard<std::mutex> lock(UiMutex());
  for (auto& kv : State().windows) {
    WindowPtr w = kv.second;
    if (w->parent || w->kind != ControlKind::None || w->closePosted || w->destroying) continue;
    w->closePosted = true;
    PostToQueueLocked(w->thread, MakeMsg(ToHwnd(w), WM_CLOSE, 0, 0));
  }
}

}  // namespace

void WatchInterrupts() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (pipe2(g_interruptPipe, O_CLOEXEC) != 0) return;
    for (int sig : {SIGINT, SIGTERM}) {
      struct sigaction old {};
      // A signal the caller ignores (nohup, a background job) stays ignored.
      if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
      struct sigaction act {};
      act.sa_handler = OnInterrupt;
      act.sa_flags = SA_RESTART;
      sigemptyset(&act.sa_mask);
      sigaction(sig, &act, nullptr);
    }
    std::thread(CloseWindowsOnInterrupt).detach();
  });
}

std::shared_ptr<ThreadQueue> QueueLocked(std::thread::id thread) {
  auto& q = State().queues[thread];
  if (!q) q = std::make_shared<ThreadQueue>();
  return q;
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

void PostToQueueLocked(std::thread::id thread, const MSG& msg) {
  auto q = QueueLocked(thread);
  q->posted.push_back(msg);
  q->wake.notify_all();
}

bool PushSdlEventForTests(HWND hwnd, int kind, int vk) {
  std::lock_guard<std::mutex> lock(UiMutex());
  WindowPtr w = FindWindowLocked(hwnd);
  if (!w || !w->sdlWindow) return false;
  SDL_Event e;
  SDL_zero(e);
  if (kind == 0 || kind == 1) {
    SDL_Keycode key = SDLK_UNKNOWN;
    const SDL_Keycode candidates[] = {SDLK_ESCAPE, SDLK_RETURN, SDLK_SPACE, SDLK_LEFT, SDLK_RIGHT, SDLK_UP, SDLK_DOWN};
    for (SDL_Keycode c : candidates)
      if (VirtualKeyForSdl(c) == vk) key = c;
    if (vk >= 'A' && vk <= 'Z') key = SDLK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9') key = SDLK_0 + (vk - '0');
    if (key == SDLK_UNKNOWN) return false;
    e.type = kind == 0 ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(w->sdlWindow);
    e.key.state = kind == 0 ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  } else if (kind == 2) {
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(w->sdlWindow);
    e.window.event = SDL_WINDOWEVENT_CLOSE;
  } else if (kind == 3) {
    e.type = SDL_QUIT;
  } else {
    return false;
  }
  return SDL_PushEvent(&e) == 1;
}

void SetKeyState(int vk, bool down) {
  if (vk < 0 || vk > 255) return;
  if (down) g_keys[vk].fetch_or(3);
  else g_keys[vk].fetch_and(static_cast<uint8_t>(~1));
}

void ClearKeys() {
  for (auto& k : g_keys) k.store(0);
}

}  // namespace win32
}  // namespace platform

using namespace platform::win32;

extern "C" {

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
    const bool sdl = ThreadOwnsSdlWindowLocked();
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
  bool sdl;
  {
    std::lock_guard<std::mutex> lock(UiMutex());
    sdl = ThreadOwnsSdlWindowLocked();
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

}  // extern "C"
