// The audio compression manager at its edges: an ADPCM sound ending in a part block, converted
// at once into exactly the room acmStreamSize asks for, and size questions whose sums pass 64
// bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/acm.h"

namespace {

typedef std::vector<BYTE> Bytes;

// A format block of any codec, extra bytes included.
Bytes FormatBlock(WORD tag, int channels, DWORD rate, WORD blockAlign, WORD bits, DWORD averageBytes,
                  const Bytes& extra = {}) {
  WAVEFORMATEX f{};
  f.wFormatTag = tag;
  f.nChannels = static_cast<WORD>(channels);
  f.nSamplesPerSec = rate;
  f.nAvgBytesPerSec = averageBytes;
  f.nBlockAlign = blockAlign;
  f.wBitsPerSample = bits;
  f.cbSize = static_cast<WORD>(extra.size());
  Bytes block(sizeof(f) + extra.size());
  std::memcpy(block.data(), &f, sizeof(f));
  std::copy(extra.begin(), extra.end(), block.begin() + sizeof(f));
  return block;
}

Bytes ImaAdpcm(int channels, WORD blockAlign) {
  const WORD framesPerBlock = static_cast<WORD>((blockAlign - 4 * channels) * 2 / channels + 1);
  return FormatBlock(WAVE_FORMAT_IMA_ADPCM, channels, 22050, blockAlign, 4, 11100,
                     {static_cast<BYTE>(framesPerBlock), static_cast<BYTE>(framesPerBlock >> 8)});
}

// Two coefficient pairs, (256, 0) and (512, -256), after the frames a block and their count.
Bytes MsAdpcm(int channels, WORD blockAlign) {
  const WORD framesPerBlock = static_cast<WORD>((blockAlign - 7 * channels) * 2 / channels + 2);
  return FormatBlock(WAVE_FORMAT_ADPCM, channels, 22050, blockAlign, 4, 11100,
                     {static_cast<BYTE>(framesPerBlock), static_cast<BYTE>(framesPerBlock >> 8), 2, 0, 0x00, 0x01, 0x00,
                      0x00, 0x00, 0x02, 0x00, 0xFF});
}

WAVEFORMATEX Pcm(int channels, DWORD rate, int bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = static_cast<WORD>(channels);
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = static_cast<WORD>(bits);
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = f.nBlockAlign * rate;
  return f;
}

HACMSTREAM Open(Bytes* source, WAVEFORMATEX destination) {
  HACMSTREAM stream = nullptr;
  EXPECT_EQ(acmStreamOpen(&stream, nullptr, reinterpret_cast<WAVEFORMATEX*>(source->data()), &destination, nullptr, 0,
                          0, ACM_STREAMOPENF_NONREALTIME),
            static_cast<MMRESULT>(MMSYSERR_NOERROR));
  return stream;
}

// One START|END conversion of the whole source into `room` bytes; the bytes it wrote.
Bytes ConvertAtOnce(HACMSTREAM stream, Bytes source, DWORD room, DWORD* sourceUsed) {
  Bytes destination(room);
  ACMSTREAMHEADER header{};
  header.cbStruct = sizeof(header);
  header.pbSrc = source.data();
  header.cbSrcLength = static_cast<DWORD>(source.size());
  header.pbDst = destination.data();
  header.cbDstLength = room;
  EXPECT_EQ(acmStreamPrepareHeader(stream, &header, 0), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  EXPECT_EQ(acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END),
            static_cast<MMRESULT>(MMSYSERR_NOERROR));
  EXPECT_EQ(acmStreamUnprepareHeader(stream, &header, 0), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  destination.resize(header.cbDstLengthUsed);
  *sourceUsed = header.cbSrcLengthUsed;
  return destination;
}

// acmStreamSize's answer is room enough for the whole conversion, the part block at the end
// included: into exactly that room the whole source converts, to the bytes a roomy destination
// gets. The data are arbitrary bytes (an LCG), which both decoders take as blocks.
TEST(AcmStreamEdges, AnAdpcmSoundEndingInAPartBlockConvertsWholeIntoTheSizeAskedFor) {
  const struct {
    const char* what;
    Bytes format;
    WAVEFORMATEX destination;
    DWORD sourceBytes;
  } cases[] = {
      {"IMA mono, a block and 12 bytes", ImaAdpcm(1, 36), Pcm(1, 22050, 16), 48},
      {"IMA stereo, two blocks and 24 bytes", ImaAdpcm(2, 72), Pcm(2, 22050, 16), 168},
      {"IMA mono, a part block only", ImaAdpcm(1, 36), Pcm(1, 22050, 16), 20},
      {"IMA mono to 8-bit stereo at 44,100", ImaAdpcm(1, 36), Pcm(2, 44100, 8), 48},
      {"MS mono, a block and 12 bytes", MsAdpcm(1, 32), Pcm(1, 22050, 16), 44},
      {"MS stereo, a block and 21 bytes", MsAdpcm(2, 64), Pcm(2, 22050, 16), 85},
      {"MS mono to 16-bit at 11,025", MsAdpcm(1, 32), Pcm(1, 11025, 16), 44},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    Bytes source(c.sourceBytes);
    uint32_t seed = 12345;
    for (BYTE& b : source) b = static_cast<BYTE>((seed = seed * 1103515245u + 12345u) >> 24);
    HACMSTREAM stream = Open(&c.format, c.destination);
    ASSERT_NE(stream, nullptr);
    DWORD room = 0;
    ASSERT_EQ(acmStreamSize(stream, c.sourceBytes, &room, ACM_STREAMSIZEF_SOURCE),
              static_cast<MMRESULT>(MMSYSERR_NOERROR));
    DWORD used = 0;
    const Bytes roomy = ConvertAtOnce(stream, source, room * 2 + 4096, &used);
    EXPECT_EQ(used, c.sourceBytes);
    const Bytes exact = ConvertAtOnce(stream, source, room, &used);
    EXPECT_EQ(used, c.sourceBytes) << "source bytes left unconverted";
    EXPECT_EQ(exact, roomy);
    acmStreamClose(stream, 0);
  }
}

// Sizes whose true value passes 64 bits are refused, not wrapped to a small size. From MPEG
// audio's average rate: at one byte a second, 4,003,199,700 bytes make 3.8e14 frames, 1.8e19
// bytes at 48 kHz; at 715,827,883 bytes a second, 2^32 - 1 bytes of 8-bit 8 kHz PCM come from
// 2^64 + 4,294,967,294 bytes over 48,000.
TEST(AcmStreamEdges, SizesPastADwordAreNotPossibleInsteadOfWrapping) {
  const struct {
    const char* what;
    Bytes format;
    WAVEFORMATEX destination;
    DWORD input;
    DWORD query;
  } cases[] = {
      {"source bytes at 1 byte/s", FormatBlock(WAVE_FORMAT_MPEGLAYER3, 2, 48000, 1, 0, 1, Bytes(12)), Pcm(2, 48000, 16),
       4003199700u, ACM_STREAMSIZEF_SOURCE},
      {"destination bytes at 715,827,883 bytes/s",
       FormatBlock(WAVE_FORMAT_MPEGLAYER3, 1, 48000, 1, 0, 715827883u, Bytes(12)), Pcm(1, 8000, 8), 0xFFFFFFFFu,
       ACM_STREAMSIZEF_DESTINATION},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    HACMSTREAM stream = Open(&c.format, c.destination);
    ASSERT_NE(stream, nullptr);
    DWORD size = 0x5A5A5A5A;
    EXPECT_EQ(acmStreamSize(stream, c.input, &size, c.query), static_cast<MMRESULT>(ACMERR_NOTPOSSIBLE));
    EXPECT_EQ(size, 0x5A5A5A5Au);
    acmStreamClose(stream, 0);
  }
}

}  // namespace
