// Proofs of the texels the first stage's coordinates read, as the plain path's per-pixel formula
// floors them: one texel a pixel at one offset over a whole box (ProveUnitTexels, ProveUnitTexelPair),
// or one texel for each pixel column and each pixel row of a stretched or mirrored rectangle
// (ProveLineTexels). Each bounds the float and double rounding of that formula, with margin, and
// refuses where a coordinate lies too near a texel edge or its terms are too large; the spans then
// step the coordinates instead. The box proofs are inline, as every triangle and sprite takes one;
// the line proofs are in raster_texel_proofs.cpp.
#pragma once

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "d3d9/raster_setup.h"

namespace platform::d3d9 {

// The box of pixels left..right, top..bottom as the unit-texel proof reads it: its size, the origin
// of the planes it is proved for and how far it reaches from that origin along x and along y.
struct BoxReach {
  int left, top;
  double x0, y0;
  double width, height, x, y;
};
inline BoxReach ReachOf(double x0, double y0, int left, int top, int right, int bottom) {
  return {left,
          top,
          x0,
          y0,
          static_cast<double>(right - left),
          static_cast<double>(bottom - top),
          std::max(std::fabs(left - x0), std::fabs(right - x0)),
          std::max(std::fabs(top - y0), std::fabs(bottom - y0))};
}

// Whether one coordinate advances exactly one texel per pixel along x (u) or y (v), and not
// along the other axis, everywhere in the box: then the plain formula floors to the corner's
// texel plus the pixel distance. The bound is SetUpSpanCoordinate's over the whole box, plus how
// far the plane's steps drift from whole texels across it.
inline bool ProveUnitTexels(const AttributePlane& plane, const BoxReach& box, int size, bool alongX, int* offset) {
  // PlainTexelCoordinate at the box's first pixel.
  const double start = static_cast<double>(static_cast<float>(plane.At(box.left, box.top, box.x0, box.y0))) * size;
  const double drift = std::fabs(plane.dx * size - (alongX ? 1.0 : 0.0)) * box.width +
                       std::fabs(plane.dy * size - (alongX ? 0.0 : 1.0)) * box.height;
  const double terms = std::fabs(plane.base) + std::fabs(plane.dx) * box.x + std::fabs(plane.dy) * box.y;
  const double largest = std::fabs(start) + box.width + box.height + 1.0;
  const double plainError = (largest + 1.0) * 0x1p-22 + terms * size * 0x1p-46;
  const double guard = 2 * plainError + drift + 0x1p-24;
  // A guard below a quarter also keeps the start below 2^19 and the drift below a quarter (and
  // refuses NaNs), so one test covers them.
  if (!(guard < 0.25 && terms < 1e12)) return false;
  const double whole = std::floor(start);
  const double fraction = start - whole;
  if (fraction < guard || fraction > 1.0 - guard) return false;
  *offset = static_cast<int>(whole) - (alongX ? box.left : box.top);
  return true;
}

#if defined(__SSE2__)
// ProveUnitTexels for one half's u (lane 0, along x) and v (lane 1, along y) at once, with the same
// arithmetic lane by lane (the bound's, and the plain formula's own at the box's first pixel).
inline bool ProveUnitTexelPair(const AttributePlane& u, const AttributePlane& v, const BoxReach& box, int width,
                               int height, int* offsetX, int* offsetY) {
  const __m128d sign = _mm_set1_pd(-0.0);
  auto magnitude = [&](__m128d value) { return _mm_andnot_pd(sign, value); };
  const __m128d base = _mm_set_pd(v.base, u.base), dx = _mm_set_pd(v.dx, u.dx), dy = _mm_set_pd(v.dy, u.dy);
  const __m128d size = _mm_set_pd(height, width);
  const __m128d boxWidth = _mm_set1_pd(box.width), boxHeight = _mm_set1_pd(box.height);
  const __m128d at = _mm_add_pd(_mm_add_pd(base, _mm_mul_pd(dx, _mm_set1_pd(box.left - box.x0))),
                                _mm_mul_pd(dy, _mm_set1_pd(box.top - box.y0)));
  const __m128d start = _mm_mul_pd(_mm_cvtps_pd(_mm_cvtpd_ps(at)), size);
  const __m128d drift = _mm_add_pd(
      _mm_mul_pd(magnitude(_mm_sub_pd(_mm_mul_pd(dx, size), _mm_set_pd(0.0, 1.0))), boxWidth),
      _mm_mul_pd(magnitude(_mm_sub_pd(_mm_mul_pd(dy, size), _mm_set_pd(1.0, 0.0))), boxHeight));
  const __m128d terms = _mm_add_pd(_mm_add_pd(magnitude(base), _mm_mul_pd(magnitude(dx), _mm_set1_pd(box.x))),
                                   _mm_mul_pd(magnitude(dy), _mm_set1_pd(box.y)));
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d largest = _mm_add_pd(_mm_add_pd(_mm_add_pd(magnitude(start), boxWidth), boxHeight), one);
  const __m128d plainError = _mm_add_pd(_mm_mul_pd(_mm_add_pd(largest, one), _mm_set1_pd(0x1p-22)),
                                        _mm_mul_pd(_mm_mul_pd(terms, size), _mm_set1_pd(0x1p-46)));
  const __m128d guard = _mm_add_pd(_mm_add_pd(_mm_add_pd(plainError, plainError), drift), _mm_set1_pd(0x1p-24));
  // As ProveUnitTexels: the guard's test covers the start's size (below 2^19 after it, so its floor
  // is the truncation, less one where that lies above it).
  if (_mm_movemask_pd(_mm_and_pd(_mm_cmplt_pd(guard, _mm_set1_pd(0.25)), _mm_cmplt_pd(terms, _mm_set1_pd(1e12)))) != 3)
    return false;
  const __m128d truncated = _mm_cvtepi32_pd(_mm_cvttpd_epi32(start));
  const __m128d whole = _mm_sub_pd(truncated, _mm_and_pd(_mm_cmpgt_pd(truncated, start), one));
  const __m128d fraction = _mm_sub_pd(start, whole);
  if (_mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(fraction, guard), _mm_cmple_pd(fraction, _mm_sub_pd(one, guard)))) != 3)
    return false;
  const __m128i texels = _mm_cvttpd_epi32(whole);
  *offsetX = _mm_cvtsi128_si32(texels) - box.left;
  *offsetY = _mm_cvtsi128_si32(_mm_shuffle_epi32(texels, 1)) - box.top;
  return true;
}
#else
inline bool ProveUnitTexelPair(const AttributePlane& u, const AttributePlane& v, const BoxReach& box, int width,
                               int height, int* offsetX, int* offsetY) {
  return ProveUnitTexels(u, box, width, true, offsetX) && ProveUnitTexels(v, box, height, false, offsetY);
}
#endif

// Each line's texel into `out` (from the box's left column, or its top row, on), when both halves'
// planes prove it and agree on it.
bool ProveLineTexels(const TriangleSetup halves[2], int set, int left, int top, int right, int bottom, bool alongX,
                     int* out);

}  // namespace platform::d3d9
