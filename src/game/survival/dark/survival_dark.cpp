#include "game/survival/dark/survival_dark.h"

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/survival_media.h"
#include "game/survival/survival_night.h"

namespace hv::game {

namespace {

constexpr std::uint8_t kNerith = 4;
constexpr float kListenReach = 4.5f, kListenHeight = 2.5f;

float Flat(const glm::vec3& a, const glm::vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

}  // namespace

SurvivalDark::SurvivalDark(SurvivalNight& night) : night_(night) {}

void SurvivalDark::Reset() {
  darkCount = 0;
  darkTime = 0.0f;
  ClearSupply();
  supplyPoint = glm::vec3(0.0f);
  markerShown = false;
  markerPoint = glm::vec3(0.0f);
}

glm::vec3 SurvivalDark::Player() const {
  return night_.game.player != nullptr ? night_.game.player->body.position : glm::vec3(0.0f);
}

float SurvivalDark::CountSeconds() const {
  return kCountSeconds[std::min<std::size_t>(night_.difficulty, kCountSeconds.size() - 1)];
}

// ---- the dark's count

bool SurvivalDark::Paused(const glm::vec3& player) const {
  const SurvivalTask& task = night_.tasks.task;
  if (task.holdTime > 0.0f) return true;
  if (task.kind != TaskKind::Radio || task.done || !task.tunedIn || task.things.empty()) return false;
  const glm::vec3& radio = task.things.front();
  return Flat(player, radio) <= kListenReach && std::abs(player.y - radio.y) <= kListenHeight;
}

void SurvivalDark::UpdateCount(float dt) {
  SurvivalNight& n = night_;
  n.tickSteps.push_back("UpdateDarkCount");
  const glm::vec3 p = Player();
  if (Paused(p)) {
    darkCount = 0;  // shown as 0; the time in the dark stands
    return;
  }
  const float a = CountSeconds();
  const float d = n.streetLamps.DarknessDistance(p);
  const bool inDark = n.waveState == WaveState::Fighting && n.wave >= 8 && !n.dead && !n.waking && d > 0.0f &&
                      d < kReach * a;
  if (!inDark) {
    if (darkCount > 0) LogInfo("survival: the dark's count stopped at {}", darkCount);
    darkCount = 0;
    darkTime = std::max(std::min(darkTime, kCoolingCap) - kCooling * dt, 0.0f);
    return;
  }
  darkTime += dt;
  if (darkTime < kGrace) return;
  const float c = a + kGrace - darkTime;
  const std::int32_t shown = std::max(static_cast<std::int32_t>(std::ceil(c)), 1);
  if (shown != darkCount) {
    if (darkCount == 0)
      LogInfo("survival: the dark's count begins at {} on wave {}, {:.1f} m from the light", shown, n.wave, d);
    darkCount = shown;
    if (n.PlayEvent("Play_sfx_digiclock_tick_solo", nullptr) == 0) n.PlaySound2D(n.tickSound);
    if (shown <= 3) n.PlayRandomVariant(SoundSetByName("phantomSounds"), nullptr, 0.0f, 1.0f);
    n.AddFear(0.03f);
  }
  if (c <= 0.0f) {
    darkCount = 0;
    darkTime = 0.0f;
    RanOut();
  }
}

void SurvivalDark::RanOut() {
  SurvivalNight& n = night_;
  LogInfo("survival: the dark's count ran out on wave {}", n.wave);
  const glm::vec3 p = Player();

  // The night's relative spawn point, for this one rise: 1 m straight ahead
  // of the view and nothing aside.
  const bool fixed = n.fixedSpawn;
  const float ahead = n.fixedSpawnX, aside = n.fixedSpawnZ;
  n.fixedSpawn = true;
  n.fixedSpawnX = 1.0f;
  n.fixedSpawnZ = 0.0f;
  glm::vec3 point = p;
  n.FindSpawnPoint(point, 0.0f, 0.0f);
  n.fixedSpawn = fixed;
  n.fixedSpawnX = ahead;
  n.fixedSpawnZ = aside;

  // Not one of the wave's enemies; she is up at once, without her rise.
  if (SurvivalNight::Enemy* risen = n.RiseEnemy(kNerith, point, 1.0f, 0, false);
      risen != nullptr && risen->kind == kNerith) {
    risen->stateTime = SurvivalNight::KindRow(kNerith).rise;
    risen->sink = 0.0f;
  }
  if (!n.waking) n.HitPlayer(n.hp + 1.0f, p, kDarkCause);
}

// ---- the lamp's supply

void SurvivalDark::ClearSupply() {
  supplyActive = false;
  supplyPickups.clear();
}

bool SurvivalDark::PlaceSupply() {
  SurvivalNight& n = night_;
  const glm::vec3 p = Player();
  std::vector<glm::vec2> lamps;
  for (const glm::vec2& lamp : n.streetLamps.LitLampPoints()) {
    const float away = std::hypot(lamp.x - p.x, lamp.y - p.z);
    if (away >= kSupplyNear && away <= kSupplyFar) lamps.push_back(lamp);
  }
  if (lamps.empty()) return false;
  const auto count = static_cast<std::int32_t>(lamps.size());
  const std::int32_t pick =
      std::min(count - 1, static_cast<std::int32_t>(std::floor(n.NextRandom() * static_cast<float>(count))));
  const glm::vec2 lamp = lamps[static_cast<std::size_t>(pick)];
  supplyPoint = {lamp.x, n.GroundHeight({lamp.x, p.y + 1.0f, lamp.y}, p.y), lamp.y};
  supplyPickups.clear();

  const auto drop = [&](const glm::vec3& offset, std::uint8_t kind, std::uint8_t weapon) {
    const std::size_t before = n.pickups.size();
    n.AddPickup(supplyPoint + offset, kind, weapon);
    if (n.pickups.size() == before) return;  // an ammunition pickup too many is refused
    n.pickups.back().lifetime = kSupplyLife;
    supplyPickups.push_back(n.pickups.back().id);
  };
  drop({0.6f, 0.0f, 0.0f}, 0, n.PickAmmoSlot());
  drop({-0.6f, 0.0f, 0.0f}, 0, n.PickAmmoSlot());
  drop({0.0f, 0.0f, 0.7f}, 0, n.PickAmmoSlot());
  drop({0.0f, 0.0f, -0.7f}, 1, 0);
  drop({0.9f, 0.0f, 0.9f}, 1, 0);
  if (n.flares < 2 + n.boonRanks[kFlarePouchBoon]) drop({-0.9f, 0.0f, 0.9f}, 4, 1);

  supplyActive = true;
  n.notices.Push("pc_survival_supply", {}, 4.5f, 0);
  n.PlayRandomVariant(SoundSetByName("pipeHitSounds"), &supplyPoint, 0.0f, 1.0f);
  LogInfo("survival: the radio names the lamp at ({:.1f} {:.1f}), {:.0f} m off, on wave {}", lamp.x, lamp.y,
          std::hypot(lamp.x - p.x, lamp.y - p.z), n.wave);
  return true;
}

void SurvivalDark::UpdateSupply() {
  night_.tickSteps.push_back("UpdateLampSupply");
  if (supplyActive) {
    const glm::vec3 p = Player();
    const bool remains = std::any_of(night_.pickups.begin(), night_.pickups.end(), [&](const Pickup& pickup) {
      return std::find(supplyPickups.begin(), supplyPickups.end(), pickup.id) != supplyPickups.end();
    });
    if (!remains || Flat(p, supplyPoint) < kSupplyReached) {
      supplyActive = false;
      supplyPickups.clear();
      LogInfo("survival: the lamp's supply reached");
    }
  }
  markerShown = supplyActive;
  markerPoint = supplyPoint + glm::vec3(0.0f, kMarkerLift, 0.0f);
}

}  // namespace hv::game
