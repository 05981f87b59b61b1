// The post chain on the fake device: the filter callback's two phases and
// the flare layer, the subliminal string, the backdrop and the banding
// passes, and the enhanced chain's own constants.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "render/scene/lens_distortion.h"
#include "render/scene/scene_renderer.h"
#include "support/gpu/fake_device.h"
#include "render/scene/fake_frames.h"

namespace hv {
namespace {

using test::FakeCommandList;
using test::FakeFrames;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The 128-byte block pushed right after the first (or `nth`) bind of the
// pipeline, as words and floats.
struct Pushed {
  std::int32_t words[4];
  float p[12];
  float matrix[16];
};
std::optional<Pushed> PushedAfter(const FakeFrames& f, const FakeCommandList& list, SceneRenderer::Pipeline p,
                                  std::size_t nth = 0) {
  const std::uint64_t handle = f.scene.PipelineHandle(p);
  for (std::size_t i = 0; i < list.commands.size(); ++i) {
    const auto& c = list.commands[i];
    if (c.op != "BindPipeline" || c.args.at(1) != handle) continue;
    if (nth-- > 0) continue;
    for (std::size_t j = i + 1; j < list.commands.size(); ++j) {
      if (list.commands[j].op != "PushConstants") continue;
      Pushed out;
      std::memcpy(&out, list.commands[j].data.data(), sizeof out);
      return out;
    }
  }
  return std::nullopt;
}

std::size_t PassesInto(const FakeCommandList& list, std::uint64_t view) {
  std::size_t n = 0;
  for (const auto& c : list.Find("BeginPass")) n += !c.args.empty() && c.args[0] == view ? 1 : 0;
  return n;
}

// What a filter callback saw: each call's phase and context.
struct FilterCalls {
  std::vector<std::uint32_t> phases;
  std::vector<SceneFilterContext> contexts;
  std::vector<bool> intoTheFrame;  // the context's list is the frame's
  void Install(FakeFrames& f) {
    f.scene.filterEffects = [this, &f](const SceneFilterContext& c) {
      phases.push_back(c.phase);
      contexts.push_back(c);
      intoTheFrame.push_back(c.commandList == f.recording && f.recording != nullptr);
    };
  }
};

TEST(PostFilter, SdrWithoutACallbackRecordsNoFlarePass) {
  FakeFrames f;
  ASSERT_TRUE(f.ok);
  const FakeCommandList list = f.Render();
  EXPECT_EQ(PassesInto(list, f.scene.Target(TargetId::Flare).view), 0u);
  const auto tonemap = PushedAfter(f, list, SceneRenderer::kTonemap);
  ASSERT_TRUE(tonemap);
  EXPECT_EQ(tonemap->words[2], 0);
}

TEST(PostFilter, TheCallbackDrawsTheFlareLayerAndOverTheOutput) {
  FakeFrames f;
  ASSERT_TRUE(f.ok);
  FilterCalls calls;
  calls.Install(f);
  std::vector<unsigned> asked;
  f.scene.effectsPhase = [&](unsigned phase) {
    asked.push_back(phase);
    return true;
  };
  const FakeCommandList list = f.Render();
  EXPECT_THAT(calls.phases, ElementsAre(1u, 2u));
  // The depth copy for the filter (3), the flare layer (1), the output (2).
  EXPECT_THAT(asked, ElementsAre(3u, 1u, 2u));
  const SceneFilterContext& flare = calls.contexts[0];
  EXPECT_THAT(calls.intoTheFrame, ElementsAre(true, true));
  EXPECT_EQ(flare.width, 320u);
  EXPECT_EQ(flare.height, 180u);
  EXPECT_EQ(flare.colourFormat, 97u);
  EXPECT_EQ(flare.colourView, f.scene.Target(TargetId::PostA).view);
  EXPECT_EQ(flare.depthView, f.scene.Target(TargetId::VfxDepth).view);
  EXPECT_FLOAT_EQ(flare.exposure, f.scene.FrameExposure());
  // An 8-bit output: phase 2 draws in its format.
  EXPECT_EQ(calls.contexts[1].colourFormat, 37u);
  EXPECT_EQ(PassesInto(list, f.scene.Target(TargetId::Flare).view), 1u);
  const auto tonemap = PushedAfter(f, list, SceneRenderer::kTonemap);
  ASSERT_TRUE(tonemap);
  EXPECT_EQ(tonemap->words[2], 1);  // the tone map adds the flare layer
  // The scene depth was copied into the filter's depth.
  const std::uint64_t depth = f.scene.Target(TargetId::Depth).image;
  const std::uint64_t filterDepth = f.scene.Target(TargetId::VfxDepth).image;
  bool copied = false;
  for (const auto& c : list.Find("CopyImage")) copied = copied || (c.args[0] == depth && c.args[2] == filterDepth);
  EXPECT_TRUE(copied);
}

TEST(PostFilter, ThePhasePredicateAndTheVrEyeHoldTheCallbackBack) {
  FakeFrames f;
  ASSERT_TRUE(f.ok);
  FilterCalls calls;
  calls.Install(f);
  f.scene.effectsPhase = [](unsigned phase) { return phase == 2; };
  const FakeCommandList list = f.Render();
  EXPECT_THAT(calls.phases, ElementsAre(2u));
  EXPECT_EQ(PassesInto(list, f.scene.Target(TargetId::Flare).view), 0u);
  // No filter depth either (other copies, such as the reflections' scene
  // colour, may be there).
  const std::uint64_t filterDepth = f.scene.Target(TargetId::VfxDepth).image;
  for (const auto& c : list.Find("CopyImage")) EXPECT_NE(c.args[2], filterDepth);

  calls.phases.clear();
  f.scene.effectsPhase = nullptr;
  f.scene.vrEye = 1;
  const FakeCommandList eye = f.Render();
  EXPECT_THAT(calls.phases, IsEmpty());
  EXPECT_EQ(PassesInto(eye, f.scene.Target(TargetId::Flare).view), 0u);
}

TEST(PostFilter, HdrOutputClearsTheFlareLayerEvenWithoutACallback) {
  FakeFrames f(1);
  ASSERT_TRUE(f.ok);
  const FakeCommandList list = f.Render();
  EXPECT_EQ(PassesInto(list, f.scene.Target(TargetId::Flare).view), 1u);
  // With a predicate that refuses phase 1, HDR still records the layer and
  // the callback draws into it; phase 2 draws in half float.
  FilterCalls calls;
  calls.Install(f);
  f.scene.effectsPhase = [](unsigned phase) { return phase != 1; };
  f.Render();
  EXPECT_THAT(calls.phases, ElementsAre(1u, 2u));
  EXPECT_EQ(calls.contexts[1].colourFormat, 97u);
}

TEST(PostOverlays, SubliminalStringRunsWithoutTheActiveFlag) {
  FakeFrames f;
  ASSERT_TRUE(f.ok);
  f.lighting.valid = 0;
  EXPECT_FALSE(PushedAfter(f, f.Render(), SceneRenderer::kSubliminal));
  f.scene.subliminal = {44, 0.25f, 0.75f, 0.5f, 0.2f};
  const FakeCommandList list = f.Render();
  const auto block = PushedAfter(f, list, SceneRenderer::kSubliminal);
  ASSERT_TRUE(block);
  // After the tone map (post_a) and FXAA (post_b): it reads post_b.
  EXPECT_THAT(block->words, ElementsAre(44, TargetInfo(TargetId::PostB).slot, 0, 0));
  EXPECT_FLOAT_EQ(block->p[0], 0.25f);
  EXPECT_FLOAT_EQ(block->p[1], 0.75f);
  EXPECT_FLOAT_EQ(block->p[2], 0.5f);
  EXPECT_FLOAT_EQ(block->p[3], (320.0f / 180.0f) / 1.7777778f);
  EXPECT_FLOAT_EQ(block->p[5], f.renderer.exposure);  // the fixed exposure of an inactive frame
  EXPECT_FLOAT_EQ(block->p[8], 0.2f);
  EXPECT_FLOAT_EQ(block->matrix[0], 1.0f);
}

TEST(PostOverlays, BackdropNeedsItsSlotAndRotatesItsLastFourValues) {
  FakeFrames f;
  ASSERT_TRUE(f.ok);
  f.scene.backdrop.values = {0.8f, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_FALSE(PushedAfter(f, f.Render(), SceneRenderer::kBackdrop));  // slot 0: none
  f.scene.backdrop.slot = 47;
  const FakeCommandList list = f.Render();
  const auto block = PushedAfter(f, list, SceneRenderer::kBackdrop);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->words[1], 47);
  EXPECT_EQ(block->words[3], static_cast<std::int32_t>(f.scene.CameraView().viewIndex));
  EXPECT_THAT(std::vector<float>(block->p, block->p + 10),
              ElementsAre(0.8f, 2, 3, 4, 5, 6, 7, 8, 320.0f / 180.0f, 0.0f));
  EXPECT_THAT(block->matrix, ElementsAre(10, 11, 12, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  f.scene.backdrop.values[0] = 0.0f;
  EXPECT_FALSE(PushedAfter(f, f.Render(), SceneRenderer::kBackdrop));
}

TEST(PostOverlays, BandingNeedsTheActiveLightingsFlag) {
  FakeFrames f;
  ASSERT_TRUE(f.ok);
  EXPECT_FALSE(PushedAfter(f, f.Render(), SceneRenderer::kBanding));
  f.lighting.banding = 1;
  const FakeCommandList list = f.Render();
  const auto block = PushedAfter(f, list, SceneRenderer::kBanding);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->words[3], static_cast<std::int32_t>(f.scene.CameraView().viewIndex));
  f.lighting.valid = 0;
  EXPECT_FALSE(PushedAfter(f, f.Render(), SceneRenderer::kBanding));
}

// The enhanced pipeline with an HDR output and no pass-through: the
// enhanced-HDR flag is on.
struct EnhancedFrames : FakeFrames {
  EnhancedFrames() : FakeFrames(1, true) {}
};

TEST(PostEnhanced, ItsOwnConstantsAndNoPhasePredicate) {
  EnhancedFrames f;
  ASSERT_TRUE(f.ok);
  ASSERT_TRUE(f.scene.Enhanced());
  f.scene.options.graphics.deband = true;
  f.scene.options.graphics.lut_sampling = 1;
  f.scene.options.graphics.sharpening_type = 1;
  f.scene.options.graphics.clarity = 0.4f;
  f.scene.options.graphics.film_grain_type = 1;
  f.lighting.endingFloor = 1;
  f.lighting.banding = 1;
  FilterCalls calls;
  calls.Install(f);
  int asked = 0;
  f.scene.effectsPhase = [&](unsigned phase) {
    asked += phase == 3 ? 0 : 1;  // the filter depth still asks
    return false;
  };
  const FakeCommandList list = f.Render();
  EXPECT_THAT(calls.phases, ElementsAre(1u, 2u));
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(PassesInto(list, f.scene.Target(TargetId::Flare).view), 1u);
  const auto tonemap = PushedAfter(f, list, SceneRenderer::kTonemap);
  ASSERT_TRUE(tonemap);
  EXPECT_EQ(tonemap->words[2], 0);
  // Enhanced HDR: no deband word, the HDR word, the LUT sampling.
  EXPECT_THAT(std::vector<float>(tonemap->p + 4, tonemap->p + 8), ElementsAre(0.0f, 1.0f, 1.0f, 0.0f));
  const auto grading = PushedAfter(f, list, SceneRenderer::kTonemap, 1);
  ASSERT_TRUE(grading);
  EXPECT_THAT(std::vector<float>(grading->p + 4, grading->p + 12), ElementsAre(0, 1, 1, 0, 0, 0, 0, 0));
  const auto banding = PushedAfter(f, list, SceneRenderer::kBanding);
  ASSERT_TRUE(banding);
  EXPECT_FLOAT_EQ(banding->p[6], 1.0f);
  const auto screen = PushedAfter(f, list, SceneRenderer::kScreenFx);
  ASSERT_TRUE(screen);
  // Sharpening type 1 takes the clarity out of the pass into the output.
  EXPECT_THAT(std::vector<float>(screen->p + 4, screen->p + 8), ElementsAre(0.0f, 1.0f, 1.0f, 0.0f));
  EXPECT_FLOAT_EQ(f.renderer.grain[1], 3.0f);  // ending + grain type 1
  EXPECT_FLOAT_EQ(f.renderer.grain[3], 0.4f);
  // Phase 2 draws in half float and sees the current post image.
  const SceneFilterContext& output = calls.contexts[1];
  EXPECT_EQ(output.colourFormat, 97u);
  const std::uint64_t a = f.scene.Target(TargetId::PostA).view;
  const std::uint64_t b = f.scene.Target(TargetId::PostB).view;
  EXPECT_TRUE(output.colourView == a || output.colourView == b);
  EXPECT_EQ(output.colourView, screen->words[0] == TargetInfo(TargetId::PostA).slot ? a : b);
}

// The screen effects draw the lens distortion with the constants of the
// one mapping the rest of the program knows (lens_distortion.h).
TEST(PostLens, TheScreenEffectsCarryTheLensDistortionsConstants) {
  FakeFrames f;
  ASSERT_TRUE(f.ok);
  const FakeCommandList list = f.Render();
  const auto screen = PushedAfter(f, list, SceneRenderer::kScreenFx);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->p[0], 1.0f) << "the default lighting draws the distortion";
  const std::array<float, 8> block = LensDistortionBlock(320.0f / 180.0f);
  EXPECT_THAT(std::vector<float>(screen->matrix, screen->matrix + 8), ElementsAre(block[0], block[1], block[2],
                                                                                  block[3], block[4], block[5],
                                                                                  block[6], block[7]));
  const LensDistortionConstants& k = kLensDistortion;
  EXPECT_THAT(block, ElementsAre(k.zoom, k.offset, k.radius, k.exponent, k.amplitude, k.wideAspect,
                                 320.0f / 180.0f, 0.0f));
}

// D at a few points, worked out by hand from the mapping's definition.
TEST(PostLens, TheMappingZoomsAndBendsTowardsTheEdges) {
  const glm::vec2 centre = LensSceneSource({0.5f, 0.5f}, 16.0f / 9.0f);
  EXPECT_FLOAT_EQ(centre.x, 0.5f);
  EXPECT_FLOAT_EQ(centre.y, 0.5f);
  const glm::vec2 left = LensSceneSource({0.0f, 0.5f}, 16.0f / 9.0f);
  EXPECT_NEAR(left.x, 0.032706, 1e-5);
  EXPECT_FLOAT_EQ(left.y, 0.5f);
  const glm::vec2 corner = LensSceneSource({1.0f, 1.0f}, 4.0f / 3.0f);
  EXPECT_NEAR(corner.x, 0.971028, 1e-5);
  EXPECT_NEAR(corner.y, 0.987382, 1e-5);
  EXPECT_EQ(LensSceneSource({0.25f, 0.75f}, 0.0f), LensSceneSource({0.25f, 0.75f}, 1.0f)) << "no aspect counts as 1";
}

}  // namespace
}  // namespace hv
