// Ogg Vorbis seeks and lengths: a seek to any sample gives the samples of the whole decode from
// there and reads a few pages of the file, not what lies before the target; and a file whose last
// page states more samples than it decodes has the length it decodes to, and loops from there as a
// stream sound, read from its file or kept as a file image.
#include <fstream>
#include <iterator>

#include "ogg_tone.h"
#include "stream_sound_support.h"

using namespace stream_test;

namespace {

// A memory stream that counts the bytes read through it.
int64_t g_bytesRead = 0;

const StreamFunctionSet& CountingMemoryFunctions() {
  static StreamFunctionSet functions = [] {
    StreamFunctionSet set = *GetMemoryStreamFuncs();
    set.Read = [](void* buffer, int itemSize, int count, StreamHandle stream) {
      const int items = GetMemoryStreamFuncs()->Read(buffer, itemSize, count, stream);
      if (items > 0) g_bytesRead += static_cast<int64_t>(items) * itemSize;
      return items;
    };
    return set;
  }();
  return functions;
}

// A converter over `image` through the counting stream.
class CountedConverter {
 public:
  explicit CountedConverter(const std::vector<uint8_t>& image) : image_(image) {
    source_.functions = CountingMemoryFunctions();
    source_.stream = reinterpret_cast<StreamHandle>(OpenMemoryStream(image_.data(), static_cast<int>(image_.size())));
    setupResult = source_.stream ? SetupPcmConverter(&source_, &converter) : -1;
  }
  ~CountedConverter() {
    if (setupResult == 0) EndPcmConverter(&converter);
    if (source_.stream) CloseMemoryStream(source_.stream);
  }
  std::vector<uint8_t> Read(int bytes) {
    std::vector<uint8_t> pcm(static_cast<size_t>(bytes));
    const int got = ConvertPcm(&converter, pcm.data(), bytes);
    pcm.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return pcm;
  }
  std::vector<uint8_t> ReadAll() {
    std::vector<uint8_t> all;
    for (std::vector<uint8_t> piece = Read(65536); !piece.empty(); piece = Read(65536))
      all.insert(all.end(), piece.begin(), piece.end());
    return all;
  }

  int setupResult = -1;
  PcmConverter converter{};

 private:
  std::vector<uint8_t> image_;
  SoundStreamSource source_{};
};

// The file decoded straight through by libvorbisfile, read as a stream from its first byte to its
// last, with no seek.
std::vector<uint8_t> DecodeStraight(const std::vector<uint8_t>& image) {
  struct Reader {
    const std::vector<uint8_t>* image;
    size_t position;
  } reader{&image, 0};
  const ov_callbacks callbacks = {[](void* buffer, size_t size, size_t count, void* data) -> size_t {
                                    auto* from = static_cast<Reader*>(data);
                                    const size_t bytes = std::min(size * count, from->image->size() - from->position);
                                    std::memcpy(buffer, from->image->data() + from->position, bytes);
                                    from->position += bytes;
                                    return size ? bytes / size : 0;
                                  },
                                  nullptr, nullptr, nullptr};
  std::vector<uint8_t> pcm;
  OggVorbis_File file;
  if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0) return pcm;
  char piece[4096];
  int section = 0;
  for (long got; (got = ov_read(&file, piece, sizeof(piece), 0, 2, 1, &section)) > 0;)
    pcm.insert(pcm.end(), piece, piece + got);
  ov_clear(&file);
  return pcm;
}

// Far ahead, back, near the end, just ahead, to the start and to a few frames before the end: the
// resume, position set and loop restart of a stream sound. Each reads about a dozen pages: under
// 160 KiB, where decoding on from the start or from the last position to these targets reads from
// a fifth to most of the 30-second file.
TEST(OggSeek, AnySeekGivesTheWholeDecodeFromThereAndReadsOnlyAFewPages) {
  const std::vector<uint8_t> image = EncodeOggTone(30, 0.3f);
  ASSERT_GT(image.size(), 400000u);
  const std::vector<uint8_t> whole = DecodeStraight(image);
  ASSERT_EQ(whole.size(), 30u * kRate * kBytesPerFrame);
  EXPECT_EQ(CountedConverter(image).ReadAll(), whole);

  CountedConverter counted(image);
  ASSERT_EQ(counted.setupResult, 0);
  constexpr int kPiece = 8000;
  for (const int64_t frame : {25 * kRate + 17, 5 * kRate, 28 * kRate + 1, 28 * kRate + 9000, 11 * kRate + 333, 0,
                              30 * kRate - 1000, 300, 24 * kRate}) {
    SCOPED_TRACE(frame);
    g_bytesRead = 0;
    ASSERT_EQ(SetPcmConverterSampleTime(&counted.converter, static_cast<int>(frame)), 0);
    const std::vector<uint8_t> piece = counted.Read(kPiece);
    EXPECT_LT(g_bytesRead, 160 * 1024);
    const size_t at = static_cast<size_t>(frame) * kBytesPerFrame;
    const size_t expected = std::min<size_t>(kPiece, whole.size() - at);
    ASSERT_EQ(piece.size(), expected);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), whole.begin() + static_cast<std::ptrdiff_t>(at)));
  }
}

std::vector<uint8_t> SoundFixture(const char* name) {
  std::ifstream file(std::string(ZYVEL_SOURCE_DIR) + "/tests/fixtures/sound/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The length a converter reports is what the file decodes to, counted from the last pages'
// packets: files of many pages and of one (whose count starts at the first page), with the last
// granule position as the encoder wrote it, stating more frames than the packets hold (by
// under a block or by several), or fewer, within the last block, which the decode trims.
TEST(OggLength, IsWhatTheFileDecodesTo) {
  const std::vector<uint8_t> tone = EncodeOggTone(2);
  const std::vector<uint8_t> onePage = SoundFixture("vorbis_stereo.ogg");
  ASSERT_FALSE(onePage.empty());
  const struct {
    const char* what;
    const std::vector<uint8_t>& file;
    int64_t extra;
  } kCases[] = {
      {"many pages", tone, 0},
      {"many pages, overstated by a few frames", tone, 100},
      {"many pages, overstated", tone, 20000},
      {"many pages, understated", tone, -300},
      {"one page", onePage, 0},
      {"one page, overstated", onePage, 5000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = c.file;
    if (c.extra != 0) OverstateLastGranule(&image, c.extra);
    const std::vector<uint8_t> whole = DecodeStraight(image);
    ASSERT_FALSE(whole.empty());
    CountedConverter counted(image);
    ASSERT_EQ(counted.setupResult, 0);
    EXPECT_EQ(GetPcmConvertedSize(&counted.converter), static_cast<int>(whole.size()));
    EXPECT_EQ(counted.ReadAll(), whole);
  }
}

class OverstatedOggTest : public StreamSoundFixture {
 protected:
  void TearDown() override {
    SetSoundLoadMode(0);
    StreamSoundFixture::TearDown();
  }
};

// The last page of a 2-second file states 20,000 frames (under half a second) more than it holds.
// Its decode ends where its packets do (with the encoder's padding of the last block, which only a
// true last granule position trims). Looping, it plays those frames over and over, read from its
// file or kept as its image, as a WAVE whose data size overstates the file loops on what it holds.
TEST_F(OverstatedOggTest, ALastPageStatingTooManySamplesLoopsFromWhereTheDataEnd) {
  StartSoundSystem(1);
  std::vector<uint8_t> image = EncodeOggTone(2);
  OverstateLastGranule(&image, 20000);
  const std::vector<uint8_t> whole = DecodeStraight(image);
  ASSERT_GE(whole.size(), 2u * kRate * kBytesPerFrame);
  ASSERT_LT(whole.size(), (2u * kRate + 20000) * kBytesPerFrame);
  {
    CountedConverter overstated(image);
    ASSERT_EQ(overstated.setupResult, 0);
    EXPECT_EQ(GetPcmConvertedSize(&overstated.converter), static_cast<int>(whole.size()));
    EXPECT_EQ(overstated.ReadAll(), whole);
  }
  const std::string path = WriteFile("overstated.ogg", image);
  ASSERT_FALSE(path.empty());
  const int64_t frames = static_cast<int64_t>(whole.size()) / kBytesPerFrame;
  for (const int mode : {3, 2}) {
    SCOPED_TRACE(mode == 3 ? "read from its file" : "kept as a file image");
    ASSERT_EQ(SetSoundLoadMode(mode), 0);
    const int handle = LoadSoundFile(path.c_str(), 1, -1);
    ASSERT_NE(handle, -1);
    ASSERT_EQ(PlaySoundHandle(handle, SOUND_PLAY_LOOP, 1), 0);
    // Three and a half passes, every frame as decoded.
    int64_t clock = 0;
    while (clock < frames * 7 / 2) {
      RefillFromPump();
      const std::vector<int16_t> mix = testing_door::MixSoundFrames(kBlockFrames);
      ASSERT_EQ(mix.size(), 2u * kBlockFrames);
      for (int i = 0; i < kBlockFrames; ++i, ++clock) {
        const size_t at = static_cast<size_t>(clock % frames) * kBytesPerFrame;
        const Frame want{static_cast<int16_t>(whole[at] | whole[at + 1] << 8),
                         static_cast<int16_t>(whole[at + 2] | whole[at + 3] << 8)};
        const Frame got{mix[2 * i], mix[2 * i + 1]};
        ASSERT_TRUE(got == want) << "frame " << clock << " of pass " << clock / frames;
      }
    }
    EXPECT_EQ(CheckSoundHandle(handle), 1);
    EXPECT_EQ(DeleteSoundHandle(handle), 0);
  }
}

}  // namespace
