// Every entry of every table of the platform sweep.
#include "platform_call_table.h"

namespace platform_calls {

std::vector<PlatformCall> AllPlatformCalls() {
  std::vector<PlatformCall> all;
  for (const std::vector<PlatformCall>* table :
       {&KernelCalls(), &UserCalls(), &GdiCalls(), &WinsockCalls(), &MediaCalls(), &OtherCalls(), &DeviceObjectCalls(),
        &MediaObjectCalls()})
    all.insert(all.end(), table->begin(), table->end());
  return all;
}

}  // namespace platform_calls
