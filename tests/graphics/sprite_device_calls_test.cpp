// What runs of DrawGraphAt send the device: the state, texture and draw calls the stand-in
// records, and the vertices each sprite leaves queued in the batch, after each of a table of
// changes a game makes between its sprites. A sprite draw may skip whatever the device already
// holds, but what reaches the device (and in which order, and in which batch) must stay as it is:
// each row's checksum was taken from the draw path as it was before it skipped anything.
#include "../window/window_fixture.h"

#include <functional>
#include <string>
#include <vector>

#include "graphics/device/device_state_cache.h"
#include "graphics/device/render_device.h"
#include "graphics/graphs/draw_settings.h"
#include "graphics/graphs/draw_state.h"
#include "graphics/graphs/masks.h"
#include "graphics/graphs/screen_settings.h"
#include "platform/testing.h"

namespace {

constexpr int kScreenWidth = 408, kScreenHeight = 504;

struct Checksum {
  uint64_t value = 1469598103934665603ull;
  void Add(const void* data, size_t size) {
    for (size_t i = 0; i < size; ++i) value = (value ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
  }
  void Add(const std::string& text) { Add(text.data(), text.size() + 1); }
  void Add(int number) { Add(&number, sizeof number); }
};

class SpriteDeviceCallsTest : public windowtest::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    SetHardwareAccelFlag(1);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(g_screenSettings.HardwareInUse, 1);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    ASSERT_EQ(ClearDrawScreenAll(), 0);
    opaque_ = MakeGraph(24, 24, false);
    alpha_ = MakeGraph(24, 24, true);
    wide_ = MakeGraph(kScreenWidth + 12, 16, true);  // Wider than the screen: more than one tile.
    ASSERT_NE(opaque_, -1);
    ASSERT_NE(alpha_, -1);
    ASSERT_NE(wide_, -1);
  }
  void TearDown() override {
    platform::testing::RecordDeviceCalls(false);
    platform::testing::TakeRecordedDeviceCalls();
    EXPECT_EQ(FinishLibrary(), 0);
    LibraryTest::TearDown();
  }

  // A graph of varied texels; with alpha, some clear, some opaque and some between.
  static int MakeGraph(int width, int height, bool alpha) {
    BaseImage image{};
    if ((alpha ? CreateARGB8BaseImage(width, height, &image) : CreateXRGB8BaseImage(width, height, &image)) != 0)
      return -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        SetBaseImagePixel(&image, static_cast<unsigned>(x), static_cast<unsigned>(y), (x * 37 + y) & 0xFF,
                          (y * 29 + 7) & 0xFF, (x * y + 11) & 0xFF, alpha ? ((x + y) % 3) * 127 : 255);
    const int graph = CreateGraphFromImages(&image, nullptr, 0, 0);
    ReleaseBaseImage(&image);
    return graph;
  }

  // Sprites of each graph, with and without their transparency, inside the draw area, across its
  // edges, and again at the same place; each draw's result, the calls it made and the whole
  // pending batch after it go into the checksum.
  void DrawSprites(Checksum& checksum) const {
    static const int kPlaces[][2] = {{5, 7}, {100, 50}, {-10, 30}, {400, 490}, {100, 50}};
    for (int graph : {opaque_, alpha_, wide_, opaque_})
      for (int transparent : {0, 1})
        for (const auto& place : kPlaces) {
          checksum.Add(DrawGraphAt(place[0], place[1], graph, transparent));
          for (const std::string& call : platform::testing::TakeRecordedDeviceCalls()) checksum.Add(call);
          const VertexBatch& batch = g_renderDevice.Batch;
          const uint8_t* start = batch.Caches[batch.Set3D * kBatchKindCount + batch.Kind];
          checksum.Add(batch.Set3D);
          checksum.Add(batch.Kind);
          checksum.Add(batch.PendingCount);
          if (start && batch.WritePointer > start) checksum.Add(start, static_cast<size_t>(batch.WritePointer - start));
        }
  }

  int opaque_ = -1, alpha_ = -1, wide_ = -1;
};

TEST_F(SpriteDeviceCallsTest, SpritesSendTheSameCallsAndVerticesAfterEveryKindOfChange) {
  const int blendOperations = g_renderDevice.BlendOpCap;
  struct Row {
    const char* change;
    std::function<void()> make;
    uint64_t pinned;
  };
  const Row rows[] = {
      {"none", [] {}, 0x1762570b02fb7c3eull},
      {"alpha blending at 128", [] { SetDrawBlendMode(BLEND_MODE_ALPHA, 128); }, 0x924aa7737e1894bdull},
      {"adding at 200", [] { SetDrawBlendMode(BLEND_MODE_ADD, 200); }, 0x1955376305dd5f41ull},
      {"subtracting", [] { SetDrawBlendMode(BLEND_MODE_SUBTRACT, 255); }, 0x6d8521d0824d9cbdull},
      {"subtracting without the device's operation", [] { g_renderDevice.BlendOpCap = 0; }, 0xbe29a9ae8dbbe28aull},
      {"multiplying",
       [=] {
         g_renderDevice.BlendOpCap = blendOperations;
         SetDrawBlendMode(BLEND_MODE_MULTIPLY, 255);
       },
       0xa32000c43cb0daa5ull},
      {"a bright colour",
       [] {
         SetDrawBlendMode(BLEND_MODE_COPY, 255);
         SetDrawBright(255, 128, 0);
       },
       0xfe229cf1026ec28aull},
      {"bilinear filtering",
       [] {
         SetDrawBright(255, 255, 255);
         SetDrawFilterMode(kFilterBilinear);
       },
       0x4091de9eaf0a467eull},
      {"a smaller draw area",
       [] {
         SetDrawFilterMode(kFilterNearest);
         SetDrawClipArea(20, 20, 100, 90);
       },
       0x91ef749fa0bd652aull},
      {"a blend graph",
       [] {
         SetDrawClipArea(0, 0, kScreenWidth, kScreenHeight);
         SetBlendGraph(MakeGraph(64, 64, true), 64, 128);
       },
       0x382e57d07748befaull},
      {"a box between",
       [] {
         SetBlendGraph(-1, 0, 0);
         DrawFilledBox(1, 2, 30, 40, static_cast<unsigned>(MakeColorCode(10, 20, 30)));
       },
       0x9f93a8322c41968dull},
      // What a model draw leaves behind.
      {"three-dimensional states",
       [] {
         SetDeviceZEnable(1);
         SetDeviceZWriteEnable(1);
         SetDeviceCullMode(1);
         SetDeviceLightingEnable(1);
         SetDeviceSpecularEnable(1);
         SetDeviceShadeMode(D3DSHADE_GOURAUD);
         SetDeviceFogEnable(1);
         SetDeviceFilterMode(kFilterAnisotropic);
         SetDeviceMaxAnisotropy(4);
         SetDeviceTextureAddress(D3DTADDRESS_WRAP, 0);
         SetDeviceTextureAddressV(D3DTADDRESS_MIRROR, 2);
       },
       0xe4211f850749f370ull},
      {"every state sent again", [] { ReapplyDeviceStates(); }, 0x9bdafba7a5c79dfcull},
      {"a graph as the draw target",
       [] {
         SetCreateRenderTargetGraph(1);
         const int canvas = MakeBlankGraph(120, 100);
         SetCreateRenderTargetGraph(0);
         SelectDrawTarget(canvas);
       },
       0x73344969a1a7b216ull},
      {"masking",
       [] {
         SelectDrawTarget(SCREEN_BACK);
         CreateMaskScreen();
         SetUseMaskFlag(1);
       },
       0xb3b55db35dbc104aull},
      {"a lost device",
       [] {
         SetUseMaskFlag(0);
         platform::testing::LoseDevices();
       },
       0xa83c5f1d4a12aae3ull},
      {"the device made again",
       [] {
         platform::testing::RegainLostDevices();
         FlipScreen();
       },
       0x1762570b02fb7c3eull},
  };
  platform::testing::RecordDeviceCalls(true);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.change);
    Checksum checksum;
    row.make();
    // What the change itself sends is its own concern (a restore sends whatever earlier users of
    // the device state left behind); the sprites after it are this test's.
    platform::testing::TakeRecordedDeviceCalls();
    DrawSprites(checksum);
    EXPECT_EQ(checksum.value, row.pinned) << std::hex << "0x" << checksum.value << "ull";
  }
}

}  // namespace
