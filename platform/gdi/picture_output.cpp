// SetDIBitsToDevice and StretchDIBits: a DIB drawn into the DIB section selected into a memory
// context, or shown in the window of a window context.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "dib_section.h"
#include "platform/user.h"
#include "platform/window_surface.h"

namespace platform {
namespace {

// Copies the source rectangle (top-down coordinates) of a decoded DIB into a destination
// rectangle of the context, stretched by nearest pixel; a negative destination size mirrors.
// Coordinates are worked in 64 bits, so rectangles reaching past the ends of the int range are
// plain: a memory context clips them to its bitmap, a window's context refuses a destination
// whose sides do not fit in a RECT.
int DrawDecoded(HDC dc, const DecodedDib& dib, int64_t destinationX, int64_t destinationY, int64_t destinationWidth,
                int64_t destinationHeight, int64_t sourceX, int64_t sourceY, int sourceWidth, int sourceHeight) {
  DeviceContext* context = LookUpDeviceContext(dc);
  if (!context || sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth == 0 || destinationHeight == 0) return 0;
  const bool mirrorX = destinationWidth < 0;
  const bool mirrorY = destinationHeight < 0;
  const int64_t outWidth = mirrorX ? -destinationWidth : destinationWidth;
  const int64_t outHeight = mirrorY ? -destinationHeight : destinationHeight;
  if (mirrorX) destinationX -= outWidth - 1;
  if (mirrorY) destinationY -= outHeight - 1;
  if (outWidth * outHeight > (int64_t{1} << 28)) return 0;

  auto sourcePixel = [&](int64_t x, int64_t y) -> uint32_t {
    const int64_t u = (mirrorX ? outWidth - 1 - x : x) * sourceWidth / outWidth + sourceX;
    const int64_t v = (mirrorY ? outHeight - 1 - y : y) * sourceHeight / outHeight + sourceY;
    if (u < 0 || v < 0 || u >= dib.width || v >= dib.height) return 0;
    return dib.pixels[static_cast<size_t>(v) * dib.width + static_cast<size_t>(u)];
  };

  if (context->memory) {
    auto* section = dynamic_cast<DibSection*>(context->selectedBitmap);
    if (!section) return 0;
    // Only the part of the output that lands on the bitmap is walked.
    const int64_t firstY = std::max<int64_t>(0, -destinationY);
    const int64_t endY = std::min<int64_t>(outHeight, section->height() - destinationY);
    const int64_t firstX = std::max<int64_t>(0, -destinationX);
    const int64_t endX = std::min<int64_t>(outWidth, section->width() - destinationX);
    for (int64_t y = firstY; y < endY; ++y)
      for (int64_t x = firstX; x < endX; ++x)
        section->StorePixel(static_cast<int>(destinationX + x), static_cast<int>(destinationY + y), sourcePixel(x, y));
    return sourceHeight;
  }
  // The screen's context (no window) shows nothing: it is refused before any picture is built.
  if (!context->window) return 0;
  const int64_t right = destinationX + outWidth;
  const int64_t bottom = destinationY + outHeight;
  if (destinationX < INT32_MIN || destinationY < INT32_MIN || right > INT32_MAX || bottom > INT32_MAX) return 0;
  const RECT destination = {static_cast<LONG>(destinationX), static_cast<LONG>(destinationY), static_cast<LONG>(right),
                            static_cast<LONG>(bottom)};
  const int width = static_cast<int>(outWidth);
  const int height = static_cast<int>(outHeight);
  // Unscaled from inside the picture: its rows go to the window as they are.
  if (!mirrorX && !mirrorY && outWidth == sourceWidth && outHeight == sourceHeight && sourceX >= 0 && sourceY >= 0 &&
      sourceX + sourceWidth <= dib.width && sourceY + sourceHeight <= dib.height) {
    const uint32_t* first = dib.pixels.data() + static_cast<size_t>(sourceY) * dib.width + static_cast<size_t>(sourceX);
    if (!PresentToWindow(context->window, first, width, height, dib.width * 4, &destination)) return 0;
    return sourceHeight;
  }
  // Of a window with a client area, only the part of the output that lands on it is built: a
  // destination far larger than the window costs the window's pixels, not the destination's.
  int64_t firstX = 0, endX = outWidth, firstY = 0, endY = outHeight;
  RECT client;
  if (GetClientRect(context->window, &client)) {
    firstX = std::max<int64_t>(0, -destinationX);
    endX = std::min<int64_t>(outWidth, client.right - destinationX);
    firstY = std::max<int64_t>(0, -destinationY);
    endY = std::min<int64_t>(outHeight, client.bottom - destinationY);
    if (firstX >= endX || firstY >= endY) return sourceHeight;
  }
  const int shownWidth = static_cast<int>(endX - firstX);
  const int shownHeight = static_cast<int>(endY - firstY);
  const RECT shown = {static_cast<LONG>(destinationX + firstX), static_cast<LONG>(destinationY + firstY),
                      static_cast<LONG>(destinationX + endX), static_cast<LONG>(destinationY + endY)};
  std::vector<uint32_t> frame(static_cast<size_t>(shownWidth) * shownHeight);
  for (int y = 0; y < shownHeight; ++y)
    for (int x = 0; x < shownWidth; ++x)
      frame[static_cast<size_t>(y) * shownWidth + x] = sourcePixel(firstX + x, firstY + y);
  if (!PresentToWindow(context->window, frame.data(), shownWidth, shownHeight, shownWidth * 4, &shown)) return 0;
  return sourceHeight;
}

// DIB source coordinates count from the bottom-left corner for a bottom-up DIB.
int64_t TopDownSourceY(const BITMAPINFO* info, int height, int sourceY, int sourceHeight) {
  return info->bmiHeader.biHeight > 0 ? int64_t{height} - sourceY - sourceHeight : sourceY;
}

}  // namespace
}  // namespace platform

int SetDIBitsToDevice(HDC dc, int destinationX, int destinationY, DWORD width, DWORD height, int sourceX, int sourceY,
                      UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* info, UINT) {
  platform::DecodedDib dib;
  if (!platform::DecodeDib(info, bits, startScan, scanLines, &dib)) return 0;
  if (width > 0x7FFFFFFF || height > 0x7FFFFFFF) return 0;
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  const int64_t top = platform::TopDownSourceY(info, dib.height, sourceY, h);
  if (platform::DrawDecoded(dc, dib, destinationX, destinationY, w, h, sourceX, top, w, h) == 0) return 0;
  const int64_t available = static_cast<int64_t>(dib.height) - startScan;
  return static_cast<int>(available < scanLines ? (available < 0 ? 0 : available) : scanLines);
}

int StretchDIBits(HDC dc, int destinationX, int destinationY, int destinationWidth, int destinationHeight, int sourceX,
                  int sourceY, int sourceWidth, int sourceHeight, const void* bits, const BITMAPINFO* info, UINT,
                  DWORD) {
  platform::DecodedDib dib;
  if (!info || info->bmiHeader.biHeight == INT32_MIN) return 0;
  const int lines = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
  if (!platform::DecodeDib(info, bits, 0, static_cast<UINT>(lines), &dib)) return 0;
  // StretchDIBits counts the source rectangle from the bottom-left corner for top-down DIBs too
  // (SetDIBitsToDevice does not), and its callers rely on it.
  const int64_t top = int64_t{dib.height} - sourceY - sourceHeight;
  return platform::DrawDecoded(dc, dib, destinationX, destinationY, destinationWidth, destinationHeight, sourceX, top,
                               sourceWidth, sourceHeight);
}
