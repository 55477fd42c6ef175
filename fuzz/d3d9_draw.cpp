// Hostile draws on the software Direct3D 9 device: the input chooses states (any values, in
// range or not), textures with and without mip chains, the world, view, projection and texture
// matrices, texture transform flags, fog, the viewport's depth range, a vertex format and the
// vertices and indices (NaN, infinities, huge coordinates, out-of-range indices). The device must
// refuse or draw, never overrun or hang.
//
// Every float the input gives (each 4-byte slot of a vertex, each element of a matrix, the fog
// values, the viewport's depths) is read through one selector byte: an ordinary value, one of the
// edge values, or the next four bytes as its bits. One changed byte thus reaches an infinity or a
// value just past INT_MAX, which raw bytes reach only as exact bit patterns that move with the
// stride. The input, in order:
//   render states    one byte each (modulo 12), kStates
//   stages 0 to 2    eight stage-state bytes (modulo 40) and the transform flags
//   stages 3 to 7    the transform flags: a stage's transform runs even where no stage draws
//   samplers 0, 1    six sampler-state bytes (modulo 7) and a texture byte (none or kTextureShapes)
//   depth surface    a byte; the scissor rectangle, four words
//   viewport         X, Y, width and height bytes, then MinZ and MaxZ floats
//   matrices         world, view, projection, texture 0 to 7
//   fog              start, end and density floats
//   draw             vertex format, primitive type, stride, indexed and clear bytes
//   vertices         slots (floats) until the input ends; the indices come from the same bytes
// Seeds: fuzz/corpus/d3d9_draw, written by fuzz/d3d9_draw_seeds.py.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "d3d9_script.h"
#include "platform/d3d9.h"
#include "platform/testing.h"

namespace {

// A few matrices a program would set: the identity, a perspective projection (w is the eye's z),
// a texture transform that shifts and scales u and v and carries u into the fourth coordinate,
// and all zeros.
const D3DMATRIX kPresetMatrices[] = {
    {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
    {{{1.0f / 16, 0, 0, 0}, {0, 1.0f / 12, 0, 0}, {0, 0, 1.0101f, 1}, {0, 0, -1.0101f, 0}}},
    {{{2, 0, 0, 1}, {0, 0.5f, 0, 0}, {0.25f, -0.5f, 1, 0}, {0, 0, 0, 1}}},
    {},
};

// Floats are read as d3d9_script.h says.
struct Script : d3d9_fuzz::Script {
  // With the top bit set sixteen floats, else a preset.
  D3DMATRIX Matrix() {
    const uint8_t selector = Byte();
    if (!(selector & 0x80)) return kPresetMatrices[selector % std::size(kPresetMatrices)];
    D3DMATRIX matrix;
    for (auto& row : matrix.m)
      for (float& element : row) element = Float();
    return matrix;
  }
  // Below 0xC0 a count of 0 to 31, projected where bit 5 is set; else the next four bytes as the
  // whole word.
  DWORD TransformFlags() {
    const uint8_t selector = Byte();
    if (selector >= 0xC0) return Word();
    return (selector & 0x1Fu) | (selector & 0x20 ? DWORD{D3DTTFF_PROJECTED} : 0u);
  }
};

struct TextureShape {
  UINT width, height, levels;  // 0 levels: the full chain.
  D3DFORMAT format;
};

constexpr TextureShape kTextureShapes[] = {
    {16, 8, 0, D3DFMT_A8R8G8B8}, {8, 8, 2, D3DFMT_R5G6B5}, {16, 16, 0, D3DFMT_DXT1}, {4, 4, 1, D3DFMT_A8}};

struct Scene {
  IDirect3D9* direct3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  IDirect3DTexture9* textures[std::size(kTextureShapes)] = {};
  IDirect3DSurface9* depth = nullptr;

  Scene() {
    // The adapter offers the DXT formats only when told to.
    platform::testing::Direct3DSwitches switches;
    switches.offerDxtFormats = true;
    platform::testing::SetDirect3DSwitches(switches);
    direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = 64;
    parameters.BackBufferHeight = 48;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.SwapEffect = D3DSWAPEFFECT_COPY;
    parameters.hDeviceWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(1));
    parameters.Windowed = TRUE;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    direct3d->CreateDevice(0, D3DDEVTYPE_HAL, parameters.hDeviceWindow, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                           &parameters, &device);
    for (size_t i = 0; i < std::size(kTextureShapes); ++i) {
      const TextureShape& shape = kTextureShapes[i];
      device->CreateTexture(shape.width, shape.height, shape.levels, D3DUSAGE_DYNAMIC, shape.format, D3DPOOL_DEFAULT,
                            &textures[i], nullptr);
      // Every level gets texels of its own, so a wrong level or a texel read past a level shows.
      const bool blocks = shape.format == D3DFMT_DXT1;
      for (UINT level = 0; level < textures[i]->GetLevelCount(); ++level) {
        D3DSURFACE_DESC description;
        D3DLOCKED_RECT locked;
        textures[i]->GetLevelDesc(level, &description);
        if (FAILED(textures[i]->LockRect(level, &locked, nullptr, 0))) continue;
        const size_t rows = blocks ? (description.Height + 3) / 4 : description.Height;
        auto* bytes = static_cast<uint8_t*>(locked.pBits);
        for (size_t at = 0; at < rows * locked.Pitch; ++at) bytes[at] = static_cast<uint8_t>(at * 131 + level * 37 + 7);
        textures[i]->UnlockRect(level);
      }
    }
    device->CreateDepthStencilSurface(32, 32, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &depth, nullptr);
  }
};

const DWORD kStates[] = {
    D3DRS_ZENABLE,           D3DRS_SHADEMODE,        D3DRS_CULLMODE,       D3DRS_ALPHATESTENABLE,  D3DRS_ALPHAFUNC,
    D3DRS_ALPHAREF,          D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,       D3DRS_DESTBLEND,        D3DRS_BLENDOP,
    D3DRS_SCISSORTESTENABLE, D3DRS_FOGENABLE,        D3DRS_SPECULARENABLE, D3DRS_COLORWRITEENABLE, D3DRS_ZFUNC,
    D3DRS_FOGVERTEXMODE,     D3DRS_FOGTABLEMODE};

constexpr DWORD kStageStates[] = {D3DTSS_COLOROP,   D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP,
                                  D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, D3DTSS_RESULTARG, D3DTSS_TEXCOORDINDEX};
constexpr DWORD kSamplerStates[] = {D3DSAMP_ADDRESSU,  D3DSAMP_ADDRESSV,  D3DSAMP_MAGFILTER,
                                    D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER, D3DSAMP_MAXMIPLEVEL};

const DWORD kTransforms[] = {D3DTS_WORLD,    D3DTS_VIEW,     D3DTS_PROJECTION, D3DTS_TEXTURE0,
                             D3DTS_TEXTURE1, D3DTS_TEXTURE2, D3DTS_TEXTURE3,   D3DTS_TEXTURE4,
                             D3DTS_TEXTURE5, D3DTS_TEXTURE6, D3DTS_TEXTURE7};

// Enough for every primitive type and a few strips, few enough that an input draws in a few ms.
constexpr UINT kMaxVertices = 96;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scene scene;
  IDirect3DDevice9* device = scene.device;
  Script script{{{data, size}}};
  for (DWORD state : kStates) device->SetRenderState(state, script.Byte() % 12);
  for (DWORD stage = 0; stage < 3; ++stage) {
    for (DWORD type : kStageStates) device->SetTextureStageState(stage, type, script.Byte() % 40);
    device->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, script.TransformFlags());
  }
  for (DWORD stage = 3; stage < 8; ++stage)
    device->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, script.TransformFlags());
  for (DWORD sampler = 0; sampler < 2; ++sampler) {
    for (DWORD type : kSamplerStates) device->SetSamplerState(sampler, type, script.Byte() % 7);
    const uint8_t texture = script.Byte() % (std::size(kTextureShapes) + 1);
    device->SetTexture(sampler, texture ? scene.textures[texture - 1] : nullptr);
  }
  device->SetDepthStencilSurface(script.Byte() % 2 ? scene.depth : nullptr);
  RECT scissor;
  scissor.left = static_cast<LONG>(script.Word());
  scissor.top = static_cast<LONG>(script.Word());
  scissor.right = static_cast<LONG>(script.Word());
  scissor.bottom = static_cast<LONG>(script.Word());
  device->SetScissorRect(&scissor);
  // The whole target first: a viewport the device refuses must not leave the last input's.
  D3DVIEWPORT9 viewport = {0, 0, 64, 48, 0.0f, 1.0f};
  device->SetViewport(&viewport);
  viewport.X = script.Byte() % 70u;
  viewport.Y = script.Byte() % 50u;
  viewport.Width = script.Byte() % 70u;
  viewport.Height = script.Byte() % 50u;
  viewport.MinZ = script.Float();
  viewport.MaxZ = script.Float();
  device->SetViewport(&viewport);
  for (DWORD state : kTransforms) {
    const D3DMATRIX matrix = script.Matrix();
    device->SetTransform(state, &matrix);
  }
  for (DWORD state : {D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY})
    device->SetRenderState(state, script.FloatBits());
  const DWORD fvfs[] = {0x44,  0x144, 0x2C4, 0x42,
                        0x142, 0x2D2, 0x1C4, D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE4(0)};
  device->SetFVF(fvfs[script.Byte() % 8]);
  D3DPRIMITIVETYPE type = 1 + script.Byte() % 7;
  const UINT stride = 20 + script.Byte() % 32;
  const bool indexed = script.Byte() % 2;
  const bool clearDepth = script.Byte() % 2;
  // Each vertex is its stride's 4-byte slots in turn, the last cut to the stride.
  const uint8_t* const slotBytes = data + script.at;
  const size_t slotByteCount = size - script.at;
  std::vector<uint8_t> vertices;
  while (!script.Done() && vertices.size() / stride < kMaxVertices) {
    for (UINT at = 0; at < stride; at += 4) {
      const DWORD bits = script.FloatBits();
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&bits);
      vertices.insert(vertices.end(), bytes, bytes + std::min<UINT>(4, stride - at));
    }
  }
  const UINT vertexCount = static_cast<UINT>(vertices.size() / stride);
  if (vertexCount == 0) return 0;
  UINT primitives = 1 + vertexCount / 3;
  device->BeginScene();
  if (indexed) {
    std::vector<uint16_t> indices(primitives * 3 + 2);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = slotBytes[i % slotByteCount] % (vertexCount + 2);
    device->DrawIndexedPrimitiveUP(type, 0, vertexCount, primitives, indices.data(), D3DFMT_INDEX16, vertices.data(),
                                   stride);
  } else {
    // The count of primitives must fit the vertices the caller really has.
    UINT fitting = type <= 1          ? vertexCount
                   : type == 2        ? vertexCount / 2
                   : type == 3        ? vertexCount - 1
                   : type == 4        ? vertexCount / 3
                   : vertexCount >= 2 ? vertexCount - 2
                                      : 0;
    if (fitting > 0) device->DrawPrimitiveUP(type, fitting, vertices.data(), stride);
  }
  device->EndScene();
  device->Clear(0, nullptr, D3DCLEAR_TARGET | (clearDepth ? D3DCLEAR_ZBUFFER : 0), 0, 1.0f, 0);
  return 0;
}
