#include "platform_call_table.h"
namespace platform_calls {
const std::vector<PlatformCall>& MediaCalls() { static std::vector<PlatformCall> t; return t; }
const std::vector<PlatformCall>& OtherCalls() { static std::vector<PlatformCall> t; return t; }
}
