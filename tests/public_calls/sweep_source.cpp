// The sweep's argument source: the edges of each argument class and their replay.
#include "sweep_source.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace public_calls {

char g_currentCall[512];

namespace {

std::vector<int32_t> LengthEdges(const DrawRecord& draw) {
  std::vector<int32_t> edges = {0, 1, draw.bound - 1, draw.bound};
  if (draw.negativesAllowed) edges.insert(edges.end(), {-1, INT_MIN});
  return edges;
}

std::vector<int32_t> IndexEdges(const DrawRecord& draw) {
  std::vector<int32_t> edges(std::begin(kIntEdges), std::end(kIntEdges));
  edges.insert(edges.end(), {draw.bound - 1, draw.bound, draw.bound + 1});
  return edges;
}

}  // namespace

void SweepSource::Describe(const char* format, ...) {
  const size_t used = std::strlen(g_currentCall);
  if (used + 1 >= sizeof g_currentCall) return;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(g_currentCall + used, sizeof g_currentCall - used, format, arguments);
  va_end(arguments);
}

int SweepSource::EdgeCount(const DrawRecord& draw) const {
  switch (draw.argumentClass) {
    case ArgumentClass::Int:
      return static_cast<int>(std::size(kIntEdges));
    case ArgumentClass::Index:
      return static_cast<int>(IndexEdges(draw).size());
    case ArgumentClass::Length:
      return static_cast<int>(LengthEdges(draw).size());
    case ArgumentClass::Float:
      return static_cast<int>(std::size(kFloatEdges));
    case ArgumentClass::Double:
      return static_cast<int>(std::size(kDoubleEdges));
    case ArgumentClass::Handle:
      return static_cast<int>(HandleEdges(world_, draw.handleClass).size());
    case ArgumentClass::Text:
      return kTextEdgeCount;
    case ArgumentClass::Nullable:
      return 1;
    case ArgumentClass::Kind:
      return draw.bound - 1;  // The kinds other than the ordinary one.
  }
  return 0;
}

bool SweepSource::Takes(const DrawRecord& record) {
  const int index = at_++;
  if (mode_ == Mode::Probe) {
    draws_.push_back(record);
    return false;
  }
  if (index >= static_cast<int>(draws_.size()) || draws_[index].argumentClass != record.argumentClass) {
    mismatch_ = true;
    return false;
  }
  // A draw's bound (a text's length, an image's size) may follow an earlier argument's edge.
  draws_[index].bound = record.bound;
  bool takes = false;
  if (mode_ == Mode::Alone) takes = index == varied_;
  if (mode_ == Mode::AllInts) takes = record.argumentClass == ArgumentClass::Int;
  if (mode_ == Mode::AllFloats) takes = record.argumentClass == ArgumentClass::Float;
  if (takes && record.argumentClass != ArgumentClass::Kind) edgeGiven_ = true;
  if (takes) Describe(" [argument %d]", index + 1);
  return takes;
}

int32_t SweepSource::Int(int32_t ordinary) {
  if (!Takes({ArgumentClass::Int})) return ordinary;
  Describe(" = %d", kIntEdges[edge_]);
  return kIntEdges[edge_];
}

int32_t SweepSource::Index(int32_t ordinary, int32_t count) {
  const DrawRecord record{ArgumentClass::Index, count};
  if (!Takes(record)) return ordinary;
  const int32_t value = IndexEdges(record)[edge_];
  Describe(" = %d (of %d)", value, count);
  return value;
}

int32_t SweepSource::Length(int32_t ordinary, int32_t capacity, bool negativesAllowed) {
  const DrawRecord record{ArgumentClass::Length, capacity, negativesAllowed};
  if (!Takes(record)) return ordinary;
  const int32_t value = LengthEdges(record)[edge_];
  Describe(" = %d (buffer of %d)", value, capacity);
  return value;
}

float SweepSource::Float(float ordinary) {
  if (!Takes({ArgumentClass::Float})) return ordinary;
  Describe(" = %g", static_cast<double>(kFloatEdges[edge_]));
  return kFloatEdges[edge_];
}

double SweepSource::Double(double ordinary) {
  if (!Takes({ArgumentClass::Double})) return ordinary;
  Describe(" = %g", kDoubleEdges[edge_]);
  return kDoubleEdges[edge_];
}

intptr_t SweepSource::Handle(HandleClass kind, intptr_t ordinary) {
  DrawRecord record{ArgumentClass::Handle};
  record.handleClass = kind;
  if (!Takes(record)) return ordinary;
  const intptr_t value = HandleEdges(world_, kind)[edge_];
  Describe(" = handle %#llx (edge %d)", static_cast<unsigned long long>(value), edge_);
  return value;
}

const char* SweepSource::Text(const char* ordinary) {
  const int index = at_;
  const bool takes = Takes({ArgumentClass::Text});
  if (texts_.size() <= static_cast<size_t>(index)) texts_.resize(index + 1);
  texts_[index] = takes ? TextEdge(edge_) : std::string(ordinary);
  if (takes) Describe(" = text of %zu bytes (edge %d)", texts_[index].size(), edge_);
  return texts_[index].c_str();
}

bool SweepSource::Null() {
  if (!Takes({ArgumentClass::Nullable})) return false;
  Describe(" = null");
  return true;
}

int SweepSource::Kind(int count) {
  const DrawRecord record{ArgumentClass::Kind, count};
  if (Takes(record)) {
    const int kind = 1 + edge_ % (count - 1);
    Describe(" = kind %d", kind);
    return kind;
  }
  return mode_ == Mode::Probe ? 0 : kind_ % count;
}

}  // namespace public_calls
