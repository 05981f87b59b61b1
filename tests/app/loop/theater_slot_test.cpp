// The frame loop's theater slot under the session upkeep: an open pauses the
// main game's sound and shows the entry's texts, a failed start pauses
// nothing, "-" or the player's cancel leaves, a finished theater goes on
// the next frame with the sound resumed once, and the main game's display
// options reach a running replay every tick.
#include "app/loop/theater_slot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/loop/session_upkeep.h"
#include "support/common/log_capture.h"
#include "app/loop/still_theater.h"
#include "support/game/recording_audio.h"

namespace hv {
namespace {

using Calls = std::vector<std::string>;

using test::StillSession;
using Parts = test::StillTheaterParts;

// The upkeep's host: the date never runs, the theater is the slot's.
struct Host final : SessionUpkeepHost {
  TheaterSlot& slot;
  Calls& calls;
  Host(TheaterSlot& s, Calls& c) : slot(s), calls(c) {}
  bool DateRuns() override { return false; }
  bool TakeDateQuitRequest() override { return false; }
  void LeaveDateFromMenu() override {}
  bool MenuOverDate() override { return false; }
  void ResumeDateAfterMenu() override {}
  bool DateEnded() override { return false; }
  bool DateOwnMenu() override { return false; }
  std::string TakeDateReturnName() override { return {}; }
  void DestroyDate() override {}
  void ClearOptionMenuDateMark() override {}
  void EndSpeedrunDatePause() override {}
  void WriteHeldSave() override {}
  void MarkArchiveReached(std::string_view) override {}
  std::string FloorName() override { return "f000"; }
  std::optional<std::string> TakeDateRequest() override { return std::nullopt; }
  bool StartDate(const std::string&, bool) override { return false; }
  bool TheaterRuns() override { return slot.Runs(); }
  bool TheaterPictureReached() override { return slot.PictureReached(); }
  void SetTheaterPictureReached(bool reached) override { slot.pictureShown = reached; }
  bool TheaterFinished() override { return slot.Finished(); }
  void DestroyTheater() override { slot.Destroy(); }
  std::string TakeSettingsArchiveRequest() override { return {}; }
  std::string TakeGameArchiveRequest() override { return slot.TakeRequest(); }
  bool OpenTheater(const std::string& entry) override { return slot.Open(entry); }
  bool MenuOpen() override { return false; }
  void PostSound(std::string_view event) override { calls.push_back("post " + std::string(event)); }
  void SetGameSoundPaused(bool) override {}
  bool PadsSample() override { return false; }
  std::optional<RumbleLevels> SoundRumble() override { return std::nullopt; }
  std::optional<RumbleLevels> CaptionHaptics(double) override { return std::nullopt; }
  void SendRumble(RumbleLevels) override {}
};

struct Rig {
  Parts parts;
  Calls posted;
  TheaterSlot slot{parts, Hooks()};
  Host host{slot, posted};
  SessionUpkeep upkeep;
  bool ui = true;
  bool date = false;
  int cameraExtrasLeft = 0;
  bool soundOn = false;  // the theater's options ask for its own sound
  bool soundFlag = false;  // its sound plays on a device rather than offline
  game::TheaterDisplay display;  // the main game's display options
  float volume = 1.0f;  // the main game's volume and playback device
  std::string outputDevice;

  TheaterSlot::Hooks Hooks() {
    TheaterSlot::Hooks h;
    h.postSound = [this](std::string_view e) { posted.push_back("main " + std::string(e)); };
    h.showTexts = [this](std::string title, std::string hint) { posted.push_back("texts " + title + " | " + hint); };
    h.uiStarted = [this] { return ui; };
    h.dateRuns = [this] { return date; };
    h.leaveCameraExtras = [this] { ++cameraExtrasLeft; };
    h.options = [this] {
      game::TheaterOptions options;
      options.soundOn = soundOn;
      options.soundFlag = soundFlag;
      options.display = display;
      options.volume = volume;
      options.outputDevice = outputDevice;
      return options;
    };
    return h;
  }
  void Frame() { upkeep.Sessions(host); }
};

TEST(TheaterSlot, AnOpenPausesTheMainGameAndTheEndResumesItOnce) {
  test::LogCapture log;
  Rig rig;
  rig.slot.Request("door");
  rig.Frame();
  ASSERT_TRUE(rig.slot.Runs());
  EXPECT_TRUE(rig.upkeep.soundPausedForTheater);
  ASSERT_EQ(rig.posted.size(), 2u);
  EXPECT_EQ(rig.posted[0], "main Pause_All");
  EXPECT_EQ(rig.posted[1].rfind("texts ", 0), 0u);
  EXPECT_NE(rig.posted[1].find(" | "), std::string::npos);
  EXPECT_TRUE(log.Contains("archive: theater opens door"));
  EXPECT_EQ(rig.cameraExtrasLeft, 1);

  for (int i = 0; i < 10; ++i) rig.slot.theater()->Tick(0.1f);
  rig.Frame();
  EXPECT_TRUE(rig.slot.pictureShown);  // the room cutscene is in Playing

  // "-" leaves; the theater goes on the next frame, the sound resumed once.
  rig.posted.clear();
  rig.slot.Request("-");
  rig.Frame();
  EXPECT_TRUE(rig.slot.Runs());
  EXPECT_TRUE(rig.slot.Finished());
  EXPECT_TRUE(rig.posted.empty());
  rig.Frame();
  EXPECT_FALSE(rig.slot.Runs());
  EXPECT_FALSE(rig.slot.pictureShown);
  rig.Frame();
  EXPECT_EQ(rig.posted, (Calls{"post Resume_All"}));
  EXPECT_EQ(log.LinesStartingWith("archive: theater ended").size(), 1u);
  EXPECT_TRUE(log.Contains("theater: door done (left)"));
  EXPECT_TRUE(log.Contains("theater: door closed"));
}

TEST(TheaterSlot, RefusalsAndAFailedStartPauseNothing) {
  test::LogCapture log;
  Rig rig;
  rig.parts.works = false;
  rig.slot.Request("door");
  rig.Frame();
  EXPECT_FALSE(rig.slot.Runs());
  EXPECT_FALSE(rig.upkeep.soundPausedForTheater);
  EXPECT_TRUE(log.Contains("theater: session start failed for door"));
  EXPECT_EQ(rig.cameraExtrasLeft, 0);  // a failed start leaves the camera extras as they were

  rig.parts.works = true;
  rig.slot.Request("radio_news");
  rig.Frame();
  rig.slot.Request("nothing_like_it");
  rig.Frame();
  rig.ui = false;
  rig.slot.Request("door");
  rig.Frame();
  // A running date keeps the theater shut: both need the game UI and the
  // main game's sound held.
  rig.ui = true;
  rig.date = true;
  rig.slot.Request("door");
  rig.Frame();
  rig.date = false;
  EXPECT_FALSE(rig.slot.Runs());
  EXPECT_TRUE(rig.posted.empty());
  EXPECT_TRUE(log.Contains("archive: radio_news cannot open in the theater"));
  EXPECT_TRUE(log.Contains("archive: nothing_like_it cannot open (no such entry)"));
  EXPECT_TRUE(log.Contains("archive: door cannot open"));
  EXPECT_EQ(log.LinesStartingWith("archive: door cannot open, the date runs").size(), 1u);

  // A second entry while one runs is refused; the first stays.
  rig.ui = true;
  rig.slot.Request("door");
  rig.Frame();
  ASSERT_TRUE(rig.slot.Runs());
  game::ArchiveTheater* first = rig.slot.theater();
  rig.slot.Request("nerith_stand");
  rig.Frame();
  EXPECT_EQ(rig.slot.theater(), first);
  EXPECT_EQ(std::count(rig.posted.begin(), rig.posted.end(), "main Pause_All"), 1);
  EXPECT_EQ(rig.cameraExtrasLeft, 1);  // the one open
}

// The texts an open shows: the entry's label as the title, and the hint of
// its kind (model, free-camera scene, other scene) led by that label. The
// {back} prompt stays for the UI's text drawer to fill; a numbered label
// goes in whole.
TEST(TheaterSlot, AnOpenShowsTheLabelAndTheHintOfItsKind) {
  struct Case {
    const char* entry;
    const char* texts;
  };
  const Case cases[] = {
      {"door", "texts The door | The door. {back}: leave the theater."},
      {"gc_p04_310", "texts Cockroaches 2 | Cockroaches 2. {back}: leave the theater."},
      {"radio", "texts The radio | The radio. Look around to turn it. {back}: leave the theater."},
      {"nerith_backwards",
       "texts Nerith walks backwards | Nerith walks backwards. Walk freely. {back}: leave the theater."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Rig rig;
    rig.slot.Request(c.entry);
    rig.Frame();
    ASSERT_TRUE(rig.slot.Runs());
    ASSERT_EQ(rig.posted.size(), 2u);
    EXPECT_EQ(rig.posted[1], c.texts);
  }
}

// The player's cancel in one tick's input: pause, back and circle leave any
// theater; cross and confirm leave one that is not in a free-look state (the
// door's room cutscene) and not the radio's model view, where they belong to
// the camera; an empty input leaves nothing. A left theater ends on the next
// frames with the main game's sound resumed once.
TEST(TheaterSlot, ThePlayersCancelLeavesTheTheater) {
  struct Case {
    const char* entry;
    const char* input;
    InputState tick;
    bool leaves;
  };
  const auto with = [](auto set) {
    InputState in;
    set(in);
    return in;
  };
  const InputState pause = with([](InputState& in) { in.pause_pressed = 1; });
  const InputState back = with([](InputState& in) { in.back_pressed = 1; });
  const InputState circle = with([](InputState& in) { in.raw_pressed = raw_button::kCircle; });
  const InputState cross = with([](InputState& in) { in.raw_pressed = raw_button::kCross; });
  const InputState confirm = with([](InputState& in) { in.confirm_pressed = 1; });
  const Case cases[] = {
      {"radio", "pause", pause, true},       {"radio", "back", back, true},
      {"radio", "circle", circle, true},     {"radio", "cross", cross, false},
      {"radio", "confirm", confirm, false},  {"radio", "nothing", InputState{}, false},
      {"door", "pause", pause, true},        {"door", "cross", cross, true},
      {"door", "confirm", confirm, true},    {"door", "nothing", InputState{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + ", " + c.input);
    test::LogCapture log;
    Rig rig;
    rig.slot.Request(c.entry);
    rig.Frame();
    ASSERT_TRUE(rig.slot.Runs());
    for (int i = 0; i < 12; ++i) rig.slot.Tick(0.1f, InputState{});
    ASSERT_TRUE(rig.slot.theater()->ShowsPicture());
    EXPECT_EQ(rig.slot.theater()->InFreeLook(), std::string_view(c.entry) == "radio");
    rig.posted.clear();

    rig.slot.Tick(0.1f, c.tick);
    EXPECT_EQ(rig.slot.Finished(), c.leaves);
    EXPECT_EQ(log.Contains(std::string("theater: ") + c.entry + " done (left)"), c.leaves);
    for (int frame = 0; frame < 3; ++frame) rig.Frame();
    EXPECT_EQ(rig.slot.Runs(), !c.leaves);
    EXPECT_EQ(log.LinesStartingWith("archive: theater ended").size(), c.leaves ? 1u : 0u);
    EXPECT_EQ(std::count(rig.posted.begin(), rig.posted.end(), "post Resume_All"), c.leaves ? 1 : 0);
  }
}

// The menu stays open over a replay picked in the Museum, and its changes to
// the main game's display options (the captions' switch among them) reach
// the replay's session at the next tick.
TEST(TheaterSlot, TheReplayFollowsTheMainGamesDisplayOptions) {
  test::LogCapture log;
  Rig rig;
  rig.display = {.subtitleLanguage = 2, .subtitles = true, .brightness = 7, .soundCaptions = false};
  ASSERT_TRUE(rig.slot.Open("door"));
  rig.slot.Tick(0.1f, {});
  EXPECT_EQ(rig.parts.display, rig.display);
  rig.display.soundCaptions = true;
  rig.display.brightness = 3;
  rig.slot.Tick(0.1f, {});
  EXPECT_EQ(rig.parts.display, rig.display);
  rig.display.soundCaptions = false;
  rig.slot.Tick(0.1f, {});
  EXPECT_FALSE(rig.parts.display.soundCaptions);
}

// The sound page can be opened over the replay too: a volume or a playback
// device chosen there reaches the replay's own sound at the next tick, once.
// A replay whose sound renders offline (no window) opens no device.
TEST(TheaterSlot, TheReplaysSoundFollowsTheVolumeAndTheOutputDevice) {
  for (const bool onDevice : {true, false}) {
    SCOPED_TRACE(onDevice ? "on a device" : "offline");
    test::LogCapture log;
    test::RecordingAudio audio;
    Rig rig;
    rig.parts.audio = &audio;
    rig.soundOn = true;
    rig.soundFlag = onDevice;
    rig.volume = 0.8f;
    rig.outputDevice = "Speakers";
    ASSERT_TRUE(rig.slot.Open("door"));
    rig.slot.Tick(0.1f, {});
    EXPECT_EQ(rig.parts.volumes, (std::vector<float>{0.8f}));  // the start's

    rig.volume = 0.25f;
    rig.slot.Tick(0.1f, {});
    rig.slot.Tick(0.1f, {});
    rig.volume = 0.0f;
    rig.slot.Tick(0.1f, {});
    EXPECT_EQ(rig.parts.volumes, (std::vector<float>{0.8f, 0.25f, 0.0f}));
    EXPECT_EQ(rig.parts.reopens, 0);

    rig.outputDevice = "Headphones";
    rig.slot.Tick(0.1f, {});
    rig.slot.Tick(0.1f, {});
    rig.outputDevice.clear();  // back to the system default
    rig.slot.Tick(0.1f, {});
    EXPECT_EQ(rig.parts.reopens, onDevice ? 2 : 0);
    EXPECT_EQ(rig.parts.volumes.size(), 3u);
  }
}

TEST(TheaterSlot, ATickWithoutATheaterDoesNothing) {
  Rig rig;
  InputState pause;
  pause.pause_pressed = 1;
  rig.slot.Tick(0.1f, pause);
  EXPECT_FALSE(rig.slot.Runs());
  EXPECT_TRUE(rig.parts.calls.empty());
}

// The window's freeze reaches a replay's own sound: a running theater's sound
// freezes and resumes with it, a theater opened while frozen starts frozen,
// and a slot without a theater only keeps the state.
TEST(TheaterSlot, TheFreezeReachesTheTheatersOwnSound) {
  test::LogCapture log;
  test::RecordingAudio audio;
  Rig rig;
  rig.parts.audio = &audio;
  rig.soundOn = true;
  rig.slot.SetSoundFrozen(true);
  rig.slot.SetSoundFrozen(false);
  EXPECT_TRUE(rig.parts.calls.empty());

  ASSERT_TRUE(rig.slot.Open("door"));
  rig.slot.SetSoundFrozen(true);
  rig.slot.SetSoundFrozen(false);
  EXPECT_EQ(rig.parts.calls, (Calls{"sound frozen 1", "sound frozen 0"}));

  rig.slot.Request("-");
  rig.Frame();
  rig.Frame();
  ASSERT_FALSE(rig.slot.Runs());
  rig.parts.calls.clear();
  rig.slot.SetSoundFrozen(true);
  ASSERT_TRUE(rig.slot.Open("door"));
  EXPECT_EQ(rig.parts.calls, (Calls{"sound frozen 1"}));
}

}  // namespace
}  // namespace hv
