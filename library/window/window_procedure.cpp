// `MainWindowProc`: keeps the record in step with the window and turns its messages into the
// library's own state (activity, rectangles, close and destroy, input queues, mode switches).
#include <algorithm>

#include "platform/gdi.h"
#include "platform/shell.h"
#include "platform/winmm.h"
#include "window/window_services.h"

namespace {

// Private messages that other parts of the library post to this window. The two key-flag messages
// set a flag when wParam is 1 and clear it for any other value. The socket message carries the
// socket in wParam and the event word in lParam.
constexpr UINT kKeyFlag1Message = WM_USER + 111;
constexpr UINT kKeyFlag2Message = WM_USER + 112;
constexpr UINT kSocketMessage = WM_USER + 261;

// In subclass mode the window belongs to the program and the library only follows its messages, so
// closing, destroying and frame sizing are left to the program's own procedure.
bool OwnWindow() { return !g_windowSystem.subclassMode; }

void StoreWindowRect(HWND window) { GetWindowRect(window, &g_windowSystem.run.windowRect); }

// closePosted makes sure only one WM_CLOSE is queued, however many deactivation or display-change
// messages ask for it before it is handled.
void PostCloseOnce() {
  WindowSystemRecord& record = g_windowSystem;
  if (record.run.closePosted) return;
  record.run.closePosted = 1;
  PostMessageA(record.mainWindow, WM_CLOSE, 0, 0);
}

// wParam is WM_ACTIVATE's, whose high word is nonzero while the window is minimised. A minimised
// full-screen window does not make the device again, but both branches still reacquire the input
// devices.
void OnActivation(WPARAM wParam) {
  WindowSystemRecord& record = g_windowSystem;
  const WindowInputHooks& input = InputHooks();
  input.resetIme();
  // What the window showed while others covered it is stale; during a mode change graphics is
  // being made again and shows its own first picture.
  if (record.windowedMode && !record.run.modeChangeRunning) GraphicsHooks().presentAfterActivation();
  bool minimised = HIWORD(wParam) != 0;
  if (!record.windowedMode && record.initialised) {
    if (!minimised) GraphicsHooks().revive();
    // Clears the mark that deactivation set when it paused the movies for an open full-screen
    // display.
    record.run.fullScreenRestore = 0;
    MovieHooks().resumeAll();
    input.reacquireDevices();
  } else {
    // A program that runs while inactive had no movies paused at deactivation, so none are resumed
    // here.
    if (!record.options.runWhileInactive) MovieHooks().resumeAll();
    input.reacquireDevices();
  }
}

// False when the window is being closed instead.
bool OnDeactivation(HWND window) {
  WindowSystemRecord& record = g_windowSystem;
  const WindowGraphicsHooks& graphics = GraphicsHooks();
  // Leaving full screen on Vista or later, or without hardware acceleration, puts the desktop mode
  // back and minimises the window.
  if (!record.windowedMode && (record.osCode >= OS_CODE_VISTA || !graphics.hardwareAccelWanted())) {
    ChangeDisplaySettingsA(nullptr, 0);
    ShowWindow(window, SW_MINIMIZE);
  }
  if (!record.windowedMode && graphics.fullScreenDisplayOpen()) {
    if (record.run.compositionDisabled) SetDesktopComposition(1);
    // Without a restore callback, graphics cannot get a lost full-screen device back, so the
    // library closes instead. The caller then skips the effect refresh and the active-state
    // callback.
    if (!graphics.hasRestoreCallback() && OwnWindow()) {
      AddLogText("復元関数が登録されていないため終了します\n");
      PostCloseOnce();
      return false;
    }
    MovieHooks().pauseAll();
    record.run.fullScreenRestore = 1;
  } else if (!record.options.runWhileInactive) {
    MovieHooks().pauseAll();
    InputHooks().reacquireDevices();
  }
  // cursorClipped drops to 0, so the stored state says the clip is no longer applied.
  if (record.clipCursor) {
    ClipCursor(nullptr);
    record.run.cursorClipped = 0;
  }
  // The inactive image is drawn at once; OnPaint draws it again on later repaints while inactive.
  HDC dc = GetDC(window);
  DrawInactiveWindowImage(dc);
  ReleaseDC(window, dc);
  return true;
}

// Serves both WM_ACTIVATE and WM_ACTIVATEAPP. The latter arrives here only on deactivation, with
// wParam 0. While the window is still being created, only the active flag is stored.
void OnActiveStateChange(HWND window, WPARAM wParam) {
  WindowSystemRecord& record = g_windowSystem;
  record.active = LOWORD(wParam) != 0;
  if (record.run.windowBeingCreated) return;
  if (record.active) {
    OnActivation(wParam);
  } else if (!OnDeactivation(window)) {
    return;
  }
  InputHooks().refreshEffectPlayState();
  if (record.run.activeStateCallback) record.run.activeStateCallback(record.active, record.run.activeStateValue);
  if (record.systemKeyBlock) {
    // No keyboard-hook library exists here; on the 16/32-bit family the screen-saver switch
    // stands in for it.
    if (record.osCode < OS_CODE_NT351) SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, record.active, nullptr, 0);
    record.run.systemKeysChanged = 1;
  }
}

// The paint area gets one of three pictures. When inactive, with an inactive image and without
// running while inactive, it gets that image. Before start-up ends and without a window region, it
// gets the set background colour, or black when none is set. In every other case, graphics shows
// the back screen. Full-screen mode only validates the area.
void OnPaint(HWND window) {
  WindowSystemRecord& record = g_windowSystem;
  record.run.painted = 1;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (record.windowedMode) {
    // inPaint is 1 only while the drawing below runs.
    record.run.inPaint = 1;
    if (!record.active && record.run.inactiveImagePresent && !record.options.runWhileInactive) {
      DrawInactiveWindowImage(dc);
    } else if (!record.initialised && !record.windowRegion) {
      HBRUSH brush = nullptr;
      if (record.backgroundColourSet)
        brush = CreateSolidBrush(RGB(record.backgroundRed, record.backgroundGreen, record.backgroundBlue));
      FillRect(dc, &paint.rcPaint, brush ? brush : static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      if (brush) DeleteObject(brush);
    } else {
      GraphicsHooks().paintClientArea(&paint.rcPaint);
    }
    record.run.inPaint = 0;
  }
  EndPaint(window, &paint);
}

// wParam holds the new colour bits; lParam holds the width in its low word and the height in its
// high word. Example: a 1024x768x32 desktop going to 800x600x32 closes the library. Going to
// 1280x1024x16 with a restore callback resumes the movies.
void OnDisplayChange(WPARAM wParam, LPARAM lParam) {
  WindowSystemRecord& record = g_windowSystem;
  if (record.windowedMode && !record.run.modeChangeRunning) {
    int width = 0, height = 0, bits = 0;
    GraphicsHooks().queryScreenMode(&width, &height, &bits);
    int newBits = static_cast<int>(wParam);
    int newWidth = LOWORD(lParam), newHeight = HIWORD(lParam);
    bool differs = newBits != bits || newWidth != width || newHeight != height;
    if (differs && (!GraphicsHooks().hasRestoreCallback() || newBits == 24 || (newBits == 8 && bits != 8) ||
                    newWidth < width || newHeight < height)) {
      AddLogText("復元関数が登録されていないためか画面が２４ビットカラーに変更されたため終了します\n");
      AddLogText("またはスクリーンが小さすぎるためか色ビット数の違いが大きいためか終了します\n");
      PostCloseOnce();
      return;
    }
    MovieHooks().resumeAll();
  }
  // Reached in full-screen mode, during a mode change, or when windowed mode goes on; a posted
  // close returns before it.
  record.run.displayChanged = 1;
}

void OnMouse(UINT message) {
  WindowSystemRecord& record = g_windowSystem;
  // 1, 2 and 4 are the button bits RecordMouseClick takes for left, right and middle.
  if (message == WM_LBUTTONDOWN) RecordMouseClick(1);
  if (message == WM_RBUTTONDOWN) RecordMouseClick(2);
  if (message == WM_MBUTTONDOWN) RecordMouseClick(4);
  // Hidden as SetCursorVisible last decided: the menu on screen keeps it.
  if (!record.run.cursorShown) {
    SetCursor(nullptr);
    // Down to a negative count, without sinking further on every mouse message.
    int count = ShowCursor(FALSE);
    if (count < -1) ShowCursor(TRUE);
    while (count >= 0) count = ShowCursor(FALSE);
    record.run.cursorShown = 0;
  }
}

// Keeps the client area at the screen's aspect ratio while the user drags a frame edge. The sizes
// are worked out in 64 bits, and a client side dragged past the largest one is held there.
void OnSizing(WPARAM edge, RECT* rect) {
  WindowSystemRecord& record = g_windowSystem;
  // rect is the frame rectangle being dragged, edited in place so the system uses the corrected
  // size.
  if (!record.windowedMode || !OwnWindow() || !rect) return;
  record.run.windowRect = *rect;
  // Adjusting an empty rectangle with the windowed style gives the frame's total border and
  // caption size.
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, WindowStyleOf(1), FALSE, WindowExStyleOf(1));
  const int64_t frameWidth = int64_t{frame.right} - frame.left, frameHeight = int64_t{frame.bottom} - frame.top;
  int screenWidth = 0, screenHeight = 0;
  GraphicsHooks().screenSize(&screenWidth, &screenHeight);
  auto held = [](int64_t side) { return std::clamp<int64_t>(side, -kLargestClientSide, kLargestClientSide); };
  int64_t clientWidth = held(int64_t{rect->right} - rect->left - frameWidth);
  int64_t clientHeight = held(int64_t{rect->bottom} - rect->top - frameHeight);
  // Without free or user sizing, one dragged side sets the scale. A left or right edge follows the
  // width, and a top or bottom edge follows the height. A corner follows the side that grew more
  // against the current client area. Example: on a 640x480 screen, a width dragged to 800 gives a
  // height of 600 and a scale of 1.25.
  if (!record.freeSize && !record.userSize) {
    RECT client;
    GetClientRect(record.mainWindow, &client);
    bool byWidth = edge == WMSZ_LEFT || edge == WMSZ_RIGHT;
    if (edge != WMSZ_LEFT && edge != WMSZ_RIGHT && edge != WMSZ_TOP && edge != WMSZ_BOTTOM) {
      // A zero client side counts as unchanged, which avoids dividing by it.
      double grownX = client.right ? static_cast<double>(clientWidth) / client.right : 1.0;
      double grownY = client.bottom ? static_cast<double>(clientHeight) / client.bottom : 1.0;
      byWidth = grownX >= grownY;
    }
    // The side that follows the other may come out too long; it is then held and the other follows
    // it back, so that the scale keeps both sides in range.
    if (byWidth) {
      clientHeight = clientWidth * screenHeight / screenWidth;
      if (clientHeight != held(clientHeight)) {
        clientHeight = held(clientHeight);
        clientWidth = clientHeight * screenWidth / screenHeight;
      }
    } else {
      clientWidth = clientHeight * screenWidth / screenHeight;
      if (clientWidth != held(clientWidth)) {
        clientWidth = held(clientWidth);
        clientHeight = clientWidth * screenHeight / screenWidth;
      }
    }
    record.windowScaleX = record.windowScaleY = static_cast<double>(clientWidth) / screenWidth;
  } else {
    // With free or user sizing, the sides stay independent and are only capped at the scaled
    // screen size.
    int limitWidth = 0, limitHeight = 0;
    ScaledScreenSize(&limitWidth, &limitHeight);
    if (clientWidth > limitWidth) clientWidth = limitWidth;
    if (clientHeight > limitHeight) clientHeight = limitHeight;
  }
  const int64_t width = clientWidth + frameWidth, height = clientHeight + frameHeight;
  // The dragged edge moves and the opposite one stays put, so a left or top edge is worked back
  // from the right or bottom. ClampToLong keeps the 64-bit sums within LONG.
  if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT)
    rect->left = ClampToLong(rect->right - width);
  else
    rect->right = ClampToLong(rect->left + width);
  if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT)
    rect->top = ClampToLong(rect->bottom - height);
  else
    rect->bottom = ClampToLong(rect->top + height);
}

// Each name gets its own ZV_ALLOC buffer of length plus terminator. The list stops at 1000 names,
// and further files are dropped until the count is cleared. DragFinish releases the drop handle in
// every case.
void OnDropFiles(HDROP drop) {
  WindowRunState& run = g_windowSystem.run;
  // An index of 0xFFFFFFFF asks DragQueryFileA for the number of files.
  UINT count = DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
  for (UINT i = 0; i < count && run.droppedFileCount < 1000; ++i) {
    // With a null buffer, DragQueryFileA gives the name's length without its terminating null.
    UINT length = DragQueryFileA(drop, i, nullptr, 0);
    auto* name = static_cast<char*>(ZV_ALLOC(static_cast<int>(length) + 1));
    if (!name) break;
    DragQueryFileA(drop, i, name, length + 1);
    run.droppedFiles[run.droppedFileCount++] = name;
  }
  DragFinish(drop);
}

}  // namespace

// In subclass mode the program's own procedure runs first, and its result is returned for most
// messages. Otherwise unhandled messages go to DefWindowProcA. messageHook sees every message but
// cannot change the result.
LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowSystemRecord& record = g_windowSystem;
  bool subclass = record.subclassMode != 0;
  LRESULT callerResult = 0;
  if (subclass && record.run.previousWindowProc)
    callerResult = CallWindowProcA(record.run.previousWindowProc, window, message, wParam, lParam);
  if (record.messageHook) record.messageHook(window, message, wParam, lParam);

  auto fallThrough = [&]() -> LRESULT {
    return subclass ? callerResult : DefWindowProcA(window, message, wParam, lParam);
  };

  switch (message) {
    case WM_CREATE:
      if (record.windowRegion) SetWindowRgn(window, record.windowRegion, FALSE);
      break;
    case WM_DESTROY:
      if (subclass) break;
      AddLogText("ウインドウが破棄されようとしています\n");
      // quitRequested is set even when noQuitOnDestroy keeps the quit message back.
      record.windowDestroyed = 1;
      if (!record.noQuitOnDestroy) PostQuitMessage(0);
      record.quitRequested = 1;
      AddLogText("ソフトを終了する準備が整いました\n");
      break;
    case WM_CLOSE:
      if (subclass) break;
      AddLogText("ウインドウを閉じようとしています\n");
      // keepWindowOnClose leaves the window standing unless the library itself is shutting down.
      // endFlag records an outside close only when no end is set yet. Returning 0 keeps
      // DefWindowProcA from destroying the window.
      if (!record.keepWindowOnClose || record.endFlag == WINDOW_END_SHUTTING_DOWN) DestroyWindow(window);
      if (record.endFlag == WINDOW_END_NONE) record.endFlag = WINDOW_END_CLOSED_FROM_OUTSIDE;
      return 0;
    case WM_MOVE:
      StoreWindowRect(window);
      if (record.windowedMode && !record.run.modeChangeRunning) OnWindowMoved(lParam);
      break;
    case WM_SIZE:
      StoreWindowRect(window);
      // With Alt+Enter switching, maximising a windowed window becomes a full-screen request
      // instead of a larger window. Every other size change refits the window to the screen.
      if (wParam == SIZE_MAXIMIZED) {
        if (record.windowedMode && record.options.altEnterSwitch && !record.run.modeChangeRunning &&
            !record.run.windowBeingCreated)
          record.run.modeSwitchRequest = 1;
      } else {
        FitWindowToScreen();
      }
      if (record.run.menus.toolBarPresent && record.run.menus.toolBarWindow)
        SendMessageA(record.run.menus.toolBarWindow, WM_SIZE, wParam, lParam);
      break;
    case WM_PAINT:
      OnPaint(window);
      // BeginPaint and EndPaint have already validated the area, so DefWindowProcA is not called.
      return subclass ? callerResult : 0;
    case WM_ACTIVATEAPP:
      // Activation itself comes through WM_ACTIVATE; only loss of activation is taken from
      // WM_ACTIVATEAPP.
      if (wParam == 0) OnActiveStateChange(window, 0);
      break;
    case WM_ACTIVATE:
      OnActiveStateChange(window, wParam);
      break;
    case WM_SETCURSOR: {
      int hit = LOWORD(lParam);
      // In full screen with acceleration and a menu, pointing at the menu or caption enters
      // dialog-box mode, at most 5 times in a row. Pointing at a nonzero hit area elsewhere leaves
      // that mode and resets the counter.
      if (!record.windowedMode && GraphicsHooks().hardwareAccelWanted() && record.menuInUse) {
        if ((hit == HTMENU || hit == HTCAPTION) && record.run.menuCounter < 5) {
          GraphicsHooks().switchDialogBoxMode(1);
          DrawMenuBar(window);
          ++record.run.menuCounter;
          SetCursorVisible(-1);
        } else if (record.run.menuCounter > 0 && hit != 0) {
          GraphicsHooks().switchDialogBoxMode(0);
          record.run.menuCounter = 0;
        }
      }
      OnMouse(message);
      break;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      OnMouse(message);
      break;
    case WM_MOUSEWHEEL:
      // Each wheel message counts one step whatever its size, so a delta of 240 counts like 120.
      record.run.wheelCounter += static_cast<int16_t>(HIWORD(wParam)) > 0 ? 1 : -1;
      break;
    case WM_DISPLAYCHANGE:
      OnDisplayChange(wParam, lParam);
      break;
    case WM_NCHITTEST:
      // In full screen with acceleration, the top 8 pixel rows answer as menu, so the mouse
      // reaches the menu bar there.
      if (!record.windowedMode && GraphicsHooks().hardwareAccelWanted() && static_cast<int16_t>(HIWORD(lParam)) < 8)
        return HTMENU;
      break;
    case WM_KEYDOWN:
      InputHooks().stockControlKey(static_cast<int>(wParam));
      break;
    case WM_CHAR: {
      int code = static_cast<int>(wParam);
      // A line feed is stored as a carriage return. Control codes below 0x20 that are not in this
      // list are dropped.
      if (code == 10) {
        InputHooks().stockChar(13);
      } else if (code >= 0x20 || code == 1 || code == 3 || code == 8 || code == 9 || code == 13 || code == 16 ||
                 code == 22 || code == 24 || code == 27) {
        InputHooks().stockChar(code);
      }
      break;
    }
    case WM_SYSCHAR:
      if (wParam == '\r' && record.options.altEnterSwitch) {
        record.run.modeSwitchRequest = 1;
        return 0;
      }
      break;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
      // The input subsystem's result is returned as it is, bypassing the subclass result and
      // DefWindowProcA.
      return InputHooks().imeMessage(window, message, wParam, lParam);
    case WM_COMMAND:
      HandleMenuCommand(wParam);
      break;
    case WM_SYSCOMMAND:
      // The low 4 bits of wParam belong to the system, so they are masked off. Returning 1 stops
      // the screen saver and monitor power-off. systemKeyBlock keeps the keyboard from opening the
      // system menu.
      switch (wParam & 0xFFF0) {
        case SC_KEYMENU:
          if (record.systemKeyBlock) return 0;
          break;
        case SC_SCREENSAVE:
        case SC_MONITORPOWER:
          return 1;
        default:
          break;
      }
      break;
    case WM_SIZING:
      OnSizing(wParam, reinterpret_cast<RECT*>(lParam));
      break;
    case WM_MOVING:
      StoreWindowRect(window);
      // In full screen, the rectangle the system is about to move to is replaced by the current
      // one, so the window stays where it is.
      if (!record.windowedMode && lParam) *reinterpret_cast<RECT*>(lParam) = record.run.windowRect;
      break;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wParam));
      break;
    case MM_MCINOTIFY:
      SoundHooks().midiNotify();
      break;
    case kKeyFlag1Message:
      if (wParam == 1)
        InputHooks().setKeyFlag1();
      else
        InputHooks().clearKeyFlag1();
      break;
    case kKeyFlag2Message:
      if (wParam == 1)
        InputHooks().setKeyFlag2();
      else
        InputHooks().clearKeyFlag2();
      break;
    case kSocketMessage:
      return NetworkHooks().socketMessage(lParam, static_cast<SOCKET>(wParam));
    default:
      break;
  }
  return fallThrough();
}
