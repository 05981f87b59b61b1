// A shove landing among 36 dolls in reach on the tests' night street, read
// against two references of the same run:
// - the 36 line-of-sight casts it makes timed alone (at most 1.5x);
// - those casts and the blood of its two hits written out plainly (drops,
//   sprays, the floor's and the splat's casts, the stains), checked to throw
//   the very blood the shove throws (at most 1.5x).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "game/survival/survival_night.h"
#include "plain_blood.h"
#include "support/survival/night_street.h"

namespace {

constexpr glm::vec3 kFeet(0.0f, 0.0f, 60.0f);
constexpr float kDegree = 3.14159265f / 180.0f;

struct Street {
  hv::test::NightStreet street;
  hv::game::SurvivalNight& night = street.Night();
  hv::Camera camera;
  Street() {
    hv::SetLogSilenced(true);
    night.Start(0, 1, hv::game::NightStart::FirstWave);
    street.game.player->Warp(kFeet, 0.0f);
    night.enemies.clear();
    // Six rings of six dolls in the shove's cone, 0.8 m to 2.1 m off, each a
    // centimetre farther than the one before it in its ring.
    for (int ring = 0; ring < 6; ++ring) {
      for (int i = 0; i < 6; ++i) {
        hv::game::SurvivalNight::Enemy e;
        e.id = static_cast<std::uint32_t>(100 + 6 * ring + i);
        const float d = 0.8f + 0.25f * static_cast<float>(ring) + 0.01f * static_cast<float>(i);
        const float a = (-30.0f + 12.0f * static_cast<float>(i)) * kDegree;
        e.position = kFeet + d * glm::vec3(std::sin(a), 0.0f, -std::cos(a));
        e.state = static_cast<std::uint8_t>(hv::game::SurvivalNight::EnemyState::Approaching);
        e.sink = 0.0f;
        night.enemies.push_back(e);
      }
    }
    camera.position = kFeet + glm::vec3(0.0f, 1.6f, 0.0f);
  }
  // The state the landing starts from in every sample.
  void Reset() {
    Heal();
    night.meleePipe = false;
    night.meleeKick = night.hitStop = 0.0f;
    night.bits.clear();
    night.marks.clear();
    night.tickSteps.clear();
    night.tickSoundSets.clear();
    night.enemySounds.clear();
  }
  void Heal() {
    for (hv::game::SurvivalNight::Enemy& e : night.enemies) {
      e.hp = e.maxHp = 1e9f;
      e.knockback = glm::vec3(0.0f);
      e.stunTime = e.shoveTime = 0.0f;
      e.leanVelocity = glm::vec3(0.0f);
      e.state = static_cast<std::uint8_t>(hv::game::SurvivalNight::EnemyState::Approaching);
    }
  }
};

Street& Shared() {
  static Street s;
  return s;
}

// The sight lines from the eye to every doll's aim point: how many are clear.
int SightCasts(Street& s) {
  const glm::vec3 eye = kFeet + glm::vec3(0.0f, 1.3f, 0.0f);
  int clear = 0;
  for (const hv::game::SurvivalNight::Enemy& e : s.night.enemies) {
    const glm::vec3 to = e.position + glm::vec3(0.0f, 1.1f, 0.0f) - eye;
    const float apart = glm::length(to);
    hv::game::RayHit wall;
    clear += s.street.game.walkCollision.Raycast(eye, to / apart, apart - 0.3f, wall, false) ? 0 : 1;
  }
  return clear;
}

void BM_Reference_SightCastsAlone(benchmark::State& state) {
  Street& s = Shared();
  for (auto _ : state) {
    const int clear = SightCasts(s);
    if (clear != 36) {
      state.SkipWithError("a sight line was blocked");
      return;
    }
    benchmark::DoNotOptimize(clear);
  }
}
BENCHMARK(BM_Reference_SightCastsAlone);

void BM_ShoveLands(benchmark::State& state) {
  Street& s = Shared();
  hv::game::SurvivalNight& night = s.night;
  // The reset (36 records, a few cleared lists) is a small share of the landing.
  for (auto _ : state) {
    s.Reset();
    night.LandMelee(s.camera);
    // The two nearest: the first two of the nearest ring.
    if (night.enemies[0].knockback == glm::vec3(0.0f) || night.enemies[1].knockback == glm::vec3(0.0f) ||
        night.enemies[2].knockback != glm::vec3(0.0f) ||
        night.meleeKick != 0.3f) {
      state.SkipWithError("the shove did not land on the two nearest");
      return;
    }
  }
}
BENCHMARK(BM_ShoveLands);

void BM_Reference_SightCastsAndBlood(benchmark::State& state) {
  Street& s = Shared();
  hv::game::SurvivalNight& night = s.night;
  // The shove's own blood, for the plain form to throw again from the same
  // state of the random stream.
  s.Reset();
  const std::uint32_t start = night.rngState;
  night.LandMelee(s.camera);
  const std::vector<hv::game::Bit> shoveBits = night.bits;
  const std::vector<hv::game::Mark> shoveStains = night.marks;
  if (shoveBits.empty() || shoveStains.size() != 2) {
    state.SkipWithError("the shove threw no blood");
    return;
  }
  std::vector<hv::bench::PlainBit> bits;
  std::vector<hv::bench::PlainStain> stains;
  bits.reserve(shoveBits.size());
  stains.reserve(shoveStains.size());
  bool checked = false;
  for (auto _ : state) {
    s.Heal();
    bits.clear();
    stains.clear();
    const int clear = SightCasts(s);
    // The two nearest dolls, each hit for 12 at its chest along the line
    // from the camera.
    hv::bench::PlainStream r{start};
    for (std::size_t n = 0; n < 2; ++n) {
      const glm::vec3 h = night.enemies[n].position + glm::vec3(0.0f, 1.2f, 0.0f);
      const glm::vec3 d = glm::normalize(h - s.camera.position);
      r.Next();  // the hit's twist of the body
      hv::bench::PlainBlood(s.street.game.walkCollision, r, h, d, false, hv::bench::PlainBloodFactor(12.0f), bits,
                            stains);
    }
    if (clear != 36 || (!checked && !hv::bench::SameBlood(bits, stains, shoveBits, shoveStains))) {
      state.SkipWithError("the plain blood differs from the shove's");
      return;
    }
    checked = true;
    benchmark::DoNotOptimize(bits.data());
  }
}
BENCHMARK(BM_Reference_SightCastsAndBlood);

}  // namespace
