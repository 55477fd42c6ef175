// Table entries of zyvel/input.h, zyvel/sound.h and zyvel/window.h.
#include "public_call_table.h"

namespace public_calls {

namespace {

// Takes a sound-class handle argument labelled "handle", with the world's sound as the ordinary
// value, and narrows it to int for the sound calls.
int DrawSound(ArgumentSource& s, SweepWorld& w) {
  // The same cast is written inline where an entry needs another ordinary value. Examples are -1
  // for sharedStream and AddSoundData, or an OwnSound handle.
  return static_cast<int>(s.Handle("handle", HandleClass::Sound, w.sound));
}

// A sound made for the entry, deleted at the end of the scope.
struct OwnSound {
  // The handle as it was made. Entries use it as the ordinary handle argument, so the source may
  // substitute another while this one is still deleted.
  int handle;
  // Built straight from a create result such as AddSoundData(-1) or LoadSoundFromMemoryImage,
  // before any argument is drawn.
  explicit OwnSound(int made) : handle(made) {}
  // Deletes at the end of the entry lambda, after the call under test and after any play and stop
  // that follow it.
  ~OwnSound() { DeleteSoundHandle(handle); }
};

// Deletes a sound that a load or add call returned, so entries such as LoadSoundFile,
// SetSoundLoadMode and AddSoundData leave no sound behind.
int MadeSound(int handle) {
  // A result of -1 is passed over, since the code treats it as no sound made. The handle comes
  // back unchanged and the entries discard it.
  if (handle != -1) DeleteSoundHandle(handle);
  return handle;
}

// A sound holds one to ten buffers, as the header states.
constexpr int32_t kBufferCounts[] = {1, 10};

// Size of the world's WAV image as int. The memory entries pass it as both the ordinary and the
// largest value of their size argument; for example, a 4000-byte image gives Length("size", 4000,
// 4000).
int WavSize(const SweepWorld& w) { return static_cast<int>(w.wavFile.size()); }

// Like the graphics ENTRY, but the header label is the first argument, since this file fills three
// tables for input.h, sound.h and window.h.
#define ENTRY(header, name, ...)                                                                            \
  PublicCall {                                                                                              \
#name, header, []([[maybe_unused]] ArgumentSource & s, [[maybe_unused]] SweepWorld & w) { __VA_ARGS__ } \
  }
// ENTRY with nullptr in the reason field and true as the disturbing flag. It is used for calls
// that tear down or replace state the world holds, such as EndSoundSystem, DeleteAllSoundHandles
// and ChangeWindowMode.
#define DISTURBING_ENTRY(header, name, ...)                                                                           \
  PublicCall {                                                                                                        \
#name, header, []([[maybe_unused]] ArgumentSource & s, [[maybe_unused]] SweepWorld & w) { __VA_ARGS__ }, nullptr, \
                                                                                                          true        \
  }
// Lists a call with a null runner and a reason string in the fourth field. The table still names
// the call while giving it nothing to run.
#define LEFT_OUT(header, name, reason) \
  PublicCall { #name, header, nullptr, reason }

}  // namespace

// Returns the input table, built once as a function-local static. Calls that release or set
// something are followed by their counterpart: StartInputDevices after ReleaseInputDevices,
// SetupJoypads after ReleaseJoypads, and ClearKeyFlag1 or ClearKeyFlag2 after the matching setter.
// This way the next entry finds devices up and flags clear.
const std::vector<PublicCall>& InputCalls() {
  // In GetPadInputBits the pad comes from the Range shape over {1, 16} and the keyboard bit from
  // the Flags shape over the single flag, and the two are OR-ed. For example, pad 1 with the flag
  // passes 1 | PAD_WITH_KEYBOARD. GetClipboardText uses a static 64-byte buffer whose size
  // argument has 64 as both ordinary and largest value.
  static const std::vector<PublicCall> table = {
    ENTRY("input.h", StartInputDevices, StartInputDevices();),
    ENTRY("input.h", ReleaseInputDevices, ReleaseInputDevices(); StartInputDevices();),
    ENTRY("input.h", SetupJoypads, SetupJoypads();),
    ENTRY("input.h", ReleaseJoypads, ReleaseJoypads(); SetupJoypads();),
    ENTRY("input.h", RefreshKeyboardState, RefreshKeyboardState();),
    ENTRY("input.h", RefreshJoypadState, RefreshJoypadState(s.Int("padIndex", 0));),
    ENTRY("input.h", IsKeyDown, IsKeyDown(s.Int("key", 0x1C));),
    // The pad number (1-16, as the header states) and the keyboard flag are drawn apart, so that every
    // pad meets the flag and the flag comes alone.
    ENTRY(
        "input.h", GetPadInputBits, static constexpr int32_t kPadNumbers[] = {1, 16};
        static constexpr int32_t kKeyboardFlag[] = {PAD_WITH_KEYBOARD};
        const int pad = s.Value("kind (pad number)", {kPadNumbers, 2, ValueShape::Range}, 1);
        const int keyboard = s.Value("kind (keyboard flag)", {kKeyboardFlag, 1, ValueShape::Flags}, PAD_WITH_KEYBOARD);
        GetPadInputBits(pad | keyboard);),
    ENTRY("input.h", StopJoypadVibration, StopJoypadVibration(s.Int("pad", 1));),
    ENTRY("input.h", ProcessJoypadEffects, ProcessJoypadEffects();),
    ENTRY("input.h", RefreshEffectPlayState, RefreshEffectPlayState();),
    ENTRY("input.h", ReacquireInputDevices, ReacquireInputDevices();),
    ENTRY("input.h", SetKeyFlag1, SetKeyFlag1(); ClearKeyFlag1();),
    ENTRY("input.h", ClearKeyFlag1, ClearKeyFlag1();),
    ENTRY("input.h", SetKeyFlag2, SetKeyFlag2(); ClearKeyFlag2();),
    ENTRY("input.h", ClearKeyFlag2, ClearKeyFlag2();),
    ENTRY("input.h", GetClipboardText, static char buffer[64]; char* out = s.Nullable("buffer", buffer);
          const int size = s.Length("bufferSize", sizeof buffer, sizeof buffer); GetClipboardText(out, size);),
    ENTRY("input.h", SetClipboardText, const char* text = s.Text("text", "text");
          SetClipboardText(s.Nullable("text", text));),
  };
  // Reference to the static input table, valid for the rest of the program.
  return table;
}

// Returns the sound table, built once on the first call. Entries that change load settings put
// them back after one LoadSoundFile of the fixture, whose result MadeSound deletes: the load mode
// returns to SOUND_LOAD_WHOLE and the decoder mask to 0. Every play is followed by a stop, and the
// play entries also stop w.sound, so no sound keeps playing into the next entry.
const std::vector<PublicCall>& SoundCalls() {
  // bufferCount uses the Range shape over kBufferCounts with 2 as its ordinary value. The stream
  // entries make a sound with AddSoundData(-1) and hold it in an OwnSound. They add the file or
  // memory image to it, then play and stop it before the owner deletes it. Memory sizes drop to 0
  // when the data pointer comes back null.
  static const std::vector<PublicCall> table = {
    ENTRY("sound.h", InitSoundSystem, InitSoundSystem();),
    DISTURBING_ENTRY("sound.h", EndSoundSystem, EndSoundSystem(); InitSoundSystem();),
    ENTRY("sound.h", EndSoundCapture, EndSoundCapture();),
    ENTRY("sound.h", UpdateStreamSounds, UpdateStreamSounds();),
    ENTRY("sound.h", UpdateSoftSoundPlayers, UpdateSoftSoundPlayers();),
    ENTRY("sound.h", UpdateMidiPlayState, UpdateMidiPlayState();),
    ENTRY("sound.h", OnMidiNotify, OnMidiNotify();),
    ENTRY("sound.h", EndCurrentMusic, EndCurrentMusic();),
    ENTRY("sound.h", AddSoundData,
          MadeSound(AddSoundData(static_cast<int>(s.Handle("handle", HandleClass::Sound, -1))));),
    ENTRY("sound.h", GetSoundTotalSample, GetSoundTotalSample(DrawSound(s, w));),
    ENTRY("sound.h", GetSoundTotalTime, GetSoundTotalTime(DrawSound(s, w));),
    ENTRY("sound.h", CheckSoundHandle, CheckSoundHandle(DrawSound(s, w));),
    // The edges include the world's stream sound and playing sound, so the world is made again.
    DISTURBING_ENTRY("sound.h", DeleteSoundHandle,
                     OwnSound own(LoadSoundFromMemoryImage(w.wavFile.data(), WavSize(w), 1, -1));
                     const int handle = static_cast<int>(s.Handle("handle", HandleClass::Sound, own.handle));
                     const int unused = s.Int("unused", 0); DeleteSoundHandle(handle, unused);),
    DISTURBING_ENTRY("sound.h", DeleteAllSoundHandles, DeleteAllSoundHandles(s.Int("unused", 0));),
    ENTRY("sound.h", SetSoundLoadMode,
          SetSoundLoadMode(static_cast<unsigned>(s.Value("mode", HeaderValues("SOUND_LOAD_"), SOUND_LOAD_FILE_IMAGE)));
          MadeSound(LoadSoundFile(kWavFileName, 1, -1)); SetSoundLoadMode(SOUND_LOAD_WHOLE);),
    ENTRY("sound.h", GetSoundLoadMode, GetSoundLoadMode();),
    ENTRY("sound.h", SetSoundDecoderMask,
          SetSoundDecoderMask(
              s.Value("mask", HeaderValues("SoundDecoderBit", ValueShape::Flags), SOUND_DECODER_WAVE_ACM));
          MadeSound(LoadSoundFile(kWavFileName, 1, -1)); SetSoundDecoderMask(0);),
    ENTRY("sound.h", GetSoundDecoderMask, GetSoundDecoderMask();),
    ENTRY("sound.h", LoadSoundFile, const char* name = s.Text("name", kWavFileName);
          const int buffers = s.Value("bufferCount", {kBufferCounts, 2, ValueShape::Range}, 2);
          const int sharedStream = static_cast<int>(s.Handle("sharedStream", HandleClass::Sound, -1));
          MadeSound(LoadSoundFile(s.Nullable("name", name), buffers, sharedStream));),
    ENTRY("sound.h", LoadSoundFromMemoryImage, const void* data = s.Nullable("data", w.wavFile.data());
          const int size = s.Length("size", WavSize(w), WavSize(w));
          const int buffers = s.Value("bufferCount", {kBufferCounts, 2, ValueShape::Range}, 2);
          const int sharedStream = static_cast<int>(s.Handle("sharedStream", HandleClass::Sound, -1));
          MadeSound(LoadSoundFromMemoryImage(data, data ? size : 0, buffers, sharedStream));),
    // A play that waits ends with the world's sound, 10 ms of it at the output's own pace.
    ENTRY("sound.h", PlaySoundHandle, const int handle = DrawSound(s, w);
          const int type = s.Value("playType", HeaderValues("SOUND_PLAY_"), SOUND_PLAY_BACKGROUND);
          const int fromStart = s.Int("fromStart", 1); PlaySoundHandle(handle, type, fromStart);
          StopSoundHandle(handle); StopSoundHandle(w.sound);),
    ENTRY("sound.h", StopSoundHandle, PlaySoundHandle(w.sound, SOUND_PLAY_BACKGROUND, 1);
          StopSoundHandle(DrawSound(s, w)); StopSoundHandle(w.sound);),
    ENTRY("sound.h", GetSoundHandlePosition, GetSoundHandlePosition(DrawSound(s, w));),
    ENTRY("sound.h", AddStreamSoundFile, OwnSound own(AddSoundData(-1));
          const char* path = s.Text("path", kWavFileName); const int loops = s.Int("loopCount", 1);
          const int handle = static_cast<int>(s.Handle("handle", HandleClass::Sound, own.handle));
          const int kind = s.Value("kind", HeaderValues("SOUND_LOAD_"), SOUND_LOAD_STREAM_FILE);
          const int sharedStream = static_cast<int>(s.Handle("sharedStream", HandleClass::Sound, -1));
          AddStreamSoundFile(s.Nullable("path", path), loops, handle, kind, sharedStream);
          PlaySoundHandle(own.handle, 1, 1); StopSoundHandle(own.handle);),
    ENTRY("sound.h", AddStreamSoundMemory, OwnSound own(AddSoundData(-1));
          const void* image = s.Nullable("image", w.wavFile.data());
          const int size = s.Length("size", WavSize(w), WavSize(w)); const int loops = s.Int("loopCount", 1);
          const int handle = static_cast<int>(s.Handle("handle", HandleClass::Sound, own.handle));
          const int kind = s.Value("kind", HeaderValues("SOUND_LOAD_"), SOUND_LOAD_WHOLE);
          const int sharedStream = static_cast<int>(s.Handle("sharedStream", HandleClass::Sound, -1));
          AddStreamSoundMemory(image, image ? size : 0, loops, handle, kind, sharedStream);
          PlaySoundHandle(own.handle, 1, 1); StopSoundHandle(own.handle);),
    ENTRY("sound.h", PrimeStreamSound, OwnSound own(AddSoundData(-1));
          AddStreamSoundMemory(w.wavFile.data(), WavSize(w), 0, own.handle, 2, -1);
          PrimeStreamSound(static_cast<int>(s.Handle("handle", HandleClass::Sound, own.handle)));),
  };
  // Reference to the static sound table, valid for the rest of the program.
  return table;
}

// Returns the window table, built once on the first call. The ApiLock entries keep enters and
// leaves paired, including one nested pair. ChangeWindowMode is followed by ChangeWindowMode(1)
// and SetCursorVisible by SetCursorVisible(1). FinishLibrary is listed through LEFT_OUT with its
// reason instead of being run.
const std::vector<PublicCall>& WindowCalls() {
  // Out-parameter entries such as QueryDesktopMode, GetWindowScale and QueryMousePosition give
  // each pointer its own label. The source can therefore make any one of them null while the
  // others still point at locals.
  static const std::vector<PublicCall> table = {
    // Once the library is up, a second start-up must be refused.
    ENTRY("window.h", InitializeLibrary, InitializeLibrary();),
    LEFT_OUT("window.h", FinishLibrary,
             "the sweep's own tear-down: each drawing path ends with it, and the tracked-block check follows"),
    ENTRY("window.h", ProcessWindowMessages, ProcessWindowMessages();),
    ENTRY("window.h", ApiLockEnter, ApiLockEnter(); ApiLockEnter(); ApiLockLeave(); ApiLockLeave();),
    ENTRY("window.h", ApiLockLeave, ApiLockEnter(); ApiLockLeave();),
    DISTURBING_ENTRY("window.h", ChangeWindowMode, ChangeWindowMode(s.Int("windowed", 0)); ChangeWindowMode(1);),
    ENTRY("window.h", ChangeWindowTitle, const char* text = s.Text("text", "Sweep");
          ChangeWindowTitle(s.Nullable("text", text));),
    ENTRY("window.h", ApplyWindowIcon, ApplyWindowIcon(s.Int("id", 101));),
    ENTRY("window.h", IsQuitRequested, IsQuitRequested();),
    ENTRY("window.h", GetMainWindow, GetMainWindow();),
    ENTRY("window.h", IsWindowedMode, IsWindowedMode();),
    ENTRY("window.h", IsWindowActive, IsWindowActive();),
    ENTRY("window.h", GetRunWhileInactive, GetRunWhileInactive();),
    ENTRY("window.h", IsMMXUsable, IsMMXUsable();),
    ENTRY("window.h", IsWindowClosing, IsWindowClosing();),
    ENTRY("window.h", QueryDesktopMode, int width; int height; int bits; int* widthOut = s.Nullable("width", &width);
          int* heightOut = s.Nullable("height", &height); int* bitsOut = s.Nullable("bits", &bits);
          QueryDesktopMode(widthOut, heightOut, bitsOut);),
    ENTRY("window.h", GetWindowScale, double x; double y; double* xOut = s.Nullable("x", &x);
          double* yOut = s.Nullable("y", &y); GetWindowScale(xOut, yOut);),
    ENTRY("window.h", GetClientScreenRect, RECT rect; GetClientScreenRect(s.Nullable("out", &rect));),
    ENTRY("window.h", SetCursorVisible, SetCursorVisible(s.Int("flag", 0)); SetCursorVisible(1);),
    ENTRY("window.h", QueryMousePosition, int x; int y; int* xOut = s.Nullable("x", &x);
          int* yOut = s.Nullable("y", &y); QueryMousePosition(xOut, yOut);),
    ENTRY("window.h", MoveMouseCursor, const int x = s.Int("x", 10); const int y = s.Int("y", 10);
          MoveMouseCursor(x, y);),
  };
  // Reference to the static window table, valid for the rest of the program.
  return table;
}

}  // namespace public_calls
