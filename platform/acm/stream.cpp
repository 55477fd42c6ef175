// Format suggestion and conversion streams of the audio compression manager.
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "acm/codec.h"

namespace acm {

namespace {

// One open conversion: the decoder turns source pieces into `frames`, which `output` writes as
// destination PCM, unless `writesPcm16` lets the decoder write the destination itself.
struct ConversionStream {
  // The stream keeps its own copy, and the decoder is created from this copy rather than from the
  // caller's block.
  std::vector<BYTE> sourceFormat;  // The whole source format block, extra bytes included.
  WAVEFORMATEX destination;
  std::unique_ptr<SourceDecoder> decoder;
  std::unique_ptr<PcmOutput> output;
  // Scratch space reused by every DecodeUnit call, so a long buffer does not allocate per piece.
  FrameBuffer frames;
  bool writesPcm16;  // The decoder writes the destination's PCM itself (DecodesAsPcm16).
};

// The streams that are open, so a stale or made-up handle is refused instead of followed.
struct StreamRegistry {
  std::mutex lock;
  std::unordered_set<ConversionStream*> open;
};

StreamRegistry& Registry() {
  static StreamRegistry registry;
  return registry;
}

// The handle is only compared against the set of open streams and is never followed before it is
// found there, so a closed or made-up handle gives null.
ConversionStream* Lookup(HACMSTREAM handle) {
  auto* stream = reinterpret_cast<ConversionStream*>(handle);
  StreamRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  return registry.open.count(stream) ? stream : nullptr;
}

// For PCM only the fixed WAVEFORMATEX is kept and cbSize is not read; every other tag carries
// cbSize extra bytes that its codec may need.
size_t FormatBlockSize(const WAVEFORMATEX* format) {
  return format->wFormatTag == WAVE_FORMAT_PCM ? sizeof(WAVEFORMATEX) : sizeof(WAVEFORMATEX) + format->cbSize;
}

}  // namespace

}  // namespace acm

using namespace acm;

// Only the largest-format metric with a null object is answered: room for an ADPCMWAVEFORMAT with
// seven coefficient sets.
MMRESULT acmMetrics(HACMOBJ object, UINT metric, LPVOID out) {
  if (object || !out) return MMSYSERR_INVALPARAM;
  if (metric != ACM_METRIC_MAX_SIZE_FORMAT) return MMSYSERR_NOTSUPPORTED;
  *static_cast<DWORD*>(out) = sizeof(ADPCMWAVEFORMAT) + 7 * sizeof(ADPCMCOEFSET);
  return MMSYSERR_NOERROR;
}

// Always suggests PCM. Each flag keeps that field from the caller's destination, and the rest come
// from the source or the codec. For example, stereo 22050 Hz with only NCHANNELS set and a mono
// destination gives mono at 22050 Hz.
MMRESULT acmFormatSuggest(HACMDRIVER, LPWAVEFORMATEX source, LPWAVEFORMATEX destination, DWORD cbDestination,
                          DWORD flags) {
  // The caller's block may lack the trailing cbSize field; the copy at the end writes only as many
  // bytes as it has room for.
  if (!source || !destination || cbDestination < sizeof(WAVEFORMATEX) - sizeof(WORD)) return MMSYSERR_INVALPARAM;
  if (flags & ~ACM_FORMATSUGGESTF_TYPEMASK) return MMSYSERR_INVALFLAG;
  const SourceCodec* codec = FindSourceCodec(source);
  if (!codec) return ACMERR_NOTPOSSIBLE;
  if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) && destination->wFormatTag != WAVE_FORMAT_PCM) return ACMERR_NOTPOSSIBLE;
  WAVEFORMATEX suggestion;
  suggestion.wFormatTag = WAVE_FORMAT_PCM;
  suggestion.nChannels = (flags & ACM_FORMATSUGGESTF_NCHANNELS) ? destination->nChannels : source->nChannels;
  suggestion.nSamplesPerSec = (flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) ? destination->nSamplesPerSec
                                                                          : source->nSamplesPerSec;
  suggestion.wBitsPerSample = (flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) ? destination->wBitsPerSample
                                                                          : codec->SuggestedBits(source);
  // Worked from the chosen fields: 2 channels of 16 bits give 4 bytes a frame, and 4 bytes at
  // 44100 Hz give 176400 bytes a second.
  suggestion.nBlockAlign = static_cast<WORD>(suggestion.nChannels * suggestion.wBitsPerSample / 8);
  suggestion.nAvgBytesPerSec = suggestion.nBlockAlign * suggestion.nSamplesPerSec;
  suggestion.cbSize = 0;
  // Checked after the suggestion is built, since the caller's fields may ask for a width, rate or
  // channel mapping that the output stage cannot write.
  if (!IsWritablePcm(&suggestion) || !ChannelsConvertible(source->nChannels, suggestion.nChannels))
    return ACMERR_NOTPOSSIBLE;
  std::memcpy(destination, &suggestion, cbDestination < sizeof(WAVEFORMATEX) ? cbDestination : sizeof(WAVEFORMATEX));
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(LPHACMSTREAM handle, HACMDRIVER driver, LPWAVEFORMATEX source, LPWAVEFORMATEX destination,
                       LPWAVEFILTER filter, DWORD_PTR callback, DWORD_PTR, DWORD flags) {
  const bool query = flags & ACM_STREAMOPENF_QUERY;
  // Cleared first so that every failure leaves the caller with a null handle.
  if (handle) *handle = nullptr;
  if ((!handle && !query) || !source || !destination) return MMSYSERR_INVALPARAM;
  if (driver || filter || callback || (flags & ACM_STREAMOPENF_ASYNC)) return MMSYSERR_NOTSUPPORTED;
  const SourceCodec* codec = FindSourceCodec(source);
  if (!codec || !IsWritablePcm(destination) || !ChannelsConvertible(source->nChannels, destination->nChannels))
    return ACMERR_NOTPOSSIBLE;
  // A query only checks that the conversion is possible and allocates nothing, so its handle may
  // be null.
  if (query) return MMSYSERR_NOERROR;
  auto* stream = new ConversionStream;
  const auto* formatBytes = reinterpret_cast<const BYTE*>(source);
  stream->sourceFormat.assign(formatBytes, formatBytes + FormatBlockSize(source));
  stream->destination = *destination;
  stream->destination.cbSize = 0;
  // Points into the stream's own copy, which lives as long as the decoder.
  const auto* ownFormat = reinterpret_cast<const WAVEFORMATEX*>(stream->sourceFormat.data());
  stream->decoder = codec->Create(ownFormat);
  stream->output = std::make_unique<PcmOutput>(source->nChannels, source->nSamplesPerSec, stream->destination);
  // Decided once at open; the direct 16-bit path skips the output stage entirely.
  stream->writesPcm16 = stream->decoder->DecodesAsPcm16() && stream->output->PassesSixteenBits();
  {
    std::lock_guard<std::mutex> guard(Registry().lock);
    Registry().open.insert(stream);
  }
  *handle = reinterpret_cast<HACMSTREAM>(stream);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM handle, DWORD flags) {
  if (flags) return MMSYSERR_INVALFLAG;
  auto* stream = reinterpret_cast<ConversionStream*>(handle);
  {
    std::lock_guard<std::mutex> guard(Registry().lock);
    // Removed under the lock before deletion, so a second close of the same handle gets
    // INVALHANDLE instead of a double delete.
    if (!Registry().open.erase(stream)) return MMSYSERR_INVALHANDLE;
  }
  delete stream;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM handle, DWORD input, LPDWORD output, DWORD flags) {
  ConversionStream* stream = Lookup(handle);
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (!output) return MMSYSERR_INVALPARAM;
  const auto* source = reinterpret_cast<const WAVEFORMATEX*>(stream->sourceFormat.data());
  // Worked in 128 bits: a frame count near 2^64 times a rate, then a block size, still has its
  // true size, which is refused below when a DWORD cannot hold it.
  using Wide = unsigned __int128;
  const Wide destinationRate = stream->destination.nSamplesPerSec;
  const Wide sourceRate = source->nSamplesPerSec;
  const DWORD align = stream->destination.nBlockAlign;
  Wide result;
  switch (flags & ACM_STREAMSIZEF_QUERYMASK) {
    // From source bytes, the decoder's most frames are scaled to the destination rate and rounded
    // up, plus one frame when the rates differ. For example, 4000 bytes of 16-bit stereo PCM at
    // 44100 Hz is 1000 frames. To 16-bit mono at 22050 Hz that becomes 500, then 501 frames, or
    // 1002 bytes.
    case ACM_STREAMSIZEF_SOURCE: {
      const Wide frames = stream->decoder->MaxFramesFor(input);
      result = (frames * destinationRate + sourceRate - 1) / sourceRate + (sourceRate != destinationRate);
      result *= align;
      break;
    }
    case ACM_STREAMSIZEF_DESTINATION: {
      // From destination bytes, whole destination frames are scaled back to the source rate: 1002
      // bytes at 2 per frame is 501 frames, which becomes 1002 source frames.
      const Wide frames = Wide{input / align} * sourceRate / destinationRate;
      result = stream->decoder->SourceBytesFor(HeldTo64Bits(frames));
      break;
    }
    default:
      return MMSYSERR_INVALFLAG;
  }
  // A size of zero is refused as well as one too large for a DWORD.
  if (result == 0 || result > 0xFFFFFFFFu) return ACMERR_NOTPOSSIBLE;
  *output = static_cast<DWORD>(result);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM handle, LPACMSTREAMHEADER header, DWORD flags) {
  if (!Lookup(handle)) return MMSYSERR_INVALHANDLE;
  if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER) || !header->pbSrc || !header->pbDst)
    return MMSYSERR_INVALPARAM;
  if (flags) return MMSYSERR_INVALFLAG;
  // Preparing only marks the header; the buffers are checked but not otherwise touched.
  header->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM handle, LPACMSTREAMHEADER header, DWORD flags) {
  if (!Lookup(handle)) return MMSYSERR_INVALHANDLE;
  if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (flags) return MMSYSERR_INVALFLAG;
  if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM handle, LPACMSTREAMHEADER header, DWORD flags) {
  ConversionStream* stream = Lookup(handle);
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (flags & ~(ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END))
    return MMSYSERR_INVALFLAG;
  if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  // START drops whatever the decoder and the resampler carried from earlier calls.
  if (flags & ACM_STREAMCONVERTF_START) {
    stream->decoder->Reset();
    stream->output->Reset();
  }
  const bool end = flags & ACM_STREAMCONVERTF_END;
  const BYTE* source = header->pbSrc;
  BYTE* destination = header->pbDst;
  DWORD sourceUsed = 0;
  DWORD destinationUsed = 0;
  for (;;) {
    DWORD unitBytes = 0;
    DWORD maxFrames = 0;
    // Source frames whose output surely fits (the resampler may add one frame either way).
    const uint64_t roomFrames = (header->cbDstLength - destinationUsed) / stream->destination.nBlockAlign;
    const uint64_t sourceRate = reinterpret_cast<const WAVEFORMATEX*>(stream->sourceFormat.data())->nSamplesPerSec;
    uint64_t frameRoom = roomFrames * sourceRate / stream->destination.nSamplesPerSec;
    // Never below one, which keeps NextUnit's rule that at least one frame is always offered.
    if (sourceRate != stream->destination.nSamplesPerSec) frameRoom = frameRoom > 2 ? frameRoom - 2 : 1;
    if (frameRoom > 0xFFFFFFFFu) frameRoom = 0xFFFFFFFFu;
    if (!stream->decoder->NextUnit(source + sourceUsed, header->cbSrcLength - sourceUsed, end,
                                   static_cast<DWORD>(frameRoom), &unitBytes, &maxFrames))
      break;
    // A piece is taken only when all it can bring out fits, so nothing is left over for later.
    const uint64_t most = stream->output->MaxOutputFrames(maxFrames) * stream->output->DestinationBlockAlign();
    // Stopping here leaves the rest of the source unused; cbSrcLengthUsed tells the caller where
    // to resume.
    if (most > header->cbDstLength - destinationUsed) break;
    if (stream->writesPcm16) {
      const DWORD frames = stream->decoder->DecodeUnitAsPcm16(source + sourceUsed, unitBytes,
                                                              destination + destinationUsed);
      // The decoder wrote frames at the destination's own layout, so bytes are frames times block
      // align.
      destinationUsed += frames * stream->destination.nBlockAlign;
    } else {
      const DWORD frames = stream->decoder->DecodeUnit(source + sourceUsed, unitBytes, &stream->frames);
      destinationUsed += stream->output->Write(stream->frames, frames, destination + destinationUsed);
    }
    sourceUsed += unitBytes;
  }
  // Frames held back for resampling come out once the whole source has been taken.
  if (end && sourceUsed == header->cbSrcLength)
    destinationUsed += stream->output->Flush(destination + destinationUsed, header->cbDstLength - destinationUsed);
  header->cbSrcLengthUsed = sourceUsed;
  header->cbDstLengthUsed = destinationUsed;
  // DONE is set even when no piece fit and nothing was used.
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return MMSYSERR_NOERROR;
}
