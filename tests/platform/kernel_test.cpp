// The kernel stand-in: waits, critical sections, threads, paths, files and code pages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel.h"
#include "platform/testing.h"
#include "platform/winmm.h"

namespace {

TEST(Events, AutoResetWakesOneWaitAndResets) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  // A zero timeout only polls: it returns at once, and times out because the event was created
  // unsignalled.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // Consumed by the first wait.
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_FALSE(CloseHandle(event));  // A stale handle is refused, not followed.
}

// A manual-reset event created already signalled: successful waits leave it set, and only
// ResetEvent clears it.
TEST(Events, ManualResetStaysSignalled) {
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // The second poll still succeeds because waiting on a manual-reset event does not clear it.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ResetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(Waits, AnotherThreadSignalsAndTimeoutsExpire) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::thread signaller([event] {
    // The 20 ms pause gives the main thread time to block in its INFINITE wait, so the wake-up
    // normally comes from another thread while it waits.
    Sleep(20);
    SetEvent(event);
  });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  signaller.join();

  // The auto-reset event was consumed by the wait above, so this 30 ms wait must run to its
  // timeout.
  DWORD start = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(event, 30), WAIT_TIMEOUT);
  // 25 rather than 30 allows a few milliseconds of slack in the tick readings.
  EXPECT_GE(GetTickCount() - start, 25u);  // The wait really waited (no upper bound is asserted).
  CloseHandle(event);
}

// SetEvent wakes its waiters after letting go of the kernel's lock, so a condition may be
// notified after its wait ended, even after its thread ended and a new thread took it over.
// Short-lived threads, each woken once, while another thread keeps setting an event whose waits
// time out: every wake-up still arrives.
TEST(Waits, WakeUpsArriveWhileWaitingThreadsComeAndGo) {
  HANDLE go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE noise = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<bool> stop{false};
  // Sets the noise event in a tight loop, so each waiter's 1 ms wait on it races with a SetEvent
  // in progress.
  std::thread noisy([&] {
    while (!stop.load()) SetEvent(noise);
  });
  // Each of the 200 rounds starts a fresh thread, so a wake-up aimed at one round's wait may land
  // while a later thread is waiting.
  for (int round = 0; round < 200; ++round) {
    std::thread waiter([&] {
      WaitForSingleObject(noise, 1);  // Its condition may be notified once this wait is over.
      // The 10 s timeouts turn a lost wake-up into a failed round instead of a hung test.
      if (WaitForSingleObject(go, 10000) == WAIT_OBJECT_0) SetEvent(done);
    });
    SetEvent(go);
    const DWORD woken = WaitForSingleObject(done, 10000);
    waiter.join();
    EXPECT_EQ(woken, WAIT_OBJECT_0) << "round " << round;
    // Stops at the first failure so that the remaining rounds do not each wait out their 10 s.
    if (woken != WAIT_OBJECT_0) break;
  }
  // Set before the join, since the noisy thread only checks stop between calls and would never end
  // otherwise.
  stop.store(true);
  noisy.join();
  for (HANDLE event : {go, done, noise}) CloseHandle(event);
}

TEST(Waits, MultipleObjectsAnyAndAll) {
  // Both events are manual-reset, so the polls below never consume a signal.
  HANDLE events[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  SetEvent(events[1]);
  // With any-of waiting, the result is WAIT_OBJECT_0 plus the index of the signalled handle: 1
  // here.
  EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  // Waiting for all times out while events[0] is still unset.
  EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_TIMEOUT);
  SetEvent(events[0]);
  EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_OBJECT_0);
  // A count of zero is refused with WAIT_FAILED rather than treated as an empty wait.
  EXPECT_EQ(WaitForMultipleObjects(0, events, TRUE, 0), WAIT_FAILED);
  CloseHandle(events[0]);
  CloseHandle(events[1]);
}

TEST(Semaphores, CountsAndRefusesOverflow) {
  // Starts with a count of 1 and a maximum of 2.
  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 2, nullptr);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  // Adding 2 to a count of 0 reaches the maximum exactly; previous receives the count before the
  // release.
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));  // Would pass the maximum.
  CloseHandle(semaphore);
}

// Whether another thread can enter the section right now (it leaves again at once).
bool AnotherThreadEnters(CRITICAL_SECTION* section) {
  BOOL entered = FALSE;
  // The probe must be another thread: the owner itself would succeed, since entering is reentrant.
  std::thread probe([&] {
    entered = TryEnterCriticalSection(section);
    if (entered) LeaveCriticalSection(section);
  });
  // Joined before entered is read, so its result is complete.
  probe.join();
  return entered != FALSE;
}

TEST(CriticalSections, ReentrantAndExclusive) {
  // Shared with the waiting thread, which outlives the test if the section never lets it in.
  struct Shared {
    CRITICAL_SECTION section;
    HANDLE aboutToEnter = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE inside = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  };
  // Held through a shared_ptr so that a detached waiter still has a live section and events after
  // the test returns.
  auto shared = std::make_shared<Shared>();
  CRITICAL_SECTION* section = &shared->section;
  InitializeCriticalSection(section);
  EnterCriticalSection(section);
  EnterCriticalSection(section);                  // The owner may enter again,
  EXPECT_TRUE(TryEnterCriticalSection(section));  // also without waiting.
  LeaveCriticalSection(section);
  // Entered three times (two Enters and one TryEnter) and left once, so the section is held twice
  // and still excludes others.
  EXPECT_FALSE(AnotherThreadEnters(section));

  // Captures shared by value, so the thread keeps the data alive on its own.
  std::thread waiter([shared] {
    SetEvent(shared->aboutToEnter);
    EnterCriticalSection(&shared->section);
    SetEvent(shared->inside);
    LeaveCriticalSection(&shared->section);
  });
  // aboutToEnter is set just before the thread calls EnterCriticalSection, so it is blocked or
  // about to block when the leaves start.
  EXPECT_EQ(WaitForSingleObject(shared->aboutToEnter, 10000), WAIT_OBJECT_0);
  // Down to one hold from two.
  LeaveCriticalSection(section);
  EXPECT_FALSE(AnotherThreadEnters(section));  // Still held once.
  // Polled with a zero timeout: while the section is held the waiter cannot have set inside.
  EXPECT_EQ(WaitForSingleObject(shared->inside, 0), WAIT_TIMEOUT);
  LeaveCriticalSection(section);  // The last leave lets the waiter in.
  if (WaitForSingleObject(shared->inside, 10000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the waiting thread never entered";
    // A thread that never entered cannot be joined without hanging, so it is left running; it
    // holds its own copy of shared.
    waiter.detach();
    return;
  }
  waiter.join();
  // The waiter has left again, so the section is free for any thread.
  EXPECT_TRUE(AnotherThreadEnters(section));
  DeleteCriticalSection(section);
  CloseHandle(shared->aboutToEnter);
  CloseHandle(shared->inside);
}

// Thread entry point: increments the LONG it is given atomically and ends with exit code 42,
// checked below.
DWORD AddOne(LPVOID parameter) {
  InterlockedIncrement(static_cast<LONG*>(parameter));
  return 42;
}

TEST(Threads, RunSignalAndReportExitCodes) {
  LONG counter = 0;
  DWORD id = 0;
  // Created suspended; id receives the new thread's identifier.
  HANDLE thread = CreateThread(nullptr, 0, AddOne, &counter, CREATE_SUSPENDED, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, GetCurrentThreadId());
  // The 20 ms wait times out because a suspended thread has not run and so has not ended.
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);  // Suspended: not yet run.
  ResumeThread(thread);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  // Exactly one increment: the thread ran once after ResumeThread.
  EXPECT_EQ(counter, 1);
  CloseHandle(thread);

  // Makes the next thread creation fail: the first call below gets null, and the one after it
  // succeeds.
  platform::testing::FailThreadCreation(1);
  EXPECT_EQ(CreateThread(nullptr, 0, AddOne, &counter, 0, nullptr), nullptr);
  HANDLE again = CreateThread(nullptr, 0, AddOne, &counter, 0, nullptr);
  ASSERT_NE(again, nullptr);
  // Waited for because the thread increments counter, a local of this test, which must outlive it.
  WaitForSingleObject(again, INFINITE);
  CloseHandle(again);
}

TEST(Interlocked, Operations) {
  LONG value = 5;
  // Increment and Decrement return the new value; Exchange and ExchangeAdd return the previous one
  // (5, then 9, leaving 12).
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&value, 3), 9);
  // value is 12 and equals the comparand 12, so 1 is stored and the old 12 returned.
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 12), 12);
  EXPECT_EQ(value, 1);
  // The comparand 12 no longer matches 1, so nothing is stored and the current 1 comes back.
  EXPECT_EQ(InterlockedCompareExchange(&value, 7, 12), 1);
  EXPECT_EQ(value, 1);
}

TEST(SystemInformation, ProcessorsVersionMemoryAndCodePages) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
  // Overrides the reported processor count.
  platform::testing::SetProcessorCount(1);
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwNumberOfProcessors, 1u);
  platform::testing::SetProcessorCount(0);

  // The version is the stand-in's own, the kernel only named in the service text.
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  // The release text is set only for the GetVersionExA call and cleared right after.
  platform::testing::SetKernelRelease("4.18.0-553.el8_10.x86_64");
  ASSERT_TRUE(GetVersionExA(&version));
  platform::testing::SetKernelRelease("");
  EXPECT_EQ(version.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(version.dwMajorVersion, 6u);
  EXPECT_EQ(version.dwMinorVersion, 1u);
  // The service text is "Linux " followed by the release that was set.
  EXPECT_STREQ(version.szCSDVersion, "Linux 4.18.0-553.el8_10.x86_64");

  MEMORYSTATUSEX memory = {};
  // dwLength must hold the structure's size before the call.
  memory.dwLength = sizeof(memory);
  ASSERT_TRUE(GlobalMemoryStatusEx(&memory));
  EXPECT_GT(memory.ullTotalPhys, 0u);
  EXPECT_LE(memory.ullAvailPhys, memory.ullTotalPhys);

  // Both the ANSI and the OEM code page report 932.
  EXPECT_EQ(GetACP(), 932u);
  EXPECT_EQ(GetOEMCP(), 932u);
}

TEST(CodePages, Cp932RoundTrips) {
  // u8 literals stay UTF-8 whatever the execution character set (CP932 here).
  const std::string utf8 = reinterpret_cast<const char*>(u8"表示 ｱｲｳ ﾃｽﾄ 漢字かなカナ ①");
  std::string cp932 = platform::Utf8ToCp932(utf8);
  // The first character takes two bytes, and its second byte has the value of a backslash, which
  // path parsing must not take for a separator.
  EXPECT_EQ(static_cast<unsigned char>(cp932[0]), 0x95);
  EXPECT_EQ(static_cast<unsigned char>(cp932[1]), 0x5C);
  EXPECT_EQ(platform::Cp932ToUtf8(cp932), utf8);

  WCHAR wide[64];
  // A length of -1 means the source is NUL-terminated and the terminator is converted too, so back
  // below is a C string.
  int count = MultiByteToWideChar(932, 0, cp932.c_str(), -1, wide, 64);
  ASSERT_GT(count, 0);
  char back[128];
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, back, sizeof(back), nullptr, nullptr);
  ASSERT_GT(bytes, 0);
  EXPECT_EQ(std::string(back), utf8);
  // An invalid sequence does not swallow the text.
  EXPECT_EQ(platform::Cp932ToUtf8("a\x81"), "a?");
}

// Two threads converting at once each keep one converter per direction, opened on first use; the
// texts still convert after an invalid sequence has left a converter mid-way.
TEST(CodePages, EachThreadKeepsOneConverterPerDirection) {
  const std::string utf8 = reinterpret_cast<const char*>(u8"ログ 表示 ①");
  const std::string cp932 = platform::Utf8ToCp932(utf8);
  EXPECT_EQ(platform::Cp932ToUtf8(cp932), utf8);  // This thread has both directions open now.
  auto convert = [&](bool* ok) {
    *ok = true;
    // Stops at the first mismatch; ok keeps the last result for the check after the join.
    for (int i = 0; i < 200 && *ok; ++i) {
      *ok = platform::Cp932ToUtf8(cp932) == utf8 && platform::Utf8ToCp932(utf8) == cp932 &&
            platform::Cp932ToUtf8("a\x81") == "a?";
    }
  };
  // Counted after this thread has opened both directions above, so its own conversions in convert
  // add none.
  const int before = platform::testing::CountCodePageConverters();
  bool first = false, second = false;
  std::thread other(convert, &first);
  // Runs alongside the other thread, so both convert at the same time.
  convert(&second);
  other.join();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  // Only the other thread opened any: its own two.
  EXPECT_EQ(platform::testing::CountCodePageConverters() - before, 2);
}

TEST(Modules, UnknownLibrariesAnswerNull) {
  // A real platform library name gets null just like an unknown one.
  EXPECT_EQ(LoadLibraryA("dwmapi.dll"), nullptr);
  EXPECT_EQ(LoadLibraryA("nonexistent.dll"), nullptr);
  // A null module answers null for any name.
  EXPECT_EQ(GetProcAddress(nullptr, "Anything"), nullptr);
}

TEST(ProcessHeap, ReallocZeroesGrowthAndFaultsRefuse) {
  HANDLE heap = GetProcessHeap();
  auto* block = static_cast<unsigned char*>(HeapAlloc(heap, 0, 4));
  ASSERT_NE(block, nullptr);
  // Filled with 0xAB so that kept bytes can be told apart from zeroed growth.
  std::memset(block, 0xAB, 4);
  block = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, 64));
  ASSERT_NE(block, nullptr);
  // Byte 3, the last of the old four, keeps its value; HEAP_ZERO_MEMORY zeroes only bytes 4 to 63.
  EXPECT_EQ(block[3], 0xAB);
  for (int i = 4; i < 64; ++i) ASSERT_EQ(block[i], 0) << i;
  EXPECT_EQ(HeapSize(heap, 0, block), 64u);
  HeapFree(heap, 0, block);
  // Refuses only the next allocation; the one after it succeeds.
  platform::testing::FailHeapAllocations(1);
  EXPECT_EQ(HeapAlloc(heap, 0, 8), nullptr);
  void* ok = HeapAlloc(heap, 0, 8);
  EXPECT_NE(ok, nullptr);
  HeapFree(heap, 0, ok);
}

TEST(ProcessHeap, BlockLimitRefusesLargerBlocksOnly) {
  HANDLE heap = GetProcessHeap();
  // A limit of 64: a block of exactly 64 bytes is allowed, 65 is refused.
  platform::testing::LimitHeapBlocks(64);
  void* block = HeapAlloc(heap, 0, 64);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(HeapAlloc(heap, HEAP_ZERO_MEMORY, 65), nullptr);
  // A refused growth leaves the block as it was.
  EXPECT_EQ(HeapReAlloc(heap, 0, block, 65), nullptr);
  EXPECT_EQ(HeapSize(heap, 0, block), 64u);
  // A limit of 0 lifts it, so the same growth now succeeds.
  platform::testing::LimitHeapBlocks(0);
  block = HeapReAlloc(heap, 0, block, 65);
  EXPECT_NE(block, nullptr);
  HeapFree(heap, 0, block);
}

class FileNamespace : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in this local array, so root_ copies the name before the array
    // goes away.
    char pattern[] = "/tmp/zyvel-kernel-XXXXXX";
    root_ = mkdtemp(pattern);
    // Drive paths in the tests resolve under root_: C:\x\a.txt is root_/x/a.txt.
    platform::testing::SetMappedRoot(root_);
    std::system(("mkdir -p " + root_ + "/x").c_str());
    std::ofstream(root_ + "/x/a.txt") << "hello";
    char cwd[4096];
    // Saved because a test changes the current directory; TearDown changes back before removing
    // the tree.
    saved_ = getcwd(cwd, sizeof(cwd));
  }
  void TearDown() override {
    chdir(saved_.c_str());
    platform::testing::ResetAll();
    std::system(("rm -rf " + root_).c_str());
  }
  std::string root_;
  std::string saved_;
};

std::string ReadAll(const char* name) {
  HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<none>";
  char buffer[256];
  DWORD read = 0;
  ReadFile(file, buffer, sizeof(buffer), &read, nullptr);
  CloseHandle(file);
  return std::string(buffer, read);
}

TEST_F(FileNamespace, DriveLettersSeparatorsAndCase) {
  // Upper-case names still find the lower-case file on disk.
  EXPECT_EQ(ReadAll("C:\\X\\A.TXT"), "hello");
  // Another drive letter and forward slashes lead to the same file.
  EXPECT_EQ(ReadAll("d:/x/a.txt"), "hello");
  // A leading backslash starts at the root, and "x\.\..\X" resolves to X.
  EXPECT_EQ(ReadAll("\\x\\.\\..\\X\\a.TXT"), "hello");
  EXPECT_EQ(ReadAll("C:\\X\\B.TXT"), "<none>");
  // The error code left by the failed open inside ReadAll.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileNamespace, CaseIsMatchedInDirectoriesLargerThanOneRead) {
  // 300 entries of 60-byte names fill several reads of a directory listing: a name in another
  // case is found wherever its entry falls.
  for (int i = 0; i < 300; ++i) {
    char name[80];
    std::snprintf(name, sizeof name, "/x/entry-%03d-with-a-name-long-enough-to-fill-the-listing.txt", i);
    std::ofstream(root_ + name) << i;
  }
  // Steps of 23 sample 0, 23, ... up to 299, the last entry, across the whole listing.
  for (int i = 0; i < 300; i += 23) {
    char name[80];
    std::snprintf(name, sizeof name, "C:\\X\\ENTRY-%03d-WITH-A-NAME-LONG-ENOUGH-TO-FILL-THE-LISTING.TXT", i);
    EXPECT_EQ(ReadAll(name), std::to_string(i)) << name;
  }
  // Entries run from 0 to 299, so entry 300 does not exist.
  EXPECT_EQ(ReadAll("C:\\X\\ENTRY-300-WITH-A-NAME-LONG-ENOUGH-TO-FILL-THE-LISTING.TXT"), "<none>");
}

TEST_F(FileNamespace, BackslashInsideDoubleByteCharacterIsNoSeparator) {
  // 表 is 0x95 0x5C in CP932: the file "表.txt" must not be read as a directory "\x95" + "\.txt".
  std::ofstream(root_ + "/x/" + reinterpret_cast<const char*>(u8"表.txt")) << "table";
  // The path is given in CP932 bytes while the file on disk has a UTF-8 name.
  EXPECT_EQ(ReadAll("C:\\x\\\x95\x5C.txt"), "table");
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA("C:\\x\\\x95\x5C*", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // The found name comes back in CP932, not in the UTF-8 used on disk.
  EXPECT_STREQ(data.cFileName, "\x95\x5C.txt");
  FindClose(find);
}

TEST_F(FileNamespace, CurrentDirectoryReadsAsDrivePath) {
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\X"));
  char buffer[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(sizeof(buffer), buffer);
  // The drive letter is C and the directory keeps its on-disk case, x, not the X it was set with.
  EXPECT_STREQ(buffer, "C:\\x");
  EXPECT_EQ(length, 4u);
  // Too small for "C:\x": 4 characters plus the terminator makes 5.
  EXPECT_EQ(GetCurrentDirectoryA(2, buffer), 5u);  // Too small: the size needed.
  // A relative name resolves against the current directory, case-insensitively.
  EXPECT_EQ(ReadAll("A.TXT"), "hello");
}

TEST_F(FileNamespace, CreateWriteSeekReadDelete) {
  const char* name = "C:\\x\\new.bin";
  HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "0123456789", 10, &written, nullptr));
  EXPECT_EQ(written, 10u);
  CloseHandle(file);
  // CREATE_NEW refuses a name that already exists.
  EXPECT_EQ(CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));

  // OPEN_ALWAYS opens the existing file without truncating it, so its size is still 10.
  file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  EXPECT_EQ(GetFileSize(file, nullptr), 10u);
  // Three back from the end of 10 bytes gives offset 7.
  EXPECT_EQ(SetFilePointer(file, -3, nullptr, FILE_END), 7u);
  char tail[8] = {};
  DWORD read = 0;
  // Asks for 8 bytes but only 3 remain; tail was zeroed, so the NUL after them ends the string.
  EXPECT_TRUE(ReadFile(file, tail, sizeof(tail), &read, nullptr));
  EXPECT_EQ(read, 3u);
  EXPECT_STREQ(tail, "789");
  // A position before the start is refused.
  EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  CloseHandle(file);
  EXPECT_TRUE(DeleteFileA(name));
  EXPECT_FALSE(DeleteFileA(name));
  EXPECT_EQ(GetFileAttributesA("C:\\x"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

TEST_F(FileNamespace, FindFilesWithWildcards) {
  std::ofstream(root_ + "/x/b.dat") << "1";
  std::ofstream(root_ + "/x/c.txt") << "22";
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  // The pattern matches case-insensitively: a.txt and c.txt, not b.dat.
  HANDLE find = FindFirstFileA("C:\\X\\*.TXT", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // do-while because FindFirstFileA has already filled data with the first match.
  do names.push_back(data.cFileName);
  while (FindNextFileA(find, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  FindClose(find);
  // The comparison needs this order, a.txt before c.txt.
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "c.txt"}));

  find = FindFirstFileA("C:\\x\\*", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  int directories = 0, files = 0;
  do (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? ++directories : ++files;
  while (FindNextFileA(find, &data));
  FindClose(find);
  EXPECT_EQ(directories, 2);  // "." and "..", as on the platform.
  // a.txt, b.dat and c.txt.
  EXPECT_EQ(files, 3);
  EXPECT_EQ(FindFirstFileA("C:\\x\\*.none", &data), INVALID_HANDLE_VALUE);
}

TEST_F(FileNamespace, OpenFaultsAndTemporaryFiles) {
  // Only the next open fails, so the second ReadAll succeeds.
  platform::testing::FailFileOpens(1);
  EXPECT_EQ(ReadAll("C:\\x\\a.txt"), "<none>");
  EXPECT_EQ(ReadAll("C:\\x\\a.txt"), "hello");

  char temp[MAX_PATH];
  // A unique value of 0 lets the call choose the number and create the file, which the attribute
  // check below finds.
  UINT unique = GetTempFileNameA("C:\\x", "zv", 0, temp);
  EXPECT_NE(unique, 0u);
  // The first 7 characters are the directory, a backslash and the prefix.
  EXPECT_EQ(std::strncmp(temp, "C:\\x\\zv", 7), 0);
  EXPECT_NE(GetFileAttributesA(temp), INVALID_FILE_ATTRIBUTES);
  char tempPath[MAX_PATH];
  EXPECT_GT(GetTempPathA(sizeof(tempPath), tempPath), 0u);
}

TEST(Timer, FakeClockDrivesEveryClock) {
  platform::testing::UseFakeClock(true);
  platform::testing::SetFakeClockMilliseconds(1000);
  EXPECT_EQ(timeGetTime(), 1000u);
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  // 1000 ms on the fake clock reads as 1 second of counter ticks.
  EXPECT_EQ(counter.QuadPart / frequency.QuadPart, 1);
  platform::testing::AdvanceFakeClock(2500);
  // 2500 µs is 2.5 ms, and the millisecond reading truncates it to 2.
  EXPECT_EQ(timeGetTime(), 1002u);
  platform::testing::UseFakeClock(false);
  TIMECAPS caps;
  // The multimedia timer calls succeed regardless of the clock in use.
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof(caps)), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeBeginPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
  EXPECT_EQ(timeEndPeriod(1), static_cast<MMRESULT>(TIMERR_NOERROR));
}

TEST(Timer, TheDrivingThreadsSleepsAndReadingsMoveTheFakeClock) {
  platform::testing::UseFakeClock(true);
  platform::testing::SetFakeClockMilliseconds(1000);
  platform::testing::DriveFakeClockFromThisThread(true);
  // The fake clock goes from 1000 to 61000 ms.
  Sleep(60000);  // Taken by the fake clock: no real minute passes.
  LARGE_INTEGER first, second;
  QueryPerformanceCounter(&first);
  QueryPerformanceCounter(&second);
  // 61000 ms is 61,000,000 µs, plus 1 µs for this reading; at 10 counts per microsecond that is
  // 61000001 × 10.
  EXPECT_EQ(first.QuadPart, 61000001 * 10);  // The sleep, then a microsecond for the reading.
  EXPECT_EQ(second.QuadPart - first.QuadPart, 10);
  // Another thread reads the same clock without moving it.
  DWORD seen[2] = {};
  std::thread other([&] {
    seen[0] = timeGetTime();
    seen[1] = timeGetTime();
  });
  other.join();
  // The driving thread's two readings added only 2 µs, so whole milliseconds still read 61000.
  EXPECT_EQ(seen[0], 61000u);
  EXPECT_EQ(seen[1], 61000u);
  platform::testing::DriveFakeClockFromThisThread(false);
  // With no driving thread, readings leave the clock as it is.
  EXPECT_EQ(GetTickCount(), GetTickCount());
  platform::testing::DriveFakeClockFromThisThread(true);
  platform::testing::UseFakeClock(false);  // Ends the driving too.
  platform::testing::UseFakeClock(true);
  platform::testing::SetFakeClockMilliseconds(5);
  EXPECT_EQ(timeGetTime(), timeGetTime());
  platform::testing::UseFakeClock(false);
}

// What OutputDebugStringA writes to stderr while the variable reads as given (null: unset). The
// stderr descriptor goes to a file for the call.
std::string StderrOfDebugOutput(const char* variable, const char* text) {
  if (variable)
    setenv("ZYVEL_DEBUG_OUTPUT", variable, 1);
  else
    unsetenv("ZYVEL_DEBUG_OUTPUT");
  char path[] = "/tmp/zyvel-debug-output-XXXXXX";
  const int file = mkstemp(path);
  EXPECT_GE(file, 0);
  // Flushed before the redirect so earlier buffered stderr output does not land in the file.
  std::fflush(stderr);
  // Keeps the original stderr descriptor so it can be put back on descriptor 2 afterwards.
  const int saved = dup(2);
  dup2(file, 2);
  OutputDebugStringA(text);
  // Flushed while still redirected so the call's output reaches the file before stderr is
  // restored.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(file);
  // Unset so that later tests start without the variable.
  unsetenv("ZYVEL_DEBUG_OUTPUT");
  std::ifstream written(path, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  std::remove(path);
  return content;
}

TEST(DebugOutput, ReachesStderrOnlyWhenAskedFor) {
  const std::string line = "\x83\x65\x83\x58\x83\x67 17987.06MB\n";  // "テスト" in CP932.
  const struct {
    const char* variable;
    std::string shown;
  } cases[] = {
      {nullptr, ""},
      {"0", ""},
      {"", ""},
      {"yes", ""},
      {"1", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 17987.06MB\n"},  // As UTF-8.
  };
  // Only "1" turns the output on; unset, "0", empty and "yes" all show nothing, and the shown text
  // is converted from CP932 to UTF-8.
  for (const auto& c : cases)
    EXPECT_EQ(StderrOfDebugOutput(c.variable, line.c_str()), c.shown) << (c.variable ? c.variable : "(unset)");
}

TEST(DebugOutput, ACapturingTestSeesEveryLineWithoutTheVariable) {
  std::string captured;
  // The callback gets the text even though the variable is unset, while stderr stays empty.
  platform::testing::CaptureDebugOutput([&](const std::string& text) { captured += text; });
  EXPECT_EQ(StderrOfDebugOutput(nullptr, "start-up\n"), "");
  // An empty function ends the capture before captured, which the callback refers to, is read and
  // goes out of scope.
  platform::testing::CaptureDebugOutput({});
  EXPECT_EQ(captured, "start-up\n");
}

}  // namespace
