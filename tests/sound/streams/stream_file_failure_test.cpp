// Stream sounds read from their files while they play (load mode 3) whose files fail: cut short or
// overwritten while the sound plays, and an Ogg Vorbis file whose pages mislead libvorbisfile's
// seek. The mix and the refills are driven by hand, one block at a time.
#include <vorbis/vorbisenc.h>

#include <cmath>

#include "stream_sound_support.h"

using namespace stream_test;

namespace {

class StreamFileFailureTest : public StreamSoundFixture {
 protected:
  void TearDown() override {
    SetSoundLoadMode(0);
    StreamSoundFixture::TearDown();
  }

  // Refills and mixes `frames` frames in blocks, as the one-processor frame service does.
  static void Play(int64_t frames) {
    for (; frames > 0; frames -= kBlockFrames) {
      RefillFromPump();
      testing_door::MixSoundFrames(kBlockFrames);
    }
  }
};

// `seconds` of a 440 Hz tone beside a 660 Hz one, 44,100 Hz stereo, encoded with libvorbisenc at
// quality 0.3, in pages as oggenc writes them.
std::vector<uint8_t> EncodeOggTone(int seconds) {
  vorbis_info info;
  vorbis_info_init(&info);
  std::vector<uint8_t> file;
  if (vorbis_encode_init_vbr(&info, 2, kRate, 0.3f) != 0) {
    vorbis_info_clear(&info);
    return file;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 7);
  ogg_page page;
  auto append = [&file](const ogg_page& p) {
    file.insert(file.end(), p.header, p.header + p.header_len);
    file.insert(file.end(), p.body, p.body + p.body_len);
  };
  ogg_packet identification, commentPacket, codebooks;
  vorbis_analysis_headerout(&dsp, &comment, &identification, &commentPacket, &codebooks);
  ogg_stream_packetin(&stream, &identification);
  ogg_stream_packetin(&stream, &commentPacket);
  ogg_stream_packetin(&stream, &codebooks);
  while (ogg_stream_flush(&stream, &page) != 0) append(page);

  const int total = seconds * kRate;
  for (int done = 0; done <= total;) {
    const int frames = std::min(1024, total - done);
    if (frames > 0) {
      float** channels = vorbis_analysis_buffer(&dsp, frames);
      for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(done + i) / kRate;
        channels[0][i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 440 * t));
        channels[1][i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 660 * t));
      }
    }
    vorbis_analysis_wrote(&dsp, frames);  // 0 frames marks the end.
    done += frames > 0 ? frames : 1;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) append(page);
      }
    }
  }
  while (ogg_stream_flush(&stream, &page) != 0) append(page);
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return file;
}

enum class Damage { kCutTo30Bytes, kJunkInPlace };

// A file that fails while its sound plays ends the sound, looping or not: its last buffered data
// play out and the sound stops, where a looping sound used to repeat its last second for ever.
TEST_F(StreamFileFailureTest, AFileThatFailsWhilePlayingStopsTheSoundLoopingOrNot) {
  StartSoundSystem(1);
  const std::vector<uint8_t> wave = CounterWave(4LL * kRate, 3);
  const std::vector<uint8_t> ogg = EncodeOggTone(4);
  ASSERT_GT(ogg.size(), 10000u);  // Far more than is read ahead when the file is damaged.
  struct Case {
    const char* name;
    const std::vector<uint8_t>* image;
    Damage damage;
  };
  const Case cases[] = {{"cut.wav", &wave, Damage::kCutTo30Bytes},
                        {"cut.ogg", &ogg, Damage::kCutTo30Bytes},
                        {"junk.ogg", &ogg, Damage::kJunkInPlace}};
  ASSERT_EQ(SetSoundLoadMode(3), 0);
  for (const Case& c : cases) {
    for (const int playType : {SOUND_PLAY_LOOP, SOUND_PLAY_BACKGROUND}) {
      SCOPED_TRACE(std::string(c.name) + (playType == SOUND_PLAY_LOOP ? " looping" : " played once"));
      const std::string path = WriteFile(c.name, *c.image);
      ASSERT_FALSE(path.empty());
      const int handle = LoadSoundFile(path.c_str(), 1, -1);
      ASSERT_NE(handle, -1);
      ASSERT_EQ(StreamOf(handle).entries[0].kind, STREAM_ENTRY_CALLER_STREAM);
      ASSERT_EQ(PlaySoundHandle(handle, playType, 1), 0);
      Play(kRate);
      ASSERT_EQ(CheckSoundHandle(handle), 1);

      const std::string file = platform::ResolvePath(path.c_str());
      if (c.damage == Damage::kCutTo30Bytes) {
        ASSERT_EQ(truncate(file.c_str(), 30), 0);
      } else {
        FILE* junk = std::fopen(file.c_str(), "r+b");
        ASSERT_NE(junk, nullptr);
        const std::vector<uint8_t> bytes(c.image->size(), 0x5A);
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), junk), bytes.size());
        std::fclose(junk);
      }
      // What is buffered (under a second) plays out; ten seconds of mix is far more than enough.
      for (int block = 0; block < 100 && CheckSoundHandle(handle) == 1; ++block) Play(kBlockFrames);
      EXPECT_EQ(CheckSoundHandle(handle), 0);
      EXPECT_EQ(DeleteSoundHandle(handle), 0);
    }
  }
}

// A 7,203-byte file found by fuzz/ogg_vorbis.cpp (tests/fixtures/sound/vorbis_damaged_seek.ogg):
// libvorbisfile's sample seek on it made libogg move a negative size. Played as a stream read from
// its file, looping, stopped and resumed, and played again from the start, every seek of the
// stream path meets it, and the sanitizers see no bad move.
TEST_F(StreamFileFailureTest, ADamagedOggFileLoopsSeeksAndResumesSafely) {
  StartSoundSystem(1);
  const std::string source = std::string(ZYVEL_SOURCE_DIR) + "/tests/fixtures/sound/vorbis_damaged_seek.ogg";
  FILE* fixture = std::fopen(source.c_str(), "rb");
  ASSERT_NE(fixture, nullptr);
  std::vector<uint8_t> image(8192);
  image.resize(std::fread(image.data(), 1, image.size(), fixture));
  std::fclose(fixture);
  ASSERT_EQ(image.size(), 7203u);
  const std::string path = WriteFile("damaged.ogg", image);
  ASSERT_EQ(SetSoundLoadMode(3), 0);
  const int handle = LoadSoundFile(path.c_str(), 1, -1);
  ASSERT_NE(handle, -1);
  ASSERT_EQ(PlaySoundHandle(handle, SOUND_PLAY_LOOP, 1), 0);
  Play(kRate / 2);
  EXPECT_EQ(StopSoundHandle(handle), 0);
  EXPECT_EQ(PlaySoundHandle(handle, SOUND_PLAY_LOOP, 0), 0);
  Play(kRate / 4);
  EXPECT_EQ(PlaySoundHandle(handle, SOUND_PLAY_BACKGROUND, 1), 0);
  Play(kRate / 4);
  EXPECT_EQ(DeleteSoundHandle(handle), 0);
}

}  // namespace
