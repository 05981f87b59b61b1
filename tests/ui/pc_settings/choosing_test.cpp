// Choosing and activating rows on the fakes: ApplyChoice's families and the
// saves they make, the common end of a value change, ActivateRow's families,
// and the row table's mappings walked over every entry and choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "settings/settings_keys.h"
#include "support/common/log_capture.h"
#include "ui/pc_settings/pc_settings_fixture.h"

namespace hv::test {
namespace {

// Drives the settings model through ApplyChoice and ActivateRow over fake app, game and pad
// services, then compares what the fakes recorded with what the settings record holds. Tests on
// this fixture share one model for their whole body, so the save count and the call lists
// accumulate unless a test clears them. The tests of a value change's end build their own fakes
// and use a subclass that opens the protected steps. The last group walks the row table directly,
// storing choices into a Settings record and reading them back. Where a test must show that a
// value reached hv.ini, it loads the file again instead of trusting the record in memory.
class PcSettingsChoosing : public ::testing::Test, public PcSettingsRig {};

// The model with its common end reachable, as a page's handler reaches it.
class EndingPcSettings : public ScriptedPcSettings {
 public:
  using ScriptedPcSettings::ScriptedPcSettings;
  using PcSettings::ApplyEntry;
  using PcSettings::EndValueChange;
  using PcSettings::ValueChange;
};

// ---------------------------------------------------------------- ApplyChoice

TEST_F(PcSettingsChoosing, ChoicesThatChangeNothingWriteNothing) {
  // Row 2000 + i stands for installed mod i, so with two mods 2000 and 2001 are real, while 2002
  // and 2005 below lie past the list.
  app.mods = 2;
  const Settings before = app.settings;
  struct Case {
    int row, value;
  };
  // The presets run from 0 to 6, so 7, -1 and 8 on row 171 all fall outside and must leave the
  // crosshair alone. The armory rows 95, 96, 97 and 101 may move a selection, but that is neither
  // a setting nor a save.
  for (const Case c : {Case{171, 7}, Case{171, -1}, Case{171, 8}, Case{2002, 1}, Case{2005, 1}, Case{95, 2},
                       Case{96, 1}, Case{97, 0}, Case{101, 3}, Case{89, 1}, Case{90, 1}, Case{26, 1}, Case{622, 1},
                       Case{-5, 1}, Case{98, 1}, Case{1003, 1}}) {
    // The fakes are not reset between cases, so the first row that writes something also makes the
    // later ones fail; look at the first failure reported.
    pc.ApplyChoice(c.row, c.value);
    EXPECT_EQ(app.saves, 0) << "row " << c.row << " value " << c.value;
    EXPECT_TRUE(game.calls.empty()) << "row " << c.row;
    EXPECT_TRUE(app.calls.empty()) << "row " << c.row;
  }
  EXPECT_EQ(app.settings.crosshair, before.crosshair);
  EXPECT_TRUE(app.settings.mods.empty());
  // Checks the disk as well as the counter: no file may have appeared at the settings path.
  EXPECT_FALSE(std::filesystem::exists(app.path));
}

TEST_F(PcSettingsChoosing, ACrosshairPresetReachesTheGameAndHvIniOnce) {
  // Both fields are moved off their defaults first, so the comparison below shows that the preset
  // replaces the whole block, behind_sights included, and not just the fields in the presets'
  // table.
  app.settings.crosshair.gap = 9;
  app.settings.crosshair.behind_sights = true;
  pc.ApplyChoice(171, 0);
  EXPECT_EQ(app.settings.crosshair, Settings::Crosshair{}) << "preset 0 is the default block";
  EXPECT_EQ(game.calls, (std::vector<std::string>{"crosshair"}));
  EXPECT_EQ(game.crosshair, Settings::Crosshair{});
  EXPECT_EQ(app.saves, 1);
  EXPECT_TRUE(app.calls.empty()) << "no graphics hand-over for the crosshair";

  pc.ApplyChoice(171, 4);  // circle
  EXPECT_EQ(app.saves, 2);
  Settings reread;
  ASSERT_TRUE(LoadSettings(app.path, reread));
  // The initialiser follows the member order of Settings::Crosshair: the ten columns of the preset
  // table, then behind_sights. Adding or moving a member there changes what these numbers mean.
  const Settings::Crosshair circle{4, 6, 11, 3, 4, true, true, true, 8, true, false};
  EXPECT_EQ(reread.crosshair, circle);
}

TEST_F(PcSettingsChoosing, TheCrosshairPresetsAreThePagesTable) {
  // shape, colour, length, thickness, gap, dynamic, dot, outline, opacity, hit marker.
  const int expected[7][10] = {{0, 0, 7, 3, 3, 1, 1, 1, 8, 1}, {5, 0, 4, 4, 0, 0, 1, 1, 9, 1},
                               {1, 1, 6, 2, 0, 0, 0, 1, 9, 1}, {2, 3, 6, 3, 3, 1, 1, 1, 9, 1},
                               {4, 6, 11, 3, 4, 1, 1, 1, 8, 1}, {0, 0, 4, 2, 2, 1, 0, 1, 6, 1},
                               {6, 0, 7, 3, 3, 0, 0, 0, 8, 0}};
  for (int i = 0; i < 7; ++i) {
    const Settings::Crosshair& p = CrosshairPresets()[static_cast<std::size_t>(i)];
    // The order must match the columns of the expected table. The bool members become 0 or 1 in
    // the int array, which lets one std::equal compare the whole row.
    const int got[10] = {p.shape, p.color, p.length, p.thickness, p.gap, p.dynamic, p.dot, p.outline, p.opacity,
                         p.hit_marker};
    EXPECT_TRUE(std::equal(std::begin(got), std::end(got), std::begin(expected[i]))) << "preset " << i;
    // The table has no column for behind_sights, so it is checked apart: choosing any of the seven
    // presets switches it off.
    EXPECT_FALSE(p.behind_sights) << "preset " << i;
  }
}

TEST_F(PcSettingsChoosing, AModRowSwitchesItsEntryOnlyForAnInstalledMod) {
  app.mods = 1;
  pc.ApplyChoice(2000, 1);
  EXPECT_EQ(app.settings.mods, (std::map<std::string, bool>{{"mod0", true}}));
  EXPECT_EQ(app.saves, 1);
  // Switching a mod off keeps its entry with the value false; the entry is not erased from the
  // map.
  pc.ApplyChoice(2000, 2);  // only 1 is on
  EXPECT_EQ(app.settings.mods, (std::map<std::string, bool>{{"mod0", false}}));
  EXPECT_EQ(app.saves, 2);
  // With one mod installed, index 1 is past the end: no save is made and no "mod1" entry appears.
  pc.ApplyChoice(2001, 1);
  EXPECT_EQ(app.saves, 2);
  EXPECT_EQ(app.settings.mods.size(), 1u);
  // The stored mod0 entry is still in the settings here, but what counts is the installed list:
  // without it, row 2000 writes nothing.
  app.mods = 0;  // no mod list
  pc.ApplyChoice(2000, 1);
  EXPECT_EQ(app.saves, 2);
}

// ---------------------------------------------------------------- the common end

// The LiveSplit row stores extras.livesplit and hands the stored server to
// the client, then writes hv.ini once, without a graphics hand-over.
TEST_F(PcSettingsChoosing, TheLiveSplitRowConfiguresTheClientAndSavesOnce) {
  app.settings.extras.livesplit_host = "10.0.0.7";
  app.settings.extras.livesplit_zeda = 17000;
  pc.ApplyChoice(108, 1);
  EXPECT_TRUE(app.settings.extras.livesplit);
  EXPECT_EQ(game.calls, (std::vector<std::string>{"livesplit 1 10.0.0.7:17000"}));
  EXPECT_EQ(app.saves, 1);
  EXPECT_TRUE(app.calls.empty()) << "no graphics hand-over";
  // Switching off also calls the client, with the same stored server, so a running client hears of
  // the change.
  pc.ApplyChoice(108, 0);
  EXPECT_FALSE(app.settings.extras.livesplit);
  EXPECT_EQ(game.calls.back(), "livesplit 0 10.0.0.7:17000");
  Settings reread;
  ASSERT_TRUE(LoadSettings(app.path, reread));
  EXPECT_FALSE(reread.extras.livesplit);
}

// The speedrun timer's row stores extras.speedrun, hands the mode to the
// game and writes hv.ini once, without a graphics hand-over.
TEST_F(PcSettingsChoosing, TheSpeedrunRowSetsTheTimersModeAndSavesOnce) {
  // The choice index is the stored mode itself: choice 2 stores 2 and hands over 2, with no table
  // in between.
  pc.ApplyChoice(107, 2);
  EXPECT_EQ(app.settings.extras.speedrun, 2);
  EXPECT_EQ(game.calls, (std::vector<std::string>{"speedrun mode 2"}));
  EXPECT_EQ(app.saves, 1);
  EXPECT_TRUE(app.calls.empty()) << "no graphics hand-over";
  pc.ApplyChoice(107, 0);
  EXPECT_EQ(app.settings.extras.speedrun, 0);
  EXPECT_EQ(game.calls.back(), "speedrun mode 0");
  Settings reread;
  ASSERT_TRUE(LoadSettings(app.path, reread));
  EXPECT_EQ(reread.extras.speedrun, 0);
}

TEST(PcSettingsCommonEnd, RegradesForTheHdrRowsHandsOverAndSavesOnce) {
  struct Case {
    int row;
    bool regrades;
  };
  // The regrading rows are not one unbroken range: 152 lies between 151 and 153 and must not
  // regrade. The rows 150 and 164 just outside are checked for the same reason.
  for (const Case c : {Case{151, true}, Case{153, true}, Case{158, true}, Case{163, true}, Case{150, false},
                       Case{152, false}, Case{164, false}, Case{3, false}}) {
    FakePcApp app;
    FakePcGame game;
    FakePcPads pads;
    EndingPcSettings pc(app, game, pads);
    // The end is called without storing anything first, so the row id and the kind of ending alone
    // decide what happens.
    pc.EndValueChange(c.row, EndingPcSettings::ValueChange::Common);
    // The order matters in this comparison: the regrade has to come before the graphics hand-over.
    const std::vector<std::string> expected =
        c.regrades ? std::vector<std::string>{"regrade", "graphics"} : std::vector<std::string>{"graphics"};
    EXPECT_EQ(app.calls, expected) << "row " << c.row;
    EXPECT_EQ(app.saves, 1) << "row " << c.row;
  }
}

TEST(PcSettingsCommonEnd, TheLiveHdrValuesFollowTheRecord) {
  FakePcApp app;
  FakePcGame game;
  FakePcPads pads;
  EndingPcSettings pc(app, game, pads);
  // The record is written directly, with no row choice, so the live values can only match if the
  // common end reads them from the settings.
  app.settings.display.hdr_color.exposure = 0.5f;
  app.settings.display.hdr_color.wide_gamut = false;
  app.settings.display.hdr_ui_brightness = 320;
  pc.EndValueChange(7, EndingPcSettings::ValueChange::Common);
  EXPECT_EQ(app.liveHdrColor, app.settings.display.hdr_color);
  EXPECT_EQ(app.liveUiBrightness, 320);
  Settings reread;
  ASSERT_TRUE(LoadSettings(app.path, reread));
  EXPECT_EQ(reread.display.hdr_ui_brightness, 320);
}

TEST(PcSettingsCommonEnd, OtherEndingsAndNoSettingsPath) {
  {
    FakePcApp app;
    FakePcGame game;
    FakePcPads pads;
    EndingPcSettings pc(app, game, pads);
    pc.EndValueChange(108, EndingPcSettings::ValueChange::SaveOnly);
    EXPECT_TRUE(app.calls.empty());
    EXPECT_EQ(app.saves, 1);
    // Neither of these two endings saves, so the count stays at the 1 left by SaveOnly.
    pc.EndValueChange(108, EndingPcSettings::ValueChange::Early);
    pc.EndValueChange(108, EndingPcSettings::ValueChange::NoHandler);
    EXPECT_EQ(app.saves, 1);
  }
  // False gives an app without a settings path, the case in which a change can live only in
  // memory.
  FakePcApp app(false);
  FakePcGame game;
  FakePcPads pads;
  EndingPcSettings pc(app, game, pads);
  app.settings.display.hdr_ui_brightness = 150;
  LogCapture log;
  pc.EndValueChange(151, EndingPcSettings::ValueChange::Common);
  // Choice 0 of row 177 switches the dynamic crosshair off. Its default is on, so the false
  // checked below must come from this call.
  pc.ApplyChoice(177, 0);
  EXPECT_EQ(app.saves, 0) << "nothing is written without a settings path";
  EXPECT_EQ(app.liveUiBrightness, 150) << "the values still reach the renderer";
  EXPECT_FALSE(app.settings.crosshair.dynamic) << "and stay in the record";
  // Having no settings path is a normal state, so the skipped write must not be logged as a
  // warning or an error.
  EXPECT_TRUE(log.Lines("warn").empty());
  EXPECT_TRUE(log.Lines("error").empty());
}

// An entry's live effect runs once the value is stored and before its end.
TEST(PcSettingsCommonEnd, AnEntrysEffectRunsBetweenTheStoreAndTheEnd) {
  // A row entry built by hand, so that its effect and ending can be chosen freely without touching
  // the real row table.
  RowEntry entry;
  entry.id = 13;
  entry.map = RowMap::OnOff;
  entry.count = 2;
  entry.section = "input";
  entry.name = "rumble";
  entry.effect = [](PcSettings& model) {
    // The cast holds because each model in this test is constructed over a FakePcApp. The recorded
    // line carries two proofs of order: "off" shows the value was already stored, and "0 saves"
    // shows the ending had not run yet.
    FakePcApp& app = static_cast<FakePcApp&>(model.AppServices());
    app.calls.push_back(std::string("effect rumble ") + (app.settings.input.rumble ? "on" : "off") + " after " +
                        std::to_string(app.saves) + " saves");
  };
  struct Case {
    RowEnd end;
    std::vector<std::string> calls;
    int saves;
  };
  for (const Case& c : {Case{RowEnd::Common, {"effect rumble off after 0 saves", "graphics"}, 1},
                        Case{RowEnd::SaveOnly, {"effect rumble off after 0 saves"}, 1},
                        Case{RowEnd::None, {"effect rumble off after 0 saves"}, 0}}) {
    FakePcApp app;
    FakePcGame game;
    FakePcPads pads;
    EndingPcSettings pc(app, game, pads);
    // Rumble has to start on; otherwise choice 0 would change nothing and "off" would not prove
    // that the store came before the effect.
    app.settings.input.rumble = true;
    // The one entry is reused by all cases, and its ending is the only thing that differs between
    // them.
    entry.end = c.end;
    pc.ApplyEntry(entry, 0);
    EXPECT_EQ(app.calls, c.calls);
    EXPECT_EQ(app.saves, c.saves);
    EXPECT_TRUE(game.calls.empty());
  }
}

// ---------------------------------------------------------------- ActivateRow

TEST_F(PcSettingsChoosing, KeepFocusIsClearedFirstAndAnExhibitSetsItEvenLocked) {
  game.archiveEntries = {{.id = "a", .kind = 0}, {.id = "b", .kind = 0}, {.id = "c", .hall = 7, .kind = 9}};
  // One flag per entry, in the same order: "a" is locked, "b" and "c" are open.
  game.archiveOpen = {false, true, true};
  struct Case {
    int row;
    bool keepFocus, viewing;
  };
  // Row 4000 + i is exhibit i. The locked 4000 keeps the focus but shows nothing, 4001 opens for
  // viewing, and 4002 is unlocked yet still does not open with its hall 7 and kind 9. Row 4003 is
  // past the three entries, so it does not count as an exhibit and the focus is not kept.
  for (const Case c : {Case{4000, true, false}, Case{4001, true, true}, Case{4002, true, false},
                       Case{4003, false, false}, Case{999, false, false}}) {
    // Set to true on purpose: for 4003 and 999 it can only end up false if ActivateRow clears it
    // before looking at the row.
    pc.keepFocus = true;
    pc.archiveViewing = false;
    pc.ActivateRow(c.row);
    EXPECT_EQ(pc.keepFocus, c.keepFocus) << "row " << c.row;
    EXPECT_EQ(pc.archiveViewing, c.viewing) << "row " << c.row;
  }
}

TEST_F(PcSettingsChoosing, RowsThatSwitchPages) {
  struct Case {
    int from, row, page, archiveEntry;
  };
  // Rows 3000 to 3009 all open page 11, and the row's offset from 3000 becomes archiveEntry: 3003
  // gives 3. The other rows leave archiveEntry at 0.
  for (const Case c : {Case{10, 3003, 11, 3}, Case{10, 3000, 11, 0}, Case{10, 3009, 11, 9}, Case{8, 113, 10, 0},
                       Case{8, 70, 6, 0}, Case{6, 71, 8, 0}, Case{8, 115, 12, 0}, Case{15, 28, 13, 0},
                       Case{15, 43, 1, 0}, Case{15, 122, 14, 0}, Case{17, 184, 22, 0}}) {
    pc.currentPage = c.from;
    pc.returnPage = 15;
    // Reset for each case, or the 9 left by row 3009 would carry over into the page switches that
    // follow it.
    pc.archiveEntry = 0;
    pc.ActivateRow(c.row);
    EXPECT_EQ(pc.currentPage, c.page) << "row " << c.row;
    EXPECT_EQ(pc.archiveEntry, c.archiveEntry) << "row " << c.row;
    EXPECT_EQ(pc.returnPage, 15) << "row " << c.row;
    EXPECT_FALSE(pc.keepFocus) << "row " << c.row;
  }
  EXPECT_EQ(app.saves, 0);
  // Opening the loop browser asks for its previews.
  EXPECT_EQ(app.calls, std::vector<std::string>{"loop previews"});
}

TEST_F(PcSettingsChoosing, TheCrosshairPageRemembersWhereItWasOpened) {
  pc.currentPage = pc.returnPage = 17;
  pc.ActivateRow(169);
  EXPECT_EQ(pc.currentPage, 21);
  EXPECT_EQ(pc.crosshairReturn, 17);
  EXPECT_TRUE(pc.GoBack());
  EXPECT_EQ(pc.currentPage, 17);

  pc.currentPage = 20;
  // A different row opens the same page from page 20. The remembered page follows currentPage at
  // that moment, replacing the 17 kept from the first opening.
  pc.ActivateRow(170);
  EXPECT_EQ(pc.currentPage, 21);
  EXPECT_EQ(pc.crosshairReturn, 20);
}

TEST_F(PcSettingsChoosing, ABindingRowArmsTheCaptureOfItsAction) {
  // Row 5000 + n binds action n. 13 is accepted below, while 14 is already past the last action,
  // so nothing is armed.
  pc.ActivateRow(5014);
  EXPECT_EQ(pc.keyCapture, -1);
  EXPECT_FALSE(pads.captureArmed);
  EXPECT_FALSE(pc.keepFocus);
  // Stands for a key caught by an earlier capture. Were it not cleared when arming, the new
  // capture would seem finished at once.
  pads.captured = true;
  pc.ActivateRow(5013);
  EXPECT_EQ(pc.keyCapture, 13);
  EXPECT_TRUE(pads.captureArmed);
  EXPECT_FALSE(pads.captured) << "an earlier capture is forgotten";
  EXPECT_TRUE(pc.keepFocus);
  pc.ActivateRow(184);  // opening the bindings cancels a waiting capture
  EXPECT_EQ(pc.keyCapture, -1);
  EXPECT_FALSE(pads.captureArmed);
}

TEST_F(PcSettingsChoosing, ResettingTheCrosshairAndTheBindings) {
  LogCapture log;
  app.settings.crosshair.shape = 5;
  app.settings.crosshair.behind_sights = true;
  pc.ActivateRow(183);
  EXPECT_EQ(app.settings.crosshair, Settings::Crosshair{});
  EXPECT_EQ(game.crosshair, Settings::Crosshair{});
  EXPECT_EQ(app.saves, 1);
  EXPECT_EQ(log.LinesStartingWith("crosshair: reset to the default").size(), 1u);

  // An override for one action; the reset must empty this map and save, besides resetting the
  // bindings held by the pads.
  app.settings.keys = {{"act", "key:E"}};
  pc.ActivateRow(185);
  EXPECT_EQ(pads.bindingResets, 1);
  EXPECT_TRUE(app.settings.keys.empty());
  EXPECT_EQ(app.saves, 2);
  EXPECT_TRUE(pc.keepFocus);
  EXPECT_TRUE(log.Contains("input: key bindings reset to defaults"));
}

TEST_F(PcSettingsChoosing, TheSupportRowNamesWhereItWasAsked) {
  struct Case {
    int page;
    const char* from;
  };
  // Page 6 reports the loop browser, and pages 10 and 11 both report the museum. Pages 15, 8 and
  // 21 share the general name.
  for (const Case c : {Case{6, "loop browser"}, Case{10, "museum"}, Case{11, "museum"}, Case{15, "pc settings"},
                       Case{8, "pc settings"}, Case{21, "pc settings"}}) {
    app.calls.clear();
    pc.currentPage = c.page;
    pc.ActivateRow(148);
    EXPECT_EQ(app.calls, (std::vector<std::string>{std::string("support ") + c.from})) << "page " << c.page;
    EXPECT_TRUE(pc.keepFocus);
    EXPECT_EQ(pc.currentPage, c.page);
  }
  app.calls.clear();
  pc.currentPage = 10;
  pc.keepFocus = false;
  // The same action reached through the interface instead of a row: it must name the current
  // page's origin and keep the focus just as row 148 does. The flag is cleared first so that this
  // call has to set it.
  game::PcSettingsSource& source = pc;
  source.OpenSupportPage();
  EXPECT_EQ(app.calls, (std::vector<std::string>{"support museum"}));
  EXPECT_TRUE(pc.keepFocus);
}

TEST_F(PcSettingsChoosing, AnUnknownRowDoesNothing) {
  pc.currentPage = 15;
  // Several of these sit at the edge of a family: 3010 is one past the last museum row, and 2000
  // is a mod row, which takes a value but has no action when activated.
  for (int row : {-1, 0, 27, 621, 622, 999, 1018, 2000, 3010, 6000}) {
    pc.ActivateRow(row);
    EXPECT_EQ(pc.currentPage, 15) << "row " << row;
    EXPECT_FALSE(pc.keepFocus) << "row " << row;
    EXPECT_EQ(pc.keyCapture, -1) << "row " << row;
  }
  EXPECT_EQ(app.saves, 0);
  EXPECT_TRUE(app.calls.empty());
  EXPECT_TRUE(game.calls.empty());
}

// ---------------------------------------------------------------- the row table

TEST(PcSettingsRowTable, EveryEntryNamesADescribedKeyOnce) {
  // Starting at -1 allows an id of 0. The strict comparison below then also rules out duplicate
  // ids, not just a wrong order.
  int previous = -1;
  for (const RowEntry& entry : RowTable()) {
    const SettingKey* key = RowKey(entry);
    ASSERT_NE(key, nullptr) << "row " << entry.id << " names " << entry.section << "." << entry.name;
    // Int, float and bool keys are stored as numbers. A key of any other type fails the next check
    // unless the entry maps through words.
    const bool typed = key->field.type == KeyType::Int || key->field.type == KeyType::Float ||
                       key->field.type == KeyType::Bool;
    // A text is stored through its words, one per choice.
    EXPECT_EQ(typed, entry.map != RowMap::Words) << "row " << entry.id;
    if (entry.map == RowMap::Words) {
      EXPECT_EQ(key->field.type, KeyType::Text) << "row " << entry.id;
      EXPECT_EQ(entry.words.size(), entry.choiceKeys.size()) << "row " << entry.id;
    }
    // An on/off row stores a bool, or a float share as 0 or 1 (the camera tilt).
    if (key->field.type == KeyType::Bool) {
      EXPECT_EQ(entry.map, RowMap::OnOff) << "row " << entry.id;
    }
    if (entry.map == RowMap::OnOff) {
      // Together with the typed check above, this leaves bool and float as the only key types an
      // on/off row may have.
      EXPECT_NE(key->field.type, KeyType::Int) << "row " << entry.id;
    }
    EXPECT_GT(entry.id, previous) << "the table is in row id order";
    previous = entry.id;
    // Compares addresses, so the lookup must return the table's own element. The loop variable has
    // to stay a reference, since a copy would have another address.
    EXPECT_EQ(FindRowEntry(entry.id), &entry);
    EXPECT_GE(RowChoiceCount(entry), 2) << "row " << entry.id;
    if (entry.map == RowMap::Table) {
      // A value table needs exactly one number per choice, or a valid index could run past its
      // end.
      EXPECT_EQ(static_cast<std::int32_t>(entry.values.size()), RowChoiceCount(entry)) << "row " << entry.id;
    }
  }
  EXPECT_EQ(FindRowEntry(171), nullptr) << "the preset row has a handler of its own";
}

// For every entry and every choice: choosing it through ApplyChoice stores
// it with one save, and the row built again shows it.
TEST(PcSettingsRowTable, EveryChoiceRoundTrips) {
  for (const RowEntry& entry : RowTable()) {
    // Fresh fakes for each entry keep the save count below tied to this entry's own choices.
    FakePcApp app;
    FakePcGame game;
    FakePcPads pads;
    ScriptedPcSettings pc(app, game, pads);
    const std::int32_t count = RowChoiceCount(entry);
    for (std::int32_t i = 0; i < count; ++i) {
      pc.ApplyChoice(entry.id, i);
      const Item item = RowItem(entry, app.settings);
      EXPECT_EQ(item.value, i) << "row " << entry.id << " choice " << i;
      EXPECT_EQ(item.id, entry.id);
      EXPECT_EQ(item.label, entry.label);
      EXPECT_EQ(item.wraps, entry.wraps) << "row " << entry.id;
      EXPECT_EQ(static_cast<std::int32_t>(item.choices.size()), count);
      // The count also covers a row that already stands on choice 0 by default: choosing the value
      // it has still writes once.
      EXPECT_EQ(app.saves, i + 1) << "row " << entry.id << ": one save per change";
    }
  }
}

TEST(PcSettingsRowTable, ChoicesOutsideTheListStoreTheNearestEnd) {
  for (const RowEntry& entry : RowTable()) {
    if (entry.map == RowMap::OnOff) {
      Settings s;
      // The order matters, as one record is kept throughout: 1 switches on, then 2 has to switch
      // off again. Only 1 means on; nothing is clamped to the nearest end here.
      for (const int v : {1, 2, -1, 0}) {
        StoreRowChoice(entry, s, v);
        EXPECT_EQ(ShownIndex(entry, s), v == 1 ? 1 : 0) << "row " << entry.id << " value " << v;
      }
      continue;
    }
    const std::int32_t last = RowChoiceCount(entry) - 1;
    // Four separate default records, each changed by a single store, so whole records can be
    // compared: a store that touched a second key for an outside index would show up too.
    Settings low, first, high, end;
    StoreRowChoice(entry, low, -1);
    StoreRowChoice(entry, first, 0);
    StoreRowChoice(entry, high, last + 1);
    StoreRowChoice(entry, end, last);
    if (entry.outsideIsUnknown) {
      // Such a row stores the word of its unknown choice for any index outside.
      Settings unknown;
      StoreRowChoice(entry, unknown, entry.unknownWord);
      EXPECT_EQ(low, unknown) << "row " << entry.id;
      EXPECT_EQ(high, unknown) << "row " << entry.id;
      continue;
    }
    EXPECT_EQ(ShownIndex(entry, low), 0) << "row " << entry.id;
    EXPECT_EQ(low, first) << "row " << entry.id << ": -1 stores the first choice";
    EXPECT_EQ(high, end) << "row " << entry.id << ": past the end stores the last";
  }
}

// The crosshair rows' own numbers, written down from the page's table.
TEST(PcSettingsRowTable, CrosshairRowsShowTheirNumbers) {
  struct Case {
    int row;
    std::int32_t index;
    const char* text;
  };
  // The lists start at different numbers. Length (174) and opacity (180) start at 1, so index 19
  // reads 20 and index 9 reads 100%. Thickness (175) is shown in halves, so index 9 reads 5.0. Gap
  // (176) starts at 0 and index 20 is 20. Shape and colour give a text key instead of a number.
  for (const Case c : {Case{174, 0, "1"}, Case{174, 19, "20"}, Case{175, 0, "0.5"}, Case{175, 9, "5.0"},
                       Case{176, 0, "0"}, Case{176, 20, "20"}, Case{180, 0, "10%"}, Case{180, 9, "100%"},
                       Case{172, 1, "pc_crosshair_cross"}, Case{173, 6, "pc_color_orange"}}) {
    const RowEntry* entry = FindRowEntry(c.row);
    ASSERT_NE(entry, nullptr) << "row " << c.row;
    EXPECT_EQ(RowChoiceText(*entry, c.index), c.text) << "row " << c.row;
  }
  Settings s;
  // Length counts from 1, so a stored 0 lies below the list; it is shown as the first choice and
  // not as index -1.
  s.crosshair.length = 0;  // a hand-edited hv.ini
  EXPECT_EQ(ShownIndex(*FindRowEntry(174), s), 0);
  StoreRowChoice(*FindRowEntry(174), s, 19);
  EXPECT_EQ(s.crosshair.length, 20);
  s.crosshair.opacity = 10;
  // Stored 10 is the last of ten steps counted from 1, hence index 9.
  EXPECT_EQ(ShownIndex(*FindRowEntry(180), s), 9);
  EXPECT_FALSE(FindRowEntry(176)->wraps);
  EXPECT_TRUE(FindRowEntry(172)->wraps);
}

// A value table on an int and on a float key: the nearest entry is shown,
// equal distances going to the lower index.
TEST(PcSettingsRowTable, AValueTableShowsTheNearestEntry) {
  static constexpr double kGaps[] = {0, 10, 20};
  static constexpr double kFactors[] = {0.5, 1.0, 2.0};
  RowEntry gap;
  gap.id = 900;
  gap.map = RowMap::Table;
  gap.count = 3;
  gap.section = "crosshair";
  gap.name = "gap";
  gap.values = kGaps;
  // The copy keeps the id, map and count; only the key and the values change, so the same lookup
  // is tried on a float key.
  RowEntry factor = gap;
  factor.section = "input";
  factor.name = "mouse_sensitivity";
  factor.values = kFactors;
  // Stops the test here if the key name does not resolve, since the float checks below depend on
  // it.
  ASSERT_NE(RowKey(factor), nullptr);

  struct Case {
    int stored, shown;
  };
  Settings s;
  // Halfway values go down: 5 is as far from 0 as from 10 and shows index 0, and 15 shows index 1.
  // One more tips it over: 6 is 4 from 10 but 6 from 0, so it shows index 1. Values beyond either
  // end, -4 and 99, show the end itself.
  for (const Case c : {Case{-4, 0}, Case{5, 0}, Case{6, 1}, Case{15, 1}, Case{16, 2}, Case{99, 2}}) {
    s.crosshair.gap = c.stored;
    EXPECT_EQ(ShownIndex(gap, s), c.shown) << "gap " << c.stored;
  }
  // Index 7 is past the three values and is clamped to 2, which stores 20; -3 is clamped to 0 and
  // stores 0.
  StoreRowChoice(gap, s, 7);
  EXPECT_EQ(s.crosshair.gap, 20);
  StoreRowChoice(gap, s, -3);
  EXPECT_EQ(s.crosshair.gap, 0);

  s.input.mouse_sensitivity = 0.75f;  // halfway: the lower index
  EXPECT_EQ(ShownIndex(factor, s), 0);
  // Here 2.0 is 0.4 away and 1.0 is 0.6 away, so the upper entry wins.
  s.input.mouse_sensitivity = 1.6f;
  EXPECT_EQ(ShownIndex(factor, s), 2);
  StoreRowChoice(factor, s, 1);
  EXPECT_FLOAT_EQ(s.input.mouse_sensitivity, 1.0f);
}

}  // namespace
}  // namespace hv::test
