// The fused textured spans, for the 2D picture and glyph draws: one point-sampled, clamped texture
// (32-bit, or a narrower format widened a run at a time), its colour and its alpha each taken as they
// are or modulated by the diffuse colour, onto a 32-bit target, opaque or blended by source alpha,
// alpha-tested or not. Spans that read one texel a pixel go straight to the run kernels; the others
// gather their texels a chunk at a time first. Here too are the whole-triangle forms, which carry a
// small triangle's coordinates from row to row, the unit-texel rectangles, and the tables of them all.
#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "d3d9/raster_fast_paths.h"
#include "d3d9/raster_kernels.h"
#include "d3d9/raster_texel_gather.h"
#include "d3d9/raster_widening.h"

namespace platform::d3d9 {

namespace {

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

template <StageKind stageKind, BlendKind blendKind>
constexpr FastSpanEntry Entry() {
  return {stageKind, blendKind, TexturedSpan<stageKind, blendKind>, TexelRectangle<stageKind, blendKind>};
}

template <StageKind stageKind, BlendKind blendKind>
constexpr FastTriangleEntry TriangleEntry() {
  return {TexturedSpan<stageKind, blendKind>, TexturedTriangle<stageKind, blendKind>};
}

}  // namespace

const FastSpanEntry kFastSpans[] = {
    Entry<StageKind::TextureOnly, BlendKind::Opaque>(),
    Entry<StageKind::TextureOnly, BlendKind::SourceAlpha>(),
    Entry<StageKind::TextureTimesDiffuse, BlendKind::Opaque>(),
    Entry<StageKind::TextureTimesDiffuse, BlendKind::SourceAlpha>(),
};

const FastTriangleEntry kFastTriangles[] = {
    TriangleEntry<StageKind::TextureOnly, BlendKind::Opaque>(),
    TriangleEntry<StageKind::TextureOnly, BlendKind::SourceAlpha>(),
    TriangleEntry<StageKind::TextureTimesDiffuse, BlendKind::Opaque>(),
    TriangleEntry<StageKind::TextureTimesDiffuse, BlendKind::SourceAlpha>(),
};

}  // namespace platform::d3d9
