// Unpacking the shader pack: the built-in archive image is LZ-unpacked into the tracked heap,
// opened in memory, and its "ZvShaderPack.bin" member read whole; the member's size table is
// checked against its data and then the code tables point into it. The pack stays in memory
// until graphics shut-down.
#include "graphics/models/shader_pack.h"

#include <cstring>

#include "files/files_services.h"
#include "graphics/device/render_device.h"
#include "zyvel/runtime.h"

// Unpacks a built-in LZ-packed archive image into the tracked heap, opens it in memory, reads its
// shader-pack member whole, and points the global code tables into that copy once its size table
// checks out. UnpackShaderPack runs these steps and calls DropShaderPack on any failure, so no
// half-made state stays behind. CreateLibraryShaders then makes the first non-empty vertex and
// pixel shader. The code tables point into the pack buffer, so that buffer must stay allocated
// while they are used.
ShaderCodeTables g_shaderCodeTables;

namespace {

// State shared by the unpack steps; DropShaderPack undoes whatever point they reached.
struct ShaderPackState {
  const void* BuiltInImage = nullptr;  // LZ-packed archive image; none in this build.
  int BuiltInSize = 0;
  int Unpacked = 0;
  uint8_t* ArchiveImage = nullptr;  // Unpacked, open while the pack is in memory.
  ArchiveState Archive = {};
  int ArchiveOpen = 0;
  uint8_t* Pack = nullptr;
};
ShaderPackState g_shaderPack;

// Low byte first: bytes 0x10, 0x02 give 0x0210 = 528.
int ReadLittleEndian16(const uint8_t* p) { return p[0] | p[1] << 8; }

void ClearCodeTables(ShaderCodeTables* tables) {
  std::memset(tables->VertexShaderCode, 0, sizeof tables->VertexShaderCode);
  std::memset(tables->PixelShaderCode, 0, sizeof tables->PixelShaderCode);
}

// Frees whatever an unpack got as far as making.
void DropShaderPack() {
  ShaderPackState& state = g_shaderPack;
  ZV_FREE(state.Pack);
  state.Pack = nullptr;
  if (state.ArchiveOpen) CloseArchiveState(&state.Archive);
  state.ArchiveOpen = 0;
  ZV_FREE(state.ArchiveImage);
  state.ArchiveImage = nullptr;
  state.Unpacked = 0;
  ClearCodeTables(&g_shaderCodeTables);
}

}  // namespace

int ParseShaderPack(const uint8_t* pack, int size, ShaderCodeTables* tables) {
  // Cleared first so that a refused pack leaves no pointers behind.
  ClearCodeTables(tables);
  if (!pack || size < kShaderPackHeaderSize) return -1;
  int64_t total = 0;
  // This first pass only sums the sizes. Nothing points into the data until the total matches, so
  // a short pack cannot yield a pointer past its end.
  for (int i = 0; i < kVertexShaderCodeCount + kPixelShaderCodeCount; ++i) {
    const int entry = ReadLittleEndian16(pack + 2 * i);
    // Byte code is made of 32-bit tokens; a part of one is damage.
    if (entry % 4 != 0) return -1;
    total += entry;
  }
  // For example, entries of 8 and 12 bytes need exactly 20 bytes after the header.
  if (total != size - kShaderPackHeaderSize) return -1;
  const uint8_t* code = pack + kShaderPackHeaderSize;
  for (int i = 0; i < kVertexShaderCodeCount + kPixelShaderCodeCount; ++i) {
    const int entry = ReadLittleEndian16(pack + 2 * i);
    // Size-0 entries stay null and take no bytes, so the next entry's code starts where this one
    // would have.
    if (entry == 0) continue;
    const auto* words = reinterpret_cast<const uint32_t*>(code);
    if (i < kVertexShaderCodeCount)
      tables->VertexShaderCode[i] = words;
    else
      tables->PixelShaderCode[i - kVertexShaderCodeCount] = words;
    code += entry;
  }
  return 0;
}

int SetBuiltInShaderArchive(const void* image, int size) {
  g_shaderPack.BuiltInImage = size > 0 ? image : nullptr;
  g_shaderPack.BuiltInSize = image ? size : 0;
  return 0;
}

int UnpackShaderPack() {
  ShaderPackState& state = g_shaderPack;
  // Already in memory: 1 reports success without redoing anything.
  if (state.Unpacked) return 1;
  // Clears what an earlier failed try left before the state is reused.
  DropShaderPack();
  ClearArchiveState(&state.Archive);
  if (!state.BuiltInImage) return 0;

  // The unpacked size is measured first so that one allocation holds the whole image; 0 or less
  // means there is nothing to unpack.
  const int imageSize = MeasureArchiveLz(state.BuiltInImage, state.BuiltInSize);
  if (imageSize <= 0) return 0;
  state.ArchiveImage = static_cast<uint8_t*>(ZV_ALLOC(imageSize));
  if (!state.ArchiveImage) return 0;
  // Unpacking must produce exactly the measured length, or the image is treated as broken.
  if (UnpackArchiveLz(state.BuiltInImage, state.BuiltInSize, state.ArchiveImage, imageSize) != imageSize ||
      OpenArchiveInMemory(&state.Archive, state.ArchiveImage, imageSize, nullptr) != 0) {
    DropShaderPack();
    return 0;
  }
  state.ArchiveOpen = 1;

  ArchiveFileState member;
  if (OpenArchiveMember(&member, &state.Archive, "ZvShaderPack.bin", 0) != 0) {
    DropShaderPack();
    return 0;
  }
  const int packSize = member.size;
  // A zero-size member gets no buffer and so counts as a failed read.
  state.Pack = packSize > 0 ? static_cast<uint8_t*>(ZV_ALLOC(packSize)) : nullptr;
  const bool read = state.Pack && ReadArchiveMember(&member, state.Pack, packSize) == packSize;
  // The member is closed on both paths before the read result is acted on.
  CloseArchiveMember(&member);
  if (!read) {
    DropShaderPack();
    return 0;
  }
  if (ParseShaderPack(state.Pack, packSize, &g_shaderCodeTables) != 0) {
    AddLogText("シェーダーパックのサイズ表が中身と合いません\n");
    DropShaderPack();
    return 0;
  }
  state.Unpacked = 1;
  return 1;
}

int CreateLibraryShaders() {
  ReleaseLibraryShaderObjects();
  if (!UnpackShaderPack()) {
    AddLogText("シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
    return -1;
  }
  IDirect3DDevice9* device = g_renderDevice.Device;
  ShaderCodeTables& tables = g_shaderCodeTables;
  if (!device) return -1;
  int vertex = 0, pixel = 0;
  while (vertex < kVertexShaderCodeCount && !tables.VertexShaderCode[vertex]) ++vertex;
  while (pixel < kPixelShaderCodeCount && !tables.PixelShaderCode[pixel]) ++pixel;
  if (vertex == kVertexShaderCodeCount || pixel == kPixelShaderCodeCount) return -1;
  // Set before creation so that the release after a pixel-shader failure actually scans the
  // tables.
  tables.ObjectsMade = true;
  if (FAILED(device->CreateVertexShader(reinterpret_cast<const DWORD*>(tables.VertexShaderCode[vertex]),
                                        &tables.VertexShaders[vertex]))) {
    tables.VertexShaders[vertex] = nullptr;
    return -1;
  }
  if (FAILED(device->CreatePixelShader(reinterpret_cast<const DWORD*>(tables.PixelShaderCode[pixel]),
                                       &tables.PixelShaders[pixel]))) {
    tables.PixelShaders[pixel] = nullptr;
    ReleaseLibraryShaderObjects();
    return -1;
  }
  return 0;
}

int ReleaseLibraryShaderObjects() {
  // Skips scanning the large tables when nothing has been made.
  if (!g_shaderCodeTables.ObjectsMade) return 0;
  for (IDirect3DVertexShader9*& shader : g_shaderCodeTables.VertexShaders)
    if (shader) shader->Release(), shader = nullptr;
  for (IDirect3DPixelShader9*& shader : g_shaderCodeTables.PixelShaders)
    if (shader) shader->Release(), shader = nullptr;
  g_shaderCodeTables.ObjectsMade = false;
  return 0;
}

int ReleaseShaderPack() {
  // Objects go before the pack, since the code tables point into the pack's memory.
  ReleaseLibraryShaderObjects();
  DropShaderPack();
  return 0;
}
