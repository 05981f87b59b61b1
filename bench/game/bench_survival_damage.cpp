// The survival night's fight on the tests' night street.
// - BM_NightTick: the night's whole tick (Update) with 12 or 36 enemies
//   closing on and striking an unhurt player, beside a bare walk of the same
//   36 records, each read, its position stepped and its bone palette copied
//   (BM_Reference_BareWalk36): at most 400x; t(36)/t(12) at most 3.5.
// - BM_RayHitEnemy: one shot's enemy test through 36 posed enemies with
//   body capsules, beside the same ray through RayCapsule against every
//   capsule, a sphere test of every head and a slab test of every box with
//   no early out (BM_Reference_EveryShape36): at most 1.2x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "bare_walk.h"
#include "game/survival/survival_night.h"
#include "render/models/model_cache.h"
#include "support/survival/night_street.h"

namespace {

using hv::bench::BareWalkStep;

using hv::game::SurvivalNight;
constexpr glm::vec3 kPlayer(0.0f, 0.0f, 60.0f);
constexpr float kTick = 1.0f / 60.0f;
constexpr std::size_t kBones = 40;

struct Street {
  hv::test::NightStreet street;
  SurvivalNight& night = street.Night();
  hv::InputState input;
  hv::Camera camera;
  hv::ModelEntry doll;
  Street() {
    hv::SetLogSilenced(true);
    street.game.player->Warp(kPlayer, 0.0f);
    street.game.player->eye = kPlayer + glm::vec3(0.0f, 1.6f, 0.0f);
    night.Start(0, 1, hv::game::NightStart::FirstWave);
    night.waveState = hv::game::WaveState::Fighting;
    night.wave = night.wavePlan.wave = 1;
    night.enemiesLeft = 0;
    night.unhurt = true;
    camera.position = kPlayer + glm::vec3(0.0f, 1.6f, 0.0f);
    for (auto& slot : night.poseSlots) slot.assign(kBones, glm::mat4(1.0f));
    // A body of ten capsules up a column of bones, 0.15 m apart.
    for (std::size_t b = 0; b < kBones; ++b) {
      doll.skeleton.names.push_back("B" + std::to_string(b));
      doll.skeleton.parents.push_back(static_cast<std::int16_t>(b) - 1);
      doll.skeleton.bindPositions.push_back({0.0f, 0.15f * static_cast<float>(b % 11), 0.0f});
    }
    doll.skeleton.bindOffsets = doll.skeleton.bindPositions;
  }
  void Clear() {
    night.tickSteps.clear();
    night.tickSoundSets.clear();
    night.enemySounds.clear();
    night.playerHits.clear();
  }
  // `count` enemies of three kinds on a grid 6 to 10.5 m north of the
  // player, spread over the whole grid for any count.
  void Fill(int count, bool posed) {
    night.enemies.clear();
    night.dollModel = posed ? &doll : nullptr;
    night.dollCapsules.clear();
    if (posed)
      for (std::int32_t c = 0; c < 10; ++c) night.dollCapsules.push_back({c, c + 1, 0.09f});
    for (int n = 0; n < count; ++n) {
      const int i = (n * 13) % 36;
      SurvivalNight::Enemy e;
      e.id = 21760u + static_cast<std::uint32_t>(n);
      e.kind = static_cast<std::uint8_t>(n % 3);
      e.position = {-7.5f + 1.5f * static_cast<float>(i % 11), 0.0f, 66.0f + 1.5f * static_cast<float>(i / 11)};
      e.yaw = 3.14159f;
      e.hp = e.maxHp = 1e9f;
      e.speed = 1.8f;
      e.damage = 10.0f;
      e.state = static_cast<std::uint8_t>(SurvivalNight::EnemyState::Approaching);
      e.sink = 0.0f;
      e.poseSlot = static_cast<std::uint64_t>(n);
      e.headPoint = e.position + glm::vec3(0.0f, 1.6f, 0.0f);
      e.headRadius = 0.12f;
      night.enemies.push_back(e);
    }
  }
};

Street& Shared() {
  static Street s;
  return s;
}

void BM_NightTick(benchmark::State& state) {
  Street& s = Shared();
  const int count = static_cast<int>(state.range(0));
  s.Fill(count, false);
  // Let them close in and start their blows before timing.
  for (int i = 0; i < 240; ++i) {
    s.night.Update(kTick, s.input, s.camera);
    s.Clear();
  }
  for (auto _ : state) {
    s.night.Update(kTick, s.input, s.camera);
    s.Clear();
    const auto& e = s.night.enemies;
    if (static_cast<int>(e.size()) != count || !std::isfinite(e.back().position.x) || s.night.dead ||
        !s.night.active) {
      state.SkipWithError("the fight lost its enemies or its player");
      return;
    }
  }
}
BENCHMARK(BM_NightTick)->Arg(12)->Arg(36);

void BM_Reference_BareWalk36(benchmark::State& state) {
  Street& s = Shared();
  s.Fill(36, false);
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

// A shot up the street from the eye through the grid's middle column.
constexpr glm::vec3 kEye(0.0f, 1.3f, 60.0f);
const glm::vec3 kShot = glm::normalize(glm::vec3(0.01f, 0.0f, 1.0f));

void BM_RayHitEnemy(benchmark::State& state) {
  Street& s = Shared();
  s.Fill(36, true);
  std::uint32_t expected = 0;
  for (auto _ : state) {
    SurvivalNight::Enemy* hit = nullptr;
    float distance = 0.0f;
    bool head = false;
    const bool any = s.night.RayHitEnemy(kEye, kShot, 40.0f, nullptr, hit, distance, head);
    benchmark::DoNotOptimize(distance);
    if (!any || (expected != 0 && hit->id != expected)) {
      state.SkipWithError("the shot hit differently");
      return;
    }
    expected = hit->id;
  }
}
BENCHMARK(BM_RayHitEnemy);

void BM_Reference_EveryShape36(benchmark::State& state) {
  Street& s = Shared();
  s.Fill(36, true);
  // Every enemy's capsules in the world, its head and its box, placed once.
  struct Shapes {
    std::vector<glm::vec3> ends;
    glm::vec3 head, boxCentre, boxHalf;
  };
  std::vector<Shapes> shapes;
  for (const SurvivalNight::Enemy& e : s.night.enemies) {
    Shapes out;
    const glm::mat4 world = s.night.EnemyMatrix(e, true);
    for (const hv::game::BodyCapsule& c : s.night.dollCapsules) {
      out.ends.push_back(glm::vec3(world * glm::vec4(s.doll.skeleton.bindPositions[static_cast<std::size_t>(c.a)], 1.0f)));
      out.ends.push_back(glm::vec3(world * glm::vec4(s.doll.skeleton.bindPositions[static_cast<std::size_t>(c.b)], 1.0f)));
    }
    out.head = e.headPoint;
    out.boxCentre = e.position + SurvivalNight::KindRow(e.kind).boxCentre;
    out.boxHalf = SurvivalNight::KindRow(e.kind).boxHalf;
    shapes.push_back(out);
  }
  float expected = -1.0f;
  for (auto _ : state) {
    float best = 40.0f;
    for (const Shapes& e : shapes) {
      for (std::size_t i = 0; i < e.ends.size(); i += 2) {
        const float t = SurvivalNight::RayCapsule(kEye, kShot, e.ends[i], e.ends[i + 1], 0.09f);
        if (t >= 0.0f) best = std::min(best, std::max(t, 0.01f));
      }
      const glm::vec3 oc = kEye - e.head;
      const float b = glm::dot(kShot, oc), disc = b * b - (glm::dot(oc, oc) - 0.0144f);
      if (disc >= 0.0f && -b + std::sqrt(disc) > 0.0f) best = std::min(best, std::max(-b - std::sqrt(disc), 0.01f));
      float enter = 0.0f, leave = best;
      for (int k = 0; k < 3; ++k) {
        const float o = kEye[k] - e.boxCentre[k];
        if (std::abs(kShot[k]) < 1e-7f) {
          if (std::abs(o) > e.boxHalf[k]) leave = -1.0f;
          continue;
        }
        float t0 = (-e.boxHalf[k] - o) / kShot[k], t1 = (e.boxHalf[k] - o) / kShot[k];
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
      }
      if (enter <= leave) best = std::min(best, std::max(enter, 0.01f));
    }
    benchmark::DoNotOptimize(best);
    if (!(best < 40.0f) || (expected >= 0.0f && best != expected)) {
      state.SkipWithError("the shapes were hit differently");
      return;
    }
    expected = best;
  }
}
BENCHMARK(BM_Reference_EveryShape36);

}  // namespace
