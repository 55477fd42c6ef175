// File services other subsystems use beyond the public file functions: archive images opened in
// memory and their members read whole (graphics unpacks its shader pack through them), and the
// LZ decoder for images packed on their own.
#pragma once

#include "files/archive_files.h"

// ---- Calls into a caller's file functions ----
// A caller's file functions (and image sources) may call back into the library. Every call the
// library makes through the table, or through a caller's image source, is bracketed by a
// `FileFunctionCall`, so the thread knows it runs the caller's code; calls that would free,
// restart or shut down what the library is using meanwhile ask `RefuseInsideFileFunction` first.
// The mark is per thread: the sound thread and a movie's decode thread read files too, and only
// the thread inside the caller's function is refused; other threads wait on the locks as before.
class FileFunctionCall {
 public:
  FileFunctionCall();
  ~FileFunctionCall();
  FileFunctionCall(const FileFunctionCall&) = delete;
  FileFunctionCall& operator=(const FileFunctionCall&) = delete;
};
// 1 (and a log line naming `call`) when this thread is inside a caller's file function, else 0.
int RefuseInsideFileFunction(const char* call);

// The file set's dispatchers as a table: each file goes through the table it was opened with (see
// StreamFileOpen), the directory and search slots through the installed one, all under the mark.
const FileFunctionTable* GetStreamFileTable();
