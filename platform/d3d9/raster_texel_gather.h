// The texels a fast span reads. Texture coordinates step in 32.32 fixed point along a span, within a
// proven bound of the plain path's per-pixel formula, which takes over for pixels near a texel edge.
// Inline here is what a span reads pixel by pixel (a short span's texels, the plain formula's texel);
// the gathers of a whole chunk are in raster_texel_gather.cpp. Shared by the textured and the staged
// spans.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "d3d9/raster_kernels.h"
#include "d3d9/raster_widening.h"

namespace platform::d3d9 {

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
                         SpanCoordinate* out);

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

inline uint32_t TexelAt(const FastSpanPlan& plan, int x, int y) {
  const uint8_t* texel = plan.texels + static_cast<size_t>(y) * plan.pitch +
                         static_cast<size_t>(x) * plan.bytesPerTexel;
  if (plan.bytesPerTexel == 4) return Load32(texel) | plan.textureFill;
  return WidenTexel(plan.widen, plan.bytesPerTexel, texel);
}

// The texel pixel (px, py) reads by the plain path's own formula (no perspective here, so 1/w is
// 1), for pixels near texel edges.
inline uint32_t PlainTexel(const TriangleSetup& setup, int set, int px, int py) {
  const FastSpanPlan& plan = setup.plan;
  const double fu = PlainTexelCoordinate(setup.u[set], setup, px, py, plan.width);
  const double fv = PlainTexelCoordinate(setup.v[set], setup, px, py, plan.height);
  if (!(std::fabs(fu) < 1e9 && std::fabs(fv) < 1e9)) return 0u;
  const int tx = std::clamp(static_cast<int>(std::floor(fu)), 0, plan.width - 1);
  const int ty = std::clamp(static_cast<int>(std::floor(fv)), 0, plan.height - 1);
  return TexelAt(plan, tx, ty);
}

// The same, called: inlined into the short spans' loops, which a mesh's small triangles run row
// after row, the formula took registers their common steps need, for the few pixels near edges.
__attribute__((noinline)) inline uint32_t CalledPlainTexel(const TriangleSetup& setup, int set, int px, int py) {
  return PlainTexel(setup, set, px, py);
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
                            : CalledPlainTexel(setup, set, xl + i, py);
    return;
  }
  for (int i = 0; i < count; ++i, cu.value += cu.step, cv.value += cv.step)
    out[i] = cu.Settled() && cv.Settled() ? TexelAt(plan, cu.Texel(plan.width), cv.Texel(plan.height))
                                          : CalledPlainTexel(setup, set, xl + i, py);
}

// The texels (widened, alpha-filled) that pixels xl.. xl + count - 1 of row py read, as the
// plain path's per-pixel formula picks them: a run of one row, forwards or backwards, where the
// stepped coordinates prove one (when both ends are settled and the ends lie `count - 1` texels
// apart, every step moves one texel: the fractions between settled ends stay settled), else
// pixel by pixel from the stepped coordinates, with the plain formula near texel edges.
void GatherTexels(const PipelineState& state, const TriangleSetup& setup, int py, int xl, int count, uint32_t* out);

// GatherTexels from coordinates already set up (`stepped` false: none could be) for a span that
// holds these pixels.
void GatherSteppedTexels(const PipelineState& state, const TriangleSetup& setup, int py, int xl, int count,
                         bool stepped, SpanCoordinate cu, SpanCoordinate cv, uint32_t* out);

}  // namespace platform::d3d9
