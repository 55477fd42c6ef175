// Windows: creation and destruction, styles, geometry, showing and activation.
//
// The frame is nominal: AdjustWindowRectEx adds fixed widths per style, and a window's client
// area is always its window rectangle less that frame. WM_MOVE and WM_SIZE are sent only when the
// client area's position or size really changes.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/gdi.h"
#include "platform/kernel.h"
#include "user/user_state.h"

namespace platform {
namespace {

// Frame widths in pixels that FrameOf adds per side for each style; AdjustWindowRectEx,
// CreateWindowExA and ApplyWindowGeometry all derive client areas from them, so a change here
// moves every client rectangle.
constexpr int kThickFrame = 4;
constexpr int kDialogFrame = 3;
constexpr int kBorder = 1;
constexpr int kCaption = 19;
constexpr int kToolCaption = 15;
constexpr int kMenuBar = 19;
constexpr int kClientEdge = 2;

using Lock = std::unique_lock<std::recursive_mutex>;

void Activate(HWND window);

// Coordinates are worked out in 64 bits and held at the ends of the LONG range, where the
// platform would wrap them around.
LONG HeldInLong(int64_t value) { return static_cast<LONG>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

// A rectangle at (x, y) of a size that is not negative; a side that would run past the end of the
// range stops there, so that every side of a window's rectangles fits in an int.
RECT PlacedRect(int x, int y, int width, int height) {
  // A negative width or height counts as zero, so x = 5 with width -3 gives left = right = 5; x =
  // INT32_MAX - 10 with width 100 gives right = INT32_MAX instead of wrapping.
  return RECT{x, y, HeldInLong(int64_t{x} + std::max(0, width)), HeldInLong(int64_t{y} + std::max(0, height))};
}

}  // namespace

// Returns the frame's thickness on each side, not a rectangle on screen. The first match of thick
// frame, dialog frame or border sets the edge. WS_CAPTION holds two bits, so the caption counts
// only when both are set. For WS_OVERLAPPEDWINDOW the edge is 4 and the top is 4 + 19 = 23, or 42
// with a menu.
RECT FrameOf(DWORD style, DWORD exStyle, BOOL menu) {
  int edge = 0;
  if (style & WS_THICKFRAME)
    edge = kThickFrame;
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
    edge = kDialogFrame;
  else if (style & WS_BORDER)
    edge = kBorder;
  // The client edge widens all four sides, and the caption and menu are then stacked on top of
  // that.
  if (exStyle & WS_EX_CLIENTEDGE) edge += kClientEdge;
  int top = edge;
  if ((style & WS_CAPTION) == WS_CAPTION) top += (exStyle & WS_EX_TOOLWINDOW) ? kToolCaption : kCaption;
  if (menu) top += kMenuBar;
  return RECT{edge, top, edge, edge};
}

// Caller holds the user-state mutex. The area is in client coordinates, starting from the whole
// client area and clipped to the given rectangle. For a 100x50 client, {-10, 20, 40, 80} becomes
// {0, 20, 40, 50}.
void InvalidateWindow(WindowRecord* window, const RECT* rect) {
  RECT area{0, 0, window->clientRect.right - window->clientRect.left,
            window->clientRect.bottom - window->clientRect.top};
  if (rect) {
    area.left = std::max(area.left, rect->left);
    area.top = std::max(area.top, rect->top);
    area.right = std::min(area.right, rect->right);
    area.bottom = std::min(area.bottom, rect->bottom);
    if (area.left >= area.right || area.top >= area.bottom) return;
  }
  // A client area of zero width or height never becomes invalid, even when no rectangle is given.
  if (area.right <= 0 || area.bottom <= 0) return;
  if (!window->invalid) {
    window->invalidRect = area;
    window->invalid = true;
    return;
  }
  // Pending areas merge into one bounding box, so {0,0,10,10} and {50,50,60,60} leave {0,0,60,60}
  // to repaint.
  RECT& old = window->invalidRect;
  old.left = std::min(old.left, area.left);
  old.top = std::min(old.top, area.top);
  old.right = std::max(old.right, area.right);
  old.bottom = std::max(old.bottom, area.bottom);
}

// Stores a new window rectangle and derives the client area from the current styles and menu. It
// then reports only real changes of client position or size. A window without a record is ignored
// silently.
void ApplyWindowGeometry(HWND window, const RECT& windowRect) {
  Lock lock(User().mutex);
  WindowRecord* record = LookUpWindow(window);
  if (!record) return;
  RECT frame = FrameOf(record->style, record->exStyle, record->menu != nullptr);
  RECT client{HeldInLong(int64_t{windowRect.left} + frame.left), HeldInLong(int64_t{windowRect.top} + frame.top),
              HeldInLong(int64_t{windowRect.right} - frame.right),
              HeldInLong(int64_t{windowRect.bottom} - frame.bottom)};
  // A frame wider than the window collapses the client area to empty. For a thick frame only,
  // {0,0,6,6} gives {4,4,2,2}, which becomes {4,4,4,4}.
  if (client.right < client.left) client.right = client.left;
  if (client.bottom < client.top) client.bottom = client.top;
  RECT oldClient = record->clientRect;
  record->windowRect = windowRect;
  record->clientRect = client;
  bool moved = client.left != oldClient.left || client.top != oldClient.top;
  int width = client.right - client.left, height = client.bottom - client.top;
  bool resized = width != oldClient.right - oldClient.left || height != oldClient.bottom - oldClient.top;
  // Only a change of size marks the whole client area for repainting; a move alone does not.
  if (resized) InvalidateWindow(record, nullptr);
  if (moved || resized) UpdateSdlWindow(record);
  // Messages go out after the mutex is released, so the window procedure runs without it. MAKELONG
  // keeps only the low 16 bits of each value.
  lock.unlock();
  if (moved) SendMessageA(window, WM_MOVE, 0, MAKELONG(client.left, client.top));
  if (resized) SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELONG(width, height));
}

namespace {

// Makes the window both foreground and focus, and does nothing when it is already foreground. The
// old window gets WA_INACTIVE only while it still exists. Otherwise the new one first gets
// WM_ACTIVATEAPP TRUE. Either way WA_ACTIVE carries the previous handle, which may be null or
// stale.
void Activate(HWND window) {
  Lock lock(User().mutex);
  HWND previous = User().foreground;
  if (previous == window) return;
  User().foreground = window;
  User().focus = window;
  bool previousLive = LookUpWindow(previous) != nullptr;
  lock.unlock();
  if (previousLive) {
    SendMessageA(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
  } else {
    SendMessageA(window, WM_ACTIVATEAPP, TRUE, 0);
  }
  SendMessageA(window, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
}

}  // namespace
}  // namespace platform

using namespace platform;

#define ERROR_CANNOT_FIND_WND_CLASS 1407
#define ERROR_INVALID_WINDOW_HANDLE 1400

// Grows a client rectangle outward by the frame, the reverse of ApplyWindowGeometry. For example,
// {0,0,640,480} with WS_OVERLAPPEDWINDOW and no menu becomes {-4,-23,644,484}. A null rectangle
// returns FALSE without setting an error.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rect) return FALSE;
  RECT frame = FrameOf(style, exStyle, menu);
  rect->left = HeldInLong(int64_t{rect->left} - frame.left);
  rect->top = HeldInLong(int64_t{rect->top} - frame.top);
  rect->right = HeldInLong(int64_t{rect->right} + frame.right);
  rect->bottom = HeldInLong(int64_t{rect->bottom} + frame.bottom);
  return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
  Lock lock(User().mutex);
  if (!className) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  // Class names are matched case-insensitively through the upper-cased key.
  auto found = User().classes.find(UpperCase(className));
  if (found == User().classes.end()) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  bool child = (style & WS_CHILD) != 0;
  if (child && !LookUpWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Only top-level windows need the display and video started; children live inside their parent's
  // record.
  if (!child) {
    EnsureDisplay();
    if (!StartVideo()) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  auto record = std::make_unique<WindowRecord>();
  record->windowClass = found->second.get();
  record->className = found->second->name;
  record->title = windowName ? windowName : "";
  // The window is stored hidden; a WS_VISIBLE request is carried out at the end through
  // ShowWindow, so it gets WM_SHOWWINDOW and activation.
  record->style = style & ~WS_VISIBLE;
  record->exStyle = exStyle;
  record->procedure = found->second->procedure;
  record->instance = instance;
  // For a child the HMENU argument is not kept as a menu, so children never get a menu bar in
  // their frame.
  record->menu = child ? nullptr : menu;
  record->parent = parent;
  record->threadId = GetCurrentThreadId();
  // CW_USEDEFAULT in x replaces y as well, and in width replaces height, whatever y or height
  // held.
  if (x == CW_USEDEFAULT) x = y = 100;
  if (width == CW_USEDEFAULT) width = 640, height = 480;
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  const RECT placed = PlacedRect(x, y, width, height);
  record->windowRect = placed;
  RECT frame = FrameOf(record->style, exStyle, record->menu != nullptr);
  const LONG clientLeft = HeldInLong(int64_t{x} + frame.left), clientTop = HeldInLong(int64_t{y} + frame.top);
  // Same derivation as ApplyWindowGeometry, including collapse to an empty client area when the
  // frame is larger than the window.
  record->clientRect = RECT{clientLeft, clientTop,
                            std::max(clientLeft, HeldInLong(int64_t{placed.right} - frame.right)),
                            std::max(clientTop, HeldInLong(int64_t{placed.bottom} - frame.bottom))};
  WindowRecord* raw = record.get();
  // The windows map owns the record from here on; erasing its entry in DestroyWindow ends its
  // life.
  User().windows[raw] = std::move(record);
  ++raw->windowClass->windows;
  if (!child) {
    // A class lock is taken only for top-level windows; DestroyWindow releases it when the
    // descriptor is not negative.
    raw->classLockDescriptor = AcquireClassLock(raw->className);
    CreateSdlWindow(raw);
  }
  HWND handle = HandleOf(raw);
  lock.unlock();

  // Carries the original style, including WS_VISIBLE, and the position and size after defaults and
  // clamping.
  CREATESTRUCTA create{parameter,  instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
                       windowName, className, exStyle};
  // A zero from WM_NCCREATE or -1 from WM_CREATE aborts creation. WM_CREATE is not sent when
  // WM_NCCREATE fails.
  if (SendMessageA(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0 ||
      SendMessageA(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  // The procedure may have destroyed the window while handling creation messages.
  if (!IsWindow(handle)) return nullptr;
  RECT client;
  GetClientRect(handle, &client);
  // These first WM_SIZE and WM_MOVE are sent even though nothing changed, since creation set the
  // rectangles directly rather than through ApplyWindowGeometry.
  SendMessageA(handle, WM_SIZE, SIZE_RESTORED, MAKELONG(client.right, client.bottom));
  POINT origin{0, 0};
  ClientToScreen(handle, &origin);
  SendMessageA(handle, WM_MOVE, 0, MAKELONG(origin.x, origin.y));
  if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
  return IsWindow(handle) ? handle : nullptr;
}

// Runs deactivation, WM_DESTROY, the children, then WM_NCDESTROY, and only then removes the
// record.
BOOL DestroyWindow(HWND window) {
  Lock lock(User().mutex);
  WindowRecord* record = LookUpWindow(window);
  if (!record) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A repeated call during teardown, for example from WM_DESTROY, returns TRUE without sending
  // anything again.
  if (record->destroying) return TRUE;
  record->destroying = true;
  // Only windows with WS_CHILD are destroyed with their parent. Handles are gathered under the
  // lock, and each recursive call looks its child up again, so one already gone just returns
  // FALSE.
  std::vector<HWND> children;
  for (auto& entry : User().windows)
    if (entry.second->parent == window && (entry.second->style & WS_CHILD)) children.push_back(HandleOf(entry.first));
  bool wasForeground = User().foreground == window;
  lock.unlock();

  if (wasForeground) {
    SendMessageA(window, WM_ACTIVATE, WA_INACTIVE, 0);
    SendMessageA(window, WM_ACTIVATEAPP, FALSE, 0);
  }
  // The window hears of its end before its children do, as on the platform.
  SendMessageA(window, WM_DESTROY, 0, 0);
  for (HWND child : children) DestroyWindow(child);
  SendMessageA(window, WM_NCDESTROY, 0, 0);

  lock.lock();
  record = LookUpWindow(window);
  // A message handler may already have removed the record.
  if (!record) return TRUE;
  if (User().foreground == window) User().foreground = nullptr;
  if (User().focus == window) User().focus = nullptr;
  // Posted messages for this window are dropped from every thread's queue, so none reach the
  // window after it is gone.
  for (auto& queue : User().queues) {
    auto& posted = queue.second.posted;
    for (auto it = posted.begin(); it != posted.end();) it = it->hwnd == window ? posted.erase(it) : it + 1;
  }
  DestroySdlWindow(record);
  if (record->classLockDescriptor >= 0) ReleaseClassLock(record->className);
  --record->windowClass->windows;
  // Erasing the entry destroys the record, so record must not be used after this line.
  User().windows.erase(record);
  return TRUE;
}

BOOL IsWindow(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(User().mutex);
  return LookUpWindow(window) != nullptr;
}

BOOL IsWindowVisible(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(User().mutex);
  WindowRecord* record = LookUpWindow(window);
  return record && record->visible;
}

BOOL IsIconic(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(User().mutex);
  WindowRecord* record = LookUpWindow(window);
  return record && record->minimised;
}

// A null procedure yields 0 without a call.
LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return procedure ? procedure(window, message, wParam, lParam) : 0;
}

// Default handling for the messages listed. Everything else returns 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command value are masked off before comparing.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          SendMessageA(window, WM_CLOSE, 0, 0);
          return 0;
        case SC_MINIMIZE:
          ShowWindow(window, SW_MINIMIZE);
          return 0;
        case SC_RESTORE:
          ShowWindow(window, SW_RESTORE);
          return 0;
        default:
          return 0;
      }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // Painting with no handler just validates the window.
      if (BeginPaint(window, &paint)) EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND: {
      std::unique_lock<std::recursive_mutex> lock(User().mutex);
      WindowRecord* record = LookUpWindow(window);
      HBRUSH brush = record && record->windowClass ? record->windowClass->background : nullptr;
      lock.unlock();
      if (!brush) return 0;
      RECT client;
      GetClientRect(window, &client);
      // Returning 1 tells BeginPaint the background was erased, so fErase ends FALSE.
      FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
      return 1;
    }
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT) {
        std::unique_lock<std::recursive_mutex> lock(User().mutex);
        WindowRecord* record = LookUpWindow(window);
        HCURSOR cursor = record && record->windowClass ? record->windowClass->cursor : nullptr;
        lock.unlock();
        // The cursor comes from the class and may be null.
        SetCursor(cursor);
        return TRUE;
      }
      return FALSE;
    case WM_SYSKEYDOWN:
      // Alt with F4 posts a close command, which reaches WM_CLOSE through SC_CLOSE and then
      // DestroyWindow.
      if (wParam == VK_F1 + 3) PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    default:
      return 0;
  }
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  std::lock_guard<std::recursive_mutex> lock(User().mutex);
  WindowRecord* record = LookUpWindow(window);
  if (!record) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWL_WNDPROC:
      return reinterpret_cast<LONG_PTR>(record->procedure);
    case GWL_STYLE:
      // The stored style lacks WS_VISIBLE and WS_MINIMIZE; both are rebuilt here from the visible
      // and minimised flags.
      return static_cast<LONG_PTR>(record->style | (record->visible ? WS_VISIBLE : 0) |
                                   (record->minimised ? WS_MINIMIZE : 0));
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(record->exStyle);
    case GWL_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(record->instance);
    case GWL_USERDATA:
      return record->userData;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  Lock lock(User().mutex);
  WindowRecord* record = LookUpWindow(window);
  if (!record) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR previous = 0;
  switch (index) {
    case GWL_WNDPROC:
      previous = reinterpret_cast<LONG_PTR>(record->procedure);
      record->procedure = reinterpret_cast<WNDPROC>(value);
      return previous;
    case GWL_STYLE: {
      // The returned old style includes WS_VISIBLE from the visible flag.
      previous = static_cast<LONG_PTR>(record->style | (record->visible ? WS_VISIBLE : 0));
      DWORD style = static_cast<DWORD>(value);
      // Visibility follows the new value's WS_VISIBLE without WM_SHOWWINDOW; WS_MINIMIZE is
      // dropped and the minimised flag is left as it is. A new frame only affects the client area
      // at the next ApplyWindowGeometry.
      record->style = style & ~(WS_VISIBLE | WS_MINIMIZE);
      bool show = (style & WS_VISIBLE) && !record->visible;
      bool hide = !(style & WS_VISIBLE) && record->visible;
      if (show || hide) {
        record->visible = show;
        if (show) InvalidateWindow(record, nullptr);
      }
      UpdateSdlWindow(record);
      return previous;
    }
    case GWL_EXSTYLE:
      previous = static_cast<LONG_PTR>(record->exStyle);
      record->exStyle = static_cast<DWORD>(value);
      UpdateSdlWindow(record);
      return previous;
    case GWL_USERDATA:
      previous = record->userData;
      record->userData = value;
      return previous;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

// The narrow forms forward to the pointer-sized ones.
LONG_PTR GetWindowLongA(HWND window, int index) { return GetWindowLongPtrA(window, index); }
LONG_PTR SetWindowLongA(HWND window, int index, LONG_PTR value) { return SetWindowLongPtrA(window, index, value); }

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  std::lock_guard<std::recursive_mutex> lock(User().mutex);
  WindowRecord* record = LookUpWindow(window);
  if (!record) return FALSE;
  record->title = text ? text : "";
  UpdateSdlWindow(record);
  return TRUE;
}

int GetWindowTextA(HWND window, LPSTR out, int size) {
  std::lock_guard<std::recursive_mutex> lock(User().mutex);
  WindowRecord* record = LookUpWindow(window);
  if (!record || !out || size <= 0) return 0;
  // The copy is cut to size - 1 and always ends with a zero. For example, the title "Hello" with
  // size 3 gives "He" and returns 2.
  int length = std::min<int>(static_cast<int>(record->title.size()), size - 1);
  std::memcpy(out, record->title.data(), length);
  out[length] = 0;
  return length;
}

int GetClassNameA(HWND window, LPSTR out, int size) {
  std::lock_guard<std::recursive_mutex> lock(User().mutex);
  WindowRecord* record = LookUpWindow(window);
  if (!record || !out || size <= 0) return 0;
  int length = std::min<int>(static_cast<int>(record->className.size()), size - 1);
  std::memcpy(out, record->className.data(), length);
  out[length] = 0;
  return length;
}

// The one handle FindWindowA gives for a window held by another process.
static WindowRecord g_foreignWindow;

// Returns the first top-level, not-destroying window in the map's iteration order. The class name
// matches case-insensitively and the title exactly, and a null argument matches anything.
HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  std::lock_guard<std::recursive_mutex> lock(User().mutex);
  std::string key = className ? UpperCase(className) : std::string();
  for (auto& entry : User().windows) {
    WindowRecord* record = entry.second.get();
    if (record->style & WS_CHILD || record->destroying) continue;
    if (className && UpperCase(record->className) != key) continue;
    if (windowName && record->title != windowName) continue;
    return HandleOf(record);
  }
  // The shared foreign handle is returned only for a class-only search with no local match.
  if (className && !windowName && ClassHeldElsewhere(className)) return HandleOf(&g_foreignWindow);
  return nullptr;
}

// Only the region handle is stored; the redraw flag is ignored.
int SetWindowRgn(HWND window, HRGN region, BOOL) {
  std::lock_guard<std::recursive_mutex> lock(User().mutex);
  WindowRecord* record = LookUpWindow(window);
  if (!record) return 0;
  record->region = region;
  return 1;
}

// Returns the visibility before the call.
BOOL ShowWindow(HWND window, int command) {
  Lock lock(User().mutex);
  WindowRecord* record = LookUpWindow(window);
  if (!record) return FALSE;
  BOOL wasVisible = record->visible;
  bool activate = false;
  bool minimise = false;
  switch (command) {
    // Hiding leaves the minimised flag as it was.
    case SW_HIDE:
      record->visible = false;
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      record->visible = true;
      // WM_SIZE with SIZE_MINIMIZED is sent only when the window was not minimised already.
      minimise = !record->minimised;
      record->minimised = true;
      break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
      record->visible = true;
      break;
    // Every other command, such as SW_SHOW or SW_RESTORE, restores, shows and activates top-level
    // windows.
    default:
      record->visible = true;
      record->minimised = false;
      activate = !(record->style & WS_CHILD);
      break;
  }
  if (record->visible && !wasVisible) InvalidateWindow(record, nullptr);
  UpdateSdlWindow(record);
  bool changed = (record->visible != 0) != (wasVisible != 0);
  bool wasForeground = User().foreground == window;
  lock.unlock();
  // wParam is TRUE when the window is being shown.
  if (changed) SendMessageA(window, WM_SHOWWINDOW, !wasVisible, 0);
  if (minimise) {
    SendMessageA(window, WM_SIZE, SIZE_MINIMIZED, 0);
    // A minimised foreground window gives up the foreground but not the focus. The high word 1 in
    // WM_ACTIVATE marks it as minimised.
    if (wasForeground) {
      {
        std::lock_guard<std::recursive_mutex> relock(User().mutex);
        User().foreground = nullptr;
      }
      SendMessageA(window, WM_ACTIVATE, MAKELONG(WA_INACTIVE, 1), 0);
      SendMessageA(window, WM_ACTIVATEAPP, FALSE, 0);
    }
  }
  if (activate) Activate(window);
  return wasVisible;
}

// Sends WM_PAINT directly, not through a queue, and only when the window is both invalid and
// visible.
BOOL UpdateWindow(HWND window) {
  Lock lock(User().mutex);
  WindowRecord* record = LookUpWindow(window);
  if (!record) return FALSE;
  bool paint = record->invalid && record->visible;
  lock.unlock();
  if (paint) SendMessageA(window, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL BringWindowToTop(HWND window) {
  if (!IsWindow(window)) return FALSE;
  Activate(window);
  return TRUE;
}

// Returns the old active window even when the given handle is not a window.
HWND SetActiveWindow(HWND window) {
  HWND previous = GetActiveWindow();
  if (IsWindow(window)) Activate(window);
  return previous;
}

HWND GetActiveWindow() {
  std::lock_guard<std::recursive_mutex> lock(User().mutex);
  return User().foreground;
}

BOOL SetForegroundWindow(HWND window) {
  if (!IsWindow(window)) return FALSE;
  Activate(window);
  return TRUE;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

// Changes only the focus, not the foreground, and sends no focus messages. For a handle that is
// not a window it leaves the focus and still returns it.
HWND SetFocus(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(User().mutex);
  HWND previous = User().focus;
  if (LookUpWindow(window)) User().focus = window;
  return previous;
}

HWND GetFocus() {
  std::lock_guard<std::recursive_mutex> lock(User().mutex);
  return User().focus;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
  std::lock_guard<std::recursive_mutex> lock(User().mutex);
  WindowRecord* record = LookUpWindow(window);
  if (!record) return 0;
  // Every window belongs to this process.
  if (processId) *processId = GetCurrentProcessId();
  return record->threadId;
}

// Every window of this process shares one input state, so attaching changes nothing.
BOOL AttachThreadInput(DWORD, DWORD, BOOL) { return TRUE; }

// Z-order is reduced to setting or clearing WS_EX_TOPMOST. SWP_NOMOVE and SWP_NOSIZE keep the old
// corner or size. For example, old {10,10,110,60} with SWP_NOSIZE and x = 50, y = 0 gives
// {50,0,150,50}.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  Lock lock(User().mutex);
  WindowRecord* record = LookUpWindow(window);
  if (!record) return FALSE;
  if (!(flags & SWP_NOZORDER)) {
    if (insertAfter == HWND_TOPMOST) record->exStyle |= WS_EX_TOPMOST;
    if (insertAfter == HWND_NOTOPMOST) record->exStyle &= ~WS_EX_TOPMOST;
  }
  const RECT& old = record->windowRect;
  const RECT rect = PlacedRect((flags & SWP_NOMOVE) ? old.left : x, (flags & SWP_NOMOVE) ? old.top : y,
                               (flags & SWP_NOSIZE) ? old.right - old.left : width,
                               (flags & SWP_NOSIZE) ? old.bottom - old.top : height);
  // The client area always follows the current styles, so a changed frame needs nothing more.
  UpdateSdlWindow(record);
  lock.unlock();
  ApplyWindowGeometry(window, rect);
  // SW_SHOWNA shows without activating. If both flags are given, hiding runs last.
  if (flags & SWP_SHOWWINDOW) ShowWindow(window, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
  return TRUE;
}

// The repaint flag is ignored. The window may vanish between the two lock scopes, which
// ApplyWindowGeometry tolerates.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  if (!IsWindow(window)) return FALSE;
  ApplyWindowGeometry(window, PlacedRect(x, y, width, height));
  return TRUE;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
  std::lock_guard<std::recursive_mutex> lock(User().mutex);
  WindowRecord* record = LookUpWindow(window);
  if (!record || !rect) return FALSE;
  *rect = record->windowRect;
  return TRUE;
}

// The client rectangle is reported at origin 0,0 with the stored width and height.
BOOL GetClientRect(HWND window, LPRECT rect) {
  std::lock_guard<std::recursive_mutex> lock(User().mutex);
  WindowRecord* record = LookUpWindow(window);
  if (!record || !rect) return FALSE;
  *rect = RECT{0, 0, record->clientRect.right - record->clientRect.left,
               record->clientRect.bottom - record->clientRect.top};
  return TRUE;
}

BOOL ClientToScreen(HWND window, LPPOINT point) {
  std::lock_guard<std::recursive_mutex> lock(User().mutex);
  WindowRecord* record = LookUpWindow(window);
  if (!record || !point) return FALSE;
  // Adds the stored client-area origin, held within the LONG range.
  point->x = HeldInLong(int64_t{point->x} + record->clientRect.left);
  point->y = HeldInLong(int64_t{point->y} + record->clientRect.top);
  return TRUE;
}

BOOL ScreenToClient(HWND window, LPPOINT point) {
  std::lock_guard<std::recursive_mutex> lock(User().mutex);
  WindowRecord* record = LookUpWindow(window);
  if (!record || !point) return FALSE;
  point->x = HeldInLong(int64_t{point->x} - record->clientRect.left);
  point->y = HeldInLong(int64_t{point->y} - record->clientRect.top);
  return TRUE;
}

// The erase flag is ignored; a null rectangle marks the whole client area.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL) {
  std::lock_guard<std::recursive_mutex> lock(User().mutex);
  WindowRecord* record = LookUpWindow(window);
  if (!record) return FALSE;
  InvalidateWindow(record, rect);
  return TRUE;
}

// Clears everything pending, whatever rectangle is given.
BOOL ValidateRect(HWND window, const RECT*) {
  std::lock_guard<std::recursive_mutex> lock(User().mutex);
  WindowRecord* record = LookUpWindow(window);
  if (!record) return FALSE;
  record->invalid = false;
  return TRUE;
}

BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL) {
  std::lock_guard<std::recursive_mutex> lock(User().mutex);
  WindowRecord* record = LookUpWindow(window);
  if (!record || !record->invalid) {
    // With nothing pending, the rectangle comes back empty and the result is FALSE.
    if (rect) *rect = RECT{0, 0, 0, 0};
    return FALSE;
  }
  if (rect) *rect = record->invalidRect;
  return TRUE;
}

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint) {
  Lock lock(User().mutex);
  WindowRecord* record = LookUpWindow(window);
  if (!record || !paint) return nullptr;
  std::memset(paint, 0, sizeof(*paint));
  // The pending area is taken and cleared before WM_ERASEBKGND, so a paint during that message
  // finds nothing invalid. rcPaint is empty when nothing was pending.
  paint->rcPaint = record->invalid ? record->invalidRect : RECT{0, 0, 0, 0};
  record->invalid = false;
  lock.unlock();
  paint->hdc = GetDC(window);
  // fErase is TRUE when the erase handler returned 0, that is, when it did not paint the
  // background.
  paint->fErase = SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) == 0;
  return paint->hdc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  // Releases the DC that BeginPaint obtained from GetDC.
  ReleaseDC(window, paint->hdc);
  return TRUE;
}
