// Threads and synchronisation: recursive named mutexes and WAIT_ABANDONED, events found
// through OpenEventA, critical sections, timed waits on the manual clock, injected failures.
#include <gtest/gtest.h>
#include <mmsystem.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/testing/Testing.h"

namespace {

// A thread procedure that waits on the handle given with `timeout` and returns the result. A
// mutex it gets is released again, so that the thread does not end holding it.
struct WaitJob {
  HANDLE handle;
  DWORD timeout;
  // Clock readings on either side of the wait. The worker writes them, so the creator reads them
  // only after the thread has ended.
  DWORD startMs = 0, endMs = 0;
};
DWORD WINAPI WaitOnce(LPVOID p) {
  WaitJob* job = static_cast<WaitJob*>(p);
  job->startMs = timeGetTime();
  const DWORD result = WaitForSingleObject(job->handle, job->timeout);
  job->endMs = timeGetTime();
  // An abandoned result also grants ownership. Without this release the thread's end would abandon
  // the mutex anew, and the next waiter would see WAIT_ABANDONED instead of WAIT_OBJECT_0.
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(job->handle);  // fails for events
  return result;
}

// Runs WaitOnce on a new thread to its end and returns its exit code.
DWORD WaitOnOtherThread(HANDLE handle, DWORD timeout = 0) {
  // The job lives on this stack frame while the new thread uses it; the infinite wait below must
  // finish before the function returns.
  WaitJob job{handle, timeout};
  HANDLE t = CreateThread(NULL, 0, &WaitOnce, &job, 0, NULL);
  EXPECT_NE(nullptr, t);
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(t, INFINITE));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  CloseHandle(t);
  return code;
}

// Ends as the owner on purpose, which is what makes the mutex abandoned. The exit code is the
// result of the wait.
DWORD WINAPI TakeAndKeep(LPVOID mutex) { return WaitForSingleObject(static_cast<HANDLE>(mutex), INFINITE); }

TEST(Mutex, NamedMutexIsRecursiveAndSharedByName) {
  platform::testing::Scope scope;
  HANDLE m = CreateMutexA(NULL, FALSE, "WIBEX_Mutex");
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
  HANDLE same = CreateMutexA(NULL, TRUE, "WIBEX_Mutex");  // exists: the owner flag is ignored
  ASSERT_NE(nullptr, same);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  // Shows that the TRUE above had no effect: had this thread become the owner, the other one would
  // time out.
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitOnOtherThread(m));

  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(m, INFINITE));
  // Ownership belongs to the thread and the object, not to the handle, so waiting through the
  // second handle raises the hold count from 1 to 2. The two releases below bring it to 1 and then
  // 0, and a third has nothing left to release.
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(same, INFINITE));  // re-entered
  // Contention has to be probed from another thread, since a wait by the owner would simply enter
  // again.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitOnOtherThread(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitOnOtherThread(same));  // still held once
  EXPECT_TRUE(ReleaseMutex(same));
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_OWNER), GetLastError());
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitOnOtherThread(m));
  CloseHandle(same);
  CloseHandle(m);
}

TEST(Mutex, InitialOwnerHoldsANewMutex) {
  HANDLE m = CreateMutexA(NULL, TRUE, NULL);
  // Creation with the owner flag counts as one hold, so a single release frees the mutex without
  // any earlier wait.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitOnOtherThread(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitOnOtherThread(m));
  CloseHandle(m);
}

TEST(Mutex, OwnerThreadEndingHoldingItAbandonsIt) {
  platform::testing::Scope scope;
  HANDLE m = CreateMutexA(NULL, FALSE, "WIBEX_Mutex");
  HANDLE t = CreateThread(NULL, 0, &TakeAndKeep, m, 0, NULL);
  // The thread has to be over before the mutex is examined, as it is the end of the owner that
  // abandons it.
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(t, INFINITE));
  CloseHandle(t);
  // The next wait gets the mutex, told that it was abandoned, and must release it.
  EXPECT_EQ(static_cast<DWORD>(WAIT_ABANDONED), WaitForSingleObject(m, 0));
  // The abandoned wait above already took one hold and this one adds a second, hence the two
  // releases that follow.
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(m, 0));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitOnOtherThread(m));  // reported once only

  // Threads the layer did not start abandon theirs too, when they end.
  std::thread([m] { EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(m, INFINITE)); }).join();
  // WaitOnce releases the mutex after an abandoned result too, so nothing holds it when the handle
  // is closed.
  EXPECT_EQ(static_cast<DWORD>(WAIT_ABANDONED), WaitOnOtherThread(m));
  CloseHandle(m);
}

TEST(Mutex, WaiterBlockedOnTheOwnerWakesWhenItIsAbandoned) {
  HANDLE m = CreateMutexA(NULL, FALSE, NULL);
  HANDLE go = CreateEventA(NULL, TRUE, FALSE, NULL);
  // This thread keeps the mutex until `go` is set, which lets the main thread first confirm the
  // ownership and then start the waiter.
  std::thread owner([&] {
    WaitForSingleObject(m, INFINITE);
    WaitForSingleObject(go, INFINITE);
  });  // ends holding m once `go` is set
  while (WaitOnOtherThread(m) != WAIT_TIMEOUT) std::this_thread::yield();  // owner holds it now
  WaitJob job{m, INFINITE};
  HANDLE waiter = CreateThread(NULL, 0, &WaitOnce, &job, 0, NULL);
  // The waiter may or may not be blocked by now. Either way it must get WAIT_ABANDONED, because
  // the owner ends without releasing.
  SetEvent(go);
  owner.join();
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(waiter, INFINITE));
  DWORD code = 0;
  GetExitCodeThread(waiter, &code);
  EXPECT_EQ(static_cast<DWORD>(WAIT_ABANDONED), code);
  CloseHandle(waiter);
  CloseHandle(go);
  CloseHandle(m);
}

// The exit list runs after the main thread's thread-locals are gone; a destructor there (the
// music player's shutdown) still takes and releases its mutex.
HANDLE g_exitMutex = NULL;
// Reports through the exit status: 0 when both the wait and the release worked, 3 otherwise. _Exit
// ends the process here, so the status given to std::exit does not replace it.
void UseMutexAtExit() {
  if (WaitForSingleObject(g_exitMutex, 0) != WAIT_OBJECT_0 || !ReleaseMutex(g_exitMutex)) std::_Exit(3);
  std::_Exit(0);
}

TEST(MutexDeathTest, MainThreadUsesMutexesInTheExitList) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child asks to exit with 7, so a status of 0 can only come from the handler having run and
  // succeeded.
  EXPECT_EXIT(
      {
        g_exitMutex = CreateMutexA(NULL, FALSE, NULL);
        WaitForSingleObject(g_exitMutex, 0);  // the thread's list of owned mutexes exists now
        ReleaseMutex(g_exitMutex);
        std::atexit(&UseMutexAtExit);
        std::exit(7);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Event, OpenEventAFindsTheNamedEvent) {
  platform::testing::Scope scope;
  // Opening never creates: before CreateEventA has run, the name is unknown and the call fails.
  EXPECT_EQ(nullptr, OpenEventA(EVENT_MODIFY_STATE, FALSE, "WIBEX_player_event"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  HANDLE e = CreateEventA(NULL, TRUE, TRUE, "WIBEX_player_event");  // manual reset, set
  ASSERT_NE(nullptr, e);
  HANDLE opened = OpenEventA(EVENT_MODIFY_STATE, FALSE, "WIBEX_player_event");
  ASSERT_NE(nullptr, opened);
  // Two distinct handles refer to one event, so the reset and set made through `opened` below are
  // seen by waits on `e`.
  EXPECT_NE(e, opened);
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(e, 0));
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(e, 0));  // manual: stays set
  EXPECT_TRUE(ResetEvent(opened));
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(e, 0));
  EXPECT_TRUE(SetEvent(opened));
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitOnOtherThread(e));
  // The name lives while any handle is open.
  EXPECT_TRUE(CloseHandle(e));
  HANDLE again = OpenEventA(EVENT_MODIFY_STATE, FALSE, "WIBEX_player_event");
  EXPECT_NE(nullptr, again);
  CloseHandle(again);
  CloseHandle(opened);
  // `again` and `opened` were the last handles; once both are closed the name is gone and the
  // lookup fails as at the start.
  EXPECT_EQ(nullptr, OpenEventA(EVENT_MODIFY_STATE, FALSE, "WIBEX_player_event"));
}

TEST(Event, AutoResetEventReleasesOneWait) {
  HANDLE e = CreateEventA(NULL, FALSE, FALSE, NULL);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(e, 0));
  SetEvent(e);
  // The successful wait on the other thread resets the event, so the next wait here finds it
  // unset. The ReleaseMutex that WaitOnce then tries fails and does not set it again.
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitOnOtherThread(e, INFINITE));
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(e, 0));
  CloseHandle(e);
}

TEST(NamedObjects, NameOfTheOtherKindIsRefused) {
  HANDLE m = CreateMutexA(NULL, FALSE, "shared-name");
  // Mutexes and events share one set of names. A name held by the other kind gives
  // ERROR_INVALID_HANDLE, unlike an unknown name, which gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(nullptr, CreateEventA(NULL, TRUE, FALSE, "shared-name"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_EQ(nullptr, OpenEventA(EVENT_MODIFY_STATE, FALSE, "shared-name"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, "shared-name");
  EXPECT_NE(nullptr, opened);
  CloseHandle(opened);
  CloseHandle(m);
}

TEST(WaitForSingleObject, TimeoutRunsOnTheManualClock) {
  platform::testing::Scope scope;
  platform::testing::UseManualClock(true);
  platform::testing::SetClockNanos(0);
  HANDLE e = CreateEventA(NULL, TRUE, FALSE, NULL);
  WaitJob job{e, 100};
  HANDLE t = CreateThread(NULL, 0, &WaitOnce, &job, 0, NULL);
  DWORD code = STILL_ACTIVE;
  // Time moves only through this loop, in steps of 10 ms, until the worker has ended. The worker
  // may start late, after several steps, so the check below compares its own two readings rather
  // than the total advance.
  while (GetExitCodeThread(t, &code) && code == STILL_ACTIVE) {
    platform::testing::AdvanceClockMs(10);
    std::this_thread::yield();
  }
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), code);
  EXPECT_GE(job.endMs - job.startMs, 100u);  // it ended only once the clock had moved that far
  CloseHandle(t);

  // With sleeps advancing the clock, an unsatisfied wait passes its time at once.
  platform::testing::SetSleepAdvancesClock(true);
  const DWORD before = timeGetTime();
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(e, 250));
  // Exact equality is possible here because the worker is gone and only this wait moves the clock.
  EXPECT_EQ(before + 250, timeGetTime());
  SetEvent(e);
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(e, 250));
  EXPECT_EQ(before + 250, timeGetTime());  // a satisfied wait takes no time
  CloseHandle(e);
}

TEST(WaitForSingleObject, RefusesWhatCannotBeWaitedFor) {
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(reinterpret_cast<HANDLE>(0x12345), 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(INVALID_HANDLE_VALUE, 0));
}

// Shared between the test and its thread: the test sets `release` to let the thread finish, and
// reads `seenId` only after that.
struct ThreadProbe {
  HANDLE release;
  DWORD seenId = 0;
};
DWORD WINAPI Probe(LPVOID p) {
  ThreadProbe* probe = static_cast<ThreadProbe*>(p);
  probe->seenId = GetCurrentThreadId();
  WaitForSingleObject(probe->release, INFINITE);
  // A value distinct from both 0 and STILL_ACTIVE, so the exit code read later cannot be mistaken
  // for a default or a running thread.
  return 42;
}

TEST(CreateThread, RunsAtOnceAndReportsItsExitCode) {
  ThreadProbe probe{CreateEventA(NULL, TRUE, FALSE, NULL)};
  DWORD id = 0;
  HANDLE t = CreateThread(NULL, 0, &Probe, &probe, 0, &id);
  ASSERT_NE(nullptr, t);
  EXPECT_NE(0u, id);
  EXPECT_NE(GetCurrentThreadId(), id);
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_ABOVE_NORMAL));
  EXPECT_EQ(THREAD_PRIORITY_ABOVE_NORMAL, GetThreadPriority(t));
  DWORD code = 0;
  // The thread is blocked on `release`, which is not set yet, so it is certain to be still active
  // here.
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(static_cast<DWORD>(STILL_ACTIVE), code);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(t, 0));
  SetEvent(probe.release);
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(t, INFINITE));
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(42u, code);
  EXPECT_EQ(id, probe.seenId);
  EXPECT_TRUE(CloseHandle(t));
  CloseHandle(probe.release);
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  BOOL other = TRUE;
  // The attempt comes from another thread because the owner's own would succeed and only deepen
  // the recursion.
  std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(other);
  LeaveCriticalSection(&cs);
  std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(other);  // still entered once
  LeaveCriticalSection(&cs);
  std::thread([&] {
    other = TryEnterCriticalSection(&cs);
    // A thread that got the section must leave it again before ending, so that nobody owns it when
    // it is deleted.
    if (other) LeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(other);
  DeleteCriticalSection(&cs);
}

DWORD WINAPI Nothing(LPVOID) { return 0; }

TEST(Sync, InjectedCreationFailures) {
  platform::testing::Scope scope;
  // Kept open throughout, so that the OpenEventA row has a name to find on its second call.
  HANDLE e = CreateEventA(NULL, TRUE, TRUE, "WIBEX_player_event");
  struct Row {
    const char* function;
    HANDLE (*call)();
  };
  const Row rows[] = {
      {"CreateThread", [] { return CreateThread(NULL, 0, &Nothing, NULL, 0, NULL); }},
      {"CreateMutexA", [] { return CreateMutexA(NULL, FALSE, "WIBEX_Mutex"); }},
      {"CreateEventA", [] { return CreateEventA(NULL, TRUE, TRUE, "other_event"); }},
      {"OpenEventA", [] { return OpenEventA(EVENT_MODIFY_STATE, FALSE, "WIBEX_player_event"); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.function);
    platform::testing::FailNext(r.function, 1, 1234);
    // The first call takes the injected failure with its error 1234; the second must succeed,
    // which shows that the count of 1 was used up.
    EXPECT_EQ(nullptr, r.call());
    EXPECT_EQ(1234u, GetLastError());
    HANDLE h = r.call();
    EXPECT_NE(nullptr, h);
    // Closing a handle does not wait for the thread, so its end is awaited first.
    if (std::string(r.function) == "CreateThread") WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
  }
  platform::testing::FailNext("WaitForSingleObject", 1, 0);
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(e, 0));
  // The event is manual-reset and was created set, so the wait succeeds as soon as the injected
  // failure is spent.
  EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(e, 0));
  CloseHandle(e);
}

}  // namespace
