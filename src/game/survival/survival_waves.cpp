// The survival night's waves: the plans (pure, from the wave number and the
// night seed), the endless tiers above wave 100 and the kind table. A wave's
// start, the next enemy's kind and affix, the spawn points, the car perches
// and the rise of an enemy are the waves part's (rules/night_waves.h); the
// street queries that enemy motion asks are the stage queries'
// (street/night_stage_queries.h).
#include "game/survival/survival_waves.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/enemies/night_enemies.h"
#include "game/survival/street/street_ground.h"

namespace hv::game {

namespace {

using namespace wave_event;
using namespace enemy_affix;

// Also ties the endless waves to the planned ones: PlanEndlessWave adds 75 to a cycle position of
// 1 to 25, so it lands on plans 76 to 100 and a cycle ends on the plan of wave 100.
constexpr std::int32_t kCycleLength = 25;


// The far endless tiers raise the health and damage scales by powers of
// the tier without bound: past tier 483 (wave 12,138) the health scale
// leaves the range of a float, and the damage scale past tier 635. A scale
// is held at 1e30, which leaves room for the kind's health and every
// difficulty, mutator and affix factor on top of it (an enemy's health
// stays finite and can be taken).
constexpr double kLargestScale = 1e30;
// The limit is taken in double before the narrowing, so a power that has run to infinity still
// comes out as 1e30.
float BoundedScale(double x) { return static_cast<float>(std::min(x, kLargestScale)); }

// The theme keys as stored text: a plan holds a pointer to one of these.
struct Themes {
  static constexpr const char* kBreather = "pc_survival_theme_breather";
  static constexpr const char* kCrawl = "pc_survival_theme_crawl";
  static constexpr const char* kProcession = "pc_survival_theme_procession";
  static constexpr const char* kSplitter = "pc_survival_theme_splitter";
  static constexpr const char* kMothers = "pc_survival_theme_mothers";
  static constexpr const char* kArmored = "pc_survival_theme_armored";
  static constexpr const char* kGiants = "pc_survival_theme_giants";
  static constexpr const char* kShy = "pc_survival_theme_shy";
  static constexpr const char* kPerched = "pc_survival_theme_perched";
  static constexpr const char* kQuiet = "pc_survival_theme_quiet";
  static constexpr const char* kScreamer = "pc_survival_theme_screamer";
  static constexpr const char* kBossDark = "pc_survival_theme_boss_dark";
  static constexpr const char* kBossFinal = "pc_survival_theme_boss_final";
};

// Replaces the base weights outright; the giants and the nerith have their own fields and are not
// touched here.
void Weights(WavePlan& p, float doll, float crawler, float stretched, float mother) {
  p.dollWeight = doll;
  p.crawlerWeight = crawler;
  p.stretchedWeight = stretched;
  p.motherWeight = mother;
}

void Theme(WavePlan& p, const char* key) { p.themeKey = key; }

// Replaces the set WaveAffixes gave rather than adding to it: wave 37 may draw on five affixes by
// its number, but its plan keeps kArmored alone.
void Affix(WavePlan& p, std::uint8_t bits, float chance) {
  p.affixes = bits;
  p.affixChance = chance;
}

void ScaleCount(WavePlan& p, double factor) { p.count = RoundCount(p.count * factor); }

void SetTask(WavePlan& p, WaveTask task) { p.task = static_cast<std::uint8_t>(task); }

// The waves whose plan differs from the base. Returns whether the wave's
// events are still rolled.
bool ApplySpecialWave(WavePlan& p, std::int32_t w) {
  // The result settles rollEvents only. The seeded hell and task rolls in PlanFirstNightWave run
  // after this either way, so wave 14, which returns false, can still be given a task.
  switch (w) {
    case 3: p.events |= kBlackout; return false;
    case 6: SetTask(p, WaveTask::Radio); return false;
    case 7:
    case 27:
      Theme(p, Themes::kCrawl);
      ScaleCount(p, 1.3);
      p.interval = static_cast<float>(p.interval * 0.7);
      Weights(p, w == 7 ? 0.25f : 0.2f, 1.0f, 0.0f, 0.0f);
      // Wave 7 stays as written here, while wave 27 still has its events rolled.
      return w == 27;
    case 8: p.events |= kFog; return false;
    case 12:
      p.events |= kBlackout;
      SetTask(p, WaveTask::Fuse);
      return false;
    case 13:
      Theme(p, Themes::kProcession);
      ScaleCount(p, 0.8);
      Weights(p, 0.6f, 0.0f, 1.0f, 0.0f);
      p.giantCap = 0;
      return false;
    case 14: p.events |= kFlank; return false;
    case 15: p.events |= kHorde; return false;
    case 16: Theme(p, Themes::kSplitter); Affix(p, kSplit, 0.35f); return false;
    case 17: Theme(p, Themes::kMothers); Weights(p, 0.5f, 0.2f, 0.0f, 1.0f); return false;
    case 18: SetTask(p, WaveTask::Fragments); return false;
    case 19: Theme(p, Themes::kArmored); Affix(p, kArmored, 0.35f); return false;
    case 20:
    case 24:
      Theme(p, Themes::kGiants);
      p.crawlerWeight = w == 20 ? 0.3f : 0.2f;
      p.stretchedWeight = w == 20 ? 0.0f : 0.1f;
      p.motherWeight = 0.0f;
      p.giantCap = 3;
      p.giantsFirst = 1;
      return false;
    case 22: Theme(p, Themes::kShy); Affix(p, kShy, 0.35f); return false;
    case 23: p.events |= kDrought; return false;
    case 26: Theme(p, Themes::kPerched); Affix(p, kPerched, 0.35f); return false;
    case 28:
      Theme(p, Themes::kQuiet);
      ScaleCount(p, 0.45);
      p.events |= kBlackout | kFog;
      Affix(p, kShy, 1.0f);
      p.giantCap = 0;
      return false;
    case 29:
      p.events |= kHell;
      SetTask(p, WaveTask::Lamps);
      return false;
    // Added to the base events, so the siren of each tenth wave stays on.
    case 30: p.events |= kHell; return true;
    case 33: Theme(p, Themes::kScreamer); Affix(p, kScreamer, 0.35f); return false;
    case 35: p.events |= kHunt; return false;
    case 36: SetTask(p, WaveTask::Door); return false;
    case 37:
      Theme(p, Themes::kProcession);
      Weights(p, 0.4f, 0.0f, 1.0f, 0.0f);
      Affix(p, kArmored, 0.5f);
      return false;
    case 48:
      Theme(p, Themes::kGiants);
      p.events |= kHell;
      p.giantCap = 3;
      p.giantsFirst = 1;
      return true;
    case 50:
      Theme(p, Themes::kBossDark);
      p.boss = 1;
      p.count = 16;
      // Assigned, not added: this drops the siren that wave 50 gets as a tenth wave. The lines
      // below likewise undo the base's closing nerith, and set an offer that 50, not a multiple of
      // 3, would lack.
      p.events = kBlackout;
      p.crawlerWeight = 0.6f;
      p.stretchedWeight = p.motherWeight = 0.0f;
      p.giantCap = 0;
      p.nerithLast = 0;
      p.nerithChance = 0.0f;
      p.offerAfter = 1;
      return false;
    // Comes on top of the breather's cut: the base 60 becomes 39 at 0.65, then 23 here.
    case 51: ScaleCount(p, 0.6); return false;
    case 53:
      Theme(p, Themes::kCrawl);
      p.interval = static_cast<float>(p.interval * 0.7);
      Weights(p, 0.2f, 1.0f, 0.0f, 0.0f);
      Affix(p, kShy, 0.6f);
      return true;
    case 67:
      Theme(p, Themes::kProcession);
      Weights(p, 0.4f, 0.0f, 1.0f, 0.0f);
      Affix(p, kArmored | kScreamer, 0.6f);
      return true;
    case 75:
      Theme(p, Themes::kGiants);
      Weights(p, 0.6f, 0.2f, 0.0f, 1.0f);
      p.giantCap = 4;
      p.giantsFirst = 1;
      return false;
    case 85: p.events |= kHunt; return true;
    case 95:
      Theme(p, Themes::kGiants);
      p.events |= kFog;
      p.giantCap = 4;
      p.giantsFirst = 1;
      p.nerithLast = 1;
      return true;
    case 100:
      Theme(p, Themes::kBossFinal);
      p.boss = 2;
      p.count = 40;
      // Sets the whole event set, whatever the base gave. PlanEndlessWave reuses this plan for the
      // last wave of each cycle, then scales its count of 40 by the tier.
      p.events = kBlackout | kFog | kSiren | kHell;
      p.nerithLast = 0;
      p.nerithChance = 0.0f;
      p.offerAfter = 0;
      return false;
    // Keeps what the base chose, so wave 25 and the breathers without a case of their own stay
    // without rolled events.
    default: return p.rollEvents != 0;
  }
}

// Builds in layers whose order matters: base curves, the breather's cut, the special wave's
// changes, then the seeded rolls, which look at the task, theme and boss set before them. The same
// wave and seed give the same plan.
WavePlan PlanFirstNightWave(std::int32_t wave, std::uint32_t seed) {
  // Zero and negative waves are planned as wave 1, which keeps the formulas below in their range.
  const std::int32_t w = std::max(wave, 1);
  const double wf = w;
  // Stops the weights growing after wave 30, where the crawler's reaches 1.0, level with the
  // doll's.
  const double w30 = std::min(w, 30);
  WavePlan p;
  p.wave = w;
  // Wave 1 has 5 enemies and wave 10 has 20 (20.3 rounded); the cap of 60 holds from wave 34.
  p.count = std::min(RoundCount(1.7 * (w - 1) + 5.0), 60);
  // Climbs by one a wave to 12 at wave 8, then by one every two waves until the slower second
  // limit takes over: 14 at wave 12, 15 at wave 20, 19 at wave 100.
  p.atOnce = w <= 8 ? w + 4 : std::min(12 + (w - 8) / 2, 14 + w / 20);
  // Reaches its floor of 0.55 at wave 23.
  p.interval = static_cast<float>(std::max(1.8 - 0.055 * wf, 0.55));
  p.dollWeight = 1.0f;
  p.crawlerWeight = w >= 2 ? static_cast<float>(0.25 + 0.025 * w30) : 0.0f;
  p.stretchedWeight = w >= 3 ? static_cast<float>(0.1 + 0.012 * w30) : 0.0f;
  p.motherWeight = w >= 6 ? static_cast<float>(0.08 + 0.01 * w30) : 0.0f;
  // One giant from wave 6, two from 14, three from 22 and four from 30 on.
  p.giantCap = w >= 6 ? std::min((w - 6) / 8, 3) + 1 : 0;
  p.giantsFirst = w >= 12 && w % 3 == 0 ? 1 : 0;
  p.nerithLast = w % 5 == 0 ? 1 : 0;
  p.nerithChance = w < 13 ? 0.0f : w < 50 ? 0.04f : 0.06f;
  p.events = (w % 10 == 0 ? kSiren : 0u) | (w >= 80 ? kHell : 0u);
  p.affixes = WaveAffixes(w);
  // Runs from 0.12 at wave 16 to 0.26 at wave 30, stays at 0.3 to wave 60, then climbs to 0.5 at
  // wave 100.
  p.affixChance = w < 16   ? 0.0f
                  : w <= 30 ? static_cast<float>(0.12 + 0.01 * (w - 16))
                  : w <= 60 ? 0.3f
                            : static_cast<float>(0.3 + 0.005 * (w - 60));
  // Gains 5% a wave up to 1.95 at wave 20, then 2% a wave, which gives 3.55 at wave 100.
  p.healthScale = static_cast<float>(1.0 + 0.05 * std::min(19, w - 1) + 0.02 * std::max(w - 20, 0));
  p.speedScale = static_cast<float>(1.0 + 0.01 * std::min(24, w - 1) + (w >= 81 ? 0.05 : 0.0));
  p.damageScale = static_cast<float>(1.0 + 0.008 * std::max(w - 20, 0));
  p.decade = (w - 1) / 10;
  p.offerAfter = w % 3 == 0 ? 1 : 0;
  p.checkpoint = w % 10 == 0 && w != kLastPlannedWave ? 1 : 0;
  // Separate from `boss`, which ApplySpecialWave sets for waves 50 and 100.
  p.bossWave = w == 25 || w == 75 ? 1 : 0;
  p.rollEvents = w == 25 || w == 75 ? 0 : 1;
  // The first wave after each tenth one, from 11 to 91; wave 11 drops from 22 enemies to 14. The
  // theme set here also keeps the task roll below away.
  if (w >= 11 && w % 10 == 1) {
    ScaleCount(p, 0.65);
    p.themeKey = Themes::kBreather;
    p.breather = 1;
    p.rollEvents = 0;
  }
  // Has to follow the breather block, since its default case hands back the rollEvents set there
  // and wave 51 scales the count already cut.
  p.rollEvents = ApplySpecialWave(p, w) ? 1 : 0;

  // The night seed's rolls: hell on late waves, and a task on plain ones.
  const auto uw = static_cast<std::uint32_t>(w);
  // Each roll passes its own salt (7, 11, 13, and 17 in PlanEndlessWave), so the draws for one
  // wave differ; reusing a salt would tie two outcomes together.
  if (w >= 51 && w % 10 >= 2 && PlanRoll(seed, uw, 7) < 0.25f) p.events |= kHell;
  if (w >= 13 && p.task == 0 && p.boss == 0 && w != 25 && w != 75 && w % 10 != 0 && p.themeKey == nullptr &&
      p.breather == 0) {
    const float chance = w < 50 ? 0.25f : w < 70 ? 0.35f : 0.45f;
    if (PlanRoll(seed, uw, 11) < chance) {
      static constexpr std::array<WaveTask, 5> kCandidates{WaveTask::Radio, WaveTask::Fuse, WaveTask::Fragments,
                                                           WaveTask::Lamps, WaveTask::Door};
      // The candidates' order matters: a task joins the draw on the wave after its fixed one,
      // Fragments (18) from 19, Lamps (29) from 30 and Door (36) from 37.
      const std::int32_t n = w < 19 ? 2 : w < 30 ? 3 : w < 37 ? 4 : 5;
      // With n = 5 a roll of 0.5 gives 2, Fragments. The min keeps the index below n should the
      // product round up.
      const auto pick = std::min<std::int32_t>(n - 1, static_cast<std::int32_t>(n * PlanRoll(seed, uw, 13)));
      SetTask(p, kCandidates[static_cast<std::size_t>(pick)]);
      // Gives a rolled task the event its fixed wave has, as on waves 12 and 29. PlanEndlessWave
      // counts on both pairings when it strips events.
      if (p.task == static_cast<std::uint8_t>(WaveTask::Fuse)) p.events |= kBlackout;
      if (p.task == static_cast<std::uint8_t>(WaveTask::Lamps)) p.events |= kHell;
    }
  }
  return p;
}

// A switch read on first use and kept for the process.
const char* EnvironmentValue(const char* name) { return std::getenv(name); }

// A kind's number is its row here, and KindRow gives the last row for any number past the end, so
// a row added or moved changes what existing numbers mean. Values are positional and must follow
// EnemyKind's field order.
constexpr std::array<NightEnemiesState::EnemyKind, 6> kKinds{{
    {80.0f, 1.82f, 14.0f, 0.95f, 0.5f, 1.0f, 0.6f, 1.9f, 1.0f, {0.0f, 0.82f, 0.0f}, {0.25f, 0.82f, 0.17f}, 0.12f, "doll"},
    {45.0f, 3.65f, 9.0f, 1.05f, 0.45f, 0.75f, 0.35f, 1.5f, 0.7f, {0.0f, 0.42f, 0.02f}, {0.36f, 0.28f, 0.64f}, 0.12f,
     "crawler"},
    {300.0f, 1.38f, 32.0f, 1.95f, 0.6f, 1.2f, 0.8f, 0.9f, 2.2f, {0.0f, 1.08f, 0.05f}, {0.27f, 1.08f, 0.2f}, 0.13f,
     "stretched"},
    {170.0f, 2.88f, 22.0f, 1.0f, 0.4f, 1.0f, 1.4f, 1.4f, 1.2f, {0.0f, 0.8f, 0.0f}, {0.24f, 0.8f, 0.17f}, 0.11f, "mother"},
    {700.0f, 3.4f, 60.0f, 1.0f, 0.25f, 1.1f, 1.8f, 0.0f, 3.0f, {0.0f, 0.8f, 0.0f}, {0.24f, 0.8f, 0.17f}, 0.11f, "nerith"},
    {950.0f, 1.24f, 45.0f, 2.1f, 0.95f, 1.5f, 3.0f, 0.6f, 7.0f, {0.0f, 1.56f, 0.0f}, {0.46f, 1.56f, 0.32f}, 0.22f,
     "giant"},
}};

}  // namespace

// ---- the plans

float PlanRoll(std::uint32_t seed, std::uint32_t wave, std::uint32_t salt) {
  // Unsigned arithmetic wraps by definition, so the mix gives the same bits on every platform.
  std::uint32_t h = (seed * 0x9E3779B1u) ^ (wave * 0x85EBCA77u) ^ (salt * 0xC2B2AE3Du);
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  // Both parts fit in 24 bits, which a float holds exactly, so the result is at least 0 and always
  // below 1.
  return static_cast<float>((h >> 8) ^ (h >> 24)) * (1.0f / 16777216.0f);
}

WavePlan PlanWave(std::int32_t wave, std::uint32_t seed) {
  if (wave > kLastPlannedWave) return PlanEndlessWave(wave, seed);
  return PlanFirstNightWave(wave, seed);
}

// Takes one of plans 76 to 100 by the place in the cycle, then raises it by the tier. Wave 101 is
// tier 2, place 1, and starts from plan 76.
WavePlan PlanEndlessWave(std::int32_t wave, std::uint32_t seed) {
  const std::int32_t t = DifficultyTier(wave);
  const std::int32_t c = CycleWave(wave);
  // Mixing the tier into the seed lets the same place in the cycle roll differently in each tier.
  WavePlan p = PlanFirstNightWave(c + 75, seed ^ (static_cast<std::uint32_t>(t) * 0x9E3779B9u));
  // The borrowed plan carries its own number, so the real one is put back.
  p.wave = wave;
  // Plans from 80 up all carry hell, so about two in three lose it here. The Lamps task keeps the
  // hell it came with, and a cycle's last wave keeps its full event set.
  if (p.task != static_cast<std::uint8_t>(WaveTask::Lamps) && c != kCycleLength &&
      PlanRoll(seed, static_cast<std::uint32_t>(wave), 17) >= 0.33f)
    p.events &= ~kHell;
  // From tier 3 (wave 126) the Fuse task goes, together with the blackout that came with it; Door
  // goes from tier 4 (wave 151).
  if (t >= 3 && p.task == static_cast<std::uint8_t>(WaveTask::Fuse)) {
    p.task = 0;
    p.events &= ~kBlackout;
  } else if (t >= 4 && p.task == static_cast<std::uint8_t>(WaveTask::Door)) {
    p.task = 0;
  }
  if (t >= 5) p.events |= kHunt;
  if (c == 13) p.bossWave = 1;
  // Plans 80 and 90 are checkpoints, which would otherwise carry over to waves such as 105 and
  // 115.
  p.checkpoint = 0;

  // Growth has two parts: g rises evenly to 5 at tier 6 and stops, then h counts the tiers beyond
  // as an exponent. Health is multiplied by 1.15 at tier 2, 1.75 at tier 6 and 2.1 at tier 7.
  const double g = std::min(t, 6) - 1;
  const double h = std::max(t - 6, 0);
  // The first night's cap of 60 does not apply to the result: wave 101 turns 60 into 68.
  // RoundCount holds it within an int32 when the power grows huge.
  p.count = RoundCount((1.0 + 0.14 * g) * p.count * std::pow(1.25, h));
  p.atOnce = std::min(p.atOnce + 2 * t - 2, 30);
  p.interval = static_cast<float>(std::max(p.interval * std::pow(0.93, t - 1), 0.25));
  p.healthScale = BoundedScale(p.healthScale * std::pow(1.2, h) * (1.0 + 0.15 * g));
  p.speedScale = static_cast<float>(std::min(p.speedScale * std::pow(1.05, h) * (1.0 + 0.03 * g), 2.0));
  p.damageScale = BoundedScale(p.damageScale * std::pow(1.15, h) * (1.0 + 0.1 * g));
  p.affixChance = static_cast<float>(std::min(p.affixChance + 0.05 * (t - 1), 0.9));
  p.nerithChance = static_cast<float>(std::min(p.nerithChance + 0.01 * (t - 1), 0.15));
  return p;
}

// Tier 1 is everything up to wave 100; 101 to 125 are tier 2, and 126 opens tier 3.
std::int32_t DifficultyTier(std::int32_t wave) {
  return wave <= kLastPlannedWave ? 1 : 2 + (wave - kLastPlannedWave - 1) / kCycleLength;
}

// Taking one off before the remainder and adding it after keeps the place in 1 to 25: 101 gives 1,
// 125 gives 25 and 126 gives 1 again.
std::int32_t CycleWave(std::int32_t wave) {
  return wave <= kLastPlannedWave ? wave : (wave - kLastPlannedWave - 1) % kCycleLength + 1;
}

// The test for being past the planned waves is needed because CycleWave returns 25 for wave 25
// too.
bool IsFinalBossWave(std::int32_t wave) {
  return wave == kLastPlannedWave || (wave > kLastPlannedWave && CycleWave(wave) == kCycleLength);
}

// One more lamp every five waves of tier 2: none at 101 to 105, one from 106, four from 121, then
// five from tier 3 on.
std::int32_t LampsOutForWave(std::int32_t wave) {
  const std::int32_t tier = DifficultyTier(wave);
  if (tier == 1) return 0;
  return tier == 2 ? (CycleWave(wave) - 1) / 5 : 5;
}

std::uint8_t WaveAffixes(std::int32_t wave) {
  std::uint8_t bits = 0;
  if (wave > 15) bits |= kSplit;
  if (wave >= 19) bits |= kArmored;
  if (wave >= 22) bits |= kShy;
  if (wave >= 26) bits |= kPerched;
  if (wave > 32) bits |= kScreamer;
  return bits;
}

// Leading digits are enough, so "3x" reads as 3; text without a number gives 0, the same as no
// text. The clamp comes before the narrowing, so "-2" gives 0 and "9" gives 5.
std::int32_t MissionFromText(const char* text) {
  if (text == nullptr) return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text) return 0;
  return static_cast<std::int32_t>(std::clamp<long>(value, 0, 5));
}

std::int32_t MissionFromEnvironment() {
  static const std::int32_t mission = MissionFromText(EnvironmentValue("HV_SURVIVAL_MISSION"));
  return mission;
}

std::optional<std::uint32_t> EventsFromText(const char* text) {
  if (text == nullptr) return std::nullopt;
  char* end = nullptr;
  // Base 0 takes hexadecimal and octal as well: "0x10" is 16 and "010" is 8. The wide type lets
  // all 32 event bits through where long has only 32. "0" yields an empty set, which callers can
  // tell from nullopt.
  const long long value = std::strtoll(text, &end, 0);
  if (end == text) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<glm::vec2> SpawnPointFromText(const char* text) {
  if (text == nullptr) return std::nullopt;
  float x = 0.0f, z = 0.0f;
  // "nan" and "inf" read as numbers too; a point there would spread through
  // the spacing and posing of every enemy, so only finite ones count.
  if (std::sscanf(text, "%f %f", &x, &z) != 2 || !std::isfinite(x) || !std::isfinite(z)) return std::nullopt;
  return glm::vec2(x, z);
}

// ---- the night's waves

const NightEnemiesState::EnemyKind& NightEnemiesState::KindRow(std::uint8_t kind) {
  return kKinds[std::min<std::size_t>(kind, kKinds.size() - 1)];
}

// Halves round away from zero. The clamp must come first, as lround has no defined result for a
// value that long cannot hold.
std::int32_t RoundCount(double x) {
  return static_cast<std::int32_t>(std::lround(std::clamp(x, -2147483648.0, 2147483647.0)));
}

const std::optional<std::uint32_t>& EventsFromEnvironment() {
  static const std::optional<std::uint32_t> events = [] {
    const char* text = EnvironmentValue("HV_SURVIVAL_EVENTS");
    return text != nullptr ? EventsFromText(text) : std::nullopt;
  }();
  return events;
}

}  // namespace hv::game
