#include "audio/engine/pan.h"

#include <array>
#include <cmath>
#include <mutex>
#include <numbers>

namespace hv::audio {
namespace {

enum Slot { kFrontLeft, kFrontRight, kCentre, kBackLeft, kBackRight, kSideLeft, kSideRight };

struct PairGains {
  float p = 0.0f;
  float q = 0.0f;
};

// T0: the pair a source lies between (front pair, front-side, side-back,
// back pair); T1: centre and the front speaker of the source's side.
std::array<PairGains, 257> gTable0;
std::array<PairGains, 257> gTable1;
std::once_flag gTablesBuilt;

// Power gains of the two speakers c on either side of a pair's middle for a
// source at φ from the middle: p towards -φ, q towards +φ.
PairGains TangentPair(double c, double phi) {
  const double a = std::sin(c - phi);
  const double b = std::sin(c + phi);
  const double sum = a * a + b * b;
  return {static_cast<float>(a * a / sum), static_cast<float>(b * b / sum)};
}

void BuildTables() {
  constexpr double kUnit = 2.0 * std::numbers::pi / 512.0;
  for (int e = 0; e <= 256; ++e) {
    const double x = e * kUnit;
    if (e <= 43) {
      gTable0[e] = TangentPair(43.0 * kUnit, x);
      gTable1[e] = TangentPair(21.5 * kUnit, x - 21.5 * kUnit);
      continue;
    }
    PairGains g;
    if (e <= 142) {
      g = TangentPair(49.5 * kUnit, x - 92.5 * kUnit);
    } else if (e <= 203) {
      g = TangentPair(30.5 * kUnit, x - 172.5 * kUnit);
    } else {
      g = TangentPair(53.0 * kUnit, x - std::numbers::pi);
    }
    gTable0[e] = g;
    gTable1[e] = g;
  }
}

// Row slot of each channel, by channel count.
constexpr int kRowOrder[7][7] = {
    {kFrontLeft},
    {kFrontLeft, kFrontRight},
    {kFrontLeft, kCentre, kFrontRight},
    {kBackLeft, kFrontLeft, kFrontRight, kBackRight},
    {kBackLeft, kFrontLeft, kCentre, kFrontRight, kBackRight},
    {kBackLeft, kSideLeft, kFrontLeft, kFrontRight, kSideRight, kBackRight},
    {kBackLeft, kSideLeft, kFrontLeft, kCentre, kFrontRight, kSideRight, kBackRight},
};

}  // namespace

void BuildPanTables() { std::call_once(gTablesBuilt, BuildTables); }

void PanPoint(float centre, std::int32_t angle, float gains[7]) {
  BuildPanTables();
  const std::uint32_t d = static_cast<std::uint32_t>(angle) & 511u;
  const bool left = d <= 256;
  const std::uint32_t e = left ? d : 512 - d;
  const int frontOwn = left ? kFrontLeft : kFrontRight;
  const int frontOther = left ? kFrontRight : kFrontLeft;
  const int sideOwn = left ? kSideLeft : kSideRight;
  const int backOwn = left ? kBackLeft : kBackRight;
  const int backOther = left ? kBackRight : kBackLeft;
  const PairGains t0 = gTable0[e];
  if (e >= 204) {
    gains[backOwn] += t0.p;
    gains[backOther] += t0.q;
  } else if (e >= 143) {
    gains[sideOwn] += t0.p;
    gains[backOwn] += t0.q;
  } else if (e >= 44) {
    gains[frontOwn] += t0.p;
    gains[sideOwn] += t0.q;
  } else if (centre > 0.0f) {
    const PairGains t1 = gTable1[e];
    gains[kCentre] += t1.p * centre;
    gains[frontOther] += t0.p * (1.0f - centre);
    gains[frontOwn] += t0.q * (1.0f - centre) + t1.q * centre;
  } else {
    gains[frontOther] += t0.p;
    gains[frontOwn] += t0.q;
  }
}

void ComputePanGains(float azimuth, float centre, float spread, std::uint32_t channelCount, float out[7][7]) {
  const std::uint32_t n = channelCount < 1 ? 1 : (channelCount > 7 ? 7 : channelCount);
  for (int r = 0; r < 7; ++r)
    for (int s = 0; s < 7; ++s) out[r][s] = 0.0f;
  // Past the full circle more points add nothing; a non-finite angle pans ahead.
  if (spread > 100.0f) spread = 100.0f;
  if (!std::isfinite(azimuth)) azimuth = 0.0f;
  const float spreadUnits = spread * 2.56f;
  const float g = spreadUnits / static_cast<float>(n);
  const float hf = std::trunc(g * 0.023255814f + 1.0f);
  if (!(hf >= 0.0f)) return;  // a negative spread (or NaN) pans nothing
  const auto h = static_cast<std::int32_t>(hf);
  const std::int32_t l = h + 1;
  const float m = 1.0f / static_cast<float>(static_cast<std::int32_t>(n) * l);
  const float o = 2.0f * g / static_cast<float>(l);
  const float r = static_cast<float>(l / 2) * o;
  float t = spreadUnits * (1.0f - 1.0f / static_cast<float>(n)) - azimuth * 81.48733f;
  if (h % 2 == 1) t -= g / static_cast<float>(l);
  for (std::uint32_t i = 0; i < n; ++i) {
    float* row = out[kRowOrder[n - 1][i]];
    for (std::int32_t k = 0; k < l; ++k) {
      const float a = std::trunc(r + t + 512.0f - static_cast<float>(k) * o + 0.5f);
      PanPoint(centre, static_cast<std::int32_t>(a), row);
    }
    for (int s = 0; s < 7; ++s) row[s] = std::sqrt(row[s] * m);
    t -= 2.0f * g;
  }
}

}  // namespace hv::audio
