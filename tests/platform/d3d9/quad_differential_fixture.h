// The differential tests' shared parts: a checksum over pictures, the count of fast pixels, and a
// device with two 80 x 80 render targets (one without alpha, one with) on which a scene is drawn
// once on the plain path and once with the fast spans allowed.
#pragma once

#include <functional>
#include <initializer_list>
#include <random>

#include "device_fixture.h"

namespace d3d9_test {

// Folds a drawing's pixels into a running checksum (FNV-1a over the words).
inline void FoldChecksum(const std::vector<uint32_t>& pixels, uint64_t* checksum) {
  for (uint32_t pixel : pixels) *checksum = (*checksum ^ pixel) * 0x100000001B3ull;
}

// Ends the counting of raster paths over scenes each drawn once on the plain path and once with
// the fast spans allowed: most pixels of the second drawings must have been fast ones, or the
// comparison proved little.
inline void ExpectMostlyFastPixels() {
  platform::testing::CountRasterPaths(false);
  const platform::testing::RasterPathCounts counts = platform::testing::TakeRasterPathCounts();
  const uint64_t perDrawing = (counts.plainPixels + counts.fastPixels) / 2;
  EXPECT_GT(2 * counts.fastPixels, perDrawing) << counts.fastPixels << " fast of " << perDrawing;
}

// Scenes drawn on both paths onto one of `targets_`, the first without alpha, the second with.
class QuadDifferentialTest : public DeviceTest {
 protected:
  static constexpr int kTarget = 80;

  void SetUp() override {
    DeviceTest::SetUp();
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}) {
      IDirect3DSurface9* target = nullptr;
      ASSERT_EQ(device_->CreateRenderTarget(kTarget, kTarget, format, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr),
                D3D_OK);
      owned_.push_back(target);
      targets_.push_back(target);
    }
  }

  // A texture of raw texel bytes, `bytes` per texel.
  IDirect3DTexture9* MakeRawTexture(int width, int height, D3DFORMAT format, int bytes, std::mt19937* random) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device_->CreateTexture(width, height, 1, D3DUSAGE_DYNAMIC, format, D3DPOOL_DEFAULT, &texture, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < height; ++y) {
      uint8_t* row = static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch;
      for (int x = 0; x < width * bytes; ++x) {
        // Runs of fully clear and fully opaque texels among the random ones, as glyphs have.
        const int kind = (x / bytes / 5 + y) % 4;
        row[x] = kind == 0 ? 0 : kind == 1 ? 0xFF : static_cast<uint8_t>((*random)());
      }
    }
    texture->UnlockRect(0);
    owned_.push_back(texture);
    return texture;
  }

  // A texture format and its bytes per texel.
  struct RawFormat {
    D3DFORMAT format;
    int bytes;
  };
  // One raw texture of each format, made in their order from `random`.
  std::vector<IDirect3DTexture9*> MakeRawTextures(int width, int height, std::initializer_list<RawFormat> formats,
                                                  std::mt19937* random) {
    std::vector<IDirect3DTexture9*> textures;
    for (const RawFormat& format : formats)
      textures.push_back(MakeRawTexture(width, height, format.format, format.bytes, random));
    return textures;
  }

  std::vector<uint32_t> ReadTarget(IDirect3DSurface9* target) {
    std::vector<uint32_t> pixels(kTarget * kTarget);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(target->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int y = 0; y < kTarget; ++y)
      std::memcpy(&pixels[y * kTarget], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, kTarget * 4);
    target->UnlockRect();
    return pixels;
  }

  // Draws on both paths over the same background, `draw` making the draw calls of the scene (with
  // `scissor` set before the clear where one is given, as setting the target resets it); the two
  // pictures.
  void DrawBoth(IDirect3DSurface9* target, uint32_t background, const RECT* scissor,
                const std::function<HRESULT()>& draw, std::vector<uint32_t> results[2]) {
    for (int fast = 0; fast < 2; ++fast) {
      platform::testing::UseRasterFastPaths(fast != 0);
      ASSERT_EQ(device_->SetRenderTarget(0, target), D3D_OK);
      if (scissor) {
        ASSERT_EQ(device_->SetScissorRect(scissor), D3D_OK);
      }
      ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0), D3D_OK);
      ASSERT_EQ(device_->BeginScene(), D3D_OK);
      ASSERT_EQ(draw(), D3D_OK);
      ASSERT_EQ(device_->EndScene(), D3D_OK);
      results[fast] = ReadTarget(target);
    }
    platform::testing::UseRasterFastPaths(true);
  }
  // The strip of one quad.
  void DrawBoth(IDirect3DSurface9* target, const TexturedVertex* strip, uint32_t background,
                std::vector<uint32_t> results[2]) {
    DrawBoth(
        target, background, nullptr,
        [&] { return device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(TexturedVertex)); }, results);
  }

  std::vector<IDirect3DSurface9*> targets_;
};

}  // namespace d3d9_test
