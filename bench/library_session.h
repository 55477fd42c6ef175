// The library started headless on one rendering path, in a folder of its own, for benchmarks that
// draw through the public calls; the folder goes and the working directory comes back at the end.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/testing.h"
#include "zyvel/zyvel.h"

class LibrarySession {
 public:
  // `prepare` runs in the new folder before the library starts (to write the files it loads).
  LibrarySession(bool device, int width, int height, const std::function<void()>& prepare = {}) {
    char pattern[] = "/tmp/zyvel-bench-XXXXXX";
    if (!mkdtemp(pattern)) return;
    directory_ = pattern;
    char previous[4096];
    previous_ = getcwd(previous, sizeof previous) ? previous : "/";
    if (chdir(directory_.c_str()) != 0) return;
    platform::testing::UseDummyVideoDriver();
    platform::testing::UseSoundDriver("dummy");
    platform::testing::SetDisplayModes({{640, 480, 32, 60}, {1024, 768, 32, 60}}, {1024, 768, 32, 60});
    platform::testing::SetWindowLockDirectory(directory_);
    platform::testing::CaptureDebugOutput([](const std::string&) {});
    SetScreenMode(width, height, 32, 60);
    SetHardwareAccelFlag(device ? 1 : 0);
    SetFlipVSyncWait(0);
    if (prepare) prepare();
    if (InitializeLibrary() != 0) return;
    SelectDrawTarget(SCREEN_BACK);
    started_ = true;
  }
  ~LibrarySession() {
    FinishLibrary();
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) std::perror("chdir");
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
    SetHardwareAccelFlag(1);
  }
  LibrarySession(const LibrarySession&) = delete;
  LibrarySession& operator=(const LibrarySession&) = delete;
  bool Started() const { return started_; }

 private:
  std::string directory_, previous_;
  bool started_ = false;
};
