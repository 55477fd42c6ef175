// The table of the platform stand-in's interface that the platform sweep (tests/platform_calls) and
// its fuzz target (fuzz/platform_calls.cpp) both call: one entry per function declared in
// platform/include/platform/*.h (the test door, testing.h, aside) and one per method of the objects
// those functions make, each with a callable that draws every argument from a source. An entry
// that makes something lets it go again, so that thousands of calls fill no table; an entry that
// needs an object it may destroy makes its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/user.h"
#include "platform/winsock.h"
#include "platform_source.h"

namespace platform_calls {

// The objects the sweep keeps for the entries: a live one of each kind and a stale one.
struct PlatformWorld {
  HWND window = nullptr, staleWindow = nullptr;
  HANDLE event = nullptr;           // Manual-reset and set: a wait on it returns at once.
  HANDLE mutex = nullptr;           // Owned by no thread.
  HANDLE abandonedMutex = nullptr;  // Owned by a thread that has ended.
  HANDLE semaphore = nullptr;       // Count 1 of 100.
  HANDLE thread = nullptr;          // A thread that has ended.
  HANDLE file = nullptr;            // The data file, open for reading and writing.
  HANDLE staleHandle = nullptr;     // An event made and closed again.
  HMENU menu = nullptr, staleMenu = nullptr;
  HDC windowDc = nullptr, memoryDc = nullptr;
  HBITMAP bitmap = nullptr;  // A 16 x 16 DIB section selected into memoryDc.
  HBRUSH brush = nullptr;
  HFONT font = nullptr;
  SOCKET socket = INVALID_SOCKET;  // A TCP socket, not connected.
  // The private current directory (Windows-relative names below live there).
  std::string directory;
};

// The files in the world's directory, Windows-relative.
inline constexpr char kDataFileName[] = "sweep.bin";
inline constexpr DWORD kDataFileSize = 64;
// A folder whose name is 230 'a's: patterns with many stars are matched against it, and a temporary
// file made in it has a name longer than a path may be.
extern const char kLongFolderName[];

struct PlatformCall {
  const char* name;
  const char* header;  // The file of platform/include/platform/ that declares it; "Interface::Method" for methods.
  void (*call)(PlatformSource& source, PlatformWorld& world);
  // Why the function is not called (null: it is); every such function still has its entry.
  const char* leftOut = nullptr;
  // The entry leaves the world's objects changed or gone: the runner makes them again after it.
  bool disturbsWorld = false;
  // The entry ends the process or a thread the sweep needs: each of its calls runs in a process
  // of its own, which must end by itself within the sweep's limit.
  bool ownProcess = false;
};

// The tables by header.
const std::vector<PlatformCall>& KernelCalls();
const std::vector<PlatformCall>& UserCalls();
const std::vector<PlatformCall>& GdiCalls();
const std::vector<PlatformCall>& WinsockCalls();
const std::vector<PlatformCall>& MediaCalls();  // winmm and acm.
const std::vector<PlatformCall>& OtherCalls();  // com, imm, shell, the device makers and the stand-in's own helpers.
// The methods of the objects the functions make, as "Interface::Method" entries.
const std::vector<PlatformCall>& DeviceObjectCalls();  // d3d9, ddraw, dsound, dinput, dmusic.
const std::vector<PlatformCall>& MediaObjectCalls();   // dshow, the clock, streams, class factories.

std::vector<PlatformCall> AllPlatformCalls();

// The world: MakePlatformWorld in a fresh private directory, ReleasePlatformWorld before the end.
void MakePlatformWorld(PlatformWorld& world);
void ReleasePlatformWorld(PlatformWorld& world);

// A handle argument: the world's ordinary object or one of the edges every handle argument takes
// (null, the stale one, INVALID_HANDLE_VALUE, an object of another kind, a pointer to no object).
HANDLE DrawHandle(PlatformSource& s, const char* name, const PlatformWorld& w, HANDLE ordinary);
// Writes the world's data file's bytes again, after an entry that may have changed them.
void RestoreDataFile(const PlatformWorld& w);
HWND DrawWindow(PlatformSource& s, const char* name, const PlatformWorld& w);

}  // namespace platform_calls
