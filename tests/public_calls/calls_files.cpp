// Table entries of zyvel/files.h: the file-function table, plain files, archive-aware files and
// paths. The plain set's stream and find handles are the platform's own pointers, so only live
// ones are in their contract; the archive-aware set names open files by slot and takes any value.
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "platform/kernel.h"
#include "public_call_table.h"

namespace public_calls {

namespace {

// The current directory, put back at the end of the scope (a call may change it).
struct KeptDirectory {
  // MAX_PATH bytes, the same count the constructor passes to GetCurrentDirectoryA, so the read
  // stays within the buffer.
  char path[MAX_PATH] = {};
  // The directory is read at construction, so an entry must declare its KeptDirectory before the
  // call that may move it, as the two SetDir entries do.
  KeptDirectory() { GetCurrentDirectoryA(MAX_PATH, path); }
  // Runs on every exit from the entry's lambda and puts the directory back, so the next entry of a
  // sweep starts where this one did.
  ~KeptDirectory() { SetCurrentDirectoryA(path); }
};

// A plain file of the world, open for the scope.
struct PlainFixture {
  // Zero after a failed open. An entry that closes the stream itself sets it to zero, so the
  // destructor skips a second close.
  StreamHandle stream;
  // The open arguments after useCache are 1 and 0, the same values the open entries use as
  // defaults for ignored and asynchronous.
  explicit PlainFixture(int useCache = 0) : stream(PlainFileOpen(kDataFileName, useCache, 1, 0)) {}
  ~PlainFixture() {
    // Only a nonzero stream is closed, since a failed open leaves nothing to release.
    if (stream) PlainFileClose(stream);
  }
};

// A table of the caller's: the plain set, as a program that installs its own table would.
constexpr FileFunctionTable kOwnTable = {PlainFileOpen,   PlainFileClose,     PlainFileTell,     PlainFileSeek,
                                         PlainFileRead,   PlainFileEof,       PlainFileIdleWait, PlainFileSetDir,
                                         PlainFileGetDir, PlainFileFindFirst, PlainFileFindNext, PlainFileFindClose};

// The temporary files of the platform's temporary directory, as MakeTempFile names them.
std::set<std::string> TemporaryFiles() {
  // Full paths are kept, so each name can go straight to std::filesystem::remove.
  std::set<std::string> names;
  // With the error_code overload, a missing or unreadable /tmp throws nothing; the loop then runs
  // over no entries and the set comes back empty.
  std::error_code ignored;
  // directory_iterator is not recursive, so only files directly in /tmp are seen.
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", ignored)) {
    const std::string name = entry.path().filename().string();
    // rfind at position 0 tests only for a leading "tmp". The size check stops substr from getting
    // a start that wraps past the end on names shorter than four characters, which would throw.
    // Example: "tmpA1.TMP" is kept, while "tmpA1.tmp" is not, because the comparison is
    // case-sensitive.
    if (name.rfind("tmp", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".TMP")
      names.insert(entry.path().string());
  }
  // The MakeTempFile entry takes this set before and after its call; the names found only in the
  // second set are the new files.
  return names;
}

// Each entry is a PublicCall made of the call's name as text, the header it belongs to and a
// lambda whose body is the rest of the arguments; __VA_ARGS__ lets commas in that body pass
// through. Both parameters are marked maybe_unused because bodies such as GetFileFunctions use
// neither.
#define ENTRY(name, ...)                                                                                       \
  PublicCall {                                                                                                 \
#name, "files.h", []([[maybe_unused]] ArgumentSource & s, [[maybe_unused]] SweepWorld & w) { __VA_ARGS__ } \
  }

}  // namespace

// Each entry draws its arguments from s by name, each with a default, makes the call, then closes
// or deletes what it opened. Where a drawn handle may replace one the entry opened itself, the
// entry's own handle is closed afterwards unless it is the very handle just passed to the close
// call, as in the FindClose and ArchiveAwareClose entries.
const std::vector<PublicCall>& FilesCalls() {
  // Built once, on the first call, as a function-local static. InstallFileFunctions installs
  // nullptr again before returning, so each entry after it starts from the same table state.
  // PlainFileClose zeroes the fixture's stream after closing it. MakeTempFile removes its file by
  // name when outPath is given; otherwise it removes each temporary file that was not in the set
  // taken before the call.
  static const std::vector<PublicCall> table = {
    ENTRY(InstallFileFunctions, const FileFunctionTable* chosen = s.Nullable("table", &kOwnTable);
          InstallFileFunctions(chosen); const StreamHandle stream = StreamFileOpen(kDataFileName, 0, 1, 0);
          if (stream) StreamFileClose(stream); InstallFileFunctions(nullptr);),
    ENTRY(GetFileFunctions, GetFileFunctions();),
    ENTRY(ReleaseUnusedArchives, ReleaseUnusedArchives();),
    ENTRY(StreamFileOpen, const char* path = s.Text("path", kDataFileName); const int useCache = s.Int("useCache", 0);
          const int ignored = s.Int("ignored", 1); const int asynchronous = s.Int("asynchronous", 0);
          const StreamHandle stream = StreamFileOpen(s.Nullable("path", path), useCache, ignored, asynchronous);
          if (stream) StreamFileClose(stream);),
    ENTRY(PlainFileOpen, const char* path = s.Text("path", kDataFileName); const int useCache = s.Int("useCache", 0);
          const int ignored = s.Int("ignored", 1); const int asynchronous = s.Int("asynchronous", 0);
          const StreamHandle stream = PlainFileOpen(s.Nullable("path", path), useCache, ignored, asynchronous);
          if (stream) PlainFileClose(stream);),
    ENTRY(PlainFileClose, const int useCache = s.Int("useCache (of the open before it)", 0);
          PlainFixture file(useCache); if (file.stream) PlainFileClose(file.stream); file.stream = 0;),
    ENTRY(PlainFileTell, PlainFixture file; PlainFileTell(file.stream);),
    ENTRY(PlainFileSeek, const int useCache = s.Int("useCache (of the open before it)", 0); PlainFixture file(useCache);
          const int offset = s.Int("offset", 10);
          const int origin = s.Value("origin", HeaderValues("StreamSeekOrigin"), STREAM_SEEK_START);
          if (file.stream) PlainFileSeek(file.stream, offset, origin); uint8_t buffer[400];
          if (file.stream) PlainFileRead(buffer, 1, 400, file.stream);),
    ENTRY(PlainFileRead, const int useCache = s.Int("useCache (of the open before it)", 0); PlainFixture file(useCache);
          uint8_t buffer[400]; const int itemSize = s.Int("itemSize", 3); const int count = s.Int("count", 7);
          if (file.stream) PlainFileSeek(file.stream, 200, STREAM_SEEK_START);
          if (file.stream) PlainFileRead(buffer, itemSize, count, file.stream);),
    ENTRY(PlainFileEof, PlainFixture file; PlainFileEof(file.stream);),
    ENTRY(PlainFileIdleWait, const int useCache = s.Int("useCache (of the open before it)", 1);
          PlainFixture file(useCache); if (file.stream) PlainFileIdleWait(file.stream);),
    ENTRY(PlainFileSetDir, KeptDirectory kept; const char* path = s.Text("path", ".");
          PlainFileSetDir(s.Nullable("path", path));),
    ENTRY(PlainFileGetDir, char buffer[MAX_PATH]; PlainFileGetDir(buffer);),
    ENTRY(PlainFileFindFirst, FileFindData found; const char* pattern = s.Text("pattern", "*.bin");
          const FileFindHandle find = PlainFileFindFirst(s.Nullable("pattern", pattern), &found);
          if (find != -1) PlainFileFindClose(find);),
    ENTRY(PlainFileFindNext, FileFindData found; const FileFindHandle own = PlainFileFindFirst("*", &found);
          const FileFindHandle find = s.Handle("find", HandleClass::PlainFind, own); PlainFileFindNext(find, &found);
          if (own != -1) PlainFileFindClose(own);),
    ENTRY(PlainFileFindClose, FileFindData found; const FileFindHandle own = PlainFileFindFirst("*", &found);
          const FileFindHandle find = s.Handle("find", HandleClass::PlainFind, own); PlainFileFindClose(find);
          if (own != -1 && find != own) PlainFileFindClose(own);),
    ENTRY(ArchiveAwareOpen, const char* path = s.Text("path", kDataFileName); const int useCache = s.Int("useCache", 0);
          const int ignored = s.Int("ignored", 1); const int asynchronous = s.Int("asynchronous", 0);
          const StreamHandle stream = ArchiveAwareOpen(s.Nullable("path", path), useCache, ignored, asynchronous);
          if (stream) ArchiveAwareClose(stream);),
    ENTRY(ArchiveAwareClose, const StreamHandle own = ArchiveAwareOpen(kDataFileName, 0, 1, 0);
          const auto stream =
              static_cast<StreamHandle>(s.Handle("stream", HandleClass::ArchiveStream, static_cast<intptr_t>(own)));
          ArchiveAwareClose(stream); if (stream != own) ArchiveAwareClose(own);),
    ENTRY(ArchiveAwareTell, ArchiveAwareTell(static_cast<StreamHandle>(
                                s.Handle("stream", HandleClass::ArchiveStream, w.archiveStream)));),
    ENTRY(ArchiveAwareSeek, const auto stream = static_cast<StreamHandle>(
                                s.Handle("stream", HandleClass::ArchiveStream, w.archiveStream));
          const int offset = s.Int("offset", 10);
          const int origin = s.Value("origin", HeaderValues("StreamSeekOrigin"), STREAM_SEEK_START);
          ArchiveAwareSeek(stream, offset, origin); uint8_t buffer[400]; ArchiveAwareRead(buffer, 1, 400, stream);),
    ENTRY(ArchiveAwareRead, uint8_t buffer[400]; const auto stream = static_cast<StreamHandle>(
                                                     s.Handle("stream", HandleClass::ArchiveStream, w.archiveStream));
          ArchiveAwareSeek(stream, 200, STREAM_SEEK_START); const int itemSize = s.Int("itemSize", 3);
          const int count = s.Int("count", 7); ArchiveAwareRead(buffer, itemSize, count, stream);),
    ENTRY(ArchiveAwareEof,
          ArchiveAwareEof(static_cast<StreamHandle>(s.Handle("stream", HandleClass::ArchiveStream, w.archiveStream)));),
    ENTRY(ArchiveAwareIdleWait, ArchiveAwareIdleWait(static_cast<StreamHandle>(
                                    s.Handle("stream", HandleClass::ArchiveStream, w.archiveStream)));),
    ENTRY(ArchiveAwareSetDir, KeptDirectory kept; const char* path = s.Text("path", ".");
          ArchiveAwareSetDir(s.Nullable("path", path));),
    ENTRY(ArchiveAwareGetDir, char buffer[MAX_PATH]; ArchiveAwareGetDir(buffer);),
    ENTRY(ArchiveAwareFindFirst, FileFindData found; const char* pattern = s.Text("pattern", "*.bin");
          const FileFindHandle find = ArchiveAwareFindFirst(s.Nullable("pattern", pattern), &found);
          if (find != -1) ArchiveAwareFindClose(find);),
    ENTRY(ArchiveAwareFindNext, FileFindData found; const FileFindHandle own = ArchiveAwareFindFirst("*", &found);
          const FileFindHandle find = s.Handle("find", HandleClass::ArchiveFind, own);
          ArchiveAwareFindNext(find, &found); if (own != -1) ArchiveAwareFindClose(own);),
    ENTRY(ArchiveAwareFindClose, FileFindData found; const FileFindHandle own = ArchiveAwareFindFirst("*", &found);
          const FileFindHandle find = s.Handle("find", HandleClass::ArchiveFind, own); ArchiveAwareFindClose(find);
          if (own != -1 && find != own) ArchiveAwareFindClose(own);),
    ENTRY(MakeAbsolutePath, char out[MAX_PATH]; const char* path = s.Text("path (text)", "a\\b.txt");
          const char* base = s.Text("baseDir (text)", "C:\\dir"); const char* pathOrNull = s.Nullable("path", path);
          const char* baseOrNull = s.Nullable("baseDir", base); MakeAbsolutePath(pathOrNull, out, baseOrNull);),
    // Without a name to give back, the new file is found as the one temporary file more.
    ENTRY(MakeTempFile, char path[MAX_PATH]; char* out = s.Nullable("outPath", path);
          const std::set<std::string> before = out ? std::set<std::string>{} : TemporaryFiles();
          void* file = MakeTempFile(out); if (file) CloseHandle(static_cast<HANDLE>(file));
          if (file && out) DeleteFileA(out);
          if (file && !out) for (const std::string& name
                                 : TemporaryFiles()) if (!before.count(name)) std::filesystem::remove(name);),
  };
  // A reference to the static, valid for the rest of the program.
  return table;
}

}  // namespace public_calls
