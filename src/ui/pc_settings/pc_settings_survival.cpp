// The survival pages: page 20 (how hard a night, the checkpoints and the
// day's night, the loadout), the same content as the survival page's card
// menu, the one-time promotion page 24, and what pressing their rows or cards
// does: start a night, open the armory, dismiss the promotion.
//
// Both pages and the card menu are built afresh at every request from the
// game's progress record, the settings record and today's date; they keep
// nothing. A night starts on the street at once; off the street the loop
// browser's pick takes the player there first. Either way the menu closes
// (a refused pick leaves it open). While survival is not
// available the pages still build, but their starts, the armory and "Play
// now" do nothing. Main thread only.
#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/env_number.h"
#include "core/local_date.h"
#include "core/log.h"
#include "settings/settings.h"
#include "text/localize.h"
#include "ui/pc_settings/pc_settings.h"

namespace hv {
namespace {

using Card = game::PcSettingsSource::SurvivalCard;
using CardLine = game::PcSettingsSource::SurvivalCardLine;
using Section = game::PcSettingsSource::SurvivalSection;

struct Difficulty {
  std::int32_t row;
  std::string_view label;
  std::string_view note;
  std::string_view credits;  // the payout's factor as the page shows it
  std::int32_t level;        // 1 normal .. 4 insanity
};
constexpr std::array<Difficulty, 4> kDifficulties = {{
    {80, "pc_survival_normal", "pc_note_survival_pick_normal", "x1.0", 1},
    {81, "pc_survival_hard", "pc_note_survival_pick_hard", "x1.4", 2},
    {82, "pc_survival_nightmare", "pc_note_survival_pick_nightmare", "x2.0", 3},
    {83, "pc_survival_insanity", "pc_note_survival_pick_insanity", "x3.0", 4},
}};
// The checkpoint rows 85..88, for difficulties 1..4.
constexpr std::array<std::string_view, 4> kCheckpointLabels = {
    "pc_survival_continue_normal", "pc_survival_continue_hard", "pc_survival_continue_nightmare",
    "pc_survival_continue_insanity"};
constexpr std::int32_t kDailyRow = 84;
constexpr std::int32_t kArmoryRow = 91;
constexpr std::int32_t kCrosshairRow = 170;
constexpr int kNightFromCheckpoint = 1, kNightOfTheDay = 2;

PcSettings::Item ActionRow(std::int32_t id, std::string_view label, std::string choice, std::string note) {
  PcSettings::Item item(id, std::string(label), {std::move(choice)}, 0, std::move(note));
  item.isAction = true;
  return item;
}

// What the page and the card menu say of the day's night.
struct DailyNight {
  bool playedToday = false;  // today, with a best wave of at least 1
  std::int32_t bestWave = 0;
  PcDailyMutator mutator;
  std::string note;  // the packed note with the mutator, days cleared and streak
};

// The streak of daily wins on `today`: the record keeps its
// count until the next win, but a streak whose last win is older than
// yesterday is already broken (that win starts it again at 1).
std::int32_t UnbrokenStreak(const PcSurvivalProgress& progress, std::int32_t today) {
  const bool unbroken = progress.lastWinDay == today || progress.lastWinDay == PreviousDayYmd(today);
  return unbroken ? progress.streak : 0;
}

DailyNight Tonight(PcGameServices& game, const PcSurvivalProgress& progress) {
  DailyNight night;
  const std::int32_t today = game.TodayYmd();
  night.mutator = game.DailyMutator(today);
  night.playedToday = progress.dailyDay == today && progress.dailyBestWave >= 1;
  night.bestWave = progress.dailyBestWave;
  night.note = PackedMessage("pc_note_survival_daily_mut",
                             {night.mutator.nameKey, night.mutator.noteKey, std::to_string(progress.daysCleared),
                              std::to_string(UnbrokenStreak(progress, today))});
  return night;
}

// The note of checkpoint row 84 + d: from night 2 on the night it takes up,
// else the wave and the score it kept.
std::string CheckpointNote(PcGameServices& game, const PcSurvivalProgress& progress, std::size_t d) {
  const std::int32_t wave = progress.checkpointWave[d];
  const std::int32_t night = game.DifficultyTier(wave);
  if (night >= 2) return PackedMessage("pc_note_survival_continue_night", {std::to_string(night)});
  return PackedMessage("pc_note_survival_continue",
                       {std::to_string(wave), std::to_string(progress.checkpointScore[d])});
}

std::string CreditsText(std::int32_t credits) { return fmt::format("${}", credits); }

}  // namespace

// ---------------------------------------------------------------- pages 20 and 24

void PcSettings::BuildSurvivalPage(std::vector<Page>& out) {
  if (currentPage == 24) {
    Page promo;
    promo.title = "pc_survival";
    promo.items.push_back(ActionRow(92, "pc_survival_promo_yes", "", "pc_note_loop_survival"));
    promo.items.push_back(ActionRow(93, "pc_update_no", "", ""));
    out.push_back(std::move(promo));
    return;
  }
  const PcSurvivalProgress progress = game_.SurvivalProgress();

  Page choose;
  choose.title = "pc_survival_choose";
  for (const Difficulty& d : kDifficulties)
    choose.items.push_back(ActionRow(d.row, d.label, "", std::string(d.note)));
  out.push_back(std::move(choose));

  Page runs;
  runs.title = "pc_survival_runs";
  for (std::size_t d = 1; d <= 4; ++d) {
    const std::int32_t wave = progress.checkpointWave[d];
    if (wave < 1) continue;
    runs.items.push_back(ActionRow(kDailyRow + static_cast<std::int32_t>(d), kCheckpointLabels[d - 1],
                                   std::to_string(wave), CheckpointNote(game_, progress, d)));
  }
  DailyNight daily = Tonight(game_, progress);
  runs.items.push_back(ActionRow(kDailyRow, "pc_survival_daily",
                                 daily.playedToday ? fmt::format("Wave {}", daily.bestWave) : daily.mutator.nameKey,
                                 std::move(daily.note)));
  out.push_back(std::move(runs));

  Page gear;
  gear.title = "pc_survival_gear";
  gear.items.push_back(ActionRow(kArmoryRow, "pc_armory_title", CreditsText(progress.credits), "pc_note_armory_open"));
  gear.items.push_back(ActionRow(kCrosshairRow, "pc_crosshair", "", "pc_note_survival_pick_crosshair"));
  out.push_back(std::move(gear));
}

// ---------------------------------------------------------------- the card menu

game::PcSettingsSource::SurvivalMenuModel PcSettings::SurvivalMenu() {
  const PcSurvivalProgress progress = game_.SurvivalProgress();
  SurvivalMenuModel menu;
  menu.credits = progress.credits;
  menu.bestWave = app_.AppSettings().game.survival_best_wave;
  menu.streak = UnbrokenStreak(progress, game_.TodayYmd());

  Section choose{"pc_survival_choose", {}};
  for (const Difficulty& d : kDifficulties) {
    Card card{d.row, std::string(d.label), std::string(d.credits), false, std::string(d.note), {}, {}};
    card.lines.push_back({"pc_armory_credits", std::string(d.credits), false});
    const std::int32_t score = progress.score[static_cast<std::size_t>(d.level)];
    if (score >= 1) card.lines.push_back({"pc_survival_difficulty", std::to_string(score), false});
    choose.cards.push_back(std::move(card));
  }
  menu.sections.push_back(std::move(choose));

  Section runs{"pc_survival_runs", {}};
  for (std::size_t d = 1; d <= 4; ++d) {
    const std::int32_t wave = progress.checkpointWave[d];
    if (wave < 1) continue;
    runs.cards.push_back(Card{kDailyRow + static_cast<std::int32_t>(d), std::string(kCheckpointLabels[d - 1]),
                              fmt::format("#{}", wave), false, CheckpointNote(game_, progress, d), {}, {}});
  }
  DailyNight daily = Tonight(game_, progress);
  Card tonight{kDailyRow, "pc_survival_daily", {}, !daily.playedToday, daily.mutator.noteKey, std::move(daily.note), {}};
  tonight.value = daily.playedToday ? fmt::format("#{}", daily.bestWave) : daily.mutator.nameKey;
  tonight.lines.push_back({"pc_survival_daily", daily.mutator.nameKey, true});
  tonight.lines.push_back({"pc_armory_credits", fmt::format("x{:.1f}", daily.mutator.creditMultiplier), false});
  runs.cards.push_back(std::move(tonight));
  menu.sections.push_back(std::move(runs));

  // Skin 0 is always owned; the other 63 by their bits.
  const int ownedSkins = 1 + std::popcount(progress.skins & ~std::uint64_t{1});
  Section gear{"pc_survival_gear", {}};
  Card armoryCard{kArmoryRow, "pc_armory_title", CreditsText(progress.credits), false, "pc_note_armory_open", {}, {}};
  armoryCard.lines.push_back({"pc_armory_credits", CreditsText(progress.credits), false});
  armoryCard.lines.push_back({"pc_armory_tab_skins", fmt::format("{} / {}", ownedSkins, 64), false});
  armoryCard.lines.push_back({"pc_armory_torch", game_.ArmoryTorch(OwnedTorch(progress.torch, progress)).nameKey, true});
  gear.cards.push_back(std::move(armoryCard));
  gear.cards.push_back(Card{kCrosshairRow, "pc_crosshair", {}, false, "pc_note_survival_pick_crosshair", {}, {}});
  menu.sections.push_back(std::move(gear));
  return menu;
}

// ---------------------------------------------------------------- pressing

void PcSettings::StartNightFromPage(std::int32_t rowId) {
  const bool onStreet = game_.OnStreet();
  LogInfo("survival: row {} starts the night {}", rowId, onStreet ? "on the street" : "through the loop browser");
  if (onStreet) {
    game_.StartSurvivalNight();
    game_.RequestMenuClose();
  } else if (game_.PickSurvivalNight()) {
    // The open menu pauses the game, and with it the pick's fade and the
    // way out to the street: the pick plays on once the menu is gone.
    game_.RequestMenuClose();
  }
}

bool PcSettings::ActivateSurvivalRow(std::int32_t rowId) {
  const bool available = game_.SurvivalAvailable();
  if (rowId >= 80 && rowId <= 83) {
    if (!available) return true;
    const std::int32_t level = kDifficulties[static_cast<std::size_t>(rowId - 80)].level;
    app_.AppSettings().game.survival_difficulty = level;
    game_.SetSurvivalDifficulty(level);
    SaveSettingsFile();
    survivalClosesMenu = survivalReturnsToGame = false;
    StartNightFromPage(rowId);  // the night mode stays as an earlier choice left it
    return true;
  }
  if (rowId == kDailyRow) {
    if (!available) return true;
    game_.SetSurvivalNightMode(kNightOfTheDay);
    survivalClosesMenu = survivalReturnsToGame = false;
    StartNightFromPage(rowId);
    return true;
  }
  if (rowId >= 85 && rowId <= 88) {
    if (!available) return true;
    game_.SetSurvivalDifficulty(rowId - kDailyRow);
    game_.SetSurvivalNightMode(kNightFromCheckpoint);
    survivalClosesMenu = survivalReturnsToGame = false;
    StartNightFromPage(rowId);
    return true;
  }
  switch (rowId) {
    case kArmoryRow:
      if (available) OpenArmory();
      return true;
    case 92:
      if (!available) return true;
      DismissSurvivalPromo();
      survivalClosesMenu = true;  // Back from page 20 then leaves the PC pages
      currentPage = 20;
      StepVisionsCapture();
      return true;
    case 93:
      DismissSurvivalPromo();
      currentPage = returnPage;
      leaveRequest = true;
      return true;
    default:
      return false;
  }
}

// HV_SURVIVAL_CREDITS is a test and debugging switch: it raises the credits
// in the game's record, and that reaches hv.ini with the next purchase, not
// by itself (the changed flag stays as it was).
void PcSettings::OpenArmory() {
  PcSurvivalProgress progress = game_.SurvivalProgress();
  if (const char* credits = std::getenv("HV_SURVIVAL_CREDITS"); credits != nullptr) {
    const long long wanted = std::clamp<long long>(DecimalPrefixValue(credits), 0, INT_MAX);
    if (wanted > progress.credits) {
      progress.credits = static_cast<std::int32_t>(wanted);
      game_.StoreSurvivalProgress(progress);
    }
  }
  armory.weapon = std::clamp(armory.weapon, 1, 5);
  armory.tab = 0;
  const std::size_t slot = static_cast<std::size_t>(armory.weapon);
  armory.skin = OwnedSkin(progress.wskins[slot], progress);
  armory.reload = OwnedReloadChoice(progress.wreloads[slot], progress);
  armory.torch = OwnedTorch(progress.torch, progress);
  armory.tilt = 0.0f;
  armory.holdTime = 0.0f;
  armory.previewRemaining = 0.0f;
  // A night since the last visit put its own looks back on the same rig
  // materials: the weapon view applies its skin and torch colour afresh.
  armory.appliedSlot = -1;
  armory.appliedSkin = -1;
  armory.appliedTorchColour = -1;
  currentPage = 23;
}

}  // namespace hv
