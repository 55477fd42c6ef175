// Rectangles from the ends of the int range (INT_MIN, INT_MAX, sums past either end) given to the
// calls that clip to their images: each must write exactly the pixels an exact clip finds, the
// same as for an ordinary rectangle, and nothing in the guard bytes around the destination.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "guarded_pixels.h"
#include "zyvel/graphics.h"

namespace {

using guarded_pixels::kUntouchedPixel;
using guarded_pixels::SourcePixel;
using guarded_pixels::Within;

// An XRGB8 base image over guarded pixels; the test owns the bytes, so the image is never
// released.
struct GuardedImage : guarded_pixels::GuardedPixels {
  BaseImage image{};
  GuardedImage(int width, int height) : GuardedPixels(static_cast<size_t>(width) * 4 * height) {
    SetupXRGB8ColorData(&image.color);
    image.width = width;
    image.height = height;
    image.pitch = width * 4;
    image.pixels = Pixels();
  }
  uint32_t At(int x, int y) const {
    uint32_t value;
    std::memcpy(&value, image.pixels + y * image.pitch + x * 4, 4);
    return value;
  }
};

struct CopyCase {
  int srcX, srcY, width, height, dstX, dstY;
};

// Copies from a 64 x 4 source into a 16 x 4 destination: destination pixel (x, y) takes source
// pixel (x - dstX + srcX, y - dstY + srcY) when that lies in both the rectangle and the source.
TEST(HostileRectangles, BaseImageCopyClipsAtBothEdges) {
  const CopyCase cases[] = {
      {0, 0, INT_MAX, 4, 10, 0},                     // The destination's right edge: 10 + INT_MAX wraps.
      {0, 0, 4, INT_MAX, 0, 2},                      // The bottom edge.
      {3, 1, INT_MAX, INT_MAX, 12, 1},               // Both, with the source offset.
      {INT_MAX, 0, INT_MAX, 4, 0, 0},                // Source start past the end.
      {0, INT_MAX, 4, INT_MAX, 0, 0},                //
      {INT_MIN, 0, INT_MAX, 4, 0, 0},                // The left edge: 0 - INT_MIN wraps.
      {0, INT_MIN, 4, INT_MAX, 0, 0},                //
      {INT_MIN, 0, 8, 4, INT_MAX, 0},                // INT_MAX - INT_MIN.
      {INT_MIN + 1, 0, INT_MAX, 4, INT_MIN + 1, 0},  // Exactly empty.
      {5, 0, INT_MAX, 4, INT_MIN, 0},                // 5 - INT_MIN.
      {0, 5, 4, INT_MAX, 0, INT_MIN},                //
      {-2, 0, INT_MAX, 4, INT_MAX, 0},               // INT_MAX + 2.
      {0, 0, INT_MIN, INT_MIN, 0, 0},                // Negative sizes.
      {60, 0, INT_MIN, 4, 0, 0},                     //
      {-3, -1, 8, 8, 2, 0},                          // Ordinary clips, for comparison.
      {62, 2, 8, 8, 3, 0},                           //
  };
  BaseImage source;
  ASSERT_EQ(CreateXRGB8BaseImage(64, 4, &source), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t value = SourcePixel(x, y);
      std::memcpy(source.pixels + y * source.pitch + x * 4, &value, 4);
    }
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "copy " << c.srcX << ", " << c.srcY << ", " << c.width << " x " << c.height
                                    << " to " << c.dstX << ", " << c.dstY);
    GuardedImage dest(16, 4);
    EXPECT_EQ(CopyBaseImageRect(c.srcX, c.srcY, c.width, c.height, c.dstX, c.dstY, &source, &dest.image), 0);
    EXPECT_TRUE(dest.GuardsIntact());
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 16; ++x) {
        const int64_t sx = int64_t{x} - c.dstX + c.srcX, sy = int64_t{y} - c.dstY + c.srcY;
        const bool copied = Within(sx, c.srcX, int64_t{c.srcX} + c.width) && Within(sx, 0, 64) &&
                            Within(sy, c.srcY, int64_t{c.srcY} + c.height) && Within(sy, 0, 4);
        EXPECT_EQ(dest.At(x, y), copied ? SourcePixel(sx, sy) : kUntouchedPixel) << "at " << x << ", " << y;
      }
  }
  ReleaseBaseImage(&source);
}

struct ClearCase {
  int x, y, width, height;
};

// Clears in a 16 x 4 image: exactly the pixels in both the rectangle and the image become 0.
TEST(HostileRectangles, BaseImageClearClipsAtBothEdges) {
  const ClearCase cases[] = {
      {10, 0, INT_MAX, 4},           // 10 + INT_MAX wraps.
      {0, 2, 4, INT_MAX},            //
      {14, 3, INT_MAX, INT_MAX},     //
      {INT_MAX, 0, INT_MAX, 4},      // Start past the end.
      {0, INT_MAX, 4, 1},            //
      {INT_MIN, 0, INT_MAX, 4},      // Ends just before the image.
      {INT_MIN + 1, 1, INT_MAX, 2},  //
      {-5, -5, INT_MAX, INT_MAX},    // The whole image.
      {INT_MIN, INT_MIN, -1, -1},    // Negative sizes.
      {3, 1, INT_MIN, INT_MIN},      //
      {-1, 0, INT_MIN + 2, 4},       //
      {-2, -1, 5, 3},                // Ordinary clips, for comparison.
      {13, 2, 9, 9},                 //
  };
  for (const ClearCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "clear " << c.x << ", " << c.y << ", " << c.width << " x " << c.height);
    GuardedImage image(16, 4);
    EXPECT_EQ(ClearBaseImageRect(&image.image, c.x, c.y, c.width, c.height), 0);
    EXPECT_TRUE(image.GuardsIntact());
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 16; ++x) {
        const bool cleared = Within(x, c.x, int64_t{c.x} + c.width) && Within(y, c.y, int64_t{c.y} + c.height);
        EXPECT_EQ(image.At(x, y), cleared ? 0u : kUntouchedPixel) << "at " << x << ", " << y;
      }
  }
}

}  // namespace
