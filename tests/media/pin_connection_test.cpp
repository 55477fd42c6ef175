// The pin core: the media-type agreement between two in-test filters, refusals and their codes,
// disconnection and the pin queries.
#include "media_test_support.h"

namespace media_test {
namespace {

using PinConnection = MediaTest;

// An output pin on one filter and an input pin on another, both of the pin core.
struct TwoFilters {
  // Each filter holds one pin. Connecting out to in links the two filters, which is what the
  // reference counts below measure.
  FilterRef upstream{new TestFilter};
  FilterRef downstream{new TestFilter};
  ScriptedPin* out = upstream->AddPin<ScriptedPin>("Out", PINDIR_OUTPUT);
  ScriptedPin* in = downstream->AddPin<ScriptedPin>("In", PINDIR_INPUT);

  Z_CMediaTypeHolder pcm = MakeType(kMajorAudio, kSubPcm, kFormatWave, {1});
  Z_CMediaTypeHolder floats = MakeType(kMajorAudio, kSubFloat, kFormatWave, {2});
  Z_CMediaTypeHolder video = MakeType(kMajorVideo, kSubPcm, kFormatWave, {3});

  // Both filters are stopped first, because Disconnect is refused while a filter is not stopped.
  // The unlink results are then set to S_OK before the peers are dropped, so no test ends with a
  // link between the filters.
  ~TwoFilters() {
    upstream->Stop();
    downstream->Stop();
    out->unlinkResult = S_OK;
    in->unlinkResult = S_OK;
    out->DropPeer();
    in->DropPeer();
  }
  // Each type the output pin tested is named, in order, by comparing it with the three fixture
  // types; any other type is named "?".
  std::vector<std::string> Tried() const {
    std::vector<std::string> names;
    for (const Z_CMediaTypeHolder& type : out->testedTypes)
      names.push_back(type.Equals(pcm) ? "pcm" : type.Equals(floats) ? "floats" : type.Equals(video) ? "video" : "?");
    return names;
  }
};

TEST_F(PinConnection, AFullySpecifiedTypeIsTheOnlyOneTried) {
  TwoFilters pins;
  pins.out->offered.push_back(pins.floats);
  pins.in->offered.push_back(pins.video);
  pins.out->rule.acceptsAll = true;
  pins.in->rule.acceptsAll = true;
  // A fully specified type is the only one tried, even though both pins offer other types.
  ASSERT_EQ(pins.out->Connect(pins.in, &pins.pcm), S_OK);
  EXPECT_EQ(pins.Tried(), std::vector<std::string>{"pcm"});
  EXPECT_EQ(pins.out->ConnectedPin(), static_cast<IPin*>(pins.in));
  EXPECT_EQ(pins.in->ConnectedPin(), static_cast<IPin*>(pins.out));
  // Each side runs its link step exactly once.
  EXPECT_EQ(pins.out->calls.links, 1);
  EXPECT_EQ(pins.in->calls.links, 1);
  AM_MEDIA_TYPE agreed;
  ASSERT_EQ(pins.in->ConnectionMediaType(&agreed), S_OK);
  EXPECT_TRUE(pins.pcm.Equals(agreed));
  // ConnectionMediaType fills a caller-owned struct, and FreeMediaTypeContents frees the format
  // block it received.
  FreeMediaTypeContents(&agreed);

  // Once connected, both Connect and ReceiveConnection return VFW_E_ALREADY_CONNECTED.
  EXPECT_EQ(pins.out->Connect(pins.in, &pins.pcm), VFW_E_ALREADY_CONNECTED);
  EXPECT_EQ(pins.in->ReceiveConnection(pins.out, &pins.pcm), VFW_E_ALREADY_CONNECTED);
}

TEST_F(PinConnection, APartialTypeTriesTheReceiversMatchingTypesThenOurOwn) {
  struct Case {
    const char* what;
    bool partial;  // A pattern of audio of any kind; else no type at all.
    std::vector<std::string> tried;
  };
  const Case cases[] = {
      {"audio pattern: the video type is not tried", true, {"pcm", "floats"}},
      {"no type: every type of both lists", false, {"pcm", "video", "floats"}},
  };
  for (const Case& c : cases) {
    TwoFilters pins;
    pins.in->offered = {pins.pcm, pins.video};
    pins.out->offered = {pins.floats};
    // The output pin accepts only floats, so the receiver's pcm is tried and refused before the
    // output pin's own floats wins.
    pins.out->rule.accepted = {pins.floats};
    pins.in->rule.acceptsAll = true;
    const Z_CMediaTypeHolder pattern = MakeType(kMajorAudio, GUID_NULL, GUID_NULL);
    // The audio pattern filters out the receiver's video type before it is tried. With no type at
    // all, every type from both lists is tried: the receiver's types first, then the output pin's
    // own.
    ASSERT_EQ(pins.out->Connect(pins.in, c.partial ? &pattern : nullptr), S_OK) << c.what;
    EXPECT_EQ(pins.Tried(), c.tried) << c.what;
    EXPECT_TRUE(pins.in->CurrentMediaType().Equals(pins.floats)) << c.what;
  }
}

TEST_F(PinConnection, RefusalsBecomeNoAcceptableTypesAndOtherFailuresAreReported) {
  struct Case {
    const char* what;
    HRESULT outRefusal;  // What the connecting pin's TestType answers for every type.
    HRESULT inRefusal;   // What the receiving pin's TestType answers (S_OK accepts).
    HRESULT expected;
  };
  const Case cases[] = {
      {"connecting pin refuses with S_FALSE", S_FALSE, S_OK, VFW_E_NO_ACCEPTABLE_TYPES},
      {"connecting pin refuses with E_FAIL", E_FAIL, S_OK, VFW_E_NO_ACCEPTABLE_TYPES},
      {"connecting pin refuses with E_INVALIDARG", E_INVALIDARG, S_OK, VFW_E_NO_ACCEPTABLE_TYPES},
      {"connecting pin fails otherwise", E_OUTOFMEMORY, S_OK, E_OUTOFMEMORY},
      {"receiving pin refuses", S_OK, E_FAIL, VFW_E_NO_ACCEPTABLE_TYPES},
      {"receiving pin fails otherwise", S_OK, VFW_E_RUNTIME_ERROR, VFW_E_RUNTIME_ERROR},
  };
  for (const Case& c : cases) {
    TwoFilters pins;
    pins.in->offered = {pins.pcm, pins.floats};
    pins.out->offered = {pins.video};  // A pass over an empty list would report "no types" last.
    // acceptsAll is on only when the refusal code is S_OK, so each refusal code is what TestType
    // answers for every type.
    pins.out->rule.acceptsAll = c.outRefusal == S_OK;
    pins.out->rule.refusal = c.outRefusal;
    pins.in->rule.acceptsAll = c.inRefusal == S_OK;
    pins.in->rule.refusal = c.inRefusal;
    // S_FALSE, E_FAIL and E_INVALIDARG count as refusals and become VFW_E_NO_ACCEPTABLE_TYPES. Any
    // other failure code is returned unchanged.
    EXPECT_EQ(pins.out->Connect(pins.in, nullptr), c.expected) << c.what;
    EXPECT_FALSE(pins.out->IsConnected()) << c.what;
    EXPECT_FALSE(pins.in->IsConnected()) << c.what;
    // Every failed attempt leaves the output pin unlinked at least once.
    EXPECT_GE(pins.out->calls.unlinks, 1) << c.what;
  }

  // One fully specified type refused with a success code is "not accepted".
  TwoFilters pins;
  pins.out->rule.refusal = S_FALSE;
  // A single fully specified type refused with S_FALSE gives VFW_E_TYPE_NOT_ACCEPTED, not
  // VFW_E_NO_ACCEPTABLE_TYPES.
  EXPECT_EQ(pins.out->Connect(pins.in, &pins.pcm), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST_F(PinConnection, SameDirectionsAndRunningFiltersAreRefused) {
  TwoFilters pins;
  ScriptedPin* otherOut = pins.downstream->AddPin<ScriptedPin>("Other out", PINDIR_OUTPUT);
  pins.out->rule.acceptsAll = true;
  otherOut->rule.acceptsAll = true;
  // Two output pins cannot connect. Both Connect and ReceiveConnection return
  // VFW_E_INVALID_DIRECTION and neither side is left connected.
  EXPECT_EQ(pins.out->Connect(otherOut, &pins.pcm), VFW_E_INVALID_DIRECTION);
  EXPECT_FALSE(pins.out->IsConnected());
  EXPECT_FALSE(otherOut->IsConnected());
  EXPECT_EQ(otherOut->ReceiveConnection(pins.out, &pins.pcm), VFW_E_INVALID_DIRECTION);

  ASSERT_EQ(pins.upstream->Pause(), S_OK);
  // A paused filter refuses Connect, ReceiveConnection and Disconnect with VFW_E_NOT_STOPPED.
  EXPECT_EQ(pins.out->Connect(pins.in, &pins.pcm), VFW_E_NOT_STOPPED);
  pins.upstream->Stop();
  ASSERT_EQ(pins.downstream->Pause(), S_OK);
  EXPECT_EQ(pins.in->ReceiveConnection(pins.out, &pins.pcm), VFW_E_NOT_STOPPED);
  EXPECT_EQ(pins.in->Disconnect(), VFW_E_NOT_STOPPED);
  // Stopping again lets the null-argument checks, and the fixture's cleanup, run with both filters
  // stopped.
  pins.downstream->Stop();
  EXPECT_EQ(pins.out->Connect(nullptr, &pins.pcm), E_POINTER);
  EXPECT_EQ(pins.in->ReceiveConnection(pins.out, nullptr), E_POINTER);
}

TEST_F(PinConnection, AFailedLinkUndoesBothSides) {
  TwoFilters pins;
  pins.out->rule.acceptsAll = true;
  pins.in->rule.acceptsAll = true;
  pins.out->linkResult = VFW_E_NO_ALLOCATOR;
  // The output pin's link failure is returned as it is, and the receiving side is unlinked exactly
  // once.
  EXPECT_EQ(pins.out->Connect(pins.in, &pins.pcm), VFW_E_NO_ALLOCATOR);
  EXPECT_FALSE(pins.out->IsConnected());
  EXPECT_FALSE(pins.in->IsConnected());  // The receiving pin was told to disconnect.
  EXPECT_EQ(pins.in->calls.unlinks, 1);

  pins.out->linkResult = S_OK;
  pins.in->linkResult = E_FAIL;
  // A failing link on the receiving side makes ReceiveConnection return that code and leaves the
  // pin unconnected.
  EXPECT_EQ(pins.in->ReceiveConnection(pins.out, &pins.pcm), E_FAIL);
  EXPECT_FALSE(pins.in->IsConnected());
}

// A link that succeeds with S_FALSE still ends the agreement: the first type is the connection,
// and no later candidate is tried over it.
TEST_F(PinConnection, ALinkThatSucceedsWithSFalseEndsTheAgreement) {
  // With one candidate and with two, a link that returns S_FALSE still gives Connect S_OK and
  // stops at the first type.
  for (size_t candidates : {1, 2}) {
    SCOPED_TRACE(candidates);
    TwoFilters pins;
    pins.in->offered = {pins.pcm, pins.floats};
    pins.in->offered.resize(candidates);
    pins.out->rule.acceptsAll = true;
    pins.in->rule.acceptsAll = true;
    pins.out->linkResult = S_FALSE;
    const ULONG upstreamReferences = pins.upstream->References();
    const ULONG downstreamReferences = pins.downstream->References();
    // S_FALSE from the link counts as success, so nothing is unlinked.
    EXPECT_EQ(pins.out->Connect(pins.in, nullptr), S_OK);
    EXPECT_EQ(pins.Tried(), std::vector<std::string>{"pcm"});
    EXPECT_EQ(pins.out->ConnectedPin(), static_cast<IPin*>(pins.in));
    EXPECT_EQ(pins.in->ConnectedPin(), static_cast<IPin*>(pins.out));
    EXPECT_TRUE(pins.out->CurrentMediaType().Equals(pins.pcm));
    EXPECT_TRUE(pins.in->CurrentMediaType().Equals(pins.pcm));
    EXPECT_EQ(pins.out->calls.unlinks, 0);
    // Each side holds one reference to the other's filter.
    EXPECT_EQ(pins.upstream->References(), upstreamReferences + 1);
    EXPECT_EQ(pins.downstream->References(), downstreamReferences + 1);
    ASSERT_EQ(pins.out->Disconnect(), S_OK);
    ASSERT_EQ(pins.in->Disconnect(), S_OK);
    // Each side's Disconnect releases the reference it held on the other side's filter, so both
    // counts go back to their starting values.
    EXPECT_EQ(pins.upstream->References(), upstreamReferences);
    EXPECT_EQ(pins.downstream->References(), downstreamReferences);
  }
}

TEST_F(PinConnection, DisconnectBreaksOnlyThisSideUnlessUnlinkingFails) {
  TwoFilters pins;
  // Disconnecting a pin that has no connection returns S_FALSE.
  EXPECT_EQ(pins.in->Disconnect(), S_FALSE);
  pins.out->rule.acceptsAll = true;
  pins.in->rule.acceptsAll = true;
  ASSERT_EQ(pins.out->Connect(pins.in, &pins.pcm), S_OK);
  pins.in->unlinkResult = E_UNEXPECTED;
  // When unlinking fails, Disconnect returns that code and the pin stays connected.
  EXPECT_EQ(pins.in->Disconnect(), E_UNEXPECTED);
  EXPECT_TRUE(pins.in->IsConnected());
  pins.in->unlinkResult = S_OK;
  EXPECT_EQ(pins.in->Disconnect(), S_OK);
  EXPECT_FALSE(pins.in->IsConnected());
  // A successful Disconnect breaks only the side it is called on, so the output pin is still
  // connected until its own Disconnect.
  EXPECT_TRUE(pins.out->IsConnected());
  EXPECT_EQ(pins.out->Disconnect(), S_OK);
}

TEST_F(PinConnection, QueriesOfAnUnconnectedPin) {
  TwoFilters pins;
  AM_MEDIA_TYPE type = pins.pcm;  // Shallow: overwritten without being freed.
  // On an unconnected pin the type is reset to the empty form InitEmpty gives: fixed-size samples,
  // sample size 1 and null GUIDs.
  EXPECT_EQ(pins.in->ConnectionMediaType(&type), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(type.bFixedSizeSamples, TRUE);
  EXPECT_EQ(type.lSampleSize, 1u);
  EXPECT_EQ(type.majortype, GUID_NULL);
  IPin* peer = reinterpret_cast<IPin*>(1);
  // The non-null starting value shows that ConnectedTo writes null when there is no peer.
  EXPECT_EQ(pins.in->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(peer, nullptr);
  EXPECT_EQ(pins.in->ConnectedTo(nullptr), E_POINTER);

  pins.in->rule.accepted = {pins.pcm};
  pins.in->rule.refusal = E_FAIL;
  // A type refused with E_FAIL makes QueryAccept answer S_FALSE, not the failure code.
  EXPECT_EQ(pins.in->QueryAccept(&pins.floats), S_FALSE);
  EXPECT_EQ(pins.in->QueryAccept(&pins.pcm), S_OK);
  EXPECT_EQ(pins.in->QueryAccept(nullptr), E_POINTER);

  const ULONG references = pins.downstream->References();
  PIN_INFO info;
  ASSERT_EQ(pins.in->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(pins.downstream.get()));
  EXPECT_EQ(info.dir, PINDIR_INPUT);
  EXPECT_EQ(std::u16string(info.achName), Wide("In"));
  EXPECT_EQ(pins.downstream->References(), references + 1);  // A pin reference is a filter reference.
  info.pFilter->Release();
  static_cast<IPin*>(pins.in)->AddRef();
  // Releasing info.pFilter brought the count back to its start, so the +1 here comes from the
  // pin's AddRef reaching the filter.
  EXPECT_EQ(pins.downstream->References(), references + 1);
  static_cast<IPin*>(pins.in)->Release();

  LPWSTR id = nullptr;
  // QueryId returns the pin name in task memory, which the caller frees with CoTaskMemFree.
  ASSERT_EQ(pins.in->QueryId(&id), S_OK);
  EXPECT_EQ(std::u16string(id), Wide("In"));
  CoTaskMemFree(id);
  PIN_DIRECTION direction;
  EXPECT_EQ(pins.out->QueryDirection(&direction), S_OK);
  EXPECT_EQ(direction, PINDIR_OUTPUT);
  EXPECT_EQ(pins.in->QueryInternalConnections(nullptr, nullptr), E_NOTIMPL);
  // NewSegment stores the start, stop and rate, and the accessors below read them back.
  EXPECT_EQ(pins.in->NewSegment(10, 20, 0.5), S_OK);
  EXPECT_EQ(pins.in->SegmentStart(), 10);
  EXPECT_EQ(pins.in->SegmentStop(), 20);
  EXPECT_EQ(pins.in->SegmentRate(), 0.5);

  IQualityControl* quality = nullptr;
  ASSERT_EQ(static_cast<IPin*>(pins.in)->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&quality)), S_OK);
  // The pin answers for IQualityControl as the same object.
  EXPECT_EQ(quality, static_cast<IQualityControl*>(pins.in));
  quality->Release();
}

}  // namespace
}  // namespace media_test
