// Takes of a media and their varied playback: resampled by linear
// interpolation over decoded samples, or only scaled.
#include <algorithm>
#include <cmath>
#include <utility>

#include "game/survival/sounds/survival_sounds.h"

namespace hv::game::survival_sounds {
namespace {

using Samples = std::shared_ptr<const std::vector<float>>;

constexpr std::uint32_t kDecodeBlock = 4096;
constexpr std::uint64_t kReserveFrames = std::uint64_t{1} << 22;

// Output frame i stands at take frame (position + i) x rate; between two
// take frames the samples are mixed linearly, then scaled by the gain.
class VariedReader final : public hv::audio::MediaReader {
 public:
  VariedReader(Samples samples, std::uint32_t channels, float gain, double rate)
      : samples_(std::move(samples)), channels_(channels), gain_(gain), rate_(rate) {}

  std::uint32_t Read(float* out, std::uint32_t count) override {
    const float* s = samples_->data();
    const double frames = static_cast<double>(samples_->size() / channels_);
    const double gain = gain_;
    std::uint32_t i = 0;
    for (; i < count; ++i) {
      const double d = static_cast<double>(position_) * rate_;
      const double e = std::floor(d);
      if (e + 1.0 >= frames) break;
      const double f = d - e;
      const std::size_t at = static_cast<std::size_t>(e) * channels_;
      if (channels_ == 2) {
        out[i * 2] = static_cast<float>((s[at] * (1.0 - f) + s[at + 2] * f) * gain);
        out[i * 2 + 1] = static_cast<float>((s[at + 1] * (1.0 - f) + s[at + 3] * f) * gain);
      } else {
        for (std::uint32_t c = 0; c < channels_; ++c) {
          out[i * channels_ + c] = static_cast<float>((s[at + c] * (1.0 - f) + s[at + channels_ + c] * f) * gain);
        }
      }
      ++position_;
    }
    return i;
  }

  bool Seek(std::uint64_t frame) override {
    position_ = frame;
    return true;
  }

  std::uint64_t Position() const override { return position_; }

 private:
  Samples samples_;
  std::uint32_t channels_;
  float gain_;
  double rate_;
  std::uint64_t position_ = 0;
};

// Another media's reader, every sample scaled by the gain.
class GainReader final : public hv::audio::MediaReader {
 public:
  GainReader(std::unique_ptr<hv::audio::MediaReader> inner, std::uint32_t channels, float gain)
      : inner_(std::move(inner)), channels_(channels), gain_(gain) {}

  std::uint32_t Read(float* out, std::uint32_t count) override {
    const std::uint32_t n = inner_ ? inner_->Read(out, count) : 0;
    if (n > 0 && channels_ != 0) {
      const std::size_t values = static_cast<std::size_t>(n) * channels_;
      for (std::size_t i = 0; i < values; ++i) out[i] *= gain_;
    }
    return n;
  }

  bool Seek(std::uint64_t frame) override { return inner_ ? inner_->Seek(frame) : false; }
  std::uint64_t Position() const override { return inner_ ? inner_->Position() : 0; }

 private:
  std::unique_ptr<hv::audio::MediaReader> inner_;
  std::uint32_t channels_;
  float gain_;
};

}  // namespace

Take MakeTake(MediaPtr media, bool decode) {
  Take take;
  take.media = std::move(media);
  take.channels = take.media ? std::max<std::uint32_t>(take.media->Wave().channels, 1) : 1;
  if (!decode || !take.media || take.media->Wave().sampleRate != 48000) return take;

  const std::uint64_t frames = take.media->FrameCount();
  const std::uint32_t channels = take.channels;
  std::vector<float> samples;
  // Grown block by block rather than sized from the frame count up front: a
  // media's count may promise far more than its reader delivers. The room
  // reserved covers sounds of up to about 87 s.
  samples.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(frames, kReserveFrames) * channels));
  std::uint64_t read = 0;
  if (std::unique_ptr<hv::audio::MediaReader> reader = take.media->OpenReader()) {
    while (read < frames) {
      const auto ask = static_cast<std::uint32_t>(std::min<std::uint64_t>(kDecodeBlock, frames - read));
      samples.resize(static_cast<std::size_t>((read + ask) * channels));
      const std::uint32_t got = reader->Read(samples.data() + read * channels, ask);
      if (got == 0) break;
      read += std::min(got, ask);
    }
  }
  samples.resize(static_cast<std::size_t>(read * channels));
  take.samples = std::make_shared<const std::vector<float>>(std::move(samples));
  return take;
}

MediaPtr Varied(const Take& take, float gain, float rate) {
  const std::uint32_t channels = take.channels;
  if (take.samples && !take.samples->empty() && channels != 0) {
    const double r = rate > 4.0f ? 4.0 : std::max(0.25, static_cast<double>(rate));
    const std::uint64_t frames = take.samples->size() / channels;
    const std::uint64_t length =
        frames == 0 ? 0 : static_cast<std::uint64_t>(std::floor(static_cast<double>(frames - 1) / r));
    Samples samples = take.samples;
    return hv::audio::MakeGeneratedMedia(
        channels, 48000, length,
        [samples, channels, gain, r] { return std::make_unique<VariedReader>(samples, channels, gain, r); }, 0);
  }
  if (!take.media) return nullptr;
  if (!(gain == 1.0f)) {
    MediaPtr media = take.media;
    return hv::audio::MakeGeneratedMedia(
        channels, media->Wave().sampleRate, media->FrameCount(),
        [media, channels, gain] { return std::make_unique<GainReader>(media->OpenReader(), channels, gain); }, 0);
  }
  return take.media;
}

}  // namespace hv::game::survival_sounds
