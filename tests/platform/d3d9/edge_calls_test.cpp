// Calls at the edges of their arguments, as a program may make them through the installed headers:
// each scene is refused with the platform's error or runs without reading or writing outside what
// the device or the sound buffer owns (the sanitizer build reports any such access). A scene is a
// row of the table at the end: a name and a function that makes its calls and checks them.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "platform/dsound.h"
#include "platform/user.h"
#include "platform/window_surface.h"
#include "sound/sound_test_support.h"

using namespace d3d9_test;

namespace {

class EdgeCallsTest;

struct EdgeScene {
  const char* name;  // A test name: letters only.
  void (*run)(EdgeCallsTest& test);
};

class EdgeCallsTest : public DeviceTest, public ::testing::WithParamInterface<EdgeScene> {
 public:
  using DeviceTest::device_;
  using DeviceTest::DrawQuad;
  using DeviceTest::Fill;
  using DeviceTest::MakeTexture;
  using DeviceTest::owned_;
  using DeviceTest::ReadBackBuffer;

  // A vertex buffer of `bytes` zero bytes, released with the fixture.
  IDirect3DVertexBuffer9* MakeVertexBuffer(UINT bytes) {
    IDirect3DVertexBuffer9* buffer = nullptr;
    EXPECT_EQ(device_->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer, nullptr), D3D_OK);
    if (buffer) owned_.push_back(buffer);
    return buffer;
  }

  IDirect3DIndexBuffer9* MakeIndexBuffer(const std::vector<uint32_t>& indices) {
    IDirect3DIndexBuffer9* buffer = nullptr;
    const UINT bytes = static_cast<UINT>(indices.size() * 4);
    EXPECT_EQ(device_->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX32, D3DPOOL_DEFAULT, &buffer, nullptr),
              D3D_OK);
    if (!buffer) return nullptr;
    owned_.push_back(buffer);
    void* locked = nullptr;
    EXPECT_EQ(buffer->Lock(0, bytes, &locked, 0), D3D_OK);
    if (locked) std::memcpy(locked, indices.data(), bytes);
    buffer->Unlock();
    return buffer;
  }

  IDirect3DSurface9* MakePlainSurface(UINT width, UINT height, D3DPOOL pool) {
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(device_->CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, pool, &surface, nullptr), D3D_OK);
    if (surface) owned_.push_back(surface);
    return surface;
  }

  IDirect3DVertexDeclaration9* MakeDeclaration(const std::vector<D3DVERTEXELEMENT9>& elements) {
    IDirect3DVertexDeclaration9* declaration = nullptr;
    EXPECT_EQ(device_->CreateVertexDeclaration(elements.data(), &declaration), D3D_OK);
    if (declaration) owned_.push_back(declaration);
    return declaration;
  }
};

// ---- Draws whose vertex range wraps ----

// A stride just under 2^32 and a first vertex of 2^32 - 1 make (first + count - 1) * stride wrap
// to 65,536 in 64 bits, so that the range seems to end at the last 28-byte vertex of the buffer.
constexpr UINT kWrappingStride = 4294901761u;  // 0xFFFF0001
constexpr UINT kWrappingBufferBytes = 65536 + sizeof(TexturedVertex);
constexpr UINT kWrappingFirstVertex = 0xFFFFFFFFu;
constexpr UINT kWrappingVertexCount = 65538;

void IndexedDrawWhoseRangeWraps(EdgeCallsTest& test) {
  IDirect3DDevice9* device = test.device_;
  IDirect3DVertexBuffer9* vertices = test.MakeVertexBuffer(kWrappingBufferBytes);
  IDirect3DIndexBuffer9* indices = test.MakeIndexBuffer({0xFFFFFFFFu});
  ASSERT_EQ(device->SetIndices(indices), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  for (UINT stride : {kWrappingStride, 255u}) {
    ASSERT_EQ(device->SetStreamSource(0, vertices, 0, stride), D3D_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_POINTLIST, 0, kWrappingFirstVertex, kWrappingVertexCount, 0, 1),
              D3DERR_INVALIDCALL)
        << "stride " << stride;
  }
  ASSERT_EQ(device->EndScene(), D3D_OK);
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetIndices(nullptr);
}

void IndexedUserPointerDrawWhoseByteCountWraps(EdgeCallsTest& test) {
  IDirect3DDevice9* device = test.device_;
  const std::vector<uint8_t> vertices(kWrappingBufferBytes);
  const uint32_t index = 0xFFFFFFFFu;
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_POINTLIST, kWrappingFirstVertex, kWrappingVertexCount, 1, &index,
                                           D3DFMT_INDEX32, vertices.data(), kWrappingStride),
            D3DERR_INVALIDCALL);
  ASSERT_EQ(device->EndScene(), D3D_OK);
}

// An indexed draw may name a vertex range far wider than the vertices its indices use (here as wide
// as a 32-bit count allows, which the caller's memory cannot hold): only the vertices used are
// read, and the picture is the one the plain draw of those vertices gives.
void IndexedDrawsNamingAFarWiderRangeThanTheyUse(EdgeCallsTest& test) {
  IDirect3DDevice9* device = test.device_;
  const TexturedVertex triangle[3] = {
      {2, 2, 0, 1, 0xFF20C040, 0, 0}, {30, 4, 0, 1, 0xFF4080F0, 1, 0}, {6, 28, 0, 1, 0xFFF08020, 0, 1}};
  test.Fill(0xFF000000);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(TexturedVertex)), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  const std::vector<uint32_t> expected = test.ReadBackBuffer();

  const uint16_t userIndices[3] = {0, 1, 2};
  test.Fill(0xFF000000);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 0xFFFFFFFFu, 1, userIndices, D3DFMT_INDEX16, triangle,
                                           sizeof(TexturedVertex)),
            D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(test.ReadBackBuffer(), expected) << "user-pointer draw";

  // The same three vertices spread over a buffer of 4,000, with the whole buffer named.
  constexpr UINT kVertices = 4000;
  const uint32_t spread[3] = {7, 2500, kVertices - 1};
  IDirect3DVertexBuffer9* vertices = test.MakeVertexBuffer(kVertices * sizeof(TexturedVertex));
  void* locked = nullptr;
  ASSERT_EQ(vertices->Lock(0, 0, &locked, 0), D3D_OK);
  for (int k = 0; k < 3; ++k)
    std::memcpy(static_cast<TexturedVertex*>(locked) + spread[k], &triangle[k], sizeof(TexturedVertex));
  vertices->Unlock();
  IDirect3DIndexBuffer9* indices = test.MakeIndexBuffer({spread[0], spread[1], spread[2]});
  ASSERT_EQ(device->SetStreamSource(0, vertices, 0, sizeof(TexturedVertex)), D3D_OK);
  ASSERT_EQ(device->SetIndices(indices), D3D_OK);
  test.Fill(0xFF000000);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kVertices, 0, 1), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(test.ReadBackBuffer(), expected) << "buffer draw";
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetIndices(nullptr);
}

// ---- Copies to a point far outside the destination ----

void UpdateSurfaceToAPointPastTheDestination(EdgeCallsTest& test) {
  IDirect3DDevice9* device = test.device_;
  IDirect3DSurface9* source = test.MakePlainSurface(4, 4, D3DPOOL_SYSTEMMEM);
  IDirect3DSurface9* destination = test.MakePlainSurface(8, 8, D3DPOOL_DEFAULT);
  const struct {
    POINT at;
    HRESULT result;
  } cases[] = {
      {{INT32_MAX, 0}, D3DERR_INVALIDCALL},
      {{0, INT32_MAX - 1}, D3DERR_INVALIDCALL},
      {{INT32_MAX - 2, INT32_MAX - 2}, D3DERR_INVALIDCALL},
      {{5, 0}, D3DERR_INVALIDCALL},
      {{4, 4}, D3D_OK},  // The last place the whole source fits.
  };
  for (const auto& c : cases)
    EXPECT_EQ(device->UpdateSurface(source, nullptr, destination, &c.at), c.result) << c.at.x << "," << c.at.y;
}

// ---- Declarations whose element is shorter than what its usage reads ----

struct PositionOnlyVertex {
  float x, y, z, rhw;
};

void TransformedPositionOfThreeFloats(EdgeCallsTest& test) {
  IDirect3DDevice9* device = test.device_;
  // Three vertices of 12 bytes: a reader of x, y, z, 1/w would take the last vertex's 1/w from
  // past the buffer.
  IDirect3DVertexDeclaration9* threeFloats = test.MakeDeclaration(
      {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0}, D3DDECL_END()});
  IDirect3DVertexBuffer9* vertices = test.MakeVertexBuffer(36);
  const std::vector<uint8_t> userVertices(36);
  ASSERT_EQ(device->SetVertexDeclaration(threeFloats), D3D_OK);
  ASSERT_EQ(device->SetStreamSource(0, vertices, 0, 12), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, userVertices.data(), 12), D3DERR_INVALIDCALL);

  // Four floats, as the transformed position is, draw.
  IDirect3DVertexDeclaration9* fourFloats = test.MakeDeclaration(
      {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0}, D3DDECL_END()});
  const PositionOnlyVertex triangle[3] = {{1, 1, 0, 1}, {9, 1, 0, 1}, {1, 9, 0, 1}};
  ASSERT_EQ(device->SetVertexDeclaration(fourFloats), D3D_OK);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(PositionOnlyVertex)), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetVertexDeclaration(nullptr);
}

// ---- Presents to a rectangle wider or taller than an int ----

LRESULT PlainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// A real (dummy-driver) window, so that presents reach the SDL blit.
HWND MakeShownWindow() {
  platform::testing::UseDummyVideoDriver();
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = PlainWindowProcedure;
  windowClass.lpszClassName = "Edge Calls";
  RegisterClassExA(&windowClass);  // Made once a process; a second time is refused.
  HWND window = CreateWindowExA(0, "Edge Calls", "", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
  if (window) ShowWindow(window, SW_SHOW);
  return window;
}

void PresentToARectangleWiderThanAnInt(EdgeCallsTest& test) {
  IDirect3DDevice9* device = test.device_;
  HWND window = MakeShownWindow();
  ASSERT_NE(window, nullptr);
  const RECT tooLarge[] = {{INT32_MIN, 0, INT32_MAX, 1}, {0, -2, 1, INT32_MAX}};
  for (const RECT& destination : tooLarge) {
    EXPECT_EQ(device->Present(nullptr, &destination, window, nullptr), D3DERR_INVALIDCALL)
        << destination.left << "," << destination.top << "," << destination.right << "," << destination.bottom;
    const uint32_t pixel = 0;
    EXPECT_FALSE(platform::PresentToWindow(window, &pixel, 1, 1, 4, &destination));
  }
  const RECT inside{2, 2, 34, 34};
  EXPECT_EQ(device->Present(nullptr, &inside, window, nullptr), D3D_OK);
  // The back buffer's own size far outside the window: nothing of it lands there, nothing is shown.
  const RECT farOutside[] = {{INT32_MIN + 1, 0, INT32_MIN + 33, 32}, {0, INT32_MIN + 1, 32, INT32_MIN + 33}};
  for (const RECT& destination : farOutside) EXPECT_EQ(device->Present(nullptr, &destination, window, nullptr), D3D_OK);
  DestroyWindow(window);
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

// ---- A sound cursor inside a partial last frame ----

// A buffer whose size is not a whole number of frames, its cursor set inside the partial last frame
// and mixed: the frame there is not whole, so the voice is at the end of its whole frames, where a
// looping voice goes on from the first frame and any other stops.
void SoundCursorInsideAPartialLastFrame(EdgeCallsTest&) {
  namespace door = platform::testing;
  door::ResetSoundSwitches();
  door::UseSoundDriver("dummy");
  door::UseManualSoundMixing(true);
  IDirectSound* directSound = nullptr;
  ASSERT_EQ(DirectSoundCreate(nullptr, &directSound, nullptr), DS_OK);
  static HWND__ window;
  ASSERT_EQ(directSound->SetCooperativeLevel(&window, DSSCL_PRIORITY), DS_OK);
  const struct {
    WORD bits;
    std::vector<uint8_t> bytes;  // Frames of 1000 then 2000, then a partial frame.
    DWORD cursor;
  } cases[] = {
      {16, {0xE8, 0x03, 0xD0, 0x07, 0x55}, 4},
      {24, {0x00, 0xE8, 0x03, 0x00, 0xD0, 0x07, 0x55, 0x55}, 7},
  };
  for (const auto& c : cases) {
    for (DWORD playFlags : {DWORD{0}, DWORD{DSBPLAY_LOOPING}}) {
      SCOPED_TRACE(::testing::Message() << c.bits << "-bit, play flags " << playFlags);
      WAVEFORMATEX format = sound_test::PcmFormat(44100, 1, c.bits);
      DSBUFFERDESC description = sound_test::BufferDescription(&format, static_cast<DWORD>(c.bytes.size()));
      IDirectSoundBuffer* buffer = nullptr;
      ASSERT_EQ(directSound->CreateSoundBuffer(&description, &buffer, nullptr), DS_OK);
      ASSERT_TRUE(sound_test::Fill(buffer, c.bytes.data(), static_cast<DWORD>(c.bytes.size())));
      ASSERT_EQ(buffer->SetCurrentPosition(c.cursor), DS_OK);
      ASSERT_EQ(buffer->Play(0, 0, playFlags), DS_OK);
      const std::vector<int> left = sound_test::Channel(door::MixSoundFrames(4), 0);
      DWORD status = 0;
      ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
      if (playFlags & DSBPLAY_LOOPING) {
        EXPECT_EQ(left, (std::vector<int>{1000, 2000, 1000, 2000}));
        EXPECT_NE(status & DSBSTATUS_PLAYING, 0u);
      } else {
        EXPECT_EQ(left, (std::vector<int>{0, 0, 0, 0}));
        EXPECT_EQ(status, 0u);
      }
      buffer->Release();
    }
  }
  EXPECT_EQ(directSound->Release(), 0u);
  door::ResetSoundSwitches();
}

// ---- Triangles at the edges of what the software rasteriser's fast spans take ----

// Stage 0 takes the texture's colour and alpha, sampled by points.
void SelectTexelsByPoints(IDirect3DDevice9* device) {
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

// A render-target texture sampled by a triangle drawn into it, one texel to the right of each
// pixel: each row's copy reads the row it writes, one pixel on. The pixels are undefined; the draw
// must still run.
void TextureDrawnOntoItself(EdgeCallsTest& test) {
  IDirect3DDevice9* device = test.device_;
  constexpr int kTextureSize = 32;
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(kTextureSize, kTextureSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                  D3DPOOL_DEFAULT, &texture, nullptr),
            D3D_OK);
  test.owned_.push_back(texture);
  IDirect3DSurface9* level = nullptr;
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
  test.owned_.push_back(level);
  ASSERT_EQ(device->GetRenderTarget(0, &back), D3D_OK);
  test.owned_.push_back(back);
  ASSERT_EQ(device->SetRenderTarget(0, level), D3D_OK);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80402010, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->SetTexture(0, texture), D3D_OK);
  SelectTexelsByPoints(device);
  const float shift = 1.0f / kTextureSize, edge = kTextureSize - 0.5f;
  const TexturedVertex triangle[3] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, shift, 0},
                                      {edge, -0.5f, 0, 1, 0xFFFFFFFF, 1 + shift, 0},
                                      {-0.5f, edge, 0, 1, 0xFFFFFFFF, shift, 1}};
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(TexturedVertex)), D3D_OK);
  ASSERT_EQ(device->EndScene(), D3D_OK);
  device->SetTexture(0, nullptr);
  ASSERT_EQ(device->SetRenderTarget(0, back), D3D_OK);
}

// A triangle half a pixel wide whose u runs from -2.5e8 to 2.5e8 across it: a step along x of 1e9
// a pixel, over a box one pixel column wide. Drawn as the plain path draws it.
void TriangleOneColumnWideWithSteepCoordinates(EdgeCallsTest& test) {
  IDirect3DDevice9* device = test.device_;
  constexpr int kTextureSize = 64;
  std::vector<uint32_t> texels;
  for (int y = 0; y < kTextureSize; ++y)
    for (int x = 0; x < kTextureSize; ++x) texels.push_back(0xFF000000u | x * 4 << 16 | y * 4);
  device->SetTexture(0, test.MakeTexture(kTextureSize, kTextureSize, texels));
  SelectTexelsByPoints(device);
  const TexturedVertex triangle[3] = {{9.75f, 0, 0, 1, 0xFFFFFFFF, -2.5e8f, 0.5f},
                                      {9.75f, 20, 0, 1, 0xFFFFFFFF, -2.5e8f, 0.5f},
                                      {10.25f, 10, 0, 1, 0xFFFFFFFF, 2.5e8f, 0.5f}};
  std::vector<uint32_t> pictures[2];
  for (bool fast : {true, false}) {
    platform::testing::UseRasterFastPaths(fast);
    test.Fill(0xFF000000);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(TexturedVertex)), D3D_OK);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    pictures[fast] = test.ReadBackBuffer();
  }
  platform::testing::UseRasterFastPaths(true);
  EXPECT_EQ(pictures[true], pictures[false]);
  device->SetTexture(0, nullptr);
}

const EdgeScene kScenes[] = {
    {"IndexedDrawWhoseRangeWraps", IndexedDrawWhoseRangeWraps},
    {"IndexedUserPointerDrawWhoseByteCountWraps", IndexedUserPointerDrawWhoseByteCountWraps},
    {"IndexedDrawsNamingAFarWiderRangeThanTheyUse", IndexedDrawsNamingAFarWiderRangeThanTheyUse},
    {"UpdateSurfaceToAPointPastTheDestination", UpdateSurfaceToAPointPastTheDestination},
    {"TransformedPositionOfThreeFloats", TransformedPositionOfThreeFloats},
    {"PresentToARectangleWiderThanAnInt", PresentToARectangleWiderThanAnInt},
    {"SoundCursorInsideAPartialLastFrame", SoundCursorInsideAPartialLastFrame},
    {"TextureDrawnOntoItself", TextureDrawnOntoItself},
    {"TriangleOneColumnWideWithSteepCoordinates", TriangleOneColumnWideWithSteepCoordinates},
};

TEST_P(EdgeCallsTest, IsRefusedOrRunsInsideWhatItOwns) { GetParam().run(*this); }

INSTANTIATE_TEST_SUITE_P(Scenes, EdgeCallsTest, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<EdgeScene>& info) { return std::string(info.param.name); });

}  // namespace
