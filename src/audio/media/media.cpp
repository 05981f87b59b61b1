// Making Media and opening readers over them (see media.h).
#include "audio/media/media.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "audio/banks/channel_mask.h"
#include "audio/media/packed_vorbis.h"
#include "audio/media/stored_readers.h"
#include "formats/pathcode/span_read.h"

namespace hv::audio {

namespace {

// MakeMedia and OpenReader both switch on these tags, so a new codec needs a case in each.
constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagIma = 2;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
constexpr std::uint16_t kTagPackedVorbis = 0xFFFF;

// Frames a DecodeAll pass asks of its reader at a time.
constexpr std::uint32_t kDecodeChunkFrames = 65536;

// Gives the null result of a failed MakeMedia in one return statement; without an error string the
// text is dropped.
std::shared_ptr<const Media> Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return {};
}

bool SupportedRate(std::uint32_t rate) { return rate != 0 && rate <= kMaxMediaSampleRate; }

}  // namespace

Media::Media() = default;
Media::~Media() = default;

// Generated media has no storage and yields an empty span. For stored media the span borrows from
// storage_, and MakeMedia has checked the range before calling this.
std::span<const std::uint8_t> Media::Bytes() const {
  if (!storage_) return {};
  return std::span<const std::uint8_t>(storage_->data() + offset_, size_);
}

std::unique_ptr<MediaReader> Media::OpenReader() const {
  // Generated media must branch off here, since it has no bytes and its PCM tag would otherwise
  // lead to the stored path.
  if (factory_) return factory_();
  const std::span<const std::uint8_t> image = Bytes();
  if (image.empty()) return nullptr;
  // Carries a bare pointer into the storage, with no share in its ownership.
  const StoredFrames frames{image.data() + wave_.dataOffset, wave_.dataSize, wave_.channels, frameCount_};
  switch (wave_.codecTag) {
    case kTagPcm:
    case kTagExtensible:
      return OpenPcm16Reader(frames);
    case kTagIma:
      return OpenImaReader(frames);
    case kTagPackedVorbis:
      return vorbis_ ? OpenVorbisReader(*vorbis_) : nullptr;
    default:
      return nullptr;
  }
}

// Returns `channels` floats per frame, and fewer frames than wanted if the reader ends early.
// Generated media gives an empty vector.
std::vector<float> Media::DecodeAll(std::uint64_t maxFrames) const {
  if (factory_) return {};
  std::unique_ptr<MediaReader> reader = OpenReader();
  if (!reader) return {};
  const std::uint64_t channels = wave_.channels;
  const std::uint64_t want = std::min(frameCount_, maxFrames);
  // Grown a chunk at a time: a packed-Vorbis count is only what the packets
  // claim, so the memory follows the frames actually decoded.
  std::vector<float> out;
  std::uint64_t done = 0;
  while (done < want) {
    const auto ask = static_cast<std::uint32_t>(std::min<std::uint64_t>(kDecodeChunkFrames, want - done));
    // Growing may move the buffer, so the write position is computed afresh from out.data() on
    // each pass. For 100000 frames the requests are 65536 and then 34464, if the first is filled.
    out.resize(static_cast<std::size_t>((done + ask) * channels));
    const std::uint32_t got = reader->Read(out.data() + done * channels, ask);
    // A short read only advances `done`; a read of nothing must end the loop, which would
    // otherwise repeat the same request.
    if (got == 0) break;
    done += got;
  }
  // Cuts off the part of the last chunk that was requested but not filled.
  out.resize(static_cast<std::size_t>(done * channels));
  return out;
}

// The order matters: the range is checked before Bytes() forms a span, the header is parsed before
// rate and codec are judged, and the frame count must be known before the loop is clamped. A
// failure at any step returns null and discards the partly filled Media.
std::shared_ptr<const Media> MakeMedia(std::uint32_t id, MediaStorage storage, std::uint64_t offset, std::uint64_t size,
                                       std::string* error) {
  if (!storage || !SpanHas(storage->size(), offset, size)) return Fail(error, "media range outside its storage");

  std::shared_ptr<Media> media(new Media());
  media->id_ = id;
  media->storage_ = std::move(storage);
  media->offset_ = offset;
  media->size_ = size;
  if (!ParseWave(media->Bytes(), media->wave_, error)) return {};
  WaveInfo& wave = media->wave_;

  // The mixer steps through a voice's input by a 32-bit fraction made from
  // the rate: 0 would never advance, and a huge rate would overflow the step.
  if (!SupportedRate(wave.sampleRate)) return Fail(error, fmt::format("unsupported sample rate {}", wave.sampleRate));

  switch (wave.codecTag) {
    case kTagPcm:
    case kTagExtensible:
      if (wave.bitsPerSample != 16) return Fail(error, fmt::format("unsupported PCM bit depth {}", wave.bitsPerSample));
      // With two bytes per sample, 4000 data bytes in stereo make 1000 frames; the division drops
      // an incomplete last frame.
      media->frameCount_ = wave.dataSize / (2 * std::uint64_t{wave.channels});
      break;
    case kTagIma:
      media->frameCount_ = ImaFrameCount(wave.dataSize, wave.channels);
      break;
    case kTagPackedVorbis:
      media->vorbis_ = std::make_unique<VorbisStream>();
      if (!media->vorbis_->Setup(media->Bytes(), wave, error)) return {};
      media->frameCount_ = media->vorbis_->sampleCount;
      break;
    default:
      return Fail(error, fmt::format("unsupported codec tag 0x{:04X}", wave.codecTag));
  }

  // With 1000 frames, a loop from 200 to 5000 becomes 200 to 1000, while one starting at 1000 has
  // nothing left to repeat and is switched off.
  if (wave.hasLoop) {
    wave.loopEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(wave.loopEnd, media->frameCount_));
    if (wave.loopStart >= wave.loopEnd) wave.hasLoop = false;
  }
  return media;
}

std::shared_ptr<const Media> MakeGeneratedMedia(std::uint32_t channels, std::uint32_t sampleRate,
                                                std::uint64_t frameCount, MediaReaderFactory factory,
                                                std::uint32_t channelMask) {
  // The channel count is tested before it is narrowed to 16 bits, where 65537 would turn into 1.
  if (channels == 0 || channels > std::numeric_limits<std::uint16_t>::max() || !SupportedRate(sampleRate) || !factory) {
    return {};
  }
  std::shared_ptr<Media> media(new Media());
  // Tag and bit depth only fill in the description; OpenReader goes to the factory before it looks
  // at the tag.
  media->wave_.codecTag = kTagPcm;
  media->wave_.channels = static_cast<std::uint16_t>(channels);
  media->wave_.sampleRate = sampleRate;
  media->wave_.bitsPerSample = 16;
  media->wave_.channelMask = channelMask != 0 ? channelMask : ChannelMaskForCount(channels);
  media->frameCount_ = frameCount;
  media->factory_ = std::move(factory);
  return media;
}

}  // namespace hv::audio
