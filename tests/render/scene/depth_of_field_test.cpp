// Depth of field of the pipeline "original": the gate, the blur terms and
// the passes of both paths on the fake device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "render/scene/depth_of_field.h"
#include "render/scene/fake_frames.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

TEST(DepthOfField, GateOnTheAperture) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(DepthOfFieldRuns(2.8f, 0));
  EXPECT_FALSE(DepthOfFieldRuns(0.0f, 0));
  EXPECT_FALSE(DepthOfFieldRuns(100.0f, 0));
  EXPECT_FALSE(DepthOfFieldRuns(nan, 0));
  EXPECT_FALSE(DepthOfFieldRuns(0.0f, kDofNoNearBlur));
  EXPECT_TRUE(DepthOfFieldRuns(0.0f, kDofOutOfRange));
  EXPECT_TRUE(DepthOfFieldRuns(150.0f, kDofOutOfRange));
}

TEST(DepthOfField, TermsOfTheLens) {
  // Aperture 0 with a focal length: everything at its cap.
  DepthOfFieldTerms t = MakeDepthOfFieldTerms(2.0f, 50.0f, 0.0f, kDofOutOfRange);
  EXPECT_FLOAT_EQ(t.r, 20.0f);
  EXPECT_FLOAT_EQ(t.kc, 10.0f);
  EXPECT_FLOAT_EQ(t.ratio, 1.0f);
  EXPECT_TRUE(t.near);
  // 50 mm at f/2.8 focused at 2 m.
  t = MakeDepthOfFieldTerms(2.0f, 50.0f, 2.8f, kDofNoNearBlur);
  const float k = 0.05f * 0.05f / 2.8f / (2.0f - 0.05f) * 26666.666f;
  EXPECT_NEAR(t.k, k, 1e-4f);
  EXPECT_NEAR(t.kc, std::min(10.0f, k), 1e-4f);
  EXPECT_NEAR(t.r, std::min(20.0f, 99.0f * k), 1e-3f);
  EXPECT_NEAR(t.ratio, std::min(1.0f, k / t.r), 1e-5f);
  EXPECT_FALSE(t.near);
  // No focal length: no blur, and the ratio does not become NaN.
  t = MakeDepthOfFieldTerms(0.0f, 0.0f, 2.0f, 0);
  EXPECT_EQ(t.k, 0.0f);
  EXPECT_FALSE(std::isnan(t.ratio));
}

struct DofFrame : test::FakeFrames {
  explicit DofFrame(int hdrKind) : FakeFrames(hdrKind) { lighting.bloomSize = 0.0f; }
  // Draws with depth-of-field pipelines, and every draw of the frame.
  std::pair<std::size_t, std::size_t> RenderDof() {
    const test::FakeCommandList list = Render();
    std::size_t dof = 0;
    for (const auto p : {SceneRenderer::kDofRatio, SceneRenderer::kDofDown, SceneRenderer::kDofBlur,
                         SceneRenderer::kDofBlend, SceneRenderer::kDofLayers, SceneRenderer::kDofGather,
                         SceneRenderer::kDofMerge}) {
      dof += Binds(list, p);
    }
    // The screen pass reads the post image the chain ended on.
    std::int32_t source = -1;
    const auto pushes = list.Find("PushConstants");
    if (!pushes.empty()) std::memcpy(&source, pushes.back().data.data(), 4);
    return {dof, static_cast<std::size_t>(source)};
  }
};

TEST(DepthOfFieldRecording, SdrPathWithAndWithoutTheNearBlur) {
  test::LogCapture log;
  DofFrame f(0);
  ASSERT_TRUE(f.ok);
  ASSERT_FALSE(f.scene.HdrPostChain());
  // Out of range (the default f/100): nothing.
  const auto [none, plainSource] = f.RenderDof();
  EXPECT_EQ(none, 0u);
  f.lighting.aperture = 2.8f;
  const auto [withNear, nearSource] = f.RenderDof();
  EXPECT_EQ(withNear, 1u + 9u);
  // One flip: the chain ends on the other post image than without it.
  EXPECT_NE(nearSource, plainSource);
  f.lighting.depthOfFieldFlags = kDofNoNearBlur;
  EXPECT_EQ(f.RenderDof().first, 1u + 6u);
  f.scene.renderOptions.toggles.dof = 0;
  EXPECT_EQ(f.RenderDof().first, 0u);
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
}

TEST(DepthOfFieldRecording, HdrPathLayersGatherAndMerge) {
  DofFrame f(1);
  ASSERT_TRUE(f.ok);
  ASSERT_TRUE(f.scene.HdrPostChain());
  f.lighting.aperture = 0.0f;
  EXPECT_EQ(f.RenderDof().first, 0u);
  f.lighting.depthOfFieldFlags = kDofOutOfRange;
  EXPECT_EQ(f.RenderDof().first, 4u);
}

TEST(DepthOfField, EnhancedGateAndTerms) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float aperture;
    std::uint32_t flags;
    bool runs;
  };
  const Case cases[] = {{2.8f, 0, true},          {0.0f, kDofOutOfRange, false}, {-1.0f, kDofOutOfRange, false},
                        {inf, kDofOutOfRange, false}, {nan, kDofOutOfRange, false}, {100.0f, 0, false},
                        {100.0f, kDofOutOfRange, true}, {150.0f, kDofOutOfRange | kDofNoNearBlur, true}};
  for (const Case& c : cases) EXPECT_EQ(DepthOfFieldEnhancedRuns(c.aperture, c.flags), c.runs) << c.aperture;
  DepthOfFieldTerms t;
  // No focal length: K = 0 records nothing.
  EXPECT_FALSE(MakeDepthOfFieldTermsEnhanced(2.0f, 0.0f, 2.8f, 0, t));
  // Focused closer than the focal length: large but finite.
  ASSERT_TRUE(MakeDepthOfFieldTermsEnhanced(0.01f, 50.0f, 2.8f, 0, t));
  EXPECT_TRUE(std::isfinite(t.k));
  EXPECT_FLOAT_EQ(t.kc, 10.0f);
  EXPECT_FLOAT_EQ(t.r, 20.0f);
  ASSERT_TRUE(MakeDepthOfFieldTermsEnhanced(2.0f, 50.0f, 2.8f, kDofNoNearBlur, t));
  const float k = 0.05f * 0.05f / 2.8f / (2.0f - 0.05f) * 26666.666f;
  EXPECT_NEAR(t.r, std::min(20.0f, 99.0f * k), 1e-3f);
  EXPECT_FALSE(t.near);
}

TEST(DepthOfFieldRecording, EnhancedHalfSizePassesFlipOnce) {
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
  lighting.motionBlur = 0;
  Camera camera;
  const auto render = [&] {
    test::FakeCommandList list(&device);
    renderer.UseCommandList(&list);
    scene.Render(camera, {}, lighting, 1.0f / 60.0f);
    renderer.UseCommandList(nullptr);
    std::size_t dof = 0;
    std::vector<std::array<std::int32_t, 4>> blends;
    std::uint64_t bound = 0;
    for (const auto& c : list.commands) {
      if (c.op == "BindPipeline") {
        bound = c.args.at(1);
        for (auto p : {SceneRenderer::kDofRatio, SceneRenderer::kDofDown, SceneRenderer::kDofBlur,
                       SceneRenderer::kDofBlend}) {
          dof += bound == scene.PipelineHandle(p) ? 1 : 0;
        }
      }
      if (c.op == "PushConstants" && bound == scene.PipelineHandle(SceneRenderer::kDofBlend)) {
        std::array<std::int32_t, 4> w{};
        std::memcpy(w.data(), c.data.data(), 16);
        blends.push_back(w);
      }
    }
    return std::pair(dof, blends);
  };
  lighting.aperture = 150.0f;
  EXPECT_EQ(render().first, 0u);
  lighting.depthOfFieldFlags = kDofOutOfRange | kDofNoNearBlur;
  const auto [passes, blends] = render();
  // Ratio, far down and blur, near down and blur (whatever the flags), blend.
  EXPECT_EQ(passes, 6u);
  ASSERT_EQ(blends.size(), 1u);
  EXPECT_EQ(blends[0][1], 23);
  EXPECT_EQ(blends[0][2], 21);
  renderer.DestroyOutputTargets();
  scene.Shutdown();
  textures.Release();
}

}  // namespace
}  // namespace hv
