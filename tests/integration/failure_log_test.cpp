// Which failing calls write to Log.txt, on both drawing paths. The public headers and README say
// it call by call; this table holds them to what they say.
#include <cstdio>
#include <functional>

#include "integration_support.h"
#include "zyvel/zyvel.h"

namespace integration_test {
namespace {

// A handle number the test never gets from any call. It stands for a handle that was never issued,
// unlike the dead handles below, which were issued and then deleted.
constexpr int kNoSuchHandle = 424242;

// One row of the table: a label for failure messages, the failing call wrapped so it runs after
// setup, and whether that failure must write to the log.
struct FailingCall {
  const char* call;
  std::function<int()> run;  // -1 when the call failed.
  // True when the failing call must add at least one character to the log. False when the log must
  // stay exactly as it was.
  bool logs;
};

// Each instance runs with hardware acceleration on (true) or off (false). The instantiation at the
// end names the two instances Device and Software.
class FailureLogTest : public StartedLibrary, public ::testing::WithParamInterface<bool> {
 protected:
  // The flag is set in BeforeStart, so each instance starts the library already on its drawing
  // path.
  void BeforeStart() override { SetHardwareAccelFlag(GetParam() ? 1 : 0); }
};

TEST_P(FailureLogTest, OnlyTheCallsDocumentedAsLoggingWriteALine) {
  // A graph made and deleted at once gives a handle the library issued but no longer holds. The
  // ASSERT stops the rows from running if the deletion failed.
  const int deadGraph = MakeBlankGraph(8, 8);
  ASSERT_EQ(DeleteGraphHandle(deadGraph), 0);
  // A sound handle made and deleted the same way, for the sound rows.
  const int deadSound = AddSoundData(-1);
  ASSERT_EQ(DeleteSoundHandle(deadSound), 0);
  // Sixty-four bytes of 'j' under a picture name, so LoadGraphFile finds the file and the row
  // expects the load to fail.
  WriteFile("junk.png", Bytes(64, 'j'));
  // Four letters followed by zero bytes: the row expects LoadSoundFromMemoryImage to reject this
  // as a sound.
  static const unsigned char kJunkSound[64] = {'j', 'u', 'n', 'k'};
  // Four hundred characters is more than the 260-byte absolute buffer can hold; the row expects -1
  // from MakeAbsolutePath.
  const std::string longPath(400, 'a');
  char absolute[260];

  // Rows that capture by reference use the handles and buffers above. The rows run in order, so
  // DeleteGraphHandle on the dead graph still meets a deleted handle when the later rows use it.
  const FailingCall calls[] = {
      // graphics.h
      {"DrawGraphAt(dead graph)", [&] { return DrawGraphAt(0, 0, deadGraph, 0); }, false},
      {"DrawGraphAt(no such graph)", [] { return DrawGraphAt(0, 0, kNoSuchHandle, 0); }, false},
      {"DeleteGraphHandle(dead graph)", [&] { return DeleteGraphHandle(deadGraph); }, false},
      {"DrawGraphStretched(dead graph)", [&] { return DrawGraphStretched(0, 0, 4, 4, deadGraph, 0); }, false},
      {"FillGraphColor(dead graph)", [&] { return FillGraphColor(deadGraph, 1, 2, 3, 4); }, false},
      {"CaptureDrawScreenToGraph(dead graph)", [&] { return CaptureDrawScreenToGraph(0, 0, 8, 8, deadGraph); }, false},
      {"CutSubGraph(no such graph)", [] { return CutSubGraph(0, 0, 4, 4, kNoSuchHandle); }, false},
      {"SelectDrawTarget(424242)", [] { return SelectDrawTarget(kNoSuchHandle); }, false},
      {"SetScreenMode(-5, -5, 7, 0)", [] { return SetScreenMode(-5, -5, 7, 0); }, false},
      {"DeleteFontHandle(no such font)", [] { return DeleteFontHandle(kNoSuchHandle); }, false},
      {"QueryFontSize(no such font)", [] { return QueryFontSize(kNoSuchHandle); }, false},
      {"SetFontCharSpacing(no such font)", [] { return SetFontCharSpacing(1, kNoSuchHandle); }, false},
      {"LoadGraphFile(missing file)", [] { return LoadGraphFile("missing.png", 0); }, true},
      {"LoadGraphFile(not a picture)", [] { return LoadGraphFile("junk.png", 0); }, true},
      {"DrawTextWithFont(no such font)", [] { return DrawTextWithFont(0, 0, "a", 0, kNoSuchHandle, 0, 0); }, true},
      {"CreateFontToHandle(size 4000)",
       [] { return CreateFontToHandle(nullptr, 4000, -1, FONT_TYPE_PLAIN, -1, -1, 0, -1, -1); }, true},
      // sound.h
      {"PlaySoundHandle(dead sound)", [&] { return PlaySoundHandle(deadSound, SOUND_PLAY_BACKGROUND, 1); }, false},
      {"PlaySoundHandle(no such sound)", [] { return PlaySoundHandle(kNoSuchHandle, SOUND_PLAY_BACKGROUND, 1); },
       false},
      {"StopSoundHandle(dead sound)", [&] { return StopSoundHandle(deadSound); }, false},
      {"CheckSoundHandle(dead sound)", [&] { return CheckSoundHandle(deadSound); }, false},
      {"DeleteSoundHandle(no such sound)", [] { return DeleteSoundHandle(kNoSuchHandle); }, false},
      {"LoadSoundFile(missing file)", [] { return LoadSoundFile("missing.wav", 1, -1); }, true},
      {"LoadSoundFromMemoryImage(not a sound)",
       [] { return LoadSoundFromMemoryImage(kJunkSound, sizeof(kJunkSound), 1, -1); }, true},
      {"AddStreamSoundFile(missing file)",
       [] {
         // The stream entry needs a live sound to add to. The sound is deleted afterwards, so the
         // missing file is the only failure and the add's own result is returned.
         const int sound = AddSoundData(-1);
         const int result = AddStreamSoundFile("missing.ogg", 0, sound, 0, -1);
         DeleteSoundHandle(sound);
         return result;
       },
       true},
      // input.h and window.h
      {"RefreshJoypadState(99)", [] { return RefreshJoypadState(99); }, false},
      {"GetClientScreenRect(nullptr)", [] { return GetClientScreenRect(nullptr); }, false},
      // files.h and runtime.h
      {"MakeAbsolutePath(path too long)", [&] { return MakeAbsolutePath(longPath.c_str(), absolute, nullptr); }, false},
      {"AllocTrackedMemory(-1)", [] { return AllocTrackedMemory(-1, "caller", 1) ? 0 : -1; }, true},
  };
  // Each row measures the log before and after its call, so text written during setup or by
  // earlier rows is not counted.
  for (const FailingCall& call : calls) {
    const size_t before = ReadLog().size();
    EXPECT_EQ(call.run(), -1) << call.call;
    // substr(before) keeps only the text this call added. This relies on the log only growing
    // while the rows run.
    const std::string added = ReadLog().substr(before);
    // The added text is converted from CP932 to UTF-8 so the failure message prints readably.
    EXPECT_EQ(!added.empty(), call.logs) << call.call << " wrote \"" << platform::Cp932ToUtf8(added) << "\"";
  }
}

// ::testing::Bool() runs the test twice, with false and then true; the name generator labels those
// runs Software and Device.
INSTANTIATE_TEST_SUITE_P(BothPaths, FailureLogTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Device" : "Software"; });

}  // namespace
}  // namespace integration_test
