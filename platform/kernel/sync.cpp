// Critical sections, events, semaphores, mutexes, threads and the waits on them.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <csetjmp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <span>
#include <thread>
#include <unordered_set>
#include <vector>

#include "kernel/objects.h"
#include "kernel/state.h"

namespace platform {
namespace {

struct EventObject : KernelObject {
  EventObject() : KernelObject(ObjectKind::Event) {}
  bool manualReset = false;
  bool signalled = false;
};

struct SemaphoreObject : KernelObject {
  SemaphoreObject() : KernelObject(ObjectKind::Semaphore) {}
  LONG count = 0;
  LONG maximum = 0;
};

struct MutexObject : KernelObject {
  MutexObject() : KernelObject(ObjectKind::Mutex) {}
  DWORD owner = 0;
  int recursion = 0;
  bool abandoned = false;  // Its owner ended holding it; the next wait to take it is told so.
};

struct ThreadObject : KernelObject {
  ThreadObject() : KernelObject(ObjectKind::Thread) {}
  DWORD id = 0;
  bool started = false;  // False while created suspended.
  bool finished = false;
  DWORD exitCode = STILL_ACTIVE;
  int priority = THREAD_PRIORITY_NORMAL;
};

std::unordered_set<KernelObject*>& LiveObjects() {
  static auto* objects = new std::unordered_set<KernelObject*>;
  return *objects;
}

std::atomic<DWORD> g_nextThreadId{1000};
thread_local DWORD t_threadId = 0;
thread_local DWORD t_lastError = 0;
thread_local ThreadObject* t_threadObject = nullptr;
// Where ExitThread leaves a thread that CreateThread made, and the code it leaves with.
thread_local std::jmp_buf* t_threadEntry = nullptr;
thread_local DWORD t_exitThreadCode = 0;

// The threads made by CreateThread that run now (resumed and not finished), and the exit code of
// the last one to finish; guarded by WaitMutex. The process ends when the main thread has left
// through ExitThread and none runs.
int g_runningThreads = 0;
DWORD g_lastThreadExitCode = 0;

// The ids of the threads that live now: each thread that has been given an id, until it ends. The
// mutex is taken last of all, with nothing else taken while it is held.
struct LiveThreadIds {
  std::mutex mutex;
  std::unordered_set<DWORD> ids;
};

LiveThreadIds& LiveThreads() {
  static auto* threads = new LiveThreadIds;  // Never destroyed: threads end after the exit began.
  return *threads;
}

// Drops one reference; the caller holds WaitMutex.
void ReleaseReference(KernelObject* object) {
  if (--object->references == 0) {
    LiveObjects().erase(object);
    delete object;
  }
}

bool IsSignalled(KernelObject* object, DWORD thread) {
  switch (object->kind) {
    case ObjectKind::Event:
      return static_cast<EventObject*>(object)->signalled;
    case ObjectKind::Semaphore:
      return static_cast<SemaphoreObject*>(object)->count > 0;
    case ObjectKind::Mutex: {
      auto* mutex = static_cast<MutexObject*>(object);
      return mutex->recursion == 0 || mutex->owner == thread;
    }
    case ObjectKind::Thread:
      return static_cast<ThreadObject*>(object)->finished;
    case ObjectKind::Process:
      return false;
    default:
      return true;
  }
}

// Takes the signal of an object that satisfied a wait: true when it was a mutex that its owner
// abandoned.
bool Consume(KernelObject* object, DWORD thread) {
  switch (object->kind) {
    case ObjectKind::Event: {
      auto* event = static_cast<EventObject*>(object);
      if (!event->manualReset) event->signalled = false;
      break;
    }
    case ObjectKind::Semaphore:
      --static_cast<SemaphoreObject*>(object)->count;
      break;
    case ObjectKind::Mutex: {
      auto* mutex = static_cast<MutexObject*>(object);
      mutex->owner = thread;
      ++mutex->recursion;
      const bool abandoned = mutex->abandoned;
      mutex->abandoned = false;
      return abandoned;
    }
    default:
      break;
  }
  return false;
}

// Frees the mutexes that an ending thread still owns, for the next wait to take as abandoned, and
// forgets the thread's id; the caller holds WaitMutex. A thread's end comes here twice (once from
// its own end, once as its thread-local record goes), the second time to no effect.
void EndThreadId(DWORD id) {
  {
    std::lock_guard<std::mutex> lock(LiveThreads().mutex);
    if (LiveThreads().ids.erase(id) == 0) return;
  }
  for (KernelObject* object : LiveObjects()) {
    if (object->kind != ObjectKind::Mutex) continue;
    auto* mutex = static_cast<MutexObject*>(object);
    if (mutex->recursion == 0 || mutex->owner != id) continue;
    mutex->owner = 0;
    mutex->recursion = 0;
    mutex->abandoned = true;
    NotifyWaiters(object);
  }
}

// Gives the calling thread its id, which lives until the thread ends.
void AdoptThreadId(DWORD id) {
  struct Ending {
    DWORD id = 0;
    ~Ending() {
      if (id == 0) return;
      std::lock_guard<std::mutex> lock(WaitMutex());
      EndThreadId(id);
    }
  };
  thread_local Ending ending;
  t_threadId = id;
  ending.id = id;
  std::lock_guard<std::mutex> lock(LiveThreads().mutex);
  LiveThreads().ids.insert(id);
}

struct ThreadStart {
  ThreadObject* object;
  LPTHREAD_START_ROUTINE start;
  LPVOID parameter;
};

// Ends a CreateThread thread in the stand-in's records: what it owned is abandoned before the
// thread object is signalled, as on the platform, so a thread that waited for it finds its
// mutexes free.
void FinishThread(ThreadObject* object, DWORD code) {
  std::lock_guard<std::mutex> lock(WaitMutex());
  EndThreadId(object->id);
  object->finished = true;
  object->exitCode = code;
  g_lastThreadExitCode = code;
  if (--g_runningThreads == 0) WaitCondition().notify_all();
  NotifyWaiters(object);
  ReleaseReference(object);
}

// The condition the calling thread waits on. SetEvent notifies the waiters' conditions after
// letting go of WaitMutex, so that a woken thread does not find the mutex still held and sleep a
// second time; a condition may so be notified just after its thread stopped waiting, or ended.
// Conditions are therefore never destroyed: an ending thread leaves its own to the next thread
// that waits, which sees at most a spurious wake-up (every wait checks its objects again).
// Called without WaitMutex held.
std::condition_variable& ThreadCondition() {
  static auto* spares = new std::vector<std::condition_variable*>;  // Guarded by WaitMutex.
  struct Owner {
    std::condition_variable* condition = nullptr;
    ~Owner() {
      if (!condition) return;
      std::lock_guard<std::mutex> lock(WaitMutex());
      spares->push_back(condition);
    }
  };
  thread_local Owner owner;
  if (!owner.condition) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    if (spares->empty()) {
      owner.condition = new std::condition_variable;
    } else {
      owner.condition = spares->back();
      spares->pop_back();
    }
  }
  return *owner.condition;
}

void RunThread(ThreadStart start) {
  ThreadObject* object = start.object;
  AdoptThreadId(object->id);
  t_threadObject = object;
  {
    std::unique_lock<std::mutex> lock(WaitMutex());
    WaitCondition().wait(lock, [object] { return object->started; });
  }
  // ExitThread comes back here without unwinding (ExitThread says why).
  std::jmp_buf entry;
  DWORD code = 0;
  if (setjmp(entry) == 0) {
    t_threadEntry = &entry;
    code = start.start(start.parameter);
  } else {
    code = t_exitThreadCode;
  }
  t_threadEntry = nullptr;
  FinishThread(object, code);
}

}  // namespace

// Never destroyed: threads still waiting when the process exits (a file worker, say) must not
// find them gone, and destroying a condition with waiters blocks the exit.
void NotifyWaiters(KernelObject* object) {
  for (std::condition_variable* waiter : object->waiters) waiter->notify_one();
}

std::mutex& WaitMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::condition_variable& WaitCondition() {
  static std::condition_variable* condition = new std::condition_variable;
  return *condition;
}

HANDLE RegisterObject(KernelObject* object) {
  std::lock_guard<std::mutex> lock(WaitMutex());
  LiveObjects().insert(object);
  return static_cast<HANDLE>(object);
}

KernelObject* LookUpAnyObject(HANDLE handle) {
  std::lock_guard<std::mutex> lock(WaitMutex());
  auto* object = static_cast<KernelObject*>(handle);
  return LiveObjects().count(object) ? object : nullptr;
}

bool IsLiveThreadId(DWORD id) {
  std::lock_guard<std::mutex> lock(LiveThreads().mutex);
  return LiveThreads().ids.count(id) != 0;
}

KernelObject* LookUpObject(HANDLE handle, ObjectKind kind) {
  KernelObject* object = LookUpAnyObject(handle);
  return object && object->kind == kind ? object : nullptr;
}

}  // namespace platform

using namespace platform;

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

// ---- Critical sections ----

void InitializeCriticalSection(LPCRITICAL_SECTION section) { section->lock = new std::recursive_mutex; }

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  delete static_cast<std::recursive_mutex*>(section->lock);
  section->lock = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) { static_cast<std::recursive_mutex*>(section->lock)->lock(); }

void LeaveCriticalSection(LPCRITICAL_SECTION section) { static_cast<std::recursive_mutex*>(section->lock)->unlock(); }

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  return static_cast<std::recursive_mutex*>(section->lock)->try_lock() ? TRUE : FALSE;
}

// ---- Events, semaphores, mutexes ----

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR) {
  if (TakeFault(State().failSyncObjects)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* event = new EventObject;
  event->manualReset = manualReset != 0;
  event->signalled = initialState != 0;
  return RegisterObject(event);
}

static BOOL ChangeEvent(HANDLE handle, bool signalled, bool pulse) {
  std::vector<std::condition_variable*> woken;
  {
    std::lock_guard<std::mutex> lock(WaitMutex());
    auto* object = static_cast<KernelObject*>(handle);
    if (!LiveObjects().count(object) || object->kind != ObjectKind::Event) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    static_cast<EventObject*>(object)->signalled = signalled;
    if (signalled) woken = object->waiters;
  }
  // Outside the mutex, which each woken thread takes at once (ThreadCondition says why that is safe).
  for (std::condition_variable* waiter : woken) waiter->notify_one();
  (void)pulse;
  return TRUE;
}

BOOL SetEvent(HANDLE event) { return ChangeEvent(event, true, false); }
BOOL ResetEvent(HANDLE event) { return ChangeEvent(event, false, false); }

BOOL PulseEvent(HANDLE event) {
  // Waiters present now are woken; the event ends non-signalled. A waiter that has not yet
  // re-checked may miss the pulse, which the platform also permits.
  if (!SetEvent(event)) return FALSE;
  std::this_thread::yield();
  return ResetEvent(event);
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (TakeFault(State().failSyncObjects)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* semaphore = new SemaphoreObject;
  semaphore->count = initialCount;
  semaphore->maximum = maximumCount;
  return RegisterObject(semaphore);
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LONG* previousCount) {
  std::lock_guard<std::mutex> lock(WaitMutex());
  auto* object = static_cast<KernelObject*>(handle);
  if (!LiveObjects().count(object) || object->kind != ObjectKind::Semaphore) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto* semaphore = static_cast<SemaphoreObject*>(object);
  if (releaseCount <= 0 || releaseCount > semaphore->maximum - semaphore->count) {
    SetLastError(ERROR_INVALID_PARAMETER);  // Too many posts: the platform refuses them too.
    return FALSE;
  }
  if (previousCount) *previousCount = semaphore->count;
  semaphore->count += releaseCount;
  NotifyWaiters(object);
  return TRUE;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR) {
  auto* mutex = new MutexObject;
  if (initialOwner) {
    mutex->owner = GetCurrentThreadId();
    mutex->recursion = 1;
  }
  return RegisterObject(mutex);
}

BOOL ReleaseMutex(HANDLE handle) {
  const DWORD thread = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(WaitMutex());
  auto* object = static_cast<KernelObject*>(handle);
  if (!LiveObjects().count(object) || object->kind != ObjectKind::Mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto* mutex = static_cast<MutexObject*>(object);
  if (mutex->recursion == 0 || mutex->owner != thread) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (--mutex->recursion == 0) {
    mutex->owner = 0;
    NotifyWaiters(object);
  }
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  const DWORD thread = GetCurrentThreadId();
  std::condition_variable& condition = ThreadCondition();
  std::unique_lock<std::mutex> lock(WaitMutex());
  // On the stack: a wait allocates nothing, so a thread parked in one holds no block of its own.
  KernelObject* objectSlots[MAXIMUM_WAIT_OBJECTS];
  const std::span<KernelObject*> objects(objectSlots, count);
  for (DWORD i = 0; i < count; ++i) {
    auto* object = static_cast<KernelObject*>(handles[i]);
    if (!LiveObjects().count(object)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects[i] = object;
  }
  // One object twice would have a wait-all take it twice (a semaphore's count below zero); the
  // platform refuses the pair.
  if (waitAll) {
    for (DWORD i = 0; i < count; ++i) {
      for (DWORD j = i + 1; j < count; ++j) {
        if (objects[i] == objects[j]) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
      }
    }
  }
  // Hold a reference for the wait, so a handle closed meanwhile does not vanish under us.
  for (auto* object : objects) ++object->references;

  auto ready = [&]() -> DWORD {
    if (waitAll) {
      for (auto* object : objects)
        if (!IsSignalled(object, thread)) return WAIT_TIMEOUT;
      DWORD result = WAIT_OBJECT_0;
      for (DWORD i = 0; i < count; ++i)
        if (Consume(objects[i], thread) && result == WAIT_OBJECT_0) result = WAIT_ABANDONED + i;
      return result;
    }
    for (DWORD i = 0; i < count; ++i) {
      if (IsSignalled(objects[i], thread)) return (Consume(objects[i], thread) ? WAIT_ABANDONED : WAIT_OBJECT_0) + i;
    }
    return WAIT_TIMEOUT;
  };

  DWORD result = ready();
  if (result == WAIT_TIMEOUT && milliseconds != 0) {
    for (auto* object : objects) object->waiters.push_back(&condition);
    if (milliseconds == INFINITE) {
      while ((result = ready()) == WAIT_TIMEOUT) condition.wait(lock);
    } else {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
      while ((result = ready()) == WAIT_TIMEOUT) {
        if (condition.wait_until(lock, deadline) == std::cv_status::timeout) {
          result = ready();
          break;
        }
      }
    }
    for (auto* object : objects) {
      auto& waiters = object->waiters;
      for (size_t i = 0; i < waiters.size(); ++i) {
        if (waiters[i] == &condition) {
          waiters.erase(waiters.begin() + static_cast<long>(i));
          break;
        }
      }
    }
  }
  for (auto* object : objects) ReleaseReference(object);
  return result;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

BOOL CloseHandle(HANDLE handle) {
  std::lock_guard<std::mutex> lock(WaitMutex());
  auto* object = static_cast<KernelObject*>(handle);
  if (!handle || handle == INVALID_HANDLE_VALUE || !LiveObjects().count(object) ||
      object->kind == ObjectKind::Process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ReleaseReference(object);
  return TRUE;
}

BOOL DuplicateHandle(HANDLE, HANDLE source, HANDLE, HANDLE* target, DWORD, BOOL, DWORD) {
  std::lock_guard<std::mutex> lock(WaitMutex());
  auto* object = static_cast<KernelObject*>(source);
  if (!target || !LiveObjects().count(object)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ++object->references;
  *target = source;
  return TRUE;
}

// ---- Threads ----

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (TakeFault(State().failThreads)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* object = new ThreadObject;
  object->id = g_nextThreadId.fetch_add(1);
  object->started = (flags & CREATE_SUSPENDED) == 0;
  object->references = 2;  // The caller's handle and the running thread.
  HANDLE handle = RegisterObject(object);
  if (object->started) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    ++g_runningThreads;
  }
  try {
    std::thread(RunThread, ThreadStart{object, start, parameter}).detach();
  } catch (...) {
    std::lock_guard<std::mutex> lock(WaitMutex());
    if (object->started) --g_runningThreads;
    LiveObjects().erase(object);
    delete object;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId) *threadId = object->id;
  return handle;
}

DWORD ResumeThread(HANDLE handle) {
  std::lock_guard<std::mutex> lock(WaitMutex());
  auto* object = static_cast<KernelObject*>(handle);
  if (!LiveObjects().count(object) || object->kind != ObjectKind::Thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0xFFFFFFFFu;
  }
  auto* thread = static_cast<ThreadObject*>(object);
  DWORD previous = thread->started ? 0 : 1;
  if (!thread->started) ++g_runningThreads;
  thread->started = true;
  WaitCondition().notify_all();
  return previous;
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
  // Linux gives ordinary processes no say over real-time priorities; the value is kept so that
  // GetThreadPriority answers what was set.
  std::lock_guard<std::mutex> lock(WaitMutex());
  auto* object = static_cast<KernelObject*>(handle);
  if (handle == GetCurrentThread()) {
    if (t_threadObject) t_threadObject->priority = priority;
    return TRUE;
  }
  if (!LiveObjects().count(object) || object->kind != ObjectKind::Thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  static_cast<ThreadObject*>(object)->priority = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE handle) {
  std::lock_guard<std::mutex> lock(WaitMutex());
  if (handle == GetCurrentThread()) return t_threadObject ? t_threadObject->priority : THREAD_PRIORITY_NORMAL;
  auto* object = static_cast<KernelObject*>(handle);
  if (!LiveObjects().count(object) || object->kind != ObjectKind::Thread) return 0x7FFFFFFF;
  return static_cast<ThreadObject*>(object)->priority;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  std::lock_guard<std::mutex> lock(WaitMutex());
  auto* object = static_cast<KernelObject*>(handle);
  if (!exitCode || !LiveObjects().count(object) || object->kind != ObjectKind::Thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exitCode = static_cast<ThreadObject*>(object)->exitCode;
  return TRUE;
}

// The platform ends the thread where it stands: no destructor of the frames it leaves runs. So
// here: a CreateThread thread jumps back to its entry, which records the code and signals the
// thread object; an unwinding would end in std::terminate at the first noexcept frame on the way.
// The main thread gives up what it owns and waits, its frames left as they are, until no
// CreateThread thread runs; the process then ends with the exit code of the last thread to end.
// Any other thread (one the stand-in did not start) ends through pthread_exit.
void ExitThread(DWORD exitCode) {
  if (t_threadEntry) {
    t_exitThreadCode = exitCode;
    std::longjmp(*t_threadEntry, 1);
  }
  const DWORD id = GetCurrentThreadId();
  if (gettid() == getpid()) {
    UINT processCode = 0;
    {
      std::unique_lock<std::mutex> lock(WaitMutex());
      EndThreadId(id);
      g_lastThreadExitCode = exitCode;
      WaitCondition().wait(lock, [] { return g_runningThreads == 0; });
      processCode = g_lastThreadExitCode;
    }
    ExitProcess(processCode);
  }
  {
    std::lock_guard<std::mutex> lock(WaitMutex());
    EndThreadId(id);
  }
  pthread_exit(nullptr);
}

HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)); }
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

DWORD GetCurrentThreadId() {
  if (t_threadId == 0) AdoptThreadId(g_nextThreadId.fetch_add(1));
  return t_threadId;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

void Sleep(DWORD milliseconds) {
  if (milliseconds != 0 && State().fakeClock.load() && State().sleepMovesFakeClock.load()) {
    State().fakeMicroseconds += static_cast<uint64_t>(milliseconds) * 1000u;
    sched_yield();
    return;
  }
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  // A yield here would cost a loaded machine more than the sleep saves.
  if (SleepOnFakeClock(milliseconds)) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void ExitProcess(UINT exitCode) { std::exit(static_cast<int>(exitCode)); }

// ---- Interlocked operations ----

LONG InterlockedIncrement(LONG volatile* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) {
  return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

namespace platform::testing {

void FailEventAndSemaphoreCreation(int count) { State().failSyncObjects = count; }

}  // namespace platform::testing
