/*
 * Splits a gyro sensor's constant offset from real rotation and integrates the rest into two angle
 * pairs, camera motion and light aim. Feed takes each sample: during a calibration it passes it to
 * Calibrate and stops, otherwise it updates the offset from short windows of rest and then
 * corrects that same sample with it. Both paths write the same bias, so a finished calibration is
 * the starting point for later learning.
 */
#include "input/pads/gyro_calibrator.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace hv {
namespace {

constexpr float kWindow = 0.1f;          // seconds of one learning window
constexpr float kStillRange = 0.045f;    // rad/s, largest per-axis spread of a still window
constexpr float kStillMean = 0.35f;      // rad/s, longest offset taken as one
constexpr float kRestNeeded = 0.3f;      // seconds of still windows before the bias learns
constexpr float kMotion = 0.05f;         // rad/s, below this the pad may be still
constexpr float kCalibrationTime = 3.0f;
constexpr float kCalibrationRange = 0.1f;

float Length3(const std::array<float, 3>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

// Closing a window only clears `open`, and the next sample then restarts it here. Rates are
// weighted by dt, so sum / time is a true mean even when samples are unevenly spaced.
void GyroCalibrator::Window::Add(const std::array<float, 3>& r, float dt) {
  if (!open) {
    min = max = r;
    sum = {};
    time = 0.0f;
    open = true;
  }
  for (int i = 0; i < 3; ++i) {
    min[i] = std::min(min[i], r[i]);
    max[i] = std::max(max[i], r[i]);
    sum[i] += r[i] * dt;
  }
  time += dt;
}

float GyroCalibrator::Window::Range() const {
  return std::max({max[0] - min[0], max[1] - min[1], max[2] - min[2]});
}

void GyroCalibrator::Feed(const std::array<float, 3>& r, float dt, float sensitivity) {
  // The negated test also drops a NaN dt.
  if (!(dt > 0.0f) || !std::isfinite(r[0]) || !std::isfinite(r[1]) || !std::isfinite(r[2])) return;
  if (state_ == kCalibrating) {
    Calibrate(r, dt);
    return;
  }

  learn_.Add(r, dt);
  if (learn_.time >= kWindow) {
    const std::array<float, 3> mean = {learn_.sum[0] / learn_.time, learn_.sum[1] / learn_.time,
                                       learn_.sum[2] / learn_.time};
    if (learn_.Range() < kStillRange && Length3(mean) < kStillMean) {
      rest_ += learn_.time;
      if (rest_ >= kRestNeeded) {
        if (!biasValid_) {
          bias_ = mean;
          biasValid_ = true;
        } else {
          // A 0.1 s window moves the bias 0.3 of the way to the new mean; the cap keeps a long
          // window from overshooting it.
          const float k = std::min(3.0f * learn_.time, 1.0f);
          for (int i = 0; i < 3; ++i) bias_[i] += (mean[i] - bias_[i]) * k;
        }
      }
    } else {
      rest_ = 0.0f;
    }
    learn_.open = false;
  }

  const std::array<float, 3> c = {r[0] - bias_[0], r[1] - bias_[1], r[2] - bias_[2]};
  const float u = Length3(c);
  still_ = u < kMotion && rest_ >= kRestNeeded;
  std::array<float, 2> m{};
  // Slow rotation passes only with a valid bias, since without one it can't be told from drift.
  // The order is yaw, pitch, so c[1] comes first.
  if (u >= kMotion || (biasValid_ && !still_)) m = {c[1], c[0]};
  // At half the threshold half the rate gets through; a threshold of 0 turns this off and never
  // divides.
  if (threshold_ > 0.0f && u < threshold_) {
    m[0] *= u / threshold_;
    m[1] *= u / threshold_;
  }
  look_[0] += m[0] * dt;
  look_[1] += m[1] * dt;
  light_[0] = std::clamp(light_[0] + m[0] * dt * sensitivity, -kLightYawLimit, kLightYawLimit);
  light_[1] = std::clamp(light_[1] + m[1] * dt * sensitivity, -kLightPitchLimit, kLightPitchLimit);
  if (still_) {
    const float decay = std::exp(-dt / 0.35f);
    light_[0] *= decay;
    light_[1] *= decay;
  }
}

void GyroCalibrator::Calibrate(const std::array<float, 3>& r, float dt) {
  calibration_.Add(r, dt);
  if (calibration_.Range() >= kCalibrationRange) {
    state_ = kFailed;
    return;
  }
  if (calibration_.time < kCalibrationTime) return;
  const float t = calibration_.time;
  const std::array<float, 3> mean = {calibration_.sum[0] / t, calibration_.sum[1] / t, calibration_.sum[2] / t};
  // A steady turn has a small spread too, so a long mean is refused as an offset.
  if (Length3(mean) >= kStillMean) {
    state_ = kFailed;
    return;
  }
  bias_ = mean;
  biasValid_ = true;
  result_ = mean;
  resultReady_ = true;
  rest_ = 0.0f;
  learn_.open = false;
  learn_.time = 0.0f;
  state_ = kCalibrated;
}

std::array<float, 2> GyroCalibrator::TakeLookDelta() { return std::exchange(look_, {}); }

std::array<float, 2> GyroCalibrator::FlashlightAim() const {
  // The light limits are the arctangents of these divisors, so a full angle gives 1 in size. The
  // sign flips: a yaw of 0.3 gives about -0.41.
  return {std::clamp(std::tan(light_[0]) / -0.75f, -1.0f, 1.0f), std::clamp(std::tan(light_[1]) / -0.5625f, -1.0f, 1.0f)};
}

void GyroCalibrator::SetBias(const std::array<float, 3>& bias) {
  if (!std::isfinite(bias[0]) || !std::isfinite(bias[1]) || !std::isfinite(bias[2])) return;
  bias_ = bias;
  biasValid_ = true;
}

void GyroCalibrator::ClearBias() {
  bias_ = {};
  biasValid_ = false;
}

void GyroCalibrator::Reset() {
  learn_.open = false;
  learn_.time = 0.0f;
  look_ = {};
  light_ = {};
  rest_ = 0.0f;
  still_ = false;
  if (state_ == kCalibrating) state_ = kIdle;
}

void GyroCalibrator::Clear(float tighteningThreshold) {
  *this = GyroCalibrator();
  // Must follow the assignment, which puts the default threshold back.
  threshold_ = tighteningThreshold;
}

void GyroCalibrator::StartCalibration() {
  // The old bias stays in place, so a failed calibration leaves it in use.
  state_ = kCalibrating;
  calibration_ = Window();
  resultReady_ = false;
  still_ = false;
  look_ = {};
  light_ = {};
}

float GyroCalibrator::Progress() const {
  if (state_ == kCalibrating) return std::clamp(calibration_.time / kCalibrationTime, 0.0f, 1.0f);
  return state_ == kCalibrated ? 1.0f : 0.0f;
}

bool GyroCalibrator::TakeResult(std::array<float, 3>& out) {
  if (!resultReady_) return false;
  out = result_;
  resultReady_ = false;
  return true;
}

}  // namespace hv
