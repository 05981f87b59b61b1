// The script's checks: each kind's description and rule over a fake game,
// the outcome lines and counters, the rumble record through real virtual
// pads, and the session-state comparison.
#include "game/script_devices/expectations.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "input/pads/gamepad_list.h"
#include "input/pads/virtual_pads.h"
#include "platform/sdl_gamepad.h"
#include "support/common/log_capture.h"

namespace hv::game {
namespace {

// Answers the checks' questions from plain fields, so a test sets a state and Expect reads it back
// through ExpectWorld. The defaults stand for a game that has nothing to show: no body, no audio
// answer, no unlock mask, no UI and an empty session text. The table tests rely on those defaults,
// since their wanted descriptions spell them out, so changing one changes the expected lines
// below.
struct FakeWorld : ExpectWorld {
  float rate = 0.0f;
  int body = -1;
  // Three states: no value means nothing can answer, false means nothing is alive, and true means
  // that aliveId alone is alive.
  std::optional<bool> eventAlive;
  std::uint32_t aliveId = 0;
  bool tracking = false;
  std::optional<std::uint32_t> unlockMask;
  std::optional<UiView> ui;
  std::string session;

  float MovementRate() override { return rate; }
  // Just "hat" can be present. Another name such as "coat" gives -1, which the check prints as
  // "missing" whatever body holds.
  int BodyVisibility(std::string_view name) override { return name == "hat" ? body : -1; }
  std::optional<bool> EventAlive(std::uint32_t id) override {
    if (!eventAlive) return std::nullopt;
    return *eventAlive && id == aliveId;
  }
  bool LoopUnlockTracking() override { return tracking; }
  // Bit n stands for loop browser entry n, so 0x8 unlocks entry 3 and leaves entry 2 locked.
  std::optional<std::uint32_t> LoopUnlockMask() override { return unlockMask; }
  std::optional<UiView> Ui() override { return ui; }
  int CrosshairShape() override { return 2; }
  std::string SessionState() override { return session; }
};

// One row of a check table. The first word is the kind and the rest are its arguments, with the
// numbers held apart as Expect takes them. The description is the log line after its head, and a
// failing row also carries " (wanted N)", where N is the first number or nothing when the row has
// none.
struct Case {
  std::vector<std::string> words;
  std::vector<float> numbers;
  bool pass;
  std::string description;
};

// Runs one check and returns its log line without the "expect ok/FAILED frame 5: " head.
std::string RunOne(Expectations& e, const Case& c, FakeWorld& w, const InputState& in, bool& pass) {
  // The capture lives for one call, so the lines it returns belong to this check alone.
  test::LogCapture log;
  pass = e.Expect(c.words, c.numbers, 5, w, in);
  const std::vector<std::string> lines = log.Lines();
  // A check must log exactly one line. With another count the text returned here matches no
  // description, so the caller's comparison fails and shows the count instead of indexing an empty
  // vector.
  if (lines.size() != 1) return "lines: " + std::to_string(lines.size());
  const std::string& line = lines[0];
  // The head is picked from the returned result, so a log line that disagrees with the return
  // value keeps its head and fails the caller's comparison.
  const std::string head = pass ? "expect ok frame 5: " : "expect FAILED frame 5: ";
  return line.rfind(head, 0) == 0 ? line.substr(head.size()) : line;
}

// Runs the table over an empty game with one Expectations, so the counters at the end cover the
// whole run. Result and text are compared separately, because a check can fail for the wrong
// reason and still return false.
TEST(ExpectationsTest, KindsDescribeTheirStateAndApplyTheirRule) {
  // Infinity and NaN stand in for wanted numbers that cannot be turned into an integer. Their rows
  // must fail and still print the value, as "inf" and "nan".
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  FakeWorld w;
  InputState in;
  in.raw = 0x2;  // cross down
  // Cross is down in raw but not in held, so the same button name must give 1 for one kind and 0
  // for the other.
  in.held = 0;
  // Slightly off (0, 1) to exercise the stick tolerance. Wanting (0, 1) passes with an error of
  // 0.01 on both axes, wanting (0, 0.9) fails by 0.09, and a third number of 0.5 widens the
  // tolerance enough to pass that same pair.
  in.move = {0.01f, 0.99f};
  // Some rows fail although the printed value equals the wanted one: "rawpressed bogus" reads 0
  // and wants 0, but an unknown button name never passes here. Whole-number kinds drop the
  // fraction, so "ocho" wanting 0.9 passes at state 0. Event ids are hexadecimal and must fit 32
  // bits, which "123456789" with its nine digits does not. With no unlock tracking, entry 3 counts
  // as unlocked.
  const std::vector<Case> cases = {
      {{"held", "cross"}, {1}, false, "held cross is 0 (word 0x0) (wanted 1)"},
      {{"raw", "cross"}, {1}, true, "raw cross is 1 (word 0x2)"},
      {{"raw", "square"}, {}, true, "raw square is 0 (word 0x2)"},
      {{"held", "action"}, {}, true, "held action is 0 (word 0x0)"},
      {{"rawpressed", "bogus"}, {0}, false, "rawpressed bogus is 0 (word 0x0) (wanted 0)"},
      {{"lstick"}, {0, 1}, true, "lstick (0.010 0.990)"},
      {{"lstick"}, {0, 0.9f}, false, "lstick (0.010 0.990) (wanted 0)"},
      {{"lstick"}, {0, 0.9f, 0.5f}, true, "lstick (0.010 0.990)"},
      {{"rstick"}, {}, true, "rstick (0.000 0.000)"},
      {{"moverate"}, {}, true, "movement rate 0.000"},
      {{"moverate"}, {12.5f}, false, "movement rate 0.000 (wanted 12.5)"},
      {{"moverate"}, {0.5f, 0.5f}, true, "movement rate 0.000"},
      {{"pccursor"}, {3}, false, "PC settings selection sounds -1 (wanted 3)"},
      {{"body", "hat"}, {-1}, true, "body hat missing"},
      {{"body", "coat"}, {0}, false, "body coat missing (wanted 0)"},
      {{"pads"}, {0}, true, "0 gamepads open"},
      {{"pads"}, {-1}, false, "0 gamepads open (wanted -1)"},
      {{"pads"}, {nan}, false, "0 gamepads open (wanted nan)"},
      {{"eventid", "zz"}, {1}, false, "event 'zz' is not a hexadecimal id (wanted 1)"},
      {{"eventid", "123456789"}, {0}, false, "event '123456789' is not a hexadecimal id (wanted 0)"},
      {{"eventid", "0x1234"}, {}, true, "event 0x1234 not alive"},
      {{}, {}, false, "unknown expectation '' (wanted )"},
      {{"jump"}, {1}, false, "unknown expectation 'jump' (wanted 1)"},
      {{"ocho"}, {inf}, false, "ocho state 0 visible 0 killed 0 (wanted inf)"},
      {{"ocho"}, {0.9f}, true, "ocho state 0 visible 0 killed 0"},
      {{"unlocked"}, {3, 1}, true, "loop browser entry 3 unlocked"},
      {{"speech"}, {1}, false, "speech 0 (wanted 1)"},
      {{"menu"}, {}, true, "menu closed"},
      {{"dialog", "none"}, {}, true, "dialog none focus 0"},
      {{"pcabsent", "vsync"}, {}, false, "PC setting vsync absent (wanted )"},
      {{"pcvaluekey", "vsync", "missing"}, {}, false, "PC setting vsync holds missing (wanted )"},
      {{"pcdonate"}, {-1}, true, "PC settings donations -1"},
      {{"prompts", "keyboard"}, {}, true, "option menu prompts keyboard"},
      {{"subtitles"}, {-1}, true, "subtitle language -1"},
      {{"mirrorbits"}, {0}, true, "mirror bits 0x0"},
      {{"intercom"}, {}, true, "intercom not shown"},
      {{"night"}, {}, true, "vudodede devev locked"},
  };
  Expectations e;
  int failures = 0;
  for (const Case& c : cases) {
    bool pass = false;
    const std::string line = RunOne(e, c, w, in, pass);
    EXPECT_EQ(pass, c.pass) << line;
    EXPECT_EQ(line, c.description);
    // Counted from the returned results, so the comparison with Failed() below checks the counter
    // against what the callers were told.
    failures += pass ? 0 : 1;
  }
  // Unknown kinds and the row without words count as well, so a misspelt check in a script cannot
  // pass unnoticed.
  EXPECT_EQ(e.Counted(), static_cast<int>(cases.size()));
  EXPECT_EQ(e.Failed(), failures);
}

// A survival night's counts: at least the wanted number (1 when none is
// given); a word the night does not know, or no night at all, fails.
struct NightWorld : FakeWorld {
  // Cleared in the middle of the test to turn the same world into a game without a survival night.
  bool night = true;
  // No value and 0 are different answers. "fallen" is counted and stands at 0, so wanting 0
  // passes, while "sleep" has no count and fails even when 0 is wanted.
  std::optional<std::int32_t> SurvivalCount(std::string_view fact) override {
    if (!night) return std::nullopt;
    if (fact == "kills") return 3;
    if (fact == "fallen") return 0;
    return std::nullopt;
  }
};

// With 3 kills, wanting 3 passes and wanting 4 fails. A row without a number wants at least 1,
// which is why "fallen" at 0 fails there but passes when 0 is asked for outright. A NaN is no
// usable wanted number and fails.
TEST(ExpectationsTest, SurvivalCountsPassFromTheWantedNumberOn) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  NightWorld w;
  InputState in;
  const std::vector<Case> cases = {
      {{"survival", "kills"}, {}, true, "survival kills 3"},
      {{"survival", "kills"}, {3}, true, "survival kills 3"},
      {{"survival", "kills"}, {4}, false, "survival kills 3 (wanted 4)"},
      {{"survival", "kills"}, {nan}, false, "survival kills 3 (wanted nan)"},
      {{"survival", "fallen"}, {}, false, "survival fallen 0 (wanted )"},
      {{"survival", "fallen"}, {0}, true, "survival fallen 0"},
      {{"survival", "sleep"}, {0}, false, "survival sleep not counted (no night, or no such count) (wanted 0)"},
  };
  Expectations e;
  for (const Case& c : cases) {
    bool pass = false;
    const std::string line = RunOne(e, c, w, in, pass);
    EXPECT_EQ(pass, c.pass) << line;
    EXPECT_EQ(line, c.description);
  }
  w.night = false;
  // Starts true, so the EXPECT_FALSE below proves that the check returned false and not that the
  // variable was left alone.
  bool pass = true;
  // The wanted number is 0, which a real count would always reach, so the failure can come only
  // from the night being absent.
  EXPECT_EQ(RunOne(e, {{"survival", "kills"}, {0}, false, ""}, w, in, pass),
            "survival kills not counted (no night, or no such count) (wanted 0)");
  EXPECT_FALSE(pass);
}

// A game on its way: its step, floor, cutscenes, saves, credits and the
// prompt its label shows.
struct ProgressWorld : ExpectWorld {
  // No step is known yet. It is printed as -1 and does not pass a check for 15.
  int step = -1;
  std::string floor;
  SaveView saves;
  bool credits = false;
  // No value means the label has no texture yet, while an empty string means the label shows its
  // own button, which the check calls "data". The test needs both, so the two must not be merged.
  std::optional<std::string> label;
  std::optional<std::string> LabelPrompt() override { return label; }
  int ControllerStep() override { return step; }
  std::string FloorName() override { return floor; }
  // The cutscene's name picks its state, so the table can reach the four states without a setter.
  // An unlisted name such as "d_gone" is "missing".
  std::string DemoState(std::string_view name) override {
    return name == "d_on" ? "playing" : name == "d_end" ? "finished" : name == "d_new" ? "loaded" : "missing";
  }
  SaveView Saves() override { return saves; }
  bool CreditsRunning() override { return credits; }
};

// Each row starts from a fresh world, changes what it needs and runs one check. Step numbers lose
// their fraction, so wanting 15.7 passes at step 15. A floor or step check without a wanted value
// fails in these states.
TEST(ExpectationsTest, TheRouteIsCheckedByStepFloorCutsceneSaveAndCredits) {
  struct ProgressCase {
    std::function<void(ProgressWorld&)> set;
    Case check;
  };
  // The one complete save that passes for "f000". The rows below copy it and spoil a single field,
  // so each failure has one cause. The lambdas capture it by reference, so it has to stay in scope
  // until the loop over the cases has finished.
  const SaveView written{.on = true, .lastFailed = false, .slot = 0, .slotFile = true, .floor = "f000"};
  const std::vector<ProgressCase> cases = {
      {[](ProgressWorld&) {}, {{"step"}, {15}, false, "controller step -1 (wanted 15)"}},
      {[](ProgressWorld& w) { w.step = 15; }, {{"step"}, {15.7f}, true, "controller step 15"}},
      {[](ProgressWorld& w) { w.step = 15; }, {{"step"}, {}, false, "controller step 15 (wanted )"}},
      {[](ProgressWorld&) {}, {{"floor"}, {}, false, "floor none (wanted )"}},
      {[](ProgressWorld& w) { w.floor = "f010"; }, {{"floor", "f010"}, {}, true, "floor f010"}},
      {[](ProgressWorld& w) { w.floor = "f010"; }, {{"floor", "f000"}, {}, false, "floor f010 (wanted )"}},
      {[](ProgressWorld&) {}, {{"demo", "d_on", "playing"}, {}, true, "demo d_on playing"}},
      {[](ProgressWorld&) {}, {{"demo", "d_end", "finished"}, {}, true, "demo d_end finished"}},
      {[](ProgressWorld&) {}, {{"demo", "d_new", "finished"}, {}, false, "demo d_new loaded (wanted )"}},
      {[](ProgressWorld&) {}, {{"demo", "d_gone", "finished"}, {}, false, "demo d_gone missing (wanted )"}},
      {[](ProgressWorld&) {}, {{"save", "f000"}, {}, false, "save slot 0 off (floor none) (wanted )"}},
      {[&](ProgressWorld& w) { w.saves = written; }, {{"save", "f000"}, {}, true, "save slot 0 written (floor f000)"}},
      {[&](ProgressWorld& w) { w.saves = written; }, {{"save", "f010"}, {}, false,
                                                       "save slot 0 written (floor f000) (wanted )"}},
      {[&](ProgressWorld& w) {
         w.saves = written;
         // The slot file is still there, yet the line says "failed": a failed last write outranks
         // a file left from an earlier one.
         w.saves.lastFailed = true;
       },
       {{"save", "f000"}, {}, false, "save slot 0 failed (floor f000) (wanted )"}},
      {[&](ProgressWorld& w) {
         w.saves = written;
         // Saving is on and nothing failed, but without the slot file the save is reported as
         // "missing" and does not pass.
         w.saves.slotFile = false;
       },
       {{"save", "f000"}, {}, false, "save slot 0 missing (floor f000) (wanted )"}},
      {[&](ProgressWorld& w) {
         w.saves = written;
         // The wanted floor in this row is empty too, and the check must still fail. Two empty
         // names do not count as a match, so a save without a floor cannot pass by accident.
         w.saves.floor.clear();
       },
       {{"save", ""}, {}, false, "save slot 0 none (floor none) (wanted )"}},
      {[](ProgressWorld&) {}, {{"credits"}, {1}, false, "credits not running (wanted 1)"}},
      {[](ProgressWorld& w) { w.credits = true; }, {{"credits"}, {1}, true, "credits running"}},
      {[](ProgressWorld& w) { w.credits = true; }, {{"credits"}, {0}, false, "credits running (wanted 0)"}},
      // The label's prompt: nothing before its texture is loaded (which no
      // word passes), "data" for its own button, else the painted prompt.
      {[](ProgressWorld&) {}, {{"prompt", "data"}, {}, false, "label prompt nothing (wanted )"}},
      {[](ProgressWorld&) {}, {{"prompt", "nothing"}, {}, false, "label prompt nothing (wanted )"}},
      {[](ProgressWorld& w) { w.label = ""; }, {{"prompt", "data"}, {}, true, "label prompt data"}},
      {[](ProgressWorld& w) { w.label = "rs"; }, {{"prompt", "rs"}, {}, true, "label prompt rs"}},
      {[](ProgressWorld& w) { w.label = "rs"; }, {{"prompt", "data"}, {}, false, "label prompt rs (wanted )"}},
  };
  for (const ProgressCase& c : cases) {
    // World and counters are new for each row, so nothing set by one lambda reaches the next and
    // Failed() is exactly 0 or 1.
    ProgressWorld w;
    c.set(w);
    Expectations e;
    test::LogCapture log;
    const bool pass = e.Expect(c.check.words, c.check.numbers, 5, w, InputState{});
    // Stops the test when the count is wrong, since the lines below index the first entry.
    ASSERT_EQ(log.Lines().size(), 1u);
    const std::string head = pass ? "expect ok frame 5: " : "expect FAILED frame 5: ";
    EXPECT_EQ(pass, c.check.pass) << log.Lines()[0];
    EXPECT_EQ(log.Lines()[0], head + c.check.description);
    EXPECT_EQ(e.Failed(), pass ? 0 : 1);
  }
}

// The counterpart of the empty game: body, event, unlock mask and UI all answer here. Several rows
// repeat a check from the first table with the opposite result, which shows that it reads the
// state and does not just fall back to a default.
TEST(ExpectationsTest, TheGameUiAndTheLoopUnlocksAnswerWhenPresent) {
  FakeWorld w;
  w.body = 1;
  w.eventAlive = true;
  // The script's word "4660" is read as hexadecimal, so the matching id is 0x4660 and not decimal
  // 4660.
  w.aliveId = 0x4660;
  w.tracking = true;
  // Bit 3 alone is set. Entry 3 is unlocked and entry 2 locked, and an entry of -1 wraps to
  // 4294967295, which lies outside the mask and reads as locked.
  w.unlockMask = 0x8;
  UiView ui;
  ui.speaking = true;
  // The pair 3 3 passes against this value, while a lone 3 or no number fails, so the second
  // number takes part in the rule.
  ui.pc.selectionSounds = 3;
  PcRowView vsync;
  vsync.key = "vsync";
  // Differs from the key on purpose: "pcrow" compares the label "V-Sync", while the other setting
  // checks find the row by its key "vsync".
  vsync.label = "V-Sync";
  vsync.valueKeys = {"off", "on"};
  // Indexes valueKeys, so the held value is "on" and "pcvalue" prints "1 (on)".
  vsync.valueIndex = 1;
  vsync.shownText = "On";
  PcRowView upscaler;
  upscaler.key = "pc_upscaler";
  // Has spaces in it, so the script delivers it as several words. The check passes for the whole
  // note and fails for its first word alone.
  upscaler.note = "DLSS: Nvngx_dlss.dll is missing.";
  ui.pc.rows = {vsync, upscaler};
  ui.pc.cursorRow = 0;
  ui.pc.editingKey = "vsync";
  // Differs from the row's valueIndex of 1. While the row is being edited "pcshown" reports this
  // 0, and "pcvalue" still reports the held 1.
  ui.pc.editingIndex = 0;
  ui.pc.screen = "armory";
  // Stores a copy, so the view has to be filled in completely before this line.
  w.ui = ui;
  const InputState in;
  const std::vector<Case> cases = {
      {{"body", "hat"}, {1}, true, "body hat visible"},
      {{"eventid", "4660"}, {1}, true, "event 0x4660 alive"},
      {{"unlocked"}, {3, 1}, true, "loop browser entry 3 unlocked"},
      {{"unlocked"}, {2, 1}, false, "loop browser entry 2 locked (wanted 2)"},
      {{"unlocked"}, {-1, 0}, true, "loop browser entry 4294967295 locked"},
      {{"pccursor"}, {3}, false, "PC settings selection sounds 3 (wanted 3)"},
      {{"pccursor"}, {3, 3}, true, "PC settings selection sounds 3"},
      {{"pccursor"}, {}, false, "PC settings selection sounds 3 (wanted )"},
      {{"speech"}, {1}, true, "speech 1"},
      {{"pcabsent", "vsync"}, {}, false, "PC setting vsync present (wanted )"},
      {{"pcabsent", "hdr"}, {}, true, "PC setting hdr absent"},
      {{"pcabsentvalue", "vsync", "adaptive"}, {}, true, "PC setting vsync does not list adaptive"},
      {{"pcvaluekey", "vsync", "on"}, {}, true, "PC setting vsync holds on"},
      {{"pcrow", "V-Sync"}, {}, true, "PC settings cursor on V-Sync"},
      {{"pcvalue", "vsync"}, {1}, true, "PC setting vsync = 1 (on)"},
      {{"pcshown", "vsync", "On"}, {0}, true, "PC setting vsync shows 0 (On), greyed 0, note off"},
      {{"pcenabled", "vsync"}, {1}, true, "PC setting vsync enabled"},
      {{"pcnote", "hdr", "x"}, {}, false, "PC setting hdr note missing (wanted )"},
      // A note of several words is written out word by word.
      {{"pcnote", "pc_upscaler", "DLSS:", "Nvngx_dlss.dll", "is", "missing."}, {}, true,
       "PC setting pc_upscaler note DLSS: Nvngx_dlss.dll is missing."},
      {{"pcnote", "pc_upscaler", "DLSS:"}, {}, false, "PC setting pc_upscaler note DLSS: Nvngx_dlss.dll is missing. (wanted )"},
      {{"pctab", "none"}, {}, true, "PC settings tab none, strip 0"},
      {{"pcscreen", "armory"}, {}, true, "PC page shows armory"},
      {{"pcscreen", "rows"}, {}, false, "PC page shows armory (wanted )"},
      {{"crosshair"}, {2}, true, "crosshair shape 2"},
      {{"crosshair"}, {0}, false, "crosshair shape 2 (wanted 0)"},
  };
  Expectations e;
  for (const Case& c : cases) {
    bool pass = false;
    const std::string line = RunOne(e, c, w, in, pass);
    EXPECT_EQ(pass, c.pass) << line;
    EXPECT_EQ(line, c.description);
  }
}

TEST(ExpectationsTest, WantedValuesPrintInTheirShortestForm) {
  FakeWorld w;
  const InputState in;
  Expectations e;
  test::LogCapture log;
  // The rate stays 0, so these checks all fail and print their wanted number. 0.1 must come out as
  // "0.1" and not as the longer decimal expansion that the nearest float really has.
  for (float n : {1.0f, 0.5f, 12.5f, 0.1f}) e.Expect({"moverate"}, {n}, 9, w, in);
  EXPECT_EQ(log.LevelLines(), (std::vector<std::string>{
                                  "error expect FAILED frame 9: movement rate 0.000 (wanted 1)",
                                  "error expect FAILED frame 9: movement rate 0.000 (wanted 0.5)",
                                  "error expect FAILED frame 9: movement rate 0.000 (wanted 12.5)",
                                  "error expect FAILED frame 9: movement rate 0.000 (wanted 0.1)",
                              }));
}

// An empty argument compares the session text with the saved one and "save" stores it. Three
// comparisons are made, at frames 7, 9 and 10, and the first and last of them fail, which gives
// the final counts of 3 and 2.
TEST(ExpectationsTest, SessionStateComparesLineByLine) {
  FakeWorld w;
  w.session = "floor f000\nloop 1\n";
  Expectations e;
  {
    test::LogCapture log;
    // Nothing is saved yet, so both current lines differ and the saved side is shown as "(none)".
    e.CompareSessionState(w, "", 7);
    EXPECT_TRUE(log.Contains("expect FAILED frame 7: session state, 2 lines differ (nothing saved)"));
    EXPECT_TRUE(log.Contains("session state differs: saved '(none)' now 'floor f000'"));
  }
  EXPECT_EQ(e.Counted(), 1);
  EXPECT_EQ(e.Failed(), 1);

  e.CompareSessionState(w, "save", 8);
  EXPECT_EQ(e.Counted(), 1) << "a save counts nothing";
  {
    test::LogCapture log;
    e.CompareSessionState(w, "", 9);
    EXPECT_TRUE(log.Contains("expect ok frame 9: session state as saved (2 lines)"));
  }
  // "loop 1" becomes "loop 2", which is the one difference reported.
  w.session = "floor f000\nloop 2\nunfinished";  // text after the last line end is not a line
  {
    test::LogCapture log;
    e.CompareSessionState(w, "", 10);
    // The differing lines are logged before the verdict, and the order is part of what is
    // compared.
    EXPECT_EQ(log.Lines("error"), (std::vector<std::string>{
                                      "session state differs: saved 'loop 1' now 'loop 2'",
                                      "expect FAILED frame 10: session state, 1 lines differ",
                                  }));
  }
  // A game UI adds its speech line to the dump.
  w.ui = UiView{};
  e.CompareSessionState(w, "save", 11);
  // The UI's line is appended straight to the session text. That text does not end in a line break
  // here, so "unfinished" and "ui speech" run together.
  EXPECT_EQ(e.SavedState(), "floor f000\nloop 2\nunfinishedui speech: 0\n");
  EXPECT_EQ(e.Counted(), 3);
  EXPECT_EQ(e.Failed(), 2);
}

// The record holds a current level, a peak per motor and a call count. A check reads them, then
// sets the peaks to the current level and the count to 0, so the order of the checks below
// matters.
TEST(ExpectationsTest, RumbleChecksReadAndResetTheVirtualPadsRecord) {
  // Comes before SDL_Init, so that pads plugged into the machine are kept out from the start.
  DisableRealJoysticks();
  ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  {
    // The inner scope destroys the virtual pads before SDL_Quit runs.
    VirtualPads pads;
    ASSERT_TRUE(pads.Attach(0, "ps5"));
    sdl::Gamepad* pad = sdl::OpenGamepad(pads.Id(0));
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(sdl::RumbleGamepad(pad, 65535, 0, 100));
    // The log shows levels from 0 to 255: 65535 reads as 255, 25700 as 100 and 2570 as 10. After
    // both calls the level is (100 10), and the peak is (255 10), taken for each motor on its own.
    ASSERT_TRUE(sdl::RumbleGamepad(pad, 25700, 2570, 100));
    FakeWorld w;
    const InputState in;
    Expectations e;
    e.SetDevices(nullptr, &pads);
    test::LogCapture log;
    // The numbers are the slot and the wanted peaks of the two motors. This first check uses up
    // the peak of 255.
    EXPECT_TRUE(e.Expect({"rumble"}, {0, 255, 10}, 3, w, in));
    EXPECT_FALSE(e.Expect({"rumble"}, {0, 255, 10}, 4, w, in)) << "the peaks fell to the level at the first check";
    // No call came since the last check, but the level still held counts as the peak, so (100 10)
    // passes with 0 calls.
    EXPECT_TRUE(e.Expect({"rumble"}, {0, 100, 10}, 5, w, in));
    EXPECT_FALSE(e.Expect({"norumble"}, {0}, 6, w, in));
    EXPECT_FALSE(e.Expect({"rumble"}, {4, 0, 1}, 7, w, in)) << "no pad in slot 4";
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "expect ok frame 3: pad 0 rumble now (100 10), peak (255 10), 2 calls",
                               "expect FAILED frame 4: pad 0 rumble now (100 10), peak (100 10), 0 calls (wanted 0)",
                               "expect ok frame 5: pad 0 rumble now (100 10), peak (100 10), 0 calls",
                               "expect FAILED frame 6: pad 0 rumble now (100 10), peak (100 10), 0 calls (wanted 0)",
                               "expect FAILED frame 7: pad 4 rumble now (0 0), peak (0 0), 0 calls (wanted 4)",
                           }));
    // Stopping the motors lowers the level and not the recorded peak. The next check therefore
    // fails once, and by resetting the peak it lets the one after it pass.
    sdl::RumbleGamepad(pad, 0, 0, 0);
    EXPECT_FALSE(e.Expect({"norumble"}, {0}, 8, w, in)) << "the peak still holds the earlier level";
    EXPECT_TRUE(e.Expect({"norumble"}, {0}, 9, w, in));
    sdl::CloseGamepad(pad);
  }
  SDL_Quit();
}

}  // namespace
}  // namespace hv::game
