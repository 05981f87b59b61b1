// A wave's start, one enemy of the wave and the rise of an enemy: the
// wave's plan, counts, events, blackout, notice, cue, warning and task; the
// kind that can rise with the bodies there are, its place on a car perch, a
// door or the street; the new enemy's row, scales and pose slot, its sound
// and notice.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/dark/survival_dark.h"
#include "game/survival/media/night_media.h"
#include "game/survival/player/night_player.h"
#include "game/survival/rules/night_pickups.h"
#include "game/survival/rules/night_progression.h"
#include "game/survival/rules/night_services.h"
#include "game/survival/rules/night_waves.h"
#include "game/survival/street/street_ground.h"
#include "game/survival/survival_waves.h"
#include "game/survival/tasks/survival_tasks.h"

namespace hv::game {

namespace {

using namespace wave_event;
using namespace enemy_affix;

// Valid slots are 0 to 35; RiseEnemy gives up when TakePoseSlot returns 36 or more.
constexpr std::uint32_t kPoseSlots = 36;
constexpr std::uint32_t kIdBase = 21760;
constexpr std::uint8_t kNerith = 4;
constexpr std::uint8_t kGiant = 5;
// Applied in RiseEnemy after all the speed factors, and skipped under the siren or the frenzy.
constexpr float kSpeedCap = 3.92f;

}  // namespace

// Settles the old break while the wave number is still the old one, then raises the number,
// reseeds, plans, and lets the forced task, the mutator and the events change that plan. The task,
// the supply and the boss flag come last because they rest on the finished values.
void NightWaves::StartWave() {
  // A blackout still running from the last wave ends with its flicker.
  if (rules_.blackoutClock >= 0.0f) rules_.blackoutClock = std::max(rules_.blackoutClock, rules_.blackoutLength + 1.2f);
  // An offer still open gives its first card; a night kept in the break is
  // kept once more with what the break brought (TakeCard does it for a card).
  if (rules_.offerCards > 0)
    progression_.TakeCard(0);
  else if (rules_.keptThisBreak)
    progression_.KeepNight(true);
  // Cleared only after the branch above has read it, so the coming break starts unkept.
  rules_.keptThisBreak = false;
  player_.lastBreathUsed = false;  // the last breath saves once a wave

  ++rules_.wave;
  // Reseeding from the wave number and the night seed makes this wave's draws independent of how
  // many the earlier waves took. It must come before the first NextWaveRandom of the wave.
  rules_.waveRngState = rules_.WaveSeed(static_cast<std::uint32_t>(rules_.wave), 0);

  // The rank of boon 14 sets how many flares a wave's start may fill up to: rank 1 adds one while
  // fewer than 3 are held, rank 2 while fewer than 4. At the ceiling there is neither a flare nor
  // a line.
  const std::int32_t pouch = rules_.boonRanks[14];
  if (pouch > 0 && rules_.flares < pouch + 2) {
    ++rules_.flares;
    pickups_.ShowPickupLine("pc_survival_pickup_flare", 0, 2.5f);
  }
  rules_.waveState = WaveState::Fighting;

  rules_.wavePlan = PlanWave(rules_.wave, rules_.nightSeed);
  // The act's override wins over the environment; a result below 1 leaves the plan's own task and
  // events alone.
  const std::int32_t mission = rules_.missionOverride != 0 ? rules_.missionOverride : MissionFromEnvironment();
  if (mission >= 1) {
    rules_.wavePlan.task = static_cast<std::uint8_t>(mission);
    if (mission == 1) rules_.wavePlan.events |= kBlackout;
    if (mission == 4) rules_.wavePlan.events |= kHell;
  }
  // Set before the warnings below, since Warn drops a fuse or lamps code that differs from it, and
  // before the task starts.
  rules_.taskKind = rules_.wavePlan.task;

  // The counts.
  const survival_armory::DailyMutator* mutator = rules_.daily ? &survival_armory::DailyMutatorById(rules_.dailyMutator) : nullptr;
  const float countFactor = DifficultyRowOf(rules_.difficulty).enemyCount * (mutator != nullptr ? mutator->horde_size : 1.0f);
  // The cap holds before the horde's extra enemies: a plan of 40 at factor 2 gives 80, cut to 72
  // in a planned wave, and a horde then brings it back to 80.
  rules_.enemiesLeft = std::min(RoundCount(static_cast<double>(rules_.wavePlan.count) * countFactor), rules_.wave <= kLastPlannedWave ? 72 : 240);
  rules_.atOnce = rules_.wavePlan.atOnce;
  rules_.spawnInterval = rules_.wavePlan.interval;
  rules_.nerithLast = rules_.wavePlan.nerithLast != 0;
  rules_.spawnTimer = 0.3f;
  rules_.spawned = 0;
  rules_.waveTime = 0.0f;

  // The events.
  if (const std::optional<std::uint32_t>& forced = EventsFromEnvironment(); forced.has_value()) {
    // Replaces both the planned and the rolled events. The test is for a value being present, so a
    // forced set of 0 means a wave without them.
    rules_.events = *forced;
  } else {
    rules_.events = rules_.wavePlan.events;
    if (rules_.wavePlan.rollEvents != 0) rules_.events |= RollWaveEvents();
  }
  if (mutator != nullptr) {
    // Runs after either branch above, so the day's mutator adds its events to a forced set too.
    if (mutator->crimson_lamps) rules_.events |= kHell;
    if (mutator->dense_fog) rules_.events |= kFog;
    if (rules_.wave >= 2 && mutator->ghost_every_wave) rules_.nerithLast = true;
  }

  // The blackout: the whole wave where a boss, the quiet or the fuse needs the dark.
  rules_.blackoutAt = -1.0f;
  if ((rules_.events & kBlackout) != 0) {
    if (rules_.wavePlan.boss != 0 || rules_.wavePlan.bossWave != 0 || rules_.wave == 28 ||
        rules_.wavePlan.task == static_cast<std::uint8_t>(WaveTask::Fuse)) {
      // Dark from the wave's first moment; no random draw is taken on this path.
      rules_.blackoutAt = 0.0f;
      rules_.blackoutLength = 900.0f;
    } else {
      // Starts 6 to 20 s into the wave. This draw comes before the length's, and swapping them
      // would change the blackouts a given seed produces.
      rules_.blackoutAt = 6.0f + 14.0f * rules_.NextWaveRandom();
      // Wave 10 gives 7 + 8 = 15 s plus up to 6 s. From wave 29 the fixed part alone passes 30, so
      // the length is always 30 s.
      rules_.blackoutLength = std::min(7.0f + 0.8f * static_cast<float>(std::min(rules_.wave, 30)) + 6.0f * rules_.NextWaveRandom(), 30.0f);
    }
  }
  if ((rules_.events & kHorde) != 0) {
    rules_.enemiesLeft += 8;
    rules_.atOnce += 6;
    rules_.spawnInterval *= 0.5f;
  }

  const std::int32_t tier = DifficultyTier(rules_.wave);
  const std::int32_t cycleWave = CycleWave(rules_.wave);
  // From the second tier on, the first wave of a cycle announces the tier's number; other waves
  // show their number within the cycle, not the running count.
  if (tier >= 2 && cycleWave == 1) {
    services_.ShowNotice("pc_survival_night", tier, 3.0f);
  } else {
    services_.ShowNotice("pc_survival_wave", cycleWave, 2.5f);
  }
  rules_.lampsOut = LampsOutForWave(rules_.wave);
  if (mutator != nullptr && mutator->half_lamps_out) rules_.lampsOut = std::max(rules_.lampsOut, 3);
  rules_.lampFailClock = -1.0f;
  // Only every fifth cycle wave of tier 2 gets a failing lamp, 8 to 18 s in. Elsewhere -1 stands
  // for none, and the wave stream is not drawn from.
  rules_.lampFailAt = tier == 2 && cycleWave % 5 == 0 ? 8.0f + 10.0f * rules_.NextWaveRandom() : -1.0f;

  if ((rules_.events & kSiren) != 0) {
    media_.PlaySiren();
  } else {
    media_.ScheduleTolls(3);
  }

  // The warning: the strongest omen, or the theme in its place.
  static constexpr std::array<std::pair<std::uint32_t, const char*>, 6> kOmens{{
      {kHunt, "pc_survival_omen_hunt"},
      {kFlank, "pc_survival_omen_flank"},
      {kHorde, "pc_survival_omen_horde"},
      {kFog, "pc_survival_omen_fog"},
      {kDrought, "pc_survival_omen_drought"},
      {kSiren, "pc_survival_omen_siren"},
  }};
  const char* omen = nullptr;
  if ((rules_.events & kHell) != 0) {
    omen = "pc_survival_omen_hell";
  } else {
    // The table's order is the priority: with flank and fog both set, flank is announced. Hell,
    // tested above, goes before them all.
    for (const auto& [bit, key] : kOmens) {
      if ((rules_.events & bit) != 0) {
        omen = key;
        break;
      }
    }
  }
  // At most one warning is given; a theme silences the omen even when events are set.
  if (rules_.wavePlan.themeKey != nullptr) {
    services_.Warn(rules_.wavePlan.themeKey, 4.5f);
  } else if (omen != nullptr) {
    services_.Warn(omen, 4.0f);
  }

  // The best wave counts waves started, not waves cleared.
  if (rules_.wave > rules_.bestWave) rules_.bestWave = rules_.pendingBestWave = rules_.wave;

  LogInfo("survival: wave {} ({} enemies, {} at once, every {:.2f} s, events {:#x}, health x{:.2f}, affixes {:#x} at "
          "{:.0f} %{}{})",
          rules_.wave, rules_.enemiesLeft, rules_.atOnce, rules_.spawnInterval, rules_.events, rules_.wavePlan.healthScale,
          static_cast<unsigned>(rules_.wavePlan.affixes), rules_.wavePlan.affixChance * 100.0f,
          rules_.wavePlan.themeKey != nullptr ? std::string(", ") + rules_.wavePlan.themeKey : std::string(),
          rules_.wavePlan.task != 0 ? ", a task" : "");
  tasks_.Start();
  // The last wave's supply is forgotten; from wave 12 the radio may name a
  // lamp of this wave's light (the lamps out are this wave's by now).
  dark_.ClearSupply();
  // The tests short-circuit, so PlaceSupply is tried only when a hint is due. The next due wave
  // moves only on success: a hint in wave 12 puts the next at 15, 16 or 17, while a failed try is
  // repeated in the next wave.
  if (rules_.wave >= 12 && rules_.wave >= rules_.nextLampHint && dark_.PlaceSupply())
    rules_.nextLampHint = rules_.wave + 3 + static_cast<std::int32_t>(std::floor(3.0f * rules_.NextRandom()));
  rules_.bossPending = rules_.wavePlan.boss != 0 || rules_.wavePlan.bossWave != 0;
}

// ---- one enemy of the wave

namespace {

// The kind that can rise with the bodies there are: a regular kind without
// the doll becomes a mother, a special kind without the ghost a doll; none
// with neither.
std::optional<std::uint8_t> KindWithBody(std::uint8_t kind, bool ghost, bool doll) {
  if (NightEnemiesState::IsSpecialKind(kind)) {
    if (ghost) return kind;
    return doll ? std::optional<std::uint8_t>(0) : std::nullopt;
  }
  if (doll) return kind;
  return ghost ? std::optional<std::uint8_t>(3) : std::nullopt;
}

}  // namespace

// Returns null when no body or no place can be had, and the wave's counts then stay as they were.
// The affix is rolled before the place is sought, because a perched enemy needs a car instead of
// the ground.
NightEnemiesState::Enemy* NightWaves::SpawnWaveEnemy(std::uint8_t requested) {
  const std::optional<std::uint8_t> bodied = KindWithBody(std::min<std::uint8_t>(requested, kGiant),
                                                          enemies_.ghostBody != nullptr, enemies_.dollModel != nullptr && enemies_.dollPoserReady);
  if (!bodied) return nullptr;
  const std::uint8_t kind = *bodied;
  // Rolled for the kind that will really rise, after any substitution for a missing body.
  std::uint8_t affix = RollEnemyAffix(kind);
  const glm::vec3 player = game_.player->body.position;

  if (affix == kPerched) {
    if (!rules_.perchesFound) FindCarPerches();
    std::vector<glm::vec3> free;
    for (const glm::vec3& perch : rules_.perches) {
      const float away = GroundDistance(perch, player);
      // A perch serves only from 8 to 22 m away, and the test below drops one with an enemy within
      // 1 m of it.
      if (away < 8.0f || away > 22.0f) continue;
      if (std::any_of(enemies_.enemies.begin(), enemies_.enemies.end(),
                      [&](const NightEnemiesState::Enemy& e) { return glm::distance(e.position, perch) < 1.0f; }))
        continue;
      free.push_back(perch);
    }
    if (!free.empty()) {
      const auto n = static_cast<std::int32_t>(free.size());
      // With 4 free perches a draw of 0.6 gives 2.4, so index 2; the min keeps the index within
      // the list.
      const std::int32_t pick = std::min(n - 1, static_cast<std::int32_t>(static_cast<float>(n) * rules_.NextWaveRandom()));
      return RiseEnemy(kind, free[static_cast<std::size_t>(pick)], 1.0f, affix, true);
    }
    // No perch is free, so the enemy rises from the ground as a plain one.
    affix = 0;
  }

  glm::vec3 point{0.0f};
  bool found = false;
  if (NightEnemiesState::IsSpecialKind(kind) || kind == kGiant) {
    found = FindSpawnPoint(point, 12.0f, 24.0f);
  } else {
    const float chance = tasks_.DoorSpawnPoint(point);
    // The night stream is drawn from only when a door offers a chance above 0. A lost draw or a
    // crowded door falls back to the street search.
    found = chance > 0.0f && chance > rules_.NextRandom() && !stage_.Crowded(point);
    if (!found) found = FindSpawnPoint(point, 20.0f, 33.0f);
  }
  return found ? RiseEnemy(kind, point, 1.0f, affix, true) : nullptr;
}

// ---- the rise

NightEnemiesState::Enemy* NightWaves::RiseEnemy(std::uint8_t requested, const glm::vec3& point, float rise,
                                                 std::uint8_t affixes, bool counted) {
  const std::optional<std::uint8_t> bodied =
      KindWithBody(std::min<std::uint8_t>(requested, kGiant), enemies_.ghostBody != nullptr, enemies_.dollModel != nullptr && enemies_.dollPoserReady);
  if (!bodied) return nullptr;
  // Taken after the body check, so a kind that cannot rise uses up no slot.
  const std::uint32_t slot = enemies_.TakePoseSlot();
  if (slot >= kPoseSlots) return nullptr;

  const std::uint8_t kind = *bodied;
  const NightEnemiesState::EnemyKind& row = NightEnemiesState::KindRow(kind);
  const DifficultyRow& level = DifficultyRowOf(rules_.difficulty);
  const survival_armory::DailyMutator* mutator = rules_.daily ? &survival_armory::DailyMutatorById(rules_.dailyMutator) : nullptr;
  const glm::vec3 player = game_.player->body.position;
  const bool uncapped = (rules_.events & kSiren) != 0 || rules_.frenzy;

  NightEnemiesState::Enemy e;
  e.id = static_cast<std::uint32_t>(rules_.nextId) + kIdBase;
  ++rules_.nextId;
  e.kind = kind;
  e.position = point;
  // Faces the player; yaw 0 looks along +z, and a player straight along +x gives a quarter turn.
  e.yaw = std::atan2(player.x - point.x, player.z - point.z);
  e.hp = row.hp * rules_.wavePlan.healthScale * level.enemyHealth * (mutator != nullptr ? mutator->enemy_health : 1.0f) *
         ((affixes & kArmored) != 0 ? 1.15f : 1.0f);
  e.maxHp = e.hp;
  // The spread is 0.92 to 1.08 of the row's speed. A product of 3.6 becomes 4.14 under the siren
  // or frenzy and stays so; without them anything above 3.92 is cut to it. This is the first of
  // five night stream draws per rise, whose order fixes what later draws give.
  e.speed = row.speed * (0.92f + 0.16f * rules_.NextRandom()) * rules_.wavePlan.speedScale * level.enemySpeed *
            (mutator != nullptr ? mutator->enemy_speed : 1.0f) * (uncapped ? 1.15f : 1.0f);
  if (!uncapped) e.speed = std::min(e.speed, kSpeedCap);
  e.damage = row.damage * rules_.wavePlan.damageScale * level.enemyDamage;
  e.state = static_cast<std::uint8_t>(NightEnemiesState::EnemyState::Rising);
  // A rise of 1 starts at time 0 fully sunk; 0.25 starts three quarters through the row's rise
  // time with a sink of 0.25.
  e.stateTime = (1.0f - std::clamp(rise, 0.0f, 1.0f)) * row.rise;
  e.sink = std::clamp(rise, 0.0f, 1.0f);
  e.poseSlot = slot;
  e.motionFrame = 60.0 * static_cast<double>(rules_.NextRandom());
  // Equal to the current frame, so the first update sees no jump from an old one.
  e.previousMotionFrame = e.motionFrame;
  e.stridePhase = rules_.NextRandom();
  e.weavePhase = 6.28f * rules_.NextRandom();
  e.glanceTimer = 0.5f + rules_.NextRandom();
  e.headPoint = point + glm::vec3(0.0f, 1.6f, 0.0f);
  e.headRadius = row.headRadius;
  e.affix = affixes;
  e.perched = (affixes & kPerched) != 0;
  enemies_.enemies.push_back(std::move(e));
  // An uncounted enemy leaves the wave's counts alone but still adds to risenCount below.
  if (counted) {
    --rules_.enemiesLeft;
    ++rules_.spawned;
  }

  ++rules_.risenCount;
  media_.PlayRiseSound(kind, point);
  if (kind == kNerith) services_.ShowNotice("pc_survival_nerith", 0, 3.0f);
  // Shakes add up but stop at 1: two giants in quick succession give at most 0.9 from rest.
  if (kind == kGiant) player_.shake = std::min(player_.shake + 0.45f, 1.0f);
  // Reads the stored enemy, because `e` was moved from above.
  const NightEnemiesState::Enemy& risen = enemies_.enemies.back();
  LogInfo("survival: {} rises at ({:.1f} {:.1f} {:.1f}), {:.0f} hp{}", row.name, point.x, point.y, point.z, risen.hp,
          affixes != 0 ? fmt::format(", affix {:#x}", static_cast<unsigned>(affixes)) : std::string());
  // Points into the enemies list, so it should not be held across a change to that list.
  return &enemies_.enemies.back();
}

}  // namespace hv::game
