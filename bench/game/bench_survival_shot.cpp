// A double-barrelled shot (12 pellets) into 36 enemies on the tests' night
// street, read against two references of the same run:
// - its pellets' enemy tests and wall casts timed alone (at most 1.5x);
// - the shot's own heavy work written out plainly: the same pellets with
//   their wall casts and enemy tests, each hit's blood (drops, sprays, the
//   floor's and the splat's casts, the stain) and the gunshot's survey of
//   the street (59 probe casts and a confirming cast per wall), checked to
//   throw the very blood the shot throws (at most 1.5x). That work alone
//   already takes several times the pellets' casts: this share is the
//   shot's, not the code's. The survey's casts are also timed by themselves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "game/survival/survival_media.h"
#include "game/survival/survival_night.h"
#include "plain_blood.h"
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
  // The state the shot starts from in every sample.
  void Reset() {
    Heal();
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
    s.Reset();
    night.Fire(s.camera);
    if (night.shotsHit != 1 || night.weapons[5].clip != 1) {
      state.SkipWithError("the shot did not hit");
      return;
    }
  }
}
BENCHMARK(BM_DoubleShot);

// The street's collision and the night's obstacle boxes, nearest first.
bool StreetCast(Street& s, const glm::vec3& o, const glm::vec3& d, float most, float& distance,
                glm::vec3& normal) {
  bool hit = false;
  float nearest = most;
  hv::game::RayHit wall;
  if (s.street.game.walkCollision.Raycast(o, d, most, wall, false)) {
    hit = true;
    nearest = wall.distance;
    normal = wall.normal;
  }
  for (const hv::game::ObstacleBox& box : s.night.obstacleBoxes) {
    float t = 0.0f;
    glm::vec3 face(0.0f);
    if (hv::game::RayHitsBox(box, o, d, nearest, t, face)) {
      hit = true;
      nearest = t;
      normal = face;
    }
  }
  if (hit) distance = nearest;
  return hit;
}

// The gunshot's survey casts: the five rings of probes over the upper half,
// then a cast back along each facing wall's normal to confirm it. Returns
// the walls kept.
int SurveyCasts(Street& s, const glm::vec3& origin, const glm::vec3& forward, const glm::vec3& right) {
  struct Ring {
    float elevation;
    int count;
  };
  constexpr Ring kRings[] = {{0.0f, 24}, {0.35f, 16}, {0.79f, 12}, {1.22f, 6}, {1.5707963f, 1}};
  constexpr float kTurn = 6.2831853f;
  const glm::vec3 f = hv::bench::PlainUnit(glm::vec3(forward.x, 0.0f, forward.z));
  const glm::vec3 side = hv::bench::PlainUnit(glm::vec3(right.x, 0.0f, right.z));
  struct Probe {
    glm::vec3 d, n;
    float r;
  };
  Probe probes[59];
  int kept = 0;
  for (const Ring& ring : kRings) {
    const float h = ring.count > 1 && ring.elevation > 0.5f ? 0.5f : 0.0f;
    for (int i = 0; i < ring.count; ++i) {
      const float a = (static_cast<float>(i) + h) * kTurn / static_cast<float>(ring.count);
      const glm::vec3 d = std::cos(ring.elevation) * (std::cos(a) * f + std::sin(a) * side) +
                          std::sin(ring.elevation) * glm::vec3(0.0f, 1.0f, 0.0f);
      float r = 0.0f;
      glm::vec3 n(0.0f);
      if (!StreetCast(s, origin, d, 120.0f, r, n) || r < 0.05f) continue;
      probes[kept++] = {d, glm::dot(d, n) > 0.0f ? -n : n, r};
    }
  }
  struct Wall {
    glm::vec3 n;
    float p;
  };
  Wall walls[59];
  int accepted = 0;
  for (int i = 0; i < kept; ++i) {
    const Probe& probe = probes[i];
    const float c = glm::dot(probe.d, probe.n);
    if (c > -0.25f || std::abs(probe.n.y) > 0.6f) continue;
    const float p = -c * probe.r;
    bool known = false;
    for (int w = 0; w < accepted && !known; ++w)
      known = glm::dot(probe.n, walls[w].n) > 0.97f && std::abs(p - walls[w].p) < 0.8f;
    if (known) continue;
    float back = 0.0f;
    glm::vec3 unused(0.0f);
    if (!StreetCast(s, origin, -probe.n, p + 1.0f, back, unused) || std::abs(back - p) > 0.6f) continue;
    walls[accepted++] = {probe.n, p};
  }
  return accepted;
}

void BM_Reference_ShotWorkWrittenOut(benchmark::State& state) {
  Street& s = Shared();
  hv::game::SurvivalNight& night = s.night;
  hv::game::CollisionMesh& walls = s.street.game.walkCollision;
  // The shot's own blood, for the plain form to throw again.
  s.Reset();
  night.Fire(s.camera);
  const std::vector<hv::game::Bit> shotBits = night.bits;
  std::vector<hv::game::Mark> shotStains;
  for (const hv::game::Mark& m : night.marks)
    if (m.kind != 1) shotStains.push_back(m);

  if (shotBits.empty() || shotStains.empty()) {
    state.SkipWithError("the shot threw no blood");
    return;
  }
  const hv::game::WeaponRow stats = night.WeaponStats(5);
  const glm::vec3 forward = s.camera.Forward();
  const glm::vec3 right(std::cos(s.camera.yaw), 0.0f, -std::sin(s.camera.yaw));
  const glm::vec3 up = glm::cross(right, forward);
  const float headFactor = 1.5f * (1.0f + 0.25f * static_cast<float>(night.boonRanks[12]));
  std::vector<hv::bench::PlainBit> bits;
  std::vector<hv::bench::PlainStain> stains;
  bits.reserve(shotBits.size());
  stains.reserve(shotStains.size());
  int expectedWalls = -1;
  for (auto _ : state) {
    s.Heal();
    night.bloom = 0.0f;
    bits.clear();
    stains.clear();
    hv::bench::PlainStream r{kState};
    r.Next();  // the muzzle flash's turn
    r.Next();  // and its size
    const float spread = night.AimSpread();
    bool anyHit = false;
    for (int i = 0; i < stats.pellets; ++i) {
      const float a = 6.2831853f * r.Next();
      const float radius = std::sqrt(r.Next()) * spread;
      const glm::vec3 d = glm::normalize(forward + (std::cos(a) * right + std::sin(a) * up) * radius);
      hv::game::RayHit wall;
      const float length = walls.Raycast(kEye, d, stats.range, wall, false) ? wall.distance : stats.range;
      hv::game::SurvivalNight::Enemy* enemy = nullptr;
      float distance = 0.0f;
      bool head = false;
      if (!night.RayHitEnemy(kEye, d, length, nullptr, enemy, distance, head)) continue;
      const float t = std::clamp((distance - 7.0f) / 18.0f, 0.0f, 1.0f);
      const float amount = (1.0f - 0.85f * t * t * (3.0f - 2.0f * t)) * stats.damage * (head ? headFactor : 1.0f);
      r.Next();  // the hit's twist of the body
      hv::bench::PlainBlood(walls, r, kEye + d * distance, d, head, hv::bench::PlainBloodFactor(amount), bits,
                            stains);
      if (anyHit) r.Next();  // whether a later pellet's hit sounds
      anyHit = true;
    }
    const int kept = SurveyCasts(s, s.camera.position, forward, right);
    if (expectedWalls < 0) {
      if (!hv::bench::SameBlood(bits, stains, shotBits, shotStains)) {
        state.SkipWithError("the plain blood differs from the shot's");
        return;
      }
      expectedWalls = kept;
    } else if (kept != expectedWalls || bits.size() != shotBits.size()) {
      state.SkipWithError("the plain shot changed");
      return;
    }
    benchmark::DoNotOptimize(bits.data());
  }
}
BENCHMARK(BM_Reference_ShotWorkWrittenOut);

// The survey's casts by themselves, the largest share of the work above.
void BM_Reference_SurveyCastsAlone(benchmark::State& state) {
  Street& s = Shared();
  const glm::vec3 forward = s.camera.Forward();
  const glm::vec3 right(std::cos(s.camera.yaw), 0.0f, -std::sin(s.camera.yaw));
  int expected = -1;
  for (auto _ : state) {
    const int kept = SurveyCasts(s, s.camera.position, forward, right);
    if (kept == 0 || (expected >= 0 && kept != expected)) {
      state.SkipWithError("the survey found other walls");
      return;
    }
    expected = kept;
  }
}
BENCHMARK(BM_Reference_SurveyCastsAlone);

}  // namespace
