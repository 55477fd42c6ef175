// The sweep's argument source. A first run of an entry (the probe) gives every argument its
// ordinary value and records what each draw stands for; then the runner replays the entry once
// per edge of each argument, that argument alone at its edge. Beside the single edges, every int
// (and every float) argument takes each edge at once, for the faults that need two large sizes
// together. Arguments with own values (fixture kinds, the values a header names) are held at each
// of them while the others take their edges, since a fault may lie in one mode's or one format's
// path only; and every two of them meet at every two of their values.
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
  std::string name;
  std::vector<int32_t> ownValues;  // Value: OwnValues of its list, its ordinary value first.
};

// What the call now being made is, for the report of a sanitizer or the watchdog.
extern char g_currentCall[1024];

// A draw held at one of its own values for a run: a kind number, or a value of its list.
struct HeldValue {
  int draw;
  int32_t value;
};

class SweepSource : public ArgumentSource {
 public:
  enum class Mode { Probe, Alone, AllInts, AllFloats };

  explicit SweepSource(const SweepWorld& world) : world_(world) {}

  // Starts a run of an entry: `kind` for every kind argument not held; the held draws take their
  // values; in Alone mode the draw `varied` (-1: none) takes its edge number `edge`; in the All
  // modes every int or float draw not held takes edge `edge`. Writes the call's description.
  void Begin(const char* call, Mode mode, int kind, const std::vector<HeldValue>& held, int varied, int edge);
  const std::vector<DrawRecord>& Draws() const { return draws_; }
  // False when a replay drew other arguments than the probe did.
  bool Matched() const { return !mismatch_ && (mode_ == Mode::Probe || at_ == static_cast<int>(draws_.size())); }

  // The number of edges of a draw's class.
  int EdgeCount(const DrawRecord& draw) const;

  int32_t Int(const char* name, int32_t ordinary) override;
  int32_t Index(const char* name, int32_t ordinary, int32_t count) override;
  int32_t Length(const char* name, int32_t ordinary, int32_t capacity, bool negativesAllowed) override;
  float Float(const char* name, float ordinary) override;
  double Double(const char* name, double ordinary) override;
  intptr_t Handle(const char* name, HandleClass kind, intptr_t ordinary) override;
  const char* Text(const char* name, const char* ordinary) override;
  bool Null(const char* name) override;
  int Kind(const char* name, int count) override;
  int32_t Value(const char* name, const ValueList& values, int32_t ordinary) override;

 private:
  // Records or checks the draw; true when this draw takes an edge in this run.
  bool Takes(DrawRecord record);
  // The held value of the draw now being made, if any.
  const HeldValue* Held() const;
  // The edge `edge` of a draw, as the report writes it.
  std::string EdgeText(const DrawRecord& draw, int edge) const;
  void Describe(const char* format, ...) __attribute__((format(printf, 2, 3)));

  const SweepWorld& world_;
  Mode mode_ = Mode::Probe;
  int kind_ = 0, varied_ = -1, edge_ = 0, at_ = 0;
  bool mismatch_ = false;
  std::vector<HeldValue> held_;
  std::vector<DrawRecord> draws_;
  std::deque<std::string> texts_;  // A deque: earlier texts stay where they are as it grows.
};

}  // namespace public_calls
