/*
 * Drives the settings window through simulated widget input and checks the three places a change
 * has to reach: the settings in memory, the running objects and hv.ini. The fixture draws the
 * window in a headless Dear ImGui context, with a scratch folder for the file and recording
 * targets in place of the running objects. Input prepared by Activate takes effect in the next
 * drawn frame, so a test draws once, activates a label and draws again. The last test checks
 * separately how a deletion stops further saving.
 */
#include "app/panels/settings_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/panels/fake_upscale_source.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/imgui/headless_imgui.h"

namespace hv {
namespace {

// The running objects, recording what the window applied.
class RecordingTargets final : public SettingsWindowTargets {
 public:
  // Single actions go into calls, where their order can be compared. Values that sliders set go
  // into fields, so they do not add entries to that list.
  void ApplyWindowMode(int mode) override { calls.push_back("window mode " + std::to_string(mode)); }
  void SetMouseScale(float scale) override { mouseScale = scale; }
  void SetDeadZone(float deadZone) override { this->deadZone = deadZone; }
  // The two extended flags are written as digits, trigger rumble first: "vibration on 11" means
  // that both are set.
  void SetVibration(bool on, ExtendedRumble flags) override {
    calls.push_back(std::string("vibration ") + (on ? "on" : "off") + " " + std::to_string(flags.triggerRumble) +
                    std::to_string(flags.haptics));
  }
  void StopRumble() override { calls.push_back("rumble stopped"); }
  std::size_t OpenPads() override { return 2; }
  void SetCameraTilt(float tilt) override { this->tilt = tilt; }
  void SetVolume(float volume) override { this->volume = volume; }
  std::vector<std::string> RecordingDevices() override { return devices; }
  bool HasSave() override { return hasSave; }
  // Answers whether there was a save and removes it, so a second reset would return false.
  bool ResetProgress() override {
    calls.push_back("reset progress");
    const bool had = hasSave;
    hasSave = false;
    return had;
  }
  UpscalePanelSource& Upscaling() override { return upscaling; }

  std::vector<std::string> calls;
  // The -1 of tilt and volume lies outside their sliders' ranges, so a value that was never handed
  // over is easy to tell.
  float mouseScale = 0.0f, deadZone = 0.0f, tilt = -1.0f, volume = -1.0f;
  std::vector<std::string> devices{"USB microphone", "", "Headset"};
  bool hasSave = true;
  test::FakeUpscaleSource upscaling;
};

class SettingsWindowTest : public ::testing::Test {
 protected:
  // Draws one frame and passes on the window's own report of whether it changed anything.
  bool Frame() {
    bool changed = false;
    imgui.Frame([&] { changed = DrawSettingsWindow(settings, path, selection, targets); });
    return changed;
  }
  // This is a full frame as well: input still waiting is applied by it, and the report of a change
  // is lost. Tests that need the report call Frame first.
  std::string FrameText() {
    return imgui.FrameText([&] { DrawSettingsWindow(settings, path, selection, targets); });
  }

  // Tall enough for the window's many rows, since Dear ImGui does not draw the text of rows that
  // are clipped away.
  test::HeadlessImGui imgui{1280.0f, 2000.0f};
  // Must stay above path, whose initialiser uses it: members are initialised in the order of their
  // declaration.
  test::ScratchDir dir;
  std::filesystem::path path = dir.path() / "hv.ini";
  Settings settings;
  UpscaleSelection selection;
  RecordingTargets targets;
};

TEST_F(SettingsWindowTest, AFrameWithoutInputChangesAndWritesNothing) {
  EXPECT_FALSE(Frame());
  EXPECT_FALSE(Frame());
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(targets.calls.empty());
  EXPECT_TRUE(imgui.WindowShown("Settings (F10)"));
}

TEST_F(SettingsWindowTest, AChangeIsReportedAndHvIniWritten) {
  // The window has to be drawn once before Activate can find a widget by its label.
  Frame();
  ASSERT_TRUE(imgui.Activate("Settings (F10)", "Vsync (next start)"));
  EXPECT_TRUE(Frame());
  EXPECT_FALSE(settings.display.vsync);
  ASSERT_TRUE(std::filesystem::exists(path));
  // Read into fresh settings, so the check is about the file and not about the object the window
  // edited.
  Settings read;
  ASSERT_TRUE(LoadSettings(path, read));
  EXPECT_FALSE(read.display.vsync);
  // The next frame changes nothing more.
  std::filesystem::remove(path);
  EXPECT_FALSE(Frame());
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SettingsWindowTest, WithoutASettingsPathChangesApplyButNothingIsWritten) {
  // The empty path turns writing off, while the change still reaches the settings. The check at
  // the end looks at the whole scratch folder, so a file under another name would be noticed too.
  path.clear();
  Frame();
  ASSERT_TRUE(imgui.Activate("Settings (F10)", "Vibration"));
  EXPECT_TRUE(Frame());
  EXPECT_FALSE(settings.input.rumble);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(SettingsWindowTest, TurningVibrationOffStopsTheRumble) {
  // Profile 1 sets both extended flags while vibration is on. The 00 expected below therefore
  // comes from turning it off and not from the profile.
  settings.input.rumble_profile = 1;
  Frame();
  ASSERT_TRUE(imgui.Activate("Settings (F10)", "Vibration"));
  Frame();
  // The order counts: vibration is turned off first and the running rumble is stopped after that.
  EXPECT_EQ(targets.calls, (std::vector<std::string>{"vibration off 00", "rumble stopped"}));
  targets.calls.clear();
  ASSERT_TRUE(imgui.Activate("Settings (F10)", "Vibration"));
  Frame();
  EXPECT_EQ(targets.calls, (std::vector<std::string>{"vibration on 11"}));  // profile 1: both extended flags
}

TEST_F(SettingsWindowTest, AnUpscalingChangeIsStoredInTheSettings) {
  // Without a passing probe and an upscaler the checkbox would be greyed, and activating it would
  // change nothing.
  targets.upscaling.dlssgProbe = true;
  selection.upscaler = UpscalerKind::Dlss;
  Frame();
  ASSERT_TRUE(imgui.Activate("Settings (F10)", "DLSS Frame Generation (experimental)"));
  EXPECT_TRUE(Frame());
  EXPECT_EQ(selection.frameGeneration, FrameGenerationKind::Dlss);
  Settings read;
  ASSERT_TRUE(LoadSettings(path, read));
  // The selection holds an enum value and the settings hold its name, so this also covers the
  // conversion to text.
  EXPECT_EQ(read.upscaling.frame_generation, "dlss");
}

// The section edits the running selection, which may hold values forced for
// this run (here HV_RR's ray reconstruction; in VR the upscaler and frame
// generation off): only what the panel changed goes into hv.ini.
TEST_F(SettingsWindowTest, AnUpscalingChangeStoresOnlyWhatItChanged) {
  targets.upscaling.dlssgProbe = true;
  // Set apart from the selection on purpose: false here, true there. If the window copied the
  // whole selection into the settings, the file would read true at the end.
  settings.upscaling.ray_reconstruction = false;
  selection.upscaler = UpscalerKind::Dlss;
  selection.rayReconstruction = true;
  Frame();
  ASSERT_TRUE(imgui.Activate("Settings (F10)", "DLSS Frame Generation (experimental)"));
  EXPECT_TRUE(Frame());
  EXPECT_EQ(selection.frameGeneration, FrameGenerationKind::Dlss);
  EXPECT_TRUE(selection.rayReconstruction);  // the run keeps its forced value
  Settings read;
  ASSERT_TRUE(LoadSettings(path, read));
  EXPECT_EQ(read.upscaling.frame_generation, "dlss");
  EXPECT_FALSE(read.upscaling.ray_reconstruction);
}

// A value typed into a slider after Ctrl+click stays within the slider's
// limits, in the settings and in what the running objects are given:
// "1e99" reads as infinity, which as a mouse scale would turn the look
// input into NaN.
TEST_F(SettingsWindowTest, TypedSliderValuesStayWithinTheLimits) {
  selection.upscaler = UpscalerKind::Fsr3;  // sharpness enabled
  selection.quality = UpscaleQuality::Custom;  // render scale shown
  // One slider: value reads what the widget edits and applied reads the copy that is passed on.
  // Both are functions so that they are read again after each typed text.
  struct Case {
    const char* label;
    std::function<float()> value;
    std::function<float()> applied;  // what the running object was given, or the value
    float min, max;
  };
  // The mouse target receives 0.0015 times the sensitivity, so the division brings it back to
  // slider units: a sensitivity of 2 is applied as 0.003 and compared as 2. The last two sliders
  // edit the selection, and their applied value is the one stored in the settings.
  const std::vector<Case> cases = {
      {"Mouse sensitivity", [&] { return settings.input.mouse_sensitivity; },
       [&] { return targets.mouseScale / 0.0015f; }, 0.1f, 5.0f},
      {"Gamepad dead zone", [&] { return settings.input.gamepad_dead_zone; }, [&] { return targets.deadZone; },
       0.0f, 0.5f},
      {"Camera tilt (1 = original)", [&] { return settings.camera.roll; }, [&] { return targets.tilt; }, 0.0f, 1.0f},
      {"Volume", [&] { return settings.audio.volume; }, [&] { return targets.volume; }, 0.0f, 2.0f},
      {"Render scale", [&] { return selection.scale; }, [&] { return settings.upscaling.scale; }, 0.33f, 1.0f},
      {"Sharpness (FSR)", [&] { return selection.sharpness; }, [&] { return settings.upscaling.sharpness; }, 0.0f,
       1.0f},
  };
  // The running objects start from the settings, as the game sets them up.
  targets.mouseScale = 0.0015f * settings.input.mouse_sensitivity;
  // Needed because a typed value may be clamped to the one already set, which need not count as a
  // change, so nothing would be handed over. The tilt target would then still hold -1 and fail its
  // lower limit of 0.
  targets.deadZone = settings.input.gamepad_dead_zone;
  targets.tilt = settings.camera.roll;
  targets.volume = settings.audio.volume;
  const auto draw = [&] { DrawSettingsWindow(settings, path, selection, targets); };
  for (const Case& c : cases) {
    // The first two overflow a float in either direction, and -5 is an ordinary number below the
    // lower limit of every slider in the table.
    for (const char* typed : {"1e99", "-1e99", "-5"}) {
      SCOPED_TRACE(std::string(c.label) + " typed " + typed);
      Frame();
      ASSERT_TRUE(imgui.TypeInto("Settings (F10)", c.label, typed, draw));
      for (const float v : {c.value(), c.applied()}) {
        EXPECT_TRUE(std::isfinite(v)) << v;
        // The small allowance covers rounding, such as that of the mouse scale's multiplication
        // and division.
        EXPECT_GE(v, c.min - 1e-4f);
        EXPECT_LE(v, c.max + 1e-4f);
      }
    }
    // A value within the limits is taken as typed.
    ASSERT_TRUE(imgui.TypeInto("Settings (F10)", c.label, "0.4", draw));
    // 0.4 lies inside all six ranges, the narrowest being 0 to 0.5 and 0.33 to 1. The applied
    // value gets a wider tolerance for the detour through the mouse scale.
    EXPECT_NEAR(c.value(), 0.4f, 1e-6f) << c.label;
    EXPECT_NEAR(c.applied(), 0.4f, 1e-4f) << c.label;
  }
}

// Follows the reset through its frames: the button opens a popup, Delete in the popup resets, and
// from then on a fixed line takes the place of the button.
TEST_F(SettingsWindowTest, DeleteResetsTheProgressAndLeavesTheFirstBootLine) {
  Frame();
  const std::string before = FrameText();
  EXPECT_NE(before.find(test::Squeezed("Reset progress")), std::string::npos);
  EXPECT_NE(before.find(test::Squeezed("next start is a first boot: options, then the preface")), std::string::npos);
  EXPECT_EQ(before.find(test::Squeezed("Progress reset: the next start is a first boot.")), std::string::npos);

  ASSERT_TRUE(imgui.Activate("Settings (F10)", "Reset progress"));
  Frame();  // opens the popup
  const std::string popup = FrameText();
  EXPECT_NE(popup.find(test::Squeezed("Delete the save? The game stops saving until the next start.")), std::string::npos);
  // The popup is a window of its own, so the widget is looked up under the popup's title.
  ASSERT_TRUE(imgui.Activate("Reset progress?", "Delete"));
  test::LogCapture log;
  Frame();
  EXPECT_EQ(targets.calls, (std::vector<std::string>{"reset progress"}));
  // "deleted" reflects the true that ResetProgress returned, because the target still had a save.
  EXPECT_TRUE(log.Contains("save: progress reset from the settings window (deleted)"));

  for (int i = 0; i < 2; ++i) {  // stays so
    const std::string after = FrameText();
    EXPECT_NE(after.find(test::Squeezed("Progress reset: the next start is a first boot.")), std::string::npos);
    // The button's words do not match the new line, which has them the other way round, so this
    // proves that the button is gone.
    EXPECT_EQ(after.find(test::Squeezed("Reset progress")), std::string::npos);
  }
}

// The deletion stops saving, so the frame loop writes no progress after it:
// the window itself keeps the reset in hv.ini for the next start.
TEST_F(SettingsWindowTest, ADeletionMarksTheResetInHvIni) {
  settings.progress.game_finished = true;
  Frame();
  ASSERT_TRUE(imgui.Activate("Settings (F10)", "Reset progress"));
  Frame();
  ASSERT_TRUE(imgui.Activate("Reset progress?", "Delete"));
  EXPECT_TRUE(Frame());
  Settings read;
  ASSERT_TRUE(LoadSettings(path, read));
  // The reset is noted beside the finish: game_finished was true before and stays true, and the
  // new mark records that a reset came later.
  EXPECT_TRUE(read.progress.reset_since_finish);
  EXPECT_TRUE(read.progress.game_finished);
}

TEST_F(SettingsWindowTest, CancelClosesThePopupWithoutAReset) {
  Frame();
  ASSERT_TRUE(imgui.Activate("Settings (F10)", "Reset progress"));
  Frame();
  Frame();
  ASSERT_TRUE(imgui.Activate("Reset progress?", "Cancel"));
  Frame();
  // Cancel must not reach the targets at all, so both the list of calls and the save are checked.
  EXPECT_TRUE(targets.calls.empty());
  EXPECT_TRUE(targets.hasSave);
  EXPECT_EQ(FrameText().find(test::Squeezed("Delete the save?")), std::string::npos);
}

TEST_F(SettingsWindowTest, ShowsTheLinesOfThePart) {
  Frame();
  const std::string text = FrameText();
  // The 2 is the number of pads reported by the recording targets.
  EXPECT_NE(text.find(test::Squeezed("2 gamepad(s); View/Share/Create toggles this window")), std::string::npos);
  EXPECT_NE(text.find(test::Squeezed("Brightness, subtitles and camera inversion are in the game's own options.")), std::string::npos);
  EXPECT_NE(text.find(test::Squeezed("System default")), std::string::npos);  // the microphone combo's preview
}

// The reset the program's window makes: saving stops only when something was deleted.
TEST(SettingsWindowReset, SavingStopsUntilTheNextStartAfterADeletion) {
  // ResetProgressUntilNextStart accepts this local type, so it needs no more of a game than
  // ResetProgress and saveStore.folder.
  struct FakeGame {
    bool ResetProgress() { return deletes; }
    bool deletes = true;
    struct {
      std::filesystem::path folder = "saves";
    } saveStore;
  };
  FakeGame game;
  EXPECT_TRUE(ResetProgressUntilNextStart(game));
  // The emptied folder is what stops the saving. When nothing was deleted, as below, the folder
  // stays and the game goes on saving.
  EXPECT_TRUE(game.saveStore.folder.empty());
  FakeGame refused;
  refused.deletes = false;
  EXPECT_FALSE(ResetProgressUntilNextStart(refused));
  EXPECT_EQ(refused.saveStore.folder, "saves");
}

}  // namespace
}  // namespace hv
