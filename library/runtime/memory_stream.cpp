// Memory streams and the two stream-function sets.
#include <cstring>

#include "zyvel/runtime.h"

namespace {

// Filled at static initialisation and again by FillStreamFunctionSets; the getters hand out
// pointers to these same tables.
StreamFunctionSet g_fileStreamFuncs = {StreamFileTell, StreamFileSeek,     StreamFileRead,
                                       StreamFileEof,  StreamFileIdleWait, StreamFileClose};
StreamFunctionSet g_memoryStreamFuncs = {MemoryStreamTell, MemoryStreamSeek,     MemoryStreamRead,
                                         MemoryStreamEof,  MemoryStreamIdleWait, CloseMemoryStream};

// A memory stream's handle is the address of its record.
MemoryStream* StreamOf(StreamHandle stream) { return reinterpret_cast<MemoryStream*>(stream); }

}  // namespace

const StreamFunctionSet* GetFileStreamFuncs() { return &g_fileStreamFuncs; }
const StreamFunctionSet* GetMemoryStreamFuncs() { return &g_memoryStreamFuncs; }

int FillStreamFunctionSets() {
  g_fileStreamFuncs = {StreamFileTell, StreamFileSeek,     StreamFileRead,
                       StreamFileEof,  StreamFileIdleWait, StreamFileClose};
  g_memoryStreamFuncs = {MemoryStreamTell, MemoryStreamSeek,     MemoryStreamRead,
                         MemoryStreamEof,  MemoryStreamIdleWait, CloseMemoryStream};
  return 0;
}

// The stream reads the caller's data in place, so that data must outlive the stream; a negative
// size gives an empty stream.
MemoryStream* OpenMemoryStream(const void* data, int size) {
  auto* stream = static_cast<MemoryStream*>(ZV_ALLOC(sizeof(MemoryStream)));
  if (!stream) return nullptr;
  stream->data = data;
  stream->size = size < 0 ? 0 : size;
  stream->position = 0;
  stream->eof = 0;
  return stream;
}

int CloseMemoryStream(StreamHandle stream) {
  ZV_FREE(StreamOf(stream));
  return 0;
}

int MemoryStreamTell(StreamHandle stream) { return StreamOf(stream)->position; }

// The target is summed in 64 bits so that no offset overflows, then held to 0..size: size 100,
// position 90 and offset 50 from the current position give 100. Any other origin counts from the
// start.
int MemoryStreamSeek(StreamHandle handle, int offset, int origin) {
  MemoryStream* stream = StreamOf(handle);
  int64_t target = offset;
  if (origin == STREAM_SEEK_CURRENT) target += stream->position;
  if (origin == STREAM_SEEK_END) target += stream->size;
  if (target > stream->size) target = stream->size;
  if (target < 0) target = 0;
  stream->position = static_cast<int>(target);
  stream->eof = 0;
  return 0;
}

// eof is set only when a read starts at the end, so the read that reaches the end leaves it clear.
int MemoryStreamRead(void* buffer, int itemSize, int count, StreamHandle handle) {
  MemoryStream* stream = StreamOf(handle);
  if (stream->position >= stream->size) {
    stream->eof = 1;
    return 0;
  }
  if (count <= 0 || itemSize < 0) return 0;
  if (itemSize == 0) return count;
  const int remaining = stream->size - stream->position;
  const auto* source = static_cast<const unsigned char*>(stream->data) + stream->position;
  // count shrinks to the whole items left: size 10, position 0, three items of 4 copy 8 bytes; the
  // next call takes the partial path, and the call after that sets eof.
  if (static_cast<int64_t>(itemSize) * count > remaining) count = remaining / itemSize;
  if (count != 0) {
    std::memcpy(buffer, source, static_cast<size_t>(itemSize) * static_cast<size_t>(count));
    stream->position += itemSize * count;
    stream->eof = 0;
    return count;
  }
  // Not one whole item left: the partial item's bytes are handed out and the stream is read to
  // its end, but only whole items are counted, so a caller never takes the unwritten rest of its
  // item for data.
  std::memcpy(buffer, source, static_cast<size_t>(remaining));
  stream->position = stream->size;
  stream->eof = 0;
  return 0;
}

int MemoryStreamEof(StreamHandle stream) { return StreamOf(stream)->eof; }
int MemoryStreamIdleWait(StreamHandle) { return 1; }
