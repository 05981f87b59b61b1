/*
 * Gives a dry shot the echoes and the reverberant tail of the place where it is fired. Survey
 * casts rays around the shooter and boils the hits down to a Space, while MakeSource prepares the
 * shot's stereo take, dulled heads and band energies. MakePlan joins the two into sample
 * positions, gains and decays, and Render wraps that plan in a generated media. The samples are
 * mixed only as a ShotReader is read; readers share the plan without changing it and keep their
 * own position and tail level. The tail's noise tables are shared by the whole process and built
 * once.
 */
#include "game/survival/sounds/shot_acoustics.h"

#include <fmt/format.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <utility>

#include "audio/media/biquad.h"

namespace hv::game::survival_acoustics {
namespace {

using Samples = std::shared_ptr<const std::vector<float>>;

constexpr float kRate = 48000.0f;
constexpr float kSpeedOfSound = 343.0f;
// Echoes repeat only this first part of the shot, which bounds the cost of each tap in the reader.
constexpr std::size_t kHeadFrames = 9600;  // 0.2 s
constexpr std::size_t kHeadFade = 960;     // 20 ms
constexpr std::size_t kMaxEchoes = 120;
constexpr std::uint64_t kMaxFrames = 216000;  // 4.5 s
constexpr float kQ = 0.707f;

// One second-order section of DesignBiquad in transposed direct form II.
class Section {
 public:
  Section(hv::audio::BiquadKind kind, float hz) {
    hv::audio::DesignBiquad(c_, static_cast<std::uint32_t>(kind), hz, kQ, 0.0f);
  }
  float Run(float x) {
    const float y = c_.b0 * x + z1_;
    // z1_ needs the old z2_, so it has to be updated first.
    z1_ = c_.b1 * x - c_.c1 * y + z2_;
    z2_ = c_.b2 * x - c_.c2 * y;
    return y;
  }

 private:
  hv::audio::BiquadCoefficients c_;
  float z1_ = 0.0f, z2_ = 0.0f;
};

constexpr auto kLow = hv::audio::BiquadKind::LowPass;
constexpr auto kHigh = hv::audio::BiquadKind::HighPass;

// The sum of squares of `mono` through two sections in series.
float BandEnergy(const std::vector<float>& mono, hv::audio::BiquadKind k1, float f1, hv::audio::BiquadKind k2,
                 float f2) {
  Section a(k1, f1), b(k2, f2);
  double sum = 0.0;
  for (const float x : mono) {
    const double y = b.Run(a.Run(x));
    sum += y * y;
  }
  return static_cast<float>(sum);
}

// Takes the whole path out and back and returns an index into the dulled heads of MakeSource. A
// wall 10 m away gives 20 m, band 1, the head cut at 4200 Hz.
std::uint8_t DistanceBand(float length) {
  if (length < 12.0f) return 0;
  if (length < 30.0f) return 1;
  if (length < 80.0f) return 2;
  return 3;
}

struct ProbeHit {
  glm::vec3 direction;
  glm::vec3 normal;  // facing the origin
  float distance;
  // The ray's share of all directions probed; the shares of all rays add up to 1.
  float weight;
};

struct Wall {
  glm::vec3 normal;
  // Measured square to the wall's plane, not along the ray that found it.
  float distance;
};

// ------------------------------------------------------------------ the tail

std::atomic<bool> g_noiseBuilt{false};

// Makes three bands for two ears, stored at 2 * band + ear. One generator runs on through all six
// tables, so the ears get different noise and the tail sounds wide.
std::array<std::vector<float>, 6> BuildLateNoise() {
  // Has to cover the settling part, the table and the join, which leaves room for a kNoiseFrames
  // of at most 96000.
  constexpr std::size_t kGenerated = 103200;
  // The filters start from rest, so their first 0.1 s is thrown away.
  constexpr std::size_t kSettle = 4800;
  constexpr std::size_t kJoin = 2400;
  struct Filters {
    hv::audio::BiquadKind k[3];
    float hz[3];
  };
  const Filters bands[3] = {{{kLow, kLow, kHigh}, {250.0f, 250.0f, 30.0f}},
                            {{kHigh, kLow, kLow}, {250.0f, 2500.0f, 2500.0f}},
                            {{kHigh, kHigh, kLow}, {2500.0f, 2500.0f, 9000.0f}}};
  std::uint32_t state = 31249;
  std::array<std::vector<float>, 6> tables;
  std::vector<float> generated(kGenerated);
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const Filters& f = bands[t / 2];
    Section s0(f.k[0], f.hz[0]), s1(f.k[1], f.hz[1]), s2(f.k[2], f.hz[2]);
    for (float& g : generated) {
      state = state * 1664525u + 1013904223u;
      const float n = static_cast<float>(state >> 8) * (1.0f / 8388608.0f) - 1.0f;
      g = s2.Run(s1.Run(s0.Run(n)));
    }
    std::vector<float>& table = tables[t];
    table.assign(generated.begin() + kSettle, generated.begin() + kSettle + detail::kNoiseFrames);
    // An equal-power cross-fade from the samples that follow the table's end
    // into its start, so the loop joins without a step.
    const std::size_t after = kSettle + detail::kNoiseFrames;
    // At k = 0 the weight c is 0 and the table starts with the very sample that followed its end.
    // The squares of both weights add up to 1, which holds the noise level through the join.
    for (std::size_t k = 0; k < kJoin; ++k) {
      const double c = std::sin(static_cast<double>(k) * (std::numbers::pi / 2.0) / static_cast<double>(kJoin));
      table[k] = static_cast<float>(c * table[k] + std::sqrt(std::max(0.0, 1.0 - c * c)) * generated[after + k]);
    }
    // Scaled to an RMS of 1 after the join, because MakePlan works out the tail's amplitude for
    // noise of that level.
    double squares = 0.0;
    for (const float v : table) squares += static_cast<double>(v) * v;
    const double rms = std::max(std::sqrt(squares / static_cast<double>(table.size())), 1e-9);
    for (float& v : table) v = static_cast<float>(v / rms);
  }
  g_noiseBuilt.store(true);
  return tables;
}

float SmoothStep(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3.0f - 2.0f * x);
}

// Mixes the plan on demand. amps_ must always match position_: Read decays it frame by frame, and
// Seek works it out afresh.
class ShotReader final : public hv::audio::MediaReader {
 public:
  explicit ShotReader(std::shared_ptr<const detail::Plan> plan) : plan_(std::move(plan)), amps_(plan_->lateAmplitudes) {}

  std::uint32_t Read(float* out, std::uint32_t count) override {
    const detail::Plan& p = *plan_;
    const std::uint64_t from = position_;
    const auto n = static_cast<std::uint32_t>(from >= p.length ? 0 : std::min<std::uint64_t>(count, p.length - from));
    // The dry take may stop before the block does, and the echoes and the tail only add, so the
    // block has to start silent.
    std::fill(out, out + std::size_t{n} * 2, 0.0f);

    // The dry take at the shot's rate.
    const std::vector<float>& dry = *p.stereo;
    const std::uint64_t frames = dry.size() / 2;
    for (std::uint32_t j = 0; j < n; ++j) {
      // The source position comes from the absolute frame, so block sizes don't change the sound.
      // At rate 1.5, frame 101 reads 151.5, halfway between samples 151 and 152.
      const double e = static_cast<double>(from + j) * p.rate;
      const auto k = static_cast<std::uint64_t>(e);
      if (k + 1 >= frames) break;
      const auto f = static_cast<float>(e - static_cast<double>(k));
      const float* a = dry.data() + k * 2;
      out[j * 2] = (a[0] * (1.0f - f) + a[2] * f) * p.gain;
      out[j * 2 + 1] = (a[1] * (1.0f - f) + a[3] * f) * p.gain;
    }

    // The echoes: each a dull copy of the head, delayed per ear.
    const std::uint64_t end = from + n;
    for (const detail::Tap& t : p.taps) {
      const std::vector<float>& h = *p.bands[t.band];
      const auto mix = [&](std::uint64_t delay, float gain, std::size_t channel) {
        // Only the overlap of echo and block is mixed. With a delay of 1000, a head of 9600 and a
        // block from 960 to 1440, samples 0 to 439 of the head land on frames 40 to 479; without
        // overlap the loop doesn't run.
        const std::uint64_t lo = std::max<std::uint64_t>(delay, from);
        const std::uint64_t hi = std::min<std::uint64_t>(delay + h.size(), end);
        for (std::uint64_t a = lo; a < hi; ++a) out[(a - from) * 2 + channel] += h[a - delay] * gain;
      };
      mix(t.leftDelay, t.leftGain, 0);
      mix(t.rightDelay, t.rightGain, 1);
    }

    // The tail: looping band noise fading in at the late start, decaying.
    if (p.lateAmplitudes[0] != 0.0f || p.lateAmplitudes[1] != 0.0f || p.lateAmplitudes[2] != 0.0f) {
      const std::array<std::vector<float>, 6>& noise = detail::LateNoise();
      for (std::uint32_t j = 0; j < n; ++j) {
        const std::uint64_t a = from + j;
        if (a < p.lateStart) continue;
        const float s = SmoothStep(static_cast<float>(a - p.lateStart) / p.lateFade);
        for (std::size_t b = 0; b < 3; ++b) {
          const float v = amps_[b] * s;
          // The table index comes from the absolute frame too, so the noise runs on unbroken
          // across blocks and seeks.
          out[j * 2] += noise[2 * b][(a + p.noiseOffsets[2 * b]) % detail::kNoiseFrames] * v;
          out[j * 2 + 1] += noise[2 * b + 1][(a + p.noiseOffsets[2 * b + 1]) % detail::kNoiseFrames] * v;
          // Decays after both ears have used the level, and only from lateStart on, as Seek
          // assumes.
          amps_[b] *= p.lateDecays[b];
        }
      }
    }
    position_ = end;
    return n;
  }

  bool Seek(std::uint64_t frame) override {
    const detail::Plan& p = *plan_;
    position_ = frame;
    // One decay step for each frame since the late start, so a seek gives the level that reading
    // up to this frame would have left, apart from rounding. A frame past the end is accepted;
    // Read then returns 0.
    const double steps = frame > p.lateStart ? static_cast<double>(frame - p.lateStart) : 0.0;
    for (std::size_t b = 0; b < 3; ++b) {
      amps_[b] = static_cast<float>(p.lateAmplitudes[b] * std::pow(static_cast<double>(p.lateDecays[b]), steps));
    }
    return true;
  }

  std::uint64_t Position() const override { return position_; }

 private:
  std::shared_ptr<const detail::Plan> plan_;
  std::uint64_t position_ = 0;
  std::array<float, 3> amps_;
};

}  // namespace

std::string Space::Describe() const {
  return fmt::format("{} echoes, enclosure {:.2f}, free path {:.1f} m, RT60 {:.2f} s, late {:.3f} from {:.0f} ms",
                     echoes.size(), enclosure, freePath, rt60, lateLevel, lateOnset * 1000.0f);
}

// Two sections in series fall off twice as steeply as one. The result keeps the input's length,
// without the filters' ringing beyond it.
std::shared_ptr<const std::vector<float>> LowPassTwice(const std::vector<float>& samples, float cutoffHz) {
  Section a(kLow, cutoffHz), b(kLow, cutoffHz);
  auto out = std::make_shared<std::vector<float>>(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) (*out)[i] = b.Run(a.Run(samples[i]));
  return out;
}

// A missing or empty take gives a source without stereo, which MakePlan answers with null. Mono is
// copied to both ears, and channels past the second are ignored.
Source MakeSource(const survival_sounds::Take& take) {
  Source source;
  if (take.samples == nullptr || take.samples->empty()) return source;
  const std::vector<float>& s = *take.samples;
  const std::size_t ch = std::max<std::uint32_t>(take.channels, 1);
  const std::size_t frames = s.size() / ch;
  auto stereo = std::make_shared<std::vector<float>>(frames * 2);
  std::vector<float> mono(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const float left = s[i * ch];
    const float right = ch >= 2 ? s[i * ch + 1] : left;
    (*stereo)[i * 2] = left;
    (*stereo)[i * 2 + 1] = right;
    mono[i] = (left + right) * 0.5f;
  }
  std::vector<float> head(mono.begin(), mono.begin() + static_cast<std::ptrdiff_t>(std::min(frames, kHeadFrames)));
  // The cut at 0.2 s would click in each echo, so the end fades to 0; a head shorter than the fade
  // is faded over its whole length.
  const std::size_t fade = std::min(head.size(), kHeadFade);
  for (std::size_t k = 0; k < fade; ++k) {
    head[head.size() - 1 - k] *= static_cast<float>(k) / static_cast<float>(fade);
  }
  // One cutoff for each value of DistanceBand, in the same order: the longer the path, the duller
  // the echo.
  const float cutoffs[4] = {7000.0f, 4200.0f, 2400.0f, 1100.0f};
  for (std::size_t b = 0; b < 4; ++b) source.bands[b] = LowPassTwice(head, cutoffs[b]);
  // Taken from the whole take, not the head. The three splits at 250 and 2500 Hz match the noise
  // bands of BuildLateNoise, index for index.
  source.energy[0] = BandEnergy(mono, kLow, 250.0f, kLow, 250.0f);
  source.energy[1] = BandEnergy(mono, kHigh, 250.0f, kLow, 2500.0f);
  source.energy[2] = BandEnergy(mono, kHigh, 2500.0f, kHigh, 2500.0f);
  source.stereo = std::move(stereo);
  return source;
}

Space Survey(const RayCast& cast, const glm::vec3& origin, const glm::vec3& forward, const glm::vec3& right) {
  // Horizontal axes of the shooter.
  glm::vec3 f(forward.x, 0.0f, forward.z);
  // Looking straight up or down leaves no horizontal part to normalize, so a fixed axis stands in.
  f = glm::length(f) > 0.0001f ? glm::normalize(f) : glm::vec3(0.0f, 0.0f, 1.0f);
  glm::vec3 s(right.x, 0.0f, right.z);
  s = glm::length(s) > 0.0001f ? glm::normalize(s) : glm::normalize(glm::vec3(-f.z, 0.0f, f.x));

  struct Ring {
    float elevation;
    int count;
    float weight;
  };
  // The rings go from level to straight up, 59 rays in all with weights adding up to 1. No ray
  // points down, so the ground is never probed.
  constexpr Ring kRings[] = {{0.0f, 24, 0.17f}, {0.35f, 16, 0.36f}, {0.79f, 12, 0.31f}, {1.22f, 6, 0.14f},
                             {1.5707963f, 1, 0.02f}};
  std::vector<ProbeHit> hits;
  hits.reserve(59);
  float weightSum = 0.0f, distanceSum = 0.0f, nearestWall = 80.0f;
  for (const Ring& ring : kRings) {
    const float h = ring.count > 1 && ring.elevation > 0.5f ? 0.5f : 0.0f;
    for (int i = 0; i < ring.count; ++i) {
      const float a = (static_cast<float>(i) + h) * 2.0f * std::numbers::pi_v<float> / static_cast<float>(ring.count);
      const glm::vec3 d = std::cos(ring.elevation) * (std::cos(a) * f + std::sin(a) * s) +
                          std::sin(ring.elevation) * glm::vec3(0.0f, 1.0f, 0.0f);
      float r = 0.0f;
      glm::vec3 n(0.0f);
      // Dropping hits nearer than 5 cm also bounds the division by distance in the scatter below.
      if (!cast(origin, d, 120.0f, r, n) || r < 0.05f) continue;
      if (glm::dot(d, n) > 0.0f) n = -n;
      const float w = ring.weight / static_cast<float>(ring.count);
      hits.push_back({d, n, r, w});
      // Hits between 80 and 120 m can still give echoes, but for the enclosure and the free path
      // they count as open sky.
      if (r < 80.0f) {
        weightSum += w;
        distanceSum += r * w;
        // Only the two lowest rings count, so a low ceiling doesn't bring the tail forward.
        if (ring.elevation < 0.5f) nearestWall = std::min(nearestWall, r);
      }
    }
  }
  Space space;
  space.enclosure = weightSum;
  space.freePath = weightSum > 0.0f ? distanceSum / weightSum : 80.0f;

  // Wall echoes: one per distinct, confirmed wall.
  std::vector<Wall> walls;
  for (const ProbeHit& hit : hits) {
    const float c = glm::dot(hit.direction, hit.normal);
    // Skips walls met at a grazing angle, and surfaces that lie too flat to be walls.
    if (c > -0.25f || std::abs(hit.normal.y) > 0.6f) continue;
    // Projects the ray onto the normal: a hit at 10 m with c = -0.5 lies on a plane 5 m away.
    const float p = -c * hit.distance;
    const bool known = std::any_of(walls.begin(), walls.end(), [&](const Wall& w) {
      return glm::dot(hit.normal, w.normal) > 0.97f && std::abs(p - w.distance) < 0.8f;
    });
    if (known) continue;
    float confirmed = 0.0f;
    glm::vec3 ignored(0.0f);
    // A mirror echo needs the wall to be there at the foot of the perpendicular. A ray straight at
    // it must hit within 0.6 m of p, or the wall ends short or is hidden.
    if (!cast(origin, -hit.normal, p + 1.0f, confirmed, ignored) || std::abs(confirmed - p) > 0.6f) continue;
    walls.push_back({hit.normal, p});
    const float length = 2.0f * p;
    // A wall at 17.15 m has a path of 34.3 m, so its echo comes after 0.1 s with gain 0.167 in
    // band 2. The cap of 0.41 holds for paths up to 14 m.
    space.echoes.push_back({length / kSpeedOfSound, std::min(0.41f, 5.74f / length),
                            std::clamp(glm::dot(-hit.normal, s), -1.0f, 1.0f), DistanceBand(length)});
  }

  // Flutter between the closest pair of facing walls.
  int first = -1, second = -1;
  float best = 1e9f;
  for (std::size_t i = 0; i < walls.size(); ++i) {
    for (std::size_t j = i + 1; j < walls.size(); ++j) {
      if (glm::dot(walls[i].normal, walls[j].normal) > -0.94f) continue;
      const float sum = walls[i].distance + walls[j].distance;
      if (sum < best) {
        best = sum;
        first = static_cast<int>(i);
        second = static_cast<int>(j);
      }
    }
  }
  if (first >= 0) {
    const float width = best;
    // Mirror images of the shooter between the two walls, with `order` counting the bounces.
    // Orders 0 and 1 are left out, being the shot itself and the wall echoes above.
    for (int k = -5; k <= 5; ++k) {
      for (int u = 0; u <= 1; ++u) {
        const int order = u == 0 ? std::abs(2 * k) : std::abs(2 * k + 1);
        if (order < 2 || order > 10) continue;
        float x = 2.0f * static_cast<float>(k) * width;
        // With walls 6 m apart and the second 2 m away, k = 1 gives 12 + 4 = 16 m: 2 to the second
        // wall, 6 across, 6 back and 2 home, three bounces.
        if (u == 1) x += 2.0f * walls[static_cast<std::size_t>(second)].distance;
        const Wall& wall = walls[static_cast<std::size_t>(x > 0.0f ? second : first)];
        const float length = std::abs(x);
        // Repeated bounces dull the sound even on short paths, so the band is at least 2, and 3
        // from the fourth bounce on.
        const auto band = std::max<std::uint8_t>(order < 4 ? 2 : 3, DistanceBand(length));
        space.echoes.push_back(
            {length / kSpeedOfSound,
             std::min(0.41f, 7.0f * std::pow(0.82f, static_cast<float>(order)) / length),
             std::clamp(glm::dot(-wall.normal, s), -1.0f, 1.0f), band});
      }
    }
  }

  // Scatter: every hit returns a little, more when met head on.
  for (const ProbeHit& hit : hits) {
    const float c = std::max(-glm::dot(hit.direction, hit.normal), 0.05f);
    // Pi cancels out, leaving the root of 0.7 * weight * c. A level ray met head on has weight
    // 0.0071 and g 0.07, so at 10 m its gain is about 0.04.
    const float g = std::sqrt(hit.weight * 2.0f * std::numbers::pi_v<float> * 0.35f * c / std::numbers::pi_v<float>);
    const float length = 2.0f * hit.distance;
    space.echoes.push_back({length / kSpeedOfSound, std::min(0.41f, 5.74f * g / hit.distance),
                            std::clamp(glm::dot(hit.direction, s), -1.0f, 1.0f), DistanceBand(length)});
  }

  float squares = 0.0f;
  for (const Echo& e : space.echoes) squares += e.gain * e.gain;
  // Limits the echoes' summed energy to that of the shot, so that a tight room doesn't get ever
  // louder.
  if (squares > 1.0f) {
    const float scale = std::sqrt(squares);
    for (Echo& e : space.echoes) e.gain /= scale;
  }
  if (space.echoes.size() > kMaxEchoes) {
    // Keeps the strongest echoes in no particular order; the reader doesn't need them sorted by
    // time.
    std::nth_element(space.echoes.begin(), space.echoes.begin() + kMaxEchoes, space.echoes.end(),
                     [](const Echo& a, const Echo& b) { return a.gain > b.gain; });
    space.echoes.resize(kMaxEchoes);
  }

  const float e = space.enclosure;
  // With everything enclosed and a free path of 3 m this is 0.156 / 0.07, about 2.2 s. At half
  // enclosure the divisor is 0.535 and the result is raised to the floor of 0.35 s.
  space.rt60 = std::clamp(0.052f * space.freePath / (0.07f * e + (1.0f - e)), 0.35f, 3.0f);
  // No enclosure gives level 0, and with it zero amplitudes and no tail in the plan.
  space.lateLevel = std::clamp(0.125f * space.freePath, 0.35f, 1.0f) * std::pow(e, 1.5f) * 1.7f;
  const float onset = 2.0f * nearestWall / kSpeedOfSound;
  space.lateOnset = onset > 0.01f ? onset : 0.01f;
  return space;
}

namespace detail {

// Null for an empty source, which Render passes on. The length grows to hold the dry take, each
// echo and the tail, and is cut to kMaxFrames last.
std::shared_ptr<const Plan> MakePlan(const Source& source, const Space& space, float gain, float rate, unsigned seed) {
  if (source.stereo == nullptr || source.stereo->empty()) return nullptr;
  auto plan = std::make_shared<Plan>();
  plan->stereo = source.stereo;
  plan->bands = source.bands;
  plan->gain = gain;
  // Held to 0.5 to 2; a NaN fails both comparisons and ends as 0.5.
  plan->rate = rate > 2.0f ? 2.0 : std::max(0.5, static_cast<double>(rate));
  const std::uint64_t frames = source.stereo->size() / 2;
  plan->length = static_cast<std::uint64_t>(std::floor(static_cast<double>(frames) / plan->rate));

  for (const Echo& echo : space.echoes) {
    const std::uint8_t band = std::min<std::uint8_t>(echo.band, 3);
    const float p = std::clamp(echo.pan, -1.0f, 1.0f);
    Tap tap;
    tap.band = band;
    // The squares of the two pan factors add up to 1, so the pan doesn't change the energy. Hard
    // right gives 0.27 left and 0.96 right, so the far ear is never silent.
    tap.leftGain = echo.gain * gain * std::sqrt((1.0f - 0.85f * p) * 0.5f);
    tap.rightGain = echo.gain * gain * std::sqrt((1.0f + 0.85f * p) * 0.5f);
    const float itd = std::abs(p) * 0.00063f * kRate;  // the far ear hears it up to 0.63 ms later
    tap.leftDelay = static_cast<std::uint32_t>(std::floor(echo.delay * kRate + (p > 0.0f ? itd : 0.0f)));
    tap.rightDelay = static_cast<std::uint32_t>(std::floor(echo.delay * kRate + (p < 0.0f ? itd : 0.0f)));
    const std::size_t head = source.bands[band] != nullptr ? source.bands[band]->size() : 0;
    plan->length = std::max<std::uint64_t>(plan->length, std::max(tap.leftDelay, tap.rightDelay) + head);
    plan->taps.push_back(tap);
  }
  // A band without its head (a source made elsewhere) plays nothing.
  for (auto& band : plan->bands) {
    if (band == nullptr) band = std::make_shared<const std::vector<float>>();
  }

  plan->lateStart = static_cast<std::uint64_t>(std::floor(space.lateOnset * kRate));
  // At least one sample, as the reader divides by it.
  plan->lateFade = std::max(1.0f, (2.0f * space.freePath / kSpeedOfSound) * kRate);
  // Lows ring longest and highs die first, as in real rooms.
  const float times[3] = {std::max(0.25f, space.rt60 * 1.3f), std::max(0.25f, space.rt60),
                          std::max(0.25f, space.rt60 * 0.5f)};
  for (std::size_t b = 0; b < 3; ++b) {
    // e to the -6.91 is a thousandth, or -60 dB. A time of 1 s gives a tau of about 6946 samples.
    const float tau = times[b] / 6.91f * kRate;  // samples for a fall of 60 dB
    plan->lateDecays[b] = std::exp(-1.0f / tau);
    // Noise of RMS 1 that starts at A and decays with tau carries an energy of A * A * tau / 2.
    // Solved for A, this gives each band lateLevel times the shot's own energy there, however long
    // the tail is.
    plan->lateAmplitudes[b] = std::sqrt(2.0f * space.lateLevel * source.energy[b] / tau) * gain;
  }
  std::uint32_t state = static_cast<std::uint32_t>(seed) * 2654435761u + 40503u;
  // The seed picks where each table is entered, so shots with different seeds get different tails
  // while the same seed repeats exactly.
  for (std::uint32_t& offset : plan->noiseOffsets) {
    state = state * 1664525u + 1013904223u;
    offset = (state >> 8) % static_cast<std::uint32_t>(kNoiseFrames);
  }
  if (space.lateLevel > 0.0f) {
    const float longest = std::max({times[0], times[1], times[2]});
    plan->length = std::max<std::uint64_t>(
        plan->length, static_cast<std::uint64_t>(std::floor(longest * kRate + plan->lateFade)) + plan->lateStart);
  }
  plan->length = std::min(plan->length, kMaxFrames);
  return plan;
}

const std::array<std::vector<float>, 6>& LateNoise() {
  // The language runs this initializer once, and threads that arrive meanwhile wait for it.
  static const std::array<std::vector<float>, 6> tables = BuildLateNoise();
  return tables;
}

// Tells whether the tables are filled without starting the build, as LateNoise would.
bool LateNoiseBuilt() { return g_noiseBuilt.load(); }

}  // namespace detail

std::shared_ptr<const hv::audio::Media> Render(const Source& source, const Space& space, float gain, float rate,
                                               unsigned seed) {
  std::shared_ptr<const detail::Plan> plan = detail::MakePlan(source, space, gain, rate, seed);
  if (plan == nullptr) return nullptr;
  // The noise tables are built here, on the game thread, at the first shot:
  // built at the first read they would stall the mixing thread for several
  // blocks and the output would drop out.
  detail::LateNoise();
  const std::uint64_t length = plan->length;
  // The factory holds the plan by shared pointer, so each reader starts with its own state and the
  // samples live as long as the media or any reader.
  return hv::audio::MakeGeneratedMedia(
      2, 48000, length, [plan]() -> std::unique_ptr<hv::audio::MediaReader> { return std::make_unique<ShotReader>(plan); },
      0);
}

}  // namespace hv::game::survival_acoustics
