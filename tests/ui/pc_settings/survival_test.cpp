// The survival pages over the fakes: page 20's sections and rows from the
// progress record and today's date, the promotion page 24, the card menu,
// and what pressing a row or card does (the night's choices, where it starts,
// the armory's opening, the promotion's flag). The mutators are the landed
// catalogue's.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/survival/armory/armory_catalogue.h"
#include "support/common/log_capture.h"
#include "text/localize.h"
#include "ui/pc_settings/page_rig.h"

namespace hv::test {
namespace {

using Card = game::PcSettingsSource::SurvivalCard;
using CardLine = game::PcSettingsSource::SurvivalCardLine;

// The variable set for a test's lifetime and removed after it.
class ScopedCredits {
 public:
  // The last argument 1 overwrites a value that is already set. The environment belongs to the
  // whole process, so the destructor must run before a test that expects no variable.
  explicit ScopedCredits(const char* value) { ::setenv("HV_SURVIVAL_CREDITS", value, 1); }
  ~ScopedCredits() { ::unsetenv("HV_SURVIVAL_CREDITS"); }
  // A copy's destructor would remove the variable while the first object still relies on it.
  ScopedCredits(const ScopedCredits&) = delete;
  ScopedCredits& operator=(const ScopedCredits&) = delete;
};

// Expected names, notes and multipliers come from the catalogue itself, so these tests hold when
// its entries change. The day is one integer with year, month and day as its digits.
const game::survival_armory::DailyMutator& MutatorOf(int day) {
  return game::survival_armory::DailyMutatorForDay(day);
}

// Deriving from the rig as well gives the tests its game, pc and app members directly. Tests that
// need untouched state for a case build a PageRig of their own.
class SurvivalPages : public ::testing::Test, public PageRig {
 protected:
  SurvivalPages() {
    ::unsetenv("HV_SURVIVAL_CREDITS");
    // The starts, the armory and "play now" do nothing without this, so the fixture turns it on
    // and the tests of the other case turn it off.
    game.survivalAvailable = true;
    // Build and the row helpers work on the current page, so a test for page 24 has to change this
    // first.
    pc.currentPage = 20;
  }
  std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    for (const Page& section : Build()) titles.push_back(section.title);
    return titles;
  }
  const Card* CardOf(const game::PcSettingsSource::SurvivalMenuModel& menu, int id) {
    for (const auto& section : menu.sections)
      for (const Card& card : section.cards)
        if (card.id == id) return &card;
    ADD_FAILURE() << "no card " << id;
    return nullptr;
  }
};

// ---------------------------------------------------------------- page 20

TEST_F(SurvivalPages, PageTwentyIsThreeSectionsOfActionRows) {
  // The armory row shows this amount as its only choice, "$1250".
  game.progress.credits = 1250;
  EXPECT_EQ(Titles(), (std::vector<std::string>{"pc_survival_choose", "pc_survival_runs", "pc_survival_gear"}));
  // No checkpoint kept: the runs section is the daily row alone.
  EXPECT_EQ(RowIds(), (std::vector<int>{80, 81, 82, 83, 84, 91, 170}));
  for (const Page& section : Build())
    for (const Item& item : section.items) {
      // A row that is pressed and not stepped through still carries one choice: the text it shows,
      // or an empty string. Value 0 is the only valid index into it.
      EXPECT_TRUE(item.isAction) << item.id;
      EXPECT_EQ(item.choices.size(), 1u) << item.id;
      EXPECT_EQ(item.value, 0) << item.id;
    }
  // The daily row 84 is left out here because its text depends on the day; it has tests of its
  // own.
  const struct {
    int row;
    const char* label;
    const char* choice;
    const char* note;
  } rows[] = {
      {80, "pc_survival_normal", "", "pc_note_survival_pick_normal"},
      {81, "pc_survival_hard", "", "pc_note_survival_pick_hard"},
      {82, "pc_survival_nightmare", "", "pc_note_survival_pick_nightmare"},
      {83, "pc_survival_insanity", "", "pc_note_survival_pick_insanity"},
      {91, "pc_armory_title", "$1250", "pc_note_armory_open"},
      {170, "pc_crosshair", "", "pc_note_survival_pick_crosshair"},
  };
  for (const auto& r : rows) {
    const Item item = RowOf(r.row);
    EXPECT_EQ(item.label, r.label) << r.row;
    EXPECT_EQ(Shown(item), r.choice) << r.row;
    EXPECT_EQ(item.note, r.note) << r.row;
  }
}

TEST_F(SurvivalPages, ACheckpointRowNamesItsWaveOrTheNightItTakesUp) {
  // Wave 100 is the last that is named with its score. Wave 101 already counts as night 2, and
  // wave 126, 25 waves later, as night 3; from there the note names the night and leaves the score
  // out.
  const struct {
    int wave;
    std::string note;
  } cases[] = {
      {100, PackedMessage("pc_note_survival_continue", {"100", "4321"})},
      {101, PackedMessage("pc_note_survival_continue_night", {"2"})},
      {126, PackedMessage("pc_note_survival_continue_night", {"3"})},
  };
  for (const auto& c : cases) {
    // The record is indexed by difficulty from 1 to 4, and the checkpoint row is 84 plus that
    // index: hard is 2, so row 86.
    game.progress.checkpointWave[2] = c.wave;
    game.progress.checkpointScore[2] = 4321;
    const Item row = RowOf(86);
    EXPECT_EQ(row.label, "pc_survival_continue_hard");
    EXPECT_EQ(Shown(row), std::to_string(c.wave));
    EXPECT_EQ(row.note, c.note) << c.wave;
  }
  // The checkpoints come first, by difficulty, then the daily row.
  game.progress.checkpointWave[4] = 30;
  // Hard still has wave 126 from the loop and nightmare has none, so rows 85, 86 and 88 appear and
  // 87 does not. The daily row 84 follows them in spite of its lower id.
  game.progress.checkpointWave[1] = 20;
  EXPECT_EQ(RowIds(), (std::vector<int>{80, 81, 82, 83, 85, 86, 88, 84, 91, 170}));
}

TEST_F(SurvivalPages, TheDailyRowShowsTodaysBestWaveOrTheDaysMutator) {
  // Both numbers go into the daily note, as "5" and "2".
  game.progress.daysCleared = 5;
  game.progress.streak = 2;
  game.progress.lastWinDay = 20260104;  // won yesterday: the streak stands
  const struct {
    const char* name;
    int playedOn;
    int bestWave;
    bool showsWave;
  } cases[] = {
      {"played today", 20260105, 7, true},
      {"played today, no wave", 20260105, 0, false},
      {"played yesterday", 20260104, 7, false},
  };
  // The fake game starts on this day, so the first two cases count as played today.
  const auto& mutator = MutatorOf(20260105);
  // The wave is shown only when the record's day is today and the wave is above 0. A wave of 7
  // from yesterday gives way to the mutator's name, just as a wave of 0 today does.
  for (const auto& c : cases) {
    game.progress.dailyDay = c.playedOn;
    game.progress.dailyBestWave = c.bestWave;
    const Item row = RowOf(84);
    EXPECT_EQ(row.label, "pc_survival_daily");
    EXPECT_EQ(Shown(row), c.showsWave ? std::string("Wave 7") : std::string(mutator.name_key)) << c.name;
    EXPECT_EQ(row.note, PackedMessage("pc_note_survival_daily_mut", {mutator.name_key, mutator.note_key, "5", "2"}))
        << c.name;
  }
  // The mutator is the date's alone: the same day names it again, the next
  // the next day's.
  EXPECT_EQ(Shown(RowOf(84)), Shown(RowOf(84)));
  // Only the date moves on and the progress record stays as the last case left it, so the new name
  // can come from nowhere but the date.
  game.today = 20260106;
  EXPECT_EQ(Shown(RowOf(84)), MutatorOf(20260106).name_key);
}

// A streak whose last win is older than yesterday is broken: the daily row's
// note and the card menu show none, though the record still counts it.
TEST_F(SurvivalPages, TheStreakStandsOnlyWhileTheLastWinIsTodayOrYesterday) {
  game.progress.daysCleared = 9;
  // The record keeps 4 in all four cases; only what is shown drops to 0.
  game.progress.streak = 4;
  // The last case crosses a month's end. The two day integers differ by 70 there, not by 1, so a
  // plain subtraction would call the streak broken; yesterday has to be worked out on the
  // calendar.
  const struct {
    const char* name;
    int today, lastWin;
    int shown;
  } cases[] = {
      {"won today", 20260105, 20260105, 4},
      {"won yesterday", 20260105, 20260104, 4},
      {"won two days ago", 20260105, 20260103, 0},
      {"won yesterday, the month before", 20260201, 20260131, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    game.today = c.today;
    game.progress.lastWinDay = c.lastWin;
    const auto& mutator = MutatorOf(c.today);
    // The days cleared stay "9" even when the streak is shown as 0, since a broken streak takes no
    // cleared day away.
    EXPECT_EQ(RowOf(84).note, PackedMessage("pc_note_survival_daily_mut", {mutator.name_key, mutator.note_key, "9",
                                                                           std::to_string(c.shown)}));
    // The card menu is checked against the same number as the note, so the two views cannot drift
    // apart.
    EXPECT_EQ(pc.SurvivalMenu().streak, c.shown);
  }
}

TEST_F(SurvivalPages, ThePromotionPageAsksPlayNowOrNotNow) {
  pc.currentPage = 24;
  const std::vector<Page> pages = Build();
  // The assertion ends the test here if no page was built, before pages[0] is read.
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].title, "pc_survival");
  EXPECT_EQ(RowIds(), (std::vector<int>{92, 93}));
  const Item yes = RowOf(92), no = RowOf(93);
  EXPECT_EQ(yes.label, "pc_survival_promo_yes");
  EXPECT_EQ(yes.note, "pc_note_loop_survival");
  EXPECT_EQ(no.label, "pc_update_no");
  EXPECT_EQ(no.note, "");
  for (const Item& row : {yes, no}) {
    EXPECT_TRUE(row.isAction);
    // One empty choice, not an empty list: the row shows no value, but value 0 still has an entry
    // to point to.
    EXPECT_EQ(row.choices, std::vector<std::string>{""});
  }
}

// ---------------------------------------------------------------- the card menu

TEST_F(SurvivalPages, TheCardMenuHeaderAndItsDifficultyCards) {
  game.progress.credits = 1250;
  game.progress.streak = 3;
  // The last win is today, so the streak of 3 is shown and not cut to 0.
  game.progress.lastWinDay = 20260105;
  game.progress.score[2] = 5;  // Hard only
  // The best wave in the header comes from the settings, while credits, streak and scores come
  // from the progress record.
  app.settings.game.survival_best_wave = 41;
  const auto menu = pc.SurvivalMenu();
  EXPECT_EQ(menu.credits, 1250);
  EXPECT_EQ(menu.bestWave, 41);
  EXPECT_EQ(menu.streak, 3);
  ASSERT_EQ(menu.sections.size(), 3u);
  EXPECT_EQ(menu.sections[0].title, "pc_survival_choose");
  const char* factors[] = {"x1.0", "x1.4", "x2.0", "x3.0"};
  // Cards count from 0 and difficulties from 1, so card i has id 80 + i and reads score[i + 1].
  // With score[2] set, only i == 1 (id 81) gets a second line.
  for (int i = 0; i < 4; ++i) {
    // Using at() makes a missing card throw and fail the test, where [] would read past the end.
    const Card& card = menu.sections[0].cards.at(static_cast<std::size_t>(i));
    EXPECT_EQ(card.id, 80 + i);
    EXPECT_EQ(card.value, factors[i]);
    // The factor is finished text. The flag is true only for values such as a mutator's name key,
    // which still have to be looked up.
    EXPECT_FALSE(card.valueIsKey);
    EXPECT_TRUE(card.detail.empty());
    EXPECT_EQ(card.lines.at(0).label, "pc_armory_credits");
    EXPECT_EQ(card.lines.at(0).value, factors[i]);
    // The score line only for a score of at least 1.
    EXPECT_EQ(card.lines.size(), i == 1 ? 2u : 1u) << card.id;
  }
  const Card& hard = menu.sections[0].cards[1];
  EXPECT_EQ(hard.title, "pc_survival_hard");
  EXPECT_EQ(hard.note, "pc_note_survival_pick_hard");
  EXPECT_EQ(hard.lines[1].label, "pc_survival_difficulty");
  EXPECT_EQ(hard.lines[1].value, "5");
}

TEST_F(SurvivalPages, TheRunsCardsAndTheDailyCard) {
  // Nightmare is difficulty 3, so the card has id 84 + 3 = 87; wave 101 makes its note speak of
  // night 2.
  game.progress.checkpointWave[3] = 101;
  const auto& mutator = MutatorOf(20260105);
  // The factor is printed with one decimal, so 1.5 reads "x1.5" and 2 reads "x2.0".
  const std::string multiplier = fmt::format("x{:.1f}", mutator.credit_multiplier);
  const struct {
    const char* name;
    int bestWave;
    std::string value;
    // This changes together with the value: "#7" is finished text, a mutator's name is a key.
    bool valueIsKey;
  } cases[] = {
      {"played today", 7, "#7", false},
      {"not played today", 0, mutator.name_key, true},
  };
  for (const auto& c : cases) {
    // The record's day is today in both cases, so it is the best wave of 0 alone that makes the
    // card show the mutator.
    game.progress.dailyDay = 20260105;
    game.progress.dailyBestWave = c.bestWave;
    const auto menu = pc.SurvivalMenu();
    const auto& runs = menu.sections.at(1);
    EXPECT_EQ(runs.title, "pc_survival_runs");
    // One kept checkpoint and the daily night make two cards, and the checkpoint comes first, as
    // in the rows.
    ASSERT_EQ(runs.cards.size(), 2u);
    const Card& checkpoint = runs.cards[0];
    EXPECT_EQ(checkpoint.id, 87);
    EXPECT_EQ(checkpoint.title, "pc_survival_continue_nightmare");
    EXPECT_EQ(checkpoint.value, "#101");
    EXPECT_EQ(checkpoint.note, PackedMessage("pc_note_survival_continue_night", {"2"}));
    EXPECT_TRUE(checkpoint.lines.empty());
    const Card& daily = runs.cards[1];
    EXPECT_EQ(daily.id, 84);
    EXPECT_EQ(daily.title, "pc_survival_daily");
    EXPECT_EQ(daily.value, c.value) << c.name;
    EXPECT_EQ(daily.valueIsKey, c.valueIsKey) << c.name;
    EXPECT_EQ(daily.note, mutator.note_key);
    // The card's note is the mutator's note alone, while the detail is the full message the daily
    // row uses. Both counts are "0" because this record has no cleared days and no streak.
    EXPECT_EQ(daily.detail, PackedMessage("pc_note_survival_daily_mut", {mutator.name_key, mutator.note_key, "0", "0"}));
    ASSERT_EQ(daily.lines.size(), 2u);
    EXPECT_EQ(daily.lines[0].label, "pc_survival_daily");
    EXPECT_EQ(daily.lines[0].value, mutator.name_key);
    EXPECT_TRUE(daily.lines[0].valueIsKey);
    EXPECT_EQ(daily.lines[1].label, "pc_armory_credits");
    EXPECT_EQ(daily.lines[1].value, multiplier);
    EXPECT_FALSE(daily.lines[1].valueIsKey);
  }
}

TEST_F(SurvivalPages, TheGearCardsCountSkinsAndReadTheTorchThroughItsOwnedCheck) {
  game.progress.credits = 90;
  // Skins 1, 3 and 63 owned; skin 0 counts whether its bit is set or not.
  game.progress.skins = (1ull << 1) | (1ull << 3) | (1ull << 63);
  // A stored torch is first brought into range and then shown only if its bit is set in the owned
  // mask; otherwise it falls back to white. So 9 becomes 4 and needs bit 4 for emerald. The last
  // case owns every torch, so its white comes from the negative number and not from a missing bit.
  const struct {
    int stored;
    std::uint32_t torches;
    const char* key;
  } torches[] = {
      {9, 1u | (1u << 4), "pc_torch_emerald"},  // clamped to 4, owned
      {9, 1u, "pc_torch_white"},                // clamped to 4, not owned
      {2, 1u, "pc_torch_white"},                // not owned
      {2, 1u | (1u << 2), "pc_torch_red"},
      {-3, ~0u, "pc_torch_white"},
  };
  for (const auto& t : torches) {
    game.progress.torch = t.stored;
    game.progress.torches = t.torches;
    const auto menu = pc.SurvivalMenu();
    const auto& gear = menu.sections.at(2);
    EXPECT_EQ(gear.title, "pc_survival_gear");
    ASSERT_EQ(gear.cards.size(), 2u);
    const Card& armory = gear.cards[0];
    EXPECT_EQ(armory.id, 91);
    EXPECT_EQ(armory.title, "pc_armory_title");
    EXPECT_EQ(armory.value, "$90");
    EXPECT_EQ(armory.note, "pc_note_armory_open");
    // The checks below index three lines, so a shorter card has to stop the test here.
    ASSERT_EQ(armory.lines.size(), 3u);
    EXPECT_EQ(armory.lines[0].label, "pc_armory_credits");
    EXPECT_EQ(armory.lines[0].value, "$90");
    EXPECT_EQ(armory.lines[1].label, "pc_armory_tab_skins");
    EXPECT_EQ(armory.lines[1].value, "4 / 64");
    EXPECT_EQ(armory.lines[2].label, "pc_armory_torch");
    EXPECT_EQ(armory.lines[2].value, t.key) << t.stored << " " << t.torches;
    // The torch is given as a key to look up, unlike the "$90" and "4 / 64" above it.
    EXPECT_TRUE(armory.lines[2].valueIsKey);
    const Card& crosshair = gear.cards[1];
    EXPECT_EQ(crosshair.id, 170);
    EXPECT_EQ(crosshair.title, "pc_crosshair");
    EXPECT_EQ(crosshair.value, "");
    EXPECT_EQ(crosshair.note, "pc_note_survival_pick_crosshair");
    EXPECT_TRUE(crosshair.lines.empty());
  }
}

// ---------------------------------------------------------------- pressing

TEST_F(SurvivalPages, PressingADifficultyOrARunChoosesTheNightAndStartsIt) {
  // The order of the calls is part of each case: difficulty and night mode are set before the
  // night starts or is picked, and the menu closes last. A difficulty row also stores its choice
  // and saves once. The daily night and the checkpoints do not: the hard checkpoint sends
  // "difficulty 2" to the game, yet the stored difficulty stays 1 and nothing is saved.
  const struct {
    const char* name;
    int row;
    bool onStreet;
    bool pickAccepted;  // off the street: the loop browser takes the pick
    std::vector<std::string> calls;
    int storedDifficulty;  // survival_difficulty in hv.ini afterwards
    int saves;
  } cases[] = {
      {"hard on the street", 81, true, true, {"difficulty 2", "start night", "close menu"}, 2, 1},
      // The pick plays on only with the menu closed (the open menu pauses
      // the game): an accepted pick closes it, a refused one leaves it open.
      {"hard in the house", 81, false, true, {"difficulty 2", "pick night", "close menu"}, 2, 1},
      {"hard in the house, refused", 81, false, false, {"difficulty 2", "pick refused"}, 2, 1},
      {"insanity on the street", 83, true, true, {"difficulty 4", "start night", "close menu"}, 4, 1},
      {"the day's night", 84, true, true, {"night mode 2", "start night", "close menu"}, 1, 0},
      {"the day's night in the house", 84, false, true, {"night mode 2", "pick night", "close menu"}, 1, 0},
      {"the hard checkpoint", 86, false, true, {"difficulty 2", "night mode 1", "pick night", "close menu"}, 1, 0},
      {"the insanity checkpoint", 88, true, true, {"difficulty 4", "night mode 1", "start night", "close menu"}, 1, 0},
  };
  for (const auto& c : cases) {
    // A new rig for each case, because the calls, the stored difficulty and the save count would
    // otherwise add up from one case to the next.
    PageRig rig;
    rig.game.survivalAvailable = true;
    rig.game.onStreet = c.onStreet;
    rig.game.pickAccepted = c.pickAccepted;
    rig.pc.currentPage = 20;
    // Both flags start as true so that the checks below can see the press clear them. That happens
    // even when the pick is refused and the menu stays open.
    rig.pc.survivalClosesMenu = rig.pc.survivalReturnsToGame = true;
    rig.pc.ActivateRow(c.row);
    EXPECT_EQ(rig.game.calls, c.calls) << c.name;
    EXPECT_EQ(rig.app.settings.game.survival_difficulty, c.storedDifficulty) << c.name;
    EXPECT_EQ(rig.app.saves, c.saves) << c.name;
    EXPECT_FALSE(rig.pc.survivalClosesMenu) << c.name;
    EXPECT_FALSE(rig.pc.survivalReturnsToGame) << c.name;
    EXPECT_EQ(rig.pc.currentPage, 20) << c.name;
    if (c.saves == 1) {
      // Reading the file back proves that the save wrote the new difficulty and did not just count
      // up. The cases without a save have nothing new to read.
      Settings reread;
      ASSERT_TRUE(LoadSettings(rig.app.path, reread));
      EXPECT_EQ(reread.game.survival_difficulty, c.storedDifficulty) << c.name;
    }
  }
}

TEST_F(SurvivalPages, WithoutSurvivalTheStartsTheArmoryAndPlayNowDoNothing) {
  game.survivalAvailable = false;
  // Being on the street would let a night start at once, so the missing survival is the only thing
  // left to stop it.
  game.onStreet = true;
  // Index 0 belongs to no difficulty. The other four have a checkpoint, so rows 85 to 88 all exist
  // and pressing them is a fair try.
  game.progress.checkpointWave = {0, 20, 20, 20, 20};
  // Row 93, "not now", is missing from the list because it does work without survival, as a later
  // test shows.
  for (int row : {80, 81, 82, 83, 84, 85, 86, 87, 88, 91, 92}) {
    // The page is set again before each press, so a row that did change it fails alone and does
    // not affect the next.
    pc.currentPage = 20;
    pc.ActivateRow(row);
    EXPECT_EQ(pc.currentPage, 20) << row;
  }
  EXPECT_TRUE(game.calls.empty());
  EXPECT_EQ(app.saves, 0);
  // "Play now" must not use up the promotion when there is nothing to play.
  EXPECT_FALSE(app.settings.progress.survival_announced);
  // The pages are still built.
  EXPECT_EQ(RowIds(20), (std::vector<int>{80, 81, 82, 83, 85, 86, 87, 88, 84, 91, 170}));
}

TEST_F(SurvivalPages, TheArmoryOpensWithTheEquippedChoicesAndTheDebugCredits) {
  game.progress.credits = 500;
  game.progress.skins = 1ull << 12;
  // The equipped skins and reloads are kept per weapon; entry 5 is the one the armory should open
  // with.
  game.progress.wskins[5] = 12;
  game.progress.reloads = 1u | (1u << 1);
  game.progress.wreloads[5] = 2;
  game.progress.torches = 1u | (1u << 3);
  game.progress.torch = 3;
  // These leftovers differ from what opening should give, so a field that is not reset shows up
  // below. The filter and the turn are the two that are meant to survive.
  pc.armory.weapon = 9;
  pc.armory.tab = 1;
  pc.armory.filter = 4;
  pc.armory.tilt = 0.5f;
  pc.armory.holdTime = 1.0f;
  pc.armory.previewRemaining = 1.0f;
  pc.armory.turn = 3.0f;
  {
    // The inner scope removes the variable right after the press, before the cases below that
    // expect none.
    ScopedCredits credits("9000");
    pc.ActivateRow(91);
  }
  EXPECT_EQ(pc.currentPage, 23);
  // The variable raised the stored 500, and the raise is made in the progress record itself.
  EXPECT_EQ(game.progress.credits, 9000);
  EXPECT_FALSE(game.progressChanged) << "the debug credits reach hv.ini with the next purchase";
  EXPECT_EQ(app.saves, 0);
  EXPECT_EQ(pc.armory.weapon, 5);
  EXPECT_EQ(pc.armory.tab, 0);
  EXPECT_EQ(pc.armory.skin, 12);
  EXPECT_EQ(pc.armory.reload, 2);
  EXPECT_EQ(pc.armory.torch, 3);
  EXPECT_EQ(pc.armory.tilt, 0.0f);
  EXPECT_EQ(pc.armory.holdTime, 0.0f);
  EXPECT_EQ(pc.armory.previewRemaining, 0.0f);
  EXPECT_EQ(pc.armory.filter, 4) << "the filter stays";
  EXPECT_EQ(pc.armory.turn, 3.0f) << "the turn stays";

  // Stored credits above the variable's, and no variable: the stored ones.
  const struct {
    // The larger of the stored and the given amount wins: 100 loses to 500 and "abc" adds nothing.
    // 99999999999 does not fit a 32-bit int and is held at 2147483647, where wrapping could have
    // made it small or negative.
    const char* value;
    int credits;
  } cases[] = {{"100", 500}, {nullptr, 500}, {"abc", 500}, {"99999999999", 2147483647}};
  for (const auto& c : cases) {
    // Opening the armory changes both the credits and the page, so both are put back before each
    // case.
    game.progress.credits = 500;
    pc.currentPage = 20;
    if (c.value != nullptr) {
      ScopedCredits credits(c.value);
      pc.ActivateRow(91);
    } else {
      pc.ActivateRow(91);
    }
    EXPECT_EQ(game.progress.credits, c.credits) << (c.value ? c.value : "unset");
  }
}

TEST_F(SurvivalPages, PlayNowAndNotNowDismissThePromotion) {
  LogCapture log;
  pc.currentPage = 24;
  // Page 14 differs from page 20, so the test can tell "play now", which goes to 20, from "not
  // now", which goes back to where the promotion was opened.
  pc.returnPage = 14;
  pc.ActivateRow(92);
  EXPECT_TRUE(app.settings.progress.survival_announced);
  EXPECT_EQ(app.saves, 1);
  // After "play now" the survival page knows that it was reached from the promotion, which is why
  // the GoBack below leaves and does not go up to another PC page.
  EXPECT_TRUE(pc.survivalClosesMenu);
  EXPECT_EQ(pc.currentPage, 20);
  EXPECT_EQ(app.calls, std::vector<std::string>{"visions step"});
  // Back from page 20 now leaves the PC pages.
  EXPECT_FALSE(pc.GoBack());

  // "Not now", with the promotion already dismissed: no second write.
  pc.currentPage = 24;
  pc.ActivateRow(93);
  EXPECT_EQ(pc.currentPage, 14);
  EXPECT_TRUE(pc.TakeLeaveRequest());
  // The flag was already set by the first press, so the count stays at 1 although the page and the
  // leave request still change. The log line is likewise written once for both presses.
  EXPECT_EQ(app.saves, 1);
  EXPECT_EQ(log.LinesStartingWith("survival: 1.1 menu promo dismissed and persisted").size(), 1u);
}

TEST_F(SurvivalPages, NotNowWorksEvenWithoutSurvivalAndBackFromThePromotionDismissesItOnce) {
  // Unlike "play now", this answer only dismisses, so it must not depend on survival being there.
  game.survivalAvailable = false;
  pc.currentPage = 24;
  pc.returnPage = 13;
  pc.ActivateRow(93);
  EXPECT_TRUE(app.settings.progress.survival_announced);
  EXPECT_TRUE(pc.TakeLeaveRequest());
  EXPECT_EQ(pc.currentPage, 13);

  // The fixture's promotion has just been dismissed, so the way back needs a rig where it is still
  // due.
  PageRig fresh;
  fresh.game.survivalAvailable = true;
  // The capture starts only now, so the line logged by the first dismissal is not counted below.
  LogCapture log;
  ASSERT_TRUE(fresh.pc.SurvivalPromoDue());
  // The first visit sets the flag, saves and logs. The second finds the flag set and logs nothing,
  // but GoBack gives the same answer both times.
  for (int visit = 0; visit < 2; ++visit) {
    fresh.pc.currentPage = 24;
    EXPECT_FALSE(fresh.pc.GoBack());
  }
  EXPECT_EQ(log.LinesStartingWith("survival: 1.1 menu promo dismissed and persisted").size(), 1u);
  EXPECT_FALSE(fresh.pc.SurvivalPromoDue());
  // Asking for the page directly is refused too, so the flag guards the request itself and not
  // only the check for whether it is due.
  EXPECT_FALSE(fresh.pc.RequestSurvivalPromo()) << "never offered again";
}

}  // namespace
}  // namespace hv::test
