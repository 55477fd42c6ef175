// The conversion front end: decoder choice and mask, pieces, seeking, the end flag, and the small
// routines of the sound data path.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "sound/sound_records.h"
#include "sound_fixtures.h"

namespace {

Bytes PcmWave(int frames, int channels = 2, int rate = 8000) {
  return BuildWave({{"fmt ", FormatChunk(WAVE_FORMAT_PCM, channels, rate, channels * 2, 16)},
                    {"data", CountingPcm16(frames, channels)}});
}

// With mask 0x1F the setup finds no decoder and returns -1, and the converter is left so that
// ConvertPcm and EndPcmConverter also return -1. The stream is moved to byte 10 first, so reading
// position 0 afterwards shows that the failed setup rewound it.
TEST(PcmConverterSetup, EveryDecoderMaskedFailsWithTheStreamAtTheStart) {
  const Bytes image = PcmWave(100);
  SoundStreamSource source{*GetMemoryStreamFuncs(), reinterpret_cast<StreamHandle>(OpenMemoryStream(
                                                        image.data(), static_cast<int>(image.size())))};
  MemoryStreamSeek(source.stream, 10, 0);
  PcmConverter converter{};
  g_soundOptions.decoderMask = 0x1F;
  EXPECT_EQ(SetupPcmConverter(&source, &converter), -1);
  // g_soundOptions is global, so the mask is cleared before any check can fail and leak it into
  // later tests.
  g_soundOptions.decoderMask = 0;
  EXPECT_EQ(MemoryStreamTell(source.stream), 0);
  EXPECT_EQ(ConvertPcm(&converter, nullptr, 10), -1);
  EXPECT_EQ(EndPcmConverter(&converter), -1);
  CloseMemoryStream(source.stream);
}

TEST(PcmConverterSetup, TakesTheFirstDecoderTheMaskLeaves) {
  struct MaskCase {
    const char* file;
    int mask;
    int setup;
    int method;
  };
  // Each row masks decoders and expects the next one left in order. For example, tone_mono.wav
  // with WAVE_PCM masked falls to the compression manager, and with both masked it is refused. An
  // MP3 with MP3_ACM masked lands on the memory PCM method, and it is refused once the media
  // framework is masked too.
  const MaskCase cases[] = {
      {"tone_mono.wav", 0, 0, PCM_CONVERT_WAVE_PCM},
      {"tone_mono.wav", SOUND_DECODER_WAVE_PCM, 0, PCM_CONVERT_ACM},
      {"tone_mono.wav", SOUND_DECODER_WAVE_PCM | SOUND_DECODER_WAVE_ACM, -1, 0},
      {"ima_adpcm.wav", 0, 0, PCM_CONVERT_ACM},
      {"ima_adpcm.wav", SOUND_DECODER_WAVE_ACM, -1, 0},
      {"vorbis_stereo.ogg", 0, 0, PCM_CONVERT_OGG_VORBIS},
      {"vorbis_stereo.ogg", SOUND_DECODER_OGG_VORBIS, -1, 0},
      {"mp3_stereo_cbr.mp3", 0, 0, PCM_CONVERT_ACM},
      {"mp3_stereo_cbr.mp3", SOUND_DECODER_MP3_ACM, 0, PCM_CONVERT_MEMORY_PCM},
      {"mp3_stereo_cbr.mp3", SOUND_DECODER_MP3_ACM | SOUND_DECODER_MEDIA_FRAMEWORK, -1, 0},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " mask " + std::to_string(c.mask));
    MemoryConverter memory(ReadSoundFixture(c.file), c.mask);
    EXPECT_EQ(memory.setupResult, c.setup);
    // The method is only checked when setup succeeded.
    if (c.setup == 0) {
      EXPECT_EQ(memory.converter.method, c.method);
    }
  }
}

TEST(PcmConverterConvert, DeliversAnyPieceSizeAndStopsAtTheEnd) {
  const Bytes pcm = CountingPcm16(20000, 2);
  // Mask 0 takes the WAVE PCM path, while masking WAVE_PCM sends the same file through the
  // compression manager, as the previous test's table shows.
  for (int mask : {0, static_cast<int>(SOUND_DECODER_WAVE_PCM)}) {
    SCOPED_TRACE(mask);
    MemoryConverter memory(PcmWave(20000), mask);
    ASSERT_EQ(memory.setupResult, 0);
    BYTE scratch[8];
    // A zero-byte request returns 0 and leaves outputPosition at 0.
    EXPECT_EQ(ConvertPcm(&memory.converter, scratch, 0), 0);
    EXPECT_EQ(memory.converter.outputPosition, 0);
    // Pieces of 777 bytes are not a multiple of the 4-byte stereo frame, so most pieces end
    // mid-frame, yet the joined bytes must equal the source samples.
    EXPECT_EQ(memory.ReadAll(777), pcm);
    EXPECT_EQ(memory.converter.end, 1);
    // Once the end flag is set, further requests give 0 bytes.
    EXPECT_EQ(ConvertPcm(&memory.converter, scratch, 8), 0);
    EXPECT_EQ(GetPcmConvertedSize(&memory.converter), static_cast<int>(pcm.size()));
  }
}

// Through the compression manager, pieces of any size give the bytes of the whole decode, whether
// a piece's room takes the codec's output straight or the buffer serves it, and in any mix.
TEST(PcmConverterConvert, CompressionManagerPiecesOfAnySizeGiveTheWholeDecode) {
  for (const char* file : {"mp3_stereo_vbr.mp3", "mp3_mono_cbr.mp3", "ima_adpcm.wav", "mulaw.wav"}) {
    SCOPED_TRACE(file);
    const Bytes image = ReadSoundFixture(file);
    const WholeDecode whole = DecodeWhole(image);
    ASSERT_EQ(whole.result, 0);
    for (unsigned seed = 1; seed <= 3; ++seed) {
      MemoryConverter memory(image);
      ASSERT_EQ(memory.setupResult, 0);
      ASSERT_EQ(memory.converter.method, PCM_CONVERT_ACM);
      std::mt19937 random(seed);
      Bytes pieces;
      for (;;) {
        // One size in three is 1 to 64 bytes, small enough to be served from the buffer. The rest
        // go up to 40000 bytes, which can take the codec's output directly.
        const int size = static_cast<int>(random() % 3 == 0 ? 1 + random() % 64 : 1 + random() % 40000);
        Bytes piece(static_cast<size_t>(size));
        const int got = ConvertPcm(&memory.converter, piece.data(), size);
        // A result of 0 or below ends the piecewise read.
        if (got <= 0) break;
        pieces.insert(pieces.end(), piece.begin(), piece.begin() + got);
      }
      EXPECT_EQ(pieces, whole.pcm);
      EXPECT_EQ(memory.converter.outputPosition, static_cast<int>(whole.pcm.size()));
    }
  }
}

// Within 16 bytes of the output a seek is skipped while data remain; once they have ended, any
// target but the end itself brings them back, also in a sound shorter than 16 bytes.
TEST(PcmConverterSeek, NearbyTargetsChangeNothingUntilTheDataHaveEnded) {
  // Stereo 16-bit frames are 4 bytes, so reading 400 bytes leaves the output at frame 100. Frame
  // 98 is 392 bytes, 8 bytes behind and inside the 16-byte window. Later, sample 1000 is 4000
  // bytes, the exact end, and 997 is 3988, 12 bytes back, which clears the end flag.
  MemoryConverter memory(PcmWave(1000));
  ASSERT_EQ(memory.setupResult, 0);
  // The reference bytes come from a separate converter, so they do not disturb the one under test.
  const Bytes all = MemoryConverter(PcmWave(1000)).ReadAll();
  Bytes head(400);
  ASSERT_EQ(ConvertPcm(&memory.converter, head.data(), 400), 400);
  // Frame 98 is 8 bytes behind the output: skipped, the output goes on from byte 400.
  EXPECT_EQ(SetPcmConverterSampleTime(&memory.converter, 98), 0);
  EXPECT_EQ(memory.converter.outputPosition, 400);
  EXPECT_EQ(memory.ReadAll(), Bytes(all.begin() + 400, all.end()));
  ASSERT_EQ(memory.converter.end, 1);
  BYTE scratch[16];
  EXPECT_EQ(SetPcmConverterSampleTime(&memory.converter, 1000), 0);  // The end itself: still nothing.
  EXPECT_EQ(memory.converter.end, 1);
  EXPECT_EQ(ConvertPcm(&memory.converter, scratch, 4), 0);
  EXPECT_EQ(SetPcmConverterSampleTime(&memory.converter, 997), 0);  // 12 bytes back
  EXPECT_EQ(memory.converter.end, 0);
  EXPECT_EQ(memory.ReadAll(), Bytes(all.end() - 12, all.end()));
  SetPcmConverterSampleTime(&memory.converter, 0);
  EXPECT_EQ(memory.ReadAll(), all);

  // Three frames are 12 bytes, less than the 16-byte window, so every seek target is "nearby".
  // Restarting at 0 after the end must still replay all the data, on each of the two passes.
  MemoryConverter tiny(PcmWave(3));
  ASSERT_EQ(tiny.setupResult, 0);
  const Bytes three = tiny.ReadAll();
  ASSERT_EQ(three.size(), 12u);
  for (int pass = 0; pass < 2; ++pass) {
    SetPcmConverterSampleTime(&tiny.converter, 0);
    EXPECT_EQ(tiny.ReadAll(), three) << pass;
  }
}

// Seeking to a sample and converting from there gives the matching slice of the whole decode,
// forwards and backwards, for each method.
TEST(PcmConverterSeek, SeekThenConvertEqualsASliceOfTheWholeDecode) {
  struct SeekCase {
    const char* file;
    int mask;
  };
  for (const SeekCase& c :
       {SeekCase{"tone_stereo.wav", 0}, SeekCase{"tone_stereo.wav", SOUND_DECODER_WAVE_PCM},
        SeekCase{"ms_adpcm.wav", 0}, SeekCase{"mp3_stereo_cbr.mp3", 0}, SeekCase{"vorbis_stereo.ogg", 0}}) {
    SCOPED_TRACE(c.file);
    const Bytes image = ReadSoundFixture(c.file);
    const Bytes whole = MemoryConverter(image, c.mask).ReadAll();
    MemoryConverter memory(image, c.mask);
    ASSERT_EQ(memory.setupResult, 0);
    // The expected output position is sample times block align. For example, with 4-byte frames,
    // sample 5000 is byte 20000.
    const int align = memory.converter.outputFormat.nBlockAlign;
    // The targets go forward, back and forward again, so seeks are tested in both directions.
    for (int sample : {5000, 1200, 9000, 0, 3333}) {
      SCOPED_TRACE(sample);
      SetPcmConverterSampleTime(&memory.converter, sample);
      EXPECT_EQ(memory.converter.outputPosition, sample * align);
      Bytes piece(4000);
      ASSERT_EQ(ConvertPcm(&memory.converter, piece.data(), 4000), 4000);
      EXPECT_TRUE(std::equal(piece.begin(), piece.end(), whole.begin() + sample * align));
    }
  }
}

TEST(SoundDataPath, BuildWaveImageWritesTheChunks) {
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  const Bytes pcm = CountingPcm16(250, 2);
  void* image = nullptr;
  int size = 0;
  ASSERT_EQ(BuildWaveImage(&image, &size, &format, 18, pcm.data(), static_cast<int>(pcm.size())), 0);
  // The 1046 bytes are a 12-byte RIFF header, plus an 8-byte fmt header with its 18-byte body,
  // plus an 8-byte data header, plus 1000 PCM bytes (250 frames × 4). That places the data chunk
  // at offset 12 + 26 = 38.
  ASSERT_EQ(size, 1046);
  const auto* bytes = static_cast<const uint8_t*>(image);
  EXPECT_EQ(0, std::memcmp(bytes, "RIFF\x0e\x04\x00\x00WAVEfmt \x12\x00\x00\x00", 20));
  EXPECT_EQ(0, std::memcmp(bytes + 38, "data\xe8\x03\x00\x00", 8));
  // The image reads back through the converter as the same sound.
  const WholeDecode decode = DecodeWhole(Bytes(bytes, bytes + size));
  EXPECT_EQ(decode.pcm, pcm);
  // The decoded format is compared byte for byte, cbSize included.
  EXPECT_EQ(0, std::memcmp(&decode.format, &format, sizeof(format)));
  ZV_FREE(image);
}

TEST(SoundDataPath, SamplesToMillisecondsAndStreamReads) {
  EXPECT_EQ(SamplesToMilliseconds(44100, 44100), 1000);
  // 3000000 / 22050 seconds is 136054.4 ms, truncated to 136054. The next lines show negative
  // counts scale the same way (-441 at 44100 gives -10) and a zero rate gives 0.
  EXPECT_EQ(SamplesToMilliseconds(3000000, 22050), 136054);
  EXPECT_EQ(SamplesToMilliseconds(-441, 44100), -10);
  EXPECT_EQ(SamplesToMilliseconds(5, 0), 0);

  const Bytes image = PcmWave(10);
  SoundStreamSource source{*GetMemoryStreamFuncs(), reinterpret_cast<StreamHandle>(OpenMemoryStream(
                                                        image.data(), static_cast<int>(image.size())))};
  void* data = nullptr;
  int size = 0;
  // The whole stream is copied into a fresh allocation that the caller frees with ZV_FREE.
  ASSERT_EQ(ReadStreamToMemory(&source, &data, &size), 0);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size), image);
  ZV_FREE(data);
  CloseMemoryStream(source.stream);
  // A path that cannot be opened gives -1.
  EXPECT_EQ(LoadFileToMemory("missing.wav", &data, &size), -1);
}

}  // namespace
