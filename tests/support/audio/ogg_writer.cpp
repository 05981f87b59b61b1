/*
 * Synthesises a sine, encodes it with libvorbis and returns both the Ogg stream and the bare
 * packets inside it. The three header packets go first; samples then pass in chunks through
 * analysis, bitrate management and paging, until a zero-length write ends the stream and drains
 * the encoder.
 */
#include "support/audio/ogg_writer.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace hv::test {

namespace {

// Copies at once, because the page points into the stream's own buffers, which later calls on the
// stream may overwrite.
void AppendPage(std::vector<std::uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

std::vector<std::uint8_t> PacketBytes(const ogg_packet& packet) {
  return std::vector<std::uint8_t>(packet.packet, packet.packet + packet.bytes);
}

}  // namespace

std::vector<std::uint8_t> EncodeOggSine(const OggSine& sine) { return EncodeVorbisSine(sine).ogg; }

VorbisEncoding EncodeVorbisSine(const OggSine& sine) {
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, sine.channels, sine.sampleRate, sine.quality) != 0) {
    vorbis_info_clear(&info);
    throw std::runtime_error("libvorbisenc refuses the settings");
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, sine.serial);

  VorbisEncoding encoding;
  std::vector<std::uint8_t>& out = encoding.ogg;
  ogg_page page;
  ogg_packet ident, comments, codebooks;
  vorbis_analysis_headerout(&dsp, &comment, &ident, &comments, &codebooks);
  encoding.identification = PacketBytes(ident);
  encoding.comment = PacketBytes(comments);
  encoding.setup = PacketBytes(codebooks);
  ogg_stream_packetin(&stream, &ident);
  ogg_stream_packetin(&stream, &comments);
  // The flush that follows forces the headers out, so that audio begins on a fresh page as Vorbis
  // in Ogg requires.
  ogg_stream_packetin(&stream, &codebooks);
  while (ogg_stream_flush(&stream, &page) != 0) AppendPage(out, page);

  const std::uint64_t chunk = 1024;
  std::uint64_t done = 0;
  bool ended = false;
  bool wroteEnd = false;
  while (!ended) {
    const std::uint64_t n = std::min(chunk, sine.frames - done);
    if (n == 0) {
      vorbis_analysis_wrote(&dsp, 0);
      wroteEnd = true;
    } else {
      float** buffers = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      for (int c = 0; c < sine.channels; ++c) {
        // Channel c sounds at (c + 1) times the base frequency, so swapped or mixed channels can
        // be told apart.
        const double w = 2.0 * std::numbers::pi * sine.frequency * (c + 1) / static_cast<double>(sine.sampleRate);
        for (std::uint64_t i = 0; i < n; ++i) {
          const std::uint64_t at = done + i;
          // With a period of 1000, samples 0 to 499 sound and 500 to 999 are silent; 0 turns the
          // gaps off.
          const bool quiet = sine.onsetPeriod != 0 && at % sine.onsetPeriod >= sine.onsetPeriod / 2;
          buffers[c][i] = quiet ? 0.0f : static_cast<float>(sine.amplitude * std::sin(w * static_cast<double>(at)));
        }
      }
      vorbis_analysis_wrote(&dsp, static_cast<int>(n));
      done += n;
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      // No packet is taken here, since the bitrate manager hands them out below.
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        encoding.audio.push_back(PacketBytes(packet));
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) {
          AppendPage(out, page);
          if (ogg_page_eos(&page)) ended = true;
        }
      }
    }
    // Ends the loop even if no page carried the end mark; otherwise the next pass would signal the
    // end again.
    if (wroteEnd && !ended) {
      while (ogg_stream_flush(&stream, &page) != 0) AppendPage(out, page);
      ended = true;
    }
  }

  // Teardown runs against the order of setup, as the block refers to the dsp state and that to the
  // info.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return encoding;
}

}  // namespace hv::test
