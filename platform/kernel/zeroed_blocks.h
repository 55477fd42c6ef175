// An allocator for the stand-in's large byte stores (surface pixels, sound samples): a block comes
// from calloc, which hands out large blocks as fresh pages the system zeroes when first touched,
// and a vector's new elements are left as the block holds them. A texture or a sound buffer that is
// made and released without being written then costs no page and no fill.
//
// A vector using it grows into zeroed bytes only when its block is new: whoever shrinks it and
// grows it again in the same block clears what it gets back (see ClearedTo).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace platform {

template <typename T>
struct ZeroedBlockAllocator {
  using value_type = T;

  ZeroedBlockAllocator() = default;
  template <typename U>
  ZeroedBlockAllocator(const ZeroedBlockAllocator<U>&) {}

  T* allocate(std::size_t count) {
    if (void* block = std::calloc(count, sizeof(T))) return static_cast<T*>(block);
    throw std::bad_alloc();
  }
  void deallocate(T* block, std::size_t) { std::free(block); }

  // New elements are not written: calloc's block already holds zero bytes.
  template <typename U>
  void construct(U* place) {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const ZeroedBlockAllocator&, const ZeroedBlockAllocator&) { return true; }
  friend bool operator!=(const ZeroedBlockAllocator&, const ZeroedBlockAllocator&) { return false; }
};

using ZeroedBytes = std::vector<uint8_t, ZeroedBlockAllocator<uint8_t>>;

// `bytes` holding `size` zero bytes: a block of another size is given back and a fresh one taken;
// a block of this size already held is cleared in place.
inline void ClearedTo(ZeroedBytes& bytes, std::size_t size) {
  if (bytes.capacity() != size) {
    ZeroedBytes().swap(bytes);
    bytes.resize(size);
    return;
  }
  bytes.resize(size);
  if (size != 0) std::memset(bytes.data(), 0, size);
}

}  // namespace platform
