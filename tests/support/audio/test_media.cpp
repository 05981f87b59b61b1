/*
 * Makes media in memory by two routes. SilentMedia and ConstantMedia give MakeGeneratedMedia a
 * factory for a reader that repeats one frame, so no buffer of the whole sound is built here.
 * SineMedia computes its samples, has the RIFF writer wrap them as a PCM image and passes that
 * image to MakeMedia.
 */
#include "support/audio/test_media.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "support/audio/riff_writer.h"

namespace hv::test::audio {
namespace {

// Keeps position_ at or below frames_: Seek clamps its target, and Read advances only by what it
// delivered.
class ConstantReader : public hv::audio::MediaReader {
 public:
  ConstantReader(std::vector<float> frame, std::uint64_t frames) : frame_(std::move(frame)), frames_(frames) {}
  std::uint32_t Read(float* out, std::uint32_t frames) override {
    // With 100 frames and position 90, a request for 64 gives 10 and the next gives 0, which marks
    // the end.
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, frames_ - std::min(position_, frames_)));
    for (std::uint32_t i = 0; i < n; ++i) std::copy(frame_.begin(), frame_.end(), out + i * frame_.size());
    position_ += n;
    return n;
  }
  bool Seek(std::uint64_t frame) override {
    position_ = std::min(frame, frames_);
    return true;
  }
  std::uint64_t Position() const override { return position_; }

 private:
  std::vector<float> frame_;
  std::uint64_t frames_;
  std::uint64_t position_ = 0;
};

}  // namespace

std::shared_ptr<const hv::audio::Media> SilentMedia(std::uint32_t channels, std::uint64_t frames,
                                                    std::uint32_t channelMask, std::uint32_t sampleRate) {
  return ConstantMedia(std::vector<float>(channels, 0.0f), frames, channelMask, sampleRate);
}

std::shared_ptr<const hv::audio::Media> ConstantMedia(std::vector<float> frame, std::uint64_t frames,
                                                      std::uint32_t channelMask, std::uint32_t sampleRate) {
  const auto channels = static_cast<std::uint32_t>(frame.size());
  // The lambda holds its own copy of the frame, so it can run after this call has returned, and
  // each reader it makes starts at position 0.
  return hv::audio::MakeGeneratedMedia(
      channels, sampleRate, frames, [frame, frames] { return std::make_unique<ConstantReader>(frame, frames); },
      channelMask);
}

std::vector<std::uint8_t> SineWave(const SineSpec& sine) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(sine.frames) * sine.channels);
  for (std::uint32_t i = 0; i < sine.frames; ++i) {
    double s = std::sin(2.0 * std::numbers::pi * sine.frequency * i / sine.sampleRate);
    // The weight is 0 at the first frame and 1 halfway. Dividing by the frame count leaves the
    // last frame just above 0.
    if (sine.hannWindow) s *= 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / sine.frames);
    // At amplitude 0.5 a sine peak of 1 becomes 16384 in channel 0 and 8192 in channel 1.
    // Amplitudes up to 1 fit 16 bits.
    for (std::uint16_t c = 0; c < sine.channels; ++c)
      samples[static_cast<std::size_t>(i) * sine.channels + c] =
          static_cast<std::int16_t>(std::lround(s * sine.amplitude / (c + 1) * 32767.0));
  }
  hv::test::WaveFormat format;
  format.channels = sine.channels;
  format.sampleRate = sine.sampleRate;
  format.blockAlign = static_cast<std::uint16_t>(2 * sine.channels);
  format.bytesPerSecond = sine.sampleRate * format.blockAlign;
  // The 40-byte body is what makes room for the mask and the sub-format id.
  if (sine.channelMask != 0) {
    format.codecTag = 0xFFFE;
    format.channelMask = sine.channelMask;
    format.bodySize = 40;
  }
  return hv::test::WriteRiffWave({hv::test::FmtChunk(format), hv::test::DataChunk(hv::test::Pcm16Bytes(samples))});
}

std::shared_ptr<const hv::audio::Media> SineMedia(const SineSpec& sine) {
  auto image = std::make_shared<std::vector<std::uint8_t>>(SineWave(sine));
  const std::uint64_t size = image->size();
  return hv::audio::MakeMedia(sine.mediaId, image, 0, size, nullptr);
}

}  // namespace hv::test::audio
