// Surfaces, textures, volume textures, buffers, declarations and shader objects, with the
// platform's lock rules: a level or surface locks once at a time, DEFAULT-pool textures lock only
// when DYNAMIC, render targets only when made lockable, depth surfaces only in a lockable format.
#include "d3d9/resources.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <typeinfo>

#include "d3d9/device.h"

namespace platform::d3d9 {

// Depth formats count one float per pixel, whatever the format's own size, to match the float
// array Allocate keeps for them. Every other format takes its row pitch times the row count the
// format gives for this height.
uint64_t SurfaceBytesOf(D3DFORMAT format, UINT width, UINT height) {
  const PixelFormatInfo* info = FindPixelFormat(format);
  if (info && info->depth) return uint64_t{width} * height * sizeof(float);
  return uint64_t{RowPitchOf(format, width)} * RowCountOf(format, height);
}

// Each level halves the width and height, with a floor of 1. For example, 256x64 with 9 levels
// sums 256x64, 128x32, 64x16, 32x8, 16x4, 8x2, 4x1, 2x1 and 1x1. Any level past the point where
// both sides reach 1 still adds a 1x1 level.
uint64_t TextureBytesOf(D3DFORMAT format, UINT width, UINT height, UINT levels) {
  uint64_t bytes = 0;
  for (UINT level = 0; level < levels; ++level)
    bytes += SurfaceBytesOf(format, std::max(1u, width >> level), std::max(1u, height >> level));
  return bytes;
}

// The depth halves with a floor of 1, like the sides, and each level adds one slice's bytes times
// its depth. For example, level 1 of 8x8x2 is a 4x4 slice times a depth of 1.
uint64_t VolumeTextureBytesOf(D3DFORMAT format, UINT width, UINT height, UINT depth, UINT levels) {
  uint64_t bytes = 0;
  for (UINT level = 0; level < levels; ++level)
    bytes += SurfaceBytesOf(format, std::max(1u, width >> level), std::max(1u, height >> level)) *
             std::max(1u, depth >> level);
  return bytes;
}

// Depth surfaces hold their values in the float array, all set to 1.0, and release the byte store.
// Every other surface gets a byte store of its row pitch times the format's row count.
void SurfaceStorage::Allocate(D3DFORMAT surfaceFormat, UINT surfaceWidth, UINT surfaceHeight) {
  format = surfaceFormat;
  width = surfaceWidth;
  height = surfaceHeight;
  const PixelFormatInfo* info = FindPixelFormat(surfaceFormat);
  if (info && info->depth) {
    pitch = static_cast<size_t>(width) * info->bytesPerPixel;
    depth.assign(static_cast<size_t>(width) * height, 1.0f);
    bytes.Release();
    return;
  }
  pitch = RowPitchOf(surfaceFormat, width);
  const size_t size = pitch * RowCountOf(surfaceFormat, height);
  bytes.ClearTo(size);
}

// A null rect means the whole surface and succeeds only when the surface is not empty. A given
// rect must be non-empty, not negative, and end within the surface, with right and bottom
// exclusive. On a 64x64 surface, {0,0,64,64} passes and {0,0,65,64} fails.
bool RectInside(const RECT* rect, UINT width, UINT height, RECT* out) {
  RECT whole{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  if (!rect) {
    *out = whole;
    return width > 0 && height > 0;
  }
  if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
      rect->right > whole.right || rect->bottom > whole.bottom)
    return false;
  *out = *rect;
  return true;
}

namespace {

// The classes are final, so an object is one of them exactly when its dynamic type is: one
// comparison of type identities, where dynamic_cast walks the hierarchy at every bound texture.
template <typename Object, typename Interface>
Object* ExactlyOf(Interface* pointer) {
  // This assertion is what lets a type-identity match stand for "is one of": a final class has no
  // subclasses an object could belong to instead.
  static_assert(std::is_final_v<Object>);
  // A null pointer gives null without evaluating typeid, which would dereference it.
  return pointer && typeid(*pointer) == typeid(Object) ? static_cast<Object*>(pointer) : nullptr;
}

}  // namespace

// Each returns null for null, or for any object whose dynamic type is not exactly the named class.
Surface* SurfaceFrom(IDirect3DSurface9* surface) { return ExactlyOf<Surface>(surface); }
Texture* TextureFrom(IDirect3DBaseTexture9* texture) { return ExactlyOf<Texture>(texture); }
VolumeTexture* VolumeTextureFrom(IDirect3DBaseTexture9* texture) { return ExactlyOf<VolumeTexture>(texture); }

// ---- Device children ----

DeviceChild::DeviceChild(Device* device, bool holdsDevice) : device_(device), holdsDevice_(holdsDevice) {
  // Only a child that no container holds keeps an external reference on the device;
  // OnLastExternalRelease gives it back.
  if (holdsDevice_) device_->AddExternal();
}

DeviceChild::~DeviceChild() {
  // This subtracts only if OnLastExternalRelease has not already settled the count, so the device
  // is decremented at most once per count.
  if (countedDefaultPool_) device_->CountDefaultPoolResource(-1);
}

// defaultPool_ stays set for the object's life, which is how OnExternalRevived knows to count it
// again.
void DeviceChild::CountAsDefaultPoolResource() {
  defaultPool_ = true;
  countedDefaultPool_ = true;
  device_->CountDefaultPoolResource(1);
}

// The caller receives a new external reference to the device and must release it.
HRESULT DeviceChild::GetDeviceReference(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  device_->AddExternal();
  *device = device_;
  return D3D_OK;
}

void DeviceChild::OnLastExternalRelease() {
  // Settles with the device now: releasing the device may destroy it before this object dies.
  if (countedDefaultPool_) device_->CountDefaultPoolResource(-1);
  // Clearing the flag keeps the destructor from subtracting a second time.
  countedDefaultPool_ = false;
  if (holdsDevice_) device_->ReleaseExternal();
}

// This undoes OnLastExternalRelease step for step. The default-pool count is restored only if it
// had been settled, so it is never added twice.
void DeviceChild::OnExternalRevived() {
  if (holdsDevice_) device_->AddExternal();
  if (defaultPool_ && !countedDefaultPool_) {
    countedDefaultPool_ = true;
    device_->CountDefaultPoolResource(1);
  }
}

// ---- Surfaces ----

Surface::Surface(Device* device, CountedObject* container, SurfaceKind kind, D3DFORMAT format, UINT width, UINT height,
                 DWORD usage, D3DPOOL pool, bool lockable)
    : DeviceChild(device, container == nullptr), kind_(kind), usage_(usage), pool_(pool), lockable_(lockable) {
  // Surfaces with a container, such as texture levels, are created without their own device
  // reference (holdsDevice is false).
  if (container) SetContainer(container);
  storage_.Allocate(format, width, height);
}

// The description is zeroed first, so every field not set below reads as zero.
HRESULT Surface::GetDesc(D3DSURFACE_DESC* description) {
  if (!description) return D3DERR_INVALIDCALL;
  *description = {};
  description->Format = storage_.format;
  description->Type = D3DRTYPE_SURFACE;
  description->Usage = usage_;
  description->Pool = pool_;
  description->Width = storage_.width;
  description->Height = storage_.height;
  return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  // A surface locks once at a time, only if it was created lockable, and never if it is a depth
  // surface.
  if (!locked || locked_ || !lockable_ || IsDepth()) return D3DERR_INVALIDCALL;
  // System-memory offscreen surfaces are refused while the refuseSystemMemorySurfaceLocks switch
  // is on.
  if (kind_ == SurfaceKind::OffscreenPlain && pool_ == D3DPOOL_SYSTEMMEM && StandIn().refuseSystemMemorySurfaceLocks)
    return D3DERR_INVALIDCALL;
  RECT area;
  if (!RectInside(rect, storage_.width, storage_.height, &area)) return D3DERR_INVALIDCALL;
  // Back-buffer locks charge the current read-back cost before the call is recorded. The flags are
  // recorded but change nothing else.
  if (kind_ == SurfaceKind::BackBuffer) ChargeReadBack(CurrentSwitches().backBufferLockMicroseconds);
  RecordCall("LockRect", "%ld,%ld,%ld,%ld,0x%X", static_cast<long>(area.left), static_cast<long>(area.top),
             static_cast<long>(area.right), static_cast<long>(area.bottom), flags);
  size_t offset;
  if (IsDxtFormat(storage_.format)) {
    // A given rect must start on the 4x4 block grid. The offset is counted in block rows plus the
    // bytes of the blocks to the left: left 8, top 12 gives 3 * pitch + RowPitchOf(format, 8).
    if (rect && ((area.left | area.top) & 3)) return D3DERR_INVALIDCALL;
    offset = static_cast<size_t>(area.top / 4) * storage_.pitch + RowPitchOf(storage_.format, area.left);
  } else {
    // For example, a 4-byte format with pitch 256, left 10 and top 2 gives 2*256 + 10*4 = 552.
    offset = static_cast<size_t>(area.top) * storage_.pitch +
             static_cast<size_t>(area.left) * FindPixelFormat(storage_.format)->bytesPerPixel;
  }
  locked->pBits = storage_.bytes.data() + offset;
  locked->Pitch = static_cast<INT>(storage_.pitch);
  locked_ = true;
  return D3D_OK;
}

HRESULT Surface::UnlockRect() {
  // Unlocking a surface that is not locked fails.
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  return D3D_OK;
}

// ---- Textures ----

Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : DeviceChild(device, true), format_(format), usage_(usage), pool_(pool) {
  // Levels lock unless the texture is in the DEFAULT pool without DYNAMIC usage.
  bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
  for (UINT level = 0; level < levels; ++level) {
    UINT w = width >> level, h = height >> level;
    levels_.push_back(
        new Surface(device, this, SurfaceKind::TextureLevel, format, w ? w : 1, h ? h : 1, usage, pool, lockable));
  }
}

Texture::~Texture() {
  // The texture owns its levels and deletes them outright.
  for (Surface* level : levels_) delete level;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* description) {
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[level]->GetDesc(description);
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  if (!surface || level >= levels_.size()) return D3DERR_INVALIDCALL;
  // The caller receives a new external reference to the level and must release it.
  levels_[level]->AddExternal();
  *surface = levels_[level];
  return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[level]->LockRect(locked, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level) {
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[level]->UnlockRect();
}

// ---- Volume textures ----

VolumeTexture::VolumeTexture(Device* device, UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                             D3DFORMAT format, D3DPOOL pool)
    : DeviceChild(device, true), format_(format), usage_(usage), pool_(pool) {
  for (UINT level = 0; level < levels; ++level) {
    Level entry;
    entry.width = std::max(1u, width >> level);
    entry.height = std::max(1u, height >> level);
    entry.depth = std::max(1u, depth >> level);
    entry.rowPitch = RowPitchOf(format, entry.width);
    entry.slicePitch = entry.rowPitch * entry.height;
    entry.bytes.ClearTo(entry.slicePitch * entry.depth);
    levels_.push_back(std::move(entry));
  }
}

HRESULT VolumeTexture::GetLevelDesc(UINT level, D3DVOLUME_DESC* description) {
  if (!description || level >= levels_.size()) return D3DERR_INVALIDCALL;
  *description = {
      format_, D3DRTYPE_VOLUME, usage_, pool_, levels_[level].width, levels_[level].height, levels_[level].depth};
  return D3D_OK;
}

// The flags argument is ignored.
HRESULT VolumeTexture::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD) {
  if (!locked || level >= levels_.size()) return D3DERR_INVALIDCALL;
  Level& entry = levels_[level];
  // Each level has its own lock. DEFAULT-pool volumes lock only when DYNAMIC, the same rule as
  // textures.
  if (entry.locked || (pool_ == D3DPOOL_DEFAULT && !(usage_ & D3DUSAGE_DYNAMIC))) return D3DERR_INVALIDCALL;
  // A null box covers the whole level.
  D3DBOX area = box ? *box : D3DBOX{0, 0, entry.width, entry.height, 0, entry.depth};
  // The bounds are unsigned, so only emptiness and the upper ends need checking; Right, Bottom and
  // Back are exclusive.
  if (area.Left >= area.Right || area.Top >= area.Bottom || area.Front >= area.Back || area.Right > entry.width ||
      area.Bottom > entry.height || area.Back > entry.depth)
    return D3DERR_INVALIDCALL;
  locked->RowPitch = static_cast<INT>(entry.rowPitch);
  locked->SlicePitch = static_cast<INT>(entry.slicePitch);
  // The offset skips Front slices and Top rows, then the bytes RowPitchOf gives for Left pixels.
  locked->pBits = entry.bytes.data() + area.Front * entry.slicePitch + area.Top * entry.rowPitch +
                  RowPitchOf(format_, area.Left);
  entry.locked = true;
  return D3D_OK;
}

HRESULT VolumeTexture::UnlockBox(UINT level) {
  if (level >= levels_.size() || !levels_[level].locked) return D3DERR_INVALIDCALL;
  levels_[level].locked = false;
  return D3D_OK;
}

// ---- Buffers ----

HRESULT BufferBytes::LockBytes(UINT offset, UINT size, void** data) {
  if (!data || locked_) return D3DERR_INVALIDCALL;
  // An offset and size of 0 together mean the whole buffer.
  if (offset == 0 && size == 0) size = static_cast<UINT>(bytes_.size());
  // Comparing against the room left after the offset avoids the overflow offset + size could
  // cause. For a 100-byte buffer, offset 90 and size 20 fail because 20 > 10.
  if (offset > bytes_.size() || size > bytes_.size() - offset) return D3DERR_INVALIDCALL;
  *data = bytes_.data() + offset;
  locked_ = true;
  return D3D_OK;
}

HRESULT BufferBytes::UnlockBytes() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  return D3D_OK;
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* description) {
  if (!description) return D3DERR_INVALIDCALL;
  *description = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage_, pool_, static_cast<UINT>(bytes_.size()), fvf_};
  return D3D_OK;
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* description) {
  if (!description) return D3DERR_INVALIDCALL;
  *description = {format_, D3DRTYPE_INDEXBUFFER, usage_, pool_, static_cast<UINT>(bytes_.size())};
  return D3D_OK;
}

}  // namespace platform::d3d9
