// The software device: creation, states, resources, Clear, scenes, Present, Reset and the
// lost-device conditions. Drawing is in device_draw.cpp, the copies between surfaces in
// device_copies.cpp.
#include "d3d9/device.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ddraw/vertical_blank.h"
#include "platform/user.h"
#include "platform/window_surface.h"

namespace platform::d3d9 {

namespace {

// Builds the 4×4 identity: value-initialising zeroes all sixteen entries, then the loop sets the
// diagonal to 1. It is the default for the world, view, projection and every texture transform.
D3DMATRIX Identity() {
  D3DMATRIX matrix{};
  for (int i = 0; i < 4; ++i) matrix.m[i][i] = 1.0f;
  return matrix;
}

// Render states keep float values as their bit patterns in a DWORD. The memcpy copies the four
// bytes without breaking aliasing rules; DWORD and float are both 4 bytes here.
DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

// Counts the levels of a full mip chain by halving every side, never below 1, until all sides are
// 1. For example, 256×64 gives 256, 128, …, 1 across the width, which is 9 levels. A volume's
// depth counts the same way.
UINT FullChainLevels(UINT width, UINT height, UINT depth = 1) {
  UINT levels = 1;
  while (width > 1 || height > 1 || depth > 1) {
    width = std::max(1u, width / 2);
    height = std::max(1u, height / 2);
    depth = std::max(1u, depth / 2);
    ++levels;
  }
  return levels;
}

}  // namespace

// ---- Swap chain ----

SwapChain::SwapChain(Device* device) : device_(device) {
  // The device is the swap chain's container. The back buffer below reads the device's present
  // parameters, so the device must have them set before this constructor runs.
  SetContainer(device);
  const D3DPRESENT_PARAMETERS& parameters = device->PresentParameters();
  // The back buffer can be locked only when the present parameters ask for a lockable back buffer.
  // The swap chain owns this surface and deletes it in its destructor.
  backBuffer_ = new Surface(device, this, SurfaceKind::BackBuffer, parameters.BackBufferFormat,
                            parameters.BackBufferWidth, parameters.BackBufferHeight, D3DUSAGE_RENDERTARGET,
                            D3DPOOL_DEFAULT, (parameters.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0);
}

SwapChain::~SwapChain() { delete backBuffer_; }

// The dirty region and flags are ignored. Presenting through the swap chain takes the same path as
// the device's own Present.
HRESULT SwapChain::Present(const RECT* source, const RECT* destination, HWND window, const void*, DWORD) {
  return device_->PresentBackBuffer(source, destination, window);
}

HRESULT SwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) {
  // There is one back buffer only, so index 0 and the mono type are the only accepted requests.
  // The reference is added before the pointer is handed out, so the caller owns one.
  if (!surface || index != 0 || type != D3DBACKBUFFER_TYPE_MONO) return D3DERR_INVALIDCALL;
  backBuffer_->AddExternal();
  *surface = backBuffer_;
  return D3D_OK;
}

HRESULT SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) {
  if (!parameters) return D3DERR_INVALIDCALL;
  *parameters = device_->PresentParameters();
  return D3D_OK;
}

HRESULT SwapChain::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  device_->AddExternal();
  *device = device_;
  return D3D_OK;
}

// ---- Device life ----

Device::Device(Direct3D* direct3d, bool ex, HWND focusWindow, DWORD behaviorFlags,
               const D3DPRESENT_PARAMETERS& parameters)
    : direct3d_(direct3d), ex_(ex), focusWindow_(focusWindow), behaviorFlags_(behaviorFlags), parameters_(parameters) {
  // This reference to the Direct3D object is released in OnLastExternalRelease.
  direct3d_->AddExternal();
  // Recording the lost generation now makes a new device start Operational, even if losses
  // happened before it was made.
  seenLostGeneration_ = StandIn().lostGeneration.load();
  const testing::Direct3DSwitches switches = CurrentSwitches();
  // Both memory budgets come from the test switches. Charges taken by the swap chain and by
  // resources draw on this account.
  pixelMemory_ = std::make_shared<PixelMemoryAccount>(switches.videoMemoryBytes, switches.systemMemoryBytes);
  // Always fits: the Direct3D object refuses parameters whose swap chain passes the budget.
  swapChainMemory_.Take(pixelMemory_, PixelMemoryKind::Video, SwapChainBytesOf(parameters_));
  // The swap chain is created only after parameters_ is set, because its constructor reads the
  // back buffer's size and format from them.
  swapChain_ = new SwapChain(this);
  if (parameters_.EnableAutoDepthStencil) {
    // The automatic depth surface belongs to the device: its container is the device, and it
    // matches the back buffer's size.
    autoDepthStencil_ = new Surface(this, this, SurfaceKind::DepthStencil, parameters_.AutoDepthStencilFormat,
                                    parameters_.BackBufferWidth, parameters_.BackBufferHeight, D3DUSAGE_DEPTHSTENCIL,
                                    D3DPOOL_DEFAULT, false);
  }
  // This must come after the swap chain and depth surface exist, because it ends by binding them
  // as the current targets.
  SetDefaultStates();
  // A full-screen device switches the display mode at creation. A windowed device leaves the
  // display alone.
  if (!parameters_.Windowed) TakeDisplay();
}

Device::~Device() {
  // The device owns both depth surfaces: the current automatic one and any surface a Reset set
  // aside.
  delete autoDepthStencil_;
  delete retiredDepthStencil_;
  delete swapChain_;
}

void Device::OnLastExternalRelease() {
  // Once the program drops its last reference, the display mode is restored and every binding is
  // dropped. Then the Direct3D reference taken in the constructor is released.
  GiveDisplayBack();
  UnbindAll();
  direct3d_->ReleaseExternal();
}

UINT Device::GetAvailableTextureMem() {
  // Rounded to the nearest megabyte, as the platform reports it: the figure is an estimate. MANAGED
  // resources make way for what is drawn, so only the DEFAULT pool and the swap chain take from it.
  // Past what a UINT holds it says the most whole megabytes it can rather than wrap to a small figure.
  const uint64_t available = pixelMemory_->Available(PixelMemoryKind::Video);
  // This is UINT_MAX with its low 20 bits cleared: the largest whole number of megabytes a UINT
  // can report, 4095 MB.
  constexpr uint64_t kMostReported = uint64_t{UINT_MAX} >> 20 << 20;
  // Adding half a megabyte before clearing the low 20 bits rounds to the nearest megabyte. For
  // example, 2,516,582 bytes plus 524,288 gives 3,040,870, which clears to 2 MB.
  return static_cast<UINT>(std::min((available + (uint64_t{1} << 19)) >> 20 << 20, kMostReported));
}

HRESULT Device::ChargePixelMemory(D3DPOOL pool, uint64_t bytes, PixelMemoryCharge* charge) {
  // The pool decides which budget is charged. On success the charge is recorded in *charge;
  // otherwise the pool's own refusal code is returned.
  return charge->Take(pixelMemory_, PixelMemoryKindOf(pool), bytes) ? D3D_OK : PixelMemoryRefusal(pool);
}

void Device::TakeDisplay() {
  DEVMODEA mode{};
  mode.dmSize = sizeof(mode);
  mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  mode.dmPelsWidth = parameters_.BackBufferWidth;
  mode.dmPelsHeight = parameters_.BackBufferHeight;
  // The colour depth follows the back buffer format: X8R8G8B8 gives 32 bits, R5G6B5 gives 16, and
  // any other format gives 15.
  mode.dmBitsPerPel = parameters_.BackBufferFormat == D3DFMT_X8R8G8B8 ? 32
                      : parameters_.BackBufferFormat == D3DFMT_R5G6B5 ? 16
                                                                      : 15;
  // A refresh rate of 0 leaves the frequency out, so the display driver chooses one.
  if (parameters_.FullScreen_RefreshRateInHz != 0) {
    mode.dmFields |= DM_DISPLAYFREQUENCY;
    mode.dmDisplayFrequency = parameters_.FullScreen_RefreshRateInHz;
  }
  // holdsDisplay_ is set only when the mode change succeeds. That way GiveDisplayBack restores
  // only a mode this device actually changed.
  if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL) holdsDisplay_ = true;
}

void Device::GiveDisplayBack() {
  if (!holdsDisplay_) return;
  // The flag is cleared before restoring. Calling this twice, from a windowed Reset and again at
  // release, restores the mode only once.
  holdsDisplay_ = false;
  ChangeDisplaySettingsA(nullptr, 0);
}

void* Device::InterfaceFor(REFIID iid) {
  // The Ex interface is offered only by a device created through the Ex path. One pointer serves
  // all three IDs because IDirect3DDevice9Ex derives from IDirect3DDevice9.
  if (iid == IID_IUnknown || iid == IID_IDirect3DDevice9 || (ex_ && iid == IID_IDirect3DDevice9Ex))
    return static_cast<IDirect3DDevice9Ex*>(this);
  return nullptr;
}
void Device::UnbindAll() {
  // Every bound object is dropped, and the cached vertex layout is marked stale. The raw texture
  // pointers are cleared together with their counted bindings so the three per-stage arrays stay
  // in step. fvf_ is left as it is.
  StatesChanged();
  layoutCurrent_ = false;
  declaration_.Set(nullptr);
  for (int stage = 0; stage < kStageCount; ++stage) {
    textureBindings_[stage].Set(nullptr);
    textures_[stage] = nullptr;
    planarTextures_[stage] = nullptr;
  }
  renderTarget_.Set(nullptr);
  depthStencil_.Set(nullptr);
  streamSource_.Set(nullptr);
  indices_.Set(nullptr);
  vertexShader_.Set(nullptr);
  pixelShader_.Set(nullptr);
}

// This rebinds the back buffer and the automatic depth surface, which is null when there is none.
// The viewport and scissor are reset to the whole back buffer, with depth running from 0 to 1.
void Device::ResetTargetsToBackBuffer() {
  StatesChanged();
  renderTarget_.Set(swapChain_->BackBuffer());
  depthStencil_.Set(autoDepthStencil_);
  const SurfaceStorage& target = swapChain_->BackBuffer()->Storage();
  viewport_ = {0, 0, target.width, target.height, 0.0f, 1.0f};
  scissor_ = {0, 0, static_cast<LONG>(target.width), static_cast<LONG>(target.height)};
}

void Device::SetDefaultStates() {
  StatesChanged();
  // Every render state starts at zero, and only the states whose defaults are not zero are set
  // below.
  std::fill(std::begin(renderStates_), std::end(renderStates_), 0u);
  DWORD* states = renderStates_;
  // Depth testing starts on only when the device has an automatic depth surface.
  states[D3DRS_ZENABLE] = parameters_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  states[D3DRS_FILLMODE] = D3DFILL_SOLID;
  states[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  states[D3DRS_ZWRITEENABLE] = TRUE;
  states[D3DRS_LASTPIXEL] = TRUE;
  states[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  states[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  states[D3DRS_CULLMODE] = D3DCULL_CCW;
  states[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  states[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  states[D3DRS_FOGEND] = FloatBits(1.0f);
  states[D3DRS_FOGDENSITY] = FloatBits(1.0f);
  states[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  states[D3DRS_CLIPPING] = TRUE;
  states[D3DRS_LIGHTING] = TRUE;
  states[D3DRS_COLORVERTEX] = TRUE;
  states[D3DRS_LOCALVIEWER] = TRUE;
  states[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  states[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  states[D3DRS_POINTSIZE] = FloatBits(1.0f);
  states[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  states[D3DRS_COLORWRITEENABLE] = 0xF;
  states[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  states[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  states[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  states[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
  // Each stage starts cleared. Stage 0 modulates the texture with the current colour and takes the
  // texture's alpha; every later stage is disabled. Each stage reads the texture coordinates with
  // its own index.
  for (int stage = 0; stage < kStageCount; ++stage) {
    DWORD* stageState = stageStates_[stage];
    std::fill(stageState, stageState + ZV_D3DTSS_COUNT, 0u);
    stageState[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    stageState[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    stageState[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    stageState[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    stageState[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    stageState[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    stageState[D3DTSS_TEXCOORDINDEX] = stage;
    stageState[D3DTSS_COLORARG0] = stageState[D3DTSS_ALPHAARG0] = stageState[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    DWORD* samplerState = samplerStates_[stage];
    std::fill(samplerState, samplerState + ZV_D3DSAMP_COUNT, 0u);
    // Samplers default to wrap addressing on all three axes, point filtering, no mip filtering and
    // an anisotropy of 1.
    samplerState[D3DSAMP_ADDRESSU] = samplerState[D3DSAMP_ADDRESSV] = samplerState[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    samplerState[D3DSAMP_MAGFILTER] = samplerState[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    samplerState[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    samplerState[D3DSAMP_MAXANISOTROPY] = 1;
    textureTransforms_[stage] = Identity();
  }
  // The transforms go back to identity and the material to zeros. Lights are forgotten entirely,
  // both their settings and their enabled flags.
  world_ = view_ = projection_ = Identity();
  material_ = {};
  lights_.clear();
  fvf_ = 0;
  // Unbinding comes first so that ResetTargetsToBackBuffer is the only thing bound afterwards.
  // Clearing inScene_ means a Reset also ends any open scene.
  UnbindAll();
  ResetTargetsToBackBuffer();
  inScene_ = false;
}

Device::Condition Device::CurrentCondition() const {
  const Direct3DStandInState& standIn = StandIn();
  // The device reports Lost while the shared state says devices are lost. Once that clears, it
  // reports NotReset until a Reset records the current generation.
  if (standIn.devicesLost.load()) return Condition::Lost;
  if (seenLostGeneration_ != standIn.lostGeneration.load()) return Condition::NotReset;
  return Condition::Operational;
}

HRESULT Device::TestCooperativeLevel() {
  // NotReset is the one condition the program can leave, by calling Reset.
  switch (CurrentCondition()) {
    case Condition::Lost:
      return D3DERR_DEVICELOST;
    case Condition::NotReset:
      return D3DERR_DEVICENOTRESET;
    default:
      return D3D_OK;
  }
}

HRESULT Device::GetDirect3D(IDirect3D9** direct3d) {
  if (!direct3d) return D3DERR_INVALIDCALL;
  direct3d_->AddExternal();
  *direct3d = direct3d_;
  return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  FillDeviceCaps(caps);
  return D3D_OK;
}

HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
  // Only swap chain 0 exists.
  if (swapChain != 0) return D3DERR_INVALIDCALL;
  // A full-screen device reports the mode it asked for. A windowed device, or a null mode pointer,
  // is passed on to adapter 0's display mode.
  if (!parameters_.Windowed && mode) {
    *mode = {parameters_.BackBufferWidth, parameters_.BackBufferHeight, parameters_.FullScreen_RefreshRateInHz,
             parameters_.BackBufferFormat};
    return D3D_OK;
  }
  return direct3d_->GetAdapterDisplayMode(0, mode);
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) {
  if (!parameters) return D3DERR_INVALIDCALL;
  *parameters = {0, D3DDEVTYPE_HAL, focusWindow_, behaviorFlags_};
  return D3D_OK;
}

HRESULT Device::GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) {
  // There is one implicit swap chain, and the caller receives a counted reference to it.
  if (!swapChain || index != 0) return D3DERR_INVALIDCALL;
  swapChain_->AddExternal();
  *swapChain = swapChain_;
  return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) {
  if (swapChain != 0) return D3DERR_INVALIDCALL;
  return swapChain_->GetBackBuffer(index, type, surface);
}

// Dialog box mode changes nothing here; the call is only recorded.
void Device::SetDialogBoxMode(BOOL enable) { RecordCall("SetDialogBoxMode", "%d", enable); }

HRESULT Device::ResetWith(D3DPRESENT_PARAMETERS* parameters) {
  // An injected reset fault is taken first, so a test can fail a Reset even on a device that is
  // working.
  if (TakeFaultCount(StandIn().failDeviceResets)) return D3DERR_DEVICELOST;
  if (CurrentCondition() == Condition::Lost) return D3DERR_DEVICELOST;
  // A plain device resets only once every DEFAULT-pool resource is gone; the Ex device keeps them.
  if (!ex_ && defaultPoolResources_ > 0) return D3DERR_INVALIDCALL;
  // The work is done on a copy. The caller's structure is written back only after the memory
  // charge succeeds, so a failed Reset leaves it untouched.
  D3DPRESENT_PARAMETERS completed = *parameters;
  HRESULT result = CompletePresentParameters(&completed, focusWindow_);
  if (FAILED(result)) return result;
  // The swap chain's new storage, with the depth surface a Reset without one sets aside (below),
  // is charged before anything changes, so a Reset with no room leaves the device as it was.
  Surface* setAside = completed.EnableAutoDepthStencil ? (autoDepthStencil_ ? retiredDepthStencil_ : nullptr)
                                                       : (autoDepthStencil_ ? autoDepthStencil_ : retiredDepthStencil_);
  const SurfaceStorage* setAsideStorage = setAside ? &setAside->Storage() : nullptr;
  const uint64_t setAsideBytes =
      setAsideStorage ? SurfaceBytesOf(setAsideStorage->format, setAsideStorage->width, setAsideStorage->height) : 0;
  // The swap chain's charge is resized to cover the new chain plus the set-aside surface. If that
  // does not fit, the call fails here, before any state has changed.
  if (!swapChainMemory_.Resize(SwapChainBytesOf(completed) + setAsideBytes)) return D3DERR_OUTOFVIDEOMEMORY;
  *parameters = completed;
  parameters_ = completed;
  // The display mode follows the new Windowed setting: a windowed device gives the mode back, and
  // a full-screen device takes it again.
  if (completed.Windowed)
    GiveDisplayBack();
  else
    TakeDisplay();
  UnbindAll();
  Surface* backBuffer = swapChain_->BackBuffer();
  // The same back buffer object is reallocated in place, so surface pointers the program already
  // holds stay valid.
  backBuffer->Storage().Allocate(completed.BackBufferFormat, completed.BackBufferWidth, completed.BackBufferHeight);
  // The program may still hold the automatic depth surface (its references are the device's), so a
  // Reset without one keeps it aside until the device goes, and a later Reset that asks for one
  // takes it back.
  if (autoDepthStencil_ && !completed.EnableAutoDepthStencil) std::swap(autoDepthStencil_, retiredDepthStencil_);
  // A request for a depth surface reuses the retired surface first. A new surface is created only
  // when no surface exists at all. A reused surface is reallocated at the new size and format.
  if (completed.EnableAutoDepthStencil) {
    if (!autoDepthStencil_) std::swap(autoDepthStencil_, retiredDepthStencil_);
    if (!autoDepthStencil_)
      autoDepthStencil_ = new Surface(this, this, SurfaceKind::DepthStencil, completed.AutoDepthStencilFormat,
                                      completed.BackBufferWidth, completed.BackBufferHeight, D3DUSAGE_DEPTHSTENCIL,
                                      D3DPOOL_DEFAULT, false);
    else
      autoDepthStencil_->Storage().Allocate(completed.AutoDepthStencilFormat, completed.BackBufferWidth,
                                            completed.BackBufferHeight);
  }
  // Recording the current generation is what moves the device from NotReset back to Operational.
  seenLostGeneration_ = StandIn().lostGeneration.load();
  // Default states also rebind the resized back buffer and the depth surface as targets.
  SetDefaultStates();
  RecordCall("Reset", "%u,%u", completed.BackBufferWidth, completed.BackBufferHeight);
  return D3D_OK;
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* parameters) {
  if (!parameters) return D3DERR_INVALIDCALL;
  return ResetWith(parameters);
}

HRESULT Device::ResetEx(D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullScreenMode) {
  if (!parameters) return D3DERR_INVALIDCALL;
  // A windowed Reset may not carry a full-screen mode. Apart from that check, the mode is ignored.
  if (parameters->Windowed && fullScreenMode) return D3DERR_INVALIDCALL;
  return ResetWith(parameters);
}

HRESULT Device::SetMaximumFrameLatency(UINT maximumLatency) {
  // Latencies above 16 are refused, and 0 selects the default of 3. The value recorded is the one
  // the caller passed.
  if (maximumLatency > 16) return D3DERR_INVALIDCALL;
  maximumFrameLatency_ = maximumLatency == 0 ? 3 : maximumLatency;
  RecordCall("SetMaximumFrameLatency", "%u", maximumLatency);
  return D3D_OK;
}

HRESULT Device::GetMaximumFrameLatency(UINT* maximumLatency) {
  if (!maximumLatency) return D3DERR_INVALIDCALL;
  *maximumLatency = maximumFrameLatency_;
  return D3D_OK;
}

// ---- Present ----

HRESULT Device::Present(const RECT* source, const RECT* destination, HWND window, const void*) {
  return PresentBackBuffer(source, destination, window);
}

HRESULT Device::PresentBackBuffer(const RECT* source, const RECT* destination, HWND window) {
  // A device that has been lost but not yet Reset also reports D3DERR_DEVICELOST here.
  if (CurrentCondition() != Condition::Operational) return D3DERR_DEVICELOST;
  // The platform refuses rectangles on a full-screen flip.
  if (!parameters_.Windowed && (source || destination)) return D3DERR_INVALIDCALL;
  // The frame goes to the window given to Present, or failing that the device window, or failing
  // that the focus window.
  HWND target = window ? window : (parameters_.hDeviceWindow ? parameters_.hDeviceWindow : focusWindow_);
  const SurfaceStorage& back = swapChain_->BackBuffer()->Storage();
  RECT area;
  // area becomes the source rectangle checked against the back buffer's size. A rectangle that
  // does not fit is refused.
  if (!RectInside(source, back.width, back.height, &area)) return D3DERR_INVALIDCALL;
  // The window's blit takes the destination's sizes as ints: a rectangle wider or taller than that
  // cannot be shown.
  if (destination) {
    // The widths and heights are computed in 64 bits, so extreme LONG edges cannot overflow before
    // they are compared with INT_MAX.
    const int64_t destinationWidth = static_cast<int64_t>(destination->right) - destination->left;
    const int64_t destinationHeight = static_cast<int64_t>(destination->bottom) - destination->top;
    if (destinationWidth <= 0 || destinationHeight <= 0 || destinationWidth > INT_MAX || destinationHeight > INT_MAX)
      return D3DERR_INVALIDCALL;
  }
  // Interval ONE and DEFAULT wait for the next vertical blank. Other intervals present at once.
  if (parameters_.PresentationInterval == D3DPRESENT_INTERVAL_ONE ||
      parameters_.PresentationInterval == D3DPRESENT_INTERVAL_DEFAULT)
    platform::ddraw::WaitForNextVerticalBlank();
  int width = area.right - area.left, height = area.bottom - area.top;
  int bytes = FindPixelFormat(back.format)->bytesPerPixel;
  const void* pixels;
  size_t pitch;
  if (back.format == D3DFMT_X8R8G8B8 || back.format == D3DFMT_A8R8G8B8) {
    // Already the window's layout (B, G, R, X): shown straight from the back buffer.
    pixels = back.Row(area.top) + static_cast<size_t>(area.left) * 4;
    pitch = back.pitch;
  } else {
    // Other formats are converted pixel by pixel into a packed ARGB buffer. The buffer is a
    // member, so its storage is reused from frame to frame.
    presentPixels_.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        presentPixels_[static_cast<size_t>(y) * width + x] = ReadPixelArgb(
            back.format, back.Row(area.top + y) + static_cast<size_t>(area.left + x) * bytes);
    pixels = presentPixels_.data();
    // The converted copy is tightly packed: 4 bytes per pixel with no padding at the end of a row.
    pitch = static_cast<size_t>(width) * 4;
  }
  // The call is recorded with the source area it presents, before the window is drawn.
  RecordCall("Present", "%d,%d,%d,%d", static_cast<int>(area.left), static_cast<int>(area.top),
             static_cast<int>(area.right), static_cast<int>(area.bottom));
  // A window that is gone is not the device's failure: the frame is simply not shown.
  platform::PresentToWindow(target, pixels, width, height, static_cast<int>(pitch), destination);
  return D3D_OK;
}

// ---- Resource creation ----

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE* shared) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  testing::Direct3DSwitches switches = CurrentSwitches();
  // Shared handles are not supported. Each side must be between 1 and the reported maximum.
  if (shared || width == 0 || height == 0 || width > MaximumTextureSide() || height > MaximumTextureSide())
    return D3DERR_INVALIDCALL;
  if (switches.reportSquareOnlyTextures && width != height) return D3DERR_INVALIDCALL;
  // Any pool past SCRATCH is unknown. Ex devices have no MANAGED pool.
  if (pool > D3DPOOL_SCRATCH || (ex_ && pool == D3DPOOL_MANAGED)) return D3DERR_INVALIDCALL;
  if (usage & ~(D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING))
    return D3DERR_INVALIDCALL;
  bool renderTarget = (usage & D3DUSAGE_RENDERTARGET) != 0, dynamic = (usage & D3DUSAGE_DYNAMIC) != 0;
  // A render-target texture must be in the DEFAULT pool, must not be dynamic, and must use a
  // format that can be rendered to.
  if (renderTarget && (dynamic || pool != D3DPOOL_DEFAULT || !IsRenderTargetFormat(format))) return D3DERR_INVALIDCALL;
  if (dynamic && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  if (!IsTextureFormat(format)) return D3DERR_INVALIDCALL;
  UINT full = FullChainLevels(width, height);
  // A level count of 0 asks for the whole chain, so 256×64 gets 9 levels. An explicit count may
  // not go past the chain or the fixed level limit.
  if (levels == 0) levels = full;
  if (levels > full || levels > kMaxTextureLevels) return D3DERR_INVALIDCALL;
  PixelMemoryCharge charge;
  // Memory is charged before the object exists. A refusal creates nothing, and the texture then
  // holds the charge.
  const HRESULT charged = ChargePixelMemory(pool, TextureBytesOf(format, width, height, levels), &charge);
  if (FAILED(charged)) return charged;
  auto* made = new Texture(this, width, height, levels, usage, format, pool);
  made->HoldPixelMemory(std::move(charge));
  // DEFAULT-pool objects are counted, because a plain device refuses Reset while any of them
  // lives.
  if (pool == D3DPOOL_DEFAULT) made->CountAsDefaultPoolResource();
  *texture = made;
  RecordCall("CreateTexture", "%u,%u,%u,0x%X,%u,%u", width, height, levels, usage, format, pool);
  return D3D_OK;
}

HRESULT Device::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                    D3DPOOL pool, IDirect3DVolumeTexture9** texture, HANDLE* shared) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  // Volume textures are limited to 256 on each side. They cannot be render targets or use DXT
  // formats.
  if (shared || width == 0 || height == 0 || depth == 0 || width > 256 || height > 256 || depth > 256)
    return D3DERR_INVALIDCALL;
  if (pool > D3DPOOL_SCRATCH || (ex_ && pool == D3DPOOL_MANAGED) || (usage & D3DUSAGE_RENDERTARGET))
    return D3DERR_INVALIDCALL;
  if (!IsTextureFormat(format) || IsDxtFormat(format)) return D3DERR_INVALIDCALL;
  // The chain length counts depth as well: 256×16×4 still gives 9 levels, because the width halves
  // last.
  UINT full = FullChainLevels(width, height, depth);
  if (levels == 0) levels = full;
  if (levels > full) return D3DERR_INVALIDCALL;
  PixelMemoryCharge charge;
  const HRESULT charged = ChargePixelMemory(pool, VolumeTextureBytesOf(format, width, height, depth, levels), &charge);
  if (FAILED(charged)) return charged;
  auto* made = new VolumeTexture(this, width, height, depth, levels, usage, format, pool);
  made->HoldPixelMemory(std::move(charge));
  if (pool == D3DPOOL_DEFAULT) made->CountAsDefaultPoolResource();
  *texture = made;
  return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                   HANDLE* shared) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  // Buffers are limited to 256 MB and take no pixel-memory charge. They are still counted for
  // Reset when in the DEFAULT pool.
  if (shared || length == 0 || length > (256u << 20) || pool > D3DPOOL_SCRATCH || (ex_ && pool == D3DPOOL_MANAGED))
    return D3DERR_INVALIDCALL;
  // An FVF of 0 is allowed for buffers described by a declaration. Any other FVF must give a valid
  // layout.
  if (fvf != 0 && !LayoutFromFvf(fvf).valid) return D3DERR_INVALIDCALL;
  auto* made = new VertexBuffer(this, length, usage, fvf, pool);
  if (pool == D3DPOOL_DEFAULT) made->CountAsDefaultPoolResource();
  *buffer = made;
  RecordCall("CreateVertexBuffer", "%u,0x%X,0x%X,%u", length, usage, fvf, pool);
  return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, HANDLE* shared) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  if (shared || length == 0 || length > (256u << 20) || pool > D3DPOOL_SCRATCH || (ex_ && pool == D3DPOOL_MANAGED))
    return D3DERR_INVALIDCALL;
  // Index buffers hold 16-bit or 32-bit indices only.
  if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
  auto* made = new IndexBuffer(this, length, usage, format, pool);
  if (pool == D3DPOOL_DEFAULT) made->CountAsDefaultPoolResource();
  *buffer = made;
  RecordCall("CreateIndexBuffer", "%u,0x%X,%u,%u", length, usage, format, pool);
  return D3D_OK;
}

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample, DWORD,
                                   BOOL lockable, IDirect3DSurface9** surface, HANDLE* shared) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  // Standalone render targets have no container. They are single-sampled, at most 16384 on a side,
  // and always charged to the DEFAULT pool.
  if (shared || width == 0 || height == 0 || width > 16384 || height > 16384 || multiSample != D3DMULTISAMPLE_NONE ||
      !IsRenderTargetFormat(format))
    return D3DERR_INVALIDCALL;
  PixelMemoryCharge charge;
  const HRESULT charged = ChargePixelMemory(D3DPOOL_DEFAULT, SurfaceBytesOf(format, width, height), &charge);
  if (FAILED(charged)) return charged;
  auto* made = new Surface(this, nullptr, SurfaceKind::RenderTarget, format, width, height, D3DUSAGE_RENDERTARGET,
                           D3DPOOL_DEFAULT, lockable != FALSE);
  made->HoldPixelMemory(std::move(charge));
  made->CountAsDefaultPoolResource();
  *surface = made;
  RecordCall("CreateRenderTarget", "%u,%u,%u,%d", width, height, format, lockable);
  return D3D_OK;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                          DWORD, BOOL, IDirect3DSurface9** surface, HANDLE* shared) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  // Depth-stencil surfaces follow the same limits as render targets, need a depth format, and are
  // never lockable.
  if (shared || width == 0 || height == 0 || width > 16384 || height > 16384 || multiSample != D3DMULTISAMPLE_NONE ||
      !IsDepthFormat(format))
    return D3DERR_INVALIDCALL;
  PixelMemoryCharge charge;
  const HRESULT charged = ChargePixelMemory(D3DPOOL_DEFAULT, SurfaceBytesOf(format, width, height), &charge);
  if (FAILED(charged)) return charged;
  auto* made = new Surface(this, nullptr, SurfaceKind::DepthStencil, format, width, height, D3DUSAGE_DEPTHSTENCIL,
                           D3DPOOL_DEFAULT, false);
  made->HoldPixelMemory(std::move(charge));
  made->CountAsDefaultPoolResource();
  *surface = made;
  RecordCall("CreateDepthStencilSurface", "%u,%u,%u", width, height, format);
  return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE* shared) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  // Plain surfaces refuse the MANAGED pool on any device. A DXT format is allowed only when it is
  // also a texture format.
  if (shared || width == 0 || height == 0 || width > 16384 || height > 16384 || pool == D3DPOOL_MANAGED ||
      pool > D3DPOOL_SCRATCH || !IsColorFormat(format) || (IsDxtFormat(format) && !IsTextureFormat(format)))
    return D3DERR_INVALIDCALL;
  PixelMemoryCharge charge;
  const HRESULT charged = ChargePixelMemory(pool, SurfaceBytesOf(format, width, height), &charge);
  if (FAILED(charged)) return charged;
  // Plain surfaces are always lockable and carry no usage flags.
  auto* made = new Surface(this, nullptr, SurfaceKind::OffscreenPlain, format, width, height, 0, pool, true);
  made->HoldPixelMemory(std::move(charge));
  if (pool == D3DPOOL_DEFAULT) made->CountAsDefaultPoolResource();
  *surface = made;
  RecordCall("CreateOffscreenPlainSurface", "%u,%u,%u,%u", width, height, format, pool);
  return D3D_OK;
}

// ---- Targets and scenes ----

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surfaceInterface) {
  Surface* surface = SurfaceFrom(surfaceInterface);
  // Only target 0 exists, and it cannot be unbound: a null surface, or one that is not a render
  // target, is refused.
  if (index != 0 || !surface || !IsRenderTargetSurface(surface)) return D3DERR_INVALIDCALL;
  StatesChanged();
  renderTarget_.Set(surface);
  // Setting a target resets the viewport and the scissor rectangle to the whole target.
  const SurfaceStorage& target = surface->Storage();
  viewport_ = {0, 0, target.width, target.height, 0.0f, 1.0f};
  scissor_ = {0, 0, static_cast<LONG>(target.width), static_cast<LONG>(target.height)};
  RecordCall("SetRenderTarget", "%u,%ux%u", index, target.width, target.height);
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
  if (!surface || index != 0) return D3DERR_INVALIDCALL;
  *surface = renderTarget_.Get();
  // With no target bound, the call returns NOTFOUND with the out pointer already null. Otherwise
  // the caller receives a counted reference.
  if (!*surface) return D3DERR_NOTFOUND;
  renderTarget_.Get()->AddExternal();
  return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surfaceInterface) {
  Surface* surface = SurfaceFrom(surfaceInterface);
  // A null surface unbinds the depth buffer. A non-null surface must be a depth surface.
  if (surfaceInterface && (!surface || !surface->IsDepth())) return D3DERR_INVALIDCALL;
  StatesChanged();
  depthStencil_.Set(surface);
  RecordCall("SetDepthStencilSurface", "%s", surface ? "surface" : "null");
  return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = depthStencil_.Get();
  if (!*surface) return D3DERR_NOTFOUND;
  depthStencil_.Get()->AddExternal();
  return D3D_OK;
}

HRESULT Device::BeginScene() {
  // Scenes cannot nest: Begin needs no open scene, and End needs one.
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  RecordCall("BeginScene", "%s", "");
  return D3D_OK;
}

HRESULT Device::EndScene() {
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  RecordCall("EndScene", "%s", "");
  return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  if (flags == 0 || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return D3DERR_INVALIDCALL;
  if (count > 0 && !rects) return D3DERR_INVALIDCALL;
  Surface* depthSurface = depthStencil_.Get();
  // Clearing depth or stencil needs a bound depth surface. Stencil clears need D24S8.
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthSurface) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_STENCIL) && depthSurface->Storage().format != D3DFMT_D24S8) return D3DERR_INVALIDCALL;
  // The comparison is written so that a NaN z also fails the range check.
  if ((flags & D3DCLEAR_ZBUFFER) && !(z >= 0.0f && z <= 1.0f)) return D3DERR_INVALIDCALL;
  Surface* target = renderTarget_.Get();
  if (!target) return D3DERR_INVALIDCALL;
  SurfaceStorage& pixels = target->Storage();
  // The cleared area is the viewport clipped to the target, then to the scissor rectangle when
  // scissor testing is on. An empty area returns success without recording the call.
  RECT area = {static_cast<LONG>(viewport_.X), static_cast<LONG>(viewport_.Y),
               static_cast<LONG>(viewport_.X + viewport_.Width), static_cast<LONG>(viewport_.Y + viewport_.Height)};
  RECT whole = {0, 0, static_cast<LONG>(pixels.width), static_cast<LONG>(pixels.height)};
  if (!IntersectRects(area, whole, &area)) return D3D_OK;
  if (renderStates_[D3DRS_SCISSORTESTENABLE] && !IntersectRects(area, scissor_, &area)) return D3D_OK;
  RecordCall("Clear", "%u,0x%X,0x%08X,%g,%u", count, flags, color, z, stencil);
  uint8_t encoded[4];
  int bytes = FindPixelFormat(pixels.format)->bytesPerPixel;
  WritePixelArgb(pixels.format, encoded, color);
  // With a count of 0 the loop runs once over the whole area. Otherwise each rectangle is clipped
  // to the area, and rectangles outside it are skipped.
  for (DWORD index = 0; index < std::max<DWORD>(count, 1); ++index) {
    RECT box = area;
    if (count > 0 && !IntersectRects(rects[index], area, &box)) continue;
    // For example, a box 10 pixels wide in a 4-byte format writes 40 bytes of colour into its
    // first row. Each later row is a single 40-byte copy of that row.
    if ((flags & D3DCLEAR_TARGET) && box.left < box.right) {
      // One row of the colour, then copied to every row of the box.
      const size_t rowBytes = static_cast<size_t>(box.right - box.left) * bytes;
      uint8_t* first = pixels.Row(box.top) + static_cast<size_t>(box.left) * bytes;
      for (size_t at = 0; at < rowBytes; at += bytes) std::memcpy(first + at, encoded, bytes);
      for (LONG y = box.top + 1; y < box.bottom; ++y)
        std::memcpy(pixels.Row(y) + static_cast<size_t>(box.left) * bytes, first, rowBytes);
    }
    if (flags & D3DCLEAR_ZBUFFER) {
      SurfaceStorage& depth = depthSurface->Storage();
      RECT depthArea{0, 0, static_cast<LONG>(depth.width), static_cast<LONG>(depth.height)};
      // The depth surface can be smaller than the target, so the box is clipped again to its size.
      // The box is narrowed only after the colour has been written.
      if (!IntersectRects(box, depthArea, &box)) continue;
      for (LONG y = box.top; y < box.bottom; ++y)
        std::fill_n(depth.depth.begin() + static_cast<size_t>(y) * depth.width + box.left, box.right - box.left, z);
    }
  }
  return D3D_OK;
}

// ---- States ----

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  // World, view, projection and the eight texture transforms are stored. Indices from 257 to 511,
  // the blend matrices after the world matrix, are accepted and dropped. Anything else is refused.
  if (state == D3DTS_WORLD)
    world_ = *matrix;
  else if (state == D3DTS_VIEW)
    view_ = *matrix;
  else if (state == D3DTS_PROJECTION)
    projection_ = *matrix;
  else if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7)
    textureTransforms_[state - D3DTS_TEXTURE0] = *matrix;
  else if (state < D3DTS_WORLDMATRIX(256) && state > D3DTS_WORLD)
    return D3D_OK;  // Blend matrices: unused.
  else
    return D3DERR_INVALIDCALL;
  // All sixteen entries are recorded in row order.
  const float* m = &matrix->m[0][0];
  RecordCall("SetTransform", "%u,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g,%g", state, m[0], m[1], m[2], m[3], m[4],
             m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14], m[15]);
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  // Get has no blend-matrix case, so asking for one is refused.
  if (state == D3DTS_WORLD)
    *matrix = world_;
  else if (state == D3DTS_VIEW)
    *matrix = view_;
  else if (state == D3DTS_PROJECTION)
    *matrix = projection_;
  else if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7)
    *matrix = textureTransforms_[state - D3DTS_TEXTURE0];
  else
    return D3DERR_INVALIDCALL;
  return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
  // A viewport can only be set while a render target is bound, because its bounds are checked
  // against that target.
  if (!viewport || !renderTarget_.Get()) return D3DERR_INVALIDCALL;
  const SurfaceStorage& target = renderTarget_.Get()->Storage();
  // The sums are taken in 64 bits so a huge X or Width cannot wrap. For example, X 600 with Width
  // 300 on an 800-wide target is refused. The negated comparisons also reject NaN depths.
  if (static_cast<uint64_t>(viewport->X) + viewport->Width > target.width ||
      static_cast<uint64_t>(viewport->Y) + viewport->Height > target.height || !(viewport->MinZ >= 0.0f) ||
      !(viewport->MaxZ <= 1.0f) || !(viewport->MinZ <= viewport->MaxZ))
    return D3DERR_INVALIDCALL;
  StatesChanged();
  viewport_ = *viewport;
  RecordCall("SetViewport", "%u,%u,%u,%u,%g,%g", viewport->X, viewport->Y, viewport->Width, viewport->Height,
             viewport->MinZ, viewport->MaxZ);
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  *viewport = viewport_;
  return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  material_ = *material;
  RecordCall("SetMaterial", "%g,%g,%g,%g", material->Diffuse.r, material->Diffuse.g, material->Diffuse.b,
             material->Diffuse.a);
  return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  *material = material_;
  return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
  // Only point, spot and directional lights are accepted.
  if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
  auto found = lights_.find(index);
  // Replacing a light's settings keeps its enabled flag. A new light starts disabled.
  BOOL enabled = found != lights_.end() ? found->second.enabled : FALSE;
  lights_[index] = {*light, enabled};
  RecordCall("SetLight", "%u,%u", index, light->Type);
  return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
  auto found = lights_.find(index);
  // Asking for a light that was never set or enabled is refused.
  if (!light || found == lights_.end()) return D3DERR_INVALIDCALL;
  *light = found->second.light;
  return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
  auto found = lights_.find(index);
  // This creates the default light the first time an index is enabled. It is also created when the
  // call disables it, so GetLight then finds it.
  if (found == lights_.end()) {
    // Enabling a light never set gives the default white directional light along +z.
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    found = lights_.emplace(index, LightEntry{light, FALSE}).first;
  }
  found->second.enabled = enable ? TRUE : FALSE;
  RecordCall("LightEnable", "%u,%d", index, enable ? 1 : 0);
  return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
  auto found = lights_.find(index);
  if (!enable || found == lights_.end()) return D3DERR_INVALIDCALL;
  *enable = found->second.enabled;
  return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (state >= ZV_D3DRS_COUNT) return D3DERR_INVALIDCALL;
  // StatesChanged is called only when the value actually changes, so repeating a setting costs
  // nothing.
  if (renderStates_[state] != value) StatesChanged();
  renderStates_[state] = value;
  RecordCall("SetRenderState", "%u,%u", state, value);
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (!value || state >= ZV_D3DRS_COUNT) return D3DERR_INVALIDCALL;
  *value = renderStates_[state];
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  if (!texture || stage >= kStageCount) return D3DERR_INVALIDCALL;
  *texture = textures_[stage];
  // The caller receives a counted reference to the exact interface that was bound. A null result
  // means the stage is empty.
  if (*texture) (*texture)->AddRef();
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  // Samplers 256 to 260, the displacement-map and vertex-texture samplers, are accepted and
  // ignored.
  if (stage >= kStageCount) return stage >= 256 && stage <= 260 ? D3D_OK : D3DERR_INVALIDCALL;
  // Rebinding the same texture is still recorded. It leaves the bindings alone and does not mark
  // the stage changed.
  if (texture == textures_[stage]) {  // Bound already (and checked when it was bound).
    RecordCall("SetTexture", "%u,%s", stage, texture ? "texture" : "null");
    return D3D_OK;
  }
  // A planar texture fills all three stage slots. A volume texture leaves the planar slot null.
  // Any other object is refused.
  Texture* planar = TextureFrom(texture);
  CountedObject* object = planar;
  if (texture && !object) {
    object = VolumeTextureFrom(texture);
    if (!object) return D3DERR_INVALIDCALL;
  }
  // Each stage has its own bit in texturesChanged_.
  texturesChanged_ |= 1u << stage;
  textureBindings_[stage].Set(object);
  textures_[stage] = texture;
  planarTextures_[stage] = planar;
  RecordCall("SetTexture", "%u,%s", stage, texture ? "texture" : "null");
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (!value || stage >= kStageCount || type >= ZV_D3DTSS_COUNT) return D3DERR_INVALIDCALL;
  *value = stageStates_[stage][type];
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= kStageCount || type >= ZV_D3DTSS_COUNT) return D3DERR_INVALIDCALL;
  if (stageStates_[stage][type] != value) StatesChanged();
  stageStates_[stage][type] = value;
  RecordCall("SetTextureStageState", "%u,%u,%u", stage, type, value);
  return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  if (!value || sampler >= kStageCount || type >= ZV_D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
  *value = samplerStates_[sampler][type];
  return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  // Here the state type is checked before the sampler range, so a bad type is refused even for the
  // ignored samplers 256 to 260.
  if (type >= ZV_D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
  if (sampler >= kStageCount) return sampler >= 256 && sampler <= 260 ? D3D_OK : D3DERR_INVALIDCALL;
  if (samplerStates_[sampler][type] != value) StatesChanged();
  samplerStates_[sampler][type] = value;
  RecordCall("SetSamplerState", "%u,%u,%u", sampler, type, value);
  return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* rect) {
  if (!rect) return D3DERR_INVALIDCALL;
  // The rectangle is stored as given, without checks. Clear intersects it with the area it clears.
  StatesChanged();
  scissor_ = *rect;
  RecordCall("SetScissorRect", "%ld,%ld,%ld,%ld", static_cast<long>(rect->left), static_cast<long>(rect->top),
             static_cast<long>(rect->right), static_cast<long>(rect->bottom));
  return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* rect) {
  if (!rect) return D3DERR_INVALIDCALL;
  *rect = scissor_;
  return D3D_OK;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration) {
  if (!elements || !declaration) return D3DERR_INVALIDCALL;
  *declaration = nullptr;
  std::vector<D3DVERTEXELEMENT9> list;
  // Elements are read up to the one whose Stream is 0xFF, the end marker. A declaration with more
  // than 64 elements, or an element whose type or usage is out of range, is refused.
  for (int i = 0; elements[i].Stream != 0xFF; ++i) {
    if (i >= 64 || elements[i].Type > D3DDECLTYPE_UNUSED || elements[i].Usage > D3DDECLUSAGE_DEPTH)
      return D3DERR_INVALIDCALL;
    list.push_back(elements[i]);
  }
  *declaration = new VertexDeclaration(this, std::move(list));
  RecordCall("CreateVertexDeclaration", "%s", "");
  return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  auto* object = dynamic_cast<VertexDeclaration*>(declaration);
  if (declaration && !object) return D3DERR_INVALIDCALL;
  // A declaration and an FVF exclude each other: setting one clears the other. Either one makes
  // the cached layout stale.
  layoutCurrent_ = false;
  declaration_.Set(object);
  fvf_ = 0;
  RecordCall("SetVertexDeclaration", "%s", object ? "declaration" : "null");
  return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
  layoutCurrent_ = false;
  fvf_ = fvf;
  declaration_.Set(nullptr);
  RecordCall("SetFVF", "0x%X", fvf);
  return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = fvf_;
  return D3D_OK;
}

namespace {
// Only the version token is read: a device that runs no shader has no use for the rest, and a
// caller's code is not read past its first word. The kind must match and the version must be one
// the caps report (1.x or 2.0).
bool IsShaderVersionToken(DWORD token, DWORD kind) {
  // The high word must name the shader kind, and the low word must be a version from 1.0 to 2.0.
  // For example, 0x0101 is version 1.1.
  return (token & 0xFFFF0000u) == kind && (token & 0xFFFFu) >= 0x100 && (token & 0xFFFFu) <= 0x200;
}
}  // namespace

HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
  if (!function || !shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  // Shaders are created only while the switches report shader model 2. Vertex shaders carry the
  // kind 0xFFFE0000, pixel shaders 0xFFFF0000.
  if (!CurrentSwitches().reportShaderModel2 || !IsShaderVersionToken(function[0], 0xFFFE0000u))
    return D3DERR_INVALIDCALL;
  *shader = new VertexShader(this);
  RecordCall("CreateVertexShader", "%s", "");
  return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
  // A null shader unbinds. Any object that is not this device's shader type is refused.
  auto* object = dynamic_cast<VertexShader*>(shader);
  if (shader && !object) return D3DERR_INVALIDCALL;
  vertexShader_.Set(object);
  RecordCall("SetVertexShader", "%s", object ? "shader" : "null");
  return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
  if (!function || !shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  if (!CurrentSwitches().reportShaderModel2 || !IsShaderVersionToken(function[0], 0xFFFF0000u))
    return D3DERR_INVALIDCALL;
  *shader = new PixelShader(this);
  RecordCall("CreatePixelShader", "%s", "");
  return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
  auto* object = dynamic_cast<PixelShader*>(shader);
  if (shader && !object) return D3DERR_INVALIDCALL;
  pixelShader_.Set(object);
  RecordCall("SetPixelShader", "%s", object ? "shader" : "null");
  return D3D_OK;
}

namespace {
HRESULT CheckConstants(const char* name, UINT start, const void* data, UINT count, UINT limit) {
  // Comparing count with limit minus start avoids overflow in start plus count. For example, start
  // 250 and count 10 against 256 gives 10 > 6, so the call is refused. The values themselves are
  // not kept.
  if (!data || start > limit || count > limit - start) return D3DERR_INVALIDCALL;
  RecordCall(name, "%u,%u", start, count);
  return D3D_OK;
}
}  // namespace

HRESULT Device::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
  return CheckConstants("SetVertexShaderConstantF", start, data, count, 256);
}
HRESULT Device::SetVertexShaderConstantI(UINT start, const int* data, UINT count) {
  return CheckConstants("SetVertexShaderConstantI", start, data, count, 16);
}
HRESULT Device::SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) {
  return CheckConstants("SetVertexShaderConstantB", start, data, count, 16);
}
HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
  return CheckConstants("SetPixelShaderConstantF", start, data, count, 224);
}
HRESULT Device::SetPixelShaderConstantI(UINT start, const int* data, UINT count) {
  return CheckConstants("SetPixelShaderConstantI", start, data, count, 16);
}
HRESULT Device::SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) {
  return CheckConstants("SetPixelShaderConstantB", start, data, count, 16);
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
  auto* object = dynamic_cast<VertexBuffer*>(buffer);
  // Only stream 0 exists. The offset and stride are stored without checks, and a null buffer
  // unbinds the stream.
  if (stream != 0 || (buffer && !object)) return D3DERR_INVALIDCALL;
  streamSource_.Set(object);
  streamOffset_ = offset;
  streamStride_ = stride;
  RecordCall("SetStreamSource", "%u,%u,%u", stream, offset, stride);
  return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* buffer) {
  auto* object = dynamic_cast<IndexBuffer*>(buffer);
  // A null buffer unbinds the indices. Any other object must be an index buffer.
  if (buffer && !object) return D3DERR_INVALIDCALL;
  indices_.Set(object);
  RecordCall("SetIndices", "%s", object ? "buffer" : "null");
  return D3D_OK;
}

}  // namespace platform::d3d9
