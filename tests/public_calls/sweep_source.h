// The sweep's argument source. A first run of an entry (the probe) gives every argument its
// ordinary value and records what each draw stands for; then the runner replays the entry once
// per edge of each argument, that argument alone at its edge. Fixture kinds (image and colour
// formats) are swept as a whole: every other argument's edges are tried on each kind, since a
// fault may lie in one format's path only. Beside the single edges, every int (and every float)
// argument takes each edge at once, for the faults that need two large sizes together.
#pragma once

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "argument_source.h"
#include "public_call_table.h"

namespace public_calls {

struct DrawRecord {
  ArgumentClass argumentClass;
  int32_t bound = 0;  // Index: the count; Length: the capacity; Kind: the number of kinds.
  bool negativesAllowed = true;
  HandleClass handleClass = HandleClass::Graph;
};

// What the call now being made is, for the report of a sanitizer or the watchdog.
extern char g_currentCall[512];

class SweepSource : public ArgumentSource {
 public:
  enum class Mode { Probe, Alone, AllInts, AllFloats };

  explicit SweepSource(const SweepWorld& world) : world_(world) {}

  // Starts a run of an entry: `kind` for every kind argument; in Alone mode the draw `varied` takes
  // its edge number `edge`; in the All modes every int or float draw takes edge `edge`.
  void Begin(Mode mode, int kind, int varied, int edge) {
    mode_ = mode;
    kind_ = kind;
    varied_ = varied;
    edge_ = edge;
    at_ = 0;
    mismatch_ = false;
    edgeGiven_ = false;
    if (mode == Mode::Probe) draws_.clear();
  }
  const std::vector<DrawRecord>& Draws() const { return draws_; }
  // False when a replay drew other arguments than the probe did.
  bool Matched() const { return !mismatch_ && (mode_ == Mode::Probe || at_ == static_cast<int>(draws_.size())); }
  // True when the varied argument was drawn and took an edge (not its kind alone).
  bool EdgeGiven() const { return edgeGiven_; }

  // The number of edges of a draw's class.
  int EdgeCount(const DrawRecord& draw) const;

  int32_t Int(int32_t ordinary) override;
  int32_t Index(int32_t ordinary, int32_t count) override;
  int32_t Length(int32_t ordinary, int32_t capacity, bool negativesAllowed) override;
  float Float(float ordinary) override;
  double Double(double ordinary) override;
  intptr_t Handle(HandleClass kind, intptr_t ordinary) override;
  const char* Text(const char* ordinary) override;
  bool Null() override;
  int Kind(int count) override;

 private:
  // Records or checks the draw; true when this draw takes an edge in this run.
  bool Takes(const DrawRecord& record);
  void Describe(const char* format, ...) __attribute__((format(printf, 2, 3)));

  const SweepWorld& world_;
  Mode mode_ = Mode::Probe;
  int kind_ = 0, varied_ = -1, edge_ = 0, at_ = 0;
  bool mismatch_ = false, edgeGiven_ = false;
  std::vector<DrawRecord> draws_;
  std::deque<std::string> texts_;  // A deque: earlier texts stay where they are as it grows.
};

}  // namespace public_calls
