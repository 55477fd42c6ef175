// Rectangles from the ends of the int range (INT_MIN, INT_MAX, differences and sums past either
// end) given to the MEMIMG calls: each must write exactly the pixels an exact clip finds, the same
// as for an ordinary rectangle, and nothing in the guard bytes around the destination's pixels.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "guarded_pixels.h"
#include "memimg_test_images.h"
#include "zyvel/memimg.h"

namespace {

using guarded_pixels::kUntouchedPixel;
using guarded_pixels::SourcePixel;
using guarded_pixels::Within;

// A 32-bit image over guarded pixels (the caller's).
struct GuardedMemImg : guarded_pixels::GuardedPixels {
  TestImage image;
  GuardedMemImg(int width, int height) : GuardedPixels(static_cast<size_t>(width) * 4 * height) {
    EXPECT_EQ(0, SetupMemImg(image.get(), width, height, width * 4, 0, kMemImgFormat32, 0, 0, 0, Pixels()));
  }
};

struct AreaCase {
  RECT area;
  int destX, destY;
};

// From a 24 x 4 image into a 16 x 4 one: destination pixel (x, y) takes source pixel
// (x - destX + left, y - destY + top) when that lies in both the area and the source; the call
// gives -1 when no pixel does.
TEST(HostileRectangles, MemImgCopyClipsAtBothEdges) {
  const AreaCase cases[] = {
      {{INT_MIN + 1, 0, INT_MAX, 4}, INT_MIN + 1, 0},  // INT_MAX - (INT_MIN + 1): the whole source at 0.
      {{INT_MIN + 1, 0, INT_MAX, 4}, 0, 0},            // The same area lands past the right edge.
      {{0, INT_MIN, 4, INT_MAX}, 2, INT_MIN},          // INT_MAX - INT_MIN: all four rows.
      {{INT_MAX, 0, INT_MIN, 4}, 0, 0},                // Reversed: INT_MIN - INT_MAX.
      {{0, INT_MAX, 4, INT_MIN}, 0, 0},                //
      {{-4, -4, INT_MAX, INT_MAX}, 10, 1},             // Crosses the destination's right and bottom.
      {{-4, -4, INT_MAX, INT_MAX}, INT_MAX, 0},        //
      {{2, 1, INT_MAX, INT_MAX}, -1, INT_MIN},         //
      {{0, 0, 4, 4}, INT_MAX, INT_MAX},                //
      {{0, 0, 4, 4}, INT_MIN, INT_MIN},                //
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 0, 0},    // Every int.
      {{5, 0, 9, 4}, 14, 1},                           // Ordinary clips, for comparison.
      {{-2, -1, 3, 2}, 0, 0},                          //
  };
  GuardedMemImg source(24, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 24; ++x) WritePixelAt(source.image.get(), x, y, SourcePixel(x, y));
  for (const AreaCase& c : cases) {
    const RECT& a = c.area;
    SCOPED_TRACE(testing::Message() << "area " << a.left << ", " << a.top << " - " << a.right << ", " << a.bottom
                                    << " to " << c.destX << ", " << c.destY);
    GuardedMemImg dest(16, 4);
    bool any = false;
    std::vector<uint32_t> expected;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 16; ++x) {
        const int64_t sx = int64_t{x} - c.destX + a.left, sy = int64_t{y} - c.destY + a.top;
        const bool copied = Within(sx, a.left, a.right) && Within(sx, 0, 24) && Within(sy, a.top, a.bottom) &&
                            Within(sy, 0, 4);
        any = any || copied;
        expected.push_back(copied ? SourcePixel(sx, sy) : kUntouchedPixel);
      }
    EXPECT_EQ(any ? 0 : -1, CopyMemImgArea(dest.image.get(), source.image.get(), &c.area, c.destX, c.destY));
    EXPECT_TRUE(dest.GuardsIntact());
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 16; ++x)
        EXPECT_EQ(expected[static_cast<size_t>(y) * 16 + x], ReadPixelAt(dest.image.get(), x, y))
            << "at " << x << ", " << y;
  }
}

}  // namespace
