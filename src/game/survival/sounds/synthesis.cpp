// The kit of the synthesised survival sounds and every recipe.
#include "game/survival/sounds/synthesis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

namespace hv::game::survival_sounds {
namespace {

constexpr float kRate = 48000.0f;
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;
constexpr float kTanh14 = 0.885351658f;  // tanh(1.4)

constexpr std::array<int, 22> kCutoffs = {130,  180,  190,  220,  260,  280,  320,  340,  360,  520,  680,
                                          900,  950,  1100, 1400, 1450, 1600, 2100, 2200, 2400, 3600, 6800};

// The coefficients as the recipes hold them, in the order of kCutoffs. 1100
// and 2200 Hz are held as the exponential of the exponent itself.
const std::array<float, 22>& Constants() {
  static const std::array<float, 22> constants = {
      0.983127f,   0.9767135f,  0.9754358f,  0.97161275f, 0.9665387f,
      0.9640116f,  0.958977f,   0.95646995f, 0.9539692f,  0.93419707f,
      0.9148348f,  0.8888652f,  0.88306653f, std::exp(-0.143989667f), 0.832552f,
      0.8271208f,  0.8110387f,  0.7596562f,  std::exp(-0.287979335f), 0.7304027f,
      0.6242284f,  0.4106073f};
  return constants;
}

// y <- y c + x (1 - c), from rest.
struct OnePole {
  float c;
  float y = 0.0f;
  float operator()(float x) {
    y = y * c + x * (1.0f - c);
    return y;
  }
};

OnePole Lp(int cutoffHz) { return OnePole{OnePoleConstant(cutoffHz)}; }
// A one-pole at any cut-off, its constant computed.
OnePole LpAt(float cutoffHz) { return OnePole{std::exp(-kTwoPi * cutoffHz / kRate)}; }

float Time(std::size_t i) { return static_cast<float>(i) / kRate; }
// std::exp, with the exponents below -104 answered at once: their result is
// exactly 0 either way, but the library takes its slow underflow path (and
// sets errno) for each, and most of a long sound's envelopes sit there.
float Exp(float x) { return x < -104.0f ? 0.0f : std::exp(x); }
// e^(-t / tau) and min(t / tau, 1).
float E(float t, float tau) { return Exp(-t / tau); }
float R(float t, float tau) { return std::min(t / tau, 1.0f); }

MediaPtr Finish(std::vector<float> buffer, float level) {
  Normalize(buffer.data(), buffer.data() + buffer.size(), level);
  return Make(std::move(buffer), 1);
}

// floor(seconds x 48000); 0 for a negative or NaN time, and held at 2^50
// so that no time converts out of range.
std::size_t Index(float seconds) {
  const float x = seconds * kRate;
  if (!(x > 0.0f)) return 0;
  return x < 0x1p50f ? static_cast<std::size_t>(x) : std::size_t{1} << 50;
}

}  // namespace

std::vector<float> Silence(float seconds) { return std::vector<float>(Index(seconds), 0.0f); }

float NextNoise(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return static_cast<float>(state >> 8) * 0x1p-23f - 1.0f;
}

float OnePoleConstant(int cutoffHz) {
  const auto it = std::lower_bound(kCutoffs.begin(), kCutoffs.end(), cutoffHz);
  if (it == kCutoffs.end() || *it != cutoffHz) return 0.0f;
  return Constants()[static_cast<std::size_t>(it - kCutoffs.begin())];
}

std::span<const int> OnePoleCutoffs() { return kCutoffs; }

void AddPing(std::vector<float>& buffer, float start, float frequency, float decay, float amplitude,
             std::uint32_t& noise) {
  const std::size_t s0 = Index(start);
  for (std::size_t i = 0; s0 + i < buffer.size(); ++i) {
    const float t = Time(i);
    if (t > 0.2f) break;
    const float n = NextNoise(noise);
    buffer[s0 + i] += (E(t, 0.0013f) * n + E(t, decay) * 0.55f * std::sin(kTwoPi * frequency * t)) * amplitude;
  }
}

void AddNoiseSwell(std::vector<float>& buffer, float start, float duration, float cutoff, float amplitude,
                   std::uint32_t& noise) {
  const float c = std::exp(-kTwoPi * cutoff / kRate);
  const std::size_t first = Index(start);
  const std::size_t last = std::min(buffer.size(), Index(start + duration));
  if (first >= last) return;
  float y = 0.0f;
  for (std::size_t i = 0; i < last - first; ++i) {
    const float n = NextNoise(noise);
    y = y * c + n * (1.0f - c);
    buffer[first + i] += std::sin(kPi * Time(i) / duration) * y * amplitude;
  }
}

void Normalize(float* begin, float* end, float level) {
  const float peak = Peak(std::span<const float>(begin, end));
  if (begin == end || !(peak > 0.0f)) return;
  // x / peak first: the loudest sample gives exactly 1.4, so tanh(1.4) /
  // tanh(1.4) is exactly 1 and it lands on the level itself. The divisions
  // run in passes of their own, where they go several samples at a time,
  // rather than one by one between the calls of tanh; every sample sees the
  // same operations in the same order.
  for (float* p = begin; p != end; ++p) *p = 1.4f * (*p / peak);
  for (float* p = begin; p != end; ++p) *p = std::tanh(*p);
  for (float* p = begin; p != end; ++p) *p = *p / kTanh14 * level;
}

void AddSirenEchoes(std::vector<float>& buffer) {
  // From the end down, so every earlier sample read is still dry: the same
  // sums as three passes over a copy, in the same order, without the copy.
  const std::size_t d1 = Index(0.31f), d2 = Index(0.74f), d3 = Index(1.3f);
  for (std::size_t i = buffer.size(); i-- > 0;) {
    float x = buffer[i];
    if (i >= d1) x += 0.35f * buffer[i - d1];
    if (i >= d2) x += 0.22f * buffer[i - d2];
    if (i >= d3) x += 0.12f * buffer[i - d3];
    buffer[i] = x;
  }
}

// ---- Kit recipes ----------------------------------------------------------------

MediaPtr DryFire() {
  std::uint32_t noise = 41;
  std::vector<float> b = Silence(0.12f);
  AddPing(b, 0.0f, 3100.0f, 0.006f, 1.0f, noise);
  return Finish(std::move(b), 0.3f);
}

MediaPtr Reload(bool empty) {
  std::uint32_t noise = empty ? 77 : 78;
  std::vector<float> b = Silence(empty ? 1.35f : 1.1f);
  // The empty reload's slide comes back a little later, then the slide
  // release follows.
  const float m = empty ? 0.62f : 0.6f;
  AddPing(b, 0.0f, 2100.0f, 0.01f, 0.7f, noise);
  AddNoiseSwell(b, 0.04f, 0.16f, 2600.0f, 0.5f, noise);
  AddNoiseSwell(b, m - 0.14f, 0.12f, 2200.0f, 0.45f, noise);
  AddPing(b, m, 1800.0f, 0.014f, 1.0f, noise);
  AddPing(b, m + 0.012f, 900.0f, 0.03f, 0.5f, noise);
  if (empty) {
    AddNoiseSwell(b, 1.06f, 0.06f, 3200.0f, 0.4f, noise);
    AddPing(b, 1.12f, 2500.0f, 0.018f, 1.1f, noise);
  }
  return Finish(std::move(b), 0.42f);
}

MediaPtr Pump() {
  std::uint32_t noise = 91;
  std::vector<float> b = Silence(0.5f);
  AddNoiseSwell(b, 0.0f, 0.12f, 1500.0f, 0.8f, noise);
  AddPing(b, 0.12f, 1200.0f, 0.02f, 1.1f, noise);
  AddNoiseSwell(b, 0.2f, 0.1f, 1700.0f, 0.7f, noise);
  AddPing(b, 0.3f, 1500.0f, 0.02f, 1.2f, noise);
  return Finish(std::move(b), 0.5f);
}

MediaPtr ShellIn() {
  std::uint32_t noise = 93;
  std::vector<float> b = Silence(0.18f);
  AddNoiseSwell(b, 0.0f, 0.06f, 1800.0f, 0.6f, noise);
  AddPing(b, 0.06f, 1400.0f, 0.012f, 0.9f, noise);
  return Finish(std::move(b), 0.35f);
}

MediaPtr RevolverReload() {
  std::uint32_t noise = 95;
  std::vector<float> b = Silence(2.2f);
  AddPing(b, 0.0f, 2600.0f, 0.012f, 0.9f, noise);
  // The cylinder's six chambers clicking past.
  const std::pair<float, float> clicks[] = {{0.32f, 4200.0f}, {0.365f, 4500.0f}, {0.39f, 4800.0f},
                                            {0.435f, 5100.0f}, {0.46f, 5400.0f}, {0.505f, 5700.0f}};
  for (const auto& [start, hz] : clicks) AddPing(b, start, hz, 0.03f, 0.35f, noise);
  AddNoiseSwell(b, 1.0f, 0.2f, 2400.0f, 0.5f, noise);
  AddPing(b, 1.25f, 1900.0f, 0.015f, 0.8f, noise);
  AddPing(b, 1.85f, 2200.0f, 0.02f, 1.1f, noise);
  return Finish(std::move(b), 0.42f);
}

MediaPtr Swap() {
  std::uint32_t noise = 42;
  std::vector<float> b = Silence(0.35f);
  AddNoiseSwell(b, 0.0f, 0.12f, 1600.0f, 0.5f, noise);
  AddPing(b, 0.14f, 1100.0f, 0.02f, 0.8f, noise);
  return Finish(std::move(b), 0.28f);
}

MediaPtr TwoKnocks() {
  std::uint32_t noise = 61;
  std::vector<float> b = Silence(0.6f);
  AddPing(b, 0.0f, 520.0f, 0.05f, 1.0f, noise);
  AddPing(b, 0.09f, 610.0f, 0.04f, 0.5f, noise);
  return Finish(std::move(b), 0.3f);
}

MediaPtr Beep(bool longBeep) {
  if (!longBeep) {
    std::uint32_t noise = 82;
    std::vector<float> b = Silence(0.25f);
    AddPing(b, 0.0f, 1760.0f, 0.03f, 1.0f, noise);
    return Finish(std::move(b), 0.3f);
  }
  std::uint32_t noise = 81;
  std::vector<float> b = Silence(0.7f);
  AddPing(b, 0.0f, 880.0f, 0.12f, 1.0f, noise);
  AddPing(b, 0.0f, 440.0f, 0.18f, 0.7f, noise);
  return Finish(std::move(b), 0.4f);
}

// ---- Sample-loop recipes ----------------------------------------------------------

MediaPtr Gunshot(float thumpHz, float thumpDecay, float burstDecay, float burstCutoffHz, float tailDecay, float level,
                 std::uint32_t seed) {
  std::uint32_t noise = seed;
  std::vector<float> b = Silence(6.0f * burstDecay + 4.0f * tailDecay);
  OnePole burst = LpAt(burstCutoffHz), tail = LpAt(0.25f * burstCutoffHz), slap = LpAt(0.12f * burstCutoffHz);
  float phase = 0.0f;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const float t = Time(i);
    const float n = NextNoise(noise);
    // The thump's pitch falls from 2.6 times its frequency to the frequency.
    phase += kTwoPi * thumpHz * (1.0f + 1.6f * E(t, 0.02f)) / kRate;
    const float a = burst(n), bt = tail(n), c = slap(n);
    // Two slap-backs from the street's walls.
    const float w = (t > 0.045f && t < 0.06f) ? 0.6f : (t > 0.09f && t < 0.11f) ? 0.4f : 0.0f;
    b[i] = 0.9f * (2.2f * E(t, burstDecay) * a) + 0.55f * E(t, 0.0035f) * n +
           0.85f * E(t, thumpDecay) * std::sin(phase) + 1.4f * E(t, tailDecay) * R(t, 0.04f) * bt + 2.0f * c * w;
  }
  return Finish(std::move(b), level);
}

MediaPtr DoubleTap(bool soft) {
  std::uint32_t noise = soft ? 101 : 103;
  std::vector<float> b = Silence(0.24f);
  const float tau = soft ? 0.008f : 0.006f;
  OnePole hi = Lp(soft ? 1100 : 2200), lo = Lp(320);
  for (std::size_t i = 0; i < b.size(); ++i) {
    const float t = Time(i);
    float n = NextNoise(noise);
    float band = hi(n) - lo(n);
    float out = E(t, tau) * band;
    if (t >= 0.095f) {
      // The second tap: a second draw moves both filters on again.
      n = NextNoise(noise);
      band = hi(n) - lo(n);
      out += 0.35f * band * Exp(-(t - 0.095f) / tau);
    }
    b[i] = out;
  }
  return Finish(std::move(b), 0.14f);
}

MediaPtr Tick() {
  std::uint32_t noise = 211;
  std::vector<float> b = Silence(0.11f);
  OnePole a = Lp(2100), lo = Lp(260), c = Lp(3600);
  for (std::size_t i = 0; i < b.size(); ++i) {
    const float t = Time(i);
    const float n = NextNoise(noise);
    const float av = a(n), bv = lo(n), cv = c(n);
    b[i] = E(t, 0.0055f) * av + 1.4f * E(t, 0.018f) * bv + 0.45f * R(t, 0.008f) * E(t, 0.028f) * cv;
  }
  return Finish(std::move(b), 0.24f);
}

MediaPtr Thump() {
  std::uint32_t noise = 223;
  std::vector<float> b = Silence(0.18f);
  OnePole a = Lp(360), hi = Lp(1450);
  float phase = 0.0f;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const float t = Time(i);
    const float n = NextNoise(noise);
    phase += kTwoPi * (240.0f + 120.0f * E(t, 0.012f)) / kRate;
    const float av = a(n), bv = hi(n);
    b[i] = 0.55f * E(t, 0.024f) * std::sin(phase) + 0.9f * E(t, 0.016f) * bv + 0.8f * E(t, 0.045f) * av;
  }
  return Finish(std::move(b), 0.26f);
}

MediaPtr Rattle() {
  std::uint32_t noise = 239;
  std::vector<float> b = Silence(0.42f);
  constexpr float kBursts[] = {0.035f, 0.075f, 0.13f, 0.19f, 0.26f};
  OnePole h = Lp(6800);
  const float c = OnePoleConstant(1400);
  float l = 0.0f;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const float t = Time(i);
    const float n = NextNoise(noise);
    float env = E(t, 0.022f);
    for (const float tk : kBursts) {
      if (t >= tk) env += 0.35f * Exp(-(t - tk) / 0.014f);
    }
    const float high = h(n);
    // The low-pass steps twice on the one draw; the second state carries on.
    const float l1 = l * c + n * (1.0f - c);
    const float l2 = l1 * c + n * (1.0f - c);
    l = l2;
    b[i] = (high - l1) * env + 0.45f * E(t, 0.012f) * l2;
  }
  return Finish(std::move(b), 0.34f);
}

MediaPtr Thud() {
  std::uint32_t noise = 251;
  std::vector<float> b = Silence(0.32f);
  OnePole a = Lp(340), late = Lp(950), deep = Lp(130);
  float phase = 0.0f;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const float t = Time(i);
    const float n = NextNoise(noise);
    phase += kTwoPi * (42.0f + 50.0f * E(t, 0.026f)) / kRate;
    const float av = a(n);
    float out = 0.95f * R(t, 0.005f) * E(t, 0.062f) * std::sin(phase) + 1.45f * E(t, 0.055f) * R(t, 0.004f) * av;
    const float tl = t - 0.075f;
    if (tl > 0.0f) {
      // The settle after the fall, its filters from rest.
      const float bv = late(n), cv = deep(n);
      out += 0.35f * Exp(-tl / 0.018f) * bv + 0.8f * Exp(-tl / 0.045f) * cv;
    }
    b[i] = out;
  }
  return Finish(std::move(b), 0.46f);
}

MediaPtr Boom() {
  std::uint32_t noise = 263;
  std::vector<float> b = Silence(0.42f);
  OnePole a = Lp(180), mid = Lp(680);
  float phase = 0.0f;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const float t = Time(i);
    const float n = NextNoise(noise);
    phase += kTwoPi * (32.0f + 44.0f * E(t, 0.032f)) / kRate;
    const float av = a(n), bv = mid(n);
    b[i] = 1.05f * E(t, 0.095f) * R(t, 0.004f) * std::sin(phase) + 0.65f * E(t, 0.016f) * bv +
           1.3f * E(t, 0.14f) * R(t, 0.01f) * av;
  }
  return Finish(std::move(b), 0.56f);
}

MediaPtr Knock() {
  std::uint32_t noise = 271;
  std::vector<float> b = Silence(0.18f);
  OnePole a = Lp(520), lo = Lp(190);
  float phase = 0.0f;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const float t = Time(i);
    const float n = NextNoise(noise);
    phase += kTwoPi * (88.0f + 62.0f * E(t, 0.014f)) / kRate;
    float av = a(n);
    const float bv = lo(n);
    float out = 0.9f * E(t, 0.012f) * av + 0.7f * E(t, 0.04f) * bv + 0.7f * E(t, 0.028f) * std::sin(phase);
    const float tl = t - 0.065f;
    if (tl > 0.0f) {
      // The rebound: the same draw steps the filter once more, and that
      // state carries on.
      av = a(n);
      out += 0.35f * Exp(-tl / 0.01f) * av;
    }
    b[i] = out;
  }
  return Finish(std::move(b), 0.3f);
}

MediaPtr Swish() {
  std::uint32_t noise = 281;
  std::vector<float> b = Silence(0.2f);
  OnePole a = Lp(1600), lo = Lp(280), hit = Lp(950);
  for (std::size_t i = 0; i < b.size(); ++i) {
    const float t = Time(i);
    const float n = NextNoise(noise);
    const float av = a(n), bv = lo(n);
    float out = 0.75f * std::sin(kPi * std::min(t / 0.14f, 1.0f)) * (av - bv);
    const float tl = t - 0.055f;
    if (tl > 0.0f) out += 0.65f * Exp(-tl / 0.008f) * hit(n);
    b[i] = out;
  }
  return Finish(std::move(b), 0.3f);
}

MediaPtr Chime() {
  std::uint32_t noise = 293;
  std::vector<float> b = Silence(0.55f);
  OnePole a = Lp(220), hi = Lp(900);
  float p1 = 0.0f, p2 = 0.0f;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const float t = Time(i);
    const float n = NextNoise(noise);
    p1 += 0.043196898f;   // 330 Hz
    p2 += 0.0647953525f;  // 495 Hz
    const float tone = 0.65f * std::sin(p1) + 0.35f * std::sin(p2);
    const float av = a(n), bv = hi(n);
    b[i] = 0.5f * SmoothStep(t / 0.06f) * E(t, 0.22f) * tone + 0.55f * SmoothStep(t / 0.05f) * E(t, 0.14f) * (bv - av);
  }
  return Finish(std::move(b), 0.32f);
}

MediaPtr Whoosh() {
  std::uint32_t noise = 77;
  std::vector<float> b = Silence(0.32f);
  float a = 0.0f, lo = 0.0f;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const float t = Time(i);
    const float n = NextNoise(noise);
    // Both filters open as the swell rises and close as it falls.
    const float d = std::sin(kPi * std::min(t / 0.3f, 1.0f));
    const float k = 1.0f - std::exp(-kTwoPi * (300.0f + 1500.0f * d) / kRate);
    a += (n - a) * k;
    lo += (a - lo) * k;
    b[i] = (a - lo) * d * d;
  }
  return Finish(std::move(b), 0.35f);
}

MediaPtr Siren() {
  std::vector<float> b = Silence(12.0f);
  OnePole y = Lp(2400);
  constexpr float kHeld = 0.958489895f;  // 1 - e^(-3.5 / 1.1)
  float phase = 0.0f;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const float t = Time(i);
    const float c = t < 3.5f ? 1.0f - Exp(-t / 1.1f) : t < 6.0f ? kHeld : kHeld * Exp(-(t - 6.0f) / 2.2f);
    phase += kTwoPi * (140.0f + 420.0f * c) / kRate;
    const float h = std::sin(phase) + 0.25f * std::sin(2.0f * phase) + 0.33f * std::sin(3.0f * phase) +
                    0.18f * std::sin(5.0f * phase);
    const float yv = y(h);
    const float fade = SmoothStep(t / 0.8f);
    const float release = t <= 10.5f ? 1.0f : std::max(0.0f, 1.0f - (t - 10.5f) / 1.5f);
    b[i] = (0.35f + 0.65f * c) * fade * release * yv;
  }
  AddSirenEchoes(b);
  return Finish(std::move(b), 0.5f);
}

}  // namespace hv::game::survival_sounds
