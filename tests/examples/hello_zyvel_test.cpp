// The example program under a real X server (Xvfb): its frame loop keeps up with the display,
// pacing itself on FlipScreen's wait rather than sleeping a whole frame on top of it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "x_processes.h"

namespace {

namespace fs = std::filesystem;

TEST(HelloZyvel, FrameLoopSleepsNoWholeFrameOnTopOfTheFlip) {
  if (!x_processes::Installed("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb missing (scripts/setup installs it)";
  x_processes::VirtualXServer server;
  if (!server.Start("800x600x24")) GTEST_SKIP() << "Xvfb could not start a display here";
  x_processes::ProgramFolder folder("zyvel-hello-");
  ASSERT_FALSE(folder.Path().empty());
  for (const char* name : {"hello_zyvel.png", "hello_zyvel.wav"})
    fs::copy(fs::path(ZYVEL_SOURCE_DIR) / "examples" / name, folder.Path() / name);

  std::vector<std::string> variables =
      x_processes::EnvironmentWithout({"DISPLAY=", "SDL_AUDIODRIVER=", "SDL_VIDEODRIVER=", "LSAN_OPTIONS=",
                                       "XDG_RUNTIME_DIR=", "HELLO_ZYVEL_FRAME_REPORT="});
  variables.push_back("DISPLAY=" + server.display());
  variables.push_back("SDL_AUDIODRIVER=dummy");
  variables.push_back("LSAN_OPTIONS=suppressions=" + (folder.Path() / "lsan.supp").string());
  // The window-class lock lives here, so a copy running elsewhere on this machine does not count.
  variables.push_back("XDG_RUNTIME_DIR=" + folder.Path().string());
  constexpr int kFrames = 180;
  variables.push_back("HELLO_ZYVEL_FRAME_REPORT=" + std::to_string(kFrames));

  x_processes::ChildProcess example;
  x_processes::ChildProcess::Options options;
  options.environment = variables;
  options.directory = folder.Path().string();
  options.output = (folder.Path() / "output.txt").string();
  ASSERT_TRUE(example.Start({HELLO_ZYVEL_PROGRAM}, options));
  // Three seconds of frames at 60 Hz; the bound only keeps a hung program from hanging the test.
  const int status = example.WaitForExit(120000);
  const std::string report = folder.Read("output.txt");
  ASSERT_EQ(status, 0) << report << "\nLog.txt:\n" << folder.Read("Log.txt");

  int frames = 0, milliseconds = 0, medianPause = -1;
  const size_t line = report.find("frames ");
  ASSERT_NE(line, std::string::npos) << report;
  ASSERT_EQ(std::sscanf(report.c_str() + line, "frames %d, milliseconds %d, median pause %d", &frames, &milliseconds,
                        &medianPause),
            3)
      << report;
  EXPECT_EQ(frames, kFrames);
  // Each flip waits for the display's next refresh (60 Hz here), so a frame has used its 16 ms by
  // the time the flip returns; a loop that slept a further 16 ms ran at about 37 frames a second.
  EXPECT_LT(medianPause, 8) << report;
}

}  // namespace
