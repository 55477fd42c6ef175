// The global record of the Direct3D 9 stand-in and its test door.
#include "d3d9/standin_state.h"

#include <cstdarg>
#include <cstdio>

#include "kernel/state.h"
#include "platform/ddraw.h"
#include "platform/display_modes.h"

namespace platform::d3d9 {

namespace {
// Any depth other than 15, 16, 24 or 32 leaves the format D3DFMT_UNKNOWN; width, height and
// refresh are only cast to UINT.
AdapterMode AdapterModeOf(const DisplayModeRecord& mode) {
  D3DFORMAT format = D3DFMT_UNKNOWN;
  switch (mode.bits) {
    case 15:
      format = D3DFMT_X1R5G5B5;
      break;
    case 16:
      format = D3DFMT_R5G6B5;
      break;
    case 24:
      format = D3DFMT_R8G8B8;
      break;
    case 32:
      format = D3DFMT_X8R8G8B8;
      break;
  }
  return {static_cast<UINT>(mode.width), static_cast<UINT>(mode.height), static_cast<UINT>(mode.refresh), format};
}
}  // namespace

std::vector<AdapterMode> ListAdapterModes() {
  std::vector<AdapterMode> modes;
  for (const DisplayModeRecord& mode : ListDisplayModes()) modes.push_back(AdapterModeOf(mode));
  return modes;
}

void ChargeReadBack(uint64_t microseconds) {
  // On the real clock the read-back's time passes by itself, so only the fake clock is moved here.
  if (State().fakeClock.load()) State().fakeMicroseconds += microseconds;
}

AdapterMode DesktopAdapterMode() { return AdapterModeOf(CurrentDisplayMode()); }

testing::Direct3DSwitches CurrentSwitches() {
  // The switches are copied out under the mutex, so a caller never sees a set that
  // SetDirect3DSwitches has only half written.
  std::lock_guard<std::mutex> lock(StandIn().mutex);
  return StandIn().switches;
}

// Consumes one armed fault. A positive count is decremented and reports true, a negative one
// reports true every time without changing, and zero reports false. With 2 armed, three calls give
// true, true, false.
bool TakeFaultCount(std::atomic<int>& counter) {
  int value = counter.load();
  while (value != 0) {
    if (value < 0) return true;
    // On a lost race compare_exchange_weak reloads value, so the loop checks the sign again before
    // retrying.
    if (counter.compare_exchange_weak(value, value - 1)) return true;
  }
  return false;
}

void RecordFormattedCall(const char* name, const char* argumentFormat, ...) {
  // vsnprintf cuts the arguments to 319 characters. Formatting runs before the lock is taken, so
  // other threads wait only for the push.
  char text[320];
  va_list arguments;
  va_start(arguments, argumentFormat);
  std::vsnprintf(text, sizeof(text), argumentFormat, arguments);
  va_end(arguments);
  std::lock_guard<std::mutex> lock(StandIn().mutex);
  StandIn().recordedCalls.push_back(std::string(name) + "(" + text + ")");
}

}  // namespace platform::d3d9

namespace platform::testing {

using platform::d3d9::StandIn;

void SetDirect3DSwitches(const Direct3DSwitches& switches) {
  std::lock_guard<std::mutex> lock(StandIn().mutex);
  StandIn().switches = switches;
}

void FailDeviceCreation(int count) { StandIn().failDeviceCreation = count; }
void FailDeviceResets(int count) { StandIn().failDeviceResets = count; }

void LoseDevices() {
  // The generation is bumped as well as the flag set, so a reader that saved the generation can
  // tell a loss happened even after RegainLostDevices clears the flag.
  StandIn().devicesLost = true;
  ++StandIn().lostGeneration;
}
void RegainLostDevices() { StandIn().devicesLost = false; }
void RefuseSystemMemorySurfaceLocks(bool on) { StandIn().refuseSystemMemorySurfaceLocks = on; }

int LiveDirect3DObjects() { return StandIn().liveObjects.load(); }

void RecordDeviceCalls(bool on) { StandIn().recording = on; }

std::vector<std::string> TakeRecordedDeviceCalls() {
  std::lock_guard<std::mutex> lock(StandIn().mutex);
  std::vector<std::string> calls;
  calls.swap(StandIn().recordedCalls);
  return calls;
}

void UseRasterFastPaths(bool on) { StandIn().fastPaths = on; }

void CountRasterPaths(bool on) { StandIn().countingPaths = on; }

RasterPathCounts TakeRasterPathCounts() {
  RasterPathCounts counts;
  // Each exchange reads and zeroes its counter in one step, so no pixel counted between two takes
  // is lost; the two counters are not taken together.
  counts.fastPixels = StandIn().pathCounter.fastPixels.exchange(0);
  counts.plainPixels = StandIn().pathCounter.plainPixels.exchange(0);
  return counts;
}

// Switches and recorder are cleared under the mutex, the atomic flags after it. The live-object
// count and lostGeneration keep their values.
void ResetDirect3DSwitches() {
  {
    std::lock_guard<std::mutex> lock(StandIn().mutex);
    StandIn().switches = Direct3DSwitches{};
    StandIn().recordedCalls.clear();
  }
  StandIn().failDeviceCreation = 0;
  StandIn().failDeviceResets = 0;
  StandIn().devicesLost = false;
  StandIn().refuseSystemMemorySurfaceLocks = false;
  StandIn().recording = false;
  StandIn().fastPaths = true;
  StandIn().countingPaths = false;
  RefuseComClass(CLSID_DirectDraw7, false);
}

}  // namespace platform::testing
