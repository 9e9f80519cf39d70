// Threads over pthreads: started at once, detached, with a handle that is signalled when the
// thread procedure returns.
#include <pthread.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/win32/Kernel.h"

namespace platform {
namespace win32 {

namespace {

// Thread ids of our own: unique for the process's life, known before the thread runs.
std::atomic<DWORD> g_nextThreadId{1};
thread_local DWORD t_threadId = 0;

HANDLE CurrentThreadPseudoHandle() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }

class CThreadObject : public CWaitableObject {
 public:
  CThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD id)
      : m_start(start), m_parameter(parameter), m_id(id) {}
  const char* KindName() const override { return "thread"; }

  bool TryAcquireLocked(DWORD* result) override {
    if (!m_finished) return false;
    *result = WAIT_OBJECT_0;
    return true;
  }

  void Run() {
    t_threadId = m_id;
    const DWORD code = m_start(m_parameter);
    // Before the handle is signalled, so that whoever waited for the end finds the
    // thread's mutexes abandoned already.
    AbandonMutexesOfThisThread();
    std::lock_guard<std::mutex> lock(SyncMutex());
    m_exitCode = code;
    m_finished = true;
    SyncChanged().notify_all();
  }

  DWORD ExitCodeLocked() const { return m_finished ? m_exitCode : STILL_ACTIVE; }
  int m_priority = THREAD_PRIORITY_NORMAL;

 private:
  LPTHREAD_START_ROUTINE m_start;
  LPVOID m_parameter;
  DWORD m_id;
  bool m_finished = false;
  DWORD m_exitCode = STILL_ACTIVE;
};

void* ThreadMain(void* argument) {
  std::unique_ptr<std::shared_ptr<CThreadObject>> self(static_cast<std::shared_ptr<CThreadObject>*>(argument));
  (*self)->Run();
  return nullptr;
}

}  // namespace

}  // namespace win32
}  // namespace platform

using namespace platform::win32;

extern "C" {

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                           LPDWORD lpThreadId) {
  (void)lpThreadAttributes;
  if (InjectedFailure("CreateThread", ERROR_NOT_ENOUGH_MEMORY)) return NULL;
  if (!lpStartAddress || (dwCreationFlags & CREATE_SUSPENDED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NULL;
  }
  const DWORD id = g_nextThreadId.fetch_add(1);
  auto thread = std::make_shared<CThreadObject>(lpStartAddress, lpParameter, id);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // Windows reserves at least its default stack whatever is asked (the size is a commit
  // size), so only a larger request changes the stack.
  size_t defaultSize = 0;
  pthread_attr_getstacksize(&attributes, &defaultSize);
  if (dwStackSize > defaultSize) pthread_attr_setstacksize(&attributes, dwStackSize);
  auto* argument = new std::shared_ptr<CThreadObject>(thread);
  pthread_t native;
  const int rc = pthread_create(&native, &attributes, &ThreadMain, argument);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    delete argument;
    SetLastErrorFromErrno(rc);
    return NULL;
  }
  if (lpThreadId) *lpThreadId = id;
  return AddHandle(thread);
}

HANDLE WINAPI GetCurrentThread(void) { return CurrentThreadPseudoHandle(); }

DWORD WINAPI GetCurrentThreadId(void) {
  if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(1);
  return t_threadId;
}

BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
  // Priorities have no effect here; they are kept so that GetThreadPriority reads them back.
  if (hThread == CurrentThreadPseudoHandle()) return TRUE;
  std::shared_ptr<CThreadObject> thread = LookupHandleAs<CThreadObject>(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(SyncMutex());
  thread->m_priority = nPriority;
  return TRUE;
}

int WINAPI GetThreadPriority(HANDLE hThread) {
  if (hThread == CurrentThreadPseudoHandle()) return THREAD_PRIORITY_NORMAL;
  std::shared_ptr<CThreadObject> thread = LookupHandleAs<CThreadObject>(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0x7FFFFFFF;  // THREAD_PRIORITY_ERROR_RETURN
  }
  std::lock_guard<std::mutex> lock(SyncMutex());
  return thread->m_priority;
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  std::shared_ptr<CThreadObject> thread = LookupHandleAs<CThreadObject>(hThread);
  if (!thread || !lpExitCode) {
    SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(SyncMutex());
  *lpExitCode = thread->ExitCodeLocked();
  return TRUE;
}

}  // extern "C"
