// One lens-flare shape on lavapipe with the validation layer: the runtime
// evaluates it into a flare group, and the filter hook draws it onto a
// cleared half-float target, which brightens exactly the shape's square.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include <glm/gtc/packing.hpp>

#include "render/effects/effect_runtime.h"
#include "render/effects/lens_flare_eval.h"
#include "render/effects/lens_flare_settings.h"
#include "render/effects/vfx_pass.h"
#include "render/output/renderer.h"
#include "render/scene/view_pass.h"
#include "render/textures/texture_manager.h"
#include "support/effect/lens_flare_writer.h"
#include "support/vulkan/vulkan_context.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

// Takes one flare from file bytes to pixels: the evaluator fills a render list with one quad in
// one group, the pass stores that list, and the recorded filter draw is read back and compared
// pixel by pixel. The fixture owns the renderer, textures, pass and targets that the steps share.
// SetList has to come before HasGroups and RecordFilter, since neither is handed a list of its
// own.
constexpr std::uint32_t kSide = 64;
constexpr std::uint32_t kColourAttachment = 2;
constexpr std::uint32_t kShaderRead = 5;
constexpr std::uint32_t kDepthAttachment = 1000241000;
constexpr std::uint32_t kDepthReadOnly = 1000241001;

class LensFlareVulkan : public test::VulkanContextTest {
 protected:
  void SetUp() override {
    VulkanContextTest::SetUp();
    if (device == nullptr) return;
    renderer.UseDevice(device, false, 0);
    ASSERT_TRUE(textures.Init(device));
    ASSERT_TRUE(pass.Init(&renderer, &textures, &vfs));
  }
  // GoogleTest runs this even after a failed ASSERT in SetUp, so the device is tested again here.
  // Waiting comes first because submitted commands may still use the pipelines and images; the
  // base class goes last because the device is needed until then.
  void TearDown() override {
    if (device != nullptr) {
      device->WaitIdle();
      pass.Release();
      for (gpu::RenderTarget* t : {&colour, &post, &depth}) {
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
    c.usage = gpu::kUsageColorAttachment | gpu::kUsageSampled | gpu::kUsageTransferSrc;
    c.aspectMask = 1;
    c.name = "flare layer";
    gpu::ImageDesc p = c;
    p.name = "post";
    gpu::ImageDesc d = c;
    d.format = static_cast<std::uint32_t>(gpu::Format::D32_SFLOAT);
    d.usage = gpu::kUsageDepthAttachment | gpu::kUsageSampled;
    d.aspectMask = 2;
    d.name = "depth";
    // The chain stops at the first failure and leaves the later targets empty, which is why
    // TearDown tests Empty() before destroying each one.
    if (!device->CreateImage(c, colour) || !device->CreateImage(p, post) || !device->CreateImage(d, depth)) return false;
    colour.aspectMask = post.aspectMask = 1;
    depth.aspectMask = 2;
    return true;
  }

  Renderer renderer;
  TextureManager textures;
  Vfs vfs;
  VfxPass pass;
  gpu::RenderTarget colour;
  gpu::RenderTarget post;
  gpu::RenderTarget depth;
};

TEST_F(LensFlareVulkan, OneShapeBrightensOnlyItsSquare) {
  ASSERT_TRUE(MakeTargets());
  // A shape of width and height sqrt(2) at the screen centre spans NDC
  // -0.5..0.5: pixels 16..47 of 64 on both axes.
  test::FlareDesc desc;
  desc.shapes[0].width = desc.shapes[0].height = 1.41421356f;
  desc.shapes[0].baseColor = {0.5f, 0.5f, 0.5f, 1.0f};
  const std::vector<std::uint8_t> file = test::WriteLensFlareFile(desc);
  vfx::EffectRuntime runtime;
  // Every path yields the same bytes, so the name in the reference needs no real file. The lambda
  // holds `file` by reference; `file` is declared before the runtime and so outlives it.
  runtime.fileReader = [&](const std::string&) { return std::optional(std::vector<unsigned char>(file.begin(), file.end())); };
  // The expected colour further down holds only for these settings: intensity one and quantising
  // left on.
  vfx::SetFlareEnhanced(false);
  vfx::SetFlareIntensity(1.0f, 1.0f);
  vfx::SetFlareUnquantised(false);

  vfx::EffectView view;
  // glm indexes by column, then row, so clip w is -z and clip z is a constant 0.1. A point at (0,
  // 0, -10) gets w = 10, lands on the screen centre and has depth 0.1 / 10 = 0.01.
  glm::mat4 m(0.0f);
  m[0][0] = 1.0f;
  m[1][1] = -1.0f;
  m[3][2] = 0.1f;
  m[2][3] = -1.0f;
  view.viewProjection = m;
  view.aspect = 1.0f;
  vfx::LensFlareDef ref;
  ref.name = "fx_test";
  ref.offsets = glm::vec4(0.0f, 0.0f, -10.0f, 0.0f);
  vfx::FlareState state;
  state.visible = true;
  vfx::RenderList list;
  vfx::EvaluateLensFlare(runtime, glm::mat4(1.0f), ref, state, view,
                         [](const std::string&) { return TextureManager::kWhite; }, list);
  ASSERT_EQ(list.quads.size(), 1u);
  ASSERT_EQ(list.groups.size(), 1u);
  pass.SetList(list);
  ASSERT_TRUE(pass.HasGroups(1));
  ++renderer.frameCount;

  device->Submit([&](gpu::CommandList& cmd) {
    const std::array<gpu::ImageTransition, 3> to{
        {{&colour, kColourAttachment}, {&post, kColourAttachment}, {&depth, kDepthAttachment}}};
    cmd.TransitionImages(to);
    const gpu::Rect2D area{0, 0, kSide, kSide};
    std::array<gpu::PassColorTarget, 2> clears{{{&colour, gpu::kLoadOpClear, {}}, {&post, gpu::kLoadOpClear, {}}}};
    clears[0].clear.float32[0] = clears[0].clear.float32[1] = clears[0].clear.float32[2] = 0.125f;
    // Nothing is drawn in this pass; beginning and ending it performs the clears.
    cmd.BeginPass(area, std::span(clears.data(), 2), &depth, false, gpu::kLoadOpClear);
    cmd.EndRendering();
    const std::array<gpu::ImageTransition, 2> read{{{&post, kShaderRead}, {&depth, kDepthReadOnly}}};
    cmd.TransitionImages(read);
    gpu::PassColorTarget load{&colour, gpu::kLoadOpLoad, {}};
    // Loading keeps the 0.125 background for the flare to add to. No depth is attached, as the
    // filter hook gets it as a view instead.
    cmd.BeginPass(area, std::span(&load, 1), nullptr, false, gpu::kLoadOpLoad);
    SceneFilterContext context;
    context.commandList = &cmd;
    context.width = context.height = kSide;
    context.colourView = post.view;
    context.depthView = depth.view;
    context.frameSlot = static_cast<std::uint32_t>(renderer.frameCount & 1u);
    context.phase = 1;
    pass.RecordFilter(context);
    cmd.EndRendering();
  });
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(device->ReadImage(colour, bytes));
  ASSERT_GE(bytes.size(), std::size_t{kSide} * kSide * 8);
  // Red 0.5 quantises to 7/15; added to the clear colour.
  const float inside = 0.125f + 7.0f / 15.0f;
  int wrong = 0;
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      std::uint16_t half = 0;
      // A pixel is four halves, 8 bytes, with red first: pixel (16, 16) starts at byte (16 * 64 +
      // 16) * 8 = 8320.
      std::memcpy(&half, bytes.data() + (y * kSide + x) * 8, 2);
      const float red = glm::unpackHalf1x16(half);
      const bool in = x >= 16 && x < 48 && y >= 16 && y < 48;
      const float want = in ? inside : 0.125f;
      // `wrong` counts every mismatch, but only the first four print a message.
      if (std::abs(red - want) > 2e-3f && ++wrong <= 4) ADD_FAILURE() << "at " << x << ", " << y << ": " << red;
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace hv
