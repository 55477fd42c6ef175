// Files, find-file, directories and temporary files over the Windows-shaped path namespace.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/objects.h"
#include "kernel/state.h"
#include "platform/file_wildcard.h"
#include "platform/testing.h"

namespace platform {
namespace {

// FILETIME counts 100-nanosecond intervals from 1601; this constant is the Unix epoch in those
// units, so adding it turns Unix times into FILETIME values.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;

// Owns the host descriptor: destroying the object closes it, and -1 means there is nothing to
// close.
struct FileObject : KernelObject {
  FileObject() : KernelObject(ObjectKind::File) {}
  ~FileObject() override {
    if (fd >= 0) close(fd);
  }
  int fd = -1;
};

// Holds the matches as they stood when FindFirstFileA listed the directory; later changes to the
// directory are not seen. `next` indexes the name FindNextFileA returns next.
struct FindObject : KernelObject {
  FindObject() : KernelObject(ObjectKind::Find) {}
  std::string directory;           // Linux path.
  std::vector<std::string> names;  // UTF-8 names that match, in directory order.
  size_t next = 0;
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Splits a CP932 name at "\" and "/", never inside a double-byte character.
std::vector<std::string> SplitComponents(const std::string& text) {
  // A lead byte takes its trail byte along, so a trail byte with the value of "\" is never taken
  // for a separator. Empty components are dropped, so "\a\\b\" gives {"a", "b"}. A lead byte in
  // the last position is kept as a single byte.
  std::vector<std::string> parts;
  std::string current;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsCp932LeadByte(c) && i + 1 < text.size()) {
      current += text[i];
      current += text[++i];
      continue;
    }
    if (IsSeparator(text[i])) {
      if (!current.empty()) parts.push_back(current);
      current.clear();
      continue;
    }
    current += text[i];
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

std::string MappedRoot() {
  // SetMappedRoot writes this field under the same mutex, so it is copied out under the lock.
  std::lock_guard<std::mutex> lock(State().mutex);
  return State().mappedRoot;
}

std::string JoinLinux(const std::string& directory, const std::string& name) {
  // An empty directory yields the bare name, and a trailing slash is not doubled.
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// The entry of `directory` named `name`, exactly when it exists, else the first entry equal to it
// without regard to ASCII case; `name` itself when neither exists (a file about to be created).
// The directory is read into a buffer on the stack rather than through opendir, whose buffer is a
// heap block of 32 KB: names that do not exist are looked up often (the archive layer tries an
// archive for each folder of a path).
std::string MatchEntry(const std::string& directory, const std::string& name) {
  std::string exact = JoinLinux(directory, name);
  struct stat info;
  // lstat, so a symbolic link whose target is missing still counts as existing and keeps its exact
  // name.
  if (lstat(exact.c_str(), &info) == 0) return name;
  const int listing = open(directory.empty() ? "/" : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // An unreadable directory falls back to the name as given.
  if (listing < 0) return name;
  std::string found = name;
  bool matched = false;
  alignas(dirent64) char entries[4096];
  // getdents64 fills the buffer with variable-length records; d_reclen steps from one record to
  // the next. Scanning stops at the first case-insensitive match, so of two entries differing only
  // in case the one read first wins, e.g. "readme.txt" finds "README.TXT".
  for (ssize_t got; !matched && (got = getdents64(listing, entries, sizeof entries)) > 0;) {
    for (ssize_t at = 0; !matched && at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      matched = strcasecmp(entry->d_name, name.c_str()) == 0;
      if (matched) found = entry->d_name;
      at += entry->d_reclen;
    }
  }
  close(listing);
  return found;
}

std::string CurrentLinuxDirectory() {
  char buffer[PATH_MAX];
  // getcwd fails when the directory no longer exists or its path does not fit PATH_MAX; "/" is
  // used instead.
  if (!getcwd(buffer, sizeof(buffer))) return "/";
  return buffer;
}

DWORD ErrorOfErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      // Any errno not listed is reported as access denied.
      return ERROR_ACCESS_DENIED;
  }
}

FILETIME FileTimeOf(const timespec& time) {
  // Example: tv_sec 1 and tv_nsec 250 give the epoch constant plus 10000000 plus 2, since the
  // division drops the remaining 50 ns; the 64-bit sum is then split into low and high words.
  uint64_t value = kFileTimeUnixEpoch + static_cast<uint64_t>(time.tv_sec) * 10000000u +
                   static_cast<uint64_t>(time.tv_nsec) / 100u;
  return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

DWORD AttributesOf(const struct stat& info) {
  DWORD attributes = 0;
  if (S_ISDIR(info.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (!(info.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  // Archive is set only when neither flag applies: a writable regular file gives ARCHIVE, while a
  // read-only directory gives DIRECTORY | READONLY.
  if (attributes == 0) attributes = FILE_ATTRIBUTE_ARCHIVE;
  return attributes;
}

void FillFindData(const std::string& directory, const std::string& name, WIN32_FIND_DATAA* data) {
  // Zeroing first leaves times and size at 0 when stat fails, e.g. when the entry vanished after
  // the listing; such an entry is reported as NORMAL.
  std::memset(data, 0, sizeof(*data));
  struct stat info;
  if (stat(JoinLinux(directory, name).c_str(), &info) == 0) {
    data->dwFileAttributes = AttributesOf(info);
    data->ftCreationTime = FileTimeOf(info.st_ctim);
    data->ftLastAccessTime = FileTimeOf(info.st_atim);
    data->ftLastWriteTime = FileTimeOf(info.st_mtim);
    if (!S_ISDIR(info.st_mode)) {
      data->nFileSizeLow = static_cast<DWORD>(info.st_size);
      data->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(info.st_size) >> 32);
    }
  } else {
    data->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
  }
  std::string windowsName = Utf8ToCp932(name);
  // The name goes back to CP932, and snprintf cuts it to fit cFileName while always terminating
  // it.
  std::snprintf(data->cFileName, sizeof(data->cFileName), "%s", windowsName.c_str());
}

FileObject* LookUpFile(HANDLE handle) {
  // Also fails for a handle of another kind, such as a find handle, with ERROR_INVALID_HANDLE.
  auto* file = static_cast<FileObject*>(LookUpObject(handle, ObjectKind::File));
  if (!file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

}  // namespace

// A drive-letter path and a rooted path both resolve below the mapped root, with the letter itself
// ignored; other names resolve against the host's current directory. Each component is matched
// against the entries on disk without regard to case, so "C:\Data\x.TXT" can resolve to
// "<root>/data/x.txt". An empty or null name yields "", which callers treat as a failure.
std::string ResolvePath(const char* name) {
  if (!name || !*name) return "";
  std::string text = name;
  std::string base;
  size_t start = 0;
  bool hasDrive = text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]));
  if (hasDrive) {
    base = MappedRoot();
    start = 2;
  } else if (IsSeparator(text[0])) {
    base = MappedRoot();
  } else {
    base = CurrentLinuxDirectory();
  }
  std::vector<std::string> resolved;  // Components below `base`.
  for (const std::string& part : SplitComponents(text.substr(start))) {
    if (part == ".") continue;
    if (part == "..") {
      // For rooted names, ".." above the top is dropped, so "C:\..\a" stays below the mapped root.
      if (!resolved.empty()) {
        resolved.pop_back();
      } else if (!hasDrive && !IsSeparator(text[0])) {
        // Relative names may climb above the current directory.
        size_t slash = base.find_last_of('/');
        // Example: base "/home/u" becomes "/home", and "/home" becomes "/".
        base = slash == 0 || slash == std::string::npos ? "/" : base.substr(0, slash);
      }
      continue;
    }
    std::string directory = base;
    for (const std::string& done : resolved) directory = JoinLinux(directory, done);
    // Each part is looked up in the directory built from the parts already matched, so every later
    // part follows the case actually found on disk.
    resolved.push_back(MatchEntry(directory, Cp932ToUtf8(part)));
  }
  std::string path = base;
  for (const std::string& part : resolved) path = JoinLinux(path, part);
  return path.empty() ? "/" : path;
}

// Strips the mapped root but keeps its trailing slash as the leading backslash. With root "/srv",
// "/srv/a/b" gives "C:\a\b" and "/srv" gives "C:\"; a path outside the root is kept whole, so
// "/tmp" gives "C:\tmp".
std::string WindowsPathOf(const std::string& linuxPath) {
  std::string root = MappedRoot();
  std::string relative = linuxPath;
  if (root != "/" && !root.empty()) {
    std::string prefix = root.back() == '/' ? root : root + "/";
    // The slash comes from the prefix rather than a literal: g++ 12 sees a false overlap in
    // memcpy when a one-character literal is joined to a string here (-Wrestrict).
    if (linuxPath == root || linuxPath + "/" == prefix)
      relative = prefix.substr(prefix.size() - 1);
    else if (linuxPath.compare(0, prefix.size(), prefix) == 0)
      relative = linuxPath.substr(prefix.size() - 1);
  }
  std::string windows = "C:";
  for (char c : relative) windows += c == '/' ? '\\' : c;
  // Only an empty Linux path leaves the bare "C:"; it becomes the root.
  if (windows == "C:") windows = "C:\\";
  return Utf8ToCp932(windows);
}

}  // namespace platform

using namespace platform;

// Share mode, security attributes, flags and template are ignored. The injected fault is checked
// before anything touches the disk.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD creation, DWORD, HANDLE) {
  if (TakeFault(State().failFileOpens)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  std::string path = ResolvePath(name);
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  int flags = O_CLOEXEC;
  bool reading = access & GENERIC_READ, writing = access & GENERIC_WRITE;
  // An access mask with neither read nor write still opens the file read-only.
  flags |= reading && writing ? O_RDWR : writing ? O_WRONLY : O_RDONLY;
  switch (creation) {
    case CREATE_NEW:
      flags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      flags |= O_CREAT | O_TRUNC;
      break;
    case OPEN_EXISTING:
      break;
    case OPEN_ALWAYS:
      flags |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      // Emptying a file is writing to it: without write access the file stays as it is.
      if (!writing) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      flags |= O_TRUNC;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  struct stat info;
  // open would succeed on a directory for reading, so directories are refused here.
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Existence is sampled before open, because once O_CREAT has run the file exists either way; it
  // decides ERROR_ALREADY_EXISTS below.
  bool existed = stat(path.c_str(), &info) == 0;
  // New files get mode 0644, reduced by the process umask.
  int fd = open(path.c_str(), flags, 0644);
  if (fd < 0) {
    SetLastError(ErrorOfErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  auto* file = new FileObject;
  file->fd = fd;
  // The last error is set even on success, so callers of the "always" modes can tell an existing
  // file from a new one.
  SetLastError(existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                 : ERROR_SUCCESS);
  return RegisterObject(file);
}

// Loops until the request is filled or end of file is reached, retrying reads cut short by
// signals; at end of file it returns TRUE with a smaller count, possibly 0. The OVERLAPPED
// argument is ignored.
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, OVERLAPPED*) {
  if (read) *read = 0;
  FileObject* file = LookUpFile(handle);
  if (!file) return FALSE;
  DWORD done = 0;
  while (done < toRead) {
    // The byte count read so far is reported even when a later read fails.
    ssize_t got = ::read(file->fd, static_cast<char*>(buffer) + done, toRead - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      SetLastError(ErrorOfErrno(errno));
      if (read) *read = done;
      return FALSE;
    }
    if (got == 0) break;
    done += static_cast<DWORD>(got);
  }
  if (read) *read = done;
  return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written, OVERLAPPED*) {
  if (written) *written = 0;
  FileObject* file = LookUpFile(handle);
  if (!file) return FALSE;
  DWORD done = 0;
  // Short writes are continued from where they stopped, so TRUE means every byte was written.
  while (done < toWrite) {
    ssize_t put = ::write(file->fd, static_cast<const char*>(buffer) + done, toWrite - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      SetLastError(ErrorOfErrno(errno));
      if (written) *written = done;
      return FALSE;
    }
    done += static_cast<DWORD>(put);
  }
  if (written) *written = done;
  return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, PLONG distanceHigh, DWORD method) {
  FileObject* file = LookUpFile(handle);
  if (!file) return INVALID_SET_FILE_POINTER;
  // With a high part the two halves form one signed 64-bit offset, e.g. high 1 and low 0 give
  // 0x100000000. Without one, the low part is sign-extended, so -1 moves back one byte.
  int64_t offset = distanceHigh
                       ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                              static_cast<uint32_t>(distance))
                       : static_cast<int64_t>(distance);
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // The old position is kept so that an out-of-range move can be undone.
  const off_t before = lseek(file->fd, 0, SEEK_CUR);
  off_t result = lseek(file->fd, offset, whence);
  // lseek refuses positions below 0, which the platform reports as a negative seek.
  if (result < 0) {
    SetLastError(131);  // ERROR_NEGATIVE_SEEK
    return INVALID_SET_FILE_POINTER;
  }
  // Without a high part the new position must fit in 32 bits; else the pointer stays where it was.
  if (!distanceHigh && static_cast<uint64_t>(result) > 0xFFFFFFFFull) {
    if (before >= 0) lseek(file->fd, before, SEEK_SET);
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(result) >> 32);
  // Clearing the error lets callers tell a real position whose low part is 0xFFFFFFFF from a
  // failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(result);
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
  FileObject* file = LookUpFile(handle);
  struct stat info;
  if (!file || fstat(file->fd, &info) != 0) return INVALID_FILE_SIZE;
  // On failure sizeHigh is left untouched; only the low 32 bits are returned.
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(info.st_size) >> 32);
  return static_cast<DWORD>(info.st_size);
}

BOOL GetFileTime(HANDLE handle, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
  FileObject* file = LookUpFile(handle);
  struct stat info;
  if (!file || fstat(file->fd, &info) != 0) return FALSE;
  // st_ctim is the Linux status-change time, used here as the creation time.
  if (creation) *creation = FileTimeOf(info.st_ctim);
  if (lastAccess) *lastAccess = FileTimeOf(info.st_atim);
  if (lastWrite) *lastWrite = FileTimeOf(info.st_mtim);
  return TRUE;
}

BOOL SetEndOfFile(HANDLE handle) {
  FileObject* file = LookUpFile(handle);
  if (!file) return FALSE;
  off_t position = lseek(file->fd, 0, SEEK_CUR);
  // ftruncate shortens the file or extends it with zeros, up to the current position.
  return position >= 0 && ftruncate(file->fd, position) == 0 ? TRUE : FALSE;
}

BOOL FlushFileBuffers(HANDLE handle) {
  FileObject* file = LookUpFile(handle);
  return file && fsync(file->fd) == 0 ? TRUE : FALSE;
}

BOOL DeleteFileA(LPCSTR name) {
  std::string path = ResolvePath(name);
  struct stat info;
  // Directories are refused with access denied rather than handed to unlink.
  if (path.empty() || (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(path.c_str()) != 0) {
    SetLastError(ErrorOfErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The first call measures the converted name, terminator included; the string keeps that NUL,
  // and c_str stops at it.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string path(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, name, -1, path.data(), bytes, nullptr, nullptr);
  return DeleteFileA(path.c_str());
}

BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES) {
  std::string path = ResolvePath(name);
  if (path.empty() || mkdir(path.c_str(), 0755) != 0) {
    // An existing path reports ERROR_ALREADY_EXISTS instead of the ERROR_FILE_EXISTS that
    // ErrorOfErrno would give.
    SetLastError(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrorOfErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR name) {
  std::string path = ResolvePath(name);
  if (path.empty() || rmdir(path.c_str()) != 0) {
    SetLastError(ErrorOfErrno(errno));
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR name) {
  std::string path = ResolvePath(name);
  struct stat info;
  if (path.empty() || stat(path.c_str(), &info) != 0) {
    // Every stat failure is reported as file-not-found, whatever its errno.
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(info);
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Split at the last separator that is not inside a double-byte character.
  std::string text = pattern;
  size_t split = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsCp932LeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) {
      ++i;
      continue;
    }
    // A ":" in the second position also splits, so "C:*.txt" gives directory "C:" and pattern
    // "*.txt"; without any split the directory is ".".
    if (IsSeparator(text[i]) || (i == 1 && text[i] == ':')) split = i;
  }
  std::string directoryName = split == std::string::npos ? "." : text.substr(0, split + 1);
  std::string namePattern = split == std::string::npos ? text : text.substr(split + 1);
  // A pattern ending in a separator, such as "dir\", leaves nothing to match.
  if (namePattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string directory = ResolvePath(directoryName.c_str());
  DIR* dir = opendir(directory.c_str());
  if (!dir) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto* find = new FindObject;
  find->directory = directory;
  std::vector<std::string> entries;
  while (dirent* entry = readdir(dir)) entries.push_back(entry->d_name);
  closedir(dir);
  // Sorting gives byte order of the UTF-8 names, independent of the order readdir returns.
  std::sort(entries.begin(), entries.end());
  for (const std::string& entry : entries) {
    // Outside "/" the "." and ".." entries are kept, so "*" lists them.
    if (directory == "/" && (entry == "." || entry == "..")) continue;
    // Host names are UTF-8 but patterns are CP932, so each name is converted before matching.
    if (MatchFileWildcard(namePattern.c_str(), Utf8ToCp932(entry).c_str(), IsCp932LeadByteAt, 0))
      find->names.push_back(entry);
  }
  if (find->names.empty()) {
    delete find;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  FillFindData(find->directory, find->names[0], data);
  // The first match is returned at once, so FindNextFileA starts with the second.
  find->next = 1;
  return RegisterObject(find);
}

BOOL FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA data) {
  auto* find = static_cast<FindObject*>(LookUpObject(handle, ObjectKind::Find));
  if (!find || !data) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Once the names run out, every further call fails the same way.
  if (find->next >= find->names.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  FillFindData(find->directory, find->names[find->next++], data);
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  // The kind check keeps a file handle from being closed through FindClose.
  if (!LookUpObject(handle, ObjectKind::Find)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(handle);
}

static DWORD CopyOut(const std::string& text, DWORD size, LPSTR buffer) {
  // Follows the platform's buffer rule: when the buffer is null or too small, the needed size
  // counting the terminator is returned; otherwise the length without it. For "C:\" (3
  // characters), size 3 returns 4, and size 4 copies and returns 3.
  if (!buffer || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  return CopyOut(WindowsPathOf(CurrentLinuxDirectory()), size, buffer);
}

BOOL SetCurrentDirectoryA(LPCSTR name) {
  std::string path = ResolvePath(name);
  if (path.empty() || chdir(path.c_str()) != 0) {
    SetLastError(ErrorOfErrno(errno));
    return FALSE;
  }
  return TRUE;
}

DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart) {
  std::string path = ResolvePath(name);
  if (path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string full = WindowsPathOf(path);
  DWORD result = CopyOut(full, size, buffer);
  // The file part is set only when the path was copied. It points past the last backslash, with
  // trail bytes skipped; "C:\a\b.txt" gives "b.txt", and "C:\" gives the empty text after its
  // backslash.
  if (filePart && buffer && result < size) {
    char* last = nullptr;
    for (char* p = buffer; *p; ++p) {
      if (IsCp932LeadByte(static_cast<unsigned char>(*p)) && p[1]) {
        ++p;
        continue;
      }
      if (*p == '\\') last = p;
    }
    *filePart = last ? last + 1 : buffer;
  }
  return result;
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  std::string path = WindowsPathOf("/tmp");
  // The trailing backslash is added when WindowsPathOf leaves none, as for "C:\tmp".
  if (path.empty() || path.back() != '\\') path += '\\';
  return CopyOut(path, size, buffer);
}

UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName) {
  if (!path || !tempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The platform keeps room for "\\", three letters of prefix, four digits and ".TMP".
  if (std::strlen(path) > MAX_PATH - 14) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  std::string directory = path;
  if (!directory.empty() && !IsSeparator(directory.back())) directory += '\\';
  // Only the first three bytes of the prefix are used; a null prefix means none.
  std::string head = prefix ? std::string(prefix).substr(0, 3) : "";
  if (unique != 0) {
    // A nonzero `unique` only forms the name and creates no file, using its low 16 bits in hex:
    // path "C:\t", prefix "abcd" and unique 0x1234A give "C:\t\abc234A.TMP" and return 0x234A.
    std::snprintf(tempFileName, MAX_PATH, "%s%s%X.TMP", directory.c_str(), head.c_str(), unique & 0xFFFFu);
    return unique & 0xFFFFu;
  }
  // The search starts at a point taken from the tick count and process id, then visits all 65536
  // values, wrapping around and skipping 0, which is not a valid number.
  UINT start = (GetTickCount() ^ static_cast<UINT>(getpid())) & 0xFFFFu;
  for (UINT step = 0; step < 0x10000u; ++step) {
    UINT number = (start + step) & 0xFFFFu;
    if (number == 0) continue;
    std::snprintf(tempFileName, MAX_PATH, "%s%s%X.TMP", directory.c_str(), head.c_str(), number);
    // CREATE_NEW both tests the name and claims it, so a number is returned only for a file this
    // call created.
    HANDLE file = CreateFileA(tempFileName, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return number;
    }
    // CREATE_NEW reports an existing file as ERROR_FILE_EXISTS; any other error ends the search
    // and stays as the last error.
    if (GetLastError() != ERROR_FILE_EXISTS) return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

namespace platform::testing {

void SetMappedRoot(const std::string& linuxDirectory) {
  std::lock_guard<std::mutex> lock(State().mutex);
  // An empty root is stored as "/", so MappedRoot never returns "".
  State().mappedRoot = linuxDirectory.empty() ? "/" : linuxDirectory;
}

// Sets the count of faults that TakeFault consults at the start of CreateFileA.
void FailFileOpens(int count) { State().failFileOpens = count; }

}  // namespace platform::testing
