// The Full tier on the fake device and ray tracer: pipelines, images and
// their back-off, the history word, the light words and the recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "render/rt/ray_tracing.h"
#include "render/scene/frame_constants.h"
#include "render/scene/light_cull.h"
#include "render/scene/rt_passes.h"
#include "rt_frames.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

using test::FakeCommandList;
using test::RtFrames;

// Reads push constant word i as an integer. The index counts 4-byte words, so word 3 is bytes 12
// to 15; memcpy avoids an aliased or misaligned read. The block must reach past the word, as
// nothing checks it.
std::uint32_t Word(const test::FakeCommand& push, std::size_t i) {
  std::uint32_t w = 0;
  std::memcpy(&w, push.data.data() + 4 * i, 4);
  return w;
}

// The float reading of the same bytes. Pick the reader by how the word was written: 24.0f read
// through Word would give 0x41C00000.
float FloatWord(const test::FakeCommand& push, std::size_t i) {
  float v = 0;
  std::memcpy(&v, push.data.data() + 4 * i, 4);
  return v;
}

// The ray-traced images whose clear was not submitted: not kept (their
// records would name a layout they never reached, and they would be read
// uncleared), and made again from UNDEFINED (0) and cleared once the
// back-off has passed.
struct RtImageCase {
  // Goes into the trace, so a failure tells which group of images it belongs to.
  const char* name;
  // The member function that makes the group's images, true when they are ready to use.
  bool (SceneRenderer::*make)();
  // Looks up one image that stands for its group. Call it again after each make, since the image
  // handle changes when the group is made anew.
  std::function<const gpu::RenderTarget&(const SceneRenderer&)> image;
};

const std::vector<RtImageCase>& RtImageCases() {
  // The lambdas spell out their reference return type. Without it they would return a copy, and
  // the std::function would hand out a reference to a temporary.
  static const std::vector<RtImageCase> cases{
      {"ambient occlusion", &SceneRenderer::EnsureAoTargets,
       [](const SceneRenderer& s) -> const gpu::RenderTarget& { return s.RayTraced().aoImages[0]; }},
      {"the Full tier", &SceneRenderer::EnsureFullTargets,
       [](const SceneRenderer& s) -> const gpu::RenderTarget& { return s.RayTraced().fullImages[0]; }},
      {"path traced lighting", &SceneRenderer::EnsurePathTargets,
       [](const SceneRenderer& s) -> const gpu::RenderTarget& { return s.RayTraced().pathFirst[0]; }},
  };
  return cases;
}

TEST(RtImages, ImagesWhoseClearWasNotSubmittedAreMadeAgainAfterTheBackOff) {
  using Case = RtImageCase;
  // Each case on a renderer of its own; a failed assertion ends that case only.
  const auto check = [](const Case& c) {
    RtFrames f;
    ASSERT_TRUE(f.ok);
    // The ray-traced images take their size from the scene targets, so these have to exist first.
    ASSERT_TRUE(f.scene.EnsureTargets({320, 180}, {320, 180}, false));
    test::LogCapture log;
    f.device.failSubmits = true;
    EXPECT_FALSE((f.scene.*c.make)());
    // The record has been emptied, so later code cannot take the uncleared image for a usable one.
    EXPECT_TRUE(c.image(f.scene).Empty());
    f.device.failSubmits = false;
    // One second after the failure is inside the five-second back-off; the submit would work by
    // now, so a false here comes from the wait alone.
    RtFrames::Now() += 1'000'000'000;
    EXPECT_FALSE((f.scene.*c.make)());  // still backing off

    // Six seconds after the failure in all, past the back-off.
    RtFrames::Now() += 5'000'000'000;
    // The device keeps the submitted commands of its whole life, start-up included. The count
    // taken here marks where those of the second attempt begin.
    const std::size_t before = f.device.submitted.size();
    ASSERT_TRUE((f.scene.*c.make)());
    const gpu::RenderTarget& image = c.image(f.scene);
    const std::vector<test::FakeCommand> after(f.device.submitted.begin() + static_cast<std::ptrdiff_t>(before),
                                               f.device.submitted.end());
    // Finds the first transition of the new image: argument 0 is the image, argument 1 the layout
    // it comes from.
    const auto first = std::find_if(after.begin(), after.end(), [&](const test::FakeCommand& cmd) {
      return cmd.op == "Transition" && cmd.args.at(0) == image.image;
    });
    ASSERT_NE(first, after.end());
    EXPECT_EQ(first->args.at(1), 0u);
    // The search starts at the transition, so a clear recorded before it would not count.
    EXPECT_TRUE(std::any_of(first, after.end(), [&](const test::FakeCommand& cmd) {
      return cmd.op == "ClearColorImage" && cmd.args.at(0) == image.image;
    }));
  };
  for (const Case& c : RtImageCases()) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

// The ray-traced images whose clear went in but whose end is not known: the
// clear may still write them, so none of them is freed; the records are
// let go and the size backs off as after any failure.
TEST(RtImages, ImagesWhoseClearMayStillRunAreNeverFreed) {
  const auto check = [](const RtImageCase& c) {
    RtFrames f;
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.scene.EnsureTargets({320, 180}, {320, 180}, false));
    test::LogCapture log;
    // Unlike failSubmits, the commands are still listed as submitted here; it is their completion
    // that stays unknown.
    f.device.unknownSubmits = true;
    const std::size_t before = f.device.submitted.size();
    EXPECT_FALSE((f.scene.*c.make)());
    f.device.unknownSubmits = false;
    EXPECT_TRUE(c.image(f.scene).Empty());
    // The records are empty after the failure and no longer name the images, so their handles are
    // collected from the clears themselves.
    std::vector<std::uint64_t> cleared;
    for (std::size_t i = before; i < f.device.submitted.size(); ++i) {
      if (f.device.submitted[i].op == "ClearColorImage") cleared.push_back(f.device.submitted[i].args.at(0));
    }
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(cleared.empty());
    // The fake device still knows the memory behind the image, which shows that it was not freed.
    for (const std::uint64_t image : cleared) EXPECT_NE(f.device.ImageMemory(image), nullptr) << "image " << image;
    const std::vector<std::string> errors = log.Lines("error");
    // One error covers the whole group, however many images it has.
    ASSERT_EQ(errors.size(), 1u) << log.Text();
    EXPECT_NE(errors[0].find("could not be cleared at 320x180; the clear may still run, they are never freed"),
              std::string::npos)
        << errors[0];
    RtFrames::Now() += 1'000'000'000;
    EXPECT_FALSE((f.scene.*c.make)());  // backing off
  };
  for (const RtImageCase& c : RtImageCases()) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

TEST(RtFullTier, StrengthSwitchesAndTheAuthoredWord) {
  // The arguments are the text, the default and the two limits. The default serves a missing
  // variable alone: text that is no number counts as 0, so "abc" gives 0 and not 1. Numbers are
  // clamped to the limits, and one too large for a float ends at the upper limit.
  EXPECT_EQ(EnvFloatFrom("12", 1.0f, 0.0f, 8.0f), 8.0f);
  EXPECT_EQ(EnvFloatFrom(nullptr, 1.0f, 0.0f, 8.0f), 1.0f);
  EXPECT_EQ(EnvFloatFrom("abc", 1.0f, 0.0f, 8.0f), 0.0f);
  EXPECT_EQ(EnvFloatFrom("-3", 0.6f, 0.0f, 4.0f), 0.0f);
  EXPECT_EQ(EnvFloatFrom("1e400", 0.6f, 0.0f, 4.0f), 4.0f);
  EXPECT_EQ(EnvFloatFrom("2.5", 0.6f, 0.0f, 4.0f), 2.5f);
  // The word has to match exactly: another case or a trailing space leaves the authored strength
  // off.
  EXPECT_TRUE(FullTierStrengthAuthoredFrom("authored"));
  EXPECT_FALSE(FullTierStrengthAuthoredFrom("Authored"));
  EXPECT_FALSE(FullTierStrengthAuthoredFrom("authored "));
  EXPECT_FALSE(FullTierStrengthAuthoredFrom(nullptr));
}

TEST(RtFullTier, BounceExtentIsHalfTheRenderExtentRoundedUp) {
  // Odd sizes show the rounding: (1919 + 1) / 2 is 960 and (1081 + 1) / 2 is 541. Rounding down
  // would leave the last column and row of the frame without bounce pixels.
  EXPECT_EQ(FullTierBounceExtent({1919, 1081}, false).width, 960u);
  EXPECT_EQ(FullTierBounceExtent({1919, 1081}, false).height, 541u);
  // With path-traced denoising the bounce images keep the render extent.
  EXPECT_EQ(FullTierBounceExtent({1919, 1081}, true).width, 1919u);
  // A group covers 8x8 pixels and a partial group counts as a whole one: 960 / 8 is 120, and 541 /
  // 8 is 67.6, so 68.
  EXPECT_EQ(ComputeGroups({960, 541}).width, 120u);
  EXPECT_EQ(ComputeGroups({960, 541}).height, 68u);
}

class FullFrames : public ::testing::Test {
 protected:
  // Turns on all parts of the tier before a frame is prepared. The pipelines do not depend on
  // these options, as they are made during start-up, when f is constructed.
  void SetUp() override {
    ASSERT_TRUE(f.ok);
    ASSERT_NE(f.rt, nullptr);
    RtFeatures& o = f.scene.options.rtFeatures;
    o.shadows = o.full = o.fullShadows = o.bounceLight = o.glossyReflections = true;
  }
  RtFrames f;
};

TEST_F(FullFrames, EightPipelinesOnTheRayTracersLayout) {
  // A pipeline that could not be made is 0, which is what the start-up test below relies on as
  // well.
  const auto& full = f.scene.RayTraced().full;
  EXPECT_TRUE(std::all_of(full.begin(), full.end(), [](std::uint64_t p) { return p != 0; }));
  // Keeps the loop from passing when no pipeline uses the light shader at all.
  bool found = false;
  for (const gpu::GraphicsPipelineDesc& d : f.device.graphicsDescs) {
    if (d.fragmentShader != "light_full.frag") continue;
    found = true;
    EXPECT_EQ(d.layout, test::FakeRayTracing::kLayout);
    EXPECT_EQ(d.colorFormats.size(), 3u);
    // The outer two targets are the light images and share a blend mode; the middle one takes the
    // specular light and has its own.
    EXPECT_EQ(d.blendModes, (std::vector<std::uint8_t>{7, 3, 7}));
  }
  EXPECT_TRUE(found);
}

TEST(RtFullTierStartUp, AMissingPipelineLeavesTheTierOff) {
  test::FakeRayTracingFactory factory;
  test::FakeDevice device;
  device.info.rayTracing = true;
  // One shader out of the tier's set is made to fail, and it must take the whole tier with it.
  device.failingShaders = {"rt_gi.comp"};
  Renderer renderer;
  renderer.UseDevice(&device, false, 0);
  TextureManager textures;
  ASSERT_TRUE(textures.Init(&device));
  SceneRenderer scene;
  factory.Attach(scene);
  // Capturing starts before Init, because the warning is written while the pipelines are made.
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  EXPECT_TRUE(log.Contains("ray tracing: the Full tier's passes could not be created, the tier stays off"));
  const auto& full = scene.RayTraced().full;
  // The pipelines that could be made are given up too, so a non-zero entry tells that the complete
  // set exists.
  EXPECT_TRUE(std::all_of(full.begin(), full.end(), [](std::uint64_t p) { return p == 0; }));
  ASSERT_NE(scene.RayTracer(), nullptr);  // traced shadows still run
  // Asks for the tier although it has no pipelines; UpdateRayTracingFrame has to turn the request
  // down, or the frame would bind pipeline 0.
  scene.options.rtFeatures.full = scene.options.rtFeatures.bounceLight = true;
  ASSERT_TRUE(scene.EnsureTargets({64, 64}, {64, 64}, false));
  scene.UpdateRayTracingFrame(0, scene.DefaultLighting());
  EXPECT_FALSE(scene.rtFrame.AnyFull());
  // The scene goes before the textures it was started with, the same order as in ~RtFrames.
  scene.Shutdown();
  textures.Release();
}

TEST_F(FullFrames, ImagesAtTheRenderAndBounceExtents) {
  test::LogCapture log;
  // Both sides are odd, so rounding down in the bounce extent would show as 959x540.
  f.Prepare({1919, 1081});
  ASSERT_TRUE(f.scene.rtFrame.fullBounce);
  const auto& images = f.scene.RayTraced().fullImages;
  for (std::size_t i = 0; i < kFullTierImages; ++i) {
    // Images 0 to 6 are per render pixel, 7 to 16 per bounce pixel. Of the first group, 4 and 5
    // are single-float images.
    const bool full = i <= 6;
    EXPECT_EQ(images[i].width, full ? 1919u : 960u) << i;
    EXPECT_EQ(images[i].height, full ? 1081u : 541u) << i;
    EXPECT_EQ(images[i].format, i == 4 || i == 5 ? gpu::Format::R32_SFLOAT : gpu::Format::R16G16B16A16_SFLOAT);
  }
  // The ray tracer receives the views in the order of fullImages, so index 16 names the same image
  // on both sides.
  ASSERT_EQ(f.rt->images.size(), kFullTierImages);
  EXPECT_EQ(f.rt->images[16], images[16].view);
  EXPECT_TRUE(log.Contains("ray tracing: Full tier images 1919x1081 (bounce light and glossy reflections 960x541)"));

  // Path-traced denoising keeps the bounce images at the render extent.
  f.scene.rtFrame.pathDenoising = true;
  // The wanted bounce extent has changed, so the call makes the images again although the render
  // extent is the same.
  ASSERT_TRUE(f.scene.EnsureFullTargets());
  for (std::size_t i = 7; i < kFullTierImages; ++i) EXPECT_EQ(images[i].width, 1919u) << i;
  // New images hold nothing of the earlier frames, so the history must not be read until it has
  // been written again.
  EXPECT_FALSE(f.scene.RayTraced().fullHistoryValid);
}

TEST_F(FullFrames, AFailureBacksOffForFiveSecondsAtThatExtentOnly) {
  ASSERT_TRUE(f.scene.EnsureTargets({3840, 2160}, {3840, 2160}, false));
  // A single failed image is enough to fail the call for the whole set.
  f.device.failImageCreates = 1;
  test::LogCapture log;
  EXPECT_FALSE(f.scene.EnsureFullTargets());
  EXPECT_TRUE(log.Contains("ray tracing: the Full tier's images could not be made at 3840x2160"));

  RtFrames::Now() += 1'000'000'000;
  // Both counts are taken before the second try, to show that a call during the back-off neither
  // touches the device nor logs. Otherwise a failing size would cost allocations and a log line in
  // each frame.
  const std::size_t calls = f.device.calls.size();
  const std::size_t lines = log.Lines().size();
  EXPECT_FALSE(f.scene.EnsureFullTargets());
  EXPECT_EQ(f.device.calls.size(), calls);
  EXPECT_EQ(log.Lines().size(), lines);

  // The clock has not moved: the back-off belongs to the extent that failed, and another size may
  // be tried at once.
  ASSERT_TRUE(f.scene.EnsureTargets({1920, 1080}, {1920, 1080}, false));
  EXPECT_TRUE(f.scene.EnsureFullTargets());
  // A success keeps the failed extent.
  ASSERT_TRUE(f.scene.EnsureTargets({3840, 2160}, {3840, 2160}, false));
  EXPECT_FALSE(f.scene.EnsureFullTargets());
  // 1 s and 4.5 s make 5.5 s since the failure, so the large size is tried again and now succeeds.
  RtFrames::Now() += 4'500'000'000;
  EXPECT_TRUE(f.scene.EnsureFullTargets());
}

TEST_F(FullFrames, RecordingGroupsAndFilterSteps) {
  f.Prepare({1919, 1081});
  // A value that is easy to recognise in the pushes: word 3 has to show this 5 where a pass takes
  // the probe count.
  f.scene.Counts().probes = 5;
  FakeCommandList list(&f.device);
  f.scene.RecordFullTier(list, f.scene.CameraView());
  EXPECT_TRUE(f.scene.rtFrame.fullTierRecorded);
  const auto dispatches = list.Find("Dispatch");
  ASSERT_EQ(dispatches.size(), 10u);  // classify, bounce + 4 filters, glossy + 3 filters
  EXPECT_EQ(dispatches[0].args[0], 1u);  // one culled light
  // The dispatches after the classify work on the 960x541 bounce extent, which makes 120x68 groups
  // of 8x8 pixels.
  for (std::size_t i = 1; i < dispatches.size(); ++i) {
    EXPECT_EQ(dispatches[i].args, (std::vector<std::uint64_t>{120, 68, 1})) << i;
  }
  const auto pushes = list.Find("PushConstants");
  ASSERT_EQ(pushes.size(), 10u);
  // Pushes and dispatches run in step: 0 is the classify, 1 the bounce, 2 to 5 its filter, 6 the
  // glossy pass and 7 to 9 its filter. Word 2 tells the filter shader which step it is.
  const std::uint32_t steps[] = {3, 4, 5, 6};
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(Word(pushes[2 + k], 2), steps[k]);
  EXPECT_EQ(FloatWord(pushes[2], 4), 24.0f);
  EXPECT_EQ(FloatWord(pushes[2], 5), 12.0f);
  EXPECT_EQ(FloatWord(pushes[1], 4), 8.0f);  // bounce words
  EXPECT_EQ(FloatWord(pushes[6], 4), 30.0f);  // glossy words
  EXPECT_EQ(FloatWord(pushes[6], 9), 1.0f);
  // Bit 2 of the history word tells the filter to drop what earlier frames left. It must be set
  // here, as no resolve has made the history valid yet.
  EXPECT_EQ(Word(pushes[2], 3) & 2u, 2u);  // no history yet
  // Word 3: the probe count for classify, bounce and glossy (whose hits
  // take the probes' light), the history word for every filter step.
  for (std::size_t k : {0u, 1u, 6u}) EXPECT_EQ(Word(pushes[k], 3), 5u) << k;
  for (std::size_t k : {2u, 3u, 4u, 5u, 7u, 8u, 9u}) EXPECT_EQ(Word(pushes[k], 3), 2u) << k;
  // Before the first dispatch, after the classify and before each filter step.
  EXPECT_EQ(list.Find("MemoryBarrier").size(), 9u);

  FakeCommandList resolve(&f.device);
  f.scene.RecordFullTierLightResolve(resolve, f.scene.CameraView());
  const auto full = resolve.Find("Dispatch");
  ASSERT_EQ(full.size(), 2u);
  // The light resolve works at the render extent: 1919 / 8 rounds up to 240 and 1081 / 8 to 136.
  for (const auto& d : full) EXPECT_EQ(d.args, (std::vector<std::uint64_t>{240, 136, 1}));
  // The resolve ends the tier's frame: it switches to the other history image and marks the
  // history valid. RecordFullTier alone does neither, which is why the reset bit was still set
  // above.
  EXPECT_EQ(f.scene.RayTraced().historyIndex, 1u);
  EXPECT_TRUE(f.scene.RayTraced().fullHistoryValid);
  EXPECT_EQ(resolve.Find("Draw").size(), 1u);  // resolve A

  // Path-traced denoising: bounce images at full size, groups unchanged.
  f.scene.rtFrame.pathDenoising = true;
  ASSERT_TRUE(f.scene.EnsureFullTargets());
  FakeCommandList again(&f.device);
  f.scene.RecordFullTier(again, f.scene.CameraView());
  // The images have grown to 1919x1081, but the dispatch still covers 960x541 pixels of them.
  EXPECT_EQ(again.Find("Dispatch")[1].args, (std::vector<std::uint64_t>{120, 68, 1}));
}

// Every image a dispatch of the tier reads or writes that an earlier
// dispatch of the recording wrote (or read, for a write) is ordered by a
// barrier in between: a transition naming that image, or a compute-to-compute
// memory barrier. The images each dispatch touches are the shaders' own.
TEST_F(FullFrames, EveryFilterStepWaitsForTheImagesItTouches) {
  f.Prepare();
  FakeCommandList list(&f.device);
  f.scene.RecordFullTier(list, f.scene.CameraView());
  // Indices into fullImages. The lists have to be changed together with the shaders, or the check
  // below looks at the wrong images.
  struct Touch {
    const char* what;
    std::vector<std::uint32_t> reads;
    std::vector<std::uint32_t> writes;
  };
  // The order is that of the recording. Step 3 reads image 11, which step 6 writes later in the
  // same recording: that read is of the previous content, and the write has to wait for it. Images
  // 15 and steps 7 and 9 are the same pair for the glossy light.
  const Touch touches[] = {
      {"classify", {}, {}},
      {"bounce", {}, {7}},
      {"step 3", {7, 11}, {8}},
      {"step 4", {8}, {9}},
      {"step 5", {9}, {10}},
      {"step 6", {8}, {11}},
      {"glossy", {}, {12}},
      {"step 7", {12, 15}, {13}},
      {"step 8", {13}, {14}},
      {"step 9", {13, 14}, {15, 16}},
  };
  const auto& images = f.scene.RayTraced().fullImages;
  // Positions in the whole command list, so that the barriers between two dispatches can be found.
  std::vector<std::size_t> at;  // command index of each dispatch
  for (std::size_t i = 0; i < list.commands.size(); ++i) {
    if (list.commands[i].op == "Dispatch") at.push_back(i);
  }
  ASSERT_EQ(at.size(), std::size(touches));
  // Looks strictly between two commands. A transition orders just the image it names, while a
  // memory barrier orders all of them. The masks are tested bit by bit, so a barrier that names
  // further stages or accesses also counts.
  const auto ordered = [&](std::size_t from, std::size_t to, std::uint32_t image) {
    for (std::size_t i = from + 1; i < to; ++i) {
      const test::FakeCommand& c = list.commands[i];
      if (c.op == "Transition" && c.args.at(0) == images[image].image) return true;
      if (c.op == "MemoryBarrier" && (c.args.at(0) & 0x800u) != 0 && (c.args.at(1) & 0x400000000ull) != 0 &&
          (c.args.at(2) & 0x800u) != 0) {
        return true;
      }
    }
    return false;
  };
  const auto has = [](const std::vector<std::uint32_t>& v, std::uint32_t n) {
    return std::find(v.begin(), v.end(), n) != v.end();
  };
  for (std::size_t j = 0; j < std::size(touches); ++j) {
    // Compares with all earlier dispatches and not just the one before: step 6 reads image 8,
    // which step 3 wrote three dispatches back.
    for (std::size_t k = 0; k < j; ++k) {
      for (std::uint32_t n = 0; n < images.size(); ++n) {
        // Two reads of an image need no order. A read has to wait for an earlier write, and a
        // write for an earlier write or read.
        const bool readAfterWrite = has(touches[j].reads, n) && has(touches[k].writes, n);
        const bool writeAfterAny = has(touches[j].writes, n) && (has(touches[k].writes, n) || has(touches[k].reads, n));
        if (!readAfterWrite && !writeAfterAny) continue;
        EXPECT_TRUE(ordered(at[k], at[j], n)) << touches[j].what << " touches image " << n << " of "
                                              << touches[k].what << " with no barrier between";
      }
    }
  }
}

TEST_F(FullFrames, AnEyeMoveOverThreeMetresSetsTheResetBit) {
  f.Prepare();
  FakeCommandList first(&f.device);
  // Makes the history valid, so that a reset bit seen below can come from the eye's move alone.
  f.scene.RecordFullTierLightResolve(first, f.scene.CameraView());  // history valid from here
  struct Case {
    // The limit itself does not reset: 3.0 leaves the bit clear and 3.01 sets it.
    float move;
    std::uint32_t reset;
  } cases[] = {{3.0f, 0u}, {3.01f, 2u}};
  for (const Case& c : cases) {
    // The move starts from the eye of the last gathered view, so the second case goes on from
    // where the first ended.
    f.camera.position = f.scene.CameraView().eye + glm::vec3(c.move, 0, 0);
    // The new position reaches CameraView through this call, so it has to come before the
    // recording.
    f.scene.GatherScene(f.camera, f.items, f.lighting);
    FakeCommandList list(&f.device);
    f.scene.RecordFullTier(list, f.scene.CameraView());
    const auto pushes = list.Find("PushConstants");
    EXPECT_EQ(Word(pushes[2], 3) & 2u, c.reset) << c.move;
    // The jump shows in the pushed word of this frame; the flag that says a history exists is left
    // as it was.
    EXPECT_TRUE(f.scene.RayTraced().fullHistoryValid);
    FakeCommandList resolve(&f.device);
    f.scene.RecordFullTierLightResolve(resolve, f.scene.CameraView());
  }
}

TEST_F(FullFrames, NoCulledLightSkipsTheClassifyOnly) {
  f.lighting.lights.clear();
  f.Prepare();
  FakeCommandList list(&f.device);
  f.scene.RecordFullTier(list, f.scene.CameraView());
  // With no light there is nothing to classify, and a dispatch would have zero groups.
  EXPECT_EQ(f.Binds(list, f.scene.RayTraced().full[kFullClassify]), 0u);
  std::vector<std::uint64_t> points;
  for (const auto& c : list.Find("WriteTimestamp")) points.push_back(c.args[1]);
  // Bounce and glossy light still run, as they do not depend on the culled lights, and their
  // timestamps must keep this order.
  EXPECT_EQ(points, (std::vector<std::uint64_t>{18, 25, 26, 27, 28, 19, 20}));
}

// The shadow_cone, scales and first info word of the camera's one light.
struct LightWords {
  // cone.w carries the light's strength, which the checks below follow through its special cases;
  // cone.z goes to 0 for lights that reflect or are hidden.
  glm::vec4 cone, scales;
  std::int32_t info;
};
// Reads the first light record out of the frame constants. GatherScene writes these, so call it
// after the gather whose result is wanted; the returned words are copies and stay as they were
// afterwards.
LightWords ReadLight(SceneRenderer& scene) {
  LightWords w{};
  const std::uint8_t* base = scene.FrameConstants().data() + kLightRecordsOffset;
  std::memcpy(&w.cone, base + kLightRecordShadowCone, 16);
  std::memcpy(&w.scales, base + kLightRecordScales, 16);
  std::memcpy(&w.info, base + kLightRecordInfo, 4);
  return w;
}

TEST_F(FullFrames, LightWordsOfTheTier) {
  f.Prepare();
  ASSERT_EQ(f.scene.Lights().lights.size(), 1u);
  const LightWords plain = ReadLight(f.scene);
  // The lamp has a name and therefore takes the static strength, 0.6 by default. The light without
  // a name further down gets 1.0.
  EXPECT_EQ(plain.cone.w, 0.6f);  // static light strength
  EXPECT_EQ(plain.cone.z, 1.0f);
  EXPECT_EQ(plain.info, 0x80 | 0x10000);  // no shadow cast, the camera-light bit, hard shadows

  SceneLight& lamp = f.lighting.lights[0];
  // The tag alone turns the light's strength off and scales scales.y to 0.35 of its plain value.
  lamp.tag = 0x5245464c45435432ull;  // REFLECT2
  f.scene.GatherScene(f.camera, f.items, f.lighting);
  const LightWords reflect = ReadLight(f.scene);
  EXPECT_EQ(reflect.cone.w, 0.0f);
  EXPECT_EQ(reflect.cone.z, 0.0f);
  EXPECT_NEAR(reflect.scales.y, plain.scales.y * 0.35f, 1e-6f);
  EXPECT_EQ(reflect.info, -1);  // unchanged

  lamp.tag = 0;
  // Clearing the name would by itself raise the strength to 1.0, so the -1 below shows that the
  // view exclusion is decided first.
  lamp.name.clear();
  lamp.viewExclusion = 1;
  f.scene.GatherScene(f.camera, f.items, f.lighting);
  // A light hidden from this view is still gathered and keeps its record; the negative strength is
  // what marks it.
  ASSERT_EQ(f.scene.Lights().lights.size(), 1u);
  EXPECT_EQ(ReadLight(f.scene).cone.w, -1.0f);  // hidden wins over full strength
  EXPECT_EQ(ReadLight(f.scene).cone.z, 0.0f);

  // The exclusion has to go first, or the mirror light would read -1 as well.
  lamp.viewExclusion = 0;
  lamp.spot = 1;
  lamp.direction = {0, 0, -1};
  lamp.coneCosine = 0.5f;
  lamp.tag = kMirrorLightTag;
  lamp.castShadow = 1;
  // 0x43 has bit 6 set on top of the low 0x03. 0x43 & 0x3f is 3, which is the 3 << 25 expected in
  // the info word; without the mask bit 6 would land in bit 31 and make the word negative.
  lamp.channelMask = 0x43;  // the low six bits count
  f.scene.GatherScene(f.camera, f.items, f.lighting);
  const LightWords mirror = ReadLight(f.scene);
  EXPECT_EQ(mirror.cone.w, 1.0f);  // no name: full strength
  EXPECT_EQ(mirror.info, (1 << 24) | 0x20 | 0x10000 | (3 << 25));
}

TEST_F(FullFrames, AFrameRecordsTheTierAndItsResolves) {
  // A whole frame through SceneRenderer::Render, so this checks that the tier's parts are called
  // at all, where the tests above call them one by one.
  const FakeCommandList list = f.Render();
  EXPECT_TRUE(f.scene.rtFrame.fullTierRecorded);
  const auto& labels = list.labels;
  // The labels are C strings, so they are compared by content; comparing the pointers would depend
  // on where the literals are stored.
  EXPECT_NE(std::find_if(labels.begin(), labels.end(),
                         [](const char* l) { return std::strcmp(l, "ray traced full tier") == 0; }),
            labels.end());
  const auto& rt = f.scene.RayTraced();
  // The light pass and the three resolves are bound once in a frame. A second bind would mean that
  // a part is drawn twice.
  EXPECT_EQ(f.Binds(list, rt.full[kFullLight]), 1u);
  EXPECT_EQ(f.Binds(list, rt.full[kFullResolveLight]), 1u);
  EXPECT_EQ(f.Binds(list, rt.full[kFullResolveBounce]), 1u);
  EXPECT_EQ(f.Binds(list, rt.full[kFullResolveGlossy]), 1u);
  // The light pass draws into the two light images with specular between.
  bool threeTargets = false;
  for (const auto& c : list.Find("BeginPass")) {
    // Arguments 0 and 2 are the views of the first and third colour target. The check for six
    // arguments comes first, so that shorter passes are not read past their end.
    threeTargets |= c.args.size() == 6 && c.args[0] == rt.fullImages[0].view && c.args[2] == rt.fullImages[1].view;
  }
  EXPECT_TRUE(threeTargets);
  // Word 7 of the light draws.
  bool word7 = false;
  // Reads bytes 28 to 31 of every push in the frame, so none of them may be shorter than 32 bytes.
  // The exact comparison works because the constant is passed on without arithmetic.
  for (const auto& c : list.Find("PushConstants")) word7 |= FloatWord(c, 7) == 0.0015f;
  EXPECT_TRUE(word7);
  // Every light's shadow turns contact shadows off.
  EXPECT_FALSE(f.scene.rtFrame.contactShadows);
}

}  // namespace
}  // namespace hv
