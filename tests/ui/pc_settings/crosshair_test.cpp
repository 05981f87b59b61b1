// The crosshair page (21) on the fakes: its two sections, the preset that
// the block shows, the gap row's availability by shape, the choices' texts,
// what each change reaches, and the preview record of the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/pc_settings/page_rig.h"

namespace hv::test {
namespace {

// Joins the gtest fixture with PageRig, so a test changes app.settings, builds rows with Build or
// RowOf, presses through pc, and reads back what the fakes recorded. gtest makes a new object for
// each test, so settings do not leak between tests; within one test the fakes keep adding up.
class CrosshairPage : public ::testing::Test, public PageRig {};

TEST_F(CrosshairPage, TwoSectionsInOrder) {
  const std::vector<Page> pages = Build(21);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].title, "pc_crosshair_look");
  EXPECT_EQ(pages[1].title, "pc_crosshair_behaviour");
  std::vector<int> look, behaviour;
  for (const Item& item : pages[0].items) look.push_back(item.id);
  for (const Item& item : pages[1].items) behaviour.push_back(item.id);
  EXPECT_EQ(look, (std::vector<int>{171, 172, 173, 174, 175, 176, 180}));
  EXPECT_EQ(behaviour, (std::vector<int>{177, 178, 179, 181, 182, 183}));

  const Item reset = pages[1].items.back();
  EXPECT_EQ(reset.label, "pc_crosshair_reset");
  EXPECT_EQ(reset.choices, (std::vector<std::string>{"pc_crosshair_reset_value"}));
  EXPECT_EQ(reset.note, "pc_note_crosshair_reset");
  EXPECT_TRUE(reset.confirms);
  EXPECT_EQ(reset.confirmText, "pc_dlg_crosshair_reset");
  EXPECT_TRUE(reset.confirmDefaultYes);
  for (const Item& item : pages[1].items) {
    // Row 183 is the reset with its single choice; the other rows of the section are switches.
    if (item.id != 183) {
      EXPECT_EQ(item.choices, (std::vector<std::string>{"pc_off", "pc_on"})) << item.id;
    }
  }
  EXPECT_EQ(pages[0].items[0].label, "pc_crosshair_preset");
  EXPECT_EQ(pages[0].items[0].note, "pc_note_crosshair_preset");
}

TEST_F(CrosshairPage, ThePresetRowShowsTheMatchingPresetOrCustom) {
  // With nothing set yet, the default block already equals the first preset, hence value 0.
  Item preset = RowOf(21, 171);
  EXPECT_EQ(preset.value, 0);
  EXPECT_EQ(preset.choices,
            (std::vector<std::string>{"pc_crosshair_preset_default", "pc_crosshair_preset_dot",
                                      "pc_crosshair_preset_classic", "pc_crosshair_preset_tactical",
                                      "pc_crosshair_preset_circle", "pc_crosshair_preset_minimal",
                                      "pc_crosshair_preset_off"}));

  // One differing field is enough to leave the preset. The eighth text appears just for that
  // state, so Custom is index 7, one past the last real preset.
  app.settings.crosshair.gap = 4;
  preset = RowOf(21, 171);
  EXPECT_EQ(preset.value, 7);
  ASSERT_EQ(preset.choices.size(), 8u);
  EXPECT_EQ(preset.choices.back(), "pc_crosshair_preset_custom");

  for (int p = 0; p < 7; ++p) {
    // Set to true first, so that the false read below shows the preset wrote the field and did not
    // merely leave a default.
    app.settings.crosshair.behind_sights = true;
    pc.ApplyChoice(171, p);
    EXPECT_FALSE(app.settings.crosshair.behind_sights) << "a preset keeps the sights clear";
    EXPECT_EQ(RowOf(21, 171).value, p);
    // Each preset has behind sights off, so switching this one field on must turn preset p into
    // Custom.
    pc.ApplyChoice(182, 1);
    EXPECT_EQ(RowOf(21, 171).value, 7) << "behind sights on matches no preset " << p;
  }

  pc.ApplyChoice(171, 5);  // Minimal
  EXPECT_EQ(app.settings.crosshair, CrosshairPresets()[5]);
  EXPECT_EQ(RowOf(21, 171).value, 5);
  pc.ApplyChoice(172, 5);  // then the Dot shape
  EXPECT_EQ(RowOf(21, 171).value, 7);
}

TEST_F(CrosshairPage, TheGapRowFollowsTheShape) {
  struct Case {
    int shape;
    bool gap;
  };
  // RowOf builds the page again on each pass, so writing the shape into the settings is enough.
  // Shape -1, below the list, must count as one without a gap.
  for (const Case c : {Case{0, true}, Case{1, false}, Case{2, true}, Case{3, true}, Case{4, true}, Case{5, false},
                       Case{6, false}, Case{7, true}, Case{-1, false}}) {
    app.settings.crosshair.shape = c.shape;
    EXPECT_EQ(RowOf(21, 176).enabled, c.gap) << "shape " << c.shape;
  }
  // Disabling the row must not clear its value: a gap of 12 goes through Cross, where it has no
  // use, and is there again under Ticks.
  app.settings.crosshair.shape = 0;
  app.settings.crosshair.gap = 12;
  pc.ApplyChoice(172, 1);  // Cross
  EXPECT_FALSE(RowOf(21, 176).enabled);
  pc.ApplyChoice(172, 0);  // Ticks again
  const Item gap = RowOf(21, 176);
  EXPECT_TRUE(gap.enabled);
  EXPECT_EQ(gap.value, 12) << "the stored gap is kept";
}

TEST_F(CrosshairPage, RowsShowTheirNumbers) {
  // The texts are not the stored numbers. Length 0 lies below the first choice and is shown as
  // that choice, "1"; a thickness of 10 reads 5.0 and an opacity of 10 reads 100%.
  app.settings.crosshair.length = 0;
  app.settings.crosshair.opacity = 10;
  app.settings.crosshair.thickness = 10;
  app.settings.crosshair.shape = 9;
  EXPECT_EQ(RowOf(21, 174).value, 0);
  EXPECT_EQ(Shown(RowOf(21, 174)), "1");
  EXPECT_EQ(Shown(RowOf(21, 180)), "100%");
  EXPECT_EQ(Shown(RowOf(21, 175)), "5.0");
  EXPECT_EQ(Shown(RowOf(21, 172)), "pc_crosshair_none") << "shapes past the list show the last";
  // Choice 0 is length 1, so the stored length is the index plus one: choice 19 stores 20.
  pc.ApplyChoice(174, 19);
  EXPECT_EQ(app.settings.crosshair.length, 20);
}

// Every row of the page but the reset: SetCrosshair once, one save, never
// the graphics hand-over.
TEST(CrosshairChanges, EachReachesTheGameAndHvIniOnce) {
  struct Case {
    int row, value;
  };
  // The values must move the block off its default for the inequality below to hold: 177 to 179
  // and 181 start on and get 0, 182 starts off and gets 1.
  for (const Case c : {Case{171, 2}, Case{172, 3}, Case{173, 9}, Case{174, -4}, Case{175, 12}, Case{176, 30},
                       Case{177, 0}, Case{178, 0}, Case{179, 0}, Case{180, 3}, Case{181, 0}, Case{182, 1}}) {
    // New fakes for each row, so the calls and the save count start from nothing and the block
    // from its default.
    FakePcApp app;
    FakePcGame game;
    FakePcPads pads;
    PcSettings pc(app, game, pads);
    pc.ApplyChoice(c.row, c.value);
    EXPECT_EQ(game.calls, (std::vector<std::string>{"crosshair"})) << "row " << c.row;
    EXPECT_EQ(game.crosshair, app.settings.crosshair) << "row " << c.row << ": the game has the new block";
    EXPECT_NE(app.settings.crosshair, Settings::Crosshair{}) << "row " << c.row << " changed the block";
    EXPECT_EQ(app.saves, 1) << "row " << c.row;
    EXPECT_TRUE(app.calls.empty()) << "row " << c.row;
  }
}

TEST_F(CrosshairPage, ResetConfirmedPutsTheDefaultBack) {
  // Ten of these eleven values differ from the default ones, so a reset that skipped one of them
  // would show.
  app.settings.crosshair = {4, 6, 11, 3, 4, false, false, false, 2, false, true};
  pc.ActivateRow(183);
  // Written out in numbers, which also pins the defaults themselves; comparing with a
  // default-constructed block would follow any change to them.
  EXPECT_EQ(app.settings.crosshair, (Settings::Crosshair{0, 0, 7, 3, 3, true, true, true, 8, true, false}));
  EXPECT_EQ(game.calls, (std::vector<std::string>{"crosshair"}));
  EXPECT_EQ(app.saves, 1);
  EXPECT_EQ(RowOf(21, 171).value, 0);
}

TEST_F(CrosshairPage, ThePreviewShowsTheCrosshairOfTheBlock) {
  app.settings.crosshair.shape = 3;
  app.settings.crosshair.color = 5;
  app.settings.crosshair.length = 14;
  pc.currentPage = 21;
  // Row 0 belongs to the Display page: the crosshair preview depends on the current page and not
  // on the row asked for.
  for (int row : {171, 176, 183, 0}) {
    // The fake appends to its calls, so they are emptied to show that one preview asks for the
    // style once.
    game.calls.clear();
    const game::PcSettingsSource::Row preview = pc.RowPreview(row);
    EXPECT_TRUE(preview.showsCrosshair) << "row " << row;
    EXPECT_EQ(preview.crosshairStyle.shape, 3);
    EXPECT_EQ(preview.crosshairStyle.colour, 5);
    EXPECT_FLOAT_EQ(preview.crosshairStyle.length, 14.0f);
    EXPECT_EQ(game.calls, (std::vector<std::string>{"preview style"}));
    // Everything else as a default record has it.
    game::PcSettingsSource::Row rest = preview;
    // The two crosshair members are put back to their defaults, so that what remains can be held
    // against a blank record.
    rest.crosshairStyle = {};
    rest.showsCrosshair = false;
    const game::PcSettingsSource::Row blank;
    EXPECT_TRUE(rest.texture.empty() && rest.model.empty() && rest.picture.empty() && rest.title.empty() &&
                rest.exhibitPicture.empty() && rest.source.empty() && rest.lines.empty());
    EXPECT_EQ(rest.currentLine, blank.currentLine);
    EXPECT_FALSE(rest.alphaText || rest.locked || rest.isVoice || rest.isMusic || rest.playing || rest.looping);
    EXPECT_EQ(rest.aspect, blank.aspect);
    EXPECT_EQ(rest.position, blank.position);
    EXPECT_EQ(rest.length, blank.length);
    EXPECT_EQ(rest.scale, blank.scale);
  }
  EXPECT_TRUE(pc.HasPreviewPanel());

  // Off page 21 the style must not even be asked for, which the empty call list shows.
  pc.currentPage = 17;
  game.calls.clear();
  EXPECT_FALSE(pc.RowPreview(169).showsCrosshair) << "other pages keep the source's record";
  EXPECT_TRUE(game.calls.empty());
}

}  // namespace
}  // namespace hv::test
