// hv.ini as the program writes it: the command line's window size and
// v-sync are this run's alone, and a write during the run puts hv.ini's own
// values back unless the player changed them since.
#include "app/settings_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "display/window_modes.h"
#include "platform/sdl.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

struct Fixture {
  test::ScratchDir dir;
  std::filesystem::path path = dir / "hv.ini";
  Settings settings;
  Options options;
  RunOnlyDisplay runOnly;

  // hv.ini on disk holds 1920 x 1080 with v-sync; the run was started with
  // --width 1280 --height 720 --no-vsync.
  Fixture() {
    settings.display.width = 1920;
    settings.display.height = 1080;
    settings.display.vsync = true;
    EXPECT_TRUE(SaveSettings(path, settings));
    options.width = 1280;
    options.height = 720;
    options.sizeGiven = true;
    options.vsync = false;
    options.vsyncGiven = true;
    ApplyDisplayOptions(options, settings, runOnly);
  }

  Settings OnDisk() const {
    Settings read;
    EXPECT_TRUE(LoadSettings(path, read));
    return read;
  }
};

TEST(SettingsFile, TheCommandLineSizeAndVsyncAreThisRunsAlone) {
  Fixture f;
  // The run uses the command line's values, and the options follow them.
  EXPECT_EQ(f.settings.display.width, 1280);
  EXPECT_EQ(f.settings.display.height, 720);
  EXPECT_FALSE(f.settings.display.vsync);
  EXPECT_EQ(f.options.width, 1280);
  EXPECT_EQ(f.options.height, 720);
  EXPECT_FALSE(f.options.vsync);

  // Any other change is written; the display values stay hv.ini's, save
  // after save, and the run keeps its own in memory.
  f.settings.audio.volume = 0.5f;
  ASSERT_TRUE(SaveProgramSettings(f.path, f.settings, f.runOnly));
  ASSERT_TRUE(SaveProgramSettings(f.path, f.settings, f.runOnly));
  const Settings disk = f.OnDisk();
  EXPECT_EQ(disk.audio.volume, 0.5f);
  EXPECT_EQ(disk.display.width, 1920);
  EXPECT_EQ(disk.display.height, 1080);
  EXPECT_TRUE(disk.display.vsync);
  EXPECT_EQ(f.settings.display.width, 1280);
  EXPECT_FALSE(f.settings.display.vsync);
}

// A second copy of the game, started from the same hv.ini, wrote an unlock
// and its window size meanwhile (a child process here): both come into
// hv.ini and this run's settings, and this run's command-line size and
// v-sync stay its own, write after write.
TEST(SettingsFile, AnotherCopysWriteIsKeptAndTheRunOnlyValuesStay) {
  Fixture f;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Settings other;
    bool ok = LoadSettings(f.path, other);
    other.progress.archive = "a,b";
    other.display.width = 2560;
    other.display.height = 1440;
    RunOnlyDisplay none;
    ok = ok && SaveProgramSettings(f.path, other, none);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  f.settings.audio.volume = 0.5f;
  for (int write = 0; write < 2; ++write) {
    SCOPED_TRACE(write);
    ASSERT_TRUE(SaveProgramSettings(f.path, f.settings, f.runOnly));
    const Settings disk = f.OnDisk();
    EXPECT_EQ(disk.progress.archive, "a,b");
    EXPECT_EQ(disk.display.width, 2560);
    EXPECT_EQ(disk.display.height, 1440);
    EXPECT_TRUE(disk.display.vsync);
    EXPECT_EQ(disk.audio.volume, 0.5f);
    EXPECT_EQ(f.settings.progress.archive, "a,b");
    EXPECT_EQ(f.settings.display.width, 1280);
    EXPECT_EQ(f.settings.display.height, 720);
    EXPECT_FALSE(f.settings.display.vsync);
  }
}

TEST(SettingsFile, WhatThePlayerChoseDuringTheRunIsWritten) {
  struct Case {
    const char* what;
    std::function<void(Settings&)> change;
    int width, height;  // written at the first save; v-sync is on either way
    bool sizeChosen, vsyncChosen;
  };
  const Case cases[] = {
      {"a size chosen on the PC pages", [](Settings& s) {
         s.display.width = 1600;
         s.display.height = 900;
       },
       1600, 900, true, false},
      {"v-sync turned on again", [](Settings& s) { s.display.vsync = true; }, 1920, 1080, false, true},
      {"both",
       [](Settings& s) {
         s.display.width = 2560;
         s.display.height = 1440;
         s.display.vsync = true;
       },
       2560, 1440, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    c.change(f.settings);
    ASSERT_TRUE(SaveProgramSettings(f.path, f.settings, f.runOnly));
    Settings disk = f.OnDisk();
    EXPECT_EQ(disk.display.width, c.width);
    EXPECT_EQ(disk.display.height, c.height);
    EXPECT_TRUE(disk.display.vsync);

    // Once the player chose, the setting is theirs: going back to the
    // command line's values later is written too.
    f.settings.display.width = 1280;
    f.settings.display.height = 720;
    f.settings.display.vsync = false;
    ASSERT_TRUE(SaveProgramSettings(f.path, f.settings, f.runOnly));
    disk = f.OnDisk();
    EXPECT_EQ(disk.display.width, c.sizeChosen ? 1280 : 1920);
    EXPECT_EQ(disk.display.height, c.sizeChosen ? 720 : 1080);
    EXPECT_EQ(disk.display.vsync, !c.vsyncChosen);
  }
}

TEST(SettingsFile, ACommandLineSizeIsHeldToTheLargestHvIniTakes) {
  // hv.ini holds 2560 x 1440 and takes sides up to 16384.
  struct Case {
    const char* what;
    int width, height;        // as given on the command line
    int runWidth, runHeight;  // the size of this run
  };
  const Case cases[] = {
      {"inside the limits", 1920, 1080, 1920, 1080},
      {"a small test window", 320, 200, 320, 200},
      {"the largest sides", 16384, 16384, 16384, 16384},
      {"too large", 99999, 99999, 16384, 16384},
      {"one side too large", 1280, INT32_MAX, 1280, 16384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    Settings settings;
    settings.display.width = 2560;
    settings.display.height = 1440;
    Options options;
    options.width = c.width;
    options.height = c.height;
    options.sizeGiven = true;
    RunOnlyDisplay runOnly;
    ApplyDisplayOptions(options, settings, runOnly);
    EXPECT_EQ(settings.display.width, c.runWidth);
    EXPECT_EQ(settings.display.height, c.runHeight);
    EXPECT_EQ(options.width, c.runWidth);
    EXPECT_EQ(options.height, c.runHeight);
    // The size is still this run's alone: hv.ini keeps its own.
    ASSERT_TRUE(SaveProgramSettings(dir / "hv.ini", settings, runOnly));
    Settings disk;
    ASSERT_TRUE(LoadSettings(dir / "hv.ini", disk));
    EXPECT_EQ(disk.display.width, 2560);
    EXPECT_EQ(disk.display.height, 1440);
  }
}

// A display that offers two exclusive modes and takes every switch.
class TwoModeDisplay final : public WindowSystem {
 public:
  sdl::DisplayId DisplayForWindow(SDL_Window*) override { return 0; }
  std::vector<sdl::DisplayMode> FullscreenModes(sdl::DisplayId) override {
    return {Mode(1920, 1080), Mode(1280, 720)};
  }
  std::optional<sdl::DisplayMode> DesktopMode(sdl::DisplayId) override { return Mode(1920, 1080); }
  bool SetFullscreenMode(SDL_Window*, const sdl::DisplayMode*) override { return true; }
  bool SetFullscreen(SDL_Window*, bool) override { return true; }
  void SetSize(SDL_Window*, int, int) override {}
  void Sync(SDL_Window*) override {}
  void Size(SDL_Window*, int& w, int& h) override { w = h = 0; }
  void SizeInPixels(SDL_Window*, int& w, int& h) override { w = h = 0; }
  std::uint64_t Flags(SDL_Window*) override { return sdl::kWindowFullscreen; }
  std::string Error() override { return {}; }

 private:
  static sdl::DisplayMode Mode(int w, int h) {
    sdl::DisplayMode m;
    m.w = w;
    m.h = h;
    m.refreshRate = 60.0;
    return m;
  }
};

TEST(SettingsFile, TheExclusiveModeNearACommandLineSizeIsThisRunsAlone) {
  // hv.ini asks for exclusive fullscreen at 2560 x 1440; the run was started
  // with --width 1000 --height 700, which the display does not offer.
  test::ScratchDir dir;
  Settings settings;
  settings.display.fullscreen = kWindowModeExclusive;
  settings.display.width = 2560;
  settings.display.height = 1440;
  Options options;
  options.width = 1000;
  options.height = 700;
  options.sizeGiven = true;
  RunOnlyDisplay runOnly;
  ApplyDisplayOptions(options, settings, runOnly);

  TwoModeDisplay display;
  SDL_Window* const window = reinterpret_cast<SDL_Window*>(std::uintptr_t{0x1000});
  ApplyWindowMode(window, settings, false, false, {}, display);
  KeepStartModeRunOnly(settings, runOnly);
  // The run is in the closest mode offered.
  EXPECT_EQ(settings.display.width, 1280);
  EXPECT_EQ(settings.display.height, 720);

  // A write of another setting keeps hv.ini's size and mode.
  settings.audio.volume = 0.5f;
  ASSERT_TRUE(SaveProgramSettings(dir / "hv.ini", settings, runOnly));
  Settings disk;
  ASSERT_TRUE(LoadSettings(dir / "hv.ini", disk));
  EXPECT_EQ(disk.audio.volume, 0.5f);
  EXPECT_EQ(disk.display.width, 2560);
  EXPECT_EQ(disk.display.height, 1440);
  EXPECT_EQ(disk.display.fullscreen, kWindowModeExclusive);

  // A size the player picks afterwards is theirs, and written.
  settings.display.width = 1920;
  settings.display.height = 1080;
  ASSERT_TRUE(SaveProgramSettings(dir / "hv.ini", settings, runOnly));
  ASSERT_TRUE(LoadSettings(dir / "hv.ini", disk));
  EXPECT_EQ(disk.display.width, 1920);
  EXPECT_EQ(disk.display.height, 1080);
}

TEST(SettingsFile, WithoutCommandLineValuesTheSettingsAreWrittenAsTheyAre) {
  test::ScratchDir dir;
  Settings settings;
  settings.display.width = 1024;
  settings.display.height = 768;
  settings.display.vsync = false;
  Options options;  // neither a size nor --no-vsync
  RunOnlyDisplay runOnly;
  ApplyDisplayOptions(options, settings, runOnly);
  EXPECT_EQ(options.width, 1024);
  EXPECT_FALSE(options.vsync);
  // The size given is hv.ini's own, and v-sync was already off: nothing to put back.
  options.sizeGiven = options.vsyncGiven = true;
  ApplyDisplayOptions(options, settings, runOnly);
  EXPECT_FALSE(runOnly.size);
  EXPECT_FALSE(runOnly.vsyncOff);
  settings.display.width = 800;
  ASSERT_TRUE(SaveProgramSettings(dir / "hv.ini", settings, runOnly));
  Settings disk;
  ASSERT_TRUE(LoadSettings(dir / "hv.ini", disk));
  EXPECT_EQ(disk.display.width, 800);
  EXPECT_EQ(disk.display.height, 768);
  EXPECT_FALSE(disk.display.vsync);
  // No hv.ini in this run: nothing is written.
  EXPECT_FALSE(SaveProgramSettings({}, settings, runOnly));
}

}  // namespace
}  // namespace hv
