// The line proofs of a stretched or mirrored rectangle: the texel each of its pixel columns and rows
// reads, proved for both of its halves alike, four lines at a time with AVX2 where the processor has
// it. Where a line is not proved, the rectangle is drawn as its two triangles.
#include "d3d9/raster_texel_proofs.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "d3d9/raster_fast_paths.h"

namespace platform::d3d9 {

namespace {

// The texel each pixel column (alongX, for u) or row (for v) of the box reads, when it is the same
// all along that column or row: the plain formula's value at the box's first row (or column) then
// stays within `guard` of its value at every other pixel of the line (SetUpSpanCoordinate's rounding
// bound twice over the box, plus how far the plane moves along the line), so where its fraction is
// further than that from a texel edge, every pixel of the line floors alike. A LineProof holds what
// the guard takes from the plane and the box, the same for every line.
struct LineProof {
  AttributePlane plane;
  double x0, y0;
  int left, top;  // The row (alongX) or column the lines are evaluated on is the box's first.
  int size;
  bool alongX;
  double across, rounding;
};

// False where the plane's terms are too large for the bound.
bool SetUpLineProof(const AttributePlane& plane, const TriangleSetup& setup, int left, int top, int right, int bottom,
                    int size, bool alongX, LineProof* out) {
  const double reachX = std::max(std::fabs(left - setup.x0), std::fabs(right - setup.x0));
  const double reachY = std::max(std::fabs(top - setup.y0), std::fabs(bottom - setup.y0));
  const double terms = std::fabs(plane.base) + std::fabs(plane.dx) * reachX + std::fabs(plane.dy) * reachY;
  if (!(terms < 1e12)) return false;
  const double across = alongX ? std::fabs(plane.dy * size) * (bottom - top)
                               : std::fabs(plane.dx * size) * (right - left);
  *out = {plane, setup.x0, setup.y0, left, top, size, alongX, across, terms * size * 0x1p-46};
  return true;
}

// The texel of one line, if proved.
inline bool ProveLine(const LineProof& proof, int line, int* texel) {
  const AttributePlane& plane = proof.plane;
  const double at = proof.alongX ? plane.At(line, proof.top, proof.x0, proof.y0)
                                 : plane.At(proof.left, line, proof.x0, proof.y0);
  const double value = static_cast<double>(static_cast<float>(at)) * proof.size;
  if (!(std::fabs(value) < 1e8)) return false;
  const double guard = 2 * ((std::fabs(value) + proof.across + 2.0) * 0x1p-22 + proof.rounding) + proof.across +
                       0x1p-24;
  const double whole = std::floor(value);
  const double fraction = value - whole;
  if (!(guard < 0.25) || fraction < guard || fraction > 1.0 - guard) return false;
  *texel = static_cast<int>(std::clamp(whole, 0.0, static_cast<double>(proof.size - 1)));
  return true;
}

#if defined(__x86_64__)
// ProveLine for four lines, with the same double and float arithmetic lane by lane (At's terms
// summed in its order, the one that is the same on every line worked out once): the lanes proved,
// and the texels.
__attribute__((target("avx2"))) inline __m256d ProveFourLines(const LineProof& proof, __m128i lines, __m128i* texels) {
  const AttributePlane& plane = proof.plane;
  const __m256d line = _mm256_cvtepi32_pd(lines);
  __m256d at;
  if (proof.alongX) {
    const __m256d moved = _mm256_mul_pd(_mm256_set1_pd(plane.dx), _mm256_sub_pd(line, _mm256_set1_pd(proof.x0)));
    at = _mm256_add_pd(_mm256_add_pd(_mm256_set1_pd(plane.base), moved),
                       _mm256_set1_pd(plane.dy * (proof.top - proof.y0)));
  } else {
    const __m256d moved = _mm256_mul_pd(_mm256_set1_pd(plane.dy), _mm256_sub_pd(line, _mm256_set1_pd(proof.y0)));
    at = _mm256_add_pd(_mm256_set1_pd(plane.base + plane.dx * (proof.left - proof.x0)), moved);
  }
  const __m256d value = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_cvtpd_ps(at)), _mm256_set1_pd(proof.size));
  const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), value);
  const __m256d across = _mm256_set1_pd(proof.across), two = _mm256_set1_pd(2.0);
  const __m256d own = _mm256_add_pd(
      _mm256_mul_pd(_mm256_add_pd(_mm256_add_pd(magnitude, across), two), _mm256_set1_pd(0x1p-22)),
      _mm256_set1_pd(proof.rounding));
  const __m256d guard = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(two, own), across), _mm256_set1_pd(0x1p-24));
  const __m256d whole = _mm256_round_pd(value, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __m256d fraction = _mm256_sub_pd(value, whole);
  *texels =
      _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(whole, _mm256_setzero_pd()), _mm256_set1_pd(proof.size - 1)));
  return _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(1e8), _CMP_LT_OQ),
                                     _mm256_cmp_pd(guard, _mm256_set1_pd(0.25), _CMP_LT_OQ)),
                       _mm256_and_pd(_mm256_cmp_pd(fraction, guard, _CMP_GE_OQ),
                                     _mm256_cmp_pd(fraction, _mm256_sub_pd(_mm256_set1_pd(1.0), guard), _CMP_LE_OQ)));
}

// ProveLineTexels' lines from `first` on, four at a time while four are left: the lines done, or -1
// where one is not proved for both halves alike. The two halves' sums run side by side.
__attribute__((target("avx2"))) int ProveLinesAvx2(const LineProof proofs[2], int first, int last, int* out) {
  int line = first;
  for (; line + 3 <= last; line += 4) {
    const __m128i lines = _mm_add_epi32(_mm_set1_epi32(line), _mm_setr_epi32(0, 1, 2, 3));
    __m128i texels[2];
    const __m256d proved = _mm256_and_pd(ProveFourLines(proofs[0], lines, &texels[0]),
                                         ProveFourLines(proofs[1], lines, &texels[1]));
    const __m128i alike = _mm_cmpeq_epi32(texels[0], texels[1]);
    if (_mm256_movemask_pd(proved) != 0xF || _mm_movemask_epi8(alike) != 0xFFFF) return -1;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (line - first)), texels[0]);
  }
  return line - first;
}
#endif

}  // namespace

bool ProveLineTexels(const TriangleSetup halves[2], int set, int left, int top, int right, int bottom, bool alongX,
                     int* out) {
  LineProof proofs[2];
  for (int half = 0; half < 2; ++half) {
    const TriangleSetup& setup = halves[half];
    if (!SetUpLineProof(alongX ? setup.u[set] : setup.v[set], setup, left, top, right, bottom,
                        alongX ? setup.plan.width : setup.plan.height, alongX, &proofs[half]))
      return false;
  }
  const int first = alongX ? left : top, last = alongX ? right : bottom;
  int line = first;
#if defined(__x86_64__)
  if (kHasAvx2) {
    const int proved = ProveLinesAvx2(proofs, first, last, out);
    if (proved < 0) return false;
    line += proved;
  }
#endif
  for (; line <= last; ++line) {
    int texels[2];
    if (!ProveLine(proofs[0], line, &texels[0]) || !ProveLine(proofs[1], line, &texels[1]) || texels[0] != texels[1])
      return false;
    out[line - first] = texels[0];
  }
  return true;
}

}  // namespace platform::d3d9
