// Each edge pixel gathers the body levels the pattern reaches it from. The anti-aliased
// combination rounds at every step, so the levels are taken in the order of their body pixels on
// the plane (rows, then columns): the result is what painting each body pixel's pattern in turn
// gives. A clear level leaves every kind as it is.
//
// Edge sizes 1-4 (the side neighbours and the discs) gather directly, over body rows padded with
// clear levels: at most 81 cells a pixel. Sizes 5 and more use the full (2s + 1) square, which
// would cost (2s + 1)^2 steps a pixel that way; there the square is folded as a row pass and then
// a column pass of sliding windows, each window made of a suffix of one block of the window's
// length and a prefix of the next (van Herk / Gil-Werman), so a pixel costs a few steps whatever
// the size. That only needs the combination to be associative, not commutative: kinds 0 and 2 are
// a maximum; the anti-aliased kind is a composition of maps on the 17 values of 16 - edge.
#include "graphics/fonts/glyph_edge.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Edge discs for edge sizes 2-4, rows of (2s + 1) cells.
constexpr const char* kEdgeDisc2[] = {"01110", "11111", "11111", "11111", "01110"};
constexpr const char* kEdgeDisc3[] = {"0001000", "0111110", "0111110", "1111111", "0111110", "0111110", "0001000"};
constexpr const char* kEdgeDisc4[] = {"001111100", "011111110", "111111111", "111111111", "111111111",
                                      "111111111", "111111111", "011111110", "001111100"};
constexpr int kSquareEdgeSize = 5;

struct Offset {
  int dx, dy;
};

// The pixels an edge of size 1-4 paints around one glyph pixel.
std::vector<Offset> EdgePattern(int size) {
  if (size <= 1) return {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  std::vector<Offset> pattern;
  const char* const* disc = size == 2 ? kEdgeDisc2 : size == 3 ? kEdgeDisc3 : kEdgeDisc4;
  for (int y = 0; y <= 2 * size; ++y)
    for (int x = 0; x <= 2 * size; ++x)
      if (disc[y][x] == '1') pattern.push_back({x - size, y - size});
  return pattern;
}

template <int Kind>
inline void Combine(int16_t* edge, const int16_t* levels, int count) {
  for (int x = 0; x < count; ++x) {
    if constexpr (Kind == 0)
      edge[x] = static_cast<int16_t>(edge[x] | (levels[x] != 0));
    else if constexpr (Kind == 1)
      // Both factors are at most 16: the product fits 16-bit lanes.
      edge[x] = static_cast<int16_t>(
          static_cast<uint16_t>(256 - static_cast<uint16_t>((16 - edge[x]) * (16 - levels[x]))) >> 4);
    else
      edge[x] = std::max<int16_t>(edge[x], static_cast<int16_t>(levels[x] - 1));
  }
}

template <int Kind>
void GrowByPattern(const uint8_t* body, int width, int height, const std::vector<Offset>& pattern, uint8_t* edge) {
  int reach = 0;
  for (const Offset& o : pattern) reach = std::max(reach, std::abs(o.dx));
  const size_t padded = static_cast<size_t>(width) + 2 * static_cast<size_t>(reach);
  std::vector<int16_t> levels(padded * static_cast<size_t>(height), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      levels[static_cast<size_t>(y) * padded + reach + x] = body[static_cast<size_t>(y) * width + x];
  std::vector<int16_t> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), int16_t{0});
    for (const Offset& o : pattern) {
      const int from = y - o.dy;
      if (from < 0 || from >= height) continue;
      Combine<Kind>(row.data(), &levels[static_cast<size_t>(from) * padded + reach - o.dx], width);
    }
    for (int x = 0; x < width; ++x) edge[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(row[x]);
  }
}

// ---- The square, as folds of sliding windows ----
//
// A fold gives, for its kind, the element a body level stands for, how two elements combine (the
// first taken first), and the value an element leaves once applied to the edge's starting value
// (its reduced value), which the column pass keeps in place of whole elements.

// Kinds 0 and 2: the highest of the levels (0/1 marks for kind 0), less one for kind 2.
template <int Kind>
struct MaximumFold {
  using Element = uint8_t;
  static Element Identity() { return 0; }
  static Element FromLevel(uint8_t level) { return Kind == 0 ? (level != 0) : level; }
  static Element Then(Element first, Element second) { return std::max(first, second); }
  static uint8_t Reduce(Element e) { return e; }
  static uint8_t ReduceThen(uint8_t reduced, Element next) { return std::max(reduced, next); }
  static uint8_t Output(uint8_t reduced) { return Kind == 0 || reduced == 0 ? reduced : reduced - 1; }
};

// Kind 1. With c = 16 - e, one step e' = (256 - (16 - e)(16 - L)) >> 4 is c' = ceil(c (16 - L) / 16):
// a map on 0..16 that keeps 0, held as the images of 1..16. Maps compose associatively although
// the rounding keeps the steps from commuting, so a window is the composition of its steps in
// plane order. The edge starts at 0, so the reduced value is the composition's image of 16.
struct CompositionFold {
  struct Element {
    uint8_t to[16];  // The image of c = i + 1.
  };
  static Element Identity() {
    Element e;
    for (int i = 0; i < 16; ++i) e.to[i] = static_cast<uint8_t>(i + 1);
    return e;
  }
  static Element FromLevel(uint8_t level) {
    static const std::vector<Element> kSteps = [] {
      std::vector<Element> steps(17);
      for (int level = 0; level <= 16; ++level)
        for (int i = 0; i < 16; ++i) steps[level].to[i] = static_cast<uint8_t>(((i + 1) * (16 - level) + 15) / 16);
      return steps;
    }();
    return kSteps[std::min<int>(level, 16)];
  }
  static Element Then(const Element& first, const Element& second) {
    Element e;
    for (int i = 0; i < 16; ++i) e.to[i] = first.to[i] ? second.to[first.to[i] - 1] : 0;
    return e;
  }
  static uint8_t Reduce(const Element& e) { return e.to[15]; }
  static uint8_t ReduceThen(uint8_t reduced, const Element& next) { return reduced ? next.to[reduced - 1] : 0; }
  static uint8_t Output(uint8_t reduced) { return static_cast<uint8_t>(16 - reduced); }
};

// out[x] = in[x - s] then ... then in[x + s] for x in [0, n), clear past the ends. On the padded
// sequence (s clear elements each side) the window of x starts at x, and blocks are w = 2s + 1
// long: the window is the suffix of x's block, then the prefix of the next block up to x + 2s.
template <class Fold>
void FoldRowWindows(const uint8_t* levels, int n, int s, typename Fold::Element* out,
                    std::vector<typename Fold::Element>& suffix, std::vector<typename Fold::Element>& prefix) {
  using Element = typename Fold::Element;
  const int w = 2 * s + 1, padded = n + 2 * s;
  auto at = [&](int q) { return q >= s && q < s + n ? Fold::FromLevel(levels[q - s]) : Fold::Identity(); };
  for (int start = 0; start < padded; start += w) {
    const int end = std::min(start + w, padded);
    prefix[start] = at(start);
    for (int q = start + 1; q < end; ++q) prefix[q] = Fold::Then(prefix[q - 1], at(q));
    suffix[end - 1] = at(end - 1);
    for (int q = end - 2; q >= start; --q) suffix[q] = Fold::Then(at(q), suffix[q + 1]);
  }
  for (int x = 0; x < n; ++x) {
    const Element& head = suffix[x];
    out[x] = x % w == 0 ? head : Fold::Then(head, prefix[x + w - 1]);
  }
}

template <class Fold>
void GrowBySquare(const uint8_t* body, int width, int height, int s, uint8_t* edge) {
  using Element = typename Fold::Element;
  const size_t rowLength = static_cast<size_t>(width);
  // Row pass, over the rows with ink only: a clear row folds to the identity everywhere.
  std::vector<int> rowIndex(static_cast<size_t>(height), -1);
  int inkedRows = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = body + y * rowLength;
    if (std::any_of(row, row + width, [](uint8_t level) { return level != 0; })) rowIndex[y] = inkedRows++;
  }
  std::vector<Element> rows(static_cast<size_t>(inkedRows) * rowLength);
  {
    const size_t padded = rowLength + 2 * static_cast<size_t>(s);
    std::vector<Element> suffix(padded), prefix(padded);
    for (int y = 0; y < height; ++y)
      if (rowIndex[y] >= 0)
        FoldRowWindows<Fold>(body + y * rowLength, width, s, &rows[rowIndex[y] * rowLength], suffix, prefix);
  }
  // The row folds of padded row p (body row p - s), null where it is the identity.
  const int w = 2 * s + 1;
  auto rowAt = [&](int p) -> const Element* {
    const int y = p - s;
    return y >= 0 && y < height && rowIndex[y] >= 0 ? &rows[rowIndex[y] * rowLength] : nullptr;
  };

  // Column pass, a block of output rows at a time: output row y's window is padded rows
  // [y, y + w). The suffixes of the block are kept only as reduced values; the prefix of the next
  // block grows one row per output row.
  std::vector<uint8_t> reducedSuffix(static_cast<size_t>(std::min(w, height)) * rowLength);
  std::vector<Element> running(rowLength);
  for (int start = 0; start < height; start += w) {
    const int outputs = std::min(w, height - start);
    bool identity = true;
    for (int p = start + w - 1; p >= start; --p) {
      if (const Element* row = rowAt(p)) {
        for (size_t x = 0; x < rowLength; ++x) running[x] = identity ? row[x] : Fold::Then(row[x], running[x]);
        identity = false;
      }
      if (p - start < outputs) {
        uint8_t* reduced = &reducedSuffix[(p - start) * rowLength];
        const uint8_t clear = Fold::Reduce(Fold::Identity());
        for (size_t x = 0; x < rowLength; ++x) reduced[x] = identity ? clear : Fold::Reduce(running[x]);
      }
    }
    identity = true;
    for (int j = 0; j < outputs; ++j) {
      if (j > 0)
        if (const Element* row = rowAt(start + w + j - 1)) {
          for (size_t x = 0; x < rowLength; ++x) running[x] = identity ? row[x] : Fold::Then(running[x], row[x]);
          identity = false;
        }
      const uint8_t* reduced = &reducedSuffix[j * rowLength];
      uint8_t* out = edge + (start + j) * rowLength;
      for (size_t x = 0; x < rowLength; ++x)
        out[x] = Fold::Output(identity ? reduced[x] : Fold::ReduceThen(reduced[x], running[x]));
    }
  }
}

}  // namespace

void GrowGlyphEdge(const uint8_t* body, int width, int height, int edgeSize, int kind, uint8_t* edge) {
  if (width <= 0 || height <= 0) return;
  if (edgeSize >= kSquareEdgeSize) {
    if (kind == 0)
      GrowBySquare<MaximumFold<0>>(body, width, height, edgeSize, edge);
    else if (kind == 1)
      GrowBySquare<CompositionFold>(body, width, height, edgeSize, edge);
    else
      GrowBySquare<MaximumFold<2>>(body, width, height, edgeSize, edge);
    return;
  }
  std::vector<Offset> pattern = EdgePattern(edgeSize);
  // The body pixel edge (x, y) gathers from through offset o is (x - dx, y - dy): plane order is
  // dy, then dx, falling.
  std::sort(pattern.begin(), pattern.end(),
            [](const Offset& a, const Offset& b) { return a.dy != b.dy ? a.dy > b.dy : a.dx > b.dx; });
  if (kind == 0)
    GrowByPattern<0>(body, width, height, pattern, edge);
  else if (kind == 1)
    GrowByPattern<1>(body, width, height, pattern, edge);
  else
    GrowByPattern<2>(body, width, height, pattern, edge);
}
