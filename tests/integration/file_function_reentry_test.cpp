// Calls made from inside a caller's file functions: a table whose Read (or SetDir) makes one
// library call the first time it runs, while the library is loading a sound, adding a stream
// entry, refilling a stream on the sound thread, reloading graphs after a lost device or shutting
// down. A call that would free, restart or end what is being read is refused with -1 and a log
// line naming it, the reading call finishes as it would have, and a harmless call still answers.
// Each scene runs under a watchdog: a deadlock ends the program with a message instead of hanging.
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include "integration_support.h"
#include "zyvel/files.h"
#include "zyvel/sound.h"
#include "zyvel/window.h"

namespace integration_test {
namespace {

namespace door = platform::testing;

constexpr int kToneFrames = 3 * 44100;

// A 3-second 16-bit mono 44,100 Hz WAVE of a 441 Hz tone.
Bytes MakeToneWave() {
  const uint32_t dataBytes = kToneFrames * 2;
  Bytes file;
  auto put32 = [&](uint32_t value) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<unsigned char>(value >> (8 * i)));
  };
  auto put16 = [&](uint16_t value) {
    file.push_back(static_cast<unsigned char>(value));
    file.push_back(static_cast<unsigned char>(value >> 8));
  };
  auto text = [&](const char* tag) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<unsigned char>(tag[i]));
  };
  text("RIFF");
  put32(36 + dataBytes);
  text("WAVE");
  text("fmt ");
  put32(16);
  put16(1);
  put16(1);
  put32(44100);
  put32(88200);
  put16(2);
  put16(16);
  text("data");
  put32(dataBytes);
  for (int i = 0; i < kToneFrames; ++i) put16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 0.0628))));
  return file;
}

size_t CountIn(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// What the scene's action works on.
struct SceneHandles {
  int sound = -1;      // The sound being read, or being refilled.
  int next = -1;       // A stream sound after it in the stream chain.
  int graph = -1;      // The graph being reloaded.
  int bystander = -1;  // A loaded sound nobody reads.
};

// The caller's table: the archive-aware set, with Read and SetDir running the armed action once.
SceneHandles g_handles;
std::function<int(const SceneHandles&)> g_action;
std::atomic<bool> g_armed{false};
std::atomic<bool> g_fired{false};
int g_actionResult = 0;

void RunArmedAction() {
  if (!g_armed.exchange(false)) return;
  g_actionResult = g_action(g_handles);
  g_fired = true;
}
int HookedRead(void* buffer, int itemSize, int count, StreamHandle stream) {
  RunArmedAction();
  return ArchiveAwareRead(buffer, itemSize, count, stream);
}
int HookedSetDir(const char* path) {
  RunArmedAction();
  return ArchiveAwareSetDir(path);
}

FileFunctionTable HookedTable() {
  FileFunctionTable table = *GetFileFunctions();
  table.Read = HookedRead;
  table.SetDir = HookedSetDir;
  return table;
}

// Ends the program when the scene has not come back in a minute: a deadlock has no other way out.
class Watchdog {
 public:
  explicit Watchdog(std::string scene)
      : thread_([this, scene] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_.wait_for(lock, std::chrono::seconds(60), [this] { return finished_; })) {
            std::fprintf(stderr, "scene \"%s\" did not come back: the library is deadlocked\n", scene.c_str());
            std::fflush(stderr);
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

enum class Reader {
  kLoadWhole,      // LoadSoundFile in load mode 0.
  kLoadStream,     // LoadSoundFile in load mode 3.
  kAddWhole,       // AddStreamSoundFile kind 0.
  kAddImage,       // AddStreamSoundFile kind 2.
  kAddStream,      // AddStreamSoundFile kind 3.
  kRefill,         // A load-mode-3 sound refilled on the sound thread while it plays.
  kRestoreGraphs,  // Graphs reloaded from their files at the first flip after a lost device.
  kShutDown,       // FinishLibrary restoring the start-up directory through SetDir.
};

struct Action {
  const char* name;  // The call, as the refusal's log line names it.
  std::function<int(const SceneHandles&)> run;
};

const Action kFinishLibrary = {"FinishLibrary", [](const SceneHandles&) { return FinishLibrary(); }};
const Action kInitializeLibrary = {"InitializeLibrary", [](const SceneHandles&) { return InitializeLibrary(); }};
const Action kDeleteSound = {"DeleteSoundHandle", [](const SceneHandles& h) { return DeleteSoundHandle(h.sound); }};
const Action kDeleteNextSound = {"DeleteSoundHandle", [](const SceneHandles& h) { return DeleteSoundHandle(h.next); }};
const Action kDeleteAllSounds = {"DeleteAllSoundHandles", [](const SceneHandles&) { return DeleteAllSoundHandles(); }};
const Action kAddToSameSound = {
    "AddSreamSound", [](const SceneHandles& h) { return AddStreamSoundFile("tone.wav", 0, h.sound, 0, -1); }};
const Action kDeleteGraph = {"DeleteGraphHandle", [](const SceneHandles& h) { return DeleteGraphHandle(h.graph); }};
const Action kDeleteAllGraphs = {"DeleteAllGraphs", [](const SceneHandles&) { return DeleteAllGraphs(); }};
const Action kEndSoundSystem = {"EndSoundSystem", [](const SceneHandles&) { return EndSoundSystem(); }};
// Calls that are safe inside a file function: they answer as anywhere else (nullptr: no refusal).
const Action kMeasureBystander = {nullptr, [](const SceneHandles& h) { return GetSoundTotalSample(h.bystander); }};
const Action kCheckSound = {nullptr, [](const SceneHandles& h) { return CheckSoundHandle(h.sound); }};

struct Scene {
  const char* label;
  Reader reader;
  const Action* action;
  int expected;  // What the action returns: -1 for a refusal.
};

const Scene kScenes[] = {
    {"finish during a whole load", Reader::kLoadWhole, &kFinishLibrary, -1},
    {"finish during a streamed load", Reader::kLoadStream, &kFinishLibrary, -1},
    {"end sound during a streamed load", Reader::kLoadStream, &kEndSoundSystem, -1},
    {"delete all during a streamed load", Reader::kLoadStream, &kDeleteAllSounds, -1},
    {"delete the sound during a kind-0 add", Reader::kAddWhole, &kDeleteSound, -1},
    {"delete the sound during a kind-2 add", Reader::kAddImage, &kDeleteSound, -1},
    {"delete the sound during a kind-3 add", Reader::kAddStream, &kDeleteSound, -1},
    {"delete all during a kind-0 add", Reader::kAddWhole, &kDeleteAllSounds, -1},
    {"delete all during a kind-2 add", Reader::kAddImage, &kDeleteAllSounds, -1},
    {"delete all during a kind-3 add", Reader::kAddStream, &kDeleteAllSounds, -1},
    {"add to the same sound during a kind-0 add", Reader::kAddWhole, &kAddToSameSound, -1},
    {"add to the same sound during a kind-3 add", Reader::kAddStream, &kAddToSameSound, -1},
    {"delete the refilled sound", Reader::kRefill, &kDeleteSound, -1},
    {"delete the next sound in the chain", Reader::kRefill, &kDeleteNextSound, -1},
    {"delete all during a refill", Reader::kRefill, &kDeleteAllSounds, -1},
    {"finish during a refill", Reader::kRefill, &kFinishLibrary, -1},
    {"delete the reloaded graph", Reader::kRestoreGraphs, &kDeleteGraph, -1},
    {"delete all graphs during a reload", Reader::kRestoreGraphs, &kDeleteAllGraphs, -1},
    {"finish during a reload", Reader::kRestoreGraphs, &kFinishLibrary, -1},
    {"start again during shut-down", Reader::kShutDown, &kInitializeLibrary, -1},
    {"measure another sound during a load", Reader::kLoadWhole, &kMeasureBystander, kToneFrames},
    {"check the refilled sound", Reader::kRefill, &kCheckSound, 1},
};

class FileFunctionReentry : public StartedLibrary {
 protected:
  void TearDown() override {
    g_armed = false;
    InstallFileFunctions(nullptr);
    StartedLibrary::TearDown();
  }

  void Arm(const Action& action) {
    g_action = action.run;
    g_fired = false;
    g_actionResult = 0;
    g_armed = true;
  }

  // Runs the reading call with the action armed; checks the reading call's own result.
  void Read(Reader reader, const Action& action) {
    const int kinds[] = {0, 2, 3};
    switch (reader) {
      case Reader::kLoadWhole:
      case Reader::kLoadStream: {
        ASSERT_EQ(SetSoundLoadMode(reader == Reader::kLoadWhole ? 0 : 3), 0);
        Arm(action);
        const int sound = LoadSoundFile("tone.wav", 1, -1);
        ASSERT_EQ(SetSoundLoadMode(0), 0);
        ASSERT_NE(sound, -1);
        EXPECT_EQ(GetSoundTotalSample(sound), kToneFrames);
        break;
      }
      case Reader::kAddWhole:
      case Reader::kAddImage:
      case Reader::kAddStream: {
        g_handles.sound = AddSoundData(-1);
        ASSERT_NE(g_handles.sound, -1);
        Arm(action);
        const int kind = kinds[static_cast<int>(reader) - static_cast<int>(Reader::kAddWhole)];
        EXPECT_EQ(AddStreamSoundFile("tone.wav", 0, g_handles.sound, kind, -1), 0);
        EXPECT_EQ(GetSoundTotalSample(g_handles.sound), kToneFrames) << "one entry, whole";
        break;
      }
      case Reader::kRefill: {
        ASSERT_EQ(SetSoundLoadMode(3), 0);
        g_handles.sound = LoadSoundFile("tone.wav", 1, -1);
        g_handles.next = LoadSoundFile("tone.wav", 1, -1);
        ASSERT_EQ(SetSoundLoadMode(0), 0);
        ASSERT_NE(g_handles.sound, -1);
        ASSERT_NE(g_handles.next, -1);
        ASSERT_EQ(PlaySoundHandle(g_handles.sound, SOUND_PLAY_LOOP, 1), 0);
        Arm(action);
        // The sound thread refills once the mix has moved on; the wait is bounded.
        for (int i = 0; i < 1000 && !g_fired; ++i) {
          door::MixSoundFrames(4410);
          Sleep(5);
        }
        ASSERT_TRUE(g_fired) << "no refill read the file";
        EXPECT_EQ(CheckSoundHandle(g_handles.sound), 1);
        EXPECT_EQ(GetSoundTotalSample(g_handles.next), kToneFrames);
        door::MixSoundFrames(44100);
        break;
      }
      case Reader::kRestoreGraphs: {
        g_handles.graph = LoadGraphFile("picture.tga", 0);
        ASSERT_NE(g_handles.graph, -1);
        ASSERT_EQ(FlipScreen(), 0);
        door::LoseDevices();
        EXPECT_EQ(FlipScreen(), -1);
        door::RegainLostDevices();
        Arm(action);
        ASSERT_EQ(FlipScreen(), 0);
        EXPECT_EQ(DrawGraphAt(0, 0, g_handles.graph, 0), 0);
        break;
      }
      case Reader::kShutDown: {
        Arm(action);
        EXPECT_EQ(FinishLibrary(), 0);
        started_ = false;
        EXPECT_EQ(IsLibraryInitialised(), 0);
        EXPECT_NE(ReadLog().find("Alloc num:0"), std::string::npos) << "tracked blocks left at shut-down";
        break;
      }
    }
  }
};

TEST_F(FileFunctionReentry, CallsThatWouldFreeWhatIsBeingReadAreRefusedAndSafeOnesAnswer) {
  WriteFile("tone.wav", MakeToneWave());
  WriteFile("picture.tga", ReadFixture("images/tga24.tga"));
  const FileFunctionTable hooked = HookedTable();
  for (const Scene& scene : kScenes) {
    SCOPED_TRACE(scene.label);
    if (!started_) {
      ASSERT_EQ(InitializeLibrary(), 0);
      started_ = true;
    }
    g_handles = SceneHandles{};
    g_handles.bystander = LoadSoundFile("tone.wav", 1, -1);
    ASSERT_NE(g_handles.bystander, -1);
    const std::string refusal = std::string("in ") + (scene.action->name ? scene.action->name : "");
    const size_t refusalsBefore = CountIn(ReadLog(), refusal);
    ASSERT_EQ(InstallFileFunctions(&hooked), 0);
    {
      Watchdog watchdog(scene.label);
      Read(scene.reader, *scene.action);
    }
    ASSERT_TRUE(g_fired) << "the file functions never ran the action";
    EXPECT_EQ(g_actionResult, scene.expected);
    if (scene.action->name && started_) {
      EXPECT_GT(CountIn(ReadLog(), refusal), refusalsBefore) << refusal;
    }
    if (started_) {
      InstallFileFunctions(nullptr);
      EXPECT_EQ(IsLibraryInitialised(), 1);
      EXPECT_EQ(DeleteAllSoundHandles(), 0);
      EXPECT_EQ(DeleteAllGraphs(), 0);
    }
  }
}

}  // namespace
}  // namespace integration_test
