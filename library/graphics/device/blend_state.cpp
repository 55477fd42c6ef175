// The blend table, the fixed texture-stage sets, the blend-state application and the per-draw
// preparation; the fixed-function light, material and ambient setters beside them.
#include "graphics/device/blend_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/device/device_buffers.h"
#include "graphics/device/render_device.h"
#include "graphics/graphs/draw_state.h"
#include "graphics/graphs/graph_records.h"
#include "graphics/models/camera.h"

// Destination and source factors are D3DBLEND numbers, the operation a D3DBLENDOP number.
const BlendModeRow BlendModeTable[13] = {
    {-1, -1, 0, D3DBLENDOP_ADD},                                   // 0 copy
    {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, 0, D3DBLENDOP_ADD},  // 1 alpha
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, 0, D3DBLENDOP_ADD},          // 2 add
    {D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR, 0, D3DBLENDOP_ADD},     // 3 subtract (emulated)
    {D3DBLEND_SRCCOLOR, D3DBLEND_ZERO, 0, D3DBLENDOP_ADD},         // 4 multiply
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, 0, D3DBLENDOP_ADD},          // 5
    {-1, -1, 0, D3DBLENDOP_ADD},                                   // 6
    {-1, -1, 0, D3DBLENDOP_ADD},                                   // 7
    {D3DBLEND_ONE, D3DBLEND_ZERO, 0, D3DBLENDOP_ADD},              // 8
    {D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR, 0, D3DBLENDOP_ADD},     // 9
    {D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, 2, D3DBLENDOP_ADD},  // 10 inverted alpha
    {D3DBLEND_SRCCOLOR, D3DBLEND_ZERO, 1, D3DBLENDOP_ADD},         // 11 product alpha
    {D3DBLEND_ONE, D3DBLEND_SRCALPHA, 0, D3DBLENDOP_REVSUBTRACT},  // 12
};

// Which vertex path the last built-in blend state chose: ApplyBlendState sets 0 with no main
// texture, 1 for a main texture alone and 2 when a blend texture is also bound; the user path
// leaves it unchanged.
int g_blendVertexKind = 0;

namespace {

DeviceStateCache& Cache() { return g_deviceStateCache; }
IDirect3DDevice9* Device() { return g_renderDevice.Device; }
// Collapses a device HRESULT to the library's return convention: -1 on any failure code, 0
// otherwise.
int ResultOf(HRESULT result) { return FAILED(result) ? -1 : 0; }

// Marks a render or stage value that the send helpers skip entirely, so the device and its shadow
// keep whatever they hold.
constexpr int kKeep = -1;

// Builds a stage with no texture and its result going to the current register (ResultToTemp 0);
// the alpha operation and its arguments come before the colour ones in the parameter list.
StageRecord Stage(int texCoord, uint16_t alphaOp, uint16_t alphaArg1, uint16_t alphaArg2, uint16_t colorOp,
                  uint16_t colorArg1, uint16_t colorArg2) {
  StageRecord stage;
  stage.Texture = nullptr;
  stage.TexCoordIndex = texCoord;
  stage.ResultToTemp = 0;
  stage.AlphaArg1 = alphaArg1;
  stage.AlphaArg2 = alphaArg2;
  stage.AlphaOp = alphaOp;
  stage.ColorArg1 = colorArg1;
  stage.ColorArg2 = colorArg2;
  stage.ColorOp = colorOp;
  return stage;
}

// Both operations disable the stage; every argument is kStageKeep and the coordinate index and
// result target are kKeep, so sending it changes only the two operations.
StageRecord DisableStage() {
  StageRecord stage = Stage(kKeep, D3DTOP_DISABLE, kStageKeep, kStageKeep, D3DTOP_DISABLE, kStageKeep, kStageKeep);
  stage.ResultToTemp = kKeep;
  return stage;
}

// Writes the disabling stage at index Count, just past the last used stage, so Stages needs one
// slot beyond Count; SendConfiguration sends that slot too, which ends the device's cascade there.
void Close(StageSet& set) { set.Stages[set.Count] = DisableStage(); }

// Colour of stage 0 for a texture: the texture (complemented in variant 2), modulated by the
// diffuse colour with X.
void SetTextureColor(StageRecord& stage, int colorModulation, int variant) {
  // Variant 2 takes one minus the texel colour instead of the texel colour.
  const uint16_t texture = variant == 2 ? (D3DTA_COMPLEMENT | D3DTA_TEXTURE) : D3DTA_TEXTURE;
  stage.ColorArg1 = texture;
  stage.ColorArg2 = D3DTA_DIFFUSE;
  stage.ColorOp = colorModulation ? D3DTOP_MODULATE : D3DTOP_SELECTARG1;
}

// Alpha comes from the diffuse colour when transparency is 0, otherwise from the texel, modulated
// by diffuse alpha when alphaModulation is set. Variant 1 adds a second stage that keeps the alpha
// and blends the colour as current times current alpha plus texture factor times one minus it.
StageSet BuildTextureSet(int transparency, int alphaModulation, int colorModulation, int variant) {
  StageSet set{};
  StageRecord& stage0 = set.Stages[0];
  // The zero operations are placeholders that the next lines overwrite.
  stage0 = Stage(0, 0, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0, 0, 0);
  SetTextureColor(stage0, colorModulation, variant);
  if (transparency == 0)
    stage0.AlphaOp = D3DTOP_SELECTARG2;
  else
    stage0.AlphaOp = alphaModulation ? D3DTOP_MODULATE : D3DTOP_SELECTARG1;
  set.Count = 1;
  if (variant == 1) {
    set.Stages[1] = Stage(1, D3DTOP_SELECTARG1, D3DTA_CURRENT, kStageKeep, D3DTOP_BLENDCURRENTALPHA, D3DTA_CURRENT,
                          D3DTA_TFACTOR);
    set.Count = 2;
  }
  Close(set);
  return set;
}

// Stage 0 holds the blend texture; the main texture's stages follow on coordinates 1.
StageSet BuildBlendTextureSet(int transparency, int alphaModulation, int colorModulation) {
  StageSet set{};
  // Stage 0 sums the blend texel's alpha with the texture factor's alpha and passes the diffuse
  // colour on. SetBorderRamp may later turn this sum into a subtraction.
  set.Stages[0] = Stage(0, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  const uint16_t colorOp = colorModulation ? D3DTOP_MODULATE : D3DTOP_SELECTARG1;
  auto textureStage = [&](uint16_t alphaArg) {
    return Stage(1, D3DTOP_MODULATE, alphaArg, D3DTA_CURRENT, colorOp, D3DTA_TEXTURE, D3DTA_DIFFUSE);
  };
  int n = 1;
  // With an alpha channel (transparency 1) stage 1 multiplies the blend alpha by the specular
  // alpha, and the main texture moves to stage 2. This is why ApplyBlendState binds the main
  // texture at stage 2 when AlphaChannel is set.
  if (transparency == 1) {
    set.Stages[n++] = Stage(1, D3DTOP_MODULATE, D3DTA_SPECULAR, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT,
                            kStageKeep);
    set.Stages[n++] = textureStage(D3DTA_TEXTURE);
  } else {
    const bool textureAlpha = transparency == 2;
    // Otherwise the main texture sits at stage 1 and its alpha multiplies the running alpha by the
    // texel alpha (transparency 2), or by the diffuse alpha.
    set.Stages[n++] = textureStage(textureAlpha ? D3DTA_TEXTURE : (alphaModulation ? D3DTA_DIFFUSE : D3DTA_CURRENT));
    if (!textureAlpha && !alphaModulation) {
      // Set 12 (and 18): the blend alpha modulated by the diffuse alpha.
      set.Stages[n - 1].AlphaArg1 = D3DTA_CURRENT;
      set.Stages[n - 1].AlphaArg2 = D3DTA_DIFFUSE;
    }
  }
  // Adds a final diffuse-alpha multiply when alpha modulation is on and the kind is transparent.
  // Example: transparency 1 with modulation fills stages 0 to 3, Count becomes 4, and Close writes
  // stage 4.
  if (alphaModulation && transparency != 0) {
    set.Stages[n++] = Stage(transparency == 1 ? 0 : 1, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_SELECTARG1,
                            D3DTA_CURRENT, kStageKeep);
  }
  set.Count = n;
  Close(set);
  return set;
}

// Precomputed stage sets, indexed by TextureStageSetIndex for texture-only sets and by
// BlendTextureStageSetIndex for blend-texture sets, plus the untextured set used for the subtract
// mode.
struct StageSetTable {
  StageSet Sets[60];
  StageSet SubtractUntextured;
  StageSetTable() {
    // Indices 36 to 47 belong to no builder and stay zero-filled. Variant 0 fills 0 to 11, the
    // blend sets fill 12 to 23, variant 1 fills 24 to 35 and variant 2 fills 48 to 59.
    for (StageSet& set : Sets) set = StageSet{};
    for (int v = 0; v < 3; ++v)
      for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 2; ++y)
          for (int e = 0; e < 3; ++e) Sets[TextureStageSetIndex(e, y, x, v)] = BuildTextureSet(e, y, x, v);
    for (int x = 0; x < 2; ++x)
      for (int y = 0; y < 2; ++y)
        for (int e = 0; e < 3; ++e) Sets[BlendTextureStageSetIndex(e, y, x)] = BuildBlendTextureSet(e, y, x);
    SubtractUntextured = StageSet{};
    // Alpha and colour both come straight from the diffuse colour in one stage.
    SubtractUntextured.Stages[0] = Stage(0, D3DTOP_SELECTARG2, kStageKeep, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
                                         D3DTA_DIFFUSE, kStageKeep);
    SubtractUntextured.Count = 1;
    Close(SubtractUntextured);
  }
};

// The table is built once, on the first call, as a function-local static.
const StageSetTable& StageSets() {
  static const StageSetTable table;
  return table;
}

// The user configuration installed by SetUserBlendState.
UserBlendRecord g_userBlend;
// Nonzero while a user record is installed; ApplyBlendState then sends g_userBlend instead of
// building its own state.
int g_userBlendInstalled = 0;
// The texturesOnly choice given at installation, used whenever the installed record is sent.
int g_userBlendTexturesOnly = 0;

// What ApplyBlendState sends: the render states, then the stages.
struct BlendConfiguration {
  // Every value defaults to kKeep, so a path that does not set a state leaves the device's state
  // alone; the stage set defaults to zero-filled.
  int AlphaTestEnable = kKeep;
  int AlphaRef = kKeep;
  int AlphaFunc = kKeep;
  int AlphaBlendEnable = kKeep;
  int64_t TextureFactor = kKeep;
  int SrcBlend = kKeep;
  int DestBlend = kKeep;
  int BlendOp = kKeep;
  StageSet Stages{};
};

// Skips kKeep, and skips a value equal to the shadow unless ForceApply is set. A real change first
// flushes the pending vertex batch, so the vertices already queued draw under the old state.
// Returns -1 only when the device call fails.
int SendIntStageState(int stage, D3DTEXTURESTAGESTATETYPE type, int* shadow, int value) {
  if (value == kKeep) return 0;
  if (*shadow == value && !Cache().ForceApply) return 0;
  FlushVertexBatch();
  *shadow = value;
  return ResultOf(Device()->SetTextureStageState(static_cast<DWORD>(stage), type, static_cast<DWORD>(value)));
}

int SendStageWord(int stage, D3DTEXTURESTAGESTATETYPE type, uint16_t* shadow, uint16_t value) {
  // kStageKeep leaves the stage word untouched; any other value goes through
  // SendTextureStageState.
  if (value == kStageKeep) return 0;
  return SendTextureStageState(stage, type, shadow, value);
}

// A render state of the blend block: -1 leaves it, except that a forced pass re-sends a factor
// whose shadow is a real factor.
void SendBlendRenderState(D3DRENDERSTATETYPE state, int* shadow, int64_t value, bool factor) {
  if (value == kKeep) {
    // A forced pass re-sends a blend factor, source, destination or operation from its shadow only
    // when the shadow is above 1; every other kKeep value is dropped.
    if (!(factor && Cache().ForceApply && *shadow > 1)) return;
    value = *shadow;
  }
  // The 64-bit value is narrowed to int here, so a factor such as 0xFFFFFFFF is passed as its
  // 32-bit pattern.
  SendRenderState(state, shadow, static_cast<int>(value));
}

void SendConfiguration(const BlendConfiguration& config, int texturesOnly) {
  DeviceStateCache& cache = Cache();
  // With texturesOnly no render state is sent and only the stages' textures and coordinate indices
  // are sent, because the loop below skips the operations and arguments as well.
  if (!texturesOnly) {
    SendBlendRenderState(D3DRS_ALPHAFUNC, &cache.AlphaFunc, config.AlphaFunc, false);
    SendBlendRenderState(D3DRS_ALPHAREF, &cache.AlphaRef, config.AlphaRef, false);
    SendBlendRenderState(D3DRS_ALPHATESTENABLE, &cache.AlphaTestEnable, config.AlphaTestEnable, false);
    SendBlendRenderState(D3DRS_ALPHABLENDENABLE, &cache.AlphaBlendEnable, config.AlphaBlendEnable, false);
    const int factorBefore = cache.TextureFactor;
    // Predicts whether the texture factor will reach the device. Together with the before and
    // after comparison of the shadow, this decides whether pixel constant 5 must follow.
    const bool factorSent = config.TextureFactor != kKeep &&
                            (cache.ForceApply || cache.TextureFactor != static_cast<int>(config.TextureFactor));
    SendBlendRenderState(D3DRS_TEXTUREFACTOR, &cache.TextureFactor, config.TextureFactor, false);
    if (factorSent || (cache.TextureFactor != factorBefore)) {
      // Converts the ARGB factor to RGBA floats in 0 to 1; for example 0x80FF0000 becomes {1, 0,
      // 0, 128/255}.
      const uint32_t argb = static_cast<uint32_t>(cache.TextureFactor);
      const float c5[4] = {((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
                           (argb >> 24) / 255.0f};
      // Sending would put the library's constants back over a caller's: only the shadow takes
      // it then, and it reaches the device with the library's whole set.
      if (g_callerShaderConstants.CallerSetSelected)
        std::memcpy(cache.PixelConstants[5], c5, sizeof c5);
      else
        SetPixelShaderConstants(5, c5, 1);
    }
    // These three pass true, so a forced pass can re-send them from their shadows even when the
    // configuration keeps them.
    SendBlendRenderState(D3DRS_SRCBLEND, &cache.SrcBlend, config.SrcBlend, true);
    SendBlendRenderState(D3DRS_DESTBLEND, &cache.DestBlend, config.DestBlend, true);
    SendBlendRenderState(D3DRS_BLENDOP, &cache.BlendOp, config.BlendOp, true);
  }

  const StageSet& set = config.Stages;
  // When the number of stages in use changes, the filter mode and anisotropy are sent again under
  // a temporary ForceApply, so their shadows cannot suppress them; the caller's ForceApply is then
  // restored.
  if (set.Count != cache.StagesInUse) {
    cache.StagesInUse = set.Count;
    const int force = cache.ForceApply;
    cache.ForceApply = 1;
    SetDeviceFilterMode(cache.FilterMode);
    SetDeviceMaxAnisotropy(cache.MaxAnisotropy);
    cache.ForceApply = force;
  }
  // One stage past Count is sent, which is the disabling stage written by Close, capped at
  // kStageCount. Example: Count 2 sends stages 0, 1 and 2.
  const int sent = set.Count + 1 < kStageCount ? set.Count + 1 : kStageCount;
  for (int s = 0; s < sent; ++s) {
    const StageRecord& want = set.Stages[s];
    StageRecord& shadow = cache.Stages[s];
    // Textures and coordinate indices are sent even in a textures-only pass.
    SendStageTexture(s, want.Texture);
    SendIntStageState(s, D3DTSS_TEXCOORDINDEX, &shadow.TexCoordIndex, want.TexCoordIndex);
    if (!texturesOnly) {
      // The result target is touched only when the device reports the temp-register capability and
      // the stage does not keep it; 1 routes the result to the temp register, 0 to current.
      if (g_renderDevice.TssArgTempCap && want.ResultToTemp != kKeep) {
        if (shadow.ResultToTemp != want.ResultToTemp || cache.ForceApply) {
          FlushVertexBatch();
          shadow.ResultToTemp = want.ResultToTemp;
          Device()->SetTextureStageState(static_cast<DWORD>(s), D3DTSS_RESULTARG,
                                         want.ResultToTemp ? D3DTA_TEMP : D3DTA_CURRENT);
        }
      }
      SendStageWord(s, D3DTSS_ALPHAOP, &shadow.AlphaOp, want.AlphaOp);
      SendStageWord(s, D3DTSS_ALPHAARG1, &shadow.AlphaArg1, want.AlphaArg1);
      SendStageWord(s, D3DTSS_ALPHAARG2, &shadow.AlphaArg2, want.AlphaArg2);
      SendStageWord(s, D3DTSS_COLOROP, &shadow.ColorOp, want.ColorOp);
      SendStageWord(s, D3DTSS_COLORARG1, &shadow.ColorArg1, want.ColorArg1);
      SendStageWord(s, D3DTSS_COLORARG2, &shadow.ColorArg2, want.ColorArg2);
      // From stage 2 on, a disabled alpha operation ends the loop early. Stages 0 and 1 are always
      // followed by the next stage up to the sent count.
      if (s >= 2 && want.AlphaOp == D3DTOP_DISABLE) break;
    }
  }
}

// Treats the handle as a graph record number; returns null when there is no record, no part, an
// untextured part or no texture.
IDirect3DBaseTexture9* FirstTextureOfGraph(intptr_t handle) {
  const GraphRecord* record = GetGraphRecord(static_cast<int>(handle));
  if (!record || !record->Part || !record->Part->Textured || record->Part->TextureCount < 1) return nullptr;
  return record->Part->Textures[0].Texture;
}

BlendConfiguration FromUserRecord(const UserBlendRecord& record, int resolve) {
  BlendConfiguration config;
  config.AlphaTestEnable = record.AlphaTestEnable;
  config.AlphaRef = record.AlphaRef;
  config.AlphaFunc = record.AlphaFunc;
  config.AlphaBlendEnable = record.AlphaBlendEnable;
  config.TextureFactor = record.TextureFactor;
  config.SrcBlend = record.SrcBlend;
  config.DestBlend = record.DestBlend;
  config.BlendOp = record.BlendOp;
  // Clamps the user's count to 0 to kStageCount, and Stages.Count to at most kStageCount - 1. For
  // example, -3 becomes 0 and stage 0 is overwritten with the disabling stage.
  const int count = record.StageCount < 0 ? 0 : (record.StageCount > kStageCount ? kStageCount : record.StageCount);
  config.Stages.Count = count < kStageCount ? count : kStageCount - 1;
  for (int s = 0; s < kStageCount; ++s) {
    config.Stages.Stages[s] = record.Stages[s];
    // When resolving, each stage's Texture field is read as a graph handle and replaced by that
    // graph's first texture, or by null.
    if (resolve)
      config.Stages.Stages[s].Texture = FirstTextureOfGraph(reinterpret_cast<intptr_t>(record.Stages[s].Texture));
  }
  // A record that fills every stage gets no disabling stage.
  if (count < kStageCount) config.Stages.Stages[count] = DisableStage();
  return config;
}

// The border ramp of a blend graph whose range is above 1.
void SetBorderRamp(BlendConfiguration& config, int param, int range) {
  // Stage 0 adds or subtracts the factor alpha to the blend alpha, and stage 1 scales the product
  // by 1, 2 or 4. The factor's RGB stays white so the colour cascade is unaffected.
  const BlendGraphRamp ramp = GetBlendGraphRamp(param, range);
  config.Stages.Stages[0].AlphaOp = static_cast<uint16_t>(ramp.Subtract ? D3DTOP_SUBTRACT : D3DTOP_ADD);
  config.Stages.Stages[1].AlphaOp = static_cast<uint16_t>(
      ramp.Scale == 4 ? D3DTOP_MODULATE4X : (ramp.Scale == 2 ? D3DTOP_MODULATE2X : D3DTOP_MODULATE));
  config.TextureFactor = static_cast<int64_t>(static_cast<uint32_t>(ramp.FactorAlpha) << 24 | 0xFFFFFF);
}

}  // namespace

// Maps a border parameter to an alpha shift and scale. The range picks the constants: up to 64
// gives 1280/1024/4, up to 128 gives 768/512/2, and above that 512/256/1. Example, range 64 and
// param 128: k = 163840/255 = 642 and v = 638, which is below 1024, so the shift subtracts with
// FactorAlpha = 255 - 162690/1024 = 255 - 158 = 97.
BlendGraphRamp GetBlendGraphRamp(int param, int range) {
  int scale, offset, factor;
  if (range <= 64)
    scale = 1280, offset = 1024, factor = 4;
  else if (range <= 128)
    scale = 768, offset = 512, factor = 2;
  else
    scale = 512, offset = 256, factor = 1;
  const int k = param * scale / 255;
  const int v = scale - k;
  BlendGraphRamp ramp;
  ramp.Scale = factor;
  ramp.Subtract = v < offset;
  if (ramp.Subtract) {
    // At param 255, v is 0, so the subtraction is the full 255.
    ramp.FactorAlpha = 255 - v * 255 / offset;
  } else {
    // 64, 128 and 255 per 256 over the offset: what the 4x, 2x and 1x modulation brings back.
    const int per256 = factor == 4 ? 64 : (factor == 2 ? 128 : 255);
    // Example, range 64 and param 0: v = 1280, so FactorAlpha = 256 * 64 / 256 = 64 is added
    // before the 4x scale.
    ramp.FactorAlpha = (v - offset) * per256 / 256;
  }
  return ramp;
}

// Computes on the CPU the weight the device produces for one alpha under the same ramp. Example,
// param 128 and range 64: alpha 100 gives (100 - 97) * 4 = 12, and alpha 200 gives 103 * 4,
// clamped to 255.
int GetBlendGraphWeight(int alpha, int borderParam, int borderRange) {
  // At 255 the batch discards every vertex.
  if (borderParam >= 255) return 0;
  // A hard border: the alpha test passes from the parameter on, and blending is off.
  if (borderRange <= 1) return alpha >= borderParam ? 255 : 0;
  // The shift is clamped to 0 to 255 before scaling, and the scaled result is clamped to 255
  // again.
  const BlendGraphRamp ramp = GetBlendGraphRamp(borderParam, borderRange);
  const int moved = ramp.Subtract ? std::max(0, alpha - ramp.FactorAlpha) : std::min(255, alpha + ramp.FactorAlpha);
  return std::min(255, moved * ramp.Scale);
}

// Mixed-radix index with transparency (0 to 2) as the lowest digit, then alpha modulation, colour
// modulation and variant. Example: (2, 1, 1, 2) gives 2 + 3 * (1 + 2 * 9) = 59, the last of the 60
// sets.
int TextureStageSetIndex(int transparencyKind, int alphaModulation, int colorModulation, int variant) {
  return transparencyKind + 3 * (alphaModulation + 2 * (colorModulation + 4 * variant));
}

int BlendTextureStageSetIndex(int transparencyKind, int alphaModulation, int colorModulation) {
  // The colour digit is offset by 2 so these sets take indices 12 to 23, the gap that variant 0's
  // texture sets leave before variant 1.
  return transparencyKind + 3 * (alphaModulation + 2 * (colorModulation + 2));
}

// The index must come from one of the two functions above; the slots between 36 and 47 hold
// zero-filled sets.
const StageSet& GetTextureStageSet(int index) { return StageSets().Sets[index]; }

int ApplyBlendState(int resolveGraphHandles, const UserBlendRecord* userBlend, int texturesOnly) {
  DeviceStateCache& cache = Cache();
  if (!Device()) return -1;

  // A record passed in, or one installed earlier, is always sent, whatever the dirty and force
  // flags say, and clears both flags.
  if (userBlend || g_userBlendInstalled) {
    const UserBlendRecord& record = userBlend ? *userBlend : g_userBlend;
    cache.BlendDirty = cache.TextureChanged = 0;
    SendConfiguration(FromUserRecord(record, resolveGraphHandles), userBlend ? texturesOnly : g_userBlendTexturesOnly);
    return 0;
  }

  const bool hasBlendTexture = cache.BlendTexture != nullptr;
  // With nothing forced or dirty, only a changed main texture is sent, to stage 0 or, with a blend
  // texture, to stage 2 or 1 depending on the alpha channel. A -1 return means there was nothing
  // to do.
  if (!cache.ForceApply && !cache.BlendDirty) {
    if (!cache.TextureChanged) return -1;
    int stage = 0;
    if (hasBlendTexture) stage = cache.AlphaChannel ? 2 : 1;
    SendStageTexture(stage, cache.MainTexture);
    cache.TextureChanged = 0;
    return 0;
  }
  cache.BlendDirty = cache.TextureChanged = 0;

  // A blend mode outside the table's 13 rows falls back to copy.
  const int mode = cache.BlendMode >= 0 && cache.BlendMode < 13 ? cache.BlendMode : 0;
  BlendModeRow row = BlendModeTable[mode];
  // A device with the blend-operation capability does real reverse subtraction instead of the
  // emulated row.
  if (mode == kBlendSubtract && g_renderDevice.BlendOpCap)
    row = BlendModeRow{D3DBLEND_ONE, D3DBLEND_SRCALPHA, 0, D3DBLENDOP_REVSUBTRACT};
  const bool modeBlends = mode != kBlendCopy && mode != kBlendDeviceOpaque;
  const int a = cache.AlphaChannel, k = cache.ColorKey;
  // Transparency kind 1 means an alpha channel. Kind 2 means a colour key, or Z enabled without a
  // blend texture. Kind 0 means neither. The kind selects the stage set.
  const int transparency = a ? 1 : ((k || (cache.ZEnable && !hasBlendTexture)) ? 2 : 0);

  BlendConfiguration config;
  config.SrcBlend = row.SrcBlend;
  config.DestBlend = row.DestBlend;
  config.BlendOp = row.BlendOp;
  config.AlphaBlendEnable = modeBlends ? 1 : 0;
  // Cleared on every full build; only the blend-texture path with border parameter 255 sets it
  // again.
  g_renderDevice.Batch.DiscardVertices = 0;

  if (!cache.MainTexture) {
    g_blendVertexKind = 0;
    if (mode == kBlendSubtract) {
      config.Stages = StageSets().SubtractUntextured;
    } else {
      StageSet& set = config.Stages;
      StageRecord& stage = set.Stages[0];
      // Both alpha and colour come from the diffuse colour. Variant 1 blends diffuse toward the
      // white factor as diffuse times diffuse alpha plus white times one minus it; variant 2
      // complements the diffuse colour.
      stage = Stage(0, D3DTOP_SELECTARG2, kStageKeep, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, kStageKeep, D3DTA_DIFFUSE);
      if (row.StageVariant == 1) {
        stage.ColorOp = D3DTOP_BLENDDIFFUSEALPHA;
        stage.ColorArg1 = D3DTA_DIFFUSE;
        stage.ColorArg2 = D3DTA_TFACTOR;
        config.TextureFactor = 0xFFFFFFFF;
      } else if (row.StageVariant == 2) {
        stage.ColorOp = D3DTOP_SELECTARG1;
        stage.ColorArg1 = D3DTA_COMPLEMENT | D3DTA_DIFFUSE;
      }
      set.Count = 1;
      Close(set);
    }
    config.AlphaTestEnable = 0;
  } else if (!hasBlendTexture) {
    g_blendVertexKind = 1;
    // The set is copied out of the table, so binding textures below never alters the shared table.
    config.Stages =
        StageSets()
            .Sets[TextureStageSetIndex(transparency, cache.AlphaModulation, cache.ColorModulation, row.StageVariant)];
    config.Stages.Stages[0].Texture = cache.MainTexture;
    // Multiplying reads no alpha: without the test a clear texel would still multiply the
    // destination under it. Partly clear texels keep the device's own multiply.
    const bool multipliedAlpha = a && mode == kBlendMultiply;
    if (k) {
      // A colour-keyed texture keeps only texels whose alpha is above 16. Z or the
      // multiplied-alpha case discards only fully clear texels.
      config.AlphaTestEnable = 1, config.AlphaRef = 16, config.AlphaFunc = D3DCMP_GREATER;
    } else if (cache.ZEnable || multipliedAlpha) {
      config.AlphaTestEnable = 1, config.AlphaRef = 0, config.AlphaFunc = D3DCMP_GREATER;
    } else {
      config.AlphaTestEnable = 0;
    }
    // With an alpha channel and a mode that does not blend, ordinary source-alpha blending is
    // switched on with the source and destination factors set for it.
    if (a && !modeBlends) config.DestBlend = D3DBLEND_INVSRCALPHA, config.SrcBlend = D3DBLEND_SRCALPHA;
    config.AlphaBlendEnable = (a || modeBlends) ? 1 : 0;
    config.TextureFactor = 0xFFFFFFFF;
  } else {
    g_blendVertexKind = 2;
    config.Stages =
        StageSets().Sets[BlendTextureStageSetIndex(transparency, cache.AlphaModulation, cache.ColorModulation)];
    config.Stages.Stages[0].Texture = cache.BlendTexture;
    // Stage 1 is the specular-alpha stage when the alpha channel is set, so the main texture moves
    // to stage 2.
    config.Stages.Stages[a ? 2 : 1].Texture = cache.MainTexture;
    if (!modeBlends) config.DestBlend = D3DBLEND_INVSRCALPHA, config.SrcBlend = D3DBLEND_SRCALPHA;
    const int param = cache.BlendBorderParam, range = cache.BlendBorderRange;
    g_renderDevice.Batch.DiscardVertices = param == 255 ? 1 : 0;
    if (range <= 1) {
      config.AlphaTestEnable = 1;
      // A hard border tests alpha against the parameter itself. For parameter 0 with a transparent
      // texture the reference is 1, so fully clear texels still fail. The zero factor alpha makes
      // stage 0's addition a no-op.
      config.AlphaRef = (param == 0 && (a || k)) ? 1 : param;
      config.AlphaFunc = D3DCMP_GREATEREQUAL;
      config.AlphaBlendEnable = 0;
      config.TextureFactor = 0x00FFFFFF;
    } else {
      config.AlphaTestEnable = 0;
      config.AlphaBlendEnable = 1;
      // A soft border blends instead of testing, with the ramp's shift and scale.
      SetBorderRamp(config, param, range);
    }
  }

  // The caller's ForceApply is put back after the send, whatever the send did to it.
  const int force = cache.ForceApply;
  SendConfiguration(config, texturesOnly);
  cache.ForceApply = force;
  return 0;
}

int SetUserBlendState(const UserBlendRecord* record, int texturesOnly) {
  // Flushes first, so queued vertices draw under the state they were queued with.
  FlushVertexBatch();
  if (!record) {
    // Uninstalling sends nothing and leaves the dirty flags as they are, so the built-in state
    // returns on the next apply that is dirty or forced.
    g_userBlendInstalled = 0;
    return 0;
  }
  g_userBlend = *record;
  g_userBlendInstalled = 1;
  g_userBlendTexturesOnly = texturesOnly;
  // Marks everything dirty and applies at once, resolving the record's Texture fields as graph
  // handles, since the installed record takes over every later apply.
  Cache().BlendDirty = Cache().TextureChanged = 1;
  ApplyBlendState(1, nullptr, 0);
  return 0;
}

void PrepareDeviceForDraw(const TextureFormatDescription* format, IDirect3DBaseTexture9* texture, uint32_t flags) {
  DeviceStateCache& cache = Cache();
  IDirect3DDevice9* device = Device();
  if (!device) return;
  DrawState& state = g_drawState;

  // Unless kept, any caller shader is unbound, and the FVF shadow is cleared along with the vertex
  // shader.
  if (!(flags & kPrepareKeepShaders)) {
    if (cache.CallerVertexShader) {
      FlushVertexBatch();
      device->SetVertexShader(nullptr);
      cache.CallerVertexShader = nullptr;
      cache.CurrentFvf = 0;
    }
    if (cache.CallerPixelShader) {
      FlushVertexBatch();
      device->SetPixelShader(nullptr);
      cache.CallerPixelShader = nullptr;
    }
  }

  DrawLightArea& lights = state.Lights;
  if ((flags & kPrepareLighting) && !lights.LightingOff) {
    // Lights are re-sent as a whole only when changed or forced; otherwise lighting is only
    // switched on.
    if (lights.LightsChanged || lights.ForceApplyLights)
      ApplyLightsToDevice();
    else
      SetDeviceLightingEnable(1);
    if (lights.MaterialChanged) {
      D3DMATERIAL9 material;
      static_assert(sizeof(material) == sizeof(lights.Material), "the light area keeps the device's material");
      std::memcpy(&material, &lights.Material, sizeof(material));
      SetDeviceMaterial(&material);
      lights.MaterialChanged = 0;
    }
    // A source value of 0 passes true to the material-source setters.
    SetDiffuseMaterialSource(lights.DiffuseMaterialSource == 0);
    SetSpecularMaterialSource(lights.SpecularMaterialSource == 0);
  } else {
    SetDeviceLightingEnable(0);
  }

  SetDeviceSpecularEnable((flags & kPrepareSpecular) && !state.NoSpecular ? 1 : 0);

  // The flag picks the 3D or 2D depth block: enable, write, function and bias. A zero enable sends
  // only the disable and leaves the other three untouched.
  const int* z = (flags & kPrepareZ3D) ? state.ZState3D : state.ZState2D;
  if (z[0]) {
    SetDeviceZEnable(z[0]);
    SetDeviceZWriteEnable(z[1]);
    SetDeviceZFunc(z[2]);
    SetDeviceDepthBias(z[3]);
  } else {
    SetDeviceZEnable(0);
  }

  SetDeviceFillMode(state.FillMode);
  SetDeviceFogEnable((flags & kPrepareFog) ? state.FogEnable : 0);

  if (!(flags & kPrepareKeepBlend)) {
    int a = 0, k = 0;
    // Transparency is considered only for a texture with a format, the transparent flag, and a key
    // or alpha channel. A blending mode, or bilinear filtering without the keep flag, treats the
    // texture as alpha-channelled; otherwise the format's own alpha and key flags are used.
    if (texture && format && (flags & kPrepareTransparent) && (format->ColorKey || format->AlphaChannel)) {
      if ((state.BlendMode != kBlendCopy && state.BlendMode != kBlendKeepDestination) ||
          (!(flags & kPrepareKeepTransparencyFiltered) && state.DrawFilterMode == kFilterBilinear)) {
        a = 1;
      } else {
        a = format->AlphaChannel;
        k = format->ColorKey;
      }
    }
    // Colour modulation is needed when asked for or when the bright colour's RGB is not white.
    // Alpha modulation is needed when asked for, when the mode is not copy, or when alpha comes
    // from the parameter.
    const int x = (flags & kPrepareColorModulation) || (state.BrightColor & 0xFFFFFF) != 0xFFFFFF ? 1 : 0;
    const int y = (flags & kPrepareAlphaModulation) || state.BlendMode != kBlendCopy || state.AlphaFromParam ? 1 : 0;
    // A modulation change flushes the batch and marks the blend dirty, because it selects a
    // different stage set.
    if (x != cache.ColorModulation || y != cache.AlphaModulation) {
      FlushVertexBatch();
      cache.ColorModulation = x;
      cache.AlphaModulation = y;
      cache.BlendDirty = 1;
    }
    SelectMainTexture(texture);
    SelectBlendState(state.BlendMode, a, k);
    // The blend state is applied only when the selections above marked it dirty or changed the
    // texture.
    if (cache.BlendDirty || cache.TextureChanged) ApplyBlendState(1, nullptr, 0);
  }

  SetDeviceShadeMode((flags & kPrepareGouraud) ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
  SetDeviceFilterMode(state.DrawFilterMode);
  SetDeviceMaxAnisotropy(state.MaxAnisotropy);
  SetDeviceCullMode(state.CullMode);
  // The first four stages' transforms are sent only once per pending change.
  if (state.TextureTransformPending) {
    for (int stage = 0; stage < 4; ++stage)
      SetDeviceTextureTransform(stage, state.TextureTransformOn[stage], &state.TextureTransforms[stage]);
    state.TextureTransformPending = 0;
  }

  // With the address flag every stage gets the state's U and V modes; without it the first four
  // stages are put back to clamp when the cache shows anything else.
  for (int stage = 0; stage < ((flags & kPrepareStageAddress) ? kStageCount : 4); ++stage) {
    if (flags & kPrepareStageAddress) {
      SetDeviceTextureAddressU(state.AddressU[stage], stage);
      SetDeviceTextureAddressV(state.AddressV[stage], stage);
    } else if (cache.AddressU[stage] != D3DTADDRESS_CLAMP || cache.AddressV[stage] != D3DTADDRESS_CLAMP) {
      SetDeviceTextureAddress(D3DTADDRESS_CLAMP, stage);
    }
  }
}

int SetDeviceRenderTarget(IDirect3DSurface9* surface) {
  IDirect3DDevice9* device = Device();
  if (!device || !surface) return -1;
  RenderDeviceState& state = g_renderDevice;
  D3DSURFACE_DESC desc{};
  surface->GetDesc(&desc);
  // The viewport covers the whole surface with depth 0 to 1.
  D3DVIEWPORT9 viewport = {0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
  // The same target, not forced, only re-sends the viewport through its shadow.
  if (surface == state.RenderTarget && !Cache().ForceApply) {
    SetDeviceViewport(&viewport);
    return 0;
  }
  FlushVertexBatch();
  // A target the device refused is not remembered, so the next request tries again.
  state.RenderTarget = SUCCEEDED(device->SetRenderTarget(0, surface)) ? surface : nullptr;
  // Setting a target puts the device's viewport on the whole target, behind the shadow's back.
  const int force = Cache().ForceApply;
  Cache().ForceApply = 1;
  SetDeviceViewport(&viewport);
  Cache().ForceApply = force;
  // Returns 0 even when the device refused the target.
  return 0;
}

// ---- Lights, material, ambient ----

void UpdateLightColorConstants() {
  DeviceStateCache& cache = Cache();
  const D3DMATERIAL9& material = cache.Material;
  // Only the first four lights, up to the highest enabled, are visited; a disabled light keeps its
  // previous product. Light i's product lands on the ambient row of its blocks: vertex 18 + 7i
  // (row 4 of the block at 14 + 7i) and pixel 11 + 3i (row 2 of the block at 9 + 3i).
  for (int i = 0; i < 4 && i <= cache.HighestEnabledLight; ++i) {
    if (!cache.LightEnabled[i]) continue;
    const D3DCOLORVALUE& ambient = cache.Lights[i].Ambient;
    const float product[4] = {ambient.r * material.Ambient.r, ambient.g * material.Ambient.g,
                              ambient.b * material.Ambient.b, ambient.a * material.Ambient.a};
    SetVertexShaderConstants(18 + 7 * i, product, 1);
    SetPixelShaderConstants(11 + 3 * i, product, 1);
  }
  // The global term is scene ambient times material ambient plus emissive, in constant 1 of both
  // shaders.
  const float global[4] = {cache.Ambient[0] * material.Ambient.r + material.Emissive.r,
                           cache.Ambient[1] * material.Ambient.g + material.Emissive.g,
                           cache.Ambient[2] * material.Ambient.b + material.Emissive.b,
                           cache.Ambient[3] * material.Ambient.a + material.Emissive.a};
  SetVertexShaderConstants(1, global, 1);
  SetPixelShaderConstants(1, global, 1);
}

int SetDeviceLight(int index, const D3DLIGHT9* light) {
  DeviceStateCache& cache = Cache();
  if (!light) return -1;
  // Lights within kCachedLightCount are stored even without a device, in which case the call
  // returns 0 without touching shader constants.
  if (index >= 0 && index < kCachedLightCount) {
    cache.Lights[index] = *light;
    cache.LightStored[index] = 1;
  }
  if (!Device()) return 0;
  FlushVertexBatch();
  if (index >= 0 && index < 4) {
    Vector3 position = {light->Position.x, light->Position.y, light->Position.z};
    Vector3 direction = {light->Direction.x, light->Direction.y, light->Direction.z};
    Vector3 viewPosition, viewDirection;
    TransformVector(&viewPosition, &position, &g_drawState.ViewMatrix);
    // Direction uses the view matrix with its translation row zeroed, so only rotation applies.
    Matrix4 rotation = g_drawState.ViewMatrix;
    rotation.m[3][0] = rotation.m[3][1] = rotation.m[3][2] = 0.0f;
    TransformVector(&viewDirection, &direction, &rotation);
    const float cosHalfPhi = std::cos(light->Phi / 2.0f), cosHalfTheta = std::cos(light->Theta / 2.0f);
    // Spotlight constants: the cosine of half phi, and the reciprocal of the cosine difference,
    // left 0 when the cones coincide. Example: theta 0.5 and phi 1.0 give 0.9689 - 0.8776 =
    // 0.0913, whose reciprocal is about 10.95.
    const float spread = cosHalfTheta - cosHalfPhi;
    const float vertex[7][4] = {
        {viewPosition.x, viewPosition.y, viewPosition.z, 1.0f},
        {viewDirection.x, viewDirection.y, viewDirection.z, 0.0f},
        {light->Diffuse.r, light->Diffuse.g, light->Diffuse.b, light->Diffuse.a},
        {light->Specular.r, light->Specular.g, light->Specular.b, light->Specular.a},
        {light->Ambient.r, light->Ambient.g, light->Ambient.b, light->Ambient.a},
        {light->Range * light->Range, light->Falloff, light->Attenuation0, light->Attenuation1},
        {light->Attenuation2, cosHalfPhi, spread != 0.0f ? 1.0f / spread : 0.0f, 0.0f},
    };
    // Seven vertex rows per light from 14 + 7i (light 0 uses 14 to 20), and three pixel rows from
    // 9 + 3i taken from diffuse, specular and ambient.
    SetVertexShaderConstants(14 + 7 * index, &vertex[0][0], 7);
    SetPixelShaderConstants(9 + 3 * index, &vertex[2][0], 3);
    if (cache.LibraryShadersInUse) {
      // Boolean constants 5 + 3i and 6 + 3i hold "point or spot" and "spot"; 4 + 3i is the enable
      // flag that EnableDeviceLight sets.
      const BOOL kinds[2] = {light->Type == D3DLIGHT_POINT || light->Type == D3DLIGHT_SPOT,
                             light->Type == D3DLIGHT_SPOT};
      Device()->SetVertexShaderConstantB(static_cast<UINT>(5 + 3 * index), kinds, 2);
    }
  }
  UpdateLightColorConstants();
  return ResultOf(Device()->SetLight(static_cast<DWORD>(index), light));
}

int EnableDeviceLight(int index, int enable) {
  DeviceStateCache& cache = Cache();
  if (index >= 0 && index < kCachedLightCount) {
    cache.LightEnabled[index] = enable ? 1 : 0;
    if (enable) {
      // Disabling the highest light scans down for the next enabled one, falling to 0 when none is
      // left. Example: with lights 0 and 2 on, disabling 2 gives 0.
      if (index > cache.HighestEnabledLight) cache.HighestEnabledLight = index;
    } else if (index == cache.HighestEnabledLight) {
      int below = index - 1;
      while (below >= 0 && !cache.LightEnabled[below]) --below;
      cache.HighestEnabledLight = below < 0 ? 0 : below;
    }
  }
  if (!Device()) return 0;
  FlushVertexBatch();
  UpdateLightColorConstants();
  if (cache.LibraryShadersInUse && index >= 0 && index < 4) {
    const BOOL on = enable ? TRUE : FALSE;
    Device()->SetVertexShaderConstantB(static_cast<UINT>(4 + 3 * index), &on, 1);
  }
  return ResultOf(Device()->LightEnable(static_cast<DWORD>(index), enable ? TRUE : FALSE));
}

int SetDeviceMaterial(const D3DMATERIAL9* material) {
  DeviceStateCache& cache = Cache();
  if (!material) return -1;
  if (!Device()) return 0;
  // A byte-identical material is skipped unless forced.
  if (!cache.ForceApply && std::memcmp(&cache.Material, material, sizeof(D3DMATERIAL9)) == 0) return 0;
  FlushVertexBatch();
  cache.Material = *material;
  const float constants[3][4] = {
      {material->Diffuse.r, material->Diffuse.g, material->Diffuse.b, material->Diffuse.a},
      {material->Specular.r, material->Specular.g, material->Specular.b, material->Specular.a},
      {material->Power, 0.0f, 0.0f, 0.0f},
  };
  // Diffuse, specular and power go to vertex constants 11 to 13 and pixel constants 2 to 4; the
  // ambient products are then rebuilt from the new material.
  SetVertexShaderConstants(11, &constants[0][0], 3);
  SetPixelShaderConstants(2, &constants[0][0], 3);
  UpdateLightColorConstants();
  return ResultOf(Device()->SetMaterial(material));
}

int SetDeviceAmbientColor(uint32_t argb) {
  DeviceStateCache& cache = Cache();
  // The ARGB value is stored as RGBA floats even without a device, so the next constant update
  // uses it.
  cache.Ambient[0] = ((argb >> 16) & 0xFF) / 255.0f;
  cache.Ambient[1] = ((argb >> 8) & 0xFF) / 255.0f;
  cache.Ambient[2] = (argb & 0xFF) / 255.0f;
  cache.Ambient[3] = (argb >> 24) / 255.0f;
  if (!Device()) return 0;
  FlushVertexBatch();
  UpdateLightColorConstants();
  return ResultOf(Device()->SetRenderState(D3DRS_AMBIENT, argb));
}
