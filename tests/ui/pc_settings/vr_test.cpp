// The VR page (12) on the fakes: its rows, the steps that the stored height
// and world size show, what choosing stores, and that nothing but the
// settings record and hv.ini changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/common/log_capture.h"
#include "ui/pc_settings/page_rig.h"

namespace hv::test {
namespace {

// Checks both directions of the page's value mapping through the shared rig. Tests that read put a
// value straight into app.settings.vr and look at the row built from it. Tests that write go
// through pc.ApplyChoice and look at the stored field, the save count, the log and the two call
// records, app.calls and game.calls.
class VrPage : public ::testing::Test, public PageRig {};

TEST_F(VrPage, TheRowsInOrder) {
  const std::vector<Page> pages = Build(12);
  // The two ASSERTs on sizes guard the indexing below: pages[0] and items[i] are read without
  // further checks.
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].title, "pc_vr");
  ASSERT_EQ(pages[0].items.size(), 5u);
  struct Case {
    int id;
    const char* label;
    const char* note;
    std::size_t choices;
    bool wraps;
  };
  // The two long rows count both ends of a range in steps of 5: (50 + 50) / 5 + 1 = 21 heights,
  // (200 - 50) / 5 + 1 = 31 sizes. They stop at their ends, while the two-choice rows wrap.
  const Case cases[] = {{116, "pc_vr_mode", "pc_note_vr_mode", 2, true},
                        {117, "pc_vr_flashlight", "pc_note_vr_flashlight", 2, true},
                        {118, "pc_vr_turn", "pc_note_vr_turn", 2, true},
                        {119, "pc_vr_height", "pc_note_vr_height", 21, false},
                        {120, "pc_vr_world_scale", "pc_note_vr_world_scale", 31, false}};
  for (std::size_t i = 0; i < 5; ++i) {
    const Item& item = pages[0].items[i];
    EXPECT_EQ(item.id, cases[i].id);
    EXPECT_EQ(item.label, cases[i].label);
    EXPECT_EQ(item.note, cases[i].note);
    EXPECT_EQ(item.choices.size(), cases[i].choices) << item.id;
    EXPECT_EQ(item.wraps, cases[i].wraps) << item.id;
    EXPECT_TRUE(item.enabled);
    EXPECT_FALSE(item.isAction || item.confirms);
  }
  EXPECT_EQ(pages[0].items[1].choices, (std::vector<std::string>{"pc_vr_head", "pc_vr_controller"}));
  EXPECT_EQ(pages[0].items[2].choices, (std::vector<std::string>{"pc_vr_snap", "pc_vr_smooth"}));
  const Item height = pages[0].items[3];
  EXPECT_EQ(height.choices.front(), "-50 cm");
  EXPECT_EQ(height.choices[10], "+0 cm") << "the middle step keeps its sign";
  EXPECT_EQ(height.choices.back(), "+50 cm");
  const Item world = pages[0].items[4];
  EXPECT_EQ(world.choices.front(), "50%");
  EXPECT_EQ(world.choices.back(), "200%");
}

TEST_F(VrPage, StoredValuesShowTheirStep) {
  struct Case {
    int row;
    float stored;
    int index;
    const char* shown;
  };
  // Values between steps go to the nearest one, and values beyond the range to its end. Half a
  // step goes away from zero on both sides: 0.025 shows as 11, and -0.025 as 9, not 10. So the
  // rounding has to act on the signed offset, not on the index, where 9.5 would round up to 10.
  for (const Case c : {Case{119, 0.024f, 10, "+0 cm"}, Case{119, 0.025f, 11, "+5 cm"}, Case{119, 0.7f, 20, "+50 cm"},
                       Case{119, -0.7f, 0, "-50 cm"}, Case{119, -0.025f, 9, "-5 cm"}, Case{119, 0.0f, 10, "+0 cm"},
                       Case{120, 1.0f, 10, "100%"}, Case{120, 3.0f, 30, "200%"},
                       Case{120, 0.3f, 0, "50%"}, Case{120, 1.55f, 21, "155%"}}) {
    if (c.row == 119) app.settings.vr.height_offset = c.stored;
    if (c.row == 120) app.settings.vr.world_size = c.stored;
    const Item item = RowOf(12, c.row);
    EXPECT_EQ(item.value, c.index) << "row " << c.row << " stores " << c.stored;
    EXPECT_EQ(Shown(item), c.shown) << "row " << c.row << " stores " << c.stored;
  }
}

// A flashlight or turn outside the two choices in hv.ini shows as stored.
TEST_F(VrPage, AHandEditedChoiceShowsAsStored) {
  // Unlike the height and size rows, these are not clamped when shown: value can lie outside the
  // two choices, so code that uses it as an index must check it first.
  app.settings.vr.flashlight = 3;
  app.settings.vr.turn = -1;
  EXPECT_EQ(RowOf(12, 117).value, 3);
  EXPECT_EQ(RowOf(12, 118).value, -1);
}

TEST_F(VrPage, ChoosingStoresTheStepAndCallsNothing) {
  LogCapture log;
  struct Case {
    int row, value;
  };
  // Step 10 is zero, so 20 stores (20 - 10) * 5 cm = 0.5 m. An index outside the row is clamped
  // before storing: -4 gives the same as 0.
  pc.ApplyChoice(119, 20);
  EXPECT_FLOAT_EQ(app.settings.vr.height_offset, 0.5f);
  pc.ApplyChoice(119, -4);
  EXPECT_FLOAT_EQ(app.settings.vr.height_offset, -0.5f);
  // Sizes count up from 0.5: 0.5 + 30 * 0.05 = 2.0. Index 40 ends there too.
  pc.ApplyChoice(120, 30);
  EXPECT_FLOAT_EQ(app.settings.vr.world_size, 2.0f);
  pc.ApplyChoice(120, 0);
  EXPECT_FLOAT_EQ(app.settings.vr.world_size, 0.5f);
  pc.ApplyChoice(120, 40);
  EXPECT_FLOAT_EQ(app.settings.vr.world_size, 2.0f);
  for (const Case c : {Case{117, 5}, Case{118, 1}}) pc.ApplyChoice(c.row, c.value);
  EXPECT_EQ(app.settings.vr.flashlight, 1) << "any value above 0 is the second choice";
  EXPECT_EQ(app.settings.vr.turn, 1);
  pc.ApplyChoice(117, -3);
  EXPECT_EQ(app.settings.vr.flashlight, 0);
  // One save for each of the eight ApplyChoice calls, the clamped ones included.
  EXPECT_EQ(app.saves, 8);
  EXPECT_TRUE(game.calls.empty());

  // Read back into a fresh record, so the values come from the file and not from memory. They are
  // the last ones chosen for each row.
  Settings reread;
  ASSERT_TRUE(LoadSettings(app.path, reread));
  EXPECT_FLOAT_EQ(reread.vr.world_size, 2.0f);
  EXPECT_FLOAT_EQ(reread.vr.height_offset, -0.5f);
  EXPECT_TRUE(log.Lines("warn").empty());
}

TEST_F(VrPage, VrModeWaitsForTheNextStart) {
  LogCapture log;
  pc.ApplyChoice(116, 1);
  EXPECT_TRUE(app.settings.vr.enabled);
  pc.ApplyChoice(116, 2);
  EXPECT_FALSE(app.settings.vr.enabled) << "any value but 1 is off";
  // VR is already off here, yet the choice is still logged, saved and passed on: the counts below
  // are three, not two.
  pc.ApplyChoice(116, -1);
  EXPECT_EQ(log.LinesStartingWith("vr: "),
            (std::vector<std::string>{"vr: on at the next start (PC settings)", "vr: off at the next start (PC settings)",
                                      "vr: off at the next start (PC settings)"}));
  EXPECT_TRUE(game.calls.empty()) << "the running game is not changed";
  EXPECT_EQ(app.saves, 3);
  EXPECT_EQ(app.calls, (std::vector<std::string>{"graphics", "graphics", "graphics"}));
}

// The input script finds the rows of both pages by their labels.
TEST_F(VrPage, TheRowSearchFindsTheVrAndAccessibilityRows) {
  app.settings.vr.world_size = 2.0f;
  // Starting on a page other than the row's own shows that FindRowByLabel only looks, while
  // OpenPageOfRow moves currentPage.
  pc.currentPage = 15;
  Item found;
  ASSERT_TRUE(pc.FindRowByLabel("pc_vr_world_scale", found));
  EXPECT_EQ(found.id, 120);
  // Index 30 is the stored 2.0, so the found row carries the current setting.
  EXPECT_EQ(found.value, 30);
  EXPECT_EQ(pc.currentPage, 15);
  ASSERT_TRUE(pc.OpenPageOfRow("pc_gyro_calibrate"));
  EXPECT_EQ(pc.currentPage, 14);
  EXPECT_EQ(pc.returnPage, 14) << "a tab page becomes the page to come back to";
  ASSERT_TRUE(pc.OpenPageOfRow("pc_vr_turn"));
  EXPECT_EQ(pc.currentPage, 12);
}

}  // namespace
}  // namespace hv::test
