// Character input: the 1,024-byte character queue that the window procedure fills, and the
// text-input handles that the per-frame step edits from it (insertion, deletion, shift
// selection, cut, copy and paste through the clipboard, Enter and Escape). Editing never writes
// outside a handle's buffer: every position is kept within 0..length and length within maxLength.
#include "input/text_input.h"

#include "input/input_services.h"
#include "runtime/runtime_services.h"
#include "window/window_services.h"

// Global editing state. The character queue is a ring: it is empty when readIndex equals
// writeIndex, and full when advancing writeIndex would land on readIndex. So it holds at most
// kCharacterQueueSize - 1 bytes.
TextInputState g_textInput;

// Each row maps a virtual key to the text code it queues. The {0, 0} row ends the table, and
// IsControlCode stops when it reaches a key of 0.
const int kControlKeyTable[10][2] = {
    {VK_DELETE, TEXT_CODE_DELETE},  {VK_LEFT, TEXT_CODE_LEFT},
    {VK_RIGHT, TEXT_CODE_RIGHT},    {VK_UP, TEXT_CODE_UP},
    {VK_DOWN, TEXT_CODE_DOWN},      {VK_HOME, TEXT_CODE_HOME},
    {VK_END, TEXT_CODE_END},        {VK_PRIOR, TEXT_CODE_PAGE_UP},
    {VK_NEXT, TEXT_CODE_PAGE_DOWN}, {0, 0},
};

namespace {

// Upper bound on maxLength in MakeTextInputHandle. Each buffer gets one more byte than maxLength
// so the terminator always fits.
constexpr int kMaxTextInputLength = 65536;

// Indexed by the slot part of a handle. A slot's checkCount survives deletion, so a reused slot
// gives out a handle that differs from the old one.
TextInputRecord g_textInputRecords[kTextInputHandleCount];

// Wraps the last queue index back to 0.
int NextQueueIndex(int index) { return index == kCharacterQueueSize - 1 ? 0 : index + 1; }

// Bytes of the character at `position` (a lead byte at the end counts alone).
int CharacterSize(const TextInputRecord& record, int position) {
  // A lead byte at length - 1 has no trail inside the text, so it counts as 1. For example, with
  // length 3 and position 2, the result is 1, so a deletion never reaches past length.
  if (position + 1 < record.length && CheckLeadByte(record.buffer + position, GetCharSet())) return 2;
  return 1;
}

// Walks forward from 0, because a trail byte cannot be told from a lead byte when reading
// backwards. For bytes [a][lead][trail] and position 3: p=0 sets start 0, p=1 sets start 1, then p
// becomes 3 and the loop stops, so it returns 1. The cost grows with position.
int PreviousCharacterStart(const TextInputRecord& record, int position) {
  int start = 0;
  for (int p = 0; p < position;) {
    start = p;
    p += CharacterSize(record, p);
  }
  return start;
}

// A value of -1 means no anchor. Equal ends, which shift moves can leave behind, count as no
// selection.
bool HasSelection(const TextInputRecord& record) {
  return record.selectionStart >= 0 && record.selectionEnd >= 0 && record.selectionStart != record.selectionEnd;
}

void ClearSelection(TextInputRecord& record) { record.selectionStart = record.selectionEnd = -1; }

// Clamps the range to 0..length and shifts the tail down over the gap. For example, length 5 with
// from 1 and to 3 moves 2 bytes to offset 1 and leaves length 3. Cursor and viewStart are only
// clamped, so callers set the cursor themselves.
void RemoveBytes(TextInputRecord& record, int from, int to) {
  if (from < 0) from = 0;
  if (to > record.length) to = record.length;
  if (from >= to) return;
  MoveBytes(record.buffer + from, record.buffer + to, record.length - to);
  record.length -= to - from;
  record.buffer[record.length] = 0;
  if (record.cursor > record.length) record.cursor = record.length;
  if (record.viewStart > record.length) record.viewStart = record.length;
}

// Orders the two ends, because a shift-left selection has selectionEnd before selectionStart. high
// is clamped inside RemoveBytes. The cursor ends up where the removed text began.
void DeleteSelection(TextInputRecord& record) {
  if (record.selectionStart < 0 || record.selectionEnd < 0) {
    ClearSelection(record);
    return;
  }
  int low = record.selectionStart < record.selectionEnd ? record.selectionStart : record.selectionEnd;
  int high = record.selectionStart < record.selectionEnd ? record.selectionEnd : record.selectionStart;
  if (low > record.length) low = record.length;
  RemoveBytes(record, low, high);
  record.cursor = low;
  ClearSelection(record);
}

// Copies the range into a terminated temporary buffer, because SetClipboardText finds the end of
// the text by its NUL.
void CopySelection(const TextInputRecord& record) {
  int low = record.selectionStart < record.selectionEnd ? record.selectionStart : record.selectionEnd;
  int high = record.selectionStart < record.selectionEnd ? record.selectionEnd : record.selectionStart;
  if (high > record.length) high = record.length;
  if (low >= high) return;
  char* text = static_cast<char*>(ZV_ALLOC(high - low + 1));
  if (!text) return;
  CopyBytes(text, record.buffer + low, high - low);
  text[high - low] = 0;
  SetClipboardText(text);
  ZV_FREE(text);
}

// Moves the cursor; with shift the selection runs from where it started (or from the old cursor)
// to the new cursor, else it is cleared.
void MoveCursor(TextInputRecord& record, int position, int shift) {
  if (shift) {
    if (record.selectionStart < 0) record.selectionStart = record.cursor;
    record.selectionEnd = position;
  } else {
    ClearSelection(record);
  }
  record.cursor = position;
}

// In numbersOnly mode only single bytes pass: a digit, '-' at cursor 0, or '.' when the buffer has
// none yet.
void InsertCharacter(TextInputRecord& record, const char* character, int size) {
  if (record.numbersOnly) {
    char c = character[0];
    bool digit = size == 1 && c >= '0' && c <= '9';
    bool minus = size == 1 && c == '-' && record.cursor == 0;
    bool point = size == 1 && c == '.' && !FindCharInString(record.buffer, '.');
    if (!digit && !minus && !point) return;
  }
  if (record.singleByteOnly && size == 2) return;
  // When the text is full, characters are dropped from the end of the text, not at the cursor,
  // until the new one fits. For example, with maxLength 4 and length 4, inserting 2 bytes first
  // drops the last character.
  while (record.length + size > record.maxLength) {
    // An empty text that still has no room means size exceeds maxLength, for example 2 bytes with
    // maxLength 1, so the character is discarded.
    if (record.length == 0) return;
    int last = PreviousCharacterStart(record, record.length);
    RemoveBytes(record, last, record.length);
  }
  // Opens a gap of size bytes at the cursor. The tail fits because length + size is at most
  // maxLength, and the buffer holds maxLength + 1 bytes.
  MoveBytes(record.buffer + record.cursor + size, record.buffer + record.cursor, record.length - record.cursor);
  CopyBytes(record.buffer + record.cursor, character, size);
  record.length += size;
  record.cursor += size;
  record.buffer[record.length] = 0;
}

// A character typed replaces the selection.
void TypeCharacter(TextInputRecord& record, const char* character, int size) {
  // The unconditional clear also removes a collapsed selection left by shift moves, so the next
  // shifted move starts a fresh anchor.
  if (HasSelection(record)) DeleteSelection(record);
  ClearSelection(record);
  InsertCharacter(record, character, size);
}

// Pasted text goes in as text, never through the character queue: its bytes are not editing
// keys, so a paste code among them cannot paste again. Control bytes, which no text field shows,
// are left out, and so is a double-byte character cut off at the end. A paste takes at most a
// queue's worth of bytes, as much as typing brings in one frame: past a full text every further
// character costs a walk of the whole text.
void PasteClipboard(TextInputRecord& record) {
  // Called with no buffer, this returns the clipboard block size plus 1. A result of 1 or less
  // means there is nothing to paste, or the query failed (-1).
  int size = GetClipboardText(nullptr, 0);
  if (size <= 1) return;
  char* text = static_cast<char*>(ZV_ALLOC(size));
  if (!text) return;
  if (GetClipboardText(text, size) == 0) {
    int end = 0;
    while (end < kCharacterQueueSize - 1 && text[end]) ++end;
    for (int i = 0; i < end;) {
      // Skips every byte below 0x20, which includes CR, LF and tab.
      if (static_cast<unsigned char>(text[i]) < 0x20) {
        ++i;
        continue;
      }
      const int characterSize = CheckLeadByte(text + i, GetCharSet()) ? 2 : 1;
      if (i + characterSize > end) break;
      TypeCharacter(record, text + i, characterSize);
      i += characterSize;
    }
  }
  ZV_FREE(text);
}

// A double-byte character gets code -1, so it can never match an editing code and goes to the
// default case, where it is typed.
void ApplyCharacter(TextInputRecord& record, const char* character, int size, int shift) {
  int code = size == 1 ? static_cast<unsigned char>(character[0]) : -1;
  switch (code) {
    case TEXT_CODE_COPY:
      // Nothing to copy without a selection: the clipboard keeps what it had.
      if (HasSelection(record)) CopySelection(record);
      return;
    case TEXT_CODE_BACKSPACE:
      if (HasSelection(record)) {
        DeleteSelection(record);
      } else if (record.cursor > 0) {
        // Backs up one whole character, so a double-byte character is removed in a single step.
        int start = PreviousCharacterStart(record, record.cursor);
        RemoveBytes(record, start, record.cursor);
        record.cursor = start;
      }
      ClearSelection(record);
      return;
    case TEXT_CODE_TAB:
    case TEXT_CODE_UP:
    case TEXT_CODE_DOWN:
      return;
    case TEXT_CODE_ENTER:
      // ApplyQueuedCharacters stops on ended, so any codes after Enter stay in the queue.
      record.ended = 1;
      return;
    case TEXT_CODE_DELETE:
      if (!HasSelection(record)) {
        ClearSelection(record);
        if (record.cursor < record.length)
          RemoveBytes(record, record.cursor, record.cursor + CharacterSize(record, record.cursor));
      } else {
        // Shift+Delete with a selection copies it before deleting, which works as a cut.
        if (shift) CopySelection(record);
        DeleteSelection(record);
      }
      return;
    case TEXT_CODE_CUT:
      if (HasSelection(record)) {
        CopySelection(record);
        DeleteSelection(record);
      }
      return;
    case TEXT_CODE_PASTE:
      PasteClipboard(record);
      return;
    case TEXT_CODE_END:
      MoveCursor(record, record.length, shift);
      return;
    case TEXT_CODE_HOME:
      MoveCursor(record, 0, shift);
      return;
    // Without cancelAllowed, Escape does nothing.
    case TEXT_CODE_ESCAPE:
      if (record.cancelAllowed) {
        record.cancelled = 1;
        record.ended = 1;
      }
      return;
    case TEXT_CODE_RIGHT:
      MoveCursor(record,
                 record.cursor < record.length ? record.cursor + CharacterSize(record, record.cursor) : record.length,
                 shift);
      return;
    case TEXT_CODE_LEFT:
      MoveCursor(record, record.cursor > 0 ? PreviousCharacterStart(record, record.cursor) : 0, shift);
      return;
    default:
      TypeCharacter(record, character, size);
      return;
  }
}

}  // namespace

// ---- Character queue ----

int StockInputChar(int code) {
  // Only the low byte of code is stored. When the ring is full, the code is dropped and -1 is
  // returned.
  TextInputState& state = g_textInput;
  int next = NextQueueIndex(state.writeIndex);
  if (next == state.readIndex) return -1;
  state.queue[state.writeIndex] = static_cast<unsigned char>(code);
  state.writeIndex = next;
  return 0;
}

// With consume 0 this only peeks, leaving readIndex unchanged. It returns the number of bytes
// written to out, or 0 when nothing complete is queued.
int GetOneChar(char out[2], int consume) {
  TextInputState& state = g_textInput;
  if (state.readIndex == state.writeIndex) return 0;
  int index = state.readIndex;
  char first = static_cast<char>(state.queue[index]);
  index = NextQueueIndex(index);
  // Control codes are tested first, so an editing code whose byte value passes the lead-byte test
  // is still delivered alone.
  if (!IsControlCode(static_cast<unsigned char>(first)) && CheckLeadByte(&first, GetCharSet())) {
    // A double-byte character is only taken whole.
    if (index == state.writeIndex) return 0;
    out[0] = first;
    out[1] = static_cast<char>(state.queue[index]);
    if (consume) state.readIndex = NextQueueIndex(index);
    return 2;
  }
  out[0] = first;
  if (consume) state.readIndex = index;
  return 1;
}

// Matches the low byte of code against the text-code column, not the virtual-key column.
int IsControlCode(int code) {
  for (int i = 0; kControlKeyTable[i][0] != 0; ++i)
    if (kControlKeyTable[i][1] == (code & 0xFF)) return 1;
  return 0;
}

// Stops at byteCount or at a NUL. A lead byte followed by NUL counts as one byte. For example, "a"
// plus a lead and trail pair counts as 2.
int CountCharacters(const char* text, int byteCount) {
  int count = 0;
  for (int i = 0; i < byteCount && text[i];) {
    ++count;
    i += CheckLeadByte(text + i, GetCharSet()) && text[i + 1] ? 2 : 1;
  }
  return count;
}

int RestartCursorBlink() {
  g_textInput.blinkStart = GetMillisecondCount();
  g_textInput.blinkVisible = 1;
  return 0;
}

// ---- Text-input handles ----

TextInputRecord* GetTextInputRecord(int handle) {
  // A handle is refused if its kind differs, its slot is out of range, the slot is free, or its
  // check count no longer matches the slot.
  if (handle < 0 || HandleKindOf(handle) != HANDLE_KIND_KEY_INPUT) return nullptr;
  int slot = HandleSlotOf(handle);
  if (slot >= kTextInputHandleCount) return nullptr;
  TextInputRecord& record = g_textInputRecords[slot];
  if (!record.inUse || record.checkCount != HandleCheckCountOf(handle)) return nullptr;
  return &record;
}

// Takes the first free slot. If the buffer allocation fails, -1 is returned and the slot is left
// untouched. The buffer is zeroed, so the text starts empty.
int MakeTextInputHandle(int maxLength, int cancelAllowed, int singleByteOnly, int numbersOnly) {
  if (maxLength < 1 || maxLength > kMaxTextInputLength) return -1;
  for (int slot = 0; slot < kTextInputHandleCount; ++slot) {
    TextInputRecord& record = g_textInputRecords[slot];
    if (record.inUse) continue;
    char* buffer = static_cast<char*>(ZV_ALLOC_ZEROED(maxLength + 1));
    if (!buffer) return -1;
    // Advancing the count makes every earlier handle to this slot fail the check in
    // GetTextInputRecord.
    int checkCount = (record.checkCount + 1) % HANDLE_CHECK_COUNT_LIMIT;
    record = TextInputRecord{};
    record.inUse = 1;
    record.checkCount = checkCount;
    record.maxLength = maxLength;
    record.buffer = buffer;
    record.selectionStart = record.selectionEnd = -1;
    record.cancelAllowed = cancelAllowed;
    record.singleByteOnly = singleByteOnly;
    record.numbersOnly = numbersOnly;
    return MakeHandleWord(slot, checkCount, HANDLE_KIND_KEY_INPUT);
  }
  return -1;
}

int ActivateTextInputHandle(int handle) {
  if (!GetTextInputRecord(handle)) return -1;
  g_textInput.activeHandle = handle;
  // IME is turned on for every activation. DeleteTextInputHandle turns it off once no record is in
  // use.
  SetImeEnabled(1);
  return 0;
}

int DeleteTextInputHandle(int handle) {
  TextInputRecord* record = GetTextInputRecord(handle);
  if (!record) return -1;
  ZV_FREE(record->buffer);
  int checkCount = record->checkCount;
  *record = TextInputRecord{};
  record->checkCount = checkCount;  // A stale handle to the slot stays refused.
  // Only the active handle is cleared. Other handles stay valid.
  if (g_textInput.activeHandle == handle) g_textInput.activeHandle = -1;
  for (const TextInputRecord& other : g_textInputRecords)
    if (other.inUse) return 0;
  SetImeEnabled(0);
  return 0;
}

int DeleteAllTextInputHandles() {
  for (int slot = 0; slot < kTextInputHandleCount; ++slot) {
    TextInputRecord& record = g_textInputRecords[slot];
    // Rebuilds each live handle from its slot and check count so that it passes validation in
    // DeleteTextInputHandle.
    if (record.inUse) DeleteTextInputHandle(MakeHandleWord(slot, record.checkCount, HANDLE_KIND_KEY_INPUT));
  }
  if (g_textInput.candidateList) {
    ZV_FREE(g_textInput.candidateList);
    g_textInput.candidateList = nullptr;
    g_textInput.candidateListSize = 0;
  }
  return 0;
}

int InitializeTextInput() {
  AddLogText("文字コードバッファの初期化を行います... ");
  TextInputState& state = g_textInput;
  state = TextInputState{};
  static const uint32_t kColours[kTextInputColourCount] = {
      0xFFFFFF, 0xFFFF00, 0xFFFFFF, 0x00FFFF, 0xFFFFFF, 0xFF0000, 0xFFFF14, 0x000000,
      0x000000, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000, 0x808080,
  };
  // kColours is sized to kTextInputColourCount, which is assumed to equal the size of
  // state.colours.
  CopyBytes(state.colours, kColours, sizeof(kColours));
  state.activeHandle = -1;
  // Uses the same units as GetMillisecondCount, which RestartCursorBlink records as the blink
  // start.
  state.blinkPeriod = 500;
  state.blinkVisible = 1;
  AddLogText("完了しました\n");
  return 0;
}

int ApplyQueuedCharacters(TextInputRecord* record, int shift) {
  char character[2];
  // One shift value covers the whole batch. Each code restarts the blink, so the cursor stays
  // visible while typing.
  while (!record->ended) {
    int size = GetOneChar(character, 1);
    if (size == 0) break;
    RestartCursorBlink();
    ApplyCharacter(*record, character, size, shift);
  }
  return 0;
}

int ProcessTextInput() {
  // Runs even when no handle is active.
  RunPendingImeReset();
  if (g_textInput.activeHandle == -1) return 0;
  TextInputRecord* record = GetTextInputRecord(g_textInput.activeHandle);
  // A stale active handle gives -1, and the queue is left as it is.
  if (!record) return -1;
  if (record->ended) return 0;
  // Limits IME composition to the room left in the buffer.
  LimitComposition(record->maxLength - record->length);
  // Shift as of the key messages that queued the codes: the polled key table may lag behind them
  // by a poll, and IsKeyDown would wait while the window is inactive and pump from inside the pump.
  int shift = (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0;
  return ApplyQueuedCharacters(record, shift);
}

// ---- Clipboard ----

int GetClipboardText(char* buffer, int bufferSize) {
  // With a buffer, it returns 0 on success and -1 on any failure. The copy stops at the NUL, at
  // the block size, or at bufferSize - 1 bytes, and is always terminated.
  if (buffer && bufferSize <= 0) return -1;
  if (!OpenClipboard(GetMainWindow())) return -1;
  HANDLE data = IsClipboardFormatAvailable(CF_TEXT) ? GetClipboardData(CF_TEXT) : nullptr;
  const char* text = data ? static_cast<const char*>(GlobalLock(data)) : nullptr;
  if (!text) {
    CloseClipboard();
    return -1;
  }
  int size = static_cast<int>(GlobalSize(data));
  int result = 0;
  if (!buffer) {
    result = size + 1;
  } else {
    int length = 0;
    while (length < size && length < bufferSize - 1 && text[length]) ++length;
    CopyBytes(buffer, text, length);
    buffer[length] = 0;
  }
  GlobalUnlock(data);
  CloseClipboard();
  return result;
}

int SetClipboardText(const char* text) {
  if (!text) return 0;
  SIZE_T length = 0;
  while (text[length]) ++length;
  // After a successful SetClipboardData, the clipboard owns the block. On every other path the
  // block is freed here. The function always returns 0.
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, length + 1);
  if (!block) return 0;
  char* data = static_cast<char*>(GlobalLock(block));
  CopyBytes(data, text, static_cast<int>(length + 1));
  GlobalUnlock(block);
  if (OpenClipboard(GetMainWindow())) {
    EmptyClipboard();
    if (!SetClipboardData(CF_TEXT, block)) GlobalFree(block);
    CloseClipboard();
  } else {
    GlobalFree(block);
  }
  return 0;
}
