// Internal to the user-interface files of the layer (Window, Dialogs, MessageBox, Gdi and
// the test-control API): the window table, the per-thread message queues and the records
// tests read back.
//
// One mutex (UiMutex) guards every table here. It is never held while a window or dialog
// procedure runs, so procedures may call back into the layer; objects are shared_ptr so a
// window destroyed while its procedure runs stays valid until the call returns.
#pragma once

#include <windows.h>

#include "platform/win32/GdiObjects.h"
#include "platform/win32/UiRecords.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace platform {
namespace win32 {

enum class ControlKind { None, Button, Static, ComboBox, Edit, ListBox };

struct ListItem {
  std::string text;
  LONG_PTR data = 0;
};

struct WindowObject {
  uintptr_t handle = 0;
  std::thread::id thread;
  std::string className;
  WNDPROC proc = nullptr;     // window procedure (windows of registered classes)
  DLGPROC dlgProc = nullptr;  // dialog procedure (dialogs)
  bool isDialog = false;
  bool isDesktop = false;
  ControlKind kind = ControlKind::None;
  std::string text;
  bool textSet = false;  // set after creation (a footer left at its default is no footer)
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;
  int id = 0;
  HINSTANCE instance = nullptr;
  LONG_PTR userData = 0;
  LONG_PTR dlgUser = 0;
  LONG_PTR msgResult = 0;
  int x = 0, y = 0;
  int clientWidth = 0, clientHeight = 0;
  bool visible = false;
  bool fullScreen = false;  // taken over by a full-screen device
  bool enabled = true;
  bool needsPaint = false;
  bool destroying = false;
  HICON iconBig = nullptr;
  HICON iconSmall = nullptr;
  std::vector<uintptr_t> children;  // in creation order
  // Controls.
  int check = BST_UNCHECKED;
  std::vector<ListItem> items;
  int curSel = -1;
  HANDLE image = nullptr;
  HGDIOBJ brush = nullptr;  // what the dialog procedure answered to WM_CTLCOLOR* for it
  // Dialogs.
  int templateId = 0;
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  // Display.
  SDL_Window* sdlWindow = nullptr;
  SDL_Renderer* sdlRenderer = nullptr;
  SDL_Texture* sdlTexture = nullptr;
  int textureWidth = 0, textureHeight = 0;
  bool closePosted = false;
  uint64_t presentedFrames = 0;
  int presentedWidth = 0, presentedHeight = 0;
};

using WindowPtr = std::shared_ptr<WindowObject>;

struct ThreadQueue {
  std::deque<MSG> posted;
  bool quit = false;
  int quitCode = 0;
  std::condition_variable wake;
};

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
  std::string sdlDriverForTests;  // a test's SDL video driver (offscreen): real windows without a display
};

UiState& Ui();  // the tables; guarded by UiMutex
std::mutex& UiMutex();

// Window table (call with UiMutex held unless noted).
WindowPtr FindWindowLocked(HWND hwnd);
WindowPtr FindWindowObject(HWND hwnd);  // takes the mutex itself
// A new window entry owned by the calling thread; the caller fills it in.
WindowPtr NewWindowLocked();
inline HWND ToHwnd(uintptr_t handle) { return reinterpret_cast<HWND>(handle); }
inline HWND ToHwnd(const WindowPtr& w) { return w ? ToHwnd(w->handle) : nullptr; }

// Calls the window's procedure (dialog procedure with DefDlgProcA behind it, the built-in
// control procedure, or the class's procedure). Takes no lock while the procedure runs.
LRESULT CallWindow(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam);

// Built-in control classes ("BUTTON", "STATIC", "COMBOBOX", "EDIT", "LISTBOX").
ControlKind ControlKindForClass(const std::string& className);
LRESULT ControlProc(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam);

// The queue of a thread, made on first use; posts to the queue of the thread that owns
// the window (or of the calling thread).
std::shared_ptr<ThreadQueue> QueueLocked(std::thread::id thread);
void PostToQueueLocked(std::thread::id thread, const MSG& msg);
MSG MakeMsg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// From the first top-level window on: SIGINT and SIGTERM post WM_CLOSE to the top-level
// windows, once; the next such signal takes its default action.
void WatchInterrupts();

// Dialog snapshots and message boxes seen so far (for the test-control API).
std::vector<DialogSnapshot>& DialogSnapshotsLocked();
std::vector<MessageBoxRecord>& MessageBoxRecordsLocked();

// The stderr line and the records of one message box, which never waits for a user. Thread-safe.
void ReportMessageBox(const MessageBoxRecord& box);
// CR, LF and TAB written as \r, \n, \t so that one box is one line.
std::string EscapeBoxText(const std::string& text);

// Test controls.
void SetForceHeadless(bool on);
bool DisplayAvailable();  // with UiMutex held
// Real SDL windows on the given driver ("" to stop); false when SDL cannot open it.
bool SetSdlDriverForTests(const std::string& driver);
// Puts an SDL event for a real window into SDL's queue, as the desktop would: kind 0 key
// down, 1 key up (virtual key `vk`), 2 window close, 3 quit request.
bool PushSdlEventForTests(HWND hwnd, int kind, int vk);
void SetKeyState(int vk, bool down);
void ClearKeys();
void PostWindowClose(HWND hwnd);
void ResetUiForTests();

}  // namespace win32
}  // namespace platform
