// DIB sections and compatible bitmaps, and the decoding of every DIB format the picture output
// accepts: 1, 4 and 8-bit palettes, RLE4 and RLE8, 16 and 32-bit BI_RGB and bit fields, 24-bit;
// bottom-up and top-down.
#include "dib_section.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// Bitmaps larger than this are refused rather than allocated.
constexpr int64_t MaximumBitmapBytes = int64_t{1} << 30;

// Rows are padded to a multiple of 4 bytes: width 3 at 24 bits is 72 bits, and (72 + 31) / 32 * 4
// = 12. The arithmetic is 64-bit so width times bitCount cannot overflow.
int64_t RowBytes(int width, int bitCount) { return (static_cast<int64_t>(width) * bitCount + 31) / 32 * 4; }

// Whether `rows` rows of `rowBytes` bytes stay within the limit; worked by division, as the
// product of two sizes near the int's end does not fit in 64 bits.
bool FitsInBitmapBytes(int64_t rowBytes, int64_t rows) {
  // Zero or negative sizes are refused as well.
  return rowBytes > 0 && rows > 0 && rowBytes <= MaximumBitmapBytes / rows;
}

// Assembled byte by byte, so the result does not depend on host byte order or alignment.
uint32_t ReadLittle32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// A bit-field channel scaled to 8 bits.
struct FieldChannel {
  uint32_t mask = 0;
  // Position of the mask's lowest set bit.
  int shift = 0;
  // All ones across the channel's width, or 0 for an empty mask.
  uint32_t maximum = 0;

  // A zero mask leaves shift, maximum and width at 0, and Read then yields 0. For 0x03E0 the shift
  // becomes 5, the maximum 31 and the width 5.
  explicit FieldChannel(uint32_t fieldMask) : mask(fieldMask) {
    if (mask == 0) return;
    while (((mask >> shift) & 1u) == 0) ++shift;
    maximum = mask >> shift;
    // Only the lowest run of the mask counts.
    uint32_t run = 0;
    while (run < 32 && ((maximum >> run) & 1u)) ++run;
    // For example, 0xF0F0 shifted by 4 is 0xF0F, whose low run is 4 bits, so maximum is 15 and
    // width 4. A full 32-bit mask takes the first branch to avoid shifting by 32.
    maximum = run >= 32 ? 0xFFFFFFFFu : (1u << run) - 1u;
    width = static_cast<int>(run);
  }
  int width = 0;  // Bits in the channel.
  // Extracts the field and widens it to 8 bits by repeating its bits. A field of 8 bits or more
  // keeps its top 8, so 10-bit 512 gives 128.
  uint32_t Read(uint32_t value) const {
    if (maximum == 0) return 0;
    const uint64_t field = (value >> shift) & maximum;
    // Bits repeated from the top, as 5-bit 31 -> 255 and 5-bit 16 -> 132.
    uint32_t run = 0;
    while (run < 32 && ((maximum >> run) & 1u)) ++run;
    if (run >= 8) return static_cast<uint32_t>(field >> (run - 8));
    uint32_t result = 0;
    int filled = 0;
    while (filled < 8) {
      result = (result << run) | static_cast<uint32_t>(field);
      filled += static_cast<int>(run);
    }
    // The repetition may overshoot 8 bits (12 bits for a 6-bit field), and the excess low bits are
    // dropped.
    return result >> (filled - 8);
  }
};

// An 8-bit channel value placed in a field of `width` bits at `shift`: cut to a narrower field
// (as 255 -> 31 in 5 bits), scaled up to a wider one.
uint32_t PlaceInField(uint32_t eightBits, int shift, int width) {
  if (width == 0) return 0;
  // 200 placed in 6 bits at shift 5 keeps 200 >> 2 = 50, moved up 5 bits.
  if (width <= 8) return (eightBits >> (8 - width)) << shift;
  const uint64_t maximum = width >= 32 ? 0xFFFFFFFFu : (uint64_t{1} << width) - 1;
  // Wider fields scale by maximum / 255: 128 in 10 bits gives 128 * 1023 / 255 = 513.
  return static_cast<uint32_t>(uint64_t{eightBits} * maximum / 255u << shift);
}

// The colour table follows the header, whose size tells which header it is; a size the stand-in
// does not know is read as the plain 40-byte header.
const RGBQUAD* ColorTableOf(const BITMAPINFO* info) {
  switch (info->bmiHeader.biSize) {
    case 52:   // BITMAPV2INFOHEADER
    case 56:   // BITMAPV3INFOHEADER
    case 108:  // BITMAPV4HEADER
    case 124:  // BITMAPV5HEADER
      // For these sizes the table begins right after the header's biSize bytes.
      return reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + info->bmiHeader.biSize);
    default:
      return info->bmiColors;
  }
}

// Any index beyond count gives black, including every index when count is 0. The result is
// 0x00RRGGBB.
uint32_t PaletteColor(const RGBQUAD* table, uint32_t count, uint32_t index) {
  if (index >= count) return 0;
  const RGBQUAD& entry = table[index];
  return static_cast<uint32_t>(entry.rgbBlue) | (static_cast<uint32_t>(entry.rgbGreen) << 8) |
         (static_cast<uint32_t>(entry.rgbRed) << 16);
}

// Run-length data: pairs of (count, value) with escapes for end of line, end of picture and
// moves; written in memory row order, each row then mapped by the caller.
void DecodeRunLength(const RGBQUAD* table, const uint8_t* data, uint32_t size, bool fourBit, uint32_t colors,
                     DecodedDib* out, bool bottomUp) {
  const int width = out->width;
  const int height = out->height;
  int x = 0;
  int row = 0;
  uint32_t at = 0;
  // Writes only inside the picture but always advances x, so a run past the right edge is dropped
  // rather than carried to the next row. With bottomUp, memory row 0 lands on the last picture
  // row.
  auto put = [&](uint32_t index) {
    if (x < width && row < height) {
      const int y = bottomUp ? height - 1 - row : row;
      out->pixels[static_cast<size_t>(y) * width + x] = PaletteColor(table, colors, index);
    }
    ++x;
  };
  // Stops when fewer than two bytes remain or all rows are done.
  while (at + 1 < size && row < height) {
    const uint32_t count = data[at];
    const uint32_t value = data[at + 1];
    at += 2;
    if (count > 0) {
      // An RLE4 byte holds two indices, high nibble first, alternated across the run: count 5 with
      // value 0x12 writes 1, 2, 1, 2, 1.
      for (uint32_t i = 0; i < count && x < width; ++i) put(fourBit ? ((i & 1) ? value & 0xF : value >> 4) : value);
      continue;
    }
    // Escape 0 ends the line; escape 1 below ends the picture.
    if (value == 0) {
      x = 0;
      ++row;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      // A delta moves right by the next byte and down by the one after it, in memory rows.
      if (at + 1 >= size) break;
      x += data[at];
      row += data[at + 1];
      at += 2;
    } else {
      // Absolute mode: `value` literal indices follow, two per byte for RLE4. The block is padded
      // to an even byte count, so 3 RLE8 indices consume (3 + 1) & ~1 = 4 bytes and 5 RLE4 indices
      // consume 4.
      const uint32_t bytes = fourBit ? (value + 1) / 2 : value;
      // A block cut short by the data's end stops decoding.
      if (at + bytes > size) break;
      for (uint32_t i = 0; i < value; ++i) {
        const uint8_t byte = data[at + (fourBit ? i / 2 : i)];
        put(fourBit ? ((i & 1) ? byte & 0xF : byte >> 4) : byte);
      }
      at += (bytes + 1) & ~1u;
    }
  }
}

}  // namespace

// Pixels start zeroed. The pitch comes from RowBytes, and the callers below check the size with
// FitsInBitmapBytes before constructing.
DibSection::DibSection(int width, int height, int bitCount, bool topDown)
    : GdiObject(OBJ_BITMAP),
      width_(width),
      height_(height),
      bitCount_(bitCount),
      topDown_(topDown),
      pitch_(static_cast<int>(RowBytes(width, bitCount))),
      pixels_(static_cast<size_t>(pitch_) * height, 0) {}

// A null `out` reports the size needed; a smaller buffer gets 0 and nothing written. bmBits is
// filled only when `exposed` is set, as CreateDIBSection sets it.
int DibSection::Describe(int size, void* out) const {
  if (!out) return sizeof(BITMAP);
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP description{};
  description.bmType = 0;
  description.bmWidth = width_;
  description.bmHeight = height_;
  description.bmWidthBytes = pitch_;
  description.bmPlanes = 1;
  description.bmBitsPixel = static_cast<WORD>(bitCount_);
  description.bmBits = exposed ? const_cast<uint8_t*>(pixels_.data()) : nullptr;
  std::memcpy(out, &description, sizeof(description));
  return sizeof(BITMAP);
}

// Keeps only each mask's shift and width from FieldChannel; hasFields_ makes Encode place channels
// by them.
void DibSection::SetFieldMasks(uint32_t red, uint32_t green, uint32_t blue) {
  const uint32_t masks[3] = {red, green, blue};
  for (int i = 0; i < 3; ++i) {
    const FieldChannel channel(masks[i]);
    fields_[i] = FieldPlace{channel.shift, channel.width};
  }
  hasFields_ = true;
}

// Input is 0x00RRGGBB with blue in the low byte. Without masks, 16 bits pack as 5-5-5: 0xFF8040
// gives red 31, green 16, blue 8, so 0x7E08.
uint32_t DibSection::Encode(uint32_t bgrx) const {
  if (hasFields_ && (bitCount_ == 16 || bitCount_ == 32)) {
    return PlaceInField((bgrx >> 16) & 0xFF, fields_[0].shift, fields_[0].width) |
           PlaceInField((bgrx >> 8) & 0xFF, fields_[1].shift, fields_[1].width) |
           PlaceInField(bgrx & 0xFF, fields_[2].shift, fields_[2].width);
  }
  if (bitCount_ == 16) return ((bgrx >> 9) & 0x7C00) | ((bgrx >> 6) & 0x03E0) | ((bgrx >> 3) & 0x001F);
  // 24 and 32-bit sections store the value as given.
  return bgrx;
}

// 16 and 24-bit values are written low byte first; 32-bit values are copied in host order.
void DibSection::WriteEncoded(uint8_t* row, int x, uint32_t value) {
  switch (bitCount_) {
    case 16:
      row[2 * x] = static_cast<uint8_t>(value);
      row[2 * x + 1] = static_cast<uint8_t>(value >> 8);
      break;
    case 24:
      row[3 * x] = static_cast<uint8_t>(value);
      row[3 * x + 1] = static_cast<uint8_t>(value >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(value >> 16);
      break;
    case 32:
      std::memcpy(row + 4 * x, &value, 4);
      break;
    default:
      break;  // Palette sections are not drawn into.
  }
}

// y counts picture rows from the top; a bottom-up section stores it at memory row height - 1 - y.
// Pixels outside the section are ignored.
void DibSection::StorePixel(int x, int y, uint32_t bgrx) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const int row = topDown_ ? y : height_ - 1 - y;
  WriteEncoded(pixels_.data() + static_cast<size_t>(row) * pitch_, x, Encode(bgrx));
}

// Fills the half-open rectangle [left, right) x [top, bottom). Coordinates are clamped in 64 bits
// before narrowing, so a huge rectangle fills the whole section. An empty or inverted one writes
// nothing but still returns true. Palette sections return false.
bool DibSection::Fill(int64_t left, int64_t top, int64_t right, int64_t bottom, uint32_t bgrx) {
  if (bitCount_ != 16 && bitCount_ != 24 && bitCount_ != 32) return false;
  const int firstX = static_cast<int>(std::clamp<int64_t>(left, 0, width_));
  const int endX = static_cast<int>(std::clamp<int64_t>(right, 0, width_));
  const int firstY = static_cast<int>(std::clamp<int64_t>(top, 0, height_));
  const int endY = static_cast<int>(std::clamp<int64_t>(bottom, 0, height_));
  const uint32_t value = Encode(bgrx);
  for (int y = firstY; y < endY; ++y) {
    uint8_t* row = pixels_.data() + static_cast<size_t>(topDown_ ? y : height_ - 1 - y) * pitch_;
    for (int x = firstX; x < endX; ++x) WriteEncoded(row, x, value);
  }
  return true;
}

// Produces out->pixels as width x height top-down rows of 0x00RRGGBB.
bool DecodeDib(const BITMAPINFO* info, const void* bitsPointer, UINT startScan, UINT scanLines, DecodedDib* out) {
  if (!info || !bitsPointer) return false;
  const BITMAPINFOHEADER& header = info->bmiHeader;
  const int bitCount = header.biBitCount;
  const DWORD compression = header.biCompression;
  // INT32_MIN is refused because its negation overflows.
  if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN) return false;
  const bool bottomUp = header.biHeight > 0;
  const int width = header.biWidth;
  const int height = bottomUp ? header.biHeight : -header.biHeight;
  // Checked at 4 bytes a pixel, the decoded size, whatever the source depth.
  if (!FitsInBitmapBytes(int64_t{width} * 4, height)) return false;
  const auto* bits = static_cast<const uint8_t*>(bitsPointer);
  out->width = width;
  out->height = height;
  // Rows not covered by the scan range stay black.
  out->pixels.assign(static_cast<size_t>(width) * height, 0);

  uint32_t colors = 0;
  if (bitCount <= 8) {
    // The palette holds 2^bitCount entries unless biClrUsed names fewer: 8-bit data with biClrUsed
    // 16 uses 16, and any higher index gives black.
    colors = 1u << bitCount;
    if (header.biClrUsed != 0 && header.biClrUsed < colors) colors = header.biClrUsed;
  }
  if (compression == BI_RLE8 || compression == BI_RLE4) {
    if ((compression == BI_RLE8 && bitCount != 8) || (compression == BI_RLE4 && bitCount != 4) || !bottomUp)
      return false;
    // The data length is biSizeImage, and the run data covers the whole picture whatever the scan
    // range.
    DecodeRunLength(ColorTableOf(info), bits, header.biSizeImage, compression == BI_RLE4, colors, out, true);
    return true;
  }
  if (compression != BI_RGB && compression != BI_BITFIELDS) return false;
  if (compression == BI_BITFIELDS && bitCount != 16 && bitCount != 32) return false;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
    return false;

  // Without bit fields, 16-bit data is 5-5-5 and 32-bit data is 8-8-8.
  uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (bitCount == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  if (compression == BI_BITFIELDS) {
    // The three masks are read from where bmiColors begins.
    const auto* maskBytes = reinterpret_cast<const uint8_t*>(info->bmiColors);
    for (int i = 0; i < 3; ++i) masks[i] = ReadLittle32(maskBytes + 4 * i);
  }
  const FieldChannel red(masks[0]), green(masks[1]), blue(masks[2]);
  const RGBQUAD* table = ColorTableOf(info);
  const int64_t pitch = RowBytes(width, bitCount);
  // The common screen layout, 32-bit 0x00RRGGBB, is a masked copy a row at a time.
  const bool plain32 = bitCount == 32 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF;
  for (UINT line = 0; line < scanLines; ++line) {
    const int64_t memoryRow = static_cast<int64_t>(startScan) + line;
    if (memoryRow >= height) break;
    // `bits` begins at memory row startScan, so source row `line` is memoryRow; a row at or past
    // the height ends the loop.
    const uint8_t* source = bits + line * pitch;
    const int y = bottomUp ? height - 1 - static_cast<int>(memoryRow) : static_cast<int>(memoryRow);
    uint32_t* target = out->pixels.data() + static_cast<size_t>(y) * width;
    if (plain32) {
      for (int x = 0; x < width; ++x) {
        uint32_t value;
        std::memcpy(&value, source + 4 * x, 4);
        // The top byte is dropped.
        target[x] = value & 0xFFFFFF;
      }
      continue;
    }
    for (int x = 0; x < width; ++x) {
      uint32_t color = 0;
      switch (bitCount) {
        case 1:
          // Bits are taken most significant first, so pixel 0 is bit 7 of byte 0.
          color = PaletteColor(table, colors, (source[x >> 3] >> (7 - (x & 7))) & 1u);
          break;
        case 4:
          color = PaletteColor(table, colors, (x & 1) ? source[x >> 1] & 0xF : source[x >> 1] >> 4);
          break;
        case 8:
          color = PaletteColor(table, colors, source[x]);
          break;
        case 16: {
          // 16-bit values are read low byte first.
          const uint32_t value = static_cast<uint32_t>(source[2 * x] | (source[2 * x + 1] << 8));
          color = (red.Read(value) << 16) | (green.Read(value) << 8) | blue.Read(value);
          break;
        }
        case 24:
          // The bytes are stored blue, green, red, which is already 0x00RRGGBB once assembled.
          color = static_cast<uint32_t>(source[3 * x]) | (static_cast<uint32_t>(source[3 * x + 1]) << 8) |
                  (static_cast<uint32_t>(source[3 * x + 2]) << 16);
          break;
        // Only 32-bit data reaches here, as the depth checks above allow no other.
        default: {
          const uint32_t value = ReadLittle32(source + 4 * x);
          color = (red.Read(value) << 16) | (green.Read(value) << 8) | blue.Read(value);
          break;
        }
      }
      target[x] = color;
    }
  }
  return true;
}

}  // namespace platform

using platform::DibSection;

// bitsOut is cleared first, so every failure leaves it null. A negative height makes a top-down
// section.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bitsOut, HANDLE, DWORD) {
  if (bitsOut) *bitsOut = nullptr;
  if (!info) return nullptr;
  const BITMAPINFOHEADER& header = info->bmiHeader;
  const int bitCount = header.biBitCount;
  if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN) return nullptr;
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
    return nullptr;
  if (header.biCompression != BI_RGB && header.biCompression != BI_BITFIELDS) return nullptr;
  const int height = header.biHeight > 0 ? header.biHeight : -header.biHeight;
  if (!platform::FitsInBitmapBytes(platform::RowBytes(header.biWidth, bitCount), height)) return nullptr;
  auto* section = new DibSection(header.biWidth, height, bitCount, header.biHeight < 0);
  section->exposed = true;
  // Masks are read only for 16 and 32 bits; any other depth keeps the default encoding.
  if (header.biCompression == BI_BITFIELDS && (bitCount == 16 || bitCount == 32)) {
    const auto* maskBytes = reinterpret_cast<const uint8_t*>(info->bmiColors);
    section->SetFieldMasks(platform::ReadLittle32(maskBytes), platform::ReadLittle32(maskBytes + 4),
                           platform::ReadLittle32(maskBytes + 8));
  }
  if (bitsOut) *bitsOut = section->bits();
  return static_cast<HBITMAP>(platform::RegisterGdiObject(section));
}

// Ignores the context and always makes a top-down 32-bit section, within the same size limit.
HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  if (width <= 0 || height <= 0 || !platform::FitsInBitmapBytes(platform::RowBytes(width, 32), height)) return nullptr;
  return static_cast<HBITMAP>(platform::RegisterGdiObject(new DibSection(width, height, 32, true)));
}
