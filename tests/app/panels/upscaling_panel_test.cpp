/*
 * Checks the upscaling section in two layers. MakeUpscalingPanelRules turns a selection and a
 * source's answers into plain data: which rows are usable, the reason for a greyed one and the
 * status line. Most tests compare that data without drawing. The drawing tests then run the
 * section in a headless Dear ImGui context, to see that greyed rows ignore input and that the
 * display names appear. The last test asks the real upscale host for a backend while it has no
 * device.
 */
#include "app/panels/upscaling_panel.h"

#include "upscale/streamline/streamline.h"
#include <gtest/gtest.h>

#include <string>

#include <imgui.h>

#include "app/panels/fake_upscale_source.h"
#include "support/imgui/headless_imgui.h"
#include "upscale/host/upscale_host.h"
#include "upscale/selection/upscale_selection.h"
#include "upscale/streamline/streamline.h"

namespace hv {
namespace {

using test::FakeFrameGeneration;
using test::FakeUpscaleSource;
using UK = UpscalerKind;
using FG = FrameGenerationKind;

// Shared by the FSR and XeSS rows. The MetalFX and DLSS rows use the shorter "needs an upscaler",
// without the hint about native AA.
constexpr const char* kNeedsUpscaler = "needs an upscaler (native AA works)";

// The frame generation rows have a fixed order that these tests index by number: 0 is FSR, 1
// MetalFX, 2 DLSS and 3 XeSS.
TEST(UpscalingPanelRules, OffGreysTheModeRowsAndEveryFrameGeneration) {
  FakeFrameGeneration fsr, metal, xess;
  FakeUpscaleSource source;
  source.fsr = &fsr;
  source.metalfx = &metal;
  source.xess = &xess;
  // With this, all four kinds are available, so the missing upscaler is the one thing left that
  // can grey the rows.
  source.dlssgProbe = true;
  UpscaleSelection selection;
  selection.upscaler = UK::Off;
  selection.quality = UpscaleQuality::Custom;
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
  selection.upscaler = UK::Fsr3;
  const UpscalingPanelRules rules = MakeUpscalingPanelRules(selection, source);
  EXPECT_FALSE(rules.upscalerOff);
  EXPECT_TRUE(rules.sharpnessEnabled);
  EXPECT_FALSE(rules.showDlssModel);
  EXPECT_TRUE(rules.frameGeneration[0].usable);
  EXPECT_TRUE(rules.frameGeneration[2].usable);
  EXPECT_TRUE(rules.frameGeneration[3].usable);
  // Having an upscaler is not enough for this row: it wants MetalFX's own, so it stays greyed
  // under FSR 3.
  EXPECT_EQ(rules.frameGeneration[1].reason, "needs the MetalFX upscaler");
}

TEST(UpscalingPanelRules, FrameGenerationReasons) {
  // The flags describe what the source offers, and the texts are the reasons expected on the FSR,
  // DLSS and XeSS rows. An empty text means that there is no objection.
  struct Case {
    UK upscaler;
    bool fsrObject, fsrAvailable, xessObject, dlssgProbe;
    const char* fsrReason;
    const char* dlssgReason;
    const char* xessReason;
  };
  const Case cases[] = {
      {UK::Spatial, true, true, true, true, kNeedsUpscaler, "", kNeedsUpscaler},  // counts as none (not for DLSS)
      {UK::Dlss, false, true, false, false, "not built into this executable", "no NVIDIA GPU", "Windows only"},
      {UK::Dlss, true, false, false, false, "driver too old", "no NVIDIA GPU", "Windows only"},
  };
  // The first case offers everything, so its reasons come from the spatial upscaler alone. The
  // second has no FSR object, which makes its available flag irrelevant. In the third the object
  // exists but declines, and its own reason is shown.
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
    EXPECT_EQ(rules.frameGeneration[0].reason, c.fsrReason) << UpscalerName(c.upscaler);
    EXPECT_EQ(rules.frameGeneration[2].reason, c.dlssgReason) << UpscalerName(c.upscaler);
    EXPECT_EQ(rules.frameGeneration[3].reason, c.xessReason) << UpscalerName(c.upscaler);
  }
}

TEST(UpscalingPanelRules, UnusableUpscalersCarryTheirReasonsInTheOfferedOrder) {
  FakeUpscaleSource source;
  // The map is looked up by kind, so the order of its entries has no influence on the order of the
  // offered list.
  source.unusable = {{UK::Dlss, "NVIDIA DLSS exists only on Windows"}, {UK::Fsr4, "needs RDNA 4"}};
  const UpscalingPanelRules rules = MakeUpscalingPanelRules(UpscaleSelection{}, source);
  // Unusable upscalers stay in the list, greyed and with their reason, instead of being left out.
  ASSERT_EQ(rules.upscalers.size(), 4u);
  EXPECT_EQ(rules.upscalers[0].kind, UK::Fsr3);
  EXPECT_EQ(rules.upscalers[1].kind, UK::Fsr4);
  EXPECT_EQ(rules.upscalers[2].kind, UK::Dlss);
  EXPECT_EQ(rules.upscalers[3].kind, UK::Xess);
  EXPECT_TRUE(rules.upscalers[0].usable);
  EXPECT_FALSE(rules.upscalers[1].usable);
  EXPECT_EQ(rules.upscalers[1].reason, "needs RDNA 4");
  EXPECT_EQ(rules.upscalers[2].reason, "NVIDIA DLSS exists only on Windows");
}

TEST(UpscalingPanelRules, MultiplierPreviewIsClampedAndItemsFollowTheLargestMultiplier) {
  // The preview keeps to the range from 2x to 4x: 5 is shown as 4x and 1 as 2x.
  EXPECT_EQ(MultiplierPreview(5), "4x");
  EXPECT_EQ(MultiplierPreview(1), "2x");
  EXPECT_EQ(MultiplierPreview(3), "3x");
  FakeUpscaleSource source;
  source.dlssgMultiplier = 3;
  UpscaleSelection selection;
  selection.upscaler = UK::Dlss;
  selection.frameGeneration = FG::Dlss;
  selection.frameMultiplier = 5;
  const UpscalingPanelRules rules = MakeUpscalingPanelRules(selection, source);
  EXPECT_TRUE(rules.dlssgChecked);
  // The preview follows the selected 5, clamped to 4x, and not the source's largest multiplier of
  // 3. That limit affects the menu items alone: index 0 is 2x, 1 is 3x and 2 is 4x.
  EXPECT_EQ(rules.multiplierPreview, "4x");
  EXPECT_TRUE(rules.multiplierUsable[0]);
  EXPECT_TRUE(rules.multiplierUsable[1]);
  EXPECT_FALSE(rules.multiplierUsable[2]);  // 4x greyed above the largest
  EXPECT_TRUE(rules.showDlssModel);
}

TEST(UpscalingPanelRules, WithoutStreamlineOnly2xIsUsable) {
  // The runtime never loaded: its maximum stays 1, the menu offers 2x alone.
  FakeUpscaleSource source;
  // Takes the real runtime's answer instead of a chosen number. A maximum of 1 lies below the
  // smallest item, and 2x is still offered.
  source.dlssgMultiplier = static_cast<int>(streamline::DlssgMultiplier());
  UpscaleSelection selection;
  selection.upscaler = UK::Dlss;
  selection.frameGeneration = FG::Dlss;
  const UpscalingPanelRules rules = MakeUpscalingPanelRules(selection, source);
  EXPECT_TRUE(rules.multiplierUsable[0]);
  EXPECT_FALSE(rules.multiplierUsable[1]);
  EXPECT_FALSE(rules.multiplierUsable[2]);
}

TEST(UpscalingPanelRules, QualityItemsAndStatusLines) {
  EXPECT_EQ(QualityItemText(UpscaleQuality::Native), "Native AA (100%)");
  EXPECT_EQ(QualityItemText(UpscaleQuality::Quality), "Quality (67%)");
  EXPECT_EQ(QualityItemText(UpscaleQuality::Balanced), "Balanced (59%)");
  EXPECT_EQ(QualityItemText(UpscaleQuality::UltraPerformance), "Ultra performance (33%)");

  FakeUpscaleSource source;
  UpscaleSelection selection;
  selection.upscaler = UK::Xess;
  // Filled by position: active, render width and height, output width and height, milliseconds,
  // reason. A change to the order of these fields would have to be followed here.
  source.status = {true, 1280, 720, 1920, 1080, 0.8f, {}};
  EXPECT_EQ(MakeUpscalingPanelRules(selection, source).status, "Rendering 1280x720, output 1920x1080, upscaler 0.80 ms");
  source.status = {false, 0, 0, 0, 0, 0.0f, "not built into this executable"};
  EXPECT_EQ(MakeUpscalingPanelRules(selection, source).status, "Not active: not built into this executable");
  // Neither active nor given a reason, so there is nothing to say and the line stays empty.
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
  selection.upscaler = UK::Fsr3;
  // Starts as true, so the first check for false shows that the draw really assigned it.
  bool changed = true;
  // The section draws into whatever window is open, so the test has to supply the Begin and End
  // around it.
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
  EXPECT_EQ(selection.frameGeneration, FG::Fsr3);

  selection.upscaler = UK::Off;  // the checkbox is greyed
  selection.frameGeneration = FG::Off;
  // Draws the row in its greyed state before the activation, so that the input meets a disabled
  // widget.
  frame();
  // True means only that the row was found. That the greyed checkbox ignored the input is shown by
  // the two checks after the next frame.
  ASSERT_TRUE(imgui.Activate("Panel", "Frame generation (FSR 3)"));
  frame();
  EXPECT_FALSE(changed);
  EXPECT_EQ(selection.frameGeneration, FG::Off);
}

// The section's texts come from the name tables: the upscaler and quality
// previews and, for DLSS, the model combo.
TEST(UpscalingPanelDraw, ShowsTheDisplayNames) {
  test::HeadlessImGui imgui;
  FakeUpscaleSource source;
  UpscaleSelection selection;
  const auto text = [&] {
    return imgui.FrameText([&] {
      ImGui::Begin("Panel");
      DrawUpscalingPanel(selection, source);
      ImGui::End();
    });
  };
  const struct {
    UK upscaler;
    UpscaleQuality quality;
    const char* upscalerShown;
    const char* qualityShown;
  } cases[] = {
      {UK::Off, UpscaleQuality::Quality, "Off", "Quality"},
      {UK::Fsr4, UpscaleQuality::UltraPerformance, "AMD FSR 4", "Ultra performance"},
      {UK::Dlss, UpscaleQuality::Native, "NVIDIA DLSS", "Native AA"},
      {UK::Xess, UpscaleQuality::Custom, "Intel XeSS", "Custom"},
  };
  for (const auto& c : cases) {
    selection.upscaler = c.upscaler;
    selection.quality = c.quality;
    // Drawn once and thrown away, so that the layout has settled on the new names before the next
    // frame's text is read.
    text();
    const std::string shown = text();
    EXPECT_NE(shown.find(test::Squeezed(c.upscalerShown)), std::string::npos) << c.upscalerShown << '\n' << shown;
    EXPECT_NE(shown.find(test::Squeezed(c.qualityShown)), std::string::npos) << c.qualityShown << '\n' << shown;
  }
  selection.upscaler = UK::Dlss;
  text();
  EXPECT_NE(text().find(test::Squeezed("DLSS model")), std::string::npos);  // the DLSS row
}

// The host is a single instance for the whole process, so this relies on no other test having
// given it a Vulkan device.
TEST(UpscaleHostWithoutDevice, Reasons) {
  std::string reason;
  EXPECT_FALSE(UpscaleHost::Instance().EnsureBackend(UK::Fsr3, reason, false));
  EXPECT_EQ(reason, "no Vulkan device");
  EXPECT_EQ(UpscaleHost::Instance().GetFsrFrameGeneration(), nullptr);
}

}  // namespace
}  // namespace hv
