// The answers the table's entries check, and how each is worked out.
#include "platform_call_checks.h"

#include <strings.h>
#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace platform_calls {

namespace {

// File time counts 100 ns ticks, so one millisecond is 10000 ticks.
constexpr uint64_t kTicksPerMillisecond = 10000;
// That is 11644473600 seconds times 10,000,000 ticks.
constexpr int64_t kUnixEpochTicks = 116444736000000000;  // 1970-01-01 in file time.

// The format attribute lets the compiler check each caller's arguments against its format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf stops at 511 characters plus the terminator, so a longer report is cut short, not
// overrun.
std::string Format(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, since it indexes the table as month - 1.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kDays[month - 1];
}

// The && order matters: the month's range is tested before DaysInMonth indexes its table with it;
// the years are those a SYSTEMTIME may hold here, 1601 to 30827.
bool RealDate(const SYSTEMTIME& time) {
  return time.wYear >= 1601 && time.wYear <= 30827 && time.wMonth >= 1 && time.wMonth <= 12 && time.wDay >= 1 &&
         time.wDay <= DaysInMonth(time.wYear, time.wMonth) && time.wHour < 24 && time.wMinute < 60 &&
         time.wSecond < 60 && time.wMilliseconds < 1000;
}

// Fixed-width fields, zero-padded, with milliseconds after a dot.
std::string DateText(const SYSTEMTIME& time) {
  return Format("%04u-%02u-%02u %02u:%02u:%02u.%03u", time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute,
                time.wSecond, time.wMilliseconds);
}

}  // namespace

// Reads the count by releasing one and taking the count before that release, then takes that one
// back; a failed release, such as one that would pass the semaphore's maximum, is reported on its
// own.
void CheckSemaphoreCount(HANDLE semaphore, LONG expected) {
  LONG previous = 0;
  if (!ReleaseSemaphore(semaphore, 1, &previous)) {
    ReportWrongResult("the world's semaphore no longer takes a release");
    return;
  }
  // A zero wait undoes the probe release, leaving the count as it was.
  WaitForSingleObject(semaphore, 0);
  // When the count is wrong, it is moved to `expected` so that later checks do not report the same
  // fault again.
  if (previous != expected) {
    ReportWrongResult(Format("the world's semaphore counts %d, not %d", previous, expected));
    // Put the count back, so that one report does not become many.
    for (; previous < expected; ++previous) ReleaseSemaphore(semaphore, 1, nullptr);
    // Lowering stops at zero; for example a count of 3 when 1 is expected takes two zero waits.
    for (; previous > expected && previous > 0; --previous) WaitForSingleObject(semaphore, 0);
  }
}

// The C library's own reading of the zone at that moment is the reference: its local calendar,
// counted back into seconds by timegm, less the moment.
void CheckLocalFileTime(uint64_t utc, uint64_t local) {
  constexpr int64_t kTicksPerSecond = 1000 * kTicksPerMillisecond;
  // Division in C++ truncates toward zero, so one is taken off when the remainder is negative,
  // giving floor division: -5 ticks becomes 0 - 1 = -1 s.
  const int64_t sinceUnixEpoch = static_cast<int64_t>(utc) - kUnixEpochTicks;
  const time_t seconds =
      static_cast<time_t>(sinceUnixEpoch / kTicksPerSecond - (sinceUnixEpoch % kTicksPerSecond < 0 ? 1 : 0));
  struct tm broken {};
  // A moment the C library cannot break down is left unchecked.
  if (!localtime_r(&seconds, &broken)) return;
  // timegm reads the local fields as UTC, so the difference is the zone's offset: a zone two hours
  // ahead gives seconds + 7200, an offset of 72,000,000,000 ticks.
  const int64_t offset = static_cast<int64_t>(timegm(&broken) - seconds) * kTicksPerSecond;
  // The local file time must be the UTC one plus exactly that offset.
  if (static_cast<int64_t>(local) - static_cast<int64_t>(utc) != offset)
    ReportWrongResult(
        Format("file time %llu became the local time %llu, not %llu as the zone's offset there, %lld s, "
               "makes it",
               static_cast<unsigned long long>(utc), static_cast<unsigned long long>(local),
               static_cast<unsigned long long>(static_cast<int64_t>(utc) + offset),
               static_cast<long long>(offset / kTicksPerSecond)));
}

// Called with a file time that was converted; one with its top bit set is above INT64_MAX and its
// conversion is reported.
void CheckSystemTimeRoundTrip(uint64_t fileTime, const SYSTEMTIME& system) {
  if (fileTime >> 63) {
    ReportWrongResult(Format("file time %llu, past the dates the platform shows, became %s",
                             static_cast<unsigned long long>(fileTime), DateText(system).c_str()));
    return;
  }
  // The last dates a file time shows (30828) are past those the platform turns back (30827).
  if (system.wYear > 30827) return;
  FILETIME back{};
  // A date that converted one way must convert back.
  if (!SystemTimeToFileTime(&system, &back)) {
    ReportWrongResult(Format("file time %llu became %s, which does not convert back",
                             static_cast<unsigned long long>(fileTime), DateText(system).c_str()));
    return;
  }
  // Joins the two 32-bit halves into one 64-bit tick count.
  const uint64_t value = (static_cast<uint64_t>(back.dwHighDateTime) << 32) | back.dwLowDateTime;
  // A SYSTEMTIME keeps only whole milliseconds, so the file time is expected back truncated:
  // 12345678 ticks must return as 12340000.
  if (value != fileTime / kTicksPerMillisecond * kTicksPerMillisecond)
    ReportWrongResult(Format("file time %llu became %s, which converts back to %llu",
                             static_cast<unsigned long long>(fileTime), DateText(system).c_str(),
                             static_cast<unsigned long long>(value)));
}

// A refusal is right only for a file time with its top bit set; any other refusal is reported.
void CheckFileTimeRefused(uint64_t fileTime) {
  if (!(fileTime >> 63))
    ReportWrongResult(Format("file time %llu, a date of the platform's range, was refused",
                             static_cast<unsigned long long>(fileTime)));
}

// Every field but wDayOfWeek must survive the trip back, and a date RealDate rejects must not have
// been taken at all.
void CheckFileTimeRoundTrip(const SYSTEMTIME& system, const FILETIME& fileTime) {
  if (!RealDate(system)) {
    ReportWrongResult("the date " + DateText(system) + ", which is none, was taken");
    return;
  }
  SYSTEMTIME back{};
  if (!FileTimeToSystemTime(&fileTime, &back) || back.wYear != system.wYear || back.wMonth != system.wMonth ||
      back.wDay != system.wDay || back.wHour != system.wHour || back.wMinute != system.wMinute ||
      back.wSecond != system.wSecond || back.wMilliseconds != system.wMilliseconds)
    ReportWrongResult("the date " + DateText(system) + " came back as " + DateText(back));
}

// Without any output, or with the flag already set, there is nothing to contradict.
void CheckUsedDefaultChar(const WCHAR* text, int length, int written, const char* output, BOOL usedDefault) {
  if (written <= 0 || !output || usedDefault) return;
  // The texts hold neither '?' nor '*', and no trail byte of the code pages is either.
  (void)text;
  (void)length;
  // Any '?' or '*' among the written bytes can only be a default character.
  for (int i = 0; i < written; ++i)
    if (output[i] == '?' || output[i] == '*') {
      ReportWrongResult("a default character was written, and usedDefaultChar says it was not");
      return;
    }
}

// The reference is this program's own path, read into a buffer of MAX_PATH + 1 bytes.
void CheckCopiedName(const char* name, DWORD size, DWORD written) {
  char whole[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(nullptr, whole, sizeof whole);
  // A zero size is not checked; a count above the size is reported.
  if (size == 0 || written > size) {
    if (written > size) ReportWrongResult(Format("%u bytes reported copied into %u", written, size));
    return;
  }
  // A name that does not fit must report exactly `size`: a 40-byte name into 10 bytes must answer
  // 10; one that fits must answer its length and end there.
  if (length >= size) {
    if (written != size)
      ReportWrongResult(
          Format("a name of %u bytes copied into %u came back as %u bytes, as if whole", length, size, written));
  } else if (written != length || std::strlen(name) != written) {
    ReportWrongResult(Format("a name of %u bytes copied into %u came back as %u bytes", length, size, written));
  }
}

// Only an open of the data file, matched case-insensitively, without GENERIC_WRITE is checked; its
// size must stay kDataFileSize whatever creation mode was asked.
void CheckDataFileKept(const PlatformWorld& world, const char* name, DWORD access, DWORD creation) {
  if (strcasecmp(name, kDataFileName) != 0 || (access & GENERIC_WRITE)) return;
  const DWORD size = GetFileSize(world.file, nullptr);
  if (size != kDataFileSize)
    ReportWrongResult(
        Format("an open without write access (creation %u) left the data file %u bytes long", creation, size));
}

// With a high part, the move is that part in the upper 32 bits over the raw bits of `distance`:
// high 1 with distance -1 gives 0x1FFFFFFFF; without one, `distance` is taken with its sign.
void CheckFilePointer(HANDLE file, int64_t start, LONG distance, const LONG* highBefore, const LONG* highAfter,
                      DWORD method, DWORD result) {
  const int64_t move = highBefore
                           ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*highBefore)) << 32) |
                                                  static_cast<uint32_t>(distance))
                           : distance;
  // Read first, before GetFileSize can change the last error.
  const DWORD error = GetLastError();
  int64_t base = 0;
  // FILE_BEGIN and any unknown method start from 0.
  if (method == FILE_CURRENT) base = start;
  if (method == FILE_END) base = GetFileSize(file, nullptr);
  // Unknown for a method past FILE_END or when base plus move overflows.
  const bool known = method <= FILE_END && !__builtin_add_overflow(base, move, &base);
  // Both parts are needed, since INVALID_SET_FILE_POINTER is also a valid low part of a position
  // whose high part is nonzero.
  const bool failed = result == INVALID_SET_FILE_POINTER && error != ERROR_SUCCESS;
  // Far past any file system's largest file, a move may fail or not.
  if (known && highBefore && base >= (int64_t{1} << 40)) return;
  // Negative positions must fail, and without a high part 0xFFFFFFFF is the failure value, so
  // positions beyond 0xFFFFFFFE must fail too.
  if (!known || base < 0 || (!highBefore && base > 0xFFFFFFFEll)) {
    if (!failed)
      ReportWrongResult(Format("a move to %lld (%s high part) gave %#x with error %u", static_cast<long long>(base),
                               highBefore ? "with a" : "without the", result, error));
    return;
  }
  // A success must give the low 32 bits as the result and, when asked, the high 32 bits through
  // `highAfter`.
  if (failed || result != static_cast<DWORD>(base) ||
      (highAfter && *highAfter != static_cast<LONG>(static_cast<uint64_t>(base) >> 32)))
    ReportWrongResult(Format("a move to %lld gave %#x with error %u", static_cast<long long>(base), result, error));
}

// The name must end in ".tmp", case-insensitively; the report shows at most its last 12 bytes.
void CheckTempFileName(const char* name) {
  const size_t length = std::strlen(name);
  if (length < 4 || strcasecmp(name + length - 4, ".tmp") != 0)
    ReportWrongResult(Format("the temporary file's name was cut: %zu bytes ending \"%s\"", length,
                             name + (length > 12 ? length - 12 : 0)));
}

// Reported only when a successful decommit's start plus size wraps past the end of the address
// space.
void CheckVirtualFree(void* region, void* target, SIZE_T size, DWORD type, BOOL freed) {
  (void)region;
  uintptr_t end = 0;
  if (freed && type == MEM_DECOMMIT && __builtin_add_overflow(reinterpret_cast<uintptr_t>(target), size, &end))
    ReportWrongResult(Format("a decommit of %#llx bytes, past the end of the address space, was taken",
                             static_cast<unsigned long long>(size)));
}

}  // namespace platform_calls
