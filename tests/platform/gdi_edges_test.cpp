// The GDI stand-in at the edges of its arguments: stock objects, bit-field and palette DIBs with
// their less common headers, fills of memory contexts, and picture output and fills whose
// rectangles reach the ends of the int range.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gdi.h"
#include "platform/testing.h"
#include "platform/user.h"

namespace {

// A BITMAPINFO whose header is `headerSize` bytes (40, or a longer header's 108 or 124), followed
// by the colour table or the three bit-field masks.
struct LongInfo {
  uint8_t bytes[124 + 256 * 4] = {};
  const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(bytes); }
};

LongInfo MakeInfo(int width, int height, int bits, DWORD compression, std::vector<uint32_t> table = {},
                  DWORD headerSize = sizeof(BITMAPINFOHEADER)) {
  LongInfo block;
  BITMAPINFOHEADER header{};
  header.biSize = headerSize;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(bits);
  header.biCompression = compression;
  std::memcpy(block.bytes, &header, sizeof(header));
  // The masks of a longer header lie where a short header's would follow it: at byte 40 either way.
  const size_t tableAt = compression == BI_BITFIELDS ? sizeof(BITMAPINFOHEADER) : headerSize;
  if (!table.empty()) std::memcpy(block.bytes + tableAt, table.data(), table.size() * 4);
  return block;
}

// A memory context with a top-down section of the given depth (and bit-field masks, if any)
// selected; the section's pixels are read back as stored.
struct SectionContext {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  void* bits = nullptr;
  int width = 0;
  int bytesPerPixel = 0;
  int pitch = 0;

  SectionContext(int sectionWidth, int height, int bitCount, std::vector<uint32_t> masks = {}) {
    dc = CreateCompatibleDC(nullptr);
    const LongInfo info = MakeInfo(sectionWidth, -height, bitCount, masks.empty() ? BI_RGB : BI_BITFIELDS, masks);
    bitmap = CreateDIBSection(dc, info.info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    EXPECT_NE(bitmap, nullptr);
    SelectObject(dc, bitmap);
    width = sectionWidth;
    bytesPerPixel = bitCount / 8;
    pitch = (sectionWidth * bitCount + 31) / 32 * 4;
  }
  ~SectionContext() {
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  uint32_t Stored(int x, int y) const {
    uint32_t value = 0;
    std::memcpy(&value, static_cast<const uint8_t*>(bits) + y * pitch + x * bytesPerPixel, bytesPerPixel);
    return value;
  }
  std::vector<uint32_t> Row(int y) const {
    std::vector<uint32_t> row;
    for (int x = 0; x < width; ++x) row.push_back(Stored(x, y));
    return row;
  }
};

// ---- Stock objects ----

// Deleting a stock object is allowed and harmless: it stays and still paints.
TEST(GdiStockObjects, DeletingOneLeavesItUsable) {
  for (int index : {WHITE_BRUSH, BLACK_BRUSH, NULL_BRUSH}) {
    HGDIOBJ brush = GetStockObject(index);
    ASSERT_NE(brush, nullptr);
    EXPECT_TRUE(DeleteObject(brush)) << index;
    EXPECT_EQ(GetStockObject(index), brush);
    EXPECT_GT(GetObjectA(brush, 0, nullptr), 0) << index;
  }
  SectionContext target(2, 1, 24);
  const RECT all{0, 0, 2, 1};
  EXPECT_TRUE(FillRect(target.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))));
  EXPECT_EQ(target.Row(0), (std::vector<uint32_t>{0xFFFFFF, 0xFFFFFF}));
}

// ---- DIB sections and DIB headers ----

// A 16 or 32-bit section made with bit fields stores its pixels by its masks. White and one
// step of each channel: 0x08 red is 1 in a 5-bit field, 0x04 green 1 in a 6-bit one, 0x08 blue 1.
TEST(GdiDibSections, BitFieldSectionsStoreByTheirMasks) {
  const LongInfo source = MakeInfo(2, -1, 24, BI_RGB);
  const uint8_t pixels[8] = {0xFF, 0xFF, 0xFF, 0x08, 0x04, 0x08};  // B, G, R: white, then (8, 4, 8).
  const struct {
    const char* name;
    int bitCount;
    std::vector<uint32_t> masks;
    std::vector<uint32_t> stored;
  } cases[] = {
      {"5-6-5", 16, {0xF800, 0x07E0, 0x001F}, {0xFFFF, 0x0821}},
      {"5-5-5 by fields", 16, {0x7C00, 0x03E0, 0x001F}, {0x7FFF, 0x0401}},
      {"5-5-5 plain", 16, {}, {0x7FFF, 0x0401}},
      {"32-bit R and B swapped", 32, {0x0000FF, 0x00FF00, 0xFF0000}, {0xFFFFFF, 0x080408}},
      // Wider fields are scaled: 8 * 1023 / 255 = 32, 4 * 1023 / 255 = 16.
      {"32-bit 10-10-10", 32, {0x3FF00000, 0x000FFC00, 0x000003FF}, {0x3FFFFFFF, 0x02004020}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SectionContext target(2, 1, c.bitCount, c.masks);
    ASSERT_EQ(SetDIBitsToDevice(target.dc, 0, 0, 2, 1, 0, 0, 0, 1, pixels, source.info(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(target.Row(0), c.stored);
    const RECT all{0, 0, 2, 1};
    ASSERT_TRUE(FillRect(target.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))));
    EXPECT_EQ(target.Stored(1, 0), c.stored[0]);
  }
}

// A bitmap whose bytes pass the stand-in's limit is refused, however far past it they run: sizes
// near the int's end whose byte count does not even fit in 64 bits give null (with any context),
// and a DIB of such a size is not drawn.
TEST(GdiDibSections, SizesWhoseBytesDoNotFitAreRefused) {
  const struct { int width, height; } sizes[] = {{INT_MAX, INT_MAX}, {INT_MAX, 16}, {16, INT_MAX}, {1 << 20, 1 << 20}};
  HDC memory = CreateCompatibleDC(nullptr);
  HDC screen = GetDC(nullptr);
  const uint8_t bits[16] = {};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    for (HDC dc : {HDC{nullptr}, memory, screen})
      EXPECT_EQ(CreateCompatibleBitmap(dc, size.width, size.height), nullptr);
    for (int bitCount : {1, 8, 16, 24, 32}) {
      for (int height : {size.height, -size.height}) {
        const LongInfo info = MakeInfo(size.width, height, bitCount, BI_RGB);
        int marker = 0;
        void* sectionBits = &marker;
        EXPECT_EQ(CreateDIBSection(memory, info.info(), DIB_RGB_COLORS, &sectionBits, nullptr, 0), nullptr) << bitCount;
        EXPECT_EQ(sectionBits, nullptr);
        EXPECT_EQ(SetDIBitsToDevice(memory, 0, 0, 1, 1, 0, 0, 0, 1, bits, info.info(), DIB_RGB_COLORS), 0) << bitCount;
        EXPECT_EQ(StretchDIBits(memory, 0, 0, 1, 1, 0, 0, 1, 1, bits, info.info(), DIB_RGB_COLORS, SRCCOPY), 0)
            << bitCount;
      }
    }
  }
  HBITMAP small = CreateCompatibleBitmap(screen, 16, 16);
  EXPECT_NE(small, nullptr);
  DeleteObject(small);
  ReleaseDC(nullptr, screen);
  DeleteDC(memory);
}

// The colour table of an 8-bit DIB follows its header, however long the header is; the bytes
// after the first 40 of a long header are not colours.
TEST(GdiPictureOutput, ColourTableFollowsALongHeader) {
  const uint8_t indices[4] = {1, 0, 0, 0};
  for (DWORD headerSize : {40u, 108u, 124u}) {
    SCOPED_TRACE(headerSize);
    LongInfo info = MakeInfo(1, 1, 8, BI_RGB, {0x000000, 0x123456}, headerSize);
    // Decoys where a 40-byte header's table would be.
    if (headerSize > 40) std::memset(info.bytes + 40, 0xEE, headerSize - 40);
    SectionContext target(1, 1, 24);
    ASSERT_EQ(SetDIBitsToDevice(target.dc, 0, 0, 1, 1, 0, 0, 0, 1, indices, info.info(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(target.Stored(0, 0), 0x123456u);
    const RECT all{0, 0, 1, 1};
    FillRect(target.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ASSERT_GT(StretchDIBits(target.dc, 0, 0, 1, 1, 0, 0, 1, 1, indices, info.info(), DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(target.Stored(0, 0), 0x123456u);
  }
}

// ---- Fills ----

// FillRect paints the bitmap of a memory context in the bitmap's own pixel format, held to the
// bitmap (right and bottom excluded); it answers 0 for a palette section, which it cannot paint.
TEST(GdiFill, FillRectPaintsAMemoryContextsBitmap) {
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  const struct {
    const char* name;
    RECT rect;
    const char* rows;  // 'r' where red lands: row 0, then row 1.
  } cases[] = {
      {"inside", {1, 1, 3, 2}, "....|.rr."},
      {"over the left and top", {-5, -5, 2, 1}, "rr..|...."},
      {"the whole int range", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, "rrrr|rrrr"},
      {"inverted", {3, 2, 1, 0}, "....|...."},
      {"beyond the far end", {INT_MAX - 1, 0, INT_MAX, 2}, "....|...."},
  };
  const struct {
    int bitCount;
    uint32_t red;
  } depths[] = {{16, 0x7C00}, {24, 0xFF0000}, {32, 0xFF0000}};
  for (const auto& depth : depths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(depth.bitCount);
      SectionContext target(4, 2, depth.bitCount);
      EXPECT_EQ(FillRect(target.dc, &c.rect, red), 1);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
          EXPECT_EQ(target.Stored(x, y), c.rows[y * 5 + x] == 'r' ? depth.red : 0u) << x << "," << y;
    }
  }
  // A palette section is left alone, and the answer says so.
  SectionContext palette(4, 1, 8);
  const RECT all{0, 0, 4, 1};
  EXPECT_EQ(FillRect(palette.dc, &all, red), 0);
  EXPECT_EQ(palette.Stored(0, 0), 0u);
  DeleteObject(red);
}

// ---- Picture output at the ends of the int range ----

// StretchDIBits and SetDIBitsToDevice with destinations and sources at the ends of the int range:
// into a memory context nothing lands outside the bitmap and the lines are counted as usual; a
// destination that does not fit in a window's RECT, or a context without a window, gives 0.
TEST(GdiPictureOutput, RectanglesAtTheEndsOfTheIntRange) {
  const LongInfo dib = MakeInfo(2, 2, 24, BI_RGB);
  const uint8_t bits[16] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  struct Case {
    const char* name;
    int x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight;
    int intoMemory;  // What StretchDIBits answers.
  };
  const Case cases[] = {
      {"destination width INT_MIN", 0, 0, INT_MIN, 2, 0, 0, 2, 2, 0},
      {"destination height INT_MIN", 0, 0, 2, INT_MIN, 0, 0, 2, 2, 0},
      {"x INT_MIN, mirrored width -2", INT_MIN, 0, -2, 2, 0, 0, 2, 2, 2},
      {"y INT_MIN, mirrored height -2", 0, INT_MIN, 2, -2, 0, 0, 2, 2, 2},
      {"y INT_MAX, height 2", 0, INT_MAX, 2, 2, 0, 0, 2, 2, 2},
      {"x INT_MAX, width 2", INT_MAX, 0, 2, 2, 0, 0, 2, 2, 2},
      {"source y INT_MIN", 0, 0, 2, 2, 0, INT_MIN, 2, 2, 2},
      {"source y INT_MAX", 0, 0, 2, 2, 0, INT_MAX, 2, 2, 2},
      {"source x INT_MIN", 0, 0, 2, 2, INT_MIN, 0, 2, 2, 2},
      {"source height INT_MIN", 0, 0, 2, 2, 0, 0, 2, INT_MIN, 0},
      {"source width INT_MIN", 0, 0, 2, 2, 0, 0, INT_MIN, 2, 0},
  };
  platform::testing::KeepPresentedFrames(true);
  HDC screen = GetDC(nullptr);
  HWND window = reinterpret_cast<HWND>(0x1234);
  HDC windowDc = GetDC(window);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SectionContext target(4, 4, 24);
    EXPECT_EQ(StretchDIBits(target.dc, c.x, c.y, c.width, c.height, c.sourceX, c.sourceY, c.sourceWidth, c.sourceHeight,
                            bits, dib.info(), DIB_RGB_COLORS, SRCCOPY),
              c.intoMemory);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(target.Row(y), std::vector<uint32_t>(4, 0)) << y;
    EXPECT_EQ(StretchDIBits(screen, c.x, c.y, c.width, c.height, c.sourceX, c.sourceY, c.sourceWidth, c.sourceHeight,
                            bits, dib.info(), DIB_RGB_COLORS, SRCCOPY),
              0);
    StretchDIBits(windowDc, c.x, c.y, c.width, c.height, c.sourceX, c.sourceY, c.sourceWidth, c.sourceHeight, bits,
                  dib.info(), DIB_RGB_COLORS, SRCCOPY);
  }
  // A window's context: destinations past the ends of the range are refused, the source may lie
  // anywhere (what falls outside the picture is black).
  EXPECT_EQ(StretchDIBits(windowDc, INT_MAX, 0, 2, 2, 0, 0, 2, 2, bits, dib.info(), DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(windowDc, 0, INT_MAX, 2, 2, 0, 0, 2, 2, bits, dib.info(), DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(windowDc, INT_MIN, 0, -2, 2, 0, 0, 2, 2, bits, dib.info(), DIB_RGB_COLORS, SRCCOPY), 0);
  ASSERT_EQ(StretchDIBits(windowDc, 0, 0, 2, 2, 0, INT_MIN, 2, 2, bits, dib.info(), DIB_RGB_COLORS, SRCCOPY), 2);
  platform::testing::PresentedFrame frame;
  ASSERT_TRUE(platform::testing::LastPresentedFrame(&frame));
  EXPECT_EQ(frame.pixels, std::vector<uint32_t>(4, 0));
  // The same source rows through SetDIBitsToDevice, whose source y counts from the bottom of a
  // bottom-up DIB.
  for (int sourceY : {INT_MIN, INT_MAX}) {
    SectionContext target(2, 2, 24);
    EXPECT_EQ(SetDIBitsToDevice(target.dc, 0, 0, 2, 2, 0, sourceY, 0, 2, bits, dib.info(), DIB_RGB_COLORS), 2);
    EXPECT_EQ(target.Row(0), std::vector<uint32_t>(2, 0));
    EXPECT_EQ(SetDIBitsToDevice(windowDc, 0, 0, 2, 2, 0, sourceY, 0, 2, bits, dib.info(), DIB_RGB_COLORS), 2);
    EXPECT_EQ(SetDIBitsToDevice(target.dc, INT_MAX, INT_MAX, 2, 2, 0, 0, 0, 2, bits, dib.info(), DIB_RGB_COLORS), 2);
    EXPECT_EQ(SetDIBitsToDevice(windowDc, INT_MAX, INT_MAX, 2, 2, 0, 0, 0, 2, bits, dib.info(), DIB_RGB_COLORS), 0);
  }
  ReleaseDC(window, windowDc);
  ReleaseDC(nullptr, screen);
  platform::testing::KeepPresentedFrames(false);
}

// ---- Windows ----

LRESULT PlainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// A shown WS_POPUP window on the dummy video driver, its client area `width` x `height`.
struct ShownWindow {
  HWND window = nullptr;

  ShownWindow(int x, int y, int width, int height) {
    platform::testing::UseDummyVideoDriver();
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = PlainProcedure;
    windowClass.lpszClassName = "GDI Edges Test";
    EXPECT_TRUE(RegisterClassExA(&windowClass));
    window = CreateWindowExA(0, "GDI Edges Test", "Test", WS_POPUP, x, y, width, height, nullptr, nullptr, nullptr,
                             nullptr);
    EXPECT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
  }
  ~ShownWindow() {
    DestroyWindow(window);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    UnregisterClassA("GDI Edges Test", nullptr);
  }
};

// A fill of a window's context whose sides lie at the ends of the int range covers the client
// area it reaches.
TEST(GdiFill, FillRectOnAWindowAtTheEndsOfTheRange) {
  ShownWindow popup(10, 20, 40, 30);
  HWND window = popup.window;
  ASSERT_NE(window, nullptr);
  HDC dc = GetDC(window);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  const RECT wide{INT_MIN, 0, INT_MAX, 10};
  EXPECT_EQ(FillRect(dc, &wide, blue), 1);
  const RECT inverted{INT_MAX, 20, INT_MIN, 30};
  EXPECT_EQ(FillRect(dc, &inverted, blue), 1);
  uint32_t shown = 0;
  for (int x : {0, 39}) {
    ASSERT_TRUE(platform::testing::ReadShownPixel(window, x, 5, &shown));
    EXPECT_EQ(shown, 0x0000FFu) << x;
  }
  ASSERT_TRUE(platform::testing::ReadShownPixel(window, 0, 25, &shown));
  EXPECT_NE(shown, 0x0000FFu);
  ReleaseDC(window, dc);
  DeleteObject(blue);
}

// A picture given to a window's context shows only the part that lands on the client area,
// however far outside it the rest lies; a destination at the far end of the int range shows
// nothing at all. Each case fills the 320 x 240 client area black, draws a 16 x 16 picture whose
// pixel (x, y) is 0xXXYY80 with XX = 16x and YY = 16y, and reads one client pixel back.
TEST(GdiPictureOutput, WindowShowsOnlyWhatLandsOnItsClientArea) {
  ShownWindow shown(0, 0, 320, 240);
  ASSERT_NE(shown.window, nullptr);
  HDC dc = GetDC(shown.window);
  std::vector<uint32_t> picture(16 * 16);
  auto pixel = [](int x, int y) {
    return static_cast<uint32_t>(x * 16) << 16 | static_cast<uint32_t>(y * 16) << 8 | 0x80;
  };
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) picture[static_cast<size_t>(y) * 16 + x] = pixel(x, y);
  const LongInfo dib = MakeInfo(16, -16, 32, BI_RGB);
  struct Case {
    const char* name;
    int x, y;
    int size;  // 16 as it is, 32 stretched to twice the size.
    int probeX, probeY;
    uint32_t shown;
  };
  const Case cases[] = {
      {"x INT_MIN + 1", INT_MIN + 1, 0, 16, 0, 0, 0},
      {"y INT_MIN + 1", 0, INT_MIN + 1, 16, 0, 0, 0},
      {"x and y INT_MIN + 1", INT_MIN + 1, INT_MIN + 1, 16, 0, 0, 0},
      {"x INT_MAX - 16", INT_MAX - 16, 0, 16, 319, 0, 0},
      {"y INT_MAX - 16", 0, INT_MAX - 16, 16, 0, 239, 0},
      {"over the top-left corner", -8, -4, 16, 0, 0, pixel(8, 4)},
      {"over the bottom-right corner", 312, 232, 16, 319, 239, pixel(7, 7)},
      {"stretched, x INT_MIN + 1", INT_MIN + 1, 0, 32, 0, 0, 0},
      {"stretched, y INT_MIN + 1", 0, INT_MIN + 1, 32, 0, 0, 0},
      {"stretched, x INT_MAX - 32", INT_MAX - 32, 0, 32, 319, 0, 0},
      {"stretched over the top-left corner", -16, -8, 32, 0, 0, pixel(8, 4)},
      {"stretched over the bottom-right corner", 304, 224, 32, 319, 239, pixel(7, 7)},
  };
  const RECT client{0, 0, 320, 240};
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  uint32_t shownPixel = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.size == 16) {
      ASSERT_EQ(FillRect(dc, &client, black), 1);
      EXPECT_EQ(SetDIBitsToDevice(dc, c.x, c.y, 16, 16, 0, 0, 0, 16, picture.data(), dib.info(), DIB_RGB_COLORS), 16);
      ASSERT_TRUE(platform::testing::ReadShownPixel(shown.window, c.probeX, c.probeY, &shownPixel));
      EXPECT_EQ(shownPixel, c.shown) << "SetDIBitsToDevice";
    }
    ASSERT_EQ(FillRect(dc, &client, black), 1);
    EXPECT_EQ(
        StretchDIBits(dc, c.x, c.y, c.size, c.size, 0, 0, 16, 16, picture.data(), dib.info(), DIB_RGB_COLORS, SRCCOPY),
        16);
    ASSERT_TRUE(platform::testing::ReadShownPixel(shown.window, c.probeX, c.probeY, &shownPixel));
    EXPECT_EQ(shownPixel, c.shown) << "StretchDIBits";
  }
  ReleaseDC(shown.window, dc);
}

// A destination far larger than the client area costs the client area's pixels, not its own: the
// picture a window's context builds and hands on holds only the part that lands on the window.
TEST(GdiPictureOutput, WindowBuildsOnlyWhatLandsOnItsClientArea) {
  ShownWindow shown(0, 0, 320, 240);
  ASSERT_NE(shown.window, nullptr);
  platform::testing::KeepPresentedFrames(true);
  HDC dc = GetDC(shown.window);
  const std::vector<uint32_t> picture(16 * 16, 0x406080);
  const LongInfo dib = MakeInfo(16, -16, 32, BI_RGB);
  platform::testing::PresentedFrame frame;
  EXPECT_EQ(
      StretchDIBits(dc, -100, -50, 640, 1 << 16, 0, 0, 16, 16, picture.data(), dib.info(), DIB_RGB_COLORS, SRCCOPY),
      16);
  ASSERT_TRUE(platform::testing::LastPresentedFrame(&frame));
  EXPECT_EQ(frame.width, 320);
  EXPECT_EQ(frame.height, 240);
  EXPECT_EQ(frame.destination.left, 0);
  EXPECT_EQ(frame.destination.bottom, 240);
  EXPECT_EQ(frame.pixels, std::vector<uint32_t>(320 * 240, 0x406080));
  // Source rows past the picture's 16 are black; the destination reaches far below the window.
  EXPECT_EQ(SetDIBitsToDevice(dc, 310, 0, 16, 1 << 20, 0, 0, 0, 16, picture.data(), dib.info(), DIB_RGB_COLORS), 16);
  ASSERT_TRUE(platform::testing::LastPresentedFrame(&frame));
  EXPECT_EQ(frame.width, 10);
  EXPECT_EQ(frame.height, 240);
  EXPECT_EQ(frame.destination.left, 310);
  EXPECT_EQ(frame.pixels[0], 0x406080u);
  EXPECT_EQ(frame.pixels[static_cast<size_t>(16) * frame.width], 0u);
  ReleaseDC(shown.window, dc);
  platform::testing::KeepPresentedFrames(false);
}

}  // namespace
