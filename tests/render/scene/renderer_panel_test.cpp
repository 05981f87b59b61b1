/*
 * Checks the renderer's debug panel at two levels: as a table of rows and as drawn ImGui widgets.
 * The layout tests need neither a scene nor ImGui, and compare labels, line breaks and the toggle
 * each row points at, with and without a ray tracer. The drawing tests share a fixture that runs
 * the panel of an uninitialised scene in a headless ImGui. There a widget is activated first and
 * its effect on the scene is read after a further frame, because the panel's code runs inside the
 * frame.
 */
#include "render/scene/renderer_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/scene/scene_renderer.h"
#include "support/imgui/headless_imgui.h"

namespace hv {
namespace {

// Keeps the row order and copies the labels into strings, so a whole layout is compared by text in
// one step.
std::vector<std::string> Labels(const std::vector<RendererPanelRow>& rows) {
  std::vector<std::string> out;
  for (const RendererPanelRow& row : rows) out.emplace_back(row.label);
  return out;
}

TEST(RendererPanel, WidgetsTopToBottom) {
  const std::vector<RendererPanelRow> rows = RendererPanelLayout(false);
  EXPECT_EQ(Labels(rows),
            (std::vector<std::string>{"debug view", "ev %.2f exposure %.5f luminance %.4f", "gpu %.2f ms cpu %.2f ms",
                                      "post %.2f ms", "%u draws, %u lights, %u probes, %u shadow views", "lights", "probes",
                                      "shadows", "occlusion", "bloom", "color lut", "fxaa", "dof", "grain",
                                      "distortion", "blur", "mirrors", "quon atmosphere", "local reflections",
                                      "motion blur", "eye adaptation", "reset exposure"}));
  // Rows of checkboxes: each row's first widget starts a line.
  std::string lineStarts;
  for (const RendererPanelRow& row : rows) {
    // A row without sameLine begins a new line. "probes" is missing from the expected text because
    // it sits beside "lights"; the bar keeps neighbouring labels apart.
    if (!row.sameLine) lineStarts += std::string(row.label) + "|";
  }
  EXPECT_EQ(lineStarts,
            "debug view|ev %.2f exposure %.5f luminance %.4f|gpu %.2f ms cpu %.2f ms|"
            "post %.2f ms|%u draws, %u lights, %u probes, %u shadow views|lights|bloom|grain|quon atmosphere|eye adaptation|"
            "reset exposure|");
}

TEST(RendererPanel, RayTracingRowOnlyWithARayTracer) {
  const std::vector<std::string> labels = Labels(RendererPanelLayout(true));
  const std::vector<std::string> rt{"ray traced shadows", "soft", "reflections", "ambient occlusion",
                                    "contact shadows"};
  ASSERT_GE(labels.size(), 14u);
  // Without a ray tracer "occlusion" is row 8 and "bloom" row 9. The five ray tracing rows go in
  // between as 9 to 13, moving "bloom" to 14. A row added above them shifts all these indices.
  EXPECT_EQ(std::vector<std::string>(labels.begin() + 9, labels.begin() + 14), rt);
  EXPECT_EQ(labels[14], "bloom");
}

TEST(RendererPanel, ToggleRowsEditTheirOwnToggle) {
  RendererToggles toggles;
  for (const RendererPanelRow& row : RendererPanelLayout(false)) {
    // Texts, the view combo and the reset button edit no toggle and carry a null member pointer,
    // which must not be applied to the object below.
    if (row.toggle == nullptr) continue;
    toggles.*row.toggle = 0;
  }
  // The layout has sixteen checkboxes for these sixteen zeros. If two rows pointed at the same
  // member, another toggle would keep its default of 1 and the comparison would fail.
  const RendererToggles allOff{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(toggles, allOff);  // every toggle has a row
}

// Both helpers draw the same panel; FrameText also returns the text of that frame. The ImGui
// context is declared before the scene, so it is built first and destroyed last.
class RendererPanelDraw : public ::testing::Test {
 protected:
  std::string FrameText() { return imgui.FrameText([&] { scene.DrawDebugPanel(); }); }
  void Frame() { imgui.Frame([&] { scene.DrawDebugPanel(); }); }
  test::HeadlessImGui imgui{1280.0f, 2000.0f};
  SceneRenderer scene;
};

TEST_F(RendererPanelDraw, ResetExposureClearsSettled) {
  scene.exposureSettled = true;
  // A frame with no input must leave the flag alone, which shows that the later change comes from
  // the button and not from drawing.
  Frame();
  EXPECT_TRUE(scene.exposureSettled);
  ASSERT_TRUE(imgui.Activate("Renderer", "reset exposure"));
  Frame();
  EXPECT_FALSE(scene.exposureSettled);
}

// Adaptation starts on, so the first activation turns it off and must keep the settled exposure.
// Just the step from 0 to 1 makes the exposure settle afresh.
TEST_F(RendererPanelDraw, EyeAdaptationClearsSettledOnlyWhenTurnedOn) {
  scene.exposureSettled = true;
  Frame();
  ASSERT_TRUE(imgui.Activate("Renderer", "eye adaptation"));
  Frame();  // turned off
  EXPECT_EQ(scene.renderOptions.toggles.adaptation, 0);
  EXPECT_TRUE(scene.exposureSettled);
  ASSERT_TRUE(imgui.Activate("Renderer", "eye adaptation"));
  Frame();  // on again
  EXPECT_EQ(scene.renderOptions.toggles.adaptation, 1);
  EXPECT_FALSE(scene.exposureSettled);
}

TEST_F(RendererPanelDraw, CheckboxesEditTheTogglesAndTheTextsShowTheFrame) {
  scene.ev = -2.0f;
  Frame();
  ASSERT_TRUE(imgui.Activate("Renderer", "motion blur"));
  Frame();
  EXPECT_EQ(scene.renderOptions.toggles.motionblur, 0);
  // The panel's two blurs are independent, unlike the word "motionblur" in HV_RENDER_OFF, which
  // switches both off.
  EXPECT_EQ(scene.renderOptions.toggles.blur, 1);
  const std::string text = FrameText();
  EXPECT_NE(text.find(test::Squeezed("ev -2.00 exposure")), std::string::npos);
  // The scene was never initialised or rendered, so its counts and times are all zero, while ev
  // shows the value set above.
  EXPECT_NE(text.find(test::Squeezed("0 draws, 0 lights, 0 probes, 0 shadow views")), std::string::npos);
  // The post chain by its passes, each named with its time.
  EXPECT_NE(text.find(test::Squeezed("post 0.00 ms tone map 0.00 ms FXAA 0.00 ms grading 0.00 ms")),
            std::string::npos);
  EXPECT_NE(text.find(test::Squeezed("depth of field 0.00 ms other 0.00 ms")), std::string::npos);
  EXPECT_EQ(text.find(test::Squeezed("ray traced shadows")), std::string::npos);  // no ray tracer
}

}  // namespace
}  // namespace hv
