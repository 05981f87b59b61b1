// The extras page (8) with its two closing sections, reset progress and send
// log, and page 9 after the ending: the street question, or the finished
// speedrun's results while the timer's run has finished.
//
// Both pages are built afresh from the settings record, the game and the
// application each time; they keep nothing. The game's unlocks, the speedrun
// timer, the survival night and the log report are reached through the
// seam. Main thread only.
#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "core/process.h"
#include "settings/settings.h"
#include "ui/pc_settings/pc_settings.h"
#include "update/report/log_report.h"

namespace hv {
namespace {

constexpr std::int32_t kSplitRows = 3000;
// The splits that fit in the right-hand column; the rest go below the run.
constexpr std::size_t kSplitsInRightColumn = 19;
constexpr std::string_view kCreditLabel = "Built on Vantry Engine by Tavrel";
constexpr int kLogSending = 1;
constexpr int kLogSent = 2;

PcSettings::Item ActionRow(std::int32_t id, std::string label, std::string choice, std::string note) {
  PcSettings::Item item(id, std::move(label), {std::move(choice)}, 0, std::move(note));
  item.isAction = true;
  return item;
}

}  // namespace

// The New Game+ progress 0..4: 4 once survival is open, else one less than
// the finished games (not below 0).
std::int32_t PcSettings::NewGamePlusProgress() {
  if (game_.SurvivalAvailable()) return 4;
  return std::clamp(game_.FinishedGames() - 1, 0, 4);
}

// ---------------------------------------------------------------- page 8

void PcSettings::BuildExtrasPage(std::vector<Page>& out) {
  const Settings& settings = app_.AppSettings();
  const bool open = game_.SurvivalAvailable();
  const bool nightRunning = game_.SurvivalNightRunning();
  Page section;
  section.title = "pc_extras";
  if (game_.OnStreet()) {
    section.items.push_back(ActionRow(76, "pc_street_leave", "pc_extras_start", "pc_note_street_leave"));
    if (nightRunning) section.items.push_back(ActionRow(78, "pc_survival", "pc_extras_stop", "pc_note_survival"));
  }

  const bool releaseLocks = app_.ReleaseLocks();
  const bool locked = releaseLocks && !game_.FinishedOnce();
  section.items.push_back(ActionRow(70, "pc_loop_browser", "pc_graphics_value",
                                    locked ? "pc_note_loop_browser_locked" : "pc_note_loop_browser_entry"));
  section.items.push_back(
      ActionRow(113, "pc_archive", "pc_graphics_value", locked ? "pc_note_archive_gate" : "pc_note_archive"));

  const std::int32_t progress = NewGamePlusProgress();
  if (!nightRunning) {
    Item survival = ActionRow(79, "pc_survival", open ? "pc_graphics_value" : fmt::format("NG+ {}/{}", progress, 4),
                              open ? "pc_note_loop_survival" : "pc_survival_locked_ng4");
    survival.enabled = open;
    section.items.push_back(std::move(survival));
  }

  const bool cameraModes = app_.GameWindow() != nullptr && !app_.VrHostRunning();
  Item freeCamera = ActionRow(72, "pc_freecam", app_.FreeCameraOn() ? "pc_extras_stop" : "pc_extras_start",
                              "pc_note_freecam");
  freeCamera.enabled = cameraModes;
  section.items.push_back(std::move(freeCamera));
  Item photo = ActionRow(73, "pc_photo_mode", app_.PhotoModeOn() ? "pc_extras_stop" : "pc_extras_start",
                         "pc_note_photo_mode");
  photo.enabled = cameraModes;
  section.items.push_back(std::move(photo));

  // The view in force, so --third-person shows as on without touching hv.ini.
  Item third(104, "pc_third_person", {}, game_.ThirdPersonOn() ? 1 : 0, "pc_note_third_person");
  OffOnChoices(third.choices);
  section.items.push_back(std::move(third));
  section.items.push_back(RowItem(*FindRowEntry(121), settings));
  if (game_.GamePlusUnlocked()) section.items.push_back(RowItem(*FindRowEntry(105), settings));
  Item state(106, "pc_ng_plus_state", {fmt::format("{}/{}", progress, 4)}, 0, "pc_note_ng_plus_state");
  state.wraps = false;
  section.items.push_back(std::move(state));
  section.items.push_back(RowItem(*FindRowEntry(107), settings));
  Item liveSplit = RowItem(*FindRowEntry(108), settings);
  liveSplit.note = PackedMessage("pc_note_livesplit", {std::to_string(settings.extras.livesplit_zeda)});
  section.items.push_back(std::move(liveSplit));
  section.items.push_back(ActionRow(115, "pc_vr", "pc_graphics_value", "pc_note_vr"));

  if (releaseLocks) {
    Item lock(103, "pc_loop_lock", {"pc_extras_start"}, 0, "pc_note_loop_lock");
    lock.confirms = true;
    lock.confirmText = "pc_dlg_loop_lock";
    lock.confirmDefaultYes = false;
    lock.enabled = game_.FinishedOnce() || game_.LoopsReached() != 0;
    section.items.push_back(std::move(lock));
  }
  section.items.push_back(
      ActionRow(186, std::string(kCreditLabel), "GitHub", std::string(app_.SourcePageAddress())));
  out.push_back(std::move(section));
  BuildResetAndLogSections(out);
}

void PcSettings::BuildResetAndLogSections(std::vector<Page>& out) {
  Page progress;
  progress.title = "pc_section_progress";
  const bool saveInUse = game_.SaveInUse();
  Item reset(37, "pc_reset", {saveInUse ? "pc_reset_value" : "pc_reset_done"}, 0,
             saveInUse ? "pc_note_reset" : "pc_note_reset_done");
  reset.confirms = true;
  reset.confirmText = "pc_dlg_reset";
  reset.confirmDefaultYes = false;
  reset.enabled = saveInUse;
  progress.items.push_back(std::move(reset));
  out.push_back(std::move(progress));

  Page support;
  support.title = "pc_section_support";
  const int state = app_.LogReportState();
  const std::string_view key = LogReportValueKey(static_cast<LogReportState>(state));
  Item send(38, "pc_send_log", {std::string(key)}, 0, "pc_note_send_log");
  send.confirms = true;
  send.confirmText = "pc_dlg_send_log";
  send.confirmDefaultYes = false;
  send.enabled = state != kLogSending && state != kLogSent;
  support.items.push_back(std::move(send));
  out.push_back(std::move(support));
}

// ---------------------------------------------------------------- page 9

bool PcSettings::ShowsSpeedrunResults() { return game_.StreetOfferState() == 1 && game_.SpeedrunRunFinished(); }

// Survival is offered on the street when the run that ended (or, without a
// recorded tier, the tier in force) was above Game+ tier 3 and it is open.
bool PcSettings::StreetSurvivalOffered() {
  const int recorded = game_.FinishedRunTier();
  const int tier = recorded >= 0 ? recorded : game_.GamePlusTier();
  return tier > 3 && game_.SurvivalAvailable();
}

void PcSettings::BuildStreetPage(std::vector<Page>& out) {
  if (ShowsSpeedrunResults()) {
    BuildSpeedrunResults(out);
    return;
  }
  Page question;
  question.title = "pc_street_question";
  if (StreetSurvivalOffered()) {
    question.items.push_back(ActionRow(77, "pc_street_survival", "", "pc_note_street_survival"));
  } else {
    question.items.push_back(ActionRow(74, "pc_street_walk", "", "pc_note_street_walk"));
  }
  question.items.push_back(ActionRow(75, "pc_street_restart", "", "pc_note_street_restart"));
  out.push_back(std::move(question));
}

void PcSettings::BuildSpeedrunResults(std::vector<Page>& out) {
  const PcSpeedrunResults run = game_.SpeedrunResults(ArchiveLanguage());
  Page summary;
  summary.title = "pc_speedrun_run";
  summary.items.push_back(ActionRow(109, "pc_speedrun_menu", "", "pc_note_speedrun_menu"));
  summary.items.push_back(ActionRow(74, "pc_speedrun_outside", "", "pc_note_speedrun_outside"));
  summary.items.emplace_back(110, "pc_speedrun_real_time", std::vector<std::string>{game_.FormatRunTime(run.realTime)},
                             0, "pc_note_speedrun_real");
  summary.items.emplace_back(111, "pc_speedrun_game_time", std::vector<std::string>{game_.FormatRunTime(run.gameTime)},
                             0, "pc_note_speedrun_game");
  std::string best;
  if (!run.fromStart) {
    best = "pc_speedrun_partial";
  } else if (run.newBest) {
    best = "pc_speedrun_new_best";
  } else if (run.best > 0.0) {
    best = game_.FormatRunTime(run.best);
  } else {
    best = "-";  // not known
  }
  const std::string previous = run.previousBest > 0.0 ? game_.FormatRunTime(run.previousBest) : std::string("-");
  summary.items.emplace_back(112, "pc_speedrun_best", std::vector<std::string>{std::move(best)}, 0,
                             PackedMessage("pc_note_speedrun_best", {previous}));

  Page splits, moreSplits;
  splits.title = moreSplits.title = "pc_speedrun_splits";
  splits.column = 1;
  for (std::size_t m = 0; m < run.splits.size(); ++m) {
    const PcSpeedrunSplit& split = run.splits[m];
    Item row(kSplitRows + static_cast<std::int32_t>(m), split.label,
             {game_.FormatRunTime(run.mode == 2 ? split.gameTime : split.realTime)}, 0, {});
    (m < kSplitsInRightColumn ? splits : moreSplits).items.push_back(std::move(row));
  }
  out.push_back(std::move(summary));
  out.push_back(std::move(splits));
  if (!moreSplits.items.empty()) out.push_back(std::move(moreSplits));
}

// ---------------------------------------------------------------- choosing

std::optional<PcSettings::ValueChange> PcSettings::ApplyExtrasValueRow(std::int32_t rowId, std::int32_t value) {
  if (rowId != 104) return std::nullopt;
  const bool on = value == 1;
  app_.AppSettings().camera.third_person = on;
  game_.SetThirdPerson(on);
  return ValueChange::Common;
}

// ---------------------------------------------------------------- activating

// Opening the loop browser or survival asks for the loop previews and the
// survival visions as those pages need them.
void PcSettings::StepVisionsCapture() {
  if (game_.SurvivalAvailable() && !app_.VrRequested()) app_.UpdateVisionsCapture();
}

bool PcSettings::ActivateExtrasRow(std::int32_t rowId) {
  switch (rowId) {
    case 70:
      currentPage = 6;
      StartLoopPreviewCapture();
      StepVisionsCapture();
      return true;
    case 71: currentPage = 8; return true;
    case 72:
      // While the free camera flies the menu gets no input and Start turns
      // the camera off, so the menu closes as the camera starts.
      if (!app_.FreeCameraOn() && !app_.PhotoModeOn()) game_.RequestMenuClose();
      app_.SetExtrasRequest(1);
      return true;
    case 73: app_.SetExtrasRequest(2); return true;
    case 76: app_.SetExtrasRequest(3); return true;
    case 78:
      if (game_.SurvivalNightRunning()) {
        game_.StopSurvivalNight();
      } else if (game_.SurvivalAvailable()) {
        game_.StartSurvivalNight();
      }
      game_.RequestMenuClose();
      return true;
    case 79:
      if (!game_.SurvivalAvailable()) return true;
      DismissSurvivalPromo();
      currentPage = 20;
      StepVisionsCapture();
      return true;
    case 103: ClearLoopUnlocks(); return true;
    case 115: currentPage = 12; return true;
    case 186:
      keepFocus = true;
      if (!app_.Headless()) app_.OpenWebPage(app_.SourcePageAddress());
      return true;
    // The street page; an answer only while the offer is pending.
    case 74: game_.AnswerStreetOffer(true); return true;
    case 75: game_.AnswerStreetOffer(false); return true;
    case 77:
      if (!game_.SurvivalAvailable() || game_.StreetOfferState() != 1) return true;
      DismissSurvivalPromo();
      game_.RequestSurvivalNight();
      game_.AnswerStreetOffer(true);
      return true;
    case 109: game_.ReturnToMenuAfterRun(); return true;
    case 37: ResetProgressRow(); return true;
    case 38: SendLogRow(); return true;
    default: return false;
  }
}

void PcSettings::ClearLoopUnlocks() {
  game_.ClearLoopUnlocks();
  // The museum locks with it: a reached list left in the game would be
  // written back to hv.ini by the next floor's progress write-back.
  game_.ClearArchiveReached();
  Settings::Progress& progress = app_.AppSettings().progress;
  progress.loops_reached = 0;
  progress.game_finished = false;
  progress.night_unlocked = false;
  progress.survival_announced = false;
  progress.archive.clear();
  // save_progress_taken and archive_backfill stay: the save still says
  // finished, and its finish or the museum's backfill taken again would
  // reopen what the lock closed. A finish in play reopens the browser.
  SaveSettingsFile();
  LogInfo("loop browser: unlocks cleared from the Extras page");
}

void PcSettings::ResetProgressRow() {
  if (!game_.SaveInUse()) return;
  const bool reset = game_.ResetProgress();
  LogInfo("save: progress reset from the PC settings page ({})", reset ? "accepted" : "failed");
}

// The row is disabled while a report is sent and once one was: a press by
// its id then starts nothing either.
void PcSettings::SendLogRow() {
  const int state = app_.LogReportState();
  if (state == kLogSending || state == kLogSent) return;
  std::filesystem::path folder = app_.CrashReportFolder();
  if (folder.empty()) folder = ".";
  app_.SendLogReport(folder, VersionText());
}

}  // namespace hv
