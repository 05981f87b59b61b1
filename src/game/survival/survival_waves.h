// The survival night's waves as pure functions of the wave number and the
// night seed: the plan of a wave (counts, pacing, kind weights, events,
// theme, task, boss, affixes and strength scales), the endless tiers above
// wave 100, and the bits and tables the plans speak in. The night's own wave
// start and rises are members of SurvivalNight (survival_waves.cpp); the
// events' roll, the next kind and the spawn search are the waves part's
// (rules/night_waves.h).
//
// Pure; any thread, except MissionFromEnvironment, which caches the
// environment on its first call (made on the main thread).
#pragma once

#include <cstdint>
#include <optional>

#include <glm/vec2.hpp>

namespace hv::game {

// Event bits of a wave.
namespace wave_event {
inline constexpr std::uint32_t kBlackout = 0x01;
inline constexpr std::uint32_t kFog = 0x02;
inline constexpr std::uint32_t kSiren = 0x04;
inline constexpr std::uint32_t kFlank = 0x08;
inline constexpr std::uint32_t kHorde = 0x10;
inline constexpr std::uint32_t kDrought = 0x20;
inline constexpr std::uint32_t kHunt = 0x40;
inline constexpr std::uint32_t kHell = 0x80;
}  // namespace wave_event

// Affix bits of a wave and of an enemy.
namespace enemy_affix {
inline constexpr std::uint8_t kSplit = 0x01;
inline constexpr std::uint8_t kArmored = 0x02;
inline constexpr std::uint8_t kShy = 0x04;
inline constexpr std::uint8_t kScreamer = 0x08;
inline constexpr std::uint8_t kPerched = 0x10;
}  // namespace enemy_affix

// The task of a wave.
enum class WaveTask : std::uint8_t { None = 0, Fuse = 1, Radio = 2, Fragments = 3, Lamps = 4, Door = 5 };

struct WavePlan {
  std::int32_t wave = 0;    // the real wave number, also above 100
  std::int32_t decade = 0;  // (w - 1) / 10 of the planned wave
  std::int32_t count = 0;   // enemies before the difficulty factor
  std::int32_t atOnce = 0;  // most living enemies at once
  float interval = 0.0f;    // seconds between spawns
  float dollWeight = 0.0f;
  float crawlerWeight = 0.0f;
  float stretchedWeight = 0.0f;
  float motherWeight = 0.0f;
  std::int32_t giantCap = 0;  // most living giants; 0 none
  std::uint8_t giantsFirst = 0;
  std::uint8_t nerithLast = 0;
  float nerithChance = 0.0f;
  std::uint32_t events = 0;  // wave_event bits
  std::uint8_t rollEvents = 0;
  const char* themeKey = nullptr;  // the theme line's text key, null none
  std::uint8_t breather = 0;
  std::uint8_t task = 0;  // WaveTask
  std::uint8_t boss = 0;  // 0 none, 1 the dark boss, 2 the final boss
  std::uint8_t offerAfter = 0;
  std::uint8_t checkpoint = 0;
  std::uint8_t bossWave = 0;  // not cleared while its boss stands
  float affixChance = 0.0f;
  std::uint8_t affixes = 0;  // enemy_affix bits
  float healthScale = 1.0f;
  float speedScale = 1.0f;
  float damageScale = 1.0f;
};

// A value in [0, 1) hashed from the seed, the wave and a salt.
float PlanRoll(std::uint32_t seed, std::uint32_t wave, std::uint32_t salt);
// The plan of a wave; the same wave and seed give the same plan. Waves above
// 100 are planned by PlanEndlessWave.
WavePlan PlanWave(std::int32_t wave, std::uint32_t seed);
// A wave above 100: its cycle wave + 75 planned under a seed mixed with the
// tier, then strengthened by the tier.
WavePlan PlanEndlessWave(std::int32_t wave, std::uint32_t seed);

// 1 up to wave 100, then one more for every 25 waves.
std::int32_t DifficultyTier(std::int32_t wave);
// The wave itself up to 100, then its place 1..25 in its cycle.
std::int32_t CycleWave(std::int32_t wave);
// Wave 100 and the last wave of every later cycle.
bool IsFinalBossWave(std::int32_t wave);
// Street lamps out at the start of a wave.
std::int32_t LampsOutForWave(std::int32_t wave);
// The affix bits that the enemies of a wave may be given.
std::uint8_t WaveAffixes(std::int32_t wave);

// The waves planned one by one; the endless tiers' cycles follow.
inline constexpr std::int32_t kLastPlannedWave = 100;
// An enemy count rounded to the nearest integer, halves away from zero,
// within the 32-bit range (the far endless tiers grow their counts without
// bound).
std::int32_t RoundCount(double x);
// The event bits HV_SURVIVAL_EVENTS forces on every wave (EventsFromText's
// rule), read on the first call and kept; none when unset.
const std::optional<std::uint32_t>& EventsFromEnvironment();
// The task forced by HV_SURVIVAL_MISSION, read on the first call and kept:
// the leading decimal digits clamped to 0..5; 0 when unset or not a number.
std::int32_t MissionFromEnvironment();
// The same rule on a text (null: unset).
std::int32_t MissionFromText(const char* text);
// The event bits of HV_SURVIVAL_EVENTS as C writes an integer (decimal, 0x
// hexadecimal, leading-zero octal); none for a text without a number.
std::optional<std::uint32_t> EventsFromText(const char* text);
// A fixed spawn point's x and z from HV_SURVIVAL_SPAWN ("x z"); none unless
// it holds two finite numbers.
std::optional<glm::vec2> SpawnPointFromText(const char* text);

}  // namespace hv::game
