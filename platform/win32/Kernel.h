// Internal to platform/win32: the handle table behind every HANDLE the layer hands out, the
// object base that later pieces derive new kinds from, the waitable base of the
// synchronisation objects, and the last-error helpers.
//
// Handles are small numbers (never 0 or INVALID_HANDLE_VALUE, never reused while the process
// lives) mapped to shared objects; an object lives while a handle or a user (a running
// thread, a waiting thread) holds it. All functions are safe on any thread.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
namespace win32 {

class CKernelObject {
 public:
  virtual ~CKernelObject() = default;
  // A short name of the kind, for messages ("file", "mapping", "thread", ...).
  virtual const char* KindName() const = 0;
  // False for objects that have their own close call (FindClose, RegCloseKey).
  virtual bool ClosedByCloseHandle() const { return true; }
};

HANDLE AddHandle(std::shared_ptr<CKernelObject> object);
std::shared_ptr<CKernelObject> LookupHandle(HANDLE handle);
// Removes the handle; false when it is not in the table.
bool RemoveHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// Waitable objects share one lock and one condition: a change of any of them wakes every
// waiter, which then checks its own object. Cheap enough for the handful of objects a
// process holds, and it keeps waiting on several kinds uniform.
std::mutex& SyncMutex();
std::condition_variable& SyncChanged();

class CWaitableObject : public CKernelObject {
 public:
  // Called with SyncMutex held. Returns true and the wait result (WAIT_OBJECT_0 or
  // WAIT_ABANDONED) when the calling thread's wait is satisfied now, taking what the wait
  // takes (an auto-reset event's signal, a mutex's ownership).
  virtual bool TryAcquireLocked(DWORD* result) = 0;
};

// Waits for `object` as WaitForSingleObject does (Sync.cpp).
DWORD WaitForObject(CWaitableObject& object, DWORD milliseconds);

// Sets the calling thread's last error from errno's value `err`.
DWORD Win32ErrorFromErrno(int err);
void SetLastErrorFromErrno(int err);

// True (and the last error set) when a test injected a failure of `function`; an injected
// code of 0 gives `usualCode`.
bool InjectedFailure(const char* function, DWORD usualCode);

// Thread-exit hook of the synchronisation objects (Sync.cpp): abandons every mutex the
// calling thread still owns. Threads.cpp calls it when a thread procedure returns, before the
// thread's handle is signalled; threads not made by CreateThread reach it at thread exit.
void AbandonMutexesOfThisThread();

}  // namespace win32
}  // namespace platform
