// The platform sweep's argument source. A first run of an entry (the probe) gives every argument
// its ordinary value and records what each draw stands for; then the runner replays the entry once
// per edge or value of each argument, that argument alone at it, and once per edge with every
// integer (and every float) argument at it together.
#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform_source.h"

namespace platform_calls {

struct PlatformDrawRecord {
  DrawClass drawClass;
  int edgeCount = 0;
  std::string name;
  std::vector<int64_t> edges;  // Length and Value: the value each edge gives.
  int32_t capacity = 0;        // Length: the buffer's.
};

// What the call now being made is, for the report of a sanitizer, a check or the watchdog.
extern char g_currentPlatformCall[1024];
// Adds to g_currentPlatformCall what it can hold of the text.
void AppendToCurrentCall(const char* format, ...) __attribute__((format(printf, 1, 2)));

class PlatformSweepSource : public PlatformSource {
 public:
  enum class Mode { Probe, Alone, AllIntegers, AllFloats };

  // Starts a run of the entry `call` (declared in `header`): in Alone mode the draw `varied` takes
  // its edge number `edge`; in the All modes every integer or float draw takes edge `edge` (modulo
  // its class's count). Writes the call and the arguments it will be given to g_currentPlatformCall
  // from the probe's draws, before the call, so that a trace can print them and a report from
  // inside names them; with no probe to go by (a process of its own), each is added as it is drawn.
  void Begin(const char* call, const char* header, Mode mode, int varied, int edge);
  const std::vector<PlatformDrawRecord>& Draws() const { return draws_; }
  // False when a replay drew other arguments than the probe did.
  bool Matched() const;
  // When set, a replay takes the draws as they come, with no probe to match (a process of its own).
  void TrustDraws(bool trust) { trust_ = trust; }
  // A probe also writes each draw to `file` as it is made, for a call that ends its process.
  void RecordDrawsTo(std::FILE* file) { record_ = file; }

  int32_t Int(const char* name, int32_t ordinary) override;
  uint32_t Unsigned(const char* name, uint32_t ordinary) override;
  uint64_t Size(const char* name, uint64_t ordinary) override;
  float Float(const char* name, float ordinary) override;
  double Double(const char* name, double ordinary) override;
  const char* Text(const char* name, const char* ordinary) override;
  bool Null(const char* name) override;
  int32_t Length(const char* name, int32_t ordinary, int32_t capacity, bool negativesAllowed) override;
  int64_t Value(const char* name, std::initializer_list<int64_t> values) override;
  int Choice(const char* name, int count) override;

 private:
  // Records or checks the draw; true when this draw takes an edge in this run.
  bool Takes(PlatformDrawRecord record);
  // The probe's draw `index` by its parameter's name, and by its place where an entry draws two
  // of that name.
  std::string DrawName(int index) const;
  // The value a draw takes at its edge `edge`, as the description writes it.
  std::string EdgeText(const PlatformDrawRecord& draw, int edge) const;

  Mode mode_ = Mode::Probe;
  int varied_ = -1, edge_ = 0, at_ = 0;
  bool mismatch_ = false, trust_ = false;
  bool described_ = false;  // Begin wrote the arguments: the draws add nothing.
  bool firstAdded_ = true;
  std::FILE* record_ = nullptr;
  std::vector<PlatformDrawRecord> draws_;
  std::deque<std::string> texts_;  // A deque: earlier texts stay where they are as it grows.
};

// The platform's own text edges beside the library's: a pattern of many stars, paths that climb out,
// name a missing drive or a server.
inline constexpr const char* kPlatformTextEdges[] = {
    "*a*a*a*a*a*a*a*a*a*a*a*a*b", "..\\..\\..\\..\\x", "Q:\\none\\y", "\\\\server\\share\\z", "*.*", "a?b*\x82\xA0"};

// The edges of a value argument: the other named values, one past each end, and the int edges that
// an unsigned word or a sign turns into.
std::vector<int64_t> ValueEdges(std::initializer_list<int64_t> values);

}  // namespace platform_calls
