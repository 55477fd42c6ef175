// A first program on Zyvel: a window with a picture and a line of text, a chime at the start, and
// Escape (or closing the window) to quit. It reads hello_zyvel.png and hello_zyvel.wav from the
// current directory and writes the library's Log.txt there; the build copies both files beside
// the program, so run it from its own folder.
//
// The library's text is CP932: this file is UTF-8 and its CMakeLists.txt compiles the literals to
// CP932 (-fexec-charset=CP932), so the Japanese line below reaches the library as it expects.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/dinput.h"  // Key codes: DIK_ESCAPE
#include "platform/kernel.h"  // Sleep
#include "zyvel/zyvel.h"

namespace {

// FlipScreen already waits for the display's next refresh; the loop only sleeps what is left of
// this much time since the last frame, so that a flip that fails at once (a lost device) does not
// let it spin.
constexpr int kFrameMilliseconds = 16;

// With HELLO_ZYVEL_FRAME_REPORT=N in the environment the program ends after N frames and prints
// how it paced them, so a test can tell the loop keeps up with the display.
struct FrameReport {
  int framesWanted = 0;
  int start = 0;
  std::vector<int> pauses;

  bool Done() const { return framesWanted > 0 && static_cast<int>(pauses.size()) >= framesWanted; }
  void Print() const {
    std::vector<int> sorted = pauses;
    std::sort(sorted.begin(), sorted.end());
    const int elapsed = MillisecondsBetween(start, GetMillisecondCount());
    std::printf("frames %d, milliseconds %d, median pause %d\n", static_cast<int>(pauses.size()), elapsed,
                sorted.empty() ? 0 : sorted[sorted.size() / 2]);
  }
};

}  // namespace

int main() {
  // Settings made before start-up are recorded and applied by it.
  ChangeWindowTitle("Hello Zyvel");
  SetScreenMode(400, 240, 32, 60);
  ChangeWindowMode(1);
  if (InitializeLibrary() == -1) return 1;

  SelectDrawTarget(SCREEN_BACK);
  const int picture = LoadGraphFile("hello_zyvel.png", 0);
  const int chime = LoadSoundFile("hello_zyvel.wav", 1, -1);
  // Every -1 takes the font's default: the Japanese gothic face, its thickness and edge.
  const int font = CreateFontToHandle(nullptr, 16, -1, FONT_TYPE_ANTIALIAS, -1, -1, 0, -1, -1);
  if (picture == -1 || chime == -1 || font == -1) {
    // Log.txt names what failed.
    FinishLibrary();
    return 1;
  }
  PlaySoundHandle(chime, SOUND_PLAY_BACKGROUND, 1);

  FrameReport report;
  if (const char* frames = std::getenv("HELLO_ZYVEL_FRAME_REPORT")) report.framesWanted = std::atoi(frames);
  report.start = GetMillisecondCount();

  const unsigned white = static_cast<unsigned>(MakeColorCode(255, 255, 255));
  int frameStart = GetMillisecondCount();
  while (ProcessWindowMessages() == 0 && IsKeyDown(DIK_ESCAPE) == 0 && !report.Done()) {
    ClearDrawScreenAll();
    DrawGraphAt(152, 40, picture, 0);
    DrawTextWithFont(24, 176, "こんにちは、Zyvel  (Escape で終わります)", white, font, 0, 0);
    FlipScreen();
    // The 31-bit millisecond count wraps; MillisecondsBetween measures across the wrap.
    const int pause = std::max(0, kFrameMilliseconds - MillisecondsBetween(frameStart, GetMillisecondCount()));
    if (pause > 0) Sleep(static_cast<DWORD>(pause));
    frameStart = GetMillisecondCount();
    if (report.framesWanted > 0) report.pauses.push_back(pause);
  }
  if (report.framesWanted > 0) report.Print();

  // Shut-down frees every graph, sound and font that is still alive.
  FinishLibrary();
  return 0;
}
