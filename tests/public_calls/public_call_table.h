// The table of the library's public functions that the sweep (tests/public_calls) and the fuzz
// targets (fuzz/public_calls_fuzz.h) both call: one entry per function of library/include/zyvel/*.h,
// with the header that declares it and a callable that draws every argument from a source. An
// entry that makes something (a graph, an image, a block) lets it go again, so that thousands of
// calls fill no table; an entry that needs an object it may destroy makes its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "argument_source.h"
#include "zyvel/zyvel.h"

namespace public_calls {

// What the sweep sets up once the library is up: objects of every kind the calls take, live and
// stale, and files in a private current directory.
struct SweepWorld {
  bool software = true;
  // Library handles: a live one of each kind and one made and deleted again.
  int graph = -1, staleGraph = -1;
  int subGraph = -1;  // A graph cut from `graph`, sharing its pixels.
  int font = -1, staleFont = -1;
  std::vector<int> typedFonts;  // A font of each FONT_TYPE_ value.
  // The fonts of each type are made when a handle edge first needs one (MakeSweepTypedFonts), not
  // with the rest of the world: the fuzz targets' world is made again after every mode change,
  // which deletes all fonts, and few inputs draw a font edge after one.
  bool typedFontsOnDemand = false;
  int sound = -1, staleSound = -1;
  int streamSound = -1;
  int playingSound = -1;  // Started when the world is made (an entry may stop it).
  intptr_t archiveStream = 0, staleArchiveStream = 0;
  // A graph showing a movie (LoadGraphOrMovie of kMovieFileName), -1 when `movieFile` is empty.
  int movieGraph = -1;
  // Files in the current directory (Windows-relative names) and their bytes. The movie's bytes are
  // the caller's to give before MakeSweepWorld (an Ogg Theora clip; the table itself makes none).
  std::vector<uint8_t> bmpFile, wavFile, dataFile, movieFile;
};

// Kinds of the fixture images an entry draws with source.Kind(kBaseImageKinds).
enum BaseImageKind : int {
  kImageXrgb8,
  kImageArgb8,
  kImagePalette8,
  kImageRgb24,
  kImageRgb565,
  kImageGrey8,
  kImageOnePixel,  // 1 x 1 XRGB8.
  kImageReleased,  // A zeroed record, as ReleaseBaseImage leaves it.
  kBaseImageKinds
};
constexpr int kFixtureWidth = 10;
constexpr int kFixtureHeight = 8;

// The colour formats of the fixtures (the first seven image kinds' formats).
constexpr int kColorDataKinds = 7;
ColorData MakeFixtureColor(int kind);
// A fixture image of the kind, kFixtureWidth x kFixtureHeight (but the last two kinds), its pixels
// a pattern, on the tracked heap; ReleaseBaseImage lets it go.
BaseImage MakeFixtureImage(int kind);

// The MEMIMG fixtures: 16- and 32-bit, with alpha and palette, and the two channel formats.
constexpr int kMemImgKinds = 7;
struct FixtureMemImg {
  MEMIMG image{};
  explicit FixtureMemImg(int kind, int width = kFixtureWidth, int height = kFixtureHeight);
  ~FixtureMemImg() { ReleaseMemImg(&image); }
  FixtureMemImg(const FixtureMemImg&) = delete;
  FixtureMemImg& operator=(const FixtureMemImg&) = delete;
};

struct PublicCall {
  const char* name;
  const char* header;  // The file of library/include/zyvel/ that declares it.
  void (*call)(ArgumentSource& source, SweepWorld& world);
  // Why the function is not called (null: it is); every such function still has its entry.
  const char* leftOut = nullptr;
  // The entry leaves the world's objects changed or gone (deleting all graphs, ending the sound
  // system): the runner makes them again after each of its calls.
  bool disturbsWorld = false;
};

// The tables by header.
const std::vector<PublicCall>& RuntimeCalls();
const std::vector<PublicCall>& FilesCalls();
const std::vector<PublicCall>& MemImgCalls();
const std::vector<PublicCall>& GraphicsImageCalls();
const std::vector<PublicCall>& GraphicsScreenCalls();
const std::vector<PublicCall>& InputCalls();
const std::vector<PublicCall>& SoundCalls();
const std::vector<PublicCall>& WindowCalls();

// Every entry of every table.
std::vector<PublicCall> AllPublicCalls();

// What the sweep or a fuzz target is doing outside the calls of the table, for a report from inside
// it ("making the sweep world: loading movie sweep.ogv"); empty while the calls run. The world's
// functions below write their steps here themselves; SetSweepStep names the caller's own (starting
// the library), and an empty text clears it.
extern char g_sweepStep[256];
void SetSweepStep(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The world: MakeSweepWorld after start-up (in the current directory, which it fills),
// ReleaseSweepWorld before shut-down. After an entry that disturbs it, RemakeSweepWorld makes again
// what is gone or changed (a handle deleted or come alive, a file's bytes), and only that.
void MakeSweepWorld(SweepWorld& world);
void ReleaseSweepWorld(SweepWorld& world);
void RemakeSweepWorld(SweepWorld& world);
// Makes the fonts of each type that are not alive (all of them but on demand, MakeSweepWorld's).
void MakeSweepTypedFonts(SweepWorld& world);
// Whether the world's handles are as made (the live ones answer, the stale ones do not), without
// reading its files; and whether a file holds the bytes given.
bool SweepHandlesIntact(const SweepWorld& world);
bool SweepFileHolds(const char* name, const std::vector<uint8_t>& bytes);

// The edge values of a handle class: 0, -1, the ends of int, stale, of another kind, huge, and
// the live handles of every kind the class takes (screens, cut graphs, movie graphs, fonts of each
// type, stream sounds and sounds playing).
std::vector<intptr_t> HandleEdges(const SweepWorld& world, HandleClass kind);

// The screen size the sweep runs at.
int SweepScreenWidth();
int SweepScreenHeight();

// The files' Windows-relative names.
inline constexpr char kBmpFileName[] = "sweep.bmp";
inline constexpr char kWavFileName[] = "sweep.wav";
inline constexpr char kDataFileName[] = "sweep.bin";
inline constexpr char kMovieFileName[] = "sweep.ogv";

}  // namespace public_calls
