// The filter graph manager: holds filters by name, connects pins directly or through the
// registered filter classes, renders an output pin (the graph's own filters first, then the
// registered ones, recursively), renders a file through a file source, changes the state of every
// filter in the platform's order (renderers first, sources last), hands out the reference clock
// and gathers the filters' events, with completion once every connected renderer has reported.
//
// Threads: the graph's methods take one recursive lock. Events arrive on streaming threads and
// take only the event lock, so a streaming thread that reports never waits for a state change
// that waits for it.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dshow/graph_parts.h"
#include "platform/dshow_position.h"
#include "platform/kernel.h"

namespace platform {
namespace {

// Releases an interface when it goes.
template <typename Interface>
struct Held {
  // The one reference this wrapper owns: the one-pointer constructor adopts a reference the caller
  // already had and adds none, while a copy adds its own. Assignment is deleted, so no held
  // pointer is ever overwritten without its release.
  Interface* pointer = nullptr;
  Held() = default;
  explicit Held(Interface* p) : pointer(p) {}
  // Copies AddRef so each copy releases independently in its destructor; this is what lets a
  // vector of held pins or filters be returned and copied freely.
  Held(const Held& other) : pointer(other.pointer) {
    if (pointer) pointer->AddRef();
  }
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (pointer) pointer->Release();
  }
  Interface* operator->() const { return pointer; }
  explicit operator bool() const { return pointer != nullptr; }
};

// Each pin the enumerator returns already carries a reference, which the Held adopts. A filter
// whose enumerator cannot be had yields an empty list rather than an error, so callers treat it as
// a filter with no pins.
std::vector<Held<IPin>> PinsOf(IBaseFilter* filter) {
  std::vector<Held<IPin>> pins;
  IEnumPins* lister = nullptr;
  if (FAILED(filter->EnumPins(&lister)) || !lister) return pins;
  IPin* pin = nullptr;
  ULONG fetched = 0;
  while (lister->Next(1, &pin, &fetched) == S_OK && fetched == 1) pins.emplace_back(pin);
  lister->Release();
  return pins;
}

PIN_DIRECTION DirectionOf(IPin* pin) {
  // If QueryDirection fails the pin is taken as an input, so callers that look only for outputs
  // skip it.
  PIN_DIRECTION direction = PINDIR_INPUT;
  pin->QueryDirection(&direction);
  return direction;
}

// ConnectedTo hands back an added reference to the peer; it is released at once because only the
// yes or no is wanted.
bool IsConnected(IPin* pin) {
  IPin* peer = nullptr;
  if (pin->ConnectedTo(&peer) == S_OK && peer) {
    peer->Release();
    return true;
  }
  return false;
}

// QueryPinInfo returns the owning filter with a reference added, which the Held adopts; a failed
// query or a pin with no owner gives an empty Held.
Held<IBaseFilter> OwnerOf(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return Held<IBaseFilter>();
  return Held<IBaseFilter>(info.pFilter);
}

// A renderer has input pins and no output pin.
bool IsRenderer(IBaseFilter* filter, bool mustBeConnected) {
  // The first output pin found makes the filter a non-renderer at once. With mustBeConnected, at
  // least one input must be linked; a filter with no pins at all never counts.
  bool hasInput = false, connected = false;
  for (const Held<IPin>& pin : PinsOf(filter)) {
    if (DirectionOf(pin.pointer) == PINDIR_OUTPUT) return false;
    hasInput = true;
    connected = connected || IsConnected(pin.pointer);
  }
  return hasInput && (connected || !mustBeConnected);
}

// Enumerates a fixed list of filters taken when it was made, so filters added or removed later are
// not seen. Each filter handed out gets a reference for the caller.
class FilterLister final : public ComObject<FilterLister, IEnumFilters> {
 public:
  static constexpr const IID* kInterfaceIds[] = {&IID_IEnumFilters};
  explicit FilterLister(std::vector<Held<IBaseFilter>> filters, size_t at = 0)
      : m_filters(std::move(filters)), m_at(at) {}

  HRESULT Next(ULONG wanted, IBaseFilter** filters, ULONG* fetched) override {
    // The count pointer may be null only when one filter is asked for, per the enumerator
    // convention.
    if (!filters || (wanted > 1 && !fetched)) return E_POINTER;
    ULONG count = 0;
    while (count < wanted && m_at < m_filters.size()) {
      filters[count] = m_filters[m_at++].pointer;
      filters[count++]->AddRef();
    }
    if (fetched) *fetched = count;
    // Fewer than asked (for example 3 wanted with 2 left) returns S_FALSE with the true count
    // written.
    return count == wanted ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    // Clamped to the end, so skipping past the last filter leaves the position at the end and
    // reports S_FALSE.
    m_at = std::min(m_filters.size(), m_at + count);
    return m_at < m_filters.size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    m_at = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumFilters** copy) override {
    if (!copy) return E_POINTER;
    *copy = new FilterLister(m_filters, m_at);
    return S_OK;
  }

 private:
  std::vector<Held<IBaseFilter>> m_filters;
  size_t m_at;
};

// Caps the recursion of rendering, connecting through inserted filters and measuring depth, so a
// cycle of filters or an endless chain of converters stops.
constexpr int kDeepestRender = 16;

// Reference-time sums stop at the type's ends: a program may run the graph from any start time and
// hand it any clock.
REFERENCE_TIME SaturatedSum(REFERENCE_TIME a, REFERENCE_TIME b) {
  // On overflow the result is pinned to the end it ran past: adding 10 to INT64_MAX - 5 gives
  // INT64_MAX, and a negative b can only overflow downward.
  REFERENCE_TIME sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b < 0 ? INT64_MIN : INT64_MAX;
}
REFERENCE_TIME SaturatedDifference(REFERENCE_TIME a, REFERENCE_TIME b) {
  // Subtracting a negative b can only overflow upward, so that case gives INT64_MAX and the other
  // INT64_MIN.
  REFERENCE_TIME difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? INT64_MAX : INT64_MIN;
}

// A deep copy of a media type for later, and its release.
struct HeldType {
  bool present = false;
  AM_MEDIA_TYPE type{};
  // The format block is copied into new task memory so the copy outlives the caller's type; if
  // that allocation fails the copy keeps no format (null pointer, size 0). A null source leaves
  // present false, which later means no type.
  explicit HeldType(const AM_MEDIA_TYPE* source) {
    if (!source) return;
    present = true;
    type = *source;
    type.pbFormat = nullptr;
    type.cbFormat = 0;
    if (source->cbFormat && source->pbFormat) {
      type.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
      if (type.pbFormat) {
        std::memcpy(type.pbFormat, source->pbFormat, source->cbFormat);
        type.cbFormat = source->cbFormat;
      }
    }
    // The pUnk interface is shared, not copied, so its reference count is raised here and dropped
    // in the destructor.
    if (type.pUnk) type.pUnk->AddRef();
  }
  HeldType(const HeldType&) = delete;
  HeldType& operator=(const HeldType&) = delete;
  ~HeldType() {
    if (type.pbFormat) CoTaskMemFree(type.pbFormat);
    if (type.pUnk) type.pUnk->Release();
  }
};

class FilterGraph final : public ComObject<FilterGraph, IFilterGraph2, IMediaControl, IMediaEvent, IMediaEventSink,
                                           IBasicAudio, IMediaFilter, IMediaSeeking> {
 public:
  // IFilterGraph, IGraphBuilder and IFilterGraph2 all resolve to the IFilterGraph2 pointer, which
  // derives from both; IPersist is answered through IMediaFilter, which derives from it.
  void* InterfaceFor(REFIID iid) {
    if (iid == IID_IUnknown || iid == IID_IFilterGraph || iid == IID_IGraphBuilder || iid == IID_IFilterGraph2)
      return static_cast<IFilterGraph2*>(this);
    if (iid == IID_IMediaControl) return static_cast<IMediaControl*>(this);
    if (iid == IID_IMediaEvent) return static_cast<IMediaEvent*>(this);
    if (iid == IID_IMediaEventSink) return static_cast<IMediaEventSink*>(this);
    if (iid == IID_IBasicAudio) return static_cast<IBasicAudio*>(this);
    if (iid == IID_IMediaFilter || iid == IID_IPersist) return static_cast<IMediaFilter*>(this);
    if (iid == IID_IMediaSeeking) return static_cast<IMediaSeeking*>(this);
    return nullptr;
  }

  // Stopped, unlinked and out of the graph before their references go.
  void OnFinalRelease() {
    // Stopping first means no filter is streaming while the links are broken below.
    Stop();
    std::vector<Entry> filters;
    {
      std::lock_guard<std::recursive_mutex> lock(m_graphLock);
      // The list is taken out under the lock and worked on outside it, so the graph's own list is
      // empty while the filters are being let go.
      filters.swap(m_filters);
    }
    // Every pin of every filter is disconnected before any filter leaves the graph, so no filter
    // is torn down while still linked to another.
    for (Entry& entry : filters)
      for (const Held<IPin>& pin : PinsOf(entry.filter)) pin->Disconnect();
    for (Entry& entry : filters) {
      // Each filter is told it has left the graph before the graph's reference on it is dropped.
      entry.filter->JoinFilterGraph(nullptr, nullptr);
      entry.filter->Release();
    }
    if (m_clock) m_clock->Release();
  }

  // ---- IFilterGraph ----
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override {
    if (!filter) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    // Adding a filter already in the graph is refused rather than counted twice.
    if (Find(filter)) return E_INVALIDARG;
    // A null or empty name becomes "Filter". A taken name gets the first free numeric suffix: with
    // "Filter" and "Filter 1" present, the next becomes "Filter 2".
    std::u16string chosen = name && *name ? std::u16string(name) : std::u16string(u"Filter");
    if (NameTaken(chosen)) {
      for (int suffix = 1;; ++suffix) {
        std::u16string candidate = chosen + u" " + ToWide(suffix);
        if (!NameTaken(candidate)) {
          chosen = candidate;
          break;
        }
      }
    }
    // The filter joins before the graph takes its reference, so a filter that refuses leaves the
    // list unchanged.
    const HRESULT result = filter->JoinFilterGraph(static_cast<IFilterGraph2*>(this), chosen.c_str());
    if (FAILED(result)) return result;
    filter->AddRef();
    m_filters.push_back({filter, chosen});
    // A new filter is told the clock only once one exists or was chosen; after
    // SetSyncSource(nullptr) it is told it runs unclocked.
    if (m_clockChosen || m_clock) filter->SetSyncSource(m_clock);
    return S_OK;
  }

  HRESULT RemoveFilter(IBaseFilter* filter) override {
    if (!filter) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    const auto found = std::find_if(m_filters.begin(), m_filters.end(),
                                    [&](const Entry& e) { return e.filter == filter; });
    if (found == m_filters.end()) return VFW_E_NOT_FOUND;
    // A pin's Disconnect frees only its own side, so both the pin and its peer are disconnected
    // for each link.
    for (const Held<IPin>& pin : PinsOf(filter)) {
      IPin* peer = nullptr;
      if (pin->ConnectedTo(&peer) == S_OK && peer) {
        peer->Disconnect();
        peer->Release();
      }
      pin->Disconnect();
    }
    m_filters.erase(found);
    // The filter leaves the graph before the list's reference is released, matching the order of
    // OnFinalRelease.
    filter->JoinFilterGraph(nullptr, nullptr);
    filter->Release();
    return S_OK;
  }

  HRESULT EnumFilters(IEnumFilters** filters) override {
    if (!filters) return E_POINTER;
    *filters = new FilterLister(Snapshot());
    return S_OK;
  }

  HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override {
    if (!name || !filter) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    *filter = nullptr;
    // Names are unique within the graph (AddFilter makes them so), so the first match is the only
    // one.
    for (const Entry& entry : m_filters)
      if (entry.name == name) {
        *filter = entry.filter;
        entry.filter->AddRef();
        return S_OK;
      }
    return VFW_E_NOT_FOUND;
  }

  HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) override {
    if (!output || !input) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    // Links are changed only while stopped.
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    // Marks a connecting operation, so reconnections the filters ask for during this Connect are
    // queued and done when it ends.
    Operation operation(this);
    return output->Connect(input, type);
  }

  HRESULT Reconnect(IPin* pin) override { return ReconnectEx(pin, nullptr); }

  HRESULT Disconnect(IPin* pin) override {
    if (!pin) return E_POINTER;
    return pin->Disconnect();
  }

  HRESULT SetDefaultSyncSource() override {
    // The graph takes its own reference in SetSyncSource, so the one from creation is dropped
    // here.
    IReferenceClock* clock = CreateSystemClock();
    const HRESULT result = SetSyncSource(clock);
    clock->Release();
    return result;
  }

  // ---- IGraphBuilder ----
  // Both pins must be of filters in the graph: a filter put between them joins the graph, and one
  // linked to a filter outside it would be held by that filter once the graph lets it go.
  HRESULT Connect(IPin* output, IPin* input) override {
    if (!output || !input) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    // An owner that cannot be found comes back empty, and Find of null is false, so such a pin
    // also fails this check.
    if (!Find(OwnerOf(output).pointer) || !Find(OwnerOf(input).pointer)) return VFW_E_NOT_IN_GRAPH;
    Operation operation(this);
    // Tries a direct link first and then inserts registered filters between the pins, up to
    // kDeepestRender steps.
    return ConnectThrough(output, input, 0);
  }

  HRESULT Render(IPin* output) override {
    if (!output) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    if (DirectionOf(output) != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
    // Rendering starts only from a free output pin.
    if (IsConnected(output)) return VFW_E_ALREADY_CONNECTED;
    Operation operation(this);
    return RenderPin(output, 0);
  }

  HRESULT RenderFile(LPCWSTR file, LPCWSTR) override {
    if (!file) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    Operation operation(this);
    IBaseFilter* source = nullptr;
    // AddSourceFilter hands back a reference for this method, released at the end; the graph keeps
    // its own.
    HRESULT result = AddSourceFilter(file, file, &source);
    if (FAILED(result)) return result;
    // Every output of the source is tried even after one fails, so a file whose audio renders but
    // video does not still plays in part.
    int outputs = 0, rendered = 0;
    for (const Held<IPin>& pin : PinsOf(source)) {
      if (DirectionOf(pin.pointer) != PINDIR_OUTPUT) continue;
      ++outputs;
      const HRESULT pinResult = RenderPin(pin.pointer, 0);
      if (SUCCEEDED(pinResult)) ++rendered;
      if (pinResult == VFW_S_PARTIAL_RENDER) --rendered, ++outputs;
    }
    // With nothing rendered the source is taken out again, leaving the graph as it was before the
    // call.
    if (rendered == 0) {
      RemoveFilter(source);
      result = VFW_E_CANNOT_RENDER;
    } else {
      result = rendered < outputs ? VFW_S_PARTIAL_RENDER : S_OK;
    }
    source->Release();
    return result;
  }

  HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR filterName, IBaseFilter** filter) override {
    if (!file || !filter) return E_POINTER;
    *filter = nullptr;
    IBaseFilter* source = nullptr;
    // The file source is created, loaded and only then added, so a file that will not load never
    // enters the graph.
    HRESULT result = CoCreateInstance(CLSID_FileSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                      reinterpret_cast<void**>(&source));
    if (FAILED(result)) return result;
    IFileSourceFilter* loader = nullptr;
    result = source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&loader));
    if (SUCCEEDED(result)) {
      result = loader->Load(file, nullptr);
      loader->Release();
    }
    // With no filter name given, the file name serves as the filter's name.
    if (SUCCEEDED(result)) result = AddFilter(source, filterName ? filterName : file);
    // Any failure releases the creation reference; the filter is in the graph only if AddFilter
    // was the step that succeeded.
    if (FAILED(result)) {
      source->Release();
      return result;
    }
    *filter = source;
    return S_OK;
  }

  // Accepted and ignored, so callers that set them see success.
  HRESULT SetLogFile(DWORD_PTR) override { return S_OK; }
  HRESULT Abort() override { return S_OK; }
  HRESULT ShouldOperationContinue() override { return S_OK; }

  // ---- IFilterGraph2 ----
  HRESULT AddSourceFilterForMoniker(IMoniker*, IBindCtx*, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }

  // The graph must be stopped. Asked during a connection (a filter whose new link changes what
  // its other pin carries), it is done once that connection has finished, when no filter holds
  // its lock: done at once it would take the filters' locks in the opposite order.
  HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type) override {
    if (!pin) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    // Inside a connecting operation the request is queued with its own reference on the pin and a
    // deep copy of the type, since the caller's type need not live until the operation ends.
    // Returning S_OK here means queued, not done.
    if (m_operationDepth > 0) {
      pin->AddRef();
      // The explicit AddRef is the reference this temporary Held adopts; copying it into the queue
      // adds another and the temporary then releases its own, leaving the queue with one.
      m_pendingReconnections.push_back({Held<IPin>(pin), std::make_unique<HeldType>(type)});
      return S_OK;
    }
    return ReconnectNow(pin, type);
  }

  HRESULT ReconnectNow(IPin* pin, const AM_MEDIA_TYPE* type) {
    IPin* peer = nullptr;
    // Only a linked pin can be reconnected, and it may be either end of the link.
    if (pin->ConnectedTo(&peer) != S_OK || !peer) return VFW_E_NOT_CONNECTED;
    Held<IPin> heldPeer(peer);
    IPin* output = DirectionOf(pin) == PINDIR_OUTPUT ? pin : peer;
    IPin* input = output == pin ? peer : pin;
    // Both ends are freed before relinking, since each pin keeps its own side of the link; the
    // output then reconnects to the same input with the given type.
    output->Disconnect();
    input->Disconnect();
    ++m_reconnections;
    return output->Connect(input, type);
  }

  HRESULT RenderEx(IPin* output, DWORD, DWORD*) override { return Render(output); }

  // ---- IMediaControl and IMediaFilter ----
  HRESULT Run() override {
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    // Already running is success with nothing done, so the start time is not moved.
    if (m_state == State_Running) return S_OK;
    if (m_state == State_Stopped) {
      // A stopped graph is paused first, so the default clock exists and every filter is ready
      // before the start time is read.
      const HRESULT paused = Pause();
      if (FAILED(paused)) return paused;
    }
    // Resumed, the stream time goes on from where the pause held it; else it starts a little
    // ahead, so the first samples are not late the moment they are stamped.
    REFERENCE_TIME now = 0;
    REFERENCE_TIME start = 0;
    if (m_clock && SUCCEEDED(m_clock->GetTime(&now)))
      start = m_resumable ? SaturatedSum(m_runStart, SaturatedDifference(now, m_pausedAt)) : SaturatedSum(now, 100000);
    return Run(start);
  }

  HRESULT Run(REFERENCE_TIME start) override {
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    if (m_state == State_Stopped) {
      const HRESULT paused = Pause();
      if (FAILED(paused)) return paused;
    }
    // The renderers to wait on are fixed here, before any filter runs, so no completion can arrive
    // before the graph knows whom to count.
    BeginCompletionWatch();
    m_runStart = start;
    // Once running, the old pause reading no longer applies; the next Pause takes a fresh one.
    m_resumable = false;
    HRESULT result = S_OK;
    // Every filter is told, even after one fails; the first failure is the one returned and the
    // graph still counts as running.
    for (const Held<IBaseFilter>& filter : InStateOrder()) {
      const HRESULT filterResult = filter->Run(start);
      if (FAILED(filterResult) && SUCCEEDED(result)) result = filterResult;
    }
    m_state = State_Running;
    return result;
  }

  HRESULT Pause() override {
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    // The first pause with no clock ever chosen creates the system clock and gives it to every
    // filter; after SetSyncSource(nullptr) none is made.
    if (!m_clockChosen && !m_clock) {
      m_clock = CreateSystemClock();
      for (const Entry& entry : m_filters) entry.filter->SetSyncSource(m_clock);
    }
    // The clock is read only when pausing a running graph; this reading is what Run uses to resume
    // the stream time where it stopped.
    if (m_state == State_Running && m_clock && SUCCEEDED(m_clock->GetTime(&m_pausedAt))) m_resumable = true;
    HRESULT result = S_OK;
    for (const Held<IBaseFilter>& filter : InStateOrder()) {
      const HRESULT filterResult = filter->Pause();
      if (FAILED(filterResult) && SUCCEEDED(result)) result = filterResult;
    }
    m_state = State_Paused;
    return result;
  }

  HRESULT Stop() override {
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    HRESULT result = S_OK;
    // The first failure is kept, but every filter is still stopped.
    for (const Held<IBaseFilter>& filter : InStateOrder()) {
      const HRESULT filterResult = filter->Stop();
      if (FAILED(filterResult) && SUCCEEDED(result)) result = filterResult;
    }
    m_state = State_Stopped;
    m_resumable = false;
    {
      // Completion and watching are reset under the event lock, and the stop count rises, so a
      // waiter sees that a stop came while it waited.
      std::lock_guard<std::mutex> events(m_eventMutex);
      m_completion = 0;
      m_watching = false;
      ++m_stops;
    }
    // Wakes every waiter in WaitForCompletion and GetEvent so each checks again.
    m_eventArrived.notify_all();
    return result;
  }

  HRESULT GetState(LONG, OAFilterState* state) override {
    if (!state) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    *state = m_state;
    return S_OK;
  }

  HRESULT GetState(DWORD, FILTER_STATE* state) override {
    if (!state) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    *state = m_state;
    return S_OK;
  }

  HRESULT RenderFile(LPCWSTR file) override { return RenderFile(file, nullptr); }
  // Stops at once rather than waiting for the filters to be ready.
  HRESULT StopWhenReady() override { return Stop(); }

  HRESULT GetClassID(CLSID* classId) override {
    if (!classId) return E_POINTER;
    *classId = CLSID_FilterGraph;
    return S_OK;
  }

  // Null runs the graph unclocked: every filter is told so.
  HRESULT SetSyncSource(IReferenceClock* clock) override {
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    // The new clock is added before the old one is released, so passing the clock already held
    // does not free it in between.
    if (clock) clock->AddRef();
    if (m_clock) m_clock->Release();
    m_clock = clock;
    m_clockChosen = true;
    m_resumable = false;  // A pause read on another clock says nothing on this one.
    HRESULT result = S_OK;
    for (const Entry& entry : m_filters) {
      const HRESULT filterResult = entry.filter->SetSyncSource(clock);
      if (FAILED(filterResult) && SUCCEEDED(result)) result = filterResult;
    }
    return result;
  }

  HRESULT GetSyncSource(IReferenceClock** clock) override {
    if (!clock) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    *clock = m_clock;
    if (m_clock) m_clock->AddRef();
    return S_OK;
  }

  // ---- IMediaEventSink and IMediaEvent ----
  HRESULT Notify(LONG code, LONG_PTR first, LONG_PTR second) override {
    {
      // Only the event lock is taken: streaming threads call this, and must not wait on the graph
      // lock a state change holds while it waits for them.
      std::lock_guard<std::mutex> lock(m_eventMutex);
      if (code == EC_COMPLETE) {
        // Completion is the graph's: it comes once every connected renderer has reported. The
        // second value is the reporting filter.
        auto* filter = reinterpret_cast<IBaseFilter*>(second);
        // A report is counted once per renderer, and only from renderers fixed at the start of the
        // run. Example: with renderers A and B, A reporting twice leaves one counted and only B's
        // report completes.
        if (m_watching && std::find(m_reported.begin(), m_reported.end(), filter) == m_reported.end() &&
            std::find(m_renderers.begin(), m_renderers.end(), filter) != m_renderers.end())
          m_reported.push_back(filter);
        // A completion already set (including an abort) stops a second one, so EC_COMPLETE is
        // queued once per run.
        if (m_watching && m_completion == 0 && m_reported.size() == m_renderers.size()) {
          m_completion = EC_COMPLETE;
          m_events.push_back({EC_COMPLETE, S_OK, 0});
        }
      } else {
        // An abort ends any wait for completion with that code, and is also queued as an event.
        if (code == EC_ERRORABORT && m_completion == 0) m_completion = EC_ERRORABORT;
        m_events.push_back({code, first, second});
      }
    }
    // Notified after the lock is released, so woken waiters do not block at once on it.
    m_eventArrived.notify_all();
    return S_OK;
  }

  HRESULT GetEventHandle(OAEVENT*) override { return E_NOTIMPL; }

  HRESULT GetEvent(LONG* code, LONG_PTR* first, LONG_PTR* second, LONG timeoutMilliseconds) override {
    if (!code || !first || !second) return E_POINTER;
    std::unique_lock<std::mutex> lock(m_eventMutex);
    // A negative timeout waits without limit; running out of time gives E_ABORT.
    if (!WaitFor(lock, timeoutMilliseconds, [&] { return !m_events.empty(); })) return E_ABORT;
    const Event event = m_events.front();
    m_events.pop_front();
    *code = event.code;
    *first = event.first;
    *second = event.second;
    return S_OK;
  }

  // A graph that is not running completes nothing: it answers VFW_E_WRONG_STATE at once, unless a
  // completion came before it was paused. A wait ends when the graph stops, as nothing can come.
  HRESULT WaitForCompletion(LONG timeoutMilliseconds, LONG* code) override {
    if (!code) return E_POINTER;
    *code = 0;
    // The graph lock is released before waiting, so Stop, which needs it, can run and end the
    // wait.
    std::unique_lock<std::recursive_mutex> graphLock(m_graphLock);  // Held only to read the state.
    std::unique_lock<std::mutex> lock(m_eventMutex);
    const bool running = m_state == State_Running;
    graphLock.unlock();
    if (m_completion == 0 && !running) return VFW_E_WRONG_STATE;
    // The stop count seen now: a wait ends when it changes, even if the graph is run again before
    // the waiter wakes.
    const unsigned stops = m_stops;
    if (!WaitFor(lock, timeoutMilliseconds, [&] { return m_completion != 0 || m_stops != stops; })) return E_ABORT;
    // Woken by a stop with no completion, the wait reports the wrong state rather than a code.
    if (m_completion == 0) return VFW_E_WRONG_STATE;
    *code = m_completion;
    return S_OK;
  }

  HRESULT CancelDefaultHandling(LONG) override { return S_OK; }
  HRESULT RestoreDefaultHandling(LONG) override { return S_OK; }
  HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

  // ---- IBasicAudio: the first filter that has it answers ----
  HRESULT put_Volume(LONG volume) override {
    // Volume goes only to the first filter in the graph's order that has IBasicAudio, not to every
    // one.
    return WithAudio([&](IBasicAudio* audio) { return audio->put_Volume(volume); });
  }
  HRESULT get_Volume(LONG* volume) override {
    return WithAudio([&](IBasicAudio* audio) { return audio->get_Volume(volume); });
  }
  HRESULT put_Balance(LONG balance) override {
    return WithAudio([&](IBasicAudio* audio) { return audio->put_Balance(balance); });
  }
  HRESULT get_Balance(LONG* balance) override {
    return WithAudio([&](IBasicAudio* audio) { return audio->get_Balance(balance); });
  }

  // ---- IMediaSeeking: the connected renderers that seek answer; questions go to the first,
  // changes to all ----
  HRESULT GetCapabilities(DWORD* capabilities) override {
    // Questions are answered by the first connected renderer that can seek, in the graph's order.
    return AskSeeker([&](IMediaSeeking* s) { return s->GetCapabilities(capabilities); });
  }
  HRESULT CheckCapabilities(DWORD* capabilities) override {
    return AskSeeker([&](IMediaSeeking* s) { return s->CheckCapabilities(capabilities); });
  }
  HRESULT IsFormatSupported(const GUID* format) override {
    return AskSeeker([&](IMediaSeeking* s) { return s->IsFormatSupported(format); });
  }
  HRESULT QueryPreferredFormat(GUID* format) override {
    return AskSeeker([&](IMediaSeeking* s) { return s->QueryPreferredFormat(format); });
  }
  HRESULT GetTimeFormat(GUID* format) override {
    return AskSeeker([&](IMediaSeeking* s) { return s->GetTimeFormat(format); });
  }
  HRESULT IsUsingTimeFormat(const GUID* format) override {
    return AskSeeker([&](IMediaSeeking* s) { return s->IsUsingTimeFormat(format); });
  }
  HRESULT SetTimeFormat(const GUID* format) override {
    // A change goes to every seeking renderer so their time formats stay alike; the first failure
    // is returned.
    return TellSeekers([&](IMediaSeeking* s) { return s->SetTimeFormat(format); });
  }
  HRESULT GetDuration(LONGLONG* duration) override {
    return AskSeeker([&](IMediaSeeking* s) { return s->GetDuration(duration); });
  }
  HRESULT GetStopPosition(LONGLONG* stop) override {
    return AskSeeker([&](IMediaSeeking* s) { return s->GetStopPosition(stop); });
  }
  HRESULT GetCurrentPosition(LONGLONG* current) override {
    return AskSeeker([&](IMediaSeeking* s) { return s->GetCurrentPosition(current); });
  }
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                            const GUID* sourceFormat) override {
    return AskSeeker(
        [&](IMediaSeeking* s) { return s->ConvertTimeFormat(target, targetFormat, source, sourceFormat); });
  }
  // A new current position starts the stream time again, as the sources stamp its samples from 0:
  // a running graph is paused for it and run from a new start time (run on, every sample of the
  // new position would be late), and a paused one is not resumed where it stood.
  HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override {
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    // A flag set with no positioning bits for the current position leaves the stream time alone;
    // only the stop may change.
    const bool moves = (currentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning;
    const bool restart = moves && m_state == State_Running;
    // Pausing a running graph records it as resumable, and moves then clears that below, so the
    // Run that follows computes a fresh start ahead of the clock instead of resuming the old
    // stream time.
    if (restart) Pause();
    const HRESULT result =
        TellSeekers([&](IMediaSeeking* s) { return s->SetPositions(current, currentFlags, stop, stopFlags); });
    // A paused graph that was moved must not resume from the old pause reading either.
    if (moves) m_resumable = false;
    if (restart) Run();
    return result;
  }
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override {
    return AskSeeker([&](IMediaSeeking* s) { return s->GetPositions(current, stop); });
  }
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override {
    return AskSeeker([&](IMediaSeeking* s) { return s->GetAvailable(earliest, latest); });
  }
  HRESULT SetRate(double rate) override {
    return TellSeekers([&](IMediaSeeking* s) { return s->SetRate(rate); });
  }
  HRESULT GetRate(double* rate) override {
    return AskSeeker([&](IMediaSeeking* s) { return s->GetRate(rate); });
  }
  HRESULT GetPreroll(LONGLONG* preroll) override {
    return AskSeeker([&](IMediaSeeking* s) { return s->GetPreroll(preroll); });
  }

 private:
  // Only renderers with at least one input linked count, and each seeker carries a reference from
  // QueryInterface.
  std::vector<Held<IMediaSeeking>> Seekers() {
    std::vector<Held<IMediaSeeking>> seekers;
    for (const Held<IBaseFilter>& filter : Snapshot()) {
      IMediaSeeking* seeking = nullptr;
      if (IsRenderer(filter.pointer, true) &&
          SUCCEEDED(filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking))) && seeking)
        seekers.emplace_back(seeking);
    }
    return seekers;
  }
  template <typename Call>
  HRESULT AskSeeker(Call call) {
    const std::vector<Held<IMediaSeeking>> seekers = Seekers();
    // With no seeking renderer the graph answers E_NOTIMPL without touching the arguments.
    return seekers.empty() ? E_NOTIMPL : call(seekers.front().pointer);
  }
  template <typename Call>
  HRESULT TellSeekers(Call call) {
    const std::vector<Held<IMediaSeeking>> seekers = Seekers();
    if (seekers.empty()) return E_NOTIMPL;
    HRESULT result = S_OK;
    for (const Held<IMediaSeeking>& seeker : seekers) {
      // Every seeker is told even after one fails, so the renderers do not end up split between
      // old and new settings.
      const HRESULT one = call(seeker.pointer);
      if (FAILED(one) && SUCCEEDED(result)) result = one;
    }
    return result;
  }

  struct Entry {
    // Released when the filter is removed or the graph goes.
    IBaseFilter* filter;  // One reference held.
    std::u16string name;
  };
  struct Event {
    LONG code;
    LONG_PTR first;
    LONG_PTR second;
  };

  // Digits are ASCII, so each char maps straight onto its char16_t.
  static std::u16string ToWide(int number) {
    std::u16string text;
    for (char c : std::to_string(number)) text.push_back(static_cast<char16_t>(c));
    return text;
  }
  bool NameTaken(const std::u16string& name) const {
    return std::any_of(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.name == name; });
  }
  // Compares pointers only, so it finds a filter by the identity it was added with.
  bool Find(IBaseFilter* filter) const {
    return std::any_of(m_filters.begin(), m_filters.end(), [&](const Entry& e) { return e.filter == filter; });
  }
  std::vector<Held<IBaseFilter>> Snapshot() {
    // Takes the recursive lock, so it can be called both from outside and from methods already
    // holding it.
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    std::vector<Held<IBaseFilter>> filters;
    for (const Entry& entry : m_filters) {
      // Each filter gets a reference of its own, so the copy stays usable while the rendering code
      // adds and removes filters from the real list.
      entry.filter->AddRef();
      filters.emplace_back(entry.filter);
    }
    return filters;
  }

  // Steps from the filter to the farthest renderer downstream of it.
  int Depth(IBaseFilter* filter, int guard) {
    // The guard stops a looped chain from recursing forever; past the limit a filter counts as
    // depth 0.
    if (guard > kDeepestRender) return 0;
    int depth = 0;
    for (const Held<IPin>& pin : PinsOf(filter)) {
      if (DirectionOf(pin.pointer) != PINDIR_OUTPUT) continue;
      IPin* peer = nullptr;
      if (pin->ConnectedTo(&peer) != S_OK || !peer) continue;
      Held<IPin> heldPeer(peer);
      Held<IBaseFilter> downstream = OwnerOf(peer);
      // Example: source, decoder and renderer in a chain give the renderer 0, the decoder 1 and
      // the source 2; with two branches the longer one wins.
      if (downstream) depth = std::max(depth, 1 + Depth(downstream.pointer, guard + 1));
    }
    return depth;
  }

  // Renderers first, sources last, so no filter delivers to one that is not ready.
  std::vector<Held<IBaseFilter>> InStateOrder() {
    std::vector<Held<IBaseFilter>> filters = Snapshot();
    std::vector<std::pair<int, size_t>> order;
    for (size_t i = 0; i < filters.size(); ++i) order.push_back({Depth(filters[i].pointer, 0), i});
    // Sorted by depth, then by index, so filters at the same depth keep the order they were added
    // in.
    std::stable_sort(order.begin(), order.end());
    std::vector<Held<IBaseFilter>> sorted;
    for (const auto& [depth, index] : order) sorted.push_back(filters[index]);
    return sorted;
  }

  void BeginCompletionWatch() {
    std::vector<IBaseFilter*> renderers;
    for (const Held<IBaseFilter>& filter : Snapshot())
      if (IsRenderer(filter.pointer, true)) renderers.push_back(filter.pointer);
    std::lock_guard<std::mutex> lock(m_eventMutex);
    // Already watching (a run after a pause, with no stop between) keeps the renderers and reports
    // gathered so far, so a completion reported before the pause still counts.
    if (m_watching) return;
    m_watching = true;
    m_renderers = renderers;
    m_reported.clear();
    m_completion = 0;
    // With no connected renderer nothing could report, so completion is queued at once.
    if (m_renderers.empty()) {
      m_completion = EC_COMPLETE;
      m_events.push_back({EC_COMPLETE, S_OK, 0});
      m_eventArrived.notify_all();
    }
  }

  template <typename Condition>
  bool WaitFor(std::unique_lock<std::mutex>& lock, LONG timeoutMilliseconds, Condition condition) {
    if (timeoutMilliseconds < 0) {
      // No timeout: waits until the condition holds, so it always returns true.
      m_eventArrived.wait(lock, condition);
      return true;
    }
    // False when the time ran out with the condition still false.
    return m_eventArrived.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), condition);
  }

  template <typename Call>
  HRESULT WithAudio(Call call) {
    // Filters are asked in the order they were added; the first that exposes IBasicAudio answers
    // and the rest are not tried.
    for (const Held<IBaseFilter>& filter : Snapshot()) {
      IBasicAudio* audio = nullptr;
      if (SUCCEEDED(filter->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio))) && audio) {
        const HRESULT result = call(audio);
        audio->Release();
        return result;
      }
    }
    return E_NOTIMPL;
  }

  HRESULT ConnectThrough(IPin* output, IPin* input, int depth) {
    // A direct link is tried first; past the depth limit no filter is inserted, and any success is
    // reported as S_OK.
    HRESULT result = output->Connect(input, nullptr);
    if (SUCCEEDED(result) || depth >= kDeepestRender) return SUCCEEDED(result) ? S_OK : result;
    // Each registered class in turn: a new filter joins the graph, one of its inputs takes the
    // output, and each of its free outputs is tried, recursively, against the target input.
    for (const GraphFilterClass& candidate : GraphFilterClasses()) {
      Held<IBaseFilter> filter = MakeFilter(candidate);
      if (!filter) continue;
      for (const Held<IPin>& middleIn : PinsOf(filter.pointer)) {
        if (DirectionOf(middleIn.pointer) != PINDIR_INPUT || FAILED(output->Connect(middleIn.pointer, nullptr)))
          continue;
        for (const Held<IPin>& middleOut : PinsOf(filter.pointer)) {
          if (DirectionOf(middleOut.pointer) != PINDIR_OUTPUT || IsConnected(middleOut.pointer)) continue;
          if (SUCCEEDED(ConnectThrough(middleOut.pointer, input, depth + 1))) return S_OK;
        }
        // No path from this input: both ends of the link are freed before the next input is tried.
        output->Disconnect();
        middleIn->Disconnect();
      }
      // The inserted filter leaves the graph when no path through it was found; on success it
      // stays, held by the graph.
      RemoveFilter(filter.pointer);
    }
    return VFW_E_CANNOT_CONNECT;
  }

  // A new filter of the class, in the graph, or nothing.
  Held<IBaseFilter> MakeFilter(const GraphFilterClass& candidate) {
    IBaseFilter* filter = nullptr;
    if (FAILED(CoCreateInstance(candidate.classId, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&filter))) ||
        !filter)
      return Held<IBaseFilter>();
    Held<IBaseFilter> held(filter);
    // The graph takes its own reference on add; the returned Held keeps the one from creation, and
    // drops it on failure.
    if (FAILED(AddFilter(filter, candidate.name))) return Held<IBaseFilter>();
    return held;
  }

  // Connects the output to a free input of a filter and renders that filter's outputs.
  HRESULT TryFilter(IPin* output, IBaseFilter* filter, int depth) {
    for (const Held<IPin>& input : PinsOf(filter)) {
      // Inputs already linked are skipped, so a filter already in a chain takes another link only
      // on a free pin.
      if (DirectionOf(input.pointer) != PINDIR_INPUT || IsConnected(input.pointer)) continue;
      if (FAILED(output->Connect(input.pointer, nullptr))) continue;
      // The link stays only if something of the filter's outputs rendered; a filter with no
      // outputs renders at once.
      const HRESULT result = RenderOutputs(filter, depth);
      if (SUCCEEDED(result)) return result;
      // Failure undoes the link at both ends and the next free input is tried.
      output->Disconnect();
      input->Disconnect();
    }
    return VFW_E_CANNOT_RENDER;
  }

  HRESULT RenderPin(IPin* output, int depth) {
    // Past the depth limit the chain is abandoned rather than extended.
    if (depth > kDeepestRender) return VFW_E_CANNOT_RENDER;
    Held<IBaseFilter> owner = OwnerOf(output);
    // The graph's own filters first: that is how a filter added beforehand joins the chain.
    for (const Held<IBaseFilter>& filter : Snapshot()) {
      // A filter is never linked to itself.
      if (filter.pointer == owner.pointer) continue;
      const HRESULT result = TryFilter(output, filter.pointer, depth);
      if (SUCCEEDED(result)) return result;
    }
    // Only when no filter already in the graph can take the pin are new ones made from the
    // registered classes.
    for (const GraphFilterClass& candidate : GraphFilterClasses()) {
      Held<IBaseFilter> filter = MakeFilter(candidate);
      if (!filter) continue;
      const HRESULT result = TryFilter(output, filter.pointer, depth);
      if (SUCCEEDED(result)) return result;
      // A new filter that could not render the pin is taken out again, so failed attempts leave no
      // filters behind.
      RemoveFilter(filter.pointer);
    }
    return VFW_E_CANNOT_RENDER;
  }

  // S_OK when every output rendered (or there is none), VFW_S_PARTIAL_RENDER when some did.
  HRESULT RenderOutputs(IBaseFilter* filter, int depth) {
    int outputs = 0, rendered = 0;
    bool partial = false;
    for (const Held<IPin>& pin : PinsOf(filter)) {
      // Only free outputs count; a pin linked already, for instance by an earlier attempt, is
      // neither rendered again nor counted.
      if (DirectionOf(pin.pointer) != PINDIR_OUTPUT || IsConnected(pin.pointer)) continue;
      ++outputs;
      const HRESULT result = RenderPin(pin.pointer, depth + 1);
      if (SUCCEEDED(result)) ++rendered;
      // A partial result below carries up, so the root learns that some branch downstream did not
      // render.
      partial = partial || result == VFW_S_PARTIAL_RENDER;
    }
    if (outputs == 0) return S_OK;
    if (rendered == 0) return VFW_E_CANNOT_RENDER;
    // Example: two free outputs, one rendered, gives VFW_S_PARTIAL_RENDER; both rendered, with one
    // of them only in part, gives the same.
    return rendered < outputs || partial ? VFW_S_PARTIAL_RENDER : S_OK;
  }

  // Counts the graph's connecting operations in progress; the outermost one, ending, does the
  // reconnections asked for meanwhile.
  class Operation {
   public:
    // Every method that builds one takes the graph lock first, so it is destroyed, and runs the
    // queue, while that lock is still held.
    explicit Operation(FilterGraph* graph) : m_graph(graph) { ++m_graph->m_operationDepth; }
    ~Operation() {
      if (--m_graph->m_operationDepth > 0) return;
      // A reconnection may ask for another (the filter's other pin); a few rounds settle any chain.
      ++m_graph->m_operationDepth;
      // At most eight queued reconnections are done; whatever is still queued after that is
      // dropped.
      for (int round = 0; round < 8 && !m_graph->m_pendingReconnections.empty(); ++round) {
        const Reconnection& next = m_graph->m_pendingReconnections.front();
        // A type that was null when asked for is passed on as null.
        m_graph->ReconnectNow(next.pin.pointer, next.type->present ? &next.type->type : nullptr);
        m_graph->m_pendingReconnections.pop_front();
      }
      m_graph->m_pendingReconnections.clear();
      --m_graph->m_operationDepth;
    }

   private:
    FilterGraph* m_graph;
  };
  struct Reconnection {
    // Holds a reference so the pin lives until its reconnection is done or dropped.
    Held<IPin> pin;
    // Owned separately because HeldType cannot be copied or moved.
    std::unique_ptr<HeldType> type;
  };

  std::recursive_mutex m_graphLock;
  // Above zero while a connecting operation runs; ReconnectEx queues rather than acts.
  int m_operationDepth = 0;
  std::deque<Reconnection> m_pendingReconnections;
  std::vector<Entry> m_filters;
  FILTER_STATE m_state = State_Stopped;
  IReferenceClock* m_clock = nullptr;  // One reference held.
  bool m_clockChosen = false;          // SetSyncSource was called; null then means unclocked.
  // Counts reconnections done by ReconnectNow.
  int m_reconnections = 0;
  REFERENCE_TIME m_runStart = 0;  // The start time the filters last ran from.
  REFERENCE_TIME m_pausedAt = 0;  // The clock when a running graph was paused.
  bool m_resumable = false;       // Paused from running, with no seek or stop since.

  // Guards the event queue and completion state only; taken after the graph lock where both are
  // needed, as in Stop and WaitForCompletion.
  std::mutex m_eventMutex;
  std::condition_variable m_eventArrived;
  std::deque<Event> m_events;
  // True from the first Run until Stop; while true, completion reports are gathered against
  // m_renderers.
  bool m_watching = false;
  std::vector<IBaseFilter*> m_renderers;  // Connected renderers when the graph began running.
  // Renderers from m_renderers that have reported completion this run, each once.
  std::vector<IBaseFilter*> m_reported;
  // Zero until the run completes or aborts, then EC_COMPLETE or EC_ERRORABORT.
  LONG m_completion = 0;
  unsigned m_stops = 0;  // Counts Stop calls, so a wait sees one that came while it waited.
};

}  // namespace

HRESULT CreateFilterGraphObject(LPUNKNOWN outer, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // The graph cannot be aggregated, so an outer object is refused.
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* graph = new FilterGraph;
  const HRESULT result = graph->QueryInterface(iid, object);
  // Drops the reference from creation, so the caller is left with only the one QueryInterface
  // handed out; if QueryInterface fails, this release is the last.
  graph->Release();
  return result;
}

}  // namespace platform
