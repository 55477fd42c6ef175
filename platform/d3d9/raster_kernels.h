// Pixel kernels of the fast span paths: 32-bit texels copied, blended by their alpha, alpha-tested or
// multiplied by one colour onto a 32-bit target, or blended or added by one alpha in place of their
// own, or added by their own alpha; each in the plain path's integer arithmetic (Div255Product per
// channel) on every lane: SSE2 where the compiler targets it, AVX2 where the processor has it
// (chosen at run time), and one pixel at a time for the ends of runs and for other processors. The
// per-pixel steps and the alpha-tested, modulated and whole-word runs are here, inline or
// templates, for the span loops to inline; the copy and blend runs and rectangles, with their AVX2
// steps, are compiled once in raster_kernels.cpp, one call a run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "d3d9/raster_fast_paths.h"

namespace platform::d3d9 {

inline uint32_t Load32(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

inline bool AlphaPasses(DWORD function, int alpha, int reference) { return Compare(function, alpha, reference); }

#if defined(__SSE2__)
// Div255Product on 16-bit lanes: (x + 128 + ((x + 128) >> 8)) >> 8.
inline __m128i DivideBy255(__m128i sum) {
  sum = _mm_add_epi16(sum, _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(sum, _mm_srli_epi16(sum, 8)), 8);
}
#endif

// The four channels of a pixel in the 16-bit lanes of a 64-bit word, and back.
inline uint64_t SpreadChannels(uint32_t pixel) {
  uint64_t x = pixel;
  x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
  return (x | (x << 8)) & 0x00FF00FF00FF00FFull;
}
inline uint32_t GatherChannels(uint64_t x) {
  x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
  return static_cast<uint32_t>(x | (x >> 16));
}

// Div255Product(source * alpha + destination * (255 - alpha)) on all four channels at once: each
// lane's sum stays below 65536 at every step, so no lane carries into the next.
inline uint32_t BlendSourceAlpha(uint32_t source, uint32_t destination) {
  uint64_t alpha = source >> 24;
  uint64_t sum = SpreadChannels(source) * alpha + SpreadChannels(destination) * (255 - alpha);
  sum += 0x0080008000800080ull;
  sum = (sum + ((sum >> 8) & 0x00FF00FF00FF00FFull)) >> 8;
  return GatherChannels(sum & 0x00FF00FF00FF00FFull);
}

#if defined(__SSE2__)
// BlendSourceAlpha on the 16-bit channels of two pixels.
inline __m128i BlendTwoPixels(__m128i from, __m128i onto) {
  const __m128i full = _mm_set1_epi16(255);
  const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(from, 0xFF), 0xFF);
  return DivideBy255(_mm_add_epi16(_mm_mullo_epi16(from, alpha), _mm_mullo_epi16(onto, _mm_sub_epi16(full, alpha))));
}
#endif

#if defined(__SSE2__)
// One to three pixels in the low lanes of a word (the others clear), and back. Each pixel is read
// alone: they were often just written one by one (texels gathered, or the row of the triangle
// beside), and a wider read of separate writes waits for them to reach the cache.
inline __m128i LoadFewPixels(const uint8_t* pixels, int count) {
  const __m128i first = _mm_cvtsi32_si128(static_cast<int>(Load32(pixels)));
  if (count == 1) return first;
  const __m128i pair = _mm_unpacklo_epi32(first, _mm_cvtsi32_si128(static_cast<int>(Load32(pixels + 4))));
  if (count == 2) return pair;
  return _mm_unpacklo_epi64(pair, _mm_cvtsi32_si128(static_cast<int>(Load32(pixels + 8))));
}

inline void StoreFewPixels(uint8_t* pixels, int count, __m128i words) {
  if (count >= 2) _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels), words);
  if (count == 2) return;
  const uint32_t word = static_cast<uint32_t>(_mm_cvtsi128_si32(count == 1 ? words : _mm_srli_si128(words, 8)));
  std::memcpy(pixels + 4 * (count - 1), &word, 4);
}
#endif

#if defined(__SSE2__)
// BlendSourceAlpha over one to three pixels (the end of a run, or all of a small triangle's short
// row) in the lanes of BlendRunFrom's four-pixel step, read into and written back from one word.
inline void BlendFewPixels(const uint8_t* source, uint8_t* destination, int count, uint32_t sourceFill,
                           uint32_t destinationFill) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i destinationFills = _mm_set1_epi32(static_cast<int>(destinationFill));
  const __m128i from = _mm_or_si128(LoadFewPixels(source, count), _mm_set1_epi32(static_cast<int>(sourceFill)));
  const __m128i onto = _mm_or_si128(LoadFewPixels(destination, count), destinationFills);
  const __m128i low = BlendTwoPixels(_mm_unpacklo_epi8(from, zero), _mm_unpacklo_epi8(onto, zero));
  // One or two pixels (most rows of a small triangle) lie in the low half alone.
  const __m128i high = count <= 2 ? low : BlendTwoPixels(_mm_unpackhi_epi8(from, zero), _mm_unpackhi_epi8(onto, zero));
  StoreFewPixels(destination, count, _mm_or_si128(_mm_packus_epi16(low, high), destinationFills));
}
#endif

// A run of texels copied, each ORed with the alpha fill.
void CopyRun(const uint8_t* source, uint8_t* destination, int count, uint32_t fill);

// BlendSourceAlpha over a run, each source or destination word ORed with its alpha fill first.
void BlendRun(const uint8_t* source, uint8_t* destination, int count, uint32_t sourceFill, uint32_t destinationFill);

// Rows of `count` texels blended or copied onto rows of the target, as BlendRun or CopyRun would
// draw each.
void BlendRectangle(const uint8_t* source, size_t sourcePitch, uint8_t* destination, size_t destinationPitch, int count,
                    int rows, uint32_t sourceFill, uint32_t destinationFill);

void CopyRectangle(const uint8_t* source, size_t sourcePitch, uint8_t* destination, size_t destinationPitch, int count,
                   int rows, uint32_t fill);

// Which texels pass the alpha test, as a lane mask (SSE2: alpha in 0..255 compares as signed).
#if defined(__SSE2__)
inline __m128i AlphaTestMask(__m128i texels, DWORD function, __m128i reference) {
  const __m128i alpha = _mm_srli_epi32(texels, 24);
  const __m128i all = _mm_set1_epi32(-1);
  switch (function) {
    case D3DCMP_NEVER:
      return _mm_setzero_si128();
    case D3DCMP_LESS:
      return _mm_cmpgt_epi32(reference, alpha);
    case D3DCMP_EQUAL:
      return _mm_cmpeq_epi32(alpha, reference);
    case D3DCMP_LESSEQUAL:
      return _mm_xor_si128(_mm_cmpgt_epi32(alpha, reference), all);
    case D3DCMP_GREATER:
      return _mm_cmpgt_epi32(alpha, reference);
    case D3DCMP_NOTEQUAL:
      return _mm_xor_si128(_mm_cmpeq_epi32(alpha, reference), all);
    case D3DCMP_GREATEREQUAL:
      return _mm_xor_si128(_mm_cmpgt_epi32(reference, alpha), all);
    default:
      return all;
  }
}
#endif

#if defined(__x86_64__)
// Div255Product on 16-bit lanes: (x + 128 + ((x + 128) >> 8)) >> 8.
__attribute__((target("avx2"))) inline __m256i DivideBy255Avx2(__m256i sum) {
  sum = _mm256_add_epi16(sum, _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_srli_epi16(sum, 8)), 8);
}

// The alpha test on eight texels as a lane mask, with no branch on the function: which lanes pass
// where the alpha lies above, at or below the reference is worked out once for a run
// (`whenAbove`, `whenEqual`, `whenBelow`, each all ones or zero).
__attribute__((target("avx2"))) inline __m256i AlphaTestMaskAvx2(__m256i texels, __m256i reference, __m256i whenAbove,
                                                                 __m256i whenEqual, __m256i whenBelow) {
  const __m256i alpha = _mm256_srli_epi32(texels, 24);
  return _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(_mm256_cmpgt_epi32(alpha, reference), whenAbove),
                                         _mm256_and_si256(_mm256_cmpeq_epi32(alpha, reference), whenEqual)),
                         _mm256_and_si256(_mm256_cmpgt_epi32(reference, alpha), whenBelow));
}

// AlphaTestedRun's opaque form eight pixels a step, for processors with AVX2: passing texels are
// stored through a lane mask, without reading what they cover. The pixels done, a multiple of eight.
// The three outcomes AlphaTestMaskAvx2 takes, for a run's function and reference.
struct AlphaTestOutcomes {
  int above, equal, below;  // -1 where alphas so placed pass, else 0.
  AlphaTestOutcomes(DWORD function, int reference)
      : above(AlphaPasses(function, reference + 1, reference) ? -1 : 0),
        equal(AlphaPasses(function, reference, reference) ? -1 : 0),
        below(AlphaPasses(function, reference - 1, reference) ? -1 : 0) {}
};

__attribute__((target("avx2"))) inline int AlphaTestedCopyAvx2(const uint8_t* source, uint8_t* destination, int count,
                                                               uint32_t sourceFill, uint32_t destinationFill,
                                                               DWORD function, int reference) {
  const AlphaTestOutcomes outcomes(function, reference);
  const __m256i whenAbove = _mm256_set1_epi32(outcomes.above), whenEqual = _mm256_set1_epi32(outcomes.equal);
  const __m256i whenBelow = _mm256_set1_epi32(outcomes.below), references = _mm256_set1_epi32(reference);
  const __m256i sourceFills = _mm256_set1_epi32(static_cast<int>(sourceFill));
  const __m256i destinationFills = _mm256_set1_epi32(static_cast<int>(destinationFill));
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i texels = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * i)),
                                           sourceFills);
    const __m256i pass = AlphaTestMaskAvx2(texels, references, whenAbove, whenEqual, whenBelow);
    const int passing = _mm256_movemask_epi8(pass);
    if (passing == 0) continue;
    const __m256i drawn = _mm256_or_si256(texels, destinationFills);
    if (passing == -1)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 4 * i), drawn);
    else
      _mm256_maskstore_epi32(reinterpret_cast<int*>(destination + 4 * i), pass, drawn);
  }
  return i;
}
#endif

// A run of texels (each ORed with the texture's alpha fill) written where they pass the alpha test,
// each written word ORed with the target's alpha fill; the blended form blends the passing ones.
template <BlendKind blendKind>
void AlphaTestedRun(const uint8_t* source, uint8_t* destination, int count, uint32_t sourceFill,
                    uint32_t destinationFill, DWORD function, int reference) {
  int i = 0;
#if defined(__x86_64__)
  if (blendKind == BlendKind::Opaque && count >= 8 && kHasAvx2)
    i = AlphaTestedCopyAvx2(source, destination, count, sourceFill, destinationFill, function, reference);
#endif
#if defined(__SSE2__)
  const __m128i references = _mm_set1_epi32(reference);
  const __m128i sourceFills = _mm_set1_epi32(static_cast<int>(sourceFill));
  const __m128i destinationFills = _mm_set1_epi32(static_cast<int>(destinationFill));
  for (; i + 4 <= count; i += 4) {
    const __m128i texels = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i)), sourceFills);
    const __m128i pass = AlphaTestMask(texels, function, references);
    const int passing = _mm_movemask_epi8(pass);
    if (passing == 0) continue;
    __m128i* target = reinterpret_cast<__m128i*>(destination + 4 * i);
    if (blendKind == BlendKind::Opaque) {
      // Opaque texels are stored where they pass, without reading what they cover (glyph edges
      // would otherwise wait on every target line they touch).
      const __m128i drawn = _mm_or_si128(texels, destinationFills);
      if (passing == 0xFFFF) {
        _mm_storeu_si128(target, drawn);
      } else {
        uint32_t words[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words), drawn);
        for (int k = 0; k < 4; ++k)
          if (passing & (1 << (4 * k))) std::memcpy(destination + 4 * (i + k), &words[k], 4);
      }
      continue;
    }
    const __m128i old = _mm_loadu_si128(target);
    __m128i drawn = _mm_or_si128(texels, destinationFills);
    if (blendKind == BlendKind::SourceAlpha) {
      uint32_t words[4];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(words), texels);
      uint32_t onto[4];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(onto), old);
      for (int k = 0; k < 4; ++k) words[k] = BlendSourceAlpha(words[k], onto[k] | destinationFill) | destinationFill;
      drawn = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
    }
    _mm_storeu_si128(target, _mm_or_si128(_mm_and_si128(pass, drawn), _mm_andnot_si128(pass, old)));
  }
#endif
  for (; i < count; ++i) {
    const uint32_t texel = Load32(source + 4 * i) | sourceFill;
    if (!AlphaPasses(function, static_cast<int>(texel >> 24), reference)) continue;
    uint32_t out = texel;
    if (blendKind == BlendKind::SourceAlpha)
      out = BlendSourceAlpha(texel, Load32(destination + 4 * i) | destinationFill);
    out |= destinationFill;
    std::memcpy(destination + 4 * i, &out, 4);
  }
}

#if defined(__x86_64__)
// ModulatedRun's opaque form eight pixels a step, for processors with AVX2: the pixels done, a
// multiple of eight.
__attribute__((target("avx2"))) inline int ModulatedCopyAvx2(const uint8_t* source, uint8_t* destination, int count,
                                                             uint32_t sourceFill, uint32_t destinationFill,
                                                             const int diffuse[4]) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i colour = _mm256_set1_epi64x(
      static_cast<int64_t>(static_cast<uint64_t>(diffuse[0]) | static_cast<uint64_t>(diffuse[1]) << 16 |
                           static_cast<uint64_t>(diffuse[2]) << 32 | static_cast<uint64_t>(diffuse[3]) << 48));
  const __m256i sourceFills = _mm256_set1_epi32(static_cast<int>(sourceFill));
  const __m256i destinationFills = _mm256_set1_epi32(static_cast<int>(destinationFill));
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i texels = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * i)),
                                           sourceFills);
    const __m256i low = DivideBy255Avx2(_mm256_mullo_epi16(_mm256_unpacklo_epi8(texels, zero), colour));
    const __m256i high = DivideBy255Avx2(_mm256_mullo_epi16(_mm256_unpackhi_epi8(texels, zero), colour));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + 4 * i),
                        _mm256_or_si256(_mm256_packus_epi16(low, high), destinationFills));
  }
  return i;
}
#endif

// A run of texels times one diffuse colour (Div255Product per channel), then written or
// blended by its alpha like BlendRun; four pixels at a time with SSE2 in the same lane arithmetic
// (the opaque form eight at a time with AVX2).
template <BlendKind blendKind>
void ModulatedRun(const uint8_t* source, uint8_t* destination, int count, uint32_t sourceFill, uint32_t destinationFill,
                  const int diffuse[4]) {
  int i = 0;
#if defined(__x86_64__)
  if (blendKind == BlendKind::Opaque && count >= 8 && kHasAvx2)
    i = ModulatedCopyAvx2(source, destination, count, sourceFill, destinationFill, diffuse);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
  const __m128i sourceFills = _mm_set1_epi32(static_cast<int>(sourceFill));
  const __m128i destinationFills = _mm_set1_epi32(static_cast<int>(destinationFill));
  const __m128i colour = _mm_set_epi16(static_cast<int16_t>(diffuse[3]), static_cast<int16_t>(diffuse[2]),
                                       static_cast<int16_t>(diffuse[1]), static_cast<int16_t>(diffuse[0]),
                                       static_cast<int16_t>(diffuse[3]), static_cast<int16_t>(diffuse[2]),
                                       static_cast<int16_t>(diffuse[1]), static_cast<int16_t>(diffuse[0]));
  auto shadeTwo = [&](__m128i texels, __m128i onto) {
    __m128i from = DivideBy255(_mm_mullo_epi16(texels, colour));
    if (blendKind != BlendKind::SourceAlpha) return from;
    __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(from, 0xFF), 0xFF);
    return DivideBy255(_mm_add_epi16(_mm_mullo_epi16(from, alpha), _mm_mullo_epi16(onto, _mm_sub_epi16(full, alpha))));
  };
  const __m128i alphas = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  // With an opaque diffuse alpha, four opaque texels stay opaque and cover the destination.
  const bool opaqueDiffuse = diffuse[3] == 255;
  for (; i + 4 <= count; i += 4) {
    __m128i texels = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i)), sourceFills);
    if (blendKind == BlendKind::SourceAlpha && opaqueDiffuse && _mm_movemask_ps(_mm_castsi128_ps(texels)) == 0xF &&
        _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(texels, alphas), alphas)) == 0xFFFF) {
      const __m128i low = DivideBy255(_mm_mullo_epi16(_mm_unpacklo_epi8(texels, zero), colour));
      const __m128i high = DivideBy255(_mm_mullo_epi16(_mm_unpackhi_epi8(texels, zero), colour));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * i),
                       _mm_or_si128(_mm_packus_epi16(low, high), destinationFills));
      continue;
    }
    // Opaque runs do not read what they cover (the destination may be a scratch buffer).
    __m128i onto = blendKind == BlendKind::SourceAlpha
                       ? _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(destination + 4 * i)),
                                      destinationFills)
                       : zero;
    // Four clear texels stay clear times any colour, and blend to the destination unchanged.
    if (blendKind == BlendKind::SourceAlpha &&
        _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(texels, alphas), zero)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * i), _mm_or_si128(onto, destinationFills));
      continue;
    }
    __m128i low = shadeTwo(_mm_unpacklo_epi8(texels, zero), _mm_unpacklo_epi8(onto, zero));
    __m128i high = shadeTwo(_mm_unpackhi_epi8(texels, zero), _mm_unpackhi_epi8(onto, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 4 * i),
                     _mm_or_si128(_mm_packus_epi16(low, high), destinationFills));
  }
#endif
  for (; i < count; ++i) {
    uint32_t texel = Load32(source + 4 * i) | sourceFill, out = 0;
    for (int channel = 0; channel < 4; ++channel)
      out |= static_cast<uint32_t>(Div255Product(static_cast<int>((texel >> (8 * channel)) & 0xFF) * diffuse[channel]))
             << (8 * channel);
    if (blendKind == BlendKind::SourceAlpha) out = BlendSourceAlpha(out, Load32(destination + 4 * i) | destinationFill);
    out |= destinationFill;
    std::memcpy(destination + 4 * i, &out, 4);
  }
}

// Whole-word runs of texels with one alpha `alpha` in place of their own, onto the target (each
// target word ORed with its alpha fill before and after): blended by it, Div255Product(s * alpha +
// d * (255 - alpha)) on every channel as BlendSourceAlpha gives it, or added by it, d +
// Div255Product(s * alpha) saturated on every channel as the add blend's products give it (at 255
// that is d + s saturated: SaturatingAdd). The AVX2 step does eight pixels, SSE2 four, in the same
// 16-bit lane arithmetic.
#if defined(__x86_64__)
template <WordBlend kind>
__attribute__((target("avx2"))) inline int ConstantAlphaRunAvx2(const uint8_t* source, uint8_t* destination, int count,
                                                                int alpha, uint32_t destinationFill) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i colours = _mm256_set1_epi32(0x00FFFFFF),
                alphas = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(alpha) << 24));
  const __m256i factor = _mm256_set1_epi16(static_cast<int16_t>(alpha));
  const __m256i inverse = _mm256_set1_epi16(static_cast<int16_t>(255 - alpha));
  const __m256i fills = _mm256_set1_epi32(static_cast<int>(destinationFill));
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i from = _mm256_or_si256(
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * i)), colours), alphas);
    __m256i* target = reinterpret_cast<__m256i*>(destination + 4 * i);
    const __m256i onto = _mm256_or_si256(_mm256_loadu_si256(target), fills);
    __m256i out;
    if (kind == WordBlend::SaturatingAdd) {
      out = _mm256_adds_epu8(onto, from);
    } else if (kind == WordBlend::ConstantAlphaAdd) {
      const __m256i low = DivideBy255Avx2(_mm256_mullo_epi16(_mm256_unpacklo_epi8(from, zero), factor));
      const __m256i high = DivideBy255Avx2(_mm256_mullo_epi16(_mm256_unpackhi_epi8(from, zero), factor));
      out = _mm256_adds_epu8(onto, _mm256_packus_epi16(low, high));
    } else {
      const __m256i low =
          DivideBy255Avx2(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(from, zero), factor),
                                           _mm256_mullo_epi16(_mm256_unpacklo_epi8(onto, zero), inverse)));
      const __m256i high =
          DivideBy255Avx2(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(from, zero), factor),
                                           _mm256_mullo_epi16(_mm256_unpackhi_epi8(onto, zero), inverse)));
      out = _mm256_packus_epi16(low, high);
    }
    _mm256_storeu_si256(target, _mm256_or_si256(out, fills));
  }
  return i;
}
#endif

template <WordBlend kind>
void ConstantAlphaRun(const uint8_t* source, uint8_t* destination, int count, int alpha, uint32_t destinationFill) {
  int i = 0;
#if defined(__x86_64__)
  if (count >= 8 && kHasAvx2) i = ConstantAlphaRunAvx2<kind>(source, destination, count, alpha, destinationFill);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i colours = _mm_set1_epi32(0x00FFFFFF),
                alphas = _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(alpha) << 24));
  const __m128i factor = _mm_set1_epi16(static_cast<int16_t>(alpha));
  const __m128i inverse = _mm_set1_epi16(static_cast<int16_t>(255 - alpha));
  const __m128i fills = _mm_set1_epi32(static_cast<int>(destinationFill));
  for (; i + 4 <= count; i += 4) {
    const __m128i from = _mm_or_si128(
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i)), colours), alphas);
    __m128i* target = reinterpret_cast<__m128i*>(destination + 4 * i);
    const __m128i onto = _mm_or_si128(_mm_loadu_si128(target), fills);
    __m128i out;
    if (kind == WordBlend::SaturatingAdd) {
      out = _mm_adds_epu8(onto, from);
    } else if (kind == WordBlend::ConstantAlphaAdd) {
      const __m128i low = DivideBy255(_mm_mullo_epi16(_mm_unpacklo_epi8(from, zero), factor));
      const __m128i high = DivideBy255(_mm_mullo_epi16(_mm_unpackhi_epi8(from, zero), factor));
      out = _mm_adds_epu8(onto, _mm_packus_epi16(low, high));
    } else {
      const __m128i low = DivideBy255(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(from, zero), factor),
                                                    _mm_mullo_epi16(_mm_unpacklo_epi8(onto, zero), inverse)));
      const __m128i high = DivideBy255(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(from, zero), factor),
                                                     _mm_mullo_epi16(_mm_unpackhi_epi8(onto, zero), inverse)));
      out = _mm_packus_epi16(low, high);
    }
    _mm_storeu_si128(target, _mm_or_si128(out, fills));
  }
#endif
  const uint32_t alphaWord = static_cast<uint32_t>(alpha) << 24;
  for (; i < count; ++i) {
    const uint32_t from = (Load32(source + 4 * i) & 0x00FFFFFFu) | alphaWord;
    const uint32_t onto = Load32(destination + 4 * i) | destinationFill;
    uint32_t out = 0;
    if (kind == WordBlend::ConstantAlpha) {
      out = BlendSourceAlpha(from, onto);
    } else {
      for (int shift = 0; shift < 32; shift += 8) {
        const int s = static_cast<int>((from >> shift) & 0xFF), d = static_cast<int>((onto >> shift) & 0xFF);
        const int product = kind == WordBlend::SaturatingAdd ? s : Div255Product(s * alpha);
        out |= static_cast<uint32_t>(std::min(255, d + product)) << shift;
      }
    }
    out |= destinationFill;
    std::memcpy(destination + 4 * i, &out, 4);
  }
}

// Texels added onto the target by their own alpha times `factor` (Div255Product(texel alpha *
// factor), the stage's product; the texel itself at 255), as the add blend gives it: d +
// Div255Product(s * a) saturated on every channel, the alpha channel's s being a too. Each texel is
// ORed with the texture's alpha fill first, each target word with its own before and after.
#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i TexelAlphaProductsAvx2(__m256i texels, __m256i factor, bool modulated) {
  const __m256i alphaLanes = _mm256_set1_epi64x(static_cast<int64_t>(0xFFFF000000000000ull));
  __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(texels, 0xFF), 0xFF);
  if (modulated) alpha = DivideBy255Avx2(_mm256_mullo_epi16(alpha, factor));
  const __m256i from = _mm256_or_si256(_mm256_andnot_si256(alphaLanes, texels), _mm256_and_si256(alphaLanes, alpha));
  return DivideBy255Avx2(_mm256_mullo_epi16(from, alpha));
}

__attribute__((target("avx2"))) inline int TexelAlphaAddRunAvx2(const uint8_t* source, uint8_t* destination, int count,
                                                                uint32_t sourceFill, int factor,
                                                                uint32_t destinationFill) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i factors = _mm256_set1_epi16(static_cast<int16_t>(factor));
  const __m256i sourceFills = _mm256_set1_epi32(static_cast<int>(sourceFill));
  const __m256i fills = _mm256_set1_epi32(static_cast<int>(destinationFill));
  const bool modulated = factor != 255;
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i texels = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 4 * i)),
                                           sourceFills);
    __m256i* target = reinterpret_cast<__m256i*>(destination + 4 * i);
    const __m256i onto = _mm256_or_si256(_mm256_loadu_si256(target), fills);
    const __m256i products = _mm256_packus_epi16(
        TexelAlphaProductsAvx2(_mm256_unpacklo_epi8(texels, zero), factors, modulated),
        TexelAlphaProductsAvx2(_mm256_unpackhi_epi8(texels, zero), factors, modulated));
    _mm256_storeu_si256(target, _mm256_or_si256(_mm256_adds_epu8(onto, products), fills));
  }
  return i;
}
#endif

inline void TexelAlphaAddRun(const uint8_t* source, uint8_t* destination, int count, uint32_t sourceFill, int factor,
                             uint32_t destinationFill) {
  int i = 0;
#if defined(__x86_64__)
  if (count >= 8 && kHasAvx2) i = TexelAlphaAddRunAvx2(source, destination, count, sourceFill, factor, destinationFill);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i factors = _mm_set1_epi16(static_cast<int16_t>(factor));
  const __m128i alphaLanes = _mm_set1_epi64x(static_cast<int64_t>(0xFFFF000000000000ull));
  const __m128i sourceFills = _mm_set1_epi32(static_cast<int>(sourceFill));
  const __m128i fills = _mm_set1_epi32(static_cast<int>(destinationFill));
  auto products = [&](__m128i texels) {
    __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(texels, 0xFF), 0xFF);
    if (factor != 255) alpha = DivideBy255(_mm_mullo_epi16(alpha, factors));
    const __m128i from = _mm_or_si128(_mm_andnot_si128(alphaLanes, texels), _mm_and_si128(alphaLanes, alpha));
    return DivideBy255(_mm_mullo_epi16(from, alpha));
  };
  for (; i + 4 <= count; i += 4) {
    const __m128i texels = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i)), sourceFills);
    __m128i* target = reinterpret_cast<__m128i*>(destination + 4 * i);
    const __m128i onto = _mm_or_si128(_mm_loadu_si128(target), fills);
    const __m128i added = _mm_packus_epi16(products(_mm_unpacklo_epi8(texels, zero)),
                                           products(_mm_unpackhi_epi8(texels, zero)));
    _mm_storeu_si128(target, _mm_or_si128(_mm_adds_epu8(onto, added), fills));
  }
#endif
  for (; i < count; ++i) {
    const uint32_t texel = Load32(source + 4 * i) | sourceFill;
    const uint32_t onto = Load32(destination + 4 * i) | destinationFill;
    const int alpha = Div255Product(static_cast<int>(texel >> 24) * factor);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const int s = shift == 24 ? alpha : static_cast<int>((texel >> shift) & 0xFF);
      out |= static_cast<uint32_t>(std::min(255, static_cast<int>((onto >> shift) & 0xFF) + Div255Product(s * alpha)))
             << shift;
    }
    out |= destinationFill;
    std::memcpy(destination + 4 * i, &out, 4);
  }
}

}  // namespace platform::d3d9
