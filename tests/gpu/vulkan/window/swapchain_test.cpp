// The swapchain of a window on a virtual X display: the SDR format and
// present modes chosen on lavapipe, a frame acquired and presented, a
// replacement, HDR asked on a surface without HDR formats, and frame
// generation's hooks making and destroying the swapchain.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "gpu/vulkan/context.h"
#include "platform/sdl.h"
#include "support/gpu/log_capture.h"
#include "support/vulkan/vulkan_context.h"
#include "support/vulkan/xvfb.h"

namespace hv::vk {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// One X server and SDL's video for the whole test program.
class XDisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    started_ = display_.Start(&why_);
    if (!started_) return;
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    // SDL's video opens a D-Bus connection whose read buffer the library
    // never frees; it is not the program's to report.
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

class WindowSwapchain : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(gDisplay->Ready(why)) << why;
    window_ = sdl::CreateWindow("hv swapchain test", 320, 240, sdl::kWindowVulkan);
    ASSERT_NE(window_, nullptr) << sdl::GetError();
  }
  void TearDown() override {
    if (t_) {
      for (const std::string& e : t_->recorder.Take()) ADD_FAILURE() << "validation: " << e;
      t_.reset();
    }
    sdl::DestroyWindow(window_);
  }

  Context& Make(bool hdr, const std::function<void(Context&)>& inputs = {}) {
    t_ = std::make_unique<test::TestContext>();
    if (inputs) inputs(t_->context);
    EXPECT_TRUE(t_->Create(window_, hdr));
    return t_->context;
  }

  // Acquires an image, clears it and presents it.
  void PresentOneFrame(Context& c) {
    VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkSemaphore acquired = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateSemaphore(c.device, &semaphoreInfo, nullptr, &acquired), VK_SUCCESS);
    std::uint32_t index = 0;
    ASSERT_EQ(c.AcquireNextImage(acquired, index), VK_SUCCESS);
    ASSERT_LT(index, c.swapchainImages.size());

    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = c.commandPool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    ASSERT_EQ(vkAllocateCommandBuffers(c.device, &alloc, &cmd), VK_SUCCESS);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &begin);
    auto barrier = [&](VkImageLayout from, VkImageLayout to, VkPipelineStageFlags2 src, VkPipelineStageFlags2 dst,
                       VkAccessFlags2 srcAccess, VkAccessFlags2 dstAccess) {
      VkImageMemoryBarrier2 b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
      b.srcStageMask = src;
      b.srcAccessMask = srcAccess;
      b.dstStageMask = dst;
      b.dstAccessMask = dstAccess;
      b.oldLayout = from;
      b.newLayout = to;
      b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      b.image = c.swapchainImages[index];
      b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      VkDependencyInfo d{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
      d.imageMemoryBarrierCount = 1;
      d.pImageMemoryBarriers = &b;
      vkCmdPipelineBarrier2(cmd, &d);
    };
    barrier(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT,
            VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, 0, VK_ACCESS_2_TRANSFER_WRITE_BIT);
    const VkClearColorValue color{{0.2f, 0.4f, 0.6f, 1.0f}};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cmd, c.swapchainImages[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color, 1, &range);
    barrier(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT,
            VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, 0);
    vkEndCommandBuffer(cmd);

    VkSemaphoreSubmitInfo wait{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
    wait.semaphore = acquired;
    wait.stageMask = VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT;
    VkSemaphoreSubmitInfo signal{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
    signal.semaphore = c.presentSemaphores[index];
    signal.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    VkCommandBufferSubmitInfo commandInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
    commandInfo.commandBuffer = cmd;
    VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
    submit.waitSemaphoreInfoCount = 1;
    submit.pWaitSemaphoreInfos = &wait;
    submit.commandBufferInfoCount = 1;
    submit.pCommandBufferInfos = &commandInfo;
    submit.signalSemaphoreInfoCount = 1;
    submit.pSignalSemaphoreInfos = &signal;
    ASSERT_EQ(vkQueueSubmit2(c.queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);

    VkPresentInfoKHR present{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &c.presentSemaphores[index];
    present.swapchainCount = 1;
    present.pSwapchains = &c.swapchain;
    present.pImageIndices = &index;
    const VkResult presented = c.QueuePresent(present, 1);
    EXPECT_TRUE(presented == VK_SUCCESS || presented == VK_SUBOPTIMAL_KHR) << presented;
    vkQueueWaitIdle(c.queue);
    vkFreeCommandBuffers(c.device, c.commandPool, 1, &cmd);
    vkDestroySemaphore(c.device, acquired, nullptr);
  }

  SDL_Window* window_ = nullptr;
  std::unique_ptr<test::TestContext> t_;
};

TEST_F(WindowSwapchain, SdrFormatPresentModesAndAPresentedFrame) {
  test::LogCapture log;
  Context& c = Make(false, [](Context& c) { c.presentTiming = true; });
  ASSERT_NE(c.surface, VK_NULL_HANDLE);
  EXPECT_FALSE(c.hdrMetadataExt);
  EXPECT_FALSE(c.presentTiming);  // lavapipe cannot time presents: switched off
  EXPECT_THAT(log.Lines(), Contains("vulkan: HDR metadata unavailable: VK_EXT_hdr_metadata missing"));
  EXPECT_THAT(log.Lines(), Contains(StartsWith("vulkan: display timing unavailable: VK_GOOGLE_display_timing missing")));
  // This context's device: the swapchain's extension and the memory
  // budget's, lavapipe offering no other that is asked for. An earlier line
  // may be the test device's first probe, made without a surface, when this
  // test is the first of its process to make a context.
  EXPECT_TRUE(c.memoryBudgetExt);
  const std::vector<std::string> devices = log.LinesStartingWith("start: device (vkCreateDevice on ");
  ASSERT_FALSE(devices.empty());
  EXPECT_THAT(devices.back(), MatchesRegex("start: device \\(vkCreateDevice on llvmpipe .*, 2 extensions\\)"));

  ASSERT_TRUE(c.CreateSwapchain(320, 240, true, false));
  EXPECT_EQ(c.swapchainFormat, VK_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(c.swapchainColorSpace, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR);
  EXPECT_EQ(c.presentMode, VK_PRESENT_MODE_FIFO_KHR);
  EXPECT_EQ(c.swapchainExtent.width, 320u);
  EXPECT_EQ(c.swapchainExtent.height, 240u);
  EXPECT_FALSE(c.swapchainImages.empty());
  EXPECT_EQ(c.swapchainViews.size(), c.swapchainImages.size());
  EXPECT_EQ(c.presentSemaphores.size(), c.swapchainImages.size());
  EXPECT_THAT(log.Lines(), Contains("vulkan: swapchain format 44 color space 0 (SDR)"));
  EXPECT_THAT(log.Lines(), Contains("vulkan: swapchain present mode fifo (v-sync on)"));
  PresentOneFrame(c);

  // Replacing it: v-sync off takes the fastest mode; the old one is gone.
  const VkSwapchainKHR old = c.swapchain;
  ASSERT_TRUE(c.CreateSwapchain(320, 240, false, false));
  EXPECT_NE(c.swapchain, old);
  EXPECT_NE(c.presentMode, VK_PRESENT_MODE_FIFO_KHR);
  EXPECT_THAT(log.Lines(), Contains(MatchesRegex("vulkan: swapchain present mode (immediate|mailbox) \\(v-sync off\\)")));
  PresentOneFrame(c);
  EXPECT_FALSE(c.swapchainRefused);
}

TEST_F(WindowSwapchain, HdrAskedOnASurfaceWithoutHdrFormatsIsSdr) {
  test::LogCapture log;
  Context& c = Make(true);
  ASSERT_TRUE(c.CreateSwapchain(320, 240, true, true));
  EXPECT_EQ(c.swapchainFormat, VK_FORMAT_B8G8R8A8_UNORM);
  EXPECT_THAT(log.Lines(), Contains(AllOf(StartsWith("vulkan: HDR requested; surface formats (format/color space):"),
                                          HasSubstr(" 44/0"))));
  EXPECT_THAT(log.Lines(), Contains("vulkan: Windows HDR for this display: unknown, it reports 0 nits at most"));
  EXPECT_THAT(log.Lines(), Contains("vulkan: swapchain format 44 color space 0 (SDR)"));
  EXPECT_EQ(c.HdrPeakNits(), 1000.0f);
}

// Stands in for the driver's vkCreateSwapchainKHR while alive: refuses the
// first call (without reaching the driver) and notes each call's old
// swapchain.
class RefusingFirstSwapchain {
 public:
  RefusingFirstSwapchain() : real_(std::exchange(vkCreateSwapchainKHR, &Create)) { current_ = this; }
  ~RefusingFirstSwapchain() {
    vkCreateSwapchainKHR = real_;
    current_ = nullptr;
  }
  RefusingFirstSwapchain(const RefusingFirstSwapchain&) = delete;
  RefusingFirstSwapchain& operator=(const RefusingFirstSwapchain&) = delete;

  std::vector<VkSwapchainKHR> oldSwapchains;

 private:
  static VKAPI_ATTR VkResult VKAPI_CALL Create(VkDevice device, const VkSwapchainCreateInfoKHR* info,
                                               const VkAllocationCallbacks* callbacks, VkSwapchainKHR* swapchain) {
    RefusingFirstSwapchain& self = *current_;
    self.oldSwapchains.push_back(info->oldSwapchain);
    if (self.oldSwapchains.size() == 1) return VK_ERROR_OUT_OF_HOST_MEMORY;
    return self.real_(device, info, callbacks, swapchain);
  }

  static inline RefusingFirstSwapchain* current_ = nullptr;
  PFN_vkCreateSwapchainKHR real_;
};

// A refused replacement retired the old swapchain: it is gone with its
// views and semaphores, nothing is acquired from it, and the next attempt
// does not hand it to the driver again.
TEST_F(WindowSwapchain, ARefusedReplacementLeavesNoRetiredSwapchainBehind) {
  Context& c = Make(false);
  ASSERT_TRUE(c.CreateSwapchain(320, 240, true, false));
  test::LogCapture log;
  RefusingFirstSwapchain refusing;
  EXPECT_FALSE(c.CreateSwapchain(320, 240, true, false));
  EXPECT_TRUE(c.swapchainRefused);
  EXPECT_EQ(c.swapchain, VK_NULL_HANDLE);
  EXPECT_THAT(c.swapchainImages, IsEmpty());
  EXPECT_THAT(c.swapchainViews, IsEmpty());
  EXPECT_THAT(c.presentSemaphores, IsEmpty());
  EXPECT_THAT(log.Lines(), Contains("vulkan: vkCreateSwapchainKHR failed: VK_ERROR_OUT_OF_HOST_MEMORY (-1)"));
  std::uint32_t index = 0;
  EXPECT_EQ(c.AcquireNextImage(VK_NULL_HANDLE, index), VK_ERROR_OUT_OF_DATE_KHR);

  ASSERT_TRUE(c.CreateSwapchain(320, 240, true, false));
  ASSERT_EQ(refusing.oldSwapchains.size(), 2u);
  EXPECT_NE(refusing.oldSwapchains[0], VK_NULL_HANDLE);
  EXPECT_EQ(refusing.oldSwapchains[1], VK_NULL_HANDLE);
  EXPECT_FALSE(c.swapchainRefused);
  PresentOneFrame(c);
}

// Stands in for frame generation: makes the swapchain through the driver,
// counting what it is asked.
class CountingHooks : public SwapchainHooks {
 public:
  explicit CountingHooks(VkDevice device) : device_(device) {}
  int created = 0;
  int destroyed = 0;
  VkResult CreateSwapchain(const VkSwapchainCreateInfoKHR& info, VkSwapchainKHR& swapchain) override {
    ++created;
    EXPECT_EQ(info.oldSwapchain, VK_NULL_HANDLE);
    return vkCreateSwapchainKHR(device_, &info, nullptr, &swapchain);
  }
  void DestroySwapchain(VkSwapchainKHR swapchain) override {
    ++destroyed;
    vkDestroySwapchainKHR(device_, swapchain, nullptr);
  }
  VkResult GetSwapchainImages(VkSwapchainKHR swapchain, std::uint32_t& count, VkImage* images) override {
    return vkGetSwapchainImagesKHR(device_, swapchain, &count, images);
  }
  VkResult AcquireNextImage(VkSwapchainKHR swapchain, VkSemaphore semaphore, std::uint32_t& index) override {
    return vkAcquireNextImageKHR(device_, swapchain, UINT64_MAX, semaphore, VK_NULL_HANDLE, &index);
  }
  VkResult QueuePresent(VkQueue queue, const VkPresentInfoKHR& info) override {
    return vkQueuePresentKHR(queue, &info);
  }
  int HookConstant() const override { return 5; }

 private:
  VkDevice device_;
};

TEST_F(WindowSwapchain, FrameGenerationHooksMakeAndDestroyTheirSwapchain) {
  Context& c = Make(true);
  ASSERT_TRUE(c.CreateSwapchain(320, 240, true, false));  // the driver's own
  CountingHooks hooks(c.device);
  c.frameGenerationHooks = &hooks;
  test::LogCapture log;
  ASSERT_TRUE(c.CreateSwapchain(320, 240, true, true));
  EXPECT_EQ(hooks.created, 1);
  EXPECT_EQ(hooks.destroyed, 0);  // the old swapchain was the driver's
  EXPECT_EQ(c.activeSwapchainHooks, &hooks);
  EXPECT_THAT(log.Lines(), Contains(StartsWith("vulkan: HDR requested, but frame generation's swapchain is SDR only;")));
  PresentOneFrame(c);
  // Frame generation stops: the next swapchain is the driver's again and the
  // hooks' one goes through them.
  c.frameGenerationHooks = nullptr;
  ASSERT_TRUE(c.CreateSwapchain(320, 240, true, false));
  EXPECT_EQ(hooks.destroyed, 1);
  EXPECT_EQ(c.activeSwapchainHooks, nullptr);
}

// Frame generation's swapchain whose images cannot be listed: the swapchain
// is of no use, so creation fails and leaves none behind.
class ImagelessHooks : public CountingHooks {
 public:
  using CountingHooks::CountingHooks;
  VkResult GetSwapchainImages(VkSwapchainKHR, std::uint32_t& count, VkImage*) override {
    count = 0;
    return VK_ERROR_OUT_OF_HOST_MEMORY;
  }
};

TEST_F(WindowSwapchain, ASwapchainWithoutImagesIsAFailure) {
  Context& c = Make(false);
  ImagelessHooks hooks(c.device);
  c.frameGenerationHooks = &hooks;
  test::LogCapture log;
  EXPECT_FALSE(c.CreateSwapchain(320, 240, true, false));
  EXPECT_EQ(hooks.created, 1);
  EXPECT_EQ(hooks.destroyed, 1);
  EXPECT_EQ(c.swapchain, VK_NULL_HANDLE);
  EXPECT_EQ(c.activeSwapchainHooks, nullptr);
  EXPECT_THAT(c.swapchainImages, IsEmpty());
  EXPECT_THAT(c.swapchainViews, IsEmpty());
  EXPECT_THAT(c.presentSemaphores, IsEmpty());
  EXPECT_THAT(log.Lines(), Contains("vulkan: vkGetSwapchainImagesKHR failed: VK_ERROR_OUT_OF_HOST_MEMORY (-1)"));
  // Without the hooks the next one is the driver's and usable.
  c.frameGenerationHooks = nullptr;
  ASSERT_TRUE(c.CreateSwapchain(320, 240, true, false));
  EXPECT_FALSE(c.swapchainImages.empty());
  PresentOneFrame(c);
}

}  // namespace
}  // namespace hv::vk
