// Seeks in a 10-minute Ogg Vorbis file (made here with libvorbisenc: two tones and noise, 44.1 kHz
// stereo at quality 0.3, about 8 MB) through the converter, beside libvorbisfile's own sample seek
// (ov_pcm_seek) on the same file in memory, as seeks a second. Each seek goes to a far sample of a
// scrambled list spread over the whole file and reads the next 4 KiB of samples, so the work a seek
// leaves for the first read is counted as well; both ways give the same samples, checked first.
#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "../tests/sound/streams/ogg_tone.h"
#include "ratio_report.h"
#include "sound/pcm_converter.h"
#include "sound/sound_records.h"

namespace {

typedef std::vector<uint8_t> Bytes;

constexpr int kSeconds = 600;
// At 44,100 frames a second, 600 seconds gives 26,460,000 frames for each channel.
constexpr int kFrames = kSeconds * 44100;
// With 16-bit samples and two channels, 4096 bytes hold 1024 frames.
constexpr int kReadBytes = 4096;

const Bytes& LongFile() {
  // The file is encoded once, on the first call, and then shared by both seekers and every
  // benchmark. Each seeker is built before its timing loop, so the encoding cost is never timed.
  static const Bytes file = stream_test::EncodeOggTone(kSeconds, 0.3f);
  return file;
}

// Frames spread over the file in a scrambled order, none near the one before it.
const std::vector<int>& SeekTargets() {
  static const std::vector<int> targets = [] {
    std::vector<int> list;
    uint32_t seed = 99;
    for (int i = 0; i < 64; ++i) {
      // This is a 32-bit linear congruential step that wraps through unsigned overflow. The fixed
      // seed gives the same 64 targets on every run.
      seed = seed * 1664525u + 1013904223u;
      // The multiply and shift map the seed into [0, kFrames - 10000). For example, seed 2^31 maps
      // to 13,225,000. The 10,000-frame margin leaves room to read 1024 frames after any target.
      list.push_back(static_cast<int>((static_cast<uint64_t>(seed) * (kFrames - 10000)) >> 32));
    }
    return list;
  }();
  return targets;
}

class ConverterSeeker {
 public:
  ConverterSeeker() {
    source_ = SoundStreamSource{*GetMemoryStreamFuncs(), reinterpret_cast<StreamHandle>(OpenMemoryStream(
                                                             LongFile().data(), static_cast<int>(LongFile().size())))};
    // The converter is ended in the destructor only if setup returned 0. The stream is closed
    // either way.
    ready_ = SetupPcmConverter(&source_, &converter_) == 0;
  }
  ~ConverterSeeker() {
    if (ready_) EndPcmConverter(&converter_);
    CloseMemoryStream(source_.stream);
  }
  bool ready() const { return ready_; }
  int SeekAndRead(int frame, uint8_t* out) {
    SetPcmConverterSampleTime(&converter_, frame);
    return ConvertPcm(&converter_, out, kReadBytes);
  }

 private:
  SoundStreamSource source_{};
  PcmConverter converter_{};
  bool ready_ = false;
};

struct MemoryFile {
  const Bytes* file;
  size_t position;
};

class LibvorbisfileSeeker {
 public:
  LibvorbisfileSeeker() {
    const ov_callbacks callbacks = {
        [](void* buffer, size_t size, size_t count, void* data) -> size_t {
          auto* from = static_cast<MemoryFile*>(data);
          // A read is cut to the bytes left, so at the end it returns 0, which vorbisfile takes as
          // end of file. The `size` test avoids dividing by zero.
          const size_t bytes = std::min(size * count, from->file->size() - from->position);
          std::memcpy(buffer, from->file->data() + from->position, bytes);
          from->position += bytes;
          return size ? bytes / size : 0;
        },
        [](void* data, ogg_int64_t offset, int origin) -> int {
          auto* from = static_cast<MemoryFile*>(data);
          const int64_t base = origin == SEEK_CUR   ? static_cast<int64_t>(from->position)
                               : origin == SEEK_END ? static_cast<int64_t>(from->file->size())
                                                    : 0;
          // A target outside [0, size] is refused with -1 and leaves the position unchanged. A
          // target exactly at the end is allowed.
          if (base + offset < 0 || base + offset > static_cast<int64_t>(from->file->size())) return -1;
          from->position = static_cast<size_t>(base + offset);
          return 0;
        },
        nullptr, [](void* data) -> long { return static_cast<long>(static_cast<MemoryFile*>(data)->position); }};
    // The file keeps the address of `memory_`, so the seeker must not be copied or moved after it
    // is built.
    ready_ = ov_open_callbacks(&memory_, &file_, nullptr, 0, callbacks) == 0;
  }
  ~LibvorbisfileSeeker() {
    if (ready_) ov_clear(&file_);
  }
  bool ready() const { return ready_; }
  int SeekAndRead(int frame, uint8_t* out) {
    if (ov_pcm_seek(&file_, frame) != 0) return -1;
    int done = 0;
    int section = 0;
    while (done < kReadBytes) {
      // The arguments ask for little-endian, 2-byte, signed samples. ov_read can return fewer
      // bytes than asked, hence the loop.
      const long got = ov_read(&file_, reinterpret_cast<char*>(out) + done, kReadBytes - done, 0, 2, 1, &section);
      // A result of 0 means end of file and a negative one means an error. Either way the partial
      // count is returned, and the check rejects it.
      if (got <= 0) break;
      done += static_cast<int>(got);
    }
    return done;
  }

 private:
  MemoryFile memory_{&LongFile(), 0};
  OggVorbis_File file_{};
  bool ready_ = false;
};

void ReportSeeks(benchmark::State& state) {
  // kIsRate divides the iteration count by elapsed seconds. One iteration is one seek, so the
  // counter reads in seeks per second.
  state.counters["seeks"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void RequireSameSamples() {
  // Both benchmarks and every repetition call this, but the shared "seeks" key lets the check run
  // only once per process.
  if (!FirstTime("seeks")) return;
  ConverterSeeker ours;
  LibvorbisfileSeeker reference;
  RequireSameOutput(ours.ready() && reference.ready(), "both open the 10-minute file");
  uint8_t a[kReadBytes];
  uint8_t b[kReadBytes];
  for (const int frame : SeekTargets()) {
    const int gotOurs = ours.SeekAndRead(frame, a);
    const int gotReference = reference.SeekAndRead(frame, b);
    // Each pair of reads must fill all 4096 bytes and match byte for byte. Otherwise the process
    // exits.
    RequireSameOutput(gotOurs == kReadBytes && gotReference == kReadBytes && std::memcmp(a, b, kReadBytes) == 0,
                      "the samples after a seek through the converter and after ov_pcm_seek");
  }
}

void BM_OggSeekThroughConverter(benchmark::State& state) {
  RequireSameSamples();
  ConverterSeeker seeker;
  uint8_t out[kReadBytes];
  size_t turn = 0;
  for (auto _ : state) {
    // `turn` cycles through the 64 targets and repeats after 64 iterations. DoNotOptimize keeps
    // the read from being discarded.
    benchmark::DoNotOptimize(seeker.SeekAndRead(SeekTargets()[turn++ % SeekTargets().size()], out));
  }
  ReportSeeks(state);
}
BENCHMARK(BM_OggSeekThroughConverter);

void BM_OggSeekLibvorbisfile(benchmark::State& state) {
  RequireSameSamples();
  LibvorbisfileSeeker seeker;
  uint8_t out[kReadBytes];
  size_t turn = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(seeker.SeekAndRead(SeekTargets()[turn++ % SeekTargets().size()], out));
  }
  ReportSeeks(state);
}
BENCHMARK(BM_OggSeekLibvorbisfile);

}  // namespace

int main(int argc, char** argv) {
  // Both names are used as registered, with no arguments. A unit of 1.0 prints seeks per second
  // unscaled, and the ratio is converter over libvorbisfile.
  return RunBenchmarksWithRatios(argc, argv, "seeks", {{"BM_OggSeekThroughConverter", "BM_OggSeekLibvorbisfile"}}, 1.0);
}
