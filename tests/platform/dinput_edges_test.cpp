// The DirectInput stand-in at its edges: devices asked for with nowhere to put them, and
// force-feedback effects at the ends of their magnitude and gain.
#include <gtest/gtest.h>

#include <climits>

#include "platform/dinput.h"
#include "platform/testing.h"

namespace {

// A DirectInput 8 object over one virtual force-feedback pad, and the pad's instance GUID.
class InputEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::IgnoreSystemJoysticks(true);
    platform::testing::RemoveAllVirtualPads();
    pad_ = platform::testing::AddVirtualPad("Rumble", true);
    ASSERT_EQ(CoCreateInstance(CLSID_DirectInput8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput8A,
                               reinterpret_cast<void**>(&input_)),
              S_OK);
    ASSERT_EQ(input_->Initialize(nullptr, 0x0800), DI_OK);
    ASSERT_EQ(input_->EnumDevices(DIDEVTYPE_JOYSTICK, KeepFirst, &padGuid_, DIEDFL_ATTACHEDONLY), DI_OK);
  }
  void TearDown() override {
    if (input_) input_->Release();
    platform::testing::RemoveAllVirtualPads();
    platform::testing::IgnoreSystemJoysticks(false);
  }

  static BOOL KeepFirst(LPCDIDEVICEINSTANCEA instance, LPVOID guid) {
    *static_cast<GUID*>(guid) = instance->guidInstance;
    return DIENUM_STOP;
  }

  int pad_ = -1;
  IDirectInput8A* input_ = nullptr;
  GUID padGuid_ = {};
};

// Nothing is made when there is nowhere to put it: the call fails, and the leak check at the
// program's end finds no device left behind.
TEST_F(InputEdges, CreatingADeviceWithNoOutputFailsAndMakesNothing) {
  IDirectInput7A* input7 = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_DirectInput, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput7A,
                             reinterpret_cast<void**>(&input7)),
            S_OK);
  ASSERT_EQ(input7->Initialize(nullptr, 0x0700), DI_OK);
  const GUID* devices[] = {&GUID_SysMouse, &GUID_SysKeyboard, &padGuid_};
  for (const GUID* device : devices) {
    EXPECT_EQ(input_->CreateDevice(*device, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(input7->CreateDevice(*device, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(input7->CreateDeviceEx(*device, IID_IDirectInputDevice7A, nullptr, nullptr), E_POINTER);
  }
  input7->Release();
}

// Magnitudes are sizes whatever their sign or width, held to the nominal full force: INT_MIN and
// a periodic magnitude past LONG_MAX shake the pad as hard as 10,000 does.
TEST_F(InputEdges, EffectsOfEveryMagnitudeAndGainShakeThePadWhenNotZero) {
  IDirectInputDevice8A* device = nullptr;
  ASSERT_EQ(input_->CreateDevice(padGuid_, &device, nullptr), DI_OK);
  ASSERT_EQ(device->SetDataFormat(&c_dfDIJoystick), DI_OK);
  ASSERT_EQ(device->Acquire(), DI_OK);
  const struct {
    bool periodic;
    int64_t magnitude;  // A LONG for a constant force, a DWORD for a periodic one.
    DWORD gain;
    bool shakes;
  } cases[] = {
      {false, INT_MIN, 10000, true},      {false, INT_MAX, 10000, true},   {false, -10000, 10000, true},
      {false, INT_MIN, 0xFFFFFFFF, true}, {false, INT_MIN, 0, false},      {false, 0, 10000, false},
      {true, 0xFFFFFFFF, 10000, true},    {true, 0x80000000, 10000, true}, {true, 0x80000000, 1, true},
      {true, 0, 0xFFFFFFFF, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.periodic ? "periodic " : "constant ") << c.magnitude << ", gain " << c.gain);
    DICONSTANTFORCE constant = {static_cast<LONG>(c.magnitude)};
    DIPERIODIC periodic = {static_cast<DWORD>(c.magnitude), 0, 0, 100000};
    DIEFFECT effect = {};
    effect.dwSize = sizeof(effect);
    effect.dwGain = c.gain;
    effect.cbTypeSpecificParams = c.periodic ? sizeof(periodic) : sizeof(constant);
    effect.lpvTypeSpecificParams = c.periodic ? static_cast<void*>(&periodic) : static_cast<void*>(&constant);
    IDirectInputEffect* made = nullptr;
    ASSERT_EQ(device->CreateEffect(c.periodic ? GUID_Sine : GUID_ConstantForce, &effect, &made, nullptr), DI_OK);
    ASSERT_EQ(made->Start(1, 0), DI_OK);
    EXPECT_EQ(platform::testing::IsVirtualPadVibrating(pad_), c.shakes);
    made->Release();
    EXPECT_FALSE(platform::testing::IsVirtualPadVibrating(pad_));
  }
  device->Release();
}

}  // namespace
