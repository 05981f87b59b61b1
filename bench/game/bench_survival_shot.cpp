// A double-barrelled shot (12 pellets) into 36 enemies on the tests' night
// street beside its pellets' enemy tests and wall casts timed alone: at most
// 1.5x.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "game/survival/survival_night.h"
#include "support/survival/night_street.h"

namespace {

constexpr glm::vec3 kEye(0.0f, 1.2f, 60.0f);
constexpr std::uint32_t kState = 0x5107u;

struct Street {
  hv::test::NightStreet street;
  hv::game::SurvivalNight& night = street.Night();
  hv::Camera camera;
  Street() {
    hv::SetLogSilenced(true);
    night.Start(0, 1, hv::game::NightStart::FirstWave);
    street.game.player->Warp({kEye.x, 0.0f, kEye.z}, 0.0f);
    night.enemies.clear();
    // Six rows of six dolls ahead, the nearest 4 m off.
    for (int row = 0; row < 6; ++row) {
      for (int column = 0; column < 6; ++column) {
        hv::game::SurvivalNight::Enemy e;
        e.id = static_cast<std::uint32_t>(100 + 6 * row + column);
        // Odd rows stand in the even rows' gaps.
        e.position = {-1.5f + 0.6f * static_cast<float>(column) + 0.3f * static_cast<float>(row % 2), 0.0f,
                      56.0f - 1.5f * static_cast<float>(row)};
        e.state = static_cast<std::uint8_t>(hv::game::SurvivalNight::EnemyState::Approaching);
        e.sink = 0.0f;
        e.headPoint = e.position + glm::vec3(0.0f, 1.6f, 0.0f);
        e.headRadius = 0.12f;
        night.enemies.push_back(e);
      }
    }
    night.weapons[5] = {true, 2, 0};
    night.SetWeapon(5);
    camera.position = kEye;
  }
  void Heal() {
    for (hv::game::SurvivalNight::Enemy& e : night.enemies) {
      e.hp = e.maxHp = 1e9f;
      e.knockback = glm::vec3(0.0f);
      e.stunTime = 0.0f;
    }
  }
};

Street& Shared() {
  static Street s;
  return s;
}

// Twelve pellet directions in the double's cone.
std::vector<glm::vec3> Pellets() {
  std::vector<glm::vec3> out;
  for (int i = 0; i < 12; ++i) {
    const float a = 0.5236f * static_cast<float>(i), r = 0.07f * std::sqrt(static_cast<float>(i % 4 + 1) / 4.0f);
    out.push_back(glm::normalize(glm::vec3(std::cos(a) * r, std::sin(a) * r, -1.0f)));
  }
  return out;
}

void BM_Reference_PelletCastsAlone(benchmark::State& state) {
  Street& s = Shared();
  const std::vector<glm::vec3> pellets = Pellets();
  int expected = -1;
  for (auto _ : state) {
    int hits = 0;
    for (const glm::vec3& d : pellets) {
      hv::game::RayHit wall;
      const bool walled = s.street.game.walkCollision.Raycast(kEye, d, 26.0f, wall, false);
      hv::game::SurvivalNight::Enemy* enemy = nullptr;
      float distance = 0.0f;
      bool head = false;
      hits += s.night.RayHitEnemy(kEye, d, walled ? wall.distance : 26.0f, nullptr, enemy, distance, head);
      benchmark::DoNotOptimize(distance);
    }
    if (hits < 6 || (expected >= 0 && hits != expected)) {
      state.SkipWithError("the pellets hit differently");
      return;
    }
    expected = hits;
  }
}
BENCHMARK(BM_Reference_PelletCastsAlone);

void BM_DoubleShot(benchmark::State& state) {
  Street& s = Shared();
  hv::game::SurvivalNight& night = s.night;
  // The reset (36 healths, a few cleared lists) is a small share of the shot;
  // the lists would grow by each hit's blood.
  for (auto _ : state) {
    s.Heal();
    night.rngState = kState;
    night.weapons[5].clip = 2;
    night.bloom = 0.0f;
    night.shotsHit = 0;
    night.tracers.clear();
    night.bits.clear();
    night.marks.clear();
    night.delayedSounds.clear();
    night.tickSteps.clear();
    night.tickSoundSets.clear();
    night.enemySounds.clear();
    night.Fire(s.camera);
    if (night.shotsHit != 1 || night.weapons[5].clip != 1) {
      state.SkipWithError("the shot did not hit");
      return;
    }
  }
}
BENCHMARK(BM_DoubleShot);

}  // namespace
