// A headset frame end to end on lavapipe, through Debian's loader with the
// OpenXR and Vulkan validation layers on: wait, begin, locate, input, the
// three images acquired and drawn, released, and the frame ended; the
// tests' runtime reads the submitted images back and writes them as PNG,
// and the test checks what was drawn.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/common/scratch.h"
#include "xr/host/xr_session_fixture.h"

namespace hv::xr {
namespace {

using test_session::SessionRig;

// Fills the target's image as the renderer leaves it: in
// COLOR_ATTACHMENT_OPTIMAL for the runtime.
void Fill(VkCommandBuffer cb, const VrTarget& target, const VkClearColorValue& colour) {
  VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  barrier.srcAccessMask = 0;
  barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = target.image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &barrier);
  vkCmdClearColorImage(cb, target.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &barrier.subresourceRange);
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barrier.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0,
                       nullptr, 0, nullptr, 1, &barrier);
}

struct Pixel {
  int r, g, b, a;
};

// A pixel of a submitted image as the runtime read it back and wrote it;
// the PNG file must exist beside it.
Pixel ImagePixel(const test::xr::FakeSubImage& image, std::uint32_t width, const std::string& file, int x, int y) {
  EXPECT_TRUE(std::filesystem::exists(file)) << file;
  EXPECT_GT(std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0u, 0u) << file;
  const std::size_t at = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
  if (image.rgba.size() < at + 4) {
    ADD_FAILURE() << "no pixels for " << file;
    return {-1, -1, -1, -1};
  }
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

TEST(FrameLoop, ThreeImagesDrawnAndSubmittedReachTheRuntime) {
  test::ScratchDir pngs;
  SessionRig s;
  ASSERT_TRUE(s.StartFocused([](auto& sc) {
    sc.recommendedWidth = 64;
    sc.recommendedHeight = 48;
    sc.swapchainFormats = {37};  // UNORM: the stored bytes are the cleared values
  }));
  s.runtime().pngFolder = pngs.path().string();
  const std::array<VkClearColorValue, 3> colours{{{{1.0f, 0.0f, 0.0f, 1.0f}},
                                                  {{0.0f, 1.0f, 0.0f, 1.0f}},
                                                  {{0.2f, 0.4f, 0.6f, 0.5f}}}};
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(s.host.WaitFrame());
    ASSERT_TRUE(s.host.BeginFrame());
    s.host.LocateViews();
    s.host.SyncInput();
    ASSERT_TRUE(s.host.viewsValid);
    std::array<VrTarget, 3> targets;
    const std::array<int, 3> chains{0, 1, 2};
    for (int i = 0; i < 3; ++i) {
      const std::array<float, 4> rect = i == 2 ? std::array<float, 4>{0, 0, 1, 1}
                                               : std::array<float, 4>{0.5f * static_cast<float>(i), 0, 0.5f, 1};
      ASSERT_TRUE(s.host.AcquireTarget(s.host.swapchains[chains[i]], rect, targets[i]));
      ASSERT_NE(targets[i].view, VK_NULL_HANDLE);
    }
    ASSERT_TRUE(s.t.context.SubmitOneTime([&](VkCommandBuffer cb) {
      for (int i = 0; i < 3; ++i) Fill(cb, targets[i], colours[i]);
    }));
    for (int i = 0; i < 3; ++i) s.host.ReleaseImage(s.host.swapchains[chains[i]]);
    FrameLayers layers;
    layers.projection = true;
    layers.eyes = {s.host.views[0], s.host.views[1]};
    layers.hud = true;
    layers.hudPosition = {0, 1.5f, -1.5f};
    s.host.EndFrame(layers);
  }
  EXPECT_EQ(s.host.framesSubmitted, 3u);
  const auto& frames = s.runtime().record.frames;
  ASSERT_EQ(frames.size(), 3u);
  ASSERT_EQ(frames[2].layers.size(), 2u);
  const std::string last = pngs.path().string() + "/2-";
  const auto& projection = frames[2].layers[0].images;
  const auto& quad = frames[2].layers[1].images;
  ASSERT_EQ(projection.size(), 2u);
  ASSERT_EQ(quad.size(), 1u);
  // Left eye red, right eye green, the HUD half transparent.
  const Pixel left = ImagePixel(projection[0], 64, last + "0-0.png", 10, 10);
  EXPECT_NEAR(left.r, 255, 1);
  EXPECT_NEAR(left.g, 0, 1);
  const Pixel right = ImagePixel(projection[1], 64, last + "0-1.png", 63, 47);
  EXPECT_NEAR(right.g, 255, 1);
  EXPECT_NEAR(right.r, 0, 1);
  const Pixel hud = ImagePixel(quad[0], 1920, last + "1-0.png", 1919, 0);
  EXPECT_NEAR(hud.r, 51, 1);
  EXPECT_NEAR(hud.g, 102, 1);
  EXPECT_NEAR(hud.b, 153, 1);
  EXPECT_NEAR(hud.a, 128, 1);
}

}  // namespace
}  // namespace hv::xr
