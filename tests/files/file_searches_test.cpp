// Searches through the library's find functions, on disk and inside archives: one pattern finds the
// same names in both, and its work stays within the pattern's length times the name's.
#include "file_test_support.h"
#include "runtime/runtime_state.h"

namespace files_test {
namespace {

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

// "*.TXT"-style stars over a name of 200 'a's: twelve stars, which a match that backtracks
// through every split of the name could never finish.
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
      {"*a", {"aaa", kLongName}},
      {"*.txt", {"a.b.txt", "b.txt"}},
      {"a.*", {"a.b.txt"}},
      {"aaa.*", {"aaa"}},  // "name.*" finds a name without a dot.
      {"?.b.*", {"a.b.txt"}},
      {"*a*a*a*a*a*a*a*a*a*a*a*a", {kLongName}},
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

}  // namespace
}  // namespace files_test
