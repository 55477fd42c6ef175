// Fuzz target: the public drawing calls under hostile arguments on the device path, the one a
// program gets by default (the script is hostile_draws_fuzz.h's).
#include "hostile_draws_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return RunHostileDraws(false, data, size); }
