// The kernel stand-in at the edges of its arguments: find patterns.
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
      {"a?b", "a\x95\x5C" "b", true},
      {"*\\", "\x95\x5C", false},
      {"\x95\x5C*", "\x95\x5C.txt", true},
      {"\x83\x41", "\x83\x61", false},
      {"*\x83\x41", "a\x83\x41", true},
      {"*a", "\x83\x61", false},
      {"*A*A*A*A*B", std::string(60, 'a'), false},
      {"*A*A*A*A*A", std::string(60, 'a'), true},
  };
  for (const Case& test : cases) EXPECT_EQ(Matches(test.pattern, test.name), test.matches) << test.pattern << " ~ " << test.name;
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

}  // namespace
