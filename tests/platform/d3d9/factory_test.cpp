// The module, the factories and their switches, the caps, and DirectDraw's vertical blank.
#include "device_fixture.h"
#include "platform/ddraw.h"

namespace d3d9_test {
namespace {

// Fixture for the factory tests: SetUp starts each test from default switches on the standard
// display list, and TearDown undoes every toggle a test may leave on, even one that stopped early
// on a failed ASSERT.
class FactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::ResetDirect3DSwitches();
    UseStandardDisplay();
  }
  // The live-object count is checked last. Every object a test makes must have been released by
  // then, so a test that returns before its Release calls also fails here.
  void TearDown() override {
    platform::testing::ResetDirect3DSwitches();
    platform::testing::HideModule("d3d9.dll", false);
    platform::testing::UseFakeClock(false);
    EXPECT_EQ(platform::testing::LiveDirect3DObjects(), 0);
  }
};

TEST_F(FactoryTest, ModuleExportsBothFactoriesAndCanBeHidden) {
  HMODULE module = LoadLibraryA("d3d9.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetProcAddress(module, "Direct3DCreate9Ex"), nullptr);
  EXPECT_NE(GetProcAddress(module, "Direct3DCreate9"), nullptr);
  FreeLibrary(module);
  platform::testing::HideModule("d3d9.dll", true);
  // TearDown shows the module again, so hiding it here cannot reach later tests.
  EXPECT_EQ(LoadLibraryA("d3d9.dll"), nullptr);
}

TEST_F(FactoryTest, SwitchesShapeTheFactoriesAndDevices) {
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
  platform::testing::Direct3DSwitches switches;
  // With this switch the Ex factory gives D3DERR_NOTAVAILABLE and leaves its output null. The
  // plain object also refuses QueryInterface for IDirect3D9Ex.
  switches.noDirect3DCreate9Ex = true;
  platform::testing::SetDirect3DSwitches(switches);
  IDirect3D9Ex* ex = nullptr;
  EXPECT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &ex), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(ex, nullptr);

  IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(direct3d, nullptr);
  IDirect3D9Ex* asEx = nullptr;
  EXPECT_EQ(direct3d->QueryInterface(IID_IDirect3D9Ex, reinterpret_cast<void**>(&asEx)), E_NOINTERFACE);
  D3DCAPS9 caps;
  ASSERT_EQ(direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  // The low 16 bits hold the major and minor shader version. Without reportShaderModel2 both stay
  // below 2.0, while the blend-op and temporary-argument caps and the 4096 texture limit are still
  // reported.
  EXPECT_LT(caps.VertexShaderVersion & 0xFFFF, 0x200u);
  EXPECT_LT(caps.PixelShaderVersion & 0xFFFF, 0x200u);
  EXPECT_TRUE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP);
  EXPECT_TRUE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP);
  EXPECT_EQ(caps.MaxTextureWidth, 4096u);
  // DXT1 is offered only once offerDxtFormats is set; render-target A8R8G8B8 is accepted either
  // way.
  EXPECT_EQ(direct3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(direct3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                        D3DFMT_A8R8G8B8),
            D3D_OK);
  EXPECT_EQ(direct3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D16), D3D_OK);
  EXPECT_GT(direct3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 0u);

  D3DPRESENT_PARAMETERS parameters = WindowedParameters(0, 0);
  // A zero size and an unknown format are filled in by the device and written back into the
  // parameters: 640 x 480, because the fake window has no size yet, and X8R8G8B8.
  parameters.BackBufferFormat = D3DFMT_UNKNOWN;
  IDirect3DDevice9* device = nullptr;
  EXPECT_EQ(
      direct3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_MIXED_VERTEXPROCESSING, &parameters, &device),
      D3DERR_INVALIDCALL);  // No hardware vertex processing without shader model 2.0.
  // FailDeviceCreation(1) makes only the next creation fail; the identical call after it succeeds.
  platform::testing::FailDeviceCreation(1);
  EXPECT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                   &device),
            D3DERR_NOTAVAILABLE);
  ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                   &device),
            D3D_OK);
  EXPECT_EQ(parameters.BackBufferWidth, 640u) << "no window size yet: 640 x 480";
  EXPECT_EQ(parameters.BackBufferFormat, static_cast<D3DFORMAT>(D3DFMT_X8R8G8B8));
  IDirect3DVertexShader9* shader = nullptr;
  // A vs_2_0 version token followed by the end token. It is refused while the caps report less
  // than shader model 2.0.
  DWORD code[2] = {0xFFFE0200, 0x0000FFFF};
  EXPECT_EQ(device->CreateVertexShader(code, &shader), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->Release(), 0u);

  // Assigning {} clears noDirect3DCreate9Ex as well, so only the three switches below hold from
  // here on.
  switches = {};
  switches.reportShaderModel2 = true;
  switches.offerDxtFormats = true;
  switches.reportZeroMaximumTextureSize = true;
  platform::testing::SetDirect3DSwitches(switches);
  ASSERT_EQ(direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.VertexShaderVersion & 0xFFFF, 0x200u);
  EXPECT_EQ(caps.MaxTextureWidth, 0u);
  EXPECT_EQ(direct3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1), D3D_OK);
  // With shader model 2.0 reported, mixed vertex processing and vertex-shader creation are
  // accepted, but a draw with the shader bound is still refused.
  ASSERT_EQ(
      direct3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_MIXED_VERTEXPROCESSING, &parameters, &device),
      D3D_OK);
  ASSERT_EQ(device->CreateVertexShader(code, &shader), D3D_OK);
  device->SetVertexShader(shader);
  TexturedVertex triangle[3] = {};
  device->SetFVF(kTexturedFvf);
  device->BeginScene();
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(TexturedVertex)), D3DERR_INVALIDCALL)
      << "shaders are never run";
  device->EndScene();
  // The shader is unbound and released before the device, so that the device's Release returns 0
  // and no object is left live.
  device->SetVertexShader(nullptr);
  shader->Release();
  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(direct3d->Release(), 0u);
}

TEST_F(FactoryTest, FullScreenDevicesNeedAListedMode) {
  IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
  // Full screen is accepted only for a mode on the display list: 800 x 600 R5G6B5 at 60 Hz is
  // listed, and the same mode 801 pixels wide is refused with D3DERR_INVALIDCALL.
  D3DPRESENT_PARAMETERS parameters = WindowedParameters(800, 600);
  parameters.Windowed = FALSE;
  parameters.BackBufferFormat = D3DFMT_R5G6B5;
  parameters.FullScreen_RefreshRateInHz = 60;
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                   &device),
            D3D_OK);
  // A full-screen device refuses a source rectangle in Present and accepts only null rectangles.
  RECT rect = {0, 0, 10, 10};
  EXPECT_EQ(device->Present(&rect, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  device->Release();
  parameters.BackBufferWidth = 801;
  EXPECT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                   &device),
            D3DERR_INVALIDCALL);
  direct3d->Release();
}

TEST_F(FactoryTest, DeviceFactoriesRefuseANullDeviceOutputAndMakeNothing) {
  IDirect3D9Ex* direct3d = nullptr;
  ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &direct3d), D3D_OK);
  D3DPRESENT_PARAMETERS parameters = WindowedParameters(0, 0);
  EXPECT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                   nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(direct3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, FakeWindow(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                                     nullptr, nullptr),
            D3DERR_INVALIDCALL);
  // A refused call does not write back its parameters; a successful one would have filled the
  // width with 640.
  EXPECT_EQ(parameters.BackBufferWidth, 0u) << "a refused call leaves the parameters as they were";
  EXPECT_EQ(direct3d->Release(), 0u);
}

TEST_F(FactoryTest, DirectDrawWaitsForBlanksPacedByTheRefreshRate) {
  // A single 50 Hz mode, both listed and current, so a blank comes every 20 ms.
  platform::testing::SetDisplayModes({{1024, 768, 32, 50}}, {1024, 768, 32, 50});
  IDirectDraw7* directDraw = nullptr;
  ASSERT_EQ(
      CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7, reinterpret_cast<void**>(&directDraw)),
      S_OK);
  // The object must be initialised before it waits for a blank.
  EXPECT_EQ(directDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DDERR_NOTINITIALIZED);
  ASSERT_EQ(directDraw->Initialize(nullptr), DD_OK);
  EXPECT_EQ(directDraw->SetCooperativeLevel(FakeWindow(), DDSCL_NORMAL | DDSCL_FPUPRESERVE), DD_OK);
  DWORD frequency = 0;
  ASSERT_EQ(directDraw->GetMonitorFrequency(&frequency), DD_OK);
  EXPECT_EQ(frequency, 50u);
  platform::testing::UseFakeClock(true);
  // The counter runs at 10 MHz: 1000 ms gives 10,000,000 ticks, and the advance of 5 adds 50 more,
  // or 5 µs.
  platform::testing::SetFakeClockMilliseconds(1000);
  platform::testing::AdvanceFakeClock(5);
  LARGE_INTEGER before, after;
  QueryPerformanceCounter(&before);
  // Blanks fall on multiples of 20 ms. The first wait ends at 1.02 s; the second starts exactly on
  // that blank yet waits for the next one at 1.04 s, which is 10,400,000 ticks.
  ASSERT_EQ(directDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK);
  ASSERT_EQ(directDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK);
  QueryPerformanceCounter(&after);
  EXPECT_EQ(before.QuadPart, 10000050);
  EXPECT_EQ(after.QuadPart, 10400000) << "two blanks of 20 ms after 1.000005 s end at 1.04 s";
  int modes = 0;
  // The callback counts modes through its context pointer and checks that each one is 32-bit.
  directDraw->EnumDisplayModes(0, nullptr, &modes, [](DDSURFACEDESC2* mode, void* context) -> HRESULT {
    EXPECT_EQ(mode->ddpfPixelFormat.dwRGBBitCount, 32u);
    ++*static_cast<int*>(context);
    return DDENUMRET_OK;
  });
  EXPECT_EQ(modes, 1);
  EXPECT_EQ(directDraw->Release(), 0u);

  // Once the class is refused, CoCreateInstance returns REGDB_E_CLASSNOTREG.
  platform::testing::RefuseComClass(CLSID_DirectDraw7, true);
  EXPECT_EQ(
      CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7, reinterpret_cast<void**>(&directDraw)),
      REGDB_E_CLASSNOTREG);
}

}  // namespace
}  // namespace d3d9_test
