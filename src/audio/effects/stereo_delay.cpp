#include "audio/effects/stereo_delay.h"

#include <algorithm>
#include <cmath>

#include "audio/media/level_math.h"

namespace hv::audio {

namespace {

constexpr float kRate = 48000.0f;

// At least 1024 frames, and the time in frames rounded up to a multiple of 4.
std::uint32_t LineLength(float seconds) {
  const float s = std::max(0.021333333f, LimitBufferSeconds(seconds));
  return (static_cast<std::uint32_t>(s * kRate) + 3u) & ~3u;
}

// The time a loop of `gain` per pass needs to fall by 60 dB, in passes.
float PassesTo60Db(float gain) {
  const float db = 20.0f * std::log10(std::max(1e-9f, gain));
  return -60.0f / std::min(-0.1f, db);
}

}  // namespace

std::unique_ptr<StereoDelay> StereoDelay::Create(std::span<const std::uint8_t> block) {
  std::unique_ptr<StereoDelay> d(new StereoDelay());
  d->leftMode_ = ParamU32(block, 0);
  d->rightMode_ = ParamU32(block, 16);
  const float leftTime = LimitBufferSeconds(ParamFinite(block, 4));
  const float rightTime = LimitBufferSeconds(ParamFinite(block, 20));
  const bool feedbackOn = ParamU8(block, 60) != 0;
  const bool crossfeedOn = ParamU8(block, 61) != 0;
  if (feedbackOn) {
    d->leftFeedback_ = DbToGain(ParamFinite(block, 8));
    d->rightFeedback_ = DbToGain(ParamFinite(block, 24));
  }
  if (crossfeedOn) {
    d->leftToRight_ = DbToGain(ParamFinite(block, 12));
    d->rightToLeft_ = DbToGain(ParamFinite(block, 28));
  }
  d->dry_ = DbToGain(ParamFinite(block, 48));
  d->wet_ = DbToGain(ParamFinite(block, 52));

  d->left_ = DelayLine(LineLength(leftTime));
  d->right_ = DelayLine(LineLength(rightTime));

  const std::uint32_t filterType = ParamU32(block, 32);
  if (filterType != 0) {
    d->filterOn_ = true;
    // DesignEqFilter takes a q of at least 0.01 itself; a kind above 6 keeps
    // the identity.
    const float q = std::max(0.01f, ParamFinite(block, 44));
    DesignEqFilter(d->coefficients_, filterType - 1, ParamFinite(block, 40), ParamFinite(block, 36), q);
  }

  const float psi = std::clamp((ParamFinite(block, 56) + 100.0f) * 0.005f, 0.0f, 1.0f);
  d->placement_ = std::sqrt(1.0f - psi) + std::sqrt(psi) * 0.70710677f;

  float tail = std::max(leftTime, rightTime);
  if (feedbackOn) {
    tail = std::max(leftTime * PassesTo60Db(d->leftFeedback_), rightTime * PassesTo60Db(d->rightFeedback_));
  }
  if (crossfeedOn) {
    tail += (leftTime + rightTime) * PassesTo60Db(d->leftToRight_ * d->rightToLeft_) * (feedbackOn ? 2.0f : 1.0f);
  }
  d->tail_ = std::min(60.0f, tail);
  return d;
}

void StereoDelay::Process(float* left, float* right, std::uint32_t frames) {
  const float wetOut = placement_ * wet_;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const float l = left[i];
    const float r = right[i];
    const float mono = (l + r) * 0.5f;
    const float xl = leftMode_ == 0 ? l : leftMode_ == 3 ? 0.0f : mono;
    const float xr = rightMode_ == 0 ? r : rightMode_ == 3 ? 0.0f : mono;
    const float dl = left_.Front();
    const float dr = right_.Front();
    float wl = xl + leftFeedback_ * dl + rightToLeft_ * dr;
    float wr = xr + rightFeedback_ * dr + leftToRight_ * dl;
    if (filterOn_) {
      wl = RunEqSample(coefficients_, filter_[0], wl);
      wr = RunEqSample(coefficients_, filter_[1], wr);
    }
    left_.Push(wl);
    right_.Push(wr);
    left[i] = l * dry_ + dl * wetOut;
    right[i] = r * dry_ + dr * wetOut;
  }
}

void StereoDelay::Reset() {
  left_.Clear();
  right_.Clear();
  filter_ = {};
}

}  // namespace hv::audio
