// The plain reference path of the software rasteriser: setup, span loop and per-pixel pipeline.
#include "d3d9/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "d3d9/raster_setup.h"

namespace platform::d3d9 {

namespace {

constexpr double kSubpixels = 256.0;
constexpr float kLargestCoordinate = 524288.0f;  // 2^19 pixels keeps every edge product in 64 bits.

inline void UnpackColor(uint32_t argb, int out[4]) {
  out[0] = argb & 0xFF;
  out[1] = (argb >> 8) & 0xFF;
  out[2] = (argb >> 16) & 0xFF;
  out[3] = argb >> 24;
}

inline uint32_t PackColor(const int c[4]) {
  return static_cast<uint32_t>(c[0]) | (static_cast<uint32_t>(c[1]) << 8) | (static_cast<uint32_t>(c[2]) << 16) |
         (static_cast<uint32_t>(c[3]) << 24);
}

// ---- Texture sampling ----

int AddressTexel(int i, int n, DWORD mode, bool* outside) {
  switch (mode) {
    case D3DTADDRESS_WRAP:
      i %= n;
      return i < 0 ? i + n : i;
    case D3DTADDRESS_MIRROR: {
      int period = 2 * n, m = i % period;
      if (m < 0) m += period;
      return m < n ? m : period - 1 - m;
    }
    case D3DTADDRESS_MIRRORONCE:
      if (i < 0) i = -i - 1;
      return std::min(i, n - 1);
    case D3DTADDRESS_BORDER:
      if (i < 0 || i >= n) *outside = true;
      return 0;
    default:
      return std::clamp(i, 0, n - 1);
  }
}

uint32_t FetchTexel(const SamplerSetup& sampler, const SurfaceStorage& level, int i, int j) {
  bool outside = false;
  int x = AddressTexel(i, static_cast<int>(level.width), sampler.addressU, &outside);
  int y = AddressTexel(j, static_cast<int>(level.height), sampler.addressV, &outside);
  if (outside) return sampler.borderColor;
  if (sampler.addressU == D3DTADDRESS_BORDER) x = i;
  if (sampler.addressV == D3DTADDRESS_BORDER) y = j;
  if (IsDxtFormat(level.format)) return ReadDxtTexelArgb(level.format, level.bytes.data(), level.pitch, x, y);
  return ReadPixelArgb(level.format,
                       level.Row(y) + static_cast<size_t>(x) * FindPixelFormat(level.format)->bytesPerPixel);
}

uint32_t SampleTexture(const SamplerSetup& sampler, int levelIndex, DWORD filter, float u, float v) {
  if (sampler.levelCount == 0) return 0xFFFFFFFFu;  // An unbound stage reads opaque white.
  const SurfaceStorage& level = *sampler.levels[levelIndex];
  double fu = static_cast<double>(u) * level.width, fv = static_cast<double>(v) * level.height;
  if (filter != D3DTEXF_LINEAR && filter != D3DTEXF_ANISOTROPIC) {
    if (!(std::fabs(fu) < 1e9) || !(std::fabs(fv) < 1e9)) return 0;
    return FetchTexel(sampler, level, static_cast<int>(std::floor(fu)), static_cast<int>(std::floor(fv)));
  }
  fu -= 0.5;
  fv -= 0.5;
  if (!(std::fabs(fu) < 1e9) || !(std::fabs(fv) < 1e9)) return 0;
  double floorU = std::floor(fu), floorV = std::floor(fv);
  double weightU = fu - floorU, weightV = fv - floorV;
  int i = static_cast<int>(floorU), j = static_cast<int>(floorV);
  uint32_t texels[4] = {FetchTexel(sampler, level, i, j), FetchTexel(sampler, level, i + 1, j),
                        FetchTexel(sampler, level, i, j + 1), FetchTexel(sampler, level, i + 1, j + 1)};
  double weights[4] = {(1 - weightU) * (1 - weightV), weightU * (1 - weightV), (1 - weightU) * weightV,
                       weightU * weightV};
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    double sum = 0;
    for (int k = 0; k < 4; ++k) sum += weights[k] * ((texels[k] >> shift) & 0xFF);
    result |= static_cast<uint32_t>(RoundChannel(sum)) << shift;
  }
  return result;
}

// ---- Texture stages ----

struct StageContext {
  const PipelineState& state;
  const PixelInput& input;
  int stage;
  int current[4];
  int temp[4];
  int texture[4];
  bool textureFetched;
  int factor[4];
};

void FetchArgument(StageContext& context, DWORD argument, int out[4]) {
  const int* source;
  switch (argument & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
      source = context.input.diffuse;
      break;
    case D3DTA_CURRENT:
      source = context.current;
      break;
    case D3DTA_TEXTURE: {
      if (!context.textureFetched) {
        const StageSetup& setup = context.state.stages[context.stage];
        int set = setup.texCoordSet;
        UnpackColor(SampleTexture(setup.sampler, context.input.level[context.stage],
                                  context.input.filter[context.stage], context.input.u[set], context.input.v[set]),
                    context.texture);
        context.textureFetched = true;
      }
      source = context.texture;
      break;
    }
    case D3DTA_TFACTOR:
    case D3DTA_CONSTANT:
      source = context.factor;
      break;
    case D3DTA_SPECULAR:
      source = context.input.specular;
      break;
    case D3DTA_TEMP:
      source = context.temp;
      break;
    default:
      source = context.current;
      break;
  }
  for (int channel = 0; channel < 4; ++channel) out[channel] = source[channel];
  if (argument & D3DTA_ALPHAREPLICATE) out[0] = out[1] = out[2] = out[3];
  if (argument & D3DTA_COMPLEMENT)
    for (int channel = 0; channel < 4; ++channel) out[channel] = 255 - out[channel];
}

int Operate(StageContext& context, DWORD op, int first, int second, int* textureAlpha) {
  auto blendBy = [&](int alpha) { return Div255(first * alpha + second * (255 - alpha)); };
  switch (op) {
    case D3DTOP_SELECTARG1:
      return first;
    case D3DTOP_SELECTARG2:
      return second;
    case D3DTOP_MODULATE:
      return Div255(first * second);
    case D3DTOP_MODULATE2X:
      return std::min(255, Div255(2 * first * second));
    case D3DTOP_MODULATE4X:
      return std::min(255, Div255(4 * first * second));
    case D3DTOP_ADD:
      return std::min(255, first + second);
    case D3DTOP_ADDSIGNED:
      return std::clamp(first + second - 128, 0, 255);
    case D3DTOP_ADDSIGNED2X:
      return std::clamp(2 * (first + second - 128), 0, 255);
    case D3DTOP_SUBTRACT:
      return std::max(0, first - second);
    case D3DTOP_ADDSMOOTH:
      return std::min(255, first + second - Div255(first * second));
    case D3DTOP_BLENDDIFFUSEALPHA:
      return blendBy(context.input.diffuse[3]);
    case D3DTOP_BLENDTEXTUREALPHA:
      return blendBy(*textureAlpha);
    case D3DTOP_BLENDFACTORALPHA:
      return blendBy(context.factor[3]);
    case D3DTOP_BLENDCURRENTALPHA:
      return blendBy(context.current[3]);
    case D3DTOP_BLENDTEXTUREALPHAPM:
      return std::min(255, first + Div255(second * (255 - *textureAlpha)));
    default:
      return first;  // Operations the device does not offer pass the first argument.
  }
}

bool UsesTexture(DWORD op, DWORD argument1, DWORD argument2) {
  if (op == D3DTOP_BLENDTEXTUREALPHA || op == D3DTOP_BLENDTEXTUREALPHAPM) return true;
  return (argument1 & D3DTA_SELECTMASK) == D3DTA_TEXTURE || (argument2 & D3DTA_SELECTMASK) == D3DTA_TEXTURE;
}

}  // namespace

void RunTextureStages(const PipelineState& state, const PixelInput& input, int out[4]) {
  StageContext context{state, input, 0, {}, {0, 0, 0, 0}, {}, false, {}};
  UnpackColor(state.textureFactor, context.factor);
  for (int channel = 0; channel < 4; ++channel) context.current[channel] = input.diffuse[channel];
  for (int stage = 0; stage < state.stageCount; ++stage) {
    const StageSetup& setup = state.stages[stage];
    context.stage = stage;
    context.textureFetched = false;
    int result[4];
    int textureAlpha = 0;
    if (setup.colorOp == D3DTOP_BLENDTEXTUREALPHA || setup.colorOp == D3DTOP_BLENDTEXTUREALPHAPM ||
        setup.alphaOp == D3DTOP_BLENDTEXTUREALPHA || setup.alphaOp == D3DTOP_BLENDTEXTUREALPHAPM) {
      int texture[4];
      FetchArgument(context, D3DTA_TEXTURE, texture);
      textureAlpha = texture[3];
    }
    int first[4], second[4];
    FetchArgument(context, setup.colorArg1, first);
    FetchArgument(context, setup.colorArg2, second);
    for (int channel = 0; channel < 3; ++channel)
      result[channel] = Operate(context, setup.colorOp, first[channel], second[channel], &textureAlpha);
    if (setup.alphaOp == D3DTOP_DISABLE) {
      result[3] = context.current[3];
    } else {
      FetchArgument(context, setup.alphaArg1, first);
      FetchArgument(context, setup.alphaArg2, second);
      result[3] = Operate(context, setup.alphaOp, first[3], second[3], &textureAlpha);
    }
    int* destination = (setup.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP ? context.temp : context.current;
    for (int channel = 0; channel < 4; ++channel) destination[channel] = result[channel];
  }
  for (int channel = 0; channel < 4; ++channel) out[channel] = context.current[channel];
}

namespace {

// ---- Setup helpers ----

bool Usable(const ScreenVertex& vertex) {
  return std::isfinite(vertex.x) && std::isfinite(vertex.y) && std::isfinite(vertex.z) && std::isfinite(vertex.rhw) &&
         std::fabs(vertex.x) < kLargestCoordinate && std::fabs(vertex.y) < kLargestCoordinate;
}

// A usable coordinate in 1/256 pixels, rounded half away from zero as llround rounds, without
// the library call: below 2^19 pixels the scaled value is exact and below 2^27, so the truncation
// and the remainder are exact too. The rounding is added, not chosen by branches: a mesh's
// vertices round either way at random, and the mispredicted branches cost more than the snapping.
inline int64_t SnapToSubpixels(float coordinate) {
  const double scaled = coordinate * kSubpixels;
  const int64_t whole = static_cast<int64_t>(scaled);
  const double rest = scaled - static_cast<double>(whole);
  return whole + static_cast<int64_t>(rest >= 0.5) - static_cast<int64_t>(rest <= -0.5);
}

inline void SnapPosition(const ScreenVertex& vertex, SnappedPosition* out) {
  out->usable = Usable(vertex);
  out->x = out->usable ? SnapToSubpixels(vertex.x) : 0;
  out->y = out->usable ? SnapToSubpixels(vertex.y) : 0;
}

}  // namespace

void SnapPositions(const ScreenVertex* vertices, const uint8_t* valid, size_t count, SnappedPosition* out) {
  for (size_t i = 0; i < count; ++i) {
    out[i] = SnappedPosition{};
    if (valid[i]) SnapPosition(vertices[i], &out[i]);
  }
}

namespace {

// The floored quotient and its remainder (0 <= remainder < denominator), from one division.
inline void FloorDivide(int64_t numerator, int64_t denominator, int64_t* quotient, int64_t* remainder) {
  const int64_t truncated = numerator / denominator, rest = numerator % denominator;
  const bool below = rest < 0;
  *quotient = truncated - below;
  *remainder = below ? rest + denominator : rest;
}

AttributePlane MakePlane(const double x[3], const double y[3], const double value[3], double area) {
  AttributePlane plane;
  double d1 = value[1] - value[0], d2 = value[2] - value[0];
  // Both slopes in one division of a pair (each lane rounded as a division of its own), which
  // keeps the divider half as busy.
  const DoublePair numerators = {d1 * (y[2] - y[0]) - d2 * (y[1] - y[0]), d2 * (x[1] - x[0]) - d1 * (x[2] - x[0])};
  const DoublePair slopes = numerators / DoublePair{area, area};
  plane.dx = slopes[0];
  plane.dy = slopes[1];
  plane.base = value[0];
  return plane;
}

void ChooseLevels(const PipelineState& state, TriangleSetup* setup) {
  for (int stage = 0; stage < state.stageCount; ++stage) {
    const SamplerSetup& sampler = state.stages[stage].sampler;
    setup->level[stage] = 0;
    setup->filter[stage] = sampler.magFilter;
    if (sampler.levelCount == 0) continue;
    // Neither filter blending texels and no smaller level to choose: the level of detail would
    // change nothing the pixels see.
    auto pointLike = [](DWORD filter) { return filter != D3DTEXF_LINEAR && filter != D3DTEXF_ANISOTROPIC; };
    if (pointLike(sampler.magFilter) && pointLike(sampler.minFilter) &&
        (sampler.mipFilter == D3DTEXF_NONE || sampler.levelCount == 1))
      continue;
    int set = state.stages[stage].texCoordSet;
    double width = sampler.levels[0]->width, height = sampler.levels[0]->height;
    double scaleX = std::hypot(setup->u[set].dx * width, setup->v[set].dx * height);
    double scaleY = std::hypot(setup->u[set].dy * width, setup->v[set].dy * height);
    double lod = std::log2(std::max(scaleX, scaleY));
    if (!(lod > 1e-6)) continue;
    setup->filter[stage] = sampler.minFilter;
    if (sampler.mipFilter == D3DTEXF_NONE || sampler.levelCount == 1) continue;
    // Clamped while still a double: an infinite scale (a coordinate of inf) has no int level.
    const double nearest = std::floor(lod + 0.5), last = sampler.levelCount - 1;
    setup->level[stage] = nearest < last ? static_cast<int>(nearest) : sampler.levelCount - 1;
  }
}

void MarkUsedSets(const PipelineState& state, TriangleSetup* setup) {
  for (int stage = 0; stage < state.stageCount; ++stage) {
    const StageSetup& stageSetup = state.stages[stage];
    if (stageSetup.sampler.levelCount == 0) continue;
    if (UsesTexture(stageSetup.colorOp, stageSetup.colorArg1, stageSetup.colorArg2) ||
        UsesTexture(stageSetup.alphaOp, stageSetup.alphaArg1, stageSetup.alphaArg2))
      setup->setUsed[stageSetup.texCoordSet] = true;
  }
}

}  // namespace

void ShadePixel(const PipelineState& state, const PixelInput& input, int x, int y) {
  int color[4];
  RunTextureStages(state, input, color);
  if (state.specularEnable)
    for (int channel = 0; channel < 3; ++channel)
      color[channel] = std::min(255, color[channel] + input.specular[channel]);
  if (state.fogEnable) {
    int fog[4], factor = input.specular[3];
    UnpackColor(state.fogColor, fog);
    for (int channel = 0; channel < 3; ++channel)
      color[channel] = Div255(color[channel] * factor + fog[channel] * (255 - factor));
  }
  if (state.alphaTest && !Compare<int>(state.alphaFunc, color[3], static_cast<int>(state.alphaReference & 0xFF)))
    return;
  SurfaceStorage& target = *state.target;
  if (state.depth) {
    float& stored = state.depth->depth[static_cast<size_t>(y) * state.depth->width + x];
    float z = std::clamp(input.z, 0.0f, 1.0f);
    if (!Compare<float>(state.depthFunc, z, stored)) return;
    if (state.depthWrite) stored = z;
  }
  uint8_t* pixel = target.Row(y) + static_cast<size_t>(x) * FindPixelFormat(target.format)->bytesPerPixel;
  int destination[4];
  bool needDestination = state.blend || state.colorWriteMask != 0xF;
  if (needDestination) UnpackColor(ReadPixelArgb(target.format, pixel), destination);
  if (state.blend) {
    int blended[4];
    BlendColors(state, color, destination, blended);
    for (int channel = 0; channel < 4; ++channel) color[channel] = blended[channel];
  }
  if (state.colorWriteMask != 0xF) {
    // The mask's bits are red 1, green 2, blue 4, alpha 8.
    const int maskBit[4] = {4, 2, 1, 8};
    for (int channel = 0; channel < 4; ++channel)
      if (!(state.colorWriteMask & maskBit[channel])) color[channel] = destination[channel];
  }
  WritePixelArgb(target.format, pixel, PackColor(color));
}

namespace {

// A triangle snapped to the 1/256 grid, turned clockwise (vertex 0, the flat-shading one, stays
// first), with its pixel bounds inside the clip rectangle.
struct SnappedTriangle {
  const ScreenVertex* vertex[3];
  int64_t X[3], Y[3];
  int64_t area;  // Twice the area, in 1/256 units squared; positive.
  int left, top, right, bottom;
};

// Works out twice the area of a triangle whose corners are snapped and turns it clockwise (vertex
// 0, the flat-shading one, stays first). False where it has no area or the cull mode turns it away.
bool TurnClockwise(const PipelineState& state, SnappedTriangle* triangle) {
  SnappedTriangle& t = *triangle;
  t.area = (t.X[1] - t.X[0]) * (t.Y[2] - t.Y[0]) - (t.Y[1] - t.Y[0]) * (t.X[2] - t.X[0]);
  if (t.area == 0) return false;
  // A positive area is clockwise on the screen (y grows downwards).
  if ((state.cullMode == D3DCULL_CW && t.area > 0) || (state.cullMode == D3DCULL_CCW && t.area < 0)) return false;
  if (t.area < 0) {
    std::swap(t.vertex[1], t.vertex[2]);
    std::swap(t.X[1], t.X[2]);
    std::swap(t.Y[1], t.Y[2]);
    t.area = -t.area;
  }
  return true;
}

// SnapTriangle from the vertices' snapped positions. Inlined in DrawSnappedTriangles' loop, which
// places a mesh's triangles one after another: called, it made a small mesh's draw 2% longer.
__attribute__((always_inline)) inline bool PlaceTriangle(const PipelineState& state, const ScreenVertex& a,
                                                         const ScreenVertex& b, const ScreenVertex& c,
                                                         const SnappedPosition* const at[3], SnappedTriangle* out) {
  if (!state.target || !at[0]->usable || !at[1]->usable || !at[2]->usable) return false;
  SnappedTriangle& t = *out;
  t.vertex[0] = &a;
  t.vertex[1] = &b;
  t.vertex[2] = &c;
  for (int k = 0; k < 3; ++k) {
    t.X[k] = at[k]->x;
    t.Y[k] = at[k]->y;
  }
  if (!TurnClockwise(state, &t)) return false;
  const RECT& clip = state.clip;
  const int64_t minX = std::min(std::min(t.X[0], t.X[1]), t.X[2]), maxX = std::max(std::max(t.X[0], t.X[1]), t.X[2]);
  const int64_t minY = std::min(std::min(t.Y[0], t.Y[1]), t.Y[2]), maxY = std::max(std::max(t.Y[0], t.Y[1]), t.Y[2]);
  // Whole pixels from 1/256 ones: an arithmetic shift floors.
  t.left = static_cast<int>(std::max<int64_t>(clip.left, -((-minX) >> 8)));
  t.right = static_cast<int>(std::min<int64_t>(clip.right - 1, maxX >> 8));
  t.top = static_cast<int>(std::max<int64_t>(clip.top, -((-minY) >> 8)));
  t.bottom = static_cast<int>(std::min<int64_t>(clip.bottom - 1, maxY >> 8));
  return t.left <= t.right && t.top <= t.bottom;
}

// False when the triangle draws nothing: unusable coordinates, no area, culled, or outside the
// clip rectangle.
bool SnapTriangle(const PipelineState& state, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                  SnappedTriangle* out) {
  SnappedPosition positions[3];
  SnapPosition(a, &positions[0]);
  SnapPosition(b, &positions[1]);
  SnapPosition(c, &positions[2]);
  const SnappedPosition* const at[3] = {&positions[0], &positions[1], &positions[2]};
  return PlaceTriangle(state, a, b, c, at, out);
}

// A snapped triangle's corners in pixels and twice its area in square pixels, as its planes are
// made from them.
struct PixelCorners {
  double x[3], y[3], area;
};
inline PixelCorners CornersInPixels(const SnappedTriangle& t) {
  PixelCorners corners;
  for (int k = 0; k < 3; ++k) {
    corners.x[k] = t.X[k] / kSubpixels;
    corners.y[k] = t.Y[k] / kSubpixels;
  }
  corners.area = t.area / (kSubpixels * kSubpixels);
  return corners;
}

// Whether SetUpPlanes would find the triangle out of perspective and its diffuse colour one colour
// (flat, or the same at every vertex): what the set-ups for the fast spans alone take.
inline bool FlatAndOneColor(const PipelineState& state, const ScreenVertex* const vertex[3]) {
  const float q[3] = {vertex[0]->rhw, vertex[1]->rhw, vertex[2]->rhw};
  if (!(q[0] == q[1] && q[1] == q[2]) && q[0] > 0 && q[1] > 0 && q[2] > 0) return false;
  const uint32_t diffuse = vertex[0]->diffuse;
  return state.flatShading || (vertex[1]->diffuse == diffuse && vertex[2]->diffuse == diffuse);
}

// The u and v planes of coordinate set `set` without perspective, as SetUpPlanes makes them: each
// lane is MakePlane's arithmetic for its coordinate.
inline PlanePair MakeCoordinatePlanePair(const PixelCorners& corners, const ScreenVertex* const vertex[3], int set) {
  const double* x = corners.x;
  const double* y = corners.y;
  const DoublePair first = {vertex[0]->tex[set][0], vertex[0]->tex[set][1]};
  const DoublePair d1 = DoublePair{vertex[1]->tex[set][0], vertex[1]->tex[set][1]} - first;
  const DoublePair d2 = DoublePair{vertex[2]->tex[set][0], vertex[2]->tex[set][1]} - first;
  const DoublePair area = {corners.area, corners.area};
  return {first, (d1 * (y[2] - y[0]) - d2 * (y[1] - y[0])) / area, (d2 * (x[1] - x[0]) - d1 * (x[2] - x[0])) / area};
}
// The pair's lanes as the two planes.
inline void SplitPlanePair(const PlanePair& planes, AttributePlane* u, AttributePlane* v) {
  *u = AttributePlane{planes.base[0], planes.dx[0], planes.dy[0]};
  *v = AttributePlane{planes.base[1], planes.dx[1], planes.dy[1]};
}
inline void MakeCoordinatePlanes(const PixelCorners& corners, const ScreenVertex* const vertex[3], int set,
                                 AttributePlane* u, AttributePlane* v) {
  SplitPlanePair(MakeCoordinatePlanePair(corners, vertex, set), u, v);
}

// Interpolation planes, in pixels, from the snapped positions.
void SetUpPlanes(const PipelineState& state, const SnappedTriangle& t, TriangleSetup* out) {
  TriangleSetup& setup = *out;
  const ScreenVertex* const* vertex = t.vertex;
  const PixelCorners corners = CornersInPixels(t);
  const double* x = corners.x;
  const double* y = corners.y;
  const double areaPixels = corners.area;
  setup.x0 = x[0];
  setup.y0 = y[0];
  double q[3] = {vertex[0]->rhw, vertex[1]->rhw, vertex[2]->rhw};
  setup.perspective = !(q[0] == q[1] && q[1] == q[2]) && q[0] > 0 && q[1] > 0 && q[2] > 0;
  if (!setup.perspective) q[0] = q[1] = q[2] = 1.0;
  // Planes no pixel reads are left flat: 1/w without perspective, depth without a depth test,
  // and the specular colour without specular, fog or a stage that reads it.
  if (setup.perspective) setup.q = MakePlane(x, y, q, areaPixels);
  double values[3];
  if (state.depth) {
    for (int k = 0; k < 3; ++k) values[k] = vertex[k]->z;
    setup.z = MakePlane(x, y, values, areaPixels);
  }
  const bool specular = state.specularEnable || state.fogEnable || state.stagesReadSpecular;
  setup.gouraud = !state.flatShading;
  int flatDiffuse[4], flatSpecular[4];
  UnpackColor(vertex[0]->diffuse, flatDiffuse);
  UnpackColor(vertex[0]->specular, flatSpecular);
  // Without perspective, one diffuse colour at all three vertices is a plane that does not slope
  // (what MakePlane gives it, up to the sign of a zero slope).
  const bool uniformDiffuse = !setup.perspective && vertex[0]->diffuse == vertex[1]->diffuse &&
                              vertex[1]->diffuse == vertex[2]->diffuse;
  for (int channel = 0; channel < 4; ++channel) {
    setup.flatDiffuse[channel] = flatDiffuse[channel];
    setup.flatSpecular[channel] = flatSpecular[channel];
    if (!setup.gouraud) continue;
    if (uniformDiffuse) {
      setup.diffuse[channel] = AttributePlane{static_cast<double>(flatDiffuse[channel]), 0.0, 0.0};
    } else {
      for (int k = 0; k < 3; ++k) values[k] = ((vertex[k]->diffuse >> (8 * channel)) & 0xFF) * q[k];
      setup.diffuse[channel] = MakePlane(x, y, values, areaPixels);
    }
    if (!specular) {
      setup.specular[channel] = AttributePlane{0.0, 0.0, 0.0};
      continue;
    }
    for (int k = 0; k < 3; ++k) values[k] = ((vertex[k]->specular >> (8 * channel)) & 0xFF) * q[k];
    setup.specular[channel] = MakePlane(x, y, values, areaPixels);
  }
  MarkUsedSets(state, &setup);
  unsigned setsDone = 0;  // Only the stages' sets are ever used; each is set up once.
  for (int stage = 0; stage < state.stageCount; ++stage) {
    const int set = state.stages[stage].texCoordSet;
    if (setsDone & (1u << set)) continue;
    setsDone |= 1u << set;
    if (!setup.setUsed[set]) {
      setup.u[set] = setup.v[set] = AttributePlane{0.0, 0.0, 0.0};
      continue;
    }
    for (int k = 0; k < 3; ++k) values[k] = vertex[k]->tex[set][0] * q[k];
    setup.u[set] = MakePlane(x, y, values, areaPixels);
    for (int k = 0; k < 3; ++k) values[k] = vertex[k]->tex[set][1] * q[k];
    setup.v[set] = MakePlane(x, y, values, areaPixels);
  }
  ChooseLevels(state, &setup);
}

// SetUpPlanes for a triangle in a state the fast spans serve (no depth test, specular or fog), with
// only the planes such a state reads: no 1/w plane (a triangle in perspective is refused), the
// diffuse colour one colour, flat or uniform (else refused), and the specular colour's planes only
// where a stage reads it. False, with `out` to be set up afresh by SetUpPlanes, where it refuses.
bool SetUpServedPlanes(const PipelineState& state, const SnappedTriangle& t, TriangleSetup* out) {
  TriangleSetup& setup = *out;
  const ScreenVertex* const* vertex = t.vertex;
  if (!FlatAndOneColor(state, vertex)) return false;
  setup.gouraud = !state.flatShading;
  const PixelCorners corners = CornersInPixels(t);
  setup.x0 = corners.x[0];
  setup.y0 = corners.y[0];
  setup.perspective = false;
  UnpackColor(vertex[0]->diffuse, setup.flatDiffuse);
  UnpackColor(vertex[0]->specular, setup.flatSpecular);
  if (setup.gouraud)
    for (int channel = 0; channel < 4; ++channel) {
      setup.diffuse[channel] = AttributePlane{static_cast<double>(setup.flatDiffuse[channel]), 0.0, 0.0};
      if (state.stagesReadSpecular) {
        double values[3];
        for (int k = 0; k < 3; ++k) values[k] = (vertex[k]->specular >> (8 * channel)) & 0xFF;
        setup.specular[channel] = MakePlane(corners.x, corners.y, values, corners.area);
      } else {
        setup.specular[channel] = AttributePlane{0.0, 0.0, 0.0};
      }
    }
  MarkUsedSets(state, &setup);
  for (int stage = 0; stage < state.stageCount; ++stage) {
    const int set = state.stages[stage].texCoordSet;
    if (!setup.setUsed[set]) setup.u[set] = setup.v[set] = AttributePlane{0.0, 0.0, 0.0};
  }
  for (int set = 0; set < kMaxTexCoordSets; ++set)
    if (setup.setUsed[set]) MakeCoordinatePlanes(corners, vertex, set, &setup.u[set], &setup.v[set]);
  ChooseLevels(state, &setup);
  return true;
}

// What DrawUnitRectangle reads of a half, as SetUpPlanes sets it up. False where the half is in
// perspective or shaded from more than one diffuse colour (the full set-up then decides). Inlined in
// DrawRectangle: called, it took a sprite's draw 2% longer.
__attribute__((always_inline)) inline bool SetUpRectangleHalf(const PipelineState& state, const SnappedTriangle& t,
                                                              RectangleHalf* out) {
  if (state.stageCount < 1) return false;
  const ScreenVertex* const* vertex = t.vertex;
  if (!FlatAndOneColor(state, vertex)) return false;
  const PixelCorners corners = CornersInPixels(t);
  out->x0 = corners.x[0];
  out->y0 = corners.y[0];
  UnpackColor(vertex[0]->diffuse, out->diffuse);
  MakeCoordinatePlanes(corners, vertex, state.stages[0].texCoordSet, &out->u, &out->v);
  return true;
}

// One snapped triangle with its planes, on its fast span when one serves it, else pixel by pixel.
void DrawSetUpTriangle(const PipelineState& state, const SnappedTriangle& snapped, TriangleSetup& setup);

}  // namespace

bool DrawRectangle(const PipelineState& state, const ScreenVertex* const first[3],
                   const ScreenVertex* const second[3]) {
  if (!state.fastPaths || !FastRectanglePossible(state) || !state.target) return false;
  // A quick refusal before any snapping: the six corners of an axis-aligned rectangle take two x
  // and two y values between them. (Distinct values that snap alike are refused too; the two
  // triangles then draw the same bytes.) Each vertex is the corner (x is xb) + 2 (y is yb).
  const ScreenVertex* const* vertices[2] = {first, second};
  const float xa = first[0]->x, ya = first[0]->y;
  float xb = xa, yb = ya;
  int cornerOf[2][3];
  int corners[2] = {0, 0};  // A bit for each corner a half touches.
  for (int half = 0; half < 2; ++half)
    for (int k = 0; k < 3; ++k) {
      const ScreenVertex& vertex = *vertices[half][k];
      const float x = vertex.x, y = vertex.y;
      if (x != xa && x != xb) {
        if (xb != xa) return false;
        xb = x;
      }
      if (y != ya && y != yb) {
        if (yb != ya) return false;
        yb = y;
      }
      if (!std::isfinite(vertex.z) || !std::isfinite(vertex.rhw)) return false;
      cornerOf[half][k] = (x != xa ? 1 : 0) + (y != ya ? 2 : 0);
      corners[half] |= 1 << cornerOf[half][k];
    }
  // The two must be the halves of one axis-aligned rectangle, cut along a diagonal: four corners
  // between them, each triangle on three (three of the four bits), the two shared ones opposite
  // (whichever of a and b lies left or above).
  auto threeCorners = [](int bits) { return bits == 0b0111 || bits == 0b1011 || bits == 0b1101 || bits == 0b1110; };
  const int shared = corners[0] & corners[1];
  if (!threeCorners(corners[0]) || !threeCorners(corners[1]) || (corners[0] | corners[1]) != 15 ||
      (shared != 0b1001 && shared != 0b0110))
    return false;
  // Usable, as SnapTriangle asks of every vertex, and snapped: each axis's two values once for the
  // six vertices. The top-left rule then gives every pixel of the rectangle to exactly one half:
  // those with L <= x * 256 < R and T <= y * 256 < B.
  for (const float coordinate : {xa, xb, ya, yb})
    if (!std::isfinite(coordinate) || !(std::fabs(coordinate) < kLargestCoordinate)) return false;
  const int64_t snappedX[2] = {SnapToSubpixels(xa), SnapToSubpixels(xb)};
  const int64_t snappedY[2] = {SnapToSubpixels(ya), SnapToSubpixels(yb)};
  const int64_t L = std::min(snappedX[0], snappedX[1]), R = std::max(snappedX[0], snappedX[1]);
  const int64_t T = std::min(snappedY[0], snappedY[1]), B = std::max(snappedY[0], snappedY[1]);
  if (L == R || T == B) return false;
  SnappedTriangle halves[2];
  for (int half = 0; half < 2; ++half)
    for (int k = 0; k < 3; ++k) {
      SnappedTriangle& t = halves[half];
      t.vertex[k] = vertices[half][k];
      t.X[k] = snappedX[cornerOf[half][k] & 1];
      t.Y[k] = snappedY[cornerOf[half][k] >> 1];
    }
  // The rest of SnapTriangle for each half: culling, the clockwise turn and the pixel bounds, which
  // the halves share (three corners span both x and both y values). Whole pixels from 1/256 ones
  // by an arithmetic shift, which floors.
  const RECT& clip = state.clip;
  const int boundsLeft = static_cast<int>(std::max<int64_t>(clip.left, -((-L) >> 8)));
  const int boundsRight = static_cast<int>(std::min<int64_t>(clip.right - 1, R >> 8));
  const int boundsTop = static_cast<int>(std::max<int64_t>(clip.top, -((-T) >> 8)));
  const int boundsBottom = static_cast<int>(std::min<int64_t>(clip.bottom - 1, B >> 8));
  if (boundsLeft > boundsRight || boundsTop > boundsBottom) return false;
  for (SnappedTriangle& t : halves) {
    if (!TurnClockwise(state, &t)) return false;
    t.left = boundsLeft;
    t.right = boundsRight;
    t.top = boundsTop;
    t.bottom = boundsBottom;
  }
  const int left = boundsLeft, top = boundsTop;
  const int right = static_cast<int>(std::min<int64_t>(clip.right - 1, (R - 1) >> 8));
  const int bottom = static_cast<int>(std::min<int64_t>(clip.bottom - 1, (B - 1) >> 8));
  if (left > right || top > bottom) return true;
  // A 1:1 sprite or glyph is told from the first stage's planes alone.
  RectangleHalf planes[2];
  if (SetUpRectangleHalf(state, halves[0], &planes[0]) && SetUpRectangleHalf(state, halves[1], &planes[1]) &&
      DrawUnitRectangle(state, planes, left, top, right, bottom)) {
    if (state.pathCounter) state.pathCounter->Count(true, int64_t{right - left + 1} * (bottom - top + 1));
    return true;
  }
  TriangleSetup setups[2];
  const bool served = SetUpServedPlanes(state, halves[0], &setups[0]) &&
                      SetUpServedPlanes(state, halves[1], &setups[1]);
  auto setUpInFull = [&] {
    for (int half = 0; half < 2; ++half) {
      setups[half] = TriangleSetup{};
      SetUpPlanes(state, halves[half], &setups[half]);
    }
  };
  if (!served) setUpInFull();
  if (DrawFastRectangle(state, setups, left, top, right, bottom)) {
    if (state.pathCounter) state.pathCounter->Count(true, int64_t{right - left + 1} * (bottom - top + 1));
    return true;
  }
  // A turned picture, a stretched one with pixels too near texel edges to share their rows' and
  // columns' texels, or one reaching past its texture 1:1: the two halves as triangles, with all
  // their planes.
  if (served) setUpInFull();
  for (int half = 0; half < 2; ++half) DrawSetUpTriangle(state, halves[half], setups[half]);
  return true;
}

void DrawTriangle(const PipelineState& state, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c) {
  SnappedTriangle snapped;
  if (!SnapTriangle(state, a, b, c, &snapped)) return;
  TriangleSetup setup;
  SetUpPlanes(state, snapped, &setup);
  DrawSetUpTriangle(state, snapped, setup);
}

namespace {

// The rows of a snapped triangle with the edges that bound each row's span, ready to walk; false
// where it covers no row.
inline bool SetUpRows(const SnappedTriangle& snapped, TriangleRows* out) {
  const int64_t* X = snapped.X;
  const int64_t* Y = snapped.Y;
  TriangleRows& rows = *out;
  rows.left = snapped.left;
  rows.right = snapped.right;
  // Edge k runs from vertex k to vertex k+1; the inside is where E >= threshold. A level edge bounds
  // the rows alone: a top edge (threshold 0) from its row on, a bottom edge (threshold 1) before it.
  int64_t top = snapped.top, bottom = snapped.bottom;
  for (int k = 0; k < 3; ++k) {
    const int next = (k + 1) % 3;
    if (Y[next] != Y[k]) continue;
    if (X[next] > X[k])
      top = std::max(top, -((-Y[k]) >> 8));
    else
      bottom = std::min(bottom, (Y[k] - 1) >> 8);
  }
  if (top > bottom) return false;
  rows.top = static_cast<int>(top);
  rows.bottom = static_cast<int>(bottom);
  // The counts in locals: kept in the rows, every edge would read them back past its stores.
  int leftCount = 0, rightCount = 0;
  for (int k = 0; k < 3; ++k) {
    const int next = (k + 1) % 3;
    const int64_t dxs = X[next] - X[k], dys = Y[next] - Y[k];
    if (dys == 0) continue;
    const int64_t stepX = -dys * 256, threshold = dys < 0 ? 0 : 1;
    TriangleRows::EdgeWalk& walk = stepX > 0 ? rows.walks[0][leftCount++] : rows.walks[1][rightCount++];
    walk.divisor = stepX > 0 ? stepX : -stepX;
    const int64_t numerator = dxs * (top * 256 - Y[k]) + dys * X[k] - threshold;
    FloorDivide(numerator, walk.divisor, &walk.quotient, &walk.remainder);
    FloorDivide(dxs * 256, walk.divisor, &walk.rowQuotient, &walk.rowRemainder);
  }
  rows.walkCount[0] = leftCount;
  rows.walkCount[1] = rightCount;
  return true;
}

// The rows of a triangle (not yet walked): all at once on `fastTriangle` where there is one, else
// span by span on `fastSpan`, or pixel by pixel where neither serves.
void DrawRows(const PipelineState& state, const TriangleSetup& setup, TriangleRows& rows, FastSpanFunction fastSpan,
              FastTriangleFunction fastTriangle) {
  if (fastTriangle) {
    fastTriangle(state, setup, rows);
    return;
  }
  // Cleared only for the plain path: a small triangle's fast spans pay more for clearing it than for a row.
  PixelInput input;
  if (!fastSpan) input = PixelInput{};
  for (int py = rows.top; py <= rows.bottom; ++py) {
    int spanLeft, spanRight;
    if (!rows.NextSpan(&spanLeft, &spanRight)) continue;
    if (state.pathCounter) state.pathCounter->Count(fastSpan != nullptr, spanRight - spanLeft + 1);
    if (fastSpan) {
      fastSpan(state, setup, py, spanLeft, spanRight);
      continue;
    }
    for (int px = spanLeft; px <= spanRight; ++px) {
      InterpolatePixel(setup, px, py, &input);
      ShadePixel(state, input, px, py);
    }
  }
}

void DrawSetUpTriangle(const PipelineState& state, const SnappedTriangle& snapped, TriangleSetup& setup) {
  TriangleRows rows;
  if (!SetUpRows(snapped, &rows)) return;
  FastTriangleFunction fastTriangle = nullptr;
  const FastSpanFunction fastSpan = state.fastPaths ? FindTriangleSpan(state, &setup, rows.left, rows.top, rows.right,
                                                                       rows.bottom, &fastTriangle)
                                                    : nullptr;
  DrawRows(state, setup, rows, fastSpan, fastTriangle);
}

// A triangle of a draw call drawn on the call's fast spans (`spans`, prepared with `setup`): only
// what is its own is set up over what the state put in `setup`, the planes of the first stage's
// coordinates with SetUpPlanes' arithmetic, and its span is found from them (FindDrawCallSpan).
// False, with nothing drawn, where the triangle is in perspective or shaded from more than one
// diffuse colour: the full set-up then decides.
bool DrawLeanTriangle(const PipelineState& state, DrawCallSpans* spans, const SnappedTriangle& t,
                      TriangleSetup& setup) {
  const ScreenVertex* const* vertex = t.vertex;
  if (!FlatAndOneColor(state, vertex)) return false;
  const uint32_t diffuse = vertex[0]->diffuse;
  const PixelCorners corners = CornersInPixels(t);
  setup.x0 = corners.x[0];
  setup.y0 = corners.y[0];
  const int set = state.stages[0].texCoordSet;
  const PlanePair planes = MakeCoordinatePlanePair(corners, vertex, set);
  SplitPlanePair(planes, &setup.u[set], &setup.v[set]);
  // The rows' edges after the planes: their divisions then run while the planes' still do.
  TriangleRows rows;
  if (!SetUpRows(t, &rows)) return true;
  FastTriangleFunction fastTriangle = nullptr;
  const FastSpanFunction fastSpan = FindDrawCallSpan(state, spans, &setup, planes, diffuse, rows.left, rows.top,
                                                     rows.right, rows.bottom, &fastTriangle);
  DrawRows(state, setup, rows, fastSpan, fastTriangle);
  return true;
}

}  // namespace

void DrawSnappedTriangles(const PipelineState& state, const ScreenVertex* vertices, const SnappedPosition* positions,
                          const std::array<uint32_t, 3>* triangles, size_t count) {
  // One setup for every triangle the call's fast spans draw: the state's part is filled in once.
  TriangleSetup lean;
  DrawCallSpans spans;
  const bool leanPath = state.fastPaths && state.target && PrepareDrawCallSpans(state, &lean, &spans);
  for (size_t i = 0; i < count; ++i) {
    const std::array<uint32_t, 3>& corners = triangles[i];
    const ScreenVertex& a = vertices[corners[0]];
    const ScreenVertex& b = vertices[corners[1]];
    const ScreenVertex& c = vertices[corners[2]];
    const SnappedPosition* const at[3] = {&positions[corners[0]], &positions[corners[1]], &positions[corners[2]]};
    SnappedTriangle snapped;
    if (!PlaceTriangle(state, a, b, c, at, &snapped)) continue;
    if (leanPath && DrawLeanTriangle(state, &spans, snapped, lean)) continue;
    TriangleSetup setup;
    SetUpPlanes(state, snapped, &setup);
    DrawSetUpTriangle(state, snapped, setup);
  }
}

namespace {

void ShadeVertexAt(const PipelineState& state, const ScreenVertex& from, const ScreenVertex& to, double t,
                   const ScreenVertex& flat, int px, int py) {
  if (px < state.clip.left || px >= state.clip.right || py < state.clip.top || py >= state.clip.bottom) return;
  if (state.pathCounter) state.pathCounter->Count(false, 1);
  PixelInput input{};
  input.z = static_cast<float>(from.z + (to.z - from.z) * t);
  for (int channel = 0; channel < 4; ++channel) {
    int shift = 8 * channel;
    if (state.flatShading) {
      input.diffuse[channel] = (flat.diffuse >> shift) & 0xFF;
      input.specular[channel] = (flat.specular >> shift) & 0xFF;
    } else {
      double d0 = (from.diffuse >> shift) & 0xFF, d1 = (to.diffuse >> shift) & 0xFF;
      double s0 = (from.specular >> shift) & 0xFF, s1 = (to.specular >> shift) & 0xFF;
      input.diffuse[channel] = RoundChannel(d0 + (d1 - d0) * t);
      input.specular[channel] = RoundChannel(s0 + (s1 - s0) * t);
    }
  }
  for (int set = 0; set < kMaxTexCoordSets; ++set) {
    input.u[set] = static_cast<float>(from.tex[set][0] + (to.tex[set][0] - from.tex[set][0]) * t);
    input.v[set] = static_cast<float>(from.tex[set][1] + (to.tex[set][1] - from.tex[set][1]) * t);
  }
  for (int stage = 0; stage < kStageCount; ++stage) {
    input.level[stage] = 0;
    input.filter[stage] = state.stages[stage].sampler.magFilter;
  }
  ShadePixel(state, input, px, py);
}
}  // namespace

void DrawPoint(const PipelineState& state, const ScreenVertex& a) {
  if (!state.target || !Usable(a)) return;
  int px = static_cast<int>(std::ceil(a.x - 0.5f)), py = static_cast<int>(std::ceil(a.y - 0.5f));
  ShadeVertexAt(state, a, a, 0.0, a, px, py);
}

void DrawLine(const PipelineState& state, const ScreenVertex& a, const ScreenVertex& b, bool lastPixel) {
  if (!state.target || !Usable(a) || !Usable(b)) return;
  // Steps along the major axis one pixel at a time; the minor coordinate is rounded at each
  // pixel centre. The end pixel is drawn only when the last-pixel state asks for it.
  double dx = b.x - a.x, dy = b.y - a.y;
  bool xMajor = std::fabs(dx) >= std::fabs(dy);
  double start = xMajor ? a.x : a.y, end = xMajor ? b.x : b.y;
  if (start == end && (xMajor ? dy : dx) == 0) return;
  int first = static_cast<int>(std::floor(start + 0.5)), last = static_cast<int>(std::floor(end + 0.5));
  int step = last >= first ? 1 : -1;
  int count = std::abs(last - first) + (lastPixel ? 1 : 0);
  double length = end - start;
  for (int i = 0; i < count; ++i) {
    int major = first + i * step;
    double t = length != 0 ? std::clamp((major - start) / length, 0.0, 1.0) : 0.0;
    double minor = xMajor ? a.y + dy * t : a.x + dx * t;
    int minorPixel = static_cast<int>(std::floor(minor + 0.5));
    if (xMajor)
      ShadeVertexAt(state, a, b, t, a, major, minorPixel);
    else
      ShadeVertexAt(state, a, b, t, a, minorPixel, major);
  }
}

}  // namespace platform::d3d9
