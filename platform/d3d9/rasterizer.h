// The software rasteriser: the state one draw call runs with, and points, lines and triangles in
// screen space. Pixel rules are Direct3D 9's: sample points at integer coordinates, the top-left
// fill rule on a 1/256-pixel grid, flat shading from the first vertex of each primitive, then per
// pixel the texture stages, specular add, fog, alpha test, depth test, blending and write mask.
//
// Colour arithmetic is on 8-bit integers; every product of two channels is rounded to the nearest
// integer once ((x + 127) / 255), and blending rounds the sum of its two products once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "d3d9/resources.h"

namespace platform::d3d9 {

// The comparison functions of the alpha and depth tests: whether `value` passes against
// `reference`. One definition for the plain path and the fast spans, which must agree.
template <typename Value>
inline bool Compare(DWORD function, Value value, Value reference) {
  switch (function) {
    case D3DCMP_NEVER:
      return false;
    case D3DCMP_LESS:
      return value < reference;
    case D3DCMP_EQUAL:
      return value == reference;
    case D3DCMP_LESSEQUAL:
      return value <= reference;
    case D3DCMP_GREATER:
      return value > reference;
    case D3DCMP_NOTEQUAL:
      return value != reference;
    case D3DCMP_GREATEREQUAL:
      return value >= reference;
    default:
      return true;  // ALWAYS, and unknown values are tolerated as ALWAYS.
  }
}

constexpr int kStageCount = 8;
constexpr int kMaxTextureLevels = 16;

struct SamplerSetup {
  const SurfaceStorage* levels[kMaxTextureLevels] = {};
  int levelCount = 0;  // 0: no texture bound.
  DWORD addressU = D3DTADDRESS_WRAP;
  DWORD addressV = D3DTADDRESS_WRAP;
  DWORD magFilter = D3DTEXF_POINT;
  DWORD minFilter = D3DTEXF_POINT;
  DWORD mipFilter = D3DTEXF_NONE;
  uint32_t borderColor = 0;
};

struct StageSetup {
  DWORD colorOp, colorArg1, colorArg2;
  DWORD alphaOp, alphaArg1, alphaArg2;
  DWORD resultArg;
  int texCoordSet;  // Which of the vertex's coordinate sets the stage samples with.
  SamplerSetup sampler;
};

struct PipelineState {
  SurfaceStorage* target = nullptr;
  SurfaceStorage* depth = nullptr;  // Null when the depth test is off or no depth surface is set.
  RECT clip{};                      // Viewport, scissor and target, intersected.
  bool flatShading = false;
  DWORD cullMode = D3DCULL_NONE;
  int stageCount = 0;  // Stages before the first disabled colour operation.
  StageSetup stages[kStageCount];
  uint32_t textureFactor = 0xFFFFFFFFu;
  bool specularEnable = false;
  bool fogEnable = false;
  uint32_t fogColor = 0;
  bool alphaTest = false;
  DWORD alphaFunc = D3DCMP_ALWAYS;
  uint32_t alphaReference = 0;
  bool depthWrite = false;
  DWORD depthFunc = D3DCMP_LESSEQUAL;
  bool blend = false;
  DWORD sourceBlend = D3DBLEND_ONE, destinationBlend = D3DBLEND_ZERO, blendOp = D3DBLENDOP_ADD;
  bool separateAlphaBlend = false;
  DWORD sourceBlendAlpha = D3DBLEND_ONE, destinationBlendAlpha = D3DBLEND_ZERO, blendOpAlpha = D3DBLENDOP_ADD;
  DWORD colorWriteMask = 0xF;
  bool lastPixel = true;
  // Some stage takes the specular colour as an argument, so that Gouraud shading interpolates it
  // even with specular and fog off. Worked out by PrepareFastSpans; until then taken to be so.
  bool stagesReadSpecular = true;
  bool fastPaths = true;                     // Allow the table of fast span paths.
  RasterPathCounter* pathCounter = nullptr;  // Null unless the paths are being counted.
  // What the fast span paths make of the state, worked out once by PrepareFastSpans; a state not
  // prepared draws on the plain path.
  struct FastSpanState {
    bool prepared = false;
    bool served = false;  // A state the fast spans draw in (a triangle may still need the plain path).
    bool modulateColor = false, modulateAlpha = false;  // The stage's colour, alpha: texture times diffuse.
    bool sourceAlpha = false;                           // Blended by the source alpha, else opaque.
    int bytesPerTexel = 4;
    const uint32_t* widen = nullptr;  // Byte tables for textures narrower than 32 bits.
    bool oneBitAlphaTest = false;     // A1R5G5B5 texels through an alpha test passing 255 but not 0.
    // States the table's fused entries do not serve go to the staged spans, which take a chunk of
    // pixels through the texel fetch, the stages and the blend one step at a time.
    bool staged = false;
    bool untextured = false;        // No stage reads a texture: one colour where the diffuse is one colour.
    bool complementColor = false;   // The stage's colour is the texture's complement (times diffuse or not).
    bool alphaFromDiffuse = false;  // The stage's alpha is the diffuse alpha alone.
    bool blendToFactor = false;     // A second stage blends the colour toward the texture factor by its alpha.
    int blendKind = 0;              // The fast paths' own classification of the blend state.
    // The colour the stages last gave an untextured triangle, and the diffuse and specular colours
    // it came from: a box's halves and sides, all of one colour, run the stages once. Forgotten with
    // the rest of this record whenever the state changes.
    mutable bool untexturedColorKnown = false;
    mutable int untexturedDiffuse[4] = {}, untexturedSpecular[4] = {};
    mutable uint32_t untexturedColor = 0;
  } fastSpans;
};

// Fills state->fastSpans and state->stagesReadSpecular from the rest of the state.
void PrepareFastSpans(PipelineState* state);

constexpr int kMaxTexCoordSets = 8;

// A vertex after transformation: screen position, depth, 1/w, colours and texture coordinates.
// The fog factor rides in the specular alpha, as the platform does for transformed vertices.
struct ScreenVertex {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float tex[kMaxTexCoordSets][2];
};

void DrawTriangle(const PipelineState& state, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c);
// A vertex's position on the 1/256-pixel grid, snapped once for all the triangles of a draw that
// share the vertex; not `usable` where no triangle is drawn with it (a value not finite or too far).
struct SnappedPosition {
  int64_t x = 0, y = 0;
  bool usable = false;
};
// The positions of `count` vertices snapped, those `valid` marks (the others are left unusable).
void SnapPositions(const ScreenVertex* vertices, const uint8_t* valid, size_t count, SnappedPosition* out);
// The triangles of one draw, each named by its three corners in `vertices`, whose positions are
// snapped already (`positions`, SnapPositions' of the vertices): drawn in order, each as DrawTriangle
// would draw it. What the state alone decides for the fast spans is worked out once for them all,
// so the small triangles of a mesh pay for no more than their own set-up.
void DrawSnappedTriangles(const PipelineState& state, const ScreenVertex* vertices, const SnappedPosition* positions,
                          const std::array<uint32_t, 3>* triangles, size_t count);
// Two triangles that make one axis-aligned rectangle (a sprite's or a glyph's quad), drawn at once
// on the fast spans with exactly the bytes the two DrawTriangle calls would give. False, with
// nothing drawn, when they are not such a pair or the fast spans cannot draw it: the caller then
// draws the triangles.
bool DrawRectangle(const PipelineState& state, const ScreenVertex* const first[3], const ScreenVertex* const second[3]);
void DrawLine(const PipelineState& state, const ScreenVertex& a, const ScreenVertex& b, bool lastPixel);
void DrawPoint(const PipelineState& state, const ScreenVertex& a);

// The colour at one pixel before the per-pixel pipeline, and that pipeline itself (exposed for
// the fast paths, which must match it byte for byte).
struct PixelInput {
  int diffuse[4];  // B, G, R, A
  int specular[4];
  float z;
  float u[kMaxTexCoordSets];
  float v[kMaxTexCoordSets];
  int level[kStageCount];
  DWORD filter[kStageCount];
};
void ShadePixel(const PipelineState& state, const PixelInput& input, int x, int y);
// The texture stages alone: the colour they give for one pixel's input.
void RunTextureStages(const PipelineState& state, const PixelInput& input, int out[4]);

}  // namespace platform::d3d9
