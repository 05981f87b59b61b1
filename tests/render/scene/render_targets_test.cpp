// Render targets, the shadow atlas, the HDR switch and the frame sets on the
// fake device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "render/output/renderer.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/gpu/fake_device.h"

namespace hv {
namespace {

using gpu::Format;
using test::FakeDevice;
using test::LogCapture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr Format kRgba16f = Format::R16G16B16A16_SFLOAT;
// One above 1000241000, the depth attachment layout that the atlas is moved to for its clear.
constexpr std::uint32_t kDepthReadOnly = 1000241001;
constexpr std::uint32_t kShaderRead = 5;

// Nanoseconds, read by the scene through a plain function pointer, which is why the time is a
// global. It outlives a single test, so each test that installs the clock sets it back to 0 first.
std::int64_t g_now = 0;
std::int64_t TestClock() { return g_now; }

// The fixture for one renderer on a fake device. The device is declared first and so destroyed
// last, after the objects that were given a pointer to it.
class Targets : public ::testing::Test {
 protected:
  // Called by each test instead of SetUp, since the pipeline kind, the HDR kind and the shadow
  // quality must be known before Init, which already makes the atlas. A failed ASSERT in here ends
  // only this helper; the test body goes on.
  void Start(bool enhanced = false, int hdrKind = 0, int quality = 1) {
    renderer.UseDevice(&device, enhanced, hdrKind);
    ASSERT_TRUE(textures.Init(&device));
    scene.options.graphics.shadow_quality = quality;
    ASSERT_TRUE(scene.Init(renderer, textures));
  }
  // The scene goes before the textures it was initialised with. The count of zero then makes every
  // test on this fixture a leak check as well.
  void TearDown() override {
    scene.Shutdown();
    textures.Release();
    EXPECT_EQ(device.LiveObjects(), 0u);
  }
  gpu::Extent2D Extent(TargetId id) const { return {scene.Target(id).width, scene.Target(id).height}; }

  FakeDevice device;
  Renderer renderer;
  TextureManager textures;
  SceneRenderer scene;
};

TEST_F(Targets, TheFortyNineTargetsAt320x180) {
  Start();
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  // Expected rows, by hand from the target table: name, slot, format, extent, usage.
  struct Row {
    const char* name;
    // The entry in the 64-entry render table that shows this target, or -1 for a target that has
    // none.
    int slot;
    Format format;
    std::uint32_t w, h, usage;
  };
  // Kept apart from the post format although both are the same here: the enhanced pipeline changes
  // the albedo to half float, while an HDR output changes the post and bloom targets.
  constexpr Format g = Format::R8G8B8A8_UNORM;
  constexpr Format bloom = Format::R8G8B8A8_SRGB;
  constexpr Format post = Format::R8G8B8A8_UNORM;
  constexpr Format d = Format::D32_SFLOAT;
  // The index of a row is its TargetId, so the order must follow the target table. Rounding
  // differs between the chains: dof_d halves 45 rows down to 22, while the motion tiles round up,
  // 45 to 23, then 12, then 6.
  const Row rows[49] = {
      {"albedo", 0, g, 320, 180, 0x15},          {"normal", 1, kRgba16f, 320, 180, 0x15},
      {"material", 2, g, 320, 180, 0x15},        {"depth", 3, d, 320, 180, 0x25},
      {"vfx_depth", -1, d, 320, 180, 0x26},      {"diffuse", 4, kRgba16f, 320, 180, 0x15},
      {"specular", 5, kRgba16f, 320, 180, 0x15}, {"probe_occlusion", 54, kRgba16f, 320, 180, 0x15},
      {"hdr", 6, kRgba16f, 320, 180, 0x1D},      {"scene_copy", 20, kRgba16f, 320, 180, 0x16},
      {"neural_input", 62, kRgba16f, 320, 180, 0x15}, {"neural_output", 63, kRgba16f, 320, 180, 0x1E},
      {"particles", 46, kRgba16f, 320, 180, 0x15}, {"particles_near", 56, kRgba16f, 160, 90, 0x15},
      {"particles_far", 57, kRgba16f, 160, 90, 0x15}, {"near_far_depth", 58, Format::R32G32_SFLOAT, 160, 90, 0x15},
      {"near_far_depth_attachment", -1, d, 160, 90, 0x25}, {"refmap", 19, kRgba16f, 320, 180, 0x14},
      {"mirror", 14, kRgba16f, 320, 180, 0x17},  {"mirror_cache_small", -1, kRgba16f, 128, 128, 0x17},
      // The bloom chain: 270 rows, but never more than the output's 180.
      {"mirror_cache_large", -1, kRgba16f, 320, 180, 0x17}, {"bloom_a", 7, bloom, 320, 180, 0x14},
      {"bloom_b", 8, bloom, 320, 180, 0x14},     {"bloom_sum", 18, bloom, 320, 180, 0x15},
      {"flare", 47, kRgba16f, 320, 180, 0x15},   {"post_a", 9, post, 320, 180, 0x15},
      {"post_b", 10, post, 320, 180, 0x15},      {"blur_history", 11, post, 320, 180, 0x16},
      {"occlusion_raw", 16, Format::R8_UNORM, 320, 180, 0x14}, {"occlusion", 17, Format::R8_UNORM, 320, 180, 0x15},
      {"dof_a", 12, kRgba16f, 160, 90, 0x14},    {"dof_b", 13, kRgba16f, 80, 45, 0x14},
      {"dof_c", 21, kRgba16f, 80, 45, 0x14},     {"dof_d", 22, kRgba16f, 40, 22, 0x14},
      {"dof_e", 23, kRgba16f, 40, 22, 0x14},     {"motion_a", 32, kRgba16f, 320, 180, 0x14},
      {"velocity", 33, kRgba16f, 320, 180, 0x14}, {"accum_a", 41, kRgba16f, 320, 180, 0x14},
      {"accum_b", 42, kRgba16f, 320, 180, 0x14}, {"motion_c", 59, kRgba16f, 160, 90, 0x14},
      {"motion_d", 60, kRgba16f, 160, 90, 0x14}, {"motion_e", 61, kRgba16f, 160, 90, 0x14},
      {"motion_tile_0", 34, kRgba16f, 160, 90, 0x14}, {"motion_tile_1", 35, kRgba16f, 80, 45, 0x14},
      {"motion_tile_2", 36, kRgba16f, 40, 23, 0x14}, {"motion_tile_3", 37, kRgba16f, 20, 12, 0x14},
      {"motion_tile_4", 38, kRgba16f, 10, 6, 0x14}, {"motion_tile_max", 39, kRgba16f, 10, 6, 0x14},
      {"motion_b", 40, kRgba16f, 320, 180, 0x14},
  };
  for (std::size_t i = 0; i < 49; ++i) {
    const TargetRow& info = TargetInfo(i);
    const gpu::RenderTarget& t = scene.Target(static_cast<TargetId>(i));
    EXPECT_EQ(info.name, rows[i].name) << i;
    EXPECT_EQ(info.slot, rows[i].slot) << rows[i].name;
    EXPECT_EQ(t.format, rows[i].format) << rows[i].name;
    EXPECT_EQ(t.width, rows[i].w) << rows[i].name;
    EXPECT_EQ(t.height, rows[i].h) << rows[i].name;
    EXPECT_EQ(t.usage, rows[i].usage) << rows[i].name;
    // Cleared: colour images in shader read, depth images read-only.
    EXPECT_EQ(t.layout, rows[i].format == d ? kDepthReadOnly : kShaderRead) << rows[i].name;
    if (rows[i].slot >= 0) {
      EXPECT_EQ(scene.RenderTable()[static_cast<std::size_t>(rows[i].slot)].view, t.view) << rows[i].name;
    }
  }
  // The targets from 49 on belong to upscaling, which is off in this call, so they must stay
  // empty.
  for (std::size_t i = 49; i < kTargetCount; ++i) EXPECT_TRUE(scene.Target(static_cast<TargetId>(i)).Empty());
  // The rest of the table: the atlas read-only, the lookup textures, white.
  const auto& table = scene.RenderTable();
  EXPECT_EQ(table[15].view, scene.ShadowAtlas().view);
  EXPECT_EQ(table[15].layout, kDepthReadOnly);
  EXPECT_EQ(table[3].layout, kDepthReadOnly);
  EXPECT_EQ(table[24].view, scene.BuiltinImage(SceneRenderer::kFresnel).view);
  EXPECT_EQ(table[27].view, scene.BuiltinImage(SceneRenderer::kLutCurrent).view);
  // None of these slots appears in the rows above; they show the built-in white image instead.
  for (std::size_t slot : {31u, 43u, 44u, 45u, 55u}) {
    EXPECT_EQ(table[slot].view, scene.BuiltinImage(SceneRenderer::kWhite).view) << slot;
  }
  // Without an upscaler the two tables of a slot are equal, and all four
  // sets get their 64 entries written.
  EXPECT_EQ(scene.OutputTable(), scene.RenderTable());
  // Two frame slots with a render set and an output set each make the four sets. A view is looked
  // up by set, binding and array element, with the table in binding 2.
  for (std::uint32_t n = 0; n < 2; ++n) {
    for (std::uint64_t set : {scene.Slot(n).renderSet, scene.Slot(n).outputSet}) {
      for (std::uint32_t e = 0; e < 64; ++e) {
        // The extra parentheses are needed: without them the macro would take the commas inside
        // the braces as separators of its own arguments.
        EXPECT_EQ((device.imageViews[{set, 2, e}]), table[e].view) << set << " " << e;
      }
      EXPECT_EQ((device.imageViews[{set, 4, 0}]), scene.BuiltinImage(SceneRenderer::kLobe).view);
    }
  }
}

TEST_F(Targets, DerivedSizes) {
  Start();
  ASSERT_TRUE(scene.EnsureTargets({1281, 721}, {1281, 721}, false));
  // Odd sides round up: 1281 / 2 = 640.5 becomes 641 and 721 / 2 = 360.5 becomes 361.
  EXPECT_EQ(Extent(TargetId::ParticlesNear), (gpu::Extent2D{641, 361}));
  // The smallest size: repeated halving must stop at 1, since an image cannot have a side of 0.
  ASSERT_TRUE(scene.EnsureTargets({1, 1}, {1, 1}, false));
  for (std::size_t i = 0; i < kAlwaysTargets; ++i) {
    const gpu::RenderTarget& t = scene.Target(static_cast<TargetId>(i));
    EXPECT_GE(t.width, 1u);
    EXPECT_GE(t.height, 1u);
    // The bloom targets get their size from a row count and the output's shape, not by dividing
    // the render size, so they are held only to the lower bound of 1.
    if (TargetInfo(i).extent != TargetExtent::Bloom) {
      EXPECT_EQ(t.width, 1u) << TargetInfo(i).name;
      EXPECT_EQ(t.height, 1u) << TargetInfo(i).name;
    }
  }
  ASSERT_TRUE(scene.EnsureTargets({2560, 1440}, {2560, 1440}, false));
  // 270 rows in the shape of 2560x1440 give 2560 * 270 / 1440 = 480 columns.
  EXPECT_EQ(Extent(TargetId::BloomA), (gpu::Extent2D{480, 270}));
  EXPECT_EQ(Extent(TargetId::MotionTile0), (gpu::Extent2D{1280, 720}));
  EXPECT_EQ(Extent(TargetId::MotionTile1), (gpu::Extent2D{640, 360}));
  EXPECT_EQ(Extent(TargetId::MotionTile2), (gpu::Extent2D{320, 180}));
  EXPECT_EQ(Extent(TargetId::MotionTile3), (gpu::Extent2D{160, 90}));
  EXPECT_EQ(Extent(TargetId::MotionTile4), (gpu::Extent2D{80, 45}));
  // A side of 0 is refused before anything is touched, so the extent of the previous call still
  // stands.
  EXPECT_FALSE(scene.EnsureTargets({0, 180}, {320, 180}, false));
  EXPECT_EQ(scene.RenderExtent(), (gpu::Extent2D{2560, 1440}));
}

TEST_F(Targets, EnhancedPipelineSizes) {
  Start(true, 0);
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  // Compared with the standard pipeline at the same 320x180, two targets shrink to a single texel,
  // while dof_b grows from 80x45 to 160x90 and motion_c from 160x90 to 320x180.
  EXPECT_EQ(Extent(TargetId::DofA), (gpu::Extent2D{1, 1}));
  EXPECT_EQ(Extent(TargetId::MotionB), (gpu::Extent2D{1, 1}));
  EXPECT_EQ(Extent(TargetId::DofB), (gpu::Extent2D{160, 90}));
  EXPECT_EQ(Extent(TargetId::MotionC), (gpu::Extent2D{320, 180}));
  EXPECT_EQ(scene.Target(TargetId::Albedo).format, kRgba16f);
}

TEST_F(Targets, ARepeatDoesNothingAndAnHdrSwitchRemakesEverything) {
  Start();
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  // The fake device logs its calls, so an unchanged count proves that the repeat did no GPU work
  // at all.
  const std::size_t calls = device.calls.size();
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  EXPECT_EQ(device.calls.size(), calls);

  LogCapture log;
  scene.SetHdrOutput(false);  // the current choice: nothing
  EXPECT_EQ(device.calls.size(), calls);
  const std::size_t pipelines = device.graphicsDescs.size();
  scene.SetHdrOutput(true);
  EXPECT_THAT(log.Lines(), ElementsAre("scene renderer: bloom chain on render passes", "startup: upscaler input passes",
                                       "graphics: post chain for an HDR output (half float targets)"));
  // The switch makes all 56 pipelines at once, but not the images. Those follow with the next
  // EnsureTargets.
  EXPECT_EQ(device.graphicsDescs.size(), pipelines + 48 + 8);  // the main table's and the upscaling passes'
  const std::uint64_t oldPost = scene.Target(TargetId::PostA).image;
  const std::uint64_t oldAlbedo = scene.Target(TargetId::Albedo).image;
  // The same sizes as before, yet not a repeat: after the switch the whole set is made again, the
  // albedo included.
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  EXPECT_NE(scene.Target(TargetId::PostA).image, oldPost);
  EXPECT_NE(scene.Target(TargetId::Albedo).image, oldAlbedo);
  EXPECT_EQ(scene.Target(TargetId::PostA).format, kRgba16f);
  EXPECT_EQ(scene.Target(TargetId::BloomA).format, kRgba16f);
}

TEST_F(Targets, AFailedTargetIsReportedAndRetriedWhole) {
  Start();
  LogCapture log;
  // The count starts from the images already made, so the tenth image of the next call is the one
  // that fails, in the middle of the set.
  device.failImageCall = device.imageDescs.size() + 10;
  EXPECT_FALSE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  EXPECT_THAT(log.Lines("error"), ElementsAre("scene renderer: cannot create render targets 320x180"));
  // A part of a set is not kept. With the extent back at 0, the same sizes asked for again do not
  // count as a repeat and everything is made anew.
  EXPECT_EQ(scene.RenderExtent().width, 0u);
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
}

// Every submission that prepares new images either runs or leaves the images
// unused: a later try makes them again, moving them out of UNDEFINED (0)
// rather than out of the layout a failed submission would have reached.
TEST(TargetPreparation, ImagesWhosePreparationWasNotSubmittedAreMadeAgain) {
  struct Case {
    const char* name;
    bool upscaling;
    int failingSubmit;  // of those EnsureTargets makes, from 1
    bool ensured;       // what the failing EnsureTargets answers
    // A function rather than a reference, because the image is looked up once after the failure
    // and again after the retry, on a scene that exists only inside the check.
    std::function<const gpu::RenderTarget&(const SceneRenderer&)> image;
    bool cleared;  // the image's preparation clears it in a pass
  };
  const Case cases[] = {
      {"the targets' clear", false, 1, false, [](const SceneRenderer& s) -> const gpu::RenderTarget& {
         return s.Target(TargetId::Hdr);
       }, true},
      {"the upscale targets' clear", true, 1, false, [](const SceneRenderer& s) -> const gpu::RenderTarget& {
         return s.UpscaleTargetImage(SceneRenderer::kUpscaleMotion);
       }, true},
  };
  const gpu::Extent2D output{320, 180};
  // Each case on a renderer of its own; a failed assertion ends that case only.
  const auto check = [&](const Case& c) {
    FakeDevice device;
    Renderer renderer;
    TextureManager textures;
    SceneRenderer scene;
    renderer.UseDevice(&device, false, 0);
    ASSERT_TRUE(textures.Init(&device));
    // Set before Init, so that the back-off times are measured on the test's clock from the start.
    scene.steadyNanoseconds = &TestClock;
    g_now = 0;
    ASSERT_TRUE(scene.Init(renderer, textures));
    const gpu::Extent2D render = c.upscaling ? gpu::Extent2D{160, 90} : output;
    LogCapture log;
    // Counted from the submissions already made, so those of Init do not shift the one that fails.
    device.failSubmitCall = device.submits + c.failingSubmit;
    EXPECT_EQ(scene.EnsureTargets(render, output, c.upscaling), c.ensured);
    // Nothing left holds a layout it never reached.
    EXPECT_TRUE(c.image(scene).Empty() || c.image(scene).layout == 0u);
    EXPECT_THAT(log.Lines("error"), ::testing::Not(IsEmpty()));

    g_now += 1'500'000'000;  // past the frame loop's and the subsurface back-off
    // Only commands submitted from here on are searched, so the first try cannot satisfy the
    // checks below.
    const std::size_t before = device.submitted.size();
    ASSERT_TRUE(scene.EnsureTargets(render, output, c.upscaling));
    const gpu::RenderTarget& image = c.image(scene);
    ASSERT_FALSE(image.Empty());
    const std::vector<test::FakeCommand> after(device.submitted.begin() + static_cast<std::ptrdiff_t>(before),
                                               device.submitted.end());
    // Finds the image's first transition in the retry. Argument 0 is the image and argument 1 the
    // layout it leaves.
    const auto first = std::find_if(after.begin(), after.end(), [&](const test::FakeCommand& cmd) {
      return cmd.op == "Transition" && cmd.args.at(0) == image.image;
    });
    ASSERT_NE(first, after.end());
    EXPECT_EQ(first->args.at(1), 0u);
    if (c.cleared) {
      // The search starts at that transition, so a pass recorded before it would not count as the
      // clear.
      const bool clear = std::any_of(first, after.end(), [&](const test::FakeCommand& cmd) {
        return cmd.op == "BeginPass" && cmd.args.at(0) == image.view;
      });
      EXPECT_TRUE(clear);
    }
    EXPECT_EQ(image.layout, kShaderRead);
    scene.Shutdown();
    textures.Release();
    EXPECT_EQ(device.LiveObjects(), 0u);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

TEST_F(Targets, SubsurfaceTargetsFailingOnlyWarn) {
  Start();
  LogCapture log;
  // The subsurface images are made right after the 49 targets.
  device.failImageCall = device.imageDescs.size() + 50;
  // Still true, unlike a failure among the 49 targets: the scene runs on without subsurface
  // scattering.
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  EXPECT_THAT(log.Lines("warn"), ElementsAre("scene renderer: subsurface scattering off at 320x180: out of video memory"));
  EXPECT_TRUE(scene.Subsurface().CopyImage().Empty());
}

// The output-change counter: each post-chain switch and each making of the
// targets raises it by one; a repeat of the current state, or targets that
// could not be made, leave it.
TEST_F(Targets, TheOutputChangeCounterCountsEachChangeOnce) {
  Start();
  ASSERT_EQ(scene.OutputChanges(), 0u) << "no output before the first targets";
  struct Step {
    const char* name;
    std::function<bool(SceneRenderer&)> run;  // false: the step's call failed
    bool ok;
    std::uint32_t raise;
  };
  // Builds a step from its sizes. The capture is by value because the parameters are gone by the
  // time the step runs.
  const auto targets = [](gpu::Extent2D render, gpu::Extent2D output, bool upscaling = false) {
    return [=](SceneRenderer& s) { return s.EnsureTargets(render, output, upscaling); };
  };
  const auto hdr = [](bool on) {
    return [=](SceneRenderer& s) {
      s.SetHdrOutput(on);
      return true;
    };
  };
  // The steps run in order on one scene, so each expected raise depends on the rows above it.
  // Going to HDR, for instance, raises the counter once for the switch and once more for the
  // targets in the new format, although their size stays 320x180.
  const Step steps[] = {
      {"the first targets", targets({320, 180}, {320, 180}), true, 1},
      {"the same targets", targets({320, 180}, {320, 180}), true, 0},
      {"SDR while SDR", hdr(false), true, 0},
      {"SDR to HDR", hdr(true), true, 1},
      {"HDR while HDR", hdr(true), true, 0},
      {"the targets in the new format", targets({320, 180}, {320, 180}), true, 1},
      {"the same again", targets({320, 180}, {320, 180}), true, 0},
      {"a new render and output size", targets({640, 360}, {640, 360}), true, 1},
      {"a new output size alone", targets({640, 360}, {1280, 720}), true, 1},
      {"a side of 0", targets({0, 360}, {1280, 720}), false, 0},
      {"HDR to SDR", hdr(false), true, 1},
      {"the targets in the SDR format", targets({640, 360}, {1280, 720}), true, 1},
  };
  for (const Step& step : steps) {
    // Read anew for each step, so a wrong raise is reported for its own step and does not spoil
    // those after it.
    const std::uint32_t before = scene.OutputChanges();
    EXPECT_EQ(step.run(scene), step.ok) << step.name;
    EXPECT_EQ(scene.OutputChanges(), before + step.raise) << step.name;
  }
}

TEST_F(Targets, TargetsThatCouldNotBeMadeRaiseTheCounterOnlyWhenMade) {
  Start();
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  const std::uint32_t before = scene.OutputChanges();
  LogCapture log;
  device.failImageCall = device.imageDescs.size() + 10;
  EXPECT_FALSE(scene.EnsureTargets({640, 360}, {640, 360}, false));
  // The failed try adds nothing and the later success adds one, so the counter follows targets
  // that were made, not attempts.
  EXPECT_EQ(scene.OutputChanges(), before);
  ASSERT_TRUE(scene.EnsureTargets({640, 360}, {640, 360}, false));
  EXPECT_EQ(scene.OutputChanges(), before + 1);
}

TEST(BloomRows, SwitchValues) {
  // A value counts only as a whole number within range: 16 is accepted, while 15, 1000, an empty
  // string and "200x" with its trailing letter all give the default of 270.
  EXPECT_EQ(BloomRowsFrom(nullptr), 270);
  EXPECT_EQ(BloomRowsFrom("16"), 16);
  EXPECT_EQ(BloomRowsFrom("15"), 270);
  EXPECT_EQ(BloomRowsFrom("1000"), 270);
  EXPECT_EQ(BloomRowsFrom("x"), 270);
  EXPECT_EQ(BloomRowsFrom("200x"), 270);
  EXPECT_EQ(BloomRowsFrom(""), 270);
  EXPECT_EQ(BloomExtent({2560, 1440}, 270), (gpu::Extent2D{480, 270}));
  EXPECT_EQ(BloomExtent({1, 1}, 16), (gpu::Extent2D{16, 16}));
  // The chain is never finer than its output.
  EXPECT_EQ(BloomRowsForOutput(1440, 270), 270);
  // The smaller of the output's rows and the chosen rows, but at least 1: 180 and 270 give 180,
  // 180 and 16 give 16, and 0 gives 1.
  EXPECT_EQ(BloomRowsForOutput(270, 270), 270);
  EXPECT_EQ(BloomRowsForOutput(180, 270), 180);
  EXPECT_EQ(BloomRowsForOutput(36, 270), 36);
  EXPECT_EQ(BloomRowsForOutput(180, 16), 16);
  EXPECT_EQ(BloomRowsForOutput(0, 270), 1);
  // The two steps together: 36 rows of output cap the chain at 36, and the width follows as 64 *
  // 36 / 36 = 64.
  EXPECT_EQ(BloomExtent({64, 36}, BloomRowsForOutput(36, 270)), (gpu::Extent2D{64, 36}));
}

// ------------------------------------------------------------------ shadow atlas

class Atlas : public Targets {};

// Init has already made the atlas for this quality, so the call finds nothing to change.
TEST_F(Atlas, SameSizeDoesNothing) {
  Start(false, 0, 1);
  LogCapture log;
  const std::size_t calls = device.calls.size();
  ASSERT_TRUE(scene.EnsureShadowTarget());
  EXPECT_EQ(device.calls.size(), calls);
  EXPECT_THAT(log.Lines(), IsEmpty());
}

// A new atlas whose clear was not submitted is not used: the one held stays
// until a later call makes the new one from UNDEFINED (0) and clears it.
TEST_F(Atlas, ANewAtlasWhoseClearWasNotSubmittedIsNotUsed) {
  // The clock goes in before Start, whose Init makes the first atlas. Quality 3 makes it 8192
  // wide, and the drop to 2 below asks for 4096.
  scene.steadyNanoseconds = &TestClock;
  g_now = 0;
  Start(false, 0, 3);
  ASSERT_EQ(scene.ShadowAtlas().width, 8192u);
  const std::uint64_t held = scene.ShadowAtlas().image;
  scene.options.graphics.shadow_quality = 2;
  LogCapture log;
  device.failSubmits = true;
  // True although the new atlas failed, because the old one can still be used. It keeps its
  // read-only layout as well.
  EXPECT_TRUE(scene.EnsureShadowTarget());
  EXPECT_EQ(scene.ShadowAtlas().image, held);
  EXPECT_EQ(scene.ShadowAtlas().layout, kDepthReadOnly);
  EXPECT_THAT(log.Lines("error"), ElementsAre("graphics: shadow atlas 4096x4096 could not be cleared"));

  device.failSubmits = false;
  // The clock still stood at 0 when the clear failed, so this is exactly one second later, and
  // that is enough for the retry.
  g_now += 1'000'000'000;  // past the retry's second
  const std::size_t before = device.submitted.size();
  EXPECT_TRUE(scene.EnsureShadowTarget());
  const gpu::RenderTarget& atlas = scene.ShadowAtlas();
  ASSERT_EQ(atlas.width, 4096u);
  ASSERT_GT(device.submitted.size(), before);
  // The first command after the failure must belong to the new atlas; an earlier one would mean
  // that something else was submitted in between.
  const test::FakeCommand& first = device.submitted[before];
  EXPECT_EQ(first.op, "Transition");
  EXPECT_EQ(first.args, (std::vector<std::uint64_t>{atlas.image, 0, 1000241000}));  // to a depth attachment
  EXPECT_EQ(atlas.layout, kDepthReadOnly);
}

// While the atlas held stays, a new one whose clear fails is tried once a
// second, not at every frame: each try waits for the GPU and logs.
TEST_F(Atlas, ANewAtlasWhoseClearFailsIsTriedAgainOnceASecond) {
  scene.steadyNanoseconds = &TestClock;
  g_now = 0;
  Start(false, 0, 3);
  const std::uint64_t held = scene.ShadowAtlas().image;
  scene.options.graphics.shadow_quality = 2;
  LogCapture log;
  device.failSubmits = true;
  const std::size_t submitsBefore = device.submits;
  // Ten frames of 16 ms cover 160 ms, well inside the second, so only the first of them submits.
  for (int frame = 0; frame < 10; ++frame) {
    EXPECT_TRUE(scene.EnsureShadowTarget());
    g_now += 16'000'000;
  }
  EXPECT_EQ(scene.ShadowAtlas().image, held);
  EXPECT_EQ(device.submits, submitsBefore + 1);
  EXPECT_THAT(log.Lines("error"), ElementsAre("graphics: shadow atlas 4096x4096 could not be cleared"));

  // Past the second: one more try, still refused, then the next second's
  // try makes it.
  g_now += 1'000'000'000;
  // The first call makes the try that is due and fails. The second comes at the same instant and
  // is held back, so the count rises by one and not by two.
  EXPECT_TRUE(scene.EnsureShadowTarget());
  EXPECT_TRUE(scene.EnsureShadowTarget());
  EXPECT_EQ(device.submits, submitsBefore + 2);
  EXPECT_EQ(scene.ShadowAtlas().image, held);
  device.failSubmits = false;
  // Submissions work again, but the clock has not moved since the last failure, so the old 8192
  // atlas is still in place.
  EXPECT_TRUE(scene.EnsureShadowTarget());
  EXPECT_EQ(scene.ShadowAtlas().width, 8192u);
  g_now += 1'000'000'000;
  EXPECT_TRUE(scene.EnsureShadowTarget());
  EXPECT_EQ(scene.ShadowAtlas().width, 4096u);
  EXPECT_EQ(scene.ShadowAtlas().layout, kDepthReadOnly);
}

// New images whose clear never went in are destroyed; those whose clear went
// in but whose end is unknown are kept, never freed, since the GPU may still
// write them.
TEST(ClearMayStillRun, TheNewImagesAreKeptNeverFreed) {
  struct Case {
    const char* what;
    bool unknown;  // else not submitted
    bool atlas;    // else the render targets
    bool result;
    const char* line;
  };
  for (const Case& c : {
           Case{"atlas not submitted", false, true, true, "graphics: shadow atlas 4096x4096 could not be cleared"},
           Case{"atlas unknown", true, true, true,
                "graphics: shadow atlas 4096x4096 could not be cleared; the clear may still run, the atlas is never "
                "freed"},
           Case{"targets not submitted", false, false, false,
                "scene renderer: render targets 320x180 could not be cleared"},
           Case{"targets unknown", true, false, false,
                "scene renderer: render targets 320x180 could not be cleared; the clear may still run, they are "
                "never freed"},
       }) {
    SCOPED_TRACE(c.what);
    FakeDevice device;
    Renderer renderer;
    renderer.UseDevice(&device, false, 0);
    TextureManager textures;
    ASSERT_TRUE(textures.Init(&device));
    SceneRenderer scene;
    scene.options.graphics.shadow_quality = 3;
    ASSERT_TRUE(scene.Init(renderer, textures));
    // The atlas made by Init. It must survive all four cases, those of the render targets
    // included.
    const std::uint64_t held = scene.ShadowAtlas().image;
    scene.options.graphics.shadow_quality = 2;
    device.unknownSubmits = c.unknown;
    // Exactly one of the two flags is set: the submission is either refused or its end is not
    // known.
    device.failSubmits = !c.unknown;
    // Both counts are taken after Init, so the differences below concern only the images of the
    // one call under test.
    const std::size_t live = device.LiveObjects();
    const std::size_t made = device.imageDescs.size();
    LogCapture log;
    EXPECT_EQ(c.atlas ? scene.EnsureShadowTarget() : scene.EnsureTargets({320, 180}, {320, 180}, false), c.result);
    const std::size_t created = device.imageDescs.size() - made;
    ASSERT_GT(created, 0u);
    if (c.atlas) {
      EXPECT_EQ(created, 1u);
    }
    // An unknown end leaves every new image alive, while a refused submission brings the count
    // back to where it was.
    EXPECT_EQ(device.LiveObjects(), live + (c.unknown ? created : 0));
    EXPECT_THAT(log.Lines("error"), ElementsAre(c.line));
    EXPECT_EQ(scene.ShadowAtlas().image, held);
    device.unknownSubmits = false;
    device.failSubmits = false;
    scene.Shutdown();
    textures.Release();
    // Shutdown does not free the kept images either, so here a count above zero is the expected
    // result and not a leak.
    EXPECT_EQ(device.LiveObjects(), c.unknown ? created : 0u) << "only what the clear may still write is left";
  }
}

TEST(AtlasFromNothing, QualityThreeFailingTwiceMakes2048) {
  FakeDevice device;
  Renderer renderer;
  renderer.UseDevice(&device, false, 0);
  TextureManager textures;
  ASSERT_TRUE(textures.Init(&device));
  SceneRenderer scene;
  scene.options.graphics.shadow_quality = 3;
  LogCapture log;
  // Video memory for the built-ins and a 2048 atlas, not for 4096 or 8192.
  device.imageTexelBudget = 5000000;
  ASSERT_TRUE(scene.Init(renderer, textures));
  // The atlas is four tiles wide, and each failure halves the tile: 2048 px for 8192, then 1024
  // for 4096, then 512 for 2048, which fits.
  EXPECT_THAT(log.Lines("warn"), ElementsAre("graphics: shadow atlas tile lowered to 1024 px: out of video memory",
                                             "graphics: shadow atlas tile lowered to 512 px: out of video memory"));
  EXPECT_THAT(log.Lines(), ::testing::Contains("graphics: shadow atlas 2048x2048, tile 512 px"));
  EXPECT_EQ(scene.ShadowAtlas().width, 2048u);
  EXPECT_EQ(scene.atlasTileSize, 512u);
  // The same call again: no GPU work, no line.
  const std::size_t calls = device.calls.size();
  const std::size_t lines = log.Lines().size();
  // The option still asks for quality 3, yet the lowered atlas is accepted as the answer.
  // Otherwise each call would run through the failing sizes again.
  ASSERT_TRUE(scene.EnsureShadowTarget());
  EXPECT_EQ(device.calls.size(), calls);
  EXPECT_EQ(log.Lines().size(), lines);
  scene.Shutdown();
  textures.Release();
}

TEST(AtlasFromNothing, An8192AtlasStaysWhen4096Fails) {
  FakeDevice device;
  Renderer renderer;
  renderer.UseDevice(&device, false, 0);
  TextureManager textures;
  ASSERT_TRUE(textures.Init(&device));
  SceneRenderer scene;
  scene.options.graphics.shadow_quality = 3;
  ASSERT_TRUE(scene.Init(renderer, textures));
  ASSERT_EQ(scene.ShadowAtlas().width, 8192u);
  scene.options.graphics.shadow_quality = 2;
  // Only the next image creation fails, so a 2048 atlas could have been made. With one already
  // held, the smaller sizes are not tried.
  device.failImageCreates = 1;
  LogCapture log;
  EXPECT_TRUE(scene.EnsureShadowTarget());
  EXPECT_EQ(scene.ShadowAtlas().width, 8192u);
  EXPECT_THAT(log.Lines(), IsEmpty());
  // The tile size stays with the atlas in use, 8192 / 4 = 2048, and does not follow the quality
  // that was asked for.
  EXPECT_EQ(scene.atlasTileSize, 2048u);
  scene.Shutdown();
  textures.Release();
}

}  // namespace
}  // namespace hv
