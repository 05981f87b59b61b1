// The sound page (13) and the microphone test page (2) on the fakes: the
// rows, their values and notes, what choosing and activating them does, the
// device lists (faked, and SDL's real ones on its disk driver), the short
// device names and the microphone test's texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "display/scoped_env.h"
#include "platform/sdl.h"
#include "platform/sdl_devices.h"
#include "settings/settings.h"
#include "ui/pc_settings/page_rig.h"
#include "ui/pc_settings/pc_settings_sound.h"

namespace hv::test {
namespace {

using Item = game::PcSettingsSource::Item;
using Page = game::PcSettingsSource::Page;

// Joins a text key and its arguments with the separator 0x1f, the form in which the notes carry
// names to fill in. An empty part still gets its separator: a key, "Speakers" and "" end in a
// separator, which a test for an empty `out` in place of `first` would not ensure for an empty
// first part.
std::string Pack(std::initializer_list<std::string_view> parts) {
  std::string out;
  bool first = true;
  for (std::string_view part : parts) {
    if (!first) out += '\x1f';
    out += part;
    first = false;
  }
  return out;
}

// Each test gets a fresh model, already on page 13; the calls without a page number rely on that.
class SoundPage : public ::testing::Test, public PageRig {
 protected:
  void SetUp() override {
    // A value left in the environment of the test run would replace the device names that the
    // fakes give.
    env.Unset("HV_TEST_OUTPUT_DEFAULT");
    pc.currentPage = 13;
  }

  ScopedEnv env;
};

// ---------------------------------------------------------------- layout

TEST_F(SoundPage, TwoSectionsInTheLeftColumn) {
  const std::vector<Page> pages = Build();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].title, "pc_section_sound");
  EXPECT_EQ(pages[1].title, "pc_microphone");
  // One list of ids for each section, so that a row moved from one section to the other fails as
  // well as one out of order.
  std::vector<std::vector<int>> ids;
  for (const Page& page : pages) {
    EXPECT_EQ(page.column, 0) << page.title;
    ids.emplace_back();
    for (const Item& item : page.items) ids.back().push_back(item.id);
  }
  // Other tests rely on this order: they take row 24 as the third of the first section, row 25 as
  // the second of the other, and the focus index 8 for row 26.
  EXPECT_EQ(ids, (std::vector<std::vector<int>>{{22, 10, 24, 11, 12}, {23, 25, 27, 26}}));
  const Item test = pages[1].items[3];
  // An action row has a single choice, the text it shows, and does its work when activated.
  EXPECT_TRUE(test.isAction);
  EXPECT_EQ(test.choices, std::vector<std::string>{"pc_graphics_value"});
  EXPECT_EQ(test.note, "pc_note_microphone_test");
}

TEST_F(SoundPage, OnlyTheSoundPageShowsTheSection) {
  // The pages are named one by one, so a new page that shares the builder has to be added here.
  for (int page : {0, 15, 16, 17}) {
    pc.currentPage = page;
    for (const Page& section : Build()) {
      EXPECT_NE(section.title, "pc_section_sound") << page;
      for (const Item& item : section.items) EXPECT_NE(item.id, 22) << page;
    }
  }
}

// ---------------------------------------------------------------- volume and surround

TEST_F(SoundPage, VolumesShowTheRoundedStepAndStoreItExactly) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float volume;
    int shown;
  };
  // The step is the volume times ten, rounded and held within 0 to 20: 0.25 gives 2.5 and rounds
  // up to 3, 1.04 gives 10, 7.0 stops at 20 and -0.5 at 0. NaN has to give a valid index too, here
  // 0.
  for (const Case c : {Case{1.04f, 10}, Case{1.0f, 10}, Case{0.25f, 3}, Case{0.0f, 0}, Case{2.0f, 20},
                       Case{7.0f, 20}, Case{-0.5f, 0}, Case{nan, 0}}) {
    app.settings.audio.volume = c.volume;
    EXPECT_EQ(RowOf(22).value, c.shown) << c.volume;
  }
  const Item volume = RowOf(22);
  // 21 choices cover 0% to 200% in steps of 10%, both ends included.
  ASSERT_EQ(volume.choices.size(), 21u);
  EXPECT_EQ(volume.choices[0], "0%");
  EXPECT_EQ(volume.choices[20], "200%");
  EXPECT_FALSE(volume.wraps);

  pc.ApplyChoice(22, 10);
  EXPECT_EQ(app.settings.audio.volume, 1.0f);
  EXPECT_EQ(app.saves, 1);
  pc.ApplyChoice(22, 3);
  // An exact comparison on purpose: the stored value must be the very float that 0.3f names, not
  // one that only rounds to the same step.
  EXPECT_EQ(app.settings.audio.volume, 0.3f);
  // Choices outside the list are held to its ends, so 40 stores as step 20 and -4 as step 0.
  pc.ApplyChoice(22, 40);
  EXPECT_EQ(app.settings.audio.volume, 2.0f);
  pc.ApplyChoice(22, -4);
  EXPECT_EQ(app.settings.audio.volume, 0.0f);
}

TEST_F(SoundPage, ControllerSpeakerLevelInStepsOfFivePercent) {
  // At 5% a step, 0.5 is step 10, and the full level is step 20.
  app.settings.audio.controller_speaker_volume = 0.5f;
  const Item level = RowOf(12);
  EXPECT_EQ(level.value, 10);
  EXPECT_EQ(level.choices.at(10), "50%");
  EXPECT_EQ(level.choices.back(), "100%");
  EXPECT_EQ(level.note, "pc_note_controller_speaker_volume");
  EXPECT_FALSE(level.wraps);
  pc.ApplyChoice(12, 7);
  // 7 steps of 5% must store exactly 0.35f.
  EXPECT_EQ(app.settings.audio.controller_speaker_volume, 0.35f);
  // 21 is one past the last step and is held at 20, which is 1.0.
  pc.ApplyChoice(12, 21);
  EXPECT_EQ(app.settings.audio.controller_speaker_volume, 1.0f);
  pc.ApplyChoice(12, -1);
  EXPECT_EQ(app.settings.audio.controller_speaker_volume, 0.0f);
}

TEST_F(SoundPage, SurroundAsksForARestartOnlyWhenItChanges) {
  // The row puts two settings into one value: 0 is neither, 1 is surround alone and 2 is surround
  // with spatial. The note follows the value.
  EXPECT_EQ(RowOf(10).value, 0);
  EXPECT_EQ(RowOf(10).note, "pc_note_surround");
  pc.ApplyChoice(10, 2);
  EXPECT_TRUE(app.settings.audio.surround);
  EXPECT_TRUE(app.settings.audio.spatial);
  EXPECT_EQ(game.calls, std::vector<std::string>{"dialog pc_restart_needed"});
  EXPECT_EQ(RowOf(10).value, 2);
  EXPECT_EQ(RowOf(10).note, "pc_note_surround_spatial");

  // Choosing the same value again opens no second dialog, though it does save: three choices in
  // this test make three saves but only two dialogs.
  pc.ApplyChoice(10, 2);  // the value already shown
  EXPECT_EQ(game.calls.size(), 1u);
  pc.ApplyChoice(10, 1);
  EXPECT_TRUE(app.settings.audio.surround);
  EXPECT_FALSE(app.settings.audio.spatial);
  EXPECT_EQ(game.calls.size(), 2u);
  EXPECT_EQ(app.saves, 3);
}

// ---------------------------------------------------------------- device names and lists

TEST(ShortDeviceName, CutsAtCodePointsNotBytes) {
  // A name of up to 24 characters stays whole; a longer one keeps 22 and gets three dots. A name
  // of 25 is therefore the shortest that is cut, and its result is again 25 long.
  struct Case {
    std::string name, shown;
  };
  const std::string a24(24, 'a');
  const std::string a25(25, 'a');
  // 25 code points: "é" (two bytes) and "€" (three bytes) among them.
  const std::string mixed = "Spe\xc3\xa9kers \xe2\x82\xac High Definitio";
  // Holds the sample to 22 one-byte characters, one of two bytes and one of three: 25 characters
  // in 28 bytes. Counting 22 bytes instead would end the cut name at "Def", not at "Defini".
  ASSERT_EQ(mixed.size(), 28u);
  for (const Case& c : {Case{"", ""}, Case{"Speakers", "Speakers"}, Case{a24, a24},
                        Case{a25, std::string(22, 'a') + "..."},
                        Case{mixed, "Spe\xc3\xa9kers \xe2\x82\xac High Defini..."}}) {
    EXPECT_EQ(ShortDeviceName(c.name), c.shown) << c.name;
  }
  // 24 two-byte characters stay whole; 25 keep 22 of them.
  std::string wide;
  // 25 characters of two bytes make 50 bytes. The first 48 bytes are 24 whole characters and stay;
  // the full string is cut after 22 characters, which is byte 44.
  for (int i = 0; i < 25; ++i) wide += "\xc3\xa9";
  EXPECT_EQ(ShortDeviceName(wide.substr(0, 48)), wide.substr(0, 48));
  EXPECT_EQ(ShortDeviceName(wide), wide.substr(0, 44) + "...");
}

TEST_F(SoundPage, PlaybackDeviceChoicesValuesAndNotes) {
  // 41 characters, so the row shows "Headphones (High Defin..." while matching and storing use the
  // full name.
  const std::string longName = "Headphones (High Definition Audio Device)";
  // `stored` is the saved setting, `current` the device the sound plays on and `defaultName` the
  // system's default. `value` is the index into `choices`, where 0 is the system default.
  struct Case {
    const char* what;
    std::vector<std::string> devices;
    std::string stored, current, defaultName;
    bool starting;
    std::vector<std::string> choices;
    int value;
    std::string note;
  };
  const std::vector<std::string> two = {"Speakers", longName};
  // A listed device has its place in the list plus one, and of two equal names the later wins. A
  // stored name that is not listed goes to the end: two devices and a missing one give value 3.
  // While the audio start runs the list counts as empty, so even "Speakers" is appended, at 1, and
  // an unknown default shows as "-" or as an empty last part.
  const Case cases[] = {
      {"system default", two, "", "", "Speakers", false,
       {"pc_system_default", "Speakers", ShortDeviceName(longName)}, 0, Pack({"pc_note_output_device", "Speakers"})},
      {"stored name matched in full", two, longName, "Speakers", "Speakers", false,
       {"pc_system_default", "Speakers", ShortDeviceName(longName)}, 2, Pack({"pc_note_output_device", "Speakers"})},
      {"the later of two equal names", {"Speakers", "Speakers"}, "Speakers", "", "Speakers", false,
       {"pc_system_default", "Speakers", "Speakers"}, 2, Pack({"pc_note_output_device", "Speakers"})},
      {"byte for byte", two, "speakers", "", "Speakers", false,
       {"pc_system_default", "Speakers", ShortDeviceName(longName), "speakers"}, 3,
       Pack({"pc_note_output_device_missing", "speakers", "Speakers"})},
      {"missing device appended", two, "USB Headset", "Speakers", "Speakers", false,
       {"pc_system_default", "Speakers", ShortDeviceName(longName), "USB Headset"}, 3,
       Pack({"pc_note_output_device_missing", "USB Headset", "Speakers"})},
      {"default is a DualSense", {"DualSense Wireless Controller"}, "", "", "DualSense Wireless Controller", false,
       {"pc_system_default_controller", "DualSense Wireless Con..."}, 0,
       Pack({"pc_note_output_device_controller", "DualSense Wireless Controller"})},
      {"the sound plays on a controller", two, "", "Wireless Controller", "Speakers", false,
       {"pc_system_default", "Speakers", ShortDeviceName(longName)}, 0,
       Pack({"pc_note_output_device_controller", "Wireless Controller"})},
      {"audio start running", two, "", "", "Speakers", true, {"pc_system_default"}, 0,
       Pack({"pc_note_output_device", "-"})},
      {"audio start running, device stored", two, "Speakers", "", "Speakers", true,
       {"pc_system_default", "Speakers"}, 1, Pack({"pc_note_output_device_missing", "Speakers", ""})},
  };
  for (const Case& c : cases) {
    app.playbackDevices = c.devices;
    app.recordingDevices = {"Microphone"};
    app.settings.audio.output_device = c.stored;
    app.currentDevice = c.current;
    app.defaultDevice = c.defaultName;
    app.audioStartRunning = c.starting;
    // The count is set back for each case, so that the check below sees the listings of this build
    // alone.
    app.deviceListings = 0;
    const std::vector<Page> pages = Build();
    // One build serves both sections, so the count of listings covers the playback and the
    // microphone row together.
    const Item row = pages[0].items[2];
    EXPECT_EQ(row.id, 24);
    EXPECT_EQ(row.choices, c.choices) << c.what;
    EXPECT_EQ(row.value, c.value) << c.what;
    EXPECT_EQ(row.note, c.note) << c.what;
    if (c.starting) {
      EXPECT_EQ(app.deviceListings, 0) << "no device list while the audio start runs";
      // The fake does have a "Microphone", but the microphone row must not list it during the
      // audio start either.
      EXPECT_EQ(pages[1].items[1].choices, std::vector<std::string>{"pc_system_default"});
    }
  }
}

TEST_F(SoundPage, TheTestDefaultReplacesTheCurrentAndDefaultNames) {
  app.playbackDevices = {"Speakers"};
  app.defaultDevice = "Speakers";
  app.currentDevice = "Speakers";
  // The variable goes before both names from the app, which say "Speakers", in the first choice
  // and in the note.
  env.Set("HV_TEST_OUTPUT_DEFAULT", "DualSense Wireless Controller");
  Item row = RowOf(24);
  EXPECT_EQ(row.choices.front(), "pc_system_default_controller");
  EXPECT_EQ(row.note, Pack({"pc_note_output_device_controller", "DualSense Wireless Controller"}));
  // For a stored device that is missing, the last part of the note is the device used in its
  // place, and that follows the variable too.
  app.settings.audio.output_device = "Gone";
  EXPECT_EQ(RowOf(24).note, Pack({"pc_note_output_device_missing", "Gone", "DualSense Wireless Controller"}));
  // Set but empty counts as not set, so the app's own names are back.
  env.Set("HV_TEST_OUTPUT_DEFAULT", "");
  EXPECT_EQ(RowOf(24).note, Pack({"pc_note_output_device_missing", "Gone", "Speakers"}));
}

TEST_F(SoundPage, ChoosingADeviceStoresItsFullName) {
  const std::string longName = "Headphones (High Definition Audio Device)";
  app.playbackDevices = {"Speakers", longName};
  app.recordingDevices = {"Microphone Array (Realtek High Definition Audio)", "Webcam"};
  // Choice 2 is the second device, as choice 0 is the system default. The row shows its short
  // name, but a shortened one in the settings would match no device later.
  pc.ApplyChoice(24, 2);
  EXPECT_EQ(app.settings.audio.output_device, longName);
  pc.ApplyChoice(24, 0);
  EXPECT_EQ(app.settings.audio.output_device, "");

  app.settings.audio.output_device = "USB Headset";  // not connected: shown as choice 3
  ASSERT_EQ(RowOf(24).value, 3);
  // The appended row stands for the stored name itself. Choosing it must keep that name although
  // no device in the list has it.
  pc.ApplyChoice(24, 3);
  EXPECT_EQ(app.settings.audio.output_device, "USB Headset");
  // An index outside the choices leaves the playback device as it is.
  pc.ApplyChoice(24, -1);
  EXPECT_EQ(app.settings.audio.output_device, "USB Headset");

  pc.ApplyChoice(25, 1);
  EXPECT_EQ(app.settings.voice.device, "Microphone Array (Realtek High Definition Audio)");
  EXPECT_EQ(RowOf(25).value, 1);
  EXPECT_EQ(RowOf(25).choices.at(1), ShortDeviceName(app.settings.voice.device));
  // Two microphones give the choices 0 to 2. Unlike the playback row, an index past them goes back
  // to the default, the empty name.
  pc.ApplyChoice(25, 3);
  EXPECT_EQ(app.settings.voice.device, "");
  app.settings.voice.device = "Unplugged";
  const Item mic = RowOf(25);
  EXPECT_EQ(mic.value, 0) << "a missing microphone is not appended";
  EXPECT_EQ(mic.choices.size(), 3u);
  EXPECT_EQ(mic.note, "pc_note_voice");
  // Six choices were applied, and each saves, the one with index -1 among them.
  EXPECT_EQ(app.saves, 6);
}

TEST_F(SoundPage, ControllerSpeakerNoteWhenTheSoundAlreadyPlaysOnADualSense) {
  app.currentDevice = "DualSense Wireless Controller";
  // The sound is on the DualSense already, but the note about it appears only with the controller
  // speaker on.
  EXPECT_EQ(RowOf(11).note, "pc_note_controller_speaker") << "off";
  pc.ApplyChoice(11, 1);
  EXPECT_TRUE(app.settings.audio.controller_speaker);
  EXPECT_EQ(RowOf(11).value, 1);
  EXPECT_EQ(RowOf(11).note, Pack({"pc_note_output_device_controller", "DualSense Wireless Controller"}));
  // A DualShock 4's endpoint, or a test default, does not count.
  app.currentDevice = "Wireless Controller";
  EXPECT_EQ(RowOf(11).note, "pc_note_controller_speaker");
  app.currentDevice = "Speakers";
  // The playback row takes its names from this variable; this row asks where the sound really
  // plays, which is "Speakers".
  env.Set("HV_TEST_OUTPUT_DEFAULT", "DualSense Wireless Controller");
  EXPECT_EQ(RowOf(11).note, "pc_note_controller_speaker");
  // Only choice 1 means on; 2 is outside the two choices and turns the setting off.
  pc.ApplyChoice(11, 2);
  EXPECT_FALSE(app.settings.audio.controller_speaker);
}

// ---------------------------------------------------------------- microphone rows

TEST_F(SoundPage, TriggerLabelNamesTheKeyOrThePadsTriggers) {
  struct Case {
    int family;
    std::string key, label;
  };
  // Family 0 shows the key, or "J" when none is stored, while the others show their two triggers
  // whatever the key is. The value depends on the key alone: family 2 with "K" names the triggers
  // and is still on.
  for (const Case& c : {Case{0, "", "Assign J for the microphone trigger"},
                        Case{0, "K", "Assign K for the microphone trigger"},
                        Case{1, "", "Assign L2 + R2 for the microphone trigger"},
                        Case{2, "K", "Assign LT + RT for the microphone trigger"},
                        Case{3, "", "Assign ZL + ZR for the microphone trigger"},
                        Case{4, "", "Assign L2 + R2 for the microphone trigger"}}) {
    pads.promptFamily = c.family;
    app.settings.voice.key = c.key;
    const Item row = RowOf(27);
    EXPECT_EQ(row.label, c.label) << c.family;
    EXPECT_EQ(row.value, c.key.empty() ? 0 : 1);
    EXPECT_EQ(row.note, "pc_note_microphone_trigger");
  }
  game.language = 99;  // clamped to the last language, which has the text too
  // The placeholder must be filled in for a language number past the end as well.
  EXPECT_EQ(RowOf(27).label.find("{input}"), std::string::npos);
}

TEST_F(SoundPage, TriggerOnStoresJAndKeepsAKeyAlreadySet) {
  pc.ApplyChoice(27, 1);
  EXPECT_EQ(app.settings.voice.key, "J");
  // Switching on when a key is already stored must not put the default "J" over the player's own
  // choice.
  app.settings.voice.key = "F5";
  pc.ApplyChoice(27, 1);
  EXPECT_EQ(app.settings.voice.key, "F5");
  pc.ApplyChoice(27, 0);
  EXPECT_EQ(app.settings.voice.key, "");
  // All three choices save, even the second, which changed nothing.
  EXPECT_EQ(app.saves, 3);
}

TEST_F(SoundPage, MicrophoneInputOffDisablesItsRowsAndEndsTheTest) {
  EXPECT_TRUE(RowOf(25).enabled);
  EXPECT_TRUE(RowOf(26).enabled);
  // Both are set by hand, so their end can be seen to come from the switch and not from a test
  // that never ran.
  app.micTestActive = app.micMonitor = true;
  pc.ApplyChoice(23, 1);
  EXPECT_TRUE(app.micTestActive && app.micMonitor) << "staying on changes nothing";
  pc.ApplyChoice(23, 0);
  EXPECT_FALSE(app.settings.voice.microphone_enabled);
  // Input off has to end the running test and the monitoring at once; both need the microphone
  // that the player has just turned off.
  EXPECT_FALSE(app.micTestActive || app.micMonitor);
  EXPECT_EQ(RowOf(23).value, 0);
  EXPECT_FALSE(RowOf(25).enabled);
  EXPECT_FALSE(RowOf(26).enabled);
  // The key has its own row and setting, so it must stay within reach while the device and test
  // rows are disabled.
  EXPECT_TRUE(RowOf(27).enabled) << "the trigger still works";
  EXPECT_EQ(app.saves, 2);
}

// ---------------------------------------------------------------- the microphone test page

TEST_F(SoundPage, OpeningTheTestStartsItAfresh) {
  // Left on from before, so that the opening has to clear it; otherwise players would hear
  // themselves as soon as the page opens.
  app.micMonitor = true;
  pc.ActivateRow(26);
  EXPECT_EQ(pc.currentPage, 2);
  EXPECT_TRUE(app.micTestActive);
  EXPECT_FALSE(app.micMonitor);
  EXPECT_EQ(pc.RefreshInterval(), 3);
  EXPECT_EQ(pc.PageTitle(), "pc_microphone_test");

  const std::vector<Page> pages = Build();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].title, "pc_microphone_test");
  EXPECT_EQ(pages[0].column, 0);
  ASSERT_EQ(pages[0].items.size(), 3u);
  // References into `pages`, which has to stay alive and unchanged as long as they are used.
  const Item& level = pages[0].items[0];
  const Item& heard = pages[0].items[1];
  const Item& monitor = pages[0].items[2];
  EXPECT_EQ(level.id, 29);
  EXPECT_EQ(level.label, "pc_mic_level");
  // The level text is the bars, a space and the number. With no bars the space remains in front,
  // as in " -80 dBFS".
  EXPECT_EQ(level.choices, std::vector<std::string>{" -80 dBFS"});
  EXPECT_EQ(level.note, "pc_mic_waiting");
  EXPECT_EQ(heard.id, 30);
  EXPECT_EQ(heard.choices, std::vector<std::string>{"pc_mic_st_loading"});
  EXPECT_EQ(heard.note, "pc_mic_waiting");
  EXPECT_EQ(monitor.id, 31);
  EXPECT_EQ(monitor.value, 0);
  EXPECT_EQ(monitor.note, "pc_mic_monitor_note");
  // Opening the page changes only the state of the running app, so nothing is written to the
  // settings.
  EXPECT_EQ(app.saves, 0);
}

TEST(MicrophoneLevelText, OneBarPerSixDecibelsAboveMinusSixty) {
  struct Case {
    float level;
    const char* text;
  };
  // The bars are whole steps of 6 dB above -60. At -54.1 only 5.9 dB are reached, so there is no
  // bar though the number rounds to -54; at -54.0 there is one. Above 0 the bars stop at ten while
  // the number goes on to 6, and NaN reads as -80.
  for (const Case c : {Case{-80.0f, " -80 dBFS"}, Case{-60.0f, " -60 dBFS"}, Case{-54.1f, " -54 dBFS"},
                       Case{-54.0f, "| -54 dBFS"}, Case{-30.0f, "||||| -30 dBFS"}, Case{0.0f, "|||||||||| 0 dBFS"},
                       Case{6.0f, "|||||||||| 6 dBFS"},
                       Case{std::numeric_limits<float>::quiet_NaN(), " -80 dBFS"}}) {
    EXPECT_EQ(MicrophoneLevelText(c.level), c.text) << c.level;
  }
}

TEST_F(SoundPage, TheTestPageFollowsTheFrameLoopsState) {
  pc.ActivateRow(26);
  // -42 is 18 dB above -60, which makes three bars.
  app.micLevelDb = -42.0f;
  app.micMessage = "pc_mic_say_jack";
  app.micStatus = "pc_mic_no_word";
  EXPECT_EQ(RowOf(29).choices.at(0), "||| -42 dBFS");
  EXPECT_EQ(RowOf(29).note, "pc_mic_say_jack");
  // Until a word is heard, row 30 shows the status. After that the heard word takes its place,
  // while the message stays as the note of both rows.
  EXPECT_EQ(RowOf(30).choices.at(0), "pc_mic_no_word");
  app.micHeard = "jack";
  EXPECT_EQ(RowOf(30).choices.at(0), "jack");
  EXPECT_EQ(RowOf(30).note, "pc_mic_say_jack");
}

TEST_F(SoundPage, MonitoringNeedsMicrophoneInputAndIsNeverSaved) {
  pc.ActivateRow(26);
  // With the input off the choice is refused, so the row must keep showing 0 and not the value
  // just chosen.
  app.settings.voice.microphone_enabled = false;
  pc.ApplyChoice(31, 1);
  EXPECT_FALSE(app.micMonitor);
  EXPECT_EQ(RowOf(31).value, 0);
  app.settings.voice.microphone_enabled = true;
  pc.ApplyChoice(31, 1);
  EXPECT_TRUE(app.micMonitor);
  EXPECT_EQ(RowOf(31).value, 1);
  // Rows 29 and 30 only show something; a choice on them must change and save nothing.
  pc.ApplyChoice(29, 0);
  pc.ApplyChoice(30, 0);
  EXPECT_EQ(app.saves, 0);
  EXPECT_TRUE(app.calls.empty()) << "no graphics hand-over either";

  // Leaving the page ends the test and the monitoring, which was on until here, and the focus goes
  // back to the row that opened it.
  ASSERT_TRUE(pc.GoBack());
  EXPECT_EQ(pc.currentPage, 13);
  EXPECT_EQ(pc.returnPage, 13);
  EXPECT_FALSE(app.micTestActive || app.micMonitor);
  // Row 26 is the ninth row of the page (index 8 over both sections).
  EXPECT_EQ(pc.TakeFocusRequest(), 8);
}

// ---------------------------------------------------------------- SDL's own lists

// SDL's disk driver: one playback and one recording device of its own.
TEST_F(SoundPage, SdlsRealDeviceListOnTheDiskDriver) {
  // The disk driver works on files in place of sound hardware, so both go into a scratch folder
  // and the test needs no real device.
  ScratchDir dir;
  // SDL chooses its driver when its audio starts, so the variables must be set before Init.
  env.Set("SDL_AUDIODRIVER", "disk");
  env.Set("SDL_DISKAUDIOFILE", (dir / "out.raw").string());
  env.Set("SDL_DISKAUDIOFILEIN", (dir / "in.raw").string());
  // Asking for the list must not start SDL's audio by itself; before Init it is simply empty.
  EXPECT_TRUE(ListPlaybackDevices().empty()) << "SDL's audio is not up yet";
  ASSERT_TRUE(sdl::Init(sdl::kInitAudio));
  // Builds the expected list straight from SDL, without devices whose name is empty or cannot be
  // read. ListPlaybackDevices must leave out the same ones and keep the order.
  std::vector<std::string> sdlNames;
  for (const sdl::AudioDeviceId id : sdl::GetAudioPlaybackDevices())
    if (std::optional<std::string> name = sdl::GetAudioDeviceName(id); name && !name->empty())
      sdlNames.push_back(*name);
  std::vector<std::string> sdlRecording;
  for (const sdl::AudioDeviceId id : sdl::GetAudioRecordingDevices())
    if (std::optional<std::string> name = sdl::GetAudioDeviceName(id); name && !name->empty())
      sdlRecording.push_back(*name);
  ASSERT_FALSE(sdlNames.empty()) << "the disk driver lists its own device";
  EXPECT_EQ(ListPlaybackDevices(), sdlNames);
  EXPECT_EQ(ListRecordingDevices(), sdlRecording);

  // From here the fake app gives SDL's lists instead of its own `playbackDevices` and
  // `recordingDevices`.
  app.realDevices = true;
  std::vector<std::string> expected{"pc_system_default"};
  for (const std::string& name : sdlNames) expected.push_back(ShortDeviceName(name));
  const Item row = RowOf(24);
  EXPECT_EQ(row.choices, expected);
  EXPECT_EQ(row.value, 0);
  // One more than SDL's recording devices, for the system default at the top.
  EXPECT_EQ(RowOf(25).choices.size(), 1 + sdlRecording.size());
  pc.ApplyChoice(24, 1);
  // Choice 1 is SDL's first device. Its full name is stored, and the next build finds it again at
  // 1.
  EXPECT_EQ(app.settings.audio.output_device, sdlNames[0]);
  EXPECT_EQ(RowOf(24).value, 1);
  // Ends the audio started by Init above, so that tests after this one in the same process do not
  // find it running.
  sdl::QuitSubSystem(sdl::kInitAudio);
}

}  // namespace
}  // namespace hv::test
