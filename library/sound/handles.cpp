// Sound handles: the kind-2 handle table, allocation, the handle check, length and playing
// queries, and deletion (the buffers of one sound share a reference-counted PCM block; a stream
// sound that others play through stays until its last referrer is gone).
#include <algorithm>

#include "files/files_services.h"
#include "sound/sound_records.h"
#include "sound/sound_services.h"

SoundHandleTable g_soundHandles;

namespace {

int HandleOf(int slot, int check) { return MakeHandleWord(slot, check, HANDLE_KIND_SOUND); }

// Takes the slot: allocation, check value and the table's counts. -1 when memory runs out.
int TakeSlot(int slot, int check) {
  // The record comes zeroed; -1 marks no referred handle and no buffer user. highWaterMark covers
  // this slot and never falls below the used count.
  auto* record = static_cast<SoundRecord*>(ZV_ALLOC_ZEROED(sizeof(SoundRecord)));
  if (!record) {
    WriteLogFormat("メモリ領域の確保に失敗しました in AddSoundData");
    return -1;
  }
  record->check = check;
  record->stream.referredHandle = -1;
  record->stream.bufferUser = -1;
  g_soundHandles.slots[slot] = record;
  ++g_soundHandles.usedCount;
  g_soundHandles.highWaterMark = std::max({g_soundHandles.highWaterMark, slot + 1, g_soundHandles.usedCount});
  return HandleOf(slot, check);
}

// When the top slot is freed, the mark moves down past every empty slot below it: with slots 0 and
// 3 in use, freeing 3 leaves the mark at 1.
void FreeSlot(int slot) {
  ZV_FREE(g_soundHandles.slots[slot]);
  g_soundHandles.slots[slot] = nullptr;
  --g_soundHandles.usedCount;
  if (slot == g_soundHandles.highWaterMark - 1) {
    int mark = slot;
    while (mark > 0 && !g_soundHandles.slots[mark - 1]) --mark;
    g_soundHandles.highWaterMark = g_soundHandles.usedCount == 0 ? 0 : mark;
  }
}

// The PCM block and its counter are freed only when this record drops the last count, so other
// records that share them keep them; this record's pointers are cleared either way.
void ReleaseWholePcm(SoundRecord* record) {
  for (SoundBufferEntry& buffer : record->buffers)
    if (buffer.exists) SndBufRelease(&buffer);
  if (record->pcmReferenceCount && --*record->pcmReferenceCount <= 0) {
    ZV_FREE(record->pcm);
    ZV_FREE(record->pcmReferenceCount);
  }
  record->pcm = nullptr;
  record->pcmReferenceCount = nullptr;
}

void ReleaseStreamEntries(SoundRecord* record) {
  StreamSoundPart& stream = record->stream;
  if (stream.chainNode.prev && stream.chainNode.next) UnlinkHandleChain(&stream.chainNode);
  const int count = std::min(stream.entryCount, kStreamEntriesPerSound);
  for (int i = 0; i < count; ++i) {
    StreamSoundEntry& entry = stream.entries[i];
    EndPcmConverter(&entry.converter);
    ZV_FREE(entry.dataBlock);
    entry.dataBlock = nullptr;
    // Only the entry's own source: the memory stream over its block (whole PCM, file image), or a file
    // it still reads from and owns; a caller's file that loading already closed is not ours.
    const bool ownSource = entry.kind == STREAM_ENTRY_WHOLE_PCM || entry.kind == STREAM_ENTRY_FILE_IMAGE ||
                           stream.entryOwnsStream[i];
    if (ownSource && entry.stream && entry.streamFunctions.Close) entry.streamFunctions.Close(entry.stream);
    // The close callback runs for every entry, whether the source is owned or not, and gets the
    // stream before it is cleared.
    if (entry.closeCallback) entry.closeCallback(entry.stream);
    entry.stream = 0;
  }
  if (record->buffers[0].exists) SndBufRelease(&record->buffers[0]);
}

}  // namespace

// The check value stored in the record must match the one in the handle, so a handle whose slot
// was freed and taken again is refused.
SoundRecord* GetSoundRecord(int handle) {
  if (!g_soundOptions.directSound || handle < 0) return nullptr;
  if (HandleKindOf(handle) != HANDLE_KIND_SOUND) return nullptr;
  const int slot = HandleSlotOf(handle);
  if (slot >= kSoundTableSize) return nullptr;
  SoundRecord* record = g_soundHandles.slots[slot];
  if (!record || record->check != HandleCheckCountOf(handle)) return nullptr;
  return record;
}

int AddSoundData(int handle) {
  if (!g_soundOptions.directSound) return -1;
  LockSound();
  int result = -1;
  if (handle == -1) {
    if (g_soundHandles.usedCount >= kSoundTableSize) {
      AddLogText("サウンドの数が許容量を越えました\n");
    } else {
      // New slots come from the high-water mark; only when the mark reaches the table's end is the
      // table scanned from 0, and a hole exists there because usedCount is below kSoundTableSize.
      int slot = g_soundHandles.highWaterMark;
      if (slot >= kSoundTableSize)
        for (slot = 0; g_soundHandles.slots[slot]; ++slot) {
        }
      const int check = g_soundHandles.nextCheck;
      result = TakeSlot(slot, check);
      // The check counter advances only when a slot was taken, and it wraps at
      // HANDLE_CHECK_COUNT_LIMIT.
      if (result != -1) g_soundHandles.nextCheck = (check + 1) % HANDLE_CHECK_COUNT_LIMIT;
    }
  } else if (handle >= 0 && HandleKindOf(handle) == HANDLE_KIND_SOUND && HandleSlotOf(handle) < kSoundTableSize &&
             !g_soundHandles.slots[HandleSlotOf(handle)]) {
    // Re-creating a handle in its own slot, when that slot is free.
    result = TakeSlot(HandleSlotOf(handle), HandleCheckCountOf(handle));
  }
  UnlockSound();
  return result;
}

int GetSoundTotalSample(int handle) {
  SoundRecord* record = GetSoundRecord(handle);
  if (!record) return -1;
  if (record->streamFlag) return record->stream.totalFrames;
  // Whole frames: 176400 bytes at an nBlockAlign of 4 give 44100; an nBlockAlign of 0 gives 0.
  return record->format.nBlockAlign ? record->dataSize / record->format.nBlockAlign : 0;
}

int GetSoundTotalTime(int handle) {
  SoundRecord* record = GetSoundRecord(handle);
  if (!record) return -1;
  return SamplesToMilliseconds(GetSoundTotalSample(handle), static_cast<int>(record->format.nSamplesPerSec));
}

int CheckSoundHandle(int handle) {
  SoundRecord* record = GetSoundRecord(handle);
  if (!record) return -1;
  if (record->streamFlag) return CheckStreamSoundPlaying(handle);
  for (SoundBufferEntry& buffer : record->buffers) {
    DWORD status = 0;
    if (buffer.exists && SndBufGetStatus(&buffer, &status) == 0 && (status & DSBSTATUS_PLAYING)) return 1;
  }
  return 0;
}

// The second argument is ignored.
int DeleteSoundHandle(int handle, int) {
  if (RefuseInsideFileFunction("DeleteSoundHandle")) return -1;
  return FreeSoundHandle(handle);
}

int FreeSoundHandle(int handle) {
  if (!g_soundOptions.directSound) return -1;
  SoundRecord* record = LockSoundRecord(handle);
  // Once LockSoundRecord returns a record, every return path below calls UnlockSound. Playback is
  // stopped before any buffer or entry is released.
  if (!record) return -1;
  if (record->streamFlag) {
    StopStreamSoundHandle(handle);
  } else if (record->buffers[0].exists) {
    StopSoundHandle(handle);
  }

  if (!record->streamFlag) {
    ReleaseWholePcm(record);
  } else {
    // A stream sound that plays through another lowers that sound's referrer count, and frees it
    // if it was only waiting for its referrers; the handle comparison keeps a sound that refers to
    // itself from being freed inside its own free.
    const int referred = record->stream.referredHandle;
    if (SoundRecord* other = GetSoundRecord(referred)) {
      --other->stream.referrerCount;
      if (referred != handle && other->stream.deletePending) FreeSoundHandle(referred);
    }
    // While other sounds still play through this one, only deletePending is set and the slot stays
    // taken; the last referrer's free removes it through the call above.
    if (record->stream.referrerCount != 0) {
      record->stream.deletePending = 1;
      UnlockSound();
      return 0;
    }
    ReleaseStreamEntries(record);
  }
  FreeSlot(HandleSlotOf(handle));
  UnlockSound();
  return 0;
}

int DeleteAllSoundHandles(int) {
  if (RefuseInsideFileFunction("DeleteAllSoundHandles")) return -1;
  if (!g_soundOptions.directSound) return -1;
  LockSound();
  for (int slot = 0; slot < kSoundTableSize; ++slot) {
    SoundRecord* record = g_soundHandles.slots[slot];
    // The handle is rebuilt from the slot and the stored check value, so it passes GetSoundRecord.
    if (record) FreeSoundHandle(HandleOf(slot, record->check));
  }
  UnlockSound();
  return 0;
}
