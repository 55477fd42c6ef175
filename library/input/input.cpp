// Keyboard, mouse device and joypad input through DirectInput 7 (else 8), or without DirectInput
// through the Windows keyboard state and the WinMM joystick calls.
#include "input/input.h"

#include <cstring>

#include "input/input_services.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "platform/winmm.h"
#include "window/window_services.h"
#include "zyvel/runtime.h"

// The input state every function here reads and writes: the interfaces, devices, pad slots, cached
// key and pad states and the settings. Start-up zeroes it all except the settings that
// ClearRecordForStart carries over.
InputDeviceState g_input;

namespace {

// Keyboard and mouse share the background level and keep reading while another window has the
// focus. Pads take the exclusive foreground level at start; ReacquireInputDevices switches them
// between the two levels as the window's activity changes.
constexpr DWORD kCooperativeBackground = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;  // 10
constexpr DWORD kCooperativeForeground = DISCL_EXCLUSIVE | DISCL_FOREGROUND;     // 5

// One row of kVirtualKeyTable. Readers walk the rows until virtualKey is 0xFFFF; the end row
// carries nothing else.
struct VirtualKeyRow {
  WORD virtualKey;
  WORD directInputKey;
  WORD unused;
};

// Virtual key to DirectInput code; the rows after F12 follow the Japanese keyboard layout.
const VirtualKeyRow kVirtualKeyTable[] = {
    {'A', DIK_A, 0},
    {'B', DIK_B, 0},
    {'C', DIK_C, 0},
    {'D', DIK_D, 0},
    {'E', DIK_E, 0},
    {'F', DIK_F, 0},
    {'G', DIK_G, 0},
    {'H', DIK_H, 0},
    {'I', DIK_I, 0},
    {'J', DIK_J, 0},
    {'K', DIK_K, 0},
    {'L', DIK_L, 0},
    {'M', DIK_M, 0},
    {'N', DIK_N, 0},
    {'O', DIK_O, 0},
    {'P', DIK_P, 0},
    {'Q', DIK_Q, 0},
    {'R', DIK_R, 0},
    {'S', DIK_S, 0},
    {'T', DIK_T, 0},
    {'U', DIK_U, 0},
    {'V', DIK_V, 0},
    {'W', DIK_W, 0},
    {'X', DIK_X, 0},
    {'Y', DIK_Y, 0},
    {'Z', DIK_Z, 0},
    {'0', DIK_0, 0},
    {'1', DIK_1, 0},
    {'2', DIK_2, 0},
    {'3', DIK_3, 0},
    {'4', DIK_4, 0},
    {'5', DIK_5, 0},
    {'6', DIK_6, 0},
    {'7', DIK_7, 0},
    {'8', DIK_8, 0},
    {'9', DIK_9, 0},
    {VK_LEFT, DIK_LEFT, 1},
    {VK_RIGHT, DIK_RIGHT, 1},
    {VK_UP, DIK_UP, 1},
    {VK_DOWN, DIK_DOWN, 1},
    {VK_DELETE, DIK_DELETE, 1},
    {VK_ESCAPE, DIK_ESCAPE, 0},
    {VK_SPACE, DIK_SPACE, 0},
    {VK_BACK, DIK_BACK, 0},
    {VK_TAB, DIK_TAB, 0},
    {VK_RETURN, DIK_RETURN, 0},
    {VK_NUMPAD0, DIK_NUMPAD0, 0},
    {VK_NUMPAD1, DIK_NUMPAD1, 0},
    {VK_NUMPAD2, DIK_NUMPAD2, 0},
    {VK_NUMPAD3, DIK_NUMPAD3, 0},
    {VK_NUMPAD4, DIK_NUMPAD4, 0},
    {VK_NUMPAD5, DIK_NUMPAD5, 0},
    {VK_NUMPAD6, DIK_NUMPAD6, 0},
    {VK_NUMPAD7, DIK_NUMPAD7, 0},
    {VK_NUMPAD8, DIK_NUMPAD8, 0},
    {VK_NUMPAD9, DIK_NUMPAD9, 0},
    {VK_MULTIPLY, DIK_MULTIPLY, 0},
    {VK_ADD, DIK_ADD, 0},
    {VK_SUBTRACT, DIK_SUBTRACT, 0},
    {VK_DECIMAL, DIK_DECIMAL, 0},
    {VK_DIVIDE, DIK_DIVIDE, 1},
    {VK_LSHIFT, DIK_LSHIFT, 0},
    {VK_RSHIFT, DIK_RSHIFT, 0},
    {VK_LCONTROL, DIK_LCONTROL, 0},
    {VK_RCONTROL, DIK_RCONTROL, 1},
    {VK_PRIOR, DIK_PRIOR, 1},
    {VK_NEXT, DIK_NEXT, 1},
    {VK_END, DIK_END, 1},
    {VK_HOME, DIK_HOME, 1},
    {VK_INSERT, DIK_INSERT, 1},
    {VK_LMENU, DIK_LMENU, 0},
    {VK_RMENU, DIK_RMENU, 1},
    {VK_SCROLL, DIK_SCROLL, 0},
    {VK_CAPITAL, DIK_CAPITAL, 0},
    {VK_PAUSE, DIK_PAUSE, 0},
    {VK_F1, DIK_F1, 0},
    {VK_F2, DIK_F2, 0},
    {VK_F3, DIK_F3, 0},
    {VK_F4, DIK_F4, 0},
    {VK_F5, DIK_F5, 0},
    {VK_F6, DIK_F6, 0},
    {VK_F7, DIK_F7, 0},
    {VK_F8, DIK_F8, 0},
    {VK_F9, DIK_F9, 0},
    {VK_F10, DIK_F10, 0},
    {VK_F11, DIK_F11, 0},
    {VK_F12, DIK_F12, 0},
    {VK_OEM_PLUS, DIK_SEMICOLON, 0},
    {VK_OEM_1, DIK_COLON, 0},
    {VK_OEM_4, DIK_LBRACKET, 0},
    {VK_OEM_6, DIK_RBRACKET, 0},
    {VK_OEM_3, DIK_AT, 0},
    {VK_OEM_102, DIK_BACKSLASH, 0},
    {VK_OEM_COMMA, DIK_COMMA, 0},
    {VK_OEM_MINUS, DIK_MINUS, 0},
    {VK_OEM_5, DIK_YEN, 0},
    {VK_OEM_PERIOD, DIK_PERIOD, 0},
    {VK_OEM_2, DIK_SLASH, 0},
    {VK_RETURN, DIK_NUMPADENTER, 1},
    {0xFFFF, 0, 0},
};
// Holds the table at its row count, so adding or dropping a row must also change this number.
static_assert(sizeof(kVirtualKeyTable) / sizeof(kVirtualKeyTable[0]) == 100, "99 rows and the end row");

// The default keys of pad 1, by result bit.
struct DefaultKeys {
  // Index of the result bit in keyPadMap; it equals the row's place in kPadOneDefaults.
  int bit;
  // Up to two keys that set the bit; -1 means no key.
  int keys[2];
};
// Only map 0 (pad 1) gets defaults. For example, bit 0 is set by DIK_NUMPAD2 or DIK_DOWN.
const DefaultKeys kPadOneDefaults[] = {
    {0, {DIK_NUMPAD2, DIK_DOWN}},
    {1, {DIK_NUMPAD4, DIK_LEFT}},
    {2, {DIK_NUMPAD6, DIK_RIGHT}},
    {3, {DIK_NUMPAD8, DIK_UP}},
    {4, {DIK_Z, -1}},
    {5, {DIK_X, -1}},
    {6, {DIK_C, -1}},
    {7, {DIK_A, -1}},
    {8, {DIK_S, -1}},
    {9, {DIK_D, -1}},
    {10, {DIK_Q, -1}},
    {11, {DIK_W, -1}},
    {12, {DIK_ESCAPE, -1}},
    {13, {DIK_SPACE, -1}},
};

// True in both modes, because WinMM mode stores kWinmmInterface in directInput.
// ReleaseInputDevices nulls it, and the next key or pad query then starts input again.
bool IsStarted() { return g_input.directInput != nullptr; }
// False in WinMM mode, so every function that touches DirectInput objects returns early there.
bool UsesDirectInput() { return IsStarted() && g_input.directInput != kWinmmInterface; }

// A null handle, or one not yet signalled, answers false at once. A zero timeout never waits.
bool IsSignalled(HANDLE event) { return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

template <typename Interface>
void ReleaseInterface(Interface*& object) {
  // Nulls the pointer even when it was already null, so a repeated release does nothing.
  if (object) object->Release();
  object = nullptr;
}

// Creates a device with the interface of the DirectInput version in use.
HRESULT CreateInputDevice(REFGUID device, IDirectInputDevice7A** out) {
  *out = nullptr;
  // DirectInput 8 offers CreateDevice, not CreateDeviceEx. Its device pointer goes into the same
  // field the version-7 path fills.
  if (g_input.directInput8) {
    IDirectInputDevice8A* created = nullptr;
    HRESULT result = static_cast<IDirectInput8A*>(g_input.directInput)->CreateDevice(device, &created, nullptr);
    *out = created;
    return result;
  }
  return static_cast<IDirectInput7A*>(g_input.directInput)
      ->CreateDeviceEx(device, IID_IDirectInputDevice7A, reinterpret_cast<void**>(out), nullptr);
}

// Unacquires and detaches the notification event before the release. Then it closes the event and
// nulls it, so later IsSignalled calls see no handle.
void ReleaseKeyboardDevice() {
  if (g_input.keyboardDevice) {
    g_input.keyboardDevice->Unacquire();
    g_input.keyboardDevice->SetEventNotification(nullptr);
    ReleaseInterface(g_input.keyboardDevice);
  }
  if (g_input.keyboardEvent) CloseHandle(g_input.keyboardEvent);
  g_input.keyboardEvent = nullptr;
}

// The mouse has no event, so only the device is dropped.
void ReleaseMouseDevice() {
  if (g_input.mouseDevice) g_input.mouseDevice->Unacquire();
  ReleaseInterface(g_input.mouseDevice);
}

// Releases every device and the interface, then ends the program with the message.
[[noreturn]] void AbortInputStart(const char* message) {
  // Runs in the reverse order of creation. It is safe to reach midway through start-up, since each
  // step skips what was never made.
  ReleaseJoypads();
  ReleaseKeyboardDevice();
  ReleaseMouseDevice();
  ReleaseInterface(g_input.directInput);
  // Does not return, which is why start-up calls it for every hard device failure.
  AbortWithLog(message);
}

// Zeroes the record but keeps the settings made before start-up: the mode flags and the key map
// with its ready flag. This way a map set earlier survives FillDefaultKeyPadMap, which only runs
// while keyPadMapReady is 0.
void ClearRecordForStart() {
  InputDeviceState kept = g_input;
  std::memset(&g_input, 0, sizeof(g_input));
  g_input.winmmMode = kept.winmmMode;
  g_input.noForceFeedback = kept.noForceFeedback;
  g_input.keepDirectInputKeyboard = kept.keepDirectInputKeyboard;
  g_input.windowsKeyboardOnly = kept.windowsKeyboardOnly;
  g_input.keyPadMapReady = kept.keyPadMapReady;
  std::memcpy(g_input.keyPadMap, kept.keyPadMap, sizeof(g_input.keyPadMap));
}

void CreateDirectInputObject() {
  // Tries DirectInput 7 first and falls back to 8. If both fail, directInput stays null and
  // StartInputDevices switches to WinMM mode.
  AddLogText("DirectInput関係初期化処理\n");
  AddLogText("DirectInput7 の取得中... ");
  IDirectInput7A* input7 = nullptr;
  HRESULT result = CoCreateInstance(CLSID_DirectInput, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput7A,
                                    reinterpret_cast<void**>(&input7));
  if (FAILED(result)) {
    AddLogText("取得に失敗。\n");
    WriteLogFormat("エラーコード 0x%x", static_cast<unsigned>(result));
  } else if (FAILED(input7->Initialize(GetModuleHandleA(nullptr), 0x0700))) {
    AddLogText("初期化に失敗。");
    ReleaseInterface(input7);
  }
  if (input7) {
    g_input.directInput = input7;
    AddLogText("初期化成功\n");
    return;
  }
  AddLogText("DirectInput8 の取得を試みます...");
  IDirectInput8A* input8 = nullptr;
  result = CoCreateInstance(CLSID_DirectInput8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput8A,
                            reinterpret_cast<void**>(&input8));
  if (FAILED(result)) {
    AddLogText("取得に失敗。\n");
    return;
  }
  if (FAILED(input8->Initialize(GetModuleHandleA(nullptr), 0x0800))) {
    AddLogText("初期化に失敗。");
    ReleaseInterface(input8);
    return;
  }
  g_input.directInput = input8;
  // Marks which interface directInput really holds. CreateInputDevice, SetupJoypads and the device
  // class choice all read this flag to cast and enumerate correctly.
  g_input.directInput8 = 1;
  AddLogText("初期化成功\n");
}

// Returns -1 when the keyboard's notification cannot be set up (the Windows path then reads keys).
int SetUpKeyboardDevice() {
  // A device, data format or cooperative level failure ends the program. A failed buffer-size
  // property is only logged. Only a failed event notification returns -1.
  AddLogText("キーボードデバイスの初期化... ");
  if (FAILED(CreateInputDevice(GUID_SysKeyboard, &g_input.keyboardDevice)))
    AbortInputStart("キーボードデバイスの取得に失敗しました");
  if (FAILED(g_input.keyboardDevice->SetDataFormat(&c_dfDIKeyboard)))
    AbortInputStart("キーボードデバイスのデータ形式の設定に失敗しました");
  if (FAILED(g_input.keyboardDevice->SetCooperativeLevel(GetMainWindow(), kCooperativeBackground)))
    AbortInputStart("キーボードデバイスの協調レベルの設定に失敗しました");
  // Asks for a buffered queue of 100 entries. The code reads whole state snapshots with
  // GetDeviceState, so a failure here is not fatal.
  DIPROPDWORD buffer = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 100};
  if (FAILED(g_input.keyboardDevice->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph)))
    AddLogText("キーボードのプロパティ設定に失敗しました\n");
  // A manual-reset event, so it stays signalled until RefreshFromKeyboardDevice resets it after a
  // successful read.
  g_input.keyboardEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HRESULT result = g_input.keyboardDevice->SetEventNotification(g_input.keyboardEvent);
  if (result != DI_OK && result != DI_POLLEDDEVICE) {
    AddLogText("キーボードイベントのセットアップが失敗しました\n");
    // Drops the keyboard device. With keyboardDevice null, UsesWindowsKeyboard picks the Windows
    // key-state path for every later refresh.
    ReleaseKeyboardDevice();
    return -1;
  }
  // Acquire is tried a second time before start-up gives up.
  if (FAILED(g_input.keyboardDevice->Acquire()) && FAILED(g_input.keyboardDevice->Acquire()))
    AbortInputStart("キーボードデバイスの取得に失敗しました");
  AddLogText("DirectInput 関連の初期化は正常に終了しました\n");
  return 0;
}

// Counts joysticks by asking WinMM for capabilities from id 0 up to the first one that fails,
// recording for each whether it has both Z and R axes.
void StartWinmmMode() {
  AddLogText("DirectInput を使用しません。\n");
  g_input.winmmMode = 1;
  int count = 0;
  for (; count < kMaxJoypads; ++count) {
    JOYCAPSA caps;
    if (joyGetDevCapsA(static_cast<UINT_PTR>(count), &caps, sizeof(caps)) != JOYERR_NOERROR) break;
    g_input.pads[count].hasZR = (caps.wCaps & JOYCAPS_HASZ) && (caps.wCaps & JOYCAPS_HASR);
  }
  WriteLogFormat("パッドの数は %d 個です", count);
  // The sentinel marks the module as started without DirectInput.
  g_input.directInput = kWinmmInterface;
  AddLogText("入力関連の初期化をしました\n");
  // Absent joysticks read as zero, so every pad number answers.
  g_input.padCount = kMaxJoypads;
}

// Sets every key of every pad's map to -1 (no key) first, then copies pad 1's defaults.
void FillDefaultKeyPadMap() {
  for (auto& pad : g_input.keyPadMap)
    for (auto& bit : pad)
      for (int& key : bit) key = -1;
  for (const DefaultKeys& entry : kPadOneDefaults)
    for (int i = 0; i < 2; ++i) g_input.keyPadMap[0][entry.bit][i] = entry.keys[i];
  g_input.keyPadMapReady = 1;
}

// The EnumDevices callback. The slot at padCount is zeroed and filled, but padCount advances only
// at the end. A device rejected partway leaves its slot to be overwritten by the next one.
BOOL AddJoypad(LPCDIDEVICEINSTANCEA instance, LPVOID) {
  AddLogText("入力装置を見つけました\n");
  JoypadRecord& pad = g_input.pads[g_input.padCount];
  std::memset(&pad, 0, sizeof(pad));
  if (FAILED(CreateInputDevice(instance->guidInstance, &pad.device))) {
    AddLogText("入力装置の取得に失敗しました\n");
    return DIENUM_CONTINUE;
  }
  DIDEVICEINSTANCEA info = {};
  info.dwSize = sizeof(info);
  pad.device->GetDeviceInfo(&info);
  CopyStringN(pad.instanceName, info.tszInstanceName, MAX_PATH - 1);
  CopyStringN(pad.productName, info.tszProductName, MAX_PATH - 1);
  PushLogIndent();
  WriteLogFormat("デバイスの登録名:%s", pad.instanceName);
  WriteLogFormat("デバイスの製品登録名:%s", pad.productName);
  PopLogIndent();

  auto giveUp = [&pad](const char* message) {
    ReleaseInterface(pad.device);
    AddLogText(message);
    return DIENUM_CONTINUE;
  };
  // Only a failed data format rejects the device. A failed cooperative level is logged and the pad
  // is kept.
  if (FAILED(pad.device->SetDataFormat(&c_dfDIJoystick)))
    return giveUp("ジョイパッドデバイスではありませんでした、又は設定に失敗しました\n");
  if (FAILED(pad.device->SetCooperativeLevel(GetMainWindow(), kCooperativeForeground)))
    AddLogText("ジョイパッドデバイスの協調レベルの設定に失敗しました\n");

  // X and Y must accept the -1000..1000 range and the dead zone, or the pad is dropped. Failures
  // on Z and Rz (i = 2, 3) are ignored.
  const DWORD axes[4] = {DIJOFS_X, DIJOFS_Y, DIJOFS_Z, DIJOFS_RZ};
  for (int i = 0; i < 4; ++i) {
    DIPROPRANGE range = {{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), axes[i], DIPH_BYOFFSET}, -1000, 1000};
    if (FAILED(pad.device->SetProperty(DIPROP_RANGE, &range.diph)) && i < 2)
      return giveUp(i == 0 ? "ジョイパッドデバイスのＸ軸関係の設定に失敗しました\n"
                           : "ジョイパッドデバイスのＹ軸関係の設定に失敗しました\n");
  }
  for (int i = 0; i < 4; ++i) {
    // 5000 on DirectInput's 0..10000 scale is half of the axis travel. Inside that zone the axis
    // reads 0, which GetPadInputBits treats as no direction.
    DIPROPDWORD zone = {{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), axes[i], DIPH_BYOFFSET}, 5000};
    if (FAILED(pad.device->SetProperty(DIPROP_DEADZONE, &zone.diph)) && i < 2)
      return giveUp(i == 0 ? "ジョイパッドデバイスのＸ軸の無効ゾーンの設定に失敗しました\n"
                           : "ジョイパッドデバイスのＹ軸の無効ゾーンの設定に失敗しました\n");
  }

  // Builds a sine effect and a constant-force effect on the X and Y axes. Both last INFINITE and
  // are only created here; RefreshEffectPlayState starts and stops them. A device without force
  // feedback keeps null effects and still counts as a pad.
  if (!g_input.noForceFeedback) {
    DWORD effectAxes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG directions[2] = {0, 0};
    DIENVELOPE envelope = {sizeof(DIENVELOPE), 0, 500000, 0, 1000000};
    // Magnitude 10000 with a period of 1500000 µs (1.5 s). The envelope rises over 0.5 s and fades
    // over 1 s.
    DIPERIODIC periodic = {10000, 0, 0, 1500000};
    DIEFFECT effect = {};
    effect.dwSize = sizeof(DIEFFECT);
    effect.dwFlags = DIEFF_POLAR | DIEFF_OBJECTOFFSETS;
    effect.dwDuration = INFINITE;
    effect.dwGain = 10000;
    effect.dwTriggerButton = DIEB_NOTRIGGER;
    effect.cAxes = 2;
    effect.rgdwAxes = effectAxes;
    effect.rglDirection = directions;
    effect.lpEnvelope = &envelope;
    effect.cbTypeSpecificParams = sizeof(DIPERIODIC);
    effect.lpvTypeSpecificParams = &periodic;
    if (FAILED(pad.device->CreateEffect(GUID_Sine, &effect, &pad.periodicEffect, nullptr)))
      pad.periodicEffect = nullptr;

    DICONSTANTFORCE constant = {10000};
    effect.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    effect.lpEnvelope = nullptr;
    effect.cbTypeSpecificParams = sizeof(DICONSTANTFORCE);
    effect.lpvTypeSpecificParams = &constant;
    if (FAILED(pad.device->CreateEffect(GUID_ConstantForce, &effect, &pad.constantEffect, nullptr))) {
      AddLogText("周期的エフェクトの作成に失敗しました。\n");
      pad.constantEffect = nullptr;
    }
  }

  pad.vibrating = 0;
  // 10000 is the power StopJoypadVibration restores. Above 5000 the periodic effect joins the
  // constant one.
  pad.vibrationPower = 10000;
  pad.constantPlaying = pad.periodicPlaying = 0;
  pad.notifyEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HRESULT result = pad.device->SetEventNotification(pad.notifyEvent);
  // Without the event the pad is taken apart again and not counted, so only pads with notification
  // are ever read.
  if (result != DI_OK && result != DI_POLLEDDEVICE) {
    AddLogText("ジョイパッドイベントのセットアップが失敗しました\n");
    ReleaseInterface(pad.constantEffect);
    ReleaseInterface(pad.periodicEffect);
    ReleaseInterface(pad.device);
    CloseHandle(pad.notifyEvent);
    pad.notifyEvent = nullptr;
    return DIENUM_CONTINUE;
  }
  pad.device->Acquire();
  std::memset(&pad.state, 0, sizeof(pad.state));
  // Counts the pad only now that every required step has worked. Enumeration stops once all
  // kMaxJoypads slots are full.
  ++g_input.padCount;
  AddLogText("ジョイパッドの追加は正常に終了しました\n");
  return g_input.padCount >= kMaxJoypads ? DIENUM_STOP : DIENUM_CONTINUE;
}

// WinMM positions 0..65535 to -1000..1000 with a dead band across the middle half.
LONG WinmmAxis(DWORD value) {
  // For example, 0 gives -1000 and 0x8000 gives 0. 65535 gives (65535 - 49152) * 1000 / 16384 =
  // 999.
  const int v = static_cast<int>(value);
  if (v < 0x4000) return (v - 0x4000) * 1000 / 16384;
  if (v <= 0xC000) return 0;
  return (v - 0xC000) * 1000 / 16384;
}

bool UsesWindowsKeyboard() {
  // The Windows key state is used in WinMM mode, when only the Windows keyboard was asked for,
  // when there is no keyboard device, or on Vista and later unless keepDirectInputKeyboard is set.
  return g_input.winmmMode || g_input.windowsKeyboardOnly || !g_input.keyboardDevice ||
         (GetOsCode() >= OS_CODE_VISTA && !g_input.keepDirectInputKeyboard);
}

int RefreshFromWindowsKeyboard() {
  // GetKeyboardState reports the calling thread's input state. Only the thread holding the call
  // lock refreshes; others keep the last snapshot.
  if (!IsApiLockHeldByCurrentThread()) return 0;
  const DWORD now = timeGetTime();
  // At most one refresh per timeGetTime tick. A second query in the same millisecond reuses the
  // cached state.
  if (now == g_input.lastKeyboardPoll) return 0;
  // When message processing reports non-zero (the window closing or quitting), the old state is
  // kept and 0 is returned.
  if (PumpWindowMessages() != 0) return 0;
  BYTE virtualKeys[256];
  GetKeyboardState(virtualKeys);
  // Keys missing from the table then read as up. Each row copies the virtual key's byte, whose
  // 0x80 bit means down, the same test IsKeyDown applies to DirectInput data.
  std::memset(g_input.keyState, 0, sizeof(g_input.keyState));
  for (const VirtualKeyRow* row = kVirtualKeyTable; row->virtualKey != 0xFFFF; ++row)
    g_input.keyState[row->directInputKey] = virtualKeys[row->virtualKey];
  g_input.lastKeyboardPoll = now;
  return 1;
}

int RefreshFromKeyboardDevice() {
  const DWORD now = timeGetTime();
  // A signalled event forces a read even within the same millisecond, so a key change is not
  // missed.
  const bool signalled = IsSignalled(g_input.keyboardEvent);
  if (now == g_input.lastKeyboardPoll && !signalled) return 0;
  if (PumpWindowMessages() != 0) return 0;
  IDirectInputDevice7A* keyboard = g_input.keyboardDevice;
  if (!keyboard) return 0;  // Released while messages were processed.
  // A lost device is re-acquired once and read again. If that fails, 0 is returned and
  // lastKeyboardPoll and the event stay as they were, so the next call tries again.
  if (FAILED(keyboard->GetDeviceState(sizeof(g_input.keyState), g_input.keyState))) {
    if (FAILED(keyboard->Acquire())) return 0;
    if (FAILED(keyboard->GetDeviceState(sizeof(g_input.keyState), g_input.keyState))) return 0;
  }
  g_input.lastKeyboardPoll = now;
  if (signalled) ResetEvent(g_input.keyboardEvent);
  BYTE virtualKeys[256];
  GetKeyboardState(virtualKeys);
  // The right Shift entry is overwritten with the Windows key state after each device read.
  g_input.keyState[DIK_RSHIFT] = virtualKeys[VK_RSHIFT];
  return 1;
}

}  // namespace

// Returns 0 when already started or while a start is under way, since the message pumping inside
// start-up can lead back here. Otherwise it returns SetUpKeyboardDevice's result: -1 means keys
// come from the Windows path.
int StartInputDevices() {
  if (IsStarted() || g_input.starting) return 0;
  ConnectInputToWindow();
  ClearRecordForStart();
  g_input.starting = true;
  int result = 0;
  if (!g_input.winmmMode) CreateDirectInputObject();
  if (g_input.directInput) {
    // Processes pending messages before the devices are created. SetupJoypads runs first, while
    // starting is set and directInput is already non-null, so UsesDirectInput admits it.
    PumpWindowMessages();
    SetupJoypads();
    if (FAILED(CreateInputDevice(GUID_SysMouse, &g_input.mouseDevice)))
      AbortInputStart("マウスデバイスの取得に失敗しました");
    if (FAILED(g_input.mouseDevice->SetDataFormat(&c_dfDIMouse)))
      AbortInputStart("マウスデバイスのデータ形式の設定に失敗しました");
    if (FAILED(g_input.mouseDevice->SetCooperativeLevel(GetMainWindow(), kCooperativeBackground)))
      AbortInputStart("マウスデバイスの協調レベルの設定に失敗しました");
    if (!g_input.windowsKeyboardOnly) result = SetUpKeyboardDevice();
  } else {
    StartWinmmMode();
  }
  if (!g_input.keyPadMapReady) FillDefaultKeyPadMap();
  g_input.starting = false;
  return result;
}

// Drops any earlier pads and enumerates the attached game controllers again. The device class
// follows the interface version.
int SetupJoypads() {
  if (!UsesDirectInput()) return -1;
  ReleaseJoypads();
  AddLogText("ジョイパッドの初期化... \n");
  g_input.padCount = 0;
  const DWORD type = g_input.directInput8 ? DI8DEVCLASS_GAMECTRL : DIDEVTYPE_JOYSTICK;
  if (g_input.directInput8)
    static_cast<IDirectInput8A*>(g_input.directInput)->EnumDevices(type, AddJoypad, nullptr, DIEDFL_ATTACHEDONLY);
  else
    static_cast<IDirectInput7A*>(g_input.directInput)->EnumDevices(type, AddJoypad, nullptr, DIEDFL_ATTACHEDONLY);
  AddLogText("ジョイパッドの初期化は正常に終了しました\n");
  return 0;
}

// Stops each effect before releasing it and zeroes each slot. It returns -1 in WinMM mode, whose
// pads hold no objects.
int ReleaseJoypads() {
  if (!UsesDirectInput()) return -1;
  for (int i = 0; i < g_input.padCount; ++i) {
    JoypadRecord& pad = g_input.pads[i];
    if (pad.device) {
      pad.device->Unacquire();
      pad.device->SetEventNotification(nullptr);
    }
    if (pad.constantEffect) pad.constantEffect->Stop();
    if (pad.periodicEffect) pad.periodicEffect->Stop();
    ReleaseInterface(pad.constantEffect);
    ReleaseInterface(pad.periodicEffect);
    ReleaseInterface(pad.device);
    if (pad.notifyEvent) CloseHandle(pad.notifyEvent);
    std::memset(&pad, 0, sizeof(pad));
  }
  g_input.padCount = 0;
  return 0;
}

// WinMM mode has nothing to release. Nulling directInput makes IsStarted false, so the next key or
// pad query starts input again.
int ReleaseInputDevices() {
  if (!IsStarted()) return 0;
  if (g_input.directInput == kWinmmInterface) {
    AddLogText("入力関連の終了処理... 完了\n");
  } else {
    AddLogText("DirectInput 関連の終了処理... 完了\n");
    ReleaseJoypads();
    ReleaseKeyboardDevice();
    ReleaseMouseDevice();
    ReleaseInterface(g_input.directInput);
  }
  g_input.directInput = nullptr;
  return 0;
}

int RefreshKeyboardState() {
  // The flag blocks a nested refresh from code run while messages are pumped. Such a call returns
  // 0 without reading.
  if (g_input.refreshingKeyboard || !IsStarted()) return 0;
  g_input.refreshingKeyboard = true;
  int result = UsesWindowsKeyboard() ? RefreshFromWindowsKeyboard() : RefreshFromKeyboardDevice();
  g_input.refreshingKeyboard = false;
  return result;
}

// padIndex is 0-based. The result is 0 even when WinMM finds no joystick, since the zeroed state
// then reads as neutral.
int RefreshJoypadState(int padIndex) {
  if (padIndex < 0 || padIndex >= kMaxJoypads) return -1;
  JoypadRecord& pad = g_input.pads[padIndex];
  const DWORD now = timeGetTime();
  if (g_input.directInput == kWinmmInterface) {
    if (now == pad.lastPoll) return 0;
    pad.lastPoll = now;
    JOYINFOEX info = {};
    info.dwSize = sizeof(info);
    info.dwFlags = JOY_RETURNALL;
    // Cleared before the read, so a missing joystick reports centred axes and no buttons.
    std::memset(&pad.state, 0, sizeof(pad.state));
    if (joyGetPosEx(static_cast<UINT>(padIndex), &info) != JOYERR_NOERROR) return 0;
    pad.state.lX = WinmmAxis(info.dwXpos);
    pad.state.lY = WinmmAxis(info.dwYpos);
    pad.state.lZ = pad.hasZR ? WinmmAxis(info.dwZpos) : 0;
    pad.state.lRz = pad.hasZR ? WinmmAxis(info.dwRpos) : 0;
    // Bit b of the WinMM button mask becomes 0x80 in rgbButtons[b], the form DirectInput uses. For
    // example, a mask of 5 presses buttons 0 and 2.
    for (int b = 0; b < 24; ++b) pad.state.rgbButtons[b] = (info.dwButtons >> b) & 1 ? 0x80 : 0;
    return 0;
  }
  if (!pad.device) return -1;
  const bool signalled = IsSignalled(pad.notifyEvent);
  if (now == pad.lastPoll && !signalled) return 0;
  pad.lastPoll = now;
  pad.device->Poll();
  DIJOYSTATE state;
  // On a failed read it pumps messages (giving up with -1 if that reports non-zero), re-acquires
  // and reads once more. If the retry fails, the last good state stays.
  if (FAILED(pad.device->GetDeviceState(sizeof(state), &state))) {
    if (PumpWindowMessages() != 0) return -1;
    pad.device->Acquire();
    if (SUCCEEDED(pad.device->GetDeviceState(sizeof(state), &state))) pad.state = state;
  } else {
    pad.state = state;
  }
  if (signalled) ResetEvent(pad.notifyEvent);
  return 0;
}

int IsKeyDown(int key) {
  WaitWhileInactive();
  // A start made here reads no key yet, and a failed one must not read as a held key.
  if (!IsStarted()) {
    if (!IsWindowClosing()) StartInputDevices();
    return 0;
  }
  // Codes outside the 256-byte key state read as up.
  if (key < 0 || key > 255) return 0;
  RefreshKeyboardState();
  return (g_input.keyState[key] & 0x80) ? 1 : 0;
}

int GetPadInputBits(int kind) {
  WaitWhileInactive();
  if (!IsStarted() && !IsWindowClosing()) {
    StartInputDevices();
    return 0;
  }
  // The keyboard flag is split off the pad number. Pad number 0 (index -1) reads no joypad; with
  // the flag, it reads map 0's keys.
  const int padNumber = kind & ~PAD_WITH_KEYBOARD;
  const bool withKeys = (kind & PAD_WITH_KEYBOARD) != 0;
  // Pad numbers beyond the map are refused outright (before the index is taken from them, which
  // the most negative number would not survive).
  if (padNumber < 0 || padNumber > kMaxJoypads) return 0;
  const int padIndex = padNumber - 1;
  // An absent pad answers 0 unless keys were asked for. With no pads at all, it falls through and
  // reads keys only. WinMM mode sets padCount to kMaxJoypads, so all pad numbers pass.
  if (g_input.padCount > 0 && padIndex >= g_input.padCount && !withKeys) return 0;

  int bits = 0;
  if (padIndex >= 0 && padIndex < g_input.padCount) {
    RefreshJoypadState(padIndex);
    const DIJOYSTATE& state = g_input.pads[padIndex].state;
    // Axes in the dead zone read exactly 0 and set no direction bit.
    if (state.lX < 0) bits |= PAD_BIT_LEFT;
    if (state.lX > 0) bits |= PAD_BIT_RIGHT;
    if (state.lY < 0) bits |= PAD_BIT_UP;
    if (state.lY > 0) bits |= PAD_BIT_DOWN;
    for (int button = 0; button < 24; ++button)
      if (state.rgbButtons[button] & 0x80) bits |= PAD_BIT_FIRST_BUTTON << button;
  }
  if (withKeys) {
    RefreshKeyboardState();
    // Pad index -1 uses map 0, the same map as pad 1.
    const int map = padIndex < 0 ? 0 : padIndex;
    for (int bit = 0; bit < kKeyPadMapBits; ++bit) {
      for (int key : g_input.keyPadMap[map][bit]) {
        // A bit is set if either of its keys is down; -1 entries are skipped by the range test.
        if (key >= 0 && key < 256 && (g_input.keyState[key] & 0x80)) {
          bits |= static_cast<int>(1u << bit);
          break;
        }
      }
    }
  }
  return bits;
}

int StopJoypadVibration(int pad) {
  // pad is 1-based; out-of-range numbers do nothing and still return 0.
  if (pad < 1 || pad > kMaxJoypads) return 0;
  const int index = pad - 1;
  g_input.pads[index].vibrating = 0;
  g_input.pads[index].vibrationPower = 10000;
  // With vibrating cleared, this call stops both effects.
  RefreshEffectPlayState();
  return 0;
}

int ProcessJoypadEffects() {
  if (!UsesDirectInput()) return 0;
  // A negative vibrationDuration vibrates until stopped. Otherwise the elapsed time grows by the
  // wrap-safe difference. For example, duration 500, last time 1000 and now 1600 adds 600, which
  // reaches 500, so the pad is stopped.
  const int now = GetMillisecondCount();
  for (int i = 0; i < g_input.padCount; ++i) {
    JoypadRecord& pad = g_input.pads[i];
    if (!pad.device || !pad.vibrating || pad.vibrationDuration < 0) continue;
    pad.vibrationElapsed += MillisecondsBetween(pad.vibrationLastTime, now);
    pad.vibrationLastTime = now;
    if (pad.vibrationElapsed >= pad.vibrationDuration) StopJoypadVibration(i + 1);
  }
  RefreshEffectPlayState();
  return 0;
}

int RefreshEffectPlayState() {
  if (!UsesDirectInput()) return 0;
  // Effects play only while the window is active. With the default power 10000, both effects run;
  // at 3000, only the constant one does.
  const bool active = IsWindowActive() != 0;
  for (int i = 0; i < g_input.padCount; ++i) {
    JoypadRecord& pad = g_input.pads[i];
    const int wantConstant = active && pad.vibrating ? 1 : 0;
    const int wantPeriodic = active && pad.vibrating && pad.vibrationPower > 5000 ? 1 : 0;
    if (pad.constantEffect && wantConstant != pad.constantPlaying) {
      if (wantConstant)
        pad.constantEffect->Start(1, 0);
      else
        pad.constantEffect->Stop();
    }
    // The wanted state is recorded even for a pad without that effect, so a later call starts or
    // stops nothing twice.
    pad.constantPlaying = wantConstant;
    if (pad.periodicEffect && wantPeriodic != pad.periodicPlaying) {
      if (wantPeriodic)
        pad.periodicEffect->Start(1, 0);
      else
        pad.periodicEffect->Stop();
    }
    pad.periodicPlaying = wantPeriodic;
  }
  return 0;
}

int ReacquireInputDevices() {
  if (!UsesDirectInput()) return 0;
  // DirectInput refuses a cooperative-level change on an acquired device, so each pad is
  // unacquired first, switched to the level for the window's current activity, and acquired again.
  const DWORD level = IsWindowActive() ? kCooperativeForeground : kCooperativeBackground;
  for (int i = 0; i < g_input.padCount; ++i) {
    IDirectInputDevice7A* device = g_input.pads[i].device;
    if (!device) continue;
    device->Unacquire();
    device->SetCooperativeLevel(GetMainWindow(), level);
    device->Acquire();
  }
  // The keyboard keeps its background level and is only re-acquired; the mouse is not touched
  // here.
  if (g_input.keyboardDevice) {
    g_input.keyboardDevice->Unacquire();
    g_input.keyboardDevice->Acquire();
  }
  return 0;
}

// The four functions below only set or clear keyFlag1 and keyFlag2 in the record.
int SetKeyFlag1() {
  g_input.keyFlag1 = 1;
  return 0;
}
int ClearKeyFlag1() {
  g_input.keyFlag1 = 0;
  return 0;
}
int SetKeyFlag2() {
  g_input.keyFlag2 = 1;
  return 0;
}
int ClearKeyFlag2() {
  g_input.keyFlag2 = 0;
  return 0;
}
