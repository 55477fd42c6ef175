// Open archives in their three forms (header block with the file kept open, the whole file in
// memory, a caller's image) and the members read from them: compressed members are decoded whole
// when opened, stored members are read on demand.
#include <cstring>

#include "files/archive_files.h"
#include "files/file_functions.h"

namespace {

// Polls FinishArchiveLoad and yields the rest of the time slice between polls. It returns once a
// whole-file load started by OpenArchiveFileWhole has arrived and been decoded. For any other
// archive it returns at once, because FinishArchiveLoad reports 1 when nothing is pending.
void WaitArchiveLoad(ArchiveState* state) {
  while (!FinishArchiveLoad(state)) Sleep(0);
}

// Blocks until an asynchronous read of a stored member has arrived and been decoded, so each
// member operation sees finished bytes. Members with nothing pending pass straight through.
void WaitMemberWork(ArchiveFileState* member) {
  while (!FinishArchiveMemberRead(member)) Sleep(1);
}

// Tests only the first two bytes, so callers must have decoded at least those with the candidate
// key before calling it.
bool HasMagic(const unsigned char* header) { return header[0] == 'Z' && header[1] == 'V'; }

void LogBadArchive(const char* path) {
  WriteLogFormat("アーカイブファイルの形式が正しくありません : %s", path ? path : "(メモリイメージ)");
}

// For an archive opened by OpenArchiveFileHeader, source holds the plain-file stream rather than
// an image; this cast only makes sense while inMemory is 0.
StreamHandle ArchiveStream(const ArchiveState* state) { return reinterpret_cast<StreamHandle>(state->source); }

// Reads and checks the header and the header block of an archive file, through its plain-file
// stream; on success the state holds the key, header, block and tables.
int ReadArchiveFileHeader(ArchiveState* state, StreamHandle stream, const char* keyText) {
  unsigned char bytes[kArchiveHeaderSizeV4];
  // An empty key text counts as no key text, so an empty string and null build the same key.
  BuildArchiveKey(keyText && *keyText ? keyText : nullptr, state->key);
  // The first eight bytes are read and decoded with the first key, and the magic is tested before
  // any other field is trusted.
  if (ReadArchiveBytes(0, stream, bytes, 8, state->key) != 0) return -1;
  if (!HasMagic(bytes)) {
    // When the first key does not yield the magic, the key from BuildSecondArchiveKey is tried
    // once; a second miss fails at the next check.
    BuildSecondArchiveKey(state->key);
    if (ReadArchiveBytes(0, stream, bytes, 8, state->key) != 0) return -1;
  }
  // Versions above kArchiveMaxVersion are refused before the version chooses a header size.
  if (!HasMagic(bytes) || ReadArchiveU16(bytes + 2) > kArchiveMaxVersion) return -1;
  // Version 4 and later carry the longer header; for version 3 only kArchiveHeaderSize bytes are
  // read and parsed.
  const int headerSize = ReadArchiveU16(bytes + 2) >= 4 ? kArchiveHeaderSizeV4 : kArchiveHeaderSize;
  // The rest of the header is read from offset 8 into the same buffer, so the parse sees one
  // contiguous decoded header.
  if (ReadArchiveBytes(8, stream, bytes + 8, headerSize - 8, state->key) != 0 ||
      ParseArchiveHeader(bytes, headerSize, &state->header) != 0)
    return -1;
  state->archiveSize = PlainFileRecordOf(stream)->size;
  // The sum is taken in 64 bits so that a large offset plus a size cannot wrap. In 32 bits, offset
  // 0xFFFFFF00 with size 0x200 would wrap to 0x100 and pass the size check.
  const uint64_t blockEnd = static_cast<uint64_t>(state->header.blockOffset) + state->header.blockSize;
  // The block must at least hold the directory that CheckArchiveLayout reads, and it must end
  // inside the file.
  if (state->header.blockSize < kArchiveDirectorySize || blockEnd > static_cast<uint64_t>(state->archiveSize))
    return -1;
  // On any failure after this point the block stays allocated in the state; both callers free it
  // before clearing the state.
  state->block = static_cast<unsigned char*>(ZV_ALLOC(static_cast<int>(state->header.blockSize)));
  if (!state->block) return -1;
  if (ReadArchiveBytes(static_cast<int>(state->header.blockOffset), stream, state->block,
                       static_cast<int>(state->header.blockSize), state->key) != 0 ||
      CheckArchiveLayout(state) != 0)
    return -1;
  return 0;
}

}  // namespace

int ClearArchiveState(ArchiveState* state) {
  std::memset(state, 0, sizeof(*state));
  return 0;
}

// The caller's image is decoded in place and stays in use until CloseArchiveState encodes it
// again. The state never owns or frees it.
int OpenArchiveInMemory(ArchiveState* state, void* image, int size, const char* keyText) {
  FileLayerGuard guard(FileLayerLock());
  // A state that already holds a source is refused, so it must be closed before it is reused.
  if (state->source || !image) return -1;
  if (size < kArchiveHeaderSize) {
    LogBadArchive(nullptr);
    return -1;
  }
  auto* bytes = static_cast<unsigned char*>(image);
  unsigned char key[kArchiveKeySize];
  unsigned char head[8];
  BuildArchiveKey(keyText && *keyText ? keyText : nullptr, key);
  // The magic is tested on a decoded copy of the first eight bytes, so a wrong key leaves the
  // caller's image untouched.
  std::memcpy(head, bytes, sizeof(head));
  XorArchiveBytes(sizeof(head), head, 0, key);
  if (!HasMagic(head)) {
    BuildSecondArchiveKey(key);
    std::memcpy(head, bytes, sizeof(head));
    XorArchiveBytes(sizeof(head), head, 0, key);
    if (!HasMagic(head)) {
      LogBadArchive(nullptr);
      return -1;
    }
  }
  // From here on the whole image is decoded in place. Each failure path below runs the same XOR
  // again, so the caller gets back the bytes it passed in.
  XorArchiveBytes(size, bytes, 0, key);
  ClearArchiveState(state);
  std::memcpy(state->key, key, sizeof(key));
  state->archiveSize = size;
  if (ParseArchiveHeader(bytes, size, &state->header) != 0 ||
      static_cast<uint64_t>(state->header.blockOffset) + state->header.blockSize > static_cast<uint64_t>(size) ||
      state->header.blockSize < kArchiveDirectorySize) {
    XorArchiveBytes(size, bytes, 0, key);
    ClearArchiveState(state);
    LogBadArchive(nullptr);
    return -1;
  }
  // The block points into the image rather than into an allocation, which is why closing a caller
  // image frees nothing.
  state->block = bytes + state->header.blockOffset;
  if (CheckArchiveLayout(state) != 0) {
    XorArchiveBytes(size, bytes, 0, key);
    ClearArchiveState(state);
    LogBadArchive(nullptr);
    return -1;
  }
  // inMemory together with callerImage marks the third form; CloseArchiveState relies on this pair
  // to restore the image rather than free it.
  state->inMemory = 1;
  state->callerImage = 1;
  state->imageSize = size;
  state->source = image;
  return 0;
}

// Keeps the plain-file stream open and only the header block in memory; members are later read
// from the stream on demand.
int OpenArchiveFileHeader(ArchiveState* state, const char* path, const char* keyText) {
  FileLayerGuard guard(FileLayerLock());
  if (state->source) return -1;
  ClearArchiveState(state);
  // Opened without the read-ahead cache but with a worker thread of its own, because the last
  // argument asks for asynchronous access.
  StreamHandle stream = PlainFileOpen(path, 0, 1, 1);
  if (!stream) return -1;
  if (ReadArchiveFileHeader(state, stream, keyText) != 0) {
    LogBadArchive(path);
    PlainFileClose(stream);
    // Frees the block that ReadArchiveFileHeader may have allocated before it failed; clearing the
    // state afterwards leaves no stale pointer.
    ZV_FREE(state->block);
    ClearArchiveState(state);
    return -1;
  }
  state->source = reinterpret_cast<void*>(stream);
  return 0;
}

int OpenArchiveFileWhole(ArchiveState* state, const char* path, const char* keyText, int asynchronous) {
  FileLayerGuard guard(FileLayerLock());
  if (state->source) return -1;
  ClearArchiveState(state);
  StreamHandle stream = PlainFileOpen(path, 0, 1, 1);
  if (!stream) return -1;
  unsigned char* image = nullptr;
  // The header is read and checked through the stream first, so a malformed file is refused before
  // the whole-file buffer is allocated.
  const bool headerRead = ReadArchiveFileHeader(state, stream, keyText) == 0;
  if (!headerRead) LogBadArchive(path);
  if (!headerRead ||
      !(image = static_cast<unsigned char*>(ZV_ALLOC_ZEROED(state->archiveSize > 0 ? state->archiveSize : 1))) ||
      PlainFileSeek(stream, 0, STREAM_SEEK_START) != 0) {
    PlainFileClose(stream);
    ZV_FREE(image);
    ZV_FREE(state->block);
    ClearArchiveState(state);
    return -1;
  }
  PlainFileRead(image, state->archiveSize, 1, stream);  // Runs on the worker; finished lazily.
  // The image stays encoded until FinishArchiveLoad finds the worker idle, closes the stream and
  // decodes the image. Until then the stream is kept in loadStream.
  state->loadPending = 1;
  state->loadStream = stream;
  state->source = image;
  state->imageSize = state->archiveSize;
  state->inMemory = 1;
  state->callerImage = 0;
  // A synchronous open waits here, so it returns with the image already decoded.
  if (!asynchronous) WaitArchiveLoad(state);
  return 0;
}

// Returns 1 when no load is pending or the load has just completed, and 0 while the worker is
// still reading. Later calls return 1 without decoding again, because the first completing call
// clears loadPending.
int FinishArchiveLoad(ArchiveState* state) {
  FileLayerGuard guard(FileLayerLock());
  if (!state->loadPending) return 1;
  if (PlainFileIdleWait(state->loadStream) == 0) return 0;
  PlainFileClose(state->loadStream);
  state->loadStream = 0;
  // Decoding starts at key position 0 because the image is the whole archive file, so each byte's
  // key position equals its file offset.
  XorArchiveBytes(state->imageSize, state->source, 0, state->key);
  state->loadPending = 0;
  return 1;
}

void* GetArchiveImage(ArchiveState* state) {
  FileLayerGuard guard(FileLayerLock());
  WaitArchiveLoad(state);
  // Returns null for an archive opened by OpenArchiveFileHeader, which has no image.
  return state->inMemory ? state->source : nullptr;
}

int GetArchiveFileInfo(ArchiveState* state, const char* path, int* outPosition, int* outSize) {
  FileLayerGuard guard(FileLayerLock());
  WaitArchiveLoad(state);
  if (!state->source) return -1;
  const unsigned char* entry = FindArchiveFileEntry(path, state);
  if (!entry) return -1;
  // The entry's data address is relative to the data area; adding dataOffset gives the byte offset
  // within the archive file or image.
  if (outPosition) *outPosition = static_cast<int>(state->header.dataOffset + ArchiveEntryDataAddress(entry));
  if (outSize) *outSize = static_cast<int>(ArchiveEntrySize(entry));
  return 0;
}

int CloseArchiveState(ArchiveState* state) {
  FileLayerGuard guard(FileLayerLock());
  if (!state->source) return 0;
  WaitArchiveLoad(state);
  // Header-only form: closes the stream and frees the separately allocated block.
  if (!state->inMemory) {
    PlainFileClose(ArchiveStream(state));
    ZV_FREE(state->block);
  } else if (state->callerImage) {
    XorArchiveBytes(state->imageSize, state->source, 0, state->key);  // The caller gets its bytes back.
  } else {
    // Whole-file form: the state owns both the image and the block from the header read.
    ZV_FREE(state->source);
    ZV_FREE(state->block);
  }
  ClearArchiveState(state);
  return 0;
}

// ---- Members ----

namespace {

// Gives the absolute offset of the member's first byte in the archive. It serves both as an index
// into an in-memory image and as a file position.
int MemberFileOffset(const ArchiveFileState* member) {
  return static_cast<int>(member->archive->header.dataOffset + ArchiveEntryDataAddress(member->entry));
}

// Decodes a compressed member's packed bytes into a new `decoded`; false for a malformed stream.
// The stream is walked once without output first: its claimed size is allocated only when the
// stream really unpacks to it, so a small archive cannot ask for gigabytes.
bool DecodeMember(ArchiveFileState* member, const unsigned char* packed, int packedSize) {
  // A negative size comes from an entry size too large for int and is refused. The measured size
  // must match exactly, so a stream that unpacks shorter or longer fails either way.
  if (member->size >= 0 && MeasureArchiveLz(packed, packedSize) == member->size) {
    member->decoded = static_cast<unsigned char*>(ZV_ALLOC(member->size > 0 ? member->size : 1));
    if (!member->decoded) return false;
    if (UnpackArchiveLz(packed, packedSize, member->decoded, member->size) == member->size) return true;
    ZV_FREE(member->decoded);
    member->decoded = nullptr;
  }
  AddLogText("アーカイブ内のファイルの展開に失敗しました\n");
  return false;
}

}  // namespace

// Looks up innerPath and fills member. A compressed entry leaves a fully decoded buffer, while a
// stored entry leaves no buffer. On failure after the lookup the member is zeroed.
int OpenArchiveMember(ArchiveFileState* member, ArchiveState* archive, const char* innerPath, int asynchronous) {
  FileLayerGuard guard(FileLayerLock());
  WaitArchiveLoad(archive);
  const unsigned char* entry = FindArchiveFileEntry(innerPath, archive);
  if (!entry) return -1;
  // The member is zeroed only after the entry is found, so a failed lookup leaves the caller's
  // struct as it was.
  std::memset(member, 0, sizeof(*member));
  member->archive = archive;
  member->entry = entry;
  member->asynchronous = asynchronous;
  // Each kind of read clamps against this size, so it bounds what ReadArchiveMember can copy.
  member->size = static_cast<int>(ArchiveEntrySize(entry));
  const uint32_t packedSize = ArchiveEntryPackedSize(archive, entry);
  // Stored members are not read here; ReadArchiveMember fetches their bytes from the image or the
  // stream as they are asked for.
  if (packedSize == kArchiveStoredMark) return 0;

  const int fileOffset = MemberFileOffset(member);
  // The in-memory image is already decoded, so the packed bytes go to the decoder straight from
  // it, without a copy.
  if (archive->inMemory) {
    if (DecodeMember(member, static_cast<unsigned char*>(archive->source) + fileOffset, static_cast<int>(packedSize)))
      return 0;
    // DecodeMember has already freed decoded on failure, so zeroing is all that remains.
    std::memset(member, 0, sizeof(*member));
    return -1;
  }
  // The packed bytes lie inside the archive file (the layout check saw to it), so this is bounded
  // by the file's own size. They are read and decoded here even for an asynchronous open: whether
  // the member opens at all depends on them, and a member that does not decode must fail its open
  // as it does without the asynchronous argument.
  member->packed = static_cast<unsigned char*>(ZV_ALLOC(static_cast<int>(packedSize)));
  if (!member->packed) {
    std::memset(member, 0, sizeof(*member));
    return -1;
  }
  if (ReadArchiveBytes(fileOffset, ArchiveStream(archive), member->packed, static_cast<int>(packedSize),
                       archive->key) == 0 &&
      DecodeMember(member, member->packed, static_cast<int>(packedSize))) {
    // The packed copy is needed only while decoding; from here on, reads use decoded.
    ZV_FREE(member->packed);
    member->packed = nullptr;
    return 0;
  }
  ZV_FREE(member->packed);
  ZV_FREE(member->decoded);
  std::memset(member, 0, sizeof(*member));
  return -1;
}

int FinishArchiveMemberRead(ArchiveFileState* member) {
  FileLayerGuard guard(FileLayerLock());
  // Only asynchronous stored reads set pending. It returns 0 while the worker of the archive
  // stream is still reading.
  if (!member->asynchronous || member->pending == kPendingNothing) return 1;
  if (PlainFileIdleWait(ArchiveStream(member->archive)) == 0) return 0;
  // The raw bytes that landed in the caller's buffer are decoded in place. The key position passed
  // is the file offset they were read from.
  XorArchiveBytes(member->pendingLength, member->pendingDestination, static_cast<uint32_t>(member->pendingFilePosition),
                  member->archive->key);
  member->pending = kPendingNothing;
  return 1;
}

// Returns the count copied. It returns 0 at the end, for a length of 0 or less, and on a failed
// seek or read. An asynchronous stored read returns its count before the bytes arrive.
int ReadArchiveMember(ArchiveFileState* member, void* buffer, int length) {
  FileLayerGuard guard(FileLayerLock());
  WaitMemberWork(member);
  // Once eof is set, reads keep returning 0 until a seek clears it.
  if (member->eof || length <= 0) return 0;
  // eof is set only by a read attempted at or past the end, not by a read that ends exactly there.
  if (member->position >= member->size) {
    member->eof = 1;
    return 0;
  }
  // Example: with size 100, position 90 and length 50, the read copies 10 bytes.
  if (length > member->size - member->position) length = member->size - member->position;
  ArchiveState* archive = member->archive;
  if (member->decoded) {
    std::memcpy(buffer, member->decoded + member->position, static_cast<size_t>(length));
  } else if (archive->inMemory) {
    std::memcpy(buffer, static_cast<unsigned char*>(archive->source) + MemberFileOffset(member) + member->position,
                static_cast<size_t>(length));
  } else {
    StreamHandle stream = ArchiveStream(archive);
    const int filePosition = MemberFileOffset(member) + member->position;
    // All members of the archive share one stream, so the stream is moved only when an earlier
    // read left it somewhere else.
    if (PlainFileTell(stream) != filePosition && PlainFileSeek(stream, filePosition, STREAM_SEEK_START) != 0) return 0;
    if (member->asynchronous) {
      // This returns before the data arrives; decoding waits for FinishArchiveMemberRead, which
      // each later member call runs first.
      if (PlainFileRead(buffer, length, 1, stream) != 1) return 0;
      member->pendingFilePosition = filePosition;
      member->pendingDestination = static_cast<unsigned char*>(buffer);
      member->pendingLength = length;
      member->pending = kPendingStoredData;
    } else if (ReadArchiveBytes(-1, stream, buffer, length, archive->key) != 0) {
      return 0;
    }
  }
  // The position advances by the full length even while an asynchronous read is still in flight.
  member->position += length;
  member->eof = 0;
  return length;
}

int SeekArchiveMember(ArchiveFileState* member, int offset, int origin) {
  FileLayerGuard guard(FileLayerLock());
  WaitMemberWork(member);
  // Returns 0 in every case, clamping targets to the range from 0 to size. Example: position 3
  // with offset -5 from the current position gives 0, and offset 10 from the end of a 100-byte
  // member gives 100. The 64-bit sum keeps large offsets from wrapping.
  int64_t target = offset;
  if (origin == STREAM_SEEK_CURRENT) target += member->position;
  if (origin == STREAM_SEEK_END) target += member->size;
  if (target < 0) target = 0;
  if (target > member->size) target = member->size;
  member->position = static_cast<int>(target);
  member->eof = 0;
  return 0;
}

int TellArchiveMember(ArchiveFileState* member) {
  FileLayerGuard guard(FileLayerLock());
  WaitMemberWork(member);
  return member->position;
}

int EofArchiveMember(ArchiveFileState* member) {
  FileLayerGuard guard(FileLayerLock());
  WaitMemberWork(member);
  // Returns -1 when the last read found the end, else 0, the same convention as PlainFileEof.
  return member->eof ? -1 : 0;
}

int CloseArchiveMember(ArchiveFileState* member) {
  FileLayerGuard guard(FileLayerLock());
  // Waits so that the pending decode runs before the member is zeroed.
  WaitMemberWork(member);
  ZV_FREE(member->decoded);
  ZV_FREE(member->packed);
  std::memset(member, 0, sizeof(*member));
  return 0;
}
