// The rendering API of a start: command line x hv.ini x probe, the probe run
// at most once, the first-start question and its effect on hv.ini.
#include "app/rendering_api_choice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "settings/settings.h"
#include "app/start_markers.h"
#include "guard_test_support.h"

namespace hv {
namespace {

using test::GuardLog;
using test::LoadedSettings;
using test::ScopedEnv;
using test::ScratchDir;
using testing::ElementsAre;
using testing::IsEmpty;

// Both probes below count here. They are plain functions handed to SetD3d12Probe, so the count has
// to be a global. It carries over from test to test, which is why a test that compares it sets it
// to 0 first.
int g_probeRuns = 0;
bool ProbeYes(std::string& reason) {
  ++g_probeRuns;
  // A success hands back an empty reason, whatever the caller's string held before.
  reason.clear();
  return true;
}
bool ProbeNo(std::string& reason) {
  ++g_probeRuns;
  // This text comes back in brackets in the expected messages, as in "cannot run on this PC (no
  // adapter)".
  reason = "no adapter";
  return false;
}

// A non-empty command line value decides alone, even when it is no known name: "metal" with d3d12
// in hv.ini gives Vulkan and a message that names --backend. Only a row whose deciding value asks
// for DirectX 12 reaches the probe; the Vulkan, empty and unknown rows expect 0 runs. Case and
// spaces do not matter, so " Direct X 12 " is taken like "d3d12".
TEST(RenderingApiChoice, CommandLineTimesIniTimesProbe) {
  struct Case {
    const char* backend;
    const char* ini;
    D3d12Probe probe;
    // 0 is Vulkan, 1 is DirectX 12.
    int api;
    const char* message;
    int probeRuns;
  };
  const Case cases[] = {
      {"", "", ProbeYes, 0, "", 0},
      {"", "vulkan", ProbeYes, 0, "", 0},
      {"", "d3d12", ProbeYes, 1, "", 1},
      {"", " Direct X 12 ", ProbeYes, 1, "", 1},
      {"", "D3D12", ProbeYes, 1, "", 1},
      {"", "d3d12", ProbeNo, 0,
       "hv.ini [display] rendering_api asks for DirectX 12, which cannot run on this PC (no adapter): using Vulkan", 1},
      {"", "d3d11", ProbeYes, 0, "hv.ini [display] rendering_api = 'd3d11' is not vulkan or d3d12: using Vulkan", 0},
      {"vulkan", "d3d12", ProbeYes, 0, "", 0},
      {"d3d12", "vulkan", ProbeYes, 1, "", 1},
      {"dx12", "", ProbeNo, 0, "--backend asks for DirectX 12, which cannot run on this PC (no adapter): using Vulkan",
       1},
      {"metal", "d3d12", ProbeYes, 0, "--backend = 'metal' is not vulkan or d3d12: using Vulkan", 0},
  };
  for (const auto& c : cases) {
    // Setting a probe also drops the result kept from the row before. Without that, the second of
    // the d3d12 rows with ProbeYes would count 0 runs instead of 1.
    SetD3d12Probe(c.probe);
    g_probeRuns = 0;
    // Starts with text so that the rows expecting "" show that the call clears the message and
    // does not merely leave it alone.
    std::string message = "old";
    EXPECT_EQ(ChooseRenderingApi(c.backend, c.ini, message), c.api) << c.backend << " / " << c.ini;
    EXPECT_EQ(message, c.message) << c.backend << " / " << c.ini;
    // The probe runs at most once per process, however often the choice asks.
    ChooseRenderingApi(c.backend, c.ini, message);
    EXPECT_EQ(g_probeRuns, c.probeRuns) << c.backend << " / " << c.ini;
  }
}

TEST(RenderingApiChoice, BlockedDirectX12NeverRunsTheProbe) {
  SetD3d12Probe(ProbeYes);
  g_probeRuns = 0;
  // The block has to follow SetD3d12Probe: when the tests share one process, later ones get
  // DirectX 12 again just by setting a probe, so that call lifts a block. The text given here
  // takes the place of the probe's reason in the message.
  BlockD3d12("DirectX 12 stopped the game in its first frames at an earlier start");
  std::string message;
  EXPECT_EQ(ChooseRenderingApi("", "d3d12", message), 0);
  EXPECT_EQ(message,
            "hv.ini [display] rendering_api asks for DirectX 12, which cannot run on this PC (DirectX 12 stopped the "
            "game in its first frames at an earlier start): using Vulkan");
  EXPECT_EQ(g_probeRuns, 0);
}

TEST(RenderingApiChoice, DecisionIsLoggedWithItsMessage) {
  GuardLog log;
  SetD3d12Probe(ProbeNo);
  Options options;
  Settings settings;
  settings.display.rendering_api = "d3d12";
  EXPECT_EQ(DecideRenderingApi(options, settings), 0);
  EXPECT_THAT(log.Texts("rendering api: "),
              ElementsAre("rendering api: hv.ini [display] rendering_api asks for DirectX 12, which cannot run on "
                          "this PC (no adapter): using Vulkan",
                          "rendering api: Vulkan"));
  // rfind from position 0 is a starts-with test. The fallback is logged as a warning, before the
  // line that names the API chosen.
  EXPECT_EQ(log.Lines()[0].rfind("warn ", 0), 0u);
}

TEST(RenderingApiProbe, DirectX12DoesNotRunOnThisSystemAndLeavesNoMarker) {
  ScratchDir dir;
  GuardLog log;
  SetD3d12StartMarkerPath(dir / "d3d12-starting.txt");
  struct Case {
    const char* probeFail;
    const char* reason;
    int lines;
  };
  // The variable is looked at before the system is: with it set, the reason names the variable
  // although DirectX 12 could not run here anyway.
  for (const Case c : {Case{nullptr, "DirectX 12 exists only on Windows", 1},
                       Case{"1", "HV_D3D12_PROBE_FAIL is set", 0}}) {
    ScopedEnv fail("HV_D3D12_PROBE_FAIL", c.probeFail ? std::optional<std::string>(c.probeFail) : std::nullopt);
    std::string reason;
    EXPECT_FALSE(ProbeD3d12(reason));
    EXPECT_EQ(reason, c.reason);
    EXPECT_FALSE(std::filesystem::exists(dir / "d3d12-starting.txt"));
  }
  // The path is kept for the whole process, so it is cleared before the scratch folder it points
  // into goes away.
  SetD3d12StartMarkerPath({});
  // Two probes, one line: the failure forced by the variable is not logged.
  EXPECT_THAT(log.Texts("rendering api: "),
              ElementsAre("rendering api: DirectX 12 cannot run here: DirectX 12 exists only on Windows"));
}

TEST(RenderingApiQuestion, ResultsOfTheBox) {
  struct Case {
    std::optional<int> pressed;
    int result;
    int answer;
  };
  // The box gives nullopt when it brought no result, -1 when it was closed, else the button. The
  // result tells these apart as 0, 1 and 2, and the answer is set only for a button: -1 gives
  // result 1 with answer 0.
  for (const Case c : {Case{std::nullopt, 0, 0}, Case{-1, 1, 0}, Case{1, 2, 1}, Case{2, 2, 2}}) {
    int answer = 0;
    std::string seenTitle;
    const int result = AskRenderingApi("Rendering API", "Which?", answer, [&](const std::string& title,
                                                                               const std::string&) {
      seenTitle = title;
      return c.pressed;
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(seenTitle, "Rendering API");
  }
}

TEST(RenderingApiQuestion, AskedOnlyAtAFirstStartThatCanRunDirectX12) {
  struct Case {
    const char* name;
    bool headless;
    const char* backend;
    bool asked;
    const char* noQuestion;
    D3d12Probe probe;
    bool shown;
  };
  // The first row is a start that asks; each later row changes one thing in it. "10" switches the
  // question off although it contains a 0, while "0" counts like a variable that is not set.
  const Case cases[] = {
      {"first start", false, "", false, nullptr, ProbeYes, true},
      {"headless", true, "", false, nullptr, ProbeYes, false},
      {"--backend vulkan", false, "vulkan", false, nullptr, ProbeYes, false},
      {"asked before", false, "", true, nullptr, ProbeYes, false},
      {"switched off", false, "", false, "1", ProbeYes, false},
      {"switched off by 10", false, "", false, "10", ProbeYes, false},
      {"0 does not switch it off", false, "", false, "0", ProbeYes, true},
      {"cannot run", false, "", false, nullptr, ProbeNo, false},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    ScopedEnv env("HV_NO_RENDERING_API_QUESTION",
                  c.noQuestion ? std::optional<std::string>(c.noQuestion) : std::nullopt);
    SetD3d12Probe(c.probe);
    Options options;
    options.headless = c.headless;
    options.backend = c.backend;
    Settings settings;
    settings.display.rendering_api_asked = c.asked;
    int boxes = 0;
    const bool shown = AskRenderingApiAtFirstStart(options, settings, dir / "hv.ini",
                                                   [&](const std::string&, const std::string&) {
                                                     ++boxes;
                                                     return std::optional<int>(1);
                                                   });
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_EQ(boxes, c.shown ? 1 : 0) << c.name;
    EXPECT_EQ(std::filesystem::exists(dir / "hv.ini"), c.shown) << c.name;
    // A start that does not ask must not use the question up: after a headless run, the next
    // normal start can still ask.
    if (!c.shown) { EXPECT_EQ(settings.display.rendering_api_asked, c.asked) << c.name; }
  }
}

TEST(RenderingApiQuestion, AnswersAndTheirEffectOnHvIni) {
  struct Case {
    std::optional<int> pressed;
    const char* apiAfter;
    bool askedAfter;
    const char* line;
  };
  // Closing the box counts as an answer and keeps Vulkan, so the question does not return. Only a
  // box without a result leaves the flag unset and hv.ini unwritten.
  const Case cases[] = {
      {1, "d3d12", true, "info rendering api: first start question answered (d3d12)"},
      {2, "vulkan", true, "info rendering api: first start question answered (vulkan)"},
      {-1, "vulkan", true, "info rendering api: first start question closed (vulkan)"},
      {std::nullopt, "vulkan", false, nullptr},  // asked again next start
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    GuardLog log;
    SetD3d12Probe(ProbeYes);
    Options options;
    Settings settings;
    AskRenderingApiAtFirstStart(options, settings, dir / "hv.ini",
                                [&](const std::string&, const std::string&) { return c.pressed; });
    EXPECT_EQ(settings.display.rendering_api, c.apiAfter);
    EXPECT_EQ(settings.display.rendering_api_asked, c.askedAfter);
    if (c.line) {
      // Read back from disk, because the next start sees only the file and not the settings in
      // memory.
      const Settings saved = LoadedSettings(dir / "hv.ini");
      EXPECT_EQ(saved.display.rendering_api, c.apiAfter);
      EXPECT_TRUE(saved.display.rendering_api_asked);
      EXPECT_EQ(log.Count(c.line), 1);
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir / "hv.ini"));
      EXPECT_EQ(log.Count("first start question"), 0);
    }
  }
}

}  // namespace
}  // namespace hv
