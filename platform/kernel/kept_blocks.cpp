// Released blocks kept for the next block of their size (see kept_blocks.h).
#include "kernel/kept_blocks.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define PLATFORM_KEEPS_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLATFORM_KEEPS_BLOCKS 1
#endif
#endif

#ifdef PLATFORM_KEEPS_BLOCKS
#include <sanitizer/asan_interface.h>
#endif

namespace platform {

#ifdef PLATFORM_KEEPS_BLOCKS

namespace {

constexpr size_t kKeptBlockMinimum = size_t{128} << 10;
constexpr size_t kKeptBlockMaximum = size_t{4} << 20;
constexpr uint64_t kReuseDelayBytes = uint64_t{16} << 20;
constexpr size_t kKeptBytesLimit = size_t{64} << 20;
// Past either, a block made afresh because none of its size was ready sends the oldest kept block
// back to the allocator: each block made then has one freed beside it, so that a program making and
// releasing blocks of these sizes frees as many as it makes from one step to the next (libFuzzer
// reads a step that makes more than it frees as a possible leak, and checks the whole heap).
constexpr size_t kSettledBlocks = 48;
constexpr size_t kSettledBytes = size_t{48} << 20;
constexpr size_t kKeptBlockSlots = kKeptBytesLimit / kKeptBlockMinimum;

struct KeptBlock {
  void* block;
  size_t size;
  uint64_t keptAt;  // The bytes kept over the process's life, up to and with this block.
};

// Oldest first, in a fixed ring: keeping and taking a block allocate nothing themselves.
struct KeptBlocks {
  std::mutex lock;
  KeptBlock slots[kKeptBlockSlots];
  size_t first = 0, count = 0;
  size_t waiting = 0;  // Their bytes.
  uint64_t keptInAll = 0;

  KeptBlock& At(size_t i) { return slots[(first + i) % kKeptBlockSlots]; }
  void FreeOldest() {
    const KeptBlock oldest = At(0);
    first = (first + 1) % kKeptBlockSlots;
    --count;
    waiting -= oldest.size;
    ASAN_UNPOISON_MEMORY_REGION(oldest.block, oldest.size);
    std::free(oldest.block);
  }
  void Remove(size_t i) {
    for (; i + 1 < count; ++i) At(i) = At(i + 1);
    --count;
  }
};

// Never destroyed: blocks released while the process exits are still kept.
KeptBlocks& Kept() {
  static KeptBlocks* kept = new KeptBlocks;
  return *kept;
}

bool Keepable(size_t size) { return size >= kKeptBlockMinimum && size <= kKeptBlockMaximum; }

}  // namespace

void* TakeKeptBlock(size_t size) {
  if (!Keepable(size)) return nullptr;
  KeptBlocks& kept = Kept();
  std::lock_guard<std::mutex> guard(kept.lock);
  for (size_t i = 0; i < kept.count; ++i) {
    const KeptBlock& candidate = kept.At(i);
    if (kept.keptInAll - candidate.keptAt < kReuseDelayBytes) break;  // This one and all after it wait on.
    if (candidate.size != size) continue;
    void* block = candidate.block;
    kept.waiting -= size;
    kept.Remove(i);
    ASAN_UNPOISON_MEMORY_REGION(block, size);
    return block;
  }
  if (kept.count >= kSettledBlocks || kept.waiting >= kSettledBytes) kept.FreeOldest();
  return nullptr;
}

bool KeepBlock(void* block, size_t size) {
  if (!block || !Keepable(size)) return false;
  KeptBlocks& kept = Kept();
  std::lock_guard<std::mutex> guard(kept.lock);
  while (kept.count > 0 && (kept.waiting + size > kKeptBytesLimit || kept.count == kKeptBlockSlots)) kept.FreeOldest();
  ASAN_POISON_MEMORY_REGION(block, size);
  kept.keptInAll += size;
  kept.At(kept.count++) = {block, size, kept.keptInAll};
  kept.waiting += size;
  return true;
}

#else

void* TakeKeptBlock(size_t) { return nullptr; }
bool KeepBlock(void*, size_t) { return false; }

#endif

}  // namespace platform
