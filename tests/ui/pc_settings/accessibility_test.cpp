// The accessibility page (14) on the fakes: its rows, the gyro rows'
// availability and notes, the nearest steps of the sensitivity and the field
// of view, each row's live effect, and the calibration row's action and
// states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/common/log_capture.h"
#include "ui/pc_settings/page_rig.h"

namespace hv::test {
namespace {

// Checks page 14 from both sides: what its rows show for a given state, and what a choice or a
// press changes. The tests put state straight into the fakes' fields, then either build the page
// again through RowOf or Build and compare the items, or go through ApplyChoice and ActivateRow
// and read the fakes, the log and the saves. Nothing is cached between the steps, so each RowOf
// reflects the fields as they stand at that moment. The live effects use a plain TEST instead of
// this fixture, because each case there needs fakes of its own.
class AccessibilityPage : public ::testing::Test, public PageRig {};

TEST_F(AccessibilityPage, TheRowsInOrder) {
  const std::vector<Page> pages = Build(14);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].title, "pc_accessibility");
  std::vector<int> ids;
  for (const Item& item : pages[0].items) ids.push_back(item.id);
  // Comparing whole vectors fixes the order and the number of rows, so a row that is added,
  // dropped or moved fails here.
  EXPECT_EQ(ids, (std::vector<int>{123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135}));

  // The choice index doubles as the stored flag: 0 is hold and 1 is toggle, which is why choosing
  // 1 on row 128 sets sprint_toggle in the live effects below.
  const Item sprint = RowOf(14, 128);
  EXPECT_EQ(sprint.label, "pc_sprint_mode");
  EXPECT_EQ(sprint.choices, (std::vector<std::string>{"pc_input_hold", "pc_input_toggle"}));
  EXPECT_EQ(RowOf(14, 124).choices.back(), "pc_subtitle_size_xlarge");
  EXPECT_EQ(RowOf(14, 131).value, 1) << "support prompts are shown by default";

  // The steps are uneven: 0.25 apart up to 1.50, then 0.50 up to 3.00, then 1.00. An index
  // therefore cannot be worked out by one division; it has to be searched for by distance.
  const Item sensitivity = RowOf(14, 133);
  EXPECT_EQ(sensitivity.choices, (std::vector<std::string>{"0.25", "0.50", "0.75", "1.00", "1.25", "1.50", "2.00",
                                                           "2.50", "3.00", "4.00"}));
  // Index 3 is "1.00", the factor that leaves the motion unscaled.
  EXPECT_EQ(sensitivity.value, 3);
  EXPECT_FALSE(sensitivity.wraps);

  // The second step is the offset 0, shown as a text key instead of a number. The other steps are
  // the offsets in their own digits.
  const Item fov = RowOf(14, 135);
  EXPECT_EQ(fov.choices, (std::vector<std::string>{"-10", "pc_rumble_original", "+10", "+20", "+30"}));
  EXPECT_EQ(fov.value, 1);
  EXPECT_FALSE(fov.wraps);

  // A single choice makes the row read like a button: there is nothing to step through, and the
  // text of that choice is what follows the calibration's state in the later tests.
  const Item calibrate = RowOf(14, 134);
  EXPECT_EQ(calibrate.label, "pc_gyro_calibrate");
  EXPECT_EQ(calibrate.choices, (std::vector<std::string>{"pc_gyro_calibrate_value"}));
  EXPECT_EQ(calibrate.note, "pc_note_gyro_calibrate");
  EXPECT_TRUE(calibrate.confirms);
  EXPECT_FALSE(calibrate.isAction) << "the question comes first";
  EXPECT_EQ(calibrate.confirmText, "pc_dlg_gyro_calibrate");
  // The question opens on its accepting answer, unlike the one of row 114 on page 10, which clears
  // stored unlocks.
  EXPECT_TRUE(calibrate.confirmDefaultYes);
  EXPECT_FALSE(calibrate.wraps);
}

TEST_F(AccessibilityPage, TheGyroRowsFollowTheModeAndTheCalibration) {
  // The sensitivity row only needs a gyro mode other than 0. The calibration row also needs state
  // to differ from 1, the running state, so mode 1 with state 1 keeps the sensitivity enabled and
  // disables the calibration.
  struct Case {
    int gyro, state;
    bool sensitivity, calibrate;
    const char* note;
    int shown;
  };
  // The last two cases hold modes outside the list. The shown value is clamped (5 shows 2, -1
  // shows 0) and the note falls back to the general one, but both rows stay enabled, because that
  // test looks at the stored number, which is not 0.
  for (const Case c : {Case{0, 0, false, false, "pc_note_gyro", 0}, Case{1, 0, true, true, "pc_note_gyro_camera", 1},
                       Case{2, 2, true, true, "pc_note_gyro_flashlight", 2},
                       Case{1, 1, true, false, "pc_note_gyro_camera", 1}, Case{0, 1, false, false, "pc_note_gyro", 0},
                       Case{5, 0, true, true, "pc_note_gyro", 2}, Case{-1, 0, true, true, "pc_note_gyro", 0}}) {
    // Written past ApplyChoice, which would clamp the mode: only this way do 5 and -1 reach the
    // page.
    app.settings.accessibility.gyro = c.gyro;
    pads.gyroState = c.state;
    EXPECT_EQ(RowOf(14, 133).enabled, c.sensitivity) << "gyro " << c.gyro << " state " << c.state;
    EXPECT_EQ(RowOf(14, 134).enabled, c.calibrate) << "gyro " << c.gyro << " state " << c.state;
    const Item mode = RowOf(14, 132);
    EXPECT_EQ(mode.note, c.note) << "gyro " << c.gyro;
    EXPECT_EQ(mode.value, c.shown) << "gyro " << c.gyro;
  }
}

// A stored value between the steps shows the nearest one; equal distances
// keep the lower index.
TEST_F(AccessibilityPage, StoredValuesShowTheNearestStep) {
  struct Fov {
    int stored;
    const char* shown;
  };
  // 16 is 4 away from +20 and 6 away from +10, so it shows +20. 5 and -5 are ties and take the
  // lower index: 5 falls to the offset 0, -5 falls to -10. 40 and -20 lie outside the steps and
  // show the end nearest to them.
  for (const Fov c : {Fov{40, "+30"}, Fov{5, "pc_rumble_original"}, Fov{-5, "-10"}, Fov{-20, "-10"}, Fov{16, "+20"},
                      Fov{0, "pc_rumble_original"}}) {
    app.settings.accessibility.field_of_view = c.stored;
    EXPECT_EQ(Shown(RowOf(14, 135)), c.shown) << "field of view " << c.stored;
  }
  struct Sensitivity {
    float stored;
    const char* shown;
  };
  // 0.6 is 0.10 from 0.50 and 0.15 from 0.75. The ties 0.375 and 3.5 are exact in binary floating
  // point, so they really test the tie rule and not a rounding error.
  for (const Sensitivity c : {Sensitivity{0.6f, "0.50"}, Sensitivity{0.375f, "0.25"}, Sensitivity{3.5f, "3.00"},
                              Sensitivity{3.6f, "4.00"}, Sensitivity{4.0f, "4.00"}}) {
    app.settings.accessibility.gyro_sensitivity = c.stored;
    EXPECT_EQ(Shown(RowOf(14, 133)), c.shown) << "sensitivity " << c.stored;
  }

  // The row gives index 4 for the stored 40, and applying that index replaces 40 with the step's
  // own 30.
  app.settings.accessibility.field_of_view = 40;
  pc.ApplyChoice(135, RowOf(14, 135).value);
  EXPECT_EQ(app.settings.accessibility.field_of_view, 30) << "choosing the shown step stores it";
  pc.ApplyChoice(135, 9);
  EXPECT_EQ(app.settings.accessibility.field_of_view, 30);
  // A negative index takes the first step. The loop above left 4.0 stored, so 0.25 can only come
  // from this call.
  pc.ApplyChoice(133, -2);
  EXPECT_FLOAT_EQ(app.settings.accessibility.gyro_sensitivity, 0.25f);
}

// Each row's change reaches what it drives, then takes the common end: one
// hand-over of the graphics block and one save.
TEST(AccessibilityLiveEffects, EachRowReachesWhatItDrives) {
  // One case is a row with the value chosen on it, the state before and the expectations after.
  // The lambdas capture nothing, which lets them convert to plain function pointers; whatever a
  // case needs has to live in the three fakes.
  struct Case {
    const char* name;
    int row, value;
    void (*setUp)(FakePcApp&, FakePcGame&, FakePcPads&);
    void (*check)(const FakePcApp&, const FakePcGame&, const FakePcPads&);
  };
  const Case cases[] = {
      {"captions on", 123, 1, [](FakePcApp&, FakePcGame&, FakePcPads&) {},
       [](const FakePcApp& a, const FakePcGame& g, const FakePcPads&) {
         EXPECT_TRUE(a.settings.accessibility.sound_captions);
         EXPECT_EQ(g.calls, (std::vector<std::string>{"captions on"}));
       }},
      {"captions off", 123, 2,
       [](FakePcApp& a, FakePcGame& g, FakePcPads&) {
         // The setting and the game both start with captions on, so switching off is a real
         // change. The chosen value is 2, which shows that not every value other than 0 counts as
         // on.
         a.settings.accessibility.sound_captions = true;
         g.soundCaptions = true;
       },
       [](const FakePcApp&, const FakePcGame& g, const FakePcPads&) {
         EXPECT_EQ(g.calls, (std::vector<std::string>{"captions off"}));
       }},
      {"house sprint off in the house", 127, 0,
       [](FakePcApp& a, FakePcGame& g, FakePcPads&) {
         a.settings.accessibility.house_sprint = true;
         g.houseSprint = true;
       },
       [](const FakePcApp&, const FakePcGame& g, const FakePcPads&) {
         EXPECT_FALSE(g.houseSprint);
         // Inside the house, switching the sprint off also resets the view effects; the next case
         // differs only in onStreet and expects no call.
         EXPECT_EQ(g.calls, (std::vector<std::string>{"reset view effects"}));
       }},
      {"house sprint off on the street", 127, 0,
       [](FakePcApp& a, FakePcGame& g, FakePcPads&) {
         a.settings.accessibility.house_sprint = true;
         g.houseSprint = true;
         g.onStreet = true;
       },
       [](const FakePcApp&, const FakePcGame& g, const FakePcPads&) {
         EXPECT_FALSE(g.houseSprint);
         EXPECT_TRUE(g.calls.empty()) << "the street's sprint keeps its view effects";
       }},
      {"house sprint on", 127, 1, [](FakePcApp&, FakePcGame&, FakePcPads&) {},
       [](const FakePcApp&, const FakePcGame& g, const FakePcPads&) {
         EXPECT_TRUE(g.houseSprint);
         EXPECT_TRUE(g.calls.empty());
       }},
      {"sprint toggle with zoom on hold", 128, 1,
       [](FakePcApp&, FakePcGame&, FakePcPads& p) { p.sprintLatched = p.zoomLatched = true; },
       [](const FakePcApp& a, const FakePcGame&, const FakePcPads& p) {
         EXPECT_TRUE(a.settings.accessibility.sprint_toggle);
         // One change on either row hands over both modes. That is why the zoom latch, set
         // beforehand, is released here although only the sprint row was touched.
         EXPECT_TRUE(p.sprintToggle);
         EXPECT_FALSE(p.zoomToggle);
         EXPECT_TRUE(p.sprintLatched) << "the sprint latch stays";
         EXPECT_FALSE(p.zoomLatched) << "zoom needs holding: its latch is released";
       }},
      {"sprint hold", 128, 0,
       [](FakePcApp& a, FakePcGame&, FakePcPads& p) {
         // The mirror of the case before: zoom is the one on toggle now, so its latch survives and
         // the sprint latch goes.
         a.settings.accessibility.sprint_toggle = true;
         a.settings.accessibility.zoom_toggle = true;
         p.sprintLatched = p.zoomLatched = true;
       },
       [](const FakePcApp&, const FakePcGame&, const FakePcPads& p) {
         EXPECT_FALSE(p.sprintToggle);
         EXPECT_TRUE(p.zoomToggle);
         EXPECT_FALSE(p.sprintLatched);
         EXPECT_TRUE(p.zoomLatched);
       }},
      {"zoom toggle", 129, 1,
       [](FakePcApp& a, FakePcGame&, FakePcPads& p) {
         a.settings.accessibility.sprint_toggle = true;
         p.sprintLatched = true;
       },
       [](const FakePcApp& a, const FakePcGame&, const FakePcPads& p) {
         EXPECT_TRUE(a.settings.accessibility.zoom_toggle);
         EXPECT_TRUE(p.sprintToggle);
         EXPECT_TRUE(p.zoomToggle);
         EXPECT_TRUE(p.sprintLatched);
       }},
      {"gyro flashlight", 132, 2, [](FakePcApp&, FakePcGame&, FakePcPads&) {},
       [](const FakePcApp& a, const FakePcGame&, const FakePcPads& p) {
         EXPECT_EQ(a.settings.accessibility.gyro, 2);
         EXPECT_EQ(p.gyroMode, 2);
       }},
      {"gyro past the list", 132, 7, [](FakePcApp&, FakePcGame&, FakePcPads&) {},
       [](const FakePcApp&, const FakePcGame&, const FakePcPads& p) { EXPECT_EQ(p.gyroMode, 2); }},
      {"gyro sensitivity", 133, 1, [](FakePcApp&, FakePcGame&, FakePcPads&) {},
       [](const FakePcApp& a, const FakePcGame&, const FakePcPads& p) {
         // Index 1 of the steps is "0.50". The setting and the pads must both receive the step's
         // value, not the index.
         EXPECT_FLOAT_EQ(a.settings.accessibility.gyro_sensitivity, 0.5f);
         EXPECT_FLOAT_EQ(p.gyroSensitivity, 0.5f);
       }},
      {"field of view", 135, 0, [](FakePcApp&, FakePcGame&, FakePcPads&) {},
       [](const FakePcApp& a, const FakePcGame& g, const FakePcPads&) {
         // Index 0 is the step -10. It is stored as a whole number and reaches the game as a
         // float.
         EXPECT_EQ(a.settings.accessibility.field_of_view, -10);
         EXPECT_FLOAT_EQ(g.fieldOfViewOffset, -10.0f);
       }},
      {"subtitle size", 124, 9, [](FakePcApp&, FakePcGame&, FakePcPads&) {},
       [](const FakePcApp& a, const FakePcGame& g, const FakePcPads&) {
         // The value 9 is clamped to the last size, index 2. The game gets no call for this row.
         EXPECT_EQ(a.settings.accessibility.subtitle_size, 2);
         EXPECT_TRUE(g.calls.empty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh fakes for each case keep calls, saves and latches from leaking into the next one. They
    // are declared before pc, so they also outlive it.
    FakePcApp app;
    FakePcGame game;
    FakePcPads pads;
    PcSettings pc(app, game, pads);
    // The state is written after pc was constructed, so pc has to read the settings when a choice
    // is applied and not rely on values taken in its constructor.
    c.setUp(app, game, pads);
    pc.ApplyChoice(c.row, c.value);
    c.check(app, game, pads);
    // Clamped values such as 7 and 9 take this path too: they are stored as a valid choice and
    // saved once.
    EXPECT_EQ(app.calls, (std::vector<std::string>{"graphics"}));
    EXPECT_EQ(app.saves, 1);
  }
}

TEST_F(AccessibilityPage, HidingTheSupportPromptsIsLoggedAndFollowed) {
  LogCapture log;
  pc.ApplyChoice(131, 0);
  EXPECT_FALSE(pc.SupportPromptsEnabled());
  pc.ApplyChoice(131, 1);
  EXPECT_TRUE(pc.SupportPromptsEnabled());
  EXPECT_EQ(log.LinesStartingWith("support: prompts "),
            (std::vector<std::string>{"support: prompts hidden", "support: prompts shown"}));
  // Reading the file into a fresh Settings shows that the choice reached the disk and not only the
  // settings in memory.
  Settings reread;
  ASSERT_TRUE(LoadSettings(app.path, reread));
  EXPECT_TRUE(reread.ui.support_prompts);
}

// ---------------------------------------------------------------- calibration

TEST_F(AccessibilityPage, CalibratingWithoutAMotionSensorFails) {
  // A mode other than 0 is needed to get as far as the sensor check; with the gyro off, the press
  // ends earlier and sets no failure.
  app.settings.accessibility.gyro = 1;
  LogCapture log;
  pc.ActivateRow(134);
  EXPECT_TRUE(pc.gyroCalibrationFailed);
  EXPECT_EQ(pads.calibrationStarts, 0);
  // These are the same texts as for the pads' state 3, but here they come from pc's own flag,
  // since no calibration was ever started.
  Item row = RowOf(14, 134);
  EXPECT_EQ(row.choices, (std::vector<std::string>{"pc_gyro_calibrate_failed"}));
  EXPECT_EQ(row.note, "pc_note_gyro_calibrate_failed");
  EXPECT_TRUE(row.enabled) << "another attempt may follow";
  pc.ActivateRow(134);
  EXPECT_EQ(log.Lines("warn"),
            (std::vector<std::string>{
                "input: gyro calibration asked for, but no connected gamepad has a motion sensor",
                "input: gyro calibration asked for, but no connected gamepad has a motion sensor"}))
      << "once per attempt";
  EXPECT_EQ(app.saves, 0);
  EXPECT_TRUE(app.calls.empty());

  // Opening the menu clears the flag, so an old failure is not shown again on the next visit.
  pc.OnMenuOpened();
  EXPECT_FALSE(pc.gyroCalibrationFailed);
  EXPECT_EQ(RowOf(14, 134).choices, (std::vector<std::string>{"pc_gyro_calibrate_value"}));
}

TEST_F(AccessibilityPage, ACalibrationRunsAndTheRowFollowsIt) {
  app.settings.accessibility.gyro = 2;
  pads.motionSensor = true;
  pc.gyroCalibrationFailed = true;  // an earlier attempt without a pad
  LogCapture log;
  pc.ActivateRow(134);
  EXPECT_FALSE(pc.gyroCalibrationFailed);
  EXPECT_EQ(pads.calibrationStarts, 1);
  EXPECT_EQ(log.LinesStartingWith("input: gyro calibration"),
            (std::vector<std::string>{"input: gyro calibration started"}));
  EXPECT_EQ(app.saves, 0) << "the input devices store the result";

  struct Case {
    int state;
    float progress;
    const char* text;
    std::string note;
  };
  // The character 0x1F parts the text key from its argument. The literals are split because a hex
  // escape takes in every hex digit that follows, so the digits of the percentage would become
  // part of it. The percentage is rounded, not cut off: 0.125 is 12.5 and shows 13.
  for (const Case& c : {Case{1, 0.0f, "pc_gyro_calibrating", "pc_note_gyro_calibrating\x1F" "0"},
                        Case{1, 0.5f, "pc_gyro_calibrating", "pc_note_gyro_calibrating\x1F" "50"},
                        Case{1, 0.125f, "pc_gyro_calibrating", "pc_note_gyro_calibrating\x1F" "13"},
                        Case{1, 1.0f, "pc_gyro_calibrating", "pc_note_gyro_calibrating\x1F" "100"},
                        Case{2, 1.0f, "pc_gyro_calibrated", "pc_note_gyro_calibrated"},
                        Case{3, 0.0f, "pc_gyro_calibrate_failed", "pc_note_gyro_calibrate_failed"},
                        Case{0, 0.0f, "pc_gyro_calibrate_value", "pc_note_gyro_calibrate"}}) {
    pads.gyroState = c.state;
    pads.gyroProgress = c.progress;
    const Item row = RowOf(14, 134);
    EXPECT_EQ(Shown(row), c.text) << "state " << c.state << " progress " << c.progress;
    EXPECT_EQ(row.note, c.note) << "state " << c.state << " progress " << c.progress;
  }
  // The loop ended on state 0, so the running state is set again before asking for the interval.
  pads.gyroState = 1;
  EXPECT_EQ(pc.RefreshInterval(), 3) << "the page follows a running calibration";
}

TEST_F(AccessibilityPage, WithTheGyroOffTheCalibrationDoesNothing) {
  // With a sensor present, the mode is the only thing left that can stop the press.
  pads.motionSensor = true;
  LogCapture log;
  pc.ActivateRow(134);
  EXPECT_EQ(pads.calibrationStarts, 0);
  EXPECT_FALSE(pc.gyroCalibrationFailed);
  EXPECT_TRUE(log.LinesStartingWith("input: gyro").empty());

  pc.ApplyChoice(134, 1);  // a value on the calibration row changes nothing
  // Unlike the rows in the live effects, this one does not reach the common end, so not even a
  // save happens.
  EXPECT_EQ(app.saves, 0);
  EXPECT_EQ(pads.calibrationStarts, 0);
}

}  // namespace
}  // namespace hv::test
