/*
 * Gives tests a thin way into the window layer: controls are forwarded to win32 functions, and
 * read-backs return copies of its state. Records and window fields are read under UiMutex, the
 * lock for the shared user-interface state.
 */
#include "platform/testing/UiTesting.h"

#include "platform/win32/UiInternal.h"

namespace platform {
namespace testing {

void ResetUi() { win32::ResetUiForTests(); }

void ForceHeadlessWindows(bool on) { win32::SetForceHeadless(on); }

bool UseSdlWindows(const std::string& driver) { return win32::SetSdlDriverForTests(driver); }
// The second argument selects the event: 0 key down, 1 key up, 2 close, 3 quit. The last one
// carries the key and is 0 for close and quit.
bool PushSdlKey(HWND hwnd, int virtualKey, bool down) { return win32::PushSdlEventForTests(hwnd, down ? 0 : 1, virtualKey); }
bool PushSdlClose(HWND hwnd) { return win32::PushSdlEventForTests(hwnd, 2, 0); }
bool PushSdlQuit(HWND anyRealWindow) { return win32::PushSdlEventForTests(anyRealWindow, 3, 0); }

void SetKeyDown(int virtualKey, bool down) { win32::SetKeyState(virtualKey, down); }

void PressKey(int virtualKey) {
  win32::SetKeyState(virtualKey, true);
  win32::SetKeyState(virtualKey, false);
}

void CloseWindow(HWND hwnd) { win32::PostWindowClose(hwnd); }

std::vector<MessageBoxShown> MessageBoxes() {
  // The Locked suffix means the caller holds UiMutex; the returned vector is built before the
  // guard lets go.
  std::lock_guard<std::mutex> lock(win32::UiMutex());
  return win32::MessageBoxRecordsLocked();
}

std::vector<DialogShown> Dialogs() {
  std::lock_guard<std::mutex> lock(win32::UiMutex());
  return win32::DialogSnapshotsLocked();
}

uint64_t PresentedFrames(HWND hwnd, int* width, int* height) {
  win32::WindowPtr w = win32::FindWindowObject(hwnd);
  // An unknown window leaves *width and *height untouched, so callers should initialise them.
  if (!w) return 0;
  // One lock spans the size and the count, so the three values are read together.
  std::lock_guard<std::mutex> lock(win32::UiMutex());
  if (width) *width = w->presentedWidth;
  if (height) *height = w->presentedHeight;
  return w->presentedFrames;
}

bool WindowFullScreen(HWND hwnd) {
  win32::WindowPtr w = win32::FindWindowObject(hwnd);
  if (!w) return false;
  std::lock_guard<std::mutex> lock(win32::UiMutex());
  return w->fullScreen;
}

std::string FontFile(HFONT font) { return win32::FontFileOf(font); }

}  // namespace testing
}  // namespace platform
