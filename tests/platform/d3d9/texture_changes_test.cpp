// Textures bound between draws: the device keeps its state built from draw to draw and reads only
// the new texture's levels when nothing else changed. Every draw must look as it would with the
// whole state built anew.
#include <random>

#include "device_fixture.h"

namespace d3d9_test {
namespace {

class TextureChangesTest : public DeviceTest {
 protected:
  // A texture of `levels` levels (0: the full chain) filled with seeded noise, texel bytes and all.
  IDirect3DTexture9* NoiseTexture(int width, int height, int levels, D3DFORMAT format, unsigned seed) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(
        device_->CreateTexture(width, height, levels, D3DUSAGE_DYNAMIC, format, D3DPOOL_DEFAULT, &texture, nullptr),
        D3D_OK);
    if (!texture) return nullptr;
    owned_.push_back(texture);
    std::mt19937 random(seed);
    const int bytesPerTexel = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 ? 4 : 2;
    for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
      D3DSURFACE_DESC description;
      texture->GetLevelDesc(level, &description);
      D3DLOCKED_RECT locked;
      EXPECT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
      for (UINT y = 0; y < description.Height; ++y)
        for (UINT x = 0; x < description.Width * bytesPerTexel; ++x)
          static_cast<uint8_t*>(locked.pBits)[y * locked.Pitch + x] = static_cast<uint8_t>(random());
      texture->UnlockRect(level);
    }
    return texture;
  }

  // One sprite-like draw: a quad of `size` pixels at (x, y), at the half-pixel offset sprites are
  // drawn at, mapping the whole texture.
  void DrawSprite(float x, float y, float size, DWORD diffuse) {
    DrawQuad(x - 0.5f, y - 0.5f, x - 0.5f + size, y - 0.5f + size, diffuse);
  }
};

// What changes before a draw besides the texture (none for most: a sprite after a sprite).
enum class Change {
  None,
  BlendOff,
  BlendOn,
  AlphaTestOn,
  AlphaTestOff,
  SecondMipLevel,
  FirstMipLevel,
  SecondStageOn,
  SecondStageOff
};

TEST_F(TextureChangesTest, EachDrawLooksAsWithItsStateBuiltAnew) {
  // Alike textures (format and level count) and unlike ones: another size, an opaque or a narrow
  // format, a mip chain, and no texture at all.
  IDirect3DTexture9* textures[] = {
      NoiseTexture(8, 8, 1, D3DFMT_A8R8G8B8, 1),  NoiseTexture(8, 8, 1, D3DFMT_A8R8G8B8, 2),
      NoiseTexture(16, 4, 1, D3DFMT_A8R8G8B8, 3), NoiseTexture(8, 8, 1, D3DFMT_X8R8G8B8, 4),
      NoiseTexture(8, 8, 1, D3DFMT_A1R5G5B5, 5),  NoiseTexture(8, 8, 1, D3DFMT_R5G6B5, 6),
      NoiseTexture(8, 8, 1, D3DFMT_A4R4G4B4, 7),  NoiseTexture(8, 8, 0, D3DFMT_A8R8G8B8, 8),
      NoiseTexture(8, 8, 0, D3DFMT_A8R8G8B8, 9),  nullptr};
  struct Step {
    int texture;  // Into `textures`; bound on stage 0, or on stage 1 while that stage is on.
    Change change;
  };
  const Step steps[] = {
      {0, Change::None},           {1, Change::None},           {0, Change::None},         {2, Change::None},
      {1, Change::None},           {3, Change::None},           {0, Change::None},         {4, Change::AlphaTestOn},
      {5, Change::None},           {4, Change::None},           {6, Change::None},         {1, Change::None},
      {9, Change::None},           {0, Change::None},           {7, Change::AlphaTestOff}, {8, Change::None},
      {7, Change::SecondMipLevel}, {8, Change::None},           {0, Change::None},         {7, Change::FirstMipLevel},
      {3, Change::BlendOff},       {4, Change::None},           {9, Change::None},         {5, Change::None},
      {2, Change::BlendOn},        {6, Change::SecondStageOn},  {1, Change::None},         {9, Change::None},
      {4, Change::None},           {0, Change::SecondStageOff}, {1, Change::None},         {5, Change::None},
  };
  auto apply = [&](Change change) {
    switch (change) {
      case Change::None:
        break;
      case Change::BlendOff:
      case Change::BlendOn:
        device_->SetRenderState(D3DRS_ALPHABLENDENABLE, change == Change::BlendOn);
        break;
      case Change::AlphaTestOn:
      case Change::AlphaTestOff:
        device_->SetRenderState(D3DRS_ALPHATESTENABLE, change == Change::AlphaTestOn);
        break;
      case Change::SecondMipLevel:
      case Change::FirstMipLevel:
        device_->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, change == Change::SecondMipLevel ? 1 : 0);
        break;
      case Change::SecondStageOn:
        device_->SetTexture(1, textures[0]);
        device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device_->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device_->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        device_->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        break;
      case Change::SecondStageOff:
        device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device_->SetTexture(1, nullptr);
        break;
    }
  };

  // Each drawing from the same starting state; `anew` draws on the plain path, its state built
  // anew at every draw by a change of a state the stages never read.
  auto draw = [&](bool anew) {
    std::vector<std::vector<uint32_t>> pictures;
    platform::testing::UseRasterFastPaths(!anew);
    UseStage(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device_->SetTexture(1, nullptr);
    device_->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);
    device_->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device_->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    device_->SetRenderState(D3DRS_ALPHAREF, 0);
    device_->SetTexture(0, nullptr);
    Fill(0xFF203040);
    bool secondStage = false;
    for (size_t index = 0; index < std::size(steps); ++index) {
      const Step& step = steps[index];
      apply(step.change);
      if (step.change == Change::SecondStageOn) secondStage = true;
      if (step.change == Change::SecondStageOff) secondStage = false;
      device_->SetTexture(secondStage ? 1 : 0, textures[step.texture]);
      if (anew) device_->SetRenderState(D3DRS_TEXTUREFACTOR, index % 2 ? 0xFF000000u : 0xFFFFFFFFu);
      // Sprites at 1:1 (the unit-texel rectangles) and scaled, over one another.
      const float size = index % 3 == 2 ? 12.0f : 8.0f;
      DrawSprite(static_cast<float>(index * 5 % 24), static_cast<float>(index * 7 % 24), size,
                 index % 4 == 3 ? 0xC0FFA080u : 0xFFFFFFFFu);
      pictures.push_back(ReadBackBuffer());
    }
    return pictures;
  };
  platform::testing::CountRasterPaths(true);
  const std::vector<std::vector<uint32_t>> kept = draw(false);
  platform::testing::CountRasterPaths(false);
  const std::vector<std::vector<uint32_t>> anew = draw(true);
  // Most of the kept drawing must have been on the fast spans, which read what was kept.
  const platform::testing::RasterPathCounts counts = platform::testing::TakeRasterPathCounts();
  EXPECT_GT(counts.fastPixels, 2 * counts.plainPixels) << counts.fastPixels << " fast, " << counts.plainPixels;
  uint64_t checksum = 0xCBF29CE484222325ull;
  for (size_t index = 0; index < std::size(steps); ++index) {
    ASSERT_EQ(kept[index], anew[index]) << "draw " << index << " (texture " << steps[index].texture << ")";
    for (uint32_t pixel : kept[index]) checksum = (checksum ^ pixel) * 0x100000001B3ull;
  }
  // Pinned, so that a change moving both drawings alike still shows.
  EXPECT_EQ(checksum, 0x1EF7DACB299C6903ull) << std::hex << "0x" << checksum;
}

}  // namespace
}  // namespace d3d9_test
