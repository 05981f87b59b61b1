// The date's and the theater's per-frame upkeep and the frame's rumble over
// a recording host: the menu pause of a date, the sound resumed once after a
// date or a theater (by the menu's close when they end under the open menu),
// the archive requests' routes and the rumble mix.
#include "app/loop/session_upkeep.h"

#include "app/loop/frame_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/common/log_capture.h"
#include "app/loop/idle_frame_phases.h"

namespace hv {
namespace {

// Runs SessionUpkeep against a host whose fields answer its questions and whose actions are
// written to a list of calls in order. The first tests call Sessions or Rumble directly, one call
// standing for one frame, and often call once more to show that nothing is repeated. The later
// tests put the same upkeep inside a FrameLoop, where a script changes the host before the upkeep
// reads it. Starting a date or theater on this host does not make it run; the test sets that flag
// itself, while leaving or destroying it clears the flag.
struct Host : SessionUpkeepHost {
  bool date = false, dateQuit = false, menu = false, dateEnded = false, ownMenu = false;
  std::string returnName;
  std::optional<std::string> dateRequest;
  bool theater = false, theaterDone = false, picture = false;
  std::string settingsRequest, gameRequest;
  bool pads = true;
  bool optionMenu = false;  // the option menu is open (MenuOpen)
  bool pausesSound = false;  // the starts pause the game sound
  std::optional<RumbleLevels> sound, captions;
  std::vector<std::string> calls;

  void Call(std::string c) { calls.push_back(std::move(c)); }
  bool DateRuns() override { return date; }
  // The exchange returns the flag and clears it in one step, so a request is seen by one frame
  // only. The other Take methods work the same way with an empty string or an empty optional.
  bool TakeDateQuitRequest() override { return std::exchange(dateQuit, false); }
  void LeaveDateFromMenu() override {
    Call("leave date");
    // Without this the next Sessions call would still find a date running and could act on it
    // again.
    date = false;
  }
  bool MenuOverDate() override { return menu; }
  void ResumeDateAfterMenu() override { Call("resume date"); }
  bool DateEnded() override { return dateEnded; }
  bool DateOwnMenu() override { return ownMenu; }
  std::string TakeDateReturnName() override { return std::exchange(returnName, ""); }
  void DestroyDate() override {
    Call("destroy date");
    date = false;
  }
  void ClearOptionMenuDateMark() override { Call("clear date mark"); }
  void EndSpeedrunDatePause() override { Call("speedrun"); }
  void WriteHeldSave() override { Call("held save"); }
  void MarkArchiveReached(std::string_view e) override { Call("reached " + std::string(e)); }
  std::string FloorName() override { return "f040"; }
  std::optional<std::string> TakeDateRequest() override { return std::exchange(dateRequest, std::nullopt); }
  bool StartDate(const std::string& name, bool replay) override {
    Call("start date " + name + (replay ? " (replay)" : ""));
    // The result tells the upkeep whether this start paused the game sound, and so whether the end
    // has to resume it. OpenTheater answers in the same way.
    return pausesSound;
  }
  bool TheaterRuns() override { return theater; }
  // Fixed at true, so the value passed to SetTheaterPictureReached shows only whether a theater is
  // running. That setter stores a field rather than adding a call, which keeps it out of the
  // expected lists.
  bool TheaterPictureReached() override { return true; }
  void SetTheaterPictureReached(bool r) override { picture = r; }
  bool TheaterFinished() override { return theaterDone; }
  void DestroyTheater() override {
    Call("destroy theater");
    theater = false;
  }
  std::string TakeSettingsArchiveRequest() override { return std::exchange(settingsRequest, ""); }
  std::string TakeGameArchiveRequest() override { return std::exchange(gameRequest, ""); }
  bool OpenTheater(const std::string& e) override {
    Call("theater " + e);
    return pausesSound;
  }
  // Separate from MenuOverDate: this one decides whether an ending date or theater may post
  // Resume_All, the other drives the pause of a running date.
  bool MenuOpen() override { return optionMenu; }
  void PostSound(std::string_view e) override { Call("post " + std::string(e)); }
  void SetGameSoundPaused(bool p) override { Call(p ? "sound paused" : "sound unpaused"); }
  bool PadsSample() override { return pads; }
  std::optional<RumbleLevels> SoundRumble() override { return sound; }
  std::optional<RumbleLevels> CaptionHaptics(double) override { return captions; }
  void SendRumble(RumbleLevels l) override { Call("rumble " + std::to_string(l.low) + " " + std::to_string(l.high)); }
};

TEST(SessionUpkeep, MenuOverADatePostsPauseAllOnceWhenItCloses) {
  Host host;
  host.date = true;
  SessionUpkeep upkeep;
  host.menu = true;
  // While the menu stays open the upkeep only remembers it; neither frame may make a call.
  upkeep.Sessions(host);
  upkeep.Sessions(host);
  EXPECT_TRUE(upkeep.pausedByMenu());
  EXPECT_TRUE(host.calls.empty());
  host.menu = false;
  // The change from open to closed triggers the calls, and Pause_All has to come before the date
  // resumes. The frame after it sees no change and adds nothing.
  upkeep.Sessions(host);
  upkeep.Sessions(host);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"post Pause_All", "resume date"}));
}

TEST(SessionUpkeep, DateEndRestoresTheSoundAndMarksTheArchive) {
  struct Case {
    const char* name;
    bool ownMenu;
    std::string returnName;
    std::vector<std::string> calls;
    std::string line;
  };
  // The archive mark needs both a return name and an end that did not come from the date's own
  // menu. The second row has the name "good" but gets "clear date mark" and no "reached" call; the
  // third has no name, so the mark is left out and the log says "none".
  const Case cases[] = {
      {"an ending",
       false,
       "good",
       {"destroy date", "sound unpaused", "post Resume_All", "speedrun", "held save", "reached nerith_date"},
       "nerith date: returned to f040 (ending good)"},
      {"left through its own menu",
       true,
       "good",
       {"destroy date", "clear date mark", "sound unpaused", "post Resume_All", "speedrun", "held save"},
       "nerith date: returned to the menu on f040 (ending good)"},
      {"no return name",
       false,
       "",
       {"destroy date", "sound unpaused", "post Resume_All", "speedrun", "held save"},
       "nerith date: returned to f040 (ending none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    Host host;
    host.date = true;
    host.dateEnded = true;
    host.ownMenu = c.ownMenu;
    host.returnName = c.returnName;
    SessionUpkeep upkeep;
    // Set by hand because no StartDate runs in this test to set it through its result.
    upkeep.soundPausedForDate = true;
    upkeep.Sessions(host);
    upkeep.Sessions(host);  // gone: nothing more
    EXPECT_EQ(host.calls, c.calls);
    EXPECT_EQ(log.LinesStartingWith("nerith date:"), std::vector<std::string>{c.line});
    EXPECT_FALSE(upkeep.soundPausedForDate);
  }
}

// A date or a theater started from the option menu's Archive page ends with
// the menu still open: the sound's pause is one flag, so a "Resume_All" then
// would play the game's sound behind the menu. The menu's own close resumes
// it; with the menu closed the end resumes it as before.
TEST(SessionUpkeep, AnEndUnderTheOpenMenuLeavesTheResumeToTheMenu) {
  struct Case {
    const char* name;
    bool date, menuOpen;
    std::vector<std::string> calls;
  };
  // Within each pair only "post Resume_All" differs. The pause flag is lifted and the upkeep's own
  // marks are cleared in both, so an open menu holds back the resume event and nothing else.
  const Case cases[] = {
      {"the Museum's date, menu open", true, true,
       {"destroy date", "clear date mark", "sound unpaused", "speedrun", "held save"}},
      {"the Museum's date, menu closed", true, false,
       {"destroy date", "clear date mark", "sound unpaused", "post Resume_All", "speedrun", "held save"}},
      {"a theater, menu open", false, true, {"destroy theater", "sound unpaused"}},
      {"a theater, menu closed", false, false, {"destroy theater", "sound unpaused", "post Resume_All"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    host.optionMenu = c.menuOpen;
    SessionUpkeep upkeep;
    if (c.date) {
      host.date = true;
      host.dateEnded = true;
      host.ownMenu = true;
      upkeep.soundPausedForDate = true;
    } else {
      host.theater = true;
      host.theaterDone = true;
      upkeep.soundPausedForTheater = true;
    }
    upkeep.Sessions(host);
    upkeep.Sessions(host);  // gone: nothing more
    EXPECT_EQ(host.calls, c.calls);
    EXPECT_FALSE(upkeep.soundPausedForDate);
    EXPECT_FALSE(upkeep.soundPausedForTheater);
  }
}

TEST(SessionUpkeep, QuitRequestLeavesTheDateWithoutAnEnding) {
  Host host;
  host.date = true;
  host.dateQuit = true;
  SessionUpkeep upkeep;
  upkeep.Sessions(host);
  // Leaving is a path of its own: no "destroy date", no held save and no archive mark follow, and
  // the host's cleared flag keeps later frames from treating it as an ending.
  EXPECT_EQ(host.calls, std::vector<std::string>{"leave date"});
}

TEST(SessionUpkeep, FinishedTheaterResumesTheSoundOnce) {
  test::LogCapture log;
  Host host;
  host.theater = true;
  SessionUpkeep upkeep;
  upkeep.soundPausedForTheater = true;
  // With the theater still running, this frame only passes on the picture flag. The next one ends
  // the theater, and the third shows that the end is not handled twice.
  upkeep.Sessions(host);
  EXPECT_TRUE(host.picture);
  host.theaterDone = true;
  upkeep.Sessions(host);
  upkeep.Sessions(host);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"destroy theater", "sound unpaused", "post Resume_All"}));
  EXPECT_EQ(log.LinesStartingWith("archive: theater ended").size(), 1u);
  EXPECT_FALSE(host.picture);  // without a theater the flag is cleared
}

TEST(SessionUpkeep, ArchiveRequestsAndDateRequest) {
  struct Case {
    const char* name;
    std::string settings, game;
    std::vector<std::string> calls;
  };
  // With both requests set, one Sessions call opens m01 alone. The entry coffee_nerith never
  // reaches OpenTheater: it goes to StartDate under another name with replay set.
  const Case cases[] = {
      {"the settings' request first", "m01", "m02", {"theater m01"}},
      {"the game's when the settings have none", "", "m02", {"theater m02"}},
      {"coffee with Nerith is a date", "coffee_nerith", "", {"start date the Muse (replay)"}},
      {"none", "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    host.settingsRequest = c.settings;
    host.gameRequest = c.game;
    SessionUpkeep upkeep;
    upkeep.Sessions(host);
    EXPECT_EQ(host.calls, c.calls);
  }
  Host host;
  // A direct date request starts without the replay mark. The host's date flag stays false here,
  // so it is the taken request, not a running date, that keeps the second frame from starting it
  // again.
  host.dateRequest = "f050";
  SessionUpkeep upkeep;
  upkeep.Sessions(host);
  upkeep.Sessions(host);
  EXPECT_EQ(host.calls, std::vector<std::string>{"start date f050"});
}

TEST(SessionUpkeep, Rumble) {
  EXPECT_EQ(FrameRumble(std::nullopt, std::nullopt), (RumbleLevels{0, 0}));
  // Each motor takes the stronger of its two sources on its own: low is max(10, 50) = 50 and high
  // is max(200, 100) = 200. A missing source adds nothing, so two missing ones give 0 and 0.
  EXPECT_EQ(FrameRumble(RumbleLevels{10, 200}, RumbleLevels{50, 100}), (RumbleLevels{50, 200}));
  Host host;
  SessionUpkeep upkeep;
  // Zero levels are still sent when neither source has a reading; only unsampled pads suppress the
  // call.
  upkeep.Rumble(host, 0.016);  // sound closed, captions off
  host.pads = false;
  upkeep.Rumble(host, 0.016);  // no pads sampled: nothing sent
  EXPECT_EQ(host.calls, std::vector<std::string>{"rumble 0 0"});
}

// A headless run whose per-frame services run the session upkeep, as the
// program's do: `script` changes the host's sessions before frame N's
// services (the ticks that would do so in a game).
struct SessionRun : test::IdleFramePhases {
  // A reference, so the host must outlive the run, and the test can read its calls after the loop
  // has ended. The tests fill this struct by position (base, host, upkeep, script), so a new or
  // moved member changes those initialisers.
  Host& host;
  SessionUpkeep upkeep;
  std::function<void(std::uint64_t frame, Host&)> script;

  void Services(std::uint64_t frame) {
    // The script has to come first so that a change for frame N is seen by the upkeep in that same
    // frame. It must be set, since calling an empty std::function throws.
    script(frame, host);
    upkeep.Sessions(host);
    upkeep.Rumble(host, 1.0 / 60.0);
  }
  void View(const game::TickBlend*, float) {}
  FramePresent Present(std::uint64_t, bool) { return FramePresent::kShown; }
  // No stop is ever asked for, so the configured frame count ends the run.
  bool StopRequested() const { return false; }
  bool LogStop(std::uint64_t) { return true; }
};

// Keeps the starts and the posted sound events. Searching backwards from position 0 can match only
// at the beginning, so "destroy theater" is dropped although it contains "theater", and so are the
// rumble calls that the services send while pads are sampled.
std::vector<std::string> Posts(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const std::string& c : calls)
    if (c.rfind("post ", 0) == 0 || c.rfind("start", 0) == 0 || c.rfind("theater", 0) == 0) out.push_back(c);
  return out;
}

FrameLoopConfig TenHeadlessFrames() {
  FrameLoopConfig config;
  config.headless = true;
  // This must reach past the last scripted frame, which is 8; a shorter run would end before the
  // date does.
  config.frames = 10;
  return config;
}

TEST(SessionUpkeepInTheLoop, MenuOpenedDuringADatePostsPauseAllOnceOnClosing) {
  test::LogCapture log;
  Host host;
  // Makes StartDate report a paused sound; the Resume_All at the end depends on it.
  host.pausesSound = true;
  // The request is taken in frame 1 and the date runs from frame 2. The menu covers it in frames 3
  // to 5, so Pause_All is posted in frame 6, when it is found closed. The date ends in frame 8,
  // which posts Resume_All.
  SessionRun run{{}, host, {}, [](std::uint64_t frame, Host& h) {
                   if (frame == 1) h.dateRequest = "f050";
                   if (frame == 2) h.date = true;  // the start's tick
                   h.menu = frame >= 3 && frame < 6;
                   h.dateEnded = frame == 8;
                   // The name has to be there in the ending frame, because the upkeep takes it
                   // while it handles the end.
                   if (frame == 8) h.returnName = "good";
                 }};
  FrameLoop<SessionRun> loop(run, TenHeadlessFrames());
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_EQ(Posts(host.calls),
            (std::vector<std::string>{"start date f050", "post Pause_All", "post Resume_All"}));
  EXPECT_FALSE(run.upkeep.soundPausedForDate);
  EXPECT_EQ(log.LinesStartingWith("nerith date: returned"),
            std::vector<std::string>{"nerith date: returned to f040 (ending good)"});
}

TEST(SessionUpkeepInTheLoop, TheaterEndingWithTheSoundPausedForItPostsResumeAllOnce) {
  test::LogCapture log;
  Host host;
  host.pausesSound = true;
  SessionRun run{{}, host, {}, [](std::uint64_t frame, Host& h) {
                   if (frame == 1) h.gameRequest = "m01";
                   if (frame == 2) h.theater = true;
                   // This stays true to the last frame, but DestroyTheater clears the running flag
                   // in frame 5 and the script sets it only in frame 2, so the end is handled
                   // once.
                   h.theaterDone = frame >= 5;
                 }};
  FrameLoop<SessionRun> loop(run, TenHeadlessFrames());
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_EQ(Posts(host.calls), (std::vector<std::string>{"theater m01", "post Resume_All"}));
  EXPECT_FALSE(run.upkeep.soundPausedForTheater);
  EXPECT_EQ(log.LinesStartingWith("archive: theater ended").size(), 1u);
}

TEST(SessionUpkeepInTheLoop, StartsThatLeaveTheSoundAloneResumeNothing) {
  Host host;  // the starts do not pause the sound
  SessionRun run{{}, host, {}, [](std::uint64_t frame, Host& h) {
                   if (frame == 1) h.settingsRequest = "m01";
                   if (frame == 2) h.theater = true;
                   h.theaterDone = frame >= 4;
                 }};
  FrameLoop<SessionRun> loop(run, TenHeadlessFrames());
  EXPECT_EQ(loop.Run(), 0);
  // The theater starts and ends as in the test before, but OpenTheater returned false, so the
  // upkeep has no pause of its own to undo and posts no Resume_All.
  EXPECT_EQ(Posts(host.calls), std::vector<std::string>{"theater m01"});
}

}  // namespace
}  // namespace hv
