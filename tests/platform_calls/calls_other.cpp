// Table entries of platform/com.h, imm.h and shell.h, the functions that make the device objects
// (d3d9.h, ddraw.h, dsound.h, dinput.h), and the stand-in's own helpers that its headers declare:
// display modes, module exports, MPEG audio frame headers and the window surface.
#include <climits>
#include <cstring>

#include "platform/com.h"
#include "platform/d3d9.h"
#include "platform/ddraw.h"
#include "platform/dinput.h"
#include "platform/display_modes.h"
#include "platform/dmusic.h"
#include "platform/dshow.h"
#include "platform/dsound.h"
#include "platform/file_wildcard.h"
#include "platform/imm.h"
#include "platform/module_registry.h"
#include "platform/mpeg_audio.h"
#include "platform/shell.h"
#include "platform/window_surface.h"
#include "platform_call_checks.h"
#include "platform_call_table.h"

namespace platform_calls {

namespace {

// Builds a table of platform calls, each pairing a call's name and header with a lambda that draws
// the call's arguments from a PlatformSource and runs it against a PlatformWorld. ENTRY turns the
// trailing tokens into that lambda's body and marks both parameters maybe_unused, since many
// bodies ignore one of them. Where a body gets a resource (an object, a registration, an input
// context), it also puts it back: it releases the object, revokes the registration or releases the
// context. The helpers before the table pick class ids, interfaces and input contexts from fixed
// lists, and the table is built once, on the first call to OtherCalls.
#define ENTRY(name, header, ...)                                                                               \
  PlatformCall {                                                                                               \
#name, header, []([[maybe_unused]] PlatformSource & s, [[maybe_unused]] PlatformWorld & w) { __VA_ARGS__ } \
  }

// The classes the stand-in's registry knows, and one it does not.
const CLSID& DrawClassId(PlatformSource& s) {
  static const CLSID kUnknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  static const CLSID* const kClasses[] = {&CLSID_FilterGraph,  &CLSID_MemoryAllocator, &CLSID_FilterMapper,
                                          &CLSID_SystemClock,  &CLSID_NullRenderer,    &CLSID_FileSource,
                                          &CLSID_DirectInput8, &CLSID_DirectInput,     &CLSID_DirectDraw7,
                                          &CLSID_DirectSound,  &CLSID_AudioRender,     &kUnknown};
  // The count passed is the array's own size, twelve, so kUnknown, the last entry, can be drawn
  // like any listed class as long as Choice stays below that count.
  return *kClasses[s.Choice("classId", static_cast<int>(std::size(kClasses)))];
}

const IID& DrawInterface(PlatformSource& s) {
  static const IID* const kInterfaces[] = {
      &IID_IUnknown,       &IID_IGraphBuilder, &IID_IMemAllocator, &IID_IReferenceClock, &IID_IBaseFilter,
      &IID_IDirectInput8A, &IID_IDirectDraw7,  &IID_IDirectSound,  &IID_IClassFactory,   &IID_IMediaControl};
  // The interface is drawn apart from the class, so any of the twelve classes can be paired with
  // any of these ten interfaces, including pairs a class may not provide.
  return *kInterfaces[s.Choice("iid", static_cast<int>(std::size(kInterfaces)))];
}

// A class object the program registers: a factory that makes nothing.
struct RefusingFactory : IClassFactory {
  // The out pointer is cleared before the id is tested, so on E_NOINTERFACE the caller is left
  // holding null rather than stale memory; a null out pointer is refused before anything is
  // written.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Only these two ids hand out the factory itself, and the AddRef lets the caller's later
    // Release balance the count.
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = this;
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  // The count starts at 1 and nothing is freed when it drops: each factory lives on the stack of
  // the entry that makes it and ends with that entry's scope.
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  // Every request fails with E_NOINTERFACE whatever class or id is asked for, and the out pointer
  // is nulled when one is given.
  HRESULT CreateInstance(LPUNKNOWN, REFIID, void** object) override {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }
  // Lock requests are accepted and ignored, since there is no server lifetime to hold.
  HRESULT LockServer(BOOL) override { return S_OK; }
  ULONG references = 1;
};

// The context must point to an int, which goes up once per reported device. Returning TRUE asks
// the enumeration to go on to the next device.
BOOL CountSoundDevice(GUID*, LPCSTR, LPCSTR, LPVOID context) {
  ++*static_cast<int*>(context);
  return TRUE;
}

// The real context taken from the world's window is passed as the ordinary value, so the draw can
// either keep it or replace it with another handle.
HIMC DrawContext(PlatformSource& s, const PlatformWorld& w, HIMC ordinary) {
  return static_cast<HIMC>(DrawHandle(s, "context", w, ordinary));
}

}  // namespace

// The function-local static is initialised once, on the first call; C++ makes that first
// initialisation thread-safe. Each later call returns the same vector, so the lambdas and names
// stay valid for the rest of the program.
const std::vector<PlatformCall>& OtherCalls() {
  // Clean-up in each body depends on what the drawn arguments left behind. For example,
  // CoCreateInstance releases only when the call succeeded and object was set, because a null out
  // pointer from Nullable leaves object null. CoRevokeClassObject first registers its own class to
  // get a real cookie. If the drawn cookie differs, it also revokes the real one. The Imm entries
  // take the window's context first and release it at the end, whatever target was drawn.
  // ImmAssociateContext restores the previous association only when the drawn window is the
  // world's own.
  static const std::vector<PlatformCall> table = {
    ENTRY(CoInitialize, "com.h", char reserved[8];
          void* reservedIn = s.Choice("reserved (not null)", 2) == 1 ? reserved : nullptr;
          if (SUCCEEDED(CoInitialize(reservedIn))) CoUninitialize();),
    ENTRY(CoUninitialize, "com.h", CoInitialize(nullptr); CoUninitialize();),
    ENTRY(CoCreateInstance, "com.h", const CLSID& classId = DrawClassId(s);
          const DWORD context = static_cast<DWORD>(s.Value("context", {CLSCTX_INPROC_SERVER, CLSCTX_ALL, CLSCTX_INPROC,
                                                                       CLSCTX_LOCAL_SERVER, CLSCTX_REMOTE_SERVER, 0}));
          const IID& iid = DrawInterface(s); void* object = nullptr; void** objectOut = s.Nullable("object", &object);
          if (SUCCEEDED(CoCreateInstance(classId, nullptr, context, iid, objectOut)) &&
              object) static_cast<IUnknown*>(object)
              ->Release();),
    ENTRY(CoTaskMemAlloc, "com.h", CoTaskMemFree(CoTaskMemAlloc(s.Size("bytes", 16)));),
    ENTRY(CoTaskMemFree, "com.h", void* block = CoTaskMemAlloc(16); void* target = s.Nullable("block", block);
          CoTaskMemFree(target); if (target != block) CoTaskMemFree(block);),
    ENTRY(CoRegisterClassObject, "com.h", RefusingFactory factory; const CLSID& classId = DrawClassId(s);
          IUnknown* object = s.Nullable("classObject", static_cast<IUnknown*>(&factory));
          const DWORD context = static_cast<DWORD>(s.Value("context", {CLSCTX_INPROC_SERVER, CLSCTX_ALL, 0}));
          const DWORD flags = static_cast<DWORD>(s.Value("flags", {REGCLS_MULTIPLEUSE, REGCLS_SINGLEUSE, 2}));
          DWORD cookie = 0; DWORD* cookieOut = s.Nullable("cookie", &cookie);
          if (SUCCEEDED(CoRegisterClassObject(classId, object, context, flags, cookieOut)) && cookieOut)
              CoRevokeClassObject(cookie);),
    ENTRY(CoRevokeClassObject, "com.h", RefusingFactory factory; static const CLSID kOwn = {0x1, 0x2, 0x3, {4}};
          DWORD cookie = 0; CoRegisterClassObject(kOwn, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
          const DWORD target = s.Unsigned("cookie", cookie); CoRevokeClassObject(target);
          if (target != cookie) CoRevokeClassObject(cookie);),
    ENTRY(CoFreeUnusedLibraries, "com.h", CoFreeUnusedLibraries();),
    ENTRY(ImmGetContext, "imm.h", HWND window = DrawWindow(s, "window", w);
          if (HIMC context = ImmGetContext(window)) ImmReleaseContext(window, context);),
    ENTRY(ImmReleaseContext, "imm.h", HIMC context = ImmGetContext(w.window); HWND window = DrawWindow(s, "window", w);
          HIMC target = DrawContext(s, w, context); ImmReleaseContext(window, target);
          if (window != w.window || target != context) ImmReleaseContext(w.window, context);),
    ENTRY(ImmAssociateContext, "imm.h", HIMC context = ImmGetContext(w.window);
          HWND window = DrawWindow(s, "window", w); HIMC target = DrawContext(s, w, context);
          HIMC previous = ImmAssociateContext(window, target);
          if (window == w.window) ImmAssociateContext(w.window, previous ? previous : context);
          ImmReleaseContext(w.window, context);),
    ENTRY(ImmGetCompositionStringA, "imm.h", HIMC context = ImmGetContext(w.window);
          HIMC target = DrawContext(s, w, context);
          const DWORD index = static_cast<DWORD>(s.Value(
              "index", {GCS_COMPSTR, GCS_COMPREADSTR, GCS_COMPCLAUSE, GCS_CURSORPOS, GCS_RESULTSTR, 0, 0x1000}));
          char buffer[64]; void* out = s.Nullable("buffer", buffer);
          ImmGetCompositionStringA(target, index, out, static_cast<DWORD>(s.Length("bufferLength", 64, 64, false)));
          ImmReleaseContext(w.window, context);),
    ENTRY(ImmSetCompositionStringA, "imm.h", HIMC context = ImmGetContext(w.window);
          HIMC target = DrawContext(s, w, context);
          const DWORD index = static_cast<DWORD>(s.Value("index", {SCS_SETSTR, GCS_COMPSTR, 0, 0x1000}));
          char composition[16] = "\x82\xA0"
                                 "abc";
          void* compositionIn = s.Nullable("composition", composition);
          const DWORD compositionLength = static_cast<DWORD>(s.Length("compositionLength", 5, 16, false));
          char reading[16] = "abc"; void* readingIn = s.Nullable("reading", reading);
          const DWORD readingLength = static_cast<DWORD>(s.Length("readingLength", 3, 16, false));
          ImmSetCompositionStringA(target, index, compositionIn, compositionLength, readingIn, readingLength);
          ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0); ImmReleaseContext(w.window, context);),
    ENTRY(ImmGetCandidateListA, "imm.h", HIMC context = ImmGetContext(w.window);
          HIMC target = DrawContext(s, w, context); const DWORD index = s.Unsigned("index", 0);
          alignas(8) unsigned char list[256];
          CANDIDATELIST* out = s.Nullable("list", reinterpret_cast<CANDIDATELIST*>(list));
          ImmGetCandidateListA(target, index, out, static_cast<DWORD>(s.Length("bufferLength", 256, 256, false)));
          ImmReleaseContext(w.window, context);),
    ENTRY(ImmGetOpenStatus, "imm.h", HIMC context = ImmGetContext(w.window);
          ImmGetOpenStatus(DrawContext(s, w, context)); ImmReleaseContext(w.window, context);),
    ENTRY(ImmSetOpenStatus, "imm.h", HIMC context = ImmGetContext(w.window); HIMC target = DrawContext(s, w, context);
          ImmSetOpenStatus(target, s.Int("open", TRUE)); ImmSetOpenStatus(context, FALSE);
          ImmReleaseContext(w.window, context);),
    ENTRY(ImmNotifyIME, "imm.h", HIMC context = ImmGetContext(w.window); HIMC target = DrawContext(s, w, context);
          const DWORD action = static_cast<DWORD>(s.Value("action", {NI_COMPOSITIONSTR, 0, 0x10, 0x16}));
          const DWORD index = static_cast<DWORD>(s.Value("index", {CPS_CANCEL, CPS_COMPLETE, 0, 2, 3}));
          ImmNotifyIME(target, action, index, s.Unsigned("value", 0)); ImmReleaseContext(w.window, context);),
    ENTRY(DragQueryFileA, "shell.h", HDROP drop = static_cast<HDROP>(DrawHandle(s, "drop", w, nullptr));
          const UINT index = s.Unsigned("index", 0); char file[MAX_PATH]; char* out = s.Nullable("file", file);
          DragQueryFileA(drop, index, out, static_cast<UINT>(s.Length("size", MAX_PATH, MAX_PATH, false)));),
    ENTRY(DragFinish, "shell.h", DragFinish(static_cast<HDROP>(DrawHandle(s, "drop", w, nullptr)));),
    ENTRY(Direct3DCreate9, "d3d9.h",
          if (IDirect3D9* direct3d = Direct3DCreate9(s.Unsigned("sdkVersion", D3D_SDK_VERSION))) direct3d->Release();),
    ENTRY(Direct3DCreate9Ex, "d3d9.h", const UINT version = s.Unsigned("sdkVersion", D3D_SDK_VERSION);
          IDirect3D9Ex* direct3d = nullptr; IDirect3D9Ex** out = s.Nullable("direct3d", &direct3d);
          if (SUCCEEDED(Direct3DCreate9Ex(version, out)) && direct3d) direct3d->Release();),
    ENTRY(CreateDirectDrawInstance, "ddraw.h", const IID& iid = DrawInterface(s); void* object = nullptr;
          void** out = s.Nullable("object", &object);
          if (SUCCEEDED(platform::CreateDirectDrawInstance(nullptr, iid, out)) && object) static_cast<IUnknown*>(object)
              ->Release();),
    ENTRY(DirectSoundEnumerateA, "dsound.h", int count = 0;
          LPDSENUMCALLBACKA callback = s.Nullable("callback", &CountSoundDevice);
          DirectSoundEnumerateA(callback, &count);),
    ENTRY(
        DirectSoundCreate, "dsound.h", IDirectSound* sound = nullptr; static const GUID kNoDevice = {1, 2, 3, {4}};
        const int device = s.Choice("device", 2); IDirectSound** out = s.Nullable("directSound", &sound);
        if (SUCCEEDED(DirectSoundCreate(device == 1 ? &kNoDevice : nullptr, out, nullptr)) && sound) sound->Release();),
    ENTRY(OnKeyboardEvent, "dinput.h", const int scancode = s.Int("sdlScancode", 4);
          platform::OnKeyboardEvent(scancode, true); platform::OnKeyboardEvent(scancode, false);),
    ENTRY(ReleaseAllKeys, "dinput.h", platform::ReleaseAllKeys();),
    ENTRY(MatchFileWildcard, "file_wildcard.h", const char* pattern = s.Text("pattern", "*.txt");
          const char* name = s.Text("name", "a.b.txt"); const int charSet = s.Int("charSet", 0);
          platform::MatchFileWildcard(pattern, name, platform::IsCp932LeadByteAt, charSet);),
    ENTRY(IsCp932LeadByteAt, "file_wildcard.h",
          platform::IsCp932LeadByteAt(s.Text("text", "\x82\xA0"), s.Int("charSet", 0));),
    ENTRY(operator==, "types.h", const int choice = s.Choice("b", 3);
          operator==(IID_IUnknown, choice == 1   ? IID_IClassFactory
                                   : choice == 2 ? CLSID_FilterGraph
                                                 : IID_IUnknown);),
    ENTRY(ListDisplayModes, "display_modes.h", platform::ListDisplayModes();),
    ENTRY(CurrentDisplayMode, "display_modes.h", platform::CurrentDisplayMode();),
    ENTRY(ExportOf, "module_registry.h", platform::ExportOf(&GetTickCount);),
    ENTRY(ReadMpegAudioFrameHeader, "mpeg_audio.h", uint8_t header[4];
          const uint32_t word = s.Unsigned("header", 0xFFFB9064u);
          for (int i = 0; i < 4; ++i) header[i] = static_cast<uint8_t>(word >> (24 - 8 * i));
          platform::MpegAudioFrameHeader out; platform::ReadMpegAudioFrameHeader(header, &out);),
    ENTRY(ReadSizedMpegAudioFrameHeader, "mpeg_audio.h", uint8_t header[4];
          const uint32_t word = s.Unsigned("header", 0xFFFB9064u);
          for (int i = 0; i < 4; ++i) header[i] = static_cast<uint8_t>(word >> (24 - 8 * i));
          platform::MpegAudioFrameHeader out; platform::ReadSizedMpegAudioFrameHeader(header, &out);),
    // The pixels are as many as the width, height and pitch say (the caller's part); the place they go
    // takes any edge.
    ENTRY(PresentToWindow, "window_surface.h", static uint32_t pixels[64 * 64];
          HWND window = DrawWindow(s, "window", w);
          const int width = static_cast<int>(s.Value("width", {64, 0, 1, -1}));
          const int height = static_cast<int>(s.Value("height", {64, 0, 1, -1}));
          const int pitch = static_cast<int>(s.Value("pitch", {256, 0, 4, -256}));
          RECT destination{s.Int("destination.left", 0), 0, 0, 0}; destination.top = s.Int("destination.top", 0);
          destination.right = s.Int("destination.right", 64); destination.bottom = s.Int("destination.bottom", 64);
          const RECT* destinationIn = s.Nullable("destination", &destination);
          // Rows of |pitch| bytes, the last one `width` pixels long, must lie in the caller's pixels.
          const int64_t rowBytes = pitch < 0 ? -static_cast<int64_t>(pitch) : pitch;
          const bool inside = width <= 0 || height <= 0 ||
                              (static_cast<int64_t>(width) * 4 <= rowBytes &&
                               rowBytes * (height - 1) + static_cast<int64_t>(width) * 4 <= int64_t{sizeof pixels});
          const unsigned char* start = reinterpret_cast<const unsigned char*>(pixels);
          if (pitch < 0 && height > 0) start += rowBytes * (height - 1);
          if (inside) platform::PresentToWindow(window, start, width, height, pitch, destinationIn);),
  };
  // Each MPEG entry splits its word high byte first, so 0xFFFB9064 becomes FF, FB, 90, 64 in
  // header[0..3]. In PresentToWindow, the default 64 by 64 with pitch 256 gives rowBytes 256. Here
  // 64*4 = 256 ≤ 256, and 256*63 + 256 = 16384 equals sizeof pixels, so the call goes ahead. With
  // pitch -256, start moves to byte 16128, the last row, and rows are walked upward. With pitch 4
  // and width 64, 256 > 4, so the call is skipped. A zero or negative width or height always
  // counts as inside.
  return table;
}

}  // namespace platform_calls
