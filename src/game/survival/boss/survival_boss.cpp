// The bosses of the night's boss waves (survival_boss.h).
#include "game/survival/boss/survival_boss.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/survival_night.h"

namespace hv::game {

namespace {

using Enemy = SurvivalNight::Enemy;
using State = SurvivalNight::EnemyState;

constexpr std::uint8_t kCrawler = 1, kMother = 3, kNerith = 4, kGiant = 5;
constexpr std::uint8_t kPerchedCall = 6;  // a call's kind: a crawler on a perch
constexpr std::uint8_t kPuffKind = 5;     // the spray bit
constexpr std::uint8_t kEnemySet = 16, kNerithSet = 18;

constexpr float kFirstThreshold = 2.0f / 3.0f, kLastThreshold = 1.0f / 3.0f;
constexpr float kRetrySeconds = 0.5f;
constexpr std::int32_t kMostTries = 40;  // 20 s of tries
constexpr float kTwoPi = 6.28f;

// One row per boss kind.
struct BossRow {
  const char* name;       // in the log
  const char* bannerKey;  // the banner on its arrival
  float health, damage;   // factors on its kind's
};
constexpr std::array<BossRow, 3> kBosses{{
    {"a giant", "pc_survival_boss_giant", 2.0f, 1.3f},
    {"Nerith", "pc_survival_boss_dark", 3.5f, 1.0f},
    {"Nerith", "pc_survival_boss_final", 5.0f, 1.0f},
}};

float FlatDistance(const glm::vec3& a, const glm::vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

bool Living(const Enemy& e) { return e.state != static_cast<std::uint8_t>(State::Dead); }

// The phase of a boss at `ratio` of its health: 0 above two thirds, 1
// above a third, else 2 (exactly two thirds is already the second phase).
std::int32_t PhaseOf(float ratio) { return ratio > kFirstThreshold ? 0 : ratio > kLastThreshold ? 1 : 2; }

}  // namespace

std::uint8_t SurvivalBoss::Kind() const {
  const std::uint8_t planned = night_.wavePlan.boss;
  return planned == kDarkBoss || planned == kFinalBoss ? planned : kGiantBoss;
}

void SurvivalBoss::Reset() {
  bossRetry = 0.0f;
  bossTries = 0;
  bossAlive = false;
  bossFlash = 0.0f;
  night_.frenzy = false;
}

// ---- the tick

void SurvivalBoss::Update(float dt) {
  SurvivalNight& n = night_;
  n.tickSteps.push_back("UpdateBoss");
  bossRetry = std::max(0.0f, bossRetry - dt);
  if (!n.bossPending) bossTries = 0;
  if (n.bossPending && n.waveState == WaveState::Fighting && n.waveTime > 4.0f && bossRetry <= 0.0f) Spawn();

  bossAlive = false;
  calls_.clear();
  for (std::size_t i = 0; i < n.enemies.size(); ++i) {
    const Enemy& e = n.enemies[i];
    if (!e.boss || !Living(e)) continue;
    bossAlive = true;
    Follow(i, dt);
  }
  // Every boss was looked at before anything rises: a rise moves the enemies.
  for (const Call& call : calls_) Answer(call);
  bossFlash = std::max(0.0f, bossFlash - dt);
}

void SurvivalBoss::Follow(std::size_t index, float dt) {
  SurvivalNight& n = night_;
  Enemy& e = n.enemies[index];
  const std::uint8_t kind = Kind();
  const bool nerith = e.kind == kNerith;
  // A maximum below 1 divides as 1.
  const float ratio = e.hp / std::max(e.maxHp, 1.0f);
  const std::int32_t phase = PhaseOf(ratio);

  if (phase > e.bossLevel) {
    e.bossLevel = phase;
    e.stunTime = std::max(e.stunTime, 1.1f);
    e.phaseTime = 0.0f;
    n.PlayRandomVariant(nerith ? kNerithSet : kEnemySet, &e.position, 6.0f, nerith ? 0.75f : 0.6f);
    n.shake = std::min(1.0f, n.shake + 0.35f);
    const bool rage = ratio > kLastThreshold && ratio <= kFirstThreshold;
    n.Warn(rage ? "pc_survival_boss_rage" : "pc_survival_boss_last", 3.5f);
    n.AddFear(0.15f);
    LogInfo("survival: the boss in phase {} ({:.0f} %)", phase + 1, ratio * 100.0f);
    if (rage && kind == kFinalBoss) {
      calls_.push_back({kMother, e.position + glm::vec3(2.2f, 0.0f, 1.0f)});
      calls_.push_back({kMother, e.position + glm::vec3(-2.2f, 0.0f, 1.0f)});
    }
    if (phase == 2 && kind == kFinalBoss) {
      // The night has no media of the frenzy's own: its siren sounds it.
      n.frenzy = true;
      n.PlaySound2D(n.sirenSound);
    }
    if (ratio <= kFirstThreshold && nerith) Vanish(index);
  }

  e.phaseTime += dt;
  if (nerith) {
    if (n.LitByFlashlight(e))
      e.watchTime += dt;
    else
      e.watchTime = std::max(0.0f, e.watchTime - 0.5f * dt);
    // She bears the beam 1.1 s in her first phase, 0.85 s and 0.6 s in the next.
    if (e.watchTime > 1.1f - 0.25f * static_cast<float>(e.bossLevel) &&
        e.state == static_cast<std::uint8_t>(State::Approaching)) {
      e.watchTime = 0.0f;
      Vanish(index);
    }
  }

  if (e.bossLevel >= 1 && e.phaseTime >= (kind == kFinalBoss ? 8.0f : 9.0f)) {
    e.phaseTime = 0.0f;
    if (e.bossLevel == 1 || kind != kFinalBoss) {
      for (int i = 0; i < 3; ++i) {
        const float a = kTwoPi * n.NextRandom();
        calls_.push_back({kCrawler, e.position + glm::vec3(2.5f * std::cos(a), 0.0f, 2.5f * std::sin(a))});
      }
      n.PlayRandomVariant(kNerithSet, &e.position, 4.0f, 0.7f);
      bossFlash = 0.35f;
    } else {
      calls_.push_back({kPerchedCall, {}});
      calls_.push_back({kPerchedCall, {}});
    }
  }
}

void SurvivalBoss::Answer(const Call& call) {
  SurvivalNight& n = night_;
  if (call.kind == kPerchedCall) {
    if (!n.perchesFound) n.FindCarPerches();
    const glm::vec3 player = n.game.player->body.position;
    std::vector<glm::vec3> near;
    for (const glm::vec3& perch : n.perches) {
      const float away = FlatDistance(perch, player);
      if (away > 5.0f && away < 16.0f) near.push_back(perch);
    }
    if (near.empty()) return;
    const auto count = static_cast<std::int32_t>(near.size());
    const std::int32_t pick = static_cast<std::int32_t>(n.NextRandom() * static_cast<float>(count)) % count;
    n.RiseEnemy(kCrawler, near[static_cast<std::size_t>(pick)], 1.0f, enemy_affix::kPerched, false);
    return;
  }

  // A taken spot moves the call out around its point, a little further each try.
  glm::vec3 p = call.position;
  for (int r = 0; r < 8 && n.Crowded(p); ++r) {
    const float angle = n.NextRandom() + 0.785f * static_cast<float>(r);
    const float distance = 1.2f + 0.1f * static_cast<float>(r);
    p = call.position + glm::vec3(distance * std::cos(angle), 0.0f, distance * std::sin(angle));
  }
  p.y = n.GroundHeight(p + glm::vec3(0.0f, 1.0f, 0.0f), call.position.y);
  Enemy* risen = n.RiseEnemy(call.kind, p, 0.8f, 0, false);
  if (risen != nullptr && call.kind == kMother) {
    risen->hp *= 0.2f;
    risen->maxHp = risen->hp;
  }
}

// ---- the arrival

bool SurvivalBoss::Rise(std::uint8_t kind, const glm::vec3& spot) {
  SurvivalNight& n = night_;
  Enemy* e = n.RiseEnemy(kind, spot, 1.0f, 0, false);
  if (e == nullptr) return false;
  const BossRow& row = kBosses[Kind()];
  n.bossPending = false;
  e->boss = true;
  e->hp *= row.health;
  e->maxHp = e->hp;
  e->damage *= row.damage;
  ++n.bossesCome;
  LogInfo("survival: the boss comes ({}, {:.0f} health)", row.name, e->maxHp);
  return true;
}

void SurvivalBoss::Spawn() {
  SurvivalNight& n = night_;
  const std::uint8_t kind = Kind();
  glm::vec3 spot{0.0f};
  if (!n.FindSpawnPoint(spot, 16.0f, 24.0f)) spot = n.game.player->body.position + glm::vec3(0.0f, 0.0f, 18.0f);
  const bool came = Rise(kind == kGiantBoss ? kGiant : kNerith, spot);
  // Late giant waves bring a second giant where a spot of its own is found.
  if (came && kind == kGiantBoss && n.wave >= 70) {
    glm::vec3 second{0.0f};
    if (n.FindSpawnPoint(second, 16.0f, 24.0f)) Rise(kGiant, second);
  }

  if (!came) {
    bossRetry = kRetrySeconds;
    if (++bossTries >= kMostTries) {
      n.bossPending = false;
      LogWarn("survival: the boss of wave {} found no body in 20 s, the wave goes on without it", n.wave);
    }
    return;
  }
  bossTries = 0;
  n.ShowNotice(kBosses[kind].bannerKey, 0, 3.5f);
  n.shake = std::min(1.0f, n.shake + 0.4f);
  n.PlayRandomVariant(kEnemySet, &spot, 6.0f, 0.7f);
  if (kind != kGiantBoss) n.PlayRandomVariant(kNerithSet, &spot, 4.0f, 0.9f);
}

// ---- Nerith's vanishing

void SurvivalBoss::VanishAndReturn(std::uint32_t id) {
  const std::vector<Enemy>& enemies = night_.enemies;
  const auto it = std::find_if(enemies.begin(), enemies.end(), [id](const Enemy& e) { return e.id == id; });
  if (it != enemies.end()) Vanish(static_cast<std::size_t>(it - enemies.begin()));
}

void SurvivalBoss::Vanish(std::size_t index) {
  SurvivalNight& n = night_;
  n.tickSteps.push_back("VanishAndReturn");
  Enemy& e = n.enemies[index];
  const PlayerController& player = *n.game.player;
  const glm::vec3 at = player.body.position;
  const float heading = player.Heading();
  const float c = std::cos(heading), s = std::sin(heading);

  SpawnPuff(e.position);
  for (int attempt = 0; attempt < 12; ++attempt) {
    // Four draws a try, in this order.
    const float r1 = n.NextRandom(), r2 = n.NextRandom(), r3 = n.NextRandom(), r4 = n.NextRandom();
    // Mostly behind the player, 9 to 13 m back; else just ahead, 1.8 to 2.6 m;
    // 2 to 7 m to a side either way.
    const bool behind = r1 < 0.65f;
    const float side = (r2 < 0.5f ? 1.0f : -1.0f) * (r3 * 5.0f + 2.0f);
    const float distance = (r4 * 4.0f + 9.0f) * (behind ? -1.0f : 0.2f);
    const float x = std::clamp(at.x + s * distance - c * side, -6.5f, 4.0f);
    const float z = at.z + c * distance + s * side;
    if (std::hypot(x - at.x, z - at.z) < 7.0f) continue;
    const float y = n.GroundHeight({x, at.y + 1.0f, z}, at.y);
    if (std::abs(y - at.y) > 1.0f) continue;
    if (n.WallAhead({x, y + 0.5f, z}, {1.0f, 0.0f, 0.0f}, 0.3f)) continue;
    e.position = {x, y, z};
    e.state = static_cast<std::uint8_t>(State::Approaching);
    e.stateTime = 0.0f;
    e.knockback = glm::vec3(0.0f);
    e.yaw = std::atan2(at.x - x, at.z - z);
    break;
  }

  SpawnPuff(e.position);
  n.PlayRandomVariant(kNerithSet, &e.position, 2.0f, 1.0f);
  n.AddFear(0.08f);
  LogInfo("survival: Nerith vanishes and comes back {:.1f} m off", FlatDistance(at, e.position));
}

void SurvivalBoss::SpawnPuff(const glm::vec3& position) {
  SurvivalNight& n = night_;
  for (int i = 0; i < 6; ++i) {
    Bit puff;
    puff.kind = kPuffKind;
    puff.id = n.nextId++;
    puff.position = position + glm::vec3(0.0f, 0.4f + 0.25f * static_cast<float>(i), 0.0f);
    // The z of the drift is drawn before its x.
    const float vz = (n.NextRandom() - 0.5f) * 1.5f;
    const float vx = (n.NextRandom() - 0.5f) * 1.5f;
    puff.velocity = {vx, 0.45f, vz};
    puff.spin = puff.velocity;
    puff.lifetime = n.NextRandom() * 0.5f + 0.8f;
    puff.size = n.NextRandom() * 0.5f + 0.8f;
    n.bits.push_back(puff);
  }
}

}  // namespace hv::game
