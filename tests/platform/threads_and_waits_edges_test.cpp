// The stand-in's threads, waits and message queues at their edges: mutexes whose owner ended,
// waits that name one object twice, posts to threads that do not exist, message waits without
// objects, window filters and timer ids that name nothing, and the ways a thread or the process
// ends (each of those in a process of its own, started again from this program).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel.h"
#include "platform/testing.h"
#include "platform/user.h"
#include "platform/winmm.h"
#include "x_processes.h"

namespace {

// Every wait of these tests is bounded by this, so a fault fails the test instead of hanging it.
constexpr DWORD kPatience = 10000;

struct MutexTaker {
  HANDLE mutex;
  int times;
  bool exitThread;
};

// Takes the mutex `times` times and ends without releasing it, returning or through ExitThread.
DWORD TakeMutexAndEnd(LPVOID parameter) {
  const auto* taker = static_cast<const MutexTaker*>(parameter);
  for (int i = 0; i < taker->times; ++i)
    if (WaitForSingleObject(taker->mutex, 0) != WAIT_OBJECT_0) return 1;
  if (taker->exitThread) ExitThread(7);
  return 0;
}

// Leaves `mutex` owned by a thread that has ended: one of CreateThread's, or one the stand-in did
// not start.
void AbandonFromCreatedThread(HANDLE mutex, int times, bool exitThread) {
  MutexTaker taker{mutex, times, exitThread};
  HANDLE thread = CreateThread(nullptr, 0, TakeMutexAndEnd, &taker, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, kPatience), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, exitThread ? 7u : 0u);
  CloseHandle(thread);
}

void AbandonFromOtherThread(HANDLE mutex, bool exitThread = false) {
  std::thread([mutex, exitThread] {
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    if (exitThread) ExitThread(7);
  }).join();
}

TEST(AbandonedMutexes, TheNextWaitIsToldAndTakesTheOwnership) {
  struct Case {
    const char* owner;
    int times;
    bool exitThread;
    bool created;
  };
  const Case cases[] = {
      {"a CreateThread thread that returns", 1, false, true},
      {"a CreateThread thread that took it twice and left through ExitThread", 2, true, true},
      {"a thread the stand-in did not start", 1, false, false},
      {"a thread the stand-in did not start that left through ExitThread", 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner);
    HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
    if (c.created)
      AbandonFromCreatedThread(mutex, c.times, c.exitThread);
    else
      AbandonFromOtherThread(mutex, c.exitThread);
    EXPECT_EQ(WaitForSingleObject(mutex, kPatience), WAIT_ABANDONED);
    // Ownership came with the answer, once over: the caller releases it, and the next wait is an
    // ordinary one.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
  }
}

TEST(AbandonedMutexes, MultipleObjectWaitsNameTheAbandonedOne) {
  HANDLE unsignalled = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE signalled = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);

  AbandonFromOtherThread(mutex);
  const HANDLE any[] = {unsignalled, mutex};
  EXPECT_EQ(WaitForMultipleObjects(2, any, FALSE, kPatience), WAIT_ABANDONED + 1);
  EXPECT_TRUE(ReleaseMutex(mutex));

  AbandonFromOtherThread(mutex);
  const HANDLE all[] = {signalled, mutex};
  EXPECT_EQ(WaitForMultipleObjects(2, all, TRUE, kPatience), WAIT_ABANDONED + 1);
  EXPECT_TRUE(ReleaseMutex(mutex));
  for (HANDLE handle : {unsignalled, signalled, mutex}) CloseHandle(handle);
}

struct InfiniteWaiter {
  HANDLE mutex;
  DWORD result = 0;
};

DWORD WaitWithoutEnd(LPVOID parameter) {
  auto* waiter = static_cast<InfiniteWaiter*>(parameter);
  waiter->result = WaitForSingleObject(waiter->mutex, INFINITE);
  if (waiter->result == WAIT_ABANDONED) ReleaseMutex(waiter->mutex);
  return 0;
}

// A thread waiting without a time limit when the owner ends is woken by the end itself.
TEST(AbandonedMutexes, AnEndlessWaitWakesWhenTheOwnerEnds) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE letGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread owner([&] {
    WaitForSingleObject(mutex, 0);
    SetEvent(taken);
    WaitForSingleObject(letGo, kPatience);
  });
  ASSERT_EQ(WaitForSingleObject(taken, kPatience), WAIT_OBJECT_0);
  InfiniteWaiter waiter{mutex};
  HANDLE waiting = CreateThread(nullptr, 0, WaitWithoutEnd, &waiter, 0, nullptr);
  ASSERT_NE(waiting, nullptr);
  EXPECT_EQ(WaitForSingleObject(waiting, 50), WAIT_TIMEOUT) << "the owner still lives";
  SetEvent(letGo);
  owner.join();
  ASSERT_EQ(WaitForSingleObject(waiting, kPatience), WAIT_OBJECT_0);
  EXPECT_EQ(waiter.result, WAIT_ABANDONED);
  for (HANDLE handle : {waiting, mutex, taken, letGo}) CloseHandle(handle);
}

TEST(Waits, AWaitForAllRefusesOneObjectTwice) {
  HANDLE semaphore = CreateSemaphoreA(nullptr, 2, 3, nullptr);
  HANDLE duplicate = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), semaphore, GetCurrentProcess(), &duplicate, 0, FALSE, 0));
  const HANDLE twice[] = {semaphore, semaphore};
  const HANDLE throughDuplicate[] = {semaphore, duplicate};
  for (const HANDLE* handles : {twice, throughDuplicate}) {
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(previous, 2) << "the refused waits took nothing";
  // A wait for any of them may name one object twice: the first that is signalled answers.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
  CloseHandle(duplicate);
  CloseHandle(semaphore);
}

DWORD ReturnAtOnce(LPVOID) { return 0; }

TEST(ThreadMessages, APostToAThreadThatDoesNotLiveIsRefused) {
  DWORD ended = 0;
  HANDLE thread = CreateThread(nullptr, 0, ReturnAtOnce, nullptr, 0, &ended);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, kPatience), WAIT_OBJECT_0);
  CloseHandle(thread);
  for (DWORD id : {DWORD(0), DWORD(0xFFFFFFFFu), ended}) {
    SCOPED_TRACE(id);
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageA(id, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  }
  EXPECT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0));
  MSG msg;
  EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
}

// With no objects a message wait is a wait for messages: it waits its time out, unless a message
// of a kind in its mask is posted to the thread.
TEST(MessageWaits, WithoutObjectsTheMessagesOrTheTimeEndTheWait) {
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));

  DWORD worker = 0;
  DWORD result = WAIT_FAILED;
  DWORD unmasked = WAIT_FAILED;
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread waiting([&] {
    worker = GetCurrentThreadId();
    SetEvent(ready);
    result = MsgWaitForMultipleObjects(0, nullptr, FALSE, kPatience, QS_POSTMESSAGE);
    // A message outside the mask does not end the wait.
    unmasked = MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_KEY);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  });
  ASSERT_EQ(WaitForSingleObject(ready, kPatience), WAIT_OBJECT_0);
  EXPECT_TRUE(PostThreadMessageA(worker, WM_USER, 0, 0));
  waiting.join();
  EXPECT_EQ(result, static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(unmasked, static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(ready);
}

class WindowFilters : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::testing::UseDummyVideoDriver();
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "Edges Test";
    ASSERT_TRUE(RegisterClassExA(&windowClass));
  }
  static void TearDownTestSuite() { UnregisterClassA("Edges Test", nullptr); }

  static HWND Make() {
    return CreateWindowExA(0, "Edges Test", "", WS_POPUP, 0, 0, 40, 30, nullptr, nullptr, nullptr, nullptr);
  }
};

struct FilteredGet {
  HWND filter;
  BOOL result = 0;
  DWORD error = 0;
};

DWORD GetFiltered(LPVOID parameter) {
  auto* get = static_cast<FilteredGet*>(parameter);
  MSG msg;
  SetLastError(0);
  get->result = GetMessageA(&msg, get->filter, 0, 0);
  get->error = GetLastError();
  return 0;
}

// The get runs on a thread of its own, so a get that never returns fails the test instead of
// hanging it.
TEST_F(WindowFilters, AGetForAWindowThatIsNoneAnswersMinusOne) {
  HWND destroyed = Make();
  ASSERT_TRUE(destroyed);
  ASSERT_TRUE(DestroyWindow(destroyed));
  for (HWND filter : {destroyed, reinterpret_cast<HWND>(static_cast<intptr_t>(0x1234))}) {
    FilteredGet get{filter};
    HANDLE thread = CreateThread(nullptr, 0, GetFiltered, &get, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, kPatience), WAIT_OBJECT_0) << "GetMessageA did not return";
    CloseHandle(thread);
    EXPECT_EQ(get.result, -1);
    EXPECT_EQ(get.error, static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  }
}

TEST_F(WindowFilters, ATimerOfIdZeroIsMadeAndSaysSo) {
  platform::testing::UseFakeClock(true);
  platform::testing::SetFakeClockMilliseconds(1000);
  HWND window = Make();
  ASSERT_TRUE(window);
  EXPECT_NE(SetTimer(window, 0, 10, nullptr), 0u);
  platform::testing::AdvanceFakeClock(10000);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, window, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 0u) << "WM_TIMER carries the id asked for";
  EXPECT_TRUE(KillTimer(window, 0));
  EXPECT_FALSE(KillTimer(window, 0));
  platform::testing::UseFakeClock(false);
  DestroyWindow(window);
}

// ---- Ends of threads and of the process, each in a process of its own ----

// A scenario runs when this program is started with its name in kScenarioVariable; it must end
// the process with its code, from wherever it ends it.
constexpr const char* kScenarioVariable = "ZYVEL_THREAD_END_SCENARIO";

CRITICAL_SECTION* g_heldByMain = nullptr;  // Never deleted: the process ends holding it.

void WaitForHeldLock(UINT, UINT, DWORD_PTR started, DWORD_PTR, DWORD_PTR) {
  SetEvent(reinterpret_cast<HANDLE>(started));
  EnterCriticalSection(g_heldByMain);
}

void ExitFromCallback(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) { std::exit(5); }

void EndHere() noexcept { ExitThread(21); }

DWORD EndThroughNoexceptFrame(LPVOID) {
  EndHere();
  return 1;
}

DWORD OutliveMain(LPVOID mutex) {
  // The main thread owns the mutex until it leaves through ExitThread.
  return WaitForSingleObject(static_cast<HANDLE>(mutex), kPatience) == WAIT_ABANDONED ? 11 : 12;
}

void RunScenario(const std::string& name) {
  if (name == "ExitProcessWhileATimerCallbackWaitsForTheExitingThread") {
    g_heldByMain = new CRITICAL_SECTION;
    InitializeCriticalSection(g_heldByMain);
    EnterCriticalSection(g_heldByMain);
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    timeSetEvent(1, 1, WaitForHeldLock, reinterpret_cast<DWORD_PTR>(started), TIME_ONESHOT);
    if (WaitForSingleObject(started, kPatience) != WAIT_OBJECT_0) ExitProcess(98);
    ExitProcess(7);
  }
  if (name == "ExitInsideATimerCallback") {
    timeSetEvent(1, 1, ExitFromCallback, 0, TIME_ONESHOT);
    Sleep(kPatience);
    ExitProcess(98);
  }
  if (name == "ExitThreadOnTheMainThreadAlone") ExitThread(9);
  if (name == "ExitThreadOnTheMainThreadLeavesTheProcessToTheLastThread") {
    HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr);
    CreateThread(nullptr, 0, OutliveMain, mutex, 0, nullptr);
    ExitThread(3);
  }
  if (name == "ExitThreadThroughANoexceptFrame") {
    HANDLE thread = CreateThread(nullptr, 0, EndThroughNoexceptFrame, nullptr, 0, nullptr);
    DWORD code = 98;
    if (WaitForSingleObject(thread, kPatience) != WAIT_OBJECT_0 || !GetExitCodeThread(thread, &code)) code = 98;
    ExitProcess(code);
  }
  ExitProcess(97);  // A name no scenario has.
}

TEST(ThreadAndProcessEnds, ScenarioNamedByTheParent) {
  const char* name = std::getenv(kScenarioVariable);
  if (!name) GTEST_SKIP() << "runs only when started by the tests below";
  RunScenario(name);
}

// Starts this program on one scenario and answers its exit status (128 + signal when killed, -1
// when it ran past the patience and was killed); `log` receives its output.
int RunScenarioProcess(const std::string& name, std::string* log) {
  char exe[4096];
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (length <= 0) return -2;
  exe[length] = 0;
  char logName[] = "/tmp/zyvel-thread-end-XXXXXX";
  const int logFile = mkstemp(logName);
  if (logFile < 0) return -2;
  close(logFile);
  x_processes::ChildProcess::Options options;
  options.output = logName;
  for (char** entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, "GTEST_", 6) != 0) options.environment.emplace_back(*entry);
  options.environment.push_back(std::string(kScenarioVariable) + "=" + name);
  x_processes::ChildProcess child;  // Killed and collected on every way out.
  int status = -2;
  if (child.Start({exe, "--gtest_filter=ThreadAndProcessEnds.ScenarioNamedByTheParent"}, options))
    status = child.WaitForExit(4 * static_cast<int>(kPatience));
  child.Kill();
  std::ifstream in(logName);
  log->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  unlink(logName);
  return status;
}

TEST(ThreadAndProcessEnds, EachEndsWhatItEndsWithItsCode) {
  struct Case {
    const char* scenario;
    int code;
  };
  const Case cases[] = {
      // No static destructor waits for the timer thread, which waits for the exiting thread.
      {"ExitProcessWhileATimerCallbackWaitsForTheExitingThread", 7},
      // The exit runs on the timer thread, which must not try to join itself.
      {"ExitInsideATimerCallback", 5},
      // The main thread alone: the process ends with the thread, with its code.
      {"ExitThreadOnTheMainThreadAlone", 9},
      // The other thread finds the main thread's mutex abandoned, and its end ends the process.
      {"ExitThreadOnTheMainThreadLeavesTheProcessToTheLastThread", 11},
      // ExitThread does not unwind through the noexcept frame, which would terminate.
      {"ExitThreadThroughANoexceptFrame", 21},
  };
  for (const Case& c : cases) {
    std::string log;
    EXPECT_EQ(RunScenarioProcess(c.scenario, &log), c.code) << c.scenario << "\n" << log;
  }
}

}  // namespace
