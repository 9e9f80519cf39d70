// Message boxes that never block, so that nothing hangs without a user: each one is written
// to standard error (one line, and the text's further lines indented) and recorded, then answered with its default button or a
// test's scripted answer. The same report serves dialogs of the message-box form (Dialogs.cpp). Boxes stay this way
// with a display too: SDL's own message box needs a helper program that is not installed, and a box
// that waits for a click would stall the player's listener thread.
#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "platform/common/Hooks.h"
#include "platform/win32/UiInternal.h"

namespace platform {
namespace win32 {

std::string EscapeBoxText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out += c; break;
    }
  }
  return out;
}

// The text's own line breaks stay line breaks, the lines after the first indented by two
// spaces, so that a box of several lines (the usage) reads as it would in a window; every
// other control character is written as its escape.
std::string BoxTextLines(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      if (text[i] == '\r') ++i;
      out += "\n  ";
    } else {
      out += EscapeBoxText(std::string(1, text[i]));
    }
  }
  return out;
}

void ReportMessageBox(const MessageBoxRecord& box) {
  std::string line = EscapeBoxText(box.caption) + ": " + BoxTextLines(box.text);
  if (!box.footer.empty()) line += " | " + EscapeBoxText(box.footer);
  {
    // One write per box, so that boxes of two threads never interleave.
    static std::mutex* out = new std::mutex;
    std::lock_guard<std::mutex> lock(*out);
    const std::string full = "msgbox: " + line + "\n";
    fwrite(full.data(), 1, full.size(), stderr);
    fflush(stderr);
  }
  platform::detail::Record("msgbox", line);
  std::lock_guard<std::mutex> lock(UiMutex());
  MessageBoxRecordsLocked().push_back(box);
}

namespace {

struct ButtonName {
  const char* name;
  int id;
};
const ButtonName kButtonNames[] = {
    {"ok", IDOK},         {"cancel", IDCANCEL}, {"abort", IDABORT},       {"retry", IDRETRY},
    {"ignore", IDIGNORE}, {"yes", IDYES},       {"no", IDNO},             {"tryagain", IDTRYAGAIN},
    {"continue", IDCONTINUE},
};

std::vector<int> ButtonsFor(UINT type) {
  switch (type & 0xF) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default: return {IDOK};
  }
}

// "2", "IDCANCEL" or "cancel" all name the Cancel button.
int ParseButton(std::string answer) {
  if (answer.size() > 2 && strncasecmp(answer.c_str(), "id", 2) == 0) answer = answer.substr(2);
  for (const ButtonName& b : kButtonNames)
    if (strcasecmp(answer.c_str(), b.name) == 0) return b.id;
  char* end = nullptr;
  const long v = strtol(answer.c_str(), &end, 10);
  return end && !*end && !answer.empty() ? static_cast<int>(v) : 0;
}

}  // namespace
}  // namespace win32
}  // namespace platform

using namespace platform::win32;

extern "C" {

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  uint32_t code = 0;
  if (platform::detail::TakeFault("MessageBoxA", &code)) {
    SetLastError(code);
    return 0;
  }
  const std::vector<int> buttons = ButtonsFor(type);
  size_t def = (type & 0xF00) >> 8;
  if (def >= buttons.size()) def = 0;
  int result = buttons[def];
  std::string answer;
  if (platform::detail::TakeAnswer("msgbox", &answer)) {
    const int wanted = ParseButton(answer);
    for (int b : buttons)
      if (b == wanted) result = b;
  }
  MessageBoxRecord box;
  box.caption = caption ? caption : "Error";  // Windows' title for a box without one
  box.text = text ? text : "";
  box.type = type;
  box.result = result;
  ReportMessageBox(box);
  return result;
}

}  // extern "C"
