// The renderer's frame from BeginFrame to present on lavapipe with the
// validation layer: headless frames, the render size and its remakes, the
// retry after a failed remake (injected clock), the slow-call warning, the
// upscale split and the inert MetalFX paths; with a window on a virtual X
// display the swapchain remakes, the frame-start and refusal hooks, the
// diagnostics' presents and the window's pixels read back from the X server.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/crash/error_box.h"
#include "gpu/vk/check.h"
#include "platform/sdl.h"
#include "platform/sdl_display.h"
#include "render/output/renderer.h"
#include "render/scene/layer_diagnostics.h"
#include "support/common/log_capture.h"
#include "support/vulkan/vulkan_context.h"
#include "support/vulkan/x11_window.h"
#include "support/vulkan/xvfb.h"
#include "upscale/host/upscale_host.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace hv {
namespace {

class Log : public test::LogCapture {
 public:
  bool Has(std::string_view text) const { return Text().find(text) != std::string::npos; }
  std::vector<std::string> Validation() const {
    std::vector<std::string> out;
    for (const std::string& line : Lines()) {
      if (line.find("VUID") != std::string::npos || line.find("Validation Error") != std::string::npos) {
        out.push_back(line);
      }
    }
    return out;
  }
};

RendererOptions Headless(std::uint32_t w, std::uint32_t h) {
  RendererOptions options;
  options.headless = true;
  options.validation = true;
  options.targetSize = {w, h};
  return options;
}

// Init on lavapipe; the picture without the frame loop's tint (which would
// cover it in black until the loop sets it).
bool InitVulkan(Renderer& renderer, SDL_Window* window, const RendererOptions& options) {
  renderer.VulkanContext().contextHooks = &UpscaleHost::Instance();
  renderer.environment = [](const char*) -> const char* { return nullptr; };
  renderer.screenTint = {0.0f, 0.0f, 0.0f, 0.0f};
  return renderer.Init(window, options);
}

// A clock the test moves: every reading advances it by `step` ns.
struct TestClock {
  std::int64_t now = 1'000'000'000;
  std::int64_t step = 0;
  std::function<std::int64_t()> Fn() {
    return [this] {
      const std::int64_t t = now;
      now += step;
      return t;
    };
  }
};

// Clears `rect` of the open frame's scene colour to `colour`.
void Fill(Renderer& renderer, const gpu::Rect2D& rect, const gpu::ClearColorValue& colour) {
  const gpu::PassColorTarget target{&renderer.sceneColour, gpu::kLoadOpClear, colour};
  renderer.commandList()->BeginPass(rect, std::span(&target, 1), nullptr, false, gpu::kLoadOpLoad);
  renderer.commandList()->EndRendering();
}

// Four quadrants: red, green / blue, white.
void Quadrants(Renderer& renderer) {
  const std::uint32_t w = renderer.sceneColour.width / 2;
  const std::uint32_t h = renderer.sceneColour.height / 2;
  Fill(renderer, {0, 0, w, h}, {{1.0f, 0.0f, 0.0f, 1.0f}});
  Fill(renderer, {static_cast<std::int32_t>(w), 0, w, h}, {{0.0f, 1.0f, 0.0f, 1.0f}});
  Fill(renderer, {0, static_cast<std::int32_t>(h), w, h}, {{0.0f, 0.0f, 1.0f, 1.0f}});
  Fill(renderer, {static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), w, h}, {{1.0f, 1.0f, 1.0f, 1.0f}});
}

// The colour a quadrant picture has at (x, y) of a w x h picture.
std::array<int, 3> QuadrantAt(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  const bool right = x >= w / 2;
  const bool bottom = y >= h / 2;
  if (!bottom) return right ? std::array<int, 3>{0, 255, 0} : std::array<int, 3>{255, 0, 0};
  return right ? std::array<int, 3>{255, 255, 255} : std::array<int, 3>{0, 0, 255};
}

class FrameLoop : public testing::Test {
 protected:
  void SetUp() override {
    test::PinLavapipe();
    std::string why;
    ASSERT_NE(test::SharedVulkanContext(&why), nullptr) << why;
  }
};

TEST_F(FrameLoop, HeadlessFramesNeverAcquireAndLandInTheCaptureImage) {
  Log log;
  Renderer renderer;
  TestClock clock;
  clock.step = 1'000'000;  // 1 ms per reading
  renderer.clock = clock.Fn();
  ASSERT_TRUE(InitVulkan(renderer, nullptr, Headless(320, 180))) << log.Text();
  EXPECT_EQ(renderer.commandList(), nullptr);
  renderer.EndFrame(false);  // nothing open: nothing happens
  EXPECT_EQ(renderer.counts.submissions, 0u);
  for (std::uint32_t frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(renderer.slotIndex, frame % 2) << frame;
    renderer.grain[0] = 0.5f;
    ASSERT_TRUE(renderer.BeginFrame(true)) << log.Text();  // no window: a headless frame
    EXPECT_FALSE(renderer.presentThisFrame);
    EXPECT_EQ(renderer.grain[0], 0.0f) << "cleared at every begin";
    EXPECT_EQ(renderer.frameCount, frame + 1);
    ASSERT_NE(renderer.commandList(), nullptr);
    EXPECT_EQ(renderer.sceneColour.layout, static_cast<std::uint32_t>(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL));
    EXPECT_EQ(renderer.captureValid, frame > 0);
    renderer.EndFrame(false);
    EXPECT_TRUE(renderer.captureValid);
    EXPECT_EQ(renderer.commandList(), nullptr);
    // Fence wait, Reflex sleep, the end's recording and the submit are
    // measured; a headless frame acquires and presents nothing.
    for (std::size_t i : {0u, 1u, 3u, 4u}) EXPECT_GT(renderer.timings[i], 0.0f) << "timing " << i;
    EXPECT_EQ(renderer.timings[2], 0.0f);
    EXPECT_EQ(renderer.timings[5], 0.0f);
  }
  EXPECT_EQ(renderer.slotIndex, 1u);
  EXPECT_EQ(renderer.counts.acquires, 0u);
  EXPECT_EQ(renderer.counts.presents, 0u);
  // With the MetalFX hooks empty: one submission a frame, no CPU wait.
  EXPECT_EQ(renderer.counts.submissions, 3u);
  EXPECT_EQ(renderer.counts.cpuWaits, 0u);

  renderer.device()->WaitIdle();
  std::vector<std::uint8_t> scene;
  ASSERT_TRUE(renderer.device()->ReadImage(renderer.sceneColour, scene));
  std::vector<std::uint8_t> capture;
  const gpu::RenderTarget captureTarget{renderer.captureImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                        VK_IMAGE_ASPECT_COLOR_BIT};
  ASSERT_TRUE(renderer.device()->ReadImage(captureTarget, capture));
  ASSERT_EQ(scene.size(), 320u * 180u * 4u);
  ASSERT_EQ(capture.size(), scene.size());
  for (std::size_t i = 0; i < scene.size(); i += 4) {
    ASSERT_EQ(scene[i] | scene[i + 1] | scene[i + 2], 0) << "pixel " << i / 4;
    ASSERT_EQ(scene[i + 3], 255) << "pixel " << i / 4;
  }
  EXPECT_EQ(capture, scene);
  renderer.Shutdown();
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
}

TEST_F(FrameLoop, HeadlessPictureIsTheScene) {
  Log log;
  Renderer renderer;
  ASSERT_TRUE(InitVulkan(renderer, nullptr, Headless(64, 36))) << log.Text();
  ASSERT_TRUE(renderer.BeginFrame(false));
  Quadrants(renderer);
  renderer.EndFrame(false);
  renderer.device()->WaitIdle();
  std::vector<std::uint8_t> capture;
  ASSERT_TRUE(renderer.device()->ReadImage(
      gpu::RenderTarget{renderer.captureImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT},
      capture));
  for (std::uint32_t y = 0; y < 36; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) {
      const std::uint8_t* p = &capture[(y * 64 + x) * 4];
      ASSERT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), QuadrantAt(x, y, 64, 36)) << x << "," << y;
    }
  }
  renderer.Shutdown();
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
}

TEST_F(FrameLoop, RenderSizeRemakesTheTargetsOnceAndZeroFollowsTheOptions) {
  Log log;
  Renderer renderer;
  ASSERT_TRUE(InitVulkan(renderer, nullptr, Headless(320, 180))) << log.Text();
  struct Step {
    std::array<std::uint32_t, 2> renderSize;
    std::uint32_t width, height;
    bool remade;
  };
  for (const Step& s : {Step{{160, 90}, 160, 90, true}, Step{{160, 90}, 160, 90, false},
                        Step{{0, 0}, 320, 180, true}, Step{{0, 90}, 320, 180, false}}) {
    renderer.renderSize = s.renderSize;
    const std::uint64_t idle = renderer.counts.idleWaits;
    ASSERT_TRUE(renderer.BeginFrame(false)) << log.Text();
    renderer.EndFrame(false);
    const std::string what = std::to_string(s.renderSize[0]) + "x" + std::to_string(s.renderSize[1]);
    EXPECT_EQ(renderer.counts.idleWaits - idle, s.remade ? 1u : 0u) << what;
    const gpu::ImageResource* images[] = {&renderer.sceneColour, &renderer.captureImage, &renderer.compositeTarget,
                                          &renderer.uiLayer};
    for (const gpu::ImageResource* image : images) {
      EXPECT_EQ(image->width, s.width) << what;
      EXPECT_EQ(image->height, s.height) << what;
    }
  }
  EXPECT_EQ(log.LinesStartingWith("renderer: render size"),
            (std::vector<std::string>{"renderer: render size 160x90"}));
  renderer.Shutdown();
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
}

// Three frames at a render size of 160 x 90 with HV_TEST_REMAKE_TARGETS
// "2"; ends the process with 0 when all began.
[[noreturn]] void TestRemakeFrames() {
  ::setenv("HV_TEST_REMAKE_TARGETS", "2", 1);
  Renderer renderer;
  if (!InitVulkan(renderer, nullptr, Headless(320, 180))) std::_Exit(2);
  renderer.renderSize = {160, 90};
  for (int i = 0; i < 3; ++i) {
    if (!renderer.BeginFrame(false)) std::_Exit(3);
    renderer.EndFrame(false);
  }
  renderer.Shutdown();
  std::_Exit(0);
}

// The test-remake switch is read once per process: the case runs in a
// process of its own.
TEST_F(FrameLoop, TestRemakeAtTheListedFrameWithARenderSize) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(TestRemakeFrames(), testing::ExitedWithCode(0),
      R"(renderer: render size 160x90.*\n.*renderer: test remake of the output targets \(HV_TEST_REMAKE_TARGETS\) at frame 2: scene colour view 0x[0-9a-f]+ -> 0x[0-9a-f]+)");
}

TEST_F(FrameLoop, AFailedRemakeHoldsFramesOffForOneSecond) {
  Log log;
  Renderer renderer;
  TestClock clock;
  renderer.clock = clock.Fn();
  ASSERT_TRUE(InitVulkan(renderer, nullptr, Headless(320, 180))) << log.Text();
  vk::Context& context = renderer.VulkanContext();
  renderer.renderSize = {160, 90};
  ASSERT_TRUE(context.SetAllocationFailureInjection("1+"));
  EXPECT_FALSE(renderer.BeginFrame(false));
  EXPECT_TRUE(renderer.remakeFailed);
  EXPECT_EQ(renderer.retryAt, clock.now + 1'000'000'000);
  context.SetAllocationFailureInjection("0");
  const std::uint64_t idle = renderer.counts.idleWaits;
  clock.now += 999'000'000;
  EXPECT_FALSE(renderer.BeginFrame(false)) << "0.999 s later";
  EXPECT_EQ(renderer.counts.idleWaits, idle) << "not tried yet";
  clock.now += 1'000'000;
  ASSERT_TRUE(renderer.BeginFrame(false)) << log.Text();
  EXPECT_FALSE(renderer.remakeFailed);
  EXPECT_EQ(renderer.sceneColour.width, 160u);
  renderer.EndFrame(false);
  EXPECT_TRUE(log.Has("renderer: output targets made again at 160x90")) << log.Text();
  renderer.Shutdown();
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
}

TEST(RendererSlowCall, OnlySlowCallsAndLostDevicesAreLoggedAtMostTwentyTimes) {
  Log log;
  Renderer renderer;
  renderer.frameCount = 7;
  struct Case {
    const char* name;
    VkResult result;
    double ms;
    const char* line;  // null: nothing
  };
  const Case cases[] = {
      {"frame fence wait", VK_SUCCESS, 1500.0,
       "renderer: frame fence wait returned VK_SUCCESS after 1.500 s (window flags 0x0, frame 7)"},
      {"frame fence wait", VK_SUCCESS, 999.0, nullptr},
      {"swapchain acquire", VK_ERROR_DEVICE_LOST, 1.0,
       "renderer: swapchain acquire returned VK_ERROR_DEVICE_LOST after 0.001 s (window flags 0x0, frame 7)"},
  };
  for (const Case& c : cases) {
    const std::size_t before = log.Lines("warn").size();
    renderer.LogSlowCall(c.name, c.result, c.ms);
    const std::vector<std::string> warns = log.Lines("warn");
    if (c.line == nullptr) {
      EXPECT_EQ(warns.size(), before) << c.ms;
    } else {
      ASSERT_EQ(warns.size(), before + 1) << c.ms;
      EXPECT_EQ(warns.back(), c.line);
    }
  }
  for (int i = 0; i < 19; ++i) renderer.LogSlowCall("present", VK_SUCCESS, 2000.0);
  EXPECT_EQ(renderer.slowCallLogs, 20u);
  const std::size_t before = log.Lines("warn").size();
  renderer.LogSlowCall("present", VK_SUCCESS, 2000.0);
  EXPECT_EQ(log.Lines("warn").size(), before) << "the 21st slow call";
  renderer.LogSlowCall("present", VK_ERROR_DEVICE_LOST, 1.0);
  EXPECT_EQ(log.Lines("warn").size(), before + 1) << "a lost device after 20";
}

TEST_F(FrameLoop, SplitForUpscaleAnswersFalseWithoutWhatItNeeds) {
  Log log;
  Renderer renderer;
  ASSERT_TRUE(InitVulkan(renderer, nullptr, Headless(64, 64))) << log.Text();
  const VkDevice device = renderer.VulkanContext().device;
  VkSemaphoreTypeCreateInfo type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
  type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  info.pNext = &type;
  VkSemaphore timeline = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateSemaphore(device, &info, nullptr, &timeline), VK_SUCCESS);

  EXPECT_FALSE(renderer.SplitForUpscale(timeline, 1, timeline, 1)) << "no open frame";
  ASSERT_TRUE(renderer.BeginFrame(false));
  EXPECT_FALSE(renderer.SplitForUpscale(VK_NULL_HANDLE, 1, timeline, 1));
  EXPECT_FALSE(renderer.SplitForUpscale(timeline, 0, timeline, 1));
  EXPECT_FALSE(renderer.SplitForUpscale(timeline, 1, VK_NULL_HANDLE, 1));
  EXPECT_FALSE(renderer.SplitForUpscale(timeline, 1, timeline, 0));
  EXPECT_EQ(renderer.counts.submissions, 0u) << "nothing was done";
  ASSERT_TRUE(renderer.SplitForUpscale(timeline, 1, timeline, 1)) << log.Text();
  EXPECT_EQ(renderer.frameCommands, renderer.slots[renderer.slotIndex].commands[1]);
  EXPECT_FALSE(renderer.SplitForUpscale(timeline, 2, timeline, 2)) << "a split is pending";
  renderer.EndFrame(false);
  EXPECT_EQ(renderer.counts.submissions, 2u);
  EXPECT_EQ(renderer.counts.cpuWaits, 1u) << "the upscale wait";
  EXPECT_EQ(renderer.upscaleWaitSemaphore, VK_NULL_HANDLE);
  renderer.device()->WaitIdle();
  vkDestroySemaphore(device, timeline, nullptr);
  renderer.Shutdown();
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
}

// A resume buffer that does not begin: the frame's list is gone, nothing
// more is recorded or submitted but the fence, and later frames go on.
TEST_F(FrameLoop, ASplitThatCannotResumeLeavesNothingToRecordInto) {
  Log log;
  Renderer renderer;
  ASSERT_TRUE(InitVulkan(renderer, nullptr, Headless(64, 64))) << log.Text();
  const VkDevice device = renderer.VulkanContext().device;
  VkSemaphoreTypeCreateInfo type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
  type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  info.pNext = &type;
  VkSemaphore timeline = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateSemaphore(device, &info, nullptr, &timeline), VK_SUCCESS);
  bool dropped = false;
  renderer.frameDropped = [&dropped](std::uint32_t) { dropped = true; };
  ASSERT_TRUE(renderer.BeginFrame(false));
  const VkCommandBuffer resume = renderer.slots[renderer.slotIndex].commands[1];
  renderer.beginCommands = [resume](VkCommandBuffer commands) {
    if (commands == resume) return VK_ERROR_OUT_OF_HOST_MEMORY;
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    return vkBeginCommandBuffer(commands, &begin);
  };
  EXPECT_FALSE(renderer.SplitForUpscale(timeline, 1, timeline, 1));
  EXPECT_TRUE(log.Has("renderer: the upscale split could not begin the resume command buffer "
                      "(VK_ERROR_OUT_OF_HOST_MEMORY)"))
      << log.Text();
  EXPECT_EQ(renderer.commandList(), nullptr);
  EXPECT_EQ(renderer.frameCommands, VK_NULL_HANDLE);
  renderer.EndFrame(false);
  EXPECT_FALSE(renderer.lastFrameSubmitted) << "its commands never went in";
  EXPECT_FALSE(dropped) << "the split's half, with the scene's commands, went in";
  EXPECT_EQ(renderer.counts.submissions, 2u) << "the split's half, then only the fence";
  EXPECT_EQ(renderer.counts.cpuWaits, 0u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(renderer.BeginFrame(false)) << i;
    renderer.EndFrame(false);
  }
  renderer.device()->WaitIdle();
  vkDestroySemaphore(device, timeline, nullptr);
  renderer.Shutdown();
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
}

// Whether the last frame went to the queue: a refused submit says so, and
// the next frame that goes in says so again.
TEST_F(FrameLoop, AFrameTheQueueRefusesIsReportedNotSubmitted) {
  Log log;
  Renderer renderer;
  ASSERT_TRUE(InitVulkan(renderer, nullptr, Headless(64, 64))) << log.Text();
  std::vector<std::uint32_t> dropped;
  renderer.frameDropped = [&dropped](std::uint32_t slot) { dropped.push_back(slot); };
  EXPECT_FALSE(renderer.lastFrameSubmitted) << "no frame yet";
  ASSERT_TRUE(renderer.BeginFrame(false)) << log.Text();
  renderer.EndFrame(false);
  EXPECT_TRUE(renderer.lastFrameSubmitted) << log.Text();
  EXPECT_TRUE(dropped.empty());
  bool refuse = true;
  renderer.queueSubmit = [&](const VkSubmitInfo& submit, VkFence fence) {
    if (refuse) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    return vkQueueSubmit(renderer.VulkanContext().queue, 1, &submit, fence);
  };
  ASSERT_TRUE(renderer.BeginFrame(false)) << log.Text();
  renderer.EndFrame(false);
  EXPECT_FALSE(renderer.lastFrameSubmitted);
  EXPECT_TRUE(log.Has("renderer: the frame could not be submitted (VK_ERROR_OUT_OF_DEVICE_MEMORY)")) << log.Text();
  EXPECT_EQ(dropped, (std::vector<std::uint32_t>{1})) << "the refused frame's slot";
  refuse = false;
  ASSERT_TRUE(renderer.BeginFrame(false)) << log.Text();
  renderer.EndFrame(false);
  EXPECT_TRUE(renderer.lastFrameSubmitted) << log.Text();
  EXPECT_EQ(dropped.size(), 1u);
  renderer.queueSubmit = nullptr;
  renderer.Shutdown();
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
}

// A frame-fence wait that fails without a lost device (out of memory) says
// nothing of whether the slot's last frame is done: the device is waited
// for before the slot's pool and fence are used again, and the frames go on.
TEST_F(FrameLoop, AFailedFrameFenceWaitWaitsForTheDeviceBeforeTheSlotIsUsed) {
  Log log;
  Renderer renderer;
  ASSERT_TRUE(InitVulkan(renderer, nullptr, Headless(64, 64))) << log.Text();
  const VkDevice device = renderer.VulkanContext().device;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(renderer.BeginFrame(false)) << log.Text();
    renderer.EndFrame(false);
  }
  int refusals = 1;
  renderer.waitFrameFence = [&](VkFence fence) {
    if (refusals > 0) {
      --refusals;
      return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    return vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX);
  };
  // The slot's buffer begins only once its last frame is done.
  const VkFence slotFence = renderer.slots[renderer.slotIndex].frameFence;
  VkResult fenceAtBegin = VK_NOT_READY;
  renderer.beginCommands = [&](VkCommandBuffer commands) {
    fenceAtBegin = vkGetFenceStatus(device, slotFence);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    return vkBeginCommandBuffer(commands, &begin);
  };
  const std::uint64_t idle = renderer.counts.idleWaits;
  ASSERT_TRUE(renderer.BeginFrame(false)) << log.Text();
  EXPECT_EQ(refusals, 0);
  EXPECT_EQ(renderer.counts.idleWaits, idle + 1);
  EXPECT_EQ(fenceAtBegin, VK_SUCCESS);
  EXPECT_EQ(log.Lines("error"), (std::vector<std::string>{"renderer: waiting for the slot's last frame failed "
                                                          "(VK_ERROR_OUT_OF_DEVICE_MEMORY); the device is waited for"}))
      << log.Text();
  renderer.EndFrame(false);
  EXPECT_TRUE(renderer.lastFrameSubmitted) << log.Text();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(renderer.BeginFrame(false)) << log.Text();
    renderer.EndFrame(false);
  }
  EXPECT_EQ(renderer.counts.idleWaits, idle + 1) << "only after the failed wait";
  renderer.waitFrameFence = nullptr;
  renderer.beginCommands = nullptr;
  renderer.Shutdown();
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
}

// A refused submit whose slot fence cannot be made again (out of memory, as
// likely then as the refusal): no null handle is waited on or submitted
// with; the slot's frames are skipped until its fence and semaphore are
// made, and the frames go on from there.
TEST_F(FrameLoop, ASlotWhoseFenceCannotBeMadeAgainIsSkippedUntilItIs) {
  Log log;
  Renderer renderer;
  ASSERT_TRUE(InitVulkan(renderer, nullptr, Headless(64, 64))) << log.Text();
  const VkDevice device = renderer.VulkanContext().device;
  ASSERT_TRUE(renderer.BeginFrame(false)) << log.Text();
  renderer.EndFrame(false);
  const std::uint32_t refused = renderer.slotIndex;
  bool refuse = true;
  renderer.queueSubmit = [&](const VkSubmitInfo& submit, VkFence fence) {
    if (std::exchange(refuse, false)) return VK_ERROR_OUT_OF_HOST_MEMORY;
    return vkQueueSubmit(renderer.VulkanContext().queue, 1, &submit, fence);
  };
  int fenceFailures = 2;
  renderer.createFrameFence = [&](VkFence& fence) {
    if (fenceFailures > 0) {
      --fenceFailures;
      return VK_ERROR_OUT_OF_HOST_MEMORY;
    }
    VkFenceCreateInfo info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    return vkCreateFence(device, &info, nullptr, &fence);
  };
  ASSERT_TRUE(renderer.BeginFrame(false)) << log.Text();
  renderer.EndFrame(false);
  EXPECT_FALSE(renderer.lastFrameSubmitted);
  EXPECT_EQ(fenceFailures, 1);
  EXPECT_NE(renderer.slots[refused].frameFence, VK_NULL_HANDLE);
  EXPECT_NE(renderer.slots[refused].imageAcquired, VK_NULL_HANDLE);
  ASSERT_NE(renderer.slotIndex, refused);
  ASSERT_TRUE(renderer.BeginFrame(false)) << "the other slot is whole: " << log.Text();
  renderer.EndFrame(false);
  ASSERT_EQ(renderer.slotIndex, refused);
  EXPECT_FALSE(renderer.BeginFrame(false)) << "its fence still cannot be made";
  EXPECT_EQ(fenceFailures, 0);
  ASSERT_TRUE(renderer.BeginFrame(false)) << "made whole: " << log.Text();
  renderer.EndFrame(false);
  EXPECT_TRUE(renderer.lastFrameSubmitted) << log.Text();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(renderer.BeginFrame(false)) << log.Text();
    renderer.EndFrame(false);
  }
  const std::vector<std::string> errors{
      "renderer: the frame could not be submitted (VK_ERROR_OUT_OF_HOST_MEMORY)",
      "renderer: the frame fence could not be made again (VK_ERROR_OUT_OF_HOST_MEMORY); the slot's frames are "
      "skipped until it is"};
  EXPECT_EQ(log.Lines("error"), errors)
      << "logged once for the two tries: " << log.Text();
  renderer.queueSubmit = nullptr;
  renderer.createFrameFence = nullptr;
  renderer.Shutdown();
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
}

TEST(LetterboxRect, FitsThePictureAndCentresIt) {
  struct Case {
    std::uint32_t W, H, w, h;
    gpu::Rect2D rect;
  };
  for (const Case& c : {Case{2560, 1440, 1920, 1080, {0, 0, 2560, 1440}}, Case{1920, 1200, 1920, 1080, {0, 60, 1920, 1080}},
                        Case{400, 300, 320, 180, {0, 37, 400, 225}}, Case{320, 180, 320, 180, {0, 0, 320, 180}},
                        Case{100, 100, 1000, 1, {0, 49, 100, 1}}, Case{3, 2, 1, 1, {0, 0, 2, 2}},
                        Case{1, 1, 4000, 3, {0, 0, 1, 1}}}) {
    const gpu::Rect2D r = LetterboxRect(c.W, c.H, c.w, c.h);
    EXPECT_EQ(r.x, c.rect.x) << c.W << "x" << c.H;
    EXPECT_EQ(r.y, c.rect.y) << c.W << "x" << c.H;
    EXPECT_EQ(r.width, c.rect.width) << c.W << "x" << c.H;
    EXPECT_EQ(r.height, c.rect.height) << c.W << "x" << c.H;
  }
}

// ------------------------------------------------------------- windows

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

// Records what the renderer tells the diagnostics.
class RecordingDiagnostics : public LampDiagnosticsHooks {
 public:
  void FrameBegins(vk::Context&, std::uint32_t) override { ++begins; }
  void Presented(vk::Context&, std::uint32_t number, std::uint32_t, std::string_view kind, double, VkResult) override {
    numbers.push_back(number);
    kinds.emplace_back(kind);
  }
  void PastPresentation(vk::Context&, const VkPastPresentationTimingGOOGLE& timing) override {
    pastPresents.push_back(timing.presentID);
  }
  int begins = 0;
  std::vector<std::uint32_t> numbers;
  std::vector<std::string> kinds;
  std::vector<std::uint32_t> pastPresents;  // the presentIDs of the timings handed on
};

// The driver's past present timings: the swapchains it is asked about.
std::vector<VkSwapchainKHR> timingsAskedFor;
VKAPI_ATTR VkResult VKAPI_CALL RecordingPastTimings(VkDevice, VkSwapchainKHR swapchain, std::uint32_t* count,
                                                    VkPastPresentationTimingGOOGLE* timings) {
  timingsAskedFor.push_back(swapchain);
  if (*count > 0) {
    timings[0] = VkPastPresentationTimingGOOGLE{};
    timings[0].presentID = 7;
  }
  *count = 1;
  return VK_SUCCESS;
}

class HandOutHooks final : public vk::SwapchainHooks {
 public:
  VkResult CreateSwapchain(const VkSwapchainCreateInfoKHR&, VkSwapchainKHR&) override { return VK_SUCCESS; }
  void DestroySwapchain(VkSwapchainKHR) override {}
  VkResult GetSwapchainImages(VkSwapchainKHR, std::uint32_t&, VkImage*) override { return VK_SUCCESS; }
  VkResult AcquireNextImage(VkSwapchainKHR, VkSemaphore, std::uint32_t&) override { return VK_SUCCESS; }
  VkResult QueuePresent(VkQueue, const VkPresentInfoKHR&) override { return VK_SUCCESS; }
  int HookConstant() const override { return 0; }
};

// Past present timings are read from the driver's own swapchain only: one
// made through frame generation's hooks may be no driver object at all.
TEST(PresentTimings, OnlyTheDriversOwnSwapchainIsAsked) {
  HandOutHooks hooks;
  const auto driverSwapchain = reinterpret_cast<VkSwapchainKHR>(std::uintptr_t{0x5a0});
  const auto handedOut = reinterpret_cast<VkSwapchainKHR>(static_cast<vk::SwapchainHooks*>(&hooks));
  struct Case {
    const char* name;
    VkSwapchainKHR swapchain;
    vk::SwapchainHooks* hooks;
    bool asked;
  };
  const PFN_vkGetPastPresentationTimingGOOGLE driverEntry = vkGetPastPresentationTimingGOOGLE;
  vkGetPastPresentationTimingGOOGLE = &RecordingPastTimings;
  for (const Case& c : {Case{"the driver's swapchain", driverSwapchain, nullptr, true},
                        Case{"a swapchain made through the hooks", handedOut, &hooks, false}}) {
    SCOPED_TRACE(c.name);
    timingsAskedFor.clear();
    auto recorder = std::make_shared<RecordingDiagnostics>();
    Renderer renderer;
    renderer.diagnostics = recorder;
    vk::Context& context = renderer.VulkanContext();
    context.presentTiming = true;
    context.displayTimingExt = true;
    context.swapchain = c.swapchain;
    context.activeSwapchainHooks = c.hooks;
    renderer.CollectPresentTimings();
    EXPECT_EQ(timingsAskedFor, c.asked ? std::vector<VkSwapchainKHR>{c.swapchain} : std::vector<VkSwapchainKHR>{});
    EXPECT_EQ(recorder->pastPresents, c.asked ? std::vector<std::uint32_t>{7} : std::vector<std::uint32_t>{});
    context.swapchain = VK_NULL_HANDLE;
    context.activeSwapchainHooks = nullptr;
  }
  vkGetPastPresentationTimingGOOGLE = driverEntry;
}

class FrameLoopWindow : public FrameLoop {
 protected:
  void SetUp() override {
    FrameLoop::SetUp();
    if (HasFatalFailure()) return;
    std::string why;
    if (!display_.Start(&why)) GTEST_SKIP() << "no virtual X display: " << why;
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(InitVideoIgnoringDbusLeak()) << sdl::GetError();
    window = sdl::CreateWindow("Halvane", 320, 180, sdl::kWindowVulkan | sdl::kWindowResizable);
    ASSERT_NE(window, nullptr) << sdl::GetError();
  }
  void TearDown() override {
    if (window != nullptr) sdl::DestroyWindow(window);
    if (display_.Name().empty()) return;
    sdl::Quit();
  }
  RendererOptions Windowed() const {
    RendererOptions options;
    options.validation = true;
    return options;
  }
  // One presented frame with nothing drawn.
  bool Frame(Renderer& renderer) {
    if (!renderer.BeginFrame(true)) return false;
    renderer.EndFrame(true);
    return true;
  }
  // The window as the X server holds it.
  std::vector<std::uint8_t> WindowPixels(std::uint32_t& w, std::uint32_t& h) {
    std::vector<std::uint8_t> rgb;
    EXPECT_TRUE(test::ReadX11Window(display_.Name(), "Halvane", w, h, rgb));
    return rgb;
  }

  test::XvfbDisplay display_;
  SDL_Window* window = nullptr;
};

TEST_F(FrameLoopWindow, TheWindowsSizeDrivesTheSwapchainAndTheTargets) {
  Log log;
  Renderer renderer;
  ASSERT_TRUE(InitVulkan(renderer, window, Windowed())) << log.Text();
  EXPECT_EQ(renderer.outputSize, (std::array<std::int32_t, 2>{0, 0})) << "set by the first remake";
  renderer.MarkResizeIfChanged(320, 180);
  ASSERT_TRUE(Frame(renderer)) << log.Text();
  EXPECT_EQ(renderer.outputSize, (std::array<std::int32_t, 2>{320, 180}));
  EXPECT_FALSE(renderer.remakePending);
  renderer.MarkResizeIfChanged(320, 180);
  EXPECT_FALSE(renderer.remakePending);
  EXPECT_EQ(renderer.counts.acquires, 1u);
  EXPECT_EQ(renderer.counts.presents, 1u);
  for (std::size_t i = 0; i < renderer.timings.size(); ++i) EXPECT_GE(renderer.timings[i], 0.0f) << i;

  // Resized: the next frame makes the swapchain and the targets again.
  ASSERT_TRUE(sdl::SetWindowSize(window, 400, 300));
  int w = 0, h = 0;
  for (int i = 0; i < 100 && (w != 400 || h != 300); ++i) {
    SDL_PumpEvents();
    sdl::GetWindowSizeInPixels(window, w, h);
  }
  ASSERT_EQ(w, 400);
  ASSERT_TRUE(Frame(renderer)) << log.Text();
  EXPECT_EQ(renderer.VulkanContext().swapchainExtent.width, 400u);
  EXPECT_EQ(renderer.sceneColour.width, 400u);
  EXPECT_EQ(renderer.sceneColour.height, 300u);
  // With a render size the targets keep it.
  renderer.renderSize = {320, 180};
  ASSERT_TRUE(Frame(renderer)) << log.Text();
  EXPECT_EQ(renderer.sceneColour.width, 320u);
  EXPECT_EQ(renderer.captureImage.width, 320u);
  EXPECT_EQ(renderer.VulkanContext().swapchainExtent.width, 400u);

  // A window of no size (minimised) skips the frame without acquiring.
  renderer.windowSizeInPixels = [](int& width, int& height) { width = height = 0; };
  renderer.remakePending = true;
  const std::uint64_t acquires = renderer.counts.acquires;
  EXPECT_FALSE(renderer.BeginFrame(true));
  EXPECT_EQ(renderer.counts.acquires, acquires);
  EXPECT_TRUE(renderer.remakePending);
  renderer.windowSizeInPixels = nullptr;

  // A suboptimal present asks for a remake.
  ASSERT_TRUE(Frame(renderer)) << log.Text();
  renderer.presentImage = [&](const VkPresentInfoKHR& info, std::uint32_t id) {
    const VkResult r = renderer.VulkanContext().QueuePresent(info, id);
    return r == VK_SUCCESS ? VK_SUBOPTIMAL_KHR : r;
  };
  ASSERT_TRUE(Frame(renderer)) << log.Text();
  EXPECT_TRUE(renderer.remakePending);
  renderer.presentImage = nullptr;
  ASSERT_TRUE(Frame(renderer)) << log.Text();
  EXPECT_FALSE(renderer.remakePending);
  renderer.Shutdown();
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
}

// Targets that could not be made with a new swapchain wait their second,
// unless the window's output is made again before: a remake that makes
// them ends the wait, and the frames after it are drawn without another
// remake.
TEST_F(FrameLoopWindow, AWindowRemakeAfterAFailedOneEndsTheRetry) {
  Log log;
  Renderer renderer;
  TestClock clock;
  renderer.clock = clock.Fn();
  ASSERT_TRUE(InitVulkan(renderer, window, Windowed())) << log.Text();
  renderer.MarkResizeIfChanged(320, 180);
  ASSERT_TRUE(Frame(renderer)) << log.Text();
  vk::Context& context = renderer.VulkanContext();

  renderer.remakePending = true;
  ASSERT_TRUE(context.SetAllocationFailureInjection("1+"));
  EXPECT_FALSE(renderer.BeginFrame(true));
  context.SetAllocationFailureInjection("0");
  ASSERT_TRUE(renderer.remakeFailed);

  // Within the second the window asks again (a suboptimal present, say).
  clock.now += 100'000'000;
  renderer.remakePending = true;
  ASSERT_TRUE(Frame(renderer)) << log.Text();
  EXPECT_FALSE(renderer.remakeFailed);
  const std::uint64_t idle = renderer.counts.idleWaits;
  const std::uint64_t view = renderer.sceneColour.view;
  for (int frame = 0; frame < 3; ++frame) {
    clock.now += 16'000'000;
    ASSERT_TRUE(Frame(renderer)) << frame << log.Text();
  }
  clock.now += 1'000'000'000;  // past the failed remake's second
  ASSERT_TRUE(Frame(renderer)) << log.Text();
  EXPECT_EQ(renderer.counts.idleWaits, idle) << "no remake after the made one";
  EXPECT_EQ(renderer.sceneColour.view, view);
  renderer.Shutdown();
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
}

TEST_F(FrameLoopWindow, TheFrameStartHookKeepsOrRemakesTheSwapchain) {
  Log log;
  Renderer renderer;
  ASSERT_TRUE(InitVulkan(renderer, window, Windowed())) << log.Text();
  FrameStartAction answer = FrameStartAction::KeepSwapchain;
  std::vector<bool> asked;
  renderer.frameStartAction = [&](bool pending) {
    asked.push_back(pending);
    return answer;
  };
  const VkSwapchainKHR first = renderer.VulkanContext().swapchain;
  renderer.remakePending = true;
  ASSERT_TRUE(Frame(renderer)) << log.Text();
  ASSERT_TRUE(Frame(renderer)) << log.Text();
  EXPECT_EQ(renderer.VulkanContext().swapchain, first) << "kept while the hook answers 2";
  EXPECT_TRUE(renderer.remakePending);
  answer = FrameStartAction::Continue;
  ASSERT_TRUE(Frame(renderer)) << log.Text();
  EXPECT_FALSE(renderer.remakePending);
  const VkSwapchainKHR second = renderer.VulkanContext().swapchain;
  EXPECT_NE(second, first);
  answer = FrameStartAction::RemakeSwapchain;
  ASSERT_TRUE(Frame(renderer)) << log.Text();
  EXPECT_NE(renderer.VulkanContext().swapchain, second) << "1 remakes";
  EXPECT_EQ(asked, (std::vector<bool>{true, true, true, false}));
  renderer.Shutdown();
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
}

// The fatal exit's box, told on the error stream instead of shown.
bool BoxToStderr(std::uint32_t, const std::string& title, const std::string&) {
  std::fprintf(stderr, "box shown: %s\n", title.c_str());
  return true;
}

void BeginWithTheBoxToStderr(Renderer& renderer) {
  crash::ErrorBoxServices services = crash::CurrentErrorBoxServices();
  services.showBox = &BoxToStderr;
  crash::SetErrorBoxServicesForTesting(services);
  renderer.BeginFrame(true);
}

// A forked child: a re-run would start a virtual display of its own that
// outlives the child and keeps its error stream open.
TEST_F(FrameLoopWindow, AKeptSwapchainThatCannotBeAcquiredEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "fast");
  Renderer renderer;
  ASSERT_TRUE(InitVulkan(renderer, window, Windowed()));
  renderer.frameStartAction = [](bool) { return FrameStartAction::KeepSwapchain; };
  renderer.acquireImage = [](VkSemaphore, std::uint32_t&) { return VK_ERROR_SURFACE_LOST_KHR; };
  EXPECT_EXIT(BeginWithTheBoxToStderr(renderer), testing::ExitedWithCode(3),
              "fatal: DLSS Frame Generation could not safely change the swapchain, and the retained swapchain is no "
              "longer usable. Restart Halvane and try again.(.|\n)*box shown: Halvane");
  // Without the hook's answer the failure only asks for a remake.
  renderer.frameStartAction = nullptr;
  EXPECT_FALSE(renderer.BeginFrame(true));
  EXPECT_TRUE(renderer.remakePending);
  renderer.acquireImage = nullptr;
  ASSERT_TRUE(Frame(renderer));
  renderer.Shutdown();
}

TEST_F(FrameLoopWindow, ARefusedRemakeThroughFrameGenerationCallsItsHookOnce) {
  Log log;
  Renderer renderer;
  ASSERT_TRUE(InitVulkan(renderer, window, Windowed())) << log.Text();
  int refused = 0;
  int tries = 0;
  renderer.swapchainRefused = [&] { ++refused; };
  renderer.createSwapchain = [&](std::uint32_t, std::uint32_t, bool, bool) {
    ++tries;
    renderer.VulkanContext().swapchainRefused = true;
    return false;
  };
  renderer.options.hdr = true;  // no second try without HDR after a refusal
  renderer.remakePending = true;
  EXPECT_FALSE(renderer.BeginFrame(true));
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(tries, 1);
  EXPECT_EQ(renderer.counts.acquires, 0u);
  renderer.createSwapchain = nullptr;
  renderer.VulkanContext().swapchainRefused = false;
  renderer.options.hdr = false;
  renderer.Shutdown();
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
}

// Without a refusal handler a refused HDR remake goes on in SDR, as the
// start does, and the frame is presented.
TEST_F(FrameLoopWindow, ARefusedHdrRemakeWithoutAHandlerIsTriedOnceMoreInSdr) {
  Log log;
  Renderer renderer;
  ASSERT_TRUE(InitVulkan(renderer, window, Windowed())) << log.Text();
  std::vector<bool> asked;
  renderer.createSwapchain = [&](std::uint32_t width, std::uint32_t height, bool vsync, bool hdr) {
    asked.push_back(hdr);
    vk::Context& context = renderer.VulkanContext();
    if (hdr) {
      context.swapchainRefused = true;
      return false;
    }
    return context.CreateSwapchain(width, height, vsync, hdr);
  };
  renderer.options.hdr = true;
  renderer.remakePending = true;
  const std::uint64_t presents = renderer.counts.presents;
  ASSERT_TRUE(Frame(renderer)) << log.Text();
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
  EXPECT_EQ(renderer.counts.presents, presents + 1);
  EXPECT_EQ(renderer.hdrMode, 0);
  EXPECT_FALSE(renderer.remakePending);
  renderer.createSwapchain = nullptr;
  renderer.options.hdr = false;
  renderer.Shutdown();
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
}

// Swapchain hooks whose driver refuses every swapchain: the context's own
// creation runs (and logs) up to the refusal.
class RefusingSwapchainHooks : public vk::SwapchainHooks {
 public:
  VkResult CreateSwapchain(const VkSwapchainCreateInfoKHR&, VkSwapchainKHR&) override {
    return VK_ERROR_INITIALIZATION_FAILED;
  }
  void DestroySwapchain(VkSwapchainKHR) override {}
  VkResult GetSwapchainImages(VkSwapchainKHR, std::uint32_t&, VkImage*) override { return VK_ERROR_UNKNOWN; }
  VkResult AcquireNextImage(VkSwapchainKHR, VkSemaphore, std::uint32_t&) override { return VK_ERROR_UNKNOWN; }
  VkResult QueuePresent(VkQueue, const VkPresentInfoKHR&) override { return VK_ERROR_UNKNOWN; }
  int HookConstant() const override { return 0; }
};

// A swapchain the surface keeps refusing is asked for once a second, not at
// every frame (each try waits for the GPU and logs); a new window size is
// tried at once, a refused size is no longer new, a minimised window keeps
// the remake without a try, and once the swapchain is made the frames are
// drawn.
TEST_F(FrameLoopWindow, ARefusedSwapchainIsTriedAgainOnceASecond) {
  Log log;
  Renderer renderer;
  TestClock clock;
  renderer.clock = clock.Fn();
  ASSERT_TRUE(InitVulkan(renderer, window, Windowed())) << log.Text();
  renderer.MarkResizeIfChanged(320, 180);
  ASSERT_TRUE(Frame(renderer)) << log.Text();
  vk::Context& context = renderer.VulkanContext();

  RefusingSwapchainHooks refusing;
  bool refuse = true;
  std::vector<std::uint32_t> tried;  // the width of each try
  renderer.createSwapchain = [&](std::uint32_t width, std::uint32_t height, bool vsync, bool hdr) {
    tried.push_back(width);
    if (refuse) context.frameGenerationHooks = &refusing;
    const bool made = context.CreateSwapchain(width, height, vsync, hdr);
    context.frameGenerationHooks = nullptr;
    return made;
  };
  const auto refusals = [&] { return log.LinesStartingWith("vulkan: vkCreateSwapchainKHR failed").size(); };

  renderer.RequestOutputRemake();
  EXPECT_FALSE(renderer.BeginFrame(true));
  ASSERT_EQ(tried.size(), 1u);
  ASSERT_EQ(refusals(), 1u) << log.Text();
  const std::size_t linesOfATry = log.Lines().size();
  const std::uint64_t idle = renderer.counts.idleWaits;
  for (int frame = 1; frame < 60; ++frame) {
    clock.now += 16'000'000;
    EXPECT_FALSE(renderer.BeginFrame(true)) << frame;
  }
  EXPECT_EQ(tried.size(), 1u);
  EXPECT_EQ(log.Lines().size(), linesOfATry) << log.Text();
  EXPECT_EQ(renderer.counts.idleWaits, idle);
  EXPECT_EQ(renderer.counts.acquires, 1u);
  EXPECT_TRUE(renderer.remakePending);

  clock.now += 100'000'000;  // past the second
  EXPECT_FALSE(renderer.BeginFrame(true));
  EXPECT_FALSE(renderer.BeginFrame(true));
  EXPECT_EQ(tried.size(), 2u);
  EXPECT_EQ(refusals(), 2u);

  // A new size is tried at once, within the second; refused, it waits its
  // second like any other.
  renderer.windowSizeInPixels = [](int& width, int& height) {
    width = 400;
    height = 300;
  };
  EXPECT_FALSE(renderer.BeginFrame(true));
  ASSERT_EQ(tried.size(), 3u);
  EXPECT_EQ(tried.back(), 400u);
  clock.now += 16'000'000;
  EXPECT_FALSE(renderer.BeginFrame(true));
  EXPECT_EQ(tried.size(), 3u);

  // Minimised: nothing is tried, and the remake stays asked for.
  renderer.windowSizeInPixels = [](int& width, int& height) { width = height = 0; };
  clock.now += 2'000'000'000;
  EXPECT_FALSE(renderer.BeginFrame(true));
  EXPECT_EQ(tried.size(), 3u);
  EXPECT_TRUE(renderer.remakePending);

  // Restored and no longer refused: made, and the frames are drawn.
  renderer.windowSizeInPixels = nullptr;
  refuse = false;
  const std::uint64_t presents = renderer.counts.presents;
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(Frame(renderer)) << frame << log.Text();
    clock.now += 16'000'000;
  }
  EXPECT_EQ(tried.size(), 4u);
  EXPECT_EQ(renderer.counts.presents, presents + 3);
  EXPECT_FALSE(renderer.remakePending);

  // A remake asked for right after a made one is not held back.
  renderer.RequestOutputRemake();
  ASSERT_TRUE(Frame(renderer)) << log.Text();
  EXPECT_EQ(tried.size(), 5u);
  renderer.createSwapchain = nullptr;
  renderer.Shutdown();
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
}

// A composite pipeline that could not be made for a new output format is
// made on the next frame, though the format no longer changes then.
TEST_F(FrameLoopWindow, ACompositePipelineThatFailedForANewFormatIsMadeNextFrame) {
  Log log;
  Renderer renderer;
  const VkFormat fakeFormat = VK_FORMAT_A2R10G10B10_UNORM_PACK32;  // the start's, never drawn on
  renderer.createSwapchain = [&](std::uint32_t width, std::uint32_t height, bool vsync, bool hdr) {
    vk::Context& context = renderer.VulkanContext();
    const bool made = context.CreateSwapchain(width, height, vsync, hdr);
    context.swapchainFormat = fakeFormat;
    return made;
  };
  ASSERT_TRUE(InitVulkan(renderer, window, Windowed())) << log.Text();
  ASSERT_EQ(renderer.hdrMode, 0);
  // The window's own format from now on, told as HDR10.
  renderer.createSwapchain = [&](std::uint32_t width, std::uint32_t height, bool vsync, bool hdr) {
    vk::Context& context = renderer.VulkanContext();
    const bool made = context.CreateSwapchain(width, height, vsync, hdr);
    context.swapchainColorSpace = VK_COLOR_SPACE_HDR10_ST2084_EXT;
    return made;
  };
  int builds = 0;
  renderer.createFullscreenPipeline = [&](const gpu::GraphicsPipelineDesc& desc) -> std::uint64_t {
    if (++builds == 1) return 0;
    return renderer.device()->CreateGraphicsPipeline(desc);
  };
  renderer.remakePending = true;
  EXPECT_FALSE(renderer.BeginFrame(true));
  ASSERT_NE(renderer.VulkanContext().swapchainFormat, fakeFormat);
  EXPECT_EQ(renderer.compositePipelines[0], 0u);
  EXPECT_TRUE(renderer.remakePending);
  ASSERT_TRUE(Frame(renderer)) << log.Text();
  EXPECT_EQ(builds, 2);
  EXPECT_NE(renderer.compositePipelines[0], 0u);
  EXPECT_EQ(renderer.hdrMode, 2);
  EXPECT_FALSE(renderer.remakePending);
  renderer.createFullscreenPipeline = nullptr;
  renderer.createSwapchain = nullptr;
  renderer.Shutdown();
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
}

// A frame batch the queue refuses (out of memory), the frame's own or the
// one that gives up a frame whose commands did not begin: nothing is
// presented, the slot's fence is signalled again, and the frames after it
// run on a swapchain made again.
TEST_F(FrameLoopWindow, AFrameTheQueueRefusesIsNotPresentedAndTheLoopGoesOn) {
  struct Case {
    const char* name;
    bool beginFails;
    const char* error;
  };
  for (const Case& c : {Case{"the frame's submit", false, "renderer: the frame could not be submitted"},
                        Case{"the given-up frame's submit", true, "renderer: the given-up frame could not be submitted"}}) {
    SCOPED_TRACE(c.name);
    Log log;
    Renderer renderer;
    ASSERT_TRUE(InitVulkan(renderer, window, Windowed())) << log.Text();
    ASSERT_TRUE(Frame(renderer)) << log.Text();
    int refusals = 1;
    renderer.queueSubmit = [&](const VkSubmitInfo& submit, VkFence fence) {
      if (refusals > 0) {
        --refusals;
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
      }
      return vkQueueSubmit(renderer.VulkanContext().queue, 1, &submit, fence);
    };
    int begins = 0;
    renderer.beginCommands = [&](VkCommandBuffer commands) {
      if (c.beginFails && ++begins == 1) return VK_ERROR_OUT_OF_HOST_MEMORY;
      VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
      begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
      return vkBeginCommandBuffer(commands, &begin);
    };
    const std::uint32_t slot = renderer.slotIndex;
    const std::uint64_t presents = renderer.counts.presents;
    EXPECT_EQ(Frame(renderer), !c.beginFails) << log.Text();
    EXPECT_EQ(refusals, 0);
    EXPECT_EQ(renderer.counts.presents, presents);
    EXPECT_TRUE(renderer.remakePending);
    EXPECT_NE(log.Text().find(c.error), std::string::npos) << log.Text();
    // Unsignalled, the slot's next frame would wait on it for ever.
    ASSERT_EQ(vkGetFenceStatus(renderer.VulkanContext().device, renderer.slots[slot].frameFence), VK_SUCCESS);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Frame(renderer)) << log.Text();
    EXPECT_EQ(renderer.counts.presents, presents + 3);
    EXPECT_FALSE(renderer.remakePending);
    renderer.queueSubmit = nullptr;
    renderer.beginCommands = nullptr;
    renderer.Shutdown();
    EXPECT_TRUE(log.Validation().empty()) << log.Text();
  }
}

// A present refused for want of memory leaves its image acquired: the
// refusal is logged once and the next frame makes the swapchain again, so
// the image goes back with the old one and later acquires never wait on
// images the game itself holds.
TEST_F(FrameLoopWindow, APresentRefusedForMemoryRemakesTheSwapchain) {
  for (const VkResult refusal : {VK_ERROR_OUT_OF_DEVICE_MEMORY, VK_ERROR_OUT_OF_HOST_MEMORY}) {
    const std::string name = vk::ResultName(refusal);
    SCOPED_TRACE(name);
    Log log;
    Renderer renderer;
    ASSERT_TRUE(InitVulkan(renderer, window, Windowed())) << log.Text();
    ASSERT_TRUE(Frame(renderer)) << log.Text();
    ASSERT_FALSE(renderer.remakePending);
    const std::uint32_t swapchain = renderer.VulkanContext().swapchainNumber;
    // Refused before anything was enqueued: nothing is presented.
    renderer.presentImage = [refusal](const VkPresentInfoKHR&, std::uint32_t) { return refusal; };
    ASSERT_TRUE(Frame(renderer)) << log.Text();
    EXPECT_TRUE(renderer.remakePending);
    EXPECT_EQ(log.Lines("error"),
              (std::vector<std::string>{"renderer: the present failed (" + name +
                                        "); the swapchain is made again next frame"}))
        << log.Text();
    renderer.presentImage = nullptr;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Frame(renderer)) << log.Text();
    EXPECT_EQ(renderer.VulkanContext().swapchainNumber, swapchain + 1);
    EXPECT_FALSE(renderer.remakePending);
    renderer.Shutdown();
    EXPECT_TRUE(log.Validation().empty()) << log.Text();
    EXPECT_EQ(log.Lines("error").size(), 1u) << log.Text();
  }
}

TEST_F(FrameLoopWindow, DiagnosticsCountEveryFrameAndPresent) {
  Log log;
  auto shared = std::make_shared<RecordingDiagnostics>();
  RecordingDiagnostics& recorder = *shared;
  Renderer renderer;
  renderer.diagnostics = shared;
  ASSERT_TRUE(InitVulkan(renderer, window, Windowed())) << log.Text();
  for (int i = 0; i < 9; ++i) {
    ASSERT_TRUE(Frame(renderer)) << log.Text();
    EXPECT_EQ(renderer.counts.timingReads, i >= 7 ? 1u : 0u) << "after the eighth present";
  }
  EXPECT_EQ(recorder.begins, 9);
  EXPECT_EQ(recorder.numbers, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(recorder.kinds, std::vector<std::string>(9, "rendered"));
  EXPECT_EQ(renderer.counts.submissions, 9u) << "one submission a frame";
  EXPECT_EQ(renderer.counts.cpuWaits, 0u);
  renderer.Shutdown();
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
}

// The rendered picture reaches the window: four quadrants, presented twice,
// read back from the X server and from the capture image; a larger window
// shows them letterboxed.
TEST_F(FrameLoopWindow, TheWindowShowsTheScene) {
  Log log;
  Renderer renderer;
  ASSERT_TRUE(InitVulkan(renderer, window, Windowed())) << log.Text();
  // One frame more than the swapchain has images: the last acquire waits
  // for an earlier present to have reached the window, so the window shows
  // the quadrants however late the driver's present thread runs.
  for (std::size_t i = 0; i < std::max<std::size_t>(renderer.VulkanContext().swapchainImages.size(), 1) + 1; ++i) {
    ASSERT_TRUE(renderer.BeginFrame(true)) << log.Text();
    Quadrants(renderer);
    renderer.EndFrame(true);
  }
  renderer.device()->WaitIdle();
  std::uint32_t w = 0, h = 0;
  std::vector<std::uint8_t> shown = WindowPixels(w, h);
  ASSERT_EQ(w, 320u);
  ASSERT_EQ(h, 180u);
  std::vector<std::uint8_t> capture;
  ASSERT_TRUE(renderer.device()->ReadImage(
      gpu::RenderTarget{renderer.captureImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT},
      capture));
  // The capture image has the swapchain's format: B, G, R on lavapipe's X11 surface.
  const bool bgr = renderer.captureImage.format == gpu::Format::B8G8R8A8_UNORM;
  const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::array<int, 3> want = QuadrantAt(x, y, 320, 180);
      const std::uint8_t* p = &shown[(y * w + x) * 3];
      const std::uint8_t* c = &capture[(y * w + x) * 4];
      const std::array<int, 3> cap = bgr ? std::array<int, 3>{c[2], c[1], c[0]} : std::array<int, 3>{c[0], c[1], c[2]};
      for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(near(p[k], want[k])) << "window " << x << "," << y;
        ASSERT_TRUE(near(cap[k], want[k])) << "capture " << x << "," << y;
      }
    }
  }

  // A 400 x 300 window showing a 320 x 180 picture: bars above and below.
  // The frame loop hands the window's size events to the renderer (not
  // every driver reports the swapchain out of date after a resize).
  ASSERT_TRUE(sdl::SetWindowSize(window, 400, 300));
  int ww = 0, wh = 0;
  for (int i = 0; i < 100 && (ww != 400 || wh != 300); ++i) {
    SDL_PumpEvents();
    sdl::GetWindowSizeInPixels(window, ww, wh);
  }
  renderer.MarkResizeIfChanged(ww, wh);
  renderer.renderSize = {320, 180};
  // One frame more than the swapchain has images: the last acquire waits
  // for an earlier present to have reached the window, so the window shows
  // the quadrants however late the driver's present thread runs.
  for (std::size_t i = 0; i < std::max<std::size_t>(renderer.VulkanContext().swapchainImages.size(), 1) + 1; ++i) {
    ASSERT_TRUE(renderer.BeginFrame(true)) << log.Text();
    Quadrants(renderer);
    renderer.EndFrame(true);
  }
  renderer.device()->WaitIdle();
  shown = WindowPixels(w, h);
  ASSERT_EQ(w, 400u);
  ASSERT_EQ(h, 300u);
  const gpu::Rect2D fitted = LetterboxRect(400, 300, 320, 180);
  const auto at = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &shown[(y * w + x) * 3];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  for (std::uint32_t x = 0; x < w; x += 7) {
    EXPECT_EQ(at(x, 0), (std::array<int, 3>{0, 0, 0})) << "top bar " << x;
    EXPECT_EQ(at(x, static_cast<std::uint32_t>(fitted.y) - 1), (std::array<int, 3>{0, 0, 0})) << "top bar " << x;
    EXPECT_EQ(at(x, h - 1), (std::array<int, 3>{0, 0, 0})) << "bottom bar " << x;
  }
  // Inside the fitted picture, away from the quadrants' edges.
  const std::uint32_t top = static_cast<std::uint32_t>(fitted.y) + 10;
  const std::uint32_t bottom = static_cast<std::uint32_t>(fitted.y) + fitted.height - 10;
  EXPECT_EQ(at(10, top), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(at(w - 10, top), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(at(10, bottom), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(at(w - 10, bottom), (std::array<int, 3>{255, 255, 255}));
  renderer.Shutdown();
  EXPECT_TRUE(log.Validation().empty()) << log.Text();
  EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
}

}  // namespace
}  // namespace hv
