// The sweep's world: a private folder with a data file and a long-named folder, a window, kernel
// objects of every kind (one abandoned by its thread), GDI objects and a socket, each live, and a
// stale one of the kinds whose handles are checked.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/testing.h"
#include "platform_call_table.h"

namespace platform_calls {

const char kLongFolderName[] =
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

namespace {

// Make registers the class under this name and Release unregisters it under the same name.
constexpr char kWindowClass[] = "Platform sweep";

LRESULT SweepWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// The thread returns while it owns the mutex, which leaves the mutex abandoned.
DWORD TakeAndEnd(LPVOID mutex) {
  WaitForSingleObject(static_cast<HANDLE>(mutex), INFINITE);
  return 0;  // Ends owning the mutex.
}

DWORD ReturnAtOnce(LPVOID) { return 5; }

}  // namespace

void MakePlatformWorld(PlatformWorld& w) {
  // The zone is west of UTC, where a time near the start of the file times has no local time.
  setenv("TZ", "EST5", 1);
  // tzset applies the TZ just set to the time conversions that follow.
  tzset();
  platform::testing::UseDummyVideoDriver();
  char pattern[] = "platform-calls-XXXXXX";
  // Release keeps the directory, so making the world again reuses the same folder.
  if (w.directory.empty()) {
    char* made = mkdtemp(pattern);
    w.directory = made ? std::filesystem::absolute(made).string() : std::string();
  }
  // The files below are made by relative name, so without the folder as working directory they
  // would land elsewhere.
  if (w.directory.empty() || chdir(w.directory.c_str()) != 0) std::abort();

  // CREATE_ALWAYS empties any earlier file; RestoreDataFile then writes its contents.
  w.file = CreateFileA(kDataFileName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  RestoreDataFile(w);
  CreateDirectoryA(kLongFolderName, nullptr);

  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = SweepWindowProcedure;
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExA(&windowClass);
  w.window = CreateWindowExA(0, kWindowClass, "Sweep", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr, nullptr, nullptr);
  w.staleWindow = CreateWindowExA(0, kWindowClass, "Gone", WS_POPUP, 0, 0, 32, 32, nullptr, nullptr, nullptr, nullptr);
  // The destroyed window's handle value is kept as the stale window.
  DestroyWindow(w.staleWindow);

  w.event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  w.mutex = CreateMutexA(nullptr, FALSE, nullptr);
  w.abandonedMutex = CreateMutexA(nullptr, FALSE, nullptr);
  HANDLE owner = CreateThread(nullptr, 0, TakeAndEnd, w.abandonedMutex, 0, nullptr);
  // Waiting for the thread to end ensures the mutex is already abandoned before any entry uses it.
  WaitForSingleObject(owner, INFINITE);
  CloseHandle(owner);
  w.semaphore = CreateSemaphoreA(nullptr, 1, 100, nullptr);
  w.thread = CreateThread(nullptr, 0, ReturnAtOnce, nullptr, 0, nullptr);
  // The thread has ended, and its handle stays open as a finished thread.
  WaitForSingleObject(w.thread, INFINITE);
  w.staleHandle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The closed event's handle value is kept as the stale handle.
  CloseHandle(w.staleHandle);

  w.menu = CreateMenu();
  AppendMenuA(w.menu, MF_STRING, 100, "Item");
  w.staleMenu = CreateMenu();
  DestroyMenu(w.staleMenu);

  w.windowDc = GetDC(w.window);
  w.memoryDc = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = 16;
  // A negative height makes the 16 x 16 DIB top-down.
  info.bmiHeader.biHeight = -16;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  w.bitmap = CreateDIBSection(w.memoryDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  SelectObject(w.memoryDc, w.bitmap);
  w.brush = CreateSolidBrush(RGB(10, 20, 30));
  w.font = CreateFontA(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, "MS Gothic");

  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  w.socket = socket(AF_INET, SOCK_STREAM, 0);
}

// The DC is deleted before the bitmap, because GDI will not delete a bitmap still selected into a
// DC.
void ReleasePlatformWorld(PlatformWorld& w) {
  if (w.socket != INVALID_SOCKET) closesocket(w.socket);
  WSACleanup();
  DeleteObject(w.font);
  DeleteObject(w.brush);
  DeleteDC(w.memoryDc);
  DeleteObject(w.bitmap);
  ReleaseDC(w.window, w.windowDc);
  DestroyMenu(w.menu);
  for (HANDLE handle : {w.event, w.mutex, w.abandonedMutex, w.semaphore, w.thread, w.file}) CloseHandle(handle);
  DestroyWindow(w.window);
  UnregisterClassA(kWindowClass, nullptr);
  MSG msg;
  // This drains whatever messages the destroyed window left queued.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  const std::string directory = w.directory;
  // Every field is reset except the directory, which the next MakePlatformWorld reuses.
  w = PlatformWorld{};
  w.directory = directory;
}

// The file gets A to Z repeated, from offset 0, and is cut at kDataFileSize, which drops anything
// an entry appended. For example, byte 27 is 'B'.
void RestoreDataFile(const PlatformWorld& w) {
  char bytes[kDataFileSize];
  for (DWORD i = 0; i < kDataFileSize; ++i) bytes[i] = static_cast<char>('A' + i % 26);
  DWORD written = 0;
  SetFilePointer(w.file, 0, nullptr, FILE_BEGIN);
  WriteFile(w.file, bytes, kDataFileSize, &written, nullptr);
  SetEndOfFile(w.file);
}

HANDLE DrawHandle(PlatformSource& s, const char* name, const PlatformWorld& w, HANDLE ordinary) {
  static int noObject;
  // Six choices give edges 1 to 5. Choice 0, the ordinary one, returns `ordinary`.
  switch (s.Choice(name, 6)) {
    case 1:
      return nullptr;
    case 2:
      return INVALID_HANDLE_VALUE;
    case 3:
      return w.staleHandle;
    case 4:
      // The event stands in for the thread when the thread is itself the ordinary handle, so this
      // edge always differs from it.
      return ordinary == w.thread ? w.event : w.thread;  // An object of another kind.
    case 5:
      // This is the address of a static, which is no handle the world made.
      return &noObject;
    default:
      return ordinary;
  }
}

HWND DrawWindow(PlatformSource& s, const char* name, const PlatformWorld& w) {
  static int noWindow;
  // Five choices give edges 1 to 4. Choice 0 returns the live window.
  switch (s.Choice(name, 5)) {
    case 1:
      return nullptr;
    case 2:
      return w.staleWindow;
    case 3:
      return reinterpret_cast<HWND>(w.memoryDc);  // A handle of another kind.
    case 4:
      return reinterpret_cast<HWND>(&noWindow);
    default:
      return w.window;
  }
}

}  // namespace platform_calls
