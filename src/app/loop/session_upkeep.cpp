/*
 * Settles the date and then the theater (leave, pause, resume, end) and takes the matching open
 * requests only afterwards, so a session that ends in a call is destroyed before a new one can
 * start. The two sound marks link a start in one call to the end in a later one. The rumble part
 * shares none of this state.
 */
#include "app/loop/session_upkeep.h"

#include <algorithm>

#include "core/log.h"

namespace hv {

RumbleLevels FrameRumble(std::optional<RumbleLevels> sound, std::optional<RumbleLevels> captions) {
  RumbleLevels out = sound.value_or(RumbleLevels{});
  // Sound {200, 10} with captions {50, 90} gives {200, 90}; without captions the sound's levels
  // pass through.
  if (captions) {
    out.low = std::max(out.low, captions->low);
    out.high = std::max(out.high, captions->high);
  }
  return out;
}

void SessionUpkeep::Date(SessionUpkeepHost& host) {
  if (!host.DateRuns()) {
    pausedByMenu_ = false;
    return;
  }
  if (host.TakeDateQuitRequest()) {
    host.LeaveDateFromMenu();
    if (!host.DateRuns()) {
      pausedByMenu_ = false;
      return;
    }
  }
  if (host.MenuOverDate()) {
    pausedByMenu_ = true;
  } else if (pausedByMenu_) {
    // Reached once per menu visit, since the mark set by an earlier call is cleared just below.
    host.PostSound("Pause_All");
    host.ResumeDateAfterMenu();
    pausedByMenu_ = false;
  }
  if (!host.DateEnded()) return;
  // The name and the menu flag are asked for before DestroyDate, which destroys the session that
  // answers them.
  const std::string returnName = host.TakeDateReturnName();
  const bool ownMenu = host.DateOwnMenu();
  host.DestroyDate();
  if (ownMenu) host.ClearOptionMenuDateMark();
  if (soundPausedForDate) {
    soundPausedForDate = false;
    host.SetGameSoundPaused(false);
    // The sound's pause is one flag, not a count: resumed under the open
    // menu it would play behind the menu until the menu closes.
    if (!host.MenuOpen()) host.PostSound("Resume_All");
  }
  host.EndSpeedrunDatePause();
  host.WriteHeldSave();
  if (!returnName.empty() && !ownMenu) host.MarkArchiveReached("nerith_date");
  LogInfo("nerith date: returned to {}{} (ending {})", ownMenu ? "the menu on " : "", host.FloorName(),
          returnName.empty() ? std::string("none") : returnName);
  pausedByMenu_ = false;
}

void SessionUpkeep::Sessions(SessionUpkeepHost& host) {
  Date(host);
  if (std::optional<std::string> name = host.TakeDateRequest()) {
    if (host.StartDate(*name, false)) soundPausedForDate = true;
  }
  if (host.TheaterRuns()) {
    host.SetTheaterPictureReached(host.TheaterPictureReached());
    if (host.TheaterFinished()) {
      host.DestroyTheater();
      if (soundPausedForTheater) {
        soundPausedForTheater = false;
        host.SetGameSoundPaused(false);
        if (!host.MenuOpen()) host.PostSound("Resume_All");  // the menu's close resumes it
      }
      LogInfo("archive: theater ended");
    }
  } else {
    host.SetTheaterPictureReached(false);
  }
  std::string entry = host.TakeSettingsArchiveRequest();
  // The game's request is taken only when the settings' one is empty; otherwise it is not taken in
  // this call.
  if (entry.empty()) entry = host.TakeGameArchiveRequest();
  // This entry replays as a date, so the pause it causes is marked for the date's end, not the
  // theater's.
  if (entry == "coffee_nerith") {
    if (host.StartDate("the Muse", true)) soundPausedForDate = true;
  } else if (!entry.empty()) {
    if (host.OpenTheater(entry)) soundPausedForTheater = true;
  }
}

void SessionUpkeep::Rumble(SessionUpkeepHost& host, double frameDelta) {
  // Without pads the caption haptics are not asked either, so they do not receive this frame's
  // delta.
  if (!host.PadsSample()) return;
  host.SendRumble(FrameRumble(host.SoundRumble(), host.CaptionHaptics(frameDelta)));
}

}  // namespace hv
