// Modules: the program itself, the built-in "kernel32", and plug-ins loaded with dlopen.
#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/common/Hooks.h"
#include "platform/common/Paths.h"
#include "platform/win32/Kernel.h"

namespace {

// Addresses that stand for the two modules that are not dlopen handles.
struct PseudoModule {
  // Never read: only the addresses of the two objects below matter, and they differ from each
  // other, so the handles made from them compare unequal.
  int unused;
};
PseudoModule g_mainModule;
PseudoModule g_kernel32;

HMODULE MainModule() { return reinterpret_cast<HMODULE>(&g_mainModule); }
HMODULE Kernel32() { return reinterpret_cast<HMODULE>(&g_kernel32); }

// An entry exists only while its count is above zero. LoadLibraryA adds one for each successful
// dlopen and FreeLibrary takes one away with each dlclose, so the count follows the loader's own.
struct LoadedModule {
  int references;
  std::string path;
};

struct ModuleTable {
  std::mutex mutex;
  std::map<void*, LoadedModule> loaded;  // dlopen handle -> references and path
};

// The table is allocated once and never destroyed, so a library that calls in while the program is
// exiting still finds it.
ModuleTable& Modules() {
  static ModuleTable* table = new ModuleTable;
  return *table;
}

// Both separators count, since callers may pass Windows paths: "plugins\a.dll" gives "a.dll". A
// name without a separator comes back whole.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The directory is ignored and so is letter case: "C:\Windows\KERNEL32.DLL" matches as well as
// "kernel32".
bool IsKernel32(const char* name) {
  const std::string base = BaseName(name);
  return ::strcasecmp(base.c_str(), "kernel32") == 0 || ::strcasecmp(base.c_str(), "kernel32.dll") == 0;
}

struct Export {
  const char* name;
  FARPROC address;
};

// What the built-in kernel32 offers by name: the calls the system looks up at run time.
const Export kKernel32Exports[] = {
    {"GlobalMemoryStatusEx", reinterpret_cast<FARPROC>(&GlobalMemoryStatusEx)},
    {"GlobalMemoryStatus", reinterpret_cast<FARPROC>(&GlobalMemoryStatus)},
    {"GetVersionExA", reinterpret_cast<FARPROC>(&GetVersionExA)},
};

std::string ProgramPath() {
  std::string injected;
  if (platform::detail::Lookup("GetModuleFileNameA", &injected)) return injected;
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  // readlink does not terminate the buffer, so the string is built from the returned length. The
  // empty string returned on failure becomes ERROR_FILE_NOT_FOUND in GetModuleFileNameA.
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

using namespace platform::win32;

extern "C" {

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  if (InjectedFailure("GetModuleFileNameA", ERROR_INVALID_HANDLE)) return 0;
  std::string path;
  if (!hModule || hModule == MainModule()) {
    path = ProgramPath();
  } else if (hModule == Kernel32()) {
    path = "kernel32.dll";
  } else {
    ModuleTable& t = Modules();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.loaded.find(hModule);
    if (it == t.loaded.end()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    path = it->second.path;
  }
  if (path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  if (!lpFilename || nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Always terminated, also when cut short (the newer Windows behaviour).
  if (path.size() + 1 > nSize) {
    // With a path of 10 characters and nSize 8, 7 characters and the terminator are written and 8
    // is returned. A complete copy returns a length below nSize, so a result equal to nSize tells
    // the caller that the path was cut.
    std::memcpy(lpFilename, path.data(), nSize - 1);
    lpFilename[nSize - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, path.c_str(), path.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

// Compares base names only, without case, and adds no reference: the handle is good only as long
// as some LoadLibraryA call still holds the module.
HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  if (!lpModuleName) return MainModule();
  if (IsKernel32(lpModuleName)) return Kernel32();
  const std::string wanted = BaseName(lpModuleName);
  ModuleTable& t = Modules();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (const auto& m : t.loaded)
    if (::strcasecmp(BaseName(m.second.path).c_str(), wanted.c_str()) == 0) return static_cast<HMODULE>(m.first);
  SetLastError(ERROR_MOD_NOT_FOUND);
  return NULL;
}

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
  if (InjectedFailure("LoadLibraryA", ERROR_MOD_NOT_FOUND)) return NULL;
  if (!lpLibFileName || !*lpLibFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NULL;
  }
  if (IsKernel32(lpLibFileName)) return Kernel32();
  std::string path = platform::detail::NativePath(lpLibFileName);
  struct stat st;
  // Asked before the path gets its prefix and kept for the error below: a file that is there but
  // does not load is reported as a bad image, anything else as not found.
  const bool exists = ::stat(path.c_str(), &st) == 0;
  // dlopen searches only the library path for a bare name; Windows looks beside the
  // program first, so a bare name that exists here is loaded from here.
  if (path.find('/') == std::string::npos && exists) path = "./" + path;
  // RTLD_NOW makes a library with unresolved functions fail here and not at its first call;
  // RTLD_LOCAL keeps its symbols from serving libraries loaded later. The table lock is not held
  // yet, because the library's constructors run inside this call and may use the layer.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror clears its message when read, so it is called once and the result kept.
    const char* why = ::dlerror();
    platform::detail::Record("LoadLibraryA", path + ": " + (why ? why : "unknown error"));
    SetLastError(exists ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
    return NULL;
  }
  char resolved[PATH_MAX];
  // A library found through the loader's search path need not exist under this name here; realpath
  // then fails and the name is stored as given.
  const std::string full = ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
  ModuleTable& t = Modules();
  std::lock_guard<std::mutex> lock(t.mutex);
  LoadedModule& m = t.loaded[handle];
  // dlopen returns the same handle for a library already loaded, so a second load finds the
  // existing entry and keeps the path of the first.
  if (m.references++ == 0) m.path = full;
  return static_cast<HMODULE>(handle);
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  // An ordinal is a small number in place of a pointer, so this test must come before anything
  // reads the name as a string.
  if (!lpProcName || IS_INTRESOURCE(lpProcName)) {  // ordinals are not offered
    SetLastError(ERROR_PROC_NOT_FOUND);
    return NULL;
  }
  if (InjectedFailure("GetProcAddress", ERROR_PROC_NOT_FOUND)) return NULL;
  if (hModule == Kernel32()) {
    for (const Export& e : kKernel32Exports)
      if (std::strcmp(e.name, lpProcName) == 0) return e.address;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return NULL;
  }
  void* handle = nullptr;
  if (!hModule || hModule == MainModule()) {
    // Searches the program and the libraries in its global scope; plug-ins are opened with
    // RTLD_LOCAL, so their symbols are reached only through their own handles.
    handle = RTLD_DEFAULT;
  } else {
    ModuleTable& t = Modules();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Only handles still in the table reach dlsym, which must not be given a pointer that dlopen
    // did not return.
    if (t.loaded.find(hModule) == t.loaded.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return NULL;
    }
    handle = hModule;
  }
  void* symbol = ::dlsym(handle, lpProcName);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return NULL;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  // The two built-in modules are not counted, so freeing them succeeds and changes nothing.
  if (hLibModule == Kernel32() || hLibModule == MainModule()) return TRUE;
  void* handle = nullptr;
  {
    ModuleTable& t = Modules();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.loaded.find(hLibModule);
    if (it == t.loaded.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // Copied first, because the erase below invalidates the iterator while dlclose still needs the
    // handle.
    handle = it->first;
    if (--it->second.references == 0) t.loaded.erase(it);
  }
  // Outside the lock: the library's destructors may call back into the layer.
  if (::dlclose(handle) != 0) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
