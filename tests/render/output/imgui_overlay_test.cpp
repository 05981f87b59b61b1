// The renderer's Dear ImGui on lavapipe with the validation layer: a headless
// frame gets no panels, the renderer's own context writes its layout file
// where it was told, and a window's presented frames carry the panels (only
// when EndFrame asks for them) at the composite's size with the SDL2 backend
// fed; a swapchain made again tells the Vulkan backend its minimum image
// count.
#include "render/output/renderer.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_vulkan.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sdl.h"
#include "platform/sdl_display.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/imgui/headless_imgui.h"
#include "support/vulkan/vulkan_context.h"
#include "support/vulkan/xvfb.h"
#include "upscale/host/upscale_host.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace hv {
namespace {

class ErrorLog : public test::LogCapture {
 public:
  std::vector<std::string> Errors() const {
    std::vector<std::string> out = Lines("error");
    for (auto& w : Lines("warn")) out.push_back(w);
    return out;
  }
};

bool CreateHeadless(Renderer& renderer, int width, int height) {
  RendererOptions config;
  config.headless = true;
  config.validation = true;
  config.targetSize = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  renderer.VulkanContext().contextHooks = &UpscaleHost::Instance();
  return renderer.Init(nullptr, config);
}

// A window at a known place, in the frame being laid out.
void ProbeWindow() {
  ImGui::SetNextWindowPos(ImVec2(20.0f, 20.0f));
  ImGui::SetNextWindowSize(ImVec2(120.0f, 80.0f));
  ImGui::Begin("Probe");
  ImGui::TextUnformatted("overlay");
  ImGui::End();
}

// The capture image: the headless picture, or the window's screenshot copy.
gpu::RenderTarget CaptureOf(const Renderer& renderer) {
  return gpu::RenderTarget{renderer.captureImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT};
}

// One frame ended with or without the panels; the capture image's pixels
// (four bytes each) read back.
std::vector<std::uint8_t> RenderFrame(Renderer& renderer, bool toWindow, bool withPanels) {
  std::vector<std::uint8_t> pixels;
  if (!renderer.BeginFrame(toWindow)) return pixels;
  renderer.EndFrame(withPanels);
  renderer.device()->WaitIdle();
  renderer.device()->ReadImage(CaptureOf(renderer), pixels);
  return pixels;
}

std::array<int, 3> At(const std::vector<std::uint8_t>& rgba, int width, int x, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

// The panels belong to frames that are presented: a headless frame gets
// none, even with Dear ImGui started and a window laid out.
TEST(ImGuiOverlay, AHeadlessFrameGetsNoPanels) {
  test::PinLavapipe();
  std::string why;
  ASSERT_NE(test::SharedVulkanContext(&why), nullptr) << why;
  ErrorLog log;
  test::HeadlessImGui imgui(320.0f, 180.0f);  // the context the renderer draws from
  {
    Renderer renderer;
    ASSERT_TRUE(CreateHeadless(renderer, 320, 180)) << log.Text();
    EXPECT_FALSE(renderer.imguiReady()) << "a run without a window starts no Dear ImGui of its own";
    ASSERT_TRUE(renderer.StartImGui()) << log.Text();
    EXPECT_TRUE(renderer.imguiReady());
    EXPECT_EQ(renderer.imguiFormat(), VK_FORMAT_R16G16B16A16_SFLOAT) << "made for the composite target";
    imgui.Frame(ProbeWindow);
    imgui.Frame(ProbeWindow);
    const std::vector<std::uint8_t> pixels = RenderFrame(renderer, false, true);
    ASSERT_EQ(pixels.size(), 320u * 180u * 4u);
    EXPECT_EQ(At(pixels, 320, 60, 25), (std::array<int, 3>{0, 0, 0})) << "no title bar";
    EXPECT_EQ(At(pixels, 320, 130, 90), (std::array<int, 3>{0, 0, 0})) << "no window body";
    renderer.Shutdown();
    EXPECT_FALSE(renderer.imguiReady());
  }
  // The test's context outlives the renderer, which did not destroy it.
  EXPECT_NE(ImGui::GetCurrentContext(), nullptr);
  EXPECT_TRUE(log.Errors().empty()) << log.Text();
}

// Without a current context the renderer makes its own, with the layout file
// "hv_imgui.ini" until told another, which it writes when it is released.
// Without a window no platform backend maps keys: no keyboard navigation.
TEST(ImGuiOverlay, TheRenderersOwnContextWritesItsLayoutFileWhenReleased) {
  test::PinLavapipe();
  std::string why;
  ASSERT_NE(test::SharedVulkanContext(&why), nullptr) << why;
  ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
  test::ScratchDir dir;
  ErrorLog log;
  Renderer renderer;
  ASSERT_TRUE(CreateHeadless(renderer, 320, 180)) << log.Text();
  ASSERT_TRUE(renderer.StartImGui()) << log.Text();
  ASSERT_NE(ImGui::GetCurrentContext(), nullptr);
  ImGuiIO& io = ImGui::GetIO();
  ASSERT_NE(io.IniFilename, nullptr);
  EXPECT_STREQ(io.IniFilename, "hv_imgui.ini");
  EXPECT_EQ(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard, 0);
  const std::filesystem::path layout = dir / "logs" / "hv_imgui.ini";
  std::filesystem::create_directories(layout.parent_path());
  renderer.SetImGuiLayoutFile(layout);
  EXPECT_EQ(std::string(io.IniFilename), layout.string());
  EXPECT_EQ(renderer.imguiLayoutFile(), layout.string());

  io.DisplaySize = ImVec2(320.0f, 180.0f);  // no platform backend says it here
  for (int i = 0; i < 2; ++i) {
    renderer.ImGuiNewFrame();
    renderer.ImGuiPlatformNewFrame();  // no window: nothing
    ImGui::NewFrame();
    ProbeWindow();
    ImGui::Render();
    ASSERT_FALSE(RenderFrame(renderer, false, true).empty());
  }
  renderer.Shutdown();
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
  ASSERT_TRUE(std::filesystem::exists(layout));
  EXPECT_NE(test::ReadFileText(layout).find("[Window][Probe]"), std::string::npos) << test::ReadFileText(layout);
  EXPECT_TRUE(log.Errors().empty()) << log.Text();
}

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

TEST(ImGuiOverlay, AWindowsRendererStartsBothBackendsAndPresentsTheOverlay) {
  test::PinLavapipe();
  test::XvfbDisplay display;
  std::string why;
  if (!display.Start(&why)) GTEST_SKIP() << "no virtual X display: " << why;
  ASSERT_NE(test::SharedVulkanContext(&why), nullptr) << why;
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  ASSERT_TRUE(InitVideoIgnoringDbusLeak()) << sdl::GetError();
  SDL_Window* window = sdl::CreateWindow("Halvane", 320, 200, sdl::kWindowVulkan | sdl::kWindowResizable);
  ASSERT_NE(window, nullptr) << sdl::GetError();
  test::ScratchDir dir;
  {
    ErrorLog log;
    Renderer renderer;
    RendererOptions config;
    config.validation = true;
    ASSERT_TRUE(renderer.Init(window, config)) << log.Text();
    ASSERT_TRUE(renderer.imguiReady());
    renderer.SetImGuiLayoutFile(dir / "hv_imgui.ini");
    EXPECT_STREQ(ImGui::GetIO().BackendPlatformName, "imgui_impl_sdl");
    EXPECT_STREQ(ImGui::GetIO().BackendRendererName, "imgui_impl_vulkan");
    EXPECT_NE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard, 0) << "the keys navigate the overlay";

    // A key press reaches Dear ImGui's keyboard state through the platform backend.
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = SDL_GetWindowID(window);
    key.key.keysym.scancode = SDL_SCANCODE_TAB;
    EXPECT_TRUE(renderer.ImGuiProcessEvent(key));
    EXPECT_TRUE(ImGui::GetIO().KeysDown[SDL_SCANCODE_TAB]);
    key.type = SDL_KEYUP;
    EXPECT_TRUE(renderer.ImGuiProcessEvent(key));

    // Without gamepads the backend's frame leaves the navigation flags as
    // they were and reports no gamepad.
    renderer.SetImGuiGamepads(false);
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    for (int i = 0; i < 3; ++i) {
      renderer.ImGuiNewFrame();
      renderer.ImGuiPlatformNewFrame();
      ImGui::NewFrame();
      EXPECT_NE(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad, 0);
      EXPECT_EQ(ImGui::GetIO().BackendFlags & ImGuiBackendFlags_HasGamepad, 0);
      EXPECT_GT(ImGui::GetIO().DisplaySize.x, 0.0f);
      ProbeWindow();
      ImGui::Render();
      ASSERT_TRUE(renderer.BeginFrame(true)) << log.Text();
      renderer.EndFrame(true);
    }
    EXPECT_EQ(renderer.framesPresented(), 3u);

    // The panels are in the presented picture (its screenshot copy) only
    // when the frame asks for them. At a render size twice the window's the
    // panels are drawn at twice their laid-out size, and the laid-out
    // frame's scale is as it was afterwards.
    const auto pixelsOf = [&](bool withPanels) {
      renderer.ImGuiNewFrame();
      renderer.ImGuiPlatformNewFrame();
      ImGui::NewFrame();
      ProbeWindow();
      ImGui::Render();
      return RenderFrame(renderer, true, withPanels);
    };
    int w = 0, h = 0;
    sdl::GetWindowSizeInPixels(window, w, h);
    std::vector<std::uint8_t> pixels = pixelsOf(true);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(w * h * 4)) << log.Text();
    EXPECT_NE(At(pixels, w, 60, 25), (std::array<int, 3>{0, 0, 0})) << "title bar";
    pixels = pixelsOf(false);
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(At(pixels, w, 60, 25), (std::array<int, 3>{0, 0, 0})) << "EndFrame(false): no panels";
    renderer.renderSize = {static_cast<std::uint32_t>(2 * w), static_cast<std::uint32_t>(2 * h)};
    pixelsOf(true);  // the targets are made again at the render size
    const ImVec2 scale = ImGui::GetDrawData()->FramebufferScale;
    pixels = pixelsOf(true);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(4 * w * h * 4));
    EXPECT_NE(At(pixels, 2 * w, 120, 50), (std::array<int, 3>{0, 0, 0})) << "title bar at twice the size";
    EXPECT_EQ(At(pixels, 2 * w, 60, 25), (std::array<int, 3>{0, 0, 0})) << "above the doubled window";
    EXPECT_EQ(ImGui::GetDrawData()->FramebufferScale.x, scale.x);
    EXPECT_EQ(ImGui::GetDrawData()->FramebufferScale.y, scale.y);
    renderer.Shutdown();
    EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(dir / "hv_imgui.ini"));
    EXPECT_TRUE(log.Errors().empty()) << log.Text();
  }
  sdl::DestroyWindow(window);
  sdl::Quit();
}

// The minimum image count Dear ImGui's Vulkan backend holds: the backend's
// data (1.86) begins with the set-up record it was given and keeps current.
std::uint32_t BackendMinImageCount() {
  const auto* info = static_cast<const ImGui_ImplVulkan_InitInfo*>(ImGui::GetIO().BackendRendererUserData);
  return info != nullptr ? info->MinImageCount : 0;
}

// The overlay's Vulkan backend starts with the swapchain's minimum image
// count, and a swapchain made again with another (the stand-in surface asks
// for two more than the first) gives it that count; it goes on drawing the
// panels.
TEST(ImGuiOverlay, ASwapchainMadeAgainGivesTheBackendItsMinimumImageCount) {
  test::PinLavapipe();
  test::XvfbDisplay display;
  std::string why;
  if (!display.Start(&why)) GTEST_SKIP() << "no virtual X display: " << why;
  ASSERT_NE(test::SharedVulkanContext(&why), nullptr) << why;
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
  ASSERT_TRUE(InitVideoIgnoringDbusLeak()) << sdl::GetError();
  SDL_Window* window = sdl::CreateWindow("Halvane", 320, 200, sdl::kWindowVulkan | sdl::kWindowResizable);
  ASSERT_NE(window, nullptr) << sdl::GetError();
  {
    ErrorLog log;
    Renderer renderer;
    RendererOptions config;
    config.validation = true;
    ASSERT_TRUE(renderer.Init(window, config)) << log.Text();
    ASSERT_TRUE(renderer.imguiReady());
    renderer.SetImGuiLayoutFile({});
    const std::uint32_t first = renderer.VulkanContext().swapchainImageCount;
    EXPECT_EQ(BackendMinImageCount(), std::max(first, 2u)) << "the first swapchain's count from the start";
    const std::uint32_t more = first + 2;
    renderer.createSwapchain = [&](std::uint32_t width, std::uint32_t height, bool vsync, bool hdr) {
      vk::Context& context = renderer.VulkanContext();
      if (!context.CreateSwapchain(width, height, vsync, hdr)) return false;
      context.swapchainImageCount = more;
      return true;
    };
    const auto frame = [&] {
      renderer.ImGuiNewFrame();
      renderer.ImGuiPlatformNewFrame();
      ImGui::NewFrame();
      ProbeWindow();
      ImGui::Render();
      return RenderFrame(renderer, true, true);
    };
    ASSERT_FALSE(frame().empty()) << log.Text();
    EXPECT_NE(BackendMinImageCount(), more) << "not told before the swapchain is made again";
    renderer.RequestOutputRemake();
    ASSERT_FALSE(frame().empty()) << log.Text();
    EXPECT_EQ(BackendMinImageCount(), more);
    int w = 0, h = 0;
    sdl::GetWindowSizeInPixels(window, w, h);
    const std::vector<std::uint8_t> pixels = frame();
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(w * h * 4)) << log.Text();
    EXPECT_NE(At(pixels, w, 60, 25), (std::array<int, 3>{0, 0, 0})) << "the panels are drawn after the change";
    renderer.Shutdown();
    EXPECT_TRUE(log.Errors().empty()) << log.Text();
  }
  sdl::DestroyWindow(window);
  sdl::Quit();
}

}  // namespace
}  // namespace hv
