// Staged spans: every other state the fast paths serve, with the diffuse colour one colour over the
// triangle. A chunk of pixels at a time, the texels are gathered (or the one colour of an untextured
// triangle taken), the stages applied to the whole chunk, and the chunk tested and blended onto the
// target. As the diffuse colour is one colour, each stage is the same function of the texel at every
// pixel. The stages taken: the texture alone or times the diffuse colour, its colour complemented or
// not, the diffuse alpha in place of the texture's, and a second stage blending toward the texture
// factor; the blends: opaque, source alpha, add, reverse subtract and multiply by name, any other
// state channel by channel through the plain path's own arithmetic. Where the stages give each
// texel's colour as it is and the diffuse alpha in its place, untested, the whole-word spans blend
// or add the words by that one alpha without the stages' chunk.
#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "d3d9/raster_fast_paths.h"
#include "d3d9/raster_kernels.h"
#include "d3d9/raster_texel_gather.h"

namespace platform::d3d9 {

namespace {

// The stages on a chunk of texel words, in place, with the arithmetic of the plain path's stages:
// the complement first (it belongs to the colour argument), then the products with the diffuse
// colour, the diffuse alpha in place of the texture's, and the second stage's blend toward the
// texture factor by the first stage's alpha (Div255(colour * alpha + factor * (255 - alpha))).
void ApplyStages(const PipelineState& state, const FastSpanPlan& plan, uint32_t* words, int count) {
  const PipelineState::FastSpanState& fast = state.fastSpans;
  if (fast.complementColor)
    for (int i = 0; i < count; ++i) words[i] ^= 0x00FFFFFFu;
  const int factors[4] = {fast.modulateColor ? plan.diffuse[0] : 255, fast.modulateColor ? plan.diffuse[1] : 255,
                          fast.modulateColor ? plan.diffuse[2] : 255, fast.modulateAlpha ? plan.diffuse[3] : 255};
  if (factors[0] != 255 || factors[1] != 255 || factors[2] != 255 || factors[3] != 255)
    ModulatedRun<BlendKind::Opaque>(reinterpret_cast<const uint8_t*>(words), reinterpret_cast<uint8_t*>(words), count,
                                    0, 0, factors);
  if (fast.alphaFromDiffuse) {
    const uint32_t alpha = static_cast<uint32_t>(plan.diffuse[3]) << 24;
    for (int i = 0; i < count; ++i) words[i] = (words[i] & 0x00FFFFFFu) | alpha;
  }
  if (fast.blendToFactor) {
    const uint32_t factor = state.textureFactor;
    for (int i = 0; i < count; ++i) {
      const uint32_t word = words[i];
      const int alpha = static_cast<int>(word >> 24);
      uint32_t out = word & 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        const int color = static_cast<int>((word >> shift) & 0xFF), toward = static_cast<int>((factor >> shift) & 0xFF);
        out |= static_cast<uint32_t>(Div255Product(color * alpha + toward * (255 - alpha))) << shift;
      }
      words[i] = out;
    }
  }
}

#if defined(__x86_64__)
// The products of two pixels' 16-bit channels that FactorBlendRun adds, takes or keeps.
template <BlendKind blendKind>
__attribute__((target("avx2"))) inline __m256i FactorProductsAvx2(__m256i from, __m256i onto) {
  if (blendKind == BlendKind::Multiply) return DivideBy255Avx2(_mm256_mullo_epi16(onto, from));
  const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(from, 0xFF), 0xFF);
  return DivideBy255Avx2(_mm256_mullo_epi16(from, alpha));
}

// FactorBlendRun's step eight pixels wide, for processors with AVX2, in the same lane arithmetic;
// the pixels done, a multiple of eight.
template <BlendKind blendKind>
__attribute__((target("avx2"))) int FactorBlendRunAvx2(const uint32_t* source, uint8_t* destination, int count,
                                                       uint32_t destinationFill, bool alphaTest, DWORD function,
                                                       int reference) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i fills = _mm256_set1_epi32(static_cast<int>(destinationFill));
  const AlphaTestOutcomes outcomes(function, reference);
  const __m256i whenAbove = _mm256_set1_epi32(outcomes.above), whenEqual = _mm256_set1_epi32(outcomes.equal);
  const __m256i whenBelow = _mm256_set1_epi32(outcomes.below), references = _mm256_set1_epi32(reference);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i from = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
    __m256i* target = reinterpret_cast<__m256i*>(destination + 4 * i);
    const __m256i old = _mm256_loadu_si256(target);
    const __m256i onto = _mm256_or_si256(old, fills);
    const __m256i products = _mm256_packus_epi16(
        FactorProductsAvx2<blendKind>(_mm256_unpacklo_epi8(from, zero), _mm256_unpacklo_epi8(onto, zero)),
        FactorProductsAvx2<blendKind>(_mm256_unpackhi_epi8(from, zero), _mm256_unpackhi_epi8(onto, zero)));
    __m256i out = blendKind == BlendKind::Add               ? _mm256_adds_epu8(onto, products)
                  : blendKind == BlendKind::ReverseSubtract ? _mm256_subs_epu8(onto, products)
                                                            : products;
    out = _mm256_or_si256(out, fills);
    if (alphaTest)
      out = _mm256_blendv_epi8(old, out, AlphaTestMaskAvx2(from, references, whenAbove, whenEqual, whenBelow));
    _mm256_storeu_si256(target, out);
  }
  return i;
}
#endif

// Add, reverse subtract and multiply, four pixels at a time (eight with AVX2). With D the
// destination times 255 and P the source times its factor, Div255(D + P) is d + Div255(P) and
// Div255(D - P), where not negative, is d - Div255(P) (255 * d shifts the rounding by whole steps),
// so each is one rounded product and a saturating add or subtract. Pixels failing the alpha test
// keep their destination.
template <BlendKind blendKind>
void FactorBlendRun(const uint32_t* source, uint8_t* destination, int count, uint32_t destinationFill, bool alphaTest,
                    DWORD function, int reference) {
  auto blendOne = [&](uint32_t from, uint32_t onto) {
    const int alpha = static_cast<int>(from >> 24);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const int s = static_cast<int>((from >> shift) & 0xFF), d = static_cast<int>((onto >> shift) & 0xFF);
      int value;
      if (blendKind == BlendKind::Add)
        value = std::min(255, d + Div255Product(s * alpha));
      else if (blendKind == BlendKind::ReverseSubtract)
        value = std::max(0, d - Div255Product(s * alpha));
      else
        value = Div255Product(d * s);
      out |= static_cast<uint32_t>(value) << shift;
    }
    return out;
  };
  int i = 0;
#if defined(__x86_64__)
  if (count >= 8 && kHasAvx2)
    i = FactorBlendRunAvx2<blendKind>(source, destination, count, destinationFill, alphaTest, function, reference);
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i fills = _mm_set1_epi32(static_cast<int>(destinationFill));
  const __m128i references = _mm_set1_epi32(reference);
  auto productTwo = [&](__m128i from, __m128i onto) {
    if (blendKind == BlendKind::Multiply) return DivideBy255(_mm_mullo_epi16(onto, from));
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(from, 0xFF), 0xFF);
    return DivideBy255(_mm_mullo_epi16(from, alpha));
  };
  for (; i + 4 <= count; i += 4) {
    const __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    __m128i* target = reinterpret_cast<__m128i*>(destination + 4 * i);
    const __m128i old = _mm_loadu_si128(target);
    const __m128i onto = _mm_or_si128(old, fills);
    const __m128i products = _mm_packus_epi16(productTwo(_mm_unpacklo_epi8(from, zero), _mm_unpacklo_epi8(onto, zero)),
                                              productTwo(_mm_unpackhi_epi8(from, zero), _mm_unpackhi_epi8(onto, zero)));
    __m128i out = blendKind == BlendKind::Add               ? _mm_adds_epu8(onto, products)
                  : blendKind == BlendKind::ReverseSubtract ? _mm_subs_epu8(onto, products)
                                                            : products;
    out = _mm_or_si128(out, fills);
    if (alphaTest) {
      const __m128i pass = AlphaTestMask(from, function, references);
      out = _mm_or_si128(_mm_and_si128(pass, out), _mm_andnot_si128(pass, old));
    }
    _mm_storeu_si128(target, out);
  }
#endif
  for (; i < count; ++i) {
    if (alphaTest && !AlphaPasses(function, static_cast<int>(source[i] >> 24), reference)) continue;
    const uint32_t out = blendOne(source[i], Load32(destination + 4 * i) | destinationFill) | destinationFill;
    std::memcpy(destination + 4 * i, &out, 4);
  }
}

// Each channel of a colour times its alpha, rounded (Div255Product): what add and reverse subtract
// by the source alpha add to or take from every destination channel (FactorBlendRun's identity).
uint32_t ProductsBySourceAlpha(uint32_t color) {
  const int alpha = static_cast<int>(color >> 24);
  uint32_t products = 0;
  for (int shift = 0; shift < 32; shift += 8)
    products |= static_cast<uint32_t>(Div255Product(static_cast<int>((color >> shift) & 0xFF) * alpha)) << shift;
  return products;
}

// One colour added to (or taken from) a run of pixels, its products by its alpha worked out once:
// a saturating add or subtract of the same four bytes at every pixel.
template <bool add>
void SaturatingConstantRun(uint8_t* destination, int count, uint32_t products, uint32_t destinationFill) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i amounts = _mm_set1_epi32(static_cast<int>(products));
  const __m128i fills = _mm_set1_epi32(static_cast<int>(destinationFill));
  for (; i + 4 <= count; i += 4) {
    __m128i* target = reinterpret_cast<__m128i*>(destination + 4 * i);
    const __m128i onto = _mm_or_si128(_mm_loadu_si128(target), fills);
    const __m128i out = add ? _mm_adds_epu8(onto, amounts) : _mm_subs_epu8(onto, amounts);
    _mm_storeu_si128(target, _mm_or_si128(out, fills));
  }
#endif
  for (; i < count; ++i) {
    const uint32_t onto = Load32(destination + 4 * i) | destinationFill;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const int d = static_cast<int>((onto >> shift) & 0xFF), p = static_cast<int>((products >> shift) & 0xFF);
      out |= static_cast<uint32_t>(add ? std::min(255, d + p) : std::max(0, d - p)) << shift;
    }
    out |= destinationFill;
    std::memcpy(destination + 4 * i, &out, 4);
  }
}

// Any other blend state, pixel by pixel through the plain path's own blend arithmetic.
void OtherBlendRun(const PipelineState& state, const uint32_t* source, uint8_t* destination, int count,
                   uint32_t destinationFill) {
  const int reference = static_cast<int>(state.alphaReference & 0xFF);
  for (int i = 0; i < count; ++i) {
    const uint32_t from = source[i];
    if (state.alphaTest && !AlphaPasses(state.alphaFunc, static_cast<int>(from >> 24), reference)) continue;
    const uint32_t onto = Load32(destination + 4 * i) | destinationFill;
    int s[4], d[4], out[4];
    for (int channel = 0; channel < 4; ++channel) {
      s[channel] = static_cast<int>((from >> (8 * channel)) & 0xFF);
      d[channel] = static_cast<int>((onto >> (8 * channel)) & 0xFF);
    }
    BlendColors(state, s, d, out);
    const uint32_t word = (static_cast<uint32_t>(out[0]) | static_cast<uint32_t>(out[1]) << 8 |
                           static_cast<uint32_t>(out[2]) << 16 | static_cast<uint32_t>(out[3]) << 24) |
                          destinationFill;
    std::memcpy(destination + 4 * i, &word, 4);
  }
}

// A chunk of shaded words through the alpha test and the blend onto the target.
template <BlendKind blendKind>
void WriteShadedRun(const PipelineState& state, const FastSpanPlan& plan, const uint32_t* words, uint8_t* destination,
                    int count) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words);
  const int reference = static_cast<int>(state.alphaReference & 0xFF);
  switch (blendKind) {
    case BlendKind::Opaque:
    case BlendKind::SourceAlpha:
      if (state.alphaTest)
        AlphaTestedRun<blendKind == BlendKind::Opaque ? BlendKind::Opaque : BlendKind::SourceAlpha>(
            bytes, destination, count, 0, plan.targetFill, state.alphaFunc, reference);
      else if (blendKind == BlendKind::Opaque)
        CopyRun(bytes, destination, count, plan.targetFill);
      else
        BlendRun(bytes, destination, count, 0, plan.targetFill);
      return;
    case BlendKind::Add:
    case BlendKind::ReverseSubtract:
    case BlendKind::Multiply:
      FactorBlendRun<blendKind>(words, destination, count, plan.targetFill, state.alphaTest, state.alphaFunc,
                                reference);
      return;
    default:
      OtherBlendRun(state, words, destination, count, plan.targetFill);
      return;
  }
}

template <BlendKind blendKind>
void StagedSpan(const PipelineState& state, const TriangleSetup& setup, int py, int xl, int xr) {
  const FastSpanPlan& plan = setup.plan;
  uint8_t* destination = state.target->Row(py) + static_cast<size_t>(xl) * 4;
  uint32_t words[kRunChunk];
  if (state.fastSpans.untextured) {
    if (blendKind == BlendKind::Opaque && !state.alphaTest) {
      const uint32_t word = plan.constantSource | plan.targetFill;
      for (int x = xl; x <= xr; ++x, destination += 4) std::memcpy(destination, &word, 4);
      return;
    }
    if (blendKind == BlendKind::Add || blendKind == BlendKind::ReverseSubtract) {
      // One colour passes or fails the alpha test at every pixel alike.
      const int alpha = static_cast<int>(plan.constantSource >> 24);
      if (state.alphaTest && !AlphaPasses(state.alphaFunc, alpha, static_cast<int>(state.alphaReference & 0xFF)))
        return;
      SaturatingConstantRun<blendKind == BlendKind::Add>(destination, xr - xl + 1,
                                                         ProductsBySourceAlpha(plan.constantSource), plan.targetFill);
      return;
    }
    std::fill_n(words, kRunChunk, plan.constantSource);
  }
  for (int x = xl; x <= xr; x += kRunChunk) {
    const int n = std::min(kRunChunk, xr - x + 1);
    if (!state.fastSpans.untextured) {
      GatherTexels(state, setup, py, x, n, words);
      ApplyStages(state, plan, words, n);
    }
    WriteShadedRun<blendKind>(state, plan, words, destination + static_cast<size_t>(x - xl) * 4, n);
  }
}

template <BlendKind blendKind>
void StagedRectangle(const PipelineState& state, const TriangleSetup& setup, int left, int top, int right, int bottom) {
  // One colour written over every pixel, as StagedSpan writes it row by row: the thin sides of
  // boxes pay more for a call a row than for their pixels.
  if (blendKind == BlendKind::Opaque && !state.alphaTest && state.fastSpans.untextured) {
    const uint32_t word = setup.plan.constantSource | setup.plan.targetFill;
    const size_t pitch = state.target->pitch;
    uint8_t* row = state.target->Row(top) + static_cast<size_t>(left) * 4;
    for (int py = top; py <= bottom; ++py, row += pitch)
      for (int x = 0; x <= right - left; ++x) std::memcpy(row + static_cast<size_t>(x) * 4, &word, 4);
    return;
  }
  for (int py = top; py <= bottom; ++py) StagedSpan<blendKind>(state, setup, py, left, right);
}

template <BlendKind blendKind>
constexpr FastSpanEntry StagedEntry() {
  return {StageKind::TextureOnly, blendKind, StagedSpan<blendKind>, StagedRectangle<blendKind>};
}

// A whole-word state's run: each texel's colour with the diffuse alpha, copied at 255 (with the
// alpha the blend would give there, 255) and otherwise blended or added by it; or added by its own
// alpha times the diffuse alpha where the stage modulates it. `sourceFill` is the texture's alpha
// fill for texels read straight from its rows; gathered texels have it already, and a sample that
// reads no texel comes back as 0, which must stay transparent.
template <WordBlend kind>
void WordRun(const PipelineState& state, const FastSpanPlan& plan, const uint8_t* source, uint32_t sourceFill,
             uint8_t* destination, int count) {
  if (kind == WordBlend::Copy)
    CopyRun(source, destination, count, 0xFF000000u | plan.targetFill);
  else if (kind == WordBlend::TexelAlphaAdd)
    TexelAlphaAddRun(source, destination, count, sourceFill, state.fastSpans.modulateAlpha ? plan.diffuse[3] : 255,
                     plan.targetFill);
  else
    ConstantAlphaRun<kind>(source, destination, count, plan.diffuse[3], plan.targetFill);
}

// Where one texel maps to each pixel inside a 32-bit texture, the run reads the texture's row
// itself; elsewhere the texels are gathered a chunk at a time. Either way no stage runs.
template <WordBlend kind>
void WordSpan(const PipelineState& state, const TriangleSetup& setup, int py, int xl, int xr) {
  const FastSpanPlan& plan = setup.plan;
  uint8_t* destination = state.target->Row(py) + static_cast<size_t>(xl) * 4;
  const int count = xr - xl + 1;
  if (setup.unitTexels && plan.bytesPerTexel == 4 && !plan.widen) {
    const int64_t first = static_cast<int64_t>(xl) + setup.unitTexelX,
                  row = static_cast<int64_t>(py) + setup.unitTexelY;
    if (first >= 0 && first + count <= plan.width && row >= 0 && row < plan.height) {
      WordRun<kind>(state, plan, plan.texels + static_cast<size_t>(row) * plan.pitch + static_cast<size_t>(first) * 4,
                    plan.textureFill, destination, count);
      return;
    }
  }
  uint32_t words[kRunChunk];
  for (int x = xl; x <= xr; x += kRunChunk) {
    const int n = std::min(kRunChunk, xr - x + 1);
    GatherTexels(state, setup, py, x, n, words);
    WordRun<kind>(state, plan, reinterpret_cast<const uint8_t*>(words), 0,
                  destination + static_cast<size_t>(x - xl) * 4, n);
  }
}

template <WordBlend kind>
void WordRectangle(const PipelineState& state, const TriangleSetup& setup, int left, int top, int right, int bottom) {
  for (int py = top; py <= bottom; ++py) WordSpan<kind>(state, setup, py, left, right);
}

template <WordBlend kind>
constexpr WordSpanEntry WordEntry() {
  return {kind, WordSpan<kind>, WordRectangle<kind>};
}

}  // namespace

const FastSpanEntry kStagedSpans[] = {
    StagedEntry<BlendKind::Opaque>(),          StagedEntry<BlendKind::SourceAlpha>(), StagedEntry<BlendKind::Add>(),
    StagedEntry<BlendKind::ReverseSubtract>(), StagedEntry<BlendKind::Multiply>(),    StagedEntry<BlendKind::Other>(),
};

const WordSpanEntry kWordSpans[] = {
    WordEntry<WordBlend::Copy>(),          WordEntry<WordBlend::ConstantAlpha>(),
    WordEntry<WordBlend::SaturatingAdd>(), WordEntry<WordBlend::ConstantAlphaAdd>(),
    WordEntry<WordBlend::TexelAlphaAdd>(),
};

}  // namespace platform::d3d9
