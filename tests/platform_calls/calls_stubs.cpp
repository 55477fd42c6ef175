/*
 * Supplies an empty table of other calls, built once on first use.
 */
#include "platform_call_table.h"
namespace platform_calls {
const std::vector<PlatformCall>& OtherCalls() { static std::vector<PlatformCall> t; return t; }
}
