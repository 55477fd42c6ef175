// The script the public-call targets run: the library's public functions, from the table the
// public-call sweep runs (tests/public_calls), on the drawing path each target names
// (public_calls_software.cpp, public_calls_device.cpp). The library starts once per process, and
// so does the sweep's world of handles, fonts and files: after each input what the input disturbed
// is made again (a handle deleted, a file changed or added, a stream moved, the log turned on), so
// that an input runs the same alone as in a run. The fonts of each type are made when a step first
// draws a font edge after a mode change deleted them.
//
// An input is a list of steps, each a record: a length byte, then that many bytes (fewer at the
// end of the input). A record's first four bytes (little-endian) pick the function: the FNV-1a
// hash of its name, or the next hash above it in the table (a record of fewer bytes calls
// nothing); the rest are its argument bytes. An entry reads its arguments from its own record
// only, and one that draws more than the record holds gets the ordinary value for each argument
// past its end, so every step's pick stays in place whatever an entry draws and a function keeps
// its pick when the table changes.
//
// Argument grammar (a selector byte per argument; a zero byte is always the ordinary value):
//   Int:    < 0x80 ordinary; < 0xC0 the int edge the next byte names; else the next four bytes.
//   Index:  < 0x80 ordinary; < 0xA0 count - 1, count or count + 1 (next byte); < 0xC0 an int edge;
//           else four bytes.
//   Value:  < 0x80 ordinary; < 0xA0 the own value the next byte names (the header's values, see
//           OwnValues); < 0xC0 an int edge; else four bytes.
//   Length: < 0x80 ordinary; else the next byte picks 0, 1, capacity - 1, capacity or a negative.
//   Float, Double: < 0x80 ordinary; < 0xC0 an edge; else four (eight) bytes as the value's bits.
//   Handle: < 0x80 ordinary; else the handle edge the next byte names.
//   Text:   < 0x80 ordinary; < 0xC0 a text edge; else a length byte and that many bytes.
//   Null:   the selector's low bit. Kind: the selector modulo the number of kinds.
//
// A sanitizer report ends with the call that was being made and its arguments by name, or the
// target's own work under way (starting the library, making the world again and its step), after
// the calls made before it in the input. PUBLIC_CALLS_TRACE=1 prints each call as it is made (its
// name first, each argument as the entry draws it). PUBLIC_CALLS_DESCRIBE=<file> writes each
// function's pick and draws to the file and ends the process: fuzz/public_calls_seeds.py makes the
// seeds from it (fuzz/corpus/public_calls, which both targets share).
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fuzz_script.h"
#include "graphics/graphs/screen_settings.h"
#include "own_folder.h"
#include "platform/testing.h"
#include "platform/user.h"
#include "public_call_table.h"
#include "runtime/runtime_state.h"
#include "start_directory.h"

namespace public_calls_fuzz {

using namespace public_calls;

constexpr int kStepsPerInput = 32;
// The largest block the library's heap hands out while the target runs (larger ones are refused, as
// on a machine short of memory). The sanitizer marks every byte of a block as it is made and freed,
// so one of the gigabytes an image's size may ask for took seconds; the library's own limits (the
// font caches' 64 MB) stay within it.
constexpr SIZE_T kHeapBlockLimit = SIZE_T{128} << 20;
// The device's video and system memory while the target runs. A graph past them is refused only
// after the tiles that fit were made, cleared and copied to their twins, which at the heap's limit
// took tens of milliseconds a graph; 32 MB of textures still make every graph an entry draws at its
// ordinary size, the screen's several times over.
constexpr uint64_t kDeviceMemoryLimit = uint64_t{32} << 20;

// A function's pick: the 32-bit FNV-1a hash of its name.
inline uint32_t NameHash(const char* name) {
  uint32_t hash = 2166136261u;
  for (; *name; ++name) hash = (hash ^ static_cast<uint8_t>(*name)) * 16777619u;
  return hash;
}

// ---- The report: the steps of the input under way, each with its arguments ----

struct StepReport {
  char text[1024];
  size_t used;
};
inline StepReport g_steps[kStepsPerInput];
inline int g_stepCount = 0;
inline const char* g_pathName = "software";
inline bool g_tracing = false;

inline void AppendToStep(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void AppendToStep(const char* format, ...) {
  if (g_stepCount == 0) return;
  StepReport& step = g_steps[g_stepCount - 1];
  if (step.used + 1 >= sizeof step.text) return;
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(step.text + step.used, sizeof step.text - step.used, format, arguments);
  va_end(arguments);
  if (written < 0) return;
  if (g_tracing) std::fputs(step.text + step.used, stderr);
  step.used = std::min(sizeof step.text - 1, step.used + static_cast<size_t>(written));
}

// The target's own work (starting the library, making the world, handing the window its messages)
// is named first, and then every step of the input it follows, the last one too; a report from a
// step names that step, after the steps before it.
inline void PrintSteps() {
  const bool ownWork = g_sweepStep[0] != 0;
  if (ownWork)
    std::fprintf(stderr, "\nPublic-call fuzz target (%s path): the report came from %s\n", g_pathName, g_sweepStep);
  else if (g_stepCount > 0)
    std::fprintf(stderr, "\nPublic-call fuzz target (%s path): the report came from step %d of the input,\n  %s\n",
                 g_pathName, g_stepCount, g_steps[g_stepCount - 1].text);
  else
    std::fprintf(stderr, "\nPublic-call fuzz target (%s path): the report came from no step of an input\n", g_pathName);
  const int before = ownWork ? g_stepCount : g_stepCount - 1;
  if (before > 0) std::fprintf(stderr, "after these calls of the same input:\n");
  for (int i = 0; i < before; ++i) std::fprintf(stderr, "  %d: %s\n", i + 1, g_steps[i].text);
}

// ---- The argument source ----

class FuzzSource : public ArgumentSource {
 public:
  explicit FuzzSource(SweepWorld& world) : world_(world) {}

  // A step: the function's record (its bytes after the pick).
  void BeginStep(const PublicCall& call, FuzzScript record) {
    record_ = record;
    first_ = true;
    StepReport& step = g_steps[g_stepCount++];
    step.used = 0;
    step.text[0] = 0;
    AppendToStep("%s(", call.name);
  }
  void EndStep() {
    AppendToStep(")");
    if (g_tracing) std::fputc('\n', stderr);
    texts_.clear();
  }

  int32_t Int(const char* name, int32_t ordinary) override {
    const uint8_t selector = record_.Byte();
    int32_t value = ordinary;
    if (selector >= 0xC0) {
      value = static_cast<int32_t>(record_.Word());
    } else if (selector >= 0x80) {
      value = kIntEdges[record_.Byte() % std::size(kIntEdges)];
    }
    Describe(name, "%d", value);
    return value;
  }
  int32_t Index(const char* name, int32_t ordinary, int32_t count) override {
    const uint8_t selector = record_.Byte();
    int32_t value = ordinary;
    if (selector >= 0xC0) {
      value = static_cast<int32_t>(record_.Word());
    } else if (selector >= 0xA0) {
      value = kIntEdges[record_.Byte() % std::size(kIntEdges)];
    } else if (selector >= 0x80) {
      value = static_cast<int32_t>(static_cast<int64_t>(count) - 1 + record_.Byte() % 3);
    }
    Describe(name, "%d (of %d)", value, count);
    return value;
  }
  int32_t Value(const char* name, const ValueList& values, int32_t ordinary) override {
    const uint8_t selector = record_.Byte();
    int32_t value = ordinary;
    if (selector >= 0xC0) {
      value = static_cast<int32_t>(record_.Word());
    } else if (selector >= 0xA0) {
      value = kIntEdges[record_.Byte() % std::size(kIntEdges)];
    } else if (selector >= 0x80) {
      const std::vector<int32_t> own = OwnValues(values, ordinary);
      const uint8_t which = record_.Byte();
      if (!own.empty()) value = own[which % own.size()];
    }
    Describe(name, "%d", value);
    return value;
  }
  int32_t Length(const char* name, int32_t ordinary, int32_t capacity, bool negativesAllowed) override {
    int32_t value = ordinary;
    if (record_.Byte() >= 0x80) {
      const int32_t edges[] = {0, 1, capacity - 1, capacity, -1, INT_MIN};
      value = edges[record_.Byte() % (negativesAllowed ? 6 : 4)];
    }
    Describe(name, "%d (buffer of %d)", value, capacity);
    return value;
  }
  float Float(const char* name, float ordinary) override {
    const uint8_t selector = record_.Byte();
    float value = ordinary;
    if (selector >= 0xC0) {
      value = record_.WordAsFloat();
    } else if (selector >= 0x80) {
      value = kFloatEdges[record_.Byte() % std::size(kFloatEdges)];
    }
    Describe(name, "%g", static_cast<double>(value));
    return value;
  }
  double Double(const char* name, double ordinary) override {
    const uint8_t selector = record_.Byte();
    double value = ordinary;
    if (selector >= 0xC0) {
      const uint64_t bits = record_.Word() | static_cast<uint64_t>(record_.Word()) << 32;
      std::memcpy(&value, &bits, sizeof value);
    } else if (selector >= 0x80) {
      value = kDoubleEdges[record_.Byte() % std::size(kDoubleEdges)];
    }
    Describe(name, "%g", value);
    return value;
  }
  intptr_t Handle(const char* name, HandleClass kind, intptr_t ordinary) override {
    intptr_t value = ordinary;
    if (record_.Byte() >= 0x80) {
      if (kind == HandleClass::Font) MakeSweepTypedFonts(world_);
      const std::vector<intptr_t> edges = HandleEdges(world_, kind);
      const uint8_t which = record_.Byte();
      if (!edges.empty()) value = edges[which % edges.size()];
    }
    Describe(name, "handle %#llx", static_cast<unsigned long long>(value));
    return value;
  }
  const char* Text(const char* name, const char* ordinary) override {
    const uint8_t selector = record_.Byte();
    if (selector < 0x80) {
      texts_.emplace_back(ordinary);
    } else if (selector < 0xC0) {
      texts_.push_back(TextEdge(record_.Byte() % kTextEdgeCount));
    } else {
      std::string text(record_.Byte(), '\0');
      for (char& c : text) c = static_cast<char>(record_.Byte());
      texts_.push_back(text.c_str());  // Up to its first zero byte.
    }
    const std::string& text = texts_.back();
    Describe(name, "text of %zu bytes \"%.24s%s\"", text.size(), text.c_str(), text.size() > 24 ? "..." : "");
    return text.c_str();
  }
  bool Null(const char* name) override {
    const bool null = record_.Byte() & 1;
    Describe(name, "%s", null ? "null" : "not null");
    return null;
  }
  int Kind(const char* name, int count) override {
    const int kind = count > 0 ? record_.Byte() % count : 0;
    Describe(name, "kind %d of %d", kind, count);
    return kind;
  }

 private:
  void Describe(const char* name, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    if (g_stepCount == 0) return;
    char value[160];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(value, sizeof value, format, arguments);
    va_end(arguments);
    AppendToStep("%s%s = %s", first_ ? "" : ", ", name, value);
    first_ = false;
  }

  SweepWorld& world_;
  FuzzScript record_{nullptr, 0};
  bool first_ = true;
  std::deque<std::string> texts_;  // A deque: earlier texts stay where they are as it grows.
};

// ---- What each function draws, for the seed script ----

// Records each draw's class and how many choices its second byte has in the grammar above.
class DescribingSource : public ArgumentSource {
 public:
  explicit DescribingSource(const SweepWorld& world) : world_(world) {}
  std::string draws;

  int32_t Int(const char*, int32_t ordinary) override { return Add("int", std::size(kIntEdges), ordinary); }
  int32_t Index(const char*, int32_t ordinary, int32_t) override {
    return Add("index", std::size(kIntEdges), ordinary);
  }
  int32_t Value(const char*, const ValueList& values, int32_t ordinary) override {
    return Add("value", OwnValues(values, ordinary).size(), ordinary);
  }
  int32_t Length(const char*, int32_t ordinary, int32_t, bool negativesAllowed) override {
    return Add("length", negativesAllowed ? 6 : 4, ordinary);
  }
  float Float(const char*, float ordinary) override { return Add("float", std::size(kFloatEdges), ordinary); }
  double Double(const char*, double ordinary) override { return Add("double", std::size(kDoubleEdges), ordinary); }
  intptr_t Handle(const char*, HandleClass kind, intptr_t ordinary) override {
    return Add("handle", HandleEdges(world_, kind).size(), ordinary);
  }
  const char* Text(const char*, const char* ordinary) override { return Add("text", kTextEdgeCount, ordinary); }
  bool Null(const char*) override { return Add("null", 1, false); }
  int Kind(const char*, int count) override { return Add("kind", count, 0); }

 private:
  template <typename T>
  T Add(const char* what, size_t choices, T ordinary) {
    draws += " " + std::string(what) + ":" + std::to_string(choices);
    return ordinary;
  }
  const SweepWorld& world_;
};

// ---- The library, its directory and its world ----

// Whether anything was made, changed or taken away in the library's directory since the last
// look (inotify): an input that touched no file then costs no reading of the world's files or of
// the directory's list. Without a watch every look answers yes.
class DirectoryWatch {
 public:
  void Start(const char* path) {
    constexpr uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                  IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
    descriptor_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor_ >= 0 && inotify_add_watch(descriptor_, path, kChanges) < 0) {
      close(descriptor_);
      descriptor_ = -1;
    }
  }
  bool Changed() {
    if (descriptor_ < 0) return true;
    bool changed = false;
    alignas(inotify_event) char events[4096];
    while (read(descriptor_, events, sizeof events) > 0) changed = true;  // A lost event's overflow is one too.
    return changed;
  }

 private:
  int descriptor_ = -1;
};

struct Library {
  bool running = false;
  DirectoryWatch watch;
  bool directoryTouched = true;  // Seen changed since the last whole check.
  SweepWorld world;
  // The called entries by pick.
  std::vector<std::pair<uint32_t, PublicCall>> calls;
  std::set<std::string> directoryEntries;  // What the directory held once the world was made.
};
inline Library g_library;

inline std::string g_startDirectory;

// The library's files and the window's single-instance lock live in the target's own folder
// (own_folder.h).
inline const std::string& LibraryDirectory() { return fuzz_folder::MakeOwnFolder("zyvel-fuzz-public-calls"); }

// Inputs run in the library's directory, where its files and whatever names the input gives are
// made; between inputs the process is back where it started, so that the corpus paths a user
// gives libFuzzer name what they meant.
class InLibraryDirectory {
 public:
  InLibraryDirectory() {
    if (chdir(LibraryDirectory().c_str()) != 0) std::abort();
  }
  ~InLibraryDirectory() {
    if (chdir(g_startDirectory.c_str()) != 0) std::abort();
  }
  InLibraryDirectory(const InLibraryDirectory&) = delete;
  InLibraryDirectory& operator=(const InLibraryDirectory&) = delete;
};

inline std::set<std::string> DirectoryEntries() {
  std::set<std::string> names;
  if (DIR* listing = opendir(".")) {
    while (const dirent* entry = readdir(listing))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.insert(entry->d_name);
    closedir(listing);
  }
  return names;
}

inline bool FilesIntact(const SweepWorld& w) {
  return SweepFileHolds(kBmpFileName, w.bmpFile) && SweepFileHolds(kWavFileName, w.wavFile) &&
         SweepFileHolds(kDataFileName, w.dataFile);
}

inline void LinkTemporaryDirectory() {
  struct stat link;
  if (lstat("tmp", &link) == 0 && S_ISLNK(link.st_mode)) return;
  std::error_code ignored;
  std::filesystem::remove_all("tmp", ignored);
  if (symlink("/tmp", "tmp") != 0) std::abort();
}

// Hands the window procedure every message waiting for this thread, and those that handling them
// posts, up to a bound (a timer that fires again at once would never leave the queue empty).
inline void DispatchWaitingMessages() {
  MSG message;
  for (int i = 0; i < 256 && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// Makes again what an input disturbed: a handle gone, and when the directory saw a change, a file
// changed or a name the input made. Checking the handles costs a few calls; the files and the
// directory's list are read only after a change in the directory, which few inputs make.
inline void RepairWorld(SweepWorld& w, bool wholeInput) {
  if (g_library.watch.Changed()) g_library.directoryTouched = true;
  if (!SweepHandlesIntact(w) || (g_library.directoryTouched && !FilesIntact(w))) RemakeSweepWorld(w);
  if (!wholeInput) return;
  // What lasts between inputs besides: the window's messages are handled, as the program's next
  // frame would (a moved cursor's, a mode change's), so that none waits for a later input to meet
  // and the window system's queue does not grow from input to input; the open file is at its
  // start, the log stays off, and the directory holds nothing the input made.
  SetSweepStep("handing the window its waiting messages");
  DispatchWaitingMessages();
  SetSweepStep("%s", "");
  ArchiveAwareSeek(static_cast<StreamHandle>(w.archiveStream), 0, SEEK_SET);
  g_runtime.log.fileOutputOff = 1;
  if (!g_library.directoryTouched) return;
  LinkTemporaryDirectory();
  const std::set<std::string> now = DirectoryEntries();
  if (now != g_library.directoryEntries) {
    std::error_code ignored;
    for (const std::string& name : now)
      if (!g_library.directoryEntries.count(name)) std::filesystem::remove_all(name, ignored);
  }
  // What this repair itself wrote or removed is seen at the next check, which then finds all in place.
  g_library.directoryTouched = false;
}

inline void StartLibrary(bool software) {
  platform::testing::UseDummyVideoDriver();
  platform::testing::UseSoundDriver("dummy");
  platform::testing::SetDisplayModes({{640, 480, 32, 60}, {640, 480, 16, 60}}, {1024, 768, 32, 60});
  platform::testing::SetWindowLockDirectory(LibraryDirectory());
  // The drives are the library's directory: a full path the input names stays in it, and the
  // lookups of archives along a path (a directory read for each folder above the file) are few.
  // The platform's temporary directory (C:\tmp) is still the system's.
  platform::testing::SetMappedRoot(LibraryDirectory());
  LinkTemporaryDirectory();
  platform::testing::LimitHeapBlocks(kHeapBlockLimit);
  // The device's pixel memory is smaller still: a graph an input makes wide is refused there, not
  // after the stand-in has filled its textures up to the half of the machine's memory a device has.
  platform::testing::Direct3DSwitches deviceMemory;
  deviceMemory.videoMemoryBytes = deviceMemory.systemMemoryBytes = kDeviceMemoryLimit;
  platform::testing::SetDirect3DSwitches(deviceMemory);
  platform::testing::CaptureDebugOutput([](const std::string&) {});
  platform::testing::IgnoreSystemJoysticks(true);
  platform::testing::AddVirtualPad("Fuzz pad", true);
  platform::testing::UseFakeClock(true);
  platform::testing::SetFakeClockMilliseconds(1000);
  platform::testing::DriveFakeClockFromThisThread(true);
  g_runtime.log.fileOutputOff = 1;
  g_pathName = software ? "software" : "device";
  SetScreenMode(SweepScreenWidth(), SweepScreenHeight(), 32, 60);
  SetHardwareAccelFlag(software ? 0 : 1);
  SetSweepStep("starting the library on the %s path", g_pathName);
  const int started = InitializeLibrary();
  SetSweepStep("%s", "");
  if (started != 0 || (g_screenSettings.HardwareInUse == 0) != software) {
    std::fprintf(stderr, "Public-call fuzz target: the library does not start on the %s path\n", g_pathName);
    std::abort();
  }
  for (const PublicCall& call : AllPublicCalls())
    if (call.call) g_library.calls.emplace_back(NameHash(call.name), call);
  std::sort(g_library.calls.begin(), g_library.calls.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 1; i < g_library.calls.size(); ++i)
    if (g_library.calls[i].first == g_library.calls[i - 1].first) {
      std::fprintf(stderr, "Public-call fuzz target: %s and %s have the same pick\n", g_library.calls[i].second.name,
                   g_library.calls[i - 1].second.name);
      std::abort();
    }
  g_tracing = std::getenv("PUBLIC_CALLS_TRACE") != nullptr;
  g_library.world.software = software;
  g_library.world.typedFontsOnDemand = true;
  g_library.watch.Start(LibraryDirectory().c_str());
  MakeSweepWorld(g_library.world);
  if (!SweepHandlesIntact(g_library.world) || !FilesIntact(g_library.world)) {
    std::fprintf(stderr, "Public-call fuzz target: the world is not whole once made\n");
    std::abort();
  }
  g_library.directoryEntries = DirectoryEntries();
  g_library.running = true;
}

// The function a pick names: the first whose hash is the pick or above it, past the last the first.
inline const PublicCall& PickedCall(uint32_t pick) {
  const auto& calls = g_library.calls;
  auto found = std::lower_bound(calls.begin(), calls.end(), pick,
                                [](const auto& entry, uint32_t value) { return entry.first < value; });
  return found == calls.end() ? calls.front().second : found->second;
}

// PUBLIC_CALLS_DESCRIBE: one line per called function: its name, its pick, then each draw as
// class:choices.
inline void Describe(const char* path) {
  std::FILE* out = std::fopen(path, "w");
  if (!out) std::abort();
  for (const auto& [pick, call] : g_library.calls) {
    DescribingSource source(g_library.world);
    call.call(source, g_library.world);
    RepairWorld(g_library.world, true);
    std::fprintf(out, "%s %u%s\n", call.name, pick, source.draws.c_str());
  }
  std::fclose(out);
}

inline int RunPublicCalls(bool software, const uint8_t* data, size_t size) {
  InLibraryDirectory inLibraryDirectory;
  if (!g_library.running) {
    StartLibrary(software);
    if (const char* describe = std::getenv("PUBLIC_CALLS_DESCRIBE")) {
      Describe(describe);
      fuzz_folder::RemoveOwnFolder();
      std::_Exit(0);  // Not exit: libFuzzer takes a target that exits for one that failed.
    }
  }
  SweepWorld& world = g_library.world;
  FuzzScript input{data, size};
  FuzzSource source(world);
  g_stepCount = 0;
  while (g_stepCount < kStepsPerInput && !input.Done()) {
    const size_t length = std::min<size_t>(input.Byte(), size - input.at);
    FuzzScript record{data + input.at, length};
    input.at += length;
    if (length < 4) continue;  // No pick: the step calls nothing.
    const PublicCall& call = PickedCall(record.Word());
    source.BeginStep(call, record);
    call.call(source, world);
    source.EndStep();
    if (call.disturbsWorld) RepairWorld(world, false);
  }
  RepairWorld(world, true);
  g_stepCount = 0;
  return 0;
}

}  // namespace public_calls_fuzz

// Every sanitizer report ends with its summary line: the steps follow it, and the library's
// directory goes, since the process ends without its exit handlers.
extern "C" void __sanitizer_report_error_summary(const char* summary) {
  std::fprintf(stderr, "%s\n", summary);
  public_calls_fuzz::PrintSteps();
  fuzz_folder::RemoveOwnFolder();
}

// Freed memory the sanitizer holds back is 64 MB rather than 256, so that the process stays small;
// its shadow is cleared by writing rather than by mapping it afresh, and free pages go back to the
// system once a minute rather than every 5 seconds: each mapping or return costs every thread of
// the process a flush of its address translations, and each page returned is faulted in again by
// the next input (together about a tenth of the device path's time).
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=64:clear_shadow_mmap_threshold=1073741824:allocator_release_to_os_interval_ms=60000";
}

// A crash's input is written where the user ran the fuzzer, not in the library's directory, which
// goes with the process: an -artifact_prefix naming the start directory is added unless one is
// given.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  KeepStartDirectory(argc, argv, public_calls_fuzz::g_startDirectory);
  return 0;
}
