// Opening the sound output where no device opens: the program's error stream holds the one line
// that says sound plays silently, not the lines the audio system prints while it probes its
// devices. Each probe runs in a child process of this program, whose error stream the test reads;
// a child opens SDL's audio once, as a program does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dsound.h"
#include "platform/testing.h"
#include "x_processes.h"

namespace {

constexpr char kDriverVariable[] = "ZYVEL_SOUND_PROBE_DRIVER";
constexpr char kSilentOutputLine[] = "No audio device could be opened: sound plays on a silent output (";

TEST(SoundDeviceProbe, ChildOpensTheOutputOnTheNamedDriver) {
  const char* driver = std::getenv(kDriverVariable);
  if (!driver) GTEST_SKIP() << "runs only when started by the test below";
  platform::testing::UseSoundDriver(driver);
  LPDIRECTSOUND sound = nullptr;
  if (FAILED(DirectSoundCreate(nullptr, &sound, nullptr))) std::_Exit(3);
  sound->Release();
  std::_Exit(0);  // No exit handlers: the error stream holds what the probe printed and nothing else.
}

// The child's exit status (-1 when it ran past a minute and was killed) and its error stream.
int RunProbe(const std::string& driver, std::string* errors) {
  char exe[4096];
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (length <= 0) return -2;
  exe[length] = 0;
  char errorName[] = "/tmp/zyvel-sound-probe-XXXXXX";
  const int errorFile = mkstemp(errorName);
  if (errorFile < 0) return -2;
  close(errorFile);
  x_processes::ChildProcess::Options options;
  options.errors = errorName;
  for (char** entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, "GTEST_", 6) != 0 && std::strncmp(*entry, "SDL_AUDIODRIVER=", 16) != 0)
      options.environment.emplace_back(*entry);
  options.environment.push_back(std::string(kDriverVariable) + "=" + driver);
  x_processes::ChildProcess child;  // Killed and collected on every way out.
  int status = -2;
  if (child.Start({exe, "--gtest_filter=SoundDeviceProbe.ChildOpensTheOutputOnTheNamedDriver"}, options))
    status = child.WaitForExit(60000);
  child.Kill();
  std::ifstream in(errorName);
  errors->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  unlink(errorName);
  return status;
}

// ALSA opens but finds no device on a machine without a sound card, where the silent output's
// line is all there is; on a machine with one, the output opens and nothing is printed at all. An
// empty name leaves the choice to SDL, as the game does; a driver that does not exist never opens.
TEST(SoundDeviceProbe, AMachineWithoutASoundDeviceSeesOneLine) {
  const struct {
    const char* driver;
    bool neverOpens;
  } cases[] = {{"alsa", false}, {"", false}, {"no-such-driver", true}};
  for (const auto& c : cases) {
    std::string errors;
    ASSERT_EQ(RunProbe(c.driver, &errors), 0) << c.driver << "\n" << errors;
    std::vector<std::string> lines;
    std::istringstream stream(errors);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    if (c.neverOpens) {
      EXPECT_EQ(lines.size(), 1u) << c.driver << "\n" << errors;
    }
    EXPECT_LE(lines.size(), 1u) << c.driver << "\n" << errors;
    for (const std::string& line : lines) EXPECT_EQ(line.rfind(kSilentOutputLine, 0), 0u) << c.driver << ": " << line;
  }
}

}  // namespace
