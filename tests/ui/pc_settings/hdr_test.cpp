// The HDR page (19) and its calibration and look-preview overlays on the
// fakes: the rows, what choosing them hands the renderer, the see-through
// rule, and the overlays' steps and input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "support/common/log_capture.h"
#include "ui/pc_settings/page_rig.h"

namespace hv {
namespace {

using game::PcSettingsSource;
using Item = PcSettingsSource::Item;
using Page = PcSettingsSource::Page;
using testing::ElementsAre;
using testing::IsEmpty;

// Drives the settings source on page 19 over fakes: rows are built from the display settings, a
// choice or an overlay input writes those settings, and the fake app records the renderer calls,
// the grading it was handed and the number of saves. The calibration and the look preview open
// through rows 150 and 152 and keep their place in hdrCalibrationMode and hdrCalibrationStep. They
// answer while HDR is on in the settings, Windows HDR is on and page 19 is current, so tests that
// expect an answer call HdrInForce first. Table cases build a fresh rig, since settings, calls and
// counters carry over.
struct HdrRig : test::PageRig {
  // Refers into the base rig's app, which is constructed before this member, so a write through d
  // is what the next built row shows.
  Settings::Display& d = app.settings.display;

  HdrRig() { pc.currentPage = 19; }
  // Sets the two switches; the third condition, page 19, already holds from the constructor.
  void HdrInForce() {
    d.hdr = true;
    app.windowsHdrOn = true;
  }
};

// Keeps the page's order, so ElementsAre checks the position of the rows as well as their
// presence.
std::vector<int> IdsOf(const Page& page) {
  std::vector<int> ids;
  for (const Item& i : page.items) ids.push_back(i.id);
  return ids;
}

TEST(HdrPage, ThreeSectionsOfRows) {
  HdrRig rig;
  const std::vector<Page> pages = rig.Build();
  // Asserted, not expected, because the lines below index pages 0 to 2.
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].title, "pc_hdr_levels");
  EXPECT_EQ(pages[1].title, "pc_hdr_picture");
  EXPECT_EQ(pages[2].title, "pc_hdr_grading");
  // The order is not that of the ids: peak (7) stands before paper white (6).
  EXPECT_THAT(IdsOf(pages[0]), ElementsAre(150, 7, 6, 151, 8));
  EXPECT_THAT(IdsOf(pages[1]), ElementsAre(152, 9, 153, 154, 164));
  EXPECT_THAT(IdsOf(pages[2]), ElementsAre(155, 156, 158, 159, 157, 160, 161, 162, 163));
  for (const Page& page : pages) {
    EXPECT_EQ(page.column, 0);
    for (const Item& row : page.items) {
      // The three buttons: calibration, look preview and grading reset.
      const bool button = row.id == 150 || row.id == 152 || row.id == 163;
      EXPECT_EQ(row.isAction, button) << row.id;
      // The see-through switch (164) wraps although it is not a button.
      EXPECT_EQ(row.wraps, button || row.id == 164) << row.id;
      EXPECT_TRUE(row.enabled);
      EXPECT_FALSE(row.note.empty()) << row.id;
    }
  }
  EXPECT_THAT(rig.RowOf(151).choices, ElementsAre("pc_hdr_gamma_22", "pc_hdr_gamma_srgb", "pc_hdr_gamma_24"));
  EXPECT_THAT(rig.RowOf(153).choices, ElementsAre("pc_hdr_hue_game", "pc_hdr_hue_keep"));
  EXPECT_EQ(rig.RowOf(164).value, 1);  // on by default
}

TEST(HdrPage, TheRowSearchOpensThePage) {
  HdrRig rig;
  rig.pc.currentPage = 15;
  Item found;
  // Finding a row leaves the current page alone; OpenPageOfRow is the call that moves to it.
  ASSERT_TRUE(rig.pc.FindRowByLabel("pc_hdr_peak", found));
  EXPECT_EQ(found.id, 7);
  EXPECT_EQ(rig.pc.currentPage, 15);
  ASSERT_TRUE(rig.pc.OpenPageOfRow("pc_hdr_blowout"));
  EXPECT_EQ(rig.pc.currentPage, 19);
}

TEST(HdrPage, LevelLists) {
  HdrRig rig;
  // 205 lies between two entries of the list. The 43 regular ones run from 80 to 500 nits at
  // indices 0 to 42, so the stored value is appended as index 43 and selected there.
  rig.d.hdr_paper_white = 205;
  Item row = rig.RowOf(6);
  ASSERT_EQ(row.choices.size(), 44u);
  EXPECT_EQ(row.choices.front(), "80 nits");
  EXPECT_EQ(row.choices[42], "500 nits");
  EXPECT_EQ(row.choices.back(), "205 nits");
  EXPECT_EQ(row.value, 43);
  rig.pc.ApplyChoice(6, 42);  // stepping left from 205
  EXPECT_EQ(rig.d.hdr_paper_white, 500);
  // 500 is a regular entry, so the extra one is gone and 43 remain.
  EXPECT_EQ(rig.RowOf(6).choices.size(), 43u);

  // A stored peak of 0 means automatic and takes index 0, ahead of 16 fixed levels: 17 choices in
  // all.
  rig.d.hdr_peak = 0;
  row = rig.RowOf(7);
  EXPECT_EQ(row.choices.size(), 17u);
  EXPECT_EQ(row.choices[0], "pc_hdr_peak_auto");
  EXPECT_EQ(row.value, 0);
  // 1100 is not a fixed level, so it follows 4000 nits as index 17, even though the list is then
  // out of numeric order.
  rig.d.hdr_peak = 1100;
  row = rig.RowOf(7);
  ASSERT_EQ(row.choices.size(), 18u);
  EXPECT_EQ(row.choices[16], "4000 nits");
  EXPECT_EQ(row.choices[17], "1100 nits");
  EXPECT_EQ(row.value, 17);

  // The menus list is the 43 paper white levels behind one entry for 0, so its indices are shifted
  // by one: 80 nits is index 0 on row 6 but index 1 here.
  rig.d.hdr_ui_white = 0;
  row = rig.RowOf(8);
  EXPECT_EQ(row.choices.size(), 44u);
  EXPECT_EQ(row.choices[0], "pc_hdr_ui_white_same");
  EXPECT_EQ(row.choices[1], "80 nits");
}

TEST(HdrPage, ChoosingALevelHandsTheRendererAllThree) {
  struct Case {
    int row, index;
    const char* levels;
  };
  // Defaults: paper white 200, peak 0, menus 0.
  for (const Case c : {Case{6, 0, "levels 80 0 0"}, Case{7, 1, "levels 200 400 0"}, Case{8, 2, "levels 200 0 90"},
                       Case{7, -1, "levels 200 0 0"}, Case{6, 99, "levels 200 0 0"}}) {
    // A new rig puts the levels back to 200, 0, 0, so the two values a case does not touch are
    // known.
    HdrRig rig;
    rig.pc.ApplyChoice(c.row, c.index);
    // The call carries paper white, peak and menus together, whichever row changed. An index
    // outside the list does not go to the nearest end: 99 on row 6 gives 200, not 500. It still
    // reaches the renderer and counts as one save.
    EXPECT_THAT(rig.app.calls, ElementsAre(c.levels, "graphics")) << c.row << " " << c.index;
    EXPECT_EQ(rig.app.saves, 1);
  }
}

TEST(HdrPage, PictureRows) {
  HdrRig rig;
  // A stored percentage shows as the nearest of three choices. The borders are at 125 and 175,
  // halfway to either side of 150, and a value on the border takes the higher choice.
  for (const auto& [reach, shown] : {std::pair{124, 0}, std::pair{125, 1}, std::pair{174, 1}, std::pair{175, 2}}) {
    rig.d.hdr_reach = reach;
    EXPECT_EQ(rig.RowOf(9).value, shown) << reach;
  }
  rig.pc.ApplyChoice(9, 1);
  EXPECT_EQ(rig.d.hdr_reach, 150);
  // The setting is a percentage and the renderer gets a factor: 150 becomes 1.50.
  EXPECT_THAT(rig.app.calls, ElementsAre("reach 1.50", "graphics"));
  // An index past this list stores 100, which shows as choice 0, not the last choice.
  rig.pc.ApplyChoice(9, 7);
  EXPECT_EQ(rig.d.hdr_reach, 100);

  // Stored values and list positions differ on this row: stored 1 is shown as choice 2, and choice
  // 1 stores 2. Using the index as the value would swap the two.
  rig.d.hdr_colour_range = 1;
  Item range = rig.RowOf(154);
  EXPECT_EQ(range.value, 2);
  EXPECT_EQ(range.choices[2], "pc_hdr_colour_range_extended");
  EXPECT_EQ(range.note, "pc_note_hdr_colour_range");
  // Drops the calls of the reach row, since ElementsAre below must match the whole list.
  rig.app.calls.clear();
  rig.pc.ApplyChoice(154, 1);
  EXPECT_EQ(rig.d.hdr_colour_range, 2);
  EXPECT_THAT(rig.app.calls, ElementsAre("regrade", "graphics"));
  // The note depends on the current choice, so the row has to be built again after a change.
  EXPECT_EQ(rig.RowOf(154).note, "pc_note_hdr_colour_range_wide");
  rig.pc.ApplyChoice(154, 0);
  EXPECT_EQ(rig.RowOf(154).note, "pc_note_hdr_colour_range_game");

  rig.pc.ApplyChoice(153, 1);
  EXPECT_TRUE(rig.d.hdr_keep_hue);
  // Unlike the reach row, this one clamps: 9 becomes 2, the last of the three gamma choices.
  rig.pc.ApplyChoice(151, 9);
  EXPECT_EQ(rig.d.hdr_gamma, 2);
  rig.pc.ApplyChoice(164, 0);
  EXPECT_FALSE(rig.d.hdr_see_through);
}

TEST(HdrPage, GradingRows) {
  HdrRig rig;
  // Exposure is stored in tenths of an EV from -30 to 30, which makes 61 choices with index =
  // stored + 30. A stored 7 is index 37 and reads +0.7 EV.
  for (const auto& [exposure, text] :
       {std::pair{-30, "-3.0 EV"}, std::pair{0, "+0.0 EV"}, std::pair{7, "+0.7 EV"}, std::pair{30, "+3.0 EV"}}) {
    rig.d.hdr_exposure = exposure;
    const Item row = rig.RowOf(156);
    ASSERT_EQ(row.choices.size(), 61u);
    EXPECT_EQ(row.choices[static_cast<std::size_t>(row.value)], text);
  }
  // A stored value above the range selects index 0, not the last entry.
  rig.d.hdr_exposure = 45;
  EXPECT_EQ(rig.RowOf(156).value, 0);

  rig.d.hdr_contrast = 103;  // off the 5 % steps
  EXPECT_EQ(rig.RowOf(157).value, 0);
  // Contrast runs from 0 to 200 in steps of 5, so there are 41 choices and 105 is index 105 / 5 =
  // 21. The 103 above matches no step and shows as 0.
  rig.d.hdr_contrast = 105;
  EXPECT_EQ(rig.RowOf(157).value, 21);
  EXPECT_EQ(rig.RowOf(157).choices.size(), 41u);
  // Blowout ends at 100 %, so the same steps of 5 give 21 choices.
  EXPECT_EQ(rig.RowOf(162).choices.size(), 21u);
  EXPECT_EQ(rig.RowOf(162).choices.back(), "100%");
}

TEST(HdrPage, GradingIndicesStayInsideTheirLists) {
  struct Case {
    int row, index, stored;
    std::int32_t Settings::Display::*field;
  };
  using D = Settings::Display;
  // Here an index outside the list goes to the nearest end. On row 157, 100 becomes index 40 and
  // stores 40 * 5 = 200, while -4 stores 0. On row 156, 61 becomes index 60 and stores 60 - 30 =
  // 30, and the valid 37 stores 7.
  const Case cases[] = {
      {157, 100, 200, &D::hdr_contrast},   {157, -4, 0, &D::hdr_contrast},
      {158, 41, 200, &D::hdr_highlights},  {159, 7, 35, &D::hdr_shadows},
      {160, 1000, 200, &D::hdr_saturation}, {161, -1, 0, &D::hdr_highlight_saturation},
      {162, 21, 100, &D::hdr_blowout},     {162, 20, 100, &D::hdr_blowout},
      {156, 61, 30, &D::hdr_exposure},     {156, -5, -30, &D::hdr_exposure},
      {156, 37, 7, &D::hdr_exposure},
  };
  for (const Case& c : cases) {
    HdrRig rig;
    rig.pc.ApplyChoice(c.row, c.index);
    EXPECT_EQ(rig.d.*(c.field), c.stored) << c.row << " " << c.index;
    // Stops the case before value() is called on an empty optional, which would throw.
    ASSERT_TRUE(rig.app.graded.has_value());
    EXPECT_EQ(rig.app.graded.value().*(c.field), c.stored);
  }
}

TEST(HdrPage, TheLookRowFollowsThePresets) {
  HdrRig rig;
  // These seven values together are the preset at index 1. The row stores no preset of its own
  // here; it is worked out from the grading fields.
  rig.d.hdr_exposure = 0;
  rig.d.hdr_contrast = 105;
  rig.d.hdr_highlights = 120;
  rig.d.hdr_shadows = 100;
  rig.d.hdr_saturation = 130;
  rig.d.hdr_highlight_saturation = 110;
  rig.d.hdr_blowout = 0;
  Item look = rig.RowOf(155);
  EXPECT_THAT(look.choices, ElementsAre("pc_hdr_grade_original", "pc_hdr_grade_rich"));
  EXPECT_EQ(look.value, 1);

  // One field off the preset is enough for Custom, which is in the list just while no preset
  // matches.
  rig.d.hdr_contrast = 110;
  look = rig.RowOf(155);
  EXPECT_THAT(look.choices, ElementsAre("pc_hdr_grade_original", "pc_hdr_grade_rich", "pc_quality_custom"));
  EXPECT_EQ(look.value, 2);
  rig.pc.ApplyChoice(155, 2);  // Custom changes nothing
  EXPECT_EQ(rig.d.hdr_contrast, 110);
  EXPECT_EQ(rig.d.hdr_saturation, 130);

  // Choosing a preset overwrites the custom values and hands the renderer the new grade.
  rig.pc.ApplyChoice(155, 0);
  EXPECT_EQ(rig.d.hdr_contrast, 100);
  EXPECT_EQ(rig.d.hdr_saturation, 100);
  EXPECT_EQ(rig.app.graded.value().hdr_saturation, 100);
  EXPECT_EQ(rig.RowOf(155).value, 0);
  rig.pc.ApplyChoice(155, 1);
  EXPECT_EQ(rig.app.graded.value().hdr_highlights, 120);
  EXPECT_EQ(rig.RowOf(155).value, 1);
}

TEST(HdrPage, ResetColourGradingWritesNothing) {
  HdrRig rig;
  rig.d.hdr_exposure = 12;
  rig.d.hdr_blowout = 40;
  rig.d.hdr_shadows = 60;
  rig.pc.ActivateRow(163);
  EXPECT_EQ(rig.d.hdr_exposure, 0);
  EXPECT_EQ(rig.d.hdr_blowout, 0);
  EXPECT_EQ(rig.d.hdr_shadows, 100);
  EXPECT_EQ(rig.app.graded.value().hdr_shadows, 100);
  EXPECT_TRUE(rig.pc.KeepsFocusAfterAction());
  // The reset changes the settings in memory and the renderer's grade without asking for a save,
  // whereas choosing a level counts one.
  EXPECT_EQ(rig.app.saves, 0);
  EXPECT_EQ(rig.RowOf(155).value, 0);
  EXPECT_EQ(rig.pc.currentPage, 19);
}

TEST(HdrPage, PageSeeThrough) {
  struct Case {
    int page;
    bool hdr, windows, seeThrough, expected;
  };
  std::vector<Case> cases;
  // These pages need all three conditions; the last three cases switch off one at a time.
  for (int page : {1, 3, 4, 5, 19}) {
    cases.push_back({page, true, true, true, true});
    cases.push_back({page, false, true, true, false});
    cases.push_back({page, true, false, true, false});
    cases.push_back({page, true, true, false, false});
  }
  // Page 23 is see-through even with all three conditions off.
  cases.push_back({23, false, false, false, true});
  // The reverse: all three conditions hold and these pages still stay opaque.
  for (int page : {0, 15, 16, 21}) cases.push_back({page, true, true, true, false});
  for (const Case& c : cases) {
    HdrRig rig;
    rig.pc.currentPage = c.page;
    rig.d.hdr = c.hdr;
    rig.app.windowsHdrOn = c.windows;
    rig.d.hdr_see_through = c.seeThrough;
    EXPECT_EQ(rig.pc.PageSeeThrough(), c.expected) << c.page << c.hdr << c.windows << c.seeThrough;
  }
}

TEST(HdrCalibration, WalksTheFourSteps) {
  HdrRig rig;
  rig.HdrInForce();
  // Has to exist before the overlay opens, or the opening line would be missed.
  test::LogCapture log;
  rig.pc.ActivateRow(150);
  EXPECT_TRUE(rig.pc.KeepsFocusAfterAction());
  EXPECT_TRUE(rig.pc.HdrOverlayActive());

  PcSettingsSource::HdrStep step = rig.pc.HdrCalibration();
  // The text is a key and its arguments, separated by the character 0x1F. The literal is split
  // because a hex escape takes in every hex digit after it: "\x1F1" would be one escape, not 0x1F
  // and then 1.
  EXPECT_EQ(step.stepText, "pc_hdr_calibrate_step\x1F" "1\x1F" "4");
  EXPECT_EQ(step.label, "pc_hdr_peak");
  EXPECT_EQ(step.valueText, "pc_hdr_peak_auto");
  EXPECT_EQ(step.title, "pc_hdr_calibrate_peak");
  EXPECT_EQ(step.hint, "pc_hdr_calibrate_hint");
  EXPECT_FALSE(step.preview);
  EXPECT_EQ(step.pattern, 1);
  EXPECT_FALSE(step.leftPossible);
  EXPECT_TRUE(step.rightPossible);

  // The four arguments as used in these tests: value left or right, preview step, accept, back.
  // One to the right of Auto is 400 nits.
  rig.pc.HdrCalibrationInput(1, 0, 0, 0);
  EXPECT_EQ(rig.d.hdr_peak, 400);
  EXPECT_EQ(rig.app.saves, 1);
  EXPECT_EQ(rig.pc.HdrCalibration().valueText, "400 nits");
  EXPECT_TRUE(rig.pc.HdrCalibration().leftPossible);

  // Steps 2 to 4: paper white, shadows, menus.
  const int patterns[] = {2, 4, 3};
  // The pattern number is not the step number: step 3 shows pattern 4 and step 4 shows pattern 3.
  for (int p : patterns) {
    rig.pc.HdrCalibrationInput(0, 0, 1, 0);
    EXPECT_EQ(rig.pc.HdrCalibration().pattern, p);
  }
  step = rig.pc.HdrCalibration();
  EXPECT_EQ(step.stepText, "pc_hdr_calibrate_step\x1F" "4\x1F" "4");
  EXPECT_EQ(step.hint, "pc_hdr_calibrate_hint_last");
  EXPECT_EQ(step.valueText, "pc_hdr_ui_white_same");
  rig.pc.HdrCalibrationInput(0, 0, 0, 1);
  // Steps count from 0 here and from 1 in the text, so back from step 4 leads to index 2.
  EXPECT_EQ(rig.pc.hdrCalibrationStep, 2);
  EXPECT_EQ(rig.pc.HdrCalibration().label, "pc_hdr_gamma");
  rig.pc.HdrCalibrationInput(0, 0, 1, 0);
  rig.pc.HdrCalibrationInput(0, 0, 1, 0);  // accept on the last step closes
  EXPECT_EQ(rig.pc.hdrCalibrationMode, 0);
  // Closing also rewinds, so the next opening begins at the first step.
  EXPECT_EQ(rig.pc.hdrCalibrationStep, 0);
  EXPECT_FALSE(rig.pc.HdrOverlayActive());
  EXPECT_THAT(log.Texts(), ElementsAre("info  hdr: calibration opened", "info  hdr: calibration closed"));

  // Back on the first step closes.
  rig.pc.ActivateRow(150);
  rig.pc.HdrCalibrationInput(0, 0, 0, 1);
  EXPECT_EQ(rig.pc.hdrCalibrationMode, 0);
}

TEST(HdrCalibration, TheValueStopsAtTheEnds) {
  HdrRig rig;
  rig.HdrInForce();
  rig.pc.ActivateRow(150);
  rig.pc.HdrCalibrationInput(-1, 0, 0, 0);  // from Auto, nothing to the left
  // An input that cannot move the value must not cause a save.
  EXPECT_EQ(rig.app.saves, 0);
  // 4000 is the last entry while the stored value is a regular one, so there is nothing to the
  // right.
  rig.d.hdr_peak = 4000;
  EXPECT_FALSE(rig.pc.HdrCalibration().rightPossible);
  rig.pc.HdrCalibrationInput(1, 0, 0, 0);
  EXPECT_EQ(rig.d.hdr_peak, 4000);
  EXPECT_EQ(rig.app.saves, 0);
  // A stored step past the table is clamped before use.
  rig.pc.hdrCalibrationStep = 9;
  EXPECT_EQ(rig.pc.HdrCalibration().pattern, 3);
  // An input with nothing pressed is enough for the stored 9 to become 3, the last valid index.
  rig.pc.HdrCalibrationInput(0, 0, 0, 0);
  EXPECT_EQ(rig.pc.hdrCalibrationStep, 3);
}

TEST(HdrLookPreview, WalksTheElevenStepsAround) {
  HdrRig rig;
  rig.HdrInForce();
  test::LogCapture log;
  rig.pc.ActivateRow(152);
  PcSettingsSource::HdrStep step = rig.pc.HdrCalibration();
  EXPECT_EQ(step.stepText, "pc_hdr_preview_step\x1F" "1\x1F" "11");
  EXPECT_EQ(step.pattern, 0);
  EXPECT_TRUE(step.preview);
  EXPECT_EQ(step.hint, "pc_hdr_preview_hint");
  EXPECT_EQ(step.title, "pc_note_hdr_reach");
  EXPECT_EQ(step.label, "pc_hdr_reach");

  // The second argument moves between preview steps and wraps: 0 - 1 becomes 10, and 10 + 1
  // becomes 0.
  rig.pc.HdrCalibrationInput(0, -1, 0, 0);
  EXPECT_EQ(rig.pc.hdrCalibrationStep, 10);
  EXPECT_EQ(rig.pc.HdrCalibration().label, "pc_hdr_blowout");
  rig.pc.HdrCalibrationInput(0, 1, 0, 0);
  EXPECT_EQ(rig.pc.hdrCalibrationStep, 0);

  // Step 4, the look, on a custom grade: Custom is the last choice.
  rig.pc.hdrCalibrationStep = 3;
  // With the other fields at their defaults, contrast 110 matches no preset, so the list has three
  // entries and Custom is index 2.
  rig.d.hdr_contrast = 110;
  step = rig.pc.HdrCalibration();
  EXPECT_EQ(step.valueText, "pc_quality_custom");
  EXPECT_FALSE(step.rightPossible);
  EXPECT_TRUE(step.leftPossible);
  rig.pc.HdrCalibrationInput(1, 0, 0, 0);
  EXPECT_EQ(rig.app.saves, 0);
  EXPECT_EQ(rig.d.hdr_contrast, 110);
  rig.pc.HdrCalibrationInput(-1, 0, 0, 0);  // Rich
  EXPECT_EQ(rig.d.hdr_contrast, 105);
  EXPECT_EQ(rig.app.saves, 1);

  // Back closes the preview from the middle too, where calibration would go one step back; accept
  // also closes it instead of advancing.
  rig.pc.HdrCalibrationInput(0, 0, 0, 1);
  EXPECT_EQ(rig.pc.hdrCalibrationMode, 0);
  rig.pc.ActivateRow(152);
  rig.pc.HdrCalibrationInput(0, 0, 1, 0);
  EXPECT_EQ(rig.pc.hdrCalibrationMode, 0);
  EXPECT_THAT(log.LinesStartingWith("hdr: "),
              ElementsAre("hdr: look preview opened", "hdr: look preview closed", "hdr: look preview opened",
                          "hdr: look preview closed"));
}

TEST(HdrCalibration, NotInForceShowsNothingAndTakesNoInput) {
  struct Case {
    bool hdr, windows;
    int page;
  };
  // Each case breaks one of the three conditions and leaves the other two in place.
  for (const Case c : {Case{false, true, 19}, Case{true, false, 19}, Case{true, true, 15}}) {
    HdrRig rig;
    rig.d.hdr = c.hdr;
    rig.app.windowsHdrOn = c.windows;
    rig.pc.ActivateRow(150);  // opening does not check
    rig.pc.hdrCalibrationStep = 1;
    // Set after opening, so that row 150 is activated while page 19 is current.
    rig.pc.currentPage = c.page;
    EXPECT_FALSE(rig.pc.HdrOverlayActive());
    const PcSettingsSource::HdrStep step = rig.pc.HdrCalibration();
    EXPECT_THAT(step.stepText, IsEmpty());
    EXPECT_THAT(step.label, IsEmpty());
    EXPECT_THAT(step.valueText, IsEmpty());
    EXPECT_THAT(step.title, IsEmpty());
    EXPECT_THAT(step.hint, IsEmpty());
    EXPECT_EQ(step.pattern, 0);
    // The empty step leaves both directions possible, so these flags do not tell that the overlay
    // is off.
    EXPECT_TRUE(step.leftPossible);
    EXPECT_TRUE(step.rightPossible);
    // Value, accept and back at once: mode and step below would change if one of them got through.
    rig.pc.HdrCalibrationInput(1, 0, 1, 1);
    EXPECT_EQ(rig.app.saves, 0);
    EXPECT_EQ(rig.pc.hdrCalibrationMode, 1);
    EXPECT_EQ(rig.pc.hdrCalibrationStep, 1);
    // In force again: the overlay is back at the same step.
    rig.d.hdr = true;
    rig.app.windowsHdrOn = true;
    rig.pc.currentPage = 19;
    EXPECT_TRUE(rig.pc.HdrOverlayActive());
    // Index 1 is the paper white step, which shows pattern 2.
    EXPECT_EQ(rig.pc.HdrCalibration().pattern, 2);
    // Ends the overlay although all three conditions hold again.
    rig.pc.ResetReturnPage();
    EXPECT_FALSE(rig.pc.HdrOverlayActive());
  }
}

}  // namespace
}  // namespace hv
