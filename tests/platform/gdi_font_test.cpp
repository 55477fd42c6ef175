// The GDI font calls of the stand-in: metrics and glyph bitmaps of a pinned face, GDI's bitmap
// layouts, fontconfig's choice of face and weight, the per-character fallback and the code-page
// look-up of double-byte codes.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "font_files.h"
#include "platform/gdi.h"
#include "platform/testing.h"

namespace {

constexpr MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
// "ＭＳ ゴシック" in CP932.
const char* const kDefaultFace = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";

// A memory context with one font selected; gives both back at the end.
class SelectedFont {
 public:
  SelectedFont(int height, int weight, const char* face, DWORD charSet = SHIFTJIS_CHARSET)
      : font_(CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, charSet, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH, face)),
        dc_(CreateCompatibleDC(nullptr)) {
    if (font_) previous_ = SelectObject(dc_, font_);
  }
  ~SelectedFont() {
    if (font_) {
      SelectObject(dc_, previous_);
      DeleteDC(dc_);
      EXPECT_TRUE(DeleteObject(font_));
    } else {
      DeleteDC(dc_);
    }
  }
  HFONT font() const { return font_; }
  HDC dc() const { return dc_; }
  TEXTMETRICA Metrics() const {
    TEXTMETRICA metrics{};
    EXPECT_TRUE(GetTextMetricsA(dc_, &metrics));
    return metrics;
  }
  // The glyph's bitmap in the format, with its metrics; empty when it has no ink.
  std::vector<BYTE> Glyph(UINT code, UINT format, GLYPHMETRICS* metrics) const {
    const DWORD size = GetGlyphOutlineA(dc_, code, format, metrics, 0, nullptr, &kIdentity);
    EXPECT_NE(size, GDI_ERROR);
    std::vector<BYTE> bits(size == GDI_ERROR ? 0 : size);
    if (!bits.empty()) {
      GLYPHMETRICS again{};
      EXPECT_EQ(GetGlyphOutlineA(dc_, code, format, &again, size, bits.data(), &kIdentity), size);
    }
    return bits;
  }

 private:
  HFONT font_;
  HDC dc_;
  HGDIOBJ previous_ = nullptr;
};

class GdiFontTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::testing::PinFontFiles({font_files::kGothic}); }
  void TearDown() override { platform::testing::ResetFontSwitches(); }
};

// Counts the set pixels of a monochrome bitmap, and checks the padding beyond the width is clear.
int InkOfMonochrome(const std::vector<BYTE>& bits, const GLYPHMETRICS& metrics) {
  const UINT pitch = (metrics.gmBlackBoxX + 31) / 32 * 4;
  int ink = 0;
  for (UINT y = 0; y < metrics.gmBlackBoxY; ++y)
    for (UINT x = 0; x < pitch * 8; ++x) {
      const bool set = (bits[y * pitch + x / 8] >> (7 - x % 8)) & 1;
      if (x >= metrics.gmBlackBoxX) {
        EXPECT_FALSE(set) << "padding bit set at " << x << "," << y;
      }
      ink += set;
    }
  return ink;
}

TEST_F(GdiFontTest, PinnedGothicMetricsAtTheGameSizes) {
  // A positive height is the cell height: IPAGothic's Windows ascent and descent span 2257 of its
  // 2048 units, so a 16-pixel cell holds a 15-pixel em (the full-width advance), 24 holds 22, and
  // 64 holds 58 plus a rounding pixel in the widest advance.
  struct Case {
    int height;
    int ascent, maxWidth;
    int advanceA, boxWidthA, boxHeightA, originYA;
  };
  const Case cases[] = {
      {16, 13, 15, 8, 7, 10, 11},
      {24, 19, 22, 11, 11, 16, 17},
      {64, 52, 59, 30, 27, 41, 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    SelectedFont font(c.height, FW_NORMAL, kDefaultFace);
    ASSERT_NE(font.font(), nullptr);
    const TEXTMETRICA metrics = font.Metrics();
    EXPECT_EQ(metrics.tmHeight, c.height);
    EXPECT_EQ(metrics.tmAscent, c.ascent);
    EXPECT_EQ(metrics.tmDescent, c.height - c.ascent);
    EXPECT_EQ(metrics.tmMaxCharWidth, c.maxWidth);
    EXPECT_EQ(metrics.tmCharSet, SHIFTJIS_CHARSET);
    GLYPHMETRICS a{};
    const std::vector<BYTE> bits = font.Glyph('A', GGO_BITMAP, &a);
    EXPECT_EQ(a.gmCellIncX, c.advanceA);
    EXPECT_EQ(static_cast<int>(a.gmBlackBoxX), c.boxWidthA);
    EXPECT_EQ(static_cast<int>(a.gmBlackBoxY), c.boxHeightA);
    EXPECT_EQ(a.gmptGlyphOrigin.y, c.originYA);
    EXPECT_GT(InkOfMonochrome(bits, a), 0);
  }
}

// A deleted font's face serves the next font of the same file, sized for it: each size and weight
// draws the same whichever font had the face before.
TEST_F(GdiFontTest, FontsOfAFileUsedBeforeDrawAsTheFirstDid) {
  struct Drawn {
    TEXTMETRICA metrics;
    GLYPHMETRICS glyph;
    std::vector<BYTE> bits;
  };
  auto draw = [](int height, int weight) {
    SelectedFont font(height, weight, kDefaultFace);
    Drawn drawn{font.Metrics(), {}, {}};
    drawn.bits = font.Glyph(0x82A0 /* あ */, GGO_GRAY4_BITMAP, &drawn.glyph);
    return drawn;
  };
  const int sizes[][2] = {{16, FW_NORMAL}, {64, FW_NORMAL}, {24, FW_BOLD}, {-40, FW_NORMAL}};
  std::vector<Drawn> first;
  for (const auto& size : sizes) first.push_back(draw(size[0], size[1]));
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < std::size(sizes); ++i) {
      const size_t k = pass == 0 ? i : std::size(sizes) - 1 - i;
      SCOPED_TRACE(sizes[k][0]);
      const Drawn again = draw(sizes[k][0], sizes[k][1]);
      EXPECT_EQ(again.metrics.tmHeight, first[k].metrics.tmHeight);
      EXPECT_EQ(again.metrics.tmAscent, first[k].metrics.tmAscent);
      EXPECT_EQ(again.metrics.tmMaxCharWidth, first[k].metrics.tmMaxCharWidth);
      EXPECT_EQ(again.glyph.gmCellIncX, first[k].glyph.gmCellIncX);
      EXPECT_EQ(again.glyph.gmBlackBoxX, first[k].glyph.gmBlackBoxX);
      EXPECT_EQ(again.bits, first[k].bits);
    }
  // Fonts alive together each have a face of their own.
  SelectedFont small(16, FW_NORMAL, kDefaultFace), large(64, FW_NORMAL, kDefaultFace);
  GLYPHMETRICS smallGlyph{}, largeGlyph{};
  EXPECT_EQ(small.Glyph(0x82A0, GGO_GRAY4_BITMAP, &smallGlyph), first[0].bits);
  EXPECT_EQ(large.Glyph(0x82A0, GGO_GRAY4_BITMAP, &largeGlyph), first[1].bits);
}

TEST_F(GdiFontTest, BitmapSizesFollowTheDwordAlignedRows) {
  SelectedFont font(24, FW_NORMAL, kDefaultFace);
  for (UINT code : {UINT{'A'}, UINT{'g'}, UINT{'W'}, 0x82A0u /* あ */, 0x8ABFu /* 漢 */}) {
    SCOPED_TRACE(code);
    GLYPHMETRICS mono{}, grey{};
    const std::vector<BYTE> monoBits = font.Glyph(code, GGO_BITMAP, &mono);
    const std::vector<BYTE> greyBits = font.Glyph(code, GGO_GRAY4_BITMAP, &grey);
    EXPECT_EQ(monoBits.size(), (mono.gmBlackBoxX + 31) / 32 * 4 * mono.gmBlackBoxY);
    EXPECT_EQ(greyBits.size(), (grey.gmBlackBoxX + 3) / 4 * 4 * grey.gmBlackBoxY);
    EXPECT_GT(InkOfMonochrome(monoBits, mono), 0);
    int top = 0;
    const UINT pitch = (grey.gmBlackBoxX + 3) / 4 * 4;
    for (UINT y = 0; y < grey.gmBlackBoxY; ++y)
      for (UINT x = 0; x < pitch; ++x) {
        const BYTE level = greyBits[y * pitch + x];
        EXPECT_LE(level, 16);
        if (x >= grey.gmBlackBoxX) {
          EXPECT_EQ(level, 0) << "padding at " << x << "," << y;
        }
        top = std::max<int>(top, level);
      }
    EXPECT_EQ(top, 16) << "solid strokes reach the top level";
    EXPECT_EQ(mono.gmCellIncX, grey.gmCellIncX);
  }
}

TEST_F(GdiFontTest, RefusesWhatItCannotAnswer) {
  SelectedFont font(16, FW_NORMAL, kDefaultFace);
  GLYPHMETRICS metrics{};
  const DWORD size = GetGlyphOutlineA(font.dc(), 'A', GGO_GRAY4_BITMAP, &metrics, 0, nullptr, &kIdentity);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> bits(size);
  EXPECT_EQ(GetGlyphOutlineA(font.dc(), 'A', GGO_GRAY4_BITMAP, &metrics, size - 1, bits.data(), &kIdentity), GDI_ERROR)
      << "buffer too small";
  const MAT2 doubled = {{0, 2}, {0, 0}, {0, 0}, {0, 2}};
  EXPECT_EQ(GetGlyphOutlineA(font.dc(), 'A', GGO_BITMAP, &metrics, 0, nullptr, &doubled), GDI_ERROR);
  EXPECT_EQ(GetGlyphOutlineA(font.dc(), 'A', GGO_BITMAP, &metrics, 0, nullptr, nullptr), GDI_ERROR);
  EXPECT_EQ(GetGlyphOutlineA(font.dc(), 'A', 2 /* GGO_NATIVE */, &metrics, 0, nullptr, &kIdentity), GDI_ERROR);

  // Without a selected font there is nothing to measure; a selected font cannot be deleted.
  HDC bare = CreateCompatibleDC(nullptr);
  TEXTMETRICA text{};
  EXPECT_FALSE(GetTextMetricsA(bare, &text));
  EXPECT_EQ(GetGlyphOutlineA(bare, 'A', GGO_BITMAP, &metrics, 0, nullptr, &kIdentity), GDI_ERROR);
  DeleteDC(bare);
  EXPECT_FALSE(DeleteObject(font.font()));

  platform::testing::FailFontCreation(1);
  EXPECT_EQ(CreateFontA(16, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 3, 1, nullptr), nullptr);
  platform::testing::FailGlyphOutlines(1);
  EXPECT_EQ(GetGlyphOutlineA(font.dc(), 'A', GGO_BITMAP, &metrics, 0, nullptr, &kIdentity), GDI_ERROR);
  EXPECT_NE(GetGlyphOutlineA(font.dc(), 'A', GGO_BITMAP, &metrics, 0, nullptr, &kIdentity), GDI_ERROR);

  LOGFONTA described{};
  EXPECT_EQ(GetObjectA(font.font(), sizeof described, &described), static_cast<int>(sizeof(LOGFONTA)));
  EXPECT_EQ(described.lfHeight, 16);
  EXPECT_STREQ(described.lfFaceName, kDefaultFace);
}

TEST_F(GdiFontTest, SpacesHaveAnAdvanceAndNoInk) {
  SelectedFont font(16, FW_NORMAL, kDefaultFace);
  struct Case {
    UINT code;
    int advance;
  } const cases[] = {{0x20, 8}, {0x8140 /* full-width space */, 15}};
  for (const Case& c : cases)
    for (UINT format : {UINT{GGO_BITMAP}, UINT{GGO_GRAY4_BITMAP}}) {
      GLYPHMETRICS metrics{};
      EXPECT_EQ(GetGlyphOutlineA(font.dc(), c.code, format, &metrics, 0, nullptr, &kIdentity), 0u);
      EXPECT_EQ(metrics.gmBlackBoxX, 1u);
      EXPECT_EQ(metrics.gmBlackBoxY, 1u);
      EXPECT_EQ(metrics.gmCellIncX, c.advance);
    }
}

TEST_F(GdiFontTest, HeavyWeightsOnARegularFaceAreEmboldened) {
  SelectedFont regular(64, FW_NORMAL, kDefaultFace), heavy(64, 900, kDefaultFace);
  EXPECT_EQ(heavy.Metrics().tmMaxCharWidth, regular.Metrics().tmMaxCharWidth + 2);  // 58 / 24, rounded
  GLYPHMETRICS thin{}, thick{};
  const std::vector<BYTE> thinBits = regular.Glyph('I', GGO_BITMAP, &thin);
  const std::vector<BYTE> thickBits = heavy.Glyph('I', GGO_BITMAP, &thick);
  EXPECT_EQ(thick.gmCellIncX, thin.gmCellIncX + 2);
  EXPECT_EQ(thick.gmBlackBoxY, thin.gmBlackBoxY) << "emboldening widens, it does not heighten";
  EXPECT_GT(InkOfMonochrome(thickBits, thick),
            InkOfMonochrome(thinBits, thin) + 2 * static_cast<int>(thin.gmBlackBoxY) - 1);
}

TEST_F(GdiFontTest, ArgumentsAtTheEndsOfTheIntRange) {
  // The most negative height has no negation, and the em of -INT_MAX runs past INT_MAX pixels from
  // ascent to descent: such fonts are made with their sizes held at the end of the range. Width,
  // angles and weight take the same ends (a weight of 0 or below is the normal one).
  for (int height : {INT_MIN, -INT_MAX, INT_MAX, -1, 1}) {
    for (int other : {INT_MIN, -1, 0, INT_MAX}) {
      SCOPED_TRACE(testing::Message() << "height " << height << ", width, angles and weight " << other);
      HFONT font = CreateFontA(height, other, other, other, other, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH,
                               kDefaultFace);
      ASSERT_NE(font, nullptr);
      HDC dc = CreateCompatibleDC(nullptr);
      HGDIOBJ previous = SelectObject(dc, font);
      TEXTMETRICA m{};
      EXPECT_TRUE(GetTextMetricsA(dc, &m));
      SelectObject(dc, previous);
      DeleteDC(dc);
      EXPECT_TRUE(DeleteObject(font));
      EXPECT_EQ(m.tmHeight, height == 1 || height == -1 ? 1 : INT_MAX);
      EXPECT_GT(m.tmAscent, 0);
      EXPECT_GE(m.tmDescent, 0);
      if (height > 0) {
        EXPECT_EQ(int64_t{m.tmAscent} + m.tmDescent, m.tmHeight);
      } else {
        EXPECT_GE(int64_t{m.tmAscent} + m.tmDescent, m.tmHeight);
      }
      EXPECT_GE(m.tmInternalLeading, 0);
      EXPECT_GT(m.tmAveCharWidth, 0);
      EXPECT_GE(m.tmMaxCharWidth, m.tmAveCharWidth);
      EXPECT_EQ(m.tmWeight, other > 0 ? other : FW_NORMAL);
    }
  }
}

// A face with a line gap: its external leading is the gap at the em's size, also at the ems that
// the ends of the int range give (the gap times such an em does not fit in an int). The face is
// DejaVu Sans Mono (2048 units to the em, no gap of its own) with its hhea line gap set to 200
// units, written at test time.
TEST_F(GdiFontTest, ExternalLeadingAtTheEndsOfTheIntRange) {
  std::ifstream in(font_files::kLatinMono, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(file.size(), 12u);
  const auto read16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<uint8_t>(file[at]) << 8 | static_cast<uint8_t>(file[at + 1]));
  };
  const auto read32 = [&](size_t at) { return read16(at) << 16 | read16(at + 2); };
  size_t hhea = 0;
  for (size_t table = 0; table < read16(4); ++table)
    if (std::string(&file[12 + 16 * table], 4) == "hhea") hhea = read32(12 + 16 * table + 8);
  ASSERT_NE(hhea, 0u);
  file[hhea + 8] = 0;  // lineGap, big-endian: 200.
  file[hhea + 9] = static_cast<char>(200);
  char directory[] = "/tmp/gdi-font-test-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string path = std::string(directory) + "/gapped.ttf";
  std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
  platform::testing::PinFontFiles({path});
  struct Case {
    int height;
    int leading;
  } const cases[] = {
      {-2048, 200},          // An em of 2048 pixels: one pixel a unit.
      {INT_MIN, 209715200},  // The em held at INT_MAX pixels: 200 * 2147483647 / 2048 = 209715199.9.
      {-INT_MAX, 209715200},
  };
  for (const Case& c : cases) {
    SelectedFont font(c.height, FW_NORMAL, "DejaVu Sans Mono");
    ASSERT_NE(font.font(), nullptr) << c.height;
    EXPECT_EQ(font.Metrics().tmExternalLeading, c.leading) << c.height;
  }
  SelectedFont tallest(INT_MAX, FW_NORMAL, "DejaVu Sans Mono");
  EXPECT_GT(tallest.Metrics().tmExternalLeading, 0);
  std::filesystem::remove_all(directory);
}

// A glyph's advance at an em wider than a short holds is the short's end, not a wrapped value.
TEST_F(GdiFontTest, AdvancesPastAShortAreHeldAtItsEnd) {
  struct Case {
    int height;
    UINT code;
    int advance;
  } const cases[] = {
      {-40000, 0x20, 20000},  // Half the em: still fits.
      {-40000, 0x8140 /* full-width space */, SHRT_MAX},
      {INT_MIN, 0x8140, SHRT_MAX},
      {INT_MIN, 0x20, SHRT_MAX},
  };
  for (const Case& c : cases) {
    SelectedFont font(c.height, FW_NORMAL, kDefaultFace);
    ASSERT_NE(font.font(), nullptr);
    GLYPHMETRICS metrics{};
    EXPECT_EQ(GetGlyphOutlineA(font.dc(), c.code, GGO_METRICS, &metrics, 0, nullptr, &kIdentity), 0u);
    EXPECT_EQ(metrics.gmCellIncX, c.advance) << c.height << ", " << std::hex << c.code;
  }
}

TEST(GdiFontMatching, FontconfigServesTheDefaultFaceAndTheNearestWeight) {
  platform::testing::ResetFontSwitches();
  namespace fs = std::filesystem;
  const fs::path gothic = fs::canonical(font_files::kGothic);
  for (const char* face : {kDefaultFace, static_cast<const char*>(nullptr)}) {
    SelectedFont font(16, 600, face, SHIFTJIS_CHARSET);
    ASSERT_NE(font.font(), nullptr);
    EXPECT_EQ(fs::canonical(platform::testing::FontFileOf(font.font())), gothic);
  }
  // A family with a bold style gets that style for every heavy weight, not an emboldened regular.
  struct Case {
    int weight;
    const char* file;
  } const cases[] = {{400, "DejaVuSans.ttf"}, {700, "DejaVuSans-Bold.ttf"}, {900, "DejaVuSans-Bold.ttf"}};
  // Twice over: the second time each request is answered from the list fontconfig sorted for it.
  for (int pass = 0; pass < 2; ++pass)
    for (const Case& c : cases) {
      SelectedFont font(16, c.weight, "DejaVu Sans", DEFAULT_CHARSET);
      EXPECT_EQ(fs::path(platform::testing::FontFileOf(font.font())).filename(), c.file) << c.weight;
    }
  SelectedFont bold(16, FW_BOLD, "DejaVu Sans", DEFAULT_CHARSET), heavy(16, 900, "DejaVu Sans", DEFAULT_CHARSET);
  GLYPHMETRICS boldA{}, heavyA{};
  EXPECT_EQ(bold.Glyph('A', GGO_BITMAP, &boldA), heavy.Glyph('A', GGO_BITMAP, &heavyA));
}

TEST(GdiFontMatching, CharactersTheFaceLacksComeFromTheNextFont) {
  // A Latin face first, the gothic face after it; both at a 16-pixel em.
  platform::testing::PinFontFiles({font_files::kLatinMono, font_files::kGothic});
  SelectedFont mixed(-16, FW_NORMAL, "DejaVu Sans Mono");
  platform::testing::PinFontFiles({font_files::kGothic});
  SelectedFont gothic(-16, FW_NORMAL, kDefaultFace);
  platform::testing::PinFontFiles({font_files::kLatinMono});
  SelectedFont latin(-16, FW_NORMAL, "DejaVu Sans Mono");
  platform::testing::ResetFontSwitches();

  GLYPHMETRICS m1{}, m2{}, m3{};
  EXPECT_EQ(mixed.Glyph('A', GGO_BITMAP, &m1), latin.Glyph('A', GGO_BITMAP, &m2)) << "the face's own glyph";
  EXPECT_EQ(mixed.Metrics().tmAscent, latin.Metrics().tmAscent);
  const std::vector<BYTE> fallback = mixed.Glyph(0x82A0 /* あ */, GGO_GRAY4_BITMAP, &m1);
  EXPECT_EQ(fallback, gothic.Glyph(0x82A0, GGO_GRAY4_BITMAP, &m2));
  EXPECT_EQ(m1.gmCellIncX, m2.gmCellIncX);
  EXPECT_EQ(m1.gmptGlyphOrigin.y, m2.gmptGlyphOrigin.y);
  // Alone, the Latin face draws its missing-glyph box instead.
  EXPECT_NE(latin.Glyph(0x82A0, GGO_GRAY4_BITMAP, &m3), fallback);
}

TEST_F(GdiFontTest, DoubleByteCodesAreLookedUpThroughTheCodePage) {
  SelectedFont font(24, FW_NORMAL, kDefaultFace);
  GLYPHMETRICS missing{}, metrics{};
  // A control code no face has: the missing-glyph box.
  const std::vector<BYTE> box = font.Glyph(0x01, GGO_BITMAP, &missing);
  ASSERT_FALSE(box.empty());
  struct Case {
    UINT code;
    int advance;  // Full width 22, half width 11.
  } const cases[] = {{0x82A0, 22} /* あ */,
                     {0x8ABF, 22} /* 漢 */,
                     {0xB1, 11} /* half-width ｱ */,
                     {0x8260, 22} /* full-width Ａ */,
                     {0x5C, 11}};
  for (const Case& c : cases) {
    const std::vector<BYTE> bits = font.Glyph(c.code, GGO_BITMAP, &metrics);
    EXPECT_FALSE(bits.empty()) << std::hex << c.code;
    EXPECT_NE(bits, box) << std::hex << c.code;
    EXPECT_EQ(metrics.gmCellIncX, c.advance) << std::hex << c.code;
  }
  // The two bytes name one character: あ is not the glyphs of 0x82 or 0xA0.
  GLYPHMETRICS a{}, fullA{};
  EXPECT_NE(font.Glyph(0x8260, GGO_BITMAP, &fullA), font.Glyph('A', GGO_BITMAP, &a));
}

}  // namespace
