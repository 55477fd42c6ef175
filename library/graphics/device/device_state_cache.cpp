// The device state cache: shadowed setters, the grid strip drawer, the model vertex declarations,
// and the set-up, re-apply and restore passes that send the whole cache with the force flag on.
#include "graphics/device/device_state_cache.h"

#include <cstring>

#include "graphics/device/blend_state.h"
#include "graphics/device/device_buffers.h"
#include "graphics/graphs/draw_state.h"
#include "graphics/graphs/screen_settings.h"
#include "graphics/models/camera.h"

// The single cache that every setter here reads and writes through Cache(); its shadow fields hold
// the value last sent, which lets an equal request return without a device call.
DeviceStateCache g_deviceStateCache;

namespace {

DeviceStateCache& Cache() { return g_deviceStateCache; }
IDirect3DDevice9* Device() { return g_renderDevice.Device; }

// Float render states such as fog start, end and density take the float's bit pattern as their
// DWORD; memcpy copies the four bytes without a numeric conversion.
DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// Collapses any failing HRESULT to -1 and every success code to 0, the convention the setters here
// return.
int ResultOf(HRESULT result) { return FAILED(result) ? -1 : 0; }

// An equal request returns 0 at once unless ForceApply is set; otherwise pending batched vertices
// are drawn first so they keep the old state. The shadow takes the new value before the device
// call, so it records the value even when the call fails. The device pointer is not checked here.
int SendSamplerState(int stage, D3DSAMPLERSTATETYPE type, int* shadow, int value) {
  if (*shadow == value && !Cache().ForceApply) return 0;
  FlushVertexBatch();
  *shadow = value;
  return ResultOf(Device()->SetSamplerState(static_cast<DWORD>(stage), type, static_cast<DWORD>(value)));
}

// Copies the sixteen floats row for row; Matrix4 and D3DMATRIX share the layout, so the
// fixed-function transforms are not transposed.
D3DMATRIX DeviceMatrix(const Matrix4& matrix) {
  D3DMATRIX out;
  std::memcpy(out.m, matrix.m, sizeof(out.m));
  return out;
}

// Writes rows of the transposed matrix into four constant registers (shadowed; sent while the
// library's shaders are in use).
void SetTransposedConstants(int first, const Matrix4& matrix) {
  // transposed[r][c] = m[c][r], so register first + r receives column r of the matrix: the view
  // goes to registers 6-9, the projection to 2-5.
  float transposed[4][4];
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column) transposed[row][column] = matrix.m[column][row];
  SetVertexShaderConstants(first, &transposed[0][0], 4);
}

void SetFogConstants() {
  DeviceStateCache& cache = Cache();
  // Register 10 holds end / (end - start), -1 / (end - start), the density and a fixed constant,
  // so linear fog is x + d * y. With start 0 and end 100 that is 1.0 and -0.01, and a depth of 50
  // gives 0.5. An equal start and end writes 0 and 0 instead of dividing by zero.
  float range = cache.FogEnd - cache.FogStart;
  float constants[4] = {range != 0.0f ? cache.FogEnd / range : 0.0f, range != 0.0f ? -1.0f / range : 0.0f,
                        cache.FogDensity, 2.7182817f};
  SetVertexShaderConstants(10, constants, 1);
}

int SetShaderConstants(float (*shadow)[4], int registers, int start, const float* data, int count, bool vertex) {
  // Rejects a negative start or count, a null source, or a range past the register file; count >
  // registers - start tests start + count without the sum overflowing. A count of 0 passes and
  // sends nothing.
  if (start < 0 || count < 0 || count > registers - start || !data) return -1;
  // The shadow is updated even with no device or with the library's shaders not in use, so
  // RestoreDeviceStates can send the whole file later.
  std::memcpy(shadow[start], data, sizeof(float) * 4 * static_cast<size_t>(count));
  if (!Device() || !Cache().LibraryShadersInUse || count == 0) return 0;
  FlushVertexBatch();
  SelectShaderConstantSet(0);  // A caller's constants give way to the library's whole set first.
  HRESULT result = vertex ? Device()->SetVertexShaderConstantF(static_cast<UINT>(start), data, static_cast<UINT>(count))
                          : Device()->SetPixelShaderConstantF(static_cast<UINT>(start), data, static_cast<UINT>(count));
  return ResultOf(result);
}

// One address (U, V or W) of one stage or, for stage -1, of all eight (sent from stage 7 down).
int SetAddress(int (&shadows)[kStageCount], D3DSAMPLERSTATETYPE type, int mode, int stage) {
  // A stage above 7 fails; any negative stage stands for all eight. Without a device the call
  // succeeds and the shadows stay as they were.
  if (stage > 7) return -1;
  if (!Device()) return 0;
  int result = 0;
  // For stage -1 the loop runs s = 7 down to 0; for stage 3 only s = 3. Only the last send's
  // result is returned, so a failure on a higher stage is not reported.
  for (int s = stage < 0 ? 7 : stage; s >= (stage < 0 ? 0 : stage); --s)
    result = SendSamplerState(s, type, &shadows[s], mode);
  return result;
}

// A texture stage as a new device holds it: stage 0 modulates its texture by the diffuse colour
// and takes the texture's alpha, the others are off.
StageRecord DeviceDefaultStage(int stage) {
  StageRecord record;
  record.Texture = nullptr;
  // Each stage reads the texture coordinate set of its own number, as a new device does.
  record.TexCoordIndex = stage;
  record.ResultToTemp = 0;
  record.AlphaArg1 = D3DTA_TEXTURE;
  record.AlphaArg2 = D3DTA_CURRENT;
  record.AlphaOp = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
  record.ColorArg1 = D3DTA_TEXTURE;
  record.ColorArg2 = D3DTA_CURRENT;
  record.ColorOp = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
  return record;
}

// Vertex register 0, sent by ResetStageAndShaderStates.
const float kVertexC0[4] = {0.0f, 1.0f, 0.0f, 0.0f};
// Pixel register 0, sent alongside kVertexC0.
const float kPixelC0[4] = {0.0f, 0.5f, 1.0f, 2.0f};

}  // namespace

// ---- Generic sends ----

int SendNewRenderState(D3DRENDERSTATETYPE state, int* shadow, int value, DWORD sent) {
  // No shadow comparison here: the caller has already decided to send. The shadow keeps the
  // caller's value while the device gets `sent`, which may be mapped, as the material-source
  // setters pass a D3DMCS value for a 0/1 flag.
  FlushVertexBatch();
  *shadow = value;
  return ResultOf(Device()->SetRenderState(state, sent));
}

int SendTextureStageState(int stage, D3DTEXTURESTAGESTATETYPE type, uint16_t* shadow, int value) {
  // Returns -1 without a device. Value and shadow are compared and stored in 16 bits, though the
  // full value is sent.
  if (!Device()) return -1;
  if (*shadow == static_cast<uint16_t>(value) && !Cache().ForceApply) return 0;
  FlushVertexBatch();
  *shadow = static_cast<uint16_t>(value);
  return ResultOf(Device()->SetTextureStageState(static_cast<DWORD>(stage), type, static_cast<DWORD>(value)));
}

int SendStageTexture(int stage, IDirect3DBaseTexture9* texture) {
  if (!Device()) return -1;
  StageRecord& record = Cache().Stages[stage];
  // The stage record's Texture field is the shadow; pointers are compared, so rebinding the same
  // texture is skipped unless forced.
  if (record.Texture == texture && !Cache().ForceApply) return 0;
  FlushVertexBatch();
  record.Texture = texture;
  return ResultOf(Device()->SetTexture(static_cast<DWORD>(stage), texture));
}

int SetDeviceFvf(DWORD fvf) {
  if (!Device()) return -1;
  // Unlike the other setters this does not flush the batch. ResetStageAndShaderStates zeroes
  // CurrentFvf so that the next non-zero format is always sent.
  if (Cache().CurrentFvf == fvf && !Cache().ForceApply) return 0;
  Cache().CurrentFvf = fvf;
  return ResultOf(Device()->SetFVF(fvf));
}

// ---- Sampler setters ----

int SendNewFilterMode(int mode) {
  DeviceStateCache& cache = Cache();
  FlushVertexBatch();
  // Rows are the modes, columns the magnification, minification and mip filters: mode 0 is point
  // with no mips, mode 1 linear with no mips, mode 2 linear magnification, anisotropic
  // minification and linear mips.
  static const int kFilters[3][3] = {{D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
                                     {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
                                     {D3DTEXF_LINEAR, D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR}};
  // An out-of-range mode returns -1 after the flush and leaves FilterMode unchanged.
  if (mode < 0 || mode > 2) return -1;
  // Only stages below StagesInUse are sent, each through its own shadows.
  for (int stage = 0; stage < cache.StagesInUse; ++stage) {
    SendSamplerState(stage, D3DSAMP_MAGFILTER, &cache.MagFilter[stage], kFilters[mode][0]);
    SendSamplerState(stage, D3DSAMP_MINFILTER, &cache.MinFilter[stage], kFilters[mode][1]);
    SendSamplerState(stage, D3DSAMP_MIPFILTER, &cache.MipFilter[stage], kFilters[mode][2]);
  }
  cache.FilterMode = mode;
  return 0;
}

int SendNewMaxAnisotropy(int value) {
  DeviceStateCache& cache = Cache();
  FlushVertexBatch();
  // Per stage the shadow alone decides, also when forced.
  for (int stage = 0; stage < cache.StagesInUse; ++stage)
    if (cache.StageMaxAnisotropy[stage] != value) {
      cache.StageMaxAnisotropy[stage] = value;
      // The result is not checked; the function returns 0 regardless.
      Device()->SetSamplerState(static_cast<DWORD>(stage), D3DSAMP_MAXANISOTROPY, static_cast<DWORD>(value));
    }
  // Recorded even though stages not in use keep their old per-stage shadow.
  cache.MaxAnisotropy = value;
  return 0;
}

int SetDeviceTextureAddress(int mode, int stage) {
  if (stage > 7) return -1;
  if (!Device()) return 0;
  int result = 0;
  // Same stage rules as SetAddress, but U, V and W together; the returned result is that of the W
  // send on the last stage visited.
  for (int s = stage < 0 ? 7 : stage; s >= (stage < 0 ? 0 : stage); --s) {
    SendSamplerState(s, D3DSAMP_ADDRESSU, &Cache().AddressU[s], mode);
    SendSamplerState(s, D3DSAMP_ADDRESSV, &Cache().AddressV[s], mode);
    result = SendSamplerState(s, D3DSAMP_ADDRESSW, &Cache().AddressW[s], mode);
  }
  return result;
}

int SetDeviceTextureAddressU(int mode, int stage) {
  // U alone, with the stage rules of SetAddress; V and W below likewise.
  return SetAddress(Cache().AddressU, D3DSAMP_ADDRESSU, mode, stage);
}
int SetDeviceTextureAddressV(int mode, int stage) {
  return SetAddress(Cache().AddressV, D3DSAMP_ADDRESSV, mode, stage);
}
int SetDeviceTextureAddressW(int mode, int stage) {
  return SetAddress(Cache().AddressW, D3DSAMP_ADDRESSW, mode, stage);
}

// ---- Render-state setters ----

int SetDiffuseMaterialSource(int flag) {
  // Without a device this returns 0 and the shadow is untouched. A nonzero flag takes the diffuse
  // colour from the vertex's first colour, zero from the material.
  if (!Device()) return 0;
  return SendMappedRenderState(D3DRS_DIFFUSEMATERIALSOURCE, &Cache().DiffuseMaterialSource, flag,
                               flag ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
}

int SetSpecularMaterialSource(int flag) {
  // The same for specular, using the vertex's second colour.
  if (!Device()) return 0;
  return SendMappedRenderState(D3DRS_SPECULARMATERIALSOURCE, &Cache().SpecularMaterialSource, flag,
                               flag ? D3DMCS_COLOR2 : D3DMCS_MATERIAL);
}

int SetDeviceTextureTransform(int stage, int flag, const Matrix4* matrix) {
  DeviceStateCache& cache = Cache();
  // Flag 1 turns the transform on with the given matrix, which must not be null; any other flag
  // turns it off. COUNT3 makes the stage pass three transformed coordinates on.
  if (!Device() || stage > 7 || (flag == 1 && !matrix)) return -1;
  // A negative stage covers stages 0 to 3 only and sends every state without comparing shadows.
  if (stage < 0) {
    FlushVertexBatch();
    for (int s = 0; s < 4; ++s) {
      cache.TextureTransformOn[s] = flag == 1;
      if (flag == 1) {
        cache.TextureTransform[s] = *matrix;
        D3DMATRIX sent = DeviceMatrix(*matrix);
        Device()->SetTextureStageState(static_cast<DWORD>(s), D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
        Device()->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + s), &sent);
      } else {
        Device()->SetTextureStageState(static_cast<DWORD>(s), D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
      }
    }
    return 0;
  }
  int wasOn = cache.TextureTransformOn[stage];
  // Already off and asked off: nothing is sent and the batch is not flushed.
  if (!wasOn && flag == 0) return 0;
  FlushVertexBatch();
  if (flag == 1) {
    // The flags state is sent only on the off-to-on change; RestoreDeviceStates clears
    // TextureTransformOn before calling so that it goes out again. The matrix itself is sent on
    // every call with flag 1.
    if (!wasOn) Device()->SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3);
    cache.TextureTransform[stage] = *matrix;
    D3DMATRIX sent = DeviceMatrix(*matrix);
    Device()->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage), &sent);
    cache.TextureTransformOn[stage] = 1;
  } else {
    Device()->SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    cache.TextureTransformOn[stage] = 0;
  }
  return 0;
}

// ---- Fog ----

int SetDeviceFogMode(int mode) {
  DeviceStateCache& cache = Cache();
  if (!Device()) return -1;
  // The mode is compared with its shadow here, before SendRenderState.
  if (mode == cache.FogMode && !cache.ForceApply) return 0;
  int result = SendRenderState(D3DRS_FOGVERTEXMODE, &cache.FogMode, mode);
  if (cache.LibraryShadersInUse) {
    // Boolean registers 0-3 select linear, exponential, squared exponential and any fog for the
    // library's shaders; D3DFOG_EXP gives {0, 1, 0, 1}. They are sent only when the mode changes
    // or the pass is forced.
    BOOL modes[4] = {mode == D3DFOG_LINEAR, mode == D3DFOG_EXP, mode == D3DFOG_EXP2, mode != D3DFOG_NONE};
    Device()->SetVertexShaderConstantB(0, modes, 4);
  }
  return result;
}

int SetDeviceFogColor(uint32_t color) {
  // SendRenderState takes an int shadow, so the unsigned colour goes through a local that is
  // written back afterwards.
  int shadow = static_cast<int>(Cache().FogColor);
  int result = SendRenderState(D3DRS_FOGCOLOR, &shadow, static_cast<int>(color));
  Cache().FogColor = static_cast<uint32_t>(shadow);
  return result;
}

int SetDeviceFogStartEnd(float start, float end) {
  DeviceStateCache& cache = Cache();
  if (!Device()) return -1;
  // The batch is flushed on every call, even when neither value changes.
  FlushVertexBatch();
  // Start and end are compared separately and the fog register is recomputed after each; when both
  // change it is sent twice, the first time with the new start and the old end. Only ForceApply
  // equal to 1 forces the send.
  if (start != cache.FogStart || cache.ForceApply == 1) {
    cache.FogStart = start;
    Device()->SetRenderState(D3DRS_FOGSTART, FloatBits(start));
    SetFogConstants();
  }
  if (end != cache.FogEnd || cache.ForceApply == 1) {
    cache.FogEnd = end;
    Device()->SetRenderState(D3DRS_FOGEND, FloatBits(end));
    SetFogConstants();
  }
  return 0;
}

int SetDeviceFogDensity(float density) {
  DeviceStateCache& cache = Cache();
  if (!Device()) return -1;
  if (density == cache.FogDensity && !cache.ForceApply) return 0;
  FlushVertexBatch();
  cache.FogDensity = density;
  // The density is the third component of the fog register, so the register is recomputed here
  // too.
  SetFogConstants();
  return ResultOf(Device()->SetRenderState(D3DRS_FOGDENSITY, FloatBits(density)));
}

// ---- Viewport, scissor and transforms ----

int SetDeviceViewport(const D3DVIEWPORT9* viewport) {
  RenderDeviceState& state = g_renderDevice;
  if (!Device() || !viewport) return -1;
  const D3DVIEWPORT9& shadow = state.Viewport;
  // Only position and size are compared; a request differing in MinZ or MaxZ alone is not sent.
  if (viewport->X == shadow.X && viewport->Y == shadow.Y && viewport->Width == shadow.Width &&
      viewport->Height == shadow.Height && !Cache().ForceApply)
    return 0;
  FlushVertexBatch();
  // An open scene is ended before the viewport changes.
  EndSceneIfOpen();
  HRESULT result = Device()->SetViewport(viewport);
  // On failure the error code is logged and the shadow keeps the old viewport; the scissor setter
  // below stores its shadow before the call instead.
  if (FAILED(result)) {
    char line[96];
    FormatText(line, sizeof(line), "ビューポートのセットに失敗しました ErrorCode %x\n", static_cast<unsigned>(result));
    AddLogText(line);
    return -1;
  }
  state.Viewport = *viewport;
  return 0;
}

int SetDeviceViewportRect(int x1, int y1, int x2, int y2) {
  // Corners become origin and size with depth 0 to 1: (10, 20, 110, 70) gives x 10, y 20, width
  // 100, height 50.
  D3DVIEWPORT9 viewport = {static_cast<DWORD>(x1),
                           static_cast<DWORD>(y1),
                           static_cast<DWORD>(x2 - x1),
                           static_cast<DWORD>(y2 - y1),
                           0.0f,
                           1.0f};
  return SetDeviceViewport(&viewport);
}

int SetDeviceScissorRect(const RECT* rect) {
  RenderDeviceState& state = g_renderDevice;
  if (!Device() || !rect) return -1;
  const RECT& shadow = state.ScissorRect;
  if (rect->left == shadow.left && rect->top == shadow.top && rect->right == shadow.right &&
      rect->bottom == shadow.bottom && !Cache().ForceApply)
    return 0;
  FlushVertexBatch();
  EndSceneIfOpen();
  state.ScissorRect = *rect;
  return ResultOf(Device()->SetScissorRect(rect));
}

int SetDeviceViewTransform(const Matrix4* matrix) {
  DeviceStateCache& cache = Cache();
  if (!Device() || !matrix) return -1;
  // The view is sent on every call, without comparing against the shadow.
  FlushVertexBatch();
  cache.View = *matrix;
  D3DMATRIX sent = DeviceMatrix(*matrix);
  HRESULT result = Device()->SetTransform(D3DTS_VIEW, &sent);
  SetTransposedConstants(6, *matrix);
  // Lights 0-3 live in view space for the library's shaders.
  for (int i = 0; i < 4; ++i) {
    const D3DLIGHT9& light = cache.Lights[i];
    Vector3 position = {light.Position.x, light.Position.y, light.Position.z};
    Vector3 direction = {light.Direction.x, light.Direction.y, light.Direction.z};
    Vector3 viewPosition, viewDirection;
    // The position is transformed by the whole matrix, the direction by a copy with the
    // translation row cleared, so only the upper 3x3 part acts on it.
    TransformVector(&viewPosition, &position, matrix);
    Matrix4 rotation = *matrix;
    rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
    TransformVector(&viewDirection, &direction, &rotation);
    float registers[2][4] = {{viewPosition.x, viewPosition.y, viewPosition.z, 1.0f},
                             {viewDirection.x, viewDirection.y, viewDirection.z, 0.0f}};
    // Light i takes register 14 + 7i and the next: light 0 at 14 and 15, light 3 at 35 and 36; the
    // position with w 1, the direction with w 0.
    SetVertexShaderConstants(14 + 7 * i, &registers[0][0], 2);
  }
  // Only the fixed-function transform's result is returned; the constant sends are not checked.
  return ResultOf(result);
}

int SetDeviceProjectionTransform(const Matrix4* matrix) {
  if (!Device() || !matrix) return -1;
  FlushVertexBatch();
  Cache().Projection = *matrix;
  D3DMATRIX sent = DeviceMatrix(*matrix);
  HRESULT result = Device()->SetTransform(D3DTS_PROJECTION, &sent);
  // The projection's columns go to registers 2-5.
  SetTransposedConstants(2, *matrix);
  return ResultOf(result);
}

int SetVertexShaderConstants(int start, const float* data, int count) {
  return SetShaderConstants(Cache().VertexConstants, kVertexConstantCount, start, data, count, true);
}

int SetPixelShaderConstants(int start, const float* data, int count) {
  return SetShaderConstants(Cache().PixelConstants, kPixelConstantCount, start, data, count, false);
}

// ---- Blend selection ----

int SelectBlendTexture(IDirect3DBaseTexture9* texture, int borderParam, int borderRange) {
  DeviceStateCache& cache = Cache();
  // With no texture given and none held there is nothing to change, whatever the border values.
  if (!texture && !cache.BlendTexture) return 0;
  // -1 keeps the held parameter or range.
  if (borderParam == -1) borderParam = cache.BlendBorderParam;
  if (borderRange == -1) borderRange = cache.BlendBorderRange;
  if (texture == cache.BlendTexture && borderParam == cache.BlendBorderParam && borderRange == cache.BlendBorderRange)
    return 0;
  cache.BlendTexture = texture;
  cache.BlendBorderParam = borderParam;
  cache.BlendBorderRange = borderRange;
  // Only marks the blend dirty; the device sees the change when ApplyBlendState next runs.
  cache.BlendDirty = 1;
  return 0;
}

// ---- Grid strips ----

int DrawGridStrips(int columns, int rows, const TexturedVertex2D* vertices) {
  constexpr int kMaxIndices = 1000;
  // One row pair takes 2 x columns indices plus two joins; a wider grid cannot be drawn.
  if (columns < 2 || rows < 2 || 2 * columns + 2 > kMaxIndices || !vertices) return -1;
  if (!Device()) return -1;
  FlushVertexBatch();
  BeginSceneIfClosed();
  uint16_t indices[kMaxIndices];
  int held = 0;
  auto draw = [&]() {
    // Fewer than three indices form no triangle.
    if (held < 3) return;
    SetDeviceFvf(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // A strip's primitive count is its index count minus 2; all columns * rows vertices are
    // declared usable.
    Device()->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, static_cast<UINT>(columns * rows),
                                     static_cast<UINT>(held - 2), indices, D3DFMT_INDEX16, vertices,
                                     sizeof(TexturedVertex2D));
    held = 0;
  };
  // Vertices are row-major with `columns` per row; each row pair becomes one strip zigzagging
  // lower row, upper row, column by column, and pairs are joined by repeating the last index and
  // the next first one. With 3 columns and 3 rows: 3,0,4,1,5,2,2 then 6,6,3,7,4,8,5, fourteen
  // indices drawn as twelve triangles, four of them degenerate.
  for (int row = 0; row < rows - 1; ++row) {
    // When the next pair would not fit, the strip so far is drawn and the buffer restarts without
    // a join.
    if (held + 2 * columns + 2 > kMaxIndices) draw();
    bool joined = held > 0;
    if (joined) indices[held++] = static_cast<uint16_t>((row + 1) * columns);  // Leading copy: a degenerate join.
    for (int column = 0; column < columns; ++column) {
      indices[held++] = static_cast<uint16_t>((row + 1) * columns + column);
      indices[held++] = static_cast<uint16_t>(row * columns + column);
    }
    if (row < rows - 2) indices[held] = indices[held - 1], ++held;  // The pair's last index, repeated.
  }
  draw();
  return 0;
}

// ---- Vertex declarations ----

int CreateVertexDeclarations() {
  DeviceStateCache& cache = Cache();
  if (!Device()) return -1;
  struct Element {
    WORD offset;
    BYTE type;
    BYTE usage;
    BYTE index;
  };
  const BYTE F3 = D3DDECLTYPE_FLOAT3, F4 = D3DDECLTYPE_FLOAT4, C = D3DDECLTYPE_D3DCOLOR, U4 = D3DDECLTYPE_UBYTE4;
  const BYTE POS = D3DDECLUSAGE_POSITION, NRM = D3DDECLUSAGE_NORMAL, COL = D3DDECLUSAGE_COLOR,
             BI = D3DDECLUSAGE_BLENDINDICES, BW = D3DDECLUSAGE_BLENDWEIGHT;
  struct Base {
    Element elements[10];
    int count;
    // The byte offset just past the base elements, where the texture coordinates start.
    WORD extraFrom;
  };
  // The first index picks one normal or three (usage indices 0-2), the second no skin data or one
  // or two sets of UBYTE4 blend indices with FLOAT4 weights; the loops below add 0 to 8 texture
  // coordinates, 2 x 3 x 9 = 54 declarations in all.
  const Base bases[2][3] = {
      {{{{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, C, COL, 0}, {28, C, COL, 1}}, 4, 32},
       {{{0, F3, POS, 0}, {12, U4, BI, 0}, {16, F4, BW, 0}, {32, F3, NRM, 0}, {44, C, COL, 0}, {48, C, COL, 1}}, 6, 52},
       {{{0, F3, POS, 0},
         {12, U4, BI, 0},
         {16, U4, BI, 1},
         {20, F4, BW, 0},
         {36, F4, BW, 1},
         {52, F3, NRM, 0},
         {64, C, COL, 0},
         {68, C, COL, 1}},
        8,
        72}},
      {{{{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, F3, NRM, 1}, {36, F3, NRM, 2}, {48, C, COL, 0}, {52, C, COL, 1}},
        6,
        56},
       {{{0, F3, POS, 0},
         {12, U4, BI, 0},
         {16, F4, BW, 0},
         {32, F3, NRM, 0},
         {44, F3, NRM, 1},
         {56, F3, NRM, 2},
         {68, C, COL, 0},
         {72, C, COL, 1}},
        8,
        76},
       {{{0, F3, POS, 0},
         {12, U4, BI, 0},
         {16, U4, BI, 1},
         {20, F4, BW, 0},
         {36, F4, BW, 1},
         {52, F3, NRM, 0},
         {64, F3, NRM, 1},
         {76, F3, NRM, 2},
         {88, C, COL, 0},
         {92, C, COL, 1}},
        10,
        96}}};
  int result = 0;
  for (int tangent = 0; tangent < 2; ++tangent)
    for (int skin = 0; skin < 3; ++skin)
      for (int extra = 0; extra <= 8; ++extra) {
        const Base& base = bases[tangent][skin];
        // At most 10 base elements, 8 texture coordinates and the end marker: 19 of the 20.
        D3DVERTEXELEMENT9 elements[20];
        int n = 0;
        for (int i = 0; i < base.count; ++i)
          elements[n++] = {0,
                           base.elements[i].offset,
                           base.elements[i].type,
                           D3DDECLMETHOD_DEFAULT,
                           base.elements[i].usage,
                           base.elements[i].index};
        // Texture coordinate k is a FLOAT4 at extraFrom + 16k: for the unskinned single-normal
        // base with two sets, at 32 and 48.
        for (int k = 0; k < extra; ++k)
          elements[n++] = {0,
                           static_cast<WORD>(base.extraFrom + 16 * k),
                           F4,
                           D3DDECLMETHOD_DEFAULT,
                           D3DDECLUSAGE_TEXCOORD,
                           static_cast<BYTE>(k)};
        elements[n++] = D3DDECL_END();
        IDirect3DVertexDeclaration9*& slot = cache.VertexDeclarations[tangent][skin][extra];
        // An existing declaration is released first, so the whole build can be repeated.
        if (slot) slot->Release();
        slot = nullptr;
        // A failed creation leaves the slot null and makes the result -1, but the remaining
        // declarations are still built.
        if (FAILED(Device()->CreateVertexDeclaration(elements, &slot))) {
          slot = nullptr;
          result = -1;
        }
      }
  return result;
}

// ---- Life of the cache ----

void ClearDeviceStateWords() {
  // Only shadows are reset; no device call is made.
  DeviceStateCache& cache = Cache();
  cache.CurrentFvf = 0;
  cache.CallerVertexShader = nullptr;
  cache.CallerPixelShader = nullptr;
  cache.StagesInUse = 0;
  // 3 is outside the filter modes 0-2; SetupDeviceStateCache maps any such value to point
  // filtering.
  cache.FilterMode = 3;
  cache.MaxAnisotropy = 1;
  // A shadow that says what the device does not hold keeps an equal request from reaching it. The
  // stage and sampler shadows that no restore sends again start as the new device's defaults, and
  // the blend factors as no value: a restore re-sends a kept factor only when its shadow names one.
  for (int stage = 0; stage < kStageCount; ++stage) {
    cache.Stages[stage] = DeviceDefaultStage(stage);
    cache.MagFilter[stage] = cache.MinFilter[stage] = D3DTEXF_POINT;
    cache.MipFilter[stage] = D3DTEXF_NONE;
    cache.StageMaxAnisotropy[stage] = 1;
  }
  cache.SrcBlend = cache.DestBlend = cache.BlendOp = 0;
}

void SetDeviceStateWordsAfterCaps() {
  // The alpha reference as the device starts it; a texture factor no request matches (every one
  // is white in its colour bytes), so the first is always sent.
  Cache().AlphaRef = 0;
  Cache().TextureFactor = 255;
}

void ForgetBoundShaders() {
  // The caller's shaders are forgotten without being unbound, so ResetStageAndShaderStates will
  // not send a null shader for them.
  Cache().CallerVertexShader = nullptr;
  Cache().CallerPixelShader = nullptr;
}

void ReleaseVertexDeclarations() {
  for (auto& tangent : Cache().VertexDeclarations)
    for (auto& skin : tangent)
      for (IDirect3DVertexDeclaration9*& declaration : skin) {
        // Null slots are skipped and every slot is nulled, so a second call releases nothing
        // twice.
        if (declaration) declaration->Release();
        declaration = nullptr;
      }
}

int SetupDeviceStateCache() {
  DeviceStateCache& cache = Cache();
  IDirect3DDevice9* device = Device();
  if (!device) return -1;
  ResetVertexBatch();

  for (int stage = 0; stage < kStageCount; ++stage) {
    // Zero addresses in the draw state become CLAMP and are written back there, so the draw state
    // and the cache agree.
    if (g_drawState.AddressU[stage] == 0) g_drawState.AddressU[stage] = D3DTADDRESS_CLAMP;
    if (g_drawState.AddressV[stage] == 0) g_drawState.AddressV[stage] = D3DTADDRESS_CLAMP;
    if (g_drawState.AddressW[stage] == 0) g_drawState.AddressW[stage] = D3DTADDRESS_CLAMP;
    cache.AddressU[stage] = g_drawState.AddressU[stage];
    cache.AddressV[stage] = g_drawState.AddressV[stage];
    cache.AddressW[stage] = g_drawState.AddressW[stage];
    // These first states go straight to the device, outside the shadow comparisons.
    device->SetSamplerState(static_cast<DWORD>(stage), D3DSAMP_ADDRESSU, static_cast<DWORD>(cache.AddressU[stage]));
    device->SetSamplerState(static_cast<DWORD>(stage), D3DSAMP_ADDRESSV, static_cast<DWORD>(cache.AddressV[stage]));
    device->SetSamplerState(static_cast<DWORD>(stage), D3DSAMP_ADDRESSW, static_cast<DWORD>(cache.AddressW[stage]));
    // Modes 0-2 map to enum values 1-3, point, linear and anisotropic, used for all three filters
    // alike; any other mode, such as the 3 from ClearDeviceStateWords, gives point.
    int filter = cache.FilterMode >= 0 && cache.FilterMode <= 2 ? cache.FilterMode + 1
                                                                : static_cast<int>(D3DTEXF_POINT);
    cache.MagFilter[stage] = cache.MinFilter[stage] = cache.MipFilter[stage] = filter;
    device->SetSamplerState(static_cast<DWORD>(stage), D3DSAMP_MAGFILTER, static_cast<DWORD>(filter));
    device->SetSamplerState(static_cast<DWORD>(stage), D3DSAMP_MINFILTER, static_cast<DWORD>(filter));
    device->SetSamplerState(static_cast<DWORD>(stage), D3DSAMP_MIPFILTER, static_cast<DWORD>(filter));
    cache.StageMaxAnisotropy[stage] = 1;
    device->SetSamplerState(static_cast<DWORD>(stage), D3DSAMP_MAXANISOTROPY, 1);
  }

  // Fixed render states sent directly; the shadows below are set either to these values or to ones
  // ReapplyDeviceStates sends.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  device->SetRenderState(D3DRS_DITHERENABLE, FALSE);
  device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
  device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
  device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
  device->SetRenderState(D3DRS_FOGCOLOR, 0);
  device->SetRenderState(D3DRS_FOGSTART, FloatBits(0.0f));
  device->SetRenderState(D3DRS_FOGEND, FloatBits(1.0f));
  // Outline boxes are clipped by the scissor rectangle: the test must be on.
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);

  cache.StagesInUse = 0;
  for (int stage = 0; stage < kStageCount; ++stage) {
    cache.Stages[stage] = DeviceDefaultStage(stage);
    cache.TextureTransformOn[stage] = 0;
  }
  // 0 in the alpha and blend-factor shadows means no value; RestoreDeviceStates sends the alpha
  // function only when its shadow is nonzero.
  cache.AlphaFunc = cache.AlphaTestEnable = cache.AlphaBlendEnable = 0;
  cache.SrcBlend = cache.DestBlend = cache.BlendOp = 0;

  int width = g_screenSettings.Width, height = g_screenSettings.Height;
  g_renderDevice.Viewport = {0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0.0f, 1.0f};
  g_renderDevice.ScissorRect = {0, 0, width, height};
  // These shadows reach the device through ReapplyDeviceStates below, with the force flag on.
  cache.ZEnable = 1;
  cache.ZWriteEnable = 0;
  cache.ZFunc = D3DCMP_LESSEQUAL;
  cache.DepthBias = 0;
  cache.FillMode = D3DFILL_SOLID;
  cache.MainTexture = cache.BlendTexture = nullptr;
  cache.BlendBorderParam = cache.BlendBorderRange = cache.BlendMode = 0;
  cache.AlphaChannel = cache.ColorKey = cache.ColorModulation = cache.AlphaModulation = 0;
  cache.BlendDirty = 1;
  cache.TextureChanged = 0;
  cache.CullMode = 0;
  cache.SpecularEnable = 1;
  cache.FogEnable = cache.FogMode = 0;
  cache.FogColor = 0;
  cache.FogStart = 0.0f;
  cache.FogEnd = 1.0f;
  // Not sent here: the shadows take the device's own defaults.
  cache.FogDensity = 1.0f;
  cache.DiffuseMaterialSource = cache.SpecularMaterialSource = 1;
  cache.Material = D3DMATERIAL9{};
  // Set back to 3 after the sampler loop above has read FilterMode.
  cache.FilterMode = 3;
  cache.MaxAnisotropy = 1;
  cache.ShadeMode = D3DSHADE_FLAT;
  cache.LightingEnable = 1;

  // Sends the viewport and scissor stored above, the stage and shader defaults, the blend state
  // and the z, fill, cull and shade shadows.
  ReapplyDeviceStates();
  BeginSceneIfClosed();
  PrepareDeviceForDraw(nullptr, nullptr, 0);
  // ApplyBlendState returns -1 when nothing is dirty, so it is called only if the preparation left
  // the blend or textures marked changed.
  if (cache.BlendDirty || cache.TextureChanged) ApplyBlendState(1, nullptr, 0);

  // The batch is left holding one point at the origin.
  ResetVertexBatch();
  VertexBatch& batch = g_renderDevice.Batch;
  batch.Set3D = 0;
  batch.Kind = kBatchUntextured;
  batch.PrimitiveType = D3DPT_POINTLIST;
  // The point is written into the untextured cache and WritePointer moves one Vertex2D past it;
  // only x, y and z are set.
  auto* point = reinterpret_cast<Vertex2D*>(batch.Caches[kBatchUntextured]);
  point->x = point->y = point->z = 0.0f;
  batch.WritePointer = reinterpret_cast<uint8_t*>(point + 1);
  batch.PendingCount = 1;
  return 0;
}

int ReapplyDeviceStates() {
  DeviceStateCache& cache = Cache();
  if (!Device()) return -1;
  // With ForceApply set, each shadowed setter sends even a value equal to its shadow; it is
  // cleared at the end, also when this runs inside RestoreDeviceStates.
  cache.ForceApply = 1;
  // A copy, because the setter compares the request with the shadow and then overwrites the
  // shadow.
  D3DVIEWPORT9 viewport = g_renderDevice.Viewport;
  SetDeviceViewport(&viewport);
  RECT scissor = g_renderDevice.ScissorRect;
  SetDeviceScissorRect(&scissor);
  // Runs before the cull, shade and other setters, which send the shadowed values over the fixed
  // ones it writes.
  ResetStageAndShaderStates();
  SetDeviceFilterMode(cache.FilterMode);
  ApplyBlendState(1, nullptr, 0);
  SetDeviceZEnable(cache.ZEnable);
  SetDeviceZWriteEnable(cache.ZWriteEnable);
  SetDeviceZFunc(cache.ZFunc);
  SetDeviceDepthBias(cache.DepthBias);
  SetDeviceFillMode(cache.FillMode);
  SetDeviceCullMode(cache.CullMode);
  SetDeviceShadeMode(cache.ShadeMode);
  cache.ForceApply = 0;
  return 0;
}

int ResetStageAndShaderStates() {
  DeviceStateCache& cache = Cache();
  IDirect3DDevice9* device = Device();
  if (!device) return -1;
  FlushVertexBatch();
  // Stages 0-3 read coordinate sets 0, 1, 1 and 0.
  static const int kTexCoordIndices[4] = {0, 1, 1, 0};
  for (int stage = 0; stage < 4; ++stage) {
    // Only U and V, sent directly from the shadows; W and stages 4-7 are left as they are.
    device->SetSamplerState(static_cast<DWORD>(stage), D3DSAMP_ADDRESSU, static_cast<DWORD>(cache.AddressU[stage]));
    device->SetSamplerState(static_cast<DWORD>(stage), D3DSAMP_ADDRESSV, static_cast<DWORD>(cache.AddressV[stage]));
    cache.Stages[stage].TexCoordIndex = kTexCoordIndices[stage];
    device->SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_TEXCOORDINDEX,
                                 static_cast<DWORD>(kTexCoordIndices[stage]));
    // RESULTARG is touched only when TssArgTempCap is set.
    if (g_renderDevice.TssArgTempCap) {
      cache.Stages[stage].ResultToTemp = 0;
      device->SetTextureStageState(static_cast<DWORD>(stage), D3DTSS_RESULTARG, D3DTA_CURRENT);
    }
  }
  device->SetRenderState(D3DRS_SHADEMODE, static_cast<DWORD>(cache.ShadeMode));
  device->SetRenderState(D3DRS_LIGHTING, static_cast<DWORD>(cache.LightingEnable));
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_DITHERENABLE, FALSE);
  SetVertexShaderConstants(0, kVertexC0, 1);
  SetPixelShaderConstants(0, kPixelC0, 1);
  // A shader is unbound only if a caller's is recorded; clearing the records and CurrentFvf lets
  // the next shader or format request reach the device.
  if (cache.CallerVertexShader) device->SetVertexShader(nullptr);
  if (cache.CallerPixelShader) device->SetPixelShader(nullptr);
  cache.CallerVertexShader = nullptr;
  cache.CallerPixelShader = nullptr;
  cache.CurrentFvf = 0;
  return 0;
}

int RestoreDeviceStates() {
  DeviceStateCache& cache = Cache();
  IDirect3DDevice9* device = Device();
  if (!device) return -1;
  // Force stays on for the whole pass; ReapplyDeviceStates at the end clears it.
  cache.ForceApply = 1;
  device->SetRenderState(D3DRS_DITHERENABLE, FALSE);
  // Marked dirty so the ApplyBlendState calls below rebuild the blend, alpha-test and stage
  // states.
  cache.BlendDirty = 1;
  SetDeviceCullMode(cache.CullMode);
  SetDeviceFilterMode(cache.FilterMode);
  SetDeviceShadeMode(cache.ShadeMode);
  SetDeviceMaxAnisotropy(cache.MaxAnisotropy);
  for (int stage = 0; stage < kStageCount; ++stage) {
    // Each address shadow is sent as its own value; only the force flag gets it past the
    // comparison.
    SendSamplerState(stage, D3DSAMP_ADDRESSU, &cache.AddressU[stage], cache.AddressU[stage]);
    SendSamplerState(stage, D3DSAMP_ADDRESSV, &cache.AddressV[stage], cache.AddressV[stage]);
    SendSamplerState(stage, D3DSAMP_ADDRESSW, &cache.AddressW[stage], cache.AddressW[stage]);
    if (cache.TextureTransformOn[stage]) {
      // Cleared first so SetDeviceTextureTransform takes the off-to-on path and sends the flags
      // state.
      cache.TextureTransformOn[stage] = 0;
      SetDeviceTextureTransform(stage, 1, &cache.TextureTransform[stage]);
    }
  }
  SetDeviceFogEnable(cache.FogEnable);
  SetDeviceFogMode(cache.FogMode);
  SetDeviceFogColor(cache.FogColor);
  SetDeviceFogStartEnd(cache.FogStart, cache.FogEnd);
  SetDeviceFogDensity(cache.FogDensity);
  SetDeviceZEnable(cache.ZEnable);
  SetDeviceZWriteEnable(cache.ZWriteEnable);
  SetDeviceZFunc(cache.ZFunc);
  SetDeviceDepthBias(cache.DepthBias);
  SetDeviceFillMode(cache.FillMode);
  if (g_drawState.WorldMatrixSet) SetDeviceWorldMatrix(&g_drawState.WorldMatrix);
  SetDeviceViewTransform(&g_drawState.ViewMatrix);
  // From the camera's own matrices: they may have changed while there was no device to send to.
  SendDeviceProjection();
  device->SetMaterial(&cache.Material);
  SetDeviceSpecularEnable(cache.SpecularEnable);
  SetDiffuseMaterialSource(cache.DiffuseMaterialSource);
  SetSpecularMaterialSource(cache.SpecularMaterialSource);
  // The ambient floats are red, green, blue and alpha; {0.5, 0.25, 1, 1} becomes 0xFF7F3FFF,
  // truncation taking 127.5 to 127.
  D3DCOLOR ambient = D3DCOLOR_ARGB(
      static_cast<int>(cache.Ambient[3] * 255.0f), static_cast<int>(cache.Ambient[0] * 255.0f),
      static_cast<int>(cache.Ambient[1] * 255.0f), static_cast<int>(cache.Ambient[2] * 255.0f));
  device->SetRenderState(D3DRS_AMBIENT, ambient);
  SetDeviceLightingEnable(cache.LightingEnable);
  // Disabled lights too, so that enabling one later finds it; an index never given a light and
  // never enabled is not made on the new device.
  for (int i = 0; i < kCachedLightCount; ++i) {
    if (cache.LightStored[i]) device->SetLight(static_cast<DWORD>(i), &cache.Lights[i]);
    if (cache.LightStored[i] || cache.LightEnabled[i])
      device->LightEnable(static_cast<DWORD>(i), cache.LightEnabled[i] ? TRUE : FALSE);
  }
  const RECT& area = g_drawState.DrawArea;
  // Only a non-empty draw area replaces the viewport and scissor; ReapplyDeviceStates below sends
  // g_renderDevice's viewport, which then holds this one if its send succeeded.
  if (area.right > area.left && area.bottom > area.top) {
    SetDeviceViewportRect(area.left, area.top, area.right, area.bottom);
    SetDeviceScissorRect(&area);
  }
  // The whole shadowed register files, sent directly, only while the library's shaders are in use.
  if (cache.LibraryShadersInUse) {
    device->SetVertexShaderConstantF(0, &cache.VertexConstants[0][0], kVertexConstantCount);
    device->SetPixelShaderConstantF(0, &cache.PixelConstants[0][0], kPixelConstantCount);
  }
  // The configuration in force may keep the alpha test's reference and function as they are (an
  // untextured draw does); the new device must still get the values the shadows hold.
  SendRenderState(D3DRS_ALPHAREF, &cache.AlphaRef, cache.AlphaRef);
  // A shadow of 0 means no function is recorded, so nothing is sent.
  if (cache.AlphaFunc) SendRenderState(D3DRS_ALPHAFUNC, &cache.AlphaFunc, cache.AlphaFunc);
  ApplyBlendState(1, nullptr, 0);
  // Runs last; it calls ApplyBlendState again after resetting the stage states, and clears
  // ForceApply on return.
  ReapplyDeviceStates();
  cache.ForceApply = 0;
  return 0;
}
