/*
 * Checks the boon table and its text codes against values written out by hand. A boon's id is its
 * index everywhere here: in kRows, in BoonLevels and as the digit's place in the code string. One
 * test walks the table row by row, one probes ids beyond its end, and the last two turn levels
 * into a code and back, covering clamping, bad characters and odd lengths.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "game/survival/survival_boons.h"
#include "text/localize.h"

namespace hv::game::survival_boons {
namespace {

struct Row {
  std::string_view key;
  std::int32_t highest;
  std::string_view name;
  std::string_view note;
};

// Order matters, since row n is compared with BoonById(n). A row too many fails to compile, while
// a missing one leaves an empty key at the end that the first test would catch.
constexpr Row kRows[kBoonCount] = {
    {"pc_boon_quick_hands", 3, "Quick hands", "Reloads 18 % quicker."},
    {"pc_boon_deep_pockets", 2, "Deep pockets", "Carry 40 % more rounds; boxes give a quarter more."},
    {"pc_boon_steady_hands", 2, "Steady hands", "A tighter spread and a softer kick."},
    {"pc_boon_buckshot", 2, "Buckshot", "Two more pellets in every shell."},
    {"pc_boon_hollow_points", 3, "Hollow points", "The handgun hits 20 % harder."},
    {"pc_boon_heavy_rounds", 2, "Heavy rounds", "The revolver hits harder and goes through one more body."},
    {"pc_boon_second_wind", 3, "Second wind", "20 more health, and healed whole."},
    {"pc_boon_bloodletting", 3, "Bloodletting", "Every kill gives 2 health back."},
    {"pc_boon_long_legs", 2, "Long legs", "30 % more stamina and a quicker sprint."},
    {"pc_boon_searing_light", 2, "Searing light", "The flashlight's burst comes back sooner and burns harder."},
    {"pc_boon_stopping_power", 2, "Stopping power", "Hits stagger them longer; the shove throws harder."},
    {"pc_boon_scavenger", 2, "Scavenger", "The dead leave a quarter more behind."},
    {"pc_boon_headhunter", 3, "Headhunter", "Head shots hit 25 % harder."},
    {"pc_boon_lamps_grace", 1, "The lamp's grace", "Under a lit street lamp, health slowly comes back."},
    {"pc_boon_flare_pouch", 2, "Flare pouch", "Carry one more flare, and get one at each wave's start."},
    {"pc_boon_cold_blood", 2, "Cold blood", "Fear creeps in 40 % slower."},
    {"pc_boon_last_breath", 1, "Last breath", "Once a wave, a killing blow leaves you on one point."},
    {"pc_boon_quick_pump", 2, "Quick pump", "The shotgun fires 18 % sooner after each shot."},
    {"pc_boon_fan_the_hammer", 2, "Fan the hammer", "The revolver fires 18 % sooner after each shot."},
    {"pc_boon_iron_grip", 2, "Iron grip", "The pipe lasts 60 % longer."},
};

TEST(SurvivalBoons, EveryRowHasItsKeyHighestLevelAndEnglishTexts) {
  for (std::uint8_t id = 0; id < kBoonCount; ++id) {
    SCOPED_TRACE(id);
    const Boon& boon = BoonById(id);
    // The string_view makes this compare characters; two bare char pointers would compare
    // addresses.
    EXPECT_EQ(std::string_view(boon.key), kRows[id].key);
    EXPECT_EQ(boon.highestLevel, kRows[id].highest);
    EXPECT_EQ(Localize(boon.key, 0), kRows[id].name);
    // The note has no field of its own in the check: its text key is the boon's key plus "_note",
    // as in "pc_boon_quick_hands_note".
    EXPECT_EQ(Localize(std::string(boon.key) + "_note", 0), kRows[id].note);
  }
}

TEST(SurvivalBoons, IdsPastTheTableGiveTheLastRow) {
  // Comparing addresses shows that both calls return the very same row, so BoonById must return a
  // reference into the table and not a copy.
  EXPECT_EQ(&BoonById(20), &BoonById(19));
  EXPECT_EQ(&BoonById(255), &BoonById(19));
  EXPECT_STREQ(BoonById(255).key, "pc_boon_iron_grip");
}

TEST(SurvivalBoons, TheCodeWritesOneDigitPerBoonAndReadsBack) {
  const BoonLevels zeros{};
  EXPECT_EQ(BoonCode(zeros), "00000000000000000000");
  EXPECT_EQ(ReadBoonCode(BoonCode(zeros)), zeros);
  EXPECT_EQ(BoonLevelTotal(zeros), 0);

  BoonLevels levels{};
  levels[0] = 3;
  // Writing caps a level at one hex digit, so 17 becomes 15, or "f"; the boon's own highest level
  // plays no part until the code is read.
  levels[6] = 17;  // past the highest level and past 15: "f"
  levels[13] = 1;
  levels[19] = 2;
  const std::string code = BoonCode(levels);
  EXPECT_EQ(code, "300000f0000001000002");
  // The total adds the levels as stored, uncapped: 3 + 17 + 1 + 2 = 23.
  EXPECT_EQ(BoonLevelTotal(levels), 23);
  // Read back, each level is held to its boon's highest.
  BoonLevels expected = levels;
  // The round trip loses data here: 17 is written as "f", read as 15, then held to 3.
  expected[6] = 3;
  EXPECT_EQ(ReadBoonCode(code), expected);
}

TEST(SurvivalBoons, ReadingTakesOnlyLowerCaseDigitsAndTheFirstTwenty) {
  // Each case checks the level of a single boon after reading the whole code.
  struct Case {
    std::string_view code;
    std::uint8_t boon;
    std::uint8_t level;
  };
  const Case cases[] = {
      {"f", 0, 3},                           // held to quick hands' highest level, not 15
      {"F", 0, 0},                           // upper case reads as 0
      {"x", 0, 0},                           // so does any other character
      {"0a", 1, 2},                          // 10 held to 2
      {"", 0, 0},                            // an empty code
      {"1111111111111111111119999", 19, 1},  // the twentieth digit is read ...
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ReadBoonCode(c.code)[c.boon], c.level);
  }
  // The table's empty case looks at boon 0 alone; this compares all the levels.
  EXPECT_EQ(ReadBoonCode(""), BoonLevels{});
  // ... and past it nothing is: 25 characters read as their first 20.
  const std::string longCode = "1111111111111111111122222";
  EXPECT_EQ(ReadBoonCode(longCode), ReadBoonCode(longCode.substr(0, 20)));
  // A short code leaves the rest at 0.
  const BoonLevels shortRead = ReadBoonCode("21");
  EXPECT_EQ(shortRead[0], 2);
  EXPECT_EQ(shortRead[1], 1);
  // The sum is already used up by 2 + 1, which shows the other boons add nothing.
  EXPECT_EQ(BoonLevelTotal(shortRead), 3);
}

}  // namespace
}  // namespace hv::game::survival_boons
