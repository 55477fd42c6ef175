// Pictures into windows: each present is shown in the window's SDL window and, while a test asks
// for frames, kept as the last presented picture for the test door.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "user/user_state.h"

#include "platform/testing.h"
#include "platform/window_surface.h"

namespace {
std::atomic<bool> g_keepFrames{false};
std::mutex g_frameMutex;
platform::testing::PresentedFrame g_lastFrame;
}  // namespace

namespace platform {
namespace {

// Copies the pixels, stretched to `destination`, into the window's SDL surface. SDL clips an
// unscaled blit with int sums that wrap for a rectangle far outside the surface, so the rectangle
// is held to the surface here in 64 bits first, and SDL is handed only the part that lands on it.
// (A stretched blit is clipped by SDL in floating point.)
void ShowInSdlWindow(HWND window, const void* pixels, int width, int height, int pitch, const RECT* destination) {
  SDL_Window* sdl = SdlWindowOf(window);
  if (!sdl) return;
  SDL_Surface* target = SDL_GetWindowSurface(sdl);
  if (!target) return;
  const int64_t left = destination ? destination->left : 0;
  const int64_t top = destination ? destination->top : 0;
  const int64_t right = destination ? destination->right : target->w;
  const int64_t bottom = destination ? destination->bottom : target->h;
  const int64_t shownLeft = std::max<int64_t>(left, 0);
  const int64_t shownTop = std::max<int64_t>(top, 0);
  const int64_t shownRight = std::min<int64_t>(right, target->w);
  const int64_t shownBottom = std::min<int64_t>(bottom, target->h);
  if (shownLeft < shownRight && shownTop < shownBottom) {
    const bool scaled = right - left != width || bottom - top != height;
    // Unscaled, the pixels shown start as far into the picture as the rectangle was cut.
    const char* first = static_cast<const char*>(pixels);
    int sourceWidth = width;
    int sourceHeight = height;
    SDL_Rect area{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                  static_cast<int>(bottom - top)};
    if (!scaled) {
      first += static_cast<size_t>(shownTop - top) * static_cast<size_t>(pitch) +
               static_cast<size_t>(shownLeft - left) * 4;
      sourceWidth = static_cast<int>(shownRight - shownLeft);
      sourceHeight = static_cast<int>(shownBottom - shownTop);
      area = SDL_Rect{static_cast<int>(shownLeft), static_cast<int>(shownTop), sourceWidth, sourceHeight};
    }
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<char*>(first), sourceWidth, sourceHeight, 32,
                                                             pitch, SDL_PIXELFORMAT_RGB888);
    if (!source) return;
    if (scaled)
      SDL_BlitScaled(source, nullptr, target, &area);
    else
      SDL_BlitSurface(source, nullptr, target, &area);
    SDL_FreeSurface(source);
  }
  SDL_UpdateWindowSurface(sdl);
}

}  // namespace

bool PresentToWindow(HWND window, const void* pixels, int width, int height, int pitch, const RECT* destination) {
  if (!window || !pixels || width <= 0 || height <= 0 || pitch < int64_t{4} * width) return false;
  // SDL takes the destination's sizes as ints: a rectangle whose width or height does not fit in
  // one is not shown.
  if (destination) {
    const int64_t destinationWidth = static_cast<int64_t>(destination->right) - destination->left;
    const int64_t destinationHeight = static_cast<int64_t>(destination->bottom) - destination->top;
    if (destinationWidth != static_cast<int>(destinationWidth) ||
        destinationHeight != static_cast<int>(destinationHeight))
      return false;
  }
  ShowInSdlWindow(window, pixels, width, height, pitch, destination);
  if (!g_keepFrames.load(std::memory_order_relaxed)) return true;
  std::lock_guard<std::mutex> lock(g_frameMutex);
  g_lastFrame.window = window;
  g_lastFrame.width = width;
  g_lastFrame.height = height;
  g_lastFrame.pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    std::memcpy(&g_lastFrame.pixels[static_cast<size_t>(y) * width],
                static_cast<const char*>(pixels) + static_cast<size_t>(y) * pitch, static_cast<size_t>(width) * 4);
  g_lastFrame.destination = destination ? *destination : RECT{0, 0, width, height};
  ++g_lastFrame.serial;
  return true;
}

}  // namespace platform

namespace platform::testing {

void KeepPresentedFrames(bool on) {
  g_keepFrames = on;
  if (on) return;
  std::lock_guard<std::mutex> lock(g_frameMutex);
  g_lastFrame = PresentedFrame{};
}

bool LastPresentedFrame(PresentedFrame* out) {
  std::lock_guard<std::mutex> lock(g_frameMutex);
  if (g_lastFrame.serial == 0) return false;
  *out = g_lastFrame;
  return true;
}

bool PresentsThroughRenderer(HWND window) {
  SDL_Window* sdl = SdlWindowOf(window);
  // SDL keeps the renderer of a texture-backed window surface as the window's renderer.
  return sdl && SDL_GetRenderer(sdl) != nullptr;
}

}  // namespace platform::testing
