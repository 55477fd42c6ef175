// Built into every test program. A request the address sanitizer's allocator cannot serve (a
// terabyte, say) comes back null, as it does in a build without it, instead of ending the program:
// the tests then take the failure paths that a program would take, whichever shell runs them.
// Options given in ASAN_OPTIONS are read after these and win.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
