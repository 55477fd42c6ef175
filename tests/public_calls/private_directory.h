// A private folder for a run of the public-call sweep's test or of a fuzz target (own_folder.h),
// made in the build rather than in /tmp (the current directory, where
// CTest runs the test, or a folder given): a run that dies leaves its folder where the next run
// finds it, and the next run of the same kind removes every such folder whose process is gone
// before it makes its own.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace public_calls {

// Makes "<parent>/<prefix>-<process id>-XXXXXX", the parent being the current directory unless
// given; empty when it cannot.
inline std::string MakePrivateDirectory(const std::string& prefix, std::filesystem::path parent = {}) {
  std::error_code ignored;
  const std::filesystem::path here = parent.empty() ? std::filesystem::current_path(ignored) : parent;
  for (const auto& entry : std::filesystem::directory_iterator(here, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix + "-", 0) != 0) continue;
    const long owner = std::strtol(name.c_str() + prefix.size() + 1, nullptr, 10);
    // A folder of a live process (a second run beside this one) stays.
    if (owner > 0 && (kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH)) continue;
    std::filesystem::remove_all(entry.path(), ignored);
  }
  std::string pattern = (here / (prefix + "-" + std::to_string(getpid()) + "-XXXXXX")).string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

}  // namespace public_calls
