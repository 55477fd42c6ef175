// Large heap blocks released and taken again: in sanitizer builds they wait, poisoned, before a
// block of their size takes them; in every build a block asked for zeroed comes zeroed and a
// reused block behaves as a fresh one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/kernel.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

bool AllBytesAre(const void* block, SIZE_T size, uint8_t value) {
  const auto* bytes = static_cast<const uint8_t*>(block);
  for (SIZE_T i = 0; i < size; ++i)
    if (bytes[i] != value) return false;
  return true;
}

// Releases blocks of 2 MB, 18 MB in all: blocks released before them have waited long enough.
void ReleaseEnoughBehind(HANDLE heap) {
  std::vector<void*> blocks;
  for (int i = 0; i < 9; ++i) blocks.push_back(HeapAlloc(heap, 0, SIZE_T{2} << 20));
  for (void* block : blocks) EXPECT_TRUE(HeapFree(heap, 0, block));
}

// Rounds of blocks of one size, each written all over and released, then taken again once they
// have waited.
TEST(KeptBlocks, BlocksTakenAgainAreZeroedWhenAskedAndGrowAsFreshOnes) {
  HANDLE heap = GetProcessHeap();
  for (SIZE_T size : {SIZE_T{128} << 10, SIZE_T{1} << 20, (SIZE_T{4} << 20) - 64}) {
    SCOPED_TRACE(size);
    for (int round = 0; round < 3; ++round) {
      std::vector<void*> blocks;
      for (int i = 0; i < 4; ++i) {
        void* block = HeapAlloc(heap, HEAP_ZERO_MEMORY, size);
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(AllBytesAre(block, size, 0)) << "round " << round << ", block " << i;
        EXPECT_EQ(HeapSize(heap, 0, block), size);
        std::memset(block, 0xAB, size);
        blocks.push_back(block);
      }
      // A taken block grows as any other: its growth is zeroed and its bytes stay.
      void* grown = HeapReAlloc(heap, HEAP_ZERO_MEMORY, blocks.back(), size + 4096);
      ASSERT_NE(grown, nullptr);
      EXPECT_TRUE(AllBytesAre(grown, size, 0xAB));
      EXPECT_TRUE(AllBytesAre(static_cast<uint8_t*>(grown) + size, 4096, 0));
      blocks.back() = grown;
      for (void* block : blocks) EXPECT_TRUE(HeapFree(heap, 0, block));
      ReleaseEnoughBehind(heap);
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
// A released block is poisoned while it waits, so a pointer used after the release is reported;
// the next block of its size is another one until 16 MB more were released behind it.
TEST(KeptBlocks, AReleasedBlockIsPoisonedAndWaitsBeforeItIsTakenAgain) {
  HANDLE heap = GetProcessHeap();
  constexpr SIZE_T kSize = SIZE_T{1} << 20;
  void* released = HeapAlloc(heap, 0, kSize);
  ASSERT_NE(released, nullptr);
  EXPECT_TRUE(HeapFree(heap, 0, released));
  EXPECT_TRUE(__asan_address_is_poisoned(released));
  EXPECT_TRUE(__asan_address_is_poisoned(static_cast<uint8_t*>(released) + kSize / 2));
  void* next = HeapAlloc(heap, 0, kSize);
  EXPECT_NE(next, released);
  EXPECT_TRUE(HeapFree(heap, 0, next));
  ReleaseEnoughBehind(heap);
  EXPECT_TRUE(__asan_address_is_poisoned(released));
  // Blocks of the size released earlier in the process may come first; this one comes after them.
  std::vector<void*> taken;
  bool reused = false;
  for (int i = 0; i < 64 && !reused; ++i) {
    void* block = HeapAlloc(heap, HEAP_ZERO_MEMORY, kSize);
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(__asan_address_is_poisoned(block));
    EXPECT_TRUE(AllBytesAre(block, kSize, 0));
    reused = block == released;
    taken.push_back(block);
  }
  EXPECT_TRUE(reused) << "a block that has waited is taken again";
  for (void* block : taken) EXPECT_TRUE(HeapFree(heap, 0, block));
}
#endif

}  // namespace
