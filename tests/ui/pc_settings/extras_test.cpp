// The extras page (8) with its reset and send-log sections, and page 9 (the
// street question or the finished speedrun's results), over the fakes: which
// rows show in which state, their choices, notes and flags, what choosing and
// pressing them does, and what is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/common/log_capture.h"
#include "ui/pc_settings/page_rig.h"

namespace hv::test {
namespace {

// The rig opened on the extras page, with helpers for section titles, saves and recorded calls.
// Tests set the game and application fakes, then read rows or press them through pc. The fixtures
// for page 9 derive from this one and change its starting state.
class Extras : public ::testing::Test, public PageRig {
 protected:
  Extras() { pc.currentPage = 8; }
  // The page as built now, its section titles in order.
  std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    for (const Page& section : Build()) titles.push_back(section.title);
    return titles;
  }
  int Saves() const { return app.saves; }
  // Looks for one exact entry and ignores order and neighbours, for tests where a press may cause
  // other calls too.
  bool Called(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
};

// ---------------------------------------------------------------- page 8: rows

TEST_F(Extras, TheRowsFollowTheState) {
  struct Case {
    const char* name;
    bool street, night, gamePlus, releaseLocks, finished;
    std::uint32_t loopBits;
    bool window, vrHost;
    std::vector<int> rows;
    bool cameraModes;  // rows 72 and 73 enabled
    bool lockEnabled;  // row 103 enabled (when shown)
  };
  // The rows in the house with nothing unlocked. Cases that change just the enabled flags use this
  // list again.
  const std::vector<int> plain = {70, 113, 79, 72, 73, 104, 121, 106, 107, 108, 115, 103, 186, 37, 38};
  // Being on the street adds row 76. A night removes 79 anywhere, but adds 78 just on the street.
  // Game+ adds 105, and turning the release locks off removes 103. The camera rows need a window
  // and no VR host. The lock row needs something to lock: a finished game or at least one loop
  // bit.
  const Case cases[] = {
      {"nothing unlocked", false, false, false, true, false, 0, false, false, plain, false, false},
      {"on the street", true, false, false, true, false, 0, false, false,
       {76, 70, 113, 79, 72, 73, 104, 121, 106, 107, 108, 115, 103, 186, 37, 38}, false, false},
      {"on the street at night", true, true, false, true, false, 0, false, false,
       {76, 78, 70, 113, 72, 73, 104, 121, 106, 107, 108, 115, 103, 186, 37, 38}, false, false},
      {"a night off the street", false, true, false, true, false, 0, false, false,
       {70, 113, 72, 73, 104, 121, 106, 107, 108, 115, 103, 186, 37, 38}, false, false},
      {"Game+ unlocked", false, false, true, true, false, 0, false, false,
       {70, 113, 79, 72, 73, 104, 121, 105, 106, 107, 108, 115, 103, 186, 37, 38}, false, false},
      {"release locks off", false, false, false, false, false, 0, false, false,
       {70, 113, 79, 72, 73, 104, 121, 106, 107, 108, 115, 186, 37, 38}, false, false},
      {"finished once", false, false, false, true, true, 0, false, false, plain, false, true},
      {"a loop reached", false, false, false, true, false, 1u << 4, false, false, plain, false, true},
      {"a window", false, false, false, true, false, 0, true, false, plain, true, false},
      {"a window and a VR host", false, false, false, true, false, 0, true, true, plain, false, false},
  };
  // Its address serves as a window that is not null. It is no real SDL window, so building the
  // page must not hand it to SDL.
  int windowStandIn = 0;
  for (const Case& c : cases) {
    // The rig is shared by all the cases, so each pass sets every input again; one left over from
    // the case before would change the rows.
    game.onStreet = c.street;
    game.nightRunning = c.night;
    game.gamePlusUnlocked = c.gamePlus;
    app.releaseLocks = c.releaseLocks;
    game.finishedOnce = c.finished;
    game.loopBits = c.loopBits;
    app.window = c.window ? reinterpret_cast<SDL_Window*>(&windowStandIn) : nullptr;
    app.vrHost = c.vrHost;
    EXPECT_EQ(RowIds(8), c.rows) << c.name;
    EXPECT_EQ(RowOf(72).enabled, c.cameraModes) << c.name;
    EXPECT_EQ(RowOf(73).enabled, c.cameraModes) << c.name;
    // With the release locks off, row 103 is not on the page, so there is nothing to read.
    if (c.releaseLocks) {
      const Item lock = RowOf(103);
      EXPECT_EQ(lock.enabled, c.lockEnabled) << c.name;
      EXPECT_TRUE(lock.confirms);
      EXPECT_EQ(lock.confirmText, "pc_dlg_loop_lock");
    }
  }
  EXPECT_EQ(Titles(), (std::vector<std::string>{"pc_extras", "pc_section_progress", "pc_section_support"}));
  EXPECT_EQ(Saves(), 0) << "building writes nothing";
}

// Back from the Archive's hall list lands on the Archive's row, wherever the
// street's rows put it on the page (a night adds row 78 before it).
TEST_F(Extras, BackFromTheHallListFocusesTheArchiveRow) {
  struct Case {
    const char* name;
    bool street, night;
  };
  // The focus is an index, so it moves with the rows before 113: just 70 in the house gives 1, 76
  // and 70 on the street give 2, and 76, 78 and 70 at night give 3.
  for (const Case& c : {Case{"in the house", false, false}, Case{"on the street", true, false},
                        Case{"on the street during a night", true, true}}) {
    game.onStreet = c.street;
    game.nightRunning = c.night;
    // Page 10 is the hall list. The return page, 13, must survive the step back, because page 8
    // still needs it for its own way out.
    pc.currentPage = 10;
    pc.returnPage = 13;
    EXPECT_TRUE(pc.GoBack()) << c.name;
    EXPECT_EQ(pc.currentPage, 8) << c.name;
    EXPECT_EQ(pc.returnPage, 13) << c.name;
    const int focus = pc.TakeFocusRequest();
    const std::vector<int> rows = RowIds();
    // These two stop the test before the index is used: a negative focus cast to size_t would
    // become a huge number.
    ASSERT_GE(focus, 0) << c.name;
    ASSERT_LT(focus, static_cast<int>(rows.size())) << c.name;
    EXPECT_EQ(rows[static_cast<std::size_t>(focus)], 113) << c.name;
  }
}

TEST_F(Extras, TheLoopBrowserAndMuseumNotesSayWhetherTheyAreLocked) {
  struct Case {
    bool releaseLocks, finished;
    const char* loopNote;
    const char* museumNote;
  };
  // Both are locked just while the release locks are on and the game has not been finished;
  // lifting either condition gives the open notes.
  for (const Case c : {Case{true, false, "pc_note_loop_browser_locked", "pc_note_archive_gate"},
                       Case{true, true, "pc_note_loop_browser_entry", "pc_note_archive"},
                       Case{false, false, "pc_note_loop_browser_entry", "pc_note_archive"}}) {
    app.releaseLocks = c.releaseLocks;
    game.finishedOnce = c.finished;
    EXPECT_EQ(RowOf(8, 70).note, c.loopNote) << c.releaseLocks << c.finished;
    const Item museum = RowOf(8, 113);
    EXPECT_EQ(museum.label, "pc_archive");
    EXPECT_TRUE(museum.isAction);
    EXPECT_EQ(museum.note, c.museumNote) << c.releaseLocks << c.finished;
  }
}

TEST_F(Extras, TheCameraRowsShowStopWhileTheirModeIsOn) {
  app.freeCamera = true;
  EXPECT_EQ(Shown(RowOf(8, 72)), "pc_extras_stop");
  EXPECT_EQ(Shown(RowOf(8, 73)), "pc_extras_start");
  // Each row follows its own mode, so the first is switched off before the second is tried.
  app.freeCamera = false;
  app.photoMode = true;
  EXPECT_EQ(Shown(RowOf(8, 72)), "pc_extras_start");
  EXPECT_EQ(Shown(RowOf(8, 73)), "pc_extras_stop");
}

TEST_F(Extras, ThirdPersonShowsTheViewInForceNotTheSetting) {
  // The setting and the view are set against each other in both halves, so a row that read the
  // setting would show the wrong value each time.
  app.settings.camera.third_person = false;
  game.thirdPerson = true;  // --third-person
  EXPECT_EQ(RowOf(8, 104).value, 1);
  app.settings.camera.third_person = true;
  game.thirdPerson = false;
  EXPECT_EQ(RowOf(8, 104).value, 0);
}

TEST_F(Extras, NewGamePlusProgress) {
  struct Case {
    int finished;
    bool open;
    int x;
  };
  // The count shown is the finished games less one and not below 0: 1 gives 0, 2 gives 1, 5 gives
  // 4. When survival is open it reads 4 even with no finished game, as in the last case.
  for (const Case c : {Case{0, false, 0}, Case{1, false, 0}, Case{2, false, 1}, Case{5, false, 4},
                       Case{0, true, 4}}) {
    game.finishedGames = c.finished;
    game.survivalAvailable = c.open;
    const Item survival = RowOf(8, 79);
    EXPECT_EQ(survival.enabled, c.open) << c.finished;
    if (c.open) {
      EXPECT_EQ(Shown(survival), "pc_graphics_value");
      EXPECT_EQ(survival.note, "pc_note_loop_survival");
    } else {
      EXPECT_EQ(Shown(survival), "NG+ " + std::to_string(c.x) + "/4") << c.finished;
      EXPECT_EQ(survival.note, "pc_survival_locked_ng4");
    }
    // Row 106 shows the same count without the prefix, as a single text with nothing to choose.
    const Item state = RowOf(8, 106);
    EXPECT_EQ(state.choices, std::vector<std::string>{std::to_string(c.x) + "/4"}) << c.finished;
    EXPECT_FALSE(state.wraps);
  }
}

TEST_F(Extras, TheCreditRowNamesTheSourcePage) {
  const Item credit = RowOf(8, 186);
  EXPECT_EQ(credit.label, "Built on Vantry Engine by Tavrel");
  EXPECT_EQ(credit.choices, std::vector<std::string>{"GitHub"});
  // The note holds the address that pressing the row opens.
  EXPECT_EQ(credit.note, "https://source.invalid/halvane");
  EXPECT_TRUE(credit.isAction);
}

// ---------------------------------------------------------------- page 8: choosing

TEST_F(Extras, TheSpeedrunTimerClampsAndStartsARunOnlyInPlay) {
  struct Case {
    int value, stored, step;
    bool starts;
  };
  // Values are clamped to 0 to 2: -1 stores 0 and 5 stores 2. The run starts at controller step 15
  // and not at 3 or 14; the mode does not matter, as -1 at step 15 still starts one.
  for (const Case c : {Case{-1, 0, 15, true}, Case{5, 2, 3, false}, Case{1, 1, 14, false}, Case{2, 2, 15, true}}) {
    game.calls.clear();
    app.calls.clear();
    game.controllerStep = c.step;
    // The saves add up over the cases, so each is compared with the count just before it.
    const int saves = Saves();
    pc.ApplyChoice(107, c.value);
    EXPECT_EQ(app.settings.extras.speedrun, c.stored) << c.value;
    EXPECT_TRUE(Called(game.calls, "speedrun mode " + std::to_string(c.stored))) << c.value;
    EXPECT_EQ(Called(game.calls, "speedrun start"), c.starts) << c.value << " at step " << c.step;
    EXPECT_EQ(Saves(), saves + 1);
    EXPECT_TRUE(app.calls.empty()) << "no graphics hand-over";
    EXPECT_EQ(RowOf(8, 107).value, c.stored);
  }
}

TEST_F(Extras, LiveSplitIsConfiguredWithItsHostAndPort) {
  app.settings.extras.livesplit_host = "10.0.0.2";
  // livesplit_zeda is the number after the colon in the recorded call, and the one the row's note
  // carries.
  app.settings.extras.livesplit_zeda = 16900;
  pc.ApplyChoice(108, 1);
  EXPECT_TRUE(app.settings.extras.livesplit);
  EXPECT_EQ(game.calls, std::vector<std::string>{"livesplit 1 10.0.0.2:16900"});
  EXPECT_EQ(Saves(), 1);
  EXPECT_TRUE(app.calls.empty());
  app.settings.extras.livesplit_zeda = 16834;
  const Item row = RowOf(8, 108);
  // The note is a text key, a 0x1F separator and the value for it. The literal is split because a
  // hex escape takes in every hex digit after it, so "\x1f16834" in one piece would be read as a
  // single oversized character.
  EXPECT_EQ(row.note, "pc_note_livesplit\x1f" "16834");
  EXPECT_EQ(row.value, 1);
}

TEST_F(Extras, FastWalkIsLoggedAndSavedWithoutTheGraphicsHandOver) {
  LogCapture log;
  pc.ApplyChoice(121, 1);
  EXPECT_TRUE(app.settings.extras.fast_walk);
  EXPECT_TRUE(game.fastWalk);
  // The earlier choice left fast walk on, so a 7 that was ignored would show here; it turns the
  // walk off instead, and is logged and saved like any other change.
  pc.ApplyChoice(121, 7);
  EXPECT_FALSE(game.fastWalk) << "only 1 is on";
  EXPECT_EQ(log.LinesStartingWith("fast walk: "),
            (std::vector<std::string>{"fast walk: on (PC settings)", "fast walk: off (PC settings)"}));
  EXPECT_EQ(Saves(), 2);
  EXPECT_TRUE(app.calls.empty());
}

TEST_F(Extras, ThirdPersonAndGamePlusTakeTheCommonEnd) {
  // These two rows take the common end, so a "graphics" call is expected beside the save, unlike
  // for the timer, LiveSplit and fast walk rows above.
  pc.ApplyChoice(104, 1);
  EXPECT_TRUE(app.settings.camera.third_person);
  EXPECT_TRUE(game.thirdPerson);
  EXPECT_EQ(app.calls, std::vector<std::string>{"graphics"});
  EXPECT_EQ(Saves(), 1);

  // Both fakes append to their calls, so the lists are emptied to see the second change alone. The
  // save count is not reset and goes on to 2.
  app.calls.clear();
  game.calls.clear();
  pc.ApplyChoice(105, 0);
  EXPECT_FALSE(app.settings.game.game_plus);
  EXPECT_EQ(game.calls, std::vector<std::string>{"game plus false now false"}) << "from the next loop";
  EXPECT_EQ(app.calls, std::vector<std::string>{"graphics"});
  EXPECT_EQ(Saves(), 2);
}

TEST_F(Extras, ActionRowsHaveNoValueToChange) {
  // These rows act through ActivateRow. Changing their value must do nothing, or moving left or
  // right on a row could start what is meant for a press.
  for (int row : {70, 72, 73, 76, 78, 79, 103, 106, 113, 115, 186, 37, 38}) pc.ApplyChoice(row, 1);
  EXPECT_EQ(Saves(), 0);
  EXPECT_TRUE(app.calls.empty());
  EXPECT_TRUE(game.calls.empty());
  EXPECT_EQ(app.extrasRequest, 0);
}

// ---------------------------------------------------------------- page 8: pressing

TEST_F(Extras, TheLoopBrowserAsksForItsCaptures) {
  struct Case {
    bool open, vr;
    std::vector<std::string> calls;
  };
  // The loop previews are asked for in each case. The visions step is added just when survival is
  // open and no VR was requested.
  for (const Case& c : {Case{false, false, {"loop previews"}}, Case{true, false, {"loop previews", "visions step"}},
                        Case{true, true, {"loop previews"}}}) {
    app.calls.clear();
    game.survivalAvailable = c.open;
    app.vrRequested = c.vr;
    // The press moves to page 6, so each pass has to go back to the extras page first.
    pc.currentPage = 8;
    pc.ActivateRow(70);
    EXPECT_EQ(pc.currentPage, 6);
    EXPECT_EQ(app.calls, c.calls) << c.open << c.vr;
  }
}

TEST_F(Extras, TheCameraAndStreetRowsSetTheExtrasRequest) {
  // The row itself starts nothing: it leaves a number for the application, 1 for the free camera,
  // 2 for photo mode and 3 for the street. The menu stays on page 8.
  for (const auto& [row, request] : {std::pair{72, 1}, std::pair{73, 2}, std::pair{76, 3}}) {
    app.extrasRequest = 0;
    pc.currentPage = 8;
    pc.ActivateRow(row);
    EXPECT_EQ(app.extrasRequest, request) << row;
    EXPECT_EQ(pc.currentPage, 8);
  }
}

// The free camera takes the menu's input away and Start from it: the menu
// closes as the row starts the camera, and stays when the row stops it or
// photo mode holds the camera.
TEST_F(Extras, StartingTheFreeCameraClosesTheMenu) {
  struct Case {
    bool freeCamera, photoMode, closes;
  };
  for (const Case& c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
    // The request to close stays set once made, so it is cleared before each case.
    game.closeMenuRequest = false;
    app.extrasRequest = 0;
    app.freeCamera = c.freeCamera;
    app.photoMode = c.photoMode;
    pc.currentPage = 8;
    pc.ActivateRow(72);
    EXPECT_EQ(game.closeMenuRequest, c.closes) << c.freeCamera << c.photoMode;
    // The request is 1 for starting and for stopping alike; what differs between the cases is
    // whether the menu closes.
    EXPECT_EQ(app.extrasRequest, 1) << c.freeCamera << c.photoMode;
  }
}

TEST_F(Extras, TheNightRowStopsOrStartsTheNightAndClosesTheMenu) {
  struct Case {
    bool running, open;
    std::vector<std::string> calls;
  };
  // A running night is stopped. Otherwise one is started if survival is open, and if it is not,
  // the menu just closes. Stopping or starting comes before the close request.
  for (const Case& c : {Case{true, true, {"stop night", "close menu"}}, Case{false, true, {"start night", "close menu"}},
                        Case{false, false, {"close menu"}}}) {
    game.calls.clear();
    game.nightRunning = c.running;
    game.survivalAvailable = c.open;
    pc.ActivateRow(78);
    EXPECT_EQ(game.calls, c.calls) << c.running << c.open;
    EXPECT_TRUE(game.closeMenuRequest);
  }
}

TEST_F(Extras, SurvivalOpensOnlyWhenOpenAndAnnouncesItOnce) {
  LogCapture log;
  // Survival starts closed in the fakes, so this press must neither change the page nor mark the
  // announcement as seen.
  pc.ActivateRow(79);
  EXPECT_EQ(pc.currentPage, 8) << "locked: nothing";
  EXPECT_FALSE(app.settings.progress.survival_announced);
  EXPECT_EQ(Saves(), 0);

  game.survivalAvailable = true;
  pc.ActivateRow(79);
  EXPECT_EQ(pc.currentPage, 20);
  EXPECT_TRUE(app.settings.progress.survival_announced);
  EXPECT_EQ(Saves(), 1);
  EXPECT_TRUE(Called(app.calls, "visions step"));
  // Pressed again from the extras page: it opens as before, but the flag is already set, so
  // nothing more is saved or logged.
  pc.currentPage = 8;
  pc.ActivateRow(79);
  EXPECT_EQ(pc.currentPage, 20);
  EXPECT_EQ(Saves(), 1) << "announced once";
  EXPECT_EQ(log.LinesStartingWith("survival: "),
            std::vector<std::string>{"survival: 1.1 menu promo dismissed and persisted"});
}

TEST_F(Extras, TheLoopLockClearsEveryUnlock) {
  LogCapture log;
  // 0x3FFFF has the lowest 18 bits set. The unlocks live twice, in the running game and in the
  // saved progress, so both are filled here and both have to be empty afterwards.
  game.loopBits = 0x3FFFF;
  game.finishedOnce = true;
  game.nightUnlocked = true;
  Settings::Progress& progress = app.settings.progress;
  progress.loops_reached = 0x3FFFF;
  progress.game_finished = true;
  progress.night_unlocked = true;
  progress.survival_announced = true;
  progress.archive = "voice:a,voice:b";
  // This and save_progress_taken mark steps already done. They are no unlocks, so the lock leaves
  // them as they are.
  progress.archive_backfill = 1;
  progress.save_progress_taken = true;
  game.archiveReached = {"voice:a", "voice:b"};
  pc.ActivateRow(103);
  EXPECT_EQ(game.loopBits, 0u);
  EXPECT_TRUE(game.archiveReached.empty()) << "the next floor would write it back";
  EXPECT_FALSE(game.finishedOnce);
  EXPECT_FALSE(game.nightUnlocked);
  EXPECT_EQ(progress.loops_reached, 0u);
  EXPECT_FALSE(progress.game_finished);
  EXPECT_FALSE(progress.night_unlocked);
  EXPECT_FALSE(progress.survival_announced);
  EXPECT_EQ(progress.archive, "");
  // Kept: the save still says finished, and neither its finish nor the
  // museum's backfill is taken again at the next start.
  EXPECT_TRUE(progress.save_progress_taken);
  EXPECT_EQ(progress.archive_backfill, 1);
  EXPECT_EQ(Saves(), 1);
  EXPECT_EQ(log.LinesStartingWith("loop browser: "),
            std::vector<std::string>{"loop browser: unlocks cleared from the Extras page"});
  // No loop bit and no finished game remain, which is the state where the row is disabled.
  EXPECT_FALSE(RowOf(8, 103).enabled) << "nothing left to lock";
}

TEST_F(Extras, TheCreditRowKeepsTheFocusAndOpensNothingHeadless) {
  // A headless run must not open a browser, yet the row still keeps the focus as it does in a
  // normal one.
  app.headless = true;
  pc.ActivateRow(186);
  EXPECT_TRUE(pc.KeepsFocusAfterAction());
  EXPECT_TRUE(app.calls.empty());
  app.headless = false;
  pc.ActivateRow(186);
  EXPECT_EQ(app.calls, std::vector<std::string>{"open https://source.invalid/halvane"});
  EXPECT_EQ(pc.currentPage, 8);
}

// ---------------------------------------------------------------- the closing sections

TEST_F(Extras, TheResetRowNeedsASaveInUse) {
  Item reset = RowOf(8, 37);
  EXPECT_EQ(reset.choices, std::vector<std::string>{"pc_reset_value"});
  EXPECT_EQ(reset.note, "pc_note_reset");
  EXPECT_TRUE(reset.enabled);
  EXPECT_TRUE(reset.confirms);
  EXPECT_EQ(reset.confirmText, "pc_dlg_reset");
  // The dialog starts on No, since a yes throws away the saved progress. The crosshair reset,
  // which loses far less, starts on Yes.
  EXPECT_FALSE(reset.confirmDefaultYes);

  game.saveInUse = false;
  reset = RowOf(8, 37);
  EXPECT_EQ(reset.choices, std::vector<std::string>{"pc_reset_done"});
  EXPECT_EQ(reset.note, "pc_note_reset_done");
  EXPECT_FALSE(reset.enabled);
  LogCapture log;
  // Pressed although the row is disabled: ActivateRow has to check for a save itself and not rely
  // on the row's flag.
  pc.ActivateRow(37);
  EXPECT_TRUE(game.calls.empty()) << "nothing to reset";
  EXPECT_TRUE(log.LinesStartingWith("save: ").empty());
}

TEST_F(Extras, TheResetLogsTheGamesAnswer) {
  for (const bool accepted : {true, false}) {
    // Made inside the loop, so each pass sees its own line alone. The game's calls are not cleared
    // and hold both resets at the end.
    LogCapture log;
    game.resetAccepted = accepted;
    pc.ActivateRow(37);
    EXPECT_EQ(log.LinesStartingWith("save: "),
              std::vector<std::string>{std::string("save: progress reset from the PC settings page (") +
                                       (accepted ? "accepted" : "failed") + ")"});
  }
  EXPECT_EQ(game.calls, (std::vector<std::string>{"reset progress", "reset progress"}));
}

TEST_F(Extras, TheSendLogRowFollowsTheReportState) {
  struct Case {
    int state;
    const char* key;
    bool enabled;
  };
  // The row is held while a report is being sent and after it was sent, so a log does not go out
  // twice. A failed one may be tried again, and a state outside the known ones, here 7, is treated
  // like 0.
  for (const Case c : {Case{0, "pc_send_log_value", true}, Case{1, "pc_send_log_sending", false},
                       Case{2, "pc_send_log_sent", false}, Case{3, "pc_send_log_failed", true},
                       Case{7, "pc_send_log_value", true}}) {
    app.logReportState = c.state;
    const Item send = RowOf(8, 38);
    EXPECT_EQ(send.choices, std::vector<std::string>{c.key}) << c.state;
    EXPECT_EQ(send.enabled, c.enabled) << c.state;
    EXPECT_TRUE(send.confirms);
    EXPECT_EQ(send.confirmText, "pc_dlg_send_log");
    EXPECT_EQ(send.note, "pc_note_send_log");
  }
}

TEST_F(Extras, SendingTwiceStartsOneUploadFromTheCurrentFolder) {
  // The first press puts the report into the sending state, so the second adds no entry. An entry
  // is the folder and the version; an empty crash folder becomes ".".
  pc.ActivateRow(38);
  pc.ActivateRow(38);  // while the first is being sent
  EXPECT_EQ(app.logReports, std::vector<std::string>{". 1.1.3"}) << "no crash folder: the working folder";
  // Set by hand, as the fake finishes no upload by itself; a failed state opens the row again.
  app.logReportState = 3;  // not sent: the player may try again
  app.crashFolder = "dumps";
  pc.ActivateRow(38);
  EXPECT_EQ(app.logReports, (std::vector<std::string>{". 1.1.3", "dumps 1.1.3"}));
  EXPECT_EQ(Saves(), 0);
}

// ---------------------------------------------------------------- page 9: the street question

class Street : public Extras {
 protected:
  // Runs after the constructor of Extras, so page 9 replaces the 8 set there. An offer of 1 is one
  // that waits for an answer.
  Street() {
    pc.currentPage = 9;
    game.streetOffer = 1;
  }
};

TEST_F(Street, SurvivalReplacesTheWalkAboveTierThree) {
  struct Case {
    int recordedTier, tierInForce;
    bool open;
    std::vector<int> rows;
  };
  // The tier recorded for the finished run counts if there is one, and -1 means none, so the tier
  // in force is used. Recorded 3 with 4 in force therefore keeps the walk, and -1 with 4 gives
  // survival. The tier must be above 3 and survival open; the last case fails on the second.
  for (const Case& c : {Case{4, 0, true, {77, 75}}, Case{3, 4, true, {74, 75}}, Case{-1, 4, true, {77, 75}},
                        Case{-1, 3, true, {74, 75}}, Case{4, 4, false, {74, 75}}}) {
    game.finishedRunTier = c.recordedTier;
    game.gamePlusTier = c.tierInForce;
    game.survivalAvailable = c.open;
    EXPECT_EQ(RowIds(9), c.rows) << c.recordedTier << " " << c.tierInForce << " " << c.open;
  }
  EXPECT_EQ(Titles(), std::vector<std::string>{"pc_street_question"});
  EXPECT_EQ(pc.PageTitle(), "pc_street_title");
  EXPECT_FALSE(pc.UsesSmallRows());
  const Item walk = RowOf(74);
  EXPECT_EQ(walk.label, "pc_street_walk");
  EXPECT_TRUE(walk.isAction);
  // One empty text: the label stands alone with no value beside it.
  EXPECT_EQ(walk.choices, std::vector<std::string>{""});
}

TEST_F(Street, WalkAndRestartAnswerTheOffer) {
  // The answer is written back into the offer: 2 is the walk, 3 the restart.
  pc.ActivateRow(74);
  EXPECT_EQ(game.streetOffer, 2);
  EXPECT_TRUE(game.closeMenuRequest);
  // An answered offer ignores further presses, so it is made pending again for the second row.
  game.streetOffer = 1;
  pc.ActivateRow(75);
  EXPECT_EQ(game.streetOffer, 3);
}

TEST_F(Street, TheSurvivalAnswerNeedsItOpenAndTheOfferPending) {
  LogCapture log;
  pc.ActivateRow(77);
  EXPECT_EQ(game.streetOffer, 1) << "not open: nothing";
  EXPECT_FALSE(game.survivalNightRequest);

  game.survivalAvailable = true;
  // Survival is open now, so the answered offer is the one thing that blocks the press. No night
  // is requested, and the announcement is not saved either.
  game.streetOffer = 3;  // answered already
  pc.ActivateRow(77);
  EXPECT_FALSE(game.survivalNightRequest);
  EXPECT_EQ(Saves(), 0);

  game.streetOffer = 1;
  pc.ActivateRow(77);
  EXPECT_TRUE(game.survivalNightRequest);
  // The survival answer requests the night and then answers the offer as a walk, so the player
  // goes out to the street where the night runs.
  EXPECT_EQ(game.streetOffer, 2) << "then the walk";
  EXPECT_TRUE(app.settings.progress.survival_announced);
  EXPECT_EQ(Saves(), 1);
  EXPECT_EQ(log.LinesStartingWith("survival: "),
            std::vector<std::string>{"survival: 1.1 menu promo dismissed and persisted"});
}

TEST_F(Street, PressedWithTheOfferAnsweredNothingChanges) {
  game.streetOffer = 2;
  // Row 109 belongs to the results form but is pressed here as well: it too must respect an answer
  // already given.
  for (int row : {74, 75, 109}) pc.ActivateRow(row);
  EXPECT_EQ(game.streetOffer, 2);
  EXPECT_FALSE(game.closeMenuRequest);
}

// ---------------------------------------------------------------- page 9: the results

class Results : public Street {
 protected:
  // Builds on the pending offer that Street sets. The finished timer on top of it turns page 9
  // from the question into the results. The times are in seconds: 1200.25 reads 20:00.25 and 1100
  // reads 18:20.00.
  Results() {
    game.speedrunFinished = true;
    PcSpeedrunResults& run = game.speedrunResults;
    run.mode = 1;
    run.realTime = 1234.5;
    run.gameTime = 1200.25;
    run.fromStart = true;
    run.best = 1100.0;
    run.previousBest = 1100.0;
  }
  // Replaces the splits with count new ones. Split m has a real time of 10 * (m + 1) and a game
  // time of 5 * (m + 1), so the two clocks differ on each row and a test can tell which one is
  // shown.
  void Splits(int count) {
    game.speedrunResults.splits.clear();
    for (int m = 0; m < count; ++m)
      game.speedrunResults.splits.push_back({"split " + std::to_string(m), 10.0 * (m + 1), 5.0 * (m + 1)});
  }
};

TEST_F(Results, TheRunSectionAndItsTimes) {
  struct Case {
    double seconds;
    const char* text;
  };
  // Times are cut to hundredths and not rounded: 3599.999 stays 59:59.99, where rounding would
  // give a full hour. The hour part appears from 3600 seconds on.
  for (const Case c : {Case{3599.999, "59:59.99"}, Case{3600.0, "1:00:00.00"}, Case{247.25, "4:07.25"}}) {
    game.speedrunResults.realTime = c.seconds;
    EXPECT_EQ(Shown(RowOf(9, 110)), c.text) << c.seconds;
  }
  EXPECT_EQ(RowIds(9), (std::vector<int>{109, 74, 110, 111, 112}));
  // The run has no splits here, yet their section still stands with its title and no rows.
  EXPECT_EQ(Titles(), (std::vector<std::string>{"pc_speedrun_run", "pc_speedrun_splits"}));
  EXPECT_EQ(pc.PageTitle(), "pc_speedrun_results");
  EXPECT_TRUE(pc.UsesSmallRows());
  EXPECT_EQ(Shown(RowOf(111)), "20:00.25");
  // The same row as the walk of the question form, under another label while the results are
  // shown.
  EXPECT_EQ(RowOf(74).label, "pc_speedrun_outside");
  EXPECT_TRUE(RowOf(109).isAction);
}

TEST_F(Results, TheBestRowSaysPartialBeforeNewBest) {
  struct Case {
    bool fromStart, newBest;
    double previous;
    const char* shown;
    const char* note;
  };
  // A run not timed from the start says partial even when it is also a new best. The note gives
  // the previous best, 1100 seconds or 18:20.00, and a dash if that is 0 or less. "\x1f-" needs no
  // split literal, since a dash is no hex digit.
  for (const Case c : {Case{false, true, 1100.0, "pc_speedrun_partial", "pc_note_speedrun_best\x1f" "18:20.00"},
                       Case{true, true, 1100.0, "pc_speedrun_new_best", "pc_note_speedrun_best\x1f" "18:20.00"},
                       Case{true, false, 1100.0, "18:20.00", "pc_note_speedrun_best\x1f" "18:20.00"},
                       Case{true, true, 0.0, "pc_speedrun_new_best", "pc_note_speedrun_best\x1f-"},
                       Case{true, true, -1.0, "pc_speedrun_new_best", "pc_note_speedrun_best\x1f-"}}) {
    game.speedrunResults.fromStart = c.fromStart;
    game.speedrunResults.newBest = c.newBest;
    game.speedrunResults.previousBest = c.previous;
    const Item best = RowOf(9, 112);
    EXPECT_EQ(Shown(best), c.shown) << c.fromStart << c.newBest;
    EXPECT_EQ(best.note, c.note) << c.previous;
  }
  // A best not known (the records could not be read) shows no time.
  game.speedrunResults.newBest = false;
  game.speedrunResults.best = 0.0;
  EXPECT_EQ(Shown(RowOf(9, 112)), "-");
}

TEST_F(Results, SplitTimesFollowTheTimersMode) {
  Splits(2);
  // Split rows are numbered from 3000, so 3001 is the second split: 20 seconds of real time in
  // mode 1 and, after the switch below, 10 seconds of game time in mode 2.
  EXPECT_EQ(Shown(RowOf(9, 3001)), "0:20.00");
  game.speedrunResults.mode = 2;
  const Item split = RowOf(9, 3001);
  EXPECT_EQ(Shown(split), "0:10.00") << "game time";
  EXPECT_EQ(split.label, "split 1");
  EXPECT_TRUE(Called(game.calls, "speedrun results 0"));
}

TEST_F(Results, TheTwentiethSplitGoesBelowTheRun) {
  // The second column holds 19 splits, ids 3000 to 3018. The twentieth opens another section under
  // the run in the first column, with the same title and the next id, 3019.
  Splits(19);
  std::vector<Page> pages = Build(9);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].column, 1);
  EXPECT_EQ(pages[1].items.size(), 19u);
  EXPECT_EQ(pages[1].items.back().id, 3018);

  Splits(20);
  pages = Build(9);
  // Must stop the test on failure, as the lines below read the third section.
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[1].items.size(), 19u);
  EXPECT_EQ(pages[2].title, "pc_speedrun_splits");
  EXPECT_EQ(pages[2].column, 0);
  ASSERT_EQ(pages[2].items.size(), 1u);
  EXPECT_EQ(pages[2].items[0].id, 3019);
  EXPECT_EQ(pages[2].items[0].label, "split 19");
}

TEST_F(Results, TheMenuRowReturnsToTheMenuAndSplitRowsDoNothing) {
  Splits(3);
  // The press must be judged by the current page, or the shared id would open a hall from the
  // results.
  pc.ActivateRow(3000);  // a split: shares its id with the first museum hall
  EXPECT_EQ(pc.currentPage, 9);
  pc.ActivateRow(109);
  EXPECT_TRUE(Called(game.calls, "return to menu"));
  // Returning to the menu also answers the offer, with the value for a restart. The results need a
  // pending offer, so the page falls back to the question.
  EXPECT_EQ(game.streetOffer, 3);
  EXPECT_EQ(RowIds(9), (std::vector<int>{74, 75})) << "answered: the question form";
}

TEST_F(Results, AStoppedTimerShowsTheQuestion) {
  // The results need a finished timer and a pending offer. Each is taken away in turn, and either
  // one missing gives the question form with its normal rows.
  game.speedrunFinished = false;
  EXPECT_EQ(RowIds(9), (std::vector<int>{74, 75}));
  game.speedrunFinished = true;
  game.streetOffer = 0;
  EXPECT_EQ(RowIds(9), (std::vector<int>{74, 75}));
  EXPECT_FALSE(pc.UsesSmallRows());
}

}  // namespace
}  // namespace hv::test
