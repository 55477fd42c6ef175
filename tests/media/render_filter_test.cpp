// The renderer base and its pin: Pause completing on the first sample, samples drawn at their
// times, the end of the stream at once or by the one-shot timer, Stop releasing a waiting
// streaming thread, failure reporting, the pin's names and the position tracker.
#include "renderer_fixtures.h"

#include "media/filters/position_pass_through.h"

namespace media_test {
namespace {

using RenderFilter = MediaTest;

TEST_F(RenderFilter, PauseWaitsForTheFirstSampleAndStopReleasesTheWaitingThread) {
  RendererChain chain;
  ASSERT_EQ(chain.Connect(), S_OK);
  // Connected but with no sample yet, the pause cannot complete, so Pause gives S_FALSE and a
  // zero-timeout GetState gives the intermediate code while already naming Paused.
  EXPECT_EQ(chain.renderer->Pause(), S_FALSE);
  FILTER_STATE state = State_Stopped;
  EXPECT_EQ(chain.renderer->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);
  EXPECT_EQ(state, State_Paused);

  auto sample = chain.Sample(0, 10 * kMs);
  PushedSample push(chain.Input(), sample.get());
  // The arriving sample completes the pause, so GetState now returns S_OK within its timeout, yet
  // the push has not returned because the paused renderer holds the sample undrawn.
  EXPECT_EQ(chain.renderer->GetState(10000, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  EXPECT_TRUE(push.StillWaiting()) << "a paused renderer holds the sample without drawing it";

  // Stop must wake the blocked push, which then returns S_OK rather than an error, and drop the
  // held sample without drawing it.
  EXPECT_EQ(chain.renderer->Stop(), S_OK);
  ASSERT_TRUE(push.Finished());
  EXPECT_EQ(push.Result(), S_OK);
  EXPECT_TRUE(chain.renderer->Drawn().empty());
  EXPECT_EQ(chain.renderer->HasPendingSample(), 0);
}

TEST_F(RenderFilter, SamplesAreDrawnWhenTheClockReachesTheirStart) {
  RendererChain chain;
  ASSERT_EQ(chain.Connect(), S_OK);
  chain.clock->SetTime(1000 * kMs);
  ASSERT_EQ(chain.renderer->Run(1000 * kMs), S_OK);  // Stream time 0 is clock time 1 s.

  for (REFERENCE_TIME start : {0 * kMs, 40 * kMs, 80 * kMs}) {
    auto sample = chain.Sample(start, start + 40 * kMs);
    const size_t drawnBefore = chain.renderer->Drawn().size();
    PushedSample push(chain.Input(), sample.get());
    // Start 0 is due at once because the clock already sits at the run base; a sample at 40 ms is
    // held until the clock reads 1040 ms, which is set only after checking nothing was drawn
    // early.
    if (start > 0) {
      ASSERT_TRUE(chain.WaitForPendingSample());
      EXPECT_EQ(chain.renderer->Drawn().size(), drawnBefore) << "not due yet";
      chain.clock->SetTime(1000 * kMs + start);
    }
    ASSERT_TRUE(push.Finished());
    EXPECT_EQ(push.Result(), S_OK);
  }
  // Drawn records the start time of each drawn sample, in drawing order.
  EXPECT_EQ(chain.renderer->Drawn(), (std::vector<REFERENCE_TIME>{0, 40 * kMs, 80 * kMs}));
}

TEST_F(RenderFilter, ASampleWithoutTimesIsDrawnAtOnce) {
  RendererChain chain;
  ASSERT_EQ(chain.Connect(), S_OK);
  chain.clock->SetTime(0);
  ASSERT_EQ(chain.renderer->Run(0), S_OK);
  auto sample = chain.Sample(-1, -1);
  PushedSample push(chain.Input(), sample.get());
  ASSERT_TRUE(push.Finished());
  EXPECT_EQ(chain.renderer->Drawn().size(), 1u);
  // A sample without times is drawn without asking the clock for an advise, so adviceCount stays
  // zero.
  EXPECT_EQ(chain.clock->adviceCount, 0);
}

TEST_F(RenderFilter, ASampleEndingBeforeItStartsIsDroppedWhileStreaming) {
  RendererChain chain;
  ASSERT_EQ(chain.Connect(), S_OK);
  ASSERT_EQ(chain.renderer->Run(0), S_OK);
  // The end, 10 ms, precedes the start, 50 ms; Receive still returns S_OK, but the sample is
  // neither held nor drawn.
  auto sample = chain.Sample(50 * kMs, 10 * kMs);
  EXPECT_EQ(chain.Input()->Receive(sample.get()), S_OK);
  EXPECT_EQ(chain.renderer->HasPendingSample(), 0);
  EXPECT_TRUE(chain.renderer->Drawn().empty());
}

// The last sample ends at 100 ms; the end of the stream arrives with the clock at `now`.
struct EndOfStreamCase {
  // Clock time at which the end of the stream reaches the pin.
  REFERENCE_TIME now;
  // Whether EC_COMPLETE is expected during EndOfStream itself rather than from a timer.
  bool deliveredAtOnce;
};

TEST_F(RenderFilter, EndOfStreamIsDeliveredAtOnceUnlessFiftyMillisecondsRemain) {
  // With the run base at 0 and the end at 100 ms, the time left is 30 and 49 ms in the first two
  // cases, so the event goes out at once; 50 and 100 ms are not below the 50 ms bound, so a timer
  // is armed instead.
  for (const EndOfStreamCase& c : {EndOfStreamCase{70 * kMs, true}, EndOfStreamCase{51 * kMs, true},
                                   EndOfStreamCase{50 * kMs, false}, EndOfStreamCase{0, false}}) {
    SCOPED_TRACE(c.now);
    RendererChain chain;
    ASSERT_EQ(chain.Connect(), S_OK);
    ASSERT_EQ(chain.renderer->Run(0), S_OK);
    auto sample = chain.Sample(0, 100 * kMs);
    PushedSample push(chain.Input(), sample.get());
    ASSERT_TRUE(push.Finished());
    chain.clock->SetTime(c.now);
    EXPECT_EQ(chain.renderer->Input()->EndOfStream(), S_OK);
    EXPECT_EQ(chain.EventCount(EC_COMPLETE), c.deliveredAtOnce ? 1 : 0);
    EXPECT_EQ(chain.renderer->HasEndOfStreamTimer(), !c.deliveredAtOnce);
  }
}

TEST_F(RenderFilter, AnEndLongPastFromTheEarliestStartIsDeliveredAtOnce) {
  RendererChain chain;
  ASSERT_EQ(chain.Connect(), S_OK);
  // A run base of INT64_MIN is the extreme case of an end lying far behind the clock; no timer may
  // be armed for it.
  ASSERT_EQ(chain.renderer->Run(INT64_MIN), S_OK);
  auto sample = chain.Sample(0, 100 * kMs);
  PushedSample push(chain.Input(), sample.get());
  ASSERT_TRUE(push.Finished());
  chain.clock->SetTime(200 * kMs);  // The end lies before the range's start: it is long past.
  EXPECT_EQ(chain.renderer->Input()->EndOfStream(), S_OK);
  EXPECT_EQ(chain.EventCount(EC_COMPLETE), 1);
  EXPECT_FALSE(chain.renderer->HasEndOfStreamTimer());
}

TEST_F(RenderFilter, TheEndOfStreamTimerDeliversOnceTheClockReachesTheEnd) {
  RendererChain chain;
  ASSERT_EQ(chain.Connect(), S_OK);
  ASSERT_EQ(chain.renderer->Run(0), S_OK);
  auto sample = chain.Sample(0, 60 * kMs);
  PushedSample push(chain.Input(), sample.get());
  ASSERT_TRUE(push.Finished());
  ASSERT_EQ(chain.renderer->Input()->EndOfStream(), S_OK);
  // The 60 ms end lies at least 50 ms ahead, so EndOfStream arms a timer instead of sending the
  // event.
  ASSERT_TRUE(chain.renderer->HasEndOfStreamTimer());
  chain.clock->SetTime(60 * kMs);  // The next firing finds nothing left to wait for.
  ASSERT_TRUE(chain.WaitForEvents(EC_COMPLETE, 1));
  EXPECT_TRUE(chain.renderer->IsEndOfStreamDelivered());
  // The count stays at one: once the timer has delivered, later firings add nothing.
  EXPECT_EQ(chain.EventCount(EC_COMPLETE), 1);
}

TEST_F(RenderFilter, PauseCancelsAPendingEndOfStreamTimerAndRunTimesItAgain) {
  RendererChain chain;
  ASSERT_EQ(chain.Connect(), S_OK);
  ASSERT_EQ(chain.renderer->Run(0), S_OK);
  auto sample = chain.Sample(0, 2000 * kMs);
  PushedSample push(chain.Input(), sample.get());
  ASSERT_TRUE(push.Finished());
  ASSERT_EQ(chain.renderer->Input()->EndOfStream(), S_OK);
  ASSERT_TRUE(chain.renderer->HasEndOfStreamTimer());
  EXPECT_EQ(chain.renderer->Pause(), S_OK);  // The end of the stream completes the pause.
  // Pausing kills the armed timer, so nothing can fire while paused.
  EXPECT_FALSE(chain.renderer->HasEndOfStreamTimer());
  chain.clock->SetTime(2000 * kMs);
  // Run looks at the recorded end again; with the clock at 2000 ms nothing remains, so EC_COMPLETE
  // goes out during Run, and only once in total.
  EXPECT_EQ(chain.renderer->Run(0), S_OK);
  EXPECT_EQ(chain.EventCount(EC_COMPLETE), 1);
}

TEST_F(RenderFilter, ARendererDestroyedWithATimerPendingKillsIt) {
  // Held by a raw pointer and released last, so the clock stays alive across the renderer's
  // destruction and the wait after it.
  AdvisingClock* clock = new AdvisingClock;
  {
    ComRef<RecordingRenderer> renderer(new RecordingRenderer);
    renderer->SetSyncSource(clock);
    clock->SetTime(-60 * kMs);  // The stream's end (0) is 60 ms away.
    ASSERT_EQ(renderer->Pause(), S_OK);
    ASSERT_EQ(renderer->MarkEndOfStream(), S_OK);
    // The end is marked before streaming begins, so beginning to stream is what arms the timer for
    // the 60 ms still to go.
    ASSERT_EQ(renderer->BeginStreaming(), S_OK);
    ASSERT_TRUE(renderer->HasEndOfStreamTimer());
    // Released without a Stop: the timer must go with the renderer.
  }
  // A callback still to come would now run on freed memory; give it the time to show itself.
  Sleep(120);
  // The 120 ms wait is twice the 60 ms gap, so a timer left behind would have fired before the
  // clock is released.
  clock->Release();
}

TEST_F(RenderFilter, WithoutATimerTheEndOfStreamIsDeliveredAtOnce) {
  RendererChain chain;
  ASSERT_EQ(chain.Connect(), S_OK);
  ASSERT_EQ(chain.renderer->Run(0), S_OK);
  auto sample = chain.Sample(0, 2000 * kMs);
  PushedSample push(chain.Input(), sample.get());
  ASSERT_TRUE(push.Finished());
  // While timer creation fails, the 2000 ms end, which would otherwise get a timer, must be
  // reported at once; the failure switch is turned off before the event count is checked.
  platform::testing::FailTimerCreation(1);
  EXPECT_EQ(chain.renderer->Input()->EndOfStream(), S_OK);
  platform::testing::FailTimerCreation(0);
  EXPECT_EQ(chain.EventCount(EC_COMPLETE), 1);
}

TEST_F(RenderFilter, EndOfStreamWhilePausedCompletesThePauseAndIsTimedByRun) {
  RendererChain chain;
  ASSERT_EQ(chain.Connect(), S_OK);
  ASSERT_EQ(chain.renderer->Pause(), S_FALSE);
  EXPECT_EQ(chain.renderer->Input()->EndOfStream(), S_OK);
  FILTER_STATE state;
  // The end of the stream stands in for the missing first sample, so the pause completes, but
  // EC_COMPLETE waits for Run.
  EXPECT_EQ(chain.renderer->GetState(0, &state), S_OK);
  EXPECT_EQ(chain.EventCount(EC_COMPLETE), 0);
  EXPECT_EQ(chain.renderer->Run(0), S_OK);
  EXPECT_EQ(chain.EventCount(EC_COMPLETE), 1);
}

TEST_F(RenderFilter, EndOfStreamWhileFlushingIsNotRecorded) {
  RendererChain chain;
  ASSERT_EQ(chain.Connect(), S_OK);
  ASSERT_EQ(chain.renderer->Run(0), S_OK);
  ASSERT_EQ(chain.renderer->Input()->BeginFlush(), S_OK);
  // During a flush the end of the stream is refused with S_FALSE and not kept, so it cannot
  // complete the stream after the flush ends.
  EXPECT_EQ(chain.renderer->Input()->EndOfStream(), S_FALSE);
  EXPECT_FALSE(chain.renderer->IsEndOfStreamReceived());
  ASSERT_EQ(chain.renderer->Input()->EndFlush(), S_OK);
  EXPECT_EQ(chain.renderer->Input()->EndOfStream(), S_OK);
  EXPECT_TRUE(chain.renderer->IsEndOfStreamReceived());
}

TEST_F(RenderFilter, AFlushReleasesAThreadWaitingForItsSample) {
  RendererChain chain;
  ASSERT_EQ(chain.Connect(), S_OK);
  ASSERT_EQ(chain.renderer->Run(0), S_OK);
  auto sample = chain.Sample(500 * kMs, 600 * kMs);
  PushedSample push(chain.Input(), sample.get());
  // The sample at 500 ms is parked waiting for the clock, so BeginFlush has a blocked push to
  // release.
  ASSERT_TRUE(chain.WaitForPendingSample());
  ASSERT_EQ(chain.renderer->Input()->BeginFlush(), S_OK);
  ASSERT_TRUE(push.Finished());
  EXPECT_EQ(chain.renderer->HasPendingSample(), 0);
  // The flush also cancels the clock advise the held sample was waiting on.
  EXPECT_EQ(chain.clock->PendingAdvices(), 0u);
  ASSERT_EQ(chain.renderer->Input()->EndFlush(), S_OK);
  EXPECT_TRUE(chain.renderer->Drawn().empty());
}

TEST_F(RenderFilter, ARunOfFailedSamplesIsReportedOnce) {
  RendererChain chain;
  ASSERT_EQ(chain.Connect(), S_OK);
  ASSERT_EQ(chain.renderer->Run(0), S_OK);
  auto held = chain.Sample(1000 * kMs, 1100 * kMs);
  PushedSample push(chain.Input(), held.get());
  ASSERT_TRUE(chain.WaitForPendingSample());

  auto second = chain.Sample(1100 * kMs, 1200 * kMs);
  // A second sample while one is held is refused with E_UNEXPECTED and reported as EC_ERRORABORT
  // then EC_COMPLETE; the retry gets E_FAIL and adds no events, as the count of two shows.
  EXPECT_EQ(chain.Input()->Receive(second.get()), E_UNEXPECTED);
  EXPECT_EQ(chain.Input()->Receive(second.get()), E_FAIL);
  EXPECT_EQ(chain.EventCount(EC_ERRORABORT), 1);
  EXPECT_EQ(chain.EventCount(EC_COMPLETE), 1);
  ASSERT_EQ(chain.graph->Events().size(), 2u);
  EXPECT_EQ(chain.graph->Events()[0].code, EC_ERRORABORT);
  EXPECT_EQ(chain.graph->Events()[0].first, E_UNEXPECTED);

  // Stop releases the push still held from the first sample.
  EXPECT_EQ(chain.renderer->Stop(), S_OK);
  ASSERT_TRUE(push.Finished());
}

TEST_F(RenderFilter, AStoppedRendererRefusesSamplesWithoutEvents) {
  RendererChain chain;
  ASSERT_EQ(chain.Connect(), S_OK);
  ASSERT_EQ(chain.renderer->Pause(), S_FALSE);
  auto sample = chain.Sample(0, 10);
  ASSERT_EQ(chain.renderer->Stop(), S_OK);
  // A stopped renderer refuses with E_FAIL and, unlike a failure while streaming, posts nothing to
  // the graph.
  EXPECT_EQ(chain.Input()->Receive(sample.get()), E_FAIL);
  EXPECT_TRUE(chain.graph->Events().empty());
}

TEST_F(RenderFilter, AnUnconnectedRendererCompletesAtOnce) {
  ComRef<RecordingRenderer> renderer(new RecordingRenderer);
  ComRef<platform::testing::FakeFilterGraph> graph(platform::testing::CreateFakeFilterGraph({}));
  renderer->JoinFilterGraph(graph.get(), nullptr);
  // With nothing connected there is no sample to wait for, so Pause completes at once with S_OK.
  EXPECT_EQ(renderer->Pause(), S_OK);
  EXPECT_EQ(renderer->Run(0), S_OK);
  EXPECT_EQ(renderer->Run(0), S_OK);
  FILTER_STATE state;
  EXPECT_EQ(renderer->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Running);
  // Running twice still posts a single EC_COMPLETE, whose second parameter is the renderer's
  // IBaseFilter pointer.
  ASSERT_EQ(graph->Events().size(), 1u);
  EXPECT_EQ(graph->Events()[0].code, EC_COMPLETE);
  EXPECT_EQ(graph->Events()[0].second, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(renderer.get())));
  renderer->Stop();
  // Detaches the renderer from the graph before both are released.
  renderer->JoinFilterGraph(nullptr, nullptr);
}

TEST_F(RenderFilter, ThePinIsFoundByItsExactIdOnly) {
  ComRef<RecordingRenderer> renderer(new RecordingRenderer);
  IPin* pin = nullptr;
  ASSERT_EQ(renderer->FindPin(u"In", &pin), S_OK);
  EXPECT_EQ(pin, renderer->Input());
  pin->Release();
  // The match is exact: a case change, another name or a trailing space each gives
  // VFW_E_NOT_FOUND.
  for (const char16_t* id : {u"in", u"Out", u"In "}) {
    // The out pointer is preset to a nonzero value to show that a failed lookup writes nullptr.
    pin = reinterpret_cast<IPin*>(1);
    EXPECT_EQ(renderer->FindPin(id, &pin), VFW_E_NOT_FOUND);
    EXPECT_EQ(pin, nullptr);
  }
  LPWSTR id = nullptr;
  ASSERT_EQ(renderer->Input()->QueryId(&id), S_OK);
  EXPECT_EQ(std::u16string(id), u"In");
  // QueryId hands back its string in task memory, so the caller frees it with CoTaskMemFree.
  CoTaskMemFree(id);
  EXPECT_EQ(renderer->Input()->QueryInternalConnections(nullptr, nullptr), E_NOTIMPL);
  // There is no pin at index 1.
  EXPECT_EQ(renderer->PinAt(1), nullptr);
}

TEST_F(RenderFilter, BothPositionInterfacesComeFromOneTracker) {
  ComRef<RecordingRenderer> renderer(new RecordingRenderer);
  IMediaSeeking* seeking = nullptr;
  IMediaPosition* position = nullptr;
  ASSERT_EQ(renderer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)), S_OK);
  ASSERT_EQ(renderer->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position)), S_OK);
  Z_CRenderPosTracker* tracker = renderer->PositionTracker();
  ASSERT_NE(tracker, nullptr);
  // QueryInterface on the renderer hands out the tracker's own interface pointers.
  EXPECT_EQ(seeking, tracker->Seeking());
  EXPECT_EQ(position, tracker->Position());
  // Aggregated: the tracker's interfaces lead back to the renderer.
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(seeking->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
  EXPECT_EQ(filter, static_cast<IBaseFilter*>(renderer.get()));
  filter->Release();
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), E_NOTIMPL);  // Nothing connected upstream.
  seeking->Release();
  position->Release();
}

TEST_F(RenderFilter, StopFromAnotherThreadWhileSamplesFlow) {
  RendererChain chain;
  ASSERT_EQ(chain.Connect(), S_OK);
  ASSERT_EQ(chain.renderer->Run(0), S_OK);
  std::atomic<bool> stopping{false};
  std::thread source([&] {
    for (REFERENCE_TIME t = 0; !stopping.load(); t += 10 * kMs) {
      IMediaSample* sample = nullptr;
      // AM_GBF_NOWAIT makes an empty pool end the loop instead of blocking it.
      if (chain.out->TakeDeliveryBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT) != S_OK) break;
      REFERENCE_TIME stop = t + 10 * kMs;
      sample->SetTime(&t, &stop);
      const HRESULT result = chain.Input()->Receive(sample);
      sample->Release();
      // Any failure from Receive, such as the one Stop causes, ends the loop so the join can
      // return.
      if (result != S_OK) break;
      // Moving the clock to this sample's stop makes the next sample, which starts there, due at
      // once.
      chain.clock->SetTime(stop);
    }
  });
  // Three drawn samples show the flow is running before Stop races with it.
  ASSERT_TRUE(chain.renderer->WaitForDrawn(3));
  stopping = true;
  chain.renderer->Stop();
  source.join();
}

}  // namespace
}  // namespace media_test
