// The kernel stand-in at the edges of its arguments: find patterns, file times over the whole
// range, code-page conversions without room, and files, modules and memory at their limits.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/file_wildcard.h"
#include "platform/kernel.h"
#include "platform/testing.h"

namespace {

// ---- Find patterns ----

bool Matches(const char* pattern, const std::string& name) {
  return platform::MatchFileWildcard(pattern, name.c_str(), platform::IsCp932LeadByteAt, 0);
}

TEST(FindPatterns, MatchAsTheFindFileSearchDoes) {
  struct Case {
    const char* pattern;
    std::string name;
    bool matches;
  };
  const Case cases[] = {
      {"*.TXT", "a.txt", true},  // ASCII case is ignored.
      {"*.txt", "a.b.txt", true},
      {"*.png", "a.png.bak", false},
      {"*a", "aaa", true},
      {"a*c", "abcbc", true},
      {"a*c", "abcd", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"?", "", false},
      // "*.*" and "name.*" also find a name without a dot, and "*.*" finds "." and "..".
      {"*.*", "name", true},
      {"name.*", "name", true},
      {"name.*", "name.txt", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"na?e.*", "name", true},
      {"name.**", "name", false},
      {"*.*.*", "name", false},
      // A double-byte character is one character and matches only itself: 表 is 0x95 0x5C, whose
      // trail byte is "\"; ア is 0x83 0x41 and ビ 0x83 0x72, trail bytes that are letters.
      {"?", "\x95\x5C", true},
      {"??", "\x95\x5C", false},
      {"a?b",
       "a\x95\x5C"
       "b",
       true},
      {"*\\", "\x95\x5C", false},
      {"\x95\x5C*", "\x95\x5C.txt", true},
      {"\x83\x41", "\x83\x61", false},
      {"*\x83\x41", "a\x83\x41", true},
      {"*a", "\x83\x61", false},
      {"*A*A*A*A*B", std::string(60, 'a'), false},
      {"*A*A*A*A*A", std::string(60, 'a'), true},
  };
  for (const Case& test : cases)
    EXPECT_EQ(Matches(test.pattern, test.name), test.matches) << test.pattern << " ~ " << test.name;
}

// A match that backtracks through every way the stars can split the name takes about n^k steps
// for k stars; the bound here is the pattern's length times the name's.
TEST(FindPatterns, WorkGrowsWithThePatternTimesTheName) {
  struct Case {
    std::string pattern;
    std::string name;
    bool matches;
  };
  const std::string stars12 = "*a*a*a*a*a*a*a*a*a*a*a*b";
  const Case cases[] = {
      {"*a*a*a*a*b", std::string(60, 'a'), false},
      {stars12, std::string(200, 'a'), false},
      {stars12, std::string(199, 'a') + "b", true},
      {stars12 + ".*", std::string(200, 'a'), false},
      {"*?*?*?*?*?*?*?*?*?*?*?*?x", std::string(200, '?'), false},
  };
  platform::testing::CountWildcardSteps(true);
  for (const Case& test : cases) {
    EXPECT_EQ(Matches(test.pattern.c_str(), test.name), test.matches) << test.pattern;
    const uint64_t bound = 2 * (test.pattern.size() + 1) * (test.name.size() + 1);
    EXPECT_LE(platform::testing::TakeWildcardSteps(), bound) << test.pattern;
  }
  platform::testing::CountWildcardSteps(false);
}

class KernelEdgeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zyvel-kernel-edges-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    platform::testing::SetMappedRoot(root_);
  }
  void TearDown() override {
    platform::testing::ResetAll();
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  std::string Contents(const std::string& relative) const {
    std::ifstream file(root_ + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  std::string root_;
};

TEST_F(KernelEdgeFiles, FindFirstFileTakesPatternTimesNameStepsOnALongName) {
  const std::string name(200, 'a');
  std::ofstream(root_ + "/" + name) << "x";
  const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*a*b";
  platform::testing::CountWildcardSteps(true);
  WIN32_FIND_DATAA data;
  EXPECT_EQ(FindFirstFileA(("C:\\" + pattern).c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // ".", ".." and the long name.
  EXPECT_LE(platform::testing::TakeWildcardSteps(), 3 * (pattern.size() + 1) * (name.size() + 1));
  HANDLE find = FindFirstFileA("C:\\*a*a*a*a*a*a*a*a*a*a*a*a", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::string(data.cFileName), name);
  FindClose(find);
}

// ---- File times ----

uint64_t ValueOf(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}
FILETIME FileTimeOf(uint64_t value) { return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)}; }

struct CalendarTime {
  int year, month, day, hour, minute, second, milliseconds, dayOfWeek;
};

CalendarTime CalendarOf(const SYSTEMTIME& time) {
  return {time.wYear,   time.wMonth,  time.wDay,          time.wHour,
          time.wMinute, time.wSecond, time.wMilliseconds, time.wDayOfWeek};
}

bool operator==(const CalendarTime& a, const CalendarTime& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

std::ostream& operator<<(std::ostream& out, const CalendarTime& t) {
  return out << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":" << t.second << "."
             << t.milliseconds << " (day " << t.dayOfWeek << ")";
}

SYSTEMTIME SystemTimeOf(const CalendarTime& t) {
  SYSTEMTIME time{};
  time.wYear = static_cast<WORD>(t.year);
  time.wMonth = static_cast<WORD>(t.month);
  time.wDay = static_cast<WORD>(t.day);
  time.wHour = static_cast<WORD>(t.hour);
  time.wMinute = static_cast<WORD>(t.minute);
  time.wSecond = static_cast<WORD>(t.second);
  time.wMilliseconds = static_cast<WORD>(t.milliseconds);
  time.wDayOfWeek = static_cast<WORD>(t.dayOfWeek);
  return time;
}

// Values worked out by counting days from 1601-01-01 (a Monday) in the Gregorian calendar.
struct FileTimeCase {
  uint64_t value;
  CalendarTime calendar;
};
const FileTimeCase kFileTimes[] = {
    {0, {1601, 1, 1, 0, 0, 0, 0, 1}},
    {94405824000000000ull, {1900, 3, 1, 0, 0, 0, 0, 4}},  // 1900 has no 29 February.
    {113432400000000000ull, {1960, 6, 15, 12, 0, 0, 0, 3}},
    {116444736000000000ull, {1970, 1, 1, 0, 0, 0, 0, 4}},
    {125963423999990000ull, {2000, 2, 29, 23, 59, 59, 999, 2}},
    {9223149887999990000ull, {30827, 12, 31, 23, 59, 59, 999, 5}},  // The last SystemTimeToFileTime takes.
};

TEST(FileTimes, ConvertTheWholeRangeFrom1601BothWays) {
  for (const FileTimeCase& test : kFileTimes) {
    const FILETIME fileTime = FileTimeOf(test.value);
    SYSTEMTIME system{};
    ASSERT_TRUE(FileTimeToSystemTime(&fileTime, &system)) << test.value;
    EXPECT_EQ(CalendarOf(system), test.calendar) << test.value;
    const SYSTEMTIME back = SystemTimeOf(test.calendar);
    FILETIME converted{};
    ASSERT_TRUE(SystemTimeToFileTime(&back, &converted)) << test.calendar;
    EXPECT_EQ(ValueOf(converted), test.value) << test.calendar;
  }
  // The last file time of all; 2^63 and above are no file times.
  const FILETIME last = FileTimeOf(0x7FFFFFFFFFFFFFFFull);
  SYSTEMTIME system{};
  ASSERT_TRUE(FileTimeToSystemTime(&last, &system));
  EXPECT_EQ(CalendarOf(system), (CalendarTime{30828, 9, 14, 2, 48, 5, 477, 4}));
  for (uint64_t refused : {0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull}) {
    const FILETIME fileTime = FileTimeOf(refused);
    SetLastError(0);
    EXPECT_FALSE(FileTimeToSystemTime(&fileTime, &system)) << std::hex << refused;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST(FileTimes, SystemTimeToFileTimeRefusesFieldsOutOfRange) {
  const CalendarTime refused[] = {
      {2001, 0, 1, 0, 0, 0, 0, 0},  {2001, 13, 1, 0, 0, 0, 0, 0},       {2001, 1, 0, 0, 0, 0, 0, 0},
      {2001, 2, 31, 0, 0, 0, 0, 0}, {2001, 2, 29, 0, 0, 0, 0, 0},       {1900, 2, 29, 0, 0, 0, 0, 0},
      {2001, 4, 31, 0, 0, 0, 0, 0}, {2001, 1, 32, 0, 0, 0, 0, 0},       {2001, 1, 1, 24, 0, 0, 0, 0},
      {2001, 1, 1, 25, 0, 0, 0, 0}, {2001, 1, 1, 0, 60, 0, 0, 0},       {2001, 1, 1, 0, 61, 0, 0, 0},
      {2001, 1, 1, 0, 0, 60, 0, 0}, {2001, 1, 1, 0, 0, 0, 1000, 0},     {2001, 1, 1, 0, 0, 0, 5000, 0},
      {0, 1, 1, 0, 0, 0, 0, 0},     {1600, 12, 31, 23, 59, 59, 999, 0}, {30828, 1, 1, 0, 0, 0, 0, 0},
      {65535, 1, 1, 0, 0, 0, 0, 0},
  };
  for (const CalendarTime& fields : refused) {
    const SYSTEMTIME system = SystemTimeOf(fields);
    FILETIME fileTime{123, 456};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&system, &fileTime)) << fields;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << fields;
  }
  // Leap days of leap years are dates; the day of the week is not looked at.
  for (const CalendarTime& fields : {CalendarTime{2000, 2, 29, 0, 0, 0, 0, 6}, CalendarTime{2024, 2, 29, 0, 0, 0, 0, 0},
                                     CalendarTime{1604, 2, 29, 0, 0, 0, 0, 0}}) {
    const SYSTEMTIME system = SystemTimeOf(fields);
    FILETIME fileTime{};
    EXPECT_TRUE(SystemTimeToFileTime(&system, &fileTime)) << fields;
  }
}

// TZ for the life of a test: a POSIX rule ("EST5", one offset always) or a zone of the system's
// zone files, with its history of offsets.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* previous = std::getenv("TZ");
    hadZone_ = previous != nullptr;
    if (previous) previous_ = previous;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadZone_)
      setenv("TZ", previous_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool hadZone_ = false;
  std::string previous_;
};

TEST(FileTimes, LocalTimeShiftsByTheZoneAndNeverWraps) {
  constexpr uint64_t kHour = 36000000000ull;
  constexpr uint64_t k1960 = 113432400000000000ull;  // 1960-06-15 12:00 UTC.
  constexpr uint64_t kLast = 0x7FFFFFFFFFFFFFFFull;
  struct Case {
    const char* zone;
    uint64_t value;
    bool converts;
    uint64_t local;
  };
  const Case cases[] = {
      {"JST-9", 0, true, 9 * kHour},
      {"JST-9", k1960, true, k1960 + 9 * kHour},
      {"JST-9", kLast - 9 * kHour, true, kLast},
      {"JST-9", kLast - 9 * kHour + 1, false, 0},  // Past the last file time.
      {"EST5", 5 * kHour, true, 0},
      {"EST5", k1960, true, k1960 - 5 * kHour},
      {"EST5", 0, false, 0},  // Before 1601.
      {"EST5", 5 * kHour - 1, false, 0},
      {"EST5", kLast, true, kLast - 5 * kHour},
      {"UTC0", 0x8000000000000000ull, false, 0},
  };
  for (const Case& test : cases) {
    ScopedTimeZone zone(test.zone);
    const FILETIME utc = FileTimeOf(test.value);
    FILETIME local{0xAAAA, 0xBBBB};
    SetLastError(0);
    EXPECT_EQ(FileTimeToLocalFileTime(&utc, &local), test.converts ? TRUE : FALSE) << test.zone << " " << test.value;
    if (test.converts)
      EXPECT_EQ(ValueOf(local), test.local) << test.zone << " " << test.value;
    else
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << test.zone << " " << test.value;
  }
}

// The zone files of the system (the tzdata package): without one, the C library reads the zone as
// UTC, and a test of it would pass or fail for no reason of its own.
::testing::AssertionResult HasZoneFile(const std::string& zone) {
  const char* directory = std::getenv("TZDIR");
  const std::string path = std::string(directory ? directory : "/usr/share/zoneinfo") + "/" + zone;
  if (access(path.c_str(), R_OK) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "no zone file " << path
                                       << ": install the tzdata package, which these zones' history comes from";
}

struct Minute {
  int year, month, day, hour, minute;
};

uint64_t FileTimeAt(const Minute& utc) {
  const SYSTEMTIME system = SystemTimeOf(CalendarTime{utc.year, utc.month, utc.day, utc.hour, utc.minute, 0, 0, 0});
  FILETIME fileTime{};
  EXPECT_TRUE(SystemTimeToFileTime(&system, &fileTime));
  return ValueOf(fileTime);
}

// Zones whose offset moved: summer time, and standard offsets changed by law. The offsets are the
// zones' history (zdump -v shows it).
TEST(FileTimes, LocalTimeTakesTheOffsetTheZoneHadAtThatMoment) {
  struct Case {
    const char* zone;
    Minute utc, local;
  };
  const Case cases[] = {
      {"America/New_York", {1955, 1, 15, 12, 0}, {1955, 1, 15, 7, 0}},  // EST, -5.
      {"America/New_York", {1955, 7, 15, 12, 0}, {1955, 7, 15, 8, 0}},  // EDT, -4.
      // Summer time began at 02:00 local on 24 April 1960.
      {"America/New_York", {1960, 4, 24, 6, 59}, {1960, 4, 24, 1, 59}},
      {"America/New_York", {1960, 4, 24, 7, 0}, {1960, 4, 24, 3, 0}},
      {"America/New_York", {1969, 12, 31, 23, 30}, {1969, 12, 31, 18, 30}},
      {"America/New_York", {1974, 2, 15, 12, 0}, {1974, 2, 15, 8, 0}},  // Summer time all winter in 1974.
      {"America/New_York", {1990, 1, 15, 12, 0}, {1990, 1, 15, 7, 0}},
      {"Europe/London", {1947, 6, 15, 12, 0}, {1947, 6, 15, 14, 0}},  // Double summer time, +2.
      {"Europe/London", {1965, 1, 15, 12, 0}, {1965, 1, 15, 12, 0}},  // GMT.
      {"Europe/London", {1965, 7, 15, 12, 0}, {1965, 7, 15, 13, 0}},  // BST, +1.
      // British Standard Time: +1 all year from 27 October 1968 to 31 October 1971.
      {"Europe/London", {1969, 1, 15, 12, 0}, {1969, 1, 15, 13, 0}},
      {"Europe/London", {1971, 1, 15, 12, 0}, {1971, 1, 15, 13, 0}},
      {"Europe/London", {1972, 1, 15, 12, 0}, {1972, 1, 15, 12, 0}},
      {"Asia/Singapore", {1944, 6, 15, 12, 0}, {1944, 6, 15, 21, 0}},   // +9 from 1942 to 1945.
      {"Asia/Singapore", {1960, 1, 15, 12, 0}, {1960, 1, 15, 19, 30}},  // +7:30 from 1945 to 1981.
      {"Asia/Singapore", {1969, 12, 31, 20, 0}, {1970, 1, 1, 3, 30}},   // Before 1970 in UTC, after it here.
      {"Asia/Singapore", {1975, 7, 15, 12, 0}, {1975, 7, 15, 19, 30}},
      {"Asia/Singapore", {1990, 1, 15, 12, 0}, {1990, 1, 15, 20, 0}},  // +8 since 1982.
  };
  for (const Case& test : cases) {
    ASSERT_TRUE(HasZoneFile(test.zone));
    ScopedTimeZone zone(test.zone);
    const FILETIME utc = FileTimeOf(FileTimeAt(test.utc));
    FILETIME local{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local)) << test.zone;
    SYSTEMTIME shown{};
    ASSERT_TRUE(FileTimeToSystemTime(&local, &shown));
    const Minute got{shown.wYear, shown.wMonth, shown.wDay, shown.wHour, shown.wMinute};
    EXPECT_EQ(std::memcmp(&got, &test.local, sizeof got), 0)
        << test.zone << " at " << test.utc.year << "-" << test.utc.month << "-" << test.utc.day << " " << test.utc.hour
        << ":" << test.utc.minute << " UTC shows " << got.year << "-" << got.month << "-" << got.day << " " << got.hour
        << ":" << got.minute << ", not " << test.local.hour << ":" << test.local.minute;
  }
}

// Against the C library's own reading of the zone files: the local calendar localtime_r gives,
// counted back into seconds by timegm, every few days and at a different hour each time, from 1940
// to 2000, summer and winter, before and after 1970.
TEST(FileTimes, LocalTimeMatchesTheCLibraryOverDecadesOfZoneHistory) {
  constexpr int64_t kTicksPerSecond = 10000000;
  constexpr int64_t kUnixEpoch = 116444736000000000;  // 1970 in file time.
  constexpr int64_t kFrom = -946771200;               // 1940-01-01 UTC.
  constexpr int64_t kTo = 946684800;                  // 2000-01-01 UTC.
  constexpr int64_t kStep = 3 * 86400 + 7 * 3600 + 13 * 60 + 17;
  for (const char* name : {"America/New_York", "Europe/London", "Asia/Singapore"}) {
    ASSERT_TRUE(HasZoneFile(name));
    ScopedTimeZone zone(name);
    int wrong = 0, checked = 0;
    for (int64_t seconds = kFrom; seconds < kTo; seconds += kStep, ++checked) {
      const time_t moment = static_cast<time_t>(seconds);
      struct tm broken {};
      ASSERT_NE(localtime_r(&moment, &broken), nullptr);
      const int64_t expected = static_cast<int64_t>(timegm(&broken)) * kTicksPerSecond + kUnixEpoch + 1234567;
      const FILETIME utc = FileTimeOf(static_cast<uint64_t>(seconds * kTicksPerSecond + kUnixEpoch + 1234567));
      FILETIME local{};
      ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
      if (static_cast<int64_t>(ValueOf(local)) != expected && ++wrong <= 3)
        ADD_FAILURE() << name << " at " << seconds << " s from 1970: local file time " << ValueOf(local)
                      << ", the C library's " << expected << " ("
                      << (static_cast<int64_t>(ValueOf(local)) - expected) / kTicksPerSecond << " s apart)";
    }
    EXPECT_EQ(wrong, 0) << name << ": " << wrong << " of " << checked << " moments converted wrongly";
  }
}

// ---- Code pages ----

TEST(CodePages, ANullOutputWithRoomIsRefused) {
  WCHAR wide[4];
  char narrow[4];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 10), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", 3, nullptr, 10, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A negative room is no room.
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, wide, -1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", 3, narrow, -1, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Asking for the size needs no output, and too little room is its own error.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 0), 3);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", 3, nullptr, 0, nullptr, nullptr), 3);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcde", 5, wide, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(CodePages, WideToCp932ReportsTheDefaultCharacter) {
  struct Case {
    const char16_t* text;
    std::string bytes;
    BOOL usedDefault;
  };
  const Case cases[] = {
      {u"abc", "abc", FALSE},
      {u"\u8868", "\x95\x5C", FALSE},  // 表
      {u"a\u0100b", "a?b", TRUE},      // Ā has no CP932 code.
      {u"?", "?", FALSE},
  };
  for (const Case& test : cases) {
    const int length = static_cast<int>(std::char_traits<char16_t>::length(test.text));
    char out[16] = {};
    BOOL used = 2;
    const int written = WideCharToMultiByte(932, 0, test.text, length, out, sizeof(out), nullptr, &used);
    EXPECT_EQ(std::string(out, written > 0 ? written : 0), test.bytes);
    EXPECT_EQ(used, test.usedDefault) << test.bytes;
    used = 2;  // The size query reports it too.
    EXPECT_EQ(WideCharToMultiByte(932, 0, test.text, length, nullptr, 0, nullptr, &used), written);
    EXPECT_EQ(used, test.usedDefault) << test.bytes;
  }
}

// ---- Files, modules and memory at their limits ----

TEST_F(KernelEdgeFiles, TruncateExistingNeedsWriteAccess) {
  std::ofstream(root_ + "/kept.txt") << "hello";
  SetLastError(0);
  EXPECT_EQ(CreateFileA("C:\\kept.txt", GENERIC_READ, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Contents("kept.txt"), "hello");
  HANDLE file = CreateFileA("C:\\kept.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_EQ(Contents("kept.txt"), "");
}

TEST_F(KernelEdgeFiles, SetFilePointerWithoutAHighPartStopsAt4Gb) {
  HANDLE file = CreateFileA("C:\\seek.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetFilePointer(file, 0x7FFFFFFF, nullptr, FILE_BEGIN), 0x7FFFFFFFu);
  EXPECT_EQ(SetFilePointer(file, 0x7FFFFFFF, nullptr, FILE_CURRENT), 0xFFFFFFFEu);
  // 0xFFFFFFFF is a position, though it reads as the failure value: the error says which.
  SetLastError(87);
  EXPECT_EQ(SetFilePointer(file, 1, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  SetLastError(0);
  EXPECT_EQ(SetFilePointer(file, 0x7FFFFFFE, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);  // Not moved.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // With a high part the same move is fine.
  LONG high = 0;
  EXPECT_EQ(SetFilePointer(file, 0x7FFFFFFE, &high, FILE_CURRENT), 0x7FFFFFFDu);
  EXPECT_EQ(high, 1);
  CloseHandle(file);
}

TEST_F(KernelEdgeFiles, GetModuleFileNameIntoASmallBufferIsCutAndSaysSo) {
  char full[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, full, sizeof(full));
  ASSERT_GT(length, 8u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  char small[8];
  SetLastError(0);
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof(small)), 8u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(small), std::string(full, 7));
  // Room for the name but not its terminator is too small as well; one more byte fits.
  std::string exact(length, '#');
  EXPECT_EQ(GetModuleFileNameA(nullptr, exact.data(), length), length);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::string(exact.c_str()), std::string(full, length - 1));
  std::string roomy(length + 1, '#');
  EXPECT_EQ(GetModuleFileNameA(nullptr, roomy.data(), length + 1), length);
  EXPECT_EQ(std::string(roomy.c_str()), std::string(full));
}

TEST_F(KernelEdgeFiles, GetTempFileNameRefusesADirectoryTooLongForTheName) {
  // The platform takes a directory of at most MAX_PATH - 14 characters ("C:\" and 243 more), which
  // leaves room for "\", three letters of prefix, four digits, ".TMP" and the terminator.
  for (const int length : {246, 247, 248}) {
    const std::string directoryName(static_cast<size_t>(length - 3), 'd');
    ASSERT_EQ(mkdir((root_ + "/" + directoryName).c_str(), 0755), 0);
    const std::string directory = "C:\\" + directoryName;
    char name[MAX_PATH];
    SetLastError(0);
    const UINT unique = GetTempFileNameA(directory.c_str(), "zv", 0, name);
    const DWORD error = GetLastError();
    const std::string listing = [&] {
      std::string names;
      WIN32_FIND_DATAA data;
      HANDLE find = FindFirstFileA((directory + "\\zv*").c_str(), &data);
      if (find == INVALID_HANDLE_VALUE) return names;
      do names += data.cFileName;
      while (FindNextFileA(find, &data));
      FindClose(find);
      return names;
    }();
    if (length <= 246) {
      EXPECT_NE(unique, 0u) << length;
      EXPECT_EQ(std::string(name).substr(0, directory.size() + 3), directory + "\\zv") << length;
      EXPECT_NE(GetFileAttributesA(name), INVALID_FILE_ATTRIBUTES) << length;
    } else {
      EXPECT_EQ(unique, 0u) << length;
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_BUFFER_OVERFLOW)) << length;
      EXPECT_EQ(listing, "") << length;  // No file was made.
    }
  }
}

TEST(VirtualMemory, DecommitWithAWrappingSizeIsRefused) {
  auto* region = static_cast<unsigned char*>(VirtualAlloc(nullptr, 65536, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(region, nullptr);
  region[100] = 7;
  for (const SIZE_T size : {SIZE_MAX, SIZE_MAX - 100, static_cast<SIZE_T>(0) - reinterpret_cast<uintptr_t>(region)}) {
    SetLastError(0);
    EXPECT_FALSE(VirtualFree(region, size, MEM_DECOMMIT)) << size;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << size;
  }
  EXPECT_EQ(region[100], 7);  // Still committed.
  EXPECT_TRUE(VirtualFree(region, 4096, MEM_DECOMMIT));
  EXPECT_TRUE(VirtualFree(region, 0, MEM_RELEASE));
}

}  // namespace
