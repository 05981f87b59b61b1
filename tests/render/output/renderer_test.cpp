// The renderer on lavapipe with the validation layer: a headless device, a
// window's swapchain with cleared frames presented (under a virtual X
// display), the resize rule, the DirectX 12 factory path, and the stand-ins
// of the objects the start-up makes around it.
#include "render/output/renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/image/image_decode.h"
#include "platform/sdl.h"
#include "render/rt/ray_tracing.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/vulkan/vulkan_context.h"
#include "support/vulkan/xvfb.h"
#include "upscale/host/upscale_host.h"
#include "xr/host/xr_host.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace hv {
namespace {

// SDL's video start opens a D-Bus connection for the input method, whose
// read buffer the D-Bus library never frees; it is not ours to report.
bool InitVideoIgnoringDbusLeak() {
#ifdef __SANITIZE_ADDRESS__
  __lsan_disable();
#endif
  const bool ok = sdl::Init(sdl::kInitVideo);
#ifdef __SANITIZE_ADDRESS__
  __lsan_enable();
#endif
  return ok;
}

// The program log of a test, with the lines that report a problem.
class ErrorLog : public test::LogCapture {
 public:
  std::vector<std::string> Errors() const {
    std::vector<std::string> out = Lines("error");
    for (auto& w : Lines("warn")) out.push_back(w);
    return out;
  }
};

// A headless renderer with the validation layer and a 320 x 180 output.
bool CreateHeadless320x180(Renderer& renderer) {
  RendererConfig config;
  config.headless = true;
  config.validation = true;
  config.width = 320;
  config.height = 180;
  renderer.VulkanContext().contextHooks = &UpscaleHost::Instance();
  return renderer.Create(nullptr, config);
}

TEST(Renderer, HeadlessCreatesTheVulkanDeviceWithoutOutput) {
  test::PinLavapipe();
  std::string why;
  ASSERT_NE(test::SharedVulkanContext(&why), nullptr) << why;  // keeps the driver loaded
  ErrorLog log;
  Renderer renderer;
  RendererConfig config;
  config.headless = true;
  config.validation = true;
  renderer.VulkanContext().contextHooks = &UpscaleHost::Instance();
  ASSERT_TRUE(renderer.Create(nullptr, config)) << log.Text();
  ASSERT_NE(renderer.device(), nullptr);
  EXPECT_EQ(renderer.d3d12Device(), nullptr);
  EXPECT_NE(renderer.device()->Capabilities()->adapterName, "");
  EXPECT_FALSE(renderer.PresentClearedFrame());  // nothing to present on
  TextureManager textures;
  EXPECT_TRUE(textures.Init(renderer.device()));
  renderer.device()->WaitIdle();
  textures.Release();
  renderer.Release();
  renderer.Release();  // twice is harmless
  EXPECT_EQ(renderer.device(), nullptr);
  EXPECT_NE(log.Text().find("renderer: Vulkan device ready, no window (headless)"), std::string::npos);
  EXPECT_TRUE(log.Errors().empty()) << log.Text();
}

// Headless frames: the output image at the configured size in the colour
// attachment layout while a frame is open, the frame index flipping at
// every submission.
TEST(Renderer, HeadlessFramesRecordIntoTheOutputImage) {
  test::PinLavapipe();
  std::string why;
  ASSERT_NE(test::SharedVulkanContext(&why), nullptr) << why;
  ErrorLog log;
  Renderer renderer;
  ASSERT_TRUE(CreateHeadless320x180(renderer)) << log.Text();
  EXPECT_EQ(renderer.commandList(), nullptr);
  EXPECT_FALSE(renderer.SubmitFrame());  // nothing open
  for (std::uint32_t frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(renderer.frameIndex(), frame % 2);
    ASSERT_TRUE(renderer.BeginFrame());
    ASSERT_NE(renderer.commandList(), nullptr);
    const gpu::RenderTarget& out = renderer.outputImage();
    EXPECT_EQ(out.width, 320u);
    EXPECT_EQ(out.height, 180u);
    EXPECT_EQ(out.format, gpu::Format::R8G8B8A8_UNORM);
    EXPECT_EQ(out.layout, static_cast<std::uint32_t>(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL));
    gpu::PassColorTarget colour{&out, gpu::kLoadOpClear, {}};
    renderer.commandList()->BeginPass({0, 0, 320, 180}, std::span(&colour, 1), nullptr, false, gpu::kLoadOpLoad);
    renderer.commandList()->EndRendering();
    ASSERT_TRUE(renderer.SubmitFrame());
    EXPECT_EQ(renderer.commandList(), nullptr);
  }
  renderer.Release();
  EXPECT_TRUE(log.Errors().empty()) << log.Text();
}

// The picture of the last frame, read back from lavapipe: a frame whose
// left half is cleared red and right half blue, written whole, cropped, and
// on a worker; the failures with their reasons; no validation message.
TEST(Renderer, SaveScreenshotWritesTheLastRenderedFrameAsPng) {
  test::PinLavapipe();
  std::string why;
  ASSERT_NE(test::SharedVulkanContext(&why), nullptr) << why;
  test::ScratchDir dir;
  ErrorLog log;
  Renderer renderer;
  ASSERT_TRUE(CreateHeadless320x180(renderer)) << log.Text();
  const glm::vec4 full(0.0f, 0.0f, 1.0f, 1.0f);
  EXPECT_FALSE(renderer.SaveScreenshot(dir / "a.png", full, false, true));
  ASSERT_TRUE(renderer.EnsureOutputImage());
  EXPECT_FALSE(renderer.SaveScreenshot(dir / "b.png", full, false, true));

  ASSERT_TRUE(renderer.BeginFrame());
  const gpu::RenderTarget& out = renderer.outputImage();
  gpu::PassColorTarget colour{&out, gpu::kLoadOpClear, {{1.0f, 0.0f, 0.0f, 1.0f}}};
  renderer.commandList()->BeginPass({0, 0, 160, 180}, std::span(&colour, 1), nullptr, false, gpu::kLoadOpLoad);
  renderer.commandList()->EndRendering();
  colour.clear = {{0.0f, 0.0f, 1.0f, 1.0f}};
  renderer.commandList()->BeginPass({160, 0, 160, 180}, std::span(&colour, 1), nullptr, false, gpu::kLoadOpLoad);
  renderer.commandList()->EndRendering();
  EXPECT_FALSE(renderer.SaveScreenshot(dir / "c.png", full, false, true)) << "the first frame is still open";
  ASSERT_TRUE(renderer.EndFrame());
  EXPECT_TRUE(renderer.frameRendered());

  ASSERT_TRUE(renderer.SaveScreenshot(dir / "end.png", full, false, true)) << log.Text();
  ASSERT_TRUE(renderer.SaveScreenshot(dir / "right.png", glm::vec4(0.5f, 0.0f, 0.5f, 1.0f), true, true));
  EXPECT_FALSE(renderer.SaveScreenshot(dir / "d.png", glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), false, true));
  EXPECT_FALSE(renderer.SaveScreenshot(dir / "missing" / "e.png", full, false, true));
  EXPECT_TRUE(renderer.WaitForScreenshots());
  renderer.Release();

  const auto decode = [&](const char* name, std::uint32_t& w, std::uint32_t& h) {
    const std::string bytes = test::ReadFileText(dir / name);
    MipLevels levels;
    std::string error;
    const EncodedImage image{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    EXPECT_TRUE(image.Decode(false, kMaxImageDimension, levels, w, h, error)) << name << ": " << error;
    return levels.empty() ? std::vector<std::uint8_t>{} : levels[0];
  };
  const auto at = [](const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * w + x) * 4;
    return std::vector<std::uint8_t>(rgba.begin() + static_cast<std::ptrdiff_t>(i),
                                     rgba.begin() + static_cast<std::ptrdiff_t>(i + 3));
  };
  std::uint32_t w = 0, h = 0;
  const std::vector<std::uint8_t> whole = decode("end.png", w, h);
  ASSERT_EQ(w, 320u);
  ASSERT_EQ(h, 180u);
  EXPECT_EQ(at(whole, w, 0, 0), (std::vector<std::uint8_t>{255, 0, 0}));
  EXPECT_EQ(at(whole, w, 159, 179), (std::vector<std::uint8_t>{255, 0, 0}));
  EXPECT_EQ(at(whole, w, 160, 0), (std::vector<std::uint8_t>{0, 0, 255}));
  const std::vector<std::uint8_t> right = decode("right.png", w, h);
  ASSERT_EQ(w, 160u);
  ASSERT_EQ(h, 180u);
  EXPECT_EQ(at(right, w, 0, 0), (std::vector<std::uint8_t>{0, 0, 255}));

  const std::string text = log.Text();
  for (const char* line : {"a.png not written: no capture image", "b.png not written: no frame rendered yet",
                           "c.png not written: no frame rendered yet", "d.png not written: crop is empty",
                           "e.png not written: the file cannot be made"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  EXPECT_EQ(log.Lines("error").size(), 5u) << text;
  EXPECT_TRUE(log.Lines("warn").empty()) << text;
  for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) EXPECT_FALSE(std::filesystem::exists(dir / name));
}

TEST(Renderer, NoVulkanDriverFailsWithItsReasonLogged) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "missing_icd.json", "{}");
  const char* old = std::getenv("VK_ICD_FILENAMES");
  const std::string saved = old ? old : "";
  ::setenv("VK_ICD_FILENAMES", (dir / "missing_icd.json").c_str(), 1);
  ErrorLog log;
  Renderer renderer;
  RendererConfig config;
  config.headless = true;
  EXPECT_FALSE(renderer.Create(nullptr, config));
  EXPECT_EQ(renderer.device(), nullptr);
  EXPECT_NE(log.Text().find("renderer: the Vulkan device could not be set up"), std::string::npos) << log.Text();
  if (old) {
    ::setenv("VK_ICD_FILENAMES", saved.c_str(), 1);
  } else {
    ::unsetenv("VK_ICD_FILENAMES");
  }
}

TEST(Renderer, WindowGetsASwapchainAndPresentsClearedFramesWithoutValidationErrors) {
  test::PinLavapipe();
  test::XvfbDisplay display;
  std::string why;
  if (!display.Start(&why)) GTEST_SKIP() << "no virtual X display: " << why;
  ASSERT_NE(test::SharedVulkanContext(&why), nullptr) << why;  // keeps the driver loaded
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  ASSERT_TRUE(InitVideoIgnoringDbusLeak()) << sdl::GetError();
  SDL_Window* window = sdl::CreateWindow("Halvane", 320, 200, sdl::kWindowVulkan | sdl::kWindowResizable);
  ASSERT_NE(window, nullptr) << sdl::GetError();
  {
    ErrorLog log;
    Renderer renderer;
    RendererConfig config;
    config.validation = true;
    config.width = 320;
    config.height = 200;
    ASSERT_TRUE(renderer.Create(window, config)) << log.Text();
    EXPECT_EQ(renderer.outputWidth(), 320);
    EXPECT_EQ(renderer.outputHeight(), 200);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(renderer.PresentClearedFrame()) << log.Text();
    EXPECT_EQ(renderer.framesPresented(), 5u);

    // A new size makes the swapchain again before the next frame.
    renderer.MarkResizeIfChanged(160, 100);
    EXPECT_TRUE(renderer.resizePending());
    ASSERT_TRUE(renderer.PresentClearedFrame());
    EXPECT_FALSE(renderer.resizePending());
    renderer.Release();
    const std::string text = log.Text();
    EXPECT_NE(text.find("renderer: Vulkan device ready, swapchain 320x200"), std::string::npos) << text;
    EXPECT_NE(text.find("renderer: first frame presented (320x200)"), std::string::npos) << text;
    EXPECT_TRUE(log.Errors().empty()) << text;
  }
  sdl::DestroyWindow(window);
  sdl::Quit();
}

TEST(Renderer, ResizeIsMarkedOnlyForAChangeOrAnEmptySide) {
  struct Case {
    int w, h;
    bool pending;
  };
  for (const Case c : {Case{1600, 900, false}, Case{1280, 900, true}, Case{1600, 720, true}, Case{0, 900, true},
                       Case{1600, 0, true}}) {
    Renderer r;  // no device: the output keeps the default 1600x900
    r.MarkResizeIfChanged(c.w, c.h);
    EXPECT_EQ(r.resizePending(), c.pending) << c.w << "x" << c.h;
    r.MarkResizeIfChanged(1600, 900);  // a remake already pending stays pending
    EXPECT_EQ(r.resizePending(), c.pending) << c.w << "x" << c.h;
  }
}

TEST(Renderer, DirectX12GoesThroughTheFactoryAndANullDeviceIsAFailedStart) {
  ErrorLog log;
  struct FakeDevice : gpu::d3d12::D3D12Device {};
  RendererConfig config;
  config.d3d12 = true;
  Renderer r;
  EXPECT_FALSE(r.Create(nullptr, config));
  config.deviceFactory = [](std::string& error) { return gpu::d3d12::CreateD3D12Device({}, error); };
  EXPECT_FALSE(r.Create(nullptr, config));
  config.deviceFactory = [](std::string&) { return std::unique_ptr<gpu::d3d12::D3D12Device>(new FakeDevice); };
  EXPECT_TRUE(r.Create(nullptr, config));
  EXPECT_NE(r.d3d12Device(), nullptr);
  EXPECT_EQ(r.device(), nullptr);
  r.Release();
  EXPECT_EQ(r.d3d12Device(), nullptr);
  const auto errors = log.Errors();
  ASSERT_EQ(errors.size(), 2u) << log.Text();
  EXPECT_EQ(errors[0], "renderer: the DirectX 12 device was not created: no device factory");
  EXPECT_EQ(errors[1], "renderer: the DirectX 12 device was not created: DirectX 12 exists only on Windows");
}

TEST(StartStandIns, WhatIsNotBuiltYetReportsItsFailurePath) {
  ErrorLog log;
  TextureManager textures;
  EXPECT_FALSE(textures.Init(nullptr));
  EXPECT_NE(log.Text().find("textures: texture set layout failed"), std::string::npos);

  xr::Host vr;
  EXPECT_FALSE(vr.Start("Halvane (hv-port)", false));
  EXPECT_EQ(vr.error, "VR is not available in this build yet");

  UpscaleHost& host = UpscaleHost::Instance();
  host.ProbeDlssFrameGeneration();
  EXPECT_FALSE(host.dlssgAvailable);
  host.dlssgFailedAtStart = true;
  host.ProbeDlssFrameGenerationD3d12(0x10de, 0x2684, "a GPU");
  EXPECT_EQ(host.dlssgUnavailableReason, "could not start and was turned off");
  host.dlssgFailedAtStart = false;

  RayTracing::SetFactory(gpu::d3d12::MakeRayTracing);
  EXPECT_EQ(RayTracing::GetFactory(), &gpu::d3d12::MakeRayTracing);
  RayTracing::SetFactory(nullptr);
  EXPECT_EQ(RayTracing::GetFactory(), nullptr);
}

}  // namespace
}  // namespace hv
