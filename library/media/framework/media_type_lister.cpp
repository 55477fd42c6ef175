// The media-type lister every pin hands out.
#include "media/framework/media_type_lister.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "media/framework/media_type.h"
#include "media/framework/pin_core.h"

namespace {

// No pin offers this many types: a skip that would run past it stops here instead of wrapping.
constexpr LONG kLastPosition = 0x7FFFFFFF;

}  // namespace

// A clone copies the source's position and revision, so it continues where the source stood. A new
// lister takes the pin's current revision. The pin keeps a reference until the destructor.
Z_CMediaTypeLister::Z_CMediaTypeLister(Z_CPinCore* pin, const Z_CMediaTypeLister* source) : m_pin(pin) {
  static_cast<IPin*>(m_pin)->AddRef();
  if (source) {
    m_position = source->m_position;
    m_revision = source->m_revision;
  } else {
    m_revision = m_pin->GetTypeRevision();
  }
}

Z_CMediaTypeLister::~Z_CMediaTypeLister() { static_cast<IPin*>(m_pin)->Release(); }

HRESULT Z_CMediaTypeLister::Next(ULONG wanted, AM_MEDIA_TYPE** types, ULONG* fetched) {
  if (!types) return E_POINTER;
  // Once the pin's type revision moves on, every call fails until Reset takes the new revision.
  if (m_pin->GetTypeRevision() != m_revision) return VFW_E_ENUM_OUT_OF_SYNC;
  // Without a fetched count, only a request for at most one type is accepted.
  if (fetched)
    *fetched = 0;
  else if (wanted > 1)
    return E_INVALIDARG;

  ULONG handedOut = 0;
  while (handedOut < wanted) {
    Z_CMediaTypeHolder type;
    const LONG index = m_position;
    // The index used is the one before the increment, and the position stops at kLastPosition
    // instead of wrapping.
    if (m_position < kLastPosition) ++m_position;
    const HRESULT result = m_pin->ListTypeAt(index, &type);
    // Any answer other than S_OK ends the list, S_FALSE included.
    if (result != S_OK) break;
    auto* block = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    types[handedOut] = block;
    // If the allocation fails, the slot holds null and the call stops, returning S_FALSE with the
    // count so far.
    if (!block) break;
    // The block takes over the holder's format block and unknown.
    std::memcpy(static_cast<void*>(block), static_cast<const AM_MEDIA_TYPE*>(&type), sizeof(AM_MEDIA_TYPE));
    // Clearing these fields keeps the holder's destructor from freeing what the new block now
    // owns.
    type.cbFormat = 0;
    type.pbFormat = nullptr;
    type.pUnk = nullptr;
    ++handedOut;
  }
  if (fetched) *fetched = handedOut;
  return handedOut < wanted ? S_FALSE : S_OK;
}

// A zero skip succeeds without checking the revision. Example: from position 3, skipping 2 moves
// to 5 and succeeds only if the type at index 4 exists.
HRESULT Z_CMediaTypeLister::Skip(ULONG count) {
  if (count == 0) return S_OK;
  if (m_pin->GetTypeRevision() != m_revision) return VFW_E_ENUM_OUT_OF_SYNC;
  const int64_t position = int64_t{m_position} + count;
  if (position > kLastPosition) {
    m_position = kLastPosition;
    return S_FALSE;
  }
  m_position = static_cast<LONG>(position);
  Z_CMediaTypeHolder type;
  return m_pin->ListTypeAt(m_position - 1, &type) == S_OK ? S_OK : S_FALSE;
}

HRESULT Z_CMediaTypeLister::Reset() {
  m_position = 0;
  m_revision = m_pin->GetTypeRevision();
  return S_OK;
}

HRESULT Z_CMediaTypeLister::Clone(IEnumMediaTypes** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  if (m_pin->GetTypeRevision() != m_revision) return VFW_E_ENUM_OUT_OF_SYNC;
  *copy = new (std::nothrow) Z_CMediaTypeLister(m_pin, this);
  return *copy ? S_OK : E_OUTOFMEMORY;
}
