// The game UI's tick over a real session without a GPU: starting states and
// inputs against what the UI, the game's flags, the option menu and the game
// audio are left with. The game audio and the PC settings source are
// recording fakes; the subtitles come from a synthetic subtitle package and
// the option menu runs on the synthetic option model and layout.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/audio_interface/game_audio.h"
#include "game/session/game.h"
#include "game/ui/game_ui.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "support/ui/option_menu_files.h"
#include "support/vfs/synthetic_subtitles.h"
#include "text/localize.h"
#include "ui/pc_settings_source/pc_settings_source.h"
#include "ui/subtitles/subtitle_table.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr std::uint32_t kCaption = 0x4242;
// A voice line shown only within 20 m of its voice (range 1), and one shown
// at any distance.
constexpr const char* kRangedLine = "ranged_voice_line";
constexpr const char* kVoiceLine = "plain_voice_line";

class RecordingAudio final : public GameAudio {
 public:
  PlayingId PostEvent(std::string_view eventName, GameObject) override {
    posted.emplace_back(eventName);
    return 1;
  }
  PlayingId PostEventId(std::uint32_t, GameObject) override { return 1; }
  bool IsEventPlaying(std::string_view) override { return false; }
  bool IsPlaying(PlayingId) override { return false; }
  void SetListener(const Vec3&, const Vec3&, const Vec3&) override {}
  void Update(double) override {}
  std::vector<std::string> posted;
};

class RecordingSource final : public PcSettingsSource {
 public:
  void BuildSettingsUi(std::vector<Page>&) override {}
  void ApplyChoice(std::int32_t, std::int32_t) override {}
  void ActivateRow(std::int32_t) override {}
  bool RequestSurvivalPageFromGame() override {
    ++slot43Asked;
    return slot43;
  }
  bool IsViewingArchiveEntry() override { return slot18; }
  std::int32_t TabCount() override { return tabs; }
  void OpenSupportPage() override { ++supportOpened; }
  bool slot43 = true;
  bool slot18 = false;
  std::int32_t tabs = 0;
  int supportOpened = 0;
  int slot43Asked = 0;
};

UiInput Pressed(int flag) {
  UiInput in;
  in.flags[static_cast<std::size_t>(flag)] = 1;
  return in;
}

class GameUiTick : public testing::Test {
 protected:
  void SetUp() override {
    test::SyntheticGame content;
    test::AddSubtitlePackage(content, "Eng",
                             {{kCaption, 1, 0, 2, {{0, 60000}}, "the caption line"},
                              {SubtitleId(kRangedLine), 1, 1, 0, {{0, 60000}}, "a line near its voice"},
                              {SubtitleId(kVoiceLine), 1, 0, 0, {{0, 300}}, "a voice line"}});
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(content, dir_.path(), &error)) << error;
    ASSERT_TRUE(vfs_.MountGame(dir_.path()));
    // The option menu's model, layout and animations (no pictures: there is
    // no texture manager here).
    const auto overrides = std::make_shared<test::MemoryOverrides>();
    for (auto& [path, bytes] : test::ui::OptionMenuFiles({.pictures = false})) overrides->Put(path, std::move(bytes));
    vfs_.SetOverrides(overrides);
    Fresh();
  }
  // A new session, UI, audio and settings source over the same files.
  void Fresh() {
    ui_.reset();
    game_.reset();
    audio_ = std::make_unique<RecordingAudio>();
    source_ = std::make_unique<RecordingSource>();
    game_ = std::make_unique<Game>(vfs_, nullptr);
    game_->SetAudio(audio_.get());
    ui_ = std::make_unique<GameUi>();
    ui_->pipelineSetup = [](ui::UiDrawList&, Renderer*, TextureManager*) { return true; };
    // The assets read the files (the fonts they lack only warn); the option
    // menu builds from them.
    ui_->resourceLoad = [](UiAssets& assets, Vfs* vfs, TextureManager* textures) {
      (void)assets.Init(vfs, textures);
      return true;
    };
    ASSERT_TRUE(ui_->Init(nullptr, nullptr, &vfs_));
    ASSERT_TRUE(ui_->optionMenu.Built());
    ui_->optionMenu.source = source_.get();
    input_ = InputState{};
  }
  void TearDown() override {
    if (game_) game_->SetAudio(nullptr);
    if (ui_) ui_->Shutdown();
  }

  // One tick and, as the frame loop does after the ticks, the option
  // menu's animations.
  void Tick(const UiInput& merged = {}, float dt = kDt) {
    ui_->AddInput(merged);
    ui_->Update(*game_, input_, dt);
    ui_->optionMenu.Advance(dt);
  }
  // Ticks without input until `done` holds, at most two seconds; false when
  // it never did.
  bool TickUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 120; ++i) {
      if (done()) return true;
      Tick();
    }
    return done();
  }
  bool TickUntilOpen() {
    return TickUntil([this] { return ui_->optionMenu.state == OptionMenu::kOpen && ui_->optionMenu.pageTimer < 0.0f; });
  }
  bool TickUntilClosed() {
    return TickUntil([this] { return ui_->optionMenu.state == OptionMenu::kClosed; });
  }
  const SubtitlePlayer::Active* Line(std::uint32_t id) const {
    for (const auto& a : ui_->subtitles.ActiveSubtitles())
      if (a.id == id) return &a;
    return nullptr;
  }
  const SubtitlePlayer::Active* CaptionLine() const { return Line(kCaption); }

  test::ScratchDir dir_;
  Vfs vfs_;
  std::unique_ptr<RecordingAudio> audio_;
  std::unique_ptr<RecordingSource> source_;
  std::unique_ptr<Game> game_;
  std::unique_ptr<GameUi> ui_;
  InputState input_;
};

TEST_F(GameUiTick, NotReadyChangesNothingAndTheStartMessageCountsDownAtMostATenthPerTick) {
  GameUi idle;
  idle.ShowStartMessage(1, 2.0f);
  game_->speechClearPending = true;
  game_->speechQueue.push_back({"s", 0.0f, 3});
  idle.AddInput(Pressed(ui_flag::kClose));
  idle.Update(*game_, input_, 0.5f);
  EXPECT_FLOAT_EQ(idle.startMessageSeconds, 2.0f);
  EXPECT_TRUE(game_->speechClearPending);
  EXPECT_EQ(game_->speechQueue.size(), 1u);
  EXPECT_EQ(idle.optionMenu.state, OptionMenu::kClosed);
  EXPECT_FALSE(game_->paused);

  ui_->ShowStartMessage(1, 2.0f);
  Tick({}, 0.5f);
  EXPECT_FLOAT_EQ(ui_->startMessageSeconds, 1.9f);
  EXPECT_FALSE(game_->speechClearPending);
  EXPECT_TRUE(game_->speechQueue.empty());
}

// The title picture's time goes down by the tick's length, at most a tenth
// of a second per tick, and stops at 0.
TEST_F(GameUiTick, TheTitlePictureCountsDownAtMostATenthPerTick) {
  ui_->ShowTitlePicture(5, 4.0f);
  Tick({}, 0.5f);
  EXPECT_FLOAT_EQ(ui_->titleTime, 3.9f);
  Tick({}, 1.0f / 60.0f);
  EXPECT_FLOAT_EQ(ui_->titleTime, 3.9f - 1.0f / 60.0f);
  for (int i = 0; i < 40; ++i) Tick({}, 0.1f);
  EXPECT_EQ(ui_->titleTime, 0.0f);
  EXPECT_EQ(ui_->titleImage, 5u);
}

// The fade's sort value and the subtitles' place follow the
// logo-and-ending flag.
TEST_F(GameUiTick, TheFadesLayerFollowsTheLogoAndEndingFlag) {
  game_->fade.fadeOverUi = false;
  Tick();
  EXPECT_EQ(ui_->fadeSort, GameUi::kFadeSortInPlay);
  EXPECT_FALSE(ui_->subtitlesOnTop);
  game_->fade.fadeOverUi = true;
  Tick();
  EXPECT_EQ(ui_->fadeSort, GameUi::kFadeSortOverUi);
  EXPECT_TRUE(ui_->subtitlesOnTop);
}

// A lethal catch on the survival street, which is the ending's floor (its
// fade in the upper layer): the catch blacks the view out at once and the
// fallen night's results record over that fade, as the HUD does in play.
// Once the night is over the ending's fade is in the upper layer again.
TEST_F(GameUiTick, ALethalCatchsResultsRecordOverItsBlackFade) {
  game_->fade.fadeOverUi = true;
  SurvivalNight& night = *game_->EnsureSurvivalNight();
  night.active = true;
  night.hud.shown = night.hud.dead = night.hud.caught = true;
  night.hud.deadTime = 3.0f;
  game_->fade.FadeOut(0.0f);
  Tick();
  EXPECT_EQ(ui_->fadeColor.a, 1.0f);
  EXPECT_EQ(ui_->fadeSort, GameUi::kFadeSortInPlay);

  GameUi::RecordTrace trace;
  test::FakeCommandList commands;
  ui_->trace = &trace;
  ui_->Record(commands, {}, {1280, 720}, GameUi::Part::Whole);
  ui_->trace = nullptr;
  // The recording's position of a step (the fade is 8, the survival HUD 21).
  const auto at = [&trace](int step) {
    return std::find_if(trace.steps.begin(), trace.steps.end(), [step](const auto& s) { return s.second == step; }) -
           trace.steps.begin();
  };
  const std::ptrdiff_t fadeAt = at(8), hudAt = at(21), end = std::ssize(trace.steps);
  ASSERT_LT(fadeAt, end);
  ASSERT_LT(hudAt, end);
  EXPECT_LT(fadeAt, hudAt) << "the fade sorts at " << trace.steps[fadeAt].first << ", the results at "
                           << trace.steps[hudAt].first;

  night.active = false;
  Tick();
  EXPECT_EQ(ui_->fadeSort, GameUi::kFadeSortOverUi);
}

// Without a survival night the snapshot is the default one after every
// tick: a stale one left by anything else draws no HUD and hides no flash.
TEST_F(GameUiTick, WithoutANightTheSurvivalSnapshotIsTheDefault) {
  ui_->survivalHud.shown = ui_->survivalHud.dead = ui_->survivalHud.taskDone = true;
  ui_->survivalHud.noticeTime = 4.0f;
  Tick();
  EXPECT_FALSE(ui_->survivalHud.shown);
  EXPECT_FALSE(ui_->survivalHud.dead);
  EXPECT_FALSE(ui_->survivalHud.taskDone);
  EXPECT_EQ(ui_->survivalHud.noticeTime, -1.0f);
}

// The fade the UI draws is the fade as drawn, the colour held for a moment
// after a fade starts, not the one the fade is moving to: the game starts
// black, a strong fade-out to red holds the black for its first ticks, and
// the red shows once the hold is over.
TEST_F(GameUiTick, TheFadeIsTheColourAsDrawn) {
  Tick();
  EXPECT_EQ(ui_->fadeColor, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)) << "the game starts faded out to black";
  game_->fade.SetColor(255, 0, 0, 255);
  game_->fade.StrongFadeOut(0.1f);
  game_->fade.Update(kDt);
  Tick();
  EXPECT_EQ(ui_->fadeColor, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)) << "held while the fade starts";
  for (int i = 0; i < 12; ++i) {
    game_->fade.Update(kDt);
    Tick();
  }
  EXPECT_EQ(ui_->fadeColor, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
  game_->fade.FadeIn(0.1f);
  for (int i = 0; i < 12; ++i) {
    game_->fade.Update(kDt);
    Tick();
  }
  EXPECT_EQ(ui_->fadeColor.a, 0.0f) << "faded in";
}

TEST_F(GameUiTick, CaptionLineRestartsWhenItsTimerGoesBackAndResyncsOnlyAfterAJump) {
  game_->fade.captionId = kCaption;
  game_->fade.captionTime = 1.0f;
  Tick();
  ASSERT_NE(CaptionLine(), nullptr);
  const std::uint64_t first = CaptionLine()->sequence;
  // Started at the caption's time and set to it again after the advance.
  EXPECT_FLOAT_EQ(CaptionLine()->time, 1.0f);

  // The timer moved by the tick only: the line keeps its own clock.
  ASSERT_TRUE(ui_->subtitles.SetTime(kCaption, 0.25f));
  game_->fade.captionTime = 1.0f + kDt;
  Tick();
  EXPECT_FLOAT_EQ(CaptionLine()->time, 0.25f + kDt);
  EXPECT_EQ(CaptionLine()->sequence, first);

  // A jump forward: the line follows the caption after its advance.
  game_->fade.captionTime = 3.0f;
  Tick();
  EXPECT_FLOAT_EQ(CaptionLine()->time, 3.0f);
  EXPECT_EQ(CaptionLine()->sequence, first);

  // The timer went back: the line starts again.
  game_->fade.captionTime = 0.5f;
  Tick();
  EXPECT_GT(CaptionLine()->sequence, first);
  EXPECT_FLOAT_EQ(CaptionLine()->time, 0.5f);
  EXPECT_EQ(ui_->subtitles.ActiveSubtitles().size(), 1u);

  // The game's clear request empties the screen and forgets the caption.
  game_->fade.captionId = 0;
  game_->speechClearPending = true;
  Tick();
  EXPECT_TRUE(ui_->subtitles.ActiveSubtitles().empty());
  EXPECT_EQ(ui_->lastCaptionId, 0u);
}

// A voice line with a distance limit shows while its voice is within the
// limit of the listener (the camera), not beyond it.
TEST_F(GameUiTick, AVoiceLineWithARangeShowsOnlyNearItsVoice) {
  struct Case {
    float metres;
    bool shown;
  };
  for (const Case& c : {Case{5.0f, true}, Case{60.0f, false}}) {
    SCOPED_TRACE(c.metres);
    Fresh();
    Tick();  // the listener takes the camera's place
    const glm::vec3 listener = ui_->cameraPosition;
    game_->speechQueue.push_back({kRangedLine, 0.0f, 0, {listener.x + c.metres, listener.y, listener.z, true}});
    Tick();
    ASSERT_EQ(ui_->subtitles.ActiveSubtitles().size(), 1u);
    SubtitlePlayer::Shown shown;
    EXPECT_EQ(ui_->subtitles.Current({}, shown), c.shown);
    if (c.shown) {
      EXPECT_EQ(shown.text, "a line near its voice");
    }
  }
}

// While the frame loop holds the game's sound for a date its voices are
// paused, and so are their lines; they go on with the sound.
TEST_F(GameUiTick, VoiceLinesStandStillWhileADateHoldsTheSound) {
  game_->speechQueue.push_back({kVoiceLine, 1.0f, 0});
  game_->soundHeld = true;  // a date runs: its "Pause_All" holds the voices
  for (int i = 0; i < 180; ++i) Tick();
  const SubtitlePlayer::Active* line = Line(SubtitleId(kVoiceLine));
  ASSERT_NE(line, nullptr) << "the 3 s line ran out while its voice was paused";
  EXPECT_FLOAT_EQ(line->time, 1.0f);

  game_->soundHeld = false;  // the date ended: "Resume_All"
  Tick();
  line = Line(SubtitleId(kVoiceLine));
  ASSERT_NE(line, nullptr);
  EXPECT_FLOAT_EQ(line->time, 1.0f + kDt);
}

struct OpenCase {
  const char* name;
  std::function<void(Game&, GameUi&, RecordingSource&)> setUp;
  int flag = -1;  // a flag of the tick's merged input; -1 none
  bool opens = false;
  bool pcPage = false;
  bool firstBoot = false;
  const char* line = nullptr;
  bool uiPcRequestLeft = false;
  bool pcSettingsRequestLeft = false;
  int slot43Asked = 0;
};

TEST_F(GameUiTick, WhatOpensTheOptionMenu) {
  const auto none = [](Game&, GameUi&, RecordingSource&) {};
  const OpenCase cases[] = {
      {"the pause button opens the first page", none, ui_flag::kClose, true, false, false,
       "ui: option menu opened (pause), selector 4, brightness 5"},
      {"the pause key opens the PC page", [](Game&, GameUi& ui, RecordingSource&) { ui.RequestMenu(); }, -1, true,
       true, false, "ui: option menu opened (pause, PC settings), selector 4, brightness 5"},
      {"the pause block keeps it closed",
       [](Game& g, GameUi&, RecordingSource&) { g.disabledOptions["S_DISABLE_GAME_PAUSE"].insert("ResetGame"); },
       ui_flag::kClose},
      {"an empty pause block does not",
       [](Game& g, GameUi&, RecordingSource&) { g.disabledOptions["S_DISABLE_GAME_PAUSE"]; }, ui_flag::kClose, true},
      {"the first-boot flag",
       [](Game& g, GameUi&, RecordingSource&) {
         g.startOptionOpen = true;
         g.menusEnabled = true;
       },
       -1, true, false, true, "ui: option menu opened (first boot), selector 4, brightness 5"},
      {"the first-boot flag without menus", [](Game& g, GameUi&, RecordingSource&) { g.startOptionOpen = true; }},
      {"the game's PC page request first",
       [](Game& g, GameUi& ui, RecordingSource&) {
         g.pcPageRequest = 1;
         ui.pcPageRequest = true;
         g.pcSettingsRequest = true;
       },
       -1, true, true, false, nullptr, true, true, 0},
      {"the UI's PC page request next",
       [](Game& g, GameUi& ui, RecordingSource&) {
         ui.pcPageRequest = true;
         g.pcSettingsRequest = true;
       },
       -1, true, true, false, nullptr, false, true, 0},
      {"the PC settings request with slot 43 true",
       [](Game& g, GameUi&, RecordingSource&) { g.pcSettingsRequest = true; }, -1, true, true, false, nullptr, false,
       false, 1},
      {"the PC settings request with slot 43 false",
       [](Game& g, GameUi&, RecordingSource& s) {
         g.pcSettingsRequest = true;
         s.slot43 = false;
       },
       -1, false, false, false, nullptr, false, false, 1},
      {"subtitles in French and brightness 8 are shown",
       [](Game& g, GameUi&, RecordingSource&) {
         g.options.subtitles = true;
         g.options.language = 1;
         g.options.brightness = 8;
       },
       ui_flag::kClose, true, false, false, "ui: option menu opened (pause), selector 6, brightness 8"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    test::LogCapture log;
    c.setUp(*game_, *ui_, *source_);
    Tick(c.flag >= 0 ? Pressed(c.flag) : UiInput{});
    EXPECT_EQ(ui_->optionMenu.state != OptionMenu::kClosed, c.opens);
    EXPECT_EQ(game_->paused, c.opens);
    EXPECT_EQ(ui_->pausedGame, c.opens);
    EXPECT_EQ(audio_->posted, c.opens ? std::vector<std::string>{"Pause_All"} : std::vector<std::string>{});
    if (c.opens) {
      EXPECT_EQ(ui_->optionMenu.page == 1, c.pcPage);
      EXPECT_EQ(ui_->optionMenu.firstBoot, c.firstBoot);
    }
    if (c.line != nullptr) { EXPECT_TRUE(log.Contains(c.line)) << log.Text(); }
    EXPECT_EQ(ui_->pcPageRequest, c.uiPcRequestLeft);
    EXPECT_EQ(game_->pcSettingsRequest, c.pcSettingsRequestLeft);
    EXPECT_EQ(source_->slot43Asked, c.slot43Asked);
    EXPECT_FALSE(ui_->menuRequest);
  }
}

TEST_F(GameUiTick, WithoutTheOptionModelNothingOpensAndNothingPauses) {
  GameUi ui;
  ui.pipelineSetup = [](ui::UiDrawList&, Renderer*, TextureManager*) { return true; };
  ui.resourceLoad = [](UiAssets&, Vfs*, TextureManager*) { return true; };
  test::LogCapture log;
  ASSERT_TRUE(ui.Init(nullptr, nullptr, nullptr));
  EXPECT_TRUE(log.Contains("ui: option menu model missing")) << log.Text();
  ui.AddInput(Pressed(ui_flag::kClose));
  ui.Update(*game_, input_, kDt);
  EXPECT_EQ(ui.optionMenu.state, OptionMenu::kClosed);
  EXPECT_FALSE(game_->paused);
  EXPECT_TRUE(audio_->posted.empty());
  ui.Shutdown();
}

TEST_F(GameUiTick, AGamePausedAlreadyStaysPausedWhenTheMenuCloses) {
  game_->paused = true;
  Tick(Pressed(ui_flag::kClose));
  ASSERT_NE(ui_->optionMenu.state, OptionMenu::kClosed);
  EXPECT_FALSE(ui_->pausedGame);
  EXPECT_EQ(audio_->posted, std::vector<std::string>{"Pause_All"});
  ASSERT_TRUE(TickUntilOpen());
  Tick(Pressed(ui_flag::kClose));
  EXPECT_EQ(ui_->optionMenu.state, OptionMenu::kClosing);
  ASSERT_TRUE(TickUntilClosed());
  EXPECT_TRUE(game_->paused);
}

TEST_F(GameUiTick, ClosingUnpausesThePauseTheUiMadeThenResumesTheSoundAndSavesTheOptions) {
  Tick(Pressed(ui_flag::kClose));
  ASSERT_TRUE(TickUntilOpen());
  // A further pause-key press while open goes to the PC page.
  ui_->RequestMenu();
  Tick();
  EXPECT_EQ(ui_->optionMenu.targetPage, 1);
  ASSERT_TRUE(TickUntilOpen());
  EXPECT_EQ(ui_->optionMenu.page, 1);
  const std::int32_t saves = game_->saveCount;
  test::LogCapture log;
  // The close begins: the game runs again under the fading menu.
  game_->closeMenuRequest = true;
  Tick();
  EXPECT_FALSE(game_->closeMenuRequest);
  EXPECT_EQ(ui_->optionMenu.state, OptionMenu::kClosing);
  EXPECT_FALSE(ui_->optionMenu.closeEvent);
  EXPECT_FALSE(game_->paused);
  EXPECT_FALSE(ui_->pausedGame);
  EXPECT_EQ(audio_->posted, (std::vector<std::string>{"Pause_All", "Play_sys_change_01"}));
  EXPECT_EQ(game_->saveCount, saves);
  // The fade is over: the sound resumes and the options are saved, once.
  ASSERT_TRUE(TickUntilClosed());
  EXPECT_EQ(audio_->posted, (std::vector<std::string>{"Pause_All", "Play_sys_change_01", "Resume_All"}));
  EXPECT_EQ(game_->saveCount, saves + 1);
  EXPECT_FALSE(ui_->optionMenu.closedThisFrame);
  EXPECT_TRUE(log.Contains("ui: option menu closed: subtitles false language 0 invert x false y false brightness 5"))
      << log.Text();
  Tick();
  EXPECT_EQ(game_->saveCount, saves + 1);
}

// After the credits the street offer waits on the PC pages while the
// ending's pause block still refuses the pause button and key: the pending
// offer opens the menu there by itself, and its answer closes the menu for
// good.
TEST_F(GameUiTick, APendingStreetOfferOpensThePcPagesPastThePauseBlockUntilAnswered) {
  game_->steps->currentStep = game_->steps->requestedStep = 32;
  game_->disabledOptions["S_DISABLE_GAME_PAUSE"].insert("ResetGame");
  game_->config.streetOffer = 0;
  ASSERT_TRUE(game_->OfferStreetWalk());
  ASSERT_EQ(game_->streetOffer, 1);
  Tick();
  ASSERT_NE(ui_->optionMenu.state, OptionMenu::kClosed) << "the pending offer opens the menu";
  EXPECT_EQ(ui_->optionMenu.page, 1) << "on the PC pages";
  EXPECT_FALSE(ui_->optionMenu.firstBoot);
  EXPECT_TRUE(game_->paused);
  ASSERT_TRUE(TickUntilOpen());
  // The walk row's answer: the request goes with it and the menu closes.
  game_->AnswerStreetOffer(true);
  EXPECT_EQ(game_->pcPageRequest, 0);
  ASSERT_TRUE(TickUntilClosed());
  EXPECT_FALSE(game_->paused);
  for (int i = 0; i < 60; ++i) Tick();
  EXPECT_EQ(ui_->optionMenu.state, OptionMenu::kClosed) << "the answered offer does not open it again";
  EXPECT_EQ(game_->streetOffer, 2);
}

// A replay picked in the PC settings' archive shows while the menu stays
// open on the game; the ticks then carry the replay's game.
class GameUiTheaterMenu : public GameUiTick {
 protected:
  void SetUp() override {
    GameUiTick::SetUp();
    replay_ = std::make_unique<Game>(vfs_, nullptr);
    replay_->SetAudio(&replayAudio_);
  }
  void TearDown() override {
    if (replay_) replay_->SetAudio(nullptr);
    GameUiTick::TearDown();
  }
  void TickReplay(const UiInput& merged = {}) {
    ui_->AddInput(merged);
    ui_->Update(*replay_, input_, kDt);
    ui_->optionMenu.Advance(kDt);
  }
  bool TickReplayUntilClosed() {
    for (int i = 0; i < 120 && ui_->optionMenu.state != OptionMenu::kClosed; ++i) TickReplay();
    return ui_->optionMenu.state == OptionMenu::kClosed;
  }
  static bool Has(const std::vector<std::string>& posted, std::string_view event) {
    return std::find(posted.begin(), posted.end(), event) != posted.end();
  }

  RecordingAudio replayAudio_;
  std::unique_ptr<Game> replay_;
};

TEST_F(GameUiTheaterMenu, AMenuClosedWhileATheaterShowsUnpausesTheGameItPaused) {
  Tick(Pressed(ui_flag::kClose));
  ASSERT_TRUE(TickUntilOpen());
  ASSERT_TRUE(game_->paused);
  ui_->EnterTheater(*replay_);
  TickReplay();
  // A console-page change made over the replay, then the menu's close.
  ui_->optionMenu.brightness = 8;
  const std::int32_t saves = game_->saveCount;
  const std::int32_t replaySaves = replay_->saveCount;
  TickReplay(Pressed(ui_flag::kClose));
  EXPECT_EQ(ui_->optionMenu.state, OptionMenu::kClosing);
  EXPECT_FALSE(game_->paused);
  EXPECT_FALSE(ui_->pausedGame);
  ASSERT_TRUE(TickReplayUntilClosed());
  EXPECT_EQ(game_->options.brightness, 8);
  EXPECT_EQ(game_->saveCount, saves + 1);
  EXPECT_EQ(replay_->options.brightness, 5);
  EXPECT_EQ(replay_->saveCount, replaySaves);
  EXPECT_FALSE(replay_->paused);
  // The replay's sound was never paused by the menu; the game's stays held
  // until the theater ends (which resumes it, the menu being closed).
  EXPECT_FALSE(Has(replayAudio_.posted, "Resume_All"));
  EXPECT_FALSE(Has(audio_->posted, "Resume_All"));

  ui_->LeaveTheater(*game_);
  EXPECT_FALSE(game_->paused);
  // The next pause is the menu's own again, and so is its close's resume.
  Tick(Pressed(ui_flag::kClose));
  EXPECT_TRUE(ui_->pausedGame);
  ASSERT_TRUE(TickUntilOpen());
  Tick(Pressed(ui_flag::kClose));
  ASSERT_TRUE(TickUntilClosed());
  EXPECT_FALSE(game_->paused);
  EXPECT_EQ(audio_->posted.back(), "Resume_All");
}

TEST_F(GameUiTheaterMenu, TheGamesCloseRequestClosesItsMenuWhileAReplayShows) {
  Tick(Pressed(ui_flag::kClose));
  ASSERT_TRUE(TickUntilOpen());
  ui_->EnterTheater(*replay_);
  replay_->closeMenuRequest = true;  // the replay's own has no menu to close
  TickReplay();
  EXPECT_EQ(ui_->optionMenu.state, OptionMenu::kOpen);
  EXPECT_TRUE(replay_->closeMenuRequest);
  game_->closeMenuRequest = true;
  TickReplay();
  EXPECT_FALSE(game_->closeMenuRequest);
  EXPECT_EQ(ui_->optionMenu.state, OptionMenu::kClosing);
  EXPECT_FALSE(game_->paused);
}

TEST_F(GameUiTheaterMenu, AMenuOpenedOverAReplayGoesOnOverTheGameOnceTheTheaterEnds) {
  // The player's own options, which the replay's game does not hold: the
  // menu carried over shows and stores these, not the replay's.
  game_->options.invertVertical = true;
  game_->options.invertHorizontal = true;
  game_->options.brightness = 8;
  ui_->EnterTheater(*replay_);
  TickReplay(Pressed(ui_flag::kClose));
  ASSERT_NE(ui_->optionMenu.state, OptionMenu::kClosed);
  EXPECT_TRUE(replay_->paused);
  EXPECT_EQ(replayAudio_.posted, std::vector<std::string>{"Pause_All"});
  EXPECT_FALSE(game_->paused);
  // The replay's game goes before the theater's end reaches the UI.
  replay_->SetAudio(nullptr);
  replay_.reset();
  ui_->LeaveTheater(*game_);
  EXPECT_TRUE(game_->paused) << "the game does not run under the open menu";
  ASSERT_TRUE(TickUntilOpen());
  const std::int32_t saves = game_->saveCount;
  Tick(Pressed(ui_flag::kClose));
  ASSERT_TRUE(TickUntilClosed());
  EXPECT_FALSE(game_->paused);
  EXPECT_EQ(game_->saveCount, saves + 1);
  EXPECT_EQ(audio_->posted.back(), "Resume_All");
  EXPECT_TRUE(game_->options.invertVertical);
  EXPECT_TRUE(game_->options.invertHorizontal);
  EXPECT_EQ(game_->options.brightness, 8);
}

TEST_F(GameUiTick, TheGamesCloseRequestClosesTheMenuAndAFirstBootCloseStartsTheWait) {
  game_->startOptionOpen = true;
  game_->menusEnabled = true;
  Tick();
  ASSERT_TRUE(ui_->optionMenu.firstBoot);
  game_->closeMenuRequest = true;
  Tick();
  EXPECT_FALSE(game_->closeMenuRequest);
  EXPECT_EQ(ui_->optionMenu.state, OptionMenu::kClosing);
  EXPECT_FALSE(game_->startOptionOpen);
  EXPECT_FLOAT_EQ(game_->steps->optionDelay, 0.033333335f);
  // The first-boot menu does not open again once it closed.
  ASSERT_TRUE(TickUntilClosed());
  Tick();
  EXPECT_EQ(ui_->optionMenu.state, OptionMenu::kClosed);
}

// The street row's confirmation answered yes closes the menu with the
// street chosen: a running date is asked to quit, else the street is left.
TEST_F(GameUiTick, AChosenStreetLeavesARunningDateElseTheStreet) {
  const auto chooseStreet = [this] {
    Tick(Pressed(ui_flag::kClose));
    ASSERT_TRUE(TickUntilOpen());
    Tick(Pressed(ui_flag::kButton18));  // the street row
    ASSERT_EQ(ui_->optionMenu.PendingQuestion().first, "street");
    Tick(Pressed(ui_flag::kAccept));
  };
  game_->date = std::make_unique<NerithDate>(nullptr, nullptr, nullptr, nullptr);
  game_->streetMode = true;
  chooseStreet();
  EXPECT_EQ(ui_->optionMenu.state, OptionMenu::kClosing);
  EXPECT_TRUE(game_->leaveDateRequest);
  EXPECT_TRUE(game_->streetMode);
  EXPECT_FALSE(ui_->optionMenu.streetChosen);
  ASSERT_TRUE(TickUntilClosed());

  game_->date.reset();
  test::LogCapture log;
  chooseStreet();
  EXPECT_FALSE(game_->streetMode);
  EXPECT_TRUE(log.Contains("ui: return to the house selected from Options")) << log.Text();
  EXPECT_TRUE(log.Contains("street: left by the player, ending restart follows")) << log.Text();
  EXPECT_FALSE(game_->quitRequest);
}

// The quit confirmation answered yes: the options are saved and the game's
// quit request is set for the frame loop; the menu stays open.
TEST_F(GameUiTick, AConfirmedQuitSetsTheGamesQuitRequest) {
  Tick(Pressed(ui_flag::kClose));
  ASSERT_TRUE(TickUntilOpen());
  Tick(Pressed(ui_flag::kButton15));  // the quit row
  ASSERT_EQ(ui_->optionMenu.PendingQuestion().first, "quit");
  const std::int32_t saves = game_->saveCount;
  Tick(Pressed(ui_flag::kAccept));
  EXPECT_TRUE(game_->quitRequest);
  EXPECT_EQ(game_->saveCount, saves + 1);
  EXPECT_EQ(ui_->optionMenu.state, OptionMenu::kOpen);
  EXPECT_TRUE(game_->paused);
}

TEST_F(GameUiTick, CreditsSwallowTheInputAndSkipAfterHalfASecond) {
  game_->steps->currentStep = 33;
  struct Case {
    float time;
    bool skipped;
  };
  for (const Case c : {Case{0.4f, false}, Case{0.6f, true}}) {
    SCOPED_TRACE(c.time);
    game_->zedaCreditsTime = c.time;
    game_->zedaCreditsSkipped = false;
    ui_->RequestMenu();
    Tick(Pressed(ui_flag::kAccept));
    EXPECT_FLOAT_EQ(ui_->creditsTime, c.time);
    EXPECT_EQ(game_->zedaCreditsSkipped, c.skipped);
    EXPECT_EQ(ui_->optionMenu.state, OptionMenu::kClosed);
    EXPECT_FALSE(ui_->menuRequest);
  }
  // Another step: no credits page, whatever the timer says.
  game_->steps->currentStep = 15;
  Tick();
  EXPECT_FLOAT_EQ(ui_->creditsTime, -1.0f);
}

TEST_F(GameUiTick, PhotoModeLeavesTheMenuAloneAndTakesASaveWithoutTheIcon) {
  ui_->photoMode = true;
  Tick(Pressed(ui_flag::kClose));
  EXPECT_EQ(ui_->optionMenu.state, OptionMenu::kClosed);
  game_->saveCount = 3;
  for (int i = 0; i < 10; ++i) Tick();
  EXPECT_EQ(ui_->saveIconState, 3);
  EXPECT_EQ(ui_->saveIcon.Phase(), 0u);

  // An open menu is not ticked in photo mode.
  ui_->photoMode = false;
  Tick(Pressed(ui_flag::kClose));
  ASSERT_EQ(ui_->optionMenu.state, OptionMenu::kOpening);
  ui_->photoMode = true;
  Tick(Pressed(ui_flag::kClose));
  EXPECT_EQ(ui_->optionMenu.state, OptionMenu::kOpening);

  // Without photo mode the icon shows 0.1 s after the change (a load here).
  ui_->photoMode = false;
  game_->saveCount = 4;
  game_->justLoaded = true;
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(ui_->saveIcon.Phase(), 0u);
  Tick();
  EXPECT_EQ(ui_->saveIcon.Phase(), 2u);
}

TEST_F(GameUiTick, SaveDialogTextCursorAndInput) {
  struct Case {
    const char* key;
    std::string text;
  };
  const Case cases[] = {
      {"pc_support_patreon", std::string(Localize("pc_support_patreon", 0))},
      {"no_table_knows_this_key", "no_table_knows_this_key"},
  };
  ASSERT_NE(cases[0].text, cases[0].key);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    game_->saveDialog = SaveDialog{c.key, 0};
    // The dialog takes the tick's input: the pause button opens nothing.
    Tick(Pressed(ui_flag::kClose));
    EXPECT_EQ(ui_->saveDialogText, c.text);
    EXPECT_TRUE(ui_->saveDialogOpen);
    EXPECT_EQ(ui_->optionMenu.state, OptionMenu::kClosed);
    Tick();
    EXPECT_TRUE(game_->saveDialog.has_value());
    EXPECT_NEAR(ui_->saveDialogFrames, 1.0f, 1e-4f);
    // The cursor's action closes the dialog through the game.
    test::LogCapture log;
    Tick(Pressed(ui_flag::kAccept));
    EXPECT_FALSE(game_->saveDialog.has_value());
    EXPECT_TRUE(ui_->saveDialogText.empty());
    EXPECT_TRUE(log.Contains(std::string("save: dialog ") + c.key + " closed"));
    Tick();
    EXPECT_FALSE(ui_->saveDialogOpen);
  }
}

TEST_F(GameUiTick, OverlayNameFoundNowhereIsImageZeroLookedUpOnce) {
  test::LogCapture log;
  game_->fade.overlayTexture = "no_such_picture";
  Tick();
  Tick();
  EXPECT_TRUE(ui_->overlayOn);
  EXPECT_EQ(ui_->overlayName, "no_such_picture");
  EXPECT_EQ(ui_->overlayImage, 0u);
  EXPECT_EQ(ui_->overlayPackageWalks, 1);
  EXPECT_EQ(ui_->textureByName.count("no_such_picture"), 1u);
  EXPECT_EQ(game_->archiveReached.count("overlay"), 1u);
  game_->fade.overlayTexture.clear();
  Tick();
  EXPECT_FALSE(ui_->overlayOn);
  EXPECT_TRUE(ui_->overlayName.empty());
  game_->fade.overlayTexture = "no_such_picture";
  Tick();
  EXPECT_EQ(ui_->overlayPackageWalks, 1);
}

TEST_F(GameUiTick, SubtitleAreaControlIsLoggedOncePerChange) {
  test::LogCapture log;
  game_->fade.subtitleVisible = false;
  game_->fade.subtitleName = "Area_Radio";
  Tick();
  Tick();
  game_->fade.subtitleVisible = true;
  Tick();
  Tick();
  const auto count = [&log](std::string_view line) {
    int n = 0;
    for (const std::string& t : log.LevelLines()) n += t == line;
    return n;
  };
  const int hides = count("info ui: subtitle area control hides area_radio");
  const int shows = count("info ui: subtitle area control shows area_radio");
  EXPECT_EQ(hides, 1);
  EXPECT_EQ(shows, 1);
  EXPECT_TRUE(ui_->subtitleAreaControl.empty());
}

TEST_F(GameUiTick, MouseMovesMapThroughTheCanvas) {
  // A canvas at (100, 50) in the window, half size; the mouse at canvas
  // point (740, 260), which is pointer (10, 10). Seen through the support
  // button's hover, which tests the pointer in canvas pixels.
  ui_->canvas.offset = {100.0f, 50.0f};
  ui_->canvas.scale = 0.5f;
  ui_->canvasValid = true;
  ui_->optionMenu.state = OptionMenu::kOpen;
  ui_->supportShownAt = 1;
  input_.pointer_set = 1;
  input_.pointer = {100.0f + 0.5f * 740.0f, 50.0f + 0.5f * 260.0f};
  ui_->supportRect = {739.0f, 259.0f, 741.0f, 261.0f};
  Tick();
  EXPECT_TRUE(ui_->supportHover);
  EXPECT_EQ(ui_->pendingInput, UiInput{});
  ui_->supportRect = {744.5f, 259.0f, 750.0f, 261.0f};  // 4.5 px to the right
  Tick();
  EXPECT_FALSE(ui_->supportHover);
  ui_->supportRect = {739.0f, 259.0f, 741.0f, 261.0f};
  input_.pointer_set = 0;  // the mouse did not move
  Tick();
  EXPECT_FALSE(ui_->supportHover);
  input_.pointer_set = 1;
  ui_->canvasValid = false;  // no canvas laid out yet
  Tick();
  EXPECT_FALSE(ui_->supportHover);
}

struct PlaceCase {
  const char* name;
  int menuState;
  bool allowed;
  float creditsTime;  // the credits timer on step 33; below 0 another step
  bool supportNotice;
  bool pcPage;
  int place;
  const char* line;
  bool confirmation = false;  // the quit confirmation is open
};

TEST_F(GameUiTick, SupportButtonPlaces) {
  const PlaceCase cases[] = {
      {"menu", OptionMenu::kOpen, true, -1.0f, true, false, 1, "support: button menu"},
      {"menu opening", OptionMenu::kOpening, true, -1.0f, false, false, 1, "support: button menu"},
      {"menu on its PC page: the notice's", OptionMenu::kOpen, true, -1.0f, true, true, 2, "support: button notice"},
      {"menu with the setting off", OptionMenu::kOpen, false, -1.0f, false, false, 0, nullptr},
      {"menu with a confirmation open: the notice's", OptionMenu::kOpen, true, -1.0f, true, false, 2,
       "support: button notice", true},
      {"notice with the setting off", OptionMenu::kClosed, false, -1.0f, true, false, 2, "support: button notice"},
      {"credits", OptionMenu::kClosed, true, 1.0f, true, false, 3, "support: button credits"},
      {"credits with the setting off", OptionMenu::kClosed, false, 1.0f, false, false, 0, nullptr},
      {"nothing", OptionMenu::kClosed, true, -1.0f, false, false, 0, nullptr},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    GameUi ui;
    ui.pipelineSetup = [](ui::UiDrawList&, Renderer*, TextureManager*) { return true; };
    ui.resourceLoad = [](UiAssets&, Vfs*, TextureManager*) { return true; };
    ASSERT_TRUE(ui.Init(nullptr, nullptr, nullptr));
    ui.optionMenu.state = c.menuState;
    ui.optionMenu.page = c.pcPage ? 1 : 0;
    ui.optionMenu.quitConfirmOpen = c.confirmation;
    ui.supportAllowed = c.allowed;
    ui.creditsTime = c.creditsTime;
    if (c.supportNotice) {
      NoticeGate playing;
      playing.flowStep = NoticeGate::kPlayingStep;
      ui.QueueNotice(std::string(kSupportNoticeKey));
      ui.UpdateNotice(playing, 0.0f);
      ASSERT_TRUE(ui.notices.shown());
    }
    test::LogCapture log;
    UiInput tick;
    ui.UpdateSupportButton(tick);
    EXPECT_EQ(ui.supportPlace, c.place);
    if (c.line != nullptr) { EXPECT_TRUE(log.Contains(c.line)) << log.Text(); }
    if (c.line == nullptr) { EXPECT_FALSE(log.Contains("support: button")) << log.Text(); }
    ui.Shutdown();
  }
}

TEST_F(GameUiTick, SupportButtonUsesAndTheClickMargin) {
  ui_->optionMenu.state = OptionMenu::kOpen;
  ui_->supportShownAt = 1;
  ui_->supportRect = {100.0f, 200.0f, 300.0f, 240.0f};
  const auto at = [](float x, float y, bool click) {
    UiInput in;
    in.hasPointer = 1;
    in.pointerX = (x - 640.0f) / 10.0f;
    in.pointerY = (360.0f - y) / 10.0f;
    in.clicks[ui_click::kClick] = click ? 1 : 0;
    return in;
  };
  struct Case {
    const char* name;
    UiInput input;
    bool script;
    const char* request;  // empty: no use
    const char* line;
  };
  const Case cases[] = {
      {"a click 2 px left of it", at(98.0f, 220.0f, true), false, "menu", "support: Support on Patreon used (menu, click)"},
      {"a click 4 px left of it", at(96.0f, 220.0f, true), false, "", nullptr},
      {"a click 2 px below it", at(200.0f, 242.0f, true), false, "menu", "support: Support on Patreon used (menu, click)"},
      {"hovering without a click", at(200.0f, 220.0f, false), false, "", nullptr},
      {"the support key", Pressed(ui_flag::kDonate), false, "menu", "support: Support on Patreon used (menu, key)"},
      {"the input script", UiInput{}, true, "menu", "support: Support on Patreon used (menu, key)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    ui_->supportRequest.clear();
    ui_->supportScriptUse = c.script;
    UiInput tick = c.input;
    ui_->UpdateSupportButton(tick);
    EXPECT_EQ(ui_->supportRequest, c.request);
    EXPECT_FALSE(ui_->supportScriptUse);
    if (c.line != nullptr) {
      EXPECT_TRUE(log.Contains(c.line)) << log.Text();
    } else {
      EXPECT_FALSE(log.Contains("support: Support on Patreon used")) << log.Text();
    }
    // A use is consumed: the click and the key.
    if (std::string_view(c.request) == "menu") {
      EXPECT_EQ(tick.clicks[ui_click::kClick], 0);
      EXPECT_EQ(tick.flags[ui_flag::kDonate], 0);
    }
  }
  // With no place the script's use is dropped, not kept for later.
  ui_->optionMenu.state = OptionMenu::kClosed;
  ui_->supportScriptUse = true;
  ui_->supportRequest.clear();
  UiInput tick;
  ui_->UpdateSupportButton(tick);
  EXPECT_EQ(ui_->supportPlace, 0);
  EXPECT_FALSE(ui_->supportScriptUse);
  ui_->optionMenu.state = OptionMenu::kOpen;
  ui_->UpdateSupportButton(tick);
  EXPECT_TRUE(ui_->supportRequest.empty());
}

TEST_F(GameUiTick, OneSupportKeyPressOverAPcTabPageOpensTheSupportPageOnce) {
  // The menu is open on a PC page with tabs (which has a support entry of
  // its own) and the support notice shows: the notice's button takes the key.
  source_->tabs = 2;
  ui_->pcPageRequest = true;
  Tick();
  ASSERT_TRUE(TickUntilOpen());
  ASSERT_EQ(ui_->optionMenu.page, 1);
  for (int i = 0; i < 60; ++i) Tick();  // past the page's shortcut delay
  NoticeGate playing;
  playing.flowStep = NoticeGate::kPlayingStep;
  playing.pcPage = true;
  ui_->fadeColor = glm::vec4(0.0f);
  ui_->QueueNotice(std::string(kSupportNoticeKey));
  ui_->UpdateNotice(playing, 0.0f);
  ASSERT_TRUE(ui_->notices.shown());
  test::LogCapture log;
  Tick(Pressed(ui_flag::kDonate));
  EXPECT_EQ(ui_->supportPlace, 2);
  EXPECT_EQ(ui_->supportRequest, "notice");
  EXPECT_EQ(source_->supportOpened, 0);
  EXPECT_EQ(log.LinesStartingWith("support: Support on Patreon used").size(), 1u) << log.Text();
}

TEST_F(GameUiTick, APointerClickOnAnOfferCardTakesIt) {
  SurvivalNight& night = *game_->EnsureSurvivalNight();
  const auto offer = [&] {
    night.active = true;
    night.offerIds = {0, 4, 12};
    night.offerCards = night.hud.offerShown = 3;
    night.hud.offerTaken = -1;
    night.hud.offerTime = 1.0f;
    night.boonRanks = {};
  };
  const auto click = [](float x, float y) {
    UiInput in;
    in.hasPointer = 1;
    in.pointerX = (x - 640.0f) / 10.0f;
    in.pointerY = (360.0f - y) / 10.0f;
    in.clicks[ui_click::kClick] = 1;
    return in;
  };
  struct Case {
    const char* name;
    float x, y;
    int hovered;  // the card under the pointer; -1 none
  };
  // Three cards: the middle one spans x 490..790, the rows y 290..486.
  const Case cases[] = {
      {"the middle card", 640.0f, 300.0f, 1},
      {"its left edge", 490.0f, 300.0f, 1},
      {"the gap before it", 488.0f, 300.0f, -1},
      {"the first card", 300.0f, 486.0f, 0},
      {"below the cards", 640.0f, 500.0f, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offer();
    test::LogCapture log;
    UiInput tick = click(c.x, c.y);
    ui_->UpdateOfferPointer(*game_, tick);
    EXPECT_TRUE(ui_->offerHover);
    EXPECT_EQ(ui_->offerHovered, c.hovered);
    if (c.hovered < 0) {
      EXPECT_EQ(night.offerCards, 3);
      EXPECT_EQ(tick.clicks[ui_click::kClick], 1);
      continue;
    }
    EXPECT_EQ(night.offerCards, 0);
    EXPECT_EQ(night.boonRanks[night.offerIds[static_cast<std::size_t>(c.hovered)]], 1);
    EXPECT_EQ(tick.clicks[ui_click::kClick], 0);  // consumed
    EXPECT_TRUE(log.Contains(fmt::format("survival: the offer's card {} taken with the pointer", c.hovered + 1)));
  }
  // The menu open: the pointer is the menu's.
  offer();
  ui_->optionMenu.state = OptionMenu::kOpen;
  UiInput tick = click(640.0f, 300.0f);
  ui_->UpdateOfferPointer(*game_, tick);
  EXPECT_FALSE(ui_->offerHover);
  EXPECT_EQ(night.offerCards, 3);
  EXPECT_EQ(ui_->offerPointer, glm::vec2(-1.0f, -1.0f));
  // No running night: nothing under the pointer.
  ui_->optionMenu.state = OptionMenu::kClosed;
  night.active = false;
  ui_->UpdateOfferPointer(*game_, tick);
  EXPECT_EQ(ui_->offerHovered, -1);
  EXPECT_FALSE(ui_->offerHover);
}

TEST_F(GameUiTick, SpeedrunTexts) {
  SpeedrunTimer& timer = game_->speedrun;
  std::int64_t now = 0;
  timer.SetClock([&now] { return now; });
  constexpr std::int64_t kSecond = 1'000'000'000;
  // Off: nothing shown.
  ui_->UpdateSpeedrunTexts(*game_);
  EXPECT_FALSE(ui_->speedrunShown);

  // On, not started.
  timer.SetMode(1);
  ui_->UpdateSpeedrunTexts(*game_);
  EXPECT_TRUE(ui_->speedrunShown);
  EXPECT_FLOAT_EQ(ui_->speedrunAlpha, 0.45f);
  EXPECT_EQ(ui_->speedrunTotal, "0:00.00");
  EXPECT_TRUE(ui_->speedrunSegmentName.empty());

  // Running in real time with a best to compare with, a split 2 s ago: the
  // difference to the best's first split shows.
  timer.recordsLoaded = true;  // the bests below stand for the records read
  timer.bestReal = {5000.0, {{"f000", 1, 3724.75, 101.0, 3724.75, 101.0}}};
  timer.bestGame = {200.0, {{"f000", 1, 3724.75, 99.0, 3724.75, 99.0}}};
  timer.StartRun("f000", true);
  timer.gameTime = 100.0;
  now = 3723'500'000'000;
  timer.Split("f000", 1);
  now += 1'956'000'000;
  timer.gameTime = 102.0;
  ui_->UpdateSpeedrunTexts(*game_);
  EXPECT_FLOAT_EQ(ui_->speedrunAlpha, 1.0f);
  EXPECT_EQ(ui_->speedrunTotal, "1:02:05.45");
  EXPECT_EQ(ui_->speedrunSegmentName,
            SpeedrunPlaceLabel(game_->floors->CurrentFloorName(), game_->floors->loop, 0));
  EXPECT_EQ(ui_->speedrunSegmentTime, "0:01.95");
  EXPECT_EQ(ui_->speedrunComparison, "-0:01.25");
  EXPECT_TRUE(ui_->speedrunAhead);

  // More than 5 s after the split: no comparison while running.
  now += 4 * kSecond;
  ui_->UpdateSpeedrunTexts(*game_);
  EXPECT_TRUE(ui_->speedrunComparison.empty());
  EXPECT_FALSE(ui_->speedrunAhead);

  // Game time in mode 2.
  timer.SetMode(2);
  ui_->UpdateSpeedrunTexts(*game_);
  EXPECT_EQ(ui_->speedrunTotal, "1:42.00");
  EXPECT_EQ(ui_->speedrunSegmentTime, "0:02.00");

  // Finished: the last split, its segment and the run against the best run.
  timer.gameTime = 202.5;
  timer.Finish("ending", 8);
  ui_->UpdateSpeedrunTexts(*game_);
  EXPECT_EQ(ui_->speedrunSegmentName, "Start room");
  EXPECT_EQ(ui_->speedrunSegmentTime, "3:22.50");
  EXPECT_EQ(ui_->speedrunComparison, "+0:02.50");
  EXPECT_FALSE(ui_->speedrunAhead);
}

}  // namespace
}  // namespace hv::game

namespace hv::game {
namespace {

// The tick's notice gate: the flow's step, and the PC page's slot-18 answer
// while the menu shows that page.
TEST_F(GameUiTick, NoticesFollowTheStepAndThePcPagesSlot18) {
  struct Case {
    const char* name;
    int step;
    bool pcPage;
    bool slot18;
    bool shown;
    bool faded = false;  // the screen still faded out, as the game starts
  };
  const Case cases[] = {
      {"playing", 15, false, false, true},
      {"another step", 14, false, false, false},
      {"PC page, slot 18 false", 15, true, false, true},
      {"PC page, slot 18 true", 15, true, true, false},
      {"under the start's black", 15, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    if (!c.faded) game_->fade.current = game_->fade.shown = {0.0f, 0.0f, 0.0f, 0.0f};
    game_->steps->currentStep = c.step;
    source_->slot18 = c.slot18;
    if (c.pcPage) {
      ui_->RequestMenu();
      ASSERT_TRUE(TickUntilOpen());
      ASSERT_EQ(ui_->optionMenu.page, 1);
    }
    ui_->QueueNotice("pc_notice_fg_start_lost");
    Tick();
    Tick();
    EXPECT_EQ(ui_->notices.shown(), c.shown);
  }
}

}  // namespace
}  // namespace hv::game
