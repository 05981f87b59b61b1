/*
 * Pays out a table of run tallies and compares the total with literal figures, plus the wave
 * credits and the daily bonus where a row asks for them. Wave and combat credits are summed,
 * scaled by one multiplier and rounded; the daily bonus is added afterwards and is not scaled. A
 * second test looks at the separate parts and at what sets the multiplier.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "game/survival/armory/armory_catalogue.h"

namespace hv::game::survival_armory {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// One row: a tally and what it must pay. 0 is a real expectation in many rows, so the two optional
// fields use -1 for not checked.
struct PayoutCase {
  std::string what;
  RunTally tally;
  std::int32_t total;
  std::int32_t waveCredits = -1;  // checked when not -1
  std::int32_t dailyBonus = -1;
};

RunTally Waves(int w, int difficulty = 1) {
  RunTally t;
  t.waves = w;
  t.difficulty = difficulty;
  return t;
}

RunTally Daily(int mutator, int waves, bool cleared, int streak) {
  RunTally t;
  t.daily = true;
  t.mutator_id = mutator;
  t.waves = waves;
  t.daily_cleared = cleared;
  t.daily_streak = streak;
  return t;
}

TEST(RunPayout, Table) {
  // Chain 1 is worth 15 and mutator 0 multiplies by 1.5. The result, 22.5, tells rounding up (23)
  // from rounding to even (22).
  RunTally chain = Daily(0, 0, false, 0);
  chain.best_chain = 1;
  RunTally negative;
  negative.waves = -3;
  negative.kills = -10;
  negative.headshots = -1;
  negative.best_chain = -7;
  negative.tasks_done = -2;
  negative.bosses_down = -1;
  RunTally combat;
  combat.kills = 10;
  combat.headshots = 2;
  combat.best_chain = 3;
  combat.tasks_done = 1;
  combat.bosses_down = 1;
  combat.difficulty = 2;
  RunTally notDaily = Waves(10);
  notDaily.daily_cleared = true;
  notDaily.daily_streak = 5;
  RunTally hugeKills;
  hugeKills.kills = kMax;
  RunTally hugeStreak = Daily(7, 0, true, kMax);
  RunTally nearTop = Daily(7, 0, true, 1);
  nearTop.kills = 268435440;  // doubled: 2147483520, the largest float below 2^31; the bonus passes the top

  // Credits for w waves come to 59w + 6(w - 1)(w - 2) - 12, so 10 waves give 590 + 432 - 12 =
  // 1010. A cleared daily adds 1000 plus 200 for each streak day after the first, capped at 2000:
  // streak 2 gives 1200, streaks 6 and 40 both give 2000. 20000 waves come to 2400820000; Easy's
  // 0.8 would bring that back under the limit, yet the total must be 0, because the unscaled sum
  // is what counts.
  const std::vector<PayoutCase> cases = {
      {"nothing", RunTally{}, 0, 0, 0},
      {"one wave on Normal", Waves(1), 47, 47},
      {"one wave on Easy", Waves(1, 0), 38, 47},
      {"two waves", Waves(2), 106, 106},
      {"ten waves", Waves(10), 1010, 1010},
      {"25 waves", Waves(25), 4775, 4775},
      {"100 waves", Waves(100), 64100, 64100},
      {"combat on Hard", combat, 799},  // 571 × 1.4 = 799.4
      {"daily mutator 7, ten waves", Daily(7, 10, false, 0), 2020, 1010, 0},
      {"daily cleared, streak 1", Daily(7, 10, true, 1), 3020, 1010, 1000},
      {"daily cleared, streak 2", Daily(7, 10, true, 2), 3220, 1010, 1200},
      {"daily cleared, streak 6", Daily(7, 10, true, 6), 4020, 1010, 2000},
      {"daily cleared, streak 40", Daily(7, 10, true, 40), 4020, 1010, 2000},
      {"daily cleared, streak 0", Daily(7, 10, true, 0), 3020, 1010, 1000},
      {"daily cleared, negative streak", Daily(7, 10, true, -4), 3020, 1010, 1000},
      {"cleared but not daily", notDaily, 1010, 1010, 0},
      {"best chain 1 on mutator 0: 22.5 rounds up", chain, 23, 0, 0},
      {"negative counts count as 0", negative, 0, 0, 0},
      {"difficulty 9 is Insanity", Waves(10, 9), 3030, 1010},
      {"difficulty -2 is Easy", Waves(10, -2), 808, 1010},
      {"mutator 99 is mutator 7", Daily(99, 10, false, 0), 2020},
      // Sums past 32 bits pay nothing but the bonus, never undefined behaviour.
      {"20000 waves", Waves(20000), 0, kMax},
      {"20000 waves on Easy", Waves(20000, 0), 0, kMax},
      {"20000 waves, daily cleared", Daily(7, 20000, true, 1), 1000, kMax, 1000},
      {"largest wave count", Waves(kMax), 0, kMax},
      {"largest kill count", hugeKills, 0, 0},
      {"largest streak", hugeStreak, 2000, 0, 2000},
      {"scaled sum plus bonus saturates", nearTop, kMax, 0, 1000},
  };
  for (const PayoutCase& c : cases) {
    const RunPayout p = ComputeRunPayout(c.tally);
    EXPECT_EQ(p.total, c.total) << c.what;
    if (c.waveCredits != -1) {
      EXPECT_EQ(p.wave_credits, c.waveCredits) << c.what;
    }
    if (c.dailyBonus != -1) {
      EXPECT_EQ(p.daily_bonus, c.dailyBonus) << c.what;
    }
    EXPECT_GE(p.combat_credits, 0) << c.what;
  }
}

TEST(RunPayout, PartsAndMultiplier) {
  RunTally t;
  t.waves = 3;
  t.kills = 10;
  t.headshots = 2;
  t.best_chain = 3;
  t.tasks_done = 1;
  t.bosses_down = 1;
  t.difficulty = 3;
  RunPayout p = ComputeRunPayout(t);
  EXPECT_EQ(p.wave_credits, 59 * 3 + 6 * 2 * 1 - 12);
  EXPECT_EQ(p.combat_credits, 40 + 16 + 45 + 120 + 350);
  EXPECT_FLOAT_EQ(p.multiplier, 2.0f);
  EXPECT_EQ(p.total, 2 * (177 + 571));

  // On a daily run the mutator sets the multiplier and the difficulty no longer counts: difficulty
  // 3 gave 2.0 above, mutator 4 gives 1.6.
  t.daily = true;
  t.mutator_id = 4;
  p = ComputeRunPayout(t);
  EXPECT_FLOAT_EQ(p.multiplier, 1.6f);

  RunTally kills;
  kills.kills = kMax;
  EXPECT_EQ(ComputeRunPayout(kills).combat_credits, kMax);
}

}  // namespace
}  // namespace hv::game::survival_armory
