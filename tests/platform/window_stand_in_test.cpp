// The window stand-in: message order, synchronous create and destroy, geometry messages only on
// change, paint while invalid, timers, per-thread queues, display modes and input from SDL.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/testing.h"
#include "platform/user.h"
#include "platform/window_surface.h"

// The process environment, copied after the child's own two variables into the environment of the
// process FindWindowSeesAnotherProcess starts.
extern char** environ;

namespace {

// Every message that reached RecordingProcedure, oldest first. SetUp empties it, and tests empty
// it again so a later check sees only what followed one step.
std::vector<MSG> g_calls;

// Records before forwarding, so a message that DefWindowProcA sends while handling this one is
// recorded after it, for example WM_CLOSE after the WM_SYSCOMMAND that caused it. Forwarding keeps
// the default painting, destroying and activation working.
LRESULT RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  g_calls.push_back(MSG{window, message, wParam, lParam, 0, {}});
  return DefWindowProcA(window, message, wParam, lParam);
}

// Keeps the recorded order and drops every kind not named; the order of `kinds` does not matter,
// and a kind recorded twice comes out twice. A record of NCCREATE, CREATE, SHOWWINDOW, SIZE asked
// for {CREATE, SIZE} gives {CREATE, SIZE}.
std::vector<UINT> CallsOf(std::initializer_list<UINT> kinds) {
  std::vector<UINT> out;
  for (const MSG& msg : g_calls)
    for (UINT kind : kinds)
      if (msg.message == kind) out.push_back(msg.message);
  return out;
}

// The class is registered once for the suite, on the dummy video driver. Windows from Make are
// destroyed after each test, and the queue is then drained so posted leftovers never reach the
// next test.
class WindowStandIn : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::testing::UseDummyVideoDriver();
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = RecordingProcedure;
    windowClass.lpszClassName = "Stand-in Test";
    ASSERT_TRUE(RegisterClassExA(&windowClass));
  }
  static void TearDownTestSuite() { UnregisterClassA("Stand-in Test", nullptr); }

  void SetUp() override {
    // Three listed modes and a 1024 x 768 x 32 desktop. DisplayModesAndChanges relies on this
    // order for its listing and on the desktop size for the announcements of a return to it.
    platform::testing::SetDisplayModes({{640, 480, 32, 60}, {800, 600, 32, 60}, {800, 600, 16, 60}},
                                       {1024, 768, 32, 60});
    g_calls.clear();
  }
  void TearDown() override {
    // A window the test already destroyed is named again here; DestroyWindow then answers FALSE
    // and does nothing, as CreateAndDestroyAreSentAtOnce checks.
    for (HWND window : made_) DestroyWindow(window);
    Drain();
  }

  // The default style has the frame {5, 24, 5, 5}, so the 300 x 200 window has a 290 x 171 client
  // area; the placement and paint tests count on these numbers.
  HWND Make(DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU, DWORD exStyle = WS_EX_CLIENTEDGE) {
    HWND window = CreateWindowExA(exStyle, "Stand-in Test", "Test", style, 10, 20, 300, 200, nullptr, nullptr, nullptr,
                                  nullptr);
    made_.push_back(window);
    return window;
  }

  // Dispatches everything queued for the calling thread, so posted messages reach the procedures
  // and get their default handling.
  static void Drain() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }

  std::vector<HWND> made_;
};

// Creation and destruction are sent while the call runs: by the time CreateWindowExA or
// DestroyWindow returns, the procedure has seen each message, in this order.
TEST_F(WindowStandIn, CreateAndDestroyAreSentAtOnce) {
  HWND window = Make();
  ASSERT_TRUE(window);
  EXPECT_EQ(CallsOf({WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}),
            (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
  g_calls.clear();
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(CallsOf({WM_DESTROY, WM_NCDESTROY}), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(DestroyWindow(window));
}

TEST_F(WindowStandIn, CreateRefusedByTheProcedureGivesNoWindow) {
  static auto refuse = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    // A -1 from WM_CREATE refuses creation: CreateWindowExA answers null and no window is left
    // behind.
    if (message == WM_CREATE) return -1;
    return DefWindowProcA(window, message, wParam, lParam);
  };
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = refuse;
  windowClass.lpszClassName = "Refusing";
  ASSERT_TRUE(RegisterClassExA(&windowClass));
  EXPECT_EQ(CreateWindowExA(0, "Refusing", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(platform::testing::CountWindows(), 0);
  // Unregistering under a lower-case spelling succeeds, because class names match without case.
  EXPECT_TRUE(UnregisterClassA("refusing", nullptr));
  EXPECT_EQ(CreateWindowExA(0, "Unknown", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
}

// While a window of the class exists, unregistering fails, and a second registration under another
// case of the same name is refused as a duplicate.
TEST_F(WindowStandIn, ClassInUseCannotBeUnregistered) {
  HWND window = Make();
  EXPECT_FALSE(UnregisterClassA("Stand-in Test", nullptr));
  WNDCLASSEXA again{};
  again.cbSize = sizeof(again);
  again.lpfnWndProc = RecordingProcedure;
  again.lpszClassName = "STAND-IN TEST";
  EXPECT_FALSE(RegisterClassExA(&again)) << "class names compare without case";
  DestroyWindow(window);
}

struct FrameCase {
  DWORD style;
  DWORD exStyle;
  BOOL menu;
  // `frame` is how far AdjustWindowRectEx moves each side of the client rectangle outward.
  RECT frame;  // Added on each side.
};

TEST_F(WindowStandIn, AdjustWindowRectExFrames) {
  const FrameCase cases[] = {
      {WS_POPUP, 0, FALSE, {0, 0, 0, 0}},
      {WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE, FALSE, {5, 24, 5, 5}},
      {WS_POPUP | WS_CAPTION, WS_EX_TOOLWINDOW, FALSE, {3, 18, 3, 3}},
      {WS_POPUP | WS_CAPTION | WS_THICKFRAME, 0, TRUE, {4, 42, 4, 4}},
      {WS_POPUP | WS_BORDER, 0, FALSE, {1, 1, 1, 1}},
  };
  for (const FrameCase& c : cases) {
    // A 408 x 504 client rectangle. With the caption-and-system-menu case it grows to {95, 76,
    // 513, 609}.
    RECT rect{100, 100, 508, 604};
    ASSERT_TRUE(AdjustWindowRectEx(&rect, c.style, c.menu, c.exStyle));
    EXPECT_EQ(100 - rect.left, c.frame.left) << std::hex << c.style;
    EXPECT_EQ(100 - rect.top, c.frame.top) << std::hex << c.style;
    EXPECT_EQ(rect.right - 508, c.frame.right) << std::hex << c.style;
    EXPECT_EQ(rect.bottom - 604, c.frame.bottom) << std::hex << c.style;
    // A window made at the adjusted size has exactly the asked client area.
    HWND window = CreateWindowExA(c.exStyle, "Stand-in Test", "", c.style, rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top, nullptr, c.menu ? reinterpret_cast<HMENU>(1) : nullptr,
                                  nullptr, nullptr);
    // The client is 408 x 504 only if the created window counts the same frame as
    // AdjustWindowRectEx, the menu row included when a non-null menu is given.
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 408);
    EXPECT_EQ(client.bottom, 504);
    // Client (0, 0) maps back to (100, 100): the window's left and top plus the frame's left and
    // top.
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    EXPECT_EQ(origin.x, 100);
    EXPECT_EQ(origin.y, 100);
    DestroyWindow(window);
  }
}

TEST_F(WindowStandIn, AdjustWindowRectExHoldsTheEndsOfTheRange) {
  // The frame of this style is {5, 24, 5, 5}.
  struct Case {
    // `rect` goes in; `adjusted` is what must come out.
    RECT rect, adjusted;
  } const cases[] = {
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},
      {{INT_MIN + 3, INT_MIN + 30, INT_MAX - 3, INT_MAX - 3}, {INT_MIN, INT_MIN + 6, INT_MAX, INT_MAX}},
      {{INT_MAX, INT_MAX, INT_MIN, INT_MIN}, {INT_MAX - 5, INT_MAX - 24, INT_MIN + 5, INT_MIN + 5}},
  };
  // Each side moves by the frame and stops at the int range. Case two: INT_MIN + 3 - 5 stops at
  // INT_MIN, INT_MIN + 30 - 24 gives INT_MIN + 6, and INT_MAX - 3 + 5 stops at INT_MAX. An
  // inverted rectangle is not refused, only moved.
  for (const Case& c : cases) {
    RECT rect = c.rect;
    ASSERT_TRUE(AdjustWindowRectEx(&rect, WS_POPUP | WS_CAPTION, FALSE, WS_EX_CLIENTEDGE));
    EXPECT_EQ(rect.left, c.adjusted.left);
    EXPECT_EQ(rect.top, c.adjusted.top);
    EXPECT_EQ(rect.right, c.adjusted.right);
    EXPECT_EQ(rect.bottom, c.adjusted.bottom);
  }
}

// Every way of placing a window takes positions and sizes at the ends of the int range: a side that
// would run past the end stops there, so every side of the window's rectangles fits in an int.
TEST_F(WindowStandIn, PlacementAtTheEndsOfTheRange) {
  // The frame of Make's style is {5, 24, 5, 5}.
  struct Case {
    int x, y, width, height;
    // The expected window rectangle, then the expected client size.
    RECT window;
    LONG clientWidth, clientHeight;
  } const cases[] = {
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX, {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, 0, 0},
      {INT_MAX - 100, 0, 300, 200, {INT_MAX - 100, 0, INT_MAX, 200}, 90, 171},
      {-INT_MAX, -INT_MAX, INT_MAX, INT_MAX, {-INT_MAX, -INT_MAX, 0, 0}, INT_MAX - 10, INT_MAX - 29},
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX, {INT_MIN, INT_MIN, -1, -1}, INT_MAX - 10, INT_MAX - 29},
      {INT_MIN, INT_MAX, -1, INT_MIN, {INT_MIN, INT_MAX, INT_MIN, INT_MAX}, 0, 0},
  };
  // The client origin's x is worked out in 64 bits so the expectation cannot overflow: INT_MAX + 5
  // is held at INT_MAX. Case two: right INT_MAX - 100 + 300 stops at INT_MAX, leaving width 100
  // and a client of 100 - 10 = 90 by 200 - 29 = 171.
  auto expectPlaced = [](HWND window, const Case& c, const char* how) {
    SCOPED_TRACE(testing::Message() << how << " at " << c.x << ", " << c.y << " size " << c.width << " x " << c.height);
    RECT rect, client;
    ASSERT_TRUE(GetWindowRect(window, &rect));
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(rect.left, c.window.left);
    EXPECT_EQ(rect.top, c.window.top);
    EXPECT_EQ(rect.right, c.window.right);
    EXPECT_EQ(rect.bottom, c.window.bottom);
    EXPECT_EQ(client.right, c.clientWidth);
    EXPECT_EQ(client.bottom, c.clientHeight);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    EXPECT_EQ(origin.x, std::clamp<int64_t>(int64_t{c.x} + 5, INT_MIN, INT_MAX));
  };
  HWND window = Make();
  for (const Case& c : cases) {
    // Case five: width -1 and height INT_MIN give an empty window at its place, so right equals
    // left and bottom equals top, with a 0 x 0 client.
    MoveWindow(window, c.x, c.y, c.width, c.height, TRUE);
    expectPlaced(window, c, "MoveWindow");
    // A detour to other geometry, so the next call is a real change rather than a repeat of what
    // MoveWindow left.
    SetWindowPos(window, HWND_TOP, 0, 0, 10, 10, 0);
    SetWindowPos(window, HWND_TOP, c.x, c.y, c.width, c.height, 0);
    expectPlaced(window, c, "SetWindowPos");
    // INT_MIN is CW_USEDEFAULT to CreateWindowExA.
    if (c.x == CW_USEDEFAULT || c.width == CW_USEDEFAULT) continue;
    // Creation is the third way of placing a window and must reach the same rectangles.
    HWND made = CreateWindowExA(WS_EX_CLIENTEDGE, "Stand-in Test", "Edge", WS_POPUP | WS_CAPTION | WS_SYSMENU, c.x, c.y,
                                c.width, c.height, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(made);
    expectPlaced(made, c, "CreateWindowExA");
    DestroyWindow(made);
  }

  // A move alone keeps the size as far as the range allows; a size alone keeps the place.
  MoveWindow(window, 0, 0, 300, 200, TRUE);
  // The 300 x 200 size is kept: right INT_MAX - 100 + 300 stops at INT_MAX, and bottom is INT_MIN
  // + 200.
  SetWindowPos(window, nullptr, INT_MAX - 100, INT_MIN, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  RECT rect;
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, INT_MAX - 100);
  EXPECT_EQ(rect.right, INT_MAX);
  EXPECT_EQ(rect.top, INT_MIN);
  EXPECT_EQ(rect.bottom, INT_MIN + 200);
  // From left INT_MAX - 100, a width of INT_MAX stops at INT_MAX; from top INT_MIN, a height of
  // INT_MAX ends at -1.
  SetWindowPos(window, nullptr, 0, 0, INT_MAX, INT_MAX, SWP_NOMOVE | SWP_NOZORDER);
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.right, INT_MAX);
  EXPECT_EQ(rect.bottom, -1);

  // Points between the client and the screen are held at the ends of the range too: the client
  // area's origin is (105, -76) here.
  MoveWindow(window, 100, -100, 300, 200, TRUE);
  // The client origin is (100 + 5, -100 + 24). INT_MAX + 105 is held at INT_MAX, and INT_MIN - 76
  // is held at INT_MIN.
  POINT point{INT_MAX, INT_MIN};
  ClientToScreen(window, &point);
  EXPECT_EQ(point.x, INT_MAX);
  EXPECT_EQ(point.y, INT_MIN);
  point = POINT{INT_MIN, INT_MAX};
  ScreenToClient(window, &point);
  EXPECT_EQ(point.x, INT_MIN);
  EXPECT_EQ(point.y, INT_MAX);
  // Subtracting the origin (105, -76) gives (-210, 152).
  point = POINT{-105, 76};
  ScreenToClient(window, &point);
  EXPECT_EQ(point.x, -210);
  EXPECT_EQ(point.y, 152);
}

TEST_F(WindowStandIn, SizeAndMoveOnlyOnARealChange) {
  HWND window = Make();
  RECT rect;
  GetWindowRect(window, &rect);
  g_calls.clear();
  // Both calls leave the geometry as it was, so neither WM_SIZE nor WM_MOVE is sent.
  MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(CallsOf({WM_SIZE, WM_MOVE}).empty());
  MoveWindow(window, rect.left + 1, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
  EXPECT_EQ(CallsOf({WM_SIZE, WM_MOVE}), (std::vector<UINT>{WM_MOVE}));
  g_calls.clear();
  SetWindowPos(window, nullptr, 0, 0, 123, 45, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(CallsOf({WM_SIZE, WM_MOVE}), (std::vector<UINT>{WM_SIZE}));
  RECT client;
  GetClientRect(window, &client);
  // WM_SIZE packs the client width in the low word and the height in the high word; the test takes
  // it to be the last recorded call.
  EXPECT_EQ(g_calls.back().lParam, MAKELONG(client.right, client.bottom));
  platform::testing::WindowState state;
  // The SDL window follows the client size, not the outer size.
  ASSERT_TRUE(platform::testing::ReadWindowState(window, &state));
  EXPECT_EQ(state.sdlWidth, client.right);
  EXPECT_EQ(state.sdlHeight, client.bottom);
}

TEST_F(WindowStandIn, PaintOnlyWhileInvalid) {
  HWND window = Make();
  MSG msg;
  // While hidden, the window is not given WM_PAINT even though nothing has been painted yet.
  EXPECT_FALSE(PeekMessageA(&msg, window, WM_PAINT, WM_PAINT, PM_NOREMOVE)) << "hidden windows need no paint";
  ShowWindow(window, SW_SHOW);
  ASSERT_TRUE(PeekMessageA(&msg, window, WM_PAINT, WM_PAINT, PM_REMOVE));
  // Taking WM_PAINT does not validate; painting does.
  ASSERT_TRUE(PeekMessageA(&msg, window, WM_PAINT, WM_PAINT, PM_REMOVE));
  PAINTSTRUCT paint;
  ASSERT_TRUE(BeginPaint(window, &paint));
  EXPECT_EQ(paint.rcPaint.right, 300 - 10);  // The whole client area: 300 less the two frame sides.
  EndPaint(window, &paint);
  EXPECT_FALSE(PeekMessageA(&msg, window, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  RECT part{5, 5, 10, 10};
  InvalidateRect(window, &part, FALSE);
  // A filter of 0, 0 takes any message, so WM_PAINT must be the only one waiting for this window.
  ASSERT_TRUE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_PAINT);
  DispatchMessageA(&msg);  // DefWindowProcA paints and validates.
  EXPECT_FALSE(PeekMessageA(&msg, window, WM_PAINT, WM_PAINT, PM_NOREMOVE));
}

// PostQuitMessage comes first, yet WM_QUIT is taken after both posted messages and before
// WM_PAINT, which the shown, unpainted window still asks for. WM_QUIT's wParam carries the code 3.
TEST_F(WindowStandIn, QuitComesAfterPostedMessagesAndPaintAfterQuit) {
  HWND window = Make();
  ShowWindow(window, SW_SHOW);
  PostQuitMessage(3);
  PostMessageA(window, WM_USER + 1, 0, 0);
  PostMessageA(nullptr, WM_USER + 2, 0, 0);
  std::vector<UINT> order;
  MSG msg;
  // The bound of four stops the loop even if unexpected messages keep coming.
  for (int i = 0; i < 4 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    order.push_back(msg.message);
    if (msg.message == WM_QUIT) {
      EXPECT_EQ(msg.wParam, 3u);
    }
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_QUIT, WM_PAINT}));
}

TEST_F(WindowStandIn, WindowFilters) {
  HWND first = Make();
  HWND second = Make();
  PostMessageA(first, WM_USER + 1, 0, 0);
  PostMessageA(second, WM_USER + 2, 0, 0);
  PostMessageA(nullptr, WM_USER + 3, 0, 0);
  // -1 as a filter takes only messages posted without a window, so it finds WM_USER + 3 and then
  // nothing.
  HWND threadOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, threadOnly, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 3);
  ASSERT_TRUE(PeekMessageA(&msg, second, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 2);
  EXPECT_FALSE(PeekMessageA(&msg, threadOnly, 0, 0, PM_REMOVE));
  // A null filter takes a message of any window, here the one left for `first`.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 1);
}

TEST_F(WindowStandIn, PostsGoToTheOwnerThreadsQueue) {
  HWND window = Make();
  // Starts true, so the check passes only if the other thread's peek really answered false.
  bool seenElsewhere = true;
  std::thread other([&] {
    // Posted from another thread, the message still goes to the queue of the thread that made the
    // window.
    PostMessageA(window, WM_USER + 7, 0, 0);
    MSG msg;
    seenElsewhere = PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
  });
  other.join();
  EXPECT_FALSE(seenElsewhere);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 7, WM_USER + 7, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, window);
}

// The fake clock makes timers exact: 31000 advanced units do not reach the 32 ms due time, and
// 32000 do. SetTimer with a window answers the id asked for.
TEST_F(WindowStandIn, TimersFollowTheClock) {
  platform::testing::UseFakeClock(true);
  platform::testing::SetFakeClockMilliseconds(1000);
  HWND window = Make();
  EXPECT_EQ(SetTimer(window, 0x7FFF, 32, nullptr), 0x7FFFu);
  MSG msg;
  platform::testing::AdvanceFakeClock(31000);
  EXPECT_FALSE(PeekMessageA(&msg, window, WM_TIMER, WM_TIMER, PM_REMOVE));
  platform::testing::AdvanceFakeClock(1000);
  ASSERT_TRUE(PeekMessageA(&msg, window, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 0x7FFFu);
  EXPECT_FALSE(PeekMessageA(&msg, window, WM_TIMER, WM_TIMER, PM_REMOVE)) << "next one is 32 ms away";
  // Another firing is now due, but KillTimer drops it before it is taken, and a second kill finds
  // no timer.
  platform::testing::AdvanceFakeClock(32000);
  EXPECT_TRUE(KillTimer(window, 0x7FFF));
  EXPECT_FALSE(PeekMessageA(&msg, window, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_FALSE(KillTimer(window, 0x7FFF));
  platform::testing::UseFakeClock(false);
}

TEST_F(WindowStandIn, DisplayModesAndChanges) {
  DEVMODEA mode{};
  mode.dmSize = sizeof(mode);
  std::vector<std::string> listed;
  // Enumeration lists SetUp's modes in their order and fails at index 3, which ends the loop.
  for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &mode); ++i)
    listed.push_back(std::to_string(mode.dmPelsWidth) + "x" + std::to_string(mode.dmPelsHeight) + "x" +
                     std::to_string(mode.dmBitsPerPel));
  EXPECT_EQ(listed, (std::vector<std::string>{"640x480x32", "800x600x32", "800x600x16"}));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES), 32);
  ReleaseDC(nullptr, screen);

  HWND window = Make();
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
  mode.dmPelsWidth = 1280;
  mode.dmPelsHeight = 1024;
  mode.dmBitsPerPel = 32;
  // 1280 x 1024 is not listed, so the change is refused and nothing is announced.
  EXPECT_EQ(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN), DISP_CHANGE_BADMODE);
  mode.dmPelsWidth = 800;
  mode.dmPelsHeight = 600;
  EXPECT_EQ(ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
  EXPECT_EQ(ChangeDisplaySettingsA(nullptr, 0), DISP_CHANGE_SUCCESSFUL);  // No change, still announced.
  std::vector<LPARAM> announced;
  MSG msg;
  while (PeekMessageA(&msg, window, WM_DISPLAYCHANGE, WM_DISPLAYCHANGE, PM_REMOVE)) announced.push_back(msg.lParam);
  // WM_DISPLAYCHANGE packs width and height as WM_SIZE does: 800 x 600 after the change, then the
  // 1024 x 768 desktop after each restore.
  EXPECT_EQ(announced, (std::vector<LPARAM>{MAKELONG(800, 600), MAKELONG(1024, 768), MAKELONG(1024, 768)}));
}

TEST_F(WindowStandIn, SdlDesktopOfFourBytePixelsReportsThirtyTwoBits) {
  platform::testing::UseSdlDisplayModes();
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
  EXPECT_GT(GetDeviceCaps(screen, HORZRES), 0);
  ReleaseDC(nullptr, screen);
}

TEST_F(WindowStandIn, ShowingActivatesAndFocusLossIsQueued) {
  HWND window = Make();
  // Showing makes the window the foreground one and sends WM_ACTIVATEAPP, then WM_ACTIVATE, while
  // ShowWindow runs.
  ShowWindow(window, SW_SHOW);
  EXPECT_EQ(GetForegroundWindow(), window);
  EXPECT_EQ(CallsOf({WM_ACTIVATEAPP, WM_ACTIVATE}), (std::vector<UINT>{WM_ACTIVATEAPP, WM_ACTIVATE}));
  g_calls.clear();
  ValidateRect(window, nullptr);  // WM_PAINT lies in the range peeked below.
  platform::testing::PostFocusChange(window, false);
  MSG msg;
  std::vector<std::pair<UINT, WPARAM>> queued;
  while (PeekMessageA(&msg, window, WM_ACTIVATE, WM_ACTIVATEAPP, PM_REMOVE))
    queued.emplace_back(msg.message, msg.wParam);
  // A focus loss comes as posted messages, deactivation of the window first and then of the
  // application.
  EXPECT_EQ(queued, (std::vector<std::pair<UINT, WPARAM>>{{WM_ACTIVATE, WA_INACTIVE}, {WM_ACTIVATEAPP, 0}}));
  EXPECT_TRUE(g_calls.empty()) << "focus messages are posted, not sent";
}

TEST_F(WindowStandIn, CloseButtonDestroysThroughTheDefaultProcedure) {
  HWND window = Make();
  ShowWindow(window, SW_SHOW);
  // The request comes in as WM_SYSCOMMAND; DefWindowProcA turns it into WM_CLOSE and WM_CLOSE into
  // destruction, all while Drain dispatches it.
  platform::testing::PostCloseRequest(window);
  Drain();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(CallsOf({WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}), (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
}

TEST_F(WindowStandIn, KeyStateFollowsTheMessagesTaken) {
  HWND window = Make();
  ShowWindow(window, SW_SHOW);
  platform::testing::PostKeyEvent(window, VK_SHIFT, true);
  platform::testing::PostKeyEvent(window, 'Q', true);
  platform::testing::PostKeyEvent(window, VK_SHIFT, false);
  platform::testing::PostKeyEvent(window, 'Q', false);
  std::vector<std::pair<UINT, WPARAM>> typed;
  MSG msg;
  // The range WM_KEYDOWN to WM_CHAR also takes WM_KEYUP. TranslateMessage queues the WM_CHAR,
  // which the loop takes right after the key-down that made it; it is an upper-case 'Q' because
  // shift was down when it was taken.
  while (PeekMessageA(&msg, window, WM_KEYDOWN, WM_CHAR, PM_REMOVE)) {
    if (msg.message == WM_KEYDOWN && msg.wParam == 'Q') {
      EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
    }
    TranslateMessage(&msg);
    typed.emplace_back(msg.message, msg.wParam);
  }
  EXPECT_EQ(typed,
            (std::vector<std::pair<UINT, WPARAM>>{
                {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'Q'}, {WM_CHAR, 'Q'}, {WM_KEYUP, VK_SHIFT}, {WM_KEYUP, 'Q'}}));
  // Every key-up has been taken, so 'Q' reads as released.
  EXPECT_FALSE(GetKeyState('Q') & 0x8000);
}

// The mouse buttons are keys too: GetAsyncKeyState sees a button as it stands, GetKeyState once
// its message is taken, and each press flips the toggle bit.
TEST_F(WindowStandIn, MouseButtonsReadAsKeys) {
  HWND window = Make();
  ShowWindow(window, SW_SHOW);
  // Empties what showing queued, so the peeks below find the posted buttons.
  Drain();
  struct Case {
    int button;  // As the test door numbers them.
    int virtualKey;
    UINT down, up;
    WORD xButton;
  } cases[] = {
      {1, VK_LBUTTON, WM_LBUTTONDOWN, WM_LBUTTONUP, 0},
      {2, VK_MBUTTON, WM_MBUTTONDOWN, WM_MBUTTONUP, 0},
      {3, VK_RBUTTON, WM_RBUTTONDOWN, WM_RBUTTONUP, 0},
      {4, VK_XBUTTON1, WM_XBUTTONDOWN, WM_XBUTTONUP, XBUTTON1},
      {5, VK_XBUTTON2, WM_XBUTTONDOWN, WM_XBUTTONUP, XBUTTON2},
  };
  for (const Case& c : cases) {
    for (int press = 1; press <= 2; ++press) {
      // The low bit flips on each press: 1 after the first, 0 after the second.
      const int toggled = press % 2;
      MSG msg{};
      platform::testing::PostMouseButton(window, c.button, true, 30, 40);
      EXPECT_EQ(GetAsyncKeyState(c.virtualKey) & 0x8000, 0x8000) << c.button;
      EXPECT_EQ(GetKeyState(c.virtualKey) & 0x8000, 0) << c.button << ": its message is still queued";
      ASSERT_TRUE(PeekMessageA(&msg, window, WM_MOUSEMOVE, WM_XBUTTONUP, PM_REMOVE)) << c.button;
      EXPECT_EQ(msg.message, c.down) << c.button;
      // The high word of wParam names the X button for WM_XBUTTON messages and is 0 for the
      // others.
      EXPECT_EQ(HIWORD(msg.wParam), c.xButton) << c.button;
      // After the down message is taken: pressed bit plus toggle, 0x8001 on the first press and
      // 0x8000 on the second.
      EXPECT_EQ(static_cast<uint16_t>(GetKeyState(c.virtualKey)), 0x8000 | toggled) << c.button << " " << press;
      platform::testing::PostMouseButton(window, c.button, false, 30, 40);
      // GetAsyncKeyState shows the release at once and carries no toggle bit.
      EXPECT_EQ(GetAsyncKeyState(c.virtualKey), 0) << c.button;
      ASSERT_TRUE(PeekMessageA(&msg, window, WM_MOUSEMOVE, WM_XBUTTONUP, PM_REMOVE)) << c.button;
      EXPECT_EQ(msg.message, c.up) << c.button;
      // Once the up message is taken, only the toggle bit is left.
      EXPECT_EQ(GetKeyState(c.virtualKey), toggled) << c.button << " " << press;
    }
  }
}

TEST_F(WindowStandIn, PresentedPicturesShowInTheWindow) {
  // Frames are kept only while this is on, for LastPresentedFrame to read.
  platform::testing::KeepPresentedFrames(true);
  HWND window = Make(WS_POPUP, 0);  // No frame: a 300 x 200 client area.
  ShowWindow(window, SW_SHOW);
  // A 2 x 2 picture: red, green / blue, white; stretched over the whole client area.
  const uint32_t pixels[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  ASSERT_TRUE(platform::PresentToWindow(window, pixels, 2, 2, 8, nullptr));
  struct Probe {
    int x, y;
    uint32_t rgb;
  };
  // Stretched over 300 x 200, each source pixel covers a 150 x 100 quarter; (290, 10) lies in the
  // top-right one, so it reads green.
  for (const Probe& probe :
       {Probe{10, 10, 0xFF0000}, Probe{290, 10, 0x00FF00}, Probe{10, 190, 0x0000FF}, Probe{290, 190, 0xFFFFFF}}) {
    uint32_t shown = 0;
    ASSERT_TRUE(platform::testing::ReadShownPixel(window, probe.x, probe.y, &shown));
    EXPECT_EQ(shown, probe.rgb) << probe.x << "," << probe.y;
  }
  // Into part of the client area, unscaled.
  const RECT corner{100, 50, 102, 52};
  ASSERT_TRUE(platform::PresentToWindow(window, pixels, 2, 2, 8, &corner));
  uint32_t shown = 0;
  // Unscaled at (100, 50), client (101, 51) shows picture pixel (1, 1), the white one.
  ASSERT_TRUE(platform::testing::ReadShownPixel(window, 101, 51, &shown));
  EXPECT_EQ(shown, 0xFFFFFFu);
  platform::testing::PresentedFrame frame;
  ASSERT_TRUE(platform::testing::LastPresentedFrame(&frame));
  EXPECT_EQ(frame.window, window);
  EXPECT_EQ(frame.pixels[1], 0x00FF00u);
  // Once no test asks for frames, nothing is copied or kept.
  platform::testing::KeepPresentedFrames(false);
  ASSERT_TRUE(platform::PresentToWindow(window, pixels, 2, 2, 8, nullptr));
  EXPECT_FALSE(platform::testing::LastPresentedFrame(&frame));
}

TEST_F(WindowStandIn, TitlesReachSdlAsUtf8) {
  HWND window = Make();
  // 表 ends in the byte of a backslash in CP932; it must come through whole.
  ASSERT_TRUE(SetWindowTextA(window, "表示テスト"));
  platform::testing::WindowState state;
  ASSERT_TRUE(platform::testing::ReadWindowState(window, &state));
  EXPECT_EQ(state.sdlTitle, reinterpret_cast<const char*>(u8"表示テスト"));
  char title[32];
  // Ten bytes: in the narrow string each of the five characters takes two bytes, while sdlTitle
  // holds the UTF-8 form.
  EXPECT_EQ(GetWindowTextA(window, title, sizeof(title)), 10);
  EXPECT_STREQ(title, "表示テスト");
}

// Facilities that are not there say so with a null or FALSE answer.
TEST_F(WindowStandIn, AbsentFacilitiesAnswerHonestly) {
  EXPECT_EQ(LoadLibraryA("dwmapi.dll"), nullptr);
  EXPECT_EQ(SetWindowsHookExA(13, nullptr, nullptr, 0), nullptr);
  EXPECT_FALSE(UnhookWindowsHookEx(nullptr));
  EXPECT_EQ(GetModuleHandleA("user32"), nullptr);
}

// A window held by another process of this program is found by its class.
TEST_F(WindowStandIn, FindWindowSeesAnotherProcess) {
  // The started copy of this program runs FindWindowChild; this test must not start copies of
  // itself.
  if (std::getenv("ZYVEL_TEST_CHILD")) GTEST_SKIP();
  char directory[] = "/tmp/zyvel-find-window-XXXXXX";
  ASSERT_TRUE(mkdtemp(directory));
  // The lock directory is where windows are seen across processes; before the child starts, no
  // process holds this class.
  platform::testing::SetWindowLockDirectory(directory);
  EXPECT_EQ(FindWindowA("Other Process Class", nullptr), nullptr);

  int toChild[2], fromChild[2];
  // Close-on-exec keeps the unused pipe ends out of the child; the dup2 actions place the ends it
  // does use at 0 and 3 without that flag.
  ASSERT_EQ(pipe2(toChild, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(fromChild, O_CLOEXEC), 0);
  char exe[4096];
  ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  ASSERT_GT(length, 0);
  exe[length] = 0;
  std::string filter = "--gtest_filter=WindowStandIn.FindWindowChild";
  char* arguments[] = {exe, filter.data(), nullptr};
  std::vector<std::string> variables{"ZYVEL_TEST_CHILD=1", std::string("ZYVEL_TEST_LOCK_DIRECTORY=") + directory};
  for (char** entry = environ; *entry; ++entry) variables.emplace_back(*entry);
  std::vector<char*> environment;
  for (auto& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 3);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, exe, &actions, nullptr, arguments, environment.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  close(fromChild[1]);
  char ready = 0;
  // The one byte means the child's window exists.
  ASSERT_EQ(read(fromChild[0], &ready, 1), 1);  // The child's window exists.
  // A different case still matches: class names compare without case across processes too.
  EXPECT_NE(FindWindowA("OTHER PROCESS CLASS", nullptr), nullptr);
  // The child reads standard input until end of file, so this close is what lets it destroy its
  // window and exit.
  close(toChild[1]);  // Lets the child end.
  int status = 0;
  waitpid(child, &status, 0);
  close(fromChild[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(FindWindowA("Other Process Class", nullptr), nullptr) << "gone with its process";
  // An empty directory stops the lookup across processes for the tests that follow.
  platform::testing::SetWindowLockDirectory("");
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

TEST_F(WindowStandIn, FindWindowChild) {
  const char* directory = std::getenv("ZYVEL_TEST_LOCK_DIRECTORY");
  // Runs only as the child that FindWindowSeesAnotherProcess starts, which passes the lock
  // directory in the environment.
  if (!std::getenv("ZYVEL_TEST_CHILD") || !directory) GTEST_SKIP();
  platform::testing::SetWindowLockDirectory(directory);
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.lpszClassName = "Other Process Class";
  ASSERT_TRUE(RegisterClassExA(&windowClass));
  HWND window = CreateWindowExA(0, "Other Process Class", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
  ASSERT_TRUE(window);
  char ready = 1;
  // Descriptor 3 is the pipe back to the parent.
  ASSERT_EQ(write(3, &ready, 1), 1);
  char ignored;
  // Waits until the parent closes its end, so the window lives while the parent looks.
  while (read(0, &ignored, 1) > 0) {
  }
  DestroyWindow(window);
}

}  // namespace
