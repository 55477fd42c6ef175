// Table entries of platform/winmm.h and platform/acm.h: the multimedia clock and timers,
// joysticks, MCI, and the audio compression manager's streams over every codec.
#include <climits>
#include <cstring>

#include "platform/acm.h"
#include "platform/winmm.h"
#include "platform_call_checks.h"
#include "platform_call_table.h"

namespace platform_calls {

namespace {

// Builds one PlatformCall from the function's name, stringized so that ENTRY(timeGetTime, ...) is
// named "timeGetTime", the header it comes from, and a capture-free lambda over the drawing source
// s and the world w. The body goes through __VA_ARGS__ so that top-level commas in it, as in
// `static unsigned char sourceBytes[4096], destinationBytes[65536];`, stay inside the one body
// instead of splitting the macro's arguments. The [[maybe_unused]] marks cover bodies that never
// touch s or w.
#define ENTRY(name, header, ...)                                                                               \
  PlatformCall {                                                                                               \
#name, header, []([[maybe_unused]] PlatformSource & s, [[maybe_unused]] PlatformWorld & w) { __VA_ARGS__ } \
  }

// Matches the LPTIMECALLBACK signature and does nothing, so a timer set by the timeSetEvent or
// timeKillEvent entry can fire without effect before it is killed.
void TimerCallback(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

// A source format of each codec the manager has (PCM, IMA and MS ADPCM, mu-law, a-law, MPEG Layer-3),
// its fields drawn at their values and edges, in a block large enough for any codec's extra bytes.
struct SourceFormat {
  // Value-initialised to zero, so any byte a codec case does not write stays zero: cbSize stays 0
  // for mu-law, a-law and PCM.
  alignas(8) unsigned char bytes[128] = {};
  WAVEFORMATEX* format() { return reinterpret_cast<WAVEFORMATEX*>(bytes); }
};

// Returns the block by value, so the header and its extra bytes travel together. Callers must take
// format() from the copy they hold, never from a pointer into this local.
SourceFormat DrawSourceFormat(PlatformSource& s) {
  SourceFormat source;
  WAVEFORMATEX& format = *source.format();
  // Choice 0 to 5 picks the codec: 1 MS ADPCM, 2 mu-law, 3 a-law, 4 PCM, 5 MPEG Layer-3, and 0
  // falls to the default case, IMA ADPCM.
  const int codec = s.Choice("source (codec)", 6);
  // Channel count, block alignment and bit depth each come from a fixed list that runs from 0 up
  // to 0xFFFF, the largest a WORD holds. The WORD casts keep every listed value unchanged.
  format.nChannels = static_cast<WORD>(s.Value("source.nChannels", {2, 1, 0, 3, 8, 0xFFFF}));
  format.nSamplesPerSec = s.Unsigned("source.nSamplesPerSec", 22050);
  format.nAvgBytesPerSec = s.Unsigned("source.nAvgBytesPerSec", 22050);
  format.nBlockAlign = static_cast<WORD>(s.Value("source.nBlockAlign", {1024, 0, 1, 2, 4, 0xFFFF}));
  format.wBitsPerSample = static_cast<WORD>(s.Value("source.wBitsPerSample", {4, 0, 8, 16, 24, 32, 0xFFFF}));
  // The ADPCM fields, drawn whichever codec it is so that every run draws alike.
  const WORD samplesPerBlock = static_cast<WORD>(s.Value("source.wSamplesPerBlock", {1017, 0, 1, 2, 2041, 0xFFFF}));
  // The count is drawn freely, while case 1 always copies seven coefficient pairs. The header's
  // wNumCoef can therefore name 0, 1, 8 or 24 pairs against the seven written.
  const WORD coefficientCount = static_cast<WORD>(s.Value("source.wNumCoef", {7, 0, 1, 8, 24}));
  switch (codec) {
    case 1: {  // MS ADPCM with its seven standard coefficient pairs.
      format.wFormatTag = WAVE_FORMAT_ADPCM;
      static const SHORT kCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                {240, 0}, {460, -208}, {392, -232}};
      ADPCMWAVEFORMAT adpcm{};
      adpcm.wSamplesPerBlock = samplesPerBlock;
      adpcm.wNumCoef = coefficientCount;
      // 32 extra bytes: the two WORDs wSamplesPerBlock and wNumCoef (4) plus seven pairs of two
      // SHORTs (4 × 7 = 28).
      format.cbSize = 4 + 4 * 7;
      // Copies 4 bytes starting at wSamplesPerBlock, which takes wNumCoef with it because the two
      // WORDs stand next to each other in ADPCMWAVEFORMAT.
      std::memcpy(source.bytes + sizeof(WAVEFORMATEX), &adpcm.wSamplesPerBlock, 4);
      std::memcpy(source.bytes + sizeof(ADPCMWAVEFORMAT), kCoefficients, sizeof kCoefficients);
      break;
    }
    case 2:
      format.wFormatTag = WAVE_FORMAT_MULAW;
      break;
    case 3:
      format.wFormatTag = WAVE_FORMAT_ALAW;
      break;
    case 4:
      format.wFormatTag = WAVE_FORMAT_PCM;
      break;
    case 5: {
      format.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
      // The same constant is both cbSize and the length copied below, so the stated and the
      // written extra bytes stay equal.
      format.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
      MPEGLAYER3WAVEFORMAT mp3{};
      mp3.wID = MPEGLAYER3_ID_MPEG;
      mp3.nBlockSize = 418;
      mp3.nFramesPerBlock = 1;
      // Copies the Layer-3 fields from wID onward in struct order. fdwFlags and nCodecDelay come
      // through as the zeros that mp3{} gave them.
      std::memcpy(source.bytes + sizeof(WAVEFORMATEX), &mp3.wID, MPEGLAYER3_WFX_EXTRA_BYTES);
      break;
    }
    default: {  // IMA ADPCM.
      format.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
      // IMA ADPCM carries a single extra WORD, wSamplesPerBlock, written right after the header.
      format.cbSize = 2;
      std::memcpy(source.bytes + sizeof(WAVEFORMATEX), &samplesPerBlock, 2);
      break;
    }
  }
  return source;
}

// Builds the 16-bit PCM format the streams convert into, keeping the source's channel count and
// rate. For 2 channels at 22050 Hz: nBlockAlign = 2 × 2 = 4 and nAvgBytesPerSec = 22050 × 4 =
// 88200. A drawn count of 0xFFFF gives 0x1FFFE, which the WORD cast stores as 0xFFFE. The byte
// rate is DWORD arithmetic and wraps modulo 2^32.
WAVEFORMATEX PcmFormat(const WAVEFORMATEX& source) {
  WAVEFORMATEX pcm{};
  pcm.wFormatTag = WAVE_FORMAT_PCM;
  pcm.nChannels = source.nChannels;
  pcm.nSamplesPerSec = source.nSamplesPerSec;
  pcm.wBitsPerSample = 16;
  pcm.nBlockAlign = static_cast<WORD>(pcm.nChannels * 2);
  pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
  return pcm;
}

// A stream from the drawn source format to PCM, or none.
struct OpenStream {
  // Declared before destination, so the member initialiser has already drawn source when it builds
  // destination. Swapping the two declarations would build the PCM format from a block not yet
  // drawn.
  SourceFormat source;
  WAVEFORMATEX destination{};
  // Null whenever no stream is open. The destructor and the entries test it before closing or
  // preparing headers on it.
  HACMSTREAM stream = nullptr;
  explicit OpenStream(PlatformSource& s) : source(DrawSourceFormat(s)), destination(PcmFormat(*source.format())) {
    // Opens a non-realtime conversion with no driver, filter, callback or instance. Any nonzero
    // MMRESULT counts as failure, and the handle is then cleared, so a value the call may have
    // written is never closed later.
    if (acmStreamOpen(&stream, nullptr, source.format(), &destination, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0)
      stream = nullptr;
  }
  // Closes only a stream still open. An entry that closes the stream itself nulls the field first,
  // so the handle is never closed twice.
  ~OpenStream() {
    if (stream) acmStreamClose(stream, 0);
  }
  // Copying is deleted so that one object alone owns the handle and closes it.
  OpenStream(const OpenStream&) = delete;
  OpenStream& operator=(const OpenStream&) = delete;
};

// Gives the stream handle an entry acts on. DrawHandle draws it under the name "stream", with the
// opened stream (possibly null) as `ordinary` and the world w, and the result is cast back to
// HACMSTREAM.
HACMSTREAM DrawStream(PlatformSource& s, const PlatformWorld& w, HACMSTREAM ordinary) {
  return static_cast<HACMSTREAM>(DrawHandle(s, "stream", w, ordinary));
}

}  // namespace

// Returns one table shared by every caller and built on the first call. Each entry undoes what it
// made. timeBeginPeriod ends the period only when the begin succeeded. timeEndPeriod begins period
// 1 first, so the ordinary draw of 1 ends a period that was begun. timeKillEvent makes a 10-second
// one-shot timer and also kills it when the drawn id is another. acmStreamClose nulls the opened
// handle once it has closed it.
const std::vector<PlatformCall>& MediaCalls() {
  // In the acmStreamConvert entry, the room starts at the 262144-byte (1 << 18) destination and is
  // replaced by what acmStreamSize answers for the drawn source length. It falls back to the whole
  // buffer when the size was not asked or exceeds it. A wrong result is reported only when all of
  // these hold: the call succeeded on the opened stream with a header; END is set and BLOCKALIGN
  // clear; the destination length equals that room; and the source was not all used while the
  // destination was not filled.
  static const std::vector<PlatformCall> table = {
    ENTRY(timeGetTime, "winmm.h", timeGetTime();),
    ENTRY(timeBeginPeriod, "winmm.h", const UINT period = s.Unsigned("period", 1);
          if (timeBeginPeriod(period) == TIMERR_NOERROR) timeEndPeriod(period);),
    ENTRY(timeEndPeriod, "winmm.h", timeBeginPeriod(1); timeEndPeriod(s.Unsigned("period", 1));),
    ENTRY(timeGetDevCaps, "winmm.h", TIMECAPS caps; TIMECAPS* out = s.Nullable("caps", &caps);
          timeGetDevCaps(out, static_cast<UINT>(s.Length("size", sizeof caps, sizeof caps, false)));),
    ENTRY(joyGetDevCapsA, "winmm.h", JOYCAPSA caps; const UINT_PTR id = s.Unsigned("joystickId", JOYSTICKID1);
          JOYCAPSA* out = s.Nullable("caps", &caps);
          joyGetDevCapsA(id, out, static_cast<UINT>(s.Length("size", sizeof caps, sizeof caps, false)));),
    ENTRY(joyGetPosEx, "winmm.h", JOYINFOEX info{}; const UINT id = s.Unsigned("joystickId", JOYSTICKID1);
          info.dwSize = s.Unsigned("info.dwSize", sizeof info);
          info.dwFlags = static_cast<DWORD>(
              s.Value("info.dwFlags", {0xFF, 0, JOY_RETURNX, JOY_RETURNPOV, JOY_RETURNBUTTONS, 0x100}));
          joyGetPosEx(id, s.Nullable("info", &info));),
    ENTRY(joyGetNumDevs, "winmm.h", joyGetNumDevs();),
    ENTRY(mciSendCommandA, "winmm.h", const MCIDEVICEID device = s.Unsigned("device", 1);
          const UINT message = static_cast<UINT>(s.Value("message", {MCI_PLAY, MCI_OPEN, MCI_CLOSE, 0x0807, 0}));
          const DWORD_PTR flags = static_cast<DWORD_PTR>(s.Value("flags", {MCI_NOTIFY, MCI_WAIT, MCI_FROM, MCI_TO, 0}));
          MCI_OPEN_PARMSA parameters{}; parameters.dwCallback = reinterpret_cast<DWORD_PTR>(w.window);
          mciSendCommandA(device, message, flags, reinterpret_cast<DWORD_PTR>(s.Nullable("parameters", &parameters)));),
    ENTRY(timeSetEvent, "winmm.h", const UINT delay = s.Unsigned("delayMilliseconds", 1);
          const UINT resolution = s.Unsigned("resolution", 0);
          LPTIMECALLBACK callback = s.Nullable("callback", &TimerCallback);
          const DWORD_PTR user = s.Unsigned("user", 0);
          const UINT flags = static_cast<UINT>(s.Value("flags", {TIME_ONESHOT, TIME_PERIODIC, 2, 0x100}));
          if (MMRESULT timer = timeSetEvent(delay, resolution, callback, user, flags)) timeKillEvent(timer);),
    ENTRY(timeKillEvent, "winmm.h", const MMRESULT timer = timeSetEvent(10000, 0, TimerCallback, 0, TIME_ONESHOT);
          const UINT target = s.Unsigned("timerId", timer); timeKillEvent(target);
          if (target != timer) timeKillEvent(timer);),
    ENTRY(acmMetrics, "acm.h", DWORD out[8] = {};
          HACMOBJ object = static_cast<HACMOBJ>(DrawHandle(s, "object", w, nullptr));
          const UINT metric = static_cast<UINT>(s.Value("metric", {ACM_METRIC_MAX_SIZE_FORMAT, 0, 49, 51}));
          acmMetrics(object, metric, s.Nullable("out", out));),
    ENTRY(
        acmFormatSuggest, "acm.h", SourceFormat source = DrawSourceFormat(s);
        alignas(8) unsigned char destination[128] = {};
        const DWORD size =
            static_cast<DWORD>(s.Length("cbDestination", sizeof(WAVEFORMATEX), sizeof destination, false));
        const DWORD flags = static_cast<DWORD>(s.Value(
            "flags", {ACM_FORMATSUGGESTF_WFORMATTAG, 0, ACM_FORMATSUGGESTF_NCHANNELS, ACM_FORMATSUGGESTF_NSAMPLESPERSEC,
                      ACM_FORMATSUGGESTF_WBITSPERSAMPLE, ACM_FORMATSUGGESTF_TYPEMASK}));
        acmFormatSuggest(nullptr, source.format(), reinterpret_cast<WAVEFORMATEX*>(destination), size, flags);),
    ENTRY(acmStreamOpen, "acm.h", SourceFormat source = DrawSourceFormat(s);
          WAVEFORMATEX destination = PcmFormat(*source.format());
          destination.nSamplesPerSec = s.Unsigned("destination.nSamplesPerSec", destination.nSamplesPerSec);
          destination.wBitsPerSample = static_cast<WORD>(s.Value("destination.wBitsPerSample", {16, 8, 0, 24, 32}));
          const DWORD flags = static_cast<DWORD>(
              s.Value("flags", {ACM_STREAMOPENF_NONREALTIME, 0, ACM_STREAMOPENF_QUERY, ACM_STREAMOPENF_ASYNC}));
          HACMSTREAM stream = nullptr; HACMSTREAM* out = s.Nullable("stream", &stream);
          if (acmStreamOpen(out, nullptr, source.format(), &destination, nullptr, 0, 0, flags) == 0 && stream)
              acmStreamClose(stream, 0);),
    ENTRY(acmStreamClose, "acm.h", OpenStream open(s); HACMSTREAM target = DrawStream(s, w, open.stream);
          if (acmStreamClose(target, s.Unsigned("flags", 0)) == 0 && target == open.stream) open.stream = nullptr;),
    ENTRY(acmStreamSize, "acm.h", OpenStream open(s); HACMSTREAM target = DrawStream(s, w, open.stream);
          DWORD output = 0; const DWORD input = s.Unsigned("input", 4096);
          DWORD* outputOut = s.Nullable("output", &output);
          const DWORD flags = static_cast<DWORD>(
              s.Value("flags", {ACM_STREAMSIZEF_SOURCE, ACM_STREAMSIZEF_DESTINATION, 2, ACM_STREAMSIZEF_QUERYMASK}));
          acmStreamSize(target, input, outputOut, flags);),
    ENTRY(acmStreamPrepareHeader, "acm.h", OpenStream open(s); HACMSTREAM target = DrawStream(s, w, open.stream);
          static unsigned char sourceBytes[4096], destinationBytes[65536]; ACMSTREAMHEADER header{};
          header.cbStruct = s.Unsigned("header.cbStruct", sizeof header); header.pbSrc = sourceBytes;
          header.cbSrcLength = static_cast<DWORD>(s.Length("header.cbSrcLength", 4096, 4096, false));
          header.pbDst = destinationBytes;
          header.cbDstLength = static_cast<DWORD>(s.Length("header.cbDstLength", 65536, 65536, false));
          ACMSTREAMHEADER* headerOut = s.Nullable("header", &header);
          if (acmStreamPrepareHeader(target, headerOut, s.Unsigned("flags", 0)) == 0 && headerOut)
              acmStreamUnprepareHeader(target, &header, 0);),
    ENTRY(acmStreamUnprepareHeader, "acm.h", OpenStream open(s);
          static unsigned char sourceBytes[4096], destinationBytes[65536]; ACMSTREAMHEADER header{};
          header.cbStruct = sizeof header; header.pbSrc = sourceBytes; header.cbSrcLength = 4096;
          header.pbDst = destinationBytes; header.cbDstLength = 65536;
          if (open.stream) acmStreamPrepareHeader(open.stream, &header, 0);
          HACMSTREAM target = DrawStream(s, w, open.stream); ACMSTREAMHEADER* headerOut = s.Nullable("header", &header);
          acmStreamUnprepareHeader(target, headerOut, s.Unsigned("flags", 0));
          if (open.stream) acmStreamUnprepareHeader(open.stream, &header, 0);),
    // The whole source converts into the room acmStreamSize asks for when the call ends the stream.
    ENTRY(
        acmStreamConvert, "acm.h", OpenStream open(s); static unsigned char sourceBytes[4096];
        static unsigned char destinationBytes[1 << 18];
        for (size_t i = 0; i < sizeof sourceBytes; ++i) sourceBytes[i] = static_cast<unsigned char>(i * 29 + 3);
        const DWORD sourceLength = static_cast<DWORD>(s.Length("header.cbSrcLength", 4096, 4096, false));
        DWORD room = sizeof destinationBytes;
        const bool asked = open.stream && acmStreamSize(open.stream, sourceLength, &room, ACM_STREAMSIZEF_SOURCE) == 0;
        if (!asked || room > sizeof destinationBytes) room = sizeof destinationBytes; ACMSTREAMHEADER header{};
        header.cbStruct = sizeof header; header.pbSrc = sourceBytes; header.cbSrcLength = sourceLength;
        header.pbDst = destinationBytes;
        header.cbDstLength = static_cast<DWORD>(
            s.Length("header.cbDstLength", static_cast<int32_t>(room), static_cast<int32_t>(room), false));
        if (open.stream) acmStreamPrepareHeader(open.stream, &header, 0);
        HACMSTREAM target = DrawStream(s, w, open.stream);
        const DWORD flags = static_cast<DWORD>(
            s.Value("flags", {ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END, ACM_STREAMCONVERTF_BLOCKALIGN, 0,
                              ACM_STREAMCONVERTF_START, ACM_STREAMCONVERTF_END}));
        ACMSTREAMHEADER* headerOut = s.Nullable("header", &header);
        const MMRESULT result = acmStreamConvert(target, headerOut, flags);
        if (result == 0 && headerOut && target == open.stream && asked && (flags & ACM_STREAMCONVERTF_END) &&
            !(flags & ACM_STREAMCONVERTF_BLOCKALIGN) && header.cbDstLength == room &&
            header.cbSrcLengthUsed != header.cbSrcLength && header.cbDstLengthUsed < header.cbDstLength)
            ReportWrongResult("the end of a stream converted " + std::to_string(header.cbSrcLengthUsed) + " of " +
                              std::to_string(header.cbSrcLength) +
                              " source bytes into the room acmStreamSize asked for");
        if (open.stream) acmStreamUnprepareHeader(open.stream, &header, 0);),
  };
  // The reference stays valid for the program's life, since the table is a function-local static.
  return table;
}

}  // namespace platform_calls
