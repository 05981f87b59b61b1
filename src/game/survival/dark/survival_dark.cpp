/*
 * Runs two parts of the night: a countdown that ends in a killing rise when the player stays too
 * long away from the light, and a cache of pickups dropped at a lit lamp. The countdown lives in
 * darkTime, which grows in the dark and drains outside it; darkCount is only the number shown,
 * derived from it. The supply is tracked by the ids of its pickups, so it ends when they are gone
 * from the street or the player comes near. Both updates record their step in tickSteps and leave
 * their results in plain fields, the count and the marker.
 */
#include "game/survival/dark/survival_dark.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/enemies/night_damage.h"
#include "game/survival/lamps/street_lamps.h"
#include "game/survival/media/night_media.h"
#include "game/survival/notices/survival_notices.h"
#include "game/survival/player/night_player_control.h"
#include "game/survival/rules/night_pickups.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/rules/night_waves.h"
#include "game/survival/street/night_stage_queries.h"
#include "game/survival/draws/night_street_things.h"
#include "game/survival/survival_media.h"
#include "game/survival/tasks/survival_tasks.h"

namespace hv::game {

namespace {

constexpr std::uint8_t kNerith = 4;
constexpr float kListenReach = 4.5f, kListenHeight = 2.5f;

float Flat(const glm::vec3& a, const glm::vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

}  // namespace

SurvivalDark::SurvivalDark(Game& game, NightRulesState& rules, NightPlayerControl& player, const SurvivalTasks& tasks,
                           const StreetLamps& lamps, NightMedia& media, NightWaves& waves,
                           const NightStageQueries& stage, NightPickups& pickups,
                           NightStreetThingsState& things, NightDamage& damage, SurvivalNotices& notices,
                           std::vector<std::string_view>& tickSteps, Calls calls)
    : game_(game),
      rules_(rules),
      player_(player),
      tasks_(tasks),
      lamps_(lamps),
      media_(media),
      waves_(waves),
      stage_(stage),
      pickups_(pickups),
      things_(things),
      damage_(damage),
      notices_(notices),
      tickSteps_(tickSteps),
      calls_(std::move(calls)) {}

void SurvivalDark::Reset() {
  darkCount = 0;
  darkTime = 0.0f;
  ClearSupply();
  supplyPoint = glm::vec3(0.0f);
  markerShown = false;
  markerPoint = glm::vec3(0.0f);
}

glm::vec3 SurvivalDark::Player() const {
  return game_.player != nullptr ? game_.player->body.position : glm::vec3(0.0f);
}

// A difficulty past the end of the table uses its last entry.
float SurvivalDark::CountSeconds() const {
  return kCountSeconds[std::min<std::size_t>(rules_.difficulty, kCountSeconds.size() - 1)];
}

// ---- the dark's count

bool SurvivalDark::Paused(const glm::vec3& player) const {
  // Holding a task pauses the count anywhere; a tuned radio does so only within both limits, so 4
  // m away but 3 m above it does not. The empty check must come before front().
  const SurvivalTask& task = tasks_.task;
  if (task.holdTime > 0.0f) return true;
  if (task.kind != TaskKind::Radio || task.done || !task.tunedIn || task.things.empty()) return false;
  const glm::vec3& radio = task.things.front();
  return Flat(player, radio) <= kListenReach && std::abs(player.y - radio.y) <= kListenHeight;
}

void SurvivalDark::UpdateCount(float dt) {
  tickSteps_.push_back("UpdateDarkCount");
  const glm::vec3 p = Player();
  if (Paused(p)) {
    darkCount = 0;  // shown as 0; the time in the dark stands
    return;
  }
  const float a = CountSeconds();
  const float d = lamps_.DarknessDistance(p);
  // The distance limit grows with the length of the count, and a distance of 0 counts as lit.
  const bool inDark = rules_.waveState == WaveState::Fighting && rules_.wave >= 8 && !rules_.dead && !player_.waking && d > 0.0f &&
                      d < kReach * a;
  if (!inDark) {
    if (darkCount > 0) LogInfo("survival: the dark's count stopped at {}", darkCount);
    darkCount = 0;
    // The cap is applied before the cooling, so the first tick out of the dark cuts a long stay
    // down to the cap, and a short return to the dark resumes from what is left.
    darkTime = std::max(std::min(darkTime, kCoolingCap) - kCooling * dt, 0.0f);
    return;
  }
  darkTime += dt;
  if (darkTime < kGrace) return;
  // Time left once the grace is over: with a 10 s count, 2.3 s past the grace leaves 7.7, shown as
  // 8. The floor of 1 keeps the last tick from showing 0.
  const float c = a + kGrace - darkTime;
  const std::int32_t shown = std::max(static_cast<std::int32_t>(std::ceil(c)), 1);
  // Sound and fear come once per change of number, not per tick. After a pause darkCount is 0, so
  // the count announces itself again at the number it had reached.
  if (shown != darkCount) {
    if (darkCount == 0)
      LogInfo("survival: the dark's count begins at {} on wave {}, {:.1f} m from the light", shown, rules_.wave, d);
    darkCount = shown;
    if (media_.PlayEvent("Play_sfx_digiclock_tick_solo", nullptr) == 0) media_.PlaySound2D(media_.tickSound);
    if (shown <= 3) media_.PlayRandomVariant(SoundSetByName("phantomSounds"), nullptr, 0.0f, 1.0f);
    calls_.addFear(0.03f);
  }
  if (c <= 0.0f) {
    // Cleared before the rise, so the next count starts from a full grace.
    darkCount = 0;
    darkTime = 0.0f;
    RanOut();
  }
}

void SurvivalDark::RanOut() {
  LogInfo("survival: the dark's count ran out on wave {}", rules_.wave);
  const glm::vec3 p = Player();

  // The night's relative spawn point, for this one rise: 1 m straight ahead
  // of the view and nothing aside.
  const bool fixed = rules_.fixedSpawn;
  const float ahead = rules_.fixedSpawnX, aside = rules_.fixedSpawnZ;
  rules_.fixedSpawn = true;
  rules_.fixedSpawnX = 1.0f;
  rules_.fixedSpawnZ = 0.0f;
  // Starts at the player, so a search that writes nothing still leaves a usable point.
  glm::vec3 point = p;
  waves_.FindSpawnPoint(point, 0.0f, 0.0f);
  // Put back before anything else spawns; otherwise later searches would keep using this point
  // ahead of the player.
  rules_.fixedSpawn = fixed;
  rules_.fixedSpawnX = ahead;
  rules_.fixedSpawnZ = aside;

  // Not one of the wave's enemies; she is up at once, without her rise.
  if (NightEnemiesState::Enemy* risen = waves_.RiseEnemy(kNerith, point, 1.0f, 0, false);
      risen != nullptr && risen->kind == kNerith) {
    risen->stateTime = NightEnemiesState::KindRow(kNerith).rise;
    risen->sink = 0.0f;
  }
  // One point more than the health left, so 40 gives a hit of 41. It lands even when no body rose.
  if (!player_.waking) player_.HitPlayer(player_.hp + 1.0f, p, kDarkCause);
}

// ---- the lamp's supply

void SurvivalDark::ClearSupply() {
  supplyActive = false;
  supplyPickups.clear();
}

// Returns false before changing anything when no lit lamp lies in the ring, so an earlier supply
// stands.
bool SurvivalDark::PlaceSupply() {
  const glm::vec3 p = Player();
  std::vector<glm::vec2> lamps;
  for (const glm::vec2& lamp : lamps_.LitLampPoints()) {
    const float away = std::hypot(lamp.x - p.x, lamp.y - p.z);
    if (away >= kSupplyNear && away <= kSupplyFar) lamps.push_back(lamp);
  }
  if (lamps.empty()) return false;
  const auto count = static_cast<std::int32_t>(lamps.size());
  // A draw of 0.6 over 4 lamps gives 2; the min keeps a draw of exactly 1 on the last lamp.
  const std::int32_t pick =
      std::min(count - 1, static_cast<std::int32_t>(std::floor(rules_.NextRandom() * static_cast<float>(count))));
  const glm::vec2 lamp = lamps[static_cast<std::size_t>(pick)];
  supplyPoint = {lamp.x, stage_.GroundHeight({lamp.x, p.y + 1.0f, lamp.y}, p.y), lamp.y};
  supplyPickups.clear();

  const auto drop = [&](const glm::vec3& offset, std::uint8_t kind, std::uint8_t weapon) {
    // Without the size check a refused pickup would make back() some other one, which would then
    // get this lifetime and be counted as supply.
    const std::size_t before = things_.pickups.size();
    pickups_.AddPickup(supplyPoint + offset, kind, weapon);
    if (things_.pickups.size() == before) return;  // an ammunition pickup too many is refused
    things_.pickups.back().lifetime = kSupplyLife;
    supplyPickups.push_back(things_.pickups.back().id);
  };
  drop({0.6f, 0.0f, 0.0f}, 0, damage_.PickAmmoSlot());
  drop({-0.6f, 0.0f, 0.0f}, 0, damage_.PickAmmoSlot());
  drop({0.0f, 0.0f, 0.7f}, 0, damage_.PickAmmoSlot());
  drop({0.0f, 0.0f, -0.7f}, 1, 0);
  drop({0.9f, 0.0f, 0.9f}, 1, 0);
  // With a boon rank of 1 the limit is 3: a player with 2 flares gets one here, a player with 3
  // does not.
  if (rules_.flares < 2 + rules_.boonRanks[kFlarePouchBoon]) drop({-0.9f, 0.0f, 0.9f}, 4, 1);

  supplyActive = true;
  notices_.Push("pc_survival_supply", {}, 4.5f, 0);
  media_.PlayRandomVariant(SoundSetByName("pipeHitSounds"), &supplyPoint, 0.0f, 1.0f);
  LogInfo("survival: the radio names the lamp at ({:.1f} {:.1f}), {:.0f} m off, on wave {}", lamp.x, lamp.y,
          std::hypot(lamp.x - p.x, lamp.y - p.z), rules_.wave);
  return true;
}

void SurvivalDark::UpdateSupply() {
  tickSteps_.push_back("UpdateLampSupply");
  if (supplyActive) {
    const glm::vec3 p = Player();
    const bool remains = std::any_of(things_.pickups.begin(), things_.pickups.end(), [&](const Pickup& pickup) {
      return std::find(supplyPickups.begin(), supplyPickups.end(), pickup.id) != supplyPickups.end();
    });
    // Height is ignored here. Reaching the lamp ends only the tracking and the marker; the pickups
    // left stay on the street.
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
