// 16-bit PCM and IMA ADPCM readers over a stored Media (see stored_readers.h).
#include "audio/media/stored_readers.h"

#include <algorithm>
#include <array>
#include <vector>

#include "formats/pathcode/span_read.h"

namespace hv::audio {

namespace {

// Maps -32768 to exactly -1.0 and 32767 to just below 1.0.
constexpr float kSampleScale = 1.0f / 32768.0f;

constexpr std::uint64_t kImaBlockFrames = 64;
constexpr std::uint64_t kImaChannelBytes = 36;  // bytes of one channel in a full block
constexpr std::uint64_t kImaHeaderBytes = 4;
// No frame position divided by 64 can reach this value, so the first Read always decodes.
constexpr std::uint64_t kNoBlock = ~std::uint64_t{0};

// Indexed by step index 0 to 88. Both places in DecodeBlock that set the index clamp it to that
// range, which keeps the look-up inside the table.
constexpr std::array<std::int32_t, 89> kImaSteps = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the whole 4-bit code. Bit 3 is the sign and does not affect the step, so the second
// half repeats the first: small differences shrink the step, large ones widen it.
constexpr std::array<std::int32_t, 16> kImaIndexMoves = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Converts straight from the stored bytes without a cache. Reads are bounded by frameCount alone,
// so the caller must pass a count whose frames fit in the data.
class PcmReader final : public MediaReader {
 public:
  explicit PcmReader(const StoredFrames& frames) : in_(frames) {}

  std::uint32_t Read(float* out, std::uint32_t frames) override {
    // Seek and Read keep position_ at or below frameCount, so this subtraction cannot wrap.
    const std::uint64_t n = std::min<std::uint64_t>(frames, in_.frameCount - position_);
    const std::uint64_t samples = n * in_.channels;
    const std::uint8_t* src = in_.data + position_ * in_.channels * 2;
    for (std::uint64_t i = 0; i < samples; ++i) {
      // The cast to 16 bits signed restores the sign: bytes 00 80 read as 0x8000 and become -1.0.
      out[i] = static_cast<float>(static_cast<std::int16_t>(ReadU16LE(src + 2 * i))) * kSampleScale;
    }
    position_ += n;
    return static_cast<std::uint32_t>(n);
  }

  bool Seek(std::uint64_t frame) override {
    position_ = std::min(frame, in_.frameCount);
    return true;
  }

  std::uint64_t Position() const override { return position_; }

 private:
  StoredFrames in_;
  std::uint64_t position_ = 0;
};

// Each block opens with its own predictor and step index, so any block decodes without the ones
// before it. One decoded block is kept, and small reads within it cost only a copy.
class ImaReader final : public MediaReader {
 public:
  explicit ImaReader(const StoredFrames& frames)
      : in_(frames), cache_(static_cast<std::size_t>(kImaBlockFrames * frames.channels)) {}

  std::uint32_t Read(float* out, std::uint32_t frames) override {
    std::uint64_t delivered = 0;
    while (delivered < frames && position_ < in_.frameCount) {
      const std::uint64_t block = position_ / kImaBlockFrames;
      if (block != cachedBlock_) {
        // Marked as cached even when DecodeBlock finds no usable bytes: the cache then holds
        // silence, and the block is not tried again.
        cachedBlock_ = block;
        DecodeBlock(block);
      }
      const std::uint64_t inBlock = position_ % kImaBlockFrames;
      // Stops at the block's end, the request's end or the stream's end, whichever is nearest. A
      // read of 10 frames at position 60 copies 4, then 6 from the next block.
      const std::uint64_t n = std::min({kImaBlockFrames - inBlock, frames - delivered, in_.frameCount - position_});
      std::copy_n(cache_.data() + inBlock * in_.channels, n * in_.channels, out + delivered * in_.channels);
      position_ += n;
      delivered += n;
    }
    return static_cast<std::uint32_t>(delivered);
  }

  // Only moves the position; the next Read decodes if the frame lies in another block.
  bool Seek(std::uint64_t frame) override {
    position_ = std::min(frame, in_.frameCount);
    return true;
  }

  std::uint64_t Position() const override { return position_; }

 private:
  void DecodeBlock(std::uint64_t block) {
    // Silence comes first, so an early return or a short block leaves zeros in the frames it does
    // not fill.
    std::fill(cache_.begin(), cache_.end(), 0.0f);
    const std::uint64_t channels = in_.channels;
    const std::uint64_t blockBytes = kImaChannelBytes * channels;
    // Checked by division first, so the start offset below cannot wrap.
    if (channels == 0 || block > in_.dataSize / blockBytes) return;
    const std::uint64_t start = block * blockBytes;
    if (start >= in_.dataSize) return;
    const std::uint64_t left = in_.dataSize - start;
    // A short block is split evenly: 40 bytes left in stereo give g = 20, so the second channel
    // starts at byte 20 instead of 36.
    const std::uint64_t g = left < blockBytes ? left / channels : kImaChannelBytes;
    if (g < kImaHeaderBytes) return;
    // At g = 20 this is 32 frames, and at a full 36 it is 64. At g = 4 it is 0, yet the header
    // sample is still written below. The check above keeps 2g - 8 from wrapping.
    const std::uint64_t count = std::min(2 * g - 8, kImaBlockFrames);
    for (std::uint64_t c = 0; c < channels; ++c) {
      // Channels lie one after the other in the block but are interleaved in the cache, hence the
      // stride of `channels` when writing.
      const std::uint8_t* p = in_.data + start + c * g;
      std::int32_t predictor = static_cast<std::int16_t>(ReadU16LE(p));
      std::int32_t index = std::min<std::int32_t>(p[2], 88);
      float* dst = cache_.data() + c;
      dst[0] = static_cast<float>(predictor) * kSampleScale;
      for (std::uint64_t j = 1; j < count; ++j) {
        const std::uint64_t k = j - 1;
        const std::uint8_t byte = p[kImaHeaderBytes + k / 2];
        const std::uint32_t code = (k & 1) ? byte >> 4 : byte & 0xF;
        // With step 7 and code 5 this is 11 x 7 >> 3 = 9, and the index then moves up by 4.
        const std::int32_t diff = ((2 * static_cast<std::int32_t>(code & 7) + 1) * kImaSteps[index]) >> 3;
        predictor = std::clamp((code & 8) ? predictor - diff : predictor + diff, -32768, 32767);
        index = std::clamp(index + kImaIndexMoves[code], 0, 88);
        dst[j * channels] = static_cast<float>(predictor) * kSampleScale;
      }
    }
  }

  StoredFrames in_;
  std::vector<float> cache_;  // 64 frames of the cached block, interleaved
  std::uint64_t cachedBlock_ = kNoBlock;
  std::uint64_t position_ = 0;
};

}  // namespace

// Divides by the channel count, which must not be 0. Mono data of 50 bytes holds one full block
// and g = 14, so 64 + 20 = 84 frames.
std::uint64_t ImaFrameCount(std::uint64_t dataSize, std::uint32_t channels) {
  const std::uint64_t blockBytes = kImaChannelBytes * channels;
  std::uint64_t frames = kImaBlockFrames * (dataSize / blockBytes);
  // A short last block splits its bytes evenly between the channels, as
  // DecodeBlock reads it: under a header nothing, a header alone its sample,
  // else the header sample and codes to 2g - 8 frames.
  const std::uint64_t g = dataSize % blockBytes / channels;
  // Needs its own case, because 2g - 8 gives 0 here although the header carries one sample.
  if (g == kImaHeaderBytes) {
    frames += 1;
  } else if (g > kImaHeaderBytes) {
    frames += 2 * g - 8;
  }
  return frames;
}

// The reader copies the StoredFrames but not the bytes it points to, which must outlive the
// reader. The same holds for OpenImaReader.
std::unique_ptr<MediaReader> OpenPcm16Reader(const StoredFrames& frames) { return std::make_unique<PcmReader>(frames); }

std::unique_ptr<MediaReader> OpenImaReader(const StoredFrames& frames) { return std::make_unique<ImaReader>(frames); }

}  // namespace hv::audio
