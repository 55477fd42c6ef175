// Fuzz target: the platform stand-in's interface, from the table the platform sweep runs
// (tests/platform_calls). An input is a list of steps, each
//
//   [name: 2 bytes, little-endian] [n: 1 byte] [n argument bytes]
//
// The name is a hash of the function's name (NameHash below), so a step calls the same function
// however the table grows; a hash no function has skips the step. An entry reads its arguments
// only from its own n bytes: past them every argument is ordinary, and bytes it leaves unread are
// passed over, so whatever an entry draws the next step starts where its bytes say.
//
// Each argument starts with a selector byte:
//   below 0x80        the entry's ordinary value;
//   0x80 to 0xEF      edge number (selector - 0x80), modulo the number of edges of its class, as
//                     the sweep numbers them (platform_sweep_source.h), so a seed can name each one;
//   0xF0 and above    a value read from the input: Int, Unsigned, Float and Length 4 bytes (a
//                     length is held to its buffer), Size, Double and Value 8 bytes, Text a length
//                     byte and that many bytes, Choice a byte; a Nullable pointer is null.
//
// The world of windows, kernel objects, GDI objects and the socket is made once a process, and
// again after an entry that disturbs it; the calls that end their process are not called. A
// sanitizer report, a failed check of an entry, or a call that has not returned after
// kHangSeconds names the call and its arguments. PLATFORM_CALLS_TRACE=1 prints a line for each
// call as it is made (its name first, then each argument and its value as the entry draws it);
// PLATFORM_CALLS_SKIP="NameA,NameB" leaves those functions out (their steps are skipped).
// PLATFORM_CALLS_DRAWS=1 prints, for fuzz/platform_calls_seeds.py, each function's hash and the
// draws of its ordinary call, and ends.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fuzz_script.h"
#include "platform/dsound.h"
#include "platform/testing.h"
#include "platform_call_checks.h"
#include "platform_call_table.h"
#include "platform_sweep_source.h"
#include "start_directory.h"

namespace platform_calls {

namespace {

constexpr int kStepsPerInput = 64;
constexpr int kHangSeconds = 10;
constexpr uint8_t kFirstEdgeSelector = 0x80;
constexpr uint8_t kFirstRawSelector = 0xF0;
constexpr int kTextEdgeTotal = kTextEdgeCount + static_cast<int>(std::size(kPlatformTextEdges));

// FNV-1a of the name, its halves folded into 16 bits.
uint16_t NameHash(const char* name) {
  uint32_t hash = 2166136261u;
  for (const char* c = name; *c; ++c) hash = (hash ^ static_cast<uint8_t>(*c)) * 16777619u;
  return static_cast<uint16_t>(hash ^ (hash >> 16));
}

std::string Printable(const std::string& text) {
  std::string shown;
  for (size_t i = 0; i < text.size() && i < 40; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, c >= 0x20 && c < 0x7F && c != '"' && c != '\\' ? "%c" : "\\x%02X", c);
    shown += escaped;
  }
  return shown + (text.size() > 40 ? "..." : "");
}

// PLATFORM_CALLS_TRACE: each step's line on standard error, its arguments written as they are drawn.
bool g_tracing = false;

// The arguments of one step, from its bytes.
class FuzzPlatformSource : public PlatformSource {
 public:
  explicit FuzzPlatformSource(FuzzScript script) : script_(script) {}

  int32_t Int(const char* name, int32_t ordinary) override {
    int32_t value = ordinary;
    if (const int kind = Select(); kind >= 0)
      value = kIntEdges[kind % std::size(kIntEdges)];
    else if (kind == kRaw)
      value = static_cast<int32_t>(script_.Word());
    Argument(name, "%d", value);
    return value;
  }
  uint32_t Unsigned(const char* name, uint32_t ordinary) override {
    uint32_t value = ordinary;
    if (const int kind = Select(); kind >= 0)
      value = kUnsignedEdges[kind % std::size(kUnsignedEdges)];
    else if (kind == kRaw)
      value = script_.Word();
    Argument(name, "%#x", value);
    return value;
  }
  uint64_t Size(const char* name, uint64_t ordinary) override {
    uint64_t value = ordinary;
    if (const int kind = Select(); kind >= 0)
      value = kSizeEdges[kind % std::size(kSizeEdges)];
    else if (kind == kRaw)
      value = Long();
    Argument(name, "%#" PRIx64, value);
    return value;
  }
  float Float(const char* name, float ordinary) override {
    float value = ordinary;
    if (const int kind = Select(); kind >= 0)
      value = kFloatEdges[kind % std::size(kFloatEdges)];
    else if (kind == kRaw)
      value = script_.WordAsFloat();
    Argument(name, "%g", static_cast<double>(value));
    return value;
  }
  double Double(const char* name, double ordinary) override {
    double value = ordinary;
    if (const int kind = Select(); kind >= 0) {
      value = kDoubleEdges[kind % std::size(kDoubleEdges)];
    } else if (kind == kRaw) {
      const uint64_t bits = Long();
      std::memcpy(&value, &bits, sizeof value);
    }
    Argument(name, "%g", value);
    return value;
  }
  const char* Text(const char* name, const char* ordinary) override {
    std::string text = ordinary ? ordinary : "";
    if (const int kind = Select(); kind >= 0) {
      const int edge = kind % kTextEdgeTotal;
      text = edge < kTextEdgeCount ? TextEdge(edge) : kPlatformTextEdges[edge - kTextEdgeCount];
    } else if (kind == kRaw) {
      text.assign(script_.Byte(), '\0');
      for (char& c : text) c = static_cast<char>(script_.Byte());
      text.resize(std::strlen(text.c_str()));  // Up to its first zero byte.
    }
    Argument(name, "text of %zu bytes \"%s\"", text.size(), Printable(text).c_str());
    texts_.push_back(std::move(text));
    return texts_.back().c_str();
  }
  bool Null(const char* name) override {
    const bool null = Select() != kOrdinary;
    if (null) Argument(name, "null");
    return null;
  }
  int32_t Length(const char* name, int32_t ordinary, int32_t capacity, bool negativesAllowed) override {
    int32_t value = ordinary;
    if (const int kind = Select(); kind >= 0) {
      const int32_t edges[] = {0, 1, capacity - 1, capacity, -1, INT_MIN};
      value = edges[kind % (negativesAllowed ? 6 : 4)];
    } else if (kind == kRaw) {
      const uint32_t word = script_.Word();
      value = negativesAllowed && static_cast<int32_t>(word) < 0
                  ? static_cast<int32_t>(word)
                  : static_cast<int32_t>(word % (static_cast<uint32_t>(capacity) + 1));
    }
    Argument(name, "%d (buffer of %d)", value, capacity);
    return value;
  }
  int64_t Value(const char* name, std::initializer_list<int64_t> values) override {
    int64_t value = values.size() > 0 ? *values.begin() : 0;
    if (const int kind = Select(); kind >= 0) {
      const std::vector<int64_t> edges = ValueEdges(values);
      value = edges[kind % edges.size()];
    } else if (kind == kRaw) {
      value = static_cast<int64_t>(Long());
    }
    Argument(name, "%" PRId64, value);
    return value;
  }
  int Choice(const char* name, int count) override {
    int choice = 0;
    if (const int kind = Select(); kind >= 0 && count > 1)
      choice = 1 + kind % (count - 1);
    else if (kind == kRaw && count > 0)
      choice = script_.Byte() % count;
    Argument(name, "choice %d of %d", choice, count);
    return choice;
  }

 private:
  static constexpr int kOrdinary = -1, kRaw = -2;

  // kOrdinary, kRaw, or the number of the edge the selector names.
  int Select() {
    const uint8_t selector = script_.Byte();
    if (selector < kFirstEdgeSelector) return kOrdinary;
    if (selector < kFirstRawSelector) return selector - kFirstEdgeSelector;
    return kRaw;
  }
  uint64_t Long() { return script_.Word() | static_cast<uint64_t>(script_.Word()) << 32; }

  void Argument(const char* name, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    char value[160];
    va_list list;
    va_start(list, format);
    std::vsnprintf(value, sizeof value, format, list);
    va_end(list);
    const size_t used = std::strlen(g_currentPlatformCall);
    AppendToCurrentCall("%s%s = %s", arguments_++ ? ", " : " ", name, value);
    if (g_tracing) std::fputs(g_currentPlatformCall + used, stderr);
  }

  FuzzScript script_;
  int arguments_ = 0;
  std::deque<std::string> texts_;  // A deque: earlier texts stay where they are as it grows.
};

// The callable entries, each under the hash of its name.
struct NamedCall {
  uint16_t hash;
  const PlatformCall* call;
};

struct Platform {
  bool running = false;
  std::vector<PlatformCall> table;
  std::vector<NamedCall> calls;  // Sorted by hash.
  PlatformWorld world;
  IDirectSound* keptSound = nullptr;
};
Platform g_platform;

std::string g_startDirectory;

bool Skipped(const char* name) {
  const char* list = std::getenv("PLATFORM_CALLS_SKIP");
  if (!list) return false;
  const size_t length = std::strlen(name);
  for (const char* at = list; (at = std::strstr(at, name)) != nullptr; at += length)
    if ((at == list || at[-1] == ',') && (at[length] == ',' || at[length] == '\0')) return true;
  return false;
}

// Two names of the same hash: the one that sorts later takes the next free hash, so a name keeps
// its hash unless a function whose name collides with it is added. A skipped function keeps its
// hash too, so the others keep theirs.
void NameTheCalls() {
  std::vector<const PlatformCall*> callable;
  for (const PlatformCall& call : g_platform.table)
    if (call.call && !call.ownProcess) callable.push_back(&call);
  std::sort(callable.begin(), callable.end(),
            [](const PlatformCall* a, const PlatformCall* b) { return std::strcmp(a->name, b->name) < 0; });
  std::vector<bool> taken(65536);
  for (const PlatformCall* call : callable) {
    uint16_t hash = NameHash(call->name);
    while (taken[hash]) ++hash;
    taken[hash] = true;
    if (!Skipped(call->name)) g_platform.calls.push_back({hash, call});
  }
  std::sort(g_platform.calls.begin(), g_platform.calls.end(),
            [](const NamedCall& a, const NamedCall& b) { return a.hash < b.hash; });
}

const PlatformCall* FindCall(uint16_t hash) {
  size_t low = 0, high = g_platform.calls.size();
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (g_platform.calls[middle].hash < hash)
      low = middle + 1;
    else
      high = middle;
  }
  return low < g_platform.calls.size() && g_platform.calls[low].hash == hash ? g_platform.calls[low].call : nullptr;
}

// ---- What a report says ----

// The step now running, for the watchdog: a count that moves at each step's start and end.
std::atomic<uint64_t> g_stepMarks{0};

void PrintCurrentCall(const char* why) {
  std::fprintf(stderr, "\nPlatform calls: %s %s\n", why, g_currentPlatformCall);
}

// A step that has not returned after kHangSeconds ends the run as a crash, which keeps the input.
void WatchForHangs() {
  uint64_t seen = g_stepMarks.load();
  int tenths = 0;
  for (;;) {
    usleep(100000);
    const uint64_t now = g_stepMarks.load();
    if (now != seen || now % 2 == 0) {
      seen = now;
      tenths = 0;
      continue;
    }
    if (++tenths == kHangSeconds * 10) {
      PrintCurrentCall(("no return within " + std::to_string(kHangSeconds) + " s from").c_str());
      std::abort();
    }
  }
}

void StartPlatform() {
  platform::testing::ResetAll();
  platform::testing::UseFakeClock(true);
  platform::testing::SetFakeClockMilliseconds(1000);
  platform::testing::DriveFakeClockFromThisThread(true);
  platform::testing::CaptureDebugOutput([](const std::string&) {});
  g_platform.table = AllPlatformCalls();
  NameTheCalls();
  g_tracing = std::getenv("PLATFORM_CALLS_TRACE") != nullptr;
  // The world's folder lies beside the program, in the build, and goes when the process ends. It is
  // made four folders deep in a folder of its own, so that the names that climb out of it (a text
  // edge climbs four) still land inside what goes.
  static std::string made =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "platform-calls-XXXXXX").string();
  if (!mkdtemp(made.data())) std::abort();
  const std::filesystem::path world = std::filesystem::path(made) / "a" / "b" / "c" / "world";
  std::error_code failed;
  if (!std::filesystem::create_directories(world, failed)) std::abort();
  g_platform.world.directory = world.string();
  std::atexit([] {
    std::error_code ignored;
    if (chdir(g_startDirectory.c_str()) != 0) return;
    std::filesystem::remove_all(made, ignored);
  });
  MakePlatformWorld(g_platform.world);
  // A DirectSound object on the silent driver is kept for the process, so that SDL's sound stays up:
  // each object an entry makes (a DirectSound object, a graph's audio renderer) then opens and
  // closes only its device, where starting and stopping SDL's sound cost some 25 ms a call. (So
  // every device opens on the silent driver: the fall-back to it from a missing card, which the
  // sweep reaches, is not reached here.)
  platform::testing::UseSoundDriver("dummy");
  DirectSoundCreate(nullptr, &g_platform.keptSound, nullptr);
  platform::testing::UseSoundDriver("");
  std::thread(WatchForHangs).detach();
  g_platform.running = true;
}

void RunStep(const PlatformCall& call, FuzzScript bytes) {
  std::snprintf(g_currentPlatformCall, sizeof g_currentPlatformCall, "%s (%s):", call.name, call.header);
  // The line is written as the call is made, so that it stops at the argument a crash came after.
  if (g_tracing) std::fprintf(stderr, "platform call %s", g_currentPlatformCall);
  ++g_stepMarks;
  FuzzPlatformSource source(bytes);
  call.call(source, g_platform.world);
  if (g_tracing) std::fputc('\n', stderr);
  if (call.disturbsWorld) {
    ReleasePlatformWorld(g_platform.world);
    MakePlatformWorld(g_platform.world);
  }
  ++g_stepMarks;
}

// Prints each callable function's hash and the draws of its ordinary call, as
// fuzz/platform_calls_seeds.py reads them:
//   rounds <integer edge numbers> <float edge numbers>   (the replays with every integer or float at once)
//   call <hash> <name>
//   draw <class> <edge count> <parameter name>
void PrintDraws() {
  static const char* const kClassNames[] = {"int",  "unsigned", "size",   "float", "double",
                                            "text", "nullable", "length", "value", "choice"};
  std::printf("rounds %zu %zu\n", std::size(kSizeEdges), std::size(kFloatEdges));
  PlatformSweepSource probe;
  for (const NamedCall& named : g_platform.calls) {
    ++g_stepMarks;
    probe.Begin(named.call->name, named.call->header, PlatformSweepSource::Mode::Probe, -1, 0);
    named.call->call(probe, g_platform.world);
    if (named.call->disturbsWorld) {
      ReleasePlatformWorld(g_platform.world);
      MakePlatformWorld(g_platform.world);
    }
    ++g_stepMarks;
    std::printf("call %u %s\n", named.hash, named.call->name);
    for (const PlatformDrawRecord& draw : probe.Draws())
      std::printf("draw %s %d %s\n", kClassNames[static_cast<int>(draw.drawClass)], draw.edgeCount, draw.name.c_str());
  }
  std::fflush(stdout);
}

}  // namespace

// A check of an entry that fails is a crash, so that libFuzzer keeps the input; while the draws
// are printed, it is only said.
void ReportWrongResult(const std::string& what) {
  std::fprintf(stderr, "\nPlatform calls: wrong result (%s) from %s\n", what.c_str(), g_currentPlatformCall);
  if (g_platform.running) std::abort();
}

// An earlier step may leave the platform unable to make an object an entry needs (a device
// refused, a class revoked): that step is skipped, not reported.
void ReportFixtureFailure(const std::string&) {}

void ExpectExitCode(int) {}

}  // namespace platform_calls

// An allocation of more than a gigabyte fails as an allocator that has no room fails, which every
// caller must take, instead of ending the run as out of memory: the functions that take a size
// (HeapAlloc, GlobalAlloc, a bitmap's width and height) are given any.
//
// Freed memory the sanitizer holds back is 64 MB rather than 256, so that the process stays small;
// its shadow is cleared by writing rather than by mapping it afresh, which costs every thread of
// the process a flush of its address translations for each large block.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=1024:quarantine_size_mb=64:"
         "clear_shadow_mmap_threshold=1073741824";
}

// libFuzzer keeps the sanitizers' death callback for itself, so the call is named at the end of
// the report, where its summary line is printed.
extern "C" void __sanitizer_report_error_summary(const char* summary) {
  std::fprintf(stderr, "%s\n", summary);
  platform_calls::PrintCurrentCall("the report came from");
}

// A crash's input is written where the user ran the fuzzer, not in the world's folder, where the
// calls run: an -artifact_prefix naming the start directory is added unless one is given.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  using namespace platform_calls;
  KeepStartDirectory(argc, argv, g_startDirectory);
  if (std::getenv("PLATFORM_CALLS_DRAWS")) {
    StartPlatform();
    g_platform.running = false;  // A failed check is only said.
    PrintDraws();
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform_calls;
  if (!g_platform.running) StartPlatform();
  if (chdir(g_platform.world.directory.c_str()) != 0) std::abort();
  FuzzScript script{data, size};
  for (int step = 0; step < kStepsPerInput && !script.Done(); ++step) {
    const uint16_t hash = static_cast<uint16_t>(script.Byte() | script.Byte() << 8);
    const size_t length = std::min<size_t>(script.Byte(), size - std::min(script.at, size));
    const FuzzScript bytes{data + script.at, length};
    script.at += length;
    if (const PlatformCall* call = FindCall(hash)) RunStep(*call, bytes);
  }
  if (chdir(g_startDirectory.c_str()) != 0) std::abort();
  return 0;
}
