/*
 * Checks the three adapters that join the PC settings pages to the running program: one over the
 * application record, one over the game session and one over the gamepad manager. A typical case
 * writes a field on one side and reads it through the adapter, or calls the adapter and looks at
 * the field, the log or hv.ini. Later cases put the real page model on top of the adapters and
 * drive it by row number, up to the offer after the credits and a key press that travels from
 * SDL's queue to the stored file. The binding table is shared by the whole process, so cases that
 * change it reset it. A game session holds plain pointers to the audio and meshes it is handed, so
 * cases that lend it locals detach them before they end.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/frame_services.h"
#include "app/loop/crosshair_style.h"
#include "app/pc_settings_parts.h"
#include "game/extras/archive_keys.h"
#include "game/extras/speedrun_timer.h"
#include "game/survival/armory/armory_catalogue.h"
#include "input/bindings/bindings.h"
#include "render/graphics/graphics_settings_apply.h"
#include "render/scene/gpu_mesh.h"
#include "game/session/game.h"
#include "game/session/game_steps.h"
#include "game/sound/game_sound.h"
#include "game/ui/game_ui.h"
#include "input/pads/gamepad_manager.h"
#include "input/state/input_state.h"
#include "mods/modset/mod_set.h"
#include "platform/child_process.h"
#include "platform/env.h"
#include "platform/files.h"
#include "display/scoped_env.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/formats/ftex_writer.h"
#include "support/game/recording_audio.h"
#include "support/game/session_files.h"
#include "support/pc_settings/page_rows.h"
#include "support/pc_settings/pc_settings_fakes.h"
#include "support/ui/option_menu_files.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_subtitles.h"
#include "ui/pc_settings/pc_settings.h"
#include "update/check/in_game_update.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

// No pads at all.
class NoPads final : public PadLayer {
 public:
  // With an empty list there is no pad for the manager to open, so gyro samples and button presses
  // in these cases come from direct calls on the manager.
  std::vector<sdl::JoystickId> Gamepads() override { return {}; }
  // Reports failure both ways: handle 0 and a filled error text.
  PadHandle Open(sdl::JoystickId, std::string& error) override {
    error = "none";
    return 0;
  }
  void Close(PadHandle) override {}
  sdl::PadProperties Properties(PadHandle) override { return {}; }
  bool Button(PadHandle, int) override { return false; }
  std::int16_t Axis(PadHandle, int) override { return 0; }
  void Rumble(PadHandle, std::uint16_t, std::uint16_t, std::uint32_t) override {}
  void RumbleTriggers(PadHandle, std::uint16_t, std::uint16_t, std::uint32_t) override {}
  bool SetGyro(PadHandle, bool, std::string&) override { return false; }
  // Time stands still at 0, so nothing that is measured with this clock can elapse during a case.
  std::uint64_t NowMs() override { return 0; }
};

// A run started with --width, --height and --no-vsync: a change on the PC
// pages writes hv.ini with hv.ini's own size and v-sync, not the run's.
TEST(ProgramPcApp, ASaveKeepsTheCommandLineDisplayOutOfHvIni) {
  test::ScratchDir dir;
  App app;
  app.settingsPath = dir / "hv.ini";
  app.settings.display.width = 1920;
  app.settings.display.height = 1080;
  app.settings.display.vsync = true;
  // Written before the command line is applied, so that hv.ini holds 1920x1080 with v-sync on
  // while the run is about to use 1280x720 with it off.
  ASSERT_TRUE(SaveSettings(app.settingsPath, app.settings));
  app.options.width = 1280;
  app.options.height = 720;
  app.options.sizeGiven = true;
  app.options.vsync = false;
  app.options.vsyncGiven = true;
  // Overwrites the display values in app.settings with the run's own. From here on the settings in
  // memory and those in the file differ, and a save that simply wrote app.settings would put
  // 1280x720 into hv.ini.
  ApplyDisplayOptions(app.options, app.settings, app.runOnlyDisplay);

  ProgramPcApp pc(app);
  // An unrelated change made during play: it has to reach the file through the same save that
  // holds the three display values back.
  app.settings.progress.survival_announced = true;
  ASSERT_TRUE(pc.SaveSettings());
  Settings reread;
  ASSERT_TRUE(LoadSettings(app.settingsPath, reread));
  EXPECT_TRUE(reread.progress.survival_announced);
  EXPECT_EQ(reread.display.width, 1920);
  EXPECT_EQ(reread.display.height, 1080);
  EXPECT_TRUE(reread.display.vsync);
  // The run itself goes on with the command line's values.
  EXPECT_EQ(app.settings.display.width, 1280);
  EXPECT_FALSE(app.settings.display.vsync);
}

// Started in a folder that was removed since, the loop browser's first
// opening finds no shipped previews (and the program goes on). The answer
// is kept per process, so the case runs in a child.
TEST(ProgramPcAppDeathTest, AWorkingFolderRemovedSinceHasNoShippedPreviews) {
  // In this style the child is a fresh start of the test program that runs this body again from
  // the top, so no answer kept by an earlier case in this process can leak into it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::ScratchDir dir;
  const std::filesystem::path gone = dir / "gone";
  // The folder change happens in the child, so the parent's working folder stays valid for later
  // cases. Exit code 7 stands for an empty path and 1 for any other answer; an exception thrown on
  // the way ends the child without code 7 and fails the case too.
  EXPECT_EXIT(
      {
        App app;
        ProgramPcApp pc(app);
        std::filesystem::create_directory(gone);
        std::filesystem::current_path(gone);
        std::filesystem::remove(gone);
        std::exit(pc.LoopPreviewsShippedDir().empty() ? 7 : 1);
      },
      testing::ExitedWithCode(7), "");
}

// hv.ini cannot be written (its folder is a file here, as a full or
// read-only data folder fails the write): the first failed save of the run
// queues one notice for the game UI; later failures, from the PC pages or the
// progress write-back, queue none, and a save that works again queues none.
TEST(ProgramPcApp, TheFirstFailedSaveOfTheRunTellsThePlayerOnce) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "file", "not a folder");
  App app;
  app.settingsPath = dir / "file" / "hv.ini";
  ProgramPcApp pc(app);
  EXPECT_FALSE(pc.SaveSettings());
  EXPECT_EQ(app.startNotices, std::vector<std::string>{"pc_notice_settings_unwritable"});
  EXPECT_FALSE(pc.SaveSettings());
  EXPECT_FALSE(SaveRunSettings(app));  // the progress write-back's save
  // Still one entry after three failed saves, two through the page services and one through
  // SaveRunSettings, so both routes share the same once-per-run memory.
  EXPECT_EQ(app.startNotices, std::vector<std::string>{"pc_notice_settings_unwritable"});
  // The scratch folder itself can be written, so the same run now saves normally. The earlier
  // notice stays queued, which is why the count below is 1 and not 0.
  app.settingsPath = dir / "hv.ini";
  EXPECT_TRUE(pc.SaveSettings());
  EXPECT_EQ(app.startNotices.size(), 1u);

  // A run without hv.ini (unreadable at the start, told then) adds none.
  App without;
  // The settings path of this second application is empty. The save still reports false, but it is
  // told apart from a failed write, which would have queued the notice.
  ProgramPcApp other(without);
  EXPECT_FALSE(other.SaveSettings());
  EXPECT_TRUE(without.startNotices.empty());
}

TEST(ProgramPcApp, ReachesTheApplicationRecord) {
  test::ScratchDir dir;
  App app;
  app.settingsPath = dir / "hv.ini";
  ProgramPcApp pc(app);
  EXPECT_EQ(&pc.AppSettings(), &app.settings);
  EXPECT_EQ(pc.SettingsPath(), app.settingsPath);
  app.settings.progress.survival_announced = true;
  ASSERT_TRUE(pc.SaveSettings());
  Settings reread;
  ASSERT_TRUE(LoadSettings(app.settingsPath, reread));
  EXPECT_TRUE(reread.progress.survival_announced);

  // The museum: the release-locks switch of the options, and the play
  // request the frame loop takes.
  EXPECT_TRUE(pc.ReleaseLocks());
  // The switch is on in a fresh App, as the check above shows, so turning it off here is what
  // proves that the value is read live and not copied when the services were built.
  app.options.releaseLocks = false;
  EXPECT_FALSE(pc.ReleaseLocks());
  pc.RequestArchivePlay("door");
  EXPECT_EQ(app.archivePlayRequest, "door");

  // No mod set at all and an empty set both count as 0, so a page can ask for the count without
  // first asking whether mods were loaded.
  EXPECT_EQ(pc.InstalledModCount(), 0u);
  app.mods = std::make_unique<mods::ModSet>();
  EXPECT_EQ(pc.InstalledModCount(), 0u);
  app.mods->mods.resize(2);
  EXPECT_EQ(pc.InstalledModCount(), 2u);

  // Both flags are raised together because stopping the test must also end the monitoring; the
  // check below fails if either one stays on.
  app.micTestActive = app.micMonitor = true;
  pc.StopMicrophoneTest();
  EXPECT_FALSE(app.micTestActive || app.micMonitor);
  app.updateQuestionPending = true;
  EXPECT_TRUE(pc.UpdateQuestionPending());
  pc.ClearUpdateQuestion();
  EXPECT_FALSE(app.updateQuestionPending);

  app.mods->mods[1].folderName = "brighter-lamps";
  // Index 1 is the last of the two mods. Index 2 is one past the end and gives an empty name
  // instead of reading outside the vector.
  EXPECT_EQ(pc.ModFolderName(1), "brighter-lamps");
  EXPECT_EQ(pc.ModFolderName(2), "");
}

TEST(ProgramPcApp, TheLiveHdrValuesReachTheRenderer) {
  App app;
  ProgramPcApp pc(app);
  Settings::Display& d = app.settings.display;
  // Every number differs, so two swapped entries would show. The seventh member is a bool, and its
  // false has to arrive as 0.0f in the renderer's array of eight floats.
  d.hdr_color = {0.25f, 1.1f, 0.9f, 1.2f, 0.8f, 0.7f, false, 0.3f};
  d.hdr_ui_brightness = 340;
  pc.HandOverGraphics();
  EXPECT_EQ(app.renderer.colourGrade, (std::array<float, 8>{0.25f, 1.1f, 0.9f, 1.2f, 0.8f, 0.7f, 0.0f, 0.3f}));
  EXPECT_EQ(app.renderer.hdrUiBrightness, 340u);

  d.hdr_gamma = 2;
  d.hdr_colour_range = 1;
  d.hdr_color.exposure = 0.5f;
  // Writing the settings alone leaves the renderer's grade as it was. This check also keeps the
  // next one meaningful: had the two been equal already, a recompute that did nothing would pass.
  EXPECT_NE(app.renderer.hdrGrade, HdrGradeFromSettings(app.settings));
  pc.RecomputeHdrGrade();
  EXPECT_EQ(app.renderer.hdrGrade, HdrGradeFromSettings(app.settings));
}

TEST(ProgramPcApp, TheGraphicsPagesReachTheSceneRendererAndTheTextureManager) {
  App app;
  ProgramPcApp pc(app);
  // A program that never started has no ray tracer: nothing traced, nothing to denoise.
  EXPECT_FALSE(pc.RayTracingSupported());
  EXPECT_FALSE(pc.RayTracingRunning());
  EXPECT_FALSE(pc.DenoiserAvailable());

  // The running choice lives in app.scene.upscaleSelection, while SetRayReconstruction below
  // writes app.upscaleSelection. The page is told the one in the scene, as a number: Fsr4 reads as
  // 5.
  app.scene.upscaleSelection.upscaler = UpscalerKind::Fsr4;
  EXPECT_EQ(pc.SelectedUpscaler(), 5);
  // Set to something other than the running Fsr4 on purpose. If switching ray reconstruction wrote
  // the whole selection back to the settings, this text would change with it.
  app.settings.upscaling.upscaler = "dlss";
  pc.SetRayReconstruction(false);
  EXPECT_FALSE(pc.RayReconstruction());
  EXPECT_FALSE(app.upscaleSelection.rayReconstruction);
  EXPECT_FALSE(app.settings.upscaling.ray_reconstruction);
  EXPECT_EQ(app.settings.upscaling.upscaler, "dlss") << "only the flag is written";

  // The capture has to exist before the call, because the log line is how this case sees that the
  // value reached the texture manager.
  test::LogCapture log;
  pc.SetAnisotropy(8);
  EXPECT_TRUE(log.Contains("textures: anisotropic filtering 8")) << log.Text();

  // The hand-over names the preset the settings equal.
  pc.HandOverGraphics();
  // Fresh settings equal the original preset. Changing the single value shadow_quality to 1 is
  // enough to lose that, but the scene learns of it at the next hand-over and not at the
  // assignment.
  EXPECT_TRUE(app.scene.options.originalPreset);
  app.settings.graphics.shadow_quality = 1;
  pc.HandOverGraphics();
  EXPECT_FALSE(app.scene.options.originalPreset);
}

TEST(ProgramPcApp, TheMicrophoneTestAndThePlayingDevice) {
  App app;
  ProgramPcApp pc(app);
  // Five values that differ from the ones a started test shows, so that the checks after the start
  // can tell a reset from fields that were left alone.
  app.micLevelDb = -12.0f;
  app.micStatusText = "jack";
  app.micStatusKey = "pc_mic_say_jack";
  app.micStateKey = "pc_mic_no_word";
  pc.SetMicrophoneMonitor(true);
  // The state is returned as a record taken at the time of the call, so it is read again after the
  // test has been started.
  MicrophoneTest test = pc.MicrophoneTestState();
  EXPECT_FALSE(test.active);
  EXPECT_TRUE(test.monitor);
  EXPECT_EQ(test.levelDb, -12.0f);
  EXPECT_EQ(test.heard, "jack");
  EXPECT_EQ(test.message, "pc_mic_say_jack");
  EXPECT_EQ(test.status, "pc_mic_no_word");

  // A start clears what the last test left behind: the monitor goes off, the level drops from -12
  // to -80 dB, the heard text empties, and both message keys go back to their opening values.
  pc.StartMicrophoneTest();
  test = pc.MicrophoneTestState();
  EXPECT_TRUE(test.active);
  EXPECT_FALSE(test.monitor);
  EXPECT_EQ(test.levelDb, -80.0f);
  EXPECT_EQ(test.heard, "");
  EXPECT_EQ(test.message, "pc_mic_waiting");
  EXPECT_EQ(test.status, "pc_mic_st_loading");

  EXPECT_EQ(pc.CurrentPlaybackDeviceName(), "");
  app.playbackDeviceName = "Speakers";
  EXPECT_EQ(pc.CurrentPlaybackDeviceName(), "Speakers");
  // Without SDL's audio there is nothing to list and no default.
  EXPECT_FALSE(pc.AudioStartRunning());
  EXPECT_TRUE(pc.PlaybackDeviceNames().empty());
  EXPECT_TRUE(pc.RecordingDeviceNames().empty());
  EXPECT_EQ(pc.DefaultPlaybackDeviceName(), "");
}

TEST(ProgramPcApp, TheUpdateChoiceAndTheMods) {
  App app;
  ProgramPcApp pc(app);
  EXPECT_FALSE(pc.NewRelease().has_value()) << "no check started";
  EXPECT_FALSE(pc.UpdateChosen());
  // One call does two things: it marks the update to run at exit and keeps the language number,
  // here 5, for the updater.
  pc.ChooseUpdate(5);
  EXPECT_TRUE(app.updateAtExit);
  EXPECT_EQ(app.updaterLanguage, 5);
  EXPECT_TRUE(pc.UpdateChosen());
  // Gives the check a release with version 9.9 at once, so NewRelease can be tested without a real
  // check.
  app.updateCheck.StartFake("9.9");
  const std::optional<update::Release> release = pc.NewRelease();
  ASSERT_TRUE(release.has_value());
  EXPECT_EQ(release->version, "9.9");
  EXPECT_EQ(pc.ReleaseLabel(*release), update::ReleaseLabel(*release));

  EXPECT_FALSE(pc.ModSetLoaded());
  // An empty set already counts as loaded. ModSetLoaded asks whether the set exists, not whether
  // it holds a mod.
  app.mods = std::make_unique<mods::ModSet>();
  EXPECT_TRUE(pc.ModSetLoaded());
  app.mods->mods.resize(1);
  mods::Mod& mod = app.mods->mods[0];
  mod.folderName = "lamps";
  mod.info.name = "Lamps";
  mod.info.version = "1.4";
  mod.info.author = "Mira";
  mod.info.description = "Warmer light.";
  // Turned off so that the copy has to carry the value over: it arrives under another name, as
  // defaultOn.
  mod.info.enabled = false;
  const InstalledMod seen = pc.ModAt(0);
  EXPECT_EQ(seen.folderName, "lamps");
  EXPECT_EQ(seen.name, "Lamps");
  EXPECT_EQ(seen.version, "1.4");
  EXPECT_EQ(seen.author, "Mira");
  EXPECT_EQ(seen.description, "Warmer light.");
  EXPECT_FALSE(seen.defaultOn);
  EXPECT_EQ(pc.ModAt(1).folderName, "") << "past the list";
}

TEST(ProgramPcPads, ReachesTheGyroAndTheKeyCapture) {
  // The pad services accept a null manager. Queries then give neutral answers such as 0 and
  // commands do nothing, so a page needs no check of its own.
  ProgramPcPads none(nullptr);
  EXPECT_EQ(none.GyroCalibrationState(), 0);
  none.SetGyroCalibrationIdle();
  none.CancelKeyCapture();

  NoPads layer;
  GamepadManager pads(layer);
  ProgramPcPads pc(&pads);
  pads.Gyro().StartCalibration();
  EXPECT_EQ(pc.GyroCalibrationState(), 1);
  // The request to go idle acknowledges a finished calibration; it does not cancel one in
  // progress, so the state stays 1 here and drops to 0 further down, once it has reached 2.
  pc.SetGyroCalibrationIdle();
  EXPECT_EQ(pc.GyroCalibrationState(), 1) << "a running calibration goes on";
  // 200 samples of 1/60 s make about 3.33 s of a pad lying still, past the 3 s that a calibration
  // takes.
  for (int i = 0; i < 200; ++i) pads.Gyro().Feed({0.0f, 0.0f, 0.0f}, 1.0f / 60.0f, 1.0f);
  ASSERT_EQ(pc.GyroCalibrationState(), 2);
  pc.SetGyroCalibrationIdle();
  EXPECT_EQ(pc.GyroCalibrationState(), 0);
  // Both fields are set so that the cancel has to clear a waiting capture as well as one that was
  // caught but not yet taken.
  pads.keyCapture.armed = pads.keyCapture.captured = 1;
  pc.CancelKeyCapture();
  EXPECT_EQ(pads.keyCapture.armed, 0);
  EXPECT_EQ(pads.keyCapture.captured, 0);
  // Leftovers of an earlier capture. Arming has to wipe them, or the page would take the old
  // result as the answer to its new question.
  pads.keyCapture.captured = pads.keyCapture.cancelled = 1;
  pc.ArmKeyCapture();
  EXPECT_EQ(pads.keyCapture.armed, 1);
  EXPECT_EQ(pads.keyCapture.captured, 0);
  EXPECT_EQ(pads.keyCapture.cancelled, 0);
  none.ArmKeyCapture();  // without pads: nothing
  EXPECT_EQ(none.PromptFamily(), 0);
  EXPECT_EQ(pc.PromptFamily(), pads.PromptFamily().family);

  // The binding table is the program's, pads or not.
  ASSERT_TRUE(Rebind(action::kAct, 0, 3));
  // SaveBindings lists changes from the defaults, so it is empty for an untouched table. The check
  // makes sure there is something to reset before the reset is tested.
  ASSERT_FALSE(SaveBindings().empty());
  none.ResetBindings();
  EXPECT_TRUE(SaveBindings().empty());
}

// A session that was not initialised, with the page's game services on top of it. The order of the
// members matters: game is built on vfs, and pc on game and app.textures, so each must be declared
// after what it uses. Destruction then runs the other way round.
class ProgramPcGameTest : public ::testing::Test {
 protected:
  Vfs vfs;
  game::Game game{vfs, nullptr};
  App app;
  ProgramPcGame pc{game, app.textures};
};

TEST_F(ProgramPcGameTest, ReachesTheSessionState) {
  EXPECT_EQ(pc.StreetOfferState(), 0);
  game.streetOffer = 1;
  // Answering with false, the restart, turns the open offer from 1 into 3 and asks for the menu to
  // close in the same call.
  pc.AnswerStreetOffer(false);
  EXPECT_EQ(pc.StreetOfferState(), 3);
  EXPECT_TRUE(game.closeMenuRequest) << "the close-menu request";
  game.streetMode = true;
  EXPECT_TRUE(pc.OnStreet());
  EXPECT_FALSE(pc.SurvivalAvailable());
  // The number of finished games opens survival; being on the street, set just above, did not.
  game.finishes = 5;
  EXPECT_TRUE(pc.SurvivalAvailable());
  EXPECT_FALSE(pc.SpeedrunRunFinished());
  game.speedrun.SetMode(1);
  game.speedrun.StartRun("f000", false);
  EXPECT_FALSE(pc.SpeedrunRunFinished()) << "running";
  // A run counts as finished once it has ended, and not while it is going. Switching the timer off
  // afterwards discards the result, so the results page has nothing to show.
  game.speedrun.Finish("ending", 1);
  EXPECT_TRUE(pc.SpeedrunRunFinished());
  game.speedrun.SetMode(0);
  EXPECT_FALSE(pc.SpeedrunRunFinished()) << "off forgets the finished run";
}

// The timer's mode comes from extras.speedrun and its records folder is the
// absolute folder of the settings file; a run without hv.ini keeps none.
TEST_F(ProgramPcGameTest, TheSpeedrunSettingsReachTheTimer) {
  Settings settings;
  settings.extras.speedrun = 2;
  // A relative path on purpose: the folder part, "records", is joined to the working folder, so
  // the records stay in one place even if the working folder changes later.
  ApplySpeedrunSettings(game, settings, "records/hv.ini");
  EXPECT_EQ(game.speedrun.mode, game::SpeedrunMode::GameTime);
  EXPECT_EQ(game.speedrun.recordsFolder, std::filesystem::current_path() / "records");
  // Handing over the folder does not read the records yet.
  EXPECT_FALSE(game.speedrun.recordsLoaded);
  settings.extras.speedrun = 0;
  // With an empty settings path the folder must become empty too. Taking the absolute form of an
  // empty path would otherwise have the records land in the working folder.
  ApplySpeedrunSettings(game, settings, {});
  EXPECT_EQ(game.speedrun.mode, game::SpeedrunMode::Off);
  EXPECT_TRUE(game.speedrun.recordsFolder.empty());
}

// The timer's row chosen during play starts a run at once; outside play it
// only sets the mode.
TEST(ProgramPcGameSpeedrun, TheModeChosenInPlayStartsARun) {
  test::ScratchDir dir;
  ASSERT_TRUE(test::WriteSessionGame(test::DefaultSessionFiles(), dir.path()));
  Vfs vfs;
  ASSERT_TRUE(vfs.MountGame(dir.path()));
  game::Game game(vfs, nullptr);
  ASSERT_TRUE(game.Init({}));
  App app;
  ProgramPcGame pc{game, app.textures};
  test::FakePcApp pcApp;
  test::FakePcPads pads;
  PcSettings model(pcApp, pc, pads);
  // The timer row asks the session for its step: 3 is outside play and 15 is in play. The step is
  // set directly, so no level has to be loaded for it.
  game.steps->currentStep = 3;
  model.ApplyChoice(107, 1);
  EXPECT_EQ(game.speedrun.mode, game::SpeedrunMode::RealTime);
  EXPECT_EQ(game.speedrun.runState, game::SpeedrunRunState::Idle) << "not in play";
  // Back to off before the step changes, so that the choice of mode 2 below is a switch from off
  // to on during play, which is the case that starts a run.
  model.ApplyChoice(107, 0);
  game.steps->currentStep = 15;
  EXPECT_EQ(pc.ControllerStep(), 15);
  model.ApplyChoice(107, 2);
  EXPECT_EQ(game.speedrun.mode, game::SpeedrunMode::GameTime);
  EXPECT_EQ(game.speedrun.runState, game::SpeedrunRunState::Running);
}

// A finished run reaches the results page with the timer's own labels and
// time texts.
TEST_F(ProgramPcGameTest, TheFinishedRunReachesTheResultsPage) {
  game.speedrun.SetMode(2);
  game.speedrun.StartRun("f000", true);
  // One split before the finish gives the run a known first entry, so the copied list can be
  // compared by size and by the label of its first element.
  game.speedrun.Split("f010", 1);
  game.speedrun.Finish("ending", 1);
  const PcSpeedrunResults run = pc.SpeedrunResults(0);
  EXPECT_EQ(run.mode, 2);
  EXPECT_TRUE(run.fromStart);
  EXPECT_EQ(run.previousBest, game.speedrun.PreviousBest());
  // Mode 2 times by game time, so the best shown comes from bestGame and not from the best real
  // time.
  EXPECT_EQ(run.best, game.speedrun.bestGame.total);
  ASSERT_EQ(run.splits.size(), game.speedrun.splits.size());
  ASSERT_FALSE(run.splits.empty());
  EXPECT_EQ(run.splits[0].label, game::SpeedrunSplitLabel(game.speedrun.splits[0], 0));
  EXPECT_EQ(pc.FormatRunTime(3600.0), "1:00:00.00");
  // Records that could not be read: the best the timer holds is this run's
  // alone, not the player's personal best.
  game.speedrun.bestGame.total = 600.0;
  EXPECT_EQ(pc.SpeedrunResults(0).best, 600.0);
  // When the records cannot be kept, the same 600 seconds held by the timer must no longer be
  // shown as a best, and the page gets 0.0.
  game.speedrun.recordsWritable = false;
  EXPECT_EQ(pc.SpeedrunResults(0).best, 0.0);
  game.speedrun.recordsWritable = true;

  // An open street offer, so that leaving the results page below has something to answer.
  game.streetOffer = 1;
  test::FakePcApp pcApp;
  test::FakePcPads pads;
  PcSettings model(pcApp, pc, pads);
  model.currentPage = 9;
  EXPECT_EQ(model.PageTitle(), "pc_speedrun_results");
  const game::PcSettingsSource::Item real = test::RowOf(model, 9, 110);
  EXPECT_EQ(real.choices, std::vector<std::string>{game::FormatRunTime(game.speedrun.CurrentRealTime())});
  // Leaving the results answers the waiting offer with 3, the restart, and raises returnToMenu
  // along with it.
  model.ActivateRow(109);
  EXPECT_TRUE(game.returnToMenu) << "the options screen comes first";
  EXPECT_EQ(game.streetOffer, 3);
}

TEST_F(ProgramPcGameTest, TheExtrasPageReachesTheSession) {
  game.finished = true;
  game.finishes = 2;
  // Bits 0 and 2 are set, so a page that mixed up the mask with a count of loops would show 2 and
  // not 5.
  game.loopReachedBits = 0x5;
  game.loopBrowserFinished = true;
  game.survivalEntryUnlocked = true;
  game.finishedRunTier = 4;
  EXPECT_TRUE(pc.GamePlusUnlocked());
  EXPECT_EQ(pc.FinishedGames(), 2);
  EXPECT_EQ(pc.LoopsReached(), 0x5u);
  EXPECT_TRUE(pc.FinishedOnce());
  EXPECT_EQ(pc.FinishedRunTier(), 4);
  // Clears three separate things: the mask of loops reached, the finished mark of the loop browser
  // and the survival entry. The checks below look at each, since one left standing would keep part
  // of the page unlocked.
  pc.ClearLoopUnlocks();
  EXPECT_EQ(game.loopReachedBits, 0u);
  EXPECT_FALSE(game.loopBrowserFinished);
  EXPECT_FALSE(game.survivalEntryUnlocked);
  pc.SetFastWalk(true);
  EXPECT_TRUE(game.fastWalk);
  pc.RequestSurvivalNight();
  EXPECT_TRUE(game.survivalStreetRequest);
  // The choice is stored while the game in progress keeps its rules, so the two flags differ until
  // the new one takes effect.
  pc.SetGamePlus(true, false);
  EXPECT_TRUE(game.gamePlusChoice);
  EXPECT_FALSE(game.gamePlusInForce) << "from the next loop";
  EXPECT_FALSE(pc.SaveInUse()) << "a session that never saves";
  EXPECT_FALSE(pc.ResetProgress());
}

TEST(ProgramPcApp, TheExtrasPageReachesTheApplicationRecord) {
  App app;
  ProgramPcApp services(app);
  app.options.headless = true;
  app.options.vr = true;
  EXPECT_TRUE(services.Headless());
  EXPECT_TRUE(services.VrRequested());
  EXPECT_FALSE(services.VrHostRunning());
  services.SetExtrasRequest(2);
  EXPECT_EQ(app.extrasRequest, 2);
  app.freeCameraOn = true;
  // The free camera and the photo mode are told apart: the first being on must not make the page
  // report the second.
  EXPECT_TRUE(services.FreeCameraOn());
  EXPECT_FALSE(services.PhotoModeOn());
  EXPECT_FALSE(services.SourcePageAddress().empty());
}

// The previews' captures start the running program itself, never a program
// planted in the working folder.
TEST(ProgramPcApp, ThePreviewsReachTheRunningProgramAndTheOptions) {
  App app;
  ProgramPcApp services(app);
  app.options.museumPreviews = "/shots/museum";
  app.options.gameDir = "/games/one";
  EXPECT_EQ(services.ProgramPath(), ExecutablePath());
  EXPECT_NE(services.ProgramPath(), std::filesystem::current_path() / "hv");
  EXPECT_EQ(services.MuseumPreviewsOption(), std::filesystem::path("/shots/museum"));
  EXPECT_EQ(services.GameFolder(), std::filesystem::path("/games/one"));
  EXPECT_EQ(services.DataDir(), CurrentDataDir());
}

// A capture run starts no captures of its own: the survival visions job
// does nothing in a headless run or one with an input script, however often
// it is stepped.
TEST(ProgramPcApp, TheVisionsCaptureStartsNothingInAHeadlessOrScriptedRun) {
  test::LogCapture log;
  // Each round sets exactly one of the three reasons to stay quiet: 0 headless, 1 a script file, 2
  // an inline script. A guard that missed one of them would fail in that round alone, and the
  // number printed with the check names it.
  for (int kind = 0; kind < 3; ++kind) {
    App app;
    app.options.headless = kind == 0;
    if (kind == 1) app.options.inputScript = "/scripts/walk.txt";
    if (kind == 2) app.options.inputInline = "20 squit";
    ProgramPcApp services(app);
    // Stepped three times because the job is meant to be called over and over, and a start that
    // was merely put off would slip past a single call.
    for (int i = 0; i < 3; ++i) services.UpdateVisionsCapture();
    EXPECT_EQ(app.visionsCapture.Attempts(), 0) << kind;
    EXPECT_FALSE(app.visionsCapture.ChildRunning()) << kind;
  }
  EXPECT_TRUE(log.LinesStartingWith("survival visions:").empty());
}

// The LiveSplit row reaches the client the timer was handed; the same
// values again keep its state.
TEST(ProgramPcGameLiveSplit, TheStoredServerReachesTheTimersClient) {
  test::ScratchDir dir;
  ASSERT_TRUE(test::WriteSessionGame(test::DefaultSessionFiles(), dir.path()));
  Vfs vfs;
  ASSERT_TRUE(vfs.MountGame(dir.path()));
  game::Game game(vfs, nullptr);
  ASSERT_TRUE(game.Init({}));
  App app;
  ProgramPcGame pc{game, app.textures};
  Settings settings;
  settings.extras.livesplit = true;
  settings.extras.livesplit_host = "localhost";
  settings.extras.livesplit_zeda = 17000;
  pc.ApplyLiveSplit(settings);  // no client handed over yet: nothing
  EXPECT_FALSE(app.liveSplit.enabled);
  // The session's timer is what links the settings to the client, so the same call that did
  // nothing above takes effect from here on.
  game.speedrun.SetLiveSplit(&app.liveSplit);
  pc.ApplyLiveSplit(settings);
  EXPECT_TRUE(app.liveSplit.enabled);
  // The name localhost is stored as the numeric loopback address.
  EXPECT_EQ(app.liveSplit.host, "127.0.0.1");
  EXPECT_EQ(app.liveSplit.port, 17000u);
  EXPECT_EQ(app.liveSplit.state, LiveSplitConnState::Waiting);
  // The client is still waiting for its connection, so the command stays in the queue. That makes
  // the next call telling: applying equal values again must not restart the client, which would
  // lose the queued command.
  app.liveSplit.Send("reset");
  pc.ApplyLiveSplit(settings);
  EXPECT_EQ(app.liveSplit.pending.size(), 1u) << "the same values keep the queue";
  settings.extras.livesplit = false;
  // Switching off is a real change, so here the queue is dropped together with the state.
  pc.ApplyLiveSplit(settings);
  EXPECT_EQ(app.liveSplit.state, LiveSplitConnState::Off);
  EXPECT_TRUE(app.liveSplit.pending.empty());
}

TEST_F(ProgramPcGameTest, TheCrosshairTheDialogAndTheMuseumTable) {
  Settings settings;
  // 9 is past the last shape and comes out as 6. The thickness of 4 below is a step of the setting
  // and not a pixel count: it becomes 2.0 in the style.
  settings.crosshair.shape = 9;  // clamped
  settings.crosshair.thickness = 4;
  pc.SetCrosshair(settings);
  // The session's style is compared with the shared conversion and also with fixed numbers, so a
  // mistake inside the conversion itself would show too.
  const ui::CrosshairStyle expected = CrosshairStyleFromSettings(settings);
  EXPECT_EQ(game.crosshairStyle.shape, expected.shape);
  EXPECT_EQ(game.crosshairStyle.shape, 6);
  EXPECT_FLOAT_EQ(game.crosshairStyle.thickness, 2.0f);

  game.options.language = 3;
  EXPECT_EQ(pc.Language(), 3);
  pc.RequestQuit();
  EXPECT_TRUE(game.quitRequest);
  game.closeMenuRequest = false;
  pc.RequestMenuClose();
  EXPECT_TRUE(game.closeMenuRequest);

  pc.OpenDialog("pc_restart_needed");
  ASSERT_TRUE(game.saveDialog);
  EXPECT_EQ(game.saveDialog->textKey, "pc_restart_needed");
  EXPECT_EQ(game.saveDialog->retryOnClose, 0);

  const auto entries = game::ArchiveEntries();
  EXPECT_EQ(pc.ArchiveEntryCount(), static_cast<int>(entries.size()));
  // One below the first index and one past the last: both read as locked instead of reaching
  // outside the table.
  EXPECT_FALSE(pc.ArchiveEntryOpen(-1));
  EXPECT_FALSE(pc.ArchiveEntryOpen(pc.ArchiveEntryCount()));
  // Goes through the whole table, because the page sees it through renamed fields: section becomes
  // hall, hidden becomes bonus, and asset and variant become the first and second sound. The id
  // printed with a failure tells which row was mapped wrongly.
  for (int i = 0; i < pc.ArchiveEntryCount(); ++i) {
    const game::ArchiveEntry& entry = entries[static_cast<std::size_t>(i)];
    const PcArchiveEntry seen = pc.ArchiveEntryAt(i);
    EXPECT_EQ(seen.id, entry.id);
    EXPECT_EQ(seen.hall, static_cast<int>(entry.section)) << entry.id;
    EXPECT_EQ(seen.kind, static_cast<int>(entry.kind)) << entry.id;
    EXPECT_EQ(seen.bonus, entry.hidden) << entry.id;
    EXPECT_EQ(seen.firstSound, entry.asset) << entry.id;
    EXPECT_EQ(seen.secondSound, entry.variant) << entry.id;
    EXPECT_EQ(seen.noteKey, entry.noteKey) << entry.id;
    EXPECT_EQ(pc.ArchiveEntryOpen(i), game.IsArchiveUnlocked(entry));
    EXPECT_EQ(pc.ArchiveEntryLabel(i, 2), game::ArchiveEntryLabel(entry, 2)) << entry.id;
    EXPECT_EQ(pc.ArchiveLockedNote(i), game::ArchiveEntryHint(entry)) << entry.id;
    EXPECT_EQ(seen.unlockKey, game::ArchiveEntryKey(entry)) << entry.id;
    EXPECT_EQ(pc.ArchiveSourceText(i), game::ArchiveEntryDetail(entry)) << entry.id;
    EXPECT_EQ(pc.ArchiveVoicePicture(i), game::ArchivePreviewModel(entry)) << entry.id;
    EXPECT_TRUE(pc.ComposedTranscript(i).empty()) << entry.id;
  }
  // FindArchiveEntry returns a pointer into the table, so subtracting the table's start gives the
  // index that the page services work with.
  EXPECT_EQ(pc.ArchiveVoicePicture(static_cast<int>(game::FindArchiveEntry("radio_news") - entries.data())), "radio");
  EXPECT_FALSE(pc.SubtitlesAvailable()) << "no game sound";
  EXPECT_TRUE(pc.SubtitleLines("rn_01", 0).empty());
  // The kinds the pages dispatch on, by number.
  const auto kindOf = [&](std::string_view id) {
    return pc.ArchiveEntryAt(static_cast<int>(game::FindArchiveEntry(id) - entries.data())).kind;
  };
  EXPECT_EQ(kindOf("radio_news"), 3);
  EXPECT_EQ(kindOf("bag"), 4);
  EXPECT_EQ(kindOf("radio"), 7);
  EXPECT_EQ(kindOf("coffee_nerith"), 8);
  EXPECT_TRUE(pc.ArchiveEntryAt(static_cast<int>(game::FindArchiveEntry("coffee_nerith") - entries.data())).bonus);
  // Halls 0 to 9 are the whole range. The casts are fine for these numbers, while -1 and 10,
  // checked after the loop, have to be refused before any cast and give empty keys.
  for (int hall = 0; hall < 10; ++hall) {
    EXPECT_EQ(pc.ArchiveHallTitle(hall), game::ArchiveSectionTitle(static_cast<game::ArchiveSection>(hall)));
    EXPECT_EQ(pc.ArchiveHallNote(hall), game::ArchiveSectionNote(static_cast<game::ArchiveSection>(hall)));
  }
  EXPECT_EQ(pc.ArchiveHallTitle(0), "pc_archive_images");
  EXPECT_EQ(pc.ArchiveHallNote(9), "pc_note_archive_gameplus_section");
  EXPECT_EQ(pc.ArchiveHallTitle(-1), "");
  EXPECT_EQ(pc.ArchiveHallNote(10), "");

  game.archiveReached = {"voice:tria1000_101010"};
  EXPECT_TRUE(pc.ArchiveReachedAny());
  pc.ClearArchiveReached();
  EXPECT_FALSE(pc.ArchiveReachedAny());
  EXPECT_TRUE(game.archiveReached.empty());
}

// Without the game sound (no audio, or a front end that is not the game
// sound) the museum's sounds and music do nothing.
TEST_F(ProgramPcGameTest, TheMuseumSoundNeedsTheGameSound) {
  test::RecordingAudio audio;
  // Two ways to be without the game sound. The recorder is a valid GameAudio but no GameSound, so
  // testing for null alone would not be enough to pass the second round.
  for (game::GameAudio* front : {static_cast<game::GameAudio*>(nullptr), static_cast<game::GameAudio*>(&audio)}) {
    game.SetAudio(front);
    EXPECT_FALSE(pc.GameSoundUp());
    EXPECT_EQ(pc.PostSoundAtCamera("Play_radio_f010"), 0u);
    EXPECT_EQ(pc.PostSoundWithArgumentsAtCamera(0xC48783C5u, "pab", "TRIA1000_111010_0_mib"), 0u);
    EXPECT_EQ(pc.SoundFrameClock(), 0u);
    const int music = static_cast<int>(game::FindArchiveEntry("music_f110") - game::ArchiveEntries().data());
    pc.PlayMuseumMusic(music, 0.0);
    EXPECT_EQ(pc.MuseumMusicState().entry, -1);
    // The track length still has an answer without sound: it falls back to the end value in the
    // archive table, so the page can draw its time line.
    EXPECT_EQ(pc.MusicTrackLength(music), static_cast<double>(game::ArchiveEntries()[music].end));
  }
  // The refused posts must not have been passed on to the recorder either; returning 0 to the page
  // is not the whole of it.
  EXPECT_TRUE(audio.Starting("Post").empty());
  // The recorder is a local of this body and dies before the fixture's game does, so the game must
  // let go of it first.
  game.SetAudio(nullptr);
}

// The synthetic game's files mounted, the game sound started on them in
// English as the program starts it and made the game's audio, and the PC
// pages' game services over that game. The sound's debug variables are unset.
struct SyntheticGameSound {
  test::ScopedEnv env;
  test::ScratchDir dir;
  std::string error;
  Vfs vfs;
  // The initialisers run in the order of declaration, and this one leans on it: env, dir, error
  // and vfs exist by now, and the files are mounted before game is built on vfs. A failure is kept
  // in mounted and error, since a member initialiser cannot end the test with an assertion.
  bool mounted = [this] {
    env.Unset("HV_SOLO_EVENT").Unset("HV_SET_RTPC").Unset("HV_MUTE_EVENT").Unset("HV_SUBTITLE_DUMP");
    return test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir.path(), &error) && vfs.MountGame(dir.path());
  }();
  game::Game game{vfs, nullptr};
  game::GameSound sound{game};
  // Skipped when the mount failed, so the sound does not start without its files. The game is
  // given the sound only after Init succeeded; otherwise its audio stays null.
  bool started = [this] {
    if (!mounted || !sound.Init(false, "Eng", false)) return false;
    game.SetAudio(&sound);
    return true;
  }();
  App app;
  ProgramPcGame pc{game, app.textures};
  // The game lets go of the sound before the shutdown, so nothing it still does can reach a
  // stopped system. Afterwards the members go in reverse order, sound before game.
  ~SyntheticGameSound() {
    game.SetAudio(nullptr);
    sound.Shutdown();
  }
};

// The museum is reached only inside the option menu, which pauses all of
// the game's sound first. A voice exhibit started afterwards plays all the
// same, and its transcript follows the sound system's render clock, which
// runs under that pause while the game's audio clock stands.
TEST(ProgramPcGameSound, AVoiceExhibitUnderTheMenusPauseMovesItsTranscriptClock) {
  SyntheticGameSound s;
  ASSERT_TRUE(s.mounted) << s.error;
  ASSERT_TRUE(s.started);
  game::GameSound& sound = s.sound;
  ProgramPcGame& pc = s.pc;
  ProgramPcApp pcApp(s.app);
  ProgramPcPads pads(nullptr);
  PcSettings settings(pcApp, pc, pads);
  // Room for 1024 stereo frames, two floats a frame. The helper below renders any length in blocks
  // of at most this size.
  std::vector<float> out(2 * 1024);
  const auto render = [&](std::uint32_t frames) {
    float peak = 0.0f;
    for (std::uint32_t done = 0; done < frames;) {
      // The last block can be shorter: 48000 frames are 46 full blocks, 47104 frames, and one of
      // 896.
      const std::uint32_t n = std::min(frames - done, 1024u);
      sound.System().RenderOffline(out.data(), n);
      // Only the 2 * n samples just written are looked at. Behind them the buffer still holds the
      // block before, which could give a peak that no longer sounds.
      for (std::uint32_t i = 0; i < 2 * n; ++i) peak = std::max(peak, std::abs(out[i]));
      done += n;
    }
    return peak;
  };
  render(4096);

  // As the option menu opens (the synthetic hold fades out over 0.1 s).
  ASSERT_NE(sound.PostEvent("Pause_All", 0), 0u);
  render(8192);  // past the fade
  // Read after the fade, when the hold is complete, so the comparison at the end is against a
  // clock that already stands.
  const std::uint64_t gameClock = sound.System().FramesPlayed();

  const int phone = static_cast<int>(game::FindArchiveEntry("phone") - game::ArchiveEntries().data());
  ASSERT_EQ(pc.ArchiveEntryAt(phone).firstSound, "Play_tel_voice_01");  // a one-second synthetic voice
  settings.currentPage = 11;
  // On this page archiveEntry holds the number of the open hall, not of an exhibit. The exhibits
  // are rows 4000 plus their index in the table, so the hall must be set before the row is chosen.
  settings.archiveEntry = pc.ArchiveEntryAt(phone).hall;
  settings.ActivateRow(4000 + phone);
  ASSERT_EQ(settings.previewEntry, phone);
  ASSERT_NE(settings.previewPlayingId, 0u);
  // Nothing is rendered between the start of the voice and this reading, so the page's stored
  // start has to equal it to the frame.
  const std::uint64_t start = pc.SoundFrameClock();
  EXPECT_EQ(settings.previewStartFrames, start);

  // One second at 48000 frames a second, the length of the synthetic voice. The peak above 0.1
  // shows that it really sounds and that the clock is not running over silence.
  EXPECT_GT(render(48000), 0.1f) << "the voice plays under the pause";
  EXPECT_EQ(pc.SoundFrameClock() - start, 48000u);
  // 48000 frames since the start, at 48000 a second, is 1.0 s: the position that picks the
  // transcript line.
  EXPECT_FLOAT_EQ(settings.PlayingVoicePosition(), 1.0f);
  EXPECT_EQ(sound.System().FramesPlayed(), gameClock) << "the game's audio clock stays held";
  settings.StopPreviewSound();
}

// A voice exhibit's transcript is in the language the museum asks for,
// whatever the language of the game sound's own table; a line that language
// lacks comes in English.
TEST(ProgramPcGameTranscripts, TheLinesOfASubtitleInTheLanguageAskedForElseEnglish) {
  SyntheticGameSound s;
  ASSERT_TRUE(s.mounted) << s.error;
  ASSERT_TRUE(s.started);
  // One lookup: the subtitle's id, the language asked for (0 English, 1 French here) and the lines
  // expected, each with its start in seconds. An unknown id expects an empty list, not an error.
  struct Case {
    std::string_view id;
    int language;
    std::vector<std::pair<float, std::string>> lines;
  };
  const Case cases[] = {
      {test::kSyntheticRadioSubtitle, 1, {{0.0f, "fre: Radio line one"}, {2.0f, "fre: Radio line two"}}},
      {test::kSyntheticRadioSubtitle, 0, {{0.0f, "Radio line one"}, {2.0f, "Radio line two"}}},
      {test::kSyntheticVoiceSubtitle, 1, {{0.0f, "A voice nearby"}}},  // not in the French table
      {"no_such_subtitle", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} in language {}", c.id, c.language));
    std::vector<std::pair<float, std::string>> seen;
    // Copied into pairs, so that the whole list is compared in one go and a missing or extra line
    // fails as well as a wrong text.
    for (const PcSubtitleLine& line : s.pc.SubtitleLines(c.id, c.language)) seen.emplace_back(line.start, line.text);
    EXPECT_EQ(seen, c.lines);
  }
}

TEST_F(ProgramPcGameTest, SoundsStopThroughTheGameAudio) {
  pc.StopPlaying(5, 0.2f);  // no audio: nothing
  EXPECT_FALSE(pc.IsPlaying(5));
  test::RecordingAudio audio;
  game.SetAudio(&audio);
  // The recorder reports a sound as playing until it is stopped, which lets the same question show
  // the effect of the stop below.
  EXPECT_TRUE(pc.IsPlaying(5));
  pc.StopPlaying(5, 0.2f);
  // Id 0 stands for no sound, as a refused post returns it. It is swallowed here, so the record
  // below holds one stop and not two.
  pc.StopPlaying(0, 0.2f);
  EXPECT_EQ(audio.Starting("StopPlaying"), (std::vector<std::string>{"StopPlaying 5 0.20"}));
  EXPECT_FALSE(pc.IsPlaying(5));
  // The museum player gets no sound that is not the game sound.
  pc.music.entry = &game::ArchiveEntries().front();
  // The player is put into the playing state by hand, since it cannot start a track on this audio.
  // Stopping must clear that state, yet the count of recorded stops stays at 1.
  pc.music.playingId = 7;
  EXPECT_TRUE(pc.MuseumMusicPlaying());
  pc.StopMuseumMusic();
  EXPECT_FALSE(pc.MuseumMusicPlaying());
  EXPECT_EQ(audio.Starting("StopPlaying").size(), 1u);
  game.SetAudio(nullptr);
}

TEST_F(ProgramPcGameTest, ClosingAfterAnArmoryPreviewPutsTheNightsLooksBack) {
  test::LogCapture log;
  ProgramPcApp pcApp(app);
  ProgramPcPads pads(nullptr);
  PcSettings settings(pcApp, pc, pads);
  EXPECT_FALSE(pc.NightModelsPresent());
  // Creates game.night on request. It has to come before the reference below, which would
  // otherwise be taken from an empty pointer.
  ASSERT_TRUE(pc.EnsureSurvivalNight());
  game::SurvivalNight& night = *game.night;
  // Index 0 is not used by the looks below; 1 to 5 are the slots. Owned are skins 0, 5 and 63, so
  // the slots come out as 5, 63 (70 is cut down to it), 0 (2 is not owned), 0 and 0 (1 is not
  // owned either), the order seen in the log line further down.
  game.survivalProfile.wskins = {0, 5, 70, 2, 0, 1};
  game.survivalProfile.skins = (1ull << 5) | (1ull << 63) | 1;
  EXPECT_EQ(pc.WornSkin(1), 5);
  EXPECT_EQ(pc.WornSkin(2), 63);  // above 63 reads as 63 when owned
  EXPECT_EQ(pc.WornSkin(3), 0);   // not owned
  game.survivalProfile.torch = 3;
  // Ownership is a bit for each colour: 1 holds colour 0 alone, so the chosen colour 3 reads as 0
  // until bit 3 is added. A choice that is too high is first cut to 4 and then meets the same
  // test.
  game.survivalProfile.torches = 1;
  EXPECT_EQ(pc.EquippedTorchColour(), 0);
  game.survivalProfile.torches = 1 | (1u << 3);
  EXPECT_EQ(pc.EquippedTorchColour(), 3);
  game.survivalProfile.torch = 9;
  EXPECT_EQ(pc.EquippedTorchColour(), 0);  // 4, not owned

  night.modelsPresent = true;
  night.active = true;
  night.looksApplied = true;
  // Stands in for a preview the player looked at. The close puts the looks back and clears this
  // mark, which is why the second close below adds no further log line.
  settings.armory.previewShown = true;
  settings.OnMenuClosed();
  EXPECT_EQ(log.LinesStartingWith("survival: looks applied").size(), 1u);
  EXPECT_TRUE(log.Contains("survival: looks applied (skins 5/63/0/0/0, torch 0)")) << log.Text();
  settings.OnMenuClosed();
  EXPECT_EQ(log.LinesStartingWith("survival: looks applied").size(), 1u);
}

TEST_F(ProgramPcGameTest, EndingAnArmoryPreviewPutsTheWornLooksOnTheModels) {
  ProgramPcApp pcApp(app);
  ProgramPcPads pads(nullptr);
  PcSettings settings(pcApp, pc, pads);
  ASSERT_TRUE(pc.EnsureSurvivalNight());
  game::SurvivalNight& night = *game.night;
  night.modelsPresent = true;
  // Two guns and the chest flashlight, each with one skin slot of its own
  // loaded record; the manager has no device, so no texture is made.
  GpuMesh body;
  // Gives a slot its own material and keeps the same record as its base, the state that taking a
  // skin off has to return to. The result is the material's index, for looking the live record up
  // later.
  const auto slotOf = [&](std::vector<game::SkinSlot>& slots) {
    game::SkinSlot slot;
    slot.base.baseTexture = 40;
    slot.base.flags = 0x88;
    slot.base.color = glm::vec4(0.5f);
    slot.material = app.textures.AddMaterial(slot.base);
    slots.push_back(slot);
    return slot.material;
  };
  night.armory.guns[1].body = &body;
  night.armory.guns[3].body = &body;
  const std::uint32_t first = slotOf(night.armory.guns[1].skin_slots);
  const std::uint32_t third = slotOf(night.armory.guns[3].skin_slots);
  const std::uint32_t torch = slotOf(night.armory.flashlight.skin_slots);
  // Black to start with, so that any change of the lens glow can be seen.
  night.armory.lens_glow_record.color = glm::vec4(0.0f);
  night.armory.lens_glow_material = app.textures.AddMaterial(night.armory.lens_glow_record);
  // Returns a copy of the record as it is at the time of the call, so each check after a close
  // sees the current state.
  const auto record = [&](std::uint32_t m) { return app.textures.Materials()[m]; };

  // Gun 1 wears skin 5, which is owned; gun 3 wears skin 2, which is not. One close therefore has
  // to change the first material and leave the other at its loaded colour.
  game.survivalProfile.wskins = {0, 5, 0, 2, 0, 0};
  game.survivalProfile.skins = (1ull << 5) | 1;
  game.survivalProfile.torch = 3;
  game.survivalProfile.torches = 1 | (1u << 3);
  // Without its mesh the flashlight keeps its looks.
  settings.armory.previewShown = true;
  settings.OnMenuClosed();
  EXPECT_EQ(record(first).color, glm::vec4(1.0f));  // skin 5 worn
  EXPECT_EQ(record(first).flags, 0u);
  EXPECT_EQ(record(third).color, glm::vec4(0.5f));  // skin 2 is not owned: as loaded
  // The flashlight owns colour 3 and has a slot but no mesh yet, so its flags stay 0x88 and the
  // glow stays black.
  EXPECT_EQ(record(torch).flags, 0x88u);
  EXPECT_EQ(record(night.armory.lens_glow_material).color, glm::vec4(0.0f));

  night.armory.flashlight.mesh = &body;
  // Raised again because the first close used it up; without it the second close would not touch
  // the looks.
  settings.armory.previewShown = true;
  settings.OnMenuClosed();
  // 0x88 is 0x80 and 0x08 together. Taking away 0x80 leaves 0x08, where a skin on a gun sets the
  // flags to 0.
  EXPECT_EQ(record(torch).flags, 0x08u);  // colour 3 clears 0x80 only
  const glm::vec3 uv = game::survival_armory::TorchById(3).light;
  // The glow's red is the light's red divided by its blue, not the value from the catalogue
  // itself.
  EXPECT_FLOAT_EQ(record(night.armory.lens_glow_material).color.r, uv.r / uv.b);
  EXPECT_FLOAT_EQ(record(night.armory.lens_glow_material).selfIntensity, 60.0f);
  // The armory still points at body, a local of this test, while the night lives on in the
  // fixture's game. Emptying the models drops those pointers before body goes.
  night.armory = game::ArmoryModels{};
}

// ----- accessibility and crosshair pages (14, 21)

TEST_F(ProgramPcGameTest, TheAccessibilitySwitchesReachTheSession) {
  pc.SetSoundCaptions(true);
  EXPECT_TRUE(game.soundCaptions.Enabled());
  pc.SetSoundCaptions(false);
  EXPECT_FALSE(game.soundCaptions.Enabled());
  pc.SetHouseSprint(true);
  EXPECT_TRUE(game.houseSprint);
  pc.SetFieldOfViewOffset(-10.0f);
  EXPECT_FLOAT_EQ(game.fieldOfViewSetting, -10.0f);
  // Left as a sprint would leave them; both are factors, so neutral is 1 and not 0.
  game.viewFovScale = 1.3f;
  game.sprintFactor = 1.4f;
  pc.ResetViewEffects();
  EXPECT_FLOAT_EQ(game.viewFovScale, 1.0f);
  EXPECT_FLOAT_EQ(game.sprintFactor, 1.0f);

  Settings settings;
  // Filled by position, so a field added to or moved in the crosshair settings changes what these
  // numbers mean. The shape comes first and is again past the range.
  settings.crosshair = {9, 3, 0, 10, 25, false, true, false, 0, true, true};
  const ui::CrosshairStyle expected = CrosshairStyleFromSettings(settings);
  const ui::CrosshairStyle preview = pc.CrosshairPreviewStyle(settings);
  EXPECT_EQ(preview.shape, expected.shape);
  EXPECT_EQ(preview.colour, expected.colour);
  EXPECT_FLOAT_EQ(preview.length, expected.length);
  EXPECT_FLOAT_EQ(preview.thickness, expected.thickness);
  EXPECT_FLOAT_EQ(preview.gap, expected.gap);
  EXPECT_FLOAT_EQ(preview.opacity, expected.opacity);
  EXPECT_EQ(preview.dot, expected.dot);
  EXPECT_EQ(preview.behindSights, expected.behindSights);
}

TEST(ProgramPcPads, ReachesTheGyroModesAndToggles) {
  ProgramPcPads none(nullptr);
  EXPECT_FALSE(none.HasMotionSensor());
  EXPECT_FLOAT_EQ(none.GyroCalibrationProgress(), 0.0f);
  none.StartGyroCalibration();
  none.SetGyroMode(1);
  none.SetGyroSensitivity(2.0f);
  none.SetToggleModes(true, true);
  // The start asked for above had no manager to run on, so the state still reads 0.
  EXPECT_EQ(none.GyroCalibrationState(), 0);

  NoPads layer;
  GamepadManager pads(layer);
  ProgramPcPads pc(&pads);
  EXPECT_FALSE(pc.HasMotionSensor()) << "no pad connected";
  pc.SetGyroMode(2);
  pc.SetGyroSensitivity(0.5f);
  // One on and one off, so that the two toggles cannot be swapped without a check failing.
  pc.SetToggleModes(true, false);
  EXPECT_EQ(pads.gyroMode, 2);
  EXPECT_FLOAT_EQ(pads.gyroSensitivity, 0.5f);
  EXPECT_TRUE(pads.sprintToggle);
  EXPECT_FALSE(pads.zoomToggle);

  pc.StartGyroCalibration();
  EXPECT_EQ(pc.GyroCalibrationState(), 1);
  for (int i = 0; i < 90; ++i) pads.Gyro().Feed({0.0f, 0.0f, 0.0f}, 1.0f / 60.0f, 1.0f);
  // 90 samples of 1/60 s. The tolerance takes up the rounding of adding that fraction in floats.
  EXPECT_NEAR(pc.GyroCalibrationProgress(), 0.5f, 1e-3f) << "1.5 s of 3";
}

// The model over the program's own seam: the calibration row without a pad
// and a crosshair change, as a headless run meets them.
TEST_F(ProgramPcGameTest, TheModelOverTheProgramsSeam) {
  test::ScratchDir dir;
  app.settingsPath = dir / "hv.ini";
  ProgramPcApp pcApp(app);
  NoPads layer;
  GamepadManager gamepads(layer);
  ProgramPcPads pads(&gamepads);
  PcSettings settings(pcApp, pc, pads);

  app.settings.accessibility.gyro = 1;
  test::LogCapture log;
  // Asking for a calibration with no pad must not leave it waiting: the row turns to its failure
  // text, one log line is written and hv.ini is not created.
  settings.ActivateRow(134);
  settings.currentPage = 14;
  std::vector<game::PcSettingsSource::Page> pages;
  settings.BuildSettingsUi(pages);
  ASSERT_EQ(pages.size(), 1u);
  // The rows of page 14 start at id 123, so id 134 is item 11. The id is checked right after, so a
  // row inserted before it fails there and not with a puzzling text.
  const game::PcSettingsSource::Item& calibrate = pages[0].items[134 - 123];
  ASSERT_EQ(calibrate.id, 134);
  EXPECT_EQ(calibrate.choices, (std::vector<std::string>{"pc_gyro_calibrate_failed"}));
  EXPECT_EQ(log.LinesStartingWith("input: gyro calibration asked for, but no connected gamepad has a motion sensor")
                .size(),
            1u);
  EXPECT_FALSE(std::filesystem::exists(app.settingsPath)) << "nothing saved";

  settings.currentPage = 21;
  // One choice has to arrive in three places: the session's live crosshair, the file and the
  // preview beside the row.
  settings.ApplyChoice(172, 5);
  EXPECT_EQ(game.crosshairStyle.shape, 5);
  Settings reread;
  ASSERT_TRUE(LoadSettings(app.settingsPath, reread));
  EXPECT_EQ(reread.crosshair.shape, 5);
  EXPECT_EQ(settings.RowPreview(172).crosshairStyle.shape, 5);

  settings.currentPage = 14;
  settings.ApplyChoice(132, 2);
  // The choice is an index into the row's steps, and index 4 comes out as an offset of 30.
  settings.ApplyChoice(135, 4);
  EXPECT_EQ(gamepads.gyroMode, 2);
  EXPECT_FLOAT_EQ(game.fieldOfViewSetting, 30.0f);
}

// The end of a game played through: from the ending's step the script's
// finish starts the credits, the player skips them and the street is
// offered while the ending's pause block still holds. The offer opens the
// PC pages on the street page by itself; its answer (a row, or backing out
// of the menu, which restarts) closes the menu for good and the game goes
// on to the restart (the walk cannot start here: there is no ending stage).
TEST_F(ProgramPcGameTest, AfterTheCreditsTheStreetOfferOpensItsPageAndItsAnswerGoesOn) {
  using Frame = std::function<void(const game::UiInput&)>;
  // One way to answer the offer. state is 2 for the walk and 3 for the restart, and it also picks
  // the log line that is looked for.
  struct Case {
    const char* name;
    std::function<void(PcSettings&, game::GameUi&, const Frame&)> answer;
    int state;  // the offer once answered
  };
  const Case cases[] = {
      {"the walk row", [](PcSettings& model, game::GameUi&, const Frame&) { model.ActivateRow(74); }, 2},
      {"the restart row", [](PcSettings& model, game::GameUi&, const Frame&) { model.ActivateRow(75); }, 3},
      {"backed out of the menu",
       [](PcSettings&, game::GameUi& ui, const Frame& frame) {
         game::UiInput back;
         back.flags[game::ui_flag::kBack] = 1;
         // Back can leave the page before it leaves the menu, so it is pressed up to four times,
         // with 30 empty frames after each for the animation. The limit turns a menu that will not
         // close into a failed check instead of an endless loop.
         for (int press = 0; press < 4 && ui.optionMenu.state == game::OptionMenu::kOpen; ++press) {
           frame(back);
           for (int i = 0; i < 30; ++i) frame({});
         }
       },
       3},
  };
  const auto overrides = std::make_shared<test::MemoryOverrides>();
  // The pair is taken by reference so that the bytes can be moved out of the temporary map and not
  // copied.
  for (auto& [path, bytes] : test::ui::OptionMenuFiles({.pictures = false})) overrides->Put(path, std::move(bytes));
  vfs.SetOverrides(overrides);
  test::ScratchDir dir;
  app.settingsPath = dir / "hv.ini";
  ProgramPcApp pcApp(app);
  NoPads layer;
  GamepadManager gamepads(layer);
  ProgramPcPads pads(&gamepads);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Session, page model and UI are new for each answer, so an offer answered in one round cannot
    // mark the next. The application record and the pads are shared.
    game::Game session(vfs, nullptr);
    ProgramPcGame seam(session, app.textures);
    PcSettings model(pcApp, seam, pads);
    game::GameUi ui;
    // Reports the drawing set-up as done without a renderer, so the UI can be initialised here
    // with null for it.
    ui.pipelineSetup = [](ui::UiDrawList&, Renderer*, TextureManager*) { return true; };
    // The result of Init is dropped on purpose and success is returned whatever it was; the check
    // that the option menu was built follows below.
    ui.resourceLoad = [](game::UiAssets& assets, Vfs* files, TextureManager* textures) {
      (void)assets.Init(files, textures);
      return true;
    };
    ASSERT_TRUE(ui.Init(nullptr, nullptr, &vfs));
    ASSERT_TRUE(ui.optionMenu.Built());
    ui.optionMenu.source = &model;
    constexpr float kDt = 1.0f / 60.0f;
    // A frame: the game's step (a paused session runs none), then the UI's
    // tick and the menu's animations.
    const Frame frame = [&](const game::UiInput& merged) {
      // The step runs before the UI, so a menu that opens in this frame holds the session back
      // from the next frame on, and one that closes lets it go on one frame later.
      if (!session.paused) session.steps->Tick(kDt);
      ui.AddInput(merged);
      ui.Update(session, InputState{}, kDt);
      ui.optionMenu.Advance(kDt);
    };

    session.config.streetOffer = 0;
    // Both fields are set, so the session stands at step 28 with no change waiting. Leaving the
    // requested step behind would make the first tick move elsewhere.
    session.steps->currentStep = session.steps->requestedStep = 28;
    // Blocks the pause under a name of its own. An ordinary opening of the menu would respect it,
    // so this is what makes the opening below worth testing.
    session.disabledOptions["S_DISABLE_GAME_PAUSE"].insert("ResetGame");  // held since the ending began
    session.steps->FinishEndingRestart();
    ASSERT_EQ(session.steps->requestedStep, 33);
    for (int i = 0; i < 60; ++i) frame({});
    ASSERT_EQ(session.steps->currentStep, 33);
    EXPECT_EQ(ui.optionMenu.state, game::OptionMenu::kClosed) << "no menu over the credits";
    game::UiInput skip;
    skip.flags[game::ui_flag::kAccept] = 1;
    frame(skip);
    // Stops at the first frame in which the menu is no longer closed, so the checks see the offer
    // as it opens; after a second without it the assertion below fails.
    for (int i = 0; i < 60 && ui.optionMenu.state == game::OptionMenu::kClosed; ++i) frame({});
    EXPECT_EQ(session.steps->requestedStep, 32);
    EXPECT_EQ(session.streetOffer, 1);
    ASSERT_NE(ui.optionMenu.state, game::OptionMenu::kClosed) << "the offer opens the menu past the pause block";
    EXPECT_EQ(ui.optionMenu.page, 1);
    EXPECT_EQ(model.currentPage, 9) << "on the street page";
    EXPECT_TRUE(session.paused);
    // 1.5 s, enough for the menu to get from opening to open. The answers need that, since backing
    // out loops only while the menu is fully open.
    for (int i = 0; i < 90; ++i) frame({});  // the menu's and the page's openings
    ASSERT_EQ(ui.optionMenu.state, game::OptionMenu::kOpen);

    // Started after the offer has opened the menu, so that opening is not in the capture. That is
    // what lets the check further down ask for no opening line at all.
    test::LogCapture log;
    c.answer(model, ui, frame);
    const char* answered = c.state == 2 ? "street: offer answered: walk the street" : "street: offer answered: restart";
    EXPECT_TRUE(log.Contains(answered)) << log.Text();
    for (int i = 0; i < 120 && ui.optionMenu.state != game::OptionMenu::kClosed; ++i) frame({});
    EXPECT_EQ(ui.optionMenu.state, game::OptionMenu::kClosed);
    EXPECT_EQ(session.pcPageRequest, 0);
    // Another second with the menu closed. An offer that was still counted as open would bring the
    // page back in this time.
    for (int i = 0; i < 60; ++i) frame({});
    EXPECT_EQ(ui.optionMenu.state, game::OptionMenu::kClosed) << "the answered offer does not open it again";
    EXPECT_EQ(log.LinesStartingWith("ui: option menu opened").size(), 0u);
    EXPECT_FALSE(session.paused);
    EXPECT_TRUE(log.Contains("controller: step 32 -> 29")) << "on to the restart\n" << log.Text();
    EXPECT_EQ(session.streetOffer, 0);
    ui.optionMenu.source = nullptr;
    ui.Shutdown();
  }
}

TEST_F(ProgramPcGameTest, TheCameraRollShareIsThePlayersHeadRoll) {
  pc.SetCameraRollShare(0.0f);
  EXPECT_EQ(game.player->headRollScale, 0.0f);
  EXPECT_EQ(game.CameraRollShare(), 0.0f);
  pc.SetCameraRollShare(1.5f);
  EXPECT_EQ(game.player->headRollScale, 1.0f) << "clamped";
  // Not a number is ignored and the last good share of 1 stays. It compares false with everything,
  // so an ordinary clamp could let it through to the camera.
  pc.SetCameraRollShare(std::nanf(""));
  EXPECT_EQ(game.player->headRollScale, 1.0f);
}

TEST(ProgramPcPads, TheControlsReachTheLiveDevices) {
  ProgramPcPads none(nullptr);
  none.SetMouseTurnFactor(2.0f);  // without pads: nothing, and no capture
  none.SetRumble(0, 0);
  EXPECT_EQ(none.PromptFamily(), 0);
  EXPECT_FALSE(none.KeyCapture().captured);

  NoPads layer;
  GamepadManager pads(layer);
  ProgramPcPads pc(&pads);
  // The values handed over here all differ from one another in kind or size, so a setter that
  // wrote to its neighbour's field would be seen.
  pc.SetMouseTurnFactor(0.003f);
  pc.SetPadLookSensitivity(2.5f);
  pc.SetStickDeadZone(0.2f);
  pc.SetVibrationEnabled(false);
  pc.SetTriggerRumbleEnabled(true);
  pc.SetPromptStyle(2);
  EXPECT_EQ(pads.mouseFactor, 0.003f);
  EXPECT_EQ(pads.gamepadSensitivity, 2.5f);
  EXPECT_EQ(pads.deadZone, 0.2f);
  EXPECT_FALSE(pads.vibration);
  EXPECT_TRUE(pads.extendedRumble);
  EXPECT_EQ(pads.promptStyle, 2);
  EXPECT_EQ(pc.PromptFamily(), 0) << "a forced style with the keyboard used last";

  // A key left from an earlier capture; arming has to return it to 0 so that it is not read as the
  // new press.
  pads.keyCapture.scancode = 9;
  pc.ArmKeyCapture();
  EXPECT_EQ(pads.keyCapture.armed, 1);
  EXPECT_EQ(pads.keyCapture.scancode, 0);
  pads.ScriptMouseButton(3, true);
  const PcPadServices::KeyCaptureResult capture = pc.KeyCapture();
  EXPECT_TRUE(capture.captured);
  EXPECT_FALSE(capture.cancelled);
  EXPECT_EQ(capture.mouseButton, 3);
  // Taking the result ends the capture but remembers button 3 as the last one, since the player is
  // still holding it down. It is released further below.
  pc.TakeKeyCapture();
  EXPECT_EQ(pads.keyCapture.armed, 0);
  EXPECT_EQ(pads.keyCapture.lastMouseButton, 3);
  pads.ScriptMouseButton(3, false);

  // The binding table is the program's.
  ResetBindings();
  EXPECT_EQ(pc.BindingName(action::kZoom), "Right mouse button");
  // The arguments are action, key and mouse button: no key, button 1. That button belonged to act,
  // which gets button 3 in exchange, so no action is left without a binding and both now count as
  // custom.
  EXPECT_TRUE(pc.Rebind(action::kZoom, 0, 1));
  EXPECT_EQ(pc.BindingName(action::kAct), "Right mouse button") << "swapped within the group";
  EXPECT_EQ(pc.CustomBindings(), (std::map<std::string, std::string>{{"act", "mouse:3"}, {"zoom", "mouse:1"}}));
  // Scancode 41 is refused even without a manager, so the rule sits with the binding table and
  // holds for every caller.
  EXPECT_FALSE(none.Rebind(action::kZoom, 41, 0)) << "Escape cannot be bound";
  EXPECT_EQ(none.BindingName(7), KeyDisplayName(*FindBinding(7, false)));
  // Puts the table of the whole process back, so the swapped buttons do not reach the cases that
  // run after this one.
  none.ResetBindings();
}

// A key press as SDL reports it reaches the capture through the frame
// loop's path (TranslateEvent, HandleEvent), and the next build of the key
// bindings page binds it, shows it and writes hv.ini; Escape leaves the
// table and the file as they were.
class KeyBindingEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the video start below, because SDL reads the variable when it picks its
    // driver. The dummy driver needs no screen.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    // Drops whatever the start itself put into the queue, so that Pump delivers nothing but the
    // keys a test pushed.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    ResetBindings();
    app.settingsPath = dir / "hv.ini";
  }
  void TearDown() override {
    ResetBindings();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
  // The event starts as zeros and gets the three fields that matter here. SDL_PushEvent answers 1
  // when the event was queued, 0 when a filter dropped it and a negative number on failure, so
  // anything but 1 fails.
  void PushKey(SDL_Scancode scancode, bool repeat) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = scancode;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
  // Empties the queue in order, so after it the manager has seen every key pushed so far.
  void Pump() {
    SDL_Event e;
    while (SDL_PollEvent(&e) == 1) pads.HandleEvent(sdl::TranslateEvent(e));
  }
  // More than a look at the page: building it is also what picks up a finished capture, binds the
  // key and saves. A test must call it after Pump for a press to take effect.
  std::vector<game::PcSettingsSource::Page> Build() {
    std::vector<game::PcSettingsSource::Page> out;
    pc.BuildSettingsUi(out);
    return out;
  }

  // Declared from the ground up, since each adapter is built on a member above it and the page
  // model on all three adapters.
  test::ScratchDir dir;
  Vfs vfs;
  game::Game game{vfs, nullptr};
  App app;
  NoPads layer;
  GamepadManager pads{layer};
  ProgramPcApp pcApp{app};
  ProgramPcGame pcGame{game, app.textures};
  ProgramPcPads pcPads{&pads};
  PcSettings pc{pcApp, pcGame, pcPads};
};

TEST_F(KeyBindingEndToEnd, AKeyPressIsBoundShownAndStored) {
  pc.currentPage = 22;
  pc.ActivateRow(5000);  // walk_forward
  PushKey(SDL_SCANCODE_S, true);  // a repeat is no press
  Pump();
  EXPECT_EQ(Build()[0].items[0].choices, std::vector<std::string>{"pc_key_press_any"});
  PushKey(SDL_SCANCODE_S, false);
  Pump();
  // This one build does the binding and already shows the new state, so the page is not a frame
  // behind.
  const auto pages = Build();
  EXPECT_EQ(pc.keyCapture, -1);
  EXPECT_EQ(pages[0].items[0].choices, std::vector<std::string>{KeyDisplayName(Binding{0, SDL_SCANCODE_S, 0})});
  // S was the key for walking back, so that action takes over W, the one set free. Both therefore
  // end up in the stored map below.
  EXPECT_EQ(pages[0].items[1].choices, std::vector<std::string>{KeyDisplayName(Binding{1, SDL_SCANCODE_W, 0})});
  const std::map<std::string, std::string> keys = {{"walk_back", "key:W"}, {"walk_forward", "key:S"}};
  EXPECT_EQ(app.settings.keys, keys);
  Settings reread;
  ASSERT_TRUE(LoadSettings(app.settingsPath, reread));
  EXPECT_EQ(reread.keys, keys);
  EXPECT_EQ(pads.keyCapture.lastKey, SDL_SCANCODE_S) << "held back from walking until released";

  // Kept as text, so the comparison at the end also notices a file that was written again with
  // other contents, and not just a changed binding.
  const std::string before = test::ReadFileText(app.settingsPath);
  pc.ActivateRow(5006);
  PushKey(SDL_SCANCODE_ESCAPE, false);
  Pump();
  // The pages themselves are not needed here; the call lets the model notice the cancelled capture
  // and stop waiting.
  Build();
  EXPECT_EQ(pc.keyCapture, -1);
  EXPECT_EQ(SaveBindings(), keys);
  EXPECT_EQ(app.settings.keys, keys);
  EXPECT_EQ(test::ReadFileText(app.settingsPath), before);
}

}  // namespace
}  // namespace hv
