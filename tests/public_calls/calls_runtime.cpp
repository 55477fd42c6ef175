// Table entries of zyvel/runtime.h: string, number, clock and random helpers, the tracked heap,
// the log and the stream-function sets.
#include <cstring>

#include "public_call_table.h"

namespace public_calls {

namespace {

// A buffer larger than any text edge, for the calls that write a copy of their text.
constexpr int kTextBufferSize = 8192;

// Calls a printf-style function through a va_list.
int FormatThroughList(char* out, int outSize, const char* format, ...) {
  // FormatTextV takes a va_list, and only a variadic function can make one. This wrapper turns its
  // own trailing arguments into a list, so the FormatTextV entry can call it with the drawn format
  // and the single int 5.
  va_list arguments;
  // va_start is anchored on format, the last named parameter; everything after it is what the list
  // carries.
  va_start(arguments, format);
  const int result = FormatTextV(out, outSize, format, arguments);
  // Every va_start must be paired with va_end before the function returns, which is why the result
  // is kept in a local first.
  va_end(arguments);
  return result;
}

// A memory stream over a block of the caller's, closed at the end of the scope.
struct FixtureMemoryStream {
  // The stream is 64 bytes long, while the reading entries ask for more. MemoryStreamSeek reads
  // 128 one-byte items after its seek. MemoryStreamRead seeks to 8 and by default reads 5 items of
  // 2 bytes, offsets 8 to 17.
  uint8_t bytes[64];
  // Holds the handle returned by OpenMemoryStream, cast to the StreamHandle type the memory-stream
  // calls take.
  StreamHandle stream;
  // The bytes are written before the stream is opened, so the stream sees the pattern from its
  // first read.
  FixtureMemoryStream() {
    // i * 5 is kept to its low eight bits, so it wraps modulo 256: byte 51 holds 255 and byte 52
    // holds 4.
    for (int i = 0; i < 64; ++i) bytes[i] = static_cast<uint8_t>(i * 5);
    // The stream is opened over this object's own array, so the fixture is only used as a local
    // and never copied. A copy's handle would still read the first object's bytes, and both
    // destructors would close the one stream.
    stream = reinterpret_cast<StreamHandle>(OpenMemoryStream(bytes, sizeof bytes));
  }
  // Closing in the destructor ends the stream on every path out of an entry, after the calls under
  // test have run.
  ~FixtureMemoryStream() { CloseMemoryStream(stream); }
};

// This is the same wrapper as in the memimg table, with "runtime.h" as the header. Here the
// stream-file entries use w: they pass w.archiveStream, the sweep world's archive stream, as the
// ordinary handle for s.Handle.
#define ENTRY(name, ...)                                                                                         \
  PublicCall {                                                                                                   \
#name, "runtime.h", []([[maybe_unused]] ArgumentSource & s, [[maybe_unused]] SweepWorld & w) { __VA_ARGS__ } \
  }
// An entry with no call, only a reason, for a call the sweep does not make; AbortWithLog and
// AbortWithLogFormat are the two here.
#define LEFT_OUT(name, reason) \
  PublicCall { #name, "runtime.h", nullptr, reason }

}  // namespace

// StreamFileClose takes a stream it opens itself as the ordinary handle. It closes that stream
// again only when a different handle was drawn, so the stream is closed once either way. Text
// drawn for FormatText and WriteLogFormat is passed as an argument to "<%s>" or "%s", never as the
// format. Only the FormatTextV entry draws a format, with the single int 5 behind it.
const std::vector<PublicCall>& RuntimeCalls() {
  // Counts are bounded by s.Length to the buffers they touch. CopyStringN takes at most
  // kTextBufferSize - 1, which is 8191. MoveBytes takes at most 60, since it moves between a and a
  // + 4 of a 64-byte array: 4 + 60 = 64. In ReallocTrackedMemory, a null from means block is freed
  // on its own. A non-null result is freed. A null result with a real from frees block.
  static const std::vector<PublicCall> table = {
    ENTRY(CheckLeadByte, const char* p = s.Text("p", "\x82\xA0");
          const int charSet = s.Value("charSet", HeaderValues("CharSetId"), CHARSET_SHIFTJIS);
          CheckLeadByte(p, charSet);),
    ENTRY(GetByteKindAt, const char* text = s.Text("text", "a\x82\xA0z");
          const int length = static_cast<int>(strlen(text));
          const int index = s.Length("index", length < 2 ? length : 2, length);
          const int charSet = s.Value("charSet", HeaderValues("CharSetId"), CHARSET_SHIFTJIS);
          GetByteKindAt(text, index, charSet);),
    ENTRY(CopyString, static char out[kTextBufferSize]; const char* text = s.Text("src", "src");
          CopyString(out, text);),
    ENTRY(CopyStringN, static char out[kTextBufferSize]; const char* text = s.Text("src", "src");
          const int count = s.Length("count", 3, kTextBufferSize - 1); CopyStringN(out, text, count);),
    ENTRY(FindCharInString, const char* text = s.Text("text", "a\x82\x61z"); const int ch = s.Int("ch", 'z');
          FindCharInString(text, ch);),
    ENTRY(CompareStrings, const char* a = s.Text("a", "abc"); std::string kept = a; const char* b = s.Text("b", "abd");
          CompareStrings(kept.c_str(), b);),
    ENTRY(UpperCaseString, static char text[kTextBufferSize]; const char* from = s.Text("text", "ab\x82\x61z");
          std::strcpy(text, from); UpperCaseString(text);),
    ENTRY(CompareStringsN, const char* a = s.Text("a", "abc"); std::string kept = a; const char* b = s.Text("b", "abd");
          const int count = s.Int("count", 2); CompareStringsN(kept.c_str(), b, count);),
    ENTRY(FillBytes, uint8_t bytes[64]; const int value = s.Int("value", 0x5A);
          const unsigned count = static_cast<unsigned>(s.Length("count", 64, sizeof bytes, false));
          FillBytes(bytes, value, count);),
    ENTRY(CompareBytes, uint8_t a[64] = {}; uint8_t b[64] = {1}; const int count = s.Length("count", 64, sizeof a);
          CompareBytes(a, b, count);),
    ENTRY(CopyBytes, uint8_t a[64] = {}; uint8_t b[64] = {1}; const int count = s.Length("count", 64, sizeof a);
          CopyBytes(a, b, count);),
    ENTRY(MoveBytes, uint8_t a[64] = {1, 2, 3}; const int count = s.Length("count", 60, 60); MoveBytes(a + 4, a, count);
          MoveBytes(a, a + 4, count);),
    ENTRY(SinCosFloat, float sine, cosine; const float angle = s.Float("angle", 0.5f);
          SinCosFloat(angle, &sine, &cosine);),
    ENTRY(AbsInt, const int value = s.Int("value", -3); AbsInt(value);),
    ENTRY(AbsFloat, const float value = s.Float("value", -3.0f); AbsFloat(value);),
    ENTRY(FloatToInt, const float value = s.Float("value", 3.5f); FloatToInt(value);),
    ENTRY(DoubleToInt, const double value = s.Double("value", 3.5); DoubleToInt(value);),
    ENTRY(SqrtFloat, const float value = s.Float("value", 2.0f); SqrtFloat(value);),
    ENTRY(IntToText, char out[40]; const int value = s.Int("value", 1234); const int base = s.Int("base", 10);
          IntToText(value, out, base);),
    ENTRY(MulU64ToU128, const uint64_t a = static_cast<uint64_t>(static_cast<int64_t>(s.Int("a", 123456)));
          const uint64_t b = static_cast<uint64_t>(static_cast<int64_t>(s.Int("b", -7))); uint32_t out[4];
          MulU64ToU128(&a, &b, out);),
    ENTRY(DivU128ByU64, uint32_t dividend[4];
          const uint32_t high = static_cast<uint32_t>(s.Int("dividend[2..3] (high words)", 0));
          const uint32_t low = static_cast<uint32_t>(s.Int("dividend[0..1] (low words)", 1000)); dividend[0] = low;
          dividend[1] = low; dividend[2] = high; dividend[3] = high;
          const uint64_t divisor = static_cast<uint64_t>(static_cast<int64_t>(s.Int("divisor", 7))); uint64_t quotient;
          DivU128ByU64(dividend, &divisor, &quotient);),
    ENTRY(PowerFloat, const float x = s.Float("x", 2.0f); const float y = s.Float("y", 0.5f); PowerFloat(x, y);),
    ENTRY(FormatTextV, char out[300]; const int size = s.Length("outSize", sizeof out, sizeof out);
          const char* format = s.Text("format", "%d"); FormatThroughList(out, size, format, 5);),
    ENTRY(FormatText, char out[300]; const int size = s.Length("outSize", sizeof out, sizeof out);
          const char* text = s.Text("... (the text formatted)", "... (the text formatted)");
          FormatText(out, size, "<%s>", text);),
    ENTRY(GetMillisecondCount, GetMillisecondCount();),
    ENTRY(MillisecondsBetween, const int start = s.Int("start", 1000); const int end = s.Int("end", 3000);
          MillisecondsBetween(start, end);),
    ENTRY(GetMicrosecondCount, const int useCpuCounter = s.Int("useCpuCounter", 1);
          GetMicrosecondCount(useCpuCounter);),
    ENTRY(ReadLocalDateTime, DateTimeRecord now; ReadLocalDateTime(&now);),
    ENTRY(SeedRandom, const int seed = s.Int("seed", 12345); SeedRandom(seed);),
    ENTRY(RandomNext, RandomNext();),
    ENTRY(RandomUpTo, const int max = s.Int("max", 100); RandomUpTo(max);),
    ENTRY(HasMmxInstructions, HasMmxInstructions();),
    ENTRY(AllocTrackedMemory, const int size = s.Int("size", 100);
          const char* name = s.Nullable("callerName", "sweep.cpp"); const int line = s.Int("line", 10);
          FreeTrackedMemory(AllocTrackedMemory(size, name, line));),
    ENTRY(AllocTrackedMemoryZeroed, const int size = s.Int("size", 100);
          const char* text = s.Text("callerName", "sweep.cpp"); const char* name = s.Nullable("callerName", text);
          const int line = s.Int("line", 10); FreeTrackedMemory(AllocTrackedMemoryZeroed(size, name, line));),
    ENTRY(FreeTrackedMemory, void* block = ZV_ALLOC(16); void* data = s.Nullable("data", block);
          FreeTrackedMemory(data); if (!data) FreeTrackedMemory(block);),
    ENTRY(ReallocTrackedMemory, void* block = ZV_ALLOC(16); void* from = s.Nullable("data", block);
          const int size = s.Int("size", 40); const char* text = s.Text("callerName", "sweep.cpp");
          const char* name = s.Nullable("callerName", text); const int line = s.Int("line", 10);
          void* to = ReallocTrackedMemory(from, size, name, line); if (!from) FreeTrackedMemory(block);
          if (to) FreeTrackedMemory(to); else if (from) FreeTrackedMemory(block);),
    ENTRY(CheckTrackedMemory, CheckTrackedMemory();),
    ENTRY(DumpTrackedMemory, DumpTrackedMemory();),
    ENTRY(LogTrackedTotals, LogTrackedTotals();),
    ENTRY(OpenLogFile, OpenLogFile();),
    ENTRY(AddLogText, const char* text = s.Text("text", "line\n"); AddLogText(s.Nullable("text", text));),
    ENTRY(WriteLogFormat, const char* text = s.Text("... (the text formatted)", "... (the text formatted)");
          WriteLogFormat("%s", text);),
    ENTRY(PushLogIndent, PushLogIndent(); PopLogIndent();),
    // At the outermost level: one pop more than pushes, then the push that puts it back.
    ENTRY(PopLogIndent, PopLogIndent(); PushLogIndent();),
    LEFT_OUT(AbortWithLog, "ends the process by contract (logs, shuts the library down, exits with -1)"),
    LEFT_OUT(AbortWithLogFormat, "ends the process by contract (logs, shuts the library down, exits with -1)"),
    ENTRY(GetFileStreamFuncs, GetFileStreamFuncs();),
    ENTRY(GetMemoryStreamFuncs, GetMemoryStreamFuncs();),
    ENTRY(FillStreamFunctionSets, FillStreamFunctionSets();),
    ENTRY(OpenMemoryStream, static const uint8_t bytes[16] = {}; const void* data = s.Nullable("data", bytes);
          const int size = s.Length("size", 16, 16);
          CloseMemoryStream(reinterpret_cast<StreamHandle>(OpenMemoryStream(data ? data : nullptr, data ? size : 0)));),
    ENTRY(CloseMemoryStream, const uint8_t bytes[4] = {};
          CloseMemoryStream(reinterpret_cast<StreamHandle>(OpenMemoryStream(bytes, 4)));),
    ENTRY(MemoryStreamTell, FixtureMemoryStream m; MemoryStreamTell(m.stream);),
    ENTRY(MemoryStreamSeek, FixtureMemoryStream m; const int offset = s.Int("offset", 10);
          const int origin = s.Value("origin", HeaderValues("StreamSeekOrigin"), STREAM_SEEK_START);
          MemoryStreamSeek(m.stream, offset, origin); uint8_t buffer[128]; MemoryStreamRead(buffer, 1, 128, m.stream);),
    ENTRY(MemoryStreamRead, FixtureMemoryStream m; MemoryStreamSeek(m.stream, 8, STREAM_SEEK_START);
          uint8_t buffer[128]; const int itemSize = s.Int("itemSize", 2); const int count = s.Int("count", 5);
          MemoryStreamRead(buffer, itemSize, count, m.stream);),
    ENTRY(MemoryStreamEof, FixtureMemoryStream m; MemoryStreamEof(m.stream);),
    ENTRY(MemoryStreamIdleWait, FixtureMemoryStream m; MemoryStreamIdleWait(m.stream);),
    ENTRY(StreamFileTell, const auto stream = static_cast<StreamHandle>(
                              s.Handle("stream", HandleClass::ArchiveStream, w.archiveStream));
          StreamFileTell(stream);),
    ENTRY(StreamFileSeek, const auto stream = static_cast<StreamHandle>(
                              s.Handle("stream", HandleClass::ArchiveStream, w.archiveStream));
          const int offset = s.Int("offset", 10);
          const int origin = s.Value("origin", HeaderValues("StreamSeekOrigin"), STREAM_SEEK_START);
          StreamFileSeek(stream, offset, origin); uint8_t buffer[400]; StreamFileRead(buffer, 1, 400, stream);),
    ENTRY(StreamFileRead, uint8_t buffer[400]; const auto stream = static_cast<StreamHandle>(
                                                   s.Handle("stream", HandleClass::ArchiveStream, w.archiveStream));
          StreamFileSeek(stream, 200, STREAM_SEEK_START); const int itemSize = s.Int("itemSize", 3);
          const int count = s.Int("count", 7); StreamFileRead(buffer, itemSize, count, stream);),
    ENTRY(StreamFileEof,
          StreamFileEof(static_cast<StreamHandle>(s.Handle("stream", HandleClass::ArchiveStream, w.archiveStream)));),
    ENTRY(StreamFileIdleWait, StreamFileIdleWait(static_cast<StreamHandle>(
                                  s.Handle("stream", HandleClass::ArchiveStream, w.archiveStream)));),
    ENTRY(StreamFileClose, const StreamHandle own = StreamFileOpen(kDataFileName, 0, 1, 0);
          const auto stream =
              static_cast<StreamHandle>(s.Handle("stream", HandleClass::ArchiveStream, static_cast<intptr_t>(own)));
          StreamFileClose(stream); if (stream != own) StreamFileClose(own);),
    ENTRY(LogTrackedBlock, void* block = ZV_ALLOC(24); std::memset(block, 'x', 24);
          LogTrackedBlock(reinterpret_cast<const TrackedBlockHeader*>(block) - 1); FreeTrackedMemory(block);),
  };
  // Returns a reference to the static table, the same object on every call.
  return table;
}

}  // namespace public_calls
