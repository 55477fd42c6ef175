// Sample pools: properties and alignment, commit and decommit with samples out, last-in first-out
// reuse, the free count and notification, and GetBuffer waiting on other threads.
#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <thread>
#include <vector>

#include "media/framework/heap_sample_pool.h"
#include "media_test_support.h"

namespace media_test {
namespace {

using SamplePools = MediaTest;

// Waits at most ten seconds for a condition polled by the test; never a timing assertion.
template <typename Condition>
bool WaitUntil(Condition condition) {
  // The DWORD subtraction is modular, so the elapsed time stays right even if the tick count wraps
  // between the two reads; polling every millisecond ends the wait soon after the condition holds.
  const DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > 10000) return false;
    Sleep(1);
  }
  return true;
}

// A thread whose end the test can wait for with a bound.
class BoundedThread {
 public:
  // m_done is declared before m_thread, so the event is created before the thread starts and the
  // body may signal it at any moment; members are built in declaration order, not in the order of
  // the initializer list.
  template <typename Body>
  explicit BoundedThread(Body body)
      : m_done(CreateEventA(nullptr, TRUE, FALSE, nullptr)), m_thread([this, body] {
          body();
          SetEvent(m_done);
        }) {}
  // Joining before closing the handle means the thread has set the event before the handle is
  // closed.
  ~BoundedThread() {
    if (m_thread.joinable()) m_thread.join();
    CloseHandle(m_done);
  }
  // Returns false when the body has not ended within the bound, so a test fails instead of
  // hanging; the default bound matches WaitUntil's ten seconds.
  bool Finished(DWORD milliseconds = 10000) { return WaitForSingleObject(m_done, milliseconds) == WAIT_OBJECT_0; }

 private:
  HANDLE m_done;
  std::thread m_thread;
};

// A pool as the framework makes it, held through its class.
struct Pool {
  // Holds the one reference CreateInstance returns; a test that releases it itself must set this
  // to null so the destructor does not release it a second time.
  Z_CHeapSamplePool* pool = nullptr;
  Pool() {
    IMemAllocator* allocator = nullptr;
    EXPECT_EQ(Z_CHeapSamplePool::CreateInstance(nullptr, IID_IMemAllocator, reinterpret_cast<void**>(&allocator)),
              S_OK);
    // The static_cast needs the object behind IMemAllocator to be a Z_CHeapSamplePool, and the
    // tests' direct calls such as WaitingCount depend on it.
    pool = static_cast<Z_CHeapSamplePool*>(allocator);
  }
  ~Pool() {
    if (pool) {
      // Decommitting before the last Release returns the pool to its uncommitted state, whatever
      // state the test left it in.
      pool->Decommit();
      pool->Release();
    }
  }
  HRESULT Set(LONG count, LONG size, LONG alignment = 1, LONG prefix = 0, ALLOCATOR_PROPERTIES* actual = nullptr) {
    // The request fields go in the order count, size, alignment, prefix; a local result is passed
    // when the caller wants none, because SetProperties answers a null result pointer with
    // E_POINTER, as the first test checks.
    ALLOCATOR_PROPERTIES request{count, size, alignment, prefix}, got{};
    return pool->SetProperties(&request, actual ? actual : &got);
  }
  // AM_GBF_NOWAIT is the default, so a helper call never blocks; a test that wants a blocking
  // request passes 0 or calls GetBuffer itself.
  IMediaSample* Take(DWORD flags = AM_GBF_NOWAIT) {
    IMediaSample* sample = nullptr;
    EXPECT_EQ(pool->GetBuffer(&sample, nullptr, nullptr, flags), S_OK);
    return sample;
  }
  LONG FreeCount() {
    // Starts at -1 so a failed GetFreeCount shows as a count no pool could report.
    LONG free = -1;
    EXPECT_EQ(pool->GetFreeCount(&free), S_OK);
    return free;
  }
};

TEST_F(SamplePools, PropertiesRoundTheSlotToTheAlignment) {
  struct Case {
    LONG size, alignment, prefix;
    HRESULT expected;
    LONG storedSize;
  };
  // Worked cases: 0x7FFFFFF0 plus a 0x20 prefix is 0x80000010, past INT_MAX, so it is refused;
  // INT_MAX with alignment 1 and no prefix fits exactly and is kept whole; alignment 65536 raises
  // a one-byte slot to 65536.
  const Case cases[] = {
      {10, 1, 0, S_OK, 10},
      {10, 8, 4, S_OK, 12},  // 10 + 4 raised to 16, less the prefix.
      {16, 16, 0, S_OK, 16},
      {1, 65536, 0, S_OK, 65536},
      {10, 0, 0, VFW_E_BADALIGN, 0},
      {10, 3, 0, VFW_E_BADALIGN, 0},  // Not a divisor of the 64 KiB granularity.
      {10, 131072, 0, VFW_E_BADALIGN, 0},
      {10, -8, 0, VFW_E_BADALIGN, 0},
      {-1, 1, 0, E_INVALIDARG, 0},
      {10, 1, -4, E_INVALIDARG, 0},
      {0x7FFFFFF0, 16, 0x20, E_INVALIDARG, 0},  // The slot would not fit in 32 bits.
      {INT_MAX, 1, 0, S_OK, INT_MAX},
      {INT_MAX, 1, INT_MAX, E_INVALIDARG, 0},
      {INT_MIN, 1, 0, E_INVALIDARG, 0},
      {10, 1, INT_MIN, E_INVALIDARG, 0},
      {10, INT_MIN, 0, VFW_E_BADALIGN, 0},
      {10, INT_MAX, 0, VFW_E_BADALIGN, 0},
  };
  for (const Case& c : cases) {
    Pool pool;
    // Filled with nines so the test sees the pool write every field, leaving count and size at
    // zero whenever it refuses.
    ALLOCATOR_PROPERTIES actual{9, 9, 9, 9};
    EXPECT_EQ(pool.Set(3, c.size, c.alignment, c.prefix, &actual), c.expected) << c.size << "/" << c.alignment;
    EXPECT_EQ(actual.cbBuffer, c.storedSize);
    if (c.expected == S_OK) {
      EXPECT_EQ(actual.cBuffers, 3);
      EXPECT_EQ(actual.cbAlign, c.alignment);
      EXPECT_EQ(actual.cbPrefix, c.prefix);
      ALLOCATOR_PROPERTIES stored{};
      // GetProperties must report the rounded size that SetProperties returned, not the size
      // requested.
      EXPECT_EQ(pool.pool->GetProperties(&stored), S_OK);
      EXPECT_EQ(stored.cbBuffer, c.storedSize);
    } else {
      EXPECT_EQ(actual.cBuffers, 0);
    }
  }
  Pool pool;
  ALLOCATOR_PROPERTIES request{1, 1, 1, 0};
  EXPECT_EQ(pool.pool->SetProperties(&request, nullptr), E_POINTER);
  EXPECT_EQ(pool.pool->GetProperties(nullptr), E_POINTER);
}

TEST_F(SamplePools, BuffersSitBehindTheirPrefixOnAlignedSlots) {
  Pool pool;
  // 100 bytes plus the 8-byte prefix is 108, which the 64-byte alignment raises to 128-byte slots.
  ASSERT_EQ(pool.Set(4, 100, 64, 8), S_OK);
  ASSERT_EQ(pool.pool->Commit(), S_OK);
  std::vector<IMediaSample*> samples;
  std::vector<uintptr_t> starts;
  for (int i = 0; i < 4; ++i) {
    samples.push_back(pool.Take());
    BYTE* buffer = nullptr;
    samples.back()->GetPointer(&buffer);
    // Subtracting the prefix gives the slot start, which is what the alignment applies to; the
    // buffer itself sits 8 bytes past an aligned address.
    EXPECT_EQ((reinterpret_cast<uintptr_t>(buffer) - 8) % 64, 0u);
    EXPECT_EQ(samples.back()->GetSize(), 120);  // 100 + 8 raised to 128, less the prefix.
    std::memset(buffer - 8, 0x5A, 128);         // Prefix and buffer are ours to write (ASan agrees).
    starts.push_back(reinterpret_cast<uintptr_t>(buffer));
  }
  // Samples come out in the pool's last-in first-out order, so the addresses are sorted before
  // checking that neighbouring slots are exactly one 128-byte slot apart.
  std::sort(starts.begin(), starts.end());
  for (size_t i = 1; i < starts.size(); ++i) EXPECT_EQ(starts[i] - starts[i - 1], 128u);
  for (IMediaSample* sample : samples) sample->Release();
}

TEST_F(SamplePools, CommitIsNeededAndRefusesPropertiesThatDoNotHold) {
  Pool pool;
  IMediaSample* sample = nullptr;
  // Before a commit both the waiting and the non-waiting forms fail at once; neither blocks.
  EXPECT_EQ(pool.pool->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  EXPECT_EQ(pool.pool->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_NOT_COMMITTED);
  EXPECT_EQ(pool.pool->GetBuffer(nullptr, nullptr, nullptr, 0), E_POINTER);
  EXPECT_EQ(pool.pool->Commit(), VFW_E_SIZENOTSET);
  ASSERT_EQ(pool.Set(0, 10), S_OK);
  // A count of zero is accepted as properties but still leaves nothing to commit.
  EXPECT_EQ(pool.pool->Commit(), VFW_E_SIZENOTSET);
  ASSERT_EQ(pool.Set(1, 10), S_OK);
  ASSERT_EQ(pool.pool->Commit(), S_OK);
  // A second Commit while already committed succeeds and changes nothing.
  EXPECT_EQ(pool.pool->Commit(), S_OK);
  EXPECT_EQ(pool.Set(1, 20), VFW_E_ALREADY_COMMITTED);
  IMediaSample* held = pool.Take();
  // With the only buffer held, a non-waiting request fails with VFW_E_TIMEOUT and leaves the out
  // pointer null.
  EXPECT_EQ(pool.pool->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  EXPECT_EQ(sample, nullptr);
  pool.pool->Decommit();
  // Decommit with a sample still out keeps the properties locked until that sample returns.
  EXPECT_EQ(pool.Set(1, 20), VFW_E_BUFFERS_OUTSTANDING);
  held->Release();
  EXPECT_EQ(pool.Set(1, 20), S_OK);
}

TEST_F(SamplePools, ReleasedSamplesComeBackLastInFirstOut) {
  Pool pool;
  ASSERT_EQ(pool.Set(4, 16), S_OK);
  // Before any commit the free count reports the buffer count, 4 here.
  EXPECT_EQ(pool.FreeCount(), 4);  // Before any allocation: the buffer count.
  ASSERT_EQ(pool.pool->Commit(), S_OK);
  IMediaSample* a = pool.Take();
  IMediaSample* b = pool.Take();
  IMediaSample* c = pool.Take();
  EXPECT_EQ(pool.FreeCount(), 1);
  a->Release();
  c->Release();
  // c went back last, so it comes out first and a after it; b stays out throughout.
  EXPECT_EQ(pool.Take(), c);
  EXPECT_EQ(pool.Take(), a);
  for (IMediaSample* sample : {a, b, c}) sample->Release();
  EXPECT_EQ(pool.FreeCount(), 4);
}

TEST_F(SamplePools, RecommittingUnchangedPropertiesKeepsTheBlockAndSamples) {
  Pool pool;
  ASSERT_EQ(pool.Set(2, 32), S_OK);
  ASSERT_EQ(pool.pool->Commit(), S_OK);
  IMediaSample* first = pool.Take();
  BYTE* buffer = nullptr;
  first->GetPointer(&buffer);
  first->Release();
  ASSERT_EQ(pool.pool->Decommit(), S_OK);
  // Committing again with unchanged properties reuses the same block, so the same sample object
  // and buffer address come back.
  ASSERT_EQ(pool.pool->Commit(), S_OK);
  IMediaSample* again = pool.Take();
  BYTE* bufferAgain = nullptr;
  again->GetPointer(&bufferAgain);
  EXPECT_EQ(again, first);
  EXPECT_EQ(bufferAgain, buffer);
  again->Release();

  // New properties make a new block on the next commit.
  pool.pool->Decommit();
  // 3 buffers of 48 bytes with alignment 1 need no rounding, so GetSize reports exactly 48.
  ASSERT_EQ(pool.Set(3, 48), S_OK);
  ASSERT_EQ(pool.pool->Commit(), S_OK);
  EXPECT_EQ(pool.FreeCount(), 3);
  IMediaSample* resized = pool.Take();
  EXPECT_EQ(resized->GetSize(), 48);
  resized->Release();
}

TEST_F(SamplePools, DecommitWithSamplesOutKeepsThePoolUntilTheLastComesBack) {
  Pool pool;
  ASSERT_EQ(pool.Set(3, 16), S_OK);
  ASSERT_EQ(pool.pool->Commit(), S_OK);
  IMediaSample* first = pool.Take();
  IMediaSample* second = pool.Take();
  ASSERT_EQ(pool.pool->Decommit(), S_OK);
  // After Decommit with samples out, only the pool's own reference keeps it alive.
  pool.pool->Release();  // The caller's reference goes; the pool's own keeps it alive.
  // Cleared so the Pool destructor does not decommit or release an object the test has already let
  // go.
  pool.pool = nullptr;
  // LiveObjectCount stays at 1, the pool, until the second of the two outstanding samples returns.
  EXPECT_EQ(Z_CNamedObject::LiveObjectCount.load(), 1);
  first->Release();
  EXPECT_EQ(Z_CNamedObject::LiveObjectCount.load(), 1);
  second->Release();  // The last sample back frees the buffers and the pool with them.
  EXPECT_EQ(Z_CNamedObject::LiveObjectCount.load(), 0);
}

TEST_F(SamplePools, CommitDuringAPendingDecommitServesTheSamplesStillOut) {
  Pool pool;
  ASSERT_EQ(pool.Set(2, 16), S_OK);
  ASSERT_EQ(pool.pool->Commit(), S_OK);
  IMediaSample* out = pool.Take();
  ASSERT_EQ(pool.pool->Decommit(), S_OK);
  // Commit while the decommit still waits for the outstanding sample brings the pool back, and the
  // other free buffer is handed out, not the one still out.
  ASSERT_EQ(pool.pool->Commit(), S_OK);
  IMediaSample* other = pool.Take();
  EXPECT_NE(other, out);
  out->Release();
  other->Release();
  // Both samples return to the recommitted pool, so its free count is the full 2.
  EXPECT_EQ(pool.FreeCount(), 2);
}

TEST_F(SamplePools, FailedAllocationsLeaveThePoolUncommittedAndReadyToTryAgain) {
  Pool pool;
  ASSERT_EQ(pool.Set(2, 16), S_OK);
  // Only the next virtual allocation fails, so the retry a few lines down succeeds with the same
  // properties.
  platform::testing::FailVirtualAllocations(1);
  EXPECT_EQ(pool.pool->Commit(), E_OUTOFMEMORY);
  IMediaSample* sample = nullptr;
  // A commit that fails leaves the pool uncommitted, so GetBuffer refuses instead of handing out a
  // sample.
  EXPECT_EQ(pool.pool->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_NOT_COMMITTED);
  ASSERT_EQ(pool.pool->Commit(), S_OK);
  pool.pool->Decommit();

  // A block beyond any address space.
  ASSERT_EQ(pool.Set(0x7FFFFFFF, 0x7FFFFF00), S_OK);
  // 0x7FFFFFFF buffers of about 2 GiB each come to roughly 2^62 bytes, which no allocation can
  // serve; Set accepts them because each slot alone fits in 32 bits.
  EXPECT_EQ(pool.pool->Commit(), E_OUTOFMEMORY);

  // With event and semaphore creation failing once, creation must report E_OUTOFMEMORY and leave
  // the out pointer null.
  platform::testing::FailEventAndSemaphoreCreation(1);
  IMemAllocator* allocator = nullptr;
  EXPECT_EQ(Z_CHeapSamplePool::CreateInstance(nullptr, IID_IMemAllocator, reinterpret_cast<void**>(&allocator)),
            E_OUTOFMEMORY);
  EXPECT_EQ(allocator, nullptr);
}

TEST_F(SamplePools, APoolLargerThanTheMachineIsRefusedAtCommitBeforeAnySampleIsMade) {
  // Terabytes of buffers: more than any machine can commit, though small enough to map.
  struct Case {
    LONG count, size, alignment, prefix;
  };
  // The second case is 2^30 buffers of 4096 bytes, 2^42 bytes or 4 TiB; the first raises 4096 plus
  // 8 to a 4112-byte slot for INT_MAX buffers.
  const Case cases[] = {{INT_MAX, 4096, 16, 8}, {0x40000000, 4096, 1, 0}, {INT_MAX, 65536, 65536, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    Pool pool;
    ASSERT_EQ(pool.Set(c.count, c.size, c.alignment, c.prefix), S_OK);
    EXPECT_EQ(pool.pool->Commit(), E_OUTOFMEMORY);
    IMediaSample* sample = nullptr;
    EXPECT_EQ(pool.pool->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_NOT_COMMITTED);
    // Properties that fit commit as before.
    ASSERT_EQ(pool.Set(2, c.size, c.alignment, c.prefix), S_OK);
    ASSERT_EQ(pool.pool->Commit(), S_OK);
    EXPECT_EQ(pool.FreeCount(), 2);
  }
}

// Counts the pool's release notices.
class ReleaseCounter final : public IMemAllocatorNotifyCallbackTemp {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The counter lives on the stack, so AddRef and Release only count and never delete; references
  // starts at 1 for the test's own hold.
  ULONG AddRef() override { return static_cast<ULONG>(++references); }
  ULONG Release() override { return static_cast<ULONG>(--references); }
  // One increment per call lets the test count exactly how many releases the pool reported.
  HRESULT NotifyRelease() override {
    ++notices;
    return S_OK;
  }
  std::atomic<int> references{1};
  std::atomic<int> notices{0};
};

// A heap pool that does not answer the notify interface.
class QuietPool : public Z_CHeapSamplePool {
 public:
  // The test expects this pool to refuse IMemAllocatorCallbackTemp while still answering
  // IMemAllocator.
  QuietPool() : Z_CHeapSamplePool("Quiet pool", nullptr, nullptr, false) {}
};

TEST_F(SamplePools, NotificationIsAnsweredOnlyWhenEnabled) {
  Pool pool;
  IMemAllocatorCallbackTemp* callbacks = nullptr;
  ASSERT_EQ(pool.pool->QueryInterface(IID_IMemAllocatorCallbackTemp, reinterpret_cast<void**>(&callbacks)), S_OK);
  ReleaseCounter counter;
  // SetNotify takes a reference on the callback, raising its count to 2, and SetNotify(nullptr)
  // gives that reference back.
  ASSERT_EQ(callbacks->SetNotify(&counter), S_OK);
  EXPECT_EQ(counter.references.load(), 2);
  ASSERT_EQ(pool.Set(1, 8), S_OK);
  ASSERT_EQ(pool.pool->Commit(), S_OK);
  // One sample taken and returned produces exactly one notice.
  pool.Take()->Release();
  EXPECT_EQ(counter.notices.load(), 1);
  ASSERT_EQ(callbacks->SetNotify(nullptr), S_OK);
  EXPECT_EQ(counter.references.load(), 1);
  callbacks->Release();

  auto* quiet = new QuietPool;
  // This AddRef and the final Release bracket the object's life, so the pool is freed when the
  // test ends.
  quiet->InnerUnknown()->AddRef();
  // Preset to a non-null value so the test sees the refused QueryInterface set it to null.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(quiet->InnerUnknown()->QueryInterface(IID_IMemAllocatorCallbackTemp, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(quiet->InnerUnknown()->QueryInterface(IID_IMemAllocator, &out), S_OK);
  static_cast<IMemAllocator*>(out)->Release();
  quiet->InnerUnknown()->Release();
}

TEST_F(SamplePools, TheMemoryAllocatorClassIsTheHeapPool) {
  Pool made;  // Any framework object makes the class known.
  IMemAllocator* allocator = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                             reinterpret_cast<void**>(&allocator)),
            S_OK);
  IMemAllocatorCallbackTemp* callbacks = nullptr;
  EXPECT_EQ(allocator->QueryInterface(IID_IMemAllocatorCallbackTemp, reinterpret_cast<void**>(&callbacks)), S_OK);
  callbacks->Release();
  allocator->Release();

  // Passing an outer unknown asks for aggregation, which this class refuses with
  // CLASS_E_NOAGGREGATION.
  ComRef<platform::testing::FakeReferenceClock> outer(platform::testing::CreateFakeReferenceClock());
  EXPECT_EQ(CoCreateInstance(CLSID_MemoryAllocator, outer.get(), CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                             reinterpret_cast<void**>(&allocator)),
            CLASS_E_NOAGGREGATION);
}

TEST_F(SamplePools, ABlockedGetBufferWakesWhenASampleComesBack) {
  Pool pool;
  ASSERT_EQ(pool.Set(1, 16), S_OK);
  ASSERT_EQ(pool.pool->Commit(), S_OK);
  IMediaSample* held = pool.Take();
  std::atomic<HRESULT> result{E_FAIL};
  IMediaSample* got = nullptr;
  BoundedThread waiter([&] { result = pool.pool->GetBuffer(&got, nullptr, nullptr, 0); });
  // Waiting for WaitingCount to reach 1 makes sure the other thread is blocked inside GetBuffer
  // before the sample returns, so the test covers the wake-up and not a buffer that was already
  // free.
  ASSERT_TRUE(WaitUntil([&] { return pool.pool->WaitingCount() == 1; }));
  held->Release();
  ASSERT_TRUE(waiter.Finished());
  EXPECT_EQ(result.load(), S_OK);
  // The pool has one buffer, so the woken request must get the very sample that was released.
  EXPECT_EQ(got, held);
  got->Release();
}

TEST_F(SamplePools, ABlockedGetBufferFailsWhenThePoolIsDecommitted) {
  Pool pool;
  ASSERT_EQ(pool.Set(1, 16), S_OK);
  ASSERT_EQ(pool.pool->Commit(), S_OK);
  IMediaSample* held = pool.Take();
  std::atomic<HRESULT> result{S_OK};
  // Starts non-null so the test sees the failed wait set the pointer to null.
  IMediaSample* got = reinterpret_cast<IMediaSample*>(1);
  BoundedThread waiter([&] { result = pool.pool->GetBuffer(&got, nullptr, nullptr, 0); });
  ASSERT_TRUE(WaitUntil([&] { return pool.pool->WaitingCount() == 1; }));
  // Decommit wakes the blocked waiter, which fails with VFW_E_NOT_COMMITTED even though the held
  // sample has not come back.
  ASSERT_EQ(pool.pool->Decommit(), S_OK);
  ASSERT_TRUE(waiter.Finished());
  EXPECT_EQ(result.load(), VFW_E_NOT_COMMITTED);
  EXPECT_EQ(got, nullptr);
  held->Release();
}

TEST_F(SamplePools, ThreadsSharingFewBuffersAllGetThroughAndTheCountsAgree) {
  Pool pool;
  ASSERT_EQ(pool.Set(2, 64), S_OK);
  ASSERT_EQ(pool.pool->Commit(), S_OK);
  std::atomic<int> served{0};
  std::atomic<int> failures{0};
  {
    std::vector<std::unique_ptr<BoundedThread>> threads;
    for (int t = 0; t < 4; ++t)
      threads.push_back(std::make_unique<BoundedThread>([&, t] {
        // Four threads share two buffers, so GetBuffer with flags 0 often blocks until another
        // thread releases; each thread writes its own byte and sets times so every sample is used
        // while held.
        for (int i = 0; i < 300; ++i) {
          IMediaSample* sample = nullptr;
          if (pool.pool->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK) {
            ++failures;
            continue;
          }
          BYTE* buffer = nullptr;
          sample->GetPointer(&buffer);
          std::memset(buffer, t, 64);
          REFERENCE_TIME start = i, end = i + 1;
          sample->SetTime(&start, &end);
          sample->Release();
          ++served;
        }
      }));
    // Threads are checked in turn with the ten-second bound; a Decommit wakes any waiter still
    // blocked, whose GetBuffer then fails and is counted.
    for (auto& thread : threads)
      if (!thread->Finished()) pool.pool->Decommit();  // Frees a stuck waiter so the test can end.
    // Each event is manual-reset, so a zero wait confirms every thread has ended before the vector
    // is destroyed and joins them.
    for (auto& thread : threads) ASSERT_TRUE(thread->Finished(0));
  }
  EXPECT_EQ(failures.load(), 0);
  // 4 threads times 300 rounds is 1200 when no GetBuffer failed.
  EXPECT_EQ(served.load(), 1200);
  EXPECT_EQ(pool.FreeCount(), 2);
}

}  // namespace
}  // namespace media_test
