// A folder of the fuzz target's own for the files it writes, made beside its binary (in the
// build) and named after the process: it goes when the process exits, and one whose process is
// gone (killed for a timeout, or stopped on a crash) goes when the next process of the target
// starts, so that no run leaves folders behind in /tmp.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "private_directory.h"

namespace fuzz_folder {

inline std::string& OwnFolder() {
  static std::string folder;
  return folder;
}

inline void RemoveOwnFolder() {
  std::error_code ignored;
  if (!OwnFolder().empty()) std::filesystem::remove_all(OwnFolder(), ignored);
}

// Makes the folder "<binary's folder>/<prefix>-<process id>-XXXXXX" once; aborts when it cannot.
inline const std::string& MakeOwnFolder(const char* prefix) {
  if (!OwnFolder().empty()) return OwnFolder();
  std::error_code error;
  const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) std::abort();
  OwnFolder() = public_calls::MakePrivateDirectory(prefix, binary.parent_path());
  if (OwnFolder().empty()) std::abort();
  std::atexit(RemoveOwnFolder);
  return OwnFolder();
}

}  // namespace fuzz_folder
