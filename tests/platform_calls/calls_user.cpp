// Table entries of platform/user.h: window classes and windows, geometry, painting, messages and
// their queues, timers, hooks, keys and the cursor, display settings, menus and the clipboard.
#include <algorithm>
#include <climits>
#include <cstring>

#include "platform_call_checks.h"
#include "platform_call_table.h"

namespace platform_calls {

namespace {

// Builds one table entry from a call's name: the stringized name, the header "user.h", and a
// lambda that takes the source s and the world w and runs the body. The body is taken as a
// variadic argument because the preprocessor splits macro arguments at commas outside parentheses,
// and entry bodies hold braced lists such as {0, 1}; __VA_ARGS__ joins the pieces back together.
// Both parameters are marked maybe-unused because an entry such as GetActiveWindow uses neither of
// them.
#define ENTRY(name, ...)                                                                                         \
  PlatformCall {                                                                                                 \
#name, "user.h", []([[maybe_unused]] PlatformSource & s, [[maybe_unused]] PlatformWorld & w) { __VA_ARGS__ } \
  }

// Class name registered by each OwnWindow and the class CreateWindowExA's entry offers first. The
// RegisterClassExA and UnregisterClassA entries never unregister this name or "Platform sweep", so
// a class that other entries make windows from stays registered after them.
constexpr char kOwnClass[] = "Platform sweep's own";

// Hands every message to the default procedure, so whatever an entry sends gets only the
// platform's own handling. Its address is also the value the SetWindowLongPtrA and SetWindowLongA
// entries store when the drawn index is GWL_WNDPROC, and the procedure offered to RegisterClassExA
// and CallWindowProcA.
LRESULT OwnProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// Does nothing; it exists so the SetTimer entry has a procedure address to offer.
void TimerProcedure(HWND, UINT, UINT_PTR, DWORD) {}

// Returns 0 without passing on to the next hook; the SetWindowsHookExA entry offers it and unhooks
// any hook that gets installed at once.
LRESULT HookProcedure(int, WPARAM, LPARAM) { return 0; }

// A window an entry may destroy, move or send anything to: the world's stays as it is.
class OwnWindow {
 public:
  // Registers the class and makes a 200 by 150 overlapped window at (10, 10), left hidden since
  // WS_VISIBLE is absent. The class is registered on every construction and never unregistered
  // here: a repeat registration of the same name fails, that result is ignored, and the window is
  // made from the class already registered. No instance handle is given to either call.
  OwnWindow() {
    // Zeroed, so icon, cursor, brush, menu and the extra byte counts are all none or 0.
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = OwnProcedure;
    windowClass.lpszClassName = kOwnClass;
    RegisterClassExA(&windowClass);
    // If creation fails window_ stays null, and entries using the own window then pass a null
    // handle.
    window_ = CreateWindowExA(0, kOwnClass, "Own", WS_OVERLAPPEDWINDOW, 10, 10, 200, 150, nullptr, nullptr, nullptr,
                              nullptr);
  }
  // Destroying the window sends it its closing messages; the loop after removes whatever that or
  // the entry left queued for this thread, such as posted messages or timer ticks, so none of it
  // reaches the next entry.
  ~OwnWindow() {
    DestroyWindow(window_);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // Copying is removed because two copies would destroy the same window twice.
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;
  // The handle is only lent out; the destructor is what destroys the window.
  HWND get() const { return window_; }

 private:
  HWND window_ = nullptr;
};

// The own window, or the edges a window argument takes.
HWND DrawOwnWindow(PlatformSource& s, const char* name, const PlatformWorld& w, const OwnWindow& own) {
  // DrawWindow picks a window for the argument; when the pick is the world's window, the throwaway
  // one takes its place, so a destroy, move, resize or message lands on a window the entry owns.
  // Any other pick passes through as drawn.
  HWND drawn = DrawWindow(s, name, w);
  return drawn == w.window ? own.get() : drawn;
}

// Draws each side under its own name, handing s.Int the matching side of ordinary, so one side can
// change while the others stay. Callers pass ordinary rectangles such as {0, 0, 640, 480} for
// AdjustWindowRectEx, {0, 0, 10, 10} for InvalidateRect and ValidateRect, and {0, 0, 100, 100} for
// ClipCursor.
RECT DrawRect(PlatformSource& s, RECT ordinary) {
  RECT rect;
  rect.left = s.Int("rect.left", ordinary.left);
  rect.top = s.Int("rect.top", ordinary.top);
  rect.right = s.Int("rect.right", ordinary.right);
  rect.bottom = s.Int("rect.bottom", ordinary.bottom);
  return rect;
}

// The messages a program sends or posts, and one past the ends of the ranges the platform keeps.
#define MESSAGE_VALUES                                                                                           \
  {                                                                                                              \
    WM_USER, WM_NULL, WM_CREATE, WM_DESTROY, WM_MOVE, WM_SIZE, WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS, WM_PAINT, \
        WM_CLOSE, WM_QUIT, WM_ERASEBKGND, WM_SHOWWINDOW, WM_ACTIVATEAPP, WM_SETCURSOR, WM_GETMINMAXINFO,         \
        WM_WINDOWPOSCHANGED, WM_DISPLAYCHANGE, WM_NCHITTEST, WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYDOWN,       \
        WM_SYSKEYUP, WM_SYSCHAR, WM_IME_STARTCOMPOSITION, WM_IME_ENDCOMPOSITION, WM_IME_COMPOSITION, WM_COMMAND, \
        WM_SYSCOMMAND, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_MOUSEWHEEL, WM_SIZING,     \
        WM_MOVING, WM_DROPFILES, WM_IME_SETCONTEXT, WM_IME_NOTIFY, 0xBFFF, 0xC000, 0xFFFF, 0x10000               \
  }

// Messages whose parameters point somewhere (a rectangle, a structure, a timer procedure): the
// caller's part is a valid pointer, so the sweep gives them the world's own.
bool PointsSomewhere(UINT message) {
  // True for exactly the nine messages listed; WM_TIMER and WM_NCCREATE are covered here though
  // MESSAGE_VALUES does not list them.
  return message == WM_GETMINMAXINFO || message == WM_SIZING || message == WM_MOVING ||
         message == WM_WINDOWPOSCHANGED || message == WM_CREATE || message == WM_TIMER || message == WM_DROPFILES ||
         message == WM_SETCURSOR || message == WM_NCCREATE;
}

// Gives a message that points somewhere a harmless parameter: a rectangle of the caller's.
void MakeParametersValid(UINT message, WPARAM& wParam, LPARAM& lParam, void* space) {
  // Any other message keeps both drawn parameters as they are.
  if (!PointsSomewhere(message)) return;
  // wParam is cleared for every pointing message, whatever was drawn.
  wParam = 0;
  // WM_TIMER, WM_DROPFILES and WM_SETCURSOR get lParam 0 as well; the other six get the address of
  // space. For example WM_SIZING drawn with wParam 3 and lParam 12345 leaves with wParam 0 and
  // lParam pointing at space, while WM_DROPFILES drawn the same way leaves with both 0.
  lParam = message == WM_TIMER || message == WM_DROPFILES || message == WM_SETCURSOR ? 0
                                                                                     : reinterpret_cast<LPARAM>(space);
}

// Space for whatever a message's lParam may point at.
struct MessageSpace {
  // Zero-filled and aligned to 16, so a structure read through the lParam that MakeParametersValid
  // sets has every field zero. Each entry declares it on its stack and finishes with it before it
  // goes out of scope; PostMessageA's entry drains the queue inside the same lambda, while the
  // space a posted pointer names is still alive.
  alignas(16) unsigned char bytes[256] = {};
};

// Fills a display mode for the ChangeDisplaySettingsA entry: the size field, the mask of valid
// fields and the bits per pixel come from short lists that include 0 and other edge values, and
// width, height and frequency are drawn with 640, 480 and 60 handed to s.Unsigned. That entry then
// calls again with a null mode and no flags, which returns the display to its registry settings.
DEVMODEA DrawMode(PlatformSource& s) {
  // Zeroing leaves every field not set below at 0, including the device name.
  DEVMODEA mode{};
  // dmSize is a WORD, so the drawn value is cut to 16 bits; 0xFFFF is the largest value that fits
  // unchanged.
  mode.dmSize = static_cast<WORD>(s.Value("dmSize", {sizeof(DEVMODEA), 0, 1, 0xFFFF}));
  mode.dmFields =
      static_cast<DWORD>(s.Value("dmFields", {DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT, 0, DM_PELSWIDTH,
                                              DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY}));
  mode.dmBitsPerPel = static_cast<DWORD>(s.Value("dmBitsPerPel", {32, 16, 8, 24, 0, 64}));
  mode.dmPelsWidth = s.Unsigned("dmPelsWidth", 640);
  mode.dmPelsHeight = s.Unsigned("dmPelsHeight", 480);
  mode.dmDisplayFrequency = s.Unsigned("dmDisplayFrequency", 60);
  return mode;
}

// Picks a menu argument: choice 1 gives null, 2 the world's staleMenu, 3 the address of a static
// int, which is no menu handle, and any other choice the ordinary menu passed in. noMenu is static
// so its address stays the same from one entry to the next. IsMenu, GetMenuItemCount and
// GetMenuItemInfoA pass w.menu as the ordinary one; AppendMenuA, DestroyMenu, SetMenu and
// SetMenuItemInfoA pass a menu they have just made, and CreateWindowExA passes null.
HMENU DrawMenu(PlatformSource& s, const char* name, const PlatformWorld& w, HMENU ordinary) {
  static int noMenu;
  switch (s.Choice(name, 4)) {
    case 1:
      return nullptr;
    case 2:
      return w.staleMenu;
    case 3:
      return reinterpret_cast<HMENU>(&noMenu);
    default:
      return ordinary;
  }
}

// A menu item's id or popup: an ordinary id, or (with MF_POPUP) a submenu; or the menu the item is
// added to, which would contain itself; or a menu destroyed before.
UINT_PTR DrawItemId(PlatformSource& s, const PlatformWorld& w, HMENU menu, HMENU submenu, bool popup) {
  // Choice 1 gives the target menu's own handle, 2 the world's staleMenu, 3 the largest
  // pointer-sized value, and any other choice the submenu when popup is set, else the plain id
  // 100. For example flags MF_POPUP | MF_GRAYED with choice 0 give the submenu's handle, and
  // MF_STRING with choice 0 gives 100.
  switch (s.Choice("id (a menu)", 4)) {
    case 1:
      return reinterpret_cast<UINT_PTR>(menu);
    case 2:
      return reinterpret_cast<UINT_PTR>(w.staleMenu);
    case 3:
      return UINTPTR_MAX;
    default:
      return popup ? reinterpret_cast<UINT_PTR>(submenu) : 100;
  }
}

// Looks a menu's items up by id, as every menu call by id does: a menu in a loop must not send it
// round for ever.
void LookUpById(HMENU menu) {
  // The answers are not used; the searches themselves are what the entry needs to happen.
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  // cbSize must match the structure for the call to accept it; the mask asks for state, id and
  // submenu.
  info.fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU;
  // FALSE asks by command id, and 4242 is an id no entry here gives any item, so the search runs
  // through the menu and every submenu it holds without finding it.
  GetMenuItemInfoA(menu, 4242, FALSE, &info);
  // 100 is the id the AppendMenuA and SetMenuItemInfoA entries give their ordinary items.
  GetMenuItemInfoA(menu, 100, FALSE, &info);
}

}  // namespace

// Builds the table once, on the first call, as a function-local static, and returns the same
// vector on every later call, in the written order. Each entry draws its arguments from s under
// the names it gives and makes its call; where the call can change the world, the entry changes it
// back: the world's window is made active, foreground and focused again, and the display mode, the
// screen saver flag, the cursor clip, the cursor count and the arrow cursor are put back, while
// entries that post or destroy drain the thread's queue.
const std::vector<PlatformCall>& UserCalls() {
  // Clean-ups follow who owns what after the call. In AppendMenuA, flags MF_POPUP with id choice 0
  // and the target drawn as menu put submenu inside menu on success, so destroying menu takes
  // submenu along and it is not destroyed again; in every other case submenu is destroyed on its
  // own. SetMenuItemInfoA does likewise when MIIM_SUBMENU is set and submenu was chosen.
  // DestroyMenu destroys the fresh menu itself when the drawn destroy failed or hit another menu.
  // SetTimer kills by id with a window, and by the returned value without one, which is then the
  // timer's id.
  static const std::vector<PlatformCall> table = {
    ENTRY(RegisterClassExA, WNDCLASSEXA windowClass{}; windowClass.cbSize = s.Unsigned("cbSize", sizeof windowClass);
          windowClass.style = static_cast<UINT>(s.Value("style", {CS_HREDRAW | CS_VREDRAW, 0, CS_DBLCLKS, CS_OWNDC}));
          windowClass.lpfnWndProc = s.Nullable("lpfnWndProc", &OwnProcedure);
          windowClass.cbClsExtra = s.Int("cbClsExtra", 0); windowClass.cbWndExtra = s.Int("cbWndExtra", 0);
          windowClass.lpszClassName = s.Text("lpszClassName", "Registered by the sweep");
          windowClass.lpszMenuName = s.Nullable("lpszMenuName", "Menu");
          if (RegisterClassExA(&windowClass) && windowClass.lpszClassName != std::string(kOwnClass) &&
              std::strcmp(windowClass.lpszClassName, "Platform sweep") != 0)
              UnregisterClassA(windowClass.lpszClassName, nullptr);),
    ENTRY(UnregisterClassA, WNDCLASSEXA windowClass{}; windowClass.cbSize = sizeof windowClass;
          windowClass.lpfnWndProc = OwnProcedure; windowClass.lpszClassName = "Unregistered by the sweep";
          RegisterClassExA(&windowClass); const char* name = s.Text("className", "Unregistered by the sweep");
          if (std::strcmp(name, "Platform sweep") != 0 && std::strcmp(name, kOwnClass) != 0)
              UnregisterClassA(name, nullptr);
          UnregisterClassA("Unregistered by the sweep", nullptr);),
    ENTRY(GetClassInfoExA, WNDCLASSEXA out{}; out.cbSize = sizeof out;
          GetClassInfoExA(nullptr, s.Text("className", "Platform sweep"), s.Nullable("out", &out));),
    ENTRY(CreateWindowExA, OwnWindow own;
          const DWORD exStyle = static_cast<DWORD>(s.Value(
              "exStyle", {0, WS_EX_TOPMOST, WS_EX_ACCEPTFILES, WS_EX_TOOLWINDOW, WS_EX_CLIENTEDGE, WS_EX_LAYERED}));
          const char* className = s.Text("className", kOwnClass); const char* windowName = s.Text("windowName", "Made");
          const DWORD style = static_cast<DWORD>(s.Value(
              "style", {WS_POPUP, WS_OVERLAPPEDWINDOW, WS_CHILD, WS_POPUP | WS_VISIBLE, WS_MAXIMIZE, WS_MINIMIZE}));
          const int x = s.Int("x", 5); const int y = s.Int("y", 5); const int width = s.Int("width", 100);
          const int height = s.Int("height", 80); HWND parent = DrawOwnWindow(s, "parent", w, own);
          HMENU menu = DrawMenu(s, "menu", w, nullptr); char parameter[16];
          HWND made = CreateWindowExA(exStyle, className, windowName, style, x, y, width, height, parent, menu, nullptr,
                                      s.Nullable("parameter", parameter));
          if (made) DestroyWindow(made);),
    ENTRY(DestroyWindow, OwnWindow own; DestroyWindow(DrawOwnWindow(s, "window", w, own));),
    ENTRY(IsWindow, IsWindow(DrawWindow(s, "window", w));),
    ENTRY(IsWindowVisible, IsWindowVisible(DrawWindow(s, "window", w));),
    ENTRY(IsIconic, IsIconic(DrawWindow(s, "window", w));),
    ENTRY(DefWindowProcA, OwnWindow own; MessageSpace space; HWND window = DrawOwnWindow(s, "window", w, own);
          const UINT message = static_cast<UINT>(s.Value("message", MESSAGE_VALUES));
          WPARAM wParam = s.Unsigned("wParam", 0); LPARAM lParam = s.Int("lParam", 0);
          MakeParametersValid(message, wParam, lParam, &space); DefWindowProcA(window, message, wParam, lParam);),
    ENTRY(CallWindowProcA, OwnWindow own; MessageSpace space;
          WNDPROC procedure = s.Nullable("procedure", &OwnProcedure); HWND window = DrawOwnWindow(s, "window", w, own);
          const UINT message = static_cast<UINT>(s.Value("message", MESSAGE_VALUES));
          WPARAM wParam = s.Unsigned("wParam", 0); LPARAM lParam = s.Int("lParam", 0);
          MakeParametersValid(message, wParam, lParam, &space);
          CallWindowProcA(procedure, window, message, wParam, lParam);),
    ENTRY(GetWindowLongPtrA,
          GetWindowLongPtrA(DrawWindow(s, "window", w),
                            static_cast<int>(s.Value("index", {GWL_STYLE, GWL_WNDPROC, GWL_HINSTANCE, GWL_ID,
                                                               GWL_EXSTYLE, GWL_USERDATA, 0, 4, 8})));),
    // A window procedure must be one (the caller's part); every other index takes any value.
    ENTRY(SetWindowLongPtrA, OwnWindow own; HWND window = DrawOwnWindow(s, "window", w, own);
          const int index = static_cast<int>(
              s.Value("index", {GWL_USERDATA, GWL_STYLE, GWL_WNDPROC, GWL_HINSTANCE, GWL_ID, GWL_EXSTYLE, 0, 4, 8}));
          LONG_PTR value = s.Int("value", 7);
          if (index == GWL_WNDPROC) value = reinterpret_cast<LONG_PTR>(&OwnProcedure);
          SetWindowLongPtrA(window, index, value);),
    ENTRY(GetWindowLongA,
          GetWindowLongA(DrawWindow(s, "window", w),
                         static_cast<int>(s.Value("index", {GWL_STYLE, GWL_WNDPROC, GWL_HINSTANCE, GWL_ID, GWL_EXSTYLE,
                                                            GWL_USERDATA, 0, 4})));),
    ENTRY(SetWindowLongA, OwnWindow own; HWND window = DrawOwnWindow(s, "window", w, own);
          const int index =
              static_cast<int>(s.Value("index", {GWL_USERDATA, GWL_STYLE, GWL_WNDPROC, GWL_ID, GWL_EXSTYLE, 0, 4}));
          LONG_PTR value = s.Int("value", 7);
          if (index == GWL_WNDPROC) value = reinterpret_cast<LONG_PTR>(&OwnProcedure);
          SetWindowLongA(window, index, value);),
    ENTRY(SetClassLongA, OwnWindow own; HWND window = DrawOwnWindow(s, "window", w, own);
          const int index = static_cast<int>(s.Value("index", {GCL_HICON, GCL_HCURSOR, 0, 4}));
          SetClassLongA(window, index, reinterpret_cast<LONG_PTR>(LoadIconA(nullptr, IDI_APPLICATION)));),
    ENTRY(GetClassLongA, GetClassLongA(DrawWindow(s, "window", w),
                                       static_cast<int>(s.Value("index", {GCL_HICON, GCL_HCURSOR, 0, 4})));),
    ENTRY(SetWindowTextA, OwnWindow own; HWND window = DrawOwnWindow(s, "window", w, own);
          SetWindowTextA(window, s.Nullable("text", s.Text("text", "Title")));),
    ENTRY(GetWindowTextA, char out[64]; HWND window = DrawWindow(s, "window", w); char* target = s.Nullable("out", out);
          GetWindowTextA(window, target, s.Length("size", 64, 64, true));),
    ENTRY(GetClassNameA, char out[64]; HWND window = DrawWindow(s, "window", w); char* target = s.Nullable("out", out);
          GetClassNameA(window, target, s.Length("size", 64, 64, true));),
    ENTRY(FindWindowA, const char* className = s.Nullable("className", s.Text("className", "Platform sweep"));
          FindWindowA(className, s.Nullable("windowName", s.Text("windowName", "Sweep")));),
    ENTRY(SetWindowRgn, OwnWindow own; HWND window = DrawOwnWindow(s, "window", w, own);
          HRGN region = reinterpret_cast<HRGN>(DrawHandle(s, "region", w, nullptr));
          SetWindowRgn(window, region, s.Int("redraw", TRUE));),
    ENTRY(LoadIconA, const int choice = s.Choice("name", 2); const unsigned id = s.Unsigned("name (an id)", 1);
          LoadIconA(nullptr, choice == 1 ? MAKEINTRESOURCEA(id) : IDI_APPLICATION);),
    ENTRY(LoadCursorA, const int choice = s.Choice("name", 2); const unsigned id = s.Unsigned("name (an id)", 1);
          LoadCursorA(nullptr, choice == 1 ? MAKEINTRESOURCEA(id) : IDC_ARROW);),
    ENTRY(AdjustWindowRectEx, RECT rect = DrawRect(s, {0, 0, 640, 480});
          const DWORD style =
              static_cast<DWORD>(s.Value("style", {WS_OVERLAPPEDWINDOW, WS_POPUP, WS_CAPTION, WS_THICKFRAME, 0}));
          const BOOL menu = s.Int("menu", FALSE);
          AdjustWindowRectEx(s.Nullable("rect", &rect), style, menu, s.Unsigned("exStyle", 0));),
    ENTRY(ShowWindow, OwnWindow own; HWND window = DrawOwnWindow(s, "window", w, own);
          ShowWindow(window, static_cast<int>(s.Value(
                                 "command", {SW_SHOW, SW_HIDE, SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED,
                                             SW_MAXIMIZE, SW_SHOWNOACTIVATE, SW_MINIMIZE, SW_SHOWNA, SW_RESTORE})));),
    ENTRY(UpdateWindow, UpdateWindow(DrawWindow(s, "window", w));),
    ENTRY(BringWindowToTop, BringWindowToTop(DrawWindow(s, "window", w));),
    ENTRY(SetActiveWindow, SetActiveWindow(DrawWindow(s, "window", w)); SetActiveWindow(w.window);),
    ENTRY(GetActiveWindow, GetActiveWindow();),
    ENTRY(SetForegroundWindow, SetForegroundWindow(DrawWindow(s, "window", w)); SetForegroundWindow(w.window);),
    ENTRY(GetForegroundWindow, GetForegroundWindow();),
    ENTRY(SetFocus, SetFocus(DrawWindow(s, "window", w)); SetFocus(w.window);),
    ENTRY(GetFocus, GetFocus();),
    ENTRY(GetWindowThreadProcessId, DWORD process = 0; HWND window = DrawWindow(s, "window", w);
          GetWindowThreadProcessId(window, s.Nullable("processId", &process));),
    ENTRY(AttachThreadInput, const DWORD attach = s.Unsigned("attach", GetCurrentThreadId());
          const DWORD attachTo = s.Unsigned("attachTo", GetCurrentThreadId());
          AttachThreadInput(attach, attachTo, s.Int("on", TRUE));),
    ENTRY(SetWindowPos, OwnWindow own; HWND window = DrawOwnWindow(s, "window", w, own);
          const int after = s.Choice("insertAfter", 5); HWND insertAfter = after == 1   ? HWND_BOTTOM
                                                                           : after == 2 ? HWND_TOPMOST
                                                                           : after == 3 ? HWND_NOTOPMOST
                                                                           : after == 4 ? w.staleWindow
                                                                                        : HWND_TOP;
          const int x = s.Int("x", 20); const int y = s.Int("y", 30); const int width = s.Int("width", 300);
          const int height = s.Int("height", 200);
          const UINT flags =
              static_cast<UINT>(s.Value("flags", {SWP_NOZORDER, 0, SWP_NOSIZE, SWP_NOMOVE, SWP_NOREDRAW, SWP_NOACTIVATE,
                                                  SWP_FRAMECHANGED, SWP_SHOWWINDOW, SWP_HIDEWINDOW}));
          SetWindowPos(window, insertAfter, x, y, width, height, flags);),
    ENTRY(MoveWindow, OwnWindow own; HWND window = DrawOwnWindow(s, "window", w, own); const int x = s.Int("x", 20);
          const int y = s.Int("y", 30); const int width = s.Int("width", 300); const int height = s.Int("height", 200);
          MoveWindow(window, x, y, width, height, s.Int("repaint", TRUE));),
    ENTRY(GetWindowRect, RECT rect; HWND window = DrawWindow(s, "window", w);
          GetWindowRect(window, s.Nullable("rect", &rect));),
    ENTRY(GetClientRect, RECT rect; HWND window = DrawWindow(s, "window", w);
          GetClientRect(window, s.Nullable("rect", &rect));),
    ENTRY(ClientToScreen, HWND window = DrawWindow(s, "window", w); POINT point{s.Int("point.x", 5), 0};
          point.y = s.Int("point.y", 5); ClientToScreen(window, s.Nullable("point", &point));),
    ENTRY(ScreenToClient, HWND window = DrawWindow(s, "window", w); POINT point{s.Int("point.x", 5), 0};
          point.y = s.Int("point.y", 5); ScreenToClient(window, s.Nullable("point", &point));),
    ENTRY(InvalidateRect, HWND window = DrawWindow(s, "window", w); RECT rect = DrawRect(s, {0, 0, 10, 10});
          const RECT* target = s.Nullable("rect", &rect); InvalidateRect(window, target, s.Int("erase", TRUE));
          ValidateRect(w.window, nullptr);),
    ENTRY(ValidateRect, HWND window = DrawWindow(s, "window", w); RECT rect = DrawRect(s, {0, 0, 10, 10});
          ValidateRect(window, s.Nullable("rect", &rect));),
    ENTRY(GetUpdateRect, InvalidateRect(w.window, nullptr, FALSE); RECT rect; HWND window = DrawWindow(s, "window", w);
          RECT* target = s.Nullable("rect", &rect); GetUpdateRect(window, target, s.Int("erase", FALSE));
          ValidateRect(w.window, nullptr);),
    ENTRY(BeginPaint, InvalidateRect(w.window, nullptr, FALSE); PAINTSTRUCT paint{};
          HWND window = DrawWindow(s, "window", w);
          if (BeginPaint(window, s.Nullable("paint", &paint))) EndPaint(window, &paint);
          ValidateRect(w.window, nullptr);),
    ENTRY(EndPaint, InvalidateRect(w.window, nullptr, FALSE); PAINTSTRUCT paint{}; BeginPaint(w.window, &paint);
          HWND window = DrawWindow(s, "window", w); EndPaint(window, s.Nullable("paint", &paint));
          if (window != w.window) EndPaint(w.window, &paint);),
    // On the window's and the memory context, with a rectangle at every edge.
    ENTRY(FillRect, HDC dc = s.Choice("dc (the memory context)", 2) == 1 ? w.memoryDc : w.windowDc;
          HDC target = static_cast<HDC>(DrawHandle(s, "dc", w, dc)); RECT rect = DrawRect(s, {0, 0, 100, 10});
          const RECT* rectangle = s.Nullable("rect", &rect);
          FillRect(target, rectangle, static_cast<HBRUSH>(DrawHandle(s, "brush", w, w.brush)));),
    ENTRY(SendMessageA, OwnWindow own; MessageSpace space; HWND window = DrawOwnWindow(s, "window", w, own);
          const UINT message = static_cast<UINT>(s.Value("message", MESSAGE_VALUES));
          WPARAM wParam = s.Unsigned("wParam", 0); LPARAM lParam = s.Int("lParam", 0);
          MakeParametersValid(message, wParam, lParam, &space); SendMessageA(window, message, wParam, lParam);),
    ENTRY(PostMessageA, OwnWindow own; HWND window = DrawOwnWindow(s, "window", w, own);
          const UINT message = static_cast<UINT>(s.Value("message", MESSAGE_VALUES));
          WPARAM wParam = s.Unsigned("wParam", 0); LPARAM lParam = s.Int("lParam", 0); MessageSpace space;
          MakeParametersValid(message, wParam, lParam, &space); PostMessageA(window, message, wParam, lParam); MSG msg;
          while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)){}),
    // A thread that does not exist takes no message.
    ENTRY(
        PostThreadMessageA, const DWORD thread = s.Unsigned("threadId", GetCurrentThreadId());
        const UINT message = static_cast<UINT>(s.Value("message", MESSAGE_VALUES));
        const WPARAM wParam = s.Unsigned("wParam", 0);
        const BOOL posted = PostThreadMessageA(thread, message, wParam, s.Int("lParam", 0)); MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {} if (posted && thread != GetCurrentThreadId())
            ReportWrongResult("a message was taken for a thread that does not exist");),
    ENTRY(PostQuitMessage, PostQuitMessage(s.Int("exitCode", 0)); MSG msg;
          while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)){}),
    ENTRY(PeekMessageA, PostMessageA(w.window, WM_USER, 0, 0); MSG msg; MSG* target = s.Nullable("msg", &msg);
          HWND window = DrawWindow(s, "window", w); const UINT filterMin = s.Unsigned("filterMin", 0);
          const UINT filterMax = s.Unsigned("filterMax", 0);
          PeekMessageA(target, window, filterMin, filterMax,
                       static_cast<UINT>(s.Value("remove", {PM_REMOVE, PM_NOREMOVE, 2, 3})));
          while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)){}),
    // A message waits in the queue for each filter the sweep gives, a window's and the thread's own:
    // the call returns at once, or refuses a window that is none.
    ENTRY(GetMessageA, PostMessageA(w.window, WM_USER, 0, 0); PostThreadMessageA(GetCurrentThreadId(), WM_USER, 0, 0);
          MSG msg; MSG* target = s.Nullable("msg", &msg); HWND window = DrawWindow(s, "window", w);
          const UINT filterMin = static_cast<UINT>(s.Value("filterMin", {0, WM_USER}));
          const UINT filterMax = static_cast<UINT>(s.Value("filterMax", {0, WM_USER, 0xFFFFFFFFll}));
          if (filterMin <= WM_USER && (filterMax >= WM_USER || (filterMin == 0 && filterMax == 0)))
              GetMessageA(target, window, filterMin, filterMax);
          while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)){}),
    ENTRY(TranslateMessage, MSG msg{}; msg.hwnd = DrawWindow(s, "msg.hwnd", w);
          msg.message = static_cast<UINT>(s.Value("msg.message", {WM_KEYDOWN, WM_SYSKEYDOWN, WM_KEYUP, WM_CHAR}));
          msg.wParam = s.Unsigned("msg.wParam", 'A'); msg.lParam = s.Int("msg.lParam", 0);
          TranslateMessage(s.Nullable("msg", &msg)); while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)){}),
    ENTRY(DispatchMessageA, OwnWindow own; MessageSpace space; MSG msg{};
          msg.hwnd = DrawOwnWindow(s, "msg.hwnd", w, own);
          msg.message = static_cast<UINT>(s.Value("msg.message", MESSAGE_VALUES));
          msg.wParam = s.Unsigned("msg.wParam", 0); msg.lParam = s.Int("msg.lParam", 0);
          MakeParametersValid(msg.message, msg.wParam, msg.lParam, &space); DispatchMessageA(s.Nullable("msg", &msg));),
    ENTRY(IsDialogMessageA, MSG msg{}; msg.hwnd = w.window; msg.message = WM_KEYDOWN;
          HWND dialog = DrawWindow(s, "dialog", w); IsDialogMessageA(dialog, s.Nullable("msg", &msg));),
    ENTRY(TranslateAcceleratorA, MSG msg{}; msg.hwnd = w.window; msg.message = WM_KEYDOWN;
          HWND window = DrawWindow(s, "window", w);
          HACCEL table = static_cast<HACCEL>(DrawHandle(s, "table", w, nullptr));
          TranslateAcceleratorA(window, table, s.Nullable("msg", &msg));),
    // A timer is made, or it is not: a call that answers 0 has made none that a kill could find.
    ENTRY(SetTimer, OwnWindow own; HWND window = DrawOwnWindow(s, "window", w, own);
          const UINT_PTR id = s.Unsigned("id", 7); const UINT elapse = s.Unsigned("elapse", 10);
          TIMERPROC procedure = s.Nullable("procedure", &TimerProcedure);
          const UINT_PTR made = SetTimer(window, id, elapse, procedure);
          if (!made && window && KillTimer(window, id)) ReportWrongResult("SetTimer answered 0 and made the timer");
          if (made) KillTimer(window, window ? id : made);),
    ENTRY(KillTimer, OwnWindow own; SetTimer(own.get(), 7, 10, nullptr);
          HWND window = DrawOwnWindow(s, "window", w, own); KillTimer(window, s.Unsigned("id", 7));),
    ENTRY(SetWindowsHookExA, const int kind = static_cast<int>(s.Value("kind", {13, 2, 0, 14, -1}));
          HOOKPROC procedure = s.Nullable("procedure", &HookProcedure);
          HHOOK hook = SetWindowsHookExA(kind, procedure, nullptr, s.Unsigned("threadId", 0));
          if (hook) UnhookWindowsHookEx(hook);),
    ENTRY(UnhookWindowsHookEx, UnhookWindowsHookEx(static_cast<HHOOK>(DrawHandle(s, "hook", w, nullptr)));),
    ENTRY(WINNLSEnableIME, HWND window = DrawWindow(s, "window", w); WINNLSEnableIME(window, s.Int("enable", TRUE));
          WINNLSEnableIME(w.window, TRUE);),
    ENTRY(GetKeyState, GetKeyState(s.Int("virtualKey", VK_SHIFT));),
    ENTRY(GetAsyncKeyState, GetAsyncKeyState(s.Int("virtualKey", VK_SHIFT));),
    ENTRY(SetCursor, HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
          SetCursor(static_cast<HCURSOR>(DrawHandle(s, "cursor", w, arrow))); SetCursor(arrow);),
    ENTRY(ShowCursor, const BOOL show = s.Int("show", TRUE); const int count = ShowCursor(show);
          if (show) ShowCursor(FALSE); else ShowCursor(TRUE); (void)count;),
    ENTRY(GetCursorPos, POINT point; GetCursorPos(s.Nullable("point", &point));),
    // With the world's window in front, which the cursor's moves are taken to.
    ENTRY(SetCursorPos, SetForegroundWindow(w.window); const int x = s.Int("x", 5); SetCursorPos(x, s.Int("y", 5));),
    // A clip at every edge, then a move into it.
    ENTRY(ClipCursor, RECT rect = DrawRect(s, {0, 0, 100, 100}); ClipCursor(s.Nullable("rect", &rect));
          SetCursorPos(5, 5); ClipCursor(nullptr);),
    ENTRY(GetSystemMetrics, GetSystemMetrics(static_cast<int>(s.Value(
                                "index", {SM_CXSCREEN, SM_CYSCREEN, SM_CXFRAME, SM_CYFRAME, SM_CYCAPTION, 1000})));),
    ENTRY(SystemParametersInfoA,
          const UINT action = static_cast<UINT>(
              s.Value("action", {SPI_GETSCREENSAVEACTIVE, SPI_SETSCREENSAVEACTIVE, SPI_SETSCREENSAVERRUNNING,
                                 SPI_GETFOREGROUNDLOCKTIMEOUT, SPI_SETFOREGROUNDLOCKTIMEOUT}));
          const UINT parameter = s.Unsigned("parameter", 0); DWORD value[4] = {};
          const UINT winIni = static_cast<UINT>(s.Value("winIni", {0, SPIF_UPDATEINIFILE, SPIF_SENDCHANGE}));
          SystemParametersInfoA(action, parameter, s.Nullable("value", value), winIni);
          SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, 0);),
    ENTRY(EnumDisplaySettingsA, DEVMODEA mode{}; mode.dmSize = sizeof mode;
          const char* device = s.Nullable("device", "\\\\.\\DISPLAY1");
          const DWORD index =
              static_cast<DWORD>(s.Value("modeIndex", {0, 1, 2, 3, ENUM_CURRENT_SETTINGS, ENUM_REGISTRY_SETTINGS}));
          EnumDisplaySettingsA(device, index, s.Nullable("out", &mode));),
    ENTRY(ChangeDisplaySettingsA, DEVMODEA mode = DrawMode(s); DEVMODEA* target = s.Nullable("mode", &mode);
          ChangeDisplaySettingsA(target, static_cast<DWORD>(s.Value("flags", {CDS_FULLSCREEN, 0, CDS_TEST})));
          ChangeDisplaySettingsA(nullptr, 0);),
    ENTRY(GetKeyboardState, BYTE keys[256]; GetKeyboardState(s.Nullable("keyState", keys));),
    ENTRY(MessageBoxA, HWND owner = DrawWindow(s, "owner", w);
          const char* text = s.Nullable("text", s.Text("text", "Sweep"));
          const char* caption = s.Nullable("caption", s.Text("caption", "Sweep"));
          MessageBoxA(owner, text, caption, static_cast<UINT>(s.Value("type", {MB_OK, 1, 0x10, 0x30, 0x40})));),
    ENTRY(GetDesktopWindow, GetDesktopWindow();),
    ENTRY(CreateMenu, HMENU menu = CreateMenu(); DestroyMenu(menu);),
    ENTRY(CreatePopupMenu, HMENU menu = CreatePopupMenu(); DestroyMenu(menu);),
    // Every item kind with a popup that is a menu of its own, the menu itself, or one destroyed;
    // then the look-ups by id that every menu call makes, and the menu's end.
    ENTRY(AppendMenuA, HMENU menu = CreateMenu(); HMENU submenu = CreatePopupMenu();
          AppendMenuA(submenu, MF_STRING, 101, "Sub"); HMENU target = DrawMenu(s, "menu", w, menu);
          const UINT flags = static_cast<UINT>(s.Value(
              "flags", {MF_STRING, MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_CHECKED, MF_DISABLED, MF_POPUP | MF_GRAYED}));
          const UINT_PTR id = DrawItemId(s, w, menu, submenu, flags & MF_POPUP);
          const BOOL added = AppendMenuA(target, flags, id, s.Nullable("text", s.Text("text", "Item")));
          LookUpById(menu); DestroyMenu(menu); if (!(added && target == menu && (flags & MF_POPUP) &&
                                                     id == reinterpret_cast<UINT_PTR>(submenu))) DestroyMenu(submenu);),
    ENTRY(DestroyMenu, HMENU menu = CreateMenu(); HMENU target = DrawMenu(s, "menu", w, menu);
          if (!DestroyMenu(target) || target != menu) DestroyMenu(menu);),
    ENTRY(IsMenu, IsMenu(DrawMenu(s, "menu", w, w.menu));),
    ENTRY(GetMenuItemCount, GetMenuItemCount(DrawMenu(s, "menu", w, w.menu));),
    ENTRY(GetMenuItemInfoA, char text[16]; MENUITEMINFOA info{}; info.cbSize = s.Unsigned("cbSize", sizeof info);
          info.fMask = static_cast<UINT>(
              s.Value("fMask", {MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING, MIIM_TYPE, MIIM_FTYPE, 0}));
          info.dwTypeData = s.Nullable("dwTypeData", text);
          info.cch = static_cast<UINT>(s.Length("cch", 16, 16, false)); HMENU menu = DrawMenu(s, "menu", w, w.menu);
          const UINT item = s.Unsigned("item", 100); const BOOL byPosition = s.Int("byPosition", FALSE);
          GetMenuItemInfoA(menu, item, byPosition, s.Nullable("info", &info));),
    ENTRY(SetMenuItemInfoA, HMENU menu = CreateMenu(); AppendMenuA(menu, MF_STRING, 100, "Item");
          HMENU submenu = CreatePopupMenu(); MENUITEMINFOA info{}; info.cbSize = s.Unsigned("cbSize", sizeof info);
          info.fMask = static_cast<UINT>(
              s.Value("fMask", {MIIM_SUBMENU, MIIM_STATE, MIIM_ID, MIIM_STRING, MIIM_TYPE, MIIM_FTYPE, 0}));
          info.fState = static_cast<UINT>(s.Value("fState", {MFS_CHECKED, MFS_GRAYED, 0}));
          info.wID = s.Unsigned("wID", 100); info.dwTypeData = const_cast<char*>(s.Text("dwTypeData", "Renamed"));
          const int sub = s.Choice("hSubMenu", 4); info.hSubMenu = sub == 1   ? menu
                                                                   : sub == 2 ? w.staleMenu
                                                                   : sub == 3 ? nullptr
                                                                              : submenu;
          HMENU target = DrawMenu(s, "menu", w, menu); const UINT item = s.Unsigned("item", 100);
          const BOOL byPosition = s.Int("byPosition", FALSE);
          const BOOL set = SetMenuItemInfoA(target, item, byPosition, s.Nullable("info", &info)); LookUpById(menu);
          DestroyMenu(menu);
          if (!(set && target == menu && (info.fMask & MIIM_SUBMENU) && sub == 0)) DestroyMenu(submenu);),
    ENTRY(SetMenu, OwnWindow own; HMENU menu = CreateMenu(); HWND window = DrawOwnWindow(s, "window", w, own);
          HMENU target = DrawMenu(s, "menu", w, menu); if (SetMenu(window, target)) SetMenu(window, nullptr);
          DestroyMenu(menu);),
    ENTRY(GetMenu, GetMenu(DrawWindow(s, "window", w));),
    ENTRY(DrawMenuBar, DrawMenuBar(DrawWindow(s, "window", w));),
    ENTRY(OpenClipboard, if (OpenClipboard(DrawWindow(s, "owner", w))) CloseClipboard();),
    ENTRY(CloseClipboard, if (s.Choice("open first", 2) == 0) OpenClipboard(w.window); CloseClipboard();),
    ENTRY(EmptyClipboard, if (s.Choice("open first", 2) == 0) OpenClipboard(w.window); EmptyClipboard();
          CloseClipboard();),
    ENTRY(IsClipboardFormatAvailable,
          IsClipboardFormatAvailable(static_cast<UINT>(s.Value("format", {CF_TEXT, 0, 2, 13})));),
    // Two reads while the clipboard is open: the first block stays good until it closes.
    ENTRY(
        GetClipboardData, const UINT format = static_cast<UINT>(s.Value("format", {CF_TEXT, 0, 2, 13}));
        if (OpenClipboard(w.window)) {
          // Emptying after a successful open makes the world's window the clipboard's owner and
          // removes what was there, so the only data is the block set below.
          EmptyClipboard();
          // GHND gives a moveable, zero-filled block; its 8 bytes hold the six copied below.
          HGLOBAL block = GlobalAlloc(GHND, 8);
          // A failed allocation or lock gives null, and the block is then handed on unwritten.
          if (char* text = static_cast<char*>(GlobalLock(block))) {
            // Five letters and the terminating zero.
            std::memcpy(text, "sweep", 6);
            // The lock is released before the handle is passed to the clipboard.
            GlobalUnlock(block);
          }
          // On success the clipboard owns the block and frees it itself; only on failure does the
          // entry still own it, so only then is it freed here.
          if (!SetClipboardData(CF_TEXT, block)) GlobalFree(block);
          // The drawn format may differ from CF_TEXT; the answer can then be null, and the check
          // below is skipped.
          HANDLE first = GetClipboardData(format);
          // Its answer is dropped: what matters is whether the first handle still works after it.
          GetClipboardData(format);
          if (first) {
            // Locking a handle that no longer names a live block gives null, and that is the case
            // reported below.
            if (const char* text = static_cast<const char*>(GlobalLock(first))) {
              // volatile keeps the read from being optimised away, so the byte is really fetched
              // from the locked block.
              volatile char byte = text[0];
              (void)byte;
              GlobalUnlock(first);
            } else {
              ReportWrongResult("the first block died at the second read");
            }
          }
          // Closing ends the window's hold; the block stays with the clipboard, which frees it
          // itself.
          CloseClipboard();
        }),
    ENTRY(
        SetClipboardData, const UINT format = static_cast<UINT>(s.Value("format", {CF_TEXT, 0, 2, 13}));
        HGLOBAL block = GlobalAlloc(GHND, 8); if (char* text = static_cast<char*>(GlobalLock(block))) {
          // Five letters and the terminating zero, inside the 8 zero-filled bytes.
          std::memcpy(text, "sweep", 6);
          // The lock is released before the handle can reach the clipboard.
          GlobalUnlock(block);
        } HANDLE target = DrawHandle(s, "block", w, block);
        const bool open = s.Choice("open first", 2) == 0; if (open) {
          // The result of the open is not checked; the world's window is the one that opens.
          OpenClipboard(w.window);
          // Emptying clears earlier formats and makes the world's window the owner. After the set,
          // block is freed when the set failed or the drawn handle was another one, since in both
          // cases the clipboard has not taken block.
          EmptyClipboard();
        } if (!SetClipboardData(format, target) || target != block) GlobalFree(block);
        if (open) CloseClipboard();),
    // With no handle, or the world's set event: a wait for messages or the event, which returns.
    ENTRY(
        MsgWaitForMultipleObjects, HANDLE handles[MAXIMUM_WAIT_OBJECTS + 1]; for (HANDLE& handle
                                                                                  : handles) handle = w.event;
        handles[0] = DrawHandle(s, "handles[0]", w, w.event);
        const DWORD count = static_cast<DWORD>(s.Length("count", 1, MAXIMUM_WAIT_OBJECTS + 1, false));
        const BOOL waitAll = s.Int("waitAll", FALSE);
        const DWORD drawn = static_cast<DWORD>(s.Value("milliseconds", {200, 0, 1}));
        const DWORD mask = static_cast<DWORD>(s.Value("wakeMask", {QS_ALLINPUT, 0, QS_KEY, QS_POSTMESSAGE, QS_TIMER}));
        // With no handle only a message ends the wait, and none comes: a longer wait than the
        // ordinary one (INFINITE among them) lasts its whole time, as it should, so it is cut short.
        const DWORD milliseconds = count == 0 ? std::min<DWORD>(drawn, 200) : drawn;
        const DWORD result = MsgWaitForMultipleObjects(count, handles, waitAll, milliseconds, mask);
        if (count == 0 && result == WAIT_FAILED) ReportWrongResult("a wait on no handle failed instead of waiting");),
    ENTRY(GetQueueStatus,
          GetQueueStatus(static_cast<UINT>(s.Value("flags", {QS_ALLINPUT, 0, QS_KEY, QS_MOUSEMOVE, QS_MOUSEBUTTON,
                                                             QS_POSTMESSAGE, QS_TIMER, QS_PAINT, QS_SENDMESSAGE})));),
    ENTRY(RegisterWindowMessageA, RegisterWindowMessageA(s.Nullable("name", s.Text("name", "Sweep message")));),
  };
  // Some entries guard a call that could block or a check they rely on. GetMessageA is called only
  // when the WM_USER posted just before passes the drawn filter: minimum WM_USER with maximum 0
  // fails both tests and is skipped, while 0 and 0 mean no filter and go ahead.
  // MsgWaitForMultipleObjects fills all MAXIMUM_WAIT_OBJECTS + 1 slots with the world's event
  // before slot 0 and the count are drawn, so any drawn count up to the array's size reads set
  // handles. PostThreadMessageA reports only a successful post to a thread id other than the
  // current one.
  return table;
}

}  // namespace platform_calls
