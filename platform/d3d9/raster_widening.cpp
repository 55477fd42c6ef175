// The widening tables of the 16-bit and 8-bit texel formats the fast spans take, built once from the
// pixel formats' own reader so that a widened texel is the plain path's to the bit, and the runs that
// widen a span's texels a run at a time.
#include "d3d9/raster_widening.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace platform::d3d9 {

namespace {

// The widened texel of a 16-bit word is the OR of what its two bytes widen to alone, since every
// channel widens by ORing shifted copies of its bits: so one table per byte serves any format.
struct WideningTable {
  D3DFORMAT format;
  uint32_t bytes[512];  // The low byte's 256 values, then the high byte's (zero for 8-bit formats).
};

const D3DFORMAT kWidenedFormats[] = {D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4,
                                     D3DFMT_X4R4G4B4, D3DFMT_A8R3G3B2, D3DFMT_A8,       D3DFMT_R3G3B2};
constexpr int kWidenedFormatCount = sizeof(kWidenedFormats) / sizeof(kWidenedFormats[0]);

const WideningTable* BuildWideningTables() {
  static WideningTable tables[kWidenedFormatCount];
  for (int k = 0; k < kWidenedFormatCount; ++k) {
    WideningTable& table = tables[k];
    table.format = kWidenedFormats[k];
    const bool wide = FindPixelFormat(table.format)->bytesPerPixel == 2;
    for (int value = 0; value < 256; ++value) {
      const uint8_t low[2] = {static_cast<uint8_t>(value), 0}, high[2] = {0, static_cast<uint8_t>(value)};
      table.bytes[value] = ReadPixelArgb(table.format, low);
      table.bytes[256 + value] = wide ? ReadPixelArgb(table.format, high) : 0;
    }
  }
  return tables;
}

#if defined(__SSE2__)
// Eight A1R5G5B5 texels widened to 32 bits: the first four and the last four.
inline void WidenA1R5G5B5(__m128i v, __m128i* first, __m128i* second) {
  const __m128i five = _mm_set1_epi16(0x1F), low = _mm_set1_epi16(0xFF);
  auto widen5 = [](__m128i x) { return _mm_or_si128(_mm_slli_epi16(x, 3), _mm_srli_epi16(x, 2)); };
  const __m128i blue = widen5(_mm_and_si128(v, five));
  const __m128i green = widen5(_mm_and_si128(_mm_srli_epi16(v, 5), five));
  const __m128i red = widen5(_mm_and_si128(_mm_srli_epi16(v, 10), five));
  const __m128i alpha = _mm_and_si128(_mm_srai_epi16(v, 15), low);
  const __m128i blueRed = _mm_or_si128(blue, _mm_slli_epi16(red, 8));
  const __m128i greenAlpha = _mm_or_si128(green, _mm_slli_epi16(alpha, 8));
  *first = _mm_unpacklo_epi8(blueRed, greenAlpha);
  *second = _mm_unpackhi_epi8(blueRed, greenAlpha);
}
#endif

}  // namespace

#if defined(__SSE2__)
void OneBitAlphaTestedRun(const uint8_t* source, const uint8_t* sourceEnd, uint8_t* destination, int count,
                          uint32_t destinationFill) {
  const __m128i fills = _mm_set1_epi32(static_cast<int>(destinationFill));
  auto eight = [&](__m128i v, uint8_t* out, int lanes) {
    const int passing = _mm_movemask_epi8(_mm_srai_epi16(v, 15)) & lanes;
    if (passing == 0) return;
    __m128i first, second;
    WidenA1R5G5B5(v, &first, &second);
    first = _mm_or_si128(first, fills);
    second = _mm_or_si128(second, fills);
    if (passing == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), second);
      return;
    }
    uint32_t words[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words + 4), second);
    for (int k = 0; k < 8; ++k)
      if (passing & (1 << (2 * k))) std::memcpy(out + 4 * k, &words[k], 4);
  };
  auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  if (count >= 8) {
    int i = 0;
    for (; i + 8 <= count; i += 8) eight(load(source + 2 * i), destination + 4 * i, 0xFFFF);
    if (i < count) eight(load(source + 2 * (count - 8)), destination + 4 * (count - 8), 0xFFFF);
    return;
  }
  if (count <= 0) return;
  const int lanes = (1 << (2 * count)) - 1;
  if (sourceEnd - source >= 16) {
    eight(load(source), destination, lanes);
    return;
  }
  // Near the end of the texture: the words gathered in registers.
  uint64_t words[2] = {0, 0};
  for (int k = 0; k < count; ++k)
    words[k / 4] |= static_cast<uint64_t>(source[2 * k] | source[2 * k + 1] << 8) << (16 * (k % 4));
  eight(_mm_set_epi64x(static_cast<int64_t>(words[1]), static_cast<int64_t>(words[0])), destination, lanes);
}
#endif

void WidenRun(D3DFORMAT format, const uint32_t* widen, int bytesPerTexel, const uint8_t* source, int count,
              uint32_t* out) {
  int i = 0;
#if defined(__SSE2__)
  if (format == D3DFMT_A4R4G4B4) {
    const __m128i nibbles = _mm_set1_epi16(0x0F0F);
    for (; i + 8 <= count; i += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i));
      __m128i blueRed = _mm_and_si128(v, nibbles), greenAlpha = _mm_and_si128(_mm_srli_epi16(v, 4), nibbles);
      blueRed = _mm_or_si128(blueRed, _mm_slli_epi16(blueRed, 4));  // x * 17 in every byte.
      greenAlpha = _mm_or_si128(greenAlpha, _mm_slli_epi16(greenAlpha, 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(blueRed, greenAlpha));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_unpackhi_epi8(blueRed, greenAlpha));
    }
  } else if (format == D3DFMT_A1R5G5B5) {
    for (; i + 8 <= count; i += 8) {
      __m128i first, second;
      WidenA1R5G5B5(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i)), &first, &second);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), first);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), second);
    }
  }
#else
  (void)format;
#endif
  for (; i < count; ++i) out[i] = WidenTexel(widen, bytesPerTexel, source + static_cast<size_t>(i) * bytesPerTexel);
}

const uint32_t* WideningTables(D3DFORMAT format) {
  static const WideningTable* const tables = BuildWideningTables();
  for (int k = 0; k < kWidenedFormatCount; ++k)
    if (tables[k].format == format) return tables[k].bytes;
  return nullptr;
}

}  // namespace platform::d3d9
