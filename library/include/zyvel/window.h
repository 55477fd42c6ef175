// Zyvel window: start-up and shut-down, the call lock, the main window, message processing and
// the mouse cursor.
//
// Every function returns 0 (or a new handle) on success and -1 on failure; yes/no queries return
// 1 or 0. Not every failure is logged: a refused argument or a handle that names nothing mostly
// writes nothing to Log.txt, and a failure met in the work (a file, a device, memory) mostly writes
// lines that say what failed. The comments below say which where a call differs or it matters.
// Text is multi-byte text in the active character set (CP932).
#pragma once

#include "platform/types.h"
#include "zyvel/runtime.h"

// ---- Start-up, shut-down, call lock, main window and message processing ----
// The program's three entries: start-up, shut-down and the once-per-frame message processing.
//
// Start-up logs each of its steps and, when one fails, why. It refuses (-1) when a program on the
// same X display already holds a main window of the same class. The class is the title set with
// ChangeWindowTitle before start-up, compared without regard to case, or without one a fixed
// name that every such program shares: two programs that set no title cannot run at once. The
// refused start's Log.txt says "ソフトの二重起動検査... 二重起動されています、ソフトを終了します".
int InitializeLibrary();
int FinishLibrary();
// 0, or -1 once the window was closed or quit was asked. While the main window is inactive
// (another window has the focus) it does not return: it goes on taking messages until the window
// is active again or closed, and logs nothing meanwhile.
int ProcessWindowMessages();
// The library-wide call lock: re-entrant, handed over first-in first-out.
void ApiLockEnter();
void ApiLockLeave();

// Window settings; before start-up they are only recorded.
int ChangeWindowMode(int windowed);
int ChangeWindowTitle(const char* text);
int ApplyWindowIcon(int id);

int IsQuitRequested();
HWND GetMainWindow();
int IsWindowedMode();
int IsWindowActive();
int GetRunWhileInactive();
int IsMMXUsable();
int IsWindowClosing();
int QueryDesktopMode(int* width, int* height, int* bits);
double GetWindowScale(double* x, double* y);
int GetClientScreenRect(RECT* out);  // -1 for a null `out`.

// ---- Mouse cursor ----
// 1 shows the cursor, 0 hides it (it stays while the menu is on screen), -1 only re-evaluates.
int SetCursorVisible(int flag);
// The mouse in screen pixels (windowed: relative to the client area, divided by the window
// scale); either pointer may be null.
int QueryMousePosition(int* x, int* y);
// Moves the cursor to screen pixel (x, y), each limited to 0..the screen size.
int MoveMouseCursor(int x, int y);
