// TransferImagePixels: moves a rectangle of pixels between any two formats a ColorData
// describes. The ordered special cases run first; frequent format pairs have fast paths kept as
// a table, whose results are fixed exactly (some differ from the general path in the low bits);
// everything else takes the general per-channel path.
#include <climits>
#include <cstring>

#include "memimg/image_transfer.h"
#include "memimg/pixel_words.h"
#include "zyvel/memimg.h"

namespace {

// Ordered-dither thresholds 0..15, indexed by row and column modulo 4.
const int BayerDitherMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Set by EnableImageTransferFastPaths; while it is false, pairs that would match the fast-path
// table go on to the key-skip path or the general path.
bool g_fastPathsEnabled = true;

// Writes the low `bytes` bytes of value, least significant first; any count other than 1, 2 or 3
// writes four bytes in machine order.
inline void WritePixel(uint8_t* p, int bytes, uint32_t value) {
  switch (bytes) {
    case 1:
      p[0] = static_cast<uint8_t>(value);
      break;
    case 2:
      p[0] = static_cast<uint8_t>(value);
      p[1] = static_cast<uint8_t>(value >> 8);
      break;
    case 3:
      p[0] = static_cast<uint8_t>(value);
      p[1] = static_cast<uint8_t>(value >> 8);
      p[2] = static_cast<uint8_t>(value >> 16);
      break;
    default:
      std::memcpy(p, &value, 4);
      break;
  }
}

// A source pixel value: the palette entry for 1-byte formats.
inline uint32_t ReadSourceValue(const uint8_t* p, const ColorData& color) {
  // A one-byte source yields its palette entry as a word, so the channel masks are applied to the
  // entry rather than to the index.
  if (color.bytesPerPixel == 1) return PaletteWord(color.palette[p[0]]);
  return ReadPixelValue(p, color.bytesPerPixel);
}

inline uint32_t WidthMaximum(int width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u; }

// Brings a channel value from `from` bits to `to` bits: narrowing truncates, widening spreads
// the value so that a full source value becomes a full destination value.
inline uint32_t MatchWidth(uint32_t value, int from, int to) {
  // Width 0 gives 0. Narrowing keeps the top bits, so 255 from 8 to 5 bits is 31. Widening shifts
  // left and adds value × (2^d − 1) / (2^from − 1): 31 from 5 to 8 bits is 248 + 7 = 255, and 16
  // is 128 + 3 = 131.
  if (from == to || from == 0) return from == 0 ? 0 : value;
  if (from > to) return value >> (from - to);
  const int d = to - from;
  return (value << d) + static_cast<uint32_t>(uint64_t{value} * WidthMaximum(d) / WidthMaximum(from));
}

// Holds one transfer's inputs, copied from the caller; the methods below locate rows and pixels,
// widening to 64 bits before multiplying a pitch by a row.
struct TransferJob {
  uint8_t* dstPixels;
  int dstPitch;
  ColorData dst;
  const uint8_t* srcPixels;
  int srcPitch;
  ColorData src;
  const uint8_t* alphaPixels;
  int alphaPitch;
  ColorData alphaColor;
  int dstX, dstY, left, top, width, height;
  int mirror, keyToAlpha, ditherMode, colorOff, alphaFromRed, keySkip, paletteRemap;
  uint32_t key;
  bool alphaCarry, alphaFromImage;

  const uint8_t* SourceRow(int y) const {
    return srcPixels + (static_cast<int64_t>(top) + y) * srcPitch + static_cast<int64_t>(left) * src.bytesPerPixel;
  }
  const uint8_t* AlphaRow(int y) const {
    return alphaPixels + (static_cast<int64_t>(top) + y) * alphaPitch +
           static_cast<int64_t>(left) * alphaColor.bytesPerPixel;
  }
  // The destination rectangle starts at (dstX, dstY), while the source rectangle starts at (left,
  // top).
  uint8_t* DestinationRow(int y) const {
    return dstPixels + (static_cast<int64_t>(dstY) + y) * dstPitch + static_cast<int64_t>(dstX) * dst.bytesPerPixel;
  }
  // The destination pixel for source column x, right to left when mirrored.
  uint8_t* DestinationPixel(uint8_t* row, int x) const {
    // Mirroring reverses columns within the job's width only; rows keep their order.
    return row + static_cast<int64_t>(mirror ? width - 1 - x : x) * dst.bytesPerPixel;
  }
};

// Nearest-palette search with a direct-mapped cache, since a full search is 256 comparisons.
struct NearestPaletteCache {
  // Holds 1024 direct-mapped slots; a colour that hashes to an occupied slot replaces that slot's
  // entry.
  uint32_t keys[1024];
  uint8_t indices[1024];
  bool filled[1024];
};

uint8_t NearestIndex(const ColorData& palette, NearestPaletteCache& cache, uint32_t red, uint32_t green,
                     uint32_t blue) {
  const uint32_t rgb = (red << 16) | (green << 8) | blue;
  // A multiplicative hash of the 24-bit colour; the top 10 bits of the 32-bit product pick one of
  // the 1024 slots.
  const uint32_t slot = (rgb * 2654435761u) >> 22;
  // Only `filled` is cleared before use, and keys and indices are written before any read, so a
  // slot's key is compared only once it has been set.
  if (cache.filled[slot] && cache.keys[slot] == rgb) return cache.indices[slot];
  const auto index = static_cast<uint8_t>(
      MakeBaseImageColorCode(&palette, static_cast<int>(red), static_cast<int>(green), static_cast<int>(blue), 0));
  cache.keys[slot] = rgb;
  cache.indices[slot] = index;
  cache.filled[slot] = true;
  return index;
}

// ---- Special cases ----

int RemapPalette(const TransferJob& job) {
  // The 256-entry map is built once from each source entry's nearest match in the destination
  // palette, then each pixel costs one lookup; mirror and key skip are not applied here.
  uint8_t map[256];
  for (int i = 0; i < 256; ++i) {
    const ColorPaletteEntry& entry = job.src.palette[i];
    map[i] = static_cast<uint8_t>(MakeBaseImageColorCode(&job.dst, entry.red, entry.green, entry.blue, 0));
  }
  for (int y = 0; y < job.height; ++y) {
    const uint8_t* source = job.SourceRow(y);
    uint8_t* destination = job.DestinationRow(y);
    for (int x = 0; x < job.width; ++x) destination[x] = map[source[x]];
  }
  return 0;
}

int ConvertToPalette(const TransferJob& job) {
  const int bytes = job.src.bytesPerPixel;
  // Only 2-, 3- and 4-byte sources are converted; any other size returns 0 without writing.
  if (bytes != 2 && bytes != 3 && bytes != 4) return 0;
  NearestPaletteCache cache;
  std::memset(cache.filled, 0, sizeof(cache.filled));
  const ColorData& s = job.src;
  for (int y = 0; y < job.height; ++y) {
    const uint8_t* source = job.SourceRow(y);
    uint8_t* row = job.DestinationRow(y);
    for (int x = 0; x < job.width; ++x) {
      const uint32_t value = ReadPixelValue(source + x * bytes, bytes);
      // Channels are brought to 8 bits before the nearest-colour search, so 5-6-5 white becomes
      // (255, 255, 255).
      const uint32_t red = MatchWidth((value & s.redMask) >> s.redShift, s.redWidth, 8);
      const uint32_t green = MatchWidth((value & s.greenMask) >> s.greenShift, s.greenWidth, 8);
      const uint32_t blue = MatchWidth((value & s.blueMask) >> s.blueShift, s.blueWidth, 8);
      *job.DestinationPixel(row, x) = NearestIndex(job.dst, cache, red & 0xFF, green & 0xFF, blue & 0xFF);
    }
  }
  return 0;
}

int CopyPaletteIndices(const TransferJob& job) {
  // The result is the highest index copied rather than 0: for example 200 when the rectangle uses
  // indices up to 200, or 0 when it holds only index 0.
  int highest = 0;
  for (int y = 0; y < job.height; ++y) {
    const uint8_t* source = job.SourceRow(y);
    uint8_t* row = job.DestinationRow(y);
    for (int x = 0; x < job.width; ++x) {
      *job.DestinationPixel(row, x) = source[x];
      if (source[x] > highest) highest = source[x];
    }
  }
  return highest;
}

int CopySameFormat(const TransferJob& job) {
  const int bytes = job.src.bytesPerPixel;
  // The key is compared only within the pixel's own bytes; for 2-byte pixels that means the key's
  // low 16 bits.
  const uint32_t sizeMask = WidthMaximum(bytes * 8);
  const uint32_t key = job.key & sizeMask;
  for (int y = 0; y < job.height; ++y) {
    const uint8_t* source = job.SourceRow(y);
    uint8_t* row = job.DestinationRow(y);
    // Without mirror or key skip, a row is a single memmove of width × bytes.
    if (!job.mirror && !job.keySkip) {
      std::memmove(row, source, static_cast<size_t>(job.width) * bytes);
      continue;
    }
    for (int x = 0; x < job.width; ++x) {
      const uint8_t* pixel = source + x * bytes;
      // A keyed pixel is skipped, leaving the destination pixel as it was.
      if (job.keySkip && ReadPixelValue(pixel, bytes) == key) continue;
      std::memcpy(job.DestinationPixel(row, x), pixel, bytes);
    }
  }
  return 0;
}

// Reached only when the destination has alpha and the source has neither alpha nor an alpha image,
// since TransferImagePixels clears keyToAlpha in every other case; each pixel is copied with its
// alpha bits cleared on a key match and set otherwise.
int KeyToAlphaSameFormat(const TransferJob& job) {
  const int bytes = job.src.bytesPerPixel;
  const uint32_t rgbMask = job.dst.redMask | job.dst.greenMask | job.dst.blueMask;
  // The key's RGB bytes are encoded in the destination format and reduced to its colour masks, so
  // alpha and spare bits play no part in the match.
  const uint32_t keyCode =
      MakeBaseImageColorCode(&job.dst, (job.key >> 16) & 0xFF, (job.key >> 8) & 0xFF, job.key & 0xFF, 255) & rgbMask;
  for (int y = 0; y < job.height; ++y) {
    const uint8_t* source = job.SourceRow(y);
    uint8_t* row = job.DestinationRow(y);
    for (int x = 0; x < job.width; ++x) {
      const uint32_t value = ReadPixelValue(source + x * bytes, bytes);
      // Compared under the colour masks, so bits outside them (an unused top bit) never hide a key.
      const uint32_t written = (value & rgbMask) == keyCode ? value & ~job.dst.alphaMask : value | job.dst.alphaMask;
      WritePixel(job.DestinationPixel(row, x), bytes, written);
    }
  }
  return 0;
}

// Each source word loses its top byte; its colour is compared with the key's low 24 bits, matches
// are skipped, and the rest are written with alpha 0xFF.
int SkipKeyXrgbToArgb(const TransferJob& job) {
  const uint32_t key = job.key & 0xFFFFFF;
  for (int y = 0; y < job.height; ++y) {
    const uint8_t* source = job.SourceRow(y);
    uint8_t* row = job.DestinationRow(y);
    for (int x = 0; x < job.width; ++x) {
      const uint32_t value = ReadPixelValue(source + x * 4, 4) & 0xFFFFFF;
      if (value == key) continue;
      WritePixel(row + x * 4, 4, value | 0xFF000000u);
    }
  }
  return 0;
}

// ---- Fast paths ----

enum PixelFormatKind {
  FORMAT_OTHER,
  FORMAT_PALETTE8,
  FORMAT_RGB565,
  FORMAT_XRGB1555,
  FORMAT_ARGB1555,
  FORMAT_RGB24,
  FORMAT_XRGB8,
  FORMAT_ARGB8,
};

// Checks depth and the three colour masks; alpha is checked by the callers.
bool HasMasks(const ColorData& c, int bits, uint32_t red, uint32_t green, uint32_t blue) {
  return c.bitDepth == bits && c.redMask == red && c.greenMask == green && c.blueMask == blue;
}

// Any one-byte format counts as paletted. 5-6-5 must have no alpha; 5-5-5 splits into X and A by
// alpha mask 0 or 0x8000; 24- and 32-bit need 8-8-8 masks and the matching byte count. Everything
// else, such as a 32-bit format with a partial alpha mask, is FORMAT_OTHER and never matches the
// table.
PixelFormatKind ClassifyFormat(const ColorData& c) {
  if (c.bytesPerPixel == 1) return FORMAT_PALETTE8;
  if (HasMasks(c, 16, 0xF800, 0x07E0, 0x001F) && c.alphaMask == 0) return FORMAT_RGB565;
  if (HasMasks(c, 16, 0x7C00, 0x03E0, 0x001F)) {
    if (c.alphaMask == 0) return FORMAT_XRGB1555;
    if (c.alphaMask == 0x8000) return FORMAT_ARGB1555;
  }
  if (HasMasks(c, 24, 0xFF0000, 0xFF00, 0xFF) && c.bytesPerPixel == 3) return FORMAT_RGB24;
  if (HasMasks(c, 32, 0xFF0000, 0xFF00, 0xFF) && c.bytesPerPixel == 4) {
    if (c.alphaMask == 0) return FORMAT_XRGB8;
    if (c.alphaMask == 0xFF000000u) return FORMAT_ARGB8;
  }
  return FORMAT_OTHER;
}

// Packs by truncation: red and blue keep their top 5 bits, and green keeps 6 bits in 5-6-5 and 5
// bits in 5-5-5.
inline uint32_t Rgb565FromBytes(uint32_t red, uint32_t green, uint32_t blue) {
  return ((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3);
}
inline uint32_t Rgb555FromBytes(uint32_t red, uint32_t green, uint32_t blue) {
  return ((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3);
}
// Widens by shifting alone, so the low bits are zero: 0xFFFF becomes 0x00F8FCF8, and the top byte
// is 0.
inline uint32_t XrgbFrom565(uint32_t p) {
  return (((p >> 11) & 0x1F) << 19) | (((p >> 5) & 0x3F) << 10) | ((p & 0x1F) << 3);
}
// Drops green's lowest bit and moves red down one place; bit 15 stays clear.
inline uint32_t Rgb555From565(uint32_t p) { return ((p >> 1) & 0x7FE0) | (p & 0x1F); }
// A 5-6-5 pixel matches the key when its channels reduced to 5 bits equal the key's.
inline bool Matches565Key(uint32_t p, uint32_t key) {
  // The pixel reduced to 5-5-5 is compared with the key's bytes packed the same way, so key
  // 0xFF00FF matches pixel 0xF81F.
  return (((p >> 1) & 0x7FE0) | (p & 0x1F)) == Rgb555FromBytes((key >> 16) & 0xFF, (key >> 8) & 0xFF, key & 0xFF);
}

// One row converter per pair: (job, source row, destination row, width).
typedef void (*FastRowFunc)(const TransferJob& job, const uint8_t* s, uint8_t* d, int width);

void PaletteTo565(const TransferJob& job, const uint8_t* s, uint8_t* d, int width) {
  for (int x = 0; x < width; ++x) {
    const ColorPaletteEntry& e = job.src.palette[s[x]];
    WritePixel(d + 2 * x, 2, Rgb565FromBytes(e.red, e.green, e.blue));
  }
}
void PaletteTo1555(const TransferJob& job, const uint8_t* s, uint8_t* d, int width) {
  for (int x = 0; x < width; ++x) {
    const ColorPaletteEntry& e = job.src.palette[s[x]];
    WritePixel(d + 2 * x, 2, 0x8000u | Rgb555FromBytes(e.red, e.green, e.blue));
  }
}
void PaletteToXrgb8(const TransferJob& job, const uint8_t* s, uint8_t* d, int width) {
  // The top byte is forced to 0xFF whatever the entry's alpha.
  for (int x = 0; x < width; ++x) WritePixel(d + 4 * x, 4, PaletteWord(job.src.palette[s[x]]) | 0xFF000000u);
}
void Rgb24To565(const TransferJob&, const uint8_t* s, uint8_t* d, int width) {
  // 24-bit pixels hold blue, green and red in byte order, which is why s[2] is red.
  for (int x = 0; x < width; ++x, s += 3) WritePixel(d + 2 * x, 2, Rgb565FromBytes(s[2], s[1], s[0]));
}
void Rgb24To1555(const TransferJob&, const uint8_t* s, uint8_t* d, int width) {
  for (int x = 0; x < width; ++x, s += 3) WritePixel(d + 2 * x, 2, 0x8000u | Rgb555FromBytes(s[2], s[1], s[0]));
}
void Rgb24ToXrgb8(const TransferJob&, const uint8_t* s, uint8_t* d, int width) {
  for (int x = 0; x < width; ++x, s += 3, d += 4) {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    d[3] = 0xFF;
  }
}
void Xrgb8To565(const TransferJob&, const uint8_t* s, uint8_t* d, int width) {
  for (int x = 0; x < width; ++x, s += 4) WritePixel(d + 2 * x, 2, Rgb565FromBytes(s[2], s[1], s[0]));
}
void Xrgb1555To565(const TransferJob&, const uint8_t* s, uint8_t* d, int width) {
  for (int x = 0; x < width; ++x) {
    const uint32_t p = ReadPixelValue(s + 2 * x, 2);
    const uint32_t green5 = (p >> 5) & 0x1F;
    // Green grows from 5 to 6 bits by doubling and repeating its low bit: 31 becomes 63 and 16
    // becomes 32. Red moves up one place.
    WritePixel(d + 2 * x, 2, (p & 0x7C00) << 1 | ((green5 * 2 + (green5 & 1)) << 5) | (p & 0x1F));
  }
}
void Rgb565ToXrgb8(const TransferJob&, const uint8_t* s, uint8_t* d, int width) {
  for (int x = 0; x < width; ++x) WritePixel(d + 4 * x, 4, XrgbFrom565(ReadPixelValue(s + 2 * x, 2)));
}
void Rgb565ToRgb24(const TransferJob&, const uint8_t* s, uint8_t* d, int width) {
  // Writes the low three bytes of the widened word, so blue comes first and red last.
  for (int x = 0; x < width; ++x) WritePixel(d + 3 * x, 3, XrgbFrom565(ReadPixelValue(s + 2 * x, 2)));
}
void Rgb565To1555(const TransferJob&, const uint8_t* s, uint8_t* d, int width) {
  for (int x = 0; x < width; ++x) WritePixel(d + 2 * x, 2, Rgb555From565(ReadPixelValue(s + 2 * x, 2)));
}

void PaletteToArgb8Keyed(const TransferJob& job, const uint8_t* s, uint8_t* d, int width) {
  for (int x = 0; x < width; ++x) {
    const uint32_t entry = PaletteWord(job.src.palette[s[x]]);
    // Non-key entries get alpha 0xFF; a key entry is written as PaletteWord gives it, keeping that
    // word's own top byte.
    WritePixel(d + 4 * x, 4, (entry & 0xFFFFFF) != (job.key & 0xFFFFFF) ? entry | 0xFF000000u : entry);
  }
}
void PaletteToArgb1555Keyed(const TransferJob& job, const uint8_t* s, uint8_t* d, int width) {
  for (int x = 0; x < width; ++x) {
    const ColorPaletteEntry& e = job.src.palette[s[x]];
    const bool differs = (PaletteWord(e) & 0xFFFFFF) != (job.key & 0xFFFFFF);
    // A non-key entry is opaque, while a key entry takes bit 15 from the low bit of its palette
    // alpha.
    const uint32_t top = differs ? 0x8000u : (e.alpha & 1u) << 15;
    WritePixel(d + 2 * x, 2, top | Rgb555FromBytes(e.red, e.green, e.blue));
  }
}
void Rgb565ToArgb8Keyed(const TransferJob& job, const uint8_t* s, uint8_t* d, int width) {
  for (int x = 0; x < width; ++x) {
    const uint32_t p = ReadPixelValue(s + 2 * x, 2);
    // Key matches, judged by the 5-bit comparison above, get alpha 0; every other pixel gets 0xFF.
    WritePixel(d + 4 * x, 4, XrgbFrom565(p) | (Matches565Key(p, job.key) ? 0 : 0xFF000000u));
  }
}
void Rgb565ToArgb1555Keyed(const TransferJob& job, const uint8_t* s, uint8_t* d, int width) {
  for (int x = 0; x < width; ++x) {
    const uint32_t p = ReadPixelValue(s + 2 * x, 2);
    WritePixel(d + 2 * x, 2, Rgb555From565(p) | (Matches565Key(p, job.key) ? 0 : 0x8000u));
  }
}
void Rgb24ToArgb8Keyed(const TransferJob& job, const uint8_t* s, uint8_t* d, int width) {
  for (int x = 0; x < width; ++x, s += 3) {
    const uint32_t rgb = ReadPixelValue(s, 3);
    // The three bytes read as a word are compared with the key's low 24 bits.
    WritePixel(d + 4 * x, 4, rgb | (rgb == (job.key & 0xFFFFFF) ? 0 : 0xFF000000u));
  }
}
void Rgb24ToArgb1555Keyed(const TransferJob& job, const uint8_t* s, uint8_t* d, int width) {
  for (int x = 0; x < width; ++x, s += 3) {
    const uint32_t rgb = ReadPixelValue(s, 3);
    WritePixel(d + 2 * x, 2, Rgb555FromBytes(s[2], s[1], s[0]) | (rgb == (job.key & 0xFFFFFF) ? 0 : 0x8000u));
  }
}

struct FastPath {
  PixelFormatKind source;
  PixelFormatKind destination;
  int keyToAlpha;
  FastRowFunc convertRow;
};

// Searched in order, and the first match is returned. Entries with keyToAlpha 0 apply only when no
// key-to-alpha is asked for; RGB24 to ARGB8 then reuses the XRGB row converter, which writes alpha
// 0xFF.
const FastPath FastPathTable[] = {
    {FORMAT_PALETTE8, FORMAT_RGB565, 0, PaletteTo565},
    {FORMAT_PALETTE8, FORMAT_XRGB1555, 0, PaletteTo1555},
    {FORMAT_PALETTE8, FORMAT_XRGB8, 0, PaletteToXrgb8},
    {FORMAT_RGB24, FORMAT_RGB565, 0, Rgb24To565},
    {FORMAT_RGB24, FORMAT_XRGB1555, 0, Rgb24To1555},
    {FORMAT_RGB24, FORMAT_XRGB8, 0, Rgb24ToXrgb8},
    {FORMAT_RGB24, FORMAT_ARGB8, 0, Rgb24ToXrgb8},
    {FORMAT_XRGB8, FORMAT_RGB565, 0, Xrgb8To565},
    {FORMAT_XRGB1555, FORMAT_RGB565, 0, Xrgb1555To565},
    {FORMAT_RGB565, FORMAT_XRGB8, 0, Rgb565ToXrgb8},
    {FORMAT_RGB565, FORMAT_RGB24, 0, Rgb565ToRgb24},
    {FORMAT_RGB565, FORMAT_XRGB1555, 0, Rgb565To1555},
    {FORMAT_PALETTE8, FORMAT_ARGB8, 1, PaletteToArgb8Keyed},
    {FORMAT_PALETTE8, FORMAT_ARGB1555, 1, PaletteToArgb1555Keyed},
    {FORMAT_RGB565, FORMAT_ARGB8, 1, Rgb565ToArgb8Keyed},
    {FORMAT_RGB565, FORMAT_ARGB1555, 1, Rgb565ToArgb1555Keyed},
    {FORMAT_RGB24, FORMAT_ARGB8, 1, Rgb24ToArgb8Keyed},
    {FORMAT_RGB24, FORMAT_ARGB1555, 1, Rgb24ToArgb1555Keyed},
};

// Both formats are classified on each call and the table is searched linearly; keyToAlpha must
// match the entry exactly.
FastRowFunc FindFastPath(const TransferJob& job) {
  const PixelFormatKind source = ClassifyFormat(job.src);
  const PixelFormatKind destination = ClassifyFormat(job.dst);
  for (const FastPath& path : FastPathTable)
    if (path.source == source && path.destination == destination && path.keyToAlpha == (job.keyToAlpha ? 1 : 0))
      return path.convertRow;
  return nullptr;
}

// ---- General path ----

struct ChannelPlan {
  uint32_t mask;
  int shift;
  int sourceWidth;
  int destinationWidth;
  int destinationShift;
};

// For each pixel: read the value, skip it if keyed, split red, green and blue by the source masks,
// choose alpha from one of several sources, fit each channel to the destination width, dither if
// asked, and assemble with the destination shifts plus spare bits.
int TransferGeneral(const TransferJob& job) {
  const ColorData& s = job.src;
  const ColorData& d = job.dst;
  const int srcBytes = s.bytesPerPixel;
  const int dstBytes = d.bytesPerPixel;
  const bool dstHasAlpha = d.alphaMask != 0;
  const bool srcHasAlpha = s.alphaMask != 0;
  const ChannelPlan red = {s.redMask, s.redShift, s.redWidth, d.redWidth, d.redShift};
  const ChannelPlan green = {s.greenMask, s.greenShift, s.greenWidth, d.greenWidth, d.greenShift};
  const ChannelPlan blue = {s.blueMask, s.blueShift, s.blueWidth, d.blueWidth, d.blueShift};
  const uint32_t dstAlphaMaximum = dstHasAlpha ? WidthMaximum(d.alphaWidth) : 0;
  const uint32_t sourceUnion = s.redMask | s.greenMask | s.blueMask | s.alphaMask;
  // The key as key skip compares it: truncated to the pixel width and limited to bits that some
  // source channel uses.
  const uint32_t keySkipValue = job.key & WidthMaximum(srcBytes * 8) & sourceUnion;

  // The key's channels as the source format stores them.
  uint32_t keyRed = 0, keyGreen = 0, keyBlue = 0;
  if (job.keyToAlpha) {
    uint32_t keyValue;
    // A paletted source's key is the palette entry nearest the key colour, read back as that
    // entry's word, so pixels are compared with the colour actually stored.
    if (srcBytes == 1) {
      const uint32_t index = MakeBaseImageColorCode(&s, (job.key >> 16) & 0xFF, (job.key >> 8) & 0xFF, job.key & 0xFF,
                                                    255);
      keyValue = PaletteWord(s.palette[index & 0xFF]);
    } else {
      keyValue = MakeBaseImageColorCode(&s, (job.key >> 16) & 0xFF, (job.key >> 8) & 0xFF, job.key & 0xFF, 255);
    }
    keyRed = (keyValue & s.redMask) >> s.redShift;
    keyGreen = (keyValue & s.greenMask) >> s.greenShift;
    keyBlue = (keyValue & s.blueMask) >> s.blueShift;
  }

  // Where alpha comes from and how wide it is there.
  int alphaSourceWidth = 0;
  // Alpha's source width is the destination's own when alpha is made from the key or the source
  // has none (both give 0 or the destination maximum), the alpha image's red width, or the source
  // alpha width; alphaFromRed overrides all of these with red's width.
  if (job.keyToAlpha)
    alphaSourceWidth = d.alphaWidth;
  else if (job.alphaFromImage)
    alphaSourceWidth = job.alphaColor.redWidth;
  else if (!srcHasAlpha)
    alphaSourceWidth = d.alphaWidth;
  else
    alphaSourceWidth = s.alphaWidth;
  if (job.alphaFromRed) alphaSourceWidth = s.redWidth;

  // Dithering applies only when at least one channel changes width; kDitherNone never dithers.
  const bool dither = job.ditherMode != kDitherNone &&
                      (s.redWidth != d.redWidth || s.greenWidth != d.greenWidth || s.blueWidth != d.blueWidth ||
                       (dstHasAlpha && alphaSourceWidth != d.alphaWidth));
  uint32_t runningSum[4] = {0, 0, 0, 0};

  // Width matching is looked up, not computed, for channels of up to 10 bits.
  const int fromWidth[4] = {red.sourceWidth, green.sourceWidth, blue.sourceWidth, alphaSourceWidth};
  const int toWidth[4] = {red.destinationWidth, green.destinationWidth, blue.destinationWidth,
                          dstHasAlpha ? d.alphaWidth : 0};
  // A channel whose source has at most 10 bits and whose destination has at most 16 gets a table
  // of 2^from entries; any other channel is computed per pixel, because its tableSize stays 0 and
  // every value fails the lookup test.
  constexpr int TableBits = 10;
  uint16_t widthTable[4][1 << TableBits];
  uint32_t tableSize[4] = {0, 0, 0, 0};
  for (int c = 0; c < 4; ++c) {
    if (fromWidth[c] > TableBits || toWidth[c] > 16) continue;
    tableSize[c] = 1u << fromWidth[c];
    for (uint32_t v = 0; v < tableSize[c]; ++v)
      widthTable[c][v] = static_cast<uint16_t>(MatchWidth(v, fromWidth[c], toWidth[c]));
  }

  for (int y = 0; y < job.height; ++y) {
    const uint8_t* source = job.SourceRow(y);
    const uint8_t* alphaRow = job.alphaFromImage ? job.AlphaRow(y) : nullptr;
    uint8_t* row = job.DestinationRow(y);
    for (int x = 0; x < job.width; ++x) {
      const uint8_t* pixel = source + x * srcBytes;
      const uint32_t value = ReadSourceValue(pixel, s);
      if (job.keySkip) {
        // Paletted sources compare the raw index with the whole key; other sources compare only
        // the bits under the source masks.
        if (srcBytes == 1 ? pixel[0] == job.key : (value & sourceUnion) == keySkipValue) continue;
      }
      uint32_t channel[4];
      channel[0] = (value & red.mask) >> red.shift;
      channel[1] = (value & green.mask) >> green.shift;
      channel[2] = (value & blue.mask) >> blue.shift;
      uint32_t alpha;
      if (job.keyToAlpha) {
        // A pixel whose stored channels equal the key's gets alpha 0, and every other pixel gets
        // the destination's full alpha.
        alpha = channel[0] == keyRed && channel[1] == keyGreen && channel[2] == keyBlue ? 0 : dstAlphaMaximum;
      } else if (job.alphaFromImage) {
        const uint32_t alphaValue = ReadSourceValue(alphaRow + x * job.alphaColor.bytesPerPixel, job.alphaColor);
        // The alpha image supplies alpha through its red field, read at the same row and column as
        // the source.
        alpha = (alphaValue & job.alphaColor.redMask) >> job.alphaColor.redShift;
      } else if (!srcHasAlpha) {
        alpha = dstAlphaMaximum;
      } else {
        // Source alpha is kept only when the destination has alpha; otherwise it is 0, and
        // assembly adds alpha only for destinations that have it.
        alpha = dstHasAlpha ? (value & s.alphaMask) >> s.alphaShift : 0;
      }
      if (job.alphaFromRed) alpha = channel[0];
      channel[3] = alpha;

      uint32_t out[4];
      for (int c = 0; c < 4; ++c) {
        out[c] = channel[c] < tableSize[c] ? widthTable[c][channel[c]]
                                           : MatchWidth(channel[c], fromWidth[c], toWidth[c]);
        // Only narrowed channels are dithered; a channel the destination lacks, of width 0, is
        // skipped.
        if (dither && fromWidth[c] > toWidth[c] && toWidth[c] > 0) {
          const int dropped = fromWidth[c] - toWidth[c];
          const uint32_t droppedMask = WidthMaximum(dropped);
          const uint32_t droppedBits = channel[c] & droppedMask;
          bool carry = false;
          if (job.ditherMode == kDitherOrdered) {
            // Ordered mode scales the Bayer entry to the dropped range: with 3 dropped bits (range
            // 8) and entry 12 the threshold is 6, so only dropped bits of 7 carry.
            const uint32_t threshold = static_cast<uint32_t>(
                uint64_t{static_cast<uint32_t>(BayerDitherMatrix[y & 3][x & 3])} * (uint64_t{droppedMask} + 1) / 16);
            carry = droppedBits > threshold;
          } else if (job.ditherMode == kDitherRunningRemainder) {
            // Running-remainder mode adds each channel's dropped bits across pixels and rows;
            // passing the mask carries and keeps the low bits. With 3 dropped bits of 5 each, the
            // sums run 5, 10 (carry, 2), 7, 12 (carry, 4).
            runningSum[c] += droppedBits;
            if (runningSum[c] > droppedMask) {
              carry = true;
              runningSum[c] &= droppedMask;
            }
          }
          // A carry saturates at the channel's maximum instead of spilling into its neighbour.
          if (carry && out[c] < WidthMaximum(toWidth[c])) ++out[c];
        }
        // Each value is clipped to its destination width before being shifted into place.
        out[c] &= WidthMaximum(toWidth[c]);
      }
      // colorOff zeroes red, green and blue but keeps alpha.
      if (job.colorOff) out[0] = out[1] = out[2] = 0;
      uint32_t assembled = (out[0] << d.redShift) | (out[1] << d.greenShift) | (out[2] << d.blueShift);
      if (dstHasAlpha) assembled |= out[3] << d.alphaShift;
      // Spare bits are set only for 2- and 4-byte pixels; 1- and 3-byte destinations get none.
      if (dstBytes == 2 || dstBytes == 4) assembled |= d.spareMask;
      WritePixel(job.DestinationPixel(row, x), dstBytes, assembled);
    }
  }
  return 0;
}

}  // namespace

// Any nonzero value enables the fast paths, for all later transfers, since the flag is a file-wide
// global.
void EnableImageTransferFastPaths(int enable) { g_fastPathsEnabled = enable != 0; }

// The positional form packs the alpha image and the flags into ImageTransferOptions and forwards
// them.
int TransferImagePixels(uint8_t* dstPixels, int dstPitch, const ColorData* dstColor, const uint8_t* srcPixels,
                        int srcPitch, const ColorData* srcColor, const uint8_t* alphaPixels, int alphaPitch,
                        const ColorData* alphaColor, int dstX, int dstY, const ImageTransferRect* srcRect, int mirror,
                        int keyToAlpha, uint32_t keyColor, int ditherMode, int colorOff, int alphaFromRed, int keySkip,
                        int paletteRemap) {
  const ImageTransferOptions options = {.alphaPixels = alphaPixels,
                                        .alphaPitch = alphaPitch,
                                        .alphaColor = alphaColor,
                                        .mirror = mirror,
                                        .keyToAlpha = keyToAlpha,
                                        .keyColor = keyColor,
                                        .ditherMode = ditherMode,
                                        .colorOff = colorOff,
                                        .alphaFromRed = alphaFromRed,
                                        .keySkip = keySkip,
                                        .paletteRemap = paletteRemap};
  return TransferImagePixels(dstPixels, dstPitch, dstColor, srcPixels, srcPitch, srcColor, dstX, dstY, srcRect,
                             options);
}

int TransferImagePixels(uint8_t* dstPixels, int dstPitch, const ColorData* dstColor, const uint8_t* srcPixels,
                        int srcPitch, const ColorData* srcColor, int dstX, int dstY, const ImageTransferRect* srcRect,
                        const ImageTransferOptions& options) {
  const uint8_t* alphaPixels = options.alphaPixels;
  // The ColorData records are copied into the job, so the caller's records are only read.
  TransferJob jobRecord;
  TransferJob* job = &jobRecord;
  job->dstPixels = dstPixels;
  job->dstPitch = dstPitch;
  job->dst = *dstColor;
  job->srcPixels = srcPixels;
  job->srcPitch = srcPitch;
  job->src = *srcColor;
  job->alphaPixels = alphaPixels;
  job->alphaPitch = options.alphaPitch;
  // Without an alpha colour record the job's copy is zeroed, so its masks and sizes read as 0.
  if (options.alphaColor)
    job->alphaColor = *options.alphaColor;
  else
    std::memset(&job->alphaColor, 0, sizeof(job->alphaColor));
  job->dstX = dstX;
  job->dstY = dstY;
  job->left = srcRect->left;
  job->top = srcRect->top;
  // In 64 bits: a rectangle spanning the int range has a width no int holds. It counts as empty,
  // as a reversed one does.
  const int64_t width = static_cast<int64_t>(srcRect->right) - srcRect->left;
  const int64_t height = static_cast<int64_t>(srcRect->bottom) - srcRect->top;
  // For example, left 5 and right 3 give width −2, which becomes 0, and the call then returns −1.
  job->width = width < 0 || width > INT_MAX ? 0 : static_cast<int>(width);
  job->height = height < 0 || height > INT_MAX ? 0 : static_cast<int>(height);
  job->mirror = options.mirror;
  job->keyToAlpha = options.keyToAlpha;
  job->key = options.keyColor;
  job->ditherMode = options.ditherMode;
  job->colorOff = options.colorOff;
  job->alphaFromRed = options.alphaFromRed;
  job->keySkip = options.keySkip;
  job->paletteRemap = options.paletteRemap;

  const ColorData& d = job->dst;
  const ColorData& s = job->src;
  const bool dstHasAlpha = d.alphaMask != 0;
  const bool srcHasAlpha = s.alphaMask != 0;
  // alphaCarry means the destination has alpha and either an alpha image or source alpha will
  // supply it; the alpha image is used only when the source has no alpha of its own.
  job->alphaCarry = dstHasAlpha && (alphaPixels != nullptr || srcHasAlpha);
  job->alphaFromImage = dstHasAlpha && alphaPixels != nullptr && !srcHasAlpha;
  // Key-to-alpha is dropped when alpha already has a source, when the destination cannot hold
  // alpha, or when alpha is taken from red.
  if (job->alphaCarry || !dstHasAlpha || job->alphaFromRed) job->keyToAlpha = 0;
  // Mirrored transfers never skip keyed pixels; every pixel is written.
  if (job->mirror) job->keySkip = 0;

  // The cases are tried in order and the first that applies runs: remap, conversion to palette,
  // index copy, same-format copy, key-to-alpha copy, then the fast path, the key-skip XRGB-to-ARGB
  // loop, and finally the general path.
  int result;
  // An empty rectangle writes nothing and returns −1; every other branch returns 0 except the
  // index copy, which returns the highest index.
  if (job->width <= 0 || job->height <= 0) {
    result = -1;
  } else if (job->paletteRemap && d.bytesPerPixel == 1 && s.bytesPerPixel == 1 &&
             std::memcmp(d.palette, s.palette, sizeof(d.palette)) != 0) {
    result = RemapPalette(*job);
  } else if (d.bytesPerPixel == 1 && s.bytesPerPixel != 1 && !job->alphaFromRed) {
    result = ConvertToPalette(*job);
  } else if (d.bytesPerPixel == 1 && s.bytesPerPixel == 1 && !job->colorOff && !job->keySkip && !job->alphaFromRed) {
    result = CopyPaletteIndices(*job);
  } else if (d.bitDepth == s.bitDepth && d.redMask == s.redMask && d.greenMask == s.greenMask &&
             d.blueMask == s.blueMask && d.alphaMask == s.alphaMask && d.bytesPerPixel == s.bytesPerPixel &&
             !job->keyToAlpha && !job->alphaFromImage && !job->colorOff && !job->alphaFromRed) {
    result = CopySameFormat(*job);
  } else if (!job->keySkip && dstHasAlpha && job->keyToAlpha && !job->colorOff && !job->alphaFromRed &&
             d.bitDepth == s.bitDepth && d.bytesPerPixel == s.bytesPerPixel && d.bytesPerPixel > 1 &&
             d.redMask == s.redMask && d.greenMask == s.greenMask && d.blueMask == s.blueMask) {
    result = KeyToAlphaSameFormat(*job);
  } else {
    FastRowFunc fastRow = nullptr;
    // A fast path needs the plain case: no key skip, dither, colorOff, alphaFromRed, mirror or
    // alpha image.
    if (g_fastPathsEnabled && !job->keySkip && job->ditherMode == kDitherNone && !job->colorOff && !job->alphaFromRed &&
        !job->mirror && alphaPixels == nullptr)
      fastRow = FindFastPath(*job);
    if (fastRow) {
      for (int y = 0; y < job->height; ++y) fastRow(*job, job->SourceRow(y), job->DestinationRow(y), job->width);
      result = 0;
    } else if (job->keySkip && !job->keyToAlpha && !job->mirror && !job->alphaCarry && !job->alphaFromImage &&
               !job->colorOff && !job->alphaFromRed && ClassifyFormat(s) == FORMAT_XRGB8 &&
               ClassifyFormat(d) == FORMAT_ARGB8) {
      result = SkipKeyXrgbToArgb(*job);
    } else {
      result = TransferGeneral(*job);
    }
  }
  return result;
}
