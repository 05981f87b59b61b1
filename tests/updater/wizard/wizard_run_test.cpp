// The wizard on a virtual X display: it opens at its size, shows the update
// notice of a newer release, and Return pressed at the display installs the
// folder that make_synthetic_game writes into a scratch folder typed into
// its field, with the real Install (a stamped setup program made by the
// release tool from the built hv-updater): the first run, cancelled during
// its copy, leaves no staging folder and Install enabled; the second runs
// to its end. A screenshot of the window after the install is kept as PNG
// in the build folder.
#include "updater/wizard/wizard_run.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <stb_image_write.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sdl_picture_window.h"
#include "support/common/scratch.h"
#include "support/updater/setup_payload.h"
#include "updater/entry/entry.h"
#include "updater/entry/setup_hooks.h"
#include "updater/win_updater/window_display.h"
#include "updater/wizard/wizard_draw.h"
#include "x11_player.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

const fs::path kFonts = fs::path(HV_BINARY_DIR) / "bin" / "fonts";

// The release step: the release tool appends the payload to the built
// hv-updater and stamps the integrity slot with the whole file's digest.
fs::path MakeStampedSetup(const fs::path& dir) {
  const std::optional<test::WrittenPayload> payload =
      test::WriteSetupPayload(dir, std::vector<test::PayloadFile>{{"hv", "#!/bin/sh\nexit 0\n"}});
  if (!payload) return {};
  test::WriteFileText(dir / "setup.payload", payload->bytes);
  test::RunOptions options;
  options.workDir = dir;
  options.program = HV_MAKE_SETUP_PROGRAM;
  const fs::path setup = dir / "hv-setup";
  if (test::RunProgram({HV_UPDATER_EXE, (dir / "setup.payload").string(), setup.string()}, options).exitCode != 0) {
    return {};
  }
  return setup;
}

std::vector<std::string> StagingNames(const fs::path& parent) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(parent)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".hv-")) names.push_back(name);
  }
  return names;
}

void KeepScreenshot(SDL_Renderer* renderer, const std::string& name) {
  int width = 0;
  int height = 0;
  ASSERT_EQ(SDL_GetRendererOutputSize(renderer, &width, &height), 0);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  ASSERT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), width * 3), 0) << SDL_GetError();
  const fs::path path = fs::path(HV_BINARY_DIR) / name;
  EXPECT_NE(stbi_write_png(path.string().c_str(), width, height, 3, rgb.data(), width * 3), 0) << path;
}

class WizardRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!win_updater::SharedWindowDisplay().up) {
      GTEST_SKIP() << "no virtual X display: " << win_updater::SharedWindowDisplay().why;
    }
    if (!fs::exists(kFonts / kWizardFontFile)) GTEST_SKIP() << "the fonts folder lacks " << kWizardFontFile;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "HV_UPDATE_TEST"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("HOME", dir_.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ::unsetenv("HV_UPDATE_TEST");
    InstallEntryHooks();
    WizardCancel.store(false);
  }
  void TearDown() override {
    ProgressHook = WizardProgress;
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  test::ScratchDir dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(WizardRun, InstallsTheSyntheticGameAndACancelDuringTheCopyLeavesNothing) {
  const fs::path setup = MakeStampedSetup(dir_.path());
  ASSERT_FALSE(setup.empty());
  const fs::path game = dir_ / "synthetic";
  test::RunOptions make;
  make.workDir = dir_.path();
  make.program = fs::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game";
  ASSERT_EQ(test::RunProgram({game.string()}, make).exitCode, 0);
  const fs::path games = dir_ / "games";
  fs::create_directories(games);

  // The copy's first progress report waits until the player has pressed
  // Cancel, so the cancel lands while the copy runs.
  std::atomic<bool> holdAtFirstReport{false};
  std::atomic<bool> held{false};
  ProgressHook = [&holdAtFirstReport, &held](std::uint64_t done, std::uint64_t total) {
    WizardProgress(done, total);
    if (!holdAtFirstReport.exchange(false)) return;
    held.store(true);
    sdl::PictureWindow::Wake();
    WizardCancel.wait(false);
  };

  enum class Step { Opened, Cancelling, Cancelled, Installing, Installed };
  Step step = Step::Opened;
  int frames = 0;
  bool opened = false;
  std::string installedText;
  std::string cancelledText;
  std::string notice;
  bool installAgainEnabled = false;
  bool pressedReturn = false;
  test::X11Player player(win_updater::SharedWindowDisplay().name);
  ASSERT_TRUE(player.Connected());

  const auto press = [](WizardWindow& window, int id) {
    WizardWndProc(window, WindowMessage{kWizardCommand, static_cast<std::uint64_t>(id), 0, nullptr});
  };
  WizardRunOptions options;
  options.fontsFolder = kFonts;
  options.seams.install.program = setup;
  options.startCheck = [](update::Checker& checker) { checker.StartFake("9.9.9"); };
  options.afterFrame = [&](WizardWindow& window, SDL_Renderer* renderer) {
    ++frames;
    switch (step) {
      case Step::Opened: {
        int width = 0;
        int height = 0;
        opened = SDL_GetRendererOutputSize(renderer, &width, &height) == 0 && width == WizardUnits(620, window.scale) &&
                 height == WizardUnits(385, window.scale);
        // The first installation, cancelled during its copy.
        window.Control(kSourceField).text = game.string();
        window.Control(kFolderField).text = (games / "Cancelled").string();
        window.Control(kShortcutBox).checked = false;
        holdAtFirstReport.store(true);
        // The player presses Return at the display: Install is the default button.
        pressedReturn = player.WaitForWindow(kSetupTitle, 60000) && player.PressKey("Return");
        step = pressedReturn ? Step::Cancelling : Step::Installed;
        if (!pressedReturn) WizardWndProc(window, WindowMessage{kWizardClose, 0, 0, nullptr});
        break;
      }
      case Step::Cancelling:
        // The player's Cancel, the Close button, once the copy is under way.
        if (!held.load()) break;
        press(window, kCloseButtonId);
        WizardCancel.notify_all();  // the held report waits on the flag
        step = Step::Cancelled;
        break;
      case Step::Cancelled:
        if (window.status.installing) break;
        cancelledText = window.Control(kStatusLine).text;
        installAgainEnabled = window.Control(kInstallButton).enabled;
        // Then the installation that runs to its end.
        window.Control(kFolderField).text = (games / "Halvane").string();
        press(window, kInstallButtonId);
        step = Step::Installing;
        break;
      case Step::Installing:
        // Until the install has ended and the update check's notice is in.
        if (window.status.installing || window.timerRunning) break;
        installedText = window.Control(kStatusLine).text;
        notice = window.Control(kUpdateNotice).text;
        EXPECT_EQ(window.Control(kInstallButton).text, "Installed");
        KeepScreenshot(renderer, "wizard_installed.png");
        step = Step::Installed;
        WizardWndProc(window, WindowMessage{kWizardClose, 0, 0, nullptr});
        break;
      case Step::Installed:
        break;
    }
  };
  std::string error;
  ASSERT_EQ(RunWizard(options, error), 0) << error;
  EXPECT_TRUE(opened);
  EXPECT_TRUE(pressedReturn);
  EXPECT_GE(frames, 4);
  // The synthetic game is no tested release and has no start picture: the
  // result text carries both notes.
  EXPECT_TRUE(installedText.starts_with("Installed. Launch hv or the desktop shortcut.")) << installedText;
  EXPECT_TRUE(fs::is_regular_file(games / "Halvane" / "hv-install-manifest.txt"));
  EXPECT_TRUE(fs::is_regular_file(games / "Halvane" / "CUSA58203" / "chunk1.psarc"));
  EXPECT_EQ(notice, "Version 9.9.9 is available: (fake update, --fake-update)");
  EXPECT_EQ(cancelledText, "Installation cancelled.");
  EXPECT_TRUE(installAgainEnabled);
  EXPECT_FALSE(fs::exists(games / "Cancelled"));
  EXPECT_EQ(StagingNames(games), std::vector<std::string>{});
}

}  // namespace
}  // namespace hv::setup

namespace hv::setup {
namespace {

// Starts `program` without arguments at the virtual display, its standard
// error into `err`; the process id, or -1.
pid_t StartAtDisplay(const fs::path& program, const fs::path& home, const fs::path& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("HV_") || entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
        entry.starts_with("HOME=") || entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("XDG_CONFIG_HOME=") ||
        entry.starts_with("ASAN_OPTIONS=")) {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("DISPLAY=" + win_updater::SharedWindowDisplay().name);
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_DATA_HOME=" + (home / "data").string());
  env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  env.push_back("SDL_AUDIODRIVER=dummy");
  // SDL's video start leaks its input method's D-Bus buffer (window_display.h).
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back("ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string name = program.string();
  char* argv[] = {name.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, name.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int WaitForExit(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// How a player starts a downloaded setup program: without arguments, at the
// desktop. It opens the setup wizard, the player types the game's folder
// (the one make_synthetic_game writes) and the chosen installation folder
// into the real program's fields, Tab from field to field, and presses
// Return; the game is installed there, and the program ends with 0 when
// the desktop asks it to close. The updater itself, carrying no payload,
// only tells what it is and ends.
TEST_F(WizardRun, ASetupProgramStartedWithoutArgumentsOpensTheWizard) {
  const fs::path setup = MakeStampedSetup(dir_.path());
  ASSERT_FALSE(setup.empty());
  const fs::path game = dir_ / "synthetic";
  test::RunOptions make;
  make.workDir = dir_.path();
  make.program = fs::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game";
  ASSERT_EQ(test::RunProgram({game.string()}, make).exitCode, 0);
  const fs::path chosen = dir_ / "games" / "Halvane_1";
  fs::create_directories(chosen.parent_path());

  test::X11Player player(win_updater::SharedWindowDisplay().name);
  ASSERT_TRUE(player.Connected());
  const pid_t pid = StartAtDisplay(setup, dir_.path(), dir_ / "setup.err");
  ASSERT_GT(pid, 0);
  const bool opened = player.WaitForWindow(kSetupTitle, 60000);
  int width = 0;
  int height = 0;
  const bool sized = opened && player.WindowSize(width, height);
  // The first Tab goes to the game field (empty), the second to the
  // installation folder's, whose proposed folder it selects for typing over.
  const bool typed = opened && player.FocusWindow(60000) && player.TypeKey("Tab") &&
                     player.Type(game.string()) && player.TypeKey("Tab") && player.Type(chosen.string()) &&
                     player.TypeKey("Return");
  // The install has committed once its folder holds the record. The
  // program answers each ping at once; the limit is only for a broken run.
  const fs::path manifest = chosen / "hv-install-manifest.txt";
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  bool installed = false;
  while (typed && !installed && std::chrono::steady_clock::now() < limit) {
    installed = fs::is_regular_file(manifest);
    if (!installed && !player.Tick()) break;
  }
  // The desktop's close, SDL's quit request; while the install still ends
  // (past its commit a close no longer cancels it) the window stays, so it
  // is asked again until the window is gone.
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() < limit) {
    ::kill(pid, SIGTERM);
    closed = !player.Tick();
  }
  if (!closed) ::kill(pid, SIGKILL);
  EXPECT_EQ(WaitForExit(pid), 0) << test::ReadFileText(dir_ / "setup.err");
  EXPECT_TRUE(opened) << test::ReadFileText(dir_ / "setup.err");
  EXPECT_TRUE(sized);
  EXPECT_EQ(width, WizardUnits(kWizardClientWidth, WizardScale(sdl::PictureWindow::DisplayScale())));
  EXPECT_TRUE(typed);
  EXPECT_TRUE(installed) << test::ReadFileText(dir_ / "setup.err");
  EXPECT_TRUE(fs::is_regular_file(chosen / "hv"));
  for (const char* name : {"chunk1.psarc", "texture.qar"}) {
    const fs::path copied = chosen / "CUSA58203" / name;
    ASSERT_TRUE(fs::is_regular_file(copied)) << copied;
    EXPECT_EQ(test::ReadFileText(copied), test::ReadFileText(game / name)) << name;
  }
  EXPECT_EQ(StagingNames(chosen.parent_path()), std::vector<std::string>{});

  // The updater alone in its folder (no message box program beside it): the
  // notice goes to standard error and the run ends at once.
  const fs::path updater = dir_ / "alone" / "hv-updater";
  fs::create_directories(updater.parent_path());
  fs::copy_file(HV_UPDATER_EXE, updater);
  fs::permissions(updater, fs::perms::owner_all);
  const pid_t plain = StartAtDisplay(updater, dir_.path(), dir_ / "updater.err");
  ASSERT_GT(plain, 0);
  EXPECT_EQ(WaitForExit(plain), 0);
  EXPECT_NE(test::ReadFileText(dir_ / "updater.err").find(kUpdaterNotice), std::string::npos)
      << test::ReadFileText(dir_ / "updater.err");
}

}  // namespace
}  // namespace hv::setup
