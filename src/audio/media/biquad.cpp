/*
 * Turns a filter kind, frequency, q and gain into five coefficients at 48000 Hz. The two general
 * designers limit their inputs, derive cosine, alpha and gain terms, fill a Section for the kind
 * and divide it by its a0 at the very end. Both use the same shelf builders but differ in the sign
 * of the feedback terms they store. The Butterworth low-pass writes its normalised result
 * directly. Running history is no part of this code.
 */
#include "audio/media/biquad.h"

#include <algorithm>
#include <cmath>

namespace hv::audio {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kSqrt2 = 1.4142135f;
constexpr float kRate = 48000.0f;

// Still unnormalised: a0 is divided out only when a designer writes its result. Sections are
// filled by position, so the field order must stay as it is.
struct Section {
  float b0, b1, b2, a0, a1, a2;
};

// The cookbook's shelves with the slope term `sigma` (2 sqrt(A) alpha in the
// cookbook's form).
Section LowShelf(float a, float c, float sigma) {
  return {a * ((a + 1) - (a - 1) * c + sigma), 2 * a * ((a - 1) - (a + 1) * c), a * ((a + 1) - (a - 1) * c - sigma),
          (a + 1) + (a - 1) * c + sigma,       -2 * ((a - 1) + (a + 1) * c),    (a + 1) + (a - 1) * c - sigma};
}

Section HighShelf(float a, float c, float sigma) {
  return {a * ((a + 1) + (a - 1) * c + sigma), -2 * a * ((a - 1) + (a + 1) * c), a * ((a + 1) + (a - 1) * c - sigma),
          (a + 1) - (a - 1) * c + sigma,       2 * ((a - 1) - (a + 1) * c),      (a + 1) - (a - 1) * c - sigma};
}

}  // namespace

void ButterworthLowPass(float cutoffHz, std::span<float, 5> out) {
  const float r = cutoffHz / kRate;
  // The constant is 0.45 pi, which keeps the angle below tan's pole at pi/2. A NaN ratio fails the
  // comparison and takes the constant too.
  const float w = r <= 0.45f ? kPi * r : 1.4137167f;
  const float k = 1.0f / std::tan(w);
  const float n = 1.0f / (kSqrt2 * k + k * k + 1.0f);
  // The three feed-forward terms sum to 4n, and so does 1 + out[3] + out[4], so the gain at 0 Hz
  // is 1 apart from rounding.
  out[0] = n;
  out[1] = 2.0f * n;
  out[2] = n;
  out[3] = 2.0f * n * (1.0f - k * k);
  out[4] = (k * k - kSqrt2 * k + 1.0f) * n;
}

void DesignEqFilter(BiquadCoefficients& out, std::uint32_t kind, float frequencyHz, float gainDb, float q) {
  // A frequency of 0 would make the low-pass's tan(0) a division by zero.
  const float f = std::isnan(frequencyHz) ? 1.0f : std::clamp(frequencyHz, 1.0f, 21600.0f);
  const float w0 = 2.0f * f * kPi / kRate;
  const float c = std::cos(w0);
  const float s = std::sin(w0);
  // Beyond +-144 dB the gain factor A overflows or underflows, and a peaking
  // or shelving section of A = 0 or infinity divides 0 by 0; a NaN gain
  // counts as 0 dB.
  const float g = std::isnan(gainDb) ? 0.0f : std::clamp(gainDb, -144.0f, 144.0f);
  // This is the square root of the linear gain: +12 dB gives 10^0.3, about 1.995, and a peaking
  // section reaches its square, about 3.98, at the centre frequency.
  const float a = std::pow(10.0f, g * 0.025f);
  const float r = std::sqrt(a);
  // Returns before `out` is written. Past this point every kind has a case, so the zero-filled
  // Section below never reaches the division.
  if (kind > 6) return;
  // The negated test sends a NaN q to 0.01 as well.
  if (!(q > 0.0f)) q = 0.01f;
  const float alpha = s / (2.0f * q);
  // Equals 2 sqrt(A) alpha for a q of 1/sqrt(2), which is why the shelves ignore the q passed in.
  const float sigma = kSqrt2 * s * r;
  Section x{};
  switch (static_cast<EqFilterKind>(kind)) {
    case EqFilterKind::LowShelf:
      x = LowShelf(a, c, sigma);
      break;
    case EqFilterKind::Peaking:
      x = {1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a};
      break;
    case EqFilterKind::HighShelf:
      x = HighShelf(a, c, sigma);
      break;
    case EqFilterKind::LowPass: {
      const float k = 1.0f / std::tan(kPi * f / kRate);
      const float n = 1.0f / (k * k + kSqrt2 * k + 1.0f);
      x = {n, 2 * n, n, 1.0f, 2 * n * (1 - k * k), n * (k * k - kSqrt2 * k + 1)};
      break;
    }
    case EqFilterKind::HighPass: {
      // The low-pass takes the reciprocal of this tangent, hence k * k - 1 here against 1 - k * k
      // there. At 12000 Hz k is 1 in both and the y1 term vanishes.
      const float k = std::tan(kPi * f / kRate);
      const float n = 1.0f / (k * k + kSqrt2 * k + 1.0f);
      x = {n, -2 * n, n, 1.0f, 2 * n * (k * k - 1), n * (k * k - kSqrt2 * k + 1)};
      break;
    }
    case EqFilterKind::BandPass:
      x = {alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha};
      break;
    case EqFilterKind::Notch:
      x = {1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha};
      break;
  }
  // The minus signs on a1 and a2 match RunEqSample, which adds the feedback terms.
  out = {x.b0 / x.a0, x.b1 / x.a0, x.b2 / x.a0, -x.a1 / x.a0, -x.a2 / x.a0};
}

void DesignBiquad(BiquadCoefficients& out, std::uint32_t kind, float frequencyHz, float q, float gainDb) {
  // The constant is the angle of 23520 Hz, 0.98 pi. With 1.0f as its first argument, std::max
  // returns 1 for a NaN frequency; the q floor below works the same way.
  const float w0 = frequencyHz > 23520.0f ? 3.0787606f : std::max(1.0f, frequencyHz) * 2.0f * kPi / kRate;
  const float c = std::cos(w0);
  const float s = std::sin(w0);
  // As in DesignEqFilter: beyond +-144 dB the gain factor overflows or
  // underflows and the section turns to NaN; a NaN gain counts as 0 dB.
  const float g = std::isnan(gainDb) ? 0.0f : std::clamp(gainDb, -144.0f, 144.0f);
  const float a = std::pow(10.0f, g / 40.0f);
  const float alpha = s / (2.0f * std::max(0.01f, q));
  const float sigma = 2.0f * std::sqrt(a) * alpha;
  Section x{1, 0, 0, 1, 0, 0};
  switch (static_cast<BiquadKind>(kind)) {
    case BiquadKind::LowPass:
      x = {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha};
      break;
    case BiquadKind::HighPass:
      x = {(1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha};
      break;
    case BiquadKind::BandPass:
      x = {alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha};
      break;
    case BiquadKind::Notch:
      x = {1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha};
      break;
    case BiquadKind::Peaking:
      x = {1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a};
      break;
    case BiquadKind::LowShelf:
      x = LowShelf(a, c, sigma);
      break;
    case BiquadKind::HighShelf:
      x = HighShelf(a, c, sigma);
      break;
    default:
      break;
  }
  out = {x.b0 / x.a0, x.b1 / x.a0, x.b2 / x.a0, x.a1 / x.a0, x.a2 / x.a0};
}

}  // namespace hv::audio
