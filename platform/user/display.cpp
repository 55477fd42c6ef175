// The display as the program sees it: screen metrics, display modes and their changes, system
// parameters and the cursor.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/display_modes.h"
#include "platform/kernel.h"
#include "user/user_state.h"

using namespace platform;

namespace {
using Lock = std::unique_lock<std::recursive_mutex>;
}

// Screen size follows currentDesktop, which ChangeDisplaySettingsA updates. Caption height is the
// caption frame's top minus the dialog frame's top, and every unlisted index yields 0.
int GetSystemMetrics(int index) {
  Lock lock(User().mutex);
  EnsureDisplay();
  switch (index) {
    case SM_CXSCREEN:
      return User().currentDesktop.width;
    case SM_CYSCREEN:
      return User().currentDesktop.height;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return FrameOf(WS_THICKFRAME, 0, FALSE).left;
    case SM_CYCAPTION:
      return FrameOf(WS_CAPTION, 0, FALSE).top - FrameOf(WS_DLGFRAME, 0, FALSE).top;
    default:
      return 0;
  }
}

namespace platform {

std::vector<DisplayModeRecord> ListDisplayModes() {
  Lock lock(User().mutex);
  EnsureDisplay();
  std::vector<DisplayModeRecord> list;
  // The modes are copied under the lock, so the caller gets a snapshot.
  for (const DisplayMode& mode : User().modes) list.push_back({mode.width, mode.height, mode.bits, mode.refresh});
  return list;
}

DisplayModeRecord CurrentDisplayMode() {
  Lock lock(User().mutex);
  EnsureDisplay();
  const DisplayMode& mode = User().currentDesktop;
  return {mode.width, mode.height, mode.bits, mode.refresh};
}

}  // namespace platform

BOOL EnumDisplaySettingsA(LPCSTR, DWORD modeIndex, DEVMODEA* out) {
  if (!out) return FALSE;
  Lock lock(User().mutex);
  EnsureDisplay();
  DisplayMode mode;
  // ENUM_REGISTRY_SETTINGS reports savedDesktop, the mode that a null ChangeDisplaySettingsA
  // returns to. An index past the list yields FALSE, which ends the caller's enumeration.
  if (modeIndex == ENUM_CURRENT_SETTINGS)
    mode = User().currentDesktop;
  else if (modeIndex == ENUM_REGISTRY_SETTINGS)
    mode = User().savedDesktop;
  else if (modeIndex < User().modes.size())
    mode = User().modes[modeIndex];
  else
    return FALSE;
  // dmSize is kept across the memset, and a zero size becomes the structure's own size.
  WORD size = out->dmSize;
  std::memset(out, 0, sizeof(*out));
  out->dmSize = size ? size : sizeof(DEVMODEA);
  out->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  out->dmBitsPerPel = static_cast<DWORD>(mode.bits);
  out->dmPelsWidth = static_cast<DWORD>(mode.width);
  out->dmPelsHeight = static_cast<DWORD>(mode.height);
  out->dmDisplayFrequency = static_cast<DWORD>(mode.refresh);
  return TRUE;
}

LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
  Lock lock(User().mutex);
  EnsureDisplay();
  // A null mode goes back to savedDesktop without being checked against the list.
  DisplayMode wanted = User().savedDesktop;
  if (mode) {
    // Fields not flagged keep the current values. When no nonzero rate is asked for, the first
    // listed mode of the same size and depth supplies the rate: 1024x768 asked while at 800x600x16
    // takes the first 1024x768x16 entry's refresh.
    wanted = User().currentDesktop;
    if (mode->dmFields & DM_PELSWIDTH) wanted.width = static_cast<int>(mode->dmPelsWidth);
    if (mode->dmFields & DM_PELSHEIGHT) wanted.height = static_cast<int>(mode->dmPelsHeight);
    if (mode->dmFields & DM_BITSPERPEL) wanted.bits = static_cast<int>(mode->dmBitsPerPel);
    bool rate = (mode->dmFields & DM_DISPLAYFREQUENCY) && mode->dmDisplayFrequency != 0;
    bool offered = false;
    for (const DisplayMode& m : User().modes) {
      if (m.width == wanted.width && m.height == wanted.height && m.bits == wanted.bits &&
          (!rate || m.refresh == static_cast<int>(mode->dmDisplayFrequency))) {
        offered = true;
        wanted.refresh = m.refresh;
        break;
      }
    }
    if (!offered) return DISP_CHANGE_BADMODE;
  }
  // With CDS_TEST the mode is checked but not set.
  if (flags & CDS_TEST) return DISP_CHANGE_SUCCESSFUL;
  User().currentDesktop = wanted;
  // Every change is announced, also one to the mode already set, so that nobody waits for news
  // that never comes.
  if (User().withholdDisplayChange) return DISP_CHANGE_SUCCESSFUL;
  // Only top-level windows that are not being destroyed receive the message.
  std::vector<HWND> windows;
  for (auto& entry : User().windows)
    if (!(entry.second->style & WS_CHILD) && !entry.second->destroying) windows.push_back(HandleOf(entry.first));
  for (HWND window : windows)
    PostMessageA(window, WM_DISPLAYCHANGE, static_cast<WPARAM>(wanted.bits), MAKELONG(wanted.width, wanted.height));
  return DISP_CHANGE_SUCCESSFUL;
}

BOOL SystemParametersInfoA(UINT action, UINT parameter, LPVOID value, UINT) {
  Lock lock(User().mutex);
  switch (action) {
    // The flag is stored even before video starts; SDL is told only once it runs.
    case SPI_SETSCREENSAVEACTIVE:
      User().screenSaverActive = parameter ? TRUE : FALSE;
      if (User().videoStarted) {
        if (parameter)
          SDL_EnableScreenSaver();
        else
          SDL_DisableScreenSaver();
      }
      return TRUE;
    case SPI_GETSCREENSAVEACTIVE:
      if (!value) return FALSE;
      *static_cast<BOOL*>(value) = User().screenSaverActive;
      return TRUE;
    case SPI_GETFOREGROUNDLOCKTIMEOUT:
      if (!value) return FALSE;
      *static_cast<DWORD*>(value) = User().foregroundLockTimeout;
      return TRUE;
    case SPI_SETFOREGROUNDLOCKTIMEOUT:
      // The timeout is carried in the pointer's own value, not read through it.
      User().foregroundLockTimeout = static_cast<UINT>(reinterpret_cast<uintptr_t>(value));
      return TRUE;
    // Accepted and ignored.
    case SPI_SETSCREENSAVERRUNNING:
      return TRUE;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

// ---- Cursor ----

HCURSOR SetCursor(HCURSOR cursor) {
  Lock lock(User().mutex);
  HCURSOR previous = User().cursor;
  User().cursor = cursor;
  // The cursor shows only while a cursor is set and the count is at least zero.
  if (User().videoStarted) SDL_ShowCursor(cursor && User().cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return previous;
}

int ShowCursor(BOOL show) {
  Lock lock(User().mutex);
  // For example, two hides from zero give -2, and two shows are then needed before the cursor
  // appears again.
  User().cursorCount += show ? 1 : -1;
  if (User().videoStarted) SDL_ShowCursor(User().cursorCount >= 0 && User().cursor ? SDL_ENABLE : SDL_DISABLE);
  return User().cursorCount;
}

BOOL GetCursorPos(LPPOINT point) {
  if (!point) return FALSE;
  // SDL events are pumped before the lock is taken, so the position read is current.
  PumpSdlEvents();
  Lock lock(User().mutex);
  *point = User().cursorPosition;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  Lock lock(User().mutex);
  EnsureDisplay();
  if (User().cursorClipped) {
    // In 64 bits: the clip's sides may lie at the ends of the int range.
    const RECT& clip = User().cursorClip;
    // The point is held inside the clip, with the right edge exclusive: with a clip of 0 to 640, x
    // 700 becomes 639.
    x = static_cast<int>(std::max<int64_t>(clip.left, std::min<int64_t>(x, int64_t{clip.right} - 1)));
    y = static_cast<int>(std::max<int64_t>(clip.top, std::min<int64_t>(y, int64_t{clip.bottom} - 1)));
  }
  User().cursorPosition = POINT{x, y};
  if (User().videoStarted) {
    for (auto& entry : User().windows) {
      WindowRecord* window = entry.second.get();
      // Only the foreground window that has an SDL window is warped.
      if (!window->sdlWindow || User().foreground != HandleOf(window)) continue;
      // SDL keeps its pointer inside the window it warps in, so the point is held to the client
      // area; worked out in 64 bits, as the window may lie anywhere in the int range.
      const RECT& client = window->clientRect;
      const int64_t width = std::max<int64_t>(1, int64_t{client.right} - client.left);
      const int64_t height = std::max<int64_t>(1, int64_t{client.bottom} - client.top);
      // For example, with client.left 100 and width 640, x 50 gives -50, which clamps to 0.
      SDL_WarpMouseInWindow(window->sdlWindow,
                            static_cast<int>(std::clamp<int64_t>(int64_t{x} - client.left, 0, width - 1)),
                            static_cast<int>(std::clamp<int64_t>(int64_t{y} - client.top, 0, height - 1)));
    }
  }
  return TRUE;
}

// An inverted rectangle is refused and the cursor keeps its clip, as on the platform.
BOOL ClipCursor(const RECT* rect) {
  // A rectangle with zero width or height is accepted; only an inverted one is refused.
  if (rect && (rect->left > rect->right || rect->top > rect->bottom)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock lock(User().mutex);
  User().cursorClipped = rect != nullptr;
  if (rect) User().cursorClip = *rect;
  // Only the foreground window grabs input, and a null rectangle releases every grab.
  for (auto& entry : User().windows)
    if (entry.second->sdlWindow)
      SDL_SetWindowGrab(entry.second->sdlWindow,
                        rect && User().foreground == HandleOf(entry.first) ? SDL_TRUE : SDL_FALSE);
  return TRUE;
}
