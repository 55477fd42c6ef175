// Files the library keeps open while another file-function table is installed: a sound read while
// it plays (load mode 3) and a movie, opened through the archive-aware table and then the plain
// table installed, or the other way. Each file goes on with the table it was opened through until
// it is closed, and gives back every tracked block.
#include "../window/window_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/tracked_heap.h"
#include "theora_clips.h"
#include "zyvel/files.h"
#include "zyvel/graphics.h"
#include "zyvel/sound.h"

namespace {

constexpr FileFunctionTable kPlainTable = {PlainFileOpen,   PlainFileClose,     PlainFileTell,     PlainFileSeek,
                                           PlainFileRead,   PlainFileEof,       PlainFileIdleWait, PlainFileSetDir,
                                           PlainFileGetDir, PlainFileFindFirst, PlainFileFindNext, PlainFileFindClose};

// A 3-second 16-bit mono 44,100 Hz WAVE: a silent first second, then a 441 Hz tone. Heard after
// the first second, the tone shows that the stream read on; a stream that stopped reading plays
// its buffer's silence over again.
std::vector<uint8_t> MakeLateToneWave() {
  constexpr int kFrames = 3 * 44100;
  std::vector<uint8_t> file;
  auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  auto text = [&](const char* tag) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(tag[i]));
  };
  text("RIFF");
  put(36 + kFrames * 2, 4);
  text("WAVE");
  text("fmt ");
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(44100, 4);
  put(88200, 4);
  put(2, 2);
  put(16, 2);
  text("data");
  put(kFrames * 2, 4);
  for (int i = 0; i < kFrames; ++i)
    put(static_cast<uint16_t>(i < 44100 ? 0 : static_cast<int16_t>(8000 * std::sin(i * 0.0628))), 2);
  return file;
}

int Peak(const std::vector<int16_t>& mix, size_t from, size_t to) {
  int peak = 0;
  for (size_t i = from; i < std::min(to, mix.size()); ++i) peak = std::max(peak, std::abs(static_cast<int>(mix[i])));
  return peak;
}

struct Switch {
  const char* label;
  const FileFunctionTable* opened;  // Null: the table start-up installed (archive-aware).
  const FileFunctionTable* then;    // Null: InstallFileFunctions(nullptr).
};

const Switch kSwitches[] = {
    {"archive-aware, then plain", nullptr, &kPlainTable},
    {"plain, then back to the default", &kPlainTable, nullptr},
};

class FileTableSwitch : public windowtest::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    platform::testing::UseManualSoundMixing(true);
    ASSERT_EQ(InitializeLibrary(), 0);
  }
  void TearDown() override {
    InstallFileFunctions(nullptr);
    platform::testing::UseManualSoundMixing(false);
    LibraryTest::TearDown();
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(movie_test::WriteBytesToFile(workDirectory_ + "/" + name, bytes)) << name;
  }
};

TEST_F(FileTableSwitch, OpenFilesKeepTheTableTheyWereOpenedThrough) {
  Write("late.wav", MakeLateToneWave());
  movie_test::TheoraClipOptions clip;
  clip.fpsNumerator = 25;
  Write("clip.ogv", movie_test::MakeTheoraClip(clip));
  for (const Switch& change : kSwitches) {
    SCOPED_TRACE(change.label);
    InstallFileFunctions(change.opened);
    const int blocks = GetTrackedBlockCount();

    ASSERT_EQ(SetSoundLoadMode(SOUND_LOAD_STREAM_FILE), 0);
    const int sound = LoadSoundFile("late.wav", 1, -1);
    ASSERT_EQ(SetSoundLoadMode(SOUND_LOAD_WHOLE), 0);
    ASSERT_NE(sound, -1);
    const int movie = LoadGraphOrMovie("clip.ogv", 0, 0);
    ASSERT_NE(movie, -1);
    ASSERT_EQ(PlaySoundHandle(sound, SOUND_PLAY_BACKGROUND, 1), 0);

    InstallFileFunctions(change.then);
    // Refilled each tenth of a second, the stream reads its file on past the first buffer.
    std::vector<int16_t> mix;
    for (int step = 0; step < 20; ++step) {
      const std::vector<int16_t> part = platform::testing::MixSoundFrames(4410);
      mix.insert(mix.end(), part.begin(), part.end());
      UpdateStreamSounds();
    }
    EXPECT_GT(Peak(mix, 2 * 44100 * 13 / 10, 2 * 44100 * 19 / 10), 1000) << "the tone after the first second";
    EXPECT_EQ(DrawGraphAt(0, 0, movie, 0), 0);
    EXPECT_EQ(DeleteSoundHandle(sound), 0);
    EXPECT_EQ(DeleteGraphHandle(movie), 0);
    EXPECT_EQ(GetTrackedBlockCount(), blocks) << "every block the files took is given back";
  }
}

}  // namespace
