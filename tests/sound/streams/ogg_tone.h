// Ogg Vorbis files made in the test with libvorbisenc: a 440 Hz tone beside a 660 Hz one, 44,100 Hz
// stereo, at quality 0.3, in pages as oggenc writes them; with noise mixed in, the bit rate (and so
// the number of pages a second) is that of music rather than of a pure tone.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace stream_test {

inline std::vector<uint8_t> EncodeOggTone(int seconds, float noise = 0.0f) {
  constexpr int kToneRate = 44100;
  vorbis_info info;
  vorbis_info_init(&info);
  std::vector<uint8_t> file;
  if (vorbis_encode_init_vbr(&info, 2, kToneRate, 0.3f) != 0) {
    vorbis_info_clear(&info);
    return file;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 7);
  ogg_page page;
  auto append = [&file](const ogg_page& p) {
    file.insert(file.end(), p.header, p.header + p.header_len);
    file.insert(file.end(), p.body, p.body + p.body_len);
  };
  ogg_packet identification, commentPacket, codebooks;
  vorbis_analysis_headerout(&dsp, &comment, &identification, &commentPacket, &codebooks);
  ogg_stream_packetin(&stream, &identification);
  ogg_stream_packetin(&stream, &commentPacket);
  ogg_stream_packetin(&stream, &codebooks);
  while (ogg_stream_flush(&stream, &page) != 0) append(page);

  uint32_t seed = 12345;
  const int total = seconds * kToneRate;
  for (int done = 0; done <= total;) {
    const int frames = std::min(1024, total - done);
    if (frames > 0) {
      float** channels = vorbis_analysis_buffer(&dsp, frames);
      for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(done + i) / kToneRate;
        seed = seed * 1664525u + 1013904223u;
        const float hiss = noise * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
        channels[0][i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 440 * t)) + hiss;
        channels[1][i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 660 * t)) - hiss;
      }
    }
    vorbis_analysis_wrote(&dsp, frames);  // 0 frames marks the end.
    done += frames > 0 ? frames : 1;
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) append(page);
      }
    }
  }
  while (ogg_stream_flush(&stream, &page) != 0) append(page);
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return file;
}

// Adds `extra` to the granule position of the file's last page and writes its checksum again, as a
// tool that cut or re-muxed the file may leave it: the last page states more samples than decode.
inline void OverstateLastGranule(std::vector<uint8_t>* file, int64_t extra) {
  size_t at = file->size() >= 27 ? file->size() - 27 : 0;
  while (at > 0 && !std::equal(file->begin() + static_cast<std::ptrdiff_t>(at),
                               file->begin() + static_cast<std::ptrdiff_t>(at) + 4, "OggS"))
    --at;
  uint8_t* header = file->data() + at;
  int64_t granule = 0;
  for (int i = 7; i >= 0; --i) granule = granule << 8 | header[6 + i];
  granule += extra;
  for (int i = 0; i < 8; ++i) header[6 + i] = static_cast<uint8_t>(granule >> (8 * i));
  ogg_page page;
  page.header = header;
  page.header_len = 27 + header[26];
  page.body = header + page.header_len;
  page.body_len = static_cast<long>(file->size() - at) - page.header_len;
  ogg_page_checksum_set(&page);
}

}  // namespace stream_test
