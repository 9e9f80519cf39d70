#include "framework/gui/MVWindow.h"

#include "framework/common/MVException.h"
#include "framework/common/MVSystemInfo.h"
#include "framework/gui/MVMessageBox.h"

namespace Morvek {
namespace GUI {

using Data::CMVString;
using Data::Exceptions::CMVException;

namespace {

const char kClassName[] = "Window";
const char kTitle[] = "Tannhorn Solvane";
const int kIconId = 115;

typedef Common::Pair<long, CMVWindow::MVMessageHandler, Common::Less<long>> HandlerPair;

}  // namespace

bool CMVWindow::s_bClassRegistered = false;
MSG CMVWindow::s_CMessage = {};

CMVWindow::CMVWindow(HINSTANCE hInstance)
    : m_hInstance(hInstance),
      m_hWnd(nullptr),
      m_iExitCode(0),
      m_bQuit(false),
      m_bNonBlocking(true),
      m_bWait(false),
      m_iPositionX(0),
      m_iPositionY(0),
      m_hIcon(nullptr),
      m_dwStyle(0) {
  if (s_bClassRegistered) return;
  WNDCLASSEXA CClass = {};
  CClass.cbSize = sizeof(CClass);
  CClass.style = CS_OWNDC;
  CClass.lpfnWndProc = WindowProc;
  CClass.cbClsExtra = 0;
  CClass.cbWndExtra = 0;
  CClass.hInstance = hInstance;
  CClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  CClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  CClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  CClass.lpszMenuName = nullptr;
  CClass.lpszClassName = kClassName;
  CClass.hIconSm = LoadIconA(nullptr, IDI_APPLICATION);
  if (!RegisterClassExA(&CClass)) throw CMVException("Could not register window class");
  s_bClassRegistered = true;
}

CMVWindow::~CMVWindow() {
  if (m_hIcon) DestroyIcon(m_hIcon);
  m_hIcon = nullptr;
  // The window may outlive this object; its procedure must then find no object.
  if (m_hWnd) SetWindowLongA(m_hWnd, GWL_USERDATA, 0);
}

int CMVWindow::Create(int iWidth, int iHeight, DWORD dwStyle) {
  RECT CRect = {0, 0, iWidth, iHeight};
  AdjustWindowRect(&CRect, dwStyle, FALSE);
  m_hWnd = CreateWindowExA(0, kClassName, kTitle, dwStyle, CW_USEDEFAULT, CW_USEDEFAULT, CRect.right - CRect.left,
                           CRect.bottom - CRect.top, nullptr, nullptr, m_hInstance, this);
  m_dwStyle = dwStyle;
  if (!m_hWnd) throw CMVException("Window creation failed in CMVWindow::Create!");
  Start();
  return 0;
}

int CMVWindow::Attach(HWND hWnd) {
  // Neither subclassed nor given our user data: the handlers run only for windows of the
  // class "Window", and the pump polls this handle as it polls its own. A handle of another
  // thread or process yields no messages to this thread's pump (PeekMessageA finds none for
  // it), so the pump returns 0 each step.
  m_hWnd = hWnd;
  Start();
  return 0;
}

void CMVWindow::Start() {
  m_bQuit = false;
  m_iExitCode = 0;
  m_bNonBlocking = true;
  m_bWait = false;
  AddHandler(WM_DESTROY, OnDestroy);
  AddHandler(WM_CLOSE, OnClose);
  AddHandler(WM_MOVE, OnMove);
}

void CMVWindow::SetIcon(bool bLarge) {
  if (m_hIcon) DestroyIcon(m_hIcon);
  m_hIcon = static_cast<HICON>(LoadImageA(m_hInstance, MAKEINTRESOURCEA(kIconId), IMAGE_ICON, 0, 0, LR_SHARED));
  if (m_hIcon) {
    SendMessageA(m_hWnd, WM_SETICON, bLarge ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    return;
  }
  // The system's text first: building the box must not replace the last error.
  const CMVString CError(Common::MVGetLastErrorString());
  CMVMessageBox CBox;
  CBox.Show("Error loading icon", CError, CMVString::Empty(), 0);
}

void CMVWindow::AddHandler(long lMessage, MVMessageHandler pfnHandler) {
  m_CMessageMap.Insert(HandlerPair(lMessage, pfnHandler));
}

int CMVWindow::ProcessMessages() {
  if (!m_hWnd) throw CMVException("Window not yet created");
  BOOL bGot;
  if (m_bNonBlocking) {
    bGot = PeekMessageA(&s_CMessage, m_hWnd, 0, 0, PM_REMOVE);
  } else {
    // -1 is an error (a window that is gone), 0 the quit message; neither is dispatched.
    bGot = GetMessageA(&s_CMessage, m_hWnd, 0, 0) > 0;
  }
  if (bGot) {
    TranslateMessage(&s_CMessage);
    DispatchMessageA(&s_CMessage);
  } else if (m_bWait) {
    WaitMessage();
  }
  if (!m_bQuit) return 0;
  m_iExitCode = static_cast<int>(s_CMessage.wParam);
  if (m_iExitCode != 0) {
    SetWindowLongA(m_hWnd, GWL_USERDATA, 0);
    m_hWnd = nullptr;
  }
  return 1;
}

LRESULT CALLBACK CMVWindow::WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CMVWindow* pWindow;
  if (uMsg == WM_NCCREATE) {
    pWindow = static_cast<CMVWindow*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    SetWindowLongA(hWnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(pWindow));
    if (pWindow) pWindow->m_hWnd = hWnd;
  } else {
    pWindow = reinterpret_cast<CMVWindow*>(GetWindowLongA(hWnd, GWL_USERDATA));
  }
  if (pWindow && !pWindow->m_bQuit) {
    Data::CMVMap<long, MVMessageHandler, Common::Less<long>>::Iterator it =
        pWindow->m_CMessageMap.Find(static_cast<long>(uMsg));
    if (it != pWindow->m_CMessageMap.End())
      return it->value(*pWindow, static_cast<long>(wParam), static_cast<long>(lParam));
  }
  return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

long CMVWindow::OnDestroy(CMVWindow& CWindow, long, long) {
  PostQuitMessage(0);
  CWindow.m_bQuit = true;
  return 0;
}

long CMVWindow::OnClose(CMVWindow& CWindow, long, long) {
  DestroyWindow(CWindow.m_hWnd);
  return 0;
}

long CMVWindow::OnMove(CMVWindow& CWindow, long, long lParam) {
  // Both halves are signed: a window partly off the left or top edge has negative ones.
  CWindow.m_iPositionX = static_cast<short>(lParam & 0xFFFF);
  CWindow.m_iPositionY = static_cast<short>((lParam >> 16) & 0xFFFF);
  return 0;
}

}  // namespace GUI
}  // namespace Morvek
