/*
 * Checks how LayOutDevOverlay puts one overlay frame together, using a real Dear ImGui context
 * without a window or GPU. Callbacks that note their turn replace the windows, so the list of
 * notes shows which parts were drawn, in which order and with which arguments. A counting backend
 * shows that its NewFrame comes before Dear ImGui's own. The View window is also drawn by itself
 * to read its text.
 */
#include "app/panels/dev_overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "support/imgui/headless_imgui.h"

namespace hv {
namespace {

class CountingBackend final : public DevOverlayBackend {
 public:
  void NewFrame() override {
    ++frames;
    // The backends' frame comes before Dear ImGui's: no frame is open yet.
    frameOpenAtStart = ImGui::GetCurrentContext()->WithinFrameScope;
  }
  int frames = 0;
  // Starts as true so that the check for false fails if NewFrame is not called at all.
  bool frameOpenAtStart = true;
};

// Lays out one overlay frame in the test's context (LayOutDevOverlay opens
// and closes the frame itself).
struct OverlayRun {
  // Declared first, so the context exists before the other members and is destroyed after them.
  test::HeadlessImGui imgui;
  CountingBackend backend;
  std::vector<std::string> parts;
  DevOverlayFrame frame;

  OverlayRun() {
    // The callbacks capture this, so an OverlayRun has to stay where it was built; a copy would
    // still write to the first object's parts.
    frame.touchControls = [this](bool hidden, float w, float h) {
      parts.push_back(std::string("touch ") + (hidden ? "hidden " : "shown ") + std::to_string(int(w)) + "x" +
                      std::to_string(int(h)));
    };
    frame.gameWindow = [this] { parts.push_back("game"); };
    frame.rendererWindow = [this] {
      // Dear ImGui knows a window once it has been begun, so in the first frame finding View here
      // proves that it was laid out earlier in that frame.
      parts.push_back(ImGui::FindWindowByName("View") != nullptr ? "renderer after view" : "renderer");
    };
    frame.settingsWindow = [this] { parts.push_back("settings"); };
  }
};

TEST(DevOverlay, DrawsTheDebugPanelThenTheSettingsWindowInOneFrame) {
  OverlayRun run;
  float exposure = 1.0f;
  run.frame.debugPanelShown = true;
  run.frame.settingsShown = true;
  run.frame.manualExposure = &exposure;
  run.frame.drawCount = 42;
  LayOutDevOverlay(run.frame, run.backend);
  EXPECT_EQ(run.backend.frames, 1);
  EXPECT_FALSE(run.backend.frameOpenAtStart);
  EXPECT_EQ(run.parts, (std::vector<std::string>{"touch hidden 1280x720", "game", "renderer after view", "settings"}));
  EXPECT_TRUE(run.imgui.WindowShown("View"));
  EXPECT_NE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad, 0);
  EXPECT_NE(ImGui::GetDrawData(), nullptr);  // closed with Render
}

TEST(DevOverlay, WithoutTheSettingsWindowGamepadNavigationIsOffAndTheTouchOverlayShown) {
  OverlayRun run;
  // The flag is set beforehand, so the check below shows that the layout clears it.
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
  LayOutDevOverlay(run.frame, run.backend);
  EXPECT_EQ(run.parts, (std::vector<std::string>{"touch shown 1280x720"}));
  EXPECT_EQ(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad, 0);
  EXPECT_FALSE(run.imgui.WindowShown("View"));

  // The notes add up over frames and have to be emptied before the second layout. This time the
  // game's menu alone hides the touch controls.
  run.parts.clear();
  run.frame.gameMenuUp = true;
  LayOutDevOverlay(run.frame, run.backend);
  EXPECT_EQ(run.parts, (std::vector<std::string>{"touch hidden 1280x720"}));
}

TEST(DevOverlay, TheViewWindowShowsTheDrawCountItWasGiven) {
  EXPECT_EQ(ViewWindowDrawsText(0), "0 draws, Tab hides this panel");
  test::HeadlessImGui imgui;
  float exposure = 2.0f;
  // One frame goes ahead of the one that is read, as Dear ImGui may hide or clip a new window
  // while it measures the contents.
  imgui.Frame([&] { DrawViewWindow(&exposure, 1234); });
  const std::string text = imgui.FrameText([&] { DrawViewWindow(&exposure, 1234); });
  EXPECT_NE(text.find(test::Squeezed("1234 draws, Tab hides this panel")), std::string::npos) << text;
  EXPECT_NE(text.find("exposure"), std::string::npos);
}

TEST(DevOverlay, NothingWithoutAContext) {
  CountingBackend backend;
  // The test means something only while no context is current, so a context left behind by another
  // test stops it here. The count of 0 then shows that the layout returned before it called the
  // backend.
  ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
  LayOutDevOverlay(DevOverlayFrame{}, backend);
  EXPECT_EQ(backend.frames, 0);
}

}  // namespace
}  // namespace hv
