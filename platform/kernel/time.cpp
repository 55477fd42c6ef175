// Clocks: the monotonic clock behind timeGetTime and the performance counter, local time, file
// times, and the fake clock of the test door.
#include <errno.h>
#include <sys/time.h>
#include <time.h>

#include "kernel/objects.h"
#include "kernel/state.h"
#include "platform/testing.h"

namespace platform {

namespace {
// QueryPerformanceCounter multiplies microseconds by 10 to match this rate, so the two must change
// together.
constexpr int64_t kPerformanceFrequency = 10000000;             // 100 ns ticks.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;  // 1601 to 1970 in 100 ns.
constexpr uint64_t kLastFileTime = 0x7FFFFFFFFFFFFFFFull;       // 30828-09-14 02:48:05.477.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr uint64_t kTicksPerDay = 86400ull * kTicksPerSecond;
// 369 years of 365 days plus 89 leap days (1604 to 1968, less 1700, 1800 and 1900); it moves a day
// count between the 1601 and 1970 origins.
constexpr int64_t kDaysFrom1601To1970 = 134774;

// C++ division truncates toward zero; this rounds toward negative infinity instead, so -7 / 400
// gives -1 rather than 0. It holds only for a positive divisor, which every caller passes.
int64_t FloorDivide(int64_t value, int64_t divisor) {
  const int64_t quotient = value / divisor;
  return quotient * divisor > value ? quotient - 1 : quotient;
}

bool IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// `month` must be 1 to 12. SystemTimeToFileTime checks the month range before it calls this, so
// the table is never indexed out of range there.
unsigned DaysInMonth(int64_t year, unsigned month) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Dates of the Gregorian calendar, carried back before its adoption as the platform does, counted
// in days from 1970-01-01. The year is taken to start on 1 March, so that the leap day comes last,
// and the years go in eras of 400, each of 146,097 days.
int64_t DaysSince1970(int64_t year, unsigned month, unsigned day) {
  // January and February count as months 11 and 12 of the year before. For 1970-01-01 the year
  // becomes 1969, giving era 4, year of era 369 and day of year 306; the day of era is then
  // 135,080, and 4 × 146,097 + 135,080 − 719,468 = 0.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = FloorDivide(year, 400);
  const int64_t yearOfEra = year - era * 400;
  // (153 × m + 2) / 5 counts the days from 1 March to the start of month m, where March is m = 0.
  // For January (m = 10) that is 306.
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;  // 719,468 days from 0000-03-01 to 1970-01-01.
}

struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

// This is the inverse of DaysSince1970. Day 0 gives era 4 and day of era 135,080, then year of era
// 369, day of year 306 and month from March 10. That yields day 1, month 1, and year 369 + 1600 +
// 1 = 1970.
CivilDate CivilDateOf(int64_t daysSince1970) {
  const int64_t days = daysSince1970 + 719468;
  const int64_t era = FloorDivide(days, 146097);
  const int64_t dayOfEra = days - era * 146097;
  // The three divisions remove the era's leap days before dividing by 365. The divisor 146,096
  // covers the era's last day, which would otherwise count as a fifth century.
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  CivilDate date;
  date.day = static_cast<unsigned>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  date.month = static_cast<unsigned>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  date.year = yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

// This is a monotonic clock, so changes to the wall clock never move it; it has no relation to the
// date.
uint64_t RealMicroseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// `struct tm` counts years from 1900 and months from 0, and the milliseconds are the nanoseconds
// truncated.
void FillSystemTime(const struct tm& broken, long nanoseconds, SYSTEMTIME* out) {
  out->wYear = static_cast<WORD>(broken.tm_year + 1900);
  out->wMonth = static_cast<WORD>(broken.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(broken.tm_wday);
  out->wDay = static_cast<WORD>(broken.tm_mday);
  out->wHour = static_cast<WORD>(broken.tm_hour);
  out->wMinute = static_cast<WORD>(broken.tm_min);
  out->wSecond = static_cast<WORD>(broken.tm_sec);
  out->wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
}

// The ticks of the file time a conversion reads, for a conversion that writes to `out`; false, with
// the error set, where either is null or the time lies past the last file time.
bool ReadFileTime(const FILETIME* fileTime, const void* out, uint64_t* ticks) {
  // Ticks above the largest signed 64-bit value are refused, so later code can treat the value as
  // a non-negative int64_t.
  if (fileTime && out) {
    *ticks = (static_cast<uint64_t>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
    if (*ticks <= kLastFileTime) return true;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}
}  // namespace

// A driver of 0 means no thread drives the fake clock, so no thread matches it.
bool DrivesFakeClock() {
  const DWORD driver = State().fakeClockDriver.load();
  return driver != 0 && driver == GetCurrentThreadId();
}

// fetch_add returns the value before the add, and the +1 hands the reader the new value. Other
// threads read the clock without moving it.
uint64_t NowMicroseconds() {
  if (State().fakeClock.load()) {
    // The driving thread sees time pass while it works: a microsecond per reading.
    if (DrivesFakeClock()) return State().fakeMicroseconds.fetch_add(1) + 1;
    return State().fakeMicroseconds.load();
  }
  return RealMicroseconds();
}

// The clock moves only on the driving thread, by the sleep plus the lateness: a 16 ms sleep with
// 500 µs of lateness adds 16,500 µs.
bool SleepOnFakeClock(DWORD milliseconds) {
  if (!State().fakeClock.load() || !DrivesFakeClock()) return false;
  State().fakeMicroseconds += static_cast<uint64_t>(milliseconds) * 1000u + State().fakeSleepLateness.load();
  return true;
}

// `deadline` is in RealMicroseconds units (CLOCK_MONOTONIC). On the fake clock, a deadline already
// passed leaves the clock where it is.
void SleepUntilMicroseconds(uint64_t deadline) {
  if (State().fakeClock.load() && DrivesFakeClock()) {
    const uint64_t now = State().fakeMicroseconds.load();
    if (deadline > now) State().fakeMicroseconds += deadline - now + State().fakeSleepLateness.load();
    return;
  }
  // An absolute deadline: a signal that interrupts the sleep does not stretch it when resumed.
  const timespec until = {static_cast<time_t>(deadline / 1000000u), static_cast<long>(deadline % 1000000u) * 1000};
  // The loop repeats only on EINTR; a return of 0 or any other error ends it. The time check skips
  // the sleep when the deadline has passed.
  while (RealMicroseconds() < deadline && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace platform

using namespace platform;

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return FALSE;
  // Each microsecond is ten 100 ns ticks. On the driving thread of the fake clock, every call also
  // moves the clock one microsecond.
  count->QuadPart = static_cast<LONGLONG>(NowMicroseconds() * 10u);
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  frequency->QuadPart = kPerformanceFrequency;
  return TRUE;
}

// The cast keeps the low 32 bits, so the count wraps after 2^32 milliseconds.
DWORD GetTickCount() { return static_cast<DWORD>(NowMicroseconds() / 1000u); }

void GetLocalTime(LPSYSTEMTIME out) {
  {
    std::lock_guard<std::mutex> lock(State().mutex);
    // The fake time is returned exactly as stored, under the same mutex that SetFakeLocalTime
    // takes.
    if (State().fakeLocalTimeSet) {
      *out = State().fakeLocalTime;
      return;
    }
  }
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm broken;
  localtime_r(&now.tv_sec, &broken);
  FillSystemTime(broken, now.tv_nsec, out);
}

void GetSystemTime(LPSYSTEMTIME out) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm broken;
  gmtime_r(&now.tv_sec, &broken);
  FillSystemTime(broken, now.tv_nsec, out);
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
  uint64_t value;
  if (!ReadFileTime(fileTime, localFileTime, &value)) return FALSE;
  // The zone's offset at that moment; a local time before 1601 or past the last file time has no
  // file time of its own.
  const int64_t ticks = static_cast<int64_t>(value);
  // Flooring keeps times before 1970 correct: one tick before the Unix epoch gives second −1, not
  // 0.
  const time_t seconds =
      static_cast<time_t>(FloorDivide(ticks - static_cast<int64_t>(kFileTimeUnixEpoch), kTicksPerSecond));
  struct tm broken;
  int64_t local = 0;
  // tm_gmtoff is the zone's offset at that instant, daylight saving included. A shifted result
  // that overflows or falls below zero is refused.
  if (!localtime_r(&seconds, &broken) ||
      __builtin_add_overflow(ticks, static_cast<int64_t>(broken.tm_gmtoff) * kTicksPerSecond, &local) || local < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  localFileTime->dwLowDateTime = static_cast<DWORD>(local);
  localFileTime->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(local) >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  uint64_t value;
  if (!ReadFileTime(fileTime, systemTime, &value)) return FALSE;
  // `days` counts whole days from 1601-01-01. A value of 0 gives day −134,774 since 1970, which is
  // 1601-01-01, a Monday, so the day of the week is 1.
  const int64_t days = static_cast<int64_t>(value / kTicksPerDay);
  const uint64_t ticksOfDay = value % kTicksPerDay;
  const CivilDate date = CivilDateOf(days - kDaysFrom1601To1970);
  systemTime->wYear = static_cast<WORD>(date.year);
  systemTime->wMonth = static_cast<WORD>(date.month);
  systemTime->wDay = static_cast<WORD>(date.day);
  systemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday.
  systemTime->wHour = static_cast<WORD>(ticksOfDay / (3600 * kTicksPerSecond));
  systemTime->wMinute = static_cast<WORD>(ticksOfDay / (60 * kTicksPerSecond) % 60);
  systemTime->wSecond = static_cast<WORD>(ticksOfDay / kTicksPerSecond % 60);
  // One millisecond is 10,000 ticks of 100 ns, and any remainder below that is dropped.
  systemTime->wMilliseconds = static_cast<WORD>(ticksOfDay % kTicksPerSecond / 10000);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime) {
  if (!systemTime || !fileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const SYSTEMTIME& time = *systemTime;
  // The day of the week is not checked, as on the platform.
  if (time.wYear < 1601 || time.wYear > 30827 || time.wMonth < 1 || time.wMonth > 12 || time.wDay < 1 ||
      time.wDay > DaysInMonth(time.wYear, time.wMonth) || time.wHour > 23 || time.wMinute > 59 || time.wSecond > 59 ||
      time.wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // For 1970-01-01 00:00:00, `days` is 134,774, and 134,774 × 864,000,000,000 equals
  // kFileTimeUnixEpoch.
  const int64_t days = DaysSince1970(time.wYear, time.wMonth, time.wDay) + kDaysFrom1601To1970;
  const uint64_t value = static_cast<uint64_t>(days) * kTicksPerDay +
                         ((static_cast<uint64_t>(time.wHour) * 60 + time.wMinute) * 60 + time.wSecond) *
                             kTicksPerSecond +
                         static_cast<uint64_t>(time.wMilliseconds) * 10000u;
  fileTime->dwLowDateTime = static_cast<DWORD>(value);
  fileTime->dwHighDateTime = static_cast<DWORD>(value >> 32);
  return TRUE;
}

namespace platform::testing {

void UseFakeClock(bool on) {
  // Only switching from off to on starts the fake clock at the real monotonic time, so switching
  // it on again does not reset it. Switching it off also clears the driving thread.
  if (on && !State().fakeClock.load()) State().fakeMicroseconds = RealMicroseconds();
  if (!on) State().fakeClockDriver = 0;
  State().fakeClock = on;
}

void DriveFakeClockFromThisThread(bool on) { State().fakeClockDriver = on ? GetCurrentThreadId() : 0; }

void SetFakeSleepLateness(uint64_t microseconds) { State().fakeSleepLateness = microseconds; }

// The clock is stored in microseconds, so 5 ms sets 5,000.
void SetFakeClockMilliseconds(uint64_t milliseconds) { State().fakeMicroseconds = milliseconds * 1000u; }

void AdvanceFakeClock(uint64_t microseconds) { State().fakeMicroseconds += microseconds; }

void SleepMovesFakeClock(bool on) { State().sleepMovesFakeClock = on; }

void SetFakeLocalTime(const SYSTEMTIME* time) {
  std::lock_guard<std::mutex> lock(State().mutex);
  // A null pointer turns the fake time off and leaves the stored value unused.
  State().fakeLocalTimeSet = time != nullptr;
  if (time) State().fakeLocalTime = *time;
}

}  // namespace platform::testing
