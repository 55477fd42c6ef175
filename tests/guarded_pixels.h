// Pixel bytes between two guard zones, for tests that a call clipping to its image writes only
// inside it: every pixel starts as kUntouchedPixel, every guard byte as kGuardByte. Beside it the
// source pattern and the range test that the rectangle tests work their expected pixels from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace guarded_pixels {

constexpr uint8_t kGuardByte = 0xA5;
constexpr uint32_t kUntouchedPixel = 0xEEEEEEEE;
constexpr size_t kGuardBytes = 1024;

class GuardedPixels {
 public:
  explicit GuardedPixels(size_t size) : bytes_(kGuardBytes * 2 + size, kGuardByte) {
    std::memset(Pixels(), kUntouchedPixel & 0xFF, size);
  }
  uint8_t* Pixels() { return bytes_.data() + kGuardBytes; }
  const uint8_t* Pixels() const { return bytes_.data() + kGuardBytes; }
  bool GuardsIntact() const {
    const size_t end = bytes_.size() - kGuardBytes;
    for (size_t i = 0; i < bytes_.size(); ++i)
      if ((i < kGuardBytes || i >= end) && bytes_[i] != kGuardByte) return false;
    return true;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Source pixel (x, y): every one different.
inline uint32_t SourcePixel(int64_t x, int64_t y) { return static_cast<uint32_t>(0x00100000 + y * 256 + x); }

inline bool Within(int64_t value, int64_t from, int64_t to) { return value >= from && value < to; }

}  // namespace guarded_pixels
