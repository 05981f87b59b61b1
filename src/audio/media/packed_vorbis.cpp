// The banks' packed Vorbis: set-up, packet index and rebuild, decoding and
// seeking through libvorbis's low-level synthesis (see packed_vorbis.h).
#include "audio/media/packed_vorbis.h"

#include <fmt/format.h>
#include <vorbis/codec.h>

#include <algorithm>

#include "audio/media/vorbis_bits.h"
#include "audio/media/vorbis_setup.h"
#include "formats/pathcode/span_read.h"

namespace hv::audio {

namespace {

// The block exponents at bytes 64 and 65 are the last fields Setup reads from the fmt body.
constexpr std::uint64_t kMinFmtSize = 66;
constexpr std::size_t kPacketReserve = 8192;
constexpr char kVendor[] = "hv-port";

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// Hands one header to libvorbis; true when accepted.
bool HeaderIn(VorbisStream& stream, std::vector<std::uint8_t>& header, bool first) {
  // The packet only borrows the header's bytes. libvorbis accepts an identification header only
  // from a packet marked as the beginning of the stream, hence `first`.
  ogg_packet packet{};
  packet.packet = header.data();
  packet.bytes = static_cast<long>(header.size());
  packet.b_o_s = first ? 1 : 0;
  return vorbis_synthesis_headerin(stream.info.get(), stream.comment.get(), &packet) == 0;
}

// Adapts a VorbisDecoder to the MediaReader interface. The decoder keeps a pointer to the stream,
// so the stream must outlive the reader.
class VorbisReader final : public MediaReader {
 public:
  explicit VorbisReader(const VorbisStream& stream) : decoder_(stream) {}
  std::uint32_t Read(float* out, std::uint32_t frames) override { return decoder_.Read(out, frames); }
  bool Seek(std::uint64_t frame) override { return decoder_.Seek(frame); }
  std::uint64_t Position() const override { return decoder_.Position(); }

 private:
  VorbisDecoder decoder_;
};

}  // namespace

// The clear call frees what libvorbis allocated inside the struct; the struct itself came from
// `new` in Setup.
void VorbisInfoDeleter::operator()(vorbis_info* info) const {
  vorbis_info_clear(info);
  delete info;
}

void VorbisCommentDeleter::operator()(vorbis_comment* comment) const {
  vorbis_comment_clear(comment);
  delete comment;
}

// Rebuilds the three standard Vorbis headers from the fmt body and the stored setup packet, lets
// libvorbis read them, then walks the audio packets to build the index that decoding and seeking
// rely on. `bytes` keeps a view of the image, not a copy, so the image must outlive the stream.
bool VorbisStream::Setup(std::span<const std::uint8_t> image, const WaveInfo& wave, std::string* error) {
  bytes = image;
  channels = wave.channels;
  sampleRate = wave.sampleRate;
  if (wave.fmtSize < kMinFmtSize || channels == 0 || !SpanHas(image.size(), wave.fmtOffset, wave.fmtSize)) {
    return Fail(error, fmt::format("unsupported packed Vorbis fmt size {}", wave.fmtSize));
  }
  const std::uint8_t* fmtBody = image.data() + wave.fmtOffset;
  const std::uint64_t fmtSampleCount = ReadU32LE(fmtBody + 24);
  // Both offsets count from the start of the data body, not of the image.
  const std::uint64_t setupOffset = ReadU32LE(fmtBody + 40);
  const std::uint64_t audioOffset = ReadU32LE(fmtBody + 44);
  shortExponent = fmtBody[64];
  longExponent = fmtBody[65];
  // Differing exponents mean that audio packets lack their type bit and window flags, which
  // BuildAudioPacket puts back; with equal exponents packets are passed on unchanged.
  packedPackets = shortExponent != longExponent;

  const std::uint64_t dataStart = wave.dataOffset;
  const std::uint64_t dataEnd = wave.dataOffset + wave.dataSize;
  const std::uint64_t setupStart = dataStart + setupOffset;
  const std::uint64_t audioStart = dataStart + audioOffset;
  // Audio starting exactly at the data's end is accepted and gives an empty index and a sample
  // count of 0.
  if (setupStart + 2 > dataEnd || audioStart > dataEnd) return Fail(error, "packed Vorbis offsets outside data");
  const std::uint64_t setupSize = ReadU16LE(image.data() + setupStart);
  // The setup packet has a two-byte length in front, so a setup at offset 0 with 300 bytes needs
  // audio at 302. Together with the check above, this also keeps the setup bytes inside the data
  // chunk.
  if (setupStart + 2 + setupSize != audioStart)
    return Fail(error, "first audio packet does not follow the setup packet");

  std::vector<std::uint8_t> identification;
  BitWriter id(identification);
  id.WriteHeaderStart(1);
  id.Write(0, 32);  // version
  // The header holds 8 bits of the channel count and 4 bits of each block
  // exponent; wider values are refused below once libvorbis has read them.
  id.Write(channels, 8);
  id.Write(sampleRate, 32);
  id.Write(0, 32);  // maximum bitrate
  // The nominal bitrate is in bits per second, while the wave header counts bytes.
  id.Write(wave.averageBytesPerSecond * 8u, 32);
  id.Write(0, 32);  // minimum bitrate
  id.Write(shortExponent, 4);
  id.Write(longExponent, 4);
  // The framing bit, without which libvorbis rejects the header.
  id.Write(1, 1);

  std::vector<std::uint8_t> commentHeader;
  BitWriter cw(commentHeader);
  cw.WriteHeaderStart(3);
  // sizeof also counts the terminating zero, which is not part of the vendor string.
  cw.Write(sizeof kVendor - 1, 32);
  for (std::size_t i = 0; i + 1 < sizeof kVendor; ++i) cw.Write(static_cast<std::uint8_t>(kVendor[i]), 8);
  cw.Write(0, 32);  // user comments
  cw.Write(1, 1);

  std::vector<std::uint8_t> setupHeader;
  if (!RebuildVorbisSetup(*this, image.subspan(setupStart + 2, setupSize), setupHeader, error)) return false;

  info.reset(new vorbis_info);
  vorbis_info_init(info.get());
  comment.reset(new vorbis_comment);
  vorbis_comment_init(comment.get());
  // libvorbis requires this order: identification, comment, setup.
  if (!HeaderIn(*this, identification, true)) return Fail(error, "identification header rejected");
  if (!HeaderIn(*this, commentHeader, false)) return Fail(error, "comment header rejected");
  if (!HeaderIn(*this, setupHeader, false)) return Fail(error, "setup header rejected");
  // The header holds 8 bits of the channel count and 4 of each exponent.
  // Decoders copy channels x frames from libvorbis's arrays, and the packet
  // index counts frames by the fmt body's exponents: libvorbis must have
  // read exactly the stream's values.
  const auto blockMatches = [&](int which, std::uint8_t exponent) {
    // The range test comes first so that the shift is never out of range.
    return exponent < 16 && vorbis_info_blocksize(info.get(), which) == (1L << exponent);
  };
  if (static_cast<std::uint32_t>(info->channels) != channels || !blockMatches(0, shortExponent) ||
      !blockMatches(1, longExponent)) {
    return Fail(error, "identification header rejected");
  }

  // The first synthesis start finishes the codebooks inside the description;
  // doing it here leaves the description read-only for the decoders.
  vorbis_dsp_state dsp;
  if (vorbis_synthesis_init(&dsp, info.get()) != 0) return Fail(error, "vorbis_synthesis_init failed");
  vorbis_dsp_clear(&dsp);

  // A packet completes a quarter of the previous block plus a quarter of its own. With exponents 8
  // and 11 the quarters are 64 and 512 frames, so a long block after a short one yields 576 and a
  // long one after a long one 1024.
  const std::uint64_t shortHalf = (std::uint64_t{1} << shortExponent) / 4;
  const std::uint64_t longHalf = (std::uint64_t{1} << longExponent) / 4;
  std::uint64_t total = 0;
  bool seenAudio = false;
  bool previousLong = false;
  std::uint64_t p = audioStart;
  while (p + 2 <= dataEnd) {
    const std::uint16_t size = ReadU16LE(image.data() + p);
    // A packet that runs past the data ends the walk; those before it stay usable.
    if (p + 2 + size > dataEnd) break;
    VorbisPacket packet;
    packet.offset = p;
    packet.size = size;
    packet.firstFrame = total;
    // Empty packets stay in the index with no frames and do not change `previousLong`, matching
    // FeedNextPacket, which skips them.
    if (size != 0) {
      const std::uint32_t mode = PacketMode(packet);
      packet.longWindow = mode < longWindow.size() && longWindow[mode];
      // The first non-empty packet has nothing to overlap with, so it yields no frames.
      if (seenAudio) {
        packet.frameCount = static_cast<std::uint32_t>((previousLong ? longHalf : shortHalf) +
                                                       (packet.longWindow ? longHalf : shortHalf));
      }
      seenAudio = true;
      total += packet.frameCount;
      previousLong = packet.longWindow;
    }
    packets.push_back(packet);
    p += 2 + size;
  }
  // The smaller count wins: the fmt count cuts surplus frames off the last block, and the indexed
  // total limits a count larger than the packets can deliver.
  sampleCount = std::min(fmtSampleCount, total);
  return true;
}

std::uint32_t VorbisStream::PacketMode(const VorbisPacket& packet) const {
  if (packet.size == 0) return 0;
  const std::uint8_t first = bytes[packet.offset + 2];
  // A standard packet starts with its type bit, so the mode begins at bit 1; a packed one starts
  // with the mode itself. With one mode bit, a first byte of 2 means mode 1 in a standard packet
  // and mode 0 in a packed one.
  return (first >> (packedPackets ? 0 : 1)) & ((1u << modeBits) - 1);
}

std::uint64_t VorbisStream::BuildAudioPacket(std::size_t index, bool previousLong,
                                             std::vector<std::uint8_t>& out) const {
  out.clear();
  const VorbisPacket& packet = packets[index];
  const std::span<const std::uint8_t> payload = bytes.subspan(packet.offset + 2, packet.size);
  if (!packedPackets) {
    out.assign(payload.begin(), payload.end());
    return out.size();
  }
  // At most three bits are added, the type bit and two window flags, so the packet grows by one
  // byte at most.
  out.reserve(payload.size() + 2);
  BitWriter w(out);
  w.Write(0, 1);  // audio packet type
  if (payload.empty()) return out.size();
  BitReader in(payload.first(1));
  const auto modeBitCount = static_cast<int>(modeBits);
  const std::uint32_t mode = in.Read(modeBitCount);
  w.Write(mode, modeBitCount);
  const int restBits = 8 - modeBitCount;
  const std::uint32_t rest = in.Read(restBits);
  // Only long blocks carry the neighbour flags, which give the shape of the window's two slopes.
  // They sit directly after the mode, so the first payload byte has to be split there.
  if (mode < longWindow.size() && longWindow[mode]) {
    bool nextLong = false;
    // A missing or empty next packet counts as short.
    if (index + 1 < packets.size() && packets[index + 1].size != 0) {
      const std::uint32_t nextMode = PacketMode(packets[index + 1]);
      nextLong = nextMode < longWindow.size() && longWindow[nextMode];
    }
    w.Write(previousLong ? 1 : 0, 1);
    w.Write(nextLong ? 1 : 0, 1);
  }
  // From here on the payload is no longer byte-aligned: with one mode bit, a long packet has 1 + 1
  // + 2 + 7 = 11 bits before its second payload byte.
  w.Write(rest, restBits);
  w.WriteBytes(payload.subspan(1));
  return out.size();
}

// `ready` is set only once both libvorbis states are initialised, so the destructor clears nothing
// that was never set up.
struct VorbisDecoder::Synthesis {
  vorbis_dsp_state dsp{};
  vorbis_block block{};
  bool ready = false;
};

VorbisDecoder::VorbisDecoder(const VorbisStream& stream) : stream_(&stream), synthesis_(std::make_unique<Synthesis>()) {
  packet_.reserve(kPacketReserve);
  if (stream.info && vorbis_synthesis_init(&synthesis_->dsp, stream.info.get()) == 0) {
    vorbis_block_init(&synthesis_->dsp, &synthesis_->block);
    synthesis_->ready = true;
  }
}

VorbisDecoder::~VorbisDecoder() {
  if (synthesis_->ready) {
    vorbis_block_clear(&synthesis_->block);
    vorbis_dsp_clear(&synthesis_->dsp);
  }
}

bool VorbisDecoder::Ready() const { return synthesis_->ready; }

// True means that libvorbis took a packet, not that frames are available: the first one after a
// start or restart only primes the overlap. Callers must therefore ask for output again and be
// ready to feed more.
bool VorbisDecoder::FeedNextPacket() {
  while (nextPacket_ < stream_->packets.size()) {
    const std::uint64_t i = nextPacket_++;
    const VorbisPacket& packet = stream_->packets[i];
    if (packet.size == 0) continue;
    stream_->BuildAudioPacket(i, previousLong_, packet_);
    // Updated even if libvorbis then refuses the packet, so the flags keep following the index.
    previousLong_ = packet.longWindow;
    ogg_packet op{};
    op.packet = packet_.data();
    op.bytes = static_cast<long>(packet_.size());
    // Marks the position as unknown; Read ends the sound by `sampleCount` instead.
    op.granulepos = -1;
    // The three headers count as packets 0 to 2.
    op.packetno = static_cast<ogg_int64_t>(i + 3);
    if (vorbis_synthesis(&synthesis_->block, &op) == 0) {
      vorbis_synthesis_blockin(&synthesis_->dsp, &synthesis_->block);
      return true;
    }
    // A packet that libvorbis refuses is dropped; decoding goes on.
  }
  return false;
}

std::uint32_t VorbisDecoder::Read(float* out, std::uint32_t frames) {
  const std::uint64_t end = stream_->sampleCount;
  if (!synthesis_->ready || frames == 0 || position_ >= end) return 0;
  const std::uint64_t channels = stream_->channels;
  std::uint32_t produced = 0;
  while (produced < frames && position_ < end) {
    float** pcm = nullptr;
    const int available = vorbis_synthesis_pcmout(&synthesis_->dsp, &pcm);
    if (available <= 0) {
      if (!FeedNextPacket()) break;
      continue;
    }
    // Frames before a seek target are decoded and dropped here. `position_` already names the
    // target, so it does not move.
    if (skip_ > 0) {
      const auto n = static_cast<int>(std::min<std::uint64_t>(skip_, static_cast<std::uint64_t>(available)));
      vorbis_synthesis_read(&synthesis_->dsp, n);
      skip_ -= static_cast<std::uint64_t>(n);
      continue;
    }
    const auto n = static_cast<std::uint32_t>(
        std::min<std::uint64_t>({static_cast<std::uint64_t>(available), frames - produced, end - position_}));
    float* dst = out + static_cast<std::uint64_t>(produced) * channels;
    for (std::uint64_t c = 0; c < channels; ++c) {
      const float* src = pcm[c];
      for (std::uint32_t j = 0; j < n; ++j) dst[j * channels + c] = src[j];
    }
    // Consumes only what was copied. If 576 frames are available and 400 are wanted, the other 176
    // stay in libvorbis for the next Read.
    vorbis_synthesis_read(&synthesis_->dsp, static_cast<int>(n));
    produced += n;
    position_ += n;
  }
  return produced;
}

bool VorbisDecoder::Seek(std::uint64_t frame) {
  if (!synthesis_->ready) return false;
  // Drops buffered output and the old overlap, which would otherwise blend into the new position.
  vorbis_synthesis_restart(&synthesis_->dsp);
  skip_ = 0;
  const std::vector<VorbisPacket>& packets = stream_->packets;
  // Seeking to or past the end succeeds, and the next Read returns 0.
  const auto standAtEnd = [&] {
    position_ = stream_->sampleCount;
    nextPacket_ = packets.size();
    return true;
  };
  if (frame >= stream_->sampleCount) return standAtEnd();

  // The packet whose frames hold the target: the last one before the first
  // that starts after it, walking back past packets that yield nothing.
  const auto after = std::upper_bound(packets.begin(), packets.end(), frame,
                                      [](std::uint64_t t, const VorbisPacket& p) { return t < p.firstFrame; });
  std::size_t c = 0;
  for (auto i = static_cast<std::size_t>(after - packets.begin()); i-- > 0;) {
    if (packets[i].size != 0 && packets[i].frameCount != 0) {
      c = i;
      break;
    }
  }
  // Also catches a search that found nothing, because `c` is then still 0 and the first packet
  // yields no frames.
  if (packets.empty() || packets[c].frameCount == 0 || packets[c].firstFrame + packets[c].frameCount <= frame) {
    return standAtEnd();
  }

  // Decoding restarts one non-empty packet before it, which yields nothing
  // but primes the overlap.
  const auto previousNonEmpty = [&](std::size_t from, std::size_t& found) {
    for (std::size_t i = from; i-- > 0;) {
      if (packets[i].size != 0) {
        found = i;
        return true;
      }
    }
    return false;
  };
  std::size_t p = 0;
  if (!previousNonEmpty(c, p)) p = 0;
  std::size_t beforeP = 0;
  // Rebuilding packet `p` needs the window size of the non-empty packet before it, just as in
  // continuous decoding.
  previousLong_ = previousNonEmpty(p, beforeP) && packets[beforeP].longWindow;
  nextPacket_ = p;
  // Say packets 0 to 2 yield 0, 576 and 1024 frames, and frame 600 is wanted. Packet 2 starts at
  // 576, so decoding restarts at packet 1 and Read drops 24 frames.
  skip_ = frame - packets[c].firstFrame;
  position_ = frame;
  return true;
}

std::unique_ptr<MediaReader> OpenVorbisReader(const VorbisStream& stream) {
  return std::make_unique<VorbisReader>(stream);
}

}  // namespace hv::audio
