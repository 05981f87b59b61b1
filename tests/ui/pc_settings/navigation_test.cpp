// The model's opening, closing, going back, tabs, titles, refresh rate, row
// search, description keys and page dispatch, on the fakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/common/log_capture.h"
#include "ui/pc_settings/pc_settings_fixture.h"

namespace hv::test {
namespace {

// Counts exact matches only. The cast lets callers compare with plain int literals without a
// signedness mismatch.
int Count(const std::vector<std::string>& list, const std::string& value) {
  return static_cast<int>(std::count(list.begin(), list.end(), value));
}

// Inheriting the rig gives each test fresh fakes and a fresh pc as plain members. Tests that loop
// over cases build a local rig instead, so that one case leaves nothing behind for the next.
class PcSettingsNavigation : public ::testing::Test, public PcSettingsRig {};

// ---------------------------------------------------------------- opening

TEST_F(PcSettingsNavigation, OpeningChoosesTheFirstPage) {
  // The fields up to fromGame are set before opening; page, crosshairReturn and the last two flags
  // are what opening must leave behind.
  struct Case {
    const char* what;
    int streetOffer;
    bool update;
    bool crosshair, promo, survival, fromGame;
    int page;
    int crosshairReturn;
    bool returnsToGame, closesMenu;
  };
  // The cases pin one order of precedence: street offer, update question, crosshair, promo,
  // survival, and page 15 when nothing is pending. A crosshairReturn of -1 means that going back
  // from page 21 leaves the PC pages; 17 is the usual target.
  const Case cases[] = {
      {"nothing pending", 0, false, false, false, false, false, 15, 17, false, false},
      {"street offer drops all three", 1, false, true, true, true, false, 9, 17, false, false},
      {"street offer before update", 1, true, false, false, false, false, 9, 17, false, false},
      {"update question", 0, true, false, false, false, false, 18, 17, false, false},
      {"update question drops a request", 0, true, true, false, false, false, 18, 17, false, false},
      {"crosshair", 0, false, true, false, false, false, 21, -1, false, false},
      {"crosshair before survival", 0, false, true, false, true, true, 21, -1, false, false},
      {"crosshair before promo", 0, false, true, true, false, false, 21, -1, false, false},
      {"promo", 0, false, false, true, false, false, 24, 17, false, false},
      {"promo before survival", 0, false, false, true, true, false, 24, 17, false, false},
      {"survival from the menu", 0, false, false, false, true, false, 20, 17, false, true},
      {"survival from the game", 0, false, false, false, true, true, 20, 17, true, false},
  };
  for (const Case& c : cases) {
    PcSettingsRig rig;
    ScriptedPcSettings& pc = rig.pc;
    rig.game.streetOffer = c.streetOffer;
    rig.app.updateQuestion = c.update;
    pc.crosshairOnOpen = c.crosshair;
    pc.promoOnOpen = c.promo;
    pc.survivalOnOpen = c.survival;
    pc.survivalFromGame = c.fromGame;
    pc.survivalReturnsToGame = true;  // left over from an earlier open
    pc.survivalClosesMenu = true;
    // These flags start out true on purpose. If they started false, an opening that forgot to
    // reset them would still pass.
    pc.leaveRequest = pc.closeMenuRequest = true;
    pc.OnMenuOpened();
    EXPECT_EQ(pc.currentPage, c.page) << c.what;
    EXPECT_EQ(pc.crosshairReturn, c.crosshairReturn) << c.what;
    EXPECT_EQ(pc.survivalReturnsToGame, c.returnsToGame) << c.what;
    EXPECT_EQ(pc.survivalClosesMenu, c.closesMenu) << c.what;
    // Opening uses up every request, including those that lost to a page of higher precedence.
    // Otherwise a dropped request would reappear at the next opening.
    EXPECT_FALSE(pc.crosshairOnOpen || pc.promoOnOpen || pc.survivalOnOpen || pc.survivalFromGame) << c.what;
    EXPECT_FALSE(pc.TakeLeaveRequest()) << c.what;
    EXPECT_FALSE(pc.TakeCloseRequest()) << c.what;
  }
}

TEST_F(PcSettingsNavigation, OpeningResetsTheTransientState) {
  // Gyro state 1 is the one value that survives opening; 2 and 3 go back to 0.
  for (int state : {0, 1, 2, 3}) {
    PcSettingsRig rig;
    rig.pads.gyroState = state;
    rig.pads.captureArmed = rig.pads.captured = rig.pads.cancelled = true;
    rig.app.micTestActive = rig.app.micMonitor = true;
    // Any value from 0 up means a key capture is under way; -1 means none.
    rig.pc.keyCapture = 4;
    rig.pc.gyroCalibrationFailed = true;
    rig.pc.archiveViewing = true;
    rig.pc.previewPlayingId = 77;
    rig.game.musicPlaying = true;
    rig.pc.OnMenuOpened();
    EXPECT_EQ(rig.pads.gyroState, state == 1 ? 1 : 0);
    EXPECT_FALSE(rig.pads.captureArmed || rig.pads.captured || rig.pads.cancelled);
    EXPECT_FALSE(rig.app.micTestActive || rig.app.micMonitor);
    EXPECT_EQ(rig.pc.keyCapture, -1);
    EXPECT_FALSE(rig.pc.gyroCalibrationFailed);
    EXPECT_FALSE(rig.pc.archiveViewing);
    EXPECT_EQ(rig.pc.previewPlayingId, 0u);
    // The recorded call carries the id 77, so the sound has to be stopped before previewPlayingId
    // is cleared. Comparing the whole list also fixes the order and rules out further calls.
    EXPECT_EQ(rig.game.calls, (std::vector<std::string>{"stop sound 77 0.2", "stop music"}));
  }
}

TEST_F(PcSettingsNavigation, RequestsNeedSurvivalToBeAvailable) {
  // Availability is off at the start, so all three requests are refused and must leave no flag
  // behind.
  EXPECT_FALSE(pc.RequestSurvivalPage());
  EXPECT_FALSE(pc.RequestSurvivalPageFromGame());
  EXPECT_FALSE(pc.RequestSurvivalPromo());
  EXPECT_FALSE(pc.survivalOnOpen || pc.promoOnOpen);
  game.survivalAvailable = true;
  EXPECT_TRUE(pc.RequestSurvivalPageFromGame());
  EXPECT_TRUE(pc.survivalFromGame);
  EXPECT_TRUE(pc.RequestSurvivalPage());
  // The later request decides: asking from the menu clears the mark that the request from the game
  // has set.
  EXPECT_FALSE(pc.survivalFromGame);
  EXPECT_TRUE(pc.SurvivalPromoDue());
  // The promo is due only if survival is available, no night is running and it has not been
  // announced. The next steps break the last two conditions one at a time and restore each before
  // going on.
  game.nightRunning = true;
  EXPECT_FALSE(pc.SurvivalPromoDue());
  EXPECT_FALSE(pc.RequestSurvivalPromo());
  game.nightRunning = false;
  app.settings.progress.survival_announced = true;
  EXPECT_FALSE(pc.RequestSurvivalPromo());
  app.settings.progress.survival_announced = false;
  EXPECT_TRUE(pc.RequestSurvivalPromo());
  EXPECT_TRUE(pc.promoOnOpen);
  EXPECT_TRUE(pc.RequestCrosshairPage());
  EXPECT_TRUE(pc.crosshairOnOpen);
}

// ---------------------------------------------------------------- closing

TEST_F(PcSettingsNavigation, ClosingPutsTheWornLooksBackAfterAnArmoryPreview) {
  // The array counts from 0 but the recorded calls count weapons from 1: index 0 appears as "skin
  // 1 12" and index 2 as "skin 3 40".
  game.wornSkins[0] = 12;
  game.wornSkins[2] = 40;
  game.weapons[1] = false;  // weapon 2 has no model
  game.torchColour = 3;
  game.showsLooks = true;
  pc.armory.previewSkin = 7;
  pc.armory.previewReload = 2;
  pc.armory.previewShown = true;
  pc.OnMenuClosed();
  // -1 stands for no previewed skin or reload, since 0 is a value a weapon can wear.
  EXPECT_EQ(pc.armory.previewSkin, -1);
  EXPECT_EQ(pc.armory.previewReload, -1);
  EXPECT_FALSE(pc.armory.previewShown);
  // Weapon 2 is skipped for lack of a model, while weapons 4 and 5 get their worn value 0. The
  // models are ensured before any skin is set, and the music stops last.
  EXPECT_EQ(game.calls, (std::vector<std::string>{"ensure night", "skin 1 12", "skin 3 40", "skin 4 0", "skin 5 0",
                                                  "torch 3", "looks", "stop music"}));
  // Without a shown preview nothing is put back.
  game.calls.clear();
  // The first close has cleared previewShown, so this one skips the restoring. Stopping the music
  // does not depend on the preview.
  pc.OnMenuClosed();
  EXPECT_EQ(game.calls, (std::vector<std::string>{"stop music"}));
}

TEST_F(PcSettingsNavigation, ClosingWithoutNightModelsAppliesOnlyTheLooks) {
  // The models are asked for, but none turn up. Skins and torch are then left out, while the looks
  // are still applied.
  game.modelsPresent = false;
  game.showsLooks = true;
  pc.armory.previewShown = true;
  pc.OnMenuClosed();
  EXPECT_EQ(game.calls, (std::vector<std::string>{"ensure night", "looks", "stop music"}));
}

TEST_F(PcSettingsNavigation, ClosingAnswersAPendingStreetOfferWithRestart) {
  // 1 marks an offer that still waits for an answer.
  game.streetOffer = 1;
  pc.OnMenuOpened();
  pc.OnMenuClosed();
  // Closing without a choice counts as an answer: the offer moves from 1 to 3, and the game is
  // asked to close its menu.
  EXPECT_EQ(game.streetOffer, 3);
  EXPECT_TRUE(game.closeMenuRequest);
  EXPECT_EQ(Count(game.calls, "answer restart"), 1);
  game.calls.clear();
  // The offer is now 3, so the restart must not be answered a second time.
  pc.OnMenuClosed();  // no longer pending
  EXPECT_EQ(Count(game.calls, "answer restart"), 0);
}

TEST_F(PcSettingsNavigation, ClosingClearsAPendingUpdateQuestion) {
  LogCapture log;
  app.updateQuestion = true;
  // Differs from the usual page 15, which shows that closing goes to the return page and not to a
  // fixed one.
  pc.returnPage = 13;
  pc.OnMenuOpened();
  ASSERT_EQ(pc.currentPage, 18);
  pc.OnMenuClosed();
  EXPECT_FALSE(app.updateQuestion);
  EXPECT_EQ(pc.currentPage, 13);
  EXPECT_EQ(log.LinesStartingWith("update: ").size(), 1u);
  EXPECT_TRUE(log.Contains("update: the start's question closed without updating"));
  // Neither the question nor page 18 is left after the first close, so no second line is logged.
  pc.OnMenuClosed();
  EXPECT_EQ(log.LinesStartingWith("update: ").size(), 1u);
}

TEST_F(PcSettingsNavigation, ClosingThePromoTwicePersistsItOnce) {
  LogCapture log;
  // Page 24 is set again in each round. In the second round the announcement is already stored, so
  // the page changes but nothing is saved or logged.
  for (int round = 0; round < 2; ++round) {
    pc.currentPage = 24;
    pc.OnMenuClosed();
    EXPECT_EQ(pc.currentPage, 15);
  }
  EXPECT_TRUE(app.settings.progress.survival_announced);
  EXPECT_EQ(app.saves, 1);
  // Reading the file into a new object shows that the flag reached the disk and not just
  // app.settings.
  Settings reread;
  ASSERT_TRUE(LoadSettings(app.path, reread));
  EXPECT_TRUE(reread.progress.survival_announced);
  EXPECT_EQ(Count(log.Lines("info"), "survival: 1.1 menu promo dismissed and persisted"), 1);
}

TEST(PcSettingsPromo, WithoutASettingsPathNothingIsWritten) {
  // The argument false gives an app without a settings path. The promo is still marked in memory,
  // so it stays dismissed for this run, but no save is counted.
  FakePcApp app(false);
  FakePcGame game;
  FakePcPads pads;
  PcSettings pc(app, game, pads);
  pc.currentPage = 24;
  pc.OnMenuClosed();
  EXPECT_TRUE(app.settings.progress.survival_announced);
  EXPECT_EQ(app.saves, 0);
}

// ---------------------------------------------------------------- going back

TEST_F(PcSettingsNavigation, GoingBackFromSubPages) {
  // stays is GoBack's result: true while the PC pages remain open, false when they are left. focus
  // is the row's index counted across all sections of the new page, or -1 for no request.
  struct Case {
    int page;
    int returnPage;  // before
    int newPage, newReturn, focus;
    bool stays;
  };
  // Every page's rows hold the row it focuses, after two others.
  const Case cases[] = {
      {2, 15, 13, 13, 2, true},   {3, 15, 1, 1, -1, true},    {4, 16, 1, 1, -1, true},
      {5, 15, 1, 1, -1, true},    {6, 15, 8, 8, 2, true},     {12, 15, 8, 8, 2, true},
      {19, 16, 16, 16, 2, true},  {9, 13, 13, 13, -1, true},  {18, 17, 17, 17, -1, true},
      {0, 14, 14, 14, -1, true},  {99, 13, 13, 13, -1, true}, {23, 15, 20, 15, 2, true},
      {22, 15, 17, 15, 2, true},  {24, 13, 13, 13, -1, false},
  };
  // Pages 0, 9, 18, 24 and 99 go to returnPage. Others have a target of their own: page 6 goes to
  // 8 although returnPage is 15, and row 70 is the third row there, so the focus is 2.
  for (const Case& c : cases) {
    PcSettingsRig rig;
    ScriptedPcSettings& pc = rig.pc;
    pc.sections["pc_section_sound"] = {Row(20, "s0"), Row(21, "s1"), Row(26, "pc_mic_test")};
    pc.sections["pc_section_controls"] = {Row(30, "c0"), Row(31, "c1"), Row(184, "pc_key_bindings")};
    pc.sections["pc_section_upscaling"] = {Row(40, "u0"), Row(41, "u1"), Row(149, "pc_hdr_settings")};
    // Two cases arrive at page 8 and look for different rows: page 6 for row 70, page 12 for row
    // 115. The third row takes whichever id the case needs.
    pc.pages[8] = {Section("pc_extras", {Row(60, "e0"), Row(61, "e1"), Row(c.page == 6 ? 70 : 115, "x")})};
    // The armory row is alone in the second section, yet its index is 2, because the two rows of
    // the first section count too.
    pc.pages[20] = {Section("pc_survival_choose", {Row(80, "v0"), Row(81, "v1")}),
                    Section("pc_survival_loadout", {Row(91, "pc_armory")})};
    pc.currentPage = c.page;
    pc.returnPage = c.returnPage;
    rig.app.micTestActive = true;
    EXPECT_EQ(pc.GoBack(), c.stays) << c.page;
    EXPECT_EQ(pc.currentPage, c.newPage) << c.page;
    EXPECT_EQ(pc.returnPage, c.newReturn) << c.page;
    EXPECT_EQ(pc.TakeFocusRequest(), c.focus) << c.page;
    // The end of the microphone test is checked only where the PC pages stay open.
    if (c.stays) {
      EXPECT_FALSE(rig.app.micTestActive) << c.page;
    }
  }
}

// Row 26 stands at index 0 and again at index 5. The sound page splits after five rows, so the
// second one opens the microphone section, and the expected 5 shows that the last match wins over
// the first.
TEST_F(PcSettingsNavigation, TheFocusGoesToTheLastRowWithTheId) {
  pc.sections["pc_section_sound"] = {Row(26, "a"), Row(20, "b")};
  pc.sections["pc_section_sound"].push_back(Row(21, "c"));
  pc.sections["pc_section_sound"].push_back(Row(22, "d"));
  pc.sections["pc_section_sound"].push_back(Row(23, "e"));
  pc.sections["pc_section_sound"].push_back(Row(26, "f"));  // in the microphone section
  pc.currentPage = 2;
  EXPECT_TRUE(pc.GoBack());
  EXPECT_EQ(pc.TakeFocusRequest(), 5);
  EXPECT_EQ(pc.TakeFocusRequest(), -1);
  // Without the row the request stays as it was.
  pc.sections.clear();
  pc.currentPage = 2;
  // A request placed by hand shows that a search without a match leaves the value alone instead of
  // resetting it to -1.
  pc.focusRequest = 9;
  EXPECT_TRUE(pc.GoBack());
  EXPECT_EQ(pc.TakeFocusRequest(), 9);
}

TEST_F(PcSettingsNavigation, ATabPageLeavesAtOnceWithTheMusicPlaying) {
  // Back on a tab returns false and changes nothing else: no stop call is recorded and the preview
  // id stays, so the sound plays on.
  for (int tab : {15, 16, 1, 13, 17, 14, 8}) {
    game.calls.clear();
    pc.currentPage = tab;
    pc.previewPlayingId = 5;
    game.musicPlaying = true;
    EXPECT_FALSE(pc.GoBack()) << tab;
    EXPECT_EQ(pc.currentPage, tab);
    EXPECT_TRUE(game.calls.empty()) << tab;
    EXPECT_EQ(pc.previewPlayingId, 5u);
  }
  // The mods page is a tab only with mods.
  pc.currentPage = 7;
  // Without mods page 7 behaves like a sub-page and goes back to 15. With one mod it joins the
  // strip, and back leaves at once.
  EXPECT_TRUE(pc.GoBack());
  EXPECT_EQ(pc.currentPage, 15);
  app.mods = 1;
  pc.currentPage = 7;
  EXPECT_FALSE(pc.GoBack());
}

TEST_F(PcSettingsNavigation, BackFromAHallLeavesTheViewerFirst) {
  // The hall list without the empty halls 1 and 3: hall 6 is its third row.
  pc.pages[10] = {Section("pc_archive_sections", {Row(3000, "h0"), Row(3002, "h2"), Row(3006, "h6"), Row(114, "x")})};
  pc.currentPage = 11;
  // Hall 6 corresponds to row id 3000 + 6 = 3006.
  pc.archiveEntry = 6;
  pc.archiveViewing = true;
  pc.previewPlayingId = 3;
  EXPECT_TRUE(pc.IsViewingArchiveEntry());
  // Going back takes two steps here. The first closes the viewer and stops its sound but stays on
  // page 11; the second returns to the hall list.
  EXPECT_TRUE(pc.GoBack());
  EXPECT_EQ(pc.currentPage, 11);
  EXPECT_FALSE(pc.archiveViewing);
  EXPECT_EQ(game.calls, (std::vector<std::string>{"stop sound 3 0.2"}));
  EXPECT_TRUE(pc.GoBack());
  EXPECT_EQ(pc.currentPage, 10);
  // The row is found by its id. Using the hall number 6 as an index would miss, since empty halls
  // have no row.
  EXPECT_EQ(pc.TakeFocusRequest(), 2);
  // The list held only the sound stop after the first step, so the music was stopped by the
  // second.
  EXPECT_EQ(Count(game.calls, "stop music"), 1);
}

TEST_F(PcSettingsNavigation, BackFromTheCrosshairPage) {
  // The row to focus depends on where back leads: 169 on the controls page, 170 on the survival
  // page. Both exist here, at index 1 and index 2.
  pc.sections["pc_section_controls"] = {Row(1, "a"), Row(169, "pc_crosshair"), Row(2, "b")};
  pc.pages[20] = {Section("pc_survival_loadout", {Row(91, "x"), Row(3, "y"), Row(170, "pc_crosshair")})};
  pc.currentPage = 21;
  EXPECT_TRUE(pc.GoBack());
  EXPECT_EQ(pc.currentPage, 17);
  EXPECT_EQ(pc.TakeFocusRequest(), 1);

  pc.currentPage = 21;
  // Marks the crosshair page as reached from the survival page instead of the controls page.
  pc.crosshairReturn = 20;
  EXPECT_TRUE(pc.GoBack());
  EXPECT_EQ(pc.currentPage, 20);
  EXPECT_EQ(pc.TakeFocusRequest(), 2);

  // Opened directly, the page has nothing to return to within the PC pages. Back therefore returns
  // false and goes to returnPage.
  pc.crosshairOnOpen = true;
  pc.returnPage = 16;
  pc.OnMenuOpened();
  ASSERT_EQ(pc.currentPage, 21);
  EXPECT_FALSE(pc.GoBack());
  EXPECT_EQ(pc.currentPage, 16);
  // The target must be 17 again afterwards; a leftover -1 would make the next visit from the
  // controls page leave the menu.
  EXPECT_EQ(pc.crosshairReturn, 17);
}

TEST_F(PcSettingsNavigation, BackFromKeyBindingsCancelsAnArmedCaptureFirst) {
  pc.currentPage = 22;
  pc.keyCapture = 3;
  pads.captureArmed = true;
  EXPECT_EQ(pc.RefreshInterval(), 1);
  // The first back only disarms the capture and stays on page 22. The second leaves the page.
  EXPECT_TRUE(pc.GoBack());
  EXPECT_EQ(pc.currentPage, 22);
  EXPECT_EQ(pc.keyCapture, -1);
  EXPECT_FALSE(pads.captureArmed);
  EXPECT_TRUE(pc.GoBack());
  EXPECT_EQ(pc.currentPage, 17);
}

TEST_F(PcSettingsNavigation, BackFromTheSurvivalPage) {
  game.survivalAvailable = true;
  // Opened from the game: back closes the whole menu.
  pc.returnPage = 13;
  // returnPage is 13 here, so currentPage is ready on that tab for the next opening even though
  // the whole menu closes.
  ASSERT_TRUE(pc.RequestSurvivalPageFromGame());
  pc.OnMenuOpened();
  ASSERT_EQ(pc.currentPage, 20);
  EXPECT_FALSE(pc.GoBack());
  EXPECT_EQ(pc.currentPage, 13);
  EXPECT_FALSE(pc.survivalReturnsToGame);
  EXPECT_TRUE(pc.TakeCloseRequest());
  // Taking the request clears it, so the menu is asked to close once.
  EXPECT_FALSE(pc.TakeCloseRequest());
  // Opened from the option menu: back leaves the PC pages only.
  ASSERT_TRUE(pc.RequestSurvivalPage());
  pc.OnMenuOpened();
  // GoBack returns false as before, but without a close request, and that is the only sign by
  // which the caller can tell the two ways of leaving apart.
  EXPECT_FALSE(pc.GoBack());
  EXPECT_EQ(pc.currentPage, 13);
  EXPECT_FALSE(pc.survivalClosesMenu);
  EXPECT_FALSE(pc.TakeCloseRequest());
  // Reached from the extras page: back goes there and focuses row 79.
  pc.pages[8] = {Section("pc_extras", {Row(78, "a"), Row(79, "pc_survival")})};
  // Both opening flags were cleared by the two earlier backs, so setting the page by hand equals
  // arriving from the extras page.
  pc.currentPage = 20;
  EXPECT_TRUE(pc.GoBack());
  EXPECT_EQ(pc.currentPage, 8);
  EXPECT_EQ(pc.returnPage, 8);
  EXPECT_EQ(pc.TakeFocusRequest(), 1);
}

// Going back has the same lasting effect as closing the menu on this page: the announcement is
// marked and saved once.
TEST_F(PcSettingsNavigation, BackFromThePromoDismissesIt) {
  pc.currentPage = 24;
  pc.returnPage = 14;
  EXPECT_FALSE(pc.GoBack());
  EXPECT_EQ(pc.currentPage, 14);
  EXPECT_TRUE(app.settings.progress.survival_announced);
  EXPECT_EQ(app.saves, 1);
}

TEST_F(PcSettingsNavigation, BackFromTheArmoryEndsItsPreview) {
  pc.armory.previewShown = true;
  pc.currentPage = 23;
  EXPECT_TRUE(pc.GoBack());
  EXPECT_EQ(pc.currentPage, 20);
  EXPECT_FALSE(pc.armory.previewShown);
  // The models are ensured once, as when the menu closes with a preview shown, so the worn looks
  // are put back here too.
  EXPECT_EQ(Count(game.calls, "ensure night"), 1);
}

// ---------------------------------------------------------------- tabs

TEST_F(PcSettingsNavigation, TheTabStrip) {
  // The strip holds page numbers in display order. A tab's index and its page number are different
  // things: page 1 is at index 2.
  const std::vector<int> plain{15, 16, 1, 13, 17, 14, 8};
  EXPECT_EQ(pc.Tabs(), plain);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    pc.currentPage = plain[i];
    EXPECT_EQ(pc.TabCount(), 7);
    EXPECT_EQ(pc.TabIndex(), static_cast<int>(i));
  }
  app.mods = 1;
  pc.currentPage = 7;
  EXPECT_EQ(pc.TabCount(), 8);
  EXPECT_EQ(pc.TabIndex(), 7);
  pc.currentPage = 12;
  EXPECT_EQ(pc.TabCount(), 0);
  // A page outside the strip has a tab count of 0 and an index one past the last tab: 8 with the
  // mods tab, 7 without it.
  EXPECT_EQ(pc.TabIndex(), 8);
  app.mods = 0;
  EXPECT_EQ(pc.TabIndex(), 7);
}

TEST_F(PcSettingsNavigation, TabLabelsAndDescriptions) {
  app.mods = 2;
  // Indexes outside the strip give empty text rather than a fallback label; 8 and -1 test both
  // ends.
  const struct {
    int tab;
    const char* label;
    const char* description;
  } cases[] = {
      {0, "pc_section_display", "pc_note_display_page"},
      {1, "pc_section_upscaling", "pc_note_upscaling_page"},
      {2, "pc_graphics", "pc_note_graphics"},
      {3, "pc_section_sound", "pc_note_sound_page"},
      {4, "pc_section_controls", "pc_note_controls_page"},
      {5, "pc_accessibility", "pc_note_accessibility"},
      {6, "pc_extras", "pc_note_extras_archive"},
      {7, "pc_mods", "pc_note_mods"},
      {8, "", ""},
      {-1, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pc.TabLabel(c.tab), c.label) << c.tab;
    EXPECT_EQ(pc.TabDescription(c.tab), c.description) << c.tab;
  }
  app.mods = 0;
  // Index 7 is valid only while there are mods, so the same call now falls outside the strip.
  EXPECT_EQ(pc.TabLabel(7), "");
}

TEST_F(PcSettingsNavigation, SelectingATab) {
  pc.currentPage = 12;
  app.micTestActive = app.micMonitor = true;
  // Index 3 is page 13. Choosing a tab also makes it the return page, so that sub-pages opened
  // later come back to it.
  pc.SelectTab(3);
  EXPECT_EQ(pc.currentPage, 13);
  EXPECT_EQ(pc.returnPage, 13);
  EXPECT_FALSE(app.micTestActive || app.micMonitor);
  // 7 counts as bad because there are no mods. A rejected index must change nothing, not even end
  // a running microphone test.
  for (int bad : {-1, 7, 100}) {
    app.micTestActive = true;
    pc.SelectTab(bad);
    EXPECT_EQ(pc.currentPage, 13) << bad;
    EXPECT_EQ(pc.returnPage, 13) << bad;
    EXPECT_TRUE(app.micTestActive) << bad;
  }
  pc.returnPage = 1;
  // Resetting the return page must also end an HDR calibration in progress, which is why the mode
  // starts at a value other than 0.
  pc.hdrCalibrationMode = 2;
  pc.ResetReturnPage();
  EXPECT_EQ(pc.returnPage, 15);
  EXPECT_EQ(pc.hdrCalibrationMode, 0);
}

// ---------------------------------------------------------------- page questions

TEST_F(PcSettingsNavigation, PageTitles) {
  // Numbers without a page of their own, here 25 and -1, share the general title with page 0.
  const struct {
    int page;
    const char* title;
  } cases[] = {
      {0, "pc_title"},
      {1, "pc_graphics"},
      {2, "pc_microphone_test"},
      {3, "pc_graphics_lighting"},
      {4, "pc_section_textures"},
      {5, "pc_graphics_effects"},
      {6, "pc_loop_browser"},
      {7, "pc_mods"},
      {8, "pc_extras"},
      {9, "pc_street_title"},
      {10, "pc_archive"},
      {11, "pc_archive"},
      {12, "pc_vr"},
      {13, "pc_section_sound"},
      {14, "pc_accessibility"},
      {15, "pc_section_display"},
      {16, "pc_section_upscaling"},
      {17, "pc_section_controls"},
      {18, "pc_update_title"},
      {19, "pc_hdr_title"},
      {20, "pc_survival"},
      {21, "pc_crosshair"},
      {22, "pc_key_bindings"},
      {23, "pc_armory_title"},
      {24, "pc_survival"},
      {25, "pc_title"},
      {-1, "pc_title"},
  };
  for (const auto& c : cases) {
    pc.currentPage = c.page;
    EXPECT_EQ(pc.PageTitle(), c.title) << c.page;
  }
}

TEST_F(PcSettingsNavigation, TheResultsTitleNeedsThePendingOfferAndAFinishedRun) {
  pc.currentPage = 9;
  // Of the six combinations only offer 1 with a finished run shows the results. Offer 2 is no
  // longer pending, so a finished run does not matter there.
  for (int offer : {0, 1, 2})
    for (bool finished : {false, true}) {
      game.streetOffer = offer;
      game.speedrunFinished = finished;
      const bool results = offer == 1 && finished;
      EXPECT_EQ(pc.PageTitle(), results ? "pc_speedrun_results" : "pc_street_title");
      EXPECT_EQ(pc.UsesSmallRows(), results);
    }
  game.streetOffer = 1;
  // The loop ended with the run finished and the offer is pending again, so only the page number
  // keeps the results title away.
  pc.currentPage = 8;
  EXPECT_EQ(pc.PageTitle(), "pc_extras");
  EXPECT_FALSE(pc.UsesSmallRows());
}

TEST_F(PcSettingsNavigation, PageFlags) {
  // The range runs one past the last page, 24, so a number without a page is checked as well. Page
  // 9 has ordinary rows here because no offer is pending.
  for (int page = 0; page <= 25; ++page) {
    pc.currentPage = page;
    EXPECT_EQ(pc.IsLoopBrowserPage(), page == 6) << page;
    EXPECT_EQ(pc.UsesSmallRows(), page == 6) << page;
    EXPECT_EQ(pc.HasPreviewPanel(), page == 6 || page == 21) << page;
    EXPECT_EQ(pc.ArchiveMode(), page == 10 ? 1 : page == 11 ? 2 : 0) << page;
    EXPECT_EQ(pc.IsArmoryPage(), page == 23) << page;
    EXPECT_EQ(pc.IsSurvivalPage(), page == 20) << page;
    EXPECT_FALSE(pc.ShowsGameBehind());
  }
  pc.currentPage = 10;
  // The flag alone is not enough: on the hall list nothing is being viewed, even if the flag is
  // still set.
  pc.archiveViewing = true;
  EXPECT_FALSE(pc.IsViewingArchiveEntry());
  app.settings.ui.support_prompts = false;
  EXPECT_FALSE(pc.SupportPromptsEnabled());
}

// Three values are in use: 15 at rest, 3 while something on the page changes by itself, and 1
// during a key capture.
TEST_F(PcSettingsNavigation, RefreshInterval) {
  EXPECT_EQ(pc.RefreshInterval(), 15);
  pc.currentPage = 2;
  EXPECT_EQ(pc.RefreshInterval(), 3);
  pc.currentPage = 15;
  pads.gyroState = 1;
  EXPECT_EQ(pc.RefreshInterval(), 3);
  // Of the gyro states tested, only 1 shortens the interval.
  pads.gyroState = 2;
  EXPECT_EQ(pc.RefreshInterval(), 15);
  pc.previewPlayingId = 8;
  EXPECT_EQ(pc.RefreshInterval(), 3);
  pc.previewPlayingId = 0;
  game.musicPlaying = true;
  EXPECT_EQ(pc.RefreshInterval(), 3);
  // Capture index 0 is a valid capture. The music is still playing, so this also shows that 1
  // takes precedence over 3.
  pc.keyCapture = 0;
  EXPECT_EQ(pc.RefreshInterval(), 1);
}

TEST_F(PcSettingsNavigation, TheOneShotRequestsAreReadOnce) {
  pc.focusRequest = 4;
  EXPECT_EQ(pc.TakeFocusRequest(), 4);
  // -1 is the empty value, since 0 would mean the first row.
  EXPECT_EQ(pc.TakeFocusRequest(), -1);
  pc.leaveRequest = true;
  EXPECT_TRUE(pc.TakeLeaveRequest());
  EXPECT_FALSE(pc.TakeLeaveRequest());
  pc.keepFocus = true;
  EXPECT_TRUE(pc.KeepsFocusAfterAction());
  // Activating a row drops the wish left by an earlier action, so each action has to ask again to
  // keep the focus.
  pc.ActivateRow(1);
  EXPECT_FALSE(pc.KeepsFocusAfterAction());
}

// ---------------------------------------------------------------- row search

TEST_F(PcSettingsNavigation, FindingARowByItsLabel) {
  // The wanted row lies on page 1 while page 8 is shown, so the search has to build other pages.
  pc.pages[1] = {Section("pc_graphics", {Row(10, "pc_preset"), Row(11, "pc_anisotropy", "pc_note_aniso")})};
  pc.pages[12] = {Section("pc_vr", {Row(110, "pc_vr_turn")})};
  pc.currentPage = 8;
  Item found;
  ASSERT_TRUE(pc.FindRowByLabel("pc_anisotropy", found));
  EXPECT_EQ(found.id, 11);
  EXPECT_EQ(found.note, "pc_note_aniso");
  // The search must put the current page back whether it finds a row or not; otherwise the
  // player's menu would jump.
  EXPECT_EQ(pc.currentPage, 8);
  // Prefixes and longer keys do not match.
  EXPECT_FALSE(pc.FindRowByLabel("pc_aniso", found));
  EXPECT_FALSE(pc.FindRowByLabel("pc_anisotropy_x", found));
  EXPECT_EQ(pc.currentPage, 8);
}

TEST_F(PcSettingsNavigation, TheSearchStopsAtTheFirstMatchInSearchOrder) {
  // Page 19 comes before page 16 in the search although 16 is a tab first.
  pc.pages[19] = {Section("pc_hdr_title", {Row(150, "pc_same")})};
  // The same label on two pages tells the order apart: id 150 means page 19 was searched first, id
  // 16 would mean page 16.
  pc.sections["pc_section_upscaling"] = {Row(16, "pc_same")};
  Item found;
  ASSERT_TRUE(pc.FindRowByLabel("pc_same", found));
  EXPECT_EQ(found.id, 150);
  // A page may be recorded several times in a row, so neighbouring repeats are folded into one
  // before comparing.
  std::vector<int> order;
  for (int page : pc.built)
    if (order.empty() || order.back() != page) order.push_back(page);
  EXPECT_EQ(order, (std::vector<int>{19}));  // page 15 is sections only, then 19 matched
}

// The crosshair and key-binding pages come last; a search only reads, so
// the key-binding page is built as the audit builds it (no capture is
// committed), and the page's own builds afterwards are not.
TEST_F(PcSettingsNavigation, TheSearchReachesTheCrosshairAndKeyBindingPages) {
  pc.pages[21] = {Section("pc_crosshair_look", {Row(172, "pc_crosshair_shape")})};
  pc.pages[22] = {Section("pc_key_bindings", {Row(5000, "pc_key_walk_forward")})};
  pc.currentPage = 15;
  Item found;
  ASSERT_TRUE(pc.FindRowByLabel("pc_crosshair_shape", found));
  EXPECT_EQ(found.id, 172);
  ASSERT_TRUE(pc.FindRowByLabel("pc_key_walk_forward", found));
  EXPECT_EQ(found.id, 5000);
  EXPECT_EQ(pc.currentPage, 15);
  // The first search ended at page 21 and never reached page 22, so the second accounts for the
  // single entry.
  EXPECT_EQ(pc.keyBuildAudit, (std::vector<bool>{true}));
  EXPECT_FALSE(pc.FindRowByLabel("pc_none", found));
  // A search without a match runs through to its last page, which is 22.
  EXPECT_EQ(pc.built.back(), 22);

  EXPECT_TRUE(pc.OpenPageOfRow("pc_key_walk_forward"));
  EXPECT_EQ(pc.currentPage, 22);
  // An ordinary build of the opened page must not be an audit, or a captured key would never be
  // committed.
  Build();
  EXPECT_EQ(pc.keyBuildAudit.back(), false);
}

TEST_F(PcSettingsNavigation, OpeningThePageOfARow) {
  LogCapture log;
  pc.pages[1] = {Section("pc_graphics", {Row(10, "pc_preset")})};
  pc.pages[12] = {Section("pc_vr", {Row(110, "pc_vr_turn")})};
  pc.currentPage = 8;
  // Starting from 8 makes it visible when the return page follows the opened page and when it does
  // not.
  pc.returnPage = 8;
  EXPECT_TRUE(pc.OpenPageOfRow("pc_preset"));
  EXPECT_EQ(pc.currentPage, 1);
  // Page 1 is a tab, so it becomes the return page too.
  EXPECT_EQ(pc.returnPage, 1);
  EXPECT_TRUE(log.Contains("input script: PC settings page 1 opened for row pc_preset"));

  EXPECT_TRUE(pc.OpenPageOfRow("pc_vr_turn"));
  EXPECT_EQ(pc.currentPage, 12);
  EXPECT_EQ(pc.returnPage, 1);  // page 12 is no tab
  EXPECT_TRUE(log.Contains("input script: PC settings page 12 opened for row pc_vr_turn"));

  pc.currentPage = 14;
  // A miss changes neither page and logs nothing: the count stays at the two lines written above.
  EXPECT_FALSE(pc.OpenPageOfRow("pc_no_such_row"));
  EXPECT_EQ(pc.currentPage, 14);
  EXPECT_EQ(pc.returnPage, 1);
  EXPECT_EQ(log.LinesStartingWith("input script: ").size(), 2u);
}

// ---------------------------------------------------------------- dispatch

TEST_F(PcSettingsNavigation, TheArmoryHasNoPages) {
  pc.currentPage = 23;
  EXPECT_TRUE(Build().empty());
}

TEST_F(PcSettingsNavigation, PagesZeroAndSeventeenAreTheControlsSection) {
  pc.sections["pc_section_controls"] = {Row(30, "c0"), Row(31, "c1")};
  pc.sections["pc_section_sound"] = {Row(20, "s0")};
  // 25 and -3 belong to no page. They fall through to the controls section just as page 0 does.
  for (int page : {0, 17, 25, -3}) {
    pc.currentPage = page;
    const std::vector<Page> pages = Build();
    ASSERT_EQ(pages.size(), 1u) << page;
    EXPECT_EQ(pages[0].title, "pc_section_controls");
    EXPECT_EQ(pages[0].column, 0);
    EXPECT_EQ(pages[0].items.size(), 2u);
  }
}

TEST_F(PcSettingsNavigation, TheDisplayPageIsItsSectionAlone) {
  pc.sections["pc_section_display"] = {Row(1, "d0"), Row(3, "pc_vsync")};
  pc.currentPage = 15;
  const std::vector<Page> pages = Build();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].title, "pc_section_display");
  EXPECT_EQ(pages[0].column, 0);
  EXPECT_EQ(pages[0].items.size(), 2u);
}

TEST_F(PcSettingsNavigation, TheUpscalingPageShowsFrameGenerationOnlyWithRows) {
  pc.sections["pc_section_upscaling"] = {Row(10, "u")};
  // Frame generation has no rows yet. Its section is then left out altogether, not shown empty, so
  // the page has two sections.
  pc.sections["pc_section_dlss5"] = {Row(120, "n")};
  pc.currentPage = 16;
  std::vector<Page> pages = Build();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].title, "pc_section_upscaling");
  EXPECT_EQ(pages[1].title, "pc_section_dlss5");
  // With a row, the section appears between the other two and not at the end.
  pc.sections["pc_frame_generation"] = {Row(20, "fg")};
  pages = Build();
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].title, "pc_section_upscaling");
  EXPECT_EQ(pages[1].title, "pc_frame_generation");
  EXPECT_EQ(pages[2].title, "pc_section_dlss5");
}

TEST_F(PcSettingsNavigation, TheSoundPageSplitsAfterItsFifthRow) {
  std::vector<Item> rows;
  // The ids run from 20 to 27: the first five, 20 to 24, stay in the sound section, and 25 to 27
  // move to the microphone section.
  for (int i = 0; i < 8; ++i) rows.push_back(Row(20 + i, "s" + std::to_string(i)));
  pc.sections["pc_section_sound"] = rows;
  pc.currentPage = 13;
  std::vector<Page> pages = Build();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].title, "pc_section_sound");
  EXPECT_EQ(pages[0].column, 0);
  ASSERT_EQ(pages[0].items.size(), 5u);
  EXPECT_EQ(pages[0].items[4].id, 24);
  EXPECT_EQ(pages[1].title, "pc_microphone");
  EXPECT_EQ(pages[1].column, 0);
  ASSERT_EQ(pages[1].items.size(), 3u);
  EXPECT_EQ(pages[1].items[0].id, 25);
  // Five rows or fewer leave the microphone section empty.
  pc.sections["pc_section_sound"].resize(4);
  // With four rows there is nothing left to move, but the second section is still present, so code
  // that counts sections sees two either way.
  pages = Build();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].items.size(), 4u);
  EXPECT_TRUE(pages[1].items.empty());
  // No other page shows the sound section.
  for (int page : {15, 16, 17, 0}) {
    pc.currentPage = page;
    for (const Page& p : Build()) EXPECT_NE(p.title, "pc_section_sound") << page;
  }
}

TEST_F(PcSettingsNavigation, EveryOtherPageGoesToItsBuilder) {
  // Left out are 0, 13, 15, 16 and 17, which are made of sections alone, and 23, which has no
  // pages. The record is cleared in each round, so equality means that exactly one builder ran,
  // and ran once.
  for (int page : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 18, 19, 20, 21, 22, 24}) {
    pc.built.clear();
    pc.currentPage = page;
    Build();
    EXPECT_EQ(pc.built, (std::vector<int>{page})) << page;
  }
}

// ---------------------------------------------------------------- description keys

TEST_F(PcSettingsNavigation, DescriptionKeysWalkEveryPageAndRestoreTheState) {
  pc.pages[1] = {Section("pc_graphics", {Row(10, "a", "pc_note_a"), Row(11, "b")})};
  Item blocked = Row(12, "c", "pc_note_c");
  // The empty entry stands for a choice without a blocked note; it must not turn into a key of its
  // own.
  blocked.blockedNotes = {"", "pc_note_c_blocked"};
  pc.pages[12] = {Section("pc_vr", {blocked})};
  pc.pages[11] = {Section("pc_archive", {Row(130, "h", "pc_note_hall")})};
  pc.sections["pc_section_controls"] = {Row(30, "c", "pc_note_ctrl")};
  pc.currentPage = 22;
  // The walk sets both the page and the hall as it goes. Values other than the defaults show that
  // both are restored.
  pc.archiveEntry = 4;
  const std::vector<std::string> keys = pc.AllDescriptionKeys();
  EXPECT_EQ(pc.currentPage, 22);
  EXPECT_EQ(pc.archiveEntry, 4);
  // The archive page is built once for each hall from 0 to 9, which is why its single note is
  // counted ten times below.
  EXPECT_EQ(pc.archiveHallsBuilt, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Pages 0 and 17 both show the controls section: its note comes twice.
  EXPECT_EQ(Count(keys, "pc_note_ctrl"), 2);
  EXPECT_EQ(Count(keys, "pc_note_hall"), 10);
  EXPECT_EQ(Count(keys, "pc_note_a"), 1);
  EXPECT_EQ(Count(keys, "pc_note_c_blocked"), 1);
  // Rows without a note, such as row 11, must not add empty keys.
  EXPECT_EQ(Count(keys, ""), 0);
  // Page order first, then the fixed keys.
  const auto at = [&](const char* key) { return std::find(keys.begin(), keys.end(), key) - keys.begin(); };
  // For a key that is absent, at gives the length of the list, so each comparison also proves that
  // its left key is present.
  EXPECT_LT(at("pc_note_ctrl"), at("pc_note_a"));  // page 0 before page 1
  EXPECT_LT(at("pc_note_a"), at("pc_note_hall"));
  EXPECT_LT(at("pc_note_hall"), at("pc_note_c"));
  // A row's blocked notes follow its own note.
  EXPECT_LT(at("pc_note_c"), at("pc_note_c_blocked"));
  // The calibration texts belong to no row found on the way; they come after the notes of all
  // pages.
  EXPECT_LT(at("pc_note_c_blocked"), at("pc_hdr_calibrate_peak"));
  EXPECT_LT(at("pc_hdr_calibrate_menus"), at("pc_mic_disabled"));
  EXPECT_LT(at("pc_mic_permission_denied"), at("pc_note_archive_playing"));
  EXPECT_EQ(Count(keys, "pc_note_archive_lock"), 1);
  EXPECT_GE(Count(keys, "pc_note_vsync_dlssg"), 1);  // a note set at run time
}

TEST_F(PcSettingsNavigation, TheAuditBuildsTheLoopBrowserWithoutSideEffects) {
  pc.AllDescriptionKeys();
  // The whole walk builds the loop browser once, as an audit. The ordinary build that follows must
  // be recorded as false.
  EXPECT_EQ(pc.loopBuildAudit, (std::vector<bool>{true}));
  pc.currentPage = 6;
  Build();
  EXPECT_EQ(pc.loopBuildAudit, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace hv::test
