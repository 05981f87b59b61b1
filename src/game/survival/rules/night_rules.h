// The night's rules: how it was started, where its waves stand, the
// difficulty, the score, the director's and the progression's counters, and
// the night's two random streams.
// Owned by SurvivalNight (one of its parts); the waves, the director, the
// acts, the damage and the progression steps of the night's tick write it,
// the HUD, the agent and src/app read it.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "game/survival/night_stream.h"
#include "game/survival/survival_waves.h"

namespace hv::game {

// How a night was started.
enum class NightStart : std::uint8_t { FirstWave = 0, Checkpoint = 1, Daily = 2 };
// Where the night's waves stand.
enum class WaveState : std::uint8_t { Countdown = 0, Fighting = 1, Break = 2, Fallen = 3 };

// One step of HV_SURVIVAL_SCRIPT: an act run at a time of the night's alive time.
struct ScriptStep {
  float time = 0.0f;
  std::string act;
  bool done = false;
};

// One row of the difficulty table.
struct DifficultyRow {
  float enemyHealth, enemyDamage, enemySpeed, enemyCount, dropChance, ammunition, pickupLife, playerHealth;
};
// The row of the difficulty clamped to 0..4.
const DifficultyRow& DifficultyRowOf(int difficulty);

struct NightRulesState {
  // The wave being fought (survival_waves.cpp, rules/night_waves.h).
  WavePlan wavePlan;
  std::int32_t enemiesLeft = 0;  // still to spawn this wave
  std::int32_t spawned = 0;
  std::int32_t atOnce = 0;
  float waveTime = 0.0f;  // seconds into the wave
  float spawnTimer = 0.0f;
  bool nerithLast = false;
  float blackoutLength = 0.0f;
  float lampFailAt = -1.0f, lampFailClock = -1.0f;
  std::int32_t nextLampHint = 0;
  std::int32_t missionOverride = 0;  // a task forced by the act "mission="; 0 none
  std::vector<glm::vec3> perches;
  bool perchesFound = false;
  // Read here, owned by the acts, the boss, the player and the media.
  bool fixedSpawn = false;
  float fixedSpawnX = 0.0f, fixedSpawnZ = 0.0f;
  bool frenzy = false;  // enemies rise faster and uncapped
  std::int32_t flares = 0;
  // Cues asked for: sirens played, tolls scheduled, rise sounds played.
  std::int32_t sirenPlays = 0, tollsScheduled = 0, riseSounds = 0;
  bool lastShotHead = false;  // the last hit was on the head
  // The night-wide state: running, difficulty, waves, clocks, random streams,
  // results and the environment switches.
  bool active = false;
  std::uint8_t difficulty = 1;
  WaveState waveState = WaveState::Countdown;
  NightStart startKind = NightStart::FirstWave;
  bool daily = false;
  // The day (yyyymmdd) a day's night began on, taken once at its start: the
  // night's seed, mutator, goal and record are that day's even when it runs
  // past midnight. 0 for any other night.
  std::int32_t nightDay = 0;
  std::int32_t wave = 0;
  float countdown = 0.0f;
  std::int32_t countdownShown = -1;
  std::uint32_t events = 0;
  float fogLevel = 0.0f, sirenLevel = 0.0f, hellLevel = 0.0f;
  // Seconds since the night began. A double, as are the moments taken from
  // it: a night can be left running for days, and a float clock would take
  // steps of the wrong size after hours and then none at all.
  double clock = 0.0;
  float aliveTime = 0.0f;
  std::int32_t nextId = 1;
  std::uint32_t rngState = 0x5EED2014u;
  std::uint32_t waveRngState = 0x6E164Bu;
  std::uint32_t nightSeed = 1;
  std::int32_t dailyMutator = 0;
  bool dailyCleared = false;
  std::int32_t bestWave = 0;
  std::int32_t pendingBestWave = 0;
  std::int32_t kills = 0;
  std::int32_t risenCount = 0;  // enemies risen since the night started (Count's "risen")
  std::int32_t headshots = 0;
  std::int32_t score = 0;
  // The best score the fall compares with, as it stood when the night was
  // set up: midnight records the run's score mid-run, and the run that
  // raised it is still a new best.
  std::int32_t scoreToBeat = 0;
  std::int32_t cause = -1;
  bool dead = false;
  bool autoPlay = false;
  bool passive = false;
  bool physicsOn = true;
  std::vector<ScriptStep> script;
  // The director (rules/night_director.h) and the scripted quiet.
  float breathTime = 0.0f;        // the director's breath
  std::int32_t surgeSpawns = 0;   // the director's quick spawns left
  bool quiet = false;             // no spawns (the scripted act)
  // Kills and damage.
  std::int32_t killStreak = 0, bestKillStreak = 0;
  float killStreakTime = 0.0f;
  float damageTaken = 0.0f, hurtFlash = 0.0f;
  // The street and its events.
  float spawnInterval = 1.5f;
  float blackoutAt = -1.0f, blackoutClock = -1.0f;
  float midnightClock = -1.0f;
  std::int32_t lampsOut = 0;
  float north = 189.0f;
  float limitBlend = 0.0f;
  bool bossPending = false;  // the wave's boss is still to come (set by the wave's start)
  // The current wave plan's task kind, 0 none (set by the waves; the next
  // task started takes it).
  std::uint8_t taskKind = 0;
  // Progression.
  std::array<std::uint8_t, 20> boonRanks{};
  bool paid = false;
  std::int32_t tasksDone = 0, bossesDowned = 0;
  // The credits the run has been paid since it was started or taken up (its
  // part payments and its payout), and the day's bonus of its payout.
  std::int32_t payoutCredits = 0, payoutBonus = 0;
  // What the run's tally paid before its payout: that of the checkpoint a
  // taken-up night starts from (the run that kept it was paid it), raised
  // by the part payment each keep and each midnight makes. The payout pays
  // only beyond it.
  std::int32_t paidBefore = 0;
  std::int32_t keptWave = 0;
  std::int32_t offerCards = 0;
  std::array<std::uint8_t, 3> offerIds{};  // boon ids of the cards on offer
  bool keptThisBreak = false;              // taking a card in this break keeps the night again
  glm::vec3 torchLight{1.0f};              // the night's torch light colour

  // The night stream and the wave stream: one linear congruential step each,
  // giving (state >> 8) / 2^24 in [0, 1).
  float NextRandom() { return StreamDraw(rngState); }
  float NextWaveRandom() { return StreamDraw(waveRngState); }
  // Adds `points` to the score, held at the largest score the counter
  // stores: a taken-up night's score comes from the profile line and its
  // wave may be held at a million, so the sums can pass 32 bits.
  void AddScore(std::int64_t points) {
    score = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{score} + points,
                                                               std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
  }
  // The street's north limit of a difficulty tier: 189 m up to tier 2, then
  // 35 m less per tier, at least 70 m.
  static float NorthLimitForTier(std::int32_t tier) {
    if (tier < 3) return 189.0f;
    return std::max(189.0f - 35.0f * static_cast<float>(tier - 2), 70.0f);
  }
  // A state for waveRngState from the night seed, `a` (the wave) and `b` (a
  // salt), the same for the same three in every run.
  std::uint32_t WaveSeed(std::uint32_t a, std::uint32_t b) const {
    std::uint32_t h = (a * 0x9E3779B9u) ^ (b * 0x85EBCA6Bu) ^ nightSeed ^ 0x6E164Bu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
  }
};

}  // namespace hv::game
