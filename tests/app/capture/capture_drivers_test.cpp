// The drivers of the command-line capture runs: one table over the three
// kinds of the options each leaves, over a command line that asks for
// other values.
#include "app/capture/capture_drivers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/common/scratch.h"

namespace hv {
namespace {
namespace fs = std::filesystem;

// Moves the whole process into a folder for one scope and back again at its end. The old folder is
// read in the initialiser list, before the constructor's body changes it.
class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(before_); }

 private:
  fs::path before_;
};

// A command line that asks for everything a capture run decides.
Options AskingOptions() {
  // logFile and the three capture folders stay unset here; each test fills in the ones it needs.
  Options o;
  o.width = 1920;
  o.height = 1080;
  o.frames = 7;
  o.demoRate = 3.0f;
  o.shotWarmup = 4;
  o.seed = 99;
  o.streetOffer = 1;
  o.f160Light = 16;
  o.bugScreen = 3;
  o.startFloor = "f090";
  o.inputScript = "/mine/script.txt";
  o.settingsFile = "/mine/hv.ini";
  return o;
}

// One capture kind with the values its prepare function must leave. The folder is a pointer to
// member, so the same test body can set and read a different option for each kind.
struct Row {
  const char* name;
  fs::path Options::*folder;
  bool (*prepare)(Options&, std::string&);
  std::int32_t frames;
  float demoRate;
  std::int32_t warmup;
  std::int32_t width;
  std::int32_t height;
  std::int32_t f160Light;
  std::int32_t bugScreen;
  bool releaseLocks;
  const char* startFloor;
};

// Only the loop previews change f160Light and bugScreen, both to 1; the other two rows expect the
// 16 and 3 that AskingOptions already holds. Likewise only the survival visions start on another
// floor than the f090 asked for.
const Row kRows[] = {
    {"loop previews", &Options::makeLoopPreviews, PrepareLoopPreviewRun, 120000, 20.0f, 30, 640, 360, 1, 1, true,
     "f090"},
    {"museum thumbnails", &Options::makeMuseumPreviews, PrepareMuseumPreviewRun, 200000, 1.0f, 20, 480, 270, 16, 3,
     false, "f090"},
    {"survival visions", &Options::makeSurvivalVisions, PrepareSurvivalVisionsRun, 20000, 20.0f, 30, 640, 880, 16, 3,
     false, "f010"},
};

TEST(CaptureDrivers, EachKindLeavesTheOptionsOfItsRow) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    test::ScratchDir work;
    // Declared after the scratch folder, so it is destroyed first and the process has left that
    // folder before the ScratchDir ends.
    WorkingFolder inside(work.path());
    Options o = AskingOptions();
    // A relative name on purpose: the driver has to resolve it against the working folder.
    o.*row.folder = "shots";
    std::string error;
    ASSERT_TRUE(row.prepare(o, error)) << error;
    // Built from current_path() and not from work.path(), because the two can spell the same
    // folder differently when a symbolic link lies on the way.
    const fs::path folder = fs::current_path() / "shots";
    EXPECT_EQ(o.*row.folder, folder) << "made absolute";
    EXPECT_TRUE(o.headless);
    EXPECT_TRUE(o.noSave);
    EXPECT_TRUE(o.audioOffline);
    EXPECT_EQ(o.frames, row.frames);
    EXPECT_EQ(o.demoRate, row.demoRate);
    EXPECT_EQ(o.shotWarmup, row.warmup);
    EXPECT_TRUE(o.shotSettle);
    EXPECT_EQ(o.width, row.width);
    EXPECT_EQ(o.height, row.height);
    EXPECT_TRUE(o.sizeGiven);
    // The asked offer 1 and seed 99 give way to fixed values, so the command line cannot alter
    // what a capture shows.
    EXPECT_EQ(o.streetOffer, -1);
    EXPECT_EQ(o.seed, 2014);
    EXPECT_EQ(o.f160Light, row.f160Light);
    EXPECT_EQ(o.bugScreen, row.bugScreen);
    EXPECT_EQ(o.releaseLocks, row.releaseLocks);
    EXPECT_EQ(o.startFloor, row.startFloor);
    EXPECT_EQ(o.inputScript, folder / "capture.txt");
    EXPECT_EQ(o.settingsFile, folder / "preview.ini");
    // AskingOptions names no log, so the driver picks one inside the capture folder; a log that
    // was named is covered by the next test.
    EXPECT_EQ(o.logFile, folder / "capture.log");
    // The script, the version and the settings must exist on disk once prepare returns, not just
    // be named in the options.
    EXPECT_TRUE(fs::exists(folder / "capture.txt"));
    EXPECT_TRUE(fs::exists(folder / "version.txt"));
    EXPECT_TRUE(fs::exists(folder / "preview.ini"));
  }
  // The survival row sets these in the process environment, which outlives its Options.
  // WithoutAFolderNothingChanges expects the script variable to be unset when it runs in the same
  // process.
  for (const char* name : {"HV_SURVIVAL_SCRIPT", "HV_SURVIVAL_HUD", "HV_SURVIVAL_EVENTS"}) ::unsetenv(name);
}

TEST(CaptureDrivers, ALogNamedOnTheCommandLineIsKept) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    test::ScratchDir dir;
    Options o = AskingOptions();
    // Set before prepare runs, and outside the capture folder, so a log path replaced by the
    // driver would show.
    o.logFile = dir / "mine.log";
    o.*row.folder = dir / "shots";
    std::string error;
    ASSERT_TRUE(row.prepare(o, error)) << error;
    EXPECT_EQ(o.logFile, dir / "mine.log");
    EXPECT_FALSE(fs::exists(dir / "shots" / "capture.log"));
  }
  for (const char* name : {"HV_SURVIVAL_SCRIPT", "HV_SURVIVAL_HUD", "HV_SURVIVAL_EVENTS"}) ::unsetenv(name);
}

TEST(CaptureDrivers, WithoutAFolderNothingChanges) {
  Options o = AskingOptions();
  std::string error;
  // Having no capture to prepare counts as success: the call returns true and an ordinary run goes
  // on with its own options.
  ASSERT_TRUE(PrepareCaptureRuns(o, error));
  EXPECT_FALSE(o.headless);
  EXPECT_EQ(o.width, 1920);
  EXPECT_EQ(o.inputScript, fs::path("/mine/script.txt"));
  EXPECT_EQ(std::getenv("HV_SURVIVAL_SCRIPT"), nullptr);
}

TEST(CaptureDrivers, OnlyTheSurvivalRunSetsTheSurvivalVariables) {
  // Cleared at the start as well, since a value inherited from the shell would fail the museum
  // half, which expects the HUD variable to be absent.
  for (const char* name : {"HV_SURVIVAL_SCRIPT", "HV_SURVIVAL_HUD", "HV_SURVIVAL_EVENTS"}) ::unsetenv(name);
  test::ScratchDir dir;
  Options o;
  o.makeMuseumPreviews = dir / "m";
  std::string error;
  ASSERT_TRUE(PrepareCaptureRuns(o, error));
  EXPECT_EQ(std::getenv("HV_SURVIVAL_HUD"), nullptr);
  // Starts from fresh options: with the museum folder still set, the second call would be refused
  // as two captures in one run.
  o = Options{};
  o.makeSurvivalVisions = dir / "v";
  ASSERT_TRUE(PrepareCaptureRuns(o, error));
  ASSERT_NE(std::getenv("HV_SURVIVAL_SCRIPT"), nullptr);
  EXPECT_STREQ(std::getenv("HV_SURVIVAL_SCRIPT"), "0.1:hold 0.15:unhurt 0.3:weapon=0");
  ASSERT_NE(std::getenv("HV_SURVIVAL_HUD"), nullptr);
  EXPECT_STREQ(std::getenv("HV_SURVIVAL_HUD"), "0");
  ASSERT_NE(std::getenv("HV_SURVIVAL_EVENTS"), nullptr);
  EXPECT_STREQ(std::getenv("HV_SURVIVAL_EVENTS"), "0");
  for (const char* name : {"HV_SURVIVAL_SCRIPT", "HV_SURVIVAL_HUD", "HV_SURVIVAL_EVENTS"}) ::unsetenv(name);
}

// One run drives one capture: any two folder options are refused before
// either folder is written, and the options stay as the command line gave.
TEST(CaptureDrivers, TwoCapturesInOneRunAreRefused) {
  // Two folder options given together and the exact message expected for them.
  struct Pair {
    fs::path Options::*first;
    fs::path Options::*second;
    const char* error;
  };
  // Three kinds make three pairs. The message lists the options in the order loop, museum,
  // survival, whichever pair is given.
  const Pair pairs[] = {
      {&Options::makeLoopPreviews, &Options::makeMuseumPreviews,
       "one capture a run: --make-loop-previews, --make-museum-previews"},
      {&Options::makeLoopPreviews, &Options::makeSurvivalVisions,
       "one capture a run: --make-loop-previews, --make-survival-visions"},
      {&Options::makeMuseumPreviews, &Options::makeSurvivalVisions,
       "one capture a run: --make-museum-previews, --make-survival-visions"},
  };
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.error);
    test::ScratchDir dir;
    Options o = AskingOptions();
    o.*pair.first = dir / "a";
    o.*pair.second = dir / "b";
    std::string error;
    EXPECT_FALSE(PrepareCaptureRuns(o, error));
    EXPECT_EQ(error, pair.error);
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_FALSE(fs::exists(dir / "b"));
    // headless and the width stand for the rest of the options: a driver that had run before the
    // refusal would have set headless and replaced 1920.
    EXPECT_FALSE(o.headless);
    EXPECT_EQ(o.width, 1920);
  }
  // With all three folders set, the message names all three instead of stopping at the first pair
  // that clashes.
  test::ScratchDir dir;
  Options o;
  o.makeLoopPreviews = dir / "l";
  o.makeMuseumPreviews = dir / "m";
  o.makeSurvivalVisions = dir / "v";
  std::string error;
  EXPECT_FALSE(PrepareCaptureRuns(o, error));
  EXPECT_EQ(error, "one capture a run: --make-loop-previews, --make-museum-previews, --make-survival-visions");
  // An empty parent folder rules out all three capture folders at once, and any stray file beside
  // them.
  EXPECT_TRUE(fs::is_empty(dir.path()));
  for (const char* name : {"HV_SURVIVAL_SCRIPT", "HV_SURVIVAL_HUD", "HV_SURVIVAL_EVENTS"}) ::unsetenv(name);
}

}  // namespace
}  // namespace hv
