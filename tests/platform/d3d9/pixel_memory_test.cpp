// The device's pixel memory: video memory for the DEFAULT pool and the swap chain, system memory
// for the MANAGED, SYSTEMMEM and SCRATCH pools, each half of the machine's physical memory unless
// the switches give a device less. A creation past either is refused before a pixel is kept, a
// release gives its bytes back, and GetAvailableTextureMem reports what video memory is left to the
// nearest megabyte.
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "../../../platform/d3d9/pixel_memory.h"
#include "device_fixture.h"

namespace d3d9_test {
namespace {

using platform::d3d9::MachinePixelMemoryBudgets;
using platform::d3d9::PixelMemoryBudgets;
using platform::d3d9::PixelMemoryBudgetsOf;

constexpr UINT kMegabyte = 1u << 20;
constexpr uint64_t kGigabyte = uint64_t{1} << 30;
// The most GetAvailableTextureMem says: the whole megabytes a UINT holds.
constexpr UINT kMostReported = 4095 * kMegabyte;

// The fixture's plain device made again with 16 MB of video and 16 MB of system memory, so a
// creation past them asks for little. The switches stay set, so devices a test makes have the same.
class PixelMemoryTest : public DeviceTest {
 protected:
  static constexpr uint64_t kBudget = 16 * kMegabyte;

  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_EQ(device_->Release(), 0u);
    device_ = nullptr;
    device_ = MakeDevice(kBudget, kBudget);
  }

  IDirect3DDevice9* MakeDevice(uint64_t videoBytes, uint64_t systemBytes) {
    platform::testing::Direct3DSwitches switches;
    switches.videoMemoryBytes = videoBytes;
    switches.systemMemoryBytes = systemBytes;
    platform::testing::SetDirect3DSwitches(switches);
    D3DPRESENT_PARAMETERS parameters = WindowedParameters(kSize, kSize);
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(direct3d_->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                      &device),
              D3D_OK);
    return device;
  }
};

// Half the machine's memory each, and never less than 512 MB of video and 1 GB of system memory
// (a machine that cannot say what it has gets those).
TEST(PixelMemoryBudgetsTest, AreHalfTheMachinesMemory) {
  const struct {
    uint64_t physical;
    PixelMemoryBudgets budgets;
  } cases[] = {
      {0, {512 * kMegabyte, kGigabyte}},
      {kGigabyte, {512 * kMegabyte, kGigabyte}},
      {3 * kGigabyte, {3 * kGigabyte / 2, 3 * kGigabyte / 2}},
      {24 * kGigabyte, {12 * kGigabyte, 12 * kGigabyte}},
      {256 * kGigabyte, {128 * kGigabyte, 128 * kGigabyte}},
  };
  for (const auto& c : cases) {
    const PixelMemoryBudgets budgets = PixelMemoryBudgetsOf(c.physical);
    EXPECT_EQ(budgets.video, c.budgets.video) << c.physical;
    EXPECT_EQ(budgets.system, c.budgets.system) << c.physical;
  }
  const uint64_t physical = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
  EXPECT_EQ(MachinePixelMemoryBudgets(), PixelMemoryBudgetsOf(physical));
}

// A device made without smaller budgets has the machine's; past what a UINT counts the report
// stays at its most instead of wrapping round to a small figure.
TEST_F(PixelMemoryTest, AvailableTextureMemoryIsTheMachinesAndStopsAtTheMostAUintHolds) {
  IDirect3DDevice9* wide = MakeDevice(8 * kGigabyte, 0);
  ASSERT_NE(wide, nullptr);
  owned_.push_back(wide);
  EXPECT_EQ(wide->GetAvailableTextureMem(), kMostReported);

  platform::testing::ResetDirect3DSwitches();
  D3DPRESENT_PARAMETERS parameters = WindowedParameters(kSize, kSize);
  IDirect3DDevice9* machine = nullptr;
  ASSERT_EQ(direct3d_->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                    &machine),
            D3D_OK);
  owned_.push_back(machine);
  const uint64_t available = MachinePixelMemoryBudgets().video - kSize * kSize * 4;
  EXPECT_EQ(machine->GetAvailableTextureMem(),
            std::min<uint64_t>((available + kMegabyte / 2) >> 20 << 20, kMostReported));
}

// Each creation below passes its budget by itself, besides the 32 x 32 back buffer (4 KB of video
// memory) and the one-pixel surface the test holds in system memory.
struct RefusedCreation {
  const char* what;
  HRESULT (*make)(IDirect3DDevice9* device, IUnknown** made);
  HRESULT refusal;
};

// Runs `make` on an object pointer set to a stray value, so a creation that leaves it unset shows.
template <typename Interface, typename Make>
HRESULT MakeObject(IUnknown** made, Make make) {
  auto* object = reinterpret_cast<Interface*>(uintptr_t{1});
  const HRESULT result = make(&object);
  *made = object;
  return result;
}

const RefusedCreation kRefusedCreations[] = {
    {"a 2048 x 2048 render target (16 MB)",
     [](IDirect3DDevice9* device, IUnknown** made) {
       return MakeObject<IDirect3DSurface9>(made, [&](IDirect3DSurface9** surface) {
         return device->CreateRenderTarget(2048, 2048, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, surface,
                                           nullptr);
       });
     },
     D3DERR_OUTOFVIDEOMEMORY},
    {"a 2048 x 2048 depth surface (16 MB)",
     [](IDirect3DDevice9* device, IUnknown** made) {
       return MakeObject<IDirect3DSurface9>(made, [&](IDirect3DSurface9** surface) {
         return device->CreateDepthStencilSurface(2048, 2048, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, surface,
                                                  nullptr);
       });
     },
     D3DERR_OUTOFVIDEOMEMORY},
    {"a 2048 x 2048 DEFAULT-pool surface (16 MB)",
     [](IDirect3DDevice9* device, IUnknown** made) {
       return MakeObject<IDirect3DSurface9>(made, [&](IDirect3DSurface9** surface) {
         return device->CreateOffscreenPlainSurface(2048, 2048, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, surface, nullptr);
       });
     },
     D3DERR_OUTOFVIDEOMEMORY},
    {"a 2048 x 2048 DEFAULT-pool texture (16 MB)",
     [](IDirect3DDevice9* device, IUnknown** made) {
       return MakeObject<IDirect3DTexture9>(made, [&](IDirect3DTexture9** texture) {
         return device->CreateTexture(2048, 2048, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, texture, nullptr);
       });
     },
     D3DERR_OUTOFVIDEOMEMORY},
    {"a 2048 x 2048 MANAGED texture (16 MB of system memory)",
     [](IDirect3DDevice9* device, IUnknown** made) {
       return MakeObject<IDirect3DTexture9>(made, [&](IDirect3DTexture9** texture) {
         return device->CreateTexture(2048, 2048, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture, nullptr);
       });
     },
     E_OUTOFMEMORY},
    {"a 2048 x 2048 SYSTEMMEM surface (16 MB)",
     [](IDirect3DDevice9* device, IUnknown** made) {
       return MakeObject<IDirect3DSurface9>(made, [&](IDirect3DSurface9** surface) {
         return device->CreateOffscreenPlainSurface(2048, 2048, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, surface, nullptr);
       });
     },
     E_OUTOFMEMORY},
    {"a 2048 x 2048 SCRATCH surface (16 MB)",
     [](IDirect3DDevice9* device, IUnknown** made) {
       return MakeObject<IDirect3DSurface9>(made, [&](IDirect3DSurface9** surface) {
         return device->CreateOffscreenPlainSurface(2048, 2048, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, surface, nullptr);
       });
     },
     E_OUTOFMEMORY},
};

TEST_F(PixelMemoryTest, CreationsPastTheDevicesMemoryAreRefusedAndKeepNothing) {
  IDirect3DSurface9* pixel = nullptr;
  ASSERT_EQ(device_->CreateOffscreenPlainSurface(1, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &pixel, nullptr), D3D_OK);
  owned_.push_back(pixel);
  EXPECT_EQ(device_->GetAvailableTextureMem(), 16 * kMegabyte) << "4 KB of back buffer rounds away";
  const int live = platform::testing::LiveDirect3DObjects();
  for (const RefusedCreation& creation : kRefusedCreations) {
    IUnknown* made = nullptr;
    const HRESULT result = creation.make(device_, &made);
    EXPECT_EQ(result, creation.refusal) << creation.what;
    EXPECT_EQ(made, nullptr) << creation.what;
    if (SUCCEEDED(result)) made->Release();
    EXPECT_EQ(platform::testing::LiveDirect3DObjects(), live) << creation.what;
    EXPECT_EQ(device_->GetAvailableTextureMem(), 16 * kMegabyte) << creation.what;
  }

  // A swap chain past the video memory: refused at creation, and a Reset to it leaves the device
  // as it was.
  D3DPRESENT_PARAMETERS wide = WindowedParameters(2048, 2049);
  IDirect3DDevice9* second = nullptr;
  const HRESULT made = direct3d_->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                               &wide, &second);
  EXPECT_EQ(made, D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(second, nullptr);
  if (SUCCEEDED(made)) second->Release();
  wide = WindowedParameters(1024, 2050);
  wide.EnableAutoDepthStencil = TRUE;
  wide.AutoDepthStencilFormat = D3DFMT_D24S8;  // 8 MB and 8 KB, with as much of back buffer.
  EXPECT_EQ(device_->Reset(&wide), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
  Fill(0xFF336699);
  EXPECT_EQ(ReadBackBuffer()[kSize * kSize - 1], 0xFF336699u) << "the back buffer is still 32 x 32";
  EXPECT_EQ(device_->GetAvailableTextureMem(), 16 * kMegabyte);
}

// A render target of 8 MB leaves no room for a second beside the back buffer until it goes. A
// texture's whole chain of levels is charged: 1024 x 1024 x 4 bytes with its mipmaps is 5 1/3 MB.
TEST_F(PixelMemoryTest, ReleasingAResourceGivesItsRoomBack) {
  IDirect3DSurface9* first = nullptr;
  IDirect3DSurface9* second = nullptr;
  ASSERT_EQ(device_->CreateRenderTarget(2048, 1024, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &first, nullptr),
            D3D_OK);
  EXPECT_EQ(device_->GetAvailableTextureMem(), 8 * kMegabyte);
  EXPECT_EQ(
      device_->CreateDepthStencilSurface(2048, 1024, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &second, nullptr),
      D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(first->Release(), 0u);
  EXPECT_EQ(device_->GetAvailableTextureMem(), 16 * kMegabyte);
  ASSERT_EQ(
      device_->CreateDepthStencilSurface(2048, 1024, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &second, nullptr),
      D3D_OK);
  EXPECT_EQ(second->Release(), 0u);

  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(1024, 1024, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), D3D_OK);
  EXPECT_EQ(device_->GetAvailableTextureMem(), 11 * kMegabyte) << "10 2/3 MB to the nearest";
  // Bound to a stage and released by the program, the texture still holds its pixels.
  ASSERT_EQ(device_->SetTexture(0, texture), D3D_OK);
  EXPECT_EQ(texture->Release(), 0u);
  EXPECT_EQ(device_->GetAvailableTextureMem(), 11 * kMegabyte);
  ASSERT_EQ(device_->SetTexture(0, nullptr), D3D_OK);
  EXPECT_EQ(device_->GetAvailableTextureMem(), 16 * kMegabyte);
}

// MANAGED textures are kept in system memory and paged into video memory only to be drawn: they
// fill the system memory and leave the video memory to the DEFAULT pool and to a Reset, which
// they live through.
TEST_F(PixelMemoryTest, ManagedTexturesTakeSystemMemoryAndLeaveTheVideoMemoryFree) {
  IDirect3DTexture9* managed[2] = {};
  for (IDirect3DTexture9*& texture : managed) {
    ASSERT_EQ(device_->CreateTexture(2048, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    owned_.push_back(texture);
  }
  EXPECT_EQ(device_->GetAvailableTextureMem(), 16 * kMegabyte);
  IDirect3DTexture9* refused = nullptr;
  EXPECT_EQ(device_->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &refused, nullptr), E_OUTOFMEMORY)
      << "the system memory is full";
  D3DLOCKED_RECT locked;
  ASSERT_EQ(managed[1]->LockRect(0, &locked, nullptr, 0), D3D_OK);
  *static_cast<uint32_t*>(locked.pBits) = 0x12345678;
  managed[1]->UnlockRect(0);

  // A back buffer and depth surface of 8 MB each take the whole video memory.
  D3DPRESENT_PARAMETERS large = WindowedParameters(2048, 1024);
  large.EnableAutoDepthStencil = TRUE;
  large.AutoDepthStencilFormat = D3DFMT_D24S8;
  ASSERT_EQ(device_->Reset(&large), D3D_OK);
  EXPECT_EQ(device_->GetAvailableTextureMem(), 0u);
  ASSERT_EQ(managed[1]->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(*static_cast<uint32_t*>(locked.pBits), 0x12345678u);
  managed[1]->UnlockRect(0);

  D3DPRESENT_PARAMETERS small = WindowedParameters(kSize, kSize);
  small.EnableAutoDepthStencil = TRUE;  // Without one, the large one would be set aside.
  small.AutoDepthStencilFormat = D3DFMT_D24S8;
  ASSERT_EQ(device_->Reset(&small), D3D_OK);
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device_->CreateTexture(2048, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), D3D_OK);
  owned_.push_back(texture);
  EXPECT_EQ(device_->GetAvailableTextureMem(), 8 * kMegabyte);
}

// A device made under smaller budgets keeps them: its swap chain, its video-memory pool and its
// system-memory pools are refused past them; devices made after the switches change have theirs.
TEST_F(PixelMemoryTest, DevicesMadeUnderSmallerBudgetsKeepThem) {
  IDirect3DDevice9* small = MakeDevice(8 * kMegabyte, 4 * kMegabyte);
  ASSERT_NE(small, nullptr);
  owned_.push_back(small);
  D3DPRESENT_PARAMETERS parameters = WindowedParameters(1024, 2049);  // Just past 8 MB.
  IDirect3DDevice9* refused = nullptr;
  EXPECT_EQ(direct3d_->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                    &refused),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(small->GetAvailableTextureMem(), 8 * kMegabyte);
  IDirect3DTexture9* texture = nullptr;
  EXPECT_EQ(small->CreateTexture(2048, 1024, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(small->CreateTexture(1024, 1025, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), E_OUTOFMEMORY);
  IDirect3DSurface9* surface = nullptr;
  EXPECT_EQ(small->CreateOffscreenPlainSurface(1024, 1025, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr),
            E_OUTOFMEMORY);
  ASSERT_EQ(small->CreateOffscreenPlainSurface(1024, 1024, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr),
            D3D_OK);
  owned_.push_back(surface);
  EXPECT_EQ(device_->GetAvailableTextureMem(), 16 * kMegabyte) << "a device made before keeps its memory";

  platform::testing::ResetDirect3DSwitches();
  EXPECT_EQ(small->GetAvailableTextureMem(), 8 * kMegabyte);
  IDirect3DDevice9* full = MakeDevice(0, 0);
  ASSERT_NE(full, nullptr);
  owned_.push_back(full);
  EXPECT_GT(full->GetAvailableTextureMem(), 16 * kMegabyte);
}

}  // namespace
}  // namespace d3d9_test
