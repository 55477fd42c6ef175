// The sweep of the platform stand-in's interface: every function declared in
// platform/include/platform/*.h and every method of the objects they make is in the table (a
// function missing from it fails the test by name), and each is called with the edges and values
// of every argument, one argument at a time, on the dummy drivers. Every call must return with no
// sanitizer report and pass the checks its entry makes of the answer; an entry that ends its
// process runs each call in a process of its own, which must end by itself, with its code. A
// report or a call that does not return names the call and the argument it was given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "call_watchdog.h"
#include "platform/testing.h"
#include "platform_call_checks.h"
#include "platform_call_table.h"
#include "platform_headers.h"
#include "platform_sweep_source.h"

extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));
extern char** environ;

namespace platform_calls {

namespace {

std::atomic<uint64_t> g_callsMade{0};

void PrintCurrentCall() { std::fprintf(stderr, "\nPlatform sweep: the report came from %s\n", g_currentPlatformCall); }

}  // namespace

void ReportWrongResult(const std::string& what) { ADD_FAILURE() << g_currentPlatformCall << ": " << what; }
void ReportFixtureFailure(const std::string& what) { ReportWrongResult(what); }

namespace {

// The file an own-process call writes its expected exit code to (set for the child by the parent).
const char* ExitCodeFile() { return std::getenv("PLATFORM_CALLS_EXIT_FILE"); }

}  // namespace

void ExpectExitCode(int code) {
  if (const char* path = ExitCodeFile()) {
    std::ofstream(path) << code;
  }
}

}  // namespace platform_calls

extern "C" void __ubsan_on_report() { platform_calls::PrintCurrentCall(); }

namespace platform_calls {
namespace {

// A call that does not return for a minute stops the sweep, named.
void StopOnHang() {
  std::fprintf(stderr, "\nPlatform sweep: no return from %s\n", g_currentPlatformCall);
  std::_Exit(70);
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

// PLATFORM_CALLS_SKIP="NameA,NameB" leaves those functions out of a run; PLATFORM_CALLS_ONLY calls
// only those; PLATFORM_CALLS_TRACE=1 prints each call before it is made.
bool Skipped(const char* name) {
  return Listed("PLATFORM_CALLS_SKIP", name) ||
         (std::getenv("PLATFORM_CALLS_ONLY") && !Listed("PLATFORM_CALLS_ONLY", name));
}

bool Tracing() {
  static const bool tracing = std::getenv("PLATFORM_CALLS_TRACE") != nullptr;
  return tracing;
}

double Seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

const char* ModeName(PlatformSweepSource::Mode mode) {
  switch (mode) {
    case PlatformSweepSource::Mode::Probe:
      return "ordinary";
    case PlatformSweepSource::Mode::Alone:
      return "alone";
    case PlatformSweepSource::Mode::AllIntegers:
      return "every integer";
    case PlatformSweepSource::Mode::AllFloats:
      return "every float";
  }
  return "";
}

const PlatformCall* FindCall(const std::vector<PlatformCall>& calls, const std::string& name) {
  for (const PlatformCall& call : calls)
    if (name == call.name) return &call;
  return nullptr;
}

// The runs of one entry: the probe, each draw alone at each of its edges, then every integer and
// every float at once. `run` makes one call and says whether it drew as the probe did.
template <typename Run>
int RunEntry(const std::vector<PlatformDrawRecord>& draws, Run run) {
  int calls = 0;
  for (int i = 0; i < static_cast<int>(draws.size()); ++i)
    for (int edge = 0; edge < draws[i].edgeCount; ++edge, ++calls)
      if (!run(PlatformSweepSource::Mode::Alone, i, edge)) return -1;
  bool anyInteger = false, anyFloat = false;
  for (const PlatformDrawRecord& draw : draws) {
    anyInteger |= draw.drawClass == DrawClass::Int || draw.drawClass == DrawClass::Unsigned ||
                  draw.drawClass == DrawClass::Size;
    anyFloat |= draw.drawClass == DrawClass::Float || draw.drawClass == DrawClass::Double;
  }
  for (int edge = 0; anyInteger && edge < static_cast<int>(std::size(kSizeEdges)); ++edge, ++calls)
    if (!run(PlatformSweepSource::Mode::AllIntegers, -1, edge)) return -1;
  for (int edge = 0; anyFloat && edge < static_cast<int>(std::size(kFloatEdges)); ++edge, ++calls)
    if (!run(PlatformSweepSource::Mode::AllFloats, -1, edge)) return -1;
  return calls;
}

// ---- Calls in a process of their own ----

// The child's side: PLATFORM_CALLS_CHILD="name mode varied edge" makes the one call in a world of
// its own and ends. A probe (mode 0) writes its draws to PLATFORM_CALLS_DRAWS_FILE as they come.
int RunChildCall(const char* request) {
  char name[128];
  int mode = 0, varied = -1, edge = 0;
  if (std::sscanf(request, "%127s %d %d %d", name, &mode, &varied, &edge) != 4) return 90;
  static const std::vector<PlatformCall> calls = AllPlatformCalls();
  const PlatformCall* call = FindCall(calls, name);
  if (!call) return 91;
  // The child's world lives in the folder the parent gave it, which the parent removes.
  if (const char* exitFile = std::getenv("PLATFORM_CALLS_EXIT_FILE")) {
    if (chdir(std::filesystem::path(exitFile).parent_path().c_str()) != 0) return 92;
  }
  PlatformWorld world;
  MakePlatformWorld(world);
  PlatformSweepSource source;
  source.TrustDraws(true);
  std::FILE* draws = nullptr;
  if (const char* drawsFile = std::getenv("PLATFORM_CALLS_DRAWS_FILE")) draws = std::fopen(drawsFile, "w");
  source.RecordDrawsTo(draws);
  source.Begin(call->name, call->header, static_cast<PlatformSweepSource::Mode>(mode), varied, edge);
  call->call(source, world);
  if (draws) std::fclose(draws);
  ReleasePlatformWorld(world);
  return 0;
}

struct ChildResult {
  bool ended = false;  // False: killed at the limit.
  int status = 0;
  int expectedCode = -1;  // What the entry said the process would end with; -1 when it said nothing.
};

// Runs this program again, only the test `test`, with `variables` in place of the environment's
// PLATFORM_CALLS_ ones and without gtest's shard variables (the one test is the whole run, whichever
// shard started it); its standard error goes to `errorFile` when one is named. Waits for it to end,
// at most `seconds`; a child still running then is killed.
ChildResult RunThisProgram(const std::vector<std::string>& variables, const std::string& test,
                           const std::string& errorFile, int seconds) {
  ChildResult result;
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable)
    if (std::strncmp(*variable, "PLATFORM_CALLS_", 15) != 0 && std::strncmp(*variable, "GTEST_SHARD_", 12) != 0 &&
        std::strncmp(*variable, "GTEST_TOTAL_SHARDS=", 19) != 0)
      environment.emplace_back(*variable);
  environment.insert(environment.end(), variables.begin(), variables.end());
  std::vector<char*> environmentPointers;
  for (std::string& variable : environment) environmentPointers.push_back(variable.data());
  environmentPointers.push_back(nullptr);
  std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=" + test;
  char* arguments[] = {program.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!errorFile.empty())
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environmentPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  for (int tenths = 0; tenths < seconds * 10; ++tenths) {
    if (waitpid(child, &result.status, WNOHANG) == child) {
      result.ended = true;
      break;
    }
    usleep(100000);
  }
  if (!result.ended) {
    kill(child, SIGKILL);
    waitpid(child, &result.status, 0);
  }
  return result;
}

// Runs one call in a child process (this program again, with the request in its environment).
ChildResult RunInChild(const std::string& request, const std::string& folder, int seconds) {
  const std::string exitFile = folder + "/exit-code";
  std::remove(exitFile.c_str());
  ChildResult result = RunThisProgram({"PLATFORM_CALLS_CHILD=" + request, "PLATFORM_CALLS_EXIT_FILE=" + exitFile,
                                       "PLATFORM_CALLS_DRAWS_FILE=" + folder + "/draws"},
                                      "PlatformCallChild.MakesTheCallItIsGiven", "", seconds);
  std::ifstream codeFile(exitFile);
  if (!(codeFile >> result.expectedCode)) result.expectedCode = -1;
  return result;
}

std::vector<PlatformDrawRecord> ReadDraws(const std::string& folder) {
  std::vector<PlatformDrawRecord> draws;
  std::ifstream file(folder + "/draws");
  int drawClass = 0, edgeCount = 0;
  std::string name;
  while (file >> drawClass >> edgeCount && std::getline(file >> std::ws, name))
    draws.push_back({static_cast<DrawClass>(drawClass), edgeCount, name, {}, 0});
  return draws;
}

// Each call of an entry that ends its process, in a process of its own: it must end by itself,
// without a signal, with the code the entry expects when it names one.
void SweepInOwnProcesses(const PlatformCall& call, const std::string& folder) {
  constexpr int kLimitSeconds = 60;
  auto check = [&](const std::string& request, const char* what) {
    const ChildResult result = RunInChild(request, folder, kLimitSeconds);
    if (!result.ended) {
      ADD_FAILURE() << call.name << " (" << what << ", " << request << "): the process did not end within "
                    << kLimitSeconds << " s";
    } else if (!WIFEXITED(result.status)) {
      ADD_FAILURE() << call.name << " (" << what << ", " << request << "): the process ended by signal "
                    << (WIFSIGNALED(result.status) ? WTERMSIG(result.status) : -1);
    } else if (result.expectedCode >= 0 && WEXITSTATUS(result.status) != result.expectedCode) {
      ADD_FAILURE() << call.name << " (" << what << ", " << request << "): the process ended with "
                    << WEXITSTATUS(result.status) << ", not " << result.expectedCode;
    }
  };
  check(std::string(call.name) + " 0 -1 0", "ordinary");
  const std::vector<PlatformDrawRecord> draws = ReadDraws(folder);
  RunEntry(draws, [&](PlatformSweepSource::Mode mode, int varied, int edge) {
    const std::string request = std::string(call.name) + " " + std::to_string(static_cast<int>(mode)) + " " +
                                std::to_string(varied) + " " + std::to_string(edge);
    const std::string what = varied >= 0 ? draws[varied].name + " edge " + std::to_string(edge) : ModeName(mode);
    check(request, what.c_str());
    return true;
  });
}

// ---- The table against the headers ----

// Every function and interface method the headers declare, as the compiler reads them, has one
// entry under its header; every entry names one of them.
TEST(PlatformCallTable, HoldsEveryDeclaredFunctionAndMethodOnceUnderItsHeader) {
  std::map<std::string, std::string> declared;
  for (const DeclaredFunction& function : kDeclaredFunctions) {
    std::string name = function.name;
    if (name.rfind("platform::", 0) == 0) name = name.substr(10);
    declared.emplace(name, function.header);
  }
  ASSERT_GT(declared.size(), 600u) << "the header reading found too few functions";
  std::map<std::string, int> entries;
  for (const PlatformCall& call : AllPlatformCalls()) {
    ++entries[call.name];
    const auto found = declared.find(call.name);
    if (found == declared.end()) {
      ADD_FAILURE() << call.name << " is in the table but declared in no header of the platform";
      continue;
    }
    EXPECT_EQ(found->second, call.header) << call.name;
    EXPECT_TRUE(call.call || (call.leftOut && *call.leftOut)) << call.name << " is neither called nor given a reason";
  }
  for (const auto& [name, header] : declared)
    EXPECT_EQ(entries[name], 1) << name << " (" << header
                                << ") must have exactly one entry in the platform sweep's table";
}

// ---- The sweep ----

class PlatformCallSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(PrintCurrentCall);
    platform::testing::ResetAll();
    platform::testing::UseFakeClock(true);
    platform::testing::SetFakeClockMilliseconds(1000);
    platform::testing::DriveFakeClockFromThisThread(true);
    platform::testing::CaptureDebugOutput([](const std::string&) {});
    char previous[4096];
    previousDirectory_ = getcwd(previous, sizeof previous) ? previous : "/";
  }
  void TearDown() override {
    platform::testing::UseFakeClock(false);
    platform::testing::CaptureDebugOutput({});
    platform::testing::ResetAll();
    if (chdir(previousDirectory_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << previousDirectory_;
  }
  std::string previousDirectory_;
};

TEST_F(PlatformCallSweep, EveryFunctionAnswersAtTheEdgesOfEveryArgument) {
  PlatformWorld world;
  MakePlatformWorld(world);
  const std::string directory = world.directory;
  CallWatchdog watchdog(g_callsMade, 60, StopOnHang);
  PlatformSweepSource source;
  int calls = 0;
  for (const PlatformCall& call : AllPlatformCalls()) {
    if (!call.call || call.ownProcess || Skipped(call.name)) continue;
    auto once = [&](PlatformSweepSource::Mode mode, int varied, int edge) {
      source.Begin(call.name, call.header, mode, varied, edge);
      if (Tracing()) std::fprintf(stderr, "%.3f calling %s\n", Seconds(), g_currentPlatformCall);
      call.call(source, world);
      ++g_callsMade;
      if (call.disturbsWorld) {
        ReleasePlatformWorld(world);
        MakePlatformWorld(world);
      }
      return source.Matched();
    };
    once(PlatformSweepSource::Mode::Probe, -1, 0);
    const std::vector<PlatformDrawRecord> draws = source.Draws();
    const int made = RunEntry(draws, once);
    EXPECT_NE(made, -1) << call.name << ": a replay drew other arguments than the ordinary call";
    calls += std::max(made, 0) + 1;
  }
  if (!std::getenv("PLATFORM_CALLS_ONLY")) {
    EXPECT_GT(calls, 1000);
  }
  ReleasePlatformWorld(world);
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

TEST_F(PlatformCallSweep, CallsThatEndTheirProcessEndItByThemselves) {
  char pattern[] = "platform-calls-children-XXXXXX";
  const char* folder = mkdtemp(pattern);
  ASSERT_NE(folder, nullptr);
  const std::string absolute = std::filesystem::absolute(folder).string();
  for (const PlatformCall& call : AllPlatformCalls())
    if (call.call && call.ownProcess && !Skipped(call.name)) SweepInOwnProcesses(call, absolute);
  std::error_code ignored;
  std::filesystem::remove_all(absolute, ignored);
}

// The trace's last line before a hang or a crash must say which argument did it: each line names
// the call and the arguments it is given, so no two calls of an entry print the same line.
TEST(PlatformCallTrace, EachLineNamesTheArgumentsOfItsCall) {
  char pattern[] = "platform-calls-trace-XXXXXX";
  const char* made = mkdtemp(pattern);
  ASSERT_NE(made, nullptr);
  const std::string folder = std::filesystem::absolute(made).string();
  const ChildResult result = RunThisProgram({"PLATFORM_CALLS_TRACE=1", "PLATFORM_CALLS_ONLY=MoveWindow"},
                                            "PlatformCallSweep.EveryFunctionAnswersAtTheEdgesOfEveryArgument",
                                            folder + "/trace", 300);
  std::vector<std::string> lines;
  std::ifstream trace(folder + "/trace");
  for (std::string line; std::getline(trace, line);)
    if (const size_t at = line.find(" calling "); at != std::string::npos) lines.push_back(line.substr(at + 9));
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  ASSERT_TRUE(result.ended && WIFEXITED(result.status) && WEXITSTATUS(result.status) == 0)
      << "the sweep of MoveWindow alone did not pass";
  // MoveWindow(hWnd, X, Y, nWidth, nHeight, bRepaint) draws its window, then five ints.
  for (const char* expected : {
           "MoveWindow (user.h): every argument ordinary",
           "MoveWindow (user.h): x = -2147483648",
           "MoveWindow (user.h): height = 2147483647",
           "MoveWindow (user.h): repaint = -1",
           "MoveWindow (user.h): every integer argument at its edge 4: x = -2147483648, y = -2147483648, width = "
           "-2147483648, height = -2147483648, repaint = -2147483648",
       })
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << "no trace line \"" << expected << "\"";
  std::set<std::string> distinct(lines.begin(), lines.end());
  EXPECT_EQ(distinct.size(), lines.size()) << "two calls of MoveWindow printed the same trace line";
  EXPECT_GT(lines.size(), 40u);
}

// Not a test of its own: the process a call that ends its process is made in.
TEST(PlatformCallChild, MakesTheCallItIsGiven) {
  const char* request = std::getenv("PLATFORM_CALLS_CHILD");
  if (!request) GTEST_SKIP() << "run by CallsThatEndTheirProcessEndItByThemselves";
  platform::testing::CaptureDebugOutput([](const std::string&) {});
  std::_Exit(RunChildCall(request));
}

}  // namespace
}  // namespace platform_calls
