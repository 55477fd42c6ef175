// The sweep of the public interface: every function declared in library/include/zyvel/*.h is in
// the table (a function missing from it fails the test by name), and each is called with the edges
// of every argument, one argument at a time, on both drawing paths. Every call must return with no
// sanitizer report, and shut-down must leave no tracked block. A sanitizer report or a call that
// does not return names the call and the argument it was given.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "graphics/graphs/screen_settings.h"
#include "platform/testing.h"
#include "public_call_table.h"
#include "runtime/runtime_state.h"
#include "runtime/tracked_heap.h"
#include "sweep_source.h"
#include "window/window_services.h"

// Present only in sanitizer builds.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace public_calls {
namespace {

// ---- The names the headers declare ----

// The functions each public header declares, by header file name: comments, preprocessor lines
// and brace bodies (records, enums, inline bodies) taken out, the first name before a "(" of each
// remaining declaration.
std::map<std::string, std::string> DeclaredFunctions() {
  std::map<std::string, std::string> declared;
  const std::filesystem::path folder = std::filesystem::path(ZYVEL_SOURCE_DIR) / "library/include/zyvel";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".h") continue;
    std::ifstream file(entry.path());
    std::stringstream contents;
    contents << file.rdbuf();
    std::string text = std::regex_replace(contents.str(), std::regex(R"(//[^\n]*)"), "");
    text = std::regex_replace(text, std::regex(R"((^|\n)\s*#[^\n]*)"), "\n");
    std::string flat;
    int depth = 0;
    for (char c : text) {
      if (c == '{' && depth++ == 0) flat += ';';
      if (c == '{' || c == '}') {
        if (c == '}') --depth;
        continue;
      }
      if (depth == 0) flat += c;
    }
    std::stringstream statements(flat);
    std::string statement;
    const std::regex firstCall(R"(([A-Za-z_]\w*)\s*\()");
    while (std::getline(statements, statement, ';')) {
      std::smatch match;
      if (!std::regex_search(statement, match, firstCall)) continue;
      const std::string name = match[1];
      if (name == "static_assert" || name == "__attribute__" || statement.find("typedef") != std::string::npos)
        continue;
      declared[name] = entry.path().filename().string();
    }
  }
  return declared;
}

TEST(PublicCallTable, HoldsEveryDeclaredFunctionOnceUnderItsHeader) {
  const std::map<std::string, std::string> declared = DeclaredFunctions();
  ASSERT_GT(declared.size(), 200u) << "the header reading found too few functions";
  std::map<std::string, int> entries;
  for (const PublicCall& call : AllPublicCalls()) {
    ++entries[call.name];
    const auto found = declared.find(call.name);
    if (found == declared.end()) {
      ADD_FAILURE() << call.name << " is in the table but declared in no public header";
      continue;
    }
    EXPECT_EQ(found->second, call.header) << call.name;
    EXPECT_TRUE(call.call || (call.leftOut && *call.leftOut)) << call.name << " is neither called nor given a reason";
  }
  for (const auto& [name, header] : declared)
    EXPECT_EQ(entries[name], 1) << name << " (" << header << ") must have exactly one entry in the sweep's table";
}

// ---- Reporting the call under way ----

std::atomic<uint64_t> g_callsMade{0};

void PrintCurrentCall() { std::fprintf(stderr, "\nPublic-call sweep: the report came from %s\n", g_currentCall); }

}  // namespace
}  // namespace public_calls

// The undefined-behaviour runtime calls this after each report (its own copy of the sanitizer
// runtime keeps death callbacks of its own, which the address sanitizer's registration misses).
extern "C" void __ubsan_on_report() { public_calls::PrintCurrentCall(); }

namespace public_calls {
namespace {

// Names a call that does not return: after two minutes without a call finishing, the sweep stops.
class Watchdog {
 public:
  Watchdog() : thread_([this] { Watch(); }) {}
  ~Watchdog() {
    done_ = true;
    thread_.join();
  }

 private:
  void Watch() {
    uint64_t last = g_callsMade.load();
    for (int tenths = 1; !done_; ++tenths) {
      usleep(100000);  // Checked ten times a second, so that the end of the sweep is not kept waiting.
      if (tenths % 1200 != 0) continue;
      const uint64_t now = g_callsMade.load();
      if (now == last) {
        std::fprintf(stderr, "\nPublic-call sweep: no return from %s\n", g_currentCall);
        std::abort();
      }
      last = now;
    }
  }
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Set PUBLIC_CALLS_TRACE=1 to print every call before it is made (to tell reports apart when the
// sanitizers are asked not to halt).
bool Tracing() {
  static const bool tracing = std::getenv("PUBLIC_CALLS_TRACE") != nullptr;
  return tracing;
}

bool Listed(const char* variable, const char* name) {
  const char* list = std::getenv(variable);
  if (!list) return false;
  std::stringstream names(list);
  std::string one;
  while (std::getline(names, one, ','))
    if (one == name) return true;
  return false;
}

// PUBLIC_CALLS_SKIP="NameA,NameB" leaves those functions out of a run, to go on past a report that
// stops the program; PUBLIC_CALLS_ONLY="NameA,NameB" calls only those.
bool Skipped(const char* name) {
  return Listed("PUBLIC_CALLS_SKIP", name) || (std::getenv("PUBLIC_CALLS_ONLY") && !Listed("PUBLIC_CALLS_ONLY", name));
}

// ---- The runner ----

class Sweep {
 public:
  Sweep(SweepWorld& world, const PublicCall& call) : world_(world), call_(call), source_(world) {}

  // Calls the entry with every edge; returns the number of calls, or -1 when a replay drew other
  // arguments than the probe.
  int Run() {
    Call(SweepSource::Mode::Probe, 0, -1, 0, "ordinary");
    const std::vector<DrawRecord> draws = source_.Draws();
    int kinds = 1;
    for (const DrawRecord& draw : draws)
      if (draw.argumentClass == ArgumentClass::Kind) kinds = std::max(kinds, draw.bound);
    int calls = 1;
    for (int kind = 0; kind < kinds; ++kind) {
      if (kind > 0 && !Call(SweepSource::Mode::Alone, kind, -1, 0, "ordinary")) return -1;
      for (int i = 0; i < static_cast<int>(draws.size()); ++i) {
        const bool isKind = draws[i].argumentClass == ArgumentClass::Kind;
        if (isKind && kind > 0) continue;
        for (int edge = 0; edge < source_.EdgeCount(draws[i]); ++edge, ++calls)
          if (!Call(SweepSource::Mode::Alone, kind, i, edge, "alone")) return -1;
      }
      bool anyInt = false, anyFloat = false;
      for (const DrawRecord& draw : draws) {
        anyInt |= draw.argumentClass == ArgumentClass::Int;
        anyFloat |= draw.argumentClass == ArgumentClass::Float;
      }
      for (int edge = 0; anyInt && edge < static_cast<int>(std::size(kIntEdges)); ++edge, ++calls)
        if (!Call(SweepSource::Mode::AllInts, kind, -1, edge, "every int")) return -1;
      for (int edge = 0; anyFloat && edge < static_cast<int>(std::size(kFloatEdges)); ++edge, ++calls)
        if (!Call(SweepSource::Mode::AllFloats, kind, -1, edge, "every float")) return -1;
    }
    return calls;
  }

 private:
  bool Call(SweepSource::Mode mode, int kind, int varied, int edge, const char* what) {
    std::snprintf(g_currentCall, sizeof g_currentCall, "%s (%s path, kind %d, %s)", call_.name,
                  world_.software ? "software" : "device", kind, what);
    source_.Begin(mode, kind, varied, edge);
    call_.call(source_, world_);
    ++g_callsMade;
    if (Tracing()) std::fprintf(stderr, "called %s\n", g_currentCall);
    if (call_.disturbsWorld) {
      ReleaseSweepWorld(world_);
      MakeSweepWorld(world_);
    }
    return source_.Matched();
  }

  SweepWorld& world_;
  const PublicCall& call_;
  SweepSource source_;
};

// The library started headless in a private current directory, on one drawing path, with a
// virtual joypad; the fake clock runs on this thread, so the waits that sleep take no time.
class LibraryOnPath {
 public:
  explicit LibraryOnPath(bool software) : software_(software) {
    platform::testing::ResetAll();
    platform::testing::ResetSoundSwitches();
    platform::testing::UseDummyVideoDriver();
    platform::testing::UseSoundDriver("dummy");
    platform::testing::SetDisplayModes({{640, 480, 32, 60}, {640, 480, 16, 60}, {1024, 768, 32, 60}},
                                       {1024, 768, 32, 60});
    platform::testing::CaptureDebugOutput([](const std::string&) {});
    platform::testing::IgnoreSystemJoysticks(true);
    platform::testing::AddVirtualPad("Sweep pad", true);
    char previous[4096];
    previousDirectory_ = getcwd(previous, sizeof previous) ? previous : "/";
    char pattern[] = "/tmp/zyvel-public-calls-XXXXXX";
    directory_ = mkdtemp(pattern) ? pattern : "";
    platform::testing::SetWindowLockDirectory(directory_);
    if (directory_.empty() || chdir(directory_.c_str()) != 0) ADD_FAILURE() << "no private directory";
    platform::testing::UseFakeClock(true);
    platform::testing::SetFakeClockMilliseconds(1000);
    platform::testing::DriveFakeClockFromThisThread(true);
    g_windowSystem = WindowSystemRecord{};
    g_runtime = RuntimeRecord{};
  }

  ~LibraryOnPath() {
    g_windowSystem = WindowSystemRecord{};
    g_runtime = RuntimeRecord{};
    platform::testing::RemoveAllVirtualPads();
    platform::testing::UseFakeClock(false);
    platform::testing::CaptureDebugOutput({});
    platform::testing::ResetSoundSwitches();
    platform::testing::ResetAll();
    if (chdir(previousDirectory_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << previousDirectory_;
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  // The mode and path of the sweep, recorded before start-up.
  void ChooseMode() const {
    SetScreenMode(SweepScreenWidth(), SweepScreenHeight(), 32, 60);
    SetHardwareAccelFlag(software_ ? 0 : 1);
  }

  // Shut-down, and what it must leave: no tracked block (a start-up that failed has let go of
  // what it made).
  void Finish(bool started = true) const {
    const int finished = FinishLibrary();
    if (started) {
      EXPECT_EQ(finished, 0);
    }
    if (GetTrackedBlockCount() == 0) return;
    // Shut-down's log ends with the dump of the blocks left.
    std::ifstream file("Log.txt", std::ios::binary);
    std::stringstream log;
    log << file.rdbuf();
    const size_t dump = log.str().rfind("Alloc memory dump");
    ADD_FAILURE() << GetTrackedBlockCount() << " tracked blocks left after shut-down:\n"
                  << (dump == std::string::npos ? std::string() : log.str().substr(dump));
  }

 private:
  bool software_;
  std::string directory_;
  std::string previousDirectory_;
};

class PublicCallSweep : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(PrintCurrentCall);
  }
};

TEST_P(PublicCallSweep, EveryFunctionReturnsAtTheEdgesOfEveryArgument) {
  const bool software = GetParam();
  LibraryOnPath library(software);
  library.ChooseMode();
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(g_screenSettings.HardwareInUse == 0, software) << "the library runs on the other drawing path";
  SweepWorld world;
  world.software = software;
  MakeSweepWorld(world);
  ASSERT_NE(world.graph, -1);
  ASSERT_NE(world.font, -1);
  ASSERT_NE(world.sound, -1);
  ASSERT_NE(world.archiveStream, 0);
  Watchdog watchdog;
  int calls = 0;
  for (const PublicCall& call : AllPublicCalls()) {
    if (!call.call || Skipped(call.name)) continue;
    const int made = Sweep(world, call).Run();
    EXPECT_NE(made, -1) << call.name << ": a replay drew other arguments than the ordinary call";
    calls += std::max(made, 0);
  }
  if (!std::getenv("PUBLIC_CALLS_ONLY")) {
    EXPECT_GT(calls, 1000);
  }
  ReleaseSweepWorld(world);
  library.Finish();
}

INSTANTIATE_TEST_SUITE_P(BothPaths, PublicCallSweep, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Software" : "Device"; });

// The settings recorded before start-up, each at its edges, then start-up: it must succeed or
// refuse with -1, never end the process, and shut-down must leave nothing behind.
// Whether the last setting call was taken: a refused one leaves the ordinary mode, whose start-up
// the sweep does not repeat.
bool g_settingTaken = false;

const std::vector<PublicCall>& StartUpSettingCalls() {
  static const std::vector<PublicCall> table = {{"SetScreenMode", "graphics.h", [](ArgumentSource& s, SweepWorld&) {
                                                   const int width = s.Int(SweepScreenWidth());
                                                   const int height = s.Int(SweepScreenHeight());
                                                   const int bits = s.Int(32);
                                                   const int refresh = s.Int(60);
                                                   g_settingTaken = SetScreenMode(width, height, bits, refresh) == 0;
                                                 }}};
  return table;
}

class StartUpSweep : public PublicCallSweep {};

TEST_F(StartUpSweep, StartUpAnswersAfterEverySettingEdge) {
  SweepWorld unused;
  unused.software = true;
  Watchdog watchdog;
  for (const PublicCall& call : StartUpSettingCalls()) {
    // Each call of the entry is one start-up: the sweep's source replays it as for the running calls.
    PublicCall startUp = call;
    static const PublicCall* current;
    current = &call;
    startUp.call = [](ArgumentSource& s, SweepWorld& w) {
      LibraryOnPath library(true);
      library.ChooseMode();
      current->call(s, w);
      if (!g_settingTaken) return;
      const int started = InitializeLibrary();
      EXPECT_TRUE(started == 0 || started == -1) << g_currentCall;
      library.Finish(started == 0);
    };
    EXPECT_NE(Sweep(unused, startUp).Run(), -1) << call.name;
  }
}

}  // namespace
}  // namespace public_calls
