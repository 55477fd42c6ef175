// The sweep of the public interface: every function declared in library/include/zyvel/*.h is in
// the table (a function missing from it fails the test by name), and each is called with the edges
// of every argument, one argument at a time, on both drawing paths. Every call must return with no
// sanitizer report, and shut-down must leave no tracked block. A sanitizer report or a call that
// does not return names the call and the argument it was given.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "call_watchdog.h"
#include "graphics/graphs/screen_settings.h"
#include "movies/theora_clips.h"
#include "platform/testing.h"
#include "private_directory.h"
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

// The table against the functions the compiler finds in the public headers (public_headers.h,
// written by read_public_headers.py): each declared once, with one entry under its header.
TEST(PublicCallTable, HoldsEveryDeclaredFunctionOnceUnderItsHeader) {
  std::map<std::string, std::vector<const DeclaredFunction*>> declared;
  for (const DeclaredFunction& function : kDeclaredFunctions) declared[function.name].push_back(&function);
  ASSERT_GT(declared.size(), 200u) << "the header reading found too few functions";
  std::map<std::string, int> entries;
  for (const PublicCall& call : AllPublicCalls()) {
    ++entries[call.name];
    const auto found = declared.find(call.name);
    if (found == declared.end()) {
      ADD_FAILURE() << call.name << " is in the table but declared in no public header";
      continue;
    }
    EXPECT_EQ(found->second.front()->header, std::string(call.header)) << call.name;
    EXPECT_TRUE(call.call || (call.leftOut && *call.leftOut)) << call.name << " is neither called nor given a reason";
  }
  for (const auto& [name, declarations] : declared) {
    EXPECT_EQ(entries[name], 1) << name << " (" << declarations.front()->header
                                << ") must have exactly one entry in the sweep's table";
    if (declarations.size() > 1)
      ADD_FAILURE() << name << " is declared with " << declarations.size() << " types (" << declarations[0]->type
                    << ", " << declarations[1]->type << "): an entry calls one of them only";
  }
}

// The names of a list joined by commas.
std::set<std::string> NamesOf(const std::string& list) {
  std::set<std::string> names;
  std::stringstream stream(list);
  std::string name;
  while (std::getline(stream, name, ','))
    if (!name.empty()) names.insert(name);
  return names;
}

const DeclaredFunction* DeclarationOf(const PublicCall& call) {
  for (const DeclaredFunction& function : kDeclaredFunctions)
    if (call.name == std::string(function.name)) return &function;
  return nullptr;
}

// Every draw of an entry names a parameter of its function, or a part of one ("rect.left",
// "vertices[1].x"), or says in brackets what it is when it is none ("useCache (of the open
// before)"), so that a report names the argument as the header does.
void ExpectDrawsNamedAfterParameters(const PublicCall& call, const std::vector<DrawRecord>& draws) {
  const DeclaredFunction* declaration = DeclarationOf(call);
  const std::string list = declaration ? declaration->parameters : "";
  const std::set<std::string> parameters = NamesOf(list);
  for (const DrawRecord& draw : draws) {
    if (draw.name.find(" (") != std::string::npos) continue;
    const std::string parameter = draw.name.substr(0, draw.name.find_first_of(".["));
    EXPECT_EQ(parameters.count(parameter), 1u)
        << call.name << " draws \"" << draw.name << "\", which is no parameter of it (" << list << ")";
  }
}

// Every pointer parameter is either given as null by the entry (a Nullable draw under the
// parameter's own name), and must then be answered, or its header says the caller must give a
// valid one (read_public_headers.py: the parameter in backticks in a sentence with "must"); never
// both.
void ExpectPointersDrawnNullOrDocumented(const PublicCall& call, const std::vector<DrawRecord>& draws) {
  const DeclaredFunction* declaration = DeclarationOf(call);
  if (!declaration) return;
  // A draw "alphaBase (given, not null)" gives the pointer at its edge and null ordinarily.
  std::set<std::string> drawnNull;
  for (const DrawRecord& draw : draws)
    if (draw.argumentClass == ArgumentClass::Nullable) drawnNull.insert(draw.name.substr(0, draw.name.find(" (")));
  const std::set<std::string> mustBeValid = NamesOf(declaration->mustBeValid);
  for (const std::string& pointer : NamesOf(declaration->pointers)) {
    if (drawnNull.count(pointer) && mustBeValid.count(pointer))
      ADD_FAILURE() << call.name << " gives `" << pointer << "` as null, but " << declaration->header
                    << " says it must be valid";
    else if (!drawnNull.count(pointer) && !mustBeValid.count(pointer))
      ADD_FAILURE() << call.name << ": `" << pointer << "` is never given as null (s.Nullable(\"" << pointer
                    << "\", ...)), and " << declaration->header << " does not say it must be valid";
  }
}

// ---- Reporting the call under way ----

std::atomic<uint64_t> g_callsMade{0};

// Where the sweep is: a step of its own (starting the library, making the world, which may follow a
// call that disturbed it) or the call under way. Written into a buffer of its own, since a
// sanitizer's report may come from inside an allocation.
const char* WhereTheSweepIs() {
  static char where[sizeof g_sweepStep + sizeof g_currentCall + 16];
  if (g_sweepStep[0] && g_currentCall[0])
    std::snprintf(where, sizeof where, "%s, after %s", g_sweepStep, g_currentCall);
  else
    std::snprintf(where, sizeof where, "%s", g_sweepStep[0] ? g_sweepStep : g_currentCall);
  return where;
}

void PrintCurrentCall() { std::fprintf(stderr, "\nPublic-call sweep: the report came from %s\n", WhereTheSweepIs()); }

}  // namespace
}  // namespace public_calls

// The undefined-behaviour runtime calls this after each report (its own copy of the sanitizer
// runtime keeps death callbacks of its own, which the address sanitizer's registration misses).
extern "C" void __ubsan_on_report() { public_calls::PrintCurrentCall(); }

namespace public_calls {
namespace {

// A call that does not return for two minutes stops the sweep, named.
void StopOnHang() {
  std::fprintf(stderr, "\nPublic-call sweep: no return from %s\n", WhereTheSweepIs());
  std::abort();
}

// Set PUBLIC_CALLS_TRACE=1 to print every call before it is made: the last line names the call a
// report or a crash came from, and reports stay apart when the sanitizers are asked not to halt.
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

  // Calls the entry with every edge and own value; returns the number of calls, or -1 when a
  // replay drew other arguments than the probe.
  int Run() {
    using Mode = SweepSource::Mode;
    Call(Mode::Probe, 0, {}, -1, 0);
    const std::vector<DrawRecord> draws = source_.Draws();
    ExpectDrawsNamedAfterParameters(call_, draws);
    ExpectPointersDrawnNullOrDocumented(call_, draws);
    int kinds = 1;
    std::vector<int> ownValued;  // The draws with values of their own: kinds and header values.
    for (int i = 0; i < static_cast<int>(draws.size()); ++i) {
      if (draws[i].argumentClass == ArgumentClass::Kind) kinds = std::max(kinds, draws[i].bound);
      if (draws[i].argumentClass == ArgumentClass::Kind || draws[i].argumentClass == ArgumentClass::Value)
        ownValued.push_back(i);
    }
    // Every fixture kind at once, with every other argument's edges.
    for (int kind = 0; kind < kinds; ++kind) {
      if (kind > 0 && !Call(Mode::Alone, kind, {}, -1, 0)) return -1;
      if (!Edges(draws, kind, {}, EdgeRuns::EachAlone)) return -1;
    }
    // Each header value alone, then with every other argument's edges (an entry that disturbs the
    // world makes it again after every call, which is costly: its values run alone and in pairs).
    for (int i : ownValued) {
      if (draws[i].argumentClass != ArgumentClass::Value) continue;
      for (size_t v = 1; v < draws[i].ownValues.size(); ++v) {
        const std::vector<HeldValue> held = {{i, draws[i].ownValues[v]}};
        if (!Call(Mode::Alone, 0, held, -1, 0)) return -1;
        if (!call_.disturbsWorld && !Edges(draws, 0, held, EdgeRuns::EachAlone)) return -1;
      }
    }
    // Every two arguments with own values at every two of their values, with the int and float
    // edges: formats meet formats, modes meet formats.
    for (size_t a = 0; a < ownValued.size(); ++a)
      for (size_t b = a + 1; b < ownValued.size(); ++b) {
        const std::vector<int32_t> first = OwnValuesOf(draws[ownValued[a]]);
        const std::vector<int32_t> second = OwnValuesOf(draws[ownValued[b]]);
        for (size_t x = 0; x < first.size(); ++x)
          for (size_t y = 0; y < second.size(); ++y) {
            if (x == 0 && y == 0) continue;  // Both ordinary: the runs above.
            const std::vector<HeldValue> held = {{ownValued[a], first[x]}, {ownValued[b], second[y]}};
            if (!Call(Mode::Alone, 0, held, -1, 0)) return -1;
            // Two formats meet every int edge alone; a mode and a format meet the edges at once.
            const bool formats = draws[ownValued[a]].argumentClass == ArgumentClass::Kind &&
                                 draws[ownValued[b]].argumentClass == ArgumentClass::Kind;
            if (!call_.disturbsWorld && !Edges(draws, 0, held, formats ? EdgeRuns::IntsAlone : EdgeRuns::AllAtOnce))
              return -1;
          }
      }
    return calls_;
  }

 private:
  // A kind draw's kinds or a value draw's values, the ordinary one first.
  static std::vector<int32_t> OwnValuesOf(const DrawRecord& draw) {
    if (draw.argumentClass == ArgumentClass::Value) return draw.ownValues;
    std::vector<int32_t> kinds(draw.bound);
    for (int i = 0; i < draw.bound; ++i) kinds[i] = i;
    return kinds;
  }

  // Which edges run around a set of held values: each other draw alone at its edges, or only the
  // int draws, or none; every int and every float at once at each edge always.
  enum class EdgeRuns { EachAlone, IntsAlone, AllAtOnce };

  bool Edges(const std::vector<DrawRecord>& draws, int kind, const std::vector<HeldValue>& held, EdgeRuns runs) {
    using Mode = SweepSource::Mode;
    bool anyInt = false, anyFloat = false;
    for (int i = 0; i < static_cast<int>(draws.size()); ++i) {
      const ArgumentClass argumentClass = draws[i].argumentClass;
      anyInt |= argumentClass == ArgumentClass::Int || argumentClass == ArgumentClass::Value;
      anyFloat |= argumentClass == ArgumentClass::Float;
      const bool isHeld = std::any_of(held.begin(), held.end(), [i](const HeldValue& h) { return h.draw == i; });
      if (isHeld || (argumentClass == ArgumentClass::Kind && (kind > 0 || !held.empty()))) continue;
      if (runs == EdgeRuns::AllAtOnce) continue;
      if (runs == EdgeRuns::IntsAlone && argumentClass != ArgumentClass::Int && argumentClass != ArgumentClass::Value)
        continue;
      for (int edge = 0; edge < source_.EdgeCount(draws[i]); ++edge)
        if (!Call(Mode::Alone, kind, held, i, edge)) return false;
    }
    for (int edge = 0; anyInt && edge < static_cast<int>(std::size(kIntEdges)); ++edge)
      if (!Call(Mode::AllInts, kind, held, -1, edge)) return false;
    for (int edge = 0; anyFloat && edge < static_cast<int>(std::size(kFloatEdges)); ++edge)
      if (!Call(Mode::AllFloats, kind, held, -1, edge)) return false;
    return true;
  }

  bool Call(SweepSource::Mode mode, int kind, const std::vector<HeldValue>& held, int varied, int edge) {
    source_.Begin(call_.name, mode, kind, held, varied, edge);
    if (Tracing()) std::fprintf(stderr, "calling %s\n", g_currentCall);
    call_.call(source_, world_);
    ++g_callsMade;
    ++calls_;
    if (call_.disturbsWorld) RemakeSweepWorld(world_);
    return source_.Matched();
  }

  SweepWorld& world_;
  const PublicCall& call_;
  SweepSource source_;
  int calls_ = 0;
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
    directory_ = MakePrivateDirectory("zyvel-public-calls");
    platform::testing::SetWindowLockDirectory(directory_);
    if (directory_.empty() || chdir(directory_.c_str()) != 0) ADD_FAILURE() << "no private directory";
    platform::testing::UseFakeClock(true);
    platform::testing::SetFakeClockMilliseconds(1000);
    platform::testing::DriveFakeClockFromThisThread(true);
    g_windowSystem = WindowSystemRecord{};
    g_runtime = RuntimeRecord{};
  }

  ~LibraryOnPath() {
    SetSweepStep("%s", "");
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

  // Start-up, named for a report from inside it.
  int Start() const {
    SetSweepStep("starting the library on the %s path", software_ ? "software" : "device");
    const int started = InitializeLibrary();
    SetSweepStep("%s", "");
    return started;
  }

  // Shut-down, and what it must leave: no tracked block (a start-up that failed has let go of
  // what it made).
  void Finish(bool started = true) const {
    SetSweepStep("shutting the library down");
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

// The world's movie: a small Theora clip made with the reference encoder, once per process.
const std::vector<uint8_t>& SweepMovieClip() {
  static const std::vector<uint8_t> clip = [] {
    movie_test::TheoraClipOptions options;
    options.width = 16;
    options.height = 16;
    options.frames = 3;
    return movie_test::MakeTheoraClip(options);
  }();
  return clip;
}

// A report from inside start-up or the making of the world names that step. The moments looked at
// are the library's log lines, which it writes from inside both: start-up logs its steps, and a
// movie file that is no movie makes the world's movie load log its failure.
TEST(PublicCallReport, NamesTheStepOfStartUpOrOfTheWorldItCameFrom) {
  g_currentCall[0] = 0;
  LibraryOnPath library(true);
  std::mutex originsLock;  // The sound thread may log too.
  std::vector<std::string> origins;
  platform::testing::CaptureDebugOutput([&](const std::string&) {
    std::lock_guard<std::mutex> hold(originsLock);
    origins.push_back(WhereTheSweepIs());
  });
  library.ChooseMode();
  ASSERT_EQ(library.Start(), 0);
  SweepWorld world;
  const char kNoMovie[] = "OggS, and then nothing an Ogg page holds";
  world.movieFile.assign(kNoMovie, kNoMovie + sizeof kNoMovie);
  MakeSweepWorld(world);
  ReleaseSweepWorld(world);
  platform::testing::CaptureDebugOutput([](const std::string&) {});
  library.Finish();
  const auto count = [&](const std::string& origin) { return std::count(origins.begin(), origins.end(), origin); };
  EXPECT_GT(count("starting the library on the software path"), 0);
  EXPECT_GT(count("making the sweep world: loading movie sweep.ogv"), 0);
  EXPECT_EQ(count(""), 0) << "a log line came from a step the report would not name";
}

class PublicCallSweep : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(PrintCurrentCall);
    g_currentCall[0] = 0;  // A call of an earlier test is no part of this one's report.
  }
};

TEST_P(PublicCallSweep, EveryFunctionReturnsAtTheEdgesOfEveryArgument) {
  const bool software = GetParam();
  LibraryOnPath library(software);
  library.ChooseMode();
  ASSERT_EQ(library.Start(), 0);
  ASSERT_EQ(g_screenSettings.HardwareInUse == 0, software) << "the library runs on the other drawing path";
  SweepWorld world;
  world.software = software;
  world.movieFile = SweepMovieClip();
  MakeSweepWorld(world);
  ASSERT_NE(world.graph, -1);
  ASSERT_NE(world.movieGraph, -1);
  ASSERT_NE(world.font, -1);
  ASSERT_NE(world.sound, -1);
  ASSERT_NE(world.archiveStream, 0);
  CallWatchdog watchdog(g_callsMade, 120, StopOnHang);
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
                                                   const int width = s.Int("width", SweepScreenWidth());
                                                   const int height = s.Int("height", SweepScreenHeight());
                                                   const int bits = s.Int("colorBits", 32);
                                                   const int refresh = s.Int("refresh", 60);
                                                   g_settingTaken = SetScreenMode(width, height, bits, refresh) == 0;
                                                 }}};
  return table;
}

class StartUpSweep : public PublicCallSweep {};

TEST_F(StartUpSweep, StartUpAnswersAfterEverySettingEdge) {
  SweepWorld unused;
  unused.software = true;
  CallWatchdog watchdog(g_callsMade, 120, StopOnHang);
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
      const int started = library.Start();
      EXPECT_TRUE(started == 0 || started == -1) << g_currentCall;
      library.Finish(started == 0);
    };
    EXPECT_NE(Sweep(unused, startUp).Run(), -1) << call.name;
  }
}

}  // namespace
}  // namespace public_calls
