// Where a table entry of the platform sweep gets its arguments from. As in the library's sweep
// (tests/public_calls), each entry draws every argument through one of these calls, in the order
// the function takes them and each in its own statement, so that the n-th draw is the n-th
// argument; every draw names the parameter it is for, so that a report says which argument broke.
// The sweep's source hands out, one argument at a time, each edge or value of its class while the
// others keep their ordinary values; the fuzz target's source reads them from its input.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "public_calls/argument_edges.h"

namespace platform_calls {

using public_calls::kDoubleEdges;
using public_calls::kFloatEdges;
using public_calls::kIntEdges;
using public_calls::kTextEdgeCount;
using public_calls::TextEdge;

// The edges of the platform's unsigned 32-bit arguments (DWORD, UINT): the ends, the values a sum
// or a sign conversion breaks on, and the "infinite" and "invalid" words the platform gives
// meaning to.
inline constexpr uint32_t kUnsignedEdges[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF, 0x10000};
// Sizes (SIZE_T, 64-bit counts): zero, one, and sizes no allocator serves, around the bits a sum or
// a rounding up carries out of. (Sizes an allocator does serve, a few gigabytes, would each be
// filled at great cost and prove nothing the others don't.)
inline constexpr uint64_t kSizeEdges[] = {0,          1,          1ull << 40,      1ull << 46,       (1ull << 63) - 1,
                                          1ull << 63, UINT64_MAX, UINT64_MAX - 15, UINT64_MAX - 4095};

enum class DrawClass {
  Int,       // Any 32-bit signed value.
  Unsigned,  // Any 32-bit unsigned value.
  Size,      // A 64-bit size or count.
  Float,
  Double,
  Text,      // A string the function reads.
  Nullable,  // A pointer that may be null: the edge is null.
  Length,    // A count of elements in a buffer of the caller's, never more than it holds.
  Value,     // One of the values the platform names for the argument (flags, kinds, code pages).
  Choice,    // One of the world's objects: the ordinary live one, null, stale, of another kind.
};

class PlatformSource {
 public:
  virtual ~PlatformSource() = default;
  // `name` is the parameter's name as the header declares it, for the report.
  virtual int32_t Int(const char* name, int32_t ordinary) = 0;
  virtual uint32_t Unsigned(const char* name, uint32_t ordinary) = 0;
  virtual uint64_t Size(const char* name, uint64_t ordinary) = 0;
  virtual float Float(const char* name, float ordinary) = 0;
  virtual double Double(const char* name, double ordinary) = 0;
  // The string stays until the entry returns.
  virtual const char* Text(const char* name, const char* ordinary) = 0;
  // True when this nullable pointer is to be null.
  virtual bool Null(const char* name) = 0;
  // A count of elements for a buffer of `capacity` elements: 0, 1, capacity - 1, capacity (and
  // -1 and INT_MIN where the type is signed).
  virtual int32_t Length(const char* name, int32_t ordinary, int32_t capacity, bool negativesAllowed) = 0;
  // One of `values` (the first is the ordinary one), or an int edge.
  virtual int64_t Value(const char* name, std::initializer_list<int64_t> values) = 0;
  // One of `count` objects of the world; 0 is the ordinary one.
  virtual int Choice(const char* name, int count) = 0;

  template <typename T>
  T* Nullable(const char* name, T* pointer) {
    return Null(name) ? nullptr : pointer;
  }
};

}  // namespace platform_calls
