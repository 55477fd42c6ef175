// Table entries of the methods of the media objects: the filter graph and its filters, pins,
// samples and allocators, the reference clock, streams and class factories.
#include "platform_call_table.h"

namespace platform_calls {

const std::vector<PlatformCall>& MediaObjectCalls() {
  static const std::vector<PlatformCall> table = {};
  return table;
}

}  // namespace platform_calls
