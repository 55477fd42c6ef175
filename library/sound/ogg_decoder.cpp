// Ogg Vorbis through libvorbisfile, reading the converter's own stream through its functions.
//
// Converters set up while a movie's sound track loads keep the movie flag; libvorbisfile holds
// no state outside each OggVorbis_File, so both kinds of converter use the one library.
//
// A chained file plays as one sound in its first link's format for as long as the following
// links keep that rate and channel count; the sound ends where the format changes.
//
// libvorbisfile's seeks are never used. On some damaged files (pages of one stream repeated, with
// another stream's page and junk between) its sample seek hands libogg a page whose segment table
// claims more than the body it carries, and libogg then moves a negative size: no check of ours
// on the bytes can tell such a file beforehand, as every page in it is whole and correct. So the
// file is opened twice: once as a seekable file, which measures the links and is closed again, and
// once as a plain stream from its first byte, which decodes. A seek goes forward by decoding, and
// backward by opening the stream again: a restart at the start costs an open, one far into a long
// file the decoding of what lies before it (a few hundred times faster than it plays).
#include <climits>
#include <cstring>

#include "sound/pcm_converter.h"
#include "sound/sound_records.h"

namespace {

size_t OggReadCallback(void* buffer, size_t size, size_t count, void* datasource) {
  auto* source = static_cast<SoundStreamSource*>(datasource);
  if (!source) return static_cast<size_t>(-1);
  if (size > INT_MAX || count > INT_MAX) return 0;
  const int read = source->functions.Read(buffer, static_cast<int>(size), static_cast<int>(count), source->stream);
  return read < 0 ? 0 : static_cast<size_t>(read);
}

int OggSeekCallback(void* datasource, ogg_int64_t offset, int origin) {
  auto* source = static_cast<SoundStreamSource*>(datasource);
  if (!source) return -1;
  return source->functions.Seek(source->stream, static_cast<int>(static_cast<uint32_t>(offset)), origin);
}

int OggCloseCallback(void*) { return 0; }

long OggTellCallback(void* datasource) {
  auto* source = static_cast<SoundStreamSource*>(datasource);
  if (!source) return -1;
  return source->functions.Tell(source->stream);
}

const ov_callbacks kOggCallbacks = {OggReadCallback, OggSeekCallback, OggCloseCallback, OggTellCallback};
// Without a seek function libvorbisfile reads the file as a stream, from where it stands.
const ov_callbacks kOggForwardCallbacks = {OggReadCallback, nullptr, OggCloseCallback, nullptr};

bool SameFormat(const vorbis_info* a, const vorbis_info* b) {
  return a && b && a->rate == b->rate && a->channels == b->channels;
}

// Samples of the links from the first on that share its format; -1 when a length cannot be told.
int64_t SamplesInFirstFormat(OggVorbis_File* file) {
  const vorbis_info* first = ov_info(file, 0);
  int64_t samples = 0;
  const long links = ov_streams(file);
  for (long link = 0; link < links && SameFormat(first, ov_info(file, static_cast<int>(link))); ++link) {
    const ogg_int64_t linkSamples = ov_pcm_total(file, static_cast<int>(link));
    if (linkSamples < 0) return -1;
    samples += linkSamples;
  }
  return samples;
}

bool HasOutputFormat(const PcmConverter& converter, const vorbis_info* info) {
  return info && info->rate == static_cast<long>(converter.outputFormat.nSamplesPerSec) &&
         info->channels == converter.outputFormat.nChannels;
}

// Opens the source from its first byte for decoding; false (nothing open) when it no longer opens
// or no longer begins in the measured format.
bool OpenForDecoding(PcmConverter* converter) {
  PcmOggState& ogg = converter->ogg;
  EndOggDecoder(converter);
  ogg.decodedSamples = 0;
  SourceSeek(converter->source, 0, 0);
  if (ov_open_callbacks(&converter->source, &ogg.file, nullptr, 0, kOggForwardCallbacks) != 0) return false;
  ogg.open = 1;
  if (!HasOutputFormat(*converter, ov_info(&ogg.file, -1))) {
    EndOggDecoder(converter);
    return false;
  }
  return true;
}

}  // namespace

int SetupOggDecoder(PcmConverter* converter) {
  PcmOggState& ogg = converter->ogg;
  ogg.open = 0;
  if (ov_open_callbacks(&converter->source, &ogg.file, nullptr, 0, kOggCallbacks) != 0) return -1;
  ogg.open = 1;
  const vorbis_info* info = ov_info(&ogg.file, -1);
  // libvorbisfile writes 8-bit or 16-bit samples only.
  ogg.bytesPerSample = g_soundOptions.oggSampleWidth == 1 ? 1 : 2;
  WAVEFORMATEX& format = converter->outputFormat;
  std::memset(&format, 0, sizeof(format));
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = info ? static_cast<WORD>(info->channels) : 0;
  format.nSamplesPerSec = info ? static_cast<DWORD>(info->rate) : 0;
  format.nBlockAlign = static_cast<WORD>(format.nChannels * ogg.bytesPerSample);
  format.wBitsPerSample = static_cast<WORD>(ogg.bytesPerSample * 8);
  format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
  converter->bufferSize = 4096;
  converter->method = PCM_CONVERT_OGG_VORBIS;
  // A stream whose length cannot be told, or whose PCM would not fit a block, is refused.
  ogg.formatSamples = SamplesInFirstFormat(&ogg.file);
  const int64_t samples = ogg.formatSamples;
  const int64_t size = samples * format.nBlockAlign;
  if (!info || format.nChannels == 0 || format.nSamplesPerSec == 0 || samples < 0 || size > INT_MAX ||
      !OpenForDecoding(converter)) {
    EndOggDecoder(converter);
    return -1;
  }
  converter->dataSize = static_cast<int>(size);
  return 0;
}

int DecodeOggBlock(PcmConverter* converter) {
  PcmOggState& ogg = converter->ogg;
  const int blockAlign = converter->outputFormat.nBlockAlign;
  if (ogg.decodedSamples >= ogg.formatSamples) return -1;
  if (!ogg.open) {
    converter->readFailed = 1;  // A reopen failed: the file no longer reads as it did.
    return -1;
  }
  for (;;) {
    int section = 0;
    const long result = ov_read(&ogg.file, reinterpret_cast<char*>(converter->buffer), converter->bufferSize, 0,
                                ogg.bytesPerSample, ogg.bytesPerSample != 1, &section);
    // A hole in the data is skipped. Any other error, or the end, comes before the measured
    // length: the file can no longer be read (or decoded) as it was when it opened.
    if (result == OV_HOLE) continue;
    if (result <= 0) {
      converter->readFailed = 1;
      return -1;
    }
    if (!HasOutputFormat(*converter, ov_info(&ogg.file, -1))) return -1;
    const int64_t left = ogg.formatSamples - ogg.decodedSamples;
    const int64_t frames = result / blockAlign < left ? result / blockAlign : left;
    ogg.decodedSamples += frames;
    converter->validBytes = static_cast<int>(frames * blockAlign);
    return 0;
  }
}

int SeekOgg(PcmConverter* converter, int sample) {
  PcmOggState& ogg = converter->ogg;
  const int blockAlign = converter->outputFormat.nBlockAlign;
  const int64_t target = sample < 0 ? 0 : sample < ogg.formatSamples ? sample : ogg.formatSamples;
  converter->validBytes = 0;
  converter->readOffset = 0;
  converter->outputPosition = static_cast<int>(static_cast<int64_t>(sample) * blockAlign);
  if ((!ogg.open || target < ogg.decodedSamples) && !OpenForDecoding(converter)) {
    converter->readFailed = 1;
    return -1;
  }
  // Decoded up to the target; what the last block holds beyond it is kept for the next read.
  while (ogg.decodedSamples < target) {
    const int64_t before = ogg.decodedSamples;
    if (DecodeOggBlock(converter) != 0) {
      converter->validBytes = 0;
      return -1;
    }
    if (ogg.decodedSamples <= target) {
      converter->validBytes = 0;
    } else {
      converter->readOffset = static_cast<int>((target - before) * blockAlign);
      converter->validBytes -= converter->readOffset;
    }
  }
  return 0;
}

int GetOggPcmSize(PcmConverter* converter) {
  const int64_t size = converter->ogg.formatSamples * converter->outputFormat.nBlockAlign;
  return size < 0 ? 0 : size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

int EndOggDecoder(PcmConverter* converter) {
  if (converter->ogg.open == 1) {
    ov_clear(&converter->ogg.file);
    converter->ogg.open = 0;
  }
  return 0;
}
