/*
 * Turns the night's dangers into one fear level and, while that level is high during a wave, into
 * phantoms, sounds and a display flicker. Update first settles the fear for the tick, then spawns
 * and moves phantoms, so every threshold below it sees the new value. AddDraws later borrows the
 * pose of each phantom's enemy, which is looked up again by id on every use because enemies come
 * and go. Random draws come from the stream shared with the rest of the night, so adding, dropping
 * or reordering one shifts all later results.
 */
#include "game/survival/fear/survival_fear.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/survival_draw_tags.h"
#include "game/survival/enemies/night_enemies.h"
#include "game/survival/flares/survival_flares.h"
#include "game/survival/lamps/street_lamps.h"
#include "game/survival/media/night_media.h"
#include "game/survival/player/night_held_pose.h"
#include "game/survival/player/night_player.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/street/night_stage_queries.h"
#include "render/models/model_cache.h"
#include "render/scene/camera.h"
#include "render/scene/scene_lighting.h"

namespace hv::game {

namespace {

constexpr auto kDead = static_cast<std::uint8_t>(NightEnemiesState::EnemyState::Dead);
constexpr auto kWalking = static_cast<std::uint8_t>(NightEnemiesState::EnemyState::Approaching);

float Flat(const glm::vec3& a, const glm::vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// The view direction of the camera's yaw and pitch.
glm::vec3 ViewForward(const Camera& camera) {
  // Unit length by construction; yaw 0 and pitch 0 look along -z, and a positive pitch looks up.
  return {-std::cos(camera.pitch) * std::sin(camera.yaw), std::sin(camera.pitch),
          -std::cos(camera.pitch) * std::cos(camera.yaw)};
}

// Returns null once the enemy has left the list, so callers must check before reading it.
const NightEnemiesState::Enemy* FindEnemy(const NightEnemiesState& enemies, std::int32_t id) {
  for (const NightEnemiesState::Enemy& e : enemies.enemies)
    if (static_cast<std::int32_t>(e.id) == id) return &e;
  return nullptr;
}

}  // namespace

SurvivalFear::SurvivalFear(Game& game, NightRulesState& rules, const NightEnemies& enemies,
                           const NightPlayerState& player, NightMedia& media, const NightStageQueries& stage,
                           const StreetLamps& lamps, const SurvivalFlares& flares, float& fear,
                           std::vector<std::string_view>& tickSteps)
    : game_(game),
      rules_(rules),
      enemies_(enemies),
      player_(player),
      media_(media),
      stage_(stage),
      lamps_(lamps),
      flares_(flares),
      fear_(fear),
      tickSteps_(tickSteps) {}

// The timers' first values repeat the initialisers in the header; change both together.
void SurvivalFear::Reset() {
  fear_ = 0.0f;
  phantomTimer = 7.5f;
  heardTimer = 20.0f;
  flickerTimer = 0.0f;
  phantoms_.clear();
  shownFear_ = 0.0f;
  flicker_ = -1;
}

void SurvivalFear::Add(float amount) {
  float& fear = fear_;
  // Relief skips the wave and boon scaling, so fear falls at full rate even where it rises slowly.
  if (amount <= 0.0f) {
    fear = std::max(fear + amount, 0.0f);
    return;
  }
  // At wave 30 with one boon rank, w is 0.5 and k is 0.6, so an amount of 0.1 adds 0.03. From rank
  // 2 on, k stays at 0.2.
  const float w = std::clamp((static_cast<float>(rules_.wave) - 20.0f) / 20.0f, 0.0f, 1.0f);
  const float k = std::max(1.0f - 0.4f * static_cast<float>(rules_.boonRanks[kColdBloodBoon]), 0.2f);
  fear = std::min(fear + w * amount * k, 1.0f);
}

void SurvivalFear::Update(float dt, const Camera& camera) {
  tickSteps_.push_back("UpdateFear");
  const glm::vec3 feet = game_.player != nullptr ? game_.player->body.position : camera.position;
  const glm::vec3 forward = ViewForward(camera);
  const bool fighting = rules_.waveState == WaveState::Fighting;

  if (rules_.dead) {
    // Written directly rather than through Add; full fear drains in about 3.3 s.
    fear_ = std::max(fear_ - 0.3f * dt, 0.0f);
    phantoms_.clear();
  } else {
    const float light = lamps_.StreetLightLevel();
    float rise = light < 0.5f ? 0.018f : 0.0f;
    std::int32_t close = 0;
    bool ghostNear = false;
    for (const NightEnemiesState::Enemy& e : enemies_.enemies) {
      if (e.state == kDead) continue;
      const float d = Flat(e.position, feet);
      if (d < 5.0f) ++close;
      if (e.kind == 4 && d < 15.0f) ghostNear = true;
    }
    // The count is capped at three, so a crowd adds at most 0.06 per second. In the dark that
    // makes 0.078 before Add's scaling.
    rise += 0.02f * static_cast<float>(std::min(close, 3));
    if (ghostNear) rise += 0.04f;
    if (player_.hp < 0.3f * player_.maxHp) rise += 0.015f;
    if (rise > 0.0f) Add(rise * dt);

    // During a wave relief has to be earned from lamps, a flare or calm. A light level of exactly
    // 0.5 brings neither the dark's rise nor the lamp and calm relief.
    float relief = fighting ? 0.0f : 0.06f;
    if (light > 0.5f && lamps_.IsLitByStreetLamp(feet, 4.5f)) relief += 0.05f;
    if (flares_.BurningNear(feet) != nullptr) relief += 0.07f;
    if (close == 0 && !ghostNear && light > 0.5f) relief += 0.012f;
    Add(-relief * dt);
  }

  // A snapshot for readers: fear_ can still change through Add before the next Update.
  shownFear_ = fear_;
  const bool active = !rules_.dead && fighting && fear_ > kActiveFear;

  // The timer stands still while inactive. With the phantoms at their limit it runs on below zero,
  // so a freed place is filled on the next active tick.
  if (active) phantomTimer -= dt;
  if (active && phantomTimer <= 0.0f && phantoms_.size() < kMostPhantoms) {
    // At full fear the wait is 1.36 s shorter than at the threshold. It restarts even when
    // SpawnPhantom finds nobody to copy.
    phantomTimer = 6.0f + 8.0f * rules_.NextRandom() - 4.0f * (fear_ - kActiveFear);
    SpawnPhantom(feet, forward);
  }

  // Runs whether or not fear is active, so phantoms already standing still walk and vanish after
  // it drops.
  UpdatePhantoms(dt, camera, forward, feet);

  if (active) heardTimer -= dt;
  if (active && heardTimer <= 0.0f && fear_ > kHeardFear) {
    heardTimer = 16.0f + 14.0f * rules_.NextRandom();
    const glm::vec3 at = camera.position - 2.5f * forward;
    const std::uint8_t set = rules_.NextRandom() < 0.5f ? kNerithSet : kPhantomSet;
    media_.PlayRandomVariant(set, &at, -6.0f, 1.0f);
    LogInfo("survival: Nerith heard behind (fear {:.2f})", fear_);
  }

  flickerTimer = std::max(flickerTimer - dt, 0.0f);
  // The chance scales with dt to stay near 0.15 per second at any tick rate. The random draw comes
  // last, so it is consumed only when the other conditions hold.
  if (active && fear_ > kFlickerFear && flickerTimer == 0.0f && rules_.NextRandom() < 0.15f * dt) flickerTimer = 0.35f;
  // The floor of 11 keeps the result at 1 or more, clear of the -1 that means no flicker. With 5
  // enemies left, a draw of 0.5 gives 20 - 10 = 10, and a draw of 0.1 gives 11 - 10 = 1.
  flicker_ = flickerTimer == 0.0f
                 ? -1
                 : std::max(rules_.enemiesLeft + static_cast<std::int32_t>(std::floor(30.0f * rules_.NextRandom())), 11) - 10;
}

void SurvivalFear::SpawnPhantom(const glm::vec3& feet, const glm::vec3& forward) {
  std::vector<const NightEnemiesState::Enemy*> candidates;
  for (const NightEnemiesState::Enemy& e : enemies_.enemies)
    if (e.state == kWalking && (e.kind == 0 || e.kind == 2)) candidates.push_back(&e);
  if (candidates.empty()) return;

  const auto count = static_cast<std::int32_t>(candidates.size());
  // The min keeps the index inside the list should the product round up to count.
  const auto pick = std::min(count - 1, static_cast<std::int32_t>(std::floor(rules_.NextRandom() * static_cast<float>(count))));
  const NightEnemiesState::Enemy& enemy = *candidates[static_cast<std::size_t>(pick)];
  glm::vec3 h(forward.x, 0.0f, forward.z);
  const float length = glm::length(h);
  // Looking straight up or down leaves no horizontal heading, so a fixed one avoids dividing by
  // zero.
  h = length < 0.001f ? glm::vec3(0.0f, 0.0f, 1.0f) : h / length;
  const float side = rules_.NextRandom() < 0.5f ? 0.55f : -0.55f;
  const float v = 12.0f + 14.0f * rules_.NextRandom();

  SurvivalPhantom p;
  p.id = static_cast<std::uint32_t>(rules_.nextId++);
  p.enemyId = static_cast<std::int32_t>(enemy.id);
  // The offset lies about 33 degrees to one side of the view, until the clamp to the street's
  // width shifts it. The ground height and yaw below need the clamped position.
  p.position.x = std::clamp(feet.x + (0.85f * h.x - side * h.z) * v, -7.0f, 4.5f);
  p.position.z = feet.z + (0.85f * h.z + side * h.x) * v;
  p.position.y = stage_.GroundHeight({p.position.x, feet.y + 1.0f, p.position.z}, feet.y);
  p.yaw = std::atan2(feet.x - p.position.x, feet.z - p.position.z);
  p.lifetime = 3.0f + 3.0f * rules_.NextRandom();
  phantoms_.push_back(p);
  LogInfo("survival: a phantom at {:.1f} m (fear {:.2f})", v, fear_);
}

void SurvivalFear::UpdatePhantoms(float dt, const Camera& camera, const glm::vec3& forward, const glm::vec3& feet) {
  for (SurvivalPhantom& p : phantoms_) {
    p.age += dt;
    const NightEnemiesState::Enemy* enemy = FindEnemy(enemies_, p.enemyId);
    const glm::vec3 toward = p.position + glm::vec3(0.0f, 1.2f, 0.0f) - camera.position;
    const float distance = glm::length(toward);
    // Measured to a point 1.2 m above the phantom's feet; the distance test guards the division.
    const bool seen = distance > 0.001f && glm::dot(forward, toward / distance) > kSeenCosine;
    if (p.fade < 0.0f) {
      if (seen || distance < kTooClose || enemy == nullptr || enemy->state == kDead || p.age > p.lifetime) {
        p.fade = 0.0f;
        if (seen) media_.PlayRandomVariant(kPhantomSet, &p.position, -10.0f, 0.8f);
      }
    }
    // Not an else of the block above: a phantom that starts vanishing also ages its fade this tick
    // and stops walking.
    if (p.fade >= 0.0f) {
      p.fade += dt;
    } else if (enemy != nullptr) {
      const glm::vec3 flat(feet.x - p.position.x, 0.0f, feet.z - p.position.z);
      const float length = glm::length(flat);
      if (length >= 0.001f) p.position += flat / length * (0.6f * enemy->speed * dt);
    }
  }
  std::erase_if(phantoms_, [](const SurvivalPhantom& p) { return p.fade > kFadeLength; });
}

void SurvivalFear::AddDraws(std::vector<DrawItem>& out) {
  // Each draw item points into its palette here, so these must stay untouched until the frame is
  // drawn; the next call overwrites them.
  palettes_.resize(phantoms_.size());
  for (std::size_t i = 0; i < phantoms_.size(); ++i) {
    const SurvivalPhantom& p = phantoms_[i];
    const NightEnemiesState::Enemy* enemy = FindEnemy(enemies_, p.enemyId);
    if (enemy == nullptr) continue;
    const ModelEntry* model = enemy->kind == 3 || enemy->kind == 4 ? enemies_.ghostBody : enemies_.dollModel;
    const GpuMesh* mesh = model != nullptr ? model->mesh.get() : nullptr;
    if (mesh == nullptr || enemy->poseSlot >= enemies_.poseSlots.size() || enemies_.poseSlots[enemy->poseSlot].empty()) continue;

    // A copy takes the phantom's place and yaw, leaving the real enemy where it is.
    NightEnemiesState::Enemy copy = *enemy;
    // Four times the fade reaches 1 at kFadeLength, so the body is fully sunk just as it is due
    // for removal.
    const float sink = p.fade > 0.0f ? 1.9f * NightHeldPose::Smoothstep(4.0f * p.fade) : 0.0f;
    copy.position = p.position - glm::vec3(0.0f, sink, 0.0f);
    copy.yaw = p.yaw;
    const glm::mat4 world = enemies_.EnemyMatrix(copy, true);
    const std::vector<glm::mat4>& slot = enemies_.poseSlots[enemy->poseSlot];
    std::vector<glm::mat4>& palette = palettes_[i];
    palette.resize(slot.size());
    for (std::size_t b = 0; b < slot.size(); ++b) palette[b] = world * slot[b];

    DrawItem& d = out.emplace_back();
    d.mesh = mesh;
    d.world = world;
    d.bones = palette.data();
    d.boneCount = static_cast<std::uint32_t>(palette.size());
    d.tint = glm::vec4(0.35f, 0.32f, 0.34f, 1.0f);
    d.materialOverride = -1;
    d.tag = NightDrawTag(DrawGroup::kPhantom, p.id);
  }
}

}  // namespace hv::game
