// Table entries of the first half of zyvel/graphics.h: base images, conversion and transfer, the
// image loaders and the math.
#include <string>

#include "platform/gdi.h"
#include "public_call_table.h"

namespace public_calls {

namespace {

// An 8 x 8 DXT1 image: four blocks of two colours and their indices.
BaseImage MakeDxtImage() {
  // Only colour, size and pixels are set below; the other fields keep what the empty braces give
  // them.
  BaseImage image{};
  // Four bits per pixel is DXT1's rate: 8 x 8 pixels at 4 bits come to 32 bytes.
  image.color.bitDepth = 4;
  image.color.dxtKind = 1;
  // 8 x 8 makes two 4 x 4 blocks across and two down.
  image.width = 8;
  image.height = 8;
  // 32 bytes: four blocks of 8 bytes each, holding two 16-bit colours and sixteen 2-bit indices.
  // The buffer belongs to the image, and each entry frees it with ReleaseBaseImage.
  image.pixels = static_cast<uint8_t*>(ZV_ALLOC(4 * 8));
  // Each byte is i * 41 + 5 cut to eight bits, so the blocks differ without a stored table. For
  // example, i = 0 gives 5, i = 1 gives 46 and i = 7 gives 292, kept as 36.
  for (int i = 0; i < 32; ++i) image.pixels[i] = static_cast<uint8_t>(i * 41 + 5);
  return image;
}

// The fixture images, then the DXT one.
BaseImage MakeImageOrDxt(int kind) { return kind == kBaseImageKinds ? MakeDxtImage() : MakeFixtureImage(kind); }

// A loader's source over a memory image, closed when the scope ends unless a loader closed it.
struct MemorySource {
  // Pointers to the memory stream's callbacks, plus the stream they act on.
  ImageLoadSource source{};
  // size can be below bytes.size(), so the loader may see only the first size bytes of the file.
  explicit MemorySource(const std::vector<uint8_t>& bytes, int size) {
    // Each callback comes from the memory stream set, in the order of ImageLoadSource's fields,
    // with the stream handle last.
    const StreamFunctionSet* functions = GetMemoryStreamFuncs();
    source = {functions->Tell,
              functions->Seek,
              functions->Read,
              functions->Eof,
              functions->IdleWait,
              functions->Close,
              reinterpret_cast<StreamHandle>(OpenMemoryStream(bytes.data(), size))};
  }
  // In CallLoader and LoadBaseImageFromStream, memory is declared before image, so this runs after
  // the image has been released.
  ~MemorySource() { CloseMemoryStream(source.stream); }
};

// A BITMAPINFO with room for a full colour table.
struct DibHeader {
  // Room for the header plus 256 RGBQUAD entries, the largest colour table, used by 8-bit images.
  // alignas makes the cast in get aligned.
  alignas(BITMAPINFO) uint8_t bytes[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)];
  // ConvertBaseImageToDib writes its header and any colour table through this pointer into the
  // bytes above.
  BITMAPINFO* get() { return reinterpret_cast<BITMAPINFO*>(bytes); }
};

// The pixel copies know nothing of their buffers' sizes; see calls_memimg.cpp.
bool Inside(int64_t start, int64_t length, int64_t limit) {
  // In int64_t, start + length of two int values cannot overflow. Example: start 2, length 4,
  // limit 8 gives 6 <= 8, which is true; start 6, length 4 gives 10 > 8, which is false.
  return start >= 0 && length >= 0 && start + length <= limit;
}

// The vector parameter `name`, a draw for each part ("eye.x").
Vector3 DrawVector(ArgumentSource& s, const char* name, Vector3 ordinary) {
  // Kept as a std::string so each part's name can be built by appending ".x", ".y" or ".z".
  const std::string prefix = name;
  Vector3 v;
  // ordinary supplies each part's default.
  v.x = s.Float((prefix + ".x").c_str(), ordinary.x);
  v.y = s.Float((prefix + ".y").c_str(), ordinary.y);
  v.z = s.Float((prefix + ".z").c_str(), ordinary.z);
  return v;
}

// The matrix parameter `name`, a draw for each element ("a.m[1][2]").
Matrix4 DrawMatrix(ArgumentSource& s, const char* name) {
  // All 16 elements are drawn, row by row.
  Matrix4 m;
  // The defaults are 2 on the diagonal and 0.25 * column elsewhere, so m[0][3] is 0.75, m[3][0] is
  // 0 and m[2][2] is 2.
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column)
      m.m[row][column] = s.Float(
          (std::string(name) + ".m[" + std::to_string(row) + "][" + std::to_string(column) + "]").c_str(),
          row == column ? 2.0f : 0.25f * column);
  return m;
}

// Each loader over the world's BMP file or a prefix of it.
template <int (*Loader)(ImageLoadSource*, BaseImage*)>
void CallLoader(ArgumentSource& s, SweepWorld& w) {
  // The whole file size is both the default and the bound passed to Length, so a drawn value gives
  // the whole file or a shorter prefix of it.
  const int size = s.Length("source (bytes in its stream)", static_cast<int>(w.bmpFile.size()),
                            static_cast<int>(w.bmpFile.size()));
  // The stream spans the first size bytes of w.bmpFile.
  MemorySource memory(w.bmpFile, size);
  // Starts from {}; it is released only after a loader returns 0.
  BaseImage image{};
  // A nonzero return leaves the image unreleased, because only a 0 return is taken to mean the
  // image holds something to release.
  if (Loader(&memory.source, &image) == 0) ReleaseBaseImage(&image);
}

// Same shape as in calls_files.cpp, with "graphics.h" as the header.
#define ENTRY(name, ...)                                                                                          \
  PublicCall {                                                                                                    \
#name, "graphics.h", []([[maybe_unused]] ArgumentSource & s, [[maybe_unused]] SweepWorld & w) { __VA_ARGS__ } \
  }
// Each loader is a template argument to CallLoader, so the six loaders share one body and differ
// only in the function they call.
#define LOADER(name) \
  PublicCall { #name, "graphics.h", CallLoader < name> }

}  // namespace

// Image entries draw a fixture kind; where the limit is kBaseImageKinds + 1, the last value
// selects the DXT image. The ReleaseBaseImage entry releases one image twice, sweeping a second
// release. Pixel entries bound x and y with s.Index by the image's size and fall back to 0 when
// the image is too small for the default of 3 or 2. MultiplyMatrix, TransposeMatrix and
// NormalizeVector pass one object as both output and input, sweeping in-place use. After
// LoadBaseImageWithAlpha, color is released for any result of 0 or more, and alpha only for 0.
const std::vector<PublicCall>& GraphicsImageCalls() {
  // In the ShrinkImageByHalf entry, a side of 1 gives an output side of 1, and any other odd side
  // counts as refused. For example, srcWidth 4 gives outWidth 2, while srcWidth 3 is refused. The
  // call is made when the size is refused or not positive. Otherwise it is made only when the
  // source columns and rows, and the halved destination area at dstX and row, fit inside their
  // images by Inside.
  static const std::vector<PublicCall> table = {
    ENTRY(CreateBaseImageLike, const ColorData color = MakeFixtureColor(s.Kind("color", kColorDataKinds));
          BaseImage image; const int width = s.Int("width", 12); const int height = s.Int("height", 5);
          if (CreateBaseImageLike(width, height, &color, &image) == 0) ReleaseBaseImage(&image);),
    ENTRY(CreateXRGB8BaseImage, BaseImage image; const int width = s.Int("width", 12);
          const int height = s.Int("height", 5);
          if (CreateXRGB8BaseImage(width, height, &image) == 0) ReleaseBaseImage(&image);),
    ENTRY(CreateARGB8BaseImage, BaseImage image; const int width = s.Int("width", 12);
          const int height = s.Int("height", 5);
          if (CreateARGB8BaseImage(width, height, &image) == 0) ReleaseBaseImage(&image);),
    ENTRY(ReleaseBaseImage, BaseImage image = MakeImageOrDxt(s.Kind("image", kBaseImageKinds + 1));
          ReleaseBaseImage(&image); ReleaseBaseImage(&image);),
    ENTRY(ClearBaseImageRect, BaseImage image = MakeImageOrDxt(s.Kind("image", kBaseImageKinds + 1));
          const int x = s.Int("x", 1); const int y = s.Int("y", 1); const int width = s.Int("width", 5);
          const int height = s.Int("height", 4); ClearBaseImageRect(&image, x, y, width, height);
          ReleaseBaseImage(&image);),
    ENTRY(MirrorBaseImage, BaseImage image = MakeImageOrDxt(s.Kind("image", kBaseImageKinds + 1));
          MirrorBaseImage(&image); ReleaseBaseImage(&image);),
    ENTRY(RotateBaseImage180, BaseImage image = MakeImageOrDxt(s.Kind("image", kBaseImageKinds + 1));
          RotateBaseImage180(&image); ReleaseBaseImage(&image);),
    ENTRY(GetBaseImagePixelArgb, BaseImage image = MakeFixtureImage(s.Kind("image", kBaseImageKinds));
          const int x = s.Index("x", image.width > 3 ? 3 : 0, image.width);
          const int y = s.Index("y", image.height > 2 ? 2 : 0, image.height); GetBaseImagePixelArgb(&image, x, y);
          ReleaseBaseImage(&image);),
    ENTRY(GetBaseImagePixel, BaseImage image = MakeFixtureImage(s.Kind("image", kBaseImageKinds));
          const unsigned x = static_cast<unsigned>(s.Index("x", image.width > 3 ? 3 : 0, image.width));
          const unsigned y = static_cast<unsigned>(s.Index("y", image.height > 2 ? 2 : 0, image.height));
          uint32_t r, g, b, a; GetBaseImagePixel(&image, x, y, &r, &g, &b, &a); ReleaseBaseImage(&image);),
    ENTRY(SetBaseImagePixel, BaseImage image = MakeFixtureImage(s.Kind("image", kBaseImageKinds));
          const unsigned x = static_cast<unsigned>(s.Index("x", image.width > 1 ? 1 : 0, image.width));
          const unsigned y = static_cast<unsigned>(s.Index("y", image.height > 1 ? 1 : 0, image.height));
          const int red = s.Int("red", 10); const int green = s.Int("green", 20); const int blue = s.Int("blue", 30);
          const int alpha = s.Int("alpha", 40); SetBaseImagePixel(&image, x, y, red, green, blue, alpha);
          ReleaseBaseImage(&image);),
    ENTRY(DecodeDxtBaseImage, BaseImage image = MakeImageOrDxt(s.Kind("image", kBaseImageKinds + 1));
          DecodeDxtBaseImage(&image); ReleaseBaseImage(&image);),
    ENTRY(CopyBaseImageRect, BaseImage src = MakeFixtureImage(s.Kind("src", kBaseImageKinds));
          BaseImage dst = MakeFixtureImage(s.Kind("dst", kBaseImageKinds)); const int sx = s.Int("srcX", 1);
          const int sy = s.Int("srcY", 1); const int width = s.Int("width", 6); const int height = s.Int("height", 5);
          const int dx = s.Int("dstX", 2); const int dy = s.Int("dstY", 0);
          CopyBaseImageRect(sx, sy, width, height, dx, dy, &src, &dst); ReleaseBaseImage(&src);
          ReleaseBaseImage(&dst);),
    ENTRY(StretchBaseImageRect, BaseImage src = MakeFixtureImage(s.Kind("src", kBaseImageKinds));
          BaseImage dst = MakeFixtureImage(s.Kind("dst", kBaseImageKinds)); const int sx1 = s.Int("srcX1", 0);
          const int sy1 = s.Int("srcY1", 0); const int sx2 = s.Int("srcX2", kFixtureWidth);
          const int sy2 = s.Int("srcY2", kFixtureHeight); const int dx1 = s.Int("dstX1", 1);
          const int dy1 = s.Int("dstY1", 1); const int dx2 = s.Int("dstX2", 7); const int dy2 = s.Int("dstY2", 5);
          const int bilinear = s.Int("bilinear", 1);
          StretchBaseImageRect(sx1, sy1, sx2, sy2, &src, dx1, dy1, dx2, dy2, &dst, bilinear); ReleaseBaseImage(&src);
          ReleaseBaseImage(&dst);),
    ENTRY(ShrinkImageByHalf, const int kind = s.Kind("color (and both images, of one kind)", kColorDataKinds);
          BaseImage src = MakeFixtureImage(kind); BaseImage dst = MakeFixtureImage(kind);
          const int dstX = s.Int("dstX", 1); const int unused = s.Int("unused", 0); const int srcX = s.Int("srcX", 2);
          const int row = s.Int("row", 0); const int width = s.Int("srcWidth", 4);
          const int height = s.Int("srcHeight", 4);
          const bool refused = (width != 1 && width % 2 != 0) || (height != 1 && height % 2 != 0);
          const int64_t outWidth = width == 1 ? 1 : width / 2; const int64_t outHeight = height == 1 ? 1 : height / 2;
          if (refused || width <= 0 || height <= 0 ||
              (Inside(srcX, width, src.width) && Inside(row, height, src.height) && Inside(dstX, outWidth, dst.width) &&
               Inside(row, outHeight, dst.height)))
              ShrinkImageByHalf(&src.color, dst.pixels, dst.pitch, src.pixels, src.pitch, dstX, unused, srcX, row,
                                width, height);
          ReleaseBaseImage(&src); ReleaseBaseImage(&dst);),
    ENTRY(ConvertBaseImageToDib, BaseImage image = MakeImageOrDxt(s.Kind("image", kBaseImageKinds + 1)); DibHeader dib;
          void* bits = nullptr; const int forceCopy = s.Int("forceCopy", 0); const int force24 = s.Int("force24Bit", 0);
          if (ConvertBaseImageToDib(&image, dib.get(), &bits, forceCopy, force24) == 1) ZV_FREE(bits);
          ReleaseBaseImage(&image);),
    ENTRY(LoadBaseImageFromStream,
          MemorySource memory(w.bmpFile, s.Length("source (bytes in its stream)", static_cast<int>(w.bmpFile.size()),
                                                  static_cast<int>(w.bmpFile.size())));
          BaseImage image{}; if (LoadBaseImageFromStream(&memory.source, &image) == 0) ReleaseBaseImage(&image);),
    ENTRY(
        LoadBaseImage, const char* path = s.Text("path", kBmpFileName);
        const void* memory = s.Nullable("memoryImage", w.bmpFile.data());
        const int size = s.Length("memorySize", static_cast<int>(w.bmpFile.size()), static_cast<int>(w.bmpFile.size()));
        const int fromMemory = s.Int("fromMemory", 1); const int wantDib = s.Int("wantDib", 0);
        const int mirror = s.Int("mirror", 0); BaseImage image{}; BITMAPINFO* dib = nullptr; void* bits = nullptr;
        // Without memory, only a load from the file is in the contract.
        if (LoadBaseImage(s.Nullable("path", path), memory ? memory : nullptr, memory ? size : 0,
                          memory ? fromMemory : 0, wantDib, mirror, &image, &dib, &bits) == 0) {
          // Which outputs are freed depends on wantDib alone: dib and bits when it is nonzero,
          // image when it is zero.
          if (wantDib) {
            ZV_FREE(dib);
            ZV_FREE(bits);
          } else {
            ReleaseBaseImage(&image);
          }
        }),
    ENTRY(
        LoadBaseImagePlain, const char* path = s.Text("path", kBmpFileName);
        const char* pathOrNull = s.Nullable("path", path);
        const void* memory = s.Nullable("memoryImage", w.bmpFile.data());
        const int size = s.Length("memorySize", static_cast<int>(w.bmpFile.size()), static_cast<int>(w.bmpFile.size()));
        const int fromMemory = s.Int("fromMemory", 1); const int mirror = s.Int("mirror", 1); BaseImage image{};
        // Without memory, only a load from the file is in the contract.
        if (LoadBaseImagePlain(pathOrNull, memory, memory ? size : 0, memory ? fromMemory : 0, &image, mirror) == 0)
            ReleaseBaseImage(&image);),
    ENTRY(
        LoadBaseImageWithAlpha, const char* path = s.Text("path", kBmpFileName);
        const char* pathOrNull = s.Nullable("path", path);
        const void* memory = s.Nullable("memoryImage", w.bmpFile.data());
        const int size = s.Length("memorySize", static_cast<int>(w.bmpFile.size()), static_cast<int>(w.bmpFile.size()));
        const int fromMemory = s.Int("fromMemory", 0);
        const void* alphaMemory = s.Nullable("alphaMemoryImage", w.bmpFile.data());
        const int alphaSize = s.Length("alphaMemorySize", static_cast<int>(w.bmpFile.size()),
                                       static_cast<int>(w.bmpFile.size()));
        const int alphaSource = s.Int("alphaSource", 1); const int mirror = s.Int("mirror", 0); BaseImage color{};
        BaseImage alpha{}; const int loaded = LoadBaseImageWithAlpha(
                               pathOrNull, memory, memory ? size : 0, memory ? fromMemory : 0, alphaMemory,
                               alphaMemory ? alphaSize : 0, alphaSource, &color, &alpha, mirror);
        if (loaded >= 0) ReleaseBaseImage(&color); if (loaded == 0) ReleaseBaseImage(&alpha);),
    ENTRY(MakeAlphaFileName, char out[260]; const char* path = s.Text("path", "dir.v2\\picture.png");
          MakeAlphaFileName(out, path);),
    LOADER(LoadBmpImage),
    LOADER(LoadBgraImage),
    LOADER(LoadTgaImage),
    LOADER(LoadPngImage),
    LOADER(LoadJpegImage),
    LOADER(LoadDdsImage),
    ENTRY(MakeIdentityMatrix, Matrix4 m; MakeIdentityMatrix(&m);),
    ENTRY(MultiplyMatrix, Matrix4 a = DrawMatrix(s, "a"); const Matrix4 b = DrawMatrix(s, "b");
          MultiplyMatrix(&a, &a, &b);),
    ENTRY(MakePerspectiveFovMatrix, Matrix4 m; const float fov = s.Float("fieldOfView", 1.0f);
          const float nearPlane = s.Float("nearPlane", 1.0f); const float farPlane = s.Float("farPlane", 100.0f);
          const float aspect = s.Float("aspect", 0.75f);
          MakePerspectiveFovMatrix(&m, fov, nearPlane, farPlane, aspect);),
    ENTRY(TransposeMatrix, Matrix4 m = DrawMatrix(s, "in"); TransposeMatrix(&m, &m);),
    ENTRY(InvertMatrix, const Matrix4 in = DrawMatrix(s, "in"); Matrix4 out; InvertMatrix(&out, &in);),
    ENTRY(MakeViewportMatrix, Matrix4 m; const float cx = s.Float("centerX", 320.0f);
          const float cy = s.Float("centerY", 240.0f); const float width = s.Float("width", 640.0f);
          const float height = s.Float("height", 480.0f); MakeViewportMatrix(&m, cx, cy, width, height);),
    ENTRY(NormalizeVector, Vector3 v = DrawVector(s, "in", {1.0f, 2.0f, 3.0f}); NormalizeVector(&v, &v);),
    ENTRY(DotVector, const Vector3 a = DrawVector(s, "a", {1.0f, 2.0f, 3.0f});
          const Vector3 b = DrawVector(s, "b", {3, 2, 1}); DotVector(&a, &b);),
    ENTRY(TransformVector, const Vector3 in = DrawVector(s, "in", {1.0f, 2.0f, 3.0f});
          const Matrix4 m = DrawMatrix(s, "m"); Vector3 out; TransformVector(&out, &in, &m);),
    ENTRY(MakeNormalizedVector, Vector3 out; const float x = s.Float("x", 1.0f); const float y = s.Float("y", 2.0f);
          const float z = s.Float("z", 3.0f); MakeNormalizedVector(&out, x, y, z);),
    ENTRY(MakeLookAtMatrix, Matrix4 m; const Vector3 eye = DrawVector(s, "eye", {0, 0, -10});
          const Vector3 at = DrawVector(s, "at", {0, 0, 0}); const Vector3 up = DrawVector(s, "up", {0, 1, 0});
          MakeLookAtMatrix(&m, &eye, &at, &up);),
    ENTRY(GetScreenSizeSetting, int width; int height; int* widthOut = s.Nullable("width", &width);
          int* heightOut = s.Nullable("height", &height); GetScreenSizeSetting(widthOut, heightOut);),
    ENTRY(GetScreenColorBits, GetScreenColorBits();),
  };
  // Static like the files table, so the reference stays valid for the rest of the program.
  return table;
}

}  // namespace public_calls
