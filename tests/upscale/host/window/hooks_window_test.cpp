// The upscale host as the hooks of a context with a window on a virtual X
// display (lavapipe, validation on): the XeSS Frame Generation extensions
// are reported unavailable, no present-id without Streamline, and lavapipe's
// one queue family leaves no room for a frame-generation queue.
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

namespace hv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class XDisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    started_ = display_.Start(&why_);
    if (!started_) return;
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    // SDL's video keeps a D-Bus read buffer it never frees; not ours to report.
#ifdef __SANITIZE_ADDRESS__
    __lsan_disable();
#endif
    video_ = sdl::Init(sdl::kInitVideo);
#ifdef __SANITIZE_ADDRESS__
    __lsan_enable();
#endif
    if (!video_) why_ = "SDL video: " + sdl::GetError();
  }
  void TearDown() override {
    if (video_) sdl::Quit();
  }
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

XDisplayEnvironment* gDisplay =
    static_cast<XDisplayEnvironment*>(::testing::AddGlobalTestEnvironment(new XDisplayEnvironment));

TEST(UpscaleHostWindow, SwapchainDeviceGetsNoFrameGenerationQueue) {
  std::string why;
  ASSERT_TRUE(gDisplay->Ready(why)) << why;
  SDL_Window* window = sdl::CreateWindow("hv upscale host test", 320, 240, sdl::kWindowVulkan);
  ASSERT_NE(window, nullptr) << sdl::GetError();
  UpscaleHost host;
  test::LogCapture log;
  {
    test::TestContext t;
    t.context.contextHooks = &host;
    EXPECT_TRUE(t.Create(window));
    EXPECT_TRUE(host.ExtensionEnabled("VK_KHR_swapchain", true));
    EXPECT_FALSE(host.ExtensionEnabled("VK_KHR_present_id", true));
    EXPECT_EQ(host.PresentQueue().family, 0xFFFFFFFFu);
    EXPECT_EQ(host.ImageAcquisitionQueue().family, 0xFFFFFFFFu);
    EXPECT_EQ(host.ComputeQueue().family, 0xFFFFFFFFu);
    for (const std::string& e : t.recorder.Take()) ADD_FAILURE() << "validation: " << e;
    host.Shutdown();
  }
  sdl::DestroyWindow(window);
  EXPECT_THAT(log.LinesStartingWith("upscale: device extension"),
              ElementsAre("upscale: device extension VK_KHR_external_memory_win32 (XeSS Frame Generation) unavailable",
                          "upscale: device extension VK_KHR_external_semaphore_win32 (XeSS Frame Generation) "
                          "unavailable"));
  EXPECT_THAT(log.LinesStartingWith("frame generation queues"), IsEmpty());
}

}  // namespace
}  // namespace hv
