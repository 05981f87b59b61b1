// The synthesised survival sounds in one run, each beside a reference written
// here:
// - every recipe once (both forms of Reload, Beep and DoubleTap, the five
//   weapons' shots) against a loop over the same total sample count that per
//   sample draws one noise value, runs two one-pole filters and one exp (at
//   most 3 times);
// - RadioTakeOne from a 26 s riddle, a 5 s line and a 3 s bed against
//   DecodeAll of the three media (at most 3 times).
// Read each pair as a ratio of their times. The log is silenced: the take
// one's line would otherwise go to the terminal on every iteration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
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
BENCHMARK(BM_DecodeAllThree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RadioTakeOne)->Unit(benchmark::kMillisecond);

}  // namespace
