// The directory a fuzz target was started in. Targets whose calls run in a folder of their own
// (made beside the binary and removed at the end) keep it, so that a crash's input is written where
// the user ran the fuzzer and the corpus paths they gave name what they meant.
#pragma once

#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Records the start directory in `startDirectory` and, unless the arguments already give one,
// adds an -artifact_prefix naming it. For LLVMFuzzerInitialize.
inline void KeepStartDirectory(int* argc, char*** argv, std::string& startDirectory) {
  char start[PATH_MAX];
  if (!getcwd(start, sizeof start)) std::abort();
  startDirectory = start;
  for (int i = 1; i < *argc; ++i)
    if (std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0) return;
  static std::string prefix;
  prefix = "-artifact_prefix=" + startDirectory + "/";
  static std::vector<char*> arguments;
  arguments.assign(*argv, *argv + *argc);
  arguments.insert(arguments.begin() + 1, prefix.data());
  arguments.push_back(nullptr);
  *argc = static_cast<int>(arguments.size()) - 1;
  *argv = arguments.data();
}
