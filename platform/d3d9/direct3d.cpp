// The Direct3D 9 object: the one adapter, its modes and formats, the caps of the software
// device, device creation, and the two exports of "d3d9.dll".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "d3d9/device.h"

// Answers a Direct3D 9 program's questions about a single adapter, index 0, and creates its
// software devices. Every format check uses the fixed lists below together with the test switches,
// so a format the switches refuse fails every render-target, depth and texture check. The switches
// also change the reported caps. MakeDevice validates the flags, completes a copy of the present
// parameters with CompletePresentParameters and checks the swap chain's bytes against a video
// budget. Only then does it write the parameters back and allocate the Device. The two exported
// functions check the SDK version and hand out a plain or an Ex object.
#define D3DPMISCCAPS_SEPARATEALPHABLEND 0x00020000L
#define D3DPTFILTERCAPS_MINFANISOTROPIC 0x00000400L

namespace platform::d3d9 {

namespace {
// Formats accepted as back buffers, render-target surfaces and render-target textures, unless the
// switches refuse them.
const D3DFORMAT kRenderTargetFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5,
                                          D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4};
// Formats for the automatic depth surface and for DEPTHSTENCIL usage checks.
const D3DFORMAT kDepthFormats[] = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D32};
}  // namespace

namespace {
// The switches are read afresh at every call, so a change to them takes effect at the next format
// check.
bool IsRefused(D3DFORMAT format) {
  testing::Direct3DSwitches switches = CurrentSwitches();
  for (DWORD refused : switches.refusedFormats)
    if (refused == format) return true;
  return false;
}
}  // namespace

namespace {
// The machine's card: PLATFORM_NO_3D_DEVICE=1 in the environment stands for a machine without a
// 3D device, where every device creation is refused; programs then draw on their software path.
bool MachineHasNo3DDevice() {
  // Computed once, on the first call; later changes to the environment are not seen.
  static const bool none = [] {
    const char* setting = std::getenv("PLATFORM_NO_3D_DEVICE");
    // Only the exact value "1" counts; any other value, or no variable, means a device exists.
    return setting && std::strcmp(setting, "1") == 0;
  }();
  return none;
}
}  // namespace

// Only the three formats without alpha count as display formats. A8R8G8B8 is a render target but
// never a display format, so passing it as the adapter format answers NOTAVAILABLE.
bool IsDisplayFormat(D3DFORMAT format) {
  return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5;
}

bool IsRenderTargetFormat(D3DFORMAT format) {
  if (IsRefused(format)) return false;
  for (D3DFORMAT candidate : kRenderTargetFormats)
    if (candidate == format) return true;
  return false;
}

bool IsDepthFormat(D3DFORMAT format) {
  if (IsRefused(format)) return false;
  for (D3DFORMAT candidate : kDepthFormats)
    if (candidate == format) return true;
  return false;
}

// A texture format must be a colour format that the switches do not refuse; DXT formats are
// offered only while offerDxtFormats is set.
bool IsTextureFormat(D3DFORMAT format) {
  if (!IsColorFormat(format) || IsRefused(format)) return false;
  if (IsDxtFormat(format)) return CurrentSwitches().offerDxtFormats;
  return true;
}

// Used both for the largest texture side and for MaxTextureAspectRatio.
UINT MaximumTextureSide() { return 4096; }

// Bytes of one back buffer, plus the automatic depth surface at the same size when enabled, as
// SurfaceBytesOf counts them.
uint64_t SwapChainBytesOf(const D3DPRESENT_PARAMETERS& parameters) {
  uint64_t bytes = SurfaceBytesOf(parameters.BackBufferFormat, parameters.BackBufferWidth, parameters.BackBufferHeight);
  if (parameters.EnableAutoDepthStencil)
    bytes += SurfaceBytesOf(parameters.AutoDepthStencilFormat, parameters.BackBufferWidth, parameters.BackBufferHeight);
  return bytes;
}

void FillDeviceCaps(D3DCAPS9* caps) {
  testing::Direct3DSwitches switches = CurrentSwitches();
  // Zeroed first, so any field not assigned below reports 0; the shader versions stay 0 unless
  // shader model 2 is reported.
  std::memset(caps, 0, sizeof(*caps));
  caps->DeviceType = D3DDEVTYPE_HAL;
  caps->Caps2 = D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_CANMANAGERESOURCE;
  caps->PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
  caps->DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TEXTURESYSTEMMEMORY |
                  D3DDEVCAPS_DRAWPRIMTLVERTEX;
  // MakeDevice refuses hardware and mixed vertex processing under the same condition.
  if (switches.reportShaderModel2) caps->DevCaps |= D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  caps->PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                            D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP |
                            D3DPMISCCAPS_SEPARATEALPHABLEND;
  if (switches.noBlendOperations) caps->PrimitiveMiscCaps &= ~static_cast<DWORD>(D3DPMISCCAPS_BLENDOP);
  caps->RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_SCISSORTEST;
  caps->ZCmpCaps = caps->AlphaCmpCaps = 0xFF;        // All eight comparisons.
  caps->SrcBlendCaps = caps->DestBlendCaps = 0x7FF;  // ZERO through SRCALPHASAT.
  caps->ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND |
                    D3DPSHADECAPS_FOGGOURAUD;
  caps->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP |
                      D3DPTEXTURECAPS_VOLUMEMAP;
  if (switches.reportSquareOnlyTextures) caps->TextureCaps |= D3DPTEXTURECAPS_SQUAREONLY;
  caps->TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                            D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  caps->TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                             D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_MIRRORONCE;
  // With reportZeroMaximumTextureSize both maxima read 0, while MaxTextureAspectRatio still
  // reports the full side.
  caps->MaxTextureWidth = caps->MaxTextureHeight = switches.reportZeroMaximumTextureSize ? 0 : MaximumTextureSide();
  caps->MaxVolumeExtent = 256;
  caps->MaxTextureRepeat = 8192;
  caps->MaxTextureAspectRatio = MaximumTextureSide();
  // No anisotropy: the filter caps above carry no anisotropic bit either.
  caps->MaxAnisotropy = 1;
  caps->MaxVertexW = 1e10f;
  caps->GuardBandLeft = caps->GuardBandTop = -262144.0f;
  caps->GuardBandRight = caps->GuardBandBottom = 262144.0f;
  // The low bits of FVFCaps give the number of texture coordinate sets.
  caps->FVFCaps = kMaxTexCoordSets;
  caps->TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                        D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X | D3DTEXOPCAPS_ADD |
                        D3DTEXOPCAPS_SUBTRACT | D3DTEXOPCAPS_BLENDDIFFUSEALPHA | D3DTEXOPCAPS_BLENDTEXTUREALPHA |
                        D3DTEXOPCAPS_BLENDFACTORALPHA | D3DTEXOPCAPS_BLENDCURRENTALPHA;
  caps->MaxTextureBlendStages = caps->MaxSimultaneousTextures = kStageCount;
  caps->MaxActiveLights = 8;  // Lights are kept but not applied: vertex colours pass unlit.
  caps->MaxPointSize = 1.0f;
  caps->MaxPrimitiveCount = 0xFFFFF;
  caps->MaxVertexIndex = 0xFFFFFF;
  // A single vertex stream.
  caps->MaxStreams = 1;
  caps->MaxStreamStride = 255;
  if (switches.reportShaderModel2) {
    caps->VertexShaderVersion = D3DVS_VERSION(2, 0);
    caps->PixelShaderVersion = D3DPS_VERSION(2, 0);
    caps->MaxVertexShaderConst = 256;
  }
  caps->NumberOfAdaptersInGroup = 1;
  caps->NumSimultaneousRTs = 1;
  caps->StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                                D3DPTFILTERCAPS_MAGFLINEAR;
}

// Validates the parameters and fills in defaults in place. MakeDevice passes a copy, so a failure
// leaves the caller's struct as it was.
HRESULT CompletePresentParameters(D3DPRESENT_PARAMETERS* parameters, HWND focusWindow) {
  if (!parameters) return D3DERR_INVALIDCALL;
  // Values outside DISCARD through COPY, such as 0, are refused.
  if (parameters->SwapEffect < D3DSWAPEFFECT_DISCARD || parameters->SwapEffect > D3DSWAPEFFECT_COPY)
    return D3DERR_INVALIDCALL;
  if (parameters->MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
  // A count of 0 becomes 1 before the checks below, so COPY with 0 back buffers passes as 1.
  if (parameters->BackBufferCount == 0) parameters->BackBufferCount = 1;
  if (parameters->BackBufferCount > 1 && parameters->SwapEffect == D3DSWAPEFFECT_COPY) return D3DERR_INVALIDCALL;
  if (parameters->BackBufferCount > 3) return D3DERR_INVALIDCALL;
  // At least one of the device window and the focus window must be given.
  if (!parameters->hDeviceWindow && !focusWindow) return D3DERR_INVALIDCALL;
  if (parameters->EnableAutoDepthStencil && !IsDepthFormat(parameters->AutoDepthStencilFormat))
    return D3DERR_INVALIDCALL;
  if (parameters->Windowed) {
    // An unknown windowed format takes the desktop's, which must then pass the render-target check
    // too.
    if (parameters->BackBufferFormat == D3DFMT_UNKNOWN) parameters->BackBufferFormat = DesktopAdapterMode().format;
    if (!IsRenderTargetFormat(parameters->BackBufferFormat)) return D3DERR_INVALIDCALL;
    // The window's client size would be taken here; until windows report one, 640 x 480.
    if (parameters->BackBufferWidth == 0) parameters->BackBufferWidth = 640;
    if (parameters->BackBufferHeight == 0) parameters->BackBufferHeight = 480;
    // A windowed device must leave the refresh rate at 0.
    if (parameters->FullScreen_RefreshRateInHz != 0) return D3DERR_INVALIDCALL;
  } else {
    // In full screen, width, height and format must exactly match a listed mode, and a refresh
    // rate of 0 matches any mode's rate. Zero sizes are not defaulted here, so they fail unless a
    // mode lists them.
    bool listed = false;
    for (const AdapterMode& mode : ListAdapterModes())
      if (mode.width == parameters->BackBufferWidth && mode.height == parameters->BackBufferHeight &&
          mode.format == parameters->BackBufferFormat &&
          (parameters->FullScreen_RefreshRateInHz == 0 || parameters->FullScreen_RefreshRateInHz == mode.refreshRate))
        listed = true;
    if (!listed) return D3DERR_INVALIDCALL;
  }
  // This limit also applies to windowed sizes, which come straight from the caller.
  if (parameters->BackBufferWidth > 16384 || parameters->BackBufferHeight > 16384) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

// ---- The Direct3D object ----

void* Direct3D::InterfaceFor(REFIID iid) {
  // IDirect3D9Ex is answered only by an object made with ex_ set; the one Ex pointer serves all
  // three IIDs because the interfaces derive from one another.
  if (iid == IID_IUnknown || iid == IID_IDirect3D9 || (ex_ && iid == IID_IDirect3D9Ex))
    return static_cast<IDirect3D9Ex*>(this);
  return nullptr;
}
// The flags argument is ignored; every field not written below reads zero.
HRESULT Direct3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) {
  if (adapter != 0 || !identifier) return D3DERR_INVALIDCALL;
  std::memset(identifier, 0, sizeof(*identifier));
  std::snprintf(identifier->Driver, sizeof(identifier->Driver), "zyvel_software.dll");
  std::snprintf(identifier->Description, sizeof(identifier->Description), "Zyvel software rasteriser");
  std::snprintf(identifier->DeviceName, sizeof(identifier->DeviceName), "\\\\.\\DISPLAY1");
  return D3D_OK;
}

// Another adapter has no modes, which is a count of 0 rather than an error.
UINT Direct3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
  if (adapter != 0) return 0;
  UINT count = 0;
  for (const AdapterMode& mode : ListAdapterModes()) count += mode.format == format;
  return count;
}

// Walks the modes of `format` in list order, counting `index` down. Example: with matches A and B
// and index 1, A moves index from 1 to 0 and B finds it at 0 and is returned. An index at or past
// the count answers INVALIDCALL.
HRESULT Direct3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* out) {
  if (adapter != 0 || !out) return D3DERR_INVALIDCALL;
  for (const AdapterMode& mode : ListAdapterModes()) {
    if (mode.format != format) continue;
    if (index-- == 0) {
      *out = {mode.width, mode.height, mode.refreshRate, mode.format};
      return D3D_OK;
    }
  }
  return D3DERR_INVALIDCALL;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) {
  if (adapter != 0 || !out) return D3DERR_INVALIDCALL;
  AdapterMode desktop = DesktopAdapterMode();
  *out = {desktop.width, desktop.height, desktop.refreshRate, desktop.format};
  return D3D_OK;
}

// A bad adapter is INVALIDCALL, while an unsupported type or format is NOTAVAILABLE, and the
// windowed flag is ignored. UNKNOWN passes as the back-buffer format because a windowed device
// fills it in from the desktop.
HRESULT Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat,
                                  BOOL) {
  if (adapter != 0) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL || !IsDisplayFormat(displayFormat)) return D3DERR_NOTAVAILABLE;
  if (backBufferFormat != D3DFMT_UNKNOWN && !IsRenderTargetFormat(backBufferFormat)) return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT format) {
  if (adapter != 0) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
  // Depth usage is tested first, so DEPTHSTENCIL together with RENDERTARGET is judged as depth
  // only, and only surfaces qualify.
  if (usage & D3DUSAGE_DEPTHSTENCIL)
    return resourceType == D3DRTYPE_SURFACE && IsDepthFormat(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
  if (usage & D3DUSAGE_RENDERTARGET)
    return (resourceType == D3DRTYPE_SURFACE || resourceType == D3DRTYPE_TEXTURE) && IsRenderTargetFormat(format)
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
  // Without those usages, surfaces and textures take any texture format and volume textures
  // exclude DXT; cube maps and every other type answer NOTAVAILABLE.
  switch (resourceType) {
    case D3DRTYPE_SURFACE:
    case D3DRTYPE_TEXTURE:
      return IsTextureFormat(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
    case D3DRTYPE_VOLUMETEXTURE:
      return IsTextureFormat(format) && !IsDxtFormat(format) ? D3D_OK : D3DERR_NOTAVAILABLE;
    default:
      return D3DERR_NOTAVAILABLE;
  }
}

// Any render-target format pairs with any depth format; no match between their sizes or bit depths
// is required.
HRESULT Direct3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) {
  if (adapter != 0) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat) || !IsRenderTargetFormat(renderTargetFormat) ||
      !IsDepthFormat(depthStencilFormat))
    return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
  if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  FillDeviceCaps(caps);
  return D3D_OK;
}

// Backs both CreateDevice and CreateDeviceEx. *device is nulled first so every failure leaves
// null. The completed parameters are written back only on success, together with the allocation.
HRESULT Direct3D::MakeDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                             D3DPRESENT_PARAMETERS* parameters, const D3DDISPLAYMODEEX* fullScreenMode, bool ex,
                             Device** device) {
  if (!device) return D3DERR_INVALIDCALL;
  *device = nullptr;
  if (adapter != 0 || !parameters) return D3DERR_INVALIDCALL;
  if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
  // Exactly one vertex-processing flag must be set. Example: SOFTWARE|HARDWARE equals neither flag
  // alone, and no flag gives 0, so both answer INVALIDCALL.
  DWORD processing = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                      D3DCREATE_MIXED_VERTEXPROCESSING);
  if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
      processing != D3DCREATE_MIXED_VERTEXPROCESSING)
    return D3DERR_INVALIDCALL;
  testing::Direct3DSwitches switches = CurrentSwitches();
  // Hardware (or mixed) vertex processing needs the transform-and-lighting caps the device
  // reports only with shader model 2.0.
  if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
      (!switches.reportShaderModel2 || switches.refuseMixedVertexProcessing))
    return D3DERR_INVALIDCALL;
  // TakeFaultCount is called on every attempt that gets this far, before the environment check.
  if (TakeFaultCount(StandIn().failDeviceCreation) || MachineHasNo3DDevice()) return D3DERR_NOTAVAILABLE;
  // While devices are marked lost, creation answers DEVICELOST.
  if (StandIn().devicesLost.load()) return D3DERR_DEVICELOST;
  // Completed on a copy so the caller's parameters change only when a device is made.
  D3DPRESENT_PARAMETERS completed = *parameters;
  HRESULT result = CompletePresentParameters(&completed, focusWindow);
  if (FAILED(result)) return result;
  if (ex) {
    // A windowed Ex device must pass no full-screen mode. A full-screen one needs a mode whose
    // Size field is set and whose width and height equal the completed back buffer.
    if (completed.Windowed && fullScreenMode) return D3DERR_INVALIDCALL;
    if (!completed.Windowed &&
        (!fullScreenMode || fullScreenMode->Size != sizeof(D3DDISPLAYMODEEX) ||
         fullScreenMode->Width != completed.BackBufferWidth || fullScreenMode->Height != completed.BackBufferHeight))
      return D3DERR_INVALIDCALL;
  }
  // A non-zero switch value replaces the machine's video budget; only the swap chain is checked
  // here.
  const uint64_t videoMemory = CurrentSwitches().videoMemoryBytes;
  if (SwapChainBytesOf(completed) > (videoMemory ? videoMemory : MachinePixelMemoryBudgets().video))
    return D3DERR_OUTOFVIDEOMEMORY;
  *parameters = completed;
  *device = new Device(this, ex, focusWindow, behaviorFlags, completed);
  RecordCall("CreateDevice", "0x%X,%u,%u,%u", behaviorFlags, completed.BackBufferWidth, completed.BackBufferHeight,
             completed.BackBufferFormat);
  return D3D_OK;
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                               D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) {
  // Refused before anything is made: a device with nowhere to go would be lost.
  if (!device) return D3DERR_INVALIDCALL;
  // The Device* that MakeDevice returns converts to the interface pointer on assignment; after a
  // failure it is the null MakeDevice wrote.
  Device* made = nullptr;
  HRESULT result = MakeDevice(adapter, type, focusWindow, behaviorFlags, parameters, nullptr, false, &made);
  *device = made;
  return result;
}

HRESULT Direct3D::CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                                 D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullScreenMode,
                                 IDirect3DDevice9Ex** device) {
  // CreateDeviceEx is available only on an object made by Direct3DCreate9Ex.
  if (!ex_ || !device) return D3DERR_INVALIDCALL;
  Device* made = nullptr;
  HRESULT result = MakeDevice(adapter, type, focusWindow, behaviorFlags, parameters, fullScreenMode, true, &made);
  *device = made;
  return result;
}

}  // namespace platform::d3d9

using platform::d3d9::Direct3D;

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  // The top bit is masked off, so the version matches with or without it; a mismatch returns null.
  if ((sdkVersion & 0x7FFFFFFFu) != D3D_SDK_VERSION) return nullptr;
  return new Direct3D(false);
}

HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** direct3d) {
  // The output is nulled before the switch and version checks, so each later failure leaves null;
  // the switch answers NOTAVAILABLE before the version is looked at.
  if (!direct3d) return D3DERR_INVALIDCALL;
  *direct3d = nullptr;
  if (platform::d3d9::CurrentSwitches().noDirect3DCreate9Ex) return D3DERR_NOTAVAILABLE;
  if ((sdkVersion & 0x7FFFFFFFu) != D3D_SDK_VERSION) return D3DERR_INVALIDCALL;
  *direct3d = new Direct3D(true);
  return D3D_OK;
}
