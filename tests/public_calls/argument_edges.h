// The edge values of the argument classes both public-call sweeps share, the library's and the
// platform's: the ints, floats and doubles that sums, conversions and casts break on, and texts
// of the sizes and shapes the library's buffers meet.
#pragma once

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

namespace public_calls {

inline constexpr int32_t kIntEdges[] = {0, 1, -1, 2, INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1};

inline constexpr float kFloatEdges[] = {INFINITY,       -INFINITY, NAN, -0.0f, 1e30f, -1e30f,
                                        2147483648.0f,   // The first float past INT_MAX.
                                        2147483904.0f,   // The next one.
                                        -2147483904.0f,  // The first below INT_MIN.
                                        FLT_MAX,        FLT_MIN};

inline constexpr double kDoubleEdges[] = {INFINITY,     -INFINITY,    NAN,           -0.0,    1e30,        -1e30,
                                          2147483648.0, 2147483647.5, -2147483649.0, DBL_MAX, 4294967296.0};

// The text edges: sizes around the buffers the library keeps (256-byte names, 4 KB texts), odd
// lengths, and CP932 lead bytes left without their trail byte at the end.
inline std::string TextEdge(int index) {
  switch (index) {
    case 0:
      return "";
    case 1:
      return "a";
    case 2:
      return std::string(257, 'a');
    case 3:
      return std::string(4097, 'a');
    case 4:
      return "ab\x82";
    case 5:
      return std::string(256, 'a') + "\x82";
    case 6:
      return "\x83\x41\x83";  // A double-byte character, then a lone lead byte.
    default:
      return std::string(301, 'W');  // Wide glyphs: more text than one line of the screen.
  }
}
inline constexpr int kTextEdgeCount = 8;

}  // namespace public_calls
