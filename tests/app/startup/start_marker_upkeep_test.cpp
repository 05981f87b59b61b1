// The start markers' upkeep in the frame loop: the DirectX 12 marker goes on
// frame 120 and the flags of an earlier failure are cleared in hv.ini; the
// Streamline marker goes on the 600th windowed frame; the crash test fires
// only with the DirectX 12 marker pending.
#include "app/start_marker_upkeep.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "guard_test_support.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

// Holds what the upkeep works on. Set the members before calling Make, and keep the fixture alive
// as long as the upkeep, because the hooks point back into it.
struct Fixture {
  test::ScratchDir dir;
  Settings settings;
  // Built from dir, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  std::filesystem::path settingsPath = dir.path() / "hv.ini";
  std::filesystem::path streamlineMarker;
  bool pending = false;
  RunOnlyDisplay runOnly;
  int removed = 0;
  int crashes = 0;

  // The upkeep changes the caller's own pending flag and settings, which is why tests read the
  // results from the fixture. The hooks only count, so a crash test does not end the test program.
  StartMarkerUpkeep Make(const char* crashTest = nullptr) {
    StartMarkerHooks hooks;
    hooks.removeD3d12Marker = [this] { ++removed; };
    hooks.crash = [this] { ++crashes; };
    return StartMarkerUpkeep({settings, settingsPath, streamlineMarker, pending, runOnly}, crashTest, hooks);
  }
};

TEST(StartMarkerUpkeep, D3d12MarkerGoesOnFrame120AndClearsTheFlagsOfAnEarlierCrash) {
  struct Case {
    const char* name;
    int crashed, interrupted;
    bool autoFallback;
    std::vector<std::string> lines;
  };
  const std::string removed = "rendering api: DirectX 12 drew 120 frames, start marker removed";
  const Case cases[] = {
      {"no flags", 0, 0, false, {removed}},
      {"crashed",
       2,
       0,
       false,
       {removed,
        "rendering api: DirectX 12 ran, the earlier crash no longer keeps it off (hv.ini d3d12_crashed = 0)"}},
      {"interrupted and switched",
       0,
       1,
       true,
       {removed, "rendering api: DirectX 12 ran after the interrupted start (hv.ini d3d12_interrupted = 0)",
        "rendering api: the automatic switch to Vulkan is undone, hv.ini rendering_api = d3d12 again"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    Fixture f;
    f.pending = true;
    f.settings.display.d3d12_crashed = c.crashed;
    f.settings.display.d3d12_interrupted = c.interrupted;
    f.settings.display.d3d12_auto_fallback = c.autoFallback;
    // Set to Vulkan in each row, so the check at the end can tell a restored choice from an
    // untouched one.
    f.settings.display.rendering_api = "vulkan";
    StartMarkerUpkeep upkeep = f.Make();
    // Frames 1 to 119 must leave the marker alone; a crash in them still has to be found by the
    // next start.
    for (std::uint64_t frame = 1; frame < 120; ++frame) upkeep.AfterPacing(frame);
    EXPECT_EQ(f.removed, 0);
    upkeep.AfterPacing(120);
    // One frame later nothing is pending any more, so the marker is not removed a second time and
    // no line is repeated.
    upkeep.AfterPacing(121);
    EXPECT_EQ(f.removed, 1);
    EXPECT_FALSE(f.pending);
    EXPECT_EQ(log.LinesStartingWith("rendering api:"), c.lines);
    const bool flags = c.crashed != 0 || c.interrupted != 0 || c.autoFallback;
    // hv.ini is written only if one of the three flags was set; a plain run drops its marker
    // without touching the file.
    ASSERT_EQ(std::filesystem::exists(f.settingsPath), flags);
    if (flags) {
      const Settings saved = test::LoadedSettings(f.settingsPath);
      EXPECT_EQ(saved.display.d3d12_crashed, 0);
      EXPECT_EQ(saved.display.d3d12_interrupted, 0);
      EXPECT_FALSE(saved.display.d3d12_auto_fallback);
      // Only the automatic switch is undone. In the "crashed" row the player's own choice of
      // Vulkan stays although the crash flag is cleared.
      EXPECT_EQ(saved.display.rendering_api, c.autoFallback ? "d3d12" : "vulkan");
    }
  }
}

TEST(StartMarkerUpkeep, WithoutASettingsFileTheFlagsStay) {
  Fixture f;
  const std::filesystem::path none;
  f.pending = true;
  f.settings.display.d3d12_crashed = 2;
  StartMarkerHooks hooks;
  hooks.removeD3d12Marker = [&] { ++f.removed; };
  StartMarkerUpkeep upkeep({f.settings, none, f.streamlineMarker, f.pending, f.runOnly}, nullptr, hooks);
  // Frame 120 is the first call here: the frame number passed in decides, not a count of calls.
  upkeep.AfterPacing(120);
  EXPECT_EQ(f.removed, 1);
  // The marker is gone, but the flag keeps its 2, because a cleared value could not be saved
  // without a path.
  EXPECT_EQ(f.settings.display.d3d12_crashed, 2);
  EXPECT_FALSE(std::filesystem::exists(f.settingsPath));
}

TEST(StartMarkerUpkeep, CrashTestFiresOnFrame5OnlyWithTheMarkerPending) {
  struct Case {
    const char* name;
    const char* value;
    bool pending;
    int crashes;
  };
  const Case cases[] = {
      {"DirectX 12 run", "d3d12frames", true, 1},
      {"Vulkan run", "d3d12frames", false, 0},
      {"another test", "d3d12framesx", true, 0},
      {"unset", nullptr, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    Fixture f;
    f.pending = c.pending;
    StartMarkerUpkeep upkeep = f.Make(c.value);
    // Runs past the frame in question, so a count of 1 also shows that the crash does not repeat
    // on later frames.
    for (std::uint64_t frame = 1; frame <= 10; ++frame) upkeep.AfterPacing(frame);
    EXPECT_EQ(f.crashes, c.crashes);
    // The log line appears exactly as often as the crash. "d3d12framesx" shows that the value must
    // match as a whole, not just at its start.
    EXPECT_EQ(log.LinesStartingWith("crash test: d3d12frames").size(), static_cast<std::size_t>(c.crashes));
  }
}

TEST(StartMarkerUpkeep, StreamlineMarkerGoesOnThe600thFrame) {
  test::LogCapture log;
  Fixture f;
  f.streamlineMarker = f.dir.path() / "streamline-starting.txt";
  std::ofstream(f.streamlineMarker) << "pid 1\n";
  f.settings.upscaling.dlssg_interrupted = 1;
  StartMarkerUpkeep upkeep = f.Make();
  // StreamlineFrame takes no frame number and counts its own calls: 599 keep the marker, the 600th
  // removes it.
  for (int i = 0; i < 599; ++i) upkeep.StreamlineFrame();
  EXPECT_TRUE(std::filesystem::exists(f.dir.path() / "streamline-starting.txt"));
  upkeep.StreamlineFrame();
  // Call 601 does nothing, as the exact list of two log lines below shows.
  upkeep.StreamlineFrame();
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "streamline-starting.txt"));
  EXPECT_EQ(log.LinesStartingWith("streamline:"),
            (std::vector<std::string>{"streamline: 600 frames rendered, start marker removed",
                                      "streamline: ran after the interrupted start (hv.ini dlssg_interrupted = 0)"}));
  EXPECT_EQ(test::LoadedSettings(f.settingsPath).upscaling.dlssg_interrupted, 0);
}

}  // namespace
}  // namespace hv
