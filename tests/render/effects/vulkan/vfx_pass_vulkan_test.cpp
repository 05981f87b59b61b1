// The effects render pass on lavapipe with the validation layer: the
// warm-up's worker threads make all 42 pipelines, and one additive quad over
// a cleared half-float target changes exactly the pixels of its projected
// rectangle, then, moved in the next list, exactly the others; a culling
// group draws only one of the quad's two windings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <glm/gtc/packing.hpp>

#include "render/effects/vfx_pass.h"
#include "render/jobs/pipeline_warmup.h"
#include "render/output/renderer.h"
#include "render/scene/view_pass.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/vulkan/vulkan_context.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

// Checks the pass through its pipelines and through pixels read back from a small target. Frame
// does the shared work: it builds a one-quad list, hands it to the pass, clears the targets,
// records the world hook and returns the red channel, row by row. The pixel tests call it twice or
// more on one fixture, so they also cover a new list replacing the last one. They must call
// MakeTargets first, because Frame draws into the targets it creates.
constexpr std::uint32_t kSide = 64;
constexpr std::uint32_t kColourAttachment = 2;
constexpr std::uint32_t kDepthAttachment = 1000241000;
constexpr std::uint32_t kDepthReadOnly = 1000241001;

class VfxPassVulkan : public test::VulkanContextTest {
 protected:
  void SetUp() override {
    VulkanContextTest::SetUp();
    if (device == nullptr) return;
    renderer.UseDevice(device, false, 0);
    ASSERT_TRUE(textures.Init(device));
    ASSERT_TRUE(pass.Init(&renderer, &textures, &vfs));
  }
  // The device must be idle before the pass and images go, since the last frame may still be using
  // them. Targets that were never made are empty and skipped, as in the warm-up test, which makes
  // none.
  void TearDown() override {
    if (device != nullptr) {
      device->WaitIdle();
      pass.Release();
      for (gpu::RenderTarget* t : {&colour, &depth}) {
        if (!t->Empty()) device->DestroyImage(*t);
      }
      device->RetireDeferred(true);
      textures.Release();
    }
    VulkanContextTest::TearDown();
  }

  bool MakeTargets() {
    gpu::ImageDesc c;
    c.format = static_cast<std::uint32_t>(gpu::Format::R16G16B16A16_SFLOAT);
    c.width = c.height = kSide;
    // The transfer source usage lets ReadImage copy the finished picture back.
    c.usage = gpu::kUsageColorAttachment | gpu::kUsageSampled | gpu::kUsageTransferSrc;
    c.aspectMask = 1;
    c.name = "test colour";
    gpu::ImageDesc d = c;
    d.format = static_cast<std::uint32_t>(gpu::Format::D32_SFLOAT);
    d.usage = gpu::kUsageDepthAttachment | gpu::kUsageSampled | gpu::kUsageTransferSrc;
    d.aspectMask = 2;
    d.name = "test depth";
    if (!device->CreateImage(c, colour) || !device->CreateImage(d, depth)) return false;
    colour.aspectMask = 1;
    depth.aspectMask = 2;
    return true;
  }

  // One frame: clear both targets, then the world hook over read-only depth;
  // the group culls back faces when `cullFace` is not 0.
  std::vector<float> Frame(float x0, float y0, float x1, float y1, std::uint8_t cullFace = 0) {
    vfx::RenderList list;
    vfx::Quad q;
    const float z = 0.5f;
    // Corners run left to right along y0, then along y1. Swapping x0 and x1 therefore covers the
    // same pixels with the opposite winding.
    q.corners[0] = {x0, y0, z, 1.0f};
    q.corners[1] = {x1, y0, z, 1.0f};
    q.corners[2] = {x0, y1, z, 1.0f};
    q.corners[3] = {x1, y1, z, 1.0f};
    q.uv[0] = {0.0f, 0.0f};
    q.uv[1] = {1.0f, 1.0f};
    q.uv[2] = q.uv[0];
    q.uv[3] = q.uv[1];
    q.colour = {1.0f, 0.5f, 0.25f, 1.0f};
    q.flags = vfx::kQuadNoExposure;
    q.texture = TextureManager::kWhite;
    list.quads.push_back(q);
    vfx::QuadGroup g;
    g.blendMode = 1;  // additive
    g.quadCount = 1;
    g.cullFace = cullFace;
    list.groups.push_back(g);
    pass.SetList(list);
    // The low bit of the counter picks the frame slot, so successive calls alternate between slots
    // 0 and 1.
    ++renderer.frameCount;

    device->Submit([&](gpu::CommandList& cmd) {
      const std::array<gpu::ImageTransition, 2> to{{{&colour, kColourAttachment}, {&depth, kDepthAttachment}}};
      cmd.TransitionImages(to);
      gpu::PassColorTarget clear{&colour, gpu::kLoadOpClear, {}};
      clear.clear.float32[0] = clear.clear.float32[1] = clear.clear.float32[2] = 0.125f;
      clear.clear.float32[3] = 0.5f;
      const gpu::Rect2D area{0, 0, kSide, kSide};
      // An empty pass that only clears, while depth is still in its writable layout.
      cmd.BeginPass(area, std::span(&clear, 1), &depth, false, gpu::kLoadOpClear);
      cmd.EndRendering();
      gpu::ImageTransition readOnly{&depth, kDepthReadOnly};
      cmd.TransitionImages(std::span(&readOnly, 1));
      gpu::PassColorTarget load{&colour, gpu::kLoadOpLoad, {}};
      // Depth is attached read-only here and also handed over as a view below, so it has to leave
      // the writable layout first. Colour is loaded to keep the cleared background.
      cmd.BeginPass(area, std::span(&load, 1), &depth, true, gpu::kLoadOpLoad);
      SceneVfxContext context;
      context.commandList = &cmd;
      context.width = context.height = kSide;
      context.depthView = depth.view;
      context.projection[3][2] = 0.1f;
      context.frameSlot = static_cast<std::uint32_t>(renderer.frameCount & 1u);
      pass.RecordWorld(context);
      cmd.EndRendering();
    });
    std::vector<std::uint8_t> bytes;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(device->ReadImage(colour, bytes));
    std::vector<float> red(kSide * kSide);
    // A read shorter than 64 * 64 * 8 = 32768 bytes skips the loop and leaves zeros. These differ
    // from the 0.125 background, so the callers' pixel checks fail too.
    for (std::size_t i = 0; i < red.size() && bytes.size() >= red.size() * 8; ++i) {
      std::uint16_t half = 0;
      std::memcpy(&half, bytes.data() + i * 8, 2);
      red[i] = glm::unpackHalf1x16(half);
    }
    return red;
  }

  Renderer renderer;
  TextureManager textures;
  Vfs vfs;
  VfxPass pass;
  gpu::RenderTarget colour;
  gpu::RenderTarget depth;
};

TEST_F(VfxPassVulkan, TheWarmupThreadsMakeAllFortyTwoPipelines) {
  vk::PipelineWarmup warmup;
  // The same three formats, in the same order, go to WarmupKeys below, so that the keys looked up
  // match the jobs queued here.
  pass.AddPipelineWarmup(warmup, gpu::Format::R16G16B16A16_SFLOAT, gpu::Format::D32_SFLOAT,
                         gpu::Format::R16G16B16A16_SFLOAT);
  ASSERT_EQ(warmup.jobs.size(), 42u);
  warmup.Start(4);
  warmup.Join();
  // Read after Join, when the workers have finished and the count can no longer change.
  EXPECT_EQ(warmup.made.load(), 42u);
  for (const VfxPass::PipelineKey& key : VfxPass::WarmupKeys(gpu::Format::R16G16B16A16_SFLOAT,
                                                              gpu::Format::D32_SFLOAT,
                                                              gpu::Format::R16G16B16A16_SFLOAT)) {
    EXPECT_NE(pass.GetPipeline(key), 0u);
  }
}

TEST_F(VfxPassVulkan, AnAdditiveQuadChangesOnlyItsRectangle) {
  ASSERT_TRUE(MakeTargets());
  // NDC -0.5..0 covers pixels 16..31 of 64 on both axes.
  const auto inside = [](std::uint32_t x, std::uint32_t y, std::uint32_t x0, std::uint32_t y0) {
    return x >= x0 && x < x0 + 16 && y >= y0 && y < y0 + 16;
  };
  const std::vector<float> first = Frame(-0.5f, -0.5f, 0.0f, 0.0f);
  ASSERT_EQ(first.size(), kSide * kSide);
  // This rectangle covers columns 32..47, directly beside the first, with the same rows. A
  // leftover of the first quad would show in columns 16..31.
  const std::vector<float> second = Frame(0.0f, -0.5f, 0.5f, 0.0f);
  int wrongFirst = 0;
  int wrongSecond = 0;
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      const float a = first[y * kSide + x];
      const float b = second[y * kSide + x];
      // Red 1.0 added to 0.125 gives 1.125, a value above one that the half-float target can hold
      // without clamping.
      const float wantA = inside(x, y, 16, 16) ? 1.125f : 0.125f;
      const float wantB = inside(x, y, 32, 16) ? 1.125f : 0.125f;
      if (std::abs(a - wantA) > 1e-3f && ++wrongFirst <= 4) ADD_FAILURE() << "first frame at " << x << ", " << y << ": " << a;
      if (std::abs(b - wantB) > 1e-3f && ++wrongSecond <= 4) ADD_FAILURE() << "second frame at " << x << ", " << y << ": " << b;
    }
  }
  EXPECT_EQ(wrongFirst, 0);
  EXPECT_EQ(wrongSecond, 0);
}

// The pass opens with culling off; a closed model's group culls its back
// faces, so of the same rectangle wound both ways (x0 and x1 swapped) it
// draws one, while a group that does not cull draws both.
TEST_F(VfxPassVulkan, ACullingGroupDrawsOnlyOneWinding) {
  ASSERT_TRUE(MakeTargets());
  // Counts pixels that moved away from the clear value. A failed read returns zeros and counts all
  // 4096, so it cannot pass for a culled quad.
  const auto changed = [](const std::vector<float>& red) {
    return std::count_if(red.begin(), red.end(), [](float v) { return std::abs(v - 0.125f) > 1e-3f; });
  };
  for (const std::uint8_t cullFace : {std::uint8_t{0}, std::uint8_t{1}}) {
    SCOPED_TRACE(static_cast<int>(cullFace));
    const auto one = changed(Frame(-0.5f, -0.5f, 0.0f, 0.0f, cullFace));
    const auto other = changed(Frame(0.0f, -0.5f, -0.5f, 0.0f, cullFace));
    if (cullFace == 0) {
      // The rectangle is 16 by 16 pixels, and each winding must fill it.
      EXPECT_EQ(one, 256);
      EXPECT_EQ(other, 256);
    } else {
      // The sum alone would also accept 128 and 128, one triangle lost from each winding, so the
      // next check requires one of them to draw nothing. Which winding survives is left open.
      EXPECT_EQ(one + other, 256) << one << " and " << other;
      EXPECT_TRUE(one == 0 || other == 0) << one << " and " << other;
    }
  }
}

}  // namespace
}  // namespace hv
