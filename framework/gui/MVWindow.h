// CMVWindow (namespace Morvek::GUI): the player's one top-level window, of the window class
// "Window" titled "Tannhorn Solvane", or a window handle given by the editor (Attach).
// Messages go to handlers kept by message number; the first handler entered for a number
// stays. Defaults: WM_DESTROY ends the window (quit flag), WM_CLOSE destroys it, WM_MOVE
// keeps the client area's position. Once the quit flag is set no handler runs any more.
// ProcessMessages handles at most one message per call (polling by default) and returns 1
// once the window has been destroyed, else 0.
// With a display the window is a real SDL2 window, headless otherwise (so that
// tests and machines without a display run the same code); ESC and the close button arrive
// as on Windows.
// Failures: CMVException "Could not register window class" (the constructor; the next
//   construction tries again), "Window creation failed in CMVWindow::Create!", "Window not yet
//   created" (ProcessMessages without a window). A missing icon resource shows the message
//   box "Error loading icon" with the system's text and throws nothing.
// Ownership: the object owns its icon; it never destroys the window (the system does, on
//   WM_CLOSE), and its destructor unhooks itself from the window.
// Threads: use the object on the thread that created the window; the class-registered flag
//   and the message record are process-wide and unguarded.
#pragma once

#include <windows.h>

#include "framework/common/MVMap.h"

namespace Morvek {
namespace GUI {

class CMVWindow {
 public:
  // A handler gets the window, wParam and lParam and returns the message's result.
  typedef long (*MVMessageHandler)(CMVWindow& CWindow, long wParam, long lParam);

  explicit CMVWindow(HINSTANCE hInstance);
  ~CMVWindow();

  // Client width and height in pixels, and the window style. Returns 0.
  int Create(int iWidth, int iHeight, DWORD dwStyle);
  // Adopts a window made by somebody else (the editor's preview, "-wh"). Returns 0.
  int Attach(HWND hWnd);
  // Icon resource 115 as the big (true) or small (false) icon.
  void SetIcon(bool bLarge);
  void AddHandler(long lMessage, MVMessageHandler pfnHandler);
  int ProcessMessages();

  HWND GetHandle() const { return m_hWnd; }
  HINSTANCE GetInstance() const { return m_hInstance; }
  int GetExitCode() const { return m_iExitCode; }
  int GetPositionX() const { return m_iPositionX; }
  int GetPositionY() const { return m_iPositionY; }
  HICON GetIcon() const { return m_hIcon; }
  DWORD GetStyle() const { return m_dwStyle; }
  bool IsQuitting() const { return m_bQuit; }
  // False makes the pump block in GetMessageA; true (the default once created) polls.
  void SetNonBlocking(bool bNonBlocking) { m_bNonBlocking = bNonBlocking; }
  // True makes a pump step that found no message wait for the next one (WaitMessage).
  void SetWaitForMessages(bool bWait) { m_bWait = bWait; }

 private:
  CMVWindow(const CMVWindow&) = delete;
  CMVWindow& operator=(const CMVWindow&) = delete;

  static LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  static long OnDestroy(CMVWindow& CWindow, long wParam, long lParam);
  static long OnClose(CMVWindow& CWindow, long wParam, long lParam);
  static long OnMove(CMVWindow& CWindow, long wParam, long lParam);
  void Start();

  HINSTANCE m_hInstance;
  HWND m_hWnd;
  int m_iExitCode;
  Data::CMVMap<long, MVMessageHandler, Common::Less<long>> m_CMessageMap;
  bool m_bQuit;
  bool m_bNonBlocking;
  bool m_bWait;
  int m_iPositionX;
  int m_iPositionY;
  HICON m_hIcon;
  DWORD m_dwStyle;

  static bool s_bClassRegistered;
  static MSG s_CMessage;
};

}  // namespace GUI
}  // namespace Morvek
