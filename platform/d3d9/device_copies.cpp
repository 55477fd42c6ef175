// The software device's copies between surfaces: UpdateSurface, UpdateTexture,
// GetRenderTargetData, StretchRect and ColorFill, each checked against the pools, usages and
// rectangles the platform allows before a pixel moves.
#include "d3d9/device.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace platform::d3d9 {

namespace {

// Copies a rectangle of pixels between storages of possibly different formats and sizes, nearest
// or bilinear, through 8-bit ARGB.
void StretchPixels(const SurfaceStorage& source, const RECT& from, SurfaceStorage& destination, const RECT& to,
                   bool linear) {
  // Widths and heights come from the rectangles, which the callers have already checked against
  // their surfaces, so they are positive.
  int sourceWidth = from.right - from.left, sourceHeight = from.bottom - from.top;
  int width = to.right - to.left, height = to.bottom - to.top;
  int sourceBytes = FindPixelFormat(source.format)->bytesPerPixel;
  int destinationBytes = FindPixelFormat(destination.format)->bytesPerPixel;
  // Equal size and format needs no conversion, so each row moves as raw bytes. memmove still gives
  // the right result if the two storages share bytes.
  if (sourceWidth == width && sourceHeight == height && source.format == destination.format) {
    for (int y = 0; y < height; ++y)
      std::memmove(destination.Row(to.top + y) + static_cast<size_t>(to.left) * destinationBytes,
                   source.Row(from.top + y) + static_cast<size_t>(from.left) * sourceBytes,
                   static_cast<size_t>(width) * sourceBytes);
    return;
  }
  // Coordinates are clamped into the source rectangle. The bilinear neighbours of an edge pixel
  // then repeat that edge instead of reading pixels outside `from`.
  auto read = [&](int x, int y) {
    x = std::clamp(x, static_cast<int>(from.left), static_cast<int>(from.right) - 1);
    y = std::clamp(y, static_cast<int>(from.top), static_cast<int>(from.bottom) - 1);
    return ReadPixelArgb(source.format, source.Row(y) + static_cast<size_t>(x) * sourceBytes);
  };
  for (int y = 0; y < height; ++y) {
    // Each destination pixel samples the source at its centre. For example, with 4 source columns
    // and 2 destination columns, x=0 maps to from.left+1.0 and x=1 maps to from.left+3.0.
    double sy = from.top + (y + 0.5) * sourceHeight / height;
    for (int x = 0; x < width; ++x) {
      double sx = from.left + (x + 0.5) * sourceWidth / width;
      uint32_t color;
      if (!linear) {
        // Nearest sampling floors the centre. In the 4-to-2 example this picks source columns 1
        // and 3.
        color = read(static_cast<int>(std::floor(sx)), static_cast<int>(std::floor(sy)));
      } else {
        // The 0.5 is taken off so that the four neighbours are the pixel centres around sx. In the
        // example, sx=1.0 gives fx=0.5, x0=0 and wx=0.5, which averages columns 0 and 1 equally.
        double fx = sx - 0.5, fy = sy - 0.5, x0 = std::floor(fx), y0 = std::floor(fy);
        double wx = fx - x0, wy = fy - y0;
        uint32_t c[4] = {read(int(x0), int(y0)), read(int(x0) + 1, int(y0)), read(int(x0), int(y0) + 1),
                         read(int(x0) + 1, int(y0) + 1)};
        double w[4] = {(1 - wx) * (1 - wy), wx * (1 - wy), (1 - wx) * wy, wx * wy};
        color = 0;
        // Each of the four 8-bit channels gets its own weighted sum. The sum is rounded and capped
        // at 255, then placed back at its shift.
        for (int shift = 0; shift < 32; shift += 8) {
          double sum = 0;
          for (int k = 0; k < 4; ++k) sum += w[k] * ((c[k] >> shift) & 0xFF);
          color |= static_cast<uint32_t>(std::min(255.0, std::floor(sum + 0.5))) << shift;
        }
      }
      WritePixelArgb(destination.format,
                     destination.Row(to.top + y) + static_cast<size_t>(to.left + x) * destinationBytes, color);
    }
  }
}

// Same-format copy of whole rows (block rows for DXT) of a rectangle.
void CopyRect(const SurfaceStorage& source, const RECT& from, SurfaceStorage& destination, POINT to) {
  // DXT storage holds 4x4 blocks, so the loop steps four pixel rows at a time. Row() is indexed by
  // block row, and RowPitchOf gives the byte offset of a column.
  bool blocks = IsDxtFormat(source.format);
  int unit = blocks ? 4 : 1;
  size_t rowBytes = RowPitchOf(source.format, from.right - from.left);
  for (LONG y = from.top; y < from.bottom; y += unit) {
    const uint8_t* in = source.Row(y / unit) + RowPitchOf(source.format, from.left);
    // The destination row is the source row's distance from from.top, added to to.y, then divided
    // by unit. For example, from.top=8, to.y=4 and y=8 give block row 1.
    uint8_t* out = destination.Row((to.y + (y - from.top)) / unit) + RowPitchOf(destination.format, to.x);
    std::memcpy(out, in, rowBytes);
  }
}

}  // namespace

HRESULT Device::UpdateSurface(IDirect3DSurface9* sourceInterface, const RECT* sourceRect,
                              IDirect3DSurface9* destinationInterface, const POINT* destinationPoint) {
  Surface* source = SurfaceFrom(sourceInterface);
  Surface* destination = SurfaceFrom(destinationInterface);
  // Only a system-memory source copied into a default-pool destination is accepted. Neither
  // surface may be a depth surface or be locked.
  if (!source || !destination || source->Pool() != D3DPOOL_SYSTEMMEM || destination->Pool() != D3DPOOL_DEFAULT ||
      source->IsDepth() || destination->IsDepth() || source->IsLocked() || destination->IsLocked())
    return D3DERR_INVALIDCALL;
  SurfaceStorage& from = source->Storage();
  SurfaceStorage& to = destination->Storage();
  // CopyRect copies raw bytes, so the two formats must be the same.
  if (from.format != to.format) return D3DERR_INVALIDCALL;
  RECT area;
  // RectInside produces the source area and fails when that area does not fit within the source's
  // width and height.
  if (!RectInside(sourceRect, from.width, from.height, &area)) return D3DERR_INVALIDCALL;
  // Without a destination point, the copy lands at the destination's top-left corner.
  POINT at = destinationPoint ? *destinationPoint : POINT{0, 0};
  LONG width = area.right - area.left, height = area.bottom - area.top;
  // In 64 bits: the point can be any LONG.
  if (at.x < 0 || at.y < 0 || static_cast<int64_t>(at.x) + width > to.width ||
      static_cast<int64_t>(at.y) + height > to.height)
    return D3DERR_INVALIDCALL;
  // For DXT, every corner coordinate must be a multiple of 4. OR-ing the four values and masking
  // with 3 catches any that is not. For example, at.x=6 leaves 2, so the call is refused.
  if (IsDxtFormat(from.format) && ((area.left | area.top | at.x | at.y) & 3)) return D3DERR_INVALIDCALL;
  CopyRect(from, area, to, at);
  RecordCall("UpdateSurface", "%ld,%ld,%ld,%ld,%ld,%ld", static_cast<long>(area.left), static_cast<long>(area.top),
             static_cast<long>(area.right), static_cast<long>(area.bottom), static_cast<long>(at.x),
             static_cast<long>(at.y));
  return D3D_OK;
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* sourceInterface, IDirect3DBaseTexture9* destinationInterface) {
  // A source that is a 2D texture takes this branch. Any other source must be a volume texture,
  // and so must the destination.
  if (Texture* source = TextureFrom(sourceInterface)) {
    Texture* destination = TextureFrom(destinationInterface);
    if (!destination || source->Pool() != D3DPOOL_SYSTEMMEM || destination->Pool() != D3DPOOL_DEFAULT ||
        source->Format() != destination->Format() || source->GetLevelCount() < destination->GetLevelCount())
      return D3DERR_INVALIDCALL;
    // Surplus top levels of the source are skipped. With 5 source levels and 3 destination levels,
    // skip is 2, so destination level 0 takes source level 2.
    UINT skip = source->GetLevelCount() - destination->GetLevelCount();
    // Every level is checked before any is copied, so a size mismatch leaves the destination
    // untouched.
    for (UINT level = 0; level < destination->GetLevelCount(); ++level) {
      SurfaceStorage& from = source->Level(level + skip)->Storage();
      SurfaceStorage& to = destination->Level(level)->Storage();
      if (from.width != to.width || from.height != to.height) return D3DERR_INVALIDCALL;
    }
    for (UINT level = 0; level < destination->GetLevelCount(); ++level)
      destination->Level(level)->Storage().bytes = source->Level(level + skip)->Storage().bytes;
    RecordCall("UpdateTexture", "%u", destination->GetLevelCount());
    return D3D_OK;
  }
  VolumeTexture* source = VolumeTextureFrom(sourceInterface);
  VolumeTexture* destination = VolumeTextureFrom(destinationInterface);
  if (!source || !destination || source->Pool() != D3DPOOL_SYSTEMMEM || destination->Pool() != D3DPOOL_DEFAULT ||
      source->Format() != destination->Format() || source->Levels().size() < destination->Levels().size())
    return D3DERR_INVALIDCALL;
  size_t skip = source->Levels().size() - destination->Levels().size();
  // Volume levels are compared by byte count alone, not by their dimensions.
  for (size_t level = 0; level < destination->Levels().size(); ++level)
    if (source->Levels()[level + skip].bytes.size() != destination->Levels()[level].bytes.size())
      return D3DERR_INVALIDCALL;
  for (size_t level = 0; level < destination->Levels().size(); ++level)
    destination->Levels()[level].bytes = source->Levels()[level + skip].bytes;
  RecordCall("UpdateTexture", "volume");
  return D3D_OK;
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTargetInterface, IDirect3DSurface9* destinationInterface) {
  Surface* source = SurfaceFrom(renderTargetInterface);
  Surface* destination = SurfaceFrom(destinationInterface);
  // The source must be a render target that is not a depth surface. The destination must be an
  // unlocked system-memory surface.
  if (!source || !destination || !IsRenderTargetSurface(source) || destination->Pool() != D3DPOOL_SYSTEMMEM ||
      destination->IsLocked())
    return D3DERR_INVALIDCALL;
  SurfaceStorage& from = source->Storage();
  SurfaceStorage& to = destination->Storage();
  // Format, width and height must all match exactly, because the whole byte vector is copied with
  // no conversion.
  if (from.format != to.format || from.width != to.width || from.height != to.height) return D3DERR_INVALIDCALL;
  to.bytes = from.bytes;
  // The copy is charged the read-back time that the current switches give.
  ChargeReadBack(CurrentSwitches().renderTargetDataMicroseconds);
  RecordCall("GetRenderTargetData", "%s", "");
  return D3D_OK;
}

HRESULT Device::StretchRect(IDirect3DSurface9* sourceInterface, const RECT* sourceRect,
                            IDirect3DSurface9* destinationInterface, const RECT* destinationRect,
                            D3DTEXTUREFILTERTYPE filter) {
  Surface* source = SurfaceFrom(sourceInterface);
  Surface* destination = SurfaceFrom(destinationInterface);
  // Both surfaces must be in the default pool. The destination must be a render target that is not
  // a depth surface, and neither surface may be locked.
  if (!source || !destination || source->Pool() != D3DPOOL_DEFAULT || destination->Pool() != D3DPOOL_DEFAULT ||
      !IsRenderTargetSurface(destination) || source->IsDepth() || source->IsLocked() || destination->IsLocked())
    return D3DERR_INVALIDCALL;
  // A level of a plain texture cannot be the source; a render-target texture's level can.
  if (source->Kind() == SurfaceKind::TextureLevel && !source->IsRenderTarget()) return D3DERR_INVALIDCALL;
  // Only NONE, POINT and LINEAR pass. Only LINEAR blends, and the other two sample nearest.
  if (filter > D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  SurfaceStorage& from = source->Storage();
  SurfaceStorage& to = destination->Storage();
  // StretchPixels reads one pixel at a time, which a block-compressed source cannot supply.
  if (IsDxtFormat(from.format)) return D3DERR_INVALIDCALL;
  RECT fromArea, toArea;
  if (!RectInside(sourceRect, from.width, from.height, &fromArea) ||
      !RectInside(destinationRect, to.width, to.height, &toArea))
    return D3DERR_INVALIDCALL;
  RECT overlap;
  // Stretching within one surface is refused only when the two rectangles overlap. Disjoint parts
  // of the same surface are allowed.
  if (source == destination && IntersectRects(fromArea, toArea, &overlap)) return D3DERR_INVALIDCALL;
  StretchPixels(from, fromArea, to, toArea, filter == D3DTEXF_LINEAR);
  RecordCall("StretchRect", "%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%u", static_cast<long>(fromArea.left),
             static_cast<long>(fromArea.top), static_cast<long>(fromArea.right), static_cast<long>(fromArea.bottom),
             static_cast<long>(toArea.left), static_cast<long>(toArea.top), static_cast<long>(toArea.right),
             static_cast<long>(toArea.bottom), filter);
  return D3D_OK;
}

HRESULT Device::ColorFill(IDirect3DSurface9* surfaceInterface, const RECT* rect, D3DCOLOR color) {
  Surface* surface = SurfaceFrom(surfaceInterface);
  if (!surface || surface->Pool() != D3DPOOL_DEFAULT || surface->IsDepth() || surface->IsLocked())
    return D3DERR_INVALIDCALL;
  // Only an offscreen plain surface or a render target of the default pool can be filled.
  if (surface->Kind() != SurfaceKind::OffscreenPlain && !surface->IsRenderTarget()) return D3DERR_INVALIDCALL;
  SurfaceStorage& storage = surface->Storage();
  if (IsDxtFormat(storage.format)) return D3DERR_INVALIDCALL;
  RECT area;
  if (!RectInside(rect, storage.width, storage.height, &area)) return D3DERR_INVALIDCALL;
  int bytes = FindPixelFormat(storage.format)->bytesPerPixel;
  uint8_t encoded[4];
  // The colour is converted to the surface format once. Each pixel then receives a copy of the
  // bytesPerPixel leading bytes.
  WritePixelArgb(storage.format, encoded, color);
  for (LONG y = area.top; y < area.bottom; ++y)
    for (LONG x = area.left; x < area.right; ++x)
      std::memcpy(storage.Row(y) + static_cast<size_t>(x) * bytes, encoded, bytes);
  // The log records the resolved area, not the rectangle the caller passed, which may have been
  // null.
  RecordCall("ColorFill", "%ld,%ld,%ld,%ld,0x%08X", static_cast<long>(area.left), static_cast<long>(area.top),
             static_cast<long>(area.right), static_cast<long>(area.bottom), color);
  return D3D_OK;
}

}  // namespace platform::d3d9
