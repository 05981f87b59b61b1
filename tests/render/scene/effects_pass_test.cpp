// Effects recording on the fake device: the depth-down and effects passes
// at the effects extent, the grab that copies once, and the composite that
// runs only when the effects drew.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/scene/fake_frames.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

using test::FakeCommandList;
using ::testing::ElementsAre;

struct EffectsFrame : test::FakeFrames {
  // The reflections copy the scene colour too; these tests count the
  // effects' own copies.
  EffectsFrame() { lighting.localReflections = 0; }
  // The viewport of every pass that draws into `view` first, in order.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> PassExtents(const FakeCommandList& list,
                                                                   std::uint64_t view) const {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (std::size_t i = 0; i + 1 < list.commands.size(); ++i) {
      const auto& c = list.commands[i];
      if (c.op == "BeginPass" && c.args.at(0) == view && list.commands[i + 1].op == "SetViewport") {
        out.emplace_back(list.commands[i + 1].args.at(2), list.commands[i + 1].args.at(3));
      }
    }
    return out;
  }
};

TEST(EffectsRecording, NothingDrawnMeansNoCompositeAndTheForwardPassReopens) {
  test::LogCapture log;
  EffectsFrame f;
  ASSERT_TRUE(f.ok);
  f.Render();  // the targets
  SceneVfxContext effects;
  std::size_t commandsBefore = 0;
  f.scene.forwardEffects = [&](const SceneVfxContext& c) {
    if (c.phase != 2) return;
    effects = c;
    commandsBefore = f.recording->commands.size();
  };
  const FakeCommandList list = f.Render();
  EXPECT_EQ(effects.phase, 2u);
  ASSERT_NE(effects.effectsDrawn, nullptr);
  EXPECT_EQ(effects.width, f.scene.Target(TargetId::ParticlesNear).width);
  EXPECT_EQ(effects.height, f.scene.Target(TargetId::ParticlesNear).height);
  EXPECT_EQ(effects.depthView, f.scene.Target(TargetId::NearFarDepthAttachment).view);
  EXPECT_EQ(effects.reducedDepthView, f.scene.Target(TargetId::NearFarDepth).view);
  EXPECT_TRUE(static_cast<bool>(effects.grabScene));
  EXPECT_EQ(f.Binds(list, SceneRenderer::kVfxDepthDown), 1u);
  EXPECT_EQ(f.Binds(list, SceneRenderer::kVfxComposite), 0u);
  EXPECT_TRUE(list.Find("CopyImage").empty());
  // After the callback: the effects pass ends and the scene colour's pass
  // opens again with read-only depth.
  std::vector<std::string> ops;
  for (std::size_t i = commandsBefore; i < list.commands.size() && ops.size() < 3; ++i) {
    const std::string& op = list.commands[i].op;
    if (op == "EndRendering" || op == "BeginPass") ops.push_back(op);
  }
  ASSERT_THAT(ops, ElementsAre("EndRendering", "BeginPass", "EndRendering"));
  const auto passes = list.Find("BeginPass");
  const std::uint64_t hdr = f.scene.Target(TargetId::Hdr).view;
  const std::uint64_t depth = f.scene.Target(TargetId::Depth).view;
  bool reopened = false;
  for (const auto& p : passes) reopened |= p.args.size() == 4 && p.args[0] == hdr && p.args[1] == depth && p.args[2] == 1;
  EXPECT_TRUE(reopened);
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
}

TEST(EffectsRecording, GrabbingTwiceCopiesOnceAndDrawnEffectsComposite) {
  EffectsFrame f;
  ASSERT_TRUE(f.ok);
  f.Render();
  f.scene.forwardEffects = [&](const SceneVfxContext& c) {
    if (c.phase != 2) return;
    c.grabScene();
    c.grabScene();
  };
  FakeCommandList list = f.Render();
  EXPECT_EQ(list.Find("CopyImage").size(), 1u);
  EXPECT_EQ(f.Binds(list, SceneRenderer::kVfxComposite), 0u);
  // The grab reopens the effects pass over both layers.
  const std::uint64_t near = f.scene.Target(TargetId::ParticlesNear).view;
  EXPECT_EQ(f.PassExtents(list, near).size(), 2u);

  f.scene.forwardEffects = [&](const SceneVfxContext& c) {
    if (c.phase != 2) return;
    c.grabScene();
    *c.effectsDrawn = 1;
  };
  list = f.Render();
  // The grab's copy and the composite's own copy of the scene colour.
  const auto copies = list.Find("CopyImage");
  ASSERT_EQ(copies.size(), 2u);
  for (const auto& c : copies) {
    EXPECT_EQ(c.args.at(0), f.scene.Target(TargetId::Hdr).image);
    EXPECT_EQ(c.args.at(2), f.scene.Target(TargetId::SceneCopy).image);
  }
  EXPECT_EQ(f.Binds(list, SceneRenderer::kVfxComposite), 1u);
  // Word 4 of the composite carries the projection's near term.
  const std::uint64_t composite = f.scene.PipelineHandle(SceneRenderer::kVfxComposite);
  bool next = false;
  float nearTerm = 0.0f;
  for (const auto& c : list.commands) {
    if (c.op == "BindPipeline") next = c.args.at(1) == composite;
    if (next && c.op == "PushConstants") std::memcpy(&nearTerm, c.data.data() + 16, 4);
  }
  EXPECT_FLOAT_EQ(nearTerm, f.scene.CameraView().projection[3][2]);
}

TEST(EffectsRecording, HalfExtentEffectsWithTheCompositeAtTheRenderExtent) {
  EffectsFrame f;
  ASSERT_TRUE(f.ok);
  f.Render();
  f.scene.forwardEffects = [&](const SceneVfxContext& c) {
    if (c.phase == 2) *c.effectsDrawn = 1;
  };
  const FakeCommandList list = f.Render();
  const gpu::RenderTarget& near = f.scene.Target(TargetId::ParticlesNear);
  ASSERT_EQ(near.width, 160u);
  ASSERT_EQ(near.height, 90u);
  using E = std::pair<std::uint64_t, std::uint64_t>;
  EXPECT_THAT(f.PassExtents(list, f.scene.Target(TargetId::NearFarDepth).view), ElementsAre(E{160, 90}));
  EXPECT_THAT(f.PassExtents(list, near.view), ElementsAre(E{160, 90}));
  // The composite and the reopened forward pass draw at the render extent.
  const std::vector<E> hdr = f.PassExtents(list, f.scene.Target(TargetId::Hdr).view);
  ASSERT_GE(hdr.size(), 2u);
  for (const E& e : hdr) EXPECT_EQ(e, (E{320, 180}));
}

TEST(EffectsRecording, WithoutACallbackNoEffectsAreRecorded) {
  EffectsFrame f;
  ASSERT_TRUE(f.ok);
  const FakeCommandList list = f.Render();
  EXPECT_EQ(f.Binds(list, SceneRenderer::kVfxDepthDown), 0u);
}

}  // namespace
}  // namespace hv
