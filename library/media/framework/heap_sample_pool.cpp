// The heap sample pool: properties with alignment, and the one block its buffers are cut from.
#include "media/framework/heap_sample_pool.h"

#include <cstdint>
#include <new>

Z_CHeapSamplePool::Z_CHeapSamplePool(const char* name, IUnknown* outer, HRESULT* result)
    : Z_CSamplePool(name, outer, result, true, true) {}

Z_CHeapSamplePool::Z_CHeapSamplePool(const char* name, IUnknown* outer, HRESULT* result, bool notifyEnabled)
    : Z_CSamplePool(name, outer, result, true, notifyEnabled) {}

// The pool is decommitted first. FreeBlock then deletes the samples on the free list and releases
// the block.
Z_CHeapSamplePool::~Z_CHeapSamplePool() {
  Allocator()->Decommit();
  FreeBlock();
}

// Aggregation is accepted only for IUnknown. If construction reports a failure, or the interface
// cannot be handed out, the new pool is deleted before the call returns.
HRESULT Z_CHeapSamplePool::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  HRESULT result = S_OK;
  auto* pool = new (std::nothrow) Z_CHeapSamplePool("Heap sample pool", outer, &result);
  if (!pool) return E_OUTOFMEMORY;
  if (SUCCEEDED(result)) result = pool->InnerQueryInterface(iid, out);
  if (FAILED(result)) delete pool;
  return result;
}

// The actual properties are zeroed first, so a refused request reports all zeros. The alignment is
// checked before the commit state. Example: with a granularity of 65536, an alignment of 16
// passes, while 3 fails because 65536 % 3 is 1.
HRESULT Z_CHeapSamplePool::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  Z_CScopedLock lock(&m_lock);
  *actual = ALLOCATOR_PROPERTIES{};

  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const LONG alignment = request->cbAlign;
  if (alignment <= 0 || system.dwAllocationGranularity % static_cast<DWORD>(alignment) != 0) return VFW_E_BADALIGN;
  if (m_committed) return VFW_E_ALREADY_COMMITTED;
  // A free list shorter than the number of samples made means some samples are still out with
  // their users.
  if (m_freeList.Count() < m_samplesMade) return VFW_E_BUFFERS_OUTSTANDING;
  if (request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;

  // The sum is taken in 64 bits so two LONGs cannot wrap before the range check. The rounding is
  // added to the buffer, not the prefix. Example: a buffer of 1001, prefix 8 and alignment 16 give
  // 1009, rounded up to 1024, so the buffer becomes 1016.
  int64_t total = int64_t{request->cbBuffer} + request->cbPrefix;
  if (total % alignment != 0) total += alignment - total % alignment;
  if (total > INT32_MAX) return E_INVALIDARG;

  m_bufferSize = static_cast<LONG>(total - request->cbPrefix);
  m_bufferCount = request->cBuffers;
  m_alignment = alignment;
  m_prefix = request->cbPrefix;
  actual->cBuffers = m_bufferCount;
  actual->cbBuffer = m_bufferSize;
  actual->cbAlign = m_alignment;
  actual->cbPrefix = m_prefix;
  // The changed flag tells AllocBuffers that the current block no longer fits and must be rebuilt.
  m_changed = true;
  return S_OK;
}

// An S_FALSE from CheckProperties is taken as success and keeps the current block and samples as
// they are.
HRESULT Z_CHeapSamplePool::AllocBuffers() {
  Z_CScopedLock lock(&m_lock);
  const HRESULT check = CheckProperties();
  if (FAILED(check)) return check;
  if (check == S_FALSE) return S_OK;
  if (m_block) FreeBlock();

  // After SetProperties, buffer plus prefix is already a multiple of the alignment, so this
  // rounding only changes values set some other way.
  SIZE_T stride = static_cast<SIZE_T>(m_bufferSize) + static_cast<SIZE_T>(m_prefix);
  if (m_alignment > 1 && stride % static_cast<SIZE_T>(m_alignment) != 0)
    stride += static_cast<SIZE_T>(m_alignment) - stride % static_cast<SIZE_T>(m_alignment);
  SIZE_T blockSize = 0;
  if (__builtin_mul_overflow(static_cast<SIZE_T>(m_bufferCount), stride, &blockSize)) return E_OUTOFMEMORY;
  // The block's pages are taken only when written, so mapping one larger than the machine would
  // succeed and the pool would then spend hours making samples it could never fill: the block and
  // the samples' records together must fit in the memory the machine can commit.
  SIZE_T whole = 0;
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof(memory);
  if (__builtin_mul_overflow(static_cast<SIZE_T>(m_bufferCount), sizeof(Z_CSampleBuffer), &whole) ||
      __builtin_add_overflow(whole, blockSize, &whole) ||
      (GlobalMemoryStatusEx(&memory) && whole > memory.ullTotalPageFile))
    return E_OUTOFMEMORY;
  // VirtualAlloc returns memory aligned to the allocation granularity. Since the alignment divides
  // the granularity and the stride is a multiple of the alignment, every slot starts aligned.
  m_block = static_cast<BYTE*>(VirtualAlloc(nullptr, blockSize, MEM_COMMIT, PAGE_READWRITE));
  if (!m_block) return E_OUTOFMEMORY;

  // FreeBlock has reset the sample count to zero. If a sample cannot be allocated, the ones
  // already made stay on the free list and the changed flag stays set.
  while (m_samplesMade < m_bufferCount) {
    BYTE* buffer = m_block + static_cast<SIZE_T>(m_samplesMade) * stride + static_cast<SIZE_T>(m_prefix);
    auto* sample = new (std::nothrow) Z_CSampleBuffer("Heap sample", this, nullptr, buffer, m_bufferSize);
    if (!sample) return E_OUTOFMEMORY;
    m_freeList.Push(sample);
    ++m_samplesMade;
  }
  m_changed = false;
  return S_OK;
}

// Only samples on the free list are deleted here, and the sample count is reset to zero.
void Z_CHeapSamplePool::FreeBlock() {
  while (Z_CSampleBuffer* sample = m_freeList.Pop()) delete sample;
  m_samplesMade = 0;
  if (m_block) {
    VirtualFree(m_block, 0, MEM_RELEASE);
    m_block = nullptr;
  }
}
