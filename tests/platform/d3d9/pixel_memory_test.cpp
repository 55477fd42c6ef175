// The device's pixel memory: 512 MB of video memory for the DEFAULT and MANAGED pools and the swap
// chain, 1 GB of system memory for the SYSTEMMEM and SCRATCH pools. A creation past either is
// refused before a pixel is kept, a release gives its bytes back, and GetAvailableTextureMem
// reports what is left to the nearest megabyte.
#include "device_fixture.h"

namespace d3d9_test {
namespace {

constexpr UINT kMegabyte = 1u << 20;

// Each creation below passes its budget by itself, besides the fixture's 32 x 32 back buffer (4 KB
// of video memory) and the one-pixel surface the test holds in system memory.
struct RefusedCreation {
  const char* what;
  HRESULT (*make)(IDirect3DDevice9* device, IDirect3DSurface9** surface);
  HRESULT refusal;
};

const RefusedCreation kRefusedCreations[] = {
    {"a 16384 x 8192 render target (512 MB)",
     [](IDirect3DDevice9* device, IDirect3DSurface9** surface) {
       return device->CreateRenderTarget(16384, 8192, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, surface, nullptr);
     },
     D3DERR_OUTOFVIDEOMEMORY},
    {"a 16384 x 8192 depth surface (512 MB)",
     [](IDirect3DDevice9* device, IDirect3DSurface9** surface) {
       return device->CreateDepthStencilSurface(16384, 8192, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, surface,
                                                nullptr);
     },
     D3DERR_OUTOFVIDEOMEMORY},
    {"a 16384 x 8192 DEFAULT-pool surface (512 MB)",
     [](IDirect3DDevice9* device, IDirect3DSurface9** surface) {
       return device->CreateOffscreenPlainSurface(16384, 8192, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, surface, nullptr);
     },
     D3DERR_OUTOFVIDEOMEMORY},
    {"a 16384 x 16384 SYSTEMMEM surface (1 GB)",
     [](IDirect3DDevice9* device, IDirect3DSurface9** surface) {
       return device->CreateOffscreenPlainSurface(16384, 16384, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, surface, nullptr);
     },
     E_OUTOFMEMORY},
    {"a 16384 x 16384 SCRATCH surface (1 GB)",
     [](IDirect3DDevice9* device, IDirect3DSurface9** surface) {
       return device->CreateOffscreenPlainSurface(16384, 16384, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, surface, nullptr);
     },
     E_OUTOFMEMORY},
};

TEST_F(DeviceTest, CreationsPastTheDevicesMemoryAreRefusedAndKeepNothing) {
  IDirect3DSurface9* pixel = nullptr;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(1, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &pixel, nullptr), D3D_OK);
  owned_.push_back(pixel);
  EXPECT_EQ(device_->GetAvailableTextureMem(), 512 * kMegabyte) << "4 KB of back buffer rounds away";
  const int live = platform::testing::LiveDirect3DObjects();
  for (const RefusedCreation& creation : kRefusedCreations) {
    auto* surface = reinterpret_cast<IDirect3DSurface9*>(uintptr_t{1});
    const HRESULT result = creation.make(device_, &surface);
    EXPECT_EQ(result, creation.refusal) << creation.what;
    EXPECT_EQ(surface, nullptr) << creation.what;
    if (SUCCEEDED(result)) surface->Release();
    EXPECT_EQ(platform::testing::LiveDirect3DObjects(), live) << creation.what;
    EXPECT_EQ(device_->GetAvailableTextureMem(), 512 * kMegabyte) << creation.what;
  }

  // A swap chain past the video memory: refused at creation, and a Reset to it leaves the device
  // as it was.
  D3DPRESENT_PARAMETERS wide = WindowedParameters(16384, 8200);
  IDirect3DDevice9* second = nullptr;
  const HRESULT made = direct3d_->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                               &wide, &second);
  EXPECT_EQ(made, D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(second, nullptr);
  if (SUCCEEDED(made)) second->Release();
  wide = WindowedParameters(8192, 8200);
  wide.EnableAutoDepthStencil = TRUE;
  wide.AutoDepthStencilFormat = D3DFMT_D24S8;  // 256 1/4 MB, with as much of back buffer.
  EXPECT_EQ(device_->Reset(&wide), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
  Fill(0xFF336699);
  EXPECT_EQ(ReadBackBuffer()[kSize * kSize - 1], 0xFF336699u) << "the back buffer is still 32 x 32";
  EXPECT_EQ(device_->GetAvailableTextureMem(), 512 * kMegabyte);
}

// A render target of 256 MB leaves no room for a second beside the back buffer until it goes. A
// texture's whole chain of levels is charged: 4096 x 4096 x 4 bytes with its mipmaps is 85 1/3 MB.
TEST_F(DeviceTest, ReleasingAResourceGivesItsRoomBack) {
  IDirect3DSurface9* first = nullptr;
  IDirect3DSurface9* second = nullptr;
  ASSERT_EQ(device_->CreateRenderTarget(16384, 4096, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &first, nullptr),
            D3D_OK);
  EXPECT_EQ(device_->GetAvailableTextureMem(), 256 * kMegabyte);
  EXPECT_EQ(
      device_->CreateDepthStencilSurface(16384, 4096, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &second, nullptr),
      D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(first->Release(), 0u);
  EXPECT_EQ(device_->GetAvailableTextureMem(), 512 * kMegabyte);
  ASSERT_EQ(
      device_->CreateDepthStencilSurface(16384, 4096, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &second, nullptr),
      D3D_OK);
  EXPECT_EQ(second->Release(), 0u);

  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(4096, 4096, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  EXPECT_EQ(device_->GetAvailableTextureMem(), 427 * kMegabyte) << "426 2/3 MB to the nearest";
  // Bound to a stage and released by the program, the texture still holds its pixels.
  ASSERT_EQ(device_->SetTexture(0, texture), D3D_OK);
  EXPECT_EQ(texture->Release(), 0u);
  EXPECT_EQ(device_->GetAvailableTextureMem(), 427 * kMegabyte);
  ASSERT_EQ(device_->SetTexture(0, nullptr), D3D_OK);
  EXPECT_EQ(device_->GetAvailableTextureMem(), 512 * kMegabyte);
}

// A device made under smaller budgets keeps them: its swap chain, its video-memory pools and its
// system-memory pools are refused past them; devices made after the switches are reset have the
// full memory again.
TEST_F(DeviceTest, DevicesMadeUnderSmallerBudgetsKeepThem) {
  platform::testing::Direct3DSwitches switches;
  switches.videoMemoryBytes = 64 * kMegabyte;
  switches.systemMemoryBytes = 32 * kMegabyte;
  platform::testing::SetDirect3DSwitches(switches);
  D3DPRESENT_PARAMETERS parameters = WindowedParameters(4096, 4097);  // Just past 64 MB.
  IDirect3DDevice9* small = nullptr;
  EXPECT_EQ(direct3d_->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                    &small),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(small, nullptr);
  parameters = WindowedParameters(kSize, kSize);
  ASSERT_EQ(direct3d_->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                    &small),
            D3D_OK);
  owned_.push_back(small);
  EXPECT_EQ(small->GetAvailableTextureMem(), 64 * kMegabyte);
  IDirect3DTexture9* texture = nullptr;
  EXPECT_EQ(small->CreateTexture(4096, 4096, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  IDirect3DSurface9* surface = nullptr;
  EXPECT_EQ(small->CreateOffscreenPlainSurface(4096, 2049, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr),
            E_OUTOFMEMORY);
  ASSERT_EQ(small->CreateOffscreenPlainSurface(4096, 2048, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr),
            D3D_OK);
  owned_.push_back(surface);
  EXPECT_EQ(device_->GetAvailableTextureMem(), 512 * kMegabyte) << "a device made before keeps its memory";

  platform::testing::ResetDirect3DSwitches();
  EXPECT_EQ(small->GetAvailableTextureMem(), 64 * kMegabyte);
  IDirect3DDevice9* full = nullptr;
  ASSERT_EQ(
      direct3d_->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &full),
      D3D_OK);
  owned_.push_back(full);
  EXPECT_EQ(full->GetAvailableTextureMem(), 512 * kMegabyte);
}

}  // namespace
}  // namespace d3d9_test
