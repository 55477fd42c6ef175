// Fuzz target: the library's public functions with arguments from the input, on the software
// path (the script is public_calls_fuzz.h's).
#include "public_calls_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return public_calls_fuzz::RunPublicCalls(true, data, size);
}
