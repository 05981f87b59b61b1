// The touch controls' overlay in a Dear ImGui frame: the five controls'
// labels (TAB only in d-pad mode), nothing while a real pad has hidden it,
// and a stick finger's ring and knob added to the drawing.
#include <algorithm>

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

// The drawing's extent: the smallest and largest x and y of its vertices.
struct Extent {
  float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
};
Extent DrawnExtent(test::HeadlessImGui& imgui, TouchControls& touch, float width, float height) {
  imgui.Frame([&] { touch.DrawOverlay(ImGui::GetForegroundDrawList(), width, height); });
  Extent e;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i) {
    for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) {
      e.minX = std::min(e.minX, v.pos.x);
      e.minY = std::min(e.minY, v.pos.y);
      e.maxX = std::max(e.maxX, v.pos.x);
      e.maxY = std::max(e.maxY, v.pos.y);
    }
  }
  return e;
}

// The overlay follows the size it is drawn at, before any touch and after a
// resize: the controls lie inside the window (or the safe area it was
// given), and a tap on the drawn X presses it.
TEST(TouchOverlay, TheControlsFollowTheSizeTheyAreDrawnAt) {
  struct Case {
    const char* what;
    bool setWindow;
    SafeArea safe;
    float width, height;  // drawn at
    float right;          // no vertex beyond
  };
  const Case cases[] = {
      {"drawn before any touch", false, {}, 1280.0f, 720.0f, 1280.0f},
      {"drawn after a smaller window", true, {}, 640.0f, 360.0f, 640.0f},
      {"drawn after a larger window", true, {}, 1920.0f, 1080.0f, 1920.0f},
      {"a given safe area is kept", true, {0.0f, 0.0f, 1000.0f, 720.0f}, 1280.0f, 720.0f, 1000.0f},
  };
  for (const Case& c : cases) {
    test::HeadlessImGui imgui{1280.0f, 720.0f};
    TouchPadState pad;
    TouchControls touch{[&pad](const TouchPadState& p) { pad = p; }};
    if (c.setWindow) touch.SetWindow(1280.0f, 720.0f, c.safe);
    const Extent e = DrawnExtent(imgui, touch, c.width, c.height);
    EXPECT_GE(e.minX, 0.0f) << c.what;
    EXPECT_GE(e.minY, 0.0f) << c.what;
    EXPECT_LE(e.maxX, c.right) << c.what;
    EXPECT_LE(e.maxY, c.height) << c.what;
    EXPECT_GT(e.maxX, 0.5f * c.right) << c.what << ": the right-hand controls are drawn";

    const SafeArea area = c.safe.width > 0.0f ? c.safe : SafeArea{0.0f, 0.0f, c.width, c.height};
    const TouchControl x = TouchControlsFor(area, c.height)[0];
    touch.HandleEvent({Kind::kFingerDown, 1, x.x / c.width, x.y / c.height});
    EXPECT_TRUE(pad.cross) << c.what;
  }
}

}  // namespace
}  // namespace hv
