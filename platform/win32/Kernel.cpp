// The handle table and the shared lock of the waitable objects.
#include "platform/win32/Kernel.h"

#include <cstdint>
#include <unordered_map>

namespace platform {
namespace win32 {

namespace {

struct HandleTable {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<CKernelObject>> objects;
  // Multiples of 4 from 0x1000, as Windows spaces its handles; never 0, never -1.
  uintptr_t next = 0x1000;
};

// Never destroyed: threads and exit-time destructors may still close handles.
HandleTable& Table() {
  static HandleTable* table = new HandleTable;
  return *table;
}

}  // namespace

HANDLE AddHandle(std::shared_ptr<CKernelObject> object) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  const uintptr_t value = t.next;
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<CKernelObject> LookupHandle(HANDLE handle) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
  std::shared_ptr<CKernelObject> object;  // destroyed outside the table's lock
  HandleTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) return false;
  object = std::move(it->second);
  t.objects.erase(it);
  return true;
}

std::mutex& SyncMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::condition_variable& SyncChanged() {
  static std::condition_variable* changed = new std::condition_variable;
  return *changed;
}

}  // namespace win32
}  // namespace platform

extern "C" BOOL WINAPI CloseHandle(HANDLE hObject) {
  using namespace platform::win32;
  std::shared_ptr<CKernelObject> object = LookupHandle(hObject);
  if (!object || !object->ClosedByCloseHandle()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // An injected failure leaves the handle open, as a close that did not happen.
  if (InjectedFailure("CloseHandle", ERROR_INVALID_HANDLE)) return FALSE;
  object.reset();
  if (!RemoveHandle(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
