// Table entries of the methods of the device objects: Direct3D 9, DirectDraw, DirectSound,
// DirectInput and DirectMusic.
#include "platform_call_table.h"

namespace platform_calls {

const std::vector<PlatformCall>& DeviceObjectCalls() {
  static const std::vector<PlatformCall> table = {};
  return table;
}

}  // namespace platform_calls
