// The block of bytes behind the stand-in's large stores (surface pixels, sound samples, lock
// windows). A new block comes from calloc, which hands out large blocks as fresh pages the system
// zeroes when first touched: a texture or a sound buffer made and released without being written
// costs no page and no fill. In sanitizer builds a released block may be kept for the next of its
// size (kept_blocks.h), and is cleared when it is taken. Copies are plain memory copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "kept_blocks.h"

namespace platform {

class ZeroedBytes {
 public:
  ZeroedBytes() = default;
  ZeroedBytes(ZeroedBytes&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  ZeroedBytes& operator=(ZeroedBytes&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  // The other's bytes, in this block when it has their size. Throws std::bad_alloc.
  ZeroedBytes& operator=(const ZeroedBytes& other) {
    if (this == &other) return *this;
    if (size_ != other.size_) Take(other.size_, false);
    if (size_ != 0) std::memcpy(data_, other.data_, size_);
    return *this;
  }
  ZeroedBytes(const ZeroedBytes&) = delete;
  ~ZeroedBytes() { Release(); }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // `size` zero bytes: a block of this size already held is cleared in place, any other is given
  // back and a fresh one taken. Throws std::bad_alloc.
  void ClearTo(size_t size) {
    if (size_ == size) {
      if (size != 0) std::memset(data_, 0, size);
      return;
    }
    Take(size, true);
  }
  // `size` bytes, each `value`. Throws std::bad_alloc.
  void FillTo(size_t size, uint8_t value) {
    if (value == 0) return ClearTo(size);
    if (size_ != size) Take(size, false);
    if (size != 0) std::memset(data_, value, size);
  }
  // Gives the block back.
  void Release() {
    if (!KeepBlock(data_, size_)) std::free(data_);
    data_ = nullptr;
    size_ = 0;
  }

 private:
  // A fresh block of `size` bytes in place of the one held, zeroed when asked (a new block from
  // calloc always is; a kept one is cleared).
  void Take(size_t size, bool zeroed) {
    Release();
    if (size == 0) return;
    if (void* kept = TakeKeptBlock(size)) {
      data_ = static_cast<uint8_t*>(zeroed ? std::memset(kept, 0, size) : kept);
    } else {
      data_ = static_cast<uint8_t*>(std::calloc(size, 1));
      if (!data_) throw std::bad_alloc();
    }
    size_ = size;
  }

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace platform
