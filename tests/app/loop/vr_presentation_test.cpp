// A VR frame's order over a recording host: the virtual screen at 1920 x
// 1080 with the UI, the stereo eyes with their suffixed captures, the left
// eye alone presented and mirrored, time advancing once per frame, and
// frames the runtime refuses still ended.
#include "app/loop/vr_presentation.h"
#include "app/loop/idle_frame_phases.h"
#include "render/output/renderer.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

namespace hv {
namespace {

struct Host : VrFrameHost {
  bool screen = false, begin = true, presentOk = true, eye1Fails = false;
  int eyeFrames = 0;
  std::vector<std::string> calls;
  void Call(std::string c) { calls.push_back(std::move(c)); }
  bool UsesVirtualScreen() override { return screen; }
  bool BeginScreenFrame() override {
    Call("begin screen");
    return begin;
  }
  void EndScreenFrame() override { Call("end screen"); }
  bool BeginStereoFrame(double, bool) override {
    Call("begin stereo");
    return begin;
  }
  void EndStereoFrame() override { Call("end stereo"); }
  void SkipFrame() override { Call("skip"); }
  std::pair<int, int> EyeRenderSize() override { return {1600, 1000}; }
  void RequestRenderSize(int w, int h) override { Call(fmt::format("size {}x{}", w, h)); }
  bool BeginFrame(bool present) override {
    Call(present ? "begin frame presenting" : "begin frame");
    if (present && !presentOk) return false;
    return !(eye1Fails && !present && ++eyeFrames == 2);
  }
  void BuildScene(bool head) override { Call(head ? "build head" : "build"); }
  void Effects(float aspect) override { Call(fmt::format("effects {:.4f}", aspect)); }
  void SetEyeIndex(int eye) override { Call(fmt::format("eye {}", eye)); }
  void Render(int view, double seconds) override { Call(fmt::format("render {} {:.3f}", view, seconds)); }
  void SetOutputInputs(int view, bool mirror, bool ui) override {
    Call(fmt::format("output {}{}{}", view, mirror ? " mirror" : "", ui ? " ui" : ""));
  }
  void EndFrame(bool present) override { Call(present ? "end frame presenting" : "end frame"); }
  void ReseedExposureIfChanged() override { Call("reseed"); }
  void SaveShots(std::string_view suffix) override { Call("shots '" + std::string(suffix) + "'"); }
  void TraceStereo() override { Call("trace"); }
};

TEST(VrPresentation, VirtualScreen) {
  Host host;
  host.screen = true;
  PresentVrFrame(host, true, 0.016, false, false);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"begin screen", "size 1920x1080", "begin frame presenting", "build",
                                                  "effects 1.7778", "eye -1", "render -1 0.016", "output -1 ui",
                                                  "end frame presenting", "reseed", "shots ''", "end screen"}));
}

TEST(VrPresentation, StereoEyes) {
  Host host;
  PresentVrFrame(host, true, 0.016, false, true);
  EXPECT_EQ(host.calls,
            (std::vector<std::string>{"begin stereo", "size 1600x1000", "build head", "effects 1.6000",
                                      "begin frame presenting", "eye 0", "render 0 0.016", "output 0 mirror",
                                      "end frame presenting", "shots '_left'", "begin frame", "eye 1",
                                      "render 1 0.000", "output 1", "end frame", "shots '_right'", "eye -1", "reseed",
                                      "end stereo", "trace"}));
}

TEST(VrPresentation, RefusedFramesAndFailedEyesStillEndTheFrame) {
  Host refused;
  refused.begin = false;
  PresentVrFrame(refused, true, 0.016, false, false);
  EXPECT_EQ(refused.calls, (std::vector<std::string>{"begin stereo", "skip"}));

  Host screen;
  screen.screen = true;
  screen.begin = false;
  PresentVrFrame(screen, true, 0.016, false, false);
  EXPECT_EQ(screen.calls, (std::vector<std::string>{"begin screen", "skip"}));

  // Presenting fails: the eye falls back to an off-screen frame, not presented.
  Host fallback;
  fallback.presentOk = false;
  fallback.eye1Fails = true;
  PresentVrFrame(fallback, true, 0.016, false, false);
  const std::vector<std::string> tail(fallback.calls.begin() + 4, fallback.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"begin frame presenting", "begin frame", "eye 0", "render 0 0.016",
                                            "output 0 mirror", "end frame", "shots '_left'", "begin frame", "eye -1",
                                            "reseed", "end stereo"}));
}

// A host on a renderer: each view's output inputs become the renderer's VR
// copy request with the view's runtime image, the HUD layer's image for the
// first eye alone and the UI in the picture on the virtual screen; what the
// renderer holds at each EndFrame is noted.
struct RendererHost : Host {
  Renderer renderer;
  xr::VrTarget left, right, hud, screenTarget;
  struct Ended {
    const xr::VrTarget* eye;
    const xr::VrTarget* hud;
    bool request, ui;
    bool operator==(const Ended&) const = default;
  };
  std::vector<Ended> ended;
  void SetOutputInputs(int view, bool mirror, bool ui) override {
    Host::SetOutputInputs(view, mirror, ui);
    SetVrOutputInputs(renderer, view < 0 ? &screenTarget : view == 0 ? &left : &right, mirror ? &hud : nullptr, ui);
  }
  void EndFrame(bool present) override {
    Host::EndFrame(present);
    ended.push_back({renderer.vrEyeTarget, renderer.vrHudTarget, renderer.vrCopyRequested, renderer.vrHudInPicture});
    renderer.vrCopyRequested = false;  // as the renderer's EndFrame takes them
    renderer.vrEyeTarget = renderer.vrHudTarget = nullptr;
  }
};

TEST(VrPresentation, EachViewEndsWithItsCopyTargets) {
  RendererHost stereo;
  PresentVrFrame(stereo, true, 0.016, false, false);
  EXPECT_EQ(stereo.ended, (std::vector<RendererHost::Ended>{{&stereo.left, &stereo.hud, true, false},
                                                            {&stereo.right, nullptr, true, false}}));
  RendererHost screen;
  screen.screen = true;
  PresentVrFrame(screen, true, 0.016, false, false);
  EXPECT_EQ(screen.ended, (std::vector<RendererHost::Ended>{{&screen.screenTarget, nullptr, true, true}}));
}

// A windowed run whose presentation step is the program's choice: the VR
// view when one exists, else the normal view.
struct VrRun : test::IdleFramePhases {
  VrFrameHost* vr = nullptr;
  std::vector<std::string> calls;
  std::uint64_t frame = 0;

  bool Head(std::uint64_t f, bool&) {
    frame = f;
    return true;
  }
  void View(const game::TickBlend*, float) { calls.push_back("view"); }
  FramePresent Present(std::uint64_t, bool) {
    return PresentThroughVrOr(vr, true, 1.0 / 60.0, false, false, [this] {
      calls.push_back("normal view");
      return FramePresent::kShown;
    });
  }
  bool StopRequested() const { return frame >= 2; }
  bool LogStop(std::uint64_t) { return true; }
};

FrameLoopConfig Windowed() {
  FrameLoopConfig c;
  c.window = true;
  return c;
}

TEST(VrPresentationInTheLoop, AVrViewReplacesTheNormalViewEachFrame) {
  Host host;
  VrRun run;
  run.vr = &host;
  FrameLoop<VrRun> loop(run, Windowed());
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_EQ(run.calls, (std::vector<std::string>{"view", "view", "view"}));
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "begin stereo"), 3);
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "end stereo"), 3);
  EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "render 0 0.017"), 3) << "the eyes after each view";
}

TEST(VrPresentationInTheLoop, WithoutAVrViewTheNormalViewPresents) {
  VrRun run;  // this build's VR host never has a view
  FrameLoop<VrRun> loop(run, Windowed());
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_EQ(run.calls, (std::vector<std::string>{"view", "normal view", "view", "normal view", "view", "normal view"}));
}

}  // namespace
}  // namespace hv
