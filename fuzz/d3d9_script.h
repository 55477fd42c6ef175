// How the Direct3D 9 fuzz targets read a float or an integer argument from their byte script:
// through one selector byte, an ordinary value, an edge value or the next four bytes as it is. One
// changed byte thus reaches an infinity, a value just past INT_MAX or a size whose product with
// another wraps, which raw bytes reach only as exact bit patterns.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "fuzz_script.h"

namespace d3d9_fuzz {

constexpr float kInfinity = __builtin_inff();
constexpr float kNaN = __builtin_nanf("");

// Values at the ends of what the device computes in: infinities and NaN; values past INT_MAX and
// INT_MIN as a float rounds them, and far beyond; past the rasteriser's largest coordinate (2^19)
// and a float's exact integers (2^24); next to 0 and 1.
constexpr float kEdgeFloats[] = {kInfinity,      -kInfinity,     kNaN,         -kNaN,     2147483648.0f, 2147483904.0f,
                                 -2147483904.0f, -2147483648.0f, 1e9f,         -1e9f,     3e8f,          -3e8f,
                                 1e30f,          -1e30f,         FLT_MAX,      -FLT_MAX,  524288.0f,     524287.5f,
                                 -524288.5f,     16777216.0f,    -16777218.0f, 65536.0f,  FLT_MIN,       1e-45f,
                                 -0.0f,          1e-6f,          0.99999994f,  1.0000001f};

// Sizes, counts, offsets and coordinates at the ends of 16 and 32 bits, signed and unsigned (a few
// just short of INT_MAX, which a small width added passes), and pairs whose products or sums wrap
// there: 0xFFFF0001 is 2^32 - 2^16 + 1, so that times 2^32 + 2^16
// it leaves 2^16 past 2^64, and 0x55555556 times 3 leaves 2 past 2^32.
constexpr uint32_t kEdgeIntegers[] = {
    0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000000u, 0x7FFFFFFFu, 0x80000001u, 0xFFFF0001u, 0x0000FFFFu, 0x00010000u,
    0x00010001u, 0x00010002u, 0x00020000u, 0x00007FFFu, 0x00008000u, 0xFFFF8000u, 0x40000000u, 0x3FFFFFFFu,
    0xC0000000u, 0x55555556u, 0xAAAAAAABu, 0x00000100u, 0x000000FFu, 0x00001000u, 0x00001001u, 0x01000000u,
    0x10000000u, 0x7FFFFFFDu, 0xFFFFFFF0u, 0x7FFFFFFEu, 0xFFFFFF00u, 0x00100000u, 0x000FFFFFu, 0xFFFFFFFDu};

// Counters libFuzzer reads as coverage of their own, beside the edges: how many huge integers the
// calls took together (set by Script::Profile).
__attribute__((used, section("__libfuzzer_extra_counters"))) inline uint8_t gMagnitudeCounters[1 << 12];

struct Script : FuzzScript {
  // Of the integers read since the last Profile, how many were from 2^31 on, and how many from
  // 2^16 on.
  int hugeCount = 0, largeCount = 0;
  void NoteMagnitude(uint32_t value) {
    hugeCount += value >= 0x80000000u;
    largeCount += value >= 0x10000u;
  }
  // Counts the call `call` with how many huge and large integers it took. A wrap needs two or
  // more such values in one call (a huge count times a huge stride); edge coverage alone keeps an
  // input for the first edge value a call reads, and drops the one that adds a second. Seen by
  // the fuzzer, the pair survives until the right values complete it.
  void Profile(uint32_t call) {
    const uint32_t slot = (call * 16 + std::min(hugeCount, 3) * 4 + std::min(largeCount, 3)) %
                          std::size(gMagnitudeCounters);
    if (gMagnitudeCounters[slot] < 0xFF) ++gMagnitudeCounters[slot];
    ForgetMagnitudes();
  }
  void ForgetMagnitudes() { hugeCount = largeCount = 0; }

  // Below 0xA0 an ordinary value in half steps from -16 to 63.5 (pixels on a small target, texture
  // coordinates, depths and matrix elements alike); up to 0xBF an edge value; else the next four
  // bytes as the float's bits. Inlined where it is read, so that each argument's kind of value is
  // an edge of its own to the fuzzer.
  __attribute__((always_inline)) float Float() {
    const uint8_t selector = Byte();
    if (selector < 0xA0) return (static_cast<int>(selector) - 32) * 0.5f;
    if (selector < 0xC0) return kEdgeFloats[(selector - 0xA0) % std::size(kEdgeFloats)];
    return WordAsFloat();
  }
  __attribute__((always_inline)) uint32_t FloatBits() {
    const float value = Float();
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  }
  // Below 0x80 the byte itself; up to 0xEF an edge value (each by three or four selectors); else
  // the next four bytes.
  __attribute__((always_inline)) uint32_t Integer() {
    const uint8_t selector = Byte();
    const uint32_t value = selector < 0x80   ? selector
                           : selector < 0xF0 ? kEdgeIntegers[(selector - 0x80) % std::size(kEdgeIntegers)]
                                             : Word();
    NoteMagnitude(value);
    return value;
  }
};

}  // namespace d3d9_fuzz
