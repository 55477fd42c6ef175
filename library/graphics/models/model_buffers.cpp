// Model buffers: the model tables, packing a base's meshes into grouped vertex and index buffers,
// the instances' dynamic buffers, and their release around a device re-creation.
//
// Vertex layout of a group (offsets in bytes; the model vertex declarations read the same):
// position (float3), blend indices (UBYTE4 per set), blend weights (float4 per set), normal
// (float3), with tangents the tangent and binormal (float3 each), diffuse and specular (D3DCOLOR),
// then one float4 per texture-coordinate set. So the stride is 32 + 20 x skin + 24 x tangents
// + 16 x sets: 32 + 16n for an unskinned group without tangents, which the FVF 0xD2 with
// TEXCOORDSIZE4 sets describes too.
#include "graphics/models/model_buffers.h"

#include <cmath>
#include <cstring>

#include "graphics/device/device_buffers.h"
#include "graphics/device/device_state_cache.h"
#include "graphics/device/render_device.h"
#include "graphics/graphs/graph_handles.h"
#include "graphics/graphs/screen_settings.h"
#include "graphics/screen_services.h"
#include "zyvel/graphics.h"
#include "zyvel/runtime.h"

// The one table of bases and instances every function here reads; it is reset to its defaults
// whenever the system is not initialised.
ModelSystem g_modelSystem;

namespace {

// A slot holding this value counts as taken when AddModelBase looks for a free one, yet
// GetModelBase and the walks treat it as holding no base.
ModelBase* const kModelReservedSlot = reinterpret_cast<ModelBase*>(static_cast<uintptr_t>(1));

bool IsLiveBase(const ModelBase* base) { return base && base != kModelReservedSlot; }

// Releases one reference and clears the pointer, so a second call does nothing.
template <typename T>
void ReleaseAndClear(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

bool LibraryShadersInUse() { return g_deviceStateCache.LibraryShadersInUse != 0; }

// Buffers are built only where the device processes vertices in hardware (its buffers live in
// the default pool) and the model system runs.
bool CanBuildBuffers() {
  return g_modelSystem.Initialised && g_renderDevice.Device && g_renderDevice.HardwareVertexProcessing;
}

// Null input or a zero count yields null without failing; only an allocation failure sets *failed,
// which is never cleared here, so callers chain several copies and check once at the end.
template <typename T>
T* CopyArray(const T* source, size_t count, bool* failed) {
  if (!source || count == 0) return nullptr;
  auto* copy = static_cast<T*>(ZV_ALLOC(static_cast<int>(count * sizeof(T))));
  if (!copy) {
    *failed = true;
    return nullptr;
  }
  std::memcpy(copy, source, count * sizeof(T));
  return copy;
}

// Frees every array the record owns and resets it to defaults, leaving an empty source.
void FreeMeshSource(ModelMeshSource* source) {
  ZV_FREE(const_cast<float*>(source->Positions));
  ZV_FREE(const_cast<float*>(source->Normals));
  ZV_FREE(const_cast<float*>(source->TangentVectors));
  ZV_FREE(const_cast<float*>(source->BinormalVectors));
  ZV_FREE(const_cast<uint32_t*>(source->Diffuse));
  ZV_FREE(const_cast<uint32_t*>(source->Specular));
  ZV_FREE(const_cast<uint8_t*>(source->BlendIndices));
  ZV_FREE(const_cast<float*>(source->BlendWeights));
  for (const float*& set : source->TexCoords) ZV_FREE(const_cast<float*>(set));
  ZV_FREE(const_cast<uint16_t*>(source->Indices));
  *source = ModelMeshSource{};
}

// Checks a caller's mesh before anything is copied: every count and kind in range, arrays present
// wherever counts need them, and every index below VertexCount, so a 16-bit index cannot reach
// past the mesh's own vertices.
bool ValidMeshSource(const ModelMeshSource& mesh) {
  if (mesh.SkinKind < 0 || mesh.SkinKind >= kModelSkinKinds || (mesh.Tangents != 0 && mesh.Tangents != 1) ||
      mesh.TexCoordCount < 0 || mesh.TexCoordCount > kModelTexCoordSetLimit || mesh.VertexCount < 0 ||
      mesh.IndexCount < 0 || (mesh.VertexCount > 0 && !mesh.Positions) || (mesh.IndexCount > 0 && !mesh.Indices))
    return false;
  // A mesh's bytes must fit an int, as every buffer length does.
  if (static_cast<int64_t>(mesh.VertexCount) * ModelVertexStride(mesh.SkinKind, mesh.Tangents, mesh.TexCoordCount) >
      0x7FFFFFFF)
    return false;
  // Components are checked only for sets that have data; a missing set is written as (0, 0, 0, 1).
  for (int set = 0; set < mesh.TexCoordCount; ++set)
    if (mesh.TexCoords[set] && (mesh.TexCoordComponents[set] < 1 || mesh.TexCoordComponents[set] > 4)) return false;
  for (int i = 0; i < mesh.IndexCount; ++i)
    if (mesh.Indices[i] >= mesh.VertexCount) return false;
  return true;
}

// Copies the record, then gives it its own copy of each array: three floats per vertex for
// positions, normals, tangents and binormals, 4 x SkinKind bytes of indices and floats of weights,
// components x vertices floats per set; on any failure every copy made so far is freed and false
// returned.
bool CopyMeshSource(const ModelMeshSource& from, ModelMeshSource* to) {
  const size_t n = static_cast<size_t>(from.VertexCount);
  bool failed = false;
  *to = from;
  to->Positions = CopyArray(from.Positions, 3 * n, &failed);
  to->Normals = CopyArray(from.Normals, 3 * n, &failed);
  to->TangentVectors = from.Tangents ? CopyArray(from.TangentVectors, 3 * n, &failed) : nullptr;
  to->BinormalVectors = from.Tangents ? CopyArray(from.BinormalVectors, 3 * n, &failed) : nullptr;
  to->Diffuse = CopyArray(from.Diffuse, n, &failed);
  to->Specular = CopyArray(from.Specular, n, &failed);
  to->BlendIndices = CopyArray(from.BlendIndices, 4 * n * from.SkinKind, &failed);
  to->BlendWeights = CopyArray(from.BlendWeights, 4 * n * from.SkinKind, &failed);
  // Sets past TexCoordCount are cleared, not copied.
  for (int set = 0; set < kModelTexCoordSetLimit; ++set)
    to->TexCoords[set] = set < from.TexCoordCount
                             ? CopyArray(from.TexCoords[set], n * static_cast<size_t>(from.TexCoordComponents[set]),
                                         &failed)
                             : nullptr;
  to->Indices = CopyArray(from.Indices, static_cast<size_t>(from.IndexCount), &failed);
  if (failed) FreeMeshSource(to);
  return !failed;
}

// A missing array writes zeros in its place.
void WriteFloats(uint8_t* out, const float* values, int count) {
  if (values)
    std::memcpy(out, values, sizeof(float) * static_cast<size_t>(count));
  else
    std::memset(out, 0, sizeof(float) * static_cast<size_t>(count));
}

// One vertex of `mesh` in its group's layout.
void WriteModelVertex(const ModelMeshSource& mesh, int vertex, uint8_t* out) {
  // Fields are written in the header's order, each only when the layout has it: unskinned, without
  // tangents and with one set, position sits at 0, normal at 12, diffuse at 24, specular at 28 and
  // the set at 32, 48 bytes in all.
  const size_t v = static_cast<size_t>(vertex);
  const int skin = mesh.SkinKind;
  WriteFloats(out, mesh.Positions + 3 * v, 3);
  out += 12;
  if (skin > 0) {
    // Blend indices take 4 bytes per skin step and weights 4 floats per step, both read from the
    // vertex's 4 x skin start.
    if (mesh.BlendIndices)
      std::memcpy(out, mesh.BlendIndices + 4 * skin * v, 4 * static_cast<size_t>(skin));
    else
      std::memset(out, 0, 4 * static_cast<size_t>(skin));
    out += 4 * skin;
    WriteFloats(out, mesh.BlendWeights ? mesh.BlendWeights + 4 * skin * v : nullptr, 4 * skin);
    out += 16 * skin;
  }
  WriteFloats(out, mesh.Normals ? mesh.Normals + 3 * v : nullptr, 3);
  out += 12;
  if (mesh.Tangents) {
    WriteFloats(out, mesh.TangentVectors ? mesh.TangentVectors + 3 * v : nullptr, 3);
    WriteFloats(out + 12, mesh.BinormalVectors ? mesh.BinormalVectors + 3 * v : nullptr, 3);
    out += 24;
  }
  // A vertex without colours is opaque white with no specular.
  const uint32_t colors[2] = {mesh.Diffuse ? mesh.Diffuse[v] : 0xFFFFFFFFu, mesh.Specular ? mesh.Specular[v] : 0u};
  std::memcpy(out, colors, sizeof colors);
  out += 8;
  for (int set = 0; set < mesh.TexCoordCount; ++set, out += 16) {
    // Every set takes four floats; shorter ones are padded, so (u, v) is written as (u, v, 0, 1).
    float coordinates[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (const float* source = mesh.TexCoords[set]) {
      const int components = mesh.TexCoordComponents[set];
      std::memcpy(coordinates, source + static_cast<size_t>(components) * v,
                  sizeof(float) * static_cast<size_t>(components));
    }
    std::memcpy(out, coordinates, sizeof coordinates);
  }
}

// Without library shaders only unskinned meshes without tangents, the ones the FVF can describe,
// get buffers.
bool GroupIsBuilt(int skinKind, int tangents) { return LibraryShadersInUse() || (skinKind == 0 && tangents == 0); }

// Links a zeroed record after `after`, or as the group's first when `after` is null, and counts it
// in the group.
ModelBufferGroup* NewGroupRecord(ModelBase* base, int group, ModelBufferGroup* after) {
  auto* record = static_cast<ModelBufferGroup*>(ZV_ALLOC_ZEROED(sizeof(ModelBufferGroup)));
  if (!record) return nullptr;
  record->Previous = after;
  if (after)
    after->Next = record;
  else
    base->Groups[group] = record;
  ++base->GroupRecordCounts[group];
  return record;
}

// A record freed mid-build may still be locked; it is unlocked before its buffers are released,
// then unlinked from its neighbours.
void FreeGroupRecord(ModelBase* base, int group, ModelBufferGroup* record) {
  if (record->LockedVertices) record->VertexBuffer->Unlock();
  if (record->LockedIndices) record->IndexBuffer->Unlock();
  ReleaseAndClear(record->VertexBuffer);
  ReleaseAndClear(record->IndexBuffer);
  if (record->Previous)
    record->Previous->Next = record->Next;
  else
    base->Groups[group] = record->Next;
  if (record->Next) record->Next->Previous = record->Previous;
  --base->GroupRecordCounts[group];
  ZV_FREE(record);
}

// Frees every record of every group and detaches each mesh, so none keeps pointing at a freed
// record.
void FreeBaseGroups(ModelBase* base) {
  for (int group = 0; group < kModelBufferGroupCount; ++group)
    while (base->Groups[group]) FreeGroupRecord(base, group, base->Groups[group]);
  for (int i = 0; i < base->MeshCount; ++i) {
    base->Meshes[i].Group = nullptr;
    base->Meshes[i].FirstVertex = base->Meshes[i].FirstIndex = 0;
  }
}

// Visits the slot of every live base, stopping once all of them are seen: the table has room for
// many more than a program makes, and a mode change walks it.
template <typename Visit>
void ForEachLiveBase(Visit visit) {
  const ModelSystem& system = g_modelSystem;
  for (int slot = 0, seen = 0; slot < system.BaseTableSize && seen < system.BaseCount; ++slot)
    if (IsLiveBase(system.Bases[slot])) {
      ++seen;
      visit(slot);
    }
}

// A negative baseSlot visits every instance; slots up to the table's high-water mark are scanned
// and empty ones skipped.
template <typename Visit>
void ForEachInstanceOf(int baseSlot, Visit visit) {
  const HandleTable& table = g_modelSystem.Instances;
  for (int slot = 0; slot < table.highWaterMark; ++slot) {
    auto* instance = static_cast<ModelInstance*>(table.slots[slot]);
    if (instance && (baseSlot < 0 || instance->Base == baseSlot)) visit(instance);
  }
}

// Graph handles below 0 stand for no graph and are not freed.
void FreeTextures(ModelTexture* textures, int count, bool deleteGraphs) {
  if (deleteGraphs)
    for (int i = 0; i < count; ++i)
      if (textures[i].Graph >= 0) FreeGraphHandle(textures[i].Graph);
  ZV_FREE(textures);
}

ModelTexture* CopyTextures(const ModelTexture* textures, int count, bool* failed) {
  return CopyArray(textures, static_cast<size_t>(count), failed);
}

bool IsModelLayout(int skinKind, int tangents, int texCoordCount) {
  return skinKind >= 0 && skinKind < kModelSkinKinds && (tangents == 0 || tangents == 1) && texCoordCount >= 0 &&
         texCoordCount <= kModelTexCoordSetLimit;
}

}  // namespace

// Each skin and tangent pair takes kModelTexCoordSetLimit + 1 consecutive indices, one per set
// count: skin 1, no tangents, 2 sets lands at 2 x (limit + 1) + 2.
int ModelBufferGroupIndex(int skinKind, int tangents, int texCoordCount) {
  if (!IsModelLayout(skinKind, tangents, texCoordCount)) return -1;
  return (skinKind * 2 + tangents) * (kModelTexCoordSetLimit + 1) + texCoordCount;
}

// The fixed 32 bytes are position, normal and the two colours; skin 2, no tangents, one set gives
// 32 + 40 + 16 = 88.
int ModelVertexStride(int skinKind, int tangents, int texCoordCount) {
  if (!IsModelLayout(skinKind, tangents, texCoordCount)) return -1;
  return 32 + 20 * skinKind + 24 * tangents + 16 * texCoordCount;
}

DWORD ModelVertexFvf(int skinKind, int tangents, int texCoordCount) {
  // A layout outside the table has no FVF either; its sets would pass the format word's 32 bits.
  if (skinKind != 0 || tangents != 0 || !IsModelLayout(skinKind, tangents, texCoordCount)) return 0;
  DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
              (static_cast<DWORD>(texCoordCount) << D3DFVF_TEXCOUNT_SHIFT);
  // Two sets, for example, give a texture count of 2 and four-float sizes for sets 0 and 1.
  for (int set = 0; set < texCoordCount; ++set) fvf |= D3DFVF_TEXCOORDSIZE4(set);
  return fvf;
}

// ---- The system ----

int InitModelSystem() {
  // Nothing is set up without hardware in use, and a failed allocation leaves the system
  // uninitialised; both return 0 with Initialised clear.
  ModelSystem& system = g_modelSystem;
  if (system.Initialised || !g_screenSettings.HardwareInUse) return 0;
  system = ModelSystem{};
  system.Bases = static_cast<ModelBase**>(ZV_ALLOC_ZEROED(static_cast<int>(sizeof(ModelBase*)) * kModelBaseTableSize));
  auto** instanceSlots =
      static_cast<void**>(ZV_ALLOC_ZEROED(static_cast<int>(sizeof(void*)) * kModelInstanceTableSize));
  system.SineTable = static_cast<float*>(ZV_ALLOC(static_cast<int>(sizeof(float)) * kModelSineTableSize));
  if (!system.Bases || !instanceSlots || !system.SineTable) {
    ZV_FREE(system.Bases);
    ZV_FREE(instanceSlots);
    ZV_FREE(system.SineTable);
    system = ModelSystem{};
    return 0;
  }
  // Entry i holds the sine of i / 65536 of a full turn, so index 16384 is a quarter turn.
  for (int i = 0; i < kModelSineTableSize; ++i)
    system.SineTable[i] = std::sin(static_cast<float>(i) * 2.0f * 3.1415927f / 65536.0f);
  system.BaseTableSize = kModelBaseTableSize;
  system.InstanceTableSize = kModelInstanceTableSize;
  system.Instances = {HANDLE_KIND_MODEL, kModelInstanceTableSize, instanceSlots, 0, 0, 0};
  system.Constant = 1.5620697f;
  // -1 marks no graph.
  system.FixedGraphs[0] = system.FixedGraphs[1] = system.RampGraph = -1;
  system.Initialised = 1;
  return 0;
}

int TerminateModelSystem() {
  ModelSystem& system = g_modelSystem;
  if (!system.Initialised) return 0;
  // Instances go first, so each deletion releases its buffers while its base is still there and
  // drops its reference on that base.
  for (int slot = 0; slot < system.Instances.highWaterMark; ++slot)
    if (auto* instance = static_cast<ModelInstance*>(system.Instances.slots[slot]))
      DeleteModelInstance(instance->Handle);
  for (int slot = 0; slot < system.BaseTableSize; ++slot) {
    // Deleting drops one reference; a base held more than once goes all the same.
    while (IsLiveBase(system.Bases[slot])) DeleteModelBase(slot);
  }
  ZV_FREE(system.Bases);
  ZV_FREE(system.Instances.slots);
  ZV_FREE(system.SineTable);
  system = ModelSystem{};
  return 0;
}

// Null for an uninitialised system, a slot out of range, an empty slot or the reserved marker.
ModelBase* GetModelBase(int base) {
  const ModelSystem& system = g_modelSystem;
  if (!system.Initialised || base < 0 || base >= system.BaseTableSize) return nullptr;
  ModelBase* record = system.Bases[base];
  return IsLiveBase(record) ? record : nullptr;
}

ModelInstance* GetModelInstance(int handle) {
  if (!g_modelSystem.Initialised) return nullptr;
  return static_cast<ModelInstance*>(GetHandleRecord(&g_modelSystem.Instances, handle));
}

int AddModelBase(const ModelMeshSource* meshes, int meshCount, const ModelTexture* textures, int textureCount) {
  ModelSystem& system = g_modelSystem;
  if (!system.Initialised || meshCount < 0 || textureCount < 0 || (meshCount > 0 && !meshes) ||
      (textureCount > 0 && !textures))
    return -1;
  // Every mesh is checked before a slot is taken, so bad input leaves the table as it was.
  for (int i = 0; i < meshCount; ++i)
    if (!ValidMeshSource(meshes[i])) return -1;
  // The first empty slot is used; the reserved marker is not empty.
  int slot = 0;
  while (slot < system.BaseTableSize && system.Bases[slot]) ++slot;
  if (slot == system.BaseTableSize) return -1;
  auto* base = static_cast<ModelBase*>(ZV_ALLOC_ZEROED(sizeof(ModelBase)));
  if (!base) return -1;
  bool failed = false;
  base->Meshes = meshCount ? static_cast<ModelMesh*>(ZV_ALLOC_ZEROED(static_cast<int>(sizeof(ModelMesh)) * meshCount))
                           : nullptr;
  failed = meshCount > 0 && !base->Meshes;
  for (int i = 0; i < meshCount && !failed; ++i) {
    failed = !CopyMeshSource(meshes[i], &base->Meshes[i].Source);
    // MeshCount counts only the copies that succeeded, so the cleanup below frees just those.
    if (!failed) base->MeshCount = i + 1;
  }
  base->Textures = failed ? nullptr : CopyTextures(textures, textureCount, &failed);
  if (failed) {
    for (int i = 0; i < base->MeshCount; ++i) FreeMeshSource(&base->Meshes[i].Source);
    ZV_FREE(base->Meshes);
    ZV_FREE(base);
    return -1;
  }
  base->TextureCount = textureCount;
  // The table's own reference; each instance adds one, and DeleteModelBase frees the base when the
  // count reaches 0.
  base->RefCount = 1;
  system.Bases[slot] = base;
  ++system.BaseCount;
  return slot;
}

int AddModelInstance(int baseSlot) {
  ModelBase* base = GetModelBase(baseSlot);
  if (!base) return -1;
  // One dynamic vertex buffer pointer per mesh of the base, all null until
  // CreateInstanceDynamicBuffers fills them.
  auto** buffers = base->MeshCount ? static_cast<IDirect3DVertexBuffer9**>(ZV_ALLOC_ZEROED(
                                         static_cast<int>(sizeof(IDirect3DVertexBuffer9*)) * base->MeshCount))
                                   : nullptr;
  if (base->MeshCount && !buffers) return -1;
  void* made = nullptr;
  const int handle = AddHandleRecord(&g_modelSystem.Instances, sizeof(ModelInstance), &made);
  if (handle < 0) {
    ZV_FREE(buffers);
    return -1;
  }
  auto* instance = static_cast<ModelInstance*>(made);
  instance->Base = baseSlot;
  instance->MeshBuffers = buffers;
  ++base->RefCount;
  // Instances of a base not yet built get their buffers in step 5 of BuildModelBaseBuffers
  // instead.
  if (base->Built) CreateInstanceDynamicBuffers(handle);
  return handle;
}

// ---- Building ----

int BuildModelBaseBuffers(int baseSlot) {
  ModelBase* base = GetModelBase(baseSlot);
  if (!base) return -1;
  // Without a usable device, or for a base already built, nothing is done and 0 is returned.
  if (!CanBuildBuffers() || base->Built) return 0;

  // 1. Every buildable mesh joins its group's current record, or a new one past the limits.
  ModelBufferGroup* current[kModelBufferGroupCount] = {};
  for (int i = 0; i < base->MeshCount; ++i) {
    ModelMesh& mesh = base->Meshes[i];
    const ModelMeshSource& source = mesh.Source;
    if (!GroupIsBuilt(source.SkinKind, source.Tangents)) continue;
    const int group = ModelBufferGroupIndex(source.SkinKind, source.Tangents, source.TexCoordCount);
    ModelBufferGroup* record = current[group];
    // A new record starts when the group has none yet or this mesh would push it past a limit; an
    // empty record takes any mesh, so one mesh over a limit still gets a record of its own.
    if (!record || (record->VertexCount > 0 && (record->VertexCount + source.VertexCount > kModelGroupVertexLimit ||
                                                record->IndexCount + source.IndexCount > kModelGroupIndexLimit))) {
      record = NewGroupRecord(base, group, record);
      if (!record) {
        FreeBaseGroups(base);
        return -1;
      }
      record->VertexStride = ModelVertexStride(source.SkinKind, source.Tangents, source.TexCoordCount);
      record->Fvf = ModelVertexFvf(source.SkinKind, source.Tangents, source.TexCoordCount);
      current[group] = record;
    }
    // Meshes of a group lie end to end in its record; FirstVertex and FirstIndex are where this
    // one begins.
    mesh.Group = record;
    mesh.FirstVertex = record->VertexCount;
    mesh.FirstIndex = record->IndexCount;
    record->VertexCount += source.VertexCount;
    record->IndexCount += source.IndexCount;
  }

  // 2. Buffers for every record that holds vertices, locked whole.
  bool failed = false;
  for (int group = 0; group < kModelBufferGroupCount && !failed; ++group)
    for (ModelBufferGroup* record = base->Groups[group]; record && !failed; record = record->Next) {
      // A record whose meshes have no vertices gets no buffers and is freed in step 4.
      if (record->VertexCount == 0) continue;
      const int64_t vertexBytes = static_cast<int64_t>(record->VertexCount) * record->VertexStride;
      if (vertexBytes > 0x7FFFFFFF) {
        failed = true;
        break;
      }
      record->VertexBuffer = CreateDeviceVertexBuffer(static_cast<int>(vertexBytes), D3DUSAGE_WRITEONLY, record->Fvf,
                                                      D3DPOOL_DEFAULT);
      void* vertices = nullptr;
      // Lock with offset and size 0 maps the whole buffer.
      failed = !record->VertexBuffer || FAILED(record->VertexBuffer->Lock(0, 0, &vertices, 0));
      if (failed) break;
      record->LockedVertices = static_cast<uint8_t*>(vertices);
      if (record->IndexCount == 0) continue;
      // Indices are 16-bit, 2 bytes each.
      record->IndexBuffer = CreateDeviceIndexBuffer(record->IndexCount * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                                    D3DPOOL_DEFAULT);
      void* indices = nullptr;
      failed = !record->IndexBuffer || FAILED(record->IndexBuffer->Lock(0, 0, &indices, 0));
      if (!failed) record->LockedIndices = static_cast<uint16_t*>(indices);
    }
  // FreeGroupRecord unlocks whatever was locked before releasing it, and the meshes are detached.
  if (failed) {
    FreeBaseGroups(base);
    return -1;
  }

  // 3. The meshes' vertices and indices.
  for (int i = 0; i < base->MeshCount; ++i) {
    const ModelMesh& mesh = base->Meshes[i];
    if (!mesh.Group) continue;
    ModelBufferGroup& record = *mesh.Group;
    for (int v = 0; v < mesh.Source.VertexCount; ++v)
      WriteModelVertex(
          mesh.Source, v,
          record.LockedVertices + static_cast<size_t>(mesh.FirstVertex + v) * static_cast<size_t>(record.VertexStride));
    // Indices are copied unchanged, so they stay relative to the mesh's own first vertex at
    // FirstVertex.
    if (mesh.Source.IndexCount)
      std::memcpy(record.LockedIndices + mesh.FirstIndex, mesh.Source.Indices,
                  sizeof(uint16_t) * static_cast<size_t>(mesh.Source.IndexCount));
  }

  // 4. Empty records go; the others are unlocked.
  for (int group = 0; group < kModelBufferGroupCount; ++group)
    for (ModelBufferGroup* record = base->Groups[group]; record;) {
      // Next is read first, as freeing the record unlinks it.
      ModelBufferGroup* next = record->Next;
      if (record->VertexCount == 0) {
        FreeGroupRecord(base, group, record);
      } else {
        record->VertexBuffer->Unlock();
        record->LockedVertices = nullptr;
        if (record->LockedIndices) record->IndexBuffer->Unlock();
        record->LockedIndices = nullptr;
      }
      record = next;
    }
  base->Built = 1;

  // 5. The instances' own buffers.
  ForEachInstanceOf(baseSlot, [](ModelInstance* instance) { CreateInstanceDynamicBuffers(instance->Handle); });
  return 0;
}

int RebuildAllModelBuffers() {
  ModelSystem& system = g_modelSystem;
  if (!system.Initialised) return 0;
  // Bases already built return at once from BuildModelBaseBuffers, and a base that fails does not
  // stop the others; the result is always 0.
  ForEachLiveBase([](int slot) { BuildModelBaseBuffers(slot); });
  return 0;
}

int CreateInstanceDynamicBuffers(int handle) {
  ModelInstance* instance = GetModelInstance(handle);
  ModelBase* base = instance ? GetModelBase(instance->Base) : nullptr;
  if (!base) return -1;
  // Dynamic buffers need the device plus either hardware vertex processing or library shaders,
  // unlike the grouped buffers; otherwise 0 with nothing made.
  if (!g_renderDevice.Device || !(g_renderDevice.HardwareVertexProcessing || LibraryShadersInUse())) return 0;
  for (int i = 0; i < base->MeshCount; ++i) {
    const ModelMeshSource& source = base->Meshes[i].Source;
    // Only meshes marked dynamic and holding vertices get a buffer, and one already made is kept,
    // so calling again fills only the gaps.
    if (!source.DynamicVertices || source.VertexCount == 0 || instance->MeshBuffers[i]) continue;
    const int stride = ModelVertexStride(source.SkinKind, source.Tangents, source.TexCoordCount);
    instance->MeshBuffers[i] = CreateDeviceVertexBuffer(
        source.VertexCount * stride, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
        ModelVertexFvf(source.SkinKind, source.Tangents, source.TexCoordCount), D3DPOOL_DEFAULT);
    // A failure returns -1 with the buffers made so far kept and VertexRefresh left as it was.
    if (!instance->MeshBuffers[i]) return -1;
  }
  instance->VertexRefresh = 1;
  return 0;
}

// ---- Release and deletion ----

int ReleaseInstanceBuffers(int handle) {
  ModelInstance* instance = GetModelInstance(handle);
  ModelBase* base = instance ? GetModelBase(instance->Base) : nullptr;
  if (!base) return -1;
  // Cleared pointers let CreateInstanceDynamicBuffers make them again.
  for (int i = 0; i < base->MeshCount; ++i) ReleaseAndClear(instance->MeshBuffers[i]);
  return 0;
}

int ReleaseModelBaseBuffers(int baseSlot) {
  ModelBase* base = GetModelBase(baseSlot);
  if (!base) return -1;
  if (!base->Built) return 0;
  FreeBaseGroups(base);
  // Built clear lets BuildModelBaseBuffers run again for this base.
  base->Built = 0;
  ForEachInstanceOf(baseSlot, [](ModelInstance* instance) { ReleaseInstanceBuffers(instance->Handle); });
  return 0;
}

int ReleaseAllModelBuffers() {
  ModelSystem& system = g_modelSystem;
  if (!system.Initialised) return 0;
  ForEachLiveBase([](int slot) { ReleaseModelBaseBuffers(slot); });
  // A base never built returns before its instances, so this pass reaches their buffers too.
  ForEachInstanceOf(-1, [](ModelInstance* instance) { ReleaseInstanceBuffers(instance->Handle); });
  return 0;
}

int DeleteModelBase(int baseSlot) {
  ModelBase* base = GetModelBase(baseSlot);
  if (!base) return -1;
  // Only the last reference frees the base; earlier calls just drop one.
  if (--base->RefCount > 0) return 0;
  ReleaseModelBaseBuffers(baseSlot);
  for (int i = 0; i < base->MeshCount; ++i) FreeMeshSource(&base->Meshes[i].Source);
  ZV_FREE(base->Meshes);
  FreeTextures(base->Textures, base->TextureCount, true);
  ZV_FREE(base);
  // The slot becomes empty and free for AddModelBase.
  g_modelSystem.Bases[baseSlot] = nullptr;
  --g_modelSystem.BaseCount;
  return 0;
}

int DeleteModelInstance(int handle) {
  ModelInstance* instance = GetModelInstance(handle);
  if (!instance) return -1;
  ReleaseInstanceBuffers(handle);
  // The base slot is read before the instance record is deleted.
  const int baseSlot = instance->Base;
  ZV_FREE(instance->MeshBuffers);
  FreeTextures(instance->Textures, instance->TextureCount, true);
  DeleteHandleRecord(&g_modelSystem.Instances, handle);
  // The instance held its base.
  DeleteModelBase(baseSlot);
  return 0;
}
