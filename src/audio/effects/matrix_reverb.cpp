#include "audio/effects/matrix_reverb.h"

#include <algorithm>
#include <cmath>

namespace hv::audio {

namespace {

constexpr double kRate = 48000.0;
constexpr double kLn10Over4 = 0.5756462732485115;

constexpr float kBuiltInMs[MatrixReverb::kMaxLines] = {13.62f, 15.66f, 17.52f, 19.02f, 20.83f, 22.6f,
                                                        24.05f, 24.78f, 25.6f,  26.09f, 26.55f, 26.91f,
                                                        28.04f, 29.09f, 29.9f,  30.86f};

// Output signs, one row per mix term, one column per line after sorting.
constexpr signed char kSigns[7][MatrixReverb::kMaxLines] = {
    {+1, -1, +1, -1, +1, -1, +1, -1, +1, -1, +1, -1, +1, -1, +1, -1},
    {+1, +1, -1, -1, +1, +1, -1, -1, +1, +1, -1, -1, +1, +1, -1, -1},
    {-1, +1, +1, -1, -1, +1, +1, -1, -1, +1, +1, -1, -1, +1, +1, -1},
    {-1, -1, -1, +1, +1, +1, -1, +1, -1, -1, +1, +1, +1, +1, -1, -1},
    {+1, -1, -1, -1, +1, +1, -1, +1, +1, -1, -1, +1, -1, +1, -1, +1},
    {+1, -1, +1, +1, +1, -1, -1, -1, -1, +1, +1, -1, -1, -1, +1, +1},
    {+1, +1, -1, +1, -1, -1, -1, +1, -1, +1, -1, +1, +1, -1, +1, -1},
};

// The DC blocker's pole, 0x3F7FAA37.
constexpr float kDcPole = 0.99869102f;

}  // namespace

std::uint32_t MatrixLineLength(float ms) {
  std::uint32_t x = static_cast<std::uint32_t>(LimitBufferMs(ms) * 0.001 * kRate) | 1u;
  const auto limit = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(x)));
  for (std::uint32_t d = 3; d <= limit; d += 2) {
    if (x % d == 0) {
      x += 2;
      d = 1;  // starts again at 3
    }
  }
  return x;
}

std::unique_ptr<MatrixReverb> MatrixReverb::Create(std::span<const std::uint8_t> block) {
  std::unique_ptr<MatrixReverb> r(new MatrixReverb());
  r->dry_ = std::pow(10.0f, ParamDb(block, 12) * 0.05f);
  r->wet_ = std::pow(10.0f, ParamDb(block, 16) * 0.05f);
  const std::uint32_t n = ParamU32(block, 8);
  if (n != 4 && n != 8 && n != 12 && n != 16) return r;
  r->lines_ = n;

  // A missing time or ratio reads 0, which would divide by zero below; a
  // ratio far above 1 makes the tone correction's gain overflow.
  const float reverbTime = std::max(0.01f, ParamFinite(block, 0));
  const float ratio = std::clamp(ParamFinite(block, 4), 0.01f, 100.0f);
  const float preDelay = LimitBufferSeconds(ParamFinite(block, 20));
  r->tail_ = reverbTime + preDelay;

  const bool ownTimes = ParamU32(block, 25) == 1;
  std::array<std::uint32_t, kMaxLines> lengths{};
  for (std::uint32_t i = 0; i < n; ++i) {
    lengths[i] = MatrixLineLength(ownTimes ? ParamFinite(block, 29 + 4 * i) : kBuiltInMs[i]);
  }
  std::sort(lengths.begin(), lengths.begin() + n);
  for (std::uint32_t i = 0; i < n; ++i) r->line_[i] = DelayLine(lengths[i]);

  const double t = reverbTime;
  const double inv = 1.0 / ratio;
  double k = 1.0 - 1.0 / (inv * inv);
  // log10 of a line's gain per pass, 0.001^(L / 48000 / T), taken directly:
  // the gain itself can underflow to 0 for a long line and a short time.
  auto log10Gain = [&](std::uint32_t length) { return -3.0 * length / kRate / t; };
  const double longest = log10Gain(lengths[n - 1]);
  if (k * longest * kLn10Over4 > 1.0) k = 1.0 / (longest * kLn10Over4);
  for (std::uint32_t i = 0; i < n; ++i) {
    const double g = std::pow(0.001, lengths[i] / kRate / t);
    // Short reverb times with a ratio below 1 would let the highest
    // frequencies grow without bound.
    const double feedback = std::max(log10Gain(lengths[i]) * k * kLn10Over4, LeastLineFeedback(g, ratio));
    r->t_[i] = static_cast<float>(feedback);
    r->b_[i] = static_cast<float>((1.0 - feedback) * g);
  }

  const double beta = (1.0 - inv) / (1.0 + inv);
  r->beta_ = static_cast<float>(beta);
  r->k0_ = static_cast<float>(1.0 / (1.0 - beta));
  r->k1_ = static_cast<float>(-beta / (1.0 - beta));

  const auto preDelayFrames = static_cast<std::uint32_t>(preDelay * 48000.0f);
  if (preDelayFrames > 0) r->preDelay_ = DelayLine(preDelayFrames);

  for (std::uint32_t j = 0; j < n; ++j) {
    r->toLeft_[j] = kSigns[0][j] + 0.70710677f * static_cast<float>(kSigns[2][j] + kSigns[3][j] + kSigns[5][j]);
    r->toRight_[j] = kSigns[1][j] + 0.70710677f * static_cast<float>(kSigns[2][j] + kSigns[4][j] + kSigns[6][j]);
  }
  r->mix_ = -2.0f / static_cast<float>(n);
  return r;
}

void MatrixReverb::Process(float* left, float* right, std::uint32_t frames) {
  const std::uint32_t n = lines_;
  if (n == 0) return;
  float o[kMaxLines];
  // The sum of the DC blocker's output and of everything the lines give and
  // take, to find a NaN or an infinity once per call instead of once per
  // frame.
  float check = 0.0f;
  for (std::uint32_t f = 0; f < frames; ++f) {
    const float l = left[f];
    const float r = right[f];
    float sum = 0.0f;
    float accL = 0.0f;
    float accR = 0.0f;
    for (std::uint32_t i = 0; i < n; ++i) {
      o[i] = b_[i] * line_[i].Front() + t_[i] * y_[i];
      y_[i] = o[i];
      sum += o[i];
      accL += toLeft_[i] * o[i];
      accR += toRight_[i] * o[i];
    }
    left[f] = l * dry_ + accL * wet_;
    right[f] = r * dry_ + accR * wet_;

    const float x = l + r;
    float e = kDcPole * dcOut_ + x - dcIn_;
    dcIn_ = x;
    dcOut_ = e;
    e = preDelay_.Step(e);
    const float v = k0_ * e + k1_ * previousTone_;
    previousTone_ = e;
    const float common = mix_ * sum + v;
    for (std::uint32_t i = 0; i + 1 < n; ++i) line_[i].Push(o[i + 1] + common);
    line_[n - 1].Push(o[0] + common);
    check += dcOut_ + sum + common;
  }
  // A value that is not finite would stay in the network and its filters
  // for good and silence the bus: the reverb starts again from silence.
  if (!std::isfinite(check)) Reset();
}

void MatrixReverb::Reset() {
  for (auto& line : line_) line.Clear();
  y_ = {};
  preDelay_.Clear();
  previousTone_ = 0.0f;
  dcIn_ = 0.0f;
  dcOut_ = 0.0f;
}

}  // namespace hv::audio
