// Table entries of the methods of the media objects: the filter graph manager and the system clock
// the stand-in makes, the filters, pins, enumerators, allocator and samples of the classes it makes
// by class id (the media framework's, registered as a program registers its own), the byte stream
// of the test door and a class object; and IUnknown's three methods over one object of each kind.
// A graph is built afresh for each call by rendering a short MPEG-audio file on the silent sound
// driver, so that no call sees what the one before it left.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "held_reference.h"
#include "media/filters/graph_renderers.h"
#include "media/framework/media_classes.h"
#include "platform/dshow.h"
#include "platform/dshow_position.h"
#include "platform/testing.h"
#include "platform_call_checks.h"
#include "platform_call_table.h"

namespace platform_calls {

namespace {

// Names each entry "Interface::Method" by pasting the two stringized tokens into one literal, so
// METHOD(IPin, Connect, ...) gives "IPin::Connect". As with ENTRY, __VA_ARGS__ keeps top-level
// commas such as `LONG_PTR first = 0, second = 0;` inside the one lambda body over s and w.
#define METHOD(interface, method, header, ...)                                                      \
  PlatformCall {                                                                                    \
#interface "::" #method, header,                                                                \
        []([[maybe_unused]] PlatformSource & s, [[maybe_unused]] PlatformWorld & w) { __VA_ARGS__ } \
  }
// Makes an entry with a null body and, as a fourth field, the reason (one of the k... texts below)
// for a method the table lists but never calls.
#define LEFT_OUT(interface, method, header, why) \
  PlatformCall { #interface "::" #method, header, nullptr, why }

// Widens byte by byte into UTF-16 code units, going through unsigned char so that bytes of 0x80
// and up become U+0080 to U+00FF instead of sign-extended values. No UTF-8 decoding is done, so a
// two-byte UTF-8 letter becomes two code units. An empty text gives an empty string.
std::u16string Wide(const char* text) {
  std::u16string wide;
  for (const char* at = text; *at; ++at) wide.push_back(static_cast<unsigned char>(*at));
  return wide;
}

// Built once and kept for the process, so the c_str() of the returned string can be handed to
// RenderFile and Load in any entry without a copy. The path is the source-directory macro pasted
// onto the fixture's relative path by literal concatenation.
const std::u16string& SoundFile() {
  static const std::u16string file = Wide(ZYVEL_SOURCE_DIR "/tests/fixtures/sound/mp3_mono_8k_noinfo.mp3");
  return file;
}

// A text drawn from the source as the wide string the method takes (valid until the entry ends).
struct WideText {
  // Widens the drawn text into the member at construction. An entry keeps the WideText as a local,
  // so text.c_str() stays valid through the call it is passed to.
  WideText(PlatformSource& s, const char* name, const char* ordinary) : text(Wide(s.Text(name, ordinary))) {}
  std::u16string text;
};

// Frees what a callee handed back in a media type: the format block, only when both its size and
// its pointer are set, then the pUnk reference. It then zeroes the struct, so a second call does
// nothing. It must see only types whose format block came from the task allocator, never a
// PcmType's, whose pbFormat points at its own member.
void FreeMediaType(AM_MEDIA_TYPE& type) {
  if (type.cbFormat && type.pbFormat) CoTaskMemFree(type.pbFormat);
  if (type.pUnk) type.pUnk->Release();
  type = AM_MEDIA_TYPE{};
}

// 16-bit mono PCM at 8,000 Hz, the decoder's output.
struct PcmType {
  // The type names fixed 2-byte samples, one 16-bit mono sample each, matching nBlockAlign. Its
  // format block is the `format` member of this same object, so the type is valid only while the
  // PcmType lives, and a copy would still point at the original's format.
  PcmType() {
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_PCM;
    type.bFixedSizeSamples = TRUE;
    type.lSampleSize = 2;
    type.formattype = FORMAT_WaveFormatEx;
    type.cbFormat = sizeof format;
    type.pbFormat = reinterpret_cast<BYTE*>(&format);
  }
  // PCM, 1 channel, 8000 Hz, 16000 bytes per second (8000 × 2), block alignment 2, 16 bits, no
  // extra bytes.
  WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
  AM_MEDIA_TYPE type{};
};

// A media-type argument: the PCM type, null, a type of no format, or one whose format is cut short.
const AM_MEDIA_TYPE* DrawMediaType(PlatformSource& s, const char* name, PcmType& pcm, AM_MEDIA_TYPE& other) {
  // other starts as a full copy of the PCM type, so cases 2 and 3 change only what they set, and
  // its pbFormat still points at pcm.format. Both pcm and other must outlive the call the result
  // goes to. Choice 0 returns the PCM type itself and 1 returns null.
  other = pcm.type;
  switch (s.Choice(name, 4)) {
    case 1:
      return nullptr;
    case 2:
      // A GUID_NULL format type with zero size and a null pointer gives a type with no format
      // block at all.
      other.formattype = GUID_NULL;
      other.cbFormat = 0;
      other.pbFormat = nullptr;
      return &other;
    case 3:
      // The pointer still reaches the full PCM format; only its stated size drops to 4 bytes.
      other.cbFormat = 4;
      return &other;
    default:
      return &pcm.type;
  }
}

// The filter's first pin of the direction, one reference for the caller (null when none).
IPin* PinOf(IBaseFilter* filter, PIN_DIRECTION wanted) {
  // Held owns the enumerator and lets it go on every return. A null filter or a failed EnumPins
  // gives null.
  Held<IEnumPins> pins;
  if (!filter || FAILED(filter->EnumPins(&pins.object))) return nullptr;
  IPin* pin = nullptr;
  // Next with a count of 1 may take a null fetched pointer. Any result but S_OK ends the walk.
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION direction;
    // A pin whose direction query fails is treated as the wrong direction. Each pin that is not
    // returned is released, so only the returned pin keeps the reference Next added.
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) return pin;
    pin->Release();
  }
  return nullptr;
}

// The graph manager with an MPEG-audio file rendered: the file source, the decoder and the audio
// renderer, and their pins; a null renderer and a loaded file source outside the graph; the system
// clock.
struct MediaObjects {
  // With render false the graph stays empty. The source, decoder and renderer and their four pins
  // stay null, and no failure is reported for them; this is what the entries built with
  // MediaObjects o(false) work with.
  explicit MediaObjects(bool render = true) {
    // Registering the framework classes, choosing the silent driver and turning on manual mixing
    // all come before any object is made. The renderer that RenderFile builds is then made under
    // those settings and mixes when an entry calls MixSoundFrames.
    RegisterMediaFrameworkClasses();
    platform::testing::UseSoundDriver("dummy");
    platform::testing::UseManualSoundMixing(true);
    // Each object is asked for the one interface the entries use most. A failed CoCreateInstance
    // leaves its Held empty, which the check below catches.
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterGraph2, graph.Out());
    CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock, clock.Out());
    CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, nullRenderer.Out());
    CoCreateInstance(CLSID_FileSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, looseSource.Out());
    // On any creation failure the constructor stops after one report. The remaining members stay
    // null, and every entry checks its object before calling it.
    if (!graph || !clock || !nullRenderer || !looseSource) {
      ReportFixtureFailure("the graph manager, the clock or a filter was not made");
      return;
    }
    // The loose source loads the same file but is never added to the graph. A failed Load is not
    // checked, and the loader reference goes at the end of this block.
    Held<IFileSourceFilter> loader;
    loader.From<IFileSourceFilter>(looseSource.object, IID_IFileSourceFilter);
    if (loader) loader->Load(SoundFile().c_str(), nullptr);
    // The pins of the two filters outside the graph are found before rendering, so they exist
    // whether or not the graph is rendered.
    looseOutput.object = PinOf(looseSource.object, PINDIR_OUTPUT);
    nullInput.object = PinOf(nullRenderer.object, PINDIR_INPUT);
    // RenderFile builds the file source, the decoder and the audio renderer inside the graph. A
    // failure stops the constructor before the slots below are filled.
    if (render && FAILED(graph->RenderFile(SoundFile().c_str(), nullptr))) {
      ReportFixtureFailure("the sound file was not rendered");
      return;
    }
    Held<IEnumFilters> filters;
    // The enumerator is taken whether or not the file was rendered; with render false it walks an
    // empty graph. The loop below is guarded on it because EnumFilters' result is not checked.
    graph->EnumFilters(&filters.object);
    IBaseFilter* filter = nullptr;
    while (filters && filters->Next(1, &filter, nullptr) == S_OK) {
      CLSID classId{};
      filter->GetClassID(&classId);
      Held<IFileSourceFilter> fileSource;
      fileSource.From<IFileSourceFilter>(filter, IID_IFileSourceFilter);
      // A filter answering IFileSourceFilter becomes the source, one whose class id is the MPEG
      // audio decoder's becomes the decoder, and any other becomes the renderer. Reset drops
      // whatever the slot held before the filter goes in, so if several filters fell into one
      // slot, the last one enumerated would stay.
      Held<IBaseFilter>& slot = fileSource ? source : classId == CLSID_MpegAudioDecoder ? decoder : renderer;
      slot.Reset();
      // Storing the pointer directly keeps the reference Next added, so each slot holds one
      // reference of its own.
      slot.object = filter;
    }
    // Pins are looked up only after all the slots are filled. PinOf on a null filter gives null,
    // and the check below reports it only when the file was meant to be rendered.
    sourceOutput.object = PinOf(source.object, PINDIR_OUTPUT);
    decoderInput.object = PinOf(decoder.object, PINDIR_INPUT);
    decoderOutput.object = PinOf(decoder.object, PINDIR_OUTPUT);
    rendererInput.object = PinOf(renderer.object, PINDIR_INPUT);
    if (render && (!sourceOutput || !decoderInput || !decoderOutput || !rendererInput))
      ReportFixtureFailure("the rendered graph lacks a filter or a pin");
  }
  // Pins go first. Then the graph is stopped through IMediaControl, so a graph an entry left
  // running is stopped before the filters, the graph, the clock and the loose filters are let go.
  // Last, the sound switches the constructor set are put back.
  ~MediaObjects() {
    for (Held<IPin>* pin : {&sourceOutput, &decoderInput, &decoderOutput, &rendererInput, &looseOutput, &nullInput})
      pin->Reset();
    if (graph) graph->QueryInterface(IID_IMediaControl, control.Out());
    if (control) control->Stop();
    control.Reset();
    source.Reset();
    decoder.Reset();
    renderer.Reset();
    // The filters' references are dropped before the graph's own.
    graph.Reset();
    clock.Reset();
    nullRenderer.Reset();
    looseSource.Reset();
    platform::testing::ResetSoundSwitches();
  }
  // A filter argument or object: each filter of the graph, the ones outside it, or null.
  IBaseFilter* DrawFilter(PlatformSource& s, const char* name, int ordinary) {
    // The swap maps choice 0 to `ordinary` and choice `ordinary` to index 0, so each of the six
    // entries, null included, is reached by exactly one choice. With ordinary 4: choice 0 gives
    // the null renderer, 4 the audio renderer, 1 null, and 2, 3 and 5 the source, the decoder and
    // the loose source.
    IBaseFilter* const filters[] = {renderer.object,     nullptr,           source.object, decoder.object,
                                    nullRenderer.object, looseSource.object};
    const int choice = s.Choice(name, 6);
    return filters[choice == 0 ? ordinary : choice == ordinary ? 0 : choice];
  }
  // A pin argument or object, `ordinary` first: every pin of the graph, the loose ones, or null.
  IPin* DrawPin(PlatformSource& s, const char* name, int ordinary, bool nullable = true) {
    // Index 6 is null and is reachable only when nullable allows seven choices. With ordinary 3
    // and nullable false, choices 0 to 5 give the renderer's input, the decoder's input, the
    // decoder's output, the source's output, the loose output and the null renderer's input: six
    // pins and no null.
    IPin* const pins[] = {sourceOutput.object,
                          decoderInput.object,
                          decoderOutput.object,
                          rendererInput.object,
                          looseOutput.object,
                          nullInput.object,
                          nullptr};
    const int choice = s.Choice(name, nullable ? 7 : 6);
    return pins[choice == 0 ? ordinary : choice == ordinary ? 0 : choice];
  }
  template <typename Interface>
  void Query(Held<Interface>& out, IUnknown* object, const IID& iid) {
    out.template From<Interface>(object, iid);
    if (object && !out) ReportFixtureFailure("an object answers no interface the entry needs");
  }
  Held<IFilterGraph2> graph;
  Held<IMediaControl> control;
  Held<IReferenceClock> clock;
  // Slots filled from the rendered graph, plus the null renderer and the loose source, which stay
  // outside it.
  Held<IBaseFilter> source, decoder, renderer, nullRenderer, looseSource;
  // Pins found by PinOf, one reference each. The destructor resets them before any filter.
  Held<IPin> sourceOutput, decoderInput, decoderOutput, rendererInput, looseOutput, nullInput;
};

// An allocator of the class the stand-in makes, committed, with one sample taken from it.
struct AllocatorObjects {
  // With takeSample false, the allocator is committed with both buffers free, for entries that
  // take or return buffers themselves.
  explicit AllocatorObjects(bool takeSample = true) {
    RegisterMediaFrameworkClasses();
    // A failed creation stops here with one report, and sample and sample2 stay empty.
    CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, allocator.Out());
    if (!allocator) {
      ReportFixtureFailure("the memory allocator was not made");
      return;
    }
    // Two buffers of 4096 bytes, alignment 1, no prefix. With two buffers, an entry can still get
    // one while the fixture holds its sample.
    ALLOCATOR_PROPERTIES request{2, 4096, 1, 0}, actual{};
    allocator->SetProperties(&request, &actual);
    // Commit has to come before GetBuffer hands out samples; the destructor's Decommit undoes it.
    allocator->Commit();
    if (takeSample && FAILED(allocator->GetBuffer(&sample.object, nullptr, nullptr, 0)))
      ReportFixtureFailure("the allocator gave no sample");
    // sample2 stays empty when the sample answers no IMediaSample2, and the IMediaSample2 entries
    // check it.
    if (sample) sample->QueryInterface(IID_IMediaSample2, sample2.Out());
  }
  // The sample and its IMediaSample2 view go back before Decommit, so the allocator is not
  // decommitted with the fixture's buffer still lent out.
  ~AllocatorObjects() {
    sample2.Reset();
    sample.Reset();
    if (allocator) allocator->Decommit();
  }
  Held<IMemAllocator> allocator;
  Held<IMediaSample> sample;
  Held<IMediaSample2> sample2;
};

// Size draws an unsigned 64-bit value; a draw above the signed range becomes a negative time in
// the conversion.
REFERENCE_TIME DrawTime(PlatformSource& s, const char* name, REFERENCE_TIME ordinary) {
  return static_cast<REFERENCE_TIME>(s.Size(name, static_cast<uint64_t>(ordinary)));
}

// A time format argument: media time, one the objects do not take, the null GUID, or null.
const GUID* DrawTimeFormat(PlatformSource& s, const char* name) {
  // The array's order makes choice 0 media time, 1 the other format, 2 GUID_NULL and 3 null.
  static constexpr GUID kOther = {0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
  const GUID* const formats[] = {&TIME_FORMAT_MEDIA_TIME, &kOther, &GUID_NULL, nullptr};
  return formats[s.Choice(name, 4)];
}

// The seeking pass-through of the class the stand-in makes, on the audio renderer's input pin (the
// decoder upstream answers it): the object of IMediaPosition and IDispatch, and a second IMediaSeeking.
struct PassThrough {
  // A failed Init is reported as the same fixture failure as a pass-through that was not made.
  // When the graph was not rendered, the pin handed to Init is null.
  explicit PassThrough(MediaObjects& o) {
    CoCreateInstance(CLSID_SeekingPassThru, nullptr, CLSCTX_INPROC_SERVER, IID_ISeekingPassThru, passThru.Out());
    if (!passThru || FAILED(passThru->Init(TRUE, o.rendererInput.object)))
      ReportFixtureFailure("the seeking pass-through was not made");
  }
  Held<ISeekingPassThru> passThru;
};

// The seeking object: the graph manager's or the pass-through's.
struct SeekingUnderTest {
  // Choice 1 seeks through the pass-through, and any other choice through the graph manager.
  // through is declared first, so it exists when the body queries it, and seeking is released
  // before it on destruction.
  SeekingUnderTest(PlatformSource& s, MediaObjects& o) : through(o) {
    IUnknown* object = s.Choice("this", 2) == 1 ? static_cast<IUnknown*>(through.passThru.object) : o.graph.object;
    o.Query(seeking, object, IID_IMediaSeeking);
  }
  PassThrough through;
  Held<IMediaSeeking> seeking;
};

struct PositionUnderTest {
  // Always takes the pass-through's IMediaPosition; Query reports a missing interface.
  explicit PositionUnderTest(MediaObjects& o) : through(o) {
    o.Query(position, through.passThru.object, IID_IMediaPosition);
  }
  PassThrough through;
  Held<IMediaPosition> position;
};

constexpr DWORD kSeekingFlags[] = {AM_SEEKING_AbsolutePositioning, AM_SEEKING_NoPositioning,
                                   AM_SEEKING_RelativePositioning, AM_SEEKING_PositioningBitsMask};

DWORD DrawSeekingFlags(PlatformSource& s, const char* name) {
  // 0x4 to 0x20 are single bits outside the four positioning values, drawn as they stand.
  return static_cast<DWORD>(
      s.Value(name, {kSeekingFlags[0], kSeekingFlags[1], kSeekingFlags[2], kSeekingFlags[3], 0x4, 0x8, 0x10, 0x20}));
}

// EC_COMPLETE is the code the RestoreDefaultHandling entry cancels first, so drawing it there
// restores a handling that was cancelled. Zero is drawn beside the named codes.
LONG DrawEventCode(PlatformSource& s, const char* name) {
  return static_cast<LONG>(s.Value(name, {EC_COMPLETE, EC_ERRORABORT, EC_QUALITY_CHANGE, EC_WINDOW_DESTROYED, 0}));
}

// The enumerators of the three kinds, made for a call.
struct EnumeratorObjects {
  // Takes the decoder's pins, the media types of the decoder's input pin and the graph's filters.
  // Any one missing gives a single report, and each entry skips the enumerator that is null.
  explicit EnumeratorObjects(MediaObjects& o) {
    if (o.decoder) o.decoder->EnumPins(&pins.object);
    if (o.decoderInput) o.decoderInput->EnumMediaTypes(&types.object);
    if (o.graph) o.graph->EnumFilters(&filters.object);
    if (!pins || !types || !filters) ReportFixtureFailure("an enumerator was not made");
  }
  Held<IEnumPins> pins;
  Held<IEnumMediaTypes> types;
  Held<IEnumFilters> filters;
};

// These texts go into LEFT_OUT entries as the reason each method is not called.
constexpr char kNoMapper[] =
    "no class of the stand-in makes a filter mapper (CLSID_FilterMapper is registered by none)";
constexpr char kNoTypeLibrary[] =
    "the stand-in has no automation library: OleAut32.dll does not load, so no type library or type information exists";
constexpr char kNoQualProp[] =
    "only the movies' video renderer answers it, and no class id makes that renderer: it is reached through the "
    "library's movie calls";
constexpr char kProgramsOwn[] =
    "implemented by the program that asks the allocator to notify it, never by the stand-in";

// A program's notification of samples coming back to an allocator; it lives as long as the process.
class CountingNotify final : public IMemAllocatorNotifyCallbackTemp {
 public:
  // Answers only IID_IUnknown, handing back this without counting. Any other iid, the notify
  // interface's included, gets E_NOINTERFACE with *object set to null, and a null out pointer gets
  // E_POINTER.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = iid == IID_IUnknown ? this : nullptr;
    return *object ? S_OK : E_NOINTERFACE;
  }
  // Returns fixed values instead of keeping a count: the object is a static in the SetNotify entry
  // and is never deleted, so AddRef and Release only need to return.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  // Counts each sample the allocator reports as returned. The static instance keeps the count
  // across runs of the entry.
  HRESULT NotifyRelease() override {
    ++released;
    return S_OK;
  }
  int released = 0;
};

// The class object of the null renderer, as the media framework registers it.
using NullRendererClass = FrameworkClass<Z_CNullRenderer::CreateInstance>;

}  // namespace

// Built on the first call and shared afterwards. Every body makes its own MediaObjects or
// AllocatorObjects, so each call starts from a freshly rendered graph or a freshly committed
// allocator, and the fixtures' destructors undo them when the lambda returns.
const std::vector<PlatformCall>& MediaObjectCalls() {
  // The Connect, ConnectDirect and IPin::Connect entries first add the null renderer and cut the
  // decoder-to-renderer link, so the ordinary pair is free and in one graph: DrawPin index 2, the
  // decoder's output, and 5, the null renderer's input. Render and RenderEx add the loose source,
  // so their ordinary output, index 4, belongs to a graph filter. ReleaseBuffer clears the
  // fixture's pointer before handing the sample over, so AllocatorObjects does not release it
  // again.
  static const std::vector<PlatformCall> table = {
    // ---- IFilterGraph ----
    METHOD(IFilterGraph, AddFilter, "dshow.h", MediaObjects o; IBaseFilter* filter = o.DrawFilter(s, "filter", 4);
           WideText name(s, "name", "Second renderer"); if (o.graph) o.graph->AddFilter(filter, name.text.c_str());),
    METHOD(IFilterGraph, RemoveFilter, "dshow.h", MediaObjects o; IBaseFilter* filter = o.DrawFilter(s, "filter", 0);
           if (o.graph) o.graph->RemoveFilter(filter);),
    METHOD(IFilterGraph, EnumFilters, "dshow.h", MediaObjects o; Held<IEnumFilters> filters;
           IEnumFilters** out = s.Nullable("filters", &filters.object); if (o.graph) o.graph->EnumFilters(out);),
    METHOD(IFilterGraph, FindFilterByName, "dshow.h", MediaObjects o; WideText name(s, "name", "MPEG Audio Decoder");
           Held<IBaseFilter> filter; IBaseFilter** out = s.Nullable("filter", &filter.object);
           if (o.graph) o.graph->FindFilterByName(name.text.c_str(), out);),
    METHOD(IFilterGraph, ConnectDirect, "dshow.h", MediaObjects o;
           if (o.graph) o.graph->AddFilter(o.nullRenderer.object, u"Null");
           if (o.decoderOutput) o.decoderOutput->Disconnect(); if (o.rendererInput) o.rendererInput->Disconnect();
           IPin* output = o.DrawPin(s, "output", 2); IPin* input = o.DrawPin(s, "input", 5); PcmType pcm;
           AM_MEDIA_TYPE other; const AM_MEDIA_TYPE* type = DrawMediaType(s, "type", pcm, other);
           if (o.graph) o.graph->ConnectDirect(output, input, type);),
    METHOD(IFilterGraph, Reconnect, "dshow.h", MediaObjects o; IPin* pin = o.DrawPin(s, "pin", 2);
           if (o.graph) o.graph->Reconnect(pin);),
    METHOD(IFilterGraph, Disconnect, "dshow.h", MediaObjects o; IPin* pin = o.DrawPin(s, "pin", 3);
           if (o.graph) o.graph->Disconnect(pin);),
    METHOD(IFilterGraph, SetDefaultSyncSource, "dshow.h", MediaObjects o(s.Choice("this rendered", 2) == 0);
           if (o.graph) o.graph->SetDefaultSyncSource();),

    // ---- IGraphBuilder ----
    METHOD(IGraphBuilder, Connect, "dshow.h", MediaObjects o;
           if (o.graph) o.graph->AddFilter(o.nullRenderer.object, u"Null");
           if (o.decoderOutput) o.decoderOutput->Disconnect(); if (o.rendererInput) o.rendererInput->Disconnect();
           IPin* output = o.DrawPin(s, "output", 2); IPin* input = o.DrawPin(s, "input", 5);
           if (o.graph) o.graph->Connect(output, input);),
    METHOD(IGraphBuilder, Render, "dshow.h", MediaObjects o;
           if (o.graph) o.graph->AddFilter(o.looseSource.object, u"Loose"); IPin* output = o.DrawPin(s, "output", 4);
           if (o.graph) o.graph->Render(output);),
    METHOD(IGraphBuilder, RenderFile, "dshow.h", MediaObjects o(false); const int which = s.Choice("file", 3);
           WideText drawn(s, "file (text)", "sweep.bin"); const char16_t* file = which == 1   ? nullptr
                                                                                 : which == 2 ? drawn.text.c_str()
                                                                                              : SoundFile().c_str();
           const char16_t* playList = s.Choice("playList", 2) == 1 ? u"list" : nullptr;
           if (o.graph) o.graph->RenderFile(file, playList);),
    METHOD(IGraphBuilder, AddSourceFilter, "dshow.h", MediaObjects o(false); WideText file(s, "file", "sweep.bin");
           WideText filterName(s, "filterName", "Source"); const char16_t* name = filterName.text.c_str();
           Held<IBaseFilter> filter; IBaseFilter** out = s.Nullable("filter", &filter.object);
           if (o.graph) o.graph->AddSourceFilter(file.text.c_str(), name, out);),
    METHOD(IGraphBuilder, SetLogFile, "dshow.h", MediaObjects o(false);
           const DWORD_PTR file = static_cast<DWORD_PTR>(s.Size("file", 0)); if (o.graph) o.graph->SetLogFile(file);),
    METHOD(
        IGraphBuilder, Abort, "dshow.h", MediaObjects o; if (o.graph) {
          // Abort comes first, so ShouldOperationContinue is asked after a cancel was requested.
          o.graph->Abort();
          o.graph->ShouldOperationContinue();
        }),
    METHOD(IGraphBuilder, ShouldOperationContinue, "dshow.h", MediaObjects o;
           if (o.graph) o.graph->ShouldOperationContinue();),

    // ---- IFilterGraph2 ----
    METHOD(IFilterGraph2, AddSourceFilterForMoniker, "dshow.h", MediaObjects o(false);
           WideText filterName(s, "filterName", "Source"); Held<IBaseFilter> filter;
           IBaseFilter** out = s.Nullable("filter", &filter.object);
           if (o.graph) o.graph->AddSourceFilterForMoniker(nullptr, nullptr, filterName.text.c_str(), out);),
    METHOD(IFilterGraph2, ReconnectEx, "dshow.h", MediaObjects o; IPin* pin = o.DrawPin(s, "pin", 2); PcmType pcm;
           AM_MEDIA_TYPE other; const AM_MEDIA_TYPE* type = DrawMediaType(s, "type", pcm, other);
           if (o.graph) o.graph->ReconnectEx(pin, type);),
    METHOD(IFilterGraph2, RenderEx, "dshow.h", MediaObjects o;
           if (o.graph) o.graph->AddFilter(o.looseSource.object, u"Loose"); IPin* output = o.DrawPin(s, "output", 4);
           const DWORD flags = static_cast<DWORD>(s.Value("flags", {0, 1, 2})); DWORD context = 0;
           DWORD* contextPointer = s.Nullable("context", &context);
           if (o.graph) o.graph->RenderEx(output, flags, contextPointer);),

    // ---- IMediaControl ----
    METHOD(IMediaControl, Run, "dshow.h", MediaObjects o(s.Choice("this rendered", 2) == 0); Held<IMediaControl> c;
           o.Query(c, o.graph.object, IID_IMediaControl);
           if (c && SUCCEEDED(c->Run())) platform::testing::MixSoundFrames(4096);),
    METHOD(IMediaControl, Pause, "dshow.h", MediaObjects o(s.Choice("this rendered", 2) == 0); Held<IMediaControl> c;
           o.Query(c, o.graph.object, IID_IMediaControl); if (c) c->Pause();),
    METHOD(
        IMediaControl, Stop, "dshow.h", MediaObjects o; Held<IMediaControl> c;
        o.Query(c, o.graph.object, IID_IMediaControl); const bool running = s.Choice("this running", 2) == 0; if (c) {
          // Choice 0 runs the graph first, so Stop meets a running graph; choice 1 stops a graph
          // that was never run.
          if (running) c->Run();
          c->Stop();
        }),
    METHOD(IMediaControl, GetState, "dshow.h", MediaObjects o; Held<IMediaControl> c;
           o.Query(c, o.graph.object, IID_IMediaControl); if (c) c->Pause();
           const LONG timeout = s.Int("timeoutMilliseconds", 100); OAFilterState state = 0;
           OAFilterState* pointer = s.Nullable("state", &state); if (c) c->GetState(timeout, pointer);),
    METHOD(IMediaControl, RenderFile, "dshow.h", MediaObjects o(false); Held<IMediaControl> c;
           o.Query(c, o.graph.object, IID_IMediaControl); const int which = s.Choice("file", 3);
           WideText drawn(s, "file (text)", "sweep.bin"); const char16_t* file = which == 1   ? nullptr
                                                                                 : which == 2 ? drawn.text.c_str()
                                                                                              : SoundFile().c_str();
           if (c) c->RenderFile(file);),
    METHOD(
        IMediaControl, StopWhenReady, "dshow.h", MediaObjects o; Held<IMediaControl> c;
        o.Query(c, o.graph.object, IID_IMediaControl); const bool running = s.Choice("this running", 2) == 0; if (c) {
          // As in the Stop entry, choice 0 has StopWhenReady meet a running graph and choice 1 a
          // stopped one.
          if (running) c->Run();
          c->StopWhenReady();
        }),

    // ---- IMediaEvent and IMediaEventSink ----
    METHOD(IMediaEvent, GetEventHandle, "dshow.h", MediaObjects o; Held<IMediaEvent> e;
           o.Query(e, o.graph.object, IID_IMediaEvent); OAEVENT event = 0;
           OAEVENT* pointer = s.Nullable("event", &event); if (e) e->GetEventHandle(pointer);),
    METHOD(IMediaEvent, GetEvent, "dshow.h", MediaObjects o; Held<IMediaEvent> e; Held<IMediaEventSink> sink;
           o.Query(e, o.graph.object, IID_IMediaEvent); o.Query(sink, o.graph.object, IID_IMediaEventSink);
           if (sink) sink->Notify(EC_QUALITY_CHANGE, 1, 2); LONG code = 0; LONG_PTR first = 0, second = 0;
           LONG* codePointer = s.Nullable("code", &code); LONG_PTR* firstPointer = s.Nullable("first", &first);
           LONG_PTR* secondPointer = s.Nullable("second", &second);
           const LONG timeout = s.Int("timeoutMilliseconds", 0);
           if (e && SUCCEEDED(e->GetEvent(codePointer, firstPointer, secondPointer, timeout)))
               e->FreeEventParams(code, first, second);),
    METHOD(IMediaEvent, WaitForCompletion, "dshow.h", MediaObjects o; Held<IMediaEvent> e;
           o.Query(e, o.graph.object, IID_IMediaEvent); const LONG timeout = s.Int("timeoutMilliseconds", 0);
           LONG code = 0; LONG* pointer = s.Nullable("code", &code); if (e) e->WaitForCompletion(timeout, pointer);),
    METHOD(IMediaEvent, CancelDefaultHandling, "dshow.h", MediaObjects o; Held<IMediaEvent> e;
           o.Query(e, o.graph.object, IID_IMediaEvent); const LONG code = DrawEventCode(s, "code");
           if (e) e->CancelDefaultHandling(code);),
    METHOD(IMediaEvent, RestoreDefaultHandling, "dshow.h", MediaObjects o; Held<IMediaEvent> e;
           o.Query(e, o.graph.object, IID_IMediaEvent); if (e) e->CancelDefaultHandling(EC_COMPLETE);
           const LONG code = DrawEventCode(s, "code"); if (e) e->RestoreDefaultHandling(code);),
    METHOD(IMediaEvent, FreeEventParams, "dshow.h", MediaObjects o; Held<IMediaEvent> e;
           o.Query(e, o.graph.object, IID_IMediaEvent); const LONG code = DrawEventCode(s, "code");
           const LONG_PTR first = static_cast<LONG_PTR>(s.Size("first", 0));
           const LONG_PTR second = static_cast<LONG_PTR>(s.Size("second", 0));
           if (e) e->FreeEventParams(code, first, second);),
    METHOD(IMediaEventSink, Notify, "dshow.h", MediaObjects o; Held<IMediaEventSink> sink; Held<IMediaEvent> e;
           o.Query(sink, o.graph.object, IID_IMediaEventSink); o.Query(e, o.graph.object, IID_IMediaEvent);
           const LONG code = DrawEventCode(s, "eventCode");
           const LONG_PTR first = static_cast<LONG_PTR>(s.Size("first", 0));
           const LONG_PTR second = static_cast<LONG_PTR>(s.Size("second", 0));
           if (sink) sink->Notify(code, first, second); LONG taken = 0; LONG_PTR one = 0, two = 0;
           while (e && e->GetEvent(&taken, &one, &two, 0) == S_OK) e->FreeEventParams(taken, one, two);),

    // ---- IBasicAudio ----
    METHOD(IBasicAudio, put_Volume, "dshow.h", MediaObjects o; Held<IBasicAudio> a;
           o.Query(a, o.graph.object, IID_IBasicAudio);
           const LONG volume = static_cast<LONG>(s.Value("volume", {-600, -10000, 0})); if (a) a->put_Volume(volume);),
    METHOD(IBasicAudio, get_Volume, "dshow.h", MediaObjects o; Held<IBasicAudio> a;
           o.Query(a, o.graph.object, IID_IBasicAudio); LONG volume = 0; LONG* pointer = s.Nullable("volume", &volume);
           if (a) a->get_Volume(pointer);),
    METHOD(IBasicAudio, put_Balance, "dshow.h", MediaObjects o; Held<IBasicAudio> a;
           o.Query(a, o.graph.object, IID_IBasicAudio);
           const LONG balance = static_cast<LONG>(s.Value("balance", {300, -10000, 0, 10000}));
           if (a) a->put_Balance(balance);),
    METHOD(IBasicAudio, get_Balance, "dshow.h", MediaObjects o; Held<IBasicAudio> a;
           o.Query(a, o.graph.object, IID_IBasicAudio); LONG balance = 0;
           LONG* pointer = s.Nullable("balance", &balance); if (a) a->get_Balance(pointer);),

    // ---- IPersist and IMediaFilter: the graph manager and each filter ----
    METHOD(IPersist, GetClassID, "dshow.h", MediaObjects o; const int which = s.Choice("this", 5);
           IUnknown* const objects[] = {o.graph.object, o.source.object, o.decoder.object, o.renderer.object,
                                        o.clock.object};
           Held<IPersist> p; p.From<IPersist>(objects[which], IID_IPersist); CLSID classId{};
           CLSID* pointer = s.Nullable("classId", &classId); if (p) p->GetClassID(pointer);),
    METHOD(
        IMediaFilter, Stop, "dshow.h", MediaObjects o; Held<IMediaFilter> f; o.Query(
            f, s.Choice("this", 2) == 1 ? static_cast<IUnknown*>(o.decoder.object) : o.graph.object, IID_IMediaFilter);
        if (f) {
          // Run(0) comes first, so Stop acts on a running graph or decoder rather than one already
          // stopped.
          f->Run(0);
          f->Stop();
        }),
    METHOD(IMediaFilter, Pause, "dshow.h", MediaObjects o; Held<IMediaFilter> f; o.Query(
        f, s.Choice("this", 2) == 1 ? static_cast<IUnknown*>(o.decoder.object) : o.graph.object, IID_IMediaFilter);
           if (f) f->Pause();),
    METHOD(
        IMediaFilter, Run, "dshow.h", MediaObjects o; Held<IMediaFilter> f; o.Query(
            f, s.Choice("this", 2) == 1 ? static_cast<IUnknown*>(o.renderer.object) : o.graph.object, IID_IMediaFilter);
        const REFERENCE_TIME start = DrawTime(s, "start", 0); if (f && SUCCEEDED(f->Run(start))) {
          // Frames are mixed by hand while the filter runs, because the constructor turned manual
          // mixing on. The filter is then stopped again before teardown.
          platform::testing::MixSoundFrames(2048);
          f->Stop();
        }),
    METHOD(IMediaFilter, GetState, "dshow.h", MediaObjects o; Held<IMediaFilter> f; o.Query(
        f, s.Choice("this", 2) == 1 ? static_cast<IUnknown*>(o.renderer.object) : o.graph.object, IID_IMediaFilter);
           if (f) f->Pause(); const DWORD timeout = s.Unsigned("timeoutMilliseconds", 50); FILTER_STATE state{};
           FILTER_STATE* pointer = s.Nullable("state", &state); if (f) f->GetState(timeout, pointer);),
    METHOD(
        IMediaFilter, SetSyncSource, "dshow.h", MediaObjects o; Held<IMediaFilter> f; o.Query(
            f, s.Choice("this", 2) == 1 ? static_cast<IUnknown*>(o.renderer.object) : o.graph.object, IID_IMediaFilter);
        IReferenceClock* clock = s.Nullable("clock", o.clock.object); if (f && SUCCEEDED(f->SetSyncSource(clock))) {
          // Running with the clock just set, possibly none, lets 1024 mixed frames stream under
          // that sync source before the stop.
          f->Run(0);
          platform::testing::MixSoundFrames(1024);
          f->Stop();
        }),
    METHOD(IMediaFilter, GetSyncSource, "dshow.h", MediaObjects o; Held<IMediaFilter> f; o.Query(
        f, s.Choice("this", 2) == 1 ? static_cast<IUnknown*>(o.renderer.object) : o.graph.object, IID_IMediaFilter);
           if (f) f->SetSyncSource(o.clock.object); Held<IReferenceClock> clock;
           IReferenceClock** out = s.Nullable("clock", &clock.object); if (f) f->GetSyncSource(out);),

    // ---- IMediaSeeking: the graph manager's and the decoder's output pin's ----
    METHOD(IMediaSeeking, GetCapabilities, "dshow_position.h", MediaObjects o; SeekingUnderTest u(s, o);
           DWORD value = 0; DWORD* pointer = s.Nullable("capabilities", &value);
           if (u.seeking) u.seeking->GetCapabilities(pointer);),
    METHOD(IMediaSeeking, CheckCapabilities, "dshow_position.h", MediaObjects o; SeekingUnderTest u(s, o);
           DWORD value = static_cast<DWORD>(s.Value("*capabilities", {3, 0, 0xFFFFFFFF, 0x80}));
           DWORD* pointer = s.Nullable("capabilities", &value); if (u.seeking) u.seeking->CheckCapabilities(pointer);),
    METHOD(IMediaSeeking, IsFormatSupported, "dshow_position.h", MediaObjects o; SeekingUnderTest u(s, o);
           const GUID* pointer = DrawTimeFormat(s, "format"); if (u.seeking) u.seeking->IsFormatSupported(pointer);),
    METHOD(IMediaSeeking, QueryPreferredFormat, "dshow_position.h", MediaObjects o; SeekingUnderTest u(s, o);
           GUID format{}; GUID* pointer = s.Nullable("format", &format);
           if (u.seeking) u.seeking->QueryPreferredFormat(pointer);),
    METHOD(IMediaSeeking, GetTimeFormat, "dshow_position.h", MediaObjects o; SeekingUnderTest u(s, o); GUID format{};
           GUID* pointer = s.Nullable("format", &format); if (u.seeking) u.seeking->GetTimeFormat(pointer);),
    METHOD(IMediaSeeking, IsUsingTimeFormat, "dshow_position.h", MediaObjects o; SeekingUnderTest u(s, o);
           const GUID* pointer = DrawTimeFormat(s, "format"); if (u.seeking) u.seeking->IsUsingTimeFormat(pointer);),
    METHOD(
        IMediaSeeking, SetTimeFormat, "dshow_position.h", MediaObjects o; SeekingUnderTest u(s, o);
        const GUID* pointer = DrawTimeFormat(s, "format");
        if (u.seeking && SUCCEEDED(u.seeking->SetTimeFormat(pointer))) {
          // Reading the position after a successful change reads it in the new format.
          LONGLONG position = 0;
          u.seeking->GetCurrentPosition(&position);
        }),
    METHOD(IMediaSeeking, GetDuration, "dshow_position.h", MediaObjects o; SeekingUnderTest u(s, o); LONGLONG value = 0;
           LONGLONG* pointer = s.Nullable("duration", &value); if (u.seeking) u.seeking->GetDuration(pointer);),
    METHOD(IMediaSeeking, GetStopPosition, "dshow_position.h", MediaObjects o; SeekingUnderTest u(s, o);
           LONGLONG value = 0; LONGLONG* pointer = s.Nullable("stop", &value);
           if (u.seeking) u.seeking->GetStopPosition(pointer);),
    METHOD(IMediaSeeking, GetCurrentPosition, "dshow_position.h", MediaObjects o; SeekingUnderTest u(s, o);
           LONGLONG value = 0; LONGLONG* pointer = s.Nullable("current", &value);
           if (u.seeking) u.seeking->GetCurrentPosition(pointer);),
    METHOD(IMediaSeeking, ConvertTimeFormat, "dshow_position.h", MediaObjects o; SeekingUnderTest u(s, o);
           LONGLONG target = 0; LONGLONG* targetPointer = s.Nullable("target", &target);
           const GUID* targetFormat = DrawTimeFormat(s, "targetFormat");
           const LONGLONG source = DrawTime(s, "source", 10000000);
           const GUID* sourceFormat = DrawTimeFormat(s, "sourceFormat");
           if (u.seeking) u.seeking->ConvertTimeFormat(targetPointer, targetFormat, source, sourceFormat);),
    METHOD(
        IMediaSeeking, SetPositions, "dshow_position.h", MediaObjects o; SeekingUnderTest u(s, o);
        LONGLONG current = DrawTime(s, "*current", 1000000); LONGLONG* currentPointer = s.Nullable("current", &current);
        const DWORD currentFlags = DrawSeekingFlags(s, "currentFlags"); LONGLONG stop = DrawTime(s, "*stop", 5000000);
        LONGLONG* stopPointer = s.Nullable("stop", &stop); const DWORD stopFlags = DrawSeekingFlags(s, "stopFlags");
        if (u.seeking && SUCCEEDED(u.seeking->SetPositions(currentPointer, currentFlags, stopPointer, stopFlags)) &&
            o.graph) {
          // A successful seek is followed by running the whole graph and mixing 2048 frames, so
          // playback starts from the positions just set.
          Held<IMediaControl> c;
          o.Query(c, o.graph.object, IID_IMediaControl);
          if (c && SUCCEEDED(c->Run())) platform::testing::MixSoundFrames(2048);
        }),
    METHOD(IMediaSeeking, GetPositions, "dshow_position.h", MediaObjects o; SeekingUnderTest u(s, o);
           LONGLONG current = 0, stop = 0; LONGLONG* currentPointer = s.Nullable("current", &current);
           LONGLONG* stopPointer = s.Nullable("stop", &stop);
           if (u.seeking) u.seeking->GetPositions(currentPointer, stopPointer);),
    METHOD(IMediaSeeking, GetAvailable, "dshow_position.h", MediaObjects o; SeekingUnderTest u(s, o);
           LONGLONG earliest = 0, latest = 0; LONGLONG* earliestPointer = s.Nullable("earliest", &earliest);
           LONGLONG* latestPointer = s.Nullable("latest", &latest);
           if (u.seeking) u.seeking->GetAvailable(earliestPointer, latestPointer);),
    METHOD(
        IMediaSeeking, SetRate, "dshow_position.h", MediaObjects o; SeekingUnderTest u(s, o);
        const double rate = s.Double("rate", 2.0); if (u.seeking && SUCCEEDED(u.seeking->SetRate(rate)) && o.graph) {
          // As with SetPositions, a rate that is accepted is then played: the graph runs and 2048
          // frames are mixed.
          Held<IMediaControl> c;
          o.Query(c, o.graph.object, IID_IMediaControl);
          if (c && SUCCEEDED(c->Run())) platform::testing::MixSoundFrames(2048);
        }),
    METHOD(IMediaSeeking, GetRate, "dshow_position.h", MediaObjects o; SeekingUnderTest u(s, o); double rate = 0;
           double* pointer = s.Nullable("rate", &rate); if (u.seeking) u.seeking->GetRate(pointer);),
    METHOD(IMediaSeeking, GetPreroll, "dshow_position.h", MediaObjects o; SeekingUnderTest u(s, o); LONGLONG value = 0;
           LONGLONG* pointer = s.Nullable("preroll", &value); if (u.seeking) u.seeking->GetPreroll(pointer);),

    // ---- IMediaPosition and IDispatch: the decoder's output pin's pass-through ----
    METHOD(IMediaPosition, get_Duration, "dshow_position.h", MediaObjects o; PositionUnderTest u(o); REFTIME value = 0;
           REFTIME* pointer = s.Nullable("length", &value); if (u.position) u.position->get_Duration(pointer);),
    METHOD(IMediaPosition, put_CurrentPosition, "dshow_position.h", MediaObjects o; PositionUnderTest u(o);
           const REFTIME time = s.Double("time", 0.1); if (u.position) u.position->put_CurrentPosition(time);),
    METHOD(IMediaPosition, get_CurrentPosition, "dshow_position.h", MediaObjects o; PositionUnderTest u(o);
           REFTIME value = 0; REFTIME* pointer = s.Nullable("time", &value);
           if (u.position) u.position->get_CurrentPosition(pointer);),
    METHOD(IMediaPosition, get_StopTime, "dshow_position.h", MediaObjects o; PositionUnderTest u(o); REFTIME value = 0;
           REFTIME* pointer = s.Nullable("time", &value); if (u.position) u.position->get_StopTime(pointer);),
    METHOD(IMediaPosition, put_StopTime, "dshow_position.h", MediaObjects o; PositionUnderTest u(o);
           const REFTIME time = s.Double("time", 0.2); if (u.position) u.position->put_StopTime(time);),
    METHOD(IMediaPosition, get_PrerollTime, "dshow_position.h", MediaObjects o; PositionUnderTest u(o);
           REFTIME value = 0; REFTIME* pointer = s.Nullable("time", &value);
           if (u.position) u.position->get_PrerollTime(pointer);),
    METHOD(IMediaPosition, put_PrerollTime, "dshow_position.h", MediaObjects o; PositionUnderTest u(o);
           const REFTIME time = s.Double("time", 0.0); if (u.position) u.position->put_PrerollTime(time);),
    METHOD(IMediaPosition, put_Rate, "dshow_position.h", MediaObjects o; PositionUnderTest u(o);
           const double rate = s.Double("rate", 1.5); if (u.position) u.position->put_Rate(rate);),
    METHOD(IMediaPosition, get_Rate, "dshow_position.h", MediaObjects o; PositionUnderTest u(o); double value = 0;
           double* pointer = s.Nullable("rate", &value); if (u.position) u.position->get_Rate(pointer);),
    METHOD(IMediaPosition, CanSeekForward, "dshow_position.h", MediaObjects o; PositionUnderTest u(o); LONG value = 0;
           LONG* pointer = s.Nullable("canSeek", &value); if (u.position) u.position->CanSeekForward(pointer);),
    METHOD(IMediaPosition, CanSeekBackward, "dshow_position.h", MediaObjects o; PositionUnderTest u(o); LONG value = 0;
           LONG* pointer = s.Nullable("canSeek", &value); if (u.position) u.position->CanSeekBackward(pointer);),
    METHOD(IDispatch, GetTypeInfoCount, "oleauto.h", MediaObjects o; PositionUnderTest u(o); UINT count = 0;
           UINT* pointer = s.Nullable("count", &count); if (u.position) u.position->GetTypeInfoCount(pointer);),
    METHOD(IDispatch, GetTypeInfo, "oleauto.h", MediaObjects o; PositionUnderTest u(o);
           const UINT index = s.Unsigned("index", 0); const LCID locale = s.Unsigned("locale", 0); Held<ITypeInfo> info;
           ITypeInfo** out = s.Nullable("info", &info.object);
           if (u.position) u.position->GetTypeInfo(index, locale, out);),
    METHOD(IDispatch, GetIDsOfNames, "oleauto.h", MediaObjects o; PositionUnderTest u(o);
           const IID& iid = s.Choice("iid", 2) == 1 ? IID_IUnknown : IID_NULL; WideText name(s, "names[0]", "Rate");
           LPOLESTR names[1] = {name.text.data()}; LPOLESTR* namesPointer = s.Nullable("names", names);
           const UINT count = static_cast<UINT>(s.Length("nameCount", 1, 1, false));
           const LCID locale = s.Unsigned("locale", 0); DISPID ids[1] = {}; DISPID* idsPointer = s.Nullable("ids", ids);
           if (u.position) u.position->GetIDsOfNames(iid, namesPointer, count, locale, idsPointer);),
    METHOD(IDispatch, Invoke, "oleauto.h", MediaObjects o; PositionUnderTest u(o);
           const DISPID member = s.Int("member", 1); const IID& iid = s.Choice("iid", 2) == 1 ? IID_IUnknown : IID_NULL;
           const LCID locale = s.Unsigned("locale", 0);
           const WORD flags = static_cast<WORD>(s.Value("flags", {2, 1, 4, 8, 0})); VARIANT argument{};
           DISPPARAMS parameters{&argument, nullptr, 0, 0};
           parameters.cArgs = static_cast<UINT>(s.Length("parameters.cArgs", 0, 1, false));
           DISPPARAMS* parametersPointer = s.Nullable("parameters", &parameters); VARIANT result{};
           VARIANT* resultPointer = s.Nullable("result", &result); EXCEPINFO exception{};
           EXCEPINFO* exceptionPointer = s.Nullable("exception", &exception); UINT argumentError = 0;
           UINT* argumentErrorPointer = s.Nullable("argumentError", &argumentError); if (u.position) u.position->Invoke(
               member, iid, locale, flags, parametersPointer, resultPointer, exceptionPointer, argumentErrorPointer);),
    LEFT_OUT(ITypeInfo, GetIDsOfNames, "oleauto.h", kNoTypeLibrary),
    LEFT_OUT(ITypeInfo, Invoke, "oleauto.h", kNoTypeLibrary),
    LEFT_OUT(ITypeLib, GetTypeInfoOfGuid, "oleauto.h", kNoTypeLibrary),
    LEFT_OUT(IQualProp, get_FramesDroppedInRenderer, "dshow_position.h", kNoQualProp),
    LEFT_OUT(IQualProp, get_FramesDrawn, "dshow_position.h", kNoQualProp),
    LEFT_OUT(IQualProp, get_AvgFrameRate, "dshow_position.h", kNoQualProp),
    LEFT_OUT(IQualProp, get_Jitter, "dshow_position.h", kNoQualProp),
    LEFT_OUT(IQualProp, get_AvgSyncOffset, "dshow_position.h", kNoQualProp),
    LEFT_OUT(IQualProp, get_DevSyncOffset, "dshow_position.h", kNoQualProp),
    // ---- IReferenceClock: the system clock ----
    METHOD(IReferenceClock, GetTime, "dshow.h", MediaObjects o(false); REFERENCE_TIME time = 0;
           REFERENCE_TIME* pointer = s.Nullable("time", &time); if (o.clock) o.clock->GetTime(pointer);),
    METHOD(
        IReferenceClock, AdviseTime, "dshow.h", MediaObjects o(false); REFERENCE_TIME now = 0;
        if (o.clock) o.clock->GetTime(&now); HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        const REFERENCE_TIME baseTime = DrawTime(s, "baseTime", now);
        const REFERENCE_TIME streamTime = DrawTime(s, "streamTime", 10000);
        const HEVENT eventArgument = reinterpret_cast<HEVENT>(DrawHandle(s, "event", w, event)); DWORD_PTR cookie = 0;
        DWORD_PTR* cookiePointer = s.Nullable("cookie", &cookie);
        if (o.clock && SUCCEEDED(o.clock->AdviseTime(baseTime, streamTime, eventArgument, cookiePointer)) && cookie) {
          // Reached only when AdviseTime succeeded and handed back a nonzero cookie. The fake
          // clock is moved on, the auto-reset event is polled with a zero wait, and the advise is
          // removed before the event is closed after the block.
          platform::testing::AdvanceFakeClock(2000);
          WaitForSingleObject(event, 0);
          o.clock->Unadvise(cookie);
        } CloseHandle(event);),
    METHOD(
        IReferenceClock, AdvisePeriodic, "dshow.h", MediaObjects o(false); REFERENCE_TIME now = 0;
        if (o.clock) o.clock->GetTime(&now); HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1000, nullptr);
        const REFERENCE_TIME startTime = DrawTime(s, "startTime", now);
        const REFERENCE_TIME periodTime = DrawTime(s, "periodTime", 10000);
        const HSEMAPHORE semaphoreArgument = reinterpret_cast<HSEMAPHORE>(DrawHandle(s, "semaphore", w, semaphore));
        DWORD_PTR cookie = 0; DWORD_PTR* cookiePointer = s.Nullable("cookie", &cookie);
        if (o.clock && SUCCEEDED(o.clock->AdvisePeriodic(startTime, periodTime, semaphoreArgument, cookiePointer)) &&
            cookie) {
          // Follows the same pattern for the periodic advise. The semaphore starts at 0 with at
          // most 1000 releases, is polled once after the fake clock moves on, and the advise is
          // removed before the semaphore is closed.
          platform::testing::AdvanceFakeClock(5000);
          WaitForSingleObject(semaphore, 0);
          o.clock->Unadvise(cookie);
        } CloseHandle(semaphore);),
    METHOD(
        IReferenceClock, Unadvise, "dshow.h", MediaObjects o(false);
        HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr); DWORD_PTR made = 0; REFERENCE_TIME now = 0;
        if (o.clock) {
          // The advise is set 100000000 units past now, ten seconds in the clock's 100-nanosecond
          // units, so it is still pending when the drawn cookie is unadvised.
          o.clock->GetTime(&now);
          o.clock->AdviseTime(now, 100000000, reinterpret_cast<HEVENT>(event), &made);
        } const int which = s.Choice("cookie", 3);
        const DWORD_PTR cookie = which == 1   ? made + 1
                                 : which == 2 ? 0
                                              : made;
        if (o.clock) {
          // Choice 0 unadvises the cookie made above, 1 the value one past it, and 2 zero. The
          // second Unadvise always targets the cookie that was made: it removes the advise when
          // the drawn cookie did not, and meets an already removed cookie when it did.
          o.clock->Unadvise(cookie);
          o.clock->Unadvise(made);
        } CloseHandle(event);),

    // ---- IBaseFilter and IAMovieSetup: each filter ----
    METHOD(IBaseFilter, EnumPins, "dshow.h", MediaObjects o; IBaseFilter* filter = o.DrawFilter(s, "this", 2);
           Held<IEnumPins> pins; IEnumPins** out = s.Nullable("pins", &pins.object);
           if (filter) filter->EnumPins(out);),
    METHOD(IBaseFilter, FindPin, "dshow.h", MediaObjects o; IBaseFilter* filter = o.DrawFilter(s, "this", 2);
           WideText id(s, "id", "In"); Held<IPin> pin; IPin** out = s.Nullable("pin", &pin.object);
           if (filter) filter->FindPin(id.text.c_str(), out);),
    METHOD(IBaseFilter, QueryFilterInfo, "dshow.h", MediaObjects o; IBaseFilter* filter = o.DrawFilter(s, "this", 2);
           FILTER_INFO info{}; FILTER_INFO* pointer = s.Nullable("info", &info);
           if (filter && SUCCEEDED(filter->QueryFilterInfo(pointer)) && info.pGraph) info.pGraph->Release();),
    METHOD(
        IBaseFilter, JoinFilterGraph, "dshow.h", MediaObjects o; IBaseFilter* filter = o.DrawFilter(s, "this", 4);
        IFilterGraph* graph = s.Nullable("graph", static_cast<IFilterGraph*>(o.graph.object));
        WideText name(s, "name", "Joined"); if (filter) {
          // DrawFilter's ordinary here is 4, the null renderer. The two filters outside the graph
          // are then made to leave whatever graph they joined; a filter of the graph keeps the
          // drawn graph and name until teardown.
          filter->JoinFilterGraph(graph, name.text.c_str());
          if (filter == o.nullRenderer.object || filter == o.looseSource.object)
            filter->JoinFilterGraph(nullptr, nullptr);
        }),
    METHOD(IBaseFilter, QueryVendorInfo, "dshow.h", MediaObjects o; IBaseFilter* filter = o.DrawFilter(s, "this", 2);
           LPWSTR info = nullptr; LPWSTR* pointer = s.Nullable("vendorInfo", &info);
           if (filter && SUCCEEDED(filter->QueryVendorInfo(pointer)) && info) CoTaskMemFree(info);),
    METHOD(IAMovieSetup, Register, "dshow.h", MediaObjects o; Held<IAMovieSetup> setup;
           o.Query(setup, o.DrawFilter(s, "this", 2), IID_IAMovieSetup); if (setup) setup->Register();),
    METHOD(IAMovieSetup, Unregister, "dshow.h", MediaObjects o; Held<IAMovieSetup> setup;
           o.Query(setup, o.DrawFilter(s, "this", 2), IID_IAMovieSetup); if (setup) setup->Unregister();),

    // ---- IFileSourceFilter ----
    METHOD(
        IFileSourceFilter, Load, "dshow.h", RegisterMediaFrameworkClasses(); Held<IFileSourceFilter> source;
        CoCreateInstance(CLSID_FileSource, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSourceFilter, source.Out());
        const int which = s.Choice("fileName", 3); WideText drawn(s, "fileName (text)", "sweep.bin");
        const char16_t* file = which == 1   ? nullptr
                               : which == 2 ? drawn.text.c_str()
                                            : SoundFile().c_str();
        PcmType pcm; AM_MEDIA_TYPE other; const AM_MEDIA_TYPE* type = DrawMediaType(s, "type", pcm, other);
        // The ordinary load names no type; the drawn one is given only when asked.
        const bool typeGiven = s.Choice("type given", 2) == 1;
        if (source && SUCCEEDED(source->Load(file, typeGiven ? type : nullptr))) {
          // After a successful load, the source is searched for an output pin; both references go
          // when the block ends.
          Held<IBaseFilter> filter;
          filter.From<IBaseFilter>(source.object, IID_IBaseFilter);
          Held<IPin> output;
          output.object = PinOf(filter.object, PINDIR_OUTPUT);
        } else if (!source) ReportFixtureFailure("the file source was not made");),
    METHOD(
        IFileSourceFilter, GetCurFile, "dshow.h", MediaObjects o; Held<IFileSourceFilter> source;
        o.Query(source, s.Choice("this", 2) == 1 ? o.looseSource.object : o.source.object, IID_IFileSourceFilter);
        LPWSTR file = nullptr; LPWSTR* filePointer = s.Nullable("fileName", &file); AM_MEDIA_TYPE type{};
        AM_MEDIA_TYPE* typePointer = s.Nullable("type", &type);
        if (source && SUCCEEDED(source->GetCurFile(filePointer, typePointer))) {
          // The file name and the media type are allocations made by the callee, freed here only
          // after a successful call.
          if (file) CoTaskMemFree(file);
          FreeMediaType(type);
        }),

    // ---- IPin: every pin of the graph and the loose ones ----
    METHOD(IPin, Connect, "dshow.h", MediaObjects o; if (o.graph) o.graph->AddFilter(o.nullRenderer.object, u"Null");
           if (o.decoderOutput) o.decoderOutput->Disconnect(); if (o.rendererInput) o.rendererInput->Disconnect();
           IPin* pin = o.DrawPin(s, "this", 2, false); IPin* receiving = o.DrawPin(s, "receivingPin", 5); PcmType pcm;
           AM_MEDIA_TYPE other; const AM_MEDIA_TYPE* type = DrawMediaType(s, "type", pcm, other);
           if (pin && SUCCEEDED(pin->Connect(receiving, type))) pin->Disconnect();
           if (receiving) receiving->Disconnect();),
    METHOD(IPin, ReceiveConnection, "dshow.h", MediaObjects o; if (o.decoderOutput) o.decoderOutput->Disconnect();
           if (o.rendererInput) o.rendererInput->Disconnect(); IPin* pin = o.DrawPin(s, "this", 3, false);
           IPin* connecting = o.DrawPin(s, "connectingPin", 2); PcmType pcm; AM_MEDIA_TYPE other;
           const AM_MEDIA_TYPE* type = DrawMediaType(s, "type", pcm, other);
           if (pin && SUCCEEDED(pin->ReceiveConnection(connecting, type))) pin->Disconnect();),
    METHOD(IPin, Disconnect, "dshow.h", MediaObjects o; IPin* pin = o.DrawPin(s, "this", 3, false);
           if (pin) pin->Disconnect();),
    METHOD(IPin, ConnectedTo, "dshow.h", MediaObjects o; IPin* pin = o.DrawPin(s, "this", 3, false); Held<IPin> peer;
           IPin** out = s.Nullable("pin", &peer.object); if (pin) pin->ConnectedTo(out);),
    METHOD(IPin, ConnectionMediaType, "dshow.h", MediaObjects o; IPin* pin = o.DrawPin(s, "this", 3, false);
           AM_MEDIA_TYPE type{}; AM_MEDIA_TYPE* pointer = s.Nullable("type", &type);
           if (pin && SUCCEEDED(pin->ConnectionMediaType(pointer))) FreeMediaType(type);),
    METHOD(IPin, QueryPinInfo, "dshow.h", MediaObjects o; IPin* pin = o.DrawPin(s, "this", 3, false); PIN_INFO info{};
           PIN_INFO* pointer = s.Nullable("info", &info);
           if (pin && SUCCEEDED(pin->QueryPinInfo(pointer)) && info.pFilter) info.pFilter->Release();),
    METHOD(IPin, QueryDirection, "dshow.h", MediaObjects o; IPin* pin = o.DrawPin(s, "this", 3, false);
           PIN_DIRECTION direction{}; PIN_DIRECTION* pointer = s.Nullable("direction", &direction);
           if (pin) pin->QueryDirection(pointer);),
    METHOD(IPin, QueryId, "dshow.h", MediaObjects o; IPin* pin = o.DrawPin(s, "this", 3, false); LPWSTR id = nullptr;
           LPWSTR* pointer = s.Nullable("id", &id);
           if (pin && SUCCEEDED(pin->QueryId(pointer)) && id) CoTaskMemFree(id);),
    METHOD(IPin, QueryAccept, "dshow.h", MediaObjects o; IPin* pin = o.DrawPin(s, "this", 3, false); PcmType pcm;
           AM_MEDIA_TYPE other; const AM_MEDIA_TYPE* type = DrawMediaType(s, "type", pcm, other);
           if (pin) pin->QueryAccept(type);),
    METHOD(IPin, EnumMediaTypes, "dshow.h", MediaObjects o; IPin* pin = o.DrawPin(s, "this", 3, false);
           Held<IEnumMediaTypes> types; IEnumMediaTypes** out = s.Nullable("types", &types.object);
           if (pin) pin->EnumMediaTypes(out);),
    METHOD(IPin, QueryInternalConnections, "dshow.h", MediaObjects o; IPin* pin = o.DrawPin(s, "this", 1, false);
           IPin * pins[4] = {}; IPin** pinsPointer = s.Nullable("pins", pins);
           ULONG count = static_cast<ULONG>(s.Length("*count", 4, 4, false));
           ULONG* countPointer = s.Nullable("count", &count);
           if (pin && SUCCEEDED(pin->QueryInternalConnections(pinsPointer, countPointer))) for (IPin* internal
                                                                                                : pins) if (internal)
               internal->Release();),
    METHOD(IPin, EndOfStream, "dshow.h", MediaObjects o; IPin* pin = o.DrawPin(s, "this", 3, false);
           const bool running = s.Choice("this running", 2) == 0; Held<IMediaControl> c;
           o.Query(c, o.graph.object, IID_IMediaControl); if (c && running) c->Run(); if (pin) pin->EndOfStream();
           if (c) c->Stop();),
    METHOD(
        IPin, BeginFlush, "dshow.h", MediaObjects o; IPin* pin = o.DrawPin(s, "this", 3, false); if (pin) {
          // BeginFlush is always followed by EndFlush, so the pin is not left flushing into
          // teardown.
          pin->BeginFlush();
          pin->EndFlush();
        }),
    METHOD(
        IPin, EndFlush, "dshow.h", MediaObjects o; IPin* pin = o.DrawPin(s, "this", 3, false);
        const bool flushing = s.Choice("this flushing", 2) == 0; if (pin) {
          // Choice 0 flushes first, so EndFlush ends a flush; choice 1 calls it on a pin that is
          // not flushing.
          if (flushing) pin->BeginFlush();
          pin->EndFlush();
        }),
    METHOD(IPin, NewSegment, "dshow.h", MediaObjects o; IPin* pin = o.DrawPin(s, "this", 3, false);
           const REFERENCE_TIME start = DrawTime(s, "start", 0);
           const REFERENCE_TIME stop = DrawTime(s, "stop", 10000000); const double rate = s.Double("rate", 1.0);
           if (pin) pin->NewSegment(start, stop, rate);),
    METHOD(IQualityControl, Notify, "dshow.h", MediaObjects o; Held<IQualityControl> quality;
           o.Query(quality, o.DrawPin(s, "this", 3, false), IID_IQualityControl);
           IBaseFilter* sender = o.DrawFilter(s, "sender", 0); Quality message{};
           message.Type = static_cast<QualityMessageType>(s.Value("quality.Type", {Famine, Flood}));
           message.Proportion = s.Int("quality.Proportion", 1000); message.Late = DrawTime(s, "quality.Late", 0);
           message.TimeStamp = DrawTime(s, "quality.TimeStamp", 0); if (quality) quality->Notify(sender, message);),
    METHOD(
        IQualityControl, SetSink, "dshow.h", MediaObjects o; Held<IQualityControl> quality, sink;
        o.Query(quality, o.DrawPin(s, "this", 3, false), IID_IQualityControl);
        sink.From<IQualityControl>(o.decoderOutput.object, IID_IQualityControl);
        IQualityControl* argument = s.Nullable("sink", sink.object); if (quality) {
          // The sink, which is the decoder output's quality control or null, is set and then
          // cleared, so the drawn pin keeps no sink once the entry ends.
          quality->SetSink(argument);
          quality->SetSink(nullptr);
        }),

    // ---- The enumerators ----
    METHOD(IEnumPins, Next, "dshow.h", MediaObjects o; EnumeratorObjects e(o); IPin * pins[4] = {};
           const ULONG wanted = static_cast<ULONG>(s.Length("wanted", 2, 4, false));
           IPin** pinsPointer = s.Nullable("pins", pins); ULONG fetched = 0;
           ULONG* fetchedPointer = s.Nullable("fetched", &fetched);
           if (e.pins) e.pins->Next(wanted, pinsPointer, fetchedPointer); for (IPin* pin
                                                                               : pins) if (pin) pin->Release();),
    METHOD(IEnumPins, Skip, "dshow.h", MediaObjects o; EnumeratorObjects e(o);
           const ULONG count = s.Unsigned("count", 1); if (e.pins) e.pins->Skip(count); IPin* pin = nullptr;
           if (e.pins && e.pins->Next(1, &pin, nullptr) == S_OK) pin->Release();),
    METHOD(
        IEnumPins, Reset, "dshow.h", MediaObjects o; EnumeratorObjects e(o); if (e.pins) {
          // Skipping one first gives Reset a moved position to undo.
          e.pins->Skip(1);
          e.pins->Reset();
        }),
    METHOD(IEnumPins, Clone, "dshow.h", MediaObjects o; EnumeratorObjects e(o); Held<IEnumPins> copy;
           IEnumPins** out = s.Nullable("copy", &copy.object); if (e.pins) e.pins->Clone(out);),
    METHOD(
        IEnumMediaTypes, Next, "dshow.h", MediaObjects o; EnumeratorObjects e(o); AM_MEDIA_TYPE * types[4] = {};
        const ULONG wanted = static_cast<ULONG>(s.Length("wanted", 2, 4, false));
        AM_MEDIA_TYPE** typesPointer = s.Nullable("types", types); ULONG fetched = 0;
        ULONG* fetchedPointer = s.Nullable("fetched", &fetched);
        if (e.types) e.types->Next(wanted, typesPointer, fetchedPointer); for (AM_MEDIA_TYPE* type
                                                                               : types) if (type) {
          // Each slot that Next filled gets its format block and pUnk freed, and then the
          // AM_MEDIA_TYPE itself. The array starts zeroed, so unfilled slots are passed over.
          FreeMediaType(*type);
          CoTaskMemFree(type);
        }),
    METHOD(IEnumMediaTypes, Skip, "dshow.h", MediaObjects o; EnumeratorObjects e(o);
           const ULONG count = s.Unsigned("count", 1); if (e.types) e.types->Skip(count);),
    METHOD(
        IEnumMediaTypes, Reset, "dshow.h", MediaObjects o; EnumeratorObjects e(o); if (e.types) {
          // Skip(1) first moves the type enumerator off its start, so Reset has a position to
          // bring back.
          e.types->Skip(1);
          e.types->Reset();
        }),
    METHOD(IEnumMediaTypes, Clone, "dshow.h", MediaObjects o; EnumeratorObjects e(o); Held<IEnumMediaTypes> copy;
           IEnumMediaTypes** out = s.Nullable("copy", &copy.object); if (e.types) e.types->Clone(out);),
    METHOD(IEnumFilters, Next, "dshow.h", MediaObjects o; EnumeratorObjects e(o); IBaseFilter * filters[4] = {};
           const ULONG wanted = static_cast<ULONG>(s.Length("wanted", 2, 4, false));
           IBaseFilter** filtersPointer = s.Nullable("filters", filters); ULONG fetched = 0;
           ULONG* fetchedPointer = s.Nullable("fetched", &fetched);
           if (e.filters) e.filters->Next(wanted, filtersPointer, fetchedPointer);
           for (IBaseFilter* filter
                : filters) if (filter) filter->Release();),
    METHOD(IEnumFilters, Skip, "dshow.h", MediaObjects o; EnumeratorObjects e(o);
           const ULONG count = s.Unsigned("count", 1); if (e.filters) e.filters->Skip(count);),
    METHOD(
        IEnumFilters, Reset, "dshow.h", MediaObjects o; EnumeratorObjects e(o); if (e.filters) {
          // Skip(1) first moves the filter enumerator off its start, so Reset has a position to
          // bring back.
          e.filters->Skip(1);
          e.filters->Reset();
        }),
    METHOD(IEnumFilters, Clone, "dshow.h", MediaObjects o; EnumeratorObjects e(o); Held<IEnumFilters> copy;
           IEnumFilters** out = s.Nullable("copy", &copy.object); if (e.filters) e.filters->Clone(out);),

    // ---- IMemAllocator and its samples ----
    METHOD(
        IMemAllocator, SetProperties, "dshow.h", RegisterMediaFrameworkClasses(); Held<IMemAllocator> allocator;
        CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, allocator.Out());
        ALLOCATOR_PROPERTIES request{}; request.cBuffers = s.Int("request.cBuffers", 2);
        request.cbBuffer = s.Int("request.cbBuffer", 4096); request.cbAlign = s.Int("request.cbAlign", 16);
        request.cbPrefix = s.Int("request.cbPrefix", 8);
        ALLOCATOR_PROPERTIES* requestPointer = s.Nullable("request", &request); ALLOCATOR_PROPERTIES actual{};
        ALLOCATOR_PROPERTIES* actualPointer = s.Nullable("actual", &actual);
        if (allocator && SUCCEEDED(allocator->SetProperties(requestPointer, actualPointer)) &&
            SUCCEEDED(allocator->Commit())) {
          // AM_GBF_NOWAIT keeps GetBuffer from waiting when the drawn properties leave no buffer
          // free. Writing the sample's last byte touches the far end of the size the allocator
          // gave, and the GetSize check keeps a size of 0 from indexing byte -1.
          IMediaSample* sample = nullptr;
          if (SUCCEEDED(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT)) && sample) {
            BYTE* bytes = nullptr;
            if (SUCCEEDED(sample->GetPointer(&bytes)) && bytes && sample->GetSize() > 0)
              bytes[sample->GetSize() - 1] = 1;
            sample->Release();
          }
          // Decommit follows only a successful Commit, and only after the sample has gone back.
          allocator->Decommit();
        } else if (!allocator) ReportFixtureFailure("the memory allocator was not made");),
    METHOD(IMemAllocator, GetProperties, "dshow.h", AllocatorObjects a(false); ALLOCATOR_PROPERTIES properties{};
           ALLOCATOR_PROPERTIES* pointer = s.Nullable("properties", &properties);
           if (a.allocator) a.allocator->GetProperties(pointer);),
    METHOD(
        IMemAllocator, Commit, "dshow.h", AllocatorObjects a(false);
        const bool twice = s.Choice("this committed", 2) == 0; if (a.allocator) {
          // Choice 0 commits an allocator the fixture already committed; choice 1 decommits first,
          // so Commit starts from a decommitted allocator.
          if (!twice) a.allocator->Decommit();
          a.allocator->Commit();
        }),
    METHOD(IMemAllocator, Decommit, "dshow.h", AllocatorObjects a; const bool held = s.Choice("this lending", 2) == 0;
           if (!held) a.sample.Reset(); if (a.allocator) a.allocator->Decommit();),
    METHOD(IMemAllocator, GetBuffer, "dshow.h", AllocatorObjects a(false); IMediaSample* sample = nullptr;
           IMediaSample** out = s.Nullable("sample", &sample); REFERENCE_TIME start = 0, end = 0;
           REFERENCE_TIME* startPointer = s.Nullable("start", &start);
           REFERENCE_TIME* endPointer = s.Nullable("end", &end);
           const DWORD flags =
               static_cast<DWORD>(s.Value("flags", {AM_GBF_NOWAIT, 0, AM_GBF_PREVFRAMESKIPPED, AM_GBF_NOTASYNCPOINT}));
           if (a.allocator && SUCCEEDED(a.allocator->GetBuffer(out, startPointer, endPointer, flags)) && sample)
               sample->Release();),
    // The sample's own last Release returns it this way; the entry hands over its reference as that
    // Release would (a sample still referenced is the caller's to keep).
    METHOD(IMemAllocator, ReleaseBuffer, "dshow.h", AllocatorObjects a;
           IMediaSample* sample = s.Nullable("sample", a.sample.object); if (sample) a.sample.object = nullptr;
           if (a.allocator) a.allocator->ReleaseBuffer(sample); if (sample && a.allocator) a.allocator->Decommit();),
    METHOD(
        IMemAllocatorCallbackTemp, SetNotify, "dshow.h", AllocatorObjects a(false);
        Held<IMemAllocatorCallbackTemp> callback;
        if (a.allocator) a.allocator->QueryInterface(IID_IMemAllocatorCallbackTemp, callback.Out());
        static CountingNotify notify; IMemAllocatorNotifyCallbackTemp* argument = s.Nullable("callback", &notify);
        if (callback && SUCCEEDED(callback->SetNotify(argument)) && SUCCEEDED(a.allocator->Commit())) {
          // The sample goes straight back, so the allocator has a returned buffer to notify about.
          // The notify is then cleared, so the allocator keeps no pointer to the static object
          // past the entry.
          IMediaSample* sample = nullptr;
          if (SUCCEEDED(a.allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT)) && sample) sample->Release();
          callback->SetNotify(nullptr);
        } else if (!callback) ReportFixtureFailure("the allocator answers no IMemAllocatorCallbackTemp");),
    METHOD(IMemAllocatorCallbackTemp, GetFreeCount, "dshow.h", AllocatorObjects a;
           Held<IMemAllocatorCallbackTemp> callback;
           if (a.allocator) a.allocator->QueryInterface(IID_IMemAllocatorCallbackTemp, callback.Out()); LONG count = 0;
           LONG* pointer = s.Nullable("free", &count); if (callback) callback->GetFreeCount(pointer);),
    LEFT_OUT(IMemAllocatorNotifyCallbackTemp, NotifyRelease, "dshow.h", kProgramsOwn),
    METHOD(IMediaSample, GetPointer, "dshow.h", AllocatorObjects a; BYTE* bytes = nullptr;
           BYTE** pointer = s.Nullable("buffer", &bytes); if (a.sample) a.sample->GetPointer(pointer);),
    METHOD(IMediaSample, GetSize, "dshow.h", AllocatorObjects a; if (a.sample) a.sample->GetSize();),
    METHOD(IMediaSample, GetTime, "dshow.h", AllocatorObjects a; REFERENCE_TIME set[2] = {10, 20};
           const bool timed = s.Choice("this timed", 2) == 0;
           if (a.sample && timed) a.sample->SetTime(&set[0], &set[1]); REFERENCE_TIME start = 0, end = 0;
           REFERENCE_TIME* startPointer = s.Nullable("start", &start);
           REFERENCE_TIME* endPointer = s.Nullable("end", &end);
           if (a.sample) a.sample->GetTime(startPointer, endPointer);),
    METHOD(IMediaSample, SetTime, "dshow.h", AllocatorObjects a; REFERENCE_TIME start = DrawTime(s, "*start", 0);
           REFERENCE_TIME* startPointer = s.Nullable("start", &start); REFERENCE_TIME end = DrawTime(s, "*end", 10000);
           REFERENCE_TIME* endPointer = s.Nullable("end", &end);
           if (a.sample) a.sample->SetTime(startPointer, endPointer);),
    METHOD(IMediaSample, IsSyncPoint, "dshow.h", AllocatorObjects a; if (a.sample) a.sample->IsSyncPoint();),
    METHOD(IMediaSample, SetSyncPoint, "dshow.h", AllocatorObjects a; const BOOL value = s.Int("syncPoint", TRUE);
           if (a.sample) a.sample->SetSyncPoint(value);),
    METHOD(IMediaSample, IsPreroll, "dshow.h", AllocatorObjects a; if (a.sample) a.sample->IsPreroll();),
    METHOD(IMediaSample, SetPreroll, "dshow.h", AllocatorObjects a; const BOOL value = s.Int("preroll", TRUE);
           if (a.sample) a.sample->SetPreroll(value);),
    METHOD(IMediaSample, GetActualDataLength, "dshow.h", AllocatorObjects a;
           if (a.sample) a.sample->GetActualDataLength();),
    METHOD(IMediaSample, SetActualDataLength, "dshow.h", AllocatorObjects a; const LONG length = s.Int("length", 100);
           if (a.sample) a.sample->SetActualDataLength(length);),
    METHOD(
        IMediaSample, GetMediaType, "dshow.h", AllocatorObjects a; PcmType pcm;
        const bool typed = s.Choice("this typed", 2) == 0; if (a.sample && typed) a.sample->SetMediaType(&pcm.type);
        AM_MEDIA_TYPE* type = nullptr; AM_MEDIA_TYPE** pointer = s.Nullable("type", &type);
        if (a.sample && a.sample->GetMediaType(pointer) == S_OK && type) {
          // Tested against S_OK rather than SUCCEEDED, because GetMediaType succeeds with S_FALSE
          // and no type when the sample has none. Only a type that was handed back is freed: its
          // format block first, then the struct.
          FreeMediaType(*type);
          CoTaskMemFree(type);
        }),
    METHOD(IMediaSample, SetMediaType, "dshow.h", AllocatorObjects a; PcmType pcm; AM_MEDIA_TYPE other;
           AM_MEDIA_TYPE* type = const_cast<AM_MEDIA_TYPE*>(DrawMediaType(s, "type", pcm, other));
           if (a.sample) a.sample->SetMediaType(type);),
    METHOD(IMediaSample, IsDiscontinuity, "dshow.h", AllocatorObjects a; if (a.sample) a.sample->IsDiscontinuity();),
    METHOD(IMediaSample, SetDiscontinuity, "dshow.h", AllocatorObjects a;
           const BOOL value = s.Int("discontinuity", TRUE); if (a.sample) a.sample->SetDiscontinuity(value);),
    METHOD(IMediaSample, GetMediaTime, "dshow.h", AllocatorObjects a; LONGLONG set[2] = {5, 9};
           const bool timed = s.Choice("this timed", 2) == 0;
           if (a.sample && timed) a.sample->SetMediaTime(&set[0], &set[1]); LONGLONG start = 0, end = 0;
           LONGLONG* startPointer = s.Nullable("start", &start); LONGLONG* endPointer = s.Nullable("end", &end);
           if (a.sample) a.sample->GetMediaTime(startPointer, endPointer);),
    METHOD(IMediaSample, SetMediaTime, "dshow.h", AllocatorObjects a; LONGLONG start = DrawTime(s, "*start", 0);
           LONGLONG* startPointer = s.Nullable("start", &start); LONGLONG end = DrawTime(s, "*end", 100);
           LONGLONG* endPointer = s.Nullable("end", &end);
           if (a.sample) a.sample->SetMediaTime(startPointer, endPointer);),
    METHOD(IMediaSample2, GetProperties, "dshow.h", AllocatorObjects a;
           BYTE properties[sizeof(AM_SAMPLE2_PROPERTIES)] = {};
           const DWORD size = static_cast<DWORD>(s.Length("size", sizeof properties, sizeof properties, false));
           BYTE* pointer = s.Nullable("properties", properties);
           if (a.sample2) a.sample2->GetProperties(size, pointer);),
    METHOD(IMediaSample2, SetProperties, "dshow.h", AllocatorObjects a; AM_SAMPLE2_PROPERTIES properties{};
           if (a.sample2) a.sample2->GetProperties(sizeof properties, reinterpret_cast<BYTE*>(&properties));
           properties.dwSampleFlags = s.Unsigned("properties.dwSampleFlags", properties.dwSampleFlags);
           properties.lActual = s.Int("properties.lActual", properties.lActual);
           properties.tStart = DrawTime(s, "properties.tStart", 0);
           properties.tStop = DrawTime(s, "properties.tStop", 10000);
           properties.cbBuffer = s.Int("properties.cbBuffer", properties.cbBuffer); PcmType pcm;
           properties.pMediaType = s.Nullable("properties.pMediaType", &pcm.type);
           const DWORD size = static_cast<DWORD>(s.Length("size", sizeof properties, sizeof properties, false));
           const BYTE* pointer = s.Nullable("properties", reinterpret_cast<const BYTE*>(&properties));
           if (a.sample2) a.sample2->SetProperties(size, pointer);),

    // ---- IMemInputPin: the renderer's and the decoder's inputs ----
    METHOD(IMemInputPin, GetAllocator, "dshow.h", MediaObjects o; Held<IMemInputPin> input;
           o.Query(input, s.Choice("this", 2) == 1 ? o.nullInput.object : o.rendererInput.object, IID_IMemInputPin);
           Held<IMemAllocator> allocator; IMemAllocator** out = s.Nullable("allocator", &allocator.object);
           if (input) input->GetAllocator(out);),
    METHOD(IMemInputPin, NotifyAllocator, "dshow.h", MediaObjects o; AllocatorObjects a(false);
           Held<IMemInputPin> input;
           o.Query(input, s.Choice("this", 2) == 1 ? o.nullInput.object : o.rendererInput.object, IID_IMemInputPin);
           IMemAllocator* allocator = s.Nullable("allocator", a.allocator.object);
           const BOOL readOnly = s.Int("readOnly", FALSE); if (input) input->NotifyAllocator(allocator, readOnly);),
    METHOD(IMemInputPin, GetAllocatorRequirements, "dshow.h", MediaObjects o; Held<IMemInputPin> input;
           o.Query(input, s.Choice("this", 2) == 1 ? o.nullInput.object : o.rendererInput.object, IID_IMemInputPin);
           ALLOCATOR_PROPERTIES properties{}; ALLOCATOR_PROPERTIES* pointer = s.Nullable("properties", &properties);
           if (input) input->GetAllocatorRequirements(pointer);),
    METHOD(IMemInputPin, Receive, "dshow.h", MediaObjects o; AllocatorObjects a; Held<IMemInputPin> input;
           o.Query(input, s.Choice("this", 2) == 1 ? o.nullInput.object : o.rendererInput.object, IID_IMemInputPin);
           const LONG length = s.Int("sample length", 64); if (a.sample) a.sample->SetActualDataLength(length);
           IMediaSample* sample = s.Nullable("sample", a.sample.object); Held<IMediaControl> c;
           o.Query(c, o.graph.object, IID_IMediaControl); if (input) input->Receive(sample);),
    METHOD(IMemInputPin, ReceiveMultiple, "dshow.h", MediaObjects o; AllocatorObjects a; Held<IMemInputPin> input;
           o.Query(input, s.Choice("this", 2) == 1 ? o.nullInput.object : o.rendererInput.object, IID_IMemInputPin);
           IMediaSample * samples[2] = {a.sample.object, a.sample.object};
           IMediaSample** samplesPointer = s.Nullable("samples", samples);
           const LONG count = s.Length("count", 1, 2, true); LONG processed = 0;
           LONG* processedPointer = s.Nullable("processed", &processed);
           if (input) input->ReceiveMultiple(samplesPointer, count, processedPointer);),
    METHOD(IMemInputPin, ReceiveCanBlock, "dshow.h", MediaObjects o; Held<IMemInputPin> input;
           o.Query(input, s.Choice("this", 2) == 1 ? o.nullInput.object : o.rendererInput.object, IID_IMemInputPin);
           if (input) input->ReceiveCanBlock();),

    // ---- IAsyncReader: the loose file source's output ----
    METHOD(IAsyncReader, RequestAllocator, "dshow.h", MediaObjects o(false); AllocatorObjects a(false);
           Held<IAsyncReader> reader; o.Query(reader, o.looseOutput.object, IID_IAsyncReader);
           IMemAllocator* preferred = s.Nullable("preferred", a.allocator.object); ALLOCATOR_PROPERTIES properties{};
           properties.cBuffers = s.Int("properties.cBuffers", 2);
           properties.cbBuffer = s.Int("properties.cbBuffer", 1024);
           properties.cbAlign = s.Int("properties.cbAlign", 1); properties.cbPrefix = s.Int("properties.cbPrefix", 0);
           ALLOCATOR_PROPERTIES* propertiesPointer = s.Nullable("properties", &properties); Held<IMemAllocator> actual;
           IMemAllocator** out = s.Nullable("actual", &actual.object);
           if (reader) reader->RequestAllocator(preferred, propertiesPointer, out);),
    METHOD(
        IAsyncReader, Request, "dshow.h", MediaObjects o(false); AllocatorObjects a; Held<IAsyncReader> reader;
        o.Query(reader, o.looseOutput.object, IID_IAsyncReader); REFERENCE_TIME start = DrawTime(s, "sample start", 0);
        REFERENCE_TIME end = DrawTime(s, "sample end", 512 * 10000000ll); if (a.sample) a.sample->SetTime(&start, &end);
        IMediaSample* sample = s.Nullable("sample", a.sample.object);
        const DWORD_PTR userValue = static_cast<DWORD_PTR>(s.Size("userValue", 7));
        if (reader && SUCCEEDED(reader->Request(sample, userValue))) {
          // The request's sample times are byte positions scaled by 10000000, so 0 to 512 ×
          // 10000000 asks for the file's first 512 bytes, inside the 4096 bytes the fixture asked
          // for. A request that is taken is collected within 1000 milliseconds, and what comes
          // back is dropped.
          IMediaSample* done = nullptr;
          DWORD_PTR value = 0;
          reader->WaitForNext(1000, &done, &value);
        }),
    METHOD(
        IAsyncReader, WaitForNext, "dshow.h", MediaObjects o(false); AllocatorObjects a; Held<IAsyncReader> reader;
        o.Query(reader, o.looseOutput.object, IID_IAsyncReader); REFERENCE_TIME start = 0, end = 256 * 10000000ll;
        if (a.sample) a.sample->SetTime(&start, &end); const bool requested = s.Choice("this requested", 2) == 0;
        const bool queued = reader && requested && SUCCEEDED(reader->Request(a.sample.object, 3));
        const DWORD drawn = s.Unsigned("timeoutMilliseconds", 1000);
        // With nothing queued a wait lasts its whole time, as it should: it is cut short. (A request
        // can be refused where an earlier call left the objects short of a sample.)
        const DWORD timeout = queued ? drawn : std::min<DWORD>(drawn, 10);
        IMediaSample* done = nullptr; IMediaSample** donePointer = s.Nullable("sample", &done); DWORD_PTR value = 0;
        DWORD_PTR* valuePointer = s.Nullable("userValue", &value); if (reader) {
          // When the wait fails while the fixture's request is still queued, BeginFlush makes the
          // reader give the request back. The zero-length wait then collects it, and EndFlush lets
          // the reader take requests again, so the queued sample is collected before teardown.
          if (FAILED(reader->WaitForNext(timeout, donePointer, valuePointer)) && queued) {
            reader->BeginFlush();
            reader->WaitForNext(0, &done, &value);
            reader->EndFlush();
          }
        }),
    METHOD(
        IAsyncReader, SyncReadAligned, "dshow.h", MediaObjects o(false); AllocatorObjects a; Held<IAsyncReader> reader;
        o.Query(reader, o.looseOutput.object, IID_IAsyncReader); REFERENCE_TIME start = DrawTime(s, "sample start", 0);
        REFERENCE_TIME end = DrawTime(s, "sample end", 512 * 10000000ll); if (a.sample) a.sample->SetTime(&start, &end);
        IMediaSample* sample = s.Nullable("sample", a.sample.object); if (reader) reader->SyncReadAligned(sample);),
    METHOD(IAsyncReader, SyncRead, "dshow.h", MediaObjects o(false); Held<IAsyncReader> reader;
           o.Query(reader, o.looseOutput.object, IID_IAsyncReader); BYTE buffer[256];
           const LONGLONG position = DrawTime(s, "position", 16);
           const LONG length = s.Length("length", 100, sizeof buffer, true);
           BYTE* pointer = s.Nullable("buffer", buffer); if (reader) reader->SyncRead(position, length, pointer);),
    METHOD(IAsyncReader, Length, "dshow.h", MediaObjects o(false); Held<IAsyncReader> reader;
           o.Query(reader, o.looseOutput.object, IID_IAsyncReader); LONGLONG total = 0, available = 0;
           LONGLONG* totalPointer = s.Nullable("total", &total);
           LONGLONG* availablePointer = s.Nullable("available", &available);
           if (reader) reader->Length(totalPointer, availablePointer);),
    METHOD(
        IAsyncReader, BeginFlush, "dshow.h", MediaObjects o(false); Held<IAsyncReader> reader;
        o.Query(reader, o.looseOutput.object, IID_IAsyncReader); if (reader) {
          // BeginFlush is paired with EndFlush, so the reader ends the entry out of flushing.
          reader->BeginFlush();
          reader->EndFlush();
        }),
    METHOD(
        IAsyncReader, EndFlush, "dshow.h", MediaObjects o(false); Held<IAsyncReader> reader;
        o.Query(reader, o.looseOutput.object, IID_IAsyncReader);
        const bool flushing = s.Choice("this flushing", 2) == 0; if (reader) {
          // Choice 0 has EndFlush end a flush; choice 1 has it meet a reader that is not flushing.
          if (flushing) reader->BeginFlush();
          reader->EndFlush();
        }),

    LEFT_OUT(IFilterMapper, RegisterFilter, "dshow.h", kNoMapper),
    LEFT_OUT(IFilterMapper, RegisterFilterInstance, "dshow.h", kNoMapper),
    LEFT_OUT(IFilterMapper, RegisterPin, "dshow.h", kNoMapper),
    LEFT_OUT(IFilterMapper, RegisterPinType, "dshow.h", kNoMapper),
    LEFT_OUT(IFilterMapper, UnregisterFilter, "dshow.h", kNoMapper),
    LEFT_OUT(IFilterMapper, UnregisterFilterInstance, "dshow.h", kNoMapper),
    LEFT_OUT(IFilterMapper, UnregisterPin, "dshow.h", kNoMapper),
    LEFT_OUT(IFilterMapper, EnumMatchingFilters, "dshow.h", kNoMapper),

    // ---- IStream and ISequentialStream: the test door's memory stream ----
    METHOD(ISequentialStream, Read, "com_stream.h", Held<platform::testing::MemoryStream> stream;
           stream.object = platform::testing::CreateMemoryStream(); char bytes[64] = "stream bytes";
           stream->Write(bytes, sizeof bytes, nullptr); LARGE_INTEGER zero{};
           stream->Seek(zero, STREAM_SEEK_SET, nullptr); char buffer[64]; void* pointer = s.Nullable("buffer", buffer);
           const ULONG size = static_cast<ULONG>(s.Length("size", 32, sizeof buffer, false)); ULONG read = 0;
           ULONG* readPointer = s.Nullable("read", &read); stream->Read(pointer, size, readPointer);),
    METHOD(ISequentialStream, Write, "com_stream.h", Held<platform::testing::MemoryStream> stream;
           stream.object = platform::testing::CreateMemoryStream(); char bytes[64] = "stream bytes";
           const void* pointer = s.Nullable("buffer", static_cast<const void*>(bytes));
           const ULONG size = static_cast<ULONG>(s.Length("size", 32, sizeof bytes, false)); ULONG written = 0;
           ULONG* writtenPointer = s.Nullable("written", &written); stream->Write(pointer, size, writtenPointer);),
    METHOD(IStream, Seek, "com_stream.h", Held<platform::testing::MemoryStream> stream;
           stream.object = platform::testing::CreateMemoryStream(); char bytes[64] = {};
           stream->Write(bytes, sizeof bytes, nullptr); LARGE_INTEGER move{};
           move.QuadPart = static_cast<LONGLONG>(s.Size("move", 16));
           const DWORD origin = static_cast<DWORD>(s.Value("origin", {STREAM_SEEK_SET, STREAM_SEEK_CUR, 2}));
           ULARGE_INTEGER position{}; ULARGE_INTEGER* positionPointer = s.Nullable("newPosition", &position);
           stream->Seek(move, origin, positionPointer);),

    // ---- IClassFactory: the class object of the null renderer ----
    METHOD(IClassFactory, CreateInstance, "com.h", RegisterMediaFrameworkClasses(); NullRendererClass factory;
           Held<IBaseFilter> filter;
           LPUNKNOWN outer = s.Choice("outer", 2) == 1 ? static_cast<IUnknown*>(&factory) : nullptr;
           const int which = s.Choice("iid", 3); const IID& iid = which == 1   ? IID_IUnknown
                                                                  : which == 2 ? IID_IPin
                                                                               : IID_IBaseFilter;
           void** out = s.Nullable("object", filter.Out()); factory.CreateInstance(outer, iid, out);),
    METHOD(IClassFactory, LockServer, "com.h", NullRendererClass factory; const BOOL lock = s.Int("lock", TRUE);
           factory.LockServer(lock); factory.LockServer(!lock);),
    // ---- IUnknown: the graph manager, the clock, a filter, a pin, the allocator, a sample, a stream ----
    METHOD(IUnknown, QueryInterface, "com.h", MediaObjects o; AllocatorObjects a;
           Held<platform::testing::MemoryStream> stream; stream.object = platform::testing::CreateMemoryStream();
           IUnknown* const objects[] = {o.graph.object, o.clock.object, o.decoder.object, o.decoderOutput.object,
                                        a.allocator.object, a.sample.object, stream.object};
           IUnknown* object = objects[s.Choice("this", 7)];
           const IID* const iids[] = {&IID_IUnknown, &IID_IMediaSeeking, &IID_IPin, &IID_IMemAllocatorCallbackTemp,
                                      &IID_IMediaSample2, &IID_IStream, &IID_NULL};
           const IID& iid = *iids[s.Choice("iid", 7)]; Held<IUnknown> got; void** out = s.Nullable("object", got.Out());
           if (object) object->QueryInterface(iid, out);),
    METHOD(
        IUnknown, AddRef, "com.h", MediaObjects o; AllocatorObjects a;
        IUnknown* const objects[] = {o.graph.object, o.clock.object, o.decoder.object, o.decoderOutput.object,
                                     a.allocator.object, a.sample.object};
        IUnknown* object = objects[s.Choice("this", 6)]; if (object) {
          // The AddRef is matched by a Release, so the object's count is the same before and after
          // the entry.
          object->AddRef();
          object->Release();
        }),
    METHOD(
        IUnknown, Release, "com.h", MediaObjects o; AllocatorObjects a;
        IUnknown* const objects[] = {o.graph.object, o.clock.object, o.decoder.object, o.decoderOutput.object,
                                     a.allocator.object, a.sample.object};
        IUnknown* object = objects[s.Choice("this", 6)]; if (object) {
          // Uses the same pair as the AddRef entry: Release is called on a reference just added,
          // so the fixture's own reference is never the one dropped.
          object->AddRef();
          object->Release();
        }),
    METHOD(
        ISeekingPassThru, Init, "dshow_position.h", MediaObjects o; Held<ISeekingPassThru> passThru;
        CoCreateInstance(CLSID_SeekingPassThru, nullptr, CLSCTX_INPROC_SERVER, IID_ISeekingPassThru, passThru.Out());
        const BOOL supportRendering = s.Int("supportRendering", FALSE); IPin* pin = o.DrawPin(s, "pin", 3);
        if (passThru && SUCCEEDED(passThru->Init(supportRendering, pin))) {
          // After a successful Init, the duration is asked through the pass-through's
          // IMediaSeeking, which reaches the drawn pin. The seeking reference goes at the end of
          // the block.
          Held<IMediaSeeking> seeking;
          seeking.From<IMediaSeeking>(passThru.object, IID_IMediaSeeking);
          LONGLONG duration = 0;
          if (seeking) seeking->GetDuration(&duration);
        } else if (!passThru) ReportFixtureFailure("the seeking pass-through was not made");),
  };
  // Returns a reference to the function-local static, valid for the program's life.
  return table;
}

}  // namespace platform_calls
