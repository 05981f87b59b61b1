// Frame rendering and view recording on the fake device: the order of the
// labels and timing points, the debug view's path, the compose constants,
// and the frames that are skipped (a window of no size, pipelines a
// rebuild could not make) with their retry times.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render/effects/lens_flare_settings.h"
#include "render/output/renderer.h"
#include "render/scene/draw_recording.h"
#include "render/scene/dumps.h"
#include "render/scene/exposure.h"
#include "render/scene/fake_frames.h"
#include "render/scene/post_chain.h"
#include "render/scene/probe_records.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/view_pass.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/gpu/fake_device.h"

namespace hv {
namespace {

using test::FakeCommandList;
using test::FakeDevice;
using test::LogCapture;
using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::Pointwise;
using ::testing::IsEmpty;

std::int64_t g_now = 0;
std::int64_t FakeNow() { return g_now; }

struct Frames {
  explicit Frames(int shadowQuality = 1) {
    renderer.UseDevice(&device, false, 0);
    EXPECT_TRUE(textures.Init(&device));
    scene.options.graphics.shadow_quality = shadowQuality;
    ok = scene.Init(renderer, textures);
    renderer.SetOutputSize(320, 180);
    EXPECT_TRUE(renderer.EnsureOutputTargets());
    scene.steadyNanoseconds = FakeNow;
    g_now = 0;
    lighting = scene.DefaultLighting();
    lighting.valid = 1;
    camera.fieldOfView = 1.0f;
    camera.nearPlane = 0.1f;
  }
  ~Frames() {
    renderer.DestroyOutputTargets();
    scene.Shutdown();
    textures.Release();
  }
  // One frame recorded into a list of its own.
  FakeCommandList Render() {
    FakeCommandList list(&device);
    renderer.UseCommandList(&list);
    scene.Render(camera, {}, lighting, 1.0f / 60.0f);
    renderer.UseCommandList(nullptr);
    renderer.slotIndex ^= 1u;
    return list;
  }
  FakeDevice device;
  Renderer renderer;
  TextureManager textures;
  SceneRenderer scene;
  SceneLighting lighting;
  Camera camera;
  bool ok = false;
};

std::vector<std::uint64_t> TimingPoints(const FakeCommandList& list) {
  std::vector<std::uint64_t> points;
  for (const auto& c : list.Find("WriteTimestamp")) points.push_back(c.args.at(1));
  return points;
}

std::vector<std::string> Labels(const FakeCommandList& list) { return {list.labels.begin(), list.labels.end()}; }

TEST(FrameRender, RecordsThePassesInOrderWithTheirTimingPoints) {
  LogCapture log;
  Frames f;
  ASSERT_TRUE(f.ok);
  const FakeCommandList list = f.Render();
  EXPECT_THAT(Labels(list), ElementsAre("shadows", "gbuffer", "occlusion", "lighting", "luminance",
                                        "compose and forward", "reflections", "post"));
  // The frame's own points, and the post chain's marks after them: numbered
  // on from the frame's, written in turn between the chain's start (10) and
  // the frame's end (6).
  std::vector<std::uint64_t> own;
  std::vector<std::uint64_t> marks;
  const std::vector<std::uint64_t> points = TimingPoints(list);
  const auto start = std::find(points.begin(), points.end(), 10u);
  const auto end = std::find(points.begin(), points.end(), 6u);
  ASSERT_LT(start, end);
  for (auto p = points.begin(); p != points.end(); ++p) {
    if (*p < kTimingPoints) {
      own.push_back(*p);
    } else {
      EXPECT_TRUE(p > start && p < end) << *p;
      marks.push_back(*p);
    }
  }
  EXPECT_THAT(own, ElementsAre(0, 1, 2, 3, 12, 13, 17, 18, 25, 26, 27, 28, 19, 20, 14, 15, 16, 21, 22, 4, 23, 24, 7, 5,
                               8, 9, 10, 11, 6));
  ASSERT_GE(marks.size(), 3u);  // at least the tone map, the screen effects and the end
  for (std::size_t i = 0; i < marks.size(); ++i) EXPECT_EQ(marks[i], kTimingPoints + i);
  EXPECT_EQ(f.scene.Slot(0).postMarks + 1, marks.size());
  EXPECT_EQ(f.scene.LastFrameSlot(), 0u);
  EXPECT_EQ(f.scene.Slot(0).luminancePending, 1);
  EXPECT_EQ(f.scene.Slot(0).timingsPending, 1);
  // The last pass draws into the output image.
  const auto passes = list.Find("BeginPass");
  ASSERT_FALSE(passes.empty());
  EXPECT_EQ(passes.back().args.at(0), f.renderer.sceneColour.view);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// The post chain's copy reference: one pass into each image the chain drew
// into, in the chain's order, between its two timestamps; nothing without a
// recorded chain.
TEST(FrameRender, CopyReferenceDrawsOnceIntoEachImageOfThePostChain) {
  Frames f;
  ASSERT_TRUE(f.ok);
  FakeCommandList none(&f.device);
  EXPECT_FALSE(f.scene.RecordPostCopyReference(none, 77, 0));
  EXPECT_TRUE(none.commands.empty());
  const FakeCommandList frame = f.Render();
  const std::vector<SceneRenderer::PostDraw>& draws = f.scene.PostDraws();
  ASSERT_GE(draws.size(), 3u);  // tone map, FXAA, screen effects at least
  EXPECT_EQ(draws.back().target->view, f.renderer.sceneColour.view);
  FakeCommandList copies(&f.device);
  ASSERT_TRUE(f.scene.RecordPostCopyReference(copies, 77, 5));
  const auto passes = copies.Find("BeginPass");
  ASSERT_EQ(passes.size(), draws.size());
  EXPECT_EQ(copies.Find("Draw").size(), draws.size());
  for (std::size_t i = 0; i < draws.size(); ++i) EXPECT_EQ(passes[i].args.at(0), draws[i].target->view) << i;
  const auto stamps = copies.Find("WriteTimestamp");
  ASSERT_EQ(stamps.size(), 2u);
  EXPECT_EQ(stamps[0].args.at(1), 5u);
  EXPECT_EQ(stamps[1].args.at(1), 6u);
  // The chain's own passes in the frame, the same count.
  EXPECT_GE(frame.Find("BeginPass").size(), draws.size());
}

TEST(FrameRender, DebugViewWritesItsPointsBackToBackAndNoPostChain) {
  Frames f;
  ASSERT_TRUE(f.ok);
  f.Render();  // the first frame reads the options from the environment
  f.scene.renderOptions.debugView = 5;
  const FakeCommandList list = f.Render();
  const std::vector<std::string> labels = Labels(list);
  EXPECT_EQ(labels.back(), "debug view");
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "post"), 0);
  const std::vector<std::uint64_t> points = TimingPoints(list);
  ASSERT_GE(points.size(), 5u);
  EXPECT_THAT(std::vector<std::uint64_t>(points.end() - 5, points.end()), ElementsAre(8, 9, 10, 11, 6));
  EXPECT_EQ(f.scene.LastFrameSlot(), 1u);
}

TEST(FrameRender, AWindowOfNoSizeSkipsTheFrameWithoutLoweringTheAtlas) {
  LogCapture log;
  Frames f;
  ASSERT_TRUE(f.ok);
  const std::uint32_t tile = f.scene.atlasTileSize;
  for (const auto& [w, h] : {std::pair{0, 180}, std::pair{320, 0}}) {
    f.renderer.SetOutputSize(w, h);
    const FakeCommandList list = f.Render();
    EXPECT_THAT(list.commands, IsEmpty()) << w << "x" << h;
  }
  EXPECT_EQ(f.scene.renderedFrames, 0u);
  EXPECT_EQ(f.scene.atlasTileSize, tile);
  EXPECT_THAT(log.Lines("warn"), IsEmpty());
  // Restored, the next frame renders at once.
  f.renderer.SetOutputSize(320, 180);
  EXPECT_FALSE(f.Render().commands.empty());
  EXPECT_EQ(f.scene.renderedFrames, 1u);
}

TEST(FrameRender, MissingPipelinesAreRebuiltAtMostOnceASecond) {
  LogCapture log;
  Frames f;
  ASSERT_TRUE(f.ok);
  // A rebuild that fails leaves the compose pipeline empty.
  f.device.failingShaders = {"compose.frag"};
  f.scene.DestroyPipelines();
  EXPECT_FALSE(f.scene.CreatePipelines());
  ASSERT_EQ(f.scene.PipelineHandle(SceneRenderer::kCompose), 0u);

  const auto creations = [&] { return std::count(f.device.calls.begin(), f.device.calls.end(), "CreateGraphicsPipeline"); };
  g_now = 5'000'000'000;
  auto before = creations();
  EXPECT_THAT(f.Render().commands, IsEmpty());  // retried now, and failed again
  EXPECT_GT(creations(), before);
  g_now += 999'999'999;
  before = creations();
  EXPECT_THAT(f.Render().commands, IsEmpty());  // within the second: no retry
  EXPECT_EQ(creations(), before);

  f.device.failingShaders.clear();
  g_now += 1;
  const FakeCommandList list = f.Render();
  EXPECT_NE(f.scene.PipelineHandle(SceneRenderer::kCompose), 0u);
  EXPECT_FALSE(list.commands.empty());
  for (const auto& c : list.Find("BindPipeline")) EXPECT_NE(c.args.at(1), 0u);
  EXPECT_EQ(f.scene.renderedFrames, 1u);
}

// An HDR switch rebuilds every pipeline inside the frame; any one it could
// not make (the post chain's FXAA and blur passes as much as the compose
// pipelines) skips that frame (nothing bound empty) and waits the same second
// as a failed rebuild before the next try, which brings the upscale passes
// back with the rest.
TEST(FrameRender, AnHdrSwitchThatCannotMakeItsPipelinesSkipsTheFrame) {
  const std::pair<const char*, SceneRenderer::Pipeline> cases[] = {{"screen_fx.frag", SceneRenderer::kScreenFx},
                                                                    {"vfx_composite.frag", SceneRenderer::kVfxComposite},
                                                                    {"fxaa.frag", SceneRenderer::kFxaa},
                                                                    {"fsblur.frag", SceneRenderer::kFsBlur}};
  for (const auto& [shader, pipeline] : cases) {
    SCOPED_TRACE(shader);
    LogCapture log;
    Frames f;
    ASSERT_TRUE(f.ok);
    g_now = 1'000'000'000;
    ASSERT_FALSE(f.Render().commands.empty());
    ASSERT_EQ(f.scene.renderedFrames, 1u);

    f.device.failingShaders = {shader};
    f.renderer.hdrMode = 1;
    g_now = 5'000'000'000;
    FakeCommandList list = f.Render();
    ASSERT_EQ(f.scene.PipelineHandle(pipeline), 0u);
    EXPECT_TRUE(list.commands.empty());
    for (const auto& c : list.Find("BindPipeline")) EXPECT_NE(c.args.at(1), 0u);
    EXPECT_EQ(f.scene.renderedFrames, 1u);

    const auto creations = [&] {
      return std::count(f.device.calls.begin(), f.device.calls.end(), "CreateGraphicsPipeline");
    };
    f.device.failingShaders.clear();
    g_now += 999'999'999;
    const auto before = creations();
    EXPECT_TRUE(f.Render().commands.empty());  // within the second: no retry
    EXPECT_EQ(creations(), before);

    g_now += 1;
    list = f.Render();
    EXPECT_NE(f.scene.PipelineHandle(pipeline), 0u);
    EXPECT_FALSE(list.commands.empty());
    std::size_t screenFx = 0;
    for (const auto& c : list.Find("BindPipeline")) {
      EXPECT_NE(c.args.at(1), 0u);
      screenFx += c.args.at(1) == f.scene.PipelineHandle(SceneRenderer::kScreenFx) ? 1 : 0;
    }
    EXPECT_GT(screenFx, 0u);
    EXPECT_TRUE(f.scene.UpscalePipelinesMade());
    EXPECT_EQ(f.scene.renderedFrames, 2u);
  }
}

TEST(FrameRender, TargetsThatDoNotFitLowerTheAtlasThenWaitASecond) {
  LogCapture log;
  Frames f(3);
  ASSERT_TRUE(f.ok);
  ASSERT_EQ(f.scene.ShadowAtlas().width, 8192u);
  // Video memory for a 4096 atlas and a little more: the 1920 x 1080
  // targets fit beside none of the atlas sizes.
  f.renderer.SetOutputSize(1920, 1080);
  f.device.imageTexelBudget = 20'000'000;
  g_now = 1'000'000'000;
  EXPECT_THAT(f.Render().commands, IsEmpty());
  EXPECT_THAT(log.Lines("warn"),
              ElementsAre("graphics: shadow atlas tile lowered to 1024 px for the render targets: out of video memory",
                          "graphics: shadow atlas tile lowered to 512 px for the render targets: out of video memory"));
  EXPECT_EQ(f.scene.ShadowAtlas().width, 2048u);
  EXPECT_EQ(f.scene.atlasTileSize, 512u);

  const auto creates = [&] { return std::count(f.device.calls.begin(), f.device.calls.end(), "CreateImage"); };
  auto before = creates();
  g_now += 999'999'999;
  EXPECT_THAT(f.Render().commands, IsEmpty());
  EXPECT_EQ(creates(), before);  // still waiting
  g_now += 1;
  EXPECT_THAT(f.Render().commands, IsEmpty());
  EXPECT_GT(creates(), before);  // tried again, and nothing is left to lower
  EXPECT_EQ(log.Lines("warn").size(), 2u);
  EXPECT_EQ(f.scene.renderedFrames, 0u);
}

// A clear of new targets that could not be submitted is no shortage of
// memory: the atlas stays, the frame is skipped, and the next try makes the
// targets again from UNDEFINED (0) and clears them.
TEST(FrameRender, TargetsWhoseClearWasNotSubmittedAreMadeAgainAfterASecond) {
  LogCapture log;
  Frames f(3);
  ASSERT_TRUE(f.ok);
  ASSERT_EQ(f.scene.ShadowAtlas().width, 8192u);
  g_now = 1'000'000'000;
  f.device.failSubmits = true;
  EXPECT_THAT(f.Render().commands, IsEmpty());
  EXPECT_EQ(f.scene.ShadowAtlas().width, 8192u);
  EXPECT_THAT(log.Lines("warn"), IsEmpty());
  EXPECT_EQ(f.scene.RenderExtent().width, 0u);

  f.device.failSubmits = false;
  g_now += 1'000'000'000;
  const std::size_t before = f.device.submitted.size();
  EXPECT_THAT(f.Render().commands, ::testing::Not(IsEmpty()));
  const gpu::RenderTarget& hdr = f.scene.Target(TargetId::Hdr);
  const std::vector<test::FakeCommand> after(f.device.submitted.begin() + static_cast<std::ptrdiff_t>(before),
                                             f.device.submitted.end());
  const auto first = std::find_if(after.begin(), after.end(), [&](const test::FakeCommand& c) {
    return c.op == "Transition" && c.args.at(0) == hdr.image;
  });
  ASSERT_NE(first, after.end());
  EXPECT_EQ(first->args.at(1), 0u);
  EXPECT_TRUE(std::any_of(first, after.end(),
                          [&](const test::FakeCommand& c) { return c.op == "BeginPass" && c.args.at(0) == hdr.view; }));
  EXPECT_EQ(f.scene.renderedFrames, 1u);
}

TEST(FrameRender, ObjectVelocityRunsOnlyWhenMotionBlurIsWanted) {
  Frames f;
  ASSERT_TRUE(f.ok);
  f.lighting.motionBlur = 1;
  f.lighting.shutter = 0.0009f;
  std::vector<std::string> labels = Labels(f.Render());
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "object velocity"), 0);
  f.lighting.shutter = 0.001f;
  labels = Labels(f.Render());
  EXPECT_THAT(std::vector<std::string>(labels.begin(), labels.begin() + 4),
              ElementsAre("shadows", "gbuffer", "object velocity", "occlusion"));
  f.scene.renderOptions.toggles.motionblur = 0;
  labels = Labels(f.Render());
  EXPECT_EQ(std::count(labels.begin(), labels.end(), "object velocity"), 0);
}

TEST(FrameRender, ForwardEffectsDrawInTheSceneColourPassThenTheDepthEffects) {
  Frames f;
  ASSERT_TRUE(f.ok);
  f.Render();  // the targets
  std::vector<std::string> order;
  SceneVfxContext seen;
  FakeCommandList* recording = nullptr;
  std::size_t beforeGrab = 0;
  f.scene.forwardEffects = [&](const SceneVfxContext& c) {
    order.push_back(c.phase == 2 ? "effects" : "forward");
    if (c.phase == 2) return;
    seen = c;
    beforeGrab = recording->commands.size();
    c.grabScene();
  };
  f.scene.depthEffects = [&](const SceneVfxContext& c) {
    order.push_back("depth");
    EXPECT_EQ(c.commandList, seen.commandList);
  };
  FakeCommandList list(&f.device);
  recording = &list;
  f.renderer.UseCommandList(&list);
  f.scene.Render(f.camera, {}, f.lighting, 1.0f / 60.0f);
  f.renderer.UseCommandList(nullptr);

  EXPECT_THAT(order, ElementsAre("forward", "effects", "depth"));
  EXPECT_EQ(seen.commandList, &list);
  EXPECT_EQ(seen.phase, 1u);
  EXPECT_EQ(seen.mirrored, 0);
  EXPECT_EQ(seen.width, 320u);
  EXPECT_EQ(seen.height, 180u);
  EXPECT_EQ(seen.colourFormat, 97u);
  EXPECT_EQ(seen.depthFormat, 126u);
  EXPECT_EQ(seen.depthView, f.scene.Target(TargetId::Depth).view);
  EXPECT_EQ(seen.sceneCopyView, f.scene.Target(TargetId::SceneCopy).view);
  EXPECT_FLOAT_EQ(seen.exposure, f.scene.FrameExposure());
  EXPECT_EQ(seen.frameSlot, f.renderer.slotIndex);
  // The grab ends the pass, copies the scene colour into scene_copy and
  // opens the pass again.
  std::vector<std::string> ops;
  for (std::size_t i = beforeGrab; i < list.commands.size() && ops.size() < 8; ++i) {
    if (list.commands[i].op != "Transition") ops.push_back(list.commands[i].op);
  }
  EXPECT_THAT(std::vector<std::string>(ops.begin(), ops.begin() + 3), ElementsAre("EndRendering", "CopyImage", "BeginPass"));
  const auto copies = list.Find("CopyImage");
  ASSERT_FALSE(copies.empty());
  EXPECT_EQ(copies.front().args.at(0), f.scene.Target(TargetId::Hdr).image);
  EXPECT_EQ(copies.front().args.at(2), f.scene.Target(TargetId::SceneCopy).image);
}

TEST(FrameRender, FrameCsvRowsWhenSetAtTheFirstFrame) {
  setenv("HV_FRAME_CSV", "frames.csv", 1);
  Frames f;
  ASSERT_TRUE(f.ok);
  g_now = 1'000'000'000;
  f.Render();
  unsetenv("HV_FRAME_CSV");  // read once: the rows go on
  g_now += 16'000'000;
  f.Render();
  ASSERT_EQ(f.scene.FrameRows().size(), 2u);
  EXPECT_FLOAT_EQ(f.scene.FrameRows()[0].intervalMs, 0.0f);
  EXPECT_FLOAT_EQ(f.scene.FrameRows()[1].intervalMs, 16.0f);
  EXPECT_FLOAT_EQ(f.scene.FrameRows()[1].cpuMs, 0.0f);  // the fake clock stood still
  EXPECT_EQ(f.scene.FrameRows()[1].shadowViews, f.scene.Stats().shadowViews);

  Frames without;
  ASSERT_TRUE(without.ok);
  without.Render();
  EXPECT_TRUE(without.scene.FrameRows().empty());
}

TEST(FrameRender, AVrEyeTurnsOffTheScreenEffectsForItsFrameOnly) {
  Frames f;
  ASSERT_TRUE(f.ok);
  f.lighting.blur = 1;
  f.lighting.localReflections = 0;  // its copy of the scene colour would count
  f.Render();
  const RendererToggles before = f.scene.renderOptions.toggles;
  f.scene.vrEye = 0;
  const FakeCommandList eye = f.Render();
  EXPECT_TRUE(eye.Find("CopyImage").empty());  // no persistence blur
  EXPECT_EQ(f.scene.renderOptions.toggles, before);
  f.scene.vrEye = -1;
  EXPECT_FALSE(f.Render().Find("CopyImage").empty());
}

TEST(FrameRender, ACameraJumpOfMoreThanThreeMetresSettlesTheExposureAgain) {
  Frames f;
  ASSERT_TRUE(f.ok);
  // Settling renders the camera view at once, in a submission of its own.
  const auto settled = [&] { return std::count(f.device.calls.begin(), f.device.calls.end(), "Submit"); };
  f.Render();  // makes the targets and settles
  EXPECT_TRUE(f.scene.exposureSettled);
  const auto before = settled();
  f.Render();
  EXPECT_EQ(settled(), before);
  f.camera.position.x += 3.0f;
  f.Render();
  EXPECT_EQ(settled(), before);
  f.camera.position.x += 3.01f;
  f.Render();
  EXPECT_EQ(settled(), before + 1);
  EXPECT_TRUE(f.scene.exposureSettled);
}

TEST(FrameRender, AnExposureSettlingThatWasNotSubmittedIsTriedAgain) {
  Frames f;
  ASSERT_TRUE(f.ok);
  f.Render();  // makes the targets and settles
  ASSERT_TRUE(f.scene.exposureSettled);
  f.camera.position.x += 3.01f;
  f.device.failSubmits = true;
  f.Render();
  // Its luminance was never measured.
  EXPECT_FALSE(f.scene.exposureSettled);
  f.device.failSubmits = false;
  const auto submits = f.device.submits;
  f.Render();
  EXPECT_TRUE(f.scene.exposureSettled);
  EXPECT_GT(f.device.submits, submits);
}

TEST(FrameRender, InactiveLightingRendersTheDefaultAtTheOutputsExposure) {
  Frames f;
  ASSERT_TRUE(f.ok);
  f.lighting.valid = 0;
  f.renderer.exposure = 0.5f;
  f.Render();
  EXPECT_FLOAT_EQ(f.scene.FrameExposure(), 0.5f);
  EXPECT_FALSE(f.scene.exposureSettled);
}

// What the frame loop reads after a frame: the counter follows the frame's
// output (its first targets, an HDR switch, a new size) and stays while
// nothing changes; the current exposure is the frame's multiplier, its
// inverse and the EV.
TEST(FrameRender, TheOutputChangeCounterFollowsTheFramesOutput) {
  Frames f;
  ASSERT_TRUE(f.ok);
  struct Step {
    const char* name;
    int hdr;
    int width, height;
    bool changes;
  };
  const Step steps[] = {
      {"the first frame", 0, 320, 180, true},     {"the same frame", 0, 320, 180, false},
      {"HDR on", 1, 320, 180, true},              {"HDR kept", 1, 320, 180, false},
      {"HDR off", 0, 320, 180, true},             {"a new size", 0, 640, 360, true},
      {"the new size kept", 0, 640, 360, false},  {"HDR10 and a new size", 2, 320, 180, true},
      {"scRGB after HDR10", 1, 320, 180, false},  // still an HDR post chain
  };
  for (const Step& step : steps) {
    const std::uint32_t before = f.scene.OutputChanges();
    f.renderer.hdrMode = step.hdr;
    f.renderer.SetOutputSize(step.width, step.height);
    ASSERT_FALSE(f.Render().commands.empty()) << step.name;
    EXPECT_EQ(f.scene.OutputChanges() != before, step.changes) << step.name;
  }
}

TEST(FrameRender, TheCurrentExposureIsTheFramesMultiplierItsInverseAndTheEv) {
  Frames f;
  ASSERT_TRUE(f.ok);
  f.lighting.fixedExposure = 1;
  f.lighting.fixedEv = -2.0f;
  f.Render();
  const SceneRenderer::CurrentExposure current = f.scene.Exposure();
  EXPECT_FLOAT_EQ(current.exposure, f.scene.FrameExposure());
  EXPECT_GT(current.exposure, 0.0f);
  EXPECT_FLOAT_EQ(current.inverse, 1.0f / f.scene.FrameExposure());
  EXPECT_FLOAT_EQ(current.ev, -2.0f);
  // An output exposure of 0: the inverse is held at 1e12.
  f.lighting.valid = 0;
  f.renderer.exposure = 0.0f;
  f.Render();
  EXPECT_EQ(f.scene.Exposure().exposure, 0.0f);
  EXPECT_FLOAT_EQ(f.scene.Exposure().inverse, 1e12f);
}

TEST(FrameRender, FixedExposureSetsTheEvAndItsEndClearsSettled) {
  Frames f;
  ASSERT_TRUE(f.ok);
  f.lighting.fixedExposure = 1;
  f.lighting.fixedEv = -2.0f;
  f.Render();
  EXPECT_FLOAT_EQ(f.scene.ev, -2.0f);
  EXPECT_TRUE(f.scene.exposureSettled);
  f.lighting.fixedExposure = 0;
  f.Render();
  EXPECT_TRUE(f.scene.exposureSettled);  // settled again in the same frame
}

// The atmosphere constants take the frame's exposure (not the output's
// setting alone), and an exposure settled in the frame writes them again
// before the frame constants go up once more. The fog colour's row is
// colour x 2^v x exposure, v from the EV of that exposure.
TEST(FrameRender, TheAtmosphereConstantsFollowTheFramesExposure) {
  struct Case {
    const char* name;
    std::uint8_t fixedExposure;
    std::uint8_t adaptation;
    float outputExposure;
    bool measured;  // a luminance for the frame's settling to read
  };
  const Case cases[] = {
      {"fixed EV -3", 1, 1, 1.0f, false},
      {"no adaptation: the output's exposure", 0, 0, 0.5f, false},
      {"settled in the frame", 0, 1, 1.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frames f;
    ASSERT_TRUE(f.ok);
    f.lighting.fixedExposure = c.fixedExposure;
    f.lighting.fixedEv = -3.0f;
    f.lighting.keyValue = 0.18f;
    f.lighting.addExpComp = {0.0f, 0.0f, 0.0f};  // no curve: the exposure is 2^EV
    f.lighting.fogSelfIllumination = {1, 2, 3};
    f.lighting.exposureOffsetValues = {1, 0, -1};
    f.lighting.exposureOffsetTargets = {0, -2, -4};
    f.scene.renderOptions.toggles.adaptation = c.adaptation;
    f.renderer.exposure = c.outputExposure;
    const std::uint32_t slot = f.renderer.slotIndex % SceneRenderer::kFrameSlots;
    if (c.measured) {
      auto* pairs = static_cast<float*>(f.scene.Slot(slot).luminance.mapped);
      ASSERT_NE(pairs, nullptr);
      for (int i = 0; i < 1024; ++i) {
        pairs[2 * i] = 0.72f;
        pairs[2 * i + 1] = 1.0f;
      }
    }
    f.Render();
    const float exposure = f.scene.FrameExposure();
    if (c.fixedExposure == 1) {
      EXPECT_FLOAT_EQ(exposure, 0.125f);
    } else if (c.measured) {
      EXPECT_TRUE(f.scene.exposureSettled);
      EXPECT_NEAR(f.scene.ev, -2.0f, 0.01f);  // 0.72 brought to 0.18
    } else {
      EXPECT_FLOAT_EQ(exposure, 0.5f);
    }
    std::vector<std::uint8_t> want(kFrameConstantsBytes, 0);
    WriteAtmosphereConstants(want, f.lighting, exposure);
    glm::vec4 expected;
    std::memcpy(&expected, want.data() + kAtmosphereOffset + 16, 16);
    if (c.fixedExposure == 1) {
      EXPECT_NEAR(expected.x, std::exp2(-0.5f) * 0.125f, 1e-6f);  // EV -3: v = -0.5
    }
    glm::vec4 row;
    std::memcpy(&row, f.scene.FrameConstants().data() + kAtmosphereOffset + 16, 16);
    EXPECT_NEAR(row.x, expected.x, 1e-6f);
    EXPECT_NEAR(row.z, expected.z, 1e-6f);
    const auto* uploaded = static_cast<const std::uint8_t*>(f.scene.Slot(slot).frameData.mapped);
    ASSERT_NE(uploaded, nullptr);
    std::memcpy(&row, uploaded + kAtmosphereOffset + 16, 16);
    EXPECT_NEAR(row.x, expected.x, 1e-6f) << "the uploaded frame constants";
  }
}

TEST(FrameRender, OutputConstantsGoIntoTheFrameConstants) {
  Frames f;
  ASSERT_TRUE(f.ok);
  f.renderer.paperWhiteNits = 250.0f;
  f.scene.options.graphics.hv_glass_reflection = 30;
  f.Render();
  float v[8];
  std::memcpy(v, f.scene.FrameConstants().data() + kOutputConstantsOffset, sizeof v);
  // SDR: no HDR flag, the default 1000-nit peak over the paper white.
  EXPECT_THAT(v, Pointwise(FloatEq(), std::vector<float>{0.0f, 4.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.3f, 0.5f}));
}

// The HDR brightness scale (the first vector's third value) is the
// renderer's highlight reach in HDR and 1 in SDR.
TEST(FrameRender, TheHdrBrightnessScaleIsTheHighlightReach) {
  struct Case {
    const char* name;
    std::int32_t hdrMode;
    float reach;
    float hdrFlag, scale;
  };
  const Case cases[] = {
      {"scRGB, reach 2", 1, 2.0f, 1.0f, 2.0f},
      {"HDR10, reach 1.5", 2, 1.5f, 1.0f, 1.5f},
      {"scRGB, natural", 1, 1.0f, 1.0f, 1.0f},
      {"SDR, reach 2", 0, 2.0f, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    Frames f;
    ASSERT_TRUE(f.ok);
    f.renderer.hdrMode = c.hdrMode;
    f.renderer.reach = c.reach;
    f.Render();
    float v[4];
    std::memcpy(v, f.scene.FrameConstants().data() + kOutputConstantsOffset, sizeof v);
    EXPECT_FLOAT_EQ(v[0], c.hdrFlag) << c.name;
    EXPECT_FLOAT_EQ(v[2], c.scale) << c.name;
  }
}

TEST(FrameRender, TheDateRendersWithTheBaselineOptionsUnlessItIsTurnedOff) {
  for (const char* value : {"1", "0"}) {
    setenv("HV_DATE_BASELINE", value, 1);
    Frames f;  // shadow quality 1
    ASSERT_TRUE(f.ok);
    f.Render();  // reads the variable
    unsetenv("HV_DATE_BASELINE");
    const std::uint32_t atlas = f.scene.ShadowAtlas().width;
    f.scene.options.graphics.clarity = 0.5f;
    f.scene.options.rtFeatures.shadows = true;
    f.scene.dateView = true;
    f.Render();
    const bool baseline = std::string(value) != "0";
    // Shadow quality 3 during the date frame makes the largest atlas.
    EXPECT_EQ(f.scene.ShadowAtlas().width > atlas, baseline) << value;
    EXPECT_EQ(f.scene.options.graphics.shadow_quality, 1) << value;
    EXPECT_FLOAT_EQ(f.scene.options.graphics.clarity, 0.5f) << value;
    EXPECT_TRUE(f.scene.options.rtFeatures.shadows) << value;
    // A VR eye never takes the baseline.
    f.scene.vrEye = 0;
    const std::uint32_t before = f.scene.ShadowAtlas().width;
    f.scene.options.graphics.shadow_quality = 0;
    f.Render();
    EXPECT_LE(f.scene.ShadowAtlas().width, before) << value;
  }
}

TEST(FrameRender, WithoutARayTracerNoRayTracedFeatureRuns) {
  Frames f;
  ASSERT_TRUE(f.ok);
  f.scene.options.rtFeatures.shadows = f.scene.options.rtFeatures.pathTraced = true;
  f.scene.pathTracing = true;  // left over from elsewhere: the frame decides
  f.Render();
  EXPECT_EQ(f.scene.rtFlags, RtFrameFlags{});
  EXPECT_FALSE(f.scene.pathTracing || f.scene.rtShadows || f.scene.rtReflections);
}

TEST(FrameRender, VrTraceLogsTheFirstEyeSubmissions) {
  setenv("HV_VR_RENDER_TRACE", "1", 1);
  LogCapture log;
  Frames f;
  ASSERT_TRUE(f.ok);
  f.Render();
  unsetenv("HV_VR_RENDER_TRACE");
  EXPECT_TRUE(log.LinesStartingWith("vr render:").empty());  // not an eye
  for (int i = 0; i < 10; ++i) {
    f.scene.vrEye = i % 2;
    f.Render();
  }
  const std::vector<std::string> lines = log.LinesStartingWith("vr render:");
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_TRUE(lines[0].starts_with("vr render: submission 0 eye 0 slot 1 measured eye -1 valid 0 gpu 0.000 ms"))
      << lines[0];
  EXPECT_TRUE(lines[7].starts_with("vr render: submission 7 eye 1 slot 0 measured eye 1 valid 1 gpu ")) << lines[7];
  EXPECT_TRUE(lines[7].find(" size 320x180 exposure ") != std::string::npos) << lines[7];
}

TEST(FrameRender, LampDiagnosticsCaptureActiveHdrFramesOnly) {
  struct Case {
    int hdrKind;
    bool active;
    int debugView;
    int eye;
    bool capture;
  };
  for (const Case c : {Case{1, true, 0, -1, true}, Case{0, true, 0, -1, false}, Case{1, false, 0, -1, false},
                       Case{1, true, 12, -1, false}, Case{1, true, 0, 0, false}}) {
    test::FakeFrames f(c.hdrKind);
    ASSERT_TRUE(f.ok);
    f.Render();
    f.lighting.valid = c.active ? 1 : 0;
    f.scene.renderOptions.debugView = c.debugView;
    f.scene.vrEye = c.eye;
    f.Render();
    EXPECT_EQ(f.scene.lampCaptureFrame, c.capture) << c.hdrKind << c.active << c.debugView << c.eye;
  }
}

TEST(FrameRender, SumsSkipTheFirstNineFramesAndShutdownReportsThem) {
  setenv("HV_TIMING_LAST", "4", 1);
  LogCapture log;
  Frames f;
  ASSERT_TRUE(f.ok);
  for (int i = 0; i < 12; ++i) f.Render();
  unsetenv("HV_TIMING_LAST");
  // CPU: frames 9 to 12; GPU: the slots read back at frames 10 to 12.
  EXPECT_EQ(f.scene.cpuCount, 4u);
  EXPECT_EQ(f.scene.gpuCount, 3u);
  // The fake timestamps are their indices: every frame's GPU total is the same.
  EXPECT_GT(f.scene.gpuSum, 0.0);
  EXPECT_NEAR(f.scene.gpuSum, 3.0 * f.scene.Timings().gpu, 1e-6);
  f.scene.Shutdown();
  const auto one = [&](const std::string& prefix) {
    const std::vector<std::string> lines = log.LinesStartingWith(prefix);
    EXPECT_EQ(lines.size(), 1u) << prefix;
    return lines.empty() ? std::string() : lines[0];
  };
  // The post chain by its passes: the fake timestamps are their indices, so
  // each pass the chain ran reads a whole number of ticks.
  const std::string last = one("scene renderer: last frame 320x180 gpu ");
  EXPECT_NE(last.find(": tone map "), std::string::npos) << last;
  EXPECT_NE(last.find(", screen effects "), std::string::npos) << last;
  EXPECT_GT(f.scene.Timings().postPasses.Of(PostPass::Tonemap), 0.0f);
  EXPECT_GT(f.scene.Timings().postPasses.Of(PostPass::ScreenEffects), 0.0f);
  EXPECT_NE(one("scene renderer: 320x180 -> 320x180, native: average gpu ").find(" over 3 frames, cpu "),
            std::string::npos);
  EXPECT_NE(one("scene renderer: timing of the last 3 frames at 320x180 -> 320x180: gpu ").find("; shadows "),
            std::string::npos);
  // In the order of the reports.
  const std::vector<std::string> all = log.LinesStartingWith("scene renderer: ");
  std::vector<std::string> order;
  for (const std::string& line : all) {
    for (const char* p : {"scene renderer: last frame", "scene renderer: 320x180 ->", "scene renderer: timing"}) {
      if (line.starts_with(p)) order.push_back(p);
    }
  }
  EXPECT_THAT(order, ElementsAre("scene renderer: last frame", "scene renderer: 320x180 ->", "scene renderer: timing"));
}

// Asking the timestamp pool waits for the whole device on lavapipe, which
// held the CPU each frame until the frame just submitted was done: a frame
// copies its points and post marks into its slot's buffer, and the slot's
// next frame reads them from there.
TEST(FrameRender, TimingsAreReadFromTheFramesOwnCopyNotFromThePool) {
  Frames f;
  ASSERT_TRUE(f.ok);
  const FakeCommandList first = f.Render();
  const std::vector<test::FakeCommand> copies = first.Find("CopyTimestamps");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].args.at(1), 0u);
  EXPECT_GT(copies[0].args.at(2), kTimingPoints);  // the post marks as well
  f.Render();
  f.Render();  // reads the first frame's slot
  EXPECT_EQ(f.device.queryResultsCalls, 0);
  EXPECT_GT(f.scene.Timings().gpu, 0.0f);
  EXPECT_GT(f.scene.Timings().postPasses.Of(PostPass::Tonemap), 0.0f);
}

// A software device compiles its shaders at their first draw: the last-frame
// line gives the renderer's first frame apart, or says that the frame it
// reports is that one.
TEST(FrameRender, TheLastFrameLineGivesTheFirstFrameApart) {
  for (const int frames : {1, 2, 3}) {
    LogCapture log;
    Frames f;
    ASSERT_TRUE(f.ok);
    for (int i = 0; i < frames; ++i) f.Render();
    f.scene.Shutdown();
    const std::vector<std::string> lines = log.LinesStartingWith("scene renderer: last frame ");
    ASSERT_EQ(lines.size(), 1u) << frames;
    if (frames == 1) {
      EXPECT_TRUE(lines[0].ends_with("; the renderer's first frame, its shader compilation included")) << lines[0];
    } else {
      // The fake timestamps are their indices: the first frame's total is
      // the same six ticks as every frame's.
      EXPECT_NE(lines[0].find("; first frame gpu 0.00 ms, its shader compilation included"), std::string::npos)
          << frames << ": " << lines[0];
    }
  }
}

TEST(FrameRender, NoTimingLinesWithoutMeasuredFrames) {
  LogCapture log;
  Frames f;
  ASSERT_TRUE(f.ok);
  f.scene.Shutdown();
  EXPECT_TRUE(log.LinesStartingWith("scene renderer: last frame").empty());
  EXPECT_TRUE(log.LinesStartingWith("scene renderer: 320x180").empty());
}

TEST(FrameRender, SubsurfaceNeedsTheLightingsFlagAndTheOption) {
  Frames f;
  ASSERT_TRUE(f.ok);
  ASSERT_TRUE(f.scene.SubsurfaceAvailable());
  const auto has = [](const FakeCommandList& list) {
    const std::vector<std::string> labels = Labels(list);
    return std::find(labels.begin(), labels.end(), "subsurface scattering") != labels.end();
  };
  EXPECT_FALSE(has(f.Render()));
  f.lighting.subsurface = 1;
  const FakeCommandList list = f.Render();
  EXPECT_TRUE(has(list));
  // Between the lighting and the luminance.
  const std::vector<std::string> labels = Labels(list);
  const auto at = std::find(labels.begin(), labels.end(), "subsurface scattering");
  EXPECT_EQ(*(at - 1), "lighting");
  EXPECT_EQ(*(at + 1), "luminance");
  f.scene.options.subsurface = false;
  EXPECT_FALSE(has(f.Render()));
  f.scene.options.subsurface = true;
  f.lighting.valid = 0;
  EXPECT_FALSE(has(f.Render()));
}

TEST(FrameRender, ADumpedFrameWritesTheSceneColourCopies) {
  Frames f;
  ASSERT_TRUE(f.ok);
  f.Render();
  f.scene.targetDumpPending = true;
  f.Render();
  EXPECT_TRUE(f.scene.targetDumpComplete);
  test::ScratchDir dir;
  const std::string prefix = (dir / "shot").string();
  setenv("HV_TARGET_DUMP_NAMES", "compose,forward,scene,mirror", 1);
  EXPECT_TRUE(f.scene.DumpTargets(prefix));
  unsetenv("HV_TARGET_DUMP_NAMES");
  EXPECT_FALSE(f.scene.targetDumpComplete);
  for (const char* name : {"compose", "forward", "scene"}) {
    EXPECT_EQ(std::filesystem::file_size(prefix + "." + name + ".bin"), 320u * 180 * 8) << name;
  }
  // No mirror was captured: no mirror copy.
  EXPECT_EQ(test::ReadFileText(prefix + ".targets.txt"),
            "compose 320 180 97\nforward 320 180 97\nscene 320 180 97\n");
  // The next frame is no dump: nothing copied, nothing complete.
  f.Render();
  EXPECT_FALSE(f.scene.targetDumpComplete);
}

TEST(MirrorPicture, GammaOfTheTopLeftSquare) {
  // A 3-pixel-wide image of half floats: 0, 1, 0.5 and 2 on the first row.
  const std::uint16_t zero = 0, one = 0x3C00, half = 0x3800, two = 0x4000;
  const std::uint16_t pixels[2][3][4] = {{{zero, one, half, two}, {one, one, one, one}, {two, two, two, two}},
                                         {{half, zero, zero, one}, {zero, zero, zero, zero}, {one, one, one, one}}};
  const std::vector<std::uint8_t> out = MirrorPicture(pixels, sizeof pixels, 3, 2);
  ASSERT_EQ(out.size(), 2u * 2 * 4);
  EXPECT_THAT(std::vector<int>(out.begin(), out.begin() + 4), ElementsAre(0, 255, 186, 255));
  EXPECT_EQ(out[8], 186);  // (0, 1)
  EXPECT_TRUE(MirrorPicture(pixels, sizeof pixels, 3, 0).empty());
  // Bytes that do not hold the square leave it black.
  const std::vector<std::uint8_t> shortRead = MirrorPicture(pixels, 8, 3, 2);
  EXPECT_EQ(shortRead[1], 255);
  EXPECT_EQ(shortRead[5], 0);
}

float Word(const ComposeConstants& c, int i) {
  float v = 0.0f;
  std::memcpy(&v, c.block.data() + 4 * i, 4);
  return v;
}
std::uint32_t Bits(const ComposeConstants& c, int i) {
  std::uint32_t v = 0;
  std::memcpy(&v, c.block.data() + 4 * i, 4);
  return v;
}

TEST(ComposeConstants, AtmosphereBitsAndRollOffTerms) {
  struct Case {
    const char* name;
    ComposeInputs in;
    std::uint32_t bits;
    float o, x;
  };
  const float u03 = 0.7f * 7.7f / 7.0f;  // start 0.3, end 8: t 7.7
  const float b = std::pow(4.0f, 1.0f / 2.2f);
  const float c = std::pow((b + 0.055f) / 1.055f, 2.4f);
  const Case cases[] = {
      {"nothing", {}, 0, 0, 0},
      {"atmosphere", {.atmosphere = true}, 1, 0, 0},
      {"sky needs the atmosphere", {.sky = true}, 0, 0, 0},
      {"atmosphere and sky", {.atmosphere = true, .sky = true}, 5, 0, 0},
      {"roll-off SDR", {.rollOff = true, .rollOffStart = 0.3f, .rollOffEnd = 8.0f}, 2, 0.3f, u03},
      {"start above 0.99", {.rollOff = true, .rollOffStart = 1.5f, .rollOffEnd = 2.0f}, 2, 0.99f,
       0.01f * 1.01f / 1.0f},
      {"end below start", {.rollOff = true, .rollOffStart = 0.5f, .rollOffEnd = 0.2f}, 2, 0.5f,
       0.5f * 0.001f / 0.001f},
      {"HDR ratio 4", {.rollOff = true, .rollOffStart = 0.3f, .rollOffEnd = 8.0f, .hdr = true, .peakToWhite = 4.0f},
       2, 0.3f, std::max(c - 0.3f, u03)},
      {"HDR ratio not finite",
       {.rollOff = true, .rollOffStart = 0.3f, .rollOffEnd = 8.0f, .hdr = true, .peakToWhite = NAN}, 2, 0.3f,
       std::max(1.0f - 0.3f, u03)},
  };
  for (const Case& k : cases) {
    const ComposeConstants got = MakeComposeConstants(k.in);
    EXPECT_EQ(Bits(got, 2), k.bits) << k.name;
    EXPECT_NEAR(Word(got, 5), k.o, 1e-5f) << k.name;
    EXPECT_NEAR(Word(got, 6), k.x, 1e-4f) << k.name;
    if (k.x != 0.0f) {
      EXPECT_NEAR(Word(got, 4) * k.x * k.x, 1.0f, 1e-4f) << k.name;
    }
    EXPECT_EQ(got.rollOffRecord.w, k.in.hdr && k.in.rollOff ? 1.0f : 0.0f) << k.name;
  }
  EXPECT_NEAR(b, 1.878f, 1e-3f);
  EXPECT_NEAR(c, 4.276f, 2e-3f);
  ComposeInputs view;
  view.viewIndex = 3;
  view.occlusionRan = true;
  const ComposeConstants got = MakeComposeConstants(view);
  EXPECT_EQ(Bits(got, 0), 3u);
  EXPECT_EQ(Bits(got, 1), 1u);
  // The traced occlusion already darkened the probe ambient: compose leaves
  // the screen-space occlusion out, so the ambient is darkened once.
  ComposeInputs traced = view;
  traced.tracedOcclusion = true;
  EXPECT_EQ(Bits(MakeComposeConstants(traced), 1), 0u);
  traced.occlusionRan = false;
  EXPECT_EQ(Bits(MakeComposeConstants(traced), 1), 0u);
  float identity[16];
  std::memcpy(identity, got.block.data() + 64, sizeof identity);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(identity[i], i % 5 == 0 ? 1.0f : 0.0f);
}

TEST(ComposeConstants, OnlyTheExactZeroTurnsTheSkyOff) {
  EXPECT_TRUE(SkyAllowed(nullptr));
  EXPECT_TRUE(SkyAllowed("00"));
  EXPECT_TRUE(SkyAllowed("1"));
  EXPECT_FALSE(SkyAllowed("0"));
}

// The pipelines the post chain binds, by name, with the view of the target
// each draws into.
std::vector<std::pair<std::string, std::uint64_t>> PostPasses(const Frames& f, const FakeCommandList& list) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < list.commands.size(); ++i) {
    if (list.commands[i].op == "BeginLabel") start = i;
  }
  const std::pair<SceneRenderer::Pipeline, const char*> names[] = {
      {SceneRenderer::kTonemap, "tonemap"}, {SceneRenderer::kFxaa, "fxaa"},
      {SceneRenderer::kFsBlur, "blur"},     {SceneRenderer::kScreenFx, "screen"},
      {SceneRenderer::kDateResolve, "resolve"}, {SceneRenderer::kDateResolveHdr, "accumulate"}};
  std::vector<std::pair<std::string, std::uint64_t>> passes;
  std::uint64_t target = 0;
  for (std::size_t i = start; i < list.commands.size(); ++i) {
    const auto& c = list.commands[i];
    if (c.op == "BeginPass") target = c.args.at(0);
    if (c.op != "BindPipeline") continue;
    std::string name = "?";
    for (const auto& [p, n] : names) {
      if (f.scene.PipelineHandle(p) == c.args.at(1)) name = n;
    }
    passes.emplace_back(name, target);
  }
  return passes;
}

TEST(PostChain, ToneMapFxaaGradingThenScreenEffectsIntoTheOutput) {
  Frames f;
  ASSERT_TRUE(f.ok);
  f.lighting.bloomSize = 0.0f;  // no bloom passes before the tone map
  const FakeCommandList list = f.Render();
  const std::uint64_t a = f.scene.Target(TargetId::PostA).view;
  const std::uint64_t b = f.scene.Target(TargetId::PostB).view;
  using P = std::pair<std::string, std::uint64_t>;
  EXPECT_THAT(PostPasses(f, list), ElementsAre(P{"tonemap", a}, P{"fxaa", b}, P{"tonemap", a},
                                               P{"screen", f.renderer.sceneColour.view}));
  // The grading pass reads post_b in grading mode; the screen pass post_a.
  const auto pushes = list.Find("PushConstants");
  ASSERT_GE(pushes.size(), 2u);
  std::int32_t words[4];
  std::memcpy(words, pushes[pushes.size() - 2].data.data(), sizeof words);
  EXPECT_THAT(words, ElementsAre(TargetInfo(TargetId::PostB).slot, 1, 0, static_cast<int>(f.scene.OutputView())));
  std::memcpy(words, pushes.back().data.data(), sizeof words);
  EXPECT_EQ(words[0], TargetInfo(TargetId::PostA).slot);
}

TEST(PostChain, OnlyNativeOrderOneMovesFxaaBeforeTheToneMap) {
  Frames f;
  ASSERT_TRUE(f.ok);
  f.lighting.bloomSize = 0.0f;  // no bloom passes before the tone map
  f.Render();  // makes the targets
  const std::uint64_t copy = f.scene.Target(TargetId::SceneCopy).view;
  for (const char* value : {"1", "0", "11", "1 "}) {
    setenv("HV_AA_NATIVE_ORDER", value, 1);
    const auto passes = PostPasses(f, f.Render());
    unsetenv("HV_AA_NATIVE_ORDER");
    ASSERT_GE(passes.size(), 2u) << value;
    if (std::string(value) == "1") {
      // Into scene_copy and back into hdr, with FXAA made for their half
      // float (the 8-bit post chain's own FXAA cannot draw there).
      EXPECT_EQ(passes[0].second, copy);
      EXPECT_EQ(passes[1].second, f.scene.Target(TargetId::Hdr).view);
      EXPECT_EQ(passes[2].first, "tonemap");
      EXPECT_EQ(std::count_if(passes.begin(), passes.end(), [](const auto& p) { return p.first == "fxaa"; }), 0);
      const gpu::GraphicsPipelineDesc& half = f.device.graphicsDescs.back();
      EXPECT_EQ(half.fragmentShader, "fxaa.frag");
      EXPECT_THAT(half.colorFormats, ElementsAre(gpu::Format::R16G16B16A16_SFLOAT));
    } else {
      EXPECT_EQ(passes[0].first, "tonemap") << value;
      EXPECT_EQ(passes[1].first, "fxaa") << value;
    }
  }
}

TEST(PostChain, BlurHistoryStartsFromACopyOfTheFirstBlurredFrame) {
  Frames f;
  ASSERT_TRUE(f.ok);
  f.lighting.blur = 1;
  f.lighting.localReflections = 0;  // its copy of the scene colour would count
  const FakeCommandList first = f.Render();
  EXPECT_EQ(first.Find("CopyImage").size(), 2u);  // the start copy, then the result
  const FakeCommandList second = f.Render();
  EXPECT_EQ(second.Find("CopyImage").size(), 1u);
  f.lighting.blur = 0;
  const FakeCommandList off = f.Render();
  EXPECT_TRUE(off.Find("CopyImage").empty());
  f.lighting.blur = 1;
  EXPECT_EQ(f.Render().Find("CopyImage").size(), 2u);  // the history was dropped while off
}

TEST(PostChain, AccumulationWeights) {
  struct Case {
    int mode;
    std::vector<float> weights;
  };
  const Case cases[] = {
      {0, {1.0f, 1.0f / 2, 1.0f / 3, 1.0f / 4, 1.0f / 5, 1.0f / 6, 1.0f / 7, 1.0f / 8, 1.0f / 8, 1.0f / 8}},
      {1, {1.0f, 1.0f / 2, 1.0f / 3}},
  };
  for (const Case& c : cases) {
    AccumulationCounters counters;
    for (std::size_t i = 0; i < c.weights.size(); ++i) {
      EXPECT_FLOAT_EQ(AccumulationWeight(c.mode, counters), c.weights[i]) << c.mode << " frame " << i;
    }
  }
  // Mode 1 falls to 1/64 and stays; it starts from the mode-0 frames, at most 8.
  AccumulationCounters counters;
  for (int i = 0; i < 20; ++i) AccumulationWeight(0, counters);
  EXPECT_FLOAT_EQ(AccumulationWeight(1, counters), 1.0f / 9);
  for (int i = 0; i < 100; ++i) AccumulationWeight(1, counters);
  EXPECT_FLOAT_EQ(AccumulationWeight(1, counters), 1.0f / 64);
}

TEST(PostChain, BlurExponentAndNativeOrderSwitch) {
  EXPECT_FLOAT_EQ(BlurExponent(0.0f), 0.05f);
  EXPECT_FLOAT_EQ(BlurExponent(1.0f / 60.0f), 0.5f);
  EXPECT_FLOAT_EQ(BlurExponent(1.0f / 15.0f), 2.0f);
  EXPECT_FLOAT_EQ(BlurExponent(1.0f), 2.0f);
  EXPECT_FLOAT_EQ(BlurExponent(NAN), 0.05f);
  EXPECT_TRUE(NativeAaOrder("1"));
  for (const char* other : {"0", "11", "1 ", ""}) EXPECT_FALSE(NativeAaOrder(other)) << other;
  EXPECT_FALSE(NativeAaOrder(nullptr));
}

TEST(FrameRender, HistoryResetOnAnEnhancedHdrChangeAndOnTheFrameLoopsRequest) {
  test::FakeFrames f(1, true);
  ASSERT_TRUE(f.ok);
  // What the frame's temporal steps see, read from inside the forward phase.
  int seen = -1;
  f.scene.forwardEffects = [&](const SceneVfxContext&) { seen = f.scene.UpscalerHistoryReset() ? 1 : 0; };
  const auto frame = [&] {
    seen = -1;
    (void)f.Render();
    EXPECT_FALSE(f.scene.historyResetRequest);  // read by this frame only
    return seen;
  };
  f.renderer.passThrough = 1;  // the enhanced-HDR flag stays off
  EXPECT_EQ(frame(), 1);       // the first frame has no camera history
  EXPECT_EQ(frame(), 0);
  f.renderer.passThrough = 0;  // the flag turns on: every history restarts
  EXPECT_EQ(frame(), 1);
  EXPECT_FALSE(f.scene.MirrorTemporalHistory().valid);
  EXPECT_EQ(frame(), 0);
  f.scene.historyResetRequest = true;  // the frame loop asks
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(frame(), 0);
}

TEST(FrameRender, FeatureFlagsOfTheSettingsGateTheToggles) {
  struct Case {
    const char* what;
    bool SceneRenderer::Options::*flag;
    std::uint8_t RendererToggles::*toggle;
  };
  const Case cases[] = {
      {"bloom", &SceneRenderer::Options::bloom, &RendererToggles::bloom},
      {"depth of field", &SceneRenderer::Options::depthOfField, &RendererToggles::dof},
      {"motion blur", &SceneRenderer::Options::motionBlur, &RendererToggles::motionblur},
      {"lens distortion", &SceneRenderer::Options::lensDistortion, &RendererToggles::distortion},
      {"film grain", &SceneRenderer::Options::filmGrain, &RendererToggles::grain},
      {"ambient occlusion", &SceneRenderer::Options::ambientOcclusion, &RendererToggles::occlusion},
      {"reflections", &SceneRenderer::Options::reflections, &RendererToggles::reflections},
      {"shadows", &SceneRenderer::Options::shadowsNeeded, &RendererToggles::shadows},
  };
  for (const Case& c : cases) {
    SceneRenderer::Options options;
    RendererToggles toggles;
    ApplyFeatureFlags(options, false, toggles);
    EXPECT_EQ(toggles, RendererToggles{}) << c.what;  // every flag on: nothing changes
    options.*c.flag = false;
    ApplyFeatureFlags(options, false, toggles);
    EXPECT_EQ(toggles.*c.toggle, 0) << c.what;
    RendererToggles others = toggles;
    others.*c.toggle = 1;
    EXPECT_EQ(others, RendererToggles{}) << c.what;  // only its own toggle
    // The ghost date's baseline renders occlusion, reflections and shadow
    // maps anyway.
    RendererToggles date;
    ApplyFeatureFlags(options, true, date);
    const bool baselineKeeps = c.toggle == &RendererToggles::occlusion || c.toggle == &RendererToggles::reflections ||
                               c.toggle == &RendererToggles::shadows;
    EXPECT_EQ(date.*c.toggle, baselineKeeps ? 1 : 0) << c.what;
  }
  // A toggle the developer turned off stays off.
  RendererToggles off;
  off.bloom = 0;
  ApplyFeatureFlags(SceneRenderer::Options{}, false, off);
  EXPECT_EQ(off.bloom, 0);
}

TEST(FrameRender, BloomSwitchedOffInTheSettingsRecordsNoBloom) {
  test::FakeFrames f;
  ASSERT_TRUE(f.ok);
  EXPECT_GT(f.Binds(f.Render(), SceneRenderer::kBright), 0u);
  f.scene.options.bloom = false;
  EXPECT_EQ(f.Binds(f.Render(), SceneRenderer::kBright), 0u);
  EXPECT_EQ(f.scene.renderOptions.toggles.bloom, 1);  // the panel's toggle is the developer's
}

TEST(FrameRender, ShadowsNotNeededRecordNoShadowViewsUntilNeededAgain) {
  test::FakeFrames f;
  ASSERT_TRUE(f.ok);
  SceneLight lamp;
  lamp.name = "lamp";
  lamp.position = f.camera.position + 4.0f * f.camera.Forward();
  lamp.outerRange = 2.0f;
  lamp.colour = glm::vec3(1.0f);
  lamp.castShadow = 1;
  f.lighting.lights.push_back(lamp);
  f.Render();
  ASSERT_GT(f.scene.Stats().shadowViews, 0u);
  f.scene.options.shadowsNeeded = false;
  f.Render();
  EXPECT_EQ(f.scene.Stats().shadowViews, 0u);
  EXPECT_EQ(f.scene.renderOptions.toggles.shadows, 1);  // the panel's toggle is the developer's
  f.scene.options.shadowsNeeded = true;
  f.Render();
  EXPECT_GT(f.scene.Stats().shadowViews, 0u);
}

TEST(FrameRender, LightingProbeSamplesFourPointsAndReadsBackTwoFramesLater) {
  test::FakeFrames f;
  ASSERT_TRUE(f.ok);
  const std::uint64_t probe = f.scene.PipelineHandle(SceneRenderer::kReflectColour);
  const auto probeBlocks = [&](const test::FakeCommandList& list) {
    std::vector<std::vector<std::uint8_t>> blocks;
    std::uint64_t bound = 0;
    for (const test::FakeCommand& c : list.commands) {
      if (c.op == "BindPipeline") bound = c.args.at(1);
      if (c.op == "PushConstants" && bound == probe) blocks.push_back(c.data);
    }
    return blocks;
  };
  EXPECT_TRUE(probeBlocks(f.Render()).empty());  // the lighting does not ask for it

  f.lighting.lightingProbe = 1;
  const glm::vec3 ahead = f.camera.position + 4.0f * f.camera.Forward();
  f.lighting.probePoints = {ahead, ahead, ahead, ahead};
  const std::uint32_t slot = f.renderer.slotIndex % SceneRenderer::kFrameSlots;
  const test::FakeCommandList list = f.Render();
  const auto blocks = probeBlocks(list);
  ASSERT_EQ(blocks.size(), 1u);
  std::array<std::uint32_t, 4> words{};
  std::array<float, 8> screen{};
  std::memcpy(words.data(), blocks[0].data(), 16);
  std::memcpy(screen.data(), blocks[0].data() + 16, 32);
  EXPECT_EQ(words, (std::array<std::uint32_t, 4>{6, 16384, 0, 0}));
  for (float v : screen) EXPECT_NEAR(v, 0.5f, 1e-4f);  // straight ahead: the screen's centre
  EXPECT_EQ(f.scene.Slot(slot).probePending, 1);

  // What the shader wrote, read when the slot comes round again.
  const SceneRenderer::FrameSlot& s = f.scene.Slot(slot);
  const std::array<float, 4> out{0.25f, 0.5f, 1.0f, 1.0f};
  std::memcpy(static_cast<std::uint8_t*>(s.luminance.mapped) + SceneRenderer::kLuminanceBytes - 16, out.data(), 16);
  f.lighting.lightingProbe = 0;
  (void)f.Render();  // the other slot
  EXPECT_EQ(f.scene.LightingProbe().count, 0u);
  (void)f.Render();
  EXPECT_EQ(f.scene.LightingProbe().count, 1u);
  EXPECT_EQ(f.scene.LightingProbe().values, (std::array<float, 3>{0.25f, 0.5f, 1.0f}));
  EXPECT_EQ(f.scene.Slot(slot).probePending, 0);
}

TEST(FrameRender, EffectsLearnWhetherThePostChainIsHdr) {
  for (int hdrKind : {1, 0}) {
    test::FakeFrames f(hdrKind);
    ASSERT_TRUE(f.ok);
    vfx::SetFlareUnquantised(hdrKind == 0);  // the opposite of what the frame hands over
    (void)f.Render();
    EXPECT_EQ(vfx::LoadFlareSettings().unquantisedSwitch, hdrKind != 0) << hdrKind;
  }
}

// The date's average carries on only over frames that follow each other: a
// still camera keeps the history from one rendered frame to the next, and
// a frame the loop says does not continue the previous rendered one (a
// headless run renders only the frames it shows) starts afresh.
TEST(FrameRender, TheDateAverageStartsAfreshAfterFramesThatWereNotRendered) {
  Frames f;
  ASSERT_TRUE(f.ok);
  f.scene.dateView = true;
  f.Render();
  ASSERT_TRUE(f.scene.DateResolveActive());
  EXPECT_FALSE(f.scene.DateCameraStill()) << "no history before the first frame";
  f.Render();
  EXPECT_TRUE(f.scene.DateCameraStill());
  f.scene.SetMotionCamera(f.camera, 1.0f / 60.0f, true);  // right after a rendered frame
  f.Render();
  EXPECT_TRUE(f.scene.DateCameraStill());
  f.scene.SetMotionCamera(f.camera, 1.0f / 60.0f, false);  // after frames that were not rendered
  f.Render();
  EXPECT_FALSE(f.scene.DateCameraStill());
  f.Render();
  EXPECT_TRUE(f.scene.DateCameraStill()) << "the new history carries on";
}

// New render targets hold no average: the first frame after a resize
// starts the date's average afresh instead of blending into black images.
TEST(FrameRender, TheDateAverageStartsAfreshAfterAResize) {
  Frames f;
  ASSERT_TRUE(f.ok);
  f.scene.dateView = true;
  f.Render();
  f.Render();
  ASSERT_TRUE(f.scene.AccumulationValid());
  ASSERT_TRUE(f.scene.DateCameraStill());
  f.renderer.SetOutputSize(640, 360);
  ASSERT_TRUE(f.renderer.EnsureOutputTargets());
  f.Render();
  ASSERT_TRUE(f.scene.DateResolveActive());
  EXPECT_FALSE(f.scene.DateCameraStill()) << "no history in the new images";
  ASSERT_TRUE(f.scene.EnsureTargets({400, 224}, {400, 224}, false));
  EXPECT_FALSE(f.scene.AccumulationValid());
}

}  // namespace
}  // namespace hv
