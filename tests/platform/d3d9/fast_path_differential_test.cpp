// The rasteriser's fast span paths against the plain path: many seeded random scenes in the
// states the fast paths serve (and a few they do not) must give the same bytes on both.
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "../../../platform/d3d9/channel_math.h"  // The shared rounding, checked over every input.
#include "quad_differential_fixture.h"

namespace d3d9_test {
namespace {

TEST_F(DeviceTest, FastPathsGiveThePlainPathsBytes) {
  std::mt19937 random(7);
  std::vector<uint32_t> texels(16 * 8);
  for (uint32_t& texel : texels) texel = random();
  IDirect3DTexture9* texture = MakeTexture(16, 8, texels);
  IDirect3DTexture9* opaque = MakeTexture(16, 8, texels, D3DFMT_X8R8G8B8);
  const DWORD stageChoices[][2] = {{D3DTOP_SELECTARG1, D3DTA_DIFFUSE},
                                   {D3DTOP_MODULATE, D3DTA_DIFFUSE},
                                   {D3DTOP_SELECTARG2, D3DTA_DIFFUSE},
                                   {D3DTOP_MODULATE2X, D3DTA_DIFFUSE}};
  uint64_t checksum = 0xCBF29CE484222325ull;
  for (int scene = 0; scene < 120; ++scene) {
    device_->SetTexture(0, scene % 2 ? texture : opaque);
    const DWORD* stage = stageChoices[random() % 4];
    UseStage(stage[0], D3DTA_TEXTURE, stage[1], stage[0], D3DTA_TEXTURE, stage[1]);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, random() % 2);
    device_->SetRenderState(D3DRS_SRCBLEND, random() % 4 ? D3DBLEND_SRCALPHA : D3DBLEND_ONE);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device_->SetRenderState(D3DRS_ALPHATESTENABLE, random() % 2);
    device_->SetRenderState(D3DRS_ALPHAFUNC, 1 + random() % 8);
    device_->SetRenderState(D3DRS_ALPHAREF, random() % 256);
    device_->SetRenderState(D3DRS_SHADEMODE, random() % 2 ? D3DSHADE_FLAT : D3DSHADE_GOURAUD);
    device_->SetSamplerState(0, D3DSAMP_ADDRESSU, random() % 5 ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
    std::vector<TexturedVertex> vertices(12);
    for (TexturedVertex& vertex : vertices) {
      vertex = {static_cast<float>(random() % 2400) / 64.0f - 3.0f,
                static_cast<float>(random() % 2400) / 64.0f - 3.0f,
                0.0f,
                1.0f,
                static_cast<DWORD>(random()),
                static_cast<float>(random() % 300) / 100.0f - 1.0f,
                static_cast<float>(random() % 300) / 100.0f - 1.0f};
    }
    std::vector<uint32_t> results[2];
    for (int fast = 0; fast < 2; ++fast) {
      platform::testing::UseRasterFastPaths(fast != 0);
      Fill(0xFF000000u | (scene * 0x010203u));
      ASSERT_EQ(device_->BeginScene(), D3D_OK);
      ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 4, vertices.data(), sizeof(TexturedVertex)), D3D_OK);
      ASSERT_EQ(device_->EndScene(), D3D_OK);
      results[fast] = ReadBackBuffer();
    }
    ASSERT_EQ(results[0], results[1]) << "scene " << scene;
    FoldChecksum(results[0], &checksum);
  }
  // The same seeded scenes always give the same pictures: a change that moved both paths alike
  // shows here.
  EXPECT_EQ(checksum, 0xA7A9995384D5C39Dull) << std::hex << "0x" << checksum;
}

// The division-free rounding must equal the plain one for every value a channel product or a
// blend sum can take.
TEST(ChannelMath, DivisionFreeRoundingMatchesOverEveryInput) {
  for (int value = 0; value <= 65535; ++value)
    ASSERT_EQ(platform::d3d9::Div255Product(value), platform::d3d9::Div255(value)) << value;
}

// Untextured triangles take their colour from the stages once for a run of triangles of one colour;
// triangles of the same diffuse colour but another specular colour, which a stage may read, each
// take their own. Three rectangles in one state, the stage's colour the specular colour, flat shaded.
TEST_F(DeviceTest, UntexturedTrianglesOfOneDiffuseColourTakeTheirOwnSpecularColour) {
  struct Vertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
  };
  device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
  device_->SetTexture(0, nullptr);
  UseStage(D3DTOP_SELECTARG1, D3DTA_SPECULAR, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
  device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  const DWORD speculars[3] = {0x00102030, 0x00405060, 0x00102030};
  for (bool fast : {true, false}) {
    platform::testing::UseRasterFastPaths(fast);
    Fill(0xFF000000);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    for (int i = 0; i < 3; ++i) {
      const float left = static_cast<float>(i * 4) - 0.5f;
      const Vertex quad[4] = {{left, -0.5f, 0, 1, 0xFF808080, speculars[i]},
                              {left + 4, -0.5f, 0, 1, 0xFF808080, speculars[i]},
                              {left, 3.5f, 0, 1, 0xFF808080, speculars[i]},
                              {left + 4, 3.5f, 0, 1, 0xFF808080, speculars[i]}};
      ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    }
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(pixels[i * 4 + 1], 0xFF000000u | speculars[i]) << "rectangle " << i << (fast ? " (fast)" : "");
  }
  platform::testing::UseRasterFastPaths(true);
  device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  device_->SetFVF(kTexturedFvf);
}

// Under Gouraud shading a specular colour the stages read is interpolated, with specular lighting
// and fog off, on both paths. One triangle of one diffuse colour, its specular green 0 at x = 0 and
// 160 at x = 16: 10 a pixel along x, whole at every pixel centre.
TEST_F(DeviceTest, GouraudShadingInterpolatesTheSpecularColourTheStagesRead) {
  struct Vertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
  };
  device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
  device_->SetTexture(0, nullptr);
  UseStage(D3DTOP_SELECTARG1, D3DTA_SPECULAR, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
  const Vertex triangle[3] = {
      {0, 0, 0, 1, 0xFF808080, 0}, {16, 0, 0, 1, 0xFF808080, 0x0000A000}, {0, 16, 0, 1, 0xFF808080, 0}};
  for (bool fast : {true, false}) {
    platform::testing::UseRasterFastPaths(fast);
    Fill(0xFF000000);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    for (const int x : {1, 4, 8, 12})
      EXPECT_EQ(pixels[2 * kSize + x], 0xFF000000u | (10u * x) << 8) << "x " << x << (fast ? " (fast)" : "");
  }
  platform::testing::UseRasterFastPaths(true);
  device_->SetFVF(kTexturedFvf);
}

// Triangles whose texture coordinates step across texels the way sprites do: 1:1 and scaled
// maps, half-texel and exact-edge offsets (where the stepped coordinate has to give way to the
// plain formula), mirrored and rotated maps, and coordinates far outside the texture.
TEST_F(DeviceTest, SteppedTextureCoordinatesGiveThePlainPathsBytes) {
  std::mt19937 random(11);
  std::vector<uint32_t> texels(32 * 32);
  for (uint32_t& texel : texels) texel = random();
  IDirect3DTexture9* textures[] = {MakeTexture(32, 32, texels), MakeTexture(32, 32, texels, D3DFMT_X8R8G8B8),
                                   MakeTexture(16, 8, texels), MakeTexture(7, 5, texels)};
  const int sizes[][2] = {{32, 32}, {32, 32}, {16, 8}, {7, 5}};
  const float offsets[] = {0.0f, 0.5f, 0.25f, 1e-6f, -1e-6f, 0.4999999f, 0.5000001f, 3.0f, -2.5f};
  const float scales[] = {1.0f, 1.0f, 1.0f, -1.0f, 2.0f, 0.5f, 1.0f / 3.0f, 1.0000001f, 0.9999999f, 40.0f, 1e5f};
  for (int scene = 0; scene < 400; ++scene) {
    int which = random() % 4;
    device_->SetTexture(0, textures[which]);
    float width = static_cast<float>(sizes[which][0]), height = static_cast<float>(sizes[which][1]);
    bool modulate = random() % 2;
    UseStage(modulate ? D3DTOP_MODULATE : D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE,
             modulate ? D3DTOP_MODULATE : D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, random() % 2);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device_->SetRenderState(D3DRS_ALPHATESTENABLE, random() % 4 == 0);
    device_->SetRenderState(D3DRS_ALPHAFUNC, 1 + random() % 8);
    device_->SetRenderState(D3DRS_ALPHAREF, random() % 256);
    device_->SetRenderState(D3DRS_SHADEMODE, random() % 2 ? D3DSHADE_FLAT : D3DSHADE_GOURAUD);
    // Mostly one colour for all three vertices (white or not), as sprites are drawn.
    DWORD colors[3];
    DWORD shared = random() % 2 ? 0xFFFFFFFFu : static_cast<DWORD>(random());
    for (DWORD& color : colors) color = random() % 4 ? shared : static_cast<DWORD>(random());
    float scaleU = scales[random() % 11], scaleV = random() % 2 ? scaleU : scales[random() % 11];
    float offsetU = offsets[random() % 9], offsetV = offsets[random() % 9];
    float shift = (random() % 5) * 0.25f - 0.5f;
    float rotation = random() % 3 == 0 ? static_cast<float>(random() % 628) / 100.0f : 0.0f;
    TexturedVertex vertices[3];
    for (int k = 0; k < 3; ++k) {
      float x = static_cast<float>(random() % 48) - 8.0f + shift, y = static_cast<float>(random() % 48) - 8.0f + shift;
      float tx = x * std::cos(rotation) + y * std::sin(rotation), ty = y * std::cos(rotation) - x * std::sin(rotation);
      vertices[k] = {x, y, 0.0f, 1.0f, colors[k], (tx * scaleU + offsetU) / width, (ty * scaleV + offsetV) / height};
    }
    std::vector<uint32_t> results[2];
    for (int fast = 0; fast < 2; ++fast) {
      platform::testing::UseRasterFastPaths(fast != 0);
      Fill(0xFF000000u | (scene * 0x030507u));
      ASSERT_EQ(device_->BeginScene(), D3D_OK);
      ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, sizeof(TexturedVertex)), D3D_OK);
      ASSERT_EQ(device_->EndScene(), D3D_OK);
      results[fast] = ReadBackBuffer();
    }
    ASSERT_EQ(results[0], results[1]) << "scene " << scene;
  }
}

// Which pixels a triangle covers, against the fill rule evaluated at every pixel on its own:
// positions snapped to 1/256 pixel, a pixel centre inside where every edge function is positive,
// or zero on a top or left edge. Thin, steep and nearly flat triangles, and ones reaching past
// the buffer, so that the rasteriser's row-to-row edge stepping meets every kind of slope.
TEST_F(DeviceTest, TriangleCoverageFollowsTheFillRuleAtEveryPixel) {
  device_->SetTexture(0, nullptr);
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  UseStage(D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
  std::mt19937 random(23);
  int mismatches = 0;
  for (int scene = 0; scene < 400; ++scene) {
    TexturedVertex vertices[3];
    int64_t X[3], Y[3];
    // The last scenes put every vertex half way between two snapped positions, on either side of 0.
    const float half = scene >= 300 ? 1.0f / 512 : 0.0f;
    for (int k = 0; k < 3; ++k) {
      const float x = static_cast<float>(static_cast<int>(random() % 3200) - 800) / 64.0f + half;
      const float y = static_cast<float>(static_cast<int>(random() % 3200) - 800) / 64.0f + half;
      vertices[k] = {x, y, 0, 1, 0xFFFFFFFF, 0, 0};
    }
    if (scene % 3 == 1) vertices[2].x = vertices[1].x + (random() % 2 ? 0.01f : 0.0f);  // steep
    if (scene % 3 == 2) vertices[2].y = vertices[1].y;                                  // flat edge
    for (int k = 0; k < 3; ++k) {
      X[k] = std::llround(vertices[k].x * 256.0);
      Y[k] = std::llround(vertices[k].y * 256.0);
    }
    const int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
    int order[3] = {0, 1, 2};
    if (area < 0) std::swap(order[1], order[2]);
    Fill(0xFF000000);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, sizeof(TexturedVertex)), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    for (int py = 0; py < kSize; ++py)
      for (int px = 0; px < kSize; ++px) {
        bool inside = area != 0;
        for (int e = 0; e < 3 && inside; ++e) {
          const int k = order[e], next = order[(e + 1) % 3];
          const int64_t dx = X[next] - X[k], dy = Y[next] - Y[k];
          const int64_t edge = dx * (static_cast<int64_t>(py) * 256 - Y[k]) -
                               dy * (static_cast<int64_t>(px) * 256 - X[k]);
          const bool topOrLeft = (dy == 0 && dx > 0) || dy < 0;
          inside = edge > 0 || (edge == 0 && topOrLeft);
        }
        const bool drawn = pixels[py * kSize + px] == 0xFFFFFFFFu;
        if (drawn != inside && ++mismatches <= 5)
          ADD_FAILURE() << "scene " << scene << " pixel " << px << "," << py << (inside ? " missed" : " drawn");
      }
  }
  EXPECT_EQ(mismatches, 0);
}

// The indices of a side x side grid of vertices as the library sends it: one strip, each row pair
// joined to the next by a repeated index.
std::vector<uint16_t> GridStrip(int side) {
  std::vector<uint16_t> indices;
  for (int r = 0; r + 1 < side; ++r) {
    if (r > 0) indices.push_back(static_cast<uint16_t>((r + 1) * side));
    for (int c = 0; c < side; ++c) {
      indices.push_back(static_cast<uint16_t>((r + 1) * side + c));
      indices.push_back(static_cast<uint16_t>(r * side + c));
    }
    if (r + 2 < side) indices.push_back(indices.back());
  }
  return indices;
}

// The four corners (top-left, top-right, bottom-left, bottom-right) of a width x height rectangle
// at (x, y) in one colour, its texel coordinates running from `texel` by `move` texels across and
// down a texture of `textureWidth` x `textureHeight`.
void RectangleCorners(float x, float y, int width, int height, DWORD color, const float texel[2], const float move[2],
                      int textureWidth, int textureHeight, TexturedVertex corners[4]) {
  for (int k = 0; k < 4; ++k) {
    const float right = static_cast<float>(k & 1), bottom = static_cast<float>(k >> 1);
    corners[k] = {x + right * width,
                  y + bottom * height,
                  0,
                  1,
                  color,
                  (texel[0] + right * move[0]) / textureWidth,
                  (texel[1] + bottom * move[1]) / textureHeight};
  }
}

// Glyph and sprite quads as the library draws them onto a larger target: axis-aligned, one texel
// per pixel, at the half-pixel offset the library gives its corners (and a few other sub-pixel
// offsets), every size from 1 to 64. The textures are in the formats the glyph caches and sprites
// use (16-bit with alpha, 32-bit, alpha only), and the stage takes colour and alpha each from the
// texture alone or times the diffuse colour, opaque, blended or through the alpha test.
TEST_F(QuadDifferentialTest, GlyphAndSpriteQuadsGiveThePlainPathsBytes) {
  std::mt19937 random(31);
  const std::vector<IDirect3DTexture9*> textures = MakeRawTextures(72, 70,
                                                                   {{D3DFMT_A4R4G4B4, 2},
                                                                    {D3DFMT_A1R5G5B5, 2},
                                                                    {D3DFMT_A8R8G8B8, 4},
                                                                    {D3DFMT_X8R8G8B8, 4},
                                                                    {D3DFMT_R5G6B5, 2},
                                                                    {D3DFMT_X1R5G5B5, 2},
                                                                    {D3DFMT_A8, 1}},
                                                                   &random);
  // Each stage part: the texture alone (in either argument) or times the diffuse colour.
  const DWORD parts[][3] = {{D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE},
                            {D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTA_TEXTURE},
                            {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE},
                            {D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE}};
  // Corner offsets: the library's half pixel, whole pixels, and off-grid ones.
  const float offsets[] = {-0.5f, -0.5f, -0.5f, 0.0f, 0.25f, -0.5f + 1.0f / 256, -0.5f - 1.0f / 512};
  const DWORD colors[] = {0xFFFFFFFFu, 0xFF0000FFu, 0x80FFFFFFu, 0x00FFFFFFu, 0xFFFFFF00u};
  const DWORD alphaTests[][2] = {{D3DCMP_GREATER, 16}, {D3DCMP_GREATEREQUAL, 128}, {D3DCMP_LESS, 200}};
  uint64_t checksum = 0xCBF29CE484222325ull;
  int scenes = 0;
  for (int size = 1; size <= 64; ++size) {
    for (int repeat = 0; repeat < 5; ++repeat, ++scenes) {
      const int which = (size + repeat) % 7;
      device_->SetTexture(0, textures[which]);
      const DWORD* color = parts[random() % 4];
      const DWORD* alpha = parts[random() % 4];
      UseStage(color[0], color[1], color[2], alpha[0], alpha[1], alpha[2]);
      const int mode = random() % 4;  // opaque, blended, alpha-tested, blended and alpha-tested
      device_->SetRenderState(D3DRS_ALPHABLENDENABLE, mode & 1);
      device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      device_->SetRenderState(D3DRS_ALPHATESTENABLE, mode >= 2);
      const DWORD* test = alphaTests[random() % 3];
      device_->SetRenderState(D3DRS_ALPHAFUNC, test[0]);
      device_->SetRenderState(D3DRS_ALPHAREF, test[1]);
      const bool gouraud = random() % 3 == 0;
      device_->SetRenderState(D3DRS_SHADEMODE, gouraud ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
      DWORD diffuse[4];
      const DWORD shared = random() % 3 ? colors[random() % 5] : static_cast<DWORD>(random());
      for (DWORD& vertex : diffuse) vertex = gouraud && random() % 2 ? static_cast<DWORD>(random()) : shared;
      const float x = static_cast<float>(random() % 12) + offsets[random() % 7];
      const float y = static_cast<float>(random() % 12) + offsets[random() % 7];
      // The cell of the texture the quad shows, in texels.
      const float cellX = static_cast<float>(random() % (72 - size + 1)),
                  cellY = static_cast<float>(random() % (70 - size + 1));
      const float w = static_cast<float>(size), h = static_cast<float>(size % 5 == 0 ? size / 2 + 1 : size);
      auto u = [](float texel) { return texel / 72.0f; };
      auto v = [](float texel) { return texel / 70.0f; };
      const TexturedVertex strip[4] = {{x, y, 0, 1, diffuse[0], u(cellX), v(cellY)},
                                       {x + w, y, 0, 1, diffuse[1], u(cellX + w), v(cellY)},
                                       {x, y + h, 0, 1, diffuse[2], u(cellX), v(cellY + h)},
                                       {x + w, y + h, 0, 1, diffuse[3], u(cellX + w), v(cellY + h)}};
      IDirect3DSurface9* target = targets_[random() % 2];
      std::vector<uint32_t> results[2];
      DrawBoth(target, strip, 0x80000000u | (random() & 0xFFFFFF), results);
      ASSERT_EQ(results[0], results[1]) << "size " << size << " scene " << scenes << " format " << which;
      FoldChecksum(results[0], &checksum);
    }
  }
  EXPECT_EQ(checksum, 0x7CB2A62855B2C9C1ull) << std::hex << "0x" << checksum;
}

// The set-ups the library draws with besides the plain sprite ones, through the staged spans: the
// stage's alpha from the diffuse colour, the colour complemented, a second stage blending toward
// the texture factor, no texture at all (boxes), and the blends of add, reverse subtract and
// multiply with any other blend state beside them; drawn as 1:1, scaled and mirrored rectangles
// (texel runs forwards and backwards, and stepped texels) and as turned and random triangles,
// onto targets with and without alpha, with the alpha test on or off.
TEST_F(QuadDifferentialTest, StagedSpansGiveThePlainPathsBytes) {
  std::mt19937 random(61);
  const std::vector<IDirect3DTexture9*> textures = MakeRawTextures(
      48, 40,
      {{D3DFMT_A8R8G8B8, 4}, {D3DFMT_X8R8G8B8, 4}, {D3DFMT_A4R4G4B4, 2}, {D3DFMT_A1R5G5B5, 2}, {D3DFMT_R5G6B5, 2}},
      &random);
  const DWORD complemented = D3DTA_COMPLEMENT | D3DTA_TEXTURE;
  // Colour and alpha of the first stage, then the second stage's colour operation and arguments
  // (D3DTOP_DISABLE: one stage).
  struct Stages {
    DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
    DWORD secondOp = D3DTOP_DISABLE, secondArg1 = D3DTA_CURRENT, secondArg2 = D3DTA_TFACTOR;
    bool textured = true;
  };
  const Stages stages[] = {
      {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE},
      {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE},
      {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE},
      {D3DTOP_SELECTARG1, complemented, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE},
      {D3DTOP_MODULATE, complemented, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE},
      {D3DTOP_MODULATE, D3DTA_DIFFUSE, complemented, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE},
      {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
       D3DTOP_BLENDCURRENTALPHA},
      {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE,
       D3DTOP_BLENDCURRENTALPHA},
      // Near misses the staged spans must leave to the plain path, or draw as it does.
      {D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE},
      {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
       D3DTA_DIFFUSE},
      {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE,
       D3DTOP_BLENDCURRENTALPHA, D3DTA_TFACTOR, D3DTA_CURRENT},
      // Untextured, as boxes are drawn in each blend mode.
      {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE,
       0, 0, false},
      {D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG2, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTOP_DISABLE,
       0, 0, false},
      {D3DTOP_BLENDDIFFUSEALPHA, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTOP_SELECTARG2, D3DTA_CURRENT, D3DTA_DIFFUSE,
       D3DTOP_DISABLE, 0, 0, false},
      {D3DTOP_SELECTARG1, D3DTA_COMPLEMENT | D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG2, D3DTA_CURRENT,
       D3DTA_DIFFUSE, D3DTOP_DISABLE, 0, 0, false},
  };
  // Source factor, destination factor, operation: the library's modes, then random ones.
  const DWORD blends[][3] = {
      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD}, {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD},
      {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT}, {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD},
      {D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR, D3DBLENDOP_ADD},    {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD}};
  const DWORD alphaTests[][2] = {
      {D3DCMP_GREATER, 0}, {D3DCMP_GREATER, 16}, {D3DCMP_GREATEREQUAL, 128}, {D3DCMP_LESS, 200}};
  const DWORD colors[] = {0xFFFFFFFFu, 0x80FFFFFFu, 0xC0FF8040u, 0x00FFFFFFu, 0xFF000000u};
  uint64_t checksum = 0xCBF29CE484222325ull;
  platform::testing::TakeRasterPathCounts();
  platform::testing::CountRasterPaths(true);
  for (int scene = 0; scene < 1500; ++scene) {
    const Stages& stage = stages[random() % (sizeof stages / sizeof stages[0])];
    device_->SetTexture(0, stage.textured || random() % 2 ? textures[random() % textures.size()] : nullptr);
    UseStage(stage.colorOp, stage.colorArg1, stage.colorArg2, stage.alphaOp, stage.alphaArg1, stage.alphaArg2);
    device_->SetTextureStageState(1, D3DTSS_COLOROP, stage.secondOp);
    device_->SetTextureStageState(1, D3DTSS_COLORARG1, stage.secondArg1);
    device_->SetTextureStageState(1, D3DTSS_COLORARG2, stage.secondArg2);
    device_->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device_->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    device_->SetRenderState(D3DRS_TEXTUREFACTOR, random() % 2 ? 0xFFFFFFFFu : static_cast<DWORD>(random()));
    const int blendChoice = static_cast<int>(random() % 9);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, blendChoice != 8);
    if (blendChoice < 6) {
      device_->SetRenderState(D3DRS_SRCBLEND, blends[blendChoice][0]);
      device_->SetRenderState(D3DRS_DESTBLEND, blends[blendChoice][1]);
      device_->SetRenderState(D3DRS_BLENDOP, blends[blendChoice][2]);
    } else {
      device_->SetRenderState(D3DRS_SRCBLEND, 1 + random() % 13);
      device_->SetRenderState(D3DRS_DESTBLEND, 1 + random() % 13);
      device_->SetRenderState(D3DRS_BLENDOP, 1 + random() % 5);
    }
    device_->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, blendChoice == 7);
    device_->SetRenderState(D3DRS_SRCBLENDALPHA, 1 + random() % 13);
    device_->SetRenderState(D3DRS_DESTBLENDALPHA, 1 + random() % 13);
    device_->SetRenderState(D3DRS_ALPHATESTENABLE, random() % 3 == 0);
    const DWORD* test = alphaTests[random() % 4];
    device_->SetRenderState(D3DRS_ALPHAFUNC, test[0]);
    device_->SetRenderState(D3DRS_ALPHAREF, test[1]);
    const bool gouraud = random() % 2;
    device_->SetRenderState(D3DRS_SHADEMODE, gouraud ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
    DWORD diffuse[4];
    const DWORD shared = random() % 3 ? colors[random() % 5] : static_cast<DWORD>(random());
    for (DWORD& vertex : diffuse) vertex = random() % 6 == 0 ? static_cast<DWORD>(random()) : shared;
    // A rectangle 1:1, scaled or mirrored (as a strip), or a turned or random triangle pair.
    const int shape = static_cast<int>(random() % 5);
    const float x = static_cast<float>(random() % 30) - 4.5f, y = static_cast<float>(random() % 30) - 4.5f;
    const float w = static_cast<float>(1 + random() % 44), h = static_cast<float>(1 + random() % 36);
    float u0 = static_cast<float>(random() % 40) / 48.0f, v0 = static_cast<float>(random() % 30) / 40.0f;
    float u1 = u0 + w / 48.0f, v1 = v0 + h / 40.0f;
    if (shape == 1) u1 = u0 + w / 48.0f * (0.25f + static_cast<float>(random() % 300) / 100.0f);
    if (shape == 2) std::swap(u0, u1);
    TexturedVertex strip[4] = {{x, y, 0, 1, diffuse[0], u0, v0},
                               {x + w, y, 0, 1, diffuse[1], u1, v0},
                               {x, y + h, 0, 1, diffuse[2], u0, v1},
                               {x + w, y + h, 0, 1, diffuse[3], u1, v1}};
    if (shape == 3) {
      const float turn = static_cast<float>(random() % 628) / 100.0f;
      for (TexturedVertex& vertex : strip) {
        const float dx = vertex.x - x, dy = vertex.y - y;
        vertex.x = x + 20 + dx * std::cos(turn) - dy * std::sin(turn);
        vertex.y = y + 20 + dx * std::sin(turn) + dy * std::cos(turn);
      }
    }
    if (shape == 4)
      for (TexturedVertex& vertex : strip) {
        vertex.x = static_cast<float>(random() % 5200) / 64.0f - 2.0f;
        vertex.y = static_cast<float>(random() % 5200) / 64.0f - 2.0f;
        vertex.u = static_cast<float>(random() % 300) / 100.0f - 1.0f;
        vertex.v = static_cast<float>(random() % 300) / 100.0f - 1.0f;
      }
    IDirect3DSurface9* target = targets_[random() % 2];
    std::vector<uint32_t> results[2];
    DrawBoth(target, strip, 0x80000000u | (random() & 0xFFFFFF), results);
    ASSERT_EQ(results[0], results[1]) << "scene " << scene;
    FoldChecksum(results[0], &checksum);
  }
  ExpectMostlyFastPixels();
  device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device_->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
  device_->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  EXPECT_EQ(checksum, 0x76373531FEF7F8DCull) << std::hex << "0x" << checksum;
}

// Pairs of triangles that make a rectangle are drawn as one on the fast spans; pairs that only
// look alike must not be. Each case is drawn blended over a background (so a pixel drawn twice or
// missed shows) with fast spans on and off, in every arrangement the primitive types give.
TEST_F(QuadDifferentialTest, TrianglePairsGiveThePlainPathsBytes) {
  std::mt19937 random(41);
  IDirect3DTexture9* texture = MakeRawTexture(40, 40, D3DFMT_A8R8G8B8, 4, &random);
  device_->SetTexture(0, texture);
  UseStage(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  // Corners of a 30 x 20 rectangle at a half-pixel offset, texels (4, 6) on.
  auto corner = [](int right, int bottom, DWORD diffuse = 0xC0FFFFFF) {
    const float x = right ? 35.5f : 5.5f, y = bottom ? 27.5f : 7.5f;
    return TexturedVertex{x, y, 0, 1, diffuse, (x - 1.5f) / 40.0f, (y - 1.5f) / 40.0f};
  };
  const TexturedVertex tl = corner(0, 0), tr = corner(1, 0), bl = corner(0, 1), br = corner(1, 1);
  struct Case {
    const char* name;
    D3DPRIMITIVETYPE type;
    std::vector<TexturedVertex> vertices;
    DWORD cull = D3DCULL_NONE;
    bool scissor = false;
    bool empty = false;  // Culled whole.
  };
  TexturedVertex shifted = br;  // The far corner's texel moved: the halves map differently.
  shifted.u += 3.0f / 40.0f;
  TexturedVertex tinted = br;
  tinted.diffuse = 0x80FF0000;
  TexturedVertex outside = br;  // Reaching past the texture's edge, where texels clamp.
  outside.x += 12.0f;
  outside.u += 12.0f / 40.0f;
  TexturedVertex offGrid = bl;
  offGrid.x += 1.0f / 512;
  // The rectangle's corners showing texels (left, top) to (right, bottom) instead: stretched,
  // shrunk or mirrored pictures.
  auto showing = [&](float left, float top, float right, float bottom) {
    auto at = [](TexturedVertex vertex, float u, float v) {
      vertex.u = u / 40.0f;
      vertex.v = v / 40.0f;
      return vertex;
    };
    return std::vector<TexturedVertex>{at(tl, left, top), at(tr, right, top), at(bl, left, bottom),
                                       at(br, right, bottom)};
  };
  const Case cases[] = {
      {"strip", D3DPT_TRIANGLESTRIP, {tl, tr, bl, br}},
      {"list, diagonal from top-left", D3DPT_TRIANGLELIST, {tl, tr, br, tl, br, bl}},
      {"list, diagonal from top-right", D3DPT_TRIANGLELIST, {tl, tr, bl, tr, br, bl}},
      {"list, opposite windings", D3DPT_TRIANGLELIST, {tl, tr, bl, tr, bl, br}},
      {"fan", D3DPT_TRIANGLEFAN, {tl, tr, br, bl}},
      {"list, halves sharing a side (overlapping)", D3DPT_TRIANGLELIST, {tl, tr, bl, tl, tr, br}},
      {"list, the same half twice", D3DPT_TRIANGLELIST, {tl, tr, bl, tl, tr, bl}},
      {"list, one half culled", D3DPT_TRIANGLELIST, {tl, tr, bl, tr, bl, br}, D3DCULL_CCW},
      {"strip, culled", D3DPT_TRIANGLESTRIP, {tl, tr, bl, br}, D3DCULL_CW, false, true},
      {"strip, halves mapping different texels", D3DPT_TRIANGLESTRIP, {tl, tr, bl, shifted}},
      {"strip, one corner tinted", D3DPT_TRIANGLESTRIP, {tl, tr, bl, tinted}},
      {"strip, past the texture's edge", D3DPT_TRIANGLESTRIP, {tl, corner(1, 0), bl, outside}},
      {"strip, a corner off the grid", D3DPT_TRIANGLESTRIP, {tl, tr, offGrid, br}},
      {"strip, under a scissor rectangle", D3DPT_TRIANGLESTRIP, {tl, tr, bl, br}, D3DCULL_NONE, true},
      {"list of three rectangles' halves", D3DPT_TRIANGLELIST, {tl, tr, bl, tr, br, bl, tl, tr, bl}},
      {"strip, stretched twice", D3DPT_TRIANGLESTRIP, showing(4, 6, 19, 16)},
      {"strip, stretched by a third, pixels on texel edges", D3DPT_TRIANGLESTRIP, showing(4, 6, 26.5f, 21)},
      {"strip, shrunk", D3DPT_TRIANGLESTRIP, showing(2, 1, 39, 39)},
      {"strip, mirrored", D3DPT_TRIANGLESTRIP, showing(34, 6, 4, 26)},
      {"strip, mirrored and flipped, stretched", D3DPT_TRIANGLESTRIP, showing(19, 16, 4, 6)},
      {"strip, stretched past the texture's edges", D3DPT_TRIANGLESTRIP, showing(-4, 12, 41, 42)},
      {"strip, stretched under a scissor rectangle", D3DPT_TRIANGLESTRIP, showing(4, 6, 19, 16), D3DCULL_NONE, true},
  };
  for (const Case& test : cases) {
    device_->SetRenderState(D3DRS_CULLMODE, test.cull);
    device_->SetRenderState(D3DRS_SCISSORTESTENABLE, test.scissor);
    const RECT scissor = {9, 3, 30, 25};
    device_->SetScissorRect(&scissor);
    const UINT primitives = test.type == D3DPT_TRIANGLELIST ? static_cast<UINT>(test.vertices.size() / 3)
                                                            : static_cast<UINT>(test.vertices.size() - 2);
    std::vector<uint32_t> results[2];
    // The scissor rectangle after the clear, which then reaches the whole target.
    DrawBoth(
        targets_[0], 0xFF204060, nullptr,
        [&] {
          const HRESULT scissored = device_->SetScissorRect(&scissor);
          return FAILED(scissored)
                     ? scissored
                     : device_->DrawPrimitiveUP(test.type, primitives, test.vertices.data(), sizeof(TexturedVertex));
        },
        results);
    EXPECT_EQ(results[0], results[1]) << test.name;
    EXPECT_EQ(results[0] == std::vector<uint32_t>(results[0].size(), 0xFF204060u), test.empty) << test.name;
  }
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device_->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
}

// Meshes of small triangles, as a graph drawn through four corners reaches the device: a grid of
// vertices laid between four corners (as the library lays them), sent as one indexed strip with
// degenerate joins between its rows. The corners make squares, trapezoids, turned and sheared
// quads, from a few pixels to past the target's edges and the scissor rectangle; the texture
// maps scaled, mirrored and far outside the texture, with grid lines on texel edges and a hair
// beside them, and with huge and non-finite coordinates. Each scene must give the plain path's
// bytes, and the plain pictures are pinned as they were drawn before triangles stepped their
// coordinates over their boxes.
TEST_F(QuadDifferentialTest, MeshesOfSmallTrianglesGiveThePlainPathsBytes) {
  std::mt19937 random(71);
  constexpr int kTextureWidth = 32, kTextureHeight = 24;
  const std::vector<IDirect3DTexture9*> textures = MakeRawTextures(
      kTextureWidth, kTextureHeight,
      {{D3DFMT_A8R8G8B8, 4}, {D3DFMT_X8R8G8B8, 4}, {D3DFMT_A4R4G4B4, 2}, {D3DFMT_A1R5G5B5, 2}}, &random);
  // Colour and alpha: the texture alone, times the diffuse colour, or (staged) the diffuse alpha.
  const DWORD stages[][6] = {
      {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE},
      {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE},
      {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE}};
  // Source factor, destination factor, operation; the last is opaque (no blending).
  const DWORD blends[][3] = {{D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
                             {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD},
                             {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD}};
  const float kNotANumber = std::nanf("");
  uint64_t checksum = 0xCBF29CE484222325ull;
  platform::testing::TakeRasterPathCounts();
  platform::testing::CountRasterPaths(true);
  for (int scene = 0; scene < 600; ++scene) {
    const int which = static_cast<int>(random() % textures.size());
    device_->SetTexture(0, textures[which]);
    const DWORD* stage = stages[random() % 3];
    UseStage(stage[0], stage[1], stage[2], stage[3], stage[4], stage[5]);
    const int blend = static_cast<int>(random() % 4);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, blend < 3);
    device_->SetRenderState(D3DRS_SRCBLEND, blends[blend % 3][0]);
    device_->SetRenderState(D3DRS_DESTBLEND, blends[blend % 3][1]);
    device_->SetRenderState(D3DRS_BLENDOP, blends[blend % 3][2]);
    device_->SetRenderState(D3DRS_ALPHATESTENABLE, random() % 4 == 0);
    device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device_->SetRenderState(D3DRS_ALPHAREF, random() % 256);
    const bool gouraud = random() % 2;
    device_->SetRenderState(D3DRS_SHADEMODE, gouraud ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
    const bool scissor = random() % 6 == 0;
    device_->SetRenderState(D3DRS_SCISSORTESTENABLE, scissor);
    const DWORD shared = random() % 2 ? 0xFFFFFFFFu : static_cast<DWORD>(random());

    // The corners: a square at a whole, half or random sub-pixel position, then bent into a
    // trapezoid, turned or sheared.
    const int shape = static_cast<int>(random() % 4);
    const float size = static_cast<float>(3 + random() % (scene % 5 == 0 ? 120 : 40));
    const float fraction = random() % 3 == 0 ? -0.5f : random() % 2 ? 0.0f : static_cast<float>(random() % 256) / 256;
    const float x = static_cast<float>(static_cast<int>(random() % 70) - 10) + fraction;
    const float y = static_cast<float>(static_cast<int>(random() % 70) - 10) + fraction;
    float cx[4] = {x, x + size, x, x + size}, cy[4] = {y, y, y + size, y + size};
    if (shape == 1) {  // The top edge narrower (or wider) than the bottom one, as the benchmark's.
      const float inset = size * static_cast<float>(static_cast<int>(random() % 9) - 3) / 8;
      cx[0] += inset;
      cx[1] -= inset;
    } else if (shape == 2) {
      const float turn = static_cast<float>(random() % 628) / 100.0f;
      for (int k = 0; k < 4; ++k) {
        const float dx = cx[k] - x, dy = cy[k] - y;
        cx[k] = x + dx * std::cos(turn) - dy * std::sin(turn);
        cy[k] = y + dx * std::sin(turn) + dy * std::cos(turn);
      }
    } else if (shape == 3) {
      const float shear = static_cast<float>(static_cast<int>(random() % 200) - 100) / 100.0f;
      for (int k = 0; k < 4; ++k) cx[k] += (cy[k] - y) * shear;
    }
    // The texture's rectangle: texels whole or a hair beside whole ones, scaled, mirrored, or far
    // outside the texture.
    const int map = static_cast<int>(random() % 5);
    float u0 = static_cast<float>(random() % kTextureWidth) / kTextureWidth;
    float v0 = static_cast<float>(random() % kTextureHeight) / kTextureHeight;
    float u1 = u0 + static_cast<float>(1 + random() % kTextureWidth) / kTextureWidth;
    float v1 = v0 + static_cast<float>(1 + random() % kTextureHeight) / kTextureHeight;
    if (map == 1) {
      const float hair = random() % 2 ? 1e-6f : -1e-6f;
      u0 += hair;
      v1 -= hair;
    } else if (map == 2) {
      std::swap(u0, u1);
    } else if (map == 3) {
      u0 = static_cast<float>(static_cast<int>(random() % 600) - 300) / 100.0f;
      v1 = static_cast<float>(static_cast<int>(random() % 600) - 300) / 100.0f;
    }
    constexpr int kSide = 8;
    const int side = 2 + static_cast<int>(random() % (kSide - 1));
    std::vector<TexturedVertex> grid;
    for (int r = 0; r < side; ++r) {
      const float t = static_cast<float>(r) / (side - 1);
      const float leftX = cx[0] + (cx[2] - cx[0]) * t, leftY = cy[0] + (cy[2] - cy[0]) * t;
      const float rightX = cx[1] + (cx[3] - cx[1]) * t, rightY = cy[1] + (cy[3] - cy[1]) * t;
      for (int c = 0; c < side; ++c) {
        const float s = static_cast<float>(c) / (side - 1);
        const DWORD diffuse = gouraud && random() % 3 == 0 ? static_cast<DWORD>(random()) : shared;
        grid.push_back({leftX + (rightX - leftX) * s, leftY + (rightY - leftY) * s, 0, 1, diffuse, u0 + (u1 - u0) * s,
                        v0 + (v1 - v0) * t});
      }
    }
    if (map == 4) {
      // One vertex's texture coordinate huge or not a number (its triangles fall to the plain
      // formula), or its position (its triangles are not drawn).
      TexturedVertex& vertex = grid[random() % grid.size()];
      const float values[] = {1e7f, -3e9f, kNotANumber, std::numeric_limits<float>::infinity()};
      const int which = static_cast<int>(random() % 3);
      (which == 0 ? vertex.u : which == 1 ? vertex.v : vertex.x) = values[random() % 4];
    }
    const std::vector<uint16_t> indices = GridStrip(side);
    const bool wideIndices = random() % 4 == 0;
    const std::vector<uint32_t> wide(indices.begin(), indices.end());
    IDirect3DSurface9* target = targets_[random() % 2];
    const uint32_t background = 0x80000000u | (random() & 0xFFFFFF);
    std::vector<uint32_t> results[2];
    const RECT scissorRect = {7, 5, 61, 70};
    DrawBoth(
        target, background, &scissorRect,
        [&] {
          return device_->DrawIndexedPrimitiveUP(
              D3DPT_TRIANGLESTRIP, 0, static_cast<UINT>(grid.size()), static_cast<UINT>(indices.size() - 2),
              wideIndices ? static_cast<const void*>(wide.data()) : indices.data(),
              wideIndices ? D3DFMT_INDEX32 : D3DFMT_INDEX16, grid.data(), sizeof(TexturedVertex));
        },
        results);
    ASSERT_EQ(results[0], results[1]) << "scene " << scene << " shape " << shape << " map " << map;
    FoldChecksum(results[0], &checksum);
  }
  ExpectMostlyFastPixels();
  device_->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  device_->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  EXPECT_EQ(checksum, 0x759989578C11FF30ull) << std::hex << "0x" << checksum;
}

// The fast spans decide what a draw call's state alone fixes once for all its triangles, and the
// rest triangle by triangle. One mesh, folded back on itself halfway across so that its cells wind
// both ways, drawn in each case below: what varies within the mesh (1/w or the colour at one vertex,
// culling that keeps only some cells) must send just those triangles to the full set-up, and what
// varies between calls (the filters, a second coordinate set, colours modulated) must keep the
// plain path's bytes.
TEST_F(QuadDifferentialTest, DecisionsMadeOnceADrawCallGiveThePlainPathsBytes) {
  struct Case {
    const char* name;
    DWORD cull, shade, minFilter, mipFilter;
    bool modulate;
    float oddRhw;      // 1/w at one inner vertex (1: as the others).
    DWORD oddDiffuse;  // Its colour (0: as the others).
    int coordinateSet;
  };
  const Case cases[] = {
      {"every cell", D3DCULL_NONE, D3DSHADE_GOURAUD, D3DTEXF_POINT, D3DTEXF_NONE, false, 1, 0, 0},
      {"clockwise cells culled", D3DCULL_CW, D3DSHADE_GOURAUD, D3DTEXF_POINT, D3DTEXF_NONE, false, 1, 0, 0},
      {"counter-clockwise cells culled", D3DCULL_CCW, D3DSHADE_GOURAUD, D3DTEXF_POINT, D3DTEXF_NONE, true, 1, 0, 0},
      {"one vertex in perspective", D3DCULL_NONE, D3DSHADE_GOURAUD, D3DTEXF_POINT, D3DTEXF_NONE, true, 0.25f, 0, 0},
      {"one vertex of another colour", D3DCULL_NONE, D3DSHADE_GOURAUD, D3DTEXF_POINT, D3DTEXF_NONE, true, 1, 0x80FF4020,
       0},
      {"another colour, flat shaded", D3DCULL_CCW, D3DSHADE_FLAT, D3DTEXF_POINT, D3DTEXF_NONE, true, 1, 0x80FF4020, 0},
      {"another colour, unmodulated", D3DCULL_NONE, D3DSHADE_GOURAUD, D3DTEXF_POINT, D3DTEXF_NONE, false, 1, 0x80FF4020,
       0},
      {"minified linearly", D3DCULL_NONE, D3DSHADE_GOURAUD, D3DTEXF_LINEAR, D3DTEXF_NONE, true, 1, 0, 0},
      {"mipmapped from one level", D3DCULL_NONE, D3DSHADE_GOURAUD, D3DTEXF_POINT, D3DTEXF_POINT, true, 1, 0, 0},
      {"second coordinate set", D3DCULL_NONE, D3DSHADE_GOURAUD, D3DTEXF_POINT, D3DTEXF_NONE, true, 1, 0x80FF4020, 1},
  };
  struct TwoSetVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2
    float x, y, z, rhw;
    DWORD diffuse;
    float tex[2][2];
  };
  std::mt19937 random(83);
  IDirect3DTexture9* texture = MakeRawTexture(32, 24, D3DFMT_A8R8G8B8, 4, &random);
  device_->SetTexture(0, texture);
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2);
  // Cells of about 6 x 5 pixels reading about 1.3 texels a pixel across and 0.8 down, the columns
  // going right, then back left over them.
  constexpr int kSide = 9;
  const float columns[kSide] = {3.5f, 9.25f, 16.0f, 22.5f, 29.75f, 24.0f, 17.5f, 10.25f, 4.0f};
  uint64_t checksum = 0xCBF29CE484222325ull;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    device_->SetRenderState(D3DRS_CULLMODE, test.cull);
    device_->SetRenderState(D3DRS_SHADEMODE, test.shade);
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, test.minFilter);
    device_->SetSamplerState(0, D3DSAMP_MIPFILTER, test.mipFilter);
    device_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, test.coordinateSet);
    const DWORD op = test.modulate ? D3DTOP_MODULATE : D3DTOP_SELECTARG1;
    UseStage(op, D3DTA_TEXTURE, D3DTA_DIFFUSE, op, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    std::vector<TwoSetVertex> grid;
    for (int r = 0; r < kSide; ++r)
      for (int c = 0; c < kSide; ++c) {
        TwoSetVertex vertex = {columns[c] + 0.375f * r, 2.5f + 4.75f * r + 0.125f * c, 0, 1, 0xC0E0A060u, {}};
        const float u = static_cast<float>(c) / 5.5f, v = static_cast<float>(r) / 7.0f;
        vertex.tex[test.coordinateSet][0] = u;
        vertex.tex[test.coordinateSet][1] = v;
        vertex.tex[1 - test.coordinateSet][0] = 1 - u;  // The other set reads elsewhere.
        vertex.tex[1 - test.coordinateSet][1] = v / 2;
        if (r == 4 && c == 3) {
          vertex.rhw = test.oddRhw;
          if (test.oddDiffuse) vertex.diffuse = test.oddDiffuse;
        }
        grid.push_back(vertex);
      }
    const std::vector<uint16_t> indices = GridStrip(kSide);
    std::vector<uint32_t> results[2];
    DrawBoth(
        targets_[1], 0x80204060u, nullptr,
        [&] {
          return device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, static_cast<UINT>(grid.size()),
                                                 static_cast<UINT>(indices.size() - 2), indices.data(), D3DFMT_INDEX16,
                                                 grid.data(), sizeof(TwoSetVertex));
        },
        results);
    EXPECT_EQ(results[0], results[1]);
    EXPECT_NE(results[1], std::vector<uint32_t>(results[1].size(), 0x80204060u)) << "nothing drawn";
    FoldChecksum(results[0], &checksum);
  }
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  device_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
  device_->SetFVF(kTexturedFvf);
  EXPECT_EQ(checksum, 0x8DD397E0E132EDDBull) << std::hex << "0x" << checksum;
}

// A 1:1 sprite or glyph is told from the first stage's planes of each half alone. Every decision
// that takes must give the plain path's bytes: corners on and just off the 1/256 grid, texel
// coordinates on and just off texel edges, rectangles cut by the target's edges, 1/w differing at a
// corner, corners in every order the primitive types give them, a fourth corner whose texel or
// colour the other three do not predict, in the fused and the staged spans.
TEST_F(QuadDifferentialTest, UnitRectanglesGiveThePlainPathsBytes) {
  std::mt19937 random(59);
  constexpr int kTextureWidth = 48, kTextureHeight = 40;
  device_->SetTexture(0, MakeRawTexture(kTextureWidth, kTextureHeight, D3DFMT_A8R8G8B8, 4, &random));
  device_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  const float gridOffsets[] = {-0.5f, -0.5f, 0.0f, -0.5f + 1.0f / 512, -0.5f - 1.0f / 512, -0.5f + 1.0f / 256, 0.3f};
  const float texelOffsets[] = {0.0f, 0.0f, 0.5f, 1e-5f, -1e-5f, 1.0f / 512, -1.0f / 512, 0.999f};
  const float inverseWs[] = {0.5f, 2.0f, 0.0f, -1.0f};
  // Blends: opaque, by the source alpha (fused spans) and added (staged spans).
  const DWORD blends[][3] = {{FALSE, D3DBLEND_ONE, D3DBLEND_ZERO},
                             {TRUE, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                             {TRUE, D3DBLEND_SRCALPHA, D3DBLEND_ONE}};
  // The corners top-left, top-right, bottom-left and bottom-right (0 to 3) in the arrangements the
  // primitive types give two halves, with both windings.
  struct Arrangement {
    D3DPRIMITIVETYPE type;
    int corners[6];
  };
  const Arrangement arrangements[] = {
      {D3DPT_TRIANGLESTRIP, {0, 1, 2, 3}},      {D3DPT_TRIANGLESTRIP, {1, 0, 3, 2}},
      {D3DPT_TRIANGLESTRIP, {2, 3, 0, 1}},      {D3DPT_TRIANGLELIST, {0, 1, 3, 0, 3, 2}},
      {D3DPT_TRIANGLELIST, {3, 1, 0, 2, 3, 0}}, {D3DPT_TRIANGLELIST, {0, 1, 2, 1, 3, 2}},
      {D3DPT_TRIANGLEFAN, {0, 1, 3, 2}},        {D3DPT_TRIANGLEFAN, {3, 2, 0, 1}},
  };
  uint64_t checksum = 0xCBF29CE484222325ull;
  platform::testing::TakeRasterPathCounts();
  platform::testing::CountRasterPaths(true);
  for (int scene = 0; scene < 1000; ++scene) {
    const DWORD op = random() % 2 ? D3DTOP_MODULATE : D3DTOP_SELECTARG1;
    UseStage(op, D3DTA_TEXTURE, D3DTA_DIFFUSE, op, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    const DWORD* blend = blends[random() % 3];
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, blend[0]);
    device_->SetRenderState(D3DRS_SRCBLEND, blend[1]);
    device_->SetRenderState(D3DRS_DESTBLEND, blend[2]);
    device_->SetRenderState(D3DRS_SHADEMODE, random() % 2 ? D3DSHADE_FLAT : D3DSHADE_GOURAUD);
    // One corner of its own now and then: its 1/w, its colour, or its texel a hair, a quarter or a
    // whole texel off. A whole texel off, the rectangle is one pixel, the one size at which each half
    // still maps it one texel per pixel, by offsets of its own.
    const int oddCorner = random() % 4, oddKind = random() % 8;
    const float oddTexels[] = {1e-5f, 0.25f, 1.0f, 1.0f};
    const float oddTexel = oddTexels[random() % 4];
    const bool onePixel = (oddKind == 2 || oddKind == 3) && oddTexel == 1.0f;
    const int width = onePixel ? 1 : 1 + random() % 32, height = onePixel ? 1 : 1 + random() % 32;
    // Now and then reaching past the target's edges.
    const float x = static_cast<float>(static_cast<int>(random() % 100) - 12) + gridOffsets[random() % 7];
    const float y = static_cast<float>(static_cast<int>(random() % 100) - 12) + gridOffsets[random() % 7];
    const float cellX = static_cast<float>(random() % (kTextureWidth - width + 1)) + texelOffsets[random() % 8];
    const float cellY = static_cast<float>(random() % (kTextureHeight - height + 1)) + texelOffsets[random() % 8];
    const DWORD color = random() % 2 ? 0xFFFFFFFFu : static_cast<DWORD>(random());
    const float cell[2] = {cellX, cellY};
    const float size[2] = {static_cast<float>(width), static_cast<float>(height)};
    TexturedVertex corners[4];
    RectangleCorners(x, y, width, height, color, cell, size, kTextureWidth, kTextureHeight, corners);
    TexturedVertex& odd = corners[oddCorner];
    switch (oddKind) {
      case 0:
        odd.rhw = inverseWs[random() % 4];
        break;
      case 1:
        odd.diffuse = static_cast<DWORD>(random());
        break;
      case 2:
        odd.u += oddTexel / kTextureWidth;
        break;
      case 3:
        odd.v -= oddTexel / kTextureHeight;
        break;
      default:
        break;
    }
    const Arrangement& arrangement = arrangements[random() % 8];
    const int vertexCount = arrangement.type == D3DPT_TRIANGLELIST ? 6 : 4;
    TexturedVertex vertices[6];
    for (int i = 0; i < vertexCount; ++i) vertices[i] = corners[arrangement.corners[i]];
    IDirect3DSurface9* target = targets_[random() % 2];
    const DWORD background = 0x80000000u | (random() & 0xFFFFFF);
    std::vector<uint32_t> results[2];
    DrawBoth(
        target, background, nullptr,
        [&] { return device_->DrawPrimitiveUP(arrangement.type, 2, vertices, sizeof(TexturedVertex)); }, results);
    ASSERT_EQ(results[0], results[1]) << "scene " << scene;
    FoldChecksum(results[0], &checksum);
  }
  ExpectMostlyFastPixels();
  EXPECT_EQ(checksum, 0xFC3846382C197637ull) << std::hex << "0x" << checksum;
}

// Graphs drawn with one alpha of the diffuse colour in place of their own (the colour from the
// texture, the alpha from the diffuse colour), blended by it or added by it: at 255 a copy or a
// saturating add of whole words, below it a constant-alpha blend or add; and graphs added by their
// own alpha, alone or times the diffuse alpha. Each is read straight from the texture's rows where
// the rectangle is 1:1 and gathered where it is stretched or turned. Then
// opaque texels through the alpha test in every comparison about its reference, which store only
// the passing lanes. Rows of every width from 1 to 40, so each run's eight-, four- and one-pixel
// steps are taken, onto targets with and without alpha.
TEST_F(QuadDifferentialTest, DiffuseAlphaWordsAndAlphaTestedCopiesGiveThePlainPathsBytes) {
  std::mt19937 random(83);
  constexpr int kTextureWidth = 48, kTextureHeight = 40;
  const std::vector<IDirect3DTexture9*> textures = MakeRawTextures(
      kTextureWidth, kTextureHeight, {{D3DFMT_X8R8G8B8, 4}, {D3DFMT_A8R8G8B8, 4}, {D3DFMT_R5G6B5, 2}}, &random);
  const DWORD alphas[] = {255, 255, 254, 128, 1, 0};
  const DWORD colours[] = {0xFFFFFF, 0xFFFFFF, 0xC08040};
  const DWORD functions[] = {D3DCMP_NEVER,   D3DCMP_LESS,     D3DCMP_EQUAL,        D3DCMP_LESSEQUAL,
                             D3DCMP_GREATER, D3DCMP_NOTEQUAL, D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS};
  const DWORD references[] = {0, 1, 16, 128, 254, 255};
  uint64_t checksum = 0xCBF29CE484222325ull;
  platform::testing::TakeRasterPathCounts();
  platform::testing::CountRasterPaths(true);
  for (int scene = 0; scene < 2000; ++scene) {
    const bool alphaTested = scene % 3 == 2;
    device_->SetTexture(0, textures[random() % 3]);
    if (alphaTested) {
      UseStage(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
      device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
      device_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
      device_->SetRenderState(D3DRS_ALPHAFUNC, functions[random() % 8]);
      device_->SetRenderState(D3DRS_ALPHAREF, references[random() % 6]);
    } else {
      // The alpha from the diffuse colour mostly; else the texel's own, alone or times the diffuse.
      const DWORD colorOp = random() % 2 ? D3DTOP_MODULATE : D3DTOP_SELECTARG1;
      const DWORD alphaOps[] = {D3DTOP_SELECTARG2, D3DTOP_SELECTARG2, D3DTOP_MODULATE, D3DTOP_SELECTARG1};
      UseStage(colorOp, D3DTA_TEXTURE, D3DTA_DIFFUSE, alphaOps[random() % 4], D3DTA_TEXTURE, D3DTA_DIFFUSE);
      device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
      device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      device_->SetRenderState(D3DRS_DESTBLEND, random() % 2 ? D3DBLEND_INVSRCALPHA : D3DBLEND_ONE);
      // Now and then tested too, which the whole-word spans leave to the staged ones.
      device_->SetRenderState(D3DRS_ALPHATESTENABLE, random() % 8 == 0);
      device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
      device_->SetRenderState(D3DRS_ALPHAREF, 16);
    }
    const DWORD color = alphas[random() % 6] << 24 | colours[random() % 3];
    // 1:1, stretched, mirrored, or turned.
    const int shape = static_cast<int>(random() % 4);
    const int width = 1 + static_cast<int>(random() % 40), height = 1 + static_cast<int>(random() % 12);
    const float x = static_cast<float>(static_cast<int>(random() % 60) - 8) - 0.5f;
    const float y = static_cast<float>(static_cast<int>(random() % 70) - 4) - 0.5f;
    const float cell[2] = {static_cast<float>(random() % (kTextureWidth - width + 1)),
                           static_cast<float>(random() % (kTextureHeight - height + 1))};
    float move[2] = {static_cast<float>(width), static_cast<float>(height)};
    if (shape == 1) move[0] *= 0.75f;
    if (shape == 2) move[0] = -move[0];
    TexturedVertex corners[4];
    RectangleCorners(x, y, width, height, color, cell, move, kTextureWidth, kTextureHeight, corners);
    if (shape == 3)
      for (TexturedVertex& corner : corners) {
        const float dx = corner.x - x, dy = corner.y - y;
        corner.x = x + 10 + dx * 0.8f - dy * 0.6f;
        corner.y = y + 10 + dx * 0.6f + dy * 0.8f;
      }
    IDirect3DSurface9* target = targets_[random() % 2];
    std::vector<uint32_t> results[2];
    DrawBoth(target, corners, 0x80000000u | (random() & 0xFFFFFF), results);
    ASSERT_EQ(results[0], results[1]) << "scene " << scene;
    FoldChecksum(results[0], &checksum);
  }
  ExpectMostlyFastPixels();
  device_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  EXPECT_EQ(checksum, 0x31CBA0C88C2EA2E0ull) << std::hex << "0x" << checksum;
}

// A 1:1 sprite's rows 8, 16, 24 or 32 pixels wide are blended a whole row of eight-pixel words at a
// time, each word of texels all opaque, all clear or mixed taking its own branch. Every width from 1
// to 40 (those rows and the rows about them), copied and blended by the source alpha, onto targets
// with and without alpha, from textures with and without alpha whose rows are all clear, all
// opaque, in runs of eight or random.
TEST_F(QuadDifferentialTest, SpriteRowsOfWholeWordsGiveThePlainPathsBytes) {
  std::mt19937 random(71);
  constexpr int kTextureSize = 48;
  IDirect3DTexture9* textures[2];
  const D3DFORMAT formats[2] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
  for (int which = 0; which < 2; ++which) {
    ASSERT_EQ(device_->CreateTexture(kTextureSize, kTextureSize, 1, D3DUSAGE_DYNAMIC, formats[which], D3DPOOL_DEFAULT,
                                     &textures[which], nullptr),
              D3D_OK);
    owned_.push_back(textures[which]);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(textures[which]->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < kTextureSize; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
      for (int x = 0; x < kTextureSize; ++x) {
        const int kind = y % 4;
        const uint32_t alpha = kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? (x / 8 % 2) * 255 : random() & 0xFF;
        row[x] = alpha << 24 | (random() & 0xFFFFFF);
      }
    }
    textures[which]->UnlockRect(0);
  }
  UseStage(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  device_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  uint64_t checksum = 0xCBF29CE484222325ull;
  platform::testing::TakeRasterPathCounts();
  platform::testing::CountRasterPaths(true);
  for (int width = 1; width <= 40; ++width)
    for (int blend = 0; blend < 2; ++blend)
      for (int which = 0; which < 2; ++which)
        for (IDirect3DSurface9* target : targets_) {
          device_->SetTexture(0, textures[which]);
          device_->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
          const int height = 1 + random() % 24;
          // At the half-pixel offset the library gives its corners, anywhere on the target.
          const float x = static_cast<float>(random() % (kTarget - width + 1)) - 0.5f;
          const float y = static_cast<float>(random() % (kTarget - height + 1)) - 0.5f;
          const float cellX = static_cast<float>(random() % (kTextureSize - width + 1));
          const float cellY = static_cast<float>(random() % (kTextureSize - height + 1));
          const float w = static_cast<float>(width), h = static_cast<float>(height);
          auto texel = [](float at) { return at / kTextureSize; };
          const TexturedVertex strip[4] = {{x, y, 0, 1, 0xFFFFFFFFu, texel(cellX), texel(cellY)},
                                           {x + w, y, 0, 1, 0xFFFFFFFFu, texel(cellX + w), texel(cellY)},
                                           {x, y + h, 0, 1, 0xFFFFFFFFu, texel(cellX), texel(cellY + h)},
                                           {x + w, y + h, 0, 1, 0xFFFFFFFFu, texel(cellX + w), texel(cellY + h)}};
          std::vector<uint32_t> results[2];
          DrawBoth(target, strip, random(), results);
          ASSERT_EQ(results[0], results[1]) << "width " << width << " blend " << blend << " texture " << which;
          FoldChecksum(results[0], &checksum);
        }
  ExpectMostlyFastPixels();
  EXPECT_EQ(checksum, 0x50C35B2D68A8CD04ull) << std::hex << "0x" << checksum;
}

// A stretched, shrunk or mirrored rectangle is drawn as one when each half's planes prove every pixel
// column to read one texel column and every row one texel row, four lines at a time and the last few
// one by one. Every decision that takes must give the plain path's bytes: rectangles of every width
// and height up to 40 (so each line falls in each lane and in the remainder), lines whose texel
// coordinate lies on or a hair beside a texel edge, coordinates near the size where the rounding
// bound gives up (about 2^19 texels) and far past the texture's edges, halves that differ by a hair
// at one corner, rectangles cut by the target's edges or a scissor rectangle, in 32-bit and widened
// texels, from textures wider and narrower than the eight texels a row's texels are read by.
TEST_F(QuadDifferentialTest, StretchedRectanglesGiveThePlainPathsBytes) {
  std::mt19937 random(67);
  constexpr int kTextureWidth = 40, kTextureHeight = 32;
  IDirect3DTexture9* textures[] = {
      MakeRawTexture(kTextureWidth, kTextureHeight, D3DFMT_A8R8G8B8, 4, &random),
      MakeRawTexture(kTextureWidth, kTextureHeight, D3DFMT_A4R4G4B4, 2, &random),
      MakeRawTexture(6, kTextureHeight, D3DFMT_A8R8G8B8, 4, &random),  // Narrower than a step of eight.
  };
  device_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  // Pixel centres on the corners' columns and rows (0), half a pixel inside them, and off the grid.
  const float gridOffsets[] = {-0.5f, 0.0f, 0.0f, 0.3f, -0.5f + 1.0f / 512};
  // Texels a pixel: stretched (below one), shrunk, mirrored (negative); v takes them too.
  const float scales[] = {0.75f, 0.5f, 1.0f / 3, 0.25f, 1.5f, 2.0f, -1.0f, -0.75f, -0.5f, -2.0f, 1.0f};
  // Where the first pixel's coordinate lies in its texel: on an edge, a hair beside one, mid-texel.
  const float texelOffsets[] = {0.0f, 0.5f, 1e-5f, -1e-5f, 1.0f / 512, -1.0f / 512, 0.25f, 0.999f};
  // Far from the texture: near the bound's limit on either side of it, and beyond.
  const float farTexels[] = {5.0e5f, 5.2e5f, 5.25e5f, 5.3e5f, 1.0e6f, 1.0e8f};
  uint64_t checksum = 0xCBF29CE484222325ull;
  for (int scene = 0; scene < 3000; ++scene) {
    const int textureKind = random() % 8;
    device_->SetTexture(0, textures[textureKind < 2 ? 1 + textureKind : 0]);
    const DWORD op = random() % 2 ? D3DTOP_MODULATE : D3DTOP_SELECTARG1;
    UseStage(op, D3DTA_TEXTURE, D3DTA_DIFFUSE, op, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    const bool blended = random() % 3 != 0;
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, blended);
    device_->SetRenderState(D3DRS_SRCBLEND, blended ? D3DBLEND_SRCALPHA : D3DBLEND_ONE);
    device_->SetRenderState(D3DRS_DESTBLEND, blended ? D3DBLEND_INVSRCALPHA : D3DBLEND_ZERO);
    const bool scissored = random() % 8 == 0;
    device_->SetRenderState(D3DRS_SCISSORTESTENABLE, scissored);
    const int width = 1 + random() % 40, height = 1 + random() % 40;
    // Now and then reaching past the target's edges.
    const float x = static_cast<float>(static_cast<int>(random() % 100) - 12) + gridOffsets[random() % 5];
    const float y = static_cast<float>(static_cast<int>(random() % 100) - 12) + gridOffsets[random() % 5];
    // The texel coordinates of the top-left corner and how far they move across the rectangle.
    float texels[2], moves[2];
    const int sizes[2] = {kTextureWidth, kTextureHeight};
    for (int axis = 0; axis < 2; ++axis) {
      const float scale = scales[random() % 11];
      texels[axis] = static_cast<float>(random() % sizes[axis]) + texelOffsets[random() % 8];
      if (random() % 8 == 0) texels[axis] += (random() % 2 ? 1.0f : -1.0f) * farTexels[random() % 6];
      moves[axis] = scale * static_cast<float>(axis == 0 ? width : height);
    }
    const DWORD color = random() % 2 ? 0xFFFFFFFFu : static_cast<DWORD>(random());
    TexturedVertex corners[4];
    RectangleCorners(x, y, width, height, color, texels, moves, kTextureWidth, kTextureHeight, corners);
    // Now and then one corner's u or v a hair off either way, so a line's coordinate drifts along it
    // (across a texel edge where it starts beside one) and the halves' lines differ slightly.
    if (random() % 2 == 0) {
      TexturedVertex& odd = corners[random() % 4];
      const float hairs[] = {1e-5f, -1e-5f, 1.0f / 256, -1.0f / 256, 1.0f / 64, -1.0f / 64};
      const float hair = hairs[random() % 6];
      if (random() % 2)
        odd.u += hair / kTextureWidth;
      else
        odd.v += hair / kTextureHeight;
    }
    const bool strip = random() % 2;
    const int order[] = {0, 1, 2, 3, 0, 1, 3, 0, 3, 2};
    const int* corner = strip ? order : order + 4;
    TexturedVertex vertices[6];
    for (int i = 0; i < (strip ? 4 : 6); ++i) vertices[i] = corners[corner[i]];
    IDirect3DSurface9* target = targets_[random() % 2];
    const RECT scissor = {static_cast<LONG>(random() % 40), static_cast<LONG>(random() % 40),
                          static_cast<LONG>(40 + random() % 40), static_cast<LONG>(40 + random() % 40)};
    const DWORD background = 0x80000000u | (random() & 0xFFFFFF);
    std::vector<uint32_t> results[2];
    DrawBoth(
        target, background, &scissor,
        [&] {
          return device_->DrawPrimitiveUP(strip ? D3DPT_TRIANGLESTRIP : D3DPT_TRIANGLELIST, 2, vertices,
                                          sizeof(TexturedVertex));
        },
        results);
    ASSERT_EQ(results[0], results[1]) << "scene " << scene;
    FoldChecksum(results[0], &checksum);
  }
  device_->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  EXPECT_EQ(checksum, 0x128B81C9D3FD0B3Bull) << std::hex << "0x" << checksum;
}

// One-bit alpha through an alpha test that keeps only the set bit (how glyphs are drawn): every
// run of every row of small textures, so runs shorter than eight texels end at each distance from
// the end of the texture's bytes and longer ones end at every offset within a group of eight.
TEST_F(QuadDifferentialTest, OneBitAlphaRunsGiveThePlainPathsBytesToTheTexturesEnd) {
  std::mt19937 random(53);
  const DWORD alphaTests[][2] = {{D3DCMP_GREATER, 16}, {D3DCMP_GREATEREQUAL, 255}, {D3DCMP_NOTEQUAL, 0}};
  for (int width : {7, 20}) {
    const int height = 3;
    IDirect3DTexture9* texture = MakeRawTexture(width, height, D3DFMT_A1R5G5B5, 2, &random);
    device_->SetTexture(0, texture);
    UseStage(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    for (int first = 0; first < width; ++first)
      for (int last = first; last < width; ++last) {
        const DWORD* test = alphaTests[random() % 3];
        device_->SetRenderState(D3DRS_ALPHAFUNC, test[0]);
        device_->SetRenderState(D3DRS_ALPHAREF, test[1]);
        const float x = 3.5f, y = 2.5f, w = static_cast<float>(last - first + 1);
        const float u0 = static_cast<float>(first) / width, u1 = static_cast<float>(last + 1) / width;
        const TexturedVertex strip[4] = {{x, y, 0, 1, 0xFFFFFFFF, u0, 0},
                                         {x + w, y, 0, 1, 0xFFFFFFFF, u1, 0},
                                         {x, y + height, 0, 1, 0xFFFFFFFF, u0, 1},
                                         {x + w, y + height, 0, 1, 0xFFFFFFFF, u1, 1}};
        IDirect3DSurface9* target = targets_[random() % 2];
        std::vector<uint32_t> results[2];
        DrawBoth(target, strip, 0x80000000u | (random() & 0xFFFFFF), results);
        ASSERT_EQ(results[0], results[1]) << "width " << width << " texels " << first << ".." << last;
      }
  }
}

// Every 16-bit value of the narrow texture formats, drawn 1:1 through the fast span (which widens
// whole runs at once) and through the plain path's per-texel read.
TEST_F(QuadDifferentialTest, EveryNarrowTexelWidensAsThePlainPathReadsIt) {
  for (D3DFORMAT format :
       {D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_X4R4G4B4, D3DFMT_A8R3G3B2}) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(256, 256, 1, D3DUSAGE_DYNAMIC, format, D3DPOOL_DEFAULT, &texture, nullptr),
              D3D_OK);
    owned_.push_back(texture);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        uint8_t* texel = static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + 2 * x;
        texel[0] = static_cast<uint8_t>(x);
        texel[1] = static_cast<uint8_t>(y);
      }
    texture->UnlockRect(0);
    device_->SetTexture(0, texture);
    UseStage(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    // The texture in tiles of the target, each drawn 1:1 onto the A8R8G8B8 target (which keeps alpha).
    for (int tileY = 0; tileY < 256; tileY += 64)
      for (int tileX = 0; tileX < 256; tileX += 64) {
        const float u0 = tileX / 256.0f, v0 = tileY / 256.0f, u1 = (tileX + 64) / 256.0f, v1 = (tileY + 64) / 256.0f;
        const TexturedVertex strip[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, u0, v0},
                                         {63.5f, -0.5f, 0, 1, 0xFFFFFFFF, u1, v0},
                                         {-0.5f, 63.5f, 0, 1, 0xFFFFFFFF, u0, v1},
                                         {63.5f, 63.5f, 0, 1, 0xFFFFFFFF, u1, v1}};
        std::vector<uint32_t> results[2];
        DrawBoth(targets_[1], strip, 0, results);
        ASSERT_EQ(results[0], results[1]) << "format " << format << " tile " << tileX << "," << tileY;
      }
  }
}

}  // namespace
}  // namespace d3d9_test
