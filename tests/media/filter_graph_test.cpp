// The platform's filter graph manager: building a chain with Render (the graph's own filters
// first, then registered classes), swapping the renderer for the null renderer, running without
// a clock until every renderer has reported, reconnection, the state order, event codes and
// what Render does when nothing takes a pin.
#include <algorithm>
#include <future>
#include <thread>

#include "graph_test_filters.h"
#include "media/filters/sample_grabber.h"
#include "media/framework/media_classes.h"
#include "platform/dshow_position.h"

namespace media_test {
namespace {

// The class identifier under which the counting renderer's factory is registered with COM and
// listed as a graph filter class. This lets Render create a renderer from it.
constexpr CLSID kCountingRendererClass = {0x1A2B3C07, 0x0007, 0x0007, {7, 7, 7, 7, 7, 7, 7, 7}};

// Each test gets a fresh filter graph, a 20-sample PushSource and a CountingFilter. The source and
// counter share one StateLog, and the counting renderer class is registered with its static
// counters zeroed.
class FilterGraphTest : public MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    // The 20 here is the sample count the tests check later: numbers 0 to 19 at the counter, and
    // 20 rendered samples.
    source.reset(new PushSource(&log, 20));
    counter.reset(new CountingFilter(&log));
    RegisterMediaFrameworkClasses();
    // The factory is static and its AddRef and Release count nothing, so no reference decides its
    // lifetime. The cookie from this registration is what TearDown revokes.
    static CountingRendererFactory factory;
    ASSERT_EQ(
        CoRegisterClassObject(kCountingRendererClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie),
        S_OK);
    // Listing the class with the graph makes it a candidate when Render looks for a registered
    // filter to take a pin.
    platform::testing::AddGraphFilterClass(kCountingRendererClass, u"Counting renderer");
    // Both counters are static and shared by every test, so each SetUp zeroes them.
    CountingRenderer::rendered = 0;
    CountingRenderer::made = 0;
    // The graph is held as a raw pointer. Tests that release it themselves set it to nullptr so
    // TearDown does not release it again.
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
  }
  void TearDown() override {
    // The graph is released first, before the fixture drops its own references to the source and
    // counter.
    if (graph) graph->Release();
    source.reset();
    counter.reset();
    // Unlisting and revoking undo SetUp's registration, so the next test registers the class anew.
    platform::testing::ClearGraphFilterClasses();
    CoRevokeClassObject(m_cookie);
    MediaTest::TearDown();
  }

  // Query asks the graph for another interface; a failed query is recorded as a test failure.
  // Either way the pointer handed out goes into a ComRef.
  template <typename Interface>
  ComRef<Interface> Query(REFIID iid) {
    Interface* out = nullptr;
    EXPECT_EQ(graph->QueryInterface(iid, reinterpret_cast<void**>(&out)), S_OK);
    return ComRef<Interface>(out);
  }
  // Filters takes a snapshot of every filter in the graph in the enumerator's order. Each pointer
  // Next hands out goes into a ComRef in the vector.
  std::vector<ComRef<IBaseFilter>> Filters() {
    std::vector<ComRef<IBaseFilter>> filters;
    IEnumFilters* lister = nullptr;
    EXPECT_EQ(graph->EnumFilters(&lister), S_OK);
    // The loop below ends at the first result other than S_OK, which is how the enumerator reports
    // its end.
    IBaseFilter* filter = nullptr;
    ULONG fetched = 0;
    while (lister->Next(1, &filter, &fetched) == S_OK) filters.emplace_back(filter);
    lister->Release();
    return filters;
  }
  // The first pin of the direction, with a reference.
  static ComRef<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION wanted) {
    // PinOf returns the first pin whose direction matches and releases every pin it rejects. It
    // returns an empty ComRef when the filter has no such pin.
    IEnumPins* pins = nullptr;
    filter->EnumPins(&pins);
    IPin* pin = nullptr;
    ULONG fetched = 0;
    ComRef<IPin> found;
    // Testing !found first stops the enumeration right after the match, so no further pin is
    // fetched.
    while (!found && pins->Next(1, &pin, &fetched) == S_OK) {
      PIN_DIRECTION direction;
      pin->QueryDirection(&direction);
      if (direction == wanted)
        found.reset(pin);
      else
        pin->Release();
    }
    pins->Release();
    return found;
  }

  // The renderer swap of the sound system's decoder: the first connected filter with inputs and no
  // output is unlinked, and its upstream pin goes to a new null renderer. The renderer it replaced.
  IBaseFilter* SwapRendererForNull() {
    // The snapshot is taken after the null renderer is added. The null renderer has an input and
    // no output but no connection yet, so the ConnectedTo test passes over it.
    IBaseFilter* made = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&made)),
              S_OK);
    ComRef<IBaseFilter> nullRenderer(made);
    EXPECT_EQ(graph->AddFilter(nullRenderer.get(), u"File Renderer"), S_OK);
    for (const ComRef<IBaseFilter>& filter : Filters()) {
      ComRef<IPin> in = PinOf(filter.get(), PINDIR_INPUT), out = PinOf(filter.get(), PINDIR_OUTPUT);
      IPin* upstream = nullptr;
      // An input with no output marks a renderer; a failed ConnectedTo skips filters that are not
      // linked. ConnectedTo hands out upstream with a reference, released after the new link is
      // made.
      if (in && !out && in->ConnectedTo(&upstream) == S_OK) {
        // Each end of the link is disconnected on its own, which frees the upstream output before
        // it is connected to the null renderer.
        EXPECT_EQ(upstream->Disconnect(), S_OK);
        EXPECT_EQ(in->Disconnect(), S_OK);
        EXPECT_EQ(graph->Connect(upstream, PinOf(nullRenderer.get(), PINDIR_INPUT).get()), S_OK);
        upstream->Release();
        // The pointer comes from the snapshot, whose ComRefs are dropped on return. What keeps the
        // filter alive after that is the graph's own reference, since the filter stays in the
        // graph unlinked.
        return filter.get();
      }
    }
    // With no linked renderer found, nullptr is returned and the null renderer stays in the graph
    // unconnected.
    return nullptr;
  }
  // Runs without a clock until the graph reports; the completion code, or -1.
  LONG RunUnclocked() {
    // Without a clock the renderers take each sample as it arrives instead of waiting for its
    // time. The run lasts only as long as the chain takes to stream.
    EXPECT_EQ(Query<IMediaFilter>(IID_IMediaFilter)->SetSyncSource(nullptr), S_OK);
    auto control = Query<IMediaControl>(IID_IMediaControl);
    EXPECT_EQ(control->Run(), S_OK);
    LONG code = -1;
    // The wait is capped at 10000 ms. Stop runs whatever the wait answered, so the graph is
    // stopped when this returns.
    EXPECT_EQ(Query<IMediaEvent>(IID_IMediaEvent)->WaitForCompletion(10000, &code), S_OK);
    control->Stop();
    return code;
  }

  // The factory keeps no count: AddRef and Release return fixed numbers and never delete.
  // QueryInterface hands out the factory itself for IUnknown and IClassFactory and sets *out to
  // nullptr for anything else.
  struct CountingRendererFactory final : IClassFactory {
    HRESULT QueryInterface(REFIID iid, void** out) override {
      *out = iid == IID_IUnknown || iid == IID_IClassFactory ? this : nullptr;
      return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Every renderer made from the registered class, including those Render creates, comes through
    // here. The outer object and interface id pass straight to CountingRenderer::CreateInstance.
    HRESULT CreateInstance(LPUNKNOWN outer, REFIID iid, void** object) override {
      return CountingRenderer::CreateInstance(outer, iid, object);
    }
    // Locking has nothing to do because the factory lives for the whole program.
    HRESULT LockServer(BOOL) override { return S_OK; }
  };

  IGraphBuilder* graph = nullptr;
  StateLog log;
  // The fixture keeps its own references to the source and counter in addition to any the graph
  // takes when they are added.
  ComRef<PushSource> source;
  ComRef<CountingFilter> counter;

 private:
  // The registration cookie that TearDown passes to CoRevokeClassObject.
  DWORD m_cookie = 0;
};

TEST_F(FilterGraphTest, RenderSwapRunUnclockedAndCompleteWithEverySampleSeen) {
  // The counter goes in under the name "SampleGrabber" and before the source. Render tries filters
  // already in the graph first, so the counter takes the source's pin before any registered class
  // is tried.
  ASSERT_EQ(graph->AddFilter(counter.get(), u"SampleGrabber"), S_OK);
  ASSERT_EQ(graph->AddFilter(source.get(), u"Source"), S_OK);

  // The counter, already in the graph, takes the source; a registered renderer takes the counter.
  ASSERT_EQ(graph->Render(&source->pin), S_OK);
  EXPECT_TRUE(counter->input.IsConnected());
  EXPECT_TRUE(counter->output.IsConnected());
  // Exactly one counting renderer was made: only the counter's output needed a registered class.
  EXPECT_EQ(CountingRenderer::made.load(), 1);
  // The three filters are the source, the counter and the counting renderer.
  ASSERT_EQ(Filters().size(), 3u);

  // The renderer swap: the first connected filter with inputs and no output gives way.
  ComRef<IBaseFilter> nullRenderer;
  {
    // The same swap as SwapRendererForNull, written out with ASSERTs so that any failed step ends
    // the test.
    IBaseFilter* made = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&made)),
              S_OK);
    nullRenderer.reset(made);
  }
  ASSERT_EQ(graph->AddFilter(nullRenderer.get(), u"File Renderer"), S_OK);
  IBaseFilter* renderer = nullptr;
  for (const ComRef<IBaseFilter>& filter : Filters()) {
    ComRef<IPin> in = PinOf(filter.get(), PINDIR_INPUT), out = PinOf(filter.get(), PINDIR_OUTPUT);
    IPin* upstream = nullptr;
    if (in && !out && in->ConnectedTo(&upstream) == S_OK) {
      // The renderer is recorded before it is unlinked; it stays in the graph, only disconnected.
      renderer = filter.get();
      ASSERT_EQ(upstream->Disconnect(), S_OK);
      ASSERT_EQ(in->Disconnect(), S_OK);
      ASSERT_EQ(graph->Connect(upstream, PinOf(nullRenderer.get(), PINDIR_INPUT).get()), S_OK);
      upstream->Release();
      break;
    }
  }
  ASSERT_NE(renderer, nullptr);
  // The null renderer added above is not the one replaced, because it had no link when the
  // snapshot was taken.
  EXPECT_NE(renderer, nullRenderer.get());

  auto mediaFilter = Query<IMediaFilter>(IID_IMediaFilter);
  // Clearing the graph's clock reaches every filter, as the source's own GetSyncSource shows next.
  ASSERT_EQ(mediaFilter->SetSyncSource(nullptr), S_OK);
  // A non-null seed, so that reading nullptr back proves GetSyncSource wrote it.
  IReferenceClock* clock = reinterpret_cast<IReferenceClock*>(1);
  EXPECT_EQ(source->GetSyncSource(&clock), S_OK);
  EXPECT_EQ(clock, nullptr);

  auto control = Query<IMediaControl>(IID_IMediaControl);
  auto events = Query<IMediaEvent>(IID_IMediaEvent);
  ASSERT_EQ(control->Run(), S_OK);
  LONG code = 0;
  ASSERT_EQ(events->WaitForCompletion(10000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  // The counter saw all 20 samples, numbered 0 to 19 in order, on their way to the null renderer.
  EXPECT_EQ(counter->seen.load(), 20);
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[static_cast<size_t>(i)] = i;
  EXPECT_EQ(counter->numbers, expected);
  EXPECT_EQ(CountingRenderer::rendered.load(), 0) << "the swapped-out renderer got nothing";

  // Downstream filters run before the ones that feed them.
  {
    // The StateLog has a mutex that the filters' writes go through; it is held while the recorded
    // run order is read.
    std::lock_guard<std::mutex> lock(log.mutex);
    // The counter was run before the source that feeds it.
    ASSERT_EQ(log.runs, (std::vector<std::string>{"counter", "source"}));
  }
  ASSERT_EQ(control->Stop(), S_OK);
  // After Stop, a zero-millisecond wait answers VFW_E_WRONG_STATE instead of the earlier
  // EC_COMPLETE.
  EXPECT_EQ(events->WaitForCompletion(0, &code), VFW_E_WRONG_STATE) << "stopping forgets the completion";
}

TEST_F(FilterGraphTest, ReconnectExReconnectsWhileStoppedAndAFilterCanAskForIt) {
  ASSERT_EQ(graph->AddFilter(counter.get(), u"Counter"), S_OK);
  ASSERT_EQ(graph->AddFilter(source.get(), u"Source"), S_OK);
  ASSERT_EQ(graph->Render(&source->pin), S_OK);
  auto graph2 = Query<IFilterGraph2>(IID_IFilterGraph2);

  // ReconnectEx with a null media type reconnects the output while the graph is stopped, and the
  // output ends up connected.
  ASSERT_EQ(graph2->ReconnectEx(&counter->output, nullptr), S_OK);
  EXPECT_TRUE(counter->output.IsConnected());
  // A null pin is refused with E_POINTER.
  EXPECT_EQ(graph2->ReconnectEx(nullptr, nullptr), E_POINTER);

  // Connecting the counter's input again makes it ask the graph to reconnect its output.
  ASSERT_EQ(source->pin.Disconnect(), S_OK);
  // With both ends freed, the Connect below remakes the source-to-counter link. The counter reacts
  // by asking the graph to reconnect its output, and records that request's count and result.
  ASSERT_EQ(counter->input.Disconnect(), S_OK);
  ASSERT_EQ(graph->Connect(&source->pin, &counter->input), S_OK);
  EXPECT_EQ(counter->reconnectResults, 1);
  EXPECT_EQ(counter->lastReconnect, S_OK);
  EXPECT_TRUE(counter->output.IsConnected());

  // Not while running; the chain still plays to its end.
  auto control = Query<IMediaControl>(IID_IMediaControl);
  ASSERT_EQ(control->Run(), S_OK);
  // While running, the reconnect is refused with VFW_E_NOT_STOPPED and the chain keeps playing.
  EXPECT_EQ(graph2->ReconnectEx(&counter->output, nullptr), VFW_E_NOT_STOPPED);
  LONG code = 0;
  ASSERT_EQ(Query<IMediaEvent>(IID_IMediaEvent)->WaitForCompletion(10000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  // No swap was made here, so all 20 samples reached the counting renderer.
  EXPECT_EQ(CountingRenderer::rendered.load(), 20);
  control->Stop();
}

TEST_F(FilterGraphTest, APinNothingTakesIsNotRenderedAndLeavesNoFilterBehind) {
  // The source is set to offer a video type, which the test expects no filter in the graph or
  // registered class to take.
  Z_CMediaTypeHolder video = MakeType(kMajorVideo, kSubPcm, kFormatWave);
  source->pin.offered = video;
  ASSERT_EQ(graph->AddFilter(source.get(), u"Source"), S_OK);
  EXPECT_EQ(graph->Render(&source->pin), VFW_E_CANNOT_RENDER);
  // Only the source is left after the failed Render, so no filter that was tried stayed in the
  // graph.
  EXPECT_EQ(Filters().size(), 1u);
  EXPECT_EQ(graph->Render(nullptr), E_POINTER);

  // A pass-through whose output nothing takes does not render the pin either.
  platform::testing::ClearGraphFilterClasses();
  // The classes are cleared, so no renderer can be made. The source goes back to offering an audio
  // type, which the counter does take, as the Connect below shows.
  source->pin.offered = MakeType(kMajorAudio, kSubPcm, kFormatWave);
  ASSERT_EQ(graph->AddFilter(counter.get(), u"Counter"), S_OK);
  // The counter takes the source, but its output has nowhere to go. Render fails, and because the
  // Connect that follows succeeds, the source pin was not left linked.
  EXPECT_EQ(graph->Render(&source->pin), VFW_E_CANNOT_RENDER);
  ASSERT_EQ(graph->Connect(&source->pin, &counter->input), S_OK);
  // Rendering the counter's output on its own fails for the same reason.
  EXPECT_EQ(graph->Render(&counter->output), VFW_E_CANNOT_RENDER);
}

TEST_F(FilterGraphTest, CompletionWaitsForEveryRendererAndAnAbortEndsTheWait) {
  ASSERT_EQ(graph->AddFilter(source.get(), u"Source"), S_OK);
  ASSERT_EQ(graph->Render(&source->pin), S_OK);
  auto events = Query<IMediaEvent>(IID_IMediaEvent);
  LONG code = -1;
  // Before any run, a zero wait answers VFW_E_WRONG_STATE and writes 0 over the -1 seed.
  EXPECT_EQ(events->WaitForCompletion(0, &code), VFW_E_WRONG_STATE) << "stopped";
  EXPECT_EQ(code, 0);
  // A null code pointer is refused with E_POINTER.
  EXPECT_EQ(events->WaitForCompletion(0, nullptr), E_POINTER);

  // Paused: the default clock is handed out, nothing completes.
  auto control = Query<IMediaControl>(IID_IMediaControl);
  // Pausing hands the graph's default clock to the source, which is asked for it next.
  ASSERT_EQ(control->Pause(), S_OK);
  IReferenceClock* clock = nullptr;
  ASSERT_EQ(source->GetSyncSource(&clock), S_OK);
  ASSERT_NE(clock, nullptr);
  // Two readings in a row may be equal but must not go backwards.
  REFERENCE_TIME first = 0, second = 0;
  EXPECT_EQ(clock->GetTime(&first), S_OK);
  EXPECT_EQ(clock->GetTime(&second), S_OK);
  EXPECT_LE(first, second);
  clock->Release();

  // An error report from any filter ends the wait with EC_ERRORABORT.
  auto sink = Query<IMediaEventSink>(IID_IMediaEventSink);
  // The fixture sends the error report itself, standing in for a filter. The wait ends with
  // EC_ERRORABORT even though no renderer has completed.
  ASSERT_EQ(sink->Notify(EC_ERRORABORT, E_FAIL, 0), S_OK);
  ASSERT_EQ(events->WaitForCompletion(10000, &code), S_OK);
  EXPECT_EQ(code, EC_ERRORABORT);
  LONG_PTR p1 = 0, p2 = 0;
  // The same event is also queued: GetEvent returns it once with param1 set to E_FAIL. A second
  // zero-timeout GetEvent answers E_ABORT because the queue is then empty.
  ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
  EXPECT_EQ(code, EC_ERRORABORT);
  EXPECT_EQ(p1, E_FAIL);
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
  control->Stop();
}

TEST_F(FilterGraphTest, TheSystemClockSignalsAnAdvisedEvent) {
  IReferenceClock* clock = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                             reinterpret_cast<void**>(&clock)),
            S_OK);
  // A manual-reset event, created unsignalled.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  REFERENCE_TIME now = 0;
  clock->GetTime(&now);
  DWORD_PTR cookie = 0;
  // REFERENCE_TIME counts 100-ns units, so the advice is due 1 ms after the time just read.
  ASSERT_EQ(clock->AdviseTime(now, 10000, reinterpret_cast<HEVENT>(event), &cookie), S_OK);
  EXPECT_EQ(WaitForSingleObject(event, 10000), WAIT_OBJECT_0);
  // Unadvise answers S_FALSE for a cookie whose advice has already fired.
  EXPECT_EQ(clock->Unadvise(cookie), S_FALSE) << "a one-shot advice is gone once it fired";

  // An advice taken back never fires.
  ResetEvent(event);
  // 100000000000 units is 10,000 seconds ahead, so this advice cannot fire before it is taken
  // back.
  ASSERT_EQ(clock->AdviseTime(now, 100000000000ll, reinterpret_cast<HEVENT>(event), &cookie), S_OK);
  EXPECT_EQ(clock->Unadvise(cookie), S_OK);
  // A zero event handle is refused with E_INVALIDARG.
  EXPECT_EQ(clock->AdviseTime(now, 0, 0, &cookie), E_INVALIDARG);
  CloseHandle(event);
  clock->Release();
}

TEST_F(FilterGraphTest, FiltersAreNamedUniquelyFoundByNameAndRemovedUnlinked) {
  ASSERT_EQ(graph->AddFilter(source.get(), u"Twin"), S_OK);
  // A second filter under a name already in use is renamed "Twin 1", as the lookups below show.
  ASSERT_EQ(graph->AddFilter(counter.get(), u"Twin"), S_OK);
  // Adding a filter that is already in the graph is refused, even under a new name.
  EXPECT_EQ(graph->AddFilter(counter.get(), u"Again"), E_INVALIDARG);
  IBaseFilter* found = nullptr;
  ASSERT_EQ(graph->FindFilterByName(u"Twin", &found), S_OK);
  // FindFilterByName hands out a reference, which is released right after the comparison.
  EXPECT_EQ(found, static_cast<IBaseFilter*>(source.get()));
  found->Release();
  ASSERT_EQ(graph->FindFilterByName(u"Twin 1", &found), S_OK);
  EXPECT_EQ(found, static_cast<IBaseFilter*>(counter.get()));
  found->Release();

  // ConnectDirect with a null type links the two pins with no filter in between.
  ASSERT_EQ(graph->ConnectDirect(&source->pin, &counter->input, nullptr), S_OK);
  // Removing a filter also breaks its links at both ends.
  ASSERT_EQ(graph->RemoveFilter(counter.get()), S_OK);
  EXPECT_FALSE(source->pin.IsConnected());
  EXPECT_FALSE(counter->input.IsConnected());
  // A second removal of the same filter answers VFW_E_NOT_FOUND.
  EXPECT_EQ(graph->RemoveFilter(counter.get()), VFW_E_NOT_FOUND);
  EXPECT_EQ(Filters().size(), 1u);
}

// The grabber's sample callback. value carries the address of the test's vector, and the first
// byte of each sample is appended to it; the test expects these bytes to run 0 to 19.
HRESULT CountGrabbed(IMediaSample* sample, REFERENCE_TIME*, REFERENCE_TIME*, BOOL, DWORD_PTR value) {
  auto* numbers = reinterpret_cast<std::vector<int>*>(value);
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  numbers->push_back(data[0]);
  return 0;
}

TEST_F(FilterGraphTest, TheSampleGrabberJoinsTheChainAndSeesEverySample) {
  HRESULT created = S_OK;
  // Created with no outer object. The HRESULT written to created is not checked; only the returned
  // pointer is.
  Z_CSampleGrabber* made = Z_CSampleGrabber::Create(nullptr, &created);
  ASSERT_NE(made, nullptr);
  IBaseFilter* grabberFilter = nullptr;
  // InnerQueryInterface is the grabber's own query. The reference it hands out is held by the
  // grabber ComRef.
  ASSERT_EQ(made->InnerQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&grabberFilter)), S_OK);
  ComRef<IBaseFilter> grabber(grabberFilter);
  Z_IGrabberControl* control = nullptr;
  ASSERT_EQ(grabber->QueryInterface(IID_Z_IGrabberControl, reinterpret_cast<void**>(&control)), S_OK);
  ComRef<Z_IGrabberControl> grabberControl(control);
  AM_MEDIA_TYPE audio{};
  audio.majortype = kMajorAudio;
  ASSERT_EQ(grabberControl->SetAcceptedType(&audio), S_OK);
  std::vector<int> numbers;
  // The vector's address travels as a DWORD_PTR. The vector is a local that outlives the run
  // below.
  ASSERT_EQ(grabberControl->SetSampleCallback(CountGrabbed, reinterpret_cast<DWORD_PTR>(&numbers)), S_OK);

  ASSERT_EQ(graph->AddFilter(grabber.get(), u"SampleGrabber"), S_OK);
  ASSERT_EQ(graph->AddFilter(source.get(), u"Source"), S_OK);
  ASSERT_EQ(graph->Render(&source->pin), S_OK);
  // The grabber takes the source just as the counter did in the first test: source, grabber and a
  // registered renderer.
  ASSERT_EQ(Filters().size(), 3u);
  ASSERT_NE(SwapRendererForNull(), nullptr);
  EXPECT_EQ(RunUnclocked(), EC_COMPLETE);
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[static_cast<size_t>(i)] = i;
  EXPECT_EQ(numbers, expected);
  // After the swap, nothing reached the counting renderer.
  EXPECT_EQ(CountingRenderer::rendered.load(), 0);
}

TEST_F(FilterGraphTest, RenderFileBuildsAFileSourceAndTheMpegAudioDecoder) {
  const std::string mp3 = std::string(ZYVEL_SOURCE_DIR) + "/tests/fixtures/sound/mp3_stereo_cbr.mp3";
  // RenderFile builds the whole chain from a path; Wide turns the path into the UTF-16 string it
  // takes.
  ASSERT_EQ(graph->RenderFile(Wide(mp3.c_str()).c_str(), nullptr), S_OK);
  // The file source, the decoder and the audio renderer, whose type is 16-bit PCM.
  ASSERT_EQ(Filters().size(), 3u);
  // Here the swapped-out filter is the audio renderer that RenderFile added.
  IBaseFilter* renderer = SwapRendererForNull();
  ASSERT_NE(renderer, nullptr);
  CLSID classId{};
  renderer->GetClassID(&classId);
  EXPECT_EQ(classId, CLSID_AudioRender);
  // Volume is in hundredths of a decibel with 0 as the top, so -100 is kept and 1 is refused with
  // E_INVALIDARG.
  auto audio = Query<IBasicAudio>(IID_IBasicAudio);
  EXPECT_EQ(audio->put_Volume(-100), S_OK);
  LONG volume = 0;
  EXPECT_EQ(audio->get_Volume(&volume), S_OK);
  EXPECT_EQ(volume, -100);
  EXPECT_EQ(audio->put_Volume(1), E_INVALIDARG);
  EXPECT_EQ(RunUnclocked(), EC_COMPLETE);

  // A file nothing decodes, and a file that is not there.
  IGraphBuilder* other = nullptr;
  // A second graph, so the two failing RenderFile calls start from an empty graph.
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&other)),
            S_OK);
  const std::string text = std::string(ZYVEL_SOURCE_DIR) + "/tests/fixtures/sound/README.md";
  EXPECT_EQ(other->RenderFile(Wide(text.c_str()).c_str(), nullptr), VFW_E_CANNOT_RENDER);
  const std::string missing = std::string(ZYVEL_SOURCE_DIR) + "/tests/fixtures/sound/missing.mp3";
  EXPECT_TRUE(FAILED(other->RenderFile(Wide(missing.c_str()).c_str(), nullptr)));
  IEnumFilters* left = nullptr;
  ASSERT_EQ(other->EnumFilters(&left), S_OK);
  IBaseFilter* filter = nullptr;
  ULONG fetched = 0;
  // Next answers S_FALSE at once: neither failure left a filter in the second graph.
  EXPECT_EQ(left->Next(1, &filter, &fetched), S_FALSE);
  left->Release();
  other->Release();
}

TEST_F(FilterGraphTest, TheMpegAudioDecoderFailsToPauseWhenItsStreamingThreadIsRefused) {
  const std::string mp3 = std::string(ZYVEL_SOURCE_DIR) + "/tests/fixtures/sound/mp3_stereo_cbr.mp3";
  ASSERT_EQ(graph->RenderFile(Wide(mp3.c_str()).c_str(), nullptr), S_OK);
  const std::vector<ComRef<IBaseFilter>> filters = Filters();
  IBaseFilter* decoder = nullptr;
  for (const ComRef<IBaseFilter>& filter : filters) {
    CLSID classId{};
    filter->GetClassID(&classId);
    // The decoder is picked out by class id among the filters RenderFile built.
    if (classId == CLSID_MpegAudioDecoder) decoder = filter.get();
  }
  ASSERT_NE(decoder, nullptr);
  // Nothing could ever be delivered: the pause says so rather than leaving the graph waiting.
  platform::testing::FailThreadCreation(1);
  // The decoder is paused on its own, not through the graph, while thread creation is set to fail.
  EXPECT_EQ(decoder->Pause(), static_cast<HRESULT>(0x80070008u));  // Not enough memory.
  platform::testing::FailThreadCreation(0);
  // Stop succeeds after the failed pause, and thread creation is allowed again before the run
  // below.
  EXPECT_EQ(decoder->Stop(), S_OK);
  // With the thread granted the chain streams to its end as before.
  SwapRendererForNull();
  EXPECT_EQ(RunUnclocked(), EC_COMPLETE);
}

TEST_F(FilterGraphTest, AFileRenderedToTheAudioRendererPlaysToItsEndOnTheSystemClock) {
  // A dummy driver with manual mixing: nothing plays, and the test pulls mixed frames itself.
  platform::testing::UseSoundDriver("dummy");
  platform::testing::UseManualSoundMixing(true);
  const std::string mp3 = std::string(ZYVEL_SOURCE_DIR) + "/tests/fixtures/sound/mp3_mono_8k_noinfo.mp3";
  ASSERT_EQ(graph->RenderFile(Wide(mp3.c_str()).c_str(), nullptr), S_OK);
  auto control = Query<IMediaControl>(IID_IMediaControl);
  ASSERT_EQ(control->Run(), S_OK);
  IReferenceClock* clock = nullptr;
  ASSERT_EQ(Query<IMediaFilter>(IID_IMediaFilter)->GetSyncSource(&clock), S_OK);
  // No SetSyncSource was called, so the graph chose a clock when it started running.
  EXPECT_NE(clock, nullptr) << "the graph runs on its own clock unless told otherwise";
  if (clock) clock->Release();
  LONG code = 0;
  // On a real clock the file plays in real time, so the wait allows 20 seconds.
  ASSERT_EQ(Query<IMediaEvent>(IID_IMediaEvent)->WaitForCompletion(20000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  // The decoded sound went to DirectSound: the mix is not silent.
  const std::vector<int16_t> mix = platform::testing::MixSoundFrames(4000);
  EXPECT_TRUE(std::any_of(mix.begin(), mix.end(), [](int16_t sample) { return sample != 0; }));
  EXPECT_EQ(control->Stop(), S_OK);
  // The graph is released while the sound switches are still set, then nulled so TearDown skips
  // it. After that the switches are reset.
  graph->Release();
  graph = nullptr;
  platform::testing::ResetSoundSwitches();
}

// A renderer that seeks: a fixed duration, and the positions it was last given.
class SeekingRenderer final : public Z_CGraphRenderer, public IMediaSeeking {
 public:
  SeekingRenderer() : Z_CGraphRenderer("Seeking renderer", kTestFilterClass) { AddRef(); }
  Z_FORWARD_IUNKNOWN_TO_OUTER
  HRESULT InnerQueryInterface(REFIID iid, void** out) override {
    // IMediaSeeking is answered here for the seek test; every other interface goes to the base
    // renderer.
    if (iid == IID_IMediaSeeking) return HandOutInterface(static_cast<IMediaSeeking*>(this), out);
    return Z_CGraphRenderer::InnerQueryInterface(iid, out);
  }
  // Accepting every type lets Render connect the source straight to this renderer.
  HRESULT TestType(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT RenderSample(IMediaSample*) override { return S_OK; }
  HRESULT GetCapabilities(DWORD*) override { return E_NOTIMPL; }
  HRESULT CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
  HRESULT IsFormatSupported(const GUID*) override { return E_NOTIMPL; }
  HRESULT QueryPreferredFormat(GUID*) override { return E_NOTIMPL; }
  HRESULT GetTimeFormat(GUID*) override { return E_NOTIMPL; }
  HRESULT IsUsingTimeFormat(const GUID*) override { return E_NOTIMPL; }
  HRESULT SetTimeFormat(const GUID*) override { return E_NOTIMPL; }
  HRESULT GetDuration(LONGLONG* duration) override {
    *duration = 12345;
    return S_OK;
  }
  HRESULT GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
  // Records the current position it is given, or -1 when none is given; the stop position is
  // ignored.
  HRESULT SetPositions(LONGLONG* current, DWORD, LONGLONG*, DWORD) override {
    lastPosition = current ? *current : -1;
    return S_OK;
  }
  HRESULT GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT SetRate(double) override { return E_NOTIMPL; }
  HRESULT GetRate(double*) override { return E_NOTIMPL; }
  HRESULT GetPreroll(LONGLONG*) override { return E_NOTIMPL; }
  // Stays -1 until SetPositions is called.
  LONGLONG lastPosition = -1;
};

TEST_F(FilterGraphTest, SeekingGoesToTheConnectedRenderersThatSeek) {
  auto seeking = Query<IMediaSeeking>(IID_IMediaSeeking);
  LONGLONG duration = 0;
  // An empty graph has no renderer to ask, so the graph answers E_NOTIMPL.
  EXPECT_EQ(seeking->GetDuration(&duration), E_NOTIMPL);

  ComRef<SeekingRenderer> renderer(new SeekingRenderer);
  ASSERT_EQ(graph->AddFilter(renderer.get(), u"Seeker"), S_OK);
  ASSERT_EQ(graph->AddFilter(source.get(), u"Source"), S_OK);
  EXPECT_EQ(seeking->GetDuration(&duration), E_NOTIMPL) << "an unconnected renderer is not asked";
  // The seeking renderer, already in the graph, takes the source's pin; from then on it answers
  // for the graph.
  ASSERT_EQ(graph->Render(&source->pin), S_OK);
  ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 12345);
  LONGLONG position = 777;
  // The graph passes the position on to the connected renderer, which records 777.
  EXPECT_EQ(seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  EXPECT_EQ(renderer->lastPosition, 777);
  // The graph is released while the test still holds the renderer, and nulled so TearDown skips
  // it.
  graph->Release();
  graph = nullptr;
}

// ConnectedTo hands out the peer with a reference, which is released; S_OK alone means the pin is
// linked.
bool IsLinked(IPin* pin) {
  IPin* peer = nullptr;
  if (pin->ConnectedTo(&peer) != S_OK) return false;
  if (peer) peer->Release();
  return true;
}

// WaitForCompletion on a thread of its own, so that a wait that never ends cannot hang the test:
// one still waiting after ten seconds is ended by an abort sent to the graph.
HRESULT WaitForCompletionBounded(IGraphBuilder* graph, LONG timeoutMilliseconds, LONG* code) {
  // Both interfaces are queried before the waiter starts. The abort below needs the sink even
  // while the waiter is blocked on the event interface.
  ComRef<IMediaEvent> events;
  ComRef<IMediaEventSink> sink;
  IMediaEvent* event = nullptr;
  IMediaEventSink* eventSink = nullptr;
  graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&event));
  graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&eventSink));
  events.reset(event);
  sink.reset(eventSink);
  std::promise<HRESULT> answered;
  std::future<HRESULT> answer = answered.get_future();
  // The waiter captures by reference, so it must be joined before this function's locals go away,
  // which the join below does.
  std::thread waiter([&] { answered.set_value(events->WaitForCompletion(timeoutMilliseconds, code)); });
  // The 10-second cap holds whatever timeout the caller passed, INFINITE included. The abort is
  // meant to end a wait that would otherwise never return, so that join can finish.
  if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the wait did not end";
    sink->Notify(EC_ERRORABORT, E_ABORT, 0);
  }
  waiter.join();
  // get is called after the join, when the waiter has set the value.
  return answer.get();
}

TEST_F(FilterGraphTest, AGraphThatIsNotRunningEndsAWaitForCompletionAtOnce) {
  ASSERT_EQ(graph->AddFilter(source.get(), u"Source"), S_OK);
  ASSERT_EQ(graph->Render(&source->pin), S_OK);
  auto control = Query<IMediaControl>(IID_IMediaControl);
  LONG code = -1;
  // A stopped graph ends even an INFINITE wait at once, with VFW_E_WRONG_STATE and code 0.
  EXPECT_EQ(WaitForCompletionBounded(graph, INFINITE, &code), VFW_E_WRONG_STATE) << "stopped";
  EXPECT_EQ(code, 0);
  ASSERT_EQ(control->Pause(), S_OK);
  // A paused graph does the same.
  EXPECT_EQ(WaitForCompletionBounded(graph, INFINITE, &code), VFW_E_WRONG_STATE) << "paused";

  // Running on a clock that never reaches the first sample's time: a short wait times out, and an
  // endless one ends when another thread stops the graph (whether it stops before the wait or in it).
  ComRef<platform::testing::FakeReferenceClock> clock(platform::testing::CreateFakeReferenceClock());
  auto mediaFilter = Query<IMediaFilter>(IID_IMediaFilter);
  // The fake clock, with a start time of one second in 100-ns units; the comment above says that
  // clock never reaches the first sample's time.
  ASSERT_EQ(mediaFilter->SetSyncSource(clock.get()), S_OK);
  ASSERT_EQ(mediaFilter->Run(10000000), S_OK);
  // A zero wait on a running graph that has not completed answers E_ABORT.
  EXPECT_EQ(WaitForCompletionBounded(graph, 0, &code), E_ABORT);
  // The stopper may stop the graph before the wait begins or during it. Either way the wait must
  // end with VFW_E_WRONG_STATE.
  std::thread stopper([&] { control->Stop(); });
  EXPECT_EQ(WaitForCompletionBounded(graph, INFINITE, &code), VFW_E_WRONG_STATE) << "stopped while waiting";
  stopper.join();
  // No sample was rendered, because none was ever due.
  EXPECT_EQ(CountingRenderer::rendered.load(), 0);
}

TEST_F(FilterGraphTest, StartTimesAtTheEndsOfTheRangeNeitherWrapNorHang) {
  ASSERT_EQ(graph->AddFilter(source.get(), u"Source"), S_OK);
  ASSERT_EQ(graph->Render(&source->pin), S_OK);
  ComRef<platform::testing::FakeReferenceClock> clock(platform::testing::CreateFakeReferenceClock());
  auto mediaFilter = Query<IMediaFilter>(IID_IMediaFilter);
  auto control = Query<IMediaControl>(IID_IMediaControl);
  ASSERT_EQ(mediaFilter->SetSyncSource(clock.get()), S_OK);
  // Five seconds in 100-ns units: 50,000,000.
  constexpr REFERENCE_TIME kFiveSeconds = 50000000;
  clock->SetTime(kFiveSeconds);

  // Run from the earliest start: every sample is long due; the stream time stops at the range's end.
  ASSERT_EQ(mediaFilter->Run(INT64_MIN), S_OK);
  // Run(INT64_MIN): stream time is clock minus start, and 50,000,000 - INT64_MIN would overflow.
  // The stream time is held at INT64_MAX, and every sample is due at once.
  REFERENCE_TIME streamTime = 0;
  EXPECT_EQ(source->QueryStreamTime(&streamTime), S_OK);
  EXPECT_EQ(streamTime, INT64_MAX);
  LONG code = 0;
  ASSERT_EQ(Query<IMediaEvent>(IID_IMediaEvent)->WaitForCompletion(10000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  // All 20 samples were delivered immediately.
  EXPECT_EQ(CountingRenderer::rendered.load(), 20);
  ASSERT_EQ(control->Stop(), S_OK);

  // Resumed a second after a pause from the latest start: the start stays at the range's end, so
  // the stream has not begun.
  ASSERT_EQ(mediaFilter->Run(INT64_MAX), S_OK);
  // Run(INT64_MAX), then a pause and one more second on the clock. Resuming moves the start by the
  // paused time, which would pass INT64_MAX, so the start stays there. The stream time is
  // 60,000,000 - INT64_MAX, a negative time, so the stream has not begun.
  ASSERT_EQ(control->Pause(), S_OK);
  clock->SetTime(kFiveSeconds + 10000000);
  ASSERT_EQ(control->Run(), S_OK);
  EXPECT_EQ(source->QueryStreamTime(&streamTime), S_OK);
  EXPECT_EQ(streamTime, kFiveSeconds + 10000000 - INT64_MAX);
  ASSERT_EQ(control->Stop(), S_OK);

  // Run from stopped on a clock near its end: the 10 ms lead is cut at the range's end.
  clock->SetTime(INT64_MAX - 10);
  // Running from stopped sets the start 10 ms (100,000 units) after the clock. INT64_MAX - 10 +
  // 100,000 would overflow, so the start is cut to INT64_MAX, giving a stream time of -10.
  ASSERT_EQ(control->Run(), S_OK);
  EXPECT_EQ(source->QueryStreamTime(&streamTime), S_OK);
  EXPECT_EQ(streamTime, -10);
  ASSERT_EQ(control->Stop(), S_OK);
  // Still 20: neither later run delivered a sample, because their stream times stayed negative.
  EXPECT_EQ(CountingRenderer::rendered.load(), 20);
}

// The sweep's graph: an MPEG-audio file rendered through the decoder to the audio renderer, whose
// input is then freed; a loaded file source and a null renderer stay outside the graph.
TEST_F(FilterGraphTest, ConnectRefusesAPinOfAFilterOutsideTheGraphAndMakesNoFilterForIt) {
  // A dummy driver with manual mixing, as in the playback test, since this graph also ends at the
  // audio renderer.
  platform::testing::UseSoundDriver("dummy");
  platform::testing::UseManualSoundMixing(true);
  const std::u16string mp3 =
      Wide((std::string(ZYVEL_SOURCE_DIR) + "/tests/fixtures/sound/mp3_mono_8k_noinfo.mp3").c_str());
  ASSERT_EQ(graph->RenderFile(mp3.c_str(), nullptr), S_OK);
  ComRef<IPin> decoderOutput, rendererInput;
  for (const ComRef<IBaseFilter>& filter : Filters()) {
    CLSID classId{};
    filter->GetClassID(&classId);
    if (classId == CLSID_MpegAudioDecoder) decoderOutput = PinOf(filter.get(), PINDIR_OUTPUT);
    if (classId == CLSID_AudioRender) rendererInput = PinOf(filter.get(), PINDIR_INPUT);
  }
  ASSERT_TRUE(decoderOutput && rendererInput);
  // Freeing both ends leaves the decoder's output and the renderer's input each unconnected.
  ASSERT_EQ(decoderOutput->Disconnect(), S_OK);
  ASSERT_EQ(rendererInput->Disconnect(), S_OK);

  IBaseFilter* made = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FileSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(&made)),
            S_OK);
  // The loose file source is loaded with the same file but never added to the graph.
  ComRef<IBaseFilter> looseSource(made);
  IFileSourceFilter* loader = nullptr;
  ASSERT_EQ(looseSource->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&loader)), S_OK);
  EXPECT_EQ(loader->Load(mp3.c_str(), nullptr), S_OK);
  loader->Release();
  ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(&made)),
            S_OK);
  ComRef<IBaseFilter> nullRenderer(made);
  ComRef<IPin> looseOutput = PinOf(looseSource.get(), PINDIR_OUTPUT);
  ComRef<IPin> nullInput = PinOf(nullRenderer.get(), PINDIR_INPUT);

  // Through a new decoder, and directly.
  EXPECT_EQ(graph->Connect(looseOutput.get(), rendererInput.get()), VFW_E_NOT_IN_GRAPH);
  // A null renderer outside the graph is refused the same way.
  EXPECT_EQ(graph->Connect(decoderOutput.get(), nullInput.get()), VFW_E_NOT_IN_GRAPH);
  // Still the three filters RenderFile built: the refused Connect made no decoder for the loose
  // source.
  EXPECT_EQ(Filters().size(), 3u);
  // Neither loose pin was linked by the refused calls.
  EXPECT_FALSE(IsLinked(looseOutput.get()));
  EXPECT_FALSE(IsLinked(nullInput.get()));

  // In the graph, the null renderer is connected as before.
  ASSERT_EQ(graph->AddFilter(nullRenderer.get(), u"Null"), S_OK);
  // Once the null renderer is in the graph, the same Connect succeeds.
  EXPECT_EQ(graph->Connect(decoderOutput.get(), nullInput.get()), S_OK);
  // The pins go first, then the graph, then the loose filters, and only then are the sound
  // switches reset.
  decoderOutput.reset();
  rendererInput.reset();
  looseOutput.reset();
  nullInput.reset();
  graph->Release();
  graph = nullptr;
  looseSource.reset();
  nullRenderer.reset();
  platform::testing::ResetSoundSwitches();
  // The fixture's end finds no framework object left alive: no filter was kept by a link.
}

}  // namespace
}  // namespace media_test
