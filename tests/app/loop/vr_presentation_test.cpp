// A VR frame's order over a recording VR host and recorded renderer calls:
// the virtual screen at 1920 x 1080 with the UI, the stereo eyes with their
// suffixed captures, the left eye alone presented and given the HUD, time
// advancing once per frame, and frames the view does not draw still ended.
#include "app/loop/vr_presentation.h"
#include "app/loop/exposure_reseed.h"
#include "app/loop/idle_frame_phases.h"
#include "game/date/nerith_date.h"
#include "game/session/game.h"
#include "render/output/renderer.h"
#include "render/scene/fake_frames.h"
#include "support/xr/recording_host.h"
#include "vfs/vfs.h"

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

namespace hv {
namespace {

// The renderer's side, recorded.
struct Calls : VrRenderCalls {
  bool presentOk = true, eye1Fails = false, beginFails = false;
  int eyeFrames = 0;
  std::vector<std::string> calls;
  const xr::VrTarget* lastView = nullptr;
  const xr::VrTarget* lastHud = nullptr;
  void Call(std::string c) { calls.push_back(std::move(c)); }
  void RequestRenderSize(int w, int h) override { Call(fmt::format("size {}x{}", w, h)); }
  bool BeginFrame(bool present) override {
    Call(present ? "begin frame presenting" : "begin frame");
    if (beginFails || (present && !presentOk)) return false;
    return !(eye1Fails && !present && ++eyeFrames == 2);
  }
  void BuildScene(const Camera* head) override { Call(head != nullptr ? "build head" : "build"); }
  void Effects(float aspect) override { Call(fmt::format("effects {:.4f}", aspect)); }
  void SetEyeIndex(int eye) override { Call(fmt::format("eye {}", eye)); }
  void Render(const Camera* camera, double seconds) override {
    Call(fmt::format("render {} {:.3f}", camera != nullptr ? "eye" : "frame", seconds));
  }
  void SetOutputInputs(const xr::VrTarget* view, const xr::VrTarget* hud, bool ui) override {
    lastView = view;
    lastHud = hud;
    Call(fmt::format("output {}x{}{}{}", view != nullptr ? view->width : 0, view != nullptr ? view->height : 0,
                     hud != nullptr ? " hud" : "", ui ? " ui" : ""));
  }
  void EndFrame(bool present) override { Call(present ? "end frame presenting" : "end frame"); }
  void ReseedExposureIfChanged() override { Call("reseed"); }
  void SaveShots(std::string_view suffix) override { Call("shots '" + std::string(suffix) + "'"); }
  void TraceStereo(const VrFrame&) override { Call("trace"); }
};

// A view ready to draw: a frame begun, the head centred, eyes whose
// tangents span 2 by 1.25 on 1600 x 1000 images (drawn at that size), and
// the game of an empty folder.
struct Fixture {
  Vfs vfs;
  game::Game game{vfs, nullptr};
  Settings settings;
  test::xr::RecordingHost host;
  VrView view{host, settings};
  Calls calls;
  Fixture() {
    for (int eye = 0; eye < 2; ++eye) host.views[eye].tangents = {-1.0f, 1.0f, 0.625f, -0.625f};
    host.swapchains[0].width = host.swapchains[1].width = 1600;
    host.swapchains[0].height = host.swapchains[1].height = 1000;
    bool running = true;
    view.BeginVrFrame(running);
    view.centred = true;
    host.calls.clear();
  }
  void Present(bool trace = false) {
    PresentVrFrame(view, game, glm::vec3(0.0f, 1.6f, 0.0f), calls, true, 0.016, false, false, trace);
  }
  // A camera demo's camera or the date: the virtual screen.
  void Screen() { game.date = std::make_unique<game::NerithDate>(nullptr, nullptr, nullptr, nullptr); }
};

TEST(VrPresentation, VirtualScreen) {
  Fixture f;
  f.Screen();
  f.Present();
  EXPECT_EQ(f.calls.calls, (std::vector<std::string>{"size 1920x1080", "begin frame presenting", "build",
                                                     "effects 1.7778", "eye -1", "render frame 0.016",
                                                     "output 1920x1080 ui", "end frame presenting", "reseed",
                                                     "shots ''"}));
  EXPECT_EQ(f.host.calls, (std::vector<std::string>{"acquire 3", "release 3", "end"}));
}

TEST(VrPresentation, StereoEyes) {
  Fixture f;
  f.Present(true);
  EXPECT_EQ(f.calls.calls,
            (std::vector<std::string>{"size 1600x1000", "build head", "effects 1.6000", "begin frame presenting",
                                      "eye 0", "render eye 0.016", "output 1600x1000 hud", "end frame presenting",
                                      "shots '_left'", "begin frame", "eye 1", "render eye 0.000", "output 1600x1000",
                                      "end frame", "shots '_right'", "eye -1", "reseed", "trace"}));
  EXPECT_EQ(f.host.calls, (std::vector<std::string>{"acquire 0", "acquire 1", "acquire 2", "release 0", "release 1",
                                                    "release 2", "end"}));
}

TEST(VrPresentation, RefusedFramesAndUndrawnImagesEndTheFrameEmpty) {
  Fixture refused;
  refused.host.shouldRender = false;
  refused.Present();
  EXPECT_TRUE(refused.calls.calls.empty());
  EXPECT_EQ(refused.host.calls, (std::vector<std::string>{"end empty"}));

  Fixture screen;
  screen.Screen();
  screen.host.shouldRender = false;
  screen.Present();
  EXPECT_TRUE(screen.calls.calls.empty());
  EXPECT_EQ(screen.host.calls, (std::vector<std::string>{"end empty"}));

  // Presenting fails: the eye falls back to an off-screen frame, not
  // presented. The right eye's frame fails too: its image is not drawn, so
  // the frame is not submitted but its images released and ended empty.
  Fixture fallback;
  fallback.calls.presentOk = false;
  fallback.calls.eye1Fails = true;
  fallback.Present(true);
  const std::vector<std::string> tail(fallback.calls.calls.begin() + 3, fallback.calls.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"begin frame presenting", "begin frame", "eye 0", "render eye 0.016",
                                            "output 1600x1000 hud", "end frame", "shots '_left'", "begin frame",
                                            "eye -1", "reseed"}));
  EXPECT_EQ(fallback.host.calls, (std::vector<std::string>{"acquire 0", "acquire 1", "acquire 2", "release 0",
                                                           "release 1", "release 2", "end empty"}));
  EXPECT_EQ(fallback.host.framesSubmitted, 0);
  EXPECT_EQ(fallback.host.acquired, 0);

  // The virtual screen's frame fails: its image is released, nothing shown.
  Fixture undrawn;
  undrawn.Screen();
  undrawn.calls.beginFails = true;
  undrawn.Present();
  EXPECT_EQ(undrawn.calls.calls, (std::vector<std::string>{"size 1920x1080", "begin frame presenting", "begin frame"}));
  EXPECT_EQ(undrawn.host.calls, (std::vector<std::string>{"acquire 3", "release 3", "end empty"}));
  EXPECT_EQ(undrawn.host.framesSubmitted, 0);
  EXPECT_EQ(undrawn.host.acquired, 0);
}

// A host on a renderer: each view's output inputs become the renderer's VR
// copy request with the view's runtime image, the HUD layer's image for the
// first eye alone and the UI in the picture on the virtual screen; what the
// renderer holds at each EndFrame is noted.
struct RendererCalls : Calls {
  Renderer renderer;
  struct Ended {
    const xr::VrTarget* eye;
    const xr::VrTarget* hud;
    bool request, ui;
    bool operator==(const Ended&) const = default;
  };
  std::vector<Ended> ended;
  void SetOutputInputs(const xr::VrTarget* view, const xr::VrTarget* hud, bool ui) override {
    Calls::SetOutputInputs(view, hud, ui);
    SetVrOutputInputs(renderer, view, hud, ui);
  }
  void EndFrame(bool present) override {
    Calls::EndFrame(present);
    ended.push_back({renderer.vrEyeTarget, renderer.vrHudTarget, renderer.vrCopyRequested, renderer.vrHudInPicture});
    renderer.vrCopyRequested = false;  // as the renderer's EndFrame takes them
    renderer.vrEyeTarget = renderer.vrHudTarget = nullptr;
  }
};

TEST(VrPresentation, EachViewEndsWithItsCopyTargets) {
  Fixture stereo;
  RendererCalls calls;
  PresentVrFrame(stereo.view, stereo.game, glm::vec3(0.0f), calls, true, 0.016, false, false, false);
  ASSERT_EQ(calls.ended.size(), 2u);
  EXPECT_TRUE(calls.ended[0].request && calls.ended[1].request);
  EXPECT_NE(calls.ended[0].hud, nullptr) << "the first eye carries the HUD";
  EXPECT_EQ(calls.ended[1].hud, nullptr);
  EXPECT_NE(calls.ended[0].eye, calls.ended[1].eye);
  EXPECT_FALSE(calls.ended[0].ui || calls.ended[1].ui);

  Fixture screen;
  screen.Screen();
  RendererCalls screenCalls;
  PresentVrFrame(screen.view, screen.game, glm::vec3(0.0f), screenCalls, true, 0.016, false, false, false);
  ASSERT_EQ(screenCalls.ended.size(), 1u);
  EXPECT_EQ(screenCalls.ended[0].hud, nullptr);
  EXPECT_TRUE(screenCalls.ended[0].request && screenCalls.ended[0].ui);
}

// The renderer's side on the fake device: a scene renderer records each
// view at the size the VR frame asks for, and after each view (both eyes of
// a stereo frame) the loop's reseed runs on the main game.
struct SceneCalls : Calls {
  explicit SceneCalls(game::Game& g, int hdr = 0) : frames(hdr), game(g) {}
  test::FakeFrames frames;
  game::Game& game;
  ExposureReseed reseed;
  int reseeds = 0;
  std::optional<test::FakeCommandList> list;

  void RequestRenderSize(int w, int h) override {
    Calls::RequestRenderSize(w, h);
    frames.renderer.SetOutputSize(w, h);
  }
  bool BeginFrame(bool present) override {
    Calls::BeginFrame(present);
    if (!frames.renderer.EnsureOutputTargets()) return false;
    list.emplace(&frames.device);
    frames.renderer.UseCommandList(&*list);
    return true;
  }
  void SetEyeIndex(int eye) override {
    Calls::SetEyeIndex(eye);
    frames.scene.vrEye = eye;
  }
  void Render(const Camera* camera, double seconds) override {
    Calls::Render(camera, seconds);
    frames.scene.vrOutput = true;  // as the program's VR calls: every view goes to the headset
    frames.scene.Render(camera != nullptr ? *camera : frames.camera, {}, frames.lighting, static_cast<float>(seconds));
  }
  void EndFrame(bool present) override {
    Calls::EndFrame(present);
    frames.renderer.UseCommandList(nullptr);
    frames.renderer.slotIndex ^= 1u;
  }
  void ReseedExposureIfChanged() override {
    Calls::ReseedExposureIfChanged();
    if (reseed(frames.scene, game)) ++reseeds;
  }
};

// Two VR frames with a change of the output (or none) between them: the
// first frame seeds the game's exposure (its targets are the first), the
// second reseeds once when its output changed and the third not again.
struct OutputChange {
  const char* name;
  int hdrBefore, hdrAfter;
  bool resize;  // the eyes render at another size
  bool screen;  // the second frame takes the virtual screen
  int reseeds;  // by the second frame
};

class VrExposureReseed : public ::testing::TestWithParam<OutputChange> {};

TEST_P(VrExposureReseed, OnceAfterAChangeOfTheOutputAndNeverWithout) {
  const OutputChange& c = GetParam();
  Fixture f;
  SceneCalls calls(f.game, c.hdrBefore);
  ASSERT_TRUE(calls.frames.ok);
  const auto frame = [&] {
    bool running = true;
    f.view.BeginVrFrame(running);
    PresentVrFrame(f.view, f.game, glm::vec3(0.0f, 1.6f, 0.0f), calls, true, 0.016, false, false, false);
  };
  frame();
  ASSERT_EQ(calls.reseeds, 1) << "the first frame's targets are the first output";
  ASSERT_EQ(calls.frames.renderer.outputWidth(), 1600);
  EXPECT_TRUE(f.game.exposureState.reset);
  // The game goes on with its exposure.
  f.game.exposureState.reset = false;
  f.game.exposureState.timer = 1.5f;
  f.game.exposureState.ev = 42.0f;

  calls.frames.renderer.hdrMode = c.hdrAfter;
  if (c.resize) {
    f.view.renderWidth = 800;
    f.view.renderHeight = 500;
  }
  if (c.screen) f.Screen();
  calls.calls.clear();
  frame();
  ASSERT_EQ(std::count(calls.calls.begin(), calls.calls.end(), "reseed"), 1) << "one look per frame";
  EXPECT_EQ(calls.reseeds, 1 + c.reseeds);
  const game::Game::ExposureState& state = f.game.exposureState;
  if (c.reseeds == 1) {
    const SceneRenderer::CurrentExposure current = calls.frames.scene.Exposure();
    EXPECT_TRUE(state.reset);
    EXPECT_EQ(state.timer, 0.0f);
    EXPECT_FLOAT_EQ(state.exposure, current.exposure);
    EXPECT_FLOAT_EQ(state.inverse, current.inverse);
    EXPECT_FLOAT_EQ(state.ev, current.ev);
  } else {
    EXPECT_FALSE(state.reset);
    EXPECT_EQ(state.timer, 1.5f);
    EXPECT_EQ(state.ev, 42.0f);
  }
  frame();
  EXPECT_EQ(calls.reseeds, 1 + c.reseeds) << "the output kept: no further reseed";
}

INSTANTIATE_TEST_SUITE_P(Table, VrExposureReseed,
                         ::testing::Values(OutputChange{"nothing", 0, 0, false, false, 0},
                                           OutputChange{"hdr_on", 0, 1, false, false, 1},
                                           OutputChange{"hdr_off", 1, 0, false, false, 1},
                                           OutputChange{"eye_size", 0, 0, true, false, 1},
                                           OutputChange{"hdr_and_eye_size", 0, 2, true, false, 1},
                                           OutputChange{"virtual_screen", 0, 0, false, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A windowed run whose presentation step is the program's choice: the VR
// view when one exists, else the normal view.
struct VrRun : test::IdleFramePhases {
  VrView* vr = nullptr;
  game::Game* game = nullptr;
  Calls* renderCalls = nullptr;
  bool Head(std::uint64_t f, bool& running) {
    frame = f;
    if (vr != nullptr) vr->BeginVrFrame(running);
    return true;
  }
  std::vector<std::string> calls;
  std::uint64_t frame = 0;

  void View(const game::TickBlend*, float) { calls.push_back("view"); }
  FramePresent Present(std::uint64_t, bool) {
    Calls none;
    return PresentThroughVrOr(vr, *game, glm::vec3(0.0f), renderCalls != nullptr ? *renderCalls : none, true, 1.0 / 60.0, false,
                              false, false, [this] {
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
  Fixture f;
  VrRun run;
  run.vr = &f.view;
  run.game = &f.game;
  run.renderCalls = &f.calls;
  FrameLoop<VrRun> loop(run, Windowed());
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_EQ(run.calls, (std::vector<std::string>{"view", "view", "view"}));
  EXPECT_EQ(std::count(f.host.calls.begin(), f.host.calls.end(), "wait"), 3);
  EXPECT_EQ(std::count(f.host.calls.begin(), f.host.calls.end(), "end"), 3);
  EXPECT_EQ(std::count(f.calls.calls.begin(), f.calls.calls.end(), "render eye 0.017"), 3) << "the eyes after each view";
}

TEST(VrPresentationInTheLoop, WithoutAVrViewTheNormalViewPresents) {
  Fixture f;
  VrRun run;  // a run without a VR host has no view
  run.game = &f.game;
  FrameLoop<VrRun> loop(run, Windowed());
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_EQ(run.calls, (std::vector<std::string>{"view", "normal view", "view", "normal view", "view", "normal view"}));
}

}  // namespace
}  // namespace hv
