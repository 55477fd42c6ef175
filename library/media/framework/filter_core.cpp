// The filter core: state changes through the pins, graph membership, pin look-up and
// registration with the filter mapper.
#include "media/framework/filter_core.h"

#include <cstring>
#include <new>

#include "media/framework/pin_core.h"
#include "media/framework/pin_lister.h"

namespace {

// The platform's file-not-found code, which registration treats as nothing to undo.
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002);

}  // namespace

// The lock is only borrowed: the destructor never deletes it, and every state change, clock change
// and pin search below takes it.
Z_CFilterCore::Z_CFilterCore(const char* name, IUnknown* outer, Z_CLockSection* lock, REFCLSID classId)
    : Z_CInnerUnknown(name, outer), m_classId(classId), m_lock(lock) {}

Z_CFilterCore::Z_CFilterCore(const char* name, IUnknown* outer, Z_CLockSection* lock, REFCLSID classId, HRESULT*)
    : Z_CFilterCore(name, outer, lock, classId) {}

// The name copy comes from JoinFilterGraph and the clock reference from SetSyncSource. The graph
// and the event sink are not released, because no reference is held on either.
Z_CFilterCore::~Z_CFilterCore() {
  delete[] m_name;
  if (m_clock) m_clock->Release();
}

// IBaseFilter derives from IMediaFilter, which derives from IPersist, so one IBaseFilter pointer
// answers all three. Any other interface is left to the inner unknown.
HRESULT Z_CFilterCore::InnerQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist)
    return HandOutInterface(static_cast<IBaseFilter*>(this), out);
  if (iid == IID_IAMovieSetup) return HandOutInterface(static_cast<IAMovieSetup*>(this), out);
  return Z_CInnerUnknown::InnerQueryInterface(iid, out);
}

HRESULT Z_CFilterCore::GetClassID(CLSID* classId) {
  if (!classId) return E_POINTER;
  *classId = m_classId;
  return S_OK;
}

// Pins are deactivated only when the filter leaves Paused or Running, and only connected pins. The
// loop goes on past failures so every pin gets its call. The state becomes Stopped even when a pin
// failed. Example: if the second of three pins returns E_FAIL and the third returns E_OUTOFMEMORY,
// Stop returns E_FAIL.
HRESULT Z_CFilterCore::Stop() {
  Z_CScopedLock lock(m_lock);
  HRESULT firstFailure = S_OK;
  if (!IsStopped()) {
    const int count = CountPins();
    for (int index = 0; index < count; ++index) {
      Z_CPinCore* pin = PinAt(index);
      if (!pin || !pin->IsConnected()) continue;
      const HRESULT result = pin->OnDeactivate();
      // firstFailure is still a success code until the first pin fails, so later failures do not
      // overwrite it.
      if (FAILED(result) && SUCCEEDED(firstFailure)) firstFailure = result;
    }
  }
  m_state = State_Stopped;
  return firstFailure;
}

// Pins are activated only on the way out of Stopped; from Running, Pause just changes the state.
// At the first failure the call returns with the state unchanged, and the pins activated before it
// are not deactivated here.
HRESULT Z_CFilterCore::Pause() {
  Z_CScopedLock lock(m_lock);
  if (IsStopped()) {
    const int count = CountPins();
    for (int index = 0; index < count; ++index) {
      Z_CPinCore* pin = PinAt(index);
      if (!pin || !pin->IsConnected()) continue;
      const HRESULT result = pin->OnActivate();
      if (FAILED(result)) return result;
    }
  }
  m_state = State_Paused;
  return S_OK;
}

// The start time is stored before anything can fail, so it changes even when the call fails. From
// Stopped, the filter first goes through Pause, called through IBaseFilter so that a derived
// filter's override is the one that runs.
HRESULT Z_CFilterCore::Run(REFERENCE_TIME start) {
  Z_CScopedLock lock(m_lock);
  m_startTime = start;
  if (IsStopped()) {
    const HRESULT result = static_cast<IBaseFilter*>(this)->Pause();
    if (FAILED(result)) return result;
  }
  // The run hook is skipped when the filter is already running, so a second Run only moves the
  // start time.
  if (State() != State_Running) {
    const int count = CountPins();
    for (int index = 0; index < count; ++index) {
      Z_CPinCore* pin = PinAt(index);
      if (!pin || !pin->IsConnected()) continue;
      const HRESULT result = pin->OnRunHook(start);
      if (FAILED(result)) return result;
    }
  }
  m_state = State_Running;
  return S_OK;
}

HRESULT Z_CFilterCore::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = State();
  return S_OK;
}

// The new clock gets its reference before the old one is released, so setting the same clock again
// never drops its last reference.
HRESULT Z_CFilterCore::SetSyncSource(IReferenceClock* clock) {
  Z_CScopedLock lock(m_lock);
  if (clock) clock->AddRef();
  if (m_clock) m_clock->Release();
  m_clock = clock;
  return S_OK;
}

// The caller gets its own reference and must release it. With no clock set, the result is null and
// S_OK.
HRESULT Z_CFilterCore::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  Z_CScopedLock lock(m_lock);
  *clock = m_clock;
  if (m_clock) m_clock->AddRef();
  return S_OK;
}

HRESULT Z_CFilterCore::EnumPins(IEnumPins** pins) {
  if (!pins) return E_POINTER;
  *pins = new (std::nothrow) Z_CPinLister(this, nullptr);
  return *pins ? S_OK : E_OUTOFMEMORY;
}

// Each pin name is compared exactly with lstrcmpW, and the first match is handed out with a
// reference. With no match, the out pointer is cleared.
HRESULT Z_CFilterCore::FindPin(LPCWSTR id, IPin** pin) {
  if (!pin) return E_POINTER;
  Z_CScopedLock lock(m_lock);
  const int count = CountPins();
  for (int index = 0; index < count; ++index) {
    Z_CPinCore* candidate = PinAt(index);
    if (!candidate) continue;
    if (lstrcmpW(candidate->PinName(), id) == 0)
      return HandOutInterface(static_cast<IPin*>(candidate), reinterpret_cast<void**>(pin));
  }
  *pin = nullptr;
  return VFW_E_NOT_FOUND;
}

// The name is cut to MAX_FILTER_NAME characters, counting the terminator. The graph gets a
// reference for the caller even though the filter itself holds none.
HRESULT Z_CFilterCore::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  if (m_name)
    lstrcpynW(info->achName, m_name, MAX_FILTER_NAME);
  else
    info->achName[0] = 0;
  info->pGraph = m_graph;
  if (m_graph) m_graph->AddRef();
  return S_OK;
}

// A null graph means the filter is leaving: both the graph and the sink are cleared. A name copy
// that cannot be allocated leaves the name null, the call still succeeds, and QueryFilterInfo then
// reports an empty name.
HRESULT Z_CFilterCore::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  Z_CScopedLock lock(m_lock);
  m_graph = graph;
  m_eventSink = nullptr;
  if (graph) {
    IMediaEventSink* sink = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink) {
      // The graph owns the filter; holding its sink would make a cycle.
      m_eventSink = sink;
      sink->Release();
    }
  }
  delete[] m_name;
  m_name = nullptr;
  if (name) {
    const int length = lstrlenW(name);
    // The length plus one leaves room for the terminator, which memcpy copies along with the text.
    m_name = new (std::nothrow) WCHAR[static_cast<size_t>(length) + 1];
    if (m_name) std::memcpy(m_name, name, (static_cast<size_t>(length) + 1) * sizeof(WCHAR));
  }
  return S_OK;
}

HRESULT Z_CFilterCore::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

// COM is initialised for the call and released at the end. The result is S_OK whether or not the
// mapper could be created or the registration went through.
HRESULT Z_CFilterCore::Register() {
  const AMOVIESETUP_FILTER* setup = QuerySetupData();
  if (!setup) return S_FALSE;
  CoInitialize(nullptr);
  IFilterMapper* mapper = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                                 reinterpret_cast<void**>(&mapper)))) {
    RegisterWithMapper(setup, mapper, true);
    mapper->Release();
  }
  CoFreeUnusedLibraries();
  CoUninitialize();
  return S_OK;
}

// The result is that of creating the mapper or of unregistering, with file-not-found turned into
// S_OK, so removing a filter that was never registered counts as success.
HRESULT Z_CFilterCore::Unregister() {
  const AMOVIESETUP_FILTER* setup = QuerySetupData();
  if (!setup) return S_FALSE;
  CoInitialize(nullptr);
  IFilterMapper* mapper = nullptr;
  HRESULT result = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                                    reinterpret_cast<void**>(&mapper));
  if (SUCCEEDED(result)) {
    result = RegisterWithMapper(setup, mapper, false);
    mapper->Release();
  }
  CoFreeUnusedLibraries();
  CoUninitialize();
  return result == kFileNotFound ? S_OK : result;
}

// The time is the clock's current time minus the start time. Example: with a start time of
// INT64_MIN and a clock reading of 100, the subtraction overflows, and SaturatedTimeDifference
// returns INT64_MAX instead of a wrapped value.
HRESULT Z_CFilterCore::QueryStreamTime(REFERENCE_TIME* time) {
  if (!m_clock) return VFW_E_NO_CLOCK;
  REFERENCE_TIME now = 0;
  const HRESULT result = m_clock->GetTime(&now);
  if (FAILED(result)) return result;
  *time = SaturatedTimeDifference(now, m_startTime);
  return S_OK;
}

LONG Z_CFilterCore::GetPinRevision() { return m_pinRevision; }

// The base filter has no registration record, so Register and Unregister return S_FALSE unless a
// derived filter supplies one.
const AMOVIESETUP_FILTER* Z_CFilterCore::QuerySetupData() { return nullptr; }

HRESULT Z_CFilterCore::NotifyGraphEvent(LONG code, LONG_PTR first, LONG_PTR second) {
  if (!m_eventSink) return E_NOTIMPL;
  // For EC_COMPLETE the second parameter is always replaced with this filter, whatever the caller
  // passed.
  if (code == EC_COMPLETE) second = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return m_eventSink->Notify(code, first, second);
}

// ReconnectEx is tried first because it carries the media type. Plain Reconnect takes only the
// pin, so the type is lost on that path.
HRESULT Z_CFilterCore::ReconnectPinInGraph(IPin* pin, const AM_MEDIA_TYPE* type) {
  if (!m_graph) return E_NOINTERFACE;
  IFilterGraph2* graph2 = nullptr;
  if (SUCCEEDED(m_graph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&graph2))) && graph2) {
    const HRESULT result = graph2->ReconnectEx(pin, type);
    graph2->Release();
    return result;
  }
  return m_graph->Reconnect(pin);
}

// The old entries are always removed first, so registering replaces earlier entries and
// unregistering is the same call with the flag false. When registering, the steps are the filter,
// then each pin, then that pin's types, stopping at the first failure. Example: two pins with one
// and three types make eight mapper calls when all succeed.
HRESULT Z_CFilterCore::RegisterWithMapper(const AMOVIESETUP_FILTER* setup, IFilterMapper* mapper, bool registering) {
  if (!setup) return S_FALSE;
  HRESULT result = mapper->UnregisterFilter(*setup->clsID);
  if (registering) {
    result = mapper->RegisterFilter(*setup->clsID, setup->strName, setup->dwMerit);
    for (UINT pinIndex = 0; SUCCEEDED(result) && pinIndex < setup->nPins; ++pinIndex) {
      const REGFILTERPINS& pin = setup->lpPin[pinIndex];
      // A pin with no connects-to filter is registered with GUID_NULL.
      result = mapper->RegisterPin(*setup->clsID, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                                   pin.clsConnectsToFilter ? *pin.clsConnectsToFilter : GUID_NULL,
                                   pin.strConnectsToPin);
      for (UINT typeIndex = 0; SUCCEEDED(result) && typeIndex < pin.nMediaTypes; ++typeIndex) {
        const REGPINTYPES& type = pin.lpMediaType[typeIndex];
        result = mapper->RegisterPinType(*setup->clsID, pin.strName, *type.clsMajorType, *type.clsMinorType);
      }
    }
  }
  return result == kFileNotFound ? S_OK : result;
}
