// ShellExecuteA records and never runs anything: the one caller opens the makers' web page,
// and starting outside programs is nothing a test or a headless run may do.
#include <shellapi.h>
#include <windows.h>

#include <string>

#include "platform/common/Hooks.h"

extern "C" {

HINSTANCE WINAPI ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show) {
  uint32_t code = 0;
  if (platform::detail::TakeFault("ShellExecuteA", &code)) {
    SetLastError(code);
    return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(code <= 32 ? code : SE_ERR_NOASSOC));
  }
  if (!file) return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(SE_ERR_FNF));
  auto text = [](LPCSTR s) { return std::string(s ? s : ""); };
  platform::detail::Record("ShellExecuteA", text(operation) + "|" + text(file) + "|" + text(parameters) + "|" +
                                                text(directory) + "|" + std::to_string(show));
  return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(42));
}

}  // extern "C"
