// The bosses of the night's boss waves (survival_boss.h).
#include "game/survival/boss/survival_boss.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/draws/night_street_things.h"
#include "game/survival/media/night_media.h"
#include "game/survival/player/night_player.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/rules/night_services.h"
#include "game/survival/rules/night_waves.h"
#include "game/survival/street/night_stage_queries.h"

namespace hv::game {

namespace {

using Enemy = NightEnemiesState::Enemy;
using State = NightEnemiesState::EnemyState;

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
  const std::uint8_t planned = rules_.wavePlan.boss;
  return planned == kDarkBoss || planned == kFinalBoss ? planned : kGiantBoss;
}

void SurvivalBoss::Reset() {
  bossRetry = 0.0f;
  bossTries = 0;
  bossAlive = false;
  bossFlash = 0.0f;
  rules_.frenzy = false;
}

// ---- the tick

void SurvivalBoss::Update(float dt) {
  tickSteps_.push_back("UpdateBoss");
  bossRetry = std::max(0.0f, bossRetry - dt);
  if (!rules_.bossPending) bossTries = 0;
  if (rules_.bossPending && rules_.waveState == WaveState::Fighting && rules_.waveTime > 4.0f && bossRetry <= 0.0f) Spawn();

  bossAlive = false;
  called_.clear();
  for (std::size_t i = 0; i < enemies_.enemies.size(); ++i) {
    const Enemy& e = enemies_.enemies[i];
    if (!e.boss || !Living(e)) continue;
    bossAlive = true;
    Follow(i, dt);
  }
  // Every boss was looked at before anything rises: a rise moves the enemies.
  for (const Call& call : called_) Answer(call);
}

void SurvivalBoss::FadeFlash(float dt) { bossFlash = std::max(0.0f, bossFlash - dt); }

void SurvivalBoss::Follow(std::size_t index, float dt) {
  Enemy& e = enemies_.enemies[index];
  const std::uint8_t kind = Kind();
  const bool nerith = e.kind == kNerith;
  // A maximum below 1 divides as 1.
  const float ratio = e.hp / std::max(e.maxHp, 1.0f);
  const std::int32_t phase = PhaseOf(ratio);

  if (phase > e.bossLevel) {
    e.bossLevel = phase;
    e.stunTime = std::max(e.stunTime, 1.1f);
    e.phaseTime = 0.0f;
    media_.PlayRandomVariant(nerith ? kNerithSet : kEnemySet, &e.position, 6.0f, nerith ? 0.75f : 0.6f);
    player_.shake = std::min(1.0f, player_.shake + 0.35f);
    const bool rage = ratio > kLastThreshold && ratio <= kFirstThreshold;
    services_.Warn(rage ? "pc_survival_boss_rage" : "pc_survival_boss_last", 3.5f);
    calls_.addFear(0.15f);
    LogInfo("survival: the boss in phase {} ({:.0f} %)", phase + 1, ratio * 100.0f);
    if (rage && kind == kFinalBoss) {
      called_.push_back({kMother, e.position + glm::vec3(2.2f, 0.0f, 1.0f)});
      called_.push_back({kMother, e.position + glm::vec3(-2.2f, 0.0f, 1.0f)});
    }
    if (phase == 2 && kind == kFinalBoss) {
      // The night has no media of the frenzy's own: its siren sounds it.
      rules_.frenzy = true;
      media_.PlaySound2D(media_.sirenSound);
    }
    if (ratio <= kFirstThreshold && nerith) Vanish(index);
  }

  e.phaseTime += dt;
  if (nerith) {
    if (enemies_.LitByFlashlight(e))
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
        const float a = kTwoPi * rules_.NextRandom();
        called_.push_back({kCrawler, e.position + glm::vec3(2.5f * std::cos(a), 0.0f, 2.5f * std::sin(a))});
      }
      media_.PlayRandomVariant(kNerithSet, &e.position, 4.0f, 0.7f);
      bossFlash = 0.35f;
    } else {
      called_.push_back({kPerchedCall, {}});
      called_.push_back({kPerchedCall, {}});
    }
  }
}

void SurvivalBoss::Answer(const Call& call) {
  if (call.kind == kPerchedCall) {
    if (!rules_.perchesFound) waves_.FindCarPerches();
    const glm::vec3 player = game_.player->body.position;
    std::vector<glm::vec3> near;
    for (const glm::vec3& perch : rules_.perches) {
      const float away = FlatDistance(perch, player);
      if (away > 5.0f && away < 16.0f) near.push_back(perch);
    }
    if (near.empty()) return;
    const auto count = static_cast<std::int32_t>(near.size());
    const std::int32_t pick = static_cast<std::int32_t>(rules_.NextRandom() * static_cast<float>(count)) % count;
    waves_.RiseEnemy(kCrawler, near[static_cast<std::size_t>(pick)], 1.0f, enemy_affix::kPerched, false);
    return;
  }

  // A taken spot moves the call out around its point, a little further each try.
  glm::vec3 p = call.position;
  for (int r = 0; r < 8 && stage_.Crowded(p); ++r) {
    const float angle = rules_.NextRandom() + 0.785f * static_cast<float>(r);
    const float distance = 1.2f + 0.1f * static_cast<float>(r);
    p = call.position + glm::vec3(distance * std::cos(angle), 0.0f, distance * std::sin(angle));
  }
  p.y = stage_.GroundHeight(p + glm::vec3(0.0f, 1.0f, 0.0f), call.position.y);
  Enemy* risen = waves_.RiseEnemy(call.kind, p, 0.8f, 0, false);
  if (risen != nullptr && call.kind == kMother) {
    risen->hp *= 0.2f;
    risen->maxHp = risen->hp;
  }
}

// ---- the arrival

bool SurvivalBoss::Rise(std::uint8_t kind, const glm::vec3& spot) {
  Enemy* e = waves_.RiseEnemy(kind, spot, 1.0f, 0, false);
  if (e == nullptr) return false;
  const BossRow& row = kBosses[Kind()];
  rules_.bossPending = false;
  e->boss = true;
  e->hp *= row.health;
  e->maxHp = e->hp;
  e->damage *= row.damage;
  ++bossesCome_;
  LogInfo("survival: the boss comes ({}, {:.0f} health)", row.name, e->maxHp);
  return true;
}

void SurvivalBoss::Spawn() {
  const std::uint8_t kind = Kind();
  glm::vec3 spot{0.0f};
  if (!waves_.FindSpawnPoint(spot, 16.0f, 24.0f)) spot = game_.player->body.position + glm::vec3(0.0f, 0.0f, 18.0f);
  const bool came = Rise(kind == kGiantBoss ? kGiant : kNerith, spot);
  // Late giant waves bring a second giant where a spot of its own is found.
  if (came && kind == kGiantBoss && rules_.wave >= 70) {
    glm::vec3 second{0.0f};
    if (waves_.FindSpawnPoint(second, 16.0f, 24.0f)) Rise(kGiant, second);
  }

  if (!came) {
    bossRetry = kRetrySeconds;
    if (++bossTries >= kMostTries) {
      rules_.bossPending = false;
      LogWarn("survival: the boss of wave {} found no body in 20 s, the wave goes on without it", rules_.wave);
    }
    return;
  }
  bossTries = 0;
  services_.ShowNotice(kBosses[kind].bannerKey, 0, 3.5f);
  player_.shake = std::min(1.0f, player_.shake + 0.4f);
  media_.PlayRandomVariant(kEnemySet, &spot, 6.0f, 0.7f);
  if (kind != kGiantBoss) media_.PlayRandomVariant(kNerithSet, &spot, 4.0f, 0.9f);
}

// ---- Nerith's vanishing

void SurvivalBoss::VanishAndReturn(std::uint32_t id) {
  const std::vector<Enemy>& enemies = enemies_.enemies;
  const auto it = std::find_if(enemies.begin(), enemies.end(), [id](const Enemy& e) { return e.id == id; });
  if (it != enemies.end()) Vanish(static_cast<std::size_t>(it - enemies.begin()));
}

void SurvivalBoss::Vanish(std::size_t index) {
  tickSteps_.push_back("VanishAndReturn");
  Enemy& e = enemies_.enemies[index];
  const PlayerController& player = *game_.player;
  const glm::vec3 at = player.body.position;
  const float heading = player.Heading();
  const float c = std::cos(heading), s = std::sin(heading);

  SpawnPuff(e.position);
  for (int attempt = 0; attempt < 12; ++attempt) {
    // Four draws a try, in this order.
    const float r1 = rules_.NextRandom(), r2 = rules_.NextRandom(), r3 = rules_.NextRandom(), r4 = rules_.NextRandom();
    // Mostly behind the player, 9 to 13 m back; else just ahead, 1.8 to 2.6 m;
    // 2 to 7 m to a side either way.
    const bool behind = r1 < 0.65f;
    const float side = (r2 < 0.5f ? 1.0f : -1.0f) * (r3 * 5.0f + 2.0f);
    const float distance = (r4 * 4.0f + 9.0f) * (behind ? -1.0f : 0.2f);
    const float x = std::clamp(at.x + s * distance - c * side, -6.5f, 4.0f);
    const float z = at.z + c * distance + s * side;
    if (std::hypot(x - at.x, z - at.z) < 7.0f) continue;
    const float y = stage_.GroundHeight({x, at.y + 1.0f, z}, at.y);
    if (std::abs(y - at.y) > 1.0f) continue;
    if (stage_.WallAhead({x, y + 0.5f, z}, {1.0f, 0.0f, 0.0f}, 0.3f)) continue;
    e.position = {x, y, z};
    e.state = static_cast<std::uint8_t>(State::Approaching);
    e.stateTime = 0.0f;
    e.knockback = glm::vec3(0.0f);
    // A hop down she was in led from where she was: it ends here.
    e.EndHop();
    e.yaw = std::atan2(at.x - x, at.z - z);
    break;
  }

  SpawnPuff(e.position);
  media_.PlayRandomVariant(kNerithSet, &e.position, 2.0f, 1.0f);
  calls_.addFear(0.08f);
  LogInfo("survival: Nerith vanishes and comes back {:.1f} m off", FlatDistance(at, e.position));
}

void SurvivalBoss::SpawnPuff(const glm::vec3& position) {
  for (int i = 0; i < 6; ++i) {
    Bit puff;
    puff.kind = kPuffKind;
    puff.id = rules_.nextId++;
    puff.position = position + glm::vec3(0.0f, 0.4f + 0.25f * static_cast<float>(i), 0.0f);
    // The z of the drift is drawn before its x.
    const float vz = (rules_.NextRandom() - 0.5f) * 1.5f;
    const float vx = (rules_.NextRandom() - 0.5f) * 1.5f;
    puff.velocity = {vx, 0.45f, vz};
    puff.spin = puff.velocity;
    puff.lifetime = rules_.NextRandom() * 0.5f + 0.8f;
    puff.size = rules_.NextRandom() * 0.5f + 0.8f;
    things_.bits.push_back(puff);
  }
}

}  // namespace hv::game
