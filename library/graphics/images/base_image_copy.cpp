// Base-image copy, stretch, half-size and DIB conversion, all built on TransferImagePixels.
#include <climits>
#include <cstring>

#include "memimg/memimg_services.h"
#include "platform/gdi.h"
#include "zyvel/graphics.h"

// Copies a width-by-height block from (srcX, srcY) in src to (dstX, dstY) in dst after clipping it
// to both images; returns -1 only when either image fails to decode from DXT, and 0 otherwise,
// including when clipping leaves nothing.
int CopyBaseImageRect(int srcX, int srcY, int width, int height, int dstX, int dstY, BaseImage* src, BaseImage* dst) {
  if (DecodeDxtBaseImage(src) != 0 || DecodeDxtBaseImage(dst) != 0) return -1;
  // Clipped in 64 bits: a rectangle near the ends of the int range must not wrap back inside.
  int64_t sx = srcX, sy = srcY, dx = dstX, dy = dstY, w = width, h = height;
  // Each negative start trims the block and moves the other corner by the same amount, so the two
  // corners stay aligned: srcX -3, width 10, dstX 5 becomes srcX 0, width 7, dstX 8.
  if (sx < 0) w += sx, dx -= sx, sx = 0;
  if (sy < 0) h += sy, dy -= sy, sy = 0;
  if (dx < 0) w += dx, sx -= dx, dx = 0;
  if (dy < 0) h += dy, sy -= dy, dy = 0;
  // The far edges are then cut to whichever image ends first; continuing the example with a
  // destination 12 wide, 8 + 7 passes 12, so the width drops to 4.
  if (dx + w > dst->width) w = dst->width - dx;
  if (dy + h > dst->height) h = dst->height - dy;
  if (sx + w > src->width) w = src->width - sx;
  if (sy + h > src->height) h = src->height - sy;
  // A block clipped to nothing, or given with zero or negative size, returns success without
  // touching either image.
  if (w <= 0 || h <= 0) return 0;
  // After clipping every corner lies inside its image, so each value fits 32 bits again; the
  // transfer takes both source corners but only the destination's top-left.
  const ImageTransferRect rect = {static_cast<int32_t>(sx), static_cast<int32_t>(sy), static_cast<int32_t>(sx + w),
                                  static_cast<int32_t>(sy + h)};
  TransferImagePixels(dst->pixels, dst->pitch, &dst->color, src->pixels, src->pitch, &src->color, static_cast<int>(dx),
                      static_cast<int>(dy), &rect, {.paletteRemap = 1});
  return 0;
}

namespace {

// True only for a non-empty rectangle lying wholly inside the image, with x2 and y2 exclusive: a
// 64-wide image accepts x1 0, x2 64 but not x2 65.
bool IsStretchRectValid(const BaseImage* image, int x1, int y1, int x2, int y2) {
  return x1 >= 0 && y1 >= 0 && x1 < x2 && y1 < y2 && x1 < image->width && y1 < image->height && x2 <= image->width &&
         y2 <= image->height;
}

}  // namespace

// Scales the source rectangle onto the destination rectangle pixel by pixel, nearest-neighbour or,
// with bilinear set, blending four neighbours; returns -1 for a rectangle that fails
// IsStretchRectValid or a failed DXT decode.
int StretchBaseImageRect(int srcX1, int srcY1, int srcX2, int srcY2, BaseImage* src, int dstX1, int dstY1, int dstX2,
                         int dstY2, BaseImage* dst, int bilinear) {
  if (!IsStretchRectValid(src, srcX1, srcY1, srcX2, srcY2) || !IsStretchRectValid(dst, dstX1, dstY1, dstX2, dstY2))
    return -1;
  const int srcWidth = srcX2 - srcX1, srcHeight = srcY2 - srcY1;
  const int dstWidth = dstX2 - dstX1, dstHeight = dstY2 - dstY1;
  // Equal sizes need no sampling and go through the clipped block copy.
  if (srcWidth == dstWidth && srcHeight == dstHeight)
    return CopyBaseImageRect(srcX1, srcY1, srcWidth, srcHeight, dstX1, dstY1, src, dst);
  if (DecodeDxtBaseImage(src) != 0 || DecodeDxtBaseImage(dst) != 0) return -1;
  // Steps are 16.16 fixed point, widened so width x 65536 cannot overflow an int: 4 source pixels
  // onto 8 give a step of 32768, half a pixel, so destination columns read source columns 0, 0, 1,
  // 1, 2, 2, 3, 3.
  const int64_t stepX = static_cast<int64_t>(srcWidth) * 65536 / dstWidth;
  const int64_t stepY = static_cast<int64_t>(srcHeight) * 65536 / dstHeight;
  int64_t positionY = static_cast<int64_t>(srcY1) * 65536;
  for (int y = dstY1; y < dstY2; ++y, positionY += stepY) {
    int64_t positionX = static_cast<int64_t>(srcX1) * 65536;
    // The step rounds down, so the last sample sits at or before srcX2 - 1 and never reads past
    // the rectangle.
    for (int x = dstX1; x < dstX2; ++x, positionX += stepX) {
      const auto sx = static_cast<unsigned>(positionX >> 16);
      const auto sy = static_cast<unsigned>(positionY >> 16);
      uint32_t red = 0, green = 0, blue = 0, alpha = 0;
      if (!bilinear) {
        GetBaseImagePixel(src, sx, sy, &red, &green, &blue, &alpha);
      } else {
        // The fraction below the integer position weights the four neighbours: with fx and fy both
        // 0 the top-left pixel takes almost all of the weight, with fx at 32768 the left and right
        // pixels share it nearly evenly.
        const uint64_t fx = static_cast<uint64_t>(positionX & 0xFFFF);
        const uint64_t fy = static_cast<uint64_t>(positionY & 0xFFFF);
        const uint64_t weights[4] = {((65535 - fx) * (65535 - fy)) >> 16, (fx * (65535 - fy)) >> 16,
                                     ((65535 - fx) * fy) >> 16, (fx * fy) >> 16};
        // Neighbours past the right and bottom edges repeat the edge pixel.
        const unsigned lastX = static_cast<unsigned>(src->width - 1), lastY = static_cast<unsigned>(src->height - 1);
        // Entries run top-left, top-right, bottom-left, bottom-right, the same order as weights.
        const unsigned xs[4] = {sx, sx + 1 > lastX ? lastX : sx + 1, sx, sx + 1 > lastX ? lastX : sx + 1};
        const unsigned ys[4] = {sy, sy, sy + 1 > lastY ? lastY : sy + 1, sy + 1 > lastY ? lastY : sy + 1};
        uint64_t sums[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
          uint32_t channel[4] = {0, 0, 0, 0};
          GetBaseImagePixel(src, xs[i], ys[i], &channel[0], &channel[1], &channel[2], &channel[3]);
          for (int c = 0; c < 4; ++c) sums[c] += channel[c] * weights[i];
        }
        // Each sum is channel x weight with the weights totalling close to 65536, so shifting by
        // 16 brings it back to the channel's own range.
        red = static_cast<uint32_t>(sums[0] >> 16);
        green = static_cast<uint32_t>(sums[1] >> 16);
        blue = static_cast<uint32_t>(sums[2] >> 16);
        alpha = static_cast<uint32_t>(sums[3] >> 16);
      }
      SetBaseImagePixel(dst, static_cast<unsigned>(x), static_cast<unsigned>(y), static_cast<int>(red),
                        static_cast<int>(green), static_cast<int>(blue), static_cast<int>(alpha));
    }
  }
  return 0;
}

// Halves a block of 16- or 32-bit pixels, averaging each 2x2 group, or each pair when one side is
// 1; returns -1 for a side that is odd and above 1, and 0 with nothing written for other depths.
// Both buffers are first advanced by row rows of their own pitch.
int ShrinkImageByHalf(const ColorData* color, uint8_t* dstPixels, int dstPitch, const uint8_t* srcPixels, int srcPitch,
                      int dstX, int, int srcX, int row, int srcWidth, int srcHeight) {
  if ((srcWidth != 1 && srcWidth % 2 != 0) || (srcHeight != 1 && srcHeight % 2 != 0)) return -1;
  const int bytes = color->bytesPerPixel;
  if (color->bitDepth != 16 && color->bitDepth != 32) return 0;
  dstPixels += static_cast<int64_t>(row) * dstPitch;
  srcPixels += static_cast<int64_t>(row) * srcPitch;
  // Reads bytesPerPixel bytes of pixel (srcX + x, y) into a 32-bit value whose other bytes stay
  // zero.
  auto read = [&](int x, int y) -> uint32_t {
    const uint8_t* p = srcPixels + static_cast<int64_t>(y) * srcPitch + static_cast<int64_t>(srcX + x) * bytes;
    uint32_t value = 0;
    std::memcpy(&value, p, static_cast<size_t>(bytes));
    return value;
  };
  const uint32_t masks[4] = {color->redMask, color->greenMask, color->blueMask, color->alphaMask};
  const int shifts[4] = {color->redShift, color->greenShift, color->blueShift, color->alphaShift};
  // A side of 1 stays 1: a 4x1 source becomes 2x1, averaging pixels 0-1 and 2-3 along the row.
  const int outWidth = srcWidth == 1 ? 1 : srcWidth / 2;
  const int outHeight = srcHeight == 1 ? 1 : srcHeight / 2;
  for (int y = 0; y < outHeight; ++y) {
    for (int x = 0; x < outWidth; ++x) {
      uint32_t value;
      if (srcWidth == 1 && srcHeight == 1) {
        value = read(0, 0);
      } else {
        const int sx = srcWidth == 1 ? 0 : 2 * x;
        const int sy = srcHeight == 1 ? 0 : 2 * y;
        const bool both = srcWidth != 1 && srcHeight != 1;
        uint32_t samples[4] = {read(sx, sy), 0, 0, 0};
        int count = 2;
        if (both) {
          samples[1] = read(sx + 1, sy);
          samples[2] = read(sx, sy + 1);
          samples[3] = read(sx + 1, sy + 1);
          count = 4;
        } else {
          samples[1] = srcWidth == 1 ? read(sx, sy + 1) : read(sx + 1, sy);
        }
        value = 0;
        // Channels are averaged apart through their masks and shifts, so one never carries into
        // the next, and a channel with a zero mask stays zero; a 5-bit red of 31, 31, 30, 30 sums
        // to 122, and shifting right by 2 gives 30.
        for (int c = 0; c < 4; ++c) {
          if (masks[c] == 0) continue;
          uint32_t sum = 0;
          for (int i = 0; i < count; ++i) sum += (samples[i] & masks[c]) >> shifts[c];
          value |= ((count == 4 ? sum >> 2 : sum >> 1) << shifts[c]) & masks[c];
        }
      }
      uint8_t* p = dstPixels + static_cast<int64_t>(y) * dstPitch + static_cast<int64_t>(dstX + x) * bytes;
      std::memcpy(p, &value, static_cast<size_t>(bytes));
    }
  }
  return 0;
}

namespace {

// A new DIB buffer of `height` rows of `pitch` bytes, or null when it cannot be had. The rows are
// measured in 64 bits and a buffer past the allocator's int is refused before it is multiplied
// out: a 24-bit row is wider than the image's own.
uint8_t* AllocateDibBits(int64_t pitch, int height) {
  // A pitch of 40000 with 60000 rows is refused, since INT_MAX / 60000 is 35791.
  if (pitch < 0 || height < 0 || (height != 0 && pitch > INT_MAX / height)) return nullptr;
  return static_cast<uint8_t*>(ZV_ALLOC(static_cast<int>(pitch * height)));
}

}  // namespace

// Fills a top-down BITMAPINFO for the image, 8-bit with its palette or 24-bit, and hands out the
// bits: returns 0 when *bitsOut is the image's own pixel buffer, 1 when it is a new buffer from
// AllocateDibBits, and -1 on a decode or allocation failure.
int ConvertBaseImageToDib(BaseImage* image, BITMAPINFO* out, void** bitsOut, int forceCopy, int force24Bit) {
  if (DecodeDxtBaseImage(image) != 0) return -1;
  const int width = image->width;
  const int height = image->height;
  std::memset(&out->bmiHeader, 0, sizeof(out->bmiHeader));
  out->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  out->bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, so DIB row 0 is the image's first stored row.
  out->bmiHeader.biHeight = -height;
  out->bmiHeader.biPlanes = 1;
  out->bmiHeader.biCompression = BI_RGB;
  if (image->color.bytesPerPixel == 1 && !force24Bit) {
    out->bmiHeader.biBitCount = 8;
    // The colour table follows the header; the caller's block holds all 256 entries.
    std::memcpy(reinterpret_cast<uint8_t*>(out) + sizeof(BITMAPINFOHEADER), image->color.palette,
                sizeof(image->color.palette));
    // DIB rows pad to 4 bytes, so a 10-pixel 8-bit row takes 12; the image's buffer is shared only
    // when its pitch already equals this and no copy is forced.
    const int64_t pitch = (static_cast<int64_t>(width) + 3) / 4 * 4;
    if (image->pitch == pitch && !forceCopy) {
      *bitsOut = image->pixels;
      return 0;
    }
    uint8_t* bits = AllocateDibBits(pitch, height);
    if (!bits) return -1;
    for (int y = 0; y < height; ++y)
      std::memcpy(bits + y * pitch, image->pixels + static_cast<int64_t>(y) * image->pitch, width);
    *bitsOut = bits;
    return 1;
  }
  out->bmiHeader.biBitCount = 24;
  // A 10-pixel 24-bit row is 30 bytes, padded to 32.
  const int64_t pitch = (static_cast<int64_t>(width) * 3 + 3) / 4 * 4;
  const ColorData& c = image->color;
  // Only 24-bit pixels with red, green and blue masks in these byte places are usable as they
  // stand; any other format, including 8-bit under force24Bit, goes through TransferImagePixels
  // into RGB24.
  const bool plain24 = c.bitDepth == 24 && c.redMask == 0xFF0000 && c.greenMask == 0xFF00 && c.blueMask == 0xFF;
  if (!plain24 || forceCopy) {
    uint8_t* bits = AllocateDibBits(pitch, height);
    if (!bits) return -1;
    ColorData rgb24{};
    SetupRGB24ColorData(&rgb24);
    const ImageTransferRect whole = {0, 0, width, height};
    TransferImagePixels(bits, static_cast<int>(pitch), &rgb24, image->pixels, image->pitch, &image->color, 0, 0, &whole,
                        {});
    *bitsOut = bits;
    return 1;
  }
  // A matching format whose pitch differs from the padded DIB pitch is copied row by row, 3 x
  // width bytes each.
  if (image->pitch != pitch) {
    uint8_t* bits = AllocateDibBits(pitch, height);
    if (!bits) return -1;
    for (int y = 0; y < height; ++y)
      std::memcpy(bits + y * pitch, image->pixels + static_cast<int64_t>(y) * image->pitch,
                  static_cast<size_t>(width) * 3);
    *bitsOut = bits;
    return 1;
  }
  *bitsOut = image->pixels;
  return 0;
}
