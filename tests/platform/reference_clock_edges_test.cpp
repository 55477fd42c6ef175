// The system reference clock at the end of its range: advised times whose sum would pass the
// largest REFERENCE_TIME, and a period that would carry the next time past it.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/dshow.h"
#include "platform/kernel.h"

namespace {

constexpr REFERENCE_TIME kLatest = INT64_MAX;

class ReferenceClockEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                               reinterpret_cast<void**>(&clock_)),
              S_OK);
    event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    semaphore_ = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
  }
  void TearDown() override {
    clock_->Release();  // Ends the clock's thread first, so nothing is signalled after the close.
    CloseHandle(event_);
    CloseHandle(semaphore_);
  }

  IReferenceClock* clock_ = nullptr;
  HANDLE event_ = nullptr;
  HANDLE semaphore_ = nullptr;
};

TEST_F(ReferenceClockEdges, AdvisedTimesPastTheEndOfTheRangeAreRefused) {
  const struct {
    REFERENCE_TIME base;
    REFERENCE_TIME stream;
    HRESULT result;
  } cases[] = {
      {kLatest, kLatest, E_INVALIDARG},
      {kLatest, 1, E_INVALIDARG},
      {1, kLatest, E_INVALIDARG},
      {kLatest, 0, S_OK},
      {0, kLatest, S_OK},
      {kLatest - 5, 5, S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.base << " + " << c.stream);
    DWORD_PTR cookie = 0;
    EXPECT_EQ(clock_->AdviseTime(c.base, c.stream, reinterpret_cast<HEVENT>(event_), &cookie), c.result);
    if (c.result == S_OK) {
      EXPECT_EQ(clock_->Unadvise(cookie), S_OK) << "it fired, though its time never comes";
    }
  }
  EXPECT_EQ(WaitForSingleObject(event_, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// Released once at its start, and never again: the next time would lie past the range's end.
// A one-shot advice that comes after the first release marks a pass of the clock's thread over
// both, which would have released the semaphore again had the next time wrapped.
TEST_F(ReferenceClockEdges, APeriodPastTheEndOfTheRangeReleasesOnceOnly) {
  DWORD_PTR periodic = 0;
  ASSERT_EQ(clock_->AdvisePeriodic(1, kLatest, reinterpret_cast<HSEMAPHORE>(semaphore_), &periodic), S_OK);
  ASSERT_EQ(WaitForSingleObject(semaphore_, 10000), WAIT_OBJECT_0);
  DWORD_PTR marker = 0;
  ASSERT_EQ(clock_->AdviseTime(0, 0, reinterpret_cast<HEVENT>(event_), &marker), S_OK);
  ASSERT_EQ(WaitForSingleObject(event_, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore_, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(clock_->Unadvise(periodic), S_OK);
}

}  // namespace
