// DIB sections and the decoding of device-independent bitmaps inside the GDI stand-in.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi_object.h"

namespace platform {

// A bitmap whose pixels live in plain memory: a DIB section (pixels handed to the caller) or a
// compatible bitmap (32-bit, pixels kept inside).
class DibSection : public GdiObject {
 public:
  DibSection(int width, int height, int bitCount, bool topDown);
  int Describe(int size, void* out) const override;

  int width() const { return width_; }
  int height() const { return height_; }
  int bitCount() const { return bitCount_; }
  int pitch() const { return pitch_; }
  uint8_t* bits() { return pixels_.data(); }
  bool exposed = false;  // A DIB section hands its bits to the caller; GetObjectA reports them.

  // The red, green and blue masks of a 16 or 32-bit section made with BI_BITFIELDS; without them
  // 16 bits are 5-5-5 and 32 bits B, G, R, X.
  void SetFieldMasks(uint32_t red, uint32_t green, uint32_t blue);

  // Writes one 32-bit B, G, R, X pixel at (x, y), y counted from the top; outside is ignored.
  void StorePixel(int x, int y, uint32_t bgrx);
  // Writes the pixel over the rectangle [left, right) x [top, bottom), held to the bitmap.
  // False for a palette bitmap, which is not drawn into.
  bool Fill(int64_t left, int64_t top, int64_t right, int64_t bottom, uint32_t bgrx);

 private:
  int width_;
  int height_;
  int bitCount_;
  bool topDown_;
  int pitch_;
  // Where each of red, green and blue lies in a bit-field pixel; all widths 0 without masks.
  struct FieldPlace {
    int shift = 0;
    int width = 0;
  };
  FieldPlace fields_[3];
  bool hasFields_ = false;
  std::vector<uint8_t> pixels_;

  uint32_t Encode(uint32_t bgrx) const;
  void WriteEncoded(uint8_t* row, int x, uint32_t value);
};

// A DIB decoded to 32-bit B, G, R, X pixels, top row first.
struct DecodedDib {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// Decodes scan lines [startScan, startScan + scanLines) of `bits` (memory order) described by
// `info`; lines outside stay black. RLE data are read no further than biSizeImage bytes.
// False for formats the stand-in does not know or sizes it refuses.
bool DecodeDib(const BITMAPINFO* info, const void* bits, UINT startScan, UINT scanLines, DecodedDib* out);

}  // namespace platform
