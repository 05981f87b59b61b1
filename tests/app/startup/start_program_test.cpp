// The start guard in the built program, run as a child with a program folder
// of its own and a synthetic game folder: the user-data move with its test
// switch, the DirectX 12 markers across starts, the window step under the
// guard, a foreign exit inside a step and the report at the next start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/common/test_driver.h"
#include "settings/settings.h"
#include "app/start_markers.h"
#include "guard_test_support.h"
#include "support/vfs/synthetic_game.h"

namespace hv {
namespace {

using test::LoadedSettings;
using test::LogLineText;
using test::ReadFileText;
using test::RunOptions;
using test::RunResult;
using test::ScratchDir;
using test::SplitLines;
using test::WriteFileText;
using testing::HasSubstr;
using testing::Not;

class ChildStart : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = test::InstallHvCopy(dir_ / "bin");
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), game_, &error)) << error;
  }

  // Runs hv with `args` after "--game <synthetic game>"; the environment
  // never reaches a display or the user's real profile.
  RunResult Run(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {}) {
    RunOptions options{dir_.path(), exe_};
    options.env = {{"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"SDL_VIDEODRIVER", "dummy"},
                   {"APPDATA", (dir_ / "appdata").string()},
                   {"XDG_RUNTIME_DIR", test::PrivateRuntimeFolder(dir_ / "runtime").string()},
                   {"VK_LOADER_LAYERS_DISABLE", std::nullopt},
                   {"HV_SYSTEM_LANGUAGE", "en-US"}};
    // Every run here reaches the graphics start, which loads the Vulkan
    // driver (headless runs make their device too). Mesa's software driver
    // leaks a few objects of its own and is unloaded before the leak check,
    // so its leaks cannot be told apart from ours by name: these runs check
    // no leaks (the start-up's pieces are checked in this process).
    {
      const char* asan = std::getenv("ASAN_OPTIONS");
      options.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
    }
    options.env["VK_ICD_FILENAMES"] = hv::test::TestVulkanIcd();
    options.env["HV_MEMORY_GATE"] = "0";
    for (auto& [k, v] : env) options.env[k] = v;
    args.insert(args.begin(), {"--game", game_.string()});
    return test::RunProgram(args, options);
  }

  std::filesystem::path Data() const { return dir_ / "bin" / "data"; }
  std::string DataLog() const { return ReadFileText(Data() / "hv.log"); }

  // The log of a start that died: no exit line.
  void WriteDeadStartLog() {
    WriteFileText(Data() / "hv.log", LogLineText(0.1, "info", "hv-port version 1.1.3 (linux), Vantry Engine") + "\n" +
                                         LogLineText(0.2, "info", "rendering api: DirectX 12") + "\n");
  }

  static int Count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (const auto& line : SplitLines(text)) n += line.find(needle) != std::string::npos;
    return n;
  }

  ScratchDir dir_;
  std::filesystem::path exe_;
  std::filesystem::path game_ = dir_ / "game";
};

// ---------------------------------------------------------------- user data

TEST_F(ChildStart, HeadlessTestRunMovesTheOldProfileWhenTheSwitchSaysYes) {
  const auto old = dir_ / "appdata" / "hv-port" / "hv";
  WriteFileText(old / "hv.ini", "[display]\nwidth = 1280\n");
  WriteFileText(old / "HV_Save_Data.sav", "save");
  const RunResult r = Run({"--headless"}, {{"HV_HEADLESS_USER_DATA", "1"}, {"HV_TEST_SAVE_MOVE", "yes"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFileText(Data() / "HV_Save_Data.sav"), "save");
  EXPECT_EQ(LoadedSettings(Data() / "hv.ini").display.width, 1280);
  EXPECT_FALSE(std::filesystem::exists(old / "HV_Save_Data.sav"));
  const std::string log = DataLog();
  EXPECT_EQ(Count(log, "info  user data: question pc_save_move_prompt (language 0) answered 'yes' by "
                       "HV_TEST_SAVE_MOVE:"),
            1);
  EXPECT_EQ(Count(log, "user data: moved the old profile folder: 2 files copied and verified"), 1) << log;
}

TEST_F(ChildStart, HeadlessTestRunKeepsTheOldProfileWhenTheSwitchSaysNo) {
  const auto old = dir_ / "appdata" / "hv-port" / "hv";
  WriteFileText(old / "HV_Save_Data.sav", "save");
  const RunResult r = Run({"--headless"}, {{"HV_HEADLESS_USER_DATA", "1"}, {"HV_TEST_SAVE_MOVE", "Yes"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(old / "HV_Save_Data.sav"));
  EXPECT_FALSE(std::filesystem::exists(Data() / "HV_Save_Data.sav"));
  EXPECT_EQ(Count(DataLog(), "user data: the old profile folder stays where it is (the player chose No)"), 1);
}

TEST_F(ChildStart, NormalStartIgnoresTheTestSwitch) {
  const auto old = dir_ / "appdata" / "hv-port" / "hv";
  WriteFileText(old / "HV_Save_Data.sav", "save");
  const RunResult r = Run({}, {{"HV_TEST_SAVE_MOVE", "yes"}});
  EXPECT_EQ(r.exitCode, 1);  // no window on the dummy video driver
  EXPECT_TRUE(std::filesystem::exists(old / "HV_Save_Data.sav"));
  EXPECT_FALSE(std::filesystem::exists(Data() / "HV_Save_Data.sav"));
  const std::string log = DataLog();
  EXPECT_EQ(Count(log, "warn  user data: HV_TEST_SAVE_MOVE is a switch of headless test runs; this start ignores it"),
            1);
  EXPECT_EQ(Count(log, "answered 'yes' by HV_TEST_SAVE_MOVE"), 0);
  EXPECT_EQ(Count(log, "warn  user data: the move question could not be shown ("), 1);
  EXPECT_EQ(Count(log, "user data: the old profile folder waits for a start that can ask"), 1);
}

TEST_F(ChildStart, MovingOldSavesFailsAndTheNoticeIsLoggedInAHeadlessRun) {
  const auto old = dir_ / "appdata" / "hv-port" / "hv";
  WriteFileText(old / "saves" / "HV_Save_Data.sav", "save");
  WriteFileText(Data() / "saves", "a file in the way of the folder");
  const RunResult r = Run({"--headless"}, {{"HV_HEADLESS_USER_DATA", "1"}, {"HV_TEST_SAVE_MOVE", "yes"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFileText(old / "saves" / "HV_Save_Data.sav"), "save");
  const std::string log = DataLog();
  EXPECT_EQ(Count(log, "error user data: moving the old saves failed: " + (old / "saves" / "HV_Save_Data.sav").string()),
            1);
  EXPECT_EQ(Count(log, "info  user data: error dialog (language 0):"), 1);
  EXPECT_THAT(log, HasSubstr("Your saves are safe and were left where they are:\\n" + old.string()));
}

TEST_F(ChildStart, HoldHookOnlyWithTheSwitchAndAPositiveTime) {
  struct Case {
    const char* hold;
    const char* move;
    int lines;
  };
  for (const Case c : {Case{"1", "no", 1}, Case{"0", "no", 0}, Case{"-5", "no", 0}, Case{"abc", "no", 0},
                       Case{"1", nullptr, 0}}) {
    WriteFileText(dir_ / "appdata" / "hv-port" / "hv" / "HV_Save_Data.sav", "save");
    std::map<std::string, std::optional<std::string>> env = {{"HV_HEADLESS_USER_DATA", "1"},
                                                             {"HV_TEST_SAVE_MOVE_HOLD_MS", c.hold}};
    if (c.move) env["HV_TEST_SAVE_MOVE"] = c.move;
    const RunResult r = Run({"--headless"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Count(DataLog(), "user data: holding the old folder's lock for"), c.lines) << c.hold;
    if (c.lines) {
      EXPECT_EQ(Count(DataLog(), "info  user data: holding the old folder's lock for 1 ms (HV_TEST_SAVE_MOVE_HOLD_MS)"),
                1);
    }
  }
}

TEST_F(ChildStart, DataFolderThatIsAFileEndsAWindowedStartToo) {
  WriteFileText(Data(), "not a folder");
  const RunResult r = Run({"--log", (dir_ / "x.log").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("Halvane cannot prepare its data folder:\n" + Data().string() +
                               "\nUser data destination must be a real directory: '"));
  EXPECT_THAT(r.err, HasSubstr("\nChoose a writable installation folder. Your existing settings and saves have not "
                               "been removed.\n"));
  EXPECT_THAT(ReadFileText(dir_ / "x.log"), Not(HasSubstr("exit: code")));
  EXPECT_THAT(ReadFileText(dir_ / "x.log"), Not(HasSubstr("boot: data folder")));
}

// ---------------------------------------------------------------- DirectX 12 markers

TEST_F(ChildStart, RepeatedDirectX12DeathsWithoutEvidenceTurnItOff) {
  const std::map<std::string, std::optional<std::string>> env = {{"HV_HEADLESS_USER_DATA", "1"}};
  Settings settings;
  settings.display.rendering_api = "d3d12";
  ASSERT_TRUE(SaveSettings(Data() / "hv.ini", settings));

  // First death in the device start: tried again.
  WriteFileText(Data() / "d3d12-starting.txt", D3d12StartMarkerText(2, 1));
  WriteDeadStartLog();
  RunResult r = Run({"--headless"}, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  Settings after = LoadedSettings(Data() / "hv.ini");
  EXPECT_EQ(after.display.d3d12_interrupted, 1);
  EXPECT_EQ(after.display.d3d12_crashed, 0);
  EXPECT_EQ(after.display.rendering_api, "d3d12");
  std::string log = DataLog();
  EXPECT_EQ(Count(log, "this start tries DirectX 12 again, a second such start in a row switches to Vulkan"), 1);
  // This system has no DirectX 12: the probe's marker comes and goes, and the start uses Vulkan.
  EXPECT_EQ(Count(log, "info  rendering api: DirectX 12 cannot run here: DirectX 12 exists only on Windows"), 1);
  EXPECT_EQ(Count(log, "warn  rendering api: hv.ini [display] rendering_api asks for DirectX 12, which cannot run on "
                       "this PC (DirectX 12 exists only on Windows): using Vulkan"),
            1);
  EXPECT_EQ(Count(log, "info  rendering api: Vulkan"), 1);
  EXPECT_FALSE(std::filesystem::exists(Data() / "d3d12-starting.txt"));

  // Second death in a row: a crash; DirectX 12 is off.
  WriteFileText(Data() / "d3d12-starting.txt", D3d12StartMarkerText(2, 1));
  WriteDeadStartLog();
  r = Run({"--headless"}, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  after = LoadedSettings(Data() / "hv.ini");
  EXPECT_EQ(after.display.d3d12_crashed, 2);
  EXPECT_EQ(after.display.d3d12_interrupted, 0);
  EXPECT_EQ(after.display.rendering_api, "vulkan");
  EXPECT_TRUE(after.display.rendering_api_asked);
  EXPECT_TRUE(after.display.d3d12_auto_fallback);
  log = DataLog();
  EXPECT_EQ(Count(log, "warn  rendering api: the second start in a row ended while DirectX 12 started (stage 2)"), 1);
  EXPECT_EQ(Count(log, "info  rendering api: DirectX 12 off, hv.ini [display] d3d12_crashed = 2"), 1);
  EXPECT_EQ(Count(log, "DirectX 12 cannot run here"), 0);  // blocked: no probe

  // --backend d3d12 goes past the block (and meets this system's lack of DirectX 12).
  r = Run({"--headless", "--backend", "d3d12"}, env);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  log = DataLog();
  EXPECT_EQ(Count(log, "DirectX 12 off, hv.ini"), 0);
  EXPECT_EQ(Count(log, "warn  rendering api: --backend asks for DirectX 12, which cannot run on this PC (DirectX 12 "
                       "exists only on Windows): using Vulkan"),
            1);
  EXPECT_FALSE(std::filesystem::exists(Data() / "d3d12-starting.txt"));
  EXPECT_EQ(LoadedSettings(Data() / "hv.ini").display.d3d12_crashed, 2);
}

TEST_F(ChildStart, MarkerOfAStartThatEndedItselfIsNoCrash) {
  Settings settings;
  settings.display.d3d12_interrupted = 1;
  settings.display.rendering_api = "d3d12";
  ASSERT_TRUE(SaveSettings(dir_ / "s" / "hv.ini", settings));
  WriteFileText(dir_ / "s" / "d3d12-starting.txt", D3d12StartMarkerText(3, 1));
  // A headless tool run keeps its log in the working folder and its previous log there.
  WriteFileText(dir_ / "hv-previous.log", LogLineText(5.0, "info", "exit: code 0 (normal end)") + "\n");
  const RunResult r = Run({"--headless", "--settings", (dir_ / "s" / "hv.ini").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const Settings after = LoadedSettings(dir_ / "s" / "hv.ini");
  EXPECT_EQ(after.display.d3d12_interrupted, 0);
  EXPECT_EQ(after.display.d3d12_crashed, 0);
  EXPECT_EQ(after.display.rendering_api, "d3d12");
  EXPECT_EQ(Count(ReadFileText(dir_ / "hv.log"), "was left by a start that ended with its own exit; not a crash"), 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "s" / "d3d12-starting.txt"));
}

// ---------------------------------------------------------------- the window step

TEST_F(ChildStart, WindowStepRunsUnderTheGuard) {
  const RunResult r = Run({});
  EXPECT_EQ(r.exitCode, 1);  // the dummy video driver has no Vulkan windows
  const std::string log = DataLog();
  const std::vector<std::string> order = {
      "info  start: window (SDL_CreateWindow; with Vulkan, SDL loads the Vulkan loader here and asks it for the "
      "instance extensions: the loader loads every driver and the pre-instance layers)",
      "info  start: window done in ", " s (failed)",
      "info  start: the graphics start is over (start marker removed, watchdog off)", "error SDL_CreateWindow: ",
      "error startup failed: The game window could not be created: ",
      "exit: code 1 (the game window could not be created)"};
  std::size_t at = 0;
  for (const auto& step : order) {
    const auto pos = log.find(step, at);
    ASSERT_NE(pos, std::string::npos) << "missing or out of order: " << step << "\n" << log;
    at = pos;
  }
  EXPECT_FALSE(std::filesystem::exists(Data() / "graphics-starting.txt"));
  EXPECT_EQ(Count(log, "normal end"), 0);
}

TEST_F(ChildStart, FailFaultIsLoggedAndTheStartGoesOn) {
  const RunResult r = Run({}, {{"HV_TEST_START_FAULT", "window:fail"}});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::string log = DataLog();
  EXPECT_EQ(Count(log, "info  start test: fail in 'window' (HV_TEST_START_FAULT)"), 1);
  EXPECT_EQ(Count(log, "start: window done in "), 1);
}

TEST_F(ChildStart, ExitInsideAStepLeavesTheMarkerAndTheNextStartReportsIt) {
  // The fault ends the process inside the step, its locals in place (and,
  // without the read-ahead, no thread of ours left reading the archives).
  RunResult r = Run({}, {{"HV_TEST_START_FAULT", "window:exit"}, {"HV_PREFETCH", "0"}});
  EXPECT_EQ(r.exitCode, 7);
  std::string log = DataLog();
  EXPECT_EQ(Count(log, "error exit: the process ended inside start step 'window' without the game's own exit (exit() "
                       "from a library or the driver); no dump is possible"),
            1)
      << log;
  // The exit handlers' exit line comes after the note, as exit() runs them.
  EXPECT_EQ(Count(log, "info  exit: code -1 (exit without a recorded code)"), 1) << log;
  const std::string marker = ReadFileText(Data() / "graphics-starting.txt");
  EXPECT_THAT(marker, HasSubstr("api=vulkan\nstep=window\npid="));
  EXPECT_THAT(marker, HasSubstr("\nlayers_off=0\n"));

  // The next start says so, and leaves the implicit layers out.
  r = Run({});
  EXPECT_EQ(r.exitCode, 1);
  log = DataLog();
  EXPECT_EQ(Count(log, "warn  start: the last start (pid "), 1);
  EXPECT_EQ(Count(log, "vulkan) ended inside 'window' before its graphics device was ready, without the game's own "
                       "exit; its log is hv-previous.log"),
            1);
  EXPECT_EQ(Count(log, "warn  start: the Vulkan loader loads the drivers and the implicit layers in 'window': this "
                       "start runs without the implicit layers"),
            1);
  EXPECT_EQ(Count(log, "info  vulkan: VK_LOADER_LAYERS_DISABLE=~implicit~ for this process (the last start ended "
                       "inside the Vulkan loader)"),
            1);
  EXPECT_EQ(Count(log, "info  start: message about the last start shown"), 1);
  EXPECT_FALSE(std::filesystem::exists(Data() / "graphics-starting.txt"));
  // The device never started: hv.ini does not keep the layers off.
  EXPECT_EQ(LoadedSettings(Data() / "hv.ini").display.vulkan_implicit_layers, 1);
}

}  // namespace
}  // namespace hv
