// The plain-file set: Windows files read directly, or through a worker thread of their own with
// an optional 128 KB read-ahead cache, plus the current directory and find-file operations.
//
// Positions and sizes are 32-bit: files of 2 GB or more do not open.
#include <cstring>

#include "files/file_functions.h"

namespace {

// Opens an existing file read-only. Direct handles share reading, while the worker's own handle
// passes 0 and shares nothing.
HANDLE OpenForReading(const char* path, DWORD shareMode) {
  return CreateFileA(path, GENERIC_READ, shareMode, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The record's own worker: runs one command per request, and tops up the read-ahead cache
// whenever it has been idle for 100 ms.
DWORD PlainFileWorker(LPVOID parameter) {
  // The record is shared with the calling thread without the layer lock; requestEvent and
  // doneEvent order the hand-offs between the two threads.
  auto* record = static_cast<PlainFileRecord*>(parameter);
  for (;;) {
    // With a cache the wait times out every 100 ms so that idle time refills it; without one the
    // worker sleeps until a command arrives.
    DWORD wait = WaitForSingleObject(record->requestEvent, record->cache ? 100 : INFINITE);
    if (wait == WAIT_TIMEOUT) {
      // The cache is a window from cacheStart to cacheStart plus cacheLength. A top-up appends the
      // next bytes of the file, so the window stays contiguous.
      if (record->workerFile && record->cacheLength < kPlainFileCacheSize) {
        SetFilePointer(record->workerFile, record->cacheStart + record->cacheLength, nullptr, FILE_BEGIN);
        DWORD got = 0;
        ReadFile(record->workerFile, record->cache + record->cacheLength,
                 static_cast<DWORD>(kPlainFileCacheSize - record->cacheLength), &got, nullptr);
        record->cacheLength += static_cast<int>(got);
      }
      continue;
    }
    if (wait != WAIT_OBJECT_0) continue;
    // Both events are manual-reset. Clearing them marks the command as taken and its completion as
    // not yet signalled.
    ResetEvent(record->requestEvent);
    ResetEvent(record->doneEvent);
    switch (record->command) {
      case kWorkerOpen:
        record->workerFile = OpenForReading(record->path, 0);
        // On open failure the worker ends itself; setting doneEvent wakes the opener, which sees
        // openFailed and joins the thread.
        if (record->workerFile == INVALID_HANDLE_VALUE) {
          record->workerFile = nullptr;
          record->openFailed = 1;
          record->threadEnded = 1;
          SetEvent(record->doneEvent);
          return 1;
        }
        break;
      case kWorkerCloseHandle:
        CloseHandle(record->workerFile);
        record->workerFile = nullptr;
        break;
      case kWorkerRead: {
        int done = 0;
        // The cache serves only a read that starts exactly at its first byte; any other read goes
        // to the file and restarts the cache.
        if (record->cache && record->cacheStart == record->readPosition && record->cacheLength != 0) {
          // Example: the cache starts at 1000 and holds 300 bytes, and a read asks for 500 bytes
          // at 1000. The cache supplies 300 bytes and cacheStart moves to 1300; the other 200
          // bytes are read from the file below.
          int n = record->readLength < record->cacheLength ? record->readLength : record->cacheLength;
          std::memcpy(record->readDestination, record->cache, static_cast<size_t>(n));
          record->readDestination += n;
          record->readPosition += n;
          record->cacheStart += n;
          record->readLength -= n;
          record->cacheLength -= n;
          if (record->cacheLength > 0)
            std::memmove(record->cache, record->cache + n, static_cast<size_t>(record->cacheLength));
          done = n;
        }
        // The remaining bytes are read directly. The cache is then emptied and rebased just past
        // them, at 1500 in the example, so the next top-up continues from there.
        if (record->readLength > 0) {
          DWORD got = 0;
          SetFilePointer(record->workerFile, record->readPosition, nullptr, FILE_BEGIN);
          ReadFile(record->workerFile, record->readDestination, static_cast<DWORD>(record->readLength), &got, nullptr);
          record->readLength = static_cast<int>(got);
          done += static_cast<int>(got);
          if (record->cache) {
            record->cacheLength = 0;
            record->cacheStart = record->readPosition + static_cast<int>(got);
          }
        }
        // readDone counts cache bytes as well as file bytes; near the end of the file it falls
        // short of what was asked.
        record->readDone = done;
        break;
      }
      case kWorkerSeek:
        // Moves the worker's handle and rebases the cache to the target; the caller updates
        // position itself.
        SetFilePointer(record->workerFile, record->seekTarget, nullptr, FILE_BEGIN);
        if (record->cache) {
          record->cacheLength = 0;
          record->cacheStart = record->seekTarget;
        }
        break;
      // Closes the handle and ends the thread; doneEvent is set so that PlainFileClose's wait
      // returns before it joins the thread.
      case kWorkerExit:
        if (record->workerFile) CloseHandle(record->workerFile);
        record->workerFile = nullptr;
        record->threadEnded = 1;
        SetEvent(record->doneEvent);
        return 1;
      default:
        break;
    }
    SetEvent(record->doneEvent);
  }
}

// Hands the worker its next command once the previous one has finished; the caller fills the
// command's parameters in `prepare`, between those two moments.
template <typename Prepare>
void IssueWorkerCommand(PlainFileRecord* record, int command, Prepare prepare) {
  // doneEvent is created signalled, so the first command does not wait. Later commands wait for
  // the previous one to finish, including an asynchronous read.
  WaitForSingleObject(record->doneEvent, INFINITE);
  record->command = command;
  prepare();
  // Cleared before the request is raised, so a waiter cannot mistake the previous completion for
  // this one.
  ResetEvent(record->doneEvent);
  SetEvent(record->requestEvent);
}

void EndWorker(PlainFileRecord* record) {
  // Requires that the worker has been told to exit or has ended itself; otherwise this waits
  // forever.
  WaitForSingleObject(record->thread, INFINITE);
  CloseHandle(record->thread);
  CloseHandle(record->requestEvent);
  CloseHandle(record->doneEvent);
  ZV_FREE(record->cache);
}

void FillFileFindData(const WIN32_FIND_DATAA& data, FileFindData* out) {
  std::memset(out, 0, sizeof(*out));
  // Copies a fixed number of bytes and forces the last one to 0, so a name longer than out->name
  // is cut rather than left unterminated.
  std::memcpy(out->name, data.cFileName, sizeof(out->name));
  out->name[sizeof(out->name) - 1] = 0;
  out->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
  out->sizeLow = data.nFileSizeLow;
  out->sizeHigh = data.nFileSizeHigh;
  ConvertFileTimeToDateData(&data.ftCreationTime, &out->creation);
  ConvertFileTimeToDateData(&data.ftLastWriteTime, &out->lastWrite);
}

}  // namespace

void ConvertFileTimeToDateData(const FILETIME* time, FileDateData* out) {
  FILETIME local;
  SYSTEMTIME system;
  // Times are converted to local time first; if either conversion fails, the whole date is zero.
  if (!FileTimeToLocalFileTime(time, &local) || !FileTimeToSystemTime(&local, &system)) {
    std::memset(out, 0, sizeof(*out));
    return;
  }
  out->year = system.wYear;
  out->month = system.wMonth;
  out->day = system.wDay;
  out->hour = system.wHour;
  out->minute = system.wMinute;
  out->second = system.wSecond;
}

// Returns 0 on any failure. With neither the cache nor asynchronous access, the handle is read
// directly on the caller's thread; otherwise a dedicated worker owns the file.
StreamHandle PlainFileOpen(const char* path, int useCache, int, int asynchronous) {
  FileLayerGuard guard(FileLayerLock());
  // The worker gets its own copy of the path, which must fit its record.
  if (!path || ((useCache || asynchronous) && std::strlen(path) >= MAX_PATH)) return 0;
  auto* record = static_cast<PlainFileRecord*>(ZV_ALLOC_ZEROED(sizeof(PlainFileRecord)));
  if (!record) return 0;
  record->useCache = useCache;
  record->asynchronous = asynchronous;
  record->threaded = (useCache || asynchronous) ? 1 : 0;

  // Opened here even for the threaded forms, to learn the size and to fail early on a missing
  // file.
  HANDLE file = OpenForReading(path, FILE_SHARE_READ);
  if (file == INVALID_HANDLE_VALUE) {
    ZV_FREE(record);
    return 0;
  }
  DWORD sizeHigh = 0;
  DWORD size = GetFileSize(file, &sizeHigh);
  // Sizes above 0x7FFFFFFF, or with a high part, are refused so that positions fit an int.
  if (size == INVALID_FILE_SIZE || sizeHigh != 0 || size > 0x7FFFFFFFu) {
    CloseHandle(file);
    ZV_FREE(record);
    return 0;
  }
  record->size = static_cast<int>(size);
  if (!record->threaded) {
    record->file = file;
    return reinterpret_cast<StreamHandle>(record);
  }
  CloseHandle(file);  // The worker opens the file itself.

  if (useCache) {
    record->cache = static_cast<unsigned char*>(ZV_ALLOC(kPlainFileCacheSize));
    if (!record->cache) {
      ZV_FREE(record);
      AddLogText("ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
      return 0;
    }
  }
  record->requestEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // doneEvent starts signalled, meaning the worker is idle; IssueWorkerCommand relies on this for
  // the first command.
  record->doneEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  if (record->requestEvent && record->doneEvent)
    record->thread = CreateThread(nullptr, 0, PlainFileWorker, record, 0, &record->threadId);
  if (!record->thread) {
    ZV_FREE(record->cache);
    if (record->requestEvent) CloseHandle(record->requestEvent);
    if (record->doneEvent) CloseHandle(record->doneEvent);
    ZV_FREE(record);
    AddLogText("ファイルアクセス専用スレッドの作成に失敗しました\n");
    return 0;
  }
  IssueWorkerCommand(record, kWorkerOpen, [&] { std::strcpy(record->path, path); });
  // The open must complete before returning, so the caller learns here whether the worker could
  // open the file.
  WaitForSingleObject(record->doneEvent, INFINITE);
  // After a failed open the worker has already returned, so the join in EndWorker completes.
  if (record->openFailed) {
    EndWorker(record);
    ZV_FREE(record);
    AddLogText("ファイルのオープンに失敗しました\n");
    return 0;
  }
  return reinterpret_cast<StreamHandle>(record);
}

int PlainFileClose(StreamHandle stream) {
  FileLayerGuard guard(FileLayerLock());
  PlainFileRecord* record = PlainFileRecordOf(stream);
  if (!record->threaded) {
    BOOL closed = CloseHandle(record->file);
    ZV_FREE(record);
    return closed ? 0 : -1;
  }
  // The exit command first waits out any pending asynchronous read, and the worker closes its
  // handle before ending.
  IssueWorkerCommand(record, kWorkerExit, [] {});
  WaitForSingleObject(record->doneEvent, INFINITE);
  EndWorker(record);
  ZV_FREE(record);
  return 0;
}

int PlainFileTell(StreamHandle stream) {
  FileLayerGuard guard(FileLayerLock());
  // The position is kept on the caller's side; after asynchronous reads it includes bytes not yet
  // delivered.
  return PlainFileRecordOf(stream)->position;
}

// Returns 0 or -1, and clears eof on success. Example: with size 1000, offset -10 from the end
// gives 990, while offset -10 from the start is refused.
int PlainFileSeek(StreamHandle stream, int offset, int origin) {
  FileLayerGuard guard(FileLayerLock());
  PlainFileRecord* record = PlainFileRecordOf(stream);
  int64_t target = offset;
  if (origin == STREAM_SEEK_CURRENT) target += record->position;
  if (origin == STREAM_SEEK_END) target += record->size;
  // Beyond the size is allowed (reads there find the end); before the start, or beyond what a
  // 32-bit position holds, is not.
  if (target < 0 || target > 0x7FFFFFFF) return -1;
  if (record->threaded) {
    // A threaded seek does not wait for the worker; later commands queue behind it through
    // doneEvent.
    IssueWorkerCommand(record, kWorkerSeek, [&] { record->seekTarget = static_cast<int>(target); });
  } else if (SetFilePointer(record->file, static_cast<LONG>(target), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    return -1;
  }
  record->position = static_cast<int>(target);
  record->eof = 0;
  return 0;
}

// Returns the number of whole items read.
int PlainFileRead(void* buffer, int itemSize, int count, StreamHandle stream) {
  FileLayerGuard guard(FileLayerLock());
  PlainFileRecord* record = PlainFileRecordOf(stream);
  if (itemSize <= 0) return 0;
  // A position at or past the end (a seek may go there) reads nothing, and a read asking for
  // nothing there finds the end all the same.
  if (record->position >= record->size) {
    record->eof = 1;
    return 0;
  }
  if (count <= 0) return 0;
  const int remaining = record->size - record->position;
  // Example: size 1000, position 990, itemSize 4 and count 5 ask for 20 bytes. Only 10 remain, so
  // count becomes 2 and 8 bytes are read.
  if (static_cast<int64_t>(itemSize) * count > remaining) {
    count = remaining / itemSize;  // A trailing partial item is never read.
    // When fewer bytes are left than one item, end of file is reported and nothing is read.
    if (count == 0) {
      record->eof = 1;
      return 0;
    }
  }
  const int length = itemSize * count;
  int got = 0;
  if (record->threaded) {
    // The request waits for the previous command, and its parameters are filled only after that,
    // so an earlier read still in flight keeps its own.
    IssueWorkerCommand(record, kWorkerRead, [&] {
      record->readDestination = static_cast<unsigned char*>(buffer);
      record->readPosition = record->position;
      record->readLength = length;
      record->readDone = 0;
    });
    if (record->asynchronous) {
      // The data arrives later; the count is what was asked for.
      record->position += length;
      return count;
    }
    // A synchronous threaded read waits here and uses the worker's count, which may fall short at
    // the end of the file.
    WaitForSingleObject(record->doneEvent, INFINITE);
    got = record->readDone;
  } else {
    DWORD read = 0;
    // A failed ReadFile returns 0 without moving the position.
    if (!ReadFile(record->file, buffer, static_cast<DWORD>(length), &read, nullptr)) return 0;
    got = static_cast<int>(read);
  }
  record->position += got;
  return got / itemSize;
}

int PlainFileEof(StreamHandle stream) {
  FileLayerGuard guard(FileLayerLock());
  return PlainFileRecordOf(stream)->eof ? -1 : 0;
}

int PlainFileIdleWait(StreamHandle stream) {
  FileLayerGuard guard(FileLayerLock());
  PlainFileRecord* record = PlainFileRecordOf(stream);
  if (!record->threaded) return 1;
  // Polls without waiting: 1 when the worker has finished its last command, 0 while it is still
  // busy.
  return WaitForSingleObject(record->doneEvent, 0) == WAIT_OBJECT_0 ? 1 : 0;
}

int PlainFileSetDir(const char* path) {
  FileLayerGuard guard(FileLayerLock());
  // Returns the Windows result, nonzero on success and 0 on failure.
  return SetCurrentDirectoryA(path);
}

int PlainFileGetDir(char* buffer) {
  FileLayerGuard guard(FileLayerLock());
  // Returns the length written, or the size needed when MAX_PATH is too small, or 0 on failure.
  return static_cast<int>(GetCurrentDirectoryA(MAX_PATH, buffer));
}

FileFindHandle PlainFileFindFirst(const char* pattern, FileFindData* out) {
  FileLayerGuard guard(FileLayerLock());
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern, &data);
  // -1 is this layer's failure value, used in place of INVALID_HANDLE_VALUE.
  if (find == INVALID_HANDLE_VALUE || find == nullptr) return -1;
  if (out) FillFileFindData(data, out);
  return reinterpret_cast<FileFindHandle>(find);
}

int PlainFileFindNext(FileFindHandle find, FileFindData* out) {
  FileLayerGuard guard(FileLayerLock());
  WIN32_FIND_DATAA data;
  // Also returns -1 when there are no more matches.
  if (!FindNextFileA(reinterpret_cast<HANDLE>(find), &data)) return -1;
  if (out) FillFileFindData(data, out);
  return 0;
}

int PlainFileFindClose(FileFindHandle find) {
  FileLayerGuard guard(FileLayerLock());
  return FindClose(reinterpret_cast<HANDLE>(find)) ? 0 : -1;
}
