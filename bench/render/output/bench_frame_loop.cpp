// The CPU time of a headless frame of the renderer beside its reference,
// both on lavapipe without validation, both without the time spent waiting
// for the GPU (the frame's fence wait, the reference's fence wait):
//   BM_FrameBeginEnd: BeginFrame and EndFrame at 320 x 180, nothing drawn
//     in between (the scene cleared, the picture drawn into the capture
//     image, one submission). Meant to stay within three times
//   BM_Reference_EmptySubmit: resetting a pool, recording one empty command
//     buffer and submitting it with a fence, two of them used alternately
//     as the renderer's two frame slots are.
// Like for like: the frame does work the reference does not, on the GPU (the
// clear of the scene colour, the composite pass, the picture drawn into the
// capture image: three passes over 320 x 180) and in the driver (lavapipe
// copies every recorded command into an allocation of its own, and frees
// them again when the slot's pool is reset at the next frame's begin). On
// lavapipe the drawing runs on the driver's threads, on the same cores as the
// timed thread; the fence waits that take it are left out on both sides.
// Every frame is checked: a frame that does not begin, or a submission that
// fails, ends the benchmark with an error.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "support/common/test_driver.h"
#include "core/log.h"
#include "render/output/renderer.h"

namespace {

using Clock = std::chrono::steady_clock;

void UseLavapipe() {
  const char* icd = hv::test::TestVulkanIcd();
  if (std::getenv("VK_ICD_FILENAMES") == nullptr && std::filesystem::exists(icd)) {
    ::setenv("VK_ICD_FILENAMES", icd, 1);
  }
  ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  hv::OpenLog("/dev/null");
}

hv::Renderer& SharedRenderer(bool& ok) {
  static hv::Renderer* renderer = nullptr;
  static bool made = false;
  if (renderer == nullptr) {
    UseLavapipe();
    renderer = new hv::Renderer;
    hv::RendererOptions options;
    options.headless = true;
    options.targetSize = {320, 180};
    renderer->environment = [](const char*) -> const char* { return nullptr; };
    made = renderer->Init(nullptr, options);
  }
  ok = made;
  return *renderer;
}

void BM_FrameBeginEnd(benchmark::State& state) {
  bool ok = false;
  hv::Renderer& renderer = SharedRenderer(ok);
  if (!ok) {
    state.SkipWithError("the renderer did not start");
    return;
  }
  double submitMs = 0.0;
  double recordMs = 0.0;
  double beginS = 0.0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    if (!renderer.BeginFrame(false)) {
      state.SkipWithError("a frame did not begin");
      return;
    }
    beginS += std::chrono::duration<double>(Clock::now() - start).count() - renderer.timings[0] * 1e-3;
    renderer.EndFrame(false);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!renderer.lastFrameSubmitted) {
      state.SkipWithError("a frame was not submitted");
      return;
    }
    if (!renderer.captureValid) {
      state.SkipWithError("the frame left no picture");
      return;
    }
    state.SetIterationTime(seconds - static_cast<double>(renderer.timings[0]) * 1e-3);
    submitMs += renderer.timings[4];
    recordMs += renderer.timings[3];
  }
  // How much of a frame its submission takes: on lavapipe the call does the
  // driver's part of the GPU work.
  const double frames = static_cast<double>(state.iterations());
  state.counters["begin_us"] = benchmark::Counter(beginS * 1e6 / frames);
  state.counters["end_record_us"] = benchmark::Counter(recordMs * 1e3 / frames);
  state.counters["submit_us"] = benchmark::Counter(submitMs * 1e3 / frames);
}
BENCHMARK(BM_FrameBeginEnd)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_Reference_EmptySubmit(benchmark::State& state) {
  bool ok = false;
  hv::Renderer& renderer = SharedRenderer(ok);
  if (!ok) {
    state.SkipWithError("the renderer did not start");
    return;
  }
  hv::vk::Context& context = renderer.VulkanContext();
  const VkDevice device = context.device;
  struct Slot {
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
  };
  std::array<Slot, 2> slots{};
  for (Slot& slot : slots) {
    VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool.queueFamilyIndex = context.graphicsFamily;
    vkCreateCommandPool(device, &pool, nullptr, &slot.pool);
    VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    alloc.commandPool = slot.pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    vkAllocateCommandBuffers(device, &alloc, &slot.commands);
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    vkCreateFence(device, &fence, nullptr, &slot.fence);
  }
  std::size_t next = 0;
  for (auto _ : state) {
    Slot& slot = slots[next];
    next ^= 1;
    const Clock::time_point start = Clock::now();
    vkWaitForFences(device, 1, &slot.fence, VK_TRUE, UINT64_MAX);
    const Clock::time_point waited = Clock::now();
    vkResetFences(device, 1, &slot.fence);
    vkResetCommandPool(device, slot.pool, 0);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(slot.commands, &begin);
    vkEndCommandBuffer(slot.commands);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &slot.commands;
    const VkResult r = vkQueueSubmit(context.queue, 1, &submit, slot.fence);
    const Clock::time_point end = Clock::now();
    if (r != VK_SUCCESS) {
      state.SkipWithError("the submission failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count() -
                           std::chrono::duration<double>(waited - start).count());
  }
  vkDeviceWaitIdle(device);
  for (Slot& slot : slots) {
    vkDestroyFence(device, slot.fence, nullptr);
    vkDestroyCommandPool(device, slot.pool, nullptr);
  }
}
BENCHMARK(BM_Reference_EmptySubmit)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
