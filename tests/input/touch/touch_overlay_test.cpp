// The touch controls' overlay in a Dear ImGui frame: the five controls'
// labels (TAB only in d-pad mode), nothing while a real pad has hidden it,
// and a stick finger's ring and knob added to the drawing.
#include <gtest/gtest.h>

#include <imgui.h>

#include "input/touch/touch_controls.h"
#include "support/imgui/headless_imgui.h"

namespace hv {
namespace {

using Kind = TouchEvent::Kind;

struct OverlayRig {
  test::HeadlessImGui imgui{1280.0f, 720.0f};
  TouchControls touch{[](const TouchPadState&) {}};
  OverlayRig() { touch.SetWindow(1280.0f, 720.0f, {}); }
  std::string Text() {
    return imgui.FrameText([this] { touch.DrawOverlay(ImGui::GetForegroundDrawList(), 1280.0f, 720.0f); });
  }
  int Vertices() {
    imgui.Frame([this] { touch.DrawOverlay(ImGui::GetForegroundDrawList(), 1280.0f, 720.0f); });
    const ImDrawData* data = ImGui::GetDrawData();
    int count = 0;
    for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i) count += data->CmdLists[i]->VtxBuffer.Size;
    return count;
  }
};

TEST(TouchOverlay, DrawsTheControlsAndTabOnlyInDpadMode) {
  OverlayRig rig;
  EXPECT_EQ(rig.Text(), "XOZOOMIIPC");
  rig.touch.SetDpadMode(true);
  EXPECT_EQ(rig.Text(), "XOZOOMIIPCTAB");
}

TEST(TouchOverlay, HiddenByARealPadAndWithoutAList) {
  OverlayRig rig;
  rig.touch.HandleEvent({Kind::kRealPadUse, 0, 0.0f, 0.0f});
  EXPECT_EQ(rig.Vertices(), 0);
  rig.touch.HandleEvent({Kind::kFingerDown, 1, 0.2f, 0.5f});  // a finger brings it back
  EXPECT_GT(rig.Vertices(), 0);
  rig.imgui.Frame([&] { rig.touch.DrawOverlay(nullptr, 1280.0f, 720.0f); });  // no list: nothing, no crash
}

TEST(TouchOverlay, AStickFingerDrawsItsRingAndKnobInPlaceOfTheHint) {
  OverlayRig rig;
  const int idle = rig.Vertices();  // the controls and the stick's hint ring
  rig.touch.HandleEvent({Kind::kFingerDown, 1, 0.2f, 0.5f});
  rig.touch.HandleEvent({Kind::kFingerMotion, 1, 0.3f, 0.5f});
  EXPECT_GT(rig.Vertices(), idle);
}

}  // namespace
}  // namespace hv
