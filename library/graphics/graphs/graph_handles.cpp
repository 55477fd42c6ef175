// Graph handles: blank graphs, graphs loaded from image files (with their "_a" alpha companion)
// or made from images in memory, sub-graphs that share their parent's pixels, filling, deleting,
// and refilling every graph from its file after the device was made again.
#include "graphics/graphs/graph_handles.h"

#include <cstring>

#include "files/files_services.h"
#include "graphics/device/device_state_cache.h"
#include "graphics/device/render_device.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphs/draw_settings.h"
#include "graphics/graphs/screen_settings.h"
#include "graphics/graphs/screens.h"
#include "graphics/graphs/texture_upload.h"
#include "graphics/models/model_buffers.h"
#include "window/window_services.h"
#include "zyvel/files.h"
#include "zyvel/memimg.h"
#include "zyvel/runtime.h"

namespace {

// Clamps a channel to 0..255, so -5 becomes 0 and 300 becomes 255 before FillGraphColor packs the
// channels.
int ClampByte(int value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

// A reported depth of 0 is read as 16, so the create paths always get a usable bit count.
int ScreenBits() {
  const int bits = GetScreenColorBits();
  return bits == 0 ? 16 : bits;
}

// Stays null until SetGraphRestoreCallback runs, and RestoreAllGraphs then calls
// RestoreGraphsFromFiles directly.
void (*g_restoreCallback)() = nullptr;
// Set to 1 by any call to SetGraphRestoreCallback, even one given null, because a null callback
// still installs the default.
int g_restoreCallbackSet = 0;

// Wraps RestoreGraphsFromFiles as a plain void function so it can be stored as the default
// callback.
void RestoreFromFilesCallback() { RestoreGraphsFromFiles(); }

// Lets go of the part's pixels and the part itself once no graph shows it.
void DropImagePart(GraphImagePart* part) {
  // Each graph that shares the part holds one count, so only the drop that brings the count to 0
  // frees anything. Textured parts lose their textures and then the texture array, and software
  // parts lose their memory image.
  if (!part || --part->RefCount > 0) return;
  ReleaseDrawableGraphExtras(part);
  if (part->Textured) {
    ReleaseGraphTextures(part);
    ZV_FREE(part->Textures);
  } else {
    ReleaseMemImg(&part->SoftImage);
  }
  ZV_FREE(part);
}

// The raw pixel value of the part's transparent colour in a software image's format.
uint32_t SoftwareKeyColor(int format, uint32_t transparent) {
  const ColorData* layout = GetMemImgColorData(static_cast<unsigned>(format), 0, 0);
  // Splits 0xRRGGBB into channels, so 0xFF00FF gives r 255, g 0 and b 255 with alpha 0, then
  // builds the pixel code from that format's layout.
  return MakeBaseImageColorCode(layout, transparent >> 16 & 0xFF, transparent >> 8 & 0xFF, transparent & 0xFF, 0);
}

int UploadImages(GraphRecord* record, BaseImage* color, BaseImage* alpha, const RECT& source, int x, int y) {
  // Writes the source rectangle of the images into the graph at (x, y). Colour-key-to-alpha
  // conversion is on unless NoKeyToAlpha is set.
  return UploadImageToGraph(record->Handle, nullptr, nullptr, nullptr, &source, x, y, 0, color, alpha,
                            record->Part->AlphaFromRed, g_drawState.NoKeyToAlpha ? 0 : 1, 0);
}

// Mirrors in place, so callers call it once before and once after an upload to give the images
// back unchanged.
void MirrorBoth(BaseImage* color, BaseImage* alpha) {
  MirrorBaseImage(color);
  if (alpha) MirrorBaseImage(alpha);
}

// Without the movies connected no file opens as a movie, and a graph never holds one.
int NoMovieOpens(const char*, int*, int*, int) { return -1; }
int NoMovieWith(int) { return 0; }
int NoMovieToRelease(int) { return -1; }
int NoMovieToShow(int, int) { return 0; }
int NoMovieFrame(int, int) { return 0; }
void NoMoviePicture(int) {}

const GraphMovieHooks kNoMovies{
    .open = NoMovieOpens,
    .hasAlphaHalf = NoMovieWith,
    .showInGraph = NoMovieToShow,
    .updateFrame = NoMovieFrame,
    .release = NoMovieToRelease,
    .forgetPicture = NoMoviePicture,
};
// Starts with no movies connected until SetGraphMovieHooks is called.
GraphMovieHooks g_graphMovies = kNoMovies;

}  // namespace

int GetTextureFormatIndex(const GraphImagePart* part) {
  // Software parts pick one of four formats from the bit depth and alpha, and any depth other than
  // 16 counts as 32.
  if (!part->Textured) {
    const bool sixteen = part->ColorBits == 16;
    if (sixteen) return part->Alpha ? kSoftwareGraphFormat16Alpha : kSoftwareGraphFormat16;
    return part->Alpha ? kSoftwareGraphFormat32Alpha : kSoftwareGraphFormat32;
  }
  const bool is32 = part->ColorBits != 16;
  // Compressed requests 1..5 map onto consecutive entries from the DXT1 entry (RequestOption 3
  // gives kTextureFormatDxt1 + 2) and win over every other property.
  if (part->RequestOption >= 1 && part->RequestOption <= 5) return kTextureFormatDxt1 + part->RequestOption - 1;
  // A drawable part with alpha or a colour key always gets the 32-bit drawable-alpha format,
  // whatever its bit depth.
  if (part->Drawable && (part->Alpha || part->RequestTop)) return kTextureFormatDrawableAlpha32;
  if (part->Drawable) return is32 ? kTextureFormatDrawable32 : kTextureFormatDrawable16;
  if (part->Alpha) return is32 ? kTextureFormatAlpha32 : kTextureFormatAlpha16;
  if (part->RequestTop) return is32 ? kTextureFormatAlphaTest32 : kTextureFormatAlphaTest16;
  return is32 ? kTextureFormatColor32 : kTextureFormatColor16;
}

const ColorData* ChooseTextureFormat(const GraphImagePart* part) {
  const int index = GetTextureFormatIndex(part);
  // An index outside the device's format table yields null instead of reading past it.
  if (index < 0 || index >= kTextureFormatCount) return nullptr;
  return GetFormatColorData(g_renderDevice.TextureFormats[index]);
}

const ColorData* ChooseTextureFormatFor(int alpha, int transparent, int is32Bit, int renderTarget) {
  // A throwaway textured request lets callers without a part get the same choice. RequestOption
  // stays 0 here, so the result is never compressed.
  GraphImagePart request{};
  request.Textured = 1;
  request.Alpha = alpha ? 1 : 0;
  request.RequestTop = transparent ? 1 : 0;
  request.ColorBits = is32Bit ? 32 : 16;
  request.Drawable = renderTarget ? 1 : 0;
  return ChooseTextureFormat(&request);
}

int CreateGraphImagePart(int mipLevels, int graph, int width, int height, int alpha, int palette, int compressed) {
  GraphRecord* record = GetGraphRecord(graph);
  if (!record) return -1;
  const DrawState& state = g_drawState;
  const bool hardware = g_screenSettings.HardwareInUse != 0;
  // A mipLevels of -1 means a single level.
  const int levels = mipLevels == -1 ? 1 : mipLevels;

  // Zeroed memory leaves every flag that is not set below at 0.
  auto* part = static_cast<GraphImagePart*>(ZV_ALLOC_ZEROED(static_cast<int>(sizeof(GraphImagePart))));
  if (!part) {
    AddLogText("グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
    FreeGraphHandle(graph);
    return -1;
  }
  // The new graph is the part's only holder. CutSubGraph adds further holders later.
  part->RefCount = 1;
  part->Width = width;
  part->Height = height;
  // Only the low 24 bits of the transparent colour are kept.
  part->TransparentColor = state.TransparentColor & 0xFFFFFF;
  // The part is attached before any texture or image is made, so the FreeGraphHandle calls on
  // later failures also release the part.
  record->Part = part;
  record->PartX = record->PartY = 0;
  record->Width = width;
  record->Height = height;

  if (hardware) {
    part->Textured = 1;
    // Render-target graphs ignore alpha, compression and mip requests: they get one level and keep
    // a system-memory copy.
    if (state.CreateRenderTargetGraph) {
      part->Drawable = 1;
      part->SysMemCopy = 1;
      part->MipLevels = 1;
    } else {
      part->Alpha = alpha ? 1 : 0;
      part->SysMemCopy = state.CreateKeepSysMemCopy ? 1 : 0;
      part->RequestOption = static_cast<uint8_t>(compressed);
      part->RequestMipLevels = static_cast<uint8_t>(levels);
      // A colour-key request is made only for graphs without alpha, and only while a transparent
      // colour is in use.
      part->RequestTop = alpha ? 0 : (state.UseTransparentColor ? 1 : 0);
      part->MipLevels = levels;
    }
    // The depth is CreateColorBits when set, else 32 for alpha graphs, else the screen depth. An
    // alpha graph with CreateColorBits 0 therefore gets 32.
    part->ColorBits = static_cast<uint8_t>(state.CreateColorBits ? state.CreateColorBits : (alpha ? 32 : ScreenBits()));
    part->FormatCode = GetTextureFormatIndex(part);
    if (LayoutGraphTextures(part, part->Drawable) != 0 || CreateGraphTextures(part) != 0) {
      FreeGraphHandle(graph);
      return -1;
    }
  } else {
    // Software parts are always drawable, and only this path honours the palette flag.
    part->Drawable = 1;
    part->Software = 1;
    part->Alpha = alpha ? 1 : 0;
    part->Palette = palette ? 1 : 0;
    part->ColorBits = static_cast<uint8_t>(state.CreateColorBits ? state.CreateColorBits : ScreenBits());
    part->FormatCode = GetTextureFormatIndex(part);
    const int format = part->ColorBits == 16 ? kMemImgFormat16 : kMemImgFormat32;
    // Non-palette images use the transparent colour, encoded in the image's own format, as their
    // key.
    const uint32_t key = palette ? 0xFFFF : SoftwareKeyColor(format, part->TransparentColor);
    if (SetupMemImg(&part->SoftImage, width, height, -1, key, format, part->Palette, part->Alpha, 0, nullptr) != 0) {
      AddLogText("メモリイメージの作成に失敗しました\n");
      FreeGraphHandle(graph);
      return -1;
    }
    // Clears the new image to pixel code 0.
    FillMemImgRaw(&part->SoftImage, nullptr, 0);
  }
  // This call may move the record in memory, so the local record pointer is not used after it.
  if (SetupGraphTileDraws(graph) != 0) {
    FreeGraphHandle(graph);
    return -1;
  }
  return 0;
}

// Copies the given table, or the no-movie table when hooks is null, then hands each field to
// CompleteHook together with its no-movie counterpart.
void SetGraphMovieHooks(const GraphMovieHooks* hooks) {
  GraphMovieHooks& to = g_graphMovies;
  to = hooks ? *hooks : kNoMovies;
  CompleteHook(&to.open, kNoMovies.open);
  CompleteHook(&to.hasAlphaHalf, kNoMovies.hasAlphaHalf);
  CompleteHook(&to.showInGraph, kNoMovies.showInGraph);
  CompleteHook(&to.updateFrame, kNoMovies.updateFrame);
  CompleteHook(&to.release, kNoMovies.release);
  CompleteHook(&to.forgetPicture, kNoMovies.forgetPicture);
}

const GraphMovieHooks& GraphMovies() { return g_graphMovies; }

int MakeBlankGraph(int width, int height) {
  // Fails before the screen is set up or when either side is not positive. On a failed create,
  // CreateGraphImagePart has already freed the handle.
  if (!g_screenSettings.Initialised || width <= 0 || height <= 0) return -1;
  const int graph = NewGraphHandle();
  if (CreateGraphImagePart(-1, graph, width, height, g_drawState.CreateAlphaGraph, 0, 0) != 0) return -1;
  return graph;
}

// The second argument is ignored, and the graph is loaded without mirroring and with movie option
// 0.
int LoadGraphFile(const char* path, int) { return LoadGraphOrMovie(path, 0, 0); }

int LoadGraphOrMovie(const char* path, int mirror, int movieOption) {
  // Tries an image with its alpha companion first, then checks that the file exists, then tries to
  // open the file as a movie.
  if (!g_screenSettings.Initialised || !path) return -1;
  if (!IsWindowActive()) WaitWhileInactive();

  BaseImage color{}, alpha{};
  const int loaded = LoadBaseImageWithAlpha(path, nullptr, 0, 0, nullptr, 0, 0, &color, &alpha, mirror);
  if (loaded >= 0) {
    // A result of 0 means an alpha image was loaded, and a positive result means colour only.
    BaseImage* alphaImage = loaded == 0 ? &alpha : nullptr;
    int graph = CreateGraphFromImages(&color, alphaImage, 0, 0);
    // CreateGraphFromImages uploads with a null file name, which clears the name, so the path is
    // recorded afterwards. That record is what lets a restore reload the graph.
    if (graph != -1 && SetGraphFileName(graph, path, -1) != 0) {
      FreeGraphHandle(graph);
      graph = -1;
    }
    // The mirror was already applied while decoding, so it is only stored here for
    // RestoreGraphsFromFiles to apply again.
    if (graph != -1) GetGraphRecord(graph)->Mirror = mirror;
    ReleaseBaseImage(&color);
    if (alphaImage) ReleaseBaseImage(alphaImage);
    return graph;
  }

  // The file is opened and closed only to tell a missing file apart from one that failed to
  // decode.
  const StreamHandle file = StreamFileOpen(path, 0, 1, 0);
  if (!file) {
    WriteLogFormat("グラフィックファイル %s がありません", path);
    return -1;
  }
  StreamFileClose(file);

  int width = 0, height = 0;
  const GraphMovieHooks& movies = GraphMovies();
  const int movie = movies.open(path, &width, &height, movieOption);
  if (movie < 0) {
    WriteLogFormat("右記のグラフィックファイルのロードに失敗しました：%s ", path);
    return -1;
  }
  // The movie's frames are written into a drawable graph of its size, one texture per side
  // (drawable parts are laid out as single textures where the device allows).
  DrawState& state = g_drawState;
  // Four create settings are forced for the movie graph and put back right after creation, whether
  // or not creation succeeded.
  const int savedBits = state.CreateColorBits, savedTarget = state.CreateRenderTargetGraph;
  const int savedTransparent = state.UseTransparentColor, savedCopy = state.CreateKeepSysMemCopy;
  state.CreateColorBits = ScreenBits();
  state.CreateRenderTargetGraph = 1;
  state.UseTransparentColor = 0;
  state.CreateKeepSysMemCopy = 1;
  const int graph = NewGraphHandle();
  const int made = CreateGraphImagePart(-1, graph, width, height, movies.hasAlphaHalf(movie), 0, 0);
  state.CreateColorBits = savedBits;
  state.CreateRenderTargetGraph = savedTarget;
  state.UseTransparentColor = savedTransparent;
  state.CreateKeepSysMemCopy = savedCopy;
  if (made != 0) {
    WriteLogFormat("右記のグラフィックファイルの格納用グラフィック領域の作成に失敗しました：%s", path);
    // The movie has no owner when creation fails, so it is released here.
    movies.release(movie);
    return -1;
  }
  // From here the graph owns the movie, and FreeGraphHandle releases it through MovieHandle.
  GetGraphRecord(graph)->MovieHandle = movie;
  movies.showInGraph(movie, graph);
  return graph;
}

int CreateGraphForImage(BaseImage* color, BaseImage* alpha) {
  // The alpha image, when given, must match the colour image's size exactly.
  if (!color || color->width <= 0 || color->height <= 0) return -1;
  if (alpha && (alpha->width != color->width || alpha->height != color->height)) return -1;
  const int levels = color->mipMapCount > 0 ? color->mipMapCount : -1;
  // The graph gets alpha if the colour image has an alpha channel or a separate alpha image is
  // given. A palette is used only for 1-byte pixels with no alpha at all.
  const int alphaFlag = color->color.alphaWidth != 0 || alpha ? 1 : 0;
  const int palette = color->color.bytesPerPixel == 1 && color->color.alphaWidth == 0 && !alpha ? 1 : 0;
  const int graph = NewGraphHandle();
  // The image's DXT kind becomes the part's compressed request.
  if (CreateGraphImagePart(levels, graph, color->width, color->height, alphaFlag, palette,
                           static_cast<int>(color->color.dxtKind)) != 0)
    return -1;
  return graph;
}

int CreateGraphFromImages(BaseImage* color, BaseImage* alpha, int mirrorA, int mirrorB) {
  if (!g_screenSettings.Initialised || !color) return -1;
  RefreshSpareBitMask(&color->color);
  if (alpha) RefreshSpareBitMask(&alpha->color);
  // Mirroring happens only when both flags are 1, and it is undone afterwards so the caller's
  // images come back unchanged.
  const bool mirror = mirrorA == 1 && mirrorB == 1;
  if (mirror) MirrorBoth(color, alpha);
  int graph = CreateGraphForImage(color, alpha);
  // Uploading with a null name leaves the graph with no file to restore from unless the caller
  // records one.
  if (graph != -1 && ReloadGraphFromImages(color, alpha, nullptr, 0, 0, graph, 0) != 0) {
    FreeGraphHandle(graph);
    graph = -1;
  }
  if (mirror) MirrorBoth(color, alpha);
  return graph;
}

int ReloadGraphFromImages(BaseImage* color, BaseImage* alpha, const char* fileName, int fileX, int fileY, int graph,
                          int mirror) {
  if (!g_screenSettings.Initialised || !color) return -1;
  GraphRecord* record = GetGraphRecord(graph);
  if (!record || !record->Part) return -1;
  if (SetGraphFileName(graph, fileName, -1) != 0) return -1;
  record->Mirror = mirror;
  record->FileX = fileX;
  record->FileY = fileY;
  // Uses the graph's size at the file position. A 32x32 graph with fileX 64 and fileY 0 reads {64,
  // 0, 96, 32}.
  const RECT source = {fileX, fileY, fileX + record->Width, fileY + record->Height};
  return UploadImages(record, color, alpha, source, 0, 0);
}

int TransferImageToGraphAt(BaseImage* color, BaseImage* alpha, const char* fileName, const RECT* source, int x, int y,
                           int graph, int mirror) {
  if (!g_screenSettings.Initialised || !color || !source) return -1;
  GraphRecord* record = GetGraphRecord(graph);
  if (!record || !record->Part) return -1;
  if (SetGraphFileName(graph, fileName, -1) != 0) return -1;
  record->Mirror = mirror;
  // Stores the file position that lines up with graph (0, 0). With source left 100 and x 20, FileX
  // is 80, and a restore copying from column 80 puts file column 100 back at graph column 20.
  record->FileX = source->left - x;
  record->FileY = source->top - y;
  return UploadImages(record, color, alpha, *source, x, y);
}

int RefillGraphFromImages(BaseImage* color, BaseImage* alpha, int graph, int mirrorA, int mirrorB) {
  GraphRecord* record = GetGraphRecord(graph);
  // The images must match the graph's size exactly, because no source offset is taken here.
  if (!record || !color || record->Width != color->width || record->Height != color->height) return -1;
  if (alpha && (alpha->width != color->width || alpha->height != color->height)) return -1;
  const bool mirror = mirrorA == 1 && mirrorB == 1;
  if (mirror) MirrorBoth(color, alpha);
  // Passes a null name, which clears any recorded file, so a restore skips this graph afterwards.
  const int result = ReloadGraphFromImages(color, alpha, nullptr, 0, 0, graph, 0);
  if (mirror) MirrorBoth(color, alpha);
  // Any negative upload result becomes -1, and any other result becomes 0.
  return result < 0 ? -1 : 0;
}

int RefillGraphFromBaseImage(BaseImage* image, int graph) { return RefillGraphFromImages(image, nullptr, graph, 0, 0); }

int ReloadGraphFromMemoryImage(const void* image, int size, int graph, const void* alphaImage, int alphaSize,
                               int mirror) {
  if (!image || !IsGraphHandleValid(graph)) return -1;
  BaseImage color{}, alpha{};
  // The mirror is applied while decoding. The alpha image is released only when the loader
  // reported one.
  const int loaded = LoadBaseImageWithAlpha(nullptr, image, size, 1, alphaImage, alphaSize, alphaImage ? 1 : 2, &color,
                                            &alpha, mirror);
  if (loaded < 0) return -1;
  const int result = RefillGraphFromImages(&color, loaded == 0 ? &alpha : nullptr, graph, 0, 0);
  ReleaseBaseImage(&color);
  if (loaded == 0) ReleaseBaseImage(&alpha);
  return result;
}

int FillGraphColor(int graph, int red, int green, int blue, int alpha) {
  GraphRecord* record = GetGraphRecord(graph);
  if (!record || !record->Part) return -1;
  red = ClampByte(red), green = ClampByte(green), blue = ClampByte(blue), alpha = ClampByte(alpha);
  GraphImagePart* part = record->Part;
  if (!part->Textured) {
    // The graph's own rectangle, written as it is: neither the draw area nor the blend mode of
    // whatever is being drawn applies to the graph's contents.
    MEMIMG& view = record->SoftView;
    // A software graph fills its own view with the channels packed in the view's layout.
    if (!IsMemImgValid(&view)) return -1;
    FillMemImgRaw(&view, nullptr, MakeBaseImageColorCode(view.Core->Layout, red, green, blue, alpha));
    return 0;
  }
  IDirect3DDevice9* device = g_renderDevice.Device;
  if (!device) return -1;
  // Non-drawable textures are left untouched, and the call still reports success.
  if (!part->Drawable) return 0;
  // Queued vertices are drawn first, so draws issued before the fill land beneath it.
  FlushVertexBatch();
  // The channels are packed as ARGB, so (r 255, g 0, b 0, a 128) becomes 0x80FF0000.
  const D3DCOLOR argb = static_cast<D3DCOLOR>(alpha << 24 | red << 16 | green << 8 | blue);
  GraphTileDraw* tiles = record->TileDraws();
  for (int i = 0; i < record->TileCount; ++i) {
    const GraphTileDraw& tile = tiles[i];
    if (!tile.Texture->Surface) continue;
    // Only the piece of each texture that the graph covers is filled, so a sub-graph changes just
    // its own area of the shared textures.
    const RECT piece = {tile.SourceX, tile.SourceY, tile.SourceX + tile.Width, tile.SourceY + tile.Height};
    device->ColorFill(tile.Texture->Surface, &piece, argb);
  }
  return 0;
}

int CutSubGraph(int x, int y, int width, int height, int source) {
  const GraphRecord* parent = GetGraphRecord(source);
  // The origin must lie inside the parent, and the size is then clipped to the parent's edge. With
  // a parent 100 wide, x 80 and width 50, the width becomes 20.
  if (!parent || x < 0 || y < 0 || x >= parent->Width || y >= parent->Height || width <= 0 || height <= 0) return -1;
  if (width > parent->Width - x) width = parent->Width - x;
  if (height > parent->Height - y) height = parent->Height - y;
  const int graph = NewGraphHandle();
  if (ShareGraphImagePart(source, graph, x, y, width, height) != 0) {
    FreeGraphHandle(graph);
    return -1;
  }
  return graph;
}

int DrawGraphPartStretchedF(float x1, float y1, float x2, float y2, int sourceX, int sourceY, int width, int height,
                            int graph, int transparent) {
  // A temporary sub-graph is made for each call and freed after drawing. The result is 0 whatever
  // the draw returned.
  const int part = CutSubGraph(sourceX, sourceY, width, height, graph);
  if (part == -1) return -1;
  DrawGraphStretchedF(x1, y1, x2, y2, part, transparent);
  FreeGraphHandle(part);
  return 0;
}

int FreeGraphHandle(int graph) {
  GraphRecord* record = GetGraphRecord(graph);
  if (!record) return -1;
  DrawState& state = g_drawState;
  // Nothing may go on pointing at what is freed here: the draw target and the blend graph fall
  // back to the screen and to none, and queued vertices are drawn while their texture lives.
  if (state.DrawTarget == graph) SelectDrawTarget(SCREEN_BACK);
  if (state.BlendGraph == graph) SetBlendGraph(-1, 0, 0);
  // Graphs without a movie hold the -1 that NewGraphHandle set.
  GraphMovies().release(record->MovieHandle);
  GraphImagePart* part = record->Part;
  // Only when this graph is the part's last holder are the pending batch flushed and its textures
  // dropped from the cached main texture.
  if (part && part->Textured && part->RefCount == 1) {
    FlushVertexBatch();
    for (int i = 0; i < part->TextureCount; ++i)
      if (g_deviceStateCache.MainTexture == part->Textures[i].Texture) SelectMainTexture(nullptr);
  }
  // Each software graph owns its view, while the shared image goes only through DropImagePart.
  if (part && !part->Textured) ReleaseMemImg(&record->SoftView);
  DropImagePart(part);
  record->Part = nullptr;
  for (void*& buffer : record->WorkBuffers) {
    if (buffer) ZV_FREE(buffer);
    buffer = nullptr;
  }
  SetGraphFileName(graph, nullptr, -1);
  return DeleteHandleRecord(&g_graphHandleTable, graph);
}

int FreeAllGraphs() {
  if (!g_screenSettings.Initialised) return 0;
  // Walks backward from the high-water mark and frees every live record. Before setup it does
  // nothing.
  for (int slot = g_graphHandleTable.highWaterMark - 1; slot >= 0; --slot) {
    auto* record = static_cast<GraphRecord*>(g_graphHandleTable.slots[slot]);
    if (record) FreeGraphHandle(record->Handle);
  }
  return 0;
}

int DeleteGraphHandle(int graph) {
  if (RefuseInsideFileFunction("DeleteGraphHandle")) return -1;
  return FreeGraphHandle(graph);
}

int DeleteAllGraphs() {
  if (RefuseInsideFileFunction("DeleteAllGraphs")) return -1;
  return FreeAllGraphs();
}

int SetGraphRestoreCallback(void (*callback)()) {
  // A null callback installs the file-based default.
  g_restoreCallback = callback ? callback : RestoreFromFilesCallback;
  g_restoreCallbackSet = 1;
  return 0;
}

int HasGraphRestoreCallback() { return g_restoreCallbackSet; }

int RestoreAllGraphs() {
  if (g_restoreCallback)
    g_restoreCallback();
  else
    RestoreGraphsFromFiles();
  return 0;
}

int RestoreGraphsFromFiles() {
  AddLogText("グラフィックを復帰します\n");
  BaseImage color{}, alpha{};
  // Reuses the last decoded image across consecutive graphs with the same file and mirror flag,
  // such as sub-graphs sharing their parent's name, so each run decodes the file once.
  int loaded = -1;  // What the images hold: -1 nothing, 0 colour and alpha, 1 colour alone.
  const GraphFileName* loadedName = nullptr;
  int loadedMirror = 0;
  auto release = [&] {
    if (loaded >= 0) ReleaseBaseImage(&color);
    if (loaded == 0) ReleaseBaseImage(&alpha);
    loaded = -1;
    loadedName = nullptr;
  };
  for (int slot = 0; slot < g_graphHandleTable.highWaterMark; ++slot) {
    auto* record = static_cast<GraphRecord*>(g_graphHandleTable.slots[slot]);
    // Graphs with no recorded file or no part are skipped.
    if (!record || !record->FileName || !record->Part) continue;
    const bool same = loaded >= 0 && loadedMirror == record->Mirror &&
                      (loadedName == record->FileName || std::strcmp(loadedName->Path, record->FileName->Path) == 0);
    if (!same) {
      release();
      loaded = LoadBaseImageWithAlpha(record->FileName->Path, nullptr, 0, 0, nullptr, 0, 0, &color, &alpha,
                                      record->Mirror);
      // A failed load leaves loaded negative, so the next graph tries to load again.
      if (loaded < 0) {
        WriteLogFormat("ファイル:%s がロードできませんでした", record->FileName->Path);
        continue;
      }
      loadedName = record->FileName;
      loadedMirror = record->Mirror;
    }
    // The name, position and mirror flag stay as they are: only the pixels come back.
    const RECT source = {record->FileX, record->FileY, record->FileX + record->Width, record->FileY + record->Height};
    // The upload result is ignored, so one failed graph does not stop the rest.
    UploadImages(record, &color, loaded == 0 ? &alpha : nullptr, source, 0, 0);
  }
  release();
  return 0;
}
