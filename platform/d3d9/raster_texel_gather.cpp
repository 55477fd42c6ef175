// The gathers of a span's texels, a chunk at a time: one run of a row where the stepped coordinates
// prove one, the columns and rows proved once for a stretched rectangle, or texel by texel (with AVX2
// gathers where the processor has them), the plain formula taking the pixels near texel edges.
#include "d3d9/raster_texel_gather.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "d3d9/raster_fast_paths.h"

namespace platform::d3d9 {

namespace {

// `count` texels of the plan's texture from (texelX, texelY) on, widened and alpha-filled.
void ReadTexelRow(const PipelineState& state, const FastSpanPlan& plan, int64_t texelX, int64_t texelY, int count,
                  uint32_t* out) {
  const uint8_t* from = plan.texels + static_cast<size_t>(texelY) * plan.pitch +
                        static_cast<size_t>(texelX) * plan.bytesPerTexel;
  if (plan.bytesPerTexel == 4) {
    for (int i = 0; i < count; ++i) out[i] = Load32(from + 4 * i) | plan.textureFill;
    return;
  }
  WidenRun(state.stages[0].sampler.levels[0]->format, plan.widen, plan.bytesPerTexel, from, count, out);
}

#if defined(__x86_64__)
// 32-bit texels of one row read at u = value, value + step, ... (32.32 fixed point, all inside
// the row and not negative), four pixels a step while all four are settled (within `guard` of no
// texel edge); the pixels done, a multiple of four, stopping before a step with an unsettled one.
__attribute__((target("avx2"))) int GatherSettledRowAvx2(const uint8_t* row, uint32_t fill, int64_t value, int64_t step,
                                                         uint32_t guard, int count, uint32_t* out) {
  __m256i values = _mm256_setr_epi64x(value, value + step, value + 2 * step, value + 3 * step);
  const __m256i stepFour = _mm256_set1_epi64x(4 * step);
  const __m256i fractionMask = _mm256_set1_epi64x(0xFFFFFFFFll);
  const __m256i lowest = _mm256_set1_epi64x(static_cast<int64_t>(guard));
  const __m256i highest = _mm256_set1_epi64x(static_cast<int64_t>(~guard));
  const __m128i fills = _mm_set1_epi32(static_cast<int>(fill));
  int i = 0;
  for (; i + 4 <= count; i += 4, values = _mm256_add_epi64(values, stepFour)) {
    // Unsettled: a fraction below the guard or above its complement (all below 2^32, so signed
    // 64-bit comparisons order them).
    const __m256i fraction = _mm256_and_si256(values, fractionMask);
    const __m256i unsettled = _mm256_or_si256(_mm256_cmpgt_epi64(lowest, fraction),
                                              _mm256_cmpgt_epi64(fraction, highest));
    if (!_mm256_testz_si256(unsettled, unsettled)) break;
    const __m128i texels = _mm256_i64gather_epi32(reinterpret_cast<const int*>(row), _mm256_srli_epi64(values, 32), 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(texels, fills));
  }
  return i;
}

// 32-bit texels of one row at `columns` (each below `width`), eight a step while eight are left; the
// texels done. Eight pixels that read among eight neighbouring texels (a picture drawn larger, or
// mirrored) take them from one load, rearranged, which costs less than gathering them.
__attribute__((target("avx2"))) int GatherColumnTexelsAvx2(const uint8_t* row, int width, const int* columns,
                                                           uint32_t fill, int count, uint32_t* out) {
  const __m256i fills = _mm256_set1_epi32(static_cast<int>(fill));
  const __m256i seven = _mm256_set1_epi32(7);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + i));
    // Eight texels from the nearer end's on, kept inside the row.
    const int first = std::min(std::min(columns[i], columns[i + 7]), width - 8);
    const __m256i offsets = _mm256_sub_epi32(at, _mm256_set1_epi32(first));
    const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(offsets, seven),
                                            _mm256_cmpgt_epi32(_mm256_setzero_si256(), offsets));
    __m256i texels;
    if (first >= 0 && _mm256_testz_si256(outside, outside)) {
      const __m256i nearby = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + static_cast<size_t>(first) * 4));
      texels = _mm256_permutevar8x32_epi32(nearby, offsets);
    } else {
      texels = _mm256_i32gather_epi32(reinterpret_cast<const int*>(row), at, 4);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_or_si256(texels, fills));
  }
  return i;
}
#endif

// The texels (widened, alpha-filled) of texel row `row` at `columns[0]`, ... `columns[count - 1]`.
void GatherColumnTexels(const FastSpanPlan& plan, const int* columns, int row, int count, uint32_t* out) {
  const uint8_t* texels = plan.texels + static_cast<size_t>(row) * plan.pitch;
  if (plan.bytesPerTexel == 4) {
    const uint32_t fill = plan.textureFill;
    int i = 0;
#if defined(__x86_64__)
    if (kHasAvx2) i = GatherColumnTexelsAvx2(texels, plan.width, columns, fill, count, out);
#endif
    for (; i < count; ++i) out[i] = Load32(texels + static_cast<size_t>(columns[i]) * 4) | fill;
    return;
  }
  for (int i = 0; i < count; ++i)
    out[i] = WidenTexel(plan.widen, plan.bytesPerTexel, texels + static_cast<size_t>(columns[i]) * plan.bytesPerTexel);
}

}  // namespace

bool SetUpSpanCoordinate(const AttributePlane& plane, const TriangleSetup& setup, int py, int xl, int xr, int size,
                         SpanCoordinate* out) {
  constexpr double kOne = 4294967296.0;  // 2^32
  double first = PlainTexelCoordinate(plane, setup, xl, py, size);
  double last = PlainTexelCoordinate(plane, setup, xr, py, size);
  if (!(std::fabs(first) < 1e8) || !(std::fabs(last) < 1e8)) return false;
  // The plain value differs from the exact plane by the float rounding of the coordinate
  // (2^-24 relative) and a few double roundings of the plane's terms (2^-53 each).
  double reach = std::max(std::fabs(xl - setup.x0), std::fabs(xr - setup.x0));
  double terms = std::fabs(plane.base) + std::fabs(plane.dx) * reach + std::fabs(plane.dy * (py - setup.y0));
  if (!(terms < 1e12)) return false;
  double plainError = (std::max(std::fabs(first), std::fabs(last)) + 1.0) * 0x1p-22 + terms * size * 0x1p-46;
  // The stepped line runs through the two plain end values (so within one plainError of the
  // plane), plus the fixed-point rounding of its start and of each step.
  double guard = 2 * plainError + (xr - xl + 2) * 0x1p-31 + 0x1p-24;
  if (guard > 0.25) return false;
  double slope = xr > xl ? (last - first) / (xr - xl) : 0.0;
  // Truncation is off by less than one unit of 2^-32, which the guard allows for.
  out->value = static_cast<int64_t>(first * kOne);
  out->step = static_cast<int64_t>(slope * kOne);
  out->guard = static_cast<uint32_t>(std::ceil(guard * kOne));
  return true;
}

void GatherTexels(const PipelineState& state, const TriangleSetup& setup, int py, int xl, int count, uint32_t* out) {
  const FastSpanPlan& plan = setup.plan;
  const int width = plan.width, height = plan.height, xr = xl + count - 1;
  auto readRow = [&](int64_t texelX, int64_t texelY, int n, uint32_t* to) {
    ReadTexelRow(state, plan, texelX, texelY, n, to);
  };
  if (setup.texelColumns) {
    GatherColumnTexels(plan, setup.texelColumns + (xl - setup.texelLeft), setup.texelRows[py - setup.texelTop], count,
                       out);
    return;
  }
  if (setup.unitTexels) {
    const int64_t first = static_cast<int64_t>(xl) + setup.unitTexelX,
                  row = static_cast<int64_t>(py) + setup.unitTexelY;
    if (first >= 0 && first + count <= width && row >= 0 && row < height) {
      readRow(first, row, count, out);
      return;
    }
  }
  SpanCoordinate cu, cv;
  const bool stepped = SetUpSpanCoordinates(setup, state.stages[0].texCoordSet, py, xl, xr, &cu, &cv);
  GatherSteppedTexels(state, setup, py, xl, count, stepped, cu, cv, out);
}

void GatherSteppedTexels(const PipelineState& state, const TriangleSetup& setup, int py, int xl, int count,
                         bool stepped, SpanCoordinate cu, SpanCoordinate cv, uint32_t* out) {
  const FastSpanPlan& plan = setup.plan;
  const int width = plan.width, height = plan.height;
  auto readRow = [&](int64_t texelX, int64_t texelY, int n, uint32_t* to) {
    ReadTexelRow(state, plan, texelX, texelY, n, to);
  };
  const int set = state.stages[0].texCoordSet;
  auto plainTexel = [&](int px) { return PlainTexel(setup, set, px, py); };
  if (!stepped) {
    for (int i = 0; i < count; ++i) out[i] = plainTexel(xl + i);
    return;
  }
  const int steps = count - 1;
  const int64_t firstU = cu.value >> 32, lastU = (cu.value + cu.step * steps) >> 32;
  const int64_t firstV = cv.value >> 32, lastV = (cv.value + cv.step * steps) >> 32;
  SpanCoordinate uEnd = cu, vEnd = cv;
  uEnd.value += cu.step * steps;
  vEnd.value += cv.step * steps;
  if (cu.Settled() && uEnd.Settled() && cv.Settled() && vEnd.Settled() && firstV == lastV && firstV >= 0 &&
      firstV < height && std::min(firstU, lastU) >= 0 && std::max(firstU, lastU) < width) {
    if (lastU - firstU == steps) {
      readRow(firstU, firstV, count, out);
      return;
    }
    if (firstU - lastU == steps) {
      readRow(lastU, firstV, count, out);
      std::reverse(out, out + count);
      return;
    }
  }
  // One texel row all along (a scaled or mirrored sprite): v is settled at every pixel, since its
  // fraction moves linearly between two settled ends in one cell, and u needs no clamping between
  // two ends inside the texture; only u's settling is left to test.
  if (cv.Settled() && vEnd.Settled() && firstV == lastV && firstV >= 0 && firstV < height &&
      std::min(firstU, lastU) >= 0 && std::max(firstU, lastU) < width) {
    const uint8_t* row = plan.texels + static_cast<size_t>(firstV) * plan.pitch;
    if (plan.bytesPerTexel == 4) {
      const uint32_t fill = plan.textureFill;
      const int64_t start = cu.value;
      for (int i = 0; i < count;) {
#if defined(__x86_64__)
        if (kHasAvx2) i += GatherSettledRowAvx2(row, fill, start + cu.step * i, cu.step, cu.guard, count - i, out + i);
#endif
        // The next few pixels one by one, past any unsettled one.
        for (const int end = std::min(count, i + 4); i < end; ++i) {
          cu.value = start + cu.step * i;
          out[i] = cu.Settled() ? Load32(row + static_cast<size_t>(cu.value >> 32) * 4) | fill : plainTexel(xl + i);
        }
      }
      return;
    }
    for (int i = 0; i < count; ++i, cu.value += cu.step)
      out[i] = cu.Settled() ? WidenTexel(plan.widen, plan.bytesPerTexel,
                                         row + static_cast<size_t>(cu.value >> 32) * plan.bytesPerTexel)
                            : plainTexel(xl + i);
    return;
  }
  for (int i = 0; i < count; ++i, cu.value += cu.step, cv.value += cv.step)
    out[i] = cu.Settled() && cv.Settled() ? TexelAt(plan, cu.Texel(width), cv.Texel(height)) : plainTexel(xl + i);
}

}  // namespace platform::d3d9
