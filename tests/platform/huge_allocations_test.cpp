// Requests for more memory than any machine has: each allocation call of the stand-in answers
// null (and the error its platform counterpart sets), in every build alike, and a block that was
// to grow is left as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/com.h"
#include "platform/kernel.h"

namespace {

// From a terabyte, where the stand-in's ceiling lies (and the address sanitizer's), to sizes whose
// block header would wrap.
const SIZE_T kHugeSizes[] = {
    SIZE_T(1) << 40,       (SIZE_T(1) << 40) + 1, SIZE_T(1) << 44, SIZE_T(1) << 46,
    (SIZE_T(1) << 46) + 1, SIZE_T(1) << 63,       SIZE_MAX - 15,   SIZE_MAX,
};

TEST(HugeAllocations, EveryAllocationCallAnswersNull) {
  HANDLE heap = GetProcessHeap();
  for (SIZE_T size : kHugeSizes) {
    SCOPED_TRACE(size);
    EXPECT_EQ(HeapAlloc(heap, 0, size), nullptr);
    EXPECT_EQ(HeapAlloc(heap, HEAP_ZERO_MEMORY, size), nullptr);
    EXPECT_EQ(HeapReAlloc(heap, 0, nullptr, size), nullptr);
    SetLastError(0);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, size), nullptr);
    EXPECT_EQ(GlobalAlloc(GMEM_ZEROINIT, size), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(CoTaskMemAlloc(size), nullptr);
  }
}

TEST(HugeAllocations, ABlockThatCannotGrowStaysAsItWas) {
  HANDLE heap = GetProcessHeap();
  auto* block = static_cast<unsigned char*>(HeapAlloc(heap, 0, 16));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x5A, 16);
  for (SIZE_T size : kHugeSizes) {
    SCOPED_TRACE(size);
    EXPECT_EQ(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, size), nullptr);
    EXPECT_EQ(HeapSize(heap, 0, block), 16u);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(block[i], 0x5A) << i;
  }
  EXPECT_TRUE(HeapFree(heap, 0, block));
}

}  // namespace
