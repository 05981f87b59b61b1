#include "app/loop/date_host.h"

#include <algorithm>
#include <utility>

#include "app/loop/extra_starts.h"
#include "core/log.h"
#include "game/date/nerith_date.h"
#include "game/session/game.h"

namespace hv {

namespace {

constexpr int kLastLanguage = 13;

}  // namespace

DateSessionHost::DateSessionHost(game::Game& game, Hooks hooks) : game_(game), hooks_(std::move(hooks)) {}

DateSessionHost::~DateSessionHost() = default;

bool DateSessionHost::DateTicks() { return DateRuns() && !MenuOverDate(); }

void DateSessionHost::Tick(float dt, InputState& input) {
  if (!DateTicks()) return;
  if (fromMenu_ && (input.pause_pressed != 0 || (input.raw_pressed & raw_button::kCircle) != 0)) LeaveDateFromMenu();
  game_.date->Update(dt, input);
  // The date took the tick's input: the game UI under it sees the pointer
  // and the prompts, and over a date the game started the keys that open
  // the menu, so that nothing the player gives the date works the menu too.
  InputState left;
  if (!fromMenu_) {
    left.pause_pressed = input.pause_pressed;
    left.panel_toggle = input.panel_toggle;
  }
  left.pointer_set = input.pointer_set;
  left.pointer = input.pointer;
  left.prompts = input.prompts;
  input = left;
}

bool DateSessionHost::DateRuns() { return game_.date != nullptr; }

bool DateSessionHost::TakeDateQuitRequest() { return std::exchange(game_.leaveDateRequest, false); }

void DateSessionHost::LeaveDateFromMenu() {
  if (game_.date) game_.date->Leave();
}

bool DateSessionHost::MenuOverDate() { return DateRuns() && !fromMenu_ && hooks_.menuOpen && hooks_.menuOpen(); }

void DateSessionHost::ResumeDateAfterMenu() {
  if (game_.date) game_.date->RestartSounds();
}

bool DateSessionHost::DateEnded() {
  return game_.date != nullptr && game_.date->phase == game::NerithDatePhase::Finished;
}

bool DateSessionHost::DateOwnMenu() { return fromMenu_; }

std::string DateSessionHost::TakeDateReturnName() { return game_.date ? game_.date->endingName : std::string(); }

void DateSessionHost::DestroyDate() {
  // The camera returns to the game's view: no history of the date's.
  if (hooks_.resetViewHistory) hooks_.resetViewHistory();
  if (hooks_.lendToUi) hooks_.lendToUi(nullptr);
  game_.date.reset();
}

void DateSessionHost::ClearOptionMenuDateMark() {
  fromMenu_ = false;
  if (hooks_.uiDateOverMenu) hooks_.uiDateOverMenu(false);
}

void DateSessionHost::EndSpeedrunDatePause() { game_.speedrun.ResumeRealTime(); }

void DateSessionHost::WriteHeldSave() { game_.SetDateRunning(false); }

void DateSessionHost::MarkArchiveReached(std::string_view entry) { game_.MarkArchiveReached(entry); }

std::string DateSessionHost::FloorName() {
  return game_.floors ? game_.floors->CurrentFloorName() : std::string();
}

std::optional<std::string> DateSessionHost::TakeDateRequest() {
  return std::exchange(game_.dateRequest, std::nullopt);
}

bool DateSessionHost::StartDate(const std::string& name, bool fromMenu) {
  ExtraStartState state;
  state.dateRuns = DateRuns();
  state.theaterRuns = hooks_.theaterRuns && hooks_.theaterRuns();
  state.uiStarted = hooks_.uiStarted && hooks_.uiStarted();
  if (!DateMayStart(name, state)) return false;

  game::NerithDateStart request;
  request.language = std::clamp(game_.options.language, 0, kLastLanguage);
  request.fromMenu = fromMenu;
  request.source = name;
  if (hooks_.models) hooks_.models(request);
  std::unique_ptr<game::NerithDate> date = hooks_.makeDate ? hooks_.makeDate() : nullptr;
  if (date == nullptr || !date->Start(request)) return false;  // destroyed here; nothing else changes

  // Photo mode first: leaving it gives back its pause and posts its
  // "Resume_All" before the date holds the sound.
  if (hooks_.leaveCameraExtras) hooks_.leaveCameraExtras();
  bool held = false;
  if (!game_.soundHeld) {
    PostSound("Pause_All");
    game_.soundHeld = true;
    held = true;
  }
  fromMenu_ = fromMenu;
  if (fromMenu && hooks_.uiDateOverMenu) hooks_.uiDateOverMenu(true);
  game_.SetDateRunning(true);
  game_.speedrun.PauseRealTime();
  game_.date = std::move(date);
  if (hooks_.lendToUi) hooks_.lendToUi(game_.date.get());
  return held;
}

bool DateSessionHost::MenuOpen() { return hooks_.menuOpen && hooks_.menuOpen(); }

void DateSessionHost::PostSound(std::string_view event) {
  if (game_.Audio() != nullptr) game_.Audio()->PostEvent(event, nullptr);
}

void DateSessionHost::SetGameSoundPaused(bool paused) { game_.soundHeld = paused; }

}  // namespace hv
