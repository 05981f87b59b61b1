// The director that paces a wave's spawns with breaths and surges, the
// street's limits of each difficulty tier, the retry after a fall, midnight
// after a final boss wave and the radio in the house that speaks in the
// break after it.
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/survival_night.h"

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

bool IsDown(const SurvivalNight::Enemy& enemy) {
  return enemy.state == static_cast<std::uint8_t>(SurvivalNight::EnemyState::Dead);
}

}  // namespace

void SurvivalNight::ResetDirector() {
  intensity = highTime = lowTime = breathTime = surgeNoiseTime = 0.0f;
  surgeSpawns = 0;
  StopSound(surgeSound, 0.3f);
}

void SurvivalNight::UpdateDirector(float dt) {
  tickSteps.push_back("UpdateDirector");
  const glm::vec3 feet = game.player->body.position;
  std::int32_t standing = 0, near = 0;
  for (const Enemy& enemy : enemies) {
    if (IsDown(enemy)) continue;
    ++standing;
    const float dx = enemy.position.x - feet.x, dz = enemy.position.z - feet.z;
    if (dx * dx + dz * dz <= kNearRange * kNearRange) ++near;
  }

  hurtFlash = std::max(hurtFlash - 0.12f * dt, 0.0f);
  const float lowHealth = std::clamp((0.5f - hp / maxHp) * 2.0f, 0.0f, 1.0f);
  const float target = std::clamp(0.18f * static_cast<float>(near) + hurtFlash + 0.4f * lowHealth, 0.0f, 1.0f);
  intensity += (1.0f - std::exp(-dt)) * (target - intensity);
  breathTime = std::max(breathTime - dt, 0.0f);

  // A long hard stretch earns a breath, which also calls off a surge to come.
  if (intensity > kBreathAbove) {
    highTime += dt;
    if (highTime > kBreathAfter && breathTime <= 0.0f) {
      breathTime = kBreathLength;
      surgeSpawns = 0;
      highTime = 0.0f;
      LogInfo("survival: director, a breath (intensity {:.2f})", intensity);
    }
  } else {
    highTime = 0.0f;
  }

  // A long quiet stretch with enemies still to come calls a surge.
  if (intensity < kSurgeBelow && standing < std::max(atOnce / 2, 2) && enemiesLeft >= kSurgeSpawns)
    lowTime += dt;
  else
    lowTime = 0.0f;
  if (lowTime > kSurgeAfter && surgeSpawns == 0) {
    surgeSpawns = kSurgeSpawns;
    lowTime = 0.0f;
    spawnTimer = std::min(spawnTimer, kSurgeWait);
    if (surgeSound == 0) surgeSound = PlayEvent(kRadioNoise, nullptr);
    surgeNoiseTime = kSurgeNoiseLength;
    LogInfo("survival: director, a surge");
  }

  if (surgeSound != 0) {
    surgeNoiseTime -= dt;
    if (surgeNoiseTime <= 0.0f) StopSound(surgeSound, 0.6f);
  }
}

std::int32_t SurvivalNight::CurrentTier() const {
  const bool inWave = waveState == WaveState::Fighting || waveState == WaveState::Fallen;
  return DifficultyTier(inWave ? std::max(wave, 1) : wave + 1);
}

void SurvivalNight::UpdateStreetLimits(float dt) {
  tickSteps.push_back("UpdateStreetLimits");
  const std::int32_t tier = CurrentTier();

  const float late = tier > 3 ? 1.0f : 0.0f;
  lateNight = lateNight < late ? std::min(lateNight + 0.25f * dt, late) : late;

  // A smaller limit closes in; a larger one holds at once.
  const float limit = NorthLimitForTier(tier);
  north = limit >= north ? limit : std::max(limit, north - kNorthEase * dt);

  glm::vec3& feet = game.player->body.position;
  if (north < kOpenNorth && feet.z > north - 1.0f) feet.z = north - 1.0f;
  feet.x = std::clamp(feet.x, kStreetWest, kStreetEast);

  // From tier 3 the street's far end is lost in fog, the more so near it.
  if (tier >= 3) {
    const float nearEnd = std::clamp(1.0f - (north - feet.z) / 20.0f, 0.0f, 1.0f);
    const float floor = 0.4f + 0.12f * static_cast<float>(tier - 3) + 0.6f * nearEnd;
    fogLevel = std::max(fogLevel, std::min(floor, 1.0f));
  }
}

void SurvivalNight::Retry() {
  tickSteps.push_back("Retry");
  LogInfo("survival: retry (difficulty {})", difficulty);
  // The checkpoint was taken up once; the retry starts from the first wave.
  if (startKind == NightStart::Checkpoint) startKind = NightStart::FirstWave;
  ReleasePlayerRagdoll();
  SetUpNight();
  PlacePlayerAfresh();
  ApplyLooks(true);
  ShowNotice("pc_survival_title", 0, 3.0f);
}

void SurvivalNight::Midnight() {
  tickSteps.push_back("Midnight");
  waveState = WaveState::Break;
  StartCountdown(kMidnightCountdown);
  ScheduleTolls(kMidnightTolls);
  midnightClock = 0.0f;
  damageTaken = 0.0f;

  const std::int32_t tier = DifficultyTier(wave + 1);
  ShowNotice("pc_survival_midnight", tier, 6.0f);
  if (tier >= 2 && tier <= 5) Warn(kTollWarnings[static_cast<std::size_t>(tier - 2)], 6.0f);
  LogInfo("survival: midnight, night {} begins ({} kills)", tier, kills);
  if (wave == kFirstMidnightWave) GrantUnlocks(kFirstMidnightUnlocks);

  tasks.Clear();
  AddFear(0.3f);
  PayOut();
  KeepNight(false);
  AddPickup(game.player->body.position + glm::vec3(1.5f, 0.0f, -1.0f), 0, PickAmmoSlot());
}

void SurvivalNight::UpdateHouseRadio(float dt) {
  tickSteps.push_back("UpdateHouseRadio");
  if (midnightClock < 0.0f) return;
  if (waveState != WaveState::Break) {
    StopHouseRadio();
    return;
  }
  const float before = midnightClock;
  midnightClock += dt;

  const std::int32_t tier = DifficultyTier(wave + 1);
  if (before < kRadioSpeaksAt && midnightClock >= kRadioSpeaksAt && tier >= 2 && tier <= 7) {
    const float height = game.player->body.position.y;
    const float ground = GroundHeight({kHouseRadioGroundX, height + 2.0f, kHouseRadioGroundZ}, height);
    const glm::vec3 at = kHouseRadio + glm::vec3(0.0f, ground, 0.0f);
    const std::string_view line = kHouseRadioLines[static_cast<std::size_t>(tier - 2)];
    houseRadioNoise = PlayEvent(kRadioNoise, &at);
    houseRadioLine = PlayEvent(line, &at);
    LogInfo("survival: the radio in the house at midnight ({}{})", line, houseRadioLine == 0 ? ", not heard" : "");
  }

  // The next wave waits for the line; once it is over the radio falls silent.
  if (houseRadioLine == 0) return;
  GameAudio* audio = game.Audio();
  if (audio != nullptr && audio->IsPlaying(houseRadioLine))
    countdown = std::max(countdown, kRadioHoldsCountdown);
  else if (midnightClock > kRadioHoldsUntil)
    StopHouseRadio();
}

}  // namespace hv::game
