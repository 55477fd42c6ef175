// Ogg Vorbis through libvorbisfile, reading the converter's own stream through its functions.
//
// Converters set up while a movie's sound track loads keep the movie flag; libvorbisfile holds
// no state outside each OggVorbis_File, so both kinds of converter use the one library.
//
// A chained file plays as one sound in its first link's format for as long as the following
// links keep that rate and channel count; the sound ends where the format changes.
//
// libvorbisfile's sample and time seeks are never used. On some damaged files (pages of one
// stream repeated, with another stream's page and junk between) its page bisection ends on a page
// it read before later reads overwrote the sync buffer under it, and hands that stale page to
// libogg, which then moves a negative size. So the seek bisects over the pages itself, each one
// checked whole by libogg as it is read, finds the last page of the link whose granule position
// lies before the target, and hands only a page's byte offset to libvorbisfile's raw seek, which
// reads fresh pages from there and tells the sample it stands on; decoding on from there, about a
// page at most, reaches the target exactly. A seek costs about a dozen page reads and the decoding
// of part of a page whatever the file's length and the target (about half a millisecond in a
// 10-minute file, some three times libvorbisfile's own sample seek), so the sound lock is never
// held for long.
//
// The length is what the file decodes to, not what its last page states: some tools that cut or
// re-mux a file leave a final granule position larger than its samples. Set-up finds the real end
// by counting the last pages' packets as libvorbis would decode them (each block's size, and the
// trim of the last), without decoding, so that a short sound loads no slower for it; it decodes
// them only where the packets cannot be counted. Only a file that later decodes short of that end
// (cut, removed or overwritten while it plays) counts as failed.
#include <climits>
#include <cstring>

#include "sound/pcm_converter.h"
#include "sound/sound_records.h"

namespace {

// Targets this close ahead of the decoder are reached by decoding on, not by a seek.
constexpr int64_t kDecodeOnLimit = 8192;
// The stretch of bytes below which the bisection gives way to reading page by page.
constexpr int64_t kBisectionWindow = 32768;
// Bytes read at a time while looking for pages; the largest Ogg page is 65,307 bytes.
constexpr int kPageReadSize = 4096;
constexpr int64_t kLargestPage = 65307;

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

bool SameFormat(const vorbis_info* a, const vorbis_info* b) {
  return a && b && a->rate == b->rate && a->channels == b->channels;
}

// Samples of the links from the first on that share its format, as their last pages state them;
// -1 when a length cannot be told.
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

// A page of the decoded stream that carries a granule position: where it begins and ends.
struct TimedPage {
  int64_t at;
  int64_t end;
  int64_t granule;
  bool last;  // The stream's last page, whose granule position may overstate its samples.
};

// Reads the pages of a source from a byte offset on, each one checked whole (capture pattern,
// lengths, checksum) by libogg before it is looked at, and never reads further than a page beyond
// the limit it is given.
class PageReader {
 public:
  explicit PageReader(const SoundStreamSource& source) : source_(source) { ogg_sync_init(&sync_); }
  ~PageReader() { ogg_sync_clear(&sync_); }
  PageReader(const PageReader&) = delete;
  PageReader& operator=(const PageReader&) = delete;

  void MoveTo(int64_t offset) {
    ogg_sync_reset(&sync_);
    offset_ = offset;
    readEnd_ = offset;
    readable_ = SourceSeek(source_, static_cast<int>(offset), 0) == 0;
  }

  // The next page that begins before `limit`, and its offset; false when there is none.
  bool Next(int64_t limit, ogg_page* page, int64_t* at) {
    while (offset_ < limit) {
      const long moved = ogg_sync_pageseek(&sync_, page);
      if (moved > 0) {
        *at = offset_;
        offset_ += moved;
        return true;
      }
      if (moved < 0) {
        offset_ -= moved;
        continue;
      }
      if (!readable_ || readEnd_ >= limit + kLargestPage) return false;
      char* into = ogg_sync_buffer(&sync_, kPageReadSize);
      const int read = into ? SourceRead(source_, into, kPageReadSize) : 0;
      if (read <= 0 || ogg_sync_wrote(&sync_, read) != 0) return false;
      readEnd_ += read;
    }
    return false;
  }

  // The next page of `serial` with a granule position that begins before `limit`.
  bool NextTimed(long serial, int64_t limit, TimedPage* timed) {
    ogg_page page;
    while (Next(limit, &page, &timed->at)) {
      if (ogg_page_serialno(&page) != serial || ogg_page_granulepos(&page) < 0) continue;
      timed->end = offset_;
      timed->granule = ogg_page_granulepos(&page);
      timed->last = ogg_page_eos(&page) != 0;
      return true;
    }
    return false;
  }

 private:
  ogg_sync_state sync_;
  SoundStreamSource source_;
  int64_t offset_ = 0;
  int64_t readEnd_ = 0;
  bool readable_ = false;
};

// The page to decode from for a target before `granule`: the last page of `serial` between
// `begin` and `end` whose granule position lies below it, and whether the timed page after that
// one is known to be an ordinary page (not the last); an `at` of `begin` when no page lies below.
// Granule positions rise through a link, so halving the stretch by the page found in its middle
// keeps the answer inside it; a damaged file whose positions do not rise gets a wrong page, which
// the caller notices, and never a longer search.
struct SeekPage {
  int64_t at;
  int64_t end;
  int64_t granule;
  bool nextIsOrdinary;
};

SeekPage FindPageBefore(const SoundStreamSource& source, long serial, int64_t begin, int64_t end, int64_t granule) {
  PageReader reader(source);
  SeekPage best{begin, begin, -1, false};
  int64_t low = begin;
  int64_t high = end;
  TimedPage page{};
  while (high - low > kBisectionWindow) {
    const int64_t middle = low + (high - low) / 2;
    reader.MoveTo(middle);
    if (reader.NextTimed(serial, high, &page) && page.granule < granule) {
      best = SeekPage{page.at, page.end, page.granule, false};
      low = page.end;
    } else {
      high = middle;
    }
  }
  reader.MoveTo(low);
  while (reader.NextTimed(serial, high, &page)) {
    if (page.granule >= granule) {
      best.nextIsOrdinary = !page.last;
      break;
    }
    best = SeekPage{page.at, page.end, page.granule, false};
  }
  return best;
}

// Decodes up to `bytes` (whole frames) into the buffer: the bytes decoded, 0 where the data end in
// the output format, or -1 when the file no longer reads or decodes as it did at set-up.
long DecodeInto(PcmConverter* converter, int bytes) {
  PcmOggState& ogg = converter->ogg;
  const int blockAlign = converter->outputFormat.nBlockAlign;
  const int64_t left = ogg.formatSamples - ogg.decodedSamples;
  if (left <= 0) return 0;
  if (!ogg.open || ogg.lost) return -1;
  if (left * blockAlign < bytes) bytes = static_cast<int>(left * blockAlign);
  for (;;) {
    int section = 0;
    const long result = ov_read(&ogg.file, reinterpret_cast<char*>(converter->buffer), bytes, 0, ogg.bytesPerSample,
                                ogg.bytesPerSample != 1, &section);
    // A hole in the data is skipped. Any other error, or the end, comes before the measured
    // length: the file can no longer be read (or decoded) as it was when it opened.
    if (result == OV_HOLE) continue;
    if (result <= 0) return -1;
    if (!HasOutputFormat(*converter, ov_info(&ogg.file, -1))) return 0;
    const long frames = result / blockAlign;
    ogg.decodedSamples += frames;
    return frames * blockAlign;
  }
}

// Decodes and drops samples until the decoder stands on `target`; false when the data end first.
bool DecodeOnTo(PcmConverter* converter, int64_t target) {
  PcmOggState& ogg = converter->ogg;
  const int blockAlign = converter->outputFormat.nBlockAlign;
  while (ogg.decodedSamples < target) {
    const int64_t wanted = (target - ogg.decodedSamples) * blockAlign;
    const int room = converter->bufferSize - converter->bufferSize % blockAlign;
    if (DecodeInto(converter, wanted < room ? static_cast<int>(wanted) : room) <= 0) return false;
  }
  return true;
}

// Raw-seeks to the page at `offset` and takes the sample libvorbisfile says it stands on; false
// when that fails or lands past `target`.
bool RawSeekBefore(PcmConverter* converter, int64_t offset, int64_t target) {
  PcmOggState& ogg = converter->ogg;
  if (ov_raw_seek(&ogg.file, offset) != 0) return false;
  const ogg_int64_t at = ov_pcm_tell(&ogg.file);
  if (at < 0 || at > target) return false;
  ogg.decodedSamples = at;
  return true;
}

// Raw-seeks to the first page of the link's data, where decoding gives the link's first sample.
// A raw seek within the link that is decoding does not know that page for the first one, and
// drops the packets of a link of one page, so the decoder is cleared first by a seek to the end
// of the file. libvorbisfile's own count is wrong there too for a link of one page.
bool RawSeekToLinkStart(PcmConverter* converter, int link, int64_t linkStart) {
  PcmOggState& ogg = converter->ogg;
  if (ov_raw_seek(&ogg.file, ogg.file.end) != 0 || ov_raw_seek(&ogg.file, ogg.file.dataoffsets[link]) != 0)
    return false;
  ogg.decodedSamples = linkStart;
  return true;
}

// Puts the decoder on `target` (below the length): a page found by bisection, then decoding on.
// When that page lands past the target (a damaged file), the link's first page is taken instead.
bool PlaceOggDecoder(PcmConverter* converter, int64_t target) {
  PcmOggState& ogg = converter->ogg;
  OggVorbis_File& file = ogg.file;
  const bool placed = !ogg.lost;
  ogg.lost = 0;
  if (placed && target >= ogg.decodedSamples && target - ogg.decodedSamples <= kDecodeOnLimit)
    return DecodeOnTo(converter, target);
  int link = 0;
  int64_t linkStart = 0;
  while (link + 1 < file.links && target >= linkStart + file.pcmlengths[link * 2 + 1]) {
    linkStart += file.pcmlengths[link * 2 + 1];
    ++link;
  }
  // A link's first sample (a loop's restart, say) needs no search.
  if (target == linkStart) {
    if (RawSeekToLinkStart(converter, link, linkStart)) return true;
    ogg.lost = 1;
    return false;
  }
  const int64_t granule = target - linkStart + file.pcmlengths[link * 2];
  const int64_t begin = file.dataoffsets[link];
  // The page search reads the same stream; libvorbisfile expects it back where it left it.
  const int resume = SourceTell(converter->source);
  const SeekPage page = FindPageBefore(converter->source, file.serialnos[link], begin, file.offsets[link + 1], granule);
  SourceSeek(converter->source, resume, 0);
  // From the page after the one found, decoding starts within a long block of its granule
  // position and has at most a page to go; that page's own count is trusted only when it is not
  // the last, whose granule position may overstate. Otherwise from the page found, a page more.
  vorbis_info* info = ov_info(&file, link);
  const int64_t longBlock = info ? vorbis_info_blocksize(info, 1) : 8192;
  const bool fromNext = page.at != begin && page.nextIsOrdinary && granule - page.granule > longBlock &&
                        RawSeekBefore(converter, page.end, target);
  if (!fromNext && !(page.at != begin && RawSeekBefore(converter, page.at, target)) &&
      !RawSeekToLinkStart(converter, link, linkStart)) {
    ogg.lost = 1;
    return false;
  }
  return DecodeOnTo(converter, target);
}

// Follows the samples a decode of a link's packets gives, as libvorbis counts them, without
// decoding: each block gives the half of it and of the block before that overlap, and a granule
// position trims them where libvorbis trims, the front of a short first page and the end of the
// last packet. A decoder newly begun gives nothing for its first packet.
class BlockCount {
 public:
  // The samples the packet gives; -1 when it is no audio packet of this stream.
  int64_t Add(const vorbis_info* info, ogg_packet* packet) {
    const long size = vorbis_packet_blocksize(const_cast<vorbis_info*>(info), packet);
    if (size <= 0) return -1;
    const int64_t samples = previousSize_ < 0 ? 0 : (previousSize_ + size) / 4;
    previousSize_ = size;
    int64_t trimmed = 0;
    if (!granuleKnown_) {
      counted_ = counted_ < 0 ? 0 : counted_ + samples;
      if (packet->granulepos != -1) {
        granuleKnown_ = true;
        granule_ = packet->granulepos;
        trimmed = counted_ > granule_ ? counted_ - granule_ : 0;
      }
    } else {
      granule_ += samples;
      if (packet->granulepos != -1) {
        if (granule_ > packet->granulepos && packet->e_o_s) trimmed = granule_ - packet->granulepos;
        granule_ = packet->granulepos;
      }
    }
    return samples - (trimmed < samples ? trimmed : samples);
  }

 private:
  long previousSize_ = -1;
  int64_t counted_ = -1;
  bool granuleKnown_ = false;
  int64_t granule_ = 0;
};

// The samples a link really holds, counted from its last page's packets and those of the timed
// page before it, whose last packet the first of them overlaps; a link of one timed page is
// counted from its first page. -1 when the pages do not tell (a hole in the packets, no whole
// packet on the page before the last, a packet that is not audio).
int64_t CountLinkSamples(PcmConverter* converter, int link) {
  OggVorbis_File& file = converter->ogg.file;
  const vorbis_info* info = ov_info(&file, link);
  if (!info) return -1;
  const int64_t begin = file.dataoffsets[link];
  // The link's pages up to where its last page begins are searched; the reading goes on from
  // there to the page that states the last granule position, or the stream's last.
  const int64_t lastPage = file.offsets[link + 1];
  const int64_t firstGranule = file.pcmlengths[link * 2];
  const int64_t stated = file.pcmlengths[link * 2 + 1];
  const long serial = file.serialnos[link];
  const SeekPage before = FindPageBefore(converter->source, serial, begin, lastPage, firstGranule + stated);
  const bool fromStart = before.at == begin;

  ogg_stream_state stream;
  ogg_stream_init(&stream, static_cast<int>(serial));
  PageReader reader(converter->source);
  reader.MoveTo(before.at);
  BlockCount blocks;
  int64_t counted = 0;
  int wholePackets = 0;
  int wholePacketsBefore = 0;
  bool told = true;
  ogg_page page;
  int64_t at = 0;
  bool last = false;
  while (told && !last && reader.Next(file.end, &page, &at)) {
    if (ogg_page_serialno(&page) != serial || ogg_stream_pagein(&stream, &page) != 0) continue;
    const bool pageBefore = !fromStart && at == before.at;
    last = ogg_page_eos(&page) || ogg_page_granulepos(&page) >= firstGranule + stated;
    ogg_packet packet;
    for (int result; told && (result = ogg_stream_packetout(&stream, &packet)) != 0;) {
      // A gap is where the reading begins (the stream state's first page, or a packet from further
      // back that ends on it); one after a whole packet is a hole in the data.
      if (result < 0) {
        told = wholePackets == 0;
        continue;
      }
      ++wholePackets;
      const int64_t samples = blocks.Add(info, &packet);
      told = samples >= 0;
      if (pageBefore)
        ++wholePacketsBefore;
      else
        counted += samples;
    }
  }
  ogg_stream_clear(&stream);
  if (!told || !last || (!fromStart && wholePacketsBefore == 0)) return -1;
  const int64_t samples = fromStart ? counted : before.granule - firstGranule + counted;
  return samples < 0 ? -1 : samples < stated ? samples : stated;
}

// Where the data really end: the last link of the sound's format counted by its packets, or, where
// its pages do not tell, decoded up to the stated length. A file whose last pages cannot be found
// keeps the stated length.
int64_t MeasureDecodedLength(PcmConverter* converter) {
  PcmOggState& ogg = converter->ogg;
  const int64_t stated = ogg.formatSamples;
  if (stated <= 0) return 0;
  const vorbis_info* first = ov_info(&ogg.file, 0);
  int link = 0;
  while (link + 1 < ogg.file.links && SameFormat(first, ov_info(&ogg.file, link + 1))) ++link;
  // The count reads the same stream; libvorbisfile expects it back where it left it.
  const int resume = SourceTell(converter->source);
  const int64_t linkSamples = CountLinkSamples(converter, link);
  SourceSeek(converter->source, resume, 0);
  if (linkSamples >= 0) return stated - ogg.file.pcmlengths[link * 2 + 1] + linkSamples;
  PlaceOggDecoder(converter, stated - 1);
  if (!ogg.lost) DecodeOnTo(converter, stated);
  return ogg.lost ? stated : ogg.decodedSamples;
}

}  // namespace

int SetupOggDecoder(PcmConverter* converter) {
  PcmOggState& ogg = converter->ogg;
  ogg.open = 0;
  if (ov_open_callbacks(&converter->source, &ogg.file, nullptr, 0, kOggCallbacks) != 0) return -1;
  ogg.open = 1;
  ogg.lost = 0;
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
  converter->method = PCM_CONVERT_OGG_VORBIS;
  // A file that cannot seek (its length cannot be told), or whose PCM would not fit a block, is
  // refused.
  ogg.formatSamples = ogg.file.seekable ? SamplesInFirstFormat(&ogg.file) : -1;
  if (!info || format.nChannels == 0 || format.nSamplesPerSec == 0 || ogg.formatSamples < 0) {
    EndOggDecoder(converter);
    return -1;
  }
  // The measure decodes through the buffer, which the front end allocates after set-up.
  BYTE scratch[4096];
  converter->buffer = scratch;
  converter->bufferSize = sizeof(scratch);
  ogg.decodedSamples = ov_pcm_tell(&ogg.file);
  ogg.formatSamples = MeasureDecodedLength(converter);
  const bool started = PlaceOggDecoder(converter, 0);
  converter->buffer = nullptr;
  const int64_t size = ogg.formatSamples * format.nBlockAlign;
  if (!started || size > INT_MAX) {
    EndOggDecoder(converter);
    return -1;
  }
  converter->dataSize = static_cast<int>(size);
  return 0;
}

int DecodeOggBlock(PcmConverter* converter) {
  const long bytes = DecodeInto(converter, converter->bufferSize);
  if (bytes <= 0) {
    // Short of the measured length the file no longer reads as it did.
    if (bytes < 0) converter->readFailed = 1;
    return -1;
  }
  converter->validBytes = static_cast<int>(bytes);
  return 0;
}

int SeekOgg(PcmConverter* converter, int sample) {
  PcmOggState& ogg = converter->ogg;
  const int64_t target = sample < 0 ? 0 : sample < ogg.formatSamples ? sample : ogg.formatSamples;
  converter->validBytes = 0;
  converter->readOffset = 0;
  converter->outputPosition = static_cast<int>(static_cast<int64_t>(sample) * converter->outputFormat.nBlockAlign);
  if (!ogg.open) return -1;
  // At the end there is nothing to decode; a seek into the data finds its page.
  if (target == ogg.formatSamples) {
    ogg.decodedSamples = target;
    ogg.lost = 0;
    return 0;
  }
  if (!PlaceOggDecoder(converter, target)) {
    converter->readFailed = 1;
    return -1;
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
