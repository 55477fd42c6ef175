// Table entries of zyvel/memimg.h: colour data, the pixel converter, rectangles, MEMIMG images,
// blend tables, the blits and the rasteriser.
#include <string>

#include "public_call_table.h"

namespace public_calls {

namespace {

// The rectangle parameter `name`, a draw for each edge ("box.left").
RECT DrawRect(ArgumentSource& s, const char* name, RECT ordinary) {
  // Each edge is one draw, named by the prefix and the edge, with the matching edge of ordinary as
  // its second argument. For example, DrawRect(s, "rect", {1, 2, 30, 40}) draws "rect.left" with
  // 1, "rect.top" with 2, "rect.right" with 30 and "rect.bottom" with 40.
  const std::string prefix = name;
  // It has no initialiser because the four draws below assign every edge before the rectangle is
  // returned.
  RECT rect;
  // The draws always run in the order left, top, right, bottom.
  rect.left = s.Int((prefix + ".left").c_str(), ordinary.left);
  rect.top = s.Int((prefix + ".top").c_str(), ordinary.top);
  rect.right = s.Int((prefix + ".right").c_str(), ordinary.right);
  rect.bottom = s.Int((prefix + ".bottom").c_str(), ordinary.bottom);
  return rect;
}

// The blits, the triangle mapping, the box fill and both line calls share these draw settings.
// Each field is its own draw under a "settings." name, so a sweep can vary the draw area, the
// blend mode, its parameter and the bright colour apart from one another.
MemImgDrawSettings DrawSettings(ArgumentSource& s) {
  MemImgDrawSettings settings;
  // The ordinary draw area is the rectangle 0,0 to 640,480. Drawing one edge moves only that edge,
  // so reversed or negative areas can be reached.
  settings.DrawArea.left = s.Int("settings.DrawArea.left", 0);
  settings.DrawArea.top = s.Int("settings.DrawArea.top", 0);
  settings.DrawArea.right = s.Int("settings.DrawArea.right", 640);
  settings.DrawArea.bottom = s.Int("settings.DrawArea.bottom", 480);
  // The mode is drawn from the header's values under the prefix "BLEND_MODE_". That is the form in
  // which the header reading lists an unnamed enumeration: its constants' common prefix.
  // BLEND_MODE_ALPHA is the ordinary choice.
  settings.BlendMode = s.Value("settings.BlendMode", HeaderValues("BLEND_MODE_"), BLEND_MODE_ALPHA);
  // The ordinary blend parameter is 128, the same value DrawMemImgLines draws for each of its line
  // records.
  settings.BlendParam = s.Int("settings.BlendParam", 128);
  // It is drawn as unsigned, as are the other colour values in this table.
  settings.BrightColor = s.Unsigned("settings.BrightColor", 0xFFFFFF);
  return settings;
}

// The name of a field of an element of an array parameter: "vertices[1].x".
std::string Part(const char* array, int index, const char* field) {
  // This builds a fresh std::string. Callers take .c_str() of the temporary inside the draw's own
  // call, where it is still alive, and the pointer must not be kept past that full expression.
  return std::string(array) + "[" + std::to_string(index) + "]." + field;
}

// The span [start, start + length) lies inside [0, limit), in 64 bits.
bool Inside(int64_t start, int64_t length, int64_t limit) {
  // All three operands are 64-bit, so start + length cannot wrap. With start INT_MAX and length 1
  // the sum is 2147483648, which every int limit refuses. Example: start 8, length 4, limit 10
  // gives 12 > 10, so the result is false. Start 0 with length 0 counts as inside any limit of 0
  // or more.
  return start >= 0 && length >= 0 && start + length <= limit;
}

// The pixel converter and the halving copy know nothing of their buffers' sizes: a rectangle that
// is not empty must lie inside them, which is the caller's part. An empty rectangle (reversed, or
// wider than an int) must be refused whatever its corners.
bool EmptyTransfer(const ImageTransferRect& rect) {
  // Width and height are taken in 64 bits, so corners at the ends of int do not overflow. Left
  // INT_MIN with right INT_MAX gives 4294967295, which the width > INT_MAX test counts as empty.
  const int64_t width = static_cast<int64_t>(rect.right) - rect.left;
  const int64_t height = static_cast<int64_t>(rect.bottom) - rect.top;
  // Example: left 5 and right 3 give width -2, which is empty, so TransferImagePixels is called
  // even with corners outside both images. Left 0, right 8 with top 0, bottom 0 is empty by its
  // height alone. Only a rectangle that is not empty must pass the four Inside tests against src
  // and dst.
  return width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX;
}

// Turns a call name and a statement list into a PublicCall. The name is stringised, the header is
// "memimg.h", and the statements become the body of a lambda with no captures that takes the
// argument source s and the sweep world w. The body is variadic so commas inside it do not split
// the macro's arguments. No entry in this file uses w.
#define ENTRY(name, ...)                                                                                        \
  PublicCall {                                                                                                  \
#name, "memimg.h", []([[maybe_unused]] ArgumentSource & s, [[maybe_unused]] SweepWorld & w) { __VA_ARGS__ } \
  }

}  // namespace

// SetMemImgBlendImageBorder and SetMemImgBlendImageWeights both end with
// SetMemImgBlendImageBorder(255, 0) whatever was drawn. The weights come from one starting draw,
// each next weight one more modulo 256: a first value of 250 gives 250 to 255, then 0, 1 and on.
// ReleaseMemImg is called twice on the same image. CopyMemImgArea builds its dest and source from
// a single drawn kind.
const std::vector<PublicCall>& MemImgCalls() {
  // Each entry draws its arguments from s by name, with s.Nullable choosing between a fixture and
  // null, and then makes the call. TransferImagePixels releases all three base images whether or
  // not its guard let the call through. SetupMemImg, SetupScreenMemImg and MakeMemImgView release
  // their zero-initialised MEMIMG even when null was passed in its place. SetupMemImg passes its
  // static pixels only when width and height fit the fixture and pitch is -1; with userPixels
  // null, any size is passed.
  static const std::vector<PublicCall> table = {
    ENTRY(SetupPalette8ColorData, ColorData c; SetupPalette8ColorData(&c);),
    ENTRY(SetupGrey8ColorData, ColorData c; SetupGrey8ColorData(&c);),
    ENTRY(SetupXRGB8ColorData, ColorData c; SetupXRGB8ColorData(&c);),
    ENTRY(SetupARGB8ColorData, ColorData c; SetupARGB8ColorData(&c);),
    ENTRY(SetupRGB24ColorData, ColorData c; SetupRGB24ColorData(&c);),
    ENTRY(SetupColorDataFromMasks, ColorData c{}; const int bits = s.Int("bits", 16);
          const uint32_t red = s.Unsigned("redMask", 0xF800); const uint32_t green = s.Unsigned("greenMask", 0x07E0);
          const uint32_t blue = s.Unsigned("blueMask", 0x001F); const uint32_t alpha = s.Unsigned("alphaMask", 0);
          SetupColorDataFromMasks(&c, bits, red, green, blue, alpha); RefreshSpareBitMask(&c);),
    ENTRY(RefreshSpareBitMask, ColorData c = MakeFixtureColor(s.Kind("color", kColorDataKinds));
          RefreshSpareBitMask(&c);),
    ENTRY(MakeBaseImageColorCode, const ColorData c = MakeFixtureColor(s.Kind("color", kColorDataKinds));
          const int red = s.Int("red", 10); const int green = s.Int("green", 200); const int blue = s.Int("blue", 30);
          const int alpha = s.Int("alpha", 255); MakeBaseImageColorCode(&c, red, green, blue, alpha);),
    ENTRY(SplitColorCode, const ColorData c = MakeFixtureColor(s.Kind("color", kColorDataKinds));
          const uint32_t code = s.Unsigned("code", 0x12345678); uint32_t r, g, b, a;
          SplitColorCode(&c, code, &r, &g, &b, &a);),
    ENTRY(TransferImagePixels, BaseImage dst = MakeFixtureImage(s.Kind("dstColor", kColorDataKinds));
          BaseImage src = MakeFixtureImage(s.Kind("srcColor", kColorDataKinds));
          BaseImage alpha = MakeFixtureImage(kImageGrey8);
          const bool useAlpha = s.Null("alphaPixels (given, not null)"); ImageTransferRect rect;
          rect.left = s.Int("srcRect.left", 0); rect.top = s.Int("srcRect.top", 0);
          rect.right = s.Int("srcRect.right", kFixtureWidth); rect.bottom = s.Int("srcRect.bottom", kFixtureHeight);
          const int dstX = s.Int("dstX", 0); const int dstY = s.Int("dstY", 0); const int mirror = s.Int("mirror", 0);
          const int keyToAlpha = s.Int("keyToAlpha", 0); const uint32_t keyColor = s.Unsigned("keyColor", 0);
          const int dither = s.Int("ditherMode", 0); const int colorOff = s.Int("colorOff", 0);
          const int alphaFromRed = s.Int("alphaFromRed", 0); const int keySkip = s.Int("keySkip", 0);
          const int paletteRemap = s.Int("paletteRemap", 0);
          const int64_t width = static_cast<int64_t>(rect.right) - rect.left;
          const int64_t height = static_cast<int64_t>(rect.bottom) - rect.top;
          if (EmptyTransfer(rect) || (Inside(rect.left, width, src.width) && Inside(rect.top, height, src.height) &&
                                      Inside(dstX, width, dst.width) && Inside(dstY, height, dst.height)))
              TransferImagePixels(dst.pixels, dst.pitch, &dst.color, src.pixels, src.pitch, &src.color,
                                  useAlpha ? alpha.pixels : nullptr, alpha.pitch, useAlpha ? &alpha.color : nullptr,
                                  dstX, dstY, &rect, mirror, keyToAlpha, keyColor, dither, colorOff, alphaFromRed,
                                  keySkip, paletteRemap);
          ReleaseBaseImage(&dst); ReleaseBaseImage(&src); ReleaseBaseImage(&alpha);),
    ENTRY(ClipRectToRect, RECT rect = DrawRect(s, "rect", {1, 2, 30, 40});
          const RECT clip = DrawRect(s, "clip", {0, 0, 20, 20}); ClipRectToRect(&rect, &clip);),
    ENTRY(SetupMemImg, MEMIMG image{}; MEMIMG* target = s.Nullable("image", &image);
          static uint8_t pixels[kFixtureWidth * kFixtureHeight * 4]; const int width = s.Int("width", kFixtureWidth);
          const int height = s.Int("height", kFixtureHeight); const int pitch = s.Int("pitch", -1);
          const uint32_t key = s.Unsigned("keyColor", 0);
          const int format = s.Value("format", HeaderValues("MemImgFormat"), kMemImgFormat32);
          const int usePalette = s.Int("usePalette", 0); const int useAlpha = s.Int("useAlpha", 0);
          const int extraBuffers = s.Int("extraBuffers", 0); void* user = s.Nullable("userPixels", pixels);
          // Pixels of the caller's must hold the image: only the library's own buffer is asked for
          // with sizes the buffer does not hold.
          if (!user || (Inside(0, width, kFixtureWidth) && Inside(0, height, kFixtureHeight) && pitch == -1))
              SetupMemImg(target, width, height, pitch, key, format, usePalette, useAlpha, extraBuffers, user);
          ReleaseMemImg(&image);),
    ENTRY(SetupScreenMemImg, MEMIMG image{}; MEMIMG* target = s.Nullable("image", &image);
          const int width = s.Int("width", kFixtureWidth); const int height = s.Int("height", kFixtureHeight);
          const int format = s.Value("format", HeaderValues("MemImgFormat"), -1);
          SetupScreenMemImg(target, width, height, format); ReleaseMemImg(&image);),
    ENTRY(ReleaseMemImg, FixtureMemImg image(s.Kind("image", kMemImgKinds));
          MEMIMG* target = s.Nullable("image", &image.image); ReleaseMemImg(target); ReleaseMemImg(target);),
    ENTRY(IsMemImgValid, FixtureMemImg image(s.Kind("image", kMemImgKinds));
          IsMemImgValid(s.Nullable("image", &image.image));),
    ENTRY(MakeMemImgView, FixtureMemImg source(s.Kind("source", kMemImgKinds)); MEMIMG view{};
          MEMIMG* viewOrNull = s.Nullable("view", &view);
          const MEMIMG* sourceOrNull = s.Nullable("source", &source.image); const int x = s.Int("x", 1);
          const int y = s.Int("y", 1); const int width = s.Int("width", 4); const int height = s.Int("height", 3);
          MakeMemImgView(viewOrNull, sourceOrNull, x, y, width, height); ReleaseMemImg(&view);),
    ENTRY(FillMemImgRaw, FixtureMemImg image(s.Kind("image", kMemImgKinds));
          MEMIMG* target = s.Nullable("image", &image.image); RECT area = DrawRect(s, "area", {1, 1, 5, 5});
          const RECT* chosen = s.Nullable("area", &area); const uint32_t value = s.Unsigned("value", 0x123456);
          FillMemImgRaw(target, chosen, value);),
    ENTRY(FillMemImgFromBaseImage, BaseImage base = MakeFixtureImage(s.Kind("base", kBaseImageKinds));
          const BaseImage* baseOrNull = s.Nullable("base", &base); BaseImage alpha = MakeFixtureImage(kImageGrey8);
          const bool withAlpha = s.Null("alphaBase (given, not null)");
          FixtureMemImg dest(s.Kind("dest", kMemImgKinds)); MEMIMG* destOrNull = s.Nullable("dest", &dest.image);
          const int sx = s.Int("sourceX", 0); const int sy = s.Int("sourceY", 0);
          const int width = s.Int("width", kFixtureWidth); const int height = s.Int("height", kFixtureHeight);
          const int dx = s.Int("destX", 0); const int dy = s.Int("destY", 0);
          const int useKey = s.Int("useKeyColor", 0); FillMemImgFromBaseImage(
              baseOrNull, withAlpha ? &alpha : nullptr, destOrNull, sx, sy, width, height, dx, dy, useKey);
          ReleaseBaseImage(&base); ReleaseBaseImage(&alpha);),
    ENTRY(CopyMemImgArea, const int kind = s.Kind("dest (and source, of one kind)", kMemImgKinds);
          FixtureMemImg dest(kind); FixtureMemImg source(kind); RECT area = DrawRect(s, "sourceArea", {0, 0, 6, 5});
          const RECT* chosen = s.Nullable("sourceArea", &area); const int dx = s.Int("destX", 2);
          const int dy = s.Int("destY", 1); MEMIMG* destOrNull = s.Nullable("dest", &dest.image);
          const MEMIMG* sourceOrNull = s.Nullable("source", &source.image);
          CopyMemImgArea(destOrNull, sourceOrNull, chosen, dx, dy);),
    ENTRY(GetMemImgColorData, const unsigned format = static_cast<unsigned>(
                                  s.Value("format", HeaderValues("MemImgFormat"), kMemImgFormat32));
          const int useAlpha = s.Int("useAlpha", 0); const int usePalette = s.Int("usePalette", 0);
          GetMemImgColorData(format, useAlpha, usePalette);),
    ENTRY(GetMemImgBytesPerPixel, FixtureMemImg image(s.Kind("core", kMemImgKinds));
          GetMemImgBytesPerPixel(image.image.Core);),
    ENTRY(InvalidateMemImgDerivedData, FixtureMemImg image(s.Kind("image", kMemImgKinds));
          InvalidateMemImgDerivedData(s.Nullable("image", &image.image));),
    // The row of p: an index into a table of 256 rows that the caller keeps inside it.
    ENTRY(GetSignedProductRow, const int p = s.Length("p", 128, 255, false);
          volatile int32_t product = GetSignedProductRow(p)[0]; static_cast<void>(product);),
    ENTRY(SetupMemImgBlendTables, SetupMemImgBlendTables();),
    ENTRY(SetMemImgBlendImageBorder, const int border = s.Int("border", 128); const int range = s.Int("range", 16);
          SetMemImgBlendImageBorder(border, range); SetMemImgBlendImageBorder(255, 0);),
    ENTRY(SetMemImgBlendImageWeights, uint8_t weights[256];
          const int first = s.Int("weights[0] (each next one 1 more)", 0);
          for (int i = 0; i < 256; ++i) weights[i] = static_cast<uint8_t>(static_cast<unsigned>(first) + i);
          SetMemImgBlendImageWeights(weights); SetMemImgBlendImageBorder(255, 0);),
    ENTRY(BlitMemImgAt, FixtureMemImg dest(s.Kind("dest", kMemImgKinds));
          FixtureMemImg source(s.Kind("source", kMemImgKinds));
          FixtureMemImg blend(kMemImgFormatChannel8, kFixtureWidth + 2, kFixtureHeight + 2);
          const MEMIMG* blendImage = s.Nullable("blendImage", &blend.image); const int x = s.Int("x", 2);
          const int y = s.Int("y", 1); const int transparent = s.Int("transparent", 1);
          const MemImgDrawSettings settings = DrawSettings(s); MEMIMG* destOrNull = s.Nullable("dest", &dest.image);
          const MEMIMG* sourceOrNull = s.Nullable("source", &source.image);
          BlitMemImgAt(destOrNull, sourceOrNull, x, y, transparent, blendImage, settings);),
    ENTRY(BlitMemImgToRect, FixtureMemImg dest(s.Kind("dest", kMemImgKinds));
          FixtureMemImg source(s.Kind("source", kMemImgKinds));
          FixtureMemImg blend(kMemImgFormatChannel8, kFixtureWidth + 2, kFixtureHeight + 2);
          const MEMIMG* blendImage = s.Nullable("blendImage", &blend.image); int rect[4]; rect[0] = s.Int("rect[0]", 1);
          rect[1] = s.Int("rect[1]", 1); rect[2] = s.Int("rect[2]", 9); rect[3] = s.Int("rect[3]", 7);
          const int transparent = s.Int("transparent", 1); const MemImgDrawSettings settings = DrawSettings(s);
          MEMIMG* destOrNull = s.Nullable("dest", &dest.image);
          const MEMIMG* sourceOrNull = s.Nullable("source", &source.image);
          BlitMemImgToRect(destOrNull, sourceOrNull, rect, transparent, blendImage, settings);),
    ENTRY(
        MapMemImgTriangle, FixtureMemImg dst(s.Kind("dst", kMemImgKinds));
        FixtureMemImg src(s.Kind("src", kMemImgKinds)); MEMIMG* source = s.Nullable("src", &src.image);
        FixtureMemImg blend(kMemImgFormatChannel8, kFixtureWidth + 2, kFixtureHeight + 2);
        MEMIMG* blendImage = s.Nullable("blendImage", &blend.image); MemImgVertex v[3];
        const int corners[3][4] = {{0, 0, 0, 0}, {9, 1, 9, 0}, {2, 7, 0, 7}}; for (int i = 0; i < 3; ++i) {
          // The three vertices default to screen corners 0,0, 9,1 and 2,7 with texture corners
          // 0,0, 9,0 and 0,7, taken row by row from corners. Each of the twelve fields is its own
          // draw, named like "vertices[2].u".
          v[i].x = s.Int(Part("vertices", i, "x").c_str(), corners[i][0]);
          v[i].y = s.Int(Part("vertices", i, "y").c_str(), corners[i][1]);
          v[i].u = s.Int(Part("vertices", i, "u").c_str(), corners[i][2]);
          v[i].v = s.Int(Part("vertices", i, "v").c_str(), corners[i][3]);
        } const int transparent = s.Int("transparent", 0);
        const unsigned color = s.Unsigned("color", 0x00FF00); const MemImgDrawSettings settings = DrawSettings(s);
        MapMemImgTriangle(s.Nullable("dst", &dst.image), source, v, transparent, blendImage, color, settings);),
    ENTRY(FillMemImgBox, FixtureMemImg dst(s.Kind("dst", kMemImgKinds)); RECT box = DrawRect(s, "box", {1, 1, 6, 6});
          const RECT* chosen = s.Nullable("box", &box); const unsigned color = s.Unsigned("color", 0x00FF00);
          const MemImgDrawSettings settings = DrawSettings(s);
          FillMemImgBox(s.Nullable("dst", &dst.image), chosen, color, settings);),
    ENTRY(DrawMemImgLine, FixtureMemImg dst(s.Kind("dst", kMemImgKinds)); const int x1 = s.Int("x1", 0);
          const int y1 = s.Int("y1", 1); const int x2 = s.Int("x2", 9); const int y2 = s.Int("y2", 6);
          const unsigned color = s.Unsigned("color", 0xFF00FF); const MemImgDrawSettings settings = DrawSettings(s);
          DrawMemImgLine(s.Nullable("dst", &dst.image), x1, y1, x2, y2, color, settings);),
    ENTRY(
        DrawMemImgLines, FixtureMemImg dst(s.Kind("dst", kMemImgKinds)); MemImgLineRecord lines[2];
        for (int i = 0; i < 2; ++i) {
          lines[i].x1 = s.Int(Part("lines", i, "x1").c_str(), 0);
          lines[i].y1 = s.Int(Part("lines", i, "y1").c_str(), 0);
          lines[i].x2 = s.Int(Part("lines", i, "x2").c_str(), 7);
          lines[i].y2 = s.Int(Part("lines", i, "y2").c_str(), 5);
          lines[i].color = s.Unsigned(Part("lines", i, "color").c_str(), 0xFFFF);
          // Each record gets its own blendParam draw, ordinary value 128, separate from the one in
          // the shared settings.
          lines[i].blendParam = s.Int(Part("lines", i, "blendParam").c_str(), 128);
        } const int count = s.Length("count", 2, 2);
        const MemImgDrawSettings settings = DrawSettings(s);
        DrawMemImgLines(s.Nullable("dst", &dst.image), lines, count, settings);),
  };
  // Returns a reference to the static table, so every caller sees the same entries in the same
  // order.
  return table;
}

}  // namespace public_calls
