// The pixel storage a device's resources hold, counted against the memory the device has, as the
// platform places it: video memory for the DEFAULT pool and for the swap chain and its automatic
// depth surface, system memory for the MANAGED, SYSTEMMEM and SCRATCH pools. A MANAGED resource
// lives in system memory and is only paged into video memory while it is drawn, so it takes no
// room from the DEFAULT pool, and a Reset never has to find room beside it. A creation that would
// pass either budget is refused before a pixel is allocated, so no program (and no fuzz input) can
// make the stand-in take more than the machine holds. Buffers, declarations and shaders are not
// counted.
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

// The budgets of a device made without smaller ones from the switches.
struct PixelMemoryBudgets {
  uint64_t video;
  uint64_t system;
  bool operator==(const PixelMemoryBudgets&) const = default;
};

// The budgets on a machine with `physicalBytes` of memory (0 when it cannot be read): half of it
// for each, as the platform's display drivers lend a card up to half of the machine's memory, so
// the two together do not pass what the machine holds and a hostile input is refused before it
// takes the machine's last memory. No device gets less than 512 MB of video and 1 GB of system
// memory, the sizes a machine that cannot be read is taken to have.
PixelMemoryBudgets PixelMemoryBudgetsOf(uint64_t physicalBytes);
// This machine's, from the physical memory sysconf reports, read once.
PixelMemoryBudgets MachinePixelMemoryBudgets();

PixelMemoryKind PixelMemoryKindOf(D3DPOOL pool);
// The error a creation in `pool` answers when its budget has no room, as the platform answers it:
// out of video memory for the DEFAULT pool, out of memory for the pools system memory backs.
HRESULT PixelMemoryRefusal(D3DPOOL pool);

class PixelMemoryAccount {
 public:
  // The budgets; 0 takes the machine's.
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
