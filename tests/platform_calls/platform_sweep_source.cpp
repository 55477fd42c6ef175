// The platform sweep's argument source: the edges of each draw class and their replay.
#include "platform_sweep_source.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

namespace platform_calls {

// Begin rewrites this buffer from its start and AppendToCurrentCall only writes after its
// terminating zero, so it always holds one terminated string, cut off at 1,023 characters.
char g_currentPlatformCall[1024];

namespace {

// Text edges are numbered with the library's first and the platform's after them: with the 8
// library edges and the 6 platform ones the total is 14, and edge 9 is kPlatformTextEdges[1].
constexpr int kTextEdgeTotal = kTextEdgeCount + static_cast<int>(std::size(kPlatformTextEdges));

// The position in this vector is the edge number, so the order must stay the same between the
// probe and its replays. For capacity 16 with negatives allowed, it gives {0, 1, 15, 16, -1,
// INT_MIN}.
std::vector<int32_t> LengthEdges(int32_t capacity, bool negativesAllowed) {
  std::vector<int32_t> edges = {0, 1, capacity - 1, capacity};
  if (negativesAllowed) edges.insert(edges.end(), {-1, INT_MIN});
  return edges;
}

// These are the classes that AllIntegers varies together. Length, Value and Choice are not among
// them, so those draws keep their ordinary values in that mode.
bool IsInteger(DrawClass drawClass) {
  return drawClass == DrawClass::Int || drawClass == DrawClass::Unsigned || drawClass == DrawClass::Size;
}

bool IsFloat(DrawClass drawClass) { return drawClass == DrawClass::Float || drawClass == DrawClass::Double; }

// The caller keeps edge below kTextEdgeTotal. For example, edge 12 gives kPlatformTextEdges[4].
std::string TextEdgeAt(int edge) {
  return edge < kTextEdgeCount ? TextEdge(edge) : kPlatformTextEdges[edge - kTextEdgeCount];
}

// Only Length and Value need the edge values and the capacity; every other class leaves them empty
// and zero.
PlatformDrawRecord Record(DrawClass drawClass, int edgeCount, const char* name, std::vector<int64_t> edges = {},
                          int32_t capacity = 0) {
  PlatformDrawRecord record{drawClass, edgeCount, name, std::move(edges), capacity};
  return record;
}

}  // namespace

// The first listed value is the ordinary one, so it is left out; the others follow in their given
// order, then one past each end, then the int edges not already present. For example, {3, 1, 5}
// gives {1, 5, 0, 6, -1, INT_MIN, INT_MAX, 4294967295}, and an empty list gives just the last
// four.
std::vector<int64_t> ValueEdges(std::initializer_list<int64_t> values) {
  std::vector<int64_t> edges(values.begin() + (values.size() > 0 ? 1 : 0), values.end());
  if (values.size() > 0) {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    // The guards keep one past an end from overflowing when a listed value is already at an end of
    // int64_t.
    if (*low > INT64_MIN) edges.push_back(*low - 1);
    if (*high < INT64_MAX) edges.push_back(*high + 1);
  }
  // Each of these is added only once, and never when the list itself names it, so no edge repeats
  // the ordinary value or another edge.
  for (int64_t edge : {int64_t{-1}, int64_t{INT_MIN}, int64_t{INT_MAX}, int64_t{UINT32_MAX}})
    if (std::find(values.begin(), values.end(), edge) == values.end() &&
        std::find(edges.begin(), edges.end(), edge) == edges.end())
      edges.push_back(edge);
  return edges;
}

// Every run starts from draw 0 with no mismatch. Only a probe forgets the old draws; a replay
// needs them to check its draws against and to describe its arguments before the call.
void PlatformSweepSource::Begin(const char* call, const char* header, Mode mode, int varied, int edge) {
  mode_ = mode;
  varied_ = varied;
  edge_ = edge;
  at_ = 0;
  mismatch_ = false;
  if (mode == Mode::Probe) draws_.clear();
  std::snprintf(g_currentPlatformCall, sizeof g_currentPlatformCall, "%s (%s):", call, header);
  // The probe and the described modes set the whole text here. When described_ is false, Takes
  // appends each varied draw as it is made instead.
  described_ = true;
  switch (mode) {
    case Mode::Probe:
      AppendToCurrentCall(" every argument ordinary");
      break;
    case Mode::Alone:
      // A trusted run, or a varied index the probe never reached, has no record to describe; the
      // draw then names itself in Takes.
      if (varied >= 0 && varied < static_cast<int>(draws_.size()) && !trust_)
        AppendToCurrentCall(" %s = %s", DrawName(varied).c_str(), EdgeText(draws_[varied], edge).c_str());
      else
        described_ = false;
      break;
    case Mode::AllIntegers:
    case Mode::AllFloats: {
      const bool integers = mode == Mode::AllIntegers;
      AppendToCurrentCall(" every %s argument at its edge %d:", integers ? "integer" : "float", edge);
      // With trust_ set, the loop below does not run and the draws describe themselves.
      described_ = !trust_;
      bool first = true;
      for (int i = 0; described_ && i < static_cast<int>(draws_.size()); ++i) {
        const PlatformDrawRecord& draw = draws_[i];
        // Only the class this mode varies is listed; every other draw keeps its ordinary value.
        if (integers ? !IsInteger(draw.drawClass) : !IsFloat(draw.drawClass)) continue;
        AppendToCurrentCall("%s %s = %s", first ? "" : ",", DrawName(i).c_str(), EdgeText(draw, edge).c_str());
        first = false;
      }
      break;
    }
  }
  // This lets the first draw that Takes appends go in without a leading comma.
  firstAdded_ = true;
}

// A trusted run always matches. A probe cannot mismatch, since only replays set mismatch_. A
// replay must also have made exactly as many draws as the probe: one that stopped early leaves at_
// short and fails.
bool PlatformSweepSource::Matched() const {
  return trust_ || (!mismatch_ && (mode_ == Mode::Probe || at_ == static_cast<int>(draws_.size())));
}

void AppendToCurrentCall(const char* format, ...) {
  const size_t used = std::strlen(g_currentPlatformCall);
  // The buffer is already full: 1,023 characters and the terminator. vsnprintf below cuts the text
  // to the space left and still terminates it.
  if (used + 1 >= sizeof g_currentPlatformCall) return;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(g_currentPlatformCall + used, sizeof g_currentPlatformCall - used, format, arguments);
  va_end(arguments);
}

// The place number is 1-based and appears only when the name repeats. Two draws named "x" at
// indices 0 and 3 become "x (draw 1)" and "x (draw 4)".
std::string PlatformSweepSource::DrawName(int index) const {
  const std::string& name = draws_[index].name;
  const bool shared = std::count_if(draws_.begin(), draws_.end(),
                                    [&](const PlatformDrawRecord& draw) { return draw.name == name; }) > 1;
  return shared ? name + " (draw " + std::to_string(index + 1) + ")" : name;
}

// The class lists are indexed modulo their size, just as the draws themselves index them, so an
// All-mode edge past a class's count wraps in both. For example, edge 10 of the 8 int edges is
// kIntEdges[2], -1. Choice writes edge + 1 because choice 0 is the ordinary one.
std::string PlatformSweepSource::EdgeText(const PlatformDrawRecord& draw, int edge) const {
  char text[128];
  switch (draw.drawClass) {
    case DrawClass::Int:
      std::snprintf(text, sizeof text, "%d", kIntEdges[edge % std::size(kIntEdges)]);
      break;
    case DrawClass::Unsigned:
      std::snprintf(text, sizeof text, "%#x", kUnsignedEdges[edge % std::size(kUnsignedEdges)]);
      break;
    case DrawClass::Size:
      std::snprintf(text, sizeof text, "%#" PRIx64, kSizeEdges[edge % std::size(kSizeEdges)]);
      break;
    case DrawClass::Float:
      std::snprintf(text, sizeof text, "%g", static_cast<double>(kFloatEdges[edge % std::size(kFloatEdges)]));
      break;
    case DrawClass::Double:
      std::snprintf(text, sizeof text, "%g", kDoubleEdges[edge % std::size(kDoubleEdges)]);
      break;
    case DrawClass::Text: {
      const std::string edgeText = TextEdgeAt(edge);
      // Only the first 40 bytes are quoted, so a 4,097-byte edge still fits the 128-byte buffer.
      std::snprintf(text, sizeof text, "text of %zu bytes \"%.40s\"", edgeText.size(), edgeText.c_str());
      break;
    }
    case DrawClass::Nullable:
      return "null";
    case DrawClass::Length:
      // Length and Value index the edge values that the probe recorded for this draw, with no
      // wrapping.
      std::snprintf(text, sizeof text, "%" PRId64 " (buffer of %d)", draw.edges[edge], draw.capacity);
      break;
    case DrawClass::Value:
      std::snprintf(text, sizeof text, "%" PRId64, draw.edges[edge]);
      break;
    case DrawClass::Choice:
      std::snprintf(text, sizeof text, "choice %d", edge + 1);
      break;
  }
  return text;
}

// at_ numbers the draws in the order they are made, and that number is how a replay finds the
// probe's record. A probe records each draw and hands out only ordinary values. A replay whose
// draw is past the probe's count, or of another class, marks the run mismatched and keeps the
// ordinary value.
bool PlatformSweepSource::Takes(PlatformDrawRecord record) {
  const int index = at_++;
  if (mode_ == Mode::Probe) {
    if (record_) {
      std::fprintf(record_, "%d %d %s\n", static_cast<int>(record.drawClass), record.edgeCount, record.name.c_str());
      // The line is flushed at once so that it is already in the file if the call ends the
      // process.
      std::fflush(record_);
    }
    draws_.push_back(std::move(record));
    return false;
  }
  if (!trust_) {
    if (index >= static_cast<int>(draws_.size()) || draws_[index].drawClass != record.drawClass) {
      mismatch_ = true;
      return false;
    }
    draws_[index].edgeCount = record.edgeCount;  // A count may follow an earlier argument's edge.
  }
  bool takes = false;
  // An edge number at or past this draw's count leaves it ordinary. For example, a Choice of 3 has
  // 2 edges, so edge 2 is not taken.
  if (mode_ == Mode::Alone) takes = index == varied_ && edge_ < record.edgeCount;
  if (mode_ == Mode::AllIntegers) takes = IsInteger(record.drawClass);
  if (mode_ == Mode::AllFloats) takes = IsFloat(record.drawClass);
  if (takes && !described_) {
    // This uses the draw's own name, not DrawName, because no probe record may exist to number
    // repeats against.
    AppendToCurrentCall("%s %s = %s", firstAdded_ ? "" : ",", record.name.c_str(), EdgeText(record, edge_).c_str());
    firstAdded_ = false;
  }
  return takes;
}

// The same modulo as in EdgeText keeps the value that is handed out equal to the one described.
int32_t PlatformSweepSource::Int(const char* name, int32_t ordinary) {
  if (!Takes(Record(DrawClass::Int, static_cast<int>(std::size(kIntEdges)), name))) return ordinary;
  return kIntEdges[edge_ % std::size(kIntEdges)];
}

uint32_t PlatformSweepSource::Unsigned(const char* name, uint32_t ordinary) {
  if (!Takes(Record(DrawClass::Unsigned, static_cast<int>(std::size(kUnsignedEdges)), name))) return ordinary;
  return kUnsignedEdges[edge_ % std::size(kUnsignedEdges)];
}

uint64_t PlatformSweepSource::Size(const char* name, uint64_t ordinary) {
  if (!Takes(Record(DrawClass::Size, static_cast<int>(std::size(kSizeEdges)), name))) return ordinary;
  return kSizeEdges[edge_ % std::size(kSizeEdges)];
}

float PlatformSweepSource::Float(const char* name, float ordinary) {
  if (!Takes(Record(DrawClass::Float, static_cast<int>(std::size(kFloatEdges)), name))) return ordinary;
  return kFloatEdges[edge_ % std::size(kFloatEdges)];
}

double PlatformSweepSource::Double(const char* name, double ordinary) {
  if (!Takes(Record(DrawClass::Double, static_cast<int>(std::size(kDoubleEdges)), name))) return ordinary;
  return kDoubleEdges[edge_ % std::size(kDoubleEdges)];
}

const char* PlatformSweepSource::Text(const char* name, const char* ordinary) {
  // The index is read before Takes advances at_, so each text draw owns one slot of texts_. Its
  // pointer stays good until the same draw number is made again in a later run.
  const int index = at_;
  const bool takes = Takes(Record(DrawClass::Text, kTextEdgeTotal, name));
  if (texts_.size() <= static_cast<size_t>(index)) texts_.resize(index + 1);
  // A null ordinary text is handed out as an empty string.
  texts_[index] = takes ? TextEdgeAt(edge_) : ordinary ? ordinary : "";
  return texts_[index].c_str();
}

// There is a single edge, null, so this returns true only for the run that varies this draw.
bool PlatformSweepSource::Null(const char* name) { return Takes(Record(DrawClass::Nullable, 1, name)); }

// A length takes its edge only in Alone mode. Takes has already checked edge_ against the count
// there, so edges[edge_] is in range.
int32_t PlatformSweepSource::Length(const char* name, int32_t ordinary, int32_t capacity, bool negativesAllowed) {
  const std::vector<int32_t> edges = LengthEdges(capacity, negativesAllowed);
  const int count = static_cast<int>(edges.size());
  if (!Takes(Record(DrawClass::Length, count, name, std::vector<int64_t>(edges.begin(), edges.end()), capacity)) ||
      mode_ != Mode::Alone)
    return ordinary;
  return edges[edge_];
}

int64_t PlatformSweepSource::Value(const char* name, std::initializer_list<int64_t> values) {
  const std::vector<int64_t> edges = ValueEdges(values);
  // The ordinary value is the first one listed, or 0 when the list is empty.
  const int64_t ordinary = values.size() > 0 ? *values.begin() : 0;
  if (!Takes(Record(DrawClass::Value, static_cast<int>(edges.size()), name, edges)) || mode_ != Mode::Alone)
    return ordinary;
  return edges[edge_];
}

int PlatformSweepSource::Choice(const char* name, int count) {
  // A choice of `count` fixtures has count - 1 edges, choices 1 to count - 1. For example, count 6
  // with edge 0 gives choice 1, and a count of 1 is never varied.
  if (!Takes(Record(DrawClass::Choice, count - 1, name)) || mode_ != Mode::Alone) return 0;
  return edge_ + 1;
}

}  // namespace platform_calls
