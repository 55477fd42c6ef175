// What some entries check of the answer besides its coming back: conversions that must give back
// what they took, refusals that must leave things as they were, counts that must hold. A check
// that fails calls ReportWrongResult, which the sweep turns into a test failure naming the call
// and the fuzz target into a crash with its input.
#pragma once

#include <cstdint>
#include <string>

#include "platform_call_table.h"

namespace platform_calls {

// Defined by the program that runs the table.
void ReportWrongResult(const std::string& what);
// An object an entry needs to call its method on was not made. The sweep, whose world is the same
// at every run, fails; the fuzz target, where an earlier call may have left the platform unable to
// make it (a device refused, a class revoked), goes on to the next step.
void ReportFixtureFailure(const std::string& what);
// An entry that ends its process says with which code (ignored where the table runs in one process).
void ExpectExitCode(int code);

// The semaphore's count is `expected` (read by a release of one and a wait that takes it back).
void CheckSemaphoreCount(HANDLE semaphore, LONG expected);
// A local file time is its UTC time moved by the zone's offset at that moment, as the C library
// reads the zone.
void CheckLocalFileTime(uint64_t utc, uint64_t local);
// A file time the platform turned into a date converts back to itself (to the millisecond), and
// lies below 2^63.
void CheckSystemTimeRoundTrip(uint64_t fileTime, const SYSTEMTIME& system);
// A file time the platform refused is one it cannot show as a date (2^63 and above).
void CheckFileTimeRefused(uint64_t fileTime);
// A date the platform took is a real one, and converts back to itself.
void CheckFileTimeRoundTrip(const SYSTEMTIME& system, const FILETIME& fileTime);
// A conversion that wrote a default character for one it could not map says so.
void CheckUsedDefaultChar(const WCHAR* text, int length, int written, const char* output, BOOL usedDefault);
// A name copied into `size` bytes is whole, or the call said it was cut.
void CheckCopiedName(const char* name, DWORD size, DWORD written);
// The world's data file keeps its bytes unless the open asked for writing.
void CheckDataFileKept(const PlatformWorld& world, const char* name, DWORD access, DWORD creation);
// A file pointer move from `start` landed where the arithmetic says, or failed and said so.
void CheckFilePointer(HANDLE file, int64_t start, LONG distance, const LONG* highBefore, const LONG* highAfter,
                      DWORD method, DWORD result);
// A temporary file's name is whole: it ends in ".tmp".
void CheckTempFileName(const char* name);
// A decommit whose range wraps the address space is refused.
void CheckVirtualFree(void* region, void* target, SIZE_T size, DWORD type, BOOL freed);

}  // namespace platform_calls
