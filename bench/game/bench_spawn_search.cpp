// The survival spawn search on the tests' night street, its 24 tries all
// failing (the player stands 2 m above the ground, so every floor the tries
// hit is too far below), beside the same 24 footprint tests and ray casts
// timed alone: at most 1.5x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/log.h"
#include "game/stages/street_footprints.h"
#include "game/survival/survival_night.h"
#include "support/survival/night_street.h"

namespace {

constexpr glm::vec3 kPlayer(-1.0f, 2.0f, 100.0f);
constexpr std::uint32_t kState = 0x2468ACEu;

struct Street {
  hv::test::NightStreet street;
  hv::game::SurvivalNight& night = street.Night();
  Street() {
    hv::SetLogSilenced(true);
    night.Start(0, 1, hv::game::NightStart::FirstWave);
    street.game.player->Warp(kPlayer, 0.0f);
    street.game.player->body.position = kPlayer;
  }
};

Street& Shared() {
  static Street s;
  return s;
}

float Draw(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return static_cast<float>(state >> 8) / 16777216.0f;
}

// The 24 points the search tries from kState (its draws: the side, the
// distance and x of each try).
std::array<glm::vec2, 24> TriedPoints() {
  std::array<glm::vec2, 24> points{};
  std::uint32_t state = kState;
  for (glm::vec2& p : points) {
    const float side = Draw(state) < 0.6f ? 1.0f : -1.0f;
    float z = kPlayer.z + side * (20.0f + Draw(state) * 13.0f);
    z = std::clamp(z, 25.0f, 187.0f);
    p = {-7.0f + 11.5f * Draw(state), z};
  }
  return points;
}

void BM_Reference_SpawnCastsAlone(benchmark::State& state) {
  Street& s = Shared();
  const std::array<glm::vec2, 24> points = TriedPoints();
  const auto areas = hv::game::BlockedAreas();
  int hits = -1;
  for (auto _ : state) {
    int n = 0;
    for (const glm::vec2& p : points) {
      if (std::any_of(areas.begin(), areas.end(), [&](const hv::game::BlockedArea& a) { return a.Contains(p.x, p.y); }))
        continue;
      hv::game::RayHit hit;
      n += s.street.game.walkCollision.Raycast({p.x, kPlayer.y + 3.0f, p.y}, {0.0f, -1.0f, 0.0f}, 6.0f, hit, false);
      benchmark::DoNotOptimize(hit);
    }
    if (n == 0 || (hits >= 0 && n != hits)) {
      state.SkipWithError("the casts hit differently");
      return;
    }
    hits = n;
  }
}
BENCHMARK(BM_Reference_SpawnCastsAlone);

void BM_FindSpawnPointFailing(benchmark::State& state) {
  Street& s = Shared();
  for (auto _ : state) {
    s.night.rngState = kState;
    glm::vec3 point;
    if (s.night.FindSpawnPoint(point, 20.0f, 33.0f) || s.night.rngState == kState) {
      state.SkipWithError("the search found a point or did not try");
      return;
    }
    benchmark::DoNotOptimize(point);
  }
}
BENCHMARK(BM_FindSpawnPointFailing);

}  // namespace
