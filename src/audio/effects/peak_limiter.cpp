/*
 * Create turns the parameters into coefficients and sizes the delay lines; both Process methods
 * only gather channel pointers for Run, which does the limiting. Lines, peak, hold and envelope
 * carry over between calls, so a signal may be cut into blocks of any size.
 */
#include "audio/effects/peak_limiter.h"

#include <algorithm>
#include <cmath>

#include "audio/media/level_math.h"

namespace hv::audio {

std::unique_ptr<PeakLimiter> PeakLimiter::Create(std::span<const std::uint8_t> block) {
  std::unique_ptr<PeakLimiter> l(new PeakLimiter());
  l->threshold_ = ParamFinite(block, 0);
  const double ratio = std::max(1.0, static_cast<double>(ParamFinite(block, 4)));
  // Ratio 4 gives -0.0375, so an 8 dB envelope becomes the exponent -0.3, a gain of about 0.5.
  l->ratio_ = static_cast<float>((1.0 / ratio - 1.0) * 0.05);
  const float lookAhead = LimitBufferSeconds(ParamFinite(block, 8));
  // At least one frame, since Run indexes the lines without checking for empty ones.
  l->lookAhead_ = std::max(1u, static_cast<std::uint32_t>(lookAhead * 48000.0f));
  const float release = std::max(0.0001f, ParamFinite(block, 12));
  l->release_ = std::exp(-2.2f / (release * 48000.0f));
  l->output_ = std::pow(10.0f, ParamDb(block, 16) * 0.05f);
  // The envelope covers about 89% of the way to a new target in half the look-ahead, before the
  // peak leaves the lines.
  l->attack_ = std::exp(-2.2f / (static_cast<float>(l->lookAhead_) * 0.5f));
  for (auto& line : l->lines_) line.assign(l->lookAhead_, 0.0f);
  return l;
}

void PeakLimiter::Process(float* left, float* right, std::uint32_t frames) {
  float* buffers[2] = {left, right};
  Run(buffers, 2, frames);
}

void PeakLimiter::ProcessMultichannel(float* left, float* right, float* channels[8], std::uint32_t frames) {
  float* buffers[10] = {left, right};
  for (int c = 0; c < 8; ++c) buffers[2 + c] = channels[c];
  Run(buffers, 10, frames);
}

void PeakLimiter::Run(float* const* buffers, std::uint32_t count, std::uint32_t frames) {
  const float* q = pending_;
  // Cleared at once, so the given levels serve this call only.
  pending_ = nullptr;
  float* left = buffers[0];
  float* right = buffers[1];
  auto level = [&](std::uint32_t i) { return q ? q[i] : std::max(std::fabs(left[i]), std::fabs(right[i])); };

  if (frames > 0 && first_) {
    // Pre-load the peak of the first look-ahead window, so that a loud start
    // is already reduced when it leaves the lines.
    first_ = false;
    const std::uint32_t m = std::min(lookAhead_, frames);
    for (std::uint32_t i = 0; i < m; ++i) {
      const float v = level(i);
      if (v > peak_) {
        peak_ = v;
        hold_ = m - i;
      }
    }
    target_ = std::max(0.0f, FastGainToDb(peak_) - threshold_);
  }

  for (std::uint32_t i = 0; i < frames; ++i) {
    // Must be read before the output below overwrites the same frame of the buffers.
    const float v = level(i);
    float delayed[10];
    for (std::uint32_t c = 0; c < count; ++c) {
      delayed[c] = lines_[c][write_];
      lines_[c][write_] = buffers[c][i];
    }
    if (++write_ == lookAhead_) write_ = 0;
    // With a look-ahead of 480, a peak at frame 0 leaves the lines at frame 480 and is held until
    // then; frame 481 takes its own level.
    if (hold_ == 0 || v > peak_) {
      peak_ = v;
      target_ = std::max(0.0f, FastGainToDb(v) - threshold_);
      hold_ = lookAhead_;
    } else {
      --hold_;
    }
    envelope_ = (envelope_ - target_) * (envelope_ > target_ ? release_ : attack_) + target_;
    const float g = FastPow10(envelope_ * ratio_);
    for (std::uint32_t c = 0; c < count; ++c) buffers[c][i] = delayed[c] * g;
  }

  // Applied after limiting, so a positive output level can lift the signal above the threshold.
  if (output_ != 1.0f) {
    for (std::uint32_t c = 0; c < count; ++c) {
      for (std::uint32_t i = 0; i < frames; ++i) buffers[c][i] *= output_;
    }
  }
}

void PeakLimiter::Reset() {
  for (auto& line : lines_) std::fill(line.begin(), line.end(), 0.0f);
  write_ = 0;
  hold_ = 0;
  peak_ = 0.0f;
  target_ = 0.0f;
  envelope_ = 0.0f;
  // Makes the next non-empty call scan its opening frames for a peak again.
  first_ = true;
}

}  // namespace hv::audio
