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
// The sanitizer runtime's hooks on every block made and freed (GCC ships no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*made)(const volatile void*, size_t),
                                                         void (*freed)(const volatile void*));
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

// The blocks this thread makes and frees, as the sanitizer's hooks (and libFuzzer's leak check)
// count them.
thread_local bool t_counting = false;
thread_local long t_made = 0, t_freed = 0;
void CountMade(const volatile void*, size_t) {
  if (t_counting) ++t_made;
}
void CountFreed(const volatile void*) {
  if (t_counting) ++t_freed;
}

// Once blocks have settled in the waiting list, a block made afresh (none of its size has waited
// long enough) sends the oldest waiting one back: making and releasing it frees as many blocks as
// it makes, so that a fuzzer's step that makes a picture and deletes it does not read as a leak.
TEST(KeptBlocks, ABlockMadeAfreshOnceBlocksHaveSettledFreesAnother) {
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(CountMade, CountFreed) != 0;
  ASSERT_TRUE(hooked);
  HANDLE heap = GetProcessHeap();
  std::vector<void*> settled;
  for (int i = 0; i < 60; ++i) settled.push_back(HeapAlloc(heap, 0, SIZE_T{1} << 20));
  for (void* block : settled) EXPECT_TRUE(HeapFree(heap, 0, block));
  for (SIZE_T size : {SIZE_T{200} << 10, SIZE_T{3} << 20, SIZE_T{1} << 20}) {
    for (int round = 0; round < 8; ++round) {
      t_made = t_freed = 0;
      t_counting = true;
      void* block = HeapAlloc(heap, HEAP_ZERO_MEMORY, size);
      const bool freed = HeapFree(heap, 0, block);
      t_counting = false;
      ASSERT_NE(block, nullptr);
      EXPECT_TRUE(freed);
      EXPECT_LE(t_made, t_freed) << size << " bytes, round " << round;
    }
  }
}
#endif

}  // namespace
