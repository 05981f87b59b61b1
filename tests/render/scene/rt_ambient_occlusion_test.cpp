// Ray-traced ambient occlusion on the fake device and ray tracer: its
// images, ray count, dispatch grid, history reset and creation back-off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "render/scene/rt_passes.h"
#include "rt_frames.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

using test::FakeCommandList;
using test::RtFrames;

// Reads the i-th 32-bit word of a recorded push constant block. memcpy avoids any alignment demand
// on the byte buffer; the block must hold at least 4 * i + 4 bytes.
std::uint32_t Word(const test::FakeCommand& push, std::size_t i) {
  std::uint32_t w = 0;
  std::memcpy(&w, push.data.data() + 4 * i, 4);
  return w;
}

// The first argument says whether the override in the second counts. While it is false the 2 is
// ignored and the quality decides: 1 gives 4 rays, and qualities outside the range still give
// usable counts, 2 for -1 and 8 for 5.
TEST(RtAmbientOcclusion, RayCountFromTheQualityOrTheOverride) {
  EXPECT_EQ(AoRayCount(false, 2, 5), 8u);
  EXPECT_EQ(AoRayCount(false, 2, -1), 2u);
  EXPECT_EQ(AoRayCount(false, 2, 1), 4u);
  SceneRenderOptions o;
  ReadSceneRenderOptions([](const char* name) -> const char* {
    return std::strcmp(name, "HV_RT_AO_RAYS") == 0 ? "100" : nullptr;
  }, o);
  EXPECT_TRUE(o.aoRaysSet);
  // The reader has already clamped 100 to 64, and the override wins over the quality of 0.
  EXPECT_EQ(AoRayCount(o.aoRaysSet, o.aoRays, 0), 64u);
  SceneRenderOptions unset;
  ReadSceneRenderOptions([](const char*) -> const char* { return nullptr; }, unset);
  // aoRays has a default of 2 even when nothing is set, so the count alone can't tell an override
  // from no override; this flag does.
  EXPECT_FALSE(unset.aoRaysSet);
}

// Turns the feature on before any test prepares a frame. A failed assertion in SetUp keeps the
// test body from running, so the tests can use f.rt without checking it.
class AoFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(f.ok);
    ASSERT_NE(f.rt, nullptr);
    f.scene.options.rtFeatures.ambientOcclusion = true;
  }
  // One recording of the camera view's ambient occlusion.
  FakeCommandList Record() {
    FakeCommandList list(&f.device);
    f.scene.RecordRayTracedAo(list, f.scene.CameraView());
    return list;
  }
  RtFrames f;
};

TEST_F(AoFrames, ImagesAtTheRenderExtentClearedAndHandedToTheRayTracer) {
  test::LogCapture log;
  // An odd extent, one past 1920x1080, would expose any rounding of the image size.
  f.Prepare({1921, 1081});
  ASSERT_TRUE(f.scene.rtFrame.ambientOcclusion);
  const auto& images = f.scene.RayTraced().aoImages;
  const gpu::Format formats[] = {gpu::Format::R32_SFLOAT, gpu::Format::R16G16B16A16_SFLOAT,
                                 gpu::Format::R16G16B16A16_SFLOAT, gpu::Format::R32_SFLOAT, gpu::Format::R32_SFLOAT};
  for (std::size_t i = 0; i < kAoImages; ++i) {
    EXPECT_EQ(images[i].width, 1921u);
    EXPECT_EQ(images[i].height, 1081u);
    EXPECT_EQ(images[i].format, formats[i]);
    EXPECT_EQ(images[i].layout, 1u);  // general
  }
  ASSERT_EQ(f.rt->occlusionImages.size(), kAoImages);
  EXPECT_EQ(f.rt->occlusionImages[2], images[2].view);
  EXPECT_TRUE(log.Contains("ray tracing: ambient occlusion images 1921x1081"));
  // Kept while the extent stays.
  const int writes = f.rt->occlusionWrites;
  // A second call at the same extent succeeds without handing the images to the ray tracer again,
  // as the unchanged write count shows.
  EXPECT_TRUE(f.scene.EnsureAoTargets());
  EXPECT_EQ(f.rt->occlusionWrites, writes);
}

TEST_F(AoFrames, OneTraceAndThreeFilterPassesOverWholeGroups) {
  f.Prepare({1921, 1081});
  const FakeCommandList list = Record();
  const auto dispatches = list.Find("Dispatch");
  ASSERT_EQ(dispatches.size(), 4u);
  // Groups cover 8x8 pixels and are rounded up: 1921 / 8 = 240.125 gives 241 and 1081 / 8 =
  // 135.125 gives 136. Rounding down would leave the last column and row untouched.
  for (const auto& d : dispatches) EXPECT_EQ(d.args, (std::vector<std::uint64_t>{241, 136, 1}));
  const auto pushes = list.Find("PushConstants");
  ASSERT_EQ(pushes.size(), 4u);
  EXPECT_EQ(Word(pushes[0], 2), 4u);  // ray quality 1 of the defaults: 4 rays
  // Word 2 differs by pass: the trace has its ray count there, the three filter passes their own
  // index from 0 to 2.
  for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(Word(pushes[1 + k], 2), k);
  EXPECT_EQ(list.Find("BindPipeline")[0].args, (std::vector<std::uint64_t>{1, f.scene.RayTraced().ao}));
  // The ray tracer's set as set 2.
  bool set2 = false;
  for (const auto& c : list.Find("BindSets")) set2 |= c.args[2] == 2 && c.args[3] == test::FakeRayTracing::kSetBase;
  EXPECT_TRUE(set2);
  EXPECT_TRUE(f.scene.rtFrame.ambientOcclusionDrawn);
}

// Word 3 of a filter push holds flags: bit 0 says which of the ping-pong images is in use and bit
// 1 (value 2) drops the history. The trace's push, at index 0, isn't checked for them.
TEST_F(AoFrames, ACameraJumpResetsTheHistoryInEveryFilterPass) {
  f.Prepare();
  Record();  // new images: the first frame resets anyway
  FakeCommandList still = Record();
  for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ(Word(still.Find("PushConstants")[k], 3) & 2u, 0u);
  EXPECT_EQ(Word(still.Find("PushConstants")[1], 3) & 1u, 1u);  // ping-pong flipped once

  f.camera.position = {3.5f, 0.0f, 0.0f};
  // The moved camera reaches the scene through GatherScene, so this has to come before the next
  // recording; changing f.camera alone would leave the old view in place.
  f.scene.GatherScene(f.camera, f.items, f.lighting);
  FakeCommandList jumped = Record();
  for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ(Word(jumped.Find("PushConstants")[k], 3) & 2u, 2u);
}

TEST_F(AoFrames, AFailedSizeWaitsFiveSecondsAnotherSizeIsTriedAtOnce) {
  // Sets the extent that EnsureAoTargets takes its image size from.
  ASSERT_TRUE(f.scene.EnsureTargets({1280, 720}, {1280, 720}, false));
  test::LogCapture log;
  // One creation fails and later ones succeed, so the refusal four seconds on comes from the wait
  // and not from the device.
  f.device.failImageCreates = 1;
  EXPECT_FALSE(f.scene.EnsureAoTargets());
  EXPECT_TRUE(log.Contains("ray tracing: AO image creation failed at 1280x720"));
  EXPECT_TRUE(f.scene.RayTraced().aoImages[0].Empty());

  const std::size_t calls = f.device.calls.size();
  // The test clock counts nanoseconds: 4 s is still inside the wait, and the unchanged call count
  // proves the device wasn't asked.
  RtFrames::Now() += 4'000'000'000;
  EXPECT_FALSE(f.scene.EnsureAoTargets());
  EXPECT_EQ(f.device.calls.size(), calls);  // not touched

  ASSERT_TRUE(f.scene.EnsureTargets({1920, 1080}, {1920, 1080}, false));
  EXPECT_TRUE(f.scene.EnsureAoTargets());

  // Back to the size that failed. Its wait has run on while another size was in use: 4 + 1.5 = 5.5
  // s since the failure.
  ASSERT_TRUE(f.scene.EnsureTargets({1280, 720}, {1280, 720}, false));
  RtFrames::Now() += 1'500'000'000;
  EXPECT_TRUE(f.scene.EnsureAoTargets());  // more than 5 s after the failure
}

TEST_F(AoFrames, AFrameDrawsItUnderItsLabelAndTheProbesReadIt) {
  const FakeCommandList list = f.Render();
  const auto& labels = list.labels;
  EXPECT_NE(std::find_if(labels.begin(), labels.end(),
                         [](const char* l) { return std::strcmp(l, "ray traced ambient occlusion") == 0; }),
            labels.end());
  EXPECT_EQ(f.Binds(list, f.scene.RayTraced().ao), 1u);
  EXPECT_EQ(f.Binds(list, f.scene.RayTraced().probeAo), 1u);
  // The probe pass swaps pipelines: with the occlusion drawn it binds the variant that reads it,
  // in place of the plain one. Binding both would draw the probes twice.
  EXPECT_EQ(f.Binds(list, f.scene.PipelineHandle(SceneRenderer::kProbe)), 0u);

  // Switching the feature off between two frames of the same scene must bring back the plain probe
  // pipeline in the very next one.
  f.scene.options.rtFeatures.ambientOcclusion = false;
  const FakeCommandList plain = f.Render();
  EXPECT_EQ(f.Binds(plain, f.scene.RayTraced().ao), 0u);
  EXPECT_EQ(f.Binds(plain, f.scene.PipelineHandle(SceneRenderer::kProbe)), 1u);
}

}  // namespace
}  // namespace hv
