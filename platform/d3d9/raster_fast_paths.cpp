// Fast span paths of the rasteriser: which states and triangles they serve, and which entry of their
// tables draws each. PrepareFastSpans classifies a pipeline state once; FindFastSpan and its kin read
// a triangle's planes (or a rectangle's two halves) and pick a span from the fused textured spans'
// table (raster_textured_spans.cpp) or the staged spans' and their whole-word forms'
// (raster_staged_spans.cpp). Every entry gives exactly the plain path's bytes; a differential test
// holds them to it.
// Served: a 32-bit target without depth test, specular, fog or masked channels; no perspective; and
// either stages that give an untextured triangle one colour, or a first stage whose texture is
// clamped and sampled by points from its first level, 32-bit or of a narrower format the widening
// tables know. Everything else gets no span and is drawn by the plain path.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "d3d9/raster_fast_paths.h"
#include "d3d9/raster_kernels.h"
#include "d3d9/raster_setup.h"
#include "d3d9/raster_texel_proofs.h"
#include "d3d9/raster_widening.h"

namespace platform::d3d9 {

namespace {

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

// Whether one of a stage's colour or alpha arguments names `source`, with or without modifiers.
bool TakesArgument(const StageSetup& stage, DWORD source) {
  auto names = [source](DWORD argument) { return (argument & D3DTA_SELECTMASK) == source; };
  return names(stage.colorArg1) || names(stage.colorArg2) || names(stage.alphaArg1) || names(stage.alphaArg2);
}

// Whether a stage reads its texture, by its operations or its arguments.
bool ReadsTexture(const StageSetup& stage) {
  auto blendsByTexture = [](DWORD op) { return op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM; };
  return blendsByTexture(stage.colorOp) || blendsByTexture(stage.alphaOp) || TakesArgument(stage, D3DTA_TEXTURE);
}

bool Is32BitRgb(D3DFORMAT format) { return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8; }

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
  state->stagesReadSpecular = false;
  for (int stage = 0; stage < state->stageCount; ++stage)
    if (TakesArgument(state->stages[stage], D3DTA_SPECULAR)) state->stagesReadSpecular = true;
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
  // A specular colour the stages read must be one colour too.
  if (state.stagesReadSpecular && setup.gouraud)
    for (const AttributePlane& plane : setup.specular)
      if (plane.dx != 0 || plane.dy != 0 || !std::isfinite(plane.base)) return nullptr;
  plan.constantDiffuse = true;
  PixelInput input{};
  InterpolatePixel(setup, left, top, &input);
  // The stages read no texture: the diffuse and specular colours decide what they give.
  const PipelineState::FastSpanState& fast = state.fastSpans;
  if (!fast.untexturedColorKnown || !std::equal(input.diffuse, input.diffuse + 4, fast.untexturedDiffuse) ||
      !std::equal(input.specular, input.specular + 4, fast.untexturedSpecular)) {
    int color[4];
    RunTextureStages(state, input, color);
    fast.untexturedColor = static_cast<uint32_t>(color[0]) | static_cast<uint32_t>(color[1]) << 8 |
                           static_cast<uint32_t>(color[2]) << 16 | static_cast<uint32_t>(color[3]) << 24;
    std::copy(input.diffuse, input.diffuse + 4, fast.untexturedDiffuse);
    std::copy(input.specular, input.specular + 4, fast.untexturedSpecular);
    fast.untexturedColorKnown = true;
  }
  plan.constantSource = fast.untexturedColor;
  return StagedSpanFor(state);
}

// A staged state's whole-word entry for a triangle's one diffuse colour: the software path's own
// shortcuts, found in the device's state. Its stages must give the texel's colour as it is (times
// white at most), untested. With the diffuse alpha in place of the texel's, that alpha at 255 under
// the source-alpha blend is a copy, any other a constant-alpha blend, and under the add blend a
// saturating add of the words or of their products by it; with the texel's own alpha (times the
// diffuse alpha), the add blend adds each texel's products by its alpha.
const WordSpanEntry* WordEntryFor(const PipelineState& state, const FastSpanPlan& plan) {
  const PipelineState::FastSpanState& fast = state.fastSpans;
  if (!fast.staged || fast.untextured || fast.complementColor || fast.blendToFactor || state.alphaTest) return nullptr;
  if (fast.modulateColor && (plan.diffuse[0] != 255 || plan.diffuse[1] != 255 || plan.diffuse[2] != 255))
    return nullptr;
  const bool opaque = plan.diffuse[3] == 255;
  WordBlend blend;
  if (!fast.alphaFromDiffuse)
    blend = fast.blendKind == static_cast<int>(BlendKind::Add) ? WordBlend::TexelAlphaAdd : WordBlend::None;
  else if (fast.blendKind == static_cast<int>(BlendKind::SourceAlpha))
    blend = opaque ? WordBlend::Copy : WordBlend::ConstantAlpha;
  else if (fast.blendKind == static_cast<int>(BlendKind::Add))
    blend = opaque ? WordBlend::SaturatingAdd : WordBlend::ConstantAlphaAdd;
  else
    return nullptr;
  for (const WordSpanEntry& entry : kWordSpans)
    if (entry.blend == blend) return &entry;
  return nullptr;
}

FastRectangleFunction RectangleFor(FastSpanFunction span) {
  for (const FastSpanEntry& entry : kFastSpans)
    if (entry.span == span) return entry.rectangle;
  for (const FastSpanEntry& entry : kStagedSpans)
    if (entry.span == span) return entry.rectangle;
  for (const WordSpanEntry& entry : kWordSpans)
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
    const WordSpanEntry* word = WordEntryFor(state, plan);
    span = word ? word->span : StagedSpanFor(state);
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
  if (const WordSpanEntry* word = fast.staged ? WordEntryFor(state, plan) : nullptr) {
    rectangle = word->rectangle;
  } else if (fast.staged) {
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
