// The device's rules: Clear clipped to the viewport, lockability and pool rules of the copy
// calls, scenes, lost devices and Reset, reference counts, the presented frame, and the zero fill of
// new resources.
#include <algorithm>

#include "device_fixture.h"

namespace d3d9_test {
namespace {

TEST_F(DeviceTest, ClearIsClippedToTheViewportAndItsRectangles) {
  // The first Fill paints the whole back buffer black, so any pixel a Clear below misses stays
  // 0xFF000000.
  Fill(0xFF000000);
  D3DVIEWPORT9 viewport = {4, 8, 10, 6, 0.0f, 1.0f};
  ASSERT_EQ(device_->SetViewport(&viewport), D3D_OK);
  RECT rects[2] = {{0, 0, 6, 32}, {12, 12, 40, 40}};
  // The red clear is cut to the viewport, x 4 to 13 and y 8 to 13. The first rectangle keeps x 4
  // to 5 there, and the second keeps x 12 to 13 with y 12 to 13. The green clear on the next line
  // then covers all of it, so no red is expected anywhere.
  ASSERT_EQ(device_->Clear(2, rects, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);  // Whole viewport.
  viewport = {0, 0, kSize, kSize, 0.0f, 1.0f};
  ASSERT_EQ(device_->SetViewport(&viewport), D3D_OK);
  // With the viewport back to the whole buffer, only the first rectangle counts. It turns x 0 to 5
  // blue, which also overwrites the green at x 4 to 5.
  ASSERT_EQ(device_->Clear(1, rects, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
  std::vector<uint32_t> pixels = ReadBackBuffer();
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      uint32_t expected = 0xFF000000;
      // The checks follow the order of the clears: green inside the old viewport, then blue over
      // it wherever x is below 6.
      if (x >= 4 && x < 14 && y >= 8 && y < 14) expected = 0xFF00FF00;
      if (x < 6) expected = 0xFF0000FF;
      ASSERT_EQ(pixels[y * kSize + x], expected) << x << "," << y;
    }
}

TEST_F(DeviceTest, ClearRefusesWhatItCannotDo) {
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);  // No depth surface.
  // A rectangle count of one with a null rectangle pointer is refused, not read as "the whole
  // viewport".
  EXPECT_EQ(device_->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  // A Clear with no flags at all is refused.
  EXPECT_EQ(device_->Clear(0, nullptr, 0, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(device_->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
            D3D_OK);
  ASSERT_EQ(device_->SetDepthStencilSurface(depth), D3D_OK);
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
  // Depth values outside 0 to 1 are refused; 2.0 is past the top of that range.
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 2.0f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);  // D16 has no stencil.
  D3DLOCKED_RECT locked;
  // The depth surface was made with its sixth argument TRUE, and LockRect on it is still refused.
  EXPECT_EQ(depth->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
  // The depth surface is unbound before its release, so the device holds no surface that has
  // already been freed.
  device_->SetDepthStencilSurface(nullptr);
  depth->Release();
}

TEST_F(DeviceTest, DepthTestKeepsTheNearerTriangle) {
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(
      device_->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D24X8, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
      D3D_OK);
  ASSERT_EQ(device_->SetDepthStencilSurface(depth), D3D_OK);
  device_->SetRenderState(D3DRS_ZENABLE, TRUE);
  // The depth clear to 1.0 lets any triangle with z below 1 pass the first test.
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
  device_->SetTexture(0, nullptr);
  // With no texture bound, the colour and alpha come from the vertices' diffuse colour.
  UseStage(D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT);
  // Positions are offset by half a pixel so that the quad covers pixel centres 0 to 7 exactly. Its
  // z of 0.25 is nearer than the far quad's 0.5.
  TexturedVertex near[4] = {{-0.5f, -0.5f, 0.25f, 1, 0xFFFF0000, 0, 0},
                            {7.5f, -0.5f, 0.25f, 1, 0xFFFF0000, 0, 0},
                            {-0.5f, 7.5f, 0.25f, 1, 0xFFFF0000, 0, 0},
                            {7.5f, 7.5f, 0.25f, 1, 0xFFFF0000, 0, 0}};
  TexturedVertex far[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFF00FF00, 0, 0},
                           {15.5f, -0.5f, 0.5f, 1, 0xFF00FF00, 0, 0},
                           {-0.5f, 15.5f, 0.5f, 1, 0xFF00FF00, 0, 0},
                           {15.5f, 15.5f, 0.5f, 1, 0xFF00FF00, 0, 0}};
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, near, sizeof(TexturedVertex));
  // The far quad is drawn second. Where the near quad already wrote z 0.25, its z of 0.5 fails the
  // depth test, so red is kept there.
  device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, far, sizeof(TexturedVertex));
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  std::vector<uint32_t> pixels = ReadBackBuffer();
  EXPECT_EQ(pixels[3 * kSize + 3], 0xFFFF0000u);
  // Pixel (10,10) lies only under the far quad, so it is green.
  EXPECT_EQ(pixels[10 * kSize + 10], 0xFF00FF00u);
  device_->SetDepthStencilSurface(nullptr);
  depth->Release();
}

// Which resources lock, as the platform decides it.
TEST_F(DeviceTest, LockabilityFollowsPoolAndUsage) {
  // Each row of the table is one texture the loop creates with the given usage and pool. `lock` is
  // the result LockRect of level 1 must return.
  struct Case {
    const char* name;
    DWORD usage;
    D3DPOOL pool;
    HRESULT lock;
  } cases[] = {
      {"managed", 0, D3DPOOL_MANAGED, D3D_OK},
      {"system memory", 0, D3DPOOL_SYSTEMMEM, D3D_OK},
      {"default", 0, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
      {"default dynamic", D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, D3D_OK},
      {"render target", D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
  };
  for (const Case& c : cases) {
    IDirect3DTexture9* texture = nullptr;
    // A level count of 0 asks for the full chain. For 16x8 that is 16x8, 8x4, 4x2, 2x1 and 1x1,
    // which is five levels.
    ASSERT_EQ(device_->CreateTexture(16, 8, 0, c.usage, D3DFMT_A8R8G8B8, c.pool, &texture, nullptr), D3D_OK) << c.name;
    EXPECT_EQ(texture->GetLevelCount(), 5u) << c.name;
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(1, &locked, nullptr, 0), c.lock) << c.name;
    if (c.lock == D3D_OK) {
      // Level 1 is 8x4 in A8R8G8B8, so its rows hold 8 texels of 4 bytes, 32 bytes with no
      // padding.
      EXPECT_EQ(locked.Pitch, 8 * 4);
      EXPECT_EQ(static_cast<uint8_t*>(locked.pBits)[0], 0) << "new resources are zero-filled";
      // A level that is already locked cannot be locked again until it is unlocked.
      EXPECT_EQ(texture->LockRect(1, &locked, nullptr, 0), D3DERR_INVALIDCALL) << "locked twice";
      EXPECT_EQ(texture->UnlockRect(1), D3D_OK);
    }
    // Unlocking a level that is not locked is refused. This covers both the lockable cases, which
    // were unlocked just above, and the cases that never locked.
    EXPECT_EQ(texture->UnlockRect(1), D3DERR_INVALIDCALL) << c.name;
    texture->Release();
  }
  IDirect3DTexture9* texture = nullptr;
  // Render-target and dynamic usage together are refused.
  EXPECT_EQ(device_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                   &texture, nullptr),
            D3DERR_INVALIDCALL);
  // An 8x8 texture has at most four levels (8, 4, 2, 1), so asking for five is refused.
  EXPECT_EQ(device_->CreateTexture(8, 8, 5, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3DERR_INVALIDCALL);
  // The device refuses DXT1 textures.
  EXPECT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_INVALIDCALL);

  IDirect3DSurface9* target = nullptr;
  D3DLOCKED_RECT locked;
  ASSERT_EQ(device_->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
            D3D_OK);
  // This render target was created with Lockable FALSE, so even a read-only lock is refused.
  EXPECT_EQ(target->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3DERR_INVALIDCALL);
  target->Release();
  ASSERT_EQ(device_->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr), D3D_OK);
  // A right edge of 9 goes past the 8-pixel width, so this lock of part of the surface is refused.
  // The whole-surface lock on the next line succeeds.
  RECT outside = {4, 4, 9, 8};
  EXPECT_EQ(target->LockRect(&locked, &outside, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(target->LockRect(&locked, nullptr, 0), D3D_OK);
  target->UnlockRect();
  target->Release();
}

// Large pixel blocks of released surfaces are handed to the next surface of their size: it still
// starts zero-filled, whatever the released one held. 512 x 512 x 4 bytes is one such block.
TEST_F(DeviceTest, ASurfaceMadeWhereAReleasedOneWasStartsZeroFilled) {
  // 512 x 512 texels of 4 bytes is 1 MiB, the block size named in the comment above.
  constexpr UINT kSide = 512;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(kSide, kSide, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const auto* bits = static_cast<const uint8_t*>(locked.pBits);
    const size_t bytes = static_cast<size_t>(locked.Pitch) * kSide;
    // Every byte of the new level must be zero. The count covers Pitch times rows, so any row
    // padding is included.
    EXPECT_EQ(std::count(bits, bits + bytes, uint8_t{0}), static_cast<ptrdiff_t>(bytes));
    // The level is filled with 0xAB before its release. If the next round's texture reused the
    // block without zeroing it, the count above would fail.
    std::memset(locked.pBits, 0xAB, bytes);
    texture->UnlockRect(0);
    texture->Release();
  }
}

TEST(Direct3DExTest, ExDeviceRefusesTheManagedPoolAndResetsWithDefaultResources) {
  platform::testing::ResetDirect3DSwitches();
  IDirect3D9Ex* direct3d = nullptr;
  ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &direct3d), D3D_OK);
  D3DPRESENT_PARAMETERS parameters = WindowedParameters(16, 16);
  IDirect3DDevice9Ex* device = nullptr;
  ASSERT_EQ(direct3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                     nullptr, &device),
            D3D_OK);
  EXPECT_EQ(device->SetMaximumFrameLatency(1), D3D_OK);
  IDirect3DTexture9* texture = nullptr;
  // The Ex device refuses the managed pool.
  EXPECT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3DERR_INVALIDCALL);
  ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), D3D_OK);
  // Unlike the plain device in LostDeviceRecoversThroughReset, the Ex device resets while a
  // DEFAULT-pool texture is still alive.
  EXPECT_EQ(device->Reset(&parameters), D3D_OK);
  texture->Release();
  // A count of zero from both Releases, and no live objects afterwards, show that the texture's
  // release left nothing holding the device.
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(direct3d->Release(), 0u);
  EXPECT_EQ(platform::testing::LiveDirect3DObjects(), 0);
}

// The copy paths: system memory -> default (UpdateSurface / UpdateTexture), render target ->
// system memory (GetRenderTargetData), between default surfaces (StretchRect) and ColorFill.
TEST_F(DeviceTest, CopyPathsRoundTripPixelsAndRefuseWrongPools) {
  std::vector<uint32_t> pattern(8 * 8);
  // Each texel gets its own colour from its index, and the alpha is forced opaque. This lets the
  // checks below tell which texel landed where.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x030507);
  IDirect3DTexture9* system = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &system, nullptr), D3D_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(system->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // Rows are copied one at a time at the locked Pitch, because the pitch may be wider than the 32
  // bytes of one row.
  for (int y = 0; y < 8; ++y) std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &pattern[y * 8], 32);
  system->UnlockRect(0);
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  // UpdateTexture copies only from system memory to the default pool; the reversed direction is
  // refused.
  EXPECT_EQ(device_->UpdateTexture(target, system), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->UpdateTexture(system, target), D3D_OK);

  IDirect3DSurface9* targetLevel = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &targetLevel), D3D_OK);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  Fill(0xFF000000);
  RECT destination = {10, 10, 26, 26};  // Twice the size: nearest sampling doubles each texel.
  ASSERT_EQ(device_->StretchRect(targetLevel, nullptr, back, &destination, D3DTEXF_NONE), D3D_OK);
  std::vector<uint32_t> pixels = ReadBackBuffer();
  // Destination pixel (x,y) of the 16x16 box takes texel (x/2, y/2). For example, (5,3) reads
  // pattern[1*8+2].
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(pixels[(10 + y) * kSize + 10 + x], pattern[(y / 2) * 8 + x / 2]);

  IDirect3DSurface9* readBack = nullptr;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &readBack, nullptr),
            D3D_OK);
  // GetRenderTargetData copies the back buffer into the system-memory surface of the same size.
  ASSERT_EQ(device_->GetRenderTargetData(back, readBack), D3D_OK);
  ASSERT_EQ(readBack->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Pixel (12,11) maps to texel ((12-10)/2, (11-10)/2) = (1,0), which is pattern[1]. The pitch is
  // divided by 4 because each row is indexed in 32-bit pixels.
  EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[11 * (locked.Pitch / 4) + 12],
            pattern[(11 - 10) / 2 * 8 + (12 - 10) / 2]);
  readBack->UnlockRect();
  EXPECT_EQ(device_->ColorFill(readBack, nullptr, 0xFFFFFFFF), D3DERR_INVALIDCALL);  // System memory.
  // StretchRect refuses a system-memory source.
  EXPECT_EQ(device_->StretchRect(readBack, nullptr, back, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->GetRenderTargetData(readBack, back), D3DERR_INVALIDCALL);
  RECT fill = {1, 2, 3, 4};
  ASSERT_EQ(device_->ColorFill(targetLevel, &fill, 0xFF123456), D3D_OK);
  // A fill rectangle reaching x 9 on an 8-wide surface is refused rather than cut down.
  RECT oversized = {0, 0, 9, 8};
  EXPECT_EQ(device_->ColorFill(targetLevel, &oversized, 0xFF123456), D3DERR_INVALIDCALL);

  IDirect3DSurface9* plain = nullptr;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &plain, nullptr), D3D_OK);
  RECT from = {0, 0, 4, 4};
  POINT to = {4, 4};
  // A 4x4 source placed at (4,4) ends exactly at the 8x8 edge. Placed at (6,6), as below, it would
  // end at 10, so that call is refused.
  EXPECT_EQ(device_->UpdateSurface(plain, &from, targetLevel, &to), D3D_OK);
  to = {6, 6};
  EXPECT_EQ(device_->UpdateSurface(plain, &from, targetLevel, &to), D3DERR_INVALIDCALL);
  // UpdateSurface refuses a copy from the default pool into system memory.
  EXPECT_EQ(device_->UpdateSurface(targetLevel, nullptr, plain, nullptr), D3DERR_INVALIDCALL);
  IDirect3DSurface9* narrow = nullptr;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(8, 8, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &narrow, nullptr), D3D_OK);
  // An R5G6B5 source cannot be copied into an X8R8G8B8 destination.
  EXPECT_EQ(device_->UpdateSurface(narrow, nullptr, targetLevel, nullptr), D3DERR_INVALIDCALL);

  // Every surface and texture this test obtained holds one reference, released here.
  for (IUnknown* object : std::initializer_list<IUnknown*>{narrow, plain, readBack, back, targetLevel, target, system})
    object->Release();
}

TEST_F(DeviceTest, ScenesDoNotNestAndDrawingNeedsOne) {
  TexturedVertex triangle[3] = {};
  // Drawing outside BeginScene/EndScene is refused, and so is EndScene with no scene open.
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(TexturedVertex)), D3DERR_INVALIDCALL);
  EXPECT_EQ(device_->EndScene(), D3DERR_INVALIDCALL);
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  // A second BeginScene inside an open scene is refused.
  EXPECT_EQ(device_->BeginScene(), D3DERR_INVALIDCALL);
  // A stride of 8 is shorter than one TexturedVertex.
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, 8), D3DERR_INVALIDCALL);  // Stride too small.
  // A primitive count of zero is refused.
  EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0, triangle, sizeof(TexturedVertex)), D3DERR_INVALIDCALL);
  uint16_t indices[4] = {0, 1, 2, 3};
  // A strip of two triangles reads indices 0 to 3, but only three vertices (0 to 2) are declared.
  EXPECT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, 3, 2, indices, D3DFMT_INDEX16, triangle,
                                            sizeof(TexturedVertex)),
            D3DERR_INVALIDCALL);  // Index 3 lies outside the three vertices given.
  // One triangle reads only indices 0, 1 and 2, so the same call with a count of 1 succeeds.
  EXPECT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, 3, 1, indices, D3DFMT_INDEX16, triangle,
                                            sizeof(TexturedVertex)),
            D3D_OK);
  EXPECT_EQ(device_->EndScene(), D3D_OK);
}

TEST_F(DeviceTest, IndexedStripDrawsLikeTheUnindexedOne) {
  IDirect3DTexture9* texture = MakeTexture(2, 2, {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC});
  device_->SetTexture(0, texture);
  UseStage(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  Fill(0xFF000000);
  // This plain quad draw gives the reference picture.
  DrawQuad(-0.5f, -0.5f, 1.5f, 1.5f);
  std::vector<uint32_t> expected = ReadBackBuffer();
  Fill(0xFF000000);
  // Vertex 0 has a zero colour and coordinates and lies outside the range 1 to 4 the draw names.
  // If it were read, the picture would differ from the reference.
  TexturedVertex vertices[5] = {{0, 0, 0, 1, 0, 0, 0},
                                {1.5f, 1.5f, 0, 1, 0xFFFFFFFF, 1, 1},
                                {-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                                {1.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                                {-0.5f, 1.5f, 0, 1, 0xFFFFFFFF, 0, 1}};
  // Indices 2, 3, 4 and 1 put the corners in strip order: top left, top right, bottom left, bottom
  // right.
  uint16_t indices[4] = {2, 3, 4, 1};
  ASSERT_EQ(device_->BeginScene(), D3D_OK);
  // MinVertexIndex 1 and NumVertices 4 name vertices 1 to 4.
  ASSERT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 1, 4, 2, indices, D3DFMT_INDEX16, vertices,
                                            sizeof(TexturedVertex)),
            D3D_OK);
  ASSERT_EQ(device_->EndScene(), D3D_OK);
  EXPECT_EQ(ReadBackBuffer(), expected);
}

TEST_F(DeviceTest, PresentedFrameEqualsTheBackBuffer) {
  Fill(0xFF204060);
  D3DVIEWPORT9 viewport = {3, 4, 5, 6, 0.0f, 1.0f};
  device_->SetViewport(&viewport);
  Fill(0xFFC0A080);
  ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  platform::testing::PresentedFrame frame;
  // LastPresentedFrame reports whether any frame has been presented; the test needs one.
  ASSERT_TRUE(platform::testing::LastPresentedFrame(&frame));
  EXPECT_EQ(frame.window, FakeWindow());
  ASSERT_EQ(frame.width, kSize);
  ASSERT_EQ(frame.height, kSize);
  // With null rectangles, the presented frame is the whole back buffer, pixel for pixel.
  EXPECT_EQ(frame.pixels, ReadBackBuffer());

  IDirect3DSwapChain9* swapChain = nullptr;
  ASSERT_EQ(device_->GetSwapChain(0, &swapChain), D3D_OK);
  // The source rectangle is exactly the viewport (x 3 to 7, y 4 to 9), the area the second Fill
  // painted. The frame is therefore 5x6, all 0xFFC0A080, and the destination records the 10x12 box
  // asked for.
  RECT source = {3, 4, 8, 10}, destination = {0, 0, 10, 12};
  ASSERT_EQ(swapChain->Present(&source, &destination, nullptr, nullptr, 0), D3D_OK);
  ASSERT_TRUE(platform::testing::LastPresentedFrame(&frame));
  EXPECT_EQ(frame.width, 5);
  EXPECT_EQ(frame.height, 6);
  EXPECT_EQ(frame.destination.right, 10);
  for (uint32_t pixel : frame.pixels) EXPECT_EQ(pixel, 0xFFC0A080u);
  swapChain->Release();
}

TEST_F(DeviceTest, LostDeviceRecoversThroughReset) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), D3D_OK);
  // LoseDevices puts the device into the lost state.
  platform::testing::LoseDevices();
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
  // While the device is lost, Present fails with DEVICELOST instead of drawing.
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  D3DPRESENT_PARAMETERS parameters = WindowedParameters(kSize, kSize);
  // Reset cannot succeed until the loss ends.
  EXPECT_EQ(device_->Reset(&parameters), D3DERR_DEVICELOST);
  platform::testing::RegainLostDevices();
  // Once the device is regained, it waits for a Reset.
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(device_->Reset(&parameters), D3DERR_INVALIDCALL);  // A DEFAULT-pool texture is still alive.
  texture->Release();
  // FailDeviceResets(1) makes the next Reset fail with DEVICELOST. The device stays in the
  // not-reset state, and the Reset after it succeeds.
  platform::testing::FailDeviceResets(1);
  EXPECT_EQ(device_->Reset(&parameters), D3DERR_DEVICELOST);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  ASSERT_EQ(device_->Reset(&parameters), D3D_OK);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
  DWORD cull = 0;
  device_->GetRenderState(D3DRS_CULLMODE, &cull);
  // D3DCULL_CCW is the default cull mode. Getting it back proves Reset restored the states.
  EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW)) << "Reset restores the default states";
  Fill(0xFF336699);
  EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  platform::testing::PresentedFrame frame;
  ASSERT_TRUE(platform::testing::LastPresentedFrame(&frame));
  // After the reset, presenting works again and shows the new fill.
  EXPECT_EQ(frame.pixels[0], 0xFF336699u);
}

TEST_F(DeviceTest, ReferenceCountsAreHonest) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  // The count of 3 includes the reference the texture holds on the device, besides the test's own.
  EXPECT_EQ(device_->AddRef(), 3u) << "the texture holds the device";
  EXPECT_EQ(device_->Release(), 2u);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(1, &level), D3D_OK);
  // The count is the texture's own reference, the level's and this AddRef.
  EXPECT_EQ(texture->AddRef(), 3u) << "a level counts on its texture";
  texture->Release();
  IDirect3DTexture9* queried = nullptr;
  ASSERT_EQ(level->QueryInterface(IID_IDirect3DSurface9, reinterpret_cast<void**>(&queried)), S_OK);
  // A surface does not answer for the device interface.
  EXPECT_EQ(level->QueryInterface(IID_IDirect3DDevice9, reinterpret_cast<void**>(&queried)), E_NOINTERFACE);
  // This drops the reference the successful QueryInterface added, so the level is back to the one
  // from GetSurfaceLevel.
  level->Release();
  device_->SetTexture(0, texture);
  // The texture is still bound to stage 0, but binding added no count. Only the level's reference
  // keeps the total at 1.
  EXPECT_EQ(texture->Release(), 1u);
  // A level's Release returns its texture's count. Zero means the texture is left with only the
  // binding, which does not count.
  EXPECT_EQ(level->Release(), 0u) << "bound textures live on without counting";
  // The released texture lives on while it is bound, so the live-object count still includes it.
  EXPECT_GT(platform::testing::LiveDirect3DObjects(), 3);
  device_->SetTexture(0, nullptr);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  // A reference remains on the back buffer after the one GetBackBuffer added is released.
  EXPECT_EQ(back->Release(), 1u);
}

TEST_F(DeviceTest, RecorderKeepsTheStateCalls) {
  platform::testing::RecordDeviceCalls(true);
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device_->SetFVF(0x144);
  device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  platform::testing::RecordDeviceCalls(false);
  // This call is made after recording stops, so it must not appear in the list.
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  std::vector<std::string> calls = platform::testing::TakeRecordedDeviceCalls();
  // Render states, stage states and ops are recorded as their numeric SDK values, and the FVF in
  // hexadecimal.
  EXPECT_EQ(calls, (std::vector<std::string>{"SetRenderState(27,1)", "SetFVF(0x144)", "SetTextureStageState(1,1,4)"}));
}

}  // namespace
}  // namespace d3d9_test

namespace d3d9_test {
namespace {

// The program may let go of the device before its resources; the last resource then ends it.
TEST(DeviceLifetimeTest, DeviceReleasedBeforeItsResourcesEndsWithTheLastOne) {
  platform::testing::ResetDirect3DSwitches();
  IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS parameters = WindowedParameters(16, 16);
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                   &device),
            D3D_OK);
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
            D3D_OK);
  IDirect3DSurface9* level = nullptr;
  texture->GetSurfaceLevel(0, &level);
  device->SetRenderTarget(0, level);
  device->SetTexture(1, texture);
  // The Direct3D object stays alive at a count of 1 because the device still holds it.
  EXPECT_EQ(direct3d->Release(), 1u) << "the device holds the Direct3D object";
  // Binding the level as render target and the texture to stage 1 added no counts.
  EXPECT_EQ(device->Release(), 1u) << "the texture holds the device; its level counts on the texture";
  // The level's Release returns its texture's count, 1 once the level's hold is gone.
  EXPECT_EQ(level->Release(), 1u);
  // The last resource ends the chain: the texture lets go of the device, and the device lets go of
  // the Direct3D object.
  EXPECT_EQ(texture->Release(), 0u);
  EXPECT_EQ(platform::testing::LiveDirect3DObjects(), 0);
}

// A device whose Direct3D object only the device holds.
IDirect3DDevice9* MakeDeviceAlone(D3DPRESENT_PARAMETERS parameters) {
  // The switches are reset first, so no switch set by an earlier test carries over into the device
  // made here.
  platform::testing::ResetDirect3DSwitches();
  IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
  IDirect3DDevice9* device = nullptr;
  // If CreateDevice fails, device stays null; callers check for this with ASSERT_NE.
  direct3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device);
  // After this release, only the device's reference keeps the Direct3D object alive.
  direct3d->Release();
  return device;
}

// A bound surface the program has released and takes back through a Get call holds the device
// and counts as a DEFAULT-pool resource again, and lets go of them once more at its release.
TEST(DeviceLifetimeTest, ASurfaceTakenBackAfterItsReleaseHoldsTheDeviceAgain) {
  D3DPRESENT_PARAMETERS parameters = WindowedParameters(16, 16);
  IDirect3DDevice9* device = MakeDeviceAlone(parameters);
  ASSERT_NE(device, nullptr);
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(device->CreateDepthStencilSurface(16, 16, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr),
            D3D_OK);
  ASSERT_EQ(device->SetDepthStencilSurface(depth), D3D_OK);
  // The depth surface stays bound and alive even though its count reached zero.
  EXPECT_EQ(depth->Release(), 0u) << "bound surfaces live on without counting";
  // The count of 2 is the test's own reference plus this AddRef. The released surface no longer
  // holds the device.
  EXPECT_EQ(device->AddRef(), 2u) << "a released surface holds no device";
  device->Release();
  IDirect3DSurface9* takenBack = nullptr;
  ASSERT_EQ(device->GetDepthStencilSurface(&takenBack), D3D_OK);
  // Taking the surface back through the Get call makes it a live DEFAULT-pool resource again, so
  // Reset is refused.
  EXPECT_EQ(device->Reset(&parameters), D3DERR_INVALIDCALL) << "held again: a DEFAULT-pool resource";
  EXPECT_EQ(device->AddRef(), 3u) << "the surface holds the device again";
  device->Release();
  // Releasing the taken-back surface drops its hold on the device again. The device's own Release
  // then ends everything.
  EXPECT_EQ(takenBack->Release(), 0u);
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(platform::testing::LiveDirect3DObjects(), 0);
}

// A Reset without an automatic depth surface leaves the one the program holds usable, and one that
// asks for it again gives the same surface back.
TEST(DeviceLifetimeTest, TheAutomaticDepthSurfaceOutlivesAResetWithoutOne) {
  D3DPRESENT_PARAMETERS parameters = WindowedParameters(16, 16);
  parameters.EnableAutoDepthStencil = TRUE;
  parameters.AutoDepthStencilFormat = D3DFMT_D16;
  IDirect3DDevice9* device = MakeDeviceAlone(parameters);
  ASSERT_NE(device, nullptr);
  IDirect3DSurface9* held = nullptr;
  // GetDepthStencilSurface adds the reference that keeps the automatic surface alive across the
  // Reset below.
  ASSERT_EQ(device->GetDepthStencilSurface(&held), D3D_OK);
  D3DPRESENT_PARAMETERS without = WindowedParameters(16, 16);
  ASSERT_EQ(device->Reset(&without), D3D_OK);
  IDirect3DSurface9* none = nullptr;
  // After a Reset that asks for no automatic depth surface, none is bound, so the Get call fails
  // with NOTFOUND.
  EXPECT_EQ(device->GetDepthStencilSurface(&none), D3DERR_NOTFOUND);
  D3DSURFACE_DESC description;
  EXPECT_EQ(held->GetDesc(&description), D3D_OK);
  EXPECT_EQ(description.Format, D3DFMT_D16);
  ASSERT_EQ(device->SetDepthStencilSurface(held), D3D_OK);
  // The held surface still works as a depth buffer when bound by hand.
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->SetDepthStencilSurface(nullptr), D3D_OK);
  // Resetting with the original parameters, which ask for an automatic D16 surface, binds one
  // again.
  ASSERT_EQ(device->Reset(&parameters), D3D_OK);
  IDirect3DSurface9* again = nullptr;
  ASSERT_EQ(device->GetDepthStencilSurface(&again), D3D_OK);
  // The surface that comes back is the very object the test still holds, not a new one.
  EXPECT_EQ(again, held);
  again->Release();
  held->Release();
  // Once both references to the surface are released, the device's Release reaches zero and
  // nothing stays alive.
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(platform::testing::LiveDirect3DObjects(), 0);
}

}  // namespace
}  // namespace d3d9_test
