// A reference an object-method entry owns, let go when the entry returns.
#pragma once

#include "platform/com.h"

namespace platform_calls {

template <typename Interface>
struct Held {
  Interface* object = nullptr;
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { Reset(); }
  void Reset() {
    if (object) object->Release();
    object = nullptr;
  }
  // The interface `iid` of `source`, in place of the one held; none when it has none.
  template <typename Other>
  void From(IUnknown* source, const IID& iid) {
    Reset();
    if (source) source->QueryInterface(iid, reinterpret_cast<void**>(&object));
  }
  void** Out() { return reinterpret_cast<void**>(&object); }
  Interface* operator->() const { return object; }
  explicit operator bool() const { return object != nullptr; }
};

}  // namespace platform_calls
