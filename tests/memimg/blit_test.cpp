// The software blits' rules one at a time: golden pixels computed by hand for each formula, the
// modes that draw nothing, transparency on both paths, clipping, views and line codes, and the
// stretched blit's stepping and mirroring.
#include <gtest/gtest.h>

#include <limits>

#include "memimg/derived_data.h"
#include "memimg_test_images.h"
#include "reference_blit.h"

namespace {

// The blits here are handed g_blitDrawSettings, a global, so each test saves it, sets a known
// state and restores it on teardown; no test sees another's mode or draw area.
class BlitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_blitDrawSettings;
    // The blend tables are built before any blit; the 5-6-5 alpha golden values come from the mix
    // table.
    SetupMemImgBlendTables();
    // White scales no channel, copy mode with parameter 0, and a 1000 by 1000 area covering every
    // image used here, so nothing is clipped unless a test narrows the area.
    g_blitDrawSettings.BrightColor = 0xFFFFFF;
    g_blitDrawSettings.BlendMode = 0;
    g_blitDrawSettings.BlendParam = 0;
    g_blitDrawSettings.DrawArea = {0, 0, 1000, 1000};
  }
  void TearDown() override { g_blitDrawSettings = saved_; }

  void Mode(int mode, int param) {
    g_blitDrawSettings.BlendMode = mode;
    g_blitDrawSettings.BlendParam = param;
  }

  MemImgDrawSettings saved_;
};

// A one-pixel source drawn onto a one-pixel destination.
uint32_t DrawOne(int format, bool palette, uint32_t source, uint32_t dest, int transparent = 0,
                 uint32_t key = 0xDEADBEEF) {
  TestImage s;
  TestImage d;
  // Only the source gets the key; format 1 is the 32-bit form and 0 the 5-6-5 form in these tests,
  // and the palette flag is set on the source alone.
  EXPECT_EQ(0, SetupMemImg(s.get(), 1, 1, -1, key, format, palette, 0, 0, nullptr));
  EXPECT_EQ(0, SetupMemImg(d.get(), 1, 1, -1, 0, format, 0, 0, 0, nullptr));
  if (palette) {
    // Palette entries are 4 bytes in the 32-bit form and 2 in the 5-6-5 form, so the colour goes
    // into entry 7 and the single pixel holds index 7.
    std::memcpy(s->Core->Palette + 7 * (format == 1 ? 4 : 2), &source, format == 1 ? 4 : 2);
    s->Pixels[0] = 7;
  } else {
    WritePixelAt(s.get(), 0, 0, source);
  }
  WritePixelAt(d.get(), 0, 0, dest);
  BlitMemImgAt(d.get(), s.get(), 0, 0, transparent, nullptr, g_blitDrawSettings);
  return ReadPixelAt(d.get(), 0, 0);
}

// Red takes bits 11 to 15, green 5 to 10, blue 0 to 4; callers keep each field within its 5 or 6
// bits.
constexpr uint32_t Rgb565(int r, int g, int b) { return static_cast<uint32_t>((r << 11) | (g << 5) | b); }

}  // namespace

TEST_F(BlitTest, GoldenPixelsOfEachFormula) {
  struct Golden {
    const char* what;
    int format;
    bool palette;
    int mode;
    int param;
    uint32_t source;
    uint32_t dest;
    uint32_t expected;
  };
  // 32-bit source (red 192, green 128, blue 64) over (32, 64, 96); 5-6-5 source (20, 40, 10)
  // over (10, 20, 30).
  const uint32_t s32 = 0x00C08040, d32 = 0x11204060;
  const uint32_t s16 = Rgb565(20, 40, 10), d16 = Rgb565(10, 20, 30);
  // Worked alpha 100 on red: 32 + (192 - 32) x 100 / 256 = 94.5, floored to 0x5E; blue 96 + (64 -
  // 96) x 100 / 256 = 83.5, floored to 0x53. Multiply gives red 192 x 32 / 256 = 24, add gives 192
  // + 32 = 224.
  const Golden cases[] = {
      {"copy keeps the whole word", 1, false, 0, 0, 0x77C08040, d32, 0x77C08040},
      {"alpha floors by 256, fourth byte kept", 1, false, 1, 100, s32, d32, 0x115E5953},
      {"alpha at 128 halves, fourth byte cleared", 1, false, 1, 128, s32, d32, 0x00706050},
      {"alpha at 255 copies", 1, false, 1, 255, s32, d32, s32},
      {"full-strength add", 1, false, 2, 255, s32, d32, 0x00E0C0A0},
      {"add saturates, red carry in the fourth byte", 1, false, 2, 255, 0x00FFFFFF, 0x00FFFFFF, 0x01FFFFFF},
      {"subtract clamps at 0", 1, false, 3, 255, s32, d32, 0x00000020},
      {"multiply", 1, false, 4, 0, s32, d32, 0x11182018},
      {"inverted alpha", 1, false, 10, 255, s32, d32, 0x113E7EBE},
      {"multiply-blend", 1, false, 11, 128, s32, d32, 0x111C303C},
      {"paletted copy writes the entry", 1, true, 0, 0, s32, d32, s32},
      {"paletted subtract at 0 still writes", 1, true, 3, 0, s32, 0x11204060, 0x00214160},
      {"5-6-5 alpha through the mix table", 0, false, 1, 100, s16, d16, Rgb565(13, 27, 22)},
      {"5-6-5 paletted alpha truncates by 255", 0, true, 1, 100, s16, d16, Rgb565(13, 27, 23)},
      {"5-6-5 alpha at 128 halves", 0, false, 1, 128, s16, d16, Rgb565(15, 30, 20)},
      {"5-6-5 multiply by field ranges", 0, false, 4, 0, s16, d16, Rgb565(6, 12, 9)},
      {"5-6-5 add saturates per field", 0, false, 2, 255, Rgb565(31, 63, 31), d16, Rgb565(31, 63, 31)},
      {"5-6-5 subtract: the guard bits", 0, false, 3, 255, Rgb565(4, 8, 31), d16, Rgb565(7, 12, 0)},
  };
  // 5-6-5 worked numbers: alpha 100 on blue is 30 + (10 - 30) x 100 / 256 = 22.2, giving 22, while
  // the paletted path's -20 x 100 / 255 truncates to -7, giving 23; multiply by field range gives
  // green 40 x 20 / 63 = 12.7, so 12.
  for (const Golden& c : cases) {
    // Mode and parameter are set before each draw, since the fixture's state carries from case to
    // case.
    Mode(c.mode, c.param);
    EXPECT_EQ(c.expected, DrawOne(c.format, c.palette, c.source, c.dest)) << c.what;
  }
}

TEST_F(BlitTest, ModesAndParametersThatDrawNothing) {
  const uint32_t dest = 0x11223344;
  // Pairs of mode and parameter: modes 1 to 3 with parameter 0, and modes 5, 6, 9, 12 and -1 with
  // parameter 100, must all leave the destination word as it was.
  const int nothing[][2] = {{1, 0}, {2, 0}, {3, 0}, {5, 100}, {6, 100}, {9, 100}, {12, 100}, {-1, 100}};
  for (const auto& c : nothing) {
    Mode(c[0], c[1]);
    EXPECT_EQ(dest, DrawOne(1, false, 0x00ABCDEF, dest)) << c[0] << "/" << c[1];
  }
  // Mismatched formats and a paletted destination.
  TestImage wide;
  TestImage narrow;
  TestImage indexed;
  ASSERT_EQ(0, SetupMemImg(wide.get(), 2, 2, -1, 0, 1, 0, 0, 0, nullptr));
  ASSERT_EQ(0, SetupMemImg(narrow.get(), 2, 2, -1, 0, 0, 0, 0, 0, nullptr));
  ASSERT_EQ(0, SetupMemImg(indexed.get(), 2, 2, -1, 0, 1, 1, 0, 0, nullptr));
  // Each image is filled with a distinct word so any write shows.
  FillMemImgRaw(wide.get(), nullptr, 0x00808080);
  FillMemImgRaw(narrow.get(), nullptr, 0xFFFF);
  FillMemImgRaw(indexed.get(), nullptr, 3);
  Mode(0, 0);
  // A 5-6-5 source onto a 32-bit destination and a 32-bit source onto a paletted destination both
  // leave the destination as filled.
  BlitMemImgAt(wide.get(), narrow.get(), 0, 0, 0, nullptr, g_blitDrawSettings);
  BlitMemImgAt(indexed.get(), wide.get(), 0, 0, 0, nullptr, g_blitDrawSettings);
  EXPECT_EQ(0x00808080u, ReadPixelAt(wide.get(), 1, 1));
  EXPECT_EQ(3u, ReadPixelAt(indexed.get(), 1, 1));
}

TEST_F(BlitTest, KeysCompareTheWholeWord) {
  Mode(0, 0);
  // The key 0x00102030 equals the pixel's full 32-bit word, so the pixel is left out and the
  // destination keeps 0x11111111.
  EXPECT_EQ(0x11111111u, DrawOne(1, false, 0x00102030, 0x11111111, 1, 0x00102030));
  // A key whose top byte differs from the pixel's never matches.
  EXPECT_EQ(0xFF102030u, DrawOne(1, false, 0xFF102030, 0x11111111, 1, 0x00102030));
  EXPECT_EQ(0x1111u, DrawOne(0, false, 0xF81F, 0x1111, 1, 0xF81F));
  EXPECT_EQ(0x1111u, DrawOne(0, true, 0xF81F, 0x1111, 1, 7));  // Index 7 is the key.
  // Without the transparent flag nothing is left out.
  EXPECT_EQ(0x00102030u, DrawOne(1, false, 0x00102030, 0x11111111, 0, 0x00102030));
}

TEST_F(BlitTest, AlphaZeroLeavesTheDestinationOnBothPaths) {
  // Three pixels: alpha 0, 255 and 128, drawn with line codes and (clipped) without.
  TestImage source;
  ASSERT_EQ(0, SetupMemImg(source.get(), 3, 1, -1, 0, 1, 0, 1, 1, nullptr));
  WritePixelAt(source.get(), 0, 0, 0x00FFFFFF);
  WritePixelAt(source.get(), 1, 0, 0xFF804020);
  WritePixelAt(source.get(), 2, 0, 0x80804020);
  BuildMemImgLineCodes(source->Core);
  // Each mode is drawn twice: whole, taking the line-code path, and with the area ending at x 3
  // and the image placed at x 1, which cuts off its last pixel and takes the clipped path.
  for (int mode : {0, 1, 2, 3, 4, 10, 11}) {
    for (int clipped = 0; clipped < 2; ++clipped) {
      // Set before every draw so the unclipped draw takes the line-code path each time.
      source->Core->LineCodesValid = 1;
      TestImage dest;
      ASSERT_EQ(0, SetupMemImg(dest.get(), 4, 1, -1, 0, 1, 0, 0, 0, nullptr));
      FillMemImgRaw(dest.get(), nullptr, 0x00406080);
      Mode(mode, 200);
      g_blitDrawSettings.DrawArea = {0, 0, clipped ? 3 : 4, 1};
      // Either way the alpha-0 pixel lands on the checked pixel, x 0 when whole and x 1 when
      // clipped.
      BlitMemImgAt(dest.get(), source.get(), clipped ? 1 : 0, 0, 1, nullptr, g_blitDrawSettings);
      EXPECT_EQ(0x00406080u, ReadPixelAt(dest.get(), clipped ? 1 : 0, 0)) << "mode " << mode;
    }
  }
  // Without the flag, multiply weights alpha 0 as well and clears the colour.
  TestImage dest;
  ASSERT_EQ(0, SetupMemImg(dest.get(), 3, 1, -1, 0, 1, 0, 0, 0, nullptr));
  FillMemImgRaw(dest.get(), nullptr, 0x00406080);
  Mode(4, 0);
  BlitMemImgAt(dest.get(), source.get(), 0, 0, 0, nullptr, g_blitDrawSettings);
  EXPECT_EQ(0u, ReadPixelAt(dest.get(), 0, 0) & 0xFFFFFF);
}

TEST_F(BlitTest, ClippedDrawsMatchTheLineCodePathOnTheVisiblePart) {
  TestImage source;
  ASSERT_EQ(0, SetupMemImg(source.get(), 9, 5, -1, 0, 1, 0, 1, 1, nullptr));
  // A fixed seed makes the random pixels the same on every run.
  std::mt19937 random(7);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) {
      // Alpha cycles with (x + y) % 3 through 0, 255 and a random value, so every row mixes
      // skipped, full and partial pixels.
      const uint32_t alpha = (x + y) % 3 == 0 ? 0 : (x + y) % 3 == 1 ? 255 : random() % 256;
      WritePixelAt(source.get(), x, y, (random() & 0xFFFFFF) | alpha << 24);
    }
  BuildMemImgLineCodes(source->Core);
  source->Core->LineCodesValid = 1;
  for (int mode : {0, 1, 2, 3, 4, 10, 11}) {
    Mode(mode, 77);
    TestImage whole;
    TestImage cut;
    ASSERT_EQ(0, SetupMemImg(whole.get(), 12, 8, -1, 0, 1, 0, 0, 0, nullptr));
    ASSERT_EQ(0, SetupMemImg(cut.get(), 12, 8, -1, 0, 1, 0, 0, 0, nullptr));
    FillMemImgRaw(whole.get(), nullptr, 0x00336699);
    FillMemImgRaw(cut.get(), nullptr, 0x00336699);
    g_blitDrawSettings.DrawArea = {0, 0, 12, 8};
    // The same placement is drawn once with the whole area and once with the area starting at (4,
    // 2); only pixels inside that area are compared.
    BlitMemImgAt(whole.get(), source.get(), 2, 1, 1, nullptr, g_blitDrawSettings);
    g_blitDrawSettings.DrawArea = {4, 2, 12, 8};
    BlitMemImgAt(cut.get(), source.get(), 2, 1, 1, nullptr, g_blitDrawSettings);
    for (int y = 2; y < 8; ++y)
      for (int x = 4; x < 12; ++x)
        EXPECT_EQ(ReadPixelAt(whole.get(), x, y), ReadPixelAt(cut.get(), x, y)) << mode << " " << x << "," << y;
  }
}

TEST_F(BlitTest, ViewsAndRewrittenStoresNeverUseStaleLineCodes) {
  // A store whose line codes were built, then a view cut from it, then a write into the store.
  TestImage store;
  // Key 0, so the zero words in the table below are the transparent pixels.
  ASSERT_EQ(0, SetupMemImg(store.get(), 4, 2, -1, 0x00000000, 1, 0, 0, 1, nullptr));
  const uint32_t pixels[2][4] = {{0, 0x00111111, 0, 0x00222222}, {0x00333333, 0, 0x00444444, 0}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) WritePixelAt(store.get(), x, y, pixels[y][x]);
  BuildMemImgLineCodes(store->Core);
  store->Core->LineCodesValid = 1;
  TestImage view;
  // The view starts at store column 1 and is 3 wide, so its first row is 0x00111111, a key pixel,
  // then 0x00222222.
  MakeMemImgView(view.get(), store.get(), 1, 0, 3, 2);
  TestImage dest;
  TestImage expected;
  for (TestImage* image : {&dest, &expected}) {
    ASSERT_EQ(0, SetupMemImg(image->get(), 3, 2, -1, 0, 1, 0, 0, 0, nullptr));
    FillMemImgRaw(image->get(), nullptr, 0x00ABCDEF);
  }
  Mode(0, 0);
  BlitMemImgAt(dest.get(), view.get(), 0, 0, 1, nullptr, g_blitDrawSettings);
  ReferenceBlitAt(expected.get(), view.get(), 0, 0, 1, nullptr, g_blitDrawSettings);
  // Checked against the reference blit and directly: the key pixel at view x 1 leaves the fill
  // colour in place.
  EXPECT_EQ(PixelBytes(expected.get()), PixelBytes(dest.get()));
  EXPECT_EQ(0x00111111u, ReadPixelAt(dest.get(), 0, 0));
  EXPECT_EQ(0x00ABCDEFu, ReadPixelAt(dest.get(), 1, 0));

  // Drawing into the store makes its codes stale: a key pixel written by a blit is skipped.
  TestImage black;
  // This image's key is 0xFFFFFFFF, so its 0 pixel is not transparent and, drawn without the
  // transparent flag, writes 0 over store pixel (1, 0).
  ASSERT_EQ(0, SetupMemImg(black.get(), 1, 1, -1, 0xFFFFFFFF, 1, 0, 0, 0, nullptr));
  FillMemImgRaw(black.get(), nullptr, 0);
  BlitMemImgAt(store.get(), black.get(), 1, 0, 0, nullptr, g_blitDrawSettings);
  EXPECT_EQ(0, store->Core->LineCodesValid);
  TestImage after;
  ASSERT_EQ(0, SetupMemImg(after.get(), 4, 2, -1, 0, 1, 0, 0, 0, nullptr));
  FillMemImgRaw(after.get(), nullptr, 0x00ABCDEF);
  BlitMemImgAt(after.get(), store.get(), 0, 0, 1, nullptr, g_blitDrawSettings);
  // Store pixel (1, 0) now equals the store's key 0, so the transparent blit skips it even though
  // the codes built earlier marked it opaque.
  EXPECT_EQ(0x00ABCDEFu, ReadPixelAt(after.get(), 1, 0));
}

TEST_F(BlitTest, BlendImagesWeightAndMustCoverTheSource) {
  TestImage source;
  TestImage blend;
  TestImage small;
  TestImage dest;
  ASSERT_EQ(0, SetupMemImg(source.get(), 2, 1, -1, 0, 1, 0, 0, 0, nullptr));
  // Format 2 is the 8-bit blend form here; each byte weights the matching source pixel.
  ASSERT_EQ(0, SetupMemImg(blend.get(), 2, 1, -1, 0, 2, 0, 0, 0, nullptr));
  ASSERT_EQ(0, SetupMemImg(small.get(), 1, 1, -1, 0, 2, 0, 0, 0, nullptr));
  ASSERT_EQ(0, SetupMemImg(dest.get(), 2, 1, -1, 0, 1, 0, 0, 0, nullptr));
  FillMemImgRaw(source.get(), nullptr, 0x00FFFFFF);
  FillMemImgRaw(dest.get(), nullptr, 0);
  blend->Pixels[0] = 0;
  blend->Pixels[1] = 128;
  SetMemImgBlendImageBorder(128, 255);  // Weights equal the bytes.
  Mode(0, 0);
  BlitMemImgAt(dest.get(), source.get(), 0, 0, 0, blend.get(), g_blitDrawSettings);
  EXPECT_EQ(0u, ReadPixelAt(dest.get(), 0, 0));
  EXPECT_EQ(0x007F7F7Fu, ReadPixelAt(dest.get(), 1, 0));  // 0 + 128 x 255 / 256.
  FillMemImgRaw(dest.get(), nullptr, 0);
  // The one-pixel blend image does not cover the two-pixel source, so the blit draws nothing and
  // pixel 1 stays 0.
  BlitMemImgAt(dest.get(), source.get(), 0, 0, 0, small.get(), g_blitDrawSettings);
  EXPECT_EQ(0u, ReadPixelAt(dest.get(), 1, 0));
}

// A 16- or 32-bit blend image (a blend graph's own image) weights by its alpha byte, or fully
// where it has no alpha, exactly as an 8-bit image of those bytes does: unscaled on both forms,
// clipped, stretched, mirrored and through triangles. The blend image is a view into a larger
// store, so its own offset and pitch are used.
TEST_F(BlitTest, ColourBlendImagesWeightByTheirAlphaOrFully) {
  struct Kind {
    const char* name;
    int format;
    int alpha;
    int alphaByte;  // Where a pixel keeps its alpha.
  };
  // alphaByte is the byte within the stored pixel that holds alpha: the fourth of a 32-bit pixel,
  // the third in the 16-bit form with alpha; the kinds without alpha weight fully.
  const Kind kinds[] = {
      {"32-bit with alpha", 1, 1, 3}, {"16-bit with alpha", 0, 1, 2}, {"32-bit", 1, 0, 0}, {"16-bit", 0, 0, 0}};
  std::mt19937 random(11);
  TestImage source;
  ASSERT_EQ(0, SetupMemImg(source.get(), 7, 5, -1, 0, 1, 0, 1, 1, nullptr));
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      const uint32_t alpha = (x + y) % 3 == 0 ? 0 : (x + y) % 3 == 1 ? 255 : random() % 256;
      WritePixelAt(source.get(), x, y, (random() & 0xFFFFFF) | alpha << 24);
    }
  BuildMemImgLineCodes(source->Core);
  SetMemImgBlendImageBorder(128, 255);  // Weights equal the bytes.
  // Alpha mode at 200 blends every pixel, so a blend weight below 255 changes the result wherever
  // it applies.
  Mode(BLEND_MODE_ALPHA, 200);

  using Drawer = void (*)(MEMIMG * dest, MEMIMG * source, MEMIMG * blend);
  const struct {
    const char* name;
    Drawer draw;
  } drawers[] = {
      {"line codes", [](MEMIMG* d, MEMIMG* s, MEMIMG* b) { BlitMemImgAt(d, s, 2, 1, 1, b, g_blitDrawSettings); }},
      {"clipped", [](MEMIMG* d, MEMIMG* s, MEMIMG* b) { BlitMemImgAt(d, s, -2, -1, 0, b, g_blitDrawSettings); }},
      {"stretched",
       [](MEMIMG* d, MEMIMG* s, MEMIMG* b) {
         const int rect[4] = {1, 1, 12, 9};
         BlitMemImgToRect(d, s, rect, 1, b, g_blitDrawSettings);
       }},
      {"mirrored",
       [](MEMIMG* d, MEMIMG* s, MEMIMG* b) {
         // Both corners are reversed, so the source is mirrored horizontally and vertically.
         const int rect[4] = {10, 7, -1, 0};
         BlitMemImgToRect(d, s, rect, 0, b, g_blitDrawSettings);
       }},
      {"triangles",
       [](MEMIMG* d, MEMIMG* s, MEMIMG* b) {
         // The two triangles share two vertices, so together they fill one four-sided region.
         const MemImgVertex first[3] = {{0, 0, 0, 0}, {11, 1, 7, 0}, {1, 8, 0, 5}};
         const MemImgVertex second[3] = {{11, 1, 7, 0}, {1, 8, 0, 5}, {11, 8, 7, 5}};
         MapMemImgTriangle(d, s, first, 1, b, 0, g_blitDrawSettings);
         MapMemImgTriangle(d, s, second, 0, b, 0, g_blitDrawSettings);
       }},
  };
  for (const Kind& kind : kinds) {
    TestImage store;
    TestImage blend;
    TestImage bytes;
    ASSERT_EQ(0, SetupMemImg(store.get(), 10, 7, -1, 0, kind.format, 0, kind.alpha, 0, nullptr));
    FillRandom(store.get(), random);
    // The blend image is an 8 x 5 view at (1, 2) of a 10 x 7 store, so reading it needs both its
    // offset and the store's pitch.
    MakeMemImgView(blend.get(), store.get(), 1, 2, 8, 5);
    ASSERT_EQ(0, SetupMemImg(bytes.get(), 8, 5, -1, 0, kMemImgFormatChannel8, 0, 0, 0, nullptr));
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 8; ++x)
        *PixelAt(bytes.get(), x, y) = kind.alpha ? PixelAt(blend.get(), x, y)[kind.alphaByte] : 255;
    for (const auto& drawer : drawers) {
      // Reset before each drawer so the line-code drawer uses the codes however earlier draws left
      // the flag.
      source->Core->LineCodesValid = 1;
      TestImage weighted;
      TestImage expected;
      for (TestImage* image : {&weighted, &expected}) {
        ASSERT_EQ(0, SetupMemImg(image->get(), 12, 9, -1, 0, 1, 0, 0, 0, nullptr));
        FillMemImgRaw(image->get(), nullptr, 0x00336699);
      }
      // Kept to show that each drawer changed something, so two equal results cannot come from two
      // untouched images.
      const std::vector<uint8_t> background = PixelBytes(expected.get());
      drawer.draw(weighted.get(), source.get(), blend.get());
      drawer.draw(expected.get(), source.get(), bytes.get());
      EXPECT_NE(background, PixelBytes(expected.get())) << drawer.name << " draws nothing";
      EXPECT_EQ(PixelBytes(expected.get()), PixelBytes(weighted.get())) << kind.name << ", " << drawer.name;
    }
  }
}

TEST_F(BlitTest, BrightColourScalesEachChannel) {
  g_blitDrawSettings.BrightColor = 0x008040FF;  // Red 128, green 64, blue 255.
  Mode(0, 0);
  // Red and green scale down to 0x80 and 0x40, blue stays 0xFF, and the destination's fourth byte
  // 0x11 is kept while the source's 0x77 is not.
  EXPECT_EQ(0x11804000u | 0xFF, DrawOne(1, false, 0x77FFFFFF, 0x11000000));
}

TEST_F(BlitTest, StretchedStepsMirrorsAndClips) {
  auto row = [](const MEMIMG* image) {
    std::vector<uint32_t> values;
    for (int x = 0; x < image->Width; ++x) values.push_back(ReadPixelAt(image, x, 0));
    return values;
  };
  TestImage two;
  TestImage four;
  ASSERT_EQ(0, SetupMemImg(two.get(), 2, 1, -1, 0, 1, 0, 0, 0, nullptr));
  ASSERT_EQ(0, SetupMemImg(four.get(), 4, 1, -1, 0, 1, 0, 0, 0, nullptr));
  for (int x = 0; x < 4; ++x) WritePixelAt(four.get(), x, 0, 0x10 * (x + 1));
  WritePixelAt(two.get(), 0, 0, 0xA);
  WritePixelAt(two.get(), 1, 0, 0xB);
  Mode(0, 0);

  TestImage dest;
  ASSERT_EQ(0, SetupMemImg(dest.get(), 6, 1, -1, 0, 1, 0, 0, 0, nullptr));
  FillMemImgRaw(dest.get(), nullptr, 0);
  // The rectangle is left, top, right, bottom, with right and bottom exclusive: doubling the
  // 2-pixel source into columns 0 to 3 repeats each pixel.
  const int doubled[4] = {0, 0, 4, 1};
  BlitMemImgToRect(dest.get(), two.get(), doubled, 0, nullptr, g_blitDrawSettings);
  EXPECT_EQ((std::vector<uint32_t>{0xA, 0xA, 0xB, 0xB, 0, 0}), row(dest.get()));

  FillMemImgRaw(dest.get(), nullptr, 0);
  const int halved[4] = {0, 0, 2, 1};
  BlitMemImgToRect(dest.get(), four.get(), halved, 0, nullptr, g_blitDrawSettings);
  // Halving 4 into 2 takes source pixels 0 and 2.
  EXPECT_EQ((std::vector<uint32_t>{0x10, 0x30, 0, 0, 0, 0}), row(dest.get()));

  FillMemImgRaw(dest.get(), nullptr, 0);
  const int mirrored[4] = {5, 1, 1, 0};  // Same size, reversed corners: mirrored both ways.
  BlitMemImgToRect(dest.get(), four.get(), mirrored, 0, nullptr, g_blitDrawSettings);
  // Reversed corners send columns 1 to 4 the source from right to left.
  EXPECT_EQ((std::vector<uint32_t>{0, 0x40, 0x30, 0x20, 0x10, 0}), row(dest.get()));

  // Partly left of the draw area: the first drawn column is where unclipped stepping would be.
  FillMemImgRaw(dest.get(), nullptr, 0);
  g_blitDrawSettings.DrawArea = {3, 0, 6, 1};
  // Unclipped stepping maps destination column x to source x x 4 / 6, giving 0x10, 0x10, 0x20,
  // 0x30, 0x30, 0x40; with the area starting at 3 only the last three are drawn.
  const int wide[4] = {0, 0, 6, 1};  // 4 -> 6: 1.5 destination pixels per source pixel.
  BlitMemImgToRect(dest.get(), four.get(), wide, 0, nullptr, g_blitDrawSettings);
  EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 0x30, 0x30, 0x40}), row(dest.get()));

  FillMemImgRaw(dest.get(), nullptr, 0);
  // The area is back to the full row, so only the zero width, left and right both 2, keeps the
  // next blit from drawing.
  g_blitDrawSettings.DrawArea = {0, 0, 6, 1};
  const int empty[4] = {2, 0, 2, 1};
  BlitMemImgToRect(dest.get(), four.get(), empty, 0, nullptr, g_blitDrawSettings);
  EXPECT_EQ(std::vector<uint32_t>(6, 0), row(dest.get()));
}

TEST_F(BlitTest, StretchedSameSizeIsTheUnscaledBlit) {
  // 100 x 50 into (0, 0, 100, 50) takes the unscaled blit, line codes and halving form included;
  // into (100, 0, 0, 50) it is mirrored through the stepping, which has no halving form.
  TestImage source;
  ASSERT_EQ(0, SetupMemImg(source.get(), 100, 50, -1, 0, 1, 0, 0, 0, nullptr));
  std::mt19937 random(3);
  FillRandom(source.get(), random);
  // Alpha at 128, the parameter the golden cases show taking the halving form.
  Mode(1, 128);
  TestImage a;
  TestImage b;
  TestImage c;
  for (TestImage* image : {&a, &b, &c}) {
    ASSERT_EQ(0, SetupMemImg(image->get(), 100, 50, -1, 0, 1, 0, 0, 0, nullptr));
    FillMemImgRaw(image->get(), nullptr, 0x12345678);
  }
  const int same[4] = {0, 0, 100, 50};
  BlitMemImgToRect(a.get(), source.get(), same, 0, nullptr, g_blitDrawSettings);
  BlitMemImgAt(b.get(), source.get(), 0, 0, 0, nullptr, g_blitDrawSettings);
  EXPECT_EQ(PixelBytes(b.get()), PixelBytes(a.get()));
  EXPECT_EQ(0u, ReadPixelAt(a.get(), 5, 5) >> 24);  // The halving form clears the fourth byte.

  const int reversed[4] = {100, 0, 0, 50};
  BlitMemImgToRect(c.get(), source.get(), reversed, 0, nullptr, g_blitDrawSettings);
  const uint32_t s = ReadPixelAt(source.get(), 99, 7);
  const uint32_t got = ReadPixelAt(c.get(), 0, 7);
  EXPECT_EQ(0x12u, got >> 24);  // Stepping keeps the fourth byte: no halving form.
  for (int channel = 0; channel < 3; ++channel) {
    const int sc = (s >> (8 * channel)) & 0xFF;
    const int dc = (0x12345678 >> (8 * channel)) & 0xFF;
    // The expected value is the destination plus 128/256 of the difference per channel; the right
    // shift rounds a negative difference down, as the golden alpha cases floor.
    EXPECT_EQ(dc + ((128 * (sc - dc)) >> 8), static_cast<int>((got >> (8 * channel)) & 0xFF));
  }
}

TEST_F(BlitTest, ExtremeCoordinatesStayInsideTheImages) {
  TestImage source;
  ASSERT_EQ(0, SetupMemImg(source.get(), 5, 3, -1, 0, 1, 0, 0, 0, nullptr));
  std::mt19937 random(11);
  FillRandom(source.get(), random);
  Mode(1, 77);
  const int kMin = std::numeric_limits<int>::min();
  const int kMax = std::numeric_limits<int>::max();
  // Rectangles at and near the int limits, with reversed corners and huge heights; each draw must
  // match the reference blit on every byte of the 16 x 8 images.
  const int rects[][4] = {{kMin, kMin, kMax, kMax},         {kMax, 0, kMin, 10},       {-2000000000, 1, 2000000000, 2},
                          {kMax - 1, kMax - 1, kMax, kMax}, {3, 2, 3 + 1, 2 - 100000}, {0, 0, 1, 70000}};
  for (const auto& rect : rects) {
    TestImage real;
    TestImage expected;
    for (TestImage* image : {&real, &expected}) {
      ASSERT_EQ(0, SetupMemImg(image->get(), 16, 8, -1, 0, 1, 0, 0, 0, nullptr));
      FillMemImgRaw(image->get(), nullptr, 0x00102030);
    }
    BlitMemImgToRect(real.get(), source.get(), rect, 0, nullptr, g_blitDrawSettings);
    ReferenceBlitToRect(expected.get(), source.get(), rect, 0, nullptr, g_blitDrawSettings);
    EXPECT_EQ(PixelBytes(expected.get()), PixelBytes(real.get())) << rect[0] << "," << rect[1];
    // The same corners are then used as a position for the unscaled blit, drawn over the stretched
    // result in both images, so a difference from either draw shows.
    BlitMemImgAt(real.get(), source.get(), rect[0], rect[1], 1, nullptr, g_blitDrawSettings);
    ReferenceBlitAt(expected.get(), source.get(), rect[0], rect[1], 1, nullptr, g_blitDrawSettings);
    EXPECT_EQ(PixelBytes(expected.get()), PixelBytes(real.get())) << rect[0] << "," << rect[1];
  }
}
