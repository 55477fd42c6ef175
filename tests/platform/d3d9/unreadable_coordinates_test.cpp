// Texture coordinates that read no texel: where |u x width| or |v x height| is 1e9 or more, or not
// a number, the plain path's sample is 0 (colour and alpha), and an infinite coordinate gives a
// triangle an infinite level of detail. The fast spans must draw such samples as the plain path
// does, and a mip chain must take an infinite level of detail without leaving its levels.
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>

#include "quad_differential_fixture.h"

namespace d3d9_test {
namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The fast spans' states with coordinates near and past the bound where the plain path reads no
// texel, infinite and not a number: u, v or both at every corner of a rectangle, at some corners or
// at one, beside ordinary maps. The textures are with and without alpha (the alpha of one without
// is filled in as its texels are read, which a sample that reads no texel must not get), the stages
// take the texel's alpha or the diffuse one, alone or modulated, and the blends are the fast spans'
// own, onto targets with and without alpha.
TEST_F(QuadDifferentialTest, CoordinatesThatReadNoTexelGiveThePlainPathsBytes) {
  std::mt19937 random(97);
  constexpr int kTextureWidth = 40, kTextureHeight = 24;
  const std::vector<IDirect3DTexture9*> textures = MakeRawTextures(
      kTextureWidth, kTextureHeight,
      {{D3DFMT_X8R8G8B8, 4}, {D3DFMT_X8R8G8B8, 4}, {D3DFMT_A8R8G8B8, 4}, {D3DFMT_R5G6B5, 2}, {D3DFMT_A4R4G4B4, 2}},
      &random);
  const DWORD stages[][6] = {
      {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE},
      {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE},
      {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE},
      {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE},
      {D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE}};
  // Source factor, destination factor, operation; the last is opaque (no blending).
  const DWORD blends[][3] = {{D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD},
                             {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
                             {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT},
                             {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD},
                             {D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD}};
  const DWORD colors[] = {0xFFFFFFFFu, 0x80FFFFFFu, 0x00FFFFFFu, 0xFFFFFFFFu, 0xC0FF8040u};
  // In texels (divided by the texture's size to give the coordinate): just inside the bound, just
  // outside it, on it, and far past it either way.
  const float farTexels[] = {9.999e8f, 1.0001e9f, 1.2e10f, -4e10f, 1e9f, -1e9f};
  // Coordinates as they are: past the bound at either size but 2e7 (inside it), infinite, not a number.
  const float farCoordinates[] = {1e9f, 3e8f, -1e9f, -3e8f, 2e7f, kInfinity, -kInfinity, std::nanf("")};
  // A coordinate from either table, or an ordinary one (the texture's middle).
  auto coordinate = [&](int size) {
    switch (random() % 3) {
      case 0:
        return farTexels[random() % 6] / static_cast<float>(size);
      case 1:
        return farCoordinates[random() % 8];
      default:
        return 0.5f;
    }
  };
  uint64_t checksum = 0xCBF29CE484222325ull;
  platform::testing::TakeRasterPathCounts();
  platform::testing::CountRasterPaths(true);
  for (int scene = 0; scene < 1200; ++scene) {
    device_->SetTexture(0, textures[random() % textures.size()]);
    const DWORD* stage = stages[random() % 5];
    UseStage(stage[0], stage[1], stage[2], stage[3], stage[4], stage[5]);
    const int blend = static_cast<int>(random() % 5);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, blend < 4);
    device_->SetRenderState(D3DRS_SRCBLEND, blends[blend][0]);
    device_->SetRenderState(D3DRS_DESTBLEND, blends[blend][1]);
    device_->SetRenderState(D3DRS_BLENDOP, blends[blend][2]);
    device_->SetRenderState(D3DRS_ALPHATESTENABLE, random() % 6 == 0);
    device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device_->SetRenderState(D3DRS_ALPHAREF, random() % 256);
    const bool gouraud = random() % 4 == 0;
    device_->SetRenderState(D3DRS_SHADEMODE, gouraud ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
    DWORD diffuse[4];
    const DWORD shared = random() % 4 ? colors[random() % 5] : static_cast<DWORD>(random());
    for (DWORD& vertex : diffuse) vertex = gouraud && random() % 2 ? static_cast<DWORD>(random()) : shared;
    // A rectangle 1:1 (a sprite's map) at the half-pixel offset, or a turned one.
    const float x = static_cast<float>(random() % 50) - 4.5f, y = static_cast<float>(random() % 50) - 4.5f;
    const float w = static_cast<float>(1 + random() % 36), h = static_cast<float>(1 + random() % 20);
    const float u0 = static_cast<float>(random() % 8) / kTextureWidth,
                v0 = static_cast<float>(random() % 4) / kTextureHeight;
    TexturedVertex strip[4] = {{x, y, 0, 1, diffuse[0], u0, v0},
                               {x + w, y, 0, 1, diffuse[1], u0 + w / kTextureWidth, v0},
                               {x, y + h, 0, 1, diffuse[2], u0, v0 + h / kTextureHeight},
                               {x + w, y + h, 0, 1, diffuse[3], u0 + w / kTextureWidth, v0 + h / kTextureHeight}};
    if (random() % 3 == 0) {
      const float turn = static_cast<float>(random() % 628) / 100.0f;
      for (TexturedVertex& vertex : strip) {
        const float dx = vertex.x - x, dy = vertex.y - y;
        vertex.x = x + 12 + dx * std::cos(turn) - dy * std::sin(turn);
        vertex.y = y + 12 + dx * std::sin(turn) + dy * std::cos(turn);
      }
    }
    // The far coordinates: u, v or both, at every corner or at some; or one corner's u or v.
    const int far = static_cast<int>(random() % 4);
    if (far == 0 || far == 1) {
      const float u = coordinate(kTextureWidth), v = coordinate(kTextureHeight);
      for (TexturedVertex& vertex : strip) {
        if (far == 0 || random() % 2) vertex.u = u;
        if (far == 0 || random() % 2) vertex.v = v;
      }
    } else if (far == 2) {
      TexturedVertex& vertex = strip[random() % 4];
      if (random() % 2)
        vertex.u = coordinate(kTextureWidth);
      else
        vertex.v = coordinate(kTextureHeight);
    }
    IDirect3DSurface9* target = targets_[random() % 2];
    std::vector<uint32_t> results[2];
    DrawBoth(target, strip, static_cast<uint32_t>(random()), results);
    ASSERT_EQ(results[0], results[1]) << "scene " << scene;
    FoldChecksum(results[0], &checksum);
  }
  ExpectMostlyFastPixels();
  EXPECT_EQ(checksum, 0xF9A801DAF8F5ABB8ull) << std::hex << "0x" << checksum;
}

// A strip added by its texels' own alpha (times the diffuse alpha where the stage modulates it),
// from a texture without alpha, at coordinates that read no texel: the sample is 0, so each pixel
// adds 0 x 0 and the target keeps its bytes, alpha too, on both paths. (A sample given the
// texture's opaque alpha would add 255, or 255 x 0x80 / 255 = 0x80 with the diffuse alpha, to the
// target's alpha.)
TEST_F(QuadDifferentialTest, AddingByTheTexelsAlphaWhereNoTexelIsReadLeavesTheTarget) {
  device_->SetTexture(0, MakeTexture(8, 8, std::vector<uint32_t>(64, 0x40302010u), D3DFMT_X8R8G8B8));
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  device_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  struct Case {
    float u;
    DWORD alphaOp;
  };
  const Case cases[] = {{1e9f, D3DTOP_SELECTARG1},      {-1e9f, D3DTOP_SELECTARG1}, {std::nanf(""), D3DTOP_SELECTARG1},
                        {kInfinity, D3DTOP_SELECTARG1}, {3e8f, D3DTOP_MODULATE},    {std::nanf(""), D3DTOP_MODULATE}};
  constexpr uint32_t kBackground = 0x11223344u;
  for (const Case& test : cases) {
    SCOPED_TRACE(::testing::Message() << "u " << test.u << (test.alphaOp == D3DTOP_MODULATE ? ", modulated" : ""));
    UseStage(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, test.alphaOp, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    const TexturedVertex strip[4] = {{1.5f, 2.5f, 0, 1, 0x80FFFFFFu, test.u, 0.25f},
                                     {17.5f, 2.5f, 0, 1, 0x80FFFFFFu, test.u, 0.25f},
                                     {1.5f, 6.5f, 0, 1, 0x80FFFFFFu, test.u, 0.75f},
                                     {17.5f, 6.5f, 0, 1, 0x80FFFFFFu, test.u, 0.75f}};
    std::vector<uint32_t> results[2];
    DrawBoth(targets_[1], strip, kBackground, results);
    for (int fast = 0; fast < 2; ++fast) {
      int changed = 0;
      uint32_t first = kBackground;
      for (uint32_t pixel : results[fast])
        if (pixel != kBackground && changed++ == 0) first = pixel;
      EXPECT_EQ(changed, 0) << (fast ? "fast spans" : "plain path") << ", the first changed pixel 0x" << std::hex
                            << first;
    }
  }
}

// A coordinate of +inf or -inf at one vertex makes the triangle's scale infinite, and its level of
// detail with it. On a mip chain, under each minifying and mip filter (the parameters, with the
// coordinate), the triangle is drawn alike on both paths (its samples read no texel), and the
// device draws on as before.
class InfiniteCoordinateTest : public QuadDifferentialTest,
                               public ::testing::WithParamInterface<std::tuple<DWORD, DWORD, float>> {};

TEST_P(InfiniteCoordinateTest, OnAMipChainDrawsAlikeOnBothPathsAndTheDeviceDrawsOn) {
  const auto [minFilter, mipFilter, u] = GetParam();
  // Two levels: 8 x 8 of one colour, 4 x 4 of another.
  const uint32_t levelColors[2] = {0xFF3060C0u, 0xFFC06030u};
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 2, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
            D3D_OK);
  owned_.push_back(texture);
  for (UINT level = 0; level < 2; ++level) {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
    const int size = 8 >> level;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &levelColors[level], 4);
    texture->UnlockRect(level);
  }
  device_->SetTexture(0, texture);
  device_->SetSamplerState(0, D3DSAMP_MINFILTER, minFilter);
  device_->SetSamplerState(0, D3DSAMP_MIPFILTER, mipFilter);
  UseStage(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  // The infinite vertex off both of the others' rows and columns, so that both of u's slopes are
  // infinite (not inf - inf).
  const TexturedVertex triangle[3] = {{4.5f, 3.5f, 0, 1, 0xFFFFFFFFu, 0.0f, 0.0f},
                                      {40.5f, 9.5f, 0, 1, 0xFFFFFFFFu, u, 0.0f},
                                      {12.5f, 50.5f, 0, 1, 0xFFFFFFFFu, 0.5f, 1.0f}};
  // Ordinary quads after it, showing the texture at 1:1 (the first level's colour) and at half its
  // size (the second level's).
  auto quad = [](float left, float top, float size) {
    return std::vector<TexturedVertex>{{left, top, 0, 1, 0xFFFFFFFFu, 0, 0},
                                       {left + size, top, 0, 1, 0xFFFFFFFFu, 1, 0},
                                       {left, top + size, 0, 1, 0xFFFFFFFFu, 0, 1},
                                       {left + size, top + size, 0, 1, 0xFFFFFFFFu, 1, 1}};
  };
  const std::vector<TexturedVertex> ordinary[2] = {quad(59.5f, 59.5f, 8), quad(69.5f, 59.5f, 4)};
  std::vector<uint32_t> pictures[2];
  for (int fast = 0; fast < 2; ++fast) {
    platform::testing::UseRasterFastPaths(fast != 0);
    ASSERT_EQ(device_->SetRenderTarget(0, targets_[1]), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(TexturedVertex)), D3D_OK);
    for (const std::vector<TexturedVertex>& vertices : ordinary)
      ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices.data(), sizeof(TexturedVertex)), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    pictures[fast] = ReadTarget(targets_[1]);
    EXPECT_EQ(pictures[fast][62 * kTarget + 62], levelColors[0]) << (fast ? "fast spans" : "plain path");
    EXPECT_EQ(pictures[fast][61 * kTarget + 71], levelColors[1]) << (fast ? "fast spans" : "plain path");
  }
  EXPECT_EQ(pictures[0], pictures[1]);
}

// Named as PointMinLinearMipPlusInfinity.
std::string InfiniteCoordinateCaseName(const ::testing::TestParamInfo<InfiniteCoordinateTest::ParamType>& info) {
  const auto [minFilter, mipFilter, u] = info.param;
  auto name = [](DWORD filter) { return filter == D3DTEXF_POINT ? "Point" : "Linear"; };
  return std::string(name(minFilter)) + "Min" + name(mipFilter) + "Mip" + (u > 0 ? "PlusInfinity" : "MinusInfinity");
}

INSTANTIATE_TEST_SUITE_P(Filters, InfiniteCoordinateTest,
                         ::testing::Combine(::testing::Values(DWORD{D3DTEXF_POINT}, DWORD{D3DTEXF_LINEAR}),
                                            ::testing::Values(DWORD{D3DTEXF_POINT}, DWORD{D3DTEXF_LINEAR}),
                                            ::testing::Values(kInfinity, -kInfinity)),
                         InfiniteCoordinateCaseName);

}  // namespace
}  // namespace d3d9_test
