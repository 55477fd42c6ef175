// Fuzz target: the public interface's calls, from the table the public-call sweep runs
// (tests/public_calls). An input is a script: each step picks a function of the table and then
// each of its arguments, in the order the entry draws them; every argument is its ordinary value,
// one of its class's edges, or a value read from the input. The library runs on the software path
// and starts once per process; the sweep's world of handles and files is made afresh for every
// input, so an input means the same whatever ran before it.
//
// Value grammar (one selector byte per argument):
//   Int:    < 0x80 ordinary; < 0xC0 the edge the next byte names; else the next four bytes.
//   Index:  as Int, with the count, count - 1 and count + 1 among the edges.
//   Length: < 0x80 ordinary; else the next byte picks 0, 1, capacity - 1, capacity or a negative.
//   Float, Double: < 0x80 ordinary; < 0xC0 an edge; else four (eight) bytes as the value's bits.
//   Handle: < 0x80 ordinary; else the edge the next byte names.
//   Text:   < 0x80 ordinary; < 0xC0 a text edge; else up to 255 bytes of the input (length byte).
//   Null:   the selector's low bit. Kind: the selector modulo the number of kinds.
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_script.h"
#include "platform/testing.h"
#include "public_call_table.h"
#include "runtime/runtime_state.h"

namespace {

using namespace public_calls;

constexpr int kStepsPerInput = 32;

class FuzzSource : public ArgumentSource {
 public:
  FuzzSource(FuzzScript& script, const SweepWorld& world) : script_(script), world_(world) {}

  int32_t Int(int32_t ordinary) override {
    const uint8_t selector = script_.Byte();
    if (selector < 0x80) return ordinary;
    if (selector < 0xC0) return kIntEdges[script_.Byte() % std::size(kIntEdges)];
    return static_cast<int32_t>(script_.Word());
  }
  int32_t Index(int32_t ordinary, int32_t count) override {
    const uint8_t selector = script_.Byte();
    if (selector < 0x80) return ordinary;
    if (selector < 0xA0) return count - 1 + (script_.Byte() % 3);
    if (selector < 0xC0) return kIntEdges[script_.Byte() % std::size(kIntEdges)];
    return static_cast<int32_t>(script_.Word());
  }
  int32_t Length(int32_t ordinary, int32_t capacity, bool negativesAllowed) override {
    if (script_.Byte() < 0x80) return ordinary;
    const int32_t edges[] = {0, 1, capacity - 1, capacity, -1, INT_MIN};
    return edges[script_.Byte() % (negativesAllowed ? 6 : 4)];
  }
  float Float(float ordinary) override {
    const uint8_t selector = script_.Byte();
    if (selector < 0x80) return ordinary;
    if (selector < 0xC0) return kFloatEdges[script_.Byte() % std::size(kFloatEdges)];
    return script_.WordAsFloat();
  }
  double Double(double ordinary) override {
    const uint8_t selector = script_.Byte();
    if (selector < 0x80) return ordinary;
    if (selector < 0xC0) return kDoubleEdges[script_.Byte() % std::size(kDoubleEdges)];
    const uint64_t bits = script_.Word() | static_cast<uint64_t>(script_.Word()) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  intptr_t Handle(HandleClass kind, intptr_t ordinary) override {
    if (script_.Byte() < 0x80) return ordinary;
    const std::vector<intptr_t> edges = HandleEdges(world_, kind);
    return edges[script_.Byte() % edges.size()];
  }
  const char* Text(const char* ordinary) override {
    const uint8_t selector = script_.Byte();
    if (selector < 0x80) {
      texts_.emplace_back(ordinary);
    } else if (selector < 0xC0) {
      texts_.push_back(TextEdge(script_.Byte() % kTextEdgeCount));
    } else {
      std::string text(script_.Byte(), '\0');
      for (char& c : text) c = static_cast<char>(script_.Byte());
      texts_.push_back(text.c_str());  // Up to its first zero byte.
    }
    return texts_.back().c_str();
  }
  bool Null() override { return script_.Byte() & 1; }
  int Kind(int count) override { return script_.Byte() % count; }

  void EndStep() { texts_.clear(); }

 private:
  FuzzScript& script_;
  const SweepWorld& world_;
  std::deque<std::string> texts_;  // A deque: earlier texts stay where they are as it grows.
};

struct Library {
  bool running = false;
  SweepWorld world;
  std::vector<PublicCall> calls;
  bool tracing = false;  // PUBLIC_CALLS_TRACE=1 names each call of a reproduced input.
};
Library g_library;

// The directory the process started in, and the library's own.
std::string g_startDirectory;
std::string g_libraryDirectory;

// Inputs run in the library's directory, where its files and whatever names the input gives are
// made; between inputs the process is back where it started, so that the corpus paths a user
// gives libFuzzer name what they meant.
class InLibraryDirectory {
 public:
  InLibraryDirectory() {
    if (g_libraryDirectory.empty()) MakeLibraryDirectory();
    if (chdir(g_libraryDirectory.c_str()) != 0) std::abort();
  }
  ~InLibraryDirectory() {
    if (chdir(g_startDirectory.c_str()) != 0) std::abort();
  }
  InLibraryDirectory(const InLibraryDirectory&) = delete;
  InLibraryDirectory& operator=(const InLibraryDirectory&) = delete;

 private:
  // The library's files and the window's single-instance lock live in a directory of their own,
  // removed when the process ends.
  static void MakeLibraryDirectory() {
    char pattern[] = "/tmp/zyvel-fuzz-public-calls-XXXXXX";
    const char* directory = mkdtemp(pattern);
    if (!directory) std::abort();
    g_libraryDirectory = directory;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(g_libraryDirectory, ignored);
    });
  }
};

void StartLibrary() {
  const std::string& kept = g_libraryDirectory;
  platform::testing::UseDummyVideoDriver();
  platform::testing::UseSoundDriver("dummy");
  platform::testing::SetDisplayModes({{640, 480, 32, 60}, {640, 480, 16, 60}}, {1024, 768, 32, 60});
  platform::testing::SetWindowLockDirectory(kept);
  platform::testing::CaptureDebugOutput([](const std::string&) {});
  platform::testing::IgnoreSystemJoysticks(true);
  platform::testing::AddVirtualPad("Fuzz pad", true);
  platform::testing::UseFakeClock(true);
  platform::testing::SetFakeClockMilliseconds(1000);
  platform::testing::DriveFakeClockFromThisThread(true);
  g_runtime.log.fileOutputOff = 1;
  SetScreenMode(SweepScreenWidth(), SweepScreenHeight(), 32, 60);
  SetHardwareAccelFlag(0);
  if (InitializeLibrary() != 0) std::abort();
  for (const PublicCall& call : AllPublicCalls())
    if (call.call) g_library.calls.push_back(call);
  g_library.tracing = std::getenv("PUBLIC_CALLS_TRACE") != nullptr;
  g_library.world.software = true;
  MakeSweepWorld(g_library.world);
  g_library.running = true;
}

}  // namespace

// A crash's input is written where the user ran the fuzzer, not in the library's directory, which
// goes with the process: an -artifact_prefix naming the start directory is added unless one is
// given.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  char start[PATH_MAX];
  if (!getcwd(start, sizeof start)) std::abort();
  g_startDirectory = start;
  for (int i = 1; i < *argc; ++i)
    if (std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0) return 0;
  static std::string prefix = "-artifact_prefix=" + g_startDirectory + "/";
  static std::vector<char*> arguments((*argv), (*argv) + *argc);
  arguments.insert(arguments.begin() + 1, prefix.data());
  arguments.push_back(nullptr);
  *argc = static_cast<int>(arguments.size()) - 1;
  *argv = arguments.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InLibraryDirectory inLibraryDirectory;
  if (!g_library.running) StartLibrary();
  SweepWorld& world = g_library.world;
  FuzzScript script{data, size};
  FuzzSource source(script, world);
  for (int step = 0; step < kStepsPerInput && !script.Done(); ++step) {
    const uint32_t pick = script.Byte() | static_cast<uint32_t>(script.Byte()) << 8;
    const PublicCall& call = g_library.calls[pick % g_library.calls.size()];
    if (g_library.tracing) std::fprintf(stderr, "public call %s\n", call.name);
    call.call(source, world);
    source.EndStep();
    if (call.disturbsWorld) {
      ReleaseSweepWorld(world);
      MakeSweepWorld(world);
    }
  }
  ReleaseSweepWorld(world);
  MakeSweepWorld(world);
  return 0;
}
