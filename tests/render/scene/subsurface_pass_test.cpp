// The subsurface pass on the fake device: its objects, targets, sets, the
// two recorded passes and their push blocks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "render/scene/subsurface_pass.h"
#include "support/common/log_capture.h"
#include "support/gpu/fake_device.h"

namespace hv {
namespace {

using test::FakeDevice;
using ::testing::ElementsAre;

// Every test on this fixture starts with an initialised pass and ends with a count of live device
// objects. Whatever a test creates on the device itself, it must destroy before it returns.
class Subsurface : public ::testing::Test {
 protected:
  void SetUp() override {
    materialLayout = device.CreateSetLayout({});
    frameLayout = device.CreateSetLayout({});
    // A fatal failure here skips the test body, so the tests may take the pass as started.
    ASSERT_TRUE(pass.Init(device, materialLayout, frameLayout, gpu::Format::R16G16B16A16_SFLOAT, 77));
  }
  void TearDown() override {
    // The pass goes first because its pipeline layout was built from the two set layouts, which
    // belong to the fixture.
    pass.Release();
    device.DestroySetLayout(materialLayout);
    device.DestroySetLayout(frameLayout);
    EXPECT_EQ(device.LiveObjects(), 0u);
  }
  FakeDevice device;
  SubsurfacePass pass;
  std::uint64_t materialLayout = 0;
  std::uint64_t frameLayout = 0;
};

TEST_F(Subsurface, LayoutSetsAndPipeline) {
  // The fixture makes its two layouts before Init, so the last description is the one made by the
  // pass.
  const gpu::SetLayoutDesc& own = device.setLayoutDescs.back();
  ASSERT_EQ(own.bindings.size(), 2u);
  for (std::uint32_t b = 0; b < 2; ++b) {
    EXPECT_EQ(own.bindings[b].binding, b);
    EXPECT_EQ(own.bindings[b].descriptorType, 1u);  // combined image sampler
    EXPECT_EQ(own.bindings[b].stageFlags, 0x10u);
  }
  const gpu::PipelineLayoutDesc& layout = device.pipelineLayoutDescs.back();
  ASSERT_EQ(layout.setLayouts.size(), 3u);
  // The position in this list is the set number seen by the shader, so swapping the material and
  // frame layouts would bind the wrong data.
  EXPECT_EQ(layout.setLayouts[0], materialLayout);
  EXPECT_EQ(layout.setLayouts[1], frameLayout);
  EXPECT_EQ(layout.pushConstantSize, 128u);
  const gpu::GraphicsPipelineDesc& p = device.graphicsDescs.back();
  EXPECT_EQ(p.fragmentShader, "subsurface.frag");
  EXPECT_EQ(p.colorFormats, (std::vector<gpu::Format>{gpu::Format::R16G16B16A16_SFLOAT}));
  EXPECT_EQ(p.depthFormat, 0u);
  EXPECT_EQ(p.defaultBlendMode, 0);
}

TEST_F(Subsurface, TargetsAtLeastOnePixelAndSetsFollowThem) {
  // Vulkan allows no image without extent, so a size of zero is raised to one pixel.
  ASSERT_TRUE(pass.CreateTargets({0, 0}));
  EXPECT_EQ(pass.CopyImage().width, 1u);
  EXPECT_EQ(pass.BlurImage().height, 1u);
  // The second call replaces the first targets without a Release between them. If the 1x1 images
  // were left behind, the count in TearDown would show it.
  ASSERT_TRUE(pass.CreateTargets({320, 180}));
  const std::uint64_t copy = pass.CopyImage().view;
  const std::uint64_t blur = pass.BlurImage().view;
  EXPECT_EQ(pass.CopyImage().usage, gpu::kUsageTransferDst | gpu::kUsageSampled);
  EXPECT_EQ(pass.BlurImage().usage, gpu::kUsageSampled | gpu::kUsageColorAttachment);
  // The sets store image views, so they must be written again whenever the targets change. Set A
  // has the copy in both bindings; set B has the copy in the first and the blur in the second.
  EXPECT_EQ((device.imageViews[{pass.SetA(), 0, 0}]), copy);
  EXPECT_EQ((device.imageViews[{pass.SetA(), 1, 0}]), copy);
  EXPECT_EQ((device.imageViews[{pass.SetB(), 0, 0}]), copy);
  EXPECT_EQ((device.imageViews[{pass.SetB(), 1, 0}]), blur);
}

TEST_F(Subsurface, AFailedImageLeavesNoneAndRecordsNothing) {
  test::LogCapture log;
  // This picks the second image that the coming call creates. The first one succeeds and has to be
  // freed again, which the empty copy image and the TearDown count both check.
  device.failImageCall = device.imageDescs.size() + 2;
  EXPECT_FALSE(pass.CreateTargets({64, 32}));
  EXPECT_THAT(log.Lines("error"), ElementsAre("subsurface: cannot create targets 64x32"));
  EXPECT_TRUE(pass.CopyImage().Empty());
  test::FakeCommandList list(&device);
  gpu::RenderTarget scene;
  pass.Record(list, scene, 3, [](gpu::CommandList&) {});
  EXPECT_TRUE(list.commands.empty());
}

// Targets whose transitions never went in are freed; those whose
// transitions may still run are kept, never freed.
TEST(SubsurfaceTargets, TargetsWhoseTransitionsMayStillRunAreNeverFreed) {
  // A plain TEST, because the unknown case ends with two live images and the fixture's TearDown
  // demands none.
  struct Case {
    const char* what;
    bool unknown;  // else not submitted
    const char* line;
  };
  for (const Case& c : {Case{"not submitted", false, "subsurface: targets 64x32 could not be prepared"},
                        Case{"unknown", true,
                             "subsurface: targets 64x32 could not be prepared; the transitions may still run, they "
                             "are never freed"}}) {
    SCOPED_TRACE(c.what);
    FakeDevice device;
    const std::uint64_t materialLayout = device.CreateSetLayout({});
    const std::uint64_t frameLayout = device.CreateSetLayout({});
    SubsurfacePass pass;
    ASSERT_TRUE(pass.Init(device, materialLayout, frameLayout, gpu::Format::R16G16B16A16_SFLOAT, 77));
    // Set only after Init, so the fault meets the submit made by CreateTargets.
    device.unknownSubmits = c.unknown;
    device.failSubmits = !c.unknown;
    const std::size_t live = device.LiveObjects();
    test::LogCapture log;
    EXPECT_FALSE(pass.CreateTargets({64, 32}));
    EXPECT_THAT(log.Lines("error"), ElementsAre(c.line));
    EXPECT_TRUE(pass.CopyImage().Empty());
    EXPECT_TRUE(pass.BlurImage().Empty());
    // The two extra objects are the copy and blur images. The pass has already let go of both, as
    // the empty checks above show, so nobody can draw with them.
    EXPECT_EQ(device.LiveObjects(), live + (c.unknown ? 2 : 0));
    pass.Release();
    device.DestroySetLayout(materialLayout);
    device.DestroySetLayout(frameLayout);
    // Release does not free the kept images either: they may still be in use by the device, so the
    // count stays at two.
    EXPECT_EQ(device.LiveObjects(), c.unknown ? 2u : 0u);
  }
}

TEST_F(Subsurface, TwoPassesWithTheirBlocks) {
  ASSERT_TRUE(pass.CreateTargets({64, 32}));
  gpu::ImageDesc desc;
  desc.format = static_cast<std::uint32_t>(gpu::Format::R16G16B16A16_SFLOAT);
  desc.width = 64;
  desc.height = 32;
  gpu::RenderTarget scene;
  ASSERT_TRUE(device.CreateImage(desc, scene));
  test::FakeCommandList list(&device);
  int binds = 0;
  // The callback runs once for each of the two passes, so the caller's own sets are bound again
  // before the second draw. The scene is copied only once for both.
  pass.Record(list, scene, 9, [&](gpu::CommandList&) { ++binds; });
  EXPECT_EQ(binds, 2);
  EXPECT_EQ(list.Find("CopyImage").size(), 1u);
  const auto draws = list.Find("Draw");
  ASSERT_EQ(draws.size(), 2u);
  const auto sets = list.Find("BindSets");
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(scene.layout, 5u);  // back to shader read
  std::uint8_t block[128];
  // The first word is the index that was given to Record and the second is the other argument. The
  // block is as large as the push range of 128 bytes checked above.
  SubsurfacePass::PushBlock(9, 2, block);
  std::uint32_t words[2];
  std::memcpy(words, block, 8);
  EXPECT_EQ(words[0], 9u);
  EXPECT_EQ(words[1], 2u);
  float matrix[16];
  std::memcpy(matrix, block + 64, 64);
  // Indices 0, 5, 10 and 15 are the diagonal of a 4x4 matrix, so bytes 64 to 127 hold the
  // identity. Bytes 8 to 63 between the words and the matrix must be zero.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(matrix[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
  for (int i = 8; i < 64; ++i) EXPECT_EQ(block[i], 0) << i;
  // The scene image belongs to this test, and TearDown would count it as a leak.
  device.DestroyImage(scene);
}

TEST_F(Subsurface, ReleaseTwice) {
  ASSERT_TRUE(pass.CreateTargets({8, 8}));
  pass.Release();
  EXPECT_FALSE(pass.Started());
  // A repeated Release must do nothing; TearDown then calls it a third time.
  pass.Release();
  EXPECT_EQ(pass.Pipeline(), 0u);
}

}  // namespace
}  // namespace hv
