// The upscale host as the hooks of a context with a window on a virtual X
// display (lavapipe, validation on): the XeSS Frame Generation extensions
// are reported unavailable, no present-id without Streamline, and lavapipe's
// one queue family leaves no room for a frame-generation queue; XeSS Frame
// Generation past the Windows build (a seam) asks the host and ends at the
// missing extension with a window, at the window without one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/sdl.h"
#include "support/common/log_capture.h"
#include "support/vulkan/vulkan_context.h"
#include "support/vulkan/xvfb.h"
#include "upscale/host/upscale_host.h"
#include "upscale/vendors/xefg_frame_generation.h"

namespace hv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// GoogleTest runs SetUp once before the first test and TearDown after the last, so the tests share
// one display and one SDL video session. A failed start is not asserted here. It is kept in the
// fields, and a test that needs the display learns of it through Ready.
class XDisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    started_ = display_.Start(&why_);
    // Leaves video_ false, so TearDown does not call Quit for an SDL that was never initialised.
    if (!started_) return;
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    // SDL's video keeps a D-Bus read buffer it never frees; not ours to report.
#ifdef __SANITIZE_ADDRESS__
    __lsan_disable();
#endif
    // SDL picks its video driver during initialisation, so the environment variable has to be set
    // before this call.
    video_ = sdl::Init(sdl::kInitVideo);
#ifdef __SANITIZE_ADDRESS__
    // Must pair with the disable above, or later allocations on this thread would also be left out
    // of the leak report.
    __lsan_enable();
#endif
    if (!video_) why_ = "SDL video: " + sdl::GetError();
  }
  void TearDown() override {
    if (video_) sdl::Quit();
  }
  // Writes why on success too, so only the return value tells whether the display and SDL video
  // are both up.
  bool Ready(std::string& why) const {
    why = why_;
    return started_ && video_;
  }

 private:
  test::XvfbDisplay display_;
  bool started_ = false;
  bool video_ = false;
  std::string why_;
};

// Registered during static initialisation, before the tests run. GoogleTest owns the object and
// deletes it, so this pointer must never be deleted here.
XDisplayEnvironment* gDisplay =
    static_cast<XDisplayEnvironment*>(::testing::AddGlobalTestEnvironment(new XDisplayEnvironment));

TEST(UpscaleHostWindow, SwapchainDeviceGetsNoFrameGenerationQueue) {
  std::string why;
  ASSERT_TRUE(gDisplay->Ready(why)) << why;
  SDL_Window* window = sdl::CreateWindow("hv upscale host test", 320, 240, sdl::kWindowVulkan);
  ASSERT_NE(window, nullptr) << sdl::GetError();
  UpscaleHost host;
  // Opened before the context exists, so that the lines logged while the device is created are
  // captured.
  test::LogCapture log;
  {
    // The inner scope destroys the context before its window, while the host that contextHooks
    // points to outlives both.
    test::TestContext t;
    t.context.contextHooks = &host;
    EXPECT_TRUE(t.Create(window));
    EXPECT_TRUE(host.ExtensionEnabled("VK_KHR_swapchain", true));
    EXPECT_FALSE(host.ExtensionEnabled("VK_KHR_present_id", true));
    // The largest 32-bit value cannot be a real family index here: with a single queue family the
    // only valid index is 0.
    EXPECT_EQ(host.PresentQueue().family, 0xFFFFFFFFu);
    EXPECT_EQ(host.ImageAcquisitionQueue().family, 0xFFFFFFFFu);
    EXPECT_EQ(host.ComputeQueue().family, 0xFFFFFFFFu);
    // Each recorded validation message becomes its own failure, so one run shows them all.
    for (const std::string& e : t.recorder.Take()) ADD_FAILURE() << "validation: " << e;
    // Called while the context is still alive, because the host itself is destroyed only after it.
    host.Shutdown();
  }
  sdl::DestroyWindow(window);
  // ElementsAre wants exactly these two lines in this order, so an extra, repeated or reordered
  // extension line fails too.
  EXPECT_THAT(log.LinesStartingWith("upscale: device extension"),
              ElementsAre("upscale: device extension VK_KHR_external_memory_win32 (XeSS Frame Generation) unavailable",
                          "upscale: device extension VK_KHR_external_semaphore_win32 (XeSS Frame Generation) "
                          "unavailable"));
  EXPECT_THAT(log.LinesStartingWith("frame generation queues"), IsEmpty());
}

// The host's XeSS Frame Generation with only the Windows build stood in for.
void MakeXefgPastTheBuild(UpscaleHost& host) {
  // The maker is stored in the host and captures that same host by reference, as does the
  // extension query below. The host must therefore stay at its address for as long as either can
  // be called.
  host.makers.xefg = [&host](vk::Context& context) -> std::unique_ptr<FrameGeneration> {
    XefgHostQueries queries;
    queries.deviceExtensionEnabled = [&host](std::string_view name) { return host.ExtensionEnabled(name, true); };
    XefgBridgeSeams seams;
    // Replaces only the build number. The extension answer still comes from the real host, so the
    // result depends on the device actually created.
    seams.windowsBuild = [] { return 19045u; };
    return MakeXefgFrameGenerationWith(context, std::move(queries), std::move(seams));
  };
}

TEST(UpscaleHostWindow, XessFrameGenerationEndsAtTheMissingInteropExtension) {
  std::string why;
  ASSERT_TRUE(gDisplay->Ready(why)) << why;
  SDL_Window* window = sdl::CreateWindow("hv upscale host test", 320, 240, sdl::kWindowVulkan);
  ASSERT_NE(window, nullptr) << sdl::GetError();
  UpscaleHost host;
  // The maker has to be in place before GetXefgFrameGeneration is called below.
  MakeXefgPastTheBuild(host);
  test::LogCapture log;
  {
    test::TestContext t;
    t.context.contextHooks = &host;
    EXPECT_TRUE(t.Create(window));
    FrameGeneration* fg = host.GetXefgFrameGeneration();
    // An unavailable frame generation is still an object, not null: the refusal and its reason
    // come from CheckAvailable.
    ASSERT_NE(fg, nullptr);
    std::string reason;
    EXPECT_FALSE(fg->CheckAvailable(reason));
    // Both interop extensions are unavailable, yet the reason names only the memory one.
    EXPECT_EQ(reason,
              "the graphics driver cannot share images or fences between Vulkan and DirectX 12 "
              "(VK_KHR_external_memory_win32 missing)");
    for (const std::string& e : t.recorder.Take()) ADD_FAILURE() << "validation: " << e;
    host.Shutdown();
  }
  sdl::DestroyWindow(window);
  EXPECT_THAT(log.LinesStartingWith("upscale: device extension"),
              ElementsAre("upscale: device extension VK_KHR_external_memory_win32 (XeSS Frame Generation) unavailable",
                          "upscale: device extension VK_KHR_external_semaphore_win32 (XeSS Frame Generation) "
                          "unavailable"));
  // The reason is logged as a single line with the same text CheckAvailable returned, after the
  // feature's name.
  EXPECT_THAT(log.LinesStartingWith("frame generation: Intel XeSS"),
              ElementsAre("frame generation: Intel XeSS Frame Generation unavailable: the graphics driver cannot "
                          "share images or fences between Vulkan and DirectX 12 (VK_KHR_external_memory_win32 "
                          "missing)"));
}

// Needs neither the X display nor SDL, so it does not ask Ready and can pass where the virtual
// display fails to start.
TEST(UpscaleHostWindow, HeadlessXessFrameGenerationNeedsAWindow) {
  UpscaleHost host;
  MakeXefgPastTheBuild(host);
  test::LogCapture log;
  {
    test::TestContext t;
    t.context.contextHooks = &host;
    // Create without a window makes the context headless, which turns the reason from the missing
    // extension into the missing window.
    EXPECT_TRUE(t.Create());
    FrameGeneration* fg = host.GetXefgFrameGeneration();
    ASSERT_NE(fg, nullptr);
    std::string reason;
    EXPECT_FALSE(fg->CheckAvailable(reason));
    EXPECT_EQ(reason, "needs a window");
    host.Shutdown();
  }
  EXPECT_THAT(log.LinesStartingWith("frame generation: Intel XeSS"),
              ElementsAre("frame generation: Intel XeSS Frame Generation unavailable: needs a window"));
}

}  // namespace
}  // namespace hv
