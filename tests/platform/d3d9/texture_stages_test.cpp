// Texture-stage operations and arguments, one pixel each, against the combiner's arithmetic:
// products of two 8-bit values round once to the nearest integer.
#include <cmath>

#include "device_fixture.h"

namespace d3d9_test {
namespace {

int Product(int a, int b) { return static_cast<int>(std::lround(a * b / 255.0)); }

struct StageCase {
  const char* name;
  DWORD op, arg1, arg2;
  int (*expected)(int texture, int diffuse, int textureAlpha, int diffuseAlpha, int factor, int specular);
};

const uint32_t kTexel = 0xC0306090;  // A, R, G, B
const uint32_t kDiffuse = 0x40F08020;
const uint32_t kFactor = 0x80102030;
const uint32_t kSpecular = 0xFF50A0C8;

const StageCase kStageCases[] = {
    {"SelectTexture", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     [](int t, int, int, int, int, int) { return t; }},
    {"SelectDiffuse", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     [](int, int d, int, int, int, int) { return d; }},
    {"Modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     [](int t, int d, int, int, int, int) { return Product(t, d); }},
    {"Modulate4x", D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     [](int t, int d, int, int, int, int) {
       return std::min(255, static_cast<int>(std::lround(4.0 * t * d / 255.0)));
     }},
    {"Add", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     [](int t, int d, int, int, int, int) { return std::min(255, t + d); }},
    {"Subtract", D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE,
     [](int t, int d, int, int, int, int) { return std::max(0, t - d); }},
    {"SubtractComplement", D3DTOP_SUBTRACT, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE,
     [](int t, int d, int, int, int, int) { return std::max(0, 255 - t - d); }},
    {"BlendDiffuseAlpha", D3DTOP_BLENDDIFFUSEALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR,
     [](int t, int, int, int da, int f, int) {
       return static_cast<int>(std::lround((t * da + f * (255 - da)) / 255.0));
     }},
    {"BlendCurrentAlpha", D3DTOP_BLENDCURRENTALPHA, D3DTA_TEXTURE, D3DTA_TFACTOR,
     [](int t, int, int, int da, int f, int) {
       return static_cast<int>(std::lround((t * da + f * (255 - da)) / 255.0));
     }},
    {"BlendTextureAlpha", D3DTOP_BLENDTEXTUREALPHA, D3DTA_DIFFUSE, D3DTA_TFACTOR,
     [](int, int d, int ta, int, int f, int) {
       return static_cast<int>(std::lround((d * ta + f * (255 - ta)) / 255.0));
     }},
    {"AlphaReplicate", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, D3DTA_DIFFUSE,
     [](int, int, int ta, int, int, int) { return ta; }},
    {"ModulateFactor", D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_DIFFUSE,
     [](int, int d, int, int, int f, int) { return Product(f, d); }},
    // The specular colour, which stages read under any shading with specular lighting and fog off.
    {"SelectSpecular", D3DTOP_SELECTARG1, D3DTA_SPECULAR, D3DTA_DIFFUSE,
     [](int, int, int, int, int, int s) { return s; }},
    {"AddSpecular", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_SPECULAR,
     [](int t, int, int, int, int, int s) { return std::min(255, t + s); }},
    {"ModulateSpecularComplement", D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_SPECULAR | D3DTA_COMPLEMENT,
     [](int, int d, int, int, int, int s) { return Product(d, 255 - s); }},
};

class TextureStageTest : public DeviceTest, public ::testing::WithParamInterface<StageCase> {};

// Gouraud shaded (the device's default), on the fast spans and on the plain path. The stage's alpha
// takes the case's operation and arguments too, so that a case that reads no texture draws as an
// untextured triangle does.
TEST_P(TextureStageTest, OneStageGivesTheOperationsResult) {
  const StageCase& stageCase = GetParam();
  struct Vertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
  };
  const Vertex quad[4] = {{-0.5f, -0.5f, 0, 1, kDiffuse, kSpecular, 0, 0},
                          {0.5f, -0.5f, 0, 1, kDiffuse, kSpecular, 1, 0},
                          {-0.5f, 0.5f, 0, 1, kDiffuse, kSpecular, 0, 1},
                          {0.5f, 0.5f, 0, 1, kDiffuse, kSpecular, 1, 1}};
  device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
  device_->SetTexture(0, MakeTexture(1, 1, {kTexel}));
  device_->SetRenderState(D3DRS_TEXTUREFACTOR, kFactor);
  UseStage(stageCase.op, stageCase.arg1, stageCase.arg2, stageCase.op, stageCase.arg1, stageCase.arg2);
  for (bool fast : {true, false}) {
    platform::testing::UseRasterFastPaths(fast);
    Fill(0xFF000000);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    const uint32_t pixel = ReadBackBuffer()[0];
    for (int channel = 0; channel < 3; ++channel)
      EXPECT_EQ(Channel(pixel, channel),
                stageCase.expected(Channel(kTexel, channel), Channel(kDiffuse, channel), Channel(kTexel, 3),
                                   Channel(kDiffuse, 3), Channel(kFactor, channel), Channel(kSpecular, channel)))
          << "channel " << channel << (fast ? " (fast)" : " (plain)");
  }
  platform::testing::UseRasterFastPaths(true);
}

INSTANTIATE_TEST_SUITE_P(Operations, TextureStageTest, ::testing::ValuesIn(kStageCases),
                         [](const ::testing::TestParamInfo<StageCase>& info) { return info.param.name; });

// Two stages through the temporary register: stage 0 writes texture x diffuse to TEMP, stage 1
// adds TEMP to the (untouched) current colour, which is still the diffuse colour.
TEST_F(DeviceTest, ResultArgumentTempKeepsCurrent) {
  IDirect3DTexture9* texture = MakeTexture(1, 1, {kTexel});
  Fill(0xFF000000);
  device_->SetTexture(0, texture);
  UseStage(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  device_->SetTextureStageState(0, D3DTSS_RESULTARG, D3DTA_TEMP);
  device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  device_->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEMP);
  device_->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  device_->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device_->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  DrawQuad(-0.5f, -0.5f, 0.5f, 0.5f, kDiffuse);
  uint32_t pixel = ReadBackBuffer()[0];
  for (int channel = 0; channel < 3; ++channel) {
    int t = Channel(kTexel, channel), d = Channel(kDiffuse, channel);
    EXPECT_EQ(Channel(pixel, channel), std::min(255, Product(t, d) + d));
  }
}

}  // namespace
}  // namespace d3d9_test

namespace d3d9_test {
namespace {

// With the DXT switch on, a DXT1 block samples as its four published colours.
TEST_F(DeviceTest, Dxt1TextureSamplesItsBlockColours) {
  platform::testing::Direct3DSwitches switches;
  switches.offerDxtFormats = true;
  platform::testing::SetDirect3DSwitches(switches);
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  owned_.push_back(texture);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(locked.Pitch, 8);
  // Colour 0 red (0xF800) above colour 1 blue (0x001F): four-colour mode; row 0 uses codes 0-3.
  const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00};
  std::memcpy(locked.pBits, block, 8);
  texture->UnlockRect(0);
  Fill(0xFF000000);
  device_->SetTexture(0, texture);
  UseStage(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  DrawQuad(-0.5f, -0.5f, 3.5f, 3.5f);
  std::vector<uint32_t> pixels = ReadBackBuffer();
  EXPECT_EQ(pixels[0], 0xFFFF0000u);
  EXPECT_EQ(pixels[1], 0xFF0000FFu);
  EXPECT_EQ(pixels[2], 0xFFAA0055u);
  EXPECT_EQ(pixels[3], 0xFF5500AAu);
  EXPECT_EQ(pixels[kSize], 0xFFFF0000u);
}

TEST_F(DeviceTest, VolumeTextureLocksAndUpdates) {
  IDirect3DVolumeTexture9* system = nullptr;
  IDirect3DVolumeTexture9* target = nullptr;
  ASSERT_EQ(device_->CreateVolumeTexture(8, 8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr), D3D_OK);
  ASSERT_EQ(device_->CreateVolumeTexture(8, 8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr), D3D_OK);
  D3DLOCKED_BOX box;
  EXPECT_EQ(target->LockBox(0, &box, nullptr, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(system->LockBox(0, &box, nullptr, 0), D3D_OK);
  EXPECT_EQ(box.RowPitch, 32);
  EXPECT_EQ(box.SlicePitch, 256);
  static_cast<uint32_t*>(box.pBits)[7 * 64 + 7 * 8 + 7] = 0xFFFFFFFF;
  ASSERT_EQ(system->UnlockBox(0), D3D_OK);
  EXPECT_EQ(device_->UpdateTexture(system, target), D3D_OK);
  EXPECT_EQ(device_->UpdateTexture(target, system), D3DERR_INVALIDCALL);
  system->Release();
  target->Release();
}

}  // namespace
}  // namespace d3d9_test

namespace d3d9_test {
namespace {

// Transformed vertices carry their fog factor in the specular alpha: 255 keeps the colour, 0
// gives the fog colour, and specular colour adds when enabled.
TEST_F(DeviceTest, VertexFogAndSpecularFollowTheSpecularColour) {
  struct Vertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
  };
  device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
  UseStage(D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
  device_->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device_->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
  device_->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  Fill(0xFF000000);
  const DWORD fogFactors[3] = {0xFF000000, 0x00000000, 0x80000000};
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  for (int i = 0; i < 3; ++i) {
    float left = i * 4 - 0.5f;
    DWORD specular = fogFactors[i] | 0x00100000;
    Vertex quad[4] = {{left, -0.5f, 0, 1, 0xFF608000, specular},
                      {left + 4, -0.5f, 0, 1, 0xFF608000, specular},
                      {left, 3.5f, 0, 1, 0xFF608000, specular},
                      {left + 4, 3.5f, 0, 1, 0xFF608000, specular}};
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
  }
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  std::vector<uint32_t> pixels = ReadBackBuffer();
  EXPECT_EQ(pixels[1], 0xFF708000u);  // Specular red 0x10 added to 0x60.
  EXPECT_EQ(pixels[5], 0xFF0000FFu);
  // Factor 128: colour x 128/255 + fog x 127/255, rounded once.
  EXPECT_EQ(pixels[9], MakeColor(0xFF, static_cast<int>(std::lround(0x70 * 128 / 255.0)),
                                 static_cast<int>(std::lround(0x80 * 128 / 255.0)),
                                 static_cast<int>(std::lround(0xFF * 127 / 255.0))));
}

// Fog and a texture transform switched on and off between draws of one vertex layout: each draw
// follows the states it is made with. A 2 x 1 texture (red, green) over 8 pixels shows red then
// green; the transform halves u, so that the red texel covers all 8.
TEST_F(DeviceTest, FogAndTextureTransformsTakeEffectAtTheNextDraw) {
  struct Vertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;  // Specular alpha 0: all fog where fog is on.
    float u, v;
  };
  device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
  device_->SetTexture(0, MakeTexture(2, 1, {0xFFFF0000, 0xFF00FF00}));
  UseStage(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
  device_->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
  const D3DMATRIX halfU = {{{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  device_->SetTransform(D3DTS_TEXTURE0, &halfU);
  const Vertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0, 0},
                          {7.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 1, 0},
                          {-0.5f, 3.5f, 0, 1, 0xFFFFFFFF, 0, 0, 1},
                          {7.5f, 3.5f, 0, 1, 0xFFFFFFFF, 0, 1, 1}};
  struct Case {
    bool fog, transform;
    uint32_t left, right;  // Pixels (1, 1) and (6, 1).
  };
  const Case cases[] = {{false, false, 0xFFFF0000, 0xFF00FF00},
                        {false, true, 0xFFFF0000, 0xFFFF0000},
                        {true, true, 0xFF0000FF, 0xFF0000FF},
                        {true, false, 0xFF0000FF, 0xFF0000FF},
                        {false, false, 0xFFFF0000, 0xFF00FF00}};
  for (const Case& c : cases) {
    device_->SetRenderState(D3DRS_FOGENABLE, c.fog);
    device_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.transform ? D3DTTFF_COUNT2 : D3DTTFF_DISABLE);
    Fill(0xFF000000);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    EXPECT_EQ(pixels[kSize + 1], c.left) << "fog " << c.fog << ", transform " << c.transform;
    EXPECT_EQ(pixels[kSize + 6], c.right) << "fog " << c.fog << ", transform " << c.transform;
  }
}

// A projected transform divides u and v by the result its count names, the second to the fourth;
// any other count transforms the coordinates and leaves them undivided, and a count of 0 (no
// transform) leaves them as they came. Every corner at (u, v) = (2.5, 6.5) / 8 of an 8 x 8
// texture whose texels tell their column and row; the transform adds 0.25 to u and makes the
// third result 2 and the fourth 4, so (u, v, 1, 0) becomes (0.5625, 0.8125, 2, 4):
//   untransformed            (0.3125, 0.8125) -> texel (2, 6)
//   undivided                (0.5625, 0.8125) -> texel (4, 6)
//   divided by v (count 2)   (0.6923, 1)      -> texel (5, 8), clamped to (5, 7)
//   divided by 2 (count 3)   (0.2813, 0.4063) -> texel (2, 3)
//   divided by 4 (count 4)   (0.1406, 0.2031) -> texel (1, 1)
TEST_F(DeviceTest, ProjectedTextureCoordinatesAreDividedOnlyForCountsTwoToFour) {
  auto texel = [](int x, int y) { return 0xFF000000u | static_cast<uint32_t>(x * 32) << 16 | y * 32 << 8; };
  std::vector<uint32_t> texels;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) texels.push_back(texel(x, y));
  device_->SetTexture(0, MakeTexture(8, 8, texels));
  UseStage(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  const D3DMATRIX transform = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0.25f, 0, 2, 4}, {0, 0, 0, 1}}};
  device_->SetTransform(D3DTS_TEXTURE0, &transform);
  const float u = 2.5f / 8, v = 6.5f / 8;
  const TexturedVertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, u, v},
                                  {3.5f, -0.5f, 0, 1, 0xFFFFFFFF, u, v},
                                  {-0.5f, 3.5f, 0, 1, 0xFFFFFFFF, u, v},
                                  {3.5f, 3.5f, 0, 1, 0xFFFFFFFF, u, v}};
  struct Case {
    DWORD count;
    uint32_t plain, projected;  // The texel read without and with D3DTTFF_PROJECTED.
  };
  const Case cases[] = {{D3DTTFF_DISABLE, texel(2, 6), texel(2, 6)},
                        {D3DTTFF_COUNT1, texel(4, 6), texel(4, 6)},
                        {D3DTTFF_COUNT2, texel(4, 6), texel(5, 7)},
                        {D3DTTFF_COUNT3, texel(4, 6), texel(2, 3)},
                        {D3DTTFF_COUNT4, texel(4, 6), texel(1, 1)},
                        {5, texel(4, 6), texel(4, 6)},
                        {255, texel(4, 6), texel(4, 6)}};
  for (const Case& c : cases)
    for (bool projected : {false, true}) {
      const DWORD flags = projected ? c.count | D3DTTFF_PROJECTED : c.count;
      device_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, flags);
      Fill(0xFF000000);
      ASSERT_EQ(device_->BeginScene(), D3D_OK);
      ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexturedVertex)), D3D_OK);
      ASSERT_EQ(device_->EndScene(), D3D_OK);
      EXPECT_EQ(ReadBackBuffer()[kSize + 1], projected ? c.projected : c.plain)
          << "count " << c.count << (projected ? ", projected" : "");
    }
}

}  // namespace
}  // namespace d3d9_test
