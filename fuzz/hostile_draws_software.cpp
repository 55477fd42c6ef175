// Fuzz target: the public drawing calls under hostile arguments on the software path (the script
// is hostile_draws_fuzz.h's).
#include "hostile_draws_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return RunHostileDraws(true, data, size); }
