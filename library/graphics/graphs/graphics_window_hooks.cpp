// What the window calls in graphics, handed to it by the library's start-up.
#include "graphics/device/render_device.h"
#include "graphics/graphs/screen_settings.h"
#include "graphics/screen_services.h"

namespace {

int ForgetRestoreCallback() { return SetGraphRestoreCallback(nullptr); }

int SelectStartDrawTargets() {
  SelectDrawTarget(SCREEN_BACK);
  return SelectDrawTarget(SCREEN_FRONT);
}

int ApplyWindowMode() {
  ScreenModeRequest request{-1, -1, -1, 1, -1};
  return ChangeScreenMode(&request);
}

// Only a device that exists can be lost: none on the software path, nor after a failed revival.
bool DeviceStillLost() {
  return g_renderDevice.Device && g_renderDevice.Device->TestCooperativeLevel() == D3DERR_DEVICELOST;
}

// The device path presents the back screen (ending the open scene first); a device that could
// not be made at the last try is made again, and one that can be reset is reset by the present.
// When the present fails all the same (its own revival failed, or the device cannot show), the
// device is made again here. A device still lost is left alone: no device can be made while the
// loss lasts, and the flip revives it once it can be reset. The software path's window keeps its
// last picture and repaints on WM_PAINT.
int PresentAfterActivation() {
  if (!IsLibraryInitialised() || IsQuitRequested() || !g_screenSettings.Initialised || !g_screenSettings.HardwareInUse)
    return 0;
  if (!g_renderDevice.Device) return ReviveGraphicsSystem();
  if (DeviceStillLost()) return 0;
  if (PresentScreen(nullptr) == 0) return 0;
  if (DeviceStillLost()) return -1;
  return ReviveGraphicsSystem();
}

// Full-screen activation makes the device again, as it comes back from the desktop. A device
// still lost is left to the flip's own revival: made again now, while the loss lasts, it could
// not be made at all and the run would be left without one.
int ReviveAfterActivation() { return DeviceStillLost() ? 0 : ReviveGraphicsSystem(); }

int FullScreenDisplayOpen() { return GetDirectDrawObject() ? 1 : 0; }

// Presenting from the paint message must not wait for the vertical blank.
int PaintClientArea(const RECT* area) {
  if (GetDrawTarget() != SCREEN_BACK) return 0;
  int wait = GetFlipVSyncWait();
  SetFlipVSyncWait(0);
  PresentScreen(area);
  SetFlipVSyncWait(wait);
  return 0;
}

// Setting the mask flag and the clip area again recomputes them for the client area's new place.
int WindowMoved() {
  if (GetDrawTarget() == SCREEN_FRONT) {
    int useMask = GetUseMaskFlag();
    SetUseMaskFlag(0);
    SetUseMaskFlag(useMask);
  }
  RECT area;
  GetDrawClipArea(&area);
  SetDrawClipArea(area.left, area.top, area.right, area.bottom);
  return 0;
}

const WindowGraphicsHooks kGraphicsHooks{
    .start = InitGraphicsSystem,
    .end = TerminateGraphicsSystem,
    .startModels = InitModelSystem,
    .endModels = TerminateModelSystem,
    .deleteAllSoftImages = DeleteAllSoftImages,
    .forgetRestoreCallback = ForgetRestoreCallback,
    .selectStartDrawTargets = SelectStartDrawTargets,
    .screenSize = GetScreenSizeSetting,
    .screenColorBits = GetScreenColorBits,
    .hardwareAccelWanted = IsHardwareAccelWanted,
    .displayModeCount = GetDisplayModeCount,
    .displayModeEntry = GetDisplayModeEntry,
    .setEmulating320x240 = SetEmulating320x240,
    .queryScreenMode = QueryScreenMode,
    .applyWindowMode = ApplyWindowMode,
    .revive = ReviveAfterActivation,
    .presentAfterActivation = PresentAfterActivation,
    .hasRestoreCallback = HasGraphRestoreCallback,
    .fullScreenDisplayOpen = FullScreenDisplayOpen,
    .paintClientArea = PaintClientArea,
    .windowMoved = WindowMoved,
    .switchDialogBoxMode = SwitchDialogBoxMode,
    .startOnScreenLog = InitOnScreenLog,
    .endOnScreenLog = EndOnScreenLog,
};

}  // namespace

void ConnectGraphicsToWindow() {
  SetWindowGraphicsHooks(&kGraphicsHooks);
  SetMemImgScreenColorBitsQuery(GetScreenColorBits);
}
