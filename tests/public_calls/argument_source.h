// Where a table entry of the public-call sweep gets its arguments from. Each entry draws every
// argument through one of these calls, in the order the function takes them and each in its own
// statement, so that the n-th draw is always the same argument. Every draw names what it stands
// for: the parameter ("offset"), a part of one ("rect.left"), or, for a value the entry needs
// beside the call's arguments, a name with its reason in brackets ("useCache (of the open
// before)"); a report quotes the name. The sweep's source hands out, for one argument at a time,
// each edge value of its class while the others keep their ordinary values, and each of its own
// values (the ones the headers name); the fuzz target's source reads the values from its input.
// The edge values live here so that both draw from the same lists.
#pragma once

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "argument_edges.h"
#include "public_headers.h"  // Made at build time from the headers by read_public_headers.py.

namespace public_calls {

// What an argument stands for, which decides its edges.
enum class ArgumentClass {
  Int,     // Any int: the ends of the range and the values around 0.
  Index,   // A position among `count` elements: the int edges, -1, count - 1 and count.
  Length,  // A count of elements in a buffer of the caller's: 0..capacity, and negative ones where
           // the type is signed, never more than the buffer holds.
  Float,
  Double,
  Handle,    // A handle of a kind: 0, -1, stale, of another kind, huge, the ends of int.
  Text,      // A string: empty, 1, 257 and 4,097 bytes, a lead byte with no trail.
  Nullable,  // A pointer that may be null: the edge is null.
  Kind,      // One of several fixtures (image formats, ...); varied as a whole, see the runner.
  Value,     // One of the values a header names for the argument (modes, formats, flags, ranges).
};

// The own values of an argument: what the header names, and how they combine.
enum class ValueShape {
  Named,  // Each value, and one past the lowest and the highest.
  Flags,  // Bits: none, each alone, all together, and the next bit past the highest.
  Range,  // The two values are the ends of a range the header states: each end and one past it.
};
struct ValueList {
  const int32_t* values;
  int count;
  ValueShape shape;
};

// The values of an enumeration of the public headers, by its name or, for an unnamed one, by its
// constants' common prefix ("BLEND_MODE_"); a name the headers do not have does not compile.
consteval ValueList HeaderValues(std::string_view name, ValueShape shape = ValueShape::Named) {
  for (const HeaderEnum& found : kHeaderEnums)
    if (name == found.name) return {found.values, found.count, shape};
  throw "no enumeration of the public headers has this name";
}

// The values an argument with own values takes in the sweep, its ordinary value not among them.
inline std::vector<int32_t> OwnValues(const ValueList& list, int32_t ordinary) {
  std::vector<int32_t> values;
  int64_t lowest = INT32_MAX, highest = INT32_MIN, all = 0;
  for (int i = 0; i < list.count; ++i) {
    lowest = std::min<int64_t>(lowest, list.values[i]);
    highest = std::max<int64_t>(highest, list.values[i]);
    all |= list.values[i];
  }
  auto add = [&](int64_t value) {
    if (value < INT32_MIN || value > INT32_MAX || value == ordinary) return;
    for (int32_t kept : values)
      if (kept == value) return;
    values.push_back(static_cast<int32_t>(value));
  };
  switch (list.shape) {
    case ValueShape::Named:
      for (int i = 0; i < list.count; ++i) add(list.values[i]);
      add(lowest - 1);
      add(highest + 1);
      break;
    case ValueShape::Flags:
      add(0);
      for (int i = 0; i < list.count; ++i) add(list.values[i]);
      add(all);
      add(highest * 2);
      break;
    case ValueShape::Range:
      add(lowest - 1);
      add(lowest);
      add(highest);
      add(highest + 1);
      break;
  }
  return values;
}

// Handle kinds of the world the sweep sets up.
enum class HandleClass { Graph, Font, Sound, ArchiveStream, ArchiveFind, PlainFind };

class ArgumentSource {
 public:
  virtual ~ArgumentSource() = default;
  virtual int32_t Int(const char* name, int32_t ordinary) = 0;
  virtual int32_t Index(const char* name, int32_t ordinary, int32_t count) = 0;
  virtual int32_t Length(const char* name, int32_t ordinary, int32_t capacity, bool negativesAllowed = true) = 0;
  virtual float Float(const char* name, float ordinary) = 0;
  virtual double Double(const char* name, double ordinary) = 0;
  virtual intptr_t Handle(const char* name, HandleClass kind, intptr_t ordinary) = 0;
  // The string stays until the next draw of a text from this source's same argument.
  virtual const char* Text(const char* name, const char* ordinary) = 0;
  // True when this nullable pointer is to be null.
  virtual bool Null(const char* name) = 0;
  // One of `count` fixtures, 0 the ordinary one.
  virtual int Kind(const char* name, int count) = 0;
  // One of the argument's own values (OwnValues), or an int edge.
  virtual int32_t Value(const char* name, const ValueList& values, int32_t ordinary) = 0;

  unsigned Unsigned(const char* name, unsigned ordinary) {
    return static_cast<unsigned>(Int(name, static_cast<int32_t>(ordinary)));
  }
  template <typename T>
  T* Nullable(const char* name, T* pointer) {
    return Null(name) ? nullptr : pointer;
  }
};

}  // namespace public_calls
