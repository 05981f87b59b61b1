#include "audio/effects/stereo_delay.h"

#include <algorithm>
#include <cmath>
#include <complex>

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

// The largest gain over frequency of an EQ section designed at `hz`: its
// magnitude at DC, at Nyquist, at its own frequency (where the peak of every
// kind lies) and on a grid between them, to be safe.
double LargestGain(const BiquadCoefficients& c, float hz) {
  auto gain = [&](double w) {
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> num = static_cast<double>(c.b0) + static_cast<double>(c.b1) * z1 +
                                     static_cast<double>(c.b2) * z2;
    const std::complex<double> den = 1.0 - static_cast<double>(c.c1) * z1 - static_cast<double>(c.c2) * z2;
    return std::abs(num) / std::abs(den);
  };
  constexpr double kPi = 3.14159265358979323846;
  const double f = std::isnan(hz) ? 1.0 : std::clamp(static_cast<double>(hz), 1.0, 21600.0);
  double largest = std::max({gain(0.0), gain(kPi), gain(2.0 * kPi * f / kRate)});
  for (int i = 1; i < 512; ++i) largest = std::max(largest, gain(kPi * i / 512.0));
  return largest;
}

// How much the loop can grow per pass, whatever the two line lengths: the
// largest eigenvalue of the matrix of the gains' sizes, times the loop
// filter's largest gain. At or above 1 some input makes the lines grow
// without bound, although every gain alone may be below 0 dB (two -3 dB
// feedbacks with -3 dB crossfeeds grow by 1.41 per pass).
double LoopGrowth(double leftFeedback, double rightToLeft, double leftToRight, double rightFeedback,
                  double filterGain) {
  const double a = std::fabs(leftFeedback) * filterGain;
  const double b = std::fabs(rightToLeft) * filterGain;
  const double c = std::fabs(leftToRight) * filterGain;
  const double d = std::fabs(rightFeedback) * filterGain;
  return 0.5 * (a + d + std::sqrt((a - d) * (a - d) + 4.0 * b * c));
}

// The largest loop growth the set-up lets through.
constexpr double kMaxLoopGrowth = 0.999;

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
    d->leftFeedback_ = DbToGain(ParamDb(block, 8));
    d->rightFeedback_ = DbToGain(ParamDb(block, 24));
  }
  if (crossfeedOn) {
    d->leftToRight_ = DbToGain(ParamDb(block, 12));
    d->rightToLeft_ = DbToGain(ParamDb(block, 28));
  }
  d->dry_ = DbToGain(ParamDb(block, 48));
  d->wet_ = DbToGain(ParamDb(block, 52));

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

  // A loop that can grow is scaled down as a whole until it loses a little
  // on every pass; settings that already decay are kept as they are.
  const double growth = LoopGrowth(d->leftFeedback_, d->rightToLeft_, d->leftToRight_, d->rightFeedback_,
                                   d->filterOn_ ? LargestGain(d->coefficients_, ParamFinite(block, 40)) : 1.0);
  if (growth > kMaxLoopGrowth) {
    const auto scale = static_cast<float>(kMaxLoopGrowth / growth);
    d->leftFeedback_ *= scale;
    d->rightFeedback_ *= scale;
    d->leftToRight_ *= scale;
    d->rightToLeft_ *= scale;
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
  // The sum of every value written into the loop, to find a NaN or an
  // infinity from the input once per call instead of once per frame.
  float written = 0.0f;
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
    written += wl + wr;
    left[i] = l * dry_ + dl * wetOut;
    right[i] = r * dry_ + dr * wetOut;
  }
  // A value that is not finite would circle in the loop for good and
  // silence the bus: the lines start again from silence.
  if (!std::isfinite(written)) Reset();
}

void StereoDelay::Reset() {
  left_.Clear();
  right_.Clear();
  filter_ = {};
}

}  // namespace hv::audio
