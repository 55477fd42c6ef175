// The pump and the window procedure: five messages per call, the order of service, quit, input
// from the window, activation, and the close that shut-down must not lose.
#include "window_fixture.h"

#include <signal.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "graphics/device/render_device.h"
#include "graphics/graphs/screen_settings.h"
#include "sound/sound_services.h"

namespace {

using windowtest::LibraryTest;

std::vector<MSG> g_seen;

// The program's message hook sees every message the window procedure gets.
LRESULT RecordMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  g_seen.push_back(MSG{window, message, wParam, lParam, 0, {}});
  return 0;
}

std::vector<UINT> SeenOf(UINT first, UINT last) {
  std::vector<UINT> out;
  for (const MSG& msg : g_seen)
    if (msg.message >= first && msg.message <= last) out.push_back(msg.message);
  return out;
}

class PumpTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    if (IsSkipped()) return;
    g_seen.clear();
    g_windowSystem.messageHook = RecordMessage;
    // The keyboard poll of input pumps messages itself once per millisecond; without input the
    // counts below depend on the pump alone.
    g_windowSystem.options.noInput = 1;
    ASSERT_EQ(InitializeLibrary(), 0);
    window_ = GetMainWindow();
    while (ProcessWindowMessages() == 0 && !DrainedOfStartUp()) {
    }
    g_seen.clear();
  }
  // Start-up leaves paint and activation messages behind; one call takes them.
  bool DrainedOfStartUp() {
    MSG msg;
    return !PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  }
  HWND window_ = nullptr;
};

TEST_F(PumpTest, FiveMessagesPerCall) {
  for (UINT i = 0; i < 10; ++i) PostMessageA(window_, WM_USER + 1 + i, 0, 0);
  EXPECT_EQ(ProcessWindowMessages(), 0);
  EXPECT_EQ(SeenOf(WM_USER + 1, WM_USER + 10).size(), 5u);
  EXPECT_EQ(ProcessWindowMessages(), 0);
  std::vector<UINT> expected;
  for (UINT i = 0; i < 10; ++i) expected.push_back(WM_USER + 1 + i);
  EXPECT_EQ(SeenOf(WM_USER + 1, WM_USER + 10), expected);
}

TEST_F(PumpTest, PostedMessagesComeBeforeQuit) {
  PostQuitMessage(0);
  PostMessageA(window_, WM_USER + 1, 0, 0);
  PostMessageA(window_, WM_USER + 2, 0, 0);
  EXPECT_EQ(ProcessWindowMessages(), -1);
  EXPECT_EQ(SeenOf(WM_USER + 1, WM_USER + 2), (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
  EXPECT_EQ(IsQuitRequested(), 1);
  EXPECT_EQ(ProcessWindowMessages(), -1);
  // Quit came while the window lived: shut-down's close still reaches it.
  EXPECT_TRUE(IsWindow(window_));
  EXPECT_EQ(FinishLibrary(), 0);
  EXPECT_FALSE(IsWindow(window_));
  EXPECT_EQ(platform::testing::CountWindows(), 0);
}

TEST_F(PumpTest, KeysBecomeKeyAndCharacterMessages) {
  platform::testing::PostKeyEvent(window_, 'A', true);
  platform::testing::PostKeyEvent(window_, 'A', false);
  platform::testing::PostKeyEvent(window_, VK_SHIFT, true);
  platform::testing::PostKeyEvent(window_, '2', true);
  platform::testing::PostKeyEvent(window_, VK_SHIFT, false);
  for (int i = 0; i < 4; ++i) ProcessWindowMessages();
  std::vector<std::pair<UINT, WPARAM>> keys;
  for (const MSG& msg : g_seen)
    if (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP || msg.message == WM_CHAR)
      keys.emplace_back(msg.message, msg.wParam);
  std::vector<std::pair<UINT, WPARAM>> expected{{WM_KEYDOWN, 'A'},      {WM_CHAR, 'a'},    {WM_KEYUP, 'A'},
                                                {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, '2'}, {WM_CHAR, '@'},
                                                {WM_KEYUP, VK_SHIFT}};
  EXPECT_EQ(keys, expected);
}

TEST_F(PumpTest, MouseAndWheel) {
  platform::testing::PostMouseMove(window_, 10, 20);
  platform::testing::PostMouseButton(window_, 1, true, 10, 20);
  platform::testing::PostMouseWheel(window_, -1);
  platform::testing::PostMouseWheel(window_, 2);
  ProcessWindowMessages();
  std::vector<UINT> mouse = SeenOf(WM_MOUSEMOVE, WM_MOUSEWHEEL);
  EXPECT_EQ(mouse, (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_MOUSEWHEEL, WM_MOUSEWHEEL}));
  for (const MSG& msg : g_seen)
    if (msg.message == WM_LBUTTONDOWN) {
      EXPECT_EQ(msg.lParam, MAKELONG(10, 20));
    }
  EXPECT_EQ(g_windowSystem.run.wheelCounter, 0);  // -1 then +1.
}

TEST_F(PumpTest, CloseButtonEndsTheLoop) {
  platform::testing::PostCloseRequest(window_);
  int result = 0;
  for (int i = 0; i < 3 && result == 0; ++i) result = ProcessWindowMessages();
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(IsWindow(window_));
  EXPECT_EQ(g_windowSystem.endFlag, 4);  // Closed from outside.
}

// SIGINT, SIGTERM and SIGHUP close the window as its close button does: the program's loop
// ends and it shuts down normally.
class CloseSignalTest : public PumpTest, public ::testing::WithParamInterface<int> {};

TEST_P(CloseSignalTest, ClosesTheWindowAsItsCloseButtonDoes) {
  ASSERT_EQ(raise(GetParam()), 0);
  int result = 0;
  for (int i = 0; i < 3 && result == 0; ++i) result = ProcessWindowMessages();
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(IsWindow(window_));
  EXPECT_EQ(g_windowSystem.endFlag, 4);  // Closed from outside.
}

INSTANTIATE_TEST_SUITE_P(Signals, CloseSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT    ? "SIGINT"
                                              : info.param == SIGTERM ? "SIGTERM"
                                                                      : "SIGHUP");
                         });

TEST_F(PumpTest, FocusLossWaitsUntilActiveAgain) {
  EXPECT_EQ(IsWindowActive(), 1);
  platform::testing::PostFocusChange(window_, false);
  // The call stays in the inactive wait until the focus comes back, then returns.
  std::thread user([this] {
    std::atomic_ref<int> waiting(g_windowSystem.run.inactiveWaitStarted);
    while (!waiting.load()) std::this_thread::yield();
    platform::testing::PostFocusChange(window_, true);
  });
  EXPECT_EQ(ProcessWindowMessages(), 0);
  user.join();
  EXPECT_EQ(IsWindowActive(), 1);
  EXPECT_EQ(g_windowSystem.run.inactiveWaitStarted, 1);
  std::vector<UINT> activation = SeenOf(WM_ACTIVATE, WM_ACTIVATE);
  EXPECT_EQ(activation.size(), 2u);
}

TEST_F(PumpTest, ShutDownEndsWhileTheWindowIsInactive) {
  // The sound thread runs, so stopping it pumps messages; the focus is lost and never comes back
  // (an error box took it, and no window manager gives it back).
  ASSERT_EQ(SoundThreadRunning(), 1);
  platform::testing::PostFocusChange(window_, false);
  // Were shut-down to wait for the focus, this gives it back long after, so the test fails
  // instead of hanging.
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;
  std::atomic<bool> focusGivenBack{false};
  std::thread rescue([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return finished; })) {
      focusGivenBack = true;
      platform::testing::PostFocusChange(window_, true);
    }
  });
  EXPECT_EQ(FinishLibrary(), 0);
  {
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
  }
  changed.notify_all();
  rescue.join();
  EXPECT_FALSE(focusGivenBack) << "shut-down waited for the window to be active again";
  EXPECT_EQ(SoundThreadRunning(), 0);
  EXPECT_FALSE(IsWindow(window_));
}

TEST_F(PumpTest, WindowMessagesKeepTheRecordInStep) {
  // A move sends WM_MOVE, a same-size move no WM_SIZE.
  RECT before;
  GetWindowRect(window_, &before);
  MoveWindow(window_, before.left + 5, before.top + 7, before.right - before.left, before.bottom - before.top, TRUE);
  EXPECT_EQ(SeenOf(WM_MOVE, WM_MOVE).size(), 1u);
  EXPECT_EQ(SeenOf(WM_SIZE, WM_SIZE).size(), 0u);
  RECT client;
  GetClientScreenRect(&client);
  POINT origin{0, 0};
  ClientToScreen(window_, &origin);
  EXPECT_EQ(client.left, origin.x);
  EXPECT_EQ(client.top, origin.y);

  // A size change is undone by the fitting rule: the client stays at the screen size.
  g_seen.clear();
  MoveWindow(window_, before.left, before.top, 300, 300, TRUE);
  RECT after;
  GetClientRect(window_, &after);
  EXPECT_EQ(after.right, 408);
  EXPECT_EQ(after.bottom, 504);
}

// Dragging keeps the client area at the screen's 408 x 504 ratio, worked out in 64 bits; the frame
// of the windowed style is {5, 24, 5, 5}.
TEST_F(PumpTest, SizingKeepsTheRatioOfHugeRectangles) {
  struct Case {
    WPARAM edge;
    RECT dragged, kept;
  } const cases[] = {
      // 4,999,990 x 504 / 408 = 6,176,458 (truncated), plus the frame's 29.
      {WMSZ_RIGHT, {0, 0, 5000000, 5000000}, {0, 0, 5000000, 6176487}},
      {WMSZ_BOTTOM, {0, 0, 5000000, 5000000}, {0, 0, 4047605, 5000000}},  // 4,999,971 x 408 / 504 + 10
      // The height that follows a client width of INT_MAX / 2 would pass it: it is held there, and
      // the width follows it back (1,073,741,823 x 408 / 504 = 869,219,571).
      {WMSZ_BOTTOMRIGHT,
       {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
       {INT_MIN, INT_MIN, INT_MIN + 869219581, INT_MIN + 1073741852}},
      {WMSZ_TOPLEFT,
       {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
       {INT_MAX - 869219581, INT_MAX - 1073741852, INT_MAX, INT_MAX}},
  };
  for (const Case& c : cases) {
    RECT rect = c.dragged;
    SendMessageA(window_, WM_SIZING, c.edge, reinterpret_cast<LPARAM>(&rect));
    EXPECT_EQ(rect.left, c.kept.left) << c.edge;
    EXPECT_EQ(rect.top, c.kept.top) << c.edge;
    EXPECT_EQ(rect.right, c.kept.right) << c.edge;
    EXPECT_EQ(rect.bottom, c.kept.bottom) << c.edge;
    // The scale the drag leaves makes a window of the kept size.
    const double expectedScale = static_cast<double>(c.kept.right - c.kept.left - 10) / 408;
    EXPECT_DOUBLE_EQ(GetWindowScale(nullptr, nullptr), expectedScale) << c.edge;
  }
}

// A large scale left by a drag meets a larger screen later: the window is held at the largest
// client side instead of a size past the int range.
TEST_F(PumpTest, LargeScaleOnALargerScreenIsHeld) {
  RECT rect{0, 0, 4000000, 100};
  SendMessageA(window_, WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&rect));
  EXPECT_DOUBLE_EQ(GetWindowScale(nullptr, nullptr), 3999990.0 / 408);
  SetScreenMode(1000000, 1, 32, 60);
  RECT client;
  GetClientRect(window_, &client);
  EXPECT_EQ(client.right, INT_MAX / 2);
  EXPECT_EQ(client.bottom, 9803);  // 1 x 3,999,990 / 408, truncated
}

TEST_F(PumpTest, AltEnterAsksForAModeSwitchOnlyWhenAllowed) {
  SendMessageA(window_, WM_SYSCHAR, '\r', 0);
  EXPECT_EQ(g_windowSystem.run.modeSwitchRequest, 0);
  g_windowSystem.options.altEnterSwitch = 1;
  EXPECT_EQ(SendMessageA(window_, WM_SYSCHAR, '\r', 0), 0);
  EXPECT_EQ(g_windowSystem.run.modeSwitchRequest, 1);
  g_windowSystem.run.modeSwitchRequest = 0;
}

TEST_F(PumpTest, NestedCallDuringTextInputReturnsAtOnce) {
  PostMessageA(window_, WM_USER + 1, 0, 0);
  g_windowSystem.run.textInputStepRunning = 1;
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_TRUE(SeenOf(WM_USER + 1, WM_USER + 1).empty());
  g_windowSystem.run.textInputStepRunning = 0;
  EXPECT_EQ(PumpWindowMessages(), 0);
  EXPECT_EQ(SeenOf(WM_USER + 1, WM_USER + 1).size(), 1u);
}

}  // namespace

namespace {

int g_callerMessages = 0;

LRESULT CallerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 9) ++g_callerMessages;
  return DefWindowProcA(window, message, wParam, lParam);
}

uint64_t LastPresentSerial() {
  platform::testing::PresentedFrame frame;
  return platform::testing::LastPresentedFrame(&frame) ? frame.serial : 0;
}

// Coming back to the front in windowed mode shows the back screen at once, the open scene ended
// first, instead of whatever the window showed before; a device lost meanwhile is made again, at
// the next activation when it cannot be made yet.
TEST_F(LibraryTest, WindowedActivationPresentsAndRevivesALostDevice) {
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(g_screenSettings.HardwareInUse, 1);
  HWND window = GetMainWindow();
  platform::testing::KeepPresentedFrames(true);
  const auto activate = [window] { SendMessageA(window, WM_ACTIVATE, WA_ACTIVE, 0); };

  uint64_t serial = LastPresentSerial();
  ASSERT_EQ(BeginSceneIfClosed(), 0);
  activate();
  EXPECT_EQ(g_renderDevice.InScene, 0);
  EXPECT_GT(LastPresentSerial(), serial);

  platform::testing::LoseDevices();
  platform::testing::RegainLostDevices();
  serial = LastPresentSerial();
  activate();
  ASSERT_NE(g_renderDevice.Device, nullptr);
  EXPECT_EQ(g_renderDevice.Device->TestCooperativeLevel(), D3D_OK);
  EXPECT_GT(LastPresentSerial(), serial);

  platform::testing::LoseDevices();
  activate();
  platform::testing::RegainLostDevices();
  serial = LastPresentSerial();
  activate();
  ASSERT_NE(g_renderDevice.Device, nullptr);
  EXPECT_EQ(g_renderDevice.Device->TestCooperativeLevel(), D3D_OK);
  EXPECT_GT(LastPresentSerial(), serial);
  platform::testing::KeepPresentedFrames(false);
}

// However an activation falls around a loss, in either window mode, every flip after the loss makes
// a frame that reaches the window and the device objects are all back: a device still lost is left
// to the flip's own revival instead of being torn down, and a windowed activation whose present
// fails (its own revival could not make the device) makes the device again.
TEST_F(LibraryTest, ActivationAroundADeviceLossLeavesEveryLaterFlipShown) {
  enum class Step { kActivate, kDeactivate, kRegain, kFailNextTwoCreations, kFailNoCreation };
  struct Scene {
    const char* name;
    bool fullScreen;
    std::vector<Step> afterLoss;  // After three lost frames; each scene regains the device once.
  };
  using S = Step;
  const Scene scenes[] = {
      {"windowed, no activation", false, {S::kRegain}},
      {"windowed, activated while lost", false, {S::kActivate, S::kRegain}},
      {"windowed, activated after the loss", false, {S::kRegain, S::kActivate}},
      {"windowed, deactivated and activated while lost", false, {S::kDeactivate, S::kActivate, S::kRegain}},
      {"windowed, activated twice while lost", false, {S::kActivate, S::kActivate, S::kRegain}},
      {"windowed, the present's revival fails at activation",
       false,
       {S::kRegain, S::kFailNextTwoCreations, S::kActivate, S::kFailNoCreation}},
      {"full screen, no activation", true, {S::kRegain}},
      {"full screen, activated while lost", true, {S::kActivate, S::kRegain}},
      {"full screen, activated after the loss", true, {S::kRegain, S::kActivate}},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    if (scene.fullScreen) {
      SetScreenMode(640, 480, 32, 60);
      ChangeWindowMode(0);
    } else {
      SetScreenMode(408, 504, 32, 60);
      ChangeWindowMode(1);
    }
    ASSERT_EQ(InitializeLibrary(), 0);
    ASSERT_EQ(g_screenSettings.HardwareInUse, 1);
    ASSERT_EQ(IsWindowedMode(), scene.fullScreen ? 0 : 1);
    ASSERT_EQ(SelectDrawTarget(SCREEN_BACK), 0);
    HWND window = GetMainWindow();
    platform::testing::KeepPresentedFrames(true);
    const auto frame = [] {
      ClearDrawScreenAll();
      DrawBoxShape(10, 10, 60, 40, MakeColorCode(255, 128, 0), 1);
      return FlipScreen();
    };
    ASSERT_EQ(frame(), 0);
    const int liveObjects = platform::testing::LiveDirect3DObjects();

    platform::testing::LoseDevices();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(), -1) << "a lost device shows nothing";
    for (const Step step : scene.afterLoss) {
      switch (step) {
        case Step::kActivate:
          SendMessageA(window, WM_ACTIVATE, WA_ACTIVE, 0);
          break;
        case Step::kDeactivate:
          SendMessageA(window, WM_ACTIVATE, WA_INACTIVE, 0);
          break;
        case Step::kRegain:
          platform::testing::RegainLostDevices();
          break;
        case Step::kFailNextTwoCreations:
          platform::testing::FailDeviceCreation(2);
          break;
        case Step::kFailNoCreation:
          platform::testing::FailDeviceCreation(0);
          break;
      }
    }

    for (int i = 0; i < 20; ++i) {
      const uint64_t serial = LastPresentSerial();
      ASSERT_EQ(frame(), 0) << "frame " << i;
      ASSERT_GT(LastPresentSerial(), serial) << "frame " << i << " did not reach the window";
    }
    ASSERT_NE(g_renderDevice.Device, nullptr);
    EXPECT_EQ(g_renderDevice.Device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(platform::testing::LiveDirect3DObjects(), liveObjects) << "every device object is back";
    platform::testing::PresentedFrame shown;
    ASSERT_TRUE(platform::testing::LastPresentedFrame(&shown));
    ASSERT_GT(shown.pixels.size(), 20u * static_cast<size_t>(shown.width));
    EXPECT_EQ(shown.pixels[20 * shown.width + 20] & 0xFFFFFF, 0xFF8000u) << "the box is in the shown frame";
    platform::testing::KeepPresentedFrames(false);
    EXPECT_EQ(FinishLibrary(), 0);
  }
}

TEST_F(LibraryTest, SubclassModeLeavesTheQueueToTheCaller) {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = CallerProcedure;
  windowClass.lpszClassName = "Caller Window";
  ASSERT_TRUE(RegisterClassExA(&windowClass));
  HWND window = CreateWindowExA(0, "Caller Window", "Caller", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_TRUE(window);
  g_windowSystem.mainWindow = window;
  g_windowSystem.subclassMode = 1;
  g_windowSystem.options.noInput = 1;
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(GetWindowLongA(window, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&MainWindowProc));

  g_callerMessages = 0;
  SendMessageA(window, WM_USER + 9, 0, 0);
  EXPECT_EQ(g_callerMessages, 1) << "the caller's procedure runs first";

  PostMessageA(window, WM_USER + 5, 0, 0);
  EXPECT_EQ(ProcessWindowMessages(), 0);
  MSG msg;
  EXPECT_TRUE(PeekMessageA(&msg, window, WM_USER + 5, WM_USER + 5, PM_REMOVE)) << "the pump took the caller's message";

  EXPECT_EQ(FinishLibrary(), 0);
  EXPECT_TRUE(IsWindow(window)) << "the caller's window is the caller's";
  EXPECT_EQ(GetWindowLongA(window, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&CallerProcedure));
  DestroyWindow(window);
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  UnregisterClassA("Caller Window", nullptr);
}

}  // namespace
