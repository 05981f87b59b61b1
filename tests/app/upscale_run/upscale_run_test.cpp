// The DLSS Frame Generation gate end to end: a headless run of hv over the
// synthetic game on lavapipe logs its verdict once, and the settings window's
// upscaling section, asking the program's own upscale source, greys DLSS
// Frame Generation with that reason (also with the failed mark set: the GPU
// rule answers first).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/app.h"
#include "app/dev_panels.h"
#include "app/panels/upscaling_panel.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/imgui/headless_imgui.h"
#include "support/vulkan/vulkan_context.h"
#include "upscale/host/upscale_host.h"
#include "upscale/streamline/streamline.h"

namespace hv::test {
namespace {

constexpr const char* kGpuReason = "needs an NVIDIA GeForce RTX 40 series or newer GPU";
constexpr const char* kVerdict =
    "frame generation: NVIDIA DLSS Frame Generation unavailable: needs an NVIDIA GeForce RTX 40 series or newer GPU";

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class UpscaleRun : public testing::Test {
 protected:
  void SetUp() override {
    RunOptions options;
    options.workDir = dir_.path();
    options.program = std::filesystem::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game";
    const RunResult made = RunProgram({game_.string()}, options);
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  std::string Play(const std::map<std::string, std::optional<std::string>>& extraEnv) {
    RunOptions options{dir_.path()};
    options.env = HeadlessRunEnv(dir_ / "appdata");
    for (const auto& [name, value] : extraEnv) options.env[name] = value;
    options.timeLimitMs = 300000;
    const RunResult result = RunProgram({"--headless", "--game", game_.string(), "--frames", "30"}, options);
    const std::string log = ReadFileText(dir_ / "hv.log");
    EXPECT_EQ(result.exitCode, 0) << result.err << log;
    return log;
  }

  ScratchDir dir_;
  std::filesystem::path game_ = dir_ / "synthetic game";
};

TEST_F(UpscaleRun, HeadlessRunLogsTheDlssFrameGenerationVerdictOnce) {
  const std::string log = Play({});
  EXPECT_EQ(Count(log, std::string(kVerdict) + "\n"), 1u) << log;
}

// Streamline never loads here, so DLSS is never made through it: the run
// has no line of the Streamline DLSS backend.
TEST_F(UpscaleRun, DlssSelectedNeverRunsThroughStreamline) {
  const std::string log = Play({{"HV_UPSCALER", "dlss"}});
  EXPECT_EQ(Count(log, "dlss (streamline): "), 0u) << log;
  EXPECT_EQ(Count(log, "streamline: 2.14.1 loaded"), 0u) << log;
  EXPECT_EQ(Count(log, std::string(kVerdict) + "\n"), 1u) << log;
}

// The process's host on lavapipe without Streamline: the DLSS answer is the
// NGX side's, which this build does not have (and names no file it never
// looks for).
TEST(UpscaleHostDlss, WithoutStreamlineTheAnswerIsTheNgxSidesMissingRuntime) {
  UpscaleHost& host = UpscaleHost::Instance();
  ASSERT_FALSE(streamline::Loaded());
  test::LogCapture log;
  {
    test::TestContext t;
    t.context.contextHooks = &host;
    ASSERT_TRUE(t.Create());
    std::string reason;
    EXPECT_FALSE(host.EnsureBackend(UpscalerKind::Dlss, reason, true));
    EXPECT_EQ(reason, "not built into this executable");
    EXPECT_EQ(host.GetBackend(UpscalerKind::Dlss), nullptr);
    host.Shutdown();
    for (const std::string& e : t.recorder.Take()) ADD_FAILURE() << "validation: " << e;
  }
  EXPECT_EQ(log.LinesStartingWith("upscale: NVIDIA DLSS unavailable: not built into this executable").size(),
            1u);
  EXPECT_TRUE(log.LinesStartingWith("dlss (streamline): ").empty());
  host.dlssgStatus = {};
}

// The program's upscale source over the process's host, attached to a
// lavapipe context the way the renderer attaches it.
TEST(UpscalingSection, GreysDlssFrameGenerationWithTheGatesReason) {
  UpscaleHost& host = UpscaleHost::Instance();
  App app;
  app.upscaleSelection.upscaler = UpscalerKind::Fsr3;
  HeadlessImGui imgui(1280.0f, 2000.0f);
  {
    test::TestContext t;
    t.context.contextHooks = &host;
    ASSERT_TRUE(t.Create());
    const std::unique_ptr<UpscalePanelSource> source = MakeProgramUpscaleSource(app);
    const auto draw = [&] {
      ImGui::Begin("Upscaling section");
      DrawUpscalingPanel(app.upscaleSelection, *source);
      ImGui::End();
    };
    for (bool failed : {false, true}) {
      SCOPED_TRACE(failed ? "failed mark set" : "no failed mark");
      host.SetDlssFrameGenerationFailed(failed);
      const UpscalingPanelRules rules = MakeUpscalingPanelRules(app.upscaleSelection, *source);
      const auto& row = rules.frameGeneration[2];
      EXPECT_EQ(row.label, std::string("DLSS Frame Generation (experimental)"));
      EXPECT_FALSE(row.usable);
      EXPECT_EQ(row.reason, kGpuReason);
      imgui.Frame(draw);
      const std::string text = imgui.FrameText(draw);
      EXPECT_NE(text.find(Squeezed("DLSS Frame Generation (experimental)")), std::string::npos) << text;
      EXPECT_NE(text.find(Squeezed(std::string("(") + kGpuReason + ")")), std::string::npos) << text;
      // Greyed: activating it changes nothing.
      ASSERT_TRUE(imgui.Activate("Upscaling section", "DLSS Frame Generation (experimental)"));
      imgui.Frame(draw);
      EXPECT_EQ(app.upscaleSelection.frameGeneration, FrameGenerationKind::Off);
    }
    host.SetDlssFrameGenerationFailed(false);
    host.Shutdown();
    for (const std::string& e : t.recorder.Take()) ADD_FAILURE() << "validation: " << e;
  }
  host.dlssgStatus = {};
}

}  // namespace
}  // namespace hv::test
