// Graph and box draws with positions, sizes and corners from the ends of the int range (and floats
// beyond it), on both rendering paths, with masking off and on (the mask lets everything through,
// so only the rectangle a call brackets decides what reaches the screen). Each call must clip such
// a draw as it clips an ordinary one, or refuse it: the screen shows exactly the part of the draw
// that lies on it, and nothing else. The graph is one colour, so a stretch by any factor shows it.
#include "../window/window_fixture.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "graphics/graphs/masks.h"
#include "graphics/graphs/screen_settings.h"
#include "graphics/graphs/screens.h"
#include "window/window_state.h"

namespace {

enum class Path { kDevice, kSoftware };

constexpr int kScreenWidth = 408, kScreenHeight = 504;
constexpr uint32_t kBackground = 0x204060;
constexpr uint32_t kGraphColor = 0xC08040;
constexpr uint32_t kBoxColor = 0x30D090;
constexpr int kGraphWidth = 48, kGraphHeight = 24;
constexpr RECT kNothing = {0, 0, 0, 0};
constexpr float kNotANumber = std::numeric_limits<float>::quiet_NaN();

struct HostileDraw {
  const char* call;
  std::function<int(int graph)> draw;
  int result;
  RECT drawn;  // Where the draw's colour lands on the screen.
};

class HostileDrawTest : public windowtest::LibraryTest, public ::testing::WithParamInterface<Path> {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    SetHardwareAccelFlag(GetParam() == Path::kDevice ? 1 : 0);
    SetBackgroundColor(kBackground);
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(g_screenSettings.HardwareInUse, GetParam() == Path::kDevice ? 1 : 0);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    BaseImage image{};
    ASSERT_EQ(CreateXRGB8BaseImage(kGraphWidth, kGraphHeight, &image), 0);
    for (int i = 0; i < kGraphWidth * kGraphHeight; ++i) std::memcpy(image.pixels + i * 4, &kGraphColor, 4);
    graph_ = CreateGraphFromImages(&image, nullptr, 0, 0);
    ReleaseBaseImage(&image);
    ASSERT_NE(graph_, -1);
    ASSERT_EQ(CreateMaskScreen(), 0);  // Its buffer starts at 0: everything goes through.
  }
  void TearDown() override {
    EXPECT_EQ(FinishLibrary(), 0);
    LibraryTest::TearDown();
    SetHardwareAccelFlag(1);
  }

  // Each draw on a cleared screen, unmasked and masked; the screen must show the draw's colour in
  // exactly its rectangle.
  void Check(const std::vector<HostileDraw>& draws, uint32_t color) {
    for (const bool masked : {false, true}) {
      ASSERT_EQ(SetUseMaskFlag(masked ? 1 : 0), 0);
      for (const HostileDraw& draw : draws) {
        SCOPED_TRACE(testing::Message() << draw.call << (masked ? ", masked" : ""));
        ASSERT_EQ(ClearDrawScreenAll(), 0);
        EXPECT_EQ(draw.draw(graph_), draw.result);
        ExpectScreen(draw.drawn, color);
      }
    }
    ASSERT_EQ(SetUseMaskFlag(0), 0);
  }

  // The screen's pixels as 0xRRGGBB, row by row.
  static std::vector<uint32_t> ReadScreen() {
    std::vector<uint32_t> pixels;
    BaseImage locked{};
    const RECT whole{0, 0, kScreenWidth, kScreenHeight};
    EXPECT_EQ(LockDrawScreenBuffer(&whole, &locked), 0);
    if (!locked.pixels) return pixels;
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x) {
        uint32_t word;
        std::memcpy(&word, locked.pixels + y * locked.pitch + x * 4, 4);
        pixels.push_back(word & 0xFFFFFF);
      }
    UnlockDrawScreenBuffer();
    return pixels;
  }

  static void ExpectScreen(const RECT& drawn, uint32_t color) {
    const std::vector<uint32_t> pixels = ReadScreen();
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kScreenWidth) * kScreenHeight);
    int wrong = 0;
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x) {
        const uint32_t got = pixels[static_cast<size_t>(y) * kScreenWidth + x];
        const bool inside = x >= drawn.left && x < drawn.right && y >= drawn.top && y < drawn.bottom;
        const uint32_t want = inside ? color : kBackground;
        if (got != want && ++wrong <= 3)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << got << ", wanted " << want;
      }
    EXPECT_EQ(wrong, 0);
  }

  int graph_ = -1;
};

// A graph placed beyond the int range lies beyond every edge of the screen; a source rectangle
// reaching past it is cut at the screen. Where the corners of the mirrored draw meet after their
// float rounding the draw is refused, as equal corners are.
TEST_P(HostileDrawTest, PositionsNearTheEndsOfTheIntRangeClip) {
  Check(
      {
          {"DrawGraphAt(INT_MAX - 5, 0)", [](int g) { return DrawGraphAt(INT_MAX - 5, 0, g, 0); }, 0, kNothing},
          {"DrawGraphAt(0, INT_MAX - 3)", [](int g) { return DrawGraphAt(0, INT_MAX - 3, g, 0); }, 0, kNothing},
          {"DrawGraphAt(-47, -23)", [](int g) { return DrawGraphAt(-47, -23, g, 0); }, 0, {0, 0, 1, 1}},
          {"DrawGraphMirrored(INT_MAX - 10, 0)", [](int g) { return DrawGraphMirrored(INT_MAX - 10, 0, g, 0); }, -1,
           kNothing},
          {"DrawGraphMirrored(0, INT_MAX - 10)", [](int g) { return DrawGraphMirrored(0, INT_MAX - 10, g, 0); }, -1,
           kNothing},
          {"DrawGraphRect(5, 5, 0, 0, INT_MAX, 4)",
           [](int g) { return DrawGraphRect(5, 5, 0, 0, INT_MAX, 4, g, 0, 0); },
           0,
           {5, 5, 53, 9}},
          {"DrawGraphRect(5, 5, 0, 0, 4, INT_MAX)",
           [](int g) { return DrawGraphRect(5, 5, 0, 0, 4, INT_MAX, g, 0, 0); },
           0,
           {5, 5, 9, 29}},
          {"DrawGraphRect(5, 5, 0, 0, INT_MAX, 4), mirrored",
           [](int g) { return DrawGraphRect(5, 5, 0, 0, INT_MAX, 4, g, 0, 1); }, -1, kNothing},
          {"DrawGraphRect(INT_MAX - 2, 0, 0, 0, 8, 8)",
           [](int g) { return DrawGraphRect(INT_MAX - 2, 0, 0, 0, 8, 8, g, 0, 0); }, 0, kNothing},
          {"DrawGraphRect(10, 10, INT_MIN, 0, 8, 8)",
           [](int g) { return DrawGraphRect(10, 10, INT_MIN, 0, 8, 8, g, 0, 0); }, 0, kNothing},
          {"DrawGraphRect(10, 10, 0, INT_MIN + 5, 8, 8)",
           [](int g) { return DrawGraphRect(10, 10, 0, INT_MIN + 5, 8, 8, g, 0, 0); }, 0, kNothing},
          {"DrawGraphRect(10, 10, INT_MIN, 0, 8, 8), mirrored",
           [](int g) { return DrawGraphRect(10, 10, INT_MIN, 0, 8, 8, g, 0, 1); }, -1, kNothing},
          {"DrawGraphRect(20, 30, 2, 3, 10, 6)",
           [](int g) { return DrawGraphRect(20, 30, 2, 3, 10, 6, g, 0, 0); },
           0,
           {20, 30, 30, 36}},
      },
      kGraphColor);
}

// Corners beyond the int range are held at its ends, so the part of the stretch on the screen is
// drawn as the part of any stretch is; a corner that is no number is refused. (The far corners
// are the second ones: the device path places the far edge from the first corner in floats,
// which near 2^31 are 256 apart.)
TEST_P(HostileDrawTest, FloatCornersBeyondTheIntRangeClipAndNaNIsRefused) {
  Check(
      {
          {"DrawGraphStretched(0, 0, INT_MAX, 20)",
           [](int g) { return DrawGraphStretched(0, 0, INT_MAX, 20, g, 0); },
           0,
           {0, 0, kScreenWidth, 20}},
          {"DrawGraphStretched(10, 8, 30, INT_MAX)",
           [](int g) { return DrawGraphStretched(10, 8, 30, INT_MAX, g, 0); },
           0,
           {10, 8, 30, kScreenHeight}},
          {"DrawGraphStretchedF(0, 60, 3e9, 80)",
           [](int g) { return DrawGraphStretchedF(0, 60, 3e9f, 80, g, 0); },
           0,
           {0, 60, kScreenWidth, 80}},
          {"DrawGraphStretchedF(-1e10, 90, 1e10, 100)",
           [](int g) { return DrawGraphStretchedF(-1e10f, 90, 1e10f, 100, g, 0); },
           0,
           {0, 90, kScreenWidth, 100}},
          {"DrawGraphStretchedF(NaN, 0, 10, 10)",
           [](int g) { return DrawGraphStretchedF(kNotANumber, 0, 10, 10, g, 0); }, -1, kNothing},
          {"DrawGraphStretchedF(0, 0, 10, NaN)", [](int g) { return DrawGraphStretchedF(0, 0, 10, kNotANumber, g, 0); },
           -1, kNothing},
          {"DrawGraphQuad with a NaN corner",
           [](int g) { return DrawGraphQuad(100, 200, 148, 200, kNotANumber, 224, 100, 224, g, 0); }, -1, kNothing},
          {"DrawGraphQuad(100, 200 - 148, 224)",
           [](int g) { return DrawGraphQuad(100, 200, 148, 200, 148, 224, 100, 224, g, 0); },
           0,
           {100, 200, 148, 224}},
      },
      kGraphColor);
}

// Boxes whose corners sit at the ends of the int range: equal corners draw nothing, a filled box
// fills what it covers.
TEST_P(HostileDrawTest, BoxCornersAtTheEndsOfTheIntRangeClip) {
  const unsigned color = static_cast<unsigned>(MakeColorCode(kBoxColor >> 16, kBoxColor >> 8 & 0xFF, kBoxColor & 0xFF));
  Check(
      {
          {"DrawOutlineBox(INT_MIN, 0, INT_MIN, 10)",
           [color](int) { return DrawOutlineBox(INT_MIN, 0, INT_MIN, 10, color); }, 0, kNothing},
          {"DrawOutlineBox(0, INT_MIN, 10, INT_MIN)",
           [color](int) { return DrawOutlineBox(0, INT_MIN, 10, INT_MIN, color); }, 0, kNothing},
          {"DrawOutlineBox(INT_MIN, INT_MIN, INT_MAX, INT_MAX)",
           [color](int) { return DrawOutlineBox(INT_MIN, INT_MIN, INT_MAX, INT_MAX, color); }, 0, kNothing},
          {"DrawFilledBox(INT_MIN, INT_MIN, INT_MAX, INT_MAX)",
           [color](int) { return DrawFilledBox(INT_MIN, INT_MIN, INT_MAX, INT_MAX, color); },
           0,
           {0, 0, kScreenWidth, kScreenHeight}},
      },
      kBoxColor);
}

struct HostileText {
  const char* call;
  std::function<void(int font)> draw;
  std::function<void(int font)> same;  // What the screen must show instead; nothing when empty.
};

// Text placed at the ends of the int range, or spaced out past them, draws the glyphs that land on
// the screen and nothing else: the same picture as the plain draw of those glyphs. In the default
// font and in an antialiased edge font (which the software path draws through a work image),
// across and down, masked and not.
TEST_P(HostileDrawTest, TextNearTheEndsOfTheIntRangeDrawsOnlyWhatLandsOnTheScreen) {
  constexpr unsigned kWhite = 0xFFFFFF, kRed = 0xFF0000;
  auto spaced = [](int spacing, int x, int y, const char* text, int vertical) {
    return [=](int font) {
      ASSERT_EQ(SetFontCharSpacing(spacing, font), 0);
      EXPECT_EQ(DrawTextWithFont(x, y, text, kWhite, font, kRed, vertical), 0);
      ASSERT_EQ(SetFontCharSpacing(0, font), 0);
    };
  };
  const std::vector<HostileText> texts = {
      {"\"Zyvel\" at INT_MAX - 5, 10", spaced(0, INT_MAX - 5, 10, "Zyvel", 0), nullptr},
      {"\"Zyvel\" down at INT_MAX - 5, 10", spaced(0, INT_MAX - 5, 10, "Zyvel", 1), nullptr},
      {"\"Zyvel\" down at 10, INT_MAX - 3", spaced(0, 10, INT_MAX - 3, "Zyvel", 1), nullptr},
      {"\"Zyvel\" at INT_MIN + 2, 10", spaced(0, INT_MIN + 2, 10, "Zyvel", 0), nullptr},
      {"\"Zyvel\" down at 10, INT_MIN + 2", spaced(0, 10, INT_MIN + 2, "Zyvel", 1), nullptr},
      {"\"ab\" spaced by INT_MAX", spaced(INT_MAX, 5, 10, "ab", 0), spaced(0, 5, 10, "a", 0)},
      {"\"ab\" down, spaced by INT_MAX", spaced(INT_MAX, 5, 10, "ab", 1), spaced(0, 5, 10, "a", 1)},
  };
  const int fonts[] = {QueryDefaultFontHandle(),
                       CreateFontToHandle(nullptr, 14, -1, FONT_TYPE_ANTIALIAS_EDGE, -1, 2, 0, -1, -1)};
  ASSERT_NE(fonts[1], -1);
  for (const int font : fonts)
    for (const bool masked : {false, true}) {
      ASSERT_EQ(SetUseMaskFlag(masked ? 1 : 0), 0);
      for (const HostileText& text : texts) {
        SCOPED_TRACE(testing::Message() << text.call << (font == fonts[1] ? ", antialiased" : "")
                                        << (masked ? ", masked" : ""));
        ASSERT_EQ(ClearDrawScreenAll(), 0);
        if (text.same) text.same(font);
        const std::vector<uint32_t> wanted = ReadScreen();
        ASSERT_EQ(ClearDrawScreenAll(), 0);
        text.draw(font);
        EXPECT_TRUE(ReadScreen() == wanted);
      }
    }
  ASSERT_EQ(SetUseMaskFlag(0), 0);
}

// A width past the int range is held at its ends.
TEST_P(HostileDrawTest, TextWidthsPastTheIntRangeAreHeldAtItsEnds) {
  const int font = QueryDefaultFontHandle();
  const int a = MeasureTextWidth("a", -1, font, 0);
  ASSERT_GT(a, 0);
  const struct {
    int spacing;
    const char* text;
    int width;
  } cases[] = {
      {INT_MAX, "ab", INT_MAX}, {INT_MAX / 2, "abc", INT_MAX}, {INT_MIN, "ab", INT_MIN},
      {-a, "aaaa", 0},          {INT_MAX - a, "a", INT_MAX},  // Exactly the largest int.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.text << "\" spaced by " << c.spacing);
    ASSERT_EQ(SetFontCharSpacing(c.spacing, font), 0);
    EXPECT_EQ(MeasureTextWidth(c.text, -1, font, 0), c.width);
    EXPECT_EQ(MeasureTextWidth(c.text, -1, font, 1), c.width);
  }
  ASSERT_EQ(SetFontCharSpacing(0, font), 0);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, HostileDrawTest, ::testing::Values(Path::kDevice, Path::kSoftware),
                         [](const ::testing::TestParamInfo<Path>& info) {
                           return info.param == Path::kDevice ? "Device" : "Software";
                         });

}  // namespace
