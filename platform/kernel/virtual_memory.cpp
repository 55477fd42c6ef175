// VirtualAlloc and VirtualFree over mmap. A region is mapped a granule larger than asked and
// trimmed, so its base sits on the 64 KiB allocation granularity as the platform's regions do;
// callers that align buffers to any divisor of the granularity rely on that.
#include <sys/mman.h>

#include <cstdint>
#include <map>
#include <mutex>

#include "kernel/state.h"
#include "platform/testing.h"

namespace platform {
namespace {

// Every region base is a multiple of this value, and the mask in NewRegion only rounds correctly
// because it is a power of two.
constexpr uintptr_t kGranularity = 65536;

// Each live region's base maps to its page-rounded size, and the mutex guards the map;
// VirtualAlloc's commit path and VirtualFree look regions up here.
struct Regions {
  std::mutex mutex;
  std::map<uintptr_t, SIZE_T> sizes;  // Base -> reserved bytes.
};

Regions& TheRegions() {
  // The object is allocated once and never deleted, so it stays usable during static destruction
  // at exit.
  static Regions* regions = new Regions;
  return *regions;
}

SIZE_T PageSize() {
  static const SIZE_T size = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
  return size;
}

// Only three protections are mapped; any other yields -1, which VirtualAlloc refuses as an invalid
// parameter.
int ProtectionOf(DWORD protect) {
  switch (protect) {
    case PAGE_NOACCESS:
      return PROT_NONE;
    case PAGE_READONLY:
      return PROT_READ;
    case PAGE_READWRITE:
      return PROT_READ | PROT_WRITE;
    default:
      return -1;
  }
}

// The region holding [address, address + size), or the end of the map.
std::map<uintptr_t, SIZE_T>::iterator RegionOf(Regions& regions, uintptr_t address, SIZE_T size) {
  // upper_bound finds the first base above the address, and stepping back gives the last base at
  // or below it. For example, with a region at 0x10000 of 0x20000 bytes, the range 0x18000 to
  // 0x19000 ends by 0x30000 and is found.
  auto it = regions.sizes.upper_bound(address);
  if (it == regions.sizes.begin()) return regions.sizes.end();
  --it;
  // A sum that wraps past the top of the address space is refused as well.
  if (address + size < address || address + size > it->first + it->second) return regions.sizes.end();
  return it;
}

LPVOID NewRegion(SIZE_T size, DWORD type, int protection) {
  // The size is rounded up to whole pages: with 4096-byte pages, 5000 becomes 8192. A rounding
  // that wraps comes out below the size and is refused.
  const SIZE_T pages = (size + PageSize() - 1) / PageSize() * PageSize();
  if (pages < size || pages > (SIZE_T(1) << 46)) return nullptr;
  // One extra granule is reserved inaccessible so that an aligned base always fits inside the
  // mapping; MAP_NORESERVE sets no swap aside for it.
  void* mapped = mmap(nullptr, pages + kGranularity, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  // For example, start 0x7f0000012000 rounds up to base 0x7f0000020000. The 0xE000-byte head is
  // unmapped, and the 0x2000-byte tail is cut on the next lines.
  const uintptr_t base = (start + kGranularity - 1) & ~(kGranularity - 1);
  if (base > start) munmap(mapped, base - start);
  const uintptr_t end = start + pages + kGranularity;
  if (end > base + pages) munmap(reinterpret_cast<void*>(base + pages), end - (base + pages));
  // A reserve-only region stays PROT_NONE. If committing fails, the part of the mapping that was
  // kept is unmapped.
  if ((type & MEM_COMMIT) && mprotect(reinterpret_cast<void*>(base), pages, protection) != 0) {
    munmap(reinterpret_cast<void*>(base), pages);
    return nullptr;
  }
  // The region is recorded only once it is fully mapped.
  Regions& regions = TheRegions();
  std::lock_guard<std::mutex> lock(regions.mutex);
  regions.sizes[base] = pages;
  return reinterpret_cast<LPVOID>(base);
}

}  // namespace
}  // namespace platform

using namespace platform;

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
  const int protection = ProtectionOf(protect);
  if (size == 0 || protection < 0 || (allocationType & (MEM_COMMIT | MEM_RESERVE)) == 0 ||
      (allocationType & ~(MEM_COMMIT | MEM_RESERVE)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (TakeFault(State().failVirtual)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (!address) {
    LPVOID region = NewRegion(size, allocationType, protection);
    if (!region) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return region;
  }
  // Committing pages of a region reserved earlier.
  if (!(allocationType & MEM_COMMIT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Only the start is rounded down to a page; mprotect then covers every page the range touches.
  // The page start is returned rather than the given address.
  const uintptr_t first = reinterpret_cast<uintptr_t>(address) & ~(PageSize() - 1);
  const uintptr_t last = reinterpret_cast<uintptr_t>(address) + size;
  Regions& regions = TheRegions();
  std::lock_guard<std::mutex> lock(regions.mutex);
  // The lock is held across both the lookup and mprotect, so a concurrent release cannot unmap the
  // region in between.
  if (RegionOf(regions, first, last - first) == regions.sizes.end() ||
      mprotect(reinterpret_cast<void*>(first), last - first, protection) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return reinterpret_cast<LPVOID>(first);
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
  Regions& regions = TheRegions();
  std::lock_guard<std::mutex> lock(regions.mutex);
  const uintptr_t base = reinterpret_cast<uintptr_t>(address);
  // A release needs the exact base and a size of zero, and it unmaps the whole reserved size.
  if (freeType == MEM_RELEASE) {
    auto it = regions.sizes.find(base);
    if (size != 0 || it == regions.sizes.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    munmap(address, it->second);
    regions.sizes.erase(it);
    return TRUE;
  }
  // A size that runs past the end of the address space names no pages of any region.
  uintptr_t roundedEnd = 0;
  // For example, with 0x1000-byte pages, base 0x10100 and size 0x100 give the pages from 0x10000
  // to 0x11000.
  if (freeType == MEM_DECOMMIT && size != 0 && !__builtin_add_overflow(base, size, &roundedEnd) &&
      !__builtin_add_overflow(roundedEnd, PageSize() - 1, &roundedEnd)) {
    const uintptr_t first = base & ~(PageSize() - 1);
    const uintptr_t last = roundedEnd & ~(PageSize() - 1);
    if (RegionOf(regions, first, last - first) != regions.sizes.end()) {
      void* start = reinterpret_cast<void*>(first);
      // Dropping the pages makes them read as zero when they are committed again, and PROT_NONE
      // makes any access fault; the range stays reserved.
      madvise(start, last - first, MADV_DONTNEED);
      mprotect(start, last - first, PROT_NONE);
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

namespace platform::testing {

// Sets the count that VirtualAlloc passes to TakeFault.
void FailVirtualAllocations(int count) { State().failVirtual = count; }

}  // namespace platform::testing
