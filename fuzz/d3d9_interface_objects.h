// The objects the d3d9_interface target makes on its device and the calls that make, fill and bind
// them, each reading its arguments from the script. Slots hold the objects; a slot byte past the
// slots names none (a null pointer for the call).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "d3d9_script.h"
#include "platform/d3d9.h"

namespace d3d9_fuzz {

// Formats the platform defines that this header does not.
constexpr D3DFORMAT kFormatL8 = 50, kFormatA8L8 = 51;

struct FormatSize {
  D3DFORMAT format;
  int pixelBytes;  // 0 for the block formats.
  int blockBytes;  // Bytes of a 4 x 4 block.
};

// Every format the device takes, a few it has no use for in some calls (depth formats as textures,
// luminance), and some it takes for none.
constexpr FormatSize kFormats[] = {
    {D3DFMT_A8R8G8B8, 4, 0}, {D3DFMT_X8R8G8B8, 4, 0},     {D3DFMT_R5G6B5, 2, 0},      {D3DFMT_X1R5G5B5, 2, 0},
    {D3DFMT_A1R5G5B5, 2, 0}, {D3DFMT_A4R4G4B4, 2, 0},     {D3DFMT_R8G8B8, 3, 0},      {D3DFMT_R3G3B2, 1, 0},
    {D3DFMT_A8, 1, 0},       {D3DFMT_A8R3G3B2, 2, 0},     {D3DFMT_X4R4G4B4, 2, 0},    {D3DFMT_A2B10G10R10, 4, 0},
    {D3DFMT_A8B8G8R8, 4, 0}, {D3DFMT_X8B8G8R8, 4, 0},     {D3DFMT_A2R10G10B10, 4, 0}, {kFormatL8, 1, 0},
    {kFormatA8L8, 2, 0},     {D3DFMT_DXT1, 0, 8},         {D3DFMT_DXT2, 0, 16},       {D3DFMT_DXT3, 0, 16},
    {D3DFMT_DXT4, 0, 16},    {D3DFMT_DXT5, 0, 16},        {D3DFMT_D16, 2, 0},         {D3DFMT_D24S8, 4, 0},
    {D3DFMT_D32, 4, 0},      {D3DFMT_D16_LOCKABLE, 2, 0}, {D3DFMT_D24X8, 4, 0},       {D3DFMT_UNKNOWN, 0, 0},
    {D3DFMT_INDEX16, 2, 0},
};

inline const FormatSize* SizeOf(D3DFORMAT format) {
  for (const FormatSize& entry : kFormats)
    if (entry.format == format) return &entry;
  return nullptr;
}

constexpr DWORD kUsages[] = {0,
                             D3DUSAGE_DYNAMIC,
                             D3DUSAGE_RENDERTARGET,
                             D3DUSAGE_WRITEONLY,
                             D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                             D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC,
                             D3DUSAGE_DEPTHSTENCIL,
                             0xFFFFFFFFu};

// Vertex formats a program uses: transformed and not, with colours and one to four coordinate
// sets of any width.
constexpr DWORD kFvfs[] = {D3DFVF_XYZRHW | D3DFVF_DIFFUSE,
                           D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1,
                           D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1,
                           D3DFVF_XYZ | D3DFVF_DIFFUSE,
                           D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1,
                           D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2,
                           D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE4(0),
                           D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0),
                           D3DFVF_XYZW | D3DFVF_DIFFUSE,
                           D3DFVF_XYZB2 | D3DFVF_PSIZE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE1(0),
                           D3DFVF_XYZ,
                           0};

constexpr DWORD kRenderStates[] = {D3DRS_ZENABLE,
                                   D3DRS_FILLMODE,
                                   D3DRS_SHADEMODE,
                                   D3DRS_ZWRITEENABLE,
                                   D3DRS_ALPHATESTENABLE,
                                   D3DRS_LASTPIXEL,
                                   D3DRS_SRCBLEND,
                                   D3DRS_DESTBLEND,
                                   D3DRS_CULLMODE,
                                   D3DRS_ZFUNC,
                                   D3DRS_ALPHAREF,
                                   D3DRS_ALPHAFUNC,
                                   D3DRS_ALPHABLENDENABLE,
                                   D3DRS_FOGENABLE,
                                   D3DRS_SPECULARENABLE,
                                   D3DRS_FOGCOLOR,
                                   D3DRS_FOGTABLEMODE,
                                   D3DRS_FOGSTART,
                                   D3DRS_FOGEND,
                                   D3DRS_FOGDENSITY,
                                   D3DRS_TEXTUREFACTOR,
                                   D3DRS_FOGVERTEXMODE,
                                   D3DRS_COLORWRITEENABLE,
                                   D3DRS_BLENDOP,
                                   D3DRS_SCISSORTESTENABLE,
                                   D3DRS_SEPARATEALPHABLENDENABLE,
                                   D3DRS_SRCBLENDALPHA,
                                   D3DRS_DESTBLENDALPHA,
                                   D3DRS_BLENDOPALPHA,
                                   D3DRS_LIGHTING,
                                   D3DRS_POINTSIZE,
                                   D3DRS_STENCILENABLE};
constexpr DWORD kStageStates[] = {D3DTSS_COLOROP,   D3DTSS_COLORARG1,     D3DTSS_COLORARG2,
                                  D3DTSS_ALPHAOP,   D3DTSS_ALPHAARG1,     D3DTSS_ALPHAARG2,
                                  D3DTSS_RESULTARG, D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS,
                                  D3DTSS_COLORARG0, D3DTSS_ALPHAARG0,     D3DTSS_CONSTANT};
constexpr DWORD kSamplerStates[] = {D3DSAMP_ADDRESSU,  D3DSAMP_ADDRESSV,  D3DSAMP_BORDERCOLOR, D3DSAMP_MAGFILTER,
                                    D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER, D3DSAMP_MAXMIPLEVEL, D3DSAMP_MIPMAPLODBIAS};
constexpr DWORD kTransforms[] = {D3DTS_WORLD,    D3DTS_VIEW,     D3DTS_PROJECTION, D3DTS_TEXTURE0,
                                 D3DTS_TEXTURE1, D3DTS_TEXTURE2, D3DTS_TEXTURE3,   D3DTS_TEXTURE7};

struct Objects {
  // The calls the target's switch dispatches on.
  static constexpr int kOperationCount = 16;
  static constexpr int kSurfaces = 6, kTextures = 4, kBuffers = 2, kDeclarations = 2;

  IDirect3DDevice9* device = nullptr;
  IDirect3DSurface9* surfaces[kSurfaces] = {};
  IDirect3DTexture9* textures[kTextures] = {};
  IDirect3DVertexBuffer9* vertexBuffers[kBuffers] = {};
  IDirect3DIndexBuffer9* indexBuffers[kBuffers] = {};
  IDirect3DVertexDeclaration9* declarations[kDeclarations] = {};
  UINT streamStride = 0;  // As the stream was last set.

  Objects() = default;
  Objects(const Objects&) = delete;
  Objects& operator=(const Objects&) = delete;

  template <typename Object, size_t count>
  static void Put(Object* (&slots)[count], uint8_t slot, Object* object) {
    Object*& held = slots[slot % count];
    if (held) held->Release();
    held = object;
  }
  template <typename Object, size_t count>
  static Object* Get(Object* const (&slots)[count], uint8_t slot) {
    return slot < 0xF0 ? slots[slot % count] : nullptr;
  }
  IDirect3DSurface9* Surface(uint8_t slot) const { return Get(surfaces, slot); }
  IDirect3DTexture9* Texture(uint8_t slot) const { return Get(textures, slot); }

  // A 64 x 48 windowed device (the window is a stand-in handle: presents show nowhere) in one of
  // the display formats, with or without a depth surface.
  bool MakeDevice(IDirect3D9* direct3d, uint8_t header) {
    static constexpr D3DFORMAT kBackBufferFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                                                       D3DFMT_A8R8G8B8};
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = 64;
    parameters.BackBufferHeight = 48;
    parameters.BackBufferFormat = kBackBufferFormats[header % 4];
    parameters.SwapEffect = D3DSWAPEFFECT_COPY;
    parameters.hDeviceWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(1));
    parameters.Windowed = TRUE;
    parameters.EnableAutoDepthStencil = (header >> 2) & 1;
    parameters.AutoDepthStencilFormat = D3DFMT_D16;
    parameters.Flags = (header >> 3) & 1 ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return SUCCEEDED(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, parameters.hDeviceWindow,
                                            D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device));
  }

  void ReleaseAll() {
    for (auto* object : surfaces)
      if (object) object->Release();
    for (auto* object : textures)
      if (object) object->Release();
    for (auto* object : vertexBuffers)
      if (object) object->Release();
    for (auto* object : indexBuffers)
      if (object) object->Release();
    for (auto* object : declarations)
      if (object) object->Release();
    if (device->Release() != 0) __builtin_trap();
  }

  // A side: 1 to 32 texels; up to 0xF7 a few hundred; else one the device refuses or barely takes.
  static UINT ReadSize(Script& script) {
    static constexpr UINT kEdgeSizes[] = {0, 4096, 4097, 16385, 0x80000000u, 0xFFFFFFFFu, 65536, 1};
    const uint8_t selector = script.Byte();
    if (selector < 0xF0) return 1 + (selector & 31);
    if (selector < 0xF8) return 1 + (script.Byte() | (script.Byte() << 8)) % 400;
    return kEdgeSizes[selector & 7];
  }
  static D3DFORMAT ReadFormat(Script& script) {
    const uint8_t selector = script.Byte();
    return selector < 0xF0 ? kFormats[selector % std::size(kFormats)].format : script.Word();
  }
  static D3DPOOL ReadPool(Script& script) { return script.Byte() % 5; }

  // Null, or a rectangle of any four integers.
  static const RECT* ReadRect(Script& script, RECT* rect) {
    const bool none = script.Byte() % 4 == 0;
    rect->left = static_cast<LONG>(script.Integer());
    rect->top = static_cast<LONG>(script.Integer());
    rect->right = static_cast<LONG>(script.Integer());
    rect->bottom = static_cast<LONG>(script.Integer());
    return none ? nullptr : rect;
  }
  static const POINT* ReadPoint(Script& script, POINT* point) {
    const bool none = script.Byte() % 4 == 0;
    point->x = static_cast<LONG>(script.Integer());
    point->y = static_cast<LONG>(script.Integer());
    return none ? nullptr : point;
  }
  // A count byte, then that many 4-byte slots (floats, or colours as their bits).
  static std::vector<uint8_t> ReadVertexSlots(Script& script) {
    const uint8_t count = script.Byte();
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 4);
    for (size_t at = 0; at < bytes.size(); at += 4) {
      const uint32_t bits = script.FloatBits();
      std::memcpy(&bytes[at], &bits, 4);
    }
    return bytes;
  }
  // A state from the list, or any number up to 255 past it.
  template <size_t count>
  static DWORD ReadState(Script& script, const DWORD (&states)[count]) {
    const uint8_t selector = script.Byte();
    return selector < 0xF0 ? states[selector % count] : script.Byte();
  }
  static D3DRENDERSTATETYPE ReadRenderState(Script& script) { return ReadState(script, kRenderStates); }
  static D3DTEXTURESTAGESTATETYPE ReadStageState(Script& script) { return ReadState(script, kStageStates); }
  static D3DSAMPLERSTATETYPE ReadSamplerState(Script& script) { return ReadState(script, kSamplerStates); }
  static D3DTRANSFORMSTATETYPE ReadTransformState(Script& script) { return ReadState(script, kTransforms); }
  // Below 0xF0 a small value (the enumerations' range); else an integer or a float's bits.
  static DWORD ReadStateValue(Script& script) {
    const uint8_t selector = script.Byte();
    if (selector < 0xF0) return selector % 16;
    return selector & 1 ? script.FloatBits() : script.Integer();
  }
  // The identity with a diagonal of the selector's choosing, or sixteen floats.
  static D3DMATRIX ReadMatrix(Script& script) {
    D3DMATRIX matrix{};
    const uint8_t selector = script.Byte();
    if (selector < 0x80) {
      for (int i = 0; i < 4; ++i) matrix.m[i][i] = 1.0f;
      return matrix;
    }
    for (auto& row : matrix.m)
      for (float& element : row) element = script.Float();
    return matrix;
  }

  // Fills the rectangle of a locked level or surface (null: all of it) with a pattern; it writes
  // exactly what the lock hands over, rows of the rectangle's width, block rows for DXT.
  static void FillLocked(const D3DLOCKED_RECT& locked, D3DFORMAT format, const RECT& area, uint8_t seed) {
    const FormatSize* size = SizeOf(format);
    if (!size || (!size->pixelBytes && !size->blockBytes)) return;
    const bool blocks = size->blockBytes != 0;
    const size_t rows = blocks ? (area.bottom - area.top + 3) / 4 : area.bottom - area.top;
    const size_t rowBytes = blocks ? static_cast<size_t>((area.right - area.left + 3) / 4) * size->blockBytes
                                   : static_cast<size_t>(area.right - area.left) * size->pixelBytes;
    auto* bytes = static_cast<uint8_t*>(locked.pBits);
    for (size_t row = 0; row < rows; ++row)
      for (size_t at = 0; at < rowBytes; ++at)
        bytes[row * locked.Pitch + at] = static_cast<uint8_t>((row * rowBytes + at) * 131 + seed);
  }
  static RECT WholeOrRect(const D3DSURFACE_DESC& description, const RECT* rect) {
    return rect ? *rect : RECT{0, 0, static_cast<LONG>(description.Width), static_cast<LONG>(description.Height)};
  }

  // CreateTexture with any size, levels, usage, format and pool; its levels that lock get texels.
  void MakeTexture(Script& script) {
    const uint8_t slot = script.Byte();
    const UINT width = ReadSize(script), height = ReadSize(script);
    const UINT levels = script.Byte() % 12;
    const DWORD usage = kUsages[script.Byte() % std::size(kUsages)];
    const D3DFORMAT format = ReadFormat(script);
    const D3DPOOL pool = ReadPool(script);
    const uint8_t seed = script.Byte();
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(width, height, levels, usage, format, pool, &texture, nullptr))) return;
    for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
      D3DSURFACE_DESC description;
      D3DLOCKED_RECT locked;
      if (FAILED(texture->GetLevelDesc(level, &description))) continue;
      if (FAILED(texture->LockRect(level, &locked, nullptr, 0))) continue;
      FillLocked(locked, description.Format, WholeOrRect(description, nullptr), static_cast<uint8_t>(seed + level));
      texture->UnlockRect(level);
    }
    Put(textures, slot, texture);
  }

  // A render target, a plain off-screen surface or a depth surface.
  void MakeSurface(Script& script) {
    const uint8_t slot = script.Byte(), kind = script.Byte() % 3;
    const UINT width = ReadSize(script), height = ReadSize(script);
    const D3DFORMAT format = ReadFormat(script);
    const uint8_t choice = script.Byte();
    IDirect3DSurface9* surface = nullptr;
    HRESULT result;
    if (kind == 0)
      result = device->CreateRenderTarget(width, height, format, D3DMULTISAMPLE_NONE, 0, choice & 1, &surface, nullptr);
    else if (kind == 1)
      result = device->CreateOffscreenPlainSurface(width, height, format, choice % 5, &surface, nullptr);
    else
      result = device->CreateDepthStencilSurface(width, height, format, D3DMULTISAMPLE_NONE, 0, choice & 1, &surface,
                                                 nullptr);
    if (FAILED(result)) return;
    D3DSURFACE_DESC description;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(surface->GetDesc(&description)) && SUCCEEDED(surface->LockRect(&locked, nullptr, 0))) {
      FillLocked(locked, description.Format, WholeOrRect(description, nullptr), choice);
      surface->UnlockRect();
    }
    Put(surfaces, slot, surface);
  }

  // A surface the device hands out: a texture's level, the back buffer, the target or the depth.
  void TakeSurface(Script& script) {
    const uint8_t slot = script.Byte(), kind = script.Byte() % 4, which = script.Byte();
    const UINT index = script.Integer();
    IDirect3DSurface9* surface = nullptr;
    HRESULT result = D3DERR_INVALIDCALL;
    if (kind == 0) {
      if (IDirect3DTexture9* texture = Texture(which)) result = texture->GetSurfaceLevel(index, &surface);
    } else if (kind == 1) {
      result = device->GetBackBuffer(0, index, D3DBACKBUFFER_TYPE_MONO, &surface);
    } else if (kind == 2) {
      result = device->GetRenderTarget(index, &surface);
    } else {
      result = device->GetDepthStencilSurface(&surface);
    }
    if (SUCCEEDED(result)) Put(surfaces, slot, surface);
  }

  // Buffers past a megabyte are cut to keep an input fast; lengths the device refuses stay.
  static UINT ReadBufferLength(Script& script) {
    const UINT length = script.Integer();
    return length > (1u << 20) && length <= (256u << 20) ? length % (1u << 20) : length;
  }

  void MakeVertexBuffer(Script& script) {
    const uint8_t slot = script.Byte();
    const UINT length = ReadBufferLength(script);
    const DWORD usage = kUsages[script.Byte() % std::size(kUsages)];
    const uint8_t fvf = script.Byte();
    const D3DPOOL pool = ReadPool(script);
    IDirect3DVertexBuffer9* buffer = nullptr;
    if (SUCCEEDED(device->CreateVertexBuffer(length, usage, kFvfs[fvf % std::size(kFvfs)], pool, &buffer, nullptr)))
      Put(vertexBuffers, slot, buffer);
  }

  void MakeIndexBuffer(Script& script) {
    const uint8_t slot = script.Byte();
    const UINT length = ReadBufferLength(script);
    const DWORD usage = kUsages[script.Byte() % std::size(kUsages)];
    const uint8_t format = script.Byte();
    const D3DPOOL pool = ReadPool(script);
    IDirect3DIndexBuffer9* buffer = nullptr;
    const D3DFORMAT indexFormat = format % 3 == 0 ? D3DFMT_INDEX16 : format % 3 == 1 ? D3DFMT_INDEX32 : format;
    if (SUCCEEDED(device->CreateIndexBuffer(length, usage, indexFormat, pool, &buffer, nullptr)))
      Put(indexBuffers, slot, buffer);
  }

  // Locks a buffer at any offset and size and writes what the lock hands over: vertices as float
  // slots, indices as integers of the buffer's width. A lock of the whole buffer (0, 0) writes a
  // count byte's worth of slots, the rest stays as it was.
  void WriteBuffer(Script& script) {
    const uint8_t which = script.Byte();
    const UINT offset = script.Integer(), size = script.Integer();
    const bool indices = which & 0x10;
    void* data = nullptr;
    UINT length = 0, width = 4;
    HRESULT result;
    if (indices) {
      IDirect3DIndexBuffer9* buffer = Get(indexBuffers, which & 0xEF);
      D3DINDEXBUFFER_DESC description;
      if (!buffer || FAILED(buffer->GetDesc(&description))) return;
      length = description.Size;
      width = description.Format == D3DFMT_INDEX16 ? 2 : 4;
      result = buffer->Lock(offset, size, &data, 0);
      if (SUCCEEDED(result)) {
        WriteLocked(script, static_cast<uint8_t*>(data), offset == 0 && size == 0 ? length : size, width, true);
        buffer->Unlock();
      }
    } else {
      IDirect3DVertexBuffer9* buffer = Get(vertexBuffers, which);
      D3DVERTEXBUFFER_DESC description;
      if (!buffer || FAILED(buffer->GetDesc(&description))) return;
      length = description.Size;
      result = buffer->Lock(offset, size, &data, 0);
      if (SUCCEEDED(result)) {
        WriteLocked(script, static_cast<uint8_t*>(data), offset == 0 && size == 0 ? length : size, 4, false);
        buffer->Unlock();
      }
    }
  }
  // Writes up to a count byte's worth of values into the `bytes` a lock handed over.
  static void WriteLocked(Script& script, uint8_t* data, UINT bytes, UINT width, bool indices) {
    const size_t count = std::min<size_t>(script.Byte(), bytes / width);
    for (size_t i = 0; i < count; ++i) {
      const uint32_t value = indices ? script.Integer() : script.FloatBits();
      std::memcpy(data + i * width, &value, width);
    }
  }

  // A declaration of up to eight elements of any stream, offset, type, method, usage and index (a
  // stream of 0xFF ends it early, as the end marker does).
  void MakeDeclaration(Script& script) {
    const uint8_t slot = script.Byte(), count = script.Byte() % 9;
    D3DVERTEXELEMENT9 elements[9];
    for (uint8_t i = 0; i < count; ++i) {
      D3DVERTEXELEMENT9& element = elements[i];
      const uint8_t stream = script.Byte();
      element.Stream = stream < 0xF0 ? 0 : stream == 0xFF ? 0xFF : stream & 0xF;
      const uint8_t offset = script.Byte();
      element.Offset = offset < 0xF0 ? offset : static_cast<WORD>(script.Integer());
      // Below 0x80 the types and usages of everyday layouts, else any of them and a few beyond.
      static constexpr BYTE kTypes[] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4,
                                        D3DDECLTYPE_D3DCOLOR};
      static constexpr BYTE kUsages[] = {D3DDECLUSAGE_POSITION, D3DDECLUSAGE_POSITIONT, D3DDECLUSAGE_COLOR,
                                         D3DDECLUSAGE_TEXCOORD};
      const uint8_t type = script.Byte();
      element.Type = type < 0x80 ? kTypes[type % 4] : type % 19;
      element.Method = script.Byte() % 8;
      const uint8_t usage = script.Byte();
      element.Usage = usage < 0x80 ? kUsages[usage % 4] : usage % 15;
      element.UsageIndex = script.Byte() % 10;
    }
    elements[count] = D3DDECL_END();
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (SUCCEEDED(device->CreateVertexDeclaration(elements, &declaration))) Put(declarations, slot, declaration);
  }

  // Locks a surface or a texture's level, with any rectangle, and writes the rectangle; a lock may
  // be left held, for the calls after it to meet.
  void LockAndWrite(Script& script) {
    const uint8_t which = script.Byte();
    const UINT level = script.Byte() % 4;
    RECT area;
    const RECT* rect = ReadRect(script, &area);
    const uint8_t seed = script.Byte();
    D3DLOCKED_RECT locked;
    D3DSURFACE_DESC description;
    if (which & 0x10) {
      IDirect3DTexture9* texture = Texture(which & 0xEF);
      if (!texture || FAILED(texture->GetLevelDesc(level, &description))) return;
      if (FAILED(texture->LockRect(level, &locked, rect, 0))) return;
      FillLocked(locked, description.Format, WholeOrRect(description, rect), seed);
      if (!(which & 0x20)) texture->UnlockRect(level);
    } else {
      IDirect3DSurface9* surface = Surface(which);
      if (!surface || FAILED(surface->GetDesc(&description))) return;
      if (FAILED(surface->LockRect(&locked, rect, 0))) return;
      FillLocked(locked, description.Format, WholeOrRect(description, rect), seed);
      if (!(which & 0x20)) surface->UnlockRect();
    }
  }

  // The bindings: a texture, the target, the depth surface, the stream, the indices, a vertex
  // format or a declaration.
  void Bind(Script& script) {
    const uint8_t kind = script.Byte() % 7, which = script.Byte();
    switch (kind) {
      case 0:
        device->SetTexture(script.Byte() % 9, Texture(which));
        break;
      case 1:
        device->SetRenderTarget(script.Byte() % 2, Surface(which));
        break;
      case 2:
        device->SetDepthStencilSurface(Surface(which));
        break;
      case 3: {
        const uint8_t stream = script.Byte();
        const UINT offset = script.Integer(), stride = script.Integer();
        if (SUCCEEDED(
                device->SetStreamSource(stream < 0xF0 ? 0 : stream & 0xF, Get(vertexBuffers, which), offset, stride)))
          streamStride = stride;
        break;
      }
      case 4:
        device->SetIndices(Get(indexBuffers, which));
        break;
      case 5:
        device->SetFVF(which < 0xF0 ? kFvfs[which % std::size(kFvfs)] : script.Word());
        break;
      case 6:
        device->SetVertexDeclaration(Get(declarations, which));
        break;
    }
  }

  // Clear with up to three rectangles (or a count without them), any flags, colour, depth and
  // stencil.
  void Clear(Script& script) {
    const uint8_t count = script.Byte() % 4;
    RECT rects[3];
    for (uint8_t i = 0; i < count; ++i) ReadRect(script, &rects[i]);
    const bool withRects = script.Byte() % 4 != 0;
    const DWORD flags = script.Byte() % 8;
    const D3DCOLOR color = script.Word();
    const float z = script.Float();
    device->Clear(count, withRects ? rects : nullptr, flags, color, z, script.Integer());
  }

  // Reset to a back buffer of another size and format, with or without a depth surface.
  void Reset(Script& script) {
    static constexpr D3DFORMAT kFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,  D3DFMT_X1R5G5B5,
                                             D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, D3DFMT_A4R4G4B4};
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = ReadSize(script);
    parameters.BackBufferHeight = ReadSize(script);
    const uint8_t choice = script.Byte();
    parameters.BackBufferFormat = kFormats[choice % std::size(kFormats)];
    parameters.SwapEffect = D3DSWAPEFFECT_COPY;
    parameters.hDeviceWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(1));
    parameters.Windowed = TRUE;
    parameters.EnableAutoDepthStencil = (choice >> 4) & 1;
    parameters.AutoDepthStencilFormat = (choice >> 5) & 1 ? D3DFMT_D24S8 : D3DFMT_D16;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    device->Reset(&parameters);
  }
};

}  // namespace d3d9_fuzz
