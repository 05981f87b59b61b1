// The sound banks' packed Vorbis (codec tag 0xFFFF): a RIFF/WAVE image whose
// "fmt " body carries the stream's fields and whose "data" body holds a
// packed setup header and a run of audio packets, without Ogg framing,
// identification or comment header, or granule positions.
//
// "fmt " body (at least 66 bytes; longer bodies are read the same way):
//   0 u16 tag 0xFFFF   2 u16 channels   4 u32 sample rate   8 u32 bytes/s
//   24 u32 sample count (frames)
//   40 u32 setup packet offset, 44 u32 first audio packet offset, both from
//          the start of the data body
//   64 u8 short block exponent, 65 u8 long block exponent
// "data" body:
//   at the setup offset: u16 S, S bytes of packed setup (vorbis_setup.h);
//   the first audio packet begins right after it; then packets to the end:
//   u16 N, N payload bytes (N may be 0). A packet that runs past the data
//   body ends the list.
// When the exponents differ, audio packets lack the packet-type bit and, for
// long-window modes, the two window bits after the mode number; they are
// rebuilt one at a time before decoding. Equal exponents mean standard
// packets, which pass unchanged.
//
// Set-up builds the identification and comment headers, rebuilds the setup
// header, hands all three to libvorbis and indexes every packet with the
// frames it yields. Decoding goes through libvorbis's low-level synthesis,
// and seeking is sample-exact: a restart, one priming packet and a skip.
//
// A stream never changes after set-up; any number of decoders on any
// threads share it without a lock. Each decoder is used by one thread at a
// time and keeps a plain pointer to its stream: the stream's Media must
// outlive it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/media/media.h"

struct vorbis_info;
struct vorbis_comment;

namespace hv::audio {

// One audio packet of the data body.
struct VorbisPacket {
  std::uint64_t offset = 0;  // from the image start to the packet's length field
  std::uint16_t size = 0;    // payload bytes
  bool longWindow = false;   // its mode's long-window flag; false when empty
  std::uint64_t firstFrame = 0;
  std::uint32_t frameCount = 0;
};

struct VorbisInfoDeleter {
  void operator()(vorbis_info* info) const;
};
struct VorbisCommentDeleter {
  void operator()(vorbis_comment* comment) const;
};

// The stream state of one packed-Vorbis media.
struct VorbisStream {
  std::span<const std::uint8_t> bytes;  // the whole image; not owned
  std::uint32_t channels = 0;
  std::uint32_t sampleRate = 0;
  // Frames per channel: the smaller of the fmt body's count and what the
  // indexed packets yield.
  std::uint64_t sampleCount = 0;
  std::uint8_t shortExponent = 0;
  std::uint8_t longExponent = 0;
  bool packedPackets = true;     // the exponents differ
  std::uint32_t modeBits = 0;    // width of a mode number
  std::vector<bool> longWindow;  // per mode
  std::vector<VorbisPacket> packets;
  std::unique_ptr<vorbis_info, VorbisInfoDeleter> info;  // what the headers built
  std::unique_ptr<vorbis_comment, VorbisCommentDeleter> comment;

  // Fills a new stream from a packed-Vorbis image. On failure the reason goes
  // to `error` when given: "unsupported packed Vorbis fmt size {}", "packed
  // Vorbis offsets outside data", "first audio packet does not follow the
  // setup packet", a setup rebuild message (vorbis_setup.h), "identification
  // header rejected", "comment header rejected", "setup header rejected" or
  // "vorbis_synthesis_init failed". Never logs.
  bool Setup(std::span<const std::uint8_t> image, const WaveInfo& wave, std::string* error);

  // The mode number of a packet (0 for an empty one), from its first byte.
  std::uint32_t PacketMode(const VorbisPacket& packet) const;

  // Writes the standard Vorbis audio packet of packet `index` into `out`,
  // given the long-window flag of the last non-empty packet before it;
  // returns its length.
  std::uint64_t BuildAudioPacket(std::size_t index, bool previousLong, std::vector<std::uint8_t>& out) const;
};

// The decoding state of one reader over a stream.
class VorbisDecoder {
 public:
  explicit VorbisDecoder(const VorbisStream& stream);
  ~VorbisDecoder();
  VorbisDecoder(const VorbisDecoder&) = delete;
  VorbisDecoder& operator=(const VorbisDecoder&) = delete;

  // False when libvorbis could not start a decoder on the stream: such a
  // decoder reads nothing and refuses seeks.
  bool Ready() const;

  // Up to `frames` interleaved frames; never one at or past the sample count.
  std::uint32_t Read(float* out, std::uint32_t frames);
  // Sample-exact; a frame at or past the sample count stands at the end.
  bool Seek(std::uint64_t frame);
  std::uint64_t Position() const { return position_; }

  // Hands the next packet that libvorbis accepts to the synthesis; false
  // when none is left.
  bool FeedNextPacket();

 private:
  struct Synthesis;

  const VorbisStream* stream_;
  std::unique_ptr<Synthesis> synthesis_;
  std::uint64_t nextPacket_ = 0;
  bool previousLong_ = false;
  std::uint64_t position_ = 0;
  std::uint64_t skip_ = 0;
  std::vector<std::uint8_t> packet_;
};

// The reader of a packed-Vorbis Media: its decoder's Read, Seek and Position.
std::unique_ptr<MediaReader> OpenVorbisReader(const VorbisStream& stream);

}  // namespace hv::audio
