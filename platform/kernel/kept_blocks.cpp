// Released blocks kept for the next block of their size (see kept_blocks.h).
#include "kernel/kept_blocks.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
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

struct KeptBlock {
  void* block;
  size_t size;
  uint64_t keptAt;  // The bytes kept over the process's life, up to and with this block.
};

struct KeptBlocks {
  std::mutex lock;
  std::deque<KeptBlock> blocks;  // Oldest first.
  size_t waiting = 0;            // Their bytes.
  uint64_t keptInAll = 0;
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
  for (auto it = kept.blocks.begin(); it != kept.blocks.end(); ++it) {
    if (kept.keptInAll - it->keptAt < kReuseDelayBytes) break;  // This one and all after it wait on.
    if (it->size != size) continue;
    void* block = it->block;
    kept.waiting -= size;
    kept.blocks.erase(it);
    ASAN_UNPOISON_MEMORY_REGION(block, size);
    return block;
  }
  return nullptr;
}

bool KeepBlock(void* block, size_t size) {
  if (!block || !Keepable(size)) return false;
  KeptBlocks& kept = Kept();
  std::lock_guard<std::mutex> guard(kept.lock);
  while (kept.waiting + size > kKeptBytesLimit) {
    const KeptBlock oldest = kept.blocks.front();
    kept.blocks.pop_front();
    kept.waiting -= oldest.size;
    ASAN_UNPOISON_MEMORY_REGION(oldest.block, oldest.size);
    std::free(oldest.block);
  }
  ASAN_POISON_MEMORY_REGION(block, size);
  kept.keptInAll += size;
  kept.blocks.push_back({block, size, kept.keptInAll});
  kept.waiting += size;
  return true;
}

#else

void* TakeKeptBlock(size_t) { return nullptr; }
bool KeepBlock(void*, size_t) { return false; }

#endif

}  // namespace platform
