// MIDI handles: the kind-8 table, the play state under MCI or DirectMusic, the MCI notification
// that replays or closes the sequencer, stopping and deleting, and the current music that
// shut-down ends.
#include "sound/music.h"

#include <cstring>

#include "files/files_services.h"
#include "sound/sound_services.h"
#include "window/window_services.h"

// MIDI records indexed by handle slot, with the count in use and a high-water mark that bounds
// every scan.
MusicTable g_music;

namespace {

// Rounds of window-message processing StopMusicHandle runs after an MCI stop.
constexpr int kStopMessageRounds = 5;

bool UnderDirectMusic() { return g_soundHandles.backEnd == SOUND_BACK_END_DIRECT_MUSIC; }

void FreeMusicSlot(int slot) {
  ZV_FREE(g_music.slots[slot]);
  g_music.slots[slot] = nullptr;
  --g_music.usedCount;
  // Only freeing the top slot lowers the mark: with slots 0, 1 and 4 used, freeing 4 scans down
  // past 3 and 2 and sets the mark to 2; an empty table gives 0.
  if (slot == g_music.highWaterMark - 1) {
    int mark = slot;
    while (mark > 0 && !g_music.slots[mark - 1]) --mark;
    g_music.highWaterMark = g_music.usedCount == 0 ? 0 : mark;
  }
}

}  // namespace

MidiRecord* GetMidiRecord(int handle) {
  if (!g_soundOptions.directSound || handle < 0) return nullptr;
  if (HandleKindOf(handle) != HANDLE_KIND_MIDI) return nullptr;
  const int slot = HandleSlotOf(handle);
  if (slot >= kMusicTableSize) return nullptr;
  MidiRecord* record = g_music.slots[slot];
  // A check count that differs from the record's, as after the slot is reused, gives no record.
  if (!record || record->check != HandleCheckCountOf(handle)) return nullptr;
  return record;
}

int GetMusicPlayState(int handle) {
  MidiRecord* record = GetMidiRecord(handle);
  if (!record) return -1;
  // Under MCI one flag holds the state for every MIDI handle.
  return UnderDirectMusic() ? record->playing : g_music.mciPlaying;
}

int UpdateMidiPlayState() {
  if (!g_soundOptions.directSound) return -1;
  IDirectMusicPerformance8* performance = g_soundOptions.directMusicPerformance;
  if (!UnderDirectMusic() || !performance) return 0;
  for (int slot = 0; slot < g_music.highWaterMark; ++slot) {
    MidiRecord* record = g_music.slots[slot];
    if (!record || !record->playing) continue;
    // A segment is not marked stopped until the performance has once reported it playing; after
    // that the flag follows IsPlaying.
    const int playing = performance->IsPlaying(record->segment, nullptr) == S_OK ? 1 : 0;
    if (record->started)
      record->playing = playing;
    else if (playing)
      record->started = 1;
  }
  return 0;
}

int OnMidiNotify() {
  // With replay set the sequencer restarts from the beginning and notifies the main window again;
  // otherwise a playing device is closed.
  if (g_music.replay == 1) {
    MCI_PLAY_PARMS play{};
    play.dwCallback = reinterpret_cast<DWORD_PTR>(GetMainWindow());
    play.dwFrom = 0;
    mciSendCommandA(g_music.mciDevice, MCI_PLAY, MCI_NOTIFY | MCI_FROM, reinterpret_cast<DWORD_PTR>(&play));
    g_music.mciPlaying = 1;
  } else if (g_music.mciPlaying == 1) {
    mciSendCommandA(g_music.mciDevice, MCI_CLOSE, 0, 0);
    g_music.mciPlaying = 0;
  }
  return 0;
}

int StopMusicHandle(int handle) {
  MidiRecord* record = GetMidiRecord(handle);
  if (!record) return -1;
  // Cleared first so the notify call below closes the device instead of replaying.
  g_music.replay = 0;
  if (!UnderDirectMusic()) {
    OnMidiNotify();
    for (int i = 0; i < kStopMessageRounds; ++i) ProcessWindowMessages();
  } else if (g_soundOptions.directMusicPerformance && record->segment) {
    g_soundOptions.directMusicPerformance->StopEx(record->segment, 0, 0);
  }
  if (g_music.deleteTempFile == 1) {
    DeleteFileA(g_soundOptions.midiTempFile);
    g_soundOptions.midiTempFile[0] = 0;
    g_music.deleteTempFile = 0;
  }
  // Message processing may have deleted the handle meanwhile.
  record = GetMidiRecord(handle);
  if (record) {
    record->playing = 0;
    record->started = 0;
  }
  return 0;
}

int DeleteMusicHandle(int handle) {
  MidiRecord* record = GetMidiRecord(handle);
  if (!record) return -1;
  // Stopping processes window messages, so the record is fetched again before it is used.
  if (GetMusicPlayState(handle) == 1) StopMusicHandle(handle);
  record = GetMidiRecord(handle);
  if (!record) return -1;
  if (IDirectMusicSegment8* segment = record->segment) {
    if (g_soundOptions.directMusicPerformance) segment->Unload(g_soundOptions.directMusicPerformance);
    if (g_soundOptions.directMusicLoader) g_soundOptions.directMusicLoader->ReleaseObjectByUnknown(segment);
    segment->Release();
    record->segment = nullptr;
  }
  if (record->data) {
    // The MIDI data is zeroed before it is freed.
    std::memset(record->data, 0, static_cast<size_t>(record->dataSize));
    ZV_FREE(record->data);
    record->data = nullptr;
  }
  FreeMusicSlot(HandleSlotOf(handle));
  return 0;
}

int DeleteAllMusicHandles() {
  if (!g_soundOptions.directSound) return -1;
  // The mark is read on every pass and falls as top slots are freed.
  for (int slot = 0; slot < g_music.highWaterMark; ++slot)
    if (MidiRecord* record = g_music.slots[slot])
      DeleteMusicHandle(MakeHandleWord(slot, record->check, HANDLE_KIND_MIDI));
  return 0;
}

int EndCurrentMusic() {
  if (RefuseInsideFileFunction("EndCurrentMusic")) return -1;
  // A current music of 0 means none; the kind decides whether it is freed as a sound handle or
  // deleted as a MIDI handle.
  if (g_music.currentMusic != 0) {
    if (g_music.currentMusicKind == CURRENT_MUSIC_SOUND) {
      StopSoundHandle(g_music.currentMusic);
      FreeSoundHandle(g_music.currentMusic);
    } else {
      StopMusicHandle(g_music.currentMusic);
      DeleteMusicHandle(g_music.currentMusic);
    }
    g_music.currentMusic = 0;
  }
  return 0;
}
