// Headset frames end to end on lavapipe, through Debian's loader with the
// OpenXR and Vulkan validation layers on: the renderer's device made by the
// tests' runtime, the session on it, and per frame wait, begin, locate,
// input, the three images acquired, the renderer's VR copy into each (the
// first eye with the HUD, then the second eye), released, and the frame
// ended with the projection and the HUD quad. The runtime reads the
// submitted images back and writes them as PNG, and the test checks the
// copied pictures and the HUD's transparency in them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "formats/image/image_decode.h"
#include "render/output/renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/vulkan/vulkan_context.h"
#include "support/xr/xr_test_rig.h"
#include "ui/draw/ui_draw_list.h"
#include "upscale/host/upscale_host.h"
#include "xr/host/xr_host.h"

namespace hv::xr {
namespace {

constexpr std::uint32_t kEyeWidth = 64;
constexpr std::uint32_t kEyeHeight = 48;
constexpr std::uint32_t kHudWidth = 1920;
constexpr std::uint32_t kHudHeight = 1080;

// The game UI of the test, drawn into the VR HUD image as the game UI draws
// for a VR view (layer mode, so that the image keeps the UI's coverage in
// its alpha): an opaque red rectangle over (0.25..0.5) x (0.25..0.5) of the
// image and nothing elsewhere, which stays transparent black.
void AttachHud(Renderer& renderer, ui::UiDrawList& list, int& calls) {
  renderer.overlay = [&list, &renderer, &calls](gpu::CommandList& cmd, gpu::ImageViewHandle view,
                                                gpu::Extent2D extent, Renderer::OverlayPart) {
    ++calls;
    list.layerMode = view.value == renderer.vrHudImage().view ? 1 : 0;
    const float w = static_cast<float>(extent.width);
    const float h = static_cast<float>(extent.height);
    list.BeginFrame(extent);
    list.AddQuad({0.25f * w, 0.25f * h}, {0.5f * w, 0.5f * h}, {0, 0}, {1, 1}, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f),
                 ui::UiDrawState(0), ui::kUiEffectFill, 0);
    list.RecordAll(cmd, extent);
  };
}

// The pixels of one submitted image as the runtime wrote it to PNG, checked
// against the image's size and the pixels the runtime recorded it from.
std::vector<std::uint8_t> Written(const test::xr::FakeSubImage& image, std::uint32_t width, std::uint32_t height,
                                  const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  MipLevels levels;
  std::uint32_t w = 0, h = 0;
  std::string error;
  if (!EncodedImage{bytes.data(), bytes.size()}.Decode(false, kMaxImageDimension, levels, w, h, error, false)) {
    ADD_FAILURE() << file << ": " << error;
    return {};
  }
  EXPECT_EQ(w, width) << file;
  EXPECT_EQ(h, height) << file;
  EXPECT_TRUE(levels[0] == image.rgba) << file << ": the file holds what the runtime read back";
  return levels[0];
}

// Every pixel of an eye image is `want` within 1.
void ExpectEvery(const std::vector<std::uint8_t>& rgba, std::array<int, 4> want, const std::string& what) {
  ASSERT_FALSE(rgba.empty()) << what;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    for (int k = 0; k < 4; ++k) {
      ASSERT_NEAR(rgba[i + static_cast<std::size_t>(k)], want[k], 1) << what << ", pixel " << i / 4 << " channel " << k;
    }
  }
}

TEST(FrameLoop, TheVrCopyOfBothEyesAndTheHudReachesTheRuntime) {
  test::PinLavapipe();
  test::ScratchDir pngs;
  test::xr::XrRig rig;
  test::LogCapture log;
  rig.runtime().script.recommendedWidth = kEyeWidth;
  rig.runtime().script.recommendedHeight = kEyeHeight;
  // The renderer goes after the host, whose runtime objects live on its
  // device.
  Renderer renderer;
  Host host;
  ASSERT_TRUE(host.Init("Halvane (hv-port)", false)) << host.ErrorText();

  // The renderer's device through the runtime, as the start-up makes it.
  renderer.VulkanContext().contextCreator = &host;
  renderer.VulkanContext().contextHooks = &UpscaleHost::Instance();
  renderer.environment = [](const char*) -> const char* { return nullptr; };
  RendererOptions options;
  options.headless = true;
  options.validation = true;
  options.targetSize = {320, 180};
  ASSERT_TRUE(renderer.Init(nullptr, options)) << log.Text();
  renderer.screenTint = {0.0f, 0.0f, 0.0f, 0.0f};
  ASSERT_TRUE(host.BeginSessionVulkan(renderer.VulkanContext(), 1.0f)) << host.ErrorText();
  test::xr::FakeRuntime& runtime = rig.runtime();
  for (XrSessionState state : {XR_SESSION_STATE_READY, XR_SESSION_STATE_SYNCHRONIZED, XR_SESSION_STATE_VISIBLE,
                               XR_SESSION_STATE_FOCUSED}) {
    runtime.QueueState(state);
  }
  host.PollEvents();
  ASSERT_TRUE(host.IsSessionRunning() && host.IsFocused());
  runtime.pngFolder = pngs.path().string();

  TextureManager textures;
  ASSERT_TRUE(textures.Init(renderer.device()));
  {
    ui::UiDrawList list;
    ASSERT_TRUE(list.Init(&renderer, &textures)) << log.Text();
    int hudDraws = 0;
    AttachHud(renderer, list, hudDraws);

    // Each eye's picture: the scene colour of its frame.
    const std::array<gpu::ClearColorValue, 2> pictures{{{{0.25f, 0.5f, 0.75f, 1.0f}}, {{0.75f, 0.25f, 0.5f, 1.0f}}}};
    const std::array<std::array<float, 4>, 2> rectangles{{{0.0f, 0.0f, 1.0f, 1.0f}, {0.1f, 0.05f, 0.8f, 0.9f}}};
    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      ASSERT_TRUE(host.WaitFrame());
      ASSERT_TRUE(host.BeginFrame());
      host.LocateViews();
      host.SyncInput();
      ASSERT_TRUE(host.viewsValid);
      std::array<VrTarget, 3> targets;
      ASSERT_TRUE(host.AcquireTarget(host.swapchains[0], rectangles[0], targets[0]));
      ASSERT_TRUE(host.AcquireTarget(host.swapchains[1], rectangles[1], targets[1]));
      ASSERT_TRUE(host.AcquireTarget(host.swapchains[2], {0, 0, 1, 1}, targets[2]));
      for (int eye = 0; eye < 2; ++eye) {
        ASSERT_TRUE(renderer.BeginFrame(false));
        const gpu::PassColorTarget target{&renderer.sceneColour, gpu::kLoadOpClear, pictures[eye]};
        renderer.commandList()->BeginPass({0, 0, 320, 180}, std::span(&target, 1), nullptr, false, gpu::kLoadOpLoad);
        renderer.commandList()->EndRendering();
        renderer.vrCopyRequested = true;
        renderer.vrHudInPicture = false;
        renderer.vrEyeTarget = &targets[eye];
        renderer.vrHudTarget = eye == 0 ? &targets[2] : nullptr;
        renderer.EndFrame(false);
      }
      for (int i = 0; i < 3; ++i) host.ReleaseImage(host.swapchains[i]);
      FrameLayers layers;
      layers.projection = true;
      layers.eyes = {host.views[0], host.views[1]};
      layers.hud = true;
      layers.hudPosition = {0, 1.5f, -1.5f};
      host.EndFrame(layers);
    }
    EXPECT_EQ(hudDraws, 3) << "the UI once a frame, for the first eye";
    renderer.device()->WaitIdle();
    list.Shutdown();
    renderer.overlay = nullptr;
  }
  textures.Release();

  EXPECT_EQ(host.framesSubmitted, 3u);
  const auto& frames = runtime.record.frames;
  ASSERT_EQ(frames.size(), 3u);
  ASSERT_EQ(frames[2].layers.size(), 2u);
  const auto& projection = frames[2].layers[0].images;
  const auto& quad = frames[2].layers[1].images;
  ASSERT_EQ(projection.size(), 2u);
  ASSERT_EQ(quad.size(), 1u);
  // The runtime's first choice of format: sRGB, so the stored bytes are the
  // picture's own.
  EXPECT_EQ(host.swapchains[0].format, 43u);
  EXPECT_EQ(host.swapchains[2].format, 43u);
  const std::filesystem::path last = pngs.path() / "2-";
  ExpectEvery(Written(projection[0], kEyeWidth, kEyeHeight, last.string() + "0-0.png"), {64, 128, 191, 255},
              "left eye");
  ExpectEvery(Written(projection[1], kEyeWidth, kEyeHeight, last.string() + "0-1.png"), {191, 64, 128, 255},
              "right eye");
  // The HUD: the UI's rectangle opaque red, transparent black around it.
  const std::vector<std::uint8_t> hud = Written(quad[0], kHudWidth, kHudHeight, last.string() + "1-0.png");
  ASSERT_EQ(hud.size(), std::size_t{kHudWidth} * kHudHeight * 4);
  std::size_t inside = 0;
  for (std::uint32_t y = 0; y < kHudHeight; ++y) {
    for (std::uint32_t x = 0; x < kHudWidth; ++x) {
      const std::uint8_t* p = &hud[(std::size_t{y} * kHudWidth + x) * 4];
      const bool in = x >= 480 && x < 960 && y >= 270 && y < 540;
      const std::array<int, 4> want = in ? std::array<int, 4>{255, 0, 0, 255} : std::array<int, 4>{0, 0, 0, 0};
      for (int k = 0; k < 4; ++k) ASSERT_NEAR(p[k], want[k], 1) << "HUD " << x << "," << y << " channel " << k;
      inside += in ? 1 : 0;
    }
  }
  EXPECT_EQ(inside, 480u * 270u);

  // The runtime's objects go before the device they were made on.
  host.Shutdown();
  renderer.Shutdown();
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("VUID"), std::string::npos) << line;
  EXPECT_THAT(rig.ValidationErrors(), ::testing::IsEmpty()) << rig.ValidationText();
}

}  // namespace
}  // namespace hv::xr
