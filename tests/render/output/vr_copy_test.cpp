// The VR copy: its 16 constants as a pure fill; on lavapipe with the
// validation layer, VR frames whose runtime images the test makes itself
// (the first eye with the HUD, the second eye, the desktop mirror, targets
// in three formats and a part of the picture), a format whose pipeline
// cannot be built, a copy layout that cannot be made, and the objects'
// release at shutdown, twice in one process.
#include "render/output/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "gpu/vulkan/handles.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/vulkan/vulkan_context.h"
#include "ui/draw/ui_draw_list.h"
#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

using Part = Renderer::OverlayPart;

// ------------------------------------------------------------ constants

TEST(VrCopyConstants, APureFillOfTheSixteenValues) {
  struct Case {
    const char* what;
    bool hud;
    bool plain;
    float brightness, brightnessOverride;
    std::uint32_t width, height;
    std::array<float, 4> rectangle;
    std::array<float, 16> expected;
  };
  const std::array<float, 4> rect{0.1f, 0.2f, 0.3f, 0.4f};
  // grain: on 0.5, then 1..5 in the slots 9..13.
  const Case cases[] = {
      {"brightness 10", false, false, 10.0f, 0.0f, 1920, 1080, rect,
       {0.1f, 0.2f, 0.3f, 0.4f, 0, 4.0f, 0, 0, 0.5f, 1, 2, 3, 4, 5, 1.0f, 0}},
      {"brightness 0.01", false, false, 0.01f, 0.0f, 1920, 1080, rect,
       {0.1f, 0.2f, 0.3f, 0.4f, 0, 0.1f, 0, 0, 0.5f, 1, 2, 3, 4, 5, 1.0f, 0}},
      {"override 2", false, false, 0.5f, 2.0f, 1920, 1080, rect,
       {0.1f, 0.2f, 0.3f, 0.4f, 0, 2.0f, 0, 0, 0.5f, 1, 2, 3, 4, 5, 1.0f, 0}},
      {"plain output", false, true, 0.5f, 2.0f, 1920, 1080, rect,
       {0.1f, 0.2f, 0.3f, 0.4f, 0, 1.0f, 0, 0, 0.0f, 1, 2, 3, 4, 5, 1.0f, 0}},
      {"HUD", true, false, 3.0f, 2.0f, 1920, 1080, {0, 0, 1, 1},
       {0, 0, 1, 1, 1.0f, 1.0f, 0, 0, 0.0f, 1, 2, 3, 4, 5, 1.0f, 0}},
      {"2000 x 1000", false, false, 1.0f, 0.0f, 2000, 1000, rect,
       {0.1f, 0.2f, 0.3f, 0.4f, 0, 1.0f, 0, 0, 0.5f, 1, 2, 3, 4, 5, 1.125f, 0}},
      {"2000 x 1000, fourth value 0", false, false, 1.0f, 0.0f, 2000, 1000, {0.1f, 0.2f, 0.3f, 0.0f},
       {0.1f, 0.2f, 0.3f, 0.0f, 0, 1.0f, 0, 0, 0.5f, 1, 2, 3, 4, 5, 1.0f, 0}},
      {"height 0", false, false, 1.0f, 0.0f, 2000, 0, rect,
       {0.1f, 0.2f, 0.3f, 0.4f, 0, 1.0f, 0, 0, 0.5f, 1, 2, 3, 4, 5, 1.0f, 0}},
  };
  for (const Case& c : cases) {
    Renderer r;
    r.plainOutput = c.plain;
    r.brightness = c.brightness;
    r.brightnessOverride = c.brightnessOverride;
    const float grain[6] = {0.5f, 1, 2, 3, 4, 5};
    std::memcpy(r.grain, grain, sizeof(grain));
    xr::VrTarget target;
    target.width = c.width;
    target.height = c.height;
    target.rectangle = c.rectangle;
    const VrCopyBlock got = r.VrCopyConstants(target, c.hud);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(got[i], c.expected[i]) << c.what << ", constant " << i;
  }
}

// ------------------------------------------------------------ pictures

// One runtime image of the test's, with the record the VR view would fill.
struct RuntimeImage {
  gpu::ImageResource image;
  xr::VrTarget target;
};

class VrCopyPicture : public testing::Test {
 protected:
  void SetUp() override {
    test::PinLavapipe();
    std::string why;
    ASSERT_NE(test::SharedVulkanContext(&why), nullptr) << why;
  }
  void TearDown() override { Finish(); }

  // A headless renderer on lavapipe with the validation layer, owned here.
  Renderer* Start() {
    renderer_ = std::make_unique<Renderer>();
    Renderer& renderer = *renderer_;
    renderer.VulkanContext().contextHooks = &UpscaleHost::Instance();
    renderer.environment = [](const char*) -> const char* { return nullptr; };
    RendererOptions options;
    options.headless = true;
    options.validation = true;
    options.targetSize = {320, 180};
    if (!renderer.Init(nullptr, options)) return nullptr;
    renderer.screenTint = {0.0f, 0.0f, 0.0f, 0.0f};
    return &renderer;
  }
  // Releases the test's images and shuts the renderer down (the object
  // stays for its checks until the next Start).
  void Finish() {
    if (renderer_ == nullptr) return;
    if (renderer_->device() != nullptr) {
      renderer_->device()->WaitIdle();
      for (RuntimeImage& i : images_) renderer_->device()->DestroyImage(i.image);
    }
    images_.clear();
    renderer_->overlay = nullptr;
    renderer_->Shutdown();
  }

  // The runtime's image: colour attachment and transfer source, as the VR
  // host asks the runtime for them.
  const xr::VrTarget& Make(VkFormat format, std::uint32_t w, std::uint32_t h,
                           std::array<float, 4> rectangle = {0, 0, 1, 1}) {
    RuntimeImage made;
    gpu::ImageDesc desc;
    desc.format = static_cast<std::uint32_t>(format);
    desc.width = w;
    desc.height = h;
    desc.usage = gpu::kUsageColorAttachment | gpu::kUsageTransferSrc;
    desc.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    EXPECT_TRUE(renderer_->device()->CreateImage(desc, made.image));
    made.target.image = gpu::vk::ToVk<VkImage>(made.image.image);
    made.target.view = gpu::vk::ToVk<VkImageView>(made.image.view);
    made.target.format = desc.format;
    made.target.width = w;
    made.target.height = h;
    made.target.rectangle = rectangle;
    images_.push_back(made);
    return images_.back().target;
  }

  // One VR view's frame: the scene colour cleared to the known colour, then
  // EndFrame with the copy request and the targets. `grain` (six values,
  // none when null) is what the scene would set for the frame.
  void VrFrame(const xr::VrTarget* eye, const xr::VrTarget* hud, bool hudInPicture = false,
               const float* grain = nullptr) {
    ASSERT_TRUE(renderer_->BeginFrame(false));
    if (grain != nullptr) std::copy(grain, grain + 6, renderer_->grain);
    const gpu::PassColorTarget target{&renderer_->sceneColour, gpu::kLoadOpClear, {{0.25f, 0.5f, 0.75f, 1.0f}}};
    renderer_->commandList()->BeginPass({0, 0, 320, 180}, std::span(&target, 1), nullptr, false, gpu::kLoadOpLoad);
    renderer_->commandList()->EndRendering();
    renderer_->vrCopyRequested = true;
    renderer_->vrHudInPicture = hudInPicture;
    renderer_->vrEyeTarget = eye;
    renderer_->vrHudTarget = hud;
    renderer_->EndFrame(false);
    renderer_->device()->WaitIdle();
  }

  // The target's pixels; the copy leaves it in colour-attachment layout
  // (a read in any other layout is a validation error).
  std::vector<std::uint8_t> Read(const xr::VrTarget& target) {
    for (const RuntimeImage& i : images_) {
      if (i.target.image != target.image) continue;
      std::vector<std::uint8_t> pixels;
      renderer_->device()->ReadImage(
          gpu::RenderTarget{i.image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT}, pixels);
      return pixels;
    }
    return {};
  }

  std::unique_ptr<Renderer> renderer_;
  std::deque<RuntimeImage> images_;  // a deque: the targets handed out stay where they are
};

// Every pixel of an 8-bit target is `want` within 1.
void ExpectEvery8(const std::vector<std::uint8_t>& pixels, std::size_t count, std::array<int, 4> want,
                  const std::string& what) {
  ASSERT_EQ(pixels.size(), count * 4) << what;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    for (int k = 0; k < 4; ++k) ASSERT_NEAR(pixels[i + k], want[k], 1) << what << ", pixel " << i / 4 << " channel " << k;
  }
}

float HalfToFloat(std::uint16_t h) {
  const int exponent = (h >> 10) & 0x1F;
  const int mantissa = h & 0x3FF;
  const float sign = (h & 0x8000) != 0 ? -1.0f : 1.0f;
  if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
  return sign * std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
}

// The game UI of the test: one opaque red rectangle over the part
// (0.25..0.5) x (0.25..0.5) of whatever it is drawn into; into the VR HUD
// image in layer mode, as the game UI draws for a VR view, so that the
// image keeps the UI's coverage in its alpha.
struct TestOverlay {
  struct Call {
    std::uint64_t view;
    gpu::Extent2D extent;
    Part part;
  };
  std::vector<Call> calls;
  void Attach(Renderer& renderer, ui::UiDrawList& list) {
    renderer.overlay = [this, &list, &renderer](gpu::CommandList& cmd, gpu::ImageViewHandle view,
                                                gpu::Extent2D extent, Part part) {
      calls.push_back({view.value, extent, part});
      list.layerMode = view.value == renderer.vrHudImage().view ? 1 : 0;
      const float w = static_cast<float>(extent.width);
      const float h = static_cast<float>(extent.height);
      list.BeginFrame(extent);
      list.AddQuad({0.25f * w, 0.25f * h}, {0.5f * w, 0.5f * h}, {0, 0}, {1, 1}, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f),
                   ui::UiDrawState(0), ui::kUiEffectFill, 0);
      list.RecordAll(cmd, extent);
    };
  }
};

void ExpectNoErrors(const test::LogCapture& log) {
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("VUID"), std::string::npos) << line;
}

// The first eye with the HUD, the second eye, the desktop mirror, a part of
// the picture with the UI in it; the whole run twice in one process, so a
// leak of the first shows in the validation layer's object tracking and
// under AddressSanitizer.
TEST_F(VrCopyPicture, EyesHudAndMirrorReceiveThePictureAndTheUi) {
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    test::LogCapture log;
    Renderer* started = Start();
    ASSERT_NE(started, nullptr) << log.Text();
    Renderer& renderer = *started;
    TextureManager textures;
    ASSERT_TRUE(textures.Init(renderer.device()));
    {
      ui::UiDrawList list;
      ASSERT_TRUE(list.Init(&renderer, &textures)) << log.Text();
      TestOverlay overlay;
      overlay.Attach(renderer, list);

      // First eye: the eye's image and the HUD layer's.
      const xr::VrTarget& left = Make(VK_FORMAT_R8G8B8A8_UNORM, 160, 90, {0, 0, 1, 1});
      const xr::VrTarget& hud = Make(VK_FORMAT_R8G8B8A8_UNORM, 1920, 1080);
      VrFrame(&left, &hud);
      EXPECT_FALSE(renderer.vrCopyRequested);
      EXPECT_EQ(renderer.vrEyeTarget, nullptr);
      EXPECT_EQ(renderer.vrHudTarget, nullptr);
      const gpu::ImageResource hudImage = renderer.vrHudImage();
      ASSERT_FALSE(hudImage.Empty());
      EXPECT_EQ(hudImage.width, 1920u);
      EXPECT_EQ(hudImage.height, 1080u);
      EXPECT_EQ(static_cast<std::uint32_t>(hudImage.format), 97u);
      EXPECT_EQ(hudImage.usage, 0x14u);
      // The UI goes into the HUD image alone, whole, at its size.
      ASSERT_EQ(overlay.calls.size(), 1u);
      EXPECT_EQ(overlay.calls[0].view, hudImage.view);
      EXPECT_EQ(overlay.calls[0].extent, (gpu::Extent2D{1920, 1080}));
      EXPECT_EQ(overlay.calls[0].part, Part::kAll);
      // An 8-bit UNORM image is linear to the runtime: it holds the decoded
      // picture, sRGB-decoded (0.25, 0.5, 0.75) = (0.0513, 0.2159, 0.5210).
      ExpectEvery8(Read(left), 160 * 90, {13, 55, 133, 255}, "left eye");
      {
        const std::vector<std::uint8_t> pixels = Read(hud);
        ASSERT_EQ(pixels.size(), 1920u * 1080u * 4u);
        std::size_t inside = 0;
        for (std::uint32_t y = 0; y < 1080; ++y) {
          for (std::uint32_t x = 0; x < 1920; ++x) {
            const std::uint8_t* p = &pixels[(std::size_t{y} * 1920 + x) * 4];
            const bool in = x >= 480 && x < 960 && y >= 270 && y < 540;
            const std::array<int, 4> want = in ? std::array<int, 4>{255, 0, 0, 255} : std::array<int, 4>{0, 0, 0, 0};
            for (int k = 0; k < 4; ++k) ASSERT_NEAR(p[k], want[k], 1) << "HUD " << x << "," << y << " channel " << k;
            inside += in ? 1 : 0;
          }
        }
        EXPECT_EQ(inside, 480u * 270u);
      }

      // Second eye: no HUD target, only the view is copied, into half floats:
      // linear light too.
      const xr::VrTarget& right = Make(VK_FORMAT_R16G16B16A16_SFLOAT, 96, 54);
      VrFrame(&right, nullptr);
      EXPECT_EQ(overlay.calls.size(), 1u) << "no UI for the second eye";
      EXPECT_EQ(renderer.vrHudImage().image, hudImage.image) << "the HUD image is kept";
      {
        const std::vector<std::uint8_t> pixels = Read(right);
        ASSERT_EQ(pixels.size(), 96u * 54u * 8u);
        const float want[4] = {0.05127f, 0.21586f, 0.52100f, 1.0f};
        for (std::size_t i = 0; i < pixels.size(); i += 8) {
          for (int k = 0; k < 4; ++k) {
            std::uint16_t v = 0;
            std::memcpy(&v, &pixels[i + 2 * k], 2);
            ASSERT_NEAR(HalfToFloat(v), want[k], 0.001f) << "right eye, pixel " << i / 8 << " channel " << k;
          }
        }
      }

      // The desktop mirror in an sRGB format: the stored bytes are the
      // picture's own.
      const xr::VrTarget& mirror = Make(VK_FORMAT_R8G8B8A8_SRGB, 128, 72);
      VrFrame(&mirror, nullptr);
      ExpectEvery8(Read(mirror), 128 * 72, {64, 128, 191, 255}, "desktop mirror");

      // The UI in the picture, and the part of it a rectangle picks: the
      // UI's quarter is all red, the part beyond it has none.
      renderer.brightness = 0.5f;
      const xr::VrTarget& red = Make(VK_FORMAT_R8G8B8A8_UNORM, 64, 36, {0.25f, 0.25f, 0.25f, 0.25f});
      VrFrame(&red, nullptr, true);
      ASSERT_EQ(overlay.calls.size(), 2u);
      EXPECT_EQ(overlay.calls[1].view, renderer.compositeTarget.view);
      EXPECT_EQ(overlay.calls[1].extent, (gpu::Extent2D{320, 180}));
      ExpectEvery8(Read(red), 64 * 36, {255, 0, 0, 255}, "the UI's part");
      const xr::VrTarget& beyond = Make(VK_FORMAT_R8G8B8A8_UNORM, 64, 36, {0.5f, 0.5f, 0.5f, 0.5f});
      VrFrame(&beyond, nullptr, true);
      // Brightness 0.5 as the window shows it: the encoded values squared
      // (16, 64, 143), then decoded.
      ExpectEvery8(Read(beyond), 64 * 36, {1, 13, 70, 255}, "beyond the UI, brightness 0.5");

      EXPECT_EQ(renderer.vrCopyPipelineCount(), 3u) << "one pipeline per format: 37, 97, 43";
      renderer.device()->WaitIdle();
      list.Shutdown();
      renderer.overlay = nullptr;
    }
    textures.Release();
    Finish();
    EXPECT_EQ(renderer.vrCopyLayout(), VK_NULL_HANDLE);
    EXPECT_TRUE(renderer.vrHudImage().Empty());
    EXPECT_EQ(renderer.vrHudSet(), 0u);
    EXPECT_EQ(renderer.vrCopyPipelineCount(), 0u);
    ExpectNoErrors(log);
  }
}

// A format whose pipeline cannot be built is tried once and logged once;
// the HUD's format still copies, frame after frame.
TEST_F(VrCopyPicture, AFormatWhosePipelineFailsIsTriedOnceAndTheOthersStillCopy) {
  test::LogCapture log;
  Renderer* started = Start();
  ASSERT_NE(started, nullptr) << log.Text();
  Renderer& renderer = *started;
  std::vector<std::uint32_t> built;
  renderer.createVrCopyPipeline = [&](const VkGraphicsPipelineCreateInfo& info, VkPipeline& out) {
    const auto* rendering = static_cast<const VkPipelineRenderingCreateInfo*>(info.pNext);
    const std::uint32_t format = static_cast<std::uint32_t>(rendering->pColorAttachmentFormats[0]);
    built.push_back(format);
    if (format == VK_FORMAT_R16G16B16A16_SFLOAT) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    return vkCreateGraphicsPipelines(renderer.VulkanContext().device, VK_NULL_HANDLE, 1, &info, nullptr, &out);
  };
  const xr::VrTarget& eye = Make(VK_FORMAT_R16G16B16A16_SFLOAT, 64, 36);
  const xr::VrTarget& hud = Make(VK_FORMAT_R8G8B8A8_UNORM, 1920, 1080);
  for (int frame = 0; frame < 3; ++frame) VrFrame(&eye, &hud);
  EXPECT_EQ(built, (std::vector<std::uint32_t>{VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R16G16B16A16_SFLOAT}));
  const std::vector<std::string> errors = log.Lines("error");
  ASSERT_EQ(errors.size(), 1u) << log.Text();
  EXPECT_NE(errors[0].find("vulkan: xr copy pipeline failed: "), std::string::npos) << errors[0];
  // No overlay: the HUD is transparent black throughout.
  ExpectEvery8(Read(hud), 1920 * 1080, {0, 0, 0, 0}, "HUD");
  Finish();
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("VUID"), std::string::npos) << line;
}

// A copy layout that cannot be made skips the whole step of that frame; the
// next frame makes it and copies.
TEST_F(VrCopyPicture, ACopyLayoutFailureSkipsTheStepForThatFrame) {
  test::LogCapture log;
  Renderer* started = Start();
  ASSERT_NE(started, nullptr) << log.Text();
  Renderer& renderer = *started;
  int layouts = 0;
  renderer.createVrCopyLayout = [&](const VkPipelineLayoutCreateInfo& info, VkPipelineLayout& out) {
    if (++layouts == 1) return VK_ERROR_OUT_OF_HOST_MEMORY;
    return vkCreatePipelineLayout(renderer.VulkanContext().device, &info, nullptr, &out);
  };
  int overlays = 0;
  renderer.overlay = [&](gpu::CommandList&, gpu::ImageViewHandle, gpu::Extent2D, Part) { ++overlays; };
  const xr::VrTarget& eye = Make(VK_FORMAT_R8G8B8A8_UNORM, 64, 36);
  const xr::VrTarget& hud = Make(VK_FORMAT_R8G8B8A8_UNORM, 1920, 1080);
  VrFrame(&eye, &hud);
  const std::vector<std::string> errors = log.Lines("error");
  ASSERT_EQ(errors.size(), 1u) << log.Text();
  EXPECT_NE(errors[0].find("vulkan: xr copy layout failed: "), std::string::npos) << errors[0];
  EXPECT_EQ(overlays, 0);
  EXPECT_TRUE(renderer.vrHudImage().Empty());
  EXPECT_EQ(renderer.vrCopyPipelineCount(), 0u);

  VrFrame(&eye, &hud);
  EXPECT_EQ(layouts, 2);
  EXPECT_EQ(overlays, 1);
  EXPECT_EQ(log.Lines("error").size(), 1u) << log.Text();
  ExpectEvery8(Read(eye), 64 * 36, {13, 55, 133, 255}, "eye");  // linear
  Finish();
  for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("VUID"), std::string::npos) << line;
}

// The runtime reads every image whose format is not an sRGB one as linear
// light: each eye format holds the picture's linear light, an sRGB one by
// encoding it on write. The HUD's see-through UI is premultiplied linear
// light: a grey of 0.5 at half cover is half of sRGB-decoded 0.5.
TEST_F(VrCopyPicture, EveryFormatReceivesLinearLight) {
  test::LogCapture log;
  Renderer* started = Start();
  ASSERT_NE(started, nullptr) << log.Text();
  Renderer& renderer = *started;
  TextureManager textures;
  ASSERT_TRUE(textures.Init(renderer.device()));
  {
    ui::UiDrawList list;
    ASSERT_TRUE(list.Init(&renderer, &textures)) << log.Text();
    renderer.overlay = [&](gpu::CommandList& cmd, gpu::ImageViewHandle, gpu::Extent2D extent, Part) {
      list.BeginFrame(extent);
      list.layerMode = 1;
      list.AddQuad({0.0f, 0.0f}, {static_cast<float>(extent.width), static_cast<float>(extent.height)}, {0, 0},
                   {1, 1}, glm::vec4(0.5f, 0.5f, 0.5f, 0.5f), ui::UiDrawState(0), ui::kUiEffectFill, 0);
      list.RecordAll(cmd, extent);
    };
    struct Case {
      const char* what;
      VkFormat format;
      std::array<int, 4> bytes;  // 8-bit formats, in memory order
    };
    // (0.25, 0.5, 0.75) decoded is (0.0513, 0.2159, 0.5210): (13, 55, 133).
    const Case cases[] = {
        {"R8G8B8A8_UNORM", VK_FORMAT_R8G8B8A8_UNORM, {13, 55, 133, 255}},
        {"B8G8R8A8_UNORM", VK_FORMAT_B8G8R8A8_UNORM, {133, 55, 13, 255}},
        {"R8G8B8A8_SRGB", VK_FORMAT_R8G8B8A8_SRGB, {64, 128, 191, 255}},
        {"B8G8R8A8_SRGB", VK_FORMAT_B8G8R8A8_SRGB, {191, 128, 64, 255}},
    };
    for (const Case& c : cases) {
      const xr::VrTarget& eye = Make(c.format, 32, 18);
      VrFrame(&eye, nullptr);
      ExpectEvery8(Read(eye), 32 * 18, c.bytes, c.what);
    }
    // The HUD: 0.5 decoded is 0.2140, at half cover 0.1070 (27) with alpha
    // 0.5 (128); in sRGB the colour 0.1070 is 0.3613 (92).
    const xr::VrTarget& eye = Make(VK_FORMAT_R8G8B8A8_UNORM, 32, 18);
    const xr::VrTarget& hud = Make(VK_FORMAT_R8G8B8A8_UNORM, 1920, 1080);
    VrFrame(&eye, &hud);
    ExpectEvery8(Read(hud), 1920 * 1080, {27, 27, 27, 128}, "UNORM HUD");
    const xr::VrTarget& srgbHud = Make(VK_FORMAT_R8G8B8A8_SRGB, 1920, 1080);
    VrFrame(&eye, &srgbHud);
    ExpectEvery8(Read(srgbHud), 1920 * 1080, {92, 92, 92, 128}, "sRGB HUD");
    renderer.device()->WaitIdle();
    list.Shutdown();
    renderer.overlay = nullptr;
  }
  textures.Release();
  Finish();
  ExpectNoErrors(log);
}

// The VR copy reads each chain's grain type where that chain puts it, as
// the window's composite does: the enhanced chain's clarity in the fourth
// grain value leaves the original grain alone. The noise is the flat scene
// colour (red 64/255): the original grain shifts the picture by
// (red - 0.5) x amount, twice that on the ending floor; the fine grain
// leaves a flat noise no grain. An sRGB target stores the picture's own
// encoded values.
TEST_F(VrCopyPicture, EachChainsGrainTypeChoosesTheGrainAndTheClarityDoesNot) {
  const std::array<int, 4> original{39, 103, 166, 255};
  const std::array<int, 4> ending{13, 77, 140, 255};
  const std::array<int, 4> fine{64, 128, 191, 255};
  struct Case {
    const char* what;
    float mode, fourth;
    std::array<int, 4> expected;
  };
  struct Chain {
    const char* what;
    bool enhanced;
    std::vector<Case> cases;
  };
  const Chain chains[] = {
      {"original chain",
       false,
       {{"grain type 0", 0.0f, 0.0f, original},
        {"grain type 1", 0.0f, 1.0f, fine},
        {"ending floor", 1.0f, 0.0f, ending}}},
      {"enhanced chain",
       true,
       {{"clarity 0", 0.0f, 0.0f, original},
        {"clarity 0.6", 0.0f, 0.6f, original},
        {"ending floor, clarity 0.6", 1.0f, 0.6f, ending},
        {"fine grain, clarity 0.6", 2.0f, 0.6f, fine},
        {"ending floor, fine grain", 3.0f, 0.0f, fine}}},
  };
  for (const Chain& chain : chains) {
    test::LogCapture log;
    Renderer* started = Start();
    ASSERT_NE(started, nullptr) << log.Text();
    // As the renderer stands under the scene renderer's enhanced pipeline;
    // the copy's pipelines are made at the first copy.
    started->pipelineMode = chain.enhanced ? 1 : 0;
    for (const Case& c : chain.cases) {
      const float grain[6] = {1.0f, c.mode, 0.4f, c.fourth, 0.0f, 0.0f};
      const xr::VrTarget& eye = Make(VK_FORMAT_R8G8B8A8_SRGB, 32, 18);
      VrFrame(&eye, nullptr, false, grain);
      ExpectEvery8(Read(eye), 32 * 18, c.expected, std::string(chain.what) + ", " + c.what);
    }
    Finish();
    ExpectNoErrors(log);
  }
}

}  // namespace
}  // namespace hv
