// The option menu's life over the synthetic option model (set-in 10 frames,
// set-out 8) with a game session that is never started, a recording audio
// front end and a PC settings source whose answers a test sets: opening,
// the fade and the fixed ticks, page switches, the console page's input,
// pointer hits and clicks, closing, the confirmations and the promotion.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/session/game.h"
#include "game/ui/option_menu.h"
#include "game/ui/ui_input.h"
#include "game/ui_assets/ui_assets.h"
#include "game/ui_assets/ui_assets_world.h"
#include "game/save/save_store.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/game/recording_audio.h"
#include "support/ui/option_menu_files.h"
#include "ui/pc_settings_source/pc_settings_source.h"

namespace hv::game {
namespace {

namespace fx = test::ui;

// Stands in for the PC settings behind the menu: a test writes the plain fields, the menu reads
// them through the overrides, and the counters and `dismissed` keep what the menu did in return.
class Source : public PcSettingsSource {
 public:
  void BuildSettingsUi(std::vector<Page>& out) override { out = pages; }
  bool GoBack() override {
    ++backs;
    return stays;
  }
  // Taking a request also clears it: a test that sets closeAsked sees it answered true once, then
  // false until set again. The leave request works the same way.
  bool TakeCloseRequest() override { return std::exchange(closeAsked, false); }
  bool TakeLeaveRequest() override { return std::exchange(leaveAsked, false); }
  bool IsArmoryPage() override { return armory; }
  bool IsSurvivalPage() override { return survival; }
  std::vector<Page> pages;
  int backs = 0;
  bool stays = false, closeAsked = false, leaveAsked = false, armory = false, survival = false;
  void ApplyChoice(std::int32_t, std::int32_t) override {}
  void ActivateRow(std::int32_t) override {}
  // Counts the call and grants it in one expression: the count is at least 1 after the increment,
  // so the answer is true.
  bool RequestCrosshairPage() override { return ++crosshairRequests > 0; }
  bool RequestSurvivalPage() override { return available; }
  // A dismissal outweighs `due`, so a test that wants the offer back has to clear `dismissed`
  // itself.
  bool SurvivalPromoDue() override { return due && !dismissed; }
  bool SurvivalAvailable() override { return available; }
  void DismissSurvivalPromo() override { dismissed = true; }
  void OnMenuClosed() override { ++pcClosed; }
  int crosshairRequests = 0;
  int pcClosed = 0;
  bool due = false;
  bool available = false;
  bool dismissed = false;
};

// A PC screen whose Update answers what a test sets, counting resets.
struct Screen : ArmoryPage {
  // A result lasts for one Update and then falls back to 0, so setting result = 1 gives one
  // answer, not one in each following frame.
  int Update(Game&, PcSettingsSource*, const UiInput&, float) override { return std::exchange(result, 0); }
  void Reset() override { ++resets; }
  int result = 0, resets = 0;
};
struct Survival : SurvivalPage {
  int Update(Game&, PcSettingsSource*, const UiInput&, float) override { return std::exchange(result, 0); }
  void Reset() override { ++resets; }
  int result = 0, resets = 0;
};

// Raises one flag and leaves everything else at its default, so each Update given a fresh Press
// counts as one separate press.
UiInput Press(int flag) {
  UiInput input;
  input.flags[static_cast<std::size_t>(flag)] = 1;
  return input;
}

// The position goes in unconverted and has to be in the units Origin returns, which lets a test
// aim at a node by passing its origin.
UiInput Pointer(glm::vec2 p, bool click) {
  UiInput input;
  input.hasPointer = 1;
  input.pointerX = p.x;
  input.pointerY = p.y;
  input.clicks[ui_click::kClick] = click ? 1 : 0;
  return input;
}

// Holds a built menu, a game and their helpers for each test. The menu and the game are given
// plain pointers to `source` and `audio`, which are members here; `audio` is declared before
// `game` and so outlives it.
class OptionMenuStates : public UiAssetsWorld {
 protected:
  void SetUp() override {
    UiAssetsWorld::SetUp();
    PutUiFonts();
    for (auto& [path, bytes] : fx::OptionMenuFiles()) overrides->Put(path, std::move(bytes));
    (void)assets.Init(&vfs, &textures);
    // Fonts and menu files must be in `overrides` before this point, because Build reads them. A
    // failed assertion in SetUp keeps the test body from running on an unbuilt menu.
    ASSERT_TRUE(menu.Build(assets, &vfs));
    game = std::make_unique<Game>(vfs, nullptr);
    game->SetAudio(&audio);
    menu.source = &source;
  }
  // Takes the recorder away from the game while both still exist, before the members are
  // destroyed.
  void TearDown() override { game->SetAudio(nullptr); }

  // Opens on pause and runs the set-in out (state 2).
  void OpenFully() {
    menu.Open(*game, false, false);
    // Twelve frames at 60 per second outlast the ten-frame set-in by two.
    Frames(12, 1.0f / 60.0f);
    // A fatal assertion in a helper leaves the helper alone; the calling test goes on, so later
    // failures there may come from this one.
    ASSERT_EQ(menu.state, 2);
  }
  // Plays whole frames, Advance first and Update second, with the same input in each. Tests that
  // need one input with an exact dt call Update directly.
  void Frames(int n, float dt, const UiInput& input = {}) {
    for (int i = 0; i < n; ++i) {
      menu.Advance(dt);
      menu.Update(*game, input, dt);
    }
  }
  // Counts the posts recorded since the fixture was made. To check a single step, take the count
  // before it and compare.
  int Sounds(std::string_view event) const {
    return static_cast<int>(audio.Starting("PostEvent " + std::string(event)).size());
  }
  glm::vec2 Origin(std::int32_t id) const { return menu.instance.NodeOrigin(static_cast<std::uint32_t>(id)); }

  UiAssets assets;
  OptionMenu menu;
  test::RecordingAudio audio;
  std::unique_ptr<Game> game;
  Source source;
};

TEST_F(OptionMenuStates, OpenTakesTheGamesOptionsAndSays) {
  // Two awkward values: a language chosen while subtitles are off, which must survive although the
  // selector shows "off" (4), and a brightness of 14, which the menu cuts to its top value, 10.
  game->options = GameOptions{.invertHorizontal = true, .invertVertical = false, .language = 9, .subtitles = false,
                              .brightness = 14};
  test::LogCapture log;
  menu.Open(*game, true, false);
  EXPECT_EQ(menu.state, 1);
  EXPECT_EQ(menu.selector, 4);
  EXPECT_EQ(menu.menuLanguage, 9);  // also with subtitles off
  EXPECT_EQ(menu.brightness, 10);
  EXPECT_TRUE(menu.invertX);
  EXPECT_TRUE(log.Contains("ui: option menu opened (first boot), selector 4, brightness 10"));
  game->options.subtitles = true;
  game->options.language = 2;
  menu.Open(*game, false, true);
  // With subtitles on, the selector is 5 + language: 5 + 2 = 7. Value 4 is kept for "off".
  EXPECT_EQ(menu.selector, 7);
  EXPECT_EQ(menu.page, 1);
  EXPECT_TRUE(log.Contains("ui: option menu opened (pause, PC settings), selector 7, brightness 10"));

  OptionMenu unbuilt;
  // Open on a menu that was never built does nothing, so the state stays 0.
  unbuilt.Open(*game, false, false);
  EXPECT_EQ(unbuilt.state, 0);
}

TEST_F(OptionMenuStates, TheSetInOpensTheFadeRunsAndTicksSwitchPages) {
  menu.Open(*game, false, false);
  menu.Update(*game, {}, 0.1f);
  EXPECT_FLOAT_EQ(menu.visibility, 0.4f);  // 4 dt a call
  EXPECT_EQ(menu.state, 1);               // the set-in plays
  Frames(12, 1.0f / 60.0f);
  EXPECT_EQ(menu.state, 2);
  // The fade stops at 1: 0.4 plus twelve frames of 4/60 would make 1.2.
  EXPECT_FLOAT_EQ(menu.visibility, 1.0f);

  // A switch starts pageTimer at 0, and a negative timer means no switch is running. Until the
  // middle of the switch `page` still names the old page while targetPage names the new one.
  menu.SwitchPage(*game, 1);
  EXPECT_FLOAT_EQ(menu.pageTimer, 0.0f);
  EXPECT_EQ(Sounds("Play_sys_change_01"), 1);
  menu.SwitchPage(*game, 0);  // ignored while a switch runs
  EXPECT_EQ(menu.targetPage, 1);
  for (int tick = 1; tick <= 11; ++tick) {
    menu.Update(*game, {}, OptionMenu::kTick);
    // The page changes on the fifth tick and the timer ends on the eleventh, so ticks 5 to 10
    // already show page 1 while the switch is still running.
    EXPECT_EQ(menu.page, tick >= 5 ? 1 : 0) << tick;
    EXPECT_EQ(menu.pageTimer < 0.0f, tick >= 11) << tick;
  }
}

TEST_F(OptionMenuStates, WithoutTheSetInOpeningEndsAtOnce) {
  overrides->Put(fx::kOptionLayoutPath, fx::OptionMenuLayout({}));
  OptionMenu bare;
  // A second UiAssets is needed because one keeps the first model it loads, and SetUp has already
  // used `assets`.
  UiAssets own;
  (void)own.Init(&vfs, &textures);
  ASSERT_TRUE(bare.Build(own, &vfs));
  bare.Open(*game, false, false);
  // A dt of 0 shows that no time is needed: with no set-in to wait for, one Update takes the menu
  // from opening to open.
  bare.Update(*game, {}, 0.0f);
  EXPECT_EQ(bare.state, 2);
  EXPECT_EQ(bare.Close(), 0);
  bare.Update(*game, {}, 0.0f);
  EXPECT_EQ(bare.state, 0);  // no set-out: closed on the next update
}

TEST_F(OptionMenuStates, SubtitleStepsWrapAndRestBeforeReachingTheGame) {
  game->options.language = 3;
  OpenFully();
  menu.Update(*game, Press(ui_flag::kUp), 0.01f);
  // The selector runs from 4 ("off") to 18, fifteen rows, so a step up from 4 wraps to the last
  // and the next step down returns to 4.
  EXPECT_EQ(menu.selector, 18);
  EXPECT_EQ(Sounds("Play_sys_cursor_01"), 1);
  EXPECT_FALSE(game->options.subtitles);
  menu.Update(*game, Press(ui_flag::kDown), 0.01f);
  EXPECT_EQ(menu.selector, 4);
  menu.Update(*game, Press(ui_flag::kDown), 0.01f);
  EXPECT_EQ(menu.selector, 5);
  menu.Update(*game, {}, 0.3f);
  menu.Update(*game, Press(ui_flag::kDown), 0.01f);  // a new step restarts the half second
  // Without the restart 0.3 + 0.01 + 0.3 s would already be past the half second. Counted from the
  // last step it is 0.3 s, so the game still has subtitles off; the next 0.3 s takes it over.
  menu.Update(*game, {}, 0.3f);
  EXPECT_FALSE(game->options.subtitles);
  menu.Update(*game, {}, 0.3f);
  EXPECT_TRUE(game->options.subtitles);
  // Selector 6 stands for language 6 - 5 = 1.
  EXPECT_EQ(game->options.language, 1);
  EXPECT_EQ(menu.menuLanguage, 1);
  // "Off" keeps the language.
  menu.Update(*game, Press(ui_flag::kUp), 0.01f);
  menu.Update(*game, Press(ui_flag::kUp), 0.01f);
  // Two steps up went from 6 to 4, and 0.6 s in one Update is enough rest for "off" to reach the
  // game.
  menu.Update(*game, {}, 0.6f);
  EXPECT_FALSE(game->options.subtitles);
  EXPECT_EQ(game->options.language, 1);
  EXPECT_EQ(menu.menuLanguage, 1);
}

TEST_F(OptionMenuStates, CameraAndBrightnessWriteAtOnceWithinTheirRange) {
  game->options.brightness = 0;
  OpenFully();
  menu.Update(*game, Press(ui_flag::kVertical), 0.01f);
  EXPECT_TRUE(game->options.invertVertical);
  menu.Update(*game, Press(ui_flag::kHorizontal), 0.01f);
  EXPECT_TRUE(game->options.invertHorizontal);
  // The count is taken after the camera presses, so whatever they played does not enter the
  // comparison.
  const int before = Sounds("Play_sys_cursor_01");
  menu.Update(*game, Press(ui_flag::kLeft), 0.01f);
  EXPECT_EQ(game->options.brightness, 0);
  EXPECT_EQ(Sounds("Play_sys_cursor_01"), before);  // no sound at the end
  // Two presses more than the range has steps: the first ten go from 0 to 10 with a sound each,
  // the last two change nothing and are silent.
  for (int i = 0; i < 12; ++i) menu.Update(*game, Press(ui_flag::kRight), 0.01f);
  EXPECT_EQ(game->options.brightness, 10);
  EXPECT_EQ(Sounds("Play_sys_cursor_01"), before + 10);
  menu.SetHdrActive(true);
  menu.Update(*game, Press(ui_flag::kLeft), 0.01f);
  // While HDR is active the brightness row ignores the press, so the value stays at 10 rather than
  // dropping to 9.
  EXPECT_EQ(game->options.brightness, 10);
}

TEST_F(OptionMenuStates, CloseBeginsOnceAndTheEndStoresTheOptions) {
  OpenFully();
  menu.Update(*game, Press(ui_flag::kDown), 0.01f);  // selector 5, not yet in the game
  // Close answers 0 when it begins the set-out and something else when the menu is already closing
  // or closed.
  EXPECT_EQ(menu.Close(), 0);
  EXPECT_EQ(menu.state, 3);
  EXPECT_TRUE(menu.closeEvent);
  menu.closeEvent = false;  // the game UI takes it
  EXPECT_NE(menu.Close(), 0);
  // A refused Close must not raise the event again, or the game UI would handle one closing twice.
  EXPECT_FALSE(menu.closeEvent);
  test::LogCapture log;
  Frames(10, 1.0f / 60.0f);
  EXPECT_EQ(menu.state, 0);
  EXPECT_TRUE(menu.closedThisFrame);
  // The step to selector 5 had rested for less than 0.2 s, short of the half second, so it is the
  // closing that hands it to the game.
  EXPECT_TRUE(game->options.subtitles);
  EXPECT_TRUE(log.Contains("ui: option menu closed: subtitles true language 0 invert x false y false brightness 5"));
  EXPECT_NE(menu.Close(), 0);
}

TEST_F(OptionMenuStates, HitTestFindsTheRowsUnderThePointer) {
  // Set by hand because this test never opens the menu; HitTest is asked about positions alone.
  menu.streetShown = menu.crosshairShown = menu.promoShown = true;
  // Turns a point of a 1280 x 720 canvas with y down into page units with the origin in the
  // middle, ten pixels to a unit and y up: (900, 80) becomes (26, 28).
  const auto canvas = [](float cx, float cy) { return glm::vec2((cx - 640.0f) / 10.0f, (360.0f - cy) / 10.0f); };
  struct Case {
    const char* name;
    glm::vec2 pointer;
    int kind;
  };
  const glm::vec2 quit = Origin(menu.quitText), street = Origin(menu.streetText), cross = Origin(menu.crosshairText);
  const glm::vec2 entry = Origin(menu.pcEntryRow), back = Origin(115);
  // Kinds: 0 nothing, 1 PC entry, 2 back, 3 quit, 4 street, 5 crosshair, 6 promotion, 7 its close
  // mark. Several points lie near an edge, and the mark lies inside the promotion's box, so it has
  // to win there: 20 pixels lower the answer is 6 again.
  const Case cases[] = {
      {"promotion", canvas(900, 80), 6},          {"close mark", canvas(1220, 40), 7},
      {"below the mark", canvas(1220, 60), 6},    {"left of the box", canvas(880, 80), 0},
      {"crosshair", cross + glm::vec2(14, 1), 5}, {"street far right", street + glm::vec2(21, 0), 4},
      {"quit", quit + glm::vec2(-6, -1.1f), 3},   {"quit too far", quit + glm::vec2(16, 0), 0},
      {"PC entry", entry + glm::vec2(-21, 1.4f), 1}, {"back", back + glm::vec2(9, -1.9f), 2},
      {"nothing", glm::vec2(0, 30), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(menu.HitTest(c.pointer), c.kind) << c.name;
  menu.quitConfirmOpen = true;
  // An open confirmation covers the menu: the point that hit the promotion above now hits nothing.
  EXPECT_EQ(menu.HitTest(canvas(900, 80)), 0);
  menu.source = nullptr;
  menu.quitConfirmOpen = false;
  // Without a source there is no PC page to enter, so even the entry's own origin is no hit.
  EXPECT_EQ(menu.HitTest(entry), 0);
}

TEST_F(OptionMenuStates, ClicksSelectLanguageRowsAndSetTheBrightness) {
  OpenFully();
  const glm::vec2 row3 = Origin(menu.languageRows[3]);
  menu.Update(*game, Pointer(row3, true), 0.01f);
  // A click goes straight to its row: selector 4 + 3 = 7. The change is then pending, as after a
  // key step.
  EXPECT_EQ(menu.selector, 7);
  EXPECT_TRUE(menu.languageChangePending);
  const int sounds = Sounds("Play_sys_cursor_01");
  menu.Update(*game, Pointer(row3, true), 0.01f);  // the selected row: nothing
  EXPECT_EQ(menu.selector, 7);
  EXPECT_EQ(Sounds("Play_sys_cursor_01"), sounds);
  menu.Update(*game, Pointer(Origin(menu.languageRows[0]), true), 0.01f);
  EXPECT_EQ(menu.selector, 4);

  // The gauge at node 40: v = round((px - (nx - 14.2)) / 38.4 x 10).
  const glm::vec2 gauge = Origin(40);
  // The point lies 0.8 of the way along the gauge: 30.72 / 38.4 x 10 = 8. Its y is 14 below the
  // node's origin.
  menu.Update(*game, Pointer({gauge.x - 14.2f + 38.4f * 0.8f, gauge.y - 14.0f}, true), 0.01f);
  EXPECT_EQ(game->options.brightness, 8);
  menu.Update(*game, Pointer({gauge.x - 14.2f + 38.4f * 0.2f, gauge.y - 14.0f}, true), 0.01f);
  EXPECT_EQ(game->options.brightness, 2);
}

// The console page takes input while the set-in plays; a click there must take
// its full step as a key press does, not stop one row or one notch short.
TEST_F(OptionMenuStates, ClicksWhileTheSetInPlaysTakeTheirFullStep) {
  game->options.subtitles = true;
  game->options.language = 1;
  game->options.brightness = 5;
  menu.Open(*game, false, false);
  // Two rows above the target on purpose: a click that moved a single row would stop at 5, the
  // first language.
  ASSERT_EQ(menu.selector, 6);
  menu.Update(*game, Pointer(Origin(menu.languageRows[0]), true), 0.01f);
  // Shows the set-in is still playing; in the open state this test would prove nothing new.
  ASSERT_EQ(menu.state, 1);
  EXPECT_EQ(menu.selector, 4);  // "off", not the last language

  const glm::vec2 gauge = Origin(40);
  menu.Update(*game, Pointer({gauge.x - 14.2f, gauge.y - 14.0f}, true), 0.01f);
  ASSERT_EQ(menu.state, 1);
  // The gauge's left end is 0, five notches below the start, so a single-notch step would leave 4.
  EXPECT_EQ(menu.brightness, 0);
  EXPECT_EQ(game->options.brightness, 0);
}

TEST_F(OptionMenuStates, TheQuitConfirmationSavesAndAsksTheGameToQuit) {
  OpenFully();
  test::LogCapture log;
  menu.Update(*game, Press(ui_flag::kButton15), 0.01f);
  ASSERT_TRUE(menu.quitConfirmOpen);
  // The pair is the open question's name and the chosen answer, 0 for yes and 1 for no. The dialog
  // starts on yes.
  EXPECT_EQ(menu.PendingQuestion(), (std::pair<std::string_view, std::int32_t>{"quit", 0}));
  // Back only closes.
  menu.Update(*game, Press(ui_flag::kBack), 0.01f);
  EXPECT_FALSE(menu.quitConfirmOpen);
  // Back was used up by the dialog; the menu beneath stays open.
  EXPECT_EQ(menu.state, 2);
  // "No" only closes.
  menu.Update(*game, Press(ui_flag::kButton15), 0.01f);
  UiInput right;
  right.directionHold = ui_direction::kRight;
  menu.Update(*game, right, 0.01f);
  EXPECT_EQ(menu.PendingQuestion().second, 1);
  menu.Update(*game, Press(ui_flag::kAccept), 0.01f);
  EXPECT_FALSE(menu.quitConfirmOpen);
  EXPECT_FALSE(game->quitRequest);
  // "Yes": the options stored, then the quit request; the dialog stays.
  menu.Update(*game, Press(ui_flag::kDown), 0.01f);  // selector 5, not yet in the game
  menu.Update(*game, Press(ui_flag::kButton15), 0.01f);
  // Accepted without a move: the answer is yes again on opening, although the last dialog was left
  // on no.
  menu.Update(*game, Press(ui_flag::kAccept), 0.01f);
  EXPECT_TRUE(game->quitRequest);
  // Quitting does not wait for the subtitle step's half second; selector 5 reaches the game first.
  EXPECT_TRUE(game->options.subtitles);
  EXPECT_TRUE(menu.quitConfirmOpen);
  EXPECT_TRUE(log.Contains("ui: quit selected from Options"));
}

TEST_F(OptionMenuStates, QuittingWhileTheDateRunsWritesTheChangedOptions) {
  test::ScratchDir dir;
  game->saveStore.folder = dir / "saves";
  game->SetDateRunning(true);
  OpenFully();
  // Written to the menu alone, so the value can get to the file only if quitting stores the menu's
  // options before saving.
  menu.brightness = 9;  // changed during the date
  menu.Update(*game, Press(ui_flag::kButton15), 0.01f);
  ASSERT_TRUE(menu.quitConfirmOpen);
  menu.Update(*game, Press(ui_flag::kAccept), 0.01f);
  ASSERT_TRUE(game->quitRequest);
  // A separate store reads the folder, so the checks see what was written and not what the game
  // holds in memory.
  SaveStore disk;
  disk.folder = dir / "saves";
  const SaveLoadResult saved = disk.Load();
  // Must be fatal, since `data` is dereferenced next.
  ASSERT_EQ(saved.status, SaveStatus::Ok);
  EXPECT_EQ(saved.data->options.brightness, 9);
  EXPECT_TRUE(game->dateRunning) << "quitting writes the saves but does not end the date";
  EXPECT_FALSE(game->optionsSaveHeldForDate);
}

TEST_F(OptionMenuStates, ReturningToTheHouseClosesTheMenuWithStreetChosen) {
  game->streetMode = true;
  OpenFully();
  test::LogCapture log;
  menu.Update(*game, Press(ui_flag::kButton18), 0.01f);
  ASSERT_TRUE(menu.streetConfirmOpen);
  EXPECT_EQ(menu.PendingQuestion().first, "street");
  menu.Update(*game, Press(ui_flag::kAccept), 0.01f);
  EXPECT_TRUE(menu.streetChosen);
  // Unlike quitting, a yes here begins the set-out at once; streetChosen keeps the reason for the
  // closing.
  EXPECT_EQ(menu.state, 3);
  EXPECT_TRUE(menu.closeEvent);
  EXPECT_EQ(Sounds("Play_sys_change_01"), 1);
  EXPECT_TRUE(log.Contains("ui: return to the house selected from Options"));
}

TEST_F(OptionMenuStates, CrosshairAndPromotionOpenThePcPage) {
  source.due = true;
  OpenFully();
  EXPECT_TRUE(menu.promoShown);
  test::LogCapture log;
  // Vudodede Devev may not be entered: the NG+4 notice, and the offer is gone for good.
  menu.Update(*game, Press(ui_flag::kSurvivalPromo), 0.01f);
  EXPECT_TRUE(menu.ng4NoticeOpen);
  // The offer is used up even though the page was refused, so promoShown goes false with it.
  EXPECT_TRUE(source.dismissed);
  EXPECT_FALSE(menu.promoShown);
  EXPECT_TRUE(log.Contains("ui: vudodede devev promo blocked (NG+4 required)"));
  menu.Update(*game, Press(ui_flag::kAccept), 0.01f);
  EXPECT_FALSE(menu.ng4NoticeOpen);

  // The blocked press dismissed the offer, so it is restored by hand, and the menu is opened again
  // to take the source's new answers.
  source.dismissed = false;
  source.available = true;
  menu.Open(*game, false, false);
  Frames(12, 1.0f / 60.0f);
  menu.Update(*game, Press(ui_flag::kSurvivalPromo), 0.01f);
  EXPECT_TRUE(log.Contains("ui: vudodede devev promo accepted from Options"));
  EXPECT_EQ(menu.targetPage, 1);

  // The promotion never shows at the first start.
  source.dismissed = false;
  // `due` is still set and the dismissal cleared, which leaves the first-boot argument as the
  // reason nothing shows.
  menu.Open(*game, true, false);
  EXPECT_FALSE(menu.promoShown);
}

TEST_F(OptionMenuStates, TheZoomGestureSendsPhotoOptionWhileThePhotoRiddleWaits) {
  OpenFully();
  test::LogCapture log;
  // Without the photo riddle the zoom does nothing.
  menu.Update(*game, Press(ui_flag::kZoom), 0.01f);
  EXPECT_FALSE(menu.zoomed);
  // This bit is all that differs between the ignored press before and the accepted one after.
  game->puzzles->activeMask |= 1u << 3;
  menu.Update(*game, Press(ui_flag::kZoom), 0.01f);
  EXPECT_TRUE(menu.zoomed);
  EXPECT_TRUE(log.Contains("ui: option menu zoom pressed, zoom_in started"));
  menu.Update(*game, {}, 0.5f);
  // No zoom-in animation in the layout: the release sends it at once.
  menu.Update(*game, Press(ui_flag::kUnzoom), 0.01f);
  EXPECT_TRUE(log.Contains("ui: option menu zoom released"));
  // The time is the sum of the Updates since the press: 0.5 + 0.01 s.
  EXPECT_TRUE(log.Contains("ui: option menu sent PhotoOption, 0.51 s after the zoom press"));
  EXPECT_FALSE(menu.zoomed);
  // Once the step is done, node 61 shows node 69's textures.
  game->puzzles->words[Nazo::kPhoto] |= 1u << 8;
  menu.Update(*game, {}, 0.01f);
  EXPECT_EQ(menu.Model()->FindNode(61)->textures, menu.savedColourB);
  // Clearing the bit brings the first textures back: the node follows the bit on each Update and
  // is not changed for good.
  game->puzzles->words[Nazo::kPhoto] &= ~(1u << 8);
  menu.Update(*game, {}, 0.01f);
  EXPECT_EQ(menu.Model()->FindNode(61)->textures, menu.savedColourA);
}

// The promotion's accent pulse keeps moving in a menu left open for hours:
// two frames at 144 Hz change it as the exact pulse of that time would.
TEST_F(OptionMenuStates, TheAccentPulseKeepsMovingInAMenuLeftOpenForHours) {
  OpenFully();
  constexpr float kStep = 1.0f / 144.0f;
  // The later starts are where a plain float clock fails. Near 65536 floats are 1/128 s apart, so
  // a step of 1/144 s is rounded; from 131072 they are 1/64 s apart and the step, less than half
  // of that, is lost altogether.
  for (const float start : {0.0f, 65536.5f, 131072.5f}) {
    SCOPED_TRACE(start);
    menu.accentTime = start;
    menu.Advance(kStep);
    const float before = menu.AccentPulse();
    menu.Advance(kStep);
    const double t = start;
    // Comparing differences removes the pulse's constant part. The change is roughly 0.007 to
    // 0.008 at these times, so a pulse that stood still would miss the 1e-4 tolerance by far.
    const double expected = 0.5 * (std::sin(2.4 * (t + 2.0 * kStep)) - std::sin(2.4 * (t + kStep)));
    EXPECT_NEAR(menu.AccentPulse() - before, expected, 1e-4);
  }
}

TEST_F(OptionMenuStates, WithoutASourceThePcPageIsNeverEntered) {
  menu.source = nullptr;
  OpenFully();
  menu.Update(*game, Press(ui_flag::kPc), 0.01f);
  // Three ways in are tried, the key, the direct switch and the crosshair row; each must leave the
  // target at the console page.
  menu.SwitchPage(*game, 1);
  EXPECT_LT(menu.pageTimer, 0.0f);
  EXPECT_EQ(menu.targetPage, 0);
  menu.SelectCrosshair(*game);
  EXPECT_EQ(menu.targetPage, 0);
  EXPECT_EQ(menu.PendingQuestion().first, "none");
}

}  // namespace
}  // namespace hv::game

namespace hv::game {
namespace {

// Adds the two PC screens and a source with one page, so that tests start with the PC page open
// and in control of the input.
class OptionMenuPcPage : public OptionMenuStates {
 protected:
  void OpenOnPcPage() {
    // Two rows are needed for the focus to have somewhere to move.
    source.pages = {{"pc_title", 0,
                     {PcSettingsSource::Item(1, "pc_a", {"x", "y"}, 0, ""),
                      PcSettingsSource::Item(2, "pc_b", {"x", "y"}, 0, "")}}};
    menu.armory = &armory;
    menu.survival = &survival;
    menu.Open(*game, false, true);
    Frames(12, 1.0f / 60.0f);
    ASSERT_EQ(menu.state, 2);
    ASSERT_EQ(menu.page, 1);
    // Cleared after opening so that the counts cover just the test's own steps. The helper may be
    // called again within a test to start over.
    armory.resets = survival.resets = 0;
  }
  Screen armory;
  Survival survival;
};

TEST_F(OptionMenuPcPage, ThePcMenuTakesThePagesInputAndItsLeaveSwitchesBack) {
  OpenOnPcPage();
  EXPECT_EQ(menu.pcMenu.Focus(), 0);
  UiInput down;
  down.directionTap = ui_direction::kDown;
  Frames(1, 1.0f / 60.0f, down);
  // The PC page reads the direction tap, where the console page tests press flags.
  EXPECT_EQ(menu.pcMenu.Focus(), 1);  // the PC menu moved its focus
  EXPECT_GT(Sounds("Play_sys_cursor_01"), 0);
  // Back with no level left: the PC menu leaves, the menu switches to the console page.
  Frames(1, 1.0f / 60.0f, Press(ui_flag::kBack));
  EXPECT_GE(source.backs, 1);
  EXPECT_GE(menu.pageTimer, 0.0f);
  Frames(12, 1.0f / 60.0f);
  EXPECT_EQ(menu.page, 0);
}

TEST_F(OptionMenuPcPage, TheGameOrTheSourceCloseTheMenuFromThePcPage) {
  OpenOnPcPage();
  game->closeMenuRequest = true;
  game->options.brightness = 0;
  menu.brightness = 7;
  Frames(1, 1.0f / 60.0f);
  EXPECT_EQ(menu.state, OptionMenu::kClosing);
  // The request is consumed, so it cannot close the menu again the next time it opens.
  EXPECT_FALSE(game->closeMenuRequest);
  // Already stored after one frame, while the set-out is still to play.
  EXPECT_EQ(game->options.brightness, 7);  // stored on the way out
  OpenOnPcPage();
  source.closeAsked = true;
  Frames(1, 1.0f / 60.0f);
  EXPECT_EQ(menu.state, OptionMenu::kClosing);
  OpenOnPcPage();
  source.leaveAsked = true;
  Frames(1, 1.0f / 60.0f);
  // A leave request starts a page switch instead of closing the menu.
  EXPECT_GE(menu.pageTimer, 0.0f);  // the console page asked for
}

TEST_F(OptionMenuPcPage, TheArmoryAndSurvivalScreensTakeTheirPagesInput) {
  OpenOnPcPage();
  source.armory = true;
  UiInput down;
  down.directionTap = ui_direction::kDown;
  Frames(1, 1.0f / 60.0f, down);
  EXPECT_EQ(menu.pcMenu.Focus(), 0);  // the armory had the input
  armory.result = 1;
  Frames(1, 1.0f / 60.0f);
  // Result 1 means back: the source is asked to go back once and the screen is reset. The menu
  // itself stays open.
  EXPECT_EQ(source.backs, 1);
  EXPECT_EQ(armory.resets, 1);
  EXPECT_EQ(menu.state, OptionMenu::kOpen);

  source.armory = false;
  source.survival = true;
  struct Case {
    int result;
    bool stays, closeAsked, leaveAsked, oneShot;
    const char* outcome;  // "close", "console" or "stay"
  };
  // With result 1 GoBack is asked. If it answers false the console page follows; if it answers
  // true, a close or leave request decides, and without one the page stays. With result 2 the menu
  // closes if the game or the source asked for it, and otherwise stays.
  const Case cases[] = {
      {1, true, true, false, false, "close"},   {1, true, false, true, false, "console"},
      {1, true, false, false, false, "stay"},   {1, false, false, false, false, "console"},
      {2, false, false, false, true, "close"},  {2, false, true, false, false, "close"},
      {2, false, false, false, false, "stay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.outcome) + " " + std::to_string(c.result));
    // Opened afresh for each case, because the one before may have left the menu closing or in
    // mid-switch.
    OpenOnPcPage();
    source.survival = true;
    source.stays = c.stays;
    source.closeAsked = c.closeAsked;
    source.leaveAsked = c.leaveAsked;
    game->closeMenuRequest = c.oneShot;
    survival.result = c.result;
    Frames(1, 1.0f / 60.0f);
    const std::string outcome = c.outcome;
    EXPECT_EQ(menu.state == OptionMenu::kClosing, outcome == "close");
    EXPECT_EQ(menu.pageTimer >= 0.0f, outcome == "console");
    // Result 2 must leave the screen as it was; the reset belongs to going back.
    EXPECT_EQ(survival.resets, c.result == 1 ? 1 : 0);
    // A request left untaken would act during the next case's opening frames, before its own
    // result is set.
    source.closeAsked = source.leaveAsked = false;
    game->closeMenuRequest = false;
  }
}

}  // namespace
}  // namespace hv::game
