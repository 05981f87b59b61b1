// The director that paces a wave's spawns with breaths and surges, the
// street's limits of each difficulty tier, midnight after a final boss wave
// and the radio in the house that speaks in the break after it.
#include "game/survival/rules/night_director.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/enemies/night_damage.h"
#include "game/survival/enemies/night_enemies.h"
#include "game/survival/media/night_media.h"
#include "game/survival/player/night_player.h"
#include "game/survival/rules/night_pickups.h"
#include "game/survival/rules/night_progression.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/rules/night_services.h"
#include "game/survival/street/night_stage_queries.h"
#include "game/survival/survival_waves.h"
#include "game/survival/tasks/survival_tasks.h"

namespace hv::game {

namespace {

constexpr float kNearRange = 7.0f;       // m: enemies this close count toward the intensity
constexpr float kBreathAbove = 0.72f;    // intensity above which a breath is earned
constexpr float kBreathAfter = 3.0f;     // s above it before the breath
constexpr float kBreathLength = 6.0f;    // s of slowed spawning
constexpr float kSurgeBelow = 0.15f;     // intensity below which a surge is earned
constexpr float kSurgeAfter = 6.0f;      // s below it before the surge
constexpr std::int32_t kSurgeSpawns = 3;
constexpr float kSurgeWait = 1.2f;       // s: the spawn timer's longest wait as a surge starts
constexpr float kSurgeNoiseLength = 1.6f;
constexpr std::string_view kRadioNoise = "Play_radio_noise_lp";

constexpr float kStreetWest = -18.2f, kStreetEast = 12.2f;
constexpr float kOpenNorth = 189.0f;
constexpr float kNorthEase = 1.2f;  // m/s at which a smaller limit closes in

constexpr float kMidnightCountdown = 26.0f;
constexpr std::int32_t kMidnightTolls = 12;
constexpr std::int32_t kFirstMidnightWave = 100;
constexpr std::uint32_t kFirstMidnightUnlocks = 0x18;
constexpr float kRadioSpeaksAt = 19.5f;  // s into the break after midnight
constexpr float kRadioHoldsUntil = 20.0f;
constexpr float kRadioHoldsCountdown = 5.5f;
constexpr glm::vec3 kHouseRadio{0.0f, 1.0f, 20.3f};  // y above the ground under kHouseRadioGround
constexpr float kHouseRadioGroundX = -0.6f, kHouseRadioGroundZ = 22.1f;

// The house radio's line by the tier of the night to come (2 to 7).
constexpr std::array<std::string_view, 6> kHouseRadioLines{"Play_radio_f010",     "Play_radio_f050",
                                                           "Play_radio_voice_06", "Play_radio_voice_04",
                                                           "Play_radio_voice_07", "Play_radio_voice_08"};
// The midnight warning by the tier of the night to come (2 to 5).
constexpr std::array<std::string_view, 4> kTollWarnings{"pc_survival_toll_lamps", "pc_survival_toll_fog",
                                                        "pc_survival_toll_door", "pc_survival_toll_nerith"};

bool IsDown(const NightEnemiesState::Enemy& enemy) {
  return enemy.state == static_cast<std::uint8_t>(NightEnemiesState::EnemyState::Dead);
}

}  // namespace

void NightDirector::ResetDirector() {
  intensity = highTime = lowTime = rules_.breathTime = surgeNoiseTime = 0.0f;
  rules_.surgeSpawns = 0;
  media_.StopSound(media_.surgeSound, 0.3f);
}

void NightDirector::UpdateDirector(float dt) {
  tickSteps_.push_back("UpdateDirector");
  const glm::vec3 feet = game_.player->body.position;
  std::int32_t standing = 0, near = 0;
  for (const NightEnemiesState::Enemy& enemy : enemies_.enemies) {
    if (IsDown(enemy)) continue;
    ++standing;
    const float dx = enemy.position.x - feet.x, dz = enemy.position.z - feet.z;
    if (dx * dx + dz * dz <= kNearRange * kNearRange) ++near;
  }

  rules_.hurtFlash = std::max(rules_.hurtFlash - 0.12f * dt, 0.0f);
  const float lowHealth = std::clamp((0.5f - player_.hp / player_.maxHp) * 2.0f, 0.0f, 1.0f);
  const float target =
      std::clamp(0.18f * static_cast<float>(near) + rules_.hurtFlash + 0.4f * lowHealth, 0.0f, 1.0f);
  intensity += (1.0f - std::exp(-dt)) * (target - intensity);
  rules_.breathTime = std::max(rules_.breathTime - dt, 0.0f);

  // A long hard stretch earns a breath, which also calls off a surge to come.
  if (intensity > kBreathAbove) {
    highTime += dt;
    if (highTime > kBreathAfter && rules_.breathTime <= 0.0f) {
      rules_.breathTime = kBreathLength;
      rules_.surgeSpawns = 0;
      highTime = 0.0f;
      LogInfo("survival: director, a breath (intensity {:.2f})", intensity);
    }
  } else {
    highTime = 0.0f;
  }

  // A long quiet stretch with enemies still to come calls a surge.
  if (intensity < kSurgeBelow && standing < std::max(rules_.atOnce / 2, 2) && rules_.enemiesLeft >= kSurgeSpawns)
    lowTime += dt;
  else
    lowTime = 0.0f;
  if (lowTime > kSurgeAfter && rules_.surgeSpawns == 0) {
    rules_.surgeSpawns = kSurgeSpawns;
    lowTime = 0.0f;
    rules_.spawnTimer = std::min(rules_.spawnTimer, kSurgeWait);
    if (media_.surgeSound == 0) media_.surgeSound = media_.PlayEvent(kRadioNoise, nullptr);
    surgeNoiseTime = kSurgeNoiseLength;
    LogInfo("survival: director, a surge");
  }

  if (media_.surgeSound != 0) {
    surgeNoiseTime -= dt;
    if (surgeNoiseTime <= 0.0f) media_.StopSound(media_.surgeSound, 0.6f);
  }
}

std::int32_t NightDirector::CurrentTier() const {
  const bool inWave = rules_.waveState == WaveState::Fighting || rules_.waveState == WaveState::Fallen;
  return DifficultyTier(inWave ? std::max(rules_.wave, 1) : rules_.wave + 1);
}

void NightDirector::UpdateStreetLimits(float dt) {
  tickSteps_.push_back("UpdateStreetLimits");
  const std::int32_t tier = CurrentTier();

  const float late = tier > 3 ? 1.0f : 0.0f;
  lateNight_ = lateNight_ < late ? std::min(lateNight_ + 0.25f * dt, late) : late;

  // A smaller limit closes in; a larger one holds at once.
  const float limit = NightRulesState::NorthLimitForTier(tier);
  rules_.north = limit >= rules_.north ? limit : std::max(limit, rules_.north - kNorthEase * dt);

  glm::vec3& feet = game_.player->body.position;
  if (rules_.north < kOpenNorth && feet.z > rules_.north - 1.0f) feet.z = rules_.north - 1.0f;
  feet.x = std::clamp(feet.x, kStreetWest, kStreetEast);

  // From tier 3 the street's far end is lost in fog, the more so near it.
  if (tier >= 3) {
    const float nearEnd = std::clamp(1.0f - (rules_.north - feet.z) / 20.0f, 0.0f, 1.0f);
    const float floor = 0.4f + 0.12f * static_cast<float>(tier - 3) + 0.6f * nearEnd;
    rules_.fogLevel = std::max(rules_.fogLevel, std::min(floor, 1.0f));
  }
}

void NightDirector::Midnight() {
  tickSteps_.push_back("Midnight");
  rules_.waveState = WaveState::Break;
  services_.StartCountdown(kMidnightCountdown);
  media_.ScheduleTolls(kMidnightTolls);
  rules_.midnightClock = 0.0f;
  rules_.damageTaken = 0.0f;

  const std::int32_t tier = DifficultyTier(rules_.wave + 1);
  services_.ShowNotice("pc_survival_midnight", tier, 6.0f);
  if (tier >= 2 && tier <= 5) services_.Warn(kTollWarnings[static_cast<std::size_t>(tier - 2)], 6.0f);
  LogInfo("survival: midnight, night {} begins ({} kills)", tier, rules_.kills);
  if (rules_.wave == kFirstMidnightWave) progression_.GrantUnlocks(kFirstMidnightUnlocks);

  tasks_.Clear();
  calls_.addFear(0.3f);
  // The run goes on into the next night: midnight pays what it has earned
  // so far, and the fall or the stop pays the rest.
  progression_.PayUpToMidnight();
  progression_.KeepNight(false);
  pickups_.AddPickup(game_.player->body.position + glm::vec3(1.5f, 0.0f, -1.0f), 0, damage_.PickAmmoSlot());
}

void NightDirector::UpdateHouseRadio(float dt) {
  tickSteps_.push_back("UpdateHouseRadio");
  if (rules_.midnightClock < 0.0f) return;
  if (rules_.waveState != WaveState::Break) {
    media_.StopHouseRadio();
    return;
  }
  const float before = rules_.midnightClock;
  rules_.midnightClock += dt;

  const std::int32_t tier = DifficultyTier(rules_.wave + 1);
  if (before < kRadioSpeaksAt && rules_.midnightClock >= kRadioSpeaksAt && tier >= 2 && tier <= 7) {
    const float height = game_.player->body.position.y;
    const float ground = stage_.GroundHeight({kHouseRadioGroundX, height + 2.0f, kHouseRadioGroundZ}, height);
    const glm::vec3 at = kHouseRadio + glm::vec3(0.0f, ground, 0.0f);
    const std::string_view line = kHouseRadioLines[static_cast<std::size_t>(tier - 2)];
    media_.houseRadioNoise = media_.PlayEvent(kRadioNoise, &at);
    media_.houseRadioLine = media_.PlayEvent(line, &at);
    LogInfo("survival: the radio in the house at midnight ({}{})", line,
            media_.houseRadioLine == 0 ? ", not heard" : "");
  }

  // The next wave waits for the line; once it is over the radio falls silent.
  if (media_.houseRadioLine == 0) return;
  GameAudio* audio = game_.Audio();
  if (audio != nullptr && audio->IsPlaying(media_.houseRadioLine))
    rules_.countdown = std::max(rules_.countdown, kRadioHoldsCountdown);
  else if (rules_.midnightClock > kRadioHoldsUntil)
    media_.StopHouseRadio();
}

}  // namespace hv::game
