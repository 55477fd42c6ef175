// The device's account of the pixel storage its resources hold (see pixel_memory.h).
#include "d3d9/pixel_memory.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace platform::d3d9 {

namespace {
// The floors PixelMemoryBudgetsOf never goes below: 512 MiB of video and 1 GiB of system memory.
constexpr uint64_t kLeastVideoMemoryBytes = uint64_t{512} << 20;
constexpr uint64_t kLeastSystemMemoryBytes = uint64_t{1} << 30;
}  // namespace

// Example: 4 GiB of physical memory gives 2 GiB to each budget; 1 GiB gives 512 MiB of video and 1
// GiB of system memory; 0 gives the floors.
PixelMemoryBudgets PixelMemoryBudgetsOf(uint64_t physicalBytes) {
  const uint64_t half = physicalBytes / 2;
  return {std::max(half, kLeastVideoMemoryBytes), std::max(half, kLeastSystemMemoryBytes)};
}

PixelMemoryBudgets MachinePixelMemoryBudgets() {
  static const PixelMemoryBudgets budgets = [] {
    // sysconf returns -1 when it cannot tell, and either unknown value makes the total 0.
    const long pages = sysconf(_SC_PHYS_PAGES), pageBytes = sysconf(_SC_PAGESIZE);
    const bool known = pages > 0 && pageBytes > 0;
    return PixelMemoryBudgetsOf(known ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageBytes) : 0);
  }();
  return budgets;
}

// A budget of 0 takes the machine's.
PixelMemoryAccount::PixelMemoryAccount(uint64_t videoBytes, uint64_t systemBytes)
    : budgets_{videoBytes ? videoBytes : MachinePixelMemoryBudgets().video,
               systemBytes ? systemBytes : MachinePixelMemoryBudgets().system} {}

PixelMemoryKind PixelMemoryKindOf(D3DPOOL pool) {
  return pool == D3DPOOL_DEFAULT ? PixelMemoryKind::Video : PixelMemoryKind::System;
}

HRESULT PixelMemoryRefusal(D3DPOOL pool) {
  return PixelMemoryKindOf(pool) == PixelMemoryKind::System ? E_OUTOFMEMORY : D3DERR_OUTOFVIDEOMEMORY;
}

bool PixelMemoryAccount::Take(PixelMemoryKind kind, uint64_t bytes) {
  std::atomic<uint64_t>& used = used_[static_cast<int>(kind)];
  const uint64_t budget = Budget(kind);
  uint64_t now = used.load();
  // Testing against budget - now avoids overflowing now + bytes. A lost race reloads `now` and
  // tests again, so concurrent takes never pass the budget together.
  do {
    if (bytes > budget - now) return false;
  } while (!used.compare_exchange_weak(now, now + bytes));
  return true;
}

// Unchecked: callers must give back no more than they took.
void PixelMemoryAccount::Give(PixelMemoryKind kind, uint64_t bytes) { used_[static_cast<int>(kind)] -= bytes; }

uint64_t PixelMemoryAccount::Available(PixelMemoryKind kind) const {
  return Budget(kind) - used_[static_cast<int>(kind)].load();
}

// Gives back this charge's bytes first, then takes over the other's and leaves it at 0 bytes so
// its destructor returns nothing twice.
PixelMemoryCharge& PixelMemoryCharge::operator=(PixelMemoryCharge&& other) noexcept {
  if (this == &other) return *this;
  Settle();
  account_ = std::move(other.account_);
  kind_ = other.kind_;
  bytes_ = std::exchange(other.bytes_, 0);
  return *this;
}

// The old charge is settled before the new take, so a failure leaves this charge empty.
bool PixelMemoryCharge::Take(std::shared_ptr<PixelMemoryAccount> account, PixelMemoryKind kind, uint64_t bytes) {
  Settle();
  if (!account->Take(kind, bytes)) return false;
  account_ = std::move(account);
  kind_ = kind;
  bytes_ = bytes;
  return true;
}

// Only the difference is taken or given; a charge with no account cannot resize.
bool PixelMemoryCharge::Resize(uint64_t bytes) {
  if (!account_) return false;
  if (bytes > bytes_ && !account_->Take(kind_, bytes - bytes_)) return false;
  if (bytes < bytes_) account_->Give(kind_, bytes_ - bytes);
  bytes_ = bytes;
  return true;
}

void PixelMemoryCharge::Settle() {
  // The account is dropped and the bytes zeroed, so calling Settle again gives nothing.
  if (account_ && bytes_) account_->Give(kind_, bytes_);
  account_.reset();
  bytes_ = 0;
}

}  // namespace platform::d3d9
