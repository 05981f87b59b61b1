// The frame loop's ghost date: the session upkeep's date answers over the
// game session that holds the running date, the start routine and the end.
//
//   start:  refused (logged) while a date or the theater runs or the game
//           UI has not finished loading; then the request (language 0..13,
//           where from, the player's demo model), the date built and
//           started; a failed start leaves everything as it was. On success
//           photo mode and the free camera are left (the date's UI and view
//           replace them), the game's sound is held ("Pause_All") unless
//           it already is, the UI learns of a date over its menu, saves are
//           held, the speedrun's real time paused, and the date is lent to
//           the session (Game::date) and the game UI.
//   ticks:  the frame's ticks run the date in place of the game's own,
//           except while the option menu is open over a date the game asked
//           for (a date chosen in the Museum runs over its own menu).
//   end:    after the frame's ticks in Finished (SessionUpkeep): the view
//           history reset, both pointers cleared and the date destroyed; the
//           menu mark cleared, the sound released, real time resumed, saves
//           released, the archive mark and the returned line.
//
// The theater's and the pads' answers are the deriving host's. Main thread
// only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/loop/session_upkeep.h"
#include "input/state/input_state.h"

namespace hv {
namespace game {
class Game;
class NerithDate;
struct NerithDateStart;
}  // namespace game

class DateSessionHost : public SessionUpkeepHost {
 public:
  struct Hooks {
    std::function<bool()> uiStarted;  // the game UI has finished loading
    std::function<bool()> menuOpen;   // the game UI's option menu is open
    std::function<bool()> theaterRuns;
    // Leaves photo mode, then turns the free camera off (each logged when it
    // was on); called once a start has succeeded.
    std::function<void()> leaveCameraExtras;
    // The request's models (the game's ghost, the player's demo model).
    std::function<void(game::NerithDateStart&)> models;
    // A new idle date over the program's services.
    std::function<std::unique_ptr<game::NerithDate>()> makeDate;
    std::function<void(game::NerithDate*)> lendToUi;  // GameUi::date
    std::function<void(bool)> uiDateOverMenu;
    std::function<void()> resetViewHistory;
  };

  DateSessionHost(game::Game& game, Hooks hooks);
  ~DateSessionHost() override;

  // Whether this tick runs the date (one exists and no menu holds it).
  bool DateTicks();
  // The date's tick with the tick's input, when it ticks. Over its own menu
  // (a date chosen in the Museum) the player's pause or circle leaves it
  // first, with no ending; a date the game asked for ends only as it
  // always does (its menu, the long hold of circle). A tick that ran the
  // date empties `input` for the rest of the tick: only the pointer, the
  // prompts and, unless the date runs over its own menu, the pause and the
  // panel key remain (gamepad sensitivity 1.0).
  void Tick(float dt, InputState& input);
  // The hook that leaves photo mode and the free camera (set by the frame
  // loop, which owns the camera extras).
  void SetLeaveCameraExtras(std::function<void()> leave) { hooks_.leaveCameraExtras = std::move(leave); }

  bool DateRuns() override;
  bool TakeDateQuitRequest() override;
  void LeaveDateFromMenu() override;
  bool MenuOverDate() override;
  void ResumeDateAfterMenu() override;
  bool DateEnded() override;
  bool DateOwnMenu() override;
  std::string TakeDateReturnName() override;
  void DestroyDate() override;
  void ClearOptionMenuDateMark() override;
  void EndSpeedrunDatePause() override;
  void WriteHeldSave() override;
  void MarkArchiveReached(std::string_view entry) override;
  std::string FloorName() override;
  std::optional<std::string> TakeDateRequest() override;
  bool StartDate(const std::string& name, bool fromMenu) override;
  bool MenuOpen() override;
  void PostSound(std::string_view event) override;
  void SetGameSoundPaused(bool paused) override;

 protected:
  game::Game& game_;

 private:
  Hooks hooks_;
  bool fromMenu_ = false;
};

}  // namespace hv
