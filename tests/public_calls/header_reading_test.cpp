// The reading of the public headers (read_public_headers.py) on headers of its own
// (header_fixtures/zyvel): it must notice a function however it is declared, and take the values
// of the enumerations as the compiler works them out.
#include <gtest/gtest.h>
#include <stdio.h>

#include <set>
#include <string>

namespace public_calls {
namespace {

// The lines the reading prints for the fixture headers.
std::set<std::string> ReadFixtureHeaders() {
  const std::string folder = std::string(ZYVEL_SOURCE_DIR) + "/tests/public_calls";
  const std::string command = std::string(ZYVEL_PYTHON) + " " + folder + "/read_public_headers.py " + folder +
                              "/header_fixtures/zyvel --include " + folder + "/header_fixtures --compiler " +
                              ZYVEL_CLANGXX + " --list";
  std::set<std::string> lines;
  FILE* output = popen(command.c_str(), "r");
  if (!output) return lines;
  char line[1024];
  while (fgets(line, sizeof line, output)) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    lines.insert(text);
  }
  EXPECT_EQ(pclose(output), 0) << command;
  return lines;
}

// A function's line: name, file, type, parameters, pointer parameters, the pointers its comment
// says must be valid.
TEST(PublicHeaderReading, NoticesAFunctionHoweverItIsDeclaredAndNothingElse) {
  const std::set<std::string> expected = {
      "function\tInsideExternC\tplanted.h\tint (int)\tvalue\t\t",
      "function\tAfterExternC\tplanted.h\tint (int)\tvalue\t\t",
      "function\tplanted::InsideNamespace\tplanted.h\tint (int)\tvalue\t\t",
      "function\tAfterAttribute\tplanted.h\tint (int)\tvalue\t\t",
      "function\tWithTypedefInAName\tplanted.h\tint (int)\ttypedefKind\t\t",
      // An overload is a declaration of its own; the redeclaration is not.
      "function\tOverloaded\tplanted.h\tint (int)\tvalue\t\t",
      "function\tOverloaded\tplanted.h\tint (float)\tvalue\t\t",
      "function\tInsideSubfolder\tdeeper/subfolder.h\tint (const char *, int)\tname,count\tname\t",
      // Arrays are pointers; a pointer named in a sentence with "must" of the comment above the
      // declaration, or above its block, or on its own line, must be valid.
      "function\tWithPointers\tplanted.h\tint (const char *, int *, int)\tname,out,count\tname,out\tname",
      "function\tInBlockFirst\tplanted.h\tint (char *)\tbuffer\tbuffer\tbuffer",
      "function\tInBlockSecond\tplanted.h\tint (char *, const int *)\tbuffer,values\tbuffer,values\tbuffer,values",
      "function\tOpenedFirst\tplanted.h\tint (char *, char *)\tfirst,second\tfirst,second\tfirst",
      "function\tOwnComment\tplanted.h\tint (char *, char *)\tfirst,second\tfirst,second\tfirst,second",
      "function\tAfterOwnComment\tplanted.h\tint (char *, char *)\tfirst,second\tfirst,second\tfirst,second",
      "function\tAfterBlankLine\tplanted.h\tint (char *)\tbuffer\tbuffer\t",
      // Unnamed: under the constants' common prefix; implicit values count on from the last one.
      "enum\tPLANTED_MODE_\tPLANTED_MODE_FIRST=-1,PLANTED_MODE_NEXT=0,PLANTED_MODE_LAST=7",
      "enum\tPlantedKind\tkPlantedA=3,kPlantedB=4",
  };
  EXPECT_EQ(ReadFixtureHeaders(), expected);
}

}  // namespace
}  // namespace public_calls
