// Table entries of platform/gdi.h and the stand-in's own GDI records (gdi_object.h): device
// contexts, objects, DIB output and sections, fonts and glyphs.
#include <climits>
#include <cstring>

#include "platform/gdi_object.h"
#include "platform_call_checks.h"
#include "platform_call_table.h"

namespace platform_calls {

namespace {

// Stringizes the name and makes the variadic arguments the body of a lambda over the source and
// world, so statements with commas in them pass through whole; the attributes cover bodies that
// never read s or w.
#define ENTRY(name, header, ...)                                                                               \
  PlatformCall {                                                                                               \
#name, header, []([[maybe_unused]] PlatformSource & s, [[maybe_unused]] PlatformWorld & w) { __VA_ARGS__ } \
  }

// A 16 x 16 DIB in one of the shapes a program hands over: 32-bit, 8-bit with a palette behind a
// header of 40, 108 or 124 bytes, 16-bit 5-6-5 bit fields, 24-bit, and 32-bit top down. The pixel
// bytes are as many as the header says; what the header says is the caller's part.
struct DibFixture {
  // Width and height in pixels; bits is sized for 4 bytes a pixel, the deepest shape, so 16 * 16 *
  // 4 = 1024 bytes serve every shape.
  static constexpr int kSide = 16;
  // Room for the largest header, 124 bytes, plus 256 four-byte palette entries: 1148 bytes.
  // Zero-filled, so header fields past the first 40 bytes and each entry's fourth byte stay zero.
  // The alignment lets info() reinterpret it.
  alignas(8) unsigned char header[124 + 256 * 4] = {};
  alignas(8) unsigned char bits[kSide * kSide * 4] = {};

  // Shape 0, and any value outside 1 to 6, keeps the defaults set here: a 40-byte header, 32 bits
  // and BI_RGB, bottom up.
  explicit DibFixture(int shape) {
    BITMAPINFOHEADER info{};
    info.biSize = 40;
    info.biWidth = kSide;
    info.biHeight = kSide;
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;
    DWORD masks[3] = {};
    switch (shape) {
      case 1:
      case 2:
      case 3:
        // The palette starts right after the chosen header. For shape 3 the last entry ends at 124
        // + 256 * 4 = 1148 bytes, exactly the array's size.
        info.biSize = shape == 1 ? 40 : shape == 2 ? 108 : 124;
        info.biBitCount = 8;
        info.biClrUsed = 256;
        // Entries are written in blue, green, red order with the fourth byte left zero; i * 3
        // wraps on the cast, so entry 100 gets red 44.
        for (int i = 0; i < 256; ++i) {
          unsigned char* entry = header + info.biSize + i * 4;
          entry[0] = static_cast<unsigned char>(i);
          entry[1] = static_cast<unsigned char>(255 - i);
          entry[2] = static_cast<unsigned char>(i * 3);
        }
        break;
      case 4:
        info.biBitCount = 16;
        info.biCompression = BI_BITFIELDS;
        // Red 5 bits, green 6, blue 5. The three masks go right after the 40-byte header, where
        // BI_BITFIELDS places them.
        masks[0] = 0xF800;
        masks[1] = 0x07E0;
        masks[2] = 0x001F;
        std::memcpy(header + 40, masks, sizeof masks);
        break;
      case 5:
        info.biBitCount = 24;
        break;
      case 6:
        // A negative height marks the rows as top down.
        info.biHeight = -kSide;
        break;
      default:
        break;
    }
    // Written last, but palette and masks begin at offset 40 or later, so the 40-byte header never
    // overlaps them. For the 108- and 124-byte sizes, the bytes from 40 up to biSize stay zero.
    std::memcpy(header, &info, sizeof info);
    // A fixed pattern that wraps modulo 256: byte 0 is 7, byte 1 is 38, byte 9 is 286 - 256 = 30.
    for (size_t i = 0; i < sizeof bits; ++i) bits[i] = static_cast<unsigned char>(i * 31 + 7);
  }
  // Hands the header bytes out as the BITMAPINFO the drawing calls read, palette or masks
  // included.
  const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(header); }
};
// Number of shapes, 0 through 6, offered to Choice.
constexpr int kDibShapes = 7;

// Picks the window DC, the memory DC or the screen's DC, then lets DrawHandle swap the pick for
// another handle.
HDC DrawDc(PlatformSource& s, const char* name, const PlatformWorld& w) {
  HDC dc = nullptr;
  // Choice 0 and any unlisted value fall to the window DC.
  switch (s.Choice(name, 3)) {
    case 1:
      dc = w.memoryDc;
      break;
    case 2:
      dc = GetDC(nullptr);  // The screen's.
      break;
    default:
      dc = w.windowDc;
      break;
  }
  return static_cast<HDC>(DrawHandle(s, name, w, dc));
}

// DrawHandle runs before Choice on every path, so the source is read in the same order whichever
// object is returned. Its result is used only when the choice is 0.
HGDIOBJ DrawObject(PlatformSource& s, const char* name, const PlatformWorld& w) {
  HGDIOBJ drawn = DrawHandle(s, name, w, w.brush);
  switch (s.Choice(name, 5)) {
    case 1:
      return w.font;
    case 2:
      return w.bitmap;
    case 3:
      return GetStockObject(WHITE_BRUSH);
    case 4:
      return GetStockObject(NULL_BRUSH);
    default:
      return drawn;
  }
}

// The stock brush stays, whatever is done to it.
void CheckStockBrushLives() {
  // With no buffer and size 0, GetObjectA returns the size the object needs. A result of 0 means
  // the handle no longer names an object.
  HGDIOBJ white = GetStockObject(WHITE_BRUSH);
  if (!white || GetObjectA(white, 0, nullptr) == 0) ReportWrongResult("the stock white brush is gone");
}

}  // namespace

// The table is built once, on the first call, and every later call returns the same vector by
// reference.
const std::vector<PlatformCall>& GdiCalls() {
  static const std::vector<PlatformCall> table = {
    ENTRY(GetDC, "gdi.h", HWND window = DrawWindow(s, "window", w); if (HDC dc = GetDC(window)) ReleaseDC(window, dc);),
    ENTRY(ReleaseDC, "gdi.h", HDC dc = GetDC(w.window); HWND window = DrawWindow(s, "window", w);
          HDC target = static_cast<HDC>(DrawHandle(s, "dc", w, dc));
          if (!ReleaseDC(window, target) || target != dc) ReleaseDC(w.window, dc);),
    ENTRY(CreateCompatibleDC, "gdi.h", if (HDC dc = CreateCompatibleDC(DrawDc(s, "dc", w))) DeleteDC(dc);),
    ENTRY(DeleteDC, "gdi.h", HDC dc = CreateCompatibleDC(nullptr);
          HDC target = static_cast<HDC>(DrawHandle(s, "dc", w, dc));
          if (!DeleteDC(target) || target != dc) DeleteDC(dc);),
    ENTRY(SelectObject, "gdi.h", HDC dc = CreateCompatibleDC(nullptr);
          HDC target = static_cast<HDC>(DrawHandle(s, "dc", w, dc)); HGDIOBJ object = DrawObject(s, "object", w);
          HGDIOBJ previous = SelectObject(target, object); if (previous && target == dc) SelectObject(dc, previous);
          DeleteDC(dc);),
    // Deleting a stock object is allowed and does nothing.
    ENTRY(DeleteObject, "gdi.h", HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
          HGDIOBJ drawn = DrawHandle(s, "object", w, brush); const int choice = s.Choice("object (a stock one)", 3);
          HGDIOBJ target = choice == 1   ? GetStockObject(WHITE_BRUSH)
                           : choice == 2 ? GetStockObject(BLACK_BRUSH)
                                         : drawn;
          if (!DeleteObject(target) || target != brush) DeleteObject(brush); CheckStockBrushLives();),
    ENTRY(GetObjectA, "gdi.h", HGDIOBJ object = DrawObject(s, "object", w); unsigned char out[128];
          void* target = s.Nullable("out", out); GetObjectA(object, s.Length("size", 128, 128, true), target);),
    ENTRY(GetCurrentObject, "gdi.h", HDC dc = DrawDc(s, "dc", w); GetCurrentObject(
              dc, static_cast<UINT>(s.Value("kind", {OBJ_BRUSH, OBJ_PEN, OBJ_FONT, OBJ_BITMAP, OBJ_REGION})));),
    ENTRY(GetDeviceCaps, "gdi.h", HDC dc = DrawDc(s, "dc", w);
          GetDeviceCaps(dc, static_cast<int>(s.Value("index", {BITSPIXEL, HORZRES, VERTRES, PLANES, VREFRESH})));),
    ENTRY(CreateSolidBrush, "gdi.h",
          if (HBRUSH brush = CreateSolidBrush(s.Unsigned("color", RGB(1, 2, 3)))) DeleteObject(brush);),
    ENTRY(GetStockObject, "gdi.h",
          GetStockObject(
              static_cast<int>(s.Value("index", {WHITE_BRUSH, BLACK_BRUSH, NULL_BRUSH, 1, 2, 3, 6, 7, 8, 16, 17})));),
    ENTRY(SetDIBitsToDevice, "gdi.h", const DibFixture dib(s.Choice("info (shape)", kDibShapes));
          HDC dc = DrawDc(s, "dc", w); const int x = s.Int("destinationX", 0); const int y = s.Int("destinationY", 0);
          const DWORD width = s.Unsigned("width", 16); const DWORD height = s.Unsigned("height", 16);
          const int sourceX = s.Int("sourceX", 0); const int sourceY = s.Int("sourceY", 0);
          const UINT startScan = s.Unsigned("startScan", 0); const UINT scanLines = s.Unsigned("scanLines", 16);
          SetDIBitsToDevice(dc, x, y, width, height, sourceX, sourceY, startScan, scanLines, dib.bits, dib.info(),
                            static_cast<UINT>(s.Value("usage", {DIB_RGB_COLORS, 1, 2})));),
    ENTRY(StretchDIBits, "gdi.h", const DibFixture dib(s.Choice("info (shape)", kDibShapes));
          HDC dc = DrawDc(s, "dc", w); const int x = s.Int("destinationX", 0); const int y = s.Int("destinationY", 0);
          const int width = s.Int("destinationWidth", 32); const int height = s.Int("destinationHeight", 32);
          const int sourceX = s.Int("sourceX", 0); const int sourceY = s.Int("sourceY", 0);
          const int sourceWidth = s.Int("sourceWidth", 16); const int sourceHeight = s.Int("sourceHeight", 16);
          const UINT usage = static_cast<UINT>(s.Value("usage", {DIB_RGB_COLORS, 1, 2}));
          StretchDIBits(dc, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight, dib.bits, dib.info(),
                        usage, s.Unsigned("rasterOperation", SRCCOPY));),
    // A section of each shape; a 5-6-5 section keeps its green's sixth bit.
    ENTRY(
        CreateDIBSection, "gdi.h", const DibFixture dib(s.Choice("info (shape)", kDibShapes));
        HDC dc = DrawDc(s, "dc", w); void* bits = nullptr; void** bitsOut = s.Nullable("bitsOut", &bits);
        const UINT usage = static_cast<UINT>(s.Value("usage", {DIB_RGB_COLORS, 1, 2}));
        HBITMAP section = CreateDIBSection(dc, dib.info(), usage, bitsOut, nullptr, s.Unsigned("offset", 0));
        if (section && bits && dib.info()->bmiHeader.biBitCount == 16) {
          // The section has to be selected into a DC before FillRect can paint into the pixel
          // memory behind bits.
          HDC memory = CreateCompatibleDC(nullptr);
          // The previous object is put back before DeleteDC, so the section is no longer selected
          // when it is deleted below.
          HGDIOBJ previous = SelectObject(memory, section);
          HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
          // Covers all 16 x 16 pixels, so the first pixel read below is among those painted.
          RECT all{0, 0, DibFixture::kSide, DibFixture::kSide};
          FillRect(memory, &all, white);
          DeleteObject(white);
          SelectObject(memory, previous);
          DeleteDC(memory);
          // Only shape 4 has 16 bits a pixel, so this reads one 5-6-5 pixel. Full white sets every
          // mask bit: 0xF800 | 0x07E0 | 0x001F = 0xFFFF. A green channel holding 5 bits instead of
          // 6 would show 0xFFDF.
          const uint16_t pixel = *static_cast<const uint16_t*>(bits);
          if (pixel != 0xFFFF) ReportWrongResult("white in a 5-6-5 section is " + std::to_string(pixel));
        } if (section) DeleteObject(section);),
    ENTRY(CreateCompatibleBitmap, "gdi.h", HDC dc = DrawDc(s, "dc", w); const int width = s.Int("width", 16);
          if (HBITMAP bitmap = CreateCompatibleBitmap(dc, width, s.Int("height", 16))) DeleteObject(bitmap);),
    ENTRY(
        CreateFontA, "gdi.h", const int height = s.Int("height", 16); const int width = s.Int("width", 0);
        const int escapement = s.Int("escapement", 0); const int orientation = s.Int("orientation", 0);
        const int weight = static_cast<int>(s.Value("weight", {FW_NORMAL, FW_DONTCARE, FW_BOLD, 1000, 1001}));
        const DWORD italic = s.Unsigned("italic", 0); const DWORD underline = s.Unsigned("underline", 0);
        const DWORD strikeOut = s.Unsigned("strikeOut", 0);
        const DWORD charSet =
            static_cast<DWORD>(s.Value("charSet", {SHIFTJIS_CHARSET, ANSI_CHARSET, DEFAULT_CHARSET, HANGEUL_CHARSET,
                                                   GB2312_CHARSET, CHINESEBIG5_CHARSET, 255, 256}));
        const DWORD outPrecision = s.Unsigned("outPrecision", OUT_DEFAULT_PRECIS);
        const DWORD clipPrecision = s.Unsigned("clipPrecision", CLIP_DEFAULT_PRECIS);
        const DWORD quality =
            static_cast<DWORD>(s.Value("quality", {ANTIALIASED_QUALITY, DEFAULT_QUALITY, NONANTIALIASED_QUALITY, 5}));
        const DWORD pitch =
            static_cast<DWORD>(s.Value("pitchAndFamily", {DEFAULT_PITCH, FIXED_PITCH, VARIABLE_PITCH, 3}));
        const char* face = s.Nullable("faceName", s.Text("faceName", "MS Gothic"));
        HFONT font = CreateFontA(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                                 outPrecision, clipPrecision, quality, pitch, face);
        if (font) {
          // A font that was created is put through a fresh memory DC, so its metrics and a glyph
          // are taken from the font just made. The results are not checked.
          HDC dc = CreateCompatibleDC(nullptr);
          SelectObject(dc, font);
          TEXTMETRICA metrics;
          GetTextMetricsA(dc, &metrics);
          GLYPHMETRICS glyph;
          // Each MAT2 entry is a FIXED value of fraction then integer part, so {0, 1} is 1.0 and
          // the matrix is the identity.
          const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
          // A size of 0 with a null buffer asks only for the glyph metrics and the byte count
          // needed; no bitmap is written.
          GetGlyphOutlineA(dc, 'W', GGO_GRAY4_BITMAP, &glyph, 0, nullptr, &identity);
          // The DC goes first, so the font is no longer selected anywhere when DeleteObject frees
          // it.
          DeleteDC(dc);
          DeleteObject(font);
        }),
    ENTRY(GetTextMetricsA, "gdi.h", HDC dc = CreateCompatibleDC(nullptr); SelectObject(dc, w.font); TEXTMETRICA metrics;
          HDC target = static_cast<HDC>(DrawHandle(s, "dc", w, dc));
          GetTextMetricsA(target, s.Nullable("metrics", &metrics)); DeleteDC(dc);),
    ENTRY(
        GetGlyphOutlineA, "gdi.h", HDC dc = CreateCompatibleDC(nullptr); SelectObject(dc, w.font);
        HDC target = static_cast<HDC>(DrawHandle(s, "dc", w, dc));
        const UINT character = static_cast<UINT>(s.Value("character", {'W', 0, ' ', 0x82A0, 0x8140, 0xFFFF, 0x10000}));
        const UINT format = static_cast<UINT>(s.Value("format", {GGO_GRAY4_BITMAP, GGO_METRICS, GGO_BITMAP, 2, 6}));
        GLYPHMETRICS metrics; GLYPHMETRICS* metricsOut = s.Nullable("metrics", &metrics);
        static unsigned char buffer[4096];
        const DWORD size = static_cast<DWORD>(s.Length("bufferSize", 4096, 4096, false));
        void* bufferOut = s.Nullable("buffer", buffer); MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
        identity.eM11.value = static_cast<SHORT>(s.Value("matrix.eM11", {1, 0, -1, 2, 32767, -32768}));
        GetGlyphOutlineA(target, character, format, metricsOut, size, bufferOut, s.Nullable("matrix", &identity));
        DeleteDC(dc);),
    PlatformCall{"RegisterGdiObject", "gdi_object.h", nullptr,
                 "the stand-in's own registration of objects it makes; a program has none to give"},
    PlatformCall{"RegisterStockGdiObject", "gdi_object.h", nullptr,
                 "the stand-in's own registration of the stock objects; a program has none to give"},
    ENTRY(GdiObject::Describe, "gdi_object.h",
          platform::GdiObject* object = platform::LookUpGdiObject(DrawObject(s, "this", w));
          unsigned char out[128]; void* target = s.Nullable("out", out);
          const int size = s.Length("size", 128, 128, true); if (object) object->Describe(target ? size : 0, target);),
    ENTRY(LookUpGdiObject, "gdi_object.h", platform::LookUpGdiObject(DrawObject(s, "handle", w));),
    ENTRY(LookUpDeviceContext, "gdi_object.h", platform::LookUpDeviceContext(DrawDc(s, "dc", w));),
  };
  // The same static vector on every call.
  return table;
}

}  // namespace platform_calls
