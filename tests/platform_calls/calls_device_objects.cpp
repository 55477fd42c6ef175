// Table entries of the methods of the device objects: DirectDraw, DirectSound, DirectInput and
// DirectMusic here, Direct3D 9 in calls_direct3d_objects.cpp. Each entry makes the objects it
// calls on (on the dummy sound driver, with a force-feedback virtual pad for the joystick) and
// lets them go before it returns.
#include <climits>
#include <cstring>
#include <string>

#include "held_reference.h"
#include "platform/ddraw.h"
#include "platform/dinput.h"
#include "platform/dmusic.h"
#include "platform/dsound.h"
#include "platform/testing.h"
#include "platform_call_checks.h"
#include "platform_call_table.h"

namespace platform_calls {

// The Direct3D 9 entries (calls_direct3d_objects.cpp).
const std::vector<PlatformCall>& Direct3DObjectCalls();

namespace {

// Builds one table entry named "interface::method" by stringizing both tokens. The entry's body is
// everything after the header, passed through __VA_ARGS__, so commas inside the body do not split
// it. The lambda gets the source `s` that draws every argument and the world `w` that supplies
// windows and handles; both are marked [[maybe_unused]] because many bodies use only one of them.
#define METHOD(interface, method, header, ...)                                                      \
  PlatformCall {                                                                                    \
#interface "::" #method, header,                                                                \
        []([[maybe_unused]] PlatformSource & s, [[maybe_unused]] PlatformWorld & w) { __VA_ARGS__ } \
  }
// An entry with no body, only its name, header and the reason `why` it is not exercised.
#define LEFT_OUT(interface, method, header, why) \
  PlatformCall { #interface "::" #method, header, nullptr, why }

// ---- DirectDraw ----

HRESULT CountMode(DDSURFACEDESC2*, void* context) {
  // The context may be null because the EnumDisplayModes entry draws it through Nullable. When it
  // is present, each mode reported adds one to the int it points at.
  if (context) ++*static_cast<int*>(context);
  // Asks for the enumeration to go on, so every mode is counted.
  return DDENUMRET_OK;
}

// One DirectDraw 7 object made through COM. A failed creation is reported as a fixture failure and
// leaves `draw` empty, so every entry tests `object.draw` before calling on it.
struct DirectDrawObject {
  // With `initialise` false the object is left uninitialised. The Initialize entry passes true
  // only for choice 1, so that choice makes its own Initialize call the second one.
  explicit DirectDrawObject(bool initialise = true) {
    CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectDraw7,
                     reinterpret_cast<void**>(&draw.object));
    if (!draw) ReportFixtureFailure("the DirectDraw object was not made");
    // Initialize(nullptr) runs only when the object exists and was asked for; its result is not
    // checked.
    if (draw && initialise) draw->Initialize(nullptr);
  }
  // The Held wrapper owns the interface pointer and gives it up when the object leaves scope at
  // the end of the entry.
  Held<IDirectDraw7> draw;
};

// The first flags in the list are DDSCL_NORMAL. The rest are single flags, pairs and 0, passed
// unchecked to SetCooperativeLevel.
DWORD DrawCooperativeFlags(PlatformSource& s) {
  return static_cast<DWORD>(
      s.Value("flags", {DDSCL_NORMAL, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE, DDSCL_EXCLUSIVE, DDSCL_FULLSCREEN,
                        DDSCL_ALLOWREBOOT, DDSCL_NOWINDOWCHANGES, DDSCL_MULTITHREADED, DDSCL_FPUSETUP,
                        DDSCL_FPUPRESERVE, DDSCL_NORMAL | DDSCL_EXCLUSIVE, 0}));
}

// ---- DirectSound ----

// The DirectSound object on the silent driver, at priority level, with a secondary buffer of 16-bit
// stereo at 22,050 Hz (every control), the primary buffer and a duplicate of the secondary one.
struct DirectSoundObjects {
  // Switches the platform to the dummy sound driver with manual mixing before the object is made.
  // The destructor undoes both with ResetSoundSwitches. It runs even after the early return below,
  // because returning from a constructor still completes the object.
  explicit DirectSoundObjects(PlatformWorld& w) {
    platform::testing::UseSoundDriver("dummy");
    platform::testing::UseManualSoundMixing(true);
    if (FAILED(DirectSoundCreate(nullptr, &sound.object, nullptr))) {
      ReportFixtureFailure("the DirectSound object was not made");
      return;
    }
    // Priority level on the world's window; its result is not checked.
    sound->SetCooperativeLevel(w.window, DSSCL_PRIORITY);
    // This is 16-bit stereo at 22,050 Hz. A frame is 2 channels × 2 bytes = 4 bytes (nBlockAlign),
    // and 22,050 frames × 4 = 88,200 bytes per second (nAvgBytesPerSec).
    format = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 22050, 22050 * 4, 4, 16, 0};
    // The secondary buffer takes every control flag and kBufferBytes of storage, which is 4096 / 4
    // = 1024 frames in the format above.
    DSBUFFERDESC description{sizeof description,
                             DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY |
                                 DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS,
                             kBufferBytes,
                             0,
                             &format,
                             {}};
    // The secondary buffer is made first because the duplicate below is made from it.
    sound->CreateSoundBuffer(&description, &secondary.object, nullptr);
    // The primary buffer is described with no size and no format; DirectSound gives a primary
    // buffer its own size and format.
    DSBUFFERDESC primaryDescription{sizeof primaryDescription, DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, {}};
    sound->CreateSoundBuffer(&primaryDescription, &primary.object, nullptr);
    // No duplicate is attempted when the secondary buffer failed, since there is nothing to copy.
    if (secondary) sound->DuplicateSoundBuffer(secondary.object, &duplicate.object);
    // Reports one failure for any missing buffer. Any of the three pointers may still be null
    // afterwards, so entries check the buffer before calling on it.
    if (!secondary || !primary || !duplicate) ReportFixtureFailure("the sound buffers were not made");
  }
  // Lets the buffers go before the DirectSound object that made them, the duplicate first. Then it
  // puts back the sound switches the constructor changed.
  ~DirectSoundObjects() {
    duplicate.Reset();
    secondary.Reset();
    primary.Reset();
    sound.Reset();
    platform::testing::ResetSoundSwitches();
  }
  // The buffer a method is called on: the secondary one, the primary one or the duplicate.
  IDirectSoundBuffer* DrawBuffer(PlatformSource& s) {
    // Choice 0, and any value other than 1 or 2, gives the secondary buffer. The result may be
    // null when the constructor reported a failure.
    switch (s.Choice("this", 3)) {
      case 1:
        return primary.object;
      case 2:
        return duplicate.object;
      default:
        return secondary.object;
    }
  }
  // 4096 bytes is 1024 frames of 4 bytes. That is why the Play entry mixes 1024 frames: one full
  // pass over the secondary buffer.
  static constexpr DWORD kBufferBytes = 4096;
  // Kept as a member because the buffer description points at it while the buffers are made.
  WAVEFORMATEX format{};
  Held<IDirectSound> sound;
  // Three separate owners, so the destructor can release them one at a time in its chosen order.
  Held<IDirectSoundBuffer> secondary, primary, duplicate;
};

// A wave format with each field drawn: PCM, 16-bit stereo at 22,050 Hz as the ordinary one.
void DrawWaveFormat(PlatformSource& s, WAVEFORMATEX& format) {
  // In each list the first value matches the ordinary format (PCM tag, 2 channels, block of 4, 16
  // bits, no extra bytes). The other values are zero, odd and largest-possible values.
  format.wFormatTag = static_cast<WORD>(s.Value("wFormatTag", {WAVE_FORMAT_PCM, 0, 2, 0x55, 0xFFFE}));
  format.nChannels = static_cast<WORD>(s.Value("nChannels", {2, 1, 0, 3, 8, 65535}));
  // The ordinary rate and byte rate are the same 22,050 and 88,200 that DirectSoundObjects uses.
  format.nSamplesPerSec = s.Unsigned("nSamplesPerSec", 22050);
  format.nAvgBytesPerSec = s.Unsigned("nAvgBytesPerSec", 22050 * 4);
  format.nBlockAlign = static_cast<WORD>(s.Value("nBlockAlign", {4, 0, 1, 2, 3, 65535}));
  format.wBitsPerSample = static_cast<WORD>(s.Value("wBitsPerSample", {16, 8, 0, 4, 24, 32, 65535}));
  // A cbSize of 65535 claims far more trailing bytes than a plain WAVEFORMATEX holds.
  format.cbSize = static_cast<WORD>(s.Value("cbSize", {0, 22, 65535}));
}

// ---- DirectInput ----

BOOL TakeInstance(LPCDIDEVICEINSTANCEA instance, LPVOID context) {
  // Copies the instance GUID of the first device reported, then stops the enumeration. If nothing
  // is reported, the caller's GUID keeps whatever it held before the call.
  if (context) *static_cast<GUID*>(context) = instance->guidInstance;
  // Stopping after one device means only the first match is kept.
  return DIENUM_STOP;
}

// Counts every device reported and lets the enumeration go on. A null context, which the
// EnumDevices entries may draw, is skipped.
BOOL CountInstance(LPCDIDEVICEINSTANCEA, LPVOID context) {
  if (context) ++*static_cast<int*>(context);
  return DIENUM_CONTINUE;
}

// DirectInput 7 and 8 objects, a virtual pad with force feedback (the machine's own joysticks
// left out) and its instance GUID.
struct DirectInputObjects {
  // The machine's own joysticks are ignored and the virtual pad (force feedback on) is added
  // before the objects are made and enumerate. The destructor undoes both, and does so even after
  // the early return below.
  DirectInputObjects() {
    platform::testing::IgnoreSystemJoysticks(true);
    platform::testing::AddVirtualPad("Sweep pad", true);
    CoCreateInstance(CLSID_DirectInput, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput7A,
                     reinterpret_cast<void**>(&input7.object));
    CoCreateInstance(CLSID_DirectInput8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput8A,
                     reinterpret_cast<void**>(&input8.object));
    if (!input7 || !input8) {
      ReportFixtureFailure("the DirectInput objects were not made");
      return;
    }
    // Each object is initialised with the version of its interface: 0x0700 for 7, 0x0800 for 8.
    input7->Initialize(nullptr, 0x0700);
    input8->Initialize(nullptr, 0x0800);
    // Only attached game controllers are enumerated, and TakeInstance keeps the first one in
    // `pad`. If none is found, `pad` stays the value-initialised GUID it was declared with.
    input8->EnumDevices(DI8DEVCLASS_GAMECTRL, TakeInstance, &pad, DIEDFL_ATTACHEDONLY);
  }
  // Both objects are released before the virtual pads are removed and the joystick switch is
  // turned back.
  ~DirectInputObjects() {
    input7.Reset();
    input8.Reset();
    platform::testing::RemoveAllVirtualPads();
    platform::testing::IgnoreSystemJoysticks(false);
  }
  // A device GUID: the pad, the keyboard, the mouse, an axis (no device), the null GUID.
  const GUID& DrawDeviceGuid(PlatformSource& s, const char* name) {
    // Static so that the reference returned for choice 4 outlives the call; a local GUID would
    // dangle.
    static constexpr GUID kNull{};
    switch (s.Choice(name, 5)) {
      case 1:
        return GUID_SysKeyboard;
      case 2:
        return GUID_SysMouse;
      case 3:
        // An object-type GUID, not a device, so CreateDevice and GetDeviceStatus are given
        // something that names no device.
        return GUID_XAxis;
      case 4:
        return kNull;
      default:
        // A reference to the member, valid only while this DirectInputObjects lives. Every entry
        // keeps both in the same scope.
        return pad;
    }
  }
  Held<IDirectInput7A> input7;
  Held<IDirectInput8A> input8;
  // Filled by the enumeration in the constructor; read by DrawDeviceGuid, InputDeviceUnderTest and
  // EffectUnderTest.
  GUID pad{};
};

// A device a method is called on: the pad (its format set), the keyboard or the mouse; acquired
// or not.
struct InputDeviceUnderTest {
  InputDeviceUnderTest(PlatformSource& s, DirectInputObjects& input) {
    // Choice 1 gives the keyboard and choice 2 the mouse; anything else gives the pad with the
    // joystick format. Both the GUID and the data format follow from the same `kind`.
    const int kind = s.Choice("this", 3);
    const GUID& guid = kind == 1 ? GUID_SysKeyboard : kind == 2 ? GUID_SysMouse : input.pad;
    const DIDATAFORMAT* format = kind == 1 ? &c_dfDIKeyboard : kind == 2 ? &c_dfDIMouse : &c_dfDIJoystick;
    // The data size of the chosen format. Later calls that read the device state use it as their
    // ordinary size.
    dataSize = format->dwDataSize;
    // Drawn before the device is made, so the same choices are taken whether or not creation
    // succeeds.
    const bool acquire = s.Choice("this acquired", 2) == 0;
    // Devices are always made through the version 8 object, so `device` is an IDirectInputDevice8A
    // even in the entries listed under IDirectInputDevice7A.
    if (input.input8) input.input8->CreateDevice(guid, &device.object, nullptr);
    if (!device) {
      ReportFixtureFailure("the input device was not made");
      return;
    }
    device->SetDataFormat(format);
    // No window, with non-exclusive background access. Acquiring the device then does not depend
    // on which window has the focus.
    device->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    if (acquire) device->Acquire();
  }
  Held<IDirectInputDevice8A> device;
  DWORD dataSize = 0;
};

// The first flags are non-exclusive background, the same as the device setup. The list also holds
// exclusive together with non-exclusive, and 0.
DWORD DrawInputCooperativeFlags(PlatformSource& s) {
  return static_cast<DWORD>(s.Value(
      "flags", {DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, DISCL_EXCLUSIVE | DISCL_FOREGROUND,
                DISCL_EXCLUSIVE | DISCL_BACKGROUND, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND,
                DISCL_NONEXCLUSIVE | DISCL_BACKGROUND | DISCL_NOWINKEY, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE, 0}));
}

DIPROPERTYID DrawProperty(PlatformSource& s, DIPROPERTYID ordinary) {
  // Property ids are pointer-typed. Each one is carried through the integer list as its pointer
  // value, then cast back through intptr_t to a DIPROPERTYID. The raw integers in the list travel
  // the same way.
  const int64_t value = s.Value(
      "property", {reinterpret_cast<intptr_t>(ordinary), reinterpret_cast<intptr_t>(DIPROP_BUFFERSIZE),
                   reinterpret_cast<intptr_t>(DIPROP_RANGE), reinterpret_cast<intptr_t>(DIPROP_DEADZONE), 0, 2, 3});
  return reinterpret_cast<DIPROPERTYID>(static_cast<intptr_t>(value));
}

// A property record of the size of the largest one, its header drawn.
union PropertyRecord {
  // Sharing storage makes the record as large as its largest member, DIPROPRANGE. Any dwSize drawn
  // from the list therefore describes no more bytes than the record holds.
  DIPROPHEADER header;
  DIPROPDWORD word;
  DIPROPRANGE range;
};

void DrawPropertyHeader(PlatformSource& s, PropertyRecord& record, DWORD ordinarySize) {
  // The ordinary size is the one the caller names, sizeof(DIPROPRANGE) in both property entries.
  // Smaller sizes and 0 are also offered.
  record.header.dwSize = static_cast<DWORD>(
      s.Value("header.dwSize", {ordinarySize, sizeof(DIPROPHEADER), sizeof(DIPROPDWORD), sizeof(DIPROPRANGE), 0}));
  record.header.dwHeaderSize = static_cast<DWORD>(s.Value("header.dwHeaderSize", {sizeof(DIPROPHEADER), 0, 8}));
  record.header.dwObj = static_cast<DWORD>(
      s.Value("header.dwObj", {DIJOFS_X, DIJOFS_Y, DIJOFS_Z, DIJOFS_RX, DIJOFS_RY, DIJOFS_RZ, 0, 2, 24, 80}));
  // DIPH_BYOFFSET matches the offsets drawn for dwObj. DIPH_DEVICE and 2 are the other choices.
  record.header.dwHow = static_cast<DWORD>(s.Value("header.dwHow", {DIPH_BYOFFSET, DIPH_DEVICE, 2}));
}

// An effect's parameters, each field drawn (a constant force at half strength on the X axis).
struct EffectParameters {
  // Every pointer in `effect` points into members of this same object, so the object has to stay
  // where it was built. Each entry constructs one in place and never copies it.
  EffectParameters(PlatformSource& s, bool periodicOrdinary) {
    // The full size, 0, or four bytes short.
    effect.dwSize = static_cast<DWORD>(s.Value("parameters.dwSize", {sizeof(DIEFFECT), 0, sizeof(DIEFFECT) - 4}));
    effect.dwFlags = static_cast<DWORD>(
        s.Value("parameters.dwFlags",
                {DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS, DIEFF_POLAR | DIEFF_OBJECTIDS, DIEFF_SPHERICAL, 0}));
    effect.dwDuration = s.Unsigned("parameters.dwDuration", DI_SECONDS);
    effect.dwSamplePeriod = s.Unsigned("parameters.dwSamplePeriod", 0);
    effect.dwGain = s.Unsigned("parameters.dwGain", DI_FFNOMINALMAX);
    effect.dwTriggerButton = s.Unsigned("parameters.dwTriggerButton", DIEB_NOTRIGGER);
    effect.dwTriggerRepeatInterval = s.Unsigned("parameters.dwTriggerRepeatInterval", 0);
    // The axis and direction arrays each hold two entries.
    effect.cAxes = static_cast<DWORD>(s.Length("parameters.cAxes", 1, 2, false));
    effect.rgdwAxes = s.Nullable("parameters.rgdwAxes", axes);
    effect.rglDirection = s.Nullable("parameters.rglDirection", directions);
    effect.lpEnvelope = s.Nullable("parameters.lpEnvelope", &envelope);
    // The envelope's address was taken above, but its contents are only set here. Since the
    // address does not change, the order of these two steps does not matter.
    envelope = DIENVELOPE{sizeof envelope, 0, 0, 0, 0};
    // The ordinary size follows the effect's own kind: DIPERIODIC for a periodic effect,
    // DICONSTANTFORCE otherwise.
    const DWORD specificSize = periodicOrdinary ? sizeof(DIPERIODIC) : sizeof(DICONSTANTFORCE);
    effect.cbTypeSpecificParams = static_cast<DWORD>(
        s.Value("parameters.cbTypeSpecificParams", {specificSize, 0, sizeof(DICONSTANTFORCE), sizeof(DIPERIODIC)}));
    // The force of the effect's own kind, the other kind's, or none.
    const int specific = s.Choice("parameters.lpvTypeSpecificParams", 3);
    // Choice 0 keeps the effect's own kind and choice 1 flips it. For example, a sine effect
    // (periodicOrdinary true) with choice 0 gives (false != true) = true, the periodic force; with
    // choice 1 it gives (true != true) = false, the constant force.
    const bool periodic = (specific == 1) != periodicOrdinary;
    // Choice 2 passes no type-specific parameters at all, whatever cbTypeSpecificParams says.
    effect.lpvTypeSpecificParams = specific == 2 ? nullptr
                                   : periodic    ? static_cast<void*>(&periodicForce)
                                                 : static_cast<void*>(&constantForce);
    // Both force records are filled each time, whichever one the pointer above was set to.
    constantForce.lMagnitude = s.Int("lMagnitude", DI_FFNOMINALMAX / 2);
    periodicForce.dwMagnitude = s.Unsigned("dwMagnitude", DI_FFNOMINALMAX / 2);
    periodicForce.lOffset = s.Int("lOffset", 0);
    periodicForce.dwPhase = s.Unsigned("dwPhase", 0);
    periodicForce.dwPeriod = s.Unsigned("dwPeriod", DI_SECONDS / 10);
    // Drawn last, after all the other fields.
    effect.dwStartDelay = s.Unsigned("parameters.dwStartDelay", 0);
  }
  DIEFFECT effect{};
  // Ordinarily the X and Y axes by offset, to match the DIEFF_OBJECTOFFSETS flag that is ordinary
  // for dwFlags.
  DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
  LONG directions[2] = {0, 0};
  DIENVELOPE envelope{};
  DICONSTANTFORCE constantForce{};
  DIPERIODIC periodicForce{};
};

const GUID& DrawEffectGuid(PlatformSource& s) {
  // Choice 0 and anything not listed give a constant force, 1 gives a sine, and 2 gives an axis
  // GUID that names no effect. The CreateEffect entry passes `effect == GUID_Sine`, so the
  // ordinary parameters follow the kind drawn.
  switch (s.Choice("effect", 3)) {
    case 1:
      return GUID_Sine;
    case 2:
      return GUID_XAxis;
    default:
      return GUID_ConstantForce;
  }
}

// A constant-force effect made on the pad, acquired exclusively as a game would for force feedback.
struct EffectUnderTest {
  // The DirectInputObjects member `input` is declared first, so it is already built, with the pad
  // found, when this body runs. The pad is acquired exclusively with the world's window before the
  // effect is made.
  explicit EffectUnderTest(PlatformWorld& w) {
    if (input.input8) input.input8->CreateDevice(input.pad, &device.object, nullptr);
    if (!device) {
      ReportFixtureFailure("the pad was not made");
      return;
    }
    device->SetDataFormat(&c_dfDIJoystick);
    device->SetCooperativeLevel(w.window, DISCL_EXCLUSIVE | DISCL_BACKGROUND);
    device->Acquire();
    // A single X axis at direction 0 with half the nominal maximum force. These are the fixed
    // parameters the Start, Stop, Download and Unload entries start from.
    DWORD axes[1] = {DIJOFS_X};
    LONG directions[1] = {0};
    DICONSTANTFORCE force{DI_FFNOMINALMAX / 2};
    // The fields in order are: size, flags, one second, sample period 0, full gain, no trigger,
    // repeat 0, one axis, axes, directions, no envelope, force size, force, start delay 0.
    DIEFFECT parameters{sizeof parameters,
                        DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS,
                        DI_SECONDS,
                        0,
                        DI_FFNOMINALMAX,
                        DIEB_NOTRIGGER,
                        0,
                        1,
                        axes,
                        directions,
                        nullptr,
                        sizeof force,
                        &force,
                        0};
    // A failure here is reported below and leaves `effect` empty, which every effect entry checks.
    device->CreateEffect(GUID_ConstantForce, &parameters, &effect.object, nullptr);
    if (!effect) ReportFixtureFailure("the effect was not made");
  }
  // The effect is released before the device it was made on. The `input` member is destroyed after
  // this body, so the DirectInput objects and the virtual pad outlive both.
  ~EffectUnderTest() {
    effect.Reset();
    device.Reset();
  }
  DirectInputObjects input;
  Held<IDirectInputDevice8A> device;
  Held<IDirectInputEffect> effect;
};

// The reason carried by every DirectMusic entry below.
constexpr char kNoDirectMusic[] =
    "no class of the stand-in makes a DirectMusic object: only objects a program supplies answer these";

}  // namespace

// Collects this file's entries and then the Direct3D 9 ones into one table. Each entry builds the
// objects it needs inside its own lambda, so they are released when that entry returns.
const std::vector<PlatformCall>& DeviceObjectCalls() {
  // A function-local static initialised by a lambda, so the table is built once, on the first
  // call, and later calls get the same vector.
  static const std::vector<PlatformCall> table = [] {
    std::vector<PlatformCall> calls = {
      // ---- IDirectDraw7 ----
      METHOD(IDirectDraw7, Initialize, "ddraw.h", DirectDrawObject object(s.Choice("this initialised", 2) == 1);
             GUID driver{}; if (object.draw) object.draw->Initialize(s.Nullable("driver", &driver));),
      METHOD(IDirectDraw7, SetCooperativeLevel, "ddraw.h", DirectDrawObject object;
             HWND window = DrawWindow(s, "window", w); const DWORD flags = DrawCooperativeFlags(s);
             if (object.draw) object.draw->SetCooperativeLevel(window, flags);),
      METHOD(IDirectDraw7, EnumDisplayModes, "ddraw.h", DirectDrawObject object;
             const DWORD flags = static_cast<DWORD>(s.Value("flags", {DDEDM_REFRESHRATES, 0, 2}));
             DDSURFACEDESC2 filter{}; filter.dwSize = sizeof filter;
             filter.dwFlags = static_cast<DWORD>(
                 s.Value("filter.dwFlags", {DDSD_WIDTH | DDSD_HEIGHT, 0, DDSD_WIDTH, DDSD_HEIGHT, DDSD_PIXELFORMAT}));
             filter.dwWidth = s.Unsigned("filter.dwWidth", 640); filter.dwHeight = s.Unsigned("filter.dwHeight", 480);
             DDSURFACEDESC2* filterPointer = s.Nullable("filter", &filter); int count = 0;
             void* context = s.Nullable("context", &count);
             LPDDENUMMODESCALLBACK2 callback = s.Nullable("callback", &CountMode);
             if (object.draw) object.draw->EnumDisplayModes(flags, filterPointer, context, callback);),
      METHOD(
          IDirectDraw7, GetDisplayMode, "ddraw.h", DirectDrawObject object(s.Choice("this initialised", 2) == 0);
          DDSURFACEDESC2 mode{};
          mode.dwSize = static_cast<DWORD>(s.Value("mode.dwSize", {sizeof mode, 0, sizeof mode - 1, sizeof mode + 1}));
          DDSURFACEDESC2* pointer = s.Nullable("mode", &mode); if (object.draw) object.draw->GetDisplayMode(pointer);),
      METHOD(IDirectDraw7, GetMonitorFrequency, "ddraw.h",
             DirectDrawObject object(s.Choice("this initialised", 2) == 0);
             DWORD frequency = 0; DWORD* pointer = s.Nullable("frequency", &frequency);
             if (object.draw) object.draw->GetMonitorFrequency(pointer);),
      METHOD(IDirectDraw7, GetVerticalBlankStatus, "ddraw.h",
             DirectDrawObject object(s.Choice("this initialised", 2) == 0);
             BOOL inBlank = FALSE; BOOL* pointer = s.Nullable("inVerticalBlank", &inBlank);
             if (object.draw) object.draw->GetVerticalBlankStatus(pointer);),
      METHOD(IDirectDraw7, WaitForVerticalBlank, "ddraw.h",
             DirectDrawObject object(s.Choice("this initialised", 2) == 0);
             const DWORD flags = static_cast<DWORD>(
                 s.Value("flags", {DDWAITVB_BLOCKBEGIN, DDWAITVB_BLOCKEND, DDWAITVB_BLOCKBEGINEVENT, 0}));
             HANDLE event = DrawHandle(s, "event", w, nullptr);
             if (object.draw) object.draw->WaitForVerticalBlank(flags, event);),

      // ---- IDirectSound ----
      METHOD(IDirectSound, CreateSoundBuffer, "dsound.h", DirectSoundObjects objects(w); WAVEFORMATEX format{};
             DSBUFFERDESC description{};
             description.dwSize = static_cast<DWORD>(s.Value("description.dwSize", {sizeof description, 0, 20, 36}));
             description.dwFlags = static_cast<DWORD>(
                 s.Value("description.dwFlags",
                         {DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2,
                          DSBCAPS_PRIMARYBUFFER, DSBCAPS_STATIC, DSBCAPS_LOCHARDWARE, DSBCAPS_LOCSOFTWARE,
                          DSBCAPS_STICKYFOCUS, DSBCAPS_GLOBALFOCUS, DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME, 0}));
             description.dwBufferBytes = s.Unsigned("description.dwBufferBytes", 8192); DrawWaveFormat(s, format);
             description.lpwfxFormat = s.Nullable("description.lpwfxFormat", &format);
             LPCDSBUFFERDESC pointer = s.Nullable("description", &description); Held<IDirectSoundBuffer> buffer;
             LPDIRECTSOUNDBUFFER* out = s.Nullable("buffer", &buffer.object);
             LPUNKNOWN outer = s.Choice("outer", 2) == 1 ? objects.sound.object : nullptr;
             if (objects.sound) objects.sound->CreateSoundBuffer(pointer, out, outer);),
      METHOD(
          IDirectSound, GetCaps, "dsound.h", DirectSoundObjects objects(w); DSCAPS caps{};
          caps.dwSize = static_cast<DWORD>(s.Value("caps.dwSize", {sizeof caps, 0, sizeof caps - 1, sizeof caps + 1}));
          LPDSCAPS pointer = s.Nullable("caps", &caps); if (objects.sound) objects.sound->GetCaps(pointer);),
      METHOD(IDirectSound, DuplicateSoundBuffer, "dsound.h", DirectSoundObjects objects(w);
             const int which = s.Choice("original", 3);
             LPDIRECTSOUNDBUFFER original = which == 1   ? nullptr
                                            : which == 2 ? objects.primary.object
                                                         : objects.secondary.object;
             Held<IDirectSoundBuffer> duplicate; LPDIRECTSOUNDBUFFER* out = s.Nullable("duplicate", &duplicate.object);
             if (objects.sound) objects.sound->DuplicateSoundBuffer(original, out);),
      METHOD(IDirectSound, SetCooperativeLevel, "dsound.h", DirectSoundObjects objects(w);
             HWND window = DrawWindow(s, "window", w);
             const DWORD level = static_cast<DWORD>(
                 s.Value("level", {DSSCL_PRIORITY, DSSCL_NORMAL, DSSCL_EXCLUSIVE, DSSCL_WRITEPRIMARY, 0}));
             if (objects.sound) objects.sound->SetCooperativeLevel(window, level);),
      METHOD(
          IDirectSound, Initialize, "dsound.h", platform::testing::UseSoundDriver("dummy");
          platform::testing::UseManualSoundMixing(true); Held<IDirectSound> sound;
          CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                           reinterpret_cast<void**>(&sound.object));
          const bool twice = s.Choice("this initialised", 2) == 1; GUID device{};
          const GUID* pointer = s.Choice("device", 2) == 1 ? &device : nullptr; if (sound) {
            // Choice 1 initialises the object once with no device and then again with the drawn
            // one. Choice 0 makes the drawn call the first Initialize.
            if (twice) sound->Initialize(nullptr);
            // The device GUID is either null or a pointer to the local value-initialised GUID, as
            // drawn above.
            sound->Initialize(pointer);
          } else ReportFixtureFailure("the DirectSound object was not made");
          sound.Reset(); platform::testing::ResetSoundSwitches();),

      // ---- IDirectSoundBuffer ----
      METHOD(IDirectSoundBuffer, GetCurrentPosition, "dsound.h", DirectSoundObjects objects(w);
             IDirectSoundBuffer* buffer = objects.DrawBuffer(s); DWORD play = 0, write = 0;
             LPDWORD playCursor = s.Nullable("playCursor", &play);
             LPDWORD writeCursor = s.Nullable("writeCursor", &write);
             if (buffer) buffer->GetCurrentPosition(playCursor, writeCursor);),
      METHOD(IDirectSoundBuffer, GetStatus, "dsound.h", DirectSoundObjects objects(w);
             IDirectSoundBuffer* buffer = objects.DrawBuffer(s); DWORD status = 0;
             LPDWORD pointer = s.Nullable("status", &status); if (buffer) buffer->GetStatus(pointer);),
      METHOD(
          IDirectSoundBuffer, Lock, "dsound.h", DirectSoundObjects objects(w);
          IDirectSoundBuffer* buffer = objects.DrawBuffer(s); const DWORD offset = s.Unsigned("offset", 1024);
          const DWORD bytes = s.Unsigned("bytes", 4000); LPVOID part1 = nullptr, part2 = nullptr;
          DWORD bytes1 = 0, bytes2 = 0; LPVOID* part1Pointer = s.Nullable("part1", &part1);
          LPDWORD bytes1Pointer = s.Nullable("bytes1", &bytes1); LPVOID* part2Pointer = s.Nullable("part2", &part2);
          LPDWORD bytes2Pointer = s.Nullable("bytes2", &bytes2);
          const DWORD flags = static_cast<DWORD>(s.Value("flags", {0, DSBLOCK_FROMWRITECURSOR, DSBLOCK_ENTIREBUFFER,
                                                                   DSBLOCK_FROMWRITECURSOR | DSBLOCK_ENTIREBUFFER}));
          if (buffer &&
              SUCCEEDED(buffer->Lock(offset, bytes, part1Pointer, bytes1Pointer, part2Pointer, bytes2Pointer, flags))) {
            // Writes a fill pattern over exactly the byte counts Lock reported. With the ordinary
            // offset 1024 and 4000 bytes, the lock runs past the 4096-byte end, so two parts can
            // come back: 3072 bytes, then 928 from the start.
            if (part1) std::memset(part1, 0x11, bytes1);
            if (part2) std::memset(part2, 0x22, bytes2);
            // Unlocks with exactly what Lock returned, so a successful lock never stays open past
            // the entry.
            buffer->Unlock(part1, bytes1, part2, bytes2);
          }),
      METHOD(
          IDirectSoundBuffer, Play, "dsound.h", DirectSoundObjects objects(w);
          IDirectSoundBuffer* buffer = objects.DrawBuffer(s); const DWORD reserved = s.Unsigned("reserved", 0);
          const DWORD priority = s.Unsigned("priority", 0);
          const DWORD flags = static_cast<DWORD>(s.Value("flags", {DSBPLAY_LOOPING, 0, 2, 0xFFFFFFFF}));
          if (buffer && SUCCEEDED(buffer->Play(reserved, priority, flags))) {
            // Manual mixing is on, so nothing plays until frames are mixed by hand. 1024 frames is
            // one pass over the secondary buffer.
            platform::testing::MixSoundFrames(1024);
            // The buffer is stopped before the objects are released.
            buffer->Stop();
          }),
      METHOD(IDirectSoundBuffer, SetCurrentPosition, "dsound.h", DirectSoundObjects objects(w);
             IDirectSoundBuffer* buffer = objects.DrawBuffer(s); const DWORD offset = s.Unsigned("offset", 2048);
             if (buffer && SUCCEEDED(buffer->SetCurrentPosition(offset)) && buffer != objects.primary.object &&
                 SUCCEEDED(buffer->Play(0, 0, 0))) platform::testing::MixSoundFrames(1024);),
      METHOD(IDirectSoundBuffer, SetFormat, "dsound.h", DirectSoundObjects objects(w);
             const bool secondary = s.Choice("this", 2) == 1; WAVEFORMATEX format{}; DrawWaveFormat(s, format);
             LPCWAVEFORMATEX pointer = s.Nullable("format", &format);
             IDirectSoundBuffer* buffer = secondary ? objects.secondary.object : objects.primary.object;
             if (buffer && SUCCEEDED(buffer->SetFormat(pointer)) && objects.secondary &&
                 SUCCEEDED(objects.secondary->Play(0, 0, 0))) platform::testing::MixSoundFrames(1024);),
      METHOD(IDirectSoundBuffer, SetVolume, "dsound.h", DirectSoundObjects objects(w);
             IDirectSoundBuffer* buffer = objects.DrawBuffer(s);
             const LONG volume = static_cast<LONG>(s.Value("volume", {-600, DSBVOLUME_MIN, DSBVOLUME_MAX}));
             if (buffer && SUCCEEDED(buffer->SetVolume(volume)) && SUCCEEDED(buffer->Play(0, 0, 0)))
                 platform::testing::MixSoundFrames(512);),
      METHOD(IDirectSoundBuffer, SetPan, "dsound.h", DirectSoundObjects objects(w);
             IDirectSoundBuffer* buffer = objects.DrawBuffer(s);
             const LONG pan = static_cast<LONG>(s.Value("pan", {DSBPAN_CENTER, DSBPAN_LEFT, DSBPAN_RIGHT, -300, 300}));
             if (buffer && SUCCEEDED(buffer->SetPan(pan)) && SUCCEEDED(buffer->Play(0, 0, 0)))
                 platform::testing::MixSoundFrames(512);),
      METHOD(IDirectSoundBuffer, SetFrequency, "dsound.h", DirectSoundObjects objects(w);
             IDirectSoundBuffer* buffer = objects.DrawBuffer(s);
             const DWORD frequency = static_cast<DWORD>(
                 s.Value("frequency", {44100, DSBFREQUENCY_ORIGINAL, DSBFREQUENCY_MIN, DSBFREQUENCY_MAX, 11025}));
             if (buffer && SUCCEEDED(buffer->SetFrequency(frequency)) && SUCCEEDED(buffer->Play(0, 0, DSBPLAY_LOOPING)))
                 platform::testing::MixSoundFrames(2048);),
      METHOD(
          IDirectSoundBuffer, Stop, "dsound.h", DirectSoundObjects objects(w);
          IDirectSoundBuffer* buffer = objects.DrawBuffer(s); const bool playing = s.Choice("this playing", 2) == 0;
          if (buffer) {
            // Choice 0 starts looping playback first, so Stop is tried on a playing buffer;
            // otherwise it is tried on a stopped one.
            if (playing) buffer->Play(0, 0, DSBPLAY_LOOPING);
            buffer->Stop();
          }),
      METHOD(
          IDirectSoundBuffer, Unlock, "dsound.h", DirectSoundObjects objects(w);
          IDirectSoundBuffer* buffer = objects.DrawBuffer(s); LPVOID part1 = nullptr, part2 = nullptr;
          DWORD bytes1 = 0, bytes2 = 0; static char notLocked[16];
          if (buffer) buffer->Lock(3000, 2000, &part1, &bytes1, &part2, &bytes2, 0);
          const int which = s.Choice("part1", 3); LPVOID unlockPart1 = which == 1   ? nullptr
                                                                       : which == 2 ? static_cast<LPVOID>(notLocked)
                                                                                    : part1;
          const DWORD unlockBytes1 =
              static_cast<DWORD>(s.Length("bytes1", static_cast<int32_t>(bytes1), static_cast<int32_t>(bytes1), false));
          LPVOID unlockPart2 = s.Nullable("part2", part2);
          const DWORD unlockBytes2 =
              static_cast<DWORD>(s.Length("bytes2", static_cast<int32_t>(bytes2), static_cast<int32_t>(bytes2), false));
          if (buffer) {
            // The drawn unlock may use null, a static array the buffer never handed out, or the
            // real first part, with drawn counts. Lock(3000, 2000) on the 4096-byte buffer gives
            // 1096 bytes, then 904 from the start, as the ordinary counts.
            buffer->Unlock(unlockPart1, unlockBytes1, unlockPart2, unlockBytes2);
            // A second unlock with exactly what Lock returned ends the lock in case the drawn one
            // did not.
            buffer->Unlock(part1, bytes1, part2, bytes2);
          }),

      // ---- IDirectInput7A ----
      METHOD(IDirectInput7A, CreateDevice, "dinput.h", DirectInputObjects input;
             const GUID& device = input.DrawDeviceGuid(s, "device"); Held<IDirectInputDevice7A> made;
             LPDIRECTINPUTDEVICE7A* out = s.Nullable("out", &made.object);
             LPUNKNOWN outer = s.Choice("outer", 2) == 1 ? input.input8.object : nullptr;
             if (input.input7) input.input7->CreateDevice(device, out, outer);),
      METHOD(IDirectInput7A, EnumDevices, "dinput.h", DirectInputObjects input;
             const DWORD deviceType = static_cast<DWORD>(s.Value("deviceType", {DIDEVTYPE_JOYSTICK, 0, 1, 2, 3, 5}));
             LPDIENUMDEVICESCALLBACKA callback = s.Nullable("callback", &CountInstance); int count = 0;
             LPVOID context = s.Nullable("context", &count);
             const DWORD flags = static_cast<DWORD>(s.Value(
                 "flags", {DIEDFL_ATTACHEDONLY, 0, DIEDFL_FORCEFEEDBACK, DIEDFL_ATTACHEDONLY | DIEDFL_FORCEFEEDBACK}));
             if (input.input7) input.input7->EnumDevices(deviceType, callback, context, flags);),
      METHOD(IDirectInput7A, GetDeviceStatus, "dinput.h", DirectInputObjects input;
             const GUID& device = input.DrawDeviceGuid(s, "device");
             if (input.input7) input.input7->GetDeviceStatus(device);),
      METHOD(IDirectInput7A, Initialize, "dinput.h", Held<IDirectInput7A> input;
             CoCreateInstance(CLSID_DirectInput, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput7A,
                              reinterpret_cast<void**>(&input.object));
             HINSTANCE instance = s.Choice("instance", 2) == 1 ? reinterpret_cast<HINSTANCE>(w.window) : nullptr;
             const DWORD version = static_cast<DWORD>(s.Value("version", {0x0700, 0x0300, 0x0500, 0x0800, 0x02FF, 0}));
             if (input) input->Initialize(instance, version);),
      METHOD(IDirectInput7A, CreateDeviceEx, "dinput.h", DirectInputObjects input;
             const GUID& device = input.DrawDeviceGuid(s, "device"); const int which = s.Choice("iid", 4);
             const IID& iid = which == 1   ? IID_IDirectInputDevice8A
                              : which == 2 ? IID_IUnknown
                              : which == 3 ? IID_IDirectInputEffect
                                           : IID_IDirectInputDevice7A;
             Held<IUnknown> made; LPVOID* out = s.Nullable("out", reinterpret_cast<LPVOID*>(&made.object));
             LPUNKNOWN outer = s.Choice("outer", 2) == 1 ? input.input8.object : nullptr;
             if (input.input7) input.input7->CreateDeviceEx(device, iid, out, outer);),

      // ---- IDirectInput8A ----
      METHOD(IDirectInput8A, CreateDevice, "dinput.h", DirectInputObjects input;
             const GUID& device = input.DrawDeviceGuid(s, "device"); Held<IDirectInputDevice8A> made;
             LPDIRECTINPUTDEVICE8A* out = s.Nullable("out", &made.object);
             LPUNKNOWN outer = s.Choice("outer", 2) == 1 ? input.input7.object : nullptr;
             if (input.input8) input.input8->CreateDevice(device, out, outer);),
      METHOD(IDirectInput8A, EnumDevices, "dinput.h", DirectInputObjects input;
             const DWORD deviceType = static_cast<DWORD>(s.Value("deviceType", {DI8DEVCLASS_GAMECTRL, 0, 1, 2, 3, 5}));
             LPDIENUMDEVICESCALLBACKA callback = s.Nullable("callback", &CountInstance); int count = 0;
             LPVOID context = s.Nullable("context", &count);
             const DWORD flags = static_cast<DWORD>(s.Value(
                 "flags", {DIEDFL_ATTACHEDONLY, 0, DIEDFL_FORCEFEEDBACK, DIEDFL_ATTACHEDONLY | DIEDFL_FORCEFEEDBACK}));
             if (input.input8) input.input8->EnumDevices(deviceType, callback, context, flags);),
      METHOD(IDirectInput8A, GetDeviceStatus, "dinput.h", DirectInputObjects input;
             const GUID& device = input.DrawDeviceGuid(s, "device");
             if (input.input8) input.input8->GetDeviceStatus(device);),
      METHOD(IDirectInput8A, Initialize, "dinput.h", Held<IDirectInput8A> input;
             CoCreateInstance(CLSID_DirectInput8, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput8A,
                              reinterpret_cast<void**>(&input.object));
             HINSTANCE instance = s.Choice("instance", 2) == 1 ? reinterpret_cast<HINSTANCE>(w.window) : nullptr;
             const DWORD version = static_cast<DWORD>(s.Value("version", {0x0800, 0x0700, 0x0801, 0x07FF, 0}));
             if (input) input->Initialize(instance, version);),

      // ---- IDirectInputDevice7A (version 8 devices answer the same calls) ----
      METHOD(IDirectInputDevice7A, GetProperty, "dinput.h", DirectInputObjects input;
             InputDeviceUnderTest under(s, input); DIPROPERTYID property = DrawProperty(s, DIPROP_RANGE);
             PropertyRecord record{}; DrawPropertyHeader(s, record, sizeof(DIPROPRANGE));
             DIPROPHEADER* header = s.Nullable("header", &record.header);
             if (under.device) under.device->GetProperty(property, header);),
      METHOD(
          IDirectInputDevice7A, SetProperty, "dinput.h", DirectInputObjects input; InputDeviceUnderTest under(s, input);
          DIPROPERTYID property = DrawProperty(s, DIPROP_RANGE); PropertyRecord record{};
          DrawPropertyHeader(s, record, sizeof(DIPROPRANGE)); record.range.lMin = s.Int("lMin", -1000);
          record.range.lMax = s.Int("lMax", 1000); LPCDIPROPHEADER header = s.Nullable("header", &record.header);
          if (under.device && SUCCEEDED(under.device->SetProperty(property, header))) {
            DIJOYSTATE state;
            // The device is acquired whatever state it was drawn in, then polled and read, so the
            // state read comes after the new property.
            under.device->Acquire();
            under.device->Poll();
            under.device->GetDeviceState(under.dataSize, &state);
          }),
      METHOD(IDirectInputDevice7A, Acquire, "dinput.h", DirectInputObjects input; InputDeviceUnderTest under(s, input);
             if (under.device) under.device->Acquire();),
      METHOD(IDirectInputDevice7A, Unacquire, "dinput.h", DirectInputObjects input;
             InputDeviceUnderTest under(s, input); if (under.device) under.device->Unacquire();),
      METHOD(IDirectInputDevice7A, GetDeviceState, "dinput.h", DirectInputObjects input;
             InputDeviceUnderTest under(s, input); BYTE state[256] = {};
             const DWORD size = static_cast<DWORD>(
                 s.Length("size", static_cast<int32_t>(under.dataSize), static_cast<int32_t>(sizeof state), false));
             LPVOID data = s.Nullable("data", state); if (under.device) under.device->GetDeviceState(size, data);),
      METHOD(IDirectInputDevice7A, SetDataFormat, "dinput.h", DirectInputObjects input;
             InputDeviceUnderTest under(s, input); const int which = s.Choice("format", 4);
             LPCDIDATAFORMAT format = which == 1   ? nullptr
                                      : which == 2 ? &c_dfDIKeyboard
                                      : which == 3 ? &c_dfDIMouse
                                                   : &c_dfDIJoystick;
             if (under.device) under.device->SetDataFormat(format);),
      METHOD(
          IDirectInputDevice7A, SetEventNotification, "dinput.h", DirectInputObjects input;
          InputDeviceUnderTest under(s, input); HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
          HANDLE argument = DrawHandle(s, "event", w, event); if (under.device) {
            // The notification is set while the device is unacquired, then the device is acquired
            // and the A key pressed and released to give it input.
            under.device->Unacquire();
            under.device->SetEventNotification(argument);
            under.device->Acquire();
            platform::testing::PressKey(DIK_A, true);
            platform::testing::PressKey(DIK_A, false);
            under.device->Unacquire();
            // The device is unacquired and the notification cleared before the event is closed, so
            // the device is left without a handle that no longer exists.
            under.device->SetEventNotification(nullptr);
          } CloseHandle(event);),
      METHOD(IDirectInputDevice7A, SetCooperativeLevel, "dinput.h", DirectInputObjects input;
             InputDeviceUnderTest under(s, input); HWND window = DrawWindow(s, "window", w);
             const DWORD flags = DrawInputCooperativeFlags(s);
             if (under.device) under.device->SetCooperativeLevel(window, flags);),
      METHOD(IDirectInputDevice7A, GetDeviceInfo, "dinput.h", DirectInputObjects input;
             InputDeviceUnderTest under(s, input); DIDEVICEINSTANCEA instance{};
             instance.dwSize = static_cast<DWORD>(
                 s.Value("instance.dwSize", {sizeof instance, 0, sizeof instance - 1, sizeof instance + 1}));
             DIDEVICEINSTANCEA* pointer = s.Nullable("instance", &instance);
             if (under.device) under.device->GetDeviceInfo(pointer);),
      METHOD(IDirectInputDevice7A, Initialize, "dinput.h", DirectInputObjects input;
             InputDeviceUnderTest under(s, input);
             HINSTANCE instance = s.Choice("instance", 2) == 1 ? reinterpret_cast<HINSTANCE>(w.window) : nullptr;
             const DWORD version = static_cast<DWORD>(s.Value("version", {0x0800, 0x0700, 0x0300, 0}));
             const GUID& device = input.DrawDeviceGuid(s, "device");
             if (under.device) under.device->Initialize(instance, version, device);),
      METHOD(
          IDirectInputDevice7A, CreateEffect, "dinput.h", DirectInputObjects input;
          InputDeviceUnderTest under(s, input); const GUID& effect = DrawEffectGuid(s);
          EffectParameters parameters(s, effect == GUID_Sine);
          LPCDIEFFECT pointer = s.Nullable("parameters", &parameters.effect); Held<IDirectInputEffect> made;
          LPDIRECTINPUTEFFECT* out = s.Nullable("out", &made.object);
          LPUNKNOWN outer = s.Choice("outer", 2) == 1 ? input.input8.object : nullptr;
          if (under.device && SUCCEEDED(under.device->CreateEffect(effect, pointer, out, outer)) && made) {
            // An effect that was made is played once and stopped straight away. `made` then
            // releases it when the entry ends.
            made->Start(1, 0);
            made->Stop();
          }),
      METHOD(IDirectInputDevice7A, Poll, "dinput.h", DirectInputObjects input; InputDeviceUnderTest under(s, input);
             if (under.device) under.device->Poll();),

      // ---- IDirectInputEffect ----
      METHOD(
          IDirectInputEffect, Start, "dinput.h", EffectUnderTest under(w);
          const DWORD iterations = s.Unsigned("iterations", 1);
          const DWORD flags = static_cast<DWORD>(s.Value("flags", {0, 1, 2, 3})); if (under.effect) {
            // Starts with the drawn iteration count and flags, then stops, so the effect is not
            // left playing when it is released.
            under.effect->Start(iterations, flags);
            under.effect->Stop();
          }),
      METHOD(
          IDirectInputEffect, Stop, "dinput.h", EffectUnderTest under(w);
          const bool playing = s.Choice("this playing", 2) == 0; if (under.effect) {
            // Choice 0 starts one iteration first, so Stop is tried on a playing effect; otherwise
            // it is tried on an idle one.
            if (playing) under.effect->Start(1, 0);
            under.effect->Stop();
          }),
      METHOD(IDirectInputEffect, SetParameters, "dinput.h", EffectUnderTest under(w);
             EffectParameters parameters(s, false); LPCDIEFFECT pointer = s.Nullable("effect", &parameters.effect);
             const DWORD flags = static_cast<DWORD>(s.Value("flags", {0x3FF, 0, 1, 0x80000000}));
             if (under.effect) under.effect->SetParameters(pointer, flags);),
      METHOD(
          IDirectInputEffect, Download, "dinput.h", EffectUnderTest under(w);
          const bool acquired = s.Choice("this acquired", 2) == 0; if (under.effect) {
            // Choice 1 unacquires the pad first, so Download runs on a device that is not
            // acquired. Choice 0 keeps the exclusive acquisition EffectUnderTest made.
            if (!acquired) under.device->Unacquire();
            under.effect->Download();
          }),
      METHOD(
          IDirectInputEffect, Unload, "dinput.h", EffectUnderTest under(w);
          const bool playing = s.Choice("this playing", 2) == 0; if (under.effect) {
            // Choice 0 starts the effect first, so Unload is tried while it plays; otherwise it is
            // tried on an idle effect.
            if (playing) under.effect->Start(1, 0);
            under.effect->Unload();
          }),

      // ---- DirectMusic ----
      LEFT_OUT(IDirectMusicSegment8, Unload, "dmusic.h", kNoDirectMusic),
      LEFT_OUT(IDirectMusicPerformance8, IsPlaying, "dmusic.h", kNoDirectMusic),
      LEFT_OUT(IDirectMusicPerformance8, StopEx, "dmusic.h", kNoDirectMusic),
      LEFT_OUT(IDirectMusicLoader8, ReleaseObjectByUnknown, "dmusic.h", kNoDirectMusic),
    };
    // The Direct3D 9 entries go after this file's entries in the table.
    const std::vector<PlatformCall>& direct3d = Direct3DObjectCalls();
    calls.insert(calls.end(), direct3d.begin(), direct3d.end());
    return calls;
  }();
  // A reference to the same static table on every call.
  return table;
}

}  // namespace platform_calls
