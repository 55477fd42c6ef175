// Texels narrower than 32 bits widened to 8-bit A, R, G, B for the fast spans, through two tables of
// what each byte of a texel widens to alone, and eight at a time with SSE2 for A4R4G4B4 and A1R5G5B5,
// the formats glyphs are drawn from. Formats without tables are left to the plain path.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "d3d9/raster_setup.h"

namespace platform::d3d9 {

inline uint32_t WidenTexel(const uint32_t* widen, int bytesPerTexel, const uint8_t* texel) {
  return bytesPerTexel == 2 ? widen[texel[0]] | widen[256 + texel[1]] : widen[texel[0]];
}

#if defined(__SSE2__)
// A run of A1R5G5B5 texels through an alpha test that passes alpha 255 and fails alpha 0: the
// texels with the alpha bit set are widened and written (ORed with the target's alpha fill) in
// one pass, the others leave their pixels unread. A last partial group is read as the eight
// texels ending the run (writing a texel twice writes the same word), or, in a run shorter than
// eight, as eight texels read on into the texture (up to `sourceEnd`) with the extra lanes masked.
void OneBitAlphaTestedRun(const uint8_t* source, const uint8_t* sourceEnd, uint8_t* destination, int count,
                          uint32_t destinationFill);
#endif

// Widens `count` texels into `out`; the two formats fonts are drawn from eight at a time.
void WidenRun(D3DFORMAT format, const uint32_t* widen, int bytesPerTexel, const uint8_t* source, int count,
              uint32_t* out);

// Texel formats below 32 bits that the fast spans widen through the byte tables; null for the
// others.
const uint32_t* WideningTables(D3DFORMAT format);

}  // namespace platform::d3d9
