#include "platform_call_table.h"
namespace platform_calls {
const std::vector<PlatformCall>& GdiCalls() { static std::vector<PlatformCall> t; return t; }
const std::vector<PlatformCall>& WinsockCalls() { static std::vector<PlatformCall> t; return t; }
const std::vector<PlatformCall>& MediaCalls() { static std::vector<PlatformCall> t; return t; }
const std::vector<PlatformCall>& DeviceCalls() { static std::vector<PlatformCall> t; return t; }
const std::vector<PlatformCall>& OtherCalls() { static std::vector<PlatformCall> t; return t; }
}
