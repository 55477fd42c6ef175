// The copy and blend runs and the small rectangles of them, in SSE2 and in AVX2 where the processor
// has it (chosen at run time): one call a run or a rectangle, with every per-pixel step inlined here.
#include "d3d9/raster_kernels.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "d3d9/raster_fast_paths.h"

namespace platform::d3d9 {

namespace {

#if defined(__x86_64__)
// The ORed copy sixteen pixels a step, for processors with AVX2 (chosen at run time); two loads
// before two stores keep more reads in flight.
__attribute__((target("avx2"))) inline int CopyRunAvx2(const uint8_t* source, uint8_t* destination, int count,
                                                       uint32_t fill) {
  const __m256i fills = _mm256_set1_epi32(static_cast<int>(fill));
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * i + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 4 * i), _mm256_or_si256(a, fills));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 4 * i + 32), _mm256_or_si256(b, fills));
  }
  return i;
}

// BlendSourceAlpha on the 16-bit channels of four pixels (two in each 128-bit half).
__attribute__((target("avx2"))) inline __m256i BlendFourAvx2(__m256i from, __m256i onto) {
  const __m256i full = _mm256_set1_epi16(255);
  const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(from, 0xFF), 0xFF);
  return DivideBy255Avx2(
      _mm256_add_epi16(_mm256_mullo_epi16(from, alpha), _mm256_mullo_epi16(onto, _mm256_sub_epi16(full, alpha))));
}

// Eight source words (their alpha fill ORed in) blended onto eight target words (likewise) and
// stored at `target`: eight clear texels leave the target as it is and eight opaque ones replace it
// without the arithmetic.
__attribute__((target("avx2"))) inline void StoreBlendedWordAvx2(__m256i* target, __m256i from, __m256i onto,
                                                                 __m256i destinationFills) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alphas = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  const __m256i alpha = _mm256_and_si256(from, alphas);
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, alphas)) == -1) {
    _mm256_storeu_si256(target, _mm256_or_si256(from, destinationFills));
    return;
  }
  if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, zero)) == -1) {
    _mm256_storeu_si256(target, onto);
    return;
  }
  const __m256i low = BlendFourAvx2(_mm256_unpacklo_epi8(from, zero), _mm256_unpacklo_epi8(onto, zero));
  const __m256i high = BlendFourAvx2(_mm256_unpackhi_epi8(from, zero), _mm256_unpackhi_epi8(onto, zero));
  _mm256_storeu_si256(target, _mm256_or_si256(_mm256_packus_epi16(low, high), destinationFills));
}

// BlendRun's four-pixel step eight pixels wide, for processors with AVX2 (chosen at run time): the
// same lane arithmetic in each 128-bit half; the pixels done, a multiple of eight.
__attribute__((target("avx2"))) inline int BlendRunAvx2(const uint8_t* source, uint8_t* destination, int count,
                                                        uint32_t sourceFill, uint32_t destinationFill) {
  const __m256i sourceFills = _mm256_set1_epi32(static_cast<int>(sourceFill));
  const __m256i destinationFills = _mm256_set1_epi32(static_cast<int>(destinationFill));
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i from = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * i)),
                                         sourceFills);
    __m256i* target = reinterpret_cast<__m256i*>(destination + 4 * i);
    StoreBlendedWordAvx2(target, from, _mm256_or_si256(_mm256_loadu_si256(target), destinationFills), destinationFills);
  }
  return i;
}
#endif

// BlendSourceAlpha over pixels i..count-1 of a run, each source or destination word ORed with its
// alpha fill first; four pixels at a time with SSE2, in the same 16-bit lane arithmetic.
__attribute__((always_inline)) inline void BlendRunFrom(int i, const uint8_t* source, uint8_t* destination, int count,
                                                        uint32_t sourceFill, uint32_t destinationFill) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i sourceFills = _mm_set1_epi32(static_cast<int>(sourceFill));
  const __m128i destinationFills = _mm_set1_epi32(static_cast<int>(destinationFill));
  const __m128i alphas = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= count; i += 4) {
    __m128i from = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i)), sourceFills);
    // Four clear texels leave the destination as it is, four opaque ones replace it (glyph cells
    // are mostly one or the other). The alphas' top bits are tested first, so that mixed groups
    // pay one test.
    const int topBits = _mm_movemask_ps(_mm_castsi128_ps(from));
    const __m128i alpha = _mm_and_si128(from, alphas);
    if (topBits == 0xF && _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphas)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * i), _mm_or_si128(from, destinationFills));
      continue;
    }
    __m128i onto = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + 4 * i)),
                                destinationFills);
    if (topBits == 0 && _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * i), onto);
      continue;
    }
    __m128i low = BlendTwoPixels(_mm_unpacklo_epi8(from, zero), _mm_unpacklo_epi8(onto, zero));
    __m128i high = BlendTwoPixels(_mm_unpackhi_epi8(from, zero), _mm_unpackhi_epi8(onto, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * i),
                     _mm_or_si128(_mm_packus_epi16(low, high), destinationFills));
  }
  if (i < count) {
    BlendFewPixels(source + 4 * i, destination + 4 * i, count - i, sourceFill, destinationFill);
    return;
  }
#endif
  for (; i < count; ++i) {
    uint32_t out = BlendSourceAlpha(Load32(source + 4 * i) | sourceFill,
                                    Load32(destination + 4 * i) | destinationFill) |
                   destinationFill;
    std::memcpy(destination + 4 * i, &out, 4);
  }
}

#if defined(__x86_64__)
// BlendRunAvx2's steps over the rows of a sprite or a tile 8, 16, 24 or 32 pixels wide, `words`
// eight-pixel words each, all of a row's texels and target pixels loaded before its first word is
// stored: loaded a word at a time between the stores, a 24 x 24 sprite took 6% longer.
template <int words>
__attribute__((target("avx2"))) void BlendWordRowsAvx2(const uint8_t* source, size_t sourcePitch, uint8_t* destination,
                                                       size_t destinationPitch, int rows, uint32_t sourceFill,
                                                       uint32_t destinationFill) {
  const __m256i sourceFills = _mm256_set1_epi32(static_cast<int>(sourceFill));
  const __m256i destinationFills = _mm256_set1_epi32(static_cast<int>(destinationFill));
  for (int row = 0; row < rows; ++row, source += sourcePitch, destination += destinationPitch) {
    __m256i from[words], onto[words];
    for (int word = 0; word < words; ++word) {
      from[word] = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 32 * word)),
                                   sourceFills);
      onto[word] = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(destination + 32 * word)),
                                   destinationFills);
    }
    for (int word = 0; word < words; ++word)
      StoreBlendedWordAvx2(reinterpret_cast<__m256i*>(destination + 32 * word), from[word], onto[word],
                           destinationFills);
  }
}

typedef void (*BlendWordRowsFunction)(const uint8_t* source, size_t sourcePitch, uint8_t* destination,
                                      size_t destinationPitch, int rows, uint32_t sourceFill, uint32_t destinationFill);
// By the rows' count of words.
const BlendWordRowsFunction kBlendWordRows[] = {nullptr, BlendWordRowsAvx2<1>, BlendWordRowsAvx2<2>,
                                                BlendWordRowsAvx2<3>, BlendWordRowsAvx2<4>};

// Rows of a small rectangle pay more for calls and for setting up their constants than for their
// pixels: these take every row in one call, each row in BlendRun's or CopyRun's own lane
// arithmetic (AVX2 steps, then four pixels, then one).
__attribute__((target("avx2"))) void BlendRectangleAvx2(const uint8_t* source, size_t sourcePitch, uint8_t* destination,
                                                        size_t destinationPitch, int count, int rows,
                                                        uint32_t sourceFill, uint32_t destinationFill) {
  if (count % 8 == 0 && count <= 32) {
    kBlendWordRows[count / 8](source, sourcePitch, destination, destinationPitch, rows, sourceFill, destinationFill);
    return;
  }
  for (int row = 0; row < rows; ++row, source += sourcePitch, destination += destinationPitch) {
    const int i = count >= 8 ? BlendRunAvx2(source, destination, count, sourceFill, destinationFill) : 0;
    BlendRunFrom(i, source, destination, count, sourceFill, destinationFill);
  }
}

__attribute__((target("avx2"))) void CopyRectangleAvx2(const uint8_t* source, size_t sourcePitch, uint8_t* destination,
                                                       size_t destinationPitch, int count, int rows, uint32_t fill) {
  const __m256i fills = _mm256_set1_epi32(static_cast<int>(fill));
  const __m128i narrowFills = _mm_set1_epi32(static_cast<int>(fill));
  for (int row = 0; row < rows; ++row, source += sourcePitch, destination += destinationPitch) {
    int i = CopyRunAvx2(source, destination, count, fill);
    if (i + 8 <= count) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 4 * i),
                          _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * i)), fills));
      i += 8;
    }
    if (i + 4 <= count) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * i),
                       _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i)), narrowFills));
      i += 4;
    }
    for (; i < count; ++i) {
      const uint32_t texel = Load32(source + 4 * i) | fill;
      std::memcpy(destination + 4 * i, &texel, 4);
    }
  }
}
#endif

}  // namespace

void CopyRun(const uint8_t* source, uint8_t* destination, int count, uint32_t fill) {
  if (fill == 0) {
    // A texture drawn onto itself (its level the render target) overlaps the row it reads; the C
    // library's memcpy and memmove are one routine on this platform, so the ordinary copy pays nothing.
    std::memmove(destination, source, static_cast<size_t>(count) * 4);
    return;
  }
  int i = 0;
#if defined(__x86_64__)
  if (count >= 16 && kHasAvx2) i = CopyRunAvx2(source, destination, count, fill);
#endif
#if defined(__SSE2__)
  const __m128i fills = _mm_set1_epi32(static_cast<int>(fill));
  // Four loads before four stores keep more reads in flight.
  for (; i + 16 <= count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * i), _mm_or_si128(a, fills));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * i + 16), _mm_or_si128(b, fills));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * i + 32), _mm_or_si128(c, fills));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * i + 48), _mm_or_si128(d, fills));
  }
  for (; i + 4 <= count; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * i),
                     _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i)), fills));
#endif
  for (; i < count; ++i) {
    uint32_t texel = Load32(source + 4 * i) | fill;
    std::memcpy(destination + 4 * i, &texel, 4);
  }
}

void BlendRun(const uint8_t* source, uint8_t* destination, int count, uint32_t sourceFill, uint32_t destinationFill) {
  int i = 0;
#if defined(__x86_64__)
  if (count >= 8 && kHasAvx2) i = BlendRunAvx2(source, destination, count, sourceFill, destinationFill);
#endif
  BlendRunFrom(i, source, destination, count, sourceFill, destinationFill);
}

void BlendRectangle(const uint8_t* source, size_t sourcePitch, uint8_t* destination, size_t destinationPitch, int count,
                    int rows, uint32_t sourceFill, uint32_t destinationFill) {
#if defined(__x86_64__)
  if (kHasAvx2) {
    BlendRectangleAvx2(source, sourcePitch, destination, destinationPitch, count, rows, sourceFill, destinationFill);
    return;
  }
#endif
  for (int row = 0; row < rows; ++row, source += sourcePitch, destination += destinationPitch)
    BlendRun(source, destination, count, sourceFill, destinationFill);
}

void CopyRectangle(const uint8_t* source, size_t sourcePitch, uint8_t* destination, size_t destinationPitch, int count,
                   int rows, uint32_t fill) {
#if defined(__x86_64__)
  if (kHasAvx2) {
    CopyRectangleAvx2(source, sourcePitch, destination, destinationPitch, count, rows, fill);
    return;
  }
#endif
  for (int row = 0; row < rows; ++row, source += sourcePitch, destination += destinationPitch)
    CopyRun(source, destination, count, fill);
}

}  // namespace platform::d3d9
