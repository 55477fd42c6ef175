// The image loader chain: files and memory images become base images through the first loader
// that accepts their data, with the optional mirror and DIB steps and the "_a" alpha companion.
#include <cstring>

#include "files/files_services.h"
#include "graphics/images/image_loader.h"
#include "memimg/memimg_services.h"
#include "platform/gdi.h"
#include "zyvel/files.h"

namespace {

constexpr int UserImageLoaderSlots = 10;

// The first count slots are tried in order; the loop also stops at the slot limit, so a count
// above ten reads no further.
struct UserImageLoaderTable {
  ImageLoaderFunc loaders[UserImageLoaderSlots];
  int count;
};

// Applications could add loaders here; nothing in the system does.
UserImageLoaderTable g_userImageLoaders = {};

// Built-in formats in the order they are tried; the null entry ends the list.
const ImageLoaderFunc BuiltinImageLoaderTable[] = {LoadBmpImage, LoadJpegImage, LoadPngImage, LoadBgraImage,
                                                   LoadTgaImage, LoadDdsImage,  nullptr};

// A refusing loader may have left buffers in the record; they are released before the next try.
void ClearRefusedImage(BaseImage* out) {
  if (out->pixels) ZV_FREE(out->pixels);
  std::memset(out, 0, sizeof(*out));
}

// Each try starts from a zeroed record at offset 0, so a loader that read part of the data and
// refused leaves nothing for the next; true only when the loader returns 0.
bool TryLoader(ImageLoaderFunc loader, ImageLoadSource* source, BaseImage* out) {
  source->Seek(source->stream, 0, STREAM_SEEK_START);
  std::memset(out, 0, sizeof(*out));
  if (loader(source, out) == 0) return true;
  ClearRefusedImage(out);
  return false;
}

// The first loader that accepts wins, application loaders before the built-ins; -1 when none does,
// with out left zeroed.
int RunImageLoaders(ImageLoadSource* source, BaseImage* out) {
  std::memset(out, 0, sizeof(*out));
  for (int i = 0; i < g_userImageLoaders.count && i < UserImageLoaderSlots; ++i)
    if (TryLoader(g_userImageLoaders.loaders[i], source, out)) return 0;
  for (const ImageLoaderFunc* loader = BuiltinImageLoaderTable; *loader; ++loader)
    if (TryLoader(*loader, source, out)) return 0;
  return -1;
}

// A caller's source is read through these, each call marked as the caller's code; the stream word
// carries the caller's source.
ImageLoadSource* CallerSourceOf(StreamHandle stream) { return reinterpret_cast<ImageLoadSource*>(stream); }
int CallerSourceTell(StreamHandle stream) {
  // The guard lives until the forwarded call has returned.
  FileFunctionCall call;
  return CallerSourceOf(stream)->Tell(CallerSourceOf(stream)->stream);
}
int CallerSourceSeek(StreamHandle stream, int offset, int origin) {
  FileFunctionCall call;
  return CallerSourceOf(stream)->Seek(CallerSourceOf(stream)->stream, offset, origin);
}
int CallerSourceRead(void* buffer, int itemSize, int count, StreamHandle stream) {
  FileFunctionCall call;
  return CallerSourceOf(stream)->Read(buffer, itemSize, count, CallerSourceOf(stream)->stream);
}
int CallerSourceEof(StreamHandle stream) {
  FileFunctionCall call;
  return CallerSourceOf(stream)->Eof(CallerSourceOf(stream)->stream);
}
int CallerSourceIdleWait(StreamHandle stream) {
  FileFunctionCall call;
  return CallerSourceOf(stream)->IdleWait(CallerSourceOf(stream)->stream);
}
int CallerSourceClose(StreamHandle stream) {
  FileFunctionCall call;
  return CallerSourceOf(stream)->Close(CallerSourceOf(stream)->stream);
}

}  // namespace

int LoadBaseImageFromStream(ImageLoadSource* source, BaseImage* out) {
  if (!source) return RunImageLoaders(source, out);
  // An empty slot stays empty, as the loaders would meet it in the caller's source.
  ImageLoadSource marked = {source->Tell ? CallerSourceTell : nullptr,
                            source->Seek ? CallerSourceSeek : nullptr,
                            source->Read ? CallerSourceRead : nullptr,
                            source->Eof ? CallerSourceEof : nullptr,
                            source->IdleWait ? CallerSourceIdleWait : nullptr,
                            source->Close ? CallerSourceClose : nullptr,
                            reinterpret_cast<StreamHandle>(source)};
  // The wrapping source lives in this stack frame, so loaders must not keep it past the call.
  return RunImageLoaders(&marked, out);
}

// Loads a base image from a file or a memory block through the loader chain, optionally mirrored,
// then either stores it in out or, with wantDib, turns it into a DIB header and bits; returns 0 or
// -1, and out is written only without wantDib.
int LoadBaseImage(const char* path, const void* memoryImage, int memorySize, int fromMemory, int wantDib, int mirror,
                  BaseImage* out, BITMAPINFO** dibOut, void** bitsOut) {
  ImageLoadSource source;
  const StreamFunctionSet* functions = fromMemory ? GetMemoryStreamFuncs() : GetFileStreamFuncs();
  source.Tell = functions->Tell;
  source.Seek = functions->Seek;
  source.Read = functions->Read;
  source.Eof = functions->Eof;
  source.IdleWait = functions->IdleWait;
  source.Close = functions->Close;
  if (fromMemory) {
    MemoryStream* stream = OpenMemoryStream(memoryImage, memorySize);
    if (!stream) return -1;
    source.stream = reinterpret_cast<StreamHandle>(stream);
  } else {
    // A file that fails to open returns at once, before any loader runs.
    source.stream = StreamFileOpen(path, 0, 1, 0);
    if (source.stream == 0) return -1;
  }
  BaseImage image;
  const int loaded = RunImageLoaders(&source, &image);
  // A memory stream is done with once the chain has run; a file stays open until the end.
  if (fromMemory) {
    source.Close(source.stream);
    source.stream = 0;
  }
  // Every later failure closes a file still open and returns -1.
  auto fail = [&]() {
    if (source.stream != 0) source.Close(source.stream);
    return -1;
  };
  if (loaded != 0) return fail();

  if (mirror) {
    if (DecodeDxtBaseImage(&image) != 0 || image.height <= 0 || image.pitch <= 0) {
      ReleaseBaseImage(&image);
      return fail();
    }
    // The mirrored copy keeps the pitch, height and format, so it replaces the pixel buffer
    // directly; the original is freed after the transfer.
    const int64_t size = static_cast<int64_t>(image.pitch) * image.height;
    auto* mirrored = static_cast<uint8_t*>(ZV_ALLOC(static_cast<int>(size)));
    if (!mirrored) {
      ReleaseBaseImage(&image);
      return fail();
    }
    const ImageTransferRect whole = {0, 0, image.width, image.height};
    TransferImagePixels(mirrored, image.pitch, &image.color, image.pixels, image.pitch, &image.color, 0, 0, &whole,
                        {.mirror = 1});
    ZV_FREE(image.pixels);
    image.pixels = mirrored;
  }
  if (wantDib) {
    if (DecodeDxtBaseImage(&image) != 0) {
      ReleaseBaseImage(&image);
      return fail();
    }
    // The header and a full colour table (1,068 bytes on the platform).
    auto* dib = static_cast<BITMAPINFO*>(ZV_ALLOC_ZEROED(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD) + 4));
    void* bits = nullptr;
    // Converting never forces a copy or 24 bits, so an 8-bit image keeps its palette.
    const int converted = dib ? ConvertBaseImageToDib(&image, dib, &bits, 0, 0) : -1;
    if (converted == -1) {
      if (dib) ZV_FREE(dib);
      ReleaseBaseImage(&image);
      return fail();
    }
    // On 1 the DIB bits are a separate buffer and the image's pixels are freed; on 0 the bits are
    // the image's own pixel buffer, which passes to the caller through bitsOut.
    if (converted == 1) {
      ZV_FREE(image.pixels);
      image.pixels = nullptr;
    }
    // Without dibOut the header is freed at once.
    if (dibOut)
      *dibOut = dib;
    else
      ZV_FREE(dib);
    if (bitsOut) *bitsOut = bits;
  } else {
    *out = image;
  }
  if (source.stream != 0) source.Close(source.stream);
  return 0;
}

int LoadBaseImagePlain(const char* path, const void* memoryImage, int memorySize, int fromMemory, BaseImage* out,
                       int mirror) {
  return LoadBaseImage(path, memoryImage, memorySize, fromMemory, 0, mirror, out, nullptr, nullptr);
}

// Writes path with "_a" inserted before the name's first dot, or appended when it has none:
// "data/p.png" becomes "data/p_a.png" and "data/p" becomes "data/p_a"; returns -1 with an empty
// out when the result would not fit 260 bytes.
int MakeAlphaFileName(char* out, const char* path) {
  constexpr int OutputSize = 260;
  // The name splits at the first "." of its last path component, so dots in folder names
  // ("./p.png", "data.v2/p.png") stay where they are.
  int nameStart = 0;
  for (int i = 0; path[i] != '\0';) {
    // A Shift-JIS lead byte and its trail byte are stepped over together, so a trail byte equal to
    // a backslash is not taken for a separator; a lead byte at the very end counts alone.
    if (CheckLeadByte(path + i, CHARSET_SHIFTJIS) && path[i + 1] != '\0') {
      i += 2;
      continue;
    }
    if (path[i] == '\\' || path[i] == '/') nameStart = i + 1;
    ++i;
  }
  int split = nameStart;
  while (path[split] != '\0') {
    if (CheckLeadByte(path + split, CHARSET_SHIFTJIS) && path[split + 1] != '\0') {
      split += 2;
      continue;
    }
    if (path[split] == '.') break;
    ++split;
  }
  const size_t total = std::strlen(path) + 2;
  // The result is the path plus 2 characters and a terminator: a 257-character path gives 260
  // bytes and fits, 258 does not.
  if (total + 1 > static_cast<size_t>(OutputSize)) {
    out[0] = '\0';
    return -1;
  }
  std::memcpy(out, path, static_cast<size_t>(split));
  out[split] = '_';
  out[split + 1] = 'a';
  std::strcpy(out + split + 2, path + split);
  return 0;
}

// Loads the colour image, then its alpha image from the "_a" file beside path (alphaSource 0) or
// from the alpha memory block (1); returns -1 when the colour image fails, 0 when both load, and 1
// with only colorOut filled when the alpha image is missing or fails, or alphaSource is neither.
int LoadBaseImageWithAlpha(const char* path, const void* memoryImage, int memorySize, int fromMemory,
                           const void* alphaMemoryImage, int alphaMemorySize, int alphaSource, BaseImage* colorOut,
                           BaseImage* alphaOut, int mirror) {
  if (LoadBaseImagePlain(path, memoryImage, memorySize, fromMemory, colorOut, mirror) != 0) return -1;
  if (alphaSource == 0) {
    char alphaPath[260];
    // A colour image loaded from memory has no path to derive the alpha name from.
    if (!path || MakeAlphaFileName(alphaPath, path) != 0) return 1;
    return LoadBaseImagePlain(alphaPath, nullptr, 0, 0, alphaOut, mirror) == 0 ? 0 : 1;
  }
  if (alphaSource == 1)
    return LoadBaseImagePlain(nullptr, alphaMemoryImage, alphaMemorySize, 1, alphaOut, mirror) == 0 ? 0 : 1;
  return 1;
}
