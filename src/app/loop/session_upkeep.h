// The per-frame upkeep of the sessions that replace the game's own play for
// a while (the ghost date and the archive theater), the archive's open
// requests and the frame's rumble. Their ticks run inside the fixed ticks;
// this is their pause, start and end around them.
//
// The sessions, the sound, the UI and the pads are reached through
// SessionUpkeepHost, so the order of the steps can be checked against a
// recording double. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hv {

// Rumble levels, 8 bits each.
struct RumbleLevels {
  std::uint8_t low = 0;
  std::uint8_t high = 0;
  bool operator==(const RumbleLevels&) const = default;
};
// The frame's rumble: the game sound's levels (empty: the sound is not open)
// raised channel by channel to the captions' haptic levels (empty: caption
// haptics do not run).
RumbleLevels FrameRumble(std::optional<RumbleLevels> sound, std::optional<RumbleLevels> captions);

class SessionUpkeepHost {
 public:
  virtual ~SessionUpkeepHost() = default;

  // --- ghost date
  virtual bool DateRuns() = 0;
  virtual bool TakeDateQuitRequest() = 0;  // the game's request, read and cleared
  virtual void LeaveDateFromMenu() = 0;    // no ending
  // The game UI is up and the option menu is open, not opened by the date itself.
  virtual bool MenuOverDate() = 0;
  // The date stops its own sounds, clears its current line and starts its music again.
  virtual void ResumeDateAfterMenu() = 0;
  virtual bool DateEnded() = 0;       // state 3
  virtual bool DateOwnMenu() = 0;     // the date's own menu is on
  virtual std::string TakeDateReturnName() = 0;
  // The device waited idle, the UI's date display and the game's date
  // pointer cleared, the session destroyed, the lighting environment reset
  // and a renderer history reset requested.
  virtual void DestroyDate() = 0;
  virtual void ClearOptionMenuDateMark() = 0;
  virtual void EndSpeedrunDatePause() = 0;
  virtual void WriteHeldSave() = 0;
  virtual void MarkArchiveReached(std::string_view entry) = 0;
  virtual std::string FloorName() = 0;
  virtual std::optional<std::string> TakeDateRequest() = 0;  // the game's request (flag and name)
  // Starts the date (a refusal is the starter's log line); true when the
  // start paused the game sound for it, which the date's end resumes.
  virtual bool StartDate(const std::string& name, bool archiveReplay) = 0;

  // --- archive theater
  virtual bool TheaterRuns() = 0;
  virtual bool TheaterPictureReached() = 0;
  virtual void SetTheaterPictureReached(bool reached) = 0;  // handed to the game
  virtual bool TheaterFinished() = 0;                       // state 5
  // The device waited idle, the theater's effects scene and session parts
  // closed and the session destroyed; the UI's theater texts emptied, the
  // option menu's date mark cleared, its transient texts dropped; the
  // game's theater mark cleared.
  virtual void DestroyTheater() = 0;
  virtual std::string TakeSettingsArchiveRequest() = 0;
  virtual std::string TakeGameArchiveRequest() = 0;
  // Opens the entry in the theater; true when the start paused the game
  // sound for it, which the theater's end resumes.
  virtual bool OpenTheater(const std::string& entry) = 0;

  // --- sound and pads
  // The game UI's option menu is open. Its opening paused the game sound and
  // its closing resumes it, so a session ending under it leaves the sound
  // paused for the menu.
  virtual bool MenuOpen() = 0;
  virtual void PostSound(std::string_view event) = 0;
  virtual void SetGameSoundPaused(bool paused) = 0;
  virtual bool PadsSample() = 0;  // a window exists or --virtual-pads was given
  virtual std::optional<RumbleLevels> SoundRumble() = 0;
  virtual std::optional<RumbleLevels> CaptionHaptics(double frameDelta) = 0;
  virtual void SendRumble(RumbleLevels levels) = 0;  // motors and triggers
};

class SessionUpkeep {
 public:
  // Steps 1-4 of the frame: date, date request, theater, archive requests.
  void Sessions(SessionUpkeepHost& host);
  // The frame's rumble, after the free camera.
  void Rumble(SessionUpkeepHost& host, double frameDelta);

  // Set when the date's or the theater's start paused the game sound; the
  // session's end clears the mark and resumes the sound once, unless the
  // option menu is open then (a session started from its Archive page):
  // the menu's close resumes it.
  bool soundPausedForDate = false;
  bool soundPausedForTheater = false;
  bool pausedByMenu() const { return pausedByMenu_; }

 private:
  void Date(SessionUpkeepHost& host);
  bool pausedByMenu_ = false;
};

}  // namespace hv
