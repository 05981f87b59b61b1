// Local reflections: the switches, the map and blend blocks, the temporal
// history and the passes on the fake device, the ray-traced side against a
// recording ray tracer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "render/rt/ray_tracing.h"
#include "render/scene/fake_frames.h"
#include "render/scene/reflections.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

// The blocks are arrays of 32-bit words, so a float comes back by copying its four bytes. A
// numeric cast would convert the bit pattern into a large number instead.
float FloatOf(std::uint32_t u) {
  float f = 0.0f;
  std::memcpy(&f, &u, 4);
  return f;
}

TEST(Reflections, DebugModeOfTheRayTracedMap) {
  struct Case {
    const char* value;
    std::int32_t mode;
  };
  // Unset gives 0, and every value tried here that is set lands in 1 to 7: "0" and "-3" rise to 1,
  // "9" falls to 7. Setting the variable to "0" therefore does not mean the same as leaving it
  // unset.
  const Case cases[] = {{nullptr, 0}, {"0", 1}, {"1", 1}, {"4", 4}, {"7", 7}, {"9", 7}, {"-3", 1}};
  for (const Case& c : cases) EXPECT_EQ(RtReflectionDebugMode(c.value), c.mode) << (c.value ? c.value : "unset");
}

TEST(Reflections, MapBlockJittersOnlyOnTheTemporalPath) {
  ReflectionMapInputs in;
  in.viewIndex = 3;
  in.renderWidth = 320;
  in.renderHeight = 180;
  in.mapWidth = 160;
  in.mapHeight = 90;
  in.frameCounter = 130;
  ReflectionBlock b = ReflectionMapBlock(in);
  EXPECT_EQ(b[0], 3u);
  EXPECT_FLOAT_EQ(FloatOf(b[7]), 1999.99f);
  // 320 / 180 * 1080 = 1920, the width the render size would have at 1080 rows.
  EXPECT_FLOAT_EQ(FloatOf(b[8]), 320.0f / 180.0f * 1080.0f);
  // One texel of the map, so the divisor is the map's width of 160 and not the render width of
  // 320.
  EXPECT_FLOAT_EQ(FloatOf(b[12]), 1.0f / 160.0f);
  EXPECT_EQ(b[14], 0u);
  EXPECT_EQ(b[15], 0u);
  EXPECT_FLOAT_EQ(FloatOf(b[16]), 1.0f);  // identity matrix
  in.temporalJitter = true;
  // With a divisor of 1 the word becomes 320 * 1080 = 345600 rather than infinity. The map height
  // is still 90, which shows that the ratio is taken from the render size.
  in.renderHeight = 0;  // counts as 1
  b = ReflectionMapBlock(in);
  EXPECT_FLOAT_EQ(FloatOf(b[14]), 1.0f);
  EXPECT_FLOAT_EQ(FloatOf(b[15]), 2.0f);
  EXPECT_FLOAT_EQ(FloatOf(b[8]), 320.0f * 1080.0f);
}

// Three things must hold together: the valid flag, no reset in the second argument, and a frame
// number exactly one above the stored one. With 41 stored, 42 passes and 43 does not.
TEST(Reflections, HistoryNeedsAnUnbrokenRunOfFrames) {
  ReflectionState s;
  s.historyFrame = 41;
  EXPECT_FALSE(ReflectionHistoryUsable(s, false, 42));
  s.historyValid = true;
  EXPECT_TRUE(ReflectionHistoryUsable(s, false, 42));
  EXPECT_FALSE(ReflectionHistoryUsable(s, true, 42));
  EXPECT_FALSE(ReflectionHistoryUsable(s, false, 43));
}

TEST(Reflections, FloorNormalIsTheViewOfWorldUp) {
  Camera camera;
  camera.pitch = -0.5f;
  const glm::vec3 n = ReflectionFloorNormal(camera.ViewMatrix());
  EXPECT_NEAR(glm::length(n), 1.0f, 1e-5f);
  // Turning the camera keeps the normal's length, and its y is the cosine of the pitch, about
  // 0.878 here. Cosine is even, so this check does not tell an upward pitch from a downward one.
  EXPECT_NEAR(n.y, std::cos(0.5f), 1e-5f);
}

// One PushConstants command with the pipeline bound when it was recorded. The 32 words are the 128
// bytes at which the copy below is capped.
struct Pushed {
  std::uint64_t pipeline;
  std::array<std::uint32_t, 32> words;
};

// Walks the commands once and remembers the last bound pipeline, because a push does not name its
// own. The result is in recording order, not in the order of the handles passed in, so the tests
// can use it to check which pass came first.
std::vector<Pushed> PushesOf(const test::FakeCommandList& list, std::initializer_list<std::uint64_t> pipelines) {
  std::vector<Pushed> out;
  std::uint64_t bound = 0;
  for (const test::FakeCommand& c : list.commands) {
    if (c.op == "BindPipeline") bound = c.args.at(1);
    if (c.op != "PushConstants") continue;
    for (std::uint64_t p : pipelines) {
      if (p != bound) continue;
      // The words start at zero, so a push shorter than 128 bytes leaves zeros at the end. An
      // expected 0 in a late word therefore also passes if that word was never pushed.
      Pushed pushed{p, {}};
      std::memcpy(pushed.words.data(), c.data.data(), std::min<std::size_t>(128, c.data.size()));
      out.push_back(pushed);
    }
  }
  return out;
}

TEST(ReflectionRecording, DirectBlendWithTheMapBuiltBeforeForward) {
  test::LogCapture log;
  test::FakeFrames f;
  ASSERT_TRUE(f.ok);
  const std::uint64_t make = f.scene.PipelineHandle(SceneRenderer::kReflectMake);
  const std::uint64_t blend = f.scene.PipelineHandle(SceneRenderer::kReflectBlend);
  const test::FakeCommandList list = f.Render();
  const auto pushes = PushesOf(list, {make, blend});
  // The map once (inside the main view), then the direct blend.
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(pushes[0].pipeline, make);
  // Words 14 and 15 are the two that the map block fills only with temporal jitter on, so zeros
  // here mean the direct path was taken.
  EXPECT_EQ(pushes[0].words[14], 0u);
  EXPECT_EQ(pushes[0].words[15], 0u);
  EXPECT_EQ(pushes[1].pipeline, blend);
  EXPECT_FLOAT_EQ(FloatOf(pushes[1].words[8]), 1.0f);
  EXPECT_FALSE(f.scene.Reflections().afterUpscale);
  EXPECT_FALSE(f.scene.Reflections().historyValid);
  // The map was pushed in this very frame, yet the flag is down again afterwards, so it does not
  // carry over into the next frame.
  EXPECT_FALSE(f.scene.Reflections().mapMade);
  EXPECT_THAT(list.labels, ::testing::Contains(::testing::StrEq("reflections")));
  // The lighting's local reflections off: nothing.
  f.lighting.localReflections = 0;
  EXPECT_TRUE(PushesOf(f.Render(), {make, blend}).empty());
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
}

TEST(ReflectionRecording, TemporalHistoryAlternatesAndRestartsAfterAGap) {
  test::LogCapture log;
  test::FakeFrames f;
  ASSERT_TRUE(f.ok);
  (void)f.Render();
  (void)f.Render();  // the camera has a history now
  // The temporal targets exist while upscaling.
  ASSERT_TRUE(f.scene.EnsureTargets({320, 180}, {320, 180}, true));
  const std::uint64_t temporal = f.scene.PipelineHandle(SceneRenderer::kReflectTemporal);
  const std::uint64_t layer = f.scene.PipelineHandle(SceneRenderer::kReflectLayer);
  // Records the reflections alone for a chosen frame number, which lets the test make gaps that
  // whole frames would not have. The list is local, so the renderer must let go of it before the
  // lambda returns.
  const auto step = [&](std::uint64_t frame) {
    test::FakeCommandList list(&f.device);
    f.renderer.UseCommandList(&list);
    f.scene.upscaling = true;
    f.scene.frameCounter = frame;
    f.scene.RecordReflections(list, f.scene.CameraView(), f.lighting);
    f.scene.upscaling = false;
    f.renderer.UseCommandList(nullptr);
    return PushesOf(list, {layer, temporal});
  };
  auto pushes = step(10);
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(pushes[1].words[1], 0u);   // no history yet
  EXPECT_EQ(pushes[1].words[2], 52u);  // history 0 read, history 1 written
  EXPECT_FLOAT_EQ(FloatOf(pushes[1].words[5]), 0.9f);
  EXPECT_FLOAT_EQ(FloatOf(pushes[1].words[7]), 1.0f);
  EXPECT_TRUE(f.scene.Reflections().afterUpscale);
  pushes = step(11);
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(pushes[1].words[1], 1u);
  // 53 after 52: the two history images have traded roles, so the one written at frame 10 is now
  // the one read.
  EXPECT_EQ(pushes[1].words[2], 53u);
  // A skipped frame: the history is not used.
  pushes = step(13);
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(pushes[1].words[1], 0u);
  pushes = step(14);
  ASSERT_EQ(pushes.size(), 2u);
  // Frame 13 could not read a history but still left one, so 14 continues an unbroken run. A gap
  // costs one frame of history, not more.
  EXPECT_EQ(pushes[1].words[1], 1u);
  // A history reset asked for by the frame loop: not used either.
  f.scene.historyResetRequest = true;
  pushes = step(15);
  ASSERT_EQ(pushes.size(), 2u);
  // Frames 14 and 15 are adjacent and the history is valid, so the request alone turns it down.
  EXPECT_EQ(pushes[1].words[1], 0u);
  f.scene.historyResetRequest = false;
  EXPECT_EQ(log.LinesStartingWith("reflection temporal: frame 10 history 0").size(), 1u);
}

// A ray tracer that records nothing and hands out fixed handles.
class RecordingRayTracing : public RayTracing {
 public:
  // A value of its own, by which the test picks the ray tracer's set binds out of all the others
  // in the list.
  static constexpr std::uint64_t kLayout = 0x5150;
  bool Init(gpu::Device&, std::uint64_t, std::uint64_t) override { return true; }
  void Shutdown() override { ++shutdowns; }
  void ForgetMesh(const GpuMesh&) override {}
  bool Build(gpu::CommandList&, std::uint32_t, std::span<const RtInstance>) override { return true; }
  void ForgetUnsubmitted(std::uint32_t) override {}
  // This and CanTrace answer true for every slot, so recording does not depend on a Build having
  // run first.
  bool IsReady(std::uint32_t) const override { return true; }
  bool CanTrace(std::uint32_t) const override { return true; }
  void WriteSampledImage(std::uint64_t, std::uint64_t) override {}
  void WriteOcclusionImages(std::span<const std::uint64_t>) override {}
  void WriteImages(std::span<const std::uint64_t>) override {}
  void WritePathImages(std::span<const std::uint64_t>, std::span<const std::uint64_t>) override {}
  gpu::BufferResource LightRemapBuffer(std::uint32_t) const override { return {}; }
  std::uint64_t PipelineLayout() const override { return kLayout; }
  gpu::BufferResource FullTierBuffer(std::uint32_t) const override { return {}; }
  // The slot is part of the handle, 0x7000 for slot 0 and 0x7001 for slot 1, so a bind of the
  // wrong slot's set shows up.
  std::uint64_t DescriptorSet(std::uint32_t slot) const override { return 0x7000 + slot; }
  const RtStats* Stats() const override { return &stats; }
  RtStats stats;
  int shutdowns = 0;
};

TEST(ReflectionRecording, RayTracedMapAndBlendUseTheRayTracingSet) {
  test::FakeFrames f;
  ASSERT_TRUE(f.ok);
  // The scene takes ownership, so the test keeps no pointer to the tracer and judges it by the
  // recorded commands.
  f.scene.SetRayTracing(std::make_unique<RecordingRayTracing>());
  (void)f.Render();  // makes rt_reflection
  ASSERT_FALSE(f.scene.Target(TargetId::RtReflection).Empty());
  // Fixed handles put in after the full frame, so only the recording below can push with them.
  f.scene.rtReflectionPipelines = {0xA1, 0xA2, 0xA3};
  f.scene.rtReflections = true;
  // With the flag down this recording builds the map itself, which is why two pushes are expected
  // and not the blend alone.
  f.scene.Reflections().mapMade = false;
  test::FakeCommandList list(&f.device);
  f.renderer.UseCommandList(&list);
  f.scene.RecordReflections(list, f.scene.CameraView(), f.lighting);
  f.renderer.UseCommandList(nullptr);
  f.scene.rtReflections = false;
  // The third handle is in the filter too, so a count of two also shows that its pipeline pushed
  // nothing.
  const auto pushes = PushesOf(list, {0xA1, 0xA2, 0xA3});
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(pushes[0].pipeline, 0xA1u);
  EXPECT_EQ(pushes[0].words[1], static_cast<std::uint32_t>(f.scene.Lights().lights.size()));
  EXPECT_EQ(pushes[0].words[2], static_cast<std::uint32_t>(f.scene.ProbeList().size()));
  EXPECT_EQ(pushes[0].words[3], 0u);  // HV_RT_REFLECTION_DEBUG unset
  EXPECT_EQ(pushes[0].words[31], 0u);
  EXPECT_EQ(pushes[1].pipeline, 0xA2u);
  // Both draws bind set 2 of the frame slot with the ray tracer's layout.
  std::size_t traced = 0;
  for (const auto& c : list.Find("BindSets")) {
    if (c.args.at(1) != RecordingRayTracing::kLayout) continue;
    // Argument 1 is the layout and argument 5 the bound set. The count is asserted first because
    // the next line indexes the last argument.
    ASSERT_EQ(c.args.size(), 6u);
    EXPECT_EQ(c.args[5], 0x7000u + f.renderer.slotIndex % 2);
    ++traced;
  }
  EXPECT_EQ(traced, 2u);
}

}  // namespace
}  // namespace hv
