// The platform sweep's argument source: the edges of each draw class and their replay.
#include "platform_sweep_source.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace platform_calls {

char g_currentPlatformCall[1024];

namespace {

constexpr int kTextEdgeTotal = kTextEdgeCount + static_cast<int>(std::size(kPlatformTextEdges));

std::vector<int32_t> LengthEdges(int32_t capacity, bool negativesAllowed) {
  std::vector<int32_t> edges = {0, 1, capacity - 1, capacity};
  if (negativesAllowed) edges.insert(edges.end(), {-1, INT_MIN});
  return edges;
}

}  // namespace

std::vector<int64_t> ValueEdges(std::initializer_list<int64_t> values) {
  std::vector<int64_t> edges(values.begin() + (values.size() > 0 ? 1 : 0), values.end());
  if (values.size() > 0) {
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    if (*low > INT64_MIN) edges.push_back(*low - 1);
    if (*high < INT64_MAX) edges.push_back(*high + 1);
  }
  for (int64_t edge : {int64_t{-1}, int64_t{INT_MIN}, int64_t{INT_MAX}, int64_t{UINT32_MAX}})
    if (std::find(values.begin(), values.end(), edge) == values.end() &&
        std::find(edges.begin(), edges.end(), edge) == edges.end())
      edges.push_back(edge);
  return edges;
}

void PlatformSweepSource::Begin(Mode mode, int varied, int edge) {
  mode_ = mode;
  varied_ = varied;
  edge_ = edge;
  at_ = 0;
  mismatch_ = false;
  if (mode == Mode::Probe) draws_.clear();
}

bool PlatformSweepSource::Matched() const {
  return trust_ || (!mismatch_ && (mode_ == Mode::Probe || at_ == static_cast<int>(draws_.size())));
}

void AppendToCurrentCall(const char* format, ...) {
  const size_t used = std::strlen(g_currentPlatformCall);
  if (used + 1 >= sizeof g_currentPlatformCall) return;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(g_currentPlatformCall + used, sizeof g_currentPlatformCall - used, format, arguments);
  va_end(arguments);
}

bool PlatformSweepSource::Takes(DrawClass drawClass, int edgeCount, const char* name) {
  const int index = at_++;
  if (mode_ == Mode::Probe) {
    draws_.push_back({drawClass, edgeCount, name});
    if (record_) {
      std::fprintf(record_, "%d %d %s\n", static_cast<int>(drawClass), edgeCount, name);
      std::fflush(record_);
    }
    return false;
  }
  if (!trust_) {
    if (index >= static_cast<int>(draws_.size()) || draws_[index].drawClass != drawClass) {
      mismatch_ = true;
      return false;
    }
    draws_[index].edgeCount = edgeCount;  // A count may follow an earlier argument's edge.
  }
  bool takes = false;
  if (mode_ == Mode::Alone) takes = index == varied_ && edge_ < edgeCount;
  if (mode_ == Mode::AllIntegers)
    takes = drawClass == DrawClass::Int || drawClass == DrawClass::Unsigned || drawClass == DrawClass::Size;
  if (mode_ == Mode::AllFloats) takes = drawClass == DrawClass::Float || drawClass == DrawClass::Double;
  if (takes) AppendToCurrentCall(" %s", name);
  return takes;
}

int32_t PlatformSweepSource::Int(const char* name, int32_t ordinary) {
  if (!Takes(DrawClass::Int, static_cast<int>(std::size(kIntEdges)), name)) return ordinary;
  const int32_t value = kIntEdges[edge_ % std::size(kIntEdges)];
  AppendToCurrentCall(" = %d", value);
  return value;
}

uint32_t PlatformSweepSource::Unsigned(const char* name, uint32_t ordinary) {
  if (!Takes(DrawClass::Unsigned, static_cast<int>(std::size(kUnsignedEdges)), name)) return ordinary;
  const uint32_t value = kUnsignedEdges[edge_ % std::size(kUnsignedEdges)];
  AppendToCurrentCall(" = %#x", value);
  return value;
}

uint64_t PlatformSweepSource::Size(const char* name, uint64_t ordinary) {
  if (!Takes(DrawClass::Size, static_cast<int>(std::size(kSizeEdges)), name)) return ordinary;
  const uint64_t value = kSizeEdges[edge_ % std::size(kSizeEdges)];
  AppendToCurrentCall(" = %#" PRIx64, value);
  return value;
}

float PlatformSweepSource::Float(const char* name, float ordinary) {
  if (!Takes(DrawClass::Float, static_cast<int>(std::size(kFloatEdges)), name)) return ordinary;
  const float value = kFloatEdges[edge_ % std::size(kFloatEdges)];
  AppendToCurrentCall(" = %g", static_cast<double>(value));
  return value;
}

double PlatformSweepSource::Double(const char* name, double ordinary) {
  if (!Takes(DrawClass::Double, static_cast<int>(std::size(kDoubleEdges)), name)) return ordinary;
  const double value = kDoubleEdges[edge_ % std::size(kDoubleEdges)];
  AppendToCurrentCall(" = %g", value);
  return value;
}

const char* PlatformSweepSource::Text(const char* name, const char* ordinary) {
  const int index = at_;
  const bool takes = Takes(DrawClass::Text, kTextEdgeTotal, name);
  if (texts_.size() <= static_cast<size_t>(index)) texts_.resize(index + 1);
  if (!takes) {
    texts_[index] = ordinary ? ordinary : "";
  } else {
    texts_[index] = edge_ < kTextEdgeCount ? TextEdge(edge_) : kPlatformTextEdges[edge_ - kTextEdgeCount];
    AppendToCurrentCall(" = text of %zu bytes \"%.40s\"", texts_[index].size(), texts_[index].c_str());
  }
  return texts_[index].c_str();
}

bool PlatformSweepSource::Null(const char* name) {
  if (!Takes(DrawClass::Nullable, 1, name)) return false;
  AppendToCurrentCall(" = null");
  return true;
}

int32_t PlatformSweepSource::Length(const char* name, int32_t ordinary, int32_t capacity, bool negativesAllowed) {
  const std::vector<int32_t> edges = LengthEdges(capacity, negativesAllowed);
  if (!Takes(DrawClass::Length, static_cast<int>(edges.size()), name) || mode_ != Mode::Alone) return ordinary;
  AppendToCurrentCall(" = %d (buffer of %d)", edges[edge_], capacity);
  return edges[edge_];
}

int64_t PlatformSweepSource::Value(const char* name, std::initializer_list<int64_t> values) {
  const std::vector<int64_t> edges = ValueEdges(values);
  const int64_t ordinary = values.size() > 0 ? *values.begin() : 0;
  if (!Takes(DrawClass::Value, static_cast<int>(edges.size()), name) || mode_ != Mode::Alone) return ordinary;
  AppendToCurrentCall(" = %" PRId64, edges[edge_]);
  return edges[edge_];
}

int PlatformSweepSource::Choice(const char* name, int count) {
  if (!Takes(DrawClass::Choice, count - 1, name) || mode_ != Mode::Alone) return 0;
  AppendToCurrentCall(" = choice %d", edge_ + 1);
  return edge_ + 1;
}

}  // namespace platform_calls
