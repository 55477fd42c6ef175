// Keyboard and joypad input through the DirectInput, Windows-keyboard and WinMM paths.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "input/input.h"
#include "platform/dinput.h"
#include "platform/testing.h"
#include "platform/winmm.h"
#include "window/window_state.h"
#include "zyvel/runtime.h"
#include "zyvel/window.h"

namespace {

// Each value decides what Start changes before input starts: WindowsKeyboard switches osCode to
// 265, Winmm refuses both DirectInput classes, and DirectInput8 refuses only CLSID_DirectInput, so
// start-up falls back to version 8.
enum class KeyboardPath { DirectInput, WindowsKeyboard, Winmm, DirectInput8 };

class InputTest : public ::testing::TestWithParam<KeyboardPath> {
 protected:
  // Input is started from nothing in every test: the host's joysticks are hidden, earlier virtual
  // pads removed and the fake clock set to 1000 before any device is made.
  void SetUp() override {
    platform::testing::IgnoreSystemJoysticks(true);
    platform::testing::RemoveAllVirtualPads();
    platform::testing::UseFakeClock(true);
    platform::testing::SetFakeClockMilliseconds(1000);
    // Zeroing g_input leaves no device or flag from an earlier test, so StartInputDevices and the
    // on-demand start in the queries run as on a first call.
    std::memset(&g_input, 0, sizeof(g_input));
    g_windowSystem.osCode = 263;  // XP: the DirectInput keyboard.
    // The Windows keyboard path reads keys only on the thread that holds the call lock, as the
    // per-frame message processing does.
    ApiLockEnter();
  }

  // Devices are released before keys are let go and before the COM refusals are lifted, so the
  // next test's StartInputDevices can make DirectInput objects again; ApiLockLeave pairs with the
  // ApiLockEnter in SetUp.
  void TearDown() override {
    ReleaseInputDevices();
    for (int key = 1; key < 256; ++key) platform::testing::PressKey(key, false);
    platform::testing::RefuseComClass(CLSID_DirectInput, false);
    platform::testing::RefuseComClass(CLSID_DirectInput8, false);
    platform::testing::RemoveAllVirtualPads();
    platform::testing::UseFakeClock(false);
    g_windowSystem.osCode = 0;
    ApiLockLeave();
  }

  // The refusals have to come before StartInputDevices, because start-up picks its path from which
  // COM classes it can create.
  void Start(KeyboardPath path) {
    if (path == KeyboardPath::WindowsKeyboard) g_windowSystem.osCode = 265;
    if (path == KeyboardPath::Winmm || path == KeyboardPath::DirectInput8)
      platform::testing::RefuseComClass(CLSID_DirectInput, true);
    if (path == KeyboardPath::Winmm) platform::testing::RefuseComClass(CLSID_DirectInput8, true);
    ASSERT_EQ(StartInputDevices(), 0);
  }

  // Keys and pads are read at most once per millisecond: move the clock on before each read.
  void NextTick() { platform::testing::AdvanceFakeClock(1000); }

  // The clock moves before the read, so the result reflects the keys and axes as they stand now,
  // not the state stored by an earlier read.
  int PadBits(int kind) {
    NextTick();
    return GetPadInputBits(kind);
  }

  int KeyDown(int key) {
    NextTick();
    return IsKeyDown(key);
  }
};

// Kind 0x1001 is pad 1 with the keyboard merged in, and kind 0x1000 is the keyboard alone; both
// must give the same bit for each default key, and Return has no bit.
TEST_P(InputTest, DefaultKeysGivePadBitsOnEveryPath) {
  Start(GetParam());
  struct Case {
    int key;
    int bits;
  };
  const Case cases[] = {
      {DIK_DOWN, 0x1},    {DIK_LEFT, 0x2},      {DIK_RIGHT, 0x4},    {DIK_UP, 0x8},   {DIK_NUMPAD2, 0x1},
      {DIK_NUMPAD4, 0x2}, {DIK_NUMPAD6, 0x4},   {DIK_NUMPAD8, 0x8},  {DIK_Z, 0x10},   {DIK_X, 0x20},
      {DIK_C, 0x40},      {DIK_A, 0x80},        {DIK_S, 0x100},      {DIK_D, 0x200},  {DIK_Q, 0x400},
      {DIK_W, 0x800},     {DIK_ESCAPE, 0x1000}, {DIK_SPACE, 0x2000}, {DIK_RETURN, 0},
  };
  // With nothing held the merged read is 0, so every bit seen later comes from the key pressed in
  // that case.
  EXPECT_EQ(PadBits(0x1001), 0);
  for (const Case& c : cases) {
    platform::testing::PressKey(c.key, true);
    EXPECT_EQ(PadBits(0x1001), c.bits) << "key " << c.key;
    EXPECT_EQ(PadBits(0x1000), c.bits) << "key " << c.key << " without a pad number";
    EXPECT_EQ(KeyDown(c.key), 1) << "key " << c.key;
    platform::testing::PressKey(c.key, false);
    EXPECT_EQ(KeyDown(c.key), 0) << "key " << c.key;
  }
  platform::testing::PressKey(DIK_LEFT, true);
  platform::testing::PressKey(DIK_Z, true);
  // Held keys combine: Left is 0x2 and Z is 0x10, so the read is 0x12.
  EXPECT_EQ(PadBits(0x1001), 0x12);
  EXPECT_EQ(PadBits(1), 0);  // Without 0x1000 the keyboard is not merged.
}

// Codes below 0 or at 256 and above are outside the 256-entry key table; on every path they read
// as up instead of indexing past it.
TEST_P(InputTest, KeyCodesOutsideTheTableReadAsUp) {
  Start(GetParam());
  EXPECT_EQ(KeyDown(-1), 0);
  EXPECT_EQ(KeyDown(256), 0);
  EXPECT_EQ(KeyDown(100000), 0);
}

// Each TEST_P above runs once for each of the four keyboard paths.
INSTANTIATE_TEST_SUITE_P(Paths, InputTest,
                         ::testing::Values(KeyboardPath::DirectInput, KeyboardPath::WindowsKeyboard,
                                           KeyboardPath::Winmm, KeyboardPath::DirectInput8));

using InputStartTest = InputTest;

// The refusal of version 7 stays in place after the release, so the second start has both
// DirectInput classes refused, falls back to WinMM, keeps kWinmmInterface in directInput and
// reports 16 pads.
TEST_F(InputStartTest, FallsBackFromVersionSevenToEightToWinmm) {
  platform::testing::RefuseComClass(CLSID_DirectInput, true);
  ASSERT_EQ(StartInputDevices(), 0);
  EXPECT_EQ(g_input.directInput8, 1);
  EXPECT_EQ(g_input.winmmMode, 0);
  ASSERT_NE(g_input.keyboardDevice, nullptr);
  ReleaseInputDevices();
  EXPECT_EQ(g_input.directInput, nullptr);

  platform::testing::RefuseComClass(CLSID_DirectInput8, true);
  ASSERT_EQ(StartInputDevices(), 0);
  EXPECT_EQ(g_input.winmmMode, 1);
  EXPECT_EQ(g_input.directInput, kWinmmInterface);
  EXPECT_EQ(g_input.padCount, 16);
}

// A query made before any start only starts input and reports nothing held. After a release,
// GetPadInputBits restarts input the same way, and only the next tick reads Escape as its bit
// 0x1000.
TEST_F(InputStartTest, QueriesStartInputOnDemandWithoutReading) {
  platform::testing::PressKey(DIK_ESCAPE, true);
  EXPECT_EQ(IsKeyDown(DIK_ESCAPE), 0);  // This call starts input only.
  EXPECT_NE(g_input.directInput, nullptr);
  EXPECT_EQ(KeyDown(DIK_ESCAPE), 1);
  ReleaseInputDevices();
  EXPECT_EQ(GetPadInputBits(0x1001), 0);
  EXPECT_EQ(PadBits(0x1001), 0x1000);
}

// On the Windows path, Numpad Enter also sets Return, and Return also sets Numpad Enter.
TEST_F(InputStartTest, WindowsPathSetsBothEnterKeys) {
  Start(KeyboardPath::WindowsKeyboard);
  platform::testing::PressKey(DIK_NUMPADENTER, true);
  EXPECT_EQ(KeyDown(DIK_RETURN), 1);
  EXPECT_EQ(KeyDown(DIK_NUMPADENTER), 1);
  platform::testing::PressKey(DIK_NUMPADENTER, false);
  platform::testing::PressKey(DIK_RETURN, true);
  EXPECT_EQ(KeyDown(DIK_NUMPADENTER), 1);
}

// On the Windows path a second read in the same tick returns the stored state. Once input restarts
// on the DirectInput keyboard (osCode 263), a press is seen without a tick, because the device
// signals the change.
TEST_F(InputStartTest, KeysAreReadOncePerTickUnlessTheKeyboardSignals) {
  Start(KeyboardPath::WindowsKeyboard);
  EXPECT_EQ(KeyDown(DIK_Z), 0);
  platform::testing::PressKey(DIK_Z, true);
  EXPECT_EQ(IsKeyDown(DIK_Z), 0);  // Same millisecond on the Windows path: the stored state.
  NextTick();
  EXPECT_EQ(IsKeyDown(DIK_Z), 1);

  ReleaseInputDevices();
  g_windowSystem.osCode = 263;
  ASSERT_EQ(StartInputDevices(), 0);
  EXPECT_EQ(KeyDown(DIK_X), 0);
  platform::testing::PressKey(DIK_X, true);
  EXPECT_EQ(IsKeyDown(DIK_X), 1);  // The device's event says the keys changed.
}

// The read after LoseInputDevices still reports S held, so reading acquires the lost keyboard
// again rather than returning nothing.
TEST_F(InputStartTest, LostKeyboardIsAcquiredAgain) {
  Start(KeyboardPath::DirectInput);
  platform::testing::PressKey(DIK_S, true);
  platform::testing::LoseInputDevices();
  EXPECT_EQ(KeyDown(DIK_S), 1);
}

// For axis 0, the negative end gives left 0x2 and the positive end gives right 0x4; for axis 1,
// negative gives up 0x8 and positive gives down 0x1. Each axis returns to 0 after its case, so
// cases do not add up.
TEST_F(InputStartTest, VirtualPadSticksAndButtons) {
  const int pad = platform::testing::AddVirtualPad("Test Pad", false);
  Start(KeyboardPath::DirectInput);
  ASSERT_EQ(g_input.padCount, 1);
  EXPECT_STREQ(g_input.pads[0].productName, "Test Pad");
  EXPECT_EQ(PadBits(1), 0);
  struct Case {
    int axis;
    int value;
    int bits;
  };
  const Case cases[] = {
      {0, -32768, 0x2}, {0, 32767, 0x4}, {1, -32768, 0x8},
      {1, 32767, 0x1},  {0, 9000, 0},    {1, -12000, 0},  // Inside the dead zone of half the range.
      {0, 20000, 0x4},
  };
  for (const Case& c : cases) {
    platform::testing::SetVirtualPadAxis(pad, c.axis, c.value);
    EXPECT_EQ(PadBits(1), c.bits) << "axis " << c.axis << " at " << c.value;
    platform::testing::SetVirtualPadAxis(pad, c.axis, 0);
  }
  // After RefreshJoypadState, axis 0 at its full positive end is stored as lX 1000.
  platform::testing::SetVirtualPadAxis(pad, 0, 32767);
  NextTick();
  RefreshJoypadState(0);
  EXPECT_EQ(g_input.pads[0].state.lX, 1000);

  // Button n sets bit 0x10 << n, so button 0 is 0x10 and button 23 is 1 << 27; button 24 adds
  // nothing. Axis 0 is still held right, which adds 0x4.
  platform::testing::SetVirtualPadButton(pad, 0, true);
  platform::testing::SetVirtualPadButton(pad, 23, true);
  platform::testing::SetVirtualPadButton(pad, 24, true);  // Beyond the 24 buttons that have bits.
  EXPECT_EQ(PadBits(1), 0x4 | 0x10 | (1 << 27));
  platform::testing::PressKey(DIK_UP, true);
  EXPECT_EQ(PadBits(0x1001), 0x4 | 0x8 | 0x10 | (1 << 27));
}

// With two pads, pad 5 exists in neither the pads nor the keyboard map, and 0x1011 is pad 17,
// which has no map at all. The final read of 0x1001 shows Down was held throughout, so the zeros
// come from the bad numbers and not from an idle keyboard.
TEST_F(InputStartTest, PadNumbersOutsideThePadsOrTheMap) {
  platform::testing::AddVirtualPad("One", false);
  platform::testing::AddVirtualPad("Two", false);
  Start(KeyboardPath::DirectInput);
  ASSERT_EQ(g_input.padCount, 2);
  platform::testing::PressKey(DIK_DOWN, true);
  EXPECT_EQ(PadBits(5), 0);
  EXPECT_EQ(PadBits(0x1005), 0);  // The keyboard through pad 5's map, which is empty.
  EXPECT_EQ(PadBits(0x1011), 0);  // Pad 17 has no map at all.
  EXPECT_EQ(PadBits(0x1000 | 100), 0);
  // Numbers at the ends of the int range, with and without the keyboard, are as bad as any other.
  for (int kind : {INT_MIN, INT_MIN | 0x1000, INT_MAX, INT_MAX & ~0x1000, -1, -1 & ~0x1000})
    EXPECT_EQ(PadBits(kind), 0) << "kind " << kind;
  EXPECT_EQ(PadBits(0x1001), 0x1);
}

// The virtual axis is set to position - 32768, so the WinMM read sees the position as listed. The
// table fixes both the stored lX and the bits: near-centre positions store 0 with no bit, and -250
// already counts as left.
TEST_F(InputStartTest, WinmmAxesWithTheDeadBand) {
  const int pad = platform::testing::AddVirtualPad("Stick", false);
  Start(KeyboardPath::Winmm);
  struct Case {
    int position;  // As joyGetPosEx reports it, 0..65535.
    LONG x;
    int bits;
  };
  const Case cases[] = {{0x3000, -250, 0x2}, {0x5000, 0, 0}, {0, -1000, 0x2},   {0x7FFF, 0, 0},
                        {0xFFFF, 999, 0x4},  {0xC001, 0, 0}, {0xE000, 500, 0x4}};
  for (const Case& c : cases) {
    platform::testing::SetVirtualPadAxis(pad, 0, c.position - 32768);
    int bits = PadBits(1);
    EXPECT_EQ(g_input.pads[0].state.lX, c.x) << std::hex << c.position;
    EXPECT_EQ(bits, c.bits) << std::hex << c.position;
  }
  platform::testing::SetVirtualPadAxis(pad, 0, 0);
  // Button 2 on the WinMM path is 0x10 << 2 = 0x40, and pad 2 has no joystick behind it.
  platform::testing::SetVirtualPadButton(pad, 2, true);
  EXPECT_EQ(PadBits(1), 0x40);
  EXPECT_EQ(PadBits(2), 0);  // An absent joystick reads as nothing held.
}

// Pad numbers here start at 1, so number 1 is pads[0]. Setting vibrating with a duration of -1 and
// then processing effects starts both effects; a stop leaves vibrationPower at 10000, and the bad
// numbers that follow return 0 without touching pads[0].
TEST_F(InputStartTest, VibrationFollowsTheFlags) {
  const int pad = platform::testing::AddVirtualPad("Rumble", true);
  Start(KeyboardPath::DirectInput);
  ASSERT_NE(g_input.pads[0].constantEffect, nullptr);
  ASSERT_NE(g_input.pads[0].periodicEffect, nullptr);
  EXPECT_FALSE(platform::testing::IsVirtualPadVibrating(pad));
  g_input.pads[0].vibrating = 1;
  g_input.pads[0].vibrationDuration = -1;
  ProcessJoypadEffects();
  EXPECT_TRUE(platform::testing::IsVirtualPadVibrating(pad));
  EXPECT_EQ(g_input.pads[0].constantPlaying, 1);
  EXPECT_EQ(g_input.pads[0].periodicPlaying, 1);
  StopJoypadVibration(1);
  EXPECT_FALSE(platform::testing::IsVirtualPadVibrating(pad));
  EXPECT_EQ(g_input.pads[0].vibrationPower, 10000);
  EXPECT_EQ(StopJoypadVibration(40), 0);  // Pad numbers beyond 16 do nothing.
  g_input.pads[0].vibrating = 1;
  for (int number : {0, -1, INT_MIN, INT_MAX}) EXPECT_EQ(StopJoypadVibration(number), 0) << number;
  EXPECT_EQ(g_input.pads[0].vibrating, 1) << "a bad pad number stopped pad 1";
}

// A pad without force feedback gets no effect objects, and reacquiring and reading it still work
// with those left null.
TEST_F(InputStartTest, NoEffectsWithoutForceFeedback) {
  platform::testing::AddVirtualPad("Plain", false);
  Start(KeyboardPath::DirectInput);
  EXPECT_EQ(g_input.pads[0].constantEffect, nullptr);
  EXPECT_EQ(g_input.pads[0].periodicEffect, nullptr);
  ReacquireInputDevices();
  EXPECT_EQ(PadBits(1), 0);
}

}  // namespace
