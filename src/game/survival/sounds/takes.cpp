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
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, FramesLeft()));
    const float* s = samples_->data();
    const float gain = gain_;
    const std::uint64_t from = position_;
    if (channels_ == 2) {
      for (std::uint32_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(from + i) * rate_;
        const auto e = static_cast<std::size_t>(d);
        const auto f = static_cast<float>(d - static_cast<double>(e));
        const float* a = s + e * 2;
        out[i * 2] = (a[0] + (a[2] - a[0]) * f) * gain;
        out[i * 2 + 1] = (a[1] + (a[3] - a[1]) * f) * gain;
      }
    } else {
      const std::size_t channels = channels_;
      for (std::uint32_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(from + i) * rate_;
        const auto e = static_cast<std::size_t>(d);
        const auto f = static_cast<float>(d - static_cast<double>(e));
        const float* a = s + e * channels;
        for (std::size_t c = 0; c < channels; ++c) {
          out[i * channels + c] = (a[c] + (a[channels + c] - a[c]) * f) * gain;
        }
      }
    }
    position_ += n;
    return n;
  }

  bool Seek(std::uint64_t frame) override {
    position_ = frame;
    return true;
  }

  std::uint64_t Position() const override { return position_; }

 private:
  // Output frame i can be made while floor(i x rate) + 1 lies inside the
  // take, that is while i x rate < F - 1 (F - 1 is whole). The first frame
  // past that, found with the same double product the reads use.
  std::uint64_t FramesLeft() const {
    const std::uint64_t frames = samples_->size() / channels_;
    if (frames < 2) return 0;
    const auto last = static_cast<double>(frames - 1);
    if (static_cast<double>(position_) * rate_ >= last) return 0;
    auto end = static_cast<std::uint64_t>(std::ceil(last / rate_));
    while (end > position_ && static_cast<double>(end - 1) * rate_ >= last) --end;
    while (static_cast<double>(end) * rate_ < last) ++end;
    return end - position_;
  }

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
