#include "audio/effects/room_verb.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "audio/media/level_math.h"

namespace hv::audio {

namespace {

constexpr double kFramesPerMs = 48.0;
constexpr double kLn10Over4 = 0.5756462732485116;
constexpr double kPi = 3.14159265358979323846;

// The fixed fractions by which the diffuser delays are lengthened.
constexpr double kDiffuserSpread[4] = {0.3641110062599182, 0.8184800744056702, 0.02108338475227356,
                                       0.2843412160873413};

double RandomFraction(std::uint32_t& state) { return static_cast<double>(NextRandom(state)) * 0x1p-32; }

// Frames of a time in ms, bounded; the short lines and buffers of the reverb
// hold at least 4 frames.
std::uint32_t BoundedFrames(double ms) {
  return static_cast<std::uint32_t>(LimitBufferMs(static_cast<float>(ms)) * kFramesPerMs);
}
std::uint32_t AtLeast4(std::uint32_t frames) { return std::max(4u, frames); }

double BoundedMs(double ms) { return LimitBufferMs(static_cast<float>(ms)); }

// sum[f] += gain * src[f], four frames at a time (the same arithmetic per
// frame as one at a time).
void AddTap(float* sum, const float* src, float gain, std::uint32_t frames) {
  using Four = float __attribute__((vector_size(16)));
  std::uint32_t f = 0;
  for (; f + 4 <= frames; f += 4) {
    Four s;
    Four e;
    std::memcpy(&s, src + f, sizeof s);
    std::memcpy(&e, sum + f, sizeof e);
    e += gain * s;
    std::memcpy(sum + f, &e, sizeof e);
  }
  for (; f < frames; ++f) sum[f] += gain * src[f];
}

}  // namespace

std::uint32_t NextRandom(std::uint32_t& state) {
  state = state * 196314165u + 907633515u;
  return state;
}

std::vector<std::uint32_t> PrimeDelayLengths(std::span<const double> ms) {
  std::vector<std::uint32_t> out;
  out.reserve(ms.size());
  std::uint32_t prev = 0;
  for (const double time : ms) {
    std::uint32_t x = static_cast<std::uint32_t>(BoundedMs(time) * kFramesPerMs) | 1u;
    const std::uint32_t limit = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(x))) + 1u;
    if (limit <= 3) {
      while (x == prev) x += 2;
    } else {
      std::uint32_t d = 3;
      for (;;) {
        if (x % d == 0) {
          x += 2;
          d = 3;
          continue;
        }
        d += 2;
        if (d >= limit) {
          if (x != prev) break;
          x += 2;
          d = 3;
        }
      }
    }
    out.push_back(x);
    prev = x;
  }
  return out;
}

std::unique_ptr<RoomVerb> RoomVerb::Create(std::span<const std::uint8_t> block) {
  auto p = [&](std::size_t offset) { return static_cast<double>(ParamFinite(block, offset)); };
  std::unique_ptr<RoomVerb> r(new RoomVerb());

  // A missing decay time reads 0, which would divide by zero below.
  const double decay = std::max(0.01, p(0));
  const std::uint32_t units = std::clamp(ParamU32(block, 105), 1u, kMaxUnits);
  const std::uint32_t n = 4 * units;

  // Line delays from shortest to longest, lengthened at random.
  const double mean = p(142) + (p(146) - p(142)) * 0.01 * p(97);
  const double shortest = (p(154) + (p(158) - p(154)) * 0.01 * p(101)) * mean;
  std::uint32_t random = 7032007;
  std::vector<double> delays(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const double j = i * 2.0 * (mean - shortest) / (n - 1) + shortest;
    delays[i] = BoundedMs(RandomFraction(random) * j * p(150) * 0.01 + j);
  }
  std::sort(delays.begin(), delays.end());
  const std::vector<std::uint32_t> lengths = PrimeDelayLengths(delays);

  // One line from each quarter of the sorted list per unit; damping from
  // the decay time and the high-frequency ratio.
  const double z = decay * 48000.0;
  const double h = p(4);
  const double hf = 1.0 - h * h;
  r->units_.resize(units);
  for (std::uint32_t u = 0; u < units; ++u) {
    Unit& unit = r->units_[u];
    for (int k = 0; k < 4; ++k) {
      unit.length[k] = lengths[u + k * units];
      unit.line[k] = DelayLine(AtLeast4(unit.length[k]));
    }
    const double x3 = -3.0 * unit.length[3] / z;
    const double damping = hf * x3 * kLn10Over4 > 1.0 ? 1.0 / (x3 * kLn10Over4) : hf;
    const auto s = static_cast<float>(std::sqrt(1.0 - damping));
    const double k2 = 1.0 - static_cast<double>(s) * s;
    for (int k = 0; k < 4; ++k) {
      const double x = -3.0 * unit.length[k] / z;
      const double g = std::pow(10.0, x);
      // Short decay times would let the highest frequencies grow without
      // bound.
      const double t = std::max(std::min(k2 * x * kLn10Over4, 0.999), LeastLineFeedback(g, std::fabs(h)));
      unit.t[k] = static_cast<float>(t);
      unit.b[k] = static_cast<float>((1.0 - t) * g);
    }
  }

  // Unit input delays: the units form a chain, so these add up.
  std::uint32_t random2 = 29101977;
  const double perUnit = p(178) / units;
  std::uint64_t inputFrames = 0;
  for (Unit& unit : r->units_) {
    const std::uint32_t frames = AtLeast4(BoundedFrames(RandomFraction(random2) * perUnit * p(182) * 0.01 + perUnit));
    unit.input = DelayLine(frames);
    inputFrames += frames;
  }

  // Diffusers: a geometric series of delays, lengthened by fixed fractions.
  const double ratio = p(162) / 100.0;
  std::vector<double> times(4);
  double w = p(166);
  for (int j = 0; j < 4; ++j, w *= ratio) times[j] = BoundedMs(w + w * p(170) * 0.01 * kDiffuserSpread[j]);
  std::sort(times.begin(), times.end());
  const std::vector<std::uint32_t> diffusion = PrimeDelayLengths(times);
  std::uint64_t diffuserFrames = 0;
  for (int j = 0; j < 4; ++j) {
    Diffuser& d = r->diffusers_[j];
    d.length = AtLeast4(diffusion[j]);
    d.pairs.assign(2 * std::size_t{d.length}, 0.0f);
    d.coefficient = std::clamp(static_cast<float>(p(8)) * 0.0247212f - 0.61803f * static_cast<float>(3 - j), 0.0f,
                               0.618034f);
    diffuserFrames += d.length;
  }

  const std::uint32_t reverbDelay = BoundedFrames(p(85));
  if (reverbDelay != 0) r->reverbDelay_ = DelayLine(AtLeast4(reverbDelay));

  // Early reflections.
  const auto pattern = ParamU8(block, 80) != 0 ? EarlyReflectionPattern(ParamU32(block, 81)) : std::nullopt;
  if (pattern) {
    // The table times are whole frames written in ms; they are taken back to
    // frames first, so that the rounding of the written ms never moves a tap
    // to the frame below.
    auto frames = [](float ms) { return std::round(static_cast<double>(ms) * kFramesPerMs); };
    const double scale = std::exp2(p(89) * 0.01);
    const double first = std::min(frames(pattern->left.front().ms), frames(pattern->right.front().ms));
    const double t0 = first * scale;
    const double span = std::max(frames(pattern->left.back().ms), frames(pattern->right.back().ms)) * scale - t0;
    if (span <= 65535.0) {
      const std::uint32_t size = AtLeast4(static_cast<std::uint32_t>(span)) & ~3u;
      auto taps = [&](std::span<const Reflection> table, std::vector<Tap>& out) {
        std::uint32_t previous = 0;
        for (std::size_t i = 0; i < table.size(); ++i) {
          const double at = std::max(0.0, frames(table[i].ms) * scale - t0);
          std::uint32_t delay = static_cast<std::uint32_t>(at) & ~3u;
          if (delay >= size) delay = size - 4;
          // Taps that fall on the same frame merge into the first of them.
          if (i > 0 && delay == previous) continue;
          previous = delay;
          out.push_back({delay, table[i].gain});
        }
      };
      taps(pattern->left, r->leftTaps_);
      taps(pattern->right, r->rightTaps_);
      r->reflectionFrames_ = size;
      r->history_.assign(std::size_t{size} + kChunk, 0.0f);
      const auto preDelay = static_cast<std::uint32_t>(t0);
      if (preDelay != 0) r->reflectionPreDelay_ = DelayLine(AtLeast4(preDelay));
      const std::uint32_t second = BoundedFrames(p(93));
      if (second != 0) {
        r->secondLeft_ = DelayLine(AtLeast4(second));
        r->secondRight_ = DelayLine(AtLeast4(second));
      }
      r->early_ = true;
    }
  }

  if (ParamU8(block, 109) != 0) {
    for (std::size_t s = 0; s < 3; ++s) {
      const std::uint32_t position = ParamU32(block, 110 + 8 * s);
      if (position < 1 || position > 3 || (position == 1 && !r->early_)) continue;
      EqSection section{static_cast<EqPosition>(position), {}, {}};
      const std::size_t at = 16 + 12 * s;
      DesignEqFilter(section.coefficients, ParamU32(block, 114 + 8 * s), ParamFinite(block, at + 4),
                     ParamFinite(block, at), std::max(0.01f, ParamFinite(block, at + 8)));
      r->eq_.push_back(section);
    }
  }

  // A cut-off outside 0 to 48000 / 2 pi Hz would put the pole outside the
  // unit circle and the filter would grow without bound.
  r->dcPole_ = std::clamp(static_cast<float>(1.0 - 2.0 * kPi * p(174) / 48000.0), 0.0f, 1.0f);
  r->unitScale_ = std::sqrt(2.0f) / std::sqrt(static_cast<float>(units));

  const auto width = static_cast<float>(p(12));
  r->mid_ = width * 0.0016271889908239245f + 0.7071059942245483f;
  const float sideSquared = 1.0f - r->mid_ * r->mid_;
  r->side_ = sideSquared > 0.0f ? std::sqrt(sideSquared) : 0.0f;

  const float a1 = DbToGain(ParamDb(block, 52));
  const float a2 = DbToGain(ParamDb(block, 56)) * std::sqrt(2.0f);
  const float reflections = r->early_ ? DbToGain(ParamDb(block, 72)) : 0.0f;
  const float reverb = DbToGain(ParamDb(block, 76) - 3.0f);
  const float m = r->mid_;
  const float sd = r->side_;
  r->g_ = {a1 * reverb * m,       a1 * reverb * sd,       a1 * reflections * m, a1 * reflections * sd,
           a2 * reverb * m,       a2 * reverb * sd,       a2 * reflections * m, a2 * reflections * sd};
  r->common_ = DbToGain(ParamDb(block, 60)) * 0.49999943f * reverb;
  r->dry_ = DbToGain(ParamDb(block, 68));

  // A decay time near the largest float would make the tail infinite.
  const double tail = decay * 1.2 +
                      static_cast<double>(std::uint64_t{reverbDelay} + inputFrames + diffuserFrames) / 48000.0 + 0.05;
  r->tail_ = static_cast<float>(std::min(tail, static_cast<double>(std::numeric_limits<float>::max())));
  return r;
}

std::vector<RoomVerb::EqPosition> RoomVerb::EqPositions() const {
  std::vector<EqPosition> out;
  for (const EqSection& s : eq_) out.push_back(s.position);
  return out;
}

void RoomVerb::Process(float* left, float* right, std::uint32_t frames) {
  for (std::uint32_t at = 0; at < frames; at += kChunk) {
    ProcessChunk(left + at, right + at, std::min(kChunk, frames - at));
  }
}

// The early reflections of a chunk, tap by tap over the chunk's frames: each
// tap reads a run of consecutive frames, and each frame's sum still adds its
// taps in list order. The history keeps the last N frames before the chunk,
// then the chunk.
void RoomVerb::Reflect(std::uint32_t frames) {
  const std::size_t n = reflectionFrames_;
  float* now = history_.data() + n;
  for (std::uint32_t f = 0; f < frames; ++f) now[f] = reflectionPreDelay_.Step(x_[f]);
  std::fill(e1_.begin(), e1_.begin() + frames, 0.0f);
  std::fill(e2_.begin(), e2_.begin() + frames, 0.0f);
  for (const Tap& t : leftTaps_) AddTap(e1_.data(), now - t.delay, t.gain, frames);
  for (const Tap& t : rightTaps_) AddTap(e2_.data(), now - t.delay, t.gain, frames);
  std::copy(history_.begin() + frames, history_.begin() + frames + n, history_.begin());
}

void RoomVerb::ProcessChunk(float* left, float* right, std::uint32_t frames) {
  // The sum of the input after its EQ and of the output, to find a NaN or an
  // infinity once per chunk instead of once per frame: every stored signal
  // comes from the input and reaches the output.
  float check = 0.0f;
  for (std::uint32_t f = 0; f < frames; ++f) {
    float x = (left[f] + right[f]) * 0.40824828f;
    for (EqSection& s : eq_) {
      if (s.position == EqPosition::Input) x = s.Run(x, 0);
    }
    x_[f] = x;
    check += x;
  }
  if (early_) Reflect(frames);

  for (std::uint32_t f = 0; f < frames; ++f) {
    const float l = left[f];
    const float r = right[f];
    float in = reverbDelay_.Step(x_[f]);

    float e1 = 0.0f;
    float e2 = 0.0f;
    float e1d = 0.0f;
    float e2d = 0.0f;
    if (early_) {
      e1 = e1_[f];
      e2 = e2_[f];
      for (EqSection& s : eq_) {
        if (s.position == EqPosition::Reflections) {
          e1 = s.Run(e1, 0);
          e2 = s.Run(e2, 1);
        }
      }
      e1d = secondLeft_.Step(e1);
      e2d = secondRight_.Step(e2);
    }

    for (Diffuser& d : diffusers_) {
      float* pair = &d.pairs[2 * std::size_t{d.index}];
      const float out = d.coefficient * (in - pair[1]) + pair[0];
      pair[0] = in;
      pair[1] = out;
      if (++d.index == d.length) d.index = 0;
      in = out;
    }
    for (EqSection& s : eq_) {
      if (s.position == EqPosition::AfterDiffusers) in = s.Run(in, 0);
    }

    float a[2] = {0.0f, 0.0f};
    float b[2] = {0.0f, 0.0f};
    float c[2] = {0.0f, 0.0f};
    for (std::size_t u = 0; u < units_.size(); ++u) {
      Unit& unit = units_[u];
      const float v = unit.input.Step(in);
      in = v;
      float o[4];
      for (int k = 0; k < 4; ++k) {
        o[k] = unit.b[k] * unit.line[k].Front() + unit.t[k] * unit.z[k];
        unit.z[k] = o[k];
      }
      const float sigma = -0.5f * (o[0] + o[1] + o[2] + o[3]);
      unit.line[0].Push(o[1] + sigma + v);
      unit.line[1].Push(o[2] + sigma + v);
      unit.line[2].Push(o[3] + sigma + v);
      unit.line[3].Push(o[0] + sigma + v);
      const std::size_t p = u & 1;
      a[p] += o[0] - o[1] + o[2] - o[3];
      b[p] += o[0] + o[1] - o[2] - o[3];
      c[p] += o[0] - o[1] - o[2] + o[3];
    }

    const float sums[6] = {a[0], a[1], b[0], b[1], c[0], c[1]};
    float filtered[6];
    for (int i = 0; i < 6; ++i) {
      const float v = unitScale_ * sums[i];
      filtered[i] = dcPole_ * dcOut_[i] + v - dcIn_[i];
      dcIn_[i] = v;
      dcOut_[i] = filtered[i];
    }
    const float a0 = filtered[0], a1 = filtered[1], b0 = filtered[2], b1 = filtered[3], c0 = filtered[4],
                c1 = filtered[5];
    const float cc = (b0 + b1) * common_;
    left[f] = l * dry_ + g_[0] * a0 + g_[1] * a1 + g_[2] * e1 + g_[3] * e2 + cc + g_[4] * c0 + g_[5] * c1 +
              g_[6] * e1d + g_[7] * e2d;
    right[f] = r * dry_ + g_[1] * a0 + g_[0] * a1 + g_[3] * e1 + g_[2] * e2 + cc + g_[5] * c0 + g_[4] * c1 +
               g_[7] * e1d + g_[6] * e2d;
    check += left[f] + right[f];
  }
  // A value that is not finite would stay in the lines and filters for good
  // and silence the bus: the reverb starts again from silence.
  if (!std::isfinite(check)) Reset();
}

void RoomVerb::Reset() {
  for (Unit& unit : units_) {
    unit.input.Clear();
    for (DelayLine& line : unit.line) line.Clear();
    unit.z = {};
  }
  for (Diffuser& d : diffusers_) {
    std::fill(d.pairs.begin(), d.pairs.end(), 0.0f);
    d.index = 0;
  }
  reverbDelay_.Clear();
  reflectionPreDelay_.Clear();
  std::fill(history_.begin(), history_.end(), 0.0f);
  secondLeft_.Clear();
  secondRight_.Clear();
  for (EqSection& s : eq_) s.state = {};
  dcIn_ = {};
  dcOut_ = {};
}

}  // namespace hv::audio
