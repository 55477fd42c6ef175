// The file-function table: the twelve operations every file of the library goes through, the
// dispatchers that jump through it, and the temporary-file maker.
#include <cstring>
#include <iterator>
#include <vector>

#include "files/file_functions.h"
#include "files/files_services.h"
#include "runtime/runtime_services.h"

namespace {

constexpr FileFunctionTable kPlainFileSet = {
    PlainFileOpen,     PlainFileClose,  PlainFileTell,   PlainFileSeek,      PlainFileRead,     PlainFileEof,
    PlainFileIdleWait, PlainFileSetDir, PlainFileGetDir, PlainFileFindFirst, PlainFileFindNext, PlainFileFindClose};

constexpr FileFunctionTable kArchiveAwareSet = {ArchiveAwareOpen,      ArchiveAwareClose,    ArchiveAwareTell,
                                                ArchiveAwareSeek,      ArchiveAwareRead,     ArchiveAwareEof,
                                                ArchiveAwareIdleWait,  ArchiveAwareSetDir,   ArchiveAwareGetDir,
                                                ArchiveAwareFindFirst, ArchiveAwareFindNext, ArchiveAwareFindClose};

// Archive-aware until start-up says otherwise.
FileFunctionTable g_fileFunctions = kArchiveAwareSet;

}  // namespace

std::recursive_mutex& FileLayerLock() {
  static std::recursive_mutex lock;
  return lock;
}

int InstallFileFunctions(const FileFunctionTable* table) {
  FileLayerGuard guard(FileLayerLock());
  if (table)
    g_fileFunctions = *table;
  else
    g_fileFunctions = GetPlainFilesOnly() == 1 ? kPlainFileSet : kArchiveAwareSet;
  return 0;
}

const FileFunctionTable* GetFileFunctions() { return &g_fileFunctions; }

// The tables files were opened through, newest last: a file goes on with its own table until it
// is closed, whatever is installed meanwhile. A handle opened some other way, or one whose entry
// could not be stored, goes through the installed table, as every handle once did.
namespace {

struct OpenFileEntry {
  StreamHandle stream;
  FileFunctionTable table;
};

std::vector<OpenFileEntry>& OpenFiles() {
  static std::vector<OpenFileEntry> files;
  return files;
}

thread_local int t_fileFunctionDepth = 0;

// The dispatchers hold the lock only while they read the tables: a caller's table may block.
FileFunctionTable CurrentTable() {
  FileLayerGuard guard(FileLayerLock());
  return g_fileFunctions;
}

FileFunctionTable TableOf(StreamHandle stream) {
  FileLayerGuard guard(FileLayerLock());
  const std::vector<OpenFileEntry>& files = OpenFiles();
  for (auto entry = files.rbegin(); entry != files.rend(); ++entry)
    if (entry->stream == stream) return entry->table;
  return g_fileFunctions;
}

// Runs one operation of a table already read out, as a call from inside a file function.
template <typename Operation, typename... Arguments>
auto CallThrough(const FileFunctionTable& table, Operation FileFunctionTable::*operation, Arguments... arguments) {
  FileFunctionCall call;
  return (table.*operation)(arguments...);
}

int DispatchSetDir(const char* path) { return CallThrough(CurrentTable(), &FileFunctionTable::SetDir, path); }
int DispatchGetDir(char* buffer) { return CallThrough(CurrentTable(), &FileFunctionTable::GetDir, buffer); }
FileFindHandle DispatchFindFirst(const char* pattern, FileFindData* out) {
  return CallThrough(CurrentTable(), &FileFunctionTable::FindFirst, pattern, out);
}
int DispatchFindNext(FileFindHandle find, FileFindData* out) {
  return CallThrough(CurrentTable(), &FileFunctionTable::FindNext, find, out);
}
int DispatchFindClose(FileFindHandle find) { return CallThrough(CurrentTable(), &FileFunctionTable::FindClose, find); }

constexpr FileFunctionTable kStreamFileTable = {
    StreamFileOpen,     StreamFileClose, StreamFileTell, StreamFileSeek,    StreamFileRead,   StreamFileEof,
    StreamFileIdleWait, DispatchSetDir,  DispatchGetDir, DispatchFindFirst, DispatchFindNext, DispatchFindClose};

}  // namespace

FileFunctionCall::FileFunctionCall() { ++t_fileFunctionDepth; }
FileFunctionCall::~FileFunctionCall() { --t_fileFunctionDepth; }

int RefuseInsideFileFunction(const char* call) {
  if (t_fileFunctionDepth == 0) return 0;
  WriteLogFormat("ファイル読み込み関数の中からは呼べない関数です in %s", call);
  return 1;
}

const FileFunctionTable* GetStreamFileTable() { return &kStreamFileTable; }

StreamHandle StreamFileOpen(const char* path, int useCache, int ignored, int asynchronous) {
  const FileFunctionTable table = CurrentTable();
  const StreamHandle stream = CallThrough(table, &FileFunctionTable::Open, path, useCache, ignored, asynchronous);
  if (stream) {
    FileLayerGuard guard(FileLayerLock());
    try {
      OpenFiles().push_back({stream, table});
    } catch (...) {
      // Without its entry the file goes through whatever table is installed.
    }
  }
  return stream;
}

int StreamFileClose(StreamHandle stream) {
  FileFunctionTable table;
  {
    FileLayerGuard guard(FileLayerLock());
    std::vector<OpenFileEntry>& files = OpenFiles();
    auto entry = files.rbegin();
    while (entry != files.rend() && entry->stream != stream) ++entry;
    if (entry != files.rend()) {
      table = entry->table;
      files.erase(std::next(entry).base());
    } else {
      table = g_fileFunctions;
    }
  }
  return CallThrough(table, &FileFunctionTable::Close, stream);
}

int StreamFileTell(StreamHandle stream) { return CallThrough(TableOf(stream), &FileFunctionTable::Tell, stream); }
int StreamFileSeek(StreamHandle stream, int offset, int origin) {
  return CallThrough(TableOf(stream), &FileFunctionTable::Seek, stream, offset, origin);
}
int StreamFileRead(void* buffer, int itemSize, int count, StreamHandle stream) {
  return CallThrough(TableOf(stream), &FileFunctionTable::Read, buffer, itemSize, count, stream);
}
int StreamFileEof(StreamHandle stream) { return CallThrough(TableOf(stream), &FileFunctionTable::Eof, stream); }
int StreamFileIdleWait(StreamHandle stream) {
  return CallThrough(TableOf(stream), &FileFunctionTable::IdleWait, stream);
}

void* MakeTempFile(char* outPath) {
  char directory[256];
  DWORD length = GetTempPathA(sizeof(directory), directory);
  if (length == 0 || length >= sizeof(directory)) return nullptr;
  if (directory[length - 1] != '\\') {
    if (length + 1 >= sizeof(directory)) return nullptr;
    directory[length] = '\\';
    directory[length + 1] = 0;
  }
  char name[MAX_PATH];
  if (GetTempFileNameA(directory, "tmp", 0, name) == 0) return nullptr;
  char fullPath[MAX_PATH];
  if (MakeAbsolutePath(name, fullPath, nullptr) != 0) {
    DeleteFileA(name);
    return nullptr;
  }
  DeleteFileA(fullPath);
  HANDLE file = CreateFileA(fullPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Callers test for null: a failed creation is never handed out as INVALID_HANDLE_VALUE.
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return nullptr;
  if (outPath) std::strcpy(outPath, fullPath);
  return file;
}
