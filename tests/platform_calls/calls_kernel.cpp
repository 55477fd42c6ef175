// Table entries of platform/kernel.h: errors, locks, waitable objects, threads, time, system
// information, text conversion, heaps, modules, files and directories, memory.
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/winmm.h"
#include "platform_call_checks.h"
#include "platform_call_table.h"

namespace platform_calls {

namespace {

// Wraps a body in a PlatformCall that is named by the stringized call name and tagged with the
// header "kernel.h". The body becomes a lambda over the drawn-input source s and the shared world
// w. The body is taken as variadic arguments so that commas inside it, as in initializer lists and
// multi-argument calls, reach the lambda intact. [[maybe_unused]] covers the many bodies that use
// neither s nor w.
#define ENTRY(name, ...)                                                                                           \
  PlatformCall {                                                                                                   \
#name, "kernel.h", []([[maybe_unused]] PlatformSource & s, [[maybe_unused]] PlatformWorld & w) { __VA_ARGS__ } \
  }
// Same as ENTRY, but passes three more PlatformCall arguments: nullptr, false and true. Only the
// ExitThread and ExitProcess entries use it. Both of those bodies register the exit code they
// expect with ExpectExitCode and then end the process.
#define OWN_PROCESS(name, ...)                                                                                       \
  PlatformCall {                                                                                                     \
#name, "kernel.h",                                                                                               \
        []([[maybe_unused]] PlatformSource & s, [[maybe_unused]] PlatformWorld & w) { __VA_ARGS__ }, nullptr, false, \
                                                                                                  true               \
  }

// Thread start that returns its own parameter, narrowed to a DWORD, as the thread's exit code. The
// CreateThread entry passes a null parameter, so a thread started there ends with code 0.
DWORD ReturnParameter(LPVOID parameter) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(parameter)); }

// A thread start that ends its thread from inside a function that may not throw.
DWORD ExitFromNoexcept(LPVOID) {
  // The thread ends inside this noexcept lambda with exit code 7. The ExitThread entry reads that
  // code back through GetExitCodeThread to tell that the thread ended this way.
  [&]() noexcept { ExitThread(7); }();
  // Reached only if ExitThread returns. The exit code is then 0, not 7, and the ExitThread entry
  // ends the process with 99.
  return 0;
}

// The lock the main thread holds while a timer callback waits for it, and the event the callback
// sets before it waits.
CRITICAL_SECTION g_heldLock;
// Manual-reset event that the ExitProcess entry creates before it starts the timer. Once set it
// stays set, so the main thread's wait on it ends whether that wait begins before or after the
// callback sets it.
HANDLE g_callbackWaiting;

// Sets the event first, so the main thread knows the callback is running, then blocks on
// g_heldLock. The main thread entered that lock and never leaves it, so ExitProcess is called
// while this callback is stuck in EnterCriticalSection. The leave runs only if the enter returns.
void TakeLockInTimer(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  SetEvent(g_callbackWaiting);
  EnterCriticalSection(&g_heldLock);
  LeaveCriticalSection(&g_heldLock);
}

// Ends the whole process with exit code 0 through the C library, from inside the timer's callback.
// The ExitProcess entry expects 0 on this path whatever code it drew.
void ExitInTimer(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) { exit(0); }

// The first candidates of the fields together form an ordinary date: Thursday 2024-02-29 at
// 12:30:15.500, a leap day, so day 29 of month 2 is valid. The other candidates are bounds and
// values just past them, such as month 0 or 13, day 32, hour 24, second 60, millisecond 1000, and
// year 1600, one below 1601. Every candidate fits in a WORD (at most 65535), so the casts keep
// them all.
SYSTEMTIME DrawSystemTime(PlatformSource& s) {
  SYSTEMTIME time;
  time.wYear = static_cast<WORD>(s.Value("wYear", {2024, 1601, 1600, 1970, 30827, 30828, 0, 65535}));
  time.wMonth = static_cast<WORD>(s.Value("wMonth", {2, 1, 12, 0, 13}));
  time.wDayOfWeek = static_cast<WORD>(s.Value("wDayOfWeek", {4, 0, 6, 7}));
  time.wDay = static_cast<WORD>(s.Value("wDay", {29, 1, 28, 30, 31, 0, 32}));
  time.wHour = static_cast<WORD>(s.Value("wHour", {12, 0, 23, 24, 25}));
  time.wMinute = static_cast<WORD>(s.Value("wMinute", {30, 0, 59, 60, 61}));
  time.wSecond = static_cast<WORD>(s.Value("wSecond", {15, 0, 59, 60}));
  time.wMilliseconds = static_cast<WORD>(s.Value("wMilliseconds", {500, 0, 999, 1000, 5000}));
  return time;
}

// The drawn value is a signed 64-bit number. The cast to uint64_t turns -1 into all ones and the
// most negative value into just the top bit. The last three candidates therefore probe the largest
// signed count and the two values past it.
FILETIME DrawFileTime(PlatformSource& s) {
  // 2000-01-01 00:00 UTC, 1601, 1960-06-15 12:00 UTC, the epoch, the last the platform takes, past it.
  const uint64_t value = static_cast<uint64_t>(
      s.Value("fileTime", {125911584000000000ll, 0, 1, 114957936000000000ll, 116444736000000000ll, 0x7FFFFFFFFFFFFFFFll,
                           static_cast<int64_t>(0x8000000000000000ull), -1}));
  // FILETIME stores the 64-bit count as two 32-bit halves. The cast keeps the low 32 bits and the
  // shift brings the high ones down, so 0x0000000100000002 becomes dwLowDateTime 2 and
  // dwHighDateTime 1.
  return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// Joins the two halves back into one 64-bit count, the inverse of the split in DrawFileTime. The
// checks can then compare whole values rather than halves.
uint64_t FileTimeValue(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// A wait's objects: the world's set event, or each edge a handle takes.
HANDLE WaitTarget(PlatformSource& s, const char* name, const PlatformWorld& w) {
  // DrawHandle runs on every path, before the choice. Its draw from the source therefore happens
  // even when the choice then picks one of the world's objects and drops the drawn handle.
  HANDLE drawn = DrawHandle(s, name, w, w.event);
  // Choice 1 to 3 picks the abandoned mutex, the mutex or the thread. 0 and any other value keep
  // the drawn handle, whose default is the world's event.
  switch (s.Choice(name, 4)) {
    case 1:
      return w.abandonedMutex;
    case 2:
      return w.mutex;
    case 3:
      return w.thread;
    default:
      return drawn;
  }
}

}  // namespace

// Builds the table of kernel.h entries once and hands the same table back on each call. Entries
// that make their own object pass it to DrawHandle as the default. Afterwards they free it
// themselves when the call failed or acted on a different handle, so the entry's object is
// released once. HeapReAlloc, HeapFree, GlobalFree, FreeLibrary, FindClose and CloseHandle all
// follow this shape.
const std::vector<PlatformCall>& KernelCalls() {
  // A function-local static is initialised once, on the first call, even with concurrent callers.
  // File entries put w.file in a known state around their call. ReadFile rewinds to the start
  // first, and WriteFile appends at the end and then cuts the file back to 64 bytes. SetEndOfFile
  // moves the pointer to 64 before the drawn handle's call. CreateFileA restores the data file
  // through RestoreDataFile and deletes made.bin.
  static const std::vector<PlatformCall> table = {
    ENTRY(GetLastError, GetLastError();),
    ENTRY(SetLastError, SetLastError(s.Unsigned("error", ERROR_INVALID_PARAMETER)); SetLastError(0);),
    ENTRY(InitializeCriticalSection, CRITICAL_SECTION section; InitializeCriticalSection(&section);
          DeleteCriticalSection(&section);),
    ENTRY(DeleteCriticalSection, CRITICAL_SECTION section; InitializeCriticalSection(&section);
          DeleteCriticalSection(&section);),
    ENTRY(EnterCriticalSection, CRITICAL_SECTION section; InitializeCriticalSection(&section);
          EnterCriticalSection(&section); EnterCriticalSection(&section); LeaveCriticalSection(&section);
          LeaveCriticalSection(&section); DeleteCriticalSection(&section);),
    ENTRY(LeaveCriticalSection, CRITICAL_SECTION section; InitializeCriticalSection(&section);
          EnterCriticalSection(&section); LeaveCriticalSection(&section); DeleteCriticalSection(&section);),
    ENTRY(TryEnterCriticalSection, CRITICAL_SECTION section; InitializeCriticalSection(&section);
          if (TryEnterCriticalSection(&section)) LeaveCriticalSection(&section); DeleteCriticalSection(&section);),
    ENTRY(CreateEventA, SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
          LPSECURITY_ATTRIBUTES pointer = s.Nullable("attributes", &attributes);
          const BOOL manualReset = s.Int("manualReset", TRUE); const BOOL initialState = s.Int("initialState", FALSE);
          const char* name = s.Text("name", ""); HANDLE event = CreateEventA(pointer, manualReset, initialState, name);
          if (event) CloseHandle(event);),
    ENTRY(SetEvent, SetEvent(DrawHandle(s, "event", w, w.event));),
    ENTRY(ResetEvent, HANDLE event = DrawHandle(s, "event", w, w.event); ResetEvent(event); SetEvent(w.event);),
    ENTRY(PulseEvent, PulseEvent(DrawHandle(s, "event", w, w.event)); SetEvent(w.event);),
    ENTRY(CreateSemaphoreA, const LONG initial = s.Int("initialCount", 1); const LONG maximum = s.Int("maximumCount", 4);
          const char* name = s.Text("name", ""); HANDLE semaphore = CreateSemaphoreA(nullptr, initial, maximum, name);
          if (semaphore) CloseHandle(semaphore);),
    ENTRY(ReleaseSemaphore, HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 100, nullptr);
          HANDLE target = DrawHandle(s, "semaphore", w, semaphore); const LONG count = s.Int("releaseCount", 1);
          LONG previous = 0; ReleaseSemaphore(target, count, s.Nullable("previousCount", &previous));
          CloseHandle(semaphore);),
    ENTRY(CreateMutexA, const BOOL owner = s.Int("initialOwner", TRUE); const char* name = s.Text("name", "");
          HANDLE mutex = CreateMutexA(nullptr, owner, name); if (mutex) {
            // A mutex created with an initial owner is owned by this thread, so it is released
            // before its handle is closed.
            if (owner) ReleaseMutex(mutex);
            CloseHandle(mutex);
          }),
    ENTRY(ReleaseMutex, HANDLE mutex = CreateMutexA(nullptr, TRUE, nullptr); ReleaseMutex(DrawHandle(s, "mutex", w, mutex));
          CloseHandle(mutex);),
    // A wait on the world's objects; each ends at once (set, free, abandoned or ended) or refuses.
    ENTRY(WaitForSingleObject, HANDLE handle = WaitTarget(s, "handle", w);
          const DWORD milliseconds = s.Unsigned("milliseconds", INFINITE); const DWORD result =
            WaitForSingleObject(handle, milliseconds);
          if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
            // After a wait that ends signalled or abandoned, the waiter owns the mutex it waited
            // on, since an abandoned mutex is handed to the waiter too. Releasing it leaves the
            // world's mutexes free for the next entry. Waits on the event or the thread need no
            // undo.
            if (handle == w.mutex || handle == w.abandonedMutex) ReleaseMutex(handle);
          }),
    ENTRY(WaitForMultipleObjects, HANDLE handles[MAXIMUM_WAIT_OBJECTS + 1];
          for (HANDLE& handle : handles) handle = w.event; handles[0] = WaitTarget(s, "handles[0]", w);
          handles[1] = DrawHandle(s, "handles[1]", w, w.event);
          // The same semaphore twice: a wait for all would take it twice.
          if (s.Choice("handles (a semaphore twice)", 2) == 1) handles[0] = handles[1] = w.semaphore;
          const DWORD count = static_cast<DWORD>(s.Length("count", 2, MAXIMUM_WAIT_OBJECTS + 1, false));
          const BOOL waitAll = s.Int("waitAll", TRUE); const DWORD milliseconds = s.Unsigned("milliseconds", INFINITE);
          const DWORD result = WaitForMultipleObjects(count, handles, waitAll, milliseconds);
          // A wait that ends signalled has taken the semaphore once where it waited on it (all of the
          // handles, or the one it names): that count goes back before the count is checked.
          if (result < WAIT_OBJECT_0 + count) {
            // Only slots 0 and 1 can hold the semaphore, since the rest stay w.event. With
            // waitAll, slot 1 counts only when the wait covered it, that is, when count is above
            // 1. Without waitAll, the result names the one handle that ended the wait. For
            // example, waitAll FALSE and result WAIT_OBJECT_0 + 1, with slot 1 the semaphore, took
            // one count, which is put back here.
            const bool taken = waitAll ? handles[0] == w.semaphore || (count > 1 && handles[1] == w.semaphore)
                                       : handles[result - WAIT_OBJECT_0] == w.semaphore;
            if (taken) ReleaseSemaphore(w.semaphore, 1, nullptr);
          }
          CheckSemaphoreCount(w.semaphore, 1);
          if (result < WAIT_OBJECT_0 + count || (result >= WAIT_ABANDONED && result < WAIT_ABANDONED + count)) {
            // Only the first two slots can hold a mutex. A signalled end and an abandoned end both
            // leave the waiter owning the mutexes it waited on, so either result range leads here.
            // Releasing them keeps later waits on the world's mutexes from blocking.
            for (DWORD i = 0; i < count && i < 2; ++i)
              if (handles[i] == w.mutex || handles[i] == w.abandonedMutex) ReleaseMutex(handles[i]);
          }),
    ENTRY(CloseHandle, HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
          HANDLE target = DrawHandle(s, "handle", w, event); if (CloseHandle(target) && target == event) event = nullptr;
          if (event) CloseHandle(event);),
    ENTRY(DuplicateHandle, HANDLE copy = nullptr; HANDLE process = GetCurrentProcess();
          HANDLE source = DrawHandle(s, "sourceProcess", w, process); HANDLE object = DrawHandle(s, "source", w, w.event);
          HANDLE target = DrawHandle(s, "targetProcess", w, process);
          const DWORD access = s.Unsigned("access", 0); const BOOL inherit = s.Int("inherit", FALSE);
          const DWORD options = static_cast<DWORD>(s.Value("options", {2, 0, 1, 3}));
          if (DuplicateHandle(source, object, target, s.Nullable("target", &copy), access, inherit, options) && copy &&
              copy != GetCurrentProcess())
            CloseHandle(copy);),
    ENTRY(CreateThread, const SIZE_T stack = s.Size("stackSize", 0);
          const LPTHREAD_START_ROUTINE start = s.Nullable("start", &ReturnParameter);
          const DWORD flags = static_cast<DWORD>(s.Value("flags", {0, CREATE_SUSPENDED}));
          DWORD id = 0; HANDLE thread = CreateThread(nullptr, stack, start, nullptr, flags, s.Nullable("threadId", &id));
          if (thread) {
            // A thread created suspended does not run until it is resumed. Without ResumeThread,
            // the infinite wait below would never end.
            if (flags & CREATE_SUSPENDED) ResumeThread(thread);
            // Waiting for the thread to end before its handle is closed keeps any thread started
            // here from outliving the entry.
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
          }),
    ENTRY(ResumeThread, ResumeThread(DrawHandle(s, "thread", w, w.thread));),
    ENTRY(SetThreadPriority, HANDLE thread = DrawHandle(s, "thread", w, GetCurrentThread());
          const int priority = static_cast<int>(s.Value(
            "priority", {THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL,
                         THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL, 3, -3}));
          SetThreadPriority(thread, priority); SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);),
    ENTRY(GetThreadPriority, GetThreadPriority(DrawHandle(s, "thread", w, GetCurrentThread()));),
    ENTRY(GetExitCodeThread, DWORD code = 0;
          GetExitCodeThread(DrawHandle(s, "thread", w, w.thread), s.Nullable("exitCode", &code));),
    // Ends the main thread (the process ends with it, having no other thread of its own), or a
    // thread of its own from a function that may not throw.
    OWN_PROCESS(ExitThread, const DWORD code = s.Unsigned("exitCode", 3); ExpectExitCode(static_cast<int>(code & 0xFF));
                if (s.Choice("thread", 2) == 1) {
                  // The new thread runs ExitFromNoexcept, which ends it with code 7 from inside a
                  // noexcept function.
                  HANDLE thread = CreateThread(nullptr, 0, ExitFromNoexcept, nullptr, 0, nullptr);
                  WaitForSingleObject(thread, INFINITE);
                  DWORD exitCode = 0;
                  // Reads the code the thread ended with. A 7 shows that ExitThread ended just
                  // that thread from within the noexcept frame, while this thread carried on.
                  GetExitCodeThread(thread, &exitCode);
                  // Ends the process with the code given to ExpectExitCode (code & 0xFF, so a
                  // drawn 300 gives 44) when the thread reported 7. Otherwise it ends with 99, so
                  // the mismatch shows as a wrong exit code. The ExitThread call after the block
                  // is not reached on this path.
                  _exit(exitCode == 7 ? static_cast<int>(code & 0xFF) : 99);
                } ExitThread(code);),
    ENTRY(GetCurrentThread, GetCurrentThread();),
    ENTRY(GetCurrentProcess, GetCurrentProcess();),
    ENTRY(GetCurrentThreadId, GetCurrentThreadId();),
    ENTRY(GetCurrentProcessId, GetCurrentProcessId();),
    ENTRY(Sleep, Sleep(s.Unsigned("milliseconds", 1));),
    // Ends the process from the main thread; or while a timer callback waits for a lock this thread
    // holds; or from inside a timer callback, through the C library's exit as a program may.
    OWN_PROCESS(ExitProcess, const UINT code = s.Unsigned("exitCode", 3); const int from = s.Choice("from", 3);
                ExpectExitCode(from == 2 ? 0 : static_cast<int>(code & 0xFF)); if (from == 1) {
                  // This thread enters the lock before the timer starts and holds it until
                  // ExitProcess. The callback that takes the lock is therefore blocked on it when
                  // the process ends.
                  InitializeCriticalSection(&g_heldLock);
                  EnterCriticalSection(&g_heldLock);
                  g_callbackWaiting = CreateEventA(nullptr, TRUE, FALSE, nullptr);
                  // A one-shot timer, due after 1 ms, runs TakeLockInTimer on another thread.
                  timeSetEvent(1, 0, TakeLockInTimer, 0, TIME_ONESHOT);
                  // Waits up to 10 seconds for the callback to report that it is running.
                  // ExitProcess then runs with the callback blocked, or, if the timer never fired,
                  // without it. The expected exit code is still code & 0xFF.
                  WaitForSingleObject(g_callbackWaiting, 10000);
                } else if (from == 2) {
                  // The callback calls exit(0), so the expected code on this path is 0, not the
                  // drawn one.
                  timeSetEvent(1, 0, ExitInTimer, 0, TIME_ONESHOT);
                  // The 30-second sleep gives the timer callback time to end the process while
                  // this thread does nothing.
                  Sleep(30000);
                  // Reached only if the callback did not end the process. 98 differs from the
                  // expected 0, so that outcome shows, and the ExitProcess call below is not
                  // reached.
                  _exit(98);
                } ExitProcess(code);),
    ENTRY(InterlockedIncrement, volatile LONG value = s.Int("value", 1); InterlockedIncrement(&value);),
    ENTRY(InterlockedDecrement, volatile LONG value = s.Int("value", 1); InterlockedDecrement(&value);),
    ENTRY(InterlockedExchange, volatile LONG target = s.Int("target", 1);
          InterlockedExchange(&target, s.Int("value", 2));),
    ENTRY(InterlockedExchangeAdd, volatile LONG target = s.Int("target", 1);
          InterlockedExchangeAdd(&target, s.Int("value", 2));),
    ENTRY(InterlockedCompareExchange, volatile LONG target = s.Int("target", 1); const LONG exchange = s.Int("exchange", 2);
          InterlockedCompareExchange(&target, exchange, s.Int("comparand", 1));),
    ENTRY(QueryPerformanceCounter, LARGE_INTEGER count; QueryPerformanceCounter(s.Nullable("count", &count));),
    ENTRY(QueryPerformanceFrequency, LARGE_INTEGER frequency;
          QueryPerformanceFrequency(s.Nullable("frequency", &frequency));),
    ENTRY(GetTickCount, GetTickCount();),
    ENTRY(GetLocalTime, SYSTEMTIME time; GetLocalTime(&time);),
    ENTRY(GetSystemTime, SYSTEMTIME time; GetSystemTime(&time);),
    // The local time of any file time converts back to the same UTC time (the zone's offset is whole).
    ENTRY(FileTimeToLocalFileTime, const FILETIME time = DrawFileTime(s); FILETIME local{};
          if (FileTimeToLocalFileTime(&time, &local)) CheckLocalFileTime(FileTimeValue(time), FileTimeValue(local));),
    // A time the platform takes converts back to itself.
    ENTRY(FileTimeToSystemTime, const FILETIME time = DrawFileTime(s); SYSTEMTIME system{};
          if (FileTimeToSystemTime(&time, &system)) CheckSystemTimeRoundTrip(FileTimeValue(time), system);
          else CheckFileTimeRefused(FileTimeValue(time));),
    // A date the platform takes is a real one and comes back as itself.
    ENTRY(SystemTimeToFileTime, const SYSTEMTIME time = DrawSystemTime(s); FILETIME file{};
          if (SystemTimeToFileTime(&time, &file)) CheckFileTimeRoundTrip(time, file);),
    ENTRY(GetSystemInfo, SYSTEM_INFO info; GetSystemInfo(&info);),
    ENTRY(GlobalMemoryStatus, MEMORYSTATUS status{}; status.dwLength = s.Unsigned("dwLength", sizeof status);
          GlobalMemoryStatus(&status);),
    ENTRY(GlobalMemoryStatusEx, MEMORYSTATUSEX status{}; status.dwLength = s.Unsigned("dwLength", sizeof status);
          GlobalMemoryStatusEx(s.Nullable("status", &status));),
    ENTRY(GetVersionExA, OSVERSIONINFOA info{}; info.dwOSVersionInfoSize = s.Unsigned("dwOSVersionInfoSize", sizeof info);
          GetVersionExA(s.Nullable("info", &info));),
    ENTRY(CpuId, int registers[4]; CpuId(registers, static_cast<int>(s.Value("leaf", {0, 1, 7, 0x80000000ll,
                                                                                       0x80000001ll, 0x80000004ll})));),
    ENTRY(HasCpuIdInstruction, HasCpuIdInstruction();),
    ENTRY(ReadTimeStampCounter, ReadTimeStampCounter();),
    ENTRY(GetACP, GetACP();),
    ENTRY(GetOEMCP, GetOEMCP();),
    ENTRY(IsDBCSLeadByte, IsDBCSLeadByte(static_cast<BYTE>(s.Value("byte", {0x82, 0, 0x80, 0x81, 0x9F, 0xA0, 0xE0,
                                                                            0xFC, 0xFD, 0xFF})));),
    ENTRY(MultiByteToWideChar, const UINT codePage = static_cast<UINT>(s.Value("codePage", {CP_ACP, CP_OEMCP, 932, CP_UTF8,
                                                                                          1252, 2}));
          const DWORD flags = s.Unsigned("flags", 0); const char* text = s.Text("text", "abc\x82\xA0");
          const int length = s.Length("length", -1, static_cast<int32_t>(std::strlen(text)), true);
          WCHAR out[16]; WCHAR* output = s.Nullable("out", out); const int outCount = s.Length("outCount", 16, 16, true);
          MultiByteToWideChar(codePage, flags, text, length, output, outCount);),
    ENTRY(WideCharToMultiByte, const UINT codePage = static_cast<UINT>(s.Value("codePage", {CP_ACP, CP_OEMCP, 932, CP_UTF8,
                                                                                          1252, 2}));
          const DWORD flags = s.Unsigned("flags", 0);
          static const WCHAR kTexts[][8] = {u"abc", u"\x3042\x20AC", u"\xD800x", u"\xFFFF\x10"};
          const WCHAR* text = kTexts[s.Choice("text", 4)];
          const int length = s.Length("length", -1, static_cast<int32_t>(lstrlenW(text)), true);
          char out[16]; char* output = s.Nullable("out", out); const int outCount = s.Length("outCount", 16, 16, true);
          const char* defaultChar = s.Nullable("defaultChar", "*"); BOOL usedDefault = FALSE;
          BOOL* used = s.Nullable("usedDefaultChar", &usedDefault);
          const int written = WideCharToMultiByte(codePage, flags, text, length, output, outCount, defaultChar, used);
          if (used && codePage != CP_UTF8) CheckUsedDefaultChar(text, length, written, output, usedDefault);),
    ENTRY(OutputDebugStringA, OutputDebugStringA(s.Nullable("text", s.Text("text", "sweep")));),
    ENTRY(IsDebuggerPresent, IsDebuggerPresent();),
    ENTRY(GetProcessHeap, GetProcessHeap();),
    ENTRY(HeapAlloc, HANDLE heap = DrawHandle(s, "heap", w, GetProcessHeap());
          const DWORD flags = static_cast<DWORD>(s.Value("flags", {0, HEAP_ZERO_MEMORY}));
          void* memory = HeapAlloc(heap, flags, s.Size("bytes", 16)); if (memory) HeapFree(GetProcessHeap(), 0, memory);),
    ENTRY(HeapReAlloc, void* memory = HeapAlloc(GetProcessHeap(), 0, 16); HANDLE heap = DrawHandle(s, "heap", w, GetProcessHeap());
          const DWORD flags = static_cast<DWORD>(s.Value("flags", {0, HEAP_ZERO_MEMORY}));
          void* target = s.Nullable("memory", memory); void* grown = HeapReAlloc(heap, flags, target, s.Size("bytes", 64));
          if (grown && target) memory = nullptr; HeapFree(GetProcessHeap(), 0, grown); HeapFree(GetProcessHeap(), 0, memory);),
    ENTRY(HeapFree, void* memory = HeapAlloc(GetProcessHeap(), 0, 16); HANDLE heap = DrawHandle(s, "heap", w, GetProcessHeap());
          const DWORD flags = s.Unsigned("flags", 0); void* target = s.Nullable("memory", memory);
          if (!HeapFree(heap, flags, target) || target != memory) HeapFree(GetProcessHeap(), 0, memory);),
    ENTRY(HeapSize, void* memory = HeapAlloc(GetProcessHeap(), 0, 16); HANDLE heap = DrawHandle(s, "heap", w, GetProcessHeap());
          HeapSize(heap, s.Unsigned("flags", 0), s.Nullable("memory", memory)); HeapFree(GetProcessHeap(), 0, memory);),
    ENTRY(LoadLibraryA, HMODULE module = LoadLibraryA(s.Nullable("name", s.Text("name", "d3dx9_43.dll")));
          if (module) FreeLibrary(module);),
    ENTRY(GetProcAddress, HMODULE module = LoadLibraryA("user32.dll");
          HMODULE target = static_cast<HMODULE>(DrawHandle(s, "module", w, module));
          GetProcAddress(target, s.Nullable("procName", s.Text("procName", "GetKeyboardState")));
          if (module) FreeLibrary(module);),
    ENTRY(FreeLibrary, HMODULE module = LoadLibraryA("user32.dll");
          HMODULE target = static_cast<HMODULE>(DrawHandle(s, "module", w, module));
          if (!FreeLibrary(target) || target != module) {
            // Frees the entry's own module when the drawn handle was another one or the free
            // failed, so the load count raised by LoadLibraryA goes back down. module is null when
            // user32.dll could not be loaded, and is then skipped.
            if (module) FreeLibrary(module);
          }),
    ENTRY(GetModuleHandleA, GetModuleHandleA(s.Nullable("name", s.Text("name", "kernel32.dll")));),
    ENTRY(GetModuleFileNameA, HMODULE module = static_cast<HMODULE>(DrawHandle(s, "module", w, nullptr));
          char name[MAX_PATH]; const DWORD size = static_cast<DWORD>(s.Length("size", MAX_PATH, MAX_PATH, false));
          const DWORD written = GetModuleFileNameA(module, name, size); CheckCopiedName(name, size, written);),
    // Opens of a new file, or of the world's data file, whose bytes only an open for writing may change.
    ENTRY(CreateFileA, const char* text = s.Text("name", "made.bin");
          const char* name = s.Choice("name (the data file)", 2) == 1 ? kDataFileName : text;
          const DWORD access = static_cast<DWORD>(s.Value("access", {GENERIC_READ, GENERIC_WRITE,
                                                                     GENERIC_READ | GENERIC_WRITE, 0}));
          const DWORD share = s.Unsigned("shareMode", FILE_SHARE_READ | FILE_SHARE_WRITE);
          const DWORD creation = static_cast<DWORD>(s.Value("creation", {OPEN_ALWAYS, CREATE_NEW, CREATE_ALWAYS,
                                                                         OPEN_EXISTING, TRUNCATE_EXISTING, 0, 6}));
          const DWORD flags = static_cast<DWORD>(s.Value("flags", {FILE_ATTRIBUTE_NORMAL, FILE_FLAG_SEQUENTIAL_SCAN,
                                                                   FILE_FLAG_RANDOM_ACCESS, FILE_FLAG_OVERLAPPED}));
          HANDLE file = CreateFileA(name, access, share, nullptr, creation, flags, nullptr);
          if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
          if (creation != CREATE_ALWAYS) CheckDataFileKept(w, name, access, creation); RestoreDataFile(w);
          DeleteFileA("made.bin");),
    ENTRY(ReadFile, SetFilePointer(w.file, 0, nullptr, FILE_BEGIN); char buffer[64];
          HANDLE file = DrawHandle(s, "file", w, w.file); void* target = s.Nullable("buffer", buffer);
          const DWORD toRead = static_cast<DWORD>(s.Length("toRead", 64, 64, false)); DWORD read = 0;
          ReadFile(file, target, toRead, s.Nullable("read", &read), nullptr);),
    ENTRY(WriteFile, SetFilePointer(w.file, 0, nullptr, FILE_END); const char bytes[8] = "sweep!";
          HANDLE file = DrawHandle(s, "file", w, w.file); const void* source = s.Nullable("buffer", bytes);
          const DWORD toWrite = static_cast<DWORD>(s.Length("toWrite", 6, 8, false)); DWORD written = 0;
          WriteFile(file, source, toWrite, s.Nullable("written", &written), nullptr);
          SetFilePointer(w.file, 64, nullptr, FILE_BEGIN); SetEndOfFile(w.file);),
    // From a start at 32 bytes or just below 4 GB, the pointer lands where the arithmetic says, or the
    // move fails and says so: a position past 4 GB has no answer without the high part.
    ENTRY(SetFilePointer, const int64_t start = s.Value("start position", {32, 0xFFFFFFF0ll});
          HANDLE file = DrawHandle(s, "file", w, w.file); const LONG distance = s.Int("distance", 8);
          LONG high = s.Int("distanceHigh", 0); LONG* highPointer = s.Nullable("distanceHigh", &high);
          const DWORD method = static_cast<DWORD>(s.Value("method", {FILE_BEGIN, FILE_CURRENT, FILE_END, 3}));
          LONG startHigh = static_cast<LONG>(start >> 32);
          SetFilePointer(w.file, static_cast<LONG>(start), &startHigh, FILE_BEGIN);
          // A start the file cannot take (a negative one) leaves the pointer where it was: the move
          // is checked from where the pointer is.
          LONG atHigh = 0; const DWORD atLow = SetFilePointer(w.file, 0, &atHigh, FILE_CURRENT);
          const int64_t at = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(atHigh)) << 32 | atLow);
          SetLastError(0);
          const LONG highBefore = high; const DWORD result = SetFilePointer(file, distance, highPointer, method);
          if (file == w.file) CheckFilePointer(w.file, at, distance, highPointer ? &highBefore : nullptr,
                                               highPointer ? &high : nullptr, method, result);),
    ENTRY(GetFileSize, DWORD high = 0; GetFileSize(DrawHandle(s, "file", w, w.file), s.Nullable("sizeHigh", &high));),
    ENTRY(GetFileTime, FILETIME times[3]; HANDLE file = DrawHandle(s, "file", w, w.file);
          FILETIME* creation = s.Nullable("creation", &times[0]); FILETIME* access = s.Nullable("lastAccess", &times[1]);
          GetFileTime(file, creation, access, s.Nullable("lastWrite", &times[2]));),
    ENTRY(SetEndOfFile, HANDLE file = DrawHandle(s, "file", w, w.file); SetFilePointer(w.file, 64, nullptr, FILE_BEGIN);
          SetEndOfFile(file);),
    ENTRY(FlushFileBuffers, FlushFileBuffers(DrawHandle(s, "file", w, w.file));),
    ENTRY(DeleteFileA, HANDLE made = CreateFileA("doomed.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
          if (made != INVALID_HANDLE_VALUE) CloseHandle(made); const char* name = s.Text("name", "doomed.bin");
          if (std::strcmp(name, kDataFileName) != 0 && std::strcmp(name, kLongFolderName) != 0) DeleteFileA(name);
          DeleteFileA("doomed.bin");),
    ENTRY(DeleteFileW, HANDLE made = CreateFileA("doomed.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
          if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
          static const WCHAR kNames[][16] = {u"doomed.bin", u"", u"\xD800.bin", u"nothere\\x.bin"};
          DeleteFileW(s.Nullable("name", kNames[s.Choice("name", 4)])); DeleteFileA("doomed.bin");),
    ENTRY(CreateDirectoryA, const char* name = s.Text("name", "folder"); SECURITY_ATTRIBUTES attributes{};
          if (CreateDirectoryA(name, s.Nullable("attributes", &attributes))) RemoveDirectoryA(name);),
    ENTRY(RemoveDirectoryA, CreateDirectoryA("folder", nullptr); const char* name = s.Text("name", "folder");
          if (std::strcmp(name, ".") != 0) RemoveDirectoryA(name); RemoveDirectoryA("folder");),
    ENTRY(GetFileAttributesA, GetFileAttributesA(s.Nullable("name", s.Text("name", kDataFileName)));),
    // A search of the world's folder, which holds a 200-character name of 'a's.
    ENTRY(FindFirstFileA, WIN32_FIND_DATAA data;
          const char* pattern = s.Text("pattern", "*"); HANDLE find = FindFirstFileA(pattern, &data);
          if (find != INVALID_HANDLE_VALUE) {
            // The empty body steps through each entry until FindNextFileA fails, including the
            // long name in the world's folder.
            while (FindNextFileA(find, &data)) {
            }
            // Only a valid search handle is closed. A failed FindFirstFileA returns
            // INVALID_HANDLE_VALUE, which has nothing to close.
            FindClose(find);
          }),
    ENTRY(FindNextFileA, WIN32_FIND_DATAA data; HANDLE find = FindFirstFileA("*", &data);
          HANDLE target = DrawHandle(s, "find", w, find); FindNextFileA(target, &data);
          if (find != INVALID_HANDLE_VALUE) FindClose(find);),
    ENTRY(FindClose, WIN32_FIND_DATAA data; HANDLE find = FindFirstFileA("*", &data);
          HANDLE target = DrawHandle(s, "find", w, find); if ((!FindClose(target) || target != find) &&
                                                              find != INVALID_HANDLE_VALUE) FindClose(find);),
    ENTRY(GetCurrentDirectoryA, char buffer[MAX_PATH];
          const DWORD size = static_cast<DWORD>(s.Length("size", MAX_PATH, MAX_PATH, false));
          GetCurrentDirectoryA(size, s.Nullable("buffer", buffer));),
    ENTRY(SetCurrentDirectoryA, char before[MAX_PATH]; GetCurrentDirectoryA(MAX_PATH, before);
          SetCurrentDirectoryA(s.Nullable("path", s.Text("path", "."))); SetCurrentDirectoryA(before);
          if (chdir(w.directory.c_str()) != 0) std::abort();),
    ENTRY(GetFullPathNameA, char buffer[MAX_PATH]; char* filePart = nullptr; const char* name = s.Text("name", kDataFileName);
          const DWORD size = static_cast<DWORD>(s.Length("size", MAX_PATH, MAX_PATH, false));
          GetFullPathNameA(name, size, s.Nullable("buffer", buffer), s.Nullable("filePart", &filePart));),
    ENTRY(GetTempPathA, char buffer[MAX_PATH]; const DWORD size = static_cast<DWORD>(s.Length("size", MAX_PATH, MAX_PATH,
                                                                                             false));
          GetTempPathA(size, s.Nullable("buffer", buffer));),
    ENTRY(GetTempFileNameA, char name[MAX_PATH] = {}; const char* path = s.Text("path", ".");
          const char* prefix = s.Text("prefix", "swp"); const UINT unique = s.Unsigned("unique", 0);
          if (GetTempFileNameA(path, prefix, unique, name)) {
            // The name is checked only after a successful call. On failure the zero-initialised
            // buffer is left as it was.
            CheckTempFileName(name);
            // With unique 0 the call creates the file to make the name unique, so the file is
            // deleted here. With a nonzero unique no file is made, and nothing needs removing.
            if (unique == 0) DeleteFileA(name);
          }),
    ENTRY(VirtualAlloc, const SIZE_T size = s.Size("size", 4096);
          const DWORD type = static_cast<DWORD>(s.Value("allocationType", {MEM_COMMIT | MEM_RESERVE, MEM_RESERVE,
                                                                           MEM_COMMIT, 0, MEM_DECOMMIT}));
          const DWORD protect = static_cast<DWORD>(s.Value("protect", {PAGE_READWRITE, PAGE_READONLY, PAGE_NOACCESS, 0}));
          void* memory = VirtualAlloc(nullptr, size, type, protect); if (memory) VirtualFree(memory, 0, MEM_RELEASE);),
    ENTRY(VirtualFree, void* memory = VirtualAlloc(nullptr, 65536, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
          // An address read from the fuzz input may lie anywhere: worked as a number, not a pointer sum.
          char* target = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(memory) +
                                                 static_cast<uintptr_t>(s.Value("address", {0, 4096, 1, 65536})));
          const SIZE_T size = s.Size("size", 4096);
          const DWORD type = static_cast<DWORD>(s.Value("freeType", {MEM_DECOMMIT, MEM_RELEASE, 0,
                                                                     MEM_DECOMMIT | MEM_RELEASE}));
          const BOOL freed = VirtualFree(target, size, type);
          CheckVirtualFree(memory, target, size, type, freed);
          if (!(freed && type == MEM_RELEASE && target == memory)) VirtualFree(memory, 0, MEM_RELEASE);),
    ENTRY(lstrlenW, static const WCHAR kText[] = u"sweep"; lstrlenW(s.Nullable("text", kText));),
    ENTRY(lstrcmpW, static const WCHAR kFirst[] = u"sweep"; static const WCHAR kSecond[] = u"swept";
          const WCHAR* first = s.Nullable("first", kFirst); lstrcmpW(first, s.Nullable("second", kSecond));),
    ENTRY(lstrcpynW, static const WCHAR kSource[] = u"sweeping"; WCHAR out[8];
          WCHAR* destination = s.Nullable("destination", out); const WCHAR* source = s.Nullable("source", kSource);
          lstrcpynW(destination, source, s.Length("count", 8, 8, true));),
    ENTRY(GlobalAlloc, const UINT flags = static_cast<UINT>(s.Value("flags", {GHND, GMEM_FIXED, GMEM_MOVEABLE, GPTR,
                                                                               GMEM_ZEROINIT}));
          HGLOBAL block = GlobalAlloc(flags, s.Size("bytes", 16)); if (block) GlobalFree(block);),
    ENTRY(GlobalLock, HGLOBAL block = GlobalAlloc(GHND, 16); HGLOBAL target = DrawHandle(s, "block", w, block);
          if (GlobalLock(target)) GlobalUnlock(target); GlobalFree(block);),
    ENTRY(GlobalUnlock, HGLOBAL block = GlobalAlloc(GHND, 16); GlobalLock(block);
          GlobalUnlock(DrawHandle(s, "block", w, block)); GlobalFree(block);),
    ENTRY(GlobalSize, HGLOBAL block = GlobalAlloc(GHND, 16); GlobalSize(DrawHandle(s, "block", w, block));
          GlobalFree(block);),
    ENTRY(GlobalFree, HGLOBAL block = GlobalAlloc(GHND, 16); HGLOBAL target = DrawHandle(s, "block", w, block);
          if (GlobalFree(target) != nullptr || target != block) GlobalFree(block);),
    ENTRY(MulDiv, const int number = s.Int("number", 7); const int numerator = s.Int("numerator", 3);
          MulDiv(number, numerator, s.Int("denominator", 2));),
    PlatformCall{"Cp932ToUtf8", "kernel.h", [](PlatformSource& s, PlatformWorld&) {
                   // These entries for the platform helpers draw only a text or a byte and leave
                   // the world unnamed and untouched. Their results are discarded, so each entry
                   // only exercises the helper on its drawn input.
                   platform::Cp932ToUtf8(s.Text("text", "\x82\xA0"));
                 }},
    PlatformCall{"Utf8ToCp932", "kernel.h", [](PlatformSource& s, PlatformWorld&) {
                   platform::Utf8ToCp932(s.Text("text", "\xE3\x81\x82"));
                 }},
    PlatformCall{"IsCp932LeadByte", "kernel.h", [](PlatformSource& s, PlatformWorld&) {
                   // The cast keeps every candidate within unsigned char. The candidates run from
                   // 0 up to the top byte value 0xFF.
                   platform::IsCp932LeadByte(static_cast<unsigned char>(s.Value("byte", {0x82, 0, 0x80, 0xFD, 0xFF})));
                 }},
    PlatformCall{"ResolvePath", "kernel.h", [](PlatformSource& s, PlatformWorld&) {
                   // The default is the world's data file name, the same one the file entries
                   // open.
                   platform::ResolvePath(s.Text("name", kDataFileName));
                 }},
    PlatformCall{"WindowsPathOf", "kernel.h", [](PlatformSource& s, PlatformWorld&) {
                   // The default input is the Linux-style path "/tmp".
                   platform::WindowsPathOf(s.Text("linuxPath", "/tmp"));
                 }},
  };
  // The table is static, so the returned reference stays valid for the rest of the program.
  return table;
}

}  // namespace platform_calls
