// The pixel storage a device's resources hold, counted against the memory the device has: video
// memory for the DEFAULT and MANAGED pools and for the swap chain and its automatic depth surface,
// system memory for the SYSTEMMEM and SCRATCH pools. A creation that would pass either budget is
// refused before a pixel is allocated, so no program (and no fuzz input) can make the stand-in take
// gigabytes outside the heap it tracks. Buffers, declarations and shaders are not counted.
//
// Every resource keeps its charge and gives the bytes back when its storage goes. The account is
// shared with the resources because a resource released while bound may outlive its device.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/d3d9.h"

namespace platform::d3d9 {

enum class PixelMemoryKind { Video, System };

// What the device reports in GetAvailableTextureMem when nothing is made, and what the
// system-memory pools may hold besides: far past what an ordinary program asks for.
inline constexpr uint64_t kVideoMemoryBytes = uint64_t{512} << 20;
inline constexpr uint64_t kSystemMemoryBytes = uint64_t{1} << 30;

PixelMemoryKind PixelMemoryKindOf(D3DPOOL pool);
// The error a creation in `pool` answers when its budget has no room, as the platform answers it:
// out of video memory for the pools the device keeps, out of memory for the system pools.
HRESULT PixelMemoryRefusal(D3DPOOL pool);

class PixelMemoryAccount {
 public:
  // The budgets; 0 takes the defaults above.
  PixelMemoryAccount(uint64_t videoBytes, uint64_t systemBytes);

  // Takes `bytes` from the budget of `kind`; false, taking nothing, when they do not fit.
  bool Take(PixelMemoryKind kind, uint64_t bytes);
  void Give(PixelMemoryKind kind, uint64_t bytes);
  uint64_t Available(PixelMemoryKind kind) const;
  uint64_t Budget(PixelMemoryKind kind) const { return budgets_[static_cast<int>(kind)]; }

 private:
  uint64_t budgets_[2];
  std::atomic<uint64_t> used_[2] = {};
};

// The bytes one resource holds in an account; given back when the charge is destroyed.
class PixelMemoryCharge {
 public:
  PixelMemoryCharge() = default;
  PixelMemoryCharge(const PixelMemoryCharge&) = delete;
  PixelMemoryCharge& operator=(const PixelMemoryCharge&) = delete;
  PixelMemoryCharge(PixelMemoryCharge&& other) noexcept { *this = std::move(other); }
  PixelMemoryCharge& operator=(PixelMemoryCharge&& other) noexcept;
  ~PixelMemoryCharge() { Settle(); }

  // Charges `bytes` of `kind` to `account` in place of whatever this charge held; false, leaving
  // this charge empty, when they do not fit.
  bool Take(std::shared_ptr<PixelMemoryAccount> account, PixelMemoryKind kind, uint64_t bytes);
  // Moves the charge to `bytes` in the same account; false, keeping the old charge, when the
  // growth does not fit.
  bool Resize(uint64_t bytes);
  void Settle();
  uint64_t Bytes() const { return bytes_; }

 private:
  std::shared_ptr<PixelMemoryAccount> account_;
  PixelMemoryKind kind_ = PixelMemoryKind::Video;
  uint64_t bytes_ = 0;
};

}  // namespace platform::d3d9
