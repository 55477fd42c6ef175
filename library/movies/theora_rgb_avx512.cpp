// The 4:2:0 YUV-to-RGB row loops for AVX-512 (with its byte and word instructions), the AVX2
// loop's steps twice as wide, and a second loop for processors that also have the dot-product
// (VNNI) and byte-permute (VBMI) extensions, which does the same sums in fewer instructions.
// Masked loads and stores take a row's last pixels too, so the loops convert whole rows and the
// plain loop has nothing left. This file alone is compiled for AVX-512, and the second loop alone
// for the two extensions; the dispatcher calls into each only on processors that report them.
#if defined(__x86_64__)
// GCC 12's AVX-512 headers give unmasked shifts a deliberately undefined merge operand, which its
// own uninitialised-use warning then reports (GCC bug 105593) in optimised builds.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "movies/theora_rgb_kernels.h"

namespace {

__m512i FactorPair(int low, int high) { return _mm512_set1_epi32(FactorPairLane(low, high)); }

// Each chroma byte twice, for the two pixels it serves: sixteen bytes become thirty-two words.
__m512i DoubledChroma(__m128i bytes) {
  return _mm512_cvtepu8_epi16(_mm256_set_m128i(_mm_unpackhi_epi8(bytes, bytes), _mm_unpacklo_epi8(bytes, bytes)));
}

// Up to thirty-two pixels of a row from `count` luma samples and their chroma. The unpacks and
// packs work within each 128-bit quarter, so the quarters hold pixels 0-7, 8-15, 16-23 and 24-31
// until the last interleave, which the final permutes put back in order.
inline void ConvertGroup(const uint8_t* luma, const uint8_t* u, const uint8_t* v, uint8_t* out, int count) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i blue = FactorPair(kHalfLumaFactor, kHalfUToBlue);
  const __m512i red = FactorPair(kHalfLumaFactor, kHalfVToRed);
  const __m512i green = FactorPair(kHalfLumaFactor, kHalfUToGreen);
  const __m512i vGreen = FactorPair(kHalfVToGreen, 0);
  const __m512i alpha = _mm512_set1_epi16(255);
  const __mmask32 lumaMask = count >= 32 ? ~0u : (1u << count) - 1;
  const __mmask16 chromaMask = static_cast<__mmask16>((1u << (count + 1) / 2) - 1);
  const __m512i y = _mm512_sub_epi16(_mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(lumaMask, luma)),
                                     _mm512_set1_epi16(16));
  const __m512i cb = _mm512_sub_epi16(DoubledChroma(_mm_maskz_loadu_epi8(chromaMask, u)), _mm512_set1_epi16(128));
  const __m512i cr = _mm512_sub_epi16(DoubledChroma(_mm_maskz_loadu_epi8(chromaMask, v)), _mm512_set1_epi16(128));
  const __m512i yuLow = _mm512_unpacklo_epi16(y, cb), yuHigh = _mm512_unpackhi_epi16(y, cb);
  const __m512i yvLow = _mm512_unpacklo_epi16(y, cr), yvHigh = _mm512_unpackhi_epi16(y, cr);
  const __m512i b = _mm512_packs_epi32(_mm512_srai_epi32(_mm512_madd_epi16(yuLow, blue), kHalfShift),
                                       _mm512_srai_epi32(_mm512_madd_epi16(yuHigh, blue), kHalfShift));
  const __m512i r = _mm512_packs_epi32(_mm512_srai_epi32(_mm512_madd_epi16(yvLow, red), kHalfShift),
                                       _mm512_srai_epi32(_mm512_madd_epi16(yvHigh, red), kHalfShift));
  const __m512i gLow = _mm512_add_epi32(_mm512_madd_epi16(yuLow, green),
                                        _mm512_madd_epi16(_mm512_unpacklo_epi16(cr, zero), vGreen));
  const __m512i gHigh = _mm512_add_epi32(_mm512_madd_epi16(yuHigh, green),
                                         _mm512_madd_epi16(_mm512_unpackhi_epi16(cr, zero), vGreen));
  const __m512i g = _mm512_packs_epi32(_mm512_srai_epi32(gLow, kHalfShift), _mm512_srai_epi32(gHigh, kHalfShift));
  const __m512i blueRed = _mm512_packus_epi16(b, r), greenAlpha = _mm512_packus_epi16(g, alpha);
  const __m512i blueGreen = _mm512_unpacklo_epi8(blueRed, greenAlpha);
  const __m512i redAlpha = _mm512_unpackhi_epi8(blueRed, greenAlpha);
  const __m512i first = _mm512_unpacklo_epi16(blueGreen, redAlpha);   // Pixels 0-3, 8-11, 16-19, 24-27.
  const __m512i second = _mm512_unpackhi_epi16(blueGreen, redAlpha);  // Pixels 4-7, 12-15, 20-23, 28-31.
  const __m512i low = _mm512_permutex2var_epi64(first, _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0), second);
  const __m512i high = _mm512_permutex2var_epi64(first, _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4), second);
  _mm512_mask_storeu_epi32(out, static_cast<__mmask16>(lumaMask), low);
  _mm512_mask_storeu_epi32(out + 64, static_cast<__mmask16>(lumaMask >> 16), high);
}

int HalfChromaRowAvx512(const uint8_t* luma, const uint8_t* u, const uint8_t* v, uint8_t* out, int width) {
  int column = 0;
  for (; column + 32 <= width; column += 32)
    ConvertGroup(luma + column, u + column / 2, v + column / 2, out + 4 * column, 32);
  if (column < width) ConvertGroup(luma + column, u + column / 2, v + column / 2, out + 4 * column, width - column);
  return width;
}

// Where blueRed (blue then red of eight pixels in each 128-bit quarter) and greenAlpha (green
// then 255) put pixel i's bytes, as vpermt2b indices: 0-63 the first, 64-127 the second.
constexpr uint8_t PixelByte(int pixel, int channel) {
  const int quarter = pixel / 8, lane = pixel % 8;
  return static_cast<uint8_t>((channel % 2 ? 64 : 0) + quarter * 16 + (channel / 2) * 8 + lane);
}

struct PixelOrder {
  alignas(64) uint8_t bytes[2][64];
  constexpr PixelOrder() : bytes{} {
    for (int i = 0; i < 128; ++i) bytes[i / 64][i % 64] = PixelByte(i / 4, i % 4);
  }
};
constexpr PixelOrder kPixelOrder;

// ConvertGroup's sums on the samples as they are: each colour's biases (16 for luma, 128 for
// chroma, times their factors) start the dot product's total, and green's third term adds into
// the same total. The totals are the same integers, so the bytes are too. One byte permute per
// sixteen pixels then lays out blue, green, red and 255. The two extensions are named on each
// function that uses them, not by a target pragma: clang inlines their intrinsics only into
// functions that carry the attribute themselves.
__attribute__((target("avx512vnni,avx512vbmi"))) inline void ConvertGroupByDotProducts(const uint8_t* luma,
                                                                                       const uint8_t* u,
                                                                                       const uint8_t* v, uint8_t* out,
                                                                                       int count) {
  const __m512i blue = FactorPair(kHalfLumaFactor, kHalfUToBlue);
  const __m512i red = FactorPair(kHalfLumaFactor, kHalfVToRed);
  const __m512i green = FactorPair(kHalfLumaFactor, kHalfUToGreen);
  const __m512i vGreen = FactorPair(0, kHalfVToGreen);  // Applied to (Y, V) pairs.
  const __m512i blueBias = _mm512_set1_epi32(-(16 * kHalfLumaFactor + 128 * kHalfUToBlue));
  const __m512i redBias = _mm512_set1_epi32(-(16 * kHalfLumaFactor + 128 * kHalfVToRed));
  const __m512i greenBias = _mm512_set1_epi32(-(16 * kHalfLumaFactor + 128 * kHalfUToGreen + 128 * kHalfVToGreen));
  const __m512i alpha = _mm512_set1_epi16(255);
  const __mmask32 lumaMask = count >= 32 ? ~0u : (1u << count) - 1;
  const __mmask16 chromaMask = static_cast<__mmask16>((1u << (count + 1) / 2) - 1);
  const __m512i y = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(lumaMask, luma));
  const __m512i cb = DoubledChroma(_mm_maskz_loadu_epi8(chromaMask, u));
  const __m512i cr = DoubledChroma(_mm_maskz_loadu_epi8(chromaMask, v));
  const __m512i yuLow = _mm512_unpacklo_epi16(y, cb), yuHigh = _mm512_unpackhi_epi16(y, cb);
  const __m512i yvLow = _mm512_unpacklo_epi16(y, cr), yvHigh = _mm512_unpackhi_epi16(y, cr);
  const __m512i b = _mm512_packs_epi32(_mm512_srai_epi32(_mm512_dpwssd_epi32(blueBias, yuLow, blue), kHalfShift),
                                       _mm512_srai_epi32(_mm512_dpwssd_epi32(blueBias, yuHigh, blue), kHalfShift));
  const __m512i r = _mm512_packs_epi32(_mm512_srai_epi32(_mm512_dpwssd_epi32(redBias, yvLow, red), kHalfShift),
                                       _mm512_srai_epi32(_mm512_dpwssd_epi32(redBias, yvHigh, red), kHalfShift));
  const __m512i gLow = _mm512_dpwssd_epi32(_mm512_dpwssd_epi32(greenBias, yuLow, green), yvLow, vGreen);
  const __m512i gHigh = _mm512_dpwssd_epi32(_mm512_dpwssd_epi32(greenBias, yuHigh, green), yvHigh, vGreen);
  const __m512i g = _mm512_packs_epi32(_mm512_srai_epi32(gLow, kHalfShift), _mm512_srai_epi32(gHigh, kHalfShift));
  const __m512i blueRed = _mm512_packus_epi16(b, r), greenAlpha = _mm512_packus_epi16(g, alpha);
  const __m512i low = _mm512_permutex2var_epi8(blueRed, _mm512_load_si512(kPixelOrder.bytes[0]), greenAlpha);
  const __m512i high = _mm512_permutex2var_epi8(blueRed, _mm512_load_si512(kPixelOrder.bytes[1]), greenAlpha);
  _mm512_mask_storeu_epi32(out, static_cast<__mmask16>(lumaMask), low);
  _mm512_mask_storeu_epi32(out + 64, static_cast<__mmask16>(lumaMask >> 16), high);
}

__attribute__((target("avx512vnni,avx512vbmi"))) int HalfChromaRowAvx512ByDotProducts(const uint8_t* luma,
                                                                                      const uint8_t* u,
                                                                                      const uint8_t* v, uint8_t* out,
                                                                                      int width) {
  int column = 0;
  for (; column + 32 <= width; column += 32)
    ConvertGroupByDotProducts(luma + column, u + column / 2, v + column / 2, out + 4 * column, 32);
  if (column < width)
    ConvertGroupByDotProducts(luma + column, u + column / 2, v + column / 2, out + 4 * column, width - column);
  return width;
}

}  // namespace

void GetAvx512TheoraRgbKernels(TheoraRgbRowKernels* kernels) { kernels->halfChroma = HalfChromaRowAvx512; }

void GetAvx512DotProductTheoraRgbKernels(TheoraRgbRowKernels* kernels) {
  kernels->halfChroma = HalfChromaRowAvx512ByDotProducts;
}
#endif
