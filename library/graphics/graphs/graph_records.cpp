// Graph handles, record set-up, shared image parts and file names, and the tile-size rule.
#include "graphics/graphs/graph_records.h"

#include <cstddef>
#include <cstring>

#include "zyvel/files.h"
#include "zyvel/graphics.h"
#include "zyvel/runtime.h"

namespace {
// Backs the handle table. SetupGraphTileDraws writes moved records back into it directly.
void* g_graphSlots[kGraphTableSize];
}  // namespace

HandleTable g_graphHandleTable = {HANDLE_KIND_GRAPH, kGraphTableSize, g_graphSlots, 0, 0, 0};

// Sets MovieHandle to -1, so FreeGraphHandle hands the movie hooks a "no movie" value.
int NewGraphHandle() {
  void* record = nullptr;
  // A full table or a failed allocation ends the program inside.
  const HandleWord handle = AddHandleRecord(&g_graphHandleTable, sizeof(GraphRecord), &record);
  static_cast<GraphRecord*>(record)->MovieHandle = -1;
  return handle;
}

GraphRecord* GetGraphRecord(int handle) {
  // Bit 15 set would name a slot beyond the table.
  if (handle & 0x8000) return nullptr;
  return static_cast<GraphRecord*>(GetHandleRecord(&g_graphHandleTable, handle));
}

int IsGraphHandleValid(int handle) { return GetGraphRecord(handle) ? 1 : 0; }

int GetGraphDimensions(int handle, int* width, int* height) {
  int w = 0, h = 0;
  // The two screen handles report the screen size setting, and null outputs are skipped.
  if (handle == SCREEN_BACK || handle == SCREEN_FRONT) {
    GetScreenSizeSetting(&w, &h);
  } else {
    const GraphRecord* record = GetGraphRecord(handle);
    if (!record) return -1;
    w = record->Width;
    h = record->Height;
  }
  if (width) *width = w;
  if (height) *height = h;
  return 0;
}

namespace {
// One axis of a tile piece: the graph spans [graphStart, graphStart + graphLength) of the part,
// the tile [tileStart, tileStart + used).
void PlaceTilePiece(int graphStart, int graphLength, int tileStart, int used, int* dest, int* source, int* length) {
  // A graph at 100 with length 200 over a tile at 0 using 256 gives dest 0, source 100 and length
  // 156. The next tile, at 256, gives dest 156, source 0 and length 44.
  if (graphStart < tileStart) {
    *dest = tileStart - graphStart;
    *source = 0;
    const int rest = graphStart + graphLength - tileStart;
    *length = rest < used ? rest : used;
  } else {
    *dest = 0;
    *source = graphStart - tileStart;
    *length = graphStart + graphLength < tileStart + used ? graphLength : tileStart + used - graphStart;
  }
}

// A half-open overlap test between the tile's used area and the graph's rectangle within the part.
bool TileMeetsGraph(const GraphTexture& tile, const GraphRecord& record) {
  return tile.X < record.PartX + record.Width && record.PartX < tile.X + tile.UsedWidth &&
         tile.Y < record.PartY + record.Height && record.PartY < tile.Y + tile.UsedHeight;
}
}  // namespace

// Textured graphs grow their record to hold one draw entry per overlapping texture. Because the
// record may move, callers must fetch it again afterwards.
int SetupGraphTileDraws(int handle) {
  GraphRecord* record = GetGraphRecord(handle);
  if (!record || !record->Part) return -1;
  GraphImagePart* part = record->Part;

  if (!part->Textured) {
    MakeMemImgView(&record->SoftView, &part->SoftImage, record->PartX, record->PartY, record->Width, record->Height);
    record->TileCount = 0;
    return 0;
  }

  int used = 0;
  for (int i = 0; i < part->TextureCount; ++i) used += TileMeetsGraph(part->Textures[i], *record);
  if (used == 0) {
    AddLogText("テクスチャ描画情報の作成に失敗しました\n");
    return -1;
  }

  const size_t size = sizeof(GraphRecord) + sizeof(GraphTileDraw) * used;
  auto* grown = static_cast<GraphRecord*>(ZV_REALLOC(record, static_cast<int>(size)));
  if (!grown) {
    AddLogText("画像描画情報格納用メモリの確保に失敗しました\n");
    return -1;
  }
  record = grown;
  // Keeps GetGraphRecord pointing at the moved record.
  g_graphSlots[HandleSlotOf(handle)] = record;
  record->TileCount = used;

  const float width = static_cast<float>(record->Width);
  const float height = static_cast<float>(record->Height);
  GraphTileDraw* draw = record->TileDraws();
  for (int i = 0; i < part->TextureCount; ++i) {
    GraphTexture& tile = part->Textures[i];
    if (!TileMeetsGraph(tile, *record)) continue;
    GraphTileDraw& d = *draw++;
    PlaceTilePiece(record->PartX, record->Width, tile.X, tile.UsedWidth, &d.DestX, &d.SourceX, &d.Width);
    PlaceTilePiece(record->PartY, record->Height, tile.Y, tile.UsedHeight, &d.DestY, &d.SourceY, &d.Height);
    d.Texture = &tile;
    for (int c = 0; c < 4; ++c) {
      // Bit 0 selects the right edge and bit 1 the bottom, so c = 3 is the bottom-right corner. UV
      // divides by the full texture size: source 100 plus width 156 over 256 gives 1.0.
      const int right = c & 1, bottom = c >> 1;
      GraphTileDraw::Corner& corner = d.Corners[c];
      corner.x = static_cast<float>(d.DestX + right * d.Width);
      corner.y = static_cast<float>(d.DestY + bottom * d.Height);
      corner.u = static_cast<float>(d.SourceX + right * d.Width) / static_cast<float>(tile.TextureWidth);
      corner.v = static_cast<float>(d.SourceY + bottom * d.Height) / static_cast<float>(tile.TextureHeight);
      // A flag is 1 when the corner lies on or above the line from the graph's bottom-left (0,
      // height) to its top-right (width, 0).
      d.CornerFlags[c] = corner.y <= height - corner.x * (height / width) ? 1 : 0;
    }
  }
  return 0;
}

int ShareGraphImagePart(int parentHandle, int newHandle, int x, int y, int width, int height) {
  GraphRecord* parent = GetGraphRecord(parentHandle);
  GraphRecord* record = GetGraphRecord(newHandle);
  if (!parent || !record || !parent->Part) return -1;
  record->Part = parent->Part;
  // The reference is taken before anything can fail, so a later failure still leaves a count that
  // freeing the new handle drops.
  ++record->Part->RefCount;
  if (SetGraphFileName(newHandle, nullptr, parentHandle) < 0) return -1;
  record->FileX = parent->FileX + x;
  record->FileY = parent->FileY + y;
  record->Mirror = parent->Mirror;
  // Offsets add up through levels: a cut at (10, 10) from a graph sitting at (5, 5) lands at PartX
  // 15.
  record->PartX = parent->PartX + x;
  record->PartY = parent->PartY + y;
  record->Width = width;
  record->Height = height;
  return SetupGraphTileDraws(newHandle);
}

namespace {
// The pointer is cleared before the release, and the name is freed when the last reference goes.
void DropFileName(GraphRecord* record) {
  GraphFileName* name = record->FileName;
  record->FileName = nullptr;
  if (name && --name->RefCount <= 0) ZV_FREE(name);
}
}  // namespace

// A path stores a new absolute copy. A null path with -1 clears the name, and a null path with a
// handle shares that graph's name.
int SetGraphFileName(int handle, const char* path, int sourceHandle) {
  GraphRecord* record = GetGraphRecord(handle);
  if (!record) return -1;
  if (path) {
    DropFileName(record);
    char absolute[260];
    MakeAbsolutePath(path, absolute, nullptr);
    const size_t length = strlen(absolute);
    auto* name = static_cast<GraphFileName*>(ZV_ALLOC(static_cast<int>(offsetof(GraphFileName, Path) + length + 1)));
    if (!name) {
      AddLogText("転送する画像ファイルのファイル名を保存するメモリ領域の確保に失敗しました\n");
      return -1;
    }
    name->RefCount = 1;
    memcpy(name->Path, absolute, length + 1);
    record->FileName = name;
    return 0;
  }
  if (sourceHandle == -1) {
    DropFileName(record);
    return 0;
  }
  GraphRecord* source = GetGraphRecord(sourceHandle);
  if (!source) return -1;
  // Take the source's reference before dropping ours: the two may be the same record.
  GraphFileName* shared = source->FileName;
  if (shared) ++shared->RefCount;
  DropFileName(record);
  record->FileName = shared;
  return 0;
}

int SetGraphLostFlag(int handle, int* flag) {
  GraphRecord* record = GetGraphRecord(handle);
  if (!record) return -1;
  record->LostFlag = flag;
  // Stores the caller's flag pointer and resets the flag to 0.
  if (flag) *flag = 0;
  return 0;
}

int SplitTextureSizesFor(int length, int* sizes, int single, int maxTextureSide, int screenWidth) {
  // The last piece is held back until the count is known: the last two pieces can still merge into
  // one, and the caller's array holds the merged count only.
  int count = 0;
  int held = 0;
  auto append = [&](int size) {
    // Writes the previously held size once a newer piece arrives. A null sizes array only counts
    // the pieces.
    if (sizes && count > 0) sizes[count - 1] = held;
    held = size;
    ++count;
  };
  auto finish = [&] {
    if (sizes && count > 0) sizes[count - 1] = held;
    return count;
  };
  // Lengths up to 8 always give a single 8.
  if (length <= 8) {
    append(8);
    return finish();
  }
  const int largest = maxTextureSide;
  int edge = largest;
  while (edge > 8 && edge > length) edge /= 2;

  // With max 2048 and length 300 in single mode, edge halves to 256 and one 512 piece is used.
  if ((single == 1 || length < screenWidth) && largest >= edge * 2) {
    append(edge < length ? edge * 2 : edge);
    return finish();
  }

  int rest = length;
  int previous = 0, last = 0;
  for (;;) {
    append(edge);
    previous = last;
    last = edge;
    rest -= edge;
    // When the remainder exceeds three quarters of the edge and a larger texture exists, the loop
    // stops and the last piece is doubled instead of adding more pieces.
    if (rest <= 0 || (rest > edge * 3 / 4 && edge < largest)) break;
    while (edge > rest && edge > 8) edge /= 2;
  }
  if (rest > 0) {
    last *= 2;
    held = last;
  }
  // With max 256, length 300 and multiple pieces, the sizes 256, 32, 8, 8 end with two equal 8s,
  // which merge into 16, giving three pieces.
  if (count >= 2 && previous == last && largest >= last * 2) {
    --count;
    held = last * 2;
  }
  return finish();
}
