// The synthesised survival sounds in one run, each beside a reference written
// here:
// - every recipe once (both forms of Reload, Beep and DoubleTap, the five
//   weapons' shots) against a loop over the same total sample count that per
//   sample draws one noise value, runs two one-pole filters and one exp (at
//   most 3 times);
// - beside them BM_RecipesLibmCalls: only the exp, sin and tanh calls that
//   the recipes' formulas make in one pass of BM_AllRecipes, as many, of the
//   same functions, on the same arguments (the recipes' times, envelopes and
//   phases; the arguments of the final soft clip read back from the
//   recipes' own results). Read against BM_ReferenceLoop it is the share of
//   BM_AllRecipes that no work of the code's own can take away;
// - RadioTakeOne from a 26 s riddle, a 5 s line and a 3 s bed against
//   DecodeAll of the three media (at most 3 times).
// Read each pair as a ratio of their times. The log is silenced: the take
// one's line would otherwise go to the terminal on every iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "game/survival/sounds/synthesis.h"
#include "support/audio/test_media.h"

namespace {

namespace ss = hv::game::survival_sounds;

struct Recipe {
  std::function<ss::MediaPtr()> make;
  std::uint64_t frames;
};

std::uint64_t FramesOf(float seconds) {
  volatile float s = seconds;
  return static_cast<std::uint64_t>(s * 48000.0f);
}

const std::vector<Recipe>& Recipes() {
  static const std::vector<Recipe> recipes = [] {
    std::vector<Recipe> r;
    struct Shot {
      float f0, thump, burst, fc, tail, level;
      std::uint32_t seed;
    };
    const Shot shots[] = {{95, 0.06f, 0.035f, 3800, 0.24f, 0.8f, 21},
                          {54, 0.13f, 0.075f, 2100, 0.45f, 0.97f, 22},
                          {66, 0.11f, 0.06f, 3000, 0.55f, 0.97f, 23},
                          {60, 0.12f, 0.07f, 2600, 0.5f, 0.97f, 24},
                          {52, 0.14f, 0.08f, 2000, 0.45f, 0.97f, 25}};
    for (const Shot& s : shots) {
      volatile float burst = s.burst, tail = s.tail;
      r.push_back({[s] { return ss::Gunshot(s.f0, s.thump, s.burst, s.fc, s.tail, s.level, s.seed); },
                   FramesOf(6.0f * burst + 4.0f * tail)});
    }
    r.push_back({[] { return ss::Reload(false); }, FramesOf(1.1f)});
    r.push_back({[] { return ss::Reload(true); }, FramesOf(1.35f)});
    r.push_back({[] { return ss::Beep(false); }, FramesOf(0.25f)});
    r.push_back({[] { return ss::Beep(true); }, FramesOf(0.7f)});
    r.push_back({[] { return ss::DoubleTap(false); }, FramesOf(0.24f)});
    r.push_back({[] { return ss::DoubleTap(true); }, FramesOf(0.24f)});
    r.push_back({ss::DryFire, FramesOf(0.12f)});
    r.push_back({ss::Pump, FramesOf(0.5f)});
    r.push_back({ss::ShellIn, FramesOf(0.18f)});
    r.push_back({ss::RevolverReload, FramesOf(2.2f)});
    r.push_back({ss::Swap, FramesOf(0.35f)});
    r.push_back({ss::Tick, FramesOf(0.11f)});
    r.push_back({ss::Thump, FramesOf(0.18f)});
    r.push_back({ss::Rattle, FramesOf(0.42f)});
    r.push_back({ss::Thud, FramesOf(0.32f)});
    r.push_back({ss::Boom, FramesOf(0.42f)});
    r.push_back({ss::Knock, FramesOf(0.18f)});
    r.push_back({ss::Swish, FramesOf(0.2f)});
    r.push_back({ss::Chime, FramesOf(0.55f)});
    r.push_back({ss::Whoosh, FramesOf(0.32f)});
    r.push_back({ss::TwoKnocks, FramesOf(0.6f)});
    r.push_back({ss::Siren, FramesOf(12.0f)});
    return r;
  }();
  return recipes;
}

std::uint64_t TotalFrames() {
  std::uint64_t total = 0;
  for (const Recipe& r : Recipes()) total += r.frames;
  return total;
}

void BM_AllRecipes(benchmark::State& state) {
  for (auto _ : state) {
    for (const Recipe& r : Recipes()) {
      const ss::MediaPtr media = r.make();
      if (!media || media->FrameCount() != r.frames) {
        state.SkipWithError("a recipe did not give its length");
        return;
      }
      benchmark::DoNotOptimize(media.get());
    }
  }
}

// Per sample one noise draw, two one-pole filters and one exp, into a buffer
// as the recipes fill theirs.
float ReferenceLoop(std::vector<float>& out) {
  std::uint32_t noise = 41;
  float a = 0.0f, b = 0.0f;
  const float ca = 0.7596562f, cb = 0.9665387f;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // A slow decay keeps the exponent inside the float range all along.
    const float t = static_cast<float>(i) / 48000.0f;
    const float n = ss::NextNoise(noise);
    a = a * ca + n * (1.0f - ca);
    b = b * cb + n * (1.0f - cb);
    out[i] = std::exp(-t / 10.0f) * (a - b);
  }
  return out.empty() ? 0.0f : out.back();
}

void BM_ReferenceLoop(benchmark::State& state) {
  std::vector<float> out(TotalFrames());
  const float expected = ReferenceLoop(out);
  for (auto _ : state) {
    const float last = ReferenceLoop(out);
    if (last != expected) {
      state.SkipWithError("the reference loop changed its result");
      return;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

// ---- The recipes' library calls alone ------------------------------------------

constexpr float kRate = 48000.0f;
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;
constexpr double kTanh14 = 0.885351658;  // tanh(1.4)

// The arguments of every exp, sin and tanh call of one pass of the recipes,
// gathered once: the timed loop then makes only those calls.
struct LibmArguments {
  std::vector<float> exps, sins, tanhs;

  // An envelope's exp. The recipes answer exponents below -104 with 0 and
  // leave out the call, whose result would be 0 as well.
  float Envelope(float x) { return x < -104.0f ? 0.0f : Exp(x); }
  float Exp(float x) {
    exps.push_back(x);
    return std::exp(x);
  }
  float Sin(float x) {
    sins.push_back(x);
    return std::sin(x);
  }
  // e^(-t / tau).
  float E(float t, float tau) { return Envelope(-t / tau); }
  // The constant of a one-pole low-pass at a cut-off that no table holds.
  void Pole(float cutoffHz) { Exp(-kTwoPi * cutoffHz / kRate); }
  // sin(π min(x, 1)): past the rise, where the minimum is the constant 1,
  // the sine's argument is π itself every sample, and the compiler answers
  // it without a call.
  float RiseSine(float x) { return 1.0f < x ? std::sin(kPi) : Sin(kPi * x); }
};

float Time(std::size_t i) { return static_cast<float>(i) / kRate; }
std::size_t Index(float seconds) { return static_cast<std::size_t>(seconds * kRate); }

// A ping: a click and a tone of at most 0.2 s.
void PingCalls(LibmArguments& l, std::size_t size, float start, float frequency, float decay) {
  const std::size_t s0 = Index(start);
  for (std::size_t i = 0; s0 + i < size; ++i) {
    const float t = Time(i);
    if (t > 0.2f) break;
    l.E(t, 0.0013f);
    l.E(t, decay);
    l.Sin(kTwoPi * frequency * t);
  }
}

// A swell of filtered noise under a half sine.
void SwellCalls(LibmArguments& l, std::size_t size, float start, float duration, float cutoff) {
  l.Pole(cutoff);
  const std::size_t first = Index(start), last = std::min(size, Index(start + duration));
  for (std::size_t i = first; i < last; ++i) l.Sin(kPi * Time(i - first) / duration);
}

struct Ping {
  float start, frequency, decay;
};
struct Swell {
  float start, duration, cutoff;
};

using Calls = std::function<void(LibmArguments&, std::size_t)>;

// A kit recipe's pings and swells (their order does not change the calls).
Calls KitCalls(std::vector<Ping> pings, std::vector<Swell> swells) {
  return [pings, swells](LibmArguments& l, std::size_t size) {
    for (const Ping& p : pings) PingCalls(l, size, p.start, p.frequency, p.decay);
    for (const Swell& s : swells) SwellCalls(l, size, s.start, s.duration, s.cutoff);
  };
}

void GunshotCalls(LibmArguments& l, std::size_t size, float f0, float thump, float burst, float fc, float tail) {
  l.Pole(fc);
  l.Pole(0.25f * fc);
  l.Pole(0.12f * fc);
  float phase = 0.0f;
  for (std::size_t i = 0; i < size; ++i) {
    const float t = Time(i);
    phase += kTwoPi * f0 * (1.0f + 1.6f * l.E(t, 0.02f)) / kRate;
    l.E(t, burst);
    l.E(t, 0.0035f);
    l.E(t, thump);
    l.Sin(phase);
    l.E(t, tail);
  }
}

void DoubleTapCalls(LibmArguments& l, std::size_t size, bool soft) {
  const float tau = soft ? 0.008f : 0.006f;
  for (std::size_t i = 0; i < size; ++i) {
    const float t = Time(i);
    l.E(t, tau);
    if (t >= 0.095f) l.Envelope(-(t - 0.095f) / tau);
  }
}

void TickCalls(LibmArguments& l, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const float t = Time(i);
    l.E(t, 0.0055f);
    l.E(t, 0.018f);
    l.E(t, 0.028f);
  }
}

// A sample loop with a falling pitch: the sweep's envelope and sine, and
// the decays of its sum.
void SweptCalls(LibmArguments& l, std::size_t size, float base, float fall, float fallDecay,
                std::initializer_list<float> decays) {
  float phase = 0.0f;
  for (std::size_t i = 0; i < size; ++i) {
    const float t = Time(i);
    phase += kTwoPi * (base + fall * l.E(t, fallDecay)) / kRate;
    l.Sin(phase);
    for (const float tau : decays) l.E(t, tau);
  }
}

// The decays that start late in a sample loop, from `late` s on.
void LateCalls(LibmArguments& l, std::size_t size, float late, std::initializer_list<float> decays) {
  for (std::size_t i = 0; i < size; ++i) {
    const float tl = Time(i) - late;
    if (tl > 0.0f) {
      for (const float tau : decays) l.Envelope(-tl / tau);
    }
  }
}

void RattleCalls(LibmArguments& l, std::size_t size) {
  constexpr float kBursts[] = {0.035f, 0.075f, 0.13f, 0.19f, 0.26f};
  for (std::size_t i = 0; i < size; ++i) {
    const float t = Time(i);
    l.E(t, 0.022f);
    for (const float tk : kBursts) {
      if (t >= tk) l.Envelope(-(t - tk) / 0.014f);
    }
    l.E(t, 0.012f);
  }
}

void SwishCalls(LibmArguments& l, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) l.RiseSine(Time(i) / 0.14f);
  LateCalls(l, size, 0.055f, {0.008f});
}

void ChimeCalls(LibmArguments& l, std::size_t size) {
  float p1 = 0.0f, p2 = 0.0f;
  for (std::size_t i = 0; i < size; ++i) {
    const float t = Time(i);
    p1 += 0.043196898f;
    p2 += 0.0647953525f;
    l.Sin(p1);
    l.Sin(p2);
    l.E(t, 0.22f);
    l.E(t, 0.14f);
  }
}

void WhooshCalls(LibmArguments& l, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const float d = l.RiseSine(Time(i) / 0.3f);
    l.Exp(-kTwoPi * (300.0f + 1500.0f * d) / kRate);
  }
}

void SirenCalls(LibmArguments& l, std::size_t size) {
  constexpr float kHeld = 0.958489895f;
  float phase = 0.0f;
  for (std::size_t i = 0; i < size; ++i) {
    const float t = Time(i);
    const float c = t < 3.5f ? 1.0f - l.E(t, 1.1f) : t < 6.0f ? kHeld : kHeld * l.Envelope(-(t - 6.0f) / 2.2f);
    phase += kTwoPi * (140.0f + 420.0f * c) / kRate;
    l.Sin(phase);
    l.Sin(2.0f * phase);
    l.Sin(3.0f * phase);
    l.Sin(5.0f * phase);
  }
}

// Each recipe's calls before its soft clip, and its level, in the order of
// Recipes().
struct RecipeCalls {
  Calls calls;
  float level;
};

std::vector<RecipeCalls> CallsOfTheRecipes() {
  std::vector<RecipeCalls> r;
  struct Shot {
    float f0, thump, burst, fc, tail, level;
  };
  const Shot shots[] = {{95, 0.06f, 0.035f, 3800, 0.24f, 0.8f},
                        {54, 0.13f, 0.075f, 2100, 0.45f, 0.97f},
                        {66, 0.11f, 0.06f, 3000, 0.55f, 0.97f},
                        {60, 0.12f, 0.07f, 2600, 0.5f, 0.97f},
                        {52, 0.14f, 0.08f, 2000, 0.45f, 0.97f}};
  for (const Shot& s : shots) {
    r.push_back({[s](LibmArguments& l, std::size_t n) { GunshotCalls(l, n, s.f0, s.thump, s.burst, s.fc, s.tail); },
                 s.level});
  }
  const auto reload = [](float m, bool empty) {
    std::vector<Ping> pings = {{0.0f, 2100.0f, 0.01f}, {m, 1800.0f, 0.014f}, {m + 0.012f, 900.0f, 0.03f}};
    std::vector<Swell> swells = {{0.04f, 0.16f, 2600.0f}, {m - 0.14f, 0.12f, 2200.0f}};
    if (empty) {
      pings.push_back({1.12f, 2500.0f, 0.018f});
      swells.push_back({1.06f, 0.06f, 3200.0f});
    }
    return KitCalls(pings, swells);
  };
  r.push_back({reload(0.6f, false), 0.42f});
  r.push_back({reload(0.62f, true), 0.42f});
  r.push_back({KitCalls({{0.0f, 1760.0f, 0.03f}}, {}), 0.3f});
  r.push_back({KitCalls({{0.0f, 880.0f, 0.12f}, {0.0f, 440.0f, 0.18f}}, {}), 0.4f});
  r.push_back({[](LibmArguments& l, std::size_t n) { DoubleTapCalls(l, n, false); }, 0.14f});
  r.push_back({[](LibmArguments& l, std::size_t n) { DoubleTapCalls(l, n, true); }, 0.14f});
  r.push_back({KitCalls({{0.0f, 3100.0f, 0.006f}}, {}), 0.3f});
  r.push_back({KitCalls({{0.12f, 1200.0f, 0.02f}, {0.3f, 1500.0f, 0.02f}}, {{0.0f, 0.12f, 1500.0f}, {0.2f, 0.1f, 1700.0f}}),
               0.5f});
  r.push_back({KitCalls({{0.06f, 1400.0f, 0.012f}}, {{0.0f, 0.06f, 1800.0f}}), 0.35f});
  r.push_back({KitCalls({{0.0f, 2600.0f, 0.012f},
                         {0.32f, 4200.0f, 0.03f},
                         {0.365f, 4500.0f, 0.03f},
                         {0.39f, 4800.0f, 0.03f},
                         {0.435f, 5100.0f, 0.03f},
                         {0.46f, 5400.0f, 0.03f},
                         {0.505f, 5700.0f, 0.03f},
                         {1.25f, 1900.0f, 0.015f},
                         {1.85f, 2200.0f, 0.02f}},
                        {{1.0f, 0.2f, 2400.0f}}),
               0.42f});
  r.push_back({KitCalls({{0.14f, 1100.0f, 0.02f}}, {{0.0f, 0.12f, 1600.0f}}), 0.28f});
  r.push_back({TickCalls, 0.24f});
  r.push_back({[](LibmArguments& l, std::size_t n) { SweptCalls(l, n, 240.0f, 120.0f, 0.012f, {0.024f, 0.016f, 0.045f}); },
               0.26f});  // Thump
  r.push_back({RattleCalls, 0.34f});
  r.push_back({[](LibmArguments& l, std::size_t n) {  // Thud
                 SweptCalls(l, n, 42.0f, 50.0f, 0.026f, {0.062f, 0.055f});
                 LateCalls(l, n, 0.075f, {0.018f, 0.045f});
               },
               0.46f});
  r.push_back({[](LibmArguments& l, std::size_t n) { SweptCalls(l, n, 32.0f, 44.0f, 0.032f, {0.095f, 0.016f, 0.14f}); },
               0.56f});  // Boom
  r.push_back({[](LibmArguments& l, std::size_t n) {  // Knock
                 SweptCalls(l, n, 88.0f, 62.0f, 0.014f, {0.012f, 0.04f, 0.028f});
                 LateCalls(l, n, 0.065f, {0.01f});
               },
               0.3f});
  r.push_back({SwishCalls, 0.3f});
  r.push_back({ChimeCalls, 0.32f});
  r.push_back({WhooshCalls, 0.35f});
  r.push_back({KitCalls({{0.0f, 520.0f, 0.05f}, {0.09f, 610.0f, 0.04f}}, {}), 0.3f});
  r.push_back({SirenCalls, 0.5f});
  return r;
}

// Every argument of one pass, or the reason there is none. The soft clip's
// arguments, tanh(1.4 x / peak) of each recipe, are read back from its
// result y = tanh(u) / tanh(1.4) × level.
struct AllArguments {
  LibmArguments args;
  std::string problem;

  AllArguments() {
    const std::vector<Recipe>& made = Recipes();
    const std::vector<RecipeCalls> recipes = CallsOfTheRecipes();
    if (made.size() != recipes.size()) {
      problem = "the recipes and their calls differ in number";
      return;
    }
    for (std::size_t k = 0; k < made.size(); ++k) {
      recipes[k].calls(args, made[k].frames);
      const ss::MediaPtr media = made[k].make();
      const std::unique_ptr<hv::audio::MediaReader> reader = media ? media->OpenReader() : nullptr;
      std::vector<float> y(made[k].frames);
      if (!reader || reader->Read(y.data(), static_cast<std::uint32_t>(y.size())) != y.size()) {
        problem = "a recipe's media did not read back whole";
        return;
      }
      const double level = recipes[k].level;
      double madeSum = 0.0, backSum = 0.0, largest = 0.0;
      for (const float v : y) {
        const double u = std::atanh(std::clamp(v * kTanh14 / level, -kTanh14, kTanh14));
        args.tanhs.push_back(static_cast<float>(u));
        madeSum += v;
        backSum += std::tanh(static_cast<double>(args.tanhs.back())) / kTanh14 * level;
        largest = std::max(largest, std::fabs(u));
      }
      // The loudest sample's argument is 1.4, and the samples come back
      // from their arguments.
      if (std::fabs(largest - 1.4) > 1e-4 || std::fabs(madeSum - backSum) > 1e-6 * static_cast<double>(y.size())) {
        problem = "a recipe's soft clip arguments do not give its samples";
        return;
      }
    }
  }
};

// The calls of one pass, their results summed so that none is left out.
double LibmCallsOf(const LibmArguments& a) {
  double e = 0.0, s = 0.0, h = 0.0;
  for (const float x : a.exps) e += std::exp(x);
  for (const float x : a.sins) s += std::sin(x);
  for (const float x : a.tanhs) h += std::tanh(x);
  return e + s + h;
}

void BM_RecipesLibmCalls(benchmark::State& state) {
  static const AllArguments all;
  if (!all.problem.empty()) {
    state.SkipWithError(all.problem.c_str());
    return;
  }
  // As many calls as the library sees in one pass of BM_AllRecipes: one
  // soft clip per sample, and the exp and sin calls of the envelopes,
  // phases, sweeps and pole constants.
  const LibmArguments& a = all.args;
  if (a.tanhs.size() != TotalFrames() || a.exps.size() != 3406849u || a.sins.size() != 3243862u) {
    state.SkipWithError("the calls are not the recipes' calls");
    return;
  }
  // The sum that the double-precision functions give, and what the single
  // ones may stray from it: a unit in the last place per call.
  double expected = 0.0, slack = 0.0;
  const auto add = [&](double r) {
    expected += static_cast<float>(r);
    slack += std::fabs(r) * 0x1p-23;
  };
  for (const float x : a.exps) add(std::exp(static_cast<double>(x)));
  for (const float x : a.sins) add(std::sin(static_cast<double>(x)));
  for (const float x : a.tanhs) add(std::tanh(static_cast<double>(x)));
  for (auto _ : state) {
    const double sum = LibmCallsOf(a);
    if (!(std::fabs(sum - expected) <= slack)) {
      state.SkipWithError("the library calls gave another sum");
      return;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["exp"] = static_cast<double>(a.exps.size());
  state.counters["sin"] = static_cast<double>(a.sins.size());
  state.counters["tanh"] = static_cast<double>(a.tanhs.size());
}

struct Recordings {
  ss::MediaPtr riddle, line, bed;
  Recordings() {
    hv::test::audio::SineSpec sine;
    sine.amplitude = 0.5;
    sine.frequency = 700;
    sine.frames = 26 * 48000;
    riddle = hv::test::audio::SineMedia(sine);
    sine.frequency = 1300;
    sine.frames = 5 * 48000;
    line = hv::test::audio::SineMedia(sine);
    sine.frequency = 2000;
    sine.frames = 3 * 48000;
    bed = hv::test::audio::SineMedia(sine);
  }
};

const Recordings& Media() {
  static const Recordings r;
  return r;
}

void BM_DecodeAllThree(benchmark::State& state) {
  const Recordings& r = Media();
  for (auto _ : state) {
    const std::vector<float> a = r.riddle->DecodeAll(), b = r.line->DecodeAll(), c = r.bed->DecodeAll();
    if (a.size() != 26u * 48000 || b.size() != 5u * 48000 || c.size() != 3u * 48000) {
      state.SkipWithError("a recording did not decode whole");
      return;
    }
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
    benchmark::DoNotOptimize(c.data());
  }
}

void BM_RadioTakeOne(benchmark::State& state) {
  const Recordings& r = Media();
  hv::SetLogSilenced(true);
  for (auto _ : state) {
    const ss::MediaPtr take = ss::RadioTakeOne(r.riddle, r.line, r.bed, 1);
    // The spliced second word: 24912 samples of voice and 1.05 s more.
    if (!take || take->FrameCount() != 24912u + 50400u) {
      state.SkipWithError("the take one was not made at its length");
      break;
    }
    benchmark::DoNotOptimize(take.get());
  }
  hv::SetLogSilenced(false);
}

BENCHMARK(BM_ReferenceLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllRecipes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecipesLibmCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAllThree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RadioTakeOne)->Unit(benchmark::kMillisecond);

}  // namespace
