// The device state cache and the vertex batch, read through the stand-in's call recorder.
#include "render_device_support.h"

#include <cstring>
#include <string>

#include "graphics/device/blend_state.h"

namespace device_test {
namespace {

using Calls = std::vector<std::string>;

// Drives the device state cache, the vertex batch and the restore paths against the device. The
// device's calls are read back as text such as "SetRenderState(23,2)". The fixture starts the
// device and the cache, empties the batch and only then starts recording, so Take returns just
// what the test itself caused; tear-down stops and drains the recorder. The tests show that a
// setter sends a value only when it differs from the cache's shadow or ForceApply is set, and that
// a state change first draws the queued vertices. They also show that each shadow matches what
// ShadowsUnlikeTheDevice reads back from the device, after set-up, after draws and after the
// device is made anew.
class DeviceStateCacheTest : public RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    ASSERT_EQ(StartDevice(), 0);
    ASSERT_EQ(SetupDeviceStateCache(), 0);
    ResetVertexBatch();  // Set-up leaves one point queued; these tests start empty.
    // Recording starts only after set-up, so set-up's own calls never reach the tests' expected
    // lists.
    platform::testing::RecordDeviceCalls(true);
  }
  void TearDown() override {
    platform::testing::RecordDeviceCalls(false);
    // Drains whatever the test left, so it cannot carry into the next test.
    platform::testing::TakeRecordedDeviceCalls();
    RenderDeviceTest::TearDown();
  }

  // Returns the calls recorded since the last Take and clears them.
  static Calls Take() { return platform::testing::TakeRecordedDeviceCalls(); }

  // Queues one 2D textured quad (two triangles).
  static void QueueQuad(float x) {
    auto* vertices =
        reinterpret_cast<TexturedVertex2D*>(ReserveBatchVertices(0, kBatchOneTexture, D3DPT_TRIANGLELIST, 6));
    ASSERT_NE(vertices, nullptr);
    for (int i = 0; i < 6; ++i) vertices[i] = {x + (i & 1), static_cast<float>(i / 2), 0.0f, 1.0f, 0xFFFFFFFF, 0, 0};
  }
};

TEST_F(DeviceStateCacheTest, UnchangedStatesAreNotSentAgainUnlessForced) {
  EXPECT_EQ(SetDeviceZFunc(D3DCMP_LESS), 0);
  // The repeated call matches the shadow and sends nothing, so only one call is recorded.
  EXPECT_EQ(SetDeviceZFunc(D3DCMP_LESS), 0);
  EXPECT_EQ(Take(), Calls{"SetRenderState(23,2)"});
  // ForceApply sends the value even though the shadow already holds it. It is cleared again at
  // once, so later setters filter as before.
  g_deviceStateCache.ForceApply = 1;
  SetDeviceZFunc(D3DCMP_LESS);
  g_deviceStateCache.ForceApply = 0;
  EXPECT_EQ(Take(), Calls{"SetRenderState(23,2)"});

  // Mapped values keep the library's code in the shadow.
  SetDeviceCullMode(2);
  SetDeviceCullMode(2);
  // Z enable 5 goes out as 0. ShadowsUnlikeTheDevice likewise treats only the library's 1 as on.
  SetDeviceZEnable(5);
  EXPECT_EQ(Take(), (Calls{"SetRenderState(22,2)", "SetRenderState(7,0)"}));
  // The shadow keeps the library's code 2, not the device value it was mapped to.
  EXPECT_EQ(g_deviceStateCache.CullMode, 2);
}

TEST_F(DeviceStateCacheTest, SamplerSettersFollowTheirOwnRules) {
  // Only stage 0 is in use, so the filter and anisotropy setters below touch stage 0 alone.
  g_deviceStateCache.StagesInUse = 1;
  g_deviceStateCache.MipFilter[0] = D3DTEXF_POINT;  // So that mode 1 has a mip filter to change.
  QueueQuad(0);
  // Mode 5 is refused, but only after the queued quad has been drawn.
  EXPECT_EQ(SetDeviceFilterMode(5), -1);
  EXPECT_EQ(Take(), (Calls{"SetFVF(0x144)", "DrawPrimitive(4,2,28)"})) << "the batch is drawn, no sampler is touched";
  // Mode 1 sends both filters as 2 and the mip filter as 0, replacing the POINT set above.
  EXPECT_EQ(SetDeviceFilterMode(1), 0);
  EXPECT_EQ(Take(), (Calls{"SetSamplerState(0,5,2)", "SetSamplerState(0,6,2)", "SetSamplerState(0,7,0)"}));
  EXPECT_EQ(SetDeviceFilterMode(0), 0);
  EXPECT_EQ(Take(), (Calls{"SetSamplerState(0,5,1)", "SetSamplerState(0,6,1)"})) << "the mip filter stays NONE";
  // 0 is raised to 1 in the shadow. Stage 0 already holds 1, so no call goes out.
  EXPECT_EQ(SetDeviceMaxAnisotropy(0), 0);
  EXPECT_EQ(g_deviceStateCache.MaxAnisotropy, 1);
  EXPECT_EQ(Take(), Calls{}) << "1 is what stage 0 already has";
  SetDeviceMaxAnisotropy(4);
  EXPECT_EQ(Take(), Calls{"SetSamplerState(0,10,4)"});
  // Stage 8 lies past the last of the eight stages, 0 to 7, and is refused.
  EXPECT_EQ(SetDeviceTextureAddress(D3DTADDRESS_WRAP, 8), -1);
  // Stage -1 means every stage: eight calls, from stage 7 down to 0.
  SetDeviceTextureAddressU(D3DTADDRESS_WRAP, -1);
  Calls calls = Take();
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls.front(), "SetSamplerState(7,1,1)") << "all stages, from 7 down";
  EXPECT_EQ(calls.back(), "SetSamplerState(0,1,1)");
}

TEST_F(DeviceStateCacheTest, AFailingViewportLogsAndKeepsTheOldShadow) {
  D3DVIEWPORT9 before = g_renderDevice.Viewport;
  D3DVIEWPORT9 tooLarge = {0, 0, 4000, 4000, 0.0f, 1.0f};
  // 4000 x 4000 fails on the device, so the shadow keeps the old viewport and the failure is
  // logged with the device's error code.
  EXPECT_EQ(SetDeviceViewport(&tooLarge), -1);
  EXPECT_EQ(g_renderDevice.Viewport.Width, before.Width);
  EXPECT_NE(ReadLog().find("ビューポートのセットに失敗しました ErrorCode 8876086c\n"), std::string::npos);
  // The rectangle is given by its corners: width 110 - 10 = 100 and height 70 - 20 = 50.
  EXPECT_EQ(SetDeviceViewportRect(10, 20, 110, 70), 0);
  EXPECT_EQ(g_renderDevice.Viewport.Width, 100u);
  EXPECT_EQ(g_renderDevice.Viewport.Height, 50u);
  Take();
  // The same rectangle again matches the shadow and sends nothing.
  SetDeviceViewportRect(10, 20, 110, 70);
  EXPECT_EQ(Take(), Calls{});
}

TEST_F(DeviceStateCacheTest, BlendSelectionMarksWhatMustBeRebuilt) {
  DeviceStateCache& cache = g_deviceStateCache;
  IDirect3DTexture9* first = nullptr;
  IDirect3DTexture9* second = nullptr;
  ASSERT_EQ(g_renderDevice.Device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &first, nullptr),
            D3D_OK);
  ASSERT_EQ(g_renderDevice.Device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &second, nullptr),
            D3D_OK);
  // Both flags are cleared, so each step below shows only what that one call set.
  cache.BlendDirty = cache.TextureChanged = 0;
  SelectMainTexture(first);
  EXPECT_EQ(cache.BlendDirty, 1) << "none to a texture";
  EXPECT_EQ(cache.TextureChanged, 1);
  cache.BlendDirty = cache.TextureChanged = 0;
  SelectMainTexture(second);
  EXPECT_EQ(cache.BlendDirty, 0) << "one texture to another";
  EXPECT_EQ(cache.TextureChanged, 1);
  cache.TextureChanged = 0;
  SelectBlendTexture(nullptr, 10, 20);
  EXPECT_EQ(cache.BlendDirty, 0) << "no blend texture before or after";
  // A blend texture stores its border parameter, 128, and marks the blend for rebuilding.
  SelectBlendTexture(first, 128, -1);
  EXPECT_EQ(cache.BlendBorderParam, 128);
  EXPECT_EQ(cache.BlendDirty, 1);
  cache.BlendDirty = 0;
  // State (0, 0, 0) leaves BlendDirty at 0 here, while changing the first argument to 1 sets it.
  SelectBlendState(0, 0, 0);
  EXPECT_EQ(cache.BlendDirty, 0);
  SelectBlendState(1, 0, 0);
  EXPECT_EQ(cache.BlendDirty, 1);
  // Both selections are cleared before the textures are released, so the cache holds no pointer to
  // a released texture.
  SelectMainTexture(nullptr);
  SelectBlendTexture(nullptr, -1, -1);
  first->Release();
  second->Release();
}

// The device is given a target only when it holds another one or when forced; the whole-target
// viewport follows either way. A device made again holds its own back buffer, whatever surface
// the old one was given.
TEST_F(DeviceStateCacheTest, ARenderTargetIsSentOnlyWhenTheDeviceHoldsAnother) {
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(g_renderDevice.Device->CreateTexture(32, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                                 &texture, nullptr),
            D3D_OK);
  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
  IDirect3DSurface9* back = g_renderDevice.BackBuffer;
  // Any open scene is ended and its calls drained before the target switches are recorded.
  EndSceneIfOpen();
  Take();
  // The first call sends the back buffer and its whole-target viewport. The second finds both
  // unchanged and sends nothing.
  EXPECT_EQ(SetDeviceRenderTarget(back), 0);
  EXPECT_EQ(SetDeviceRenderTarget(back), 0);
  EXPECT_EQ(Take(), (Calls{"SetRenderTarget(0,640x480)", "SetViewport(0,0,640,480,0,1)"}));
  EXPECT_EQ(SetDeviceRenderTarget(surface), 0);
  // Moving the viewport off the whole target makes the next call for the same target send the
  // viewport alone.
  SetDeviceViewportRect(1, 2, 5, 6);
  Take();
  EXPECT_EQ(SetDeviceRenderTarget(surface), 0);
  EXPECT_EQ(Take(), Calls{"SetViewport(0,0,32,16,0,1)"}) << "the same target: only the viewport";
  g_deviceStateCache.ForceApply = 1;
  // With ForceApply set, the target held already goes out again.
  EXPECT_EQ(SetDeviceRenderTarget(surface), 0);
  g_deviceStateCache.ForceApply = 0;
  EXPECT_EQ(Take(), (Calls{"SetRenderTarget(0,32x16)", "SetViewport(0,0,32,16,0,1)"}));
  EXPECT_EQ(SetDeviceRenderTarget(back), 0);
  surface->Release();
  texture->Release();

  // Releasing Direct3D clears the target shadow, so the new device's back buffer is sent instead
  // of being filtered out as already held.
  ReleaseDirect3D();
  EXPECT_EQ(g_renderDevice.RenderTarget, nullptr) << "the target went with the device";
  ASSERT_EQ(StartDevice(), 0);
  ASSERT_EQ(SetupDeviceStateCache(), 0);
  Take();
  EXPECT_EQ(SetDeviceRenderTarget(g_renderDevice.BackBuffer), 0);
  const Calls calls = Take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetRenderTarget(0,640x480)"), calls.end());
}

// Every shadow that holds a value against what the device really holds, as "what: shadow, device"
// for each that differs. Words that hold no value a request can have (0 for the alpha function
// and the blend factors, 255 for the texture factor, 0 for the FVF) are not compared: the next
// request always goes out for them.
std::vector<std::string> ShadowsUnlikeTheDevice() {
  // Each shadow is put into the device's own encoding before it is compared: z enable as 1 or 0,
  // cull codes 0 and 2 as none and clockwise with any other as counter-clockwise, and material
  // sources as colour or material.
  IDirect3DDevice9* device = g_renderDevice.Device;
  const DeviceStateCache& cache = g_deviceStateCache;
  std::vector<std::string> unlike;
  auto compare = [&](const std::string& what, DWORD shadow, DWORD held) {
    if (shadow != held) unlike.push_back(what + ": " + std::to_string(shadow) + ", " + std::to_string(held));
  };
  auto render = [&](const char* what, D3DRENDERSTATETYPE state, DWORD shadow) {
    DWORD held = 0;
    device->GetRenderState(state, &held);
    compare(what, shadow, held);
  };
  // The device holds float render states as the float's bits in a DWORD, so the shadow's float is
  // copied bit for bit before comparing.
  auto bits = [](float value) {
    DWORD out;
    std::memcpy(&out, &value, sizeof out);
    return out;
  };
  render("z enable", D3DRS_ZENABLE, cache.ZEnable == 1);
  render("z write", D3DRS_ZWRITEENABLE, cache.ZWriteEnable);
  render("z function", D3DRS_ZFUNC, cache.ZFunc);
  render("depth bias", D3DRS_DEPTHBIAS, cache.DepthBias);
  render("fill mode", D3DRS_FILLMODE, cache.FillMode);
  render("shade mode", D3DRS_SHADEMODE, cache.ShadeMode);
  render("cull mode", D3DRS_CULLMODE,
         cache.CullMode == 0   ? D3DCULL_NONE
         : cache.CullMode == 2 ? D3DCULL_CW
                               : D3DCULL_CCW);
  render("fog enable", D3DRS_FOGENABLE, cache.FogEnable);
  render("fog mode", D3DRS_FOGVERTEXMODE, cache.FogMode);
  render("fog colour", D3DRS_FOGCOLOR, cache.FogColor);
  render("fog start", D3DRS_FOGSTART, bits(cache.FogStart));
  render("fog end", D3DRS_FOGEND, bits(cache.FogEnd));
  render("fog density", D3DRS_FOGDENSITY, bits(cache.FogDensity));
  render("specular", D3DRS_SPECULARENABLE, cache.SpecularEnable);
  render("diffuse source", D3DRS_DIFFUSEMATERIALSOURCE, cache.DiffuseMaterialSource ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
  render("specular source", D3DRS_SPECULARMATERIALSOURCE,
         cache.SpecularMaterialSource ? D3DMCS_COLOR2 : D3DMCS_MATERIAL);
  render("lighting", D3DRS_LIGHTING, cache.LightingEnable);
  if (cache.TextureFactor != 255) render("texture factor", D3DRS_TEXTUREFACTOR, cache.TextureFactor);
  if (cache.AlphaFunc != 0) render("alpha function", D3DRS_ALPHAFUNC, cache.AlphaFunc);
  render("alpha reference", D3DRS_ALPHAREF, cache.AlphaRef);
  render("alpha test", D3DRS_ALPHATESTENABLE, cache.AlphaTestEnable);
  render("alpha blend", D3DRS_ALPHABLENDENABLE, cache.AlphaBlendEnable);
  if (cache.SrcBlend != 0) render("source blend", D3DRS_SRCBLEND, cache.SrcBlend);
  if (cache.DestBlend != 0) render("destination blend", D3DRS_DESTBLEND, cache.DestBlend);
  if (cache.BlendOp != 0) render("blend operation", D3DRS_BLENDOP, cache.BlendOp);
  for (int s = 0; s < kStageCount; ++s) {
    const std::string stage = "stage " + std::to_string(s) + " ";
    const StageRecord& shadow = cache.Stages[s];
    auto state = [&](const char* what, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
      DWORD held = 0;
      device->GetTextureStageState(static_cast<DWORD>(s), type, &held);
      compare(stage + what, value, held);
    };
    IDirect3DBaseTexture9* texture = nullptr;
    // GetTexture adds a reference, so it is released at once and only the pointer is compared with
    // the shadow.
    device->GetTexture(static_cast<DWORD>(s), &texture);
    if (texture) texture->Release();
    if (texture != shadow.Texture) unlike.push_back(stage + "texture");
    state("coordinate index", D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(shadow.TexCoordIndex));
    // The result argument is compared only when the device reports the temp-register capability.
    if (g_renderDevice.TssArgTempCap)
      state("result", D3DTSS_RESULTARG, shadow.ResultToTemp ? D3DTA_TEMP : D3DTA_CURRENT);
    state("alpha operation", D3DTSS_ALPHAOP, shadow.AlphaOp);
    state("alpha argument 1", D3DTSS_ALPHAARG1, shadow.AlphaArg1);
    state("alpha argument 2", D3DTSS_ALPHAARG2, shadow.AlphaArg2);
    state("colour operation", D3DTSS_COLOROP, shadow.ColorOp);
    state("colour argument 1", D3DTSS_COLORARG1, shadow.ColorArg1);
    state("colour argument 2", D3DTSS_COLORARG2, shadow.ColorArg2);
    state("transform flags", D3DTSS_TEXTURETRANSFORMFLAGS,
          cache.TextureTransformOn[s] ? D3DTTFF_COUNT3 : D3DTTFF_DISABLE);
    auto sampler = [&](const char* what, D3DSAMPLERSTATETYPE type, int value) {
      DWORD held = 0;
      device->GetSamplerState(static_cast<DWORD>(s), type, &held);
      compare(stage + what, static_cast<DWORD>(value), held);
    };
    sampler("magnification", D3DSAMP_MAGFILTER, cache.MagFilter[s]);
    sampler("minification", D3DSAMP_MINFILTER, cache.MinFilter[s]);
    sampler("mip filter", D3DSAMP_MIPFILTER, cache.MipFilter[s]);
    sampler("anisotropy", D3DSAMP_MAXANISOTROPY, cache.StageMaxAnisotropy[s]);
    sampler("address u", D3DSAMP_ADDRESSU, cache.AddressU[s]);
    sampler("address v", D3DSAMP_ADDRESSV, cache.AddressV[s]);
    sampler("address w", D3DSAMP_ADDRESSW, cache.AddressW[s]);
  }
  if (cache.CurrentFvf != 0) {
    DWORD fvf = 0;
    device->GetFVF(&fvf);
    compare("FVF", cache.CurrentFvf, fvf);
  }
  D3DMATERIAL9 material{};
  device->GetMaterial(&material);
  // The material is compared byte for byte.
  if (std::memcmp(&material, &cache.Material, sizeof material) != 0) unlike.push_back("material");
  D3DVIEWPORT9 viewport{};
  device->GetViewport(&viewport);
  const D3DVIEWPORT9& shadowViewport = g_renderDevice.Viewport;
  // The viewport and scissor compare position and size only; the viewport's depth range is left
  // out.
  if (viewport.X != shadowViewport.X || viewport.Y != shadowViewport.Y || viewport.Width != shadowViewport.Width ||
      viewport.Height != shadowViewport.Height)
    unlike.push_back("viewport");
  RECT scissor{};
  device->GetScissorRect(&scissor);
  const RECT& shadowScissor = g_renderDevice.ScissorRect;
  if (scissor.left != shadowScissor.left || scissor.top != shadowScissor.top || scissor.right != shadowScissor.right ||
      scissor.bottom != shadowScissor.bottom)
    unlike.push_back("scissor");
  return unlike;
}

// A shadow that says what the device does not hold keeps a request from being sent: the device
// then draws with its own value. So every shadow starts as the device's value (or as no value)
// after set-up, stays so through draws, and again when the device is made anew, whether graphics
// restore it in place or start over.
TEST_F(DeviceStateCacheTest, EveryShadowHoldsWhatTheDeviceHolds) {
  EXPECT_EQ(ShadowsUnlikeTheDevice(), Calls{}) << "after set-up";

  IDirect3DDevice9* device = g_renderDevice.Device;
  IDirect3DTexture9* texture = nullptr;
  IDirect3DTexture9* blend = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
            D3D_OK);
  ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &blend, nullptr),
            D3D_OK);
  // A graph without alpha over a graded blend graph: stage 1 takes the diffuse alpha.
  SelectBlendTexture(blend, 128, 255);
  const TextureFormatDescription opaque = {0, 0};
  PrepareDeviceForDraw(&opaque, texture, 0);
  ASSERT_EQ(g_deviceStateCache.Stages[1].AlphaArg2, D3DTA_DIFFUSE);
  // Without it, multiply sets the source factor to ZERO and a copy keeps the factors as they are.
  SelectBlendTexture(nullptr, 0, 0);
  for (int mode : {BLEND_MODE_MULTIPLY, BLEND_MODE_COPY}) {
    // Each blend mode's preparation sets the blend factors, so the comparison after the loop
    // covers the shadows they leave.
    g_drawState.BlendMode = mode;
    PrepareDeviceForDraw(&opaque, texture, 0);
  }
  SetDeviceFilterMode(1);
  SetDeviceMaxAnisotropy(4);
  SetDeviceFogDensity(0.5f);
  SetDiffuseMaterialSource(0);
  D3DMATERIAL9 material{};
  material.Power = 3.0f;
  SetDeviceMaterial(&material);
  EXPECT_EQ(ShadowsUnlikeTheDevice(), Calls{}) << "after a blend-graph draw's preparation";

  SelectMainTexture(nullptr);
  texture->Release();
  blend->Release();
  // The device's stage textures are cleared as well, so no released texture stays bound.
  for (int s = 0; s < kStageCount; ++s) device->SetTexture(static_cast<DWORD>(s), nullptr);
  // Made anew and restored in place, as after a lost device.
  ReleaseDirect3D();
  ASSERT_EQ(StartDevice(), 0);
  // Restoring sends the kept shadows to the new device, and the comparison shows the two agree
  // again.
  EXPECT_EQ(RestoreDeviceStates(), 0);
  EXPECT_EQ(ShadowsUnlikeTheDevice(), Calls{}) << "after a restore";
  // Made anew and set up from the start, as when graphics start again.
  ReleaseDirect3D();
  ASSERT_EQ(StartDevice(), 0);
  // A fresh set-up resets the shadows and the device together.
  ASSERT_EQ(SetupDeviceStateCache(), 0);
  EXPECT_EQ(ShadowsUnlikeTheDevice(), Calls{}) << "after a new set-up";
}

TEST_F(DeviceStateCacheTest, ShaderConstantsRefuseRangesOutsideTheRegisters) {
  const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Register 255 with a count of 1 is accepted and stored in the shadow at once.
  EXPECT_EQ(SetVertexShaderConstants(255, values, 1), 0);
  EXPECT_EQ(g_deviceStateCache.VertexConstants[255][3], 4.0f);
  // 255 + 2 runs past the last register and is refused, as is a negative count in the next call.
  EXPECT_EQ(SetVertexShaderConstants(255, values, 2), -1);
  EXPECT_EQ(SetVertexShaderConstants(2, values, -1), -1);
  EXPECT_EQ(SetPixelShaderConstants(31, values, 2), -1);
  EXPECT_EQ(Take(), Calls{}) << "without the library's shaders nothing is sent";
}

TEST_F(DeviceStateCacheTest, GridStripsJoinRowPairsThroughDegenerateTriangles) {
  std::vector<TexturedVertex2D> grid(10 * 3);
  for (int i = 0; i < 30; ++i)
    grid[i] = {static_cast<float>(i % 10), static_cast<float>(i / 10), 0, 1, 0xFFFFFFFF, 0, 0};
  // In a 10 x 3 grid each pair of rows gives 2 x 10 = 20 strip indices, and two joining indices
  // link the two pairs: 42 in all. A strip of 42 indices draws 40 triangles, with stride 28 as for
  // the 2D quads.
  EXPECT_EQ(DrawGridStrips(10, 3, grid.data()), 0);
  EXPECT_EQ(Take(), (Calls{"SetFVF(0x144)", "DrawIndexedPrimitive(5,40,28)"})) << "42 indices: 20 + 1 + 1 + 20";
  // A 2 x 2 grid gives four indices and two triangles. The FVF is already set and is not sent
  // again.
  EXPECT_EQ(DrawGridStrips(2, 2, grid.data()), 0);
  EXPECT_EQ(Take(), Calls{"DrawIndexedPrimitive(5,2,28)"});
  // A single column makes no triangles and is refused.
  EXPECT_EQ(DrawGridStrips(1, 5, grid.data()), -1);
  std::vector<TexturedVertex2D> wide(500 * 2);
  EXPECT_EQ(DrawGridStrips(500, 2, wide.data()), -1) << "one row pair would not fit 1000 indices";
  // Many rows: the indices are drawn in several calls of at most 1000.
  std::vector<TexturedVertex2D> tall(100 * 30);
  // 100 x 30 needs 29 row pairs of 200 indices plus their joins, far past 1000, so it is drawn in
  // several parts.
  EXPECT_EQ(DrawGridStrips(100, 30, tall.data()), 0);
  Calls calls = Take();
  EXPECT_GT(calls.size(), 1u);
}

TEST_F(DeviceStateCacheTest, AStateChangeDrawsWhatWasQueuedFirst) {
  // Two quads, 12 vertices, stay queued until something else needs the device.
  QueueQuad(0);
  QueueQuad(10);
  EXPECT_EQ(Take(), Calls{}) << "queued, not drawn";
  SetDeviceZFunc(D3DCMP_ALWAYS);
  // The z change first draws the 4 queued triangles and only then sends its state.
  EXPECT_EQ(Take(), (Calls{"SetFVF(0x144)", "DrawPrimitive(4,4,28)", "SetRenderState(23,8)"}));
  EXPECT_EQ(FlushVertexBatch(), 0) << "an empty batch draws nothing";
  EXPECT_EQ(Take(), Calls{});
}

TEST_F(DeviceStateCacheTest, AFullBatchIsDrawnInOneCallAndStartsAgain) {
  // 389 quads make 2334 vertices. Six more would reach 2340, which the batch does not take, so the
  // 390th quad first draws the 778 queued triangles.
  for (int quad = 0; quad < 389; ++quad) QueueQuad(static_cast<float>(quad % 600));
  EXPECT_EQ(Take(), Calls{}) << "2334 vertices fit below 2340";
  QueueQuad(0);
  EXPECT_EQ(Take(), (Calls{"SetFVF(0x144)", "DrawPrimitive(4,778,28)"}));
  // The new quad's 6 vertices start the next batch.
  EXPECT_EQ(g_renderDevice.Batch.PendingCount, 6);
  // Another kind draws what was queued; the FVF is sent only when it changes.
  ASSERT_NE(ReserveBatchVertices(0, kBatchUntextured, D3DPT_TRIANGLELIST, 3), nullptr);
  QueueQuad(0);
  FlushVertexBatch();
  EXPECT_EQ(Take(), (Calls{"DrawPrimitive(4,2,28)", "SetFVF(0x44)", "DrawPrimitive(4,1,20)", "SetFVF(0x144)",
                           "DrawPrimitive(4,2,28)"}));
  EXPECT_EQ(ReserveBatchVertices(1, kBatchTwoTextures, D3DPT_TRIANGLELIST, 3), nullptr) << "no 3D two-texture cache";
  // A single request for 2340 vertices can never fit and is refused.
  EXPECT_EQ(ReserveBatchVertices(0, kBatchOneTexture, D3DPT_TRIANGLELIST, 2340), nullptr);
}

TEST_F(DeviceStateCacheTest, ThreeDimensionalBatchesDrawWithAnIdentityWorld) {
  // A world of scale 2 with translation (5, 6, 7), which must come back after the 3D batch is
  // drawn.
  Matrix4 world = {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {5, 6, 7, 1}}};
  SetWorldMatrix(&world);
  Take();
  ASSERT_NE(ReserveBatchVertices(1, kBatchUntextured, D3DPT_LINELIST, 2), nullptr);
  FlushVertexBatch();
  Calls calls = Take();
  // The 3D batch is drawn under an identity world and the caller's world is then put back, in four
  // calls.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0], "SetFVF(0x42)");
  EXPECT_EQ(calls[1], "SetTransform(256,1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1)");
  EXPECT_EQ(calls[2], "DrawPrimitive(2,1,16)");
  EXPECT_EQ(calls[3], "SetTransform(256,2,0,0,0,0,2,0,0,0,0,2,0,5,6,7,1)");
}

TEST_F(DeviceStateCacheTest, AfterAQuitRequestQueuedVerticesAreDropped) {
  QueueQuad(0);
  // With a quit requested, the flush returns 0 but draws nothing and empties the queue.
  g_windowSystem.quitRequested = 1;
  EXPECT_EQ(FlushVertexBatch(), 0);
  g_windowSystem.quitRequested = 0;
  EXPECT_EQ(Take(), Calls{});
  EXPECT_EQ(g_renderDevice.Batch.PendingCount, 0);
}

TEST_F(DeviceStateCacheTest, ReapplySendsTheWholeCacheWithTheForceFlag) {
  // Reapply sends every cached state, whether or not it matches the device, and leaves ForceApply
  // at 0 afterwards.
  EXPECT_EQ(ReapplyDeviceStates(), 0);
  Calls calls = Take();
  auto sent = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
  // Set-up's preparation left z off (the 2D z state).
  EXPECT_TRUE(sent("SetRenderState(7,0)")) << "z enable";
  EXPECT_TRUE(sent("SetRenderState(14,0)")) << "z write";
  EXPECT_TRUE(sent("SetRenderState(23,4)")) << "z function";
  EXPECT_TRUE(sent("SetRenderState(8,3)")) << "fill mode";
  EXPECT_TRUE(sent("SetRenderState(22,1)")) << "cull none";
  EXPECT_TRUE(sent("SetViewport(0,0,640,480,0,1)"));
  EXPECT_TRUE(sent("SetTextureStageState(1,11,1)")) << "texture-coordinate index of stage 1";
  EXPECT_EQ(g_deviceStateCache.ForceApply, 0);
  // Restore also leaves ForceApply at 0.
  EXPECT_EQ(RestoreDeviceStates(), 0);
  EXPECT_EQ(g_deviceStateCache.ForceApply, 0);
}

// A re-created device is told every light it was given, enabled or not, and the camera's
// projection as the camera's own matrices make it now.
TEST_F(DeviceStateCacheTest, RestoreSendsEveryStoredLightAndTheCamerasProjection) {
  D3DLIGHT9 directional{}, point{};
  directional.Type = D3DLIGHT_DIRECTIONAL;
  directional.Direction = {0.0f, 0.0f, 1.0f};
  point.Type = D3DLIGHT_POINT;
  point.Range = 100.0f;
  SetDeviceLight(0, &directional);
  SetDeviceLight(2, &point);
  SetDeviceLight(5, &directional);
  EnableDeviceLight(0, 1);
  EnableDeviceLight(2, 1);
  EnableDeviceLight(5, 1);
  EnableDeviceLight(5, 0);
  // Lights 0, 2 and 5 are stored, and light 5 is enabled and then disabled, so the highest enabled
  // light is 2.
  ASSERT_EQ(g_deviceStateCache.HighestEnabledLight, 2);
  // The camera changed while there was no device: projection x camera viewport x inverse area
  // viewport = diag(2, 3, 1, 1) x translation (10, 20, 0) x diag(0.5, 0.5, 1, 1).
  DrawState& state = g_drawState;
  state.ProjectionMatrix = {{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  state.CameraViewportMatrix = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 0, 1}}};
  state.InverseAreaViewportMatrix = {{{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  Take();

  EXPECT_EQ(RestoreDeviceStates(), 0);
  Calls lights, projections;
  for (const std::string& call : Take()) {
    if (call.rfind("SetLight(", 0) == 0 || call.rfind("LightEnable(", 0) == 0) lights.push_back(call);
    if (call.rfind("SetTransform(3,", 0) == 0) projections.push_back(call);
  }
  // Each stored light is sent with its type, directional 3 and point 1, and with its own enable
  // state, including light 5's disabled one.
  EXPECT_EQ(lights, (Calls{"SetLight(0,3)", "LightEnable(0,1)", "SetLight(2,1)", "LightEnable(2,1)", "SetLight(5,3)",
                           "LightEnable(5,0)"}));
  ASSERT_FALSE(projections.empty());
  // Worked: diag(2, 3, 1, 1) times translation (10, 20, 0) gives rows (2,0,0,0), (0,3,0,0),
  // (0,0,1,0) and (10,20,0,1). Scaling x and y by 0.5 then leaves 1 and 1.5 on the diagonal and 5,
  // 10 in the last row.
  for (const std::string& call : projections) EXPECT_EQ(call, "SetTransform(3,1,0,0,0,0,1.5,0,0,0,0,1,0,5,10,0,1)");
}

TEST_F(RenderDeviceTest, WithoutADeviceSettersRefuseOrDoNothing) {
  // With no device, some setters refuse with -1 and others return 0, while flushing, reserving and
  // grid drawing all refuse.
  EXPECT_EQ(SetDeviceZFunc(3), -1);
  EXPECT_EQ(SetDeviceCullMode(1), 0);
  EXPECT_EQ(SetDeviceFogEnable(1), 0);
  EXPECT_EQ(SetDeviceTextureAddress(1, 0), 0);
  EXPECT_EQ(SetDeviceTextureTransform(0, 1, &g_drawState.ViewMatrix), -1);
  EXPECT_EQ(FlushVertexBatch(), -1);
  EXPECT_EQ(ReserveBatchVertices(0, 0, D3DPT_TRIANGLELIST, 3), nullptr);
  EXPECT_EQ(DrawGridStrips(2, 2, nullptr), -1);
}

}  // namespace
}  // namespace device_test
