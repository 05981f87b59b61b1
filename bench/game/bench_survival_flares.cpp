// The night's flares' Update on the tests' night street with 20 burning flares
// (16 lying among the enemies, 4 in flight), half of them spraying sparks
// this tick, and 36 standing enemies, eight of them on a lying flare, beside
// a bare loop that moves 20 points under gravity and measures each one's
// ground distance to 36 points (BM_Reference_GravityDistances): at most 3x. Both
// start each pass from the same copy of their records, so every pass does
// the same work; each checks what it leaves: the flares' sparks, the burn
// timers of the enemies in reach, the pairs within reach.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "core/log.h"
#include "game/survival/flares/survival_flares.h"
#include "game/survival/survival_night.h"
#include "support/survival/night_street.h"

namespace {

using hv::game::Flare;

constexpr float kTick = 1.0f / 60.0f;
constexpr int kFlares = 20, kLying = 16, kEnemies = 36;
constexpr std::uint32_t kSeed = 0x5EED2014u;
constexpr float kReach = 1.3f;

struct Street {
  hv::test::NightStreet street;
  hv::game::SurvivalNight& night = street.Night();
  std::vector<Flare> flares;
  std::size_t sparks = 0;     // what one pass sprays
  float burnt = 0.0f;         // the burn timers' sum one pass leaves
  std::size_t inReach = 0;    // enemy and lying-flare pairs within reach
  Street() {
    hv::SetLogSilenced(true);
    street.game.player->Warp({0.0f, 0.0f, 60.0f}, 0.0f);
    night.Start(0, 1, hv::game::NightStart::FirstWave);
    night.enemies.clear();
    // Six rows of six, 2 m apart, north of the player.
    for (int i = 0; i < kEnemies; ++i) {
      hv::game::SurvivalNight::Enemy e;
      e.id = 21761u + static_cast<std::uint32_t>(i);
      e.position = {-5.0f + 2.0f * static_cast<float>(i % 6), 0.0f, 70.0f + 2.0f * static_cast<float>(i / 6)};
      e.hp = e.maxHp = 100.0f;
      e.state = static_cast<std::uint8_t>(hv::game::SurvivalNight::EnemyState::Approaching);
      e.sink = 0.0f;
      night.enemies.push_back(e);
    }
    for (int i = 0; i < kFlares; ++i) {
      Flare f;
      f.id = 900 + i;
      f.age = 2.0f + 0.5f * static_cast<float>(i);
      f.sparkTimer = i % 2 == 0 ? 0.0f : 0.04f;  // half spray this tick
      if (i < kLying) {
        // Every other lying flare at an enemy's feet, the others between rows.
        const auto& e = night.enemies[static_cast<std::size_t>(i * 2)];
        f.position = e.position + (i % 2 == 0 ? glm::vec3(0.4f, 0.015f, 0.3f) : glm::vec3(1.0f, 0.015f, 1.0f));
        f.landed = true;
      } else {
        f.position = {-3.0f + static_cast<float>(i - kLying), 2.5f, 68.0f};
        f.velocity = {0.5f, 2.0f, 6.0f};
        f.spin = {3.0f, 0.0f, -4.0f};
      }
      f.ground = 0.0f;
      flares.push_back(f);
    }
    Reset();
    night.litFlares.Update(kTick);
    sparks = night.bits.size();
    for (const auto& e : night.enemies) burnt += e.flareBurn;
    for (const Flare& f : flares)
      for (const auto& e : night.enemies)
        inReach += f.landed && std::hypot(f.position.x - e.position.x, f.position.z - e.position.z) <= kReach;
  }
  void Reset() {
    night.litFlares.Clear();
    for (const Flare& f : flares) night.litFlares.Place(f);
    for (auto& e : night.enemies) e.flareBurn = 0.0f;
    night.bits.clear();
    night.enemySounds.clear();
    night.tickSoundSets.clear();
    night.tickSteps.clear();
    night.rngState = kSeed;
    night.nextId = 5000;
  }
};

Street& Shared() {
  static Street s;
  return s;
}

void BM_UpdateFlares(benchmark::State& state) {
  Street& s = Shared();
  if (s.sparks < 20 || s.burnt <= 0.0f) {
    state.SkipWithError("the set-up sprays no sparks or burns nobody");
    return;
  }
  for (auto _ : state) {
    s.Reset();
    s.night.litFlares.Update(kTick);
    float burnt = 0.0f;
    for (const auto& e : s.night.enemies) burnt += e.flareBurn;
    if (s.night.bits.size() != s.sparks || s.night.litFlares.size() != kFlares || burnt != s.burnt) {
      state.SkipWithError("UpdateFlares left other sparks, flares or burns");
      return;
    }
  }
}
BENCHMARK(BM_UpdateFlares);

void BM_Reference_GravityDistances(benchmark::State& state) {
  Street& s = Shared();
  struct Point {
    glm::vec3 position, velocity;
  };
  std::vector<Point> start, points;
  for (const Flare& f : s.flares) start.push_back({f.position, f.velocity});
  std::vector<glm::vec3> feet;
  for (const auto& e : s.night.enemies) feet.push_back(e.position);
  std::vector<float> timers(feet.size());
  points.reserve(start.size());
  // Every point moved, then measured against every foot.
  const auto pass = [&] {
    points = start;
    for (float& t : timers) t = 0.0f;
    std::size_t near = 0;
    for (Point& p : points) {
      p.velocity.y -= 9.8f * kTick;
      p.position += p.velocity * kTick;
      for (std::size_t i = 0; i < feet.size(); ++i) {
        const float dx = feet[i].x - p.position.x, dz = feet[i].z - p.position.z;
        if (dx * dx + dz * dz > kReach * kReach) continue;
        timers[i] += kTick;
        ++near;
      }
    }
    return near;
  };
  const std::size_t want = pass();
  if (want < s.inReach) {
    state.SkipWithError("the bare loop misses the pairs in reach");
    return;
  }
  for (auto _ : state) {
    const std::size_t near = pass();
    benchmark::DoNotOptimize(points.data());
    benchmark::DoNotOptimize(timers.data());
    if (near != want) {
      state.SkipWithError("the bare loop found other pairs in reach");
      return;
    }
  }
}
BENCHMARK(BM_Reference_GravityDistances);

}  // namespace
