// Stream sounds read from their files while they play (load mode 3) whose files fail: cut short or
// overwritten while the sound plays, and an Ogg Vorbis file whose pages mislead libvorbisfile's
// seek. The mix and the refills are driven by hand, one block at a time.
#include "ogg_tone.h"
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
