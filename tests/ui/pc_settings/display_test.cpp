// The Display tab (page 15) on fakes of the display lists and of the
// application: which rows show and how, and what choosing each one does.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "platform/sdl.h"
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

// A stand-in handle: the model only passes it back to the window calls.
SDL_Window* const kWindow = reinterpret_cast<SDL_Window*>(0x10);

// Builds one display mode for the fake lists. The rate defaults to 60 Hz, so tests that are only
// about sizes can leave it out.
sdl::DisplayMode Mode(int w, int h, double hz = 60.0) {
  sdl::DisplayMode m;
  m.w = w;
  m.h = h;
  m.refreshRate = hz;
  return m;
}

// A plain struct and not a gtest fixture, so a test can make a new rig for each case or block. The
// member d refers to the settings inside app, which the PageRig base has built by then; a value
// written through d is what the next built row shows.
struct DisplayRig : test::PageRig {
  Settings::Display& d = app.settings.display;

  // Build and RowOf without a page number use the current page, so this makes them mean the
  // Display tab.
  DisplayRig() { pc.currentPage = 15; }
  // Gives the application a window, a desktop mode and a stored window mode: 0 is a window, 1
  // borderless, 2 exclusive fullscreen. A test that does not call it runs without a window, which
  // the page handles as a case of its own.
  void Window(int mode, sdl::DisplayMode desktop = Mode(1920, 1080)) {
    app.window = kWindow;
    app.displays.desktop = desktop;
    d.fullscreen = mode;
  }
};

TEST(DisplayPage, OneSectionWithTheRowsInOrder) {
  DisplayRig rig;
  // Rows 165 and 149 are conditional. The first needs the Windows switch to be possible, the
  // second needs HDR both usable and on, so the full list of nine rows takes all three settings.
  rig.app.windowsHdrOn = true;
  rig.app.windowsHdrSwitchable = true;
  rig.d.hdr = true;
  const std::vector<Page> pages = rig.Build();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].title, "pc_section_display");
  EXPECT_EQ(pages[0].column, 0);
  EXPECT_THAT(rig.RowIds(), ElementsAre(0, 1, 2, 3, 4, 5, 165, 149, 136));

  const Item mode = rig.RowOf(0);
  EXPECT_EQ(mode.label, "pc_display_mode");
  EXPECT_THAT(mode.choices, ElementsAre("pc_window", "pc_borderless", "pc_fullscreen"));
  EXPECT_EQ(mode.note, "pc_note_display_mode");
  const Item more = rig.RowOf(149);
  EXPECT_TRUE(more.isAction);
  EXPECT_THAT(more.choices, ElementsAre("pc_graphics_value"));
  EXPECT_EQ(more.note, "pc_note_hdr_settings");
  EXPECT_EQ(rig.RowOf(165).note, "pc_note_hdr_windows_switch");
}

TEST(DisplayPage, HdrRowsFollowWindowsHdr) {
  struct Case {
    bool windowsOn, switchOn, canSwitch, hdr;
    int value;
    bool enabled;
    const char* note;
  };
  // HDR can be used when Windows has it on, or when the game may switch it and the player allowed
  // that. In the fourth case the switch is stored but not possible, so the row is disabled and
  // shows off although hdr is stored as true.
  const Case cases[] = {
      {true, false, false, true, 1, true, "pc_note_hdr_restart"},
      {true, false, false, false, 0, true, "pc_note_hdr_restart"},
      {false, true, true, true, 1, true, "pc_note_hdr_restart"},
      {false, true, false, true, 0, false, "pc_note_hdr_windows_off"},
      {false, false, true, true, 0, false, "pc_note_hdr_windows_off"},
      {false, false, false, true, 0, false, "pc_note_hdr_windows_off"},
  };
  for (const Case& c : cases) {
    DisplayRig rig;
    rig.app.windowsHdrOn = c.windowsOn;
    rig.app.windowsHdrSwitchable = c.canSwitch;
    rig.d.hdr_windows_switch = c.switchOn;
    rig.d.hdr = c.hdr;
    SCOPED_TRACE(testing::Message() << c.windowsOn << c.switchOn << c.canSwitch << c.hdr);
    const Item hdr = rig.RowOf(5);
    EXPECT_EQ(hdr.value, c.value);
    EXPECT_EQ(hdr.enabled, c.enabled);
    EXPECT_EQ(hdr.note, c.note);
    // The switch row depends on the ability alone and not on whether it is turned on.
    EXPECT_EQ(rig.FindRow(165).has_value(), c.canSwitch);
    // The settings row needs HDR usable and chosen: in the second case the HDR row is enabled but
    // off, so 149 is absent.
    EXPECT_EQ(rig.FindRow(149).has_value(), c.enabled && c.hdr);
    // RowOf is asked for 165 just in the cases where the page has that row.
    if (c.canSwitch) {
      EXPECT_EQ(rig.RowOf(165).value, c.switchOn ? 1 : 0);
    }
  }
}

TEST(DisplayPage, ResolutionChoicesByWindowMode) {
  {  // Window: the standard sizes within the desktop and the stored size at its place.
    DisplayRig rig;
    rig.Window(0);
    // The stored size is merged in by pixel count: 1600 x 900 is 1,440,000 pixels, 1700 x 1000 is
    // 1,700,000 and 1920 x 1080 is 2,073,600, so it becomes index 2.
    rig.d.width = 1700;
    rig.d.height = 1000;
    const Item row = rig.RowOf(1);
    EXPECT_THAT(row.choices, ElementsAre("1280 x 720", "1600 x 900", "1700 x 1000", "1920 x 1080"));
    EXPECT_EQ(row.value, 2);
    EXPECT_TRUE(row.listPicker);
    EXPECT_TRUE(row.enabled);
    EXPECT_FALSE(row.wraps);
    EXPECT_EQ(row.note, "pc_note_resolution");
  }
  {  // Exclusive: the display's sizes once each, by pixel count; the stored size is not added.
    DisplayRig rig;
    rig.Window(2);
    rig.d.width = 1600;
    rig.d.height = 900;
    // 1440 x 900 has 1,296,000 pixels and 1280 x 1024 has 1,310,720, so the wider size comes
    // first. Sizes that differ just in refresh rate collapse into one choice, and the 0 x 0 mode
    // is dropped. The stored 1600 x 900 is not among them, so the value falls back to 0.
    rig.app.displays.modes = {Mode(1440, 900, 75), Mode(1280, 1024), Mode(1440, 900, 60), Mode(1280, 1024, 75),
                              Mode(0, 0)};
    const Item row = rig.RowOf(1);
    EXPECT_THAT(row.choices, ElementsAre("1440 x 900", "1280 x 1024"));
    EXPECT_EQ(row.value, 0);
    EXPECT_EQ(row.note, "pc_note_resolution_fullscreen");
  }
  {  // Exclusive on a display that offers no mode: the window list.
    DisplayRig rig;
    // With no modes listed, the desktop still caps the standard sizes: 1920 x 1080 is left out on
    // a 1600 x 900 desktop.
    rig.Window(2, Mode(1600, 900));
    EXPECT_THAT(rig.RowOf(1).choices, ElementsAre("1280 x 720", "1600 x 900"));
  }
  {  // Borderless: the fullscreen window's size alone, not to be changed.
    DisplayRig rig;
    rig.Window(1);
    // With the fullscreen flag set the window's own size counts, here 2560 x 1440, and not the
    // 1920 x 1080 of the desktop.
    rig.app.displays.flags = sdl::kWindowFullscreen;
    rig.app.displays.width = 2560;
    rig.app.displays.height = 1440;
    const Item row = rig.RowOf(1);
    EXPECT_THAT(row.choices, ElementsAre("2560 x 1440"));
    EXPECT_EQ(row.value, 0);
    EXPECT_FALSE(row.enabled);
    EXPECT_FALSE(row.listPicker);
  }
  {  // Borderless before the window went fullscreen: the desktop's size.
    DisplayRig rig;
    rig.Window(1, Mode(3840, 2160));
    // Without the fullscreen flag the 800 x 600 of the window says nothing about the borderless
    // size, so it must not show up in the row.
    rig.app.displays.width = 800;
    rig.app.displays.height = 600;
    EXPECT_THAT(rig.RowOf(1).choices, ElementsAre("3840 x 2160"));
  }
  {  // No window: the standard sizes within 1920 x 1080, plus the stored one.
    DisplayRig rig;
    rig.d.width = 1700;
    rig.d.height = 1000;
    EXPECT_THAT(rig.RowOf(1).choices, ElementsAre("1280 x 720", "1600 x 900", "1700 x 1000", "1920 x 1080"));
    // The limit of 1920 x 1080 applies to the standard sizes alone; a larger stored size is still
    // added, at the end by its pixel count.
    rig.d.width = 5120;
    rig.d.height = 2880;
    EXPECT_THAT(rig.RowOf(1).choices, ElementsAre("1280 x 720", "1600 x 900", "1920 x 1080", "5120 x 2880"));
  }
}

TEST(DisplayPage, RefreshRatesOfExclusiveFullscreen) {
  DisplayRig rig;
  rig.Window(2);
  rig.d.width = 1920;
  rig.d.height = 1080;
  // The list keeps the rates of the stored size: 144 Hz belongs to another size, and 0 is no rate.
  // 59.995 is close enough to 60 to merge with it, while 59.94 stays a choice of its own. Auto
  // comes first, so the rates start at index 1.
  rig.app.displays.modes = {Mode(1920, 1080, 60.0), Mode(1920, 1080, 59.94), Mode(1920, 1080, 59.995),
                            Mode(1280, 720, 144.0), Mode(1920, 1080, 0.0)};
  Item row = rig.RowOf(2);
  EXPECT_THAT(row.choices, ElementsAre("pc_refresh_auto", "60 Hz", "59.94 Hz"));
  EXPECT_EQ(row.value, 0);
  EXPECT_TRUE(row.enabled);
  EXPECT_FALSE(row.wraps);
  EXPECT_EQ(row.note, "pc_note_refresh_rate");
  // The setting is a float and the mode's rate a double, and 59.94 is not the same number in both,
  // so the match has to allow a small difference. By the same rule 59.996 finds the 60 Hz choice.
  rig.d.refresh_rate = 59.94f;
  EXPECT_EQ(rig.RowOf(2).value, 2);
  rig.d.refresh_rate = 59.996f;
  EXPECT_EQ(rig.RowOf(2).value, 1);
  // A stored rate that the display does not offer is shown as Auto.
  rig.d.refresh_rate = 50.0f;
  EXPECT_EQ(rig.RowOf(2).value, 0);

  // The stored size is not offered: one disabled choice.
  rig.d.width = 1600;
  rig.d.height = 900;
  row = rig.RowOf(2);
  EXPECT_THAT(row.choices, ElementsAre("60 Hz"));
  EXPECT_FALSE(row.enabled);
}

TEST(DisplayPage, RefreshRateOutsideExclusiveFullscreenIsTheDesktops) {
  struct Case {
    bool window;
    double desktopHz;
    const char* choice;
  };
  // A window shows the desktop's rate. A desktop rate of 0 is unknown and reads Auto, and so does
  // the last case, where no window exists and its 60.0 is not passed on.
  for (const Case c : {Case{true, 59.94, "59.94 Hz"}, Case{true, 0.0, "pc_refresh_auto"},
                       Case{false, 60.0, "pc_refresh_auto"}}) {
    DisplayRig rig;
    if (c.window) rig.Window(0, Mode(1920, 1080, c.desktopHz));
    // A mode with a different rate, to show that the display's list is not used outside exclusive
    // fullscreen.
    rig.app.displays.modes = {Mode(1600, 900, 144.0)};
    const Item row = rig.RowOf(2);
    EXPECT_THAT(row.choices, ElementsAre(c.choice));
    EXPECT_EQ(row.value, 0);
    EXPECT_FALSE(row.enabled);
    EXPECT_EQ(row.note, "pc_note_refresh_rate_desktop");
  }
}

TEST(DisplayPage, FrameLimitShowsAStoredLimitOutsideTheList) {
  DisplayRig rig;
  // The limits in the list have nine choices, and 144 is index 5. A negative limit counts as
  // choice 0.
  rig.d.fps_limit = 144;
  EXPECT_EQ(rig.RowOf(4).value, 5);
  EXPECT_EQ(rig.RowOf(4).choices.size(), 9u);
  rig.d.fps_limit = -3;
  EXPECT_EQ(rig.RowOf(4).value, 0);
  // 75 is not in the list, so it is appended as a tenth choice at index 9 and not sorted in
  // between the others.
  rig.d.fps_limit = 75;
  Item row = rig.RowOf(4);
  ASSERT_EQ(row.choices.size(), 10u);
  EXPECT_EQ(row.choices[9], "75");
  EXPECT_EQ(row.value, 9);
  EXPECT_FALSE(row.wraps);

  // The tenth choice keeps the limit and still saves.
  rig.pc.ApplyChoice(4, 9);
  EXPECT_EQ(rig.d.fps_limit, 75);
  EXPECT_EQ(rig.app.saves, 1);
  // 60 is in the list at index 2, so the extra choice disappears once 75 is no longer stored.
  rig.pc.ApplyChoice(4, 2);
  EXPECT_EQ(rig.d.fps_limit, 60);
  EXPECT_EQ(rig.app.saves, 2);
  row = rig.RowOf(4);
  EXPECT_EQ(row.choices.size(), 9u);
  EXPECT_EQ(row.value, 2);
}

TEST(DisplayPage, VsyncNotes) {
  struct Case {
    bool loaded, needsOff;
    int kind;
    bool vsync;
    const char* note;
  };
  // The frame generation note needs all three: loaded, v-sync to be off, and kind 2. It then shows
  // whatever v-sync is set to. If one is missing, the note follows v-sync itself: the kind 1 case
  // with v-sync off gets the plain off note.
  const Case cases[] = {
      {true, true, 2, true, "pc_note_vsync_dlssg"},    {true, true, 2, false, "pc_note_vsync_dlssg"},
      {false, true, 2, true, "pc_note_vsync_refresh"}, {true, false, 2, true, "pc_note_vsync_refresh"},
      {true, true, 1, false, "pc_note_vsync_off"},     {false, false, 0, false, "pc_note_vsync_off"},
  };
  for (const Case& c : cases) {
    DisplayRig rig;
    rig.app.streamlineLoaded = c.loaded;
    rig.app.dlssgNeedsVsyncOff = c.needsOff;
    rig.app.frameGenerationKind = c.kind;
    rig.d.vsync = c.vsync;
    const Item row = rig.RowOf(3);
    EXPECT_EQ(row.note, c.note) << c.loaded << c.needsOff << c.kind << c.vsync;
    EXPECT_EQ(row.value, c.vsync ? 1 : 0);
  }
}

TEST(DisplayPage, RenderingApiRow) {
  struct Case {
    const char* stored;
    int value;
  };
  // Spaces and letter case do not matter, and several spellings mean DirectX 12. An empty or
  // unknown name such as "metal" is shown as Vulkan.
  for (const Case c : {Case{" DX 12 ", 0}, Case{"d3d12", 0}, Case{"DirectX12", 0}, Case{"", 1}, Case{"metal", 1},
                       Case{"vulkan", 1}}) {
    DisplayRig rig;
    rig.d.rendering_api = c.stored;
    const Item row = rig.RowOf(136);
    EXPECT_THAT(row.choices, ElementsAre("DirectX 12", "Vulkan"));
    EXPECT_EQ(row.value, c.value) << c.stored;
    EXPECT_EQ(row.note, "pc_note_rendering_api");
  }
  {  // Held off after a crash: a note, still selectable.
    DisplayRig rig;
    rig.app.d3d12Hold = 2;
    const Item row = rig.RowOf(136);
    // The notes run parallel to the choices, so the empty second text belongs to Vulkan.
    EXPECT_THAT(row.choiceNotes, ElementsAre("pc_note_d3d12_crashed_retry", ""));
    EXPECT_THAT(row.blockedNotes, IsEmpty());
  }
  {  // Cannot run: blocked with the reason as a sentence.
    DisplayRig rig;
    // Given without a full stop; the page adds one to make the sentence.
    rig.app.d3d12Reason = "HV_D3D12_PROBE_FAIL is set";
    const Item row = rig.RowOf(136);
    EXPECT_THAT(row.blockedNotes, ElementsAre("HV_D3D12_PROBE_FAIL is set.", ""));
    EXPECT_THAT(row.choiceNotes, IsEmpty());
  }
  {  // Can run: no per-choice notes.
    DisplayRig rig;
    // An empty reason is how the application says that DirectX 12 can run.
    rig.app.d3d12Reason.clear();
    const Item row = rig.RowOf(136);
    EXPECT_THAT(row.blockedNotes, IsEmpty());
    EXPECT_THAT(row.choiceNotes, IsEmpty());
  }
}

TEST(DisplayPage, ChoosingTheWindowMode) {
  DisplayRig rig;
  rig.app.gamescope = true;  // where the run's flag matters: window becomes borderless without it
  // Indexes outside the list are clamped here: 5 becomes 2, and -4 further down becomes 0. The
  // setting keeps the 2 the player chose, while the call under gamescope carries 1.
  rig.pc.ApplyChoice(0, 5);
  EXPECT_EQ(rig.d.fullscreen, 2);
  EXPECT_TRUE(rig.app.windowModeChosen);
  EXPECT_THAT(rig.app.calls, ElementsAre("apply window mode 1", "graphics"));
  EXPECT_EQ(rig.app.saves, 1);
  rig.pc.ApplyChoice(0, -4);
  EXPECT_EQ(rig.d.fullscreen, 0);
  EXPECT_EQ(rig.RowOf(0).value, 0);  // the player's window stays a window under gamescope
}

TEST(DisplayPage, ChoosingAResolution) {
  {  // Window: stored and the window resized.
    DisplayRig rig;
    rig.Window(0);
    // Choice 0 is 1280 x 720, the smallest standard size. In window mode the size goes straight to
    // the window, which the fake records in sizesSet.
    rig.pc.ApplyChoice(1, 0);
    EXPECT_EQ(rig.d.width, 1280);
    EXPECT_EQ(rig.d.height, 720);
    EXPECT_THAT(rig.app.displays.sizesSet, ElementsAre(std::pair{1280, 720}));
    EXPECT_EQ(rig.app.saves, 1);
    // Unlike the window mode, a resolution index outside the list is ignored and not clamped. The
    // three choices are 0 to 2, so 3 is the first one past the end; none of these may save.
    for (int index : {-1, 3, 99}) rig.pc.ApplyChoice(1, index);  // 1280 x 720, 1600 x 900, 1920 x 1080
    EXPECT_EQ(rig.app.saves, 1);
    EXPECT_EQ(rig.d.width, 1280);
  }
  {  // Exclusive: the size of the display's list, then the mode switch.
    DisplayRig rig;
    rig.Window(2);
    // The choice counts in the sorted list and not in the display's order: by pixel count 1280 x
    // 1024 comes first, so choice 1 is 2560 x 1440.
    rig.app.displays.modes = {Mode(2560, 1440), Mode(1280, 1024)};
    rig.pc.ApplyChoice(1, 1);
    EXPECT_EQ(rig.d.width, 2560);
    EXPECT_EQ(rig.d.height, 1440);
    // Exclusive fullscreen must not resize the window as well; applying the window mode brings the
    // new size in.
    EXPECT_THAT(rig.app.displays.sizesSet, IsEmpty());
    EXPECT_THAT(rig.app.calls, ElementsAre("apply window mode 2", "graphics"));
  }
  {  // No window: only stored.
    DisplayRig rig;
    // Without a window there is nothing to resize or switch, so the size is stored and just the
    // common hand-over follows.
    rig.pc.ApplyChoice(1, 2);
    EXPECT_EQ(rig.d.width, 1920);
    EXPECT_THAT(rig.app.calls, ElementsAre("graphics"));
    EXPECT_EQ(rig.app.saves, 1);
  }
}

TEST(DisplayPage, ChoosingARefreshRate) {
  DisplayRig rig;
  rig.Window(2);
  rig.d.width = 1920;
  rig.d.height = 1080;
  // Starts from a real rate, so that choosing Auto has something to change. Auto is stored as 0.
  rig.d.refresh_rate = 60.0f;
  rig.app.displays.modes = {Mode(1920, 1080, 60.0), Mode(1920, 1080, 59.94)};
  test::LogCapture log;
  rig.pc.ApplyChoice(2, 0);
  EXPECT_EQ(rig.d.refresh_rate, 0.0f);
  // Index 0 is Auto, so index 2 is the second rate, 59.94 Hz.
  rig.pc.ApplyChoice(2, 2);
  EXPECT_FLOAT_EQ(rig.d.refresh_rate, 59.94f);
  EXPECT_EQ(rig.app.saves, 2);
  EXPECT_THAT(log.Texts(), ElementsAre("info  display: refresh rate Auto (PC settings)",
                                       "info  display: refresh rate 59.94 Hz (PC settings)"));
  EXPECT_THAT(rig.app.calls,
              ElementsAre("apply window mode 2", "graphics", "apply window mode 2", "graphics"));
  // Past the rates, below 0, or outside exclusive fullscreen: nothing, no save.
  rig.pc.ApplyChoice(2, 3);
  // Auto, 60 and 59.94 take the indexes 0 to 2, so 3 is past the end. All three presses must leave
  // the stored 59.94 alone; the last one, in a window, would otherwise have written Auto over it.
  rig.pc.ApplyChoice(2, -1);
  rig.d.fullscreen = 0;
  rig.pc.ApplyChoice(2, 0);
  EXPECT_EQ(rig.app.saves, 2);
  EXPECT_FLOAT_EQ(rig.d.refresh_rate, 59.94f);
}

TEST(DisplayPage, ChoosingVsyncHdrAndTheWindowsSwitch) {
  DisplayRig rig;
  rig.pc.ApplyChoice(3, 0);
  EXPECT_FALSE(rig.d.vsync);
  rig.pc.ApplyChoice(5, 1);
  EXPECT_TRUE(rig.d.hdr);
  rig.pc.ApplyChoice(165, 1);
  EXPECT_TRUE(rig.d.hdr_windows_switch);
  // V-sync is off already, yet the choice runs in full again: the renderer is told and the
  // settings are saved, which makes the fourth save.
  rig.pc.ApplyChoice(3, 2);  // only 1 is on
  EXPECT_FALSE(rig.d.vsync);
  // A change first tells the renderer and then takes the common "graphics" step. The Windows
  // switch has no call of its own, so it leaves the lone "graphics" in the middle.
  EXPECT_THAT(rig.app.calls, ElementsAre("vsync off", "graphics", "hdr on", "graphics", "graphics", "vsync off",
                                         "graphics"));
  EXPECT_EQ(rig.app.saves, 4);
  // Read back from the file, which shows that the choices were written out and not just held in
  // memory.
  Settings reread;
  ASSERT_TRUE(LoadSettings(rig.app.path, reread));
  EXPECT_TRUE(reread.display.hdr);
  EXPECT_TRUE(reread.display.hdr_windows_switch);
  EXPECT_FALSE(reread.display.vsync);
}

// A VR run started with v-sync off, which it keeps: waiting for the
// desktop display would hold the headset's frames. The choice is stored for
// the next start.
TEST(DisplayPage, VsyncChosenInAVrRunIsOnlyStored) {
  DisplayRig rig;
  rig.app.vrHost = true;
  rig.pc.ApplyChoice(3, 1);
  EXPECT_TRUE(rig.d.vsync);
  // No "vsync on" before the hand-over: the running renderer keeps its state, while the setting
  // and the file below take the new one.
  EXPECT_THAT(rig.app.calls, ElementsAre("graphics"));
  EXPECT_EQ(rig.app.saves, 1);
  Settings reread;
  ASSERT_TRUE(LoadSettings(rig.app.path, reread));
  EXPECT_TRUE(reread.display.vsync);
}

TEST(DisplayPage, ChoosingDirectX12AgainAfterItStoppedAStart) {
  DisplayRig rig;
  // DirectX 12 is stored already, so the name does not change. The interrupted count of 2 is what
  // makes this a new attempt, with the log lines and the restart dialog; without such a history,
  // choosing the stored api stays silent, as the Vulkan case in the next test shows.
  rig.d.rendering_api = "d3d12";
  rig.d.d3d12_interrupted = 2;
  rig.d.d3d12_auto_fallback = true;
  test::LogCapture log;
  rig.pc.ApplyChoice(136, 0);
  EXPECT_EQ(rig.d.d3d12_crashed, 0);
  EXPECT_EQ(rig.d.d3d12_interrupted, 0);
  EXPECT_FALSE(rig.d.d3d12_auto_fallback);
  EXPECT_TRUE(rig.d.rendering_api_asked);
  EXPECT_EQ(rig.d.rendering_api, "d3d12");
  // The first line gives the counters as they were, 0 and 2, so it has to be composed before they
  // are cleared.
  EXPECT_THAT(log.Texts(),
              ElementsAre("info  rendering api: the player chose DirectX 12 after it stopped an earlier start "
                          "(d3d12_crashed = 0, d3d12_interrupted = 2); both cleared, it is tried again at the "
                          "next start",
                          "info  rendering api: DirectX 12 at the next start (PC settings)"));
  EXPECT_THAT(rig.game.calls, ElementsAre("dialog pc_restart_needed"));
  // The running renderer is not told anything.
  EXPECT_THAT(rig.app.calls, ElementsAre("graphics"));
  EXPECT_EQ(rig.app.saves, 1);
}

TEST(DisplayPage, ChoosingTheRenderingApi) {
  {  // Vulkan already stored: only the asked flag, no dialog, still saved.
    DisplayRig rig;
    rig.d.rendering_api = "vulkan";
    test::LogCapture log;
    rig.pc.ApplyChoice(136, 1);
    EXPECT_TRUE(rig.d.rendering_api_asked);
    EXPECT_EQ(rig.d.rendering_api, "vulkan");
    EXPECT_THAT(rig.game.calls, IsEmpty());
    EXPECT_THAT(log.Texts(), IsEmpty());
    EXPECT_EQ(rig.app.saves, 1);
  }
  {  // Vulkan over a crashed DirectX 12: the counters stay, the fallback flag goes.
    DisplayRig rig;
    // This spelling also means DirectX 12, so choosing Vulkan is a real change and asks for a
    // restart.
    rig.d.rendering_api = " DX12";
    rig.d.d3d12_crashed = 3;
    rig.d.d3d12_auto_fallback = true;
    test::LogCapture log;
    // An index past the two choices is taken as Vulkan.
    rig.pc.ApplyChoice(136, 7);
    EXPECT_EQ(rig.d.rendering_api, "vulkan");
    // Choosing Vulkan does not wipe the record that DirectX 12 crashed; choosing DirectX 12 again
    // does that, as the test before this one shows.
    EXPECT_EQ(rig.d.d3d12_crashed, 3);
    EXPECT_FALSE(rig.d.d3d12_auto_fallback);
    EXPECT_THAT(log.Texts(), ElementsAre("info  rendering api: Vulkan at the next start (PC settings)"));
    EXPECT_THAT(rig.game.calls, ElementsAre("dialog pc_restart_needed"));
  }
  {  // DirectX 12 over Vulkan with no history: no retry line.
    DisplayRig rig;
    test::LogCapture log;
    rig.pc.ApplyChoice(136, 0);
    // The setting takes this one spelling, whichever of the accepted ones a file had before.
    EXPECT_EQ(rig.d.rendering_api, "d3d12");
    EXPECT_THAT(log.Texts(), ElementsAre("info  rendering api: DirectX 12 at the next start (PC settings)"));
  }
}

TEST(DisplayPage, PressingHdrSettingsOpensTheHdrPage) {
  DisplayRig rig;
  rig.pc.currentPage = 15;
  rig.pc.ActivateRow(149);
  EXPECT_EQ(rig.pc.currentPage, 19);
  EXPECT_EQ(rig.app.saves, 0);
  // Back from the HDR page lands on the display tab, on the row.
  rig.pc.returnPage = 15;
  // Row 149 is on the page just while HDR is usable and on, so both are needed for the focus to
  // find it. The focus is an index and not an id: rows 0 to 5 come first and 165 is absent here,
  // so 149 stands at 6.
  rig.app.windowsHdrOn = true;
  rig.d.hdr = true;
  EXPECT_TRUE(rig.pc.GoBack());
  EXPECT_EQ(rig.pc.currentPage, 15);
  EXPECT_EQ(rig.pc.TakeFocusRequest(), 6);
}

}  // namespace
}  // namespace hv
