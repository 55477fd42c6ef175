// The video renderer: the draw/wait/drop decision, quality messages and the throttle, the frame
// statistics behind IQualProp, and its arithmetic helpers.
#include "renderer_fixtures.h"

#include "media/filters/video_render_filter.h"

namespace media_test {
namespace {

using VideoRenderer = MediaTest;

// A video renderer whose decision state the test sets and reads.
class TestVideoRenderer : public Z_CVideoRenderFilter {
 public:
  TestVideoRenderer() : Z_CVideoRenderFilter(kTestFilterClass, "Test video renderer", nullptr, nullptr) { AddRef(); }
  // Only the video major type is accepted, any other answers S_FALSE; RenderSample draws nothing,
  // so only the base class's timing and statistics run.
  HRESULT TestType(const AM_MEDIA_TYPE* type) override { return type->majortype == kMajorVideo ? S_OK : S_FALSE; }
  HRESULT RenderSample(IMediaSample*) override { return S_OK; }

  using Z_CVideoRenderFilter::m_averageDrawTime;
  using Z_CVideoRenderFilter::m_catchUp;
  using Z_CVideoRenderFilter::m_frameInterval;
  using Z_CVideoRenderFilter::m_lastFrameTime;
  using Z_CVideoRenderFilter::m_nominalFrameLength;
  using Z_CVideoRenderFilter::m_waitAverage;
  using Z_CVideoRenderFilter::m_framesDrawn;
  using Z_CVideoRenderFilter::m_pendingLateness;
  using Z_CVideoRenderFilter::m_pendingInterval;
  using Z_CVideoRenderFilter::m_startTime;
};

// One frame's decision: state before, the frame's times and the clock, the answer.
struct DecisionCase {
  const char* what;
  LONG averageDrawTime;
  LONG frameInterval;
  LONG waitAverage;
  LONG catchUp;
  REFERENCE_TIME sampleStart;  // Stream times; the frame lasts 25 ms.
  REFERENCE_TIME now;
  HRESULT expected;
  // The catch-up state the decision must leave: 1 after a frame drawn or waited for, -1 after a
  // drop, 0 for the frame drawn at once after a drop.
  LONG catchUpAfter;
};

TEST_F(VideoRenderer, EachFrameIsDrawnAtOnceWaitedForOrDropped) {
  // Times are REFERENCE_TIME units of 100 ns, so 250000 is a 25 ms frame and half a frame is
  // 125000; in the drop case the clock is 230000 past the frame start with a 12 ms average draw
  // time.
  const DecisionCase cases[] = {
      {"46 ms late while drawing keeps up: drawn at once", 0, 250000, 0, 0, 1000000, 1380000, S_OK, 1},
      {"more than half a frame late, drawing slow: dropped", 120000, 250000, 0, 0, 1000000, 1080000 + 150000, E_FAIL,
       -1},
      {"late but waits have been long: drawn", 120000, 250000, 90000, 0, 1000000, 1080000 + 150000, S_OK, 1},
      {"after a drop the next frame is drawn as soon as possible", 120000, 250000, 0, -1, 1000000, 1000000, S_OK, 0},
      {"early: waits for its (advanced) time", 0, 250000, 0, 0, 2000000, 1000000, S_FALSE, 1},
      {"under half a frame late, drawing slow: drawn", 120000, 250000, 0, 0, 1000000, 920000 + 100000, S_OK, 1},
  };
  for (const DecisionCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh renderer and clock for each case, so no state from an earlier decision carries over.
    ComRef<TestVideoRenderer> renderer(new TestVideoRenderer);
    AdvisingClock* clock = new AdvisingClock;
    renderer->SetSyncSource(clock);
    renderer->m_averageDrawTime = c.averageDrawTime;
    renderer->m_frameInterval = c.frameInterval;
    renderer->m_nominalFrameLength = 250000;
    renderer->m_waitAverage = c.waitAverage;
    renderer->m_catchUp = c.catchUp;
    clock->SetTime(c.now);
    // The last frame is put one frame before now, so the decision sees frames arriving at the
    // nominal rate.
    renderer->m_lastFrameTime = c.now - 250000;
    PlainSample sample;
    REFERENCE_TIME start = c.sampleStart;
    REFERENCE_TIME stop = c.sampleStart + 250000;
    EXPECT_EQ(renderer->DecideDrawNow(&sample, &start, &stop), c.expected);
    EXPECT_EQ(renderer->m_catchUp, c.catchUpAfter);
    if (c.expected == S_FALSE) {
      EXPECT_LT(start, c.sampleStart - 80000 + 1) << "timed at least 8 ms early";
    }
    // The sync source is cleared before the clock is released, so the renderer drops its hold on
    // the clock first.
    renderer->SetSyncSource(nullptr);
    clock->Release();
  }
}

TEST_F(VideoRenderer, TimesAtTheEndsOfTheRangeAreDecidedWithoutWrapping) {
  // Every mix of start time, frame start and stop, clock and last frame time drawn from both ends
  // of the range gets one of the three answers; the sanitizer build reports any sum that wraps.
  const REFERENCE_TIME ends[] = {INT64_MIN, INT64_MIN + 80000, -1, 0, 250000, INT64_MAX - 80000, INT64_MAX};
  ComRef<TestVideoRenderer> renderer(new TestVideoRenderer);
  AdvisingClock* clock = new AdvisingClock;
  renderer->SetSyncSource(clock);
  for (REFERENCE_TIME startTime : ends)
    for (REFERENCE_TIME frameStart : ends)
      for (REFERENCE_TIME frameStop : ends)
        for (REFERENCE_TIME now : ends) {
          // Every field the decision reads or writes is reset on each pass, because one renderer
          // serves all 2401 calls.
          renderer->m_startTime = startTime;
          renderer->m_lastFrameTime = now;
          renderer->m_nominalFrameLength = 250000;
          renderer->m_frameInterval = 250000;
          renderer->m_catchUp = 0;
          clock->SetTime(now);
          PlainSample sample;
          REFERENCE_TIME start = frameStart, stop = frameStop;
          const HRESULT answer = renderer->DecideDrawNow(&sample, &start, &stop);
          EXPECT_TRUE(answer == S_OK || answer == S_FALSE || answer == E_FAIL)
              << startTime << " " << frameStart << " " << frameStop << " " << now;
        }
  renderer->SetSyncSource(nullptr);
  clock->Release();
}

// A quality sink that records the messages it is sent.
class RecordingSink final : public IQualityControl {
 public:
  // Sets the out pointer to null and answers no interface, as callers expect of a failed
  // QueryInterface.
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++references); }
  ULONG Release() override { return static_cast<ULONG>(--references); }
  // Every message is recorded and answer returned, so a test can choose what the renderer hears
  // back.
  HRESULT Notify(IBaseFilter*, Quality quality) override {
    messages.push_back(quality);
    return answer;
  }
  HRESULT SetSink(IQualityControl*) override { return S_OK; }
  int references = 1;
  HRESULT answer = S_OK;
  std::vector<Quality> messages;
};

TEST_F(VideoRenderer, QualityMessagesGoToTheSinkWhichIsKeptUntilTheLinkBreaks) {
  ComRef<TestVideoRenderer> renderer(new TestVideoRenderer);
  AdvisingClock* clock = new AdvisingClock;
  renderer->SetSyncSource(clock);
  RecordingSink sink;
  IQualityControl* control = nullptr;
  ASSERT_EQ(renderer->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&control)), S_OK);
  ASSERT_EQ(control->SetSink(&sink), S_OK);
  // SetSink took a reference on the sink; the check at the end shows the renderer gives it back
  // only when it is destroyed.
  EXPECT_EQ(sink.references, 2);
  renderer->m_frameInterval = 250000;
  renderer->m_nominalFrameLength = 250000;
  renderer->m_averageDrawTime = 20000;
  clock->SetTime(1000000 + 2000000);  // 200 ms late, less the 8 ms advance.
  PlainSample sample;
  REFERENCE_TIME start = 1080000, stop = 1330000;
  renderer->DecideDrawNow(&sample, &start, &stop);
  // One late frame sends exactly one message, a Famine at proportion 800.
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].Type, Famine);
  EXPECT_EQ(sink.messages[0].Proportion, 800);
  EXPECT_EQ(sink.messages[0].Late, 2000000 + 10000);
  control->Release();
  renderer->SetSyncSource(nullptr);
  clock->Release();
  // Releasing the last reference destroys the renderer, and only then does the sink's count return
  // to 1.
  renderer.reset();
  EXPECT_EQ(sink.references, 1) << "the renderer let the sink go";
}

TEST_F(VideoRenderer, NotifySetsTheThrottleFromTheProportion) {
  ComRef<TestVideoRenderer> renderer(new TestVideoRenderer);
  struct ThrottleCase {
    LONG proportion;
    LONG throttle;
  };
  // Proportions of 1000 or more give no throttle; 0 and every negative value give the same largest
  // throttle, so negative proportions are treated as 0.
  for (const ThrottleCase& c : {ThrottleCase{1000, 0}, ThrottleCase{1500, 0}, ThrottleCase{0, 1998622},
                                ThrottleCase{500, 253028}, ThrottleCase{-167, 1998622}, ThrottleCase{-5000, 1998622}}) {
    Quality quality{Famine, c.proportion, 0, 0};
    EXPECT_EQ(renderer->Notify(nullptr, quality), S_OK);
    EXPECT_EQ(renderer->Throttle(), c.throttle) << c.proportion;
  }
}

TEST_F(VideoRenderer, AThrottledDrawSleepsAfterwards) {
  platform::testing::UseFakeClock(true);
  platform::testing::SleepMovesFakeClock(true);
  ComRef<TestVideoRenderer> renderer(new TestVideoRenderer);
  // Drawing is measured by the fake clock: the throttle's sleep is what moves it.
  renderer->OnStreamingBeginHook();
  renderer->Notify(nullptr, Quality{Famine, 0, 0, 0});
  const DWORD before = timeGetTime();
  PlainSample sample;
  renderer->OnRenderBeginHook(&sample);
  renderer->OnRenderEndHook(&sample);
  // With proportion 0 the throttle is at its largest, and only the throttle's sleep moves the fake
  // clock, so the elapsed time is that sleep alone.
  EXPECT_EQ(timeGetTime() - before, 199u);
}

TEST_F(VideoRenderer, TheAverageFrameRateIsFramesPerSecondTimesAHundred) {
  platform::testing::UseFakeClock(true);
  ComRef<TestVideoRenderer> renderer(new TestVideoRenderer);
  FilterRef source(new TestFilter);
  TestOutputPin* out = source->AddPin<TestOutputPin>("Out");
  out->rule.acceptsAll = true;
  Z_CMediaTypeHolder video = MakeType(kMajorVideo, kSubPcm, kFormatWave, {1});
  AdvisingClock* clock = new AdvisingClock;
  renderer->SetSyncSource(clock);
  // The source pin accepts every type and the video type passes TestType, so the connection
  // succeeds and frames can be delivered.
  ASSERT_EQ(out->Connect(static_cast<IPin*>(renderer->PinAt(0)), &video), S_OK);
  ASSERT_EQ(renderer->Run(0), S_OK);
  auto* input = static_cast<IMemInputPin*>(static_cast<Z_CRenderPin*>(renderer->PinAt(0)));
  IQualProp* quality = nullptr;
  ASSERT_EQ(renderer->QueryInterface(IID_IQualProp, reinterpret_cast<void**>(&quality)), S_OK);
  int jitter = -1, deviation = -1;
  for (int frame = 1; frame <= 250; ++frame) {
    IMediaSample* sample = nullptr;
    ASSERT_EQ(out->TakeDeliveryBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    ASSERT_EQ(input->Receive(sample), S_OK);
    sample->Release();
    quality->get_Jitter(&jitter);
    quality->get_DevSyncOffset(&deviation);
    // Jitter needs intervals between frames and stays 0 over the first three frames; the sync
    // deviation stays 0 over the first two.
    if (frame <= 3) {
      EXPECT_EQ(jitter, 0) << frame;
    }
    if (frame <= 2) {
      EXPECT_EQ(deviation, 0) << frame;
    }
    // Each frame comes 40 ms after the last, so 250 frames span 10 s and the rate, frames per
    // second times a hundred, is 25 x 100 = 2500.
    platform::testing::AdvanceFakeClock(40000);
  }
  ASSERT_EQ(renderer->Stop(), S_OK);
  int value = -1;
  EXPECT_EQ(quality->get_FramesDrawn(&value), S_OK);
  EXPECT_EQ(value, 250);
  EXPECT_EQ(quality->get_AvgFrameRate(&value), S_OK);
  EXPECT_EQ(value, 2500) << "250 frames in 10 s";
  EXPECT_EQ(quality->get_FramesDroppedInRenderer(&value), S_OK);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(quality->get_AvgSyncOffset(nullptr), E_POINTER);
  quality->Release();
  out->Disconnect();
  static_cast<IPin*>(renderer->PinAt(0))->Disconnect();
  renderer->SetSyncSource(nullptr);
  clock->Release();
}

TEST_F(VideoRenderer, LatenessBeyondASecondCountsAsASecondAfterTheFirstFrames) {
  ComRef<TestVideoRenderer> renderer(new TestVideoRenderer);
  AdvisingClock* clock = new AdvisingClock;
  renderer->SetSyncSource(clock);
  renderer->OnStreamingBeginHook();
  // Frames 1 and 2 add nothing to the lateness sums, frames 1 to 3 nothing to the intervals.
  const LONG lateness[] = {50000000, 50000000, 50000000, -50000000, 200000};
  // 50000000 is 5 s late and -50000000 5 s early, both beyond a second, so they count as plus and
  // minus 1000 ms; 200000 is 20 ms.
  for (LONG late : lateness) renderer->RecordLateness(late, 400000);
  int offset = 0;
  renderer->get_AvgSyncOffset(&offset);
  // Frames 3 to 5 add 1000, -1000 and 20 ms, a sum of 20 that divides to an average of 5.
  EXPECT_EQ(offset, (1000 - 1000 + 20) / 4);
  int jitter = -1;
  renderer->get_Jitter(&jitter);
  // Two intervals of 40 ms counted over frames drawn - 2 = 3: (3200 - 80 * 80 / 3) / 2 = 533, root 23.
  EXPECT_EQ(jitter, 23);
  renderer->SetSyncSource(nullptr);
  clock->Release();
}

TEST_F(VideoRenderer, TheArithmeticHelpers) {
  EXPECT_EQ(IntegerSquareRoot(0), 0);
  EXPECT_EQ(IntegerSquareRoot(-5), 0);
  EXPECT_EQ(IntegerSquareRoot(1), 1);
  EXPECT_EQ(IntegerSquareRoot(16), 4);
  EXPECT_EQ(IntegerSquareRoot(1000000), 1000);
  // The root is floored: 0x40000001 is one more than 0x8000 squared, so the answer is 0x8000;
  // negative input gives 0.
  EXPECT_EQ(IntegerSquareRoot(0x40000001), 0x8000);
  // MulDiv64 truncates toward zero, 100 / 3 giving 33 and -100 / 3 giving -33, and saturates to
  // INT64_MAX or INT64_MIN when the quotient does not fit.
  EXPECT_EQ(MulDiv64(10, 10, 3, 0), 33);
  EXPECT_EQ(MulDiv64(-10, 10, 3, 0), -33);
  EXPECT_EQ(MulDiv64(INT64_MAX, 4, 2, 0), INT64_MAX);
  EXPECT_EQ(MulDiv64(INT64_MAX, -4, 2, 0), INT64_MIN);
}

TEST_F(VideoRenderer, LeavingTheGraphTellsItTheWindowIsGone) {
  ComRef<TestVideoRenderer> renderer(new TestVideoRenderer);
  ComRef<platform::testing::FakeFilterGraph> graph(platform::testing::CreateFakeFilterGraph({}));
  // Joining and then leaving the graph posts exactly one event, EC_WINDOW_DESTROYED, with the
  // renderer's IBaseFilter pointer as its first parameter.
  renderer->JoinFilterGraph(graph.get(), nullptr);
  renderer->JoinFilterGraph(nullptr, nullptr);
  ASSERT_EQ(graph->Events().size(), 1u);
  EXPECT_EQ(graph->Events()[0].code, EC_WINDOW_DESTROYED);
  EXPECT_EQ(graph->Events()[0].first, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(renderer.get())));
}

}  // namespace
}  // namespace media_test
