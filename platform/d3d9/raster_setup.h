// What triangle setup hands the span loops: edge functions on the 1/256 grid and the planes of
// the interpolated values. Shared by the plain span loop and the fast span paths, which must
// evaluate every value with the same arithmetic.
#pragma once

#include <algorithm>
#include <cmath>

#include "d3d9/channel_math.h"
#include "d3d9/rasterizer.h"

namespace platform::d3d9 {

// Left unset by default: TriangleSetup says which of its planes start at zero.
struct AttributePlane {
  double base, dx, dy;
  double At(int px, int py, double x0, double y0) const { return base + dx * (px - x0) + dy * (py - y0); }
};

// Two planes side by side, lane 0 one's and lane 1 the other's: the first stage's u and v as a
// triangle's lean set-up makes them and the stepped coordinates are set up from them, straight from
// the registers of their divisions (read back from the planes, loads that span two of their stores
// waited for the stores to land).
typedef double DoublePair __attribute__((vector_size(16)));
struct PlanePair {
  DoublePair base, dx, dy;
};

// What the fast span paths work out once per triangle: where the first stage's texels are and how
// to widen them to 8-bit A, R, G, B, and the per-channel factor the texels are multiplied by (255,
// which leaves a texel as it is, where a channel takes the texture alone).
struct FastSpanPlan {
  const uint8_t* texels = nullptr;
  size_t pitch = 0;
  int width = 0, height = 0;
  int bytesPerTexel = 4;
  const uint32_t* widen = nullptr;  // Texels narrower than 32 bits: their two byte tables.
  uint32_t textureFill = 0, targetFill = 0;
  bool modulateColor = false, modulateAlpha = false;
  bool modulate = false;         // Some factor is not 255 somewhere.
  bool constantDiffuse = false;  // `diffuse` holds for every pixel.
  int diffuse[4] = {255, 255, 255, 255};
  bool oneBitAlphaTest = false;  // As PipelineState::FastSpanState's.
  uint32_t constantSource = 0;   // A staged untextured span's colour, from the stages.
};

// One texel coordinate (the plane's value times the texture's size) in 32.32 fixed point at a
// box's top-left pixel, its steps one pixel along x and along y, and how far (in 2^-32 texels) it
// may lie from the plain formula's value anywhere in the box.
struct SteppedCoordinate {
  int64_t value, stepX, stepY;  // Left unset: read only where TriangleSetup says they are set.
  uint32_t guard;
};

struct TriangleSetup {
  double x0 = 0, y0 = 0;     // Vertex 0 in pixels (snapped), the planes' origin.
  bool perspective = false;  // 1/w differs between the vertices.
  AttributePlane q = {};     // 1/w (perspective only).
  AttributePlane z = {};
  bool gouraud = false;
  AttributePlane diffuse[4];  // B, G, R, A; set up when Gouraud (and read only then).
  AttributePlane specular[4];
  int flatDiffuse[4] = {};
  int flatSpecular[4] = {};
  bool setUsed[kMaxTexCoordSets] = {};
  // Set up only for the sets the stages name (flat where a stage reads no texture): clearing all
  // eight pairs cost a small quad more than its planes.
  AttributePlane u[kMaxTexCoordSets], v[kMaxTexCoordSets];
  int level[kStageCount] = {};
  DWORD filter[kStageCount] = {};
  // Set with the fast span when the first stage's texture maps one texel to each pixel all over
  // the triangle: pixel (px, py) reads texel (px + unitTexelX, py + unitTexelY), as the plain
  // path's per-pixel formula would.
  bool unitTexels = false;
  int unitTexelX = 0, unitTexelY = 0;
  // Set only while a stretched or mirrored rectangle is drawn: the texel column of each pixel
  // column from `texelLeft` on and the texel row of each pixel row from `texelTop` on (clamped),
  // proven to be the plain formula's at every pixel of the rectangle.
  const int* texelColumns = nullptr;
  const int* texelRows = nullptr;
  int texelLeft = 0, texelTop = 0;
  // Set with a triangle's fast span when the first stage's texel coordinates step in 32.32 fixed
  // point over the triangle's whole box, from its top-left pixel (`stepLeft`, `stepTop`), each
  // within its guard of the plain formula everywhere in the box: a span's coordinates then start
  // from integer sums instead of plane evaluations.
  bool steppedTexels = false;
  int stepLeft = 0, stepTop = 0;
  SteppedCoordinate stepU, stepV;
  FastSpanPlan plan;
};

inline int RoundChannel(double value) {
  if (!(value > 0)) return 0;
  if (value >= 255) return 255;
  return static_cast<int>(value + 0.5);
}

// ---- Blending, the one definition both paths use ----

inline int BlendFactor(DWORD factor, int channel, const int source[4], const int destination[4]) {
  switch (factor) {
    case D3DBLEND_ZERO:
      return 0;
    case D3DBLEND_ONE:
      return 255;
    case D3DBLEND_SRCCOLOR:
      return source[channel];
    case D3DBLEND_INVSRCCOLOR:
      return 255 - source[channel];
    case D3DBLEND_SRCALPHA:
      return source[3];
    case D3DBLEND_INVSRCALPHA:
      return 255 - source[3];
    case D3DBLEND_DESTALPHA:
      return destination[3];
    case D3DBLEND_INVDESTALPHA:
      return 255 - destination[3];
    case D3DBLEND_DESTCOLOR:
      return destination[channel];
    case D3DBLEND_INVDESTCOLOR:
      return 255 - destination[channel];
    case D3DBLEND_SRCALPHASAT:
      return channel == 3 ? 255 : std::min(source[3], 255 - destination[3]);
    default:
      return 255;
  }
}

inline int BlendChannel(DWORD op, DWORD sourceFactor, DWORD destinationFactor, int channel, const int source[4],
                        const int destination[4]) {
  int s = source[channel] * BlendFactor(sourceFactor, channel, source, destination);
  int d = destination[channel] * BlendFactor(destinationFactor, channel, source, destination);
  switch (op) {
    case D3DBLENDOP_SUBTRACT:
      return Div255(std::max(0, s - d));
    case D3DBLENDOP_REVSUBTRACT:
      return Div255(std::max(0, d - s));
    case D3DBLENDOP_MIN:
      return std::min(source[channel], destination[channel]);
    case D3DBLENDOP_MAX:
      return std::max(source[channel], destination[channel]);
    default:
      return std::min(255, Div255(s + d));
  }
}

// The state's blend of one source colour onto one destination colour (B, G, R, A each).
inline void BlendColors(const PipelineState& state, const int source[4], const int destination[4], int out[4]) {
  for (int channel = 0; channel < 3; ++channel)
    out[channel] = BlendChannel(state.blendOp, state.sourceBlend, state.destinationBlend, channel, source, destination);
  out[3] = state.separateAlphaBlend
               ? BlendChannel(state.blendOpAlpha, state.sourceBlendAlpha, state.destinationBlendAlpha, 3, source,
                              destination)
               : BlendChannel(state.blendOp, state.sourceBlend, state.destinationBlend, 3, source, destination);
}

// Fills `input` for pixel (px, py) from the setup: the one definition both paths use.
inline void InterpolatePixel(const TriangleSetup& setup, int px, int py, PixelInput* input) {
  double inverseQ = 1.0;
  if (setup.perspective) {
    double q = setup.q.At(px, py, setup.x0, setup.y0);
    inverseQ = q > 0 ? 1.0 / q : 0.0;
  }
  input->z = static_cast<float>(setup.z.At(px, py, setup.x0, setup.y0));
  for (int channel = 0; channel < 4; ++channel) {
    if (setup.gouraud) {
      input->diffuse[channel] = RoundChannel(setup.diffuse[channel].At(px, py, setup.x0, setup.y0) * inverseQ);
      input->specular[channel] = RoundChannel(setup.specular[channel].At(px, py, setup.x0, setup.y0) * inverseQ);
    } else {
      input->diffuse[channel] = setup.flatDiffuse[channel];
      input->specular[channel] = setup.flatSpecular[channel];
    }
  }
  for (int set = 0; set < kMaxTexCoordSets; ++set) {
    if (!setup.setUsed[set]) continue;
    input->u[set] = static_cast<float>(setup.u[set].At(px, py, setup.x0, setup.y0) * inverseQ);
    input->v[set] = static_cast<float>(setup.v[set].At(px, py, setup.x0, setup.y0) * inverseQ);
  }
  for (int stage = 0; stage < kStageCount; ++stage) {
    input->level[stage] = setup.level[stage];
    input->filter[stage] = setup.filter[stage];
  }
}

// A fast span path: draws pixels xl..xr of row py exactly as ShadePixel would.
typedef void (*FastSpanFunction)(const PipelineState& state, const TriangleSetup& setup, int py, int xl, int xr);

// The rows top..bottom of a triangle and the span of each, row after row. Each sloped edge bounds
// a row's span at floor((constant - threshold) / |stepX|) pixels, on the left where its stepX is
// positive and on the right where negative; the constant grows by the same amount every row, so
// the quotient and remainder are carried from row to row instead of divided afresh.
struct TriangleRows {
  struct EdgeWalk {
    int64_t quotient, remainder, rowQuotient, rowRemainder, divisor;
  };
  int left = 0, right = 0, top = 0, bottom = 0;
  EdgeWalk walks[2][3];  // The left bounds, then the right ones.
  int walkCount[2] = {0, 0};

  // The span of the next row, false where it holds no pixel; every edge is then stepped a row on.
  bool NextSpan(int* xl, int* xr) {
    int64_t spanLeft = left, spanRight = right;
    if (walkCount[0] == 1 && walkCount[1] == 1) {
      // One sloped edge a side (a triangle with a level edge, as a mesh's cells are cut).
      spanLeft = std::max(spanLeft, -walks[0][0].quotient);
      spanRight = std::min(spanRight, walks[1][0].quotient);
      Step(walks[0][0]);
      Step(walks[1][0]);
    } else {
      for (int i = 0; i < walkCount[0]; ++i) spanLeft = std::max(spanLeft, -walks[0][i].quotient);
      for (int i = 0; i < walkCount[1]; ++i) spanRight = std::min(spanRight, walks[1][i].quotient);
      for (int side = 0; side < 2; ++side)
        for (int i = 0; i < walkCount[side]; ++i) Step(walks[side][i]);
    }
    *xl = static_cast<int>(spanLeft);
    *xr = static_cast<int>(spanRight);
    return spanLeft <= spanRight;
  }

  static void Step(EdgeWalk& walk) {
    walk.quotient += walk.rowQuotient;
    walk.remainder += walk.rowRemainder;
    if (walk.remainder >= walk.divisor) {
      walk.remainder -= walk.divisor;
      ++walk.quotient;
    }
  }
};

// A fast path for a whole triangle: draws every row of `rows` (not yet walked) exactly as the
// triangle's fast span would, row after row.
typedef void (*FastTriangleFunction)(const PipelineState& state, const TriangleSetup& setup, TriangleRows& rows);

// The fast path for this state and triangle, or null for the plain path.
// left, top, right, bottom: the triangle's pixel bounds, inclusive.
FastSpanFunction FindFastSpan(const PipelineState& state, TriangleSetup* setup, int left, int top, int right,
                              int bottom);

// FindFastSpan for a triangle drawn span by span: the first stage's texel coordinates are also
// stepped over its whole box when that can be proved (setup->steppedTexels), and then
// `wholeTriangle` is set to a function drawing all its rows at once where the span has one (else null).
FastSpanFunction FindTriangleSpan(const PipelineState& state, TriangleSetup* setup, int left, int top, int right,
                                  int bottom, FastTriangleFunction* wholeTriangle);

// What FindTriangleSpan decides from the state alone, worked out once for the triangles of one draw
// call where the fused spans serve its state and sample the first level by points at every scale:
// the span and whole-triangle function for texels taken as they are and for texels times the
// diffuse colour, and the colour the plan's factors were last worked out for.
struct DrawCallSpans {
  FastSpanFunction spans[2] = {};
  FastTriangleFunction triangles[2] = {};
  uint32_t diffuse = 0;
};
// Whether the fast spans serve the state so; if so fills `spans` and what the state puts in
// setup->plan, and leaves the rest of `setup` as a triangle of no perspective reads it.
bool PrepareDrawCallSpans(const PipelineState& state, TriangleSetup* setup, DrawCallSpans* spans);
constexpr int kShortSpan = 8;  // Spans up to this long read their texels one by one.

// The coordinates u and v stepped over a whole box from its top-left pixel, for the spans of a
// triangle: SetUpSpanCoordinate's bound taken over the box (from the planes themselves, not from
// plain values at the ends), plus the fixed-point rounding of the start and of every step along x
// and along y. The box's values stay below 1e8 texels, and so does a step past them (the spans step
// a few pixels past a row's end and a row past the box's bottom), so no sum of steps leaves 64 bits.
// False where either cannot be stepped. The two are worked out side by side in the lanes of a pair,
// each lane rounded as that coordinate's arithmetic alone would be.
__attribute__((always_inline)) inline bool SetUpSteppedCoordinates(const PlanePair& planes, const TriangleSetup& setup,
                                                                   int left, int top, int right, int bottom, int width,
                                                                   int height, SteppedCoordinate* outU,
                                                                   SteppedCoordinate* outV) {
  typedef int64_t IntegerPair __attribute__((vector_size(16)));
  auto magnitude = [](DoublePair x) {
    return reinterpret_cast<DoublePair>(reinterpret_cast<IntegerPair>(x) & IntegerPair{INT64_MAX, INT64_MAX});
  };
  constexpr double kOne = 4294967296.0;  // 2^32
  const DoublePair size = {static_cast<double>(width), static_cast<double>(height)};
  const DoublePair base = planes.base, dx = planes.dx, dy = planes.dy;
  const double fromX = left - setup.x0, fromY = top - setup.y0;
  const DoublePair start = (base + dx * fromX + dy * fromY) * size;  // AttributePlane::At, times the size.
  const DoublePair alongX = dx * size, alongY = dy * size;
  const double boxWidth = right - left, boxHeight = bottom - top;
  const DoublePair largest = magnitude(start) + magnitude(alongX) * boxWidth + magnitude(alongY) * boxHeight;
  // A box one pixel wide or tall bounds no step above (it takes the step 0 times): a step past the
  // box is bounded here for every box.
  const DoublePair pastBox = largest + magnitude(alongX) + magnitude(alongY);
  if (!(pastBox[0] < 1e8) || !(pastBox[1] < 1e8)) return false;
  const double reachX = std::max(std::fabs(left - setup.x0), std::fabs(right - setup.x0));
  const double reachY = std::max(std::fabs(top - setup.y0), std::fabs(bottom - setup.y0));
  const DoublePair terms = magnitude(base) + magnitude(dx) * reachX + magnitude(dy) * reachY;
  if (!(terms[0] < 1e12) || !(terms[1] < 1e12)) return false;
  const DoublePair plainError = (largest + 1.0) * 0x1p-22 + terms * size * 0x1p-46;
  const DoublePair guard = 2.0 * plainError + (boxWidth + boxHeight + 2) * 0x1p-31 + 0x1p-24;
  if (!(guard[0] < 0.25) || !(guard[1] < 0.25)) return false;
  // Truncation is off by less than one unit of 2^-32 at the start and at every step.
  const DoublePair value = start * kOne, stepX = alongX * kOne, stepY = alongY * kOne, guardUnits = guard * kOne;
  SteppedCoordinate* const out[2] = {outU, outV};
  for (int lane = 0; lane < 2; ++lane) {
    out[lane]->value = static_cast<int64_t>(value[lane]);
    out[lane]->stepX = static_cast<int64_t>(stepX[lane]);
    out[lane]->stepY = static_cast<int64_t>(stepY[lane]);
    out[lane]->guard = static_cast<uint32_t>(guardUnits[lane]) + 1;  // At least the guard rounded up.
  }
  return true;
}
__attribute__((always_inline)) inline bool SetUpSteppedCoordinates(const AttributePlane& u, const AttributePlane& v,
                                                                   const TriangleSetup& setup, int left, int top,
                                                                   int right, int bottom, int width, int height,
                                                                   SteppedCoordinate* outU, SteppedCoordinate* outV) {
  const PlanePair planes = {{u.base, v.base}, {u.dx, v.dx}, {u.dy, v.dy}};
  return SetUpSteppedCoordinates(planes, setup, left, top, right, bottom, width, height, outU, outV);
}

// The fused spans' factors for a triangle of one diffuse colour (A R G B) at every pixel, as
// ConstantFactors finds them from its planes, and whether any leaves a texel changed.
void SetConstantDiffuse(FastSpanPlan* plan, uint32_t diffuse);
// Sets setup.unitTexels (and the offset) where the box's pixels are proved to read one texel each
// of the texture the plan reads with coordinate set `set`, as the plain formula would.
void FindUnitTexels(int set, TriangleSetup& setup, int left, int top, int right, int bottom);

// FindTriangleSpan for a triangle of that call without perspective, of one diffuse colour
// (`diffuse`, A R G B as the vertices give it) at every pixel, in `setup` as PrepareDrawCallSpans
// left it with the triangle's origin and first stage's planes set up (`planes` holds them too, as
// they were made): the same span, stepped coordinates and whole-triangle function (and unit-texel
// proof, where a row may be long enough for a run). Inline: each of a mesh's small triangles finds
// its span, and the call took a fifth of that.
inline FastSpanFunction FindDrawCallSpan(const PipelineState& state, DrawCallSpans* spans, TriangleSetup* setup,
                                         const PlanePair& planes, uint32_t diffuse, int left, int top, int right,
                                         int bottom, FastTriangleFunction* wholeTriangle) {
  FastSpanPlan& plan = setup->plan;
  if (diffuse != spans->diffuse) {
    spans->diffuse = diffuse;
    SetConstantDiffuse(&plan, diffuse);
  }
  const int kind = plan.modulate ? 1 : 0;
  const int set = state.stages[0].texCoordSet;
  setup->steppedTexels = false;
  *wholeTriangle = nullptr;
  // Rows too short for a run draw the same bytes from stepped coordinates as from a proof of one
  // texel a pixel, which a mesh's small cells would otherwise pay for at every triangle.
  setup->unitTexels = false;
  if (right - left >= kShortSpan) FindUnitTexels(set, *setup, left, top, right, bottom);
  if (setup->unitTexels) return spans->spans[kind];
  setup->stepLeft = left;
  setup->stepTop = top;
  setup->steppedTexels = SetUpSteppedCoordinates(planes, *setup, left, top, right, bottom, plan.width, plan.height,
                                                 &setup->stepU, &setup->stepV);
  if (setup->steppedTexels) *wholeTriangle = spans->triangles[kind];
  return spans->spans[kind];
}

// Whether the state is one the fast spans might draw a rectangle in (a quick test before any setup).
bool FastRectanglePossible(const PipelineState& state);
// What the 1:1 sprite path reads of one half of a rectangle: the planes of the first stage's
// texture coordinates, as SetUpPlanes makes them for a triangle without perspective, their origin,
// and the half's one diffuse colour (B, G, R, A), flat or the same at its three vertices.
struct RectangleHalf {
  double x0, y0;
  AttributePlane u, v;
  int diffuse[4];
};
// Draws the pixels left..right, top..bottom of a rectangle made of two such halves when they map
// it one texel per pixel by one offset, inside the texture, in one colour, and the state's first
// stage samples its texture's first level by points at every scale: exactly what the halves would
// draw. False, with nothing drawn, otherwise.
bool DrawUnitRectangle(const PipelineState& state, const RectangleHalf halves[2], int left, int top, int right,
                       int bottom);
// Draws the pixels left..right, top..bottom of a rectangle made of two triangles (`halves`, set up
// but not yet given a fast span) as rows of texel runs, when that gives exactly what the halves
// would; false (nothing drawn) otherwise.
bool DrawFastRectangle(const PipelineState& state, TriangleSetup halves[2], int left, int top, int right, int bottom);

}  // namespace platform::d3d9
