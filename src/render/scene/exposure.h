// Exposure: the luminance estimates of a readback of (value, weight) pairs,
// the exposure curve and scale, the settled EV solve, and the eye
// adaptation's step functions with the clock that paces the SDR steps.
//
// Pure functions and plain state; main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace hv {

struct SceneLighting;

struct ExposureSettings {
  float minimumEv = -10.0f;
  float maximumEv = 1.0f;
  float compensation = 0.0f;
  float keyValue = 1.0f;
  std::array<float, 3> offsetValues{};   // curve values y0, y1, y2
  std::array<float, 3> offsetTargets{};  // the EVs x0, x1, x2 where they apply
  float adaptationSpeed = 1.6f;
  std::uint8_t fixedExposure = 0;
  float fixedEv = 0.0f;
};

ExposureSettings ExposureSettingsOf(const SceneLighting& lighting);

// One luminance sample of the readback.
struct LuminancePair {
  float value = 0.0f;
  float weight = 0.0f;
};

// The curve through the three (target, value) points sorted by target:
// flat outside, straight between neighbours.
float ExposureCurve(float ev, const ExposureSettings& settings);
// 2^(compensation + ev + curve(ev)).
float ExposureScale(float ev, const ExposureSettings& settings);

// SDR metering: the log average of the pairs weighted above 0.5; -1 when
// none is.
float MeterLogAverage(std::span<const LuminancePair> pairs);
// HDR metering: the 32x32 grid, centre-weighted, 2 % trimmed at both ends;
// -1 when nothing is usable.
float MeterTrimmedMean(std::span<const LuminancePair> pairs);
// The enhanced estimate: at most 1024 usable pairs, 2 % trimmed; -1 when
// none is usable.
float EnhancedLuminance(std::span<const LuminancePair> pairs);

// The settled EV for a luminance already divided by the exposure in use:
// the 64-step solve from `currentEv`, or (enhanced) the direct ratio or
// the fixed EV.
float SolveSettledEv(float luminance, float currentEv, const ExposureSettings& settings, bool enhanced);

// clamp(log2(max(1e-8, key)) - log2(max(1e-8, raw)), lo, hi).
float TargetEv(float raw, float key, float lo, float hi);
// One adaptation step from `current` towards `target` over dt seconds.
float AdaptExposure(float current, float target, float dt, float speed);
float AdaptExposureEnhanced(float current, float target, float dt, float speed);

// The clock of the SDR adaptation: it steps every 1/30 s of valid frame
// time and keeps the clock value of five steps back.
struct AdaptationClock {
  double clock = 0.0;
  double stepBase = 0.0;
  std::array<double, 5> ring{};
  std::uint32_t ringIndex = 0;
  double horizon = 0.0;
  double smoothedInterval = 1.0 / 60.0;
  float lastInterval = 0.0f;
  bool lastIntervalSet = false;

  // Advances by dt; true when this call is a stepped call.
  bool Advance(float dt);
  // After a stage change: a smoothed interval above 1/15 s drops to 1/30 s
  // and the last interval becomes 1/30 s, so that the load's long frame or
  // the slow frames before it do not hurry the next adaptation steps.
  void Calm();
};

}  // namespace hv
