// The survival enemies' tick on the tests' night street: UpdateEnemies with
// 36 enemies (frozen in place, so every tick does the same work: timers,
// speed scale, recoil springs, the way and side-step probes, spacing and the
// street's bounds) beside a bare walk of the same 36 records, each read, its
// position stepped and its bone palette copied (BM_Reference_BareWalk36): at
// most 200x. With 12 enemies beside 36, t(36)/t(12) at most 3.5 (the spacing
// pass is quadratic). The stage test of the same 36 enemies alone (each
// body's sphere against the walk mesh, BM_StageTest36), which the tick runs
// once per enemy: t(BM_StageTest36)/t(BM_UpdateEnemies/36) at most 0.3, a
// tick at most 1.3x the tick without it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/log.h"
#include "bare_walk.h"
#include "game/survival/survival_night.h"
#include "support/survival/night_street.h"

namespace {

using hv::bench::BareWalkStep;

constexpr glm::vec3 kPlayer(0.0f, 0.0f, 60.0f);
constexpr float kTick = 1.0f / 60.0f;
constexpr std::size_t kBones = 40;

struct Street {
  hv::test::NightStreet street;
  hv::game::SurvivalNight& night = street.Night();
  Street() {
    hv::SetLogSilenced(true);
    street.game.player->Warp(kPlayer, 0.0f);
    street.game.player->eye = kPlayer + glm::vec3(0.0f, 1.6f, 0.0f);
    night.Start(0, 1, hv::game::NightStart::FirstWave);
    night.frozen = true;
    for (auto& slot : night.poseSlots) slot.assign(kBones, glm::mat4(1.0f));
    night.UpdateEnemies(kTick);  // builds the way graph once
  }
  // `count` enemies of three kinds on a grid 6 to 10.5 m north of the
  // player, spread over the whole grid for any count, so that 12 and 36 face
  // the same mix of ray lengths.
  void Fill(int count) {
    night.enemies.clear();
    for (int n = 0; n < count; ++n) {
      const int i = (n * 13) % 36;
      hv::game::SurvivalNight::Enemy e;
      e.id = 21760u + static_cast<std::uint32_t>(n);
      e.kind = static_cast<std::uint8_t>(n % 3);
      e.position = {-7.5f + 1.5f * static_cast<float>(i % 11), 0.0f, 66.0f + 1.5f * static_cast<float>(i / 11)};
      e.hp = e.maxHp = 80.0f;
      e.speed = 1.8f;
      e.state = static_cast<std::uint8_t>(hv::game::SurvivalNight::EnemyState::Approaching);
      e.sink = 0.0f;
      e.poseSlot = static_cast<std::uint64_t>(n);
      e.lean = {0.2f, 0.1f, 0.1f};
      night.enemies.push_back(e);
    }
  }
};

Street& Shared() {
  static Street s;
  return s;
}

void BM_UpdateEnemies(benchmark::State& state) {
  Street& s = Shared();
  const int count = static_cast<int>(state.range(0));
  s.Fill(count);
  for (auto _ : state) {
    s.night.UpdateEnemies(kTick);
    const auto& e = s.night.enemies;
    if (static_cast<int>(e.size()) != count || !std::isfinite(e.back().position.x) || e.back().position.z < 23.0f) {
      state.SkipWithError("the enemies were lost or left the street");
      return;
    }
  }
}
BENCHMARK(BM_UpdateEnemies)->Arg(12)->Arg(36);

void BM_StageTest36(benchmark::State& state) {
  Street& s = Shared();
  s.Fill(36);
  s.night.UpdateEnemies(kTick);
  const std::vector<hv::game::SurvivalNight::Enemy> before = s.night.enemies;
  for (auto _ : state) {
    for (hv::game::SurvivalNight::Enemy& e : s.night.enemies) s.night.KeepOutOfStage(e);
    // In the open every body stays where it stood.
    if (s.night.enemies.back().position != before.back().position ||
        s.night.enemies.front().position != before.front().position) {
      state.SkipWithError("the stage test moved an enemy in the open");
      return;
    }
  }
}
BENCHMARK(BM_StageTest36);

void BM_Reference_BareWalk36(benchmark::State& state) {
  Street& s = Shared();
  s.Fill(36);
  std::vector<glm::mat4> palette(kBones);
  float sign = 1.0f;
  for (auto _ : state) {
    const float sum = BareWalkStep(s.night, palette, sign, kTick);
    benchmark::DoNotOptimize(palette.data());
    if (!std::isfinite(sum)) {
      state.SkipWithError("the walk lost its records");
      return;
    }
  }
}
BENCHMARK(BM_Reference_BareWalk36);

}  // namespace
