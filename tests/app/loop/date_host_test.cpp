// The frame loop's date host under the session upkeep, over a real game
// session and real dates (a data pack of our own, the synthetic ghost rig, a
// recording game audio): the start's refusals, what a start holds and lends,
// the player's cancel in a tick, and what the end after Finished gives back.
#include "app/loop/date_host.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/loop/session_upkeep.h"
#include "game/date/nerith_date.h"
#include "game/session/game.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/formats/ftex_writer.h"
#include "support/game/recording_audio.h"
#include "support/gpu/fake_device.h"
#include "support/vfs/archive_writers.h"
#include "support/vfs/synthetic_nerith.h"
#include "vfs/data_pack.h"
#include "vfs/data_pack_writer.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

using Calls = std::vector<std::string>;

// The real date answers with the theater's and the pads' left out.
class Host final : public DateSessionHost {
 public:
  using DateSessionHost::DateSessionHost;
  bool TheaterRuns() override { return false; }
  bool TheaterPictureReached() override { return false; }
  void SetTheaterPictureReached(bool) override {}
  bool TheaterFinished() override { return false; }
  void DestroyTheater() override {}
  std::string TakeSettingsArchiveRequest() override { return std::exchange(archiveRequest, std::string()); }
  std::string TakeGameArchiveRequest() override { return {}; }
  bool OpenTheater(const std::string&) override { return false; }
  bool PadsSample() override { return false; }
  std::optional<RumbleLevels> SoundRumble() override { return std::nullopt; }
  std::optional<RumbleLevels> CaptionHaptics(double) override { return std::nullopt; }
  void SendRumble(RumbleLevels) override {}
  std::string archiveRequest;
};

class DateHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    overrides->Put(game::kNerithDateModelPath, test::WriteSkinRig(test::SyntheticNerithRig()));
    vfs.SetOverrides(overrides);
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    ASSERT_TRUE(textures.Init(&device));
    scene.SetDevice(&device);
    cache = std::make_unique<ModelCache>(vfs, scene, textures);
    game = std::make_unique<game::Game>(vfs, nullptr);
    game->SetAudio(&audio);
    UsePack("choice c1\noption a 1\noption b 0\nend\nending good\n");
  }
  void TearDown() override {
    host.reset();
    game.reset();
    cache.reset();
  }
  void UsePack(const std::string& script) {
    DataPackWriter writer;
    std::string error;
    EXPECT_TRUE(writer.Add("script.txt", test::ToBytes(script), &error)) << error;
    pack = DataPack::Open(ArchiveSource::FromMemory(writer.Build(), "date.hvdp"), nullptr);
  }
  Host& MakeHost() {
    DateSessionHost::Hooks hooks;
    hooks.uiStarted = [this] { return uiStarted; };
    hooks.menuOpen = [this] { return menuOpen; };
    hooks.theaterRuns = [this] { return theaterRuns; };
    hooks.leaveCameraExtras = [this] { calls.push_back("camera extras left"); };
    hooks.models = [this](game::NerithDateStart& r) { calls.push_back("models for " + r.source); };
    hooks.makeDate = [this] {
      auto date = std::make_unique<game::NerithDate>(&vfs, cache.get(), nullptr, &audio);
      date->SetDataPack(&pack);
      date->SetPackImages([](std::string_view) -> std::uint32_t { return 0; });
      return date;
    };
    hooks.lendToUi = [this](game::NerithDate* d) { uiDate = d; };
    hooks.uiDateOverMenu = [this](bool on) { calls.push_back(on ? "ui over menu" : "ui menu mark cleared"); };
    hooks.resetViewHistory = [this] { calls.push_back("view history reset"); };
    host = std::make_unique<Host>(*game, hooks);
    return *host;
  }
  // Ticks the running date until it has finished.
  void TickToFinished(bool choose) {
    game::NerithDate& d = *game->date;
    for (int i = 0; i < 2000 && d.phase != game::NerithDatePhase::Finished; ++i) {
      if (choose && d.CanChoose()) d.Choose(0);
      if (!choose && d.CanChoose()) d.Leave();
      InputState in;
      if (d.wait == game::NerithDateWait::EndingTitle) in.raw_pressed = raw_button::kCross;
      d.Update(1.0f / 32.0f, in);
    }
    ASSERT_EQ(d.phase, game::NerithDatePhase::Finished);
  }
  // Ticks the date through the host, with no input, past its intro (whose
  // ticks read no input).
  void TickToRunning(DateSessionHost& h) {
    for (int i = 0; i < 2000 && game->date->phase == game::NerithDatePhase::Intro; ++i) {
      InputState none;
      h.Tick(1.0f / 60.0f, none);
    }
    ASSERT_EQ(game->date->phase, game::NerithDatePhase::Running);
  }
  // Starts the input script's date, chosen in the Museum (the menu's
  // archive) or by the game, and ticks it past its intro; the host is *host.
  void StartRunningDate(bool fromMenu) {
    game->date.reset();
    game->soundHeld = false;
    Host& h = MakeHost();
    SessionUpkeep upkeep;
    if (fromMenu) {
      h.archiveRequest = "coffee_nerith";
    } else {
      game->dateRequest = "the input script";
    }
    upkeep.Sessions(h);
    ASSERT_NE(game->date, nullptr) << log.Text();
    TickToRunning(h);
  }
  std::size_t Posts(const std::string& event) const {
    std::size_t n = 0;
    for (const std::string& c : audio.calls) n += c.rfind("PostEvent " + event, 0) == 0 ? 1 : 0;
    return n;
  }

  test::LogCapture log;
  std::shared_ptr<test::MemoryOverrides> overrides = std::make_shared<test::MemoryOverrides>();
  Vfs vfs;
  test::FakeDevice device;
  TextureManager textures;
  SceneRenderer scene;
  std::unique_ptr<ModelCache> cache;
  test::RecordingAudio audio;
  DataPack pack;
  std::unique_ptr<game::Game> game;
  std::unique_ptr<Host> host;
  bool uiStarted = true, menuOpen = false, theaterRuns = false;
  Calls calls;
  game::NerithDate* uiDate = nullptr;
};

TEST_F(DateHostTest, AStartIsRefusedWhileTheUiLoadsADateRunsOrTheTheaterRuns) {
  struct Case {
    const char* name;
    bool ui, theater, dateRuns;
    const char* line;
  };
  for (const Case& c : {Case{"the UI loads", false, false, false, "nerith date: cannot start (the input script)"},
                        Case{"the theater", true, true, false, "nerith date: cannot start (the input script), the theater runs"},
                        Case{"a date runs", true, false, true, "nerith date: cannot start (the input script), already running"}}) {
    SCOPED_TRACE(c.name);
    game->date.reset();
    game->soundHeld = false;
    Host& h = MakeHost();
    SessionUpkeep upkeep;
    if (c.dateRuns) {
      uiStarted = true;
      theaterRuns = false;
      game->dateRequest = "the game";
      upkeep.Sessions(h);
      ASSERT_NE(game->date, nullptr);
    }
    game::NerithDate* before = game->date.get();
    const float phaseTime = before != nullptr ? before->phaseTime : 0.0f;
    calls.clear();
    audio.calls.clear();
    uiStarted = c.ui;
    theaterRuns = c.theater;
    game->dateRequest = "the input script";
    upkeep.Sessions(h);
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(audio.calls.empty());
    EXPECT_EQ(game->date.get(), before);  // the running date untouched
    if (before != nullptr) {
      EXPECT_EQ(before->phaseTime, phaseTime);
    }
    EXPECT_EQ(game->dateRunning, c.dateRuns);
    EXPECT_EQ(game->speedrun.paused, c.dateRuns);
  }
}

TEST_F(DateHostTest, AFailedStartChangesNothing) {
  UsePack("say nerith l1\nfrobnicate\n");
  Host& h = MakeHost();
  SessionUpkeep upkeep;
  game->dateRequest = "the input script";
  upkeep.Sessions(h);
  EXPECT_EQ(game->date, nullptr);
  EXPECT_EQ(uiDate, nullptr);
  EXPECT_FALSE(game->soundHeld);
  EXPECT_FALSE(game->dateRunning);
  EXPECT_FALSE(game->speedrun.paused);
  EXPECT_EQ(Posts("Pause_All"), 0u);
  EXPECT_FALSE(upkeep.soundPausedForDate);
  // Photo mode and the free camera stay as they were.
  EXPECT_EQ(calls, (Calls{"models for the input script"}));
}

// From the game or from the Museum, to an ending or left: what the start
// holds and lends and what the end after Finished gives back.
TEST_F(DateHostTest, AStartHoldsTheGameAndTheEndGivesItBack) {
  struct Case {
    const char* name;
    bool fromMenu, reachEnding;
    const char* returned;
    bool marked;
  };
  for (const Case& c : {Case{"game, ending", false, true, "nerith date: returned to {} (ending good)", true},
                        Case{"game, left", false, false, "nerith date: returned to {} (ending none)", false},
                        Case{"museum, ending", true, true, "nerith date: returned to the menu on {} (ending good)", false}}) {
    SCOPED_TRACE(c.name);
    game->archiveReached.clear();
    game->soundHeld = false;
    audio.calls.clear();
    calls.clear();
    Host& h = MakeHost();
    SessionUpkeep upkeep;
    if (c.fromMenu) {
      h.archiveRequest = "coffee_nerith";
    } else {
      game->dateRequest = "the input script";
    }
    upkeep.Sessions(h);
    ASSERT_NE(game->date, nullptr) << log.Text();
    const std::string source = c.fromMenu ? "the Muse" : "the input script";
    Calls expected = {"models for " + source, "camera extras left"};
    if (c.fromMenu) expected.push_back("ui over menu");
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(game->date->request.fromMenu, c.fromMenu);
    EXPECT_EQ(Posts("Pause_All"), 1u);
    EXPECT_TRUE(game->soundHeld);
    EXPECT_TRUE(upkeep.soundPausedForDate);
    EXPECT_TRUE(game->dateRunning);
    EXPECT_TRUE(game->speedrun.paused);
    EXPECT_EQ(uiDate, game->date.get());
    // The option menu holds a date the game asked for, not the Museum's own.
    menuOpen = true;
    EXPECT_EQ(h.DateTicks(), c.fromMenu);
    menuOpen = false;
    EXPECT_TRUE(h.DateTicks());

    TickToFinished(c.reachEnding);
    calls.clear();
    upkeep.Sessions(h);
    EXPECT_EQ(game->date, nullptr);
    EXPECT_EQ(uiDate, nullptr);
    expected = {"view history reset"};
    if (c.fromMenu) expected.push_back("ui menu mark cleared");
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(Posts("Resume_All"), 1u);
    EXPECT_FALSE(game->soundHeld);
    EXPECT_FALSE(game->speedrun.paused);
    EXPECT_FALSE(game->dateRunning);
    EXPECT_EQ(game->archiveReached.count("nerith_date"), c.marked ? 1u : 0u);
    // The place where the game stands (the session's first floor).
    EXPECT_EQ(log.LinesStartingWith(fmt::format(fmt::runtime(c.returned), h.FloorName())).size(), 1u) << log.Text();
    EXPECT_FALSE(h.DateTicks());
  }
}

// The Museum's date runs over the open option menu and returns to it: its
// end releases the hold but leaves the "Resume_All" to the menu's close.
TEST_F(DateHostTest, AMuseumDateEndingUnderTheOpenMenuLeavesTheResumeToIt) {
  Host& h = MakeHost();
  SessionUpkeep upkeep;
  menuOpen = true;
  h.archiveRequest = "coffee_nerith";
  upkeep.Sessions(h);
  ASSERT_NE(game->date, nullptr) << log.Text();
  EXPECT_EQ(Posts("Pause_All"), 1u);
  TickToFinished(true);
  upkeep.Sessions(h);
  EXPECT_EQ(game->date, nullptr);
  EXPECT_EQ(Posts("Resume_All"), 0u);
  EXPECT_FALSE(game->soundHeld);
  EXPECT_FALSE(upkeep.soundPausedForDate);
}

TEST_F(DateHostTest, ASoundAlreadyHeldIsNeitherHeldNorReleasedByTheDate) {
  Host& h = MakeHost();
  SessionUpkeep upkeep;
  game->soundHeld = true;
  game->dateRequest = "the input script";
  upkeep.Sessions(h);
  ASSERT_NE(game->date, nullptr);
  EXPECT_FALSE(upkeep.soundPausedForDate);
  TickToFinished(true);
  upkeep.Sessions(h);
  EXPECT_EQ(game->date, nullptr);
  EXPECT_EQ(Posts("Pause_All"), 0u);
  EXPECT_EQ(Posts("Resume_All"), 0u);
  EXPECT_TRUE(game->soundHeld);
}

TEST_F(DateHostTest, TheLanguageIsClampedIntoTheDatesRange) {
  for (const auto& [language, expected] : std::vector<std::pair<int, int>>{{-3, 0}, {5, 5}, {20, 13}}) {
    game->date.reset();
    game->options.language = language;
    Host& h = MakeHost();
    EXPECT_TRUE(h.StartDate("the game", false));
    ASSERT_NE(game->date, nullptr);
    EXPECT_EQ(game->date->request.language, expected);
    game->soundHeld = false;
    game->SetDateRunning(false);
    game->speedrun.ResumeRealTime();
  }
}

// The player's cancel in a tick's input, once the date runs: a date chosen
// in the Museum (over its own menu) is left at once by pause or circle, with
// no ending, before its own update of that tick; a date the game asked for
// is not, and its long hold of circle still leaves it.
TEST_F(DateHostTest, ThePlayersCancelLeavesAMuseumDateOnly) {
  struct Case {
    const char* name;
    bool fromMenu;
    InputState tick;
    bool leaves;
  };
  InputState pause, circle;
  pause.pause_pressed = 1;
  circle.raw_pressed = raw_button::kCircle;
  for (const Case& c : {Case{"museum, pause", true, pause, true}, Case{"museum, circle", true, circle, true},
                        Case{"museum, nothing", true, InputState{}, false}, Case{"game, pause", false, pause, false},
                        Case{"game, circle", false, circle, false}}) {
    SCOPED_TRACE(c.name);
    test::LogCapture tick;
    ASSERT_NO_FATAL_FAILURE(StartRunningDate(c.fromMenu));
    Host& h = *host;
    InputState copy = c.tick;
    h.Tick(1.0f / 60.0f, copy);
    EXPECT_EQ(tick.LinesStartingWith("nerith date: left from the menu (no ending)").size(), c.leaves ? 1u : 0u);
    EXPECT_EQ(game->date->phase == game::NerithDatePhase::Ending, c.leaves);
    game->SetDateRunning(false);
    game->speedrun.ResumeRealTime();
  }

  // The game's date: circle held for two seconds leaves it.
  test::LogCapture hold;
  ASSERT_NO_FATAL_FAILURE(StartRunningDate(false));
  Host& h = *host;
  InputState held;
  held.raw = raw_button::kCircle;
  for (int i = 0; i < 130 && game->date->phase != game::NerithDatePhase::Ending; ++i) {
    InputState copy = held;  // each tick works on its own copy
    h.Tick(1.0f / 60.0f, copy);
  }
  EXPECT_EQ(game->date->phase, game::NerithDatePhase::Ending);
  EXPECT_EQ(hold.LinesStartingWith("nerith date: left from the menu (no ending)").size(), 1u);
  game->SetDateRunning(false);
  game->speedrun.ResumeRealTime();
}

// What the rest of a tick sees once the date has taken its input: the game
// UI under a Museum date gets only the pointer and the prompts, under a date
// the game started also the pause and the panel key (which open the menu
// over it); a date held by the menu over it takes nothing, and the menu all.
TEST_F(DateHostTest, TheDatesTickLeavesTheRestOfTheTickOnlyThePointerAndTheMenuKeys) {
  struct Case {
    const char* name;
    bool fromMenu, menuOver, keepsMenuKeys, keepsAll;
  };
  InputState given;
  given.raw = raw_button::kCross | raw_button::kDown;
  given.raw_pressed = raw_button::kCross | raw_button::kDown;
  given.held = game_button::kAction;
  given.pressed = game_button::kAction;
  given.move = {0.0f, -1.0f};
  given.look = {0.5f, 0.5f};
  given.confirm_pressed = 1;
  given.back_pressed = 1;
  given.left_click = 1;
  given.left_button = 1;
  given.right_click = 1;
  given.wheel = 2.0f;
  given.extra2_pressed = 0x2;
  given.skip_pressed = 1;
  given.pause_pressed = 1;
  given.panel_toggle = 1;
  given.pointer_set = 1;
  given.pointer = {320.0f, 200.0f};
  given.prompts.family = PromptFamily::kPlayStation;
  given.gamepad_sensitivity = 0.5f;
  for (const Case& c : {Case{"museum", true, false, false, false}, Case{"game", false, false, true, false},
                        Case{"game, menu over it", false, true, true, true}}) {
    SCOPED_TRACE(c.name);
    menuOpen = false;
    ASSERT_NO_FATAL_FAILURE(StartRunningDate(c.fromMenu));
    Host& h = *host;
    menuOpen = c.menuOver;
    InputState copy = given;
    h.Tick(1.0f / 60.0f, copy);
    EXPECT_EQ(copy.raw_pressed, c.keepsAll ? given.raw_pressed : 0u);
    EXPECT_EQ(copy.raw, c.keepsAll ? given.raw : 0u);
    EXPECT_EQ(copy.held, c.keepsAll ? given.held : 0u);
    EXPECT_EQ(copy.pressed, c.keepsAll ? given.pressed : 0u);
    EXPECT_EQ(copy.move, c.keepsAll ? given.move : (std::array<float, 2>{}));
    EXPECT_EQ(copy.look, c.keepsAll ? given.look : (std::array<float, 2>{}));
    EXPECT_EQ(copy.confirm_pressed, c.keepsAll ? 1 : 0);
    EXPECT_EQ(copy.back_pressed, c.keepsAll ? 1 : 0);
    EXPECT_EQ(copy.left_click, c.keepsAll ? 1 : 0);
    EXPECT_EQ(copy.left_button, c.keepsAll ? 1 : 0);
    EXPECT_EQ(copy.right_click, c.keepsAll ? 1 : 0);
    EXPECT_EQ(copy.wheel, c.keepsAll ? given.wheel : 0.0f);
    EXPECT_EQ(copy.extra2_pressed, c.keepsAll ? given.extra2_pressed : 0u);
    EXPECT_EQ(copy.skip_pressed, c.keepsAll ? 1 : 0);
    EXPECT_EQ(copy.pause_pressed, c.keepsMenuKeys ? 1 : 0);
    EXPECT_EQ(copy.panel_toggle, c.keepsMenuKeys ? 1 : 0);
    EXPECT_EQ(copy.pointer_set, 1);
    EXPECT_EQ(copy.pointer, given.pointer);
    EXPECT_EQ(copy.prompts, given.prompts);
    EXPECT_EQ(copy.gamepad_sensitivity, c.keepsAll ? 0.5f : 1.0f);
    game->SetDateRunning(false);
    game->speedrun.ResumeRealTime();
  }
}

}  // namespace
}  // namespace hv
