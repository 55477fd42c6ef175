// What the files of the rasteriser's fast span paths share: the kinds of first stage and of blend
// their tables are keyed by, the tables' entries and where the tables are, and whether the
// processor has AVX2 (the kernels choose their width by it at run time). The rest of the device
// reaches the fast paths through raster_setup.h alone.
#pragma once

#include "d3d9/raster_setup.h"

namespace platform::d3d9 {

enum class StageKind { TextureOnly, TextureTimesDiffuse };
// The blends the fast paths know by name (each with the source's alpha or colour as the library
// sets them up), and every other blend state, which the staged spans blend channel by channel.
enum class BlendKind { Opaque, SourceAlpha, Add, ReverseSubtract, Multiply, Other };
// The staged states whose stages give each texel's colour as it is and the diffuse alpha, one value
// over the triangle, in place of the texture's, untested: whole words blended by that alpha (a copy
// at 255) or added by it (a saturating add of the words at 255), each by one run. And the add blend
// by the texel's own alpha (times the diffuse alpha), likewise untested, in one run.
enum class WordBlend { None, Copy, ConstantAlpha, SaturatingAdd, ConstantAlphaAdd, TexelAlphaAdd };

#if defined(__x86_64__)
inline const bool kHasAvx2 = __builtin_cpu_supports("avx2");
#endif

constexpr int kRunChunk = 64;  // Texels widened or modulated at a time into a scratch buffer.

typedef void (*FastRectangleFunction)(const PipelineState& state, const TriangleSetup& setup, int left, int top,
                                      int right, int bottom);

struct FastSpanEntry {
  StageKind stage;
  BlendKind blend;
  FastSpanFunction span;
  FastRectangleFunction rectangle;
};

// The fused spans' whole-triangle forms, for triangles drawn row after row.
struct FastTriangleEntry {
  FastSpanFunction span;
  FastTriangleFunction triangle;
};

struct WordSpanEntry {
  WordBlend blend;
  FastSpanFunction span;
  FastRectangleFunction rectangle;
};

// The tables: the fused spans' and their whole-triangle forms (raster_textured_spans.cpp), and the
// staged spans' and their whole-word forms (raster_staged_spans.cpp).
extern const FastSpanEntry kFastSpans[4];
extern const FastTriangleEntry kFastTriangles[4];
extern const FastSpanEntry kStagedSpans[6];
extern const WordSpanEntry kWordSpans[5];

}  // namespace platform::d3d9
