// The script the hostile-draw targets run: the public drawing calls under hostile arguments, on
// the rendering path each target names (hostile_draws_device.cpp, the path a program gets by
// default, and hostile_draws_software.cpp). The library starts once per process: switching the
// path would cost a whole restart per input. After each input everything goes back to the state
// the first input found, so an input runs the same alone as in a run. An input is a script of
// calls: graphs made (blank, from images, or with a mip chain from an image or a DDS file in
// memory; small, or over several textures: wider or taller than the screen or than the largest
// texture), cut, deleted and drawn (unscaled, stretched, mirrored, by rectangle, through four
// corners), boxes, texts (fixed, or spelled by the script: empty, long, any bytes) drawn and
// measured at any character spacing, clears, captures, locks, draw areas, blend modes, blend
// graphs, masks and draw targets, with coordinates, sizes and rectangles from the whole int range,
// floats of any bit pattern (the infinities, NaN and values past INT_MAX one byte away), graph
// handles that are live, deleted or made up, fonts made from any arguments (rarely: each makes a
// glyph cache) and font handles that are live, deleted or made up. Beside
// them it drives the base-image copies and the MEMIMG blits, fills and rasteriser on small images
// between guard bytes. Every call must refuse or clip: a guard byte that changes, or a write
// outside the pixels an exact clip allows, aborts.
//
// Every value is read in its own statement, so the script means the same under any compiler's
// order of argument evaluation. Seeds (fuzz/corpus/hostile_draws_*, written by
// fuzz/hostile_draws_seeds.py): a script that makes graphs of each kind and calls every operation
// with ordinary arguments, draws the mip-chained graphs smaller with mip filtering and through
// corners at infinity, and the same script with its positions at the ends of the int range; and
// one that makes graphs over several textures and draws them every way, then draws and measures
// spelled texts in each font.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_script.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphs/draw_settings.h"
#include "graphics/graphs/graph_drawing.h"
#include "graphics/graphs/masks.h"
#include "graphics/graphs/screen_settings.h"
#include "graphics/graphs/screens.h"
#include "platform/testing.h"
#include "runtime/runtime_state.h"
#include "window/window_state.h"
#include "zyvel/graphics.h"
#include "zyvel/window.h"

namespace {

// Small, so that a draw across the whole screen costs little; not a power of two, so that the
// screen's textures are larger than it.
constexpr int kScreenWidth = 36;
constexpr int kScreenHeight = 20;

// Values at and near the ends of the ranges the calls compute in.
constexpr int32_t kEdgeValues[] = {INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1, -1,      0,         1,
                                   1 << 30, -(1 << 30),  0xFFFF,  0x10000,     -65536,  8191,      8192,
                                   -8192,   -8193,       1 << 24, -(1 << 24),  1 << 15, -(1 << 15)};
constexpr float kInfinity = __builtin_inff();
constexpr float kNaN = __builtin_nanf("");
constexpr float kEdgeFloats[] = {
    kInfinity, -kInfinity, kNaN,   2147483648.0f, 2147483904.0f, -2147483904.0f, 2147483520.0f, -2147483648.0f,
    1e30f,     -1e30f,     1e9f,   -1e9f,         3e8f,          -3e8f,          16777216.0f,   -16777216.0f,
    0.5f,      -0.5f,      1e-30f, 8191.5f,       FLT_MAX,       -FLT_MAX,       -0.0f,         65536.5f};

// A small image's size and pixel kind.
struct ImageShape {
  int width, height, kind;
};

// The grammar of values:
//   Int:   a byte b < 0xA0 gives b - 48; up to 0xCF an edge value (next byte picks it) moved by a
//          signed eighth of the byte after; else the next four bytes, little-endian.
//   Float: b < 0x90 gives b - 40 plus a quarter step of the next byte's low bits; up to 0xBF the
//          edge float b - 0x90 names (modulo their count), so one byte reaches it; else the next
//          four bytes as the float's bits.
struct Script : FuzzScript {
  int32_t Int() {
    const uint8_t selector = Byte();
    if (selector < 0xA0) return static_cast<int32_t>(selector) - 48;
    if (selector < 0xD0) {
      const int32_t edge = kEdgeValues[Byte() % std::size(kEdgeValues)];
      const int32_t offset = static_cast<int8_t>(Byte()) / 8;
      // Stepped in 64 bits and folded back, so the script itself never overflows.
      return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(edge) + offset));
    }
    return static_cast<int32_t>(Word());
  }
  float Float() {
    const uint8_t selector = Byte();
    if (selector < 0x90) {
      const int quarters = Byte() & 3;
      return static_cast<float>(static_cast<int>(selector) - 40) + quarters * 0.25f;
    }
    if (selector < 0xC0) return kEdgeFloats[(selector - 0x90) % std::size(kEdgeFloats)];
    return WordAsFloat();
  }
  RECT Rect() {
    RECT rect;
    rect.left = Int();
    rect.top = Int();
    rect.right = Int();
    rect.bottom = Int();
    return rect;
  }
  ImageShape Shape(int maxWidth, int maxHeight) {
    ImageShape shape;
    shape.width = 1 + Byte() % maxWidth;
    shape.height = 1 + Byte() % maxHeight;
    shape.kind = Byte();
    return shape;
  }
  bool Flag() { return Byte() & 1; }
};

bool Within(int64_t value, int64_t from, int64_t to) { return value >= from && value < to; }

// ---- Bytes between guards ----

constexpr size_t kGuardBytes = 256;
constexpr uint8_t kGuardByte = 0xA5;

struct GuardedBytes {
  std::vector<uint8_t> bytes;
  explicit GuardedBytes(size_t size) : bytes(size + 2 * kGuardBytes, kGuardByte) {
    // i * 131 + 7 for byte i, a pattern of 256 bytes laid down a copy at a time.
    static const auto kPattern = [] {
      std::array<uint8_t, 256> pattern;
      for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 131 + 7);
      return pattern;
    }();
    for (size_t at = 0; at < size; at += kPattern.size())
      std::memcpy(Data() + at, kPattern.data(), std::min(kPattern.size(), size - at));
  }
  uint8_t* Data() { return bytes.data() + kGuardBytes; }
  void CheckGuards() const {
    const size_t end = bytes.size() - kGuardBytes;
    for (size_t i = 0; i < kGuardBytes; ++i)
      if (bytes[i] != kGuardByte || bytes[end + i] != kGuardByte) std::abort();
  }
};

// ---- Base images ----

ColorData BaseImageFormat(int kind) {
  ColorData color{};
  switch (kind % 5) {
    case 0:
      SetupXRGB8ColorData(&color);
      break;
    case 1:
      SetupARGB8ColorData(&color);
      break;
    case 2:
      SetupRGB24ColorData(&color);
      break;
    case 3:
      SetupColorDataFromMasks(&color, 16, 0xF800, 0x07E0, 0x001F, 0);
      break;
    default:
      SetupPalette8ColorData(&color);
      for (int i = 0; i < 256; ++i)
        color.palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(i * 7), 255};
      break;
  }
  return color;
}

int BaseImagePitch(const ImageShape& shape) {
  return (shape.width * BaseImageFormat(shape.kind).bytesPerPixel + 3) / 4 * 4;
}

struct GuardedBaseImage {
  GuardedBytes pixels;
  BaseImage image{};
  explicit GuardedBaseImage(const ImageShape& shape)
      : pixels(static_cast<size_t>(BaseImagePitch(shape)) * shape.height) {
    image.color = BaseImageFormat(shape.kind);
    image.width = shape.width;
    image.height = shape.height;
    image.pitch = BaseImagePitch(shape);
    image.pixels = pixels.Data();
  }
  std::vector<uint8_t> Snapshot() const {
    return {image.pixels, image.pixels + static_cast<size_t>(image.pitch) * image.height};
  }
  // Every pixel outside `allowed` must hold what the snapshot held.
  template <typename Allowed>
  void CheckUnchangedOutside(const std::vector<uint8_t>& before, Allowed allowed) const {
    const int bytes = image.color.bytesPerPixel;
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        if (allowed(x, y)) continue;
        const size_t at = static_cast<size_t>(y) * image.pitch + static_cast<size_t>(x) * bytes;
        if (std::memcmp(before.data() + at, image.pixels + at, bytes) != 0) std::abort();
      }
    pixels.CheckGuards();
  }
};

void RunBaseImageCall(Script& script) {
  GuardedBaseImage source(script.Shape(12, 6));
  GuardedBaseImage dest(script.Shape(12, 6));
  BaseImage* from = &source.image;
  const std::vector<uint8_t> before = dest.Snapshot();
  switch (script.Byte() % 3) {
    case 0: {
      const int sx = script.Int(), sy = script.Int(), w = script.Int(), h = script.Int();
      const int dx = script.Int(), dy = script.Int();
      CopyBaseImageRect(sx, sy, w, h, dx, dy, from, &dest.image);
      dest.CheckUnchangedOutside(before, [&](int x, int y) {
        const int64_t fromX = int64_t{x} - dx + sx, fromY = int64_t{y} - dy + sy;
        return Within(fromX, sx, int64_t{sx} + w) && Within(fromY, sy, int64_t{sy} + h) &&
               Within(fromX, 0, source.image.width) && Within(fromY, 0, source.image.height);
      });
      break;
    }
    case 1: {
      const int x0 = script.Int(), y0 = script.Int(), w = script.Int(), h = script.Int();
      ClearBaseImageRect(&dest.image, x0, y0, w, h);
      dest.CheckUnchangedOutside(
          before, [&](int x, int y) { return Within(x, x0, int64_t{x0} + w) && Within(y, y0, int64_t{y0} + h); });
      break;
    }
    default: {
      const RECT s = script.Rect(), d = script.Rect();
      const bool bilinear = script.Flag();
      StretchBaseImageRect(s.left, s.top, s.right, s.bottom, from, d.left, d.top, d.right, d.bottom, &dest.image,
                           bilinear);
      dest.CheckUnchangedOutside(
          before, [&](int x, int y) { return Within(x, d.left, d.right) && Within(y, d.top, d.bottom); });
      break;
    }
  }
  source.pixels.CheckGuards();
}

// ---- MEMIMG images ----

struct GuardedMemImg {
  GuardedBytes pixels;
  MEMIMG image{};
  int bytesPerPixel;
  // Rows without padding, so the guards sit right after the last pixel.
  GuardedMemImg(const ImageShape& shape, int format, int usePalette, int useAlpha)
      : pixels(static_cast<size_t>(shape.width) * shape.height * PixelBytes(format, usePalette, useAlpha)),
        bytesPerPixel(PixelBytes(format, usePalette, useAlpha)) {
    if (SetupMemImg(&image, shape.width, shape.height, shape.width * bytesPerPixel, 0, format, usePalette, useAlpha, 1,
                    pixels.Data()) != 0 ||
        GetMemImgBytesPerPixel(image.Core) != bytesPerPixel)
      std::abort();
    image.Core->KeyColor = image.Pixels[0];
  }
  ~GuardedMemImg() { ReleaseMemImg(&image); }
  static int PixelBytes(int format, int usePalette, int useAlpha) {
    if (format >= kMemImgFormatChannel8) return format == kMemImgFormatChannel8 ? 1 : 2;
    if (usePalette) return 1;
    return format == kMemImgFormat32 || useAlpha ? 4 : 2;
  }
  std::vector<uint8_t> Snapshot() const {
    return {image.Pixels, image.Pixels + static_cast<size_t>(image.Width) * image.Height * bytesPerPixel};
  }
  template <typename Allowed>
  void CheckUnchangedOutside(const std::vector<uint8_t>& before, Allowed allowed) const {
    for (int y = 0; y < image.Height; ++y)
      for (int x = 0; x < image.Width; ++x) {
        if (allowed(x, y)) continue;
        const size_t at = (static_cast<size_t>(y) * image.Width + x) * bytesPerPixel;
        if (std::memcmp(before.data() + at, image.Pixels + at, bytesPerPixel) != 0) std::abort();
      }
    pixels.CheckGuards();
  }
};

void RunMemImgCall(Script& script) {
  const int format = script.Byte() & 1;
  const ImageShape destShape = script.Shape(16, 8);
  GuardedMemImg dest(destShape, format, 0, destShape.kind & 1 && format == kMemImgFormat16);
  const ImageShape sourceShape = script.Shape(12, 6);
  GuardedMemImg source(sourceShape, format, sourceShape.kind % 3 == 1, sourceShape.kind % 3 == 2);
  GuardedMemImg blend(script.Shape(12, 6), kMemImgFormatChannel8, 0, 0);
  MemImgDrawSettings settings;
  settings.DrawArea = script.Rect();
  settings.BlendMode = script.Byte() % 14;
  settings.BlendParam = script.Int();
  settings.BrightColor = script.Flag() ? 0xFFFFFF : script.Word();
  const int border = script.Byte();
  SetMemImgBlendImageBorder(border, script.Byte());
  const int transparent = script.Flag();
  const MEMIMG* blendImage = script.Flag() ? &blend.image : nullptr;
  const uint32_t color = script.Word();
  const std::vector<uint8_t> before = dest.Snapshot();
  const RECT& area = settings.DrawArea;
  auto inDrawArea = [&](int x, int y) { return x >= area.left && x < area.right && y >= area.top && y < area.bottom; };
  switch (script.Byte() % 9) {
    case 0: {
      const int x = script.Int(), y = script.Int();
      BlitMemImgAt(&dest.image, &source.image, x, y, transparent, blendImage, settings);
      dest.CheckUnchangedOutside(before, inDrawArea);
      break;
    }
    case 1: {
      const RECT r = script.Rect();
      const int rect[4] = {r.left, r.top, r.right, r.bottom};
      BlitMemImgToRect(&dest.image, &source.image, rect, transparent, blendImage, settings);
      dest.CheckUnchangedOutside(before, inDrawArea);
      break;
    }
    case 2: {
      const RECT box = script.Rect();
      FillMemImgBox(&dest.image, script.Flag() ? nullptr : &box, color, settings);
      dest.CheckUnchangedOutside(before, inDrawArea);
      break;
    }
    case 3: {
      MemImgLineRecord lines[3];
      for (MemImgLineRecord& line : lines) {
        const RECT ends = script.Rect();
        line = {ends.left, ends.top, ends.right, ends.bottom, color, 0};
      }
      DrawMemImgLines(&dest.image, lines, 1 + script.Byte() % 3, settings);
      const RECT ends = script.Rect();
      DrawMemImgLine(&dest.image, ends.left, ends.top, ends.right, ends.bottom, color, settings);
      dest.CheckUnchangedOutside(before, inDrawArea);
      break;
    }
    case 4: {
      MemImgVertex corners[3];
      for (MemImgVertex& corner : corners) {
        const RECT values = script.Rect();
        corner = {values.left, values.top, values.right, values.bottom};
      }
      MapMemImgTriangle(&dest.image, script.Flag() ? &source.image : nullptr, corners, transparent,
                        const_cast<MEMIMG*>(blendImage), color, settings);
      dest.CheckUnchangedOutside(before, inDrawArea);
      break;
    }
    case 5: {
      const bool whole = script.Flag();
      const RECT rect = script.Rect();
      const int dx = script.Int(), dy = script.Int();
      const RECT from = whole ? RECT{0, 0, source.image.Width, source.image.Height} : rect;
      CopyMemImgArea(&dest.image, &source.image, whole ? nullptr : &rect, dx, dy);
      dest.CheckUnchangedOutside(before, [&](int x, int y) {
        const int64_t fromX = int64_t{x} - dx + from.left, fromY = int64_t{y} - dy + from.top;
        return Within(fromX, from.left, from.right) && Within(fromY, from.top, from.bottom) &&
               Within(fromX, 0, source.image.Width) && Within(fromY, 0, source.image.Height);
      });
      break;
    }
    case 6: {
      const RECT rect = script.Rect();
      FillMemImgRaw(&dest.image, script.Flag() ? nullptr : &rect, color);
      dest.pixels.CheckGuards();
      break;
    }
    case 7: {
      GuardedBaseImage base(script.Shape(12, 6));
      GuardedBaseImage alpha(script.Shape(12, 6));
      const RECT from = script.Rect();  // x, y, width, height.
      const int dx = script.Int(), dy = script.Int();
      FillMemImgFromBaseImage(&base.image, script.Flag() ? &alpha.image : nullptr, &dest.image, from.left, from.top,
                              from.right, from.bottom, dx, dy, transparent);
      dest.CheckUnchangedOutside(before, [&](int x, int y) {
        const int64_t fromX = int64_t{x} - dx + from.left, fromY = int64_t{y} - dy + from.top;
        return Within(fromX, from.left, int64_t{from.left} + from.right) &&
               Within(fromY, from.top, int64_t{from.top} + from.bottom) && fromX >= 0 && fromY >= 0;
      });
      base.pixels.CheckGuards();
      alpha.pixels.CheckGuards();
      break;
    }
    default: {
      // A view with any rectangle, drawn into whether it was made or refused, and again once it
      // is released.
      const RECT r = script.Rect();
      const int x = script.Int(), y = script.Int();
      MEMIMG view{};
      MakeMemImgView(&view, &dest.image, r.left, r.top, r.right, r.bottom);
      BlitMemImgAt(&view, &source.image, x, y, transparent, blendImage, settings);
      FillMemImgBox(&view, nullptr, color, settings);
      ReleaseMemImg(&view);
      BlitMemImgAt(&view, &source.image, x, y, transparent, blendImage, settings);
      CopyMemImgArea(&dest.image, &view, nullptr, x, y);
      dest.pixels.CheckGuards();
      break;
    }
  }
  source.pixels.CheckGuards();
  blend.pixels.CheckGuards();
}

// ---- The library on one path ----

// The fonts made at start-up: the default font, an edge font and an antialiased edge font.
constexpr size_t kStartFonts = 3;
// A font costs a glyph cache of its own (on the device, an image and a graph of 512 x 512 pixels or
// more, cleared when made): an input makes at most this many, each behind a key byte.
constexpr size_t kMadeFontLimit = 2;
constexpr uint8_t kMakeFontKey = 0xF0;

struct Graphics {
  bool running = false;
  std::vector<int> handles;  // Made by the script, live or deleted since.
  std::vector<int> fonts;    // The start-up fonts, then the script's, live or deleted since.
};

Graphics g_graphics;

void ResetGraphics();

void StartGraphics(bool software) {
  if (g_graphics.running) return;
  // The window's single-instance lock lives in a directory of its own; the library stays up until
  // the process ends, and only the directory is removed then.
  char pattern[] = "/tmp/zyvel-fuzz-draws-XXXXXX";
  const char* directory = mkdtemp(pattern);
  if (!directory) std::abort();
  static const std::string kept = directory;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(kept, ignored);
  });
  platform::testing::UseDummyVideoDriver();
  platform::testing::UseSoundDriver("dummy");
  platform::testing::UseManualSoundMixing(true);  // Nothing plays: the sound thread stays idle.
  platform::testing::SetDisplayModes({{640, 480, 32, 60}, {640, 480, 16, 60}}, {1024, 768, 32, 60});
  platform::testing::SetWindowLockDirectory(kept);
  platform::testing::CaptureDebugOutput([](const std::string&) {});
  platform::testing::UseFakeClock(true);
  platform::testing::SetFakeClockMilliseconds(1000);
  platform::testing::DriveFakeClockFromThisThread(true);
  g_runtime.log.fileOutputOff = 1;
  SetScreenMode(kScreenWidth, kScreenHeight, 32, 60);
  SetHardwareAccelFlag(software ? 0 : 1);
  if (InitializeLibrary() != 0 || (g_screenSettings.HardwareInUse != 0) == software) std::abort();
  // A mask that holds back about every fifth pixel, for the calls drawn while masking is on.
  CreateMaskScreen();
  if (g_maskScreen.MaskBuffer)
    for (int y = 0; y < g_maskScreen.MaskHeight; ++y)
      for (int x = 0; x < g_maskScreen.MaskWidth; ++x)
        g_maskScreen.MaskBuffer[y * g_maskScreen.MaskPitch + x] = (x * 7 + y * 3) % 5 == 0;
  UpdateMaskImageTexture(nullptr);
  g_graphics.fonts = {QueryDefaultFontHandle(), CreateFontToHandle(nullptr, 12, -1, FONT_TYPE_EDGE, -1, -1, 0, -1, -1),
                      CreateFontToHandle(nullptr, 10, -1, FONT_TYPE_ANTIALIAS_EDGE, -1, 2, 0, -1, -1)};
  g_graphics.running = true;
  ResetGraphics();
}

// Back to the state every input starts from, run after each input: an input draws the same
// whatever ran before it, and what it made is freed within its own run. The fonts keep their
// cache graphs, made again only where the script deleted them (the costliest thing here), and
// forget their glyphs.
void ResetGraphics() {
  SetUseMaskFlag(0);
  SelectDrawTarget(SCREEN_BACK);
  SetBlendGraph(-1, 0, 0);
  for (const int handle : g_graphics.handles) DeleteGraphHandle(handle);
  g_graphics.handles.clear();
  for (size_t i = kStartFonts; i < g_graphics.fonts.size(); ++i) DeleteFontHandle(g_graphics.fonts[i]);
  g_graphics.fonts.resize(kStartFonts);
  for (const int font : g_graphics.fonts) {
    SetFontCharSpacing(0, font);
    CreateFontCacheGraphs(font);
    // Slots fill from the first, so an unused first slot means a cache that holds nothing.
    const FontRecord* record = GetFontRecord(font);
    if (record && record->Slots[0].Used) ResetFontGlyphCache(font);
  }
  SetDrawClipArea(0, 0, kScreenWidth, kScreenHeight);
  SetDrawBlendMode(BLEND_MODE_COPY, 255);
  SetDrawBright(255, 255, 255);
  SetDrawFilterMode(0);
  SetCreateAlphaGraph(0);
  SetCreateRenderTargetGraph(0);
  SetCreateGraphColorBits(32);
  ClearDrawScreenAll();
}

// A graph the script made (live or deleted), a screen, -1, or any word.
int AnyHandle(Script& script) {
  const uint8_t selector = script.Byte();
  const std::vector<int>& handles = g_graphics.handles;
  if (selector < 0xC0 && !handles.empty()) return handles[selector % handles.size()];
  if (selector < 0xE0) return -1 - selector % 5;
  return static_cast<int>(script.Word());
}

// A font made at start-up or by the script (live or deleted), or any word.
int AnyFont(Script& script) {
  const uint8_t selector = script.Byte();
  const std::vector<int>& fonts = g_graphics.fonts;
  return selector < 0xF0 ? fonts[selector % fonts.size()] : static_cast<int>(script.Word());
}

constexpr const char* kFaces[] = {nullptr, "", "No Such Face"};

// A font from any size, thickness, type, character set, edge size and slant, in the default face,
// an empty one or one no machine has. The check value is the script's rather than the library's
// running count, so that the font's handle is the same whatever ran before.
void MakeFont(Script& script) {
  if (g_graphics.fonts.size() >= kStartFonts + kMadeFontLimit) return;
  const int size = script.Int(), thickness = script.Int(), type = script.Int();
  const int charSet = script.Flag() ? -1 : script.Int();
  const int edgeSize = script.Int(), italic = script.Int();
  const char* face = kFaces[script.Byte() % std::size(kFaces)];
  const int slot = script.Flag() ? -1 : script.Int();
  const int check = script.Byte();
  const int font = CreateFontToHandle(face, size, thickness, type, charSet, edgeSize, italic, slot, check);
  if (font != -1) g_graphics.fonts.push_back(font);
}

void Remember(int handle) {
  if (handle != -1) g_graphics.handles.push_back(handle);
}

// The largest texture side the device takes: a graph longer than this spans several textures
// whatever the screen.
constexpr int kLargestTextureSide = 4096;

// A graph's size, at least `least` a side: mostly small; sometimes a side as long as the screen's
// width or up to 96 longer (which splits a graph into textures of power-of-two sides), or a few
// texels either side of the largest texture, with the other side short so that the graph stays
// cheap.
ImageShape AnyGraphSize(Script& script, int least, int maxWidth, int maxHeight) {
  const uint8_t selector = script.Byte();
  const int first = script.Byte(), second = script.Byte();
  switch (selector % 16) {
    case 13:
      return {least + first % maxWidth, kScreenWidth + second % 96, 0};
    case 14:
      return {kScreenWidth + first % 96, least + second % maxHeight, 0};
    case 15: {
      const int longSide = kLargestTextureSide - 8 + first % 24, shortSide = 1 + (second & 1);
      return second & 2 ? ImageShape{shortSide, longSide, 0} : ImageShape{longSide, shortSide, 0};
    }
    default:
      return {least + first % maxWidth, least + second % maxHeight, 0};
  }
}

void MakeGraphFromImages(Script& script) {
  ImageShape shape = AnyGraphSize(script, 1, 40, 24);
  shape.kind = script.Byte();
  GuardedBaseImage color(shape);
  GuardedBaseImage alpha(ImageShape{shape.width, shape.height, 0});
  const bool withAlpha = script.Flag();
  // The pixels: up to 256 of the script's bytes, repeated and varied so that a short script, or a
  // large image, still gives every pixel a value and leaves the script to the calls after it.
  const size_t bytes = static_cast<size_t>(color.image.pitch) * shape.height;
  uint8_t fromScript[256];
  const size_t taken = std::min(bytes, std::size(fromScript));
  for (size_t i = 0; i < taken; ++i) fromScript[i] = script.Byte();
  for (size_t i = 0; i < bytes; ++i) color.image.pixels[i] = static_cast<uint8_t>(fromScript[i % taken] ^ (i * 29));
  const int mirror = script.Flag();
  Remember(CreateGraphFromImages(&color.image, withAlpha ? &alpha.image : nullptr, mirror, mirror));
  color.pixels.CheckGuards();
  alpha.pixels.CheckGuards();
}

// ---- Graphs with mip chains ----

// A level's side: halved per level, never below one.
int LevelSide(int side, int level) { return std::max(1, side >> level); }

// A DDS file of the given levels in memory: DXT1 or DXT5 blocks, or A8R8G8B8 or R5G6B5 pixels by
// their Direct3D format numbers; its data holds every level it announces.
std::vector<uint8_t> MakeDdsFile(int width, int height, int levels, int format, uint8_t seed) {
  constexpr uint32_t kFourCCs[] = {0x31545844u, 0x35545844u, 21, 23};  // "DXT1", "DXT5".
  const bool blocks = format < 2;
  const int unitBytes = format == 0 ? 8 : format == 1 ? 16 : format == 2 ? 4 : 2;
  std::vector<uint8_t> file(128);
  auto put = [&](size_t at, uint32_t value) { std::memcpy(file.data() + at, &value, 4); };
  put(0, 0x20534444u);  // "DDS ".
  put(4, 124);
  put(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);  // Caps, height, width, pixel format, mip count.
  put(12, static_cast<uint32_t>(height));
  put(16, static_cast<uint32_t>(width));
  put(28, static_cast<uint32_t>(levels));
  put(76, 32);
  put(80, 0x4);  // The four-character code names the format.
  put(84, kFourCCs[format]);
  put(108, 0x1000 | 0x8 | 0x400000);  // Texture, complex, mip map.
  for (int level = 0; level < levels; ++level) {
    const int w = LevelSide(width, level), h = LevelSide(height, level);
    const size_t units = blocks ? static_cast<size_t>((w + 3) / 4) * ((h + 3) / 4) : static_cast<size_t>(w) * h;
    const size_t at = file.size();
    file.resize(at + units * unitBytes);
    for (size_t i = 0; i < units * unitBytes; ++i) file[at + i] = static_cast<uint8_t>(seed ^ (i * 29 + level * 53));
  }
  return file;
}

// A graph whose picture brings smaller levels after its top one: an image made here with its levels
// packed at their own widths (as texture upload reads them), or a DDS file loaded from memory as a
// program loads one. The buffer holds exactly the levels the image claims, so a read past them
// is the library's. Up to seven levels: one more than a 40 x 24 picture has.
void MakeMipGraph(Script& script) {
  const ImageShape size = AnyGraphSize(script, 1, 40, 24);
  const int width = size.width, height = size.height;
  const int kind = script.Byte() % 9;  // The five base image formats, then the four DDS formats.
  const int levels = 2 + script.Byte() % 6;
  const uint8_t seed = script.Byte();
  const bool withAlpha = script.Flag();
  const int mirror = script.Flag();
  BaseImage color{};
  std::vector<uint8_t> pixels;
  if (kind < 5) {
    color.color = BaseImageFormat(kind);
    color.width = width;
    color.height = height;
    color.pitch = BaseImagePitch(ImageShape{width, height, kind});
    size_t bytes = static_cast<size_t>(color.pitch) * height;
    for (int level = 1; level < levels; ++level)
      bytes += static_cast<size_t>(LevelSide(width, level)) * LevelSide(height, level) * color.color.bytesPerPixel;
    pixels.resize(bytes);
    for (size_t i = 0; i < bytes; ++i) pixels[i] = static_cast<uint8_t>(seed ^ (i * 29));
    color.pixels = pixels.data();
    color.mipMapCount = levels;
  } else {
    const std::vector<uint8_t> file = MakeDdsFile(width, height, levels, kind - 5, seed);
    if (LoadBaseImagePlain(nullptr, file.data(), static_cast<int>(file.size()), 1, &color, 0) != 0) return;
  }
  GuardedBaseImage alpha(ImageShape{width, height, 0});
  Remember(CreateGraphFromImages(&color, withAlpha ? &alpha.image : nullptr, mirror, mirror));
  alpha.pixels.CheckGuards();
  if (kind >= 5) ReleaseBaseImage(&color);
}

void LockAndRead(const RECT& area) {
  BaseImage locked{};
  if (LockDrawScreenBuffer(&area, &locked) != 0) return;
  // Every byte the lock hands out is read, so a lock reaching past the target shows.
  uint32_t sum = 0;
  const int bytes = locked.color.bytesPerPixel;
  for (int y = 0; y < locked.height; ++y)
    for (int i = 0; i < locked.width * bytes; ++i) sum += locked.pixels[static_cast<int64_t>(y) * locked.pitch + i];
  UnlockDrawScreenBuffer();
  if (sum == 0xFFFFFFFF) std::abort();  // Keeps the reads.
}

// Texts in CP932: letters, spaces, kana and kanji, and a lead byte with no second byte.
constexpr const char* kTexts[] = {"A",     "Zyvel 1.0", "  W i d e  ", "\x82\xa0\x82\xa2\x82\xa4", "\x93\xfa\x96\x7b",
                                  "ab\x81"};

// The glyph lists hold this many bytes of a string without a buffer of their own.
constexpr int kStaticTextBytes = 256;

// A text: a fixed one; up to 255 of the script's bytes (control characters, lead bytes with or
// without their second byte, at the end among them); a run of up to eight of its bytes repeated
// to a length past the static glyph lists (odd lengths among them), which keeps the glyphs to make
// few; or the empty string.
std::string AnyText(Script& script) {
  const uint8_t selector = script.Byte();
  if (selector < 0x80) return kTexts[selector % std::size(kTexts)];
  std::string text;
  if (selector < 0xC0) {
    const int length = script.Byte();
    for (int i = 0; i < length; ++i) text += static_cast<char>(script.Byte());
  } else if (selector < 0xF0) {
    std::string run;
    for (int i = 1 + script.Byte() % 8; i > 0; --i) run += static_cast<char>(script.Byte());
    const size_t length = kStaticTextBytes + 1 + script.Byte() * 7;
    while (text.size() < length) text += run;
    text.resize(length);
  }
  return text;
}

constexpr uint8_t kDeleteAllGraphsKey = 0xDA;

// One call: a byte for the transparent flag, a byte choosing the call, then its arguments in the
// order of the call's parameters.
void RunGraphicsCall(Script& script) {
  const int transparent = script.Flag();
  switch (script.Byte() % 32) {
    case 0: {
      const ImageShape size = AnyGraphSize(script, 0, 48, 30);
      Remember(MakeBlankGraph(size.width, size.height));
      break;
    }
    case 1:
      MakeGraphFromImages(script);
      break;
    case 2: {
      const RECT r = script.Rect();  // x, y, width, height.
      Remember(CutSubGraph(r.left, r.top, r.right, r.bottom, AnyHandle(script)));
      break;
    }
    case 3:
      DeleteGraphHandle(AnyHandle(script));
      break;
    case 4:
      SelectDrawTarget(AnyHandle(script));
      break;
    case 5: {
      const RECT area = script.Rect();
      SetDrawClipArea(area.left, area.top, area.right, area.bottom);
      break;
    }
    case 6: {
      const int mode = script.Flag() ? script.Byte() % 14 : script.Int();
      SetDrawBlendMode(mode, script.Int());
      const int red = script.Int(), green = script.Int(), blue = script.Int();
      SetDrawBright(red, green, blue);
      break;
    }
    case 7: {
      const int graph = AnyHandle(script), border = script.Int(), range = script.Int();
      SetBlendGraph((script.Byte() & 3) == 0 ? -1 : graph, border, range);
      break;
    }
    case 8: {
      const int x = script.Int(), y = script.Int();
      DrawGraphAt(x, y, AnyHandle(script), transparent);
      break;
    }
    case 9: {
      const RECT r = script.Rect();
      DrawGraphStretched(r.left, r.top, r.right, r.bottom, AnyHandle(script), transparent);
      break;
    }
    case 10: {
      const float x1 = script.Float(), y1 = script.Float(), x2 = script.Float(), y2 = script.Float();
      DrawGraphStretchedF(x1, y1, x2, y2, AnyHandle(script), transparent);
      break;
    }
    case 11: {
      const int x = script.Int(), y = script.Int();
      DrawGraphMirrored(x, y, AnyHandle(script), transparent);
      break;
    }
    case 12: {
      const int x = script.Int(), y = script.Int();
      const RECT source = script.Rect();  // x, y, width, height.
      const int graph = AnyHandle(script);
      DrawGraphRect(x, y, source.left, source.top, source.right, source.bottom, graph, transparent, script.Flag());
      break;
    }
    case 13: {
      float c[8];
      for (float& value : c) value = script.Float();
      DrawGraphQuad(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], AnyHandle(script), transparent);
      break;
    }
    case 14: {
      const float x1 = script.Float(), y1 = script.Float(), x2 = script.Float(), y2 = script.Float();
      const RECT source = script.Rect();  // x, y, width, height.
      DrawGraphPartStretchedF(x1, y1, x2, y2, source.left, source.top, source.right, source.bottom, AnyHandle(script),
                              transparent);
      break;
    }
    case 15:
    case 16: {
      const RECT r = script.Rect();
      const unsigned color = script.Word();
      switch (script.Byte() % 3) {
        case 0:
          DrawFilledBox(r.left, r.top, r.right, r.bottom, color);
          break;
        case 1:
          DrawOutlineBox(r.left, r.top, r.right, r.bottom, color);
          break;
        default:
          DrawBoxShape(r.left, r.top, r.right, r.bottom, color, script.Flag());
          break;
      }
      break;
    }
    case 17: {
      const RECT area = script.Rect();
      ClearDrawScreen(script.Flag() ? nullptr : &area);
      break;
    }
    case 18: {
      const int graph = AnyHandle(script);
      const RECT color = script.Rect();  // Red, green, blue, alpha.
      FillGraphColor(graph, color.left, color.top, color.right, color.bottom);
      break;
    }
    case 19: {
      const RECT r = script.Rect();
      CaptureDrawScreenToGraph(r.left, r.top, r.right, r.bottom, AnyHandle(script));
      break;
    }
    case 20:
      LockAndRead(script.Rect());
      break;
    case 21:
      SetUseMaskFlag(script.Flag());
      break;
    case 22: {
      GraphRectPiece pieces[4];
      for (GraphRectPiece& piece : pieces) {
        const RECT at = script.Rect();  // x, y, source x, source y.
        const int width = script.Int(), height = script.Int();
        piece = {at.left, at.top, at.right, at.bottom, width, height};
      }
      const int graph = AnyHandle(script);
      DrawGraphRectsOnDevice(graph, pieces, 1 + script.Byte() % 4);
      break;
    }
    case 23:
      SetDrawFilterMode(script.Flag() ? script.Byte() % 3 : script.Int());
      break;
    case 24: {
      const bool alpha = script.Flag(), renderTarget = script.Flag(), sixteen = script.Flag();
      SetCreateAlphaGraph(alpha);
      SetCreateRenderTargetGraph(renderTarget);
      SetCreateGraphColorBits(sixteen ? 16 : 32);
      break;
    }
    case 25:
      if (script.Flag())
        RunBaseImageCall(script);
      else
        RunMemImgCall(script);
      break;
    case 26: {
      const int x = script.Int(), y = script.Int();
      const std::string text = AnyText(script);
      const unsigned color = script.Word(), edgeColor = script.Word();
      const int font = AnyFont(script);
      DrawTextWithFont(x, y, text.c_str(), color, font, edgeColor, script.Flag());
      break;
    }
    case 27:
      // Rarely: it takes the fonts' cache graphs too, which are dear to make again.
      if (script.Byte() == kDeleteAllGraphsKey) DeleteAllGraphs();
      break;
    case 28: {
      const int spacing = script.Int();
      SetFontCharSpacing(spacing, AnyFont(script));
      break;
    }
    case 30:
      MakeMipGraph(script);
      break;
    case 31:
      if (script.Flag()) {
        if (script.Byte() == kMakeFontKey) MakeFont(script);
      } else if (g_graphics.fonts.size() > kStartFonts) {
        DeleteFontHandle(g_graphics.fonts[kStartFonts + script.Byte() % (g_graphics.fonts.size() - kStartFonts)]);
      }
      break;
    default: {
      const std::string text = AnyText(script);
      const int length = script.Int(), font = AnyFont(script);
      MeasureTextWidth(text.c_str(), length, font, script.Flag());
      break;
    }
  }
}

// One input on the given path.
int RunHostileDraws(bool software, const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  StartGraphics(software);
  Script script{{data, size}};
  while (!script.Done()) RunGraphicsCall(script);
  // Draws the vertices still queued on the device, and reads the whole target back.
  LockAndRead(RECT{0, 0, g_drawState.DrawTargetWidth, g_drawState.DrawTargetHeight});
  ResetGraphics();
  return 0;
}

}  // namespace
