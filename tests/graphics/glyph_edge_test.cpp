// Glyph edges: the pattern each edge size paints, and random glyph planes of every kind against
// painting each body pixel's pattern in turn, row by row (the anti-aliased kind rounds at each
// step, so the order is part of the result), and against gathering every cell of the pattern for
// every pixel, sizes on both sides of where the square begins.
#include "graphics/fonts/glyph_edge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

struct Plane {
  int width, height;
  std::vector<uint8_t> pixels;
  Plane(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0) {}
  uint8_t& at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

Plane GrowEdge(Plane& body, int edgeSize, int kind) {
  Plane edge(body.width, body.height);
  GrowGlyphEdge(body.pixels.data(), body.width, body.height, edgeSize, kind, edge.pixels.data());
  return edge;
}

struct Offset {
  int dx, dy;
};

// The offsets a lone body pixel paints, read off its coverage edge.
std::vector<Offset> PatternOf(int edgeSize) {
  const int side = 4 * edgeSize + 3, middle = side / 2;
  Plane body(side, side);
  body.at(middle, middle) = 1;
  Plane edge = GrowEdge(body, edgeSize, 0);
  std::vector<Offset> pattern;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      if (edge.at(x, y)) pattern.push_back({x - middle, y - middle});
  return pattern;
}

// Each body pixel, in plane order, paints its pattern onto the edge.
Plane PaintEdge(Plane& body, const std::vector<Offset>& pattern, int kind) {
  Plane edge(body.width, body.height);
  for (int y = 0; y < body.height; ++y)
    for (int x = 0; x < body.width; ++x) {
      const int level = body.at(x, y);
      if (level == 0) continue;
      for (const Offset& o : pattern) {
        const int ex = x + o.dx, ey = y + o.dy;
        if (ex < 0 || ey < 0 || ex >= body.width || ey >= body.height) continue;
        uint8_t& e = edge.at(ex, ey);
        if (kind == 0)
          e = 1;
        else if (kind == 1)
          e = static_cast<uint8_t>((256 - (16 - e) * (16 - level)) >> 4);
        else
          e = static_cast<uint8_t>(std::max(static_cast<int>(e), level - 1));
      }
    }
  return edge;
}

TEST(GlyphEdge, EachSizePaintsItsPattern) {
  struct Case {
    int edgeSize;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {1, {"010", "101", "010"}},
      {2, {"01110", "11111", "11111", "11111", "01110"}},
      {3, {"0001000", "0111110", "0111110", "1111111", "0111110", "0111110", "0001000"}},
      {5, std::vector<std::string>(11, std::string(11, '1'))},
  };
  for (const Case& c : cases) {
    std::vector<std::string> painted(c.rows.size(), std::string(c.rows.size(), '0'));
    for (const Offset& o : PatternOf(c.edgeSize)) painted[o.dy + c.edgeSize][o.dx + c.edgeSize] = '1';
    EXPECT_EQ(painted, c.rows) << "edge size " << c.edgeSize;
  }
}

TEST(GlyphEdge, RandomPlanesMatchPaintingPixelByPixel) {
  std::mt19937 random(5);
  for (int edgeSize = 1; edgeSize <= 6; ++edgeSize) {
    const std::vector<Offset> pattern = PatternOf(edgeSize);
    for (int kind = 0; kind < 3; ++kind)
      for (int round = 0; round < 40; ++round) {
        Plane body(1 + static_cast<int>(random() % 40), 1 + static_cast<int>(random() % 40));
        const int density = static_cast<int>(random() % 4);  // From a few pixels to a solid body.
        const int top = kind == 0 ? 1 : 16;
        for (uint8_t& level : body.pixels)
          if (static_cast<int>(random() % 4) <= density - 1 || density == 3)
            level = static_cast<uint8_t>(random() % 3 == 0 ? top : random() % (top + 1));
        EXPECT_EQ(GrowEdge(body, edgeSize, kind).pixels, PaintEdge(body, pattern, kind).pixels)
            << "edge size " << edgeSize << ", kind " << kind << ", " << body.width << " x " << body.height;
      }
  }
}

// Every edge pixel gathers every cell of the pattern in plane order (the square for sizes of 5
// and more), a whole row of pixels a step: (2s + 1)^2 steps a pixel, kept as the reference for
// the sliding windows.
Plane GatherEdgeOverThePattern(Plane& body, int edgeSize, int kind) {
  static const char* const kDiscs[3][9] = {
      {"01110", "11111", "11111", "11111", "01110"},
      {"0001000", "0111110", "0111110", "1111111", "0111110", "0111110", "0001000"},
      {"001111100", "011111110", "111111111", "111111111", "111111111", "111111111", "111111111", "011111110",
       "001111100"},
  };
  std::vector<Offset> pattern;
  if (edgeSize <= 1) pattern = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  for (int dy = -edgeSize; edgeSize > 1 && dy <= edgeSize; ++dy)
    for (int dx = -edgeSize; dx <= edgeSize; ++dx)
      if (edgeSize > 4 || kDiscs[edgeSize - 2][dy + edgeSize][dx + edgeSize] == '1') pattern.push_back({dx, dy});
  // Body pixel (x - dx, y - dy) comes before (x - dx', y - dy') when it is higher, or as high and
  // further left.
  std::sort(pattern.begin(), pattern.end(),
            [](const Offset& a, const Offset& b) { return a.dy != b.dy ? a.dy > b.dy : a.dx > b.dx; });
  const int width = body.width, height = body.height, reach = edgeSize;
  const size_t padded = static_cast<size_t>(width) + 2 * reach;
  std::vector<int16_t> levels(padded * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) levels[y * padded + reach + x] = body.at(x, y);
  Plane edge(width, height);
  std::vector<int16_t> row(width);
  for (int y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), int16_t{0});
    for (const Offset& o : pattern) {
      const int from = y - o.dy;
      if (from < 0 || from >= height) continue;
      const int16_t* gathered = &levels[from * padded + reach - o.dx];
      for (int x = 0; x < width; ++x) {
        int16_t& e = row[x];
        if (kind == 0)
          e = static_cast<int16_t>(e | (gathered[x] != 0));
        else if (kind == 1)
          e = static_cast<int16_t>(static_cast<uint16_t>(256 - static_cast<uint16_t>((16 - e) * (16 - gathered[x]))) >>
                                   4);
        else
          e = std::max<int16_t>(e, static_cast<int16_t>(gathered[x] - 1));
      }
    }
    for (int x = 0; x < width; ++x) edge.at(x, y) = static_cast<uint8_t>(row[x]);
  }
  return edge;
}

// Bodies from a few scattered pixels to solid ones, some with the clear margin of the edge size a
// glyph plane has, some smaller than the square, against the direct gathering.
TEST(GlyphEdge, SquareEdgesMatchGatheringEveryCell) {
  std::mt19937 random(11);
  for (int edgeSize : {1, 3, 4, 5, 6, 7, 9, 12, 17, 24})
    for (int kind = 0; kind < 3; ++kind)
      for (int round = 0; round < 9; ++round) {
        const int margin = round % 3 == 0 ? edgeSize : 0;
        Plane body(2 * margin + 1 + static_cast<int>(random() % 24), 2 * margin + 1 + static_cast<int>(random() % 24));
        const int density = static_cast<int>(random() % 4);
        const int top = kind == 0 ? 1 : 16;
        for (int y = margin; y < body.height - margin; ++y)
          for (int x = margin; x < body.width - margin; ++x)
            if (static_cast<int>(random() % 4) <= density - 1 || density == 3)
              body.at(x, y) = static_cast<uint8_t>(random() % 3 == 0 ? top : random() % (top + 1));
        EXPECT_EQ(GrowEdge(body, edgeSize, kind).pixels, GatherEdgeOverThePattern(body, edgeSize, kind).pixels)
            << "edge size " << edgeSize << ", kind " << kind << ", " << body.width << " x " << body.height;
      }
}

}  // namespace
