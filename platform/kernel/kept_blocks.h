// Released memory blocks of 128 KB to 4 MB, kept for the next block of the same size when the
// address sanitizer's allocator serves the process.
//
// The stand-in asks the C library to keep such blocks in its heap (see HeapAlloc), so that a
// program that makes and frees pictures, sounds and fonts one after another writes into memory
// already mapped. The sanitizer's allocator maps every block of 128 KB or more on its own, marks
// its shadow, faults it in page by page, and unmaps it once it leaves quarantine, with a flush of
// every thread's address translations; in its builds the heap and the stand-in's pixel and sample
// stores keep those blocks here instead. Elsewhere nothing is kept.
//
// A kept block is poisoned while it waits, and it is handed out again only after blocks of 16 MB
// more were kept behind it, so a pointer used after its block was released is still reported for
// a while, as the sanitizer's quarantine would report it. At most 64 MB wait; the oldest go back
// to the allocator (and its quarantine) past that. Once 48 blocks or 48 MB wait, a block made
// afresh because none of its size was ready sends the oldest back too, so that making and
// releasing blocks frees as many as it makes, as a leak check that counts them expects.
#pragma once

#include <cstddef>

namespace platform {

// A kept block of exactly `size` bytes, with its old contents, or null.
void* TakeKeptBlock(size_t size);
// Keeps `block` (from malloc or calloc, of `size` bytes): true, or false when the caller is to
// free it.
bool KeepBlock(void* block, size_t size);

}  // namespace platform
