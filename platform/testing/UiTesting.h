// Test controls of the user-interface part of the layer: key state, window close, headless
// windows, and what message boxes, dialogs and presented frames showed. Only tests and
// benchmarks include it. Reset() of Testing.h does not reach this state: call
// platform::testing::ResetUi() (UiScope does it on construction and destruction).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/UiRecords.h"

namespace platform {
namespace testing {

// Destroys every top-level window, forgets classes, queued messages, key state and the
// box and dialog records below, and lets the environment decide about a display again.
void ResetUi();

// Windows are headless even where a display exists (unit tests).
void ForceHeadlessWindows(bool on);

// Real SDL windows on an SDL video driver that needs no display ("offscreen"), so that
// the desktop path (SDL events to messages, frames to the window) can be tested; false,
// and windows stay headless, when SDL cannot open that driver. "" switches it off.
bool UseSdlWindows(const std::string& driver);
// SDL events for a real window, as the desktop sends them; false for a headless window.
bool PushSdlKey(HWND hwnd, int virtualKey, bool down);
bool PushSdlClose(HWND hwnd);
bool PushSdlQuit(HWND anyRealWindow);

// Key state that GetAsyncKeyState reports: a press stays visible to the next query even
// after the key went up, as on Windows.
void SetKeyDown(int virtualKey, bool down);
void PressKey(int virtualKey);

// The window's close button: queues WM_CLOSE for the window, as the pump does when the
// user closes a real window.
void CloseWindow(HWND hwnd);

// Message boxes shown so far, oldest first (MessageBoxA and dialogs of the message-box
// form). `image` is the tag of the bitmap the box showed (its resource number).
using MessageBoxShown = win32::MessageBoxRecord;
std::vector<MessageBoxShown> MessageBoxes();

// Modal dialogs that ended, with what their controls held when they ended (`brush` is the
// dialog procedure's answer to WM_CTLCOLORSTATIC/BTN).
using DialogControlState = win32::DialogControlSnapshot;
using DialogShown = win32::DialogSnapshot;
std::vector<DialogShown> Dialogs();

// Frames handed to PresentToWindow for a window, and the size of the last one.
uint64_t PresentedFrames(HWND hwnd, int* width = nullptr, int* height = nullptr);
// Whether a full-screen device has taken the window over (headless windows too).
bool WindowFullScreen(HWND hwnd);

// The font file a GDI font resolved to.
std::string FontFile(HFONT font);

struct UiScope {
  UiScope() { ResetUi(); }
  ~UiScope() { ResetUi(); }
  UiScope(const UiScope&) = delete;
  UiScope& operator=(const UiScope&) = delete;
};

}  // namespace testing
}  // namespace platform
