// The program's resource table (resourcetable.h) behind FindResourceA and its companions.
#include <resourcetable.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/Kernel.h"

namespace {

// Keeps named blocks of bytes in one process-wide table and serves them through the Win32 resource
// calls. Registration copies the data in under a (type, name) key, and FindResourceA builds its
// key the same way. The address of the stored Resource then serves as both the HRSRC and the
// HGLOBAL, so LoadResource hands back the handle it was given. Later calls look that address up
// again before using it, and a mutex guards the table.
struct Resource {
  std::vector<unsigned char> bytes;
};

struct ResourceTable {
  std::mutex mutex;
  // (type, name) -> resource. Replaced entries stay in `all`: handles and locked
  // pointers handed out before stay valid.
  std::map<std::pair<std::string, std::string>, Resource*> entries;
  // Owns the resources; `entries` only points into it, so nothing may be erased here while handles
  // are in use.
  std::vector<std::unique_ptr<Resource>> all;
};

ResourceTable& Table() {
  // Never deleted, so destructors that run at exit can still look resources up.
  static ResourceTable* table = new ResourceTable;
  return *table;
}

// Integer names become "#n"; texts compare without case, and "#n" is the integer n.
std::string Key(const char* name) {
  // Must come first: an integer name is a small number in a pointer's place and can't be read as
  // text.
  if (IS_INTRESOURCE(name)) {
    char text[16];
    std::snprintf(text, sizeof text, "#%u", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name)));
    return text;
  }
  std::string s = name;
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (s.size() > 1 && s[0] == '#') {
    // The number is written afresh, so "#0101" and the integer 101 both give "#101". Only the low
    // 16 bits count: "#65537" gives "#1".
    const unsigned long n = std::strtoul(s.c_str() + 1, nullptr, 10);
    char text[16];
    std::snprintf(text, sizeof text, "#%lu", n & 0xFFFF);
    return text;
  }
  return s;
}

bool Register(const char* name, const char* type, const void* data, size_t size) {
  if (!name || !type || (!data && size)) return false;
  auto resource = std::make_unique<Resource>();
  if (size) resource->bytes.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
  ResourceTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // The type comes first in the key, though the parameters start with the name. A second
  // registration of a pair redirects later lookups to the new bytes.
  t.entries[{Key(type), Key(name)}] = resource.get();
  t.all.push_back(std::move(resource));
  return true;
}

// Compares addresses without dereferencing the handle, so a null or foreign one just yields null.
// The scan is linear in all registrations, replaced ones included.
Resource* Known(HRSRC handle) {
  ResourceTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (const auto& r : t.all)
    if (reinterpret_cast<HRSRC>(r.get()) == handle) return r.get();
  return nullptr;
}

}  // namespace

namespace platform {

bool RegisterResource(int id, const char* type, const void* data, size_t size) {
  // Id 0 passes here but becomes a null name, which Register refuses; 1 to 65535 remain.
  if (id < 0 || id > 0xFFFF) return false;
  return Register(MAKEINTRESOURCEA(id), type, data, size);
}

bool RegisterResource(const char* name, const char* type, const void* data, size_t size) {
  return Register(name, type, data, size);
}

}  // namespace platform

using namespace platform::win32;

extern "C" {

HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
  (void)hModule;  // one table serves the program and its plug-ins
  if (InjectedFailure("FindResourceA", ERROR_RESOURCE_NAME_NOT_FOUND)) return NULL;
  if (!lpName || !lpType) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NULL;
  }
  const std::string type = Key(lpType);
  const std::string name = Key(lpName);
  ResourceTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.entries.find({type, name});
  if (it != t.entries.end()) return reinterpret_cast<HRSRC>(it->second);
  bool typeKnown = false;
  // Only a failed lookup pays for this scan, which picks the error code.
  for (const auto& e : t.entries) typeKnown = typeKnown || e.first.first == type;
  SetLastError(typeKnown ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return NULL;
}

DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) {
  (void)hModule;
  Resource* r = Known(hResInfo);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // An empty resource also gives 0, but without setting an error.
  return static_cast<DWORD>(r->bytes.size());
}

HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) {
  (void)hModule;
  if (InjectedFailure("LoadResource", ERROR_RESOURCE_DATA_NOT_FOUND)) return NULL;
  Resource* r = Known(hResInfo);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return NULL;
  }
  return static_cast<HGLOBAL>(r);
}

LPVOID WINAPI LockResource(HGLOBAL hResData) {
  Resource* r = Known(static_cast<HRSRC>(hResData));
  if (!r) return NULL;
  // An empty resource still gets an address, as a loaded module's resource would.
  static unsigned char empty = 0;
  return r->bytes.empty() ? &empty : r->bytes.data();
}

BOOL WINAPI FreeResource(HGLOBAL hResData) {
  (void)hResData;
  // FALSE is this call's success value; the table keeps the bytes.
  return FALSE;
}

}  // extern "C"
