// The sweep's fixtures: images and colour formats of every kind, MEMIMG images, and the world of
// live and stale handles and files that the table's entries call with.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "graphics/graphs/graph_records.h"
#include "public_call_table.h"
#include "runtime/handle_table.h"

namespace public_calls {

// SetSweepStep overwrites this buffer whole, cut to 255 characters.
char g_sweepStep[256];

void SetSweepStep(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(g_sweepStep, sizeof g_sweepStep, format, arguments);
  va_end(arguments);
}

ColorData MakeFixtureColor(int kind) {
  ColorData color{};
  switch (kind) {
    case kImageArgb8:
      SetupARGB8ColorData(&color);
      break;
    case kImagePalette8:
      // Each palette entry is computed from its index and cast to a byte, so i * 7 wraps. For
      // example, entry 40 is {40, 215, 24, 255}.
      SetupPalette8ColorData(&color);
      for (int i = 0; i < 256; ++i)
        color.palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7), 255};
      break;
    case kImageRgb24:
      SetupRGB24ColorData(&color);
      break;
    case kImageRgb565:
      SetupColorDataFromMasks(&color, 16, 0xF800, 0x07E0, 0x001F, 0);
      break;
    case kImageGrey8:
      SetupGrey8ColorData(&color);
      break;
    default:
      SetupXRGB8ColorData(&color);
      break;
  }
  return color;
}

BaseImage MakeFixtureImage(int kind) {
  BaseImage image{};
  // A released image is handed out zeroed, and so is an image that fails to be created.
  if (kind == kImageReleased) return image;
  const ColorData color = MakeFixtureColor(kind == kImageOnePixel ? kImageXrgb8 : kind);
  const int width = kind == kImageOnePixel ? 1 : kFixtureWidth;
  const int height = kind == kImageOnePixel ? 1 : kFixtureHeight;
  if (CreateBaseImageLike(width, height, &color, &image) != 0) return BaseImage{};
  // The bytes follow a fixed pattern, byte i being (i * 37 + 11) mod 256: byte 0 is 11 and byte 7
  // is 14.
  for (int i = 0; i < image.pitch * image.height; ++i) image.pixels[i] = static_cast<uint8_t>(i * 37 + 11);
  return image;
}

// Kinds: 16-bit, 32-bit, 16-bit with alpha, 32-bit with alpha, 32-bit palette, the 8-bit channel,
// the 16-bit channel.
FixtureMemImg::FixtureMemImg(int kind, int width, int height) {
  static constexpr struct {
    int format, usePalette, useAlpha;
  } kShapes[kMemImgKinds] = {{kMemImgFormat16, 0, 0},       {kMemImgFormat32, 0, 0}, {kMemImgFormat16, 0, 1},
                             {kMemImgFormat32, 0, 1},       {kMemImgFormat32, 1, 0}, {kMemImgFormatChannel8, 0, 0},
                             {kMemImgFormatChannel16, 0, 0}};
  // Taking the kind modulo the table's size maps any non-negative kind to one of the shapes.
  const auto& shape = kShapes[kind % kMemImgKinds];
  // If setup fails, the image is left as it is, unfilled.
  if (SetupMemImg(&image, width, height, -1, 0, shape.format, shape.usePalette, shape.useAlpha, 0, nullptr) != 0)
    return;
  MemImgCore* core = image.Core;
  for (int i = 0; i < core->Pitch * core->Height; ++i) core->PixelBuffer[i] = static_cast<uint8_t>(i * 29 + 3);
  // The palette is filled only for a shape that has one.
  if (core->Palette)
    for (int i = 0; i < 2048; ++i) core->Palette[i] = static_cast<uint8_t>(i * 13);
}

namespace {

// The world's work under way, outermost first: making it, making it again, making its fonts.
const char* g_worldWork = nullptr;

// Names the world's work for the length of a scope; a scope inside another keeps the outer name.
class WorldWork {
 public:
  // Only the outermost scope sets and clears the name. For example, MakeSweepWorld called from
  // RemakeSweepWorld keeps "making the sweep world again".
  explicit WorldWork(const char* what) : outermost_(g_worldWork == nullptr) {
    if (!outermost_) return;
    g_worldWork = what;
    SetSweepStep("%s", what);
  }
  ~WorldWork() {
    if (!outermost_) return;
    g_worldWork = nullptr;
    SetSweepStep("%s", "");
  }
  WorldWork(const WorldWork&) = delete;
  WorldWork& operator=(const WorldWork&) = delete;

 private:
  bool outermost_;
};

// The step of the world's work about to be made.
void WorldStep(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WorldStep(const char* format, ...) {
  char what[192];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(what, sizeof what, format, arguments);
  va_end(arguments);
  // A step taken outside any WorldWork scope is prefixed with the default name.
  SetSweepStep("%s: %s", g_worldWork ? g_worldWork : "making the sweep world", what);
}

void PutLittleEndian(std::vector<uint8_t>& bytes, uint32_t value, int size) {
  // The low byte goes first. For example, 0x1234 of size 2 appends 0x34 and then 0x12.
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A 10 x 8 24-bit BMP file, bottom-up.
std::vector<uint8_t> MakeBmpFile() {
  // Rows are padded to a multiple of 4 bytes. For a width of 10, the 30 bytes round up to 32.
  const int rowBytes = (kFixtureWidth * 3 + 3) / 4 * 4;
  const int dataSize = rowBytes * kFixtureHeight;
  std::vector<uint8_t> bytes = {'B', 'M'};
  // 54 bytes come before the pixels: the 14-byte file header and the 40-byte info header.
  PutLittleEndian(bytes, 54 + dataSize, 4);
  PutLittleEndian(bytes, 0, 4);
  PutLittleEndian(bytes, 54, 4);
  PutLittleEndian(bytes, 40, 4);
  PutLittleEndian(bytes, kFixtureWidth, 4);
  // A positive height is what makes the rows bottom-up.
  PutLittleEndian(bytes, kFixtureHeight, 4);
  PutLittleEndian(bytes, 1, 2);
  PutLittleEndian(bytes, 24, 2);
  // Of the six remaining header words, only the second, the image size, is not zero.
  for (int i = 0; i < 6; ++i) PutLittleEndian(bytes, i == 1 ? dataSize : 0, 4);
  for (int i = 0; i < dataSize; ++i) bytes.push_back(static_cast<uint8_t>(i * 7));
  return bytes;
}

// A mono 16-bit WAVE file of 441 frames at 44,100 Hz: 10 ms, so a play that waits ends soon.
std::vector<uint8_t> MakeWavFile() {
  const int frames = 441;
  std::vector<uint8_t> bytes = {'R', 'I', 'F', 'F'};
  // The RIFF size counts everything after this field: the 36 bytes of header that follow, plus 2
  // bytes per frame.
  PutLittleEndian(bytes, 36 + frames * 2, 4);
  for (char c : std::string("WAVEfmt ")) bytes.push_back(static_cast<uint8_t>(c));
  PutLittleEndian(bytes, 16, 4);
  PutLittleEndian(bytes, 1, 2);
  PutLittleEndian(bytes, 1, 2);
  PutLittleEndian(bytes, 44100, 4);
  // The byte rate is 44,100 frames times 2 bytes each; the block is 2 bytes.
  PutLittleEndian(bytes, 88200, 4);
  PutLittleEndian(bytes, 2, 2);
  PutLittleEndian(bytes, 16, 2);
  for (char c : std::string("data")) bytes.push_back(static_cast<uint8_t>(c));
  PutLittleEndian(bytes, frames * 2, 4);
  // Samples run from -10,000 to 9,600 in steps of 400. Only the low 2 bytes are written, so
  // -10,000 is stored as F0 D8.
  for (int i = 0; i < frames; ++i) PutLittleEndian(bytes, static_cast<uint32_t>((i % 50) * 400 - 10000), 2);
  return bytes;
}

void WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
  // The file is truncated first, so a longer file left by an entry loses its tail.
  std::ofstream file(name, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool GraphAlive(int handle) { return GetGraphRecord(handle) != nullptr; }
bool SoundAlive(int handle) { return CheckSoundHandle(handle) != -1; }
// A zero stream is no stream; otherwise a stream counts as open when it reports a position.
bool StreamOpen(intptr_t stream) { return stream != 0 && ArchiveAwareTell(static_cast<StreamHandle>(stream)) >= 0; }

void MakeSweepFiles(SweepWorld& world) {
  // The file contents are built once and kept in the world, so later makes compare against the
  // same bytes.
  if (world.bmpFile.empty()) {
    world.bmpFile = MakeBmpFile();
    world.wavFile = MakeWavFile();
    for (int i = 0; i < 300; ++i) world.dataFile.push_back(static_cast<uint8_t>(i * 3));
  }
  WorldStep("writing %s, %s and %s", kBmpFileName, kWavFileName, kDataFileName);
  // A file is rewritten only when its bytes differ, which puts back a file that an entry changed
  // or removed.
  if (!SweepFileHolds(kBmpFileName, world.bmpFile)) WriteFile(kBmpFileName, world.bmpFile);
  if (!SweepFileHolds(kWavFileName, world.wavFile)) WriteFile(kWavFileName, world.wavFile);
  if (!SweepFileHolds(kDataFileName, world.dataFile)) WriteFile(kDataFileName, world.dataFile);
}

void MakeSweepGraphs(SweepWorld& world) {
  // The sub graph is cut from the main graph, so when the main one is gone both are made again.
  // Setting the sub graph to -1 forces the cut below.
  if (!GraphAlive(world.graph)) {
    WorldStep("making the 16 x 16 graph");
    DeleteGraphHandle(world.subGraph);
    world.graph = MakeBlankGraph(16, 16);
    world.subGraph = -1;
  }
  if (!GraphAlive(world.subGraph)) {
    WorldStep("cutting the 8 x 8 graph from it");
    world.subGraph = CutSubGraph(2, 2, 8, 8, world.graph);
  }
  // The stale graph is made again when it is unset, or when its handle names a live graph again.
  if (world.staleGraph == -1 || GraphAlive(world.staleGraph)) {
    WorldStep("making and deleting the stale graph");
    world.staleGraph = MakeBlankGraph(4, 4);
    DeleteGraphHandle(world.staleGraph);
  }
  // The movie's file is written with its graph only, since the open movie reads it.
  const GraphRecord* movie = GetGraphRecord(world.movieGraph);
  // The movie is loaded only when the world has movie bytes.
  if (!world.movieFile.empty() && (!movie || movie->MovieHandle == -1)) {
    WorldStep("loading movie %s", kMovieFileName);
    DeleteGraphHandle(world.movieGraph);
    WriteFile(kMovieFileName, world.movieFile);
    world.movieGraph = LoadGraphOrMovie(kMovieFileName, 0, 0);
  }
}

void MakeSweepFonts(SweepWorld& world) {
  if (!CheckFontHandle(world.font)) {
    WorldStep("making the font");
    world.font = CreateFontToHandle(nullptr, 12, -1, FONT_TYPE_EDGE, -1, -1, 0, -1, -1);
  }
  // The stale font is made again when it is unset, or when its handle names a live font again.
  if (world.staleFont == -1 || CheckFontHandle(world.staleFont)) {
    WorldStep("making and deleting the stale font");
    world.staleFont = CreateFontToHandle(nullptr, 10, -1, FONT_TYPE_PLAIN, -1, -1, 0, -1, -1);
    DeleteFontHandle(world.staleFont);
  }
  if (world.typedFontsOnDemand)
    world.typedFonts.resize(HeaderValues("FontTypeValue").count, -1);  // Their handle edges stay in place.
  else
    MakeSweepTypedFonts(world);
}

void MakeSweepSounds(SweepWorld& world) {
  const int wavSize = static_cast<int>(world.wavFile.size());
  if (!SoundAlive(world.sound)) {
    WorldStep("loading the sound of %s from memory", kWavFileName);
    world.sound = LoadSoundFromMemoryImage(world.wavFile.data(), wavSize, 1, -1);
  }
  // The stale sound is made again when it is unset, or when its handle names a live sound again.
  if (world.staleSound == -1 || SoundAlive(world.staleSound)) {
    WorldStep("loading and deleting the stale sound");
    world.staleSound = LoadSoundFromMemoryImage(world.wavFile.data(), wavSize, 1, -1);
    DeleteSoundHandle(world.staleSound);
  }
  if (!SoundAlive(world.streamSound)) {
    WorldStep("making the stream sound of %s", kWavFileName);
    world.streamSound = AddSoundData(-1);
    // The stream sound gets the WAVE bytes as its data.
    AddStreamSoundMemory(world.wavFile.data(), wavSize, 0, world.streamSound, 2, -1);
  }
  if (!SoundAlive(world.playingSound)) {
    WorldStep("loading and playing the playing sound");
    world.playingSound = LoadSoundFromMemoryImage(world.wavFile.data(), wavSize, 1, -1);
    PlaySoundHandle(world.playingSound, SOUND_PLAY_BACKGROUND, 1);  // The fake clock stands still: it plays on.
  }
}

// Open files are named by their slot, which the next open takes again: the stale stream is the slot
// after the live one's, closed, and both are made again when either is not as made.
void MakeSweepStreams(SweepWorld& world) {
  // Nothing is done when the live stream is open and the stale one exists and is closed. Otherwise
  // both are made in order: the stale stream is opened second and then closed.
  if (StreamOpen(world.archiveStream) && world.staleArchiveStream != 0 && !StreamOpen(world.staleArchiveStream)) return;
  WorldStep("opening %s as the live and the stale stream", kDataFileName);
  if (StreamOpen(world.archiveStream)) ArchiveAwareClose(static_cast<StreamHandle>(world.archiveStream));
  world.archiveStream = static_cast<intptr_t>(ArchiveAwareOpen(kDataFileName, 0, 1, 0));
  world.staleArchiveStream = static_cast<intptr_t>(ArchiveAwareOpen(kDataFileName, 0, 1, 0));
  ArchiveAwareClose(static_cast<StreamHandle>(world.staleArchiveStream));
}

}  // namespace

bool SweepFileHolds(const char* name, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(name, "rb");
  if (!file) return false;
  // One byte more than expected is read, so a longer file fails the size check.
  std::vector<uint8_t> read(bytes.size() + 1);
  const size_t got = std::fread(read.data(), 1, read.size(), file);
  std::fclose(file);
  return got == bytes.size() && std::equal(bytes.begin(), bytes.end(), read.begin());
}

void MakeSweepTypedFonts(SweepWorld& world) {
  WorldWork work("making the sweep world's fonts");
  constexpr ValueList kFontTypes = HeaderValues("FontTypeValue");
  // New slots start at -1, which CheckFontHandle below treats as missing.
  world.typedFonts.resize(kFontTypes.count, -1);
  for (int i = 0; i < kFontTypes.count; ++i)
    if (!CheckFontHandle(world.typedFonts[i])) {
      WorldStep("making the font of type %d", kFontTypes.values[i]);
      world.typedFonts[i] = CreateFontToHandle(nullptr, 8, -1, kFontTypes.values[i], -1, -1, 0, -1, -1);
    }
}

bool SweepHandlesIntact(const SweepWorld& w) {
  // The world is intact when every live handle is alive and every stale handle is dead.
  if (!GraphAlive(w.graph) || !GraphAlive(w.subGraph) || GraphAlive(w.staleGraph)) return false;
  if (CheckFontHandle(w.font) != 1 || CheckFontHandle(w.staleFont) == 1) return false;
  // Fonts made on demand may still be -1, so they are not checked.
  if (!w.typedFontsOnDemand)
    for (int font : w.typedFonts)
      if (CheckFontHandle(font) != 1) return false;
  if (!SoundAlive(w.sound) || !SoundAlive(w.streamSound) || !SoundAlive(w.playingSound) || SoundAlive(w.staleSound))
    return false;
  return StreamOpen(w.archiveStream) && !StreamOpen(w.staleArchiveStream);
}

// Everything is made only where it is missing, so that making the world again after an entry
// disturbed it costs what the entry took away; the fonts above all are slow to make.
void MakeSweepWorld(SweepWorld& world) {
  WorldWork work("making the sweep world");
  // The files come first: the streams open the data file, and the sounds read the WAVE bytes built
  // there.
  MakeSweepFiles(world);
  MakeSweepGraphs(world);
  MakeSweepFonts(world);
  MakeSweepSounds(world);
  MakeSweepStreams(world);
}

void ReleaseSweepWorld(SweepWorld& world) {
  WorldWork work("releasing the sweep world");
  // The live stream is closed only if it is still open, and it is zeroed either way.
  if (StreamOpen(world.archiveStream)) ArchiveAwareClose(static_cast<StreamHandle>(world.archiveStream));
  world.archiveStream = 0;
  DeleteGraphHandle(world.subGraph);
  DeleteGraphHandle(world.graph);
  DeleteSoundHandle(world.sound);
  DeleteSoundHandle(world.streamSound);
  DeleteSoundHandle(world.playingSound);
  world.graph = world.subGraph = world.sound = world.streamSound = world.playingSound = -1;
  DeleteGraphHandle(world.movieGraph);
  world.movieGraph = -1;
  DeleteFontHandle(world.font);
  for (int font : world.typedFonts) DeleteFontHandle(font);
  world.typedFonts.clear();
  // The stale font is only unset here, since it was deleted when made.
  world.font = world.staleFont = -1;
}

void RemakeSweepWorld(SweepWorld& world) {
  WorldWork work("making the sweep world again");
  MakeSweepWorld(world);
}

// Each kind's list includes a handle of another kind and a handle word that no live object has.
std::vector<intptr_t> HandleEdges(const SweepWorld& w, HandleClass kind) {
  switch (kind) {
    case HandleClass::Graph: {
      // The screens are draw targets that name no graph; -3 and -5 are taken as the back screen.
      std::vector<intptr_t> edges = {0,
                                     -1,
                                     INT_MIN,
                                     INT_MAX,
                                     w.staleGraph,
                                     w.font,
                                     w.subGraph,
                                     MakeHandleWord(0xFFFF, 0, HANDLE_KIND_GRAPH),
                                     w.movieGraph};
      constexpr ValueList kScreens = HeaderValues("ScreenTarget");
      // Each screen target is added along with the value one below it.
      for (int i = 0; i < kScreens.count; ++i) edges.insert(edges.end(), {kScreens.values[i], kScreens.values[i] - 1});
      return edges;
    }
    case HandleClass::Font: {
      std::vector<intptr_t> edges = {0,
                                     -1,
                                     INT_MIN,
                                     INT_MAX,
                                     w.staleFont,
                                     w.graph,
                                     MakeHandleWord(0xFFFF, 0, HANDLE_KIND_FONT),
                                     MakeHandleWord(FONT_HANDLE_TABLE_SIZE, 0, HANDLE_KIND_FONT)};
      // Fonts made on demand add their slots here, which may still be -1.
      edges.insert(edges.end(), w.typedFonts.begin(), w.typedFonts.end());
      return edges;
    }
    case HandleClass::Sound:
      return {0,
              -1,
              INT_MIN,
              INT_MAX,
              w.staleSound,
              w.graph,
              MakeHandleWord(0xFFFF, 0, HANDLE_KIND_SOUND),
              w.streamSound,
              w.playingSound};
    case HandleClass::ArchiveStream:
      // Open files are named by slot | 0xF0000000.
      return {0,
              -1,
              INT_MAX,
              w.staleArchiveStream,
              w.graph,
              static_cast<intptr_t>(0xF0000000u | 0xFFFFu),
              static_cast<intptr_t>(0xFFFFFFFFu)};
    case HandleClass::ArchiveFind:
    case HandleClass::PlainFind:
      // The find handles are pointers of the set's own: only "no handle" is a value to try.
      return {0, -1};
  }
  // This is reached only for a kind that none of the cases above covers.
  return {};
}

std::vector<PublicCall> AllPublicCalls() {
  std::vector<PublicCall> all;
  // The tables are joined in this fixed order, which gives the calls their order in the list.
  for (const auto* table : {&RuntimeCalls(), &FilesCalls(), &MemImgCalls(), &GraphicsImageCalls(),
                            &GraphicsScreenCalls(), &InputCalls(), &SoundCalls(), &WindowCalls()})
    all.insert(all.end(), table->begin(), table->end());
  return all;
}

}  // namespace public_calls
