// Table entries of zyvel/memimg.h: colour data, the pixel converter, rectangles, MEMIMG images,
// blend tables, the blits and the rasteriser.
#include "public_call_table.h"

namespace public_calls {

namespace {

RECT DrawRect(ArgumentSource& s, RECT ordinary) {
  RECT rect;
  rect.left = s.Int(ordinary.left);
  rect.top = s.Int(ordinary.top);
  rect.right = s.Int(ordinary.right);
  rect.bottom = s.Int(ordinary.bottom);
  return rect;
}

MemImgDrawSettings DrawSettings(ArgumentSource& s) {
  MemImgDrawSettings settings;
  settings.DrawArea = DrawRect(s, {0, 0, 640, 480});
  settings.BlendMode = s.Int(BLEND_MODE_ALPHA);
  settings.BlendParam = s.Int(128);
  settings.BrightColor = s.Unsigned(0xFFFFFF);
  return settings;
}

// The span [start, start + length) lies inside [0, limit), in 64 bits.
bool Inside(int64_t start, int64_t length, int64_t limit) {
  return start >= 0 && length >= 0 && start + length <= limit;
}

// The pixel converter and the halving copy know nothing of their buffers' sizes: a rectangle that
// is not empty must lie inside them, which is the caller's part. An empty rectangle (reversed, or
// wider than an int) must be refused whatever its corners.
bool EmptyTransfer(const ImageTransferRect& rect) {
  const int64_t width = static_cast<int64_t>(rect.right) - rect.left;
  const int64_t height = static_cast<int64_t>(rect.bottom) - rect.top;
  return width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX;
}

#define ENTRY(name, ...)                                                                                        \
  PublicCall {                                                                                                  \
#name, "memimg.h", []([[maybe_unused]] ArgumentSource & s, [[maybe_unused]] SweepWorld & w) { __VA_ARGS__ } \
  }

}  // namespace

const std::vector<PublicCall>& MemImgCalls() {
  static const std::vector<PublicCall> table = {
    ENTRY(SetupPalette8ColorData, ColorData c; SetupPalette8ColorData(&c);),
    ENTRY(SetupGrey8ColorData, ColorData c; SetupGrey8ColorData(&c);),
    ENTRY(SetupXRGB8ColorData, ColorData c; SetupXRGB8ColorData(&c);),
    ENTRY(SetupARGB8ColorData, ColorData c; SetupARGB8ColorData(&c);),
    ENTRY(SetupRGB24ColorData, ColorData c; SetupRGB24ColorData(&c);),
    ENTRY(SetupColorDataFromMasks, ColorData c{}; const int bits = s.Int(16); const uint32_t red = s.Unsigned(0xF800);
          const uint32_t green = s.Unsigned(0x07E0); const uint32_t blue = s.Unsigned(0x001F);
          const uint32_t alpha = s.Unsigned(0); SetupColorDataFromMasks(&c, bits, red, green, blue, alpha);
          RefreshSpareBitMask(&c);),
    ENTRY(RefreshSpareBitMask, ColorData c = MakeFixtureColor(s.Kind(kColorDataKinds)); RefreshSpareBitMask(&c);),
    ENTRY(MakeBaseImageColorCode, const ColorData c = MakeFixtureColor(s.Kind(kColorDataKinds));
          const int red = s.Int(10); const int green = s.Int(200); const int blue = s.Int(30);
          const int alpha = s.Int(255); MakeBaseImageColorCode(&c, red, green, blue, alpha);),
    ENTRY(SplitColorCode, const ColorData c = MakeFixtureColor(s.Kind(kColorDataKinds));
          const uint32_t code = s.Unsigned(0x12345678); uint32_t r, g, b, a; SplitColorCode(&c, code, &r, &g, &b, &a);),
    ENTRY(TransferImagePixels, BaseImage dst = MakeFixtureImage(s.Kind(kColorDataKinds));
          BaseImage src = MakeFixtureImage(s.Kind(kColorDataKinds)); BaseImage alpha = MakeFixtureImage(kImageGrey8);
          const int useAlpha = s.Int(0); ImageTransferRect rect; rect.left = s.Int(0); rect.top = s.Int(0);
          rect.right = s.Int(kFixtureWidth); rect.bottom = s.Int(kFixtureHeight); const int dstX = s.Int(0);
          const int dstY = s.Int(0); const int mirror = s.Int(0); const int keyToAlpha = s.Int(0);
          const uint32_t keyColor = s.Unsigned(0); const int dither = s.Int(0); const int colorOff = s.Int(0);
          const int alphaFromRed = s.Int(0); const int keySkip = s.Int(0); const int paletteRemap = s.Int(0);
          const int64_t width = static_cast<int64_t>(rect.right) - rect.left;
          const int64_t height = static_cast<int64_t>(rect.bottom) - rect.top;
          if (EmptyTransfer(rect) || (Inside(rect.left, width, src.width) && Inside(rect.top, height, src.height) &&
                                      Inside(dstX, width, dst.width) && Inside(dstY, height, dst.height)))
              TransferImagePixels(dst.pixels, dst.pitch, &dst.color, src.pixels, src.pitch, &src.color,
                                  useAlpha ? alpha.pixels : nullptr, alpha.pitch, useAlpha ? &alpha.color : nullptr,
                                  dstX, dstY, &rect, mirror, keyToAlpha, keyColor, dither, colorOff, alphaFromRed,
                                  keySkip, paletteRemap);
          ReleaseBaseImage(&dst); ReleaseBaseImage(&src); ReleaseBaseImage(&alpha);),
    ENTRY(ClipRectToRect, RECT rect = DrawRect(s, {1, 2, 30, 40}); const RECT clip = DrawRect(s, {0, 0, 20, 20});
          ClipRectToRect(&rect, &clip);),
    ENTRY(SetupMemImg, MEMIMG image{}; static uint8_t pixels[kFixtureWidth * kFixtureHeight * 4];
          const int width = s.Int(kFixtureWidth); const int height = s.Int(kFixtureHeight); const int pitch = s.Int(-1);
          const uint32_t key = s.Unsigned(0); const int format = s.Int(kMemImgFormat32);
          const int usePalette = s.Int(0); const int useAlpha = s.Int(0); const int extraBuffers = s.Int(0);
          void* user = s.Nullable(pixels);
          // Pixels of the caller's must hold the image: only the library's own buffer is asked for
          // with sizes the buffer does not hold.
          if (!user || (Inside(0, width, kFixtureWidth) && Inside(0, height, kFixtureHeight) && pitch == -1))
              SetupMemImg(&image, width, height, pitch, key, format, usePalette, useAlpha, extraBuffers, user);
          ReleaseMemImg(&image);),
    ENTRY(SetupScreenMemImg, MEMIMG image{}; const int width = s.Int(kFixtureWidth);
          const int height = s.Int(kFixtureHeight); const int format = s.Int(-1);
          SetupScreenMemImg(&image, width, height, format); ReleaseMemImg(&image);),
    ENTRY(ReleaseMemImg, FixtureMemImg image(s.Kind(kMemImgKinds)); ReleaseMemImg(&image.image);
          ReleaseMemImg(&image.image);),
    ENTRY(IsMemImgValid, FixtureMemImg image(s.Kind(kMemImgKinds)); IsMemImgValid(s.Nullable(&image.image));),
    ENTRY(MakeMemImgView, FixtureMemImg source(s.Kind(kMemImgKinds)); MEMIMG view{}; const int x = s.Int(1);
          const int y = s.Int(1); const int width = s.Int(4); const int height = s.Int(3);
          MakeMemImgView(&view, &source.image, x, y, width, height); ReleaseMemImg(&view);),
    ENTRY(FillMemImgRaw, FixtureMemImg image(s.Kind(kMemImgKinds)); RECT area = DrawRect(s, {1, 1, 5, 5});
          const RECT* chosen = s.Nullable(&area); const uint32_t value = s.Unsigned(0x123456);
          FillMemImgRaw(&image.image, chosen, value);),
    ENTRY(FillMemImgFromBaseImage, BaseImage base = MakeFixtureImage(s.Kind(kBaseImageKinds));
          BaseImage alpha = MakeFixtureImage(kImageGrey8); const bool withAlpha = s.Null();
          FixtureMemImg dest(s.Kind(kMemImgKinds)); const int sx = s.Int(0); const int sy = s.Int(0);
          const int width = s.Int(kFixtureWidth); const int height = s.Int(kFixtureHeight); const int dx = s.Int(0);
          const int dy = s.Int(0); const int useKey = s.Int(0); FillMemImgFromBaseImage(
              &base, withAlpha ? &alpha : nullptr, &dest.image, sx, sy, width, height, dx, dy, useKey);
          ReleaseBaseImage(&base); ReleaseBaseImage(&alpha);),
    ENTRY(CopyMemImgArea, const int kind = s.Kind(kMemImgKinds); FixtureMemImg dest(kind); FixtureMemImg source(kind);
          RECT area = DrawRect(s, {0, 0, 6, 5}); const RECT* chosen = s.Nullable(&area); const int dx = s.Int(2);
          const int dy = s.Int(1); CopyMemImgArea(&dest.image, &source.image, chosen, dx, dy);),
    ENTRY(GetMemImgColorData, const unsigned format = s.Unsigned(1); const int useAlpha = s.Int(0);
          const int usePalette = s.Int(0); GetMemImgColorData(format, useAlpha, usePalette);),
    ENTRY(GetMemImgBytesPerPixel, FixtureMemImg image(s.Kind(kMemImgKinds)); GetMemImgBytesPerPixel(image.image.Core);),
    ENTRY(InvalidateMemImgDerivedData, FixtureMemImg image(s.Kind(kMemImgKinds));
          InvalidateMemImgDerivedData(&image.image);),
    // The row of p: an index into a table of 256 rows that the caller keeps inside it.
    ENTRY(GetSignedProductRow, const int p = s.Length(128, 255, false);
          volatile int32_t product = GetSignedProductRow(p)[0]; static_cast<void>(product);),
    ENTRY(SetupMemImgBlendTables, SetupMemImgBlendTables();),
    ENTRY(SetMemImgBlendImageBorder, const int border = s.Int(128); const int range = s.Int(16);
          SetMemImgBlendImageBorder(border, range); SetMemImgBlendImageBorder(255, 0);),
    ENTRY(SetMemImgBlendImageWeights, uint8_t weights[256]; const int first = s.Int(0);
          for (int i = 0; i < 256; ++i) weights[i] = static_cast<uint8_t>(static_cast<unsigned>(first) + i);
          SetMemImgBlendImageWeights(weights); SetMemImgBlendImageBorder(255, 0);),
    ENTRY(BlitMemImgAt, FixtureMemImg dest(s.Kind(kMemImgKinds)); FixtureMemImg source(s.Kind(kMemImgKinds));
          FixtureMemImg blend(kMemImgFormatChannel8, kFixtureWidth + 2, kFixtureHeight + 2);
          const MEMIMG* blendImage = s.Nullable(&blend.image); const int x = s.Int(2); const int y = s.Int(1);
          const int transparent = s.Int(1); const MemImgDrawSettings settings = DrawSettings(s);
          BlitMemImgAt(&dest.image, &source.image, x, y, transparent, blendImage, settings);),
    ENTRY(BlitMemImgToRect, FixtureMemImg dest(s.Kind(kMemImgKinds)); FixtureMemImg source(s.Kind(kMemImgKinds));
          FixtureMemImg blend(kMemImgFormatChannel8, kFixtureWidth + 2, kFixtureHeight + 2);
          const MEMIMG* blendImage = s.Nullable(&blend.image); int rect[4]; rect[0] = s.Int(1); rect[1] = s.Int(1);
          rect[2] = s.Int(9); rect[3] = s.Int(7); const int transparent = s.Int(1);
          const MemImgDrawSettings settings = DrawSettings(s);
          BlitMemImgToRect(&dest.image, &source.image, rect, transparent, blendImage, settings);),
    ENTRY(
        MapMemImgTriangle, FixtureMemImg dst(s.Kind(kMemImgKinds)); FixtureMemImg src(s.Kind(kMemImgKinds));
        MEMIMG* source = s.Nullable(&src.image);
        FixtureMemImg blend(kMemImgFormatChannel8, kFixtureWidth + 2, kFixtureHeight + 2);
        MEMIMG* blendImage = s.Nullable(&blend.image); MemImgVertex v[3];
        const int corners[3][4] = {{0, 0, 0, 0}, {9, 1, 9, 0}, {2, 7, 0, 7}}; for (int i = 0; i < 3; ++i) {
          v[i].x = s.Int(corners[i][0]);
          v[i].y = s.Int(corners[i][1]);
          v[i].u = s.Int(corners[i][2]);
          v[i].v = s.Int(corners[i][3]);
        } const int transparent = s.Int(0);
        const unsigned color = s.Unsigned(0x00FF00); const MemImgDrawSettings settings = DrawSettings(s);
        MapMemImgTriangle(&dst.image, source, v, transparent, blendImage, color, settings);),
    ENTRY(FillMemImgBox, FixtureMemImg dst(s.Kind(kMemImgKinds)); RECT box = DrawRect(s, {1, 1, 6, 6});
          const RECT* chosen = s.Nullable(&box); const unsigned color = s.Unsigned(0x00FF00);
          const MemImgDrawSettings settings = DrawSettings(s); FillMemImgBox(&dst.image, chosen, color, settings);),
    ENTRY(DrawMemImgLine, FixtureMemImg dst(s.Kind(kMemImgKinds)); const int x1 = s.Int(0); const int y1 = s.Int(1);
          const int x2 = s.Int(9); const int y2 = s.Int(6); const unsigned color = s.Unsigned(0xFF00FF);
          const MemImgDrawSettings settings = DrawSettings(s);
          DrawMemImgLine(&dst.image, x1, y1, x2, y2, color, settings);),
    ENTRY(
        DrawMemImgLines, FixtureMemImg dst(s.Kind(kMemImgKinds)); MemImgLineRecord lines[2]; for (MemImgLineRecord& line
                                                                                                  : lines) {
          line.x1 = s.Int(0);
          line.y1 = s.Int(0);
          line.x2 = s.Int(7);
          line.y2 = s.Int(5);
          line.color = s.Unsigned(0xFFFF);
          line.blendParam = s.Int(128);
        } const int count = s.Length(2, 2);
        const MemImgDrawSettings settings = DrawSettings(s); DrawMemImgLines(&dst.image, lines, count, settings);),
  };
  return table;
}

}  // namespace public_calls
