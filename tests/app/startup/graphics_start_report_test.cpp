// The report on a graphics start that died inside a start step: reading the
// marker, the implicit-layer decision across starts, the message about it, and
// that the system's Vulkan loader leaves the implicit layers out when the
// start switches them off.
#include "app/graphics_start_report.h"

#include <dlfcn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "settings/settings.h"
#include "app/settings_file.h"
#include "app/start_guard.h"
#include "guard_test_support.h"

namespace hv {
namespace {

using test::GuardLog;
using test::LoadedSettings;
using test::ScopedEnv;
using test::ScratchDir;
using test::WriteFileText;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

std::string Marker(const char* api, const char* step, bool layersOff) {
  return GraphicsStartMarkerText(api, step, 321, "2024-05-06 07:08:09", layersOff);
}

TEST(GraphicsStartMarkerRead, FieldsDefaultsAndRemoval) {
  ScratchDir dir;
  const auto path = dir / "graphics-starting.txt";
  WriteFileText(path, Marker("vulkan", "device", true));
  GraphicsStartMarker m = ReadGraphicsStartMarker(path);
  EXPECT_TRUE(m.present);
  EXPECT_EQ(m.api, "vulkan");
  EXPECT_EQ(m.step, "device");
  EXPECT_EQ(m.pid, 321);
  EXPECT_EQ(m.time, "2024-05-06 07:08:09");
  EXPECT_TRUE(m.layersOff);
  EXPECT_FALSE(std::filesystem::exists(path));  // read once

  WriteFileText(path, "step=\nlayers_off=true\n;api=vulkan\n\nnoequals\n api=d3d12\nextra=1\npid=x\n");
  m = ReadGraphicsStartMarker(path);
  EXPECT_TRUE(m.present);
  EXPECT_EQ(m.step, "?");
  EXPECT_FALSE(m.layersOff);
  EXPECT_EQ(m.api, "");  // " api" is another key: no trimming
  EXPECT_EQ(m.pid, 0);

  EXPECT_FALSE(ReadGraphicsStartMarker(path).present);
  EXPECT_FALSE(ReadGraphicsStartMarker({}).present);
}

TEST(GraphicsStartMarkerRead, OnlyTheFirstBytesOfAnOversizedFileAreRead) {
  // A marker grown past its size is read only up to the limit: its first
  // lines count, a field that starts past the limit does not.
  ScratchDir dir;
  const auto path = dir / "graphics-starting.txt";
  std::string text = "api=vulkan\nstep=device\n";
  text += std::string(kGraphicsStartMarkerReadLimit, ';') + "\npid=77\nlayers_off=1\n";
  WriteFileText(path, text);
  const GraphicsStartMarker m = ReadGraphicsStartMarker(path);
  EXPECT_TRUE(m.present);
  EXPECT_EQ(m.api, "vulkan");
  EXPECT_EQ(m.step, "device");
  EXPECT_EQ(m.pid, 0);
  EXPECT_FALSE(m.layersOff);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(GraphicsStartMarkerRead, LoaderSteps) {
  for (const char* step : {"instance", "devices", "window", "device"}) EXPECT_TRUE(IsVulkanLoaderStep(step)) << step;
  for (const char* step : {"?", "", "Device", "pads", "audio", "devices "}) EXPECT_FALSE(IsVulkanLoaderStep(step));
}

// One row of the layers table.
struct LayersCase {
  const char* name;
  std::optional<std::string> marker;  // none: no marker
  int layersSetting;
  bool layersOff;
  bool retry;
  int settingAfter;
  bool box;
  bool retryText;
};

// A folder for one report on the last start, with start messages on in
// English, the message boxes kept and no system error reports.
struct ReportRig {
  ReportRig() {
    services.warningBox = [this](const std::string& title, const std::string& text) {
      boxes.emplace_back(title, text);
    };
    services.queryEvents = [](double, int) { return std::vector<std::string>{}; };
  }
  LastStartDecision Report(Settings& settings) {
    return ReportLastGraphicsStart(settings, dir / "hv.ini", marker, dir.path(), services);
  }

  ScratchDir dir;
  GuardLog log;
  ScopedEnv messages{"HV_NO_START_MESSAGES", std::nullopt};
  ScopedEnv english{"HV_SYSTEM_LANGUAGE", "en-US"};
  std::filesystem::path marker = dir / "graphics-starting.txt";
  std::vector<std::pair<std::string, std::string>> boxes;
  LastStartServices services;
};

TEST(LastGraphicsStart, ImplicitLayersAcrossStarts) {
  const LayersCase cases[] = {
      {"no marker, layers on", std::nullopt, 1, false, false, 1, false, false},
      {"no marker, layers off", std::nullopt, 0, true, false, 0, false, false},
      {"loader step, layers were on", Marker("vulkan", "device", false), 1, true, true, 1, true, true},
      {"loader step, player keeps them off", Marker("vulkan", "window", false), 0, true, false, 0, true, false},
      {"loader step, layers were off too", Marker("vulkan", "window", true), 0, false, false, 1, true, false},
      {"loader step, off then, on now", Marker("vulkan", "instance", true), 1, false, false, 1, true, false},
      {"not a loader step", Marker("vulkan", "pads", false), 1, false, false, 1, true, false},
      {"empty step", Marker("vulkan", "", false), 1, false, false, 1, true, false},
      {"DirectX 12 marker", Marker("d3d12", "window", false), 1, false, false, 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReportRig r;
    const ScratchDir& dir = r.dir;
    const GuardLog& log = r.log;
    const auto& marker = r.marker;
    const auto& boxes = r.boxes;
    if (c.marker) WriteFileText(marker, *c.marker);
    Settings settings;
    settings.display.vulkan_implicit_layers = c.layersSetting;

    const LastStartDecision d = r.Report(settings);
    EXPECT_EQ(d.layersOff, c.layersOff);
    EXPECT_EQ(d.retry, c.retry);
    EXPECT_EQ(settings.display.vulkan_implicit_layers, c.settingAfter);
    EXPECT_FALSE(std::filesystem::exists(marker));
    // Only the "layers were off too" row changes hv.ini.
    EXPECT_EQ(std::filesystem::exists(dir / "hv.ini"), c.settingAfter != c.layersSetting);
    ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_EQ(boxes[0].first, "Halvane could not start");
      EXPECT_THAT(boxes[0].second, HasSubstr((dir / "hv-previous.log").string()));
      EXPECT_EQ(boxes[0].second.find("Vulkan layers of other programs") != std::string::npos, c.retryText);
      EXPECT_EQ(log.Count("info start: message about the last start shown"), 1);
    }
    if (c.marker) {
      EXPECT_EQ(log.Count("warn start: the last start (pid 321, 2024-05-06 07:08:09, "), 1);
    } else {
      EXPECT_THAT(log.Lines(), IsEmpty());
    }
  }
}

// A start ended by SIGTERM, SIGINT or SIGHUP inside a loader step: the crash
// handler logs the game's exit, and the signal ends the process before the
// exit handlers remove the marker. An exit line after a hang or a foreign
// exit inside the step does not make it the game's own exit.
TEST(LastGraphicsStart, EndedByASignalIsNotALoaderCrash) {
  const std::string signalExit =
      "[    2.001] warn  exit: console control event 6 (shutdown)\n"
      "[    2.001] info  exit: code 143 (console control event)\n";
  struct Case {
    const char* name;
    std::string previousLog;
    bool retry;
  };
  const Case cases[] = {
      {"ended by a signal", "[    1.500] info  start: device ...\n" + signalExit, false},
      {"a hang, then the signal",
       "[    1.500] warn  hang: start step 'device' for 30 s, dump hv-crash-1.dmp\n" + signalExit, true},
      // exit() from a driver or a layer: the exit handlers note it, then log
      // an exit line of their own. A death in the step all the same.
      {"exit() from the driver inside the step",
       "[    1.500] info  start: device ...\n"
       "[    1.600] error exit: the process ended inside start step 'device' without the game's own exit (exit() "
       "from a library or the driver); no dump is possible\n"
       "[    1.600] info  exit: code -1 (exit without a recorded code)\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReportRig r;
    const ScratchDir& dir = r.dir;
    const GuardLog& log = r.log;
    const auto& marker = r.marker;
    WriteFileText(marker, Marker("vulkan", "device", false));
    WriteFileText(dir / "hv-previous.log", c.previousLog);
    Settings settings;
    settings.display.vulkan_implicit_layers = 1;
    SaveSettings(dir / "hv.ini", settings);
    const std::string iniBefore = test::ReadFileText(dir / "hv.ini");

    const LastStartDecision d = r.Report(settings);
    EXPECT_EQ(d.retry, c.retry);
    EXPECT_EQ(d.layersOff, c.retry);
    EXPECT_FALSE(d.otherCopyStarting);
    EXPECT_EQ(r.boxes.size(), c.retry ? 1u : 0u);
    EXPECT_EQ(settings.display.vulkan_implicit_layers, 1);
    EXPECT_EQ(test::ReadFileText(dir / "hv.ini"), iniBefore);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_EQ(log.Count("without the game's own exit"), c.retry ? 1 : 0);
    EXPECT_EQ(log.Count("info start: the last start (pid 321, 2024-05-06 07:08:09, vulkan) ended inside 'device' by "
                        "its own exit, not a crash"),
              c.retry ? 0 : 1);
  }
}

TEST(LastGraphicsStart, AnotherCopyStartingNowKeepsItsMarker) {
  // A second copy started while the first is inside the Vulkan loader: the
  // first's marker is live, not the trace of a dead start.
  ReportRig r;
  WriteFileText(r.marker, Marker("vulkan", "device", false));
  Settings settings;
  std::vector<long> asked;
  r.services.isRunningCopy = [&](long pid) {
    asked.push_back(pid);
    return true;
  };

  const LastStartDecision d = r.Report(settings);
  EXPECT_THAT(asked, ElementsAre(321));
  EXPECT_FALSE(d.layersOff);
  EXPECT_FALSE(d.retry);
  // So that this start's guard writes no marker over that copy's.
  EXPECT_TRUE(d.otherCopyStarting);
  EXPECT_EQ(r.boxes.size(), 0u);
  EXPECT_EQ(settings.display.vulkan_implicit_layers, 1);
  EXPECT_FALSE(std::filesystem::exists(r.dir / "hv.ini"));
  EXPECT_EQ(test::ReadFileText(r.marker), Marker("vulkan", "device", false));
  EXPECT_THAT(r.log.Lines(), ElementsAre("info start: graphics-starting.txt belongs to another copy of the game that is "
                                       "starting now (pid 321): left alone, this start changes nothing for it"));
}

TEST(LastGraphicsStart, MarkerOfACopyHungInTheLoaderIsWeighedLikeADeadStart) {
  // The copy that wrote the marker still runs, but its step began ten
  // minutes ago: it hangs inside the Vulkan loader, and this start takes the
  // layers off and tries again rather than hang the same way. The run before
  // that copy ended by its own exit; that exit line is no sign of the hung
  // copy's end.
  ReportRig r;
  ScopedEnv watchdog("HV_START_WATCHDOG_SECONDS", std::nullopt);
  WriteFileText(r.marker, Marker("vulkan", "instance", false));
  std::filesystem::last_write_time(r.marker,
                                   std::filesystem::file_time_type::clock::now() - std::chrono::minutes(10));
  WriteFileText(r.dir / "hv-previous.log", test::LogLineText(5.0, "info", "exit: code 0 (normal end)") + "\n");
  r.services.isRunningCopy = [](long pid) { return pid == 321; };
  Settings settings;

  const LastStartDecision d = r.Report(settings);
  EXPECT_TRUE(d.layersOff);
  EXPECT_TRUE(d.retry);
  EXPECT_FALSE(d.otherCopyStarting);
  EXPECT_FALSE(std::filesystem::exists(r.marker));
  EXPECT_EQ(r.boxes.size(), 1u);
  const std::vector<std::string> lines = r.log.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines[0], testing::MatchesRegex("warn start: graphics-starting\\.txt belongs to another copy of the game "
                                              "\\(pid 321\\) that still runs but has been in the same start step "
                                              "for 6[0-9][0-9] s, past the start watchdog's 30 s: that copy hangs; "
                                              "its marker is weighed like that of a start that died"));
  EXPECT_THAT(lines, testing::Contains(HasSubstr("ended inside 'instance' before its graphics device was ready")));
  EXPECT_THAT(lines, testing::Not(testing::Contains(HasSubstr("starting now"))));
}

TEST(LastGraphicsStart, ReportLineErrorReportsAndNoMessageWhenSwitchedOff) {
  ScratchDir dir;
  GuardLog log;
  ScopedEnv messages("HV_NO_START_MESSAGES", "1");
  const auto marker = dir / "graphics-starting.txt";
  WriteFileText(marker, Marker("vulkan", "devices", true));
  Settings settings;
  int boxes = 0;
  LastStartServices services;
  services.warningBox = [&](const std::string&, const std::string&) { ++boxes; };
  services.queryEvents = [](double hours, int max) {
    EXPECT_EQ(hours, 48.0);
    EXPECT_EQ(max, 4);
    return std::vector<std::string>{"event 1000 at t: a=1;", "event 1002 at t: b=2;"};
  };
  ReportLastGraphicsStart(settings, {}, marker, dir.path(), services);
  EXPECT_EQ(boxes, 0);
  EXPECT_THAT(log.Texts("start: "),
              ElementsAre("start: the last start (pid 321, 2024-05-06 07:08:09, vulkan, implicit Vulkan layers off) "
                          "ended inside 'devices' before its graphics device was ready, without the game's own exit; "
                          "its log is hv-previous.log",
                          "start: Windows error report event 1000 at t: a=1;",
                          "start: Windows error report event 1002 at t: b=2;",
                          "start: it ended there without the implicit layers too: they are not the cause; the "
                          "graphics driver is the next suspect"));
}

TEST(LastGraphicsStart, LayersStayOffOnlyAfterTheDeviceStarted) {
  ScratchDir dir;
  GuardLog log;
  Settings settings;
  RunOnlyDisplay runOnly;
  EXPECT_FALSE(RecordLayersOffAfterDevice(settings, dir / "hv.ini", runOnly, /*retry=*/false));
  EXPECT_FALSE(RecordLayersOffAfterDevice(settings, {}, runOnly, /*retry=*/true));
  EXPECT_EQ(settings.display.vulkan_implicit_layers, 1);
  EXPECT_TRUE(RecordLayersOffAfterDevice(settings, dir / "hv.ini", runOnly, /*retry=*/true));
  EXPECT_EQ(LoadedSettings(dir / "hv.ini").display.vulkan_implicit_layers, 0);
  EXPECT_EQ(log.Count("warn start: the graphics device started without the implicit Vulkan layers"), 1);
}

TEST(ImplicitLayersOff, LoaderVariableValue) {
  EXPECT_EQ(LoaderLayersDisableValue(""), "~implicit~");
  EXPECT_EQ(LoaderLayersDisableValue("*RTSS*"), "*RTSS*,~implicit~");
}

// The layer names the system's Vulkan loader reports, asked through the
// loader itself; empty when there is no loader.
std::optional<std::vector<std::string>> LoaderLayerNames() {
  void* loader = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
  if (loader == nullptr) return std::nullopt;
  struct LayerProperties {
    char name[256];
    std::uint32_t specVersion;
    std::uint32_t implementationVersion;
    char description[256];
  };
  using Enumerate = int (*)(std::uint32_t*, LayerProperties*);
  auto enumerate = reinterpret_cast<Enumerate>(dlsym(loader, "vkEnumerateInstanceLayerProperties"));
  std::vector<std::string> names;
  if (enumerate != nullptr) {
    std::uint32_t count = 0;
    enumerate(&count, nullptr);
    std::vector<LayerProperties> layers(count);
    enumerate(&count, layers.data());
    for (std::uint32_t i = 0; i < count; ++i) names.emplace_back(layers[i].name);
  }
  dlclose(loader);
  return names;
}

TEST(ImplicitLayersOff, SystemLoaderHonoursTheSwitch) {
  // An implicit layer of our own in the user's layer folder.
  ScratchDir dir;
  WriteFileText(dir / "vulkan" / "implicit_layer.d" / "hv_test_layer.json",
                R"({"file_format_version": "1.0.0", "layer": {"name": "VK_LAYER_HV_guard_test",
                    "type": "GLOBAL", "library_path": "./libhv_guard_test_layer.so",
                    "api_version": "1.3.0", "implementation_version": "1", "description": "test",
                    "disable_environment": {"HV_GUARD_TEST_LAYER_OFF": "1"}}})");
  ScopedEnv dataHome("XDG_DATA_HOME", dir.path().string());
  ScopedEnv disable("VK_LOADER_LAYERS_DISABLE", "VK_LAYER_HV_unrelated");
  const auto before = LoaderLayerNames();
  if (!before) GTEST_SKIP() << "no Vulkan loader on this system";
  ASSERT_THAT(*before, testing::Contains("VK_LAYER_HV_guard_test"));

  GuardLog log;
  LastStartDecision decision;
  decision.layersOff = true;
  decision.retry = true;
  ApplyImplicitLayerEnvironment(decision);
  // The layer policy may add entries of its own after ours.
  EXPECT_EQ(std::string(std::getenv("VK_LOADER_LAYERS_DISABLE")).rfind("VK_LAYER_HV_unrelated,~implicit~", 0), 0u);
  EXPECT_EQ(log.Count("info vulkan: VK_LOADER_LAYERS_DISABLE=VK_LAYER_HV_unrelated,~implicit~ for this process (the "
                      "last start ended inside the Vulkan loader)"),
            1);
  const auto after = LoaderLayerNames();
  ASSERT_TRUE(after);
  EXPECT_THAT(*after, testing::Not(testing::Contains("VK_LAYER_HV_guard_test")));
}

}  // namespace
}  // namespace hv
