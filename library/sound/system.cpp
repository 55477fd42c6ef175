// The sound system's start and end, the sound thread and the capture file's end.
//
// Start order: sound lock, DirectSound interface (through the COM class registry), its
// initialisation, cooperative level, primary buffer and format, the looping silent buffer, the
// handle chains, the capability report, and the sound thread, which only a machine with more than
// one logical processor gets. Without a running thread (one processor, or the thread refused),
// message processing runs the refills once a frame. End
// order: the thread first, then capture, every handle, the lock, the buffers and the interface.
#include "files/files_services.h"
#include "platform/user.h"
#include "sound/music.h"
#include "sound/soft_sounds.h"
#include "sound/sound_records.h"
#include "sound/sound_services.h"
#include "window/window_services.h"

// Shared state of the sound system. Start and end, the sound thread, and the capture end all read
// and write it: the lock, the DirectSound interface, the primary buffer, the thread's handle,
// event and flags, and the capture file.
SoundOptions g_soundOptions;

namespace {

// Size of the looping silent buffer. With the 4-byte frames StartSilentBuffer uses (16-bit
// stereo), 400 bytes are 100 frames, about 2.3 ms at 44100 Hz.
constexpr int kSilentBufferBytes = 400;
// Bytes EndSoundCapture writes at the start of the capture file: 12 for the RIFF head, 26 for a
// "fmt " chunk with an 18-byte body, and 8 for the "data" head, 12 + 26 + 8 = 46.
constexpr int kCaptureHeaderBytes = 46;
// Pause between the sound thread's refill rounds, unless its wake event ends the wait sooner.
constexpr DWORD kThreadPeriodMilliseconds = 30;

// Signature of DirectSoundEnumerateA, which LogCapabilities looks up at run time in a library it
// loads itself.
typedef HRESULT (*DirectSoundEnumerateFunction)(LPDSENUMCALLBACKA callback, LPVOID context);

void DeleteSoundLock() {
  // lockCreated guards the delete, so a second call, or a call on a start that never made the
  // lock, does nothing.
  if (!g_soundOptions.lockCreated) return;
  DeleteCriticalSection(&g_soundOptions.lock);
  g_soundOptions.lockCreated = 0;
}

// Undoes a start that failed after the interface was made.
int FailStart(const char* message) {
  // Returns -1 so that InitSoundSystem can return this result directly. The lock goes last, after
  // the interface is released and the message logged.
  if (g_soundOptions.directSound) g_soundOptions.directSound->Release();
  g_soundOptions.directSound = nullptr;
  AddLogText(message);
  DeleteSoundLock();
  return -1;
}

// Turns one capability bit into the "OK" or "NO" text that the capability report prints.
const char* YesNo(DWORD flags, DWORD flag) { return (flags & flag) ? "OK" : "NO"; }

// Builds the primary format from the device's capabilities: stereo and 16-bit when reported,
// otherwise mono and 8-bit, and the highest secondary rate capped at 44100. Example: stereo 16-bit
// with a maximum of 48000 gives 44100 Hz, block align 16/8*2 = 4 and 44100*4 = 176400 bytes per
// second; mono 8-bit at 22050 gives align 1 and 22050.
WAVEFORMATEX PrimaryFormatOf(const DSCAPS& caps) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = (caps.dwFlags & DSCAPS_PRIMARYSTEREO) ? 2 : 1;
  format.wBitsPerSample = (caps.dwFlags & DSCAPS_PRIMARY16BIT) ? 16 : 8;
  format.nSamplesPerSec = caps.dwMaxSecondarySampleRate >= 44100 ? 44100 : caps.dwMaxSecondarySampleRate;
  format.nBlockAlign = static_cast<WORD>(format.wBitsPerSample / 8 * format.nChannels);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  return format;
}

// The result code is not checked here; InitSoundSystem judges success by whether primaryBuffer was
// filled in.
void CreatePrimaryBuffer() {
  DSBUFFERDESC description{};
  description.dwSize = sizeof(DSBUFFERDESC);
  description.dwFlags = DSBCAPS_PRIMARYBUFFER | (g_soundOptions.softwareMixing ? DSBCAPS_LOCSOFTWARE : 0);
  g_soundOptions.directSound->CreateSoundBuffer(&description, &g_soundOptions.primaryBuffer, nullptr);
}

// The silent buffer's format is fixed at 16-bit stereo 44100 Hz (align 4, 176400 bytes per
// second), whatever the primary format is. DSBCAPS_GLOBALFOCUS keeps it playing while the
// application is not in the foreground.
void StartSilentBuffer() {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.wBitsPerSample = 16;
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = 176400;
  DSBUFFERDESC description{};
  description.dwSize = sizeof(DSBUFFERDESC);
  description.dwFlags = DSBCAPS_GLOBALFOCUS | (g_soundOptions.softwareMixing ? DSBCAPS_LOCSOFTWARE : DSBCAPS_STATIC);
  description.dwBufferBytes = kSilentBufferBytes;
  description.lpwfxFormat = &format;
  IDirectSoundBuffer* silent = nullptr;
  // On any failure silentBuffer stays null, which EndSoundSystem treats as nothing to stop. Start
  // goes on either way.
  if (FAILED(g_soundOptions.directSound->CreateSoundBuffer(&description, &silent, nullptr))) {
    WriteLogFormat("無音バッファの作成に失敗しました");
    g_soundHandles.silentBuffer = nullptr;
    return;
  }
  void* first = nullptr;
  void* second = nullptr;
  DWORD firstBytes = 0;
  DWORD secondBytes = 0;
  // Lock can hand the region back in two parts. Both parts are zeroed, so all 400 bytes play as
  // silence.
  if (FAILED(silent->Lock(0, kSilentBufferBytes, &first, &firstBytes, &second, &secondBytes, 0))) {
    WriteLogFormat("無音バッファのロックに失敗しました");
    silent->Release();
    g_soundHandles.silentBuffer = nullptr;
    return;
  }
  FillBytes(first, 0, firstBytes);
  if (second) FillBytes(second, 0, secondBytes);
  silent->Unlock(first, firstBytes, second, secondBytes);
  // Loops from offset 0 until EndSoundSystem stops and releases it.
  silent->Play(0, 0, DSBPLAY_LOOPING);
  g_soundHandles.silentBuffer = silent;
}

// The report sits one log indent deeper than the caller, and the device list one level deeper
// still.
void LogCapabilities() {
  PushLogIndent();
  DSCAPS caps{};
  caps.dwSize = sizeof(DSCAPS);
  g_soundOptions.directSound->GetCaps(&caps);
  AddLogText("DirectSound デバイスを列挙します\n");
  PushLogIndent();
  // DSOUND.DLL is loaded only for the enumeration and freed right after it. Each device reaches
  // the log through LogSoundDevice.
  if (HMODULE library = LoadLibraryA("DSOUND.DLL")) {
    auto enumerate = reinterpret_cast<DirectSoundEnumerateFunction>(GetProcAddress(library, "DirectSoundEnumerateA"));
    if (enumerate)
      enumerate(LogSoundDevice, nullptr);
    else
      AddLogText("DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
    FreeLibrary(library);
  } else {
    AddLogText("DSOUND.DLL のロードに失敗しました\n");
  }
  PopLogIndent();
  // Rates are divided by 1000 to show kHz and memory by 1024 to show KB; 44100 prints as 44.10.
  WriteLogFormat("最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ",
                 caps.dwMaxSecondarySampleRate / 1000.0, caps.dwMinSecondarySampleRate / 1000.0);
  WriteLogFormat("総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB ", caps.dwTotalHwMemBytes / 1024.0,
                 caps.dwFreeHwMemBytes / 1024.0);
  AddLogText("利用可能サンプリング精度\n");
  WriteLogFormat(" プライマリ １６bit = %s  ８bit = %s ", YesNo(caps.dwFlags, DSCAPS_PRIMARY16BIT),
                 YesNo(caps.dwFlags, DSCAPS_PRIMARY8BIT));
  WriteLogFormat(" セカンダリ １６bit = %s  ８bit = %s ", YesNo(caps.dwFlags, DSCAPS_SECONDARY16BIT),
                 YesNo(caps.dwFlags, DSCAPS_SECONDARY8BIT));
  AddLogText("利用可能チャンネル\n");
  WriteLogFormat(" プライマリ MONO = %s  STEREO = %s ", YesNo(caps.dwFlags, DSCAPS_PRIMARYMONO),
                 YesNo(caps.dwFlags, DSCAPS_PRIMARYSTEREO));
  WriteLogFormat(" セカンダリ MONO = %s  STEREO = %s ", YesNo(caps.dwFlags, DSCAPS_SECONDARYMONO),
                 YesNo(caps.dwFlags, DSCAPS_SECONDARYSTEREO));
  PopLogIndent();
}

void StartSoundThread() {
  // Resets the handle and stop state before deciding. On any early return threadHandle stays null,
  // which StopSoundThread takes as nothing to stop, and threadRuns is left unset.
  g_soundOptions.threadHandle = nullptr;
  g_soundOptions.threadStop = SOUND_THREAD_RUNNING;
  if (RuntimeProcessorFacts().processorCount <= 1) return;
  // Created suspended, so that the priority, the wake event and the shared handle are in place
  // before SoundThreadMain runs its first round.
  HANDLE thread = CreateThread(nullptr, 0, SoundThreadMain, nullptr, CREATE_SUSPENDED, &g_soundOptions.threadId);
  if (!thread) {
    // Without the thread nothing would refill stream sounds; say so rather than fall silent.
    AddLogText("サウンドスレッドの作成に失敗しました\n");
    return;
  }
  SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
  // Auto-reset and unsignalled: each SetEvent ends one wait and then clears itself.
  g_soundOptions.threadWake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  g_soundOptions.threadHandle = thread;
  g_soundOptions.threadRuns = true;
  ResumeThread(thread);
}

// Asks the thread to stop, wakes it from its pause, and waits for it to answer STOPPED. Only then
// are the handle and event closed, since the thread waits on the event until it leaves its loop.
void StopSoundThread() {
  if (!g_soundOptions.threadHandle) return;
  g_soundOptions.threadStop = SOUND_THREAD_STOP_ASKED;
  if (g_soundOptions.threadWake) SetEvent(g_soundOptions.threadWake);
  // The pump's answer does not end this wait: the lock must outlive the thread.
  while (g_soundOptions.threadStop != SOUND_THREAD_STOPPED) {
    // Messages keep flowing while the thread finishes; the stop state is checked again every 2 ms.
    PumpWindowMessages();
    Sleep(2);
  }
  CloseHandle(g_soundOptions.threadHandle);
  g_soundOptions.threadHandle = nullptr;
  if (g_soundOptions.threadWake) CloseHandle(g_soundOptions.threadWake);
  g_soundOptions.threadWake = nullptr;
  g_soundOptions.threadRuns = false;
}

// Little-endian, low byte first, as RIFF headers need: 0x12345678 is stored as 78 56 34 12.
void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

// threadRuns is set only after a thread was created and cleared when StopSoundThread has closed
// it.
int SoundThreadRunning() { return g_soundOptions.threadRuns ? 1 : 0; }

// Each round takes the sound lock, refills stream sounds and software players while an interface
// exists, releases the lock, then pauses. The stop state is read only at the top of a round, so a
// round in progress finishes first.
DWORD SoundThreadMain(LPVOID) {
  while (g_soundOptions.threadStop != SOUND_THREAD_STOP_ASKED) {
    LockSound();
    if (g_soundOptions.directSound) {
      UpdateStreamSounds();
      UpdateSoftSoundPlayers();
    }
    UnlockSound();
    // The pause ends early when the thread is asked to stop, so that stopping it does not wait out
    // a period.
    if (g_soundOptions.threadWake)
      WaitForSingleObject(g_soundOptions.threadWake, kThreadPeriodMilliseconds);
    else
      Sleep(kThreadPeriodMilliseconds);
  }
  // This store is what ends StopSoundThread's wait loop.
  g_soundOptions.threadStop = SOUND_THREAD_STOPPED;
  return 0;
}

// Null texts are logged as empty. Returning TRUE lets the enumeration go on through every device.
BOOL LogSoundDevice(GUID*, LPCSTR description, LPCSTR module, LPVOID) {
  WriteLogFormat("モジュール名:%15s  ドライバ記述:%s ", module ? module : "", description ? description : "");
  return TRUE;
}

int InitSoundSystem() {
  // Refused inside a file function, and refused when an interface already exists, which keeps a
  // second start from making a second lock and interface.
  if (RefuseInsideFileFunction("InitSoundSystem")) return -1;
  if (g_soundOptions.directSound) return -1;
  ConnectSoundToWindow();
  InitializeCriticalSection(&g_soundOptions.lock);
  g_soundOptions.lockCreated = 1;

  IDirectSound* directSound = nullptr;
  bool directSoundMade = false;
  // StartDirectMusicBackEnd's answer picks the path. -1 ends the start after deleting the lock. 1
  // falls back to plain DirectSound and switches backEnd, so EndSoundSystem skips the DirectMusic
  // end. Any other value keeps the interface it made.
  if (g_soundHandles.backEnd == SOUND_BACK_END_DIRECT_MUSIC) {
    AddLogText("DirectSound8 の初期化を行います\n");
    const int started = StartDirectMusicBackEnd(&directSound);
    if (started == -1) {
      DeleteSoundLock();
      return -1;
    }
    if (started == 1) {
      AddLogText("DirectMusicLoader8 オブジェクトの作成に失敗しました\n");
      AddLogText("前バージョンでの初期化処理に移ります\n");
      g_soundHandles.backEnd = SOUND_BACK_END_DIRECT_SOUND;
    } else {
      g_soundOptions.directSound = directSound;
      directSoundMade = true;
    }
  }

  if (!directSoundMade) {
    AddLogText("DirectSound の初期化を行います\n");
    AddLogText("DirectSound インターフェースの取得を行います....  ");
    if (FAILED(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_ALL, IID_IDirectSound,
                                reinterpret_cast<void**>(&directSound)))) {
      g_soundOptions.directSound = nullptr;
      return FailStart("DirectSoundインターフェースの作成に失敗しました\n");
    }
    g_soundOptions.directSound = directSound;
    AddLogText("成功\n");
    AddLogText("引き続きインターフェースの初期化処理...  ");
    // A null device GUID selects the default sound device.
    if (FAILED(directSound->Initialize(nullptr))) return FailStart("初期化に失敗しました\n");
    AddLogText("成功\n");
    // Priority level is what allows SetFormat on the primary buffer further down. It is set
    // against the desktop window.
    if (FAILED(directSound->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY)))
      return FailStart("DirectSoundの協調レベルの設定に失敗しました\n");
    CreatePrimaryBuffer();
    if (!g_soundOptions.primaryBuffer)
      return FailStart("DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
    DSCAPS caps{};
    caps.dwSize = sizeof(DSCAPS);
    directSound->GetCaps(&caps);
    const WAVEFORMATEX format = PrimaryFormatOf(caps);
    // A refused format is only logged, and start goes on with the buffer's existing format.
    if (FAILED(g_soundOptions.primaryBuffer->SetFormat(&format)))
      AddLogText("DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
  }

  // Both paths reach here.
  StartSilentBuffer();
  g_soundOptions.loadMode = SOUND_LOAD_WHOLE;
  g_soundOptions.oggSampleWidth = 2;
  SetupHandleChain(&g_soundOptions.streamChainHead, &g_soundOptions.streamChainTail);
  SetupHandleChain(&g_soundOptions.playerChainHead, &g_soundOptions.playerChainTail);
  if (g_soundOptions.directSound) LogCapabilities();
  // The handle chains and the software sounds are emptied right after setup, so a start never
  // inherits handles.
  DeleteAllSoundHandles(0);
  DeleteAllSoftSounds();
  DeleteAllSoftSoundPlayers();
  // The thread comes last because its first round takes the lock and walks the stream sounds,
  // which must already exist.
  StartSoundThread();
  AddLogText("DirectSound の初期化は正常に終了しました\n");
  return 0;
}

int EndSoundSystem() {
  if (RefuseInsideFileFunction("EndSoundSystem")) return -1;
  // Returns -1 when the system was never started.
  if (!g_soundOptions.directSound) return -1;
  StopSoundThread();
  EndSoundCapture();
  DeleteAllSoundHandles(0);
  DeleteAllSoftSounds();
  DeleteAllSoftSoundPlayers();
  DeleteAllMusicHandles();
  // Deletes the MIDI temporary file, if one was named, and empties the name so a second end
  // deletes nothing.
  if (g_soundOptions.midiTempFile[0]) {
    DeleteFileA(g_soundOptions.midiTempFile);
    g_soundOptions.midiTempFile[0] = 0;
  }
  // Deleted only after the thread has stopped and every handle is gone, so nothing takes the lock
  // afterwards.
  DeleteSoundLock();
  if (g_soundHandles.backEnd == SOUND_BACK_END_DIRECT_MUSIC) EndDirectMusicBackEnd();
  if (g_soundOptions.primaryBuffer) {
    g_soundOptions.primaryBuffer->Stop();
    g_soundOptions.primaryBuffer->Release();
    g_soundOptions.primaryBuffer = nullptr;
  }
  if (g_soundHandles.silentBuffer) {
    g_soundHandles.silentBuffer->Stop();
    g_soundHandles.silentBuffer->Release();
    g_soundHandles.silentBuffer = nullptr;
  }
  // Released after the buffers made from it.
  g_soundOptions.directSound->Release();
  g_soundOptions.directSound = nullptr;
  AddLogText("DirectSound の終了処理は正常に終了しました\n");
  return 0;
}

int EndSoundCapture() {
  // Returns -1 when no capture is running.
  if (!g_soundOptions.captureActive) return -1;
  // Frames are 4 bytes (16-bit stereo). Example: 44100 frames give 176400 data bytes and a RIFF
  // size of 176400 + 38 = 176438, which is the 46 + 176400 file bytes minus the 8-byte RIFF head.
  const uint32_t dataBytes = 4u * static_cast<uint32_t>(g_soundOptions.captureFrames);
  uint8_t header[kCaptureHeaderBytes];
  CopyBytes(header, "RIFF", 4);
  PutU32(header + 4, dataBytes + 38);
  CopyBytes(header + 8, "WAVEfmt ", 8);
  // The 18-byte fmt body holds PCM, 2 channels, 44100 Hz, 176400 bytes per second, align 4, 16
  // bits, and a cbSize of 0 at offset 36.
  PutU32(header + 16, 18);
  PutU16(header + 20, WAVE_FORMAT_PCM);
  PutU16(header + 22, 2);
  PutU32(header + 24, 44100);
  PutU32(header + 28, 176400);
  PutU16(header + 32, 4);
  PutU16(header + 34, 16);
  PutU16(header + 36, 0);
  CopyBytes(header + 38, "data", 4);
  PutU32(header + 42, dataBytes);
  DWORD written = 0;
  // Rewinds so that the header is written at offset 0 of the file; the bytes after the header are
  // left as they are.
  SetFilePointer(g_soundOptions.captureFile, 0, nullptr, FILE_BEGIN);
  WriteFile(g_soundOptions.captureFile, header, kCaptureHeaderBytes, &written, nullptr);
  CloseHandle(g_soundOptions.captureFile);
  g_soundOptions.captureActive = 0;
  g_soundOptions.captureFile = nullptr;
  return 0;
}
