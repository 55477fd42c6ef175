// The software Direct3D 9 device's whole interface, as a program may call it through the installed
// platform headers: the input is a script of calls on a device made for it, with any arguments.
// Resources of every format and pool, sizes up to a few hundred texels where the input asks;
// vertex and index buffers with any length, stride, offset, start, base and range, 16- and 32-bit
// indices; vertex declarations of any type, usage, index and offset; the copies between surfaces
// (UpdateSurface, UpdateTexture, StretchRect, ColorFill, GetRenderTargetData) and Present with any
// rectangles and points; render-target textures bound as the target and sampled at once. The device
// must refuse or draw, never overrun, overflow or hang.
//
// The input: a header byte (the back buffer's format, and whether it has a depth surface), then
// calls, each an operation byte (modulo kOperationCount, in the order of the switch below) and its
// arguments. Floats and integers are read as d3d9_script.h says. Objects live in a few slots of
// each kind; making one into a slot releases what it held, and everything is released, the device
// last, when the input ends, so nothing outlives an input.
// Seeds: fuzz/corpus/d3d9_interface, written by fuzz/d3d9_interface_seeds.py.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "d3d9_interface_objects.h"
#include "d3d9_script.h"
#include "platform/d3d9.h"
#include "platform/testing.h"

namespace {

using d3d9_fuzz::Objects;

// Few enough that an input runs in a few ms.
constexpr int kMaxCalls = 48;
// What a user-pointer draw's vertices and indices may take from the target, at most.
constexpr uint64_t kMaxUserBytes = 64 << 10;

// The vertex count a primitive count names, as the platform counts it (0 for an unknown type).
uint64_t VerticesFor(uint32_t type, uint64_t primitives) {
  switch (type) {
    case D3DPT_POINTLIST:
      return primitives;
    case D3DPT_LINELIST:
      return primitives * 2;
    case D3DPT_LINESTRIP:
      return primitives + 1;
    case D3DPT_TRIANGLELIST:
      return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      return primitives + 2;
    default:
      return 0;
  }
}

// The vertex data a user-pointer draw hands over must hold what the call names. A call that names
// vertices from `first` to `first + count - 1` gets its bytes zero-padded up to the last; a call
// whose last vertex would start past 2^64 bytes names memory no caller has, and goes to the device
// as it is, which must refuse it. Anything between is left uncalled: the device would be right to
// read it. False where the call is left.
bool FitUserVertices(uint64_t first, uint64_t count, uint64_t stride, std::vector<uint8_t>* vertices) {
  if (count == 0) return true;
  const unsigned __int128 last = static_cast<unsigned __int128>(first + count - 1) * stride;
  if (last >> 64) return true;
  const unsigned __int128 end = last + stride;
  if (end > kMaxUserBytes) return false;
  if (vertices->size() < end) vertices->resize(static_cast<size_t>(end));
  return true;
}

// A draw's primitive type: the six, and 0 and 7 beyond them.
uint32_t PrimitiveType(d3d9_fuzz::Script& script) { return script.Byte() % 8; }

void Draw(d3d9_fuzz::Script& script, Objects& objects, int kind) {
  IDirect3DDevice9* device = objects.device;
  // The stream's stride takes part in a draw from buffers as the call's own arguments do.
  if (kind <= 1) script.NoteMagnitude(objects.streamStride);
  switch (kind) {
    case 0: {
      const uint32_t type = PrimitiveType(script);
      const UINT start = script.Integer();
      device->DrawPrimitive(type, start, script.Integer());
      break;
    }
    case 1: {
      const uint32_t type = PrimitiveType(script);
      const INT base = static_cast<INT>(script.Integer());
      const UINT minimum = script.Integer(), count = script.Integer(), start = script.Integer();
      device->DrawIndexedPrimitive(type, base, minimum, count, start, script.Integer());
      break;
    }
    case 2: {
      const uint32_t type = PrimitiveType(script);
      const UINT primitives = script.Integer(), stride = script.Integer();
      std::vector<uint8_t> vertices = objects.ReadVertexSlots(script);
      // A type the platform has no count for, or a count past the caps' largest (0xFFFFF), names no
      // vertices: the device must refuse the call before it reads any.
      const uint64_t used = primitives <= 0xFFFFF ? VerticesFor(type, primitives) : 0;
      if (!FitUserVertices(0, used, stride, &vertices)) break;
      if (vertices.empty()) vertices.resize(4);
      device->DrawPrimitiveUP(type, primitives, vertices.data(), stride);
      break;
    }
    case 3: {
      const uint32_t type = PrimitiveType(script);
      const UINT minimum = script.Integer(), count = script.Integer(), primitives = script.Integer();
      const uint8_t formatByte = script.Byte();
      const D3DFORMAT format = formatByte % 3 == 0 ? D3DFMT_INDEX16 : formatByte % 3 == 1 ? D3DFMT_INDEX32 : formatByte;
      const UINT stride = script.Integer();
      // The indices are the script's bytes as they are, as many as the call reads (none where it
      // names no vertices, as above).
      const uint64_t used = primitives <= 0xFFFFF ? VerticesFor(type, primitives) : 0;
      const uint64_t indexBytes = used * (format == D3DFMT_INDEX16 ? 2 : 4);
      if (indexBytes > kMaxUserBytes) break;
      std::vector<uint8_t> indices(std::max<uint64_t>(indexBytes, 4));
      for (uint64_t i = 0; i < indexBytes; ++i) indices[i] = script.Byte();
      std::vector<uint8_t> vertices = objects.ReadVertexSlots(script);
      if (!FitUserVertices(minimum, count, stride, &vertices)) break;
      if (vertices.empty()) vertices.resize(4);
      device->DrawIndexedPrimitiveUP(type, minimum, count, primitives, indices.data(), format, vertices.data(), stride);
      break;
    }
  }
}

void Copy(d3d9_fuzz::Script& script, Objects& objects, int kind) {
  IDirect3DDevice9* device = objects.device;
  switch (kind) {
    case 0: {
      IDirect3DSurface9* source = objects.Surface(script.Byte());
      RECT area;
      const RECT* sourceRect = objects.ReadRect(script, &area);
      IDirect3DSurface9* destination = objects.Surface(script.Byte());
      POINT point;
      device->UpdateSurface(source, sourceRect, destination, objects.ReadPoint(script, &point));
      break;
    }
    case 1: {
      IDirect3DBaseTexture9* source = objects.Texture(script.Byte());
      device->UpdateTexture(source, objects.Texture(script.Byte()));
      break;
    }
    case 2: {
      IDirect3DSurface9* source = objects.Surface(script.Byte());
      RECT from, to;
      const RECT* sourceRect = objects.ReadRect(script, &from);
      IDirect3DSurface9* destination = objects.Surface(script.Byte());
      const RECT* destinationRect = objects.ReadRect(script, &to);
      device->StretchRect(source, sourceRect, destination, destinationRect, script.Byte() % 5);
      break;
    }
    case 3: {
      IDirect3DSurface9* surface = objects.Surface(script.Byte());
      RECT area;
      const RECT* rect = objects.ReadRect(script, &area);
      device->ColorFill(surface, rect, script.Word());
      break;
    }
    case 4: {
      IDirect3DSurface9* source = objects.Surface(script.Byte());
      device->GetRenderTargetData(source, objects.Surface(script.Byte()));
      break;
    }
    case 5: {
      RECT from, to;
      const uint8_t through = script.Byte();
      const RECT* source = objects.ReadRect(script, &from);
      const RECT* destination = objects.ReadRect(script, &to);
      if (through % 2) {
        IDirect3DSwapChain9* chain = nullptr;
        if (SUCCEEDED(device->GetSwapChain(0, &chain))) {
          chain->Present(source, destination, nullptr, nullptr, 0);
          chain->Release();
        }
      } else {
        device->Present(source, destination, nullptr, nullptr);
      }
      break;
    }
  }
}

void SetStates(d3d9_fuzz::Script& script, Objects& objects, int kind) {
  IDirect3DDevice9* device = objects.device;
  switch (kind) {
    case 0: {
      const D3DRENDERSTATETYPE state = objects.ReadRenderState(script);
      device->SetRenderState(state, objects.ReadStateValue(script));
      break;
    }
    case 1: {
      const DWORD stage = script.Byte() % 9;
      const D3DTEXTURESTAGESTATETYPE state = objects.ReadStageState(script);
      device->SetTextureStageState(stage, state, objects.ReadStateValue(script));
      break;
    }
    case 2: {
      const DWORD sampler = script.Byte() % 9;
      const D3DSAMPLERSTATETYPE state = objects.ReadSamplerState(script);
      device->SetSamplerState(sampler, state, objects.ReadStateValue(script));
      break;
    }
    case 3: {
      const D3DTRANSFORMSTATETYPE state = objects.ReadTransformState(script);
      const D3DMATRIX matrix = objects.ReadMatrix(script);
      device->SetTransform(state, &matrix);
      break;
    }
    case 4: {
      D3DVIEWPORT9 viewport;
      viewport.X = script.Integer();
      viewport.Y = script.Integer();
      viewport.Width = script.Integer();
      viewport.Height = script.Integer();
      viewport.MinZ = script.Float();
      viewport.MaxZ = script.Float();
      device->SetViewport(&viewport);
      break;
    }
    case 5: {
      RECT scissor;
      objects.ReadRect(script, &scissor);
      device->SetScissorRect(&scissor);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static IDirect3D9* const direct3d = [] {
    // The adapter offers the DXT formats only when told to.
    platform::testing::Direct3DSwitches switches;
    switches.offerDxtFormats = true;
    platform::testing::SetDirect3DSwitches(switches);
    // Presents are kept as the last frame, so the pixels a present hands on are read in full.
    platform::testing::KeepPresentedFrames(true);
    return Direct3DCreate9(D3D_SDK_VERSION);
  }();
  static const int liveBefore = platform::testing::LiveDirect3DObjects();
  d3d9_fuzz::Script script{{data, size}};
  Objects objects;
  if (!objects.MakeDevice(direct3d, script.Byte())) return 0;
  IDirect3DDevice9* device = objects.device;
  for (int call = 0; call < kMaxCalls && !script.Done(); ++call) {
    script.ForgetMagnitudes();
    uint32_t kind = 0;
    const uint8_t operation = script.Byte() % Objects::kOperationCount;
    switch (operation) {
      case 0:
        objects.MakeTexture(script);
        break;
      case 1:
        objects.MakeSurface(script);
        break;
      case 2:
        objects.TakeSurface(script);
        break;
      case 3:
        objects.MakeVertexBuffer(script);
        break;
      case 4:
        objects.MakeIndexBuffer(script);
        break;
      case 5:
        objects.WriteBuffer(script);
        break;
      case 6:
        objects.MakeDeclaration(script);
        break;
      case 7:
        objects.LockAndWrite(script);
        break;
      case 8:
        objects.Bind(script);
        break;
      case 9:
        kind = script.Byte() % 6;
        SetStates(script, objects, kind);
        break;
      case 10:
        device->BeginScene();
        break;
      case 11:
        device->EndScene();
        break;
      case 12:
        kind = script.Byte() % 4;
        Draw(script, objects, kind);
        break;
      case 13:
        kind = script.Byte() % 6;
        Copy(script, objects, kind);
        break;
      case 14:
        objects.Clear(script);
        break;
      case 15:
        objects.Reset(script);
        break;
    }
    // Only the draws and the copies, whose integers name ranges, rectangles and points: the other
    // calls' values would only spread the corpus thin.
    if (operation == 12 || operation == 13) script.Profile(operation << 4 | kind);
  }
  objects.ReleaseAll();
  // Every object the input made is gone with the device: one left over would be a count the device
  // lost, and would carry this input's state into the next.
  if (platform::testing::LiveDirect3DObjects() != liveBefore) __builtin_trap();
  return 0;
}
