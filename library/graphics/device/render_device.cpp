// Creation, probing and release of the hardware path's objects: DirectDraw 7 (display modes and
// vertical blank), the Direct3D 9 object (9Ex when the system has it), the device with its back
// buffer and swap chain, the texture format table, the Z buffer, the sub back buffer and the
// brightness volume texture. Every failure is one log line and -1; the caller falls back to the
// software path.
#include "graphics/device/render_device.h"

#include "graphics/device/device_state_cache.h"
#include "graphics/device/display_modes.h"
#include "graphics/graphs/draw_state.h"
#include "graphics/graphs/screen_settings.h"
#include "graphics/graphs/screens.h"
#include "graphics/models/model_buffers.h"
#include "graphics/models/shader_pack.h"
#include "platform/com.h"
#include "window/window_services.h"

RenderDeviceState g_renderDevice;

namespace {

// Releases the object if set and then nulls the pointer, so a later call, or a re-creation that
// begins with this call, never releases the same object twice.
template <typename Object>
void ReleaseAndClear(Object*& object) {
  if (object) object->Release();
  object = nullptr;
}

// ---- The texture format table ----
// For each entry, the formats tried in order with the log name of each; the first the device
// supports wins. Entries with a fall-back take another entry's format when none is supported.
struct FormatCandidate {
  D3DFORMAT format;
  const char* name;
};
// Rules are processed in array order, so a fallbackIndex must name an entry placed earlier in
// kFormatRules. Color32 falls back to Color16, which comes first.
struct FormatRule {
  int index;
  FormatCandidate candidates[3];
  // Only the first candidateCount slots of candidates are tried. Any slot beyond them stays zero.
  int candidateCount;
  int fallbackIndex;  // -1: none (a failure, or 0 stored for drawable entries).
  bool drawable;      // Checked with D3DUSAGE_RENDERTARGET; failing stores 0 and goes on.
  const char* found;  // printf format with the candidate's name.
  const char* missing;
};

// The Alpha32 and AlphaTest16 entries are filled here before the DXT pass runs, because that pass
// copies them for DXT formats the adapter lacks.
const FormatRule kFormatRules[] = {
    {kTextureFormatColor16,
     {{D3DFMT_R5G6B5, "Z_D3DFMT_R5G6B5"}, {D3DFMT_X1R5G5B5, "Z_D3DFMT_X1R5G5B5"}},
     2,
     -1,
     false,
     "16bit カラーフォーマットは %s です",
     "使用できる 16bit カラーフォーマットが見つかりませんでした\n"},
    {kTextureFormatColor32,
     {{D3DFMT_X8R8G8B8, "Z_D3DFMT_X8R8G8B8"}},
     1,
     kTextureFormatColor16,
     false,
     "32bit カラーフォーマットは %s です",
     nullptr},
    {kTextureFormatAlpha16,
     {{D3DFMT_A4R4G4B4, "Z_D3DFMT_A4R4G4B4"}, {D3DFMT_A8R8G8B8, "Z_D3DFMT_A8R8G8B8"}},
     2,
     -1,
     false,
     "アルファ付き 16bit カラーフォーマットは %s です",
     "使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n"},
    {kTextureFormatAlpha32,
     {{D3DFMT_A8R8G8B8, "Z_D3DFMT_A8R8G8B8"}, {D3DFMT_A4R4G4B4, "Z_D3DFMT_A4R4G4B4"}},
     2,
     -1,
     false,
     "アルファ付き 32bit カラーフォーマットは %s です",
     "使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n"},
    {kTextureFormatAlphaTest16,
     {{D3DFMT_A1R5G5B5, "Z_D3DFMT_A1R5G5B5"},
      {D3DFMT_A8R8G8B8, "Z_D3DFMT_A8R8G8B8"},
      {D3DFMT_A4R4G4B4, "Z_D3DFMT_A4R4G4B4"}},
     3,
     -1,
     false,
     "アルファテスト用 16bit カラーフォーマットは %s です",
     "使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n"},
    {kTextureFormatAlphaTest32,
     {{D3DFMT_A8R8G8B8, "Z_D3DFMT_A8R8G8B8"},
      {D3DFMT_A1R5G5B5, "Z_D3DFMT_A1R5G5B5"},
      {D3DFMT_A4R4G4B4, "Z_D3DFMT_A4R4G4B4"}},
     3,
     -1,
     false,
     "アルファテスト用 32bit カラーフォーマットは %s です",
     "使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n"},
};

// Format i is stored at table entry kTextureFormatDxt1 + i, so the five DXT entries must be
// consecutive in the table's numbering.
const D3DFORMAT kDxtFormats[5] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
// Each found line pairs with kDxtNames at the same index. An unsupported format gets the same line
// with a different word in place of the name.
const char* const kDxtFoundLines[5] = {"ＤＸＴ１テクスチャフォーマットは%s", "ＤＸＴ２テクスチャフォーマットは%s",
                                       "ＤＸＴ３テクスチャフォーマットは%s", "ＤＸＴ４テクスチャフォーマットは%s",
                                       "ＤＸＴ５テクスチャフォーマットは%s"};
const char* const kDxtNames[5] = {" Z_D3DFMT_DXT1 です", " Z_D3DFMT_DXT2 です", " Z_D3DFMT_DXT3 です",
                                  " Z_D3DFMT_DXT4 です", " Z_D3DFMT_DXT5 です"};

// Asks the adapter whether a texture of `format` with `usage` can be made while the display uses
// ScreenFormat. ScreenFormat must therefore be set before any format is chosen.
bool FormatSupported(D3DFORMAT format, DWORD usage) {
  return SUCCEEDED(g_renderDevice.Direct3D->CheckDeviceFormat(
      D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, g_renderDevice.ScreenFormat, usage, D3DRTYPE_TEXTURE, format));
}

// The first supported candidate; its log name through `name`. D3DFMT_UNKNOWN when none.
D3DFORMAT FirstSupported(const FormatCandidate* candidates, int count, DWORD usage, const char** name) {
  // `name` is written only on a match. After D3DFMT_UNKNOWN it still holds whatever an earlier
  // call left there.
  for (int i = 0; i < count; ++i)
    if (FormatSupported(candidates[i].format, usage)) {
      *name = candidates[i].name;
      return candidates[i].format;
    }
  return D3DFMT_UNKNOWN;
}

// Finds the log name of the format an earlier rule stored at `index` by matching it against that
// rule's candidates. It serves the log line of a fallback.
const char* NameOfEntry(int index) {
  for (const FormatRule& rule : kFormatRules)
    if (rule.index == index)
      for (int i = 0; i < rule.candidateCount; ++i)
        if (rule.candidates[i].format == g_renderDevice.TextureFormats[index]) return rule.candidates[i].name;
  return "";
}

// Fills TextureFormats in four passes: depth, the colour rules, DXT and the drawable formats, then
// sets two screen aliases. Only a missing depth format or a missing non-drawable colour format
// returns -1. Drawable entries may stay D3DFMT_UNKNOWN.
int ChooseTextureFormats() {
  RenderDeviceState& device = g_renderDevice;
  D3DFORMAT* table = device.TextureFormats;
  const char* name = nullptr;

  // Depth formats are tried smallest first against the screen format, used as both adapter and
  // render-target format. The first match wins, so D16 is preferred whenever it is allowed.
  const FormatCandidate depth[] = {
      {D3DFMT_D16, "D3DFMT_D16"}, {D3DFMT_D24X8, "D3DFMT_D24X8"}, {D3DFMT_D32, "D3DFMT_D32"}};
  table[kTextureFormatZBuffer] = D3DFMT_UNKNOWN;
  for (const FormatCandidate& candidate : depth)
    if (SUCCEEDED(device.Direct3D->CheckDepthStencilMatch(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, device.ScreenFormat,
                                                          device.ScreenFormat, candidate.format))) {
      table[kTextureFormatZBuffer] = candidate.format;
      WriteLogFormat("Ｚバッファのフォーマットは %s です", candidate.name);
      break;
    }
  if (table[kTextureFormatZBuffer] == D3DFMT_UNKNOWN) {
    AddLogText("使用できる Zバッファフォーマットが見つかりませんでした\n");
    return -1;
  }

  for (const FormatRule& rule : kFormatRules) {
    D3DFORMAT format = FirstSupported(rule.candidates, rule.candidateCount, 0, &name);
    // Example: with no X8R8G8B8 support, Color32 takes whatever Color16 got, say R5G6B5, and logs
    // that entry's candidate name.
    if (format == D3DFMT_UNKNOWN && rule.fallbackIndex >= 0) {
      format = table[rule.fallbackIndex];
      name = NameOfEntry(rule.fallbackIndex);
    }
    if (format == D3DFMT_UNKNOWN) {
      AddLogText(rule.missing);
      return -1;
    }
    table[rule.index] = format;
    WriteLogFormat(rule.found, name);
  }

  // An unsupported DXT1 copies AlphaTest16, and DXT2 to DXT5 copy Alpha32. Both were filled by the
  // rule pass or the function already returned, so no DXT entry stays unknown.
  for (int i = 0; i < 5; ++i) {
    int index = kTextureFormatDxt1 + i;
    if (FormatSupported(kDxtFormats[i], 0)) {
      table[index] = kDxtFormats[i];
      WriteLogFormat(kDxtFoundLines[i], kDxtNames[i]);
    } else {
      table[index] = table[i == 0 ? kTextureFormatAlphaTest16 : kTextureFormatAlpha32];
      WriteLogFormat(kDxtFoundLines[i], "使えません");
    }
  }

  // Drawable entries: the screen's own 16-bit layout first.
  bool screen565 = device.ScreenFormat == D3DFMT_R5G6B5;
  // For an R5G6B5 screen the order is R5G6B5, X1R5G5B5, X8R8G8B8. For any other screen format,
  // X1R5G5B5 is tried before R5G6B5.
  const FormatCandidate drawable16[] = {
      screen565 ? FormatCandidate{D3DFMT_R5G6B5, "D3DFMT_R5G6B5"} : FormatCandidate{D3DFMT_X1R5G5B5, "Z_D3DFMT_R5G5B5"},
      screen565 ? FormatCandidate{D3DFMT_X1R5G5B5, "D3DFMT_R5G5B5"} : FormatCandidate{D3DFMT_R5G6B5, "Z_D3DFMT_R5G6B5"},
      {D3DFMT_X8R8G8B8, "Z_D3DFMT_X8R8G8B8"}};
  const FormatCandidate drawable32[] = {
      {D3DFMT_X8R8G8B8, "Z_D3DFMT_X8R8G8B8"}, {D3DFMT_R5G6B5, "D3DFMT_R5G6B5"}, {D3DFMT_X1R5G5B5, "D3DFMT_R5G5B5"}};
  const FormatCandidate drawableAlpha32[] = {{D3DFMT_A8R8G8B8, "Z_D3DFMT_A8R8G8B8"},
                                             {D3DFMT_A4R4G4B4, "D3DFMT_A4R4G4B4"}};
  struct DrawableRule {
    int index;
    const FormatCandidate* candidates;
    int count;
    const char* found;
    const char* missing;
  };
  const DrawableRule drawableRules[] = {
      {kTextureFormatDrawable16, drawable16, 3, "描画用 16bit カラーフォーマットは %s です",
       "使用できる描画用 16bit カラーフォーマットがありませんでした\n"},
      {kTextureFormatDrawable32, drawable32, 3, "描画用 32bit カラーフォーマットは %s です",
       "使用できる描画用 32bit カラーフォーマットがありませんでした\n"},
      {kTextureFormatDrawableAlpha32, drawableAlpha32, 2, "描画用アルファ付き 32bit カラーフォーマットは %s です",
       "使用できる描画用アルファ付き 32bit カラーフォーマットがありませんでした\n"},
  };
  for (const DrawableRule& rule : drawableRules) {
    // D3DUSAGE_RENDERTARGET checks that the format can be drawn into. A failure stores
    // D3DFMT_UNKNOWN, only logs, and the loop goes on.
    table[rule.index] = FirstSupported(rule.candidates, rule.count, D3DUSAGE_RENDERTARGET, &name);
    if (table[rule.index] == D3DFMT_UNKNOWN)
      AddLogText(rule.missing);
    else
      WriteLogFormat(rule.found, name);
  }

  // In windowed mode CreateDirect3DDevice may already have updated ColorBits from the desktop
  // format. Any depth other than 32 selects the 16-bit entries.
  bool screen32 = g_screenSettings.ColorBits == 32;
  table[kTextureFormatDrawableScreen] = table[screen32 ? kTextureFormatDrawable32 : kTextureFormatDrawable16];
  table[kTextureFormatAlphaTestScreen] = table[screen32 ? kTextureFormatAlphaTest32 : kTextureFormatAlphaTest16];
  return 0;
}

// ---- The back-buffer lock test ----

// Copies `side` rows of the locked source into a locked system surface.
void CopyLockedRows(const D3DLOCKED_RECT& from, const D3DLOCKED_RECT& to, int side, int bytesPerPixel) {
  // Each row is stepped by its own lock's Pitch, which can exceed side * bytesPerPixel. Only side
  // * bytesPerPixel bytes per row are copied.
  for (int y = 0; y < side; ++y)
    CopyBytes(static_cast<uint8_t*>(to.pBits) + static_cast<ptrdiff_t>(y) * to.Pitch,
              static_cast<const uint8_t*>(from.pBits) + static_cast<ptrdiff_t>(y) * from.Pitch,
              static_cast<size_t>(side) * bytesPerPixel);
}

// One pass: the time to read an S x S square straight from the back buffer and through a
// temporary render target; -1 for a route that failed.
void TimeBackBufferReads(int side, int64_t* direct, int64_t* temporary) {
  // The direct route locks the back buffer itself, which the lockable-back-buffer flag set at
  // device creation permits. The other route goes through StretchRect into a render target, then
  // GetRenderTargetData into system memory.
  RenderDeviceState& state = g_renderDevice;
  IDirect3DDevice9* device = state.Device;
  *direct = *temporary = -1;
  const ColorData* color = GetFormatColorData(state.ScreenFormat);
  // Without a bytes-per-pixel figure for the screen format no row size can be computed, so both
  // results stay -1.
  if (!color) return;
  RECT area = {0, 0, side, side};
  IDirect3DSurface9* system = nullptr;
  if (FAILED(device->CreateOffscreenPlainSurface(side, side, state.ScreenFormat, D3DPOOL_SYSTEMMEM, &system, nullptr)))
    return;
  // The system surface is created and locked once, outside both timings, and serves as the
  // destination of both routes.
  D3DLOCKED_RECT systemLock;
  if (FAILED(system->LockRect(&systemLock, &area, D3DLOCK_READONLY))) {
    system->Release();
    return;
  }

  uint64_t start = GetMicrosecondCount(0);
  D3DLOCKED_RECT backLock;
  bool directRead = SUCCEEDED(state.BackBuffer->LockRect(&backLock, &area, D3DLOCK_READONLY));
  if (directRead) {
    CopyLockedRows(backLock, systemLock, side, color->bytesPerPixel);
    state.BackBuffer->UnlockRect();
    *direct = static_cast<int64_t>(GetMicrosecondCount(0) - start);
  }

  // This timing includes creating the render target and second system surface. Any failing step
  // short-circuits the rest and leaves `temporary` at -1.
  start = GetMicrosecondCount(0);
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* second = nullptr;
  bool copied = false;
  if (SUCCEEDED(device->CreateRenderTarget(side, side, state.ScreenFormat, D3DMULTISAMPLE_NONE, 0, FALSE, &target,
                                           nullptr)) &&
      SUCCEEDED(
          device->CreateOffscreenPlainSurface(side, side, state.ScreenFormat, D3DPOOL_SYSTEMMEM, &second, nullptr)) &&
      SUCCEEDED(device->StretchRect(state.BackBuffer, &area, target, &area, D3DTEXF_NONE)) &&
      SUCCEEDED(device->GetRenderTargetData(target, second))) {
    D3DLOCKED_RECT secondLock;
    if (SUCCEEDED(second->LockRect(&secondLock, &area, D3DLOCK_READONLY))) {
      CopyLockedRows(secondLock, systemLock, side, color->bytesPerPixel);
      second->UnlockRect();
      copied = true;
    }
  }
  // Both are released whichever step failed. ReleaseAndClear skips a null pointer.
  ReleaseAndClear(second);
  ReleaseAndClear(target);
  if (copied) *temporary = static_cast<int64_t>(GetMicrosecondCount(0) - start);

  system->UnlockRect();
  system->Release();
}

// Each of the three passes overwrites both figures, so only the last pass decides.
// UseBackBufferLock is only ever set to 1 here, never cleared.
void ChooseBackBufferReadRoute() {
  int64_t direct = -1, temporary = -1;
  for (int pass = 0; pass < 3; ++pass) {
    // The side halves from 256 until it fits both screen dimensions. A 320x200 screen gives 128; a
    // 100x100 screen gives 64.
    int side = 256;
    while (side > g_screenSettings.Width || side > g_screenSettings.Height) side /= 2;
    TimeBackBufferReads(side, &direct, &temporary);
  }
  // If either route failed on the last pass, UseBackBufferLock keeps its previous value.
  if (direct == -1 || temporary == -1) {
    AddLogText("バックバッファロックはロックできません\n");
    return;
  }
  // The log text names nanoseconds; the figures are microseconds.
  WriteLogFormat("バックバッファロック転送の時間:%dnsec  一時的な描画可能バッファを使用した転送の時間:%dnsec",
                 static_cast<int>(direct), static_cast<int>(temporary));
  // A tie goes to the temporary render-target route.
  if (direct < temporary) {
    g_renderDevice.UseBackBufferLock = 1;
    AddLogText("バックバッファロックを使用します\n");
  } else {
    AddLogText("バックバッファロックを使用しません\n");
  }
}

// Returns null for any other format, so the caller logs the format's number instead.
const char* ScreenFormatName(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_X8R8G8B8:
      return "D3DFMT_X8R8G8B8";
    case D3DFMT_R5G6B5:
      return "D3DFMT_R5G6B5";
    case D3DFMT_X1R5G5B5:
      return "D3DFMT_X1R5G5B5";
    default:
      return nullptr;
  }
}

}  // namespace

// ---- DirectDraw and the Direct3D object ----

int CreateDirectDrawObject() {
  // Any previous object is released first, so calling this again replaces the object rather than
  // leaking it.
  RenderDeviceState& state = g_renderDevice;
  ReleaseAndClear(state.DirectDraw);
  AddLogText("DirectDraw オブジェクトの取得を行います....  ");
  // An IDirectDraw7 obtained through CoCreateInstance must be initialised with Initialize before
  // use, which the next step does. On failure the object is released and -1 returned.
  if (FAILED(CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL, IID_IDirectDraw7,
                              reinterpret_cast<void**>(&state.DirectDraw)))) {
    state.DirectDraw = nullptr;
    AddLogText("オブジェクトの取得に失敗しました\n");
    return -1;
  }
  AddLogText("成功\n");
  AddLogText("引き続き初期化処理... ");
  if (FAILED(state.DirectDraw->Initialize(nullptr))) {
    AddLogText("DirectDrawオブジェクトの初期化に失敗しました\n");
    ReleaseAndClear(state.DirectDraw);
    return -1;
  }
  AddLogText("初期化に成功しました\n");
  // FPU preservation follows the same switch as D3DCREATE_FPU_PRESERVE at device creation, so both
  // objects agree on the floating-point mode.
  DWORD level = DDSCL_NORMAL | (IsFloatingPointPreserved() ? DDSCL_FPUPRESERVE : 0);
  state.DirectDraw->SetCooperativeLevel(GetMainWindow(), level);
  return 0;
}

int CreateDirect3DObject() {
  RenderDeviceState& state = g_renderDevice;
  ReleaseAndClear(state.Direct3D);
  // Direct3DEx only aliases Direct3D, which the line above released, so it is cleared without a
  // Release of its own.
  state.Direct3DEx = nullptr;
  AddLogText("IDirect3D9Ex オブジェクトを取得します.... ");
  // Both entry points are looked up in D3D9Module. With no module, the 9Ex attempt is skipped and
  // the plain path fails with -1.
  auto createEx = reinterpret_cast<HRESULT (*)(UINT, IDirect3D9Ex**)>(
      state.D3D9Module ? GetProcAddress(state.D3D9Module, "Direct3DCreate9Ex") : nullptr);
  IDirect3D9Ex* ex = nullptr;
  // The 9Ex object is stored in both pointers. The device creation below tests Direct3DEx to
  // choose CreateDeviceEx.
  if (createEx && SUCCEEDED(createEx(D3D_SDK_VERSION, &ex)) && ex) {
    state.Direct3D = ex;
    state.Direct3DEx = ex;
  } else {
    AddLogText("IDirect3D9 オブジェクトを取得します.... ");
    auto create = reinterpret_cast<IDirect3D9* (*)(UINT)>(
        state.D3D9Module ? GetProcAddress(state.D3D9Module, "Direct3DCreate9") : nullptr);
    if (!create) {
      AddLogText("Direct3DCreate9 APIのアドレス取得に失敗しました\n");
      return -1;
    }
    state.Direct3D = create(D3D_SDK_VERSION);
    if (!state.Direct3D) {
      AddLogText("IDirect3D9 オブジェクトの取得に失敗しました\n");
      return -1;
    }
  }
  AddLogText("成功\n");
  return 0;
}

// ---- The device ----

int CreateDirect3DDevice() {
  // Needs the Direct3D object. It rebuilds the device from g_screenSettings, measures the vertical
  // blank, resets the state cache and reads the caps. It then sets ScreenFormat from the real back
  // buffer and only after that chooses texture formats and the read route, which both depend on
  // ScreenFormat.
  RenderDeviceState& state = g_renderDevice;
  if (!state.Direct3D) return -1;
  // The back buffer and swap chain are released before the device they were taken from.
  ReleaseAndClear(state.BackBuffer);
  ReleaseAndClear(state.SwapChain);
  ReleaseAndClear(state.Device);
  state.DeviceEx = nullptr;
  // The target went with the device; its address may come back as another surface.
  state.RenderTarget = nullptr;

  // The automatic depth buffer stays off; CreateZBuffer makes its own depth surface. The lockable
  // back buffer serves the read-route test.
  D3DPRESENT_PARAMETERS parameters = {};
  parameters.BackBufferWidth = static_cast<UINT>(g_screenSettings.Width);
  parameters.BackBufferHeight = static_cast<UINT>(g_screenSettings.Height);
  parameters.BackBufferCount = 1;
  parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
  parameters.SwapEffect = D3DSWAPEFFECT_COPY;
  parameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  parameters.EnableAutoDepthStencil = FALSE;
  parameters.hDeviceWindow = GetMainWindow();
  parameters.PresentationInterval = g_drawState.NoVSyncWait ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;

  // Example: 16 bits gives R5G6B5 if the adapter lists any mode in that format, else X1R5G5B5.
  // Depths other than 16 or 32 log a line and make creation return -1.
  auto formatOfBits = [&](int bits, D3DFORMAT* format) {
    if (bits == 16) {
      *format = state.Direct3D->GetAdapterModeCount(D3DADAPTER_DEFAULT, D3DFMT_R5G6B5) ? D3DFMT_R5G6B5
                                                                                       : D3DFMT_X1R5G5B5;
      return true;
    }
    if (bits == 32) {
      *format = D3DFMT_X8R8G8B8;
      return true;
    }
    AddLogText("非対応のバックバッファービット深度が指定されました\n");
    return false;
  };

  D3DDISPLAYMODEEX fullScreenMode = {};
  bool fullScreen = false;
  // Windowed: the back buffer takes the desktop format. ColorBits becomes 32 or 16 for the listed
  // formats and is left as it was for any other.
  if (IsWindowedMode()) {
    parameters.Windowed = TRUE;
    D3DDISPLAYMODE desktop = {};
    state.Direct3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop);
    parameters.BackBufferFormat = desktop.Format;
    if (desktop.Format == D3DFMT_X8R8G8B8) g_screenSettings.ColorBits = 32;
    if (desktop.Format == D3DFMT_R5G6B5 || desktop.Format == D3DFMT_X1R5G5B5 || desktop.Format == D3DFMT_A1R5G5B5)
      g_screenSettings.ColorBits = 16;
    SetDesktopComposition(1);
  } else if (g_screenSettings.Emulating320x240 && GetOsCode() >= OS_CODE_VISTA) {
    // The display mode was already changed by the program; the device runs windowed over it.
    parameters.Windowed = TRUE;
    if (!formatOfBits(g_screenSettings.ColorBits, &parameters.BackBufferFormat)) return -1;
  } else {
    parameters.Windowed = FALSE;
    if (!formatOfBits(g_screenSettings.ColorBits, &parameters.BackBufferFormat)) return -1;
    parameters.FullScreen_RefreshRateInHz = static_cast<UINT>(g_screenSettings.Refresh);
    // fullScreenMode is passed only to CreateDeviceEx. The plain CreateDevice takes the refresh
    // rate from `parameters` alone.
    fullScreenMode = {sizeof(D3DDISPLAYMODEEX),    parameters.BackBufferWidth,
                      parameters.BackBufferHeight, parameters.FullScreen_RefreshRateInHz,
                      parameters.BackBufferFormat, D3DSCANLINEORDERING_PROGRESSIVE};
    fullScreen = true;
    SetDesktopComposition(0);
    if (HasCompositionSwitch()) AddLogText("Desktop Window Manager を無効にしました\n");
  }

  D3DCAPS9 caps = {};
  state.Direct3D->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
  // The low 16 bits of a shader version hold major and minor, so 0x200 means 2.0. Both vertex and
  // pixel shaders must reach it for mixed vertex processing to be asked for.
  state.HardwareVertexProcessing = (caps.VertexShaderVersion & 0xFFFF) >= 0x200 &&
                                   (caps.PixelShaderVersion & 0xFFFF) >= 0x200;
  DWORD preserve = IsFloatingPointPreserved() ? D3DCREATE_FPU_PRESERVE : 0;
  auto behaviour = [&]() -> DWORD {
    return (state.HardwareVertexProcessing ? D3DCREATE_MIXED_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING) |
           preserve;
  };

  // One attempt: a 9Ex device from a 9Ex object, else a plain one; null when refused.
  bool ex = state.Direct3DEx != nullptr;
  // Each attempt works on a copy of `parameters`, since device creation may rewrite the structure
  // it is given.
  auto create = [&]() -> IDirect3DDevice9* {
    D3DPRESENT_PARAMETERS attempt = parameters;
    if (ex) {
      IDirect3DDevice9Ex* device = nullptr;
      HRESULT result = state.Direct3DEx->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, GetMainWindow(),
                                                        behaviour(), &attempt, fullScreen ? &fullScreenMode : nullptr,
                                                        &device);
      return SUCCEEDED(result) ? device : nullptr;
    }
    IDirect3DDevice9* device = nullptr;
    HRESULT result = state.Direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, GetMainWindow(), behaviour(),
                                                  &attempt, &device);
    return SUCCEEDED(result) ? device : nullptr;
  };
  AddLogText(ex ? "IDirect3DDevice9Ex オブジェクトを取得します.... "
                : "IDirect3DDevice9 オブジェクトを取得します.... ");
  // A refused device is retried once with software vertex processing. Clearing the flag also makes
  // both Shader20Usable flags false below.
  state.Device = create();
  if (!state.Device) {
    // Again with software vertex processing.
    state.HardwareVertexProcessing = 0;
    state.Device = create();
  }
  if (!state.Device) {
    AddLogText(ex ? "Direct3DDevice9Ex の作成に失敗しました\n" : "Direct3DDevice9 の作成に失敗しました\n");
    return -1;
  }
  if (ex) {
    // The 9Ex device is the same object as Device, so DeviceEx is only ever cleared, never
    // released.
    state.DeviceEx = static_cast<IDirect3DDevice9Ex*>(state.Device);
    // A maximum frame latency of 1 keeps the CPU at most one frame ahead of the GPU.
    state.DeviceEx->SetMaximumFrameLatency(1);
  }
  AddLogText(state.HardwareVertexProcessing ? "ハードウエア頂点演算を使用します\n"
                                            : "ソフトウエア頂点演算を使用します\n");

  IDirect3DDevice9* device = state.Device;
  MeasureVerticalBlankPeriod();
  // The cache forgets its words about device state before any state is set on the new device, so
  // no later setter trusts a shadow from a lost device.
  ClearDeviceStateWords();
  device->SetRenderState(D3DRS_ZENABLE, TRUE);

  const D3DCOLOR background = BackgroundColor();
  // Four clears and three presents: the fourth clear is not presented, leaving the back buffer
  // cleared to the background colour for the first frame.
  for (int i = 0; i < 4; ++i) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0);
    if (i < 3) device->Present(nullptr, nullptr, GetMainWindow(), nullptr);
  }

  device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &state.BackBuffer);
  device->GetSwapChain(0, &state.SwapChain);
  AddLogText("成功\n");

  device->GetDeviceCaps(&state.Caps);
  state.TssArgTempCap = (state.Caps.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP) != 0;
  state.BlendOpCap = (state.Caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0;
  state.VertexShader20Usable = state.HardwareVertexProcessing && (state.Caps.VertexShaderVersion & 0xFFFF) >= 0x200;
  state.PixelShader20Usable = state.HardwareVertexProcessing && (state.Caps.PixelShaderVersion & 0xFFFF) >= 0x200;
  // A reported maximum of zero counts as 256. MaxTextureSide is the smaller side; 4096 by 2048
  // gives 2048.
  int maxWidth = state.Caps.MaxTextureWidth ? static_cast<int>(state.Caps.MaxTextureWidth) : 256;
  int maxHeight = state.Caps.MaxTextureHeight ? static_cast<int>(state.Caps.MaxTextureHeight) : 256;
  state.MaxTextureSide = maxWidth < maxHeight ? maxWidth : maxHeight;
  // The cache's caps-dependent words are set only after Caps has been filled just above.
  SetDeviceStateWordsAfterCaps();

  D3DADAPTER_IDENTIFIER9 identifier = {};
  state.Direct3D->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, &identifier);
  WriteLogFormat("Driver:%s  Description:%s", identifier.Driver, identifier.Description);

  D3DSURFACE_DESC description = {};
  if (state.BackBuffer) state.BackBuffer->GetDesc(&description);
  // With no back buffer the zeroed description yields D3DFMT_UNKNOWN. This must be set before
  // ChooseTextureFormats, which checks every format against it.
  state.ScreenFormat = description.Format;
  if (const char* name = ScreenFormatName(state.ScreenFormat))
    WriteLogFormat("画面のフォーマットは %s です", name);
  else
    WriteLogFormat("バックバッファが対応していないフォーマット %d です", static_cast<int>(state.ScreenFormat));

  if (ChooseTextureFormats() != 0) return -1;
  // The read-route test locks the back buffer, so it runs only when one was obtained.
  if (state.BackBuffer) ChooseBackBufferReadRoute();
  return 0;
}

// Each side is rounded up to a power of two; 640x480 gives 1024x512 and 800x600 gives 1024x1024.
// The surface uses the depth format chosen in ChooseTextureFormats.
int CreateZBuffer() {
  RenderDeviceState& state = g_renderDevice;
  if (!state.Device) return -1;
  ReleaseAndClear(state.ZBuffer);
  AddLogText("Ｚバッファを作成します.... ");
  int width = 1, height = 1;
  while (width < g_screenSettings.Width) width <<= 1;
  while (height < g_screenSettings.Height) height <<= 1;
  state.ZBufferWidth = width;
  state.ZBufferHeight = height;
  if (FAILED(state.Device->CreateDepthStencilSurface(width, height, state.TextureFormats[kTextureFormatZBuffer],
                                                     D3DMULTISAMPLE_NONE, 0, TRUE, &state.ZBuffer, nullptr))) {
    state.ZBuffer = nullptr;
    AddLogText("Ｚバッファの作成に失敗しました\n");
    return -1;
  }
  // The new surface is bound and cleared to depth 1.0, the farthest value, so the first frame's
  // depth tests start from an empty buffer.
  state.Device->SetDepthStencilSurface(state.ZBuffer);
  state.Device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  AddLogText("成功\n");
  return 0;
}

// Same size and format as the screen. It replaces any earlier surface, and -1 leaves the pointer
// null.
int CreateSubBackBuffer() {
  RenderDeviceState& state = g_renderDevice;
  if (!state.Device) return -1;
  ReleaseAndClear(state.SubBackBuffer);
  if (FAILED(state.Device->CreateRenderTarget(g_screenSettings.Width, g_screenSettings.Height, state.ScreenFormat,
                                              D3DMULTISAMPLE_NONE, 0, FALSE, &state.SubBackBuffer, nullptr))) {
    state.SubBackBuffer = nullptr;
    AddLogText("サブバックバッファの作成に失敗しました\n");
    return -1;
  }
  return 0;
}

// A D3DPOOL_DEFAULT volume cannot be locked, so a system-memory copy is filled and sent with
// UpdateTexture. Each failure releases what was made and returns -1.
int CreateBrightnessVolumeTexture() {
  RenderDeviceState& state = g_renderDevice;
  if (!state.Device) return -1;
  ReleaseAndClear(state.BrightnessVolumeTexture);
  constexpr int kSide = 128;
  if (FAILED(state.Device->CreateVolumeTexture(kSide, kSide, kSide, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                               &state.BrightnessVolumeTexture, nullptr))) {
    state.BrightnessVolumeTexture = nullptr;
    AddLogText("RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
    return -1;
  }
  IDirect3DVolumeTexture9* source = nullptr;
  if (FAILED(state.Device->CreateVolumeTexture(kSide, kSide, kSide, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &source,
                                               nullptr))) {
    AddLogText("RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャの作成に失敗しました\n");
    ReleaseAndClear(state.BrightnessVolumeTexture);
    return -1;
  }
  D3DLOCKED_BOX box;
  if (FAILED(source->LockBox(0, &box, nullptr, 0))) {
    AddLogText("RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャのロックに失敗しました\n");
    source->Release();
    ReleaseAndClear(state.BrightnessVolumeTexture);
    return -1;
  }
  // Texel (x, y, z) holds the result for red 2x, green 2y and blue 2z, so channels 0 to 254 are
  // covered. The cells with all three indices under 8 are white, and alpha is always opaque.
  for (int z = 0; z < kSide; ++z)
    for (int y = 0; y < kSide; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(box.pBits) +
                                              static_cast<ptrdiff_t>(z) * box.SlicePitch +
                                              static_cast<ptrdiff_t>(y) * box.RowPitch);
      for (int x = 0; x < kSide; ++x)
        row[x] = 0xFF000000u | (x < 8 && y < 8 && z < 8 ? 0xFFFFFFu : MaxBrightnessColor(2 * x, 2 * y, 2 * z));
    }
  source->UnlockBox(0);
  state.Device->UpdateTexture(source, state.BrightnessVolumeTexture);
  source->Release();
  return 0;
}

// Clamps each channel to 255 and stretches the colour so its largest channel is 255 and its
// smallest is 255 - spread. Example (200, 100, 50): spread = 150 * 255 / 200 = 191, blue = 64,
// green = 255 - 191 * (255 - 85) / 255 = 128, giving 0xFF8040.
uint32_t MaxBrightnessColor(int red, int green, int blue) {
  int in[3] = {red > 255 ? 255 : red, green > 255 ? 255 : green, blue > 255 ? 255 : blue};
  int high = in[0], low = in[0];
  for (int value : in) {
    high = value > high ? value : high;
    low = value < low ? value : low;
  }
  // high is zero only when all three inputs are zero or below.
  if (high == 0 || high == low) return 0xFFFFFF;  // Black and greys brighten to white.
  int spread = (high - low) * 255 / high;
  int out[3];
  for (int i = 0; i < 3; ++i) {
    if (in[i] == high)
      out[i] = 255;
    else if (in[i] == low)
      out[i] = 255 - spread;
    else
      out[i] = 255 - spread * (255 - (in[i] - low) * 255 / (high - low)) / 255;
  }
  // Packed as 0xRRGGBB with no alpha; the volume-texture fill adds the alpha byte.
  return static_cast<uint32_t>(out[0] << 16 | out[1] << 8 | out[2]);
}

// ---- Shaders and release ----

int ReleaseBaseShaders() {
  // Shaders are unbound on the device before the cache forgets them, so the shadow and the device
  // agree afterwards.
  if (g_renderDevice.Device) {
    g_renderDevice.Device->SetVertexShader(nullptr);
    g_renderDevice.Device->SetPixelShader(nullptr);
  }
  ForgetBoundShaders();
  ReleaseVertexDeclarations();
  return 0;
}

// Unbinds and forgets as ReleaseBaseShaders does, then releases the library's shader objects
// instead of the vertex declarations.
int ReleaseShaderTables() {
  if (g_renderDevice.Device) {
    g_renderDevice.Device->SetVertexShader(nullptr);
    g_renderDevice.Device->SetPixelShader(nullptr);
  }
  ForgetBoundShaders();
  ReleaseLibraryShaderObjects();
  return 0;
}

// Releases model buffers and shaders first, then surfaces and textures, then the device, then the
// Direct3D and DirectDraw objects, and finally the module those objects came from.
int ReleaseDirect3D() {
  RenderDeviceState& state = g_renderDevice;
  ReleaseAllModelBuffers();
  ReleaseBaseShaders();
  ReleaseShaderTables();
  // The window may already be back in windowed mode: the mode this program set goes back either way.
  if (state.DisplayModeChanged) ChangeDisplaySettingsA(nullptr, 0);
  // ChangeDisplaySettingsA with null and 0 returns the display to its registry mode.
  state.DisplayModeChanged = 0;
  ReleaseAndClear(state.ZBuffer);
  ReleaseAndClear(state.SubBackBuffer);
  ReleaseAndClear(state.BackBuffer);
  ReleaseAndClear(state.SwapChain);
  ReleaseAndClear(state.BrightnessVolumeTexture);
  ReleaseAndClear(state.Device);
  state.DeviceEx = nullptr;
  // The target went with the device; its address may come back as another surface.
  state.RenderTarget = nullptr;
  ReleaseAndClear(state.Direct3D);
  state.Direct3DEx = nullptr;
  ReleaseAndClear(state.DirectDraw);
  // The module is freed last, once every object created from it has been released.
  if (state.D3D9Module) FreeLibrary(state.D3D9Module);
  state.D3D9Module = nullptr;
  // A device created later starts outside a scene.
  state.InScene = 0;
  FreeDisplayModeList();
  return 0;
}

// ---- Scene and dialog boxes ----

int BeginSceneIfClosed() {
  // Does nothing without both objects or while a scene is already open. Otherwise it returns
  // BeginScene's failing HRESULT as an int, or 0.
  RenderDeviceState& state = g_renderDevice;
  if (!state.Direct3D || !state.Device || state.InScene) return 0;
  HRESULT result = state.Device->BeginScene();
  // InScene is set whatever BeginScene returned, so no second BeginScene is tried until
  // EndSceneIfOpen.
  state.InScene = 1;
  // The per-scene words are zeroed at every scene start.
  for (int& word : state.PerSceneWords) word = 0;
  return SUCCEEDED(result) ? 0 : static_cast<int>(result);
}

int EndSceneIfOpen() {
  RenderDeviceState& state = g_renderDevice;
  if (!state.Device || !state.InScene) return 0;
  // InScene is cleared before EndScene, so a failing EndScene is not repeated by a later call.
  state.InScene = 0;
  HRESULT result = state.Device->EndScene();
  return SUCCEEDED(result) ? 0 : static_cast<int>(result);
}

int SwitchDialogBoxMode(int enable) {
  if (!g_renderDevice.Device) return 0;
  // An open scene is ended before the dialog-box mode changes.
  EndSceneIfOpen();
  g_renderDevice.Device->SetDialogBoxMode(enable ? TRUE : FALSE);
  return 0;
}

int ApplyMenuDialogBoxMode(int menuPresent) {
  if (!g_renderDevice.Device) return 0;
  // Dialog-box mode is always turned off first and is turned back on only when a menu is present.
  g_renderDevice.Device->SetDialogBoxMode(FALSE);
  if (menuPresent) g_renderDevice.Device->SetDialogBoxMode(TRUE);
  return 0;
}

// Null when no DirectDraw object was created, or after ReleaseDirect3D.
void* GetDirectDrawObject() { return g_renderDevice.DirectDraw; }
