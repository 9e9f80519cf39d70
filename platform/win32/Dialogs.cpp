// Dialogs from the layer's templates and the standard controls inside them.
//
// A modal dialog never waits for a user, so that nothing hangs without one.
// DialogBoxParamA builds the
// dialog, delivers WM_INITDIALOG, runs the posted messages and the first paint as a modal loop
// would (the dialog's WM_PAINT, then WM_CTLCOLOR* for each static control and button), then plays
// the test's scripted answer for "dialog:<id>" and, unless the dialog has ended by then, presses
// its default button. The answer is a list of actions separated by ';' or ',':
//   "<id>" or "click:<id>"      press button <id> (auto check boxes toggle, auto radio
//                               buttons take the check from their group)
//   "check:<id>", "uncheck:<id>" set a button's state, then notify as a press does
//   "select:<id>:<index|text>"  select a combo item and notify CBN_SELCHANGE
//   "end:<result>"              end the dialog with <result>
//   "ok", "cancel"              press IDOK or IDCANCEL
// A press on a disabled control is ignored, as a user could not make it. A dialog that
// still has not ended after its default button ends with that button's id (recorded as
// forced). Every run is recorded ("dialog": "<id>: <result>") with a snapshot of its
// controls for the test-control API.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/common/Hooks.h"
#include "platform/win32/DialogTemplates.h"
#include "platform/win32/UiInternal.h"

namespace platform {
namespace win32 {
namespace {

const DWORD kInvalidWindow = 1400;     // ERROR_INVALID_WINDOW_HANDLE
const DWORD kNotDialog = 1420;         // ERROR_WINDOW_NOT_DIALOG
const DWORD kNoControl = 1421;         // ERROR_CONTROL_ID_NOT_FOUND
const DWORD kNoResource = 1814;        // ERROR_RESOURCE_NAME_NOT_FOUND

std::mutex& TemplateMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::map<int, std::shared_ptr<const DialogTemplate>>& Templates() {
  static auto* t = new std::map<int, std::shared_ptr<const DialogTemplate>>;
  return *t;
}

std::string Lower(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return r;
}

DWORD ButtonType(const WindowObject& w) { return w.style & BS_TYPEMASK; }

// The auto radio buttons that share a group with `w`: from the nearest WS_GROUP control at
// or before it up to the next WS_GROUP control, as dialog navigation defines groups.
std::vector<WindowPtr> RadioGroupLocked(const WindowPtr& w) {
  std::vector<WindowPtr> out;
  WindowPtr parent = FindWindowLocked(w->parent);
  if (!parent) return out;
  std::vector<WindowPtr> siblings;
  for (uintptr_t h : parent->children)
    if (WindowPtr s = FindWindowLocked(ToHwnd(h))) siblings.push_back(s);
  size_t self = 0;
  while (self < siblings.size() && siblings[self] != w) ++self;
  if (self == siblings.size()) return out;
  size_t first = self;
  while (first > 0 && !(siblings[first]->style & WS_GROUP)) --first;
  for (size_t i = first; i < siblings.size(); ++i) {
    if (i > first && (siblings[i]->style & WS_GROUP)) break;
    if (siblings[i]->kind == ControlKind::Button && ButtonType(*siblings[i]) == BS_AUTORADIOBUTTON)
      out.push_back(siblings[i]);
  }
  return out;
}

int FindItemLocked(const WindowObject& w, WPARAM start, const char* text, bool exact) {
  if (!text) return CB_ERR;
  const int n = static_cast<int>(w.items.size());
  if (n == 0) return CB_ERR;
  const std::string needle = Lower(text);
  // The search starts after `start` and wraps; -1 searches from the top.
  const int first = static_cast<int>(static_cast<intptr_t>(start)) < 0 ? 0 : (static_cast<int>(start) + 1) % n;
  for (int k = 0; k < n; ++k) {
    const int i = (first + k) % n;
    const std::string item = Lower(w.items[static_cast<size_t>(i)].text);
    if (exact ? item == needle : item.compare(0, needle.size(), needle) == 0) return i;
  }
  return CB_ERR;
}

LRESULT ComboProc(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  *handled = true;
  std::lock_guard<std::mutex> lock(UiMutex());
  const int n = static_cast<int>(w->items.size());
  const int index = static_cast<int>(static_cast<intptr_t>(wParam));
  switch (msg) {
    case CB_ADDSTRING: {
      ListItem item;
      item.text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      size_t at = w->items.size();
      if (w->style & CBS_SORT) {
        const std::string key = Lower(item.text);
        at = 0;
        while (at < w->items.size() && Lower(w->items[at].text) <= key) ++at;
      }
      w->items.insert(w->items.begin() + static_cast<std::ptrdiff_t>(at), item);
      if (w->curSel >= static_cast<int>(at)) ++w->curSel;
      return static_cast<LRESULT>(at);
    }
    case CB_INSERTSTRING: {
      if (index > n) return CB_ERR;
      const size_t at = index < 0 ? w->items.size() : static_cast<size_t>(index);
      ListItem item;
      item.text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      w->items.insert(w->items.begin() + static_cast<std::ptrdiff_t>(at), item);
      if (w->curSel >= static_cast<int>(at)) ++w->curSel;
      return static_cast<LRESULT>(at);
    }
    case CB_DELETESTRING:
      if (index < 0 || index >= n) return CB_ERR;
      w->items.erase(w->items.begin() + index);
      if (w->curSel == index) w->curSel = -1;
      else if (w->curSel > index) --w->curSel;
      return n - 1;
    case CB_GETCOUNT:
      return n;
    case CB_GETCURSEL:
      return w->curSel;
    case CB_SETCURSEL:
      if (index < 0 || index >= n) {
        w->curSel = -1;
        return CB_ERR;
      }
      w->curSel = index;
      return index;
    case CB_RESETCONTENT:
      w->items.clear();
      w->curSel = -1;
      return 0;
    // Like Windows, CB_GETLBTEXT is given no buffer size: the caller's buffer must hold the
    // item (the callers here cap their items at 200 characters).
    case CB_GETLBTEXT:
      if (index < 0 || index >= n || !lParam) return CB_ERR;
      memcpy(reinterpret_cast<char*>(lParam), w->items[static_cast<size_t>(index)].text.c_str(),
             w->items[static_cast<size_t>(index)].text.size() + 1);
      return static_cast<LRESULT>(w->items[static_cast<size_t>(index)].text.size());
    case CB_GETLBTEXTLEN:
      if (index < 0 || index >= n) return CB_ERR;
      return static_cast<LRESULT>(w->items[static_cast<size_t>(index)].text.size());
    case CB_FINDSTRINGEXACT:
      return FindItemLocked(*w, wParam, reinterpret_cast<const char*>(lParam), true);
    case CB_FINDSTRING:
      return FindItemLocked(*w, wParam, reinterpret_cast<const char*>(lParam), false);
    case CB_SELECTSTRING: {
      const int i = FindItemLocked(*w, wParam, reinterpret_cast<const char*>(lParam), false);
      if (i != CB_ERR) w->curSel = i;
      return i;
    }
    case CB_GETITEMDATA:
      if (index < 0 || index >= n) return CB_ERR;
      return w->items[static_cast<size_t>(index)].data;
    case CB_SETITEMDATA:
      if (index < 0 || index >= n) return CB_ERR;
      w->items[static_cast<size_t>(index)].data = lParam;
      return TRUE;
    default:
      *handled = false;
      return 0;
  }
}

HWND GetDlgItemLocked(HWND dlg, int id) {
  WindowPtr d = FindWindowLocked(dlg);
  if (!d) {
    SetLastError(kInvalidWindow);
    return nullptr;
  }
  for (uintptr_t h : d->children) {
    WindowPtr c = FindWindowLocked(ToHwnd(h));
    if (c && c->id == id) return ToHwnd(h);
  }
  SetLastError(kNoControl);
  return nullptr;
}

bool ParseInt(const std::string& s, long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const long v = strtol(s.c_str(), &end, 0);
  if (!end || *end) return false;
  *out = v;
  return true;
}

int TemplateIdOf(LPCSTR name) {
  if (!name) return -1;
  if (IS_INTRESOURCE(name)) return static_cast<int>(reinterpret_cast<uintptr_t>(name));
  long v = 0;
  if (name[0] == '#' && ParseInt(name + 1, &v)) return static_cast<int>(v);
  return -1;
}

bool Ended(const WindowPtr& d) {
  std::lock_guard<std::mutex> lock(UiMutex());
  return d->ended;
}

// The modal loop: everything queued for the thread is dispatched, as Windows' loop does,
// until the queue is empty or the dialog ends. A quit request ends the loop and is put
// back for the program's own loop.
void RunQueued(const WindowPtr& dlg) {
  for (int guard = 0; guard < 100000 && !Ended(dlg); ++guard) {
    MSG m;
    if (!PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) return;
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      std::lock_guard<std::mutex> lock(UiMutex());
      dlg->ended = true;
      dlg->result = 0;
      return;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

void Press(HWND dlg, int id) {
  HWND ctl;
  bool enabled = true;
  {
    std::lock_guard<std::mutex> lock(UiMutex());
    ctl = GetDlgItemLocked(dlg, id);
    if (WindowPtr c = FindWindowLocked(ctl)) enabled = c->enabled;
  }
  if (!enabled) {
    platform::detail::Record("dialog-ignored", "press on disabled control " + std::to_string(id));
    return;
  }
  if (ctl) SendMessageA(ctl, BM_CLICK, 0, 0);
  else SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

void PlayAction(HWND dlg, const std::string& action) {
  std::string a = action;
  while (!a.empty() && isspace(static_cast<unsigned char>(a.front()))) a.erase(a.begin());
  while (!a.empty() && isspace(static_cast<unsigned char>(a.back()))) a.pop_back();
  if (a.empty()) return;
  const std::string lower = Lower(a);
  long v = 0;
  if (lower == "ok") return Press(dlg, IDOK);
  if (lower == "cancel") return Press(dlg, IDCANCEL);
  if (ParseInt(a, &v)) return Press(dlg, static_cast<int>(v));
  const size_t colon = a.find(':');
  const std::string verb = Lower(a.substr(0, colon));
  const std::string rest = colon == std::string::npos ? std::string() : a.substr(colon + 1);
  if (verb == "click" && ParseInt(rest, &v)) return Press(dlg, static_cast<int>(v));
  if ((verb == "check" || verb == "uncheck") && ParseInt(rest, &v)) {
    HWND ctl = GetDlgItem(dlg, static_cast<int>(v));
    if (!ctl || !IsWindowEnabled(ctl)) return;
    SendMessageA(ctl, BM_SETCHECK, verb == "check" ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(v, BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
    return;
  }
  if (verb == "select") {
    const size_t colon2 = rest.find(':');
    long id = 0;
    if (colon2 == std::string::npos || !ParseInt(rest.substr(0, colon2), &id)) return;
    const std::string which = rest.substr(colon2 + 1);
    HWND ctl = GetDlgItem(dlg, static_cast<int>(id));
    if (!ctl || !IsWindowEnabled(ctl)) return;
    long index = 0;
    if (!ParseInt(which, &index))
      index = static_cast<long>(SendMessageA(ctl, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                             reinterpret_cast<LPARAM>(which.c_str())));
    if (SendMessageA(ctl, CB_SETCURSEL, static_cast<WPARAM>(index), 0) == CB_ERR) return;
    SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(ctl));
    return;
  }
  if (verb == "end" && ParseInt(rest, &v)) {
    EndDialog(dlg, static_cast<INT_PTR>(v));
    return;
  }
  platform::detail::Record("dialog-ignored", "unknown action '" + a + "'");
}

int DefaultButtonLocked(const WindowPtr& dlg) {
  for (uintptr_t h : dlg->children) {
    WindowPtr c = FindWindowLocked(ToHwnd(h));
    if (c && c->kind == ControlKind::Button && ButtonType(*c) == BS_DEFPUSHBUTTON) return c->id;
  }
  return IDOK;
}

DialogSnapshot SnapshotLocked(const WindowPtr& dlg) {
  DialogSnapshot s;
  s.templateId = dlg->templateId;
  s.title = dlg->text;
  s.result = dlg->result;
  for (uintptr_t h : dlg->children) {
    WindowPtr c = FindWindowLocked(ToHwnd(h));
    if (!c) continue;
    DialogControlSnapshot cs;
    cs.id = c->id;
    cs.className = c->className;
    cs.text = c->text;
    cs.check = c->check;
    cs.enabled = c->enabled;
    for (const ListItem& item : c->items) cs.items.push_back(item.text);
    cs.curSel = c->curSel;
    cs.brush = c->brush;
    s.controls.push_back(cs);
  }
  return s;
}

// The texts a dialog of the message-box form shows, as one message box.
void ReportBoxDialog(const WindowPtr& dlg, const DialogTemplate& t) {
  MessageBoxRecord box;
  {
    std::lock_guard<std::mutex> lock(UiMutex());
    box.caption = dlg->text;
    for (uintptr_t h : dlg->children) {
      WindowPtr c = FindWindowLocked(ToHwnd(h));
      if (!c) continue;
      if (t.boxTextId && c->id == t.boxTextId) box.text = c->text;
      if (t.boxFooterId && c->id == t.boxFooterId && c->textSet) box.footer = c->text;
      if (t.boxImageId && c->id == t.boxImageId && c->image) box.image = BitmapTag(c->image);
    }
  }
  box.type = static_cast<UINT>(t.id);
  ReportMessageBox(box);
}

WindowPtr BuildDialog(const DialogTemplate& t, HWND owner, DLGPROC proc, bool modal) {
  WindowPtr dlg;
  {
    std::lock_guard<std::mutex> lock(UiMutex());
    dlg = NewWindowLocked();
    dlg->className = "#32770";
    dlg->isDialog = true;
    dlg->dlgProc = proc;
    dlg->text = t.title;
    dlg->style = t.style;
    dlg->exStyle = t.exStyle;
    dlg->templateId = t.id;
    dlg->modal = modal;
    // Dialog units to pixels for an 8-point dialog font at 96 dots per inch.
    dlg->clientWidth = t.cx * 6 / 4;
    dlg->clientHeight = t.cy * 13 / 8;
    (void)owner;  // owned, not a child: the owner's message filter must not catch it
  }
  const HWND hdlg = ToHwnd(dlg);
  for (const DialogItemTemplate& item : t.items) {
    const HWND ctl = CreateWindowExA(item.exStyle, item.className.c_str(), item.text.c_str(),
                                     item.style | WS_CHILD, item.x * 6 / 4, item.y * 13 / 8, item.cx * 6 / 4,
                                     item.cy * 13 / 8, hdlg, reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)),
                                     nullptr, nullptr);
    if (!ctl) platform::detail::Record("dialog-ignored", "control of unknown class '" + item.className + "'");
  }
  return dlg;
}

// Drawing the controls asks the dialog for their colours, as Windows does while it paints.
void PaintControls(const WindowPtr& dlg) {
  std::vector<WindowPtr> controls;
  {
    std::lock_guard<std::mutex> lock(UiMutex());
    for (uintptr_t h : dlg->children)
      if (WindowPtr c = FindWindowLocked(ToHwnd(h))) controls.push_back(c);
  }
  HDC dc = CreateSurfaceDC(1, 1);
  for (const WindowPtr& c : controls) {
    if (Ended(dlg)) break;
    UINT msg;
    if (c->kind == ControlKind::Static) msg = WM_CTLCOLORSTATIC;
    else if (c->kind == ControlKind::Button) msg = WM_CTLCOLORBTN;
    else continue;
    const LRESULT brush = CallWindow(dlg, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(ToHwnd(c)));
    std::lock_guard<std::mutex> lock(UiMutex());
    c->brush = reinterpret_cast<HGDIOBJ>(brush);
  }
  DeleteDC(dc);
}

HWND FirstTabStop(const WindowPtr& dlg) {
  std::lock_guard<std::mutex> lock(UiMutex());
  for (uintptr_t h : dlg->children) {
    WindowPtr c = FindWindowLocked(ToHwnd(h));
    if (c && (c->style & WS_TABSTOP) && c->enabled) return ToHwnd(h);
  }
  return dlg->children.empty() ? nullptr : ToHwnd(dlg->children.front());
}

}  // namespace

void RegisterDialogTemplate(const DialogTemplate& dialog) {
  std::lock_guard<std::mutex> lock(TemplateMutex());
  Templates()[dialog.id] = std::make_shared<const DialogTemplate>(dialog);
}

bool UnregisterDialogTemplate(int id) {
  std::lock_guard<std::mutex> lock(TemplateMutex());
  return Templates().erase(id) != 0;
}

std::shared_ptr<const DialogTemplate> FindDialogTemplate(int id) {
  std::lock_guard<std::mutex> lock(TemplateMutex());
  auto it = Templates().find(id);
  return it == Templates().end() ? nullptr : it->second;
}

ControlKind ControlKindForClass(const std::string& className) {
  const std::string c = Lower(className);
  if (c == "button") return ControlKind::Button;
  if (c == "static") return ControlKind::Static;
  if (c == "combobox") return ControlKind::ComboBox;
  if (c == "edit") return ControlKind::Edit;
  if (c == "listbox") return ControlKind::ListBox;
  return ControlKind::None;
}

LRESULT ControlProc(const WindowPtr& w, UINT msg, WPARAM wParam, LPARAM lParam) {
  const HWND hwnd = ToHwnd(w);
  if (w->kind == ControlKind::ComboBox) {
    bool handled = false;
    const LRESULT r = ComboProc(w, msg, wParam, lParam, &handled);
    if (handled) return r;
  }
  switch (msg) {
    case BM_GETCHECK: {
      std::lock_guard<std::mutex> lock(UiMutex());
      return w->check;
    }
    case BM_SETCHECK: {
      std::lock_guard<std::mutex> lock(UiMutex());
      if (w->kind != ControlKind::Button) return 0;
      w->check = static_cast<int>(wParam);
      if (w->check == BST_CHECKED && ButtonType(*w) == BS_AUTORADIOBUTTON) {
        for (const WindowPtr& other : RadioGroupLocked(w))
          if (other != w) other->check = BST_UNCHECKED;
      }
      return 0;
    }
    case BM_CLICK: {
      HWND parent;
      int id;
      {
        std::lock_guard<std::mutex> lock(UiMutex());
        if (!w->enabled || w->kind != ControlKind::Button) return 0;
        const DWORD type = ButtonType(*w);
        if (type == BS_AUTOCHECKBOX) w->check = w->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        if (type == BS_AUTO3STATE) w->check = (w->check + 1) % 3;
        if (type == BS_AUTORADIOBUTTON) {
          for (const WindowPtr& other : RadioGroupLocked(w)) other->check = BST_UNCHECKED;
          w->check = BST_CHECKED;
        }
        parent = w->parent;
        id = w->id;
      }
      if (parent) SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
      return 0;
    }
    case STM_SETIMAGE:
    case STM_SETICON: {
      std::lock_guard<std::mutex> lock(UiMutex());
      HANDLE old = w->image;
      w->image = reinterpret_cast<HANDLE>(msg == STM_SETICON ? static_cast<LPARAM>(wParam) : lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
    case STM_GETICON: {
      std::lock_guard<std::mutex> lock(UiMutex());
      return reinterpret_cast<LRESULT>(w->image);
    }
    default:
      return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
}

}  // namespace win32
}  // namespace platform

using namespace platform::win32;

extern "C" {

INT_PTR WINAPI DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  uint32_t code = 0;
  if (platform::detail::TakeFault("DialogBoxParamA", &code)) {
    SetLastError(code);
    return -1;
  }
  const int id = TemplateIdOf(templateName);
  std::shared_ptr<const DialogTemplate> t = FindDialogTemplate(id);
  if (!t || !proc) {
    SetLastError(t ? ERROR_INVALID_PARAMETER : kNoResource);
    return -1;
  }
  WindowPtr dlg = BuildDialog(*t, owner, proc, true);
  const HWND hdlg = ToHwnd(dlg);
  CallWindow(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(FirstTabStop(dlg)), param);
  if (IsWindow(hdlg) && !Ended(dlg)) ShowWindow(hdlg, SW_SHOW);
  RunQueued(dlg);
  PaintControls(dlg);
  RunQueued(dlg);
  if (t->boxTextId || t->boxFooterId) ReportBoxDialog(dlg, *t);

  std::string answer;
  if (!Ended(dlg) && platform::detail::TakeAnswer("dialog:" + std::to_string(id), &answer)) {
    size_t start = 0;
    while (start <= answer.size() && !Ended(dlg)) {
      const size_t end = answer.find_first_of(";,", start);
      PlayAction(hdlg, answer.substr(start, end == std::string::npos ? std::string::npos : end - start));
      RunQueued(dlg);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  if (!Ended(dlg)) {
    int button;
    {
      std::lock_guard<std::mutex> lock(UiMutex());
      button = DefaultButtonLocked(dlg);
    }
    Press(hdlg, button);
    RunQueued(dlg);
    if (!Ended(dlg)) {
      platform::detail::Record("dialog-ignored", "dialog " + std::to_string(id) + " ignored its default button");
      EndDialog(hdlg, button);
    }
  }
  INT_PTR result;
  {
    std::lock_guard<std::mutex> lock(UiMutex());
    result = dlg->result;
    DialogSnapshotsLocked().push_back(SnapshotLocked(dlg));
  }
  platform::detail::Record("dialog", std::to_string(id) + ": " + std::to_string(static_cast<long long>(result)));
  if (IsWindow(hdlg)) DestroyWindow(hdlg);
  return result;
}

HWND WINAPI CreateDialogParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  uint32_t code = 0;
  if (platform::detail::TakeFault("CreateDialogParamA", &code)) {
    SetLastError(code);
    return nullptr;
  }
  std::shared_ptr<const DialogTemplate> t = FindDialogTemplate(TemplateIdOf(templateName));
  if (!t || !proc) {
    SetLastError(t ? ERROR_INVALID_PARAMETER : kNoResource);
    return nullptr;
  }
  WindowPtr dlg = BuildDialog(*t, owner, proc, false);
  const HWND hdlg = ToHwnd(dlg);
  CallWindow(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(FirstTabStop(dlg)), param);
  if (IsWindow(hdlg) && (t->style & WS_VISIBLE)) ShowWindow(hdlg, SW_SHOW);
  return IsWindow(hdlg) ? hdlg : nullptr;
}

BOOL WINAPI EndDialog(HWND hdlg, INT_PTR result) {
  std::lock_guard<std::mutex> lock(UiMutex());
  WindowPtr d = FindWindowLocked(hdlg);
  if (!d || !d->isDialog) {
    SetLastError(d ? kNotDialog : kInvalidWindow);
    return FALSE;
  }
  d->ended = true;
  d->result = result;
  d->visible = false;
  return TRUE;
}

HWND WINAPI GetDlgItem(HWND hdlg, int id) {
  std::lock_guard<std::mutex> lock(UiMutex());
  return GetDlgItemLocked(hdlg, id);
}

int WINAPI GetDlgCtrlID(HWND hwnd) {
  std::lock_guard<std::mutex> lock(UiMutex());
  WindowPtr w = FindWindowLocked(hwnd);
  if (!w || !w->parent) {
    SetLastError(w ? kNoControl : kInvalidWindow);
    return 0;
  }
  return w->id;
}

BOOL WINAPI SetDlgItemTextA(HWND hdlg, int id, LPCSTR text) {
  HWND ctl = GetDlgItem(hdlg, id);
  return ctl ? SetWindowTextA(ctl, text) : FALSE;
}

UINT WINAPI GetDlgItemTextA(HWND hdlg, int id, LPSTR buffer, int max) {
  HWND ctl = GetDlgItem(hdlg, id);
  if (!ctl) {
    if (buffer && max > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(ctl, buffer, max));
}

LRESULT WINAPI SendDlgItemMessageA(HWND hdlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND ctl = GetDlgItem(hdlg, id);
  return ctl ? SendMessageA(ctl, msg, wParam, lParam) : 0;
}

BOOL WINAPI CheckDlgButton(HWND hdlg, int id, UINT check) {
  HWND ctl = GetDlgItem(hdlg, id);
  if (!ctl) return FALSE;
  SendMessageA(ctl, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND hdlg, int id) {
  HWND ctl = GetDlgItem(hdlg, id);
  return ctl ? static_cast<UINT>(SendMessageA(ctl, BM_GETCHECK, 0, 0)) : 0;
}

BOOL WINAPI CheckRadioButton(HWND hdlg, int first, int last, int checked) {
  if (!IsWindow(hdlg)) {
    SetLastError(kInvalidWindow);
    return FALSE;
  }
  for (int id = first; id <= last; ++id) {
    HWND ctl = GetDlgItem(hdlg, id);
    if (!ctl) continue;
    WindowPtr w = FindWindowObject(ctl);
    std::lock_guard<std::mutex> lock(UiMutex());
    if (w) w->check = id == checked ? BST_CHECKED : BST_UNCHECKED;
  }
  return TRUE;
}

// Keyboard navigation inside dialogs needs a user; every message goes to the window it
// names instead.
BOOL WINAPI IsDialogMessageA(HWND, LPMSG) { return FALSE; }

LRESULT WINAPI DefDlgProcA(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE:
      // Closing a dialog is pressing Cancel; DefWindowProcA would destroy it instead.
      PostMessageA(hdlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return 0;
    case WM_INITDIALOG:
      return TRUE;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return reinterpret_cast<LRESULT>(GetStockObject(LTGRAY_BRUSH));
    default:
      return DefWindowProcA(hdlg, msg, wParam, lParam);
  }
}

}  // extern "C"
