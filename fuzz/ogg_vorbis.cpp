// Fuzz target: the Ogg Vorbis decoder over libvorbisfile, chained files included (links that
// change the format end the sound), converting, seeking and converting again; then seeks steered
// by the input's last bytes (far ahead, back, within the last frames, past the end), each followed
// by a read, so that the decoder's own page bisection meets whatever pages the input holds.
// Inputs are kept small so that runs stay quick. Seeds (fuzz/corpus/ogg_vorbis): the test fixture
// vorbis_stereo.ogg (oggenc), and a tenth of a second of mono made by
// `sox -n -r 8000 -c 1 tone.ogg synth 0.1 sine 440`.
#include "sound_decoding_fuzz.h"

// libvorbisfile 1.3.7 loses a few bytes (a list of serial numbers) when it gives up opening some
// damaged chained files; that leak is inside the library, before any of our code runs.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so"; }

namespace {

constexpr int kOnlyOgg = 0x1F & ~SOUND_DECODER_OGG_VORBIS;

void FuzzSteeredSeeks(const uint8_t* data, size_t size) {
  SoundStreamSource source{*GetMemoryStreamFuncs(),
                           reinterpret_cast<StreamHandle>(OpenMemoryStream(data, static_cast<int>(size)))};
  if (!source.stream) return;
  g_soundOptions.decoderMask = kOnlyOgg;
  PcmConverter converter{};
  if (SetupPcmConverter(&source, &converter) == 0) {
    const int align = converter.outputFormat.nBlockAlign > 0 ? converter.outputFormat.nBlockAlign : 1;
    const int64_t frames = GetPcmConvertedSize(&converter) / align;
    std::vector<uint8_t> piece(2000);
    for (size_t i = 0; i < 8 && i < size; ++i) {
      const uint8_t steer = data[size - 1 - i];
      // Most bytes pick a point spread over the sound; the top ones its last frames, and past it.
      int64_t target = frames * steer / 240;
      if (steer >= 240) target = steer == 255 ? (int64_t{1} << 30) : frames - (steer - 240);
      SetPcmConverterSampleTime(&converter, static_cast<int>(target < 0 ? 0 : target));
      ConvertPcm(&converter, piece.data(), static_cast<int>(piece.size()));
    }
    EndPcmConverter(&converter);
  }
  CloseMemoryStream(source.stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  FuzzSoundDecoding(data, size, kOnlyOgg);
  FuzzSteeredSeeks(data, size);
  return 0;
}
