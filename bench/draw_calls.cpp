// The library's drawing calls as a game makes them, on a 640 x 480 back screen, on the device path
// and on the software path: graphs with and without an alpha channel drawn 1:1 with and without
// their transparency in every blend mode, boxes filled and outlined, stretched, mirrored and four-cornered graphs, each
// covering 32 x 32 and 256 x 256 pixels. Each is reported in ns a pixel (and Mpixel/s, whose device / software ratio
// the table at the end gives); a device run's label says whether the rasteriser drew its pixels on a fast span, on the
// general per-pixel path, or both.
//
// Then sprites as a game draws them, 1,000 DrawGraphAt a frame of 24 x 24 or 64 x 64, with
// per-pixel alpha or opaque without transparency, of one graph or alternating between two (so
// that every draw changes the texture), on both paths beside SDL2's software renderer
// drawing the same sprites at the same places onto a surface (SDL_RenderCopy, the same blend);
// the pictures are compared before timing.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "graphics/device/render_device.h"
#include "graphics/screen_services.h"
#include "library_session.h"
#include "platform/testing.h"
#include "ratio_report.h"
#include "zyvel/zyvel.h"

namespace {

constexpr int kScreenWidth = 640, kScreenHeight = 480;

// Texels with runs of clear and opaque alpha among random ones, as sprites and glyphs have, so no
// branch on the alpha is always taken.
uint32_t SpritePixel(std::mt19937& random, int x, int y) {
  const uint32_t colour = random() & 0xFFFFFF;
  const int kind = (x / 5 + y) % 4;
  const uint32_t alpha = kind == 0 ? 0 : kind == 1 ? 255 : random() & 0xFF;
  return alpha << 24 | colour;
}

// The library up on one path at 640 x 480, drawing to the back screen; taken down at the end.
class LibraryScene {
 public:
  explicit LibraryScene(bool device) : device_(device), session_(device, kScreenWidth, kScreenHeight) {}
  LibraryScene(const LibraryScene&) = delete;
  LibraryScene& operator=(const LibraryScene&) = delete;
  bool Ready() const { return session_.Started(); }
  bool Device() const { return device_; }

  // A graph of `width` x `height`: with per-pixel alpha, or opaque (no alpha channel).
  int Graph(int width, int height, bool alpha, uint32_t seed) {
    const std::string key = std::to_string(width) + "x" + std::to_string(height) + (alpha ? "a" : "o") +
                            std::to_string(seed);
    for (const auto& [name, graph] : graphs_)
      if (name == key) return graph;
    BaseImage image{};
    if (alpha)
      CreateARGB8BaseImage(width, height, &image);
    else
      CreateXRGB8BaseImage(width, height, &image);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint32_t pixel = SpritePixel(random, x, y);
        SetBaseImagePixel(&image, x, y, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF,
                          alpha ? static_cast<int>(pixel >> 24) : 255);
      }
    const int graph = CreateGraphFromImages(&image, nullptr, 0, 0);
    ReleaseBaseImage(&image);
    graphs_.push_back({key, graph});
    return graph;
  }

  // The back screen as presented (0x00RRGGBB), after a flip.
  std::vector<uint32_t> Picture() {
    platform::testing::KeepPresentedFrames(true);
    FlipScreen();
    platform::testing::PresentedFrame frame;
    platform::testing::LastPresentedFrame(&frame);
    platform::testing::KeepPresentedFrames(false);
    for (uint32_t& pixel : frame.pixels) pixel &= 0xFFFFFF;
    return frame.pixels;
  }

 private:
  bool device_;
  LibrarySession session_;
  std::vector<std::pair<std::string, int>> graphs_;
};

// One scene at a time: the library runs on one path in a process. It is taken down before main
// returns, while the platform's own records still live.
std::unique_ptr<LibraryScene> currentScene;

LibraryScene* SceneOn(bool device) {
  if (!currentScene || currentScene->Device() != device) {
    currentScene.reset();
    currentScene = std::make_unique<LibraryScene>(device);
  }
  return currentScene->Ready() ? currentScene.get() : nullptr;
}

// ---- Every drawing call and state ----

// A draw of `size` x `size` pixels covered at (x, y), in its blend mode; `pixels` is what it covers.
struct DrawCase {
  const char* name;
  int blendMode, blendParam;
  std::function<void(LibraryScene& scene, int size, int x, int y)> draw;
  std::function<int64_t(int size)> pixels = [](int size) { return int64_t{size} * size; };
};

int GraphOf(LibraryScene& scene, int size) { return scene.Graph(size, size, true, 1); }
int OpaqueGraphOf(LibraryScene& scene, int size) { return scene.Graph(size, size, false, 1); }

std::vector<DrawCase> DrawCases() {
  auto graphAt = [](int transparent) {
    return [transparent](LibraryScene& scene, int size, int x, int y) {
      DrawGraphAt(x, y, GraphOf(scene, size), transparent);
    };
  };
  auto opaqueGraphAt = [](int transparent) {
    return [transparent](LibraryScene& scene, int size, int x, int y) {
      DrawGraphAt(x, y, OpaqueGraphOf(scene, size), transparent);
    };
  };
  auto filled = [](LibraryScene&, int size, int x, int y) {
    DrawFilledBox(x, y, x + size, y + size, static_cast<unsigned>(MakeColorCode(40, 160, 220)));
  };
  return {
      {"GraphAt/flag1/copy", BLEND_MODE_COPY, 255, graphAt(1)},
      {"GraphAt/flag1/alpha128", BLEND_MODE_ALPHA, 128, graphAt(1)},
      {"GraphAt/flag0/copy", BLEND_MODE_COPY, 255, graphAt(0)},
      {"GraphAt/flag0/alpha128", BLEND_MODE_ALPHA, 128, graphAt(0)},
      {"GraphAt/flag1/add128", BLEND_MODE_ADD, 128, graphAt(1)},
      {"GraphAt/flag0/add128", BLEND_MODE_ADD, 128, graphAt(0)},
      {"GraphAt/flag1/subtract128", BLEND_MODE_SUBTRACT, 128, graphAt(1)},
      {"GraphAt/flag1/multiply", BLEND_MODE_MULTIPLY, 255, graphAt(1)},
      {"GraphAt/flag0/multiply", BLEND_MODE_MULTIPLY, 255, graphAt(0)},
      {"GraphAt/flag1/inverted128", BLEND_MODE_INVERTED_ALPHA, 128, graphAt(1)},
      {"GraphAt/flag1/product128", BLEND_MODE_PRODUCT_ALPHA, 128, graphAt(1)},
      // Graphs without an alpha channel.
      {"OpaqueGraphAt/flag0/copy", BLEND_MODE_COPY, 255, opaqueGraphAt(0)},
      {"OpaqueGraphAt/flag0/alpha255", BLEND_MODE_ALPHA, 255, opaqueGraphAt(0)},
      {"OpaqueGraphAt/flag0/alpha128", BLEND_MODE_ALPHA, 128, opaqueGraphAt(0)},
      {"OpaqueGraphAt/flag0/add255", BLEND_MODE_ADD, 255, opaqueGraphAt(0)},
      {"OpaqueGraphAt/flag0/add128", BLEND_MODE_ADD, 128, opaqueGraphAt(0)},
      {"OpaqueGraphAt/flag1/copy", BLEND_MODE_COPY, 255, opaqueGraphAt(1)},
      {"OpaqueGraphAt/flag1/alpha255", BLEND_MODE_ALPHA, 255, opaqueGraphAt(1)},
      {"OpaqueGraphAt/flag1/alpha128", BLEND_MODE_ALPHA, 128, opaqueGraphAt(1)},
      {"OpaqueGraphAt/flag1/add255", BLEND_MODE_ADD, 255, opaqueGraphAt(1)},
      {"OpaqueGraphAt/flag1/add128", BLEND_MODE_ADD, 128, opaqueGraphAt(1)},
      {"FilledBox/copy", BLEND_MODE_COPY, 255, filled},
      {"FilledBox/alpha128", BLEND_MODE_ALPHA, 128, filled},
      {"FilledBox/add128", BLEND_MODE_ADD, 128, filled},
      {"FilledBox/subtract128", BLEND_MODE_SUBTRACT, 128, filled},
      {"OutlineBox/copy", BLEND_MODE_COPY, 255,
       [](LibraryScene&, int size, int x, int y) {
         DrawOutlineBox(x, y, x + size, y + size, static_cast<unsigned>(MakeColorCode(250, 200, 20)));
       },
       [](int size) { return int64_t{4} * size - 4; }},
      // Stretched from a graph three quarters as large.
      {"GraphStretched/flag1/copy", BLEND_MODE_COPY, 255,
       [](LibraryScene& scene, int size, int x, int y) {
         DrawGraphStretched(x, y, x + size, y + size, GraphOf(scene, size * 3 / 4), 1);
       }},
      {"GraphMirrored/flag1/copy", BLEND_MODE_COPY, 255,
       [](LibraryScene& scene, int size, int x, int y) { DrawGraphMirrored(x, y, GraphOf(scene, size), 1); }},
      {"GraphPartStretched/flag1/copy", BLEND_MODE_COPY, 255,
       [](LibraryScene& scene, int size, int x, int y) {
         const float left = static_cast<float>(x), top = static_cast<float>(y);
         DrawGraphPartStretchedF(left, top, left + size, top + size, size / 8, size / 8, size / 2, size / 2,
                                 GraphOf(scene, size), 1);
       }},
      // A trapezoid: the top edge half as wide as the bottom; it covers three quarters of the square.
      {"GraphQuad/flag1/copy", BLEND_MODE_COPY, 255,
       [](LibraryScene& scene, int size, int x, int y) {
         const float left = static_cast<float>(x), top = static_cast<float>(y), s = static_cast<float>(size);
         DrawGraphQuad(left + s / 4, top, left + 3 * s / 4, top, left + s, top + s, left, top + s, GraphOf(scene, size),
                       1);
       },
       [](int size) { return int64_t{size} * size * 3 / 4; }},
  };
}

// Draws spread over the screen, so no one cache line of the target is always hot.
constexpr int kDrawsPerIteration = 16;

void DrawCallBenchmark(benchmark::State& state, const DrawCase& drawCase, bool device) {
  const int size = static_cast<int>(state.range(0));
  LibraryScene* scene = SceneOn(device);
  if (!scene) {
    state.SkipWithError("the library did not start");
    return;
  }
  SetDrawBlendMode(drawCase.blendMode, drawCase.blendParam);
  std::mt19937 random(9);
  int positions[kDrawsPerIteration][2];
  for (auto& position : positions) {
    position[0] = static_cast<int>(random() % (kScreenWidth - size));
    position[1] = static_cast<int>(random() % (kScreenHeight - size));
  }
  auto drawAll = [&] {
    for (const auto& position : positions) drawCase.draw(*scene, size, position[0], position[1]);
    FlushVertexBatch();
  };
  ClearDrawScreenAll();
  drawAll();  // Graphs made, textures loaded.
  if (device) {
    platform::testing::TakeRasterPathCounts();
    platform::testing::CountRasterPaths(true);
    drawAll();
    platform::testing::CountRasterPaths(false);
    const platform::testing::RasterPathCounts counts = platform::testing::TakeRasterPathCounts();
    if (counts.plainPixels == 0)
      state.SetLabel("fast");
    else if (counts.fastPixels == 0)
      state.SetLabel("general");
    else
      state.SetLabel("general " + std::to_string(100 * counts.plainPixels / (counts.plainPixels + counts.fastPixels)) +
                     "%");
  } else {
    state.SetLabel("software");
  }
  for (auto _ : state) drawAll();
  SetDrawBlendMode(BLEND_MODE_COPY, 255);
  const double pixels = static_cast<double>(drawCase.pixels(size)) * kDrawsPerIteration * state.iterations();
  state.counters["Mpixel/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
  state.counters["ns/pixel"] = benchmark::Counter(pixels / 1e9,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- Sprites beside SDL2's software renderer ----

constexpr int kSpritesPerFrame = 1000;

struct SpriteFrame {
  int size;
  bool alpha;  // Per-pixel alpha drawn with transparency; else opaque drawn without.
  int graphs;  // The sprites alternate between this many graphs (1 or 2), each made from its own seed.
  std::vector<std::pair<int, int>> places;
  // At random places, or (`tiled`) side by side without overlapping, for the picture check.
  SpriteFrame(int size, bool alpha, int graphs, bool tiled = false) : size(size), alpha(alpha), graphs(graphs) {
    std::mt19937 random(17);
    if (tiled) {
      for (int y = 0; y + size <= kScreenHeight; y += size + 1)
        for (int x = 0; x + size <= kScreenWidth; x += size + 1) places.push_back({x, y});
      return;
    }
    for (int i = 0; i < kSpritesPerFrame; ++i)
      places.push_back(
          {static_cast<int>(random() % (kScreenWidth - size)), static_cast<int>(random() % (kScreenHeight - size))});
  }
  static uint32_t SeedOf(int graph) { return 2 + static_cast<uint32_t>(graph); }
  // The pixels of sprite graph `graph` as 0xAARRGGBB (opaque ones with alpha 255).
  std::vector<uint32_t> Pixels(int graph) const {
    std::vector<uint32_t> pixels;
    std::mt19937 random(SeedOf(graph));
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const uint32_t pixel = SpritePixel(random, x, y);
        pixels.push_back(alpha ? pixel : pixel | 0xFF000000u);
      }
    return pixels;
  }
};

void DrawSprites(LibraryScene& scene, const SpriteFrame& frame) {
  int graphs[2];
  for (int i = 0; i < frame.graphs; ++i)
    graphs[i] = scene.Graph(frame.size, frame.size, frame.alpha, SpriteFrame::SeedOf(i));
  for (size_t i = 0; i < frame.places.size(); ++i)
    DrawGraphAt(frame.places[i].first, frame.places[i].second, graphs[i % frame.graphs], frame.alpha ? 1 : 0);
  FlushVertexBatch();
}

void LibrarySprites(benchmark::State& state, bool device, bool alpha, int graphs) {
  const SpriteFrame frame(static_cast<int>(state.range(0)), alpha, graphs);
  LibraryScene* scene = SceneOn(device);
  if (!scene) {
    state.SkipWithError("the library did not start");
    return;
  }
  SetDrawBlendMode(BLEND_MODE_COPY, 255);
  ClearDrawScreenAll();
  DrawSprites(*scene, frame);
  for (auto _ : state) DrawSprites(*scene, frame);
  const double pixels = double(frame.size) * frame.size * kSpritesPerFrame * state.iterations();
  state.counters["Mpixel/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
  state.counters["ns/pixel"] = benchmark::Counter(pixels / 1e9,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// SDL2's software renderer onto a 640 x 480 XRGB8888 surface, the sprite an ARGB8888 texture.
struct SdlSprites {
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::vector<SDL_Texture*> textures;
  explicit SdlSprites(const SpriteFrame& frame) {
    surface = SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 32, SDL_PIXELFORMAT_RGB888);
    renderer = SDL_CreateSoftwareRenderer(surface);
    for (int i = 0; i < frame.graphs; ++i) {
      SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, frame.size,
                                               frame.size);
      const std::vector<uint32_t> pixels = frame.Pixels(i);
      SDL_UpdateTexture(texture, nullptr, pixels.data(), frame.size * 4);
      SDL_SetTextureBlendMode(texture, frame.alpha ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
      textures.push_back(texture);
    }
  }
  ~SdlSprites() {
    for (SDL_Texture* texture : textures) SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
  }
  void Clear() {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
  }
  void Draw(const SpriteFrame& frame) {
    for (size_t i = 0; i < frame.places.size(); ++i) {
      const SDL_Rect to = {frame.places[i].first, frame.places[i].second, frame.size, frame.size};
      SDL_RenderCopy(renderer, textures[i % frame.graphs], nullptr, &to);
    }
    SDL_RenderFlush(renderer);
  }
  std::vector<uint32_t> Picture() {
    std::vector<uint32_t> pixels(static_cast<size_t>(kScreenWidth) * kScreenHeight);
    for (int y = 0; y < kScreenHeight; ++y)
      std::memcpy(&pixels[static_cast<size_t>(y) * kScreenWidth],
                  static_cast<uint8_t*>(surface->pixels) + y * surface->pitch, kScreenWidth * 4);
    for (uint32_t& pixel : pixels) pixel &= 0xFFFFFF;
    return pixels;
  }
};

// Blending rounds differently in SDL2 (it divides by 256 where we divide by 255): a blended
// channel may differ by this much. The check draws the sprites side by side, so that differences
// do not add up where they overlap.
constexpr int kSdlBlendTolerance = 2;

bool SamePicture(const std::vector<uint32_t>& ours, const std::vector<uint32_t>& reference, int tolerance) {
  if (ours.size() != reference.size() || ours.empty()) return false;
  double total = 0;
  for (size_t i = 0; i < ours.size(); ++i)
    for (int shift = 0; shift < 24; shift += 8) {
      const int difference =
          std::abs(static_cast<int>((ours[i] >> shift) & 0xFF) - static_cast<int>((reference[i] >> shift) & 0xFF));
      total += difference;
      if (difference > tolerance) {
        std::fprintf(stderr, "pixel %zu,%zu: 0x%06X against 0x%06X\n", i % kScreenWidth, i / kScreenWidth, ours[i],
                     reference[i]);
        return false;
      }
    }
  return total / (3.0 * static_cast<double>(ours.size())) < 1.0;
}

void CheckSpritePictures(int size, bool alpha, int graphs) {
  const std::string key = "sprites " + std::to_string(size) + (alpha ? " alpha" : " opaque") + " of " +
                          std::to_string(graphs) + " graphs";
  if (!FirstTime(key)) return;
  const SpriteFrame frame(size, alpha, graphs, true);
  SdlSprites sdl(frame);
  sdl.Clear();
  sdl.Draw(frame);
  const std::vector<uint32_t> reference = sdl.Picture();
  for (bool device : {true, false}) {
    LibraryScene* scene = SceneOn(device);
    if (!scene) continue;
    SetDrawBlendMode(BLEND_MODE_COPY, 255);
    ClearDrawScreenAll();
    DrawSprites(*scene, frame);
    RequireSameOutput(SamePicture(scene->Picture(), reference, alpha ? kSdlBlendTolerance : 0),
                      (key + (device ? " on the device path" : " on the software path") + " against SDL2").c_str());
  }
}

void SdlRendererSprites(benchmark::State& state, bool alpha, int graphs) {
  const SpriteFrame frame(static_cast<int>(state.range(0)), alpha, graphs);
  CheckSpritePictures(frame.size, alpha, graphs);
  SdlSprites sdl(frame);
  sdl.Clear();
  for (auto _ : state) sdl.Draw(frame);
  const double pixels = double(frame.size) * frame.size * kSpritesPerFrame * state.iterations();
  state.counters["Mpixel/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
  state.counters["ns/pixel"] = benchmark::Counter(pixels / 1e9,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<RatioPair> pairs;
  // The device runs first, then the software ones: the library restarts once between them.
  static const std::vector<DrawCase> cases = DrawCases();
  for (bool device : {true, false})
    for (const DrawCase& drawCase : cases) {
      const std::string name = std::string(device ? "Device/" : "Software/") + drawCase.name;
      benchmark::RegisterBenchmark(
          name.c_str(), [&drawCase, device](benchmark::State& state) { DrawCallBenchmark(state, drawCase, device); })
          ->Arg(32)
          ->Arg(256)
          ->Unit(benchmark::kMicrosecond);
    }
  const std::vector<std::string> spriteKinds = {"Alpha", "OpaqueFlag0", "AlphaTwoGraphs", "OpaqueFlag0TwoGraphs"};
  for (const std::string& kind : spriteKinds) {
    const bool alpha = kind.rfind("Alpha", 0) == 0;
    const int graphs = kind.find("TwoGraphs") == std::string::npos ? 1 : 2;
    benchmark::RegisterBenchmark(("SdlRendererSprites/" + kind).c_str(),
                                 [alpha, graphs](benchmark::State& state) { SdlRendererSprites(state, alpha, graphs); })
        ->Arg(24)
        ->Arg(64)
        ->Unit(benchmark::kMicrosecond);
    for (bool device : {true, false})
      benchmark::RegisterBenchmark(
          ((device ? "DeviceSprites/" : "SoftwareSprites/") + kind).c_str(),
          [alpha, device, graphs](benchmark::State& state) { LibrarySprites(state, device, alpha, graphs); })
          ->Arg(24)
          ->Arg(64)
          ->Unit(benchmark::kMicrosecond);
  }
  for (const DrawCase& drawCase : cases)
    for (const char* size : {"/32", "/256"})
      pairs.push_back({std::string("Device/") + drawCase.name + size, std::string("Software/") + drawCase.name + size});
  for (const std::string& kind : spriteKinds)
    for (const char* size : {"/24", "/64"}) {
      pairs.push_back({std::string("DeviceSprites/") + kind + size, std::string("SdlRendererSprites/") + kind + size});
      pairs.push_back({std::string("DeviceSprites/") + kind + size, std::string("SoftwareSprites/") + kind + size});
    }
  const int result = RunBenchmarksWithRatios(argc, argv, "Mpixel/s", pairs, 1.0);
  currentScene.reset();
  return result;
}
