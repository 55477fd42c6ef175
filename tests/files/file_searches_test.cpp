// Searches through the library's find functions, on disk and inside archives: one pattern finds the
// same names in both, its work stays within the pattern's length times the name's, and the dates
// reported hold over the whole file-time range and in zones east and west of UTC.
#include <stdlib.h>
#include <sys/time.h>
#include <time.h>

#include "file_test_support.h"
#include "runtime/runtime_state.h"

namespace files_test {
namespace {

// TZ for the life of a test: POSIX rules with no history, so each zone has one offset always.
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

struct Date {
  int year, month, day, hour, minute, second;
  bool operator==(const Date&) const = default;
};

Date DateOf(const FileDateData& date) { return {date.year, date.month, date.day, date.hour, date.minute, date.second}; }

std::ostream& operator<<(std::ostream& out, const Date& d) {
  return out << d.year << "-" << d.month << "-" << d.day << " " << d.hour << ":" << d.minute << ":" << d.second;
}

using FindFirstFunction = FileFindHandle (*)(const char*, FileFindData*);
using FindNextFunction = int (*)(FileFindHandle, FileFindData*);
using FindCloseFunction = int (*)(FileFindHandle);

struct FindSet {
  const char* name;
  FindFirstFunction first;
  FindNextFunction next;
  FindCloseFunction close;
};
const FindSet kFindSets[] = {
    {"plain", PlainFileFindFirst, PlainFileFindNext, PlainFileFindClose},
    {"archive-aware", ArchiveAwareFindFirst, ArchiveAwareFindNext, ArchiveAwareFindClose},
};

std::vector<std::string> List(const FindSet& set, const std::string& pattern) {
  std::vector<std::string> names;
  FileFindData data;
  const FileFindHandle find = set.first(pattern.c_str(), &data);
  if (find == -1) return names;
  do names.push_back(data.name);
  while (set.next(find, &data) == 0);
  EXPECT_EQ(set.close(find), 0);
  return names;
}

// Twelve stars against a name of 200 'a's, which a match that backtracks through every split of
// the name could never finish.
const std::string kLongName(200, 'a');
const std::string kTwelveStars = "*A*A*A*A*A*A*A*A*A*A*A*B";

class FileSearches : public ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    g_runtime.plainFilesOnly = 0;
    InstallFileFunctions(nullptr);
  }
  void TearDown() override {
    platform::testing::CountWildcardSteps(false);
    ScratchDirectory::TearDown();
  }
  // The same names on disk (in PLAIN) and in an archive (PACKED.ZVA).
  void MakeTrees(uint64_t archiveTime = 133000000000000000ull) {
    MakeDirectories("PLAIN");
    std::vector<ArchiveWriterItem> items;
    for (const std::string& name : {std::string("aaa"), std::string("a.b.txt"), std::string("b.txt"), kLongName}) {
      WriteDiskFile(Linux("PLAIN/" + name), {'x'});
      items.push_back(FileItem(name, {'x'}));
      items.back().lastWriteTime = archiveTime;
      items.back().creationTime = archiveTime;
    }
    WriteDiskFile(Linux("PACKED.ZVA"), PackTree(DirectoryItem("", items)));
  }
};

TEST_F(FileSearches, OnePatternFindsTheSameNamesOnDiskAndInAnArchive) {
  MakeTrees();
  struct Case {
    const char* pattern;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"*a", {"aaa", kLongName}}, {"*.txt", {"a.b.txt", "b.txt"}},
      {"a.*", {"a.b.txt"}},       {"aaa.*", {"aaa"}},  // "name.*" finds a name without a dot.
      {"?.b.*", {"a.b.txt"}},     {"*a*a*a*a*a*a*a*a*a*a*a*a", {kLongName}},
  };
  const FindSet& archiveAware = kFindSets[1];
  for (const Case& test : cases) {
    std::vector<std::string> onDisk = List(archiveAware, std::string("PLAIN\\") + test.pattern);
    std::vector<std::string> packed = List(archiveAware, std::string("PACKED\\") + test.pattern);
    std::sort(onDisk.begin(), onDisk.end());
    std::sort(packed.begin(), packed.end());
    std::vector<std::string> expected = test.names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(onDisk, expected) << test.pattern;
    EXPECT_EQ(packed, expected) << test.pattern;
  }
}

TEST_F(FileSearches, ManyStarsTakeNoMoreThanThePatternTimesTheName) {
  MakeTrees();
  // Each search looks at ".", "..", and the four names, each at most 200 characters.
  const uint64_t bound = 6 * 2 * (kTwelveStars.size() + 1) * (kLongName.size() + 1);
  const std::string searches[][2] = {
      {"plain", "PLAIN\\" + kTwelveStars},
      {"archive-aware", "PLAIN\\" + kTwelveStars},
      {"archive-aware", "PACKED\\" + kTwelveStars},
  };
  for (const auto& search : searches) {
    const FindSet& set = search[0] == "plain" ? kFindSets[0] : kFindSets[1];
    platform::testing::CountWildcardSteps(true);
    EXPECT_TRUE(List(set, search[1]).empty()) << search[0] << " " << search[1];
    const uint64_t steps = platform::testing::TakeWildcardSteps();
    EXPECT_GT(steps, 0u) << search[0] << " " << search[1];
    EXPECT_LE(steps, bound) << search[0] << " " << search[1];
  }
}

// 1960-06-15 12:00:00 UTC, before the Unix epoch.
constexpr time_t k1960 = -301233600;

TEST_F(FileSearches, FileDatesBefore1970AreReported) {
  WriteDiskFile(Linux("old.txt"), {'o'});
  const timeval times[2] = {{k1960, 0}, {k1960, 0}};
  ASSERT_EQ(utimes(Linux("old.txt").c_str(), times), 0);
  struct Case {
    const char* zone;
    Date lastWrite;
  };
  const Case cases[] = {
      {"UTC0", {1960, 6, 15, 12, 0, 0}},
      {"JST-9", {1960, 6, 15, 21, 0, 0}},
      {"EST5", {1960, 6, 15, 7, 0, 0}},
  };
  for (const Case& test : cases) {
    ScopedTimeZone zone(test.zone);
    for (const FindSet& set : kFindSets) {
      FileFindData data;
      const FileFindHandle find = set.first("old.txt", &data);
      ASSERT_NE(find, -1) << set.name;
      EXPECT_EQ(DateOf(data.lastWrite), test.lastWrite) << set.name << " " << test.zone;
      set.close(find);
    }
  }
}

TEST_F(FileSearches, AnArchiveTimeOfZeroNeverWraps) {
  MakeTrees(0);
  struct Case {
    const char* zone;
    Date date;
  };
  const Case cases[] = {
      {"UTC0", {1601, 1, 1, 0, 0, 0}},
      {"JST-9", {1601, 1, 1, 9, 0, 0}},
      // West of UTC the local time falls before 1601, which no file time holds: no date at all.
      {"EST5", {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& test : cases) {
    ScopedTimeZone zone(test.zone);
    FileFindData data;
    const FileFindHandle find = ArchiveAwareFindFirst("PACKED\\b.txt", &data);
    ASSERT_NE(find, -1) << test.zone;
    EXPECT_EQ(DateOf(data.lastWrite), test.date) << test.zone;
    EXPECT_EQ(DateOf(data.creation), test.date) << test.zone;
    ArchiveAwareFindClose(find);
  }
}

}  // namespace
}  // namespace files_test
