// The sweep's argument source: the edges of each argument class and their replay.
#include "sweep_source.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace public_calls {

// Begin overwrites this buffer at the start of each run, and Describe appends to it. Its fixed
// 1024 bytes bound a description, and text past that is cut short.
char g_currentCall[1024];

namespace {

// Edge numbers are positions in this vector. EdgeCount, EdgeText and Length all rebuild it the
// same way, so a number stays in range and names the same value in each. Example: bound 16 with
// negatives gives {0, 1, 15, 16, -1, INT_MIN}, six edges; without negatives it gives four.
std::vector<int32_t> LengthEdges(const DrawRecord& draw) {
  std::vector<int32_t> edges = {0, 1, draw.bound - 1, draw.bound};
  if (draw.negativesAllowed) edges.insert(edges.end(), {-1, INT_MIN});
  return edges;
}

// The int edges come first, then the three values around the count. Example: count 5 appends 4, 5,
// 6, so the last in-range index, the count itself and one past it are each tried.
std::vector<int32_t> IndexEdges(const DrawRecord& draw) {
  std::vector<int32_t> edges(std::begin(kIntEdges), std::end(kIntEdges));
  edges.insert(edges.end(), {draw.bound - 1, draw.bound, draw.bound + 1});
  return edges;
}

}  // namespace

// Appends after the text already there. When only the terminator still fits (used + 1 >= 1024), it
// writes nothing; otherwise vsnprintf cuts the text to the room left.
void SweepSource::Describe(const char* format, ...) {
  const size_t used = std::strlen(g_currentCall);
  if (used + 1 >= sizeof g_currentCall) return;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(g_currentCall + used, sizeof g_currentCall - used, format, arguments);
  va_end(arguments);
}

// Gives the number of edges a runner may pass as `edge` for this draw; it must match the size of
// the vector each draw method indexes. A Nullable draw has the single edge null. A Kind draw with
// 4 kinds has 3 edges, kinds 1 to 3. An unlisted class gets 0.
int SweepSource::EdgeCount(const DrawRecord& draw) const {
  switch (draw.argumentClass) {
    case ArgumentClass::Int:
    case ArgumentClass::Value:  // Its own values are held; alone it takes the int edges.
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

// `edge` must be below EdgeCount(draw). A Kind edge is printed with the same formula Kind uses:
// bound 4 and edge 2 print "kind 3".
std::string SweepSource::EdgeText(const DrawRecord& draw, int edge) const {
  char text[96];
  switch (draw.argumentClass) {
    case ArgumentClass::Int:
    case ArgumentClass::Value:
      std::snprintf(text, sizeof text, "%d", kIntEdges[edge]);
      break;
    case ArgumentClass::Index:
      std::snprintf(text, sizeof text, "%d (of %d)", IndexEdges(draw)[edge], draw.bound);
      break;
    case ArgumentClass::Length:
      std::snprintf(text, sizeof text, "%d (buffer of %d)", LengthEdges(draw)[edge], draw.bound);
      break;
    case ArgumentClass::Float:
      std::snprintf(text, sizeof text, "%g", static_cast<double>(kFloatEdges[edge]));
      break;
    case ArgumentClass::Double:
      std::snprintf(text, sizeof text, "%g", kDoubleEdges[edge]);
      break;
    case ArgumentClass::Handle:
      std::snprintf(text, sizeof text, "handle %#llx (edge %d)",
                    static_cast<unsigned long long>(HandleEdges(world_, draw.handleClass)[edge]), edge);
      break;
    case ArgumentClass::Text:
      std::snprintf(text, sizeof text, "text of %zu bytes (edge %d)", TextEdge(edge).size(), edge);
      break;
    case ArgumentClass::Nullable:
      return "null";
    case ArgumentClass::Kind:
      std::snprintf(text, sizeof text, "kind %d", 1 + edge % (draw.bound - 1));
      break;
  }
  return text;
}

// In Probe mode draws_ is emptied so the probe records the draws afresh, and the loop writes
// nothing. Replays keep the probe's records and describe them. For each draw the checks run in
// this order: held kind, held value, an unheld kind other than 0, then the varied draw in Alone
// mode. Only the first that applies is written.
void SweepSource::Begin(const char* call, Mode mode, int kind, const std::vector<HeldValue>& held, int varied,
                        int edge) {
  mode_ = mode;
  kind_ = kind;
  held_ = held;
  varied_ = varied;
  edge_ = edge;
  at_ = 0;
  mismatch_ = false;
  if (mode == Mode::Probe) draws_.clear();
  // The description is written before the call, from the probe's records, so that it names the
  // call in a report from inside it and a trace can print it first.
  std::snprintf(g_currentCall, sizeof g_currentCall, "%s (%s path):", call, world_.software ? "software" : "device");
  // This is the length of the prefix alone. Comparing against it tells whether any part was
  // appended, both for the comma and for the "every argument ordinary" fallback.
  const size_t empty = std::strlen(g_currentCall);
  for (int i = 0; i < static_cast<int>(draws_.size()) && mode != Mode::Probe; ++i) {
    const DrawRecord& draw = draws_[i];
    const char* separator = std::strlen(g_currentCall) > empty ? "," : "";
    const auto heldHere = std::find_if(held.begin(), held.end(), [i](const HeldValue& h) { return h.draw == i; });
    if (heldHere != held.end() && draw.argumentClass == ArgumentClass::Kind)
      Describe("%s %s = kind %d", separator, draw.name.c_str(), heldHere->value);
    else if (heldHere != held.end())
      Describe("%s %s = %d", separator, draw.name.c_str(), heldHere->value);
    else if (draw.argumentClass == ArgumentClass::Kind && kind % draw.bound != 0)
      Describe("%s %s = kind %d", separator, draw.name.c_str(), kind % draw.bound);
    else if (mode == Mode::Alone && i == varied)
      Describe("%s %s = %s", separator, draw.name.c_str(), EdgeText(draw, edge).c_str());
  }
  // The All modes append their one shared edge after the held and kind parts.
  if (mode == Mode::AllInts) Describe(" every int argument = %d", kIntEdges[edge]);
  if (mode == Mode::AllFloats) Describe(" every float argument = %g", static_cast<double>(kFloatEdges[edge]));
  if (std::strlen(g_currentCall) == empty) Describe(" every argument ordinary");
}

// Takes has already advanced at_, so at_ - 1 is the index of the draw just made. It returns the
// first held entry for that index.
const HeldValue* SweepSource::Held() const {
  for (const HeldValue& held : held_)
    if (held.draw == at_ - 1) return &held;
  return nullptr;
}

// The probe only records each draw, so every argument takes its ordinary value. A replay that
// draws past the probe's list, or draws a different class at a position, sets mismatch_ and falls
// back to the ordinary value; Matched() then reports false. A held draw never takes an edge.
// AllFloats covers Float draws only, not Double.
bool SweepSource::Takes(DrawRecord record) {
  const int index = at_++;
  if (mode_ == Mode::Probe) {
    draws_.push_back(std::move(record));
    return false;
  }
  if (index >= static_cast<int>(draws_.size()) || draws_[index].argumentClass != record.argumentClass) {
    mismatch_ = true;
    return false;
  }
  // A draw's bound (a text's length, an image's size) may follow an earlier argument's edge.
  draws_[index].bound = record.bound;
  if (Held()) return false;
  if (mode_ == Mode::Alone) return index == varied_;
  if (mode_ == Mode::AllInts)
    return record.argumentClass == ArgumentClass::Int || record.argumentClass == ArgumentClass::Value;
  if (mode_ == Mode::AllFloats) return record.argumentClass == ArgumentClass::Float;
  return false;
}

int32_t SweepSource::Int(const char* name, int32_t ordinary) {
  // The handle class is read only for Handle draws, so the other classes pass Graph.
  return Takes({ArgumentClass::Int, 0, true, HandleClass::Graph, name, {}}) ? kIntEdges[edge_] : ordinary;
}

int32_t SweepSource::Index(const char* name, int32_t ordinary, int32_t count) {
  // The record is built first so that one bound serves both the check in Takes and the edge
  // lookup. For example, count 5 with the edge one past the int edges returns 5.
  const DrawRecord record{ArgumentClass::Index, count, true, HandleClass::Graph, name, {}};
  return Takes(record) ? IndexEdges(record)[edge_] : ordinary;
}

int32_t SweepSource::Length(const char* name, int32_t ordinary, int32_t capacity, bool negativesAllowed) {
  const DrawRecord record{ArgumentClass::Length, capacity, negativesAllowed, HandleClass::Graph, name, {}};
  return Takes(record) ? LengthEdges(record)[edge_] : ordinary;
}

float SweepSource::Float(const char* name, float ordinary) {
  return Takes({ArgumentClass::Float, 0, true, HandleClass::Graph, name, {}}) ? kFloatEdges[edge_] : ordinary;
}

double SweepSource::Double(const char* name, double ordinary) {
  return Takes({ArgumentClass::Double, 0, true, HandleClass::Graph, name, {}}) ? kDoubleEdges[edge_] : ordinary;
}

intptr_t SweepSource::Handle(const char* name, HandleClass kind, intptr_t ordinary) {
  return Takes({ArgumentClass::Handle, 0, true, kind, name, {}}) ? HandleEdges(world_, kind)[edge_] : ordinary;
}

const char* SweepSource::Text(const char* name, const char* ordinary) {
  // The index is taken before Takes advances at_. texts_ has one slot per draw position, so each
  // text stays alive, and its pointer stays valid, until the same position is drawn in a later
  // run. Positions of other classes leave empty slots.
  const int index = at_;
  const bool takes = Takes({ArgumentClass::Text, 0, true, HandleClass::Graph, name, {}});
  if (texts_.size() <= static_cast<size_t>(index)) texts_.resize(index + 1);
  texts_[index] = takes ? TextEdge(edge_) : std::string(ordinary);
  return texts_[index].c_str();
}

bool SweepSource::Null(const char* name) {
  // Nullable draws are neither int nor float, so this is true only for the varied draw in Alone
  // mode.
  return Takes({ArgumentClass::Nullable, 0, true, HandleClass::Graph, name, {}});
}

int SweepSource::Kind(const char* name, int count) {
  // An edge gives 1 + edge % (count - 1), so kind 0 is never an edge: with 4 kinds, edges 0 to 2
  // give kinds 1 to 3. A held kind is reduced modulo count. The probe always uses kind 0.
  if (Takes({ArgumentClass::Kind, count, true, HandleClass::Graph, name, {}})) return 1 + edge_ % (count - 1);
  if (const HeldValue* held = Held()) return held->value % count;
  return mode_ == Mode::Probe ? 0 : kind_ % count;
}

int32_t SweepSource::Value(const char* name, const ValueList& values, int32_t ordinary) {
  DrawRecord record{ArgumentClass::Value, 0, true, HandleClass::Graph, name, {}};
  // Only the probe keeps the list. Takes compares classes only, so draws_ keeps the probe's
  // ownValues and the ordinary value stays first, as DrawRecord's comment requires.
  if (mode_ == Mode::Probe) {
    record.ownValues = OwnValues(values, ordinary);
    record.ownValues.insert(record.ownValues.begin(), ordinary);
  }
  if (Takes(std::move(record))) return kIntEdges[edge_];
  // Unlike Kind, a held value is returned as it is, not reduced modulo anything.
  if (const HeldValue* held = Held()) return held->value;
  return ordinary;
}

}  // namespace public_calls
