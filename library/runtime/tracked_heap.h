// Tracked heap: the debugging switches of the heap. Nothing in the library turns them on; they
// are for whoever hunts a leak or an overrun (and for tests).
#pragma once

#include <cstdint>

struct TrackedHeapOptions {
  int traceAll = 0;     // 1: log every allocation, re-size and free.
  int printTotals = 0;  // 1: log the totals line after every operation.
  int checkAll = 0;     // 1: check every header on every allocation, re-size and free.
  int traceSize = 0;    // Log the blocks of exactly this size; negative: log every block.
};

void SetTrackedHeapOptions(const TrackedHeapOptions& options);
TrackedHeapOptions GetTrackedHeapOptions();
// Live blocks and the bytes they hold; past INT_MAX bytes the total reads INT_MAX.
int GetTrackedBlockCount();
int GetTrackedTotalBytes();
// Tests count `bytes` more (fewer, when negative) as live without allocating them, to bring the
// total near the end of its range cheaply; they take the same amount back afterwards.
void AddTrackedTotalBytesForTesting(int64_t bytes);
