#include "app/panels/upscaling_panel.h"

#include <gtest/gtest.h>

#include <imgui.h>

#include "app/panels/fake_upscale_source.h"
#include "support/imgui/headless_imgui.h"
#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

using test::FakeFrameGeneration;
using test::FakeUpscaleSource;

constexpr const char* kNeedsUpscaler = "needs an upscaler (native AA works)";

TEST(UpscalingPanelRules, OffGreysTheModeRowsAndEveryFrameGeneration) {
  FakeFrameGeneration fsr, metal, xess;
  FakeUpscaleSource source;
  source.fsr = &fsr;
  source.metalfx = &metal;
  source.xess = &xess;
  source.dlssgProbe = true;
  UpscaleSelection selection;
  selection.upscaler = 0;
  selection.quality = 5;
  const UpscalingPanelRules rules = MakeUpscalingPanelRules(selection, source);
  EXPECT_TRUE(rules.upscalerOff);  // quality, scale, sharpness and model greyed
  EXPECT_FALSE(rules.sharpnessEnabled);
  EXPECT_TRUE(rules.showRenderScale);  // shown (greyed) in Custom
  for (const FrameGenerationRow& row : rules.frameGeneration) EXPECT_FALSE(row.usable) << row.label;
  EXPECT_EQ(rules.frameGeneration[0].reason, kNeedsUpscaler);
  EXPECT_EQ(rules.frameGeneration[1].reason, "needs an upscaler");  // MetalFX while Off
  EXPECT_EQ(rules.frameGeneration[2].reason, "needs an upscaler");  // DLSS: the probe is fine
  EXPECT_EQ(rules.frameGeneration[3].reason, kNeedsUpscaler);
  EXPECT_EQ(rules.status, "Off: the image is rendered at the display resolution as in the original.");
}

TEST(UpscalingPanelRules, AUsableUpscalerGreysNothingBelowIt) {
  FakeFrameGeneration fsr, xess;
  FakeUpscaleSource source;
  source.fsr = &fsr;
  source.xess = &xess;
  source.dlssgProbe = true;
  UpscaleSelection selection;
  selection.upscaler = 1;  // AMD FSR 3
  const UpscalingPanelRules rules = MakeUpscalingPanelRules(selection, source);
  EXPECT_FALSE(rules.upscalerOff);
  EXPECT_TRUE(rules.sharpnessEnabled);
  EXPECT_FALSE(rules.showDlssModel);
  EXPECT_TRUE(rules.frameGeneration[0].usable);
  EXPECT_TRUE(rules.frameGeneration[2].usable);
  EXPECT_TRUE(rules.frameGeneration[3].usable);
  EXPECT_EQ(rules.frameGeneration[1].reason, "needs the MetalFX upscaler");
}

TEST(UpscalingPanelRules, FrameGenerationReasons) {
  struct Case {
    int upscaler;
    bool fsrObject, fsrAvailable, xessObject, dlssgProbe;
    const char* fsrReason;
    const char* dlssgReason;
    const char* xessReason;
  };
  const Case cases[] = {
      {4, true, true, true, true, kNeedsUpscaler, "", kNeedsUpscaler},  // Spatial counts as none (not for DLSS)
      {2, false, true, false, false, "not built into this executable", "no NVIDIA GPU", "Windows only"},
      {2, true, false, false, false, "driver too old", "no NVIDIA GPU", "Windows only"},
  };
  for (const Case& c : cases) {
    FakeFrameGeneration fsr, xess;
    fsr.available = c.fsrAvailable;
    FakeUpscaleSource source;
    source.fsr = c.fsrObject ? &fsr : nullptr;
    source.xess = c.xessObject ? &xess : nullptr;
    source.dlssgProbe = c.dlssgProbe;
    UpscaleSelection selection;
    selection.upscaler = c.upscaler;
    const UpscalingPanelRules rules = MakeUpscalingPanelRules(selection, source);
    EXPECT_EQ(rules.frameGeneration[0].reason, c.fsrReason) << c.upscaler;
    EXPECT_EQ(rules.frameGeneration[2].reason, c.dlssgReason) << c.upscaler;
    EXPECT_EQ(rules.frameGeneration[3].reason, c.xessReason) << c.upscaler;
  }
}

TEST(UpscalingPanelRules, UnusableUpscalersCarryTheirReasonsInTheOfferedOrder) {
  FakeUpscaleSource source;
  source.unusable = {{2, "NVIDIA DLSS exists only on Windows"}, {5, "needs RDNA 4"}};
  const UpscalingPanelRules rules = MakeUpscalingPanelRules(UpscaleSelection{}, source);
  ASSERT_EQ(rules.upscalers.size(), 4u);
  EXPECT_EQ(rules.upscalers[0].kind, 1);
  EXPECT_EQ(rules.upscalers[1].kind, 5);
  EXPECT_EQ(rules.upscalers[2].kind, 2);
  EXPECT_EQ(rules.upscalers[3].kind, 3);
  EXPECT_TRUE(rules.upscalers[0].usable);
  EXPECT_FALSE(rules.upscalers[1].usable);
  EXPECT_EQ(rules.upscalers[1].reason, "needs RDNA 4");
  EXPECT_EQ(rules.upscalers[2].reason, "NVIDIA DLSS exists only on Windows");
}

TEST(UpscalingPanelRules, MultiplierPreviewIsClampedAndItemsFollowTheLargestMultiplier) {
  EXPECT_EQ(MultiplierPreview(5), "4x");
  EXPECT_EQ(MultiplierPreview(1), "2x");
  EXPECT_EQ(MultiplierPreview(3), "3x");
  FakeUpscaleSource source;
  source.dlssgMultiplier = 3;
  UpscaleSelection selection;
  selection.upscaler = 2;
  selection.frameGeneration = 2;
  selection.frameMultiplier = 5;
  const UpscalingPanelRules rules = MakeUpscalingPanelRules(selection, source);
  EXPECT_TRUE(rules.dlssgChecked);
  EXPECT_EQ(rules.multiplierPreview, "4x");
  EXPECT_TRUE(rules.multiplierUsable[0]);
  EXPECT_TRUE(rules.multiplierUsable[1]);
  EXPECT_FALSE(rules.multiplierUsable[2]);  // 4x greyed above the largest
  EXPECT_TRUE(rules.showDlssModel);
}

TEST(UpscalingPanelRules, QualityItemsAndStatusLines) {
  EXPECT_EQ(QualityItemText(0), "Native AA (100%)");
  EXPECT_EQ(QualityItemText(1), "Quality (67%)");
  EXPECT_EQ(QualityItemText(4), "Ultra performance (33%)");
  EXPECT_FLOAT_EQ(UpscaleDivisor(5, 0.5f), 2.0f);
  EXPECT_FLOAT_EQ(UpscaleDivisor(5, 0.1f), 4.0f);
  EXPECT_FLOAT_EQ(UpscaleDivisor(5, 1.5f), 1.0f);

  FakeUpscaleSource source;
  UpscaleSelection selection;
  selection.upscaler = 3;
  source.status = {true, 1280, 720, 1920, 1080, 0.8f, {}};
  EXPECT_EQ(MakeUpscalingPanelRules(selection, source).status, "Rendering 1280x720, output 1920x1080, upscaler 0.80 ms");
  source.status = {false, 0, 0, 0, 0, 0.0f, "not built into this executable"};
  EXPECT_EQ(MakeUpscalingPanelRules(selection, source).status, "Not active: not built into this executable");
  source.status = {};
  EXPECT_EQ(MakeUpscalingPanelRules(selection, source).status, "");
}

// The drawn section in a context without backends: a frame without input
// changes nothing; activating a usable checkbox changes the selection and
// is reported; a greyed one cannot be activated.
TEST(UpscalingPanelDraw, ReportsAChangeOnlyWhenAWidgetChangedTheSelection) {
  test::HeadlessImGui imgui;
  FakeFrameGeneration fsr;
  FakeUpscaleSource source;
  source.fsr = &fsr;
  UpscaleSelection selection;
  selection.upscaler = 1;
  bool changed = true;
  const auto frame = [&] {
    imgui.Frame([&] {
      ImGui::Begin("Panel");
      changed = DrawUpscalingPanel(selection, source);
      ImGui::End();
    });
  };
  frame();
  EXPECT_FALSE(changed);
  ASSERT_TRUE(imgui.Activate("Panel", "Frame generation (FSR 3)"));
  frame();
  EXPECT_TRUE(changed);
  EXPECT_EQ(selection.frameGeneration, 1);

  selection.upscaler = 0;  // Off: the checkbox is greyed
  selection.frameGeneration = 0;
  frame();
  ASSERT_TRUE(imgui.Activate("Panel", "Frame generation (FSR 3)"));
  frame();
  EXPECT_FALSE(changed);
  EXPECT_EQ(selection.frameGeneration, 0);
}

TEST(UpscaleHostStandIn, NamesAndReasons) {
  EXPECT_STREQ(UpscalerDisplayName(0), "Off");
  EXPECT_STREQ(UpscalerDisplayName(5), "AMD FSR 4");
  EXPECT_STREQ(UpscalerDisplayName(9), "Off");
  std::string reason;
  EXPECT_FALSE(UpscaleHost::Instance().UpscalerUsable(1, reason));
  EXPECT_EQ(reason, "not built into this executable");
  EXPECT_EQ(UpscaleHost::Instance().GetFsrFrameGeneration(), nullptr);
}

}  // namespace
}  // namespace hv
