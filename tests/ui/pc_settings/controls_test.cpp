// The controls section (page 17) and the key bindings page (22) on the
// fakes: which rows show, their choice texts and nearest entries, the live
// effects on the pads and the game, the links, and the key capture's commit
// to the program's binding table, [keys] and hv.ini.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "input/bindings/bindings.h"
#include "settings/settings.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "ui/pc_settings/page_rig.h"

namespace hv::test {
namespace {

using Keys = std::map<std::string, std::string>;

// The fixture joins the page rig to gtest, which builds a new object for each test, so settings,
// save counts and fake device state set in one test don't carry over to the next. The binding
// table is reached through free functions and isn't a member here, so the capture test loads it
// explicitly for each case.
class PcControls : public ::testing::Test, public PageRig {
 protected:
  // Looks up the row's current choice text by using its value as an index. The index isn't
  // range-checked, so the row must be showing and its value must lie within its choices. A row
  // without choices yields "?" instead of reading an empty vector.
  std::string ShownText(int id) {
    const Item item = RowOf(id);
    return item.choices.empty() ? std::string("?") : item.choices[static_cast<std::size_t>(item.value)];
  }
  Settings& S() { return app.settings; }
};

// ---------------------------------------------------------------- the section

TEST_F(PcControls, TheSensitivityRowFollowsTheDeviceUsedLast) {
  pc.currentPage = 17;
  // Family 0 gives the mouse sensitivity row 32, while the families 1 and 2 used in these tests
  // give the pad row 33 in the same first position. The two rows replace each other, so a test
  // that reads one of them must have the matching family set.
  pads.promptFamily = 0;  // the keyboard or mouse, also with a forced prompt style
  EXPECT_EQ(RowIds(), (std::vector<int>{32, 34, 35, 14, 13, 36, 184}));
  pads.promptFamily = 2;
  EXPECT_EQ(RowIds(), (std::vector<int>{33, 34, 35, 14, 13, 36, 184}));
  // Survival adds just the crosshair link 169, placed before 184. That moves the key bindings link
  // down by one, which matters for the focus index when the player comes back from its page.
  game.survivalAvailable = true;
  EXPECT_EQ(RowIds(), (std::vector<int>{33, 34, 35, 14, 13, 36, 169, 184}));

  const std::vector<Page> pages = Build();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].title, "pc_section_controls");
  EXPECT_EQ(pages[0].column, 0);
  // A link has no value to step through, so it carries a single text and is marked as an action.
  for (const int id : {169, 184}) {
    const Item link = RowOf(id);
    EXPECT_TRUE(link.isAction) << id;
    EXPECT_EQ(link.choices, std::vector<std::string>{"pc_graphics_value"}) << id;
  }
  EXPECT_EQ(RowOf(169).note, "pc_note_crosshair");
  EXPECT_EQ(RowOf(184).note, "pc_note_key_bindings");
  EXPECT_EQ(RowOf(14).choices,
            (std::vector<std::string>{"pc_prompt_auto", "PlayStation", "Xbox", "Nintendo", "Steam"}));
  EXPECT_EQ(RowOf(13).choices, (std::vector<std::string>{"pc_rumble_original", "pc_rumble_enhanced"}));
  EXPECT_EQ(RowOf(34).choices, (std::vector<std::string>{"pc_off", "pc_on"}));
  for (const int id : {33, 36}) EXPECT_FALSE(RowOf(id).wraps) << id;

  // The tab pages without a controls page of their own build the section
  // too (page 0 is built like 17).
  pc.currentPage = 0;
  // The pad family set earlier still holds, so the first row is 33 and not 32.
  EXPECT_EQ(RowIds().front(), 33);
}

// "{:.2f}", and for the sensitivities one trailing "0" dropped.
std::string SensitivityText(double v) {
  // Dropping at most one zero keeps at least one decimal: 0.5 formats as "0.50" and becomes "0.5",
  // 1.0 formats as "1.00" and becomes "1.0", and 0.25 stays as it is.
  std::string text = fmt::format("{:.2f}", v);
  if (text.back() == '0') text.pop_back();
  return text;
}

TEST_F(PcControls, ChoiceTextsOfTheValueTables) {
  pc.currentPage = 17;
  const std::vector<std::string> mouse = {"0.25", "0.35", "0.5", "0.7", "1.0", "1.4", "2.0", "2.8", "4.0", "5.0"};
  EXPECT_EQ(RowOf(32).choices, mouse);
  EXPECT_EQ(RowOf(32).note, "");
  pads.promptFamily = 1;
  const std::vector<std::string> pad = {"0.5", "0.75", "1.0", "1.25", "1.5", "2.0", "2.5", "3.0", "4.0"};
  EXPECT_EQ(RowOf(33).choices, pad);
  // The dead zone keeps both decimals, unlike the sensitivities, so 0.1 reads "0.10" here.
  EXPECT_EQ(RowOf(36).choices, (std::vector<std::string>{"0.00", "0.05", "0.10", "0.15", "0.20", "0.25", "0.30"}));
  EXPECT_EQ(ShownText(36), "0.10") << "the default 26/255";

  // The texts are the rule applied to the stored values.
  for (const int id : {32, 33, 36}) {
    // The literal lists above pin the tables themselves. This loop checks that each text is
    // derived from the value stored at the same index, so a text and the number it applies can't
    // drift apart.
    const RowEntry* entry = FindRowEntry(id);
    ASSERT_NE(entry, nullptr);
    for (std::size_t i = 0; i < entry->values.size(); ++i) {
      const std::string expected =
          id == 36 ? fmt::format("{:.2f}", entry->values[i]) : SensitivityText(entry->values[i]);
      EXPECT_EQ(RowChoiceText(*entry, static_cast<std::int32_t>(i)), expected) << "row " << id << " choice " << i;
    }
  }
}

TEST_F(PcControls, AStoredValueShowsTheNearestEntry) {
  struct Case {
    const char* what;
    int row;
    // A pointer to member lets one loop write a different input setting for each case.
    float Settings::Input::*field;
    float stored;
    int shown;
  };
  // With pad entries 0.5 and 0.75, 0.625 is exactly 0.125 from both, and all three are exact in
  // binary, so the tie is real and index 0 wins. 0.63 is 0.13 from the first and 0.12 from the
  // second, giving index 1. Values beyond a table's end show its last entry: mouse 20 shows index
  // 9, which is 5.0.
  const Case cases[] = {
      {"pad 0.625: a tie goes to the lower index", 33, &Settings::Input::gamepad_sensitivity, 0.625f, 0},
      {"pad 0.63", 33, &Settings::Input::gamepad_sensitivity, 0.63f, 1},
      {"pad 4 (the read clamp's top)", 33, &Settings::Input::gamepad_sensitivity, 4.0f, 8},
      {"mouse 0.05", 32, &Settings::Input::mouse_sensitivity, 0.05f, 0},
      {"mouse 20", 32, &Settings::Input::mouse_sensitivity, 20.0f, 9},
      {"mouse 1.1", 32, &Settings::Input::mouse_sensitivity, 1.1f, 4},
      {"dead zone 26/255", 36, &Settings::Input::gamepad_dead_zone, 26.0f / 255.0f, 2},
      {"dead zone 0.9", 36, &Settings::Input::gamepad_dead_zone, 0.9f, 6},
  };
  pc.currentPage = 17;
  for (const Case& c : cases) {
    // Rows 32 and 33 show only for their own device family. Row 36 shows for both, so family 0
    // serves it too.
    pads.promptFamily = c.row == 33 ? 2 : 0;
    // Written straight into the settings, because ApplyChoice stores table entries only and could
    // never produce a value between them.
    S().input.*c.field = c.stored;
    EXPECT_EQ(RowOf(c.row).value, c.shown) << c.what;
  }
  // The default dead zone chosen again stores 26/255, not 0.1.
  pc.ApplyChoice(36, 2);
  // 26/255 is about 0.10196, so the text "0.10" is rounded. Parsing the text back, or storing 0.1,
  // would fail this exact comparison.
  EXPECT_EQ(S().input.gamepad_dead_zone, 26.0f / 255.0f);
  EXPECT_EQ(pads.deadZone, 26.0f / 255.0f);
  // Index 40 is past the seven entries and is clamped to the last one, 0.3.
  pc.ApplyChoice(36, 40);
  EXPECT_EQ(S().input.gamepad_dead_zone, 0.3f);
}

TEST_F(PcControls, ChoicesActOnTheDevicesAndTheGameAtOnce) {
  pc.currentPage = 17;
  pc.ApplyChoice(32, 9);
  EXPECT_EQ(S().input.mouse_sensitivity, 5.0f);
  // The pads receive a scaled factor, not the setting: 0.0015 times 5.0 is 0.0075. The product may
  // round differently, hence the tolerant comparison, while stored table values are compared
  // exactly.
  EXPECT_FLOAT_EQ(pads.mouseFactor, 0.0015f * 5.0f);
  pc.ApplyChoice(32, 0);
  EXPECT_FLOAT_EQ(pads.mouseFactor, 0.0015f * 0.25f);
  // The device family hasn't changed since the mouse choice, so applying a choice doesn't depend
  // on that row being shown.
  pc.ApplyChoice(33, 3);
  EXPECT_EQ(S().input.gamepad_sensitivity, 1.25f);
  EXPECT_EQ(pads.padSensitivity, 1.25f);
  // Five prompt styles exist, so 7 is clamped to index 4.
  pc.ApplyChoice(14, 7);
  EXPECT_EQ(S().input.prompt_style, 4);
  EXPECT_EQ(pads.promptStyle, 4);
  // Counts the four choices applied so far: two for the mouse, one for the pad and one for the
  // prompt style. Clamped choices save as well.
  EXPECT_EQ(app.saves, 4) << "one save per change";
  EXPECT_EQ(app.calls, std::vector<std::string>(4, "graphics")) << "the common end";

  // Camera tilt: a share above one half shows on; choosing stores 0 or 1.
  S().camera.roll = 0.5f;
  EXPECT_EQ(RowOf(34).value, 0);
  S().camera.roll = 0.51f;
  EXPECT_EQ(RowOf(34).value, 1);
  pc.ApplyChoice(34, 0);
  EXPECT_EQ(S().camera.roll, 0.0f);
  EXPECT_EQ(game.rollShare, 0.0f);
  pc.ApplyChoice(34, 1);
  EXPECT_EQ(S().camera.roll, 1.0f);
  EXPECT_EQ(game.rollShare, 1.0f);
  // Out-of-range input isn't clamped here as it is for the value tables. Clamping 2 to the last
  // choice would have turned the tilt on.
  pc.ApplyChoice(34, 2);
  EXPECT_EQ(S().camera.roll, 0.0f) << "only 1 counts as on";
}

TEST_F(PcControls, VibrationAndTheRumbleProfileDecideTheTriggerRumble) {
  pc.currentPage = 17;
  S().input.rumble_profile = 0;
  // Switching vibration off must send zero strengths to both the main motors and the triggers, or
  // a rumble already running would go on. Switching it on sends nothing.
  pc.ApplyChoice(35, 0);
  EXPECT_FALSE(S().input.rumble);
  EXPECT_FALSE(pads.vibration);
  EXPECT_EQ(pads.calls, (std::vector<std::string>{"rumble 0 0", "trigger rumble 0 0"})) << "a vibrating pad stops";
  pads.calls.clear();
  pc.ApplyChoice(35, 1);
  EXPECT_TRUE(pads.vibration);
  EXPECT_FALSE(pads.triggerRumble) << "the original profile has no trigger rumble";
  EXPECT_TRUE(pads.calls.empty());

  // Index 5 is clamped to 1, the enhanced profile. Trigger rumble needs this profile and vibration
  // together, so the steps below remove one condition at a time.
  pc.ApplyChoice(13, 5);
  EXPECT_EQ(S().input.rumble_profile, 1);
  EXPECT_TRUE(pads.triggerRumble);
  EXPECT_EQ(RowOf(13).value, 1);
  pc.ApplyChoice(35, 0);
  EXPECT_FALSE(pads.triggerRumble);
  // Clearing the log here leaves the profile change below as the source of its single entry: with
  // vibration still on, the triggers are stopped and the main motors are left running.
  pads.calls.clear();
  pc.ApplyChoice(35, 1);
  EXPECT_TRUE(pads.triggerRumble) << "the enhanced profile with vibration on";
  pc.ApplyChoice(13, 0);
  EXPECT_EQ(S().input.rumble_profile, 0);
  EXPECT_FALSE(pads.triggerRumble);
  EXPECT_EQ(pads.calls, std::vector<std::string>{"trigger rumble 0 0"});
}

TEST_F(PcControls, TheLinksOpenTheCrosshairAndTheKeyBindings) {
  pc.currentPage = pc.returnPage = 17;
  game.survivalAvailable = true;
  pc.ActivateRow(169);
  EXPECT_EQ(pc.currentPage, 21);
  EXPECT_EQ(pc.crosshairReturn, 17);

  pc.currentPage = 17;
  // Plants a leftover capture for row 2. Opening the page has to clear it, since a build commits
  // any captured press and would otherwise rebind a row the player never chose.
  pc.keyCapture = 2;
  pads.captureArmed = pads.captured = true;
  pc.ActivateRow(184);
  EXPECT_EQ(pc.currentPage, 22);
  EXPECT_EQ(pc.keyCapture, -1);
  EXPECT_FALSE(pads.captureArmed || pads.captured);
  // The focus request is an index counted from 0: the six setting rows take 0 to 5, the crosshair
  // link 6 and row 184 takes 7.
  EXPECT_TRUE(pc.GoBack());
  EXPECT_EQ(pc.currentPage, 17);
  // Row 184 is the seventh row when the crosshair link shows.
  EXPECT_EQ(pc.TakeFocusRequest(), 7);
}

// ---------------------------------------------------------------- key bindings

TEST_F(PcControls, TheBindingPageShowsEveryActionAndTheReset) {
  pc.currentPage = 22;
  const std::vector<Page> pages = Build();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].title, "pc_key_bindings");
  ASSERT_EQ(pages[0].items.size(), 15u);
  // Maps row position to action number. Row ids count positions, so they differ from the action
  // numbers after the first four: row 5004 is action 8 and row 5006 is action 35.
  const std::uint8_t actions[] = {0, 1, 2, 3, 8, 9, 35, 36, 37, 38, 39, 40, 41, 45};
  for (int i = 0; i < 14; ++i) {
    const Item& row = pages[0].items[static_cast<std::size_t>(i)];
    EXPECT_EQ(row.id, 5000 + i);
    EXPECT_TRUE(row.isAction);
    EXPECT_EQ(row.note, "pc_note_key_bind_row");
    EXPECT_EQ(row.choices, std::vector<std::string>{KeyDisplayName(*FindBinding(actions[i], false))}) << row.label;
  }
  EXPECT_EQ(pages[0].items[0].label, "pc_key_walk_forward");
  EXPECT_EQ(pages[0].items[5].choices, std::vector<std::string>{"Left mouse button"}) << "act's first binding";
  EXPECT_EQ(pages[0].items[13].label, "pc_key_surv_info");
  EXPECT_EQ(pages[0].items[13].choices, std::vector<std::string>{"Tab"});
  const Item& reset = pages[0].items[14];
  EXPECT_EQ(reset.id, 185);
  EXPECT_EQ(reset.label, "pc_key_reset");
  EXPECT_EQ(reset.choices, std::vector<std::string>{""});
  // The confirmation is only declared on the row. ActivateRow(185) performs the reset at once, so
  // whatever shows the page must ask first.
  EXPECT_TRUE(reset.confirms);
  EXPECT_EQ(reset.confirmText, "pc_dlg_key_reset");
  EXPECT_EQ(reset.note, "pc_note_key_reset");
}

// A capture takes three steps: activating a row arms the pads, a press is recorded there, and the
// next build commits it before making the rows. The order matters, because the same build must
// already show the new binding.
TEST_F(PcControls, ACaptureIsCommittedAtTheNextBuild) {
  struct Case {
    const char* what;
    int row;                 // 0..13
    Keys before;             // [keys] set through the binding table first
    std::uint16_t key;       // what the devices captured
    std::uint8_t button;
    Keys after;
    int saves;
  };
  // Scancode 22 is S, 26 is W and 41 is Escape. Taking S for walk_forward hands W to walk_back, so
  // both are stored, while survival_fire shares W without displacing anything. Only differences
  // from the defaults are kept: putting walk_left back on scancode 4 removes its entry and leaves
  // act alone. Choosing a default still counts as a save, even when no entries remain.
  const Case cases[] = {
      {"walk_forward to S swaps with walk_back", 0, {}, 22, 0,
       {{"walk_back", "key:W"}, {"walk_forward", "key:S"}}, 1},
      {"survival_fire to W shares it with walk_forward", 6, {}, 26, 0, {{"survival_fire", "key:W"}}, 1},
      {"Escape cancels", 3, {{"walk_left", "key:Z"}}, 41, 0, {{"walk_left", "key:Z"}}, 0},
      {"survival_reload to the right button", 7, {}, 0, 3, {{"survival_reload", "mouse:3"}}, 1},
      {"zoom to its own default", 4, {}, 0, 3, {}, 1},
      {"back to the default", 2, {{"walk_left", "key:Z"}, {"act", "key:F"}}, 4, 0, {{"act", "key:F"}}, 1},
  };
  for (const Case& c : cases) {
    // These locals hide the fixture's members, so each case has its own save count and settings
    // file.
    FakePcApp app;
    FakePcGame game;
    FakePcPads pads;
    PcSettings pc(app, game, pads);
    // The binding table outlives the fakes, so it's loaded again for each case; otherwise the
    // first case's swap would leak into the second. The settings get the same keys so that both
    // sides start in agreement.
    LoadBindings(c.before);
    app.settings.keys = c.before;
    const Keys unchanged = SaveBindings();
    pc.currentPage = 22;
    pc.ActivateRow(5000 + c.row);
    ASSERT_TRUE(pads.captureArmed) << c.what;
    EXPECT_TRUE(pc.keepFocus) << c.what;
    pads.Press(c.key, c.button);
    std::vector<Page> pages;
    pc.BuildSettingsUi(pages);

    EXPECT_EQ(pc.keyCapture, -1) << c.what;
    EXPECT_FALSE(pads.captureArmed || pads.captured) << c.what;
    EXPECT_EQ(app.settings.keys, c.after) << c.what;
    EXPECT_EQ(app.saves, c.saves) << c.what;
    // Escape ends the capture like any other key but must leave the table as it was and write no
    // file.
    if (c.key == 41) {
      EXPECT_EQ(SaveBindings(), unchanged) << c.what;
      EXPECT_FALSE(std::filesystem::exists(app.path)) << c.what;
      EXPECT_EQ(pads.lastKey, 41) << c.what;
    } else {
      // Reading the file back proves that the bindings survive a restart, not just that memory is
      // right. The section header appears only when there are entries, so zoom on its own default
      // writes a file without it.
      Settings reread;
      ASSERT_TRUE(LoadSettings(app.path, reread)) << c.what;
      EXPECT_EQ(reread.keys, c.after) << c.what;
      EXPECT_EQ(ReadFileText(app.path).find("[keys]") != std::string::npos, !c.after.empty()) << c.what;
      EXPECT_EQ(pads.lastKey, c.key) << c.what;
      EXPECT_EQ(pads.lastMouseButton, c.button) << c.what;
    }
    // The row shows the binding the table holds now.
    const Item& row = pages[0].items[static_cast<std::size_t>(c.row)];
    EXPECT_NE(row.choices[0], "pc_key_press_any") << c.what;
  }
  // The swap as the table holds it, and the first case's texts on the page.
  FakePcPads pads;
  // The last case left walk_forward on W and walk_back on S, so this direct call repeats the swap
  // on the table itself.
  ASSERT_TRUE(Rebind(0, 22, 0));
  EXPECT_EQ(FindBinding(0, false)->scancode, 22);
  EXPECT_EQ(FindBinding(1, false)->scancode, 26);
  EXPECT_EQ(pads.BindingName(0), KeyDisplayName(Binding{0, 22, 0}));
}

TEST_F(PcControls, AnArmedRowWaitsAndTheCaptureAlwaysEnds) {
  pc.currentPage = 22;
  pc.ActivateRow(5007);
  EXPECT_EQ(pc.keyCapture, 7);
  // An armed page asks for a refresh at interval 1 instead of 15, since a press is committed only
  // when the page is next built.
  EXPECT_EQ(pc.RefreshInterval(), 1);
  // Builds more than once because a build with no press recorded must leave the row armed.
  for (int build = 0; build < 2; ++build) {
    EXPECT_EQ(ShownText(5007), "pc_key_press_any");
    EXPECT_NE(ShownText(5006), "pc_key_press_any");
  }
  EXPECT_EQ(pc.keyCapture, 7) << "nothing captured yet changes nothing";
  EXPECT_TRUE(pads.captureArmed);
  EXPECT_EQ(app.saves, 0);

  // The binding table refuses: the capture still ends, nothing is written.
  pads.refuseRebind = true;
  pads.Press(21);
  Build();
  EXPECT_EQ(pc.keyCapture, -1);
  EXPECT_FALSE(pads.captureArmed);
  EXPECT_EQ(pads.calls, std::vector<std::string>{"rebind 36"});
  EXPECT_TRUE(S().keys.empty());
  EXPECT_EQ(app.saves, 0);
  EXPECT_EQ(pc.RefreshInterval(), 15);

  // A capture taken without a settings path changes the table only.
  FakePcApp noFile(false);
  FakePcGame game2;
  FakePcPads pads2;
  PcSettings pc2(noFile, game2, pads2);
  pc2.currentPage = 22;
  pc2.ActivateRow(5000);
  pads2.Press(22);
  std::vector<Page> pages;
  pc2.BuildSettingsUi(pages);
  EXPECT_EQ(noFile.settings.keys, (Keys{{"walk_back", "key:W"}, {"walk_forward", "key:S"}}));
  EXPECT_EQ(noFile.saves, 0);
}

TEST_F(PcControls, TheResetRestoresTheDefaultsAndDropsTheSection) {
  // Must exist before the reset, so that it is there to catch the log line.
  LogCapture log;
  pc.currentPage = 22;
  pc.ActivateRow(5000);
  pads.Press(22);
  Build();
  // Makes sure there is an entry in memory and a section on disk first; without them the emptiness
  // checks after the reset would prove nothing.
  ASSERT_FALSE(S().keys.empty());
  ASSERT_NE(ReadFileText(app.path).find("[keys]"), std::string::npos);

  // If the reset left this row armed, the next press would go straight into the freshly restored
  // table.
  pc.ActivateRow(5003);  // armed when the reset comes
  pc.ActivateRow(185);
  EXPECT_EQ(pc.keyCapture, -1);
  EXPECT_FALSE(pads.captureArmed);
  EXPECT_TRUE(SaveBindings().empty()) << "the default table";
  EXPECT_TRUE(S().keys.empty());
  // One save comes from the rebind and one from the reset; arming row 5003 adds none.
  EXPECT_EQ(app.saves, 2);
  EXPECT_EQ(ReadFileText(app.path).find("[keys]"), std::string::npos);
  EXPECT_TRUE(log.Contains("input: key bindings reset to defaults"));
  EXPECT_TRUE(pc.keepFocus);
  EXPECT_EQ(ShownText(5000), KeyDisplayName(Binding{0, 26, 0}));
}

TEST_F(PcControls, BackWhileArmedCancelsThenLeavesToTheControls) {
  pc.currentPage = 22;
  pc.ActivateRow(5001);
  // While a row is armed, going back is used up by the cancel and the page stays. A second call is
  // needed to leave.
  EXPECT_TRUE(pc.GoBack());
  EXPECT_EQ(pc.currentPage, 22);
  EXPECT_EQ(pc.keyCapture, -1);
  EXPECT_FALSE(pads.captureArmed);
  // A press after the cancel must not reach row 5001 at the next build.
  pads.Press(22);  // too late: nothing is armed
  Build();
  EXPECT_TRUE(S().keys.empty());
  EXPECT_TRUE(pc.GoBack());
  EXPECT_EQ(pc.currentPage, 17);
  // Counted from 0 again. Survival isn't available here, so no crosshair link comes before row 184
  // and its index is 6 instead of 7.
  EXPECT_EQ(pc.TakeFocusRequest(), 6) << "row 184 after the six setting rows";
}

}  // namespace
}  // namespace hv::test
