// Fast span paths of the rasteriser, as a table: each entry names the state it serves and a span
// function that gives exactly the plain path's bytes there (a differential test holds them to
// it). They cover the 2D picture and glyph draws: one point-sampled, clamped texture (32-bit, or
// a narrower format widened a run at a time), its colour and its alpha each taken as they are or
// modulated by the diffuse colour, onto a 32-bit target, opaque, alpha-blended or alpha-tested.
// Texture coordinates step in fixed point along each span, and spans that read one texel per
// pixel go to run loops that copy or blend several pixels at once.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "d3d9/raster_setup.h"

namespace platform::d3d9 {

namespace {

enum class StageKind { TextureOnly, TextureTimesDiffuse };
// The blends the fast paths know by name (each with the source's alpha or colour as the library
// sets them up), and every other blend state, which the staged spans blend channel by channel.
enum class BlendKind { Opaque, SourceAlpha, Add, ReverseSubtract, Multiply, Other };

// What the first stage makes of colour and of alpha: the texture alone or the texture times the
// diffuse colour, in either order of the arguments; anything else is not served.
struct StageParts {
  bool served = false;
  bool modulateColor = false, modulateAlpha = false;
};

// How one operation of the first stage uses its arguments: `source` alone or `source` times the
// diffuse colour (in either order of the arguments), or neither; `complemented` says whether
// `source` came with the complement flag.
enum class StagePart { Neither, Alone, TimesDiffuse };
StagePart ClassifyPart(DWORD op, DWORD first, DWORD second, DWORD source, bool* complemented) {
  auto is = [&](DWORD argument) {
    if ((argument & ~DWORD{D3DTA_COMPLEMENT}) != source) return false;
    *complemented = (argument & D3DTA_COMPLEMENT) != 0;
    return true;
  };
  if (op == D3DTOP_MODULATE && ((is(first) && second == D3DTA_DIFFUSE) || (first == D3DTA_DIFFUSE && is(second))))
    return StagePart::TimesDiffuse;
  if ((op == D3DTOP_SELECTARG1 && is(first)) || (op == D3DTOP_SELECTARG2 && is(second))) return StagePart::Alone;
  return StagePart::Neither;
}

StageParts ClassifyStage(const StageSetup& stage) {
  bool colorComplemented = false, alphaComplemented = false;
  const StagePart color = ClassifyPart(stage.colorOp, stage.colorArg1, stage.colorArg2, D3DTA_TEXTURE,
                                       &colorComplemented);
  const StagePart alpha = ClassifyPart(stage.alphaOp, stage.alphaArg1, stage.alphaArg2, D3DTA_TEXTURE,
                                       &alphaComplemented);
  StageParts parts;
  parts.served = color != StagePart::Neither && alpha != StagePart::Neither && !colorComplemented && !alphaComplemented;
  parts.modulateColor = color == StagePart::TimesDiffuse;
  parts.modulateAlpha = alpha == StagePart::TimesDiffuse;
  return parts;
}

BlendKind ClassifyBlend(const PipelineState& state) {
  if (!state.blend) return BlendKind::Opaque;
  if (state.separateAlphaBlend) return BlendKind::Other;
  const DWORD source = state.sourceBlend, destination = state.destinationBlend, op = state.blendOp;
  if (source == D3DBLEND_SRCALPHA && destination == D3DBLEND_INVSRCALPHA && op == D3DBLENDOP_ADD)
    return BlendKind::SourceAlpha;
  if (source == D3DBLEND_SRCALPHA && destination == D3DBLEND_ONE && op == D3DBLENDOP_ADD) return BlendKind::Add;
  if (source == D3DBLEND_SRCALPHA && destination == D3DBLEND_ONE && op == D3DBLENDOP_REVSUBTRACT)
    return BlendKind::ReverseSubtract;
  if (source == D3DBLEND_ZERO && destination == D3DBLEND_SRCCOLOR && op == D3DBLENDOP_ADD) return BlendKind::Multiply;
  return BlendKind::Other;
}

// Whether a stage reads its texture, by its operations or its arguments.
bool ReadsTexture(const StageSetup& stage) {
  auto blendsByTexture = [](DWORD op) { return op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM; };
  auto texture = [](DWORD argument) { return (argument & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
  return blendsByTexture(stage.colorOp) || blendsByTexture(stage.alphaOp) || texture(stage.colorArg1) ||
         texture(stage.colorArg2) || texture(stage.alphaArg1) || texture(stage.alphaArg2);
}

#if defined(__x86_64__)
const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

bool Is32BitRgb(D3DFORMAT format) { return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8; }

inline uint32_t Load32(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, 4);
  return value;
}

// A texel coordinate stepped across one span in 32.32 fixed point. The plain path floors
// float(plane) * size at every pixel; the stepped value stays within `guard` of that (bounds on
// the float and double rounding of the plain formula and on the stepping, with margin), so
// wherever its fraction is at least `guard` away from a texel edge both floor to the same texel.
// Pixels nearer an edge take the plain formula.
struct SpanCoordinate {
  int64_t value = 0, step = 0;
  uint32_t guard = 0;
  bool Settled() const {
    uint32_t fraction = static_cast<uint32_t>(value);
    return fraction >= guard && fraction <= ~guard;
  }
  int Texel(int size) const { return static_cast<int>(std::clamp<int64_t>(value >> 32, 0, size - 1)); }
};

inline double PlainTexelCoordinate(const AttributePlane& plane, const TriangleSetup& setup, int px, int py, int size) {
  float coordinate = static_cast<float>(plane.At(px, py, setup.x0, setup.y0));
  return static_cast<double>(coordinate) * size;
}

// False where no stepping can be proved for the span (huge or non-finite values): the span then
// runs the plain formula at every pixel.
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

// Both coordinates of the first stage for the span xl..xr of row py: from the triangle's own
// stepping where it has one, else set up for the span alone (false: none could be).
inline bool SetUpSpanCoordinates(const TriangleSetup& setup, int set, int py, int xl, int xr, SpanCoordinate* cu,
                                 SpanCoordinate* cv) {
  if (setup.steppedTexels) {
    const int64_t across = xl - setup.stepLeft, down = py - setup.stepTop;
    cu->value = setup.stepU.value + setup.stepU.stepX * across + setup.stepU.stepY * down;
    cu->step = setup.stepU.stepX;
    cu->guard = setup.stepU.guard;
    cv->value = setup.stepV.value + setup.stepV.stepX * across + setup.stepV.stepY * down;
    cv->step = setup.stepV.stepX;
    cv->guard = setup.stepV.guard;
    return true;
  }
  return SetUpSpanCoordinate(setup.u[set], setup, py, xl, xr, setup.plan.width, cu) &&
         SetUpSpanCoordinate(setup.v[set], setup, py, xl, xr, setup.plan.height, cv);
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

// Each line's texel into `out` (from the box's left column, or its top row, on), when both halves'
// planes prove it and agree on it.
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

inline bool AlphaPasses(DWORD function, int alpha, int reference) {
  switch (function) {
    case D3DCMP_NEVER:
      return false;
    case D3DCMP_LESS:
      return alpha < reference;
    case D3DCMP_EQUAL:
      return alpha == reference;
    case D3DCMP_LESSEQUAL:
      return alpha <= reference;
    case D3DCMP_GREATER:
      return alpha > reference;
    case D3DCMP_NOTEQUAL:
      return alpha != reference;
    case D3DCMP_GREATEREQUAL:
      return alpha >= reference;
    default:
      return true;
  }
}

// The factors of a stage that modulates the channels in `modulated` (B, G, R, A), when they are the
// same at every pixel: flat shading, or Gouraud planes that do not vary. 255 for the channels that
// take the texture alone.
bool ConstantFactors(const TriangleSetup& setup, const bool modulated[4], int out[4]) {
  for (int channel = 0; channel < 4; ++channel) {
    out[channel] = 255;
    if (!modulated[channel]) continue;
    if (!setup.gouraud) {
      out[channel] = setup.flatDiffuse[channel];
      continue;
    }
    const AttributePlane& plane = setup.diffuse[channel];
    if (plane.dx != 0 || plane.dy != 0 || !std::isfinite(plane.base)) return false;
    out[channel] = RoundChannel(plane.base);
  }
  return true;
}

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
#endif

// A run of texels copied, each ORed with the alpha fill.
void CopyRun(const uint8_t* source, uint8_t* destination, int count, uint32_t fill) {
  if (fill == 0) {
    std::memcpy(destination, source, static_cast<size_t>(count) * 4);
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

#if defined(__x86_64__)
// BlendSourceAlpha on the 16-bit channels of four pixels (two in each 128-bit half).
__attribute__((target("avx2"))) inline __m256i BlendFourAvx2(__m256i from, __m256i onto) {
  const __m256i half = _mm256_set1_epi16(128), full = _mm256_set1_epi16(255);
  const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(from, 0xFF), 0xFF);
  __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(from, alpha),
                                 _mm256_mullo_epi16(onto, _mm256_sub_epi16(full, alpha)));
  sum = _mm256_add_epi16(sum, half);
  return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_srli_epi16(sum, 8)), 8);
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

#if defined(__SSE2__)
// BlendSourceAlpha on the 16-bit channels of two pixels.
inline __m128i BlendTwoPixels(__m128i from, __m128i onto) {
  const __m128i half = _mm_set1_epi16(128), full = _mm_set1_epi16(255);
  const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(from, 0xFF), 0xFF);
  __m128i sum = _mm_add_epi16(_mm_mullo_epi16(from, alpha), _mm_mullo_epi16(onto, _mm_sub_epi16(full, alpha)));
  sum = _mm_add_epi16(sum, half);
  return _mm_srli_epi16(_mm_add_epi16(sum, _mm_srli_epi16(sum, 8)), 8);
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

void BlendRun(const uint8_t* source, uint8_t* destination, int count, uint32_t sourceFill, uint32_t destinationFill) {
  int i = 0;
#if defined(__x86_64__)
  if (count >= 8 && kHasAvx2) i = BlendRunAvx2(source, destination, count, sourceFill, destinationFill);
#endif
  BlendRunFrom(i, source, destination, count, sourceFill, destinationFill);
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

// Rows of `count` texels blended or copied onto rows of the target, as BlendRun or CopyRun would
// draw each.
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

// A run of texels (each ORed with the texture's alpha fill) written where they pass the alpha test,
// each written word ORed with the target's alpha fill; the blended form blends the passing ones.
template <BlendKind blendKind>
void AlphaTestedRun(const uint8_t* source, uint8_t* destination, int count, uint32_t sourceFill,
                    uint32_t destinationFill, DWORD function, int reference) {
  int i = 0;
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

// A run of texels times one diffuse colour (Div255Product per channel), then written or
// blended by its alpha like BlendRun; four pixels at a time with SSE2 in the same lane arithmetic.
template <BlendKind blendKind>
void ModulatedRun(const uint8_t* source, uint8_t* destination, int count, uint32_t sourceFill, uint32_t destinationFill,
                  const int diffuse[4]) {
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128), full = _mm_set1_epi16(255);
  const __m128i sourceFills = _mm_set1_epi32(static_cast<int>(sourceFill));
  const __m128i destinationFills = _mm_set1_epi32(static_cast<int>(destinationFill));
  const __m128i colour = _mm_set_epi16(static_cast<int16_t>(diffuse[3]), static_cast<int16_t>(diffuse[2]),
                                       static_cast<int16_t>(diffuse[1]), static_cast<int16_t>(diffuse[0]),
                                       static_cast<int16_t>(diffuse[3]), static_cast<int16_t>(diffuse[2]),
                                       static_cast<int16_t>(diffuse[1]), static_cast<int16_t>(diffuse[0]));
  auto divide = [&](__m128i sum) {
    sum = _mm_add_epi16(sum, half);
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_srli_epi16(sum, 8)), 8);
  };
  auto shadeTwo = [&](__m128i texels, __m128i onto) {
    __m128i from = divide(_mm_mullo_epi16(texels, colour));
    if (blendKind != BlendKind::SourceAlpha) return from;
    __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(from, 0xFF), 0xFF);
    return divide(_mm_add_epi16(_mm_mullo_epi16(from, alpha), _mm_mullo_epi16(onto, _mm_sub_epi16(full, alpha))));
  };
  const __m128i alphas = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  // With an opaque diffuse alpha, four opaque texels stay opaque and cover the destination.
  const bool opaqueDiffuse = diffuse[3] == 255;
  for (; i + 4 <= count; i += 4) {
    __m128i texels = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i)), sourceFills);
    if (blendKind == BlendKind::SourceAlpha && opaqueDiffuse && _mm_movemask_ps(_mm_castsi128_ps(texels)) == 0xF &&
        _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(texels, alphas), alphas)) == 0xFFFF) {
      const __m128i low = divide(_mm_mullo_epi16(_mm_unpacklo_epi8(texels, zero), colour));
      const __m128i high = divide(_mm_mullo_epi16(_mm_unpackhi_epi8(texels, zero), colour));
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

// ---- Texels narrower than 32 bits ----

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

inline uint32_t WidenTexel(const uint32_t* widen, int bytesPerTexel, const uint8_t* texel) {
  return bytesPerTexel == 2 ? widen[texel[0]] | widen[256 + texel[1]] : widen[texel[0]];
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

// A run of A1R5G5B5 texels through an alpha test that passes alpha 255 and fails alpha 0: the
// texels with the alpha bit set are widened and written (ORed with the target's alpha fill) in
// one pass, the others leave their pixels unread. A last partial group is read as the eight
// texels ending the run (writing a texel twice writes the same word), or, in a run shorter than
// eight, as eight texels read on into the texture (up to `sourceEnd`) with the extra lanes masked.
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

// Widens `count` texels into `out`; the two formats fonts are drawn from eight at a time.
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

// Texel formats below 32 bits that the fast spans widen through the byte tables; null for the
// others.
const uint32_t* WideningTables(D3DFORMAT format) {
  static const WideningTable* const tables = BuildWideningTables();
  for (int k = 0; k < kWidenedFormatCount; ++k)
    if (tables[k].format == format) return tables[k].bytes;
  return nullptr;
}

// ---- Spans ----

inline uint32_t TexelAt(const FastSpanPlan& plan, int x, int y) {
  const uint8_t* texel = plan.texels + static_cast<size_t>(y) * plan.pitch +
                         static_cast<size_t>(x) * plan.bytesPerTexel;
  if (plan.bytesPerTexel == 4) return Load32(texel) | plan.textureFill;
  return WidenTexel(plan.widen, plan.bytesPerTexel, texel);
}

// The per-channel factors at one pixel: the rounded diffuse colour where the stage modulates, 255
// (no change) where it takes the texture alone.
inline void DiffuseAt(const FastSpanPlan& plan, const TriangleSetup& setup, int px, int py, int out[4]) {
  for (int channel = 0; channel < 4; ++channel) {
    const bool modulated = channel == 3 ? plan.modulateAlpha : plan.modulateColor;
    out[channel] = modulated ? RoundChannel(setup.diffuse[channel].At(px, py, setup.x0, setup.y0)) : 255;
  }
}

// Everything after the texel fetch for one pixel, as ShadePixel does it in these states.
template <StageKind stageKind, BlendKind blendKind>
inline void ShadeTexel(const PipelineState& state, const TriangleSetup& setup, uint32_t texel, int px, int py,
                       uint8_t* pixel) {
  const FastSpanPlan& plan = setup.plan;
  int color[4];
  for (int channel = 0; channel < 4; ++channel) color[channel] = (texel >> (8 * channel)) & 0xFF;
  if (stageKind == StageKind::TextureTimesDiffuse && plan.modulate) {
    int diffuse[4];
    if (plan.constantDiffuse)
      for (int channel = 0; channel < 4; ++channel) diffuse[channel] = plan.diffuse[channel];
    else
      DiffuseAt(plan, setup, px, py, diffuse);
    for (int channel = 0; channel < 4; ++channel) color[channel] = Div255Product(color[channel] * diffuse[channel]);
  }
  if (state.alphaTest && !AlphaPasses(state.alphaFunc, color[3], static_cast<int>(state.alphaReference & 0xFF))) return;
  if (blendKind == BlendKind::SourceAlpha) {
    uint32_t destination = Load32(pixel) | plan.targetFill;
    int alpha = color[3];
    for (int channel = 0; channel < 4; ++channel) {
      int d = (destination >> (8 * channel)) & 0xFF;
      color[channel] = Div255Product(color[channel] * alpha + d * (255 - alpha));
    }
  }
  uint32_t out = static_cast<uint32_t>(color[0]) | (static_cast<uint32_t>(color[1]) << 8) |
                 (static_cast<uint32_t>(color[2]) << 16) | (static_cast<uint32_t>(color[3]) << 24);
  out |= plan.targetFill;
  std::memcpy(pixel, &out, 4);
}

constexpr int kRunChunk = 64;  // Texels widened or modulated at a time into a scratch buffer.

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

void GatherSteppedTexels(const PipelineState& state, const TriangleSetup& setup, int py, int xl, int count,
                         bool stepped, SpanCoordinate cu, SpanCoordinate cv, uint32_t* out);

// The texel pixel (px, py) reads by the plain path's own formula (no perspective here, so 1/w is
// 1), for pixels near texel edges.
uint32_t PlainTexel(const TriangleSetup& setup, int set, int px, int py) {
  const FastSpanPlan& plan = setup.plan;
  const double fu = PlainTexelCoordinate(setup.u[set], setup, px, py, plan.width);
  const double fv = PlainTexelCoordinate(setup.v[set], setup, px, py, plan.height);
  if (!(std::fabs(fu) < 1e9 && std::fabs(fv) < 1e9)) return 0u;
  const int tx = std::clamp(static_cast<int>(std::floor(fu)), 0, plan.width - 1);
  const int ty = std::clamp(static_cast<int>(std::floor(fv)), 0, plan.height - 1);
  return TexelAt(plan, tx, ty);
}

// The texels of a short span's `count` pixels from xl on, each read by its own stepped
// coordinates (the plain formula where one is near a texel edge), without looking for runs.
__attribute__((always_inline)) inline void GatherShortSpan(const TriangleSetup& setup, int set, int py, int xl,
                                                           int count, SpanCoordinate cu, SpanCoordinate cv,
                                                           uint32_t* out) {
  const FastSpanPlan& plan = setup.plan;
  if (cv.step == 0 && cv.Settled() && plan.bytesPerTexel == 4) {
    // One row of 32-bit texels all along (v level across the row, as on a trapezoid's rows).
    const uint8_t* texelRow = plan.texels + static_cast<size_t>(cv.Texel(plan.height)) * plan.pitch;
    for (int i = 0; i < count; ++i, cu.value += cu.step)
      out[i] = cu.Settled() ? Load32(texelRow + static_cast<size_t>(cu.Texel(plan.width)) * 4) | plan.textureFill
                            : PlainTexel(setup, set, xl + i, py);
    return;
  }
  for (int i = 0; i < count; ++i, cu.value += cu.step, cv.value += cv.step)
    out[i] = cu.Settled() && cv.Settled() ? TexelAt(plan, cu.Texel(plan.width), cv.Texel(plan.height))
                                          : PlainTexel(setup, set, xl + i, py);
}

#if defined(__x86_64__)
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

// The texels (widened, alpha-filled) that pixels xl.. xl + count - 1 of row py read, as the
// plain path's per-pixel formula picks them: a run of one row, forwards or backwards, where the
// stepped coordinates prove one (when both ends are settled and the ends lie `count - 1` texels
// apart, every step moves one texel: the fractions between settled ends stay settled), else
// pixel by pixel from the stepped coordinates, with the plain formula near texel edges.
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

// GatherTexels from coordinates already set up (`stepped` false: none could be) for a span that
// holds these pixels.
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

// A run of 32-bit texels (`fill` still to be ORed in) drawn onto pixels xl.. of row py.
template <StageKind stageKind, BlendKind blendKind>
__attribute__((always_inline)) inline void DrawTexelRun(const PipelineState& state, const TriangleSetup& setup,
                                                        const uint8_t* source, uint32_t fill, int count, int py,
                                                        int xl) {
  const FastSpanPlan& plan = setup.plan;
  uint8_t* destination = state.target->Row(py) + static_cast<size_t>(xl) * 4;
  const int reference = static_cast<int>(state.alphaReference & 0xFF);
  const bool modulate = stageKind == StageKind::TextureTimesDiffuse && plan.modulate;
  if (!modulate) {
#if defined(__SSE2__)
    // A small triangle's short rows: without the run loops' calls and set-up.
    if (count < 4 && !state.alphaTest) {
      if (blendKind == BlendKind::Opaque) {
        for (int i = 0; i < count; ++i) {
          const uint32_t texel = Load32(source + 4 * i) | fill | plan.targetFill;
          std::memcpy(destination + 4 * i, &texel, 4);
        }
      } else {
        BlendFewPixels(source, destination, count, fill, plan.targetFill);
      }
      return;
    }
#endif
    if (state.alphaTest)
      AlphaTestedRun<blendKind>(source, destination, count, fill, plan.targetFill, state.alphaFunc, reference);
    else if (blendKind == BlendKind::Opaque)
      CopyRun(source, destination, count, fill | plan.targetFill);
    else
      BlendRun(source, destination, count, fill, plan.targetFill);
    return;
  }
  if (plan.constantDiffuse && !state.alphaTest) {
    ModulatedRun<blendKind>(source, destination, count, fill, plan.targetFill, plan.diffuse);
    return;
  }
  if (plan.constantDiffuse) {
    // Modulated first, then through the alpha test as unmodulated texels would be.
    uint32_t modulated[kRunChunk];
    for (int done = 0; done < count; done += kRunChunk) {
      const int n = std::min(kRunChunk, count - done);
      ModulatedRun<BlendKind::Opaque>(source + 4 * done, reinterpret_cast<uint8_t*>(modulated), n, fill, 0,
                                      plan.diffuse);
      AlphaTestedRun<blendKind>(reinterpret_cast<const uint8_t*>(modulated), destination + 4 * done, n, 0,
                                plan.targetFill, state.alphaFunc, reference);
    }
    return;
  }
  for (int i = 0; i < count; ++i)
    ShadeTexel<stageKind, blendKind>(state, setup, Load32(source + 4 * i) | fill, xl + i, py, destination + 4 * i);
}

// A run of `count` texels of the plan's texture from `source`, drawn from pixel xl of row py on.
template <StageKind stageKind, BlendKind blendKind>
void DrawRun(const PipelineState& state, const TriangleSetup& setup, const uint8_t* source, int count, int py, int xl) {
  const FastSpanPlan& plan = setup.plan;
  if (plan.bytesPerTexel == 4) {
    DrawTexelRun<stageKind, blendKind>(state, setup, source, plan.textureFill, count, py, xl);
    return;
  }
#if defined(__SSE2__)
  // One-bit alpha through a test that tells its two values apart (glyphs) needs no scratch row.
  if (plan.oneBitAlphaTest && !(stageKind == StageKind::TextureTimesDiffuse && plan.modulate) &&
      blendKind == BlendKind::Opaque) {
    OneBitAlphaTestedRun(source, plan.texels + static_cast<size_t>(plan.height) * plan.pitch,
                         state.target->Row(py) + static_cast<size_t>(xl) * 4, count, plan.targetFill);
    return;
  }
#endif
  uint32_t widened[kRunChunk];
  for (int done = 0; done < count; done += kRunChunk) {
    const int n = std::min(kRunChunk, count - done);
    WidenRun(state.stages[0].sampler.levels[0]->format, plan.widen, plan.bytesPerTexel,
             source + static_cast<size_t>(done) * plan.bytesPerTexel, n, widened);
    DrawTexelRun<stageKind, blendKind>(state, setup, reinterpret_cast<const uint8_t*>(widened), 0, n, py, xl + done);
  }
}

template <StageKind stageKind, BlendKind blendKind>
void TexturedSpan(const PipelineState& state, const TriangleSetup& setup, int py, int xl, int xr) {
  const FastSpanPlan& plan = setup.plan;
  const int width = plan.width, height = plan.height;
  auto runStart = [&](int64_t texelX, int64_t texelY) {
    return plan.texels + static_cast<size_t>(texelY) * plan.pitch + static_cast<size_t>(texelX) * plan.bytesPerTexel;
  };

  if (setup.texelColumns) {
    uint32_t texels[kRunChunk];
    for (int x = xl; x <= xr; x += kRunChunk) {
      const int n = std::min(kRunChunk, xr - x + 1);
      GatherTexels(state, setup, py, x, n, texels);
      DrawTexelRun<stageKind, blendKind>(state, setup, reinterpret_cast<const uint8_t*>(texels), 0, n, py, x);
    }
    return;
  }
  if (setup.unitTexels) {
    const int64_t firstTexel = static_cast<int64_t>(xl) + setup.unitTexelX;
    const int64_t lastTexel = static_cast<int64_t>(xr) + setup.unitTexelX;
    const int64_t texelRow = static_cast<int64_t>(py) + setup.unitTexelY;
    if (firstTexel >= 0 && lastTexel < width && texelRow >= 0 && texelRow < height) {
      DrawRun<stageKind, blendKind>(state, setup, runStart(firstTexel, texelRow), xr - xl + 1, py, xl);
      return;
    }
  }

  const int set = state.stages[0].texCoordSet;
  SpanCoordinate cu, cv;
  const bool stepped = SetUpSpanCoordinates(setup, set, py, xl, xr, &cu, &cv);
  // The few pixels of a small triangle's row.
  if (stepped && xr - xl < kShortSpan) {
    uint32_t texels[kShortSpan];
    GatherShortSpan(setup, set, py, xl, xr - xl + 1, cu, cv, texels);
    DrawTexelRun<stageKind, blendKind>(state, setup, reinterpret_cast<const uint8_t*>(texels), 0, xr - xl + 1, py, xl);
    return;
  }
  if (stepped) {
    // A texel run: when both ends are settled, the line between them stays inside the cells
    // the ends lie in, so if u advances exactly one texel per pixel from end to end (inside the
    // texture) and v stays in one row, every pixel reads the next texel of that row.
    const int count = xr - xl;
    SpanCoordinate uEnd = cu, vEnd = cv;
    uEnd.value += cu.step * count;
    vEnd.value += cv.step * count;
    const int64_t firstTexel = cu.value >> 32;
    if (cu.Settled() && uEnd.Settled() && cv.Settled() && vEnd.Settled() && (uEnd.value >> 32) - firstTexel == count &&
        (vEnd.value >> 32) == (cv.value >> 32) && firstTexel >= 0 && firstTexel + count < width) {
      DrawRun<stageKind, blendKind>(state, setup, runStart(firstTexel, cv.Texel(height)), count + 1, py, xl);
      return;
    }
  }
  // Scaled, mirrored or turned: the texels gathered a chunk at a time from the span's coordinates
  // (their bounds hold for the whole span), then drawn as a run.
  uint32_t texels[kRunChunk];
  for (int x = xl; x <= xr; x += kRunChunk) {
    const int n = std::min(kRunChunk, xr - x + 1);
    SpanCoordinate chunkU = cu, chunkV = cv;
    chunkU.value += cu.step * (x - xl);
    chunkV.value += cv.step * (x - xl);
    GatherSteppedTexels(state, setup, py, x, n, stepped, chunkU, chunkV, texels);
    DrawTexelRun<stageKind, blendKind>(state, setup, reinterpret_cast<const uint8_t*>(texels), 0, n, py, x);
  }
}

// One row xl..xr of a triangle drawn by TexturedTriangle, its coordinates at pixel `stepLeft`
// (rowU, rowV) carried on from the row before.
template <StageKind stageKind, BlendKind blendKind>
__attribute__((always_inline)) inline void TexturedTriangleRow(const PipelineState& state, const TriangleSetup& setup,
                                                               int set, int py, int xl, int xr, int64_t rowU,
                                                               int64_t rowV) {
  if (xr - xl >= kShortSpan) {
    TexturedSpan<stageKind, blendKind>(state, setup, py, xl, xr);
    return;
  }
  const SteppedCoordinate& u = setup.stepU;
  const SteppedCoordinate& v = setup.stepV;
  SpanCoordinate cu, cv;
  cu.value = rowU + u.stepX * (xl - setup.stepLeft);
  cu.step = u.stepX;
  cu.guard = u.guard;
  cv.value = rowV + v.stepX * (xl - setup.stepLeft);
  cv.step = v.stepX;
  cv.guard = v.guard;
  uint32_t texels[kShortSpan];
  GatherShortSpan(setup, set, py, xl, xr - xl + 1, cu, cv, texels);
  DrawTexelRun<stageKind, blendKind>(state, setup, reinterpret_cast<const uint8_t*>(texels), 0, xr - xl + 1, py, xl);
}

// The same, called: the row's code is inlined in one loop only, the one a mesh's cells take.
template <StageKind stageKind, BlendKind blendKind>
__attribute__((noinline)) void OutlinedTexturedTriangleRow(const PipelineState& state, const TriangleSetup& setup,
                                                           int set, int py, int xl, int xr, int64_t rowU,
                                                           int64_t rowV) {
  TexturedTriangleRow<stageKind, blendKind>(state, setup, set, py, xl, xr, rowU, rowV);
}

// Every row of a triangle whose texel coordinates step over its whole box (setup.steppedTexels):
// TexturedSpan's work, with each short row's coordinates carried on from the row before and its
// texels read one by one, without a call a row.
template <StageKind stageKind, BlendKind blendKind>
void TexturedTriangle(const PipelineState& state, const TriangleSetup& setup, TriangleRows& rows) {
  const int set = state.stages[0].texCoordSet;
  // Copies, which the pixel stores cannot alias: they need not be read back every row.
  const SteppedCoordinate u = setup.stepU;
  const SteppedCoordinate v = setup.stepV;
  int64_t rowU = u.value + u.stepY * (rows.top - setup.stepTop), rowV = v.value + v.stepY * (rows.top - setup.stepTop);
  const bool counting = state.pathCounter != nullptr;
  int64_t drawn = 0;  // Pixels, counted once for the triangle where paths are counted.
  if (rows.walkCount[0] == 1 && rows.walkCount[1] == 1) {
    // One sloped edge a side (a mesh cell's halves): TriangleRows::NextSpan's walk, its quotients and
    // remainders in scalars of their own. The steps and bounds are read from the rows as they are:
    // copied, they only went to the stack beside them, a mesh's triangles paying for the copying.
    const TriangleRows::EdgeWalk& leftWalk = rows.walks[0][0];
    const TriangleRows::EdgeWalk& rightWalk = rows.walks[1][0];
    int64_t leftQuotient = leftWalk.quotient, leftRemainder = leftWalk.remainder;
    int64_t rightQuotient = rightWalk.quotient, rightRemainder = rightWalk.remainder;
    for (int py = rows.top, bottom = rows.bottom; py <= bottom; ++py, rowU += u.stepY, rowV += v.stepY) {
      const int64_t xl = std::max<int64_t>(rows.left, -leftQuotient), xr = std::min<int64_t>(rows.right, rightQuotient);
      leftQuotient += leftWalk.rowQuotient;
      leftRemainder += leftWalk.rowRemainder;
      if (leftRemainder >= leftWalk.divisor) {
        leftRemainder -= leftWalk.divisor;
        ++leftQuotient;
      }
      rightQuotient += rightWalk.rowQuotient;
      rightRemainder += rightWalk.rowRemainder;
      if (rightRemainder >= rightWalk.divisor) {
        rightRemainder -= rightWalk.divisor;
        ++rightQuotient;
      }
      if (xl > xr) continue;
      TexturedTriangleRow<stageKind, blendKind>(state, setup, set, py, static_cast<int>(xl), static_cast<int>(xr), rowU,
                                                rowV);
      if (counting) drawn += xr - xl + 1;
    }
  } else {
    for (int py = rows.top; py <= rows.bottom; ++py, rowU += u.stepY, rowV += v.stepY) {
      int xl, xr;
      if (!rows.NextSpan(&xl, &xr)) continue;
      OutlinedTexturedTriangleRow<stageKind, blendKind>(state, setup, set, py, xl, xr, rowU, rowV);
      drawn += xr - xl + 1;
    }
  }
  if (state.pathCounter) state.pathCounter->Count(true, drawn);
}

// Rows top..bottom of a rectangle whose every pixel reads the texel at the setup's unit offset,
// all inside the texture: one run per row.
template <StageKind stageKind, BlendKind blendKind>
void TexelRectangle(const PipelineState& state, const TriangleSetup& setup, int left, int top, int right, int bottom) {
  const FastSpanPlan& plan = setup.plan;
  const uint8_t* source = plan.texels + static_cast<size_t>(top + setup.unitTexelY) * plan.pitch +
                          static_cast<size_t>(left + setup.unitTexelX) * plan.bytesPerTexel;
  // 32-bit texels copied or blended as they are (most sprites): each row straight to its run,
  // without working out the run's kind again.
  if (plan.bytesPerTexel == 4 && !state.alphaTest && !(stageKind == StageKind::TextureTimesDiffuse && plan.modulate)) {
    uint8_t* destination = state.target->Row(top) + static_cast<size_t>(left) * 4;
    const size_t targetPitch = state.target->pitch;
    const int count = right - left + 1, rows = bottom - top + 1;
    if (blendKind == BlendKind::Opaque)
      CopyRectangle(source, plan.pitch, destination, targetPitch, count, rows, plan.textureFill | plan.targetFill);
    else
      BlendRectangle(source, plan.pitch, destination, targetPitch, count, rows, plan.textureFill, plan.targetFill);
    return;
  }
  for (int py = top; py <= bottom; ++py, source += plan.pitch)
    DrawRun<stageKind, blendKind>(state, setup, source, right - left + 1, py, left);
}

typedef void (*FastRectangleFunction)(const PipelineState& state, const TriangleSetup& setup, int left, int top,
                                      int right, int bottom);

struct FastSpanEntry {
  StageKind stage;
  BlendKind blend;
  FastSpanFunction span;
  FastRectangleFunction rectangle;
};

template <StageKind stageKind, BlendKind blendKind>
constexpr FastSpanEntry Entry() {
  return {stageKind, blendKind, TexturedSpan<stageKind, blendKind>, TexelRectangle<stageKind, blendKind>};
}

const FastSpanEntry kFastSpans[] = {
    Entry<StageKind::TextureOnly, BlendKind::Opaque>(),
    Entry<StageKind::TextureOnly, BlendKind::SourceAlpha>(),
    Entry<StageKind::TextureTimesDiffuse, BlendKind::Opaque>(),
    Entry<StageKind::TextureTimesDiffuse, BlendKind::SourceAlpha>(),
};

// The fused spans' whole-triangle forms, for triangles drawn row after row.
struct FastTriangleEntry {
  FastSpanFunction span;
  FastTriangleFunction triangle;
};

template <StageKind stageKind, BlendKind blendKind>
constexpr FastTriangleEntry TriangleEntry() {
  return {TexturedSpan<stageKind, blendKind>, TexturedTriangle<stageKind, blendKind>};
}

const FastTriangleEntry kFastTriangles[] = {
    TriangleEntry<StageKind::TextureOnly, BlendKind::Opaque>(),
    TriangleEntry<StageKind::TextureOnly, BlendKind::SourceAlpha>(),
    TriangleEntry<StageKind::TextureTimesDiffuse, BlendKind::Opaque>(),
    TriangleEntry<StageKind::TextureTimesDiffuse, BlendKind::SourceAlpha>(),
};

// ---- Staged spans ----
//
// Every other state these spans serve: a chunk of pixels at a time, the texels are gathered (or
// the one colour of an untextured triangle taken), the stages applied to the whole chunk, and the
// chunk tested and blended onto the target. The diffuse colour must be one colour for the whole
// triangle, so each stage is the same function of the texel at every pixel.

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

// Add, reverse subtract and multiply, four pixels at a time. With D the destination times 255
// and P the source times its factor, Div255(D + P) is d + Div255(P) and Div255(D - P), where not
// negative, is d - Div255(P) (255 * d shifts the rounding by whole steps), so each is one
// rounded product and a saturating add or subtract. Pixels failing the alpha test keep their
// destination.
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
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  const __m128i fills = _mm_set1_epi32(static_cast<int>(destinationFill));
  const __m128i references = _mm_set1_epi32(reference);
  auto divide = [&](__m128i sum) {
    sum = _mm_add_epi16(sum, half);
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_srli_epi16(sum, 8)), 8);
  };
  auto productTwo = [&](__m128i from, __m128i onto) {
    if (blendKind == BlendKind::Multiply) return divide(_mm_mullo_epi16(onto, from));
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(from, 0xFF), 0xFF);
    return divide(_mm_mullo_epi16(from, alpha));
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

const FastSpanEntry kStagedSpans[] = {
    StagedEntry<BlendKind::Opaque>(),          StagedEntry<BlendKind::SourceAlpha>(), StagedEntry<BlendKind::Add>(),
    StagedEntry<BlendKind::ReverseSubtract>(), StagedEntry<BlendKind::Multiply>(),    StagedEntry<BlendKind::Other>(),
};

// Whether the staged spans serve the stages, and what they make of them (in `fast`).
bool ClassifyStagedStages(const PipelineState& state, PipelineState::FastSpanState* fast) {
  bool untextured = true;
  for (int stage = 0; stage < state.stageCount; ++stage)
    if (state.stages[stage].sampler.levelCount > 0 && ReadsTexture(state.stages[stage])) untextured = false;
  if (untextured) {
    fast->untextured = true;  // The stages give one colour, worked out per triangle by the plain path's code.
    return true;
  }
  if (state.stageCount < 1 || state.stageCount > 2) return false;
  const StageSetup& first = state.stages[0];
  bool complemented = false, alphaComplemented = false;
  const StagePart color = ClassifyPart(first.colorOp, first.colorArg1, first.colorArg2, D3DTA_TEXTURE, &complemented);
  StagePart alpha = ClassifyPart(first.alphaOp, first.alphaArg1, first.alphaArg2, D3DTA_TEXTURE, &alphaComplemented);
  bool diffuseComplemented = false;
  const bool alphaFromDiffuse = ClassifyPart(first.alphaOp, first.alphaArg1, first.alphaArg2, D3DTA_DIFFUSE,
                                             &diffuseComplemented) == StagePart::Alone &&
                                !diffuseComplemented;
  if (color == StagePart::Neither || (alpha == StagePart::Neither && !alphaFromDiffuse) || alphaComplemented)
    return false;
  if (state.stageCount == 2) {
    // The second stage of the product blend: the colour toward the texture factor by the current
    // alpha, which passes unchanged.
    const StageSetup& second = state.stages[1];
    const bool alphaPasses = second.alphaOp == D3DTOP_DISABLE ||
                             (second.alphaOp == D3DTOP_SELECTARG1 && second.alphaArg1 == D3DTA_CURRENT) ||
                             (second.alphaOp == D3DTOP_SELECTARG2 && second.alphaArg2 == D3DTA_CURRENT);
    if (second.colorOp != D3DTOP_BLENDCURRENTALPHA || second.colorArg1 != D3DTA_CURRENT ||
        second.colorArg2 != D3DTA_TFACTOR || !alphaPasses || (second.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP)
      return false;
    fast->blendToFactor = true;
  }
  fast->complementColor = complemented;
  fast->modulateColor = color == StagePart::TimesDiffuse;
  fast->modulateAlpha = alpha == StagePart::TimesDiffuse;
  fast->alphaFromDiffuse = alphaFromDiffuse;
  return true;
}

}  // namespace

void PrepareFastSpans(PipelineState* state) {
  PipelineState::FastSpanState& fast = state->fastSpans;
  fast = {};
  fast.prepared = true;
  if (!state->target || !Is32BitRgb(state->target->format) || state->depth || state->specularEnable ||
      state->fogEnable || state->colorWriteMask != 0xF)
    return;
  const BlendKind blend = ClassifyBlend(*state);
  fast.blendKind = static_cast<int>(blend);
  fast.staged = ClassifyStagedStages(*state, &fast);
  if (fast.staged && fast.untextured) {
    fast.served = true;
    return;
  }
  const StageSetup& stage = state->stages[0];
  const SamplerSetup& sampler = stage.sampler;
  if (state->stageCount < 1 || sampler.levelCount == 0 || sampler.addressU != D3DTADDRESS_CLAMP ||
      sampler.addressV != D3DTADDRESS_CLAMP || (stage.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP) {
    fast = {};
    fast.prepared = true;
    return;
  }
  const D3DFORMAT format = sampler.levels[0]->format;
  if (!Is32BitRgb(format)) {
    fast.widen = WideningTables(format);
    if (!fast.widen) {
      fast = {};
      fast.prepared = true;
      return;
    }
    fast.bytesPerTexel = FindPixelFormat(format)->bytesPerPixel;
  }
  StageParts parts = ClassifyStage(stage);
  // Onto a target without alpha, unblended and untested, the stage's alpha reaches no pixel: the
  // diffuse alpha in its place draws as the texture's would.
  if (!parts.served && state->stageCount == 1 && fast.staged && blend == BlendKind::Opaque && !state->alphaTest &&
      state->target->format == D3DFMT_X8R8G8B8 && fast.alphaFromDiffuse && !fast.complementColor) {
    parts.served = true;
    parts.modulateColor = fast.modulateColor;
    parts.modulateAlpha = false;
  }
  const bool fused = state->stageCount == 1 && parts.served &&
                     (blend == BlendKind::Opaque || blend == BlendKind::SourceAlpha);
  if (fused) {
    fast.staged = fast.complementColor = fast.alphaFromDiffuse = fast.blendToFactor = false;
    fast.modulateColor = parts.modulateColor;
    fast.modulateAlpha = parts.modulateAlpha;
    fast.sourceAlpha = blend == BlendKind::SourceAlpha;
    const int reference = static_cast<int>(state->alphaReference & 0xFF);
    fast.oneBitAlphaTest = format == D3DFMT_A1R5G5B5 && state->alphaTest &&
                           AlphaPasses(state->alphaFunc, 255, reference) &&
                           !AlphaPasses(state->alphaFunc, 0, reference);
  }
  fast.served = fused || fast.staged;
}

namespace {

FastSpanFunction StagedSpanFor(const PipelineState& state) {
  for (const FastSpanEntry& entry : kStagedSpans)
    if (static_cast<int>(entry.blend) == state.fastSpans.blendKind) return entry.span;
  return nullptr;
}

// An untextured triangle of one diffuse colour: the stages' colour, worked out once with the
// plain path's own code at its first pixel, holds at every pixel.
FastSpanFunction FindUntexturedSpan(const PipelineState& state, TriangleSetup& setup, int left, int top) {
  FastSpanPlan& plan = setup.plan;
  const bool all[4] = {true, true, true, true};
  if (!ConstantFactors(setup, all, plan.diffuse)) return nullptr;
  plan.constantDiffuse = true;
  PixelInput input{};
  InterpolatePixel(setup, left, top, &input);
  int color[4];
  RunTextureStages(state, input, color);
  plan.constantSource = static_cast<uint32_t>(color[0]) | static_cast<uint32_t>(color[1]) << 8 |
                        static_cast<uint32_t>(color[2]) << 16 | static_cast<uint32_t>(color[3]) << 24;
  return StagedSpanFor(state);
}

FastRectangleFunction RectangleFor(FastSpanFunction span) {
  for (const FastSpanEntry& entry : kFastSpans)
    if (entry.span == span) return entry.rectangle;
  for (const FastSpanEntry& entry : kStagedSpans)
    if (entry.span == span) return entry.rectangle;
  return nullptr;
}

// Whether a sampler reads its first level by points at every scale, as ChooseLevels gives it
// without reading a plane and as FindPlannedSpan asks: what a draw's set-up may take for granted
// before any triangle's planes.
bool SamplesFirstLevelByPoints(const SamplerSetup& sampler) {
  auto pointLike = [](DWORD filter) { return filter != D3DTEXF_LINEAR && filter != D3DTEXF_ANISOTROPIC; };
  return (sampler.magFilter == D3DTEXF_POINT || sampler.magFilter == D3DTEXF_NONE) && pointLike(sampler.minFilter) &&
         (sampler.mipFilter == D3DTEXF_NONE || sampler.levelCount == 1);
}

// The fused span entry for a stage and a blend.
const FastSpanEntry* FusedEntry(StageKind stageKind, BlendKind blendKind) {
  for (const FastSpanEntry& entry : kFastSpans)
    if (entry.stage == stageKind && entry.blend == blendKind) return &entry;
  return nullptr;
}

// What the state alone puts in a plan (a served state's): the target's and the texture's.
void PlanFromState(const PipelineState& state, FastSpanPlan* plan) {
  const PipelineState::FastSpanState& fast = state.fastSpans;
  plan->targetFill = state.target->format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0;
  if (fast.untextured) return;
  const SurfaceStorage& texture = *state.stages[0].sampler.levels[0];
  plan->bytesPerTexel = fast.bytesPerTexel;
  plan->widen = fast.widen;
  plan->oneBitAlphaTest = fast.oneBitAlphaTest;
  plan->texels = texture.bytes.data();
  plan->pitch = texture.pitch;
  plan->width = static_cast<int>(texture.width);
  plan->height = static_cast<int>(texture.height);
  plan->textureFill = texture.format == D3DFMT_X8R8G8B8 ? 0xFF000000u : 0;
  plan->modulateColor = fast.modulateColor;
  plan->modulateAlpha = fast.modulateAlpha;
}

}  // namespace

void FindUnitTexels(int set, TriangleSetup& setup, int left, int top, int right, int bottom) {
  const FastSpanPlan& plan = setup.plan;
  // A proof of one texel per pixel needs u to drift less than a quarter texel from it across the
  // box; a scaled or turned map (a mesh's cells) is told apart here before the proof's set-up.
  const bool unitAlongX = !(std::fabs(setup.u[set].dx * plan.width - 1.0) * (right - left) >= 0.25);
  setup.unitTexels = unitAlongX && ProveUnitTexelPair(setup.u[set], setup.v[set],
                                                      ReachOf(setup.x0, setup.y0, left, top, right, bottom), plan.width,
                                                      plan.height, &setup.unitTexelX, &setup.unitTexelY);
}

void SetConstantDiffuse(FastSpanPlan* plan, uint32_t diffuse) {
  const bool modulated[4] = {plan->modulateColor, plan->modulateColor, plan->modulateColor, plan->modulateAlpha};
  plan->constantDiffuse = true;
  plan->modulate = false;
  for (int channel = 0; channel < 4; ++channel) {
    plan->diffuse[channel] = modulated[channel] ? static_cast<int>((diffuse >> (8 * channel)) & 0xFF) : 255;
    // A factor of 255 leaves every texel as it is (t * 255 / 255 == t).
    plan->modulate = plan->modulate || plan->diffuse[channel] != 255;
  }
}

namespace {

// FindFastSpan on a plan PlanFromState has filled: what the triangle's own planes decide.
FastSpanFunction FindPlannedSpan(const PipelineState& state, TriangleSetup& setup, int left, int top, int right,
                                 int bottom) {
  setup.unitTexels = false;
  const PipelineState::FastSpanState& fast = state.fastSpans;
  if (setup.perspective) return nullptr;
  FastSpanPlan& plan = setup.plan;
  if (fast.untextured) return FindUntexturedSpan(state, setup, left, top);
  if (setup.level[0] != 0 || (setup.filter[0] != D3DTEXF_POINT && setup.filter[0] != D3DTEXF_NONE)) return nullptr;
  const StageSetup& stage = state.stages[0];
  FastSpanFunction span = nullptr;
  if (fast.staged) {
    const bool all[4] = {true, true, true, true};
    if (!ConstantFactors(setup, all, plan.diffuse)) return nullptr;
    plan.constantDiffuse = true;
    span = StagedSpanFor(state);
  } else {
    const BlendKind blendKind = fast.sourceAlpha ? BlendKind::SourceAlpha : BlendKind::Opaque;
    const bool modulated[4] = {plan.modulateColor, plan.modulateColor, plan.modulateColor, plan.modulateAlpha};
    plan.constantDiffuse = ConstantFactors(setup, modulated, plan.diffuse);
    plan.modulate = plan.modulateColor || plan.modulateAlpha;
    // A factor of 255 leaves every texel as it is (t * 255 / 255 == t).
    if (plan.constantDiffuse)
      plan.modulate = plan.diffuse[0] != 255 || plan.diffuse[1] != 255 || plan.diffuse[2] != 255 ||
                      plan.diffuse[3] != 255;
    const FastSpanEntry* entry = FusedEntry(plan.modulate ? StageKind::TextureTimesDiffuse : StageKind::TextureOnly,
                                            blendKind);
    if (entry) span = entry->span;
  }
  FindUnitTexels(stage.texCoordSet, setup, left, top, right, bottom);
  return span;
}

// A stretched or mirrored rectangle of one colour: when each half's u is proven to floor alike down
// every pixel column and its v alike along every pixel row, and the halves agree, every pixel reads
// the texel of its column and row whichever half it lies in, and each row is one span. The rows'
// coordinates are then worked out once for the rectangle instead of twice for every row.
bool DrawStretchedRectangle(const PipelineState& state, TriangleSetup halves[2], FastSpanFunction span, int left,
                            int top, int right, int bottom) {
  constexpr int kMostLines = 256;  // Small draws; larger ones pay little for their rows' set-up.
  if (right - left >= kMostLines || bottom - top >= kMostLines) return false;
  const int set = state.stages[0].texCoordSet;
  int columns[kMostLines], rows[kMostLines];
  if (!ProveLineTexels(halves, set, left, top, right, bottom, true, columns) ||
      !ProveLineTexels(halves, set, left, top, right, bottom, false, rows))
    return false;
  TriangleSetup& first = halves[0];
  first.texelColumns = columns;
  first.texelRows = rows;
  first.texelLeft = left;
  first.texelTop = top;
  for (int py = top; py <= bottom; ++py) span(state, first, py, left, right);
  first.texelColumns = first.texelRows = nullptr;
  return true;
}

}  // namespace

FastSpanFunction FindFastSpan(const PipelineState& state, TriangleSetup* triangle, int left, int top, int right,
                              int bottom) {
  triangle->unitTexels = false;
  if (!state.fastSpans.prepared || !state.fastSpans.served) return nullptr;
  PlanFromState(state, &triangle->plan);
  return FindPlannedSpan(state, *triangle, left, top, right, bottom);
}

FastSpanFunction FindTriangleSpan(const PipelineState& state, TriangleSetup* triangle, int left, int top, int right,
                                  int bottom, FastTriangleFunction* wholeTriangle) {
  triangle->steppedTexels = false;
  *wholeTriangle = nullptr;
  const FastSpanFunction span = FindFastSpan(state, triangle, left, top, right, bottom);
  // Spans that read texels by their coordinates (not a proven 1:1 map) start them from the stepping.
  if (!span || state.fastSpans.untextured || triangle->unitTexels) return span;
  const int set = state.stages[0].texCoordSet;
  const FastSpanPlan& plan = triangle->plan;
  triangle->stepLeft = left;
  triangle->stepTop = top;
  triangle->steppedTexels = SetUpSteppedCoordinates(triangle->u[set], triangle->v[set], *triangle, left, top, right,
                                                    bottom, plan.width, plan.height, &triangle->stepU,
                                                    &triangle->stepV);
  if (triangle->steppedTexels)
    for (const FastTriangleEntry& entry : kFastTriangles)
      if (entry.span == span) *wholeTriangle = entry.triangle;
  return span;
}

bool PrepareDrawCallSpans(const PipelineState& state, TriangleSetup* setup, DrawCallSpans* spans) {
  const PipelineState::FastSpanState& fast = state.fastSpans;
  if (!fast.prepared || !fast.served || fast.staged || fast.untextured) return false;
  if (!SamplesFirstLevelByPoints(state.stages[0].sampler)) return false;
  PlanFromState(state, &setup->plan);
  const BlendKind blendKind = fast.sourceAlpha ? BlendKind::SourceAlpha : BlendKind::Opaque;
  const StageKind stageKinds[2] = {StageKind::TextureOnly, StageKind::TextureTimesDiffuse};
  for (int kind = 0; kind < 2; ++kind) {
    if (const FastSpanEntry* entry = FusedEntry(stageKinds[kind], blendKind)) spans->spans[kind] = entry->span;
    for (const FastTriangleEntry& entry : kFastTriangles)
      if (entry.span == spans->spans[kind]) spans->triangles[kind] = entry.triangle;
    if (!spans->spans[kind] || !spans->triangles[kind]) return false;
  }
  spans->diffuse = 0xFFFFFFFFu;
  SetConstantDiffuse(&setup->plan, spans->diffuse);
  return true;
}

bool FastRectanglePossible(const PipelineState& state) { return state.fastSpans.prepared && state.fastSpans.served; }

bool DrawFastRectangle(const PipelineState& state, TriangleSetup halves[2], int left, int top, int right, int bottom) {
  FastSpanFunction spans[2];
  spans[0] = FindFastSpan(state, &halves[0], left, top, right, bottom);
  if (!spans[0] || !halves[0].plan.constantDiffuse) return false;
  // The second half shares the first's state, so only its own planes are looked at again (every
  // field they decide is worked out afresh wherever a span is found).
  halves[1].plan = halves[0].plan;
  spans[1] = FindPlannedSpan(state, halves[1], left, top, right, bottom);
  if (!spans[1] || !halves[1].plan.constantDiffuse) return false;
  const TriangleSetup& first = halves[0];
  const TriangleSetup& second = halves[1];
  if (spans[0] != spans[1]) return false;
  // Untextured halves of one colour give every pixel that colour.
  if (state.fastSpans.untextured) {
    if (first.plan.constantSource != second.plan.constantSource) return false;
    RectangleFor(spans[0])(state, first, left, top, right, bottom);
    return true;
  }
  if (first.plan.diffuse[0] != second.plan.diffuse[0] || first.plan.diffuse[1] != second.plan.diffuse[1] ||
      first.plan.diffuse[2] != second.plan.diffuse[2] || first.plan.diffuse[3] != second.plan.diffuse[3])
    return false;
  if (!first.unitTexels || !second.unitTexels)
    return DrawStretchedRectangle(state, halves, spans[0], left, top, right, bottom);
  // Textured halves must map the whole rectangle one texel per pixel, by the same offset, inside
  // the texture (no clamping), with one colour: then every pixel reads the texel and colour its own
  // half would give it, and each row is one run.
  if (first.unitTexelX != second.unitTexelX || first.unitTexelY != second.unitTexelY) return false;
  if (static_cast<int64_t>(left) + first.unitTexelX < 0 ||
      static_cast<int64_t>(right) + first.unitTexelX >= first.plan.width ||
      static_cast<int64_t>(top) + first.unitTexelY < 0 ||
      static_cast<int64_t>(bottom) + first.unitTexelY >= first.plan.height)
    return false;
  RectangleFor(spans[0])(state, first, left, top, right, bottom);
  return true;
}

bool DrawUnitRectangle(const PipelineState& state, const RectangleHalf halves[2], int left, int top, int right,
                       int bottom) {
  const PipelineState::FastSpanState& fast = state.fastSpans;
  if (!fast.prepared || !fast.served || fast.untextured) return false;
  if (!SamplesFirstLevelByPoints(state.stages[0].sampler)) return false;
  // Filled in place: a plan built aside and copied in stalled on its narrow stores.
  TriangleSetup setup;
  FastSpanPlan& plan = setup.plan;
  PlanFromState(state, &plan);
  // The factors ConstantFactors finds in each half: the staged spans take every channel times the
  // diffuse colour, the fused ones those the stage modulates; the halves must agree.
  const bool modulated[4] = {fast.staged || plan.modulateColor, fast.staged || plan.modulateColor,
                             fast.staged || plan.modulateColor, fast.staged || plan.modulateAlpha};
  for (int channel = 0; channel < 4; ++channel) {
    plan.diffuse[channel] = modulated[channel] ? halves[0].diffuse[channel] : 255;
    if (modulated[channel] && halves[1].diffuse[channel] != plan.diffuse[channel]) return false;
  }
  plan.constantDiffuse = true;
  int offsets[2][2];
  for (int half = 0; half < 2; ++half) {
    const RectangleHalf& planes = halves[half];
    const BoxReach box = ReachOf(planes.x0, planes.y0, left, top, right, bottom);
    if (!ProveUnitTexelPair(planes.u, planes.v, box, plan.width, plan.height, &offsets[half][0], &offsets[half][1]))
      return false;
  }
  // One offset for both halves, inside the texture (no clamping).
  const int offsetX = offsets[0][0], offsetY = offsets[0][1];
  if (offsets[1][0] != offsetX || offsets[1][1] != offsetY || static_cast<int64_t>(left) + offsetX < 0 ||
      static_cast<int64_t>(right) + offsetX >= plan.width || static_cast<int64_t>(top) + offsetY < 0 ||
      static_cast<int64_t>(bottom) + offsetY >= plan.height)
    return false;
  FastRectangleFunction rectangle = nullptr;
  if (fast.staged) {
    for (const FastSpanEntry& entry : kStagedSpans)
      if (static_cast<int>(entry.blend) == fast.blendKind) rectangle = entry.rectangle;
  } else {
    // As FindPlannedSpan chooses: a factor of 255 leaves every texel as it is.
    plan.modulate = (plan.modulateColor || plan.modulateAlpha) && (plan.diffuse[0] != 255 || plan.diffuse[1] != 255 ||
                                                                   plan.diffuse[2] != 255 || plan.diffuse[3] != 255);
    const FastSpanEntry* entry = FusedEntry(plan.modulate ? StageKind::TextureTimesDiffuse : StageKind::TextureOnly,
                                            fast.sourceAlpha ? BlendKind::SourceAlpha : BlendKind::Opaque);
    if (entry) rectangle = entry->rectangle;
  }
  if (!rectangle) return false;
  // The rectangle functions read the plan and the offset alone.
  setup.unitTexels = true;
  setup.unitTexelX = offsetX;
  setup.unitTexelY = offsetY;
  rectangle(state, setup, left, top, right, bottom);
  return true;
}

}  // namespace platform::d3d9
