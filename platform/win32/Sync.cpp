// Critical sections, named mutexes and events (an in-process registry of names), and the wait
// on any waitable object of the layer.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/common/Hooks.h"
#include "platform/common/HooksState.h"
#include "platform/win32/Kernel.h"

namespace platform {
namespace win32 {

namespace {

class CMutexObject;

// The mutexes the calling thread owns. Its address identifies the thread as an owner; its
// destructor abandons what a thread still holds when it ends.
struct ThreadOwnership {
  std::vector<std::shared_ptr<CMutexObject>> owned;
  ~ThreadOwnership();
};
thread_local ThreadOwnership t_ownership;
// Set once the list is gone: the main thread's thread-locals die before the exit list runs,
// and destructors there may still take and release mutexes. Trivial, so it outlives the list.
thread_local bool t_ownershipGone = false;

const void* ThisThread() { return &t_ownership; }

class CMutexObject : public CWaitableObject, public std::enable_shared_from_this<CMutexObject> {
 public:
  const char* KindName() const override { return "mutex"; }

  bool TryAcquireLocked(DWORD* result) override {
    if (m_owner == ThisThread()) {
      ++m_count;
      *result = WAIT_OBJECT_0;
      return true;
    }
    if (m_owner) return false;
    m_owner = ThisThread();
    m_count = 1;
    if (!t_ownershipGone) t_ownership.owned.push_back(shared_from_this());
    *result = m_abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
    m_abandoned = false;
    return true;
  }

  // With SyncMutex held.
  bool ReleaseLocked() {
    if (m_owner != ThisThread()) return false;
    if (--m_count == 0) {
      m_owner = nullptr;
      if (t_ownershipGone) {
        SyncChanged().notify_all();
        return true;
      }
      auto& owned = t_ownership.owned;
      auto it = std::find_if(owned.begin(), owned.end(),
                             [this](const std::shared_ptr<CMutexObject>& m) { return m.get() == this; });
      std::shared_ptr<CMutexObject> keep;  // may be the last reference: drop it after the erase
      if (it != owned.end()) {
        keep = std::move(*it);
        owned.erase(it);
      }
      SyncChanged().notify_all();
    }
    return true;
  }

  // With SyncMutex held, on the owner's thread as it ends.
  void AbandonLocked() {
    m_owner = nullptr;
    m_count = 0;
    m_abandoned = true;
  }

 private:
  const void* m_owner = nullptr;
  int m_count = 0;
  bool m_abandoned = false;
};

class CEventObject : public CWaitableObject {
 public:
  CEventObject(bool manualReset, bool signalled) : m_manualReset(manualReset), m_signalled(signalled) {}
  const char* KindName() const override { return "event"; }

  bool TryAcquireLocked(DWORD* result) override {
    if (!m_signalled) return false;
    if (!m_manualReset) m_signalled = false;
    *result = WAIT_OBJECT_0;
    return true;
  }

  void SetLocked(bool signalled) { m_signalled = signalled; }

 private:
  bool m_manualReset;
  bool m_signalled;
};

void AbandonAll(std::vector<std::shared_ptr<CMutexObject>>& owned) {
  std::vector<std::shared_ptr<CMutexObject>> dropped;  // released outside the lock
  {
    std::lock_guard<std::mutex> lock(SyncMutex());
    if (owned.empty()) return;
    for (auto& m : owned) m->AbandonLocked();
    dropped.swap(owned);
    SyncChanged().notify_all();
  }
}

ThreadOwnership::~ThreadOwnership() {
  AbandonAll(owned);
  t_ownershipGone = true;
}

// Named objects of the process. Windows names are case-sensitive; an entry dies with the
// last handle of its object.
struct NameRegistry {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<CKernelObject>> objects;
};

NameRegistry& Names() {
  static NameRegistry* registry = new NameRegistry;
  return *registry;
}

// Creates the object, or opens the existing one of that name. NULL when the name belongs to
// an object of another kind.
template <class T, class Make>
HANDLE CreateNamed(LPCSTR name, Make make) {
  if (!name || !*name) {
    HANDLE handle = AddHandle(make());
    SetLastError(ERROR_SUCCESS);
    return handle;
  }
  NameRegistry& r = Names();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::weak_ptr<CKernelObject>& slot = r.objects[name];
  if (std::shared_ptr<CKernelObject> existing = slot.lock()) {
    if (!std::dynamic_pointer_cast<T>(existing)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return NULL;
    }
    HANDLE handle = AddHandle(existing);
    SetLastError(ERROR_ALREADY_EXISTS);
    return handle;
  }
  std::shared_ptr<T> object = make();
  slot = object;
  HANDLE handle = AddHandle(object);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

template <class T>
HANDLE OpenNamed(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NULL;
  }
  NameRegistry& r = Names();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.objects.find(name);
  std::shared_ptr<CKernelObject> existing = it == r.objects.end() ? nullptr : it->second.lock();
  if (!existing) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return NULL;
  }
  if (!std::dynamic_pointer_cast<T>(existing)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return NULL;
  }
  return AddHandle(existing);
}

bool SleepAdvancesClock() {
  detail::HookState& s = detail::State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.sleepAdvances;
}

}  // namespace

void AbandonMutexesOfThisThread() {
  if (!t_ownershipGone) AbandonAll(t_ownership.owned);
}

DWORD WaitForObject(CWaitableObject& object, DWORD milliseconds) {
  if (InjectedFailure("WaitForSingleObject", ERROR_INVALID_HANDLE)) return WAIT_FAILED;
  DWORD result = WAIT_FAILED;
  const bool manual = detail::ManualClockOn();
  const bool advances = manual && milliseconds != INFINITE && milliseconds != 0 && SleepAdvancesClock();
  std::unique_lock<std::mutex> lock(SyncMutex());
  if (object.TryAcquireLocked(&result)) return result;
  if (milliseconds == 0) return WAIT_TIMEOUT;
  if (milliseconds == INFINITE) {
    SyncChanged().wait(lock, [&] { return object.TryAcquireLocked(&result); });
    return result;
  }
  const uint64_t nanos = static_cast<uint64_t>(milliseconds) * 1000000ull;
  if (advances) {
    // A single-threaded test loop: the wait passes its time at once, as Sleep does then.
    lock.unlock();
    detail::ClockSleep(nanos);
    lock.lock();
    return object.TryAcquireLocked(&result) ? result : WAIT_TIMEOUT;
  }
  const uint64_t deadline = detail::ClockNanos() + nanos;
  for (;;) {
    if (object.TryAcquireLocked(&result)) return result;
    const uint64_t now = detail::ClockNanos();
    if (now >= deadline) return WAIT_TIMEOUT;
    // Nothing signals a move of the manual clock here, so look at it again every
    // millisecond; on the real clock sleep to the deadline (in slices, in case a test
    // switches the manual clock on meanwhile).
    const uint64_t slice = detail::ManualClockOn() ? 1000000ull : std::min<uint64_t>(deadline - now, 50000000ull);
    SyncChanged().wait_for(lock, std::chrono::nanoseconds(slice));
  }
}

}  // namespace win32
}  // namespace platform

using namespace platform::win32;

extern "C" {

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  std::shared_ptr<CWaitableObject> object = LookupHandleAs<CWaitableObject>(hHandle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return WaitForObject(*object, dwMilliseconds);
}

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  lpCriticalSection->DebugInfo = nullptr;
  lpCriticalSection->LockCount = -1;
  lpCriticalSection->RecursionCount = 0;
  lpCriticalSection->OwningThread = nullptr;
  lpCriticalSection->LockSemaphore = new std::recursive_mutex;
  lpCriticalSection->SpinCount = 0;
}

}  // extern "C"

namespace {
std::recursive_mutex& LockOf(LPCRITICAL_SECTION cs) { return *static_cast<std::recursive_mutex*>(cs->LockSemaphore); }

void NoteEntered(LPCRITICAL_SECTION cs) {
  ++cs->RecursionCount;
  cs->OwningThread = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(GetCurrentThreadId()));
}
}  // namespace

extern "C" {

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  LockOf(lpCriticalSection).lock();
  NoteEntered(lpCriticalSection);
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (!LockOf(lpCriticalSection).try_lock()) return FALSE;
  NoteEntered(lpCriticalSection);
  return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (--lpCriticalSection->RecursionCount == 0) lpCriticalSection->OwningThread = nullptr;
  LockOf(lpCriticalSection).unlock();
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  delete static_cast<std::recursive_mutex*>(lpCriticalSection->LockSemaphore);
  lpCriticalSection->LockSemaphore = nullptr;
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName) {
  (void)lpMutexAttributes;
  if (InjectedFailure("CreateMutexA", ERROR_NOT_ENOUGH_MEMORY)) return NULL;
  std::shared_ptr<CMutexObject> created;
  HANDLE handle = CreateNamed<CMutexObject>(lpName, [&] {
    created = std::make_shared<CMutexObject>();
    return created;
  });
  // The initial owner applies only to a new mutex, as on Windows.
  if (handle && created && bInitialOwner) {
    std::lock_guard<std::mutex> lock(SyncMutex());
    DWORD result;
    created->TryAcquireLocked(&result);
  }
  return handle;
}

HANDLE WINAPI OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName) {
  (void)dwDesiredAccess;
  (void)bInheritHandle;
  return OpenNamed<CMutexObject>(lpName);
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
  std::shared_ptr<CMutexObject> mutex = LookupHandleAs<CMutexObject>(hMutex);
  if (!mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (InjectedFailure("ReleaseMutex", ERROR_NOT_OWNER)) return FALSE;
  std::lock_guard<std::mutex> lock(SyncMutex());
  if (!mutex->ReleaseLocked()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                           LPCSTR lpName) {
  (void)lpEventAttributes;
  if (InjectedFailure("CreateEventA", ERROR_NOT_ENOUGH_MEMORY)) return NULL;
  return CreateNamed<CEventObject>(
      lpName, [&] { return std::make_shared<CEventObject>(bManualReset != FALSE, bInitialState != FALSE); });
}

HANDLE WINAPI OpenEventA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName) {
  (void)dwDesiredAccess;
  (void)bInheritHandle;
  if (InjectedFailure("OpenEventA", ERROR_FILE_NOT_FOUND)) return NULL;
  return OpenNamed<CEventObject>(lpName);
}

namespace {
BOOL SetEventState(HANDLE hEvent, bool signalled) {
  std::shared_ptr<CEventObject> event = LookupHandleAs<CEventObject>(hEvent);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(SyncMutex());
  event->SetLocked(signalled);
  if (signalled) SyncChanged().notify_all();
  return TRUE;
}
}  // namespace

BOOL WINAPI SetEvent(HANDLE hEvent) {
  if (InjectedFailure("SetEvent", ERROR_INVALID_HANDLE)) return FALSE;
  return SetEventState(hEvent, true);
}

BOOL WINAPI ResetEvent(HANDLE hEvent) { return SetEventState(hEvent, false); }

}  // extern "C"
