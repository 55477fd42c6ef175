// Colour data, base images and per-pixel access, and the DXT block decoder.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "zyvel/graphics.h"

namespace {

// Checks the colour-format record built from channel masks or by the standard builders, colour
// codes made from channels and split back into them, base images that are created, mirrored,
// rotated, cleared and read or written per pixel, and the decoding of DXT blocks into plain 32-bit
// pixels. FromMasks, MakeNumbered and MakeDxt build the inputs. At reads back the first byte of a
// pixel through the image's pitch, and PixelWord reads its whole 32-bit word. Several tests first
// fill records with 0xAB, so a field the call should leave alone shows up unchanged. INT_MIN and
// INT_MAX are fed in to show that sizes, coordinates and channels far out of range are refused or
// clipped without touching memory.
ColorData FromMasks(int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  ColorData color{};
  SetupColorDataFromMasks(&color, bits, r, g, b, a);
  return color;
}

TEST(ColorData, MasksGiveShiftsWidthsAndSpareBits) {
  // Worked case two: 0x7C00, 0x03E0 and 0x001F cover bits 0 to 14 of a 16-bit word, so the one bit
  // left, 0x8000, is the spare run with shift 15 and width 1. In the last case red's mask 0x0F0F
  // has two runs and only the lower one, bits 0 to 3, gives its width and shift. Spare is whatever
  // no mask covers: 0xFFFF minus 0x0FFF gives 0xF000.
  const struct {
    int bits;
    uint32_t masks[4];
    int widths[4];
    int shifts[4];
    uint32_t spare;
    int spareShift, spareWidth;
  } cases[] = {
      {16, {0xF800, 0x07E0, 0x001F, 0}, {5, 6, 5, 0}, {11, 5, 0, 0}, 0, 0, 0},
      {16, {0x7C00, 0x03E0, 0x001F, 0}, {5, 5, 5, 0}, {10, 5, 0, 0}, 0x8000, 15, 1},
      {32, {0xFF0000, 0xFF00, 0xFF, 0}, {8, 8, 8, 0}, {16, 8, 0, 0}, 0xFF000000, 24, 8},
      {32, {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}, {10, 10, 10, 2}, {0, 10, 20, 30}, 0, 0, 0},
      {16, {0x0F0F, 0x00F0, 0, 0}, {4, 4, 0, 0}, {0, 4, 0, 0}, 0xF000, 12, 4},  // A gap: lowest run only.
  };
  for (const auto& c : cases) {
    ColorData color = FromMasks(c.bits, c.masks[0], c.masks[1], c.masks[2], c.masks[3]);
    // Every case has a different red mask, so tagging a failure with it names the case.
    SCOPED_TRACE(c.masks[0]);
    EXPECT_EQ(color.bytesPerPixel, c.bits / 8);
    EXPECT_EQ(color.redWidth, c.widths[0]);
    EXPECT_EQ(color.greenWidth, c.widths[1]);
    EXPECT_EQ(color.blueWidth, c.widths[2]);
    EXPECT_EQ(color.alphaWidth, c.widths[3]);
    EXPECT_EQ(color.redShift, c.shifts[0]);
    EXPECT_EQ(color.greenShift, c.shifts[1]);
    EXPECT_EQ(color.alphaShift, c.shifts[3]);
    EXPECT_EQ(color.spareMask, c.spare);
    EXPECT_EQ(color.spareShift, c.spareShift);
    EXPECT_EQ(color.spareWidth, c.spareWidth);
  }
}

TEST(ColorData, BitCountsOutsideAWordAreRefusedAndTheRecordKept) {
  for (int bits : {-1, 0, 33, INT_MIN, INT_MAX}) {
    ColorData color;
    // The 0xAB fill marks every byte, so a refused call that wrote to the record would show in the
    // fields checked below.
    std::memset(&color, 0xAB, sizeof(color));
    // Each of these bit counts lies outside 1 to 32, the range the two calls after the loop
    // accept, and each is refused with -1.
    EXPECT_EQ(SetupColorDataFromMasks(&color, bits, 0xF800, 0x07E0, 0x001F, 0), -1) << bits;
    EXPECT_EQ(color.bitDepth, 0xABAB) << bits;
    EXPECT_EQ(color.redMask, 0xABABABABu) << bits;
    EXPECT_EQ(color.spareMask, 0xABABABABu) << bits;
  }
  // The ends of the range are formats.
  EXPECT_EQ(FromMasks(1, 1, 0, 0, 0).spareMask, 0u);
  // With 32 bits and only red's low byte masked, every higher bit is spare: 0xFFFFFFFF minus 0xFF
  // is 0xFFFFFF00. With 1 bit, red takes it all and nothing is spare.
  EXPECT_EQ(FromMasks(32, 0xFF, 0, 0, 0).spareMask, 0xFFFFFF00u);
}

TEST(ColorData, StandardBuildersAndSpareRefresh) {
  ColorData color;
  std::memset(&color, 0xAB, sizeof(color));
  // ARGB8 clears the spare bits and the DXT kind but leaves the palette alone, as entry 3 still
  // holding the fill byte shows.
  SetupARGB8ColorData(&color);
  EXPECT_EQ(color.alphaMask, 0xFF000000u);
  EXPECT_EQ(color.spareMask, 0u);
  EXPECT_EQ(color.dxtKind, 0u);
  EXPECT_EQ(color.palette[3].red, 0xAB);  // Kept.
  // The grey builder fills the palette so that entry i has red i and alpha 0, and it leaves the
  // word's top byte as spare.
  SetupGrey8ColorData(&color);
  EXPECT_EQ(color.palette[77].red, 77);
  EXPECT_EQ(color.palette[77].alpha, 0);
  EXPECT_EQ(color.spareMask, 0xFF000000u);
  SetupXRGB8ColorData(&color);
  EXPECT_EQ(color.spareShift, 24);
  // RefreshSpareBitMask recomputes the spare bits from the current masks and returns the record it
  // was given, so the call can be chained.
  EXPECT_EQ(RefreshSpareBitMask(&color)->spareMask, 0xFF000000u);
  // Giving the top byte to alpha by hand leaves no bit uncovered, so the refresh clears the spare
  // mask.
  color.alphaMask = 0xFF000000;
  color.alphaWidth = 8;
  EXPECT_EQ(RefreshSpareBitMask(&color)->spareMask, 0u);
}

TEST(ColorData, ColourCodesAndTheirSplit) {
  ColorData xrgb{}, argb{}, rgb565 = FromMasks(16, 0xF800, 0x07E0, 0x001F, 0);
  SetupXRGB8ColorData(&xrgb);
  SetupARGB8ColorData(&argb);
  // XRGB8 has no alpha mask, so the alpha argument 4 is dropped and the spare top byte is filled
  // with ones, giving 0xFF010203. ARGB8 puts the 4 there instead.
  EXPECT_EQ(MakeBaseImageColorCode(&xrgb, 1, 2, 3, 4), 0xFF010203u);
  EXPECT_EQ(MakeBaseImageColorCode(&argb, 1, 2, 3, 4), 0x04010203u);
  EXPECT_EQ(MakeBaseImageColorCode(&rgb565, 0x1FF, 0xFF, 0xFF, 0), 0xFFFFu);  // Low 8 bits of each.
  uint32_t r, g, b, a = 99;
  // Splitting scales each field back to 0..255: 31 of 31 and 63 of 63 both give 255. A format with
  // no alpha mask writes 0 to alpha.
  SplitColorCode(&rgb565, 0xFFFF, &r, &g, &b, &a);
  EXPECT_EQ(r, 255u);
  EXPECT_EQ(g, 255u);
  EXPECT_EQ(b, 255u);
  EXPECT_EQ(a, 0u);
  SplitColorCode(&rgb565, 0x8410, &r, &g, &b, nullptr);  // 16, 32, 16: scaled and truncated.
  // Worked: 0x8410 holds red 16, green 32 and blue 16. 16 x 255 / 31 = 131.6 and 32 x 255 / 63 =
  // 129.5, and both are cut to the integer.
  EXPECT_EQ(r, 131u);
  EXPECT_EQ(g, 129u);
  // A null pointer skips its channel. XRGB8's top byte, 0xFF here, is spare rather than alpha, so
  // alpha reads 0.
  SplitColorCode(&xrgb, 0xFF112233, &r, nullptr, nullptr, &a);
  EXPECT_EQ(r, 0x11u);
  EXPECT_EQ(a, 0u);

  ColorData palette{};
  SetupPalette8ColorData(&palette);
  // Every entry except 0, 5 and 9 becomes 0xFF in every byte, so only those three can be nearest
  // to the dark targets below.
  std::memset(palette.palette, 0xFF, sizeof(palette.palette));
  palette.palette[0] = {0, 0, 0, 0};
  palette.palette[5] = {0, 0, 0, 0};
  palette.palette[9] = {10, 10, 10, 0};
  EXPECT_EQ(MakeBaseImageColorCode(&palette, 0, 0, 0, 0), 0u);  // Lowest index wins ties.
  // (9, 11, 9) is at squared distance 1 + 1 + 1 = 3 from entry 9's (10, 10, 10), against 81 + 121
  // + 81 = 283 from black.
  EXPECT_EQ(MakeBaseImageColorCode(&palette, 9, 11, 9, 0), 9u);
}

TEST(ColorData, NearestPaletteEntryOfChannelsFarOutsideAByte) {
  ColorData palette{};
  SetupPalette8ColorData(&palette);
  // 0x80 in every byte puts all the other entries at mid-grey, far from each of the extreme
  // targets below.
  std::memset(palette.palette, 0x80, sizeof(palette.palette));
  // Entries are stored blue, green, red.
  palette.palette[1] = {0, 0, 0, 0};
  palette.palette[2] = {0, 0, 225, 0};
  palette.palette[3] = {0, 31, 255, 0};
  palette.palette[4] = {255, 255, 255, 0};
  palette.palette[5] = {0, 255, 0, 0};
  const struct {
    int red, green, blue;
    uint32_t index;
  } cases[] = {
      {INT_MIN, INT_MIN, INT_MIN, 1},
      {INT_MAX, INT_MAX, INT_MAX, 4},
      {INT_MIN, INT_MAX, INT_MIN, 5},
      // Green 31 costs more than red 30 gains when the target is 2^31 away in both.
      {INT_MAX, INT_MIN, INT_MIN, 2},
      // Distances past 255 are the true ones, not those of a channel held at 255: red 300 is
      // nearer to (255, 31, 0) (2025 + 961) than to (225, 0, 0) (5625); red 255 is not.
      {300, 0, 0, 3},
      {255, 0, 0, 2},
  };
  // For INT_MIN in every channel, black entry 1 is nearest; for INT_MAX in every channel, white
  // entry 4 is nearest.
  for (const auto& c : cases)
    EXPECT_EQ(MakeBaseImageColorCode(&palette, c.red, c.green, c.blue, 0), c.index)
        << c.red << " " << c.green << " " << c.blue;
}

TEST(BaseImage, CreatePitchesAndRelease) {
  ColorData rgb24{}, palette{};
  SetupRGB24ColorData(&rgb24);
  SetupPalette8ColorData(&palette);
  BaseImage image;
  ASSERT_EQ(CreateBaseImageLike(3, 2, &rgb24, &image), 0);
  // Rows are padded to a multiple of 4 bytes: 3 RGB24 pixels take 9 bytes and get pitch 12, 5
  // palette pixels take 5 and get 8, and 3 ARGB8 pixels fill exactly 12.
  EXPECT_EQ(image.pitch, 12);
  ReleaseBaseImage(&image);
  // Releasing sets the pixel pointer to null, so the same record can be created into again.
  EXPECT_EQ(image.pixels, nullptr);
  ASSERT_EQ(CreateBaseImageLike(5, 1, &palette, &image), 0);
  EXPECT_EQ(image.pitch, 8);
  ReleaseBaseImage(&image);
  ASSERT_EQ(CreateARGB8BaseImage(3, 3, &image), 0);
  EXPECT_EQ(image.pitch, 12);
  // A fresh ARGB8 image records no mip maps.
  EXPECT_EQ(image.mipMapCount, 0);
  ReleaseBaseImage(&image);
}

TEST(BaseImage, HostileSizesAreRefusedByEveryCreator) {
  ColorData palette{}, rgb565{}, rgb24{}, xrgb{};
  SetupPalette8ColorData(&palette);
  SetupColorDataFromMasks(&rgb565, 16, 0xF800, 0x07E0, 0x001F, 0);
  SetupRGB24ColorData(&rgb24);
  SetupXRGB8ColorData(&xrgb);
  using Creator = std::function<int(int, int, BaseImage*)>;
  // Each creator is wrapped to one signature, so the loop below feeds every size to every one of
  // them.
  const std::pair<const char*, Creator> creators[] = {
      {"palette", [&](int w, int h, BaseImage* out) { return CreateBaseImageLike(w, h, &palette, out); }},
      {"565", [&](int w, int h, BaseImage* out) { return CreateBaseImageLike(w, h, &rgb565, out); }},
      {"rgb24", [&](int w, int h, BaseImage* out) { return CreateBaseImageLike(w, h, &rgb24, out); }},
      {"xrgb8", [&](int w, int h, BaseImage* out) { return CreateBaseImageLike(w, h, &xrgb, out); }},
      {"XRGB8", CreateXRGB8BaseImage},
      {"ARGB8", CreateARGB8BaseImage},
  };
  // Negative sides, and sides whose pixel count already passes what an int holds: 0x10000 x
  // 0x10000 is 2^32, and (INT_MAX - 2) x 2 is near 2^32.
  const std::pair<int, int> sizes[] = {
      {INT_MAX, INT_MAX},
      {INT_MIN, INT_MIN},
      {INT_MAX, INT_MIN},
      {INT_MIN, INT_MAX},
      {INT_MAX, 1},
      {1, INT_MAX},
      {-1, 1},
      {1, -1},
      {0x10000, 0x10000},
      {INT_MAX - 2, 2},
  };
  for (const auto& [name, create] : creators) {
    for (const auto& [width, height] : sizes) {
      BaseImage image;
      EXPECT_EQ(create(width, height, &image), -1) << name << " " << width << " x " << height;
      // The record starts uninitialised, so a creator that refuses still sets pixels to null.
      EXPECT_EQ(image.pixels, nullptr) << name << " " << width << " x " << height;
    }
  }
}

// A width x height image whose pixel (x, y) holds the value 16 y + x in every byte.
BaseImage MakeNumbered(int width, int height, int bits) {
  // The bit count picks the format: 8 is palette, 16 uses the 5-6-5 masks, 24 is RGB24, and
  // anything else is XRGB8.
  ColorData color{};
  if (bits == 8)
    SetupPalette8ColorData(&color);
  else if (bits == 24)
    SetupRGB24ColorData(&color);
  else if (bits == 16)
    SetupColorDataFromMasks(&color, 16, 0xF800, 0x07E0, 0x001F, 0);
  else
    SetupXRGB8ColorData(&color);
  BaseImage image;
  CreateBaseImageLike(width, height, &color, &image);
  // Every byte of a pixel holds 16 y + x, so its first byte names its position whatever the
  // format: (2, 1) holds 0x12. The tests stay within 16 columns and 16 rows, so the values stay
  // distinct and fit a byte.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      std::memset(image.pixels + y * image.pitch + x * (bits / 8), 16 * y + x, static_cast<size_t>(bits / 8));
  return image;
}

uint8_t At(const BaseImage& image, int x, int y) {
  return image.pixels[y * image.pitch + x * image.color.bytesPerPixel];
}

TEST(BaseImage, MirrorRotateAndClear) {
  for (int bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    BaseImage image = MakeNumbered(3, 3, bits);
    // Mirroring is left to right: row 1, holding 0x10 0x11 0x12, reads back reversed.
    ASSERT_EQ(MirrorBaseImage(&image), 0);
    EXPECT_EQ(At(image, 0, 1), 0x12);
    EXPECT_EQ(At(image, 1, 1), 0x11);
    EXPECT_EQ(At(image, 2, 1), 0x10);
    // A second mirror restores the order, so the rotation starts from the numbered image and (0,
    // 0) then holds what was at (2, 2).
    ASSERT_EQ(MirrorBaseImage(&image), 0);
    ASSERT_EQ(RotateBaseImage180(&image), 0);
    EXPECT_EQ(At(image, 0, 0), 0x22);
    EXPECT_EQ(At(image, 0, 1), 0x12);  // The middle row reversed.
    EXPECT_EQ(At(image, 1, 1), 0x11);
    EXPECT_EQ(At(image, 2, 2), 0x00);
    ClearBaseImageRect(&image, 1, 1, 5, 5);  // Kept inside the image.
    // The 5 x 5 rectangle at (1, 1) is clipped to columns and rows 1 to 2. So (2, 2) is cleared,
    // while (0, 1), outside it, keeps 0x12.
    EXPECT_EQ(At(image, 2, 2), 0);
    EXPECT_EQ(At(image, 0, 1), 0x12);
    ReleaseBaseImage(&image);
  }
  BaseImage narrow = MakeNumbered(1, 2, 32);
  EXPECT_EQ(MirrorBaseImage(&narrow), 0);
  // A single column has nothing to swap, so each pixel keeps its value.
  EXPECT_EQ(At(narrow, 0, 1), 0x10);
  ReleaseBaseImage(&narrow);
  BaseImage empty{};
  // An image with no pixels is refused with -1.
  EXPECT_EQ(MirrorBaseImage(&empty), -1);
}

TEST(BaseImage, PixelAccess) {
  BaseImage image = MakeNumbered(2, 2, 16);
  EXPECT_EQ(SetBaseImagePixel(&image, 1, 1, 255, 255, 255, 0), 0);
  // The ARGB read shifts each field to the top of its byte without filling the low bits: 31 << 3 =
  // 0xF8 and 63 << 2 = 0xFC. Alpha is 0 in a format without it.
  EXPECT_EQ(GetBaseImagePixelArgb(&image, 1, 1), 0x00F8FCF8u);
  uint32_t r = 0;
  EXPECT_EQ(GetBaseImagePixel(&image, 1, 1, &r, nullptr, nullptr, nullptr), 0);
  // The channel read scales instead of shifting, so the same red reads 255.
  EXPECT_EQ(r, 255u);
  // x = 2 is one past a width of 2, and y = 2 in the next call is one past the height.
  EXPECT_EQ(GetBaseImagePixel(&image, 2, 0, &r, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(SetBaseImagePixel(&image, 0, 2, 1, 1, 1, 1), -1);
  ReleaseBaseImage(&image);

  BaseImage rgb = MakeNumbered(2, 1, 24);
  EXPECT_EQ(SetBaseImagePixel(&rgb, 1, 0, 0x12, 0x34, 0x56, 0), 0);
  // RGB24 keeps blue in the pixel's first byte and red in its last, and pixel 1 starts at byte 3.
  EXPECT_EQ(rgb.pixels[3], 0x56);
  EXPECT_EQ(rgb.pixels[5], 0x12);
  EXPECT_EQ(rgb.pixels[0], 0x00);
  ReleaseBaseImage(&rgb);

  BaseImage palette = MakeNumbered(1, 1, 8);
  // Palette entries are stored blue, green, red, alpha, so {1, 2, 3, 4} reads as red 3 and alpha
  // 4.
  palette.color.palette[0] = {1, 2, 3, 4};
  uint32_t g, b, a;
  GetBaseImagePixel(&palette, 0, 0, &r, &g, &b, &a);
  EXPECT_EQ(r, 3u);
  EXPECT_EQ(a, 4u);
  // The ARGB read of a palette image leaves alpha out: 0x00, then red 3, green 2, blue 1.
  EXPECT_EQ(GetBaseImagePixelArgb(&palette, 0, 0), 0x00030201u);
  ReleaseBaseImage(&palette);
}

TEST(BaseImage, PixelCallsOutsideTheImageReadAndWriteNothing) {
  for (int bits : {8, 32}) {
    BaseImage image = MakeNumbered(10, 8, bits);  // Its buffer ends with the last row.
    // A snapshot of every byte, compared after the rectangle calls below to show that nothing was
    // written.
    const std::vector<uint8_t> before(image.pixels, image.pixels + image.pitch * 8);
    const std::pair<int, int> outside[] = {
        {10, 8},      {10, 0},      {0, 8},       {-1, -1},           {-1, 0},           {0, -1}, {INT_MIN, 0},
        {0, INT_MIN}, {INT_MAX, 0}, {0, INT_MAX}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}};
    for (const auto& [x, y] : outside) {
      SCOPED_TRACE(std::to_string(bits) + " bits at " + std::to_string(x) + ", " + std::to_string(y));
      EXPECT_EQ(GetBaseImagePixelArgb(&image, x, y), 0u);
      uint32_t red = 7;
      // Coordinates are passed as unsigned, so -1 becomes the largest value and INT_MIN becomes
      // 2^31, both outside the image.
      EXPECT_EQ(GetBaseImagePixel(&image, static_cast<unsigned>(x), static_cast<unsigned>(y), &red, nullptr, nullptr,
                                  nullptr),
                -1);
      // A refused read leaves its output untouched.
      EXPECT_EQ(red, 7u);
      EXPECT_EQ(SetBaseImagePixel(&image, static_cast<unsigned>(x), static_cast<unsigned>(y), 1, 2, 3, 4), -1);
    }
    // Rectangles (x, y, width, height) that end before the image starts or start after it ends.
    const int clear[][4] = {{10, 0, INT_MAX, 8},
                            {0, 8, 10, INT_MAX},
                            {INT_MIN, 0, INT_MAX, 8},
                            {0, INT_MIN, 10, INT_MAX},
                            {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
                            {INT_MIN, INT_MIN, INT_MIN, INT_MIN},
                            {0, 0, INT_MIN, INT_MIN},
                            {-1, 0, 1, 8},
                            {5, 5, -1, 3},
                            {INT_MAX, 0, INT_MIN, 8}};
    // Clearing a rectangle that is empty or wholly outside the image is not an error and returns
    // 0.
    for (const auto& r : clear) EXPECT_EQ(ClearBaseImageRect(&image, r[0], r[1], r[2], r[3]), 0);
    EXPECT_EQ(std::vector<uint8_t>(image.pixels, image.pixels + image.pitch * 8), before);
    // The last pixel inside still reads.
    image.color.palette[0x79] = {1, 2, 3, 0};
    // (9, 7) holds 16 x 7 + 9 = 0x79. In the 8-bit image that is an index to palette entry 0x79.
    // In the 32-bit image it is the byte in every channel, and the ARGB read drops the top spare
    // byte.
    EXPECT_EQ(GetBaseImagePixelArgb(&image, 9, 7), bits == 8 ? 0x00030201u : 0x00797979u);
    ReleaseBaseImage(&image);
  }

  // Channels far outside a byte still find their nearest palette entry.
  BaseImage palette = MakeNumbered(2, 2, 8);
  // Every entry is mid-grey except entry 6, which is black, and entry 9, which is white.
  std::memset(palette.color.palette, 0x80, sizeof(palette.color.palette));
  palette.color.palette[6] = {0, 0, 0, 0};
  palette.color.palette[9] = {255, 255, 255, 0};
  // The extreme channels still pick the black entry for INT_MIN and the white one for INT_MAX.
  ASSERT_EQ(SetBaseImagePixel(&palette, 1, 1, INT_MIN, INT_MIN, INT_MIN, 0), 0);
  EXPECT_EQ(At(palette, 1, 1), 6);
  ASSERT_EQ(SetBaseImagePixel(&palette, 0, 1, INT_MAX, INT_MAX, INT_MAX, INT_MIN), 0);
  EXPECT_EQ(At(palette, 0, 1), 9);
  ReleaseBaseImage(&palette);
}

// ---- DXT ----

BaseImage MakeDxt(uint32_t kind, int width, int height, const std::vector<uint8_t>& blocks) {
  // The record starts zeroed, so its pitch stays 0 until decoding sets one.
  BaseImage image{};
  SetupARGB8ColorData(&image.color);
  image.color.dxtKind = kind;
  // DXT1 is marked 4 bits per pixel and the other kinds 8, matching 8-byte and 16-byte blocks that
  // each hold 16 pixels.
  image.color.bitDepth = kind == 1 ? 4 : 8;
  image.width = width;
  image.height = height;
  image.pixels = static_cast<uint8_t*>(ZV_ALLOC(static_cast<int>(blocks.size())));
  // The raw blocks become the image's pixel buffer as they are.
  std::memcpy(image.pixels, blocks.data(), blocks.size());
  return image;
}

uint32_t PixelWord(const BaseImage& image, int x, int y) {
  uint32_t value;
  // Reads the 4-byte word of a decoded pixel at x times 4 along its row.
  std::memcpy(&value, image.pixels + y * image.pitch + x * 4, 4);
  return value;
}

TEST(DxtDecoder, ColourAndAlphaBlocks) {
  // DXT1 with equal colours: three-colour mode, index 3 transparent.
  BaseImage dxt1 = MakeDxt(1, 4, 4, {0x1F, 0x00, 0x1F, 0x00, 0xC0, 0x00, 0x00, 0x00});
  ASSERT_EQ(DecodeDxtBaseImage(&dxt1), 0);
  // Decoding turns the image into plain 32-bit pixels in place: the DXT kind goes back to 0 and
  // the pitch is 4 x 4 = 16.
  EXPECT_EQ(dxt1.color.dxtKind, 0u);
  EXPECT_EQ(dxt1.pitch, 16);
  // Pixel 0 is colour 0, full blue at alpha 255. Pixel 3 is index 3, which has alpha 0.
  EXPECT_EQ(PixelWord(dxt1, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(PixelWord(dxt1, 3, 0), 0x000000FFu);
  EXPECT_EQ(DecodeDxtBaseImage(&dxt1), 0);  // Already plain.
  ReleaseBaseImage(&dxt1);

  // DXT3 nibbles 0xF and 0x1.
  BaseImage dxt3 = MakeDxt(3, 4, 4, {0x1F, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(DecodeDxtBaseImage(&dxt3), 0);
  // The DXT3 alpha nibbles are widened by 17: 0xF gives 255 and 0x1 gives 17.
  EXPECT_EQ(PixelWord(dxt3, 0, 0) >> 24, 255u);
  EXPECT_EQ(PixelWord(dxt3, 1, 0) >> 24, 17u);
  ReleaseBaseImage(&dxt3);

  // DXT5 with alpha 0 = 255, alpha 1 = 0: index 2 is 218.
  BaseImage dxt5 = MakeDxt(5, 4, 4, {255, 0, 0x02, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(DecodeDxtBaseImage(&dxt5), 0);
  // Alpha 0 is above alpha 1, so the block uses its eight-value mode. Index 2 is (6 x 255 + 1 x 0)
  // / 7 = 218.6, cut to 218. Pixel 1 has index 0, which is alpha 0's 255.
  EXPECT_EQ(PixelWord(dxt5, 0, 0) >> 24, 218u);
  EXPECT_EQ(PixelWord(dxt5, 1, 0) >> 24, 255u);
  ReleaseBaseImage(&dxt5);

  // DXT4 (premultiplied) with alpha 0 gives black rather than dividing by zero; a 2 x 2 image
  // decodes its one partial block.
  BaseImage dxt4 = MakeDxt(4, 2, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(DecodeDxtBaseImage(&dxt4), 0);
  EXPECT_EQ(PixelWord(dxt4, 1, 1), 0u);
  ReleaseBaseImage(&dxt4);

  // Mirroring and pixel access decode first.
  BaseImage mirrored = MakeDxt(1, 4, 4, {0x00, 0xF8, 0x1F, 0x00, 0x01, 0, 0, 0});
  // Mirroring decodes the block first and then swaps. Colour 0 is red 0xF800 and colour 1 is blue
  // 0x001F, and only pixel 0 has index 1, so after mirroring blue sits at x = 3 and red at x = 0.
  ASSERT_EQ(MirrorBaseImage(&mirrored), 0);
  EXPECT_EQ(PixelWord(mirrored, 3, 0), 0xFF0000FFu);
  EXPECT_EQ(PixelWord(mirrored, 0, 0), 0xFFFF0000u);
  ReleaseBaseImage(&mirrored);
}

}  // namespace
