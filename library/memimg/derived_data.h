// The data kept beside a store's pixels: the premultiplied plane and the run-length line codes;
// and how the blits and the rasteriser read a store's key and a blend image's weight bytes.
#pragma once

#include <cstddef>

#include "zyvel/memimg.h"

// The key as the blits compare it: a palette index's low byte, a 5-6-5 key's low 16 bits, or the
// whole 32-bit word. Line codes use the same comparison, so both blit paths agree.
uint32_t GetMemImgComparedKey(const MemImgCore* core);

// Where a blend image keeps the byte that weights each pixel. An 8-bit image (a paletted one too)
// gives a byte per pixel; a 16- or 32-bit image, such as a blend graph's own, gives its alpha, or
// weighs every pixel as fully opaque when it has none, as a texture without alpha reads on the
// device.
struct MemImgBlendBytes {
  const uint8_t* first;  // The byte of the view's top-left pixel.
  ptrdiff_t stride;      // From one pixel's byte to the next; 0 keeps reading the same byte.
  ptrdiff_t pitch;       // From one row's byte to the next.
};
MemImgBlendBytes GetMemImgBlendBytes(const MEMIMG* image);

// Both run over the whole image; the core must have the buffer.
void BuildMemImgLineCodes(MemImgCore* core);
void BuildMemImgPremultPlane(MemImgCore* core);
