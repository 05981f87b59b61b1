// The survival night's UpdateBits on the tests' night street with 4,096 bits
// of every kind (some landing this tick, some long at rest) and the full 72
// marks, beside a bare loop that steps the same bits under gravity and
// copies the survivors (BM_Reference_GravityCopy): at most 3x. Both start
// each pass from the same copy of the bits, so every pass does the same
// work; each checks the survivors it leaves.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/log.h"
#include "game/survival/survival_night.h"
#include "support/survival/night_street.h"

namespace {

using hv::game::Bit;
using hv::game::Mark;

constexpr float kTick = 1.0f / 60.0f;
constexpr int kBits = 4096;

struct Street {
  hv::test::NightStreet street;
  hv::game::SurvivalNight& night = street.Night();
  std::vector<Bit> bits;
  std::vector<Mark> marks;
  Street() {
    hv::SetLogSilenced(true);
    street.game.player->Warp({0.0f, 0.0f, 60.0f}, 0.0f);
    night.Start(0, 1, hv::game::NightStart::FirstWave);
    for (int i = 0; i < kBits; ++i) {
      Bit b;
      b.kind = static_cast<std::uint8_t>(i % 9);
      b.id = i;
      // One in eight a hair above its floor (it lands this tick), the rest in the air.
      const float height = i % 8 == 0 ? 0.001f : 0.3f + 0.002f * static_cast<float>(i % 500);
      b.position = {-10.0f + 0.005f * static_cast<float>(i), height, 60.0f};
      b.velocity = {0.5f, i % 8 == 0 ? -1.0f : 1.0f, -0.3f};
      b.spin = i % 3 == 0 ? glm::vec3(0.0f) : glm::vec3(4.0f, 1.0f, 2.0f);
      b.landings = i % 16 == 1 ? 3 : 0;  // some long at rest
      b.lifetime = 5.0f;
      b.age = i % 32 == 5 ? 4.999f : 0.0f;  // a few end this tick
      bits.push_back(b);
    }
    for (int i = 0; i < 72; ++i) {
      Mark m;
      m.kind = i < 48 ? 1 : static_cast<std::uint8_t>(i % 2 == 0 ? 0 : 2);
      m.id = 10000 + i;
      m.fade = 0.5f;
      m.age = static_cast<float>(i % 30);
      marks.push_back(m);
    }
  }
};

Street& Shared() {
  static Street s;
  return s;
}

// What both loops must leave: the bits that do not land or end this tick.
std::size_t SurvivorsOf(const std::vector<Bit>& bits) {
  std::size_t n = 0;
  for (const Bit& b : bits) {
    const bool ends = b.age + kTick >= b.lifetime;
    const bool lands = b.position.y + (b.velocity.y - 9.8f * kTick) * kTick <= b.floor &&
                       (b.kind == 3 || (b.kind == 4 && b.landings <= 2));
    n += ends || lands ? 0 : 1;
  }
  return n;
}

void BM_UpdateBits(benchmark::State& state) {
  Street& s = Shared();
  const std::size_t survivors = SurvivorsOf(s.bits);
  for (auto _ : state) {
    s.night.bits = s.bits;
    s.night.marks = s.marks;
    s.night.enemySounds.clear();
    s.night.tickSoundSets.clear();
    s.night.UpdateBits(kTick);
    if (s.night.bits.size() != survivors || s.night.marks.size() < 72 || s.night.bits.back().id != kBits - 1) {
      state.SkipWithError("UpdateBits left other survivors");
      return;
    }
  }
}
BENCHMARK(BM_UpdateBits);

void BM_Reference_GravityCopy(benchmark::State& state) {
  Street& s = Shared();
  const std::size_t survivors = SurvivorsOf(s.bits);
  std::vector<Bit> stepped, kept;
  stepped.reserve(s.bits.size());
  kept.reserve(s.bits.size());
  for (auto _ : state) {
    stepped = s.bits;
    kept.clear();
    for (Bit& b : stepped) {
      b.velocity.y -= 9.8f * kTick;
      b.position += b.velocity * kTick;
      b.age += kTick;
      const bool lands = b.position.y <= b.floor && (b.kind == 3 || (b.kind == 4 && b.landings <= 2));
      if (b.age < b.lifetime && !lands) kept.push_back(b);
    }
    benchmark::DoNotOptimize(kept.data());
    if (kept.size() != survivors) {
      state.SkipWithError("the bare loop left other survivors");
      return;
    }
  }
}
BENCHMARK(BM_Reference_GravityCopy);

}  // namespace
