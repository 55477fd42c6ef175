// The pin core: connection and the media-type agreement, disconnection and the pin queries.
#include "media/framework/pin_core.h"

#include <cstring>
#include <new>

#include "media/framework/filter_core.h"
#include "media/framework/media_type_lister.h"

namespace {

// Refusals that mean "not this type" and so let the agreement go on to the next candidate.
bool IsTypeRefusal(HRESULT result) {
  // Refusals outside this set end the search with that error.
  return result == E_FAIL || result == VFW_E_TYPE_NOT_ACCEPTED || result == E_INVALIDARG;
}

// What a TestType answer other than S_OK means to the connecting side.
HRESULT TypeRefusalOf(HRESULT result) {
  // Example: S_FALSE becomes VFW_E_TYPE_NOT_ACCEPTED, while E_OUTOFMEMORY passes through
  // unchanged.
  return SUCCEEDED(result) || result == E_FAIL || result == E_INVALIDARG ? VFW_E_TYPE_NOT_ACCEPTED : result;
}

}  // namespace

// A pin name that cannot be copied leaves the name null, so QueryPinInfo then reports an empty
// name. The result pointer is not touched.
Z_CPinCore::Z_CPinCore(const char* name, Z_CFilterCore* filter, Z_CLockSection* lock, HRESULT*, LPCWSTR pinName,
                       PIN_DIRECTION direction)
    : Z_CInnerUnknown(name, nullptr), m_direction(direction), m_lock(lock), m_filter(filter) {
  if (pinName) {
    const int length = lstrlenW(pinName);
    m_pinName = new (std::nothrow) WCHAR[static_cast<size_t>(length) + 1];
    if (m_pinName) std::memcpy(m_pinName, pinName, (static_cast<size_t>(length) + 1) * sizeof(WCHAR));
  }
}

Z_CPinCore::~Z_CPinCore() { delete[] m_pinName; }

HRESULT Z_CPinCore::InnerQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IPin) return HandOutInterface(static_cast<IPin*>(this), out);
  if (iid == IID_IQualityControl) return HandOutInterface(static_cast<IQualityControl*>(this), out);
  return Z_CInnerUnknown::InnerQueryInterface(iid, out);
}

// A pin's reference count is its filter's, so references taken on a pin keep the whole filter
// alive. Without a filter, nothing is counted and 1 is returned.
ULONG Z_CPinCore::InnerAddRef() { return m_filter ? static_cast<IBaseFilter*>(m_filter)->AddRef() : 1; }

ULONG Z_CPinCore::InnerRelease() { return m_filter ? static_cast<IBaseFilter*>(m_filter)->Release() : 1; }

LONG Z_CPinCore::GetTypeRevision() { return m_typeRevision; }

HRESULT Z_CPinCore::OnActivate() { return S_OK; }

// The runtime error flag is cleared so the next run starts without it.
HRESULT Z_CPinCore::OnDeactivate() {
  m_runtimeError = false;
  return S_OK;
}

HRESULT Z_CPinCore::OnRunHook(REFERENCE_TIME) { return S_OK; }

HRESULT Z_CPinCore::AdoptType(const AM_MEDIA_TYPE* type) { return m_mediaType.Assign(*type); }

// A peer with the same direction as this pin is refused; a failure from QueryDirection is passed
// on.
HRESULT Z_CPinCore::TestPeer(IPin* peer) {
  PIN_DIRECTION peerDirection = PINDIR_INPUT;
  const HRESULT result = peer->QueryDirection(&peerDirection);
  if (FAILED(result)) return result;
  return peerDirection == m_direction ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT Z_CPinCore::OnUnlink() { return S_OK; }

HRESULT Z_CPinCore::OnLinked(IPin*) { return S_OK; }

// With this default, the media-type lister's Next stops at once, so a base pin offers no types.
HRESULT Z_CPinCore::ListTypeAt(int, Z_CMediaTypeHolder*) { return E_UNEXPECTED; }

// OnUnlink can veto, and then the peer stays connected. Only this side lets go; the peer is not
// told.
HRESULT Z_CPinCore::DropPeer() {
  if (!m_connected) return S_FALSE;
  const HRESULT result = OnUnlink();
  if (FAILED(result)) return result;
  m_connected->Release();
  m_connected = nullptr;
  return S_OK;
}

// ---- Connecting ----

HRESULT Z_CPinCore::Connect(IPin* receivingPin, const AM_MEDIA_TYPE* type) {
  // The connection is refused when the pin is already connected or the filter is not stopped. A
  // failed agreement ends with OnUnlink, so a derived pin can clear what the attempts left.
  if (!receivingPin) return E_POINTER;
  Z_CScopedLock lock(m_lock);
  if (m_connected) return VFW_E_ALREADY_CONNECTED;
  if (!m_filter->IsStopped()) return VFW_E_NOT_STOPPED;
  const HRESULT result = NegotiateType(receivingPin, type);
  if (SUCCEEDED(result)) return S_OK;
  OnUnlink();
  return result;
}

// A fully specified type gets a single attempt. Otherwise the receiving pin's types are tried
// first, then this pin's own. The error kept is that of the last pass that ended in something
// other than a plain refusal.
HRESULT Z_CPinCore::NegotiateType(IPin* receivingPin, const AM_MEDIA_TYPE* type) {
  if (type && !IsMediaTypePartiallySpecified(*type)) return TryOneType(receivingPin, type);

  HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
  IPin* const offeringPins[2] = {receivingPin, static_cast<IPin*>(this)};
  for (IPin* offeringPin : offeringPins) {
    IEnumMediaTypes* types = nullptr;
    // A pin that cannot list its types is skipped.
    if (FAILED(offeringPin->EnumMediaTypes(&types)) || !types) continue;
    const HRESULT passResult = TryTypeList(receivingPin, type, types);
    types->Release();
    if (SUCCEEDED(passResult)) return S_OK;
    if (!IsTypeRefusal(passResult)) result = passResult;
  }
  return result;
}

// Without a pattern every candidate is tried; with one, candidates that do not match it are
// skipped. The first error that is not a refusal is remembered and returned if nothing connects.
// An empty list gives VFW_E_NO_ACCEPTABLE_TYPES.
HRESULT Z_CPinCore::TryTypeList(IPin* receivingPin, const AM_MEDIA_TYPE* pattern, IEnumMediaTypes* types) {
  HRESULT result = types->Reset();
  if (FAILED(result)) return result;
  HRESULT remembered = S_OK;
  AM_MEDIA_TYPE* candidate = nullptr;
  ULONG fetched = 0;
  if (types->Next(1, &candidate, &fetched) != S_OK) return VFW_E_NO_ACCEPTABLE_TYPES;
  do {
    if (!pattern || MediaTypeMatchesPartial(*candidate, *pattern)) {
      result = TryOneType(receivingPin, candidate);
      if (FAILED(result) && !IsTypeRefusal(result) && SUCCEEDED(remembered)) remembered = result;
    } else {
      result = VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Each candidate is freed after its attempt, whatever the outcome.
    DeleteMediaTypeBlock(candidate);
    candidate = nullptr;
    // Any success (a link may answer S_FALSE) leaves the pins connected: trying another type
    // over the connection would overwrite it.
    if (SUCCEEDED(result)) return S_OK;
  } while (types->Next(1, &candidate, &fetched) == S_OK);
  return FAILED(remembered) ? remembered : VFW_E_NO_ACCEPTABLE_TYPES;
}

// The peer is stored, with a reference, before the type is adopted and the peer is asked to
// receive. If OnLinked then fails, the peer is told to disconnect, and every failure ends with
// OnUnlink and the reference dropped.
HRESULT Z_CPinCore::TryOneType(IPin* receivingPin, const AM_MEDIA_TYPE* type) {
  HRESULT result = TestPeer(receivingPin);
  if (FAILED(result)) {
    OnUnlink();
    return result;
  }
  result = TestType(type);
  if (result != S_OK) {
    result = TypeRefusalOf(result);
  } else {
    m_connected = receivingPin;
    m_connected->AddRef();
    result = AdoptType(type);
    if (SUCCEEDED(result)) result = receivingPin->ReceiveConnection(static_cast<IPin*>(this), type);
    if (SUCCEEDED(result)) {
      result = OnLinked(receivingPin);
      if (SUCCEEDED(result)) return result;
      receivingPin->Disconnect();
    }
  }
  OnUnlink();
  if (m_connected) {
    m_connected->Release();
    m_connected = nullptr;
  }
  return result;
}

// Unlike Connect, there is no agreement here: the offered type is tested alone, and any failure
// undoes the link and calls OnUnlink.
HRESULT Z_CPinCore::ReceiveConnection(IPin* connectingPin, const AM_MEDIA_TYPE* type) {
  if (!connectingPin || !type) return E_POINTER;
  Z_CScopedLock lock(m_lock);
  if (m_connected) return VFW_E_ALREADY_CONNECTED;
  if (!m_filter->IsStopped()) return VFW_E_NOT_STOPPED;
  HRESULT result = TestPeer(connectingPin);
  if (FAILED(result)) {
    OnUnlink();
    return result;
  }
  result = TestType(type);
  if (result != S_OK) {
    OnUnlink();
    return TypeRefusalOf(result);
  }
  m_connected = connectingPin;
  m_connected->AddRef();
  result = AdoptType(type);
  if (SUCCEEDED(result)) result = OnLinked(connectingPin);
  if (SUCCEEDED(result)) return S_OK;
  m_connected->Release();
  m_connected = nullptr;
  OnUnlink();
  return result;
}

// A pin that is not connected gives S_FALSE.
HRESULT Z_CPinCore::Disconnect() {
  Z_CScopedLock lock(m_lock);
  if (!m_filter->IsStopped()) return VFW_E_NOT_STOPPED;
  return DropPeer();
}

// ---- Queries ----

HRESULT Z_CPinCore::ConnectedTo(IPin** pin) {
  // No lock is taken. When not connected, the out pointer is set to null.
  if (!pin) return E_POINTER;
  IPin* peer = m_connected;
  *pin = peer;
  if (!peer) return VFW_E_NOT_CONNECTED;
  peer->AddRef();
  return S_OK;
}

// When not connected, the caller's type is initialised empty, so it owns no format block.
HRESULT Z_CPinCore::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  Z_CScopedLock lock(m_lock);
  if (!m_connected) {
    InitEmptyMediaType(type);
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaTypeContents(type, &m_mediaType);
}

// The caller gets a reference on the filter and a name cut to MAX_PIN_NAME characters.
HRESULT Z_CPinCore::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = m_filter ? static_cast<IBaseFilter*>(m_filter) : nullptr;
  if (info->pFilter) info->pFilter->AddRef();
  if (m_pinName)
    lstrcpynW(info->achName, m_pinName, MAX_PIN_NAME);
  else
    info->achName[0] = 0;
  info->dir = m_direction;
  return S_OK;
}

HRESULT Z_CPinCore::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = m_direction;
  return S_OK;
}

// The id is the pin name copied into task memory for the caller.
HRESULT Z_CPinCore::QueryId(LPWSTR* id) { return CopyWideStringToTaskMemory(m_pinName, id); }

// A failing TestType becomes S_FALSE, while S_FALSE and S_OK pass through as they are.
HRESULT Z_CPinCore::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  const HRESULT result = TestType(type);
  return FAILED(result) ? S_FALSE : result;
}

// Each new lister takes the pin's current type revision.
HRESULT Z_CPinCore::EnumMediaTypes(IEnumMediaTypes** types) {
  if (!types) return E_POINTER;
  *types = new (std::nothrow) Z_CMediaTypeLister(this, nullptr);
  return *types ? S_OK : E_OUTOFMEMORY;
}

HRESULT Z_CPinCore::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

// The segment values are stored without the lock.
HRESULT Z_CPinCore::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  m_segmentStart = start;
  m_segmentStop = stop;
  m_segmentRate = rate;
  return S_OK;
}

// The sink is stored without a reference of its own.
HRESULT Z_CPinCore::SetSink(IQualityControl* sink) {
  Z_CScopedLock lock(m_lock);
  m_qualitySink = sink;
  return S_OK;
}
