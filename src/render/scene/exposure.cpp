/*
 * Turns a readback of luminance samples into an exposure. A meter reduces the samples to one
 * luminance, or -1 when nothing was usable; TargetEv or SolveSettledEv turns a luminance into an
 * EV; the adaptation functions move the EV in use towards a target; ExposureScale turns an EV into
 * a linear multiplier. These functions keep no state between calls. AdaptationClock does, and its
 * Advance tells on which frames a step is due.
 */
#include "render/scene/exposure.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "render/scene/scene_lighting.h"

namespace hv {
namespace {

// A NaN fails both comparisons and comes out as lo. Unlike std::clamp, this is also defined when
// lo is above hi.
float Clamp(float v, float lo, float hi) { return v > hi ? hi : (v >= lo ? v : lo); }

// The trimmed mean of value-sorted pairs: each pair counts with the part of
// its weight that lies between lo and hi of the running weight.
struct Trimmed {
  double weighted = 0.0;
  double shares = 0.0;
};
// Sorts used in place; total must be the sum of its weights. With a total of 100 the kept band
// runs from 2 to 98, so a darkest pair of weight 5 covers 0 to 5 and counts with 3. A pair wholly
// outside the band would get a negative overlap, which the max turns into 0.
Trimmed TrimmedSums(std::vector<LuminancePair>& used, double total) {
  std::sort(used.begin(), used.end(),
            [](const LuminancePair& a, const LuminancePair& b) { return a.value < b.value; });
  const double lo = 0.02 * total;
  const double hi = 0.98 * total;
  Trimmed t;
  double running = 0.0;
  for (const LuminancePair& p : used) {
    const double share = std::max(0.0, std::min(hi, running + p.weight) - std::max(lo, running));
    t.weighted += static_cast<double>(p.value) * share;
    t.shares += share;
    running += p.weight;
  }
  return t;
}

}  // namespace

ExposureSettings ExposureSettingsOf(const SceneLighting& lighting) {
  ExposureSettings s;
  s.minimumEv = lighting.minExposure;
  s.maximumEv = lighting.maxExposure;
  s.compensation = lighting.exposureCompensation;
  s.keyValue = lighting.keyValue;
  // addExpComp holds the curve's values and addExpCompEv the EVs they belong to.
  s.offsetValues = lighting.addExpComp;
  s.offsetTargets = lighting.addExpCompEv;
  s.adaptationSpeed = lighting.tonemapSpeed;
  s.fixedExposure = lighting.fixedExposure;
  s.fixedEv = lighting.fixedEv;
  return s;
}

float ExposureCurve(float ev, const ExposureSettings& settings) {
  std::array<std::pair<float, float>, 3> p{{{settings.offsetTargets[0], settings.offsetValues[0]},
                                            {settings.offsetTargets[1], settings.offsetValues[1]},
                                            {settings.offsetTargets[2], settings.offsetValues[2]}}};
  std::stable_sort(p.begin(), p.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto line = [&](std::size_t a, std::size_t b) {
    const float t = (ev - p[a].first) / std::max(1e-6f, p[b].first - p[a].first);
    return p[a].second + (p[b].second - p[a].second) * t;
  };
  if (ev >= p[2].first) return p[2].second;
  if (ev >= p[1].first) return line(1, 2);
  if (ev >= p[0].first) return line(0, 1);
  return p[0].second;
}

float ExposureScale(float ev, const ExposureSettings& settings) {
  return std::exp2(settings.compensation + ev + ExposureCurve(ev, settings));
}

float MeterLogAverage(std::span<const LuminancePair> pairs) {
  double sum = 0.0;
  std::size_t n = 0;
  for (const LuminancePair& p : pairs) {
    if (!(p.weight > 0.5f)) continue;
    // The weight only admits a sample and does not scale it. A non-finite value still counts, as
    // if it were 0. Values 0 and 6 give ln 2 and ln 8, whose mean is ln 4, so the result is 4 - 2
    // = 2.
    const double s = std::isfinite(p.value) ? std::min(32.0, std::log(std::max(0.0f, p.value) + 2.0)) : std::log(2.0);
    sum += s;
    ++n;
  }
  if (n == 0) return -1.0f;
  const double r = std::max(0.0, std::exp(sum / static_cast<double>(n)) - 2.0);
  return std::isfinite(r) ? static_cast<float>(r) : -1.0f;
}

float MeterTrimmedMean(std::span<const LuminancePair> pairs) {
  std::vector<LuminancePair> used;
  double total = 0.0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const LuminancePair& p = pairs[i];
    if (!std::isfinite(p.value) || !(p.weight > 0.0f)) continue;
    // The position comes from the index in the whole readback, so skipped pairs do not shift the
    // others. The factor is close to 1 in the middle and about 0.62 in the corners.
    const float x = (static_cast<float>(i % 32) + 0.5f) / 32.0f - 0.5f;
    const float y = (static_cast<float>(i / 32) + 0.5f) / 32.0f - 0.5f;
    const float w = p.weight * (0.6f + 0.4f * std::exp(-(x * x + y * y) / 0.1568f));
    used.push_back({std::max(0.0f, p.value), w});
    total += w;
  }
  if (used.empty() || !(total > 0.0)) return -1.0f;
  const Trimmed t = TrimmedSums(used, total);
  if (!(t.shares > 0.0)) return -1.0f;
  return static_cast<float>(t.weighted / t.shares);
}

float EnhancedLuminance(std::span<const LuminancePair> pairs) {
  std::vector<LuminancePair> used;
  double total = 0.0;
  for (const LuminancePair& p : pairs) {
    if (used.size() >= 1024) break;
    if (!std::isfinite(p.value) || !std::isfinite(p.weight) || p.value < 0.0f || !(p.weight > 0.0f)) continue;
    used.push_back(p);
    total += p.weight;
  }
  if (!(total > 0.0)) return -1.0f;
  const Trimmed t = TrimmedSums(used, total);
  // The band holds 0.96 of the total, so this divisor equals the sum of the shares up to rounding.
  return static_cast<float>(t.weighted / (0.96 * total));
}

float SolveSettledEv(float luminance, float currentEv, const ExposureSettings& s, bool enhanced) {
  const auto bound = [&](float d) { return Clamp(d, s.minimumEv, s.maximumEv); };
  float d = currentEv;
  for (int i = 0; i < 64; ++i) {
    // Each round covers about half of the remaining way to the EV where 2^d times luminance equals
    // the key. With key 1 and luminance 4, d goes from 0 to about -1, -1.5, -1.75 and settles near
    // -2.
    d = bound(d + 0.5f * (std::log2(s.keyValue + 0.001f) - std::log2(std::exp2(d) * luminance + 0.001f)));
  }
  if (enhanced) {
    // This replaces the loop's result, so currentEv has no influence on it. The fixed EV is used
    // without the bounds.
    d = s.fixedExposure == 1
            ? s.fixedEv
            : bound(std::log2(std::max(1e-8f, s.keyValue)) - std::log2(std::max(1e-8f, luminance)));
  }
  return d;
}

float TargetEv(float raw, float key, float lo, float hi) {
  return Clamp(std::log2(std::max(1e-8f, key)) - std::log2(std::max(1e-8f, raw)), lo, hi);
}

float AdaptExposure(float c, float t, float dt, float s) {
  if (!(dt > 0.0f)) return c;
  const float rate = std::max(0.0f, s) / 1.6f * (c > t ? 3.0f : 1.5f);
  if (!(rate > 0.0f)) return c;
  const float e = c > t ? -1.0f : 1.0f;
  float dist = std::fabs(t - c);
  float u = std::min(0.1f, dt);
  // Beyond 1.5 EV the distance shrinks linearly; inside it decays exponentially, starting at the
  // same rate, so the speed does not jump at the border. From 1.6 towards 0 at speed 1.6 and dt
  // 0.1, the first 0.033 s reach 1.5 and the rest ends near 1.31.
  if (dist > 1.5f) {
    const float h = (dist - 1.5f) / rate;
    if (u <= h) return t - e * (dist - rate * u);
    u -= h;
    dist = 1.5f;
  }
  return t - e * dist * std::exp(-rate * u / 1.5f);
}

float AdaptExposureEnhanced(float c, float t, float dt, float s) {
  if (!std::isfinite(t) || !std::isfinite(s) || !(dt > 0.0f) || !std::isfinite(dt) || t == c) return c;
  // Speeds above 12.8 count as 12.8, which limits the rate to 24 EV per second downwards and 12
  // upwards.
  const double rate = std::clamp(static_cast<double>(s) / 1.6, 0.0, 8.0) * (c > t ? 3.0 : 1.5);
  if (!(rate > 0.0)) return c;
  const double sign = c > t ? 1.0 : -1.0;
  double dist = std::fabs(static_cast<double>(t) - c);
  double u = std::min(0.1, static_cast<double>(dt));
  if (dist > 1.5) {
    const double h = (dist - 1.5) / rate;
    if (u <= h) return static_cast<float>(t + sign * (dist - rate * u));
    u -= h;
    dist = 1.5;
  }
  return static_cast<float>(t + sign * dist * std::exp(-rate * u / 1.5));
}

bool AdaptationClock::Advance(float dt) {
  if (!(dt > 0.0f) || !std::isfinite(dt)) return false;
  constexpr double kStep = 1.0 / 30.0;
  clock += dt;
  if (clock - stepBase + 0.0000001 < kStep) return false;
  // The slot is read before it is overwritten, so it holds the clock of five steps back; during
  // the first five steps it is still 0.
  horizon = ring[ringIndex];
  ring[ringIndex] = clock;
  ringIndex = (ringIndex + 1) % 5;
  // The base moves by whole steps and the remainder carries over: a first dt of 0.05 s moves it to
  // 0.0333 and leaves 0.0167. A long frame still makes one stepped call, not several.
  stepBase += std::floor((clock - stepBase + 0.0000001) / kStep) * kStep;
  // The first step has no interval of its own yet: it records 1/60 s so
  // the smoothed value holds still until real intervals come in.
  smoothedInterval = smoothedInterval * 0.9833333333333333 +
                     static_cast<double>(lastIntervalSet ? lastInterval : 1.0f / 60.0f) * 0.016666668;
  lastInterval = std::max(1.0f / 30.0f, dt);
  lastIntervalSet = true;
  return true;
}

void AdaptationClock::Calm() {
  if (smoothedInterval > 1.0 / 15.0) smoothedInterval = 1.0 / 30.0;
  lastInterval = 1.0f / 30.0f;
  lastIntervalSet = true;
}

}  // namespace hv
