// Colour data: the standard pixel formats, formats from masks, and colour codes.
#include <cstring>

#include "zyvel/memimg.h"

namespace {

// Position of a mask's lowest set bit and the length of the run that starts there; a mask with
// a gap is described by its lowest run only.
void FindChannelRun(uint32_t mask, uint8_t* shift, uint8_t* width) {
  *shift = 0;
  *width = 0;
  if (mask == 0) return;
  // A zero mask leaves shift and width at 0. Otherwise the first loop finds the lowest set bit and
  // the second counts set bits up from there, stopping at bit 31: 0x07E0 gives shift 5 and width
  // 6, and 0x0F0F gives shift 0 and width 4.
  int position = 0;
  while (((mask >> position) & 1u) == 0) ++position;
  int length = 0;
  while (position + length < 32 && ((mask >> (position + length)) & 1u) != 0) ++length;
  *shift = static_cast<uint8_t>(position);
  *width = static_cast<uint8_t>(length);
}

// Sets 8-bit red, green and blue at bits 16, 8 and 0, with no alpha and a DXT kind of 0; the
// callers set depth, byte size and spare bits.
void SetChannels8(ColorData* color) {
  color->redMask = 0xFF0000;
  color->redShift = 16;
  color->redWidth = 8;
  color->greenMask = 0xFF00;
  color->greenShift = 8;
  color->greenWidth = 8;
  color->blueMask = 0xFF;
  color->blueShift = 0;
  color->blueWidth = 8;
  color->alphaMask = 0;
  color->alphaShift = 0;
  color->alphaWidth = 0;
  color->dxtKind = 0;
}

uint32_t AllBitsOf(int bits) { return bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u); }

}  // namespace

// One byte per pixel with the 8-8-8 channel masks and bits 24..31 marked spare; the palette itself
// is left as it was.
int SetupPalette8ColorData(ColorData* color) {
  SetChannels8(color);
  color->bitDepth = 8;
  color->bytesPerPixel = 1;
  color->spareMask = 0xFF000000;
  return 0;
}

// Starts from the 8-bit palette record, then sets entry i to grey level i with alpha 0, so entry
// 128 is (128, 128, 128).
int SetupGrey8ColorData(ColorData* color) {
  SetupPalette8ColorData(color);
  for (int i = 0; i < 256; ++i) {
    const auto level = static_cast<uint8_t>(i);
    color->palette[i] = {level, level, level, 0};
  }
  return 0;
}

// Four bytes per pixel, with the top byte as spare rather than alpha; the ARGB form below moves
// the same byte into the alpha mask and clears the spare mask.
int SetupXRGB8ColorData(ColorData* color) {
  SetChannels8(color);
  color->bitDepth = 32;
  color->bytesPerPixel = 4;
  color->spareMask = 0xFF000000;
  color->spareShift = 24;
  color->spareWidth = 8;
  return 0;
}

int SetupARGB8ColorData(ColorData* color) {
  SetChannels8(color);
  color->bitDepth = 32;
  color->bytesPerPixel = 4;
  color->alphaMask = 0xFF000000;
  color->alphaShift = 24;
  color->alphaWidth = 8;
  color->spareMask = 0;
  return 0;
}

int SetupRGB24ColorData(ColorData* color) {
  SetChannels8(color);
  color->bitDepth = 24;
  color->bytesPerPixel = 3;
  color->spareMask = 0;
  return 0;
}

int SetupColorDataFromMasks(ColorData* color, int bits, uint32_t redMask, uint32_t greenMask, uint32_t blueMask,
                            uint32_t alphaMask) {
  // A pixel is at most a 32-bit word: any other bit count is refused with -1, the record left as
  // it was, since its spare mask would be shifted by the count.
  if (bits < 1 || bits > 32) return -1;
  // The byte size is bits / 8 rounded down: 16 gives 2 and 24 gives 3.
  color->bitDepth = static_cast<uint16_t>(bits);
  color->bytesPerPixel = static_cast<uint16_t>(bits / 8);
  color->redMask = redMask;
  color->greenMask = greenMask;
  color->blueMask = blueMask;
  color->alphaMask = alphaMask;
  FindChannelRun(redMask, &color->redShift, &color->redWidth);
  FindChannelRun(greenMask, &color->greenShift, &color->greenWidth);
  FindChannelRun(blueMask, &color->blueShift, &color->blueWidth);
  FindChannelRun(alphaMask, &color->alphaShift, &color->alphaWidth);
  // Spare bits are the bits of the pixel width that no channel claims: 16 bits with masks 0x7C00,
  // 0x03E0 and 0x001F and no alpha give 0x8000, with shift 15 and width 1.
  color->spareMask = AllBitsOf(bits) & ~(redMask | greenMask | blueMask | alphaMask);
  FindChannelRun(color->spareMask, &color->spareShift, &color->spareWidth);
  color->dxtKind = 0;
  return 0;
}

// Clears the spare mask when the channel widths add up to the depth, and otherwise recomputes it
// from the masks; the spare shift and width keep their old values.
ColorData* RefreshSpareBitMask(ColorData* color) {
  const int widths = color->redWidth + color->greenWidth + color->blueWidth + color->alphaWidth;
  if (widths == color->bitDepth) {
    color->spareMask = 0;
  } else {
    color->spareMask = AllBitsOf(color->bitDepth) &
                       ~(color->redMask | color->greenMask | color->blueMask | color->alphaMask);
  }
  return color;
}

uint32_t MakeBaseImageColorCode(const ColorData* color, int red, int green, int blue, int alpha) {
  // One-byte formats return the nearest palette index by squared RGB distance, ignoring alpha; on
  // equal distance the lower index wins, since only a strictly smaller distance replaces the best.
  if (color->bytesPerPixel == 1) {
    // Unsigned: a channel as far off as INT_MIN squares to almost 2^62, and three of those pass
    // INT64_MAX but not UINT64_MAX, so every distance stays exact.
    uint32_t best = 0;
    uint64_t bestDistance = UINT64_MAX;
    for (int i = 0; i < 256; ++i) {
      const ColorPaletteEntry& entry = color->palette[i];
      const int64_t dr = static_cast<int64_t>(entry.red) - red;
      const int64_t dg = static_cast<int64_t>(entry.green) - green;
      const int64_t db = static_cast<int64_t>(entry.blue) - blue;
      const uint64_t distance = static_cast<uint64_t>(dr * dr) + static_cast<uint64_t>(dg * dg) +
                                static_cast<uint64_t>(db * db);
      if (distance < bestDistance) {
        bestDistance = distance;
        best = static_cast<uint32_t>(i);
      }
    }
    return best;
  }
  // Takes the value's low byte and fits it to the channel width: narrower widths drop low bits, so
  // 255 in 5 bits is 31, and wider ones shift left.
  auto place = [](int value, int width, int shift) -> uint32_t {
    if (width == 0) return 0;
    const uint32_t byte = static_cast<uint32_t>(value) & 0xFFu;
    return width >= 8 ? (byte << (width - 8)) << shift : (byte >> (8 - width)) << shift;
  };
  uint32_t code = place(red, color->redWidth, color->redShift) | place(green, color->greenWidth, color->greenShift) |
                  place(blue, color->blueWidth, color->blueShift);
  // Spare bits are set in every direct code, so the XRGB code for (255, 0, 0) is 0xFFFF0000.
  code |= color->spareMask;
  if (color->alphaWidth != 0) code |= place(alpha, color->alphaWidth, color->alphaShift);
  return code;
}

int SplitColorCode(const ColorData* color, uint32_t code, uint32_t* red, uint32_t* green, uint32_t* blue,
                   uint32_t* alpha) {
  // When red, green and blue are all 8 bits wide, raw field values come back; otherwise each is
  // scaled to 0..255 as value × 255 / max, so 16 in a 5-bit field gives 131.
  const bool all8 = color->redWidth == 8 && color->greenWidth == 8 && color->blueWidth == 8;
  auto split = [&](uint32_t mask, int shift, int width, bool plain) -> uint32_t {
    if (width == 0) return 0;
    const uint32_t value = (code & mask) >> shift;
    if (plain || width >= 32) return value;
    const uint64_t maximum = (uint64_t{1} << width) - 1;
    return static_cast<uint32_t>(uint64_t{value} * 255u / maximum);
  };
  if (red) *red = split(color->redMask, color->redShift, color->redWidth, all8);
  if (green) *green = split(color->greenMask, color->greenShift, color->greenWidth, all8);
  if (blue) *blue = split(color->blueMask, color->blueShift, color->blueWidth, all8);
  // Alpha comes back raw only when alpha itself is 8 bits wide, whatever the colour channels'
  // widths.
  if (alpha) *alpha = split(color->alphaMask, color->alphaShift, color->alphaWidth, color->alphaWidth == 8);
  return 0;
}
