// Motion blur: the camera cut, camera tracking, the pass constants, the
// trace cadence and the passes on the fake device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render/scene/fake_frames.h"
#include "render/scene/motion_blur.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

TEST(MotionBlur, CutsAreLongJumpsAndWideTurns) {
  struct Case {
    float dx;
    float yawDegrees;
    bool cut;
  };
  const Case cases[] = {{3.0f, 0, false}, {3.01f, 0, true}, {0, 44, false}, {0, 46, true}, {0, 0, false}};
  for (const Case& c : cases) {
    Camera previous;
    previous.position = {1, 2, 3};
    Camera current = previous;
    current.position.x += c.dx;
    current.yaw = c.yawDegrees * 3.14159265f / 180.0f;
    EXPECT_EQ(IsCameraCut(current, previous), c.cut) << c.dx << " " << c.yawDegrees;
  }
}

TEST(MotionBlur, ObjectsFactorFollowsTheFrameRate) {
  MotionBlurInputs in;
  in.shutter = 1.0f / 120.0f;
  in.frameSeconds = 1.0f / 120.0f;
  MotionBlurPlan plan = PlanMotionBlur(in);
  ASSERT_TRUE(plan.run);
  EXPECT_EQ(plan.mode, MotionBlurMode::Original);
  EXPECT_NEAR(plan.objects, 4.0f, 0.01f);
  EXPECT_NEAR(plan.limit, 1.0f, 1e-3f);
  EXPECT_NEAR(plan.scale, (1.0f / 120.0f) / 0.0333667f * 0.5f, 1e-5f);
  in.frameSeconds = 1.0f / 20.0f;
  EXPECT_FLOAT_EQ(PlanMotionBlur(in).objects, 1.0f);
}

TEST(MotionBlur, StrengthShutterAndModes) {
  MotionBlurInputs in;
  in.shutter = 0.01f;
  in.strengthPercent = 0;
  EXPECT_FALSE(PlanMotionBlur(in).run);
  in.strengthPercent = 50;
  in.shutter = 0.0009f;
  EXPECT_FALSE(PlanMotionBlur(in).run);
  in.shutter = 0.01f;
  MotionBlurPlan plan = PlanMotionBlur(in);
  EXPECT_TRUE(plan.run);
  EXPECT_NEAR(plan.limit, 0.5f, 1e-3f);
  // The 60-Hz shutter outside the HDR mode: shutter x 60 / g.
  in.shutter60 = true;
  EXPECT_NEAR(PlanMotionBlur(in).scale, 0.01f * 60.0f / (0.0333667f / 0.03336666666666667f) * 0.25f, 1e-5f);
  in.hdrPostChain = true;
  plan = PlanMotionBlur(in);
  EXPECT_EQ(plan.mode, MotionBlurMode::Hdr);
  EXPECT_NEAR(plan.scale, 0.01f / 0.0333667f * 0.25f, 1e-5f);
  in.sdrSwitch = true;
  EXPECT_EQ(PlanMotionBlur(in).mode, MotionBlurMode::Original);
  in.street = true;
  in.smoothedSeconds = 0.02;
  plan = PlanMotionBlur(in);
  EXPECT_EQ(plan.mode, MotionBlurMode::Street);
  EXPECT_STREQ(MotionBlurModeName(plan.mode), "street");
  EXPECT_FLOAT_EQ(plan.objects, 1.0f);
  EXPECT_NEAR(plan.limit, 0.6f * 0.5f, 1e-5f);
  EXPECT_NEAR(plan.scale, 0.01f * 60.0f * 0.25f, 1e-5f);
}

TEST(MotionBlur, TraceOnTheFirstAndEvery120thCall) {
  EXPECT_TRUE(MotionBlurTraceDue(0));
  EXPECT_FALSE(MotionBlurTraceDue(1));
  EXPECT_FALSE(MotionBlurTraceDue(119));
  EXPECT_TRUE(MotionBlurTraceDue(120));
  EXPECT_TRUE(MotionBlurTraceDue(240));
}

bool SameMatrix(const glm::mat4& a, const glm::mat4& b) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      if (std::fabs(a[c][r] - b[c][r]) > 1e-5f) return false;
    }
  }
  return true;
}

TEST(CameraTracking, PreviousCameraCutsAndTheHistoryFlag) {
  MotionTracking m;
  Camera a;
  a.position = {0, 1, 0};
  // First frame: no last camera, so no history; the upscaler starts over.
  TrackCamera(m, a, 1.0f / 60.0f, false, false, 16.0f / 9.0f);
  EXPECT_FALSE(m.history);
  EXPECT_TRUE(m.upscalerHistoryReset);
  EXPECT_FALSE(m.cut);
  // A step of 3.0 is motion; the previous view-projection is the old camera's.
  Camera b = a;
  b.position.x += 3.0f;
  TrackCamera(m, b, 1.0f / 60.0f, false, false, 16.0f / 9.0f);
  EXPECT_TRUE(m.history);
  EXPECT_FALSE(m.cut);
  EXPECT_FALSE(m.upscalerHistoryReset);
  EXPECT_TRUE(SameMatrix(m.previousViewProjection, MotionViewProjection(a, 16.0f / 9.0f)));
  EXPECT_TRUE(SameMatrix(m.cameraMotion, m.previousViewProjection));
  // 3.01 is a cut: no motion to the jumped-from place. The pipeline
  // "original" keeps its motion history, "enhanced" drops it.
  Camera c = b;
  c.position.x += 3.01f;
  TrackCamera(m, c, 1.0f / 60.0f, false, false, 16.0f / 9.0f);
  EXPECT_TRUE(m.cut);
  EXPECT_TRUE(m.upscalerHistoryReset);
  EXPECT_TRUE(m.history);
  EXPECT_TRUE(SameMatrix(m.previousViewProjection, MotionViewProjection(c, 16.0f / 9.0f)));
  Camera d = c;
  d.yaw += 46.0f * 3.14159265f / 180.0f;
  TrackCamera(m, d, 1.0f / 60.0f, true, false, 16.0f / 9.0f);
  EXPECT_TRUE(m.cut);
  EXPECT_FALSE(m.history);
  // The next frame moves on smoothly.
  TrackCamera(m, d, 1.0f / 60.0f, true, false, 16.0f / 9.0f);
  EXPECT_FALSE(m.cut);
  EXPECT_TRUE(m.history);
}

TEST(CameraTracking, ReferenceCameraAndFrameTime) {
  MotionTracking m;
  Camera a;
  TrackCamera(m, a, 0.5f, false, false, 1.0f);
  EXPECT_NEAR(m.smoothedSeconds, (1.0 / 60.0) * 0.9833333333333333 + 0.5 * 0.016666668, 1e-7);
  EXPECT_FLOAT_EQ(m.frameSeconds, 0.5f);
  // The reference camera replaces the last one, with its tick length and
  // continuity; the smoothed time jumps to the tick.
  Camera reference = a;
  reference.position.z = 0.5f;
  m.reference = reference;
  m.tickSeconds = 1.0f / 30.0f;
  m.continuity = false;
  m.pending = true;
  Camera b = a;
  b.position.z = 1.0f;
  TrackCamera(m, b, 5.0f, false, true, 1.0f);
  EXPECT_FALSE(m.pending);
  EXPECT_FALSE(m.history);
  EXPECT_FLOAT_EQ(m.frameSeconds, 1.0f / 30.0f);
  EXPECT_DOUBLE_EQ(m.smoothedSeconds, static_cast<double>(1.0f / 30.0f));
  // Street mode with a pending reference: the motion matrix is the
  // reference's view-projection, not an extrapolation.
  EXPECT_TRUE(SameMatrix(m.cameraMotion, MotionViewProjection(reference, 1.0f)));
  EXPECT_FALSE(m.velocity.valid);
  // A frame time out of range is clamped.
  TrackCamera(m, b, 3.0f, false, false, 1.0f);
  EXPECT_FLOAT_EQ(m.frameSeconds, 1.0f);
  TrackCamera(m, b, 0.0f, false, false, 1.0f);
  EXPECT_FLOAT_EQ(m.frameSeconds, 0.0001f);
}

TEST(CameraTracking, StreetModeExtrapolatesAlongTheRates) {
  MotionTracking m;
  Camera a;
  // The first frame stands still: a valid velocity of 0.
  TrackCamera(m, a, 0.1f, true, true, 1.0f);
  ASSERT_TRUE(m.velocity.valid);
  EXPECT_EQ(m.velocity.position.x, 0.0f);
  // Then the stored rate moves towards the new one by 1 - e^(-30 s).
  const float w = 1.0f - std::exp(-3.0f);
  Camera b = a;
  b.position.x = 0.2f;  // 2 units a second
  TrackCamera(m, b, 0.1f, true, true, 1.0f);
  EXPECT_NEAR(m.velocity.position.x, 2.0f * w, 1e-4f);
  // The motion matrix looks from where the rate puts the camera one
  // smoothed frame ago.
  Camera back = b;
  back.position.x = 0.2f - m.velocity.position.x * static_cast<float>(m.smoothedSeconds);
  EXPECT_TRUE(SameMatrix(m.cameraMotion, MotionViewProjection(back, 1.0f)));
  // A cut in the pipeline "enhanced" drops the history: the rates start
  // again at 0.
  Camera c = b;
  c.position.x = 10.0f;
  TrackCamera(m, c, 0.1f, true, true, 1.0f);
  EXPECT_TRUE(m.cut);
  EXPECT_EQ(m.velocity.position.x, 0.0f);
  // Outside the street the velocity is not kept.
  TrackCamera(m, c, 0.1f, true, false, 1.0f);
  EXPECT_FALSE(m.velocity.valid);
  EXPECT_TRUE(SameMatrix(m.cameraMotion, m.previousViewProjection));
}

// The push blocks drawn with each motion-blur pipeline, in order.
struct MotionFrame : test::FakeFrames {
  explicit MotionFrame(int hdrKind = 0) : FakeFrames(hdrKind) {
    lighting.bloomSize = 0.0f;
    lighting.depthOfField = 0;
    lighting.shutter = 1.0f / 120.0f;
  }
  struct Pass {
    SceneRenderer::Pipeline pipeline;
    std::array<std::int32_t, 4> words;
    std::array<float, 12> p;
  };
  std::vector<Pass> MotionPasses(const test::FakeCommandList& list) const {
    std::vector<Pass> out;
    std::uint64_t bound = 0;
    for (const test::FakeCommand& c : list.commands) {
      if (c.op == "BindPipeline") bound = c.args.at(1);
      if (c.op != "PushConstants") continue;
      for (auto p : {SceneRenderer::kMbVelocity, SceneRenderer::kMbTiles, SceneRenderer::kMbBake,
                     SceneRenderer::kMotionBlur, SceneRenderer::kMbComposite, SceneRenderer::kMbCompositeBlended}) {
        const bool gather = p == SceneRenderer::kMotionBlur && scene.IsMotionGather(bound);
        if (bound != scene.PipelineHandle(p) && !gather) continue;
        Pass pass{p, {}, {}};
        std::memcpy(pass.words.data(), c.data.data(), 16);
        std::memcpy(pass.p.data(), c.data.data() + 16, 48);
        out.push_back(pass);
      }
    }
    return out;
  }
  // The source slot the screen pass reads: the post image the chain ended on.
  std::int32_t FinalSource(const test::FakeCommandList& list) const {
    std::int32_t source = -1;
    const auto pushes = list.Find("PushConstants");
    if (!pushes.empty()) std::memcpy(&source, pushes.back().data.data(), 4);
    return source;
  }
};

TEST(MotionBlurRecording, OriginalModePassesAndStrength) {
  test::LogCapture log;
  MotionFrame f;
  ASSERT_TRUE(f.ok);
  f.lighting.motionBlur = 0;
  const std::int32_t plain = f.FinalSource(f.Render());
  f.lighting.motionBlur = 1;
  const test::FakeCommandList list = f.Render();
  const auto passes = f.MotionPasses(list);
  // Velocity, five tile levels and the neighbourhood, the bake, two
  // gathers and the composite over the current image (no flip).
  ASSERT_EQ(passes.size(), 11u);
  EXPECT_EQ(passes[0].pipeline, SceneRenderer::kMbVelocity);
  EXPECT_EQ(passes[0].words[0], 33);
  EXPECT_FLOAT_EQ(passes[0].p[0], 15.0f);
  EXPECT_FLOAT_EQ(passes[0].p[1], 8.4375f);
  EXPECT_FLOAT_EQ(passes[0].p[3], 0.0f);  // camera motion blur on
  EXPECT_EQ(passes[6].words[0], 38);
  EXPECT_EQ(passes[6].words[2], 1);
  EXPECT_EQ(passes[7].pipeline, SceneRenderer::kMbBake);
  EXPECT_EQ(passes[8].words[1], 59);
  EXPECT_FLOAT_EQ(passes[9].p[2], 1.0f / 6.0f);
  EXPECT_EQ(passes[10].pipeline, SceneRenderer::kMbCompositeBlended);
  EXPECT_EQ(passes[10].words[0], 61);
  EXPECT_EQ(f.FinalSource(list), plain);
  // Strength 0 switches the pipeline "original" off.
  f.scene.options.graphics.motion_blur_strength = 0;
  EXPECT_TRUE(f.MotionPasses(f.Render()).empty());
  // Below a shutter of 1 ms nothing runs either.
  f.scene.options.graphics.motion_blur_strength = 100;
  f.lighting.shutter = 0.0009f;
  EXPECT_TRUE(f.MotionPasses(f.Render()).empty());
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
}

TEST(MotionBlurRecording, TheReferenceCameraAffectsOnlyTheNextFrame) {
  MotionFrame f;
  ASSERT_TRUE(f.ok);
  (void)f.Render();
  Camera reference = f.camera;
  reference.position.z = 0.25f;
  f.scene.SetMotionCamera(reference, 1.0f / 30.0f, false);
  EXPECT_TRUE(f.scene.Motion().pending);
  (void)f.Render();
  EXPECT_FALSE(f.scene.Motion().pending);
  EXPECT_FALSE(f.scene.Motion().history);  // no continuity: no previous transforms
  EXPECT_FALSE(f.scene.historyValid);
  EXPECT_FLOAT_EQ(f.scene.Motion().frameSeconds, 1.0f / 30.0f);
  EXPECT_TRUE(SameMatrix(f.scene.previousViewProjection, MotionViewProjection(reference, 320.0f / 180.0f)));
  (void)f.Render();
  EXPECT_TRUE(f.scene.Motion().history);
  EXPECT_FLOAT_EQ(f.scene.Motion().frameSeconds, 1.0f / 60.0f);
  EXPECT_TRUE(SameMatrix(f.scene.previousViewProjection, MotionViewProjection(f.camera, 320.0f / 180.0f)));
}

TEST(MotionBlurRecording, HdrModeFlipsOnceAndStreetModeAccumulates) {
  MotionFrame f(1);
  ASSERT_TRUE(f.ok);
  ASSERT_TRUE(f.scene.HdrPostChain());
  f.lighting.motionBlur = 0;
  const std::int32_t plain = f.FinalSource(f.Render());
  f.lighting.motionBlur = 1;
  test::FakeCommandList list = f.Render();
  auto passes = f.MotionPasses(list);
  ASSERT_EQ(passes.size(), 11u);
  EXPECT_EQ(passes[8].pipeline, SceneRenderer::kMbComposite);  // the resolve into accum_b
  EXPECT_EQ(passes[9].words[2], 2);
  EXPECT_NE(f.FinalSource(list), plain);
  f.lighting.streetMode = 1;
  list = f.Render();
  passes = f.MotionPasses(list);
  ASSERT_EQ(passes.size(), 12u);
  EXPECT_EQ(passes[9].words[2], 1);
  EXPECT_EQ(passes.back().pipeline, SceneRenderer::kMbCompositeBlended);
  EXPECT_EQ(passes.back().words[0], 42);
  EXPECT_EQ(f.FinalSource(list), plain);
}

// The street and HDR modes gather through accum_a and accum_b, the images
// the ghost date's average lives in: while they run the date does not
// accumulate (no jitter, no history kept) rather than take this frame's
// motion blur for its history. The pipeline "original" of the SDR chain
// leaves them alone.
TEST(MotionBlurRecording, TheDateDoesNotAccumulateWhileMotionBlurGathersThroughItsImages) {
  struct Case {
    const char* what;
    int hdrKind;
    std::uint8_t street;
    std::uint8_t lightingBlur;
    std::uint8_t toggle;
    bool accumulates;
  } cases[] = {
      {"HDR mode", 1, 0, 1, 1, false},
      {"street mode", 0, 1, 1, 1, false},
      {"street mode on HDR output", 1, 1, 1, 1, false},
      {"pipeline original on SDR output", 0, 0, 1, 1, true},
      {"HDR output, the lighting's motion blur off", 1, 0, 0, 1, true},
      {"HDR output, the motion-blur switch off", 1, 0, 1, 0, true},
  };
  for (const Case& c : cases) {
    MotionFrame f(c.hdrKind);
    ASSERT_TRUE(f.ok) << c.what;
    f.lighting.streetMode = c.street;
    f.lighting.motionBlur = c.lightingBlur;
    f.scene.renderOptions.toggles.motionblur = c.toggle;
    f.scene.dateView = true;
    (void)f.Render();
    const test::FakeCommandList list = f.Render();  // the same camera
    const auto passes = f.MotionPasses(list);
    const bool intoAccumulation =
        std::any_of(passes.begin(), passes.end(), [](const MotionFrame::Pass& p) {
          return p.pipeline == SceneRenderer::kMbComposite;  // the resolve into accum_b
        });
    EXPECT_EQ(intoAccumulation, !c.accumulates && c.lightingBlur != 0) << c.what;
    EXPECT_EQ(f.scene.DateResolveActive(), c.accumulates) << c.what;
    EXPECT_EQ(f.scene.AccumulationValid(), c.accumulates) << c.what;
    EXPECT_EQ(f.scene.DateCameraStill(), c.accumulates) << c.what;
    EXPECT_EQ(f.scene.DateJitter() != glm::vec2(0.0f), c.accumulates) << c.what;
    EXPECT_EQ(f.Binds(list, SceneRenderer::kDateResolveHdr), c.accumulates ? 1u : 0u) << c.what;
  }
}

TEST(MotionBlurRecording, TraceOnTheFirstAndEvery120thCall) {
  test::LogCapture log;
  MotionFrame f;
  ASSERT_TRUE(f.ok);
  // The switch is read once per process, by whichever renderer records
  // motion blur first: set here as HV_TRACE_MOTION_BLUR would.
  f.scene.Motion().trace = true;
  for (int i = 0; i < 121; ++i) (void)f.Render();
  const auto lines = log.LinesStartingWith("motion blur: ");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], ::testing::HasSubstr("motion blur: original passes, frame 16.67 ms, movement over 33.37 ms"));
}

TEST(MotionBlurRecording, EnhancedPassesIgnoreTheStrength) {
  test::FakeDevice device;
  Renderer renderer;
  renderer.UseDevice(&device, true, 0);
  TextureManager textures;
  ASSERT_TRUE(textures.Init(&device));
  SceneRenderer scene;
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(320, 180);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  SceneLighting lighting = scene.DefaultLighting();
  lighting.valid = 1;
  lighting.bloomSize = 0.0f;
  lighting.depthOfField = 0;
  lighting.shutter = 1.0f / 120.0f;
  scene.options.graphics.motion_blur_strength = 0;
  Camera camera;
  test::FakeCommandList list(&device);
  renderer.UseCommandList(&list);
  scene.Render(camera, {}, lighting, 1.0f / 60.0f);
  renderer.UseCommandList(nullptr);
  std::size_t gathers = 0, composites = 0;
  for (const auto& c : list.Find("BindPipeline")) {
    gathers += scene.IsMotionGather(c.args.at(1)) ? 1 : 0;
    composites += c.args.at(1) == scene.PipelineHandle(SceneRenderer::kMbComposite) ? 1 : 0;
  }
  EXPECT_EQ(gathers, 2u);
  EXPECT_EQ(composites, 2u);  // the resolve and the composite
  renderer.DestroyOutputTargets();
  scene.Shutdown();
  textures.Release();
}

}  // namespace
}  // namespace hv
